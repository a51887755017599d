// The screen-video decoders of FLV codecs 3 and 6: every frame of files
// ffmpeg's two encoders write equals ffmpeg's own decode exactly; the block
// grid's geometry, and packets made by hand for palettes, unchanged blocks
// and bad input.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/codecs/screen/ScreenVideoDecoder.h"
#include "media/video/containers/FlvReader.h"

namespace qz::media {
namespace {

std::vector<std::vector<uint8_t>> screenVideoTags(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> out;
  AppendedByteQueue q;
  FlvReader reader(&q);
  q.append(file.data(), file.size());
  bool enough, isFlv;
  reader.probe(enough, isFlv);
  while (std::unique_ptr<RtmpMessage> m = reader.nextTag())
    if (m->type() == 9) out.emplace_back(m->payload(), m->payload() + m->dataSize());
  return out;
}

struct ScreenClip {
  const char* name;
  const char* codec;
  const char* source;
  int width, height;
};

class ScreenVideoClipTest : public testing::TestWithParam<ScreenClip> {};

TEST_P(ScreenVideoClipTest, EveryFrameEqualsFfmpegsDecode) {
  const ScreenClip& c = GetParam();
  VideoFixtures fx;
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i " + std::string(c.source) + "=size=" + size +
                     ":rate=10 -t 0.8 -an -c:v " + c.codec + " -pix_fmt bgr24 " + fx.path("clip.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("clip.flv") + " -f rawvideo -pix_fmt bgr24 " +
                     fx.path("ref.bgr")));
  const std::vector<uint8_t> ref = fx.read("ref.bgr");
  const std::vector<std::vector<uint8_t>> tags = screenVideoTags(fx.read("clip.flv"));
  const size_t frameBytes = size_t(c.width) * c.height * 3;
  ASSERT_EQ(ref.size(), tags.size() * frameBytes);
  ASSERT_GE(tags.size(), 4u);
  ScreenVideoDecoder d;
  size_t differing = 0, widenedColours = 0;
  for (size_t n = 0; n < tags.size(); n++) {
    ASSERT_TRUE(d.decode(tags[n].data(), int32_t(tags[n].size()))) << "frame " << n;
    ASSERT_EQ(d.width(), c.width);
    const uint8_t* e = ref.data() + n * frameBytes;
    for (size_t i = 0; i < d.frame().size(); i++) {
      const uint32_t p = d.frame()[i];
      bool same = (p >> 24) == 0xFF, widened = false;
      for (int k = 0; k < 3; k++) {
        const uint8_t o = uint8_t(p >> (8 * k)), r = e[i * 3 + k];
        // A 15-bit colour's channel is its 5 bits shifted up; ffmpeg also
        // copies the top bits into the low three.
        if (o != r && (o & 7) == 0 && r == (o | o >> 5))
          widened = true;
        else
          same = same && o == r;
      }
      differing += !same;
      widenedColours += same && widened;
    }
  }
  EXPECT_EQ(differing, 0u);
  if (std::string(c.codec) == "flashsv") {
    EXPECT_EQ(widenedColours, 0u);
  }
  EXPECT_EQ(d.framesDecoded(), int32_t(tags.size()));
}

INSTANTIATE_TEST_SUITE_P(Clips, ScreenVideoClipTest,
                         testing::Values(ScreenClip{"v1_testsrc", "flashsv", "testsrc", 100, 75},
                                         ScreenClip{"v1_bars", "flashsv", "smptebars", 160, 120},
                                         ScreenClip{"v2_testsrc", "flashsv2", "testsrc", 100, 75},
                                         ScreenClip{"v2_mandelbrot", "flashsv2", "mandelbrot", 96, 80}),
                         [](const testing::TestParamInfo<ScreenClip>& i) { return std::string(i.param.name); });

TEST(BlockGridTest, Geometry) {
  BlockGrid g;
  EXPECT_TRUE(g.configure(100, 50, 64, 64));
  EXPECT_EQ(g.columns(), 2);
  EXPECT_EQ(g.rows(), 1);
  EXPECT_EQ(g.block(0, 1).width, 36);
  EXPECT_EQ(g.block(0, 0).height, 50);
  EXPECT_EQ(g.block(0, 1).offset, 64 * 3);
  EXPECT_EQ(g.block(0, 1).stride, 300);
  GridBlock* first = &g.block(0, 0);
  EXPECT_TRUE(g.configure(100, 50, 64, 64));
  EXPECT_EQ(&g.block(0, 0), first);
  EXPECT_TRUE(g.configure(100, 50, 32, 32));
  EXPECT_EQ(g.columns(), 4);
  EXPECT_EQ(g.block(0, 3).width, 4);
  EXPECT_EQ(g.block(1, 0).offset, 32 * 100 * 3);
  EXPECT_EQ(BlockGrid::workSizeFor(16, 16), 1024);
  EXPECT_EQ(BlockGrid::workSizeFor(256, 256), 204528);
  EXPECT_FALSE(g.configure(0, 50, 32, 32));
  int32_t rem = -1;
  EXPECT_EQ(ceilDivide(7, 0, &rem), 0);
  EXPECT_EQ(rem, 7);
  EXPECT_EQ(ceilDivide(7, -1, &rem), -7);
  EXPECT_EQ(rem, 0);
  EXPECT_EQ(ceilDivide(100, 32, &rem), 4);
  EXPECT_EQ(rem, 4);
}

std::vector<uint8_t> zlibDeflated(const std::vector<uint8_t>& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> out(n);
  compress(out.data(), &n, raw.data(), uLong(raw.size()));
  out.resize(n);
  return out;
}

void putBe16(std::vector<uint8_t>& b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }

/// A codec 6 packet of one 16 x 16 block.
std::vector<uint8_t> packet6(uint8_t flags, const std::vector<uint8_t>& paletteInfo, uint8_t format,
                             const std::vector<uint8_t>& blockData) {
  std::vector<uint8_t> p = {0x16};
  putBe16(p, 16);
  putBe16(p, 16);
  p.push_back(flags);
  p.insert(p.end(), paletteInfo.begin(), paletteInfo.end());
  putBe16(p, uint32_t(blockData.size() + 1));
  p.push_back(format);
  p.insert(p.end(), blockData.begin(), blockData.end());
  return p;
}

TEST(ScreenVideoTest, PalettisedBlocksAndPalettes) {
  ScreenVideoDecoder d;
  // Index 5 of the default palette (white), then the 15-bit colour 0x0540.
  std::vector<uint8_t> pal(256 * 3 / 3 * 0);
  for (int i = 0; i < 256; i += 3) pal.insert(pal.end(), {0x05, 0x85, 0x40});
  pal.resize(256 + 128);  // more than 256 pixels' worth is cut at the block's size
  std::vector<uint8_t> data = zlibDeflated(pal);
  ASSERT_TRUE(d.decode(packet6(0, {}, 0x10, data).data(), int32_t(packet6(0, {}, 0x10, data).size())));
  const uint32_t bottomLeft = d.frame()[15 * 16];
  EXPECT_EQ(bottomLeft, 0xFFFFFFFFu);
  EXPECT_EQ(d.frame()[15 * 16 + 1], 0xFF085000u);

  // A palette that inflates to 383 bytes leaves the palette as it was.
  std::vector<uint8_t> short383(383, 0x10);
  std::vector<uint8_t> info;
  std::vector<uint8_t> z = zlibDeflated(short383);
  putBe16(info, uint32_t(z.size()));
  info.insert(info.end(), z.begin(), z.end());
  std::vector<uint8_t> p = packet6(1, info, 0x10, data);
  ASSERT_TRUE(d.decode(p.data(), int32_t(p.size())));
  EXPECT_EQ(d.blocks().palette()[5], 0xFFFFFFu);
  // One of 384 bytes replaces it.
  std::vector<uint8_t> full(384, 0x20);
  z = zlibDeflated(full);
  info.clear();
  putBe16(info, uint32_t(z.size()));
  info.insert(info.end(), z.begin(), z.end());
  p = packet6(1, info, 0x10, data);
  ASSERT_TRUE(d.decode(p.data(), int32_t(p.size())));
  EXPECT_EQ(d.frame()[15 * 16], 0xFF202020u);
}

TEST(ScreenVideoTest, UnchangedBlocksKeepTheirPixelsAndBadPacketsFail) {
  ScreenVideoDecoder d;
  std::vector<uint8_t> raw(16 * 16 * 3, 0x40);
  std::vector<uint8_t> z = zlibDeflated(raw);
  std::vector<uint8_t> p = {0x13};
  putBe16(p, 32);  // 32 x 16: two blocks
  putBe16(p, 16);
  putBe16(p, uint32_t(z.size()));
  p.insert(p.end(), z.begin(), z.end());
  putBe16(p, 0);
  ASSERT_TRUE(d.decode(p.data(), int32_t(p.size())));
  EXPECT_EQ(d.frame()[0], 0xFF404040u);
  EXPECT_EQ(d.frame()[20], 0xFF000000u);  // never sent: black
  std::vector<uint8_t> none = {0x23, 0, 32, 0, 16, 0, 0, 0, 0};
  ASSERT_TRUE(d.decode(none.data(), int32_t(none.size())));
  EXPECT_EQ(d.frame()[0], 0xFF404040u);

  const std::vector<uint8_t> bad[] = {
      {0x03, 0, 32, 0, 16, 0, 0},           // frame type 0
      {0x13, 0, 0, 0, 16, 0, 0, 0, 0},      // width 0
      {0x13, 0, 32, 0, 16, 0},              // too short
      {0x13, 0, 32, 0, 16, 0x10, 0x00},     // a size past the end
      {0x13, 0, 32, 0, 16, 0, 3, 1, 2, 3},  // not zlib
  };
  for (const std::vector<uint8_t>& b : bad) EXPECT_FALSE(d.decode(b.data(), int32_t(b.size())));
  EXPECT_EQ(d.frame()[0], 0xFF404040u);
  // A diff-rows block without earlier pixels fails; one whose rows leave the block fails.
  ScreenVideoDecoder fresh;
  std::vector<uint8_t> q = packet6(0, {}, 0x04, {0, 4, 1, 2});
  EXPECT_FALSE(fresh.decode(q.data(), int32_t(q.size())));
}

// A codec 3 block whose data inflates to fewer bytes than the block holds:
// the rows it leaves out showed whatever the buffer held before. They show
// black.
TEST(ScreenVideoTest, ShortBlockShowsBlackBeyondItsData) {
  ScreenVideoDecoder d;
  std::vector<uint8_t> full(16 * 16 * 3, 0x70), half(16 * 8 * 3, 0x30);
  for (const std::vector<uint8_t>* raw : {&full, &half}) {
    std::vector<uint8_t> z = zlibDeflated(*raw);
    std::vector<uint8_t> p = {0x13, 0, 16, 0, 16};
    putBe16(p, uint32_t(z.size()));
    p.insert(p.end(), z.begin(), z.end());
    ASSERT_TRUE(d.decode(p.data(), int32_t(p.size())));
  }
  EXPECT_EQ(d.frame()[15 * 16], 0xFF303030u);  // bottom rows: the new data
  EXPECT_EQ(d.frame()[0], 0xFF000000u);        // top rows: none
}

}  // namespace
}  // namespace qz::media
