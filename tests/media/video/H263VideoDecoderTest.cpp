// The H.263 decoder of a video node: pictures of a stream whose size
// changes equal ffmpeg's decode of each part, a picture too large to hold
// stops the output only until a smaller one comes, and a platform decoder
// found for the codec decodes first until it refuses a frame, the software
// decoder going on from that frame; the choice is written to the category log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "media/video/VideoFixtures.h"
#include "media/video/VideoNodeFixtures.h"
#include "media/video/containers/FlvReader.h"
#include "media/video/decode/H263VideoDecoder.h"
#include "memory/platform/CategoryLog.h"
#include "support/memory/TestGC.h"
#include "support/swf/TimelineVideoTags.h"

namespace qz::media {
namespace {

using videotest::encodeClip;
using videotest::logged;
using videotest::samePicture;
using H263Clip = videotest::FfmpegClip;

// The picture header again with a 16-bit size of `width` x `height` in place of its own.
std::vector<uint8_t> withSize(const std::vector<uint8_t>& picture, int width, int height) {
  auto bit = [&](size_t i) { return (picture[i / 8] >> (7 - i % 8)) & 1; };
  std::vector<int> bits;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back(int(v >> i & 1));
  };
  size_t at = 0;
  auto take = [&](int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | uint32_t(bit(at++));
    return v;
  };
  put(take(17 + 5 + 8), 30);  // start code, version, temporal reference
  const uint32_t code = take(3);
  if (code == 0) take(16);
  if (code == 1) take(32);
  put(1, 3);
  put(uint32_t(width), 16);
  put(uint32_t(height), 16);
  while (at < picture.size() * 8) bits.push_back(bit(at++));
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i) out[i / 8] |= uint8_t(bits[i] << (7 - i % 8));
  return out;
}

class H263VideoDecoderTest : public videotest::VideoNodeTest {};

TEST_F(H263VideoDecoderTest, AStreamThatChangesSizeIsDecodedAtTheNewSizeFromItsFirstPicture) {
  DisplayNode* node = makeNode();
  VideoFixtures fx;
  const H263Clip small = encodeClip(fx, 64, 48, 4, "small"), large = encodeClip(fx, 96, 64, 4, "large");
  ASSERT_EQ(small.tags.size(), 4u);
  ASSERT_EQ(large.tags.size(), 4u);
  auto* d = new H263VideoDecoder(node);
  d->addRef();
  for (const H263Clip* c : {&small, &large, &small})
    for (size_t k = 0; k < c->tags.size(); ++k) {
      SCOPED_TRACE(std::to_string(c->width) + " picture " + std::to_string(k));
      const std::vector<uint8_t>& p = c->tags[k].payload;
      EXPECT_EQ(d->isKeyFrame(node, p.data(), int32_t(p.size())), c->tags[k].key());
      ASSERT_TRUE(d->decodeFrame(node, p.data(), int32_t(p.size())));
      ASSERT_NE(d->softwareHandle(), nullptr);
      EXPECT_TRUE(samePicture(*d->softwareHandle(), *c, k));
    }
  EXPECT_EQ(d->decodedFrames(), 12);
  std::string text;
  EXPECT_TRUE(d->describe(text));
  EXPECT_EQ(text, "Software,Sorenson,Sorenson,,");
  d->release();
}

TEST_F(H263VideoDecoderTest, APictureTooLargeToHoldStopsTheOutputUntilASmallerOneComes) {
  DisplayNode* node = makeNode();
  VideoFixtures fx;
  const H263Clip c = encodeClip(fx, 64, 48, 2, "clip");
  ASSERT_EQ(c.tags.size(), 2u);
  ASSERT_TRUE(c.tags[0].key());
  ASSERT_FALSE(c.tags[1].key());
  auto* d = new H263VideoDecoder(node);
  d->addRef();
  const std::vector<uint8_t>& key = c.tags[0].payload;
  ASSERT_TRUE(d->decodeFrame(node, key.data(), int32_t(key.size())));
  const std::vector<uint8_t> huge = withSize(key, 40000, 48);
  EXPECT_FALSE(d->decodeFrame(node, huge.data(), int32_t(huge.size())));
  EXPECT_EQ(d->softwareHandle(), nullptr);
  // Without a software decoder every frame counts as a key frame.
  const std::vector<uint8_t>& inter = c.tags[1].payload;
  EXPECT_TRUE(d->isKeyFrame(node, inter.data(), int32_t(inter.size())));
  // The next picture that fits is decoded again.
  ASSERT_TRUE(d->decodeFrame(node, key.data(), int32_t(key.size())));
  ASSERT_NE(d->softwareHandle(), nullptr);
  EXPECT_TRUE(samePicture(*d->softwareHandle(), c, 0));
  EXPECT_FALSE(d->isKeyFrame(node, inter.data(), int32_t(inter.size())));
  d->release();
}

TEST_F(H263VideoDecoderTest, FlvMessagesDecodeAsTheirFrameTagsDo) {
  DisplayNode* node = makeNode();
  VideoFixtures fx;
  const H263Clip c = encodeClip(fx, 64, 48, 4, "clip");
  ASSERT_EQ(c.tags.size(), 4u);
  const std::vector<uint8_t> file = fx.read("clip.flv");
  AppendedByteQueue q;
  FlvReader reader(&q);
  q.append(file.data(), file.size());
  bool enough = false, isFlv = false;
  reader.probe(enough, isFlv);
  ASSERT_TRUE(isFlv);
  auto* d = new H263VideoDecoder(node);
  d->addRef();
  size_t k = 0;
  while (std::unique_ptr<RtmpMessage> m = reader.nextTag()) {
    if (m->type() != 9) continue;
    ASSERT_EQ(d->decodeMessage(node, *m, false, false), 1) << k;
    EXPECT_TRUE(samePicture(*d->softwareHandle(), c, k)) << k;
    ++k;
  }
  EXPECT_EQ(k, 4u);
  d->release();
}

