// Context3D's own state from script: clear values as the device takes them,
// back-buffer maximums, resource memory and the switch off of its limits.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu3d/api/Context3DWorld.h"
#include "gpu3d/api/Stage3DObject.h"
#include "apilib_classes.h"
#include "gpu3d/Device3D.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz::test {
namespace {

using Context3DStateTest = Context3DFixture;

gpu3d::Device3D* deviceOf(ScriptValue c) {
  return dynamic_cast<stage3d::Context3DObject*>(valueObject(c))->device3D();
}

TEST_F(Context3DStateTest, ClearTakesDepthAndStencilWithinTheirRanges) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    w.call(c, "configureBackBuffer", {i(64), i(64), i(0)});
    struct Row {
      double depth;
      uint32_t stencil;
      float wantDepth;
      uint8_t wantStencil;
    } rows[] = {{-1, 0, 0, 0}, {2, 300, 1, 255}, {0.25, 7, 0.25f, 7}, {std::nan(""), 0, 1, 0}};
    for (const Row& r : rows) {
      w.call(c, "clear", {n(0), n(0), n(0), n(1), n(r.depth), uintToValue(r.stencil)});
      EXPECT_EQ(deviceOf(c)->state().clearDepth, r.wantDepth) << r.depth;
      EXPECT_EQ(deviceOf(c)->state().clearStencil, r.wantStencil) << r.stencil;
    }
  });
}

TEST_F(Context3DStateTest, BackBufferMaximumsKeepRoomForTheConfiguredSize) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    w.set(c, "maxBackBufferWidth", i(10));
    EXPECT_EQ(valueToInt32(w.get(c, "maxBackBufferWidth")), 32);
    w.set(c, "maxBackBufferWidth", i(2048));
    w.call(c, "configureBackBuffer", {i(200), i(100), i(0)});
    w.set(c, "maxBackBufferWidth", i(150));
    EXPECT_EQ(valueToInt32(w.get(c, "maxBackBufferWidth")), 200);
    w.set(c, "maxBackBufferHeight", i(-5));
    EXPECT_EQ(valueToInt32(w.get(c, "maxBackBufferHeight")), 100);
    EXPECT_EQ(valueToInt32(w.get(c, "backBufferWidth")), 200);
    // A refused configuration leaves no back buffer.
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "configureBackBuffer", {i(64), i(20), i(0)}); })), "Error 3781");
    EXPECT_EQ(valueToInt32(w.get(c, "backBufferWidth")), 0);
  });
}

TEST_F(Context3DStateTest, TotalMemoryCountsTexturesAndBuffers) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    const double before = valueToNumber(w.get(c, "totalGPUMemory"));
    ScriptValue t = w.call(c, "createTexture", {i(256), i(256), s("bgra"), kFalseValue});
    // 256 x 256 x 4 bytes and half again for the mip chain.
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 393216);
    // Held to the end: a buffer the collector frees gives its bytes back.
    ScriptValue b = w.call(c, "createVertexBuffer", {i(100), i(4)});
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 393216 + 1600);
    w.call(t, "dispose");
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 1600);
    // A video texture is made; its reservation, one byte of its own kind, is not in the total.
    ScriptValue v = w.call(c, "createVideoTexture");
    EXPECT_EQ(w.className(v), "VideoTexture");
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 1600);
    w.call(v, "dispose");
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 1600);
    w.call(b, "dispose");
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 0);
  });
}

TEST_F(Context3DStateTest, IgnoringLimitsLetsLargerBuffersThroughUpToTheHostCeiling) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "createIndexBuffer", {i(983040)}); })), "ArgumentError 3670");
    w.set(c, "ignoreResourceLimits", kTrueValue);
    EXPECT_EQ(w.get(c, "ignoreResourceLimits"), kTrueValue);
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "createIndexBuffer", {i(983040)}); })), "ok");
    // The host's ceiling holds with limits ignored.
    deviceOf(c)->setHostMemoryCeiling(1 << 20);
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "createVertexBuffer", {i(65536), i(64)}); })), "Error 3691");
  });
}

