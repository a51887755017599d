// The movie-clip geometry that the older layer's dispatchers share, on the
// clips of an SWF 8 movie playing on a main stage: a 20 x 10 pixel box at
// (30, 20), a second one touching its right edge and a third far away.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MainStagePlayerTest.h"
#include "display/legacy/LegacyClipOperations.h"
#include "display/list/LegacyClipDisplay.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlayerSwfLink.h"
#include "display/swf/SwfContent.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "render/driver/DisplayContext.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using legacy::LegacyObject;
using legacy::LegacyValue;

// SetUp plays a small movie, and each test then builds a LegacyNativeCall by hand and passes it
// straight to a dispatcher, so no script runs. Clips are looked up by name on the root timeline
// for each use. Shape and placement numbers in the movie are twips, 20 to a pixel, while the
// dispatchers take and return pixels.
class LegacyClipOperationsTest : public test::MainStagePlayerTest {
 protected:
  void SetUp() override {
    MainStagePlayerTest::SetUp();
    test::SwfBuilder swf(8, false);
    swf.file.frame = {0, 120 * 20, 0, 90 * 20};
    // 400 x 200 twips is the 20 x 10 pixel box. The sprite below wraps this shape, and all three
    // clips are placements of that sprite, so they differ only in depth, position and name.
    swf.tags.defineShape(1, swf::Shape::rectangle(0, 0, 400, 200, {200, 0, 0}), 1);
    swf::TagStream body;
    body.placeObject2({.depth = 1, .characterId = 1});
    body.showFrame();
    swf.tags.defineSprite(2, 1, body);
    // The export name is what lets the attach test create further copies of character 2 from a
    // script call.
    swf.tags.exportAssets({{2, "Box"}});
    // 600 / 20 = 30 and 400 / 20 = 20, so "box" covers x 30 to 50 and y 20 to 30. "touch" starts
    // at 1000 / 20 = 50, exactly on box's right edge, and "far" covers 80 to 100 by 60 to 70. The
    // expected numbers in the tests follow from these three placements.
    swf.tags.placeObject2({.depth = 1, .characterId = 2, .matrix = swf::Matrix::translate(600, 400), .name = "box"});
    swf.tags.placeObject2({.depth = 2, .characterId = 2, .matrix = swf::Matrix::translate(1000, 400), .name = "touch"});
    swf.tags.placeObject2({.depth = 3, .characterId = 2, .matrix = swf::Matrix::translate(1600, 1200), .name = "far"});
    swf.tags.showFrame();
    image = swf.bytes();
    openStage(std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), 120, 90, 120}), [&] {
      ASSERT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), 120, 90, "file:///clips.swf"));
    });
  }
  legacy::LegacyRuntime& rt() { return *world.player().legacyRuntime(); }
  LegacyValue clip(const char* name) {
    // Starts as undefined, so the value returned is a defined one even when the lookup writes
    // nothing.
    LegacyValue v = legacy::kLegacyUndefined;
    rt().getMemberByCString(rt().movieObject(stage->rootTimeline()), name, &v);
    return v;
  }
  // The returned call points into args and does not copy it. The vector must outlive the call and
  // must not grow in between, which is why it is taken by reference and why callers keep it in a
  // local.
  legacy::LegacyNativeCall call(LegacyValue self, std::vector<LegacyValue>& args) {
    legacy::LegacyNativeCall c;
    c.runtime = &rt();
    c.callingMovie = stage->rootTimeline();
    c.thisValue = self;
    c.argc = int32_t(args.size());
    c.args = args.data();
    return c;
  }
  std::vector<double> bounds(LegacyValue self, std::vector<LegacyValue> args) {
    legacy::LegacyNativeCall c = call(self, args);
    legacyClipBounds(&c);
    LegacyObject* o = legacy::legacyObjectOf(c.result);
    // An empty vector stands for "the result was no object", which keeps it apart from a real box
    // whose four sides are zero.
    if (!o) return {};
    std::vector<double> out;
    // The order matches the expected lists in the tests: both x sides first, then both y sides.
    for (const char* name : {"xMin", "xMax", "yMin", "yMax"}) {
      LegacyValue v = legacy::kLegacyUndefined;
      rt().getMemberByCString(o, name, &v);
      out.push_back(rt().toNumber(v));
    }
    return out;
  }
  LegacyValue hitTest(LegacyValue self, std::vector<LegacyValue> args) {
    legacy::LegacyNativeCall c = call(self, args);
    hitTestLegacyClip(&c);
    return c.result;
  }
  // Makes a script object with x and y. The conversion writes its result back into the same
  // object, so tests read the answer from the argument they passed.
  LegacyValue point(double x, double y) {
    LegacyObject* o = rt().newObject();
    keep.emplace_back(o);
    o->setNumberMember("x", x);
    o->setNumberMember("y", y);
    return rt().fromObject(o);
  }
  double member(LegacyValue o, const char* name) {
    LegacyValue v = legacy::kLegacyUndefined;
    rt().getMemberByCString(legacy::legacyObjectOf(o), name, &v);
    return rt().toNumber(v);
  }

  std::vector<uint8_t> image;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(120 * 90, 0);
  // Holds a reference to objects the tests create from C++, so that they last as long as the
  // fixture.
  std::vector<legacy::LegacyObjectRef> keep;
};

