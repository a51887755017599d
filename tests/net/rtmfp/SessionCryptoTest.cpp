// Session crypto: packet protection checked block by block with OpenSSL's
// AES and HMAC, the key derivation recomputed from the nonces and the DH
// secret with OpenSSL, the negotiation of signatures and sequence numbers,
// the replay window, and the key-agreement components' parser.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/CryptoReference.h"
#include "net/rtmfp/DhGroupTable.h"
#include "net/rtmfp/SessionCrypto.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/DiffieHellman.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {
namespace {


std::vector<uint8_t> openssl128Cbc(const uint8_t* key, const std::vector<uint8_t>& in, bool encrypt) {
  uint8_t iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(in.size() + 16);
  int n = 0, tail = 0;
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

std::vector<uint8_t> opensslHmac(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data) {
  uint8_t out[32];
  unsigned len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &len);
  return {out, out + len};
}

/// RFC 1071 over big-endian words, the odd last byte added as it stands
/// (the packet format's rule), written out apart from the library's.
uint16_t referenceChecksum(const std::vector<uint8_t>& bytes) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) sum += (uint32_t{bytes[i]} << 8) | bytes[i + 1];
  if (i < bytes.size()) sum += bytes[i];
  sum = (sum & 0xffff) + (sum >> 16);
  sum += sum >> 16;
  return static_cast<uint16_t>(~sum);
}

/// Encrypts `plain` with the buffers' room the call needs.
std::vector<uint8_t> protect(SessionCrypto& crypto, const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> in(plain);
  in.resize(plain.size() + SessionCrypto::kPlainSlack);
  std::vector<uint8_t> out(plain.size() + SessionCrypto::kOutputSlack);
  uint32_t length = 0;
  EXPECT_TRUE(crypto.encryptPacket(in.data(), static_cast<uint32_t>(plain.size()), out.data(), &length));
  out.resize(length);
  return out;
}

bool unprotect(SessionCrypto& crypto, const std::vector<uint8_t>& cipher, std::vector<uint8_t>* plain) {
  std::vector<uint8_t> out(cipher.size() + 16);
  uint32_t length = 0;
  if (!crypto.decryptPacket(cipher.data(), static_cast<uint32_t>(cipher.size()), out.data(), &length)) return false;
  out.resize(length);
  *plain = out;
  return true;
}

