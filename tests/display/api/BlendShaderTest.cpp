// Blend shaders on a main stage: a node whose blendShader is set is painted
// by the shader's program, which reads what lies below the node (its first
// input) and the node's own colour (its second) at the output's coordinate,
// a target pixel. Every pixel of the frame is checked against the program's
// arithmetic worked out by hand from the scene's colours; BitmapData.draw
// shows the same picture, and a "shader" blend without a program is the
// normal one.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "StageWorld.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/list/MainStage.h"
#include "player/PlayerVmCore.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/shaders/ShaderInterpreter.h"
#include "render/shaders/ShaderJobs.h"
#include "render/shaders/ShaderPrograms.h"
#include "security/SecurityContext.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using shaders::ShaderRecord;
using swf::Matrix;
using swf::Shape;
using test::StageWorld;

constexpr int32_t kSceneW = 120, kSceneH = 90;

// The scene: left and right halves of the upper two thirds in two colours
// over the white stage, and a box across all three.
struct Rgb {
  int r, g, b;
};
constexpr Rgb kLeft{200, 100, 40}, kRight{30, 160, 220}, kWhite{255, 255, 255}, kBox{100, 200, 250};
constexpr int32_t kBoxX0 = 20, kBoxX1 = 100, kBoxY0 = 30, kBoxY1 = 80, kSplitX = 60, kBandY1 = 60;

test::SwfBuilder sceneContent() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, kSceneW * 20, 0, kSceneH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(1, Shape::rectangle(0, 0, kSplitX * 20, kBandY1 * 20, {200, 100, 40}), 1);
  swf.tags.defineShape(2, Shape::rectangle(kSplitX * 20, 0, kSceneW * 20, kBandY1 * 20, {30, 160, 220}), 1);
  swf.tags.defineShape(3, Shape::rectangle(0, 0, (kBoxX1 - kBoxX0) * 20, (kBoxY1 - kBoxY0) * 20, {100, 200, 250}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1});
  swf.tags.placeObject2({.depth = 2, .characterId = 2});
  swf.tags.placeObject2(
      {.depth = 3, .characterId = 3, .matrix = Matrix::translate(kBoxX0 * 20, kBoxY0 * 20), .name = "box"});
  swf.tags.showFrame();
  swf.tags.showFrame();
  return swf;
}

Rgb below(int32_t x, int32_t y) { return y >= kBandY1 ? kWhite : x < kSplitX ? kLeft : kRight; }
bool inBox(int32_t x, int32_t y) { return x >= kBoxX0 && x < kBoxX1 && y >= kBoxY0 && y < kBoxY1; }

ShaderRecord rec(uint8_t op, int32_t d, int32_t a = 0, int32_t b = 0, uint8_t slot = 0, int32_t extra = 0) {
  return ShaderRecord{op, 0, 0xF, slot, d, a, b, extra};
}
ShaderRecord constant(int32_t d, float v) { return rec(shaders::kOpConstant, d, 0, 0, 0, std::bit_cast<int32_t>(v)); }

// Registers 1, 2: the output's coordinates; 3-6 the background and 7-10 the
// foreground sampled there (red, green, blue, alpha).
std::vector<ShaderRecord> sampled(std::vector<ShaderRecord> tail) {
  std::vector<ShaderRecord> body{rec(shaders::kOpCoordX, 1), rec(shaders::kOpCoordY, 2),
                                 rec(shaders::kOpSample, 3, 1, 2, 1), rec(shaders::kOpSample, 7, 1, 2, 2)};
  body.insert(body.end(), tail.begin(), tail.end());
  body.push_back(rec(shaders::kOpEndGroup, 0));
  return body;
}

std::shared_ptr<const shaders::ShaderProgram> programOf(const std::vector<ShaderRecord>& body) {
  return shaders::test::program(body, 20);
}

// What each Shader's data runs as: no byte code is compiled here, so the
// test hands out the programs.
std::map<const void*, std::shared_ptr<const shaders::ShaderProgram>> gPrograms;
std::shared_ptr<const shaders::ShaderProgram> programSource(const void* data) {
  auto it = gPrograms.find(data);
  return it == gPrograms.end() ? nullptr : it->second;
}

