/*
 * Finds installed faces through fontconfig, shapes UTF-16 text with HarfBuzz and blends FreeType's
 * glyph coverage into a caller's premultiplied pixels. Font creation picks a file under the
 * process-wide fontconfig lock, then opens it outside that lock as an object with its own FreeType
 * library, face and shaper. Drawing a line shapes it first and passes the placed glyphs to the
 * same painter that serves callers with ready glyph numbers. Positions here are pixels with y
 * down, while FreeType and HarfBuzz have y up, so signs flip where the two meet. Reference counts
 * and the face's transform change without a lock, so a font object belongs to one thread.
 */
#include "platform/coregraphics/CoreTextFonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/coregraphics/internal/FontFaces.h"
#include "platform/coregraphics/internal/Fontconfig.h"
#include "platform/coregraphics/internal/SystemFamilies.h"

namespace qz {

struct CTFont {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;
  double size = 0;
  std::string family, postScript;
  int references = 1;  ///< Holders on the player's thread only.

  // The order matters: the shaper holds a reference to the face, and the face lives inside the
  // library. The null checks let openFace delete an object that was only partly set up.
  ~CTFont() {
    if (shaper) hb_font_destroy(shaper);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

struct FaceFile {
  std::string path, family, postScript;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
};

// The installed faces whose `object` names `name` exactly (ASCII case ignored).
std::vector<FaceFile> facesNamed(const char* object, const std::string& name) {
  // The caller must hold fontconfigMutex and have called FcInit, as both callers here do.
  std::vector<FaceFile> out;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return out;
  FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // `object` is asked for as well because the loop below reads it back; a listed pattern holds
  // just the properties requested here.
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT,
                                          object, nullptr);
  FcFontSet* fonts = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (fonts) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcPattern* f = fonts->fonts[i];
      // FcFontList also matches names that differ in spaces, so every name the face lists under
      // `object` is compared again. A face may carry its family in several languages, and one
      // equal name is enough.
      bool exact = false;
      FcChar8* v = nullptr;
      for (int k = 0; FcPatternGetString(f, object, k, &v) == FcResultMatch && !exact; ++k)
        exact = sameFontName(reinterpret_cast<const char*>(v), name);
      if (!exact) continue;
      FaceFile file;
      file.path = fcPatternString(f, FC_FILE);
      file.family = fcPatternString(f, FC_FAMILY);
      file.postScript = fcPatternString(f, FC_POSTSCRIPT_NAME);
      FcPatternGetInteger(f, FC_INDEX, 0, &file.index);
      FcPatternGetInteger(f, FC_WEIGHT, 0, &file.weight);
      FcPatternGetInteger(f, FC_SLANT, 0, &file.slant);
      if (!file.path.empty()) out.push_back(std::move(file));
    }
    FcFontSetDestroy(fonts);
  }
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  // Listing order is the configuration's; nearest style first needs a stable base.
  std::sort(out.begin(), out.end(), [](const FaceFile& a, const FaceFile& b) {
    return a.path != b.path ? a.path < b.path : a.index < b.index;
  });
  return out;
}

uint8_t channel(uint32_t argb, int shift) { return uint8_t((argb >> shift) & 0xFF); }

// Coverage `cover` of the colour over a premultiplied pixel.
void blend(uint32_t* px, uint32_t argb, uint32_t cover) {
  // Half-transparent red 0x80FF0000 at full cover gives a = 128 and r = 128; over opaque white
  // keep is 127, and the result is 0xFFFF7F7F. Since a + keep is 255 and no colour part exceeds a,
  // each sum fits its byte and cannot carry into the next channel.
  const uint32_t a = channel(argb, 24) * cover / 255;
  if (a == 0) return;
  const uint32_t r = channel(argb, 16) * a / 255, g = channel(argb, 8) * a / 255, b = channel(argb, 0) * a / 255;
  const uint32_t d = *px, keep = 255 - a;
  const uint32_t da = channel(d, 24), dr = channel(d, 16), dg = channel(d, 8), db = channel(d, 0);
  *px = (a + da * keep / 255) << 24 | (r + dr * keep / 255) << 16 | (g + dg * keep / 255) << 8 | (b + db * keep / 255);
}

CTFontRef openFace(const FaceFile& face, double pixelSize);

}  // namespace

