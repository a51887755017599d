#pragma once
// The player-side object behind a classic text field, as far as its run
// renderer reads it so far: the definition's flag word, the colour transform
// every colour drawn goes through, the governing SWF version and the matrix
// from the field's twips to the device. The text, the format tables, layout,
// selection and editing come with the text field itself.

#include <cstdint>
#include <memory>

#include "render/driver/Geometry.h"

namespace qz {

class TextRunRenderer;

/// One UTF-16 code unit of a field's text with its format indices.
struct CharRecord {
  uint16_t code;
  uint16_t charFormat;
  uint16_t paraFormat;
};

class TextFieldCore {
 public:
  /// Bits of `flags` (the DefineEditText flag word in bits 0-15).
  static constexpr uint32_t kUseOutlines = 0x0100;  ///< Embedded fonts.
  static constexpr uint32_t kHtml = 0x0200;

  TextFieldCore();
  ~TextFieldCore();
  TextFieldCore(const TextFieldCore&) = delete;
  TextFieldCore& operator=(const TextFieldCore&) = delete;

  bool usesEmbeddedFonts() const { return (flags & kUseOutlines) != 0; }
  /// The governing SWF version (51 while none is known).
  int32_t governingSwfVersion() const { return swfVersion != 0 ? swfVersion : 51; }
  /// A format value in twips as layout units: unchanged with embedded fonts,
  /// else through the horizontal (or vertical) scale of `deviceMatrix`.
  int32_t toLayoutUnits(int32_t value, bool vertical) const;

  uint32_t flags = 0;
  ColorTransformRecord colorTransform;  ///< Applied to every colour drawn when its flags are set.
  int32_t swfVersion = 0;               ///< Cached governing version; 0 not yet known.
  /// The field's language code of the line-break rules: 2 Japanese, 3 Korean,
  /// 4 simplified and 5 traditional Chinese; 1 for a field without a definition.
  int32_t languageCode = 1;
  FixedMatrix deviceMatrix;          ///< Field twips to device units.
  double renderScaleFactor = 0;      ///< Of the node's render context; 0 without one.
  std::unique_ptr<TextRunRenderer> renderer;  ///< Owned; every measurement and glyph goes through it.
};

}  // namespace qz
