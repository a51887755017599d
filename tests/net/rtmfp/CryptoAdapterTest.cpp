// The crypto adapter: the local certificate and peer ID (checked with
// OpenSSL's modular exponentiation and SHA-256), whole key agreements
// between two adapters in each key mode, the default-key packets (checked
// with OpenSSL's AES), and discriminators and ring addresses.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/CryptoReference.h"
#include "net/rtmfp/DhGroupTable.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Uint256.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {
namespace {

/// A buffer the adapter handed out, freed with it.
struct Handed {
  // Starts as null, so a test can tell after a refused call that no buffer was handed out.
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  // One object takes the result of one call. A second call into it would overwrite the pointer
  // before it was freed, so loops declare a new one each round.
  ~Handed() { baseFree(bytes); }
  // Copies the bytes, so the result outlives the buffer. A null buffer becomes an empty vector.
  std::vector<uint8_t> vector() const { return bytes ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>(); }
};

// Returns the digest as hex text, so it can be compared directly with the adapter's peer ID text.
std::string opensslSha256(const std::vector<uint8_t>& data) {
  uint8_t out[32];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr);
  return test::hexOf(out, len);
}

/// The options of a component or certificate: {type, value} in order.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> optionsOf(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> out;
  const uint8_t* p = bytes.data();
  const uint8_t* end = p + bytes.size();
  // Each option is a VLU length, then a VLU type and the value, both counted in the length. 03 1d
  // 02 05 is three bytes long: type 29 with the value 02 05.
  while (p < end) {
    uint32_t length = 0;
    size_t n = readVluLength(p, &length, end);
    // An unreadable length gives an empty list, so the callers' checks on the number of options
    // fail instead of seeing half a list.
    if (n == 0) return {};
    p += n;
    // A zero length has no room for a type, so it adds no entry and the walk goes on with the next
    // length.
    if (length == 0) continue;
    uint64_t type = 0;
    size_t t = readVlu(p, &type, p + length);
    out.push_back({type, std::vector<uint8_t>(p + t, p + length)});
    p += length;
  }
  return out;
}

// Carries one adapter's certificate to the other as bytes, as a peer would receive it. The bytes
// are freed on return; the parsed object stays with the caller, who gives it back through the
// reader's releaseCertificate.
PeerCertificate* certificateOf(CryptoAdapter& adapter, CryptoAdapter& reader) {
  Handed cert;
  EXPECT_TRUE(adapter.localCertificate(&cert.bytes, &cert.length));
  return reader.parseCertificate(cert.bytes, cert.length);
}

