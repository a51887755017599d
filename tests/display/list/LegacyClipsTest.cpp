// Clips of SWF 6 to 8 movies as the legacy layer sees them: movie objects
// and target values, the special names and child clips of a member read,
// the clip properties by index, target paths and frame texts, variables
// through the scope chain, and the quality names.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyScope.h"
#include "render/driver/DisplayContext.h"
#include "security/SecurityContext.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using legacy::LegacyObject;
using legacy::LegacyRuntime;
using legacy::LegacyValue;
using swf::Matrix;
using swf::Shape;

constexpr int32_t kW = 100, kH = 80;

// Frame 1 of the root: "outer" (sprite 3) at (30, 40) holding "inner"
// (sprite 2, two frames, the second labelled "end") at (5, 3), which shows
// a 20 x 10 box. Frame 2 removes "outer"; frame 3 places a new "outer".
test::SwfBuilder clips(uint8_t version) {
  test::SwfBuilder swf(version, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 200, {250, 0, 0}), 1);
  swf::TagStream inner;
  inner.placeObject2({.depth = 1, .characterId = 1});
  inner.showFrame();
  inner.frameLabel("end");
  inner.showFrame();
  swf.tags.defineSprite(2, 2, inner);
  swf::TagStream outer;
  outer.placeObject2({.depth = 1, .characterId = 2, .matrix = Matrix::translate(100, 60), .name = "inner"});
  outer.showFrame();
  swf.tags.defineSprite(3, 1, outer);
  swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(600, 800), .name = "outer"});
  swf.tags.showFrame();
  swf.tags.removeObject2(1);
  swf.tags.showFrame();
  swf.tags.placeObject2({.depth = 1, .characterId = 3, .matrix = Matrix::translate(200, 200), .name = "outer"});
  swf.tags.showFrame();
  return swf;
}

// A player whose main stage plays a legacy movie; the legacy layer sees its clips.
struct ClipWorld {
  explicit ClipWorld(uint8_t version, const char* url = "file:///clips.swf")
      : image(clips(version).bytes()), pixels(size_t(kW) * kH, 0), link(&world.player()) {
    stage = std::make_unique<MainStage>(world.player().collector(), &link,
                                        std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), kW, kH, kW}));
    EXPECT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), kW, kH, url));
    world.player().addStage(stage.get());
    rt = world.player().legacyRuntime();
  }
  ~ClipWorld() {
    world.player().removeStage(stage.get());
    stage.reset();
  }
  SwfContent* root() const { return stage->rootTimeline(); }
  LegacyObject* rootObject() const { return rt->movieObject(root()); }
  // The object a member read gives, by the root case rule.
  LegacyObject* member(LegacyObject* o, const char* name) {
    LegacyValue v = legacy::kLegacyUndefined;
    if (!rt->getMemberByCString(o, name, &v)) return nullptr;
    return rt->objectOfValue(v);
  }
  LegacyObject* outer() { return member(rootObject(), "outer"); }
  LegacyObject* inner() { return member(outer(), "inner"); }
  std::string text(LegacyValue v) { return rt->toText(v); }
  // A property read by name through the member read.
  LegacyValue read(LegacyObject* o, const char* name, bool* found = nullptr) {
    LegacyValue v = legacy::kLegacyUndefined;
    const bool f = rt->getMemberByCString(o, name, &v);
    if (found) *found = f;
    return v;
  }

  test::PlayerWorld world;
  std::vector<uint8_t> image;
  std::vector<uint32_t> pixels;
  PlayerSwfLink link;
  std::unique_ptr<MainStage> stage;
  LegacyRuntime* rt = nullptr;
};

class LegacyClipVersions : public ::testing::TestWithParam<int> {};

