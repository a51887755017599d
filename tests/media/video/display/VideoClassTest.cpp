// pryle.media:Video as scripts see it, on a main stage in a test player:
// its size and character, the video flags, the size of the attached
// stream's pictures, attaching and detaching streams and cameras, and the
// errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FeedDouble.h"
#include "apilib_classes.h"
#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "media/video/display/VideoObject.h"
#include "player/Player.h"
#include "player/platform/HeadlessPlatform.h"
#include "render/driver/VideoSurface.h"
#include "support/DeadStack.h"
#include "support/player/PlayerVm.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"

namespace qz::test {
namespace {

using video::VideoObject;

struct CameraPlatform final : HeadlessPlatform {
  bool granted = false;
  int32_t permissionStatus(int32_t kind) override { return kind == 4 && granted ? 562 : 561; }
};

// With a debugger attached, errors carry their message texts.
struct QuietDebugger final : VmDebugger {
  bool onException(ThrownValue*, bool) override { return false; }
};

// A stage world of SWF `version` content whose player governs at that version.
struct VideoWorld {
  explicit VideoWorld(int32_t version, SwfBuilder swf) : w(swf) {
    auto p = std::make_unique<CameraPlatform>();
    platform = p.get();
    w.world.player().setPlatform(std::move(p));
    w.world.player().setSwfVersion(version);
    w.tick();
    w.core()->setDebugger(&debugger);
  }
  ~VideoWorld() { w.core()->setDebugger(nullptr); }
  explicit VideoWorld(int32_t version = 30) : VideoWorld(version, stageLayerContent(version)) {}

  ScriptValue video(std::initializer_list<ScriptValue> args) { return w.make(abc_apilib::kClass_Video, args); }
  ScriptValue video() { return w.make(abc_apilib::kClass_Video); }
  static VideoObject* native(ScriptValue v) { return dynamic_cast<VideoObject*>(valueObject(v)); }
  int32_t intOf(ScriptValue o, const char* name) { return valueToInt32(w.get(o, name)); }
  ScriptValue num(double d) { return doubleToValue(w.core(), d); }

  StageWorld w;
  CameraPlatform* platform = nullptr;
  QuietDebugger debugger;
};

// A Video's size: 320 x 240 without arguments, a zero side taking its
// default, either way a character of kind 10 with bounds in twips.
TEST(VideoClassTest, AZeroSideTakesItsDefault) {
  VideoWorld vw;
  struct Row {
    std::initializer_list<int32_t> args;
    int32_t width, height;
  } rows[] = {{{}, 320, 240}, {{0, 100}, 320, 100}, {{100, 0}, 100, 240}, {{64, 48}, 64, 48}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
    ScriptValue v;
    CollectorRoot hold(vw.w.world.player().collector(), &v, sizeof v);
    inPlayer(vw.w.world.player(), [&] {
      if (r.args.size() == 0) {
        v = vw.video();
      } else {
        v = vw.video({intToValue(*r.args.begin()), intToValue(*(r.args.begin() + 1))});
      }
      EXPECT_EQ(vw.intOf(v, "width"), r.width);
      EXPECT_EQ(vw.intOf(v, "height"), r.height);
      CharacterRecord* c = VideoWorld::native(v)->videoCharacter();
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->kind, CharacterKind::Video);
      EXPECT_EQ(c->bounds.xmax, r.width * 20);
      EXPECT_EQ(c->edgeBounds.ymax, r.height * 20);
      EXPECT_EQ(c->definition.videoLastFrame, 0xFFFF);
      EXPECT_EQ(VideoWorld::native(v)->node()->kind(), 10);
      EXPECT_EQ(vw.intOf(v, "deblocking"), 0);
      EXPECT_FALSE(valueToBoolean(vw.w.get(v, "smoothing")));
      // Nothing attached and no picture: no video size.
      EXPECT_EQ(vw.intOf(v, "videoWidth"), 0);
      EXPECT_EQ(vw.intOf(v, "videoHeight"), 0);
    });
  }
}

// A video the timeline places is a Video over the DefineVideoStream's
// character: its flags are the tag's, its size the character's.
TEST(VideoClassTest, AVideoTheTimelinePlacesIsAVideoOfItsCharacter) {
  SwfBuilder swf = stageLayerContent(30);
  // DefineVideoStream 7: 3 frames of 48 x 32, deblocking 2 and smoothing, H.263.
  swf.tags.tag(60, {7, 0, 3, 0, 48, 0, 32, 0, uint8_t(2 << 1 | 1), 2});
  swf.tags.placeObject2({.depth = 2, .characterId = 7, .matrix = swf::Matrix::translate(600, 400)});
  swf.tags.showFrame();
  VideoWorld vw(30, std::move(swf));
  inPlayer(vw.w.world.player(), [&] {
    DisplayNode* root = vw.w.stage->rootTimeline()->node();
    DisplayNode* n = vw.w.child(root, 2);
    ASSERT_NE(n, nullptr);
    ScriptValue v = vw.w.object(n);
    EXPECT_EQ(vw.w.className(v), "Video");
    VideoObject* o = VideoWorld::native(v);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->videoCharacter(), n->character());
    EXPECT_EQ(vw.intOf(v, "width"), 48);
    EXPECT_EQ(vw.intOf(v, "height"), 32);
    EXPECT_EQ(vw.intOf(v, "deblocking"), 2);
    EXPECT_FALSE(valueToBoolean(vw.w.get(v, "smoothing"))) << "the tag's smoothing bit is not read";
    EXPECT_EQ(vw.intOf(v, "videoWidth"), 0);
  });
}

