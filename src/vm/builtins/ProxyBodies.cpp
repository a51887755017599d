// Compiled bodies of Proxy: the methods a subclass must override raise
// IllegalOperationError with their own numbers; isAttribute.
#include "builtin/Error.h"
#include "builtin/Proxy.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/ProxyClass.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

namespace {

[[noreturn]] void notImplemented(MethodEnv* env, uint32_t errorId) {
  AotFrame frame(env);
  ClassClosure* illegal = builtins::builtinClassOf(env, BuiltinClass::IllegalOperationError);
  builtins::throwErrorOfType(env, illegal, errorId, nullptr, 0);
}

}  // namespace

void Proxy_ctor(ProxyObject*, MethodEnv*) {}

ScriptValue Proxy_getProperty(ProxyObject*, ScriptValue, MethodEnv* env) { notImplemented(env, 2088); }
void Proxy_setProperty(ProxyObject*, ScriptValue, ScriptValue, MethodEnv* env) { notImplemented(env, 2089); }
ScriptValue Proxy_callProperty(ProxyObject*, ScriptValue, const ScriptValue*, uint32_t, MethodEnv* env) {
  notImplemented(env, 2090);
}
bool Proxy_hasProperty(ProxyObject*, ScriptValue, MethodEnv* env) { notImplemented(env, 2091); }
bool Proxy_deleteProperty(ProxyObject*, ScriptValue, MethodEnv* env) { notImplemented(env, 2092); }
ScriptValue Proxy_getDescendants(ProxyObject*, ScriptValue, MethodEnv* env) { notImplemented(env, 2093); }
int32_t Proxy_nextNameIndex(ProxyObject*, int32_t, MethodEnv* env) { notImplemented(env, 2105); }
String* Proxy_nextName(ProxyObject*, int32_t, MethodEnv* env) { notImplemented(env, 2106); }
ScriptValue Proxy_nextValue(ProxyObject*, int32_t, MethodEnv* env) { notImplemented(env, 2107); }

bool Proxy_isAttribute(ProxyObject*, ScriptValue name, MethodEnv*) {
  ScriptObject* qname = asQNameObject(name);
  const ToplevelXmlServices* xml = toplevelXmlServices();
  return qname && xml && xml->qnameIsAttribute && xml->qnameIsAttribute(qname);
}

}  // namespace qz::abc_builtin
