// The Nellymoser handles: their argument checks and the packet ring.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "media/codecs/NellymoserCodec.h"
#include "media/codecs/NellymoserEncoder.h"

namespace qz::media {
namespace {

// The handle API: its checks in order with their codes, and a packet written
// into a ring at an odd bit and read back from there as the decoder of the
// same samples reads the packet itself.
TEST(NellymoserCodecTest, TheHandlesCheckTheirCallsAndWorkOnARingAtAnyBit) {
  using namespace nellymosercode;
  NellymoserCodec* enc = nullptr;
  NellymoserCodec* dec = nullptr;
  ASSERT_EQ(createNellymoserEncoder(&enc), kOk);
  ASSERT_EQ(createNellymoserDecoder(&dec), kOk);
  std::vector<int16_t> pcm(256);
  for (int i = 0; i < 256; ++i) pcm[size_t(i)] = int16_t(8000 * std::sin(i * 0.2));
  std::vector<uint8_t> ring(100, 0xA5);
  NellymoserPacket p;
  p.pcm = pcm.data();
  p.packet = ring.data();
  p.packetLength = 100;
  struct Case {
    const char* what;
    NellymoserCodec* codec;
    bool encode;
    std::function<void(NellymoserPacket&)> spoil;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"no handle", nullptr, true, [](NellymoserPacket&) {}, kBadHandle},
      {"decoder to encode", dec, true, [](NellymoserPacket&) {}, kNotAnEncoder},
      {"encoder to decode", enc, false, [](NellymoserPacket&) {}, kNotADecoder},
      {"no packet", enc, true, [](NellymoserPacket& q) { q.packet = nullptr; }, kNoPacket},
      {"no samples", enc, true, [](NellymoserPacket& q) { q.pcm = nullptr; }, kNoPcm},
      {"read position", dec, false, [](NellymoserPacket& q) { q.readPosition = 100; }, kBadReadPosition},
      {"write position", enc, true, [](NellymoserPacket& q) { q.writePosition = 100; }, kBadWritePosition},
      {"read bit 8", dec, false, [](NellymoserPacket& q) { q.readBit = 8; }, kBadReadBit},
      {"write bit 8", enc, true, [](NellymoserPacket& q) { q.writeBit = 8; }, kBadWriteBit},
  };
  for (const Case& c : cases) {
    NellymoserPacket q = p;
    c.spoil(q);
    EXPECT_EQ(c.encode ? nellymoserEncode(c.codec, &q) : nellymoserDecode(c.codec, &q), c.code) << c.what;
  }
  EXPECT_EQ(ring, std::vector<uint8_t>(100, 0xA5)) << "a refused call changes nothing";
  EXPECT_EQ(nellymoserDecode(dec, nullptr), kNoDescriptor);

  // Written at byte 70, bit 3: the packet wraps round the ring's end.
  p.writePosition = 70;
  p.writeBit = 3;
  ASSERT_EQ(nellymoserEncode(enc, &p), kOk);
  EXPECT_EQ(p.writePosition, 34);
  EXPECT_EQ(p.writeBit, 3);
  EXPECT_EQ(ring[70] & 0x07, 0xA5 & 0x07) << "the bits before the write position stay";
  std::vector<int16_t> fromRing(256), direct(256);
  p.pcm = fromRing.data();
  p.readPosition = 70;
  p.readBit = 3;
  ASSERT_EQ(nellymoserDecode(dec, &p), kOk);
  EXPECT_EQ(p.decodedCount, 256);
  EXPECT_EQ(p.readPosition, 34);
  NellymoserEncoder plain;
  uint8_t packet[64];
  plain.encode(pcm.data(), packet);
  NellymoserDecoder reader;
  reader.decode(packet, direct.data());
  EXPECT_EQ(fromRing, direct);
  EXPECT_EQ(destroyNellymoserCodec(enc), kOk);
  EXPECT_EQ(destroyNellymoserCodec(dec), kOk);
  EXPECT_EQ(destroyNellymoserCodec(nullptr), kNoDescriptor);
}

}  // namespace
}  // namespace qz::media
