// The AS1/AS2 Camera as its class reaches the cameras (the dispatcher of
// native class 2102 called directly: no AS1/AS2 actions run yet), over a
// Y4M clip as the only camera in a test player on its virtual clock: get
// and names, the properties of the prototype and the setters with their
// rounding and clamps, and "onActivity" heard on the legacy object when
// the camera's pictures start and stop moving.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "display/list/MainStage.h"
#include "media/camera/LegacyCamera.h"
#include "media/camera/PlayerCamera.h"
#include "media/camera/CameraTestSupport.h"
#include "media/video/VideoFixtures.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "player/Player.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/LegacyNativeTest.h"
#include "support/player/PlayerVm.h"
#include "vm/core/ValueConversions.h"

namespace qz::test::legacy_camera {
namespace {

namespace lg = legacy;
using media::VideoFixtures;

struct GrantingPlatform final : HeadlessPlatform {
  int32_t permissionStatus(int32_t kind) override { return kind == 4 ? 562 : 561; }
};

// What the "onActivity" handlers heard, in order: "A" active, "a" not.
std::string gHeard;
void heardActivity(lg::LegacyNativeCall* call) {
  gHeard += call->argc > 0 && call->runtime->toBoolean(call->args[0]) ? "A" : "a";
}

// valueOf(): the object's member "v".
void valueOfMember(lg::LegacyNativeCall* call) {
  lg::LegacyObject* self = call->runtime->objectOfValue(call->thisValue);
  if (self) call->runtime->getMemberByCString(self, "v", &call->result);
}

// An object whose number is `value` (through its valueOf).
lg::LegacyValue numberObject(lg::LegacyRuntime& rt, lg::LegacyValue value) {
  lg::LegacyObject* o = rt.newObject();
  rt.linkToGlobalClass(o, "Object");
  o->setMemberByCString("v", value);
  lg::LegacyObject* f = rt.newObject();
  f->setNativeFunction(&valueOfMember);
  o->setMemberByCString("valueOf", rt.fromObject(f));
  return rt.fromObject(o);
}

std::vector<std::unique_ptr<platform::CaptureDevice>> noCameras() { return {}; }

// Devices of these names, as they are at each listing.
std::vector<std::string> gDeviceNames;
struct NamedDevice final : platform::CaptureDevice {
  explicit NamedDevice(std::string n) : label(std::move(n)) {}
  std::string name() const override { return label; }
  std::vector<platform::CaptureSize> sizes() const override { return {{160, 120}}; }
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

// A player whose only camera (none for an empty name) is `clip`, and legacy code of web content in it.
struct LegacyCameraWorld {
  explicit LegacyCameraWorld(const std::string& clip) : w(stageLayerContent(30), 120, 90) {
    if (clip.empty()) {
      platform::setCaptureDeviceLister(&noCameras);
    } else {
      platform::setCaptureDeviceLister(nullptr);
      platform::setCameraClip(clip);
    }
    w.world.player().setPlatform(std::make_unique<GrantingPlatform>());
    w.tick();
    gHeard.clear();
  }
  ~LegacyCameraWorld() {
    platform::setCaptureDeviceLister(nullptr);
    platform::setCameraClip("");
  }
  Player& player() { return w.world.player(); }
  void inLegacy(const std::function<void(lg::LegacyRuntime&)>& body) {
    test::inLegacyWebContent(player(), "http://games.example.com/cam.swf", &media::installLegacyCameraClass, body);
  }
  lg::LegacyValue call(lg::LegacyRuntime& rt, lg::LegacyObject* self, uint32_t index,
                       std::vector<lg::LegacyValue> args = {}) {
    return test::callLegacyNative(rt, media::kLegacyCameraClassId, self, index, std::move(args));
  }
  // Camera.get(args...) through the class the legacy layer defines.
  lg::LegacyObject* get(lg::LegacyRuntime& rt, std::vector<lg::LegacyValue> args = {}) {
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "Camera", &cls);
    const lg::LegacyValue cam = rt.callMethod(cls, "get", args.data(), int32_t(args.size()));
    if (cam != lg::kLegacyNull) {
      EXPECT_NE(rt.objectOfValue(cam), nullptr);
    }
    return cam == lg::kLegacyNull ? nullptr : rt.objectOfValue(cam);
  }
  std::string member(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    rt.getMemberByCString(o, name, &v);
    return v == lg::kLegacyUndefined ? "undefined" : rt.toText(v);
  }
  media::PlayerCamera* cameraOf(lg::LegacyRuntime& rt, lg::LegacyObject* o) {
    media::CameraRegistry* registry = media::CameraRegistry::of(player(), false);
    return registry ? registry->lookup(rt.fromObject(o)) : nullptr;
  }
  void frame() { w.world.run(1, 100); }

