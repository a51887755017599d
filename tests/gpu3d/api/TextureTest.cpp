// Textures from script on the OpenGL ES device: creation by the format
// table's rules, a bitmap upload sampled by a drawn quad and read back, and
// compressed ZTF uploads, at once and at the next frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu3d/api/Context3DWorld.h"
#include "gpu3d/api/VideoTextureObject.h"
#include "apilib_classes.h"
#include "player/PlayerVmCore.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/raster/CpuBitmapSurface.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/media/ServedClips.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz::test {
namespace {

// Side in pixels of the square back buffer and of the bitmap it is copied into. The code that
// reads quarters steps by half and a quarter of it (16 and 8), so it must stay divisible by 4.
constexpr int32_t kTextureView = 32;

// Adds one helper to the shared context fixture. drawSampled makes script calls directly, so its
// callers run it inside in(), and it changes the context it is given: back buffer, program, vertex
// streams and samplers stay set afterwards.
class TextureTest : public Context3DFixture {
 protected:
  // The view of a quad over the whole back buffer sampling `tex` (texture row 0 at the top), top row first.
  std::vector<uint32_t> drawSampled(ScriptValue c, ScriptValue tex);
};

// Runs table rows against contexts of several profiles. A row holds the script call as a closure
// and the expected outcome as text, either "ok" or the error's class and number.
TEST_F(TextureTest, CreationFollowsTheFormatTable) {
  struct Row {
    const char* profile;
    const char* what;
    std::function<ScriptValue(ScriptValue)> call;
    const char* expected;
  };
  // Some pairs of rows fix the order of the checks. Zero width with an unknown format gives 2008
  // but with "bgra" 3681, so the format is judged before the size; an empty rectangle on the
  // lowest profile gives 3681 but an 8 by 8 one 3782, so the size is judged before the profile. A
  // 256 texture has nine levels (256 down to 1): nine streaming levels are refused, eight
  // accepted.
  const std::vector<Row> rows = {
      {"standard", "256 by 128 bgra", [&](ScriptValue c) { return w.call(c, "createTexture", {i(256), i(128), s("bgra"), kFalseValue}); }, "ok"},
      {"standard", "not a power of two", [&](ScriptValue c) { return w.call(c, "createTexture", {i(100), i(100), s("bgra"), kFalseValue}); }, "ArgumentError 3682"},
      {"standard", "zero width, unknown format", [&](ScriptValue c) { return w.call(c, "createTexture", {i(0), i(4), s("rgb"), kFalseValue}); }, "ArgumentError 2008"},
      {"standard", "zero width", [&](ScriptValue c) { return w.call(c, "createTexture", {i(0), i(4), s("bgra"), kFalseValue}); }, "ArgumentError 3681"},
      {"standard", "9 streaming levels of 256", [&](ScriptValue c) { return w.call(c, "createTexture", {i(256), i(256), s("bgra"), kFalseValue, i(9)}); }, "ArgumentError 3711"},
      {"standard", "8 streaming levels of 256", [&](ScriptValue c) { return w.call(c, "createTexture", {i(256), i(256), s("bgra"), kFalseValue, i(8)}); }, "ok"},
      {"baseline", "rgbaFloat on baseline", [&](ScriptValue c) { return w.call(c, "createTexture", {i(4), i(4), s("rgbaFloat"), kFalseValue}); }, "ArgumentError 3759"},
      {"standard", "rgbaHalfFloat on standard", [&](ScriptValue c) { return w.call(c, "createTexture", {i(4), i(4), s("rgbaHalfFloat"), kFalseValue}); }, "ok"},
      {"standard", "compressed rectangle", [&](ScriptValue c) { return w.call(c, "createRectangleTexture", {i(100), i(60), s("compressed"), kFalseValue}); }, "ArgumentError 3762"},
      {"standard", "packed rectangle", [&](ScriptValue c) { return w.call(c, "createRectangleTexture", {i(100), i(60), s("bgrPacked565"), kFalseValue}); }, "ok"},
      {"baselineConstrained", "rectangle on the lowest profile", [&](ScriptValue c) { return w.call(c, "createRectangleTexture", {i(8), i(8), s("bgra"), kFalseValue}); }, "Error 3782"},
      {"baselineConstrained", "empty rectangle on the lowest profile", [&](ScriptValue c) { return w.call(c, "createRectangleTexture", {i(0), i(8), s("bgra"), kFalseValue}); }, "ArgumentError 3681"},
      {"standard", "cube of 2048", [&](ScriptValue c) { return w.call(c, "createCubeTexture", {i(2048), s("bgra"), kFalseValue}); }, "ArgumentError 3705"},
      {"standard", "cube of 64", [&](ScriptValue c) { return w.call(c, "createCubeTexture", {i(64), s("bgra"), kTrueValue}); }, "ok"},
  };
  std::string profile;
  ScriptValue c = kNullObjectValue;
  for (const Row& r : rows) {
    // A context is made when the profile differs from the row before, so neighbouring rows of one
    // profile share it. The name starts empty, which makes the first row create one; the order of
    // the rows here leads to five contexts.
    if (profile != r.profile) {
      profile = r.profile;
      c = context(r.profile);
      ASSERT_TRUE(isObjectValue(c)) << r.profile;
    }
    in([&] {
      ScriptValue made = kNullObjectValue;
      // When the call throws, the assignment to made never happens and it stays null, so the class
      // name is looked at for the "ok" rows alone.
      EXPECT_EQ(describe(w.thrown([&] { made = r.call(c); })), r.expected) << r.what;
      if (std::string(r.expected) == "ok") {
        EXPECT_NE(w.className(made), "null") << r.what;
      }
    });
  }
}

// Draws one textured quad and reads the back buffer into a vector indexed y * kTextureView + x.
// The steps are: size the back buffer, upload program, vertices and indices, bind them with the
// texture, clear, draw, then copy to a BitmapData. Nothing is presented, so the copy shows this
// draw.
std::vector<uint32_t> TextureTest::drawSampled(ScriptValue c, ScriptValue tex) {
  std::vector<uint32_t> pixels;
  TextureTest& f = *this;
  w.call(c, "configureBackBuffer", {f.i(kTextureView), f.i(kTextureView), f.i(0)});
  // The vertex program multiplies the position by the matrix at c0 and hands the texture
  // coordinates on. The fragment program samples with "nearest" and "mipnone", so a pixel holds
  // one unblended texel of level 0; the tests that compare colours exactly depend on that.
  ScriptValue p = f.program(c, "vertex\n m44 o0, a0, c0\n mov v0, a1",
                            "fragment\n tex t0, v0, s0<2d,nearest,mipnone,clamp>\n mov o0, t0");
  ScriptValue vb = w.call(c, "createVertexBuffer", {f.i(4), f.i(5)});
  // Four vertices of five numbers: x, y, z, u, v. The top edge of clip space (y = 1) carries v =
  // 0, which puts texture row 0 at the top of the view.
  w.call(vb, "uploadFromVector",
         {f.numbers({-1, 1, 0, 0, 0, 1, 1, 0, 1, 0, -1, -1, 0, 0, 1, 1, -1, 0, 1, 1}), f.i(0), f.i(4)});
  ScriptValue ib = w.call(c, "createIndexBuffer", {f.i(6)});
  // The triangles 0-1-2 and 1-3-2 share the diagonal from top right to bottom left and run the
  // same way round, so culling would treat both halves alike.
  w.call(ib, "uploadFromVector", {f.uints({0, 1, 2, 1, 3, 2}), f.i(0), f.i(6)});
  w.call(c, "setProgram", {p});
  // Offsets count numbers within a vertex, not bytes: the position starts at 0 and takes three, so
  // the texture coordinates start at 3.
  w.call(c, "setVertexBufferAt", {f.i(0), vb, f.i(0), f.s("float3")});
  w.call(c, "setVertexBufferAt", {f.i(1), vb, f.i(3), f.s("float2")});
  w.call(c, "setTextureAt", {f.i(0), tex});
  // A display object in the sampler's place changes nothing.
  w.call(c, "setTextureAt", {f.i(1), f.layer});
  // An identity matrix, four registers from c0 on, so the vertices are already clip coordinates
  // and the quad fills the view exactly.
  w.call(c, "setProgramConstantsFromVector",
         {f.s("vertex"), f.i(0), f.numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})});
  w.call(c, "clear");
  w.call(c, "drawTriangles", {ib});
  ClassClosure* bitmapData = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_BitmapData));
  // Element 0 is the class itself as the receiver and is not counted in the 4 passed to construct;
  // the arguments proper are width, height, transparent and a fill of 0.
  ScriptValue out[5] = {objectToValue(bitmapData), f.i(kTextureView), f.i(kTextureView), kTrueValue, f.i(0)};
  ScriptValue dest = bitmapData->construct(4, out);
  w.call(c, "drawToBitmapData", {dest});
  auto* b = BitmapDataObject::ofValue(dest);
  // The y loop is the outer one: callers rely on rows from the top down, with no gap between them.
  for (int32_t y = 0; y < kTextureView; y++)
    for (int32_t x = 0; x < kTextureView; x++) pixels.push_back(b->core()->getPixel32(x, y));
  return pixels;
}

