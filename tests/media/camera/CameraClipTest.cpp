// The headless camera: Y4M clips ffmpeg writes read plane for plane as
// ffmpeg's own raw output of them, damaged clips refused with a message and
// their good frames kept, and a clip's frames through the capture source
// into frame buffers and out to bitmap rows, compared with ffmpeg's RGB
// conversion of the same frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/camera/CoreCamera.h"
#include "media/camera/PlatformCamera.h"
#include "media/video/VideoFixtures.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "platform/avfoundation/Y4mReader.h"

namespace qz::media {
namespace {

using platform::Y4mReader;

struct FormatRow {
  const char* pixFmt;
  Y4mReader::Chroma chroma;
  int planes;
};

class Y4mFormats : public ::testing::TestWithParam<FormatRow> {};

TEST_P(Y4mFormats, PlanesEqualFfmpegRawOutput) {
  const FormatRow& r = GetParam();
  VideoFixtures fx;
  const int w = 37, h = 23;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=38x24:rate=15,scale=37:23 -frames:v 4 -pix_fmt " +
                     std::string(r.pixFmt) + " -f yuv4mpegpipe -strict -1 " + fx.path("c.y4m")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("c.y4m") + " -f rawvideo -pix_fmt " + r.pixFmt + " " +
                     fx.path("c.raw")));
  const std::vector<uint8_t> raw = fx.read("c.raw");
  Y4mReader reader;
  ASSERT_TRUE(reader.openFile(fx.path("c.y4m"))) << reader.error();
  EXPECT_EQ(reader.width(), w);
  EXPECT_EQ(reader.height(), h);
  EXPECT_EQ(reader.rateNumerator() / reader.rateDenominator(), 15);
  EXPECT_EQ(reader.chroma(), r.chroma);
  size_t at = 0;
  int frames = 0;
  while (reader.nextFrame()) {
    for (int p = 0; p < r.planes; p++) {
      const size_t n = size_t(reader.planeWidth(p)) * size_t(reader.planeHeight(p));
      ASSERT_LE(at + n, raw.size());
      EXPECT_TRUE(std::equal(reader.plane(p), reader.plane(p) + n, raw.begin() + long(at))) << frames << " " << p;
      at += n;
    }
    frames++;
  }
  EXPECT_TRUE(reader.error().empty()) << reader.error();
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(at, raw.size());
  // Again from the start.
  ASSERT_TRUE(reader.rewind());
  EXPECT_TRUE(reader.nextFrame());
}

INSTANTIATE_TEST_SUITE_P(Clips, Y4mFormats,
                         ::testing::Values(FormatRow{"yuv420p", Y4mReader::Chroma::k420, 3},
                                           FormatRow{"yuv422p", Y4mReader::Chroma::k422, 3},
                                           FormatRow{"yuv444p", Y4mReader::Chroma::k444, 3},
                                           FormatRow{"gray", Y4mReader::Chroma::kMono, 1}));

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(CameraClipTest, DamagedClipsAreRefusedClearly) {
  VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=32x16:rate=10 -frames:v 3 -pix_fmt yuv420p "
                     "-f yuv4mpegpipe " + fx.path("c.y4m")));
  const std::vector<uint8_t> good = fx.read("c.y4m");
  // A clip cut inside its last frame: two frames, then the damage named.
  {
    std::vector<uint8_t> cut(good.begin(), good.end() - 100);
    Y4mReader r;
    ASSERT_TRUE(r.openMemory(cut.data(), cut.size()));
    EXPECT_TRUE(r.nextFrame());
    EXPECT_TRUE(r.nextFrame());
    EXPECT_FALSE(r.nextFrame());
    EXPECT_NE(r.error().find("frame 2: truncated"), std::string::npos) << r.error();
  }
  struct BadClip {
    std::string bytes;
    const char* message;
  } rows[] = {
      {"RIFF....", "no YUV4MPEG2 signature"},
      {"YUV4MPEG2 W0 H16\n", "bad width"},
      {"YUV4MPEG2 W16 H99999\n", "bad height"},
      {"YUV4MPEG2 W16 H16 F0:1\n", "bad frame rate"},
      {"YUV4MPEG2 W16 H16 C420p10\n", "unsupported colour space C420p10"},
      {"YUV4MPEG2 W16\n", "no picture size"},
      {"YUV4MPEG2 W16 H16", "no end of line"},
  };
  for (const BadClip& b : rows) {
    const std::vector<uint8_t> bytes = bytesOf(b.bytes);
    Y4mReader r;
    EXPECT_FALSE(r.openMemory(bytes.data(), bytes.size())) << b.bytes;
    EXPECT_NE(r.error().find(b.message), std::string::npos) << b.bytes << ": " << r.error();
  }
  {
    const std::vector<uint8_t> bytes = bytesOf("YUV4MPEG2 W2 H2\nFRAMX\n");
    Y4mReader r;
    ASSERT_TRUE(r.openMemory(bytes.data(), bytes.size()));
    EXPECT_FALSE(r.nextFrame());
    EXPECT_NE(r.error().find("no FRAME marker"), std::string::npos) << r.error();
  }
  // A 10-bit clip ffmpeg writes is refused, not misread.
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=32x16 -frames:v 1 -pix_fmt yuv420p10le "
                     "-strict -1 -f yuv4mpegpipe " + fx.path("deep.y4m")));
  Y4mReader deep;
  EXPECT_FALSE(deep.openFile(fx.path("deep.y4m")));
  EXPECT_NE(deep.error().find("unsupported colour space"), std::string::npos) << deep.error();
  Y4mReader missing;
  EXPECT_FALSE(missing.openFile(fx.path("none.y4m")));
  EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
}

