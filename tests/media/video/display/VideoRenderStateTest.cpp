// The "renderState" a Video hears, on a main stage in a test player: once
// for the pictures it first shows and again when the way they are decoded
// changes, "software" or "accelerated", with the decoder's description only
// for content from the maker's own domain. Timeline video (ffmpeg's H.263
// frames in a movie the SWF writer makes) decodes in software, or through a
// platform decoder double that hands the stream back when it refuses a
// frame; a NetStream plays ffmpeg's FLV from appended bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FeedDouble.h"
#include "apilib_classes.h"
#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "media/video/VideoFixtures.h"
#include "media/video/decode/VideoDecoder.h"
#include "media/video/display/VideoObject.h"
#include "media/video/netstream/NetStreamObject.h"
#include "memory/platform/Telemetry.h"
#include "player/Player.h"
#include "support/DeadStack.h"
#include "support/player/PlayerVm.h"
#include "support/swf/TimelineVideoTags.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {
namespace video_render_state {
namespace {

constexpr const char* kOtherRoot = "app:/main.swf";
constexpr const char* kMakerRoot = "https://media.qz.invalid/main.swf";
constexpr const char* kSorenson = "Software,Sorenson,Sorenson,,";
constexpr const char* kDoubleText = "Hardware,Sorenson,Double,,";

// ffmpeg's H.263 of a moving test card: the FLV file and its frame payloads.
struct Clip {
  std::vector<uint8_t> flv;
  std::vector<std::vector<uint8_t>> payloads;
};

const Clip& clip() {
  static const Clip c = [] {
    Clip made;
    media::VideoFixtures fx;
    if (!fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 8 -an -c:v flv -g 4 " +
                fx.path("clip.flv")))
      return made;
    made.flv = fx.read("clip.flv");
    for (const FlvVideoTag& t : flvVideoTags(made.flv)) made.payloads.push_back(t.payload);
    return made;
  }();
  return c;
}

// A platform decoder that takes `accepted` frames, then refuses.
int gAccepted = 0;
int gDecoded = 0;
struct HardwareDouble final : media::HardwareVideoDecoder {
  bool decode(const uint8_t*, int32_t, int32_t) override { return ++gDecoded <= gAccepted; }
  std::string describe() const override { return kDoubleText; }
};
std::unique_ptr<media::HardwareVideoDecoder> makeDouble(int32_t codec, int32_t variant) {
  if (codec != 2 || variant != 1) return nullptr;
  return std::make_unique<HardwareDouble>();
}

// Each event heard as "status codecInfo" (codecInfo "null" when unset), then forgotten.
std::string states(StageWorld& w, ScriptValue log) {
  std::string out;
  inPlayer(w.world.player(), [&] {
    const int32_t n = valueToInt32(w.get(log, "length"));
    for (int32_t i = 0; i < n; i++) {
      ScriptValue e = w.top()->getPublicProperty(log, w.core()->internUintString(uint32_t(i)));
      ScriptValue codec = w.get(e, "codecInfo");
      out += (out.empty() ? "" : ", ") + textOf(valueToString(w.core(), w.get(e, "status"))) + " " +
             (isNullValue(codec) ? std::string("null") : textOf(valueToString(w.core(), codec)));
    }
    w.heard(log);
  });
  return out;
}

SwfBuilder timelineMovie() {
  SwfBuilder swf = stageLayerContent(30);
  // Deblocking off (flags 0x02), codec 2, at depth 2.
  timelineVideo(swf.tags, 7, clip().payloads, 64, 48, 0x02, 2, swf::Matrix::translate(400, 400), 2);
  return swf;
}

// A movie whose timeline places the clip's video; the placed Video is listened to after the first frame.
struct TimelineWorld {
  StageWorld w;
  ScriptValue log = kNullObjectValue;
  CollectorRoot hold{w.world.player().collector(), &log, sizeof log};
  explicit TimelineWorld(const char* rootUrl) : w(timelineMovie(), 120, 90, StageWorld::View::Plain, rootUrl) {
    media::installTimelineVideoDecoders();
    w.tick();
    inPlayer(w.world.player(), [&] {
      DisplayNode* n = w.child(w.stage->rootTimeline()->node(), 2);
      ASSERT_NE(n, nullptr);
      ScriptValue v = w.object(n);
      ASSERT_EQ(w.className(v), "Video");
      log = w.listen(v, {"renderState"});
    });
  }
  void frames(int n) { w.world.run(n, 100); }
};

// A plain stage and a camera double for a Video that a test puts on it; the Video and the log of its
// "renderState" events are held here.
struct CameraWorld {
  StageWorld w;
  FeedDouble camera;
  ScriptValue held[2] = {kNullObjectValue, kNullObjectValue};
  CollectorRoot hold{w.world.player().collector(), held, sizeof held};
  ScriptValue &video = held[0], &log = held[1];
  explicit CameraWorld(const char* rootUrl) : w(stageLayerContent(30), 120, 90, StageWorld::View::Plain, rootUrl) {
    w.tick();
  }
  // In the player: a 64x48 Video on the stage, fed by the camera; with `gone`, a weak reference to it. Its
  // pointers stay in this frame, out of the caller's.
  __attribute__((noinline)) void stageVideo(GCWeakRef** gone = nullptr) {
    video = w.make(abc_apilib::kClass_Video, {intToValue(64), intToValue(48)});
    w.call(w.object(w.stage->rootTimeline()->node()), "addChild", {video});
    log = w.listen(video, {"renderState"});
    auto* v = dynamic_cast<video::VideoObject*>(valueObject(video));
    ASSERT_NE(v, nullptr);
    v->makeFrames();
    ASSERT_TRUE(camera.attach(v->node(), v->slotAddress(), false));
    v->setCameraFeed(&camera, nullptr);
    if (gone) *gone = w.world.player().collector()->weakRefFor(v);
  }
};

class VideoRenderStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(clip().payloads.size(), 8u) << "ffmpeg made no clip";
    gAccepted = 0;
    gDecoded = 0;
  }
  void TearDown() override { media::setHardwareVideoDecoderFactory(nullptr); }

  // A grey 64x48 picture for the camera to present.
  std::vector<uint8_t> luma_ = std::vector<uint8_t>(64 * 48, 120), chroma_ = std::vector<uint8_t>(32 * 24, 128);
  const YuvPlanes planes_{luma_.data(), chroma_.data(), chroma_.data(), 64, 32};
};

