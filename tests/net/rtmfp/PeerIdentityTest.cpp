// Endpoint discriminators and peer certificates: option lists read and
// written from byte examples, malformed lists refused, group offers and keys.

#include <gtest/gtest.h>

#include <string>

#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/WireTestSupport.h"
#include "net/rtmfp/base/ByteBuffer.h"

namespace qz::net::rtmfp {
namespace {

using namespace wiretest;

std::string bufferHex(const ByteBuffer* buffer) {
  return buffer ? hexText(buffer->data(), buffer->length(), true) : "null";
}

const char kPeerId32[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

TEST(PeerIdentityTest, DiscriminatorIsWrittenPeerIdFirstHostWithoutItsZero) {
  // Read: 0x00 with the seven characters "example", then 0x0f with 32 bytes.
  Bytes in = hexBytes(std::string("08") + "00" + "6578616d706c65" + "21" + "0f" + kPeerId32);
  EndpointDiscriminator d;
  ASSERT_TRUE(d.parse(in.data(), uint32_t(in.size())));
  EXPECT_EQ(bufferHex(d.hostName()), "6578616d706c6500");
  EXPECT_EQ(bufferHex(d.peerId()), kPeerId32);
  EXPECT_EQ(d.ancillary(), nullptr);
  ByteBuffer out;
  ASSERT_TRUE(d.encode(&out));
  EXPECT_EQ(bufferHex(&out), std::string("21") + "0f" + kPeerId32 + "08" + "00" + "6578616d706c65");
  EXPECT_STREQ(d.peerIdHex(), kPeerId32);
}

struct DiscriminatorRow {
  const char* bytes;
  bool ok;
  const char* peerId;
  const char* host;
  const char* ancillary;
};

const DiscriminatorRow kDiscriminatorRows[] = {
    {"", true, "null", "null", "null"},
    // Zero-length options skipped, unknown types ignored, the last of each kept.
    {"00" "020f01" "03ab0102" "020f02" "00", true, "02", "null", "null"},
    {"010a", true, "null", "null", "-"},
    {"030a0102" "0100", true, "null", "00", "0102"},
    // Malformed: a length past the end, a type that does not fit its option.
    {"050f0102", false, "null", "null", "null"},
    {"020f01" "0181", false, "null", "null", "null"},
    {"81", false, "null", "null", "null"},
    {"ffffffffffffffffffff7f", false, "null", "null", "null"},
};

TEST(PeerIdentityTest, DiscriminatorTable) {
  for (const DiscriminatorRow& row : kDiscriminatorRows) {
    Bytes in = hexBytes(row.bytes);
    EndpointDiscriminator d;
    d.setHostName("left over");
    EXPECT_EQ(d.parse(in.empty() ? reinterpret_cast<const uint8_t*>("") : in.data(), uint32_t(in.size())), row.ok)
        << row.bytes;
    EXPECT_EQ(bufferHex(d.peerId()), row.peerId) << row.bytes;
    EXPECT_EQ(bufferHex(d.hostName()), row.host) << row.bytes;
    EXPECT_EQ(bufferHex(d.ancillary()), row.ancillary) << row.bytes;
  }
  EndpointDiscriminator d;
  EXPECT_FALSE(d.parse(nullptr, 0));
}

TEST(PeerIdentityTest, PeerIdFromHexText) {
  EndpointDiscriminator d;
  std::string mixed = "00AbCdEf" + std::string(kPeerId32).substr(8);
  ASSERT_TRUE(d.setPeerIdHex(mixed.c_str()));
  EXPECT_EQ(std::string(d.peerIdHex()), "00abcdef" + std::string(kPeerId32).substr(8));
  // 63 digits: refused, and no peer ID is left.
  EXPECT_FALSE(d.setPeerIdHex(std::string(kPeerId32).substr(1).c_str()));
  EXPECT_EQ(d.peerId(), nullptr);
  EXPECT_EQ(d.peerIdHex(), nullptr);
  EXPECT_FALSE(d.setPeerIdHex("0g"));
  EXPECT_EQ(d.peerId(), nullptr);
  EXPECT_TRUE(d.setPeerIdHex(nullptr));
  EXPECT_EQ(d.peerId(), nullptr);
  const uint8_t id[] = {0xde, 0xad};
  ASSERT_TRUE(d.setPeerId(id, 2));
  EXPECT_STREQ(d.peerIdHex(), "dead");
  ASSERT_TRUE(d.setPeerId(nullptr, 0));
  EXPECT_EQ(d.peerIdHex(), nullptr);
  // Nothing at all encodes to nothing.
  ByteBuffer out;
  ASSERT_TRUE(d.encode(&out));
  EXPECT_EQ(out.length(), 0u);
  EXPECT_FALSE(d.encode(nullptr));
}

TEST(PeerIdentityTest, MarkerEndsTheIdentityPart) {
  // Group 2 offered, the zero-length marker, then group 14 (not read).
  Bytes in = hexBytes("021502" "00" "02150e");
  PeerCertificate c;
  ASSERT_TRUE(c.parse(in.data(), uint32_t(in.size())));
  EXPECT_EQ(c.identityLength(), 3u);
  EXPECT_TRUE(c.supportsGroup(2));
  EXPECT_FALSE(c.supportsGroup(14));
  EXPECT_FALSE(c.hasExplicitKeys());
  EXPECT_EQ(c.flags(), PeerCertificate::kGroup2);
  EXPECT_EQ(c.bytes().length(), in.size());
  // Without a marker the identity is the whole certificate.
  Bytes whole = hexBytes("010a" "0c00" "6578616d706c652e6f7267" "021505");
  ASSERT_TRUE(c.parse(whole.data(), uint32_t(whole.size())));
  EXPECT_EQ(c.identityLength(), whole.size());
  EXPECT_TRUE(c.acceptsAncillary());
  EXPECT_TRUE(c.supportsGroup(5));
  EXPECT_EQ(bufferHex(c.hostName()), "6578616d706c652e6f726700");
}

TEST(PeerIdentityTest, ExplicitKeysAndTheCommonGroup) {
  // Keys for groups 2 and 14 in both, preferred group 5: they agree on 14.
  Bytes a = hexBytes("041d02aabb" "051d0e010203");
  Bytes b = hexBytes("031d0e09" "041d020708" "021505");
  PeerCertificate ca;
  PeerCertificate cb;
  ASSERT_TRUE(ca.parse(a.data(), uint32_t(a.size())));
  ASSERT_TRUE(cb.parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(ca.commonGroup(&cb, 5), 14);
  EXPECT_EQ(ca.commonGroup(&cb, 2), 2);
  EXPECT_EQ(ca.commonGroup(nullptr, 2), -1);
  uint32_t length = 0;
  const uint8_t* key = ca.publicKey(14, &length);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(hexText(key, length), "010203");
  key = ca.publicKey(2, &length);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(hexText(key, length), "aabb");
  EXPECT_EQ(ca.publicKey(5, &length), nullptr);
  EXPECT_EQ(ca.publicKey(-1, &length), nullptr);
  // With explicit keys a bare offer counts for nothing.
  EXPECT_FALSE(cb.supportsGroup(5));

  // A key for group 7 marks explicit keys but offers no group.
  Bytes seven = hexBytes("041d07aabb");
  PeerCertificate c7;
  ASSERT_TRUE(c7.parse(seven.data(), uint32_t(seven.size())));
  EXPECT_TRUE(c7.hasExplicitKeys());
  for (int32_t g : {2, 5, 7, 14}) EXPECT_FALSE(c7.supportsGroup(g)) << g;
  EXPECT_EQ(c7.commonGroup(&ca, 7), -1);
  // An empty key is no key.
  Bytes empty = hexBytes("021d0e");
  PeerCertificate ce;
  ASSERT_TRUE(ce.parse(empty.data(), uint32_t(empty.size())));
  EXPECT_FALSE(ce.supportsGroup(14));
  EXPECT_EQ(ce.publicKey(14, &length), nullptr);
}

TEST(PeerIdentityTest, OffersWithoutKeysAgreeByTheirFlags) {
  Bytes a = hexBytes("021502" "021505" "02150e");
  Bytes b = hexBytes("021505" "021502");
  PeerCertificate ca;
  PeerCertificate cb;
  ASSERT_TRUE(ca.parse(a.data(), uint32_t(a.size())));
  ASSERT_TRUE(cb.parse(b.data(), uint32_t(b.size())));
  EXPECT_EQ(ca.commonGroup(&cb, 14), 5);
  EXPECT_EQ(ca.commonGroup(&cb, 2), 2);
  EXPECT_EQ(ca.publicKey(2, nullptr), nullptr);
}

TEST(PeerIdentityTest, PeerIdIsTheDigestOfTheIdentityPart) {
  // Certificates of each form: static key, ephemeral offers with a host and
  // ancillary data, options after the marker (not hashed), none at all.
  auto repeat = [](const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  };
  const std::string rows[] = {
      "621d02" + repeat("aabbccddeeff00112233445566778899", 6),
      "010a" "410e" + repeat("5f", 64) + "021502" "021505" "02150e" "08006578616d706c65",
      "021502" "00" "02150e" "08006578616d706c65",
      "",
  };
  for (const std::string& row : rows) {
    Bytes bytes = hexBytes(row);
    PeerCertificate c;
    ASSERT_TRUE(c.parse(bytes.empty() ? reinterpret_cast<const uint8_t*>("") : bytes.data(), uint32_t(bytes.size())));
    EndpointDiscriminator d;
    ASSERT_TRUE(d.fromCertificate(&c));
    EXPECT_EQ(std::string(d.peerIdHex()), runWire("peerid " + (row.empty() ? std::string("-") : row))) << row;
    EXPECT_EQ(d.ancillary() != nullptr, c.acceptsAncillary());
    if (d.ancillary()) {
      EXPECT_EQ(d.ancillary()->length(), 0u);
    }
    EXPECT_EQ(bufferHex(d.hostName()), bufferHex(c.hostName()));
    // Written and read again, the discriminator names the same peer.
    ByteBuffer out;
    ASSERT_TRUE(d.encode(&out));
    EndpointDiscriminator back;
    ASSERT_TRUE(back.parse(out.data(), out.length()));
    EXPECT_STREQ(back.peerIdHex(), d.peerIdHex());
  }
  EndpointDiscriminator d;
  d.setHostName("x");
  EXPECT_FALSE(d.fromCertificate(nullptr));
  EXPECT_EQ(d.hostName(), nullptr);
}

struct CertificateRow {
  const char* bytes;
  bool ok;
};

const CertificateRow kCertificateRows[] = {
    {"", true},
    {"00", true},
    {"00" "ffff", true},  // after the marker nothing is read
    {"02", false},        // a length past the end
    {"0181", false},      // a type that does not fit its option
    {"0115", false},      // a group offer without its number
    {"02151d81", false},
    {"011d", false},
    {"ffffffffffffffffffff7f", false},
    {"022aaa", true},  // unknown types are kept but ignored
};

TEST(PeerIdentityTest, CertificateTable) {
  for (const CertificateRow& row : kCertificateRows) {
    Bytes in = hexBytes(row.bytes);
    PeerCertificate c;
    EXPECT_EQ(c.parse(in.empty() ? reinterpret_cast<const uint8_t*>("") : in.data(), uint32_t(in.size())), row.ok)
        << row.bytes;
  }
  PeerCertificate c;
  EXPECT_FALSE(c.parse(nullptr, 0));
  EXPECT_FALSE(c.parseBuffer(nullptr));
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.append("\x02\x15\x0e", 3));
  ASSERT_TRUE(c.parseBuffer(&buffer));
  EXPECT_TRUE(c.supportsGroup(14));
  // A parse starts from nothing: nothing of the last certificate is left.
  ASSERT_TRUE(c.parse(reinterpret_cast<const uint8_t*>(""), 0));
  EXPECT_FALSE(c.supportsGroup(14));
  EXPECT_EQ(c.identityLength(), 0u);
}

}  // namespace
}  // namespace qz::net::rtmfp
