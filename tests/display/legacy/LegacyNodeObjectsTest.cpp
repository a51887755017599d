// Buttons (class 105) and videos (class 667) of older content: a placed
// node's object, reached as a member of its clip, and the natives that read
// and change the node through it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/legacy/LegacyNodeObjects.h"
#include "apilib/SimpleButton.h"
#include "display/api/DisplayObject.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/swf/TimelineVideo.h"
#include "render/raster/CpuBitmapSurface.h"
#include "player/legacy/LegacyNatives.h"
#include "support/swf/TimelineVideoTags.h"

#include "vm/core/CallFrame.h"

#include "LegacyAs3Calls.h"
#include "LegacyDisplayRig.h"

namespace qz::legacytest {
namespace {

using swf::ButtonRecord;
using swf::Shape;

constexpr int32_t kButton = LegacyNodeClass::kButton;
constexpr int32_t kVideo = LegacyNodeClass::kVideo;

// A red button "btn" at script depth 0 and a video "clipVideo" of 4 x 3
// pixels, deblocking level 2 in its definition (whose smoothing bit the
// movie's reader drops).
void nodeLibrary(test::SwfBuilder& swf) {
  swf.tags.defineShape(20, Shape::rectangle(0, 0, 400, 300, {200, 0, 0}), 1);
  std::vector<ButtonRecord> records{{.states = 0x0F, .characterId = 20, .depth = 1}};
  swf.tags.defineButton(21, 2, false, records, {});
  swf.tags.placeObject2({.depth = 16384, .characterId = 21, .name = "btn"});
  test::defineVideoStream(swf.tags, 22, 2, 4, 3, 0x5, 2);
  test::videoFrame(swf.tags, 22, 0, {0x00, 0x01, 0x02, 0x03});
  test::videoFrame(swf.tags, 22, 1, {0x00, 0x01, 0x02, 0x04});
  swf.tags.placeObject2({.depth = 3, .characterId = 22, .matrix = swf::Matrix::translate(1000, 1000), .name = "clipVideo"});
}

// Content's global Button and Video classes, as its script makes them from the natives.
void installNodeClasses(LegacyDisplayRig& r) {
  for (const auto& [name, classId] : {std::pair<const char*, int32_t>{"Button", kButton}, {"Video", kVideo}}) {
    LegacyValue cls = legacy::kLegacyUndefined;
    legacy::makeLegacyNativeFunction(*r.rt, classId, 0, true, &cls);
    // The global object of the movie's domain.
    r.rt->globalOf(r.rootObject()->owningContext())->setMemberByCString(name, cls);
  }
}

LegacyObject* member(LegacyDisplayRig& r, const char* name) {
  LegacyValue v = legacy::kLegacyUndefined;
  if (!r.rt->getMemberByCString(r.rootObject(), name, &v)) return nullptr;
  return r.rt->objectOfValue(v);
}

DisplayNode* childNamed(LegacyDisplayRig& r, const char* name) {
  for (DisplayNode* c = r.rootNode()->firstChild(); c; c = c->nextSibling()) {
    if (c->hasName() && c->name() == name) return c;
  }
  return nullptr;
}

TEST(LegacyNodeObjectsTest, APlacedButtonsObjectReadsAndChangesItsNode) {
  LegacyDisplayRig r(8, nodeLibrary);
  r.installGeometryClasses();
  installNodeClasses(r);
  LegacyObject* btn = member(r, "btn");
  ASSERT_NE(btn, nullptr);
  DisplayNode* node = childNamed(r, "btn");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(btn->kind(), LegacyNodeKind::kButton);
  EXPECT_EQ(legacyNodeOfObject(btn), node);
  EXPECT_EQ(member(r, "btn"), btn) << "one object for the node's life";
  const LegacyValue self = r.rt->fromObject(btn);
  // Depth 16384 is script depth 0.
  EXPECT_EQ(r.number(r.call(kButton, 3, self)), 0);
  // The tab index, through its property too.
  EXPECT_EQ(r.call(kButton, 1, self), legacy::kLegacyUndefined);
  r.call(kButton, 2, self, {r.num(7.9)});
  EXPECT_EQ(node->instance().tabIndex, 7);
  LegacyValue tab = legacy::kLegacyUndefined;
  r.rt->getMemberByCString(btn, "tabIndex", &tab);  // an accessor: answers the value alone
  EXPECT_EQ(r.number(tab), 7);
  r.call(kButton, 2, self, {legacy::kLegacyNull});
  EXPECT_EQ(node->instance().tabIndex, -1);
  // The scale-9 grid in pixels, inside the button's 20 x 15 pixels.
  EXPECT_EQ(r.call(kButton, 4, self), legacy::kLegacyUndefined);
  LegacyValue grid = r.object({{"x", r.num(2)}, {"y", r.num(2)}, {"width", r.num(10)}, {"height", r.num(8)}});
  EXPECT_EQ(r.call(kButton, 5, self, {grid}), legacy::kLegacyTrue);
  EXPECT_EQ(node->instance().scale9Grid.xmax, 240);
  LegacyObject* back = legacy::legacyObjectOf(r.call(kButton, 4, self));
  ASSERT_NE(back, nullptr);
  LegacyValue w = legacy::kLegacyUndefined;
  ASSERT_TRUE(r.rt->getMemberByCString(back, "width", &w));
  EXPECT_EQ(r.number(w), 10);
  // Cache as bitmap, blend mode, filters.
  EXPECT_EQ(r.call(kButton, 8, self), legacy::kLegacyFalse);
  r.call(kButton, 9, self, {legacy::kLegacyTrue});
  EXPECT_EQ(r.call(kButton, 8, self), legacy::kLegacyTrue);
  r.call(kButton, 11, self, {r.str("screen")});
  EXPECT_EQ(r.text(r.call(kButton, 10, self)), "screen");
  LegacyObject* filters = legacy::legacyObjectOf(r.call(kButton, 6, self));
  ASSERT_NE(filters, nullptr);
  EXPECT_EQ(filters->getLength(), 0);
}

TEST(LegacyNodeObjectsTest, ButtonRulesByVersionAndReceiver) {
  LegacyDisplayRig r(7, nodeLibrary);
  r.installGeometryClasses();
  LegacyObject* btn = member(r, "btn");
  ASSERT_NE(btn, nullptr);
  const LegacyValue self = r.rt->fromObject(btn);
  // Below SWF 8 there is no scale-9 grid.
  LegacyValue grid = r.object({{"x", r.num(2)}, {"y", r.num(2)}, {"width", r.num(10)}, {"height", r.num(8)}});
  EXPECT_EQ(r.call(kButton, 5, self, {grid}), legacy::kLegacyUndefined);
  EXPECT_TRUE(isEmptyRect(childNamed(r, "btn")->instance().scale9Grid));
  // The constructor makes a bare object a Button object, which has no node to act on.
  LegacyValue made = r.make(kButton, {});
  LegacyObject* bare = legacy::legacyObjectOf(made);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->kind(), LegacyNodeKind::kButton);
  EXPECT_EQ(r.call(kButton, 3, made), legacy::kLegacyUndefined);
  // A clip is no button.
  EXPECT_EQ(r.call(kButton, 3, r.rt->valueOf(r.clip("pad"))), legacy::kLegacyUndefined);
}

// What a stream floor would do with the source: noted here.
struct AttachSeen {
  int calls = 0;
  DisplayNode* node = nullptr;
  LegacyObject* source = nullptr;
  bool newer = false;
};
AttachSeen gAttach;

TEST(LegacyNodeObjectsTest, APlacedVideosObjectKeepsItsSettingsOnTheNode) {
  LegacyDisplayRig r(8, nodeLibrary);
  installNodeClasses(r);
  LegacyObject* video = member(r, "clipVideo");
  ASSERT_NE(video, nullptr);
  DisplayNode* node = childNamed(r, "clipVideo");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(video->kind(), LegacyNodeKind::kVideo);
  const LegacyValue self = r.rt->fromObject(video);
  // The definition's flags until script sets its own.
  EXPECT_EQ(r.call(kVideo, 36, self), legacy::kLegacyFalse);
  EXPECT_EQ(r.number(r.call(kVideo, 38, self)), 2);
  struct Row {
    double level;
    double stored;
  };
  for (const Row& row : {Row{12, 7}, Row{-3, 0}, Row{4.8, 4}}) {
    r.call(kVideo, 39, self, {r.num(row.level)});
    EXPECT_EQ(r.number(r.call(kVideo, 38, self)), row.stored) << row.level;
  }
  r.call(kVideo, 37, self, {legacy::kLegacyFalse});
  EXPECT_EQ(r.call(kVideo, 36, self), legacy::kLegacyFalse);
  EXPECT_EQ(node->instance().videoFlags, 4 << 1);
  LegacyValue smoothing = legacy::kLegacyUndefined;
  r.rt->getMemberByCString(video, "smoothing", &smoothing);
  EXPECT_EQ(smoothing, legacy::kLegacyFalse);
  r.call(kVideo, 37, self, {legacy::kLegacyTrue});
  EXPECT_EQ(r.call(kVideo, 36, self), legacy::kLegacyTrue);
  // No picture decoded: no size.
  EXPECT_EQ(r.number(r.call(kVideo, 32, self)), 0);
  EXPECT_EQ(r.number(r.call(kVideo, 34, self)), 0);
  // A source goes to the floor that owns streams, with the version's flag; a non-object detaches.
  gAttach = {};
  setLegacyVideoAttachHook([](legacy::LegacyRuntime&, DisplayNode* n, LegacyObject* source, bool newer) {
    ++gAttach.calls;
    gAttach.node = n;
    gAttach.source = source;
    gAttach.newer = newer;
    return true;
  });
  LegacyValue stream = r.object({});
  r.call(kVideo, 1, self, {stream});
  EXPECT_EQ(gAttach.calls, 1);
  EXPECT_EQ(gAttach.node, node);
  EXPECT_EQ(gAttach.source, legacy::legacyObjectOf(stream));
  EXPECT_TRUE(gAttach.newer);
  r.call(kVideo, 1, self, {r.num(3)});
  EXPECT_EQ(gAttach.calls, 2);
  EXPECT_EQ(gAttach.source, nullptr);
  setLegacyVideoAttachHook(nullptr);
  // The constructor on the node's own object finds it set up; other objects are no videos.
  r.call(kVideo, 0, self, {}, true);
  EXPECT_EQ(video->kind(), LegacyNodeKind::kVideo);
  EXPECT_EQ(r.call(kVideo, 36, r.object({})), legacy::kLegacyUndefined);
}

// A placed node's object is built by its global class's constructor, as
// content's own placed objects are; a class that sets nothing up leaves
// the object set up all the same.
int gConstructed = 0;
TEST(LegacyNodeObjectsTest, ThePlacedObjectsAreBuiltByTheirGlobalClass) {
  LegacyDisplayRig r(8, nodeLibrary);
  LegacyObject* global = r.rt->globalOf(r.rootObject()->owningContext());
  auto classOf = [&](legacy::LegacyNativeDispatcher ctor) {
    LegacyObject* cls = r.rt->newObject();
    r.keep.emplace_back(cls);
    cls->setNativeFunction(ctor);
    LegacyObject* proto = r.rt->newObject();
    r.keep.emplace_back(proto);
    cls->setMemberByCString("prototype", r.rt->fromObject(proto));
    return cls;
  };
  gConstructed = 0;
  LegacyObject* buttonClass = classOf([](legacy::LegacyNativeCall* c) {
    ++gConstructed;
    EXPECT_TRUE(c->construct);
    c->index = 0;
    legacyButtonDispatcher(c);
  });
  global->setMemberByCString("Button", r.rt->fromObject(buttonClass));
  global->setMemberByCString("Video", r.rt->fromObject(classOf([](legacy::LegacyNativeCall*) { ++gConstructed; })));
  LegacyObject* btn = member(r, "btn");
  ASSERT_NE(btn, nullptr);
  EXPECT_EQ(gConstructed, 1);
  EXPECT_EQ(btn->kind(), LegacyNodeKind::kButton);
  LegacyValue ctor = legacy::kLegacyUndefined;
  ASSERT_TRUE(r.rt->getMemberByCString(btn, "constructor", &ctor));
  EXPECT_EQ(r.rt->objectOfValue(ctor), buttonClass);
  EXPECT_EQ(member(r, "btn"), btn);
  EXPECT_EQ(gConstructed, 1) << "built once";
  LegacyObject* video = member(r, "clipVideo");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(gConstructed, 2);
  EXPECT_EQ(video->kind(), LegacyNodeKind::kVideo);
  EXPECT_EQ(r.number(r.call(kVideo, 38, r.rt->fromObject(video))), 2);
}

// A decoder that shows one picture of 6 x 5 pixels, whatever it is given.
class StillDecoder final : public TimelineVideoDecoder {
 public:
  void addRef() override { ++refs_; }
  void release() override {
    if (--refs_ == 0) delete this;
  }
  bool isKeyFrame(DisplayNode*, const uint8_t*, int32_t) override { return true; }
  bool decodeFrame(DisplayNode*, const uint8_t*, int32_t) override { return true; }
  void setPlaying(bool play) override { playing_ = play; }
  bool playing() const override { return playing_; }
  bool currentPicture(VideoPicture&) const override { return false; }
  std::shared_ptr<const CpuBitmapSurface> currentBitmap() override {
    if (!picture_) picture_ = CpuBitmapSurface::create(6, 5, kPixelPremultiplied32);
    return picture_;
  }
  uint64_t pictureSerial() const override { return 1; }

