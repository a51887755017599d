#pragma once
// A partial character and paragraph format, as script's text formats carry
// it: every property set or unset (a bit of `mask`), with the conversions
// to and from a field's character and paragraph formats: a range read into
// one reports a property only where the whole range agrees on it; applying
// one changes only the properties it sets.

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

class ECharFormat;
class TextFieldCore;
struct ParagraphFormat;

struct TextFormatRecord {
  enum Bit : uint32_t {
    kFont = 0x1, kSize = 0x2, kColor = 0x4, kBold = 0x8, kItalic = 0x10, kUnderline = 0x20, kUrl = 0x40,
    kTarget = 0x80, kAlign = 0x100, kLeftMargin = 0x200, kRightMargin = 0x400, kIndent = 0x800, kLeading = 0x1000,
    kBlockIndent = 0x2000, kTabStops = 0x4000, kBullet = 0x8000, kKerning = 0x20000, kLetterSpacing = 0x40000,
  };

  std::vector<int32_t> tabStops;  ///< Pixels.
  std::string font, url, target;  ///< UTF-8.
  int32_t size = 0;               ///< Points.
  int32_t color = 0;              ///< As stored, unmasked.
  bool bold = false, italic = false, underline = false, bullet = false, kerning = false;
  int32_t align = 0;  ///< 0 left, 1 right, 2 center, 3 justify.
  int32_t leftMargin = 0, rightMargin = 0, indent = 0, blockIndent = 0, leading = 0;  ///< Pixels.
  uint32_t mask = 0;
  int32_t display = 0;  ///< 0 block, 1 inline, 2 none, 3 any other string.
  double letterSpacing = 0;  ///< Pixels.

  bool has(Bit bit) const { return (mask & bit) != 0; }

  /// The formats of characters begin..end-1 (clamped to the text); empty: nothing set.
  static TextFormatRecord fromRange(const TextFieldCore& field, int64_t begin, int64_t end);
  /// The field's insertion format and default paragraph, every property set.
  static TextFormatRecord fromInsertion(const TextFieldCore& field);

  /// The set character properties into `format`; sizes above 127 points only with `largeSizes`.
  void applyTo(ECharFormat& format, int32_t swfVersion, bool largeSizes) const;
  void applyTo(ParagraphFormat& paragraph) const;
  /// Applies to characters begin..end-1 (clamped) and lays the field out again.
  void applyToRange(TextFieldCore& field, int64_t begin, int64_t end, bool largeSizes) const;
  /// Applies to the field's insertion format and default paragraph.
  void applyToInsertion(TextFieldCore& field, bool largeSizes) const;
};

}  // namespace qz