  StageWorld w;
};

std::string makeClip(VideoFixtures& fx) {
  EXPECT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=10 -frames:v 4 -pix_fmt yuv420p "
                     "-f yuv4mpegpipe " + fx.path("cam.y4m")));
  return fx.path("cam.y4m");
}

TEST(LegacyCameraTest, NoCameraGivesNullAndNoNames) {
  LegacyCameraWorld cw("");
  cw.inLegacy([&](lg::LegacyRuntime& rt) {
    EXPECT_EQ(cw.get(rt), nullptr);
    EXPECT_EQ(cw.get(rt, {rt.string("0")}), nullptr);
    lg::LegacyObject* names = rt.objectOfValue(cw.call(rt, nullptr, 201));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(cw.member(rt, names, "length"), "0");
  });
}

TEST(LegacyCameraTest, GetAndNamesFindTheClipsCamera) {
  VideoFixtures fx;
  LegacyCameraWorld cw(makeClip(fx));
  cw.inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* byDefault = cw.get(rt);
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(cw.get(rt, {lg::kLegacyUndefined}), byDefault) << "undefined asks for the default camera";
    EXPECT_EQ(byDefault->kind(), media::kLegacyCameraKind);
    EXPECT_EQ(lg::legacyKindName(rt, byDefault), "Camera");
    EXPECT_EQ(cw.get(rt, {lg::kLegacyNull}), nullptr) << "null looks for a camera named \"null\"";
    lg::LegacyObject* first = cw.get(rt, {rt.number(0)});
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, byDefault) << "a named request is another object than the default one";
    EXPECT_EQ(cw.get(rt, {rt.string("0")}), first);
    // An object argument counts by its string.
    EXPECT_EQ(cw.get(rt, {rt.fromObject(rt.toObject(rt.string("0")))}), first);
    EXPECT_EQ(cw.get(rt, {rt.string("1")}), nullptr);
    EXPECT_EQ(cw.cameraOf(rt, first)->source(), cw.cameraOf(rt, byDefault)->source());
    // Camera.names, a property of the class.
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "Camera", &cls);
    lg::LegacyObject* names = rt.objectOfValue([&] {
      lg::LegacyValue v = lg::kLegacyUndefined;
      rt.getMemberByCString(rt.objectOfValue(cls), "names", &v);
      return v;
    }());
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(cw.member(rt, names, "length"), "1");
    EXPECT_EQ(cw.member(rt, names, "0"), "cam.y4m");
    // Values that are no camera of this player do nothing.
    lg::LegacyObject* plain = rt.newObject();
    lg::LegacyObjectRef keep(plain);
    EXPECT_EQ(cw.call(rt, plain, 107), lg::kLegacyUndefined);
    EXPECT_EQ(cw.call(rt, nullptr, 1, {rt.number(1), rt.number(1)}), lg::kLegacyUndefined);
  });
}

