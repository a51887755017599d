// The SWF writer: its bytes are read back by an independent reader
// (swf_dump.py: python's struct and zlib and a bit reader of its own), and
// the bit-level encodings are checked against hand-worked bytes.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "swf/FontTags.h"
#include "swf/SwfWriter.h"

namespace qz::swf {
namespace {

// Writes the movie to a temporary file, runs the reader on it and returns what it printed. The
// process id in the name keeps test processes running side by side apart; calls within one process
// reuse the name, so they must follow one another. If the reader cannot be started the text is
// empty and the caller's comparison fails.
std::string dumpWithPython(const std::vector<uint8_t>& file) {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("swfwriter-" + std::to_string(getpid()) + ".swf");
  {
    // The inner scope closes the stream before the reader starts; otherwise buffered bytes might
    // not have reached the file yet.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  // Error output is merged into the text, so a Python traceback shows up in the failed comparison.
  std::string cmd = std::string("python3 ") + QZ_SWF_DUMP + " " + path.string() + " 2>&1";
  std::string text;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
    int status = pclose(p);
    // A failing reader adds a line that no expected text contains, so it cannot pass even when its
    // output was complete.
    if (status != 0) text += "\n(exit " + std::to_string(status) + ")";
  }
  std::filesystem::remove(path);
  return text;
}

// Returns a copy of the bytes. A last byte that is partly filled comes out padded with zero bits,
// which the record tests below rely on.
std::vector<uint8_t> bytesOf(ByteWriter& w) { return w.data(); }

TEST(SwfWriterBits, SignedAndUnsignedWidths) {
  // Signed widths include the sign bit: 1 is 01 and takes 2 bits, -1 is a single 1, and 127 and
  // -128 both take 8 while 128 takes 9. Zero takes no bits at all, so a record whose values are
  // all zero can use fields of width 0.
  struct Row {
    int64_t v;
    int sbits;
  };
  for (Row r : {Row{0, 0}, Row{1, 2}, Row{-1, 1}, Row{-2, 2}, Row{2, 3}, Row{127, 8}, Row{-128, 8}, Row{128, 9},
                Row{INT32_MIN, 32}, Row{INT32_MAX, 32}})
    EXPECT_EQ(signedBits(r.v), r.sbits) << r.v;
  // Without a sign bit 255 fits in 8 bits, where a signed field would need 9.
  EXPECT_EQ(unsignedBits(0), 0);
  EXPECT_EQ(unsignedBits(1), 1);
  EXPECT_EQ(unsignedBits(255), 8);
  EXPECT_EQ(unsignedBits(256), 9);
}

TEST(SwfWriterBits, FieldsRunAcrossBytesMostSignificantFirst) {
  ByteWriter w;
  // The three fields add up to 3 + 4 + 9 = 16 bits, so the last one crosses from the first byte
  // into the second and fills it exactly. In 4 bits, -3 is 16 - 3 = 13.
  w.ub(0b101, 3);
  w.sb(-3, 4);     // 1101
  w.ub(0x1FF, 9);  // 111111111
  // 101 1101 1 | 1111 1111 -> 0xBB 0xFF
  EXPECT_EQ(bytesOf(w), (std::vector<uint8_t>{0xBB, 0xFF}));
  ByteWriter v;
  // One bit leaves seven open. The byte write fills them with zeros, giving 0x80, and puts 0x42 in
  // a byte of its own.
  v.ub(1, 1);
  v.u8(0x42);  // a byte write starts on the next byte
  EXPECT_EQ(bytesOf(v), (std::vector<uint8_t>{0x80, 0x42}));
  ByteWriter bad;
  // Each value is one past its range: three signed bits hold -4 to 3 and three unsigned bits hold
  // 0 to 7. The writer throws instead of cutting off the high bits.
  EXPECT_THROW(bad.sb(4, 3), std::invalid_argument);
  EXPECT_THROW(bad.ub(8, 3), std::invalid_argument);
}

TEST(SwfWriterBits, EncodedU32) {
  struct Row {
    uint32_t v;
    std::vector<uint8_t> bytes;
  };
  // Seven bits go into each byte, lowest first, and the high bit says that another byte follows.
  // 300 is 2 * 128 + 44, so it becomes 0x2C with the high bit set, 0xAC, and then 0x02. A full
  // 32-bit value needs five bytes, with 4 bits left for the last, hence 0x0F.
  for (const Row& r : {Row{0, {0x00}}, Row{127, {0x7F}}, Row{128, {0x80, 0x01}}, Row{300, {0xAC, 0x02}},
                       Row{0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}}) {
    ByteWriter w;
    w.encodedU32(r.v);
    EXPECT_EQ(bytesOf(w), r.bytes) << r.v;
  }
}

TEST(SwfWriterBits, RecordsMatchHandWorkedBytes) {
  // RECT 0..20 x 0..20, 6 bits each: 00110 000000 010100 000000 010100 (000 padding)
  ByteWriter r;
  // Rect takes its values as x minimum, x maximum, y minimum, y maximum. 20 is 10100, five bits,
  // and the sign makes it six; that width goes first in a 5-bit field. 5 + 4 * 6 = 29 bits, padded
  // to 32.
  writeRect(r, Rect{0, 20, 0, 20});
  EXPECT_EQ(bytesOf(r), (std::vector<uint8_t>{0x30, 0x0A, 0x00, 0xA0}));
  // Identity matrix with no translation: one zero byte.
  ByteWriter m;
  // One bit each says that there is no scale and no rotation, and five bits give a translation
  // width of 0: seven bits, padded to one byte.
  writeMatrix(m, Matrix{});
  EXPECT_EQ(bytesOf(m), (std::vector<uint8_t>{0x00}));
  // CXFORM without terms: 0 0 0000 padded.
  ByteWriter c;
  writeColorTransform(c, ColorTransform{}, false);
  EXPECT_EQ(bytesOf(c), (std::vector<uint8_t>{0x00}));
}

TEST(SwfWriterTags, ShortAndLongHeaders) {
  TagStream t;
  // A short header is two bytes, low byte first: the code shifted left by 6, plus the length. 62
  // is the longest body it can describe, because 63 marks a long header with a 32-bit length after
  // it. The two bodies below sit on either side of that limit.
  t.tag(9, {1, 2, 3});
  t.tag(9, std::vector<uint8_t>(62, 0));
  t.tag(9, std::vector<uint8_t>(63, 0));
  // The last argument forces the long form on an empty body. Code 1 is ShowFrame, so this is also
  // the one tag that frames() counts at the end.
  t.tag(1, {}, true);
  const std::vector<uint8_t>& b = t.bytes();
  EXPECT_EQ(b[0] | b[1] << 8, 9 << 6 | 3);
  EXPECT_EQ(b[5] | b[6] << 8, 9 << 6 | 62);
  // The first tag takes 2 + 3 = 5 bytes and the second 2 + 62 = 64.
  size_t third = 5 + 64;
  EXPECT_EQ(b[third] | b[third + 1] << 8, 9 << 6 | 0x3F);
  EXPECT_EQ(b[third + 2], 63);
  // The third tag has a six-byte header, two bytes and a four-byte length, before its 63 bytes.
  size_t fourth = third + 6 + 63;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + ptrdiff_t(fourth), b.end()),
            (std::vector<uint8_t>{0x7F, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(t.frames(), 1);
}

// A movie with a bit of everything, read back by the independent reader.
TEST(SwfWriterFile, IndependentReadingOfEveryRecord) {
  // No bounds are passed for this shape, so the writer works them out from the edges. DefineShape
  // has no alpha, which is why the colour reads back as ff0000.
  Shape square = Shape::rectangle(0, 0, 200, 100, Rgba{255, 0, 0, 255});
  Shape stroked;
  // Scales are 16.16 fixed point, so 0x8000 is 0.5 and the dump prints it as 32768.
  stroked.fills.push_back(FillStyle{.type = 0x10,
                                    .matrix = Matrix{.hasScale = true, .scaleX = 0x8000, .scaleY = 0x8000},
                                    .spread = 1,
                                    .gradient = {{0, Rgba{0, 0, 0, 255}}, {255, Rgba{255, 255, 255, 128}}}});
  stroked.fills.push_back(FillStyle{.type = 0x41, .matrix = Matrix::translate(-20, 40), .bitmapId = 7});
  stroked.lines.push_back(LineStyle{.width = 40, .color = Rgba{0, 0, 255, 255}});
  // The arguments of styles are fill 0, fill 1 and line, counted from 1; an empty one is left out
  // of the record. The step of -60000 takes 17 bits with its sign, the widest an edge can hold.
  // newStyles starts fresh lists, so the fill 1 chosen after it is the solid colour given there
  // and not the gradient.
  stroked.moveTo(-100, 50)
      .styles(1, {}, 1)
      .lineBy(300, 0)
      .lineBy(0, -60000)
      .curveBy(10, 20, -30, 40)
      .lineBy(-5, 7)
      .newStyles({FillStyle::solid(Rgba{1, 2, 3, 4})}, {})
      .styles({}, 1, {});
  Shape shape4;
  shape4.fills.push_back(
      FillStyle{.type = 0x13, .gradient = {{10, Rgba{9, 8, 7, 6}}}, .focal = -128});
  // The flags go in as 0x20 and read back as 0x28, because the writer adds the bit that says the
  // line has a fill. The miter limit is 8.8 fixed point: 0x280 is 640, or 2.5.
  shape4.lines.push_back(LineStyle{.width = 10, .flags = 0x0020, .miterLimit = 0x280,
                                   .fill = FillStyle::solid(Rgba{5, 6, 7, 8})});
  shape4.moveTo(0, 0).styles(1, {}, 1).lineBy(0, 40);

  // The sprite has a tag stream of its own with its own End tag. Its two ShowFrame tags match the
  // frame count passed to defineSprite and are separate from the movie's two frames.
  TagStream sprite;
  sprite.placeObject2({.depth = 1, .characterId = 1, .name = "inner"}).showFrame().showFrame().end();

  TagStream t;
  t.fileAttributes(kAttrActionScript3 | kAttrUseNetwork);
  t.setBackgroundColor(Rgba{0x12, 0x34, 0x56});
  t.defineShape(1, square, 1);
  t.defineShape(2, stroked, 3, Rect{-120, 220, -59950, 70});
  t.defineShape(3, shape4, 4, Rect{0, 10, 0, 40}, Rect{1, 9, 2, 38}, 5);
  t.defineSprite(4, 2, sprite);
  // Pixels are words with alpha in the top byte. Without alpha that byte is ignored and reads back
  // as ff; with alpha it is kept.
  t.defineBitsLossless(5, 2, 1, {0x00FF8040, 0x00010203}, false);
  t.defineBitsLossless(6, 1, 2, {0x80402010, 0xFF000000}, true);
  // Colour-mapped rows are padded to a multiple of four bytes in SWF, so a width of 3 makes the
  // row padding matter: if it were missing, the second row would read back shifted.
  t.defineBitsLosslessMapped(7, 3, 2, {0, 1, 0, 1, 1, 0}, {Rgba{255, 0, 0, 255}, Rgba{0, 0, 255, 128}}, true);
  t.defineBinaryData(8, {0xDE, 0xAD});
  t.defineScalingGrid(1, Rect{20, 180, 20, 80});
  t.frameLabel("intro", true);
  // PlaceObject has no alpha terms in its colour transform, so three of the four factors read
  // back. The PlaceObject2 below writes all four.
  t.placeObject(1, 1, Matrix{.hasRotate = true, .skew0 = 0x10000, .skew1 = -0x10000, .tx = 400, .ty = -20},
                ColorTransform{.hasMult = true, .mult = {128, 256, 0, 256}});
  t.placeObject2({.depth = 2,
                  .characterId = 4,
                  .matrix = Matrix::translate(1, 2),
                  .colorTransform = ColorTransform{.hasAdd = true, .add = {-255, 0, 255, 0}},
                  .ratio = 3,
                  .name = "clip",
                  .clipDepth = 5});
  t.placeObject2({.version = 3, .depth = 3, .className = "Ball", .blendMode = 2, .bitmapCache = 1, .visible = 0,
                  .backgroundColor = Rgba{1, 2, 3, 4}, .hasImage = true});
  // Four rows of five: red and blue trade places, green stays, and alpha is halved with 255 added.
  // These values are exact in a float, so the printed text is exact too.
  const float swap[20] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 255};
  t.placeObject2({.version = 3, .move = true, .depth = 3,
                  .filters = std::vector<Filter>{Filter::colorMatrix(swap), Filter::blur(2.5, 4, 3)}});
  // A move without a character changes the object already at depth 2, and the record carries
  // nothing but the ratio.
  t.placeObject2({.move = true, .depth = 2, .ratio = 9});
  uint8_t digest[20];
  // The bytes 1 to 20 make the digest easy to follow: the placeholder reads back as four zero
  // bytes and then 01 to 14 in hex.
  for (int i = 0; i < 20; ++i) digest[i] = uint8_t(i + 1);
  t.doAbc2(1, "frame1", abcPlaceholder(digest));
  t.doAbc({});
  // Id 0 stands for the movie itself, so Main is the class of the main timeline.
  t.symbolClass({{4, "Ball"}, {0, "Main"}});
  t.exportAssets({{1, "sq"}});
  t.showFrame();
  t.removeObject(1, 1);
  t.removeObject2(2);
  t.showFrame();
  t.end();

  // The frame is measured in twips, 20 to a pixel, so this is 200 by 150 pixels. The rate is 8.8
  // fixed point: 30 << 8 is 7680.
  SwfFile file{.version = 11, .frame = Rect{0, 4000, 0, 3000}, .frameRate = 30 << 8, .frameCount = 2};
  const char* expected =
      "FWS 11 frame=(0,4000,0,3000) rate=7680 count=2\n"
      "FileAttributes flags=0x9\n"
      "SetBackgroundColor 123456\n"
      "DefineShape id=1 bounds=(0,200,0,100) fills=[solid:ff0000] lines=[] bits=1,0 "
      "style(move=0,0 fill1=1) line(200,0) line(0,100) line(-200,0) line(0,-100) end\n"
      "DefineShape3 [long] id=2 bounds=(-120,220,-59950,70) "
      "fills=[grad10:[scale=32768,32768 t=0,0] spread=1 interp=0 [0:000000ff 255:ffffff80]; "
      "bitmap41:7 [t=-20,40]] lines=[w=40 0000ffff] bits=2,1 "
      "style(move=-100,50 fill0=1 line=1) line(300,0) line(0,-60000) curve(10,20,-30,40) line(-5,7) "
      "style(new fills=[solid:01020304] lines=[]) style(fill1=1) end\n"
      "DefineShape4 id=3 bounds=(0,10,0,40) edge=(1,9,2,38) flags=5 "
      "fills=[grad13:[t=0,0] spread=0 interp=0 [10:09080706] focal=-128] "
      "lines=[w=10 flags=0x28 miter=640 fill=solid:05060708] bits=1,1 "
      "style(move=0,0 fill0=1 line=1) line(0,40) end\n"
      "DefineSprite id=4 frames=2\n"
      "  PlaceObject2 depth=1 id=1 name=inner\n"
      "  ShowFrame\n"
      "  ShowFrame\n"
      "  End\n"
      "DefineBitsLossless [long] id=5 format=5 2x1 pixels=ffff8040,ff010203\n"
      "DefineBitsLossless2 [long] id=6 format=5 1x2 pixels=80402010,ff000000\n"
      "DefineBitsLossless2 [long] id=7 format=3 3x2 pixels=ffff0000,800000ff,ffff0000,800000ff,800000ff,ffff0000\n"
      "DefineBinaryData id=8 reserved=0 data=dead\n"
      "DefineScalingGrid id=1 grid=(20,180,20,80)\n"
      "FrameLabel intro anchor=1\n"
      "PlaceObject id=1 depth=1 matrix=[skew=65536,-65536 t=400,-20] cx={mult=128,256,0}\n"
      "PlaceObject2 depth=2 id=4 matrix=[t=1,2] cx={add=-255,0,255,0} ratio=3 name=clip clip=5\n"
      "PlaceObject3 depth=3 class=Ball blend=2 cache=1 visible=0 bg=01020304 image\n"
      "PlaceObject3 [long] move depth=3 filters=[matrix(0,0,1,0,0,0,1,0,0,0,1,0,0,0,0,0,0,0,0.5,255) blur(2.5,4,3)]\n"
      "PlaceObject2 move depth=2 ratio=9\n"
      "DoABC2 flags=1 name=frame1 block=000000000102030405060708090a0b0c0d0e0f1011121314\n"
      "DoABC block=\n"
      "SymbolClass 4:Ball 0:Main\n"
      "ExportAssets 1:sq\n"
      "ShowFrame\n"
      "RemoveObject id=1 depth=1\n"
      "RemoveObject2 depth=2\n"
      "ShowFrame\n"
      "End\n";
  EXPECT_EQ(dumpWithPython(file.write(t)), expected);
  // The compressed file reads the same apart from its signature.
  std::string compressed = expected;
  // Compression changes the signature from FWS to CWS; the reader inflates the rest, so the
  // remaining text must be equal to the last character.
  compressed[0] = 'C';
  EXPECT_EQ(dumpWithPython(file.write(t, Compression::Zlib)), compressed);
}

TEST(SwfWriterFile, MorphShapesReadBackIndependently) {
  MorphShape m;
  m.fills.push_back(MorphFillStyle{.startColor = Rgba{255, 0, 0, 255}, .endColor = Rgba{0, 0, 255, 128}});
  // Each gradient stop holds a start and an end pair, which the dump joins with a > sign. The
  // focal points become -5>7 in the same way.
  m.fills.push_back(MorphFillStyle{.type = 0x13,
                                   .startMatrix = Matrix::translate(1, 2),
                                   .endMatrix = Matrix::translate(3, 4),
                                   .gradient = {{{0, Rgba{1, 2, 3, 4}}, {10, Rgba{5, 6, 7, 8}}}},
                                   .startFocal = -5,
                                   .endFocal = 7});
  m.lines.push_back(MorphLineStyle{.startWidth = 20, .endWidth = 60, .startColor = Rgba{0, 0, 0, 255},
                                   .endColor = Rgba{9, 9, 9, 255}});
  m.start.moveTo(0, 0).styles(1, {}, 1).lineBy(100, 0).curveBy(0, 50, -50, 50);
  // The end shape repeats the start's line and curve with other lengths but sets no styles, since
  // the styles belong to the start. Its bounds come from its own points: 10 + 200 = 210 across,
  // and 10 + 80 + 80 = 170 down.
  m.end.moveTo(10, 10).lineBy(200, 0).curveBy(0, 80, -80, 80);
  TagStream t;
  t.defineMorphShape(1, m, 1);
  MorphShape m2;
  // The end matrix is left at its default, so it reads back as [t=0,0].
  m2.fills.push_back(MorphFillStyle{.type = 0x41, .startMatrix = Matrix::translate(-1, 0), .bitmapId = 3});
  m2.lines.push_back(MorphLineStyle{.startWidth = 5, .endWidth = 6, .flags = 0x20, .miterLimit = 0x200,
                                    .fill = MorphFillStyle{.startColor = Rgba{1, 1, 1, 1}, .endColor = Rgba{2, 2, 2, 2}}});
  m2.start.moveTo(0, 0).styles({}, 1, 1).lineBy(0, 30);
  m2.end.moveTo(0, 0).lineBy(0, 60);
  // The two rectangles read back both as the bounds and as the edge bounds. Line flags of 0x20
  // gain the fill bit here too and become 0x28.
  t.defineMorphShape(2, m2, 2, Rect{0, 10, 0, 30}, Rect{0, 10, 0, 60}, 1);
  t.end();
  const char* expected =
      "FWS 10 frame=(0,11000,0,8000) rate=6144 count=1\n"
      "DefineMorphShape [long] id=1 bounds=(0,100,0,100)>(10,210,10,170) "
      "fills=[solid:ff0000ff>0000ff80; grad13:[t=1,2]>[t=3,4] spread=0 interp=0 [0:01020304>10:05060708] "
      "focal=-5>7] lines=[w=20>60 000000ff>090909ff] "
      "start: style(move=0,0 fill0=1 line=1) line(100,0) curve(0,50,-50,50) end "
      "end: style(move=10,10) line(200,0) curve(0,80,-80,80) end\n"
      "DefineMorphShape2 id=2 bounds=(0,10,0,30)>(0,10,0,60) edge=(0,10,0,30)>(0,10,0,60) flags=1 "
      "fills=[bitmap41:3 [t=-1,0]>[t=0,0]] lines=[w=5>6 flags=0x28 miter=512 fill=solid:01010101>02020202] "
      "start: style(move=0,0 fill1=1 line=1) line(0,30) end end: style(move=0,0) line(0,60) end\n"
      "End\n";
  // A default SwfFile supplies the header: version 10, 11000 by 8000 twips or 550 by 400 pixels,
  // and 24 << 8 = 6144 for the rate.
  EXPECT_EQ(dumpWithPython(SwfFile{}.write(t)), expected);
}

TEST(SwfWriterFile, ButtonsScenesPlacementDataAndJpegTags) {
  TagStream t;
  // States are bits, so 0x0E covers over, down and hit test. The first record has no colour
  // transform, yet reads back an empty one, because DefineButton2 has the field in every record.
  // The second record's 23 bytes are flags 1, id 2, depth 2, matrix 3, colour transform 3, filters
  // 11 and blend mode 1.
  t.defineButton(1, 2, true,
                 {{.states = 0x01, .characterId = 5, .depth = 1},
                  {.states = 0x0E, .characterId = 6, .depth = 2, .matrix = Matrix::translate(10, 20),
                   .colorTransform = ColorTransform{.hasMult = true, .mult = {1, 2, 3, 4}}, .blendMode = 3,
                   .filters = std::vector<Filter>{Filter::blur(1, 0.5, 2)}}},
                 {{.flags = 0x0008, .actions = {0x07, 0x00}}, {.flags = 0x0001, .actions = {0x06, 0x00}}});
  // The older tag has neither colour transforms nor conditions, just one list of actions. The
  // depth is not given and reads back as 1.
  t.defineButton(2, 1, false, {{.states = 0x0F, .characterId = 5}}, {{.actions = {0x07, 0x00}}});
  // Frame numbers are written as encoded U32 values; 200 and 130 are above 127, so both take two
  // bytes.
  t.sceneAndFrameLabels({{0, "Scene 1"}, {200, "Two"}}, {{0, "start"}, {130, "end"}});
  t.placeObject4({.depth = 4, .characterId = 5}, {0x0A, 0x0B});
  // Four bytes would fit a short header, but the dump shows [long]: the image tags in this test
  // carry the long header whatever their size.
  t.jpegTables({0xFF, 0xD8, 0xFF, 0xD9});
  t.defineBits(7, {0xFF, 0xD8, 0x01, 0xFF, 0xD9});
  t.defineBitsJpeg(8, {0xFF, 0xD8, 0x02, 0xFF, 0xD9});
  std::vector<uint8_t> alpha = {0x10, 0x20, 0x30};
  // Passing alpha data selects DefineBitsJPEG3 over DefineBitsJPEG2. The reader inflates the alpha
  // and prints the original three bytes.
  t.defineBitsJpeg(9, {0xFF, 0xD8, 0x03, 0xFF, 0xD9}, &alpha);
  t.end();
  const char* expected =
      "FWS 10 frame=(0,11000,0,8000) rate=6144 count=1\n"
      // ActionOffset: its own 2 bytes and the records (7 + 23 bytes and the end flag).
      "DefineButton2 id=1 menu=1 offset=33 records=[states=1 id=5 depth=1 matrix=[t=0,0] cx={}]"
      "[states=14 id=6 depth=2 matrix=[t=10,20] cx={mult=1,2,3,4} filters=[blur(1,0.5,2)] blend=3] "
      "conditions=0x8:0700 0x1:0600\n"
      "DefineButton id=2 records=[states=15 id=5 depth=1 matrix=[t=0,0]] actions=0700\n"
      "SceneAndLabels scenes=0:Scene 1,200:Two labels=0:start,130:end\n"
      "PlaceObject4 depth=4 id=5 data=0a0b\n"
      "JPEGTables [long] tables=ffd8ffd9\n"
      "DefineBits [long] id=7 jpeg=ffd801ffd9\n"
      "DefineBitsJPEG2 [long] id=8 jpeg=ffd802ffd9\n"
      "DefineBitsJPEG3 [long] id=9 jpeg=ffd803ffd9 alpha=102030\n"
      "End\n";
  EXPECT_EQ(dumpWithPython(SwfFile{}.write(t)), expected);
}

TEST(SwfWriterFile, EditTextsReadBackIndependently) {
  TagStream t;
  // Every field: the "has" bits follow the fields; the other flags pass through.
  t.defineEditText({.id = 3,
                    .bounds = {-40, 2000, 0, 480},
                    .flags = 0x0020 | 0x0040 | 0x0400 | 0x0800 | 0x0200 | 0x0001,
                    .fontId = 1,
                    .fontClass = "Face",
                    .fontHeight = 300,
                    .color = Rgba{1, 2, 3, 4},
                    .maxLength = 12,
                    .layout = EditText::Layout{2, 40, 60, -20, -2},
                    .variableName = "v",
                    .text = "a\rb"});
  // The variable name is written even when it is empty, so var='' appears, while the absent text
  // leaves no trace.
  t.defineEditText({.id = 4, .bounds = {0, 100, 0, 100}, .flags = 0x0008});
  t.end();
  const char* expected =
      "FWS 10 frame=(0,11000,0,8000) rate=6144 count=1\n"
      "DefineEditText id=3 bounds=(-40,2000,0,480) flags=text,wrap,multiline,color,maxlen,font,class,layout,"
      "border,static,html font=1 class=Face height=300 rgba=01020304 maxlen=12 layout=2,40,60,-20,-2 var='v' "
      "text='a\\rb'\n"
      "DefineEditText id=4 bounds=(0,100,0,100) flags=readonly var=''\n"
      "End\n";
  EXPECT_EQ(dumpWithPython(SwfFile{}.write(t)), expected);
}

// Font and text tags: a hand-made font of a square and a curved triangle
// as DefineFont3 (20480 units per em, 16-bit codes) and DefineFont2 (1024
// units, wide offsets, 8-bit codes) with layout and kerning, its zones, a
// DefineFont4 and static texts, each field read back by the dump.
TEST(SwfWriterFile, FontAndTextTagsReadBackIndependently) {
  // Font outlines have y pointing up and SWF has it pointing down, so the heights change sign.
  // DefineFont3 scales by 20480 / 1024 = 20, turning 500 into 10000 and the kerning of -40 into
  // -800; DefineFont2 keeps the numbers as they are.
  FontSource hand;
  hand.name = "Hand";
  hand.unitsPerEm = 1024;
  hand.ascent = 800, hand.descent = 200, hand.leading = 10;
  using S = FontSource::Segment;
  // A segment holds its kind, a control point and an end point; M and L leave the control point at
  // zero.
  hand.glyphs.push_back({'a', 600, {S{'M', 0, 0, 0, 0}, S{'L', 0, 0, 500, 0}, S{'L', 0, 0, 500, 500},
                                     S{'L', 0, 0, 0, 500}, S{'L', 0, 0, 0, 0}}});
  // The curve runs from (400, 0) by way of (400, 400) to (0, 400). As steps with y turned over
  // that is (0, -400) and (-400, 0), and 20 times as much in DefineFont3.
  hand.glyphs.push_back({'b', 450, {S{'M', 0, 0, 0, 0}, S{'L', 0, 0, 400, 0}, S{'Q', 400, 400, 0, 400},
                                     S{'L', 0, 0, 0, 0}}});
  hand.kerning.push_back({'a', 'b', -40});
  FontTagOptions three;
  FontTagOptions two;
  two.tagCode = 48;
  two.wideCodes = false;
  two.wideOffsets = true;
  // The name in the options replaces the font's own name in the tag.
  two.name = "Hand2";
  TextRecord first;
  first.fontId = 1;
  first.color = Rgba{1, 2, 3, 255};
  first.x = 10, first.y = 500;
  first.height = 480;
  // Each pair is a glyph index and an advance. The advance width is shared by the tag's records:
  // 300 takes 9 bits and a sign, which gives the 10 in bits=1,10.
  first.glyphs = {{0, 300}, {1, -7}};
  // Font, colour, x and height are left unset, so the record writes y alone and the rest carries
  // on from the record before it.
  TextRecord second;
  second.y = 1000;
  second.glyphs = {{1, 250}};
  TagStream t;
  t.tag(75, defineFontBody(1, hand, three));
  t.tag(48, defineFontBody(2, hand, two));
  // 500 / 1024 is exact in the 16-bit floats that zones are stored in; the dump prints it rounded
  // to 0.488281.
  t.tag(73, defineFontAlignZonesBody(1, 2, {GlyphZones{0, 500.0 / 1024, 0, 500.0 / 1024, 3},
                                            GlyphZones{0.25, 0.5, 0, 0, 1}}));
  t.tag(91, defineFont4Body(4, "Heros", {'O', 'T', 'T', 'O', 0, 1}, true));
  t.tag(33, defineTextBody(5, Rect{0, 4000, -600, 1200}, Matrix::translate(20, 40), {first, second}, 2));
  // The same record in version 1 loses its alpha: 010203 in place of 010203ff.
  t.tag(11, defineTextBody(6, Rect{0, 100, 0, 100}, Matrix{}, {first}, 1));
  t.end();
  const char* expected =
      "FWS 10 frame=(0,11000,0,8000) rate=6144 count=1\n"
      "DefineFont3 [long] id=1 flags=0x84 language=1 name=Hand glyphs=["
      "97:style(move=0,0 fill1=1) line(10000,0) line(0,-10000) line(-10000,0) line(0,10000) end; "
      "98:style(move=0,0 fill1=1) line(8000,0) curve(0,-8000,-8000,0) line(0,8000) end] "
      "ascent=16000 descent=4000 leading=200 advances=12000,9000 bounds=(0,10000,-10000,0),(0,8000,-8000,0) "
      "kerning=[97,98:-800]\n"
      "DefineFont2 [long] id=2 flags=0x88 language=1 name=Hand2 glyphs=["
      "97:style(move=0,0 fill1=1) line(500,0) line(0,-500) line(-500,0) line(0,500) end; "
      "98:style(move=0,0 fill1=1) line(400,0) curve(0,-400,-400,0) line(0,400) end] "
      "ascent=800 descent=200 leading=10 advances=600,450 bounds=(0,500,-500,0),(0,400,-400,0) "
      "kerning=[97,98:-40]\n"
      "DefineFontAlignZones id=1 thickness=2 reserved=0 zones=[0/0.488281 0/0.488281 mask=3; 0.25/0.5 0/0 mask=1]\n"
      "DefineFont4 id=4 flags=0x5 name=Heros data=6 bytes 4f54544f\n"
      "DefineText2 id=5 bounds=(0,4000,-600,1200) matrix=[t=20,40] bits=1,10 "
      "records=[font=1 color=010203ff x=10 y=500 height=480 glyphs=0/300,1/-7; y=1000 glyphs=1/250]\n"
      "DefineText id=6 bounds=(0,100,0,100) matrix=[t=0,0] bits=1,10 "
      "records=[font=1 color=010203 x=10 y=500 height=480 glyphs=0/300,1/-7]\n"
      "End\n";
  EXPECT_EQ(dumpWithPython(SwfFile{}.write(t)), expected);
}

TEST(SwfWriterFile, ValuesThatDoNotFitAreRefused) {
  Shape far;
  // 70000 takes 17 bits and a sign, 18 in all. An edge's width field is 4 bits and counts from 2,
  // so it stops at 17.
  far.moveTo(0, 0).lineBy(70000, 1);  // beyond 17 bits
  EXPECT_THROW(TagStream().defineShape(1, far, 1), std::invalid_argument);
  FillStyle many{.type = 0x10};
  // The number of stops is a 4-bit field, so 15 is the most it can hold.
  many.gradient.resize(16);
  Shape s;
  s.fills.push_back(many);
  EXPECT_THROW(TagStream().defineShape(1, s, 3), std::invalid_argument);
  // The code has 10 bits in the tag header, so 1023 is the highest.
  EXPECT_THROW(TagStream().tag(1024, {}), std::invalid_argument);
}

}  // namespace
}  // namespace qz::swf