// The colours of a 2 by 2 texture: red, green over blue, white.
const uint32_t kQuarters[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};

// The texel each quarter of the view shows.
std::vector<uint32_t> quarters(const std::vector<uint32_t>& pixels) {
  std::vector<uint32_t> q;
  for (int k = 0; k < 4; k++) {
    // Picks the middle of each quarter, well away from the edges between texels. For k = 0 to 3
    // the points are (8, 8), (24, 8), (8, 24) and (24, 24), the same order as the colours of
    // kQuarters.
    const int32_t x = (k % 2) * (kTextureView / 2) + kTextureView / 4, y = (k / 2) * (kTextureView / 2) + kTextureView / 4;
    q.push_back(pixels[size_t(y) * kTextureView + x]);
  }
  return q;
}

ScriptValue twoByTwoBitmap(StageWorld& w, const uint32_t colours[4]) {
  // The bitmap is built through the BitmapData class and filled by script calls to setPixel32,
  // colour k going to column k % 2 and row k / 2. The colours pass as doubles because an opaque
  // one such as 0xFFFF0000 lies above the largest signed 32-bit integer.
  ClassClosure* bitmapData = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_BitmapData));
  ScriptValue argv[5] = {objectToValue(bitmapData), intToValue(2), intToValue(2), kTrueValue, intToValue(0)};
  ScriptValue bmp = bitmapData->construct(4, argv);
  for (int k = 0; k < 4; k++)
    w.call(bmp, "setPixel32", {intToValue(k % 2), intToValue(k / 2), doubleToValue(w.core(), colours[k])});
  return bmp;
}

