// The decoder base: the colour matrix of each colour space and range, whole
// pictures converted alone and in bands on the render workers (equal to the
// handle's own conversion, top-down and bottom-up), odd band starts, the
// 16-bit rows, the reads without a picture, scratch memory and its cache test;
// the decoder's count with its player, the acceleration choice and the
// key-frame gate.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "media/video/codecs/SoftwareDecoderHandle.h"
#include "media/video/decode/VideoDecoderBase.h"
#include "render/driver/RenderWorkerPool.h"

namespace qz::media {
namespace {

class TestPicture : public SoftwareDecoderHandle {
 public:
  TestPicture(int32_t w, int32_t h) {
    width_ = w;
    height_ = h;
    converter_ = YuvToRgbConverter::create(0, false);
    y.resize(size_t(w) * h);
    c.resize(size_t((w + 1) / 2) * ((h + 1) / 2) * 2);
    for (size_t i = 0; i < y.size(); i++) y[i] = uint8_t(16 + (i * 37) % 220);
    for (size_t i = 0; i < c.size(); i++) c[i] = uint8_t(40 + (i * 53) % 180);
    planes_.y = y.data();
    planes_.u = c.data();
    planes_.v = c.data() + c.size() / 2;
    planes_.yStride = w;
    planes_.chromaStride = (w + 1) / 2;
  }
  std::vector<uint8_t> y, c;
};

class Decoder : public VideoDecoderBase {
 public:
  explicit Decoder(VideoDecoderPlayer* player = nullptr) : VideoDecoderBase(player) {}
  const SoftwareDecoderHandle* picture = nullptr;
  const SoftwareDecoderHandle* softwareHandle() const override { return picture; }
  /// Frames whose first byte is 1 are key frames.
  bool isKeyFrame(DisplayNode*, const uint8_t* data, int32_t length) override { return length > 0 && data[0] == 1; }
  void usePlatformDecoder(int32_t mode);
};

/// The player's side: its count of active decoders, its screen, its key-frame switch.
class CountingPlayer final : public VideoDecoderPlayer {
 public:
  void countVideoDecoder(bool on) override { count += on ? 1 : -1; }
  int64_t screenPixels() const override { return int64_t(width) * height; }
  bool keyFrameSwitch() const override { return keyFrames; }
  bool shownOnStageVideo(const DisplayNode*) const override { return stageVideo; }
  int count = 0;
  int32_t width = 800, height = 600;
  bool keyFrames = false, stageVideo = false;
};

class ModeDecoder final : public HardwareVideoDecoder {
 public:
  explicit ModeDecoder(int32_t mode) : mode_(mode) {}
  bool decode(const uint8_t*, int32_t, int32_t) override { return true; }
  std::string describe() const override { return "Hardware,Test,Test,,"; }
  int32_t accelerationMode() const override { return mode_; }

