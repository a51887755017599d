/*
 * Shapes a paragraph in place: shapeParagraph prepares the run's bookkeeping, then shapeStretches
 * walks the entries and takes each stretch of one script and level through analysis, glyph
 * mapping, OpenType shaping, cursive adjustment and scaling. The order is fixed, because an
 * entry's `glyph` field holds a character until mapping and a glyph index afterwards, and advances
 * stay in font units until the last step. Inline graphics and nested runs are measured instead, a
 * nested run after a recursive call has shaped it. Steps may add or remove entries, so they hand
 * back a new end or the caller compares live counts. Errors collect in the run's error word, which
 * the loops test before going on.
 */
#include "text/engine/shaping/Shaper.h"

#include <cstring>

#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/internal/EntryFields.h"
#include "text/engine/shaping/DefaultPositions.h"
#include "text/engine/shaping/FeaturePasses.h"
#include "text/engine/shaping/ScriptShapers.h"
#include "text/engine/unicode/Locale.h"
#include "text/engine/unicode/UnicodeData.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/Fallback.h"
#include "text/fonts/engine/GlyphMetrics.h"

namespace qz::textengine {

namespace {

using namespace GlyphBits;
using namespace shaping;

// Goes into bits 16 and up of the error word that outOfMemory builds, above the error number in
// the low bits.
constexpr uint32_t kShapingErrorSite = 40;

void setKind(GlyphEntry& e, uint32_t kind) { e.flags = (e.flags & ~kKindMask) | kind; }

void outOfMemory(GlyphRun* run) {
  GlyphRun::setError(run, (kShapingErrorSite << 16) | (29u << 8) | static_cast<uint32_t>(GlyphRunError::OutOfMemory));
}

// Vertical tab and form feed are not in the set, so prepareRunCharacters hides them as controls
// below 0x20 instead of giving them the width of a space.
bool isLineEndOrTab(uint32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029 || c == 0x85;
}

// ---- the shaper table ----

int32_t analyseGeneric(GlyphRun* run, int32_t first, int32_t end) { return prepareRunCharacters(run, first, end, 15, 0); }
// The marks come first: zeroNonspacingMarks clears kZeroWidth on everything that is not a
// nonspacing mark, so run second it would give hidden controls and ignorables, by then turned into
// spaces, their width back.
int32_t analyseHebrew(GlyphRun* run, int32_t first, int32_t end) {
  zeroNonspacingMarks(run, first, end);
  return prepareRunCharacters(run, first, end, 15, 0);
}
// Reads the script from the first entry alone, which is enough because a stretch has one script;
// the range must not be empty.
int32_t shapeGeneric(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution) {
  uint32_t tag = openTypeScriptTag(scriptCodeOf(run->entries[first]));
  return applyOpenTypeFeatures(run, first, end, resolution, tag, nullptr, 0, nullptr, 0);
}

// shaperRow returns an index into this table, so rows can be moved or inserted only together with
// its return values.
const ScriptShaper kShapers[] = {
    {analyseGeneric, shapeGeneric},        // 0 every other script
    {analyseArabicJoining, shapeArabic},   // 1 Arabic
    {analyseHebrew, shapeGeneric},         // 2 Hebrew
    {analyseIndicSyllables, shapeIndic},   // 3 Indic
    {analyseKhmerSyllables, shapeIndic},   // 4 Khmer
    {analyseThaiLao, shapeThaiLao},        // 5 Thai, Lao
    {analyseTibetan, shapeTibetan},        // 6 Tibetan
};

// Codes not listed fall to row 0, which keeps the index inside kShapers for every input. Having a
// tag in openTypeScriptTag does not imply a row here: code 51 ("syrc") is shaped by the generic
// row with its own tag.
uint8_t shaperRow(uint32_t script) {
  switch (script) {
    case 1: return 1;
    case 26: return 2;
    case 4: case 14: case 21: case 22: case 33: case 38: case 43: case 49: case 55: case 56: return 3;
    case 32: return 4;
    case 60: case 34: return 5;
    case 61: return 6;
    default: return 0;
  }
}

// ---- glyph mapping ----

struct SpaceSubstitute {
  // `substitute` is a character whose advance is borrowed if the font has it, 0 for none;
  // otherwise the width is the point size over `divisor`. U+2007 takes the width of the digit 0,
  // and U+2004 at size 24576 (12 in 21.11) gets 8192, which is 4. A divisor of 0 marks a character
  // without width.
  uint32_t character, substitute, divisor;
};
constexpr SpaceSubstitute kSpaceSubstitutes[] = {
    {0x00A0, 0x0020, 1}, {0x2000, 0, 2},  {0x2001, 0, 1}, {0x2002, 0, 2},  {0x2003, 0, 1},      {0x2004, 0, 3},
    {0x2005, 0, 4},      {0x2006, 0, 6},  {0x2007, 0x30, 1}, {0x2008, 0x2E, 1}, {0x2009, 0, 8}, {0x200A, 0, 24},
    {0x200B, 0, 0},      {0x202F, 0, 8},  {0x205F, 0, 5}, {0x3000, 0, 1},
};

// The width (21.11) of a space-like character the font lacks, or -1 when it is not one.
int32_t spaceSubstituteWidth(EngineFont* font, uint32_t c, uint32_t pointSize) {
  for (const SpaceSubstitute& row : kSpaceSubstitutes) {
    if (row.character != c) continue;
    // Tested before the division below. The result 0 is a real width, distinct from the -1 that
    // means the character is not in the table.
    if (row.divisor == 0) return 0;
    EngineStatus status = 0;
    if (row.substitute != 0) {
      uint32_t glyph = glyphForChar(&status, font, row.substitute);
      if (glyph != 0 && status == 0)
        return scaleRounded(advanceWidth(&status, font, glyph), pointSize, unitsPerEm(font));
    }
    // Also reached when the font lacks the substitute character or its lookup fails.
    return static_cast<int32_t>(pointSize / row.divisor);
  }
  return -1;
}

// The registry's interned locale of an entry's locale row: region, then language, then the root.
const FallbackLocale* registryLocaleOf(const FallbackRegistry* registry, const LocaleRow* row) {
  char withRegion[16] = {}, language[8] = {};
  if (row != nullptr) {
    std::memcpy(language, row->language, sizeof(row->language));
    // The row's language field is copied at its full size and may have no terminator of its own,
    // so one is written here.
    language[sizeof(row->language)] = 0;
    if (row->region[0] != 0) {
      char region[4] = {};
      std::memcpy(region, row->region, sizeof(row->region));
      std::strcpy(withRegion, language);
      std::strcat(withRegion, "_");
      std::strcat(withRegion, region);
    }
  }
  // One walk over the list serves all three ranks. Only the full name returns at once; a language
  // or root match is kept while a better one may still follow. For "pt" with "BR" the order of
  // preference is "pt_BR", "pt", then the empty name. A null row matches the root only, and the
  // result is null when the list has none.
  const FallbackLocale* byLanguage = nullptr;
  const FallbackLocale* root = nullptr;
  for (const FallbackLocale* l = registry->locales; l != nullptr; l = l->next) {
    if (withRegion[0] != 0 && std::strcmp(l->name, withRegion) == 0) return l;
    if (language[0] != 0 && std::strcmp(l->name, language) == 0) byLanguage = l;
    if (l->name[0] == 0) root = l;
  }
  return byLanguage != nullptr ? byLanguage : root;
}

// ---- after shaping ----

void setVertical(GlyphRun* run, int32_t i, int32_t yOffset, int32_t advanceY) {
  // Changes only the vertical pair: the horizontal offset and advance are written back as they
  // were.
  const GlyphEntry& e = run->entries[i];
  GlyphRun::setPlacement(run, i, e.extras->xOffset, yOffset, e.advance, advanceY);
}

// Cursive chains: the glyphs linked to an anchor rise or fall by the vertical
// advances between them and it, so the chain's vertical movement ends at the anchor.
void adjustCursiveChains(GlyphRun* run, int32_t first, int32_t end) {
  const GlyphExtras* shared = &GlyphRun::defaultExtras();
  for (int32_t g = first; g < end; ++g) {
    GlyphEntry& anchor = run->entries[g];
    if ((anchor.flags2 & kChainAnchor) == 0) continue;
    // The shared default extras hold no offsets: nothing to read.
    const bool plain = anchor.extras == shared;
    // Both values are saved here because setVertical zeroes them on the anchor before the two
    // walks use them.
    const int32_t j = plain ? 0 : anchor.extras->yOffset, a0 = plain ? 0 : anchor.extras->advanceY;
    // Most anchors are alone, on the baseline: nothing moves.
    if (j == 0 && a0 == 0 && (run->charMap[g].charFlags & kCursiveLink) == 0 &&
        (g + 1 >= end || (run->charMap[g + 1].charFlags & kCursiveLink) == 0))
      continue;
    // The direction decides on which side the anchor's own offset and advance count. With a0 - j =
    // 30 and neighbours whose vertical advances are 10 and then 20, the plain sums give shifts of
    // 10 and 30, while the other formula gives 30 and 40. Even levels use the plain sums for
    // predecessors and the other formula for followers; odd levels swap them.
    const bool odd = (levelOf(anchor) & 1) != 0;
    setVertical(run, g, 0, 0);
    // Set again after the placement call, as scaleToPointSize also does, so the entry is still
    // marked as an anchor whatever that call does to flags2.
    anchor.flags2 |= kChainAnchor;
    // Backwards: A1 .. Ak are the advances of the predecessors, nearest first.
    int64_t sum = 0;
    // The link flag sits on the later entry of a pair, so charMap[cur] tells whether cur hangs on
    // cur - 1. The walk does not pass `first`, which keeps the change inside the range being
    // shaped.
    for (int32_t cur = g; (run->charMap[cur].charFlags & kCursiveLink) != 0 && cur - 1 >= first; --cur) {
      const int32_t p = cur - 1;
      const int32_t ak = run->entries[p].extras->advanceY;
      const int64_t before = sum;
      sum += ak;
      const int64_t shift = odd ? int64_t{a0} - j + before : sum;
      // The vertical advance becomes 0 as the offset takes over the movement, so it must be read
      // into `ak` before this call.
      setVertical(run, p, static_cast<int32_t>(run->entries[p].extras->yOffset + shift), 0);
    }
    // Forwards: C1 .. Ck are the advances of the followers.
    sum = 0;
    for (int32_t h = g + 1; h < end && (run->charMap[h].charFlags & kCursiveLink) != 0; ++h) {
      const int32_t ck = run->entries[h].extras->advanceY;
      const int64_t before = sum;
      sum += ck;
      const int64_t shift = odd ? sum : int64_t{a0} - j + before;
      setVertical(run, h, static_cast<int32_t>(run->entries[h].extras->yOffset + shift), 0);
    }
  }
}

// Converts in place from font units, so an entry may pass through here only once. At size 24576 in
// a font of 2048 units per em, an advance of 1024 becomes 12288, which is 6 in 21.11.
void scaleToPointSize(GlyphRun* run, int32_t first, int32_t end) {
  // A stretch has one font and size: the scale is made once, and made again only where they change.
  const EngineFont* font = nullptr;
  uint32_t pointSize = 0;
  RoundedScale scale(0, 0);
  const GlyphExtras* shared = &GlyphRun::defaultExtras();
  for (int32_t i = first; i < end; ++i) {
    GlyphEntry& e = run->entries[i];
    // mapClusterToGlyphs gave these entries a width already at the point size; scaling it again
    // would shrink or stretch the space.
    if (GlyphRun::kind(run, i) == kKindSynthetic) continue;
    if (fontOf(e) != font || font == nullptr || e.pointSize != pointSize) {
      font = fontOf(e);
      pointSize = e.pointSize;
      scale = RoundedScale(e.pointSize, unitsPerEm(fontOf(e)));
    }
    const GlyphExtras& x = *e.extras;
    const bool anchor = (e.flags2 & kChainAnchor) != 0;
    // The unscaled advance is kept because the nominal advance is compared with it after e.advance
    // has been overwritten.
    const int32_t advance = e.advance, scaledAdvance = scale(advance);
    // Most glyphs have no offsets (most share the default extras): only their advances change.
    if (e.extras == shared || (x.xOffset == 0 && x.yOffset == 0 && x.advanceY == 0 && x.nominalXOffset == 0)) {
      e.advance = scaledAdvance;
      e.nominalAdvance = e.nominalAdvance == advance ? scaledAdvance : scale(e.nominalAdvance);
      continue;
    }
    GlyphRun::setPlacement(run, i, scale(x.xOffset), scale(x.yOffset), scaledAdvance, scale(x.advanceY));
    // The nominal advance is mostly the advance: scaled once.
    GlyphRun::setNominalPlacement(run, i, scale(e.extras->nominalXOffset),
                                  e.nominalAdvance == advance ? scaledAdvance : scale(e.nominalAdvance));
    if (anchor) e.flags2 |= kChainAnchor;
  }
}

// Tells whether two entries can go to the script shaper in one call. Where it is false the
// sub-stretch ends, so ligatures and kerning do not reach across a change of size, font, locale
// row, rotation or baseline.
bool sameSubStretch(const GlyphEntry& a, const GlyphEntry& b) {
  // Most entries share the default extras: their baselines are then the same with nothing read.
  return a.pointSize == b.pointSize && a.attachment2 == b.attachment2 && a.attachment == b.attachment &&
         rotationOf(a) == rotationOf(b) &&
         (a.extras == b.extras || a.extras->baselineShift == b.extras->baselineShift) &&
         (a.extras == b.extras || (a.extras->alignmentBaseline == b.extras->alignmentBaseline &&
                                   a.extras->dominantBaseline == b.extras->dominantBaseline));
}

}  // namespace

const ScriptShaper& scriptShaperFor(uint32_t scriptCode) { return kShapers[shaperRow(scriptCode)]; }

uint32_t openTypeScriptTag(uint32_t code) {
  struct Row {
    uint8_t code;
    // Four characters and the literal's terminator. Shorter names are padded with spaces, as in
    // "lao ", because an OpenType tag is always four bytes.
    char tag[5];
  };
  static constexpr Row kTags[] = {
      {1, "arab"},  {2, "armn"},  {4, "bng2"},  {5, "bopo"},  {6, "brai"},  {9, "cans"},  {10, "cher"},
      {13, "cyrl"}, {14, "dev2"}, {16, "ethi"}, {17, "geor"}, {20, "grek"}, {21, "gjr2"}, {22, "gur2"},
      {23, "hang"}, {24, "hani"}, {26, "hebr"}, {27, "kana"}, {28, "kana"}, {30, "kana"}, {32, "khmr"},
      {33, "knd2"}, {34, "lao "}, {35, "latn"}, {38, "mlm2"}, {39, "mong"}, {42, "ogam"}, {43, "ory2"},
      {47, "runr"}, {49, "sinh"}, {51, "syrc"}, {55, "tml2"}, {56, "tel2"}, {59, "thaa"}, {60, "thai"},
      {61, "tibt"}, {65, "yi  "},
  };
  for (const Row& row : kTags)
    if (row.code == code) return otTag(row.tag);
  return otTag("DFLT");
}

// Tries the characters as they stand first and their composed form second. When it returns 0
// without a run error the entries are unchanged and still hold characters, which lets
// mapClusterWithFallbackFonts offer the same cluster to one font after another.
int32_t mapClusterToGlyphs(GlyphRun* run, int32_t first, int32_t clusterEnd, EngineFont* font) {
  if (font == nullptr || first >= clusterEnd) return 0;
  EngineStatus status = 0;
  GlyphEntry& head = run->entries[first];
  // 1. A single character, with the space substitutes for space-like characters the font lacks.
  if (clusterEnd - first == 1) {
    const uint32_t c = head.glyph;
    uint32_t glyph = glyphForChar(&status, font, c);
    if (glyph != 0 && status == 0) {
      head.glyph = glyph;
      setKind(head, kKindGlyph);
      return 1;
    }
    const int32_t width = spaceSubstituteWidth(font, c, head.pointSize);
    // The failed lookup above may have left an error in `status`, which would make the lookup of
    // the space look failed too.
    status = 0;
    const uint32_t space = width < 0 ? 0 : glyphForChar(&status, font, 0x20);
    if (space == 0 || status != 0) return 0;
    head.glyph = space;
    // The glyph drawn is the ordinary space, but with the width just computed: U+2003 at size
    // 24576 advances 24576. The synthetic kind is what keeps scaleToPointSize from touching that
    // width.
    setKind(head, kKindSynthetic);
    GlyphRun::setPlacement(run, first, 0, 0, width, 0);
    GlyphRun::setNominalPlacement(run, first, 0, width);
    return 1;
  }
  // 2. The characters aside, each looked up (a base and its variation selector together).
  const int32_t n = clusterEnd - first;
  int32_t stackCodes[16];
  uint32_t stackGlyphs[16];
  int32_t* codes = stackCodes;
  uint32_t* glyphs = stackGlyphs;
  if (n > 16) {
    codes = static_cast<int32_t*>(engineAllocateArray(run->allocator, static_cast<size_t>(n), sizeof(int32_t)));
    glyphs = static_cast<uint32_t*>(engineAllocateArray(run->allocator, static_cast<size_t>(n), sizeof(uint32_t)));
    if (codes == nullptr || glyphs == nullptr) {
      engineRelease(run->allocator, codes);
      engineRelease(run->allocator, glyphs);
      outOfMemory(run);
      return 0;
    }
  }
  // Taken out of the entries before anything is written, because the glyphs will replace the
  // characters in the same field and the composition below still needs the whole sequence.
  for (int32_t k = 0; k < n; ++k) codes[k] = static_cast<int32_t>(run->entries[first + k].glyph);
  bool missing = false;
  uint32_t variant = 0;
  for (int32_t k = 0; k < n; ++k) {
    glyphs[k] = glyphForChar(&status, font, static_cast<uint32_t>(codes[k]));
    // Only a selector right after the base is paired with it. Without a glyph for the pair the
    // base's plain glyph is used, so a font that lacks the variant still covers the cluster.
    if (k == 1 && isVariationSelector(codes[1]) && font->variationSubtable != nullptr)
      variant = font->variationSubtable->glyphFor(&status, font->unicodeSubtable, static_cast<uint32_t>(codes[0]),
                                                  static_cast<uint32_t>(codes[1]));
    // A selector needs no glyph of its own: it is merged into its base below.
    if (glyphs[k] == 0 && !(k == 1 && isVariationSelector(codes[1]))) missing = true;
  }
  // `status` is not cleared inside the loop, so an error in one lookup counts against the whole
  // cluster.
  if (status != 0) missing = true;
  int32_t result = 0;
  if (missing) {
    // 3. The cluster composed into one character, Hangul syllables included.
    const int32_t composed = composeSequence(codes, n);
    // For example, "e" with U+0301 composes to U+00E9, so a font that has that letter but no
    // separate accent still shows the cluster, as one entry.
    status = 0;
    const uint32_t glyph = composed < 0 ? 0 : glyphForChar(&status, font, static_cast<uint32_t>(composed));
    if (glyph != 0 && status == 0) {
      GlyphRun::ligate(run, first, clusterEnd, glyph);
      setKind(run->entries[first], kKindGlyph);
      result = run->error == 0 ? 1 : 0;
    }
  } else {
    // 4. A base with its selector becomes one entry; the rest get their glyphs.
    int32_t offset = 0;
    // codes[1] exists here, since a cluster of one character has returned above.
    if (isVariationSelector(codes[1])) {
      GlyphRun::ligate(run, first, first + 2, variant != 0 ? variant : glyphs[0]);
      offset = 1;
    } else {
      run->entries[first].glyph = glyphs[0];
    }
    setKind(run->entries[first], kKindGlyph);
    // Starts at 2 when the selector was merged and at 1 otherwise. After a merge the later entries
    // have moved down by one: for base, selector and mark, the mark's glyph (k = 2) goes to first
    // + 1 and the result is 2.
    for (int32_t k = 2 - (offset == 0 ? 1 : 0); k < n; ++k) {
      GlyphEntry& e = run->entries[first + k - offset];
      e.glyph = glyphs[k];
      setKind(e, kKindGlyph);
    }
    result = run->error == 0 ? n - offset : 0;
  }
  // Both arrays switch to the heap together, so testing one pointer decides for both.
  if (codes != stackCodes) {
    engineRelease(run->allocator, codes);
    engineRelease(run->allocator, glyphs);
  }
  return result;
}

// The first character of the cluster supplies the script, locale and style for the search, but a
// font is accepted only if it covers the whole cluster. Returns 0 when there is no registry or the
// candidates run out.
int32_t mapClusterWithFallbackFonts(GlyphRun* run, int32_t first, int32_t clusterEnd, const FallbackFonts* fallback) {
  if (fallback == nullptr || fallback->registry == nullptr) return 0;
  GlyphEntry& head = run->entries[first];
  uint32_t error = 0;
  FallbackLookup* lookup = FallbackLookup::create(
      run->allocator, fallback->registry, fallback->makeFont, fallback->owner, static_cast<int32_t>(scriptCodeOf(head)),
      head.glyph, registryLocaleOf(fallback->registry, static_cast<const LocaleRow*>(head.attachment)), &head.style,
      &error);
  if (lookup == nullptr) {
    GlyphRun::setError(run, error);
    return 0;
  }
  int32_t mapped = 0;
  while (mapped == 0 && FallbackLookup::hasMore(lookup)) {
    EngineFont* font = FallbackLookup::next(lookup);
    if (font == nullptr) continue;
    mapped = mapClusterToGlyphs(run, first, clusterEnd, font);
    // `mapped` counts entries after merging, not characters, and is 0 for a font that failed, so
    // only a font that covers the cluster is recorded. Every entry gets it, as sameSubStretch
    // compares attachment2 and would otherwise split the cluster.
    for (int32_t k = first; k < first + mapped; ++k) {
      run->entries[k].flags |= kFallbackFont;
      run->entries[k].attachment2 = font;
    }
  }
  FallbackLookup::release(lookup);
  return mapped;
}

// Prefers to merge the entry into its predecessor, which then keeps its own glyph, and otherwise
// leaves a space without width. Merging needs equal levels, since an entry has only one. The
// predecessor may lie before the stretch being prepared, as the index is tested against 0 and not
// against the stretch's start.
int32_t hideIgnorable(GlyphRun* run, int32_t index) {
  GlyphEntry& e = run->entries[index];
  e.flags |= kReplacedControl | kZeroWidth;
  if (index > 0) {
    const GlyphEntry& before = run->entries[index - 1];
    // Bits 4 and 5 of the junction's flags: 0x1F gives 1. prepareRunCharacters rewrites only bits
    // 0 to 3, so a joiner does not change this value.
    const uint32_t breakOpportunity = (run->charMap[index].charFlags >> 4) & 3;
    if (levelOf(before) == levelOf(e) && breakOpportunity == 1 && GlyphRun::kind(run, index - 1) <= 3) {
      GlyphRun::ligate(run, index - 1, index + 1, before.glyph);
      return -1;
    }
  }
  e.glyph = 0x20;
  return 0;
}

int32_t prepareRunCharacters(GlyphRun* run, int32_t first, int32_t end, uint32_t zwjValue, uint32_t zwnjValue) {
  // With `firstVisible` the first entry keeps its width and the rest get none, so CR and LF in one
  // cluster take the room of a single space.
  auto toSpaces = [run](int32_t from, int32_t to, bool firstVisible) {
    for (int32_t k = from; k < to; ++k) {
      run->entries[k].glyph = 0x20;
      if (k > from || !firstVisible) run->entries[k].flags |= kZeroWidth;
    }
  };
  // A joiner acts on the junction after it, which may open the next cluster.
  uint32_t previous = 0;
  int32_t i = first;
  while (i < end && run->error == 0) {
    int32_t clusterEnd = GlyphRun::clusterEnd(run, i, end);
    if (GlyphRun::kind(run, i) != kKindCharacter) {
      // A joiner does not act across an entry that is not a character, such as a graphic or a
      // nested run.
      previous = 0;
      i = clusterEnd;
      continue;
    }
    // 1.
    if (isLineEndOrTab(run->entries[i].glyph)) {
      previous = 0;
      toSpaces(i, clusterEnd, true);
      i = clusterEnd;
      continue;
    }
    // 2.
    for (int32_t j = i; j < clusterEnd;) {
      GlyphEntry& e = run->entries[j];
      const uint32_t c = e.glyph;
      if (previous == 0x200D || previous == 0x200C) {
        uint16_t& junction = run->charMap[j].charFlags;
        // Replaces the low four bits and keeps the rest: with the generic values 15 and 0, flags
        // of 0x13 become 0x1F after U+200D and 0x10 after U+200C.
        junction = static_cast<uint16_t>((junction & ~0xFu) | ((previous == 0x200D ? zwjValue : zwnjValue) & 0xF));
      }
      // Must be recorded before the character is hidden: the entry may be merged away, and the
      // next character, then at the same index, still has to see the joiner.
      previous = c;
      if (GlyphRun::kind(run, j) != kKindCharacter) {
        ++j;
        continue;
      }
      if (isLineEndOrTab(c)) {
        // j can still equal i here if hidden characters ahead of it were merged away; the line end
        // then opens the cluster and keeps its width.
        toSpaces(j, clusterEnd, j == i);
        break;
      }
      if (c < 0x20 || isIgnorable(static_cast<int32_t>(c))) {
        // After a merge the following entry has moved to index j, so j stays where it is while
        // both ends shrink by one.
        if (hideIgnorable(run, j) < 0) {
          --clusterEnd;
          --end;
          continue;
        }
      } else if ((levelOf(e) & 1) != 0) {
        // Done on characters, before glyph mapping, so that "(" in right-to-left text is looked up
        // as ")".
        e.glyph = static_cast<uint32_t>(bidiMirror(static_cast<int32_t>(c)));
      }
      ++j;
    }
    i = clusterEnd;
  }
  return end;
}

// Decides the flag afresh for each entry in the range, so it overrides what earlier steps stored
// there. Entries that no longer hold a character lose the flag too.
void zeroNonspacingMarks(GlyphRun* run, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    GlyphEntry& e = run->entries[i];
    if (GlyphRun::kind(run, i) == kKindCharacter && isNonspacingMark(static_cast<int32_t>(e.glyph)))
      e.flags |= kZeroWidth;
    else
      e.flags &= ~kZeroWidth;
  }
}