TEST_P(LegacyClipVersions, ClipPropertiesReadByNameAndIndex) {
  ClipWorld w{uint8_t(GetParam())};
  LegacyObject* inner = w.inner();
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(w.outer(), nullptr);
  struct Row {
    const char* name;
    int32_t index;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"_x", 0, "5"},          {"_y", 1, "3"},           {"_xscale", 2, "100"},   {"_yscale", 3, "100"},
      {"_currentframe", 4, "1"}, {"_totalframes", 5, "2"}, {"_alpha", 6, "100"},   {"_visible", 7, "true"},
      {"_width", 8, "20"},     {"_height", 9, "10"},     {"_rotation", 10, "0"},  {"_target", 11, "/outer/inner"},
      {"_framesloaded", 12, "2"}, {"_name", 13, "inner"}, {"_droptarget", 14, ""}, {"_url", 15, "file:///clips.swf"},
      {"_highquality", 16, "0"}, {"_soundbuftime", 18, "0"}, {"_quality", 19, "MEDIUM"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(w.rt->clipPropertyIndex(r.name), r.index) << r.name;
    LegacyValue v = legacy::kLegacyUndefined;
    ASSERT_TRUE(w.rt->getClipProperty(inner->movie(), r.index, &v)) << r.name;
    const std::string byIndex = w.text(v);
    EXPECT_EQ(byIndex, r.expected) << r.name;
    // Clip property names are matched without regard to case at every version.
    std::string upper = r.name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    bool found = false;
    EXPECT_EQ(w.text(w.read(inner, upper.c_str(), &found)), r.expected) << upper;
    EXPECT_TRUE(found) << upper;
  }
  // "_focusrect": a number below SWF 6, else the clip's own setting (null while unset).
  LegacyValue focus = legacy::kLegacyUndefined;
  ASSERT_TRUE(w.rt->getClipProperty(inner->movie(), 17, &focus));
  EXPECT_EQ(w.text(focus), GetParam() < 6 ? "1" : "null");
  // Past the table: undefined and no answer.
  LegacyValue past = legacy::kLegacyTrue;
  EXPECT_FALSE(w.rt->getClipProperty(inner->movie(), 22, &past));
  EXPECT_EQ(past, legacy::kLegacyUndefined);
  EXPECT_EQ(w.rt->clipPropertyIndex("_parent"), -1);
  EXPECT_EQ(w.rt->clipPropertyIndex("x"), -1);
}

TEST_P(LegacyClipVersions, SpecialNamesAndChildClipsOfAMovieObject) {
  ClipWorld w{uint8_t(GetParam())};
  const bool exact = GetParam() >= 7;
  EXPECT_EQ(w.rt->caseSensitive(), exact);
  LegacyObject* root = w.rootObject();
  LegacyObject* outer = w.outer();
  LegacyObject* inner = w.inner();
  ASSERT_TRUE(root && outer && inner);
  EXPECT_EQ(w.member(inner, "_parent"), outer);
  EXPECT_EQ(w.member(inner, "_root"), root);
  EXPECT_EQ(w.member(outer, "_level0"), root);
  EXPECT_EQ(w.member(inner, "_global"), w.rt->global());
  // The current root has no "_parent" to give; no level 1 is loaded.
  bool found = true;
  EXPECT_EQ(w.read(root, "_parent", &found), legacy::kLegacyUndefined);
  EXPECT_TRUE(found);
  w.read(root, "_level1", &found);
  EXPECT_FALSE(found);
  // Child names: caseless for SWF 6 roots, exact from SWF 7.
  EXPECT_EQ(w.member(root, "OUTER"), exact ? nullptr : outer);
  EXPECT_EQ(w.member(root, "_LEVEL0"), exact ? nullptr : root);
  // Members stored on a clip stay with its movie object.
  outer->setMemberByCString("score", legacy::legacyIntegerWord(7));
  EXPECT_EQ(w.read(w.outer(), "score"), legacy::legacyIntegerWord(7));
  // A movie object without a prototype joins MovieClip on its first miss:
  // the class of its own content's domain.
  w.read(inner, "noSuchMember", &found);
  EXPECT_FALSE(found);
  LegacyObject* domainGlobal = w.rt->globalOf(inner->owningContext());
  EXPECT_EQ(w.member(inner, "__proto__"), w.member(w.member(domainGlobal, "MovieClip"), "prototype"));
}