// Without a platform decoder the timeline's pictures are the software
// decoder's, told once however many frames follow.
TEST_F(VideoRenderStateTest, TimelineVideoIsSoftwareOnceAndNamesItsDecoderOnlyToTheMaker) {
  media::setHardwareVideoDecoderFactory([](int32_t, int32_t) { return std::unique_ptr<media::HardwareVideoDecoder>(); });
  for (const char* root : {kOtherRoot, kMakerRoot}) {
    SCOPED_TRACE(root);
    TimelineWorld t(root);
    t.frames(12);
    EXPECT_EQ(states(t.w, t.log), std::string("software ") + (root == kMakerRoot ? kSorenson : "null"));
  }
}

// A platform decoder's pictures are "accelerated"; the frame it refuses
// hands the stream to software, which the Video hears once more.
TEST_F(VideoRenderStateTest, APlatformDecoderIsAcceleratedUntilARefusedFrameHandsTheStreamToSoftware) {
  media::setHardwareVideoDecoderFactory(&makeDouble);
  const struct {
    int accepted;
    const char* other;
    const char* maker;
  } rows[] = {
      {100, "accelerated null", "accelerated Hardware,Sorenson,Double,,"},
      {3, "accelerated null, software null", "accelerated Hardware,Sorenson,Double,,, software Software,Sorenson,Sorenson,,"},
  };
  for (const auto& row : rows) {
    for (const char* root : {kOtherRoot, kMakerRoot}) {
      SCOPED_TRACE(std::to_string(row.accepted) + " " + root);
      gAccepted = row.accepted;
      gDecoded = 0;
      TimelineWorld t(root);
      t.frames(12);
      EXPECT_EQ(states(t.w, t.log), root == kMakerRoot ? row.maker : row.other);
    }
  }
}

