// The compiled bodies and natives of pryle.net:SecureSocket over its native
// part (net/socket/SecureSocketObject.h).
#include "apilib/CertificateStatus.h"
#include "apilib/SecureSocket.h"
#include "apilib/X509Certificate.h"
#include "apilib_block.h"
#include "net/socket/SecureSocketObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using namespace as;
using net::SecureSocketObject;

// public function SecureSocket() { super(null, 0); }
void SecureSocket_ctor(SecureSocket self, MethodEnv* env) { Socket::constructSuper(env, self, nullptr, 0); }

// public override function connect(host:String, port:int):void { super.connect(host, int(port)); }
// The native part clears the recorded result as the connection starts.
void SecureSocket_connect(SecureSocket self, String* host_, int32_t port_, MethodEnv* env) {
  self.super_connect(env, host_, port_);
}

// public function get serverCertificateStatus():String {
//   if (getConnectionResultSet()) return connectionResultToCertStatus(getConnectionResult());
//   return CertificateStatus.UNKNOWN;
// }
String* SecureSocket_get_serverCertificateStatus(SecureSocket self, MethodEnv* env) {
  AotBody cx(env);
  if (self.getConnectionResultSet()) return self.connectionResultToCertStatus(self.getConnectionResult());
  return CertificateStatusClass::of(cx).UNKNOWN();
}

// private function connectionResultToCertStatus(code:uint):String {
//   switch (code) { case SSL_OK: return CertificateStatus.TRUSTED; ... default: return CertificateStatus.INVALID; }
// }
String* SecureSocket_connectionResultToCertStatus(SecureSocket, uint32_t code_, MethodEnv* env) {
  AotBody cx(env);
  CertificateStatusClass status = CertificateStatusClass::of(cx);
  switch (code_) {
    case SecureSocket::SSL_OK: return status.TRUSTED();
    case SecureSocket::SSL_CERT_EXPIRED: return status.EXPIRED();
    case SecureSocket::SSL_CERT_PRINCIPAL_MISMATCH: return status.PRINCIPAL_MISMATCH();
    case SecureSocket::SSL_CERT_UNTRUSTED_SIGNERS: return status.UNTRUSTED_SIGNERS();
    case SecureSocket::SSL_CERT_REVOKED: return status.REVOKED();
    case SecureSocket::SSL_CERT_INVALID_CHAIN: return status.INVALID_CHAIN();
    case SecureSocket::SSL_CERT_NOT_YET_VALID: return status.NOT_YET_VALID();
    default: return status.INVALID();
  }
}

bool SecureSocket_getConnectionResultSet(SecureSocketObject* self, MethodEnv*) { return self->connectionResultSet(); }

uint32_t SecureSocket_getConnectionResult(SecureSocketObject* self, MethodEnv*) { return self->connectionResult(); }

bool SecureSocket_static_get_isSupported(net::SecureSocketClass* cls, MethodEnv* env) {
  return net::SecureSocketClass::supported(cls ? cls->toplevel() : env->toplevel());
}

// A new X509Certificate viewing this socket while its TLS connection holds
// a server certificate; null otherwise.
ScriptObject* SecureSocket_get_serverCertificate(SecureSocketObject* self, MethodEnv* env) {
  if (!self->currentServerCertificate()) return nullptr;
  AotBody cx(env);
  X509Certificate view = X509Certificate::make(cx);
  view._socket(objectToValue(self));
  return view.raw();
}

void SecureSocket_addBinaryChainBuildingCertificate(SecureSocketObject* self, ByteArrayObject* certificate_,
                                                    bool trusted_, MethodEnv*) {
  self->addChainBuildingCertificate(certificate_, trusted_);
}

}  // namespace qz::abc_apilib
