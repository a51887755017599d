/*
 * Turns the font names content asks for into families installed on the device, and lists those
 * families. A face list passes through the generic-name table whole, is then cut at commas, and
 * each piece is mapped, checked as UTF-8 and put to the catalog until one is installed. The
 * single-name check uses the same UTF-8 and catalog tests but maps nothing, so "_sans" is looked
 * up literally.
 */
#include "text/fonts/DeviceFonts.h"

#include <cctype>

#include "platform/coregraphics/CoreGraphicsFonts.h"

namespace qz {

namespace {

bool equalsAsciiCaseless(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts keep bytes from 0x80 up from reaching std::tolower as negative values, which it does
  // not accept.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Shift-JIS names must match exactly, since their second bytes can be ASCII letters: 0x83 0x53 and
// 0x83 0x73 are different characters, yet folding case would equate them.
struct Generic {
  std::string_view name;
  std::string_view fields, engine;
  bool caseless;
};

// Japanese names as their bytes: Shift-JIS first, then UTF-8.
const Generic kGeneric[] = {
    {"_sans", "Helvetica", "Arial", true},
    {"_serif", "Times New Roman", "Times New Roman", true},
    {"_typewriter", "Courier New", "Courier New", true},
    {"_\x83\x53\x83\x56\x83\x62\x83\x4e", "Hiragino Kaku Gothic ProN", "Hiragino Kaku Gothic ProN", false},
    {"_\x93\x99\x95\x9d", "Hiragino Kaku Gothic ProN", "Hiragino Kaku Gothic ProN", false},
    {"_\x96\xbe\x92\xa9", "Heiti J", "Heiti J", false},
    {"_\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf", "Hiragino Kaku Gothic ProN", "Hiragino Kaku Gothic ProN",
     false},
    {"_\xe7\xad\x89\xe5\xb9\x85", "Hiragino Kaku Gothic ProN", "Hiragino Kaku Gothic ProN", false},
    {"\xe6\x98\x8e\xe6\x9c\x9d", "Heiti J", "Heiti J", false},
};

bool validUtf8Bytes(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xE3 >> 4 is 14, so 3 bytes; a stray continuation
    // byte such as 0x83 gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool isValidUtf8(std::string_view text) { return validUtf8Bytes(text); }

// The result views either the table's literals or the caller's own bytes, so an unmapped name
// lives only as long as its buffer.
std::string_view mapGenericFontName(std::string_view name, GenericNames use) {
  for (const Generic& g : kGeneric) {
    if (g.caseless ? equalsAsciiCaseless(name, g.name) : name == g.name)
      return use == GenericNames::TextFields ? g.fields : g.engine;
  }
  return name;
}

std::optional<std::string> resolveDeviceFace(std::string_view faceList, const DeviceFontCatalog& catalog,
                                             GenericNames use) {
  std::string_view list = mapGenericFontName(faceList, use);
  // NOTE: a piece naming a family that is not installed once resolved the
  // system font at once, so the pieces after it were never tried.
  while (true) {
    size_t comma = list.find(',');
    std::string_view piece = list.substr(0, comma);
    // A cut inside a multi-byte character makes the piece invalid UTF-8, so it is skipped.
    if (piece.size() > 255) piece = piece.substr(0, 255);
    piece = mapGenericFontName(piece, use);
    if (!piece.empty() && isValidUtf8(piece) && catalog.hasFamily(piece)) return std::string(piece);
    if (comma == std::string_view::npos) return std::nullopt;
    // After a trailing comma the list is empty, and one last pass over an empty piece ends the
    // loop.
    list.remove_prefix(comma + 1);
  }
}

bool DeviceFontAvailability::isAvailable(std::string_view name) const {
  // NOTE: every valid name was once "available", since the lookup fell back to the system font.
  return !name.empty() && isValidUtf8(name) && catalog_.hasFamily(name);
}

namespace {

struct PlatformCatalog final : DeviceFontCatalog {
  bool hasFamily(std::string_view name) const override { return fontFamilyInstalled(std::string(name)); }
};

}  // namespace

const DeviceFontCatalog& systemFontCatalog() {
  static const PlatformCatalog catalog;
  return catalog;
}

std::vector<std::string> deviceFontFamilies() {
  std::vector<std::string> out;
  for (std::string& family : copyInstalledFontFamilies()) {
    if (family.empty() || family[0] == '.' || family.size() > 256) continue;
    out.push_back(std::move(family));
  }
  return out;
}

}  // namespace qz