// The common timeline variable named as the clip it holds (var outer =
// the clip "outer"): once the clip goes, its target's path walk meets that
// variable, whose value is the same target. The walk finds nothing instead
// of resolving that target again without end.
TEST(LegacyClipsTest, ATargetHeldByAVariableOfItsOwnNameResolvesToNothingOnceItsClipWent) {
  ClipWorld w{6};
  LegacyObject* outer = w.outer();
  ASSERT_NE(outer, nullptr);
  const LegacyValue target = w.rt->valueOf(outer);
  w.rootObject()->setMemberByCString("outer", target);
  w.stage->rootTimeline()->gotoFrame(1, false);  // "outer" removed
  EXPECT_EQ(w.rt->objectOfValue(target), nullptr);
  EXPECT_EQ(w.member(w.rootObject(), "outer"), nullptr);
  w.stage->rootTimeline()->gotoFrame(2, false);  // a new "outer": its child name comes first
  LegacyObject* again = w.rt->objectOfValue(target);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, outer);
}

// Text handed over as C text to a movie below SWF 6 is in the system code
// page, in which the layer also gives it back: a byte outside ASCII keeps
// its character both ways.
TEST(LegacyClipsTest, CTextOfAnOldMovieKeepsItsCharactersBothWays) {
  ClipWorld w{5};
  ASSERT_TRUE(w.world.player().setVariableFromCString(w.root(), "v", "caf\xE9"));
  LegacyValue v = legacy::kLegacyUndefined;
  ASSERT_TRUE(w.rt->getMemberByCString(w.rootObject(), "v", &v));
  EXPECT_EQ(w.text(v), "caf\xC3\xA9");
  EXPECT_EQ(w.rt->toCStringCopy(v).value_or(""), "caf\xE9");
}

TEST(LegacyClipsTest, QualityNamesSetLevelAndFlags) {
  ClipWorld w{6};
  struct Row {
    const char* name;
    int32_t level;
    bool automatic, best, linear;
    const char* quality;  // "_quality" afterwards
    const char* high;     // "_highquality" afterwards
  };
  const Row rows[] = {
      {"LOW", 0, false, false, false, "LOW", "0"},          {"medium", 1, false, false, false, "MEDIUM", "0"},
      {"High", 2, false, false, false, "HIGH", "1"},        {"AUTOLOW", 0, true, false, false, "LOW", "0"},
      {"AUTOMEDIUM", 1, true, false, false, "MEDIUM", "0"}, {"autohigh", 2, true, false, false, "HIGH", "1"},
      {"BEST", 2, false, true, false, "BEST", "2"},         {"8X8", 3, false, true, false, "8X8", "0"},
      {"16x16", 4, false, true, false, "16X16", "0"},       {"8X8LINEAR", 3, false, true, true, "8X8", "0"},
      {"16X16LINEAR", 4, false, true, true, "16X16", "0"},
  };
  Player& p = w.world.player();
  LegacyObject* root = w.rootObject();
  for (const Row& r : rows) {
    ASSERT_TRUE(p.setQualityByName(r.name)) << r.name;
    EXPECT_EQ(p.quality(), r.level) << r.name;
    EXPECT_EQ(p.autoQuality(), r.automatic) << r.name;
    EXPECT_EQ(p.bestQuality(), r.best) << r.name;
    EXPECT_EQ(p.linearQuality(), r.linear) << r.name;
    EXPECT_EQ(w.text(w.read(root, "_quality")), r.quality) << r.name;
    EXPECT_EQ(w.text(w.read(root, "_highquality")), r.high) << r.name;
  }
  // A name not in the table changes nothing, through the clip property too.
  EXPECT_FALSE(p.setQualityByName("ULTRA"));
  w.rt->setClipProperty(root, 19, w.rt->string("ultra"));
  EXPECT_EQ(p.quality(), 4);
  EXPECT_TRUE(p.linearQuality());
  w.rt->setClipProperty(root, 19, w.rt->string("autohigh"));
  EXPECT_EQ(p.quality(), 2);
  EXPECT_TRUE(p.autoQuality());
  EXPECT_FALSE(p.linearQuality());
}

