// pryle.media:Camera as scripts see it, in a test player on its virtual
// clock: no camera at all, then a Y4M clip as the only camera: its names
// and settings, the copies of its frames into a BitmapData (against
// ffmpeg's conversion of the clip), and a ByteArray, the
// permission and null-argument errors, and a Video on the stage showing
// the camera's pictures the same way on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "display/list/MainStage.h"
#include "media/camera/CameraObject.h"
#include "media/camera/CameraVideoEncoder.h"
#include "media/camera/PlayerCamera.h"
#include "media/camera/CameraTestSupport.h"
#include "media/video/VideoFixtures.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "display/swf/SwfContent.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "player/platform/CameraProvider.h"
#include "player/platform/PlatformFactory.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/abc/Domain.h"
#include "vm/core/CallFrame.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/MethodEnv.h"
#include "player/platform/HeadlessPlatform.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/object/ClassClosure.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/VmCore.h"

namespace qz::test {
namespace {

using media::VideoFixtures;

constexpr int32_t kCamStageW = 120, kCamStageH = 90;
constexpr int kClipW = 96, kClipH = 64;

struct GrantingPlatform final : HeadlessPlatform {
  bool granted = true;
  int32_t permissionStatus(int32_t kind) override { return kind == 4 && granted ? 562 : 561; }
};

struct NoDebugger final : VmDebugger {
  bool onException(ThrownValue*, bool) override { return false; }
};

std::vector<std::unique_ptr<platform::CaptureDevice>> noCameras() { return {}; }

// A world whose only camera is `clip` (none when empty).
struct CameraWorld {
  explicit CameraWorld(const std::string& clip) : w(stageLayerContent(30), kCamStageW, kCamStageH) {
    if (clip.empty()) {
      platform::setCaptureDeviceLister(&noCameras);
    } else {
      platform::setCaptureDeviceLister(nullptr);
      platform::setCameraClip(clip);
    }
    auto p = std::make_unique<GrantingPlatform>();
    platform = p.get();
    w.world.player().setPlatform(std::move(p));
    w.tick();
    w.core()->setDebugger(&debugger);
  }
  ~CameraWorld() {
    w.core()->setDebugger(nullptr);
    platform::setCaptureDeviceLister(nullptr);
    platform::setCameraClip("");
  }
  ScriptValue cameraClass() { return objectToValue(w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Camera))); }
  ScriptValue getCamera() { return w.call(cameraClass(), "getCamera"); }
  int32_t intOf(ScriptValue o, const char* name) { return valueToInt32(w.get(o, name)); }
  void frame() { w.world.run(1, 100); }

  StageWorld w;
  GrantingPlatform* platform = nullptr;
  NoDebugger debugger;
};

TEST(CameraClassTest, NoCameraAnswersNullAndEmptyNames) {
  CameraWorld cw("");
  inPlayer(cw.w.world.player(), [&] {
    EXPECT_TRUE(isNullValue(cw.getCamera()));
    EXPECT_TRUE(isNullValue(cw.w.call(cw.cameraClass(), "getCamera", {stringToValue(cw.w.str("0"))})));
    EXPECT_EQ(cw.intOf(cw.w.get(cw.cameraClass(), "names"), "length"), 0);
    EXPECT_TRUE(valueToBoolean(cw.w.get(cw.cameraClass(), "isSupported")));
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(cw.cameraClass(), "permissionStatus"))), "granted");
    // A Camera a script made has no camera: zeros and nulls, setters ignored.
    ScriptValue own = cw.w.make(abc_apilib::kClass_Camera);
    EXPECT_EQ(cw.intOf(own, "width"), 0);
    EXPECT_TRUE(isNullValue(cw.w.get(own, "name")));
    cw.w.call(own, "setMode", {intToValue(320), intToValue(240), intToValue(15)});
    EXPECT_EQ(cw.intOf(own, "width"), 0);
  });
}

std::string makeClip(VideoFixtures& fx, int frames) {
  EXPECT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=10 -frames:v " + std::to_string(frames) +
                     " -pix_fmt yuv420p -f yuv4mpegpipe " + fx.path("cam.y4m")));
  return fx.path("cam.y4m");
}

