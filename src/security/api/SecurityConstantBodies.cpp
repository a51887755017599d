// The compiled bodies of security_constants.as: the constant classes'
// constructors, and XMLSignatureValidator, which keeps its settings in a
// plain object and validates nothing (every status stays "unknown").
#include "apilib/CertificateStatus.h"
#include "apilib/IURIDereferencer.h"
#include "apilib/ReferencesValidationSetting.h"
#include "apilib/RevocationCheckSettings.h"
#include "apilib/SignatureStatus.h"
#include "apilib/SignerTrustSettings.h"
#include "apilib/XMLSignatureValidator.h"
#include "apilib_block.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {
using namespace as;

// public function CertificateStatus() {} and the other constant classes alike.
void CertificateStatus_ctor(CertificateStatus, MethodEnv*) {}
void ReferencesValidationSetting_ctor(ReferencesValidationSetting, MethodEnv*) {}
void RevocationCheckSettings_ctor(RevocationCheckSettings, MethodEnv*) {}
void SignerTrustSettings_ctor(SignerTrustSettings, MethodEnv*) {}
void SignatureStatus_ctor(SignatureStatus, MethodEnv*) {}

namespace {

// stubProperties, which every member that keeps a setting reads first.
ScriptValue properties(AotBody& cx, XMLSignatureValidator self) {
  ScriptValue p = self.stubProperties();
  if (isNullValue(p) || isUndefinedValue(p)) throwError(cx.env(), ErrorId::NullObjectReference);
  return p;
}

}  // namespace

// public function XMLSignatureValidator() {
//   stubProperties = null; super(); initStubProperties();
//   setStubProperty("uriDereferencer", null); setStubProperty("useSystemTrustStore", false);
//   setStubProperty("revocationCheckSetting", null); setStubProperty("referencesValidationSetting", null);
// }
void XMLSignatureValidator_ctor(XMLSignatureValidator self, MethodEnv* env) {
  AotBody cx(env);
  self.stubProperties(kNullObjectValue);
  cx.constructSuper(self);
  self.initStubProperties();
  self.setStubProperty(cx.str("uriDereferencer"_str), kNullObjectValue);
  self.setStubProperty(cx.str("useSystemTrustStore"_str), kFalseValue);
  self.setStubProperty(cx.str("revocationCheckSetting"_str), kNullObjectValue);
  self.setStubProperty(cx.str("referencesValidationSetting"_str), kNullObjectValue);
}

// public static function get isSupported():Boolean { return false; }
bool XMLSignatureValidator_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }

// private function initStubProperties():void { stubProperties = {}; }
void XMLSignatureValidator_initStubProperties(XMLSignatureValidator self, MethodEnv* env) {
  AotBody cx(env);
  self.stubProperties(cx.newObject());
}

// private function getStubProperty(name:String):* { return stubProperties[name]; }
ScriptValue XMLSignatureValidator_getStubProperty(XMLSignatureValidator self, String* name_, MethodEnv* env) {
  AotBody cx(env);
  return env->toplevel()->getPublicProperty(properties(cx, self), name_);
}

// private function setStubProperty(name:String, value:*):void { stubProperties[name] = value; }
void XMLSignatureValidator_setStubProperty(XMLSignatureValidator self, String* name_, ScriptValue value_,
                                           MethodEnv* env) {
  AotBody cx(env);
  env->toplevel()->setPublicProperty(properties(cx, self), name_, value_);
}

// public function get uriDereferencer():IURIDereferencer { return getStubProperty("uriDereferencer"); }
IURIDereferencer XMLSignatureValidator_get_uriDereferencer(XMLSignatureValidator self, MethodEnv* env) {
  AotBody cx(env);
  // Only the setter stores it, whose argument the entry has coerced already.
  const ScriptValue v = self.getStubProperty(cx.str("uriDereferencer"_str));
  return isObjectValue(v) ? IURIDereferencer(valueObject(v)) : IURIDereferencer(nullptr);
}
void XMLSignatureValidator_set_uriDereferencer(XMLSignatureValidator self, IURIDereferencer value_, MethodEnv* env) {
  AotBody cx(env);
  self.setStubProperty(cx.str("uriDereferencer"_str), value_.value());
}