struct ProgramSource {
  ProgramSource() { shaders::setShaderProgramSource(programSource); }
  ~ProgramSource() {
    shaders::setShaderProgramSource(nullptr);
    gPrograms.clear();
  }
};

int channel(uint32_t p, int shift) { return int((p >> shift) & 255); }
int q(double unit) { return int(std::nearbyint(std::clamp(unit, 0.0, 1.0) * 255)); }

struct Case {
  const char* name;
  std::vector<ShaderRecord> body;
  // The blended pixel from the background, the foreground and the pixel.
  Rgb (*expect)(Rgb bg, Rgb fg, int32_t x, int32_t y);
};

const Case kCases[] = {
    // The background times the foreground, channel by channel.
    {"multiply",
     sampled({rec(3, 3, 7, 3), rec(3, 4, 8, 4), rec(3, 5, 9, 5), rec(shaders::kOpStore, 3)}),
     [](Rgb bg, Rgb fg, int32_t, int32_t) {
       auto m = [](int a, int b) { return q(a / 255.0 * (b / 255.0)); };
       return Rgb{m(bg.r, fg.r), m(bg.g, fg.g), m(bg.b, fg.b)};
     }},
    // Red from the foreground's blue, green and blue from the background's
    // red and green: which input is which.
    {"swap",
     sampled({rec(0, 11, 9), rec(0, 12, 3), rec(0, 13, 4), constant(14, 1.0f), rec(shaders::kOpStore, 11)}),
     [](Rgb bg, Rgb fg, int32_t, int32_t) { return Rgb{fg.b, bg.r, bg.g}; }},
    // The output's coordinate is the target pixel's centre.
    {"coordinates",
     {rec(shaders::kOpCoordX, 1), rec(shaders::kOpCoordY, 2), constant(5, 0.5f), constant(6, 1 / 255.0f),
      rec(2, 1, 5, 1), rec(2, 2, 5, 2), rec(3, 11, 6, 1), rec(3, 12, 6, 2), constant(13, 0), constant(14, 1),
      rec(shaders::kOpStore, 11), rec(shaders::kOpEndGroup, 0)},
     [](Rgb, Rgb, int32_t x, int32_t y) { return Rgb{x, y, 0}; }},
};

class BlendShaderTest : public ::testing::TestWithParam<Case> {};

std::unique_ptr<CpuBitmapSurface> asSurface(const std::vector<uint32_t>& px) {
  auto s = CpuBitmapSurface::create(kSceneW, kSceneH, kPixelPremultiplied32);
  for (int32_t y = 0; y < kSceneH; y++)
    for (int32_t x = 0; x < kSceneW; x++) s->row32(y)[x] = px[size_t(y) * kSceneW + x];
  return s;
}

struct World : StageWorld {
  World() : StageWorld(sceneContent(), kSceneW, kSceneH) { tick(); }
  ScriptValue root() { return object(stage->rootNode()); }
  ScriptValue box() { return get(root(), "box"); }
  // A Shader whose data runs `program` (none: no program).
  ScriptValue shader(std::shared_ptr<const shaders::ShaderProgram> program) {
    ScriptValue s = make(abc_apilib::kClass_Shader, {objectToValue(ByteArrayClass::newByteArray(top()))});
    if (program) gPrograms[valueObject(get(s, "data"))] = std::move(program);
    return s;
  }
  void frame() { world.run(1, 100); }
  // The frame's pixels that differ from what `want` gives, at most 1 per channel apart.
  template <class Want>
  int32_t wrongPixels(const std::vector<uint32_t>& px, Want&& want) {
    int32_t wrong = 0;
    for (int32_t y = 0; y < kSceneH; y++)
      for (int32_t x = 0; x < kSceneW; x++) {
        const uint32_t p = px[size_t(y) * kSceneW + x];
        const Rgb e = want(x, y);
        const bool ok = channel(p, 24) == 255 && std::abs(channel(p, 16) - e.r) <= 1 &&
                        std::abs(channel(p, 8) - e.g) <= 1 && std::abs(channel(p, 0) - e.b) <= 1;
        if (!ok && wrong++ < 3)
          ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << p << std::dec << " want " << e.r << " "
                        << e.g << " " << e.b;
      }
    return wrong;
  }
};

