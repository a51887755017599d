#pragma once
// The reference library for the font engine's comparison tests: its headers, and a face over font bytes
// that closes itself. Only in test programs built with the library (QZ_HAVE_FREETYPE).

#if QZ_HAVE_FREETYPE

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::test {

/// `face` is null when the bytes do not open. A nonzero `interpreterVersion` selects the reference's
/// TrueType instruction set before the face opens.
struct ReferenceFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  ReferenceFace(const uint8_t* data, size_t size, FT_UInt interpreterVersion = 0) {
    if (FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      return;
    }
    if (interpreterVersion != 0) FT_Property_Set(library, "truetype", "interpreter-version", &interpreterVersion);
    if (FT_New_Memory_Face(library, data, FT_Long(size), 0, &face) != 0) face = nullptr;
  }
  explicit ReferenceFace(const std::vector<uint8_t>& bytes, FT_UInt interpreterVersion = 0)
      : ReferenceFace(bytes.data(), bytes.size(), interpreterVersion) {}
  ~ReferenceFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  ReferenceFace(const ReferenceFace&) = delete;
  ReferenceFace& operator=(const ReferenceFace&) = delete;
  bool ok() const { return face != nullptr; }
};

}  // namespace qz::test

#endif
