// Static text of device fonts in frames: a DefineText in a Shift-JIS
// DefineFont font (glyphs without outlines) named after an installed family
// is drawn by the device's fonts in its place among the other content,
// through the node's colour transform; named after a family that is not
// installed it falls back to its (empty) outlines.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "image/PngEncoder.h"
#include "platform/coregraphics/CoreGraphicsFonts.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"

namespace qz {
namespace {

const char* const kFamily = "Noto Sans CJK JP";

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

// DefineFont of three glyphs without outlines and its DefineFontInfo: "あ", "い", "A" in Shift-JIS, wide codes.
void deviceFont(test::SwfBuilder& swf, const std::string& name) {
  std::vector<uint8_t> font;
  put16(font, 1);
  for (int i = 0; i < 3; ++i) put16(font, uint32_t(6 + 2 * i));
  for (int i = 0; i < 3; ++i) font.insert(font.end(), {0x10, 0x00});
  swf.tags.tag(10, font);
  std::vector<uint8_t> info;
  put16(info, 1);
  info.push_back(uint8_t(name.size()));
  info.insert(info.end(), name.begin(), name.end());
  info.push_back(0x11);
  for (uint16_t c : {0x82A0, 0x82A2, 0x0041}) put16(info, c);
  swf.tags.tag(13, info);
}

// A grey square (5) under the text (2) at depth 2, and a white one (6) over its last glyph at depth 3.
test::SwfBuilder deviceTextMovie(const std::string& name) {
  test::SwfBuilder swf(8, true);
  swf.file.frame = {0, 200 * 20, 0, 60 * 20};
  swf.file.frameRate = 10 << 8;
  deviceFont(swf, name);
  swf::TextRecord r;
  r.fontId = 1;
  r.color = swf::Rgba{200, 20, 20, 255};
  r.x = 100;
  r.y = 600;
  r.height = 480;
  r.glyphs = {{0, 600}, {1, 600}, {2, 400}};
  swf.tags.tag(11, swf::defineTextBody(2, swf::Rect{0, 2000, 100, 700}, {}, {r}, 1));
  swf.tags.defineShape(5, swf::Shape::rectangle(0, 0, 1000, 1200, {128, 128, 128}), 1);
  swf.tags.defineShape(6, swf::Shape::rectangle(0, 0, 800, 1200, {255, 255, 255}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 5});
  swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = swf::Matrix::translate(400, 0)});
  swf.tags.placeObject2({.depth = 3, .characterId = 6, .matrix = swf::Matrix::translate(1700, 0)});
  swf.tags.showFrame();
  return swf;
}

void writePng(const std::string& name, const test::StageWorld& w) {
  std::vector<uint8_t> bytes;
  ByteVectorSink sink(&bytes);
  PngEncodeSource src;
  src.firstPixel = reinterpret_cast<const uint8_t*>(w.pixels.data());
  src.stride = w.kW * 4;
  src.width = uint32_t(w.kW);
  src.height = uint32_t(w.kH);
  src.format = PngEncodeSource::kOpaque;
  ASSERT_TRUE(PngEncoder::encode(src, sink, PngEncoder::Compression::Fast));
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Pixels of the region [x0, x1) x [y0, y1) that are mostly red.
int32_t reddish(const test::StageWorld& w, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  int32_t n = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t p = w.at(x, y);
      const int32_t r = int32_t(p >> 16 & 0xFF), g = int32_t(p >> 8 & 0xFF), b = int32_t(p & 0xFF);
      n += r > g + 60 && r > b + 60;
    }
  return n;
}

TEST(DeviceTextFrameTest, DeviceFontsDrawTheTextInItsPlace) {
  if (!fontFamilyInstalled(kFamily)) GTEST_SKIP() << kFamily << " is not installed";
  test::StageWorld w(deviceTextMovie(kFamily), 200, 60);
  w.tick();
  writePng("device_text_frame.png", w);
  // The glyphs from 25 pixels on (the node at 20, the record at 5), 24 pixels high on the baseline at 30:
  // over the grey square and the stage; the white square from 85 pixels on covers the "A".
  EXPECT_GT(reddish(w, 25, 50, 8, 34), 20);
  EXPECT_GT(reddish(w, 50, 80, 8, 34), 20);
  EXPECT_EQ(reddish(w, 85, 140, 0, 60), 0);
  EXPECT_EQ(reddish(w, 0, 24, 0, 60), 0);
  // Under a colour transform that takes the red away, the text is drawn without it.
  DisplayNode* text = w.child(w.stage->rootNode(), 2);
  ASSERT_NE(text, nullptr);
  ColorTransformRecord blue;
  blue.flags = 3;  // multipliers and offsets
  blue.redMultiplier = 0;
  blue.blueOffset = 255;
  test::inPlayer(w.world.player(), [&] { text->setColorTransform(blue); });
  w.world.run(3, 100);
  writePng("device_text_frame_blue.png", w);
  EXPECT_EQ(reddish(w, 25, 80, 8, 34), 0);
}

TEST(DeviceTextFrameTest, AFontThatIsNotInstalledDrawsItsOutlines) {
  test::StageWorld w(deviceTextMovie("Surely Not Installed"), 200, 60);
  w.tick();
  EXPECT_EQ(reddish(w, 0, 200, 0, 60), 0);
}

}  // namespace
}  // namespace qz
