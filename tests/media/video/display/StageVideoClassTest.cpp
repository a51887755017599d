// Stage.stageVideos and StageVideo on a main stage in a test player: the
// planes the device offers, the setters' checks, "renderState" and a stage
// video shown in a frame where script placed it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "media/video/display/StageVideoObject.h"
#include "apilib_classes.h"
#include "display/list/MainStage.h"
#include "memory/platform/Telemetry.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {
namespace {

using video::StageVideoObject;

constexpr int32_t kW = 120, kH = 90;

struct VideoClassPlatform final : HeadlessPlatform {
  bool stageVideo = true;
  bool offersStageVideo() override { return stageVideo; }
};

StageVideoObject* videoAt(StageWorld& w, ScriptValue list, int32_t i) {
  return dynamic_cast<StageVideoObject*>(valueObject(w.top()->getPublicProperty(list, w.core()->internUintString(uint32_t(i)))));
}

ScriptValue newPair(StageWorld& w, int32_t classIndex, double x, double y) {
  ScriptValue p = w.make(classIndex);
  w.set(p, "x", doubleToValue(w.core(), x));
  w.set(p, "y", doubleToValue(w.core(), y));
  return p;
}

ScriptValue newRect(StageWorld& w, double x, double y, double width, double height) {
  ScriptValue r = newPair(w, abc_apilib::kClass_Rectangle, x, y);
  w.set(r, "width", doubleToValue(w.core(), width));
  w.set(r, "height", doubleToValue(w.core(), height));
  return r;
}

std::unique_ptr<CpuBitmapSurface> picture(const std::vector<uint32_t>& px) {
  auto s = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) s->row32(y)[x] = px[size_t(y) * kW + x];
  return s;
}

std::string text(StageWorld& w, ScriptValue v) { return test::textOf(valueToString(w.core(), v)); }

// The device's planes: one on the CPU path while the platform offers stage
// video and the player's content is newer than SWF 25; the Vectors are the
// same objects, holding the same planes, on every read; the availability
// event says the same.
TEST(StageVideoClassTest, StageVideosListThePlanesTheDeviceOffers) {
  struct Row {
    bool platformOffers;
    int32_t playerSwfVersion;
    int32_t planes;
    const char* availability;
    const char* reason;
    const char* driver;
  } rows[] = {
      {true, 51, 1, "available", "noError", "software"},
      {true, 26, 1, "available", "noError", "software"},
      {true, 25, 0, "unavailable", "wModeIncompatible", "null"},  // the driver reaches content above SWF 25
      {false, 51, 0, "unavailable", "userDisabled", "unknown"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.playerSwfVersion);
    StageWorld w(stageLayerContent(30));
    Player& player = w.world.player();
    auto platform = std::make_unique<VideoClassPlatform>();
    platform->stageVideo = r.platformOffers;
    player.setPlatform(std::move(platform));
    player.setSwfVersion(r.playerSwfVersion);
    w.tick();
    ScriptValue stage, videos, layers, log;
    CollectorRoot hold(player.collector(), &log, sizeof log);
    test::inPlayer(player, [&] {
      stage = w.object(w.stage->stageNode());
      videos = w.get(stage, "stageVideos");
      EXPECT_EQ(w.className(videos), "Vector.<pryle.media::StageVideo>");
      ASSERT_EQ(valueToInt32(w.get(videos, "length")), r.planes);
      EXPECT_EQ(w.get(stage, "stageVideos"), videos);
      if (r.planes) {
        EXPECT_EQ(w.className(objectToValue(videoAt(w, videos, 0))), "StageVideo");
        EXPECT_EQ(videoAt(w, w.get(stage, "stageVideos"), 0), videoAt(w, videos, 0));
      }
      layers = w.get(stage, "stage3Ds");
      ASSERT_EQ(valueToInt32(w.get(layers, "length")), 1);
      EXPECT_EQ(w.get(stage, "stage3Ds"), layers);
      EXPECT_EQ(w.className(w.top()->getPublicProperty(layers, w.core()->internUintString(0))), "Stage3D");
      log = w.listen(stage, {"stageVideoAvailability"});
    });
    w.world.run(1, 100);
    test::inPlayer(player, [&] {
      ASSERT_EQ(valueToInt32(w.get(log, "length")), 1);
      ScriptValue e = w.top()->getPublicProperty(log, w.core()->internUintString(0));
      EXPECT_EQ(text(w, w.get(e, "availability")), r.availability);
      EXPECT_EQ(text(w, w.get(e, "reason")), r.reason);
      EXPECT_EQ(text(w, w.get(e, "driver")), r.driver);
      // Still the same list a frame later.
      EXPECT_EQ(w.get(stage, "stageVideos"), videos);
    });
  }
}

