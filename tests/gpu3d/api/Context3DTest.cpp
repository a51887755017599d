// Context3D from script on the OpenGL ES device: a context asked for through
// Stage3D in a test player, its argument checks, its capture records, and a
// triangle drawn and read back into a BitmapData.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gpu3d/api/Context3DWorld.h"
#include "gpu3d/api/Stage3DObject.h"
#include "apilib_classes.h"
#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "gpu3d/CaptureRecords.h"
#include "gpu3d/GlDevice3D.h"
#include "memory/platform/Telemetry.h"
#include "platform/eagl/EaglContext.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/gpu3d/ZeklAssembler.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz::test {
namespace {

// Side in pixels of the square back buffer, the bitmap and the saved picture. Don't take it below
// 32: the argument table further down expects a width of 31 to be refused with Error 3780.
constexpr int32_t kSize = 64;

using Context3DTest = Context3DFixture;

// Takes the whole path from script to pixels. The pixels are gathered into a plain vector while
// the player is entered and judged after it is left, so the checks at the end need no script
// objects.
TEST_F(Context3DTest, DrawsATriangleThatReadsBackIntoABitmap) {
  ScriptValue c = context();
  ASSERT_TRUE(isObjectValue(c));
  std::vector<uint32_t> pixels;
  in([&] {
    w.call(c, "configureBackBuffer", {i(kSize), i(kSize), i(0), kTrueValue});
    EXPECT_EQ(valueToInt32(w.get(c, "backBufferWidth")), kSize);
    // The vertex program multiplies the position by the matrix in c0 to c3 and passes the colour
    // on through v0. As all three vertices carry the same red, interpolation can't change it and
    // the test can compare exact colours.
    ScriptValue p = program(c, "vertex\n m44 o0, a0, c0\n mov v0, a1", "fragment\n mov o0, v0");
    // One red triangle over the lower left half, in clip space.
    ScriptValue vb = w.call(c, "createVertexBuffer", {i(3), i(7)});
    // Seven values a vertex: x, y, z, then red, green, blue, alpha. Three vertices need 3 x 7 = 21
    // numbers; fewer would be refused with RangeError 3669.
    w.call(vb, "uploadFromVector", {numbers({-1, -1, 0, 1, 0, 0, 1,  //
                                             1, -1, 0, 1, 0, 0, 1,   //
                                             -1, 1, 0, 1, 0, 0, 1}),
                                    i(0), i(3)});
    ScriptValue ib = w.call(c, "createIndexBuffer", {i(3)});
    w.call(ib, "uploadFromVector", {uints({0, 1, 2}), i(0), i(3)});
    w.call(c, "setProgram", {p});
    w.call(c, "setVertexBufferAt", {i(0), vb, i(0), s("float3")});
    // Offsets count 32-bit values, not bytes, so the colour starts at 3, right behind the float3
    // position. The position's missing fourth component reads as 1, which the matrix multiply
    // takes as w.
    w.call(c, "setVertexBufferAt", {i(1), vb, i(3), s("float4")});
    // Sixteen numbers fill four registers of four with the identity matrix, so the vertices above
    // are already clip-space positions.
    w.call(c, "setProgramConstantsFromVector", {s("vertex"), i(0), numbers({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})});
    w.call(c, "clear", {n(0), n(0), n(1), n(1)});
    w.call(c, "drawTriangles", {ib});
    ClassClosure* bitmapData = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_BitmapData));
    // Slot 0 holds the class itself and isn't counted, hence five slots but a count of 4 for
    // construct. The bitmap is transparent and filled with 0, so a pixel the read-back missed
    // would match neither red nor blue.
    ScriptValue argv[5] = {objectToValue(bitmapData), i(kSize), i(kSize), kTrueValue, i(0)};
    ScriptValue bmp = bitmapData->construct(4, argv);
    // The read-back has to come before the present. Once a frame is presented, it must be cleared
    // again before drawToBitmapData is accepted.
    w.call(c, "drawToBitmapData", {bmp});
    w.call(c, "present");
    auto* b = BitmapDataObject::ofValue(bmp);
    for (int32_t y = 0; y < kSize; y++)
      for (int32_t x = 0; x < kSize; x++) pixels.push_back(b->core()->getPixel32(x, y));
  });
  // Stops here if the script part ended early, since the loops below index all 64 x 64 = 4096
  // entries without a bounds check.
  ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
  // The picture, written for a look.
  {
    // Written ahead of the colour checks, so that a failing run leaves its picture too. Opaque
    // pixels have the same value premultiplied or not, so they can be stored as they were read.
    auto surface = CpuBitmapSurface::create(kSize, kSize, kPixelPremultiplied32);
    for (int32_t y = 0; y < kSize; y++)
      for (int32_t x = 0; x < kSize; x++) surface->row32(y)[x] = pixels[size_t(y) * kSize + x];
    rastertest::writePng(*surface, "context3d_triangle");
  }
  // Red below the diagonal from top left to bottom right, blue above it,
  // away from the edge by a pixel; rows top first.
  for (int32_t y = 0; y < kSize; y++) {
    for (int32_t x = 0; x < kSize; x++) {
      // This comes down to x - y. The top right pixel (63, 0) gives 63 and must be blue, the
      // bottom left (0, 63) gives -63 and must be red.
      const int32_t d = (kSize - 1 - y) + x - (kSize - 1);  // > 0 above the diagonal in clip terms
      // Leaves out the diagonal and one pixel to either side of it, where coverage depends on how
      // the rasterizer rounds the edge.
      if (std::abs(d) <= 1) continue;
      const uint32_t want = d < 0 ? 0xFFFF0000u : 0xFF0000FFu;
      // An ASSERT, so that a wrong picture reports its first bad pixel and not thousands of them.
      ASSERT_EQ(pixels[size_t(y) * kSize + x], want) << x << "," << y;
    }
  }
}

