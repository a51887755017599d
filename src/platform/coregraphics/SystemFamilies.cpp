#include "platform/coregraphics/internal/SystemFamilies.h"

#include "platform/coregraphics/internal/Fontconfig.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <string_view>

namespace qz {

namespace {

struct SystemFamily {
  std::string_view name;
  const char* generic;   ///< The configuration's family class: "sans-serif", "serif", "monospace", "emoji".
  const char* language;  ///< "" for the configuration's default.
  uint32_t sample;       ///< A character of the family's script the stand-in must have.
  /// The PostScript names of its faces: regular, bold, italic, bold italic (null: none).
  const char* faces[4];
};

// The families content and the font engine name on the device, by the script they are there for.
constexpr SystemFamily kFamilies[] = {
    {"American Typewriter", "serif", "", 'A', {"AmericanTypewriter", "AmericanTypewriter-Bold"}},
    {"Apple Color Emoji", "emoji", "und-zsye", 0x1F600, {"AppleColorEmoji"}},
    {"AppleGothic", "sans-serif", "ko", 0xAC00, {"AppleGothic"}},
    {"Apple SD Gothic Neo", "sans-serif", "ko", 0xAC00, {"AppleSDGothicNeo-Regular", "AppleSDGothicNeo-Bold"}},
    {"Arial", "sans-serif", "", 'A', {"ArialMT", "Arial-BoldMT", "Arial-ItalicMT", "Arial-BoldItalicMT"}},
    {"Arial Hebrew", "sans-serif", "he", 0x05D0, {"ArialHebrew", "ArialHebrew-Bold"}},
    {"Arial Rounded MT Bold", "sans-serif", "", 'A', {"ArialRoundedMTBold"}},
    {"Arial Unicode MS", "sans-serif", "", 'A', {"ArialUnicodeMS"}},
    {"Bangla Sangam MN", "sans-serif", "bn", 0x0995, {"BanglaSangamMN"}},
    {"Courier", "monospace", "", 'A', {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}},
    {"Courier New", "monospace", "", 'A',
     {"CourierNewPSMT", "CourierNewPS-BoldMT", "CourierNewPS-ItalicMT", "CourierNewPS-BoldItalicMT"}},
    {"DB LCD Temp", "monospace", "", 'A', {"DBLCDTempBlack"}},
    {"Devanagari Sangam MN", "sans-serif", "hi", 0x0915, {"DevanagariSangamMN"}},
    {"Geeza Pro", "sans-serif", "ar", 0x0627, {"GeezaPro", "GeezaPro-Bold"}},
    {"Georgia", "serif", "", 'A', {"Georgia", "Georgia-Bold", "Georgia-Italic", "Georgia-BoldItalic"}},
    {"Gujarati Sangam MN", "sans-serif", "gu", 0x0A95, {"GujaratiSangamMN"}},
    {"Gurmukhi MN", "sans-serif", "pa", 0x0A15, {"GurmukhiMN"}},
    {"Heiti J", "sans-serif", "ja", 0x3042, {"STHeitiJ-Light", "STHeitiJ-Medium"}},
    {"Heiti K", "sans-serif", "ko", 0xAC00, {"STHeitiK-Light", "STHeitiK-Medium"}},
    {"Heiti SC", "sans-serif", "zh-cn", 0x4E2D, {"STHeitiSC-Light", "STHeitiSC-Medium"}},
    {"Heiti TC", "sans-serif", "zh-tw", 0x4E2D, {"STHeitiTC-Light", "STHeitiTC-Medium"}},
    {"Helvetica", "sans-serif", "", 'A', {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"}},
    {"Helvetica Neue", "sans-serif", "", 'A', {"HelveticaNeue", "HelveticaNeue-Bold"}},
    {"Hiragino Kaku Gothic ProN", "sans-serif", "ja", 0x3042, {"HiraKakuProN-W3", "HiraKakuProN-W6"}},
    {"Kannada Sangam MN", "sans-serif", "kn", 0x0C95, {"KannadaSangamMN"}},
    {"Malayalam Sangam MN", "sans-serif", "ml", 0x0D15, {"MalayalamSangamMN"}},
    {"Marker Felt", "sans-serif", "", 'A', {"MarkerFelt-Thin", "MarkerFelt-Wide"}},
    {"Oriya Sangam MN", "sans-serif", "or", 0x0B15, {"OriyaSangamMN"}},
    {"Tamil Sangam MN", "sans-serif", "ta", 0x0B95, {"TamilSangamMN"}},
    {"Telugu Sangam MN", "sans-serif", "te", 0x0C15, {"TeluguSangamMN"}},
    {"Thonburi", "sans-serif", "th", 0x0E01, {"Thonburi", "Thonburi-Bold"}},
    {"Times New Roman", "serif", "", 'A',
     {"TimesNewRomanPSMT", "TimesNewRomanPS-BoldMT", "TimesNewRomanPS-ItalicMT", "TimesNewRomanPS-BoldItalicMT"}},
    {"Trebuchet MS", "sans-serif", "", 'A', {"TrebuchetMS", "TrebuchetMS-Bold", "TrebuchetMS-Italic",
                                             "Trebuchet-BoldItalic"}},
    {"Verdana", "sans-serif", "", 'A', {"Verdana", "Verdana-Bold", "Verdana-Italic", "Verdana-BoldItalic"}},
};

}  // namespace

bool systemFamilyFace(const std::string& name, bool bold, bool italic, SystemFamilyFace* out, bool faceNames) {
  // A family by its name in the style asked for, or one of its faces by PostScript name in that face's style.
  const SystemFamily* family = nullptr;
  for (const SystemFamily& f : kFamilies) {
    if (sameFontName(f.name, name)) family = &f;
    for (int k = 0; k < 4 && faceNames && family == nullptr; ++k) {
      if (f.faces[k] != nullptr && sameFontName(f.faces[k], name)) {
        family = &f;
        bold = (k & 1) != 0, italic = (k & 2) != 0;
      }
    }
    if (family != nullptr) break;
  }
  if (family == nullptr || out == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  // The name first: the configuration's aliases of it (metric-compatible faces) come before its class.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family->name.data()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family->generic));
  if (*family->language) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(family->language));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  // The best match may still lack the script (no font of the language installed): then there is none.
  FcCharSet* chars = nullptr;
  bool found = FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch &&
               FcCharSetHasChar(chars, family->sample);
  if (found) {
    out->path = fcPatternString(match, FC_FILE);
    out->family = fcPatternString(match, FC_FAMILY);
    out->postScript = fcPatternString(match, FC_POSTSCRIPT_NAME);
    out->index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &out->index);
    found = !out->path.empty();
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace qz