const uint8_t kTestKey[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

TEST(SessionCryptoTest, AOneBytePacketIsOneBlockOfChecksumByteAndPadding) {
  SessionCrypto crypto;
  ASSERT_TRUE(crypto.setKey(kTestKey, 0));
  std::vector<uint8_t> cipher = protect(crypto, {0x4a});
  ASSERT_EQ(cipher.size(), 16u);
  std::vector<uint8_t> plain = openssl128Cbc(kTestKey, cipher, false);
  std::vector<uint8_t> body(plain.begin() + 2, plain.end());
  EXPECT_EQ(test::hexOf(body), "4a" + std::string(26, 'f'));
  uint16_t sum = referenceChecksum(body);
  EXPECT_EQ(plain[0], sum >> 8);
  EXPECT_EQ(plain[1], sum & 0xff);
  std::vector<uint8_t> back;
  ASSERT_TRUE(unprotect(crypto, cipher, &back));
  EXPECT_EQ(test::hexOf(back), test::hexOf(body));  // the padding stays
}

TEST(SessionCryptoTest, APacketFillingWholeBlocksGetsNoPadding) {
  SessionCrypto crypto;
  ASSERT_TRUE(crypto.setKey(kTestKey, 0));
  std::mt19937 rng(30);
  for (size_t n : {14u, 30u, 46u, 1390u}) {
    std::vector<uint8_t> packet(n);
    for (uint8_t& b : packet) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> cipher = protect(crypto, packet);
    ASSERT_EQ(cipher.size(), n + 2);
    std::vector<uint8_t> plain = openssl128Cbc(kTestKey, cipher, false);
    EXPECT_EQ(test::hexOf(std::vector<uint8_t>(plain.begin() + 2, plain.end())), test::hexOf(packet));
    // Ours from OpenSSL's encryption of the same layout.
    std::vector<uint8_t> back;
    ASSERT_TRUE(unprotect(crypto, openssl128Cbc(kTestKey, plain, true), &back));
    EXPECT_EQ(test::hexOf(back), test::hexOf(packet));
  }
}

TEST(SessionCryptoTest, ShortUnalignedOrTamperedPacketsAreRefused) {
  SessionCrypto crypto;
  ASSERT_TRUE(crypto.setKey(kTestKey, 0));
  std::vector<uint8_t> plain;
  EXPECT_FALSE(unprotect(crypto, std::vector<uint8_t>(15, 1), &plain));
  EXPECT_FALSE(unprotect(crypto, std::vector<uint8_t>(33, 1), &plain));
  EXPECT_FALSE(unprotect(crypto, {}, &plain));
  std::vector<uint8_t> cipher = protect(crypto, std::vector<uint8_t>(40, 7));
  ASSERT_TRUE(unprotect(crypto, cipher, &plain));
  for (size_t i = 0; i < cipher.size(); i += 5) {
    std::vector<uint8_t> bad = cipher;
    bad[i] ^= 0x10;
    EXPECT_FALSE(unprotect(crypto, bad, &plain)) << "byte " << i;
  }
  // An unkeyed object protects nothing.
  SessionCrypto unkeyed;
  std::vector<uint8_t> in(20);
  std::vector<uint8_t> out(100);
  uint32_t length = 0;
  EXPECT_FALSE(unkeyed.encryptPacket(in.data(), 1, out.data(), &length));
  EXPECT_FALSE(unkeyed.decryptPacket(cipher.data(), 16, out.data(), &length));
  EXPECT_FALSE(crypto.encryptPacket(in.data(), 0, out.data(), &length));
}

/// An ephemeral handshake between two SessionCryptos, the steps the crypto
/// adapter takes: the initiator's component (13, 26, 30), the responder's
/// negotiation and component, the initiator's finish.
struct Handshake {
  SessionCrypto initiator;
  SessionCrypto responder;
  std::vector<uint8_t> initiatorComponent;
  std::vector<uint8_t> responderComponent;
  bool ok = false;

  static std::vector<uint8_t> bytesOf(const ByteBuffer& b) { return {b.data(), b.data() + b.length()}; }

  static bool appendKey(SessionCrypto& crypto, ByteBuffer& component) {
    uint32_t keyLength = 0;
    const uint8_t* key = crypto.dh()->publicKey(&keyLength);
    if (!key) return false;
    ByteBuffer value;
    return appendVlu(static_cast<uint64_t>(crypto.dhGroup()), &value) && value.append(key, keyLength) &&
           appendVluOption(kKeyingEphemeralKey, value.data(), value.length(), &component);
  }

  Handshake(const SessionCryptoConfig& initiatorConfig, const SessionCryptoConfig& responderConfig, int group,
            uint32_t seed) {
    test::SeededSource random(seed);
    initiator.configure(initiatorConfig);
    responder.configure(responderConfig);
    // Initiator start.
    ByteBuffer first;
    if (!initiator.generateDh(group, false, &random) || !appendKey(initiator, first) ||
        !initiator.encodeSignatureOption(&first) || !initiator.encodeSequenceOption(&first)) {
      return;
    }
    initiatorComponent = bytesOf(first);
    initiator.setNearNonce(first.data(), first.length());
    // Responder.
    KeyAgreement offer;
    if (!SessionCrypto::parseKeyAgreement(first.data(), first.length(), &offer) || !offer.group ||
        !offer.publicKey) {
      return;
    }
    responder.setFarNonce(first.data(), first.length());
    ByteBuffer second;
    if (!responder.acceptInitiatorSignature(offer.signatureFlags, offer.signatureLength) ||
        !responder.acceptInitiatorSequence(offer.sequenceFlags) || !responder.encodeSignatureOption(&second) ||
        !responder.encodeSequenceOption(&second) || !responder.generateDh(offer.group->group, false, &random) ||
        !appendKey(responder, second)) {
      return;
    }
    responderComponent = bytesOf(second);
    responder.setNearNonce(second.data(), second.length());
    if (!responder.deriveKeys(offer.publicKey, offer.publicKeyLength, 0)) return;
    // Initiator finish.
    KeyAgreement answer;
    if (!SessionCrypto::parseKeyAgreement(second.data(), second.length(), &answer) || !answer.publicKey) return;
    if (!initiator.acceptResponderSignature(answer.signatureFlags, answer.signatureLength) ||
        !initiator.acceptResponderSequence(answer.sequenceFlags)) {
      return;
    }
    initiator.setFarNonce(second.data(), second.length());
    ok = initiator.deriveKeys(answer.publicKey, answer.publicKeyLength, 0);
  }
};

/// Both ends sign (12-byte tags) and number their packets, and want the
/// same of the other.
SessionCryptoConfig signedAndNumbered() {
  SessionCryptoConfig config;
  config.sendSignMode = 1;
  config.sendSignLength = 12;
  config.recvSignMode = 2;
  config.sendSeqMode = 1;
  config.recvSeqMode = 2;
  return config;
}

/// The DH secret of a group 2 handshake made with `seed`, recomputed from
/// the private keys the seeded source handed out: its first 16 bytes are the
/// initiator's, the next 16 the responder's.
void replaySecret(uint32_t seed, std::vector<uint8_t>* secret) {
  test::SeededSource replay(seed);
  uint8_t x[16], y[16];
  replay.fill(x, 16);
  replay.fill(y, 16);
  DiffieHellman a, b;
  const DhGroupRow* row = findDhGroup(2);
  for (DiffieHellman* d : {&a, &b}) {
    ASSERT_TRUE(d->setGenerator(2));
    ASSERT_TRUE(d->setPrime(row->prime, 128));
  }
  ASSERT_TRUE(a.setPrivateKey(x, 16));
  ASSERT_TRUE(b.setPrivateKey(y, 16));
  uint32_t bLength = 0;
  const uint8_t* bKey = b.publicKey(&bLength);
  ASSERT_TRUE(a.computeSharedSecret(bKey, bLength));
  uint32_t sLength = 0;
  const uint8_t* s = a.sharedSecret(&sLength);
  secret->assign(s, s + sLength);
}

// The keys recomputed from the components and the DH secret with OpenSSL's
// HMAC: the initiator's first packet decrypts with OpenSSL's AES under
// HMAC(secret, HMAC(responder component, initiator component)).
TEST(SessionCryptoTest, DerivedKeysAreTheHmacsOfTheComponentsAndTheSecret) {
  // The DH secret both ends get, recomputed with the private keys the seeded
  // source handed out.
  SessionCryptoConfig defaults;
  Handshake hs(defaults, defaults, 2, 77);
  ASSERT_TRUE(hs.ok);
  EXPECT_EQ(hs.initiator.dh(), nullptr);
  EXPECT_EQ(hs.initiator.nearNonce(), nullptr);
  EXPECT_EQ(hs.responder.farNonce(), nullptr);
  // Both ends settled on the checksum and no numbers.
  EXPECT_EQ(hs.initiator.sendSignLength(), 0);
  EXPECT_EQ(hs.responder.sendSignLength(), 0);
  EXPECT_EQ(hs.initiator.recvSignLength(), 0);
  EXPECT_EQ(hs.initiator.sendSeqMode(), 2);
  EXPECT_EQ(hs.responder.sendSeqMode(), 2);
  EXPECT_EQ(hs.initiator.recvSeqMode(), 0);
  EXPECT_EQ(hs.responder.recvSeqMode(), 0);
  // The nonce digests cross over.
  EXPECT_EQ(test::hexOf(hs.initiator.nearNonceDigest(), 32), test::hexOf(hs.responder.farNonceDigest(), 32));
  EXPECT_EQ(test::hexOf(hs.initiator.farNonceDigest(), 32), test::hexOf(hs.responder.nearNonceDigest(), 32));

  // The secret from the two private keys.
  std::vector<uint8_t> secret;
  ASSERT_NO_FATAL_FAILURE(replaySecret(77, &secret));
  std::vector<uint8_t> keyA = opensslHmac(hs.responderComponent, hs.initiatorComponent);
  std::vector<uint8_t> initiatorEncrypt = opensslHmac(secret, keyA);
  std::vector<uint8_t> keyB = opensslHmac(hs.initiatorComponent, hs.responderComponent);
  std::vector<uint8_t> responderEncrypt = opensslHmac(secret, keyB);
  EXPECT_EQ(test::hexOf(hs.initiator.nearNonceDigest(), 32), test::hexOf(opensslHmac(secret, hs.initiatorComponent)));

  std::vector<uint8_t> hello = {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'e', 'e', 'r'};
  std::vector<uint8_t> cipher = protect(hs.initiator, hello);
  std::vector<uint8_t> plain = openssl128Cbc(initiatorEncrypt.data(), cipher, false);
  EXPECT_EQ(test::hexOf(std::vector<uint8_t>(plain.begin() + 2, plain.begin() + 12)), test::hexOf(hello));
  std::vector<uint8_t> back;
  ASSERT_TRUE(unprotect(hs.responder, cipher, &back));
  EXPECT_EQ(test::hexOf(std::vector<uint8_t>(back.begin(), back.begin() + 10)), test::hexOf(hello));
  cipher = protect(hs.responder, hello);
  plain = openssl128Cbc(responderEncrypt.data(), cipher, false);
  EXPECT_EQ(test::hexOf(std::vector<uint8_t>(plain.begin() + 2, plain.begin() + 12)), test::hexOf(hello));
  ASSERT_TRUE(unprotect(hs.initiator, cipher, &back));
  // An end does not take its own packets.
  EXPECT_FALSE(unprotect(hs.responder, cipher, &back));
}

// Both ends sign and number, in each group: packets carry the sequence
// number's VLU first and a truncated HMAC after; replays and numbers 32 or
// more below the newest (once there is a gap) are refused.
TEST(SessionCryptoTest, SignedNumberedPacketsAndTheReplayWindow) {
  const SessionCryptoConfig strict = signedAndNumbered();
  for (int group : {2, 5, 14}) {
    Handshake hs(strict, strict, group, 1000u + static_cast<uint32_t>(group));
    ASSERT_TRUE(hs.ok) << "group " << group;
    EXPECT_EQ(hs.initiator.sendSignMode(), 1);
    EXPECT_EQ(hs.initiator.recvSignLength(), 12);
    EXPECT_EQ(hs.responder.recvSignLength(), 12);
    EXPECT_EQ(hs.initiator.recvSeqMode(), 2);
    EXPECT_EQ(hs.responder.recvSeqMode(), 2);
    EXPECT_EQ(hs.responder.sendSeqMode(), 1);
  }
  Handshake hs(strict, strict, 2, 5);
  ASSERT_TRUE(hs.ok);
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> p(static_cast<size_t>(5 + i), static_cast<uint8_t>(i));
    packets.push_back(protect(hs.initiator, p));
    EXPECT_EQ((packets.back().size() - 12) % 16, 0u);
  }
  EXPECT_EQ(hs.initiator.sendSeq(), 40u);
  std::vector<uint8_t> plain;
  // 0 arrives, again (refused), then a flipped signature byte (refused),
  // then 39 and 1: a gap, so everything up to 39 - 32 = 7 counts as seen.
  ASSERT_TRUE(unprotect(hs.responder, packets[0], &plain));
  EXPECT_EQ(plain[0], 0);
  EXPECT_FALSE(unprotect(hs.responder, packets[0], &plain));
  std::vector<uint8_t> forged = packets[2];
  forged.back() ^= 1;
  EXPECT_FALSE(unprotect(hs.responder, forged, &plain));
  ASSERT_TRUE(unprotect(hs.responder, packets[39], &plain));
  EXPECT_EQ(plain[0], 39);
  EXPECT_FALSE(unprotect(hs.responder, packets[7], &plain));  // 32 below the newest
  EXPECT_FALSE(unprotect(hs.responder, packets[2], &plain));  // the forgery's number, also inside
  EXPECT_TRUE(unprotect(hs.responder, packets[8], &plain));   // 31 below: inside the window
  EXPECT_EQ(plain[0], 8);
  EXPECT_FALSE(unprotect(hs.responder, packets[8], &plain));
  EXPECT_TRUE(unprotect(hs.responder, packets[20], &plain));
  // A packet one byte short of its signature is refused.
  std::vector<uint8_t> shortened(packets[30].begin(), packets[30].end() - 1);
  EXPECT_FALSE(unprotect(hs.responder, shortened, &plain));
  EXPECT_TRUE(unprotect(hs.responder, packets[30], &plain));
}