TEST(LegacyCameraTest, PropertiesAndSettersWithTheirRoundingAndClamps) {
  VideoFixtures fx;
  LegacyCameraWorld cw(makeClip(fx));
  cw.inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* cam = cw.get(rt);
    ASSERT_NE(cam, nullptr);
    media::CoreCamera* source = cw.cameraOf(rt, cam)->source();
    // The defaults as the prototype's properties give them.
    const std::vector<std::pair<const char*, const char*>> defaults = {
        {"nativeModes", "undefined"}, {"keyFrameInterval", "15"}, {"bandwidth", "16384"}, {"motionLevel", "50"},
        {"motionTimeout", "2000"},    {"quality", "0"},           {"loopback", "false"},  {"activityLevel", "-1"},
        {"muted", "false"},           {"fps", "15"},           {"currentFps", "0"},        {"name", "cam.y4m"},    {"index", "0"}};
    for (const auto& [name, value] : defaults) EXPECT_EQ(cw.member(rt, cam, name), value) << name;
    // Too few arguments change nothing.
    cw.call(rt, cam, 0, {rt.number(32), rt.number(32)});
    cw.call(rt, cam, 1, {rt.number(1)});
    cw.call(rt, cam, 2);
    cw.call(rt, cam, 3);
    cw.call(rt, cam, 4);
    EXPECT_EQ(cw.member(rt, cam, "bandwidth"), "16384");
    EXPECT_EQ(cw.member(rt, cam, "keyFrameInterval"), "15");
    EXPECT_EQ(cw.member(rt, cam, "motionLevel"), "50");
    EXPECT_EQ(cw.member(rt, cam, "loopback"), "false");
    // setMode: the clip's own size, the size-first flag true unless given.
    cw.call(rt, cam, 0, {rt.number(96), rt.number(64), rt.number(10)});
    EXPECT_EQ(cw.member(rt, cam, "width"), "96");
    EXPECT_EQ(cw.member(rt, cam, "height"), "64");
    EXPECT_EQ(cw.member(rt, cam, "fps"), "10");
    EXPECT_TRUE(source->preferSize());
    cw.call(rt, cam, 0, {rt.number(96), rt.number(64), rt.number(10), lg::kLegacyFalse});
    EXPECT_FALSE(source->preferSize());
    cw.call(rt, cam, 0, {rt.number(95.5), numberObject(rt, rt.number(63.5)), rt.number(10), rt.string("x")});
    EXPECT_TRUE(source->preferSize()) << "a non-empty string is true";
    EXPECT_EQ(cw.member(rt, cam, "width"), "96");
    // Integers rounded half away from zero, object arguments by their numbers.
    struct Row {
      uint32_t index;
      std::vector<double> args;
      const char* property;
      const char* value;
    };
    const std::vector<Row> rows = {
        {1, {1000.5, 49.5}, "bandwidth", "1001"},     {1, {1000.4, 49.5}, "quality", "50"},
        {2, {20.5}, "keyFrameInterval", "21"},        {2, {1000}, "keyFrameInterval", "300"},
        {2, {-3}, "keyFrameInterval", "1"},           {3, {30}, "motionLevel", "30"},
        {3, {30}, "motionTimeout", "2000"},           {3, {150, 500.5}, "motionLevel", "100"},
        {3, {150, 500.5}, "motionTimeout", "501"},    {3, {-2.5, -5}, "motionLevel", "0"},
        {3, {-2.5, -5}, "motionTimeout", "0"},        {2, {std::nan("")}, "keyFrameInterval", "1"},
    };
    for (const Row& r : rows) {
      std::vector<lg::LegacyValue> args;
      for (double a : r.args) args.push_back(numberObject(rt, rt.number(a)));
      cw.call(rt, cam, r.index, args);
      EXPECT_EQ(cw.member(rt, cam, r.property), r.value) << r.index << " " << r.property;
    }
    cw.call(rt, cam, 4, {rt.number(1)});
    EXPECT_EQ(cw.member(rt, cam, "loopback"), "true");
    EXPECT_TRUE(source->loopback());
    // Writes to the properties reach the dispatcher as 1000 and change nothing.
    cam->setMemberByCString("width", rt.number(5));
    cam->setMemberByCString("loopback", lg::kLegacyFalse);
    EXPECT_EQ(cw.member(rt, cam, "width"), "96");
    EXPECT_EQ(cw.member(rt, cam, "loopback"), "true");
    // Another camera object of the same source shares its settings, and
    // both share one prototype whose properties were added once.
    lg::LegacyObject* named = cw.get(rt, {rt.string("0")});
    EXPECT_EQ(cw.member(rt, named, "keyFrameInterval"), "1");
    EXPECT_EQ(named->getPrototype(), cam->getPrototype());
  });
}