TEST_P(LegacyClipVersions, TargetPathsNameClipsBothWaysAndFrameTextsNameFrames) {
  ClipWorld w{uint8_t(GetParam())};
  const bool exact = GetParam() >= 7;
  LegacyObject* root = w.rootObject();
  LegacyObject* outer = w.outer();
  LegacyObject* inner = w.inner();
  ASSERT_TRUE(root && outer && inner);
  struct Row {
    LegacyObject* from;
    const char* path;
    LegacyObject* expected;
  };
  const Row rows[] = {
      {root, "outer/inner", inner},      {inner, "/outer/inner", inner},     {inner, "_root.outer.inner", inner},
      {inner, "_level0/outer", outer},   {inner, "..", outer},               {inner, "_parent._parent", root},
      {inner, "/", root},                {outer, "", nullptr},               {root, "outer.nothing", nullptr},
      {root, "_level0:outer", outer},    {root, "_level1/outer", nullptr},   {inner, "../../..", nullptr},
      {root, "OUTER", exact ? nullptr : outer}, {root, "_global", w.rt->global()},
  };
  for (const Row& r : rows) EXPECT_EQ(w.rt->objectFromTargetPath(r.from, r.path), r.expected) << r.path;
  EXPECT_EQ(w.rt->targetPathText(inner->movie(), '/'), "/outer/inner");
  EXPECT_EQ(w.rt->targetPathText(inner->movie(), '.'), "_level0.outer.inner");
  EXPECT_EQ(w.rt->targetPathText(w.root(), '/'), "/");
  EXPECT_EQ(w.rt->targetPathText(w.root(), '.'), "_level0");

  // Frame texts: a number of the given movie, or a path, a separator and a label or number.
  struct FrameRow {
    const char* text;
    SwfContent* movie;
    int32_t frame;
  };
  SwfContent* in = inner->movie();
  const FrameRow frames[] = {
      {"/outer/inner:end", in, 1}, {"/outer/inner:2", in, 1},  {"_root.outer.inner.end", in, 1},
      {"1", w.root(), 0},          {"0", nullptr, 0},          {"/outer/inner:nolabel", nullptr, 0},
      {"/nothing:1", nullptr, 0},           {"/outer/inner:3333333333", nullptr, 0},
  };
  for (const FrameRow& f : frames) {
    int32_t frame = -7;
    SwfContent* movie = w.world.player().frameFromText(f.text, nullptr, &frame);
    EXPECT_EQ(movie, f.movie) << f.text;
    if (f.movie) {
      EXPECT_EQ(frame, f.frame) << f.text;
    }
  }
  // Splitting a target from a variable name.
  std::string name;
  EXPECT_EQ(w.world.player().splitTargetAndName("/outer/inner:score", nullptr, &name), in);
  EXPECT_EQ(name, "score");
  EXPECT_EQ(w.world.player().splitTargetAndName("score", outer->movie(), &name), outer->movie());
  EXPECT_EQ(name, "score");
  EXPECT_EQ(w.world.player().splitTargetAndName("/nothing:score", nullptr, &name), nullptr);
}