TEST(CryptoAdapterTest, StaticKeyCertificateIsOneOptionOfTheGroupTwoPublicKey) {
  auto* random = new test::SeededSource(2027);
  CryptoAdapter adapter(KeyMode::Static, nullptr, random, nullptr);
  // The source is reference counted, so the test gives up its own reference this way, and not
  // before the adapter has been constructed with it.
  random->release();
  ASSERT_TRUE(adapter.isUsable());
  Handed cert;
  ASSERT_TRUE(adapter.localCertificate(&cert.bytes, &cert.length));
  auto options = optionsOf(cert.vector());
  ASSERT_EQ(options.size(), 1u);
  EXPECT_EQ(options[0].first, 29u);
  // Guards the indexing below: one byte for the group and at least one for the key.
  ASSERT_GE(options[0].second.size(), 2u);
  EXPECT_EQ(options[0].second[0], 2);  // VLU group 2
  // Group 2 fits in a one-byte VLU, so the key starts at the second byte.
  std::vector<uint8_t> key(options[0].second.begin() + 1, options[0].second.end());
  // The group's prime has 128 bytes, but a public key is written without leading zeros and can be
  // shorter.
  EXPECT_LE(key.size(), 128u);
  EXPECT_NE(key[0], 0);
  // The key is 2^x mod p for the first 16 bytes the source gave.
  test::SeededSource replay(2027);
  uint8_t x[16];
  // The same seed replays the same bytes, which is how the test learns the private exponent. This
  // relies on the exponent being the adapter's first draw; an earlier draw in the constructor
  // would break the comparison.
  replay.fill(x, 16);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* bx = BN_bin2bn(x, 16, nullptr);
  BIGNUM* bp = BN_bin2bn(findDhGroup(2)->prime, 128, nullptr);
  BIGNUM* bg = BN_new();
  BN_set_word(bg, 2);
  BIGNUM* by = BN_new();
  BN_mod_exp(by, bg, bx, bp, ctx);
  // Sized to the minimal form, because the certificate's key has no leading zeros either.
  std::vector<uint8_t> theirs(static_cast<size_t>(BN_num_bytes(by)));
  BN_bn2bin(by, theirs.data());
  EXPECT_EQ(test::hexOf(key), test::hexOf(theirs));
  BN_free(bx);
  BN_free(bp);
  BN_free(bg);
  BN_free(by);
  BN_CTX_free(ctx);
  // The peer ID is SHA-256 of the whole certificate (no identity marker).
  const char* text = adapter.ownPeerIdText();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), 64u);
  EXPECT_EQ(std::string(text), opensslSha256(cert.vector()));
  EXPECT_TRUE(adapter.ownCertificate().hasExplicitKeys());
  EXPECT_TRUE(adapter.ownCertificate().supportsGroup(2));
  // A certificate with a fixed key can serve just the group of that key.
  EXPECT_FALSE(adapter.ownCertificate().supportsGroup(14));
  // The ring address: SHA-256 of 0x21 0x0f and the peer ID.
  std::vector<uint8_t> option = {0x21, 0x0f};
  // The option's length byte 0x21 is 33: one byte for the type 0x0f and 32 for the peer ID, which
  // is unhexed first because the hash covers the raw bytes.
  std::vector<uint8_t> id = test::unhex(text);
  option.insert(option.end(), id.begin(), id.end());
  Uint256 address;
  ASSERT_TRUE(adapter.ownGroupAddress(&address));
  uint8_t bytes[32];
  address.toBytes(bytes);
  EXPECT_EQ(test::hexOf(bytes, 32), opensslSha256(option));
  Handed peerId;
  // peerIdOf hands out the whole encoded option, length and type included, and not the bare
  // 32-byte digest that ownPeerIdText shows.
  ASSERT_TRUE(adapter.peerIdOf(&adapter.ownCertificate(), &peerId.bytes, &peerId.length));
  EXPECT_EQ(test::hexOf(peerId.vector()), test::hexOf(option));
  // An empty peer ID is refused instead of being hashed to an address.
  EXPECT_FALSE(adapter.groupAddressOf(nullptr, 0, &address));
}

TEST(CryptoAdapterTest, EphemeralCertificateOffersTheThreeGroupsAndAHostName) {
  CryptoAdapter adapter(KeyMode::Ephemeral, "peer.example", nullptr, nullptr);
  ASSERT_TRUE(adapter.isUsable());
  Handed cert;
  ASSERT_TRUE(adapter.localCertificate(&cert.bytes, &cert.length));
  auto options = optionsOf(cert.vector());
  // The order is fixed: option 10, option 14, three of option 21 and last the host name. The
  // checks below go by position.
  ASSERT_EQ(options.size(), 6u);
  EXPECT_EQ(options[0].first, 10u);
  EXPECT_TRUE(options[0].second.empty());
  EXPECT_EQ(options[1].first, 14u);
  EXPECT_EQ(options[1].second.size(), 64u);
  // Each group has an option 21 of its own with a one-byte value, in the order 2, 5, 14.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(options[2 + static_cast<size_t>(i)].first, 21u);
    EXPECT_EQ(options[2 + static_cast<size_t>(i)].second, std::vector<uint8_t>{static_cast<uint8_t>(i == 0 ? 2 : i == 1 ? 5 : 14)});
  }
  EXPECT_EQ(options[5].first, 0u);
  EXPECT_EQ(std::string(options[5].second.begin(), options[5].second.end()), "peer.example");
  EXPECT_TRUE(adapter.ownCertificate().acceptsAncillary());
  // This certificate names groups but holds no public key, so in this mode the key has to travel
  // in the handshake components.
  EXPECT_FALSE(adapter.ownCertificate().hasExplicitKeys());
}

TEST(CryptoAdapterTest, WithoutRandomBytesThereIsNoIdentityAndNoHandshake) {
  // The second argument makes the source fail, so the adapter cannot draw a private key.
  auto* broken = new test::SeededSource(1, true);
  CryptoAdapter adapter(KeyMode::Static, nullptr, broken, nullptr);
  broken->release();
  EXPECT_FALSE(adapter.isUsable());
  // The peer's certificate comes from a working adapter, so the refusal below can only be due to
  // the adapter's own missing identity. Parsing a certificate still works without one.
  CryptoAdapter other(KeyMode::Static, nullptr, nullptr, nullptr);
  PeerCertificate* cert = certificateOf(other, adapter);
  ASSERT_NE(cert, nullptr);
  Handed component;
  EXPECT_EQ(adapter.beginInitiatorKeying(cert, &component.bytes, &component.length), nullptr);
  // The refused call must leave the output untouched, or the caller would hold a buffer without a
  // session.
  EXPECT_EQ(component.bytes, nullptr);
  adapter.releaseCertificate(cert);
}

