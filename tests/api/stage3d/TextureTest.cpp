// Textures from script on the OpenGL ES device: creation by the format
// table's rules, a bitmap upload sampled by a drawn quad and read back, and
// compressed ZTF uploads, at once and at the next frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/stage3d/Context3DWorld.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::test {
namespace {

using TextureTest = Context3DFixture;

// Edge in pixels of the square back buffer and of the bitmap it is read into. Being a multiple of
// 4, it puts the centres of the quarters on whole pixels, 8 and 24.
constexpr int32_t kTextureView = 32;

TEST_F(TextureTest, CreationFollowsTheFormatTable) {
  struct Row {
    const char* profile;
    const char* what;
    std::function<ScriptValue(ScriptValue)> call;
    const char* expected;
  };
  // Some rows break two rules at once to pin the order of the checks. Zero width with an unknown
  // format reports 2008, so the format is looked at before the size; an empty rectangle on the
  // lowest profile reports 3681, so the size comes before the profile. A 256 texture has 9 mip
  // levels (256 down to 1), and the streaming count must stay below that: 8 passes, 9 does not.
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
    // Neighbouring rows with the same profile share one context, and a change of profile requests
    // a new one. Keeping rows grouped by profile therefore saves contexts.
    if (profile != r.profile) {
      profile = r.profile;
      c = context(r.profile);
      ASSERT_TRUE(isObjectValue(c)) << r.profile;
    }
    in([&] {
      ScriptValue made = kNullObjectValue;
      // The result is assigned inside the guarded call, so it stays null when the call raises. The
      // next check then makes sure that an "ok" row really returned an object.
      EXPECT_EQ(describe(w.thrown([&] { made = r.call(c); })), r.expected) << r.what;
      if (std::string(r.expected) == "ok") EXPECT_NE(w.className(made), "null") << r.what;
    });
  }
}

