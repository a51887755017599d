// A Stage3D context in the host: content of a bundle whose descriptor asks
// for the direct render mode requests a context, clears it, draws a
// triangle and presents, and the host's frame shows it beneath the stage;
// in the other render modes the request ends with error 3702.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "blocks/HostWorkerBlock.h"
#include "display/events/ApiPlayerTest.h"
#include "host/ios/AppController.h"
#include "host/ios/DirectStageDisplay.h"
#include "host/ios/GlContexts.h"
#include "host/ios/HostOptions.h"
#include "memory/gc/GC.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/gl/stage3d/GlStage3DLayer.h"
#include "hostworker_block.h"
#include "player/workers/WorkerWorld.h"
#include "support/gpu3d/ZeklAssembler.h"
#include "swf/SwfWriter.h"
#include "StageVideoScene.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"

#if QZ_HAVE_GLES2
#include <GLES2/gl2.h>
#endif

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
  // The frame at which it clears its context to cyan and presents (-1: never).
  int32_t cyanAt = -1;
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
             if (seen.frames == seen.cyanAt) {
               ScriptValue c = w.get(layer, "context3D");
               w.call(c, "clear", {doubleToValue(w.core, 0), doubleToValue(w.core, 1), doubleToValue(w.core, 1)});
               w.call(c, "present");
             }
           })});
    w.call(layer, "requestContext3D", {w.s("auto"), w.s("baseline")});
  };
}

// ---- Asynchronous uploads and threaded submission in the host

constexpr int32_t kTexels = 8;

uint32_t texel(int32_t x, int32_t y) {
  return 0xFF000000u | uint32_t(x * 32) << 16 | uint32_t(y * 32) << 8 | uint32_t((x ^ y) * 32 + 16);
}

// What the content of the upload script did and saw. `held` keeps its
// objects alive between frames (a stack-like collector root once the
// player exists: zero-count reaping pins only what stacks point into).
struct UploadRun {
  ScriptValue held[8] = {kNullObjectValue, kNullObjectValue, kNullObjectValue, kNullObjectValue,
                         kNullObjectValue, kNullObjectValue, kNullObjectValue, kNullObjectValue};
  enum Slot { kContext, kAsync, kSync, kIndices, kOut, kBitmap, kLate };
  AppController* app = nullptr;
  int32_t frames = 0, readyFrame = -1, errorId = 0, lateErrorId = 0;
  bool lateReady = false;
  int32_t drawnFrames = 0;
  /// Pairs of draws a frame: enough to wrap the submission ring many times.
  int32_t repeats = 150;
  /// At this drawn frame, after its draws are queued: the layer loses its
  /// GL, or the script disposes of its context (-1: never).
  int32_t loseAt = -1, disposeAt = -1;
  bool lost = false, disposed = false;
  std::string driverAfterDispose;
  std::vector<uint32_t> sampled;  ///< drawToBitmapData of the first drawn frame, top row first.
};

gl::GlStage3DLayer* primaryLayer(AppController* app) {
  host::DirectStageDisplay* d = app ? app->directDisplay() : nullptr;
  return d ? static_cast<gl::GlStage3DLayer*>(d->direct()->primaryStage3DLayer()) : nullptr;
}

WorkerScript scriptOf(ScriptValue v) {
  WorkerScript w;
  w.core = static_cast<PlayerVmCore*>(valueObject(v)->core());
  w.top = static_cast<PlayerToplevel*>(valueObject(v)->toplevel());
  return w;
}

ScriptValue listenerIn(const WorkerScript& w, test::Listener::Body body) {
  test::ApiCalls a;
  a.core = w.core;
  a.top = w.top;
  return a.listener(std::move(body));
}

// A listener that keeps an ErrorEvent's number.
ScriptValue errorInto(const WorkerScript& w, int32_t& into) {
  return listenerIn(w, [&into](ScriptValue e) { into = valueToInt32(scriptOf(e).get(e, "errorID")); });
}