// Up to SWF 9 every script Video shares one character of the content,
// sized by the first; later each has its own, moved off the reserved id.
TEST(VideoClassTest, OlderContentsVideosShareOneCharacter) {
  for (int32_t version : {9, 10}) {
    SCOPED_TRACE(version);
    VideoWorld vw(version);
    ScriptValue v[2];
    CollectorRoot hold(vw.w.world.player().collector(), v, sizeof v);
    inPlayer(vw.w.world.player(), [&] {
      v[0] = vw.video({intToValue(100), intToValue(50)});
      v[1] = vw.video({intToValue(40), intToValue(30)});
      CharacterRecord* a = VideoWorld::native(v[0])->videoCharacter();
      CharacterRecord* b = VideoWorld::native(v[1])->videoCharacter();
      ASSERT_TRUE(a && b);
      if (version == 9) {
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->id, VideoObject::kScriptCharacterId);
        EXPECT_EQ(vw.intOf(v[1], "width"), 100);
        EXPECT_EQ(vw.intOf(v[1], "height"), 50);
        // The shared character carries the flags of both.
        vw.w.set(v[0], "deblocking", intToValue(3));
        EXPECT_EQ(vw.intOf(v[1], "deblocking"), 3);
      } else {
        EXPECT_NE(a, b);
        EXPECT_EQ(a->id, VideoObject::kOwnCharacterId);
        EXPECT_EQ(b->id, VideoObject::kOwnCharacterId);
        EXPECT_EQ(vw.intOf(v[1], "width"), 40);
        EXPECT_EQ(vw.intOf(v[1], "height"), 30);
      }
    });
  }
}

// The player's bitmap size rule of the governing version: a refused size
// is RangeError 2006 before anything is made.
TEST(VideoClassTest, SizesTheBitmapRuleRefusesAreRangeErrors) {
  struct Row {
    int32_t version, width, height;
    bool allowed;
  } rows[] = {{9, 3000, 10, false}, {10, 3000, 10, true}, {9, 2880, 2880, true}, {10, 8192, 1, false},
              {12, 8192, 1, false}, {13, 8192, 1, true},  {30, -1, 10, false},  {30, 10, -5, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.version) + ": " + std::to_string(r.width) + "x" + std::to_string(r.height));
    VideoWorld vw(r.version);
    inPlayer(vw.w.world.player(), [&] {
      Thrown t = vw.w.thrown([&] { vw.video({intToValue(r.width), intToValue(r.height)}); });
      EXPECT_EQ(t.thrown, !r.allowed);
      if (!r.allowed) {
        EXPECT_EQ(t.className, "RangeError");
        EXPECT_EQ(t.id, 2006);
      }
    });
  }
}

