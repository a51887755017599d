#pragma once
// For the font stand-ins only: the FreeType face behind a text font and the
// file behind a graphics font, for the drawing context's glyph outlines.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace qz {

struct CGFont;
struct CTFont;

/// The face of `font`, sized to its pixel size; null for a null font.
FT_Face ctFontFace(CTFont* font);
/// The file and face index `font` was found in; false for a null font.
bool cgFontFile(const CGFont* font, std::string* path, int* index);

}  // namespace qz