// Follows a bitmap through a synchronous upload, a draw and the read-back, and expects the four
// colours exactly.
TEST_F(TextureTest, ABitmapUploadIsSampledByADrawnQuad) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  std::vector<uint32_t> pixels;
  in([&] {
    ScriptValue bmp = twoByTwoBitmap(w, kQuarters);
    ScriptValue tex = w.call(c, "createTexture", {i(2), i(2), s("bgra"), kFalseValue});
    w.call(tex, "uploadFromBitmapData", {bmp});
    // The sampler uses no mip levels, so this upload to level 1 must go through but cannot alter
    // the view; what is compared comes from level 0.
    w.call(tex, "uploadFromBitmapData", {bmp, i(1)});
    pixels = drawSampled(c, tex);
  });
  // Guards the indexing below: with fewer pixels the copy loop and quarters() would read past the
  // end.
  ASSERT_EQ(pixels.size(), size_t(kTextureView) * kTextureView);
  auto surface = CpuBitmapSurface::create(kTextureView, kTextureView, kPixelPremultiplied32);
  for (int32_t y = 0; y < kTextureView; y++)
    for (int32_t x = 0; x < kTextureView; x++) surface->row32(y)[x] = pixels[size_t(y) * kTextureView + x];
  // The picture is written before the comparison, so it is there to look at when the colours
  // differ.
  rastertest::writePng(*surface, "context3d_texture_quad");
  // Each quarter shows its texel.
  EXPECT_EQ(quarters(pixels), std::vector<uint32_t>(kQuarters, kQuarters + 4));
}

