#pragma once
// The text engine's working store for one text block: one entry per glyph
// (characters at first, glyphs once shaped) with a parallel character map.
// Every other part of the engine reaches the arrays only through GlyphRun.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"

namespace qz::textengine {

struct GlyphRun;

/// Per-glyph values that are rarely set. An entry points at the shared
/// read-only default until a write changes one of them, so plain text
/// allocates nothing per glyph.
struct GlyphExtras {
  int32_t baselineShift = 0;
  uint8_t alignmentBaseline = 3;
  uint8_t dominantBaseline = 3;
  GlyphRun* savedSplice = nullptr;  ///< Owned: the glyphs a splice replaced.
  int32_t spliceLength = 0;
  int32_t trackingLeft = 0;
  int32_t trackingRight = 0;
  int32_t baselineOffset = 0;
  uint32_t* components = nullptr;  ///< Owned ligature components, 2d + 2 words.
  uint16_t attachIndex = 0;
  uint16_t attachCount = 1;
  int32_t xOffset = 0;
  int32_t yOffset = 0;
  int32_t advanceY = 0;
  int32_t nominalXOffset = 0;
  int32_t spaceBefore = 0;
};

/// Render attributes handed to the glyph drawing callback.
struct GlyphStyle {
  void* owner = nullptr;  ///< The graphic element for graphic entries; not owned.
  uint32_t colour = 0;
  uint32_t bold = 0;
  uint32_t italic = 0;
  uint32_t cffHinting = 0;
  uint32_t renderingMode = 0;
};

struct GlyphEntry {
  uint32_t glyph = 0x20;  ///< Code point while kind 0, glyph id once kind 1.
  uint32_t flags = 0;     ///< Kind, direction, level, trailing, classes (GlyphFlags).
  GlyphStyle style;
  GlyphExtras* extras = nullptr;  ///< Own record or the shared default; never null when live.
  int32_t advance = 0;
  int32_t nominalAdvance = 0;
  uint32_t pointSize = 2048;
  int32_t spaceAfter = 0;
  void* attachment = nullptr;   ///< Locale row, graphic box (owned) or nested run (owned), by kind.
  void* attachment2 = nullptr;  ///< Font, or group metrics (owned) for nested runs.
  uint32_t flags2 = 0x000FF003;
};

struct CharMapEntry {
  uint32_t position = 0;    ///< Character index (bits 0-27) and boundary bits.
  uint16_t charFlags = 0x103;  ///< Junction with the previous glyph.
};

/// Bits of GlyphEntry::flags and CharMapEntry.
namespace GlyphBits {
constexpr uint32_t kKindMask = 0x7;
constexpr uint32_t kKindCharacter = 0, kKindGlyph = 1, kKindNested = 4, kKindGraphic = 7;
constexpr uint32_t kRightToLeft = 1u << 3;
constexpr uint32_t kLevelShift = 4, kLevelMask = 0x7Fu << 4;
constexpr uint32_t kTrailing = 1u << 11;
constexpr uint32_t kChainAnchor = 1u << 11;  ///< In flags2.
constexpr uint32_t kCharIndexMask = 0x0FFFFFFF;
constexpr uint32_t kAtomBoundary = 1u << 29;
constexpr uint32_t kWordBoundary = 1u << 30;
constexpr uint32_t kStartsCharacter = 1u << 31;
constexpr uint16_t kDefaultCharFlags = 0x103;
constexpr uint32_t kZeroWidth = 1u << 24;
constexpr uint32_t kReplacedControl = 1u << 25;
}  // namespace GlyphBits

/// Error kinds of the sticky error word (low byte); bits 8-15 hold module 29.
enum class GlyphRunError : uint32_t { OutOfMemory = 1, MalformedText = 3 };

/// Returns the next code point of units[*position..count) and advances
/// *position; -1 at the end, -2 for an unpaired surrogate.
using Utf16Decoder = int32_t (*)(const uint16_t* units, int32_t* position, int32_t count);

/// Invariants: count <= capacity; charMap has capacity + 1 entries and
/// charMap[count] holds the end of the run's text.
struct GlyphRun {
  uint32_t error;
  EngineAllocator* allocator;
  int32_t count;
  int32_t capacity;
  GlyphEntry* entries;
  CharMapEntry* charMap;
  int32_t baseLevel;
  int32_t boundaryCount;
  uint32_t* boundaryIndex;  ///< Built on first boundary search.
  int32_t trackingSet;
  int32_t lastSpliceIndex;
  /// While shapeParagraph walks the run: the entries past the stretch being shaped (-1 otherwise), and before
  /// them the entries that ligatures removed and that are not yet closed up (garbage, never destroyed).
  int32_t shapingTail = -1;
  int32_t shapingHole = 0;

