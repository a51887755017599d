// The text engine's analysers over any UTF-16 text: break analysis with the
// space-based policy, then paragraph analysis (bidi, clusters, words,
// scripts, kerning). The first byte picks the base level (0, 1 or
// automatic) and whether the junction presets are filled from the next
// bytes; the rest is the text in UTF-16 little-endian. Malformed text is
// refused by the run and must leave it empty. Afterwards every mark must
// keep its invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineMeasure.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/UnicodeData.h"
#include "text/engine/unicode/Utf16.h"

using namespace qz;
using namespace qz::textengine;

namespace {

void* fuzzAllocate(EngineAllocator*, size_t size) { return std::malloc(size); }
void* fuzzReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size); }
void fuzzRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t fuzzSwitch(EngineAllocator*, int32_t) { return 0; }

// Tabs 1, separators 2, spaces 5, everything else 0.
void fuzzClassify(LinePolicy*, GlyphRun* run, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    uint32_t c = run->entries[i].glyph;
    uint32_t lb = lineBreakClass(static_cast<int32_t>(c));
    setCompositionClass(run, i, c == 9 ? 1 : (lb == kLbBK || lb == kLbCR || lb == kLbLF || lb == kLbNL) ? 2 : c == 0x20 ? 5 : 0);
  }
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return -1;
  const int32_t baseLevel = data[0] % 3 == 2 ? -1 : data[0] % 3;
  const bool presets = (data[0] & 4) != 0;
  std::vector<uint16_t> units((size - 1) / 2);
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<uint16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));

  EngineAllocator allocator{fuzzAllocate, fuzzReallocate, fuzzRelease, fuzzSwitch, nullptr};
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(&allocator, &error, baseLevel);
  check(run != nullptr);
  GlyphRun::appendText(run, units.data(), 0, static_cast<int32_t>(units.size()), decodeUtf16, 0);
  if (run->error != 0) {
    check((run->error & 0xFF) == 3 && run->count == 0);
    GlyphRun::destroy(run);
    return 0;
  }
  const int32_t n = run->count;
  if (presets)
    for (int32_t i = 0; i < n; ++i) run->charMap[i].charFlags = static_cast<uint16_t>(0x103 | ((units[i] & 3) << 4));
  std::vector<uint32_t> presetValues;
  for (int32_t i = 0; i < n; ++i) presetValues.push_back((run->charMap[i].charFlags >> 4) & 3);

  DefaultLinePolicy policy;
  LinePolicyOps maker{};
  maker.classify = fuzzClassify;
  initDefaultLinePolicy(&policy, &allocator, 1, SpaceJustifierSettings{}, maker);
  analyzeBreaks(run, 0, n, &policy.base);
  analyseParagraphs(run, 0, n);
  check(run->error == 0);

  // Breaks: presets kept, nothing left undecided, the end mandatory.
  for (int32_t i = 0; i < n; ++i) {
    uint32_t b = breakOpportunity(run, i);
    check(b != 0);
    if (presetValues[i] != 0) check(b == presetValues[i]);
  }
  if (n > 0) check(breakOpportunity(run, n) == 3);
  // Clusters and words: the end starts a cluster, a word starts only at a cluster start.
  check((run->charMap[n].position & GlyphBits::kAtomBoundary) != 0 || n == 0);
  for (int32_t i = 0; i <= n; ++i) {
    uint32_t position = run->charMap[i].position;
    if ((position & GlyphBits::kWordBoundary) != 0) check((position & GlyphBits::kAtomBoundary) != 0);
    if ((position & GlyphBits::kAtomBoundary) == 0) check((position & GlyphBits::kStartsCharacter) == 0);
  }
  if (n > 0) check((run->charMap[0].position & GlyphBits::kAtomBoundary) != 0);
  // Levels within the depth limit plus one implicit step; scripts resolved; kerning decided.
  for (int32_t i = 0; i < n; ++i) {
    check(entryLevel(run, i) <= 126);
    uint32_t script = entryScript(run, i);
    check(script != kScriptCommon && script != 255);
    check(((run->charMap[i].charFlags >> 7) & 3) != 2);
  }
  // Every character of a cluster has the cluster's script.
  for (int32_t i = 1; i < n; ++i)
    if ((run->charMap[i].position & GlyphBits::kAtomBoundary) == 0) check(entryScript(run, i) == entryScript(run, i - 1));
  GlyphRun::destroy(run);
  return 0;
}
