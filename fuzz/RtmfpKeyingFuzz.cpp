// The session crypto's outside input: key-agreement components as a
// responder and as an initiator read them (through the crypto adapter, keys
// derived when they parse), and protected packets under the default key and
// under a session that signs and numbers its packets. The first byte picks
// the road: 0 a component, 1 a protected packet, 2 a plain packet that must
// come back unchanged through encryption and decryption.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/SessionCrypto.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/DiffieHellman.h"
#include "net/rtmfp/base/RandomSource.h"

using namespace qz::net::rtmfp;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

/// Repeatable keys, so that a run that passes once passes again.
class FuzzRandom : public RandomSource {
 public:
  FuzzRandom() : RandomSource(nullptr) {}
  bool fill(uint8_t* buffer, size_t length) override {
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(rng_());
    return true;
  }

 private:
  std::mt19937 rng_{101};
};

struct World {
  FuzzRandom* random = new FuzzRandom();
  CryptoAdapter ephemeral{KeyMode::Ephemeral, nullptr, random};
  CryptoAdapter fixed{KeyMode::Static, nullptr, random};
  PeerCertificate* ephemeralCert = nullptr;  ///< ephemeral's certificate as fixed reads it
  PeerCertificate* fixedCert = nullptr;      ///< fixed's certificate as ephemeral reads it
  SessionCrypto* strictSend = new SessionCrypto();
  SessionCrypto* strictReceive = new SessionCrypto();

  World() {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    require(ephemeral.localCertificate(&bytes, &length));
    ephemeralCert = fixed.parseCertificate(bytes, length);
    baseFree(bytes);
    require(fixed.localCertificate(&bytes, &length));
    fixedCert = ephemeral.parseCertificate(bytes, length);
    baseFree(bytes);
    require(ephemeralCert && fixedCert);
    // A pair that signs and numbers: the responder's side of a handshake
    // with the same modes on both ends.
    SessionCryptoConfig strict;
    strict.sendSignMode = 1;
    strict.recvSignMode = 2;
    strict.sendSeqMode = 1;
    strict.recvSeqMode = 2;
    for (SessionCrypto* c : {strictSend, strictReceive}) {
      c->configure(strict);
      require(c->acceptInitiatorSignature(5, 10) && c->acceptInitiatorSequence(5));
    }
    // Each end derives from its own DH state and the other's key: equal keys
    // need equal components in crossed roles.
    require(strictSend->generateDh(2, false, random) && strictReceive->generateDh(2, false, random));
    const uint8_t near[] = {1, 2, 3};
    const uint8_t far[] = {4, 5, 6};
    strictSend->setNearNonce(near, 3);
    strictSend->setFarNonce(far, 3);
    strictReceive->setNearNonce(far, 3);
    strictReceive->setFarNonce(near, 3);
  }
};

World& world() {
  static World* w = [] {
    auto* made = new World();
    // Keys derived once: each side takes the other's public key.
    uint32_t a = 0, b = 0;
    const uint8_t* keyA = made->strictSend->dh()->publicKey(&a);
    const uint8_t* keyB = made->strictReceive->dh()->publicKey(&b);
    std::vector<uint8_t> copyA(keyA, keyA + a), copyB(keyB, keyB + b);
    require(made->strictSend->deriveKeys(copyB.data(), b, 0));
    require(made->strictReceive->deriveKeys(copyA.data(), a, 0));
    return made;
  }();
  return *w;
}

void components(const uint8_t* data, uint32_t size) {
  World& w = world();
  KeyAgreement parsed;
  SessionCrypto::parseKeyAgreement(data, size, &parsed);
  // As a responder of either mode.
  for (auto [adapter, initiator] : {std::pair{&w.ephemeral, w.fixedCert}, std::pair{&w.fixed, w.ephemeralCert}}) {
    uint8_t* out = nullptr;
    uint32_t outLength = 0;
    SessionCrypto* crypto = adapter->responderKeying(initiator, data, size, &out, &outLength);
    require((crypto != nullptr) == (out != nullptr));
    if (crypto) {
      require(crypto->isKeyed() && outLength > 0);
      adapter->releaseSessionCrypto(crypto);
    }
    baseFree(out);
  }
  // As an initiator's answer.
  uint8_t* first = nullptr;
  uint32_t firstLength = 0;
  SessionCrypto* crypto = w.ephemeral.beginInitiatorKeying(w.fixedCert, &first, &firstLength);
  require(crypto != nullptr);
  w.ephemeral.finishInitiatorKeying(w.fixedCert, data, size, crypto);
  w.ephemeral.releaseSessionCrypto(crypto);
  baseFree(first);
}

void protectedPacket(const uint8_t* data, uint32_t size) {
  World& w = world();
  std::vector<uint8_t> out(size + 16);
  uint32_t length = 0;
  if (w.ephemeral.decryptPacket(nullptr, data, size, out.data(), &length)) require(length <= size);
  if (w.strictReceive->decryptPacket(data, size, out.data(), &length)) require(length <= size);
}

void plainPacket(const uint8_t* data, uint32_t size) {
  if (size == 0) return;
  World& w = world();
  for (SessionCrypto* from : {w.ephemeral.defaultSessionCrypto(), w.strictSend}) {
    SessionCrypto* to = from == w.strictSend ? w.strictReceive : from;
    std::vector<uint8_t> plain(data, data + size);
    plain.resize(size + SessionCrypto::kPlainSlack);
    std::vector<uint8_t> cipher(size + SessionCrypto::kOutputSlack);
    uint32_t cipherLength = 0;
    require(from->encryptPacket(plain.data(), size, cipher.data(), &cipherLength));
    std::vector<uint8_t> back(cipherLength);
    uint32_t backLength = 0;
    require(to->decryptPacket(cipher.data(), cipherLength, back.data(), &backLength));
    require(backLength >= size && std::memcmp(back.data(), data, size) == 0);
    for (uint32_t i = size; i < backLength; ++i) require(back[i] == 0xff);
    // Once is all it takes.
    if (to == w.strictReceive) require(!to->decryptPacket(cipher.data(), cipherLength, back.data(), &backLength));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t* body = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  switch (data[0] % 3) {
    case 0:
      components(body, length);
      break;
    case 1:
      protectedPacket(body, length);
      break;
    default:
      plainPacket(body, length);
      break;
  }
  return 0;
}
