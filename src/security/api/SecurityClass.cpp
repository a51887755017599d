// The natives of pryle.system:Security (services/platform/security.as) that reach
// the security layer: allow lists, explicit policy files, the exact-settings
// switch, the switch that keeps legacy script content from loading, the
// page domain and the settings panel. Each runs for the calling content's
// security context, made current for the call.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "apilib/Security.h"
#include "apilib/SecurityPanel.h"
#include "apilib/SandboxBridge.h"
#include "apilib/SecurityPrivilege.h"
#include "security/api/SandboxCopy.h"
#include "memory/base/PryleString.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/IpAddress.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SandboxKinds.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/exec/AotBody.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

namespace {

Player* playerOf(MethodEnv* env) { return playerTop(env)->playerCore()->player(); }

// The calling content's context: the one made current for the player, else
// that of the movie whose code runs innermost; SecurityError 2000 when none.
SecurityContext* callingContext(MethodEnv* env) {
  SecurityContext* context = playerTop(env)->callerSecurityContext();
  if (!context) playerTop(env)->throwPlayerError(ErrorId::NoSecurityContext);
  return context;
}

// allowDomain (insecure false) and allowInsecureDomain (true).
void allowDomains(MethodEnv* env, const ScriptValue* args, uint32_t count, bool insecureCall) {
  PlayerToplevel* top = playerTop(env);
  SecurityContext* context = callingContext(env);
  // 1.
  if (context->sandboxType() == kSandboxApplication) top->throwPlayerError(ErrorId::ApplicationSandboxOnly);
  // 2.-3.
  CurrentSecurityContextScope scope(playerOf(env), context);
  if (count == 0)
    top->throwPlayerError(ErrorId::TooFewArguments,
                          {env->core()->internLatin1Chars("0"), env->core()->internLatin1Chars("1")});
  // 4. Every name a String; allowDomain takes none with a zero character.
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    String* name = valueToString(env->core(), args[i]);
    Utf16StringCopy units(name);
    for (int32_t k = 0; k < units.length() && !insecureCall; ++k) {
      if (units.units()[k] == 0) top->throwPlayerError(ErrorId::AllowDomainNotString);
    }
    names.push_back(utf8String(name));
  }
  // 5. SWF 8 and later content keeps its own list; older content its domain's.
  const bool insecure = insecureCall || context->swfVersion() < 7;
  for (const std::string& name : names) context->grantDomain(name, insecure);
}

}  // namespace

// public static native function allowDomain(...domains):void;
void Security_static_allowDomain(ClassClosure*, const ScriptValue* domains, uint32_t count, MethodEnv* env) {
  AotFrame frame(env);
  allowDomains(env, domains, count, false);
}

// public static native function allowInsecureDomain(...domains):void;
void Security_static_allowInsecureDomain(ClassClosure*, const ScriptValue* domains, uint32_t count, MethodEnv* env) {
  AotFrame frame(env);
  allowDomains(env, domains, count, true);
}

// public static native function loadPolicyFile(url:String):void;
void Security_static_loadPolicyFile(ClassClosure*, String* url_, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  SecurityContext* context = callingContext(env);
  Player* player = playerOf(env);
  CurrentSecurityContextScope scope(player, context);
  if (!url_) top->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars("url")});
  // A bare host name is its site's HTTP URL.
  PryleString url(utf8String(url_).c_str());
  if (!hasUrlScheme(url.text())) hostToHttpUrl(&url);
  player->networkChecks().policies().loadPolicyFile(url.text(), context);
}

// public static native function get exactSettings():Boolean;
bool Security_static_get_exactSettings(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  return callingContext(env)->exactSettings();
}

// public static native function set exactSettings(value:Boolean):void;
void Security_static_set_exactSettings(ClassClosure*, bool value_, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  SecurityContext* context = callingContext(env);
  if (context->isExactSettingsLocked()) top->throwPlayerError(ErrorId::ExactSettingsLocked);
  (void)context->setExactSettings(value_);
}

// public static native function get disableAVM1Loading():Boolean;
bool Security_static_get_disableAVM1Loading(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  Player* player = playerOf(env);
  const int32_t configured = player->globals() ? player->globals()->config.disableAVM1Loading : 0;
  if (configured == 1 || configured == 2) return configured == 1;
  return player->disableLegacyLoading();
}

