// A movie of two scenes with nested sprites, a button, a morph shape and
// frame scripts, in a test player: after every frame the display tree is
// what the frames' place, move and remove records add up to (depths, names,
// characters, matrices, colour transforms, clip depths, ratios), whether the
// movie got there by playing, by gotoAndStop or gotoAndPlay backwards and
// into the other scene, or by a frame script's goto. The expected trees come
// from a plain replay of the same record table the movie is written from.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display/api/DisplayObject.h"
#include "display/api/StageWorld.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "display/text/MovieCode.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {

using swf::ColorTransform;
using swf::Matrix;
using swf::Place;
using swf::TagStream;

constexpr uint16_t kTreeBox = 1, kBar = 2, kMorph = 3, kClip = 4, kDeep = 5, kButton = 6;

// One record of a frame: a placement, a move of what a depth holds, or a removal.
struct Record {
  enum Op { Add, Move, Remove } op = Add;
  uint16_t depth = 1;
  std::optional<uint16_t> character{};
  std::optional<Matrix> matrix{};
  std::optional<ColorTransform> cx{};
  std::optional<uint16_t> ratio{};
  std::optional<std::string> name{};
  std::optional<uint16_t> clipDepth{};
};

ColorTransform mult(int r, int g, int b, int a) { return {.hasMult = true, .mult = {r, g, b, a}}; }
ColorTransform add(int r, int g, int b, int a) { return {.hasAdd = true, .add = {r, g, b, a}}; }
Matrix scaled(int32_t sx, int32_t sy, int32_t tx, int32_t ty) {
  return {.hasScale = true, .scaleX = sx, .scaleY = sy, .tx = tx, .ty = ty};
}
Matrix skewed(int32_t b, int32_t c, int32_t tx, int32_t ty) {
  return {.hasRotate = true, .skew0 = b, .skew1 = c, .tx = tx, .ty = ty};
}

// Scene "One" is frames 0-2, "Two" frames 3-5.
const std::vector<std::vector<Record>> kRootFrames = {
    {{.depth = 1, .character = kTreeBox, .matrix = Matrix::translate(400, 0), .name = "a"},
     {.depth = 2, .character = kBar, .name = "mask", .clipDepth = 4},
     {.depth = 3, .character = kClip, .cx = mult(128, 256, 64, 200), .name = "clip"},
     {.depth = 5, .character = kMorph, .ratio = 0}},
    {{.op = Record::Move, .depth = 1, .matrix = Matrix::translate(800, 20)},
     {.op = Record::Move, .depth = 5, .ratio = 32768},
     {.depth = 7, .character = kButton, .matrix = Matrix::translate(0, 1000), .name = "btn"}},
    {{.op = Record::Remove, .depth = 2},
     {.op = Record::Move, .depth = 3, .cx = add(10, -20, 30, 0)},
     {.depth = 4, .character = kBar, .matrix = scaled(0x20000, 0x8000, 100, 200), .name = "b"}},
    {{.op = Record::Remove, .depth = 1},
     {.op = Record::Move, .depth = 5, .ratio = 65535},
     {.depth = 1, .character = kTreeBox, .matrix = skewed(0x4000, -0x2000, 0, 0), .name = "a2"}},
    {{.op = Record::Move, .depth = 3, .matrix = skewed(0x10000, -0x10000, 300, 300)},
     {.op = Record::Remove, .depth = 7}},
    {{.op = Record::Move, .depth = 4, .matrix = Matrix::translate(0, 1200)}},
};
// The nested sprites' single frames.
const std::vector<Record> kClipFrame = {
    {.depth = 1, .character = kTreeBox, .matrix = Matrix::translate(200, 200), .name = "inner"},
    {.depth = 2, .character = kDeep, .name = "deep"},
};
const std::vector<Record> kDeepFrame = {
    {.depth = 1, .character = kMorph, .cx = add(0, 0, 0, -64), .ratio = 100},
};

TagStream& write(TagStream& tags, const std::vector<Record>& frame) {
  for (const Record& r : frame) {
    if (r.op == Record::Remove) {
      tags.removeObject2(r.depth);
      continue;
    }
    tags.placeObject2({.move = r.op == Record::Move, .depth = r.depth, .characterId = r.character, .matrix = r.matrix,
                       .colorTransform = r.cx, .ratio = r.ratio, .name = r.name, .clipDepth = r.clipDepth});
  }
  return tags.showFrame();
}

// Labels that read as the text of the events a listener is called with: a
// bound gotoAndStop that listens goes to them.
const char* const kExitFrameLabel = "[Event type=\"exitFrame\" bubbles=false cancelable=false eventPhase=2]";
const char* const kConstructedLabel =
    "[Event type=\"frameConstructed\" bubbles=false cancelable=false eventPhase=2]";