TEST_F(TextureTest, ABitmapUploadIsSampledByADrawnQuad) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  std::vector<uint32_t> pixels;
  in([&] {
    w.call(c, "configureBackBuffer", {i(kTextureView), i(kTextureView), i(0)});
    // A 2 by 2 bitmap: red, green over blue, white.
    ClassClosure* bitmapData = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_BitmapData));
    // Slot 0 holds the class itself, and the count of 4 passed to construct covers just the
    // arguments after it: width, height, transparency and fill colour.
    ScriptValue argv[5] = {objectToValue(bitmapData), i(2), i(2), kTrueValue, i(0)};
    ScriptValue bmp = bitmapData->construct(4, argv);
    // Held as doubles because opaque colours such as 0xFFFF0000 do not fit a signed 32-bit
    // integer.
    const double colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int k = 0; k < 4; k++) w.call(bmp, "setPixel32", {i(k % 2), i(k / 2), n(colours[k])});
    ScriptValue tex = w.call(c, "createTexture", {i(2), i(2), s("bgra"), kFalseValue});
    w.call(tex, "uploadFromBitmapData", {bmp});
    // The same 2 by 2 bitmap goes to level 1, which is a single texel, so both levels of the
    // texture are filled. The sampler below uses mipnone, so the drawn result depends on level 0
    // alone.
    w.call(tex, "uploadFromBitmapData", {bmp, i(1)});
    ScriptValue p = program(c, "vertex\n m44 o0, a0, c0\n mov v0, a1",
                            "fragment\n tex t0, v0, s0<2d,nearest,mipnone,clamp>\n mov o0, t0");
    // A quad over the whole buffer; texture row 0 at the top.
    ScriptValue vb = w.call(c, "createVertexBuffer", {i(4), i(5)});
    // Five numbers per vertex: x, y, z, u, v. The order is top left, top right, bottom left,
    // bottom right; v is 0 at y = 1 and 1 at y = -1, which keeps the bitmap upright.
    w.call(vb, "uploadFromVector", {numbers({-1, 1, 0, 0, 0, 1, 1, 0, 1, 0, -1, -1, 0, 0, 1, 1, -1, 0, 1, 1}), i(0), i(4)});
    ScriptValue ib = w.call(c, "createIndexBuffer", {i(6)});
    // Two triangles share the diagonal from top right (1) to bottom left (2): 0, 1, 2 covers the
    // upper left half and 1, 3, 2 the lower right.
    w.call(ib, "uploadFromVector", {uints({0, 1, 2, 1, 3, 2}), i(0), i(6)});
    w.call(c, "setProgram", {p});
    // Offsets count 32-bit values, not bytes: the position takes values 0 to 2 of each vertex and
    // the texture coordinate starts at 3. The indices 0 and 1 must match a0 and a1 in the vertex
    // program.
    w.call(c, "setVertexBufferAt", {i(0), vb, i(0), s("float3")});
    w.call(c, "setVertexBufferAt", {i(1), vb, i(3), s("float2")});
    w.call(c, "setTextureAt", {i(0), tex});
    // A display object in the sampler's place changes nothing.
    w.call(c, "setTextureAt", {i(1), layer});
    // An identity matrix in four registers, c0 to c3, because m44 reads four rows starting at c0.
    // Positions pass through unchanged.
    w.call(c, "setProgramConstantsFromVector", {s("vertex"), i(0), numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})});
    // Stage3D demands a clear before the first draw into a buffer.
    w.call(c, "clear");
    w.call(c, "drawTriangles", {ib});
    ScriptValue out[5] = {objectToValue(bitmapData), i(kTextureView), i(kTextureView), kTrueValue, i(0)};
    ScriptValue dest = bitmapData->construct(4, out);
    w.call(c, "drawToBitmapData", {dest});
    auto* b = BitmapDataObject::ofValue(dest);
    // Pixels are copied out row by row, so index y * kTextureView + x finds them again after the
    // script scope has ended.
    for (int32_t y = 0; y < kTextureView; y++)
      for (int32_t x = 0; x < kTextureView; x++) pixels.push_back(b->core()->getPixel32(x, y));
  });
  ASSERT_EQ(pixels.size(), size_t(kTextureView) * kTextureView);
  auto surface = CpuBitmapSurface::create(kTextureView, kTextureView, kPixelPremultiplied32);
  for (int32_t y = 0; y < kTextureView; y++)
    for (int32_t x = 0; x < kTextureView; x++) surface->row32(y)[x] = pixels[size_t(y) * kTextureView + x];
  // The picture is written before the colours are compared, so it is there to look at when a
  // comparison fails.
  rastertest::writePng(*surface, "context3d_texture_quad");
  // Each quarter shows its texel.
  const uint32_t quarters[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (int k = 0; k < 4; k++) {
    // Samples the middle of each quarter, well away from the texel edges where rounding could pick
    // the neighbour. For k = 1 this is (24, 8), for k = 2 it is (8, 24).
    const int32_t x = (k % 2) * (kTextureView / 2) + kTextureView / 4, y = (k / 2) * (kTextureView / 2) + kTextureView / 4;
    EXPECT_EQ(pixels[size_t(y) * kTextureView + x], quarters[k]) << k;
  }
}

// A version-0 ZTF container in the short layout holding RGB 5:6:5 pixels.
std::vector<uint8_t> packedContainer(uint8_t log2, uint16_t colour) {
  // The container is square, with a side given by its power of two. The payload length below has
  // three bytes, so log2 may be at most 11: that gives 2^23 bytes, while 12 would give 2^25 and
  // lose its high bits.
  const uint32_t side = 1u << log2;
  std::vector<uint8_t> pixels;
  // Each pixel is stored low byte first, so 0xF800 becomes 00 F8, while the lengths in the headers
  // are written high byte first.
  for (uint32_t k = 0; k < side * side; k++) pixels.insert(pixels.end(), {uint8_t(colour), uint8_t(colour >> 8)});
  std::vector<uint8_t> body = {9, log2, log2, 1, uint8_t(pixels.size() >> 16), uint8_t(pixels.size() >> 8),
                               uint8_t(pixels.size())};
  body.insert(body.end(), pixels.begin(), pixels.end());
  // The length here counts the body without these six bytes. For log2 = 2 there are 16 pixels in
  // 32 bytes, a body of 39 and a file of 45.
  std::vector<uint8_t> file = {'Z', 'T', 'F', uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size())};
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TEST_F(TextureTest, CompressedUploadsCheckTheirContainer) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    ScriptValue tex = w.call(c, "createTexture", {i(4), i(4), s("bgrPacked565"), kFalseValue});
    // Twice the side of the container used below, so a well-formed file still fails on its size.
    ScriptValue big = w.call(c, "createTexture", {i(8), i(8), s("bgrPacked565"), kFalseValue});
    std::vector<uint8_t> notZtf = packedContainer(2, 0xF800);
    notZtf[2] = 'G';
    std::vector<uint8_t> cut = packedContainer(2, 0xF800);
    // One byte is dropped while the stored lengths stay the same: the header announces 39 bytes
    // and 38 follow.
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
                  // Without a third argument the upload is synchronous, so a bad container raises
                  // its error from the call itself. Each row gets its own fresh byte array.
                  w.call(r.texture, "uploadCompressedTextureFromByteArray", {bytes(r.file), i(int32_t(r.offset))});
                })),
                r.expected)
          << r.what;
    }
    EXPECT_EQ(describe(w.thrown([&] { w.call(tex, "uploadCompressedTextureFromByteArray", {kNullObjectValue, i(0)}); })),
              "TypeError 2007");
  });
}

