// The text engine's shaping driver over any UTF-16 text in one fixed font
// (DejaVu Sans when installed, else the font engine's built-in face): the
// paragraph analysed, automatic rotation resolved, then shaped. The first
// byte picks the base level (bits 0-1), the ligature mask of every junction
// (bits 2-5) and the design or device resolution (bit 6); bit 7 makes every
// glyph sideways. The rest is the text in UTF-16 little-endian. Afterwards
// every entry must be a mapped glyph of the font and the run must free
// every block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"

using namespace qz;
using namespace qz::textengine;

namespace {

int64_t gLive = 0;
void* fuzzAllocate(EngineAllocator*, size_t size) {
  void* p = std::malloc(size);
  if (p) ++gLive;
  return p;
}
void* fuzzReallocate(EngineAllocator*, void* block, size_t size) {
  void* p = std::realloc(block, size);
  if (p && !block) ++gLive;
  return p;
}
void fuzzRelease(EngineAllocator*, void* block) {
  if (block) --gLive;
  std::free(block);
}
int32_t fuzzSwitch(EngineAllocator*, int32_t) { return 0; }

void check(bool condition) {
  if (!condition) std::abort();
}

EngineAllocator gAllocator{fuzzAllocate, fuzzReallocate, fuzzRelease, fuzzSwitch, nullptr};

// Opened once: the font is the fixed part of every input.
EngineFont* fixedFont() {
  static std::vector<uint8_t> bytes;
  static EngineFont* font = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    const uint8_t* data = bytes.data();
    size_t length = bytes.size();
    if (bytes.empty()) data = builtinFontData(&length);
    EngineStatus status = 0;
    auto* provider = MemoryFontProvider::create(&gAllocator, &status, data, length, 1, nullptr);
    check(provider != nullptr);
    return EngineFont::create(&gAllocator, &status, provider, 0, nullptr);
  }();
  return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return -1;
  EngineFont* font = fixedFont();
  check(font != nullptr);
  const int64_t liveBefore = gLive;
  const int32_t baseLevel = (data[0] & 3) == 3 ? -1 : data[0] & 1;
  const uint16_t mask = (data[0] >> 2) & 0xF;
  const uint32_t resolution = (data[0] & 0x40) ? 0x24000 : 0;
  const uint32_t rotation = (data[0] & 0x80) ? 1 : 0;
  std::vector<uint16_t> units((size - 1) / 2);
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<uint16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));

  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(&gAllocator, &error, baseLevel);
  check(run != nullptr);
  GlyphRun::appendText(run, units.data(), 0, static_cast<int32_t>(units.size()), decodeUtf16, 0);
  if (run->error == 0) {
    for (int32_t i = 0; i < run->count; ++i) {
      run->entries[i].attachment2 = font;
      run->entries[i].pointSize = 12 * 2048;
      run->entries[i].flags |= (rotation == 1 ? 4u : 0u) << 14;  // automatic rotation when turned
      run->charMap[i].charFlags = static_cast<uint16_t>((run->charMap[i].charFlags & ~0xFu) | mask);
    }
    analyseParagraphs(run, 0, run->count);
    resolveAutoRotation(run, 0, run->count, 1, 0);
    run->count = shapeParagraph(run, 0, run->count, nullptr, resolution);
    check(run->count >= 0 && run->count <= run->capacity);
    if (run->error == 0) {
      for (int32_t i = 0; i < run->count; ++i) {
        const uint32_t kind = GlyphRun::kind(run, i);
        check(kind == 1 || kind == 3);
        check(run->entries[i].attachment2 == font);
        check(run->entries[i].glyph < 0x10000);
      }
    }
  }
  GlyphRun::destroy(run);
  check(gLive == liveBefore);
  return 0;
}