test::SwfBuilder treeMovie(uint8_t version) {
  test::SwfBuilder swf(version, true);
  swf.file.frame = {0, 4000, 0, 3000};
  swf.file.frameRate = 10 << 8;
  swf.tags.sceneAndFrameLabels({{0, "One"}, {3, "Two"}}, {{1, kExitFrameLabel}, {2, kConstructedLabel}});
  swf.tags.defineShape(kTreeBox, swf::Shape::rectangle(0, 0, 200, 200, {255, 0, 0}), 1);
  swf.tags.defineShape(kBar, swf::Shape::rectangle(0, 0, 600, 100, {0, 0, 255}), 1);
  swf::MorphShape morph;
  swf::MorphFillStyle fill;
  fill.startColor = {200, 0, 0};
  fill.endColor = {0, 0, 200};
  morph.fills.push_back(fill);
  morph.start.moveTo(0, 0).styles({}, 1, {}).lineBy(400, 0).lineBy(0, 400).lineBy(-400, 0).lineBy(0, -400);
  morph.end.moveTo(0, 0).lineBy(800, 0).lineBy(0, 200).lineBy(-800, 0).lineBy(0, -200);
  swf.tags.defineMorphShape(kMorph, morph, 1);
  TagStream deep;
  swf.tags.defineSprite(kDeep, 1, write(deep, kDeepFrame).end());
  TagStream clip;
  swf.tags.defineSprite(kClip, 1, write(clip, kClipFrame).end());
  // Up shows the box; over, down and hit the bar.
  swf.tags.defineButton(kButton, 2, false,
                        {{.states = 0x01, .characterId = kTreeBox, .depth = 1, .matrix = Matrix::translate(40, 0)},
                         {.states = 0x0E, .characterId = kBar, .depth = 2}},
                        {});
  for (const auto& frame : kRootFrames) write(swf.tags, frame);
  return swf;
}

// ---- the replay -------------------------------------------------------------------------------

struct Instance {
  uint16_t character = 0;
  Matrix matrix{};
  ColorTransform cx{};
  uint16_t ratio = 0;
  std::string name = "-";
  uint16_t clipDepth = 0;
};
using Tree = std::map<uint16_t, Instance>;

void apply(Tree& tree, const Record& r) {
  if (r.op == Record::Remove) {
    tree.erase(r.depth);
    return;
  }
  Instance& in = tree[r.depth];
  if (r.op == Record::Add) in = Instance{};
  if (r.character) in.character = *r.character;
  if (r.matrix) in.matrix = *r.matrix;
  if (r.cx) in.cx = *r.cx;
  if (r.ratio) in.ratio = *r.ratio;
  if (r.name) in.name = *r.name;
  if (r.clipDepth) in.clipDepth = *r.clipDepth;
}

Tree replay(const std::vector<Record>& frame, Tree tree = {}) {
  for (const Record& r : frame) apply(tree, r);
  return tree;
}

std::string matrixText(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty) {
  return "m(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d) +
         "," + std::to_string(tx) + "," + std::to_string(ty) + ")";
}

std::string cxText(const int32_t m[4], const int32_t a[4]) {
  std::string out = "cx(";
  for (int i = 0; i < 4; ++i) out += std::to_string(m[i]) + "/" + std::to_string(a[i]) + (i < 3 ? "," : ")");
  return out;
}

const int32_t kNoMult[4] = {256, 256, 256, 256}, kNoAdd[4] = {0, 0, 0, 0};

std::string line(int level, int32_t depth, uint16_t character, const std::string& name, const std::string& m,
                 const std::string& cx, uint16_t ratio, uint16_t clip, bool object = true) {
  // Every node of this content has its script object (*).
  return std::string(size_t(level) * 2, ' ') + (object ? "*" : "") + std::to_string(depth) + " #" + std::to_string(character) + " " + name +
         " " + m + " " + cx + " r" + std::to_string(ratio) + " clip" + std::to_string(clip) + "\n";
}