  /// A new empty run; null (and an out-of-memory code in *errorOut when it holds 0) on failure.
  static GlyphRun* create(EngineAllocator* allocator, uint32_t* errorOut, int32_t baseLevel);
  /// Frees the run and everything it owns, nested and saved runs included. Null is ignored.
  static void destroy(GlyphRun* run);
  /// Capacity at least n, grown to exactly n.
  static void reserve(GlyphRun* run, int32_t n);
  /// The entries of the run less the shaping hole.
  static int32_t liveCount(const GlyphRun* run) { return run->count - run->shapingHole; }
  /// The first slot of the shaping hole takes a copy of the entry after the hole, so that a read one past the
  /// stretch being shaped sees what it would see without the hole.
  static void refreshShapingHole(GlyphRun* run);
  static uint32_t errorOf(const GlyphRun* run) { return run->error; }
  /// Keeps an existing error: only the first failure is remembered.
  static void setError(GlyphRun* run, uint32_t code) {
    if (run->error == 0) run->error = code;
  }

  /// Appends UTF-16 text[start, end) as character entries whose character
  /// indices start at charIndex. Malformed text appends nothing.
  static void appendText(GlyphRun* run, const uint16_t* text, int32_t start, int32_t end, Utf16Decoder decode,
                         int32_t charIndex);

  static const GlyphExtras& defaultExtras();
  static bool hasOwnExtras(const GlyphRun* run, int32_t index);
  /// Gives the entry its own defaults-filled extras; false on allocation failure.
  static bool materializeExtras(GlyphRun* run, int32_t index);
  /// For entries about to disappear: frees own extras, leaves the pointer null.
  static void releaseExtras(GlyphRun* run, int32_t index, bool destroySplice);

  // Extras setters: compare first, materialise only for a changed value.
  static void setBaselineShift(GlyphRun* run, int32_t index, int32_t value);
  static void setBaselineOffset(GlyphRun* run, int32_t index, int32_t value);
  static void setSpaceBefore(GlyphRun* run, int32_t index, int32_t value);
  /// Both mark the run as tracked whenever the value is nonzero.
  static void setTrackingLeft(GlyphRun* run, int32_t index, int32_t value);
  static void setTrackingRight(GlyphRun* run, int32_t index, int32_t value);
  static void setPlacement(GlyphRun* run, int32_t index, int32_t xOffset, int32_t yOffset, int32_t advance,
                           int32_t advanceY);
  /// Adds; a nonzero dy also clears the chain anchor.
  static void addPlacement(GlyphRun* run, int32_t index, int32_t dx, int32_t dy, int32_t dAdvance, int32_t dAdvanceY);
  static void setNominalPlacement(GlyphRun* run, int32_t index, int32_t xOffset, int32_t advance);
  /// Packed: baselineShift (low 32 bits), alignment (next 8), dominant (next 8).
  static void setBaselines(GlyphRun* run, int32_t index, uint64_t packed);