// A version-0 ZTF container in the short layout holding RGB 5:6:5 pixels.
std::vector<uint8_t> packedContainer(uint8_t log2, uint16_t colour) {
  // Builds the file from the inside out, because both length fields need the size of what follows
  // them. With log2 = 2 the side is 4, the 16 pixels take 32 bytes, the body is 7 + 32 = 39 bytes
  // and the file 6 + 39 = 45. The lengths have 24 bits, which suffices up to log2 = 11.
  const uint32_t side = 1u << log2;
  std::vector<uint8_t> pixels;
  // Pixels are stored low byte first, so 0xF800 becomes 00 F8, while the length fields are written
  // high byte first.
  for (uint32_t k = 0; k < side * side; k++) pixels.insert(pixels.end(), {uint8_t(colour), uint8_t(colour >> 8)});
  std::vector<uint8_t> body = {9, log2, log2, 1, uint8_t(pixels.size() >> 16), uint8_t(pixels.size() >> 8),
                               uint8_t(pixels.size())};
  body.insert(body.end(), pixels.begin(), pixels.end());
  // Six bytes of header: the signature and the length of the body, not of the whole file.
  std::vector<uint8_t> file = {'Z', 'T', 'F', uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size())};
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Feeds the synchronous upload one good container and several bad ones; the errors are thrown to
// the caller at once.
TEST_F(TextureTest, CompressedUploadsCheckTheirContainer) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    ScriptValue tex = w.call(c, "createTexture", {i(4), i(4), s("bgrPacked565"), kFalseValue});
    // Twice the side of the container's picture, for the row where a well-formed file does not fit
    // its texture.
    ScriptValue big = w.call(c, "createTexture", {i(8), i(8), s("bgrPacked565"), kFalseValue});
    std::vector<uint8_t> notZtf = packedContainer(2, 0xF800);
    // Just the third letter of the signature changes; the lengths stay right, so the refusal can
    // be due to nothing else.
    notZtf[2] = 'G';
    std::vector<uint8_t> cut = packedContainer(2, 0xF800);
    // Drops the last byte and leaves the header alone: it still announces 39 bytes of body where
    // 38 follow.
    cut.resize(cut.size() - 1);
    struct Row {
      const char* what;
      ScriptValue texture;
      std::vector<uint8_t> file;
      uint32_t offset;
      const char* expected;
    } rows[] = {
        {"the container", tex, packedContainer(2, 0xF800), 0, "ok"},
        {"not ZTF", tex, notZtf, 0, "ArgumentError 3677"},
        {"more payload than bytes", tex, cut, 0, "RangeError 3669"},
        {"fewer than six bytes", tex, {'Z', 'T', 'F', 0, 0}, 0, "RangeError 3669"},
        {"another size", big, packedContainer(2, 0xF800), 0, "ArgumentError 3679"},
    };
    for (const Row& r : rows) {
      EXPECT_EQ(describe(w.thrown([&] {
                  w.call(r.texture, "uploadCompressedTextureFromByteArray", {bytes(r.file), i(int32_t(r.offset))});
                })),
                r.expected)
          << r.what;
    }
    // A null byte array is a TypeError of its own, apart from the errors about the bytes.
    EXPECT_EQ(describe(w.thrown([&] { w.call(tex, "uploadCompressedTextureFromByteArray", {kNullObjectValue, i(0)}); })),
              "TypeError 2007");
  });
}

// Uploads the same 4 by 4 container to a texture that fits and to one of 8 by 8. The mismatch,
// which the synchronous form throws as ArgumentError 3679, must arrive as an "error" event
// carrying 3679.
TEST_F(TextureTest, AnAsynchronousCompressedUploadAnswersAtTheNextFrame) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  // One array, since separate locals need not lie side by side; stack-like, since the zero-count reaps pin
  // only through such roots.
  ScriptValue held[4] = {kNullObjectValue, kNullObjectValue, kNullObjectValue, kNullObjectValue};
  // The root covers all four slots and has to outlive every in() block: the values are used again
  // after the world has run a frame, when no script frame refers to them.
  CollectorRoot keep(w.world.player().collector(), held, sizeof held, CollectorRoot::kStackLike);
  ScriptValue& good = held[0];
  ScriptValue& wrong = held[1];
  ScriptValue& goodLog = held[2];
  ScriptValue& wrongLog = held[3];
  in([&] {
    good = w.call(c, "createTexture", {i(4), i(4), s("bgrPacked565"), kFalseValue});
    wrong = w.call(c, "createTexture", {i(8), i(8), s("bgrPacked565"), kFalseValue});
    goodLog = w.listen(good, {"textureReady", "error"});
    // Both listeners are attached before the uploads start, so no answer can be missed.
    wrongLog = w.listen(wrong, {"textureReady", "error"});
    w.call(good, "uploadCompressedTextureFromByteArray", {bytes(packedContainer(2, 0x07E0)), i(0), kTrueValue});
    w.call(wrong, "uploadCompressedTextureFromByteArray", {bytes(packedContainer(2, 0x07E0)), i(0), kTrueValue});
    // Nothing is heard during the call.
    EXPECT_EQ(w.heard(goodLog), "");
  });
  // One frame of 100 ms, in which the answers are delivered.
  w.world.run(1, 100);
  in([&] {
    EXPECT_EQ(w.heard(goodLog), "textureReady");
    // The event object is read before heard() is called, because heard() also empties the log.
    ScriptValue e = w.top()->getPublicProperty(wrongLog, w.core()->internUintString(0));
    EXPECT_EQ(valueToInt32(w.get(e, "errorID")), 3679);
    EXPECT_EQ(w.heard(wrongLog), "error");
  });
}

