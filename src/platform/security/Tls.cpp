/*
 * Runs the client side of TLS over a descriptor that stays the caller's, and reads fields out of
 * certificates. start() builds the trust store, suite list and name check; step() is then repeated
 * until it reports Finished, after which read() and write() carry data and end() frees the
 * session. The verification callback records its findings in the client's Verdict, which step()
 * turns into a result code. Certificate objects share OpenSSL's X509 by reference count, and the
 * process-wide trust settings are copied under a lock at every start().
 */
#include "platform/security/Tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace qz::platform {

namespace {

std::mutex gSettingsLock;
TlsTrustSettings gSettings;  ///< Guarded by gSettingsLock.

// Copies the content bytes without tag and length, so the result may outlive the certificate. Null
// and empty strings both give an empty vector.
std::vector<uint8_t> bytesOf(const ASN1_STRING* s) {
  if (!s) return {};
  const uint8_t* data = ASN1_STRING_get0_data(s);
  const int length = ASN1_STRING_length(s);
  if (!data || length <= 0) return {};
  return std::vector<uint8_t>(data, data + length);
}

std::string oidText(const ASN1_OBJECT* object) {
  if (!object) return {};
  char buffer[128];
  // The last argument asks for dotted numbers even where the library knows a name. The return
  // value is the full length, even when the buffer was too short.
  const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
  if (n <= 0) return {};
  // The terminating zero needs room as well: 127 characters fit the buffer, 128 take the longer
  // way below.
  if (size_t(n) < sizeof buffer) return std::string(buffer, size_t(n));
  // A longer identifier: ask for its size first.
  std::string out(size_t(n) + 1, '\0');
  OBJ_obj2txt(out.data(), n + 1, object, 1);
  out.resize(size_t(n));
  return out;
}

bool timeOf(const ASN1_TIME* t, TlsCertificate::Time& out) {
  struct tm parts {};
  // The null check matters, because ASN1_TIME_to_tm reads a null time as the current time.
  if (!t || ASN1_TIME_to_tm(t, &parts) != 1) return false;
  // The fields keep the conventions of struct tm: months count from 0 and years from 1900, so
  // January 2025 is month 0, year 125.
  out = {parts.tm_sec, parts.tm_min, parts.tm_hour, parts.tm_mday, parts.tm_mon, parts.tm_year};
  return true;
}

int nidOf(TlsCertificate::NameField field) {
  switch (field) {
    case TlsCertificate::NameField::CommonName: return NID_commonName;
    case TlsCertificate::NameField::Organization: return NID_organizationName;
    case TlsCertificate::NameField::OrganizationalUnit: return NID_organizationalUnitName;
    case TlsCertificate::NameField::Locality: return NID_localityName;
    case TlsCertificate::NameField::StateOrProvince: return NID_stateOrProvinceName;
    case TlsCertificate::NameField::Country: return NID_countryName;
  }
  return NID_undef;
}

// An address host, with or without brackets, as the address text.
bool addressHost(const std::string& host, std::string& address) {
  // "[::1]" is tried as "::1". Text that does not parse as an IPv4 or IPv6 address, such as a host
  // name, gives false and leaves `address` as it was.
  std::string inner = host;
  if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']') inner = inner.substr(1, inner.size() - 2);
  ASN1_OCTET_STRING* parsed = a2i_IPADDRESS(inner.c_str());
  if (!parsed) return false;
  ASN1_OCTET_STRING_free(parsed);
  address = inner;
  return true;
}

// The descriptor's bytes without SIGPIPE: the library's own socket BIO
// writes with write(), which would end the process on a reset peer.
int socketBioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(BIO_get_fd(bio, nullptr), data, size_t(length), MSG_NOSIGNAL);
  // The retry flag is what makes SSL_get_error report a full send buffer as SSL_ERROR_WANT_WRITE;
  // without it a passing condition would look like a broken connection.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return int(n);
}

int socketBioRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(BIO_get_fd(bio, nullptr), buffer, size_t(size), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return int(n);
}

