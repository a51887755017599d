#pragma once
// One face of an sfnt font opened through a FontDataProvider. Creation reads
// the font-wide tables once (head, hhea, vhea, OS/2, post, BASE), builds the
// character map, metrics, kerning, glyph-location and glyph-class objects and
// keeps readers for every table later work needs. A font is immutable after
// creation except for its user data, its production marker (computed once),
// the lookup sequences its layout runs resolved (kept for the next run) and
// the lazily loaded data of its readers, which purgeTableData may drop while
// the engine lock is held. The font does not own its provider: the
// owner of the pair destroys the font first, then releases the provider.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"

namespace qz {

class FontDataProvider;
class TableReader;
struct CharacterMap;
struct CmapSubtable;
struct VariationSubtable;
struct MetricsTable;
struct KernTable;
struct GlyphLocationIndex;
struct GlyphClassCache;
struct LookupSequenceCache;

/// The optional style request given at creation; also the font cache's key.
struct FontRequest {
  const char16_t* name;  ///< UTF-16 code units, not terminated; not owned.
  int32_t length;        ///< Code units.
  int32_t bold;          ///< 0 or 1.
  int32_t italic;        ///< 0 or 1.
};

struct FontBox {
  int32_t xMin, yMin, xMax, yMax;
};

/// Size and offset of sub- and superscripts.
struct ScriptMetrics {
  int32_t xSize, ySize, xOffset, yOffset;
};

class EngineFont {
 public:
  using UserDataRelease = void (*)(void* data);

  /// Null with the status set when the provider is missing, memory runs out, `head` is missing or not
  /// version 1, `hhea`/`vhea` is not version 1, no usable `cmap` subtable exists, or a read of a table
  /// during creation runs outside it. Missing optional tables give defaults.
  static EngineFont* create(EngineAllocator* allocator, EngineStatus* status, FontDataProvider* provider, uint32_t face,
                            const FontRequest* request);
  /// Calls the user-data release, destroys the sub-objects and readers and frees the font; null is ignored.
  static void destroy(EngineFont* font);
  /// Replaces the user data; an old pair with a release callback is released first.
  static void setUserData(EngineFont* font, void* data, UserDataRelease release);
  static void* userDataOf(const EngineFont* font) { return font == nullptr ? nullptr : font->userData; }
  /// Drops the loaded table data of every kept reader, then the provider's. Only under the engine lock.
  static void purgeTableData(EngineFont* font);

  EngineAllocator* allocator;  ///< Not owned.
  FontDataProvider* provider;  ///< Not owned.
  uint32_t face;
  int32_t syntheticBold;    ///< Bold was asked for and the face is not bold.
  int32_t syntheticItalic;  ///< Italic was asked for and the face is not italic.
  void* userData;           ///< The owner's; released through userDataRelease when set.
  UserDataRelease userDataRelease;

  CharacterMap* characterMap;            ///< Owned.
  CmapSubtable* unicodeSubtable;         ///< Owned; null when the chosen record had no bytes.
  VariationSubtable* variationSubtable;  ///< Owned; null without a (0, 5) record.
  uint16_t asciiGlyphs[96];              ///< Glyphs of the characters 32 to 127.
  /// Glyphs of other characters as the character map answered them, direct-mapped by character (1 + the
  /// character; 0 for an empty slot). Under the engine lock.
  uint32_t glyphMemoKeys[256];
  uint16_t glyphMemoGlyphs[256];
  int32_t isSymbolFont;                  ///< The chosen subtable is (3, 0).
  MetricsTable* horizontalMetrics;       ///< Owned; null without `hmtx`.
  MetricsTable* verticalMetrics;         ///< Owned; null without `vmtx`.
  KernTable* kerning;                    ///< Owned; null without a usable `kern`.
  GlyphLocationIndex* glyphLocations;    ///< Owned; null for CFF fonts.
  GlyphClassCache* glyphClassCache;      ///< Owned; null without a usable `GDEF`.
  LookupSequenceCache* lookupSequences;  ///< Owned; made by the first layout run, under the engine lock.

