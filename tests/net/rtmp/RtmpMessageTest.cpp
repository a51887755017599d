// The stream message's operations the chunk stream uses: the zero tail past
// the capacity, growing by length and by appending, the 24-bit stream id,
// the media kind and codec id of the flagged audio and video types.
#include <gtest/gtest.h>

#include <cstring>

#include "net/rtmp/RtmpMessage.h"

namespace qz::media {
namespace {

TEST(RtmpMessageTest, ThePayloadEndsInFourZeroBytesAfterEveryGrowth) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(20, 3, 0, 0);
  ASSERT_NE(m, nullptr);
  const uint8_t abc[3] = {'a', 'b', 'c'};
  std::memcpy(m->payload(), abc, 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m->payload()[3 + i], 0) << i;
  ASSERT_TRUE(m->append("defgh", 5));
  EXPECT_EQ(m->dataSize(), 8u);
  EXPECT_EQ(std::memcmp(m->payload(), "abcdefgh", 8), 0);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m->payload()[m->capacity() + i], 0) << i;
  // An empty message still has its tail: a parser's first word reads zero.
  std::unique_ptr<RtmpMessage> empty = RtmpMessage::create(1, 0, 0, 0);
  ASSERT_NE(empty->payload(), nullptr);
  EXPECT_EQ(empty->payload()[0] | empty->payload()[3], 0);
}

TEST(RtmpMessageTest, SetLengthGrowsFirstAndRefusesWhatCannotBeHeld) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(9, 0, 0, 0);
  ASSERT_TRUE(m->setLength(1000));
  EXPECT_EQ(m->dataSize(), 1000u);
  EXPECT_GE(m->capacity(), 1000u);
  EXPECT_FALSE(m->setLength(0x1000000)) << "past 24 bits";
  EXPECT_EQ(m->dataSize(), 1000u);
  EXPECT_FALSE(m->reserve(RtmpMessage::kCapacityLimit));
  EXPECT_FALSE(m->reserve(0xFFFFFFFFu));
  EXPECT_EQ(m->capacity(), 1000u) << "nothing changed";
}

TEST(RtmpMessageTest, StreamIdKeepsTwentyFourBitsAndTheTimestampAllThirtyTwo) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(8, 1, 0, 0);
  m->setStreamId(0x01ABCDEF);
  EXPECT_EQ(m->streamId(), 0xABCDEFu);
  m->setTimestamp(0xFEDCBA98);
  EXPECT_EQ(m->timestamp(), 0xFEDCBA98u);
  EXPECT_EQ(m->header[7], 0xFE) << "the extension byte after the three low bytes";
}

TEST(RtmpMessageTest, MediaKindAndCodecIdByType) {
  struct Row {
    uint8_t type;
    uint8_t first;
    int32_t kind;
    int32_t codec;
  };
  for (const Row& r : {Row{8, 0xB2, 0, 11}, Row{40, 0x62, 0, 6}, Row{9, 0x17, 1, 7}, Row{41, 0x24, 1, 4},
                       Row{23, 0x17, 3, -1}, Row{20, 0x02, 2, -1}, Row{18, 0x02, 2, -1}}) {
    std::unique_ptr<RtmpMessage> m = RtmpMessage::create(r.type, 1, 0, 0);
    m->payload()[0] = r.first;
    EXPECT_EQ(m->mediaKind(), r.kind) << int(r.type);
    EXPECT_EQ(m->codecId(), r.codec) << int(r.type);
  }
  EXPECT_EQ(RtmpMessage::create(9, 0, 0, 0)->codecId(), -1) << "no payload, no codec";
}

}  // namespace
}  // namespace qz::media