// Looks up the East Asian width of the cluster's first character, so it has to run while the
// entries still hold characters. The whole cluster gets one rotation, which keeps marks turned
// with their base.
void resolveAutoRotation(GlyphRun* run, int32_t first, int32_t end, uint32_t wideRotation, uint32_t otherRotation) {
  int32_t i = first;
  while (i < end) {
    const int32_t clusterEnd = GlyphRun::clusterEnd(run, i, end);
    if (GlyphRun::kind(run, i) == kKindNested) {
      // Inside a nested run automatic rotation always becomes 0, whatever the outer call asked
      // for. The nested entry's own rotation is left alone.
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) resolveAutoRotation(nested, 0, nested->count, 0, 0);
    } else if (rotationOf(run->entries[i]) == 4) {
      const uint32_t width = eastAsianWidth(static_cast<int32_t>(run->entries[i].glyph));
      const uint32_t rotation = (width == kEawF || width == kEawW) ? wideRotation : otherRotation;
      for (int32_t k = i; k < clusterEnd; ++k)
        run->entries[k].flags = (run->entries[k].flags & ~kRotationMask) | ((rotation & 7) << kRotationShift);
    }
    i = clusterEnd;
  }
}

// Works on characters, so it belongs before shaping. A character the font maps directly stays as
// it is, as does one found in none of the three rows.
void remapSymbolFontCharacters(GlyphRun* run, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    GlyphEntry& e = run->entries[i];
    const uint32_t kind = GlyphRun::kind(run, i);
    if (kind == kKindNested) {
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) remapSymbolFontCharacters(nested, 0, nested->count);
      continue;
    }
    EngineFont* font = fontOf(e);
    if (kind != kKindCharacter || font == nullptr || !isSymbolFont(font) || e.glyph > 0xFF) continue;
    EngineStatus status = 0;
    if (glyphForChar(&status, font, e.glyph) != 0) continue;
    // The first row with a glyph wins: 0x41 is tried as 0xF041, then 0xF141, then 0xF241.
    for (uint32_t row : {0xF000u, 0xF100u, 0xF200u}) {
      status = 0;
      if (glyphForChar(&status, font, row + e.glyph) != 0 && status == 0) {
        e.glyph += row;
        break;
      }
    }
  }
}

