// TextField (text_field.as): script's view of a classic text field. Each
// native finds the field of the object's edit-text node, checks its
// arguments (every check before the first change), calls one operation of
// the field and marks the node changed so that the next frame lays it out
// and draws it again. Lengths are pixels: the field's twips / 20.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cmath>
#include <string>

#include "apilib/AntiAliasType.h"
#include "apilib/GridFitType.h"
#include "apilib/InteractiveObject.h"
#include "apilib/TextColorType.h"
#include "apilib/TextDisplayMode.h"
#include "apilib/StyleSheet.h"
#include "apilib/TextExtent.h"
#include "apilib/TextField.h"
#include "apilib/TextFieldAutoSize.h"
#include "apilib/TextFieldType.h"
#include "apilib/TextFormat.h"
#include "apilib/TextFormatAlign.h"
#include "apilib/TextFormatDisplay.h"
#include "apilib/TextInteractionMode.h"
#include "apilib/TextLineMetrics.h"
#include "apilib/TextRun.h"
#include "apilib/text_field_script.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/EditTextRender.h"
#include "display/text/StaticTextImages.h"
#include "display/text/TextFieldImages.h"
#include "display/text/TextFieldInput.h"
#include "display/text/TextFieldObject.h"
#include "display/text/TextFormatObject.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"
#include "text/fonts/FontManager.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz {

ClassClosure* TextFieldClass::create(DispatchTable* classTable) { return allocate<TextFieldClass>(classTable); }

TextFieldClass::TextFieldClass(DispatchTable* classTable) : ClassClosure(classTable, &qz::DisplayObject::create) {
  createPrototypeObject();
}

}  // namespace qz

