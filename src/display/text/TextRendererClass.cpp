// TextRenderer and CSMSettings (text_renderer.as): the anti-aliasing settings
// content sets. The override and the maximal level are the root movie's;
// tables go to the root movie for content before version 10, else to the
// movie whose code calls. The display mode stays grey whatever is asked.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <cstdint>
#include <string>
#include <vector>

#include "apilib/CSMSettings.h"
#include "apilib/TextRenderer.h"
#include "apilib/text_renderer_script.h"
#include "apilib_classes.h"
#include "display/list/MainStage.h"
#include "display/swf/SwfContent.h"
#include "display/text/AntiAliasSettings.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "text/fonts/CsmTables.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {


// The player's first movie: the main stage's root timeline, or SWF content itself.
SwfContent* rootMovie(MethodEnv* env) {
  Player* p = PlayerVmCore::playerOf(env);
  if (!p || p->movies().empty()) return nullptr;
  if (auto* stage = dynamic_cast<MainStage*>(p->movies().front())) return stage->rootTimeline();
  return dynamic_cast<SwfContent*>(p->movies().front());
}

[[noreturn]] void nullArgument(MethodEnv* env, const char* name) {
  playerTop(env)->throwPlayerError(BuiltinClass::TypeError, ErrorId::NullParameter, {env->core()->internLatin1Chars(name)});
}

bool is(String* s, const char* text) { return s && s->equalsCString(text); }

}  // namespace

// CSMSettings and TextRenderer are typed: the generator defines their script.
void CSMSettings_ctor(as::CSMSettings self, double fontSize_, double insideCutoff_, double outsideCutoff_,
                      MethodEnv*) {
  self.fontSize(fontSize_);
  self.insideCutoff(insideCutoff_);
  self.outsideCutoff(outsideCutoff_);
}

void TextRenderer_ctor(as::TextRenderer, MethodEnv*) {}

String* TextRenderer_static_get_antiAliasType(ClassClosure*, MethodEnv* env) {
  SwfContent* root = rootMovie(env);
  const int32_t value = root ? root->antiAliasOverride() : 999;
  return env->core()->internLatin1Chars(value == 1 ? "on" : value == 999 ? "default" : "off");
}

// The next drawing takes the new override; nothing is drawn again for it now.
void TextRenderer_static_set_antiAliasType(ClassClosure*, String* value, MethodEnv* env) {
  AotFrame frame(env);
  if (!value) nullArgument(env, "antialiasType");
  const int32_t override = is(value, "on") ? 1 : is(value, "default") ? 999 : 0;
  if (SwfContent* root = rootMovie(env)) root->setAntiAliasOverride(override);
}

int32_t TextRenderer_static_get_maxLevel(ClassClosure*, MethodEnv* env) { return csmMaxLevel(rootMovie(env)); }

void TextRenderer_static_set_maxLevel(ClassClosure*, int32_t value, MethodEnv* env) {
  AotFrame frame(env);
  setCsmMaxLevel(rootMovie(env), value);
}

// Sub-pixel glyphs are never drawn for content: the mode reads grey.
String* TextRenderer_static_get_displayMode(ClassClosure*, MethodEnv* env) {
  return env->core()->internLatin1Chars("crt");
}

void TextRenderer_static_set_displayMode(ClassClosure*, String*, MethodEnv* env) { AotFrame frame(env); }

void TextRenderer_static_setAdvancedAntiAliasingTable(ClassClosure*, String* fontName_, String* fontStyle_,
                                                      String* colorType_, ArrayObject* table_, MethodEnv* env) {
  AotFrame frame(env);
  if (!fontName_) nullArgument(env, "fontName");
  if (!fontStyle_) nullArgument(env, "fontStyle");
  if (!colorType_) nullArgument(env, "colorType");
  const int32_t style =
      is(fontStyle_, "bold") ? 1 : is(fontStyle_, "italic") ? 2 : is(fontStyle_, "boldItalic") ? 3 : 0;
  const int32_t colorClass = is(colorType_, "light") ? 1 : 0;
  Player* player = PlayerVmCore::playerOf(env);
  SwfContent* movie = player && player->effectiveSwfVersion() < 10
                          ? rootMovie(env)
                          : dynamic_cast<SwfContent*>(playerTop(env)->currentMovie());
  if (!movie) return;
  Utf8StringCopy name(fontName_);
  const std::string fontName(name.c_str(), size_t(name.length()));
  // 1. The font the table is for chooses its table again, table or not.
  registerCsmTable(movie, fontName, style, colorClass, nullptr);
  if (!table_) return;
  // 2. Every entry is checked before any is taken.
  ClassClosure* settingsClass = apiBaseClass(env, kClass_CSMSettings);
  const uint32_t count = table_->readLength();
  std::vector<CsmSettingsValues> values;
  values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ScriptValue v = table_->getByIndex(i);
    if (!settingsClass->isType(v)) {
      playerTop(env)->throwPlayerError(BuiltinClass::TypeError, ErrorId::ParameterWrongType, {env->core()->internLatin1Chars("4"),
                                                                       env->core()->internLatin1Chars("CSMSettings")});
    }
    ScriptObject* entry = valueObject(v);
    values.push_back(CsmSettingsValues{float(CSMSettings_::get_fontSize(entry)),
                                       float(CSMSettings_::get_insideCutoff(entry)),
                                       float(CSMSettings_::get_outsideCutoff(entry))});
  }
  // 3. The movie's table of the name and style takes the entries; its display draws again.
  registerCsmTable(movie, fontName, style, colorClass, &values);
}

}  // namespace qz::abc_apilib

#endif  // the API block
