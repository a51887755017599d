// The compiled bodies of local_connection.as: an inert LocalConnection whose
// only state is its store of stub properties.
#include "apilib/LocalConnection.h"
#include "apilib_block.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {
using namespace as;

// public function LocalConnection() { super(); initStubProperties(); client = null; }
void LocalConnection_ctor(LocalConnection self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  self.initStubProperties();
  self.client(kNullValue);
}

bool LocalConnection_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }
void LocalConnection_connect(LocalConnection, String*, MethodEnv*) {}
void LocalConnection_close(LocalConnection, MethodEnv*) {}
void LocalConnection_send(LocalConnection, String*, String*, ScriptObject*, MethodEnv*) {}
void LocalConnection_allowDomain(LocalConnection, ScriptObject*, MethodEnv*) {}
void LocalConnection_allowInsecureDomain(LocalConnection, ScriptObject*, MethodEnv*) {}
String* LocalConnection_get_domain(LocalConnection, MethodEnv*) { return nullptr; }
bool LocalConnection_get_isPerUser(LocalConnection, MethodEnv*) { return false; }
void LocalConnection_set_isPerUser(LocalConnection, bool, MethodEnv*) {}

// public function get client():Object { var c:* = getStubProperty("client"); return c === undefined ? null : c; }
ScriptValue LocalConnection_get_client(LocalConnection self, MethodEnv* env) {
  AotBody cx(env);
  const ScriptValue c = self.getStubProperty(cx.str("client"_str));
  return isUndefinedValue(c) ? kNullValue : c;
}
void LocalConnection_set_client(LocalConnection self, ScriptValue value, MethodEnv* env) {
  self.setStubProperty(AotBody(env).str("client"_str), value);
}

// public function initStubProperties():void { stubs = {}; }
void LocalConnection_initStubProperties(LocalConnection self, MethodEnv* env) {
  AotBody cx(env);
  self.stubs(cx.newObject());
}
ScriptValue LocalConnection_getStubProperty(LocalConnection self, String* name_, MethodEnv* env) {
  return env->toplevel()->getPublicProperty(self.stubs(), name_);
}
void LocalConnection_setStubProperty(LocalConnection self, String* name_, ScriptValue value_, MethodEnv* env) {
  env->toplevel()->setPublicProperty(self.stubs(), name_, value_);
}

}  // namespace qz::abc_apilib