  static void setGraphicBox(GlyphRun* run, int32_t index, int32_t a, int32_t b, int32_t c, int32_t d);
  /// Four zeros when the entry has no box.
  static void graphicBox(const GlyphRun* run, int32_t index, int32_t out[4]);
  static void setGroupMetrics(GlyphRun* run, int32_t index, const uint32_t metrics[8]);
  /// False (out untouched) when the entry has none.
  static bool groupMetrics(const GlyphRun* run, int32_t index, uint32_t out[8]);

  // Editing (GlyphRunEditing.cpp). Each returns at once when the error word
  // is set and stops, keeping what it changed, when an allocation fails.

  /// Glyph `index` becomes the n glyphs; the inserted entries stand for no character.
  static void substituteMany(GlyphRun* run, int32_t index, const uint32_t* glyphs, int32_t n);
  /// substituteMany at each of the `count` ascending indexes at once (index k by partCounts[k] glyphs, from
  /// parts[3k]): the entries after them move once instead of once per index. Returns the entries added; on
  /// allocation failure nothing is added and the error word is set.
  static int32_t substituteSeveral(GlyphRun* run, const int32_t* indexes, int32_t count, const uint32_t* parts,
                                   const int32_t* partCounts);
  /// The contiguous glyphs [first, end) become one at `first`, recording their components.
  static void ligate(GlyphRun* run, int32_t first, int32_t end, uint32_t glyph);
  /// As ligate, but the entries [first + 1, end) stay where they are, their extras released, for the
  /// caller to drop (with their map entries); true when they are to be dropped.
  static bool ligateInPlace(GlyphRun* run, int32_t first, int32_t end, uint32_t glyph);
  /// The n listed glyphs (ascending) become one at indexes[0]; glyphs between them stay.
  static void ligateSparse(GlyphRun* run, const int32_t* indexes, int32_t n, uint32_t glyph);
  /// As ligateSparse, but the listed entries after the first stay where they are, their extras released, for
  /// the caller to drop (with their map entries); true when they are to be dropped.
  static bool ligateSparseInPlace(GlyphRun* run, const int32_t* indexes, int32_t n, uint32_t glyph);
  static void removeGlyph(GlyphRun* run, int32_t index);
  /// Moves the one or two entries of [first, end) to just before the entry at `to`.
  static void moveGlyphs(GlyphRun* run, int32_t first, int32_t end, int32_t to);
  /// Replaces [at, end) by source[sourceFirst, sourceEnd), keeping the replaced
  /// entries in a saved run on entry `at`; the change in count.
  static int32_t spliceRange(GlyphRun* run, int32_t at, int32_t end, GlyphRun* source, int32_t sourceFirst,
                             int32_t sourceEnd);
  /// Puts back the entries a splice at `at` replaced (all nested splices with `repeat`).
  static int32_t restoreSplice(GlyphRun* run, int32_t at, bool repeat);
  /// Restores every splice from the last one down to `from`; the total change in count.
  static int32_t restoreSplicesFrom(GlyphRun* run, int32_t from);
  /// The entries [first, end) move into a new nested run held by one kind-4 entry.
  static void nestRange(GlyphRun* run, int32_t first, int32_t end);

  // Queries.
  static int32_t clusterStart(const GlyphRun* run, int32_t index);
  // Inline: shaping asks it of every cluster.
  static int32_t clusterEnd(const GlyphRun* run, int32_t index, int32_t limit) {
    for (int32_t j = index + 1; j < limit; ++j)
      if ((run->charMap[j].position & GlyphBits::kAtomBoundary) != 0) return j;
    return index + 1 > limit ? index + 1 : limit;
  }
  static int32_t fontRunEnd(const GlyphRun* run, int32_t index, int32_t limit);
  static int32_t sizeRunEnd(const GlyphRun* run, int32_t index, int32_t limit);
  /// Character index of the next atom (or word) boundary after charIndex, or -1.
  /// Builds the boundary index on first use.
  static int32_t nextBoundary(GlyphRun* run, int32_t charIndex, bool words);
  static int32_t previousBoundary(GlyphRun* run, int32_t charIndex, bool words);
  /// Two bit sets of the typographic values present in [first, end): per
  /// entry case, digit case and width; per inner junction kerning and
  /// ligature levels. The shaper's feature selection tests them with summaryHas.
  static void propertySummary(const GlyphRun* run, int32_t first, int32_t end, uint32_t out[2]);
  /// Whether `value` of property 0-16 is present in a summary.
  static bool summaryHas(const uint32_t summary[2], int32_t property, int32_t value);
  static uint32_t displayLevel(const GlyphRun* run, int32_t index);
  static uint32_t kind(const GlyphRun* run, int32_t index) { return run->entries[index].flags & GlyphBits::kKindMask; }
  static GlyphRun* nestedRun(const GlyphRun* run, int32_t index);
  static int32_t nestedCount(const GlyphRun* run, int32_t index);

