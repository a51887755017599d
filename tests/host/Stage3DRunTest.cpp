// A Stage3D context in the host: content of a bundle whose descriptor asks
// for the direct render mode requests a context, clears it, draws a
// triangle and presents, and the host's frame shows it beneath the stage;
// in the other render modes the request ends with error 3702.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "apilib_block.h"
#include "blocks/HostWorkerBlock.h"
#include "display/events/ApiPlayerTest.h"
#include "host/ios/AppController.h"
#include "host/ios/DirectStageDisplay.h"
#include "host/ios/GlContexts.h"
#include "host/ios/HostOptions.h"
#include "hostworker_block.h"
#include "player/workers/WorkerWorld.h"
#include "support/gpu3d/ZeklAssembler.h"
#include "swf/SwfWriter.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"

namespace qz {
namespace {

using test::WorkerScript;

constexpr int32_t kStageW = 96, kStageH = 64;
// Where the Stage3D sits and its back buffer's size.
constexpr int32_t kX = 16, kY = 8, kBackW = 64, kBackH = 48;

// Where the stage's blue square lies over the context's area (pixels).
constexpr int32_t kSquareX = 20, kSquareY = 40, kSquareSide = 16;

std::vector<uint8_t> stage3DSwf(bool square = false) {
  swf::TagStream t;
  t.fileAttributes(swf::kAttrActionScript3);
  t.setBackgroundColor(swf::Rgba{255, 255, 255, 255});
  if (square) {
    t.defineShape(1, swf::Shape::rectangle(kSquareX * 20, kSquareY * 20, kSquareSide * 20, kSquareSide * 20,
                                           swf::Rgba{0, 0, 255, 255}),
                  1);
    t.placeObject2({.depth = 1, .characterId = 1});
  }
  t.doAbc(std::vector<uint8_t>(qz_aot_hostworker_stub, qz_aot_hostworker_stub + kAotStubLength));
  t.symbolClass({{0, "hostworker.Doc"}});
  t.showFrame();
  t.end();
  swf::SwfFile file;
  file.version = 30;
  file.frame = swf::Rect{0, kStageW * 20, 0, kStageH * 20};
  file.frameRate = uint16_t(60 << 8);
  file.frameCount = 1;
  return file.write(t, swf::Compression::None);
}

// What the content saw: the events of its Stage3D.
struct Stage3DSeen {
  bool created = false;
  int32_t errorId = 0;
  std::string driverInfo;
  // The document's frames, and those at which it moves its Stage3D to the
  // stage's corner and hides it (-1: never).
  int32_t frames = 0;
  int32_t moveAt = -1, hideAt = -1;
};

ScriptValue numberVector(WorkerScript& w, const std::vector<double>& values) {
  ClassClosure* number = w.builtin(BuiltinClass::Number);
  auto* v = static_cast<DoubleVectorObject*>(VectorClass::createVector(w.top, number, uint32_t(values.size())));
  for (uint32_t k = 0; k < values.size(); ++k) v->put(k, values[k]);
  return objectToValue(v);
}

ScriptValue uintVector(WorkerScript& w, const std::vector<uint32_t>& values) {
  ClassClosure* cls = w.builtin(BuiltinClass::Uint);
  auto* v = static_cast<UIntVectorObject*>(VectorClass::createVector(w.top, cls, uint32_t(values.size())));
  for (uint32_t k = 0; k < values.size(); ++k) v->put(k, values[k]);
  return objectToValue(v);
}

ScriptValue program(WorkerScript& w, const char* source) {
  ScriptValue b = w.byteArray(gpu3d::test::assembleZekl(source));
  w.set(b, "endian", w.s("littleEndian"));
  return b;
}

// The document asks its stage's first Stage3D for a context and, once it
// has one, draws a green triangle (apex up) on red and presents.
void installStage3DScript(Stage3DSeen& seen) {
  test::hostWorkerEntry() = [](PlayerVmCore*) {};
  test::hostWorkerDocument() = [&seen](ScriptObject* self) {
    WorkerScript w;
    w.core = static_cast<PlayerVmCore*>(self->core());
    w.top = static_cast<PlayerToplevel*>(self->toplevel());
    test::ApiCalls a;
    a.core = w.core;
    a.top = w.top;
    ScriptValue stage = w.get(objectToValue(self), "stage");
    ScriptValue layer = w.top->getPublicProperty(w.get(stage, "stage3Ds"), w.core->internUintString(0));
    w.set(layer, "x", intToValue(kX));
    w.set(layer, "y", intToValue(kY));
    w.call(layer, "addEventListener", {w.s("error"), a.listener([&seen](ScriptValue e) {
             WorkerScript w;
             w.core = static_cast<PlayerVmCore*>(valueObject(e)->core());
             w.top = static_cast<PlayerToplevel*>(valueObject(e)->toplevel());
             seen.errorId = int32_t(valueToNumber(w.get(e, "errorID")));
           })});
    w.call(layer, "addEventListener", {w.s("context3DCreate"), a.listener([&seen](ScriptValue e) {
             WorkerScript w;
             w.core = static_cast<PlayerVmCore*>(valueObject(e)->core());
             w.top = static_cast<PlayerToplevel*>(valueObject(e)->toplevel());
             seen.created = true;
             ScriptValue c = w.get(w.get(e, "target"), "context3D");
             seen.driverInfo = w.text(w.get(c, "driverInfo"));
             w.call(c, "configureBackBuffer", {intToValue(kBackW), intToValue(kBackH), intToValue(0),
                                               booleanToValue(false)});
             ScriptValue p = w.call(c, "createProgram");
             w.call(p, "upload", {program(w, "vertex\n mov o0, a0\n mov v0, a1"), program(w, "fragment\n mov o0, v0")});
             ScriptValue vertices = w.call(c, "createVertexBuffer", {intToValue(3), intToValue(7)});
             w.call(vertices, "uploadFromVector",
                    {numberVector(w, {-0.8, -0.8, 0, 0, 1, 0, 1, 0.8, -0.8, 0, 0, 1, 0, 1, 0, 0.8, 0, 0, 1, 0, 1}),
                     intToValue(0), intToValue(3)});
             ScriptValue indices = w.call(c, "createIndexBuffer", {intToValue(3)});
             w.call(indices, "uploadFromVector", {uintVector(w, {0, 1, 2}), intToValue(0), intToValue(3)});
             w.call(c, "setProgram", {p});
             w.call(c, "setVertexBufferAt", {intToValue(0), vertices, intToValue(0), w.s("float3")});
             w.call(c, "setVertexBufferAt", {intToValue(1), vertices, intToValue(3), w.s("float4")});
             w.call(c, "clear", {doubleToValue(w.core, 1), doubleToValue(w.core, 0), doubleToValue(w.core, 0)});
             w.call(c, "drawTriangles", {indices});
             w.call(c, "present");
           })});
    w.call(objectToValue(self), "addEventListener", {w.s("enterFrame"), a.listener([&seen](ScriptValue e) {
             WorkerScript w;
             w.core = static_cast<PlayerVmCore*>(valueObject(e)->core());
             w.top = static_cast<PlayerToplevel*>(valueObject(e)->toplevel());
             ++seen.frames;
             ScriptValue stage = w.get(w.get(e, "currentTarget"), "stage");
             ScriptValue layer = w.top->getPublicProperty(w.get(stage, "stage3Ds"), w.core->internUintString(0));
             if (seen.frames == seen.moveAt) {
               w.set(layer, "x", intToValue(0));
               w.set(layer, "y", intToValue(0));
             }
             if (seen.frames == seen.hideAt) w.set(layer, "visible", booleanToValue(false));
           })});
    w.call(layer, "requestContext3D", {w.s("auto"), w.s("baseline")});
  };
}

class Stage3DRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAotStubRecord(&qz_aot_hostworker_record);
    char pattern[] = "/tmp/qzstage3d-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    test::hostWorkerDocument() = nullptr;
    unregisterAotStubRecord(&qz_aot_hostworker_record);
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // A bundle of the document with the descriptor's render mode.
  std::string bundle(const char* renderMode, bool square = false) {
    const std::string folder = dir_ + "/" + renderMode + (square ? "-square" : "");
    ::mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/Info.plist") << "renderMode = " << renderMode << "\n";
    const std::vector<uint8_t> bytes = stage3DSwf(square);
    std::ofstream(folder + "/main.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return folder;
  }
  HostOptions options(const std::string& folder) {
    HostOptions o;
    o.bundle = folder;
    o.headless = true;
    o.dataDir = dir_ + "/data";
    return o;
  }
  std::string dir_;
};

TEST_F(Stage3DRunTest, TheDirectModeShowsTheContextsFramesBeneathTheStage) {
  Stage3DSeen seen;
  installStage3DScript(seen);
  std::string log;
  AppController app(options(bundle("direct")), true, [&log](const std::string& l) { log += l + "\n"; });
  ASSERT_TRUE(app.launch()) << log;
  if (!app.glContexts() || app.glContexts()->engineType() != 4) GTEST_SKIP() << "no OpenGL ES context here";
  for (int i = 0; i < 4; ++i) app.tick();
  ASSERT_TRUE(seen.created) << "error " << seen.errorId << "\n" << log;
  EXPECT_EQ(seen.driverInfo.rfind("OpenGL", 0), 0u) << seen.driverInfo;
  const StageSurface& frame = app.surface();
  ASSERT_EQ(frame.width(), kStageW);
  std::string error;
  EXPECT_TRUE(frame.writePng("stage3d_host_frame.png", error)) << error;
  auto rgb = [&frame](int32_t x, int32_t y) { return frame.pixel(x, y) & 0xFFFFFF; };
  // The stage around the context's area, its red clear and the triangle the right way up.
  EXPECT_EQ(rgb(2, 2), 0xFFFFFFu);
  EXPECT_EQ(rgb(kX + kBackW + 2, kY + 10), 0xFFFFFFu);
  EXPECT_EQ(rgb(kX + 2, kY + 2), 0xFF0000u);
  EXPECT_EQ(rgb(kX + kBackW / 2, kY + 12), 0x00FF00u);
  EXPECT_EQ(rgb(kX + kBackW / 2, kY + kBackH - 6), 0x00FF00u);
  EXPECT_EQ(rgb(kX + 2, kY + kBackH - 2), 0xFF0000u);
  int red = 0, green = 0;
  for (int32_t y = kY; y < kY + kBackH; ++y)
    for (int32_t x = kX; x < kX + kBackW; ++x) {
      red += rgb(x, y) == 0xFF0000u;
      green += rgb(x, y) == 0x00FF00u;
    }
  // The triangle covers 0.8 x 0.8 of a side's half each way: about 32 % of the area.
  EXPECT_NEAR(double(green) / (kBackW * kBackH), 0.32, 0.03);
  EXPECT_EQ(red + green, kBackW * kBackH);
}

// Moved, the context's frame shows at its new place and the stage comes
// back where it was; hidden, it shows nowhere.
TEST_F(Stage3DRunTest, TheFrameFollowsTheStage3DsPlaceAndVisibility) {
  Stage3DSeen seen;
  installStage3DScript(seen);
  std::string log;
  AppController app(options(bundle("direct")), true, [&log](const std::string& l) { log += l + "\n"; });
  ASSERT_TRUE(app.launch()) << log;
  if (!app.glContexts() || app.glContexts()->engineType() != 4) GTEST_SKIP() << "no OpenGL ES context here";
  for (int i = 0; i < 4; ++i) app.tick();
  ASSERT_TRUE(seen.created) << log;
  auto rgb = [&app](int32_t x, int32_t y) { return app.surface().pixel(x, y) & 0xFFFFFF; };
  ASSERT_EQ(rgb(kX + 2, kY + 2), 0xFF0000u);
  ASSERT_EQ(rgb(2, 2), 0xFFFFFFu);
  seen.moveAt = seen.frames + 1;
  for (int i = 0; i < 2; ++i) app.tick();
  EXPECT_EQ(rgb(2, 2), 0xFF0000u);
  EXPECT_EQ(rgb(kBackW / 2, 12), 0x00FF00u);
  // Where only the old area lay, the stage again.
  EXPECT_EQ(rgb(kX + kBackW - 2, kY + kBackH - 2), 0xFFFFFFu);
  seen.hideAt = seen.frames + 1;
  for (int i = 0; i < 2; ++i) app.tick();
  EXPECT_EQ(rgb(2, 2), 0xFFFFFFu);
  EXPECT_EQ(rgb(kBackW / 2, 12), 0xFFFFFFu);
}

// Mode 4 composes on the GPU: the context's frame beneath, the stage's
// shapes over it, its background around it.
TEST_F(Stage3DRunTest, TheDirectDisplayComposesTheStageOverTheContextsFrame) {
  Stage3DSeen seen;
  installStage3DScript(seen);
  std::string log;
  AppController app(options(bundle("direct", true)), true, [&log](const std::string& l) { log += l + "\n"; });
  ASSERT_TRUE(app.launch()) << log;
  if (!app.glContexts() || app.glContexts()->engineType() != 4) GTEST_SKIP() << "no OpenGL ES context here";
  for (int i = 0; i < 4; ++i) app.tick();
  ASSERT_TRUE(seen.created) << "error " << seen.errorId << "\n" << log;
  ASSERT_NE(app.directDisplay(), nullptr) << log;
  EXPECT_NE(log.find("rendering mode 4: the stage is composed and presented on the GPU"), std::string::npos) << log;
  EXPECT_EQ(log.find("rendering mode 4 stopped"), std::string::npos) << log;
  EXPECT_GT(app.directDisplay()->framesDrawn(), 0);
  EXPECT_GT(app.directDisplay()->pixelsRead(), 0);
  const StageSurface& frame = app.surface();
  std::string error;
  EXPECT_TRUE(frame.writePng("stage3d_direct_frame.png", error)) << error;
  auto rgb = [&frame](int32_t x, int32_t y) { return frame.pixel(x, y) & 0xFFFFFF; };
  EXPECT_EQ(rgb(2, 2), 0xFFFFFFu);
  EXPECT_EQ(rgb(kX + kBackW + 2, kY + 10), 0xFFFFFFu);
  EXPECT_EQ(rgb(kX + 2, kY + 2), 0xFF0000u);
  EXPECT_EQ(rgb(kX + kBackW / 2, kY + 12), 0x00FF00u);
  EXPECT_EQ(rgb(kX + kBackW / 2 + 8, kY + kBackH - 6), 0x00FF00u);
  // The square over both, the stage's white below the context's area.
  for (int32_t y = kSquareY; y < kSquareY + kSquareSide; ++y)
    for (int32_t x = kSquareX; x < kSquareX + kSquareSide; ++x) ASSERT_EQ(rgb(x, y), 0x0000FFu) << x << "," << y;
  EXPECT_EQ(rgb(kSquareX - 1, kSquareY + 2), 0xFF0000u);
  EXPECT_EQ(rgb(kSquareX + 2, kY + kBackH + 2), 0xFFFFFFu);
  // The frame follows a move of the context's area, composed again.
  seen.moveAt = seen.frames + 1;
  for (int i = 0; i < 2; ++i) app.tick();
  EXPECT_EQ(rgb(2, 2), 0xFF0000u);
  EXPECT_EQ(rgb(kBackW / 2, 12), 0x00FF00u);
  EXPECT_EQ(rgb(kX + kBackW - 2, kY + kBackH - 2), 0xFFFFFFu);
  EXPECT_EQ(rgb(kSquareX + 2, kSquareY + 2), 0x0000FFu);
}

TEST_F(Stage3DRunTest, OtherRenderModesAnswerWithError3702) {
  for (const char* mode : {"cpu", "gpu"}) {
    Stage3DSeen seen;
    installStage3DScript(seen);
    std::string log;
    AppController app(options(bundle(mode)), true, [&log](const std::string& l) { log += l + "\n"; });
    ASSERT_TRUE(app.launch()) << log;
    for (int i = 0; i < 3; ++i) app.tick();
    EXPECT_FALSE(seen.created) << mode;
    EXPECT_EQ(seen.errorId, 3702) << mode << "\n" << log;
    EXPECT_EQ(app.surface().pixel(kX + 2, kY + 2) & 0xFFFFFF, 0xFFFFFFu) << mode;
  }
}

}  // namespace
}  // namespace qz