TEST_F(LegacyClipOperationsTest, BoundsInOwnRootAndOtherSpaces) {
  test::inPlayer(world.player(), [&] {
    const LegacyValue box = clip("box");
    ASSERT_NE(rt().clipOfValue(box), nullptr);
    // Without an argument the box is in the clip's own space, so its place at (30, 20) does not
    // show.
    EXPECT_EQ(bounds(box, {}), (std::vector<double>{0, 20, 0, 10}));
    // The root can be given as a clip value or, on the next line, as a target path in text. Both
    // give the own box moved by (30, 20).
    EXPECT_EQ(bounds(box, {rt().targetValue(stage->rootTimeline())}), (std::vector<double>{30, 50, 20, 30}));
    EXPECT_EQ(bounds(box, {rt().string("_root")}), (std::vector<double>{30, 50, 20, 30}));
    // In far's space the origin is (80, 60): 30 - 80 = -50, 50 - 80 = -30, 20 - 60 = -40 and 30 -
    // 60 = -30.
    EXPECT_EQ(bounds(box, {clip("far")}), (std::vector<double>{-50, -30, -40, -30}));
    EXPECT_EQ(bounds(box, {box}), (std::vector<double>{0, 20, 0, 10}));
    // No clip: undefined.
    EXPECT_TRUE(bounds(legacy::kLegacyUndefined, {}).empty());
  });
}

TEST_F(LegacyClipOperationsTest, PointConversions) {
  test::inPlayer(world.player(), [&] {
    const LegacyValue box = clip("box");
    std::vector<LegacyValue> args{point(1, 2.5)};
    legacy::LegacyNativeCall c = call(box, args);
    // Mode 0 goes from the clip's space to the stage: 1 + 30 = 31 and 2.5 + 20 = 22.5.
    convertLegacyPoint(&c, 0);
    EXPECT_EQ(member(args[0], "x"), 31);
    EXPECT_EQ(member(args[0], "y"), 22.5);
    c = call(box, args);
    // Mode 1 is the inverse. It starts from the (31, 22.5) that the first call left in the same
    // object, so this checks a round trip.
    convertLegacyPoint(&c, 1);
    EXPECT_EQ(member(args[0], "x"), 1);
    EXPECT_EQ(member(args[0], "y"), 2.5);
    // A text member stays and is the result.
    legacy::legacyObjectOf(args[0])->setMemberByCString("x", rt().string("7"));
    c = call(box, args);
    convertLegacyPoint(&c, 0);
    EXPECT_EQ(rt().toText(c.result), "7");
    // One text member stops the whole conversion: y is a number, yet it is not moved to 22.5
    // either.
    EXPECT_EQ(member(args[0], "y"), 2.5);
  });
}

TEST_F(LegacyClipOperationsTest, HitTests) {
  test::inPlayer(world.player(), [&] {
    const LegacyValue box = clip("box");
    EXPECT_EQ(hitTest(box, {clip("touch")}), legacy::kLegacyTrue);  // the edges touch
    EXPECT_EQ(hitTest(box, {clip("far")}), legacy::kLegacyFalse);
    // A text target is resolved as a clip path. A path that finds no clip, as on the next line, is
    // a miss and not an error.
    EXPECT_EQ(hitTest(box, {rt().string("far")}), legacy::kLegacyFalse);
    EXPECT_EQ(hitTest(box, {rt().string("nothing")}), legacy::kLegacyFalse);
    EXPECT_EQ(hitTest(box, {rt().number(35), rt().number(25)}), legacy::kLegacyTrue);
    EXPECT_EQ(hitTest(box, {rt().number(50), rt().number(30)}), legacy::kLegacyTrue);  // edges included
    EXPECT_EQ(hitTest(box, {rt().number(10), rt().number(10)}), legacy::kLegacyFalse);
    EXPECT_EQ(hitTest(box, {rt().number(35), rt().number(25), legacy::kLegacyTrue}), legacy::kLegacyTrue);
    // (90, 65) lies inside "far" but outside "box". The test with the shape flag must look at the
    // clip it was called on and not at whatever the stage shows there.
    EXPECT_EQ(hitTest(box, {rt().number(90), rt().number(65), legacy::kLegacyTrue}), legacy::kLegacyFalse);
    EXPECT_EQ(hitTest(box, {}), legacy::kLegacyFalse);
  });
}

