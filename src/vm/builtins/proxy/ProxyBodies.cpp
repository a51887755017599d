// Compiled bodies of Proxy: the methods a subclass must override raise
// IllegalOperationError with their own numbers; isAttribute.
#include "builtin/Error.h"
#include "builtin/Proxy.h"
#include "builtin_block.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/proxy/ProxyClass.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

namespace {

// Raised inside the method's own frame, so that the stack trace names it.
[[noreturn]] void notImplemented(MethodEnv* env, ErrorId id) {
  AotBody cx(env);
  throwError(env, id);
}

}  // namespace

using namespace as;

// public function Proxy() {}
void Proxy_ctor(Proxy, MethodEnv*) {}

// pryle_proxy function getProperty(name:*):* { throw new IllegalOperationError(...); } and the others alike
ScriptValue Proxy_getProperty(Proxy, ScriptValue, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyGetPropertyMissing);
}
void Proxy_setProperty(Proxy, ScriptValue, ScriptValue, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxySetPropertyMissing);
}
ScriptValue Proxy_callProperty(Proxy, ScriptValue, ScriptObject*, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyCallPropertyMissing);
}
bool Proxy_hasProperty(Proxy, ScriptValue, MethodEnv* env) { notImplemented(env, ErrorId::ProxyHasPropertyMissing); }
bool Proxy_deleteProperty(Proxy, ScriptValue, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyDeletePropertyMissing);
}
ScriptValue Proxy_getDescendants(Proxy, ScriptValue, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyGetDescendantsMissing);
}
int32_t Proxy_nextNameIndex(Proxy, int32_t, MethodEnv* env) { notImplemented(env, ErrorId::ProxyNextNameIndexMissing); }
String* Proxy_nextName(Proxy, int32_t, MethodEnv* env) { notImplemented(env, ErrorId::ProxyNextNameMissing); }
ScriptValue Proxy_nextValue(Proxy, int32_t, MethodEnv* env) { notImplemented(env, ErrorId::ProxyNextValueMissing); }

bool Proxy_isAttribute(ProxyObject*, ScriptValue name, MethodEnv*) {
  ScriptObject* qname = asQNameObject(name);
  const ToplevelXmlServices* xml = toplevelXmlServices();
  return qname && xml && xml->qnameIsAttribute && xml->qnameIsAttribute(qname);
}

}  // namespace qz::abc_builtin