// The signer's key is HMAC(secret, encrypt key): the truncated tag after a
// packet equals OpenSSL's HMAC of the cipher text under that key, and the
// first block (OpenSSL's AES under the encrypt key) starts with the VLU of
// the packet's number.
TEST(SessionCryptoTest, SignaturesAreOpensslsHmacUnderTheDerivedSignerKey) {
  const SessionCryptoConfig strict = signedAndNumbered();
  Handshake hs(strict, strict, 2, 4242);
  ASSERT_TRUE(hs.ok);
  std::vector<uint8_t> secret;
  ASSERT_NO_FATAL_FAILURE(replaySecret(4242, &secret));
  std::vector<uint8_t> encryptKey = opensslHmac(secret, opensslHmac(hs.responderComponent, hs.initiatorComponent));
  std::vector<uint8_t> signerKey = opensslHmac(secret, encryptKey);
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> packet(30 + static_cast<size_t>(i) * 20, static_cast<uint8_t>(i));
    std::vector<uint8_t> cipher = protect(hs.initiator, packet);
    ASSERT_GT(cipher.size(), 12u);
    std::vector<uint8_t> body(cipher.begin(), cipher.end() - 12);
    std::vector<uint8_t> tag(cipher.end() - 12, cipher.end());
    std::vector<uint8_t> expected = opensslHmac(signerKey, body);
    EXPECT_EQ(test::hexOf(tag), test::hexOf(expected.data(), 12)) << "packet " << i;
    std::vector<uint8_t> plain = openssl128Cbc(encryptKey.data(), body, false);
    EXPECT_EQ(plain[0], i);  // the number's one-byte VLU, no checksum
    EXPECT_EQ(test::hexOf(std::vector<uint8_t>(plain.begin() + 1, plain.begin() + 1 + static_cast<long>(packet.size()))),
              test::hexOf(packet));
    std::vector<uint8_t> back;
    ASSERT_TRUE(unprotect(hs.responder, cipher, &back));
  }
}