// One pairing of key modes with what it should put on the wire. The initiator's mode decides the
// first option of its component, the responder's mode the last option of the answer.
struct ModeRow {
  KeyMode initiator;
  KeyMode responder;
  uint64_t initiatorGroupOption;  ///< 29 static, 13 ephemeral
  // True for an ephemeral responder, whose answer ends in option 13 with its key. A static one has
  // its key in the certificate already, and the answer ends in option 14.
  bool responderSendsKey;
};

class CryptoAdapterHandshakeTest : public testing::TestWithParam<ModeRow> {};

// A whole key agreement between two adapters: components, keys equal on
// both ends (packets cross), nonce digests crossing over.
TEST_P(CryptoAdapterHandshakeTest, TwoAdaptersAgreeOnKeys) {
  const ModeRow& row = GetParam();
  CryptoAdapter a(row.initiator, nullptr, nullptr, nullptr);
  CryptoAdapter b(row.responder, nullptr, nullptr, nullptr);
  // The name tells whose certificate it is and who holds it: bAtA is b's certificate as parsed by
  // a, and must be released through a.
  PeerCertificate* bAtA = certificateOf(b, a);
  PeerCertificate* aAtB = certificateOf(a, b);
  ASSERT_NE(bAtA, nullptr);
  ASSERT_NE(aAtB, nullptr);
  Handed first;
  // The initiator's session has no shared keys yet at this point. It becomes usable in
  // finishInitiatorKeying, once the responder's component is there.
  SessionCrypto* initiator = a.beginInitiatorKeying(bAtA, &first.bytes, &first.length);
  ASSERT_NE(initiator, nullptr);
  auto firstOptions = optionsOf(first.vector());
  // A static initiator sends one option more than an ephemeral one; in both cases option 30 comes
  // last.
  ASSERT_EQ(firstOptions.size(), row.initiatorGroupOption == 29 ? 4u : 3u);
  EXPECT_EQ(firstOptions[0].first, row.initiatorGroupOption);
  EXPECT_EQ(firstOptions.back().first, 30u);
  Handed second;
  // The responder has both components at hand, so a single call gives it a finished session and
  // the component to send back.
  SessionCrypto* responder = b.responderKeying(aAtB, first.bytes, first.length, &second.bytes, &second.length);
  ASSERT_NE(responder, nullptr);
  auto secondOptions = optionsOf(second.vector());
  ASSERT_EQ(secondOptions.size(), 3u);
  EXPECT_EQ(secondOptions[0].first, 26u);
  EXPECT_EQ(secondOptions[1].first, 30u);
  EXPECT_EQ(secondOptions[2].first, row.responderSendsKey ? 13u : 14u);
  // Must be given the session from beginInitiatorKeying, as that one belongs to the component
  // already sent.
  ASSERT_TRUE(a.finishInitiatorKeying(bAtA, second.bytes, second.length, initiator));

  uint8_t near[32], far[32];
  // What is near for one end is far for the other, so the initiator's near nonce equals the
  // responder's far nonce. The calls below check the opposite pair with a 16-byte request.
  EXPECT_EQ(a.copyNearNonce(near, 32, initiator), 32u);
  EXPECT_EQ(b.copyFarNonce(far, 32, responder), 32u);
  EXPECT_EQ(test::hexOf(near, 32), test::hexOf(far, 32));
  EXPECT_EQ(a.copyFarNonce(near, 16, initiator), 16u);
  EXPECT_EQ(b.copyNearNonce(far, 16, responder), 16u);
  EXPECT_EQ(test::hexOf(near, 16), test::hexOf(far, 16));
  // A null buffer asks for the size, 32; without a session the answer is 0.
  EXPECT_EQ(a.copyNearNonce(nullptr, 0, initiator), 32u);
  EXPECT_EQ(a.copyNearNonce(nullptr, 0, nullptr), 0u);

  // Packets alternate in direction, starting with the initiator. Their lengths are 20, 27, 34 and
  // 41 bytes, none a multiple of the 16-byte AES block, so each one needs filling up.
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> plain(20 + 7 * static_cast<size_t>(i), static_cast<uint8_t>(0x40 + i));
    std::vector<uint8_t> in(plain);
    // The buffer needs kPlainSlack bytes of room behind the packet, while the length passed on
    // stays that of the packet. plain is kept apart for the comparison.
    in.resize(plain.size() + SessionCrypto::kPlainSlack);
    std::vector<uint8_t> cipher(plain.size() + SessionCrypto::kOutputSlack);
    uint32_t cipherLength = 0;
    SessionCrypto* from = i % 2 ? responder : initiator;
    SessionCrypto* to = i % 2 ? initiator : responder;
    CryptoAdapter& sender = i % 2 ? b : a;
    CryptoAdapter& receiver = i % 2 ? a : b;
    ASSERT_TRUE(sender.encryptPacket(from, in.data(), static_cast<uint32_t>(plain.size()), cipher.data(), &cipherLength));
    std::vector<uint8_t> back(cipherLength);
    uint32_t backLength = 0;
    ASSERT_TRUE(receiver.decryptPacket(to, cipher.data(), cipherLength, back.data(), &backLength));
    // Compares the packet's own length and not backLength, since the decrypted data can have
    // filling at its end.
    EXPECT_EQ(test::hexOf(back.data(), plain.size()), test::hexOf(plain));
    // Not under the default key.
    EXPECT_FALSE(receiver.decryptPacket(nullptr, cipher.data(), cipherLength, back.data(), &backLength));
  }
  // Sessions and certificates go back to the adapter that made them.
  a.releaseSessionCrypto(initiator);
  b.releaseSessionCrypto(responder);
  a.releaseCertificate(bAtA);
  b.releaseCertificate(aAtB);
}

