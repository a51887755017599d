// The text engine's shaping driver over any UTF-16 text: characters of the
// complex scripts in an installed Noto font of their script, every other one
// in DejaVu Sans (or the font engine's built-in face when these are missing);
// the paragraph analysed, automatic rotation resolved, then shaped. The first
// byte picks the base level (bits 0-1), the ligature mask of every junction
// (bits 2-5) and the design or device resolution (bit 6); bit 7 makes every
// glyph sideways. The rest is the text in UTF-16 little-endian. Afterwards
// every entry must be a mapped glyph of the font and the run must free
// every block (the fonts' own blocks are counted apart).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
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

// The fonts' own blocks (the lookup sequences they keep among them) are not the run's: not counted.
void* fontAllocate(EngineAllocator*, size_t size) { return std::malloc(size); }
void* fontReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); }
void fontRelease(EngineAllocator*, void* block) { std::free(block); }
EngineAllocator gFontAllocator{fontAllocate, fontReallocate, fontRelease, fuzzSwitch, nullptr};

// A font file opened once; null when it is missing (and no built-in face is asked for).
EngineFont* openFont(const char* path, bool orBuiltin) {
  static std::list<std::vector<uint8_t>> files;  // as long as the fonts: the whole process
  std::vector<uint8_t>* bytes = &files.emplace_back();
  std::ifstream in(path, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), {});
  const uint8_t* data = bytes->data();
  size_t length = bytes->size();
  if (bytes->empty()) {
    if (!orBuiltin) return nullptr;
    data = builtinFontData(&length);
  }
  EngineStatus status = 0;
  auto* provider = MemoryFontProvider::create(&gFontAllocator, &status, data, length, 1, nullptr);
  check(provider != nullptr);
  return EngineFont::create(&gFontAllocator, &status, provider, 0, nullptr);
}

// The fonts are the fixed part of every input.
EngineFont* fixedFont() {
  static EngineFont* font = openFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true);
  return font;
}

// The font of a script code: its Noto font where one is installed.
EngineFont* fontForScript(uint32_t script) {
  struct Row {
    uint32_t script;
    const char* file;
  };
  static constexpr Row kRows[] = {
      {1, "NotoNaskhArabic-Regular.ttf"}, {4, "NotoSansBengali-Regular.ttf"}, {14, "NotoSansDevanagari-Regular.ttf"},
      {32, "NotoSansKhmer-Regular.ttf"},  {34, "NotoSansLao-Regular.ttf"},    {55, "NotoSansTamil-Regular.ttf"},
      {60, "NotoSansThai-Regular.ttf"},   {61, "NotoSerifTibetan-Regular.ttf"},
  };
  static EngineFont* fonts[std::size(kRows)] = {};
  static bool opened = false;
  if (!opened) {
    opened = true;
    for (size_t k = 0; k < std::size(kRows); ++k)
      fonts[k] = openFont((std::string("/usr/share/fonts/truetype/noto/") + kRows[k].file).c_str(), false);
  }
  for (size_t k = 0; k < std::size(kRows); ++k)
    if (kRows[k].script == script && fonts[k] != nullptr) return fonts[k];
  return fixedFont();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return -1;
  EngineFont* font = fixedFont();
  check(font != nullptr);
  fontForScript(0);  // every font opened before the count of live blocks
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
    for (int32_t i = 0; i < run->count; ++i) run->entries[i].attachment2 = fontForScript((run->entries[i].flags2 >> 12) & 0xFF);
    resolveAutoRotation(run, 0, run->count, 1, 0);
    run->count = shapeParagraph(run, 0, run->count, nullptr, resolution);
    check(run->count >= 0 && run->count <= run->capacity);
    if (run->error == 0) {
      for (int32_t i = 0; i < run->count; ++i) {
        const uint32_t kind = GlyphRun::kind(run, i);
        check(kind == 1 || kind == 3);
        check(run->entries[i].attachment2 != nullptr);
        check(run->entries[i].glyph < 0x10000);
      }
    }
  }
  GlyphRun::destroy(run);
  check(gLive == liveBefore);
  return 0;
}
