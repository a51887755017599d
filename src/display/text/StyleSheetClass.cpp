// StyleSheet (style_sheet.as): compiled bodies, each under the ActionScript
// it stands for, and the natives that read CSS text through the text
// fields' reader.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <string>
#include <vector>

#include "apilib/StyleSheet.h"
#include "apilib/TextField.h"
#include "apilib/TextFormat.h"
#include "apilib_block.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "memory/base/TextEncoding.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/StyleSheetText.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/global/GlobalFunctions.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {

using namespace as;

namespace {

String* stringOf(MethodEnv* env, const std::string& text) {
  return String::fromUtf8(env->core(), reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

bool isNullish(ScriptValue v) { return isNullValue(v) || isUndefinedValue(v); }

// The name lower-cased; TypeError 1009 for a null name, as its toLowerCase() would raise.
String* lowered(MethodEnv* env, String* name) {
  if (!name) aotThrowNullReference(env);
  return name->toLowerCase();
}

ScriptValue getOf(MethodEnv* env, ScriptValue object, String* key) { return env->toplevel()->getPublicProperty(object, key); }
void setOf(MethodEnv* env, ScriptValue object, String* key, ScriptValue value) {
  env->toplevel()->setPublicProperty(object, key, value);
}

}  // namespace

// public function StyleSheet() {
//   _css = {};
//   super(null);
//   _styles = {};
// }
void StyleSheet_ctor(StyleSheet self, MethodEnv* env) {
  AotBody cx(env);
  self._css(cx.newObject());
  cx.constructSuper(self, kNullObjectValue);
  self._styles(cx.newObject());
}

// private function get _styles():Object { return _stylesTable; }
ScriptValue StyleSheet_get__styles(StyleSheet self, MethodEnv*) { return self._stylesTable(); }

// private function set _styles(value:Object):void { if (value is Object) _stylesTable = value; }
void StyleSheet_set__styles(StyleSheet self, ScriptValue value_, MethodEnv*) {
  if (isObjectValue(value_) && !isNullValue(value_)) self._stylesTable(value_);
}

// public function getStyle(styleName:String):Object { return _copy(_css[styleName.toLowerCase()]); }
ScriptValue StyleSheet_getStyle(StyleSheet self, String* styleName_, MethodEnv* env) {
  AotBody cx(env);
  String* name = lowered(env, styleName_);
  return self._copy(getOf(env, self._css(), name));
}

// public function setStyle(styleName:String, styleObject:Object):void {
//   var lower:String = styleName.toLowerCase();
//   _css[lower] = _copy(styleObject);
//   doTransform(lower);
//   _update();
// }
void StyleSheet_setStyle(StyleSheet self, String* styleName_, ScriptValue styleObject_, MethodEnv* env) {
  AotBody cx(env);
  String* lower = lowered(env, styleName_);
  setOf(env, self._css(), lower, self._copy(styleObject_));
  self.doTransform(lower);
  self._update();
}

// public function clear():void { _css = {}; _styles = {}; _update(); }
void StyleSheet_clear(StyleSheet self, MethodEnv* env) {
  AotBody cx(env);
  self._css(cx.newObject());
  self._styles(cx.newObject());
  self._update();
}

// public function get styleNames():Array {
//   var names:Array = [];
//   for (var name:String in _css) names.push(name);
//   return names;
// }
ArrayObject* StyleSheet_get_styleNames(StyleSheet self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue names = cx.newArray();
  ScriptValue css = self._css();
  uint32_t n = 0;
  if (isObjectValue(css) && !isNullValue(css)) {
    ScriptObject* o = valueObject(css);
    for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i)) cx.setAt(names, n++, o->nextName(i));
  }
  return static_cast<ArrayObject*>(valueObject(names));
}