// The static pair sends no key in the answer, the ephemeral pair sends one each way, and the mixed
// pair has a key in the initiator's certificate and one in the answer.
INSTANTIATE_TEST_SUITE_P(Modes, CryptoAdapterHandshakeTest,
                         testing::Values(ModeRow{KeyMode::Static, KeyMode::Static, 29, false},
                                         ModeRow{KeyMode::Ephemeral, KeyMode::Ephemeral, 13, true},
                                         ModeRow{KeyMode::Static, KeyMode::Ephemeral, 29, true}));

TEST(CryptoAdapterTest, HostileComponentsAreRefusedAndLeaveNothing) {
  CryptoAdapter a(KeyMode::Ephemeral, nullptr, nullptr, nullptr);
  CryptoAdapter b(KeyMode::Ephemeral, nullptr, nullptr, nullptr);
  PeerCertificate* aAtB = certificateOf(a, b);
  // Each entry is a component of length, type and value. 03 0d 07 05 is three bytes long: option
  // 13, group 7 and a one-byte key 05.
  std::vector<std::vector<uint8_t>> hostile = {
      {},                          // no group
      {0x03, 0x1d, 0x02, 0x05},    // option 29 of group 2, but no key in an ephemeral certificate
      {0x03, 0x0d, 0x07, 0x05},    // group 7
      {0x04, 0x1a, 0x02, 0x03},    // a 3-byte signature... and no group either
      {0x05, 0x0d},                // a length past the end
      {0x02, 0x0d, 0x02},          // group 2 with an empty key
  };
  for (const auto& h : hostile) {
    Handed out;
    // A refusal is a null session together with an untouched output, so the caller has nothing to
    // send or release.
    EXPECT_EQ(b.responderKeying(aAtB, h.data(), static_cast<uint32_t>(h.size()), &out.bytes, &out.length), nullptr)
        << test::hexOf(h);
    EXPECT_EQ(out.bytes, nullptr);
  }
  // A key of all ones for group 2 passes the parser and fails the DH checks.
  std::vector<uint8_t> ones = {0x81, 0x02, 0x0d, 0x02};  // VLU 130: type, group, 128 key bytes
  // 0x81 0x02 is 1 * 128 + 2 = 130 in VLU form, and four header bytes precede the 128 key bytes.
  // The key is 2^1024 - 1, above the group's prime, so it is out of range.
  ones.resize(4 + 128, 0xff);
  Handed out;
  EXPECT_EQ(b.responderKeying(aAtB, ones.data(), static_cast<uint32_t>(ones.size()), &out.bytes, &out.length), nullptr);
  b.releaseCertificate(aAtB);
}

