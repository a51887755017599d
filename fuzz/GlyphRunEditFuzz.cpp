// Glyph run editing under any sequence of operations: substitutions,
// ligatures (contiguous and sparse), removals, moves, hyphenation splices
// and their restoration, nesting and case transforms, on a run made from the
// input's text. Each operation reads its indexes from the input, kept
// inside the run as the shapers keep them. After each one the run must stay
// whole: the count within the capacity, live extras, components of a sane
// size, nested and saved runs alike; restoring every splice and destroying the
// run must free every block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "text/engine/GlyphRun.h"
#include "text/engine/unicode/CaseTransform.h"
#include "text/engine/unicode/Utf16.h"

using namespace qz;
using namespace qz::textengine;

namespace {

struct EditCounter {
  int64_t live = 0;
  int64_t failAt = -1;  // the allocation that fails, -1 none
  int64_t made = 0;
};

void* editAllocate(EngineAllocator* self, size_t size) {
  auto* counter = static_cast<EditCounter*>(self->owner);
  if (counter->made++ == counter->failAt) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) counter->live += 1;
  return block;
}
void* editReallocate(EngineAllocator* self, void* block, size_t size) {
  auto* counter = static_cast<EditCounter*>(self->owner);
  if (counter->made++ == counter->failAt) return nullptr;
  if (block == nullptr) counter->live += 1;
  return std::realloc(block, size);
}
void editRelease(EngineAllocator* self, void* block) {
  if (block == nullptr) return;
  static_cast<EditCounter*>(self->owner)->live -= 1;
  std::free(block);
}
int32_t editSwitch(EngineAllocator*, int32_t) { return 0; }

void require(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "GlyphRunEdit: check on line %d failed\n", line);
  std::abort();
}

void checkRun(const GlyphRun* run) {
  require(run->count >= 0 && run->count <= run->capacity);
  // NOTE: removals and ligatures leave lastSpliceIndex alone; its readers clamp it to the count.
  require(run->lastSpliceIndex >= -1);
  for (int32_t i = 0; i < run->count; ++i) {
    const GlyphEntry& entry = run->entries[i];
    require(entry.extras != nullptr);
    if (const uint32_t* components = entry.extras->components) require(components[0] > 0 && components[0] <= 1u << 16);
    if (GlyphRun::kind(run, i) == GlyphBits::kKindNested) {
      require(entry.attachment != nullptr);
      checkRun(static_cast<const GlyphRun*>(entry.attachment));
    }
    if (entry.extras->savedSplice != nullptr) checkRun(entry.extras->savedSplice);
  }
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint32_t byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return -1;
  Reader in{data, size};
  EditCounter counter;
  uint32_t failByte = in.byte();
  counter.failAt = failByte < 16 ? static_cast<int64_t>(failByte) * 3 + 2 : -1;
  EngineAllocator allocator{editAllocate, editReallocate, editRelease, editSwitch, &counter};
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(&allocator, &error, 0);
  if (run == nullptr) return 0;
  // The text: up to 24 letters, with cluster and word bits from the byte's top bits.
  uint32_t length = in.byte() % 25;
  std::vector<uint16_t> text;
  for (uint32_t i = 0; i < length; ++i) text.push_back(static_cast<uint16_t>(0x41 + in.byte() % 60));
  GlyphRun::appendText(run, text.data(), 0, static_cast<int32_t>(text.size()), decodeUtf16, 0);
  for (int32_t i = 0; i <= run->count; ++i)
    if (i == 0 || i == run->count || (text[static_cast<size_t>(i) - 1] & 1) != 0) run->charMap[i].position |= GlyphBits::kAtomBoundary;
  std::vector<GlyphRun*> sources;
  while (in.more() && run->error == 0) {
    const int32_t n = run->count;
    uint32_t op = in.byte() % 10;
    // The shapers edit only glyphs and characters, never nested runs.
    auto plain = [&](int32_t first, int32_t end) {
      for (int32_t i = first; i < end; ++i)
        if (GlyphRun::kind(run, i) != GlyphBits::kKindCharacter) return false;
      return true;
    };
    auto index = [&](int32_t limit) { return limit > 0 ? static_cast<int32_t>(in.byte() % static_cast<uint32_t>(limit)) : 0; };
    switch (op) {
      case 0: {
        if (n == 0) break;
        uint32_t glyphs[4] = {in.byte(), in.byte(), in.byte(), in.byte()};
        int32_t at = index(n);
        if (plain(at, at + 1)) GlyphRun::substituteMany(run, at, glyphs, 1 + index(4));
        break;
      }
      case 1: {
        if (n == 0) break;
        int32_t first = index(n);
        int32_t end = first + 1 + index(n - first);
        if (plain(first, end)) GlyphRun::ligate(run, first, end, in.byte());
        break;
      }
      case 2: {
        if (n < 2) break;
        std::vector<int32_t> indexes;
        for (int32_t i = index(n); i < n && indexes.size() < 4; i += 1 + index(3)) indexes.push_back(i);
        if (!plain(indexes.front(), indexes.back() + 1)) break;
        GlyphRun::ligateSparse(run, indexes.data(), static_cast<int32_t>(indexes.size()), in.byte());
        break;
      }
      case 3:
        if (n > 1) {
          int32_t at = index(n);
          if (plain(at, at + 1)) GlyphRun::removeGlyph(run, at);
        }
        break;
      case 4: {
        if (n < 2) break;
        int32_t first = index(n - 1);
        int32_t end = first + 1 + index(2);
        if (end > n) end = n;
        int32_t to = index(n + 1);
        if (to == n) to = n - 1;
        GlyphRun::moveGlyphs(run, first, end, to);
        break;
      }
      case 5: {
        if (n == 0) break;
        uint32_t sourceError = 0;
        GlyphRun* source = GlyphRun::create(&allocator, &sourceError, 0);
        if (source == nullptr) break;
        const uint16_t word[4] = {0x58, 0x59, 0x2D, 0x5A};
        GlyphRun::appendText(source, word, 0, 1 + index(4), decodeUtf16, 40);
        int32_t at = index(n);
        GlyphRun::spliceRange(run, at, at + index(n - at + 1), source, 0, source->count);
        sources.push_back(source);
        break;
      }
      case 6:
        GlyphRun::restoreSplice(run, index(n + 1), (in.byte() & 1) != 0);
        break;
      case 7:
        GlyphRun::restoreSplicesFrom(run, index(n + 1));
        break;
      case 8: {
        if (n < 2) break;
        int32_t first = index(n - 1);
        int32_t end = first + 1 + index(n - first);
        if (plain(first, end)) GlyphRun::nestRange(run, first, end);
        break;
      }
      default:
        if (n > 0) transformRunCase(run, 0, n, static_cast<int32_t>(in.byte() % 5));
        break;
    }
    checkRun(run);
  }
  if (run->error == 0) {
    GlyphRun::restoreSplicesFrom(run, 0);
    checkRun(run);
  }
  GlyphRun::destroy(run);
  for (GlyphRun* source : sources) GlyphRun::destroy(source);
  require(counter.live == 0);
  return 0;
}
