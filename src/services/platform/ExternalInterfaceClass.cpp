// pryle.external:ExternalInterface (external_interface.as): the natives over the player's scripting host (none on
// this device), the string quoting of the host's script language, and the compiled marshalling of values to and
// from the XML and script-text forms.
#include "services/platform/ExternalInterfaceHost.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "apilib/ExternalInterface.h"
#include "apilib_block.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyExternalInterface.h"
#include "security/SecurityContext.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Namespace.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/TraitsBindings.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/names/Multiname.h"
#include "vm/object/FunctionObject.h"

namespace qz::external {

namespace {

// What the external interface keeps per player: its host, whether the prelude ran, and the security context
// that registered each callback name (the callbacks themselves stay with their wrappers in the host).
struct InterfaceState : PlayerVmCore::CoreService {
  ExternalInterfaceHost* host = nullptr;  ///< not owned
  bool preludeEvaluated = false;
  bool callingOut = false;  ///< set while the host evaluates script text for content
  std::unordered_map<std::string, SecurityContext*> callbacks;  ///< contexts live as long as their player
};

InterfaceState* stateOf(PlayerVmCore* core) {
  if (!core) return nullptr;
  auto* s = static_cast<InterfaceState*>(core->externalInterfaceState());
  if (!s) {
    core->setExternalInterfaceState(std::make_unique<InterfaceState>());
    s = static_cast<InterfaceState*>(core->externalInterfaceState());
  }
  return s;
}

}  // namespace

void setExternalInterfaceHost(Player* player, ExternalInterfaceHost* host) {
  if (InterfaceState* s = player ? stateOf(player->vmCore()) : nullptr) s->host = host;
}

std::string quotedScriptString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '/': out += "\\/"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace qz::external

namespace qz::abc_apilib {

using namespace as;

namespace {

// The host prelude: the host-side halves of the XML form, evaluated once per player.
constexpr const char* kEiPrelude =
    "function __pryle__arrayToXML(obj) {"
    "var s = \"<array>\";"
    "for (var i=0; i<obj.length; i++) {"
    "s += \"<property id=\\\"\" + i + \"\\\">\" + __pryle__toXML(obj[i]) + \"</property>\";"
    "}"
    "return s+\"</array>\";"
    "}"
    "function __pryle__argumentsToXML(obj,index) {"
    "var s = \"<arguments>\";"
    "for (var i=index; i<obj.length; i++) {"
    "s += __pryle__toXML(obj[i]);"
    "}"
    "return s+\"</arguments>\";"
    "}"
    "function __pryle__objectToXML(obj) {"
    "var s = \"<object>\";"
    "for (var prop in obj) {"
    "s += \"<property id=\\\"\" + prop + \"\\\">\" + __pryle__toXML(obj[prop]) + \"</property>\";"
    "}"
    "return s+\"</object>\";"
    "}"
    "function __pryle__escapeXML(s) {"
    "return s.replace(/&/g, \"&amp;\").replace(/</g, \"&lt;\").replace(/>/g, \"&gt;\")"
    ".replace(/\"/g, \"&quot;\").replace(/'/g, \"&apos;\");"
    "}"
    "function __pryle__toXML(value) {"
    "var type = typeof(value);"
    "if (type == \"string\") {"
    "return \"<string>\" + __pryle__escapeXML(value) + \"</string>\";"
    "} else if (type == \"undefined\") {"
    "return \"<undefined/>\";"
    "} else if (type == \"number\") {"
    "return \"<number>\" + value + \"</number>\";"
    "} else if (value == null) {"
    "return \"<null/>\";"
    "} else if (type == \"boolean\") {"
    "return value ? \"<true/>\" : \"<false/>\";"
    "} else if (value instanceof Date) {"
    "return \"<date>\" + value.getTime() + \"</date>\";"
    "} else if (value instanceof Array) {"
    "return __pryle__arrayToXML(value);"
    "} else if (type == \"object\") {"
    "return __pryle__objectToXML(value);"
    "} else {"
    "return \"<null/>\";"
    "}"
    "}";

String* eiText(MethodEnv* env, const std::string& s) {
  return String::fromUtf8(env->core(), reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

PlayerToplevel* eiTop(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

Player* eiPlayer(MethodEnv* env) {
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  return core ? core->player() : nullptr;
}

external::InterfaceState* eiState(MethodEnv* env) {
  return external::stateOf(PlayerVmCore::of(env->core()));
}

// The host when the calling content may script it; otherwise null, after SecurityError 2060 when `raise`.
external::ExternalInterfaceHost* eiScriptableHost(MethodEnv* env, bool raise) {
  Player* player = eiPlayer(env);
  SecurityContext* caller = eiTop(env)->callerSecurityContext();
  if (!player || !player->mayScriptHost(caller, true)) {
    if (!raise) return nullptr;
    SecurityContext* page = nullptr;
    if (player) player->hostPageSecurityContext(&page, true);
    String* from = eiText(env, caller ? caller->url() : std::string("<unknown>"));
    String* to = eiText(env, page ? page->url() : std::string("<unknown>"));
    eiTop(env)->throwPlayerError(BuiltinClass::SecurityError, 2060, {from, to});
  }
  external::InterfaceState* state = eiState(env);
  return state ? state->host : nullptr;
}

String* eiAnswer(MethodEnv* env, const std::optional<std::string>& text) { return text ? eiText(env, *text) : nullptr; }

bool eiIsA(AotBody& cx, ScriptValue v, ScriptValue cls) { return aotIsTypeLate(cx.env(), v, cls) != 0; }

}  // namespace

// ---- natives ---------------------------------------------------------------------------------------

// Only the root player's content reaches a host, and only one that takes calls.
bool ExternalInterface_static_get_available(ClassClosure*, MethodEnv* env) {
  Player* player = eiPlayer(env);
  if (!player || !player->isRootPlayer()) return false;
  external::InterfaceState* state = eiState(env);
  return state && state->host && state->host->available();
}

String* ExternalInterface_static_get_objectID(ClassClosure*, MethodEnv* env) {
  Player* player = eiPlayer(env);
  if (!player || !player->isRootPlayer()) return nullptr;
  external::InterfaceState* state = eiState(env);
  return state && state->host ? eiAnswer(env, state->host->objectId()) : nullptr;
}

// No ActiveX container embeds this player.
bool ExternalInterface_static_get_activeX(ClassClosure*, MethodEnv*) { return false; }

// The prelude once per player, whatever the host answers.
void ExternalInterface_static__initJS(ClassClosure*, MethodEnv* env) {
  external::InterfaceState* state = eiState(env);
  if (!state || state->preludeEvaluated) return;
  if (external::ExternalInterfaceHost* host = eiScriptableHost(env, true)) {
    const bool was = state->callingOut;
    state->callingOut = true;
    (void)host->evaluate(kEiPrelude);
    state->callingOut = was;
  }
  state->preludeEvaluated = true;
}

// 1. Nothing once the content was aborted. 2. Not null (2007). 3. Nothing for an empty text. 4. The access
// test (2060). 5. The host evaluates, with the calling-out flag set. 6. Its result as a String, or null.
String* ExternalInterface_static__evalJS(ClassClosure*, String* expression_, MethodEnv* env) {
  Player* player = eiPlayer(env);
  if (player && player->isContentAborted()) return nullptr;
  if (!expression_) throwError(env, ErrorId::NullParameter, "expression");
  const std::string text = utf8String(expression_);
  if (text.empty()) return nullptr;
  external::ExternalInterfaceHost* host = eiScriptableHost(env, true);
  external::InterfaceState* state = eiState(env);
  if (!host || !state) return nullptr;
  const bool was = state->callingOut;
  state->callingOut = true;
  std::optional<std::string> result = host->evaluate(text);
  state->callingOut = was;
  return eiAnswer(env, result);
}

// As _evalJS, without the flag; a refused access answers null.
String* ExternalInterface_static__callOut(ClassClosure*, String* request_, MethodEnv* env) {
  if (!request_) throwError(env, ErrorId::NullParameter, "request");
  const std::string text = utf8String(request_);
  if (text.empty()) return nullptr;
  external::ExternalInterfaceHost* host = eiScriptableHost(env, false);
  return host ? eiAnswer(env, host->callOut(text)) : nullptr;
}

// A name registered by content that the new caller may not reach stays its (2059); otherwise the new one
// replaces it, and the host hears the name.
void ExternalInterface_static__addCallback(ClassClosure* self, String* functionName_, FunctionObject* closure_, bool,
                                          MethodEnv* env) {
  if (!functionName_) throwError(env, ErrorId::NullParameter, "name");
  external::InterfaceState* state = eiState(env);
  if (!state) return;
  const std::string name = utf8String(functionName_);
  SecurityContext* caller = eiTop(env)->callerSecurityContext();
  // One registry for both script layers: the older layer's registry knows
  // who holds the name in either.
  Player* player = PlayerVmCore::playerOf(env);
  legacy::LegacyRuntime* older = player ? player->legacyRuntime() : nullptr;
  SecurityContext* owner = older ? older->externalCallbacks().ownerOf(name) : nullptr;
  if (!owner) {
    auto found = state->callbacks.find(name);
    if (found != state->callbacks.end()) owner = found->second;
  }
  if (owner && caller && owner != caller && !caller->canAccess(owner)) {
    eiTop(env)->throwPlayerError(BuiltinClass::SecurityError, 2059,
                                 {eiText(env, caller->url()), eiText(env, owner->url())});
  }
  state->callbacks[name] = caller;
  if (older) older->externalCallbacks().takenByOtherLayer(name, caller);
  // The wrapper is kept where the collector sees it, under its name.
  AotBody cx(env);
  ExternalInterfaceClass cls(self);
  if (isNullOrUndefined(cls._callbacks())) cls._callbacks(cx.newObject());
  Multiname m(env->core()->publicNamespaceForCurrentApi(), env->core()->internString(functionName_));
  env->toplevel()->setProperty(cls._callbacks(), &m, closure_ ? objectToValue(closure_) : kNullObjectValue,
                               env->toplevel()->dispatchTableOf(cls._callbacks()));
  if (state->host) state->host->callbackAdded(name);
}

// The names to marshal: the public variables and getters of the object's class (base classes first), then, of
// a dynamic object, its own properties whose values are no functions.
ArrayObject* ExternalInterface_static__getPropNames(ClassClosure*, ScriptValue obj_, MethodEnv* env) {
  AotBody cx(env);
  auto* out = static_cast<ArrayObject*>(valueObject(cx.newArray()));
  if (!isObjectValue(obj_)) return out;
  ScriptObject* object = valueObject(obj_);
  VmCore* core = env->core();
  Traits* traits = object->traits();
  std::vector<String*> names;
  if (TraitsBindings* bindings = traits ? traits->getBindings(env->toplevel()) : nullptr) {
    std::vector<TraitsBindings*> levels;
    for (TraitsBindings* tb = bindings; tb; tb = tb->base()) levels.push_back(tb);
    struct Ctx {
      VmCore* core;
      Traits* traits;
      std::vector<String*>* names;
    } ctx{core, traits, &names};
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
      (*level)->forEachOwnBinding(
          [](void* c, String* name, Namespace* ns, Binding) {
            auto* k = static_cast<Ctx*>(c);
            if (!ns || !ns->isPublic() || (ns->uri() && !ns->uri()->isEmpty())) return;
            for (String* seen : *k->names) {
              if (seen == name) return;
            }
            Binding b = k->traits->getBindings()->findBinding(name, ns);
            const BindingKind kind = bindingKind(b);
            if (kind == BindingKind::VarSlot || kind == BindingKind::Getter || kind == BindingKind::GetSet) {
              k->names->push_back(name);
            }
          },
          &ctx);
    }
  }
  if (traits && traits->isDynamic()) {
    for (int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i)) {
      ScriptValue value = object->nextValue(i);
      if (isObjectValue(value) && valueObject(value)->asFunctionObject()) continue;
      names.push_back(aotCoerceToString(env, object->nextName(i)));
    }
  }
  for (uint32_t i = 0; i < names.size(); ++i) out->setByIndex(i, stringToValue(names[i]));
  return out;
}

String* ExternalInterface_static__quotedStringFromString(ClassClosure*, String* string_, MethodEnv* env) {
  if (!string_) throwError(env, ErrorId::NullParameter, "string");
  return eiText(env, external::quotedScriptString(utf8String(string_)));
}

// The error's string form, quoted as any string: at every version (see quotedScriptString).
String* ExternalInterface_static__quotedStringFromError(ClassClosure*, ScriptValue error_, MethodEnv* env) {
  if (isNullOrUndefined(error_)) throwError(env, ErrorId::NullParameter, "error");
  return eiText(env, external::quotedScriptString(utf8String(aotCoerceToString(env, error_))));
}

// ---- the host's incoming calls ------------------------------------------------------------------

}  // namespace qz::abc_apilib

namespace qz::external {

std::optional<std::string> invokeExternalCallback(Toplevel* toplevel, const std::string& name,
                                                  const std::string& request) {
  using namespace abc_apilib;
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  VmCore* core = toplevel->core();
  ClassClosure* cls = top->apiClasses()->get(uint32_t(kClass_ExternalInterface));
  if (!cls) return std::nullopt;
  ScriptValue callbacks = as::ExternalInterfaceClass(cls)._callbacks();
  if (!isObjectValue(callbacks)) return std::nullopt;
  std::optional<std::string> out;
  guardScript(
      core, kTryFrameNative,
      [&] {
        String* key = String::fromUtf8(core, reinterpret_cast<const uint8_t*>(name.data()), int32_t(name.size()));
        Multiname m(core->publicNamespaceForCurrentApi(), core->internString(key));
        ScriptValue wrapper = toplevel->getProperty(callbacks, &m, toplevel->dispatchTableOf(callbacks));
        if (!isObjectValue(wrapper) || !valueObject(wrapper)->asFunctionObject()) return;
        ScriptValue argv[3] = {kNullObjectValue,
                               stringToValue(String::fromUtf8(core, reinterpret_cast<const uint8_t*>(request.data()),
                                                              int32_t(request.size()))),
                               kNullObjectValue};
        ScriptValue result = valueObject(wrapper)->asFunctionObject()->call(2, argv);
        if (!isNullOrUndefined(result)) out = utf8String(valueToString(core, result));
      },
      [&](ThrownValue* thrown) {
        if (PlayerVmCore* pc = PlayerVmCore::of(core)) pc->handleUncaughtException(thrown, nullptr, toplevel, nullptr);
        out.reset();
      });
  return out;
}

}  // namespace qz::external

namespace qz::abc_apilib {

using namespace as;

// ---- compiled bodies: above each, the ActionScript it stands for ----------------------------------

namespace {

ScriptValue eiXmlClass(AotBody& cx) { return cx.lex("XML"_name); }

// XML(text), parsed with ignoreWhitespace as `ignoreWhitespace` for the parse alone.
ScriptValue eiParseXml(AotBody& cx, ScriptValue text, bool ignoreWhitespace) {
  ScriptValue xml = eiXmlClass(cx);
  ScriptValue saved = cx.get(xml, "ignoreWhitespace"_name);
  cx.set(xml, "ignoreWhitespace"_name, booleanToValue(ignoreWhitespace));
  ScriptValue parsed = cx.tryFinally([&] { return cx.callValue(xml, text); },
                                     [&] { cx.set(xml, "ignoreWhitespace"_name, saved); });
  return parsed;
}

// object[name] and object[name] = value, with a name known only at run time.
ScriptValue eiGetNamed(AotBody& cx, ScriptValue object, String* name) {
  VmCore* core = cx.core();
  Multiname m(core->publicNamespaceForCurrentApi(), core->internString(name));
  Toplevel* top = cx.env()->toplevel();
  return top->getProperty(object, &m, top->dispatchTableOf(object));
}
void eiSetNamed(AotBody& cx, ScriptValue object, String* name, ScriptValue value) {
  VmCore* core = cx.core();
  Multiname m(core->publicNamespaceForCurrentApi(), core->internString(name));
  Toplevel* top = cx.env()->toplevel();
  top->setProperty(object, &m, value, top->dispatchTableOf(object));
}

// The second part of the version text split at spaces and commas ("LNX 32,0,0,0": 32), 0 without one.
int32_t eiVersionSecondPart(String* version) {
  std::vector<std::string> parts(1);
  for (char c : utf8String(version)) {
    if (c == ' ' || c == ',') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts.size() > 1 ? std::atoi(parts[1].c_str()) : 0;
}

// The array form of a value with a length, an Array or any object with an own "length":
//   var s:String = "<array>";
//   for (var i:int = 0; i < obj.length; i++) s += "<property id=\"" + i + "\">" + _toXML(obj[i]) + "</property>";
//   return s + "</array>";
// A length that is no number, or below one, gives no element.
String* eiArrayForm(AotBody& cx, ExternalInterfaceClass ei, ScriptValue obj) {
  String* s = cx.str("<array>"_str);
  const double length = cx.toNumber(cx.get(obj, "length"_name));
  for (uint32_t i = 0; i < length && i < UINT32_MAX; ++i) {
    s = cx.concat({s, "<property id=\""_str, double(i), "\">"_str, ei._toXML(cx.at(obj, i)), "</property>"_str});
  }
  return cx.concat({s, "</array>"_str});
}

// for each (var p:XML in entries) result[p.@id] = _toAS(p.children());
void eiStoreEntriesById(AotBody& cx, ExternalInterfaceClass ei, ScriptValue result, ScriptValue entries) {
  const int32_t n = cx.toInt(cx.call(entries, "length"_name));
  for (int32_t i = 0; i < n; ++i) {
    ScriptValue p = cx.at(entries, uint32_t(i));
    String* id = cx.toStr(cx.call(p, "attribute"_name, "id"_str));
    eiSetNamed(cx, result, id, ei._toAS(cx.call(p, "children"_name)));
  }
}

}  // namespace

void ExternalInterface_ctor(ExternalInterface, MethodEnv*) {}

// public static function call(functionName:String, ...rest):* {
//   if (!available) Error.throwError(Error, 2067);
//   _initJS();
//   var target:String = activeX && objectID ? "document.getElementById(\"" + objectID + "\").SetReturnValue(" : null;
//   var args:String = "";
//   for (var i:int = 0; i < rest.length; i++) { if (i) args += ","; args += _toJS(rest[i]); }
//   var text:String = "try { " + (target ? target : "") + "__pryle__toXML(" + functionName + "(" + args + ")) "
//       + (target ? ")" : "") + "; } catch (e) { " + (target ? target : "") + caught + (target ? ");" : ";") + " }";
//   var result:String = _evalJS(text);
//   if (result == null) {
//     result = _callOut("<invoke name=\"" + functionName + "\" returntype=\"xml\">" + _argumentsToXML(rest, 0)
//         + "</invoke>");
//   }
//   if (result == null) return null;
//   var ws:Boolean = XML.ignoreWhitespace;
//   if (version's second part > 9) XML.ignoreWhitespace = false;
//   var xml:XML = XML(result); XML.ignoreWhitespace = ws;
//   return _toAS(xml);
// }
// where caught is the text "\"<exception>\" + e + \"</exception>\"" when marshallExceptions, else "\"<undefined/>\"".
ScriptValue ExternalInterface_static_call(ClassClosure* self, String* functionName_, ScriptObject* rest_,
                                          MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  ScriptValue rest = cx.box(rest_);
  if (!ei.available()) eiTop(env)->throwPlayerError(BuiltinClass::Error, 2067, {});
  ei._initJS();
  String* id = ei.objectID();
  String* target = nullptr;
  if (ei.activeX() && id && !id->isEmpty()) {
    target = cx.concat({"document.getElementById(\""_str, id, "\").SetReturnValue("_str});
  }
  String* args = cx.str(""_str);
  const int32_t n = cx.toInt(cx.get(rest, "length"_name));
  for (int32_t i = 0; i < n; ++i) {
    if (i) args = cx.concat({args, ","_str});
    args = cx.concat({args, ei._toJS(cx.at(rest, uint32_t(i)))});
  }
  String* caught = ei.marshallExceptions() ? cx.str("\"<exception>\" + e + \"</exception>\""_str)
                                           : cx.str("\"<undefined/>\""_str);
  String* text = cx.str("try { "_str);
  if (target) text = cx.concat({text, target});
  text = cx.concat({text, "__pryle__toXML("_str, cx.box(functionName_), "("_str, args, ")) "_str});
  if (target) text = cx.concat({text, ")"_str});
  text = cx.concat({text, "; } catch (e) { "_str});
  text = target ? cx.concat({text, target, caught, ");"_str}) : cx.concat({text, caught, ";"_str});
  text = cx.concat({text, " }"_str});
  String* result = ei._evalJS(text);
  if (!result) {
    result = ei._callOut(cx.concat({"<invoke name=\""_str, cx.box(functionName_), "\" returntype=\"xml\">"_str,
                                    ei._argumentsToXML(static_cast<ArrayObject*>(rest_), 0),
                                    "</invoke>"_str}));
  }
  if (!result) return kNullObjectValue;
  // Content of players after 9 reads white space in the answer as it stands.
  String* version = cx.toStr(cx.get(cx.lex("pryle.system::Capabilities"_name), "version"_name));
  bool ignoreWhitespace = valueToBoolean(cx.get(eiXmlClass(cx), "ignoreWhitespace"_name));
  if (eiVersionSecondPart(version) > 9) ignoreWhitespace = false;
  return ei._toAS(eiParseXml(cx, cx.box(result), ignoreWhitespace));
}

// public static function addCallback(functionName:String, closure:Function):void {
//   if (!available) Error.throwError(Error, 2067);
//   _initJS();
//   var target:Function = closure;
//   _addCallback(functionName, function callbackWrapper(request:String, args:Array):String {
//     return _callIn(target, request, args);
//   }, closure == null);
// }
void ExternalInterface_static_addCallback(ClassClosure* self, String* functionName_, FunctionObject* closure_,
                                          MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  if (!ei.available()) eiTop(env)->throwPlayerError(BuiltinClass::Error, 2067, {});
  ei._initJS();
  auto scope = ExternalInterface_static_addCallback_activation::make(env, closure_);
  FunctionObject* wrapper = scope.closure(env, kMethod_ExternalInterface_closure_callbackWrapper, self);
  ei._addCallback(functionName_, wrapper, closure_ == nullptr);
}

// function callbackWrapper(request:String, args:Array):String { return _callIn(target, request, args); }
String* ExternalInterface_closure_callbackWrapper(ScriptValue, ExternalInterface_static_addCallback_activation scope,
                                                  String* request_, ArrayObject* args_, MethodEnv* env) {
  AotBody cx(env);
  return ExternalInterfaceClass::of(cx)._callIn(scope.target(), request_, args_);
}

// private static function _callIn(closure:Function, request:String, args:Array):String {
//   try {
//     if (args != null) return _toJS(closure.apply(null, args));
//     var ws = XML.ignoreWhitespace; XML.ignoreWhitespace = false; var xml:XML = XML(request); XML.ignoreWhitespace = ws;
//     var result:* = closure.apply(null, _argumentsToAS(xml.arguments));
//     return xml.@returntype == "javascript" ? _toJS(result) : _toXML(result);
//   } catch (e:*) { if (!marshallExceptions) throw e; return (returns javascript) ? _toJS(e) : _toXML(e); }
// }
String* ExternalInterface_static__callIn(ClassClosure* self, FunctionObject* closure_, String* request_,
                                         ArrayObject* args_, MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  bool javascript = args_ != nullptr;
  return cx.tryCatch(
      [&]() -> String* {
        if (args_) return ei._toJS(cx.call(closure_, "apply"_name, kNullObjectValue, args_));
        ScriptValue xml = eiParseXml(cx, cx.box(request_), false);
        javascript = cx.toStr(cx.call(xml, "attribute"_name, "returntype"_str))->equalsCString("javascript");
        ScriptValue result = cx.call(closure_, "apply"_name, kNullObjectValue, ei._argumentsToAS(cx.get(xml, "arguments"_name)));
        return javascript ? ei._toJS(result) : ei._toXML(result);
      },
      catchAs(kAnyType, [&](ScriptValue e) -> String* {
        if (!ei.marshallExceptions()) cx.raise(e);
        return javascript ? ei._toJS(e) : ei._toXML(e);
      }));
}

// private static function _arrayToXML(obj:Array):String: the array form (eiArrayForm).
String* ExternalInterface_static__arrayToXML(ClassClosure* self, ArrayObject* obj_, MethodEnv* env) {
  AotBody cx(env);
  return eiArrayForm(cx, ExternalInterfaceClass(self), cx.box(obj_));
}

// private static function _argumentsToXML(obj:Array, index:int):String {
//   var s:String = "<arguments>";
//   for (var i:int = index; i < obj.length; i++) s += _toXML(obj[i]);
//   return s + "</arguments>";
// }
String* ExternalInterface_static__argumentsToXML(ClassClosure* self, ArrayObject* obj_, int32_t index_, MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  String* s = cx.str("<arguments>"_str);
  const int32_t n = cx.toInt(cx.get(obj_, "length"_name));
  for (int32_t i = index_ < 0 ? 0 : index_; i < n; ++i) s = cx.concat({s, ei._toXML(cx.at(obj_, uint32_t(i)))});
  return cx.concat({s, "</arguments>"_str});
}

// private static function _objectToXML(obj:*):String {
//   var s:String = "<object>";
//   for (var prop:String in obj) s += "<property id=\"" + prop + "\">" + _toXML(obj[prop]) + "</property>";
//   return s + "</object>";
// }
String* ExternalInterface_static__objectToXML(ClassClosure* self, ScriptValue obj_, MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  String* s = cx.str("<object>"_str);
  if (isObjectValue(obj_)) {
    ScriptObject* o = valueObject(obj_);
    for (int32_t i = o->nextNameIndex(0); i > 0; i = o->nextNameIndex(i)) {
      String* prop = cx.toStr(o->nextName(i));
      s = cx.concat({s, "<property id=\""_str, prop, "\">"_str, ei._toXML(o->nextValue(i)), "</property>"_str});
    }
  }
  return cx.concat({s, "</object>"_str});
}

// private static function _escapeXML(s:String):String {
//   return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
//           .replace(/'/g, "&apos;");
// }
// One pass does the same: no entity holds a character a later replacement takes.
String* ExternalInterface_static__escapeXML(ClassClosure*, String* s_, MethodEnv* env) {
  AotBody cx(env);
  if (!s_) throwError(env, ErrorId::NullObjectReference);
  String* out = nullptr;
  int32_t runStart = 0;
  const int32_t n = s_->length();
  for (int32_t i = 0; i < n; ++i) {
    String* entity = nullptr;
    switch (s_->charCodeAt(i)) {
      case u'&': entity = cx.str("&amp;"_str); break;
      case u'<': entity = cx.str("&lt;"_str); break;
      case u'>': entity = cx.str("&gt;"_str); break;
      case u'"': entity = cx.str("&quot;"_str); break;
      case u'\'': entity = cx.str("&apos;"_str); break;
      default: continue;
    }
    out = out ? cx.concat({out, s_->substring(runStart, i), entity}) : cx.concat({s_->substring(runStart, i), entity});
    runStart = i + 1;
  }
  return out ? cx.concat({out, s_->substring(runStart, n)}) : s_;
}

// private static function _toXML(value:*):String {
//   if (value is String) return "<string>" + _escapeXML(value) + "</string>";
//   if (value === undefined) return "<undefined/>";
//   if (value is Number) return "<number>" + value + "</number>";
//   if (value === null) return "<null/>";
//   if (value is Boolean) return value ? "<true/>" : "<false/>";
//   if (!(value is Object)) return "<null/>";
//   if (value.hasOwnProperty("length")) return (the array form of value);
//   if (value is Date) return "<date>" + value.time + "</date>";
//   if (value is Error && marshallExceptions) return "<exception>" + value + "</exception>";
//   return _objectToXML(value);
// }
// An object with an own "length" that is no Array takes the array form too: it is not coerced to Array.
String* ExternalInterface_static__toXML(ClassClosure* self, ScriptValue value_, MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  if (isStringValue(value_)) return cx.concat({"<string>"_str, ei._escapeXML(valueString(value_)), "</string>"_str});
  if (isUndefinedValue(value_)) return cx.str("<undefined/>"_str);
  if (isNumberValue(value_)) return cx.concat({"<number>"_str, value_, "</number>"_str});
  if (isNullValue(value_)) return cx.str("<null/>"_str);
  if (isBooleanValue(value_)) return cx.str(valueBooleanPayload(value_) ? "<true/>"_str : "<false/>"_str);
  if (!isObjectValue(value_)) return cx.str("<null/>"_str);
  if (valueToBoolean(cx.call(value_, "hasOwnProperty"_name, "length"_str))) return eiArrayForm(cx, ei, value_);
  if (eiIsA(cx, value_, cx.lex("Date"_name))) return cx.concat({"<date>"_str, cx.get(value_, "time"_name), "</date>"_str});
  if (eiIsA(cx, value_, cx.lex("Error"_name)) && ei.marshallExceptions()) {
    return cx.concat({"<exception>"_str, value_, "</exception>"_str});
  }
  return ei._objectToXML(value_);
}

// private static function _objectToAS(obj:Object):* {
//   var result:Object = {};
//   for each (var p:XML in obj.property) result[p.@id] = _toAS(p.children());
//   return result;
// }
ScriptValue ExternalInterface_static__objectToAS(ClassClosure* self, ScriptValue obj_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue result = cx.newObject();
  eiStoreEntriesById(cx, ExternalInterfaceClass(self), result, cx.get(obj_, "property"_name));
  return result;
}

// private static function _arrayToAS(obj:Object):* {
//   var result:Array = [];
//   for each (var p:XML in obj.children()) result[p.@id] = _toAS(p.children());
//   return result;
// }
ScriptValue ExternalInterface_static__arrayToAS(ClassClosure* self, ScriptValue obj_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue result = cx.newArray();
  eiStoreEntriesById(cx, ExternalInterfaceClass(self), result, cx.call(obj_, "children"_name));
  return result;
}

// private static function _toAS(obj:Object):* {
//   switch (String(obj.name())) {
//     case "number": return Number(obj.children());       case "string": return String(obj.children());
//     case "false": return false;  case "true": return true;  case "null": return null;  case "undefined": return undefined;
//     case "date": return new Date(Number(obj.children())); case "object": return _objectToAS(obj);
//     case "array": return _arrayToAS(obj);                 case "class": return getDefinitionByName(String(obj.children()));
//     case "exception": if (marshallExceptions) throw new Error(obj.children()); return undefined;
//     default: return undefined;
//   }
// }
ScriptValue ExternalInterface_static__toAS(ClassClosure* self, ScriptValue obj_, MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  if (!isObjectValue(obj_)) return kUndefinedValue;
  String* name = cx.toStr(cx.call(obj_, "name"_name));
  auto is = [&](const char* text) { return name && name->equalsCString(text); };
  if (is("number")) return cx.box(cx.toNumber(cx.call(obj_, "children"_name)));
  if (is("string")) return cx.box(cx.toStr(cx.call(obj_, "children"_name)));
  if (is("false")) return kFalseValue;
  if (is("true")) return kTrueValue;
  if (is("null")) return kNullObjectValue;
  if (is("undefined")) return kUndefinedValue;
  if (is("date")) return cx.construct(cx.lex("Date"_name), cx.toNumber(cx.call(obj_, "children"_name)));
  if (is("object")) return ei._objectToAS(obj_);
  if (is("array")) return ei._arrayToAS(obj_);
  if (is("class")) {
    return cx.callValue(cx.lex("pryle.utils::getDefinitionByName"_name), cx.toStr(cx.call(obj_, "children"_name)));
  }
  if (is("exception") && ei.marshallExceptions()) {
    cx.raise(cx.construct(cx.lex("Error"_name), cx.call(obj_, "children"_name)));
  }
  return kUndefinedValue;
}

// private static function _argumentsToAS(obj:*):Array {
//   var result:Array = [];
//   for each (var x:XML in obj.children()) result.push(_toAS(x));
//   return result;
// }
ArrayObject* ExternalInterface_static__argumentsToAS(ClassClosure* self, ScriptValue obj_, MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  ScriptValue result = cx.newArray();
  ScriptValue children = cx.call(obj_, "children"_name);
  const int32_t n = cx.toInt(cx.call(children, "length"_name));
  for (int32_t i = 0; i < n; ++i) cx.call(result, "push"_name, ei._toAS(cx.at(children, uint32_t(i))));
  return static_cast<ArrayObject*>(valueObject(result));
}

// private static function _arrayToJS(value:Array):String {
//   var s:String = "[";
//   for (var i:int = 0; i < value.length; i++) { if (i) s += ","; s += _toJS(value[i]); }
//   return s + "]";
// }
String* ExternalInterface_static__arrayToJS(ClassClosure* self, ArrayObject* value_, MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  String* s = cx.str("["_str);
  const int32_t n = cx.toInt(cx.get(value_, "length"_name));
  for (int32_t i = 0; i < n; ++i) {
    if (i) s = cx.concat({s, ","_str});
    s = cx.concat({s, ei._toJS(cx.at(value_, uint32_t(i)))});
  }
  return cx.concat({s, "]"_str});
}

// private static function _objectToJS(value:*):String {
//   var s:String = "({";  var names:Array = _getPropNames(value);
//   for (var i:int = 0; i < names.length; i++) { if (i) s += ","; s += names[i] + ":" + _toJS(value[names[i]]); }
//   return s + "})";
// }
String* ExternalInterface_static__objectToJS(ClassClosure* self, ScriptValue value_, MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  String* s = cx.str("({"_str);
  ArrayObject* names = ei._getPropNames(value_);
  const int32_t n = cx.toInt(cx.get(names, "length"_name));
  for (int32_t i = 0; i < n; ++i) {
    if (i) s = cx.concat({s, ","_str});
    String* name = cx.toStr(cx.at(names, uint32_t(i)));
    s = cx.concat({s, name, ":"_str, ei._toJS(eiGetNamed(cx, value_, name))});
  }
  return cx.concat({s, "})"_str});
}

// private static function _toJS(value:*):String {
//   if (value is Error && marshallExceptions) return "throw " + _quotedStringFromError(value);
//   if (value is String) return _quotedStringFromString(value);
//   if (value === null) return "null";
//   if (value is Date) return "new Date (" + value.time + ")";
//   if (!(value is Object)) return String(value);
//   if (value is Array) return _arrayToJS(value);
//   return _objectToJS(value);
// }
String* ExternalInterface_static__toJS(ClassClosure* self, ScriptValue value_, MethodEnv* env) {
  AotBody cx(env);
  ExternalInterfaceClass ei(self);
  if (isObjectValue(value_) && ei.marshallExceptions() && eiIsA(cx, value_, cx.lex("Error"_name))) {
    return cx.concat({"throw "_str, ei._quotedStringFromError(value_)});
  }
  if (isStringValue(value_)) return ei._quotedStringFromString(valueString(value_));
  if (isNullValue(value_)) return cx.str("null"_str);
  if (isObjectValue(value_) && eiIsA(cx, value_, cx.lex("Date"_name))) {
    return cx.concat({"new Date ("_str, cx.get(value_, "time"_name), ")"_str});
  }
  if (!isObjectValue(value_)) return cx.concat({value_});
  if (eiIsA(cx, value_, cx.lex("Array"_name))) return ei._arrayToJS(static_cast<ArrayObject*>(valueObject(value_)));
  return ei._objectToJS(value_);
}

}  // namespace qz::abc_apilib