// Checks that are made during the call itself: they throw to the caller even though the upload is
// asynchronous.
TEST_F(TextureTest, AsynchronousUploadsCheckTheirArguments) {
  ScriptValue c = context("standard");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    ScriptValue plain = w.call(c, "createTexture", {i(4), i(4), s("bgra"), kFalseValue});
    ScriptValue rect = w.call(c, "createRectangleTexture", {i(3), i(2), s("bgra"), kFalseValue});
    ScriptValue bmp = twoByTwoBitmap(w, kQuarters);
    // Level 1 is refused with 3791 for a real bitmap and for null alike, so the level is judged
    // before the bitmap.
    EXPECT_EQ(describe(w.thrown([&] { w.call(plain, "uploadFromBitmapDataAsync", {bmp, i(1)}); })), "Error 3791");
    EXPECT_EQ(describe(w.thrown([&] { w.call(plain, "uploadFromBitmapDataAsync", {kNullObjectValue, i(1)}); })),
              "Error 3791");
    EXPECT_EQ(describe(w.thrown([&] { w.call(plain, "uploadFromByteArrayAsync", {kNullObjectValue, i(0)}); })),
              "TypeError 2007");
    // A 4 by 4 bgra level needs 4 * 4 * 4 = 64 bytes, so 63 is one short. The 3 by 2 rectangle
    // needs 24: 23 bytes fail, and so do 24 read from offset 1, which leaves 23.
    EXPECT_EQ(describe(w.thrown([&] { w.call(plain, "uploadFromByteArrayAsync", {bytes(std::vector<uint8_t>(63)), i(0)}); })),
              "RangeError 3669");
    EXPECT_EQ(describe(w.thrown([&] { w.call(rect, "uploadFromByteArrayAsync", {bytes(std::vector<uint8_t>(23)), i(0)}); })),
              "RangeError 3669");
    EXPECT_EQ(describe(w.thrown([&] { w.call(rect, "uploadFromByteArrayAsync", {bytes(std::vector<uint8_t>(24)), i(1)}); })),
              "RangeError 3669");
  });
}

// Every asynchronous pixel upload runs on the texture's worker through the shared upload context and answers
// at the next frame; what it uploaded is then what a draw samples. A second request before the frame replaces
// the first, a texture disposed meanwhile hears 3677, a lost context 3790, and a disposed context nothing.
TEST_F(TextureTest, AsynchronousPixelUploadsRunOnTheirWorkerAndAnswerAtTheNextFrame) {
  // What happens between the upload request and the frame that would answer it.
  enum class Then { Nothing, AgainBeforeTheFrame, DisposeTheTexture, LoseTheContext, DisposeTheContext };
  // heard is the full list of events after one frame, and an errorId of 0 means that no error
  // event is looked up. The rows share one context, so the row that disposes it has to stay last;
  // a lost context is made usable again after its frame.
  struct Row {
    const char* what;
    bool rectangle, bytesForm;
    Then then;
    const char* heard;
    int32_t errorId;
  } rows[] = {
      {"texture from a bitmap", false, false, Then::Nothing, "textureReady", 0},
      {"texture from bytes", false, true, Then::Nothing, "textureReady", 0},
      {"rectangle from a bitmap", true, false, Then::Nothing, "textureReady", 0},
      {"rectangle from bytes", true, true, Then::Nothing, "textureReady", 0},
      {"texture asked twice", false, false, Then::AgainBeforeTheFrame, "textureReady", 0},
      {"rectangle asked twice", true, true, Then::AgainBeforeTheFrame, "textureReady", 0},
      {"texture disposed", false, true, Then::DisposeTheTexture, "error", 3677},
      {"rectangle disposed", true, false, Then::DisposeTheTexture, "error", 3677},
      {"texture on a lost context", false, false, Then::LoseTheContext, "error", 3790},
      {"rectangle on a lost context", true, true, Then::LoseTheContext, "error", 3790},
      {"context disposed", false, false, Then::DisposeTheContext, "", 0},
  };
  // Slots for the context, the texture and its log. The loop writes each row's texture and log
  // over the ones before, so the root keeps just the current row's objects alive.
  ScriptValue held[3] = {kNullObjectValue, kNullObjectValue, kNullObjectValue};
  CollectorRoot keep(w.world.player().collector(), held, sizeof held, CollectorRoot::kStackLike);
  ScriptValue& c = held[0];
  ScriptValue& tex = held[1];
  ScriptValue& log = held[2];
  c = context("standard");
  ASSERT_TRUE(isObjectValue(c));
  for (const Row& r : rows) {
    // The layer's counter runs on across rows, so each row compares the difference.
    const int before = layers.back()->uploadRuns();
    in([&] {
      tex = r.rectangle ? w.call(c, "createRectangleTexture", {i(2), i(2), s("bgra"), kFalseValue})
                        : w.call(c, "createTexture", {i(2), i(2), s("bgra"), kFalseValue});
      log = w.listen(tex, {"textureReady", "error"});
      // The context is lost after the texture exists and before the upload, so it is the upload
      // that meets the loss, not the creation.
      if (r.then == Then::LoseTheContext) layers.back()->setUsable(false);
      auto upload = [&](const uint32_t colours[4]) {
        if (!r.bytesForm) {
          w.call(tex, "uploadFromBitmapDataAsync", {twoByTwoBitmap(w, colours)});
          return;
        }
        std::vector<uint8_t> b;
        // Spells a colour low byte first, as blue, green, red, alpha: 0xFFFF0000 gives 00 00 FF
        // FF.
        for (int k = 0; k < 4; k++)
          for (int byte = 0; byte < 4; byte++) b.push_back(uint8_t(colours[k] >> (8 * byte)));
        w.call(tex, "uploadFromByteArrayAsync", {bytes(b), i(0)});
      };
      // A colour found nowhere in kQuarters: if the first of two requests won, the drawn quarters
      // would not match.
      const uint32_t first[4] = {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030};
      upload(r.then == Then::AgainBeforeTheFrame ? first : kQuarters);
      if (r.then == Then::AgainBeforeTheFrame) upload(kQuarters);
      if (r.then == Then::DisposeTheTexture) w.call(tex, "dispose");
      if (r.then == Then::DisposeTheContext) w.call(c, "dispose", {kFalseValue});
      // Neither a finished worker nor a dispose may deliver an event before the frame.
      EXPECT_EQ(w.heard(log), "") << r.what;
    });
    w.world.run(1, 100);
    layers.back()->setUsable(true);
    // Every request ran on a worker through the upload context: a second request, a dispose and the frame's
    // service each wait for the worker's end.
    EXPECT_EQ(layers.back()->uploadRuns() - before, r.then == Then::AgainBeforeTheFrame ? 2 : 1) << r.what;
    in([&] {
      if (r.errorId) {
        ScriptValue e = w.top()->getPublicProperty(log, w.core()->internUintString(0));
        EXPECT_EQ(valueToInt32(w.get(e, "errorID")), r.errorId) << r.what;
      }
      EXPECT_EQ(w.heard(log), r.heard) << r.what;
      // Drawing makes sense for the rows that succeeded; the others have a disposed texture, a
      // failed upload or no context left.
      if (std::string(r.heard) == "textureReady") {
        EXPECT_EQ(quarters(drawSampled(c, tex)), std::vector<uint32_t>(kQuarters, kQuarters + 4)) << r.what;
      }
    });
  }
  // Nothing more arrives later.
  w.world.run(2, 100);
  // log still belongs to the last row, so this checks that the texture of the disposed context
  // stays silent for two more frames.
  in([&] { EXPECT_EQ(w.heard(log), ""); });
}