// public function transform(formatObject:Object):TextFormat {
//   if (formatObject == null) return null;
//   var format:TextFormat = new TextFormat();
//   if (formatObject.textAlign) format.align = formatObject.textAlign;
//   var size:Number = parseInt(formatObject.fontSize);
//   if (formatObject.fontSize && size > 0) format.size = size;
//   if (formatObject.textDecoration == "none") format.underline = false;
//   else if (formatObject.textDecoration == "underline") format.underline = true;
//   if (formatObject.marginLeft) format.leftMargin = parseInt(formatObject.marginLeft);
//   if (formatObject.marginRight) format.rightMargin = parseInt(formatObject.marginRight);
//   if (formatObject.leading) format.leading = parseInt(formatObject.leading);
//   if (formatObject.kerning == "true") format.kerning = 1;
//   else if (formatObject.kerning == "false") format.kerning = 0;
//   else format.kerning = parseInt(formatObject.kerning);
//   if (formatObject.letterSpacing) format.letterSpacing = parseFloat(formatObject.letterSpacing);
//   if (formatObject.fontFamily) format.font = _parseCSSFontFamily(formatObject.fontFamily);
//   if (formatObject.display) format.display = formatObject.display;
//   if (formatObject.fontWeight == "bold") format.bold = true;
//   else if (formatObject.fontWeight == "normal") format.bold = false;
//   if (formatObject.fontStyle == "italic") format.italic = true;
//   else if (formatObject.fontStyle == "normal") format.italic = false;
//   if (formatObject.textIndent) format.indent = parseInt(formatObject.textIndent);
//   if (formatObject.color) format.color = _parseColor(formatObject.color);
//   return format;
// }
TextFormat StyleSheet_transform(StyleSheet self, ScriptValue formatObject_, MethodEnv* env) {
  AotBody cx(env);
  if (isNullish(formatObject_)) return nullptr;
  TextFormat format = TextFormat::make(cx);
  Toplevel* top = env->toplevel();
  auto property = [&](PoolName n) { return cx.get(formatObject_, n); };
  auto truthy = [](ScriptValue v) { return aotIsTrueValue(v) || valueToBoolean(v); };
  auto integer = [&](ScriptValue v) { return parseInt(top, cx.toStr(v), 0); };
  auto is = [&](ScriptValue v, PoolString s) { return aotEquals(env, v, cx.box(s)) != 0; };
  const ScriptValue align = property("textAlign"_name);
  if (truthy(align)) format.align(cx.toStr(align));
  const ScriptValue fontSize = property("fontSize"_name);
  const double size = integer(fontSize);
  if (truthy(fontSize) && size > 0) format.size(cx.box(size));
  const ScriptValue decoration = property("textDecoration"_name);
  if (is(decoration, "none"_str)) format.underline(booleanToValue(false));
  else if (is(decoration, "underline"_str)) format.underline(booleanToValue(true));
  const ScriptValue marginLeft = property("marginLeft"_name);
  if (truthy(marginLeft)) format.leftMargin(cx.box(integer(marginLeft)));
  const ScriptValue marginRight = property("marginRight"_name);
  if (truthy(marginRight)) format.rightMargin(cx.box(integer(marginRight)));
  const ScriptValue leading = property("leading"_name);
  if (truthy(leading)) format.leading(cx.box(integer(leading)));
  const ScriptValue kerning = property("kerning"_name);
  if (is(kerning, "true"_str)) format.kerning(intToValue(1));
  else if (is(kerning, "false"_str)) format.kerning(intToValue(0));
  else format.kerning(cx.box(integer(kerning)));
  const ScriptValue letterSpacing = property("letterSpacing"_name);
  if (truthy(letterSpacing)) format.letterSpacing(cx.box(parseFloat(top, cx.toStr(letterSpacing))));
  const ScriptValue family = property("fontFamily"_name);
  if (truthy(family)) format.font(self._parseCSSFontFamily(cx.toStr(family)));
  const ScriptValue display = property("display"_name);
  if (truthy(display)) format.display(cx.toStr(display));
  const ScriptValue weight = property("fontWeight"_name);
  if (is(weight, "bold"_str)) format.bold(booleanToValue(true));
  else if (is(weight, "normal"_str)) format.bold(booleanToValue(false));
  const ScriptValue style = property("fontStyle"_name);
  if (is(style, "italic"_str)) format.italic(booleanToValue(true));
  else if (is(style, "normal"_str)) format.italic(booleanToValue(false));
  const ScriptValue indent = property("textIndent"_name);
  if (truthy(indent)) format.indent(cx.box(integer(indent)));
  const ScriptValue color = property("color"_name);
  if (truthy(color)) format.color(cx.box(self._parseColor(cx.toStr(color))));
  return format;
}