// public static native function set disableAVM1Loading(value:Boolean):void;
void Security_static_set_disableAVM1Loading(ClassClosure*, bool value_, MethodEnv* env) {
  AotFrame frame(env);
  PlayerToplevel* top = playerTop(env);
  SecurityContext* context = callingContext(env);
  Player* player = playerOf(env);
  SecurityContext* root = player->rootSecurityContext();
  if (!root || !root->isActionScript3() || !context->canAccessRootContent())
    top->throwPlayerError(ErrorId::DisableAvm1LoadingRefused);
  player->setDisableLegacyLoading(value_);
}

// public static native function get pageDomain():String;
// No page hosts the content on this device.
String* Security_static_get_pageDomain(ClassClosure*, MethodEnv* env) {
  AotFrame frame(env);
  (void)callingContext(env);
  return nullptr;
}

// public static native function showSettings(panel:String = "default"):void;
// No settings panel exists on this device.
void Security_static_showSettings(ClassClosure*, String*, MethodEnv* env) { AotFrame frame(env); }

// ---- the sandbox bridge ----------------------------------------------------------------------

namespace {

// The most elements an argument list may hand over (an AMF3 array's count).
constexpr uint32_t kMaxBridgeElements = (1u << 29) - 1;

}  // namespace
}  // namespace qz::abc_apilib

namespace qz {

ScriptValue copyValueThroughAmf(ScriptValue value, Toplevel* from, Toplevel* to) {
  ByteArrayObject* out = ByteArrayClass::newByteArray(from);
  out->core().setObjectEncoding(3);
  out->core().writeObject(value);
  ByteArrayObject* in = ByteArrayClass::newByteArray(to);
  in->core().setObjectEncoding(3);
  if (out->core().length() > 0) in->core().write(out->core().bytes(), out->core().length());
  in->core().setPosition(0);
  return in->core().readObject();
}

}  // namespace qz

namespace qz::abc_apilib {

// public static native function duplicateSandboxBridgeInputArguments(toplevel:*, args:*):Array;
// The caller's arguments, copied into the toplevel of `toplevel`'s class.
ArrayObject* Security_static_duplicateSandboxBridgeInputArguments(ClassClosure*, ScriptValue toplevel_, ScriptValue args_,
                                                                 MethodEnv* env) {
  AotFrame frame(env);
  if (!isObjectValue(toplevel_) || !isObjectValue(args_)) return nullptr;
  ScriptObject* args = valueObject(args_);
  const uint32_t count = std::min(args->readLength(), kMaxBridgeElements);
  // The elements by index, as one array, so that objects they share stay shared in the copy.
  ArrayObject* elements = newArray(env, count);
  for (uint32_t i = 0; i < count; ++i) elements->setByIndex(i, args->getByIndex(i));
  const ScriptValue copy = copyValueThroughAmf(objectToValue(elements), env->toplevel(), valueObject(toplevel_)->toplevel());
  return isObjectValue(copy) ? static_cast<ArrayObject*>(valueObject(copy)) : nullptr;
}

// public static native function duplicateSandboxBridgeOutputArgument(toplevel:*, arg:*):*;
// The callee's result, copied from the toplevel of `toplevel`'s class into the caller's.
ScriptValue Security_static_duplicateSandboxBridgeOutputArgument(ClassClosure*, ScriptValue toplevel_, ScriptValue arg_,
                                                                 MethodEnv* env) {
  AotFrame frame(env);
  if (!isObjectValue(toplevel_)) return kNullObjectValue;
  return copyValueThroughAmf(arg_, valueObject(toplevel_)->toplevel(), env->toplevel());
}

// public static function createSandboxBridgeProxyFunction(fn:*, thisObject:*, argumentsSide:*, resultSide:*):Function {
//   return SandboxBridge.proxyFor(fn, thisObject, argumentsSide, resultSide);
// }
FunctionObject* Security_static_createSandboxBridgeProxyFunction(ClassClosure*, ScriptValue fn_, ScriptValue thisObject_,
                                                                 ScriptValue argumentsSide_, ScriptValue resultSide_,
                                                                 MethodEnv* env) {
  AotBody cx(env);
  return as::SandboxBridgeClass::of(cx).proxyFor(fn_, thisObject_, argumentsSide_, resultSide_);
}

}  // namespace qz::abc_apilib

// The constructors of security_panels.as (typed).
namespace qz::abc_apilib {
using namespace as;

// public function SecurityPrivilege() {}
void SecurityPrivilege_ctor(SecurityPrivilege, MethodEnv*) {}
// public function SecurityPanel() {}
void SecurityPanel_ctor(SecurityPanel, MethodEnv*) {}

}  // namespace qz::abc_apilib