std::string expected(const Tree& tree, int level = 0) {
  std::string out;
  for (const auto& [depth, in] : tree) {
    const Matrix& m = in.matrix;
    int32_t a = m.hasScale ? m.scaleX : 0x10000, d = m.hasScale ? m.scaleY : 0x10000;
    int32_t b = m.hasRotate ? m.skew0 : 0, c = m.hasRotate ? m.skew1 : 0;
    int32_t mults[4] = {256, 256, 256, 256}, adds[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      if (in.cx.hasMult) mults[i] = in.cx.mult[i];
      if (in.cx.hasAdd) adds[i] = in.cx.add[i];
    }
    out += line(level, depth, in.character, in.name, matrixText(a, b, c, d, m.tx, m.ty), cxText(mults, adds), in.ratio,
                in.clipDepth);
    if (in.character == kClip) out += expected(replay(kClipFrame), level + 1);
    if (in.character == kDeep) out += expected(replay(kDeepFrame), level + 1);
    if (in.character == kButton) {
      // The up state: its only record's object itself, inserted as script inserts.
      out += line(level + 1, DisplayNode::kScriptDepth, kTreeBox, "-", matrixText(0x10000, 0, 0, 0x10000, 40, 0),
                  cxText(kNoMult, kNoAdd), 0, 0);
    }
  }
  return out;
}

// What the root timeline's frames 0..frame add up to.
std::string expectedAt(int frame) {
  Tree tree;
  for (int f = 0; f <= frame; ++f) tree = replay(kRootFrames[size_t(f)], tree);
  return expected(tree);
}

// ---- the player's tree ------------------------------------------------------------------------

std::string actual(DisplayNode* parent, int level = 0) {
  std::string out;
  for (DisplayNode* n = parent->firstChild(); n; n = n->nextSibling()) {
    // Fixed or float elements alike, as 16.16.
    double e[6];
    FixedMatrix::toDoubles(e, n->matrix());
    auto fixed = [](double v) { return int32_t(std::lround(v * 65536)); };
    const ColorTransformRecord& c = n->instance().colorTransform;
    const int32_t mults[4] = {c.redMultiplier, c.greenMultiplier, c.blueMultiplier, c.alphaMultiplier};
    const int32_t adds[4] = {c.redOffset, c.greenOffset, c.blueOffset, c.alphaOffset};
    std::string name = n->hasName() && !n->hasFlag(nodeflag::kGeneratedName) ? n->name() : "-";
    out += line(level, n->depth(), n->character() ? n->character()->id : 0, name,
                matrixText(fixed(e[0]), fixed(e[1]), fixed(e[2]), fixed(e[3]), int32_t(e[4]), int32_t(e[5])), cxText(mults, adds), n->instance().ratio,
                n->instance().clipDepth, n->hasScriptObject());
    out += actual(n, level + 1);
  }
  return out;
}

struct TreeWorld : test::StageWorld {
  explicit TreeWorld(uint8_t version = 10) : StageWorld(treeMovie(version), 200, 150) { tick(); }
  DisplayNode* root() { return stage->rootNode(); }
  ScriptValue rootObject() { return object(root()); }
  void next() { world.run(1, 100); }
  // Runs script calls on the root as its own code; fails on a throw.
  template <class Body>
  void script(Body&& body) {
    test::Thrown t = test::asMovie(*this, [&] { body(rootObject()); });
    EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  }
  std::string where() {
    std::string out;
    script([&](ScriptValue r) {
      out = test::textOf(valueToString(core(), get(get(r, "currentScene"), "name"))) + ":" +
            std::to_string(valueToInt32(get(r, "currentFrame")));
    });
    return out;
  }
};

TEST(TimelineTreeTest, PlayingShowsWhatEachFramesRecordsAddUpTo) {
  TreeWorld w;
  ASSERT_NE(w.root(), nullptr);
  const char* const kWhere[] = {"One:1", "One:2", "One:3", "Two:1", "Two:2", "Two:3"};
  const int start = w.stage->rootTimeline()->currentFrame();
  // Once round the movie and back into its first frames: it loops.
  for (int step = 0; step < 8; ++step) {
    const int f = w.stage->rootTimeline()->currentFrame();
    ASSERT_EQ(f, (start + step) % 6);
    EXPECT_EQ(actual(w.root()), expectedAt(f)) << "frame " << f;
    EXPECT_EQ(w.where(), kWhere[f]) << "frame " << f;
    w.next();
  }
}