 private:
  int32_t refs_ = 1;
  bool playing_ = false;
  std::shared_ptr<const CpuBitmapSurface> picture_;
};

// Width and height are those of the picture the video shows.
TEST(LegacyNodeObjectsTest, AVideosSizeIsItsPicturesSize) {
  TimelineVideoHooks hooks;
  hooks.create = [](DisplayNode*, const CharacterRecord*) -> TimelineVideoDecoder* { return new StillDecoder; };
  setTimelineVideoHooks(hooks);
  {
    LegacyDisplayRig r(8, nodeLibrary);
    installNodeClasses(r);
    LegacyObject* video = member(r, "clipVideo");
    ASSERT_NE(video, nullptr);
    const LegacyValue self = r.rt->fromObject(video);
    EXPECT_EQ(r.number(r.call(kVideo, 32, self)), 6);
    EXPECT_EQ(r.number(r.call(kVideo, 34, self)), 5);
    LegacyValue height = legacy::kLegacyUndefined;
    r.rt->getMemberByCString(video, "height", &height);
    EXPECT_EQ(r.number(height), 5);
  }
  setTimelineVideoHooks(TimelineVideoHooks{});
}

// A decoder whose every decode shows a new green picture of 4 x 3 pixels.
class GreenDecoder final : public TimelineVideoDecoder {
 public:
  void addRef() override { ++refs_; }
  void release() override {
    if (--refs_ == 0) delete this;
  }
  bool isKeyFrame(DisplayNode*, const uint8_t*, int32_t) override { return true; }
  bool decodeFrame(DisplayNode*, const uint8_t*, int32_t) override {
    auto made = CpuBitmapSurface::create(4, 3, kPixelPremultiplied32);
    made->fill(0xFF00FF00);
    picture_ = std::move(made);
    ++serial_;
    return true;
  }
  void setPlaying(bool play) override { playing_ = play; }
  bool playing() const override { return playing_; }
  bool currentPicture(VideoPicture&) const override { return false; }
  std::shared_ptr<const CpuBitmapSurface> currentBitmap() override { return picture_; }
  uint64_t pictureSerial() const override { return serial_; }

