// The measure behind the AS1/AS2 TextFormat's getTextExtent. Below SWF 7 a
// measuring field of the calling movie (the root movie without one) lays
// the text out in the record's format; the placed measuring field of later
// versions is not built, so their calls answer nothing.
#include "display/text/LegacyTextExtent.h"

#include <mutex>
#include <string>

#include "display/swf/SwfContent.h"
#include "display/text/EditTextFields.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyTextFormat.h"
#include "player/legacy/LegacyUtf16.h"
#include "text/fields/ECharFormat.h"

namespace qz::display {

namespace lg = qz::legacy;

namespace {

// The player's default face and size where the record leaves them unset.
constexpr const char* kDefaultFace = "Times New Roman";
constexpr int32_t kDefaultSize = 12;

ECharFormat formatOf(const lg::LegacyTextFormatRecord& r, int32_t version) {
  using R = lg::LegacyTextFormatRecord;
  const std::string face = (r.flags & R::kFont) ? r.font : std::string(kDefaultFace);
  int32_t twips = ((r.flags & R::kSize) ? r.size : kDefaultSize) * 20;
  if (version < 12 && twips >= 2537) twips = 2540;
  if (twips < 20) twips = 20;
  uint32_t style = 0;
  if ((r.flags & R::kBold) && r.bold) style |= 1;
  if ((r.flags & R::kItalic) && r.italic) style |= 2;
  if ((r.flags & R::kUnderline) && r.underline) style |= 8;
  if ((r.flags & R::kKerning) && r.kerning) style |= 0x100;
  const uint32_t color = 0xFF000000u | (uint32_t((r.flags & R::kColor) ? r.color : 0) & 0xFFFFFFu);
  ECharFormat format;
  format.init(face.c_str(), -twips, style, color, version);
  return format;
}

bool measure(lg::LegacyNativeCall* call, const lg::LegacyTextFormatRecord& record, const std::string& text,
             int32_t width, double out[4]) {
  (void)width;
  lg::LegacyRuntime& rt = *call->runtime;
  const int32_t version = lg::legacyCallSwfVersion(call);
  if (version >= 7) return false;
  auto* movie = static_cast<SwfContent*>(call->callingMovie);
  if (!movie) movie = rt.currentRootClip();
  if (!movie) return false;
  // The movie's own bytes: code-page text below SWF 6.
  std::string bytes = text;
  if (version < 6) {
    bytes.clear();
    for (char16_t u : lg::legacyUtf16Of(text)) bytes.push_back(u < 256 ? char(u) : '?');
  }
  legacyTextExtent(movie, formatOf(record, version), bytes, &out[0], &out[1]);
  out[2] = out[3] = 0;
  return true;
}

}  // namespace

void ensureLegacyTextExtentMeasure() {
  static std::once_flag once;
  std::call_once(once, [] { lg::setLegacyTextExtentMeasure(&measure); });
}

}  // namespace qz::display