TEST(TimelineTreeTest, GotosBackwardsAndAcrossScenesShowTheTargetFramesTree) {
  TreeWorld w;
  ASSERT_NE(w.root(), nullptr);
  while (w.stage->rootTimeline()->currentFrame() != 3) w.next();
  DisplayNode* clip = w.root()->childAtDepth(3);
  ASSERT_NE(clip, nullptr);
  ScriptValue clipObject = w.object(clip);
  struct Step {
    const char* what;
    const char* method;
    int32_t frameArg;
    const char* scene;  // null: none given
    bool thenPlay;      // one more frame after the call
    int frame;          // whose records' tree shows
    const char* where;
  };
  const Step steps[] = {
      {"back into the first scene", "gotoAndStop", 1, "One", false, 0, "One:1"},
      {"forward into the second scene, playing on", "gotoAndPlay", 2, "Two", true, 5, "Two:3"},
      {"a frame of the current scene", "gotoAndStop", 1, nullptr, false, 3, "Two:1"},
      {"forward into the first scene's last frame", "gotoAndStop", 3, "One", false, 2, "One:3"},
      {"one frame back", "gotoAndStop", 2, nullptr, false, 1, "One:2"},
      {"the second scene's last frame", "gotoAndStop", 3, "Two", false, 5, "Two:3"},
  };
  for (const Step& st : steps) {
    w.script([&](ScriptValue r) {
      if (st.scene)
        w.call(r, st.method, {intToValue(st.frameArg), stringToValue(w.str(st.scene))});
      else
        w.call(r, st.method, {intToValue(st.frameArg)});
    });
    if (st.thenPlay) w.next();
    EXPECT_EQ(actual(w.root()), expectedAt(st.frame)) << st.what;
    EXPECT_EQ(w.where(), st.where) << st.what;
  }
  w.script([&](ScriptValue r) { w.call(r, "prevScene"); });
  EXPECT_EQ(actual(w.root()), expectedAt(0)) << "prevScene";
  EXPECT_EQ(w.where(), "One:1");
  // The sprite placed the same way in every frame keeps its node and object.
  EXPECT_EQ(w.root()->childAtDepth(3), clip);
  EXPECT_EQ(w.object(clip), clipObject);
}

TEST(TimelineTreeTest, BeforeSwf10AGotosNewObjectsComeWithTheNextFrame) {
  TreeWorld w(9);
  ASSERT_NE(w.root(), nullptr);
  while (w.stage->rootTimeline()->currentFrame() != 3) w.next();
  w.script([&](ScriptValue r) { w.call(r, "gotoAndStop", {intToValue(1), stringToValue(w.str("One"))}); });
  // The shape placed otherwise than in frame 3 is a new node, still without its object.
  DisplayNode* a = w.root()->childAtDepth(1);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->hasScriptObject());
  w.next();
  EXPECT_EQ(actual(w.root()), expectedAt(0));
  EXPECT_EQ(w.where(), "One:1");
}

TEST(TimelineTreeTest, AFrameScriptsGotoShowsItsTargetAndAStopHolds) {
  TreeWorld w;
  ASSERT_NE(w.root(), nullptr);
  // Frame 4 (the second of "Two") goes back a scene; frame 2 stops.
  w.script([&](ScriptValue r) {
    w.call(r, "addFrameScript", {intToValue(4), w.get(r, "prevScene"), intToValue(2), w.get(r, "stop")});
    w.call(r, "gotoAndPlay", {intToValue(1), stringToValue(w.str("Two"))});
  });
  EXPECT_EQ(actual(w.root()), expectedAt(3));
  w.next();
  EXPECT_EQ(actual(w.root()), expectedAt(0));
  EXPECT_EQ(w.where(), "One:1");
  w.next();
  EXPECT_EQ(actual(w.root()), expectedAt(1));
  w.next();
  EXPECT_EQ(actual(w.root()), expectedAt(2));
  EXPECT_EQ(w.where(), "One:3");
  w.next();
  EXPECT_EQ(actual(w.root()), expectedAt(2)) << "stopped";
  EXPECT_EQ(w.where(), "One:3");
}

// A goto runs the execute-queued step, which sends frameConstructed and
// exitFrame: a listener of one of them that goes to a frame is not sent
// the same event again from inside its own goto.
TEST(TimelineTreeTest, AGotoInAFrameBroadcastListenerDoesNotCallItAgain) {
  struct Case {
    const char* type;
    int frame;
    const char* where;
  };
  const Case cases[] = {{"exitFrame", 1, "One:2"}, {"frameConstructed", 2, "One:3"}};
  for (const Case& c : cases) {
    TreeWorld w;
    ASSERT_NE(w.root(), nullptr);
    ScriptValue log = kNullObjectValue;
    w.script([&](ScriptValue r) {
      w.call(r, "addEventListener", {stringToValue(w.str(c.type)), w.get(r, "gotoAndStop")});
      log = w.listen(r, {c.type});
    });
    w.next();
    EXPECT_EQ(w.where(), c.where) << c.type;
    EXPECT_EQ(actual(w.root()), expectedAt(c.frame)) << c.type;
    // Each listener heard the frame's broadcast once.
    EXPECT_EQ(valueToInt32(w.get(log, "length")), 1) << c.type;
  }
}

}  // namespace
}  // namespace qz