// The player's telemetry: the text and flag metrics sent.
struct Metrics final : TelemetrySession {
  Metrics() { setActive(true); }
  int64_t currentTime() override { return 0; }
  void sendSpan(const char*, int64_t, bool) override {}
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char* name, const char* text) override {
    if (std::string(name).rfind(".rend.video", 0) == 0) sent.push_back(std::string(name) + "=" + text);
  }
  void sendBoolMetric(const char* name, bool value) override {
    sent.push_back(std::string(name) + "=" + (value ? "true" : "false"));
  }
  std::vector<std::string> sent;
};

// A NetStream's pictures in a Video: "software" once the first is shown,
// the stream engine's description only for the maker's content (the
// player's telemetry hears it either way).
TEST_F(VideoRenderStateTest, ANetStreamsVideoIsSoftwareOnce) {
  const std::vector<uint8_t>& file = clip().flv;
  for (const char* root : {kOtherRoot, kMakerRoot}) {
    SCOPED_TRACE(root);
    StageWorld w(stageLayerContent(30), 120, 90, StageWorld::View::Plain, root);
    w.tick();
    Metrics metrics;
    w.world.player().setTelemetry(&metrics);
    ScriptValue held[4] = {kNullObjectValue, kNullObjectValue, kNullObjectValue, kNullObjectValue};
    CollectorRoot hold(w.world.player().collector(), held, sizeof held);
    ScriptValue &ns = held[0], &video = held[1], &log = held[2];
    inPlayer(w.world.player(), [&] {
      ScriptValue nc = w.make(abc_apilib::kClass_NetConnection);
      held[3] = nc;
      w.call(nc, "connect", {kNullObjectValue});
      ns = w.make(abc_apilib::kClass_NetStream, {nc});
      video = w.make(abc_apilib::kClass_Video, {intToValue(64), intToValue(48)});
      w.call(w.object(w.stage->rootTimeline()->node()), "addChild", {video});
      log = w.listen(video, {"renderState"});
      w.call(video, "attachNetStream", {ns});
      w.call(ns, "play", {kNullObjectValue});
      w.call(ns, "appendBytesAction", {stringToValue(w.str("resetBegin"))});
      ClassClosure* c = w.top()->builtinClass(builtinClassIndex(BuiltinClass::ByteArray));
      ScriptValue argv[1] = {objectToValue(c)};
      ScriptValue bytes = c->construct(0, argv);
      static_cast<ByteArrayObject*>(valueObject(bytes))->core().write(file.data(), uint32_t(file.size()));
      w.call(ns, "appendBytes", {bytes});
      w.call(ns, "appendBytesAction", {stringToValue(w.str("endSequence"))});
    });
    for (int i = 0; i < 12; i++) {
      EXPECT_TRUE(media::NetStreamService::settleStreams(&w.world.player()));
      w.world.run(1, 100);
    }
    EXPECT_EQ(states(w, log), std::string("software ") + (root == kMakerRoot ? kSorenson : "null"));
    EXPECT_EQ(metrics.sent, (std::vector<std::string>{std::string(".rend.video.codec=") + kSorenson,
                                                       ".rend.video.hwrender=false"}));
    inPlayer(w.world.player(), [&] { w.call(ns, "close"); });
    w.world.run(1, 100);
    w.world.player().setTelemetry(nullptr);
  }
}

// A camera's raw pictures in a Video are the software path's: told once,
// at the first picture shown.
TEST_F(VideoRenderStateTest, ACamerasPicturesAreSoftware) {
  for (const char* root : {kOtherRoot, kMakerRoot}) {
    SCOPED_TRACE(root);
    CameraWorld c(root);
    inPlayer(c.w.world.player(), [&] { c.stageVideo(); });
    c.w.world.run(2, 100);
    EXPECT_EQ(states(c.w, c.log), "") << "no picture yet";
    c.camera.present(planes_, 64, 48);
    c.w.world.run(2, 100);
    c.camera.present(planes_, 64, 48);
    c.w.world.run(2, 100);
    EXPECT_EQ(states(c.w, c.log), std::string("software ") + (root == kMakerRoot ? "Software,RGB,Tavox,," : "null"));
    inPlayer(c.w.world.player(), [&] { dynamic_cast<video::VideoObject*>(valueObject(c.video))->detachSlot(); });
  }
}

