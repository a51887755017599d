// The camera's video encoder: key frames at the camera's interval, the byte
// target and the bandwidth cap, a rebuild at a new frame size, and a clip's
// frames taken through the capture source, encoded and written into an FLV
// that ffmpeg decodes without a complaint, close to the clip's pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/camera/CameraVideoEncoder.h"
#include "media/camera/CoreCamera.h"
#include "media/camera/PlatformCamera.h"
#include "media/video/VideoFixtures.h"
#include "platform/avfoundation/CaptureDevice.h"

namespace qz::media {
namespace {

// Feeds pictures to the encoder and judges it by the first payload byte of the returned message,
// the byte target and the similarity that encode writes through its second argument. The encoder
// reads time through a function and a context pointer, so a test moves the clock by hand between
// frames. Most tests draw their pictures and pass them in a record that borrows the pixels. The
// last one takes them from a CoreCamera, collects the messages as FLV tags in memory and compares
// ffmpeg's output with the camera's own buffer.
struct EncoderClock {
  int64_t now = 1000;
  static int64_t read(void* c) { return static_cast<EncoderClock*>(c)->now; }
};

// A moving picture: a bright square walking over a gradient, bottom row first.
std::vector<uint8_t> movingFrame(int w, int h, int t) {
  // Four bytes a pixel, in the order blue, green, red, alpha. The square is 30 pixels wide and
  // moves 3 to the right per step, so at t = 30 it covers x 100 to 129 and is still inside a 160
  // wide picture.
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &px[(size_t(h - 1 - y) * w + x) * 4];
      const bool square = x >= 10 + 3 * t && x < 40 + 3 * t && y >= 20 && y < 50;
      // The cast keeps the low 8 bits, so the blue ramp starts again at 0 from x = 128.
      p[0] = uint8_t(square ? 250 : x * 2);
      p[1] = uint8_t(square ? 240 : y * 2);
      p[2] = uint8_t(square ? 30 : (x + y) & 255);
      p[3] = 255;
    }
  return px;
}

// The record keeps a bare pointer into `px`, so the vector must outlive the encode call that uses
// the record.
CameraFrameRecord recordFor(const std::vector<uint8_t>& px, int w, int h) {
  CameraFrameRecord r;
  r.width = w;
  r.height = h;
  r.pixels = px.data();
  return r;
}

TEST(CameraVideoEncoderTest, KeyFramesAtTheInterval) {
  for (int interval : {15, 1}) {
    EncoderClock clock;
    CameraVideoEncoder enc(&EncoderClock::read, &clock);
    // With interval 15, 31 frames reach the third key frame: 0, 15 and 30.
    for (int f = 0; f < 31; f++) {
      const std::vector<uint8_t> px = movingFrame(160, 120, f);
      CameraFrameRecord r = recordFor(px, 160, 120);
      r.keyFrameInterval = interval;
      int32_t sim = -1;
      auto m = enc.encode(r, sim);
      ASSERT_TRUE(m) << f;
      EXPECT_EQ(m->type(), 9);
      EXPECT_EQ(m->timestamp(), uint32_t(clock.now));
      const uint8_t head = m->payload()[0];
      // In FLV video data the high four bits give the frame type (1 key, 2 inter, 3 disposable
      // inter) and the low four the codec, 2 for Sorenson H.263. So 0x12 is a key frame, and
      // either inter type will do between keys.
      if (f % interval == 0) EXPECT_EQ(head, 0x12) << "interval " << interval << " frame " << f;
      else EXPECT_TRUE(head == 0x22 || head == 0x32) << "frame " << f << " " << int(head);
      EXPECT_GE(sim, 0);
      EXPECT_LE(sim, 100);
      clock.now += 66;
    }
  }
}

TEST(CameraVideoEncoderTest, BytesPerFrameFromBandwidth) {
  EncoderClock clock;
  CameraVideoEncoder enc(&EncoderClock::read, &clock);
  const std::vector<uint8_t> px = movingFrame(160, 120, 0);
  CameraFrameRecord r = recordFor(px, 160, 120);
  r.bandwidth = 16384;
  r.quality = 0;
  r.frameRate = 15;
  int32_t sim;
  for (int f = 0; f < 20; f++) {
    ASSERT_TRUE(enc.encode(r, sim)) << "no frame is dropped without a quality";
    clock.now += 66;
  }
  // 16384 bytes a second over 15 frames is 1092.27, cut to 1092. Once a quality is set the target
  // reads 0, as the checks below show.
  EXPECT_EQ(enc.byteTarget(), 1092u);
  EXPECT_EQ(enc.targetQuality(), 0);
  r.quality = 80;
  ASSERT_TRUE(enc.encode(r, sim));
  EXPECT_EQ(enc.byteTarget(), 0u);
  EXPECT_EQ(enc.targetQuality(), 80);
}

TEST(CameraVideoEncoderTest, BandwidthCapDropsAndForcesAKeyFrame) {
  EncoderClock clock;
  CameraVideoEncoder enc(&EncoderClock::read, &clock);
  int dropped = 0, keysAfterDrop = 0, afterDrop = 0;
  bool lastDropped = false;
  for (int f = 0; f < 60; f++) {
    // The remainder keeps the square inside the picture: at t = 59 it would start at x = 187, past
    // the right edge.
    const std::vector<uint8_t> px = movingFrame(160, 120, f % 30);
    CameraFrameRecord r = recordFor(px, 160, 120);
    r.quality = 50;
    r.bandwidth = 1000;
    int32_t sim;
    auto m = enc.encode(r, sim);
    // A dropped frame comes back as a null message. Only the first frame sent after a run of drops
    // is counted below, since that is the one that must be a key frame.
    if (!m) {
      dropped++;
      lastDropped = true;
    } else {
      if (lastDropped) {
        afterDrop++;
        if (m->payload()[0] == 0x12) keysAfterDrop++;
      }
      lastDropped = false;
    }
    clock.now += 66;
  }
  EXPECT_GT(dropped, 30);
  // Without this check the equality below would also hold at 0 == 0.
  EXPECT_GT(afterDrop, 0);
  EXPECT_EQ(keysAfterDrop, afterDrop);
}

TEST(CameraVideoEncoderTest, NewSizeStartsWithAKeyFrame) {
  EncoderClock clock;
  CameraVideoEncoder enc(&EncoderClock::read, &clock);
  int32_t sim;
  std::vector<uint8_t> a = movingFrame(160, 120, 0), b = movingFrame(160, 120, 1), c = movingFrame(176, 144, 2);
  ASSERT_EQ(enc.encode(recordFor(a, 160, 120), sim)->payload()[0], 0x12);
  // An inter frame at the unchanged size shows that the key frame on the next line comes from the
  // new size.
  ASSERT_NE(enc.encode(recordFor(b, 160, 120), sim)->payload()[0], 0x12);
  EXPECT_EQ(enc.encode(recordFor(c, 176, 144), sim)->payload()[0], 0x12);
  // No pixels: nothing, and the similarity is left alone.
  sim = 77;
  CameraFrameRecord none;
  none.width = 160;
  none.height = 120;
  EXPECT_FALSE(enc.encode(none, sim));
  EXPECT_EQ(sim, 77);
}

TEST(CameraVideoEncoderTest, UnchangedFramesAreSimilar) {
  EncoderClock clock;
  CameraVideoEncoder enc(&EncoderClock::read, &clock);
  const std::vector<uint8_t> still = movingFrame(160, 120, 0);
  int32_t sim = -1;
  for (int f = 0; f < 4; f++) {
    ASSERT_TRUE(enc.encode(recordFor(still, 160, 120), sim));
    clock.now += 66;
  }
  // Measured against the reconstruction, so a still picture comes close to 100.
  EXPECT_GE(sim, 95);
  // Twelve steps move the square 36 pixels, more than its width of 30, so its old and new places
  // don't overlap.
  const std::vector<uint8_t> moved = movingFrame(160, 120, 12);
  ASSERT_TRUE(enc.encode(recordFor(moved, 160, 120), sim));
  EXPECT_LT(sim, 90);
}

// Appends one FLV tag: the message's header bytes as they are, its payload, then the size of both
// as four bytes, highest first. A size of 300 ends the tag with 0, 0, 1, 44.
void appendTag(std::vector<uint8_t>& flv, const RtmpMessage& m) {
  flv.insert(flv.end(), m.header, m.header + RtmpMessage::kHeaderBytes);
  flv.insert(flv.end(), m.payload(), m.payload() + m.dataSize());
  const uint32_t n = RtmpMessage::kHeaderBytes + m.dataSize();
  for (int s = 24; s >= 0; s -= 8) flv.push_back(uint8_t(n >> s));
}

// Peak signal-to-noise ratio in dB over `n` bytes, which both buffers must hold. Equal buffers
// give 99, as the formula would divide by zero. If each byte were off by 10, the mean square error
// would be 100 and the result about 28.1.
double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; i++) se += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

