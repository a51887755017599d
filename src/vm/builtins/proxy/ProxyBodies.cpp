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
#include "vm/exec/AotFrame.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

namespace {

// Raised inside the method's own frame, so that the stack trace names it.
[[noreturn]] void notImplemented(MethodEnv* env, ErrorId id) {
  AotFrame frame(env);
  throwError(env, id);
}

}  // namespace

void Proxy_ctor(ProxyObject*, MethodEnv*) {}

ScriptValue Proxy_getProperty(ProxyObject*, ScriptValue, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyGetPropertyMissing);
}
void Proxy_setProperty(ProxyObject*, ScriptValue, ScriptValue, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxySetPropertyMissing);
}
ScriptValue Proxy_callProperty(ProxyObject*, ScriptValue, const ScriptValue*, uint32_t, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyCallPropertyMissing);
}
bool Proxy_hasProperty(ProxyObject*, ScriptValue, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyHasPropertyMissing);
}
bool Proxy_deleteProperty(ProxyObject*, ScriptValue, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyDeletePropertyMissing);
}
ScriptValue Proxy_getDescendants(ProxyObject*, ScriptValue, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyGetDescendantsMissing);
}
int32_t Proxy_nextNameIndex(ProxyObject*, int32_t, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyNextNameIndexMissing);
}
String* Proxy_nextName(ProxyObject*, int32_t, MethodEnv* env) { notImplemented(env, ErrorId::ProxyNextNameMissing); }
ScriptValue Proxy_nextValue(ProxyObject*, int32_t, MethodEnv* env) {
  notImplemented(env, ErrorId::ProxyNextValueMissing);
}

bool Proxy_isAttribute(ProxyObject*, ScriptValue name, MethodEnv*) {
  ScriptObject* qname = asQNameObject(name);
  const ToplevelXmlServices* xml = toplevelXmlServices();
  return qname && xml && xml->qnameIsAttribute && xml->qnameIsAttribute(qname);
}

}  // namespace qz::abc_builtin
