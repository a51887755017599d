/*
 * Builds a one-frame SWF in memory and the two texts that describe it, then hands all three to the
 * bundle folder writer. The drawing helpers return shapes in twips, so callers scale pixel values
 * by kTw first. Each shape carries a single fill, and the SWF builder gives it a character id that
 * later tags refer to.
 */
#include "SampleContent.h"

#include "BundleFolder.h"
#include "swf/SwfWriter.h"

namespace qz::content {

namespace {

constexpr int32_t kTw = 20;  // twips per pixel

// Takes 0xRRGGBB; the top byte is dropped and the result is opaque.
swf::Rgba rgb(uint32_t c) { return swf::Rgba{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255}; }

// A filled circle of radius r around (cx, cy), from eight quadratic curves.
swf::Shape circle(int32_t cx, int32_t cy, int32_t r, uint32_t color) {
  swf::Shape s;
  s.fills.push_back(swf::FillStyle::solid(rgb(color)));
  // For the sample's circle, r = 1000 twips gives k = 414 and d = 707.
  int32_t k = r * 4142 / 10000;  // r * tan(22.5 degrees)
  int32_t d = r * 7071 / 10000;  // r * cos(45 degrees)
  // Fill indexes in SWF count from 1, so 1 selects the fill pushed above.
  s.moveTo(cx + r, cy).styles({}, 1, {});
  // Eight octants: each curve's control lies on the tangent lines.
  struct P { int32_t x, y; };
  // The ninth anchor repeats the first, so the last curve ends where the path began.
  const P anchors[9] = {{r, 0}, {d, d}, {0, r}, {-d, d}, {-r, 0}, {-d, -d}, {0, -r}, {d, -d}, {r, 0}};
  const P controls[8] = {{r, k}, {k, r}, {-k, r}, {-r, k}, {-r, -k}, {-k, -r}, {k, -r}, {r, -k}};
  for (int i = 0; i < 8; ++i) {
    P a = anchors[i], c = controls[i], b = anchors[i + 1];
    // Offsets run from the start to the control, then from the control to the end. With r = 1000
    // the first curve is (0, 414) then (-293, 293). As the anchors are absolute, rounding in k and
    // d never leaves a gap.
    s.curveBy(c.x - a.x, c.y - a.y, b.x - c.x, b.y - c.y);
  }
  return s;
}

swf::Shape triangle(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
  swf::Shape s;
  s.fills.push_back(swf::FillStyle::solid(rgb(color)));
  // Starts at the bottom left, rises to the apex and returns along the base. The outline meets its
  // start exactly when w is even, because each side covers w / 2.
  s.moveTo(x, y + h).styles({}, 1, {}).lineBy(w / 2, -h).lineBy(w / 2, h).lineBy(-w, 0);
  return s;
}

// A rectangle filled with bitmap `id` drawn at one bitmap pixel per `scale` stage pixels.
swf::Shape bitmapRect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t id, int32_t scale) {
  swf::Shape s;
  swf::FillStyle f;
  f.type = 0x41;  // clipped bitmap
  f.bitmapId = id;
  // The matrix maps bitmap pixels to twips in 16.16 fixed point. Scale 4 gives 80.0 twips per
  // pixel, so a 16-pixel bitmap covers 1280 twips, the 64 pixels of the sample's rectangle. The
  // translation puts the bitmap's corner on the rectangle's.
  f.matrix = swf::Matrix{.hasScale = true, .scaleX = scale * kTw << 16, .scaleY = scale * kTw << 16, .tx = x, .ty = y};
  s.fills.push_back(f);
  s.moveTo(x, y).styles({}, 1, {}).lineBy(w, 0).lineBy(0, h).lineBy(-w, 0).lineBy(0, -h);
  return s;
}

// A 16 x 16 star-like tile: a yellow diamond on a purple ground.
std::vector<uint32_t> tilePixels() {
  std::vector<uint32_t> px(16 * 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Distance from the middle pair of columns or rows: 7 and 8 both give 0, 0 and 15 both give
      // 7, which keeps the tile symmetric. Row 0 is yellow only at x = 7 and 8, row 7 all the way
      // across.
      int dx = x < 8 ? 7 - x : x - 8, dy = y < 8 ? 7 - y : y - 8;
      px[size_t(y * 16 + x)] = dx + dy < 8 ? 0xFFD23Cu : 0x6A3FA0u;
    }
  }
  return px;
}

}  // namespace