TEST(CameraClassTest, TheClipIsTheCamera) {
  VideoFixtures fx;
  CameraWorld cw(makeClip(fx, 4));
  ScriptValue cam = kNullObjectValue, again = kNullObjectValue;
  CollectorRoot hold(cw.w.world.player().collector(), &cam, sizeof cam);
  CollectorRoot holdAgain(cw.w.world.player().collector(), &again, sizeof again);
  inPlayer(cw.w.world.player(), [&] {
    cam = cw.getCamera();
    ASSERT_FALSE(isNullValue(cam));
    EXPECT_EQ(cw.w.className(cam), "Camera");
    ScriptValue names = cw.w.get(cw.cameraClass(), "names");
    EXPECT_EQ(cw.intOf(names, "length"), 1);
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.call(names, "join"))), "cam.y4m");
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(cam, "name"))), "cam.y4m");
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(cam, "position"))), "unknown");
    EXPECT_EQ(cw.intOf(cam, "index"), 0);
    // The defaults, then a mode of the clip's own size.
    EXPECT_EQ(cw.intOf(cam, "bandwidth"), 16384);
    EXPECT_EQ(cw.intOf(cam, "keyFrameInterval"), 15);
    EXPECT_EQ(cw.intOf(cam, "motionLevel"), 50);
    EXPECT_EQ(valueToNumber(cw.w.get(cam, "fps")), 15);
    EXPECT_EQ(valueToNumber(cw.w.get(cam, "activityLevel")), -1);
    cw.w.call(cam, "setMode", {intToValue(kClipW), intToValue(kClipH), intToValue(10)});
    EXPECT_EQ(cw.intOf(cam, "width"), kClipW);
    EXPECT_EQ(cw.intOf(cam, "height"), kClipH);
    cw.w.call(cam, "setKeyFrameInterval", {intToValue(1000)});
    EXPECT_EQ(cw.intOf(cam, "keyFrameInterval"), 300);
    cw.w.call(cam, "setMotionLevel", {intToValue(150), intToValue(-1)});
    EXPECT_EQ(cw.intOf(cam, "motionLevel"), 100);
    EXPECT_EQ(cw.intOf(cam, "motionTimeout"), 2000);
    // The same camera object behind a second call by name, another for the default.
    again = cw.w.call(cw.cameraClass(), "getCamera", {stringToValue(cw.w.str("0"))});
    ASSERT_FALSE(isNullValue(again));
    EXPECT_NE(dynamic_cast<camera::CameraObject*>(valueObject(again))->camera,
              dynamic_cast<camera::CameraObject*>(valueObject(cam))->camera);
    EXPECT_TRUE(isNullValue(cw.w.call(cw.cameraClass(), "getCamera", {stringToValue(cw.w.str("1"))})));
  });
}

// The Video on the stage at (0, 0), the clip's size, showing the camera.
struct CameraStage {
  explicit CameraStage(const std::string& clip) : cw(clip) {
    inPlayer(cw.w.world.player(), [&] {
      cam = cw.getCamera();
      cw.w.call(cam, "setMode", {intToValue(kClipW), intToValue(kClipH), intToValue(10)});
      video = cw.w.make(abc_apilib::kClass_Video, {intToValue(kClipW), intToValue(kClipH)});
      cw.w.call(cw.w.object(cw.w.stage->stageNode()), "addChild", {video});
      cw.w.call(video, "attachCamera", {cam});
    });
  }
  std::vector<uint32_t> videoArea() {
    std::vector<uint32_t> out;
    for (int y = 0; y < kClipH; y++)
      for (int x = 0; x < kClipW; x++) out.push_back(cw.w.at(x, y));
    return out;
  }
  CameraWorld cw;
  ScriptValue cam = kNullObjectValue, video = kNullObjectValue;
  CollectorRoot holdCam{cw.w.world.player().collector(), &cam, sizeof cam};
  CollectorRoot holdVideo{cw.w.world.player().collector(), &video, sizeof video};
};