TEST(SessionCryptoTest, ComponentsWithBadOptionsAreRefused) {
  auto component = [](std::initializer_list<std::pair<uint64_t, std::vector<uint8_t>>> options) {
    ByteBuffer b;
    for (const auto& [type, value] : options) appendVluOption(type, value.data(), static_cast<uint32_t>(value.size()), &b);
    return std::vector<uint8_t>(b.data(), b.data() + b.length());
  };
  auto parses = [](const std::vector<uint8_t>& bytes, KeyAgreement* out) {
    return SessionCrypto::parseKeyAgreement(bytes.data(), static_cast<uint32_t>(bytes.size()), out);
  };
  KeyAgreement k;
  EXPECT_TRUE(SessionCrypto::parseKeyAgreement(nullptr, 0, &k));
  EXPECT_EQ(k.group, nullptr);
  // A key for group 14, signature and sequence options.
  std::vector<uint8_t> full = component({{13, {14, 1, 2, 3}}, {26, {2, 10}}, {30, {2}}, {99, {1}}});
  ASSERT_TRUE(parses(full, &k));
  ASSERT_NE(k.group, nullptr);
  EXPECT_EQ(k.group->group, 14);
  EXPECT_EQ(test::hexOf(k.publicKey, k.publicKeyLength), "010203");
  EXPECT_TRUE(k.hasSignature);
  EXPECT_EQ(k.signatureFlags, 2);
  EXPECT_EQ(k.signatureLength, 10u);
  EXPECT_EQ(k.sequenceFlags, 2);
  // Option 29 names a group without a key.
  ASSERT_TRUE(parses(component({{29, {2}}, {14, std::vector<uint8_t>(64, 1)}}), &k));
  EXPECT_EQ(k.group->group, 2);
  EXPECT_EQ(k.publicKey, nullptr);
  // Signature lengths of 3 and 33 with bit 1; a length without either bit.
  EXPECT_FALSE(parses(component({{13, {2, 5}}, {26, {2, 3}}}), &k));
  EXPECT_FALSE(parses(component({{13, {2, 5}}, {26, {2, 33}}}), &k));
  EXPECT_FALSE(parses(component({{26, {4, 3}}}), &k));
  EXPECT_FALSE(parses(component({{26, {1, 4}}}), &k));
  EXPECT_TRUE(parses(component({{26, {1, 0}}}), &k));
  EXPECT_TRUE(parses(component({{26, {6, 32}}}), &k));
  EXPECT_TRUE(parses(component({{26, {2, 4}}}), &k));
  EXPECT_FALSE(parses(component({{26, {}}}), &k));
  EXPECT_FALSE(parses(component({{30, {}}}), &k));
  // Two group options, or an unknown group.
  EXPECT_FALSE(parses(component({{13, {2, 5}}, {13, {2, 6}}}), &k));
  EXPECT_FALSE(parses(component({{13, {2, 5}}, {29, {2}}}), &k));
  EXPECT_FALSE(parses(component({{29, {2}}, {29, {2}}}), &k));
  EXPECT_FALSE(parses(component({{13, {7, 5}}}), &k));
  // A length running past the end; zero-length options are skipped.
  std::vector<uint8_t> cut = component({{13, {2, 5, 6, 7}}});
  cut.pop_back();
  EXPECT_FALSE(parses(cut, &k));
  std::vector<uint8_t> skipped = {0, 0};
  std::vector<uint8_t> rest = component({{29, {5}}});
  skipped.insert(skipped.end(), rest.begin(), rest.end());
  ASSERT_TRUE(parses(skipped, &k));
  EXPECT_EQ(k.group->group, 5);
}

