// Font, FontType and FontStyle (font.as): fonts as script sees them. A Font
// is filled from the font character bound to its class, or from a font of
// the movie when enumerated; fonts registered by script are kept in the
// class's two private registries, one entry per full name.
// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apilib/Font.h"
#include "apilib/FontStyle.h"
#include "apilib/FontType.h"
#include "apilib/font_script.h"
#include "apilib_classes.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "display/text/EngineFontCharacters.h"
#include "display/text/FontViews.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "text/fonts/DeviceFonts.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_apilib {

namespace {

constexpr uint16_t kDefineFont = 10;
constexpr uint16_t kDefineFont4 = 91;
const char* const kStyles[4] = {"regular", "bold", "italic", "boldItalic"};


[[noreturn]] void raise(MethodEnv* env, BuiltinClass cls, ErrorId id, const char* argument) {
  PlayerToplevel* top = playerTop(env);
  top->throwPlayerError(cls, id, {env->core()->internLatin1Chars(argument)});
}

// What a font character says of itself.
struct FontFacts {
  std::optional<std::string> name;  ///< UTF-8.
  int style = 0;                    ///< Bit 0 bold, bit 1 italic.
  bool cff = false;
};

std::optional<FontFacts> factsOf(const CharacterRecord* r) {
  const FontDefinition* def = r && r->kind == CharacterKind::Font ? r->definition.font : nullptr;
  if (!def) return std::nullopt;
  FontFacts f;
  if (r->tagCode == kDefineFont4) {
    f.cff = true;
    f.style = def->fontFlags & 3;
    // Only a font that carries its data has a name.
    if (def->fontFlags & 0x04)
      f.name = def->font4Name && *def->font4Name ? std::string(def->font4Name) : std::string("Builtin-Notdef");
    return f;
  }
  if (r->tagCode == kDefineFont) {
    // DefineFontInfo: the name, then flags with bold in bit 1 and italic in bit 2.
    if (!def->infoView) return f;
    f.name = lengthPrefixedName(def->infoView, def->infoLength);
    int32_t at = 1 + def->infoView[0];
    if (at < def->infoLength) f.style = (def->infoView[at] & 0x02 ? 1 : 0) | (def->infoView[at] & 0x04 ? 2 : 0);
    return f;
  }
  f.style = def->fontFlags & 3;
  if (def->tagView && def->tagLength > 2) f.name = lengthPrefixedName(def->tagView + 2, def->tagLength - 2);
  return f;
}

String* text(MethodEnv* env, const std::string& utf8) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(utf8.data()), int32_t(utf8.size()));
}

// Fills the slots of `font` from a font character; nothing for another kind.
void fill(ScriptObject* font, const CharacterRecord* r, MethodEnv* env) {
  std::optional<FontFacts> f = factsOf(r);
  if (!f) return;
  Font_::set__fontStyle(font, env->core()->internLatin1Chars(kStyles[f->style & 3]));
  Font_::set__fontType(font, env->core()->internLatin1Chars(f->cff ? "embeddedCFF" : "embedded"));
  if (f->name) {
    Font_::set__fontName(font, text(env, *f->name));
    Font_::set__fullName(font, text(env, *f->name + " " + kStyles[f->style & 3]));
  }
}

const CharacterRecord* asFont(ScriptCharacter* c) {
  auto* r = dynamic_cast<CharacterRecord*>(c);
  return r && r->kind == CharacterKind::Font ? r : nullptr;
}

// The font character bound to the instance's class, or null. With `strict`
// a class bound to another kind of character stops the content (2136).
const CharacterRecord* boundFont(ScriptObject* self, MethodEnv* env, bool strict) {
  return asFont(playerTop(env)->findSymbolCharacter(self->traits(), strict ? int32_t(CharacterKind::Font) : -1));
}

// A slot read by a getter: filled from the bound font first when empty.
template <class Get>
String* slot(ScriptObject* self, MethodEnv* env, Get get) {
  if (!get(self)) fill(self, boundFont(self, env, true), env);
  return get(self);
}

SwfContent* callerMovie(MethodEnv* env) { return dynamic_cast<SwfContent*>(playerTop(env)->currentMovie()); }

bool deviceFontsListable(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  Player* player = core ? core->player() : nullptr;
  PlayerGlobals* globals = player ? player->globals() : nullptr;
  if (!globals || !globals->config.disableDeviceFontEnumeration) return true;
  const SecurityContext* caller = player->currentSecurityContext();
  return caller && (caller->exactRecord()->isTrusted() || caller->isApplicationContent());
}

ArrayObject* newArray(MethodEnv* env) {
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  return static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
}