TEST(CameraClassTest, FramesCopiedEqualFfmpegsConversion) {
  VideoFixtures fx;
  const std::string clip = makeClip(fx, 4);
  // The reference: chroma taken for the pixels that share it, BT.601 video range.
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + clip +
                     " -vf scale=flags=neighbor+accurate_rnd+full_chroma_int,format=yuv444p,scale=flags=accurate_rnd "
                     "-f rawvideo -pix_fmt bgra " + fx.path("ref.bgra")));
  const std::vector<uint8_t> ref = fx.read("ref.bgra");
  const size_t frameBytes = size_t(kClipW) * kClipH * 4;
  ASSERT_EQ(ref.size(), frameBytes * 4);
  CameraStage s(clip);
  ScriptValue bitmap = kNullObjectValue, bytes = kNullObjectValue;
  CollectorRoot hold(s.cw.w.world.player().collector(), &bitmap, sizeof bitmap);
  CollectorRoot holdBytes(s.cw.w.world.player().collector(), &bytes, sizeof bytes);
  // The first step starts the camera; its first picture comes with the next.
  s.cw.frame();
  inPlayer(s.cw.w.world.player(), [&] {
    bitmap = s.cw.w.make(abc_apilib::kClass_BitmapData, {intToValue(kClipW), intToValue(kClipH)});
    const uint32_t before = BitmapDataObject::ofValue(bitmap)->core()->row(0)[0];
    s.cw.w.call(s.cam, "drawToBitmapData", {bitmap});
    EXPECT_EQ(BitmapDataObject::ofValue(bitmap)->core()->row(0)[0], before) << "no picture yet: nothing copied";
  });
  for (int f = 0; f < 3; f++) {
    SCOPED_TRACE(f);
    s.cw.frame();
    inPlayer(s.cw.w.world.player(), [&] {
      bitmap = s.cw.w.make(abc_apilib::kClass_BitmapData, {intToValue(kClipW), intToValue(kClipH)});
      s.cw.w.call(s.cam, "drawToBitmapData", {bitmap});
      bitmap::BitmapDataCore* core = BitmapDataObject::ofValue(bitmap)->core();
      int worst = 0, outside = 0;
      for (int y = 0; y < kClipH; y++)
        for (int x = 0; x < kClipW; x++) {
          const uint32_t p = core->row(y)[x];
          const uint8_t* r = &ref[size_t(f) * frameBytes + (size_t(y) * kClipW + x) * 4];
          const int d = std::max({std::abs(int(p & 255) - r[0]), std::abs(int(p >> 8 & 255) - r[1]),
                                  std::abs(int(p >> 16 & 255) - r[2])});
          // Luma or chroma beyond video range clamps in our table, not in swscale.
          if (d > 1) outside++;
          else worst = std::max(worst, d);
          EXPECT_EQ(p >> 24, 255u);
        }
      EXPECT_LE(worst, 1);
      EXPECT_LT(outside, kClipW * kClipH / 50) << "pixels off by more than 1";
      // The Video on the stage shows the same picture.
      const std::vector<uint32_t> area = s.videoArea();
      int shown = 0;
      for (int y = 0; y < kClipH; y++)
        for (int x = 0; x < kClipW; x++) {
          const uint32_t a = area[size_t(y) * kClipW + x], b = core->row(y)[x];
          for (int sh : {0, 8, 16}) shown = std::max(shown, std::abs(int(a >> sh & 255) - int(b >> sh & 255)));
        }
      EXPECT_EQ(shown, 0);
      if (f == 2) {
        std::vector<uint32_t> theirs(area.size());
        for (size_t i = 0; i < theirs.size(); i++) {
          const uint8_t* r = &ref[size_t(f) * frameBytes + i * 4];
          theirs[i] = 0xFF000000u | uint32_t(r[2]) << 16 | uint32_t(r[1]) << 8 | r[0];
        }
        std::printf("%s\n", rastertest::writeSideBySidePng(area, theirs, kClipW, kClipH, "camera_video_vs_ffmpeg").c_str());
      }
    });
  }
  inPlayer(s.cw.w.world.player(), [&] {
    bitmap = s.cw.w.make(abc_apilib::kClass_BitmapData, {intToValue(kClipW), intToValue(kClipH)});
    s.cw.w.call(s.cam, "drawToBitmapData", {bitmap});
    bitmap::BitmapDataCore* core = BitmapDataObject::ofValue(bitmap)->core();
    // A ByteArray: 10, 10, 20 x 5 is 100 words, ARGB big-endian.
    ClassClosure* byteArray = s.cw.w.top()->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
    ScriptValue argv[1] = {objectToValue(byteArray)};
    bytes = byteArray->construct(0, argv);
    ScriptValue rect = s.cw.w.make(abc_apilib::kClass_Rectangle, {intToValue(10), intToValue(10), intToValue(20), intToValue(5)});
    s.cw.w.call(s.cam, "copyToByteArray", {rect, bytes});
    EXPECT_EQ(s.cw.intOf(bytes, "length"), 400);
    EXPECT_EQ(s.cw.intOf(bytes, "position"), 400);
    auto* data = dynamic_cast<ByteArrayCore*>(dynamic_cast<ByteArrayObject*>(valueObject(bytes))->dataIO());
    ASSERT_NE(data, nullptr);
    const uint32_t p = core->row(10)[10];
    data->setPosition(0);
    EXPECT_EQ(uint32_t(data->readInt()), p | 0xFF000000u);
    // Entirely outside: nothing, position kept.
    ScriptValue outside = s.cw.w.make(abc_apilib::kClass_Rectangle, {intToValue(500), intToValue(500), intToValue(5), intToValue(5)});
    s.cw.w.call(s.cam, "copyToByteArray", {outside, bytes});
    EXPECT_EQ(s.cw.intOf(bytes, "length"), 400);
    EXPECT_EQ(s.cw.intOf(bytes, "position"), 4);
    // A Vector of 1000 keeps its length; a 10 x 10 rectangle writes its first 100 words.
    ScriptValue whole = s.cw.w.make(abc_apilib::kClass_Rectangle, {intToValue(0), intToValue(0), intToValue(40), intToValue(25)});
    ScriptValue words = s.cw.w.call(bitmap, "getVector", {whole});
    auto* vector = dynamic_cast<UIntVectorObject*>(valueObject(words));
    ASSERT_NE(vector, nullptr);
    ASSERT_EQ(vector->getLength(), 1000u);
    for (uint32_t i = 0; i < 1000; i++) vector->put(i, 7);
    ScriptValue square = s.cw.w.make(abc_apilib::kClass_Rectangle, {intToValue(5), intToValue(6), intToValue(10), intToValue(10)});
    s.cw.w.call(s.cam, "copyToVector", {square, words});
    EXPECT_EQ(vector->getLength(), 1000u);
    EXPECT_EQ(vector->at(0), core->row(6)[5] | 0xFF000000u);
    EXPECT_EQ(vector->at(99), core->row(15)[14] | 0xFF000000u);
    EXPECT_EQ(vector->at(100), 7u);
    // A rectangle larger than the frame is cut to it.
    ScriptValue big = s.cw.w.make(abc_apilib::kClass_Rectangle, {intToValue(-10), intToValue(-10), intToValue(1000), intToValue(1000)});
    s.cw.w.call(s.cam, "copyToVector", {big, words});
    EXPECT_EQ(vector->getLength(), uint32_t(kClipW * kClipH));
    EXPECT_EQ(vector->at(uint32_t(kClipW * kClipH - 1)), core->row(kClipH - 1)[kClipW - 1] | 0xFF000000u);
    // Errors: null arguments, a disposed bitmap.
    Thrown t = s.cw.w.thrown([&] { s.cw.w.call(s.cam, "drawToBitmapData", {kNullObjectValue}); });
    EXPECT_EQ(t.id, 2007);
    t = s.cw.w.thrown([&] { s.cw.w.call(s.cam, "copyToByteArray", {kNullObjectValue, bytes}); });
    EXPECT_EQ(t.id, 2007);
    EXPECT_NE(t.message.find("rect"), std::string::npos) << t.message;
    s.cw.w.call(bitmap, "dispose");
    t = s.cw.w.thrown([&] { s.cw.w.call(s.cam, "drawToBitmapData", {bitmap}); });
    EXPECT_EQ(t.id, 2015);
    // Without the permission every instance call but index and muted refuses.
    s.cw.platform->granted = false;
    t = s.cw.w.thrown([&] { s.cw.w.get(s.cam, "width"); });
    EXPECT_EQ(t.id, 3800);
    EXPECT_EQ(t.className, "PermissionError");
    EXPECT_EQ(s.cw.intOf(s.cam, "index"), 0);
    s.cw.platform->granted = true;
  });
}