struct ErrorRow {
  const char* what;
  std::string expected;
};

// Runs a table of single calls against one context and one vertex buffer, and compares what each
// throws. Several rows pair a value just outside a limit with one just inside it, so both sides of
// the limit are held.
TEST_F(Context3DTest, ArgumentsAreCheckedBeforeTheDeviceSeesThem) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    // The first row's refused configuration takes this back buffer away again, so no later row may
    // count on having one.
    w.call(c, "configureBackBuffer", {i(kSize), i(kSize), i(0)});
    // Room for 4 vertices of 2 values. The upload rows are worked out from this size, so changing
    // it changes what they test.
    ScriptValue vb = w.call(c, "createVertexBuffer", {i(4), i(2)});
    // The call is stored and not run while the table is built; the loop at the end runs it inside
    // thrown(). The lambdas hold c and vb by reference, so the table must not outlive this block.
    struct Row {
      const char* what;
      std::function<void()> call;
      const char* expected;
    };
    // Some sums behind the rows: two vertices of vb need 4 values, so 3 are too few; start 3 plus
    // count 2 ends at 5, past its 4 vertices; fragment registers 198 and 199 fit, 199 and 200
    // don't. Other rows fix the order of the checks: an unknown wrap is reported before sampler 16
    // is, and a negative instance count before the profile that has no instancing.
    const std::vector<Row> rows = {
        {"back buffer below 32", [&] { w.call(c, "configureBackBuffer", {i(31), i(64), i(0)}); }, "Error 3780"},
        {"index buffer of nothing", [&] { w.call(c, "createIndexBuffer", {i(0)}); }, "ArgumentError 3671"},
        {"index buffer too big", [&] { w.call(c, "createIndexBuffer", {i(983040)}); }, "ArgumentError 3670"},
        {"negative index count", [&] { w.call(c, "createIndexBuffer", {i(-1)}); }, "Error 2004"},
        {"65536 vertices", [&] { w.call(c, "createVertexBuffer", {i(65536), i(1)}); }, "ArgumentError 3670"},
        {"65 values a vertex", [&] { w.call(c, "createVertexBuffer", {i(1), i(65)}); }, "ArgumentError 3670"},
        {"65535 vertices of 64 values", [&] { w.call(c, "createVertexBuffer", {i(65535), i(64)}); }, "ok"},
        {"unknown usage", [&] { w.call(c, "createVertexBuffer", {i(1), i(1), s("often")}); }, "ArgumentError 2008"},
        {"negative vertex count", [&] { w.call(vb, "uploadFromVector", {numbers({1, 2}), i(0), i(-1)}); },
         "RangeError 3669"},
        {"negative vertex count from bytes",
         [&] { w.call(vb, "uploadFromByteArray", {bytes(std::vector<uint8_t>(32)), i(0), i(0), i(-1)}); },
         "RangeError 3669"},
        {"negative vertex count from floats", [&] { w.call(vb, "uploadFromFloatVector", {floats({1, 2}), i(0), i(-1)}); },
         "RangeError 3669"},
        {"floats", [&] { w.call(vb, "uploadFromFloatVector", {floats({1, 2, 3, 4}), i(1), i(2)}); }, "ok"},
        {"float constants past the count",
         [&] { w.call(c, "setProgramConstantsFromFloatVector", {s("vertex"), i(0), floats({1, 2, 3, 4}), i(2)}); },
         "RangeError 3669"},
        {"too few values", [&] { w.call(vb, "uploadFromVector", {numbers({1, 2, 3}), i(0), i(2)}); },
         "RangeError 3669"},
        {"past the last vertex", [&] { w.call(vb, "uploadFromVector", {numbers({1, 2, 3, 4}), i(3), i(2)}); },
         "RangeError 3669"},
        {"null data", [&] { w.call(vb, "uploadFromVector", {kNullObjectValue, i(0), i(1)}); }, "TypeError 2007"},
        {"fragment register 199 of 2",
         [&] { w.call(c, "setProgramConstantsFromVector", {s("fragment"), i(199), numbers(std::vector<double>(8, 1)), i(2)}); },
         "RangeError 2006"},
        {"fragment register 198 of 2",
         [&] { w.call(c, "setProgramConstantsFromVector", {s("fragment"), i(198), numbers(std::vector<double>(8, 1)), i(2)}); },
         "ok"},
        {"more registers than numbers",
         [&] { w.call(c, "setProgramConstantsFromVector", {s("vertex"), i(0), numbers(std::vector<double>(7, 1)), i(2)}); },
         "RangeError 3669"},
        {"empty byte array",
         [&] { w.call(c, "setProgramConstantsFromByteArray", {s("vertex"), i(0), i(0), bytes({}), i(0)}); },
         "RangeError 3669"},
        {"unknown program type",
         [&] { w.call(c, "setProgramConstantsFromVector", {s("pixel"), i(0), numbers({1, 2, 3, 4})}); },
         "ArgumentError 2008"},
        {"sampler 16", [&] { w.call(c, "setSamplerStateAt", {i(16), s("clamp"), s("linear"), s("mipnone")}); },
         "RangeError 2006"},
        {"sampler 16 with an unknown wrap",
         [&] { w.call(c, "setSamplerStateAt", {i(16), s("mirror"), s("linear"), s("mipnone")}); },
         "ArgumentError 2008"},
        {"null blend factor", [&] { w.call(c, "setBlendFactors", {kNullObjectValue, s("one")}); }, "TypeError 2007"},
        {"cleared stream ignores its format", [&] { w.call(c, "setVertexBufferAt", {i(0), kNullObjectValue, i(0), s("bogus")}); },
         "ok"},
        {"stream 16", [&] { w.call(c, "setVertexBufferAt", {i(16), vb, i(0), s("float2")}); }, "RangeError 2006"},
        {"instances on baseline",
         [&] { w.call(c, "drawTrianglesInstanced", {w.call(c, "createIndexBuffer", {i(3)}), i(1)}); }, "Error 3787"},
        {"negative instances",
         [&] { w.call(c, "drawTrianglesInstanced", {w.call(c, "createIndexBuffer", {i(3)}), i(-1)}); },
         "RangeError 2027"},
        {"instance buffer on baseline", [&] { w.call(c, "createVertexBufferForInstances", {i(1), i(1), i(1)}); },
         "Error 3787"},
        {"big-endian program",
         [&] {
           ScriptValue p = w.call(c, "createProgram");
           // Only the vertex array is left big-endian. Its bytes are the same as in a
           // little-endian one, so the error comes from the array's endian setting and not from
           // the program text.
           w.call(p, "upload", {bytes(gpu3d::test::assembleZekl("vertex\n mov o0, a0"), false),
                                bytes(gpu3d::test::assembleZekl("fragment\n mov o0, v0"))});
         },
         "ArgumentError 3612"},
        {"empty fragment program",
         [&] {
           ScriptValue p = w.call(c, "createProgram");
           // The vertex program is well formed and little-endian here, so the error can only come
           // from the fragment array of zero bytes.
           w.call(p, "upload", {bytes(gpu3d::test::assembleZekl("vertex\n mov o0, a0")), bytes({})});
         },
         "ArgumentError 3615"},
        {"script makes a program", [&] { w.make(abc_apilib::kClass_Program3D); }, "ArgumentError 2012"},
        {"script makes a texture", [&] { w.make(abc_apilib::kClass_Texture); }, "ArgumentError 2012"},
        {"draw without a buffer", [&] { w.call(c, "drawTriangles", {kNullObjectValue}); }, "TypeError 2007"},
    };
    // The rows run in table order and share their state. EXPECT lets the rest run after a
    // mismatch, and the row's name tells which one failed.
    for (const Row& r : rows) EXPECT_EQ(describe(w.thrown(r.call)), r.expected) << r.what;
  });
}

