#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/gl/video/VideoKeyFrames.h"

namespace qz::gl {
namespace {

struct FlvVideoTag {
  bool key;                    ///< The container's frame type says key frame.
  int codec;                   ///< The container's codec id.
  std::vector<uint8_t> frame;  ///< The video data after the container's byte.
};

// The video tags of an FLV file, as a SWF VideoFrame tag would carry them.
std::vector<FlvVideoTag> flvVideoTags(const std::vector<uint8_t>& d) {
  std::vector<FlvVideoTag> out;
  if (d.size() < 13) return out;
  size_t off = (size_t(d[5]) << 24 | size_t(d[6]) << 16 | size_t(d[7]) << 8 | d[8]) + 4;
  while (off + 11 <= d.size()) {
    size_t size = size_t(d[off + 1]) << 16 | size_t(d[off + 2]) << 8 | d[off + 3];
    if (off + 11 + size > d.size()) break;
    if (d[off] == 9 && size > 1) {
      const uint8_t* body = &d[off + 11];
      out.push_back({(body[0] >> 4) == 1, body[0] & 15, std::vector<uint8_t>(body + 1, body + size)});
    }
    off += 11 + size + 4;
  }
  return out;
}

// A Sorenson stream of `frames` frames with a key frame every `gop`.
std::vector<uint8_t> ffmpegSorenson(int width, int height, int frames, int gop) {
  std::string path = ::testing::TempDir() + "keyframes_" + std::to_string(width) + "x" + std::to_string(height) + ".flv";
  std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                        std::to_string(height) + ":rate=10 -frames:v " + std::to_string(frames) +
                        " -c:v flv1 -g " + std::to_string(gop) + " -an " + path;
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

struct StreamSize {
  int width, height;
};

class SorensonStreams : public ::testing::TestWithParam<StreamSize> {};

// Every frame of every size code: the picture header's type agrees with the
// container's key-frame flag and its size with the size encoded.
TEST_P(SorensonStreams, KeyFramesAndSizesMatchTheEncoder) {
  StreamSize size = GetParam();
  std::vector<uint8_t> flv = ffmpegSorenson(size.width, size.height, 12, 5);
  if (flv.empty()) GTEST_SKIP() << "ffmpeg cannot encode Sorenson H.263 here";
  std::vector<FlvVideoTag> tags = flvVideoTags(flv);
  ASSERT_EQ(tags.size(), 12u);
  VideoDecoder decoder(kCodecSorensonH263);
  int keys = 0;
  for (size_t i = 0; i < tags.size(); ++i) {
    const FlvVideoTag& tag = tags[i];
    ASSERT_EQ(tag.codec, 2);
    const uint8_t* data = tag.frame.data();
    int32_t length = int32_t(tag.frame.size());
    EXPECT_EQ(isKeyFrame(decoder, data, length), tag.key) << "frame " << i;
    SorensonPictureHeader header;
    ASSERT_TRUE(readSorensonHeader(data, length, header));
    EXPECT_EQ(header.width, size.width);
    EXPECT_EQ(header.height, size.height);
    keys += tag.key;
    // Cut short anywhere inside the header: never a key frame, never a read past the end.
    for (int32_t cut = 0; cut < 4; ++cut) {
      std::vector<uint8_t> shortFrame(tag.frame.begin(), tag.frame.begin() + cut);
      EXPECT_FALSE(isKeyFrame(decoder, shortFrame.data(), cut));
    }
  }
  EXPECT_EQ(keys, 3);
}

INSTANTIATE_TEST_SUITE_P(SizeCodes, SorensonStreams,
                         ::testing::Values(StreamSize{100, 60}, StreamSize{400, 300}, StreamSize{352, 288},
                                           StreamSize{176, 144}, StreamSize{128, 96}, StreamSize{320, 240},
                                           StreamSize{160, 120}));

TEST(VideoKeyFrames, Vp6ByTheFrameModeBit) {
  const uint8_t intra0[] = {0x00, 0x11}, intra7f[] = {0x7F}, inter[] = {0x80, 0x00};
  VideoDecoder vp6(kCodecVp6);
  EXPECT_TRUE(isKeyFrame(vp6, intra0, 2));
  EXPECT_TRUE(isKeyFrame(vp6, intra7f, 1));
  EXPECT_FALSE(isKeyFrame(vp6, inter, 2));
  EXPECT_FALSE(isKeyFrame(vp6, intra0, 0));
}

TEST(VideoKeyFrames, SorensonHeaderEdges) {
  // Start code, version 0, TR 0, size code 3 (176 x 144), then the type.
  const uint8_t intra[] = {0x00, 0x00, 0x80, 0x01, 0x80}, inter[] = {0x00, 0x00, 0x80, 0x01, 0xA0};
  VideoDecoder h263(kCodecSorensonH263);
  EXPECT_TRUE(isKeyFrame(h263, intra, 5));
  EXPECT_FALSE(isKeyFrame(h263, inter, 5));
  // Four bytes end before the picture type.
  EXPECT_FALSE(isKeyFrame(h263, intra, 4));
  // No start code.
  const uint8_t noStart[] = {0x00, 0x01, 0x80, 0x01, 0x80};
  EXPECT_FALSE(isKeyFrame(h263, noStart, 5));
  // A custom 16-bit size needs nine bytes: six are refused.
  const uint8_t custom16[] = {0x00, 0x00, 0x80, 0x00, 0x80, 0x00};
  SorensonPictureHeader header;
  EXPECT_FALSE(readSorensonHeader(custom16, 6, header));
  // The reserved size code 7.
  const uint8_t reserved[] = {0x00, 0x00, 0x80, 0x03, 0x80, 0x00};
  EXPECT_FALSE(readSorensonHeader(reserved, 6, header));
}

TEST(VideoKeyFrames, OtherCodecsCountEveryFrame) {
  const uint8_t bytes[] = {0xFF, 0xFF};
  VideoDecoder other(3);
  EXPECT_TRUE(isKeyFrame(other, bytes, 2));
  EXPECT_TRUE(isKeyFrame(other, bytes, 0));
}

TEST(VideoKeyFrames, FrameAccessors) {
  VideoDecoder decoder(kCodecVp6);
  EXPECT_EQ(decodedWidth(decoder), 0);
  EXPECT_EQ(decodedHeight(decoder), 0);
  EXPECT_EQ(readyFrame(decoder), nullptr);
  DecodedVideoFrame frame;
  frame.width = 320;
  frame.height = 240;
  decoder.setCurrentFrame(&frame);
  EXPECT_EQ(decodedWidth(decoder), 320);
  EXPECT_EQ(decodedHeight(decoder), 240);
  // A frame without pixels is not ready.
  EXPECT_EQ(readyFrame(decoder), nullptr);
  frame.pixels.assign(size_t(320) * 240 * 4, 0);
  EXPECT_EQ(readyFrame(decoder), &frame);
}

}  // namespace
}  // namespace qz::gl