long socketBioCtrl(BIO* bio, int command, long number, void* pointer) {
  switch (command) {
    case BIO_C_SET_FD:
      // The descriptor itself is stored in the data pointer, so there is no allocation and the
      // method needs no destroy callback.
      BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(*static_cast<int*>(pointer))));
      // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
      BIO_set_init(bio, 1);
      (void)number;
      return 1;
    case BIO_C_GET_FD: {
      const int fd = int(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
      if (pointer) *static_cast<int*>(pointer) = fd;
      return fd;
    }
    // There is no buffer here to flush, but success must be reported: the handshake flushes its
    // output and takes 0 as not yet sent.
    case BIO_CTRL_FLUSH: return 1;
    default: return 0;
  }
}

BIO_METHOD* socketBioMethod() {
  // Built once, on first use, and kept for the life of the process. A failed build stays null,
  // which start() checks.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "qz socket");
    if (m) {
      BIO_meth_set_write(m, socketBioWrite);
      BIO_meth_set_read(m, socketBioRead);
      BIO_meth_set_ctrl(m, socketBioCtrl);
    }
    return m;
  }();
  return method;
}

}  // namespace

void setTlsTrustSettings(const TlsTrustSettings& settings) {
  std::lock_guard<std::mutex> guard(gSettingsLock);
  gSettings = settings;
}

TlsTrustSettings tlsTrustSettings() {
  std::lock_guard<std::mutex> guard(gSettingsLock);
  // Returns a copy, so the caller works on a consistent set even if another thread replaces the
  // settings meanwhile.
  return gSettings;
}

const uint16_t kTlsCipherExclusionTable[25] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0006, 0x0007, 0x0008, 0x0009, 0x000B, 0x000C, 0x000E, 0x000F, 0x0011,
    0x0012, 0x0014, 0x0015, 0x0017, 0x0019, 0x001A, 0x001C, 0x001D, 0xFF80, 0xFF81, 0xFF82, 0xFF83};

bool tlsCipherExcluded(uint16_t suite) {
  return std::find(std::begin(kTlsCipherExclusionTable), std::end(kTlsCipherExclusionTable), suite) !=
         std::end(kTlsCipherExclusionTable);
}

int32_t tlsResultOfVerifyError(int verifyError, int depth) {
  switch (verifyError) {
    case X509_V_OK: return kTlsOk;
    case X509_V_ERR_CERT_HAS_EXPIRED: return kTlsCertExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return kTlsCertNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH: return kTlsCertPrincipalMismatch;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return kTlsCertUntrustedSigners;
    case X509_V_ERR_CERT_REVOKED: return kTlsCertRevoked;
    // Kept apart from the untrusted signers above, so that the caller can tell a lone self-signed
    // certificate from a chain without a known root.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return kSelfSignedChain;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    // These say that the check could not be carried out, not that the certificate was found bad.
    case X509_V_ERR_OUT_OF_MEM: return kTlsCertApiError;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_INVALID_NON_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_PATH_LOOP:
    case X509_V_ERR_SUBJECT_ISSUER_MISMATCH: return kTlsCertInvalidChain;
    // The one case that looks at the depth: a bad signature at depth 1 blames the chain, at depth
    // 0 the server's own certificate.
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return depth > 0 ? kTlsCertInvalidChain : kTlsCertInvalid;
    default: return kTlsCertInvalid;
  }
}

// ---- TlsCertificate -----------------------------------------------------------------------------

std::unique_ptr<TlsCertificate> TlsCertificate::fromDer(const uint8_t* der, size_t length) {
  if (!der || length == 0 || length > size_t(INT32_MAX)) return nullptr;
  const uint8_t* cursor = der;
  // The decoder moves `cursor` past what it consumed, which is how trailing bytes are noticed
  // afterwards.
  X509* cert = d2i_X509(nullptr, &cursor, long(length));
  ERR_clear_error();
  if (!cert) return nullptr;
  // Trailing bytes make it something other than one certificate.
  if (cursor != der + length) {
    X509_free(cert);
    return nullptr;
  }
  auto out = std::make_unique<TlsCertificate>(cert);
  // The object took a reference of its own, so the one from decoding is given back.
  X509_free(cert);
  return out;
}