ArrayObject* registry(ClassClosure* fontClass, bool cff, MethodEnv* env) {
  ScriptObject* r = cff ? Font_::get_static__registeredCff(fontClass) : Font_::get_static__registered(fontClass);
  if (r) return static_cast<ArrayObject*>(r);
  ArrayObject* made = newArray(env);
  if (cff)
    Font_::set_static__registeredCff(fontClass, made);
  else
    Font_::set_static__registered(fontClass, made);
  return made;
}

std::u16string units(String* s) {
  std::u16string out;
  if (!s) return out;
  for (int32_t i = 0; i < s->length(); ++i) out.push_back(s->charCodeAt(i));
  return out;
}

std::u16string folded(String* s) {
  std::u16string u = units(s);
  for (char16_t& c : u)
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
  return u;
}

// The registered font of `fullName` in the movie's toplevel: the font bound
// to the entry's class. Nothing is made: without a toplevel or a Font class
// nothing was registered.
CharacterRecord* registeredFont(const SwfContent* movie, const char* fullName, bool cff) {
  ScriptDomainRecord* record = const_cast<SwfContent*>(movie)->exactDomainRecord();
  auto* top = record ? dynamic_cast<PlayerToplevel*>(record->toplevel()) : nullptr;
  ClassTable* classes = top ? top->apiClasses() : nullptr;
  ClassClosure* fontClass = classes ? classes->peek(uint32_t(kClass_Font)) : nullptr;
  ScriptObject* list = !fontClass ? nullptr
                       : cff      ? Font_::get_static__registeredCff(fontClass)
                                  : Font_::get_static__registered(fontClass);
  if (!list) return nullptr;
  auto* entries = static_cast<ArrayObject*>(list);
  for (uint32_t i = 0; i < entries->getLength(); ++i) {
    ScriptValue v = entries->getByIndex(i);
    if (!isObjectValue(v) || isNullValue(v)) continue;
    String* key = Font_::get__fullName(valueObject(v));
    if (!key || std::strcmp(Utf8StringCopy(key).c_str(), fullName) != 0) continue;
    auto* c = dynamic_cast<CharacterRecord*>(
        top->findSymbolCharacter(valueObject(v)->traits(), int32_t(CharacterKind::Font)));
    if (c) return c;
  }
  return nullptr;
}

}  // namespace

// FontType, FontStyle and Font are typed: the generator defines their script.
void FontType_ctor(as::FontType, MethodEnv*) {}
void FontStyle_ctor(as::FontStyle, MethodEnv*) {}
void Font_ctor(as::Font, MethodEnv*) {}

ArrayObject* Font_static_enumerateFonts(ClassClosure* self, bool enumerateDeviceFonts, MethodEnv* env) {
  AotFrame frame(env);
  // The named fonts of the movie and of the movies it loaded, each movie's
  // shape-record fonts first, one per name and style. The walk ends before
  // any Font is made (which may collect, and so end loads): it lists the
  // movies as they were at the call.
  std::vector<const CharacterRecord*> named;
  SwfContent* caller = callerMovie(env);
  if (caller && caller->movie()) caller = caller->movie();
  for (SwfContent* movie : caller ? caller->withLoadedMovies() : std::vector<SwfContent*>()) {
    std::set<std::string> seen;
    for (int table = 0; table < 2; ++table) {
      for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        const CharacterRecord* r = movie->findCharacter(uint16_t(id));
        std::optional<FontFacts> f = factsOf(r);
        if (!f || !f->name || f->cff != (table == 1)) continue;
        if (seen.insert(std::string(1, char('0' + table * 4 + f->style)) + *f->name).second) named.push_back(r);
      }
    }
  }
  // The fonts gathered in a script array: each Font made may collect, and
  // memory of our own would hide the earlier ones from the collector.
  ArrayObject* fonts = newArray(env);
  auto add = [&](ScriptObject* font) {
    ScriptValue v = objectToValue(font);
    fonts->push(&v, 1);
  };
  for (const CharacterRecord* r : named) {
    ScriptValue argv[1] = {objectToValue(self)};
    ScriptObject* font = valueObject(self->construct(0, argv));
    fill(font, r, env);
    add(font);
  }
  for (bool cff : {false, true}) {
    ArrayObject* r = registry(self, cff, env);
    for (uint32_t i = 0; i < r->getLength(); ++i) {
      ScriptValue v = r->getByIndex(i);
      if (isObjectValue(v) && !isNullValue(v)) add(valueObject(v));
    }
  }
  // The device's families, unless the settings keep them from content that is neither trusted nor the application's.
  if (enumerateDeviceFonts && deviceFontsListable(env)) {
    for (const std::string& family : deviceFontFamilies()) {
      ScriptValue argv[1] = {objectToValue(self)};
      ScriptObject* font = valueObject(self->construct(0, argv));
      add(font);
      Font_::set__fontName(font, text(env, family));
      Font_::set__fontStyle(font, env->core()->internLatin1Chars(kStyles[0]));
      Font_::set__fontType(font, env->core()->internLatin1Chars("device"));
    }
  }
  // By name, ignoring ASCII case; equal names keep their order. The keys
  // name the fonts by their place in the array, which keeps them.
  std::vector<std::pair<std::u16string, uint32_t>> keyed;
  for (uint32_t i = 0; i < fonts->getLength(); ++i)
    keyed.emplace_back(folded(Font_get_fontName(valueObject(fonts->getByIndex(i)), env)), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  ArrayObject* out = newArray(env);
  for (const auto& k : keyed) {
    ScriptValue v = fonts->getByIndex(k.second);
    out->push(&v, 1);
  }
  return out;
}

