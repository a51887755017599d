#pragma once
// The platform's TLS client and certificate reader, over OpenSSL: what the
// secure socket layer of the security subsystem calls in place of the
// system's secure transport. A TlsClient works on a non-blocking connected
// descriptor it does not own, one call at a time on its caller's thread;
// nothing here waits for the network.
//
// Protocol versions below TLS 1.2 are refused. Peer checks are strict: the chain must lead to a trust anchor of the
// configured store (the system's by default), the name must match the host
// (or the address, for an address host), the dates must hold, and a
// configured revocation list must not list the certificate. The one
// failure a caller may still accept is a lone self-signed certificate that
// passes every other check (see kSelfSignedChain).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;
struct x509_st;

namespace qz::platform {

/// Where certificates are checked against. Empty fields mean the system's
/// store (the ca-certificates bundle OpenSSL was built to find).
struct TlsTrustSettings {
  std::string caFile;   ///< PEM file of trust anchors, replacing the system's.
  std::string caPath;   ///< Hashed folder of trust anchors, replacing the system's.
  std::string crlFile;  ///< PEM revocation lists; when set, leaf certificates are checked against them.

  static TlsTrustSettings defaults() { return {}; }
};

/// The settings every new TlsClient takes. Any thread (guarded).
void setTlsTrustSettings(const TlsTrustSettings& settings);
TlsTrustSettings tlsTrustSettings();

/// Handshake results: the secure socket's result codes, and one more.
enum TlsResult : int32_t {
  kTlsOk = 0,
  kTlsNotAvailable = 1,
  kTlsNoConnection = 2,
  kTlsHandshakeFailed = 3,
  kTlsApiFailure = 4,
  kTlsCertExpired = 5,
  kTlsCertPrincipalMismatch = 6,
  kTlsCertUntrustedSigners = 7,
  kTlsCertRevoked = 8,
  kTlsCertInvalid = 9,
  kTlsCertInvalidChain = 10,
  kTlsCertNotYetValid = 11,
  kTlsCertApiError = 12,
  /// A self-signed server certificate, otherwise valid: the handshake
  /// finished, and the caller decides whether to keep the connection.
  kSelfSignedChain = 13,
};

/// The result code of one certificate verification error (an OpenSSL
/// X509_V_ERR_* value) found at chain `depth`.
int32_t tlsResultOfVerifyError(int verifyError, int depth);

/// Cipher suites never enabled (null encryption, export grade, single DES,
/// IDEA, RC2, Fortezza and four old SSL 2 compatible suites).
bool tlsCipherExcluded(uint16_t suite);
extern const uint16_t kTlsCipherExclusionTable[25];

/// One parsed X.509 certificate. The accessors answer what the certificate
/// holds; an absent field gives false or empty.
class TlsCertificate {
 public:
  /// Null unless `der` is exactly one DER-encoded certificate.
  static std::unique_ptr<TlsCertificate> fromDer(const uint8_t* der, size_t length);
  /// The certificates of DER encodings laid end to end; empty unless every
  /// byte belongs to one.
  static std::vector<std::unique_ptr<TlsCertificate>> allFromDer(const uint8_t* der, size_t length);
  /// Shares `cert` (its count is raised).
  explicit TlsCertificate(x509_st* cert);
  ~TlsCertificate();
  TlsCertificate(const TlsCertificate&) = delete;
  TlsCertificate& operator=(const TlsCertificate&) = delete;

  /// 1, 2 or 3.
  uint32_t version() const;
  /// The serial number's magnitude bytes, most significant first.
  std::vector<uint8_t> serialNumber() const;
  /// Dotted object identifiers.
  std::string signatureAlgorithmOid() const;
  std::string subjectPublicKeyAlgorithmOid() const;
  /// The DER of the signature algorithm's parameters; empty when absent.
  std::vector<uint8_t> signatureAlgorithmParams() const;
  /// The subject public key bit string's bytes.
  std::vector<uint8_t> subjectPublicKey() const;
  /// The unique identifiers' bytes; false when the certificate has none.
  bool issuerUniqueId(std::vector<uint8_t>& out) const;
  bool subjectUniqueId(std::vector<uint8_t>& out) const;
  /// The whole certificate, DER.
  std::vector<uint8_t> encoded() const;

  /// Broken-down UTC time, as struct tm counts (months from 0, years from
  /// 1900); false when the field cannot be read.
  struct Time {
    int second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0;
  };
  bool notBefore(Time& out) const;
  bool notAfter(Time& out) const;

  enum class Name { Issuer, Subject };
  enum class NameField { CommonName, Organization, OrganizationalUnit, Locality, StateOrProvince, Country };
  /// The first entry of `field` in the name, UTF-8; false when absent.
  bool nameField(Name which, NameField field, std::string& out) const;
  /// The whole name as RFC 2253 text (most specific first), UTF-8.
  std::string nameText(Name which) const;

  x509_st* raw() const noexcept { return cert_; }

 private:
  x509_st* cert_;
};

/// One client session. Invariant: `ssl_` exists from a successful `start`
/// until `end`.
class TlsClient {
 public:
  TlsClient();
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  /// Extra certificates for this session's chain check: `trusted` ones are
  /// trust anchors besides the store's, the others help build the chain.
  /// Set before `start`.
  void addChainCertificate(std::unique_ptr<TlsCertificate> cert, bool trusted);

  /// Prepares a session over `descriptor` for `host` (a name, checked
  /// against the certificate's names and sent as the server name, or an IP
  /// address, checked against its addresses). kTlsOk or kTlsApiFailure.
  int32_t start(int descriptor, const char* host);
  enum class Progress { Pending, Finished };
  /// One non-blocking handshake step; once Finished, `result()` holds the
  /// result code.
  Progress step();
  int32_t result() const noexcept { return result_; }

  /// >0 bytes, 0 when the peer closed, -2 when nothing whole has arrived,
  /// -1 on error.
  int read(void* buffer, uint32_t size);
  bool pending() const;
  /// Bytes taken, 0 when the connection cannot take more now, -1 on error.
  int write(const void* data, uint32_t length);
  /// Sends the close notice without waiting and frees the session.
  void end();

  /// The server's certificate after a finished handshake, or null.
  const TlsCertificate* peerCertificate() const noexcept { return peer_.get(); }
  /// The suites the session may offer (two-byte numbers), after `start`.
  std::vector<uint16_t> enabledSuites() const;

 private:
  ssl_ctx_st* ctx_ = nullptr;
  ssl_st* ssl_ = nullptr;
  int32_t result_ = kTlsNoConnection;
  std::unique_ptr<TlsCertificate> peer_;
  std::vector<std::unique_ptr<TlsCertificate>> trusted_;
  std::vector<std::unique_ptr<TlsCertificate>> helpers_;
  struct Verdict;
  std::unique_ptr<Verdict> verdict_;  ///< Filled by the verification callback.
};

}  // namespace qz::platform
