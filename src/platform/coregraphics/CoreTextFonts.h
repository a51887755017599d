#pragma once
// Stand-in for the platform's text drawing: device fonts by name at a pixel
// size, their line metrics, lines of text shaped and drawn into a bitmap
// context of premultiplied ARGB pixels, the font the device would show a
// character with, and the device's preferred language. Backed by
// fontconfig (finding fonts), HarfBuzz (shaping) and FreeType (outlines and
// coverage).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

struct CTFont;
using CTFontRef = CTFont*;

/// The installed font of this family, full name or PostScript name (ASCII
/// case ignored) at `pixelSize`, with the bold and italic faces when the
/// family has them. One of the device's own families this host lacks ("Heiti SC")
/// is the installed face of its class and language that has its script; any
/// other name not installed is null (never a substitute).
CTFontRef CTFontCreateWithName(const std::string& name, double pixelSize, bool bold = false, bool italic = false);
/// The device's own font at `pixelSize` for `language` ("ja"; empty for
/// any): what the font configuration substitutes for its sans-serif family.
/// Null only when no font is installed at all.
CTFontRef CTFontCreateSystemFont(double pixelSize, bool bold = false, bool italic = false,
                                 const std::string& language = {});
/// The PostScript names of the installed faces of `family` (ASCII case
/// ignored), in the order of their files; empty when none is installed.
std::vector<std::string> fontNamesForFamilyName(const std::string& family);
/// Another reference to `font` (null stays null); each is given back with CTFontRelease.
CTFontRef CTFontRetain(CTFontRef font);
/// Gives back one reference; the last frees the font. Null is ignored.
void CTFontRelease(CTFontRef font);
/// Distances above and below the baseline, pixels (both positive).
double CTFontGetAscent(CTFontRef font);
double CTFontGetDescent(CTFontRef font);
double CTFontGetSize(CTFontRef font);
std::string CTFontCopyFamilyName(CTFontRef font);
std::string CTFontCopyPostScriptName(CTFontRef font);

/// Pixels to draw into: premultiplied 0xAARRGGBB, rows top down, `stride` in
/// pixels; drawing stays inside the clip (x0, y0 inclusive; x1, y1 exclusive).
struct CGBitmapContext {
  uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
  /// The text matrix glyph outlines are drawn through (a, b, c, d, y down):
  /// a horizontal scale stretches every glyph about its origin.
  double textMatrix[4] = {1, 0, 0, 1};
};
/// A context over the whole of `pixels`.
CGBitmapContext CGBitmapContextCreate(uint32_t* pixels, int32_t width, int32_t height, int32_t stride);

/// One shaped glyph: its id and pen position from the line's start (pixels, y down).
struct CTLineGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;  ///< Index of its first code unit.
  double x = 0, y = 0;
};
/// `text` shaped in `font`: the glyphs in visual order and the line's advance.
std::vector<CTLineGlyph> CTLineCreateGlyphs(CTFontRef font, const char16_t* text, size_t count, double* advance);
/// Draws `text` with its baseline starting at (x, y) in the straight-alpha colour
/// `argb`, composited over what the context holds. Returns the line's advance.
double CTLineDraw(CTFontRef font, const char16_t* text, size_t count, uint32_t argb, CGBitmapContext& context, double x,
                  double y);

/// Glyphs of `font` by id at their own positions (pixels from (x, y), y down),
/// in the straight-alpha colour `argb`: text-engine runs, already shaped.
void CTFontDrawGlyphs(CTFontRef font, const uint32_t* glyphs, const double* positions, size_t count, uint32_t argb,
                      CGBitmapContext& context, double x, double y);

/// The PostScript name of the installed font the device shows `code` with
/// for `language` ("ja", "zh-CN"; empty for any), or "" when none has it.
std::string fontNameForCharacter(uint32_t code, const std::string& language);

/// The device's first preferred language as a language tag ("en-US"), from
/// the locale settings of the environment; "en" when none is set.
std::string preferredLanguage();

}  // namespace qz