// Covers what setRenderToTexture accepts as a target: a display object is refused by a plain
// Error, told apart by its message, and a cube texture is tried with face and output numbers at
// and past their limits.
TEST_F(TextureTest, RenderTargetsMustBeTextures) {
  ScriptValue c = context("standard");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    ScriptValue cube = w.call(c, "createCubeTexture", {i(64), s("bgra"), kTrueValue});
    Thrown notTexture = w.thrown([&] { w.call(c, "setRenderToTexture", {layer}); });
    EXPECT_EQ(notTexture.className, "Error");
    EXPECT_NE(notTexture.message.find("texture argument not derived from TextureBase"), std::string::npos)
        << notTexture.message;
    // A cube has faces 0 to 5, so 6 is the first one refused; the next call takes the valid face 5
    // but asks for colour output 4, which fails with a different number.
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "setRenderToTexture", {cube, kFalseValue, i(0), i(6)}); })),
              "ArgumentError 3772");
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "setRenderToTexture", {cube, kFalseValue, i(0), i(5), i(4)}); })),
              "ArgumentError 3770");
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "setRenderToTexture", {cube, kFalseValue, i(0), i(5)}); })), "ok");
    // Null is a valid argument here and raises no error.
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "setRenderToTexture", {kNullObjectValue}); })), "ok");
  });
}

