// Whole datagrams under the default key: packets built in the packet buffer,
// protected by the session crypto and sealed behind the scrambled session ID
// are read by rtmfp_wire.py (python3-cryptography's AES), and its datagrams
// are read by us; hostile bodies (bad checksums, lengths) are refused.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "net/rtmfp/RtmfpChunks.h"
#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/SessionCrypto.h"
#include "net/rtmfp/WireTestSupport.h"

namespace qz::net::rtmfp {
namespace {

using namespace wiretest;

/// The handshake packets' key.
const uint8_t kDatagramTestKey[] = "Qorvint Kelsa 91";

class RtmfpDatagramTest : public testing::Test {
 protected:
  void SetUp() override {
    crypto_ = new SessionCrypto();
    ASSERT_TRUE(crypto_->setKey(kDatagramTestKey, 0));
  }
  void TearDown() override { crypto_->release(); }

  /// Reads a received datagram as a session manager does: the session ID,
  /// the body decrypted into the packet buffer, the header. False when the
  /// body does not decrypt or the header does not read.
  bool receive(const Bytes& datagram, uint32_t* id) {
    if (!readDatagramSessionId(datagram.data(), uint32_t(datagram.size()), id)) return false;
    uint32_t plainLength = 0;
    if (!crypto_->decryptPacket(datagram.data() + 4, uint32_t(datagram.size() - 4), in_.plainInput(), &plainLength))
      return false;
    plainLength_ = plainLength;
    return in_.readPacket(plainLength);
  }

  /// Protects the packet open in out_ and seals it for `id`.
  Bytes send(uint32_t id, uint32_t now) {
    uint32_t plainLength = 0;
    uint8_t* plain = out_.closePacket(now, &plainLength);
    uint32_t bodyLength = 0;
    if (!plain || !crypto_->encryptPacket(plain, plainLength, out_.protectedBody(), &bodyLength) ||
        !out_.sealDatagram(bodyLength, id))
      return {};
    return Bytes(out_.datagram(), out_.datagram() + out_.datagramLength());
  }

  SessionCrypto* crypto_ = nullptr;
  PacketBuffer in_;
  PacketBuffer out_;
  uint32_t plainLength_ = 0;
};

TEST_F(RtmfpDatagramTest, OurDatagramsReadInTheReference) {
  std::mt19937 rng(24117);
  for (int round = 0; round < 8; ++round) {
    uint32_t id = round == 0 ? 0 : uint32_t(rng());
    out_.beginPacket(kSessionChunkArea, round % 2 == 0);
    std::string payload(rng() % 300, 'x');
    for (char& c : payload) c = char('a' + rng() % 26);
    ASSERT_TRUE(writeSimpleChunk(out_, kChunkPing, ByteSpan{reinterpret_cast<const uint8_t*>(payload.data()),
                                                            uint32_t(payload.size())}));
    ASSERT_TRUE(writeBufferProbe(out_, rng()));
    Bytes datagram = send(id, 1000 + 4 * round);
    ASSERT_FALSE(datagram.empty());
    EXPECT_EQ(datagram.size() % 16, 4u);
    std::string theirs = runWire("unprotect " + hexText(datagram.data(), datagram.size()));
    ASSERT_NE(theirs, "error") << round;
    std::string expectedId = std::to_string(id);
    EXPECT_EQ(theirs.substr(0, theirs.find(' ')), expectedId);
    // The plaintext: flags, timestamp, the Ping, the probe, 0xff padding.
    std::string plainHex = theirs.substr(theirs.find(' ') + 1);
    Bytes plain = hexBytes(plainHex);
    ASSERT_GE(plain.size(), 3 + 3 + payload.size());
    EXPECT_EQ(plain[0], round % 2 == 0 ? kStartupPacketFlags : kSessionPacketFlags);
    EXPECT_EQ(uint32_t(plain[1] << 8 | plain[2]), (1000u + 4 * round) / 4);
    EXPECT_EQ(plain[3], kChunkPing);
    EXPECT_EQ(std::string(plain.begin() + 6, plain.begin() + 6 + long(payload.size())), payload);
  }
}

TEST_F(RtmfpDatagramTest, ReferenceDatagramsReadHere) {
  // A startup packet: IHello with a discriminator and a tag.
  std::string plain = "0b1234" "30000a" "0403" "0f0102" "aabbccdd" "ee";
  std::string datagram = runWire("protect 0 " + plain);
  Bytes d = hexBytes(datagram);
  uint32_t id = 99;
  ASSERT_TRUE(receive(d, &id));
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(in_.packetFlags(), 0x0b);
  EXPECT_EQ(in_.receivedTimestamp(), 0x1234);
  uint32_t type = 0;
  uint32_t length = 0;
  const uint8_t* payload = in_.nextChunk(&type, &length);
  ASSERT_NE(payload, nullptr);
  IHelloChunk hello;
  ASSERT_TRUE(parseIHello(payload, length, &hello));
  EXPECT_EQ(hexText(hello.discriminator.data, hello.discriminator.length), "030f0102");
  EXPECT_EQ(hexText(hello.tag.data, hello.tag.length), "aabbccddee");
  EXPECT_EQ(in_.nextChunk(&type, &length), nullptr);
  EXPECT_TRUE(type == 0 || type == 0xff);

  // A session packet with an echo, to session 7, its chunks to the padding.
  plain = "0e0010beef" "010003616263" "4c0000";
  d = hexBytes(runWire("protect 7 " + plain));
  ASSERT_TRUE(receive(d, &id));
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(in_.timestampEcho(), 0xbeef);
  EXPECT_TRUE(sessionAcceptsMode(in_.packetFlags(), true));
  payload = in_.nextChunk(&type, &length);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(type, uint32_t(kChunkPing));
  payload = in_.nextChunk(&type, &length);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(type, uint32_t(kChunkSessionCloseAck));
  EXPECT_EQ(in_.nextChunk(&type, &length), nullptr);
}

TEST_F(RtmfpDatagramTest, HostileBodiesAreRefused) {
  Bytes good = hexBytes(runWire("protect 3 0b0000010000"));
  uint32_t id = 0;
  ASSERT_TRUE(receive(good, &id));
  // Every single flipped bit of the body breaks the checksum.
  for (size_t byte = 4; byte < good.size(); ++byte) {
    Bytes bad = good;
    bad[byte] ^= 0x10;
    EXPECT_FALSE(receive(bad, &id)) << byte;
    if (byte % 8 == 4) {
      EXPECT_EQ(runWire("unprotect " + hexText(bad.data(), bad.size())), "error");
    }
  }
  // Lengths: a body of 0, 15 or 17 bytes; a datagram of fewer than 4.
  for (size_t body : {0, 15, 17, 33}) {
    Bytes bad(4 + body, 0x5a);
    EXPECT_FALSE(receive(bad, &id)) << body;
  }
  // The four zero bytes address the startup session and are then dropped.
  Bytes zeros(4, 0);
  EXPECT_EQ(unscrambleSessionId(zeros.data(), 4), 0u);
  EXPECT_FALSE(receive(zeros, &id));
  EXPECT_FALSE(receive(Bytes(3, 0), &id));
  // The padding stays in the plaintext: a lone flags byte with the
  // timestamp bit reads its timestamp from the padding.
  Bytes lone = hexBytes(runWire("protect 3 08"));
  EXPECT_TRUE(receive(lone, &id));
  EXPECT_EQ(in_.receivedTimestamp(), 0xffff);
}

}  // namespace
}  // namespace qz::net::rtmfp