// A renderer made anew (another render mode) may offer other planes: the
// stage's availability listeners hear again, once, without a new listener.
TEST(StageVideoClassTest, ANewRendererIsAnnouncedToAvailabilityListeners) {
  StageWorld w(stageLayerContent(30));
  w.tick();
  Player& player = w.world.player();
  ScriptValue log;
  CollectorRoot hold(player.collector(), &log, sizeof log);
  test::inPlayer(player, [&] { log = w.listen(w.object(w.stage->stageNode()), {"stageVideoAvailability"}); });
  w.world.run(1, 100);
  test::inPlayer(player, [&] { EXPECT_EQ(w.heard(log), "stageVideoAvailability"); });
  w.world.run(2, 100);
  test::inPlayer(player, [&] {
    EXPECT_EQ(w.heard(log), "");
    w.stage->displayContext().setRenderMode(kRenderGpu);
  });
  w.world.run(2, 100);
  test::inPlayer(player, [&] { EXPECT_EQ(w.heard(log), "stageVideoAvailability"); });
  w.world.run(2, 100);
  test::inPlayer(player, [&] { EXPECT_EQ(w.heard(log), ""); });
}

// Script cannot make a StageVideo (2012); a source attached is kept until
// null is attached; colorSpaces is one Vector, filled while a surface shows
// the plane; a plane torn down reports "unavailable".
TEST(StageVideoClassTest, PlanesAreTheStagesAndKeepTheirSourcesAndColourSpaces) {
  StageWorld w(stageLayerContent(30));
  w.tick();
  Player& player = w.world.player();
  test::inPlayer(player, [&] {
    Thrown t = w.thrown([&] { w.make(abc_apilib::kClass_StageVideo); });
    EXPECT_EQ(t.className, "ArgumentError");
    EXPECT_EQ(t.id, 2012);

    ScriptValue stage = w.object(w.stage->stageNode());
    StageVideoObject* v = videoAt(w, w.get(stage, "stageVideos"), 0);
    ASSERT_NE(v, nullptr);
    ScriptValue sv = objectToValue(v);
    ScriptValue source = w.make(abc_apilib::kClass_Point);
    w.call(sv, "attachNetStream", {source});
    EXPECT_EQ(v->attachedSource(), valueObject(source));
    w.call(sv, "attachNetStream", {kNullObjectValue});
    EXPECT_EQ(v->attachedSource(), nullptr);

    ScriptValue spaces = w.get(sv, "colorSpaces");
    EXPECT_EQ(valueToInt32(w.get(spaces, "length")), 0);  // nothing shows the plane yet
    ASSERT_NE(v->planeSurface(), nullptr);
    v->setSurface(v->planeSurface());
    EXPECT_EQ(w.get(sv, "colorSpaces"), spaces);
    EXPECT_EQ(text(w, w.call(spaces, "join", {stringToValue(w.str(","))})),
              "BT.601,BT.601 full range,BT.709,BT.709 full range,SMP240M,SMP240M full range,USFCC,USFCC full range");

    ScriptValue log = w.listen(sv, {"renderState"});
    v->teardown();
    EXPECT_EQ(w.heard(log), "renderState");
    EXPECT_EQ(v->surface(), nullptr);
    EXPECT_FALSE(v->listed());
  });
}