namespace {

// The entries a paragraph's ligatures remove gather in one hole just before the unshaped entries, and each
// stretch moves down across the hole before it is shaped: the rest of the paragraph moves once, at the end,
// instead of once for every stretch with a ligature. Brings the entries from run index `i` down to `i`: a stretch
// of one script and level (ending where step 3 ends it), or the one entry that is not a character. Returns how
// many entries it brought.
int32_t moveNextStretchDown(GlyphRun* run, int32_t i, int32_t end) {
  const int32_t hole = run->shapingHole;
  // `i` and `end` count as if the hole were closed, so the source lies `hole` entries further on.
  // If a first stretch of four out of ten entries lost one to a ligature, then i is 3, end is 9
  // and the next stretch is read from index 4.
  const int32_t from = i + hole;
  int32_t n = 1;
  if (GlyphRun::kind(run, from) <= kKindSynthetic) {
    const uint32_t script = scriptCodeOf(run->entries[from]), level = levelOf(run->entries[from]);
    while (i + n < end && GlyphRun::kind(run, from + n) <= kKindSynthetic &&
           scriptCodeOf(run->entries[from + n]) == script && levelOf(run->entries[from + n]) == level)
      ++n;
  }
  // Everything after the stretch (and its hole) is left alone until the stretch is done.
  run->shapingTail = run->count - (from + n);
  if (hole == 0) return n;
  std::memmove(static_cast<void*>(run->entries + i), run->entries + from, static_cast<size_t>(n) * sizeof(GlyphEntry));
  std::memmove(static_cast<void*>(run->charMap + i), run->charMap + from,
               static_cast<size_t>(n) * sizeof(CharMapEntry));
  // Called only once both arrays have moved, when the hole lies behind the stretch, from i + n on.
  GlyphRun::refreshShapingHole(run);
  return n;
}

// Makes the run contiguous again and only then lowers `count`, which until now still included the
// removed entries.
void closeShapingHole(GlyphRun* run) {
  const int32_t hole = run->shapingHole, tail = run->shapingTail;
  run->shapingTail = -1;
  run->shapingHole = 0;
  if (hole == 0) return;
  // With a count of 10, a tail of 3 and a hole of 1, the hole is at index 6: entries 7 to 9 move
  // to 6 to 8 and the count becomes 9.
  const int32_t at = run->count - tail - hole;
  std::memmove(static_cast<void*>(run->entries + at), run->entries + at + hole,
               static_cast<size_t>(tail) * sizeof(GlyphEntry));
  std::memmove(static_cast<void*>(run->charMap + at), run->charMap + at + hole,
               static_cast<size_t>(tail + 1) * sizeof(CharMapEntry));  // the end marker with them
  run->count -= hole;
}

int32_t shapeStretches(GlyphRun* run, int32_t first, int32_t end, const FallbackFonts* fallback,
                       uint32_t resolution, bool holds);

}  // namespace