TEST_F(TextureTest, AnAsynchronousCompressedUploadAnswersAtTheNextFrame) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  ScriptValue good = kNullObjectValue, wrong = kNullObjectValue, goodLog = kNullObjectValue, wrongLog = kNullObjectValue;
  CollectorRoot keep(w.world.player().collector(), &good, 4 * sizeof(ScriptValue));
  in([&] {
    good = w.call(c, "createTexture", {i(4), i(4), s("bgrPacked565"), kFalseValue});
    wrong = w.call(c, "createTexture", {i(8), i(8), s("bgrPacked565"), kFalseValue});
    goodLog = w.listen(good, {"textureReady", "error"});
    wrongLog = w.listen(wrong, {"textureReady", "error"});
    w.call(good, "uploadCompressedTextureFromByteArray", {bytes(packedContainer(2, 0x07E0)), i(0), kTrueValue});
    // The container is 4 by 4 and the texture 8 by 8. The synchronous form raises 3679 for this;
    // with the third argument true the call returns normally and the same number arrives in an
    // error event.
    w.call(wrong, "uploadCompressedTextureFromByteArray", {bytes(packedContainer(2, 0x07E0)), i(0), kTrueValue});
    // Nothing is heard during the call.
    EXPECT_EQ(w.heard(goodLog), "");
  });
  w.world.run(1, 100);
  in([&] {
    EXPECT_EQ(w.heard(goodLog), "textureReady");
    // The log is indexed like a script array, so property 0 is the first event heard. Its errorID
    // tells a size mismatch from any other failure, which the event name alone could not.
    ScriptValue e = w.top()->getPublicProperty(wrongLog, w.core()->internUintString(0));
    EXPECT_EQ(valueToInt32(w.get(e, "errorID")), 3679);
    EXPECT_EQ(w.heard(wrongLog), "error");
  });
}

TEST_F(TextureTest, AsynchronousPixelUploadsAnswerAtTheNextFrame) {
  ScriptValue c = context("standard");
  ASSERT_TRUE(isObjectValue(c));
  ScriptValue plain = kNullObjectValue, rect = kNullObjectValue, plainLog = kNullObjectValue, rectLog = kNullObjectValue;
  CollectorRoot keep(w.world.player().collector(), &plain, 4 * sizeof(ScriptValue));
  in([&] {
    plain = w.call(c, "createTexture", {i(4), i(4), s("bgra"), kFalseValue});
    rect = w.call(c, "createRectangleTexture", {i(3), i(2), s("bgra"), kFalseValue});
    plainLog = w.listen(plain, {"textureReady", "error"});
    rectLog = w.listen(rect, {"textureReady", "error"});
    ClassClosure* bitmapData = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_BitmapData));
    ScriptValue argv[5] = {objectToValue(bitmapData), i(4), i(4), kTrueValue, i(0)};
    ScriptValue bmp = bitmapData->construct(4, argv);
    // Level 1 is refused at once with an exception, although the same bitmap is accepted at the
    // default level just below. The refusal must not stop that later upload from being answered.
    EXPECT_EQ(describe(w.thrown([&] { w.call(plain, "uploadFromBitmapDataAsync", {bmp, i(1)}); })), "Error 3791");
    w.call(plain, "uploadFromBitmapDataAsync", {bmp});
    // A 3 by 2 texture at 4 bytes a pixel needs 24 bytes, so 23 is one short. A lack of data is
    // found during the call and raised there, not sent later as an event.
    EXPECT_EQ(describe(w.thrown([&] { w.call(rect, "uploadFromByteArrayAsync", {bytes(std::vector<uint8_t>(23)), i(0)}); })),
              "RangeError 3669");
    w.call(rect, "uploadFromByteArrayAsync", {bytes(std::vector<uint8_t>(24, 0x80)), i(0)});
    EXPECT_EQ(w.heard(plainLog), "");
  });
  w.world.run(1, 100);
  in([&] {
    // One textureReady is expected for each texture, so the refused attempts above must not have
    // left an event of their own.
    EXPECT_EQ(w.heard(plainLog), "textureReady");
    EXPECT_EQ(w.heard(rectLog), "textureReady");
  });
}

