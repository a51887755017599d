// Line composition over any UTF-16 text: the text is analysed with the
// space-based or the East Asian policy, given advances from its code points
// (as shaping would), optionally has a range nested as a group, and is
// composed line after line with tab stops every 48 px and soft hyphens
// tried by a hyphenator. Byte 0: policy (bit 0), justification mode (bits
// 1-2), emergency breaks (bit 3), a nested group (bit 4), base level 1
// (bit 5), letter tracking (bit 6); byte 1: the width in pixels (0:
// unlimited); the rest is the text in UTF-16 little-endian. Every line must
// advance, stay inside the paragraph and keep visibleEnd <= nextStart, and
// every block must be freed; each line is recorded as a drawing program and
// replayed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineComposer.h"
#include "text/engine/LinePolicies.h"
#include "text/engine/LineProgram.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"

using namespace qz;
using namespace qz::textengine;

namespace {

int64_t gLive = 0;
void* fuzzAllocate(EngineAllocator*, size_t size) {
  void* p = std::malloc(size);
  if (p != nullptr) ++gLive;
  return p;
}
void* fuzzReallocate(EngineAllocator*, void* block, size_t size) {
  void* p = std::realloc(block, size);
  if (block == nullptr && p != nullptr) ++gLive;
  return p;
}
void fuzzRelease(EngineAllocator*, void* block) {
  if (block != nullptr) --gLive;
  std::free(block);
}
int32_t fuzzSwitch(EngineAllocator*, int32_t) { return 0; }

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr int32_t kPixel = 2048;

void giveAdvances(GlyphRun* run) {
  for (int32_t i = 0; i < run->count; ++i) {
    GlyphEntry& e = run->entries[i];
    if (GlyphRun::kind(run, i) == GlyphBits::kKindNested) continue;
    uint32_t c = e.glyph;
    e.advance = e.nominalAdvance = c == 0xAD ? 0 : static_cast<int32_t>((c * 2654435761u) >> 27) * kPixel / 2;
    e.pointSize = 12 * kPixel;
    if (GlyphRun::kind(run, i) == GlyphBits::kKindCharacter) e.flags |= GlyphBits::kKindGlyph;  // as if mapped
  }
}

struct Tabs {
  TabStopProvider provider{next, wrap, nullptr};
  static int32_t next(TabStopProvider*, int32_t position, TabStopInfo* out) {
    const int32_t step = 48 * kPixel;
    out->position = (position / step + 1) * step;
    out->alignment = 1 + (position / step) % 4;
    static const uint16_t kPoint[] = {'.'};
    out->token = kPoint;
    out->tokenLength = 1;
    return 1;
  }
  static int32_t wrap(TabStopProvider*, int32_t) { return 1; }
};

struct Text {
  DecimalTokenMatcher matcher{matches, this};
  std::vector<uint16_t> units;
  static int32_t matches(DecimalTokenMatcher* m, int32_t index, const uint16_t* token, int32_t length) {
    const auto& u = static_cast<Text*>(m->context)->units;
    if (index < 0 || length < 0 || static_cast<size_t>(index) + static_cast<size_t>(length) > u.size()) return 0;
    for (int32_t i = 0; i < length; ++i)
      if (u[static_cast<size_t>(index + i)] != token[i]) return 0;
    return 1;
  }
};

// Replaces the chosen soft hyphen by "-" in a fresh run of the word.
struct SoftHyphens {
  Hyphenator hyphenator{begin, end, this};
  EngineAllocator* allocator = nullptr;
  LinePolicy* policy = nullptr;
  const std::vector<uint16_t>* units = nullptr;
  struct Points {
    HyphenationPoints ops;
    SoftHyphens* owner;
    int32_t first, last, cursor, current;
  };
  static HyphenationPoints* begin(Hyphenator* h, uint32_t*, int32_t first, int32_t last) {
    auto* self = static_cast<SoftHyphens*>(h->context);
    if (first < 0 || last > static_cast<int32_t>(self->units->size()) || last - first < 3) return nullptr;
    return &(new Points{{more, next, makeRun, releaseRun}, self, first, last, first + 1, -1})->ops;
  }
  static void end(Hyphenator*, uint32_t*, HyphenationPoints* points) { delete reinterpret_cast<Points*>(points); }
  static int32_t find(const Points* p) {
    for (int32_t i = p->cursor; i < p->last; ++i)
      if ((*p->owner->units)[static_cast<size_t>(i)] == 0xAD) return i;
    return -1;
  }
  static int32_t more(HyphenationPoints* points, uint32_t*) { return find(reinterpret_cast<Points*>(points)) >= 0; }
  static void next(HyphenationPoints* points, uint32_t*) {
    auto* p = reinterpret_cast<Points*>(points);
    p->current = find(p);
    p->cursor = p->current + 1;
  }
  static GlyphRun* makeRun(HyphenationPoints* points, uint32_t* errorOut, int32_t* firstOut, int32_t* endOut) {
    auto* p = reinterpret_cast<Points*>(points);
    std::vector<uint16_t> word(p->owner->units->begin() + p->first, p->owner->units->begin() + p->last);
    if (p->current >= p->first) word[static_cast<size_t>(p->current - p->first)] = '-';
    uint32_t error = 0;
    GlyphRun* run = GlyphRun::create(p->owner->allocator, &error, 0);
    if (run == nullptr) {
      *errorOut = error;
      return nullptr;
    }
    GlyphRun::appendText(run, word.data(), 0, static_cast<int32_t>(word.size()), decodeUtf16, p->first);
    analyzeBreaks(run, 0, run->count, p->owner->policy);
    analyseParagraphs(run, 0, run->count);
    giveAdvances(run);
    *firstOut = 0;
    *endOut = run->count;
    return run;
  }
  static void releaseRun(HyphenationPoints*, uint32_t*, GlyphRun* run) { GlyphRun::destroy(run); }
};

// Cluster boxes are ordered left to right.
struct ClusterCheck {
  LineSink sink{nullptr, nullptr, nullptr, nullptr, nullptr, cluster, this};
  static void cluster(LineSink*, int32_t left, int32_t, int32_t right, int32_t, int32_t, int32_t, int32_t, int32_t) {
    check(left <= right || right < 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return -1;
  const uint8_t mode = data[0];
  const int32_t width = data[1] == 0 ? kUnlimitedWidth : data[1] * kPixel;
  Text text;
  text.units.resize((size - 2) / 2);
  for (size_t i = 0; i < text.units.size(); ++i)
    text.units[i] = static_cast<uint16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));