TEST_P(LegacyClipVersions, VariablesByNameAndPathThroughTheScopeChain) {
  ClipWorld w{uint8_t(GetParam())};
  Player& p = w.world.player();
  LegacyObject* root = w.rootObject();
  LegacyObject* inner = w.inner();
  ASSERT_TRUE(root && inner);
  LegacyValue v = legacy::kLegacyUndefined;
  // A plain variable lands in the timeline scope, not in the global object.
  ASSERT_TRUE(p.setVariable(w.root(), w.rt->name("score"), legacy::legacyIntegerWord(5)));
  ASSERT_TRUE(p.getVariable(root, w.rt->name("score"), &v));
  EXPECT_EQ(v, legacy::legacyIntegerWord(5));
  EXPECT_EQ(w.read(root, "score"), legacy::legacyIntegerWord(5));
  EXPECT_EQ(w.read(w.rt->global(), "score"), legacy::kLegacyUndefined);
  // A name made only of a slash path answers the clip.
  ASSERT_TRUE(p.getVariable(root, w.rt->name("/outer/inner"), &v));
  EXPECT_EQ(w.rt->objectOfValue(v), inner);
  // Paths with a variable after ":" or ".", clip properties among them.
  ASSERT_TRUE(p.setVariable(w.root(), w.rt->name("/outer/inner:depth"), legacy::legacyIntegerWord(3)));
  EXPECT_EQ(w.read(inner, "depth"), legacy::legacyIntegerWord(3));
  ASSERT_TRUE(p.getVariable(root, w.rt->name("outer.inner._x"), &v));
  EXPECT_EQ(w.text(v), "5");
  ASSERT_TRUE(p.setVariable(w.root(), w.rt->name("outer.inner._x"), w.rt->number(12.5)));
  EXPECT_EQ(w.text(w.read(inner, "_x")), "12.5");
  std::string text;
  ASSERT_TRUE(p.getVariableAsCString(root, "/outer/inner:depth", &text));
  EXPECT_EQ(text, "3");
  EXPECT_FALSE(p.getVariableAsCString(root, "/outer/inner:nothing", &text));
  ASSERT_TRUE(p.setVariableFromCString(w.root(), "greeting", "hi"));
  ASSERT_TRUE(p.getVariableAsCString(root, "greeting", &text));
  EXPECT_EQ(text, "hi");

  // Inside a function: its activation, the timeline, the global object. A
  // name no scope has lands in the timeline scope, which is the clip the
  // code runs for.
  LegacyObject* activation = w.rt->newObject();
  legacy::LegacyScopeNode* global = legacy::LegacyScopeNode::push(w.rt->global(), nullptr);
  legacy::LegacyScopeNode* timeline = legacy::LegacyScopeNode::push(root, global);
  legacy::LegacyScopeNode* call = legacy::LegacyScopeNode::push(activation, timeline);
  w.rt->setExecutingScope(call);
  std::vector<LegacyObject*> chain;
  p.scopeChain(inner->movie(), &chain);
  EXPECT_EQ(chain, (std::vector<LegacyObject*>{activation, inner, w.rt->global()}));
  EXPECT_EQ(legacy::LegacyScopeNode::innermostMovie(call), w.root());
  ASSERT_TRUE(p.setVariable(inner->movie(), w.rt->name("fresh"), legacy::legacyIntegerWord(1)));
  EXPECT_EQ(w.read(inner, "fresh"), legacy::legacyIntegerWord(1));
  EXPECT_EQ(w.read(activation, "fresh"), legacy::kLegacyUndefined);
  EXPECT_EQ(w.read(w.rt->global(), "fresh"), legacy::kLegacyUndefined);
  // What the activation has stays there.
  activation->setMemberByCString("local", legacy::legacyIntegerWord(0));
  ASSERT_TRUE(p.setVariable(inner->movie(), w.rt->name("local"), legacy::legacyIntegerWord(9)));
  EXPECT_EQ(w.read(activation, "local"), legacy::legacyIntegerWord(9));
  w.rt->setExecutingScope(nullptr);
  legacy::LegacyScopeNode::release(call);
  legacy::LegacyScopeNode::release(timeline);
  legacy::LegacyScopeNode::release(global);
  // A chain holds at most 16 nodes.
  legacy::LegacyScopeNode* deep = nullptr;
  for (int i = 0; i < 20; ++i) {
    legacy::LegacyScopeNode* next = legacy::LegacyScopeNode::push(root, deep);
    legacy::LegacyScopeNode::release(deep);
    deep = next;
  }
  EXPECT_EQ(deep->depth(), 16u);
  legacy::LegacyScopeNode::release(deep);
}