struct NegotiationRow {
  SessionCryptoConfig initiator;
  SessionCryptoConfig responder;
  bool agrees;
  int initiatorSignLength;  ///< what the initiator appends
  int responderSignLength;
  bool initiatorNumbers;
  bool responderNumbers;
};

class SessionNegotiationTest : public testing::TestWithParam<NegotiationRow> {};

// Who signs and who numbers, by both ends' modes; packets cross both ways.
TEST_P(SessionNegotiationTest, SettlesOnTheModesAndPacketsCross) {
  const NegotiationRow& row = GetParam();
  Handshake hs(row.initiator, row.responder, 2, 9);
  ASSERT_EQ(hs.ok, row.agrees);
  if (!row.agrees) return;
  EXPECT_EQ(hs.initiator.sendSignLength(), row.initiatorSignLength);
  EXPECT_EQ(hs.responder.sendSignLength(), row.responderSignLength);
  EXPECT_EQ(hs.responder.recvSignLength(), row.initiatorSignLength);
  EXPECT_EQ(hs.initiator.recvSignLength(), row.responderSignLength);
  EXPECT_EQ(hs.initiator.sendSeqMode() == 1, row.initiatorNumbers);
  EXPECT_EQ(hs.responder.sendSeqMode() == 1, row.responderNumbers);
  EXPECT_EQ(hs.responder.recvSeqMode() == 2, row.initiatorNumbers);
  EXPECT_EQ(hs.initiator.recvSeqMode() == 2, row.responderNumbers);
  std::vector<uint8_t> message(50, 0x33);
  std::vector<uint8_t> back;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(unprotect(hs.responder, protect(hs.initiator, message), &back));
    EXPECT_EQ(back[0], 0x33);
    ASSERT_TRUE(unprotect(hs.initiator, protect(hs.responder, message), &back));
  }
}