TEST_F(TextureTest, RenderTargetsMustBeTextures) {
  ScriptValue c = context("standard");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    ScriptValue cube = w.call(c, "createCubeTexture", {i(64), s("bgra"), kTrueValue});
    Thrown notTexture = w.thrown([&] { w.call(c, "setRenderToTexture", {layer}); });
    EXPECT_EQ(notTexture.className, "Error");
    // The message is checked as text, since this error is told apart by its wording.
    EXPECT_NE(notTexture.message.find("texture argument not derived from TextureBase"), std::string::npos)
        << notTexture.message;
    // The fourth argument selects the cube face, from 0 to 5, so 6 is the first value refused.
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "setRenderToTexture", {cube, kFalseValue, i(0), i(6)}); })),
              "ArgumentError 3772");
    // Face 5 is valid here, which leaves the fifth argument, the colour output, as the cause:
    // index 4 is out of range. The same call without it succeeds below.
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "setRenderToTexture", {cube, kFalseValue, i(0), i(5), i(4)}); })),
              "ArgumentError 3770");
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "setRenderToTexture", {cube, kFalseValue, i(0), i(5)}); })), "ok");
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "setRenderToTexture", {kNullObjectValue}); })), "ok");
  });
}

// Decodes of asynchronous compressed uploads run on the textures' own
// workers beside the frame: a second upload replaces the first, a texture
// disposed meanwhile hears that the decode failed, and several decodes at
// once each answer at the next frame.
TEST_F(TextureTest, CompressedDecodesOffThePlayersThreadAnswerAtTheNextFrame) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  constexpr int kTextures = 6;
  // One array holds everything that must outlive the first script scope: textures in slots 0 to 5,
  // their logs in 6 to 11, then the disposed texture in 12 and its log in 13.
  ScriptValue held[2 * kTextures + 2];
  // The slots get a valid null value before the collector root is made, because the collector may
  // scan the whole array from then on.
  for (ScriptValue& v : held) v = kNullObjectValue;
  // The root spans the entire array, so the textures and logs survive a collection while the frame
  // runs between the two script scopes. The pointers and references below are just names for parts
  // of it.
  CollectorRoot keep(w.world.player().collector(), held, sizeof held);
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
    // Disposing straight after the upload leaves the request without a texture to fill. It must
    // still be answered, so that a script waiting for either event is not left hanging.
    w.call(gone, "uploadCompressedTextureFromByteArray", {bytes(packedContainer(2, 0xF800)), i(0), kTrueValue});
    w.call(gone, "dispose");
  });
  w.world.run(1, 100);
  in([&] {
    // Texture 0 had two uploads but must report textureReady just once: the replaced decode gives
    // no event of its own.
    for (int k = 0; k < kTextures; ++k) EXPECT_EQ(w.heard(logs[k]), "textureReady") << k;
    ScriptValue e = w.top()->getPublicProperty(goneLog, w.core()->internUintString(0));
    // The disposed texture reports 3677, the number a malformed container raises in the
    // synchronous test, although the container sent here was well formed.
    EXPECT_EQ(valueToInt32(w.get(e, "errorID")), 3677);
    EXPECT_EQ(w.heard(goneLog), "error");
  });
}

}  // namespace
}  // namespace qz::test
