// The ring of dynamic sounds: its sizing from the largest write, the
// positions the "sampleData" events carry, and how it ends.

#include <gtest/gtest.h>

#include <cstring>

#include "media/codecs/SampleDataRing.h"

namespace qz::media {
namespace {

/// `frames` float pairs, big-endian, left = i / 32768, right = -i / 32768.
std::vector<uint8_t> floatPairs(int32_t frames, int32_t from = 0) {
  std::vector<uint8_t> b;
  auto put = [&b](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(u >> s));
  };
  for (int32_t i = 0; i < frames; ++i) {
    put(float(from + i) / 32768.0f);
    put(-float(from + i) / 32768.0f);
  }
  return b;
}

TEST(SampleDataRingTest, SizesFromTheLargestWriteAndAsksWhileOneFits) {
  auto d = createSoundDecompressor(0x100);
  ASSERT_NE(d, nullptr);
  auto& ring = static_cast<SampleDataRing&>(*d);
  SoundBlock b;
  b.format = 271;
  ASSERT_TRUE(ring.setup(&b, true, false));
  // A listener that always writes 2048 frames: three events at the start.
  std::vector<int64_t> positions;
  while (ring.wantsMore()) {
    positions.push_back(ring.position());
    std::vector<uint8_t> bytes = floatPairs(2048, int32_t(ring.position()));
    ring.write(bytes.data(), int32_t(bytes.size()), false);
  }
  EXPECT_EQ(ring.capacity(), 8192);
  EXPECT_EQ(positions, (std::vector<int64_t>{0, 2048, 4096}));
  // The mixer drains what was written, in order.
  std::vector<int16_t> out(2 * 1000);
  ASSERT_EQ(ring.decompress(out.data(), 1000), 1000);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(out[size_t(2 * i)], i);
    ASSERT_EQ(out[size_t(2 * i + 1)], -i);
  }
  EXPECT_TRUE(ring.wantsMore()) << "a whole write fits again";

  // 8192-frame writes size it to 44099 frames.
  SampleDataRing big;
  std::vector<uint8_t> bytes = floatPairs(8192);
  big.write(bytes.data(), int32_t(bytes.size()), false);
  EXPECT_EQ(big.capacity(), 44099);
}

TEST(SampleDataRingTest, AnEndedRingDeliversItsLastFramesAndThenNothing) {
  SampleDataRing ring;
  SoundBlock b;
  b.format = 271;
  ASSERT_TRUE(ring.setup(&b, true, false));
  std::vector<uint8_t> bytes = floatPairs(2047);
  ring.write(bytes.data(), int32_t(bytes.size()), false);
  std::vector<int16_t> out(2 * 4096, 7);
  // Not ended: a read beyond the frames supplied is silence, reported whole.
  EXPECT_EQ(ring.decompress(out.data(), 2000), 2000);
  EXPECT_EQ(ring.decompress(out.data(), 100), 100);
  EXPECT_EQ(out[2 * 47], 0) << "past the supplied frames";
  ring.write(bytes.data(), int32_t(bytes.size()), false);
  ring.setEnded();  // a short write ends the sound
  EXPECT_EQ(ring.decompress(out.data(), 4096), 2047);
  EXPECT_EQ(ring.decompress(out.data(), 4096), 0);
}

}  // namespace
}  // namespace qz::media