void Font_static_registerFont(ClassClosure* self, ClassClosure* font, MethodEnv* env) {
  AotFrame frame(env);
  // Lookups by name search the registries from the first registration on.
  static const bool hooked = (SwfContent::setRegisteredFontHook(&registeredFont), true);
  (void)hooked;
  if (!font) raise(env, BuiltinClass::TypeError, ErrorId::NullParameter, "font");
  PlayerToplevel* top = playerTop(env);
  const CharacterRecord* r = asFont(top->findSymbolCharacter(font->instanceTraits(), -1));
  if (!r) raise(env, BuiltinClass::ArgumentError, ErrorId::InvalidArgumentValue, "font");
  ScriptValue argv[1] = {objectToValue(font)};
  ScriptObject* instance = valueObject(font->construct(0, argv));
  fill(instance, r, env);
  String* key = Font_::get__fullName(instance);
  const bool cff = r->tagCode == kDefineFont4;
  ArrayObject* list = registry(self, cff, env);
  // One entry per full name: an earlier one goes first.
  const std::u16string wanted = units(key);
  ArrayObject* kept = newArray(env);
  for (uint32_t i = 0; i < list->getLength(); ++i) {
    ScriptValue v = list->getByIndex(i);
    if (!isObjectValue(v) || isNullValue(v)) continue;
    if (key && units(Font_::get__fullName(valueObject(v))) == wanted) continue;
    kept->push(&v, 1);
  }
  ScriptValue v = objectToValue(instance);
  kept->push(&v, 1);
  if (cff)
    Font_::set_static__registeredCff(self, kept);
  else
    Font_::set_static__registered(self, kept);
}

void Font_static_registerFontFromByteArray(ClassClosure*, ByteArrayObject*, MethodEnv* env) {
  AotFrame frame(env);
  playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, 2014);
}

String* Font_get_fontName(ScriptObject* self, MethodEnv* env) { return slot(self, env, Font_::get__fontName); }
String* Font_get_fontStyle(ScriptObject* self, MethodEnv* env) { return slot(self, env, Font_::get__fontStyle); }
String* Font_get_fontType(ScriptObject* self, MethodEnv* env) { return slot(self, env, Font_::get__fontType); }

bool Font_hasGlyphs(ScriptObject* self, String* str, MethodEnv* env) {
  AotFrame frame(env);
  if (!str) raise(env, BuiltinClass::TypeError, ErrorId::NullParameter, "string");
  const CharacterRecord* r = boundFont(self, env, false);
  if (!r) {
    // Unbound: the movie's font of the instance's full name.
    String* type = Font_get_fontType(self, env);
    String* name = Font_::get__fontName(self);
    String* style = Font_::get__fontStyle(self);
    SwfContent* movie = callerMovie(env);
    // Device fonts have no full name: no glyphs are known for them.
    if (!movie || !name || !style || !Font_::get__fullName(self)) return false;
    int styleBits = 0;
    for (int i = 0; i < 4; ++i)
      if (units(style) == units(env->core()->internLatin1Chars(kStyles[i]))) styleBits = i;
    const bool cff = type && units(type) == u"embeddedCFF";
    Utf8StringCopy utf8(name);
    r = asFont(movie->findFontByName(utf8.c_str(), uint8_t(styleBits), cff ? FontTable::Font4 : FontTable::Classic,
                                     false));
    if (!r) return false;
  }
  if (r->tagCode == kDefineFont4) {
    if (!characterFontFace(r)) return false;
    for (int32_t i = 0; i < str->length(); ++i)
      if (characterGlyphIndex(r, str->charCodeAt(i)) == 0xFFFF) return false;
    return true;
  }
  FontView* view = fontView(r);
  if (!view || (codeTableOffset(view->font) < 0 && view->font.tagCode != kDefineFont)) return false;
  for (int32_t i = 0; i < str->length(); ++i)
    if (glyphIndexForCode(view->font, str->charCodeAt(i)) < 0) return false;
  return true;
}

}  // namespace qz::abc_apilib

#endif  // the API block