CTFontRef CTFontCreateWithName(const std::string& name, double pixelSize, bool bold, bool italic) {
  // Written as a negated range so that a NaN size is refused too.
  if (name.empty() || !(pixelSize > 0 && pixelSize < 10000)) return nullptr;
  std::vector<FaceFile> faces;
  {
    std::lock_guard<std::mutex> guard(fontconfigMutex());
    if (!FcInit()) return nullptr;
    // The first kind of name that yields a face ends the search, so a family wins over a full name
    // or PostScript name spelled the same.
    for (const char* object : {FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
      faces = facesNamed(object, name);
      if (!faces.empty()) break;
    }
    // A family of the device's own that this host lacks: the face standing in for it, in the style.
    SystemFamilyFace face;
    // The style is already settled by systemFamilyFace, and this one entry is the sole candidate,
    // so the cost comparison below cannot reject it.
    if (faces.empty() && systemFamilyFace(name, bold, italic, &face)) {
      FaceFile file;
      file.path = face.path, file.family = face.family, file.postScript = face.postScript, file.index = face.index;
      faces.push_back(std::move(file));
    }
  }
  if (faces.empty()) return nullptr;
  // The face nearest the style asked for.
  const int wantWeight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR, wantSlant = italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
  const FaceFile* best = &faces[0];
  // With fontconfig's values (regular 80, bold 200, roman 0, italic 100), a bold upright request
  // costs 120 for a regular face and 200 for a bold italic one, so the upright face wins. Equal
  // costs keep the earlier face in path and index order.
  auto cost = [&](const FaceFile& f) { return std::abs(f.weight - wantWeight) + 2 * std::abs(f.slant - wantSlant); };
  for (const FaceFile& f : faces)
    if (cost(f) < cost(*best)) best = &f;
  return openFace(*best, pixelSize);
}

CTFontRef CTFontCreateSystemFont(double pixelSize, bool bold, bool italic, const std::string& language) {
  if (!(pixelSize > 0 && pixelSize < 10000)) return nullptr;
  FaceFile file;
  {
    std::lock_guard<std::mutex> guard(fontconfigMutex());
    if (!FcInit()) return nullptr;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (!pattern) return nullptr;
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (!language.empty()) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
    // FcFontMatch expects both substitutions first: the configuration's rules turn "sans-serif"
    // into real families, and the defaults fill in what is still unset. The match is the nearest
    // font, so style and language are preferences, not guarantees.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
      // The strings are copied out because they belong to `match`, which is destroyed before the
      // file is opened.
      file.path = fcPatternString(match, FC_FILE);
      file.family = fcPatternString(match, FC_FAMILY);
      file.postScript = fcPatternString(match, FC_POSTSCRIPT_NAME);
      FcPatternGetInteger(match, FC_INDEX, 0, &file.index);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  return file.path.empty() ? nullptr : openFace(file, pixelSize);
}

namespace {

// A font object of its own (FreeType library, face and shaper) for one installed face.
CTFontRef openFace(const FaceFile& face, double pixelSize) {
  auto* font = new CTFont();
  // Sizes are in 1/64 point, and at 72 dpi a point is one pixel: 12.5 pixels become 800. The zero
  // width means the same as the height. Any failure deletes the partly built object and gives
  // null.
  if (FT_Init_FreeType(&font->library) != 0 ||
      FT_New_Face(font->library, face.path.c_str(), face.index, &font->face) != 0 ||
      FT_Set_Char_Size(font->face, 0, FT_F26Dot6(std::lround(pixelSize * 64)), 72, 72) != 0) {
    delete font;
    return nullptr;
  }
  // Must follow the size call, since the shaper takes its scale from the face when it is created.
  // That scale makes shaped positions come out in 1/64 pixel.
  font->shaper = hb_ft_font_create_referenced(font->face);
  font->size = pixelSize;
  font->family = face.family;
  font->postScript = face.postScript;
  return font;
}

}  // namespace

// Returns the same object, so a retain can be written inside an assignment. Null passes through.
CTFontRef CTFontRetain(CTFontRef font) {
  if (font) ++font->references;
  return font;
}

// A new font starts with one reference, so a creator that never retains it destroys it with a
// single release.
void CTFontRelease(CTFontRef font) {
  if (font && --font->references == 0) delete font;
}

// The face is lent, not retained: it dies with the font's last release.
FT_Face ctFontFace(CTFont* font) { return font ? font->face : nullptr; }

// The face's own line metrics at the size, not rounded to pixels.
double CTFontGetAscent(CTFontRef font) {
  // An ascender of 800 in a 1000-unit face at size 15 gives 12. A face without an em size gives 0
  // rather than a division by zero.
  return font && font->face->units_per_EM ? font->size * font->face->ascender / font->face->units_per_EM : 0;
}

double CTFontGetDescent(CTFontRef font) {
  // FreeType gives descenders below the baseline as negative numbers; the result here is a
  // positive distance.
  return font && font->face->units_per_EM ? std::fabs(font->size * font->face->descender / font->face->units_per_EM)
                                          : 0;
}

double CTFontGetSize(CTFontRef font) { return font ? font->size : 0; }
std::string CTFontCopyFamilyName(CTFontRef font) { return font ? font->family : std::string(); }
std::string CTFontCopyPostScriptName(CTFontRef font) { return font ? font->postScript : std::string(); }

CGBitmapContext CGBitmapContextCreate(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  CGBitmapContext c;
  c.pixels = pixels;
  // A negative size becomes 0, which leaves an empty clip, so nothing is drawn.
  c.width = std::max(0, width), c.height = std::max(0, height), c.stride = stride;
  c.clipX1 = c.width, c.clipY1 = c.height;
  return c;
}

std::vector<CTLineGlyph> CTLineCreateGlyphs(CTFontRef font, const char16_t* text, size_t count, double* advance) {
  std::vector<CTLineGlyph> out;
  if (advance) *advance = 0;
  // The upper bound also keeps `count` within the int that HarfBuzz takes.
  if (!font || !text || count == 0 || count > (1u << 24)) return out;
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text), int(count), 0, int(count));
  // Script, direction and language are guessed once for the whole text, so it is shaped as a
  // single run in one direction.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font->shaper, buffer, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  double x = 0, y = 0;
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    // The offset moves this glyph alone, while the advance moves the pen for those after it. With
    // the pen at 10, an x_offset of 32 places the glyph at 10.5, and an x_advance of 640 moves the
    // pen to 20. The y parts are subtracted to turn y down.
    out.push_back({info[i].codepoint, info[i].cluster, x + pos[i].x_offset / 64.0, y - pos[i].y_offset / 64.0});
    x += pos[i].x_advance / 64.0;
    y -= pos[i].y_advance / 64.0;
  }
  hb_buffer_destroy(buffer);
  if (advance) *advance = x;
  return out;
}