  gLive = 0;
  EngineAllocator allocator{fuzzAllocate, fuzzReallocate, fuzzRelease, fuzzSwitch, nullptr};
  uint32_t error = 0;
  const int32_t justification = (mode >> 1) & 3;
  LinePolicy* policy =
      (mode & 1) != 0 ? makeEastAsianLinePolicy(&allocator, &error, justification, EastAsianJustifierSettings{})
                      : makeSpaceLinePolicy(&allocator, &error, justification, SpaceJustifierSettings{});
  check(policy != nullptr);
  GlyphRun* run = GlyphRun::create(&allocator, &error, (mode & 0x20) != 0 ? 1 : 0);
  check(run != nullptr);
  GlyphRun::appendText(run, text.units.data(), 0, static_cast<int32_t>(text.units.size()), decodeUtf16, 0);
  if (run->error == 0) {
    if ((mode & 0x10) != 0 && run->count > 4) GlyphRun::nestRange(run, 1, 1 + run->count / 3);
    analyzeBreaks(run, 0, run->count, policy);
    analyseParagraphs(run, 0, run->count);
    giveAdvances(run);
    for (int32_t i = 0; i < run->count; ++i) {
      if (GlyphRun::kind(run, i) != GlyphBits::kKindNested) continue;
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) {
        giveAdvances(nested);
        run->entries[i].advance = 30 * kPixel;
      }
    }
    if ((mode & 0x40) != 0)
      for (int32_t i = 0; i < run->count; i += 2) GlyphRun::setTrackingRight(run, i, 200);

    Tabs tabs;
    ClusterCheck replay;
    SoftHyphens soft;
    soft.allocator = &allocator;
    soft.policy = policy;
    soft.units = &text.units;
    int32_t end = run->count;
    for (int32_t start = 0, lines = 0; start < end && run->error == 0 && lines < 4096; ++lines) {
      LineBreakResult result;
      result.nextStart = -1;
      end = fillLine(run, start, end, width, (mode & 8) != 0 ? 1 : 0, 0, policy, &tabs.provider, &text.matcher,
                     &soft.hyphenator, &result);
      if (run->error != 0) break;
      check(end >= 0 && end <= run->count);
      check(result.nextStart >= start && result.nextStart <= end);
      check(result.visibleEnd >= start && result.visibleEnd <= result.nextStart);
      if (result.nextStart == start) {
        // Insufficient width: the natives would ask for an emergency line.
        end = fillLine(run, start, end, width, 1, 0, policy, &tabs.provider, &text.matcher, nullptr, &result);
        if (run->error != 0) break;
        check(result.nextStart > start || width == kUnlimitedWidth);
        if (result.nextStart <= start) break;
      }
      // The line's drawing program, replayed into a sink that checks the clusters.
      LineProgram* program = recordLine(run, start, result.visibleEnd, result.nextStart, nullptr);
      if (program != nullptr) {
        check(program->opCount > 0 && program->ops[program->opCount - 1] == 0);
        playLine(program, &replay.sink);
        releaseLine(&allocator, program);
      }
      if (run->error != 0) break;
      start = result.nextStart;
    }
  }
  GlyphRun::destroy(run);
  releaseLinePolicy(policy);
  check(gLive == 0);
  return 0;
}