// requestPermission asks the platform for the camera and the event on the
// Camera carries the answer; a Camera a script made has no camera and asks
// nothing.
TEST(CameraClassTest, RequestPermissionAsksThePlatformAndTheEventCarriesItsAnswer) {
  struct AskingCameraPlatform final : HeadlessPlatform {
    int32_t status = 561, asked = 0;
    int32_t permissionStatus(int32_t kind) override { return kind == 4 ? status : 561; }
    int32_t requestPermission(int32_t kind) override {
      if (kind == 4) ++asked, status = 564;
      return permissionStatus(kind);
    }
  };
  VideoFixtures fx;
  CameraWorld cw(makeClip(fx, 2));
  auto owned = std::make_unique<AskingCameraPlatform>();
  AskingCameraPlatform* platform = owned.get();
  cw.w.world.player().setPlatform(std::move(owned));
  ScriptValue cam = kNullObjectValue;
  CollectorRoot hold(cw.w.world.player().collector(), &cam, sizeof cam);
  inPlayer(cw.w.world.player(), [&] {
    cam = cw.getCamera();
    ASSERT_FALSE(isNullValue(cam));
    ScriptValue log = cw.w.listen(cam, {"permissionStatus"});
    ScriptValue own = cw.w.make(abc_apilib::kClass_Camera);
    cw.w.call(own, "requestPermission");
    EXPECT_EQ(platform->asked, 0);
    cw.w.call(cam, "requestPermission");
    EXPECT_EQ(platform->asked, 1);
    ASSERT_EQ(cw.intOf(log, "length"), 1);
    ScriptValue e = cw.w.top()->getPublicProperty(log, cw.w.core()->internUintString(0));
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(e, "status"))), "denied");
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(cw.cameraClass(), "permissionStatus"))), "denied");
    EXPECT_EQ(cw.w.thrown([&] { cw.w.get(cam, "width"); }).id, 3800);
  });
}

TEST(CameraClassTest, TheVideoShowsTheSameFramesOnEveryRun) {
  VideoFixtures fx;
  const std::string clip = makeClip(fx, 5);
  std::vector<std::vector<uint32_t>> runs[2];
  for (auto& run : runs) {
    CameraStage s(clip);
    for (int f = 0; f < 8; f++) {
      s.cw.frame();
      run.push_back(s.videoArea());
    }
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t f = 0; f < runs[0].size(); f++) EXPECT_EQ(runs[0][f], runs[1][f]) << "frame " << f;
  // The first step starts the camera (the stage shows through); then one
  // picture a step, and the clip starts over after its fifth.
  for (int f = 0; f < 5; f++) EXPECT_NE(runs[0][size_t(f)], runs[0][size_t(f + 1)]) << f;
  EXPECT_EQ(runs[0][1], runs[0][6]);
  EXPECT_EQ(runs[0][2], runs[0][7]);
}