// Decodes of asynchronous compressed uploads run on the textures' own
// workers beside the frame: a second upload replaces the first, a texture
// disposed meanwhile hears that the decode failed, and several decodes at
// once each answer at the next frame.
TEST_F(TextureTest, CompressedDecodesOffThePlayersThreadAnswerAtTheNextFrame) {
  // Starts seven textures' decodes within one script call, so that several can be in flight
  // together, then runs a single frame and expects one answer for each texture. The pixels are not
  // read back here.
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  constexpr int kTextures = 6;
  // One array for a single root: slots 0 to 5 hold the textures, 6 to 11 their logs, 12 and 13 the
  // disposed texture and its log. All are set to null before the root covers them.
  ScriptValue held[2 * kTextures + 2];
  for (ScriptValue& v : held) v = kNullObjectValue;
  CollectorRoot keep(w.world.player().collector(), held, sizeof held, CollectorRoot::kStackLike);
  ScriptValue* textures = held;
  ScriptValue* logs = held + kTextures;
  ScriptValue& gone = held[2 * kTextures];
  ScriptValue& goneLog = held[2 * kTextures + 1];
  in([&] {
    for (int k = 0; k < kTextures; ++k) {
      textures[k] = w.call(c, "createTexture", {i(4), i(4), s("bgrPacked565"), kFalseValue});
      logs[k] = w.listen(textures[k], {"textureReady", "error"});
      w.call(textures[k], "uploadCompressedTextureFromByteArray",
             {bytes(packedContainer(2, uint16_t(0x0800 * k))), i(0), kTrueValue});
    }
    // The first texture's second upload stops the first decode and takes its place.
    w.call(textures[0], "uploadCompressedTextureFromByteArray", {bytes(packedContainer(2, 0x001F)), i(0), kTrueValue});
    gone = w.call(c, "createTexture", {i(4), i(4), s("bgrPacked565"), kFalseValue});
    goneLog = w.listen(gone, {"textureReady", "error"});
    w.call(gone, "uploadCompressedTextureFromByteArray", {bytes(packedContainer(2, 0xF800)), i(0), kTrueValue});
    // Disposed right after the request, while the decode may still be running; the answer must
    // then be the error 3677 and never "textureReady".
    w.call(gone, "dispose");
  });
  w.world.run(1, 100);
  in([&] {
    // The comparison is with the whole log, so the first texture, though uploaded twice, has to
    // answer once.
    for (int k = 0; k < kTextures; ++k) EXPECT_EQ(w.heard(logs[k]), "textureReady") << k;
    ScriptValue e = w.top()->getPublicProperty(goneLog, w.core()->internUintString(0));
    EXPECT_EQ(valueToInt32(w.get(e, "errorID")), 3677);
    EXPECT_EQ(w.heard(goneLog), "error");
  });
}