namespace {

// Each glyph's coverage at its place (pixels, y down), over the context's pixels.
void drawGlyphsAt(CTFontRef font, const std::vector<CTLineGlyph>& glyphs, uint32_t argb, CGBitmapContext& c, double x,
                  double y) {
  if (!font || !c.pixels) return;
  // The clip is cut to the bitmap, so the per-pixel tests below also keep writes inside the
  // pixels.
  const int32_t x0 = std::max(0, c.clipX0), y0 = std::max(0, c.clipY0);
  const int32_t x1 = std::min(c.width, c.clipX1), y1 = std::min(c.height, c.clipY1);
  // FreeType's y axis points up.
  const double* t = c.textMatrix;
  // The limit keeps the values well within FreeType's 16.16 fixed point.
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(t[k]) || std::fabs(t[k]) > 1000) return;
  // Flipping y on both input and output negates just the two mixed terms: t[2] = -0.25 becomes
  // +16384, a lean to the right. The matrix shapes the glyphs alone; their positions are added
  // unchanged.
  FT_Matrix matrix{FT_Fixed(std::lround(t[0] * 65536)), FT_Fixed(std::lround(-t[2] * 65536)),
                   FT_Fixed(std::lround(-t[1] * 65536)), FT_Fixed(std::lround(t[3] * 65536))};
  const bool identity = t[0] == 1 && t[1] == 0 && t[2] == 0 && t[3] == 1;
  for (const CTLineGlyph& g : glyphs) {
    const double px = x + g.x, py = y + g.y;
    // Bounded so that the conversions to int32_t below cannot overflow.
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > 1e7 || std::fabs(py) > 1e7) continue;
    // The fraction of a pixel as the glyph's own offset; the whole pixels place the bitmap.
    const double wx = std::floor(px), wy = std::floor(py);
    // For px = 10.25 and py = 20.75 the whole part is (10, 20) and the offset (16, -48) in 1/64
    // pixel, negative because down is negative for FreeType.
    FT_Vector delta{FT_Pos(std::lround((px - wx) * 64)), FT_Pos(std::lround(-(py - wy) * 64))};
    FT_Set_Transform(font->face, identity ? nullptr : &matrix, &delta);
    if (FT_Load_Glyph(font->face, g.glyph, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = font->face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // The loop reads one coverage byte per pixel, so glyphs rendered as 1-bit or colour bitmaps
    // are skipped.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    // bitmap_top counts up from the baseline to the top row: a baseline at 20 and a bitmap_top of
    // 9 start the bitmap at row 11.
    const int32_t left = int32_t(wx) + slot->bitmap_left, top = int32_t(wy) - slot->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const int32_t dy = top + int32_t(row);
      if (dy < y0 || dy >= y1) continue;
      for (unsigned col = 0; col < bm.width; ++col) {
        const int32_t dx = left + int32_t(col);
        if (dx < x0 || dx >= x1) continue;
        const uint8_t cover = bm.buffer[size_t(row) * size_t(bm.pitch) + col];
        if (cover) blend(c.pixels + size_t(dy) * size_t(c.stride) + size_t(dx), argb, cover);
      }
    }
  }
  // The transform stays on the face between loads, so it is cleared for later users of the same
  // face, such as the shaper or a caller of ctFontFace.
  FT_Set_Transform(font->face, nullptr, nullptr);
}

}  // namespace