// A camera unplugged while in use is retired: its object's index reads
// "-1", and names gives it under the member "-1" beside the others.
TEST(LegacyCameraTest, ARetiredCameraIsIndexMinusOneInNames) {
  LegacyCameraWorld cw("");
  gDeviceNames = {"Alpha", "Beta"};
  platform::setCaptureDeviceLister(&namedDevices);
  cw.inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* alpha = cw.get(rt, {rt.string("0")});
    ASSERT_NE(alpha, nullptr);
    lg::LegacyObjectRef keep(alpha);
    EXPECT_EQ(cw.member(rt, alpha, "name"), "Alpha");
    gDeviceNames = {"Beta"};
    media::CameraRegistry::of(cw.player(), false)->rescan();
    EXPECT_EQ(cw.member(rt, alpha, "index"), "-1");
    EXPECT_EQ(cw.member(rt, alpha, "name"), "Alpha");
    lg::LegacyObject* names = rt.objectOfValue(cw.call(rt, nullptr, 201));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(cw.member(rt, names, "length"), "1");
    EXPECT_EQ(cw.member(rt, names, "0"), "Beta");
    EXPECT_EQ(cw.member(rt, names, "-1"), "Alpha");
  });
  gDeviceNames.clear();
}

// The motion clip of the ActionScript 3 test: still, moving, still again.
// "onActivity" comes on the legacy object once the first picture is seen,
// false once the timeout passed without motion, true with the change, and
// false again; a camera whose object has no "onActivity" measures nothing.
TEST(LegacyCameraTest, OnActivityComesAndGoesWithMotion) {
  VideoFixtures fx;
  const int w = media::testing::kMotionClipSide, h = w;
  LegacyCameraWorld cw(media::testing::writeMotionClip(fx));
  ScriptValue video = kNullObjectValue;
  CollectorRoot holdVideo(cw.player().collector(), &video, sizeof video);
  lg::LegacyObjectRef cam, deaf;
  media::PlayerCamera* heard = nullptr;
  media::PlayerCamera* unheard = nullptr;
  DisplayNode* node = nullptr;
  cw.inLegacy([&](lg::LegacyRuntime& rt) {
    cam.reset(cw.get(rt));
    deaf.reset(cw.get(rt, {rt.string("0")}));
    ASSERT_TRUE(cam.get() && deaf.get());
    cw.call(rt, cam.get(), 0, {rt.number(w), rt.number(h), rt.number(10)});
    cw.call(rt, cam.get(), 3, {rt.number(50), rt.number(2000)});
    lg::LegacyObject* handler = rt.newObject();
    handler->setNativeFunction(&heardActivity);
    cam->setMemberByCString("onActivity", rt.fromObject(handler));
    heard = cw.cameraOf(rt, cam.get());
    unheard = cw.cameraOf(rt, deaf.get());
  });
  ASSERT_TRUE(heard && unheard);
  // Both shown in one Video, as a legacy Video's attachVideo would.
  inPlayer(cw.player(), [&] {
    video = cw.w.make(abc_apilib::kClass_Video, {intToValue(w), intToValue(h)});
    cw.w.call(cw.w.object(cw.w.stage->stageNode()), "addChild", {video});
    node = static_cast<DisplayObject*>(valueObject(video))->node();
    heard->attach(node, nullptr, false);
    unheard->attach(node, nullptr, false);
  });
  std::string steps;
  std::vector<int> levels;
  for (int f = 0; f < 60; f++) {
    gHeard.clear();
    cw.frame();
    steps += gHeard.empty() ? "." : gHeard;
    levels.push_back(unheard->activityLevel());
  }
  SCOPED_TRACE(steps);
  std::vector<size_t> on, off;
  ASSERT_NO_FATAL_FAILURE(media::testing::motionActivitySteps(steps, &on, &off));
  EXPECT_GE(off[1], on[1] + 19);
  EXPECT_GE(heard->activityLevel(), 0);
  for (int level : levels) EXPECT_EQ(level, -1) << "nobody hears the other camera's activity";
  inPlayer(cw.player(), [&] {
    heard->detach(node);
    unheard->detach(node);
  });
}

}  // namespace
}  // namespace qz::test::legacy_camera