int32_t shapeParagraph(GlyphRun* run, int32_t first, int32_t end, const FallbackFonts* fallback,
                       uint32_t resolution) {
  // A tail of 0 or more means the run is already being shaped by an outer call that owns the hole;
  // this call then works without one and leaves that state alone.
  const bool holds = run->shapingTail < 0 && end <= run->count;
  if (holds) {
    run->shapingTail = run->count - end;
    run->shapingHole = 0;
  }
  end = shapeStretches(run, first, end, fallback, resolution, holds);
  // Also reached after an error, when the stretches not yet shaped are part of the tail, so they
  // are moved down with it and not lost.
  if (holds) closeShapingHole(run);
  return end;
}

namespace {

int32_t shapeStretches(GlyphRun* run, int32_t first, int32_t end, const FallbackFonts* fallback,
                       uint32_t resolution, bool holds) {
  int32_t i = first;
  while (i < end && run->error == 0) {
    // The stretch found while moving it down is the one step 3 would find.
    const int32_t brought = holds ? moveNextStretchDown(run, i, end) : 0;
    GlyphEntry& e = run->entries[i];
    const uint32_t kind = GlyphRun::kind(run, i);
    // 1. An inline graphic takes its turned box.
    if (kind == kKindGraphic) {
      int32_t box[4];
      GlyphRun::graphicBox(run, i, box);
      rotateQuad(static_cast<int32_t>(rotationOf(e) & 3), &box[0], &box[1], &box[2], &box[3]);
      // The advance equals the nominal offset plus the nominal advance, as for nested runs below.
      // A turned box from -10 to 50 gives an offset of 10, an advance of 60 and a nominal advance
      // of 50.
      GlyphRun::setPlacement(run, i, -box[0], 0, box[1] - box[0], 0);
      GlyphRun::setNominalPlacement(run, i, -box[0], box[1]);
      ++i;
      continue;
    }
    // 2. A nested run is shaped on its own and then measured.
    if (kind == kKindNested) {
      GlyphRun* nested = GlyphRun::nestedRun(run, i);
      if (nested != nullptr) {
        // The new count is stored before measuring, because groupMetrics and nestedRunWidth need
        // the shaped entries.
        nested->count = shapeParagraph(nested, 0, nested->count, fallback, resolution);
        // Passed outward so that the loop over the outer run stops as well.
        if (nested->error != 0) GlyphRun::setError(run, nested->error);
      }
      uint32_t metrics[8] = {};
      GlyphRun::groupMetrics(run, i, metrics);
      // The mask makes an automatic rotation (4) that was never resolved count as 0.
      const uint32_t rotation = rotationOf(e) & 3;
      int32_t o = 0, t = 0;
      // Quarter turns take their extent from the group's metrics, the others from its width. With
      // metrics[6] = 80 and metrics[7] = -20, rotation 1 gives offset 80 and rotation 3 offset 20,
      // both with an advance of 100. For a width of 100, rotation 0 starts at 0 and rotation 2 at
      // 100.
      if (rotation == 1) {
        o = static_cast<int32_t>(metrics[6]);
        t = -static_cast<int32_t>(metrics[7]);
      } else if (rotation == 3) {
        o = -static_cast<int32_t>(metrics[7]);
        t = static_cast<int32_t>(metrics[6]);
      } else {
        const int32_t w = nested != nullptr ? nestedRunWidth(nested, 0, nested->count) : 0;
        o = rotation == 0 ? 0 : w;
        t = rotation == 0 ? w : 0;
      }
      GlyphRun::setPlacement(run, i, o, 0, o + t, 0);
      GlyphRun::setNominalPlacement(run, i, o, t);
      ++i;
      continue;
    }
    if (kind > kKindSynthetic) {
      ++i;
      continue;
    }
    // 3. A stretch of one script and one level.
    const uint32_t script = scriptCodeOf(e), level = levelOf(e);
    int32_t stretchEnd = i + 1;
    if (holds)
      stretchEnd = i + brought;
    else
      while (stretchEnd < end && GlyphRun::kind(run, stretchEnd) <= kKindSynthetic &&
             scriptCodeOf(run->entries[stretchEnd]) == script && levelOf(run->entries[stretchEnd]) == level)
        ++stretchEnd;
    const ScriptShaper& shaper = scriptShaperFor(script);
    const int32_t analysed = shaper.analyse(run, i, stretchEnd);
    // Each change in the stretch's length is applied to `end` too, or the loop would stop short of
    // the last entries or run past them.
    end += analysed - stretchEnd;
    stretchEnd = analysed;
    // 4. Glyph mapping, cluster by cluster.
    for (int32_t j = i; j < stretchEnd && run->error == 0;) {
      if (GlyphRun::kind(run, j) != kKindCharacter) {
        ++j;
        continue;
      }
      const int32_t clusterEnd = GlyphRun::clusterEnd(run, j, stretchEnd);
      // Compared through liveCount because `count` does not fall while the hole is open.
      const int32_t before = GlyphRun::liveCount(run);
      EngineFont* font = fontOf(run->entries[j]);
      int32_t covered = mapClusterToGlyphs(run, j, clusterEnd, font);
      // After a run error the cluster is not offered to other fonts: that 0 does not mean a
      // missing character.
      if (covered == 0 && run->error == 0) covered = mapClusterWithFallbackFonts(run, j, clusterEnd, fallback);
      if (covered == 0) {
        // No font shows it: the entry's font's missing glyph.
        for (int32_t k = j; k < clusterEnd; ++k) {
          EngineStatus status = 0;
          GlyphEntry& c = run->entries[k];
          // Looked up one character at a time, so those the entry's own font does have still
          // appear and only the others show the missing glyph. Without a font each entry gets
          // glyph 0.
          c.glyph = font != nullptr ? glyphForChar(&status, font, c.glyph) : 0;
          setKind(c, kKindGlyph);
        }
        covered = clusterEnd - j;
      }
      const int32_t delta = GlyphRun::liveCount(run) - before;
      stretchEnd += delta;
      end += delta;
      j += covered;
    }
    // 5. Shaping, sub-stretch by sub-stretch; 6. cursive chains; 7. scaling.
    for (int32_t s = i; s < stretchEnd && run->error == 0;) {
      int32_t subEnd = s + 1;
      while (subEnd < stretchEnd && sameSubStretch(run->entries[s], run->entries[subEnd])) ++subEnd;
      int32_t shapedEnd = subEnd;
      // Without a font there are no features to apply; the entries keep the glyphs that mapping
      // gave them.
      if (fontOf(run->entries[s]) != nullptr) shapedEnd = shaper.shape(run, s, subEnd, resolution);
      stretchEnd += shapedEnd - subEnd;
      end += shapedEnd - subEnd;
      // Chains are added up while the offsets are still in font units, so each sum is rounded
      // once, by the scaling that follows.
      adjustCursiveChains(run, s, shapedEnd);
      scaleToPointSize(run, s, shapedEnd);
      s = shapedEnd;
    }
    // 8.
    i = stretchEnd;
  }
  return end;
}

}  // namespace

}  // namespace qz::textengine