SessionCryptoConfig modes(int sendSign, int length, int recvSign, int sendSeq, int recvSeq) {
  SessionCryptoConfig c;
  c.sendSignMode = sendSign;
  c.sendSignLength = length;
  c.recvSignMode = recvSign;
  c.sendSeqMode = sendSeq;
  c.recvSeqMode = recvSeq;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SessionNegotiationTest,
    testing::Values(
        // Defaults: the checksum, no numbers.
        NegotiationRow{modes(0, 10, 0, 0, 0), modes(0, 10, 0, 0, 0), true, 0, 0, false, false},
        // The responder asks the initiator to sign and number.
        NegotiationRow{modes(0, 10, 0, 0, 0), modes(0, 10, 1, 0, 1), true, 10, 0, true, false},
        // The initiator asks; the responder signs with its length.
        NegotiationRow{modes(0, 10, 1, 0, 1), modes(0, 16, 0, 0, 0), true, 0, 16, false, true},
        // Both always sign and number.
        NegotiationRow{modes(1, 8, 2, 1, 2), modes(1, 20, 2, 1, 2), true, 8, 20, true, true},
        // The responder requires signatures of an initiator that never signs.
        NegotiationRow{modes(2, 10, 0, 0, 0), modes(0, 10, 2, 0, 0), false, 0, 0, false, false},
        // The responder requires numbers of an initiator that never numbers.
        NegotiationRow{modes(0, 10, 0, 2, 0), modes(0, 10, 0, 0, 2), false, 0, 0, false, false}));

}  // namespace
}  // namespace qz::net::rtmfp