TEST(CryptoAdapterTest, DefaultKeyPacketsCrossBetweenAdaptersAndAreOpensslsAes) {
  CryptoAdapter a(KeyMode::Static, nullptr, nullptr, nullptr);
  CryptoAdapter b(KeyMode::Static, nullptr, nullptr, nullptr);
  std::vector<uint8_t> plain = {0x30, 0x00, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<uint8_t> in(plain);
  // Gives the encryption room behind the 12 packet bytes; the call still gets 12 as the length.
  in.resize(64);
  std::vector<uint8_t> cipher(128);
  uint32_t length = 0;
  ASSERT_TRUE(a.encryptPacket(nullptr, in.data(), static_cast<uint32_t>(plain.size()), cipher.data(), &length));
  // Two bytes go in front of the packet, 2 + 12 = 14, and filling brings this to one AES block of
  // 16.
  ASSERT_EQ(length, 16u);
  std::vector<uint8_t> back(64);
  uint32_t backLength = 0;
  ASSERT_TRUE(b.decryptPacket(nullptr, cipher.data(), length, back.data(), &backLength));
  EXPECT_EQ(test::hexOf(back.data(), plain.size()), test::hexOf(plain));
  // OpenSSL's AES-128-CBC under the text key with a zero IV.
  const uint8_t iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  uint8_t out[32];
  int n = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const uint8_t*>("Qorvint Kelsa 91"), iv);
  // With padding on, OpenSSL would hold back the last block until the final call, and this single
  // block would not appear in out. The packet's filling is not OpenSSL's padding either.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, out, &n, cipher.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  // Skips the two bytes that stand in front of the packet and leaves the filling out of the
  // comparison.
  EXPECT_EQ(test::hexOf(out + 2, plain.size()), test::hexOf(plain));
  // The default object stays through a release; so does the own certificate.
  SessionCrypto* d = a.defaultSessionCrypto();
  // The adapter owns this object, so releasing it through the adapter must change neither the
  // pointer nor the count. Otherwise callers could not release each session alike, default or not.
  int32_t count = d->refCount();
  a.releaseSessionCrypto(d);
  EXPECT_EQ(a.defaultSessionCrypto(), d);
  EXPECT_EQ(d->refCount(), count);
  // releaseCertificate takes a non-const pointer, while the adapter shows its own certificate as
  // const.
  auto* own = const_cast<PeerCertificate*>(&a.ownCertificate());
  count = own->refCount();
  a.releaseCertificate(own);
  EXPECT_EQ(own->refCount(), count);
  // Another default key is another key.
  const uint8_t other[16] = {'a', 'n', 'o', 't', 'h', 'e', 'r', ' ', 'k', 'e', 'y', ' ', '1', '2', '3', '4'};
  // The fourth argument replaces the default key for this adapter, so two adapters can exchange
  // default-key packets only if they were given the same one.
  CryptoAdapter c(KeyMode::Static, nullptr, nullptr, other);
  EXPECT_FALSE(c.decryptPacket(nullptr, cipher.data(), length, back.data(), &backLength));
}

// A SessionCrypto that cannot encrypt (no keys yet) makes the adapter's
// encryptPacket fail: success would send whatever the output buffer held.
TEST(CryptoAdapterTest, EncryptingWithAnUnkeyedSessionFails) {
  CryptoAdapter a(KeyMode::Static, nullptr, nullptr, nullptr);
  SessionCrypto* unkeyed = a.newSessionCrypto();
  // The plaintext and its room are valid, so the missing keys are the only reason left for a
  // failure.
  std::vector<uint8_t> in(64, 0x41);
  std::vector<uint8_t> out(128, 0);
  uint32_t length = 0;
  EXPECT_FALSE(a.encryptPacket(unkeyed, in.data(), 20, out.data(), &length));
  // The length stays 0, so a caller looking at it alone finds nothing to send.
  EXPECT_EQ(length, 0u);
  // The input is one whole block long, so the refusal is not a matter of its length.
  EXPECT_FALSE(a.decryptPacket(unkeyed, out.data(), 16, in.data(), &length));
  a.releaseSessionCrypto(unkeyed);
}

TEST(CryptoAdapterTest, SignaturesAreOneMarkByteAndAlwaysAccepted) {
  CryptoAdapter a(KeyMode::Static, nullptr, nullptr, nullptr);
  for (const char* text : {"", "x", "a longer message to sign"}) {
    Handed sig;
    ASSERT_TRUE(a.sign(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)), &sig.bytes,
                       &sig.length));
    EXPECT_EQ(test::hexOf(sig.vector()), "58");
  }
  const uint8_t junk[3] = {1, 2, 3};
  EXPECT_TRUE(a.verify(junk, 3, junk, 3, nullptr));
  EXPECT_TRUE(a.acceptCertificate(nullptr, 0));
  EXPECT_EQ(a.reservedSize(), 32u);
  // 32 bytes is the size of a SHA-256 digest, and also of the nonce digests in the handshake test.
  EXPECT_EQ(a.digestLength(), 32u);
}

