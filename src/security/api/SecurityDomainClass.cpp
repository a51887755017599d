// The bodies and natives of pryle.system:SecurityDomain (security_domain.as).
// Each domain record holds at most one object: currentDomain makes it the
// first time (the record's one-shot permission lets the constructor pass),
// and a construction from script finds no permission and fails.
#include "apilib/SecurityDomain.h"
#include "player/PlayerToplevel.h"
#include "security/SecurityContext.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {


// The effective domain record of the calling content; SecurityError 2000 without one.
PlayerDomainRecord* callingRecord(MethodEnv* env) {
  SecurityContext* context = playerTop(env)->callerSecurityContext();
  PlayerDomainRecord* record = context ? context->effectiveRecord() : nullptr;
  if (!record) playerTop(env)->throwPlayerError(ErrorId::NoSecurityContext);
  return record;
}

}  // namespace

// public function SecurityDomain() { ctor_impl(); }
void SecurityDomain_ctor(SecurityDomain self, MethodEnv* env) {
  AotBody cx(env);
  self.ctor_impl();
}

// private native function ctor_impl():void;
void SecurityDomain_ctor_impl(ScriptObject* self, MethodEnv* env) {
  PlayerDomainRecord* record = callingRecord(env);
  if (!record->takeConstructionPermission())
    throwError(env, ErrorId::CannotInstantiateClass, "SecurityDomain");
  record->setSecurityDomainObject(self);
}

// public static native function get currentDomain():SecurityDomain;
ScriptObject* SecurityDomain_static_get_currentDomain(ClassClosure*, MethodEnv* env) {
  AotBody cx(env);
  PlayerDomainRecord* record = callingRecord(env);
  if (ScriptObject* object = record->securityDomainObject()) return object;
  record->allowConstruction();
  return SecurityDomain::make(cx).raw();
}

// public native function get domainID():String;
String* SecurityDomain_get_domainID(ScriptObject*, MethodEnv*) { return nullptr; }

}  // namespace qz::abc_apilib