// A camera needs the camera permission: where the platform does not grant
// it attachCamera is a PermissionError 3800; with it a camera, or null, is
// attached.
TEST(StageVideoClassTest, CamerasNeedTheCameraPermission) {
  struct Permissions final : HeadlessPlatform {
    int32_t camera = 561;
    int32_t permissionStatus(int32_t kind) override { return kind == 4 ? camera : 564; }
  };
  struct Row {
    const char* what;
    int32_t status;
    const char* result;
  } rows[] = {{"unknown", 561, "PermissionError 3800"}, {"denied", 564, "PermissionError 3800"}, {"granted", 562, "ok"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    StageWorld w(stageLayerContent(30));
    auto platform = std::make_unique<Permissions>();
    platform->camera = r.status;
    w.world.player().setPlatform(std::move(platform));
    w.tick();
    test::inPlayer(w.world.player(), [&] {
      StageVideoObject* v = videoAt(w, w.get(w.object(w.stage->stageNode()), "stageVideos"), 0);
      ScriptValue camera = w.make(abc_apilib::kClass_Point);
      Thrown t = w.thrown([&] { w.call(objectToValue(v), "attachCamera", {camera}); });
      EXPECT_EQ(t.thrown ? t.className + " " + std::to_string(t.id) : "ok", r.result);
      EXPECT_EQ(v->attachedSource(), t.thrown ? nullptr : valueObject(camera));
      if (!t.thrown) {
        w.call(objectToValue(v), "attachCamera", {kNullObjectValue});
        EXPECT_EQ(v->attachedSource(), nullptr);
      }
    });
  }
}

// The setters' checks, with the error class of the content's SWF version
// and the bounds of the calling code's API version.
TEST(StageVideoClassTest, ViewportPanAndZoomRefuseWhatThePlaneCannotShow) {
  const double inf = INFINITY, nan = NAN;
  struct Row {
    const char* what;
    int32_t swfVersion;
    int32_t apiVersion;
    const char* setter;  // "viewPort", "pan" or "zoom"
    double a, b, c, d;   // x, y (and width, height of a viewport); a NaN a = null
    const char* errorClass;
    int32_t id;
  } rows[] = {
      {"empty viewport", 30, 82, "viewPort", 0, 0, 0, 0, nullptr, 0},
      {"negative width", 30, 82, "viewPort", 10, 0, -5, 0, "RangeError", 2004},
      {"negative width, old content", 12, 82, "viewPort", 10, 0, -5, 0, "ArgumentError", 2004},
      {"infinite height", 30, 82, "viewPort", 0, 0, 10, inf, "RangeError", 2004},
      {"the no-area mark", 30, 82, "viewPort", 134217727, 0, 0, 0, "RangeError", 2004},
      {"9000 wide for old code", 30, 80, "viewPort", 0, 0, 9000, 10, "RangeError", 2006},
      {"9000 wide", 30, 81, "viewPort", 0, 0, 9000, 10, nullptr, 0},
      {"null viewport", 30, 82, "viewPort", nan, 0, 0, 0, "TypeError", 2007},
      {"pan at its corners", 30, 82, "pan", 1, -1, 0, 0, nullptr, 0},
      {"pan past 1", 30, 82, "pan", 1.5, 0, 0, 0, "RangeError", 2006},
      {"pan not a number", 12, 82, "pan", 0, nan, 0, 0, "ArgumentError", 2004},
      {"null pan", 30, 82, "pan", nan, 0, 0, 0, "TypeError", 2007},
      {"zoom 16", 30, 82, "zoom", 16, 16, 0, 0, nullptr, 0},
      {"zoom below 1", 30, 82, "zoom", 0.5, 1, 0, 0, "RangeError", 2006},
      {"null zoom", 30, 82, "zoom", nan, 0, 0, 0, "TypeError", 2007},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    StageWorld w(stageLayerContent(r.swfVersion));
    w.tick();
    Player& player = w.world.player();
    test::inPlayer(player, [&] {
      // The root content's code sets the value.
      player.setSecurityContexts(player.rootSecurityContext(), nullptr);
      w.core()->setApiVersion(r.apiVersion);
      StageVideoObject* v = videoAt(w, w.get(w.object(w.stage->stageNode()), "stageVideos"), 0);
      ASSERT_NE(v, nullptr);
      v->clearLayoutDirty();
      const std::string setter = r.setter;
      ScriptValue value = kNullObjectValue;
      if (!std::isnan(r.a)) {
        value = setter == "viewPort" ? newRect(w, r.a, r.b, r.c, r.d) : newPair(w, abc_apilib::kClass_Point, r.a, r.b);
      }
      Thrown t = w.thrown([&] { w.set(objectToValue(v), r.setter, value); });
      if (!r.errorClass) {
        EXPECT_FALSE(t.thrown) << t.className << " " << t.message;
        ScriptValue back = w.get(objectToValue(v), r.setter);
        EXPECT_EQ(valueToNumber(w.get(back, "x")), r.a);
        EXPECT_EQ(valueToNumber(w.get(back, "y")), r.b);
        if (setter == "viewPort") {
          EXPECT_EQ(valueToNumber(w.get(back, "width")), r.c);
        }
        return;
      }
      EXPECT_EQ(t.className, r.errorClass);
      EXPECT_EQ(t.id, r.id);
      EXPECT_FALSE(v->layoutDirty()) << "a refused value changes nothing";
    });
  }
}

// Setting the same viewport twice marks the layout once; a depth or a
// visibility change marks it too.
TEST(StageVideoClassTest, OnlyChangesMarkTheLayout) {
  StageWorld w(stageLayerContent(30));
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    StageVideoObject* v = videoAt(w, w.get(w.object(w.stage->stageNode()), "stageVideos"), 0);
    ScriptValue sv = objectToValue(v);
    v->clearLayoutDirty();
    w.set(sv, "viewPort", newRect(w, 1, 2, 3, 4));
    EXPECT_TRUE(v->layoutDirty());
    v->clearLayoutDirty();
    w.set(sv, "viewPort", newRect(w, 1, 2, 3, 4));
    EXPECT_FALSE(v->layoutDirty());
    w.set(sv, "depth", intToValue(0));
    EXPECT_FALSE(v->layoutDirty());
    w.set(sv, "depth", intToValue(-3));
    EXPECT_TRUE(v->layoutDirty());
    EXPECT_EQ(valueToInt32(w.get(sv, "depth")), -3);
    v->clearLayoutDirty();
    v->setVisible(true);
    EXPECT_TRUE(v->layoutDirty());
  });
}