// public function parseCSS(CSSText:String):void {
//   var parsed:Object = _parseCSSInternal(CSSText);
//   if (parsed != null) {
//     for (var name:* in parsed) {
//       var key:String = String(name);
//       _css[key] = _copy(parsed[name]);
//       doTransform(key);
//     }
//   }
//   _update();
// }
void StyleSheet_parseCSS(StyleSheet self, String* CSSText_, MethodEnv* env) {
  AotBody cx(env);
  const ScriptValue parsed = self._parseCSSInternal(CSSText_);
  if (isObjectValue(parsed) && !isNullValue(parsed)) {
    ScriptObject* o = valueObject(parsed);
    for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i)) {
      String* key = cx.toStr(o->nextName(i));
      setOf(env, self._css(), key, self._copy(getOf(env, parsed, key)));
      self.doTransform(key);
    }
  }
  self._update();
}

// private function doTransform(n:String):void { _styles[n] = transform(_css[n]); }
void StyleSheet_doTransform(StyleSheet self, String* n_, MethodEnv* env) {
  AotBody cx(env);
  const TextFormat made = self.transform(getOf(env, self._css(), n_));
  setOf(env, self._styles(), n_, cx.box(made));
}

// private function _copy(o:Object):Object {
//   if (typeof o != "object") return null;
//   var copy:Object = {};
//   for (var p:* in o) copy[p] = o[p];
//   return copy;
// }
ScriptValue StyleSheet__copy(StyleSheet, ScriptValue o_, MethodEnv* env) {
  AotBody cx(env);
  const bool object = isNullValue(o_) || (isObjectValue(o_) && env->core()->typeOf(o_)->equalsCString("object"));
  if (!object) return kNullObjectValue;
  ScriptValue copy = cx.newObject();
  if (isNullValue(o_)) return copy;
  ScriptObject* from = valueObject(o_);
  for (int32_t i = from->nextNameIndex(0); i > 0; i = from->nextNameIndex(i)) {
    String* key = cx.toStr(from->nextName(i));
    setOf(env, copy, key, from->nextValue(i));
  }
  return copy;
}

// ---- natives ----

// Every text field on the player's stages whose sheet this is takes its markup again with the styles as they are now.
void StyleSheet__update(events::EventDispatcherObject* self, MethodEnv* env) {
  PlayerVmCore* pc = PlayerVmCore::of(env->core());
  Player* player = pc ? pc->player() : nullptr;
  if (!player) return;
  std::vector<DisplayNode*> pending;
  for (PlayerStageHooks* hooks : player->stages())
    if (auto* stage = dynamic_cast<MainStage*>(hooks); stage && stage->stageNode()) pending.push_back(stage->stageNode());
  while (!pending.empty()) {
    DisplayNode* node = pending.back();
    pending.pop_back();
    for (DisplayNode* child = node->firstChild(); child; child = child->nextSibling()) pending.push_back(child);
    TextFieldCore* field = node->textField();
    qz::DisplayObject* object = field && field->hasStyleSheet ? qz::DisplayObject::ofNode(node) : nullptr;
    if (!object || TextField(object)._styleSheet().raw() != self) continue;
    field->importHtmlText(field->styledSource);
    field->boundsValid = false;
    node->setRenderCache(nullptr);
    node->invalidate();
  }
}

// Selector (lower-cased) -> {property: value String}; null for CSS with a syntax error.
ScriptValue StyleSheet__parseCSSInternal(events::EventDispatcherObject*, String* cssText_, MethodEnv* env) {
  AotBody cx(env);
  const std::optional<CssStyles> styles = parseCss(utf8String(cssText_));
  if (!styles) return kNullObjectValue;
  ScriptValue out = cx.newObject();
  for (const auto& [selector, declarations] : *styles) {
    ScriptValue style = cx.newObject();
    for (const auto& [name, value] : declarations)
      setOf(env, style, stringOf(env, name), stringToValue(stringOf(env, value)));
    setOf(env, out, stringOf(env, selector), style);
  }
  return out;
}

String* StyleSheet__parseCSSFontFamily(events::EventDispatcherObject*, String* fontFamily_, MethodEnv* env) {
  const std::optional<std::string> faces = parseCssFontFamily(utf8String(fontFamily_));
  return faces ? stringOf(env, *faces) : nullptr;
}

uint32_t StyleSheet__parseColor(events::EventDispatcherObject*, String* color_, MethodEnv*) {
  return parseCssColor(utf8String(color_));
}

}  // namespace qz::abc_apilib

#endif