  // Field access by index. The shaper's and composer's loops read the arrays directly; other callers use these.
  // A bit-field setter masks the value to the field's width and leaves the other bits.
#define QZ_GLYPH_BITS(getter, setter, word, shift, width)                                            \
  static uint32_t getter(const GlyphRun* run, int32_t index) {                                      \
    return (run->word >> (shift)) & ((1u << (width)) - 1u);                                         \
  }                                                                                                 \
  static void setter(GlyphRun* run, int32_t index, uint32_t value) {                                \
    constexpr uint32_t mask = ((1u << (width)) - 1u) << (shift);                                    \
    run->word = static_cast<decltype(run->word)>((run->word & ~mask) | ((value << (shift)) & mask)); \
  }
  // GlyphEntry::flags (kind has its getter above).
  static void setKind(GlyphRun* run, int32_t index, uint32_t value) {
    run->entries[index].flags = (run->entries[index].flags & ~GlyphBits::kKindMask) | (value & GlyphBits::kKindMask);
  }
  QZ_GLYPH_BITS(rightToLeft, setRightToLeft, entries[index].flags, 3, 1)
  QZ_GLYPH_BITS(bidiLevel, setBidiLevel, entries[index].flags, 4, 7)
  QZ_GLYPH_BITS(trailing, setTrailing, entries[index].flags, 11, 1)
  QZ_GLYPH_BITS(decimalTabSide, setDecimalTabSide, entries[index].flags, 12, 2)
  QZ_GLYPH_BITS(rotation, setRotation, entries[index].flags, 14, 3)
  QZ_GLYPH_BITS(compositionClass, setCompositionClass, entries[index].flags, 17, 7)
  QZ_GLYPH_BITS(zeroWidth, setZeroWidth, entries[index].flags, 24, 1)
  QZ_GLYPH_BITS(replacedControl, setReplacedControl, entries[index].flags, 25, 1)
  QZ_GLYPH_BITS(fallbackFont, setFallbackFont, entries[index].flags, 26, 1)
  // GlyphEntry::flags2.
  QZ_GLYPH_BITS(orientationClass, setOrientationClass, entries[index].flags2, 0, 2)
  QZ_GLYPH_BITS(caseFeature, setCaseFeature, entries[index].flags2, 2, 3)
  QZ_GLYPH_BITS(digitCase, setDigitCase, entries[index].flags2, 6, 2)
  QZ_GLYPH_BITS(digitWidth, setDigitWidth, entries[index].flags2, 8, 2)
  QZ_GLYPH_BITS(chainAnchor, setChainAnchor, entries[index].flags2, 11, 1)
  QZ_GLYPH_BITS(scriptCode, setScriptCode, entries[index].flags2, 12, 8)
  QZ_GLYPH_BITS(shapingClass, setShapingClass, entries[index].flags2, 20, 8)
  // CharMapEntry (index count is the end entry).
  QZ_GLYPH_BITS(charIndex, setCharIndex, charMap[index].position, 0, 28)
  QZ_GLYPH_BITS(atomBoundary, setAtomBoundary, charMap[index].position, 29, 1)
  QZ_GLYPH_BITS(wordBoundary, setWordBoundary, charMap[index].position, 30, 1)
  QZ_GLYPH_BITS(startsCharacter, setStartsCharacter, charMap[index].position, 31, 1)
  QZ_GLYPH_BITS(ligatureMask, setLigatureMask, charMap[index].charFlags, 0, 4)
  QZ_GLYPH_BITS(breakOpportunity, setBreakOpportunity, charMap[index].charFlags, 4, 2)
  QZ_GLYPH_BITS(lineEnd, setLineEnd, charMap[index].charFlags, 6, 1)
  QZ_GLYPH_BITS(kerning, setKerning, charMap[index].charFlags, 7, 2)
  QZ_GLYPH_BITS(cursiveLink, setCursiveLink, charMap[index].charFlags, 9, 1)
#undef QZ_GLYPH_BITS

#define QZ_GLYPH_FIELD(type, getter, setter, field)                                           \
  static type getter(const GlyphRun* run, int32_t index) { return run->entries[index].field; } \
  static void setter(GlyphRun* run, int32_t index, type value) { run->entries[index].field = value; }
  QZ_GLYPH_FIELD(uint32_t, glyph, setGlyph, glyph)
  QZ_GLYPH_FIELD(const GlyphStyle&, style, setStyle, style)
  QZ_GLYPH_FIELD(int32_t, advance, setAdvance, advance)
  QZ_GLYPH_FIELD(int32_t, nominalAdvance, setNominalAdvance, nominalAdvance)
  QZ_GLYPH_FIELD(uint32_t, pointSize, setPointSize, pointSize)
  QZ_GLYPH_FIELD(int32_t, spaceAfter, setSpaceAfter, spaceAfter)
  QZ_GLYPH_FIELD(void*, attachment, setAttachment, attachment)
  QZ_GLYPH_FIELD(void*, attachment2, setAttachment2, attachment2)
#undef QZ_GLYPH_FIELD

