// What the requesting code and the descriptor decide of a context: the
// descriptor's depthAndStencil choice, the behaviour bits the device takes
// from the code that asked for it, and the best-resolution scaling of the
// back buffer.
#include <gtest/gtest.h>

#include <optional>

#include "gpu3d/api/Context3DWorld.h"
#include "gpu3d/api/Stage3DObject.h"
#include "gpu3d/Device3D.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/core/CallFrame.h"
#include "support/player/PlayerVm.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {
namespace {

// GL devices as the world's platform makes them, and a descriptor that may
// name a depthAndStencil choice.
struct DescriptorGlPlatform final : HeadlessPlatform {
  DescriptorGlPlatform(std::vector<std::unique_ptr<gpu3d::OffscreenStage3DLayer>>& l, std::optional<bool> d)
      : layers(l), depth(d) {}
  std::vector<std::unique_ptr<gpu3d::OffscreenStage3DLayer>>& layers;
  std::optional<bool> depth;
  Stage3DDevice* create3DDevice(DisplayContext*, int32_t, int32_t profile, bool*, int32_t) override {
    layers.push_back(std::make_unique<gpu3d::OffscreenStage3DLayer>(3));
    return new gpu3d::GlDevice3D(layers.back().get(), profile, 0);
  }
  bool descriptorDepthAndStencil(bool* value) override {
    if (depth) *value = *depth;
    return depth.has_value();
  }
};

class Context3DRequestTest : public Context3DFixture {
 protected:
  void describeDepth(std::optional<bool> depth) {
    w.world.player().setPlatform(std::make_unique<DescriptorGlPlatform>(layers, depth));
  }
};

gpu3d::Device3D* requestedDevice(ScriptValue c) {
  return dynamic_cast<stage3d::Context3DObject*>(valueObject(c))->device3D();
}

TEST_F(Context3DRequestTest, TheDescriptorsDepthAndStencilMustBeTheOneAskedFor) {
  struct Row {
    std::optional<bool> descriptor;
    bool asked;
    const char* want;
  } rows[] = {{true, false, "Error 3709"}, {true, true, "ok"},  {false, true, "Error 3709"},
              {false, false, "ok"},        {std::nullopt, true, "ok"}, {std::nullopt, false, "ok"}};
  for (const Row& r : rows) {
    describeDepth(r.descriptor);
    ScriptValue c = context("baseline");
    ASSERT_TRUE(isObjectValue(c));
    in([&] {
      const Thrown t = w.thrown([&] { w.call(c, "configureBackBuffer", {i(64), i(64), i(0), booleanToValue(r.asked)}); });
      EXPECT_EQ(describe(t), r.want) << (r.descriptor ? int(*r.descriptor) : -1) << " " << r.asked;
      // A refused configuration leaves no back buffer.
      EXPECT_EQ(valueToInt32(w.get(c, "backBufferWidth")), t.thrown ? 0 : 64);
    });
  }
}

// The descriptor decides only for a context requested by code whose record
// holds the check (bit 0 of its byte 8): content of SWF 6 on, not of SWF 5.
TEST_F(Context3DRequestTest, TheDescriptorDecidesForCodeOfItsLevel) {
  for (int32_t version : {5, 6}) {
    std::vector<std::unique_ptr<gpu3d::OffscreenStage3DLayer>> own;
    StageWorld v{stageLayerContent(version)};
    v.world.player().setPlatform(std::make_unique<DescriptorGlPlatform>(own, true));
    v.tick();
    ScriptValue stage3D = kNullObjectValue, c = kNullObjectValue;
    CollectorRoot held{v.world.player().collector(), &stage3D, sizeof(ScriptValue)};
    test::inPlayer(v.world.player(), [&] {
      // Asked for by the movie's own code.
      CallFrame frame;
      frame.setCodeContext(v.core()->movieScriptContext(v.stage->rootTimeline()));
      frame.enter(v.core());
      stage3D = v.top()->getPublicProperty(v.get(v.object(v.stage->stageNode()), "stage3Ds"),
                                           v.core()->internUintString(0));
      v.listen(stage3D, {"context3DCreate", "error"});
      v.call(stage3D, "requestContext3D", {stringToValue(v.str("auto")), stringToValue(v.str("baseline"))});
      frame.exit(v.core());
    });
    v.world.run(1, 100);
    test::inPlayer(v.world.player(), [&] {
      c = v.get(stage3D, "context3D");
      ASSERT_TRUE(isObjectValue(c)) << "SWF " << version;
      const Thrown t = v.thrown([&] { v.call(c, "configureBackBuffer", {i(64), i(64), i(0), kFalseValue}); });
      EXPECT_EQ(describe(t), version >= 6 ? "Error 3709" : "ok") << "SWF " << version;
      v.call(c, "dispose");
    });
  }
}

// The requesting code's behaviour decides the strict mip-level rule and
// whether compressed textures take pixels.
TEST_F(Context3DRequestTest, TheDeviceTakesTheRequestingCodesBehaviour) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  const gpu3d::Device3DBehaviour& b = requestedDevice(c)->behaviour;
  // Content of this version carries both player bits (37 and 38).
  EXPECT_TRUE(b.compressedUpload);
  EXPECT_TRUE(b.strictMipLevels);
  in([&] {
    ScriptValue t = w.call(c, "createTexture", {i(8), i(8), s("bgra"), booleanToValue(false)});
    // Four levels of an 8 x 8 texture: 0 to 3, and 4 is refused under the strict rule.
    ScriptValue data = bytes(std::vector<uint8_t>(4, 0x7F));
    EXPECT_EQ(describe(w.thrown([&] { w.call(t, "uploadFromByteArray", {data, uintToValue(0), uintToValue(3)}); })),
              "ok");
    EXPECT_EQ(describe(w.thrown([&] { w.call(t, "uploadFromByteArray", {data, uintToValue(0), uintToValue(4)}); })),
              "ArgumentError 3674");
    requestedDevice(c)->behaviour.strictMipLevels = false;
    EXPECT_EQ(describe(w.thrown([&] { w.call(t, "uploadFromByteArray", {data, uintToValue(0), uintToValue(4)}); })),
              "ok");
    EXPECT_EQ(describe(w.thrown([&] { w.call(t, "uploadFromByteArray", {data, uintToValue(0), uintToValue(5)}); })),
              "ArgumentError 3674");
    // A compressed texture refuses pixels unless the device's behaviour lets it take them.
    ScriptValue z = w.call(c, "createTexture", {i(8), i(8), s("compressed"), booleanToValue(false)});
    requestedDevice(c)->behaviour.compressedUpload = false;
    EXPECT_EQ(describe(w.thrown([&] { w.call(z, "uploadFromByteArray", {data, uintToValue(0), uintToValue(0)}); })),
              "ArgumentError 3675");
  });
}