TEST_P(LegacyClipVersions, ClipPropertiesWrittenByIndex) {
  ClipWorld w{uint8_t(GetParam())};
  LegacyObject* outer = w.outer();
  LegacyObject* inner = w.inner();
  ASSERT_TRUE(outer && inner);
  auto set = [&](const char* name, LegacyValue v) { w.rt->setClipProperty(inner, w.rt->clipPropertyIndex(name), v); };
  set("_x", w.rt->number(10.05));
  EXPECT_EQ(w.text(w.read(inner, "_x")), "10.05");
  EXPECT_EQ(LegacyClipDisplay::nodeOf(inner->movie())->matrix().tx, 201);
  set("_alpha", legacy::legacyIntegerWord(50));
  EXPECT_EQ(w.text(w.read(inner, "_alpha")), "50");
  set("_xscale", legacy::legacyIntegerWord(200));
  EXPECT_EQ(w.text(w.read(inner, "_width")), "40");
  set("_width", legacy::legacyIntegerWord(-5));  // ignored
  EXPECT_EQ(w.text(w.read(inner, "_width")), "40");
  set("_visible", legacy::kLegacyFalse);
  EXPECT_EQ(w.text(w.read(inner, "_visible")), "false");
  set("_target", w.rt->string("/elsewhere"));  // read-only
  EXPECT_EQ(w.text(w.read(inner, "_target")), "/outer/inner");
  // A rename: the clip is found by its new name, and its target with it.
  const LegacyValue target = w.rt->valueOf(inner);
  set("_name", w.rt->string("renamed"));
  EXPECT_EQ(w.member(outer, "renamed"), inner);
  EXPECT_EQ(w.member(outer, "inner"), nullptr);
  EXPECT_EQ(w.text(w.read(inner, "_target")), "/outer/renamed");
  EXPECT_EQ(w.rt->objectOfValue(target), inner);
  set("_name", legacy::kLegacyNull);  // null renames nothing
  EXPECT_EQ(w.text(w.read(inner, "_name")), "renamed");
  // "_focusrect" from SWF 6 on is the clip's own: null unsets it.
  set("_focusrect", legacy::kLegacyTrue);
  EXPECT_EQ(w.text(w.read(inner, "_focusrect")), GetParam() < 6 ? "1" : "true");
  // Older movies keep one stage-wide setting, as a number.
  set("_focusrect", legacy::kLegacyNull);
  EXPECT_EQ(w.text(w.read(inner, "_focusrect")), GetParam() < 6 ? "0" : "null");
}

TEST(LegacyClipsTest, ATargetOfARemovedClipFindsTheClipMadeAgainAtItsPath) {
  ClipWorld w{6};
  LegacyObject* inner = w.inner();
  ASSERT_NE(inner, nullptr);
  inner->setMemberByCString("mark", legacy::legacyIntegerWord(1));
  const LegacyValue target = w.rt->valueOf(inner);
  w.rt->addRoot(const_cast<LegacyValue*>(&target));
  NodeTimeline* root = w.stage->rootTimeline();
  EXPECT_EQ(w.text(target), "_level0.outer.inner");
  root->gotoFrame(1, false);  // "outer" removed
  EXPECT_EQ(inner->movie(), nullptr);
  EXPECT_EQ(w.rt->objectOfValue(target), nullptr);
  EXPECT_EQ(w.text(target), "");
  root->gotoFrame(2, false);  // a new "outer" with a new "inner"
  LegacyObject* again = w.rt->objectOfValue(target);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, inner);
  EXPECT_EQ(again, w.inner());
  EXPECT_EQ(w.read(again, "mark"), legacy::kLegacyUndefined);
  EXPECT_EQ(w.text(w.read(again, "_x")), "5");
  EXPECT_EQ(w.text(target), "_level0.outer.inner");
  // The old object is kept only by what holds it: a collection frees the rest.
  w.rt->collect();
  EXPECT_EQ(w.rt->objectOfValue(target), again);
  w.rt->removeRoot(const_cast<LegacyValue*>(&target));
}

TEST(LegacyClipsTest, LevelsAndTargetPathsNameDisplayTargetsNotWindows) {
  ClipWorld w{8};
  Player& p = w.world.player();
  for (const char* name : {"_level0", "/outer/inner", "_root.outer", "outer"}) EXPECT_TRUE(p.namesDisplayTarget(name, nullptr)) << name;
  for (const char* name : {"_blank", "_self", "_top", "_parent", "_level3", "/outer/nothing", ""}) {
    EXPECT_FALSE(p.namesDisplayTarget(name, nullptr)) << name;
  }
}