namespace qz::abc_apilib {

using namespace as;

namespace {

constexpr uint16_t kScriptFieldId = 0xFFF9;


[[noreturn]] void playerError(MethodEnv* env, BuiltinClass cls, int32_t id, const char* argument = nullptr) {
  if (argument)
    playerTop(env)->throwPlayerError(cls, id, {env->core()->internLatin1Chars(argument)});
  playerTop(env)->throwPlayerError(cls, id);
}

// The field of the object's node; a field without one behaves as an empty one.
TextFieldCore* fieldOf(qz::DisplayObject* self) {
  DisplayNode* n = self ? self->node() : nullptr;
  return n ? n->textField() : nullptr;
}

TextFieldCore& field(qz::DisplayObject* self) {
  static TextFieldCore none;
  TextFieldCore* f = fieldOf(self);
  return f ? *f : none;
}

void invalidate(qz::DisplayObject* self) {
  if (DisplayNode* n = self->node()) {
    // Auto-size may have given the field another size: its images' masks follow it.
    if (TextFieldCore* f = n->textField(); f && f->autoSize != 0 && !f->images.empty()) {
      ensureFieldRenderer(*f);
      f->updateLayout();
      f->refreshImageMasks();
    }
    n->setRenderCache(nullptr);
    n->invalidate();
    if (n->textField()) checkTextFieldScroll(n);
  }
}

// The field laid out as the next frame draws it.
TextFieldCore& laidOut(qz::DisplayObject* self) {
  TextFieldCore& f = field(self);
  ensureFieldRenderer(f);
  refreshAdvancedRenderer(f);
  f.updateLayout();
  return f;
}

std::u16string unitsOf(String* s) {
  std::u16string out;
  for (int32_t i = 0; s && i < s->length(); ++i) out.push_back(s->charCodeAt(i));
  return out;
}

String* stringOf(MethodEnv* env, const std::u16string& units) {
  return String::fromUtf16(env->core(), units.data(), int32_t(units.size()));
}

// The flag setters: nothing when the flag already has the value.
bool setFlag(qz::DisplayObject* self, uint32_t flag, bool on) {
  TextFieldCore& f = field(self);
  if (((f.flags & flag) != 0) == on) return false;
  f.flags = on ? (f.flags | flag) : (f.flags & ~flag);
  invalidate(self);
  return true;
}

bool hasFlag(qz::DisplayObject* self, uint32_t flag) { return (field(self).flags & flag) != 0; }

// Large sizes come with SWF 12 content and later.
bool largeSizes(const TextFieldCore& f) { return f.governingSwfVersion() >= 12; }

double pixels(int64_t layoutUnits, const TextFieldCore& f) {
  if (f.usesEmbeddedFonts()) return double(layoutUnits) / 20;
  FixedMatrix m = f.deviceMatrix;
  if (!m.isFloat()) FixedMatrix::toFloat(m);
  double d[6];
  FixedMatrix::toDoubles(d, m);
  // Device units back to field twips, then pixels.
  const double scale = d[0] != 0 ? d[0] : 1;
  return double(layoutUnits) / scale / 20;
}

void checkRange(MethodEnv* env, const TextFieldCore& f, int32_t begin, int32_t end, int64_t* first, int64_t* last) {
  const int64_t length = f.textLength;
  if (begin < -1 || begin >= length || (end != -1 && (end <= 0 || end > length)))
    playerError(env, BuiltinClass::RangeError, 2006);
  if (begin == -1 && end == -1) {
    *first = 0;
    *last = length;
  } else if (end == -1) {
    *first = begin;
    *last = begin + 1;
  } else {
    *first = begin;
    *last = end;
  }
}

}  // namespace

// ---- compiled bodies: above each, the ActionScript it stands for ----

// The constant classes: public function TextFieldAutoSize() {} (and the others alike).
void TextFieldAutoSize_ctor(TextFieldAutoSize, MethodEnv*) {}
void TextFieldType_ctor(TextFieldType, MethodEnv*) {}
void TextFormatAlign_ctor(TextFormatAlign, MethodEnv*) {}
void TextFormatDisplay_ctor(TextFormatDisplay, MethodEnv*) {}
void TextInteractionMode_ctor(TextInteractionMode, MethodEnv*) {}
void AntiAliasType_ctor(AntiAliasType, MethodEnv*) {}
void GridFitType_ctor(GridFitType, MethodEnv*) {}
void TextColorType_ctor(TextColorType, MethodEnv*) {}
void TextDisplayMode_ctor(TextDisplayMode, MethodEnv*) {}

// public function TextLineMetrics(x:Number, width:Number, height:Number, ascent:Number, descent:Number,
//                                 leading:Number) {
//   this.x = x; this.width = width; this.height = height;
//   this.ascent = ascent; this.descent = descent; this.leading = leading;
// }
void TextLineMetrics_ctor(TextLineMetrics self, double x_, double width_, double height_, double ascent_,
                          double descent_, double leading_, MethodEnv*) {
  self.x(x_);
  self.width(width_);
  self.height(height_);
  self.ascent(ascent_);
  self.descent(descent_);
  self.leading(leading_);
}

// public function TextExtent(width:Number, height:Number, textFieldWidth:Number, textFieldHeight:Number,
//                            ascent:Number, descent:Number) { this.width = width; ... this.descent = descent; }
void TextExtent_ctor(TextExtent self, double width_, double height_, double textFieldWidth_, double textFieldHeight_,
                     double ascent_, double descent_, MethodEnv*) {
  self.width(width_);
  self.height(height_);
  self.textFieldWidth(textFieldWidth_);
  self.textFieldHeight(textFieldHeight_);
  self.ascent(ascent_);
  self.descent(descent_);
}

// public function TextRun(beginIndex:int, endIndex:int, textFormat:TextFormat) {
//   this.beginIndex = beginIndex; this.endIndex = endIndex; this.textFormat = textFormat;
// }
void TextRun_ctor(TextRun self, int32_t beginIndex_, int32_t endIndex_, TextFormat textFormat_, MethodEnv*) {
  self.beginIndex(beginIndex_);
  self.endIndex(endIndex_);
  self.textFormat(textFormat_);
}

// The 17 format properties of the rich-text XML, in its attribute order:
// richTextFields = ["font", "size", "color", "bold", "italic", "underline", "url", "target", "align",
//                   "leftMargin", "rightMargin", "indent", "leading", "blockIndent", "kerning",
//                   "letterSpacing", "display"];
void TextField_cinit(::qz::TextFieldClass* self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue names = cx.newArray();
  const PoolString fields[] = {"font"_str,        "size"_str,        "color"_str,  "bold"_str,
                               "italic"_str,      "underline"_str,   "url"_str,    "target"_str,
                               "align"_str,       "leftMargin"_str,  "rightMargin"_str, "indent"_str,
                               "leading"_str,     "blockIndent"_str, "kerning"_str, "letterSpacing"_str,
                               "display"_str};
  uint32_t i = 0;
  for (PoolString f : fields) cx.setAt(names, i++, f);
  TextFieldClass(self).richTextFields(static_cast<ArrayObject*>(valueObject(names)));
}

// public function TextField() {
//   super();
//   (the native part: a field for a node made by script, in HTML mode)
// }
void TextField_ctor(TextField handle, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(handle);
  qz::DisplayObject* self = handle;
  DisplayNode* n = self->node();
  if (!n) return;
  if (!(self->flags & qz::DisplayObject::kTimelinePlaced) && !n->textField()) {
    // A field made by script: the calling movie's synthetic edit-text character, 100 x 100 pixels.
    SwfContent* movie = dynamic_cast<SwfContent*>(playerTop(env)->currentMovie());
    if (!movie) return;
    CharacterRecord* c = movie->findCharacter(kScriptFieldId);
    if (!c) {
      c = movie->addCharacter(kScriptFieldId);
      if (!c) return;
      c->kind = CharacterKind::EditText;
      c->bounds = SRECT{0, 2000, 0, 2000};
      c->edgeBounds = c->bounds;
    }
    n->setCharacter(c);
    n->createTextField();
    TextFieldCore& f = field(self);
    f.flags |= TextFieldCore::kReadOnly;
    f.bounds = SRECT{0, 2000, 0, 2000};
  }
  if (TextFieldCore* f = fieldOf(self)) {
    // Script-visible fields export HTML.
    f->flags |= TextFieldCore::kHtml;
    ensureFieldRenderer(*f);
  }
  invalidate(self);
}

// Whether the calling movie has a classic glyph font of the name and style.
bool TextField_static_isFontCompatible(::qz::TextFieldClass*, String* fontName, String* fontStyle, MethodEnv* env) {
  if (!fontName || fontName->length() == 0) return false;
  uint8_t style = 0;
  if (fontStyle && fontStyle->equalsCString("bold")) style = 1;
  else if (fontStyle && fontStyle->equalsCString("italic")) style = 2;
  else if (fontStyle && fontStyle->equalsCString("boldItalic")) style = 3;
  SwfContent* movie = dynamic_cast<SwfContent*>(playerTop(env)->currentMovie());
  if (!movie) return false;
  std::string name;
  for (char16_t c : unitsOf(fontName)) {
    if (c < 0x80) {
      name.push_back(char(c));
    } else if (c < 0x800) {
      name.push_back(char(0xC0 | (c >> 6)));
      name.push_back(char(0x80 | (c & 0x3F)));
    } else {
      name.push_back(char(0xE0 | (c >> 12)));
      name.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      name.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  const CharacterRecord* font = movie->findFont(name.c_str(), style, FontTable::Classic);
  return font && font->kind == CharacterKind::Font && font->tagCode != 91;
}

bool TextField_get_alwaysShowSelection(qz::DisplayObject* self, MethodEnv*) { return field(self).alwaysShowSelection; }
// Unfocused, true shows the remembered selection (all the text when none was kept); false keeps the
// selection for scripts and hides it.
void TextField_set_alwaysShowSelection(qz::DisplayObject* self, bool value, MethodEnv*) {
  TextFieldCore& f = field(self);
  if (f.alwaysShowSelection == value) return;
  if (!f.hasFocus) {
    if (value) {
      if (f.savedSelectionStart < 0 && f.savedSelectionEnd < 0)
        f.setSelection(0, f.textLength, TextFieldCore::CaretView::Quiet, false);
      else
        f.setSelection(f.savedSelectionStart, f.savedSelectionEnd, TextFieldCore::CaretView::Quiet, false);
    } else {
      f.savedSelectionStart = f.selectionStart;
      f.savedSelectionEnd = f.selectionEnd;
      f.selectionStart = f.selectionEnd = 0;
    }
    invalidate(self);
  }
  f.alwaysShowSelection = value;
}

namespace {

const CharacterRecord* characterOf(qz::DisplayObject* self) { return self->node() ? self->node()->character() : nullptr; }

// The field's anti-aliasing record, made its own before script changes it.
CsmTextSettings& ownSettings(qz::DisplayObject* self) {
  TextFieldCore& f = field(self);
  if (!f.csmSettingsOwn) {
    f.csmSettings = textSettingsOf(self->node(), characterOf(self));
    f.csmSettingsOwn = true;
  }
  return f.csmSettings;
}

// A change of anti-aliasing or grid fit measures every line again.
void relayoutAll(qz::DisplayObject* self) {
  TextFieldCore& f = field(self);
  ensureFieldRenderer(f);
  f.invalidateMetrics();
  f.relayoutFrom(0, 0);
  invalidate(self);
}

}  // namespace

String* TextField_get_antiAliasType(qz::DisplayObject* self, MethodEnv* env) {
  const CharacterRecord* c = characterOf(self);
  const SwfContent* movie = c ? c->movie : nullptr;
  const CsmTextSettings s = textSettingsOf(self->node(), c);
  const int32_t advanced = s.advanced(movie ? movie->antiAliasOverride() : 999, movie ? movie->swfVersion() : 10);
  return env->core()->internLatin1Chars(advanced == 1 ? "advanced" : "normal");
}
void TextField_set_antiAliasType(qz::DisplayObject* self, String* value, MethodEnv* env) {
  if (!value) playerError(env, BuiltinClass::TypeError, 2007, "antiAliasType");
  ownSettings(self).useAdvanced = value->equalsCString("advanced") ? 1 : 0;
  relayoutAll(self);
}

String* TextField_get_autoSize(qz::DisplayObject* self, MethodEnv* env) {
  static const char* const names[] = {"none", "left", "center", "right"};
  const int32_t a = field(self).autoSize;
  return env->core()->internLatin1Chars(names[a >= 0 && a < 4 ? a : 0]);
}
void TextField_set_autoSize(qz::DisplayObject* self, String* value, MethodEnv* env) {
  if (!value) playerError(env, BuiltinClass::TypeError, 2007, "autoSize");
  int32_t a = -1;
  if (value->equalsCString("none")) a = 0;
  else if (value->equalsCString("left")) a = 1;
  else if (value->equalsCString("center")) a = 2;
  else if (value->equalsCString("right")) a = 3;
  if (a < 0) playerError(env, BuiltinClass::ArgumentError, 2008, "autoSize");
  TextFieldCore& f = field(self);
  if (f.autoSize == a) return;
  f.autoSize = a;
  f.boundsValid = false;
  f.invalidateMetrics();
  invalidate(self);
}

bool TextField_get_background(qz::DisplayObject* self, MethodEnv*) { return hasFlag(self, TextFieldCore::kDrawBackground); }
void TextField_set_background(qz::DisplayObject* self, bool value, MethodEnv*) {
  setFlag(self, TextFieldCore::kDrawBackground, value);
}
uint32_t TextField_get_backgroundColor(qz::DisplayObject* self, MethodEnv*) { return field(self).backgroundColor & 0xFFFFFF; }
void TextField_set_backgroundColor(qz::DisplayObject* self, uint32_t value, MethodEnv*) {
  field(self).backgroundColor = value | 0xFF000000u;
  invalidate(self);
}
bool TextField_get_border(qz::DisplayObject* self, MethodEnv*) { return hasFlag(self, TextFieldCore::kBorder); }
void TextField_set_border(qz::DisplayObject* self, bool value, MethodEnv*) { setFlag(self, TextFieldCore::kBorder, value); }
uint32_t TextField_get_borderColor(qz::DisplayObject* self, MethodEnv*) { return field(self).borderColor & 0xFFFFFF; }
void TextField_set_borderColor(qz::DisplayObject* self, uint32_t value, MethodEnv*) {
  field(self).borderColor = value | 0xFF000000u;
  invalidate(self);
}

int32_t TextField_get_bottomScrollV(qz::DisplayObject* self, MethodEnv*) {
  TextFieldCore& f = laidOut(self);
  return std::max(1, f.scrollLine + f.visibleLineCount());
}
namespace {

// The selection scripts read: the visible one while the field has the focus, else the remembered one.
std::pair<int64_t, int64_t> scriptSelection(const TextFieldCore& f) {
  if (f.hasFocus || f.savedSelectionStart < 0 || f.savedSelectionEnd < 0) return {f.selectionStart, f.selectionEnd};
  return {std::min(f.savedSelectionStart, f.textLength), std::min(f.savedSelectionEnd, f.textLength)};
}

}  // namespace

int32_t TextField_get_caretIndex(qz::DisplayObject* self, MethodEnv*) { return int32_t(scriptSelection(field(self)).second); }

bool TextField_get_condenseWhite(qz::DisplayObject* self, MethodEnv*) { return field(self).condenseWhite; }
void TextField_set_condenseWhite(qz::DisplayObject* self, bool value, MethodEnv*) { field(self).condenseWhite = value; }

TextFormatObject* TextField_get_defaultTextFormat(qz::DisplayObject* self, MethodEnv* env) {
  return newTextFormatObject(env, TextFormatRecord::fromInsertion(field(self)));
}
void TextField_set_defaultTextFormat(qz::DisplayObject* self, TextFormatObject* format, MethodEnv* env) {
  if (!format) playerError(env, BuiltinClass::TypeError, 2007, "format");
  TextFieldCore& f = field(self);
  if (f.hasStyleSheet) playerError(env, BuiltinClass::IllegalOperationError, 2009);
  format->record.applyToInsertion(f, largeSizes(f));
  f.formatChanged = true;
  invalidate(self);
}

bool TextField_get_displayAsPassword(qz::DisplayObject* self, MethodEnv*) { return hasFlag(self, TextFieldCore::kPassword); }
void TextField_set_displayAsPassword(qz::DisplayObject* self, bool value, MethodEnv*) {
  if (setFlag(self, TextFieldCore::kPassword, value)) field(self).invalidateMetrics();
}
bool TextField_get_embedFonts(qz::DisplayObject* self, MethodEnv*) { return hasFlag(self, TextFieldCore::kUseOutlines); }
void TextField_set_embedFonts(qz::DisplayObject* self, bool value, MethodEnv*) {
  if (!setFlag(self, TextFieldCore::kUseOutlines, value)) return;
  // Layout units change with the fonts: everything is measured again.
  TextFieldCore& f = field(self);
  f.invalidateMetrics();
  f.textRect = SRECT{TextFieldCore::kEmpty, TextFieldCore::kEmpty, TextFieldCore::kEmpty, TextFieldCore::kEmpty};
  f.boundsValid = false;
}

String* TextField_get_gridFitType(qz::DisplayObject* self, MethodEnv* env) {
  const CharacterRecord* c = characterOf(self);
  const int32_t fit = textSettingsOf(self->node(), c).effectiveGridFit(staticTextFontManager(c).defaultGridFit);
  return env->core()->internLatin1Chars(fit == 1 ? "pixel" : fit == 2 ? "subpixel" : "none");
}
void TextField_set_gridFitType(qz::DisplayObject* self, String* value, MethodEnv* env) {
  if (!value) playerError(env, BuiltinClass::TypeError, 2007, "gridFitType");
  ownSettings(self).gridFit = value->equalsCString("pixel") ? 1 : value->equalsCString("subpixel") ? 2 : 0;
  relayoutAll(self);
}

bool TextField_get_htmlParagraphBehavior(qz::DisplayObject* self, MethodEnv*) { return field(self).htmlParagraphBehavior; }
void TextField_set_htmlParagraphBehavior(qz::DisplayObject* self, bool value, MethodEnv*) {
  field(self).htmlParagraphBehavior = value;
}

String* TextField_get_text(qz::DisplayObject* self, MethodEnv* env) {
  const TextFieldCore& f = field(self);
  return stringOf(env, f.textUtf16(0, f.textLength, u"\r"));
}

namespace {

void setFieldText(qz::DisplayObject* self, String* value, bool html, MethodEnv* env) {
  if (!value) playerError(env, BuiltinClass::TypeError, 2007, "text");
  TextFieldCore& f = field(self);
  // Measured as it is set, and its images asked of the display side.
  if (fieldOf(self)) ensureFieldRenderer(f);
  const std::u16string units = unitsOf(value);
  // With a style sheet every text is markup, kept as set.
  if (f.hasStyleSheet) html = true;
  if (!html) {
    std::u16string plain = units;
    std::replace(plain.begin(), plain.end(), u'\r', u'\n');
    std::u16string now = f.textUtf16(0, f.textLength, u"\n");
    if (now == plain && f.lineCount() > 0 && !f.formatChanged) return;
    f.replaceAllUnits(plain);
  } else {
    std::string utf8;
    for (size_t i = 0; i < units.size(); ++i) {
      const char16_t c = units[i];
      if (c < 0x80) {
        utf8.push_back(char(c));
      } else if (c < 0x800) {
        utf8.push_back(char(0xC0 | (c >> 6)));
        utf8.push_back(char(0x80 | (c & 0x3F)));
      } else {
        utf8.push_back(char(0xE0 | (c >> 12)));
        utf8.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        utf8.push_back(char(0x80 | (c & 0x3F)));
      }
    }
    if (f.hasStyleSheet) {
      f.styledSource = utf8;
      ensureFieldRenderer(f);
      f.importHtmlText(utf8);
    } else {
      f.setText(utf8, true);
    }
  }
  f.formatChanged = false;
  f.selectionStart = std::min<int64_t>(f.selectionStart, f.textLength);
  f.selectionEnd = std::min<int64_t>(f.selectionEnd, f.textLength);
  if (f.savedSelectionStart >= 0) f.savedSelectionStart = std::min(f.savedSelectionStart, f.textLength);
  if (f.savedSelectionEnd >= 0) f.savedSelectionEnd = std::min(f.savedSelectionEnd, f.textLength);
  f.boundsValid = false;
  invalidate(self);
}

}  // namespace

void TextField_set_text(qz::DisplayObject* self, String* value, MethodEnv* env) {
  setFieldText(self, value, false, env);
  // A field that shows a variable writes the text set into it.
  field(self).storeToVariable();
}
// An HTML field's text as HTML; another field's plain text with "\r" between paragraphs.
String* TextField_get_htmlText(qz::DisplayObject* self, MethodEnv* env) {
  const TextFieldCore& f = field(self);
  if (!(f.flags & TextFieldCore::kHtml)) return TextField_get_text(self, env);
  const std::string html = f.hasStyleSheet ? f.styledSource : f.exportHtml(0, f.textLength);
  return String::fromUtf8(env->core(), reinterpret_cast<const uint8_t*>(html.data()), int32_t(html.size()));
}
void TextField_set_htmlText(qz::DisplayObject* self, String* value, MethodEnv* env) { setFieldText(self, value, true, env); }

int32_t TextField_get_length(qz::DisplayObject* self, MethodEnv*) { return int32_t(field(self).textLength); }
int32_t TextField_get_maxChars(qz::DisplayObject* self, MethodEnv*) { return field(self).maxChars; }
void TextField_set_maxChars(qz::DisplayObject* self, int32_t value, MethodEnv*) { field(self).maxChars = value; }
int32_t TextField_get_maxScrollH(qz::DisplayObject* self, MethodEnv*) {
  TextFieldCore& f = laidOut(self);
  return int32_t(pixels(f.maxHScroll(), f));
}
int32_t TextField_get_maxScrollV(qz::DisplayObject* self, MethodEnv*) { return laidOut(self).maxScrollLine() + 1; }
bool TextField_get_mouseWheelEnabled(qz::DisplayObject*, MethodEnv*) { return false; }
void TextField_set_mouseWheelEnabled(qz::DisplayObject*, bool, MethodEnv*) {}
bool TextField_get_multiline(qz::DisplayObject* self, MethodEnv*) { return hasFlag(self, TextFieldCore::kMultiline); }
void TextField_set_multiline(qz::DisplayObject* self, bool value, MethodEnv*) {
  setFlag(self, TextFieldCore::kMultiline, value);
}
int32_t TextField_get_numLines(qz::DisplayObject* self, MethodEnv*) { return laidOut(self).lineCount(); }
String* TextField_get_restrict(qz::DisplayObject* self, MethodEnv* env) {
  const TextFieldCore& f = field(self);
  return f.restrictSet ? stringOf(env, f.restrictText) : nullptr;
}
// Limits what the user types (script text is not checked); null lifts the limit.
void TextField_set_restrict(qz::DisplayObject* self, String* value, MethodEnv*) {
  if (!value) {
    field(self).setRestrict(nullptr);
    return;
  }
  const std::u16string source = unitsOf(value);
  field(self).setRestrict(&source);
}

int32_t TextField_get_scrollH(qz::DisplayObject* self, MethodEnv*) {
  TextFieldCore& f = laidOut(self);
  return int32_t(pixels(f.hScroll, f));
}
void TextField_set_scrollH(qz::DisplayObject* self, int32_t value, MethodEnv*) {
  TextFieldCore& f = laidOut(self);
  f.flags |= 0x80000;  // set by script: word-wrapped and non-selectable fields scroll too
  const double scale = f.usesEmbeddedFonts() ? 1 : 20 * pixels(1, f);
  f.setHScroll(f.usesEmbeddedFonts() ? value * 20 : int32_t(value / std::max(scale, 1e-9)));
  invalidate(self);
}
int32_t TextField_get_scrollV(qz::DisplayObject* self, MethodEnv*) { return laidOut(self).scrollLine + 1; }
void TextField_set_scrollV(qz::DisplayObject* self, int32_t value, MethodEnv*) {
  TextFieldCore& f = laidOut(self);
  f.setScrollLine(value == 1 ? 0 : value - 1);
  invalidate(self);
}
bool TextField_get_selectable(qz::DisplayObject* self, MethodEnv*) { return !hasFlag(self, TextFieldCore::kNoSelect); }
void TextField_set_selectable(qz::DisplayObject* self, bool value, MethodEnv*) {
  setFlag(self, TextFieldCore::kNoSelect, !value);
}

// public function get selectedText():String {
//   return text.substring(selectionBeginIndex, selectionEndIndex);
// }
String* TextField_get_selectedText(TextField self, MethodEnv* env) {
  AotBody cx(env);
  String* text = self.text();
  const int32_t begin = self.selectionBeginIndex(), end = self.selectionEndIndex();
  const int32_t from = std::clamp(std::min(begin, end), 0, text->length());
  const int32_t to = std::clamp(std::max(begin, end), 0, text->length());
  return text->substring(from, to);
}
// A desktop field has no selection mode (the touch hosts' long press): it always reads as normal.
// public function get textInteractionMode():String {
//   return TextInteractionMode.NORMAL;
// }
String* TextField_get_textInteractionMode(TextField, MethodEnv* env) {
  AotBody cx(env);
  return TextInteractionModeClass::of(cx).NORMAL();
}
int32_t TextField_get_selectionBeginIndex(qz::DisplayObject* self, MethodEnv*) {
  const auto [a, b] = scriptSelection(field(self));
  return int32_t(std::min(a, b));
}
int32_t TextField_get_selectionEndIndex(qz::DisplayObject* self, MethodEnv*) {
  const auto [a, b] = scriptSelection(field(self));
  return int32_t(std::max(a, b));
}
// public function get allowedDomains():Vector.<String> {
//   if (_allowedDomains == null) _allowedDomains = new Vector.<String>();
//   return _allowedDomains;
// }
ScriptObject* TextField_get_allowedDomains(TextField self, MethodEnv* env) {
  AotBody cx(env);
  if (!self._allowedDomains()) {
    Toplevel* top = env->toplevel();
    ClassClosure* string = top->builtinClass(builtinClassIndex(BuiltinClass::String));
    self._allowedDomains(VectorClass::createVector(top, string, 0));
  }
  return self._allowedDomains();
}
// public function set allowedDomains(value:Vector.<String>):void { _allowedDomains = value; }
void TextField_set_allowedDomains(TextField self, ScriptObject* value_, MethodEnv* env) {
  AotBody cx(env);
  self._allowedDomains(value_);
}

// public function get styleSheet():StyleSheet { return _styleSheet; }
StyleSheet TextField_get_styleSheet(TextField self, MethodEnv*) { return self._styleSheet(); }

// public function set styleSheet(value:StyleSheet):void {
//   _styleSheet = value;
//   _attachStyleSheet(value != null);
// }
void TextField_set_styleSheet(TextField self, StyleSheet value_, MethodEnv* env) {
  AotBody cx(env);
  self._styleSheet(value_);
  self._attachStyleSheet(value_.raw() != nullptr);
}

namespace {

// The sheet of the field's script object, read when HTML import asks: the
// TextFormat its table of made formats holds under the name.
class ScriptStyleSheetLink final : public StyleSheetLink {
 public:
  explicit ScriptStyleSheetLink(DisplayNode* node) : node_(node) {}
  bool style(std::string_view name, TextFormatRecord* out) override {
    qz::DisplayObject* object = qz::DisplayObject::ofNode(node_);
    if (!object) return false;
    const StyleSheet sheet = TextField(object)._styleSheet();
    if (sheet.raw() == nullptr) return false;
    ScriptObject* raw = StyleSheet(sheet);
    VmCore* core = raw->core();
    Toplevel* top = raw->toplevel();
    ScriptValue styles = sheet._styles();
    if (!isObjectValue(styles) || isNullValue(styles)) return false;
    const std::string key(name);
    ScriptValue format = top->getPublicProperty(styles, String::fromUtf8(core, reinterpret_cast<const uint8_t*>(key.data()),
                                                                         int32_t(key.size())));
    auto* made = isObjectValue(format) && !isNullValue(format)
                     ? dynamic_cast<TextFormatObject*>(valueObject(format))
                     : nullptr;
    if (!made) return false;
    *out = made->record;
    return true;
  }

 private:
  DisplayNode* node_;  ///< Owns the field that owns this link.
};

}  // namespace

// A sheet makes the field HTML only and read-only for the user; its text is imported again with the styles.
void TextField__attachStyleSheet(qz::DisplayObject* self, bool attached_, MethodEnv*) {
  TextFieldCore* f = fieldOf(self);
  if (!f) return;
  const bool had = f->hasStyleSheet;
  f->hasStyleSheet = attached_;
  f->styleSheet = attached_ ? std::make_unique<ScriptStyleSheetLink>(self->node()) : nullptr;
  if (attached_ && !had) f->styledSource = f->exportHtml(0, f->textLength);
  ensureFieldRenderer(*f);
  if (attached_) f->importHtmlText(f->styledSource);
  f->boundsValid = false;
  invalidate(self);
}

// A NaN passes the clamp and is stored as it is.
double TextField_get_sharpness(qz::DisplayObject* self, MethodEnv*) {
  return textSettingsOf(self->node(), characterOf(self)).sharpness;
}
void TextField_set_sharpness(qz::DisplayObject* self, double value, MethodEnv*) {
  ownSettings(self).sharpness = float(std::clamp(value, -400.0, 400.0));
  invalidate(self);
}

uint32_t TextField_get_textColor(qz::DisplayObject* self, MethodEnv*) { return field(self).newTextFormat.color & 0xFFFFFF; }
void TextField_set_textColor(qz::DisplayObject* self, uint32_t value, MethodEnv*) {
  field(self).setTextColorAll(value | 0xFF000000u);
  invalidate(self);
}
double TextField_get_textHeight(qz::DisplayObject* self, MethodEnv*) {
  TextFieldCore& f = laidOut(self);
  return f.usesEmbeddedFonts() ? f.textHeight() / 20.0 : pixels(f.textHeight(), f);
}
double TextField_get_textWidth(qz::DisplayObject* self, MethodEnv*) {
  TextFieldCore& f = laidOut(self);
  return pixels(f.textWidth(), f);
}
double TextField_get_thickness(qz::DisplayObject* self, MethodEnv*) {
  return textSettingsOf(self->node(), characterOf(self)).thickness;
}
void TextField_set_thickness(qz::DisplayObject* self, double value, MethodEnv*) {
  ownSettings(self).thickness = float(std::clamp(value, -200.0, 200.0));
  invalidate(self);
}

String* TextField_get_type(qz::DisplayObject* self, MethodEnv* env) {
  return env->core()->internLatin1Chars(hasFlag(self, TextFieldCore::kReadOnly) ? "dynamic" : "input");
}
void TextField_set_type(qz::DisplayObject* self, String* value, MethodEnv* env) {
  if (!value) playerError(env, BuiltinClass::TypeError, 2007, "type");
  const bool input = value->equalsCString("input");
  if (!input && !value->equalsCString("dynamic")) playerError(env, BuiltinClass::ArgumentError, 2008, "type");
  TextFieldCore& f = field(self);
  f.flags = input ? (f.flags & ~TextFieldCore::kReadOnly) : (f.flags | TextFieldCore::kReadOnly);
  f.boundsValid = false;
  invalidate(self);
}
bool TextField_get_useRichTextClipboard(qz::DisplayObject*, MethodEnv*) { return false; }
void TextField_set_useRichTextClipboard(qz::DisplayObject*, bool, MethodEnv*) {}
bool TextField_get_wordWrap(qz::DisplayObject* self, MethodEnv*) { return hasFlag(self, TextFieldCore::kWordWrap); }
void TextField_set_wordWrap(qz::DisplayObject* self, bool value, MethodEnv*) {
  if (setFlag(self, TextFieldCore::kWordWrap, value)) field(self).boundsValid = false;
}

// public function appendText(newText:String):void {
//   var end:int = text.length;
//   replaceText(end, end, newText);
// }
void TextField_appendText(TextField self, String* newText_, MethodEnv* env) {
  AotBody cx(env);
  const int32_t end = self.text()->length();
  self.replaceText(end, end, newText_);
}

// ---- Rich text: the field's runs as a small XML document ----

namespace {

// The TextFormat properties a rich-text run carries, in the order they are written.
constexpr const char* kRichTextFields[] = {"font",        "size",   "color",     "bold",     "italic",  "underline",
                                           "url",         "target", "align",     "leftMargin", "rightMargin",
                                           "indent",      "leading", "blockIndent", "kerning", "letterSpacing",
                                           "display"};

String* latin1Name(MethodEnv* env, const char* name) { return env->core()->internLatin1Chars(name); }

// Text escaped for an element's content or an attribute's value.
std::u16string escapedXml(String* s, bool attribute) {
  std::u16string out;
  for (char16_t c : unitsOf(s)) {
    if (c == u'&') out += u"&amp;";
    else if (c == u'<') out += u"&lt;";
    else if (c == u'>') out += u"&gt;";
    else if (attribute && c == u'"') out += u"&quot;";
    else out += c;
  }
  return out;
}

String* fromUnits(MethodEnv* env, const std::u16string& units) {
  return String::fromUtf16(env->core(), units.data(), int32_t(units.size()));
}

}  // namespace

// public function getXMLText(beginIndex:int = 0, endIndex:int = 2147483647):String {
//   var runs:Array = getTextRuns(beginIndex, endIndex);
//   var raw:String = getRawText();
//   var root:XML = new XML("<prylerichtext version=\"1\"/>");
//   for (var i:int = 0; i < runs.length; i++) {
//     var run:TextRun = runs[i];
//     var element:XML = new XML("<textformat>" + escaped("(" + raw.substring(run.beginIndex, run.endIndex) + ")") +
//                               "</textformat>");
//     for each (var name:String in richTextFields)
//       if (run.textFormat[name] != null) element.@[name] = run.textFormat[name];
//     root.appendChild(element);
//   }
//   return root.toXMLString();
// }
String* TextField_getXMLText(TextField self, int32_t beginIndex_, int32_t endIndex_, MethodEnv* env) {
  AotBody cx(env);
  Toplevel* top = env->toplevel();
  ArrayObject* runs = self.getTextRuns(beginIndex_, endIndex_);
  String* raw = self.getRawText();
  ScriptValue xml = cx.lex("XML"_name);
  ScriptValue root = cx.construct(xml, "<prylerichtext version=\"1\"/>"_str);
  const uint32_t count = runs ? runs->getLength() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    TextRun run = TextRun::cast(cx, cx.at(objectToValue(runs), i));
    // The attributes are set on the element as it is made: the same element, in one parse.
    std::u16string element = u"<textformat";
    ScriptValue format = run.textFormat().value();
    for (const char* name : kRichTextFields) {
      ScriptValue value = top->getPublicProperty(format, latin1Name(env, name));
      if (isNullOrUndefined(value)) continue;
      element += u" ";
      for (const char* c = name; *c; ++c) element += char16_t(*c);
      element += u"=\"" + escapedXml(cx.toStr(value), true) + u"\"";
    }
    String* characters = raw->substring(std::clamp(run.beginIndex(), 0, raw->length()),
                                        std::clamp(run.endIndex(), 0, raw->length()));
    element += u">(" + escapedXml(characters, false) + u")</textformat>";
    cx.call(root, "appendChild"_name, cx.construct(xml, fromUnits(env, element)));
  }
  return cx.toStr(cx.call(root, "toXMLString"_name));
}

// public function copyRichText():String { return getXMLText(selectionBeginIndex, selectionEndIndex); }
String* TextField_copyRichText(TextField self, MethodEnv* env) {
  AotBody cx(env);
  return self.getXMLText(self.selectionBeginIndex(), self.selectionEndIndex());
}

// public function insertXMLText(beginIndex:int, endIndex:int, richText:String, pasting:Boolean = false):void {
//   var root:XML = XML(richText);
//   if (root.@version != "1") Error.throwError(Error, 2138);
//   var begin:int = Math.min(beginIndex, endIndex), end:int = Math.max(beginIndex, endIndex);
//   var runs:XMLList = root..textformat;
//   if (runs.length() == 0) { replaceText(begin, end, ""); return; }
//   for each (var run:XML in runs) {
//     var format:TextFormat = new TextFormat(null, ..., null);
//     for each (var attribute:XML in run.attributes()) {
//       var name:String = attribute.name().localName, value:String = String(attribute);
//       format[name] = name == "bold" || name == "italic" || name == "underline" || name == "kerning"
//                          ? value == "true" : value;
//     }
//     var text:String = String(run.children());
//     text = text.substring(1, text.length - 1);
//     if (pasting && maxChars >= 1) {
//       var room:int = (end - begin) + (maxChars - length);
//       if (room < text.length) { if (room < 1) return; text = text.substring(0, room); }
//     }
//     replaceText(begin, end, text);
//     setTextFormat(format, begin, begin + text.length);
//     begin += text.length;
//     if (pasting) setSelection(begin, begin);
//     end = begin;
//   }
// }
void TextField_insertXMLText(TextField self, int32_t beginIndex_, int32_t endIndex_, String* richText_, bool pasting_,
                             MethodEnv* env) {
  AotBody cx(env);
  Toplevel* top = env->toplevel();
  ScriptValue root = cx.callValue(cx.lex("XML"_name), richText_);
  ScriptValue version = cx.call(root, "attribute"_name, "version"_str);
  if (!cx.toStr(version)->equalsCString("1") || valueToInt32(cx.call(version, "length"_name)) == 0)
    playerError(env, BuiltinClass::Error, 2138, nullptr);
  int32_t begin = std::min(beginIndex_, endIndex_), end = std::max(beginIndex_, endIndex_);
  ScriptValue runs = cx.call(root, "descendants"_name, "textformat"_str);
  const int32_t count = valueToInt32(cx.call(runs, "length"_name));
  if (count == 0) {
    self.replaceText(begin, end, cx.str(""_str));
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    ScriptValue run = cx.at(runs, uint32_t(i));
    TextFormat format = TextFormat::make(cx, nullptr, kNullObjectValue, kNullObjectValue, kNullObjectValue,
                                         kNullObjectValue, kNullObjectValue, nullptr, nullptr, nullptr,
                                         kNullObjectValue, kNullObjectValue, kNullObjectValue, kNullObjectValue);
    ScriptValue attributes = cx.call(run, "attributes"_name);
    const int32_t n = valueToInt32(cx.call(attributes, "length"_name));
    for (int32_t k = 0; k < n; ++k) {
      ScriptValue attribute = cx.at(attributes, uint32_t(k));
      String* name = cx.toStr(cx.get(cx.call(attribute, "name"_name), "localName"_name));
      String* value = cx.toStr(attribute);
      const bool flag = name->equalsCString("bold") || name->equalsCString("italic") ||
                        name->equalsCString("underline") || name->equalsCString("kerning");
      // A name TextFormat lacks raises ReferenceError 1056: the class is sealed.
      top->setPublicProperty(format.value(), name, flag ? (value->equalsCString("true") ? kTrueValue : kFalseValue)
                                                           : stringToValue(value));
    }
    String* text = cx.toStr(cx.call(run, "children"_name));
    text = text->substring(std::min(1, text->length()), std::max(text->length() - 1, std::min(1, text->length())));
    if (pasting_ && self.maxChars() >= 1) {
      const int32_t room = int32_t(double(end - begin) + (double(self.maxChars()) - self.length()));
      if (room < text->length()) {
        if (room < 1) return;
        text = text->substring(0, room);
      }
    }
    self.replaceText(begin, end, text);
    self.setTextFormat(format, begin, begin + text->length());
    begin += text->length();
    if (pasting_) self.setSelection(begin, begin);
    end = begin;
  }
}

// public function pasteRichText(richText:String):Boolean {
//   if (richText == null) Error.throwError(TypeError, 2007, "richText");
//   try { insertXMLText(selectionBeginIndex, selectionEndIndex, richText, true); } catch (e:Error) { return false; }
//   return true;
// }
bool TextField_pasteRichText(TextField self, String* richText_, MethodEnv* env) {
  AotBody cx(env);
  if (!richText_) playerError(env, BuiltinClass::TypeError, 2007, "richText");
  return cx.tryCatch(
      [&] {
        self.insertXMLText(self.selectionBeginIndex(), self.selectionEndIndex(), richText_, true);
        return true;
      },
      catchAs("Error"_name, [&](ScriptValue) { return false; }));
}

// The character's box in pixels, fractions kept; null when it is not shown.
ScriptObject* TextField_getCharBoundaries(qz::DisplayObject* self, int32_t charIndex, MethodEnv* env) {
  TextFieldCore& f = laidOut(self);
  SRECT box;
  if (!f.charBounds(charIndex, false, &box)) return nullptr;
  ClassClosure* cls = apiBaseClass(env, kClass_Rectangle);
  ScriptValue argv[5] = {objectToValue(cls), doubleToValue(env->core(), box.xmin / 20.0),
                         doubleToValue(env->core(), box.ymin / 20.0),
                         doubleToValue(env->core(), (box.xmax - box.xmin) / 20.0),
                         doubleToValue(env->core(), (box.ymax - box.ymin) / 20.0)};
  return valueObject(cls->construct(4, argv));
}

// The image of the field's text named `id` (its node is the field's child of that name); null without one.
qz::DisplayObject* TextField_getImageReference(qz::DisplayObject* self, String* id, MethodEnv* env) {
  if (!id) playerError(env, BuiltinClass::TypeError, 2007, "name");
  Utf8StringCopy name(id);
  return imageReference(self->node(), std::string_view(name.c_str(), size_t(name.length())));
}

int32_t TextField_getCharIndexAtPoint(qz::DisplayObject* self, double x, double y, MethodEnv*) {
  return int32_t(laidOut(self).charIndexAtPixel(x, y, false, nullptr));
}

int32_t TextField_getCharIndexNearestPoint(qz::DisplayObject* self, double x, double y, MethodEnv*) {
  return int32_t(laidOut(self).charIndexAtPixel(x, y, true, nullptr));
}

int32_t TextField_getLineIndexAtPoint(qz::DisplayObject* self, double x, double y, MethodEnv*) {
  int32_t line = -1;
  return laidOut(self).charIndexAtPixel(x, y, false, &line) < 0 ? -1 : line;
}

int32_t TextField_getLineIndexOfChar(qz::DisplayObject* self, int32_t charIndex, MethodEnv*) {
  TextFieldCore& f = laidOut(self);
  if (charIndex < 0 || charIndex >= f.textLength) return -1;
  return f.lineOf(charIndex).first;
}

int32_t TextField_getFirstCharInParagraph(qz::DisplayObject* self, int32_t charIndex, MethodEnv*) {
  return int32_t(laidOut(self).paragraphStart(charIndex));
}

int32_t TextField_getParagraphLength(qz::DisplayObject* self, int32_t charIndex, MethodEnv*) {
  return int32_t(laidOut(self).paragraphLength(charIndex));
}

int32_t TextField_getLineLength(qz::DisplayObject* self, int32_t lineIndex, MethodEnv* env) {
  TextFieldCore& f = laidOut(self);
  if (lineIndex < 0 || lineIndex >= f.lineCount()) playerError(env, BuiltinClass::RangeError, 2006);
  return f.lines[size_t(lineIndex)]->count();
}

ScriptObject* TextField_getLineMetrics(qz::DisplayObject* self, int32_t lineIndex, MethodEnv* env) {
  TextFieldCore& f = laidOut(self);
  if (lineIndex < 0 || lineIndex >= f.lineCount()) playerError(env, BuiltinClass::RangeError, 2006);
  const FieldLineMetrics m = f.lineMetrics(lineIndex);
  int32_t end = 0;
  const double x = f.charX(lineIndex, 0, &end);
  const double leading = f.governingSwfVersion() >= 10 ? pixels(m.leading, f) : std::fabs(pixels(m.leading, f));
  ClassClosure* cls = apiBaseClass(env, kClass_TextLineMetrics);
  ScriptValue argv[7] = {objectToValue(cls),
                         doubleToValue(env->core(), pixels(int64_t(x), f)),
                         doubleToValue(env->core(), pixels(int64_t(end - x), f)),
                         doubleToValue(env->core(), pixels(m.height, f)),
                         doubleToValue(env->core(), pixels(m.ascent, f)),
                         doubleToValue(env->core(), pixels(m.descent, f)),
                         doubleToValue(env->core(), leading)};
  return valueObject(cls->construct(6, argv));
}

int32_t TextField_getLineOffset(qz::DisplayObject* self, int32_t lineIndex, MethodEnv* env) {
  TextFieldCore& f = laidOut(self);
  if (lineIndex < 0 || lineIndex >= f.lineCount()) playerError(env, BuiltinClass::RangeError, 2006);
  int32_t at = 0;
  for (int32_t i = 0; i < lineIndex; ++i) at += f.lines[size_t(i)]->count();
  return at;
}

String* TextField_getLineText(qz::DisplayObject* self, int32_t lineIndex, MethodEnv* env) {
  TextFieldCore& f = laidOut(self);
  if (lineIndex < 0 || lineIndex >= f.lineCount()) playerError(env, BuiltinClass::RangeError, 2006);
  std::u16string out;
  for (const CharRecord& r : f.lines[size_t(lineIndex)]->chars) out.push_back(char16_t(r.code));
  return stringOf(env, out);
}

TextFormatObject* TextField_getTextFormat(qz::DisplayObject* self, int32_t beginIndex, int32_t endIndex, MethodEnv* env) {
  const TextFieldCore& f = field(self);
  if (beginIndex == -1 && endIndex == -1 && f.textLength == 0) return newTextFormatObject(env, TextFormatRecord());
  int64_t first = 0, last = 0;
  checkRange(env, f, beginIndex, endIndex, &first, &last);
  return newTextFormatObject(env, TextFormatRecord::fromRange(f, first, last));
}

ArrayObject* TextField_getTextRuns(qz::DisplayObject* self, int32_t beginIndex, int32_t endIndex, MethodEnv* env) {
  const TextFieldCore& f = field(self);
  const int64_t end = std::min<int64_t>(endIndex, f.textLength), begin = std::max(beginIndex, 0);
  if (end < begin)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, 2005,
                                     {env->core()->internLatin1Chars("0"), env->core()->internLatin1Chars("TextField")});
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  auto* out = static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
  ClassClosure* runClass = apiBaseClass(env, kClass_TextRun);
  uint32_t i = 0;
  for (const auto& [a, b] : f.textRuns(begin, end)) {
    TextFormatObject* format = newTextFormatObject(env, TextFormatRecord::fromRange(f, a, b));
    ScriptValue args[4] = {objectToValue(runClass), intToValue(int32_t(a)), intToValue(int32_t(b)),
                           objectToValue(format)};
    out->setByIndex(i++, runClass->construct(3, args));
  }
  return out;
}

String* TextField_getRawText(qz::DisplayObject* self, MethodEnv* env) {
  const TextFieldCore& f = field(self);
  return stringOf(env, f.textUtf16(0, f.textLength, u"\n"));
}

void TextField_replaceText(qz::DisplayObject* self, int32_t beginIndex, int32_t endIndex, String* newText, MethodEnv* env) {
  if (!newText) playerError(env, BuiltinClass::TypeError, 2007, "text");
  TextFieldCore& f = field(self);
  if (f.hasStyleSheet) playerError(env, BuiltinClass::IllegalOperationError, 2009);
  if (endIndex < beginIndex || beginIndex < 0) return;
  // The range is replaced as script text with the insertion format; the text around it keeps its formats.
  TextFieldCore& laid = laidOut(self);
  const int64_t start = f.selectionStart, end = f.selectionEnd;
  const int64_t from = std::min<int64_t>(beginIndex, f.textLength), to = std::min<int64_t>(endIndex, f.textLength);
  std::u16string inserted = unitsOf(newText);
  std::replace(inserted.begin(), inserted.end(), u'\r', u'\n');
  laid.deleteRange(from, to);
  f.selectionStart = f.selectionEnd = from;
  // The selection is the script's to keep: the insertion leaves it alone.
  f.settingText = true;
  if (!inserted.empty()) f.insertChars(inserted.data(), int32_t(inserted.size()), false);
  f.settingText = false;
  f.selectionStart = std::min<int64_t>(std::min(start, end), f.textLength);
  f.selectionEnd = std::min<int64_t>(std::max(start, end), f.textLength);
  if (f.savedSelectionStart >= 0) f.savedSelectionStart = std::min(f.savedSelectionStart, f.textLength);
  if (f.savedSelectionEnd >= 0) f.savedSelectionEnd = std::min(f.savedSelectionEnd, f.textLength);
  f.boundsValid = false;
  invalidate(self);
}

void TextField_setSelection(qz::DisplayObject* self, int32_t beginIndex, int32_t endIndex, MethodEnv*) {
  TextFieldCore& f = laidOut(self);
  f.setSelection(beginIndex, endIndex, TextFieldCore::CaretView::Scroll, false);
  // Unfocused and not always shown, the selection is remembered for when the focus comes.
  if (!f.hasFocus && !f.alwaysShowSelection) f.selectionStart = f.selectionEnd = 0;
  invalidate(self);
}

// The script selection is replaced as script text: no restriction, no maxChars.
void TextField_replaceSelectedText(qz::DisplayObject* self, String* value, MethodEnv* env) {
  if (!value) playerError(env, BuiltinClass::TypeError, 2007, "text");
  TextFieldCore& f = laidOut(self);
  if (f.hasStyleSheet) playerError(env, BuiltinClass::IllegalOperationError, 2009);
  const auto [a, b] = scriptSelection(f);
  const int64_t visibleStart = f.selectionStart, visibleEnd = f.selectionEnd;
  const bool hidden = !f.hasFocus && !f.alwaysShowSelection;
  f.selectionStart = std::min(a, b);
  f.selectionEnd = std::max(a, b);
  std::u16string units = unitsOf(value);
  std::replace(units.begin(), units.end(), u'\r', u'\n');
  f.insertChars(units.data(), int32_t(units.size()), false);
  if (hidden) {
    f.savedSelectionStart = f.savedSelectionEnd = f.selectionEnd;
    f.selectionStart = std::min<int64_t>(visibleStart, f.textLength);
    f.selectionEnd = std::min<int64_t>(visibleEnd, f.textLength);
  }
  f.boundsValid = false;
  invalidate(self);
}

void TextField_setTextFormat(qz::DisplayObject* self, TextFormatObject* format, int32_t beginIndex, int32_t endIndex,
                             MethodEnv* env) {
  if (!format) playerError(env, BuiltinClass::TypeError, 2007, "format");
  TextFieldCore& f = field(self);
  if (f.hasStyleSheet) playerError(env, BuiltinClass::IllegalOperationError, 2009);
  int64_t first = 0, last = 0;
  checkRange(env, f, beginIndex, endIndex, &first, &last);
  ensureFieldRenderer(f);
  format->record.applyToRange(f, first, last, largeSizes(f));
  if (f.scrollLine != 0) f.scrollLine = std::min(f.scrollLine, f.maxScrollLine());
  f.boundsValid = false;
  invalidate(self);
}

}  // namespace qz::abc_apilib

#endif