// With the zoom's best resolution, a back buffer below 32 pixels a side is
// scaled up to 32; without it, it is refused.
TEST_F(Context3DRequestTest, BestResolutionOnZoomKeepsThirtyTwoPixelsASide) {
  ScriptValue c = context("baseline");
  ASSERT_TRUE(isObjectValue(c));
  in([&] {
    EXPECT_EQ(describe(w.thrown([&] { w.call(c, "configureBackBuffer", {i(16), i(16), i(0)}); })), "Error 3780");
    auto configure = [&](int32_t width, int32_t height) {
      return describe(w.thrown([&] {
        w.call(c, "configureBackBuffer",
               {i(width), i(height), i(0), booleanToValue(true), booleanToValue(false), booleanToValue(true)});
      }));
    };
    EXPECT_EQ(configure(16, 16), "ok");
    EXPECT_EQ(valueToInt32(w.get(c, "backBufferWidth")), 32);
    EXPECT_EQ(valueToInt32(w.get(c, "backBufferHeight")), 32);
    // The shorter side reaches 32; the other follows (20 x 64 times 1.6).
    EXPECT_EQ(configure(20, 64), "ok");
    EXPECT_EQ(valueToInt32(w.get(c, "backBufferWidth")), 32);
    EXPECT_EQ(valueToInt32(w.get(c, "backBufferHeight")), 102);
    // Large enough: unchanged.
    EXPECT_EQ(configure(64, 48), "ok");
    EXPECT_EQ(valueToInt32(w.get(c, "backBufferWidth")), 64);
  });
}

}  // namespace
}  // namespace qz::test