struct ClipClock {
  int64_t now = 1000;
  static int64_t read(void* c) { return static_cast<ClipClock*>(c)->now; }
};

// The clip's frames as the camera's buffers hold them, read out as bitmap
// rows (top row first, BGRA in memory) against ffmpeg's conversion.
void compareClip(const std::string& pixFmt, const std::string& range) {
  VideoFixtures fx;
  const int w = 96, h = 64;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=10 -frames:v 3 -pix_fmt " + pixFmt +
                     range + " -f yuv4mpegpipe " + fx.path("c.y4m")));
  // Chroma to full size sample by sample (each sample for the pixels that
  // share it), then BT.601 to RGB.
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("c.y4m") +
                     " -vf scale=flags=neighbor+accurate_rnd+full_chroma_int,format=yuv444p,scale=flags=accurate_rnd "
                     "-f rawvideo -pix_fmt bgra " + fx.path("ref.bgra")));
  const std::vector<uint8_t> ref = fx.read("ref.bgra");
  ASSERT_EQ(ref.size(), size_t(w) * h * 4 * 3);

  ClipClock clock;
  CoreCamera core("0", &ClipClock::read, &clock);
  auto device = makeDeviceCamera(platform::makeClipCamera(fx.path("c.y4m")), &ClipClock::read, &clock);
  core.attachPlatform(device.get());
  core.setMode(w, h, true, 10);
  ASSERT_EQ(core.width(), w);
  ASSERT_EQ(core.height(), h);
  core.changeConsumers(1);
  std::vector<uint8_t> rows(size_t(w) * h * 4);
  Y4mReader planes;
  ASSERT_TRUE(planes.openFile(fx.path("c.y4m")));
  const int sx = planes.planeWidth(1) == w ? 0 : 1, sy = planes.planeHeight(1) == h ? 0 : 1;
  for (int f = 0; f < 3; f++) {
    device->yield();
    ASSERT_GT(core.newestFrameStamp(), 0) << f;
    device->copyFrame(core.buffer(0));
    copyFrameToBitmap(core.buffer(0), w, h, rows.data(), w, h, w * 4);
    ASSERT_TRUE(planes.nextFrame());
    int worst = 0, outside = 0;
    for (int i = 0; i < w * h; i++) {
      const int x = i % w, y = i / w;
      const int yy = planes.plane(0)[i], cb = planes.plane(1)[(y >> sy) * planes.planeWidth(1) + (x >> sx)],
                cr = planes.plane(2)[(y >> sy) * planes.planeWidth(1) + (x >> sx)];
      ASSERT_EQ(rows[size_t(i) * 4 + 3], 255);
      // The table holds luma to 16..235 and chroma to 16..240, swscale not.
      if (yy < 16 || yy > 235 || cb < 16 || cb > 240 || cr < 16 || cr > 240) {
        outside++;
        continue;
      }
      for (int c = 0; c < 3; c++) {
        const size_t at = size_t(i) * 4 + size_t(c);
        worst = std::max(worst, std::abs(int(rows[at]) - int(ref[size_t(f) * rows.size() + at])));
      }
    }
    EXPECT_LE(worst, 1) << pixFmt << range << " frame " << f;
    EXPECT_LT(outside, w * h / 4) << pixFmt;
    clock.now += 100;
  }
}

TEST(CameraClipTest, FramesEqualFfmpegConversion) {
  compareClip("yuv420p", "");
  compareClip("yuv444p", "");
  compareClip("yuv422p", "");
}

TEST(CameraClipTest, ClipIsPacedByTheClockAndLoops) {
  VideoFixtures fx;
  // Three frames of flat grey levels 40, 120, 200 at 10 fps.
  std::string clip = "YUV4MPEG2 W8 H4 F10:1 Ip C444\n";
  for (int v : {40, 120, 200}) {
    clip += "FRAME\n";
    clip += std::string(32, char(v)) + std::string(64, char(128));
  }
  fx.write("g.y4m", bytesOf(clip));
  ClipClock clock;
  CoreCamera core("0", &ClipClock::read, &clock);
  auto device = makeDeviceCamera(platform::makeClipCamera(fx.path("g.y4m")), &ClipClock::read, &clock);
  core.attachPlatform(device.get());
  core.setMode(8, 4, true, 10);
  core.changeConsumers(1);
  auto level = [&] {
    device->copyFrame(core.buffer(0));
    return int(core.buffer(0)[0]);
  };
  std::vector<int> seen;
  for (int step = 0; step < 8; step++) {
    device->yield();
    seen.push_back(level());
    clock.now += 50;  // two steps a frame
  }
  // BT.601 video range: 40 -> 28, 120 -> 121, 200 -> 214.
  const std::vector<int> want = {28, 28, 121, 121, 214, 214, 28, 28};
  EXPECT_EQ(seen, want);
}

TEST(CameraClipTest, NoClipNoCamera) {
  platform::setCameraClip("");
  // This machine may have Video4Linux devices; a missing clip still lists one camera that cannot start.
  platform::setCameraClip("/nonexistent/clip.y4m");
  auto list = platform::enumerateCaptureDevices();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]->sizes().empty());
  EXPECT_FALSE(list[0]->start(160, 120, 15, nullptr, nullptr));
  platform::setCameraClip("");
}

}  // namespace
}  // namespace qz::media
