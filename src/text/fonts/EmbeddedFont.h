#pragma once
// A font embedded in content (DefineFont to DefineFont4), as the glyph code
// sees it: views of the tag's glyph data, the character-code lookup, glyph
// outlines from the shape records, the layout table (advances, kerning) and
// the key that tells the font apart in the shared glyph caches.
//
// The bytes come from outside: every read is bounded by the data length,
// and damaged data is reported to the font's owner and gives no glyph.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "text/fonts/GlyphOutline.h"

namespace qz {

class EngineFont;

/// Whoever defined the font (its movie) hears of damaged font data.
class FontDataOwner {
 public:
  virtual void fontDataDamaged() = 0;

 protected:
  ~FontDataOwner() = default;
};

/// What keys a font's glyphs in the caches: a digest of everything that
/// decides its outlines, so identical fonts of different movies share
/// entries; or, for damaged data, the font's own identity, so no two
/// damaged fonts ever share one.
struct FontKey {
  static constexpr int kWords = 5;
  uint32_t words[kWords] = {0, 0, 0, 0, 0};  ///< Word 0: 1 digest, 2 identity, 3 engine face.
  friend bool operator==(const FontKey&, const FontKey&) = default;
};

struct EmbeddedFont {
  // Tags that define fonts.
  static constexpr uint16_t kDefineFont = 10;
  static constexpr uint16_t kDefineFont2 = 48;
  static constexpr uint16_t kDefineFont3 = 75;
  static constexpr uint16_t kDefineFont4 = 91;
  // Font flags.
  static constexpr uint8_t kBold = 0x01;
  static constexpr uint8_t kItalic = 0x02;
  static constexpr uint8_t kWideCodes = 0x04;
  static constexpr uint8_t kWideOffsets = 0x08;
  static constexpr uint8_t kHasLayout = 0x80;

  uint16_t tagCode = kDefineFont2;
  uint8_t flags = 0;
  uint16_t glyphCount = 0;
  /// DefineFont2/3: offset table, shapes, code table and layout; DefineFont4:
  /// the font file. Not owned; lives as long as the defining movie.
  const uint8_t* glyphData = nullptr;
  uint32_t glyphDataLength = 0;
  /// DefineFont: the code table of its DefineFontInfo (8 or 16-bit codes by
  /// the wide-codes flag), not owned; null until one arrives.
  const uint8_t* infoCodes = nullptr;
  uint32_t infoCodesLength = 0;
  EngineFont* engineFont = nullptr;  ///< DefineFont4 only; not owned.
  FontDataOwner* owner = nullptr;    ///< Not owned; may be null.
  uint32_t thicknessHint = 1;        ///< 0 thin, 1 medium, 2 thick (DefineFontAlignZones).
  /// The alignment zones of DefineFontAlignZones per character code, sorted
  /// by code: X position, Y position, X size, Y size as 16-bit floats, and
  /// the mask (bit 0 X, bit 1 Y). Set before the key is first asked for.
  struct GlyphZones {
    uint16_t code = 0;
    uint16_t words[4] = {0, 0, 0, 0};
    uint8_t mask = 0;
  };
  std::vector<GlyphZones> zones;

  /// Shape units per em: 20480 for DefineFont3, else 1024.
  int32_t shapeUnitsPerEm() const { return tagCode == kDefineFont3 ? 20480 : 1024; }
  bool wideCodes() const { return (flags & kWideCodes) != 0; }

  /// The key of this font in the glyph caches; computed once. Damaged data
  /// is reported (on every call) and gives the font's identity.
  const FontKey& key();
  /// Replaces the zones (sorted by code); the key follows them, so glyphs
  /// fitted to the old zones are never found for the new ones.
  void replaceZones(std::vector<GlyphZones> sorted) {
    zones = std::move(sorted);
    key_.reset();
  }
  bool zonesAnalysed = false;  ///< Automatic zones were computed for this font.
  /// A face of the font engine that is no movie's font file (or whose file is not at hand) keys its glyphs by
  /// `faceSerial`, a number no other face takes: call before the key is first asked for.
  void keyByFace(uint64_t faceSerial) {
    FontKey k;
    k.words[0] = 3;
    k.words[1] = uint32_t(faceSerial);
    k.words[2] = uint32_t(faceSerial >> 32);
    key_ = k;
  }

 private:
  std::optional<FontKey> key_;
};

/// Byte offset of the code table in the glyph data, or -1: a font without
/// glyphs, an offset beyond the data (or negative with wide offsets). 0 for
/// DefineFont4.
int32_t codeTableOffset(const EmbeddedFont& font);

/// The character codes of the glyphs in code-table order (DefineFont to
/// DefineFont3; empty without a readable table).
std::vector<uint32_t> fontCodes(const EmbeddedFont& font);

/// The glyph of a character code, or -1. Embedded fonts search their sorted
/// code table; DefineFont4 fonts ask the font engine.
int32_t glyphIndexForCode(const EmbeddedFont& font, uint32_t code);

/// The outline of the glyph of `code` from its shape records (DefineFont to
/// DefineFont3), with the code's alignment zones. No outline for a code the
/// font lacks, a glyph with fewer than two elements, or damaged data
/// (reported to the owner).
std::optional<GlyphOutline> shapeGlyphOutline(EmbeddedFont& font, uint32_t code);

/// The outline of a DefineFont4 glyph at `size` pixels per em (up to 2000),
/// through the font engine with the font's allocator; the caller holds the
/// engine lock. `syntheticItalic` shears it.
std::optional<GlyphOutline> engineGlyphOutline(EmbeddedFont& font, uint32_t code, float size, bool syntheticItalic);
/// The same for the face's glyph `glyph` (a shaped line names its glyphs so, not by character); the outline's
/// code is the glyph id.
std::optional<GlyphOutline> engineGlyphOutlineById(EmbeddedFont& font, uint32_t glyph, float size,
                                                   bool syntheticItalic);

/// The layout table of a DefineFont2/3 font with the layout flag, in shape units.
struct FontLayout {
  int32_t ascent = 0, descent = 0, leading = 0;
  std::vector<int16_t> advances;  ///< Per glyph.
  struct Kerning {
    uint16_t first, second;
    int16_t adjustment;
  };
  std::vector<Kerning> kerning;  ///< Sorted by (first, second).

  /// The adjustment between two character codes, 0 without a pair.
  int32_t kerningFor(uint16_t first, uint16_t second) const;
};

/// Null without the layout flag or when the table is damaged (reported).
std::optional<FontLayout> readFontLayout(EmbeddedFont& font);

}  // namespace qz
