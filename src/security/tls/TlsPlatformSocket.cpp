#include "security/tls/TlsPlatformSocket.h"

namespace qz {

TlsPlatformSocket::TlsPlatformSocket() = default;

TlsPlatformSocket::~TlsPlatformSocket() { client_.end(); }

bool TlsPlatformSocket::parsesAsCertificate(const uint8_t* der, size_t length) {
  return platform::TlsCertificate::fromDer(der, length) != nullptr;
}

void TlsPlatformSocket::setChainCertificates(const uint8_t* trusted, size_t trustedLength, const uint8_t* others,
                                             size_t othersLength) {
  for (auto& c : platform::TlsCertificate::allFromDer(trusted, trustedLength)) client_.addChainCertificate(std::move(c), true);
  for (auto& c : platform::TlsCertificate::allFromDer(others, othersLength)) client_.addChainCertificate(std::move(c), false);
}

const platform::TlsCertificate* TlsPlatformSocket::serverCertificate() const {
  return tlsState_ == kEstablished ? client_.peerCertificate() : nullptr;
}

void TlsPlatformSocket::begin(int descriptor, const char* host) {
  tlsState_ = kTcpConnected;
  result_ = client_.start(descriptor, host);
  startFailed_ = result_ != platform::kTlsOk;
  if (startFailed_) client_.end();
  tlsState_ = kHandshaking;
}

SecureLayer::Step TlsPlatformSocket::continueHandshake() {
  if (tlsState_ != kHandshaking || startFailed_) return Step::Failed;
  if (client_.step() == platform::TlsClient::Progress::Pending) return Step::Pending;
  result_ = client_.result();
  if (result_ == platform::kSelfSignedChain && acceptInvalidChain(result_) == kAcceptChain &&
      tlsState_ == kHandshaking) {
    result_ = platform::kTlsOk;
  }
  if (result_ == platform::kTlsOk) {
    tlsState_ = kEstablished;
    return Step::Done;
  }
  // A failed handshake keeps its state until the socket closes.
  client_.end();
  return Step::Failed;
}

void TlsPlatformSocket::connectOutcome(bool) {}

int TlsPlatformSocket::read(void* buffer, uint32_t size) {
  if (tlsState_ != kEstablished) return kReadFailed;
  return client_.read(buffer, size);
}

bool TlsPlatformSocket::hasBufferedInput() { return tlsState_ == kEstablished && client_.pending(); }

int TlsPlatformSocket::write(const void* data, uint32_t length) {
  if (tlsState_ != kEstablished) return -1;
  return client_.write(data, length);
}

void TlsPlatformSocket::shutdown() {
  if (tlsState_ == kHandshaking || tlsState_ == kEstablished) client_.end();
  tlsState_ = kNone;
}

int32_t TlsPlatformSocket::acceptInvalidChain(int32_t) { return 0; }

}  // namespace qz