 private:
  int32_t mode_;
};

void Decoder::usePlatformDecoder(int32_t mode) {
  hardware_ = mode < 0 ? nullptr : std::make_unique<ModeDecoder>(mode);
}

std::vector<uint32_t> handleConversion(const SoftwareDecoderHandle& h) {
  std::vector<uint32_t> out(size_t(h.width()) * h.height());
  PixelTarget t;
  t.width = h.width();
  t.height = h.height();
  t.stride = h.width() * 4;
  t.pixels = reinterpret_cast<uint8_t*>(out.data());
  h.convertToArgb(&t);
  return out;
}

/// rows x columns of 3 x 3 row-major matrices, in doubles.
std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out(9, 0);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) out[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return out;
}

TEST(VideoDecoderBaseTest, ColourMatrix) {
  const std::vector<double> ebu = {0.4306, 0.3415, 0.1783, 0.222, 0.7066, 0.0713, 0.0202, 0.1296, 0.9391};
  const std::vector<double> srgb = {3.2405, -1.5371, -0.4985, -0.9683, 1.876, 0.0416, 0.0556, -0.204, 1.0572};
  Decoder d;
  // Colour space 0 in full range: yS 1, b 1.772, r 1.402, then the EBU
  // primaries and XYZ to sRGB.
  d.setColorMatrix(0, true);
  EXPECT_EQ(d.lumaOffset(), 0);
  const double kg = 1 - 0.299 - 0.114;
  std::vector<double> m = {1, 1.772, 0, 1, -0.114 * 1.772 / kg, -0.299 * 1.402 / kg, 1, 0, 1.402};
  std::vector<double> expect = product(product(m, ebu), srgb);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(d.colorMatrix()[i], expect[i], 2e-5) << i;
  // A colour space of no row of its own: BT.601 weights, no primaries.
  d.setColorMatrix(7, false);
  EXPECT_EQ(d.lumaOffset(), 16);
  const double yS = 255.0 / 219, cS = 255.0 / 224;
  m = {yS, 1.772 * cS, 0, yS, -0.114 * 1.772 * cS / kg, -0.299 * 1.402 * cS / kg, yS, 0, 1.402 * cS};
  expect = product(m, srgb);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(d.colorMatrix()[i], expect[i], 2e-5) << i;
  EXPECT_EQ(d.colorSpace(), 7);
  EXPECT_STREQ(VideoDecoderBase::colorSpaceName(2), "SMP240M");
  EXPECT_STREQ(VideoDecoderBase::colorSpaceName(3), "USFCC");
}

TEST(VideoDecoderBaseTest, BitmapsEqualTheHandlesConversionAloneAndInBands) {
  TestPicture picture(97, 483);
  Decoder d;
  std::vector<uint32_t> px(size_t(97) * 483);
  EXPECT_FALSE(d.convertToBitmap(reinterpret_cast<uint8_t*>(px.data()), 97 * 4, 97, 483, nullptr));
  d.picture = &picture;
  const std::vector<uint32_t> expect = handleConversion(picture);
  RenderWorkerPool pool(4);
  for (RenderWorkerPool* workers : {static_cast<RenderWorkerPool*>(nullptr), &pool}) {
    std::fill(px.begin(), px.end(), 0u);
    ASSERT_TRUE(d.convertToBitmap(reinterpret_cast<uint8_t*>(px.data()), 97 * 4, 97, 483, workers));
    EXPECT_EQ(px, expect) << d.lastWorkers() << " workers";
    // Bottom-up: the first picture row at the end of memory.
    std::fill(px.begin(), px.end(), 0u);
    uint8_t* last = reinterpret_cast<uint8_t*>(px.data()) + int64_t(482) * 97 * 4;
    ASSERT_TRUE(d.convertToBitmap(last, -97 * 4, 97, 483, workers));
    for (int y = 0; y < 483; y++)
      ASSERT_EQ(px[size_t(482 - y) * 97 + 5], expect[size_t(y) * 97 + 5]) << y;
  }
}

// A band that starts on an odd row paired it with the next row under one
// chroma row; that next row's chroma is the following one. Each row now
// takes its own.
TEST(VideoDecoderBaseTest, OddBandStartTakesEachRowsChroma) {
  TestPicture picture(10, 8);
  const std::vector<uint32_t> expect = handleConversion(picture);
  std::vector<uint32_t> px(80, 0);
  VideoDecoderBase::convertRows(reinterpret_cast<uint8_t*>(px.data()), 40, 10, picture, 3, 7);
  for (int y = 3; y < 7; y++)
    for (int x = 0; x < 10; x++) EXPECT_EQ(px[size_t(y) * 10 + x], expect[size_t(y) * 10 + x]) << x << "," << y;
  EXPECT_EQ(px[0], 0u);
}

TEST(VideoDecoderBaseTest, SixteenBitRowsReadsAndScratch) {
  TestPicture picture(6, 4);
  Decoder d;
  uint32_t argb = 1;
  EXPECT_FALSE(d.readArgbPixel(0, 0, &argb));
  EXPECT_EQ(argb, 1u);
  d.picture = &picture;
  std::vector<uint16_t> rows(24);
  ASSERT_TRUE(d.convertToBitmap16(reinterpret_cast<uint8_t*>(rows.data()), 12, 6, 4));
  uint16_t p565;
  d.readRgb16Pixel(2, 3, &p565, true);
  EXPECT_EQ(rows[3 * 6 + 2], p565);
  ASSERT_TRUE(d.readArgbPixel(2, 3, &argb));
  EXPECT_EQ(p565, uint16_t(((argb >> 19) & 31) << 11 | ((argb >> 11) & 31) << 6 | ((argb >> 3) & 31)));

  uint8_t* a = d.scratchBuffer(200, 3);
  ASSERT_TRUE(a);
  EXPECT_EQ(d.scratchBuffer(100, 3), a);
  EXPECT_TRUE(d.cacheStale(-1, 5, 3));
  EXPECT_TRUE(d.cacheStale(-1, 5, 3));
  EXPECT_TRUE(d.cacheStale(7, 10, 3));
  EXPECT_FALSE(d.cacheStale(7, 8, 3));
  EXPECT_TRUE(d.cacheStale(7, 11, 3));
  EXPECT_NE(d.scratchBuffer(300, 3), nullptr);
  EXPECT_TRUE(d.cacheStale(7, 1, 3));  // a new buffer forgot the key
  EXPECT_NE(d.scratchBuffer(16, -1), nullptr);
  EXPECT_EQ(d.scratchBuffer(-1, 0), nullptr);
}

// Registration: a new decoder is counted; off uncounts it once (an
// uncounted decoder leaves the count alone), on counts it again in the
// variant's state; deferred, only the pending state moves; going, a counted
// decoder is uncounted.
TEST(VideoDecoderBaseTest, RegistrationCountsEachDecoderOnceWithThePlayer) {
  CountingPlayer player;
  {
    Decoder d(&player);
    EXPECT_EQ(player.count, 1);
    EXPECT_EQ(d.registration().state, 1);
    struct Row {
      bool on;
      int32_t variant;
      int count, state;
    } rows[] = {
        {false, 0, 0, 2}, {false, 1, 0, 2},  // already uncounted: the count stays
        {true, 1, 1, 0},  {true, 0, 1, 0},   // counted: on changes nothing
        {false, 0, 0, 2}, {true, 0, 1, 1},
    };
    for (const Row& r : rows) {
      d.activate(r.on, r.variant);
      EXPECT_EQ(player.count, r.count) << r.on << " " << r.variant;
      EXPECT_EQ(d.registration().state, r.state) << r.on << " " << r.variant;
    }
    d.setRegistrationDeferred(true);
    d.activate(false, 0);
    EXPECT_EQ(d.registration().pendingState, 2);
    d.activate(true, 1);
    EXPECT_EQ(d.registration().pendingState, 0);
    EXPECT_EQ(player.count, 1);
    EXPECT_EQ(d.registration().state, 1);
    d.setRegistrationDeferred(false);
  }
  EXPECT_EQ(player.count, 0) << "the counted decoder went";
  {
    Decoder d(&player);
    d.activate(false, 0);
  }
  EXPECT_EQ(player.count, 0) << "an uncounted decoder going leaves the count";
}

// Acceleration when no renderer takes the node: by size against the screen
// (1024 x 768 on 800 x 600 is, 786432 > 480000 + 48000; 700 x 600 is not,
// 420000 < 528000), or as the platform decoder's mode says; a StageVideo
// plane always.
TEST(VideoDecoderBaseTest, ShouldAccelerateFollowsThePictureSizeTheModeAndStageVideo) {
  CountingPlayer player;
  Decoder d(&player);
  struct Row {
    int32_t mode;  // -1: no platform decoder
    int32_t width, height;
    bool stageVideo, want;
  } rows[] = {
      {-1, 1024, 768, false, true}, {-1, 700, 600, false, false}, {-1, 880, 600, false, false},
      {-1, 881, 600, false, true},  {1, 1024, 768, false, true},  {1, 700, 600, false, false},
      {3, 16, 16, false, true},     {0, 16, 16, false, true},     {2, 4000, 4000, false, false},
      {7, 4000, 4000, false, false}, {2, 16, 16, true, true},
  };
  for (const Row& r : rows) {
    d.usePlatformDecoder(r.mode);
    player.stageVideo = r.stageVideo;
    EXPECT_EQ(d.shouldAccelerate(r.width, r.height, nullptr), r.want) << r.mode << " " << r.width << "x" << r.height;
    EXPECT_EQ(d.accelerate(), r.want);
  }
}

// The key-frame gate: from state 0 the first key frame opens it; state 3
// lets only key frames through, and only while the player's switch is set;
// advance(1) takes state 2 to 3.
TEST(VideoDecoderBaseTest, TheKeyFrameGateHoldsFramesUntilAKeyFrame) {
  CountingPlayer player;
  Decoder d(&player);
  const uint8_t key[] = {1, 0}, inter[] = {2, 0};
  KeyFrameGate gate(&player, &d);
  EXPECT_FALSE(gate.pass(nullptr, inter, 2));
  EXPECT_EQ(gate.state(), 0);
  EXPECT_TRUE(gate.pass(nullptr, key, 2));
  EXPECT_EQ(gate.state(), 1);
  EXPECT_TRUE(gate.pass(nullptr, inter, 2));
  gate.advance(1);
  EXPECT_EQ(gate.state(), 1) << "only state 2 advances";
  KeyFrameGate restart(&player, &d, 2);
  EXPECT_TRUE(restart.pass(nullptr, inter, 2));
  restart.advance(0);
  EXPECT_EQ(restart.state(), 2);
  restart.advance(1);
  EXPECT_EQ(restart.state(), 3);
  EXPECT_FALSE(restart.pass(nullptr, key, 2)) << "the player's switch is off";
  player.keyFrames = true;
  EXPECT_FALSE(restart.pass(nullptr, inter, 2));
  EXPECT_TRUE(restart.pass(nullptr, key, 2));
  EXPECT_EQ(restart.state(), 3);
}

}  // namespace
}  // namespace qz::media
