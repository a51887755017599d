// Writes the SWF target's seeds with the project's SWF writer: movies like
// the display tests' fixtures (shapes of every version, nested sprites,
// placements, labels, bitmaps, video frames, exports, ABC placeholders).
//
//   swf_seeds <output folder>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "swf/SwfWriter.h"

using namespace qz::swf;

namespace {

// The mode byte goes first because the SWF target takes its first byte modulo 3 to choose how it
// reads the rest. The folder must already exist, since ofstream creates files but no directories.
void put(const std::string& folder, const std::string& name, uint8_t mode, const std::vector<uint8_t>& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(char(mode));
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Shape gradientShape() {
  Shape s;
  // Matrix scales are 16.16 fixed point, so 0x4000 is 0.25.
  s.fills.push_back(FillStyle{.type = 0x12, .matrix = Matrix{.hasScale = true, .scaleX = 0x4000, .scaleY = 0x4000},
                              .spread = 1, .gradient = {{0, Rgba{0, 0, 0, 255}}, {255, Rgba{255, 255, 0, 128}}}});
  // Bitmap 5 is defined in main only after the shapes that use this fill, so a tag-by-tag reader
  // meets the reference first.
  s.fills.push_back(FillStyle{.type = 0x41, .matrix = Matrix::translate(20, 20), .bitmapId = 5});
  s.lines.push_back(LineStyle{.width = 40, .color = Rgba{0, 0, 255, 255}});
  s.moveTo(-100, 50).styles(1, 2, 1).lineBy(300, 0).curveBy(10, 20, -30, 40).lineBy(0, -90);
  // New styles replace both arrays in mid-shape, and later indices count from the new ones: 1 is
  // now the solid fill, no longer the gradient.
  s.newStyles({FillStyle::solid(Rgba{1, 2, 3, 4})}, {LineStyle{.width = 1}}).styles({}, 1, 1).lineBy(5, 5);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: swf_seeds <output folder>\n");
    return 2;
  }
  std::string out = argv[1];
  Shape square = Shape::rectangle(0, 0, 200, 100, Rgba{255, 0, 0, 255});

  TagStream inner;
  inner.defineShape(20, square, 1).placeObject2({.depth = 1, .characterId = 20, .name = "in"}).showFrame();
  inner.removeObject2(1).showFrame().end();
  TagStream nested;
  // Sprite 21 is defined inside the stream that becomes sprite 4, so definitions are also met
  // while a sprite's own timeline is read.
  nested.defineSprite(21, 2, inner).placeObject2({.depth = 1, .characterId = 21}).showFrame().end();

  TagStream t;
  t.fileAttributes(kAttrActionScript3);
  t.setBackgroundColor(Rgba{10, 20, 30});
  t.defineShape(1, square, 1);
  t.defineShape(2, gradientShape(), 3);
  t.defineShape(3, gradientShape(), 4, Rect{-120, 220, -60, 90}, Rect{-100, 200, -50, 80}, 1);
  t.defineSprite(4, 1, nested);
  MorphShape morph;
  morph.fills.push_back(MorphFillStyle{.startColor = Rgba{255, 0, 0, 255}, .endColor = Rgba{0, 0, 255, 128}});
  morph.fills.push_back(MorphFillStyle{.type = 0x13, .startMatrix = Matrix::translate(1, 2),
                                       .endMatrix = Matrix::translate(3, 4),
                                       .gradient = {{{0, Rgba{1, 2, 3, 4}}, {10, Rgba{5, 6, 7, 8}}}},
                                       .startFocal = -5, .endFocal = 7});
  morph.lines.push_back(MorphLineStyle{.startWidth = 20, .endWidth = 60});
  morph.start.moveTo(0, 0).styles(1, {}, 1).lineBy(100, 0).curveBy(0, 50, -50, 50);
  // The end path needs the same edges in the same order as the start, here one line and one curve,
  // because a morph pairs them. Styles are chosen on the start path alone.
  morph.end.moveTo(10, 10).lineBy(200, 0).curveBy(0, 80, -80, 80);
  t.defineMorphShape(10, morph, 1);
  // Set between the two definitions, so that only the version 2 morph is written with line flags.
  morph.lines[0].flags = 0x26;
  t.defineMorphShape(11, morph, 2);
  // State bits are up 1, over 2, down 4 and hit 8. The first record shows only in the up state;
  // 0x0E = 2 + 4 + 8 covers the other three.
  t.defineButton(12, 2, true,
                 {{.states = 0x01, .characterId = 1, .depth = 1},
                  {.states = 0x0E, .characterId = 2, .depth = 2, .matrix = Matrix::translate(10, 20), .blendMode = 3,
                   .filters = std::vector<Filter>{Filter::blur(2, 2, 1)}}},
                 {{.flags = 0x0008, .actions = {0x07, 0x00}}, {.flags = 0x0001, .actions = {0x06, 0x00}}});
  t.sceneAndFrameLabels({{0, "Scene 1"}}, {{0, "start"}});
  t.placeObject4({.depth = 6, .characterId = 2}, {0x0A, 0x01});
  t.defineBitsLossless(5, 2, 2, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF}, false);
  t.defineBitsLosslessMapped(6, 3, 1, {0, 1, 0}, {Rgba{1, 2, 3, 4}, Rgba{5, 6, 7, 8}}, true);
  t.defineBinaryData(7, {1, 2, 3, 4});
  t.defineScalingGrid(1, Rect{20, 180, 20, 80});
  t.tag(60, {9, 0, 3, 0, 16, 0, 16, 0, 7, 2});  // DefineVideoStream 9, 3 frames
  // Frame number 4 lies past the 3 declared frames; 4 mod 3 gives the slot.
  t.tag(61, {9, 0, 4, 0, 0xAA});                // VideoFrame 4 -> slot 1
  t.frameLabel("start", true);
  // Colour multipliers are 8.8 fixed point with 256 as 1.0: red is halved, green and alpha are
  // kept, blue drops to 0.
  t.placeObject(1, 1, Matrix{.hasRotate = true, .skew0 = 0x10000, .skew1 = -0x10000, .tx = 400, .ty = -20},
                ColorTransform{.hasMult = true, .mult = {128, 256, 0, 256}});
  // Clip depth 5 makes this sprite a mask for depths 3 to 5, so it covers the placement at depth 3
  // but not the one at depth 6.
  t.placeObject2({.depth = 2, .characterId = 4, .matrix = Matrix::translate(1, 2), .ratio = 3, .name = "clip",
                  .clipDepth = 5});
  // Four rows of five; the ones at indices 0, 6, 12 and 18 leave each channel unchanged.
  const float identity[20] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  t.placeObject2({.version = 3, .depth = 3, .characterId = 3, .className = "Ball", .blendMode = 2,
                  .filters = std::vector<Filter>{Filter::colorMatrix(identity), Filter::blur(4, 1, 3)}});
  uint8_t digest[20] = {};
  t.doAbc2(1, "frame1", abcPlaceholder(digest));
  // Id 0 stands for the main timeline, not for a dictionary character.
  t.symbolClass({{4, "Ball"}, {0, "Main"}});
  // The target looks up the name "a" after reading the tags, so this export lets that search
  // succeed.
  t.exportAssets({{1, "a"}});
  t.showFrame();
  t.removeObject(1, 1).removeObject2(2).showFrame().end();

  for (uint8_t version : {6, 10}) {
    SwfFile file{.version = version, .frameCount = 2};
    std::vector<uint8_t> bytes = file.write(t);
    put(out, "movie" + std::to_string(version), 0, bytes);
    // Mode 1 takes a version byte and the bytes after the 8-byte header.
    std::vector<uint8_t> body(bytes.begin() + 8, bytes.end());
    // The target takes this byte as the version when it builds its own header, whose length field
    // is the remaining size plus 8.
    body.insert(body.begin(), version);
    put(out, "body" + std::to_string(version), 1, body);
  }
  TagStream small;
  small.showFrame().end();
  put(out, "empty", 0, SwfFile{}.write(small));
  // Mode 2: the reads to make (one per choice byte), then the data.
  std::vector<uint8_t> fields = {16, 0, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 1, 2, 7, 15};
  // The leading 16 counts the choice bytes and must change with the list, or choices would be read
  // as data. Values 0 to 15 appear once each, so each case of readFields runs once. The data is a
  // bare tag stream, so choice 0, the first read, finds a real tag header.
  std::vector<uint8_t> data = nested.bytes();
  fields.insert(fields.end(), data.begin(), data.end());
  put(out, "fields", 2, fields);
  return 0;
}
