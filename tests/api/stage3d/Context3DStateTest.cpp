// Context3D's own state from script: clear values as the device takes them,
// back-buffer maximums, resource memory and the switch off of its limits.
#include <gtest/gtest.h>

#include <cmath>

#include "api/stage3d/Context3DWorld.h"
#include "api/stage3d/Stage3DObject.h"
#include "gpu3d/Device3D.h"

namespace qz::test {
namespace {

using Context3DStateTest = Context3DFixture;

// Reaches through the script value to the native device, so the tests can check the state it
// really received and not just what script reads back. The value must hold a Context3D, since the
// cast result is used directly; callers assert isObjectValue first.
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
    // A maximum below 32 is raised to 32, here from 10.
    EXPECT_EQ(valueToInt32(w.get(c, "maxBackBufferWidth")), 32);
    w.set(c, "maxBackBufferWidth", i(2048));
    w.call(c, "configureBackBuffer", {i(200), i(100), i(0)});
    // With a 200 by 100 buffer configured, the maximum cannot drop below the size in use: 150
    // reads back as 200, and the height's -5 as 100. Neither assignment raises an error or resizes
    // the buffer.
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
    // The sums below are differences from this reading, so whatever the context already holds does
    // not matter.
    const double before = valueToNumber(w.get(c, "totalGPUMemory"));
    ScriptValue t = w.call(c, "createTexture", {i(256), i(256), s("bgra"), kFalseValue});
    // 256 x 256 x 4 bytes and half again for the mip chain.
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 393216);
    // 100 vertices of 4 values at 4 bytes each make 1600 bytes.
    w.call(c, "createVertexBuffer", {i(100), i(4)});
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 393216 + 1600);
    w.call(t, "dispose");
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 1600);
    // A refused creation must leave the total as it was, or failed calls would slowly use up the
    // budget.
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "createVideoTexture"); })), "Error 3684");
    EXPECT_EQ(valueToNumber(w.get(c, "totalGPUMemory")) - before, 1600);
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
    // Video support is read from the class object, not from a context, so script can ask before it
    // has one.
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
      // A 64 wide buffer moved to x = 100 would end at 164, outside the view.
      EXPECT_EQ(describe(w.thrown([&] { w.set(layer, "x", n(100)); })), constrained ? "Error 3723" : "ok");
      // Putting x back to 0 leaves the vertical position as the one thing the next two checks
      // test. At y = 20 a height of 64 ends at 84 and fits, while a height of 80 ends at 100 and
      // does not.
      w.set(layer, "x", n(0));
      EXPECT_EQ(describe(w.thrown([&] { w.set(layer, "y", n(20)); })), "ok");
      EXPECT_EQ(describe(w.thrown([&] { w.call(c, "configureBackBuffer", {i(64), i(80), i(0)}); })),
                constrained ? "Error 3723" : "ok");
      // Passing false disposes the context for good instead of asking for a new one, so the next
      // profile starts with its own request.
      w.call(c, "dispose", {kFalseValue});
    });
  }
}

}  // namespace
}  // namespace qz::test
