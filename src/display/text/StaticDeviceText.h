#pragma once
// Static text drawn with the device's fonts: a DefineText whose fonts are
// DefineFont fonts named by DefineFontInfo with the Shift-JIS flag, drawn
// by the platform's text drawer into a bitmap context instead of as
// outlines. Whether a text and each font can be drawn this way is asked
// once and remembered in their records; anything else falls back to the
// outline path.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qz {

class DisplayNode;
struct CharacterRecord;
struct ColorTransformRecord;
struct CGBitmapContext;
struct CTFont;

/// The platform's drawer of device text: one font by name, drawn at any
/// size and horizontal scale, glyph codes in the font's encoding (Shift-JIS).
class DeviceTextDrawer {
 public:
  ~DeviceTextDrawer();
  /// Replaces `slot` by a fresh drawer of the font `name` (the DefineFontInfo
  /// name's bytes: UTF-8, else Shift-JIS) at `size` pixels; answers whether
  /// the font is missing (the slot is then empty). A probe only asks
  /// whether the font exists.
  static bool setFont(std::unique_ptr<DeviceTextDrawer>& slot, double size, std::string_view name, uint8_t flags,
                      bool probe, int32_t swfVersion);
  const std::string& family() const { return family_; }
  /// Draws `count` glyphs whose codes (one or two bytes each, `codeBytes`
  /// in all) start at x + steps[0], x + steps[0] + steps[1], ... on the
  /// baseline y, at `size` pixels and the 16.16 horizontal scale, in the
  /// straight-alpha colour `argb`.
  void drawRun(double size, int32_t horizontalScale, double x, double y, uint32_t argb, const uint8_t* codes,
               size_t codeBytes, const double* steps, size_t count, CGBitmapContext& context);

 private:
  CTFont* fontAt(double size);
  std::string family_;
  uint8_t flags_ = 0;
  CTFont* font_ = nullptr;  ///< At `fontSize_`, opened on first draw.
  double fontSize_ = 0;
};

/// Device-text states of text and font records.
enum : uint8_t { kDeviceTextUnknown = 0, kDeviceTextDrawable = 1, kDeviceTextNotDrawable = 2 };

/// Draws the static text `text` (of a node) with device fonts into `context`, its
/// twips mapped to the context's pixels by `matrix` (a, b, c, d, tx, ty);
/// false (nothing drawn) when the text cannot be drawn so: not a DefineText,
/// a transform that is not axis-aligned with positive scales, or a font
/// that is not an installed Shift-JIS device font.
/// The records' colours go through `colorTransform` when it is given and enabled.
bool renderDeviceText(const CharacterRecord* text, const double matrix[6], CGBitmapContext& context,
                      const ColorTransformRecord* colorTransform = nullptr);
bool renderDeviceText(const DisplayNode* node, const double matrix[6], CGBitmapContext& context);
/// Whether `text` may be drawn with device fonts at all (a DefineText not yet found undrawable).
bool mayRenderDeviceText(const CharacterRecord* text);
/// Whether it can: its fonts are asked once (each font once too) and the answer kept.
bool deviceTextDrawable(const CharacterRecord* text);

}  // namespace qz
