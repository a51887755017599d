// The bodies of sandbox_bridge.as: the proxy of a function across
// sandboxes. Its arguments go over by copy into the callee's domain and its
// result comes back by copy, so neither side holds the other's objects.
#include "apilib/SandboxBridge.h"
#include "apilib_block.h"
#include "vm/core/ThrowError.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function SandboxBridge() {}
void SandboxBridge_ctor(SandboxBridge, MethodEnv*) {}

// [Activation("fn:*", "thisObject:*", "argumentsSide:*", "resultSide:*")]
// internal static function proxyFor(fn:*, thisObject:*, argumentsSide:*, resultSide:*):Function {
//   return function proxy(...args):* { ... };
// }
FunctionObject* SandboxBridge_static_proxyFor(ClassClosure* self, ScriptValue fn_, ScriptValue thisObject_,
                                              ScriptValue argumentsSide_, ScriptValue resultSide_, MethodEnv* env) {
  auto scope = SandboxBridge_static_proxyFor_activation::make(env, fn_, thisObject_, argumentsSide_, resultSide_);
  return scope.closure(env, kMethod_SandboxBridge_closure_proxy, self);
}

// function proxy(...args):* {
//   var copies:Array = Security.duplicateSandboxBridgeInputArguments(argumentsSide, args);
//   if (fn == null) throw new TypeError(...1009);
//   return Security.duplicateSandboxBridgeOutputArgument(resultSide, fn.apply(thisObject, copies));
// }
ScriptValue SandboxBridge_closure_proxy(ScriptValue, SandboxBridge_static_proxyFor_activation scope, ScriptObject* args_,
                                        MethodEnv* env) {
  AotBody cx(env);
  ScriptValue security = cx.lex("pryle.system::Security"_name);
  ScriptValue copies = cx.call(security, "duplicateSandboxBridgeInputArguments"_name, scope.argumentsSide(), args_);
  ScriptValue fn = scope.fn();
  if (isNullOrUndefined(fn)) throwError(env, ErrorId::NullObjectReference);
  ScriptValue result = cx.call(fn, "apply"_name, scope.thisObject(), copies);
  return cx.call(security, "duplicateSandboxBridgeOutputArgument"_name, scope.resultSide(), result);
}

}  // namespace qz::abc_apilib
