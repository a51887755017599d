// The measure behind the AS1/AS2 TextFormat's getTextExtent. Below SWF 7 a
// measuring field of the calling movie (the root movie without one) lays
// the text out in the record's format; later versions place a field named
// "tempMetrics" on the calling clip, lay the text out there and remove it.
#include "display/text/LegacyTextExtent.h"

#include <mutex>
#include <string>

#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/text/EditTextFields.h"
#include "display/text/EditTextRender.h"
#include "display/text/LegacyTextField.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyTextFormat.h"
#include "player/legacy/LegacyUtf16.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"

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

// Whether the root movie embeds the record's face: it exports a character
// under the face's name, or has a font of that name and style with outlines.
bool embedsFace(lg::LegacyRuntime& rt, const lg::LegacyTextFormatRecord& r) {
  using R = lg::LegacyTextFormatRecord;
  if (!(r.flags & R::kFont) || r.font.empty()) return false;
  SwfContent* rootClip = rt.currentRootClip();
  SwfContent* root = rootClip && rootClip->movie() ? rootClip->movie() : rootClip;
  if (!root) return false;
  if (root->findCharacterByName(r.font.c_str())) return true;
  const uint8_t style = uint8_t(((r.flags & R::kBold) && r.bold ? 1 : 0) | ((r.flags & R::kItalic) && r.italic ? 2 : 0));
  const CharacterRecord* font = root->findFontByName(r.font.c_str(), style, FontTable::Classic, false);
  return font && font->definition.font && font->definition.font->glyphCount > 0;
}

// The depth of the placed measuring field.
constexpr int32_t kMetricsDepth = 0x7EFFFFF0;

// From SWF 7 on: the text laid out by a field placed on the calling clip,
// one pixel wide without a width (no wrap), else that wide with word wrap.
bool measurePlaced(lg::LegacyNativeCall* call, const lg::LegacyTextFormatRecord& record, const std::string& text,
                   int32_t width, int32_t version, double out[4]) {
  lg::LegacyRuntime& rt = *call->runtime;
  auto* clip = dynamic_cast<NodeTimeline*>(static_cast<SwfContent*>(call->callingMovie));
  if (!clip || !clip->node()) return false;
  DisplayNode* node = placeLegacyScriptField(rt, clip, "tempMetrics", kMetricsDepth, 0, 0,
                                             width <= 0 ? 20 : width * 20, 2000);
  TextFieldCore* f = node ? node->textField() : nullptr;
  if (!f) return false;
  if (width > 0) f->flags |= TextFieldCore::kWordWrap | TextFieldCore::kMultiline;
  if (embedsFace(rt, record)) f->flags |= TextFieldCore::kUseOutlines;
  const TextFormatRecord format = legacyCoreTextFormat(record, version);
  const bool large = f->governingSwfVersion() >= 12;
  format.applyToInsertion(*f, large);
  ensureFieldRenderer(*f);
  std::u16string units = lg::legacyUtf16Of(text);
  for (char16_t& u : units) {
    if (u == u'\r') u = u'\n';
  }
  f->replaceAllUnits(units);
  format.applyToRange(*f, 0, f->textLength, large);
  f->boundsValid = false;
  f->updateLayout();
  const FieldLineMetrics first = f->lineCount() > 0 ? f->lineMetrics(0) : FieldLineMetrics{};
  out[0] = legacyFieldPixels(f->textWidth(), *f);
  out[1] = legacyFieldPixels(f->textHeight(), *f);
  out[2] = legacyFieldPixels(first.ascent, *f);
  out[3] = legacyFieldPixels(first.descent, *f);
  if (DisplayList* list = clip->displayList()) list->removeChildAtDepth(clip->node(), kMetricsDepth);
  return true;
}

bool measure(lg::LegacyNativeCall* call, const lg::LegacyTextFormatRecord& record, const std::string& text,
             int32_t width, double out[4]) {
  lg::LegacyRuntime& rt = *call->runtime;
  const int32_t version = lg::legacyCallSwfVersion(call);
  if (version >= 7) return measurePlaced(call, record, text, width, version, out);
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
