// The natives of pryle.security:X509Certificate and X500DistinguishedName
// (certificates.as): each reads one field of the certificate that the held
// socket's TLS connection has at the moment of the call.
#include <cstdint>
#include <string>
#include <vector>

#include "apilib/X500DistinguishedName.h"
#include "apilib/X509Certificate.h"
#include "apilib_block.h"
#include "platform/security/Tls.h"
#include "security/tls/TlsCertificateSource.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {
using namespace as;
using platform::TlsCertificate;

namespace {

const TlsCertificate* certificateOf(ScriptValue socket) {
  return findTlsCertificate(isObjectValue(socket) ? valueObject(socket) : nullptr);
}

String* stringOf(MethodEnv* env, const std::string& text) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// Two lower-case hexadecimal digits per byte; null for no bytes.
String* hexOf(MethodEnv* env, const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return stringOf(env, text);
}

ByteArrayObject* byteArrayOf(MethodEnv* env, const std::vector<uint8_t>& bytes) {
  ByteArrayObject* array = ByteArrayClass::newByteArray(env->toplevel());
  if (!bytes.empty()) array->core().write(bytes.data(), uint32_t(bytes.size()));
  array->core().setPosition(0);
  return array;
}

// Days from 1970-01-01 to a proleptic Gregorian date (month 1-12).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DateObject* dateOf(MethodEnv* env, const TlsCertificate::Time& t) {
  const int64_t days = daysFromCivil(int64_t(t.year) + 1900, int64_t(t.month) + 1, t.day);
  const double ms = (double(days) * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second) * 1000.0;
  return newDateObject(env->toplevel(), ms);
}

ScriptObject* nameView(MethodEnv* env, ScriptValue socket, int32_t selector) {
  AotBody cx(env);
  X500DistinguishedName name = X500DistinguishedName::make(cx);
  name._socket(socket);
  name._selector(selector);
  return name.raw();
}

String* nameFieldOf(ScriptObject* self, MethodEnv* env, TlsCertificate::NameField field) {
  X500DistinguishedName name(self);
  const TlsCertificate* cert = certificateOf(name._socket());
  std::string text;
  const auto which = name._selector() == 0 ? TlsCertificate::Name::Issuer : TlsCertificate::Name::Subject;
  if (!cert || !cert->nameField(which, field, text)) return nullptr;
  return stringOf(env, text);
}

}  // namespace

// ---- X509Certificate ----------------------------------------------------------------------------

// public function X509Certificate() {}: a certificate a script makes views no socket.
void X509Certificate_ctor(X509Certificate, MethodEnv*) {}

uint32_t X509Certificate_get_version(ScriptObject* self, MethodEnv*) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  return cert ? cert->version() : 0;
}

String* X509Certificate_get_serialNumber(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  return cert ? hexOf(env, cert->serialNumber()) : nullptr;
}

String* X509Certificate_get_signatureAlgorithmOID(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  return cert ? stringOf(env, cert->signatureAlgorithmOid()) : nullptr;
}

ByteArrayObject* X509Certificate_get_signatureAlgorithmParams(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  return cert ? byteArrayOf(env, cert->signatureAlgorithmParams()) : nullptr;
}

ScriptObject* X509Certificate_get_issuer(ScriptObject* self, MethodEnv* env) {
  ScriptValue socket = X509Certificate(self)._socket();
  return certificateOf(socket) ? nameView(env, socket, 0) : nullptr;
}

DateObject* X509Certificate_get_validNotBefore(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  TlsCertificate::Time t;
  return cert && cert->notBefore(t) ? dateOf(env, t) : nullptr;
}

DateObject* X509Certificate_get_validNotAfter(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  TlsCertificate::Time t;
  return cert && cert->notAfter(t) ? dateOf(env, t) : nullptr;
}

ScriptObject* X509Certificate_get_subject(ScriptObject* self, MethodEnv* env) {
  ScriptValue socket = X509Certificate(self)._socket();
  return certificateOf(socket) ? nameView(env, socket, 1) : nullptr;
}

String* X509Certificate_get_subjectPublicKeyAlgorithmOID(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  return cert ? stringOf(env, cert->subjectPublicKeyAlgorithmOid()) : nullptr;
}

String* X509Certificate_get_subjectPublicKey(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  return cert ? hexOf(env, cert->subjectPublicKey()) : nullptr;
}

String* X509Certificate_get_issuerUniqueID(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  std::vector<uint8_t> bytes;
  return cert && cert->issuerUniqueId(bytes) ? hexOf(env, bytes) : nullptr;
}

String* X509Certificate_get_subjectUniqueID(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  std::vector<uint8_t> bytes;
  return cert && cert->subjectUniqueId(bytes) ? hexOf(env, bytes) : nullptr;
}

ByteArrayObject* X509Certificate_get_encoded(ScriptObject* self, MethodEnv* env) {
  const TlsCertificate* cert = certificateOf(X509Certificate(self)._socket());
  return cert ? byteArrayOf(env, cert->encoded()) : nullptr;
}

// ---- X500DistinguishedName ----------------------------------------------------------------------

void X500DistinguishedName_ctor(X500DistinguishedName, MethodEnv*) {}

String* X500DistinguishedName_get_commonName(ScriptObject* self, MethodEnv* env) {
  return nameFieldOf(self, env, TlsCertificate::NameField::CommonName);
}
String* X500DistinguishedName_get_organizationName(ScriptObject* self, MethodEnv* env) {
  return nameFieldOf(self, env, TlsCertificate::NameField::Organization);
}
String* X500DistinguishedName_get_organizationalUnitName(ScriptObject* self, MethodEnv* env) {
  return nameFieldOf(self, env, TlsCertificate::NameField::OrganizationalUnit);
}
String* X500DistinguishedName_get_localityName(ScriptObject* self, MethodEnv* env) {
  return nameFieldOf(self, env, TlsCertificate::NameField::Locality);
}
String* X500DistinguishedName_get_stateOrProvinceName(ScriptObject* self, MethodEnv* env) {
  return nameFieldOf(self, env, TlsCertificate::NameField::StateOrProvince);
}
String* X500DistinguishedName_get_countryName(ScriptObject* self, MethodEnv* env) {
  return nameFieldOf(self, env, TlsCertificate::NameField::Country);
}

String* X500DistinguishedName_toString(ScriptObject* self, MethodEnv* env) {
  X500DistinguishedName name(self);
  const TlsCertificate* cert = certificateOf(name._socket());
  if (!cert) return nullptr;
  return stringOf(env, cert->nameText(name._selector() == 0 ? TlsCertificate::Name::Issuer
                                                              : TlsCertificate::Name::Subject));
}

}  // namespace qz::abc_apilib