// A platform decoder that takes `accepts` frames, then refuses.
struct PlatformDecoder final : HardwareVideoDecoder {
  static inline int accepts = 0, decoded = 0, made = 0;
  bool decode(const uint8_t*, int32_t, int32_t mode) override {
    if (mode != 3 || decoded >= accepts) return false;
    ++decoded;
    return true;
  }
  std::string describe() const override { return "Hardware,Sorenson,Test,,"; }
};

// A software decoder listens to the page heap: a low-memory warning in the
// middle of a stream frees nothing it decodes with (the next pictures are
// still ffmpeg's), and once it is gone the heap's warning reaches it no more.
TEST_F(H263VideoDecoderTest, ALowMemoryWarningMidStreamLeavesTheDecoderWhole) {
  ASSERT_NE(PageHeap::instance(), nullptr);
  DisplayNode* node = makeNode();
  VideoFixtures fx;
  const H263Clip c = encodeClip(fx, 64, 48, 4, "clip");
  ASSERT_EQ(c.tags.size(), 4u);
  auto* d = new H263VideoDecoder(node);
  d->addRef();
  EXPECT_EQ(d->listenedHeap(), PageHeap::instance());
  for (size_t k = 0; k < c.tags.size(); ++k) {
    const std::vector<uint8_t>& p = c.tags[k].payload;
    ASSERT_TRUE(d->decodeFrame(node, p.data(), int32_t(p.size())));
    EXPECT_TRUE(samePicture(*d->softwareHandle(), c, k)) << k;
    PageHeap::instance()->freeMemoryBytes(0xFFFFFFFFu);
  }
  d->release();
  PageHeap::instance()->freeMemoryBytes(0xFFFFFFFFu);
}

TEST_F(H263VideoDecoderTest, APlatformDecoderDecodesUntilItRefusesAFrame) {
  DisplayNode* node = makeNode();
  VideoFixtures fx;
  const H263Clip c = encodeClip(fx, 64, 48, 4, "clip");
  ASSERT_EQ(c.tags.size(), 4u);
  videotest::hearDecoderLog();
  PlatformDecoder::accepts = 0, PlatformDecoder::decoded = 0, PlatformDecoder::made = 0;
  setHardwareVideoDecoderFactory([](int32_t codec, int32_t variant) -> std::unique_ptr<HardwareVideoDecoder> {
    // Variant 1 is asked first; this platform has only variant 0, and only for H.263.
    if (codec != 2 || variant != 0) return nullptr;
    ++PlatformDecoder::made;
    return std::make_unique<PlatformDecoder>();
  });
  auto* d = new H263VideoDecoder(node);
  d->addRef();
  EXPECT_TRUE(d->createdWithHardware());
  EXPECT_EQ(d->listenedHeap(), nullptr) << "the platform decoder decodes: no memory of ours to watch";
  std::string text;
  EXPECT_TRUE(d->describe(text));
  EXPECT_EQ(text, "Hardware,Sorenson,Test,,");
  // The platform decoder refuses the first frame, a key frame: the software decoder goes on from it.
  const std::vector<uint8_t>& key = c.tags[0].payload;
  ASSERT_TRUE(d->decodeFrame(node, key.data(), int32_t(key.size())));
  EXPECT_EQ(d->hardwareDecoder(), nullptr);
  EXPECT_EQ(d->listenedHeap(), PageHeap::instance()) << "the software decoder listens from now on";
  EXPECT_TRUE(samePicture(*d->softwareHandle(), c, 0));
  for (size_t k = 1; k < c.tags.size(); ++k) {
    const std::vector<uint8_t>& p = c.tags[k].payload;
    ASSERT_TRUE(d->decodeFrame(node, p.data(), int32_t(p.size())));
    EXPECT_TRUE(samePicture(*d->softwareHandle(), c, k)) << k;
  }
  EXPECT_TRUE(d->describe(text));
  EXPECT_EQ(text, "Software,Sorenson,Sorenson,,");
  d->release();
  // A second decoder whose platform decoder takes every frame shows none of the software decoder's pictures.
  PlatformDecoder::accepts = 100;
  auto* e = new H263VideoDecoder(node);
  e->addRef();
  ASSERT_TRUE(e->decodeFrame(node, key.data(), int32_t(key.size())));
  EXPECT_NE(e->hardwareDecoder(), nullptr);
  EXPECT_EQ(PlatformDecoder::decoded, 1);
  e->release();
  // Without a factory the software decoder is chosen.
  setHardwareVideoDecoderFactory(nullptr);
  auto* f = new H263VideoDecoder(node);
  f->addRef();
  EXPECT_FALSE(f->createdWithHardware());
  f->release();
  videotest::stopHearingDecoderLog();
  EXPECT_EQ(PlatformDecoder::made, 2);
  EXPECT_EQ(logged(), (std::vector<std::string>{"INFO: HW decoder(2) has been enabled\r\n",
                                                 "INFO: HW decoder(2) has been enabled\r\n",
                                                 "INFO: SW decoder(2) has been enabled\r\n"}));
}

}  // namespace
}  // namespace qz::media