// Loopback: the Video shows the camera's own H.263 output as it decodes,
// not the captured picture. The reference: the same captured pictures
// encoded by an encoder of our own with the camera's settings, written into
// an FLV, decoded by ffmpeg (each chroma sample taken for the pixels that
// share it, as the Video's surface does) and converted by swscale. Turned
// off, the Video shows the captured pictures again.
TEST(CameraClassTest, LoopbackShowsTheCamerasOwnCompressedPictures) {
  VideoFixtures fx;
  constexpr int kLoopFrames = 5;
  CameraStage s(makeClip(fx, kLoopFrames + 2));
  inPlayer(s.cw.w.world.player(), [&] {
    s.cw.w.call(s.cam, "setQuality", {intToValue(0), intToValue(70)});
    s.cw.w.call(s.cam, "setLoopback", {kTrueValue});
    EXPECT_TRUE(valueToBoolean(s.cw.w.get(s.cam, "loopback")));
  });
  ScriptValue bitmap = kNullObjectValue;
  CollectorRoot hold(s.cw.w.world.player().collector(), &bitmap, sizeof bitmap);
  struct EncoderClock {
    int64_t now = 0;
    static int64_t read(void* c) { return static_cast<EncoderClock*>(c)->now; }
  } clock;
  media::CameraVideoEncoder encoder(&EncoderClock::read, &clock);
  std::vector<uint8_t> flv = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
  std::vector<std::vector<uint32_t>> shown, captured;
  // The first step starts the camera; its first picture comes with the next.
  s.cw.frame();
  for (int f = 0; f < kLoopFrames; f++) {
    s.cw.frame();
    inPlayer(s.cw.w.world.player(), [&] {
      bitmap = s.cw.w.make(abc_apilib::kClass_BitmapData, {intToValue(kClipW), intToValue(kClipH)});
      s.cw.w.call(s.cam, "drawToBitmapData", {bitmap});
      bitmap::BitmapDataCore* core = BitmapDataObject::ofValue(bitmap)->core();
      std::vector<uint32_t> rows;
      std::vector<uint8_t> bottomUp(size_t(kClipW) * kClipH * 4);
      for (int y = 0; y < kClipH; y++)
        for (int x = 0; x < kClipW; x++) {
          const uint32_t p = core->row(y)[x];
          rows.push_back(p);
          std::memcpy(&bottomUp[(size_t(kClipH - 1 - y) * kClipW + x) * 4], &p, 4);
        }
      media::CameraFrameRecord r;
      r.quality = 70;
      r.bandwidth = 0;
      r.width = kClipW;
      r.height = kClipH;
      r.frameRate = 10;
      r.pixels = bottomUp.data();
      int32_t similarity = -1;
      std::unique_ptr<media::RtmpMessage> m = encoder.encode(r, similarity);
      ASSERT_TRUE(m) << f;
      flv.insert(flv.end(), m->header, m->header + media::RtmpMessage::kHeaderBytes);
      flv.insert(flv.end(), m->payload(), m->payload() + m->dataSize());
      const uint32_t n = media::RtmpMessage::kHeaderBytes + m->dataSize();
      for (int sh = 24; sh >= 0; sh -= 8) flv.push_back(uint8_t(n >> sh));
      clock.now += 100;
      captured.push_back(std::move(rows));
      shown.push_back(s.videoArea());
    });
  }
  fx.write("loop.flv", flv);
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("loop.flv") + " -vsync passthrough -f rawvideo -pix_fmt yuv420p " +
                     fx.path("loop.yuv")));
  // ffmpeg skips a disposable picture that follows the first key frame (it
  // holds no earlier reference yet): its pictures are matched by time.
  std::vector<int> times;
  {
    const std::string list = fx.output("ffprobe -v error -show_entries frame=pts -of csv=p=0 " + fx.path("loop.flv"));
    size_t at = 0;
    while (at < list.size()) {
      const size_t end = list.find('\n', at);
      const std::string line = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!line.empty()) times.push_back(std::atoi(line.c_str()));
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  ASSERT_GE(times.size(), size_t(kLoopFrames - 1));
  const std::vector<uint8_t> yuv = fx.read("loop.yuv");
  const size_t lumaBytes = size_t(kClipW) * kClipH, chromaBytes = lumaBytes / 4;
  ASSERT_EQ(yuv.size(), (lumaBytes + 2 * chromaBytes) * times.size());
  std::vector<uint8_t> full;
  for (size_t n = 0; n < times.size(); n++) {
    const uint8_t* f = yuv.data() + n * (lumaBytes + 2 * chromaBytes);
    full.insert(full.end(), f, f + lumaBytes);
    for (const uint8_t* plane : {f + lumaBytes, f + lumaBytes + chromaBytes})
      for (int y = 0; y < kClipH; y++)
        for (int x = 0; x < kClipW; x++) full.push_back(plane[size_t(y / 2) * (kClipW / 2) + size_t(x / 2)]);
  }
  fx.write("loop444.yuv", full);
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv444p -s 96x64 -i " + fx.path("loop444.yuv") +
                     " -f rawvideo -pix_fmt bgra " + fx.path("loop.bgra")));
  const std::vector<uint8_t> bgra = fx.read("loop.bgra");
  ASSERT_EQ(bgra.size(), lumaBytes * 4 * times.size());
  auto channels = [](uint32_t a, uint32_t b) {
    int d = 0;
    for (int sh : {0, 8, 16}) d = std::max(d, std::abs(int(a >> sh & 255) - int(b >> sh & 255)));
    return d;
  };
  for (size_t n = 0; n < times.size(); n++) {
    const size_t f = size_t(times[n] / 100);
    ASSERT_LT(f, shown.size());
    SCOPED_TRACE(f);
    std::vector<uint32_t> theirs(lumaBytes);
    int worst = 0, fromCaptured = 0;
    for (size_t i = 0; i < lumaBytes; i++) {
      const uint8_t* p = &bgra[(n * lumaBytes + i) * 4];
      theirs[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      worst = std::max(worst, channels(shown[f][i], theirs[i]));
      fromCaptured = std::max(fromCaptured, channels(shown[f][i], captured[f][i]));
    }
    EXPECT_LE(worst, 4) << "the Video against ffmpeg's decode of the same stream";
    EXPECT_GT(fromCaptured, 4) << "the Video shows the compressed picture, not the captured one";
    if (n + 1 == times.size())
      std::printf("%s\n", rastertest::writeSideBySidePng(shown[f], theirs, kClipW, kClipH,
                                                         "camera_loopback_vs_ffmpeg").c_str());
  }
  // Off again: the captured picture as it is.
  inPlayer(s.cw.w.world.player(), [&] { s.cw.w.call(s.cam, "setLoopback", {kFalseValue}); });
  s.cw.frame();
  inPlayer(s.cw.w.world.player(), [&] {
    bitmap = s.cw.w.make(abc_apilib::kClass_BitmapData, {intToValue(kClipW), intToValue(kClipH)});
    s.cw.w.call(s.cam, "drawToBitmapData", {bitmap});
    bitmap::BitmapDataCore* core = BitmapDataObject::ofValue(bitmap)->core();
    const std::vector<uint32_t> area = s.videoArea();
    int worst = 0;
    for (int y = 0; y < kClipH; y++)
      for (int x = 0; x < kClipW; x++) worst = std::max(worst, channels(area[size_t(y) * kClipW + x], core->row(y)[x]));
    EXPECT_EQ(worst, 0);
  });
}

// Cameras by name only, for the device list's tests: sizes, no pictures.
std::vector<std::string> gDeviceNames;