TEST(CameraVideoEncoderTest, ClipThroughTheCameraDecodesInFfmpeg) {
  VideoFixtures fx;
  const int w = 160, h = 120, frames = 20;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=15 -frames:v 20 -pix_fmt yuv420p "
                     "-f yuv4mpegpipe " + fx.path("c.y4m")));
  for (int quality : {0, 60, 90}) {
    EncoderClock clock;
    CoreCamera core("0", &EncoderClock::read, &clock);
    auto device = makeDeviceCamera(platform::makeClipCamera(fx.path("c.y4m")), &EncoderClock::read, &clock);
    core.attachPlatform(device.get());
    core.setMode(w, h, true, 15);
    // Quality 0 runs against a bandwidth of 30000; the other two runs set bandwidth 0 and a fixed
    // quality.
    core.setQuality(quality ? 0 : 30000, quality);
    // Follows setMode because a mode change stops capture, and the frame buffers are there only
    // while it runs.
    core.changeConsumers(1);
    CameraVideoEncoder enc(&EncoderClock::read, &clock);
    // The 9 byte FLV header (version 1, flags 1 for video without audio, header length 9), then
    // the zero size that stands before the first tag.
    std::vector<uint8_t> flv = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    std::vector<uint8_t> ours;  // the camera's pictures, top row first, as RGB
    for (int f = 0; f < frames; f++) {
      device->yield();
      device->copyFrame(core.buffer(0));
      CameraFrameRecord r;
      r.keyFrameInterval = core.keyFrameInterval();
      r.bandwidth = core.bandwidth();
      r.quality = core.quality();
      r.width = core.width();
      r.height = core.height();
      r.frameRate = float(core.targetFps());
      r.pixels = core.buffer(0);
      int32_t sim;
      auto m = enc.encode(r, sim);
      ASSERT_TRUE(m) << f;
      appendTag(flv, *m);
      // Turns the bottom-up BGRA buffer into top-down RGB, the layout that ffmpeg is asked for
      // with rgb24.
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          const uint8_t* p = core.buffer(0) + (size_t(h - 1 - y) * w + x) * 4;
          ours.insert(ours.end(), {p[2], p[1], p[0]});
        }
      // The division gives 66, so this steps 67 ms, just over the 66.7 ms between pictures at 15 a
      // second.
      clock.now += 1000 / 15 + 1;
    }
    fx.write("cam.flv", flv);
    const std::string log = fx.output("ffmpeg -v warning -nostdin -y -i " + fx.path("cam.flv") +
                                      " -f rawvideo -pix_fmt rgb24 " + fx.path("dec.rgb") + " 2>&1");
    // Standard error is part of the output, so a single decoder warning fails the run.
    EXPECT_EQ(log, "") << "quality " << quality;
    const std::vector<uint8_t> dec = fx.read("dec.rgb");
    // Must stop the test on a mismatch, as psnr reads `ours.size()` bytes from both buffers. 20
    // frames of 160x120 at 3 bytes a pixel make 1152000.
    ASSERT_EQ(dec.size(), ours.size()) << "quality " << quality;
    const double db = psnr(dec.data(), ours.data(), ours.size());
    std::printf("camera H.263 at quality %d: %zu bytes for %d frames, PSNR %.1f dB\n", quality, flv.size(), frames, db);
    EXPECT_GT(db, 22.0) << "quality " << quality;
  }
}

}  // namespace
}  // namespace qz::media