TEST(LegacyClipsTest, ValuesBecomeObjectsAndNamesAreInterned) {
  ClipWorld w{6};
  Player& p = w.world.player();
  LegacyRuntime& rt = *w.rt;
  LegacyObject* inner = w.inner();
  // Targets give their movie objects, objects themselves; primitives new wrappers.
  EXPECT_EQ(p.legacyToObject(rt.valueOf(inner)), inner);
  LegacyObject* number = p.legacyToObject(rt.number(2.5));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->kind(), legacy::LegacyKind::kNumber);
  EXPECT_EQ(w.member(number, "constructor"), w.member(rt.global(), "Number"));
  EXPECT_EQ(p.legacyToObject(legacy::kLegacyUndefined), nullptr);
  LegacyValue out = legacy::kLegacyTrue;
  EXPECT_FALSE(p.legacyToObjectValue(legacy::kLegacyNull, &out));
  // A bound value's object is bound to the same name and remembers it.
  const LegacyValue bound = rt.bind(rt.string("text"), rt.name("field"));
  ASSERT_TRUE(p.legacyToObjectValue(bound, &out));
  EXPECT_EQ(legacy::legacyValueBoundName(out), rt.name("field"));
  LegacyObject* made = rt.objectOfValue(out);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->kind(), legacy::LegacyKind::kString);
  EXPECT_EQ(made->extension().boundName, rt.name("field"));
  // A class linked by name: "constructor", and "__proto__" hidden from SWF 5 with the flag.
  LegacyObject* o = rt.newObject();
  p.linkToGlobalClassByCName(o, "MovieClip", 1);
  EXPECT_EQ(w.member(o, "constructor"), w.member(rt.global(), "MovieClip"));
  legacy::LegacySlot* proto = o->findMemberByCString("__proto__");
  ASSERT_NE(proto, nullptr);
  EXPECT_TRUE(proto->attributes & legacy::LegacyAttribute::kVersion6);
  // UTF-16 names: one name per text, the empty text the empty name.
  EXPECT_EQ(p.internName(u"caf\u00e9"), rt.intern("caf\xc3\xa9"));
  EXPECT_EQ(p.internName(u""), rt.names().empty());
}

TEST(LegacyClipsTest, ContentOfAnotherDomainReadsClipPropertiesButNotChildrenOrMembers) {
  ClipWorld w{8, "http://a.test/clips.swf"};
  LegacyObject* root = w.rootObject();
  LegacyObject* outer = w.outer();
  ASSERT_TRUE(root && outer);
  EXPECT_EQ(root->owningContext(), w.world.player().rootSecurityContext());
  EXPECT_EQ(outer->owningContext(), root->owningContext());
  outer->setMemberByCString("secret", legacy::legacyIntegerWord(1));
  SecurityContext* other = w.world.player().securityRegistry().contextForUrl("http://b.test/other.swf", 8, false);
  ASSERT_NE(other, nullptr);
  legacy::LegacyRuntime::ContextScope as(*w.rt, other);
  bool found = true;
  EXPECT_EQ(w.read(outer, "secret", &found), legacy::kLegacyUndefined);
  EXPECT_FALSE(found);
  w.read(outer, "inner", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(w.rt->objectFromTargetPath(root, "outer"), nullptr);
  // Clip properties answer whoever asks.
  EXPECT_EQ(w.text(w.read(outer, "_x", &found)), "30");
  EXPECT_TRUE(found);
}

TEST(LegacyClipsTest, ApplicationClipsAreSetOnlyByTheApplicationsOwnCode) {
  ClipWorld w{8, "app:/main.swf"};
  LegacyObject* outer = w.outer();
  ASSERT_NE(outer, nullptr);
  SecurityContext* other = w.world.player().securityRegistry().contextForUrl("http://b.test/other.swf", 8, false);
  {
    legacy::LegacyRuntime::ContextScope as(*w.rt, other);
    w.rt->setClipProperty(outer, 0, legacy::legacyIntegerWord(70));
  }
  EXPECT_EQ(w.text(w.read(outer, "_x")), "30");
  {
    legacy::LegacyRuntime::ContextScope as(*w.rt, outer->owningContext());
    w.rt->setClipProperty(outer, 0, legacy::legacyIntegerWord(70));
  }
  EXPECT_EQ(w.text(w.read(outer, "_x")), "70");
}

INSTANTIATE_TEST_SUITE_P(Versions, LegacyClipVersions, ::testing::Values(5, 6, 7, 8));

}  // namespace
}  // namespace qz