std::vector<std::unique_ptr<TlsCertificate>> TlsCertificate::allFromDer(const uint8_t* der, size_t length) {
  std::vector<std::unique_ptr<TlsCertificate>> out;
  if (!der || length > size_t(INT32_MAX)) return out;
  const uint8_t* cursor = der;
  const uint8_t* end = der + length;
  while (cursor < end) {
    // Certificates lie back to back; each decode advances `cursor` to the start of the next.
    X509* cert = d2i_X509(nullptr, &cursor, long(end - cursor));
    if (!cert) {
      ERR_clear_error();
      // All or nothing: one undecodable element also discards the certificates before it.
      return {};
    }
    out.push_back(std::make_unique<TlsCertificate>(cert));
    X509_free(cert);
  }
  return out;
}

TlsCertificate::TlsCertificate(x509_st* cert) : cert_(cert) { X509_up_ref(cert_); }

TlsCertificate::~TlsCertificate() { X509_free(cert_); }

// The encoding counts from 0, so a v3 certificate stores 2 and is reported as 3.
uint32_t TlsCertificate::version() const { return uint32_t(X509_get_version(cert_) + 1); }

// The number's magnitude, without the zero byte that DER puts before a high bit: 00 8F comes out
// as 8F.
std::vector<uint8_t> TlsCertificate::serialNumber() const { return bytesOf(X509_get0_serialNumber(cert_)); }

std::string TlsCertificate::signatureAlgorithmOid() const {
  const ASN1_OBJECT* object = nullptr;
  // Reads the algorithm named inside the signed part of the certificate, not the copy that stands
  // next to the signature.
  X509_ALGOR_get0(&object, nullptr, nullptr, X509_get0_tbs_sigalg(cert_));
  return oidText(object);
}

std::vector<uint8_t> TlsCertificate::signatureAlgorithmParams() const {
  int type = V_ASN1_UNDEF;
  const void* value = nullptr;
  X509_ALGOR_get0(nullptr, &type, &value, X509_get0_tbs_sigalg(cert_));
  // Absent parameters give an empty vector, whereas an explicit NULL is encoded below as the two
  // bytes 05 00.
  if (type == V_ASN1_UNDEF) return {};
  ASN1_TYPE* any = ASN1_TYPE_new();
  if (!any) return {};
  std::vector<uint8_t> out;
  // NOTE: set1 copies the value, so the certificate's own stays untouched.
  if (ASN1_TYPE_set1(any, type, value) == 1) {
    unsigned char* der = nullptr;
    // Given a null pointer, the encoder allocates the buffer itself, so it has to be released with
    // OPENSSL_free.
    const int n = i2d_ASN1_TYPE(any, &der);
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
  }
  ASN1_TYPE_free(any);
  ERR_clear_error();
  return out;
}

std::string TlsCertificate::subjectPublicKeyAlgorithmOid() const {
  ASN1_OBJECT* object = nullptr;
  X509_PUBKEY* key = X509_get_X509_PUBKEY(cert_);
  if (!key || X509_PUBKEY_get0_param(&object, nullptr, nullptr, nullptr, key) != 1) return {};
  return oidText(object);
}

std::vector<uint8_t> TlsCertificate::subjectPublicKey() const {
  const unsigned char* bytes = nullptr;
  int length = 0;
  X509_PUBKEY* key = X509_get_X509_PUBKEY(cert_);
  // The library returns a pointer into the certificate, hence the copy below. The bytes are the
  // key alone, without its algorithm identifier.
  if (!key || X509_PUBKEY_get0_param(nullptr, &bytes, &length, nullptr, key) != 1 || !bytes || length <= 0)
    return {};
  return std::vector<uint8_t>(bytes, bytes + length);
}

bool TlsCertificate::issuerUniqueId(std::vector<uint8_t>& out) const {
  const ASN1_BIT_STRING* issuer = nullptr;
  X509_get0_uids(cert_, &issuer, nullptr);
  // False means that the certificate has no such field, and `out` stays untouched; a field that is
  // present but empty gives true.
  if (!issuer) return false;
  out = bytesOf(issuer);
  return true;
}

bool TlsCertificate::subjectUniqueId(std::vector<uint8_t>& out) const {
  const ASN1_BIT_STRING* subject = nullptr;
  X509_get0_uids(cert_, nullptr, &subject);
  if (!subject) return false;
  out = bytesOf(subject);
  return true;
}