// A NetStream attached to a VideoTexture plays a movie URL served on
// 127.0.0.1 into it: the stream hears its statuses, the texture
// "renderState" and a "textureReady" per picture, and a quad sampling the
// texture shows ffmpeg's frame of the same time.
TEST_F(TextureTest, AVideoTextureShowsTheFramesOfItsStream) {
  using namespace served_clips;
  // Without the clips and a listening server nothing below can work, so the test stops here.
  ASSERT_TRUE(clips().made);
  ASSERT_NE(clips().server->port(), 0);
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  ScriptValue held[4] = {kNullObjectValue, kNullObjectValue, kNullObjectValue, kNullObjectValue};
  CollectorRoot keep(w.world.player().collector(), held, sizeof held, CollectorRoot::kStackLike);
  ScriptValue &ns = held[0], &statuses = held[1], &events = held[2], &texture = held[3];
  in([&] {
    // The scope makes the application's security context current for the calls in this block, play
    // among them, and ends with the block.
    SecurityContext* app = w.world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&w.world.player(), app);
    texture = w.call(c, "createVideoTexture");
    ASSERT_EQ(w.className(texture), "VideoTexture");
    // The size is unknown until a picture has been shown; after the seven later frames it is the
    // clip's.
    EXPECT_EQ(valueToInt32(w.get(texture, "videoWidth")), 0);
    events = w.listen(texture, {"renderState", "textureReady"});
    ScriptValue nc = w.make(abc_apilib::kClass_NetConnection);
    w.call(nc, "connect", {kNullObjectValue});
    ns = w.make(abc_apilib::kClass_NetStream, {nc});
    statuses = w.listen(ns, {"netStatus"});
    w.call(texture, "attachNetStream", {ns});
    w.call(ns, "play", {s(clips().url("clip.mp4").c_str())});
  });
  // Returns the status codes heard since the last call: it collects info.code of each logged
  // event, then empties the log through heard(). It enters the player by itself, so it is called
  // outside in(). Codes of one call are joined by commas but successive calls are not, so the text
  // expected below also requires both statuses to come in the same frame.
  const auto codes = [&] {
    std::string out;
    in([&] {
      const int32_t n = valueToInt32(w.get(statuses, "length"));
      for (int32_t k = 0; k < n; k++) {
        ScriptValue e = w.top()->getPublicProperty(statuses, w.core()->internUintString(uint32_t(k)));
        out += (out.empty() ? "" : ", ") + textOf(valueToString(w.core(), w.get(w.get(e, "info"), "code")));
      }
      w.heard(statuses);
    });
    return out;
  };
  // One frame of 100 ms at a time; the texture's player is reached through the texture.
  auto* native = dynamic_cast<stage3d::VideoTextureObject*>(valueObject(texture));
  ASSERT_NE(native, nullptr);
  std::string heard;
  for (int k = 0; k < 60 && heard.find("Play.Start") == std::string::npos; k++) {
    // Waits for the decoder in real time before each frame of player time, so the outcome does not
    // depend on how fast the machine decodes.
    ASSERT_TRUE(native->waitForDecoded(0, 30000));
    w.world.run(1, 1000 / kFps);
    heard += codes();
  }
  EXPECT_EQ(heard, "NetStream.Play.Start, NetStream.Buffer.Full");
  in([&] { EXPECT_EQ(w.heard(events), "renderState textureReady"); });
  // Picture k belongs to time k / kFps seconds. Waiting for it before its frame gives exactly one
  // new picture per frame, hence seven "textureReady" events and picture 7 at the end.
  for (int k = 1; k <= 7; k++) {
    ASSERT_TRUE(native->waitForDecoded(k / double(kFps), 30000));
    w.world.run(1, 1000 / kFps);
  }
  in([&] {
    EXPECT_EQ(w.heard(events), "textureReady textureReady textureReady textureReady textureReady textureReady textureReady");
    EXPECT_EQ(valueToInt32(w.get(texture, "videoWidth")), kClipW);
    EXPECT_EQ(valueToInt32(w.get(texture, "videoHeight")), kClipH);
  });
  std::vector<uint32_t> pixels;
  in([&] { pixels = drawSampled(c, texture); });
  ASSERT_EQ(pixels.size(), size_t(kTextureView) * kTextureView);
  // Nearest sampling of the 64 x 48 picture: view pixel (x, y) shows texel (2x + 1, 1.5y + 0.75).
  const std::vector<uint8_t> rgb = clips().reference("clip.mp4", 7);
  ASSERT_EQ(rgb.size(), size_t(kClipW) * kClipH * 3);
  std::vector<uint32_t> expected(pixels.size());
  double sum = 0;
  for (int32_t y = 0; y < kTextureView; y++)
    for (int32_t x = 0; x < kTextureView; x++) {
      // Takes the texel under the centre of the view pixel: x = 31 gives 31.5 * 2 = 63 and y = 31
      // gives 47.25, so 47, both the last ones inside the 64 by 48 picture.
      const int32_t tx = int32_t((x + 0.5) * kClipW / kTextureView), ty = int32_t((y + 0.5) * kClipH / kTextureView);
      const uint8_t* e = &rgb[(size_t(ty) * kClipW + tx) * 3];
      const uint32_t got = pixels[size_t(y) * kTextureView + x];
      // The shift is 16, 8 and 0 for k = 0 to 2, matching the red, green, blue order of the
      // reference bytes.
      for (int k = 0; k < 3; k++) sum += std::abs(int(got >> (16 - 8 * k) & 255) - int(e[k]));
      expected[size_t(y) * kTextureView + x] = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
  rastertest::writeSideBySidePng(pixels, expected, kTextureView, kTextureView, "video_texture_vs_ffmpeg");
  // The mean difference per colour channel must stay under 3 of 255, not be zero: the sum over 32
  // * 32 * 3 = 3072 values has to be below 9216.
  EXPECT_LT(sum / (kTextureView * kTextureView * 3), 3.0);
  in([&] { w.call(ns, "close"); });
  // No frame is run after close(), so the stop status must already be in the log.
  EXPECT_EQ(codes(), "NetStream.Play.Stop");
  // Played again, the texture's dispose stops it: the stream hears the stop.
  in([&] {
    // The earlier scope ended with its block, so the context is made current again for this play.
    SecurityContext* app = w.world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
    CurrentSecurityContextScope scope(&w.world.player(), app);
    w.call(ns, "play", {s(clips().url("clip.mp4").c_str())});
  });
  // Without this the text would still contain "Play.Start" and the loop below would not run at
  // all.
  heard.clear();
  for (int k = 0; k < 60 && heard.find("Play.Start") == std::string::npos; k++) {
    ASSERT_TRUE(native->waitForDecoded(0, 30000));
    w.world.run(1, 1000 / kFps);
    heard += codes();
  }
  EXPECT_EQ(heard, "NetStream.Play.Start, NetStream.Buffer.Full");
  in([&] {
    w.call(texture, "dispose");
    // The native object is still asked after dispose; the script value in held keeps it alive.
    EXPECT_FALSE(native->playing());
  });
  EXPECT_EQ(codes(), "NetStream.Play.Stop");
}

}  // namespace
}  // namespace qz::test