// While telemetry records, a frame that lays the planes out again reports
// it as a ".rend.stagevideo" span; frames with nothing to lay out do not.
TEST(StageVideoClassTest, LayoutPassesAreSpans) {
  struct Session final : TelemetrySession {
    Session() { setActive(true); }
    int64_t currentTime() override { return ++clock; }
    void sendSpan(const char* name, int64_t, bool) override { spans += std::string(spans.empty() ? "" : " ") + name; }
    void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
    void sendTextMetric(const char*, const char*) override {}
    void sendAreaSpan(const char*, int64_t, const SRECT&, uint32_t) override {}
    int64_t clock = 0;
    std::string spans;
    // The layout's spans alone.
    int32_t layouts() {
      int32_t n = 0;
      for (size_t at = spans.find(".rend.stagevideo"); at != std::string::npos; at = spans.find(".rend.stagevideo", at + 1))
        n++;
      spans.clear();
      return n;
    }
  };
  static Session* session = nullptr;
  StageWorld w(stageLayerContent(30));
  w.tick();
  Session recording;
  session = &recording;
  setTelemetrySessionLookup([]() -> TelemetrySession* { return session; });
  test::inPlayer(w.world.player(), [&] {
    StageVideoObject* v = videoAt(w, w.get(w.object(w.stage->stageNode()), "stageVideos"), 0);
    w.set(objectToValue(v), "viewPort", newRect(w, 1, 2, 30, 40));
  });
  w.world.run(1, 100);
  EXPECT_EQ(recording.layouts(), 1);
  w.world.run(2, 100);
  EXPECT_EQ(recording.layouts(), 0);
  setTelemetrySessionLookup(nullptr);
  session = nullptr;
}

// A 32 x 32 picture of four coloured quarters.
constexpr uint32_t kQuarters[4] = {0xFFD02020u, 0xFF20B040u, 0xFF2040D0u, 0xFFE0C020u};  // TL, TR, BL, BR

bool near(uint32_t got, uint32_t want) {
  for (int sh = 0; sh < 24; sh += 8)
    if (std::abs(int((got >> sh) & 255) - int((want >> sh) & 255)) > 2) return false;
  return true;
}