TEST_F(LegacyClipOperationsTest, DepthSwaps) {
  test::inPlayer(world.player(), [&] {
    // Looks the clip up by name for each reading, and gives the stored depth. Clips placed by the
    // movie have the depth of their tag, while depths given by script are stored with
    // kLegacyDepthOffset added.
    auto depthOf = [&](const char* name) { return LegacyClipDisplay::nodeOf(rt().clipOfValue(clip(name)))->depth(); };
    auto swap = [&](const char* name, LegacyValue with) {
      std::vector<LegacyValue> args{with};
      legacy::LegacyNativeCall c = call(clip(name), args);
      swapLegacyClipDepths(&c);
    };
    ASSERT_EQ(depthOf("box"), 1);
    ASSERT_EQ(depthOf("far"), 3);
    // A text argument names the clip to trade places with, while a number names a depth.
    swap("box", rt().string("far"));
    EXPECT_EQ(depthOf("box"), 3);
    EXPECT_EQ(depthOf("far"), 1);
    // The list stays in depth order: far, touch, box.
    DisplayNode* root = LegacyClipDisplay::nodeOf(stage->rootTimeline());
    std::vector<std::string> order;
    for (DisplayNode* n = root->firstChild(); n; n = n->nextSibling()) order.push_back(n->name());
    EXPECT_EQ(order, (std::vector<std::string>{"far", "touch", "box"}));
    // To a free script depth, then back onto an occupied one.
    swap("box", rt().number(10));
    EXPECT_EQ(depthOf("box"), 10 + kLegacyDepthOffset);
    // Depth 10 is held by box, so the two trade: touch moves up from 2 and box gets touch's old 2.
    swap("touch", rt().number(10));
    EXPECT_EQ(depthOf("touch"), 10 + kLegacyDepthOffset);
    EXPECT_EQ(depthOf("box"), 2);
    // Negative stored depths and unknown clips change nothing.
    swap("box", rt().number(-20000));
    EXPECT_EQ(depthOf("box"), 2);
    swap("box", rt().string("nothing"));
    EXPECT_EQ(depthOf("box"), 2);
    // A clip under another parent is not swapped with.
    std::vector<LegacyValue> inner{rt().string("inner"), rt().number(1)};
    legacy::LegacyNativeCall c = call(clip("far"), inner);
    // "inner" has to exist first. Otherwise the swap below would change nothing merely because the
    // path is unknown, as in the case before.
    ASSERT_NE(rt().clipOfValue(createLegacyClip(&c, false, rt().clipOfValue(clip("far")))), nullptr);
    swap("box", rt().string("far.inner"));
    EXPECT_EQ(depthOf("box"), 2);
  });
}

TEST_F(LegacyClipOperationsTest, ScaleNineGrid) {
  test::inPlayer(world.player(), [&] {
    DisplayNode* node = LegacyClipDisplay::nodeOf(rt().clipOfValue(clip("box")));
    ASSERT_TRUE(node);
    // Passes a rectangle object to the setter and returns its result. The rectangle is in the
    // clip's own pixels.
    auto grid = [&](double x, double y, double w, double h) {
      LegacyObject* r = rt().newObject();
      keep.emplace_back(r);
      r->setNumberMember("x", x);
      r->setNumberMember("y", y);
      r->setNumberMember("width", w);
      r->setNumberMember("height", h);
      std::vector<LegacyValue> args{rt().fromObject(r)};
      legacy::LegacyNativeCall c = call(clip("box"), args);
      return setLegacyScale9Grid(node, &c);
    };
    EXPECT_EQ(grid(2, 2, 5, 5), legacy::kLegacyTrue);
    // The grid is stored as sides in twips, x before y: 2 * 20 = 40 and (2 + 5) * 20 = 140 in both
    // directions.
    EXPECT_EQ(node->instance().scale9Grid, (SRECT{40, 140, 40, 140}));
    EXPECT_EQ(grid(0, 2, 5, 5), legacy::kLegacyFalse);  // reaches the edge
    EXPECT_EQ(grid(2, 2, -1, 5), legacy::kLegacyFalse);
    // A refused rectangle also drops the grid set before. The {40, 140, 40, 140} from the first
    // call is gone.
    EXPECT_TRUE(isEmptyRect(node->instance().scale9Grid));
    std::vector<LegacyValue> none;
    legacy::LegacyNativeCall c = call(clip("box"), none);
    EXPECT_EQ(setLegacyScale9Grid(node, &c), legacy::kLegacyFalse);
  });
}