std::vector<uint8_t> buildSampleSwf(bool compressed) {
  swf::TagStream t;
  // SWF wants the file attributes as the first tag.
  t.fileAttributes(swf::kAttrActionScript3);
  t.setBackgroundColor(rgb(kSampleBackground));
  // Shapes.
  t.defineShape(1, swf::Shape::rectangle(30 * kTw, 30 * kTw, 120 * kTw, 80 * kTw, rgb(0xE04040)), 1);
  t.defineShape(2, circle(240 * kTw, 80 * kTw, 50 * kTw, 0x40B050), 1);
  t.defineShape(3, triangle(340 * kTw, 30 * kTw, 110 * kTw, 100 * kTw, 0xF0A020), 1);
  // The bitmap and a shape showing it at 4 stage pixels per bitmap pixel.
  t.defineBitsLossless(4, 16, 16, tilePixels(), false);
  // Refers to bitmap 4, which has to be defined before it.
  t.defineShape(5, bitmapRect(40 * kTw, 180 * kTw, 64 * kTw, 64 * kTw, 4, 4), 1);
  // The button: blue up, lighter over, orange while pressed; the hit area is the whole rectangle.
  int32_t bx = kButtonX * kTw, by = kButtonY * kTw, bw = kButtonW * kTw, bh = kButtonH * kTw;
  t.defineShape(6, swf::Shape::rectangle(bx, by, bw, bh, rgb(0x3060D0)), 1);
  t.defineShape(7, swf::Shape::rectangle(bx, by, bw, bh, rgb(0x5A86F0)), 1);
  t.defineShape(8, swf::Shape::rectangle(bx, by, bw, bh, rgb(0xF07820)), 1);
  // The state bits are up 1, over 2, down 4 and hit 8. The hit record is never drawn and only
  // gives the clickable area, so it can reuse shape 6.
  t.defineButton(9, 2, false,
                 {swf::ButtonRecord{.states = 0x01, .characterId = 6, .depth = 1},
                  swf::ButtonRecord{.states = 0x02, .characterId = 7, .depth = 2},
                  swf::ButtonRecord{.states = 0x04, .characterId = 8, .depth = 3},
                  swf::ButtonRecord{.states = 0x08, .characterId = 6, .depth = 4}},
                 {});
  uint16_t depth = 1;
  // Later ids sit at higher depths, the button on top at 5. Bitmap 4 and shapes 6 to 8 are not
  // placed themselves: they appear through shape 5 and button 9.
  for (uint16_t id : {1, 2, 3, 5, 9}) t.placeObject2({.depth = depth++, .characterId = id});
  t.showFrame();
  t.end();
  swf::SwfFile file;
  file.version = 30;
  // The order is x min, x max, y min, y max, here 0, 9600, 0, 6400 twips.
  file.frame = swf::Rect{0, kSampleWidth * kTw, 0, kSampleHeight * kTw};
  // The rate is 8.8 fixed point: 30 becomes 7680.
  file.frameRate = uint16_t(kSampleFps << 8);
  // Has to match the single showFrame above.
  file.frameCount = 1;
  return file.write(t, compressed ? swf::Compression::Zlib : swf::Compression::None);
}

namespace {
constexpr const char* kNamespace = "http://ns.qz.invalid/zul/application/51.1";
}  // namespace

// The identifier, version, orientation and render mode are repeated in sampleApplicationXml, so a
// change belongs in both.
std::string sampleInfoKeys() {
  return std::string("# The sample's descriptor keys.\n") + "CTNamespaceURI = " + kNamespace +
         "\n"
         "CFBundleIdentifier = org.qz.sample\n"
         "CFBundleShortVersionString = 1.0.0\n"
         "CTInitialWindowTitle = Sample\n"
         "CTAspectRatio = landscape\n"
         "CTAutoOrients = false\n"
         "renderMode = cpu\n";
}

std::string sampleApplicationXml() {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<application xmlns=\"") + kNamespace +
         "\">\n"
         "  <id>org.qz.sample</id>\n"
         "  <versionNumber>1.0.0</versionNumber>\n"
         "  <filename>Sample</filename>\n"
         "  <initialWindow>\n"
         "    <content>main.swf</content>\n"
         "    <aspectRatio>landscape</aspectRatio>\n"
         "    <autoOrients>false</autoOrients>\n"
         "    <renderMode>cpu</renderMode>\n"
         "  </initialWindow>\n"
         "</application>\n";
}

bool writeSampleBundle(const std::string& folder, std::string& error) {
  std::vector<uint8_t> swf = buildSampleSwf(true);
  std::string keys = sampleInfoKeys(), xml = sampleApplicationXml();
  return writeBundleFolder(folder, swf, keys, xml, error);
}

}  // namespace qz::content