TEST_P(BlendShaderTest, TheProgramPaintsTheNodeFromWhatLiesBelowAndItsOwnColour) {
  const Case& c = GetParam();
  ProgramSource source;
  World w;
  const auto normal = [](int32_t x, int32_t y) { return inBox(x, y) ? kBox : below(x, y); };
  const auto blended = [&](int32_t x, int32_t y) { return inBox(x, y) ? c.expect(below(x, y), kBox, x, y) : below(x, y); };
  test::inPlayer(w.world.player(), [&] { w.set(w.box(), "blendShader", w.shader(programOf(c.body))); });
  w.frame();
  rastertest::writePng(*asSurface(w.pixels), (std::string("blend_shader_") + c.name).c_str());
  EXPECT_EQ(w.wrongPixels(w.pixels, blended), 0);
  test::inPlayer(w.world.player(), [&] {
    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(w.box(), "blendMode"))), "shader");
    // BitmapData.draw of the root shows the same picture, drawn by the
    // root's own code.
    Player& player = w.world.player();
    SecurityContext* was = player.currentSecurityContext();
    player.setSecurityContexts(player.rootSecurityContext(), player.rootSecurityContext());
    ScriptValue bmp = w.make(abc_apilib::kClass_BitmapData,
                                 {intToValue(kSceneW), intToValue(kSceneH), kFalseValue, doubleToValue(w.core(), 4294967295.0)});
    w.call(bmp, "draw", {w.root()});
    player.setSecurityContexts(was, was);
    std::vector<uint32_t> drawn(size_t(kSceneW) * kSceneH);
    for (int32_t y = 0; y < kSceneH; y++)
      for (int32_t x = 0; x < kSceneW; x++)
        drawn[size_t(y) * kSceneW + x] = uint32_t(valueToInt32(w.call(bmp, "getPixel32", {intToValue(x), intToValue(y)})));
    EXPECT_EQ(w.wrongPixels(drawn, blended), 0);
    // Back to "normal": the shader no longer runs.
    w.set(w.box(), "blendMode", stringToValue(w.str("normal")));
  });
  w.frame();
  EXPECT_EQ(w.wrongPixels(w.pixels, normal), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, BlendShaderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A shader whose data gives no program blends as "normal" does; a new
// blend shader replaces the old one, and so does clearing it for text lines.
TEST(BlendShaderNodeTest, AShaderWithoutAProgramBlendsNormallyAndANewOneReplacesTheOld) {
  ProgramSource source;
  World w;
  const auto normal = [](int32_t x, int32_t y) { return inBox(x, y) ? kBox : below(x, y); };
  test::inPlayer(w.world.player(), [&] { w.set(w.box(), "blendShader", w.shader(nullptr)); });
  w.frame();
  EXPECT_EQ(w.wrongPixels(w.pixels, normal), 0);
  DisplayObject* box = nullptr;
  test::inPlayer(w.world.player(), [&] {
    box = DisplayObject::ofValue(w.box());
    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(w.box(), "blendMode"))), "shader");
    EXPECT_EQ(box->blendShaderJob(), nullptr);
    w.set(w.box(), "blendShader", w.shader(programOf(kCases[0].body)));
    w.set(w.box(), "blendShader", w.shader(programOf(kCases[1].body)));
  });
  w.frame();
  EXPECT_EQ(w.wrongPixels(w.pixels, [](int32_t x, int32_t y) {
    return inBox(x, y) ? kCases[1].expect(below(x, y), kBox, x, y) : below(x, y);
  }), 0);
  test::inPlayer(w.world.player(), [&] { box->resetBlendShader(); });
  EXPECT_EQ(box->blendShaderJob(), nullptr);
  EXPECT_EQ(box->node()->instance().blendShader, nullptr);
  w.frame();
  EXPECT_EQ(w.wrongPixels(w.pixels, normal), 0);
}

}  // namespace
}  // namespace qz