TEST_F(LegacyClipOperationsTest, ClipsMadeEmptyAndAttached) {
  test::inPlayer(world.player(), [&] {
    SwfContent* movie = stage->rootTimeline();
    const LegacyValue root = rt().targetValue(movie);
    // The arguments depend on the kind. An empty clip takes a name and a depth; an attached one
    // takes the export name, the new name, the depth and optionally an init object.
    auto create = [&](bool attach, std::vector<LegacyValue> args) {
      legacy::LegacyNativeCall c = call(root, args);
      return createLegacyClip(&c, attach, movie);
    };
    const LegacyValue empty = create(false, {rt().string("made"), rt().number(5)});
    DisplayNode* node = LegacyClipDisplay::nodeOf(rt().clipOfValue(empty));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->depth(), 5 + kLegacyDepthOffset);
    EXPECT_EQ(clip("made"), empty);
    // A clip with nothing in it has no box. All four sides come back as this same large value, not
    // as zeros.
    EXPECT_EQ(bounds(empty, {}), (std::vector<double>{6710886.35, 6710886.35, 6710886.35, 6710886.35}));
    // A second empty clip reuses the movie's empty sprite.
    ASSERT_NE(rt().clipOfValue(create(false, {rt().string("second"), rt().number(6)})), nullptr);
    EXPECT_EQ(movie->findCharacter(kLegacyEmptyClipCharacter)->kind, CharacterKind::Sprite);
    // Attached by export name, in place of what held the depth.
    const LegacyValue attached = create(true, {rt().string("Box"), rt().name("copy"), rt().number(5)});
    ASSERT_NE(rt().clipOfValue(attached), nullptr);
    EXPECT_EQ(bounds(attached, {}), (std::vector<double>{0, 20, 0, 10}));
    // The new clip took depth 5, so "made" is off the stage and its name no longer leads to a
    // clip. The node pointer taken above must not be used from here on.
    EXPECT_EQ(rt().clipOfValue(clip("made")), nullptr);
    // The init object's members: clip properties through their setters.
    LegacyObject* init = rt().newObject();
    keep.emplace_back(init);
    init->setMemberByCString("_x", rt().number(12));
    init->setMemberByCString("speed", rt().number(3));
    init->setMemberByCString("hidden", rt().number(4), legacy::LegacyAttribute::kDontEnum);
    const LegacyValue placed =
        create(true, {rt().string("Box"), rt().name("placed"), rt().number(20), rt().fromObject(init)});
    ASSERT_NE(rt().clipOfValue(placed), nullptr);
    // _x = 12 moved the clip, so its box runs from 12 to 12 + 20 = 32, while y stays at 0 to 10.
    EXPECT_EQ(bounds(placed, {rt().string("_root")}), (std::vector<double>{12, 32, 0, 10}));
    LegacyObject* placedObject = rt().objectOfValue(placed);
    ASSERT_TRUE(placedObject->findMemberByCString("speed"));
    EXPECT_EQ(rt().toNumber(placedObject->findMemberByCString("speed")->value), 3);
    // Members marked kDontEnum are not copied from the init object.
    EXPECT_FALSE(placedObject->findMemberByCString("hidden"));
    // _x went through the clip's property setter, so it must not also appear as an ordinary member
    // of the clip's object.
    EXPECT_FALSE(placedObject->findMemberByCString("_x"));
    // The highest depth works, one above it and an unknown symbol do not.
    EXPECT_NE(rt().clipOfValue(create(true, {rt().string("Box"), rt().name("top"), rt().number(kLegacyHighestDepth)})),
              nullptr);
    // The sum is made in double, so going one above the highest depth cannot overflow an integer
    // type.
    EXPECT_EQ(create(true, {rt().string("Box"), rt().name("over"), rt().number(double(kLegacyHighestDepth) + 1)}),
              legacy::kLegacyUndefined);
    EXPECT_EQ(create(true, {rt().string("Nothing"), rt().name("n"), rt().number(9)}), legacy::kLegacyUndefined);
    EXPECT_EQ(create(true, {rt().string("Box"), rt().name("low"), rt().number(-16385)}), legacy::kLegacyUndefined);
    // Inside a clip made empty, from the clip's own timeline: the movie's dictionary.
    SwfContent* second = rt().clipOfValue(clip("second"));
    std::vector<LegacyValue> inner{rt().string("inner"), rt().number(1)};
    legacy::LegacyNativeCall c = call(rt().targetValue(second), inner);
    const LegacyValue nested = createLegacyClip(&c, false, second);
    ASSERT_NE(rt().clipOfValue(nested), nullptr);
    EXPECT_EQ(rt().targetPathText(rt().clipOfValue(nested), '.'), "_level0.second.inner");
    // Too few arguments, or a name of another kind.
    EXPECT_EQ(create(false, {rt().string("x")}), legacy::kLegacyUndefined);
    // A number is not turned into the name "1"; the call is refused.
    EXPECT_EQ(create(false, {rt().number(1), rt().number(7)}), legacy::kLegacyUndefined);
  });
}

}  // namespace
}  // namespace qz