// Its document: once it has a context, an 8 x 8 bitmap goes into one
// texture asynchronously and into another synchronously; from the frame
// after "textureReady", each frame draws the first texture on the left
// half and the second on the right half, `repeats` times over, reads the
// first such frame back and presents.
void installUploadScript(UploadRun& run) {
  test::hostWorkerEntry() = [](PlayerVmCore*) {};
  test::hostWorkerDocument() = [&run](ScriptObject* self) {
    WorkerScript w = scriptOf(objectToValue(self));
    ScriptValue stage = w.get(objectToValue(self), "stage");
    ScriptValue layer = w.top->getPublicProperty(w.get(stage, "stage3Ds"), w.core->internUintString(0));
    w.set(layer, "x", intToValue(kX));
    w.set(layer, "y", intToValue(kY));
    w.call(layer, "addEventListener", {w.s("error"), errorInto(w, run.errorId)});
    w.call(layer, "addEventListener", {w.s("context3DCreate"), listenerIn(w, [&run](ScriptValue e) {
             WorkerScript w = scriptOf(e);
             ScriptValue c = w.get(w.get(e, "target"), "context3D");
             run.held[UploadRun::kContext] = c;
             w.call(c, "configureBackBuffer", {intToValue(kBackW), intToValue(kBackH), intToValue(0),
                                               booleanToValue(false)});
             ScriptValue bmp = w.make(w.api(abc_apilib::kClass_BitmapData),
                                      {intToValue(kTexels), intToValue(kTexels), booleanToValue(false), intToValue(0)});
             run.held[UploadRun::kBitmap] = bmp;
             for (int32_t y = 0; y < kTexels; ++y)
               for (int32_t x = 0; x < kTexels; ++x)
                 w.call(bmp, "setPixel32", {intToValue(x), intToValue(y), doubleToValue(w.core, texel(x, y))});
             ScriptValue texture[2];
             for (ScriptValue& t : texture)
               t = w.call(c, "createTexture", {intToValue(kTexels), intToValue(kTexels), w.s("bgra"), kFalseValue});
             run.held[UploadRun::kAsync] = texture[0];
             run.held[UploadRun::kSync] = texture[1];
             w.call(texture[0], "addEventListener",
                    {w.s("textureReady"), listenerIn(w, [&run](ScriptValue) { run.readyFrame = run.frames; })});
             w.call(texture[0], "addEventListener", {w.s("error"), errorInto(w, run.errorId)});
             w.call(texture[0], "uploadFromBitmapDataAsync", {bmp});
             w.call(texture[1], "uploadFromBitmapData", {bmp});
             ScriptValue p = w.call(c, "createProgram");
             w.call(p, "upload", {program(w, "vertex\n mov o0, a0\n mov v0, a1"),
                                  program(w, "fragment\n tex t0, v0, s0<2d,nearest,mipnone,clamp>\n mov o0, t0")});
             // Two quads, left and right, with the texture's top row at the top.
             ScriptValue vertices = w.call(c, "createVertexBuffer", {intToValue(8), intToValue(5)});
             w.call(vertices, "uploadFromVector",
                    {numberVector(w, {-1, 1, 0, 0, 0, 0, 1, 0, 1, 0, -1, -1, 0, 0, 1, 0, -1, 0, 1, 1,
                                      0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, -1, 0, 0, 1, 1, -1, 0, 1, 1}),
                     intToValue(0), intToValue(8)});
             ScriptValue indices = w.call(c, "createIndexBuffer", {intToValue(12)});
             w.call(indices, "uploadFromVector",
                    {uintVector(w, {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}), intToValue(0), intToValue(12)});
             run.held[UploadRun::kIndices] = indices;
             w.call(c, "setProgram", {p});
             w.call(c, "setVertexBufferAt", {intToValue(0), vertices, intToValue(0), w.s("float3")});
             w.call(c, "setVertexBufferAt", {intToValue(1), vertices, intToValue(3), w.s("float2")});
             run.held[UploadRun::kOut] = w.make(w.api(abc_apilib::kClass_BitmapData),
                                                {intToValue(kBackW), intToValue(kBackH), kTrueValue, intToValue(0)});
           })});
    w.call(objectToValue(self), "addEventListener", {w.s("enterFrame"), listenerIn(w, [&run](ScriptValue e) {
             WorkerScript w = scriptOf(e);
             ++run.frames;
             ScriptValue c = run.held[UploadRun::kContext];
             if (!isObjectValue(c) || run.readyFrame < 0 || run.readyFrame == run.frames || run.lost || run.disposed)
               return;
             w.call(c, "clear", {doubleToValue(w.core, 0), doubleToValue(w.core, 0), doubleToValue(w.core, 0)});
             ScriptValue indices = run.held[UploadRun::kIndices];
             for (int32_t k = 0; k < run.repeats; ++k) {
               w.call(c, "setTextureAt", {intToValue(0), run.held[UploadRun::kAsync]});
               w.call(c, "drawTriangles", {indices, intToValue(0), intToValue(2)});
               w.call(c, "setTextureAt", {intToValue(0), run.held[UploadRun::kSync]});
               w.call(c, "drawTriangles", {indices, intToValue(6), intToValue(2)});
             }
             if (run.drawnFrames == run.loseAt || run.drawnFrames == run.disposeAt) {
               // With the frame's draws still queued: a late asynchronous upload, then the loss or the dispose.
               ScriptValue late =
                   w.call(c, "createTexture", {intToValue(kTexels), intToValue(kTexels), w.s("bgra"), kFalseValue});
               run.held[UploadRun::kLate] = late;
               w.call(late, "addEventListener", {w.s("error"), errorInto(w, run.lateErrorId)});
               w.call(late, "addEventListener",
                      {w.s("textureReady"), listenerIn(w, [&run](ScriptValue) { run.lateReady = true; })});
               if (run.drawnFrames == run.loseAt) {
                 run.lost = true;
                 primaryLayer(run.app)->setDisabled(true);
                 w.call(late, "uploadFromBitmapDataAsync", {run.held[UploadRun::kBitmap]});
                 w.call(c, "present");
               } else {
                 run.disposed = true;
                 w.call(late, "uploadFromBitmapDataAsync", {run.held[UploadRun::kBitmap]});
                 w.call(c, "dispose");
                 run.driverAfterDispose = w.text(w.get(c, "driverInfo"));
               }
               return;
             }
             if (run.drawnFrames++ == 0) {
               ScriptValue out = run.held[UploadRun::kOut];
               w.call(c, "drawToBitmapData", {out});
               for (int32_t y = 0; y < kBackH; ++y)
                 for (int32_t x = 0; x < kBackW; ++x)
                   run.sampled.push_back(
                       uint32_t(valueToNumber(w.call(out, "getPixel32", {intToValue(x), intToValue(y)}))));
             }
             w.call(c, "present");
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

// A resize makes the direct display anew at the new size: the context's
// device draws through the new one (its layer goes over to it), its next
// frame shows in its place with the stage around it.
TEST_F(Stage3DRunTest, TheContextDrawsOnAfterTheDisplayWasResized) {
  Stage3DSeen seen;
  installStage3DScript(seen);
  std::string log;
  AppController app(options(bundle("direct", true)), true, [&log](const std::string& l) { log += l + "\n"; });
  ASSERT_TRUE(app.launch()) << log;
  if (!app.glContexts() || app.glContexts()->engineType() != 4) GTEST_SKIP() << "no OpenGL ES context here";
  for (int i = 0; i < 4; ++i) app.tick();
  ASSERT_TRUE(seen.created) << "error " << seen.errorId << "\n" << log;
  gl::GlStage3DLayer* layer = primaryLayer(&app);
  ASSERT_NE(layer, nullptr);
  app.viewBoundsChanged(kStageW + 32, kStageH + 16);
  seen.cyanAt = seen.frames + 1;
  for (int i = 0; i < 3; ++i) app.tick();
  EXPECT_EQ(log.find("rendering mode 4 stopped"), std::string::npos) << log;
  EXPECT_EQ(primaryLayer(&app), layer) << "the same layer, the new display's";
  const StageSurface& frame = app.surface();
  ASSERT_EQ(frame.width(), kStageW + 32);
  std::string error;
  EXPECT_TRUE(frame.writePng("stage3d_direct_frame_resized.png", error)) << error;
  auto rgb = [&frame](int32_t x, int32_t y) { return frame.pixel(x, y) & 0xFFFFFF; };
  EXPECT_EQ(rgb(2, 2), 0xFFFFFFu);
  EXPECT_EQ(rgb(kX + 2, kY + 2), 0x00FFFFu) << "the context's new frame";
  EXPECT_EQ(rgb(kX + kBackW - 2, kY + kBackH - 2), 0x00FFFFu);
  EXPECT_EQ(rgb(kX + kBackW + 2, kY + 10), 0xFFFFFFu);
  EXPECT_EQ(rgb(kStageW + 20, kStageH + 8), 0xFFFFFFu) << "the view's new part";
  // The stage's square over the context's frame.
  EXPECT_EQ(rgb(kSquareX + 2, kSquareY + 2), 0x0000FFu);
  EXPECT_EQ(rgb(kSquareX + 2, kY + kBackH + 2), 0xFFFFFFu);
#if QZ_HAVE_GLES2
  // Wider than any drawable the GL makes: the display stops, the CPU shows
  // the stage, and the layer, left without a display, has lost its GL.
  GLint renderbuffer = 0, texture = 0;
  {
    host::MainContextScope current(app.glContexts());
    ASSERT_TRUE(current.current());
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
  }
  const int32_t tooWide = std::max(renderbuffer, texture) + 64;
  if (tooWide > 40000) return;
  app.viewBoundsChanged(tooWide, kStageH);
  seen.cyanAt = seen.frames + 1;
  for (int i = 0; i < 3; ++i) app.tick();
  EXPECT_NE(log.find("rendering mode 4 stopped"), std::string::npos) << log;
  EXPECT_EQ(layer->display(), nullptr);
  EXPECT_TRUE(layer->disabled());
  ASSERT_EQ(frame.width(), tooWide);
  EXPECT_EQ(rgb(2, 2), 0xFFFFFFu);
  EXPECT_EQ(rgb(kSquareX + 2, kSquareY + 2), 0x0000FFu);
#endif
}

// A stage video under a Stage3D's frame in mode 4: the context's frame over
// the picture in its area, the stage's square over both, and around the
// area the picture as the CPU shows it (mode 1, whose request for a context
// fails) within two levels a channel. (The host's devices draw offscreen and
// the display composes their frames over the planes; the layer's tests
// cover a device drawing into the drawable itself.)
TEST_F(Stage3DRunTest, AStageVideoShowsBeneathTheContextsFrameAsOnTheCpu) {
  const test::StageVideoScene scene;
  const SRECT viewport{0, kStageW, 0, kStageH};  // the picture's size: the whole stage
  static_assert(kStageW == test::StageVideoScene::kVw && kStageH == test::StageVideoScene::kVh);
  const char* modes[] = {"cpu", "direct"};
  std::vector<uint32_t> frames[2];
  for (int m = 0; m < 2; ++m) {
    Stage3DSeen seen;
    installStage3DScript(seen);
    std::string log;
    AppController app(options(bundle(modes[m], true)), true, [&log](const std::string& l) { log += l + "\n"; });
    ASSERT_TRUE(app.launch()) << log;
    if (m == 1 && (!app.glContexts() || app.glContexts()->engineType() != 4))
      GTEST_SKIP() << "no OpenGL ES context here";
    for (int i = 0; i < 4; ++i) app.tick();
    video::StageVideoObject* v = scene.show(app, false, &viewport);
    ASSERT_NE(v, nullptr) << modes[m];
    if (m == 1) {
      ASSERT_TRUE(seen.created) << "error " << seen.errorId << "\n" << log;
      EXPECT_EQ(v->planeSurface()->surfaceKind(), VideoSurface::kGpuKind);
      ASSERT_NE(primaryLayer(&app), nullptr);
      // The device's next frame, with the picture shown.
      seen.cyanAt = seen.frames + 2;
    }
    for (int i = 0; i < 4; ++i) app.tick();
    EXPECT_EQ(log.find("stopped"), std::string::npos) << log;
    frames[m] = test::frameOf(app);
    std::string error;
    EXPECT_TRUE(app.surface().writePng(std::string("stage3d_stage_video_") + modes[m] + ".png", error)) << error;
  }
  auto at = [&](int m, int32_t x, int32_t y) { return frames[m][size_t(y) * kStageW + size_t(x)] & 0xFFFFFFu; };
  int worst = 0, wx = 0, wy = 0, wrongArea = 0;
  for (int32_t y = 0; y < kStageH; ++y)
    for (int32_t x = 0; x < kStageW; ++x) {
      const bool square = x >= kSquareX && x < kSquareX + kSquareSide && y >= kSquareY && y < kSquareY + kSquareSide;
      const bool area = x >= kX && x < kX + kBackW && y >= kY && y < kY + kBackH;
      if (square) {
        EXPECT_EQ(at(1, x, y), 0x0000FFu);
      } else if (area) {
        wrongArea += at(1, x, y) != 0x00FFFFu;
      } else {
        int d = 0;
        for (int sh = 0; sh < 24; sh += 8)
          d = std::max(d, std::abs(int((at(0, x, y) >> sh) & 255) - int((at(1, x, y) >> sh) & 255)));
        if (d > worst) worst = d, wx = x, wy = y;
      }
    }
  std::printf("[ frame    ] stage video beneath the context's frame: worst channel difference %d at %d,%d\n",
              worst, wx, wy);
  EXPECT_LE(worst, 2) << "at " << wx << "," << wy;
  EXPECT_EQ(wrongArea, 0) << "the device's frame over the picture";
  EXPECT_NE(at(1, 4, 4), 0xFFFFFFu) << "the picture shows, not the stage's background";
  EXPECT_NE(at(1, 4, 4), at(1, 90, 60)) << "the picture is not one colour";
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

// The host's direct mode gives the content's Stage3D both worker paths: an
// asynchronous upload runs on its worker through a context of the main
// context's share group and answers "textureReady" with the texels a
// synchronous upload leaves, and the frames' clears and draws run on the
// submission worker, between the player thread's own GL uses, with the
// frames a synchronous device shows.
TEST_F(Stage3DRunTest, TheDirectModeUploadsAndSubmitsOnWorkersWithTheSynchronousPictures) {
  std::vector<uint32_t> shown[2];
  for (const bool threaded : {true, false}) {
    UploadRun run;
    installUploadScript(run);
    std::string log;
    HostOptions o = options(bundle("direct"));
    o.threadedSubmission3D = threaded;
    AppController app(o, true, [&log](const std::string& l) { log += l + "\n"; });
    run.app = &app;
    ASSERT_TRUE(app.launch()) << log;
    if (!app.glContexts() || app.glContexts()->engineType() != 4) GTEST_SKIP() << "no OpenGL ES context here";
    CollectorRoot keep(app.player()->collector(), run.held, sizeof run.held, CollectorRoot::kStackLike);
    for (int i = 0; i < 6; ++i) app.tick();
    ASSERT_GE(run.readyFrame, 0) << "error " << run.errorId << "\n" << log;
    ASSERT_GE(run.drawnFrames, 2) << log;
    gl::GlStage3DLayer* layer = primaryLayer(&app);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->uploadRuns(), 1) << threaded;
    if (threaded) {
      EXPECT_GT(layer->workerScopes(), 2 * run.repeats * run.drawnFrames);
    } else {
      EXPECT_EQ(layer->workerScopes(), 0);
    }
    // Both halves show the bitmap's texels, 4 x 6 pixels each.
    ASSERT_EQ(run.sampled.size(), size_t(kBackW) * kBackH);
    int wrong = 0;
    for (int32_t y = 0; y < kBackH; ++y)
      for (int32_t x = 0; x < kBackW; ++x)
        wrong += (run.sampled[size_t(y) * kBackW + x] & 0xFFFFFF) != (texel((x % 32) / 4, y / 6) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0) << threaded;
    const StageSurface& frame = app.surface();
    std::string error;
    EXPECT_TRUE(frame.writePng(threaded ? "stage3d_uploads_threaded.png" : "stage3d_uploads_synchronous.png", error))
        << error;
    for (int32_t y = 0; y < frame.height(); ++y)
      for (int32_t x = 0; x < frame.width(); ++x) shown[threaded ? 0 : 1].push_back(frame.pixel(x, y));
    EXPECT_EQ(frame.pixel(kX + 2, kY + 2) & 0xFFFFFF, texel(0, 0) & 0xFFFFFF);
    EXPECT_EQ(frame.pixel(kX + kBackW - 2, kY + kBackH - 2) & 0xFFFFFF, texel(7, 7) & 0xFFFFFF);
    EXPECT_EQ(frame.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);
  }
  EXPECT_EQ(shown[0], shown[1]);
}

// With a frame's draws still queued for the submission worker and a late
// asynchronous upload started: a layer that loses its GL refuses both (the
// upload ends in 3790), and a context disposed of drains and stops its
// worker, the upload hearing nothing; the host runs on either way.
TEST_F(Stage3DRunTest, LossAndDisposalWithWorkQueuedEndCleanly) {
  for (const bool lose : {true, false}) {
    UploadRun run;
    (lose ? run.loseAt : run.disposeAt) = 1;
    installUploadScript(run);
    std::string log;
    AppController app(options(bundle("direct")), true, [&log](const std::string& l) { log += l + "\n"; });
    run.app = &app;
    ASSERT_TRUE(app.launch()) << log;
    if (!app.glContexts() || app.glContexts()->engineType() != 4) GTEST_SKIP() << "no OpenGL ES context here";
    CollectorRoot keep(app.player()->collector(), run.held, sizeof run.held, CollectorRoot::kStackLike);
    for (int i = 0; i < 6; ++i) app.tick();
    ASSERT_EQ(lose ? run.lost : run.disposed, true) << log;
    const int32_t frames = run.frames;
    for (int i = 0; i < 3; ++i) app.tick();
    EXPECT_EQ(run.frames, frames + 3);
    EXPECT_FALSE(run.lateReady) << lose;
    EXPECT_EQ(run.lateErrorId, lose ? 3790 : 0) << log;
    if (!lose) {
      EXPECT_EQ(run.driverAfterDispose.find("OpenGL"), std::string::npos) << run.driverAfterDispose;
    }
    // The main context is usable on the player's thread again.
    host::MainContextScope current(app.glContexts());
    EXPECT_TRUE(current.current());
  }
}

}  // namespace
}  // namespace qz