std::vector<uint8_t> TlsCertificate::encoded() const {
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert_, &der);
  std::vector<uint8_t> out;
  if (n > 0) out.assign(der, der + n);
  OPENSSL_free(der);
  return out;
}

bool TlsCertificate::notBefore(Time& out) const { return timeOf(X509_get0_notBefore(cert_), out); }
bool TlsCertificate::notAfter(Time& out) const { return timeOf(X509_get0_notAfter(cert_), out); }

bool TlsCertificate::nameField(Name which, NameField field, std::string& out) const {
  const X509_NAME* name = which == Name::Issuer ? X509_get_issuer_name(cert_) : X509_get_subject_name(cert_);
  if (!name) return false;
  // The search starts before the first entry, so when a name holds a field several times the first
  // one wins.
  const int index = X509_NAME_get_index_by_NID(name, nidOf(field), -1);
  if (index < 0) return false;
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  // Converts whatever string type the certificate used to UTF-8 in a buffer that is ours to free;
  // a negative result means there is none.
  const int n = ASN1_STRING_to_UTF8(&utf8, value);
  ERR_clear_error();
  if (n < 0) return false;
  out.assign(reinterpret_cast<const char*>(utf8), size_t(n));
  OPENSSL_free(utf8);
  return true;
}

std::string TlsCertificate::nameText(Name which) const {
  const X509_NAME* name = which == Name::Issuer ? X509_get_issuer_name(cert_) : X509_get_subject_name(cert_);
  BIO* out = BIO_new(BIO_s_mem());
  if (!name || !out) {
    BIO_free(out);
    return {};
  }
  // This format puts the last component first: a name stored as C, O, CN prints as
  // CN=...,O=...,C=.... Clearing the MSB flag leaves "ü" as UTF-8 instead of escaping it as
  // \C3\BC.
  X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  const long n = BIO_get_mem_data(out, &data);
  // The text belongs to the memory BIO, so it is copied before the BIO is freed.
  std::string text = n > 0 ? std::string(data, size_t(n)) : std::string();
  BIO_free(out);
  ERR_clear_error();
  return text;
}

// ---- TlsClient ----------------------------------------------------------------------------------

/// What the verification callback saw: the first error it refused, and
/// whether it let a lone self-signed certificate through.
struct TlsClient::Verdict {
  int error = X509_V_OK;
  int depth = 0;
  bool selfSigned = false;
};