  // Readers kept for the font's life (owned, null when the face lacks the table).
  TableReader* cmapReader;
  TableReader* hmtxReader;
  TableReader* vmtxReader;
  TableReader* gsubReader;
  TableReader* gposReader;
  TableReader* gdefReader;
  TableReader* vorgReader;
  TableReader* kernReader;
  TableReader* nameReader;
  TableReader* cffReader;  ///< Looked up only when `loca` or `glyf` is missing.
  TableReader* locaReader;
  TableReader* glyfReader;
  TableReader* hdmxReader;
  TableReader* cvtReader;  ///< `cvt `, `prep`, `fpgm`, `maxp`: only with both `loca` and `glyf`.
  TableReader* prepReader;
  TableReader* fpgmReader;
  TableReader* maxpReader;
  TableReader* colrReader;
  TableReader* cpalReader;
  TableReader* cblcReader;
  TableReader* cbdtReader;

  uint32_t headFlags;
  uint32_t unitsPerEm;
  FontBox fontBox;
  uint32_t macStyle;
  uint32_t indexToLocFormat;
  int32_t ascender;
  int32_t descender;
  int32_t lineGap;
  ScriptMetrics subscript;
  ScriptMetrics superscript;
  int32_t underlinePosition;
  int32_t underlineThickness;
  int32_t strikeoutPosition;
  int32_t strikeoutSize;
  int32_t xHeight;
  int32_t capHeight;
  uint32_t highContrast;  ///< PANOSE contrast digit 5 to 9.
  int32_t hheaDescender;  ///< The `hhea` descender, or the default one.
  int32_t weightClass;    ///< -1 without `OS/2`.
  int32_t italicAngle;    ///< Integer part of `post` italicAngle.
  uint32_t isFixedPitch;
  int32_t embeddingFlags;    ///< `OS/2` fsType.
  uint32_t serifStyle;       ///< PANOSE serif-style digit.
  uint16_t glyphCount;       ///< `maxp` numGlyphs; TrueType outlines only.
  int32_t productionMarker;  ///< -1 until the name-table test ran, then 0 or 1.
  int32_t baselines[2][6];   ///< Horizontal and vertical rows, indexed by BaselineIndex.
};

// ---- font-wide queries ----

uint32_t unitsPerEm(const EngineFont* font);  ///< 0 for a null font.
bool isSystemFont(const EngineFont* font);
bool isSymbolFont(const EngineFont* font);
bool hasCffOutlines(const EngineFont* font);
bool hasSubstitutions(const EngineFont* font);
bool hasPositioning(const EngineFont* font);
bool hasKerning(const EngineFont* font);
bool hasVerticalMetrics(const EngineFont* font);

struct LineMetrics {
  int32_t ascender, descender, lineGap;
};
LineMetrics lineMetrics(const EngineFont* font);
FontBox fontBoxOf(const EngineFont* font);
ScriptMetrics subscriptMetrics(const EngineFont* font);
ScriptMetrics superscriptMetrics(const EngineFont* font);
struct LineDecoration {
  int32_t position, thickness;
};
LineDecoration underlineMetrics(const EngineFont* font);
LineDecoration strikeoutMetrics(const EngineFont* font);
struct IdeographicBounds {
  int32_t verticalBottom, horizontalBottom, verticalTop, horizontalTop;
};
IdeographicBounds ideographicBounds(const EngineFont* font);
/// One baseline (index 0 to 5); a larger index sets kind 3 and gives 0.
int32_t baseline(EngineStatus* status, const EngineFont* font, uint32_t index, bool vertical);
uint32_t indexToLocFormatOf(const EngineFont* font);
bool forcesIntegerPpem(const EngineFont* font);
int32_t hheaDescenderOf(const EngineFont* font);
int32_t weightClassOf(const EngineFont* font);
int32_t syntheticBoldOf(const EngineFont* font);
int32_t syntheticItalicOf(const EngineFont* font);
/// unitsPerEm * 3 / 100 for synthetic bold, else 0.
int32_t syntheticBoldOffset(const EngineFont* font);
/// unitsPerEm * 2 / 100 (unitsPerEm / 100 for high-contrast faces) for synthetic bold, else 0.
int32_t emboldenStrength(const EngineFont* font);

// Kept readers for the outline code.
TableReader* cffTable(const EngineFont* font);
TableReader* maxpTable(const EngineFont* font);
TableReader* glyfTable(const EngineFont* font);
TableReader* fpgmTable(const EngineFont* font);
TableReader* prepTable(const EngineFont* font);
TableReader* locaTable(const EngineFont* font);
TableReader* cvtTable(const EngineFont* font);
TableReader* hdmxTable(const EngineFont* font);

}  // namespace qz