struct NamedDevice final : platform::CaptureDevice {
  explicit NamedDevice(std::string n) : label(std::move(n)) {}
  std::string name() const override { return label; }
  std::vector<platform::CaptureSize> sizes() const override { return {{160, 120}, {640, 480}}; }
  bool start(int32_t, int32_t, int32_t, FrameListener, void*) override { return false; }
  void stop() override {}
  bool lockPicture(platform::CapturePicture&) override { return false; }
  void unlockPicture() override {}
  std::string label;
};

std::vector<std::unique_ptr<platform::CaptureDevice>> namedDevices() {
  std::vector<std::unique_ptr<platform::CaptureDevice>> out;
  for (const std::string& n : gDeviceNames) out.push_back(std::make_unique<NamedDevice>(n));
  return out;
}

// A world whose cameras are `gDeviceNames` as they are at each listing.
struct NamedCameraWorld : CameraWorld {
  explicit NamedCameraWorld(std::vector<std::string> names) : CameraWorld("") {
    gDeviceNames = std::move(names);
    platform::setCaptureDeviceLister(&namedDevices);
  }
  ~NamedCameraWorld() { gDeviceNames.clear(); }
  // pryle.media's package function scanHardware, called from the root movie's code.
  void scanHardware() {
    PlayerVmCore* core = w.core();
    Namespace* ns = core->uniqueNamespace(core->makeNamespace(core->internLatin1Chars("pryle.media"),
                                                              uint32_t(NamespaceKind::Public), core->apiVersion()));
    Multiname mn(ns, core->internLatin1Chars("scanHardware"));
    SwfContent* root = w.stage->rootTimeline();
    ScriptEnv* script = DomainManager::findScriptEnvInDomain(root->scriptState().domainEnvironment(), mn);
    ASSERT_NE(script, nullptr);
    ScriptObject* global = script->ensureGlobal();
    ScriptValue argv[1] = {objectToValue(global)};
    CallFrame frame;
    frame.setCodeContext(core->movieScriptContext(root));
    frame.enter(core);
    w.top()->callProperty(objectToValue(global), &mn, 0, argv, global->dispatchTable());
    frame.exit(core);
  }
  std::string names() { return utf8String(valueToString(w.core(), w.call(w.get(cameraClass(), "names"), "join"))); }
  ScriptValue byName(const char* name) { return w.call(cameraClass(), "getCamera", {stringToValue(w.str(name))}); }
  media::PlayerCamera* cameraOf(ScriptValue v) { return dynamic_cast<camera::CameraObject*>(valueObject(v))->camera; }
};

// scanHardware: a camera still present keeps its source (its settings and
// the player-side camera scripts hold) under its new index; one that
// vanished while in use stays under the name "-1" (index -1, not among the
// names); a vanished one nobody asked for goes.
TEST(CameraClassTest, ScanHardwareKeepsPresentCamerasAndRetiresVanishedOnesInUse) {
  NamedCameraWorld cw({"Alpha", "Beta"});
  ScriptValue held[3] = {kNullObjectValue, kNullObjectValue, kNullObjectValue};
  CollectorRoot hold(cw.w.world.player().collector(), held, sizeof held);
  ScriptValue &alpha = held[0], &beta = held[1], &again = held[2];
  inPlayer(cw.w.world.player(), [&] {
    EXPECT_EQ(cw.names(), "Alpha,Beta");
    // Cameras are named by index: a device's own name or an unknown one finds none.
    EXPECT_TRUE(isNullValue(cw.byName("Alpha")));
    EXPECT_TRUE(isNullValue(cw.byName("2")));
    alpha = cw.byName("0");
    beta = cw.byName("1");
    ASSERT_FALSE(isNullValue(alpha));
    ASSERT_FALSE(isNullValue(beta));
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(beta, "name"))), "Beta");
    cw.w.call(beta, "setKeyFrameInterval", {intToValue(7)});
    // Nothing changed: nothing moves.
    cw.scanHardware();
    EXPECT_EQ(cw.names(), "Alpha,Beta");
    EXPECT_EQ(cw.intOf(alpha, "index"), 0);
    EXPECT_EQ(cw.intOf(beta, "index"), 1);
    // Alpha unplugged, Gamma plugged in.
    gDeviceNames = {"Beta", "Gamma"};
    cw.scanHardware();
    EXPECT_EQ(cw.names(), "Beta,Gamma");
    EXPECT_EQ(cw.intOf(beta, "index"), 0);
    EXPECT_EQ(cw.intOf(beta, "keyFrameInterval"), 7);
    EXPECT_EQ(cw.intOf(alpha, "index"), -1);
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(alpha, "name"))), "Alpha");
    again = cw.byName("0");
    EXPECT_EQ(cw.cameraOf(again), cw.cameraOf(beta)) << "the same camera under its new index";
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(cw.byName("1"), "name"))), "Gamma");
    // Beta goes as well: retired beside Alpha; Gamma takes index 0.
    gDeviceNames = {"Gamma"};
    cw.scanHardware();
    EXPECT_EQ(cw.names(), "Gamma");
    EXPECT_EQ(cw.intOf(beta, "index"), -1);
    EXPECT_EQ(cw.intOf(alpha, "index"), -1);
    EXPECT_EQ(cw.intOf(beta, "keyFrameInterval"), 7);
    // Gamma was asked for ("1" above): retired too. With no device at all
    // nothing is found by index.
    gDeviceNames = {};
    cw.scanHardware();
    EXPECT_EQ(cw.names(), "");
    EXPECT_TRUE(isNullValue(cw.byName("0")));
    // Alpha again is a new source: the retired one keeps "-1".
    gDeviceNames = {"Alpha"};
    cw.scanHardware();
    EXPECT_EQ(cw.names(), "Alpha");
    again = cw.byName("0");
    EXPECT_NE(cw.cameraOf(again), cw.cameraOf(alpha));
    EXPECT_EQ(cw.intOf(again, "keyFrameInterval"), 15);
    EXPECT_EQ(cw.intOf(alpha, "index"), -1);
  });
}