// A Video the content lets go of while its notice waits for the next tick
// (queued as the stage was drawn) is held until it has heard it: the queue
// is read at the tick, after any collection meanwhile.
TEST_F(VideoRenderStateTest, AVideoLetGoWithItsNoticeQueuedIsHeldUntilItHearsIt) {
  CameraWorld c(kOtherRoot);
  GC* gc = c.w.world.player().collector();
  GCWeakRef* gone = nullptr;
  inPlayer(c.w.world.player(), [&] { c.stageVideo(&gone); });
  c.camera.present(planes_, 64, 48);
  c.w.world.run(1, 100);
  ASSERT_EQ(states(c.w, c.log), "") << "the notice is heard at the tick after the draw";
  // Let go: off the stage, its camera gone, no script value left.
  inPlayer(c.w.world.player(), [&] {
    c.w.call(c.w.object(c.w.stage->rootTimeline()->node()), "removeChild", {c.video});
    dynamic_cast<video::VideoObject*>(valueObject(c.video))->detachSlot();
    c.video = kNullObjectValue;
  });
  // Each collection starts on a cleared stack: the previous one's frames
  // leave the addresses they traced below it.
  auto collect = [&] {
    for (int i = 0; i < 3 && referentLives(gone); ++i) {
      clearDeadStack();
      inPlayer(c.w.world.player(), [&] { gc->collect(); });
    }
  };
  collect();
  ASSERT_NE(gone->get(), nullptr) << "collected with its notice queued";
  c.w.world.run(1, 100);
  EXPECT_EQ(states(c.w, c.log), "software null");
}

// A Video that heard its notice off the stage, once the content has let go
// of it and of the events it heard, is collected. Its pointers stay in
// frames of their own, which the collections clear: the test's frame would
// keep it by a stale word.
TEST_F(VideoRenderStateTest, AVideoThatHeardItsNoticeOffTheStageIsCollectedOnceLetGo) {
  CameraWorld c(kOtherRoot);
  GC* gc = c.w.world.player().collector();
  GCWeakRef* gone = nullptr;
  GCWeakRef* control = nullptr;
  CollectorRoot holdGone(gc, &gone, sizeof gone, CollectorRoot::kStackLike);
  CollectorRoot holdControl(gc, &control, sizeof control, CollectorRoot::kStackLike);
  inPlayer(c.w.world.player(), [&] { c.stageVideo(&gone); });
  c.camera.present(planes_, 64, 48);
  c.w.world.run(1, 100);
  // Off the stage and without its camera before the tick that tells it.
  inPlayer(c.w.world.player(), [&] {
    [&]() __attribute__((noinline)) {
      c.w.call(c.w.object(c.w.stage->rootTimeline()->node()), "removeChild", {c.video});
      dynamic_cast<video::VideoObject*>(valueObject(c.video))->detachSlot();
    }();
  });
  c.w.world.run(1, 100);
  ASSERT_EQ(states(c.w, c.log), "software null");
  inPlayer(c.w.world.player(), [&] {
    [&]() __attribute__((noinline)) {
      c.video = kNullObjectValue;
      c.log = kNullObjectValue;
      control = gc->weakRefFor(valueObject(c.w.make(abc_apilib::kClass_Point)));
    }();
  });
  for (int i = 0; i < 3 && (referentLives(gone) || referentLives(control)); ++i) {
    clearDeadStack();
    inPlayer(c.w.world.player(), [&] { gc->collect(); });
  }
  ASSERT_EQ(control->get(), nullptr) << "a collection that frees what nothing holds";
  EXPECT_EQ(gone->get(), nullptr) << "held after it heard its notice";
}

}  // namespace
}  // namespace video_render_state
}  // namespace qz::test