// Deblocking keeps to 0..7 in bits 1 to 3 and leaves smoothing alone;
// smoothing is bit 0.
TEST(VideoClassTest, DeblockingIsClampedAndSmoothingIsItsOwnBit) {
  VideoWorld vw;
  ScriptValue v;
  CollectorRoot hold(vw.w.world.player().collector(), &v, sizeof v);
  inPlayer(vw.w.world.player(), [&] {
    v = vw.video();
    CharacterRecord* c = VideoWorld::native(v)->videoCharacter();
    vw.w.set(v, "smoothing", kTrueValue);
    EXPECT_TRUE(valueToBoolean(vw.w.get(v, "smoothing")));
    EXPECT_EQ(c->definition.videoFlags, 0x01);
    struct Row {
      int32_t set, stored;
    } rows[] = {{9, 7}, {-3, 0}, {5, 5}, {7, 7}, {0, 0}, {2, 2}};
    for (const Row& r : rows) {
      vw.w.set(v, "deblocking", intToValue(r.set));
      EXPECT_EQ(vw.intOf(v, "deblocking"), r.stored) << r.set;
      EXPECT_EQ(c->definition.videoFlags, uint8_t(r.stored << 1 | 1)) << r.set;
    }
    vw.w.set(v, "smoothing", kFalseValue);
    EXPECT_FALSE(valueToBoolean(vw.w.get(v, "smoothing")));
    EXPECT_EQ(c->definition.videoFlags, 0x04);
  });
}

// Without a stream the size is that of the picture the node's video source
// shows (a timeline's decoder delivers into it), less its crop.
TEST(VideoClassTest, WithoutAStreamTheSizeIsThePictureShownLessItsCrop) {
  VideoWorld vw;
  ScriptValue v = kNullObjectValue;
  CollectorRoot hold(vw.w.world.player().collector(), &v, sizeof v);
  inPlayer(vw.w.world.player(), [&] {
    v = vw.video();
    SoftwareVideoSurface* surface = VideoWorld::native(v)->frames();
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(VideoWorld::native(v)->node()->instance().videoSource, surface);
    SoftwareVideoFrame* f = surface->frameOfSize(0, 40, 30);
    ASSERT_TRUE(f && surface->selectFrame(f));
    surface->setInsets(2, 1, 4, 3);
    EXPECT_EQ(vw.intOf(v, "videoWidth"), 34);
    EXPECT_EQ(vw.intOf(v, "videoHeight"), 26);
    surface->forgetFrame(f);
    EXPECT_EQ(vw.intOf(v, "videoWidth"), 0);
  });
}

// Attaching a stream hands its feed the node and the slot once; the same
// stream again changes nothing; another stream takes the first's place;
// null detaches; a stream without a core is kept but changes nothing.
TEST(VideoClassTest, AttachingAStreamConnectsItsFeedOnce) {
  VideoWorld vw;
  FeedStreams streams;
  ScriptValue v = kNullObjectValue;
  CollectorRoot hold(vw.w.world.player().collector(), &v, sizeof v);
  CollectorRoot holdSources(vw.w.world.player().collector(), streams.sources, sizeof streams.sources);
  FeedDouble& a = streams.feeds[0];
  FeedDouble& b = streams.feeds[1];
  inPlayer(vw.w.world.player(), [&] {
    for (ScriptValue& s : streams.sources) s = vw.w.make(abc_apilib::kClass_Point);
    v = vw.video();
    VideoObject* o = VideoWorld::native(v);
    DisplayNode* n = o->node();
    vw.w.call(v, "attachNetStream", {streams.sources[0]});
    EXPECT_EQ(a.attaches, 1);
    EXPECT_TRUE(a.isAttached(n));
    EXPECT_EQ(o->slot(), &a);
    EXPECT_EQ(o->slotFlags & VideoStreamFeed::kNetStreamSlotFlag, VideoStreamFeed::kNetStreamSlotFlag);
    EXPECT_EQ(valueObject(streams.sources[0]), o->attachedSource());
    vw.w.call(v, "attachNetStream", {streams.sources[0]});
    EXPECT_EQ(a.attaches, 1);
    EXPECT_EQ(a.detaches, 0);

    // The stream's size: a zero width asks the feed to apply a pending one first.
    a.pendingWidth = 176, a.pendingHeight = 144;
    EXPECT_EQ(vw.intOf(v, "videoWidth"), 176);
    EXPECT_EQ(a.refreshes, 1);
    EXPECT_EQ(vw.intOf(v, "videoHeight"), 144);
    EXPECT_EQ(a.refreshes, 1);

    vw.w.call(v, "attachNetStream", {streams.sources[1]});
    EXPECT_EQ(a.detaches, 1);
    EXPECT_FALSE(a.isAttached(n));
    EXPECT_TRUE(b.isAttached(n));
    EXPECT_EQ(o->slot(), &b);

    // No core behind the object: it is kept, the slot stays as it was.
    ScriptValue plain = vw.w.make(abc_apilib::kClass_Point);
    vw.w.call(v, "attachNetStream", {plain});
    EXPECT_EQ(o->attachedSource(), valueObject(plain));
    EXPECT_EQ(o->slot(), &b);
    EXPECT_EQ(b.detaches, 0);

    vw.w.call(v, "attachNetStream", {kNullObjectValue});
    EXPECT_EQ(b.detaches, 1);
    EXPECT_EQ(o->slot(), nullptr);
    EXPECT_EQ(o->attachedSource(), nullptr);
    EXPECT_EQ(vw.intOf(v, "videoWidth"), 0);
  });
}