// A vanished camera nobody asked for is not kept.
TEST(CameraClassTest, ScanHardwareDropsVanishedCamerasNobodyUses) {
  NamedCameraWorld cw({"Alpha", "Beta"});
  inPlayer(cw.w.world.player(), [&] {
    EXPECT_EQ(cw.names(), "Alpha,Beta");
    gDeviceNames = {"Beta"};
    cw.scanHardware();
    EXPECT_EQ(cw.names(), "Beta");
    media::CameraRegistry* r = media::CameraRegistry::of(cw.w.world.player(), false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getCamera("-1"), nullptr);
  });
}

// The default camera: the setting "defaultcamera" names it; with the setting
// empty the first camera whose name has neither "vfw" nor "ati" (in any case)
// is chosen and its name stored; nothing matching gives index "0".
TEST(CameraClassTest, TheDefaultCameraFollowsTheSetting) {
  struct Row {
    std::vector<std::string> devices;
    std::string setting, index, stored;
  };
  const Row rows[] = {
      {{"USB Cam", "Other"}, "", "0", "USB Cam"},
      {{"ATI TV Wonder", "USB Cam", "Other"}, "", "1", "USB Cam"},
      {{"My VFW bridge", "Radeon ati", "Cam"}, "", "2", "Cam"},
      {{"USB Cam", "Other"}, "Other", "1", "Other"},
      {{"USB Cam", "Other"}, "Missing", "0", "Missing"},
      {{"vfw", "ATI"}, "", "0", ""},
      {{}, "", "0", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting + " " + std::to_string(row.devices.size()));
    NamedCameraWorld cw(row.devices);
    inPlayer(cw.w.world.player(), [&] {
      PlayerSettingsStore& settings = cw.w.world.player().settingsStore();
      settings.setValue("defaultcamera", SettingValue::ofText(row.setting));
      media::CameraRegistry* r = media::CameraRegistry::of(cw.w.world.player(), true);
      EXPECT_EQ(r->defaultCameraName(), row.index);
      EXPECT_EQ(settings.getString("defaultcamera"), row.stored);
      ScriptValue cam = cw.getCamera();
      if (row.devices.empty()) {
        EXPECT_TRUE(isNullValue(cam));
      } else {
        ASSERT_FALSE(isNullValue(cam));
        EXPECT_EQ(cw.intOf(cam, "index"), std::atoi(row.index.c_str()));
      }
    });
  }
}

// getCamera gives one camera a source, kind of request and security
// domain: the same object again from the same domain, another from another.
TEST(CameraClassTest, GetCameraReusesACameraWithinOneSecurityDomain) {
  NamedCameraWorld cw({"Alpha"});
  inPlayer(cw.w.world.player(), [&] {
    SecurityContextRegistry& contexts = cw.w.world.player().securityRegistry();
    SecurityContext* one = contexts.contextForUrl("http://127.0.0.1/one.swf", 30, true);
    SecurityContext* same = contexts.contextForUrl("http://127.0.0.1/other.swf", 30, true);
    SecurityContext* two = contexts.contextForUrl("http://127.0.0.2/two.swf", 30, true);
    media::PlayerCamera *first = nullptr, *second = nullptr, *sameDomain = nullptr, *otherDomain = nullptr,
                        *otherDefault = nullptr;
    {
      CurrentSecurityContextScope scope(&cw.w.world.player(), one);
      first = cw.cameraOf(cw.byName("0"));
      second = cw.cameraOf(cw.byName("0"));
    }
    {
      CurrentSecurityContextScope scope(&cw.w.world.player(), same);
      sameDomain = cw.cameraOf(cw.byName("0"));
    }
    {
      CurrentSecurityContextScope scope(&cw.w.world.player(), two);
      otherDomain = cw.cameraOf(cw.byName("0"));
      otherDefault = cw.cameraOf(cw.getCamera());
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, sameDomain);
    EXPECT_NE(first, otherDomain);
    EXPECT_NE(otherDomain, otherDefault) << "a request without a name has a camera of its own";
    EXPECT_EQ(first->source(), otherDomain->source());
    EXPECT_EQ(otherDefault->source(), first->source());
  });
}