TEST(CryptoAdapterTest, DiscriminatorsMatchByPeerIdThenHostNameAndAncillaryData) {
  CryptoAdapter a(KeyMode::Static, nullptr, nullptr, nullptr);
  CryptoAdapter b(KeyMode::Ephemeral, "host.b", nullptr, nullptr);
  PeerCertificate* bCert = certificateOf(b, a);
  ASSERT_NE(bCert, nullptr);
  // Returns a copy, because the handed buffer is freed when the lambda ends.
  auto encode = [&](EndpointDiscriminator& d) {
    Handed h;
    EXPECT_TRUE(a.encodeDiscriminator(&d, &h.bytes, &h.length));
    return h.vector();
  };
  auto matches = [&](const std::vector<uint8_t>& bytes, const PeerCertificate* cert) {
    return a.discriminatorMatches(bytes.data(), static_cast<uint32_t>(bytes.size()), cert);
  };
  EndpointDiscriminator byId;
  // b's own ID text is the input, so the discriminator fits b's certificate and not a's.
  ASSERT_TRUE(byId.setPeerIdHex(b.ownPeerIdText()));
  std::vector<uint8_t> id = encode(byId);
  EXPECT_TRUE(matches(id, bCert));
  EXPECT_FALSE(matches(id, &a.ownCertificate()));
  // Local means matching the adapter's own certificate: the same bytes are foreign to a and local
  // to b.
  EXPECT_FALSE(a.isLocalDiscriminator(id.data(), static_cast<uint32_t>(id.size())));
  EXPECT_TRUE(b.isLocalDiscriminator(id.data(), static_cast<uint32_t>(id.size())));
  EndpointDiscriminator byHost;
  ASSERT_TRUE(byHost.setHostName("host.b"));
  EXPECT_TRUE(matches(encode(byHost), bCert));
  // Setting a name again replaces the former one, so the discriminator no longer fits host.b.
  ASSERT_TRUE(byHost.setHostName("host.c"));
  EXPECT_FALSE(matches(encode(byHost), bCert));
  EndpointDiscriminator byAncillary;
  const uint8_t data[2] = {7, 8};
  ASSERT_TRUE(byAncillary.setAncillary(data, 2));
  EXPECT_TRUE(matches(encode(byAncillary), bCert));            // b accepts ancillary data
  EXPECT_FALSE(matches(encode(byAncillary), &a.ownCertificate()));  // a does not
  EndpointDiscriminator empty;
  // A discriminator with nothing set matches no certificate; it is not a wildcard.
  EXPECT_FALSE(matches(encode(empty), bCert));
  EXPECT_FALSE(matches(encode(empty), &a.ownCertificate()));
  EXPECT_FALSE(matches({0x05, 0x0f}, bCert));  // malformed
  Handed none;
  // No discriminator is a valid input: the call succeeds with a null buffer and length 0, so the
  // result alone does not promise that there are bytes.
  EXPECT_TRUE(a.encodeDiscriminator(nullptr, &none.bytes, &none.length));
  EXPECT_EQ(none.bytes, nullptr);
  EXPECT_EQ(none.length, 0u);
  // Certificates: the same bytes are the same certificate.
  PeerCertificate* clone = a.cloneCertificate(bCert);
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(a.sameCertificate(clone, bCert));
  EXPECT_FALSE(a.sameCertificate(clone, &a.ownCertificate()));
  EXPECT_FALSE(a.sameCertificate(clone, nullptr));
  // Compares the adapter's own certificate with the one given. A missing certificate gives -1 and
  // the own one 0.
  EXPECT_EQ(a.compareCertificates(nullptr), -1);
  EXPECT_EQ(a.compareCertificates(&a.ownCertificate()), 0);
  // The order is antisymmetric: if a finds its certificate the lower one, b finds its own the
  // higher one, so both ends reach the same ranking without a further message.
  EXPECT_EQ(a.compareCertificates(bCert), -b.compareCertificates(&a.ownCertificate()));
  // The clone and the original are released separately, each with a call of its own.
  a.releaseCertificate(clone);
  a.releaseCertificate(bCert);
}

}  // namespace
}  // namespace qz::net::rtmfp