// A stream whose feed the slot still holds stays alive while it does, also
// after a source without a core took its place as the attached source: the
// slot would otherwise name a feed that went with its stream.
TEST(VideoClassTest, AStreamTheSlotStillHoldsStaysAlive) {
  VideoWorld vw;
  FeedStreams streams;
  GC* gc = vw.w.world.player().collector();
  ScriptValue v = kNullObjectValue;
  GCWeakRef* held = nullptr;
  GCWeakRef* control = nullptr;
  CollectorRoot hold(gc, &v, sizeof v);
  CollectorRoot holdSources(gc, streams.sources, sizeof streams.sources);
  CollectorRoot holdWeak(gc, &held, sizeof held, CollectorRoot::kStackLike);
  CollectorRoot holdControl(gc, &control, sizeof control, CollectorRoot::kStackLike);
  inPlayer(vw.w.world.player(), [&] {
    [&]() __attribute__((noinline)) {
      v = vw.video();
      streams.sources[0] = vw.w.make(abc_apilib::kClass_Point);
      vw.w.call(v, "attachNetStream", {streams.sources[0]});
      held = gc->weakRefFor(valueObject(streams.sources[0]));
      control = gc->weakRefFor(valueObject(vw.w.make(abc_apilib::kClass_Point)));
      streams.sources[0] = kNullObjectValue;
      vw.w.call(v, "attachNetStream", {vw.w.make(abc_apilib::kClass_Point)});
    }();
  });
  auto collect = [&] {
    for (int i = 0; i < 3 && referentLives(control); ++i) {
      clearDeadStack();
      inPlayer(vw.w.world.player(), [&] { gc->collect(); });
    }
  };
  collect();
  ASSERT_EQ(control->get(), nullptr) << "a collection that frees what nothing holds";
  EXPECT_NE(held->get(), nullptr);
  EXPECT_EQ(VideoWorld::native(v)->slot(), &streams.feeds[0]);
  // Once the slot lets the feed go, so does the Video.
  inPlayer(vw.w.world.player(), [&] {
    [&]() __attribute__((noinline)) {
      vw.w.call(v, "attachNetStream", {kNullObjectValue});
      control = gc->weakRefFor(valueObject(vw.w.make(abc_apilib::kClass_Point)));
    }();
  });
  collect();
  for (int i = 0; i < 3 && referentLives(held); ++i) {
    clearDeadStack();
    inPlayer(vw.w.world.player(), [&] { gc->collect(); });
  }
  EXPECT_EQ(held->get(), nullptr);
}

// clear() gives the stream's picture back and shows nothing until the
// next one; without a stream it does nothing.
TEST(VideoClassTest, ClearReleasesTheStreamsPicture) {
  VideoWorld vw;
  FeedStreams streams;
  ScriptValue v = kNullObjectValue;
  CollectorRoot hold(vw.w.world.player().collector(), &v, sizeof v);
  CollectorRoot holdSources(vw.w.world.player().collector(), streams.sources, sizeof streams.sources);
  inPlayer(vw.w.world.player(), [&] {
    streams.sources[0] = vw.w.make(abc_apilib::kClass_Point);
    v = vw.video();
    vw.w.call(v, "clear");
    EXPECT_EQ(streams.feeds[0].releases, 0);
    vw.w.call(v, "attachNetStream", {streams.sources[0]});
    vw.w.call(v, "clear");
    EXPECT_EQ(streams.feeds[0].releases, 1);
    EXPECT_TRUE(VideoWorld::native(v)->node()->hasFlag(nodeflag::kChanged));
  });
}