double CTLineDraw(CTFontRef font, const char16_t* text, size_t count, uint32_t argb, CGBitmapContext& c, double x,
                  double y) {
  // The advance comes from shaping alone: neither the clip nor the text matrix changes it.
  double advance = 0;
  std::vector<CTLineGlyph> glyphs = CTLineCreateGlyphs(font, text, count, &advance);
  drawGlyphsAt(font, glyphs, argb, c, x, y);
  return advance;
}

void CTFontDrawGlyphs(CTFontRef font, const uint32_t* glyphs, const double* positions, size_t count, uint32_t argb,
                      CGBitmapContext& c, double x, double y) {
  if (!font || !glyphs || !positions || count == 0 || count > (1u << 24)) return;
  std::vector<CTLineGlyph> placed(count);
  // `positions` holds x, y pairs, so it needs 2 * count values: glyph 3 reads entries 6 and 7.
  for (size_t i = 0; i < count; ++i) placed[i] = {glyphs[i], uint32_t(i), positions[2 * i], positions[2 * i + 1]};
  drawGlyphsAt(font, placed, argb, c, x, y);
}

std::vector<std::string> fontNamesForFamilyName(const std::string& family) {
  std::vector<std::string> names;
  if (family.empty()) return names;
  std::lock_guard<std::mutex> guard(fontconfigMutex());
  if (!FcInit()) return names;
  // Names come in path and index order, and faces without a PostScript name are left out.
  for (const FaceFile& face : facesNamed(FC_FAMILY, family))
    if (!face.postScript.empty()) names.push_back(face.postScript);
  return names;
}

std::string fontNameForCharacter(uint32_t code, const std::string& language) {
  std::string name;
  std::lock_guard<std::mutex> guard(fontconfigMutex());
  if (!FcInit()) return name;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* chars = FcCharSetCreate();
  if (!pattern || !chars) {
    if (pattern) FcPatternDestroy(pattern);
    if (chars) FcCharSetDestroy(chars);
    return name;
  }
  FcCharSetAddChar(chars, code);
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (!language.empty()) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // Sorting ranks fonts by closeness and does not promise the character, hence the check of each
  // font's own set below. FcFalse keeps fonts that add no new characters in the list.
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  if (sorted) {
    // A font that has the character but no PostScript name leaves `name` empty, so the search goes
    // on to the next.
    for (int i = 0; i < sorted->nfont && name.empty(); ++i) {
      FcCharSet* has = nullptr;
      if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, code))
        name = fcPatternString(sorted->fonts[i], FC_POSTSCRIPT_NAME);
    }
    FcFontSetDestroy(sorted);
  }
  FcCharSetDestroy(chars);
  FcPatternDestroy(pattern);
  return name;
}

std::string preferredLanguage() {
  // The first of LANGUAGE's list, else LC_ALL, LC_MESSAGES, LANG: "de_CH.UTF-8" -> "de-CH".
  std::string value;
  // An empty variable counts as unset. The first non-empty one decides alone: with LANGUAGE=C the
  // answer is "en" whatever LANG says.
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(variable);
    if (v && *v) {
      value = v;
      break;
    }
  }
  // The cuts come before the test for "C", so "C.UTF-8" also gives "en". "de:fr" becomes "de", and
  // "sr_RS@latin" ends as "sr-RS".
  value = value.substr(0, value.find(':'));
  value = value.substr(0, value.find('.'));
  value = value.substr(0, value.find('@'));
  if (value.empty() || value == "C" || value == "POSIX") return "en";
  std::replace(value.begin(), value.end(), '_', '-');
  std::string out;
  for (char ch : value)
    if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-') out.push_back(ch);
  return out.empty() ? "en" : out;
}

}  // namespace qz
