#pragma once
// The TLS side of a player socket: the secure layer a PlatformSocket
// carries (memory/base/SecureLayer.h), over the platform's TLS client. The
// TCP connect stays on the socket's connect thread; the handshake, reads,
// writes and close run on the player's thread, one non-blocking step per
// poll, so neither the frame loop nor a connect thread waits on the peer.
//
// Invariant: the TLS state reaches kEstablished only after a handshake
// whose peer passed every check, or whose lone self-signed certificate the
// owner accepted (acceptInvalidChain answered 2); the socket reports its
// connection only then.

#include <cstdint>
#include <memory>
#include <vector>

#include "memory/base/SecureLayer.h"
#include "platform/security/Tls.h"

namespace qz {

class TlsPlatformSocket : public SecureLayer {
 public:
  enum TlsState : int32_t { kNone = 0, kTcpConnected = 1, kHandshaking = 2, kEstablished = 3 };
  /// Answers of acceptInvalidChain that keep the connection.
  static constexpr int32_t kAcceptChain = 2;

  TlsPlatformSocket();
  ~TlsPlatformSocket() override;

  /// Secure sockets need an API version above 50.
  static bool isSupported(int32_t apiVersion) { return apiVersion > 50; }
  /// Whether `der` is one certificate the chain check can take.
  static bool parsesAsCertificate(const uint8_t* der, size_t length);

  /// Certificates for the next handshake's chain check, each list DER
  /// encodings end to end: trust anchors, and chain helpers. A list that
  /// does not parse whole is skipped. Before the connect.
  void setChainCertificates(const uint8_t* trusted, size_t trustedLength, const uint8_t* others,
                            size_t othersLength);

  int32_t tlsState() const noexcept { return tlsState_; }
  /// A result code of platform/security/Tls.h: kTlsNoConnection until a
  /// handshake ends.
  int32_t connectionResult() const noexcept { return result_; }
  /// The server's certificate while established, else null.
  const platform::TlsCertificate* serverCertificate() const;

  // ---- SecureLayer ----
  void begin(int descriptor, const char* host) override;
  Step continueHandshake() override;
  void connectOutcome(bool connected) override;
  int read(void* buffer, uint32_t size) override;
  bool hasBufferedInput() override;
  int write(const void* data, uint32_t length) override;
  void shutdown() override;

 protected:
  /// Asked when a handshake ends with kSelfSignedChain: 2 keeps the
  /// connection (its result becomes kTlsOk), anything else fails it. May
  /// run script. This class answers 0.
  virtual int32_t acceptInvalidChain(int32_t result);

 private:
  platform::TlsClient client_;
  int32_t tlsState_ = kNone;
  int32_t result_ = platform::kTlsNoConnection;
  bool startFailed_ = false;
};

}  // namespace qz