// attachCamera needs the camera permission (PermissionError 3800 naming
// "Camera", nothing stored); granted, null detaches a stream, and a camera
// object is kept though no native camera stands behind it.
TEST(VideoClassTest, AttachCameraNeedsThePermissionAndNullDetachesAStream) {
  VideoWorld vw;
  FeedStreams streams;
  ScriptValue v = kNullObjectValue, camera = kNullObjectValue;
  CollectorRoot hold(vw.w.world.player().collector(), &v, sizeof v);
  CollectorRoot holdCamera(vw.w.world.player().collector(), &camera, sizeof camera);
  CollectorRoot holdSources(vw.w.world.player().collector(), streams.sources, sizeof streams.sources);
  inPlayer(vw.w.world.player(), [&] {
    streams.sources[0] = vw.w.make(abc_apilib::kClass_Point);
    camera = vw.w.make(abc_apilib::kClass_Point);
    v = vw.video();
    VideoObject* o = VideoWorld::native(v);
    vw.w.call(v, "attachNetStream", {streams.sources[0]});
    Thrown t = vw.w.thrown([&] { vw.w.call(v, "attachCamera", {camera}); });
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(t.className, "PermissionError");
    EXPECT_EQ(t.id, 3800);
    EXPECT_EQ(t.message, "Error #3800: This call requires Camera permission.");
    EXPECT_EQ(o->attachedSource(), valueObject(streams.sources[0]));

    vw.platform->granted = true;
    vw.w.call(v, "attachCamera", {camera});
    EXPECT_EQ(o->attachedSource(), valueObject(camera));
    EXPECT_EQ(o->slot(), &streams.feeds[0]);
    vw.w.call(v, "attachCamera", {kNullObjectValue});
    EXPECT_EQ(streams.feeds[0].detaches, 1);
    EXPECT_EQ(o->slot(), nullptr);
  });
}

// Content that defines its own character under the reserved id: SWF 9
// content makes it a video, stops and raises InvalidSWFError 2136 with its
// URL; newer content's Video stays without a video character and attaches
// nothing.
TEST(VideoClassTest, TheReservedIdTakenByAnotherCharacter) {
  for (int32_t version : {9, 10}) {
    SCOPED_TRACE(version);
    SwfBuilder swf = stageLayerContent(version);
    swf.tags.defineShape(VideoObject::kScriptCharacterId, swf::Shape::rectangle(0, 0, 100, 100, {0, 0, 250}), 1);
    VideoWorld vw(version, std::move(swf));
    FeedStreams streams;
    CollectorRoot holdSources(vw.w.world.player().collector(), streams.sources, sizeof streams.sources);
    inPlayer(vw.w.world.player(), [&] {
      streams.sources[0] = vw.w.make(abc_apilib::kClass_Point);
      if (version == 9) {
        Thrown t = vw.w.thrown([&] { vw.video(); });
        EXPECT_EQ(t.className, "InvalidSWFError");
        EXPECT_EQ(t.id, 2136);
        EXPECT_EQ(t.message, "Error #2136: The SWF file app:/main.swf contains invalid data.");
        EXPECT_TRUE(vw.w.world.player().isContentAborted());
        return;
      }
      ScriptValue v = vw.video();
      EXPECT_EQ(VideoWorld::native(v)->videoCharacter(), nullptr);
      vw.w.set(v, "deblocking", intToValue(4));
      EXPECT_EQ(vw.intOf(v, "deblocking"), 0);
      vw.w.call(v, "attachNetStream", {streams.sources[0]});
      EXPECT_EQ(streams.feeds[0].attaches, 0);
      EXPECT_FALSE(vw.w.world.player().isContentAborted());
    });
  }
}

}  // namespace
}  // namespace qz::test