  // GlyphExtras: read through the entry's record (its own or the shared default).
#define QZ_GLYPH_EXTRA(type, getter, field) \
  static type getter(const GlyphRun* run, int32_t index) { return run->entries[index].extras->field; }
  QZ_GLYPH_EXTRA(int32_t, baselineShift, baselineShift)
  QZ_GLYPH_EXTRA(uint8_t, alignmentBaseline, alignmentBaseline)
  QZ_GLYPH_EXTRA(uint8_t, dominantBaseline, dominantBaseline)
  QZ_GLYPH_EXTRA(GlyphRun*, savedSplice, savedSplice)
  QZ_GLYPH_EXTRA(int32_t, spliceLength, spliceLength)
  QZ_GLYPH_EXTRA(int32_t, trackingLeft, trackingLeft)
  QZ_GLYPH_EXTRA(int32_t, trackingRight, trackingRight)
  QZ_GLYPH_EXTRA(int32_t, baselineOffset, baselineOffset)
  QZ_GLYPH_EXTRA(const uint32_t*, components, components)
  QZ_GLYPH_EXTRA(uint16_t, attachIndex, attachIndex)
  QZ_GLYPH_EXTRA(uint16_t, attachCount, attachCount)
  QZ_GLYPH_EXTRA(int32_t, xOffset, xOffset)
  QZ_GLYPH_EXTRA(int32_t, yOffset, yOffset)
  QZ_GLYPH_EXTRA(int32_t, advanceY, advanceY)
  QZ_GLYPH_EXTRA(int32_t, nominalXOffset, nominalXOffset)
  QZ_GLYPH_EXTRA(int32_t, spaceBefore, spaceBefore)
#undef QZ_GLYPH_EXTRA
  // The mark-attachment pair the font engine writes: compare first, as every extras setter.
  static void setAttachIndex(GlyphRun* run, int32_t index, uint16_t value);
  static void setAttachCount(GlyphRun* run, int32_t index, uint16_t value);
};

}  // namespace qz::textengine