// Follows handles that outlive their device. The order matters: the silent calls come first, while
// error checking is still off, and the same calls are repeated once it is on.
TEST_F(Context3DTest, ADisposedContextIgnoresDrawingUnlessErrorsAreChecked) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    // Both buffers must be made before the dispose, as the calls below need handles whose device
    // has gone.
    ScriptValue ib = w.call(c, "createIndexBuffer", {i(3)});
    ScriptValue vb = w.call(c, "createVertexBuffer", {i(3), i(2)});
    w.call(c, "dispose", {kFalseValue});
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "clear"); })), "ok");
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "drawTriangles", {ib}); })), "ok");
    EXPECT_EQ(valueToInt32(w.get(c, "backBufferWidth")), 0);
    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(c, "driverInfo"))), "Disposed");
    EXPECT_TRUE(isNullValue(w.get(c, "profile")));
    // A buffer of a gone device refuses uploads; its own dispose still lets it go.
    EXPECT_EQ(describe(w.thrown([&] { w.call(vb, "uploadFromVector", {numbers({1, 2}), i(0), i(1)}); })),
              "Error 3694");
    EXPECT_EQ(describe(w.thrown([&] { w.call(vb, "dispose"); })), "ok");
    // The same upload that threw Error 3694 a moment ago now passes silently, because the buffer
    // itself has been disposed of in between.
    EXPECT_EQ(describe(w.thrown([&] { w.call(vb, "uploadFromVector", {numbers({1, 2}), i(0), i(1)}); })), "ok");
    // The switch can still be set on a disposed context, and it turns the calls that were ignored
    // above into Error 3694.
    w.set(c, "enableErrorChecking", kTrueValue);
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "clear"); })), "Error 3694");
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "drawTriangles", {ib}); })), "Error 3694");
    // The profile is checked before the disposal: baseline has no instance buffers, so this
    // reports 3787, while the plain vertex buffer below reports 3694.
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "createVertexBufferForInstances", {i(1), i(1), i(1)}); })),
              "Error 3787");
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "createVertexBuffer", {i(1), i(1)}); })), "Error 3694");
  });
}