TEST_F(Context3DStateTest, DriverInfoTellsHowTheDeviceDrawsForTheStage) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    // The headless stage draws on the CPU.
    const std::string info = test::textOf(valueToString(w.core(), w.get(c, "driverInfo")));
    EXPECT_NE(info.find(" (Embedded)"), std::string::npos) << info;
    const ScriptValue cls = objectToValue(w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Context3D)));
    EXPECT_EQ(w.get(cls, "supportsVideoTexture"), kTrueValue);
  });
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// A "baselineConstrained" context stays inside the stage's view; others may leave it.
TEST_F(Context3DStateTest, AConstrainedContextMustStayInsideTheView) {
  for (const char* profile : {"baselineConstrained", "baseline"}) {
    SCOPED_TRACE(profile);
    ScriptValue c = context(profile);
    ASSERT_TRUE(isObjectValue(c));
    in([&] {
      w.call(c, "configureBackBuffer", {i(64), i(64), i(0)});
      const bool constrained = std::string(profile) == "baselineConstrained";
      EXPECT_EQ(describe(w.thrown([&] { w.set(layer, "x", n(100)); })), constrained ? "Error 3723" : "ok");
      w.set(layer, "x", n(0));
      EXPECT_EQ(describe(w.thrown([&] { w.set(layer, "y", n(20)); })), "ok");
      EXPECT_EQ(describe(w.thrown([&] { w.call(c, "configureBackBuffer", {i(64), i(80), i(0)}); })),
                constrained ? "Error 3723" : "ok");
      w.call(c, "dispose", {kFalseValue});
    });
  }
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// Read-back: where the copy starts must lie in both buffers; a start on the
// far edge copies nothing; a frame not cleared since the last present is refused.
TEST_F(Context3DStateTest, ReadBackChecksItsRectangleAndTheClear) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    w.call(c, "configureBackBuffer", {i(64), i(64), i(0)});
    ClassClosure* bitmapData = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_BitmapData));
    ScriptValue argv[5] = {objectToValue(bitmapData), i(16), i(16), kTrueValue, n(0xFF223344)};
    ScriptValue bmp = bitmapData->construct(4, argv);
    auto rect = [&](double x, double y, double width, double height) {
      ClassClosure* cls = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Rectangle));
      ScriptValue a[5] = {objectToValue(cls), n(x), n(y), n(width), n(height)};
      return cls->construct(4, a);
    };
    auto point = [&](double x, double y) {
      ClassClosure* cls = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Point));
      ScriptValue a[3] = {objectToValue(cls), n(x), n(y)};
      return cls->construct(2, a);
    };
    w.call(c, "clear", {n(1), n(0), n(0), n(1)});
    struct Row {
      const char* what;
      ScriptValue src, dest;
      const char* expected;
    };
    const Row rows[] = {
        {"start past the back buffer", rect(65, 0, 4, 4), kNullObjectValue, "ArgumentError 3802"},
        {"negative start", rect(-1, 0, 4, 4), kNullObjectValue, "ArgumentError 3802"},
        {"NaN width", rect(0, 0, std::nan(""), 4), kNullObjectValue, "ArgumentError 3802"},
        {"point past the bitmap", kNullObjectValue, point(17, 0), "ArgumentError 3802"},
        {"start on the far edge", rect(64, 0, 4, 4), kNullObjectValue, "ok"},
        {"point on the far edge", kNullObjectValue, point(16, 0), "ok"},
    };
    for (const Row& r : rows) {
      EXPECT_EQ(describe(w.thrown([&] { w.call(c, "drawToBitmapData", {bmp, r.src, r.dest}); })), r.expected)
          << r.what;
    }
    // Nothing was copied so far.
    EXPECT_EQ(valueToNumber(w.call(bmp, "getPixel32", {i(0), i(0)})), double(0xFF223344));
    // A 4 by 4 corner lands at (8, 8).
    w.call(c, "drawToBitmapData", {bmp, rect(0, 0, 4, 4), point(8, 8)});
    EXPECT_EQ(valueToNumber(w.call(bmp, "getPixel32", {i(9), i(9)})), double(0xFFFF0000));
    EXPECT_EQ(valueToNumber(w.call(bmp, "getPixel32", {i(12), i(12)})), double(0xFF223344));
    // After a present the frame must be cleared again, error checking or not.
    w.call(c, "present");
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "drawToBitmapData", {bmp}); })), "Error 3692");
  });
}

}  // namespace
}  // namespace qz::test