// The statics reach the cameras through the platform factory's camera
// provider: a factory that gives none has no camera at all, and one whose
// provider says the device has no camera hardware makes isSupported false.
TEST(CameraClassTest, TheStaticsGoThroughThePlatformFactorysCameraProvider) {
  struct NoHardware final : CameraProvider {
    bool isSupported() override { return false; }
    ScriptObject* getCamera(MethodEnv* env, String* name) override { return base()->getCamera(env, name); }
    ArrayObject* names(MethodEnv* env) override { return base()->names(env); }
    String* permissionStatus(MethodEnv* env) override { return base()->permissionStatus(env); }
    void refreshDeviceLists(MethodEnv* env) override { base()->refreshDeviceLists(env); }
    static CameraProvider* base() { return defaultCameraProvider(); }
  };
  struct Factory final : PlatformFactory {
    CameraProvider* provider = nullptr;
    CameraProvider* cameraProvider() override { return provider; }
  };
  NamedCameraWorld cw({"Alpha"});
  auto owned = std::make_unique<Factory>();
  Factory* factory = owned.get();
  cw.w.world.player().setPlatformFactory(std::move(owned));
  NoHardware noHardware;
  inPlayer(cw.w.world.player(), [&] {
    // None: no camera, no names, not supported.
    EXPECT_TRUE(isNullValue(cw.getCamera()));
    EXPECT_TRUE(isNullValue(cw.byName("0")));
    EXPECT_EQ(cw.intOf(cw.w.get(cw.cameraClass(), "names"), "length"), 0);
    EXPECT_FALSE(valueToBoolean(cw.w.get(cw.cameraClass(), "isSupported")));
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(cw.cameraClass(), "permissionStatus"))), "denied");
    // A device without camera hardware still lists what its provider finds.
    factory->provider = &noHardware;
    EXPECT_FALSE(valueToBoolean(cw.w.get(cw.cameraClass(), "isSupported")));
    EXPECT_EQ(cw.names(), "Alpha");
    EXPECT_FALSE(isNullValue(cw.byName("0")));
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(cw.cameraClass(), "permissionStatus"))), "granted");
    // The base provider.
    factory->provider = defaultCameraProvider();
    EXPECT_TRUE(valueToBoolean(cw.w.get(cw.cameraClass(), "isSupported")));
  });
}

// permissionManager: one PermissionManager of the camera, made once, that
// tells the camera permission's status.
TEST(CameraClassTest, PermissionManagerIsMadeOnceForTheCamera) {
  NamedCameraWorld cw({"Alpha"});
  ScriptValue manager = kNullObjectValue;
  CollectorRoot hold(cw.w.world.player().collector(), &manager, sizeof manager);
  inPlayer(cw.w.world.player(), [&] {
    manager = cw.w.get(cw.cameraClass(), "permissionManager");
    ASSERT_FALSE(isNullValue(manager));
    EXPECT_EQ(cw.w.className(manager), "PermissionManager");
    EXPECT_EQ(cw.w.get(cw.cameraClass(), "permissionManager"), manager);
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(manager, "resourceType"))), "camera");
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(manager, "permissionStatus"))), "granted");
    cw.platform->granted = false;
    EXPECT_EQ(utf8String(valueToString(cw.w.core(), cw.w.get(manager, "permissionStatus"))), "unknown");
  });
}

// Motion: the first picture counts as motion (nothing to compare it
// with); still pictures, then pictures that change completely, then still
// again. "activity" false comes once the motion timeout has passed without
// motion, true again with the change; "videoFrame" comes with every picture
// a Video took; activityLevel follows the measure.
TEST(CameraClassTest, ActivityComesAndGoesWithMotion) {
  VideoFixtures fx;
  const int w = media::testing::kMotionClipSide, h = w;
  CameraWorld cw(media::testing::writeMotionClip(fx));
  ScriptValue cam = kNullObjectValue, video = kNullObjectValue, log = kNullObjectValue;
  CollectorRoot hold(cw.w.world.player().collector(), &cam, sizeof cam);
  CollectorRoot holdVideo(cw.w.world.player().collector(), &video, sizeof video);
  CollectorRoot holdLog(cw.w.world.player().collector(), &log, sizeof log);
  inPlayer(cw.w.world.player(), [&] {
    cam = cw.getCamera();
    cw.w.call(cam, "setMode", {intToValue(w), intToValue(h), intToValue(10)});
    cw.w.call(cam, "setMotionLevel", {intToValue(50), intToValue(2000)});
    video = cw.w.make(abc_apilib::kClass_Video, {intToValue(w), intToValue(h)});
    cw.w.call(cw.w.object(cw.w.stage->stageNode()), "addChild", {video});
    cw.w.call(video, "attachCamera", {cam});
    log = cw.w.listen(cam, {"activity", "videoFrame"});
  });
  std::vector<std::string> steps;
  std::vector<int> levels;
  for (int f = 0; f < 60; f++) {
    cw.frame();
    inPlayer(cw.w.world.player(), [&] {
      std::string heard;
      const int32_t n = cw.intOf(log, "length");
      for (int32_t i = 0; i < n; i++) {
        ScriptValue e = cw.w.top()->getPublicProperty(log, cw.w.core()->internUintString(uint32_t(i)));
        const std::string type = utf8String(valueToString(cw.w.core(), cw.w.get(e, "type")));
        if (type == "videoFrame") heard += "v";
        else heard += valueToBoolean(cw.w.get(e, "activating")) ? "A" : "a";
      }
      cw.w.set(log, "length", intToValue(0));
      steps.push_back(heard);
      levels.push_back(int(valueToNumber(cw.w.get(cam, "activityLevel"))));
    });
  }
  std::string all;
  for (const std::string& s : steps) all += s.empty() ? "." : s;
  SCOPED_TRACE(all);
  // One picture a step from the second step on.
  int frames = 0;
  for (const std::string& s : steps) frames += int(std::count(s.begin(), s.end(), 'v'));
  EXPECT_EQ(frames, 59);
  // Steps: 1 the first picture (clip frame 0), 26 ... 29 the changing ones.
  std::vector<size_t> on, off;
  ASSERT_NO_FATAL_FAILURE(media::testing::motionActivitySteps(all, &on, &off));
  EXPECT_GE(off[1], 29u + 19);
  EXPECT_EQ(levels[0], -1);
  EXPECT_GE(levels[27], 90);
  EXPECT_LE(levels[20], 10);
  EXPECT_LE(levels[50], 10);
}

}  // namespace
}  // namespace qz::test