namespace {

int verdictIndex() {
  // One slot number serves the whole process. Through it the verification callback, which receives
  // no pointer of ours, finds the Verdict of its session.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

TlsClient::TlsClient() : verdict_(std::make_unique<Verdict>()) {}

TlsClient::~TlsClient() { end(); }

// Takes ownership. The lists are read in start(), so a certificate added later has no effect on a
// running session.
void TlsClient::addChainCertificate(std::unique_ptr<TlsCertificate> cert, bool trusted) {
  if (!cert) return;
  (trusted ? trusted_ : helpers_).push_back(std::move(cert));
}

int32_t TlsClient::start(int descriptor, const char* host) {
  // Lets one client be started again: the old session goes first, while the added chain
  // certificates stay for the next one.
  end();
  *verdict_ = Verdict{};
  result_ = kTlsNoConnection;
  peer_.reset();
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) return kTlsApiFailure;
  // 1. The trust store: the settings' anchors or the system's, the
  // session's own anchors, and the helpers that are no anchors themselves.
  const TlsTrustSettings settings = tlsTrustSettings();
  bool stored;
  // Either setting replaces the system's anchors altogether; they are not merged.
  if (!settings.caFile.empty() || !settings.caPath.empty()) {
    stored = SSL_CTX_load_verify_locations(ctx_, settings.caFile.empty() ? nullptr : settings.caFile.c_str(),
                                           settings.caPath.empty() ? nullptr : settings.caPath.c_str()) == 1;
  } else {
    stored = SSL_CTX_set_default_verify_paths(ctx_) == 1;
  }
  if (!stored) return kTlsApiFailure;
  X509_STORE* store = SSL_CTX_get_cert_store(ctx_);
  for (const auto& c : trusted_) X509_STORE_add_cert(store, c->raw());
  for (const auto& c : helpers_) {
    // A self-signed certificate in the store would count as an anchor. Other helpers only fill
    // gaps between the server's certificate and a root.
    if (!X509_self_signed(c->raw(), 0)) X509_STORE_add_cert(store, c->raw());
  }
  if (!settings.crlFile.empty()) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    if (!lookup || X509_load_crl_file(lookup, settings.crlFile.c_str(), X509_FILETYPE_PEM) <= 0)
      return kTlsApiFailure;
    // This flag checks the server's own certificate, not the whole chain. Once it is set, a
    // missing CRL is an error too and ends as kTlsCertApiError.
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
  }
  ERR_clear_error();
  // 2. Never below TLS 1.2, whatever the system's configuration or the
  // old settings ask; partial writes from a queue that moves.
  if (SSL_CTX_get_min_proto_version(ctx_) < TLS1_2_VERSION) SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, [](int ok, X509_STORE_CTX* store) -> int {
    if (ok) return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* verdict = ssl ? static_cast<Verdict*>(SSL_get_ex_data(ssl, verdictIndex())) : nullptr;
    // Without a place to record the reason the certificate is refused.
    if (!verdict) return 0;
    const int error = X509_STORE_CTX_get_error(store);
    const int depth = X509_STORE_CTX_get_error_depth(store);
    // A lone self-signed certificate goes on through the other checks; the
    // socket's owner decides on it once the handshake is done.
    if (error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT && depth == 0) {
      verdict->selfSigned = true;
      // Continuing lets later checks still refuse it: a self-signed certificate that has also
      // expired ends as kTlsCertExpired.
      return 1;
    }
    if (verdict->error == X509_V_OK) {
      verdict->error = error;
      verdict->depth = depth;
    }
    // Stops the verification and with it the handshake; step() then reads the recorded error.
    return 0;
  });
  ssl_ = SSL_new(ctx_);
  if (!ssl_) return kTlsApiFailure;
  // The session only borrows the Verdict, which therefore has to live as long as ssl_.
  SSL_set_ex_data(ssl_, verdictIndex(), verdict_.get());
  // 3. The suites the platform lists, in its order, less the excluded ones.
  // TLS 1.3 suites are configured apart and are none of those.
  std::string names;
  if (STACK_OF(SSL_CIPHER)* ciphers = SSL_get_ciphers(ssl_)) {
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
      const SSL_CIPHER* c = sk_SSL_CIPHER_value(ciphers, i);
      const uint16_t id = SSL_CIPHER_get_protocol_id(c);
      // TLS 1.3 suites have 0x13 as their high byte, as in 0x1301, and SSL_set_cipher_list does
      // not govern them.
      if ((id >> 8) == 0x13 || tlsCipherExcluded(id)) continue;
      if (!names.empty()) names += ':';
      names += SSL_CIPHER_get_name(c);
    }
  }
  if (!names.empty() && SSL_set_cipher_list(ssl_, names.c_str()) != 1) return kTlsApiFailure;
  // 4. The peer's name: checked against the certificate, and sent as SNI.
  const std::string peer = host ? host : "";
  std::string address;
  if (addressHost(peer, address)) {
    // An address is matched against the certificate's IP entries, and no SNI is sent, since that
    // extension carries host names only.
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), address.c_str()) != 1) return kTlsApiFailure;
  } else {
    // A null or empty host ends here, so no session goes ahead without a name to check.
    if (peer.empty() || SSL_set1_host(ssl_, peer.c_str()) != 1) return kTlsApiFailure;
    SSL_set_tlsext_host_name(ssl_, peer.c_str());
  }
  BIO* bio = socketBioMethod() ? BIO_new(socketBioMethod()) : nullptr;
  if (!bio) return kTlsApiFailure;
  BIO_set_fd(bio, descriptor, BIO_NOCLOSE);
  // The session now owns the BIO; passing it for both directions uses up a single reference.
  // BIO_NOCLOSE leaves the descriptor to the caller.
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_connect_state(ssl_);
  ERR_clear_error();
  // Only the setup is done; no byte has been sent until step() runs the handshake.
  return kTlsOk;
}

