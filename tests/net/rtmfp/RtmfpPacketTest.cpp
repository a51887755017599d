// The datagram and packet layer: session ID scrambling, the plaintext
// packet's header, chunk reading to the padding, and building packets in the
// packet buffer. Scrambled datagrams are checked against the second reading
// of the layouts in rtmfp_wire.py.

#include "net/rtmfp/RtmfpPacket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/WireTestSupport.h"

namespace qz::net::rtmfp {
namespace {

using namespace wiretest;

// --- Session IDs ---

struct ScrambleRow {
  const char* datagram;
  uint32_t id;
};

// Rows: the 4 zero bytes of the startup session; short datagrams whose
// missing bytes count as zero; a long one where only bytes 0-11 matter.
const ScrambleRow kScrambleRows[] = {
    {"00000000", 0},
    {"01000000", 1},
    {"0100000001000000", 0},
    {"0200000001", 3},
    {"78563412000000000000000000", 0x12345678},
    {"ffffffffffffffff00000000", 0},
    {"0f0000000100000002000000aabbccdd", 0x0c},
};

TEST(RtmfpPacketTest, SessionIdUnscramblesFromTheFirstTwelveBytes) {
  for (const ScrambleRow& row : kScrambleRows) {
    Bytes d = hexBytes(row.datagram);
    EXPECT_EQ(unscrambleSessionId(d.data(), uint32_t(d.size())), row.id) << row.datagram;
  }
}

TEST(RtmfpPacketTest, DatagramsShorterThanFourBytesAddressNoSession) {
  const uint8_t bytes[4] = {};
  uint32_t id = 5;
  EXPECT_FALSE(readDatagramSessionId(bytes, 3, &id));
  EXPECT_EQ(id, 5u);
  EXPECT_FALSE(readDatagramSessionId(nullptr, 4, &id));
  ASSERT_TRUE(readDatagramSessionId(bytes, 4, &id));
  EXPECT_EQ(id, 0u);
}

TEST(RtmfpPacketTest, ScrambledDatagramsMatchTheReference) {
  std::mt19937 rng(101);
  for (int round = 0; round < 12; ++round) {
    uint32_t length = 4 + rng() % 20;
    Bytes d(length);
    for (uint8_t& b : d) b = uint8_t(rng());
    uint32_t id = round % 3 == 0 ? 0 : uint32_t(rng());
    scrambleSessionId(d.data(), length, id);
    EXPECT_EQ(unscrambleSessionId(d.data(), length), id);
    std::string theirs = runWire("scramble " + std::to_string(id) + " " + hexText(d.data(), d.size()));
    EXPECT_EQ(theirs, hexText(d.data(), d.size())) << "length " << length;
    EXPECT_EQ(runWire("sessionid " + hexText(d.data(), d.size())), std::to_string(id));
  }
}

TEST(RtmfpPacketTest, ShortDatagramScramblesOverZerosNotAnOlderPacket) {
  PacketBuffer buffer;
  // A long datagram first leaves its bytes in the wire area.
  std::memset(buffer.protectedBody(), 0xa5, 64);
  ASSERT_TRUE(buffer.sealDatagram(64, 7));
  std::memset(buffer.protectedBody(), 0x11, 7);
  ASSERT_TRUE(buffer.sealDatagram(7, 0x01020304));
  ASSERT_EQ(buffer.datagramLength(), 11u);
  Bytes sent(buffer.datagram(), buffer.datagram() + buffer.datagramLength());
  EXPECT_EQ(unscrambleSessionId(sent.data(), uint32_t(sent.size())), 0x01020304u);
  EXPECT_FALSE(buffer.sealDatagram(kMaxProtectedBody + 1, 1));
}

// --- Modes ---

TEST(RtmfpPacketTest, SessionsAcceptStartupPacketsAndTheirPeersMode) {
  struct Row {
    uint8_t flags;
    bool initiator;
    bool accepted;
  };
  const Row rows[] = {
      {0x03, true, true},  {0x03, false, true}, {0x02, true, true},  {0x01, true, false},
      {0x01, false, true}, {0x02, false, false}, {0x00, true, false}, {0x00, false, false},
      {0xfc, true, false}, {0x8b, false, true},
  };
  for (const Row& row : rows) EXPECT_EQ(sessionAcceptsMode(row.flags, row.initiator), row.accepted) << int(row.flags);
}

// --- Header ---

struct HeaderRow {
  const char* plain;
  bool ok;
  uint8_t flags;
  uint16_t timestamp;
  uint16_t echo;
  uint32_t length;
};

const HeaderRow kHeaderRows[] = {
    {"", false, 0, 0, 0, 0},
    {"0b", false, 0, 0, 0, 0},
    {"0b12", false, 0, 0, 0, 0},
    {"0b1234", true, 0x0b, 0x1234, 0, 3},
    {"0d1234ab", false, 0, 0, 0, 0},
    {"0d1234abcd", true, 0x0d, 0x1234, 0xabcd, 5},
    {"05abcd", true, 0x05, 0, 0xabcd, 3},
    {"01", true, 0x01, 0, 0, 1},
    {"4a0001ff", true, 0x4a, 0x0001, 0, 3},
};

TEST(RtmfpPacketTest, HeaderNeedsItsTimestampAndEchoBytes) {
  for (const HeaderRow& row : kHeaderRows) {
    Bytes p = hexBytes(row.plain);
    PacketHeader h;
    ASSERT_EQ(readPacketHeader(p.data(), uint32_t(p.size()), &h), row.ok) << row.plain;
    if (!row.ok) continue;
    EXPECT_EQ(h.flags, row.flags);
    EXPECT_EQ(h.timestamp, row.timestamp);
    EXPECT_EQ(h.timestampEcho, row.echo);
    EXPECT_EQ(h.length, row.length);
  }
}

// --- Chunk reading ---

struct ChunkRow {
  const char* chunks;
  /// Types and lengths read, then the type that ended the reading.
  std::vector<std::pair<uint32_t, uint32_t>> read;
  uint32_t endType;
};

const ChunkRow kChunkRows[] = {
    // Nothing, 1 or 2 padding bytes: type 0.
    {"", {}, 0},
    {"ff", {}, 0},
    {"010000ff", {{0x01, 0}}, 0},
    {"010000ffff", {{0x01, 0}}, 0},
    // 3 or more padding bytes read as a 0xff chunk running past the end.
    {"010000ffffff", {{0x01, 0}}, 0xff},
    {"ffffffffffffffffffffff", {}, 0xff},
    // A declared length past the end ends the packet after what came before.
    {"4100021234100005aabb", {{0x41, 2}}, 0x10},
    {"10ffff", {}, 0x10},
    // Exactly filling chunks; an unknown type is read like any other.
    {"0c00004c0000", {{0x0c, 0}, {0x4c, 0}}, 0},
    {"ab000101", {{0xab, 1}}, 0},
};

TEST(RtmfpPacketTest, ChunksAreReadToThePaddingOrATruncatedChunk) {
  for (const ChunkRow& row : kChunkRows) {
    Bytes c = hexBytes(row.chunks);
    ChunkReader reader(c.data(), uint32_t(c.size()));
    uint32_t type = 0;
    uint32_t length = 0;
    for (const auto& [wantType, wantLength] : row.read) {
      const uint8_t* payload = reader.next(&type, &length);
      ASSERT_NE(payload, nullptr) << row.chunks;
      EXPECT_EQ(type, wantType) << row.chunks;
      EXPECT_EQ(length, wantLength) << row.chunks;
    }
    EXPECT_EQ(reader.next(&type, &length), nullptr) << row.chunks;
    EXPECT_EQ(type, row.endType) << row.chunks;
    // Once ended, always ended: nothing behind a truncated chunk is read.
    EXPECT_EQ(reader.next(&type, &length), nullptr);
    EXPECT_EQ(type, 0u);
  }
}

TEST(RtmfpPacketTest, ReadPacketDropsEmptyAndTruncatedHeaders) {
  PacketBuffer buffer;
  EXPECT_FALSE(buffer.readPacket(0));
  buffer.plainInput()[0] = 0x09;
  EXPECT_FALSE(buffer.readPacket(2));
  EXPECT_FALSE(buffer.readPacket(kMaxPlainInput + 1));
  const uint8_t packet[] = {0x0d, 0x12, 0x34, 0x56, 0x78, 0x01, 0x00, 0x01, 0xee, 0xff};
  std::memcpy(buffer.plainInput(), packet, sizeof packet);
  ASSERT_TRUE(buffer.readPacket(sizeof packet));
  EXPECT_EQ(buffer.packetFlags(), 0x0d);
  EXPECT_EQ(buffer.receivedTimestamp(), 0x1234);
  EXPECT_EQ(buffer.timestampEcho(), 0x5678);
  uint32_t type = 0;
  uint32_t length = 0;
  const uint8_t* payload = buffer.nextChunk(&type, &length);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(type, 0x01u);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(payload[0], 0xee);
  EXPECT_EQ(buffer.nextChunk(&type, &length), nullptr);
  EXPECT_EQ(type, 0u);  // one byte of padding left
}

// --- Building ---

Bytes closed(PacketBuffer& buffer, uint32_t now) {
  uint32_t n = 0;
  uint8_t* plain = buffer.closePacket(now, &n);
  return plain ? Bytes(plain, plain + n) : Bytes();
}

TEST(RtmfpPacketTest, HeaderIsPrependedAsFlagsTimestampEcho) {
  PacketBuffer buffer;
  buffer.beginPacket(kSessionChunkArea, true);
  ASSERT_TRUE(buffer.beginChunk(kChunkPing));
  ASSERT_TRUE(buffer.appendToChunk("\x42", 1));
  // 0x12345 ms is tick 0x48d1.
  EXPECT_EQ(hexText(closed(buffer, 0x12345).data(), 7), "0b48d101000142");

  buffer.beginPacket(kSessionChunkArea, false);
  buffer.setPacketFlags(uint8_t(buffer.packetFlags() | kPacketTimestampEcho | kModeResponder));
  buffer.setTimestampEcho(0xbeef);
  ASSERT_TRUE(buffer.beginChunk(kChunkSessionCloseAck));
  Bytes p = closed(buffer, 0xfffffffc);
  EXPECT_EQ(hexText(p.data(), p.size()), "0effffbeef4c0000");

  // Without the timestamp bit nothing but the flags goes in front.
  buffer.beginPacket(kSessionChunkArea, false);
  buffer.setPacketFlags(kModeInitiator);
  p = closed(buffer, 1234);
  EXPECT_EQ(hexText(p.data(), p.size()), "01");
  EXPECT_EQ(buffer.closePacket(0, nullptr), nullptr);  // already closed
}

TEST(RtmfpPacketTest, EchoCountsTicksSinceArrivalForUnder32Seconds) {
  struct Row {
    uint16_t received;
    uint32_t arrival;
    uint32_t now;
    int32_t last;  ///< -1: none written yet
    int32_t echo;  ///< -1: none
  };
  const Row rows[] = {
      {100, 1000, 1000, -1, 100},
      {100, 1000, 1003, -1, 100},
      {100, 1000, 1004, -1, 101},
      {100, 1000, 1004, 101, -1},  // the same as the one written last
      {0xffff, 1000, 1008, -1, 1},
      {7, 1000, 1000 + 31999, -1, 7 + 31999 / 4},
      {7, 1000, 1000 + 32000, -1, -1},
      {7, 0xfffff000, 0x10, -1, 7 + (0x1010 >> 2)},  // across the clock's wrap
      {7, 2000, 1000, -1, -1},                       // a clock that went back
  };
  for (const Row& row : rows) {
    uint16_t last = uint16_t(row.last);
    uint16_t echo = 0;
    bool written = timestampEcho(row.received, row.arrival, row.now, row.last >= 0 ? &last : nullptr, &echo);
    EXPECT_EQ(written, row.echo >= 0) << row.received << " " << row.now;
    if (written) {
      EXPECT_EQ(echo, uint16_t(row.echo));
    }
  }
  EXPECT_EQ(packetTimestamp(0x12345), 0x48d1);
  EXPECT_EQ(packetTimestamp(0x40000), 0);
}

TEST(RtmfpPacketTest, ChunkWritersRespectTheRoom) {
  PacketBuffer buffer;
  buffer.beginPacket(10, false);
  EXPECT_FALSE(buffer.beginChunk(256));
  ASSERT_TRUE(buffer.beginChunk(0x01));
  ASSERT_TRUE(buffer.appendToChunk("abcd", 4));
  EXPECT_EQ(buffer.chunkPayloadLength(), 4u);
  EXPECT_EQ(buffer.room(), 3u);
  // Exactly 3 free bytes: a chunk with an empty payload, and then nothing.
  ASSERT_TRUE(buffer.beginChunk(0x4c));
  EXPECT_EQ(buffer.chunkPayloadLength(), 0u);
  EXPECT_FALSE(buffer.appendToChunk("x", 1));
  EXPECT_FALSE(buffer.beginChunk(0x0c));
  EXPECT_FALSE(buffer.appendToPacket("x", 1));
  Bytes p = closed(buffer, 0);
  EXPECT_EQ(hexText(p.data(), p.size()), "08" "0000" "01000461626364" "4c0000");
}

TEST(RtmfpPacketTest, CancelledChunkLeavesThePacketAsItWas) {
  PacketBuffer buffer;
  buffer.beginPacket(kSessionChunkArea, false);
  ASSERT_TRUE(buffer.beginChunk(0x01));
  ASSERT_TRUE(buffer.appendVluToChunk(300));
  ASSERT_TRUE(buffer.beginChunk(0x10));
  ASSERT_TRUE(buffer.appendFieldToChunk("abc", 3));
  ASSERT_TRUE(buffer.cancelChunk());
  EXPECT_FALSE(buffer.appendToChunk("x", 1));  // no chunk open after a cancel
  EXPECT_EQ(buffer.chunkBytes(), 5u);
  Bytes p = closed(buffer, 0);
  EXPECT_EQ(hexText(p.data(), p.size()), "080000" "010002822c");
  EXPECT_FALSE(buffer.cancelChunk());  // no packet open
  EXPECT_FALSE(buffer.appendToPacket("x", 1));
}

TEST(RtmfpPacketTest, ChunkAreasOfStartupAndSessionPackets) {
  PacketBuffer buffer;
  buffer.beginPacket(kSessionChunkArea, true);
  EXPECT_EQ(buffer.room(), kStartupChunkArea);
  EXPECT_EQ(buffer.packetFlags(), kStartupPacketFlags);
  buffer.beginPacket(kSessionChunkArea, false);
  EXPECT_EQ(buffer.room(), kSessionChunkArea);
  EXPECT_EQ(buffer.packetFlags(), kSessionPacketFlags);
  // No limit lets a chunk grow past what the plaintext area holds.
  buffer.beginPacket(100000, false);
  EXPECT_EQ(buffer.room(), kStartupChunkArea);
  // A chunk filling the whole startup area still has its 16-bit length.
  buffer.beginPacket(0, true);
  ASSERT_TRUE(buffer.beginChunk(0x30));
  std::vector<uint8_t> big(kStartupChunkArea - 3, 0x5a);
  ASSERT_TRUE(buffer.appendToChunk(big.data(), uint32_t(big.size())));
  Bytes p = closed(buffer, 0);
  ASSERT_EQ(p.size(), 3 + kStartupChunkArea);
  EXPECT_EQ(p[4], (kStartupChunkArea - 3) >> 8);
  EXPECT_EQ(p[5], (kStartupChunkArea - 3) & 0xff);
}

TEST(RtmfpPacketTest, BuiltPacketReadsBack) {
  PacketBuffer out;
  out.beginPacket(kSessionChunkArea, false);
  out.setPacketFlags(uint8_t(out.packetFlags() | kModeInitiator));
  ASSERT_TRUE(out.beginChunk(kChunkPing));
  ASSERT_TRUE(out.appendToChunk("hello", 5));
  ASSERT_TRUE(out.beginChunk(kChunkBufferProbe));
  ASSERT_TRUE(out.appendVluToChunk(7));
  Bytes p = closed(out, 4000);
  // The protection pads with 0xff; the padding reads as the packet's end.
  p.insert(p.end(), 5, 0xff);

  PacketBuffer in;
  std::memcpy(in.plainInput(), p.data(), p.size());
  ASSERT_TRUE(in.readPacket(uint32_t(p.size())));
  EXPECT_EQ(in.packetFlags(), 0x09);
  EXPECT_EQ(in.receivedTimestamp(), 1000);
  uint32_t type = 0;
  uint32_t length = 0;
  const uint8_t* payload = in.nextChunk(&type, &length);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), length), "hello");
  payload = in.nextChunk(&type, &length);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(type, uint32_t(kChunkBufferProbe));
  EXPECT_EQ(in.nextChunk(&type, &length), nullptr);
  EXPECT_EQ(type, 0xffu);
}

}  // namespace
}  // namespace qz::net::rtmfp