// public function get useSystemTrustStore():Boolean { return getStubProperty("useSystemTrustStore"); }
bool XMLSignatureValidator_get_useSystemTrustStore(XMLSignatureValidator self, MethodEnv* env) {
  AotBody cx(env);
  return valueToBoolean(self.getStubProperty(cx.str("useSystemTrustStore"_str)));
}
void XMLSignatureValidator_set_useSystemTrustStore(XMLSignatureValidator self, bool value_, MethodEnv* env) {
  AotBody cx(env);
  self.setStubProperty(cx.str("useSystemTrustStore"_str), booleanToValue(value_));
}

// public function get revocationCheckSetting():String { return getStubProperty("revocationCheckSetting"); }
String* XMLSignatureValidator_get_revocationCheckSetting(XMLSignatureValidator self, MethodEnv* env) {
  AotBody cx(env);
  return valueToStringOrNull(env->core(), self.getStubProperty(cx.str("revocationCheckSetting"_str)));
}
void XMLSignatureValidator_set_revocationCheckSetting(XMLSignatureValidator self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self.setStubProperty(cx.str("revocationCheckSetting"_str), value_ ? stringToValue(value_) : kNullObjectValue);
}

// public function get referencesValidationSetting():String { return getStubProperty("referencesValidationSetting"); }
String* XMLSignatureValidator_get_referencesValidationSetting(XMLSignatureValidator self, MethodEnv* env) {
  AotBody cx(env);
  return valueToStringOrNull(env->core(), self.getStubProperty(cx.str("referencesValidationSetting"_str)));
}
void XMLSignatureValidator_set_referencesValidationSetting(XMLSignatureValidator self, String* value_,
                                                           MethodEnv* env) {
  AotBody cx(env);
  self.setStubProperty(cx.str("referencesValidationSetting"_str), value_ ? stringToValue(value_) : kNullObjectValue);
}

// public function addCertificate(cert:ByteArray, trusted:Boolean):* {}
ScriptValue XMLSignatureValidator_addCertificate(XMLSignatureValidator, ByteArrayObject*, bool, MethodEnv*) {
  return kUndefinedValue;
}

// public function verify(signature:XML):void {}
// NOTE: no signature is ever checked; the statuses below stay "unknown".
void XMLSignatureValidator_verify(XMLSignatureValidator, XMLObject*, MethodEnv*) {}

// public function get validityStatus():String { return "unknown"; } and the other statuses alike.
String* XMLSignatureValidator_get_validityStatus(XMLSignatureValidator, MethodEnv* env) {
  return AotBody(env).str("unknown"_str);
}
String* XMLSignatureValidator_get_identityStatus(XMLSignatureValidator, MethodEnv* env) {
  return AotBody(env).str("unknown"_str);
}
String* XMLSignatureValidator_get_digestStatus(XMLSignatureValidator, MethodEnv* env) {
  return AotBody(env).str("unknown"_str);
}
String* XMLSignatureValidator_get_referencesStatus(XMLSignatureValidator, MethodEnv* env) {
  return AotBody(env).str("unknown"_str);
}

// public function get signerCN():String { return null; } and the other signer getters alike.
String* XMLSignatureValidator_get_signerCN(XMLSignatureValidator, MethodEnv*) { return nullptr; }
String* XMLSignatureValidator_get_signerDN(XMLSignatureValidator, MethodEnv*) { return nullptr; }
ArrayObject* XMLSignatureValidator_get_signerTrustSettings(XMLSignatureValidator, MethodEnv*) { return nullptr; }
ArrayObject* XMLSignatureValidator_get_signerExtendedKeyUsages(XMLSignatureValidator, MethodEnv*) { return nullptr; }

}  // namespace qz::abc_apilib