TlsClient::Progress TlsClient::step() {
  if (!ssl_) {
    // A session that has ended must not go on reporting its earlier success.
    if (result_ == kTlsOk) result_ = kTlsNoConnection;
    return Progress::Finished;
  }
  // SSL_get_error also looks at the thread's error queue, so a stale entry could turn a mere wait
  // into a failure. read() and write() clear it for the same reason.
  ERR_clear_error();
  const int r = SSL_do_handshake(ssl_);
  if (r == 1) {
    // Checked, and nothing but a self-signed leaf let through.
    X509* cert = SSL_get0_peer_certificate(ssl_);
    const long verify = SSL_get_verify_result(ssl_);
    if (!cert) {
      result_ = kTlsCertInvalid;
    } else if (verify == X509_V_OK) {
      // The flag is consulted even when the library reports OK, so the exception made in the
      // callback never passes as plain kTlsOk.
      result_ = verdict_->selfSigned ? kSelfSignedChain : kTlsOk;
    } else if (verdict_->selfSigned && verify == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT) {
      result_ = kSelfSignedChain;
    } else {
      result_ = tlsResultOfVerifyError(int(verify), 0);
    }
    // Kept whatever the result, so the owner can inspect a self-signed certificate before
    // deciding. The object takes its own reference, as the get0 call gives none.
    if (cert) peer_ = std::make_unique<TlsCertificate>(cert);
    ERR_clear_error();
    return Progress::Finished;
  }
  const int error = SSL_get_error(ssl_, r);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return Progress::Pending;
  // A recorded refusal names the cause, for example kTlsCertPrincipalMismatch for a wrong host
  // name; a failure without one, such as a reset connection, gets the general code.
  result_ = verdict_->error != X509_V_OK ? tlsResultOfVerifyError(verdict_->error, verdict_->depth)
                                         : kTlsHandshakeFailed;
  ERR_clear_error();
  return Progress::Finished;
}

// Returns the bytes read, 0 once the peer has closed the session, -2 when nothing can be read yet
// and -1 on failure.
int TlsClient::read(void* buffer, uint32_t size) {
  if (!ssl_) return -1;
  // Answering 0 here would look like the end of the stream.
  if (size == 0) return -2;
  ERR_clear_error();
  const int n = SSL_read(ssl_, buffer, int(std::min<uint32_t>(size, INT32_MAX)));
  if (n > 0) return n;
  const int error = SSL_get_error(ssl_, n);
  ERR_clear_error();
  switch (error) {
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return -2;
    default: return -1;
  }
}

// Counts bytes already decrypted inside the session. Waiting on the descriptor does not reveal
// them, so they should be read out before the next wait.
bool TlsClient::pending() const { return ssl_ && SSL_pending(ssl_) > 0; }

int TlsClient::write(const void* data, uint32_t length) {
  if (!ssl_) return -1;
  if (length == 0) return 0;
  ERR_clear_error();
  // May take only part of the data, so the caller goes on from the returned count.
  const int n = SSL_write(ssl_, data, int(std::min<uint32_t>(length, INT32_MAX)));
  if (n > 0) return n;
  const int error = SSL_get_error(ssl_, n);
  ERR_clear_error();
  // 0 means that nothing was taken for now; the same bytes must be offered again, though they may
  // have moved in memory.
  return error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ ? 0 : -1;
}

void TlsClient::end() {
  if (ssl_) {
    // One try, no wait: a peer that reads no more loses only the notice.
    if (SSL_is_init_finished(ssl_)) (void)SSL_shutdown(ssl_);
    // Frees the BIO as well, but leaves the descriptor open. result_ and peer_ are kept, so both
    // can still be examined afterwards.
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  ERR_clear_error();
}

std::vector<uint16_t> TlsClient::enabledSuites() const {
  std::vector<uint16_t> out;
  if (!ssl_) return out;
  // Asks the session itself, so the list also holds the TLS 1.3 suites that start() does not
  // choose.
  if (STACK_OF(SSL_CIPHER)* ciphers = SSL_get_ciphers(ssl_)) {
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
      out.push_back(SSL_CIPHER_get_protocol_id(sk_SSL_CIPHER_value(ciphers, i)));
  }
  return out;
}

}  // namespace qz::platform