// A decoder's picture shows in the frame where script put the viewport,
// below the display list, and the zoom and pan choose the part shown.
TEST(StageVideoClassTest, TheViewportZoomAndPanReachTheFrame) {
  StageWorld w(stageLayerContent(30), kW, kH);
  w.tick();
  Player& player = w.world.player();
  StageVideoObject* v = nullptr;
  test::inPlayer(player, [&] {
    v = videoAt(w, w.get(w.object(w.stage->stageNode()), "stageVideos"), 0);
    ASSERT_NE(v, nullptr);
    // The decoder's side: a frame of the plane's surface, then pictures start.
    // The CPU display's plane is the CPU surface.
    ASSERT_NE(v->planeSurface(), nullptr);
    ASSERT_EQ(v->planeSurface()->surfaceKind(), VideoSurface::kSoftwareKind);
    auto* surface = static_cast<SoftwareVideoSurface*>(v->planeSurface());
    SoftwareVideoFrame* frame = surface->frameOfSize(0, 32, 32);
    std::vector<uint32_t> rgb(32 * 32);
    for (int32_t y = 0; y < 32; y++)
      for (int32_t x = 0; x < 32; x++) rgb[size_t(y) * 32 + x] = kQuarters[(y >= 16) * 2 + (x >= 16)];
    ASSERT_TRUE(frame->beginFrame(0));
    ASSERT_TRUE(frame->copyRgbRows(reinterpret_cast<const uint8_t*>(rgb.data()), 32 * 4, false));
    frame->finishFrame(0);
    ASSERT_TRUE(surface->selectFrame(frame));
    v->setSurface(surface);
    v->setVisible(true);
    w.set(objectToValue(v), "viewPort", newRect(w, 40, 30, 64, 48));
    EXPECT_EQ(valueToInt32(w.get(objectToValue(v), "videoWidth")), 32);
  });
  w.world.run(1, 100);
  rastertest::writePng(*picture(w.pixels), "stage_video_viewport");
  // The quarters over (40, 30)-(104, 78), 32 x 24 pixels each; the box of
  // the display list at (10, 10)-(30, 30) and the background elsewhere.
  EXPECT_TRUE(near(w.at(56, 42), kQuarters[0]));
  EXPECT_TRUE(near(w.at(88, 42), kQuarters[1]));
  EXPECT_TRUE(near(w.at(56, 66), kQuarters[2]));
  EXPECT_TRUE(near(w.at(88, 66), kQuarters[3]));
  EXPECT_TRUE(near(w.at(20, 20), 0xFFFA0000u));
  EXPECT_EQ(w.at(30, 60), 0xFFFFFFFFu);
  EXPECT_EQ(w.at(110, 40), 0xFFFFFFFFu);

  // Twice the size, panned to the right and the top: the top-right quarter fills it.
  test::inPlayer(player, [&] {
    w.set(objectToValue(v), "zoom", newPair(w, abc_apilib::kClass_Point, 2, 2));
    w.set(objectToValue(v), "pan", newPair(w, abc_apilib::kClass_Point, 1, -1));
  });
  w.world.run(1, 100);
  rastertest::writePng(*picture(w.pixels), "stage_video_zoomed");
  for (auto [x, y] : {std::pair{44, 34}, {72, 54}, {100, 74}}) EXPECT_TRUE(near(w.at(x, y), kQuarters[1])) << x << "," << y;

  // A view twice the size shows the stage, and the video, twice as large.
  test::inPlayer(player, [&] {
    w.set(objectToValue(v), "zoom", newPair(w, abc_apilib::kClass_Point, 1, 1));
    w.stage->layout(2 * kW, 2 * kH);
  });
  w.world.run(1, 100);
  test::inPlayer(player, [&] {
    StageVideo* plane = w.stage->displayContext().findStageVideo(v);
    ASSERT_NE(plane, nullptr);
    EXPECT_TRUE(plane->viewport.xmin == 80 && plane->viewport.xmax == 208 && plane->viewport.ymin == 60 &&
                plane->viewport.ymax == 156)
        << plane->viewport.xmin << " " << plane->viewport.xmax << " " << plane->viewport.ymin << " "
        << plane->viewport.ymax;
    w.stage->layout(kW, kH);
  });
  w.world.run(1, 100);

  // Pictures stop: the viewport shows the stage again.
  test::inPlayer(player, [&] { v->setSurface(nullptr); });
  w.world.run(1, 100);
  EXPECT_EQ(w.at(72, 54), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qz::test