TEST_F(Context3DTest, StateChangesSendTheirCaptureRecords) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  CapturingSession session;
  session.setActive(true);
  in([&] {
    // Set only after the context was made, so its creation leaves no record and the list starts
    // with configureBackBuffer.
    w.world.player().setTelemetry(&session);
    w.call(c, "configureBackBuffer", {i(kSize), i(kSize), i(0)});
    ScriptValue vb = w.call(c, "createVertexBuffer", {i(3), i(2)});
    w.call(vb, "uploadFromVector", {numbers({0, 0, 1, 0, 0, 1}), i(0), i(3)});
    w.call(c, "setVertexBufferAt", {i(0), kNullObjectValue});
    w.call(c, "setBlendFactors", {s("one"), s("zero")});
    w.call(c, "setDepthTest", {kTrueValue, s("less")});
    w.call(c, "setCulling", {s("back")});
    w.call(c, "setStencilActions");
    w.call(c, "setFillMode", {s("solid")});  // no record
    w.call(c, "clear");
    w.call(c, "setRenderToBackBuffer");
    w.call(c, "present");
    w.call(vb, "dispose");
    // The request is recorded at the call itself; no frame runs between it and the removal of the
    // session.
    w.call(layer, "requestContext3D", {s("software"), s("baseline")});
    // The session is a local of this test while the player belongs to the fixture, so the pointer
    // must be taken back before the session is destroyed.
    w.world.player().setTelemetry(nullptr);
  });
  // The whole list is compared, so an extra, missing or reordered record fails. The four
  // setRenderToTexture entries stand between clear and present, where the script makes a single
  // setRenderToBackBuffer call.
  const std::vector<std::string> expected = {
      "Context3D_configureBackBuffer", "Context3D_createVertexBuffer", "VertexBuffer3D_uploadDouble",
      "Context3D_setVertexBufferAt",   "Context3D_setBlendFactors",    "Context3D_setDepthTest",
      "Context3D_setCulling",          "Context3D_setStencilActions",  "Context3D_clear",
      "Context3D_setRenderToTexture",  "Context3D_setRenderToTexture", "Context3D_setRenderToTexture",
      "Context3D_setRenderToTexture",  "Context3D_present",            "VertexBuffer3D_dispose",
      "Stage3D_requestContext3D"};
  EXPECT_EQ(session.metrics, expected);
}

}  // namespace
}  // namespace qz::test