 private:
  int32_t refs_ = 1;
  bool playing_ = false;
  uint64_t serial_ = 0;
  std::shared_ptr<const CpuBitmapSurface> picture_;
};

// Clear takes a timeline video's picture off the stage; the frame due
// after it (the node's ratio moved on) shows again.
TEST(LegacyNodeObjectsTest, AClearedTimelineVideoShowsItsNextFrameDue) {
  TimelineVideoHooks hooks;
  hooks.create = [](DisplayNode*, const CharacterRecord*) -> TimelineVideoDecoder* { return new GreenDecoder; };
  setTimelineVideoHooks(hooks);
  {
    LegacyDisplayRig r(8, nodeLibrary);
    installNodeClasses(r);
    LegacyObject* video = member(r, "clipVideo");
    ASSERT_NE(video, nullptr);
    DisplayNode* node = childNamed(r, "clipVideo");
    ASSERT_NE(node, nullptr);
    const LegacyValue self = r.rt->fromObject(video);
    // The video sits at (50, 50), 4 x 3 pixels.
    auto green = [&] { return r.pixels[size_t(51) * kRigW + 51] == 0xFF00FF00u; };
    r.frame();
    EXPECT_TRUE(green());
    EXPECT_EQ(node->videoFrameShown(), 0);
    r.call(kVideo, 2, self);
    r.frame();
    EXPECT_FALSE(green()) << "cleared";
    // The same frame due again stays cleared.
    r.frame();
    EXPECT_FALSE(green());
    node->setRatio(1);
    r.frame();
    EXPECT_EQ(node->videoFrameShown(), 1);
    EXPECT_TRUE(green()) << "the next frame due shows";
  }
  setTimelineVideoHooks(TimelineVideoHooks{});
}

// A SimpleButton made by a movie's code whose class has no symbol shows
// the movie's empty button character 65526, made once: a button node with
// no records and so no state objects.
TEST(LegacyNodeObjectsTest, AScriptMadeButtonShowsTheMoviesEmptyButton) {
  LegacyDisplayRig r(10);
  test::inPlayer(r.world.player(), [&] {
    As3 s = As3::of(r.world.player());
    VmCore* core = s.core;
    CallFrame frame;
    frame.setCodeContext(MovieScriptContext::create(s.core, r.root(), s.top->scriptContext()->domainEnvironment(),
                                                    core->defaultBehaviorFlags()));
    frame.enter(core);
    EXPECT_EQ(r.root()->findCharacter(65526), nullptr);
    ScriptValue first = s.make(abc_apilib::kClass_SimpleButton, {});
    ScriptValue second = s.make(abc_apilib::kClass_SimpleButton, {});
    frame.exit(core);
    CharacterRecord* placeholder = r.root()->findCharacter(65526);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->kind, CharacterKind::Button);
    for (ScriptValue b : {first, second}) {
      DisplayNode* n = DisplayObject::ofValue(b)->node();
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->kind(), int32_t(CharacterKind::Button));
      EXPECT_EQ(n->character(), placeholder);
      EXPECT_EQ(abc_apilib::SimpleButton_::get__upState(DisplayObject::ofValue(b)), nullptr);
      EXPECT_EQ(n->firstChild(), nullptr);
    }
    // A toplevel's own code has no movie: its button has no character.
    ScriptValue own = s.make(abc_apilib::kClass_SimpleButton, {});
    EXPECT_EQ(DisplayObject::ofValue(own)->node()->character(), nullptr);
  });
}

// An object outliving its node answers nothing.
TEST(LegacyNodeObjectsTest, AnObjectOutlivingItsNodeAnswersNothing) {
  LegacyDisplayRig r(8, nodeLibrary);
  LegacyObject* btn = member(r, "btn");
  ASSERT_NE(btn, nullptr);
  legacy::LegacyObjectRef keep(btn);
  DisplayNode* node = childNamed(r, "btn");
  ASSERT_NE(node, nullptr);
  DisplayList* list = static_cast<NodeTimeline*>(r.root())->displayList();
  list->removeChildAtDepth(r.rootNode(), node->depth());
  EXPECT_EQ(legacyNodeOfObject(btn), nullptr);
  EXPECT_EQ(r.call(kButton, 3, r.rt->fromObject(btn)), legacy::kLegacyUndefined);
}

}  // namespace
}  // namespace qz::legacytest
