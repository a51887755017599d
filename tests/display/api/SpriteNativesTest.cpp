// Sprite natives on the player's main stage. Drags: startDrag and
// startTouchDrag move the sprite with the pointer (by what the pointer moved,
// or its registration point onto the pointer with lockCenter), kept inside
// the bounds given; dropTarget is the object under the pointer beside the
// dragged one; mouseX and mouseY give the pointer in each object's space.
// Sound transforms: a sprite's is its timeline's, a button's the player's.

#include <gtest/gtest.h>

#include "StageWorld.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/events/InputRecords.h"
#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Shape;
using test::StageWorld;

constexpr uint16_t kBall = 2, kSpriteBox = 1;

ScriptValue flag(bool on) { return on ? kTrueValue : kFalseValue; }

// A 20 x 20 pixel sprite "ball" at (10, 10) and a named 20 x 20 shape
// "box" at (80, 10); the view's pixels are the stage's.
test::SwfBuilder dragContent() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(kSpriteBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.defineSprite(kBall, 1,
                        swf::TagStream().placeObject2({.depth = 1, .characterId = kSpriteBox}).showFrame().end());
  swf.tags.placeObject2({.depth = 1, .characterId = kBall, .matrix = Matrix::translate(200, 200), .name = "ball"});
  swf.tags.placeObject2({.depth = 2, .characterId = kSpriteBox, .matrix = Matrix::translate(1600, 200), .name = "box"});
  swf.tags.showFrame();
  swf.tags.showFrame();
  return swf;
}

struct DragWorld : StageWorld {
  DragWorld() : StageWorld(dragContent()) { tick(); }
  ScriptValue root() { return object(stage->rootNode()); }
  ScriptValue ball() { return get(root(), "ball"); }
  double num(ScriptValue o, const char* name) { return valueToNumber(get(o, name)); }
  ScriptValue rect(double x, double y, double w, double h) {
    ClassClosure* c = top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Rectangle));
    ScriptValue argv[5] = {objectToValue(c), doubleToValue(core(), x), doubleToValue(core(), y),
                           doubleToValue(core(), w), doubleToValue(core(), h)};
    return c->construct(4, argv);
  }
  void moveTo(int32_t x, int32_t y) { stage->input().handleMouse(2, x, y); }
  void touch(int32_t id, uint8_t phase, float x, float y) {
    events::TouchEventData t;
    t.id = id;
    t.stage = phase;
    t.x = x;
    t.y = y;
    stage->input().handleTouch(t);
  }
};

TEST(SpriteNativesTest, TheDraggedSpriteFollowsThePointerInsideItsBounds) {
  struct Row {
    const char* what;
    bool lockCenter;
    bool bounded;
    double bx, by, bw, bh;
    int32_t toX, toY;
    double wantX, wantY;
  } rows[] = {
      // From (20, 20) the pointer moves by (30, 40): so does the ball.
      {"by the pointer's move", false, false, 0, 0, 0, 0, 50, 60, 40, 50},
      {"onto the pointer", true, false, 0, 0, 0, 0, 50, 60, 50, 60},
      // Bounds (10, 20, 30, 40) hold x in 10..40 and y in 20..60.
      {"held by the bounds", true, true, 10, 20, 30, 40, 100, 5, 40, 20},
      {"a move inside the bounds", false, true, 10, 20, 30, 40, 35, 45, 25, 35},
      // A rectangle of negative size bounds the same edges either way round.
      {"bounds of negative size", true, true, 40, 60, -30, -40, 100, 5, 40, 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DragWorld w;
    test::inPlayer(w.world.player(), [&] {
      w.moveTo(20, 20);
      ScriptValue ball = w.ball();
      w.call(ball, "startDrag",
             {flag(r.lockCenter), r.bounded ? w.rect(r.bx, r.by, r.bw, r.bh) : kNullObjectValue});
      w.moveTo(r.toX, r.toY);
      EXPECT_EQ(w.num(ball, "x"), r.wantX);
      EXPECT_EQ(w.num(ball, "y"), r.wantY);
      // After stopDrag the pointer moves alone.
      w.call(ball, "stopDrag");
      w.moveTo(r.toX + 7, r.toY + 7);
      EXPECT_EQ(w.num(ball, "x"), r.wantX);
      EXPECT_EQ(w.num(ball, "y"), r.wantY);
    });
  }
}

// A sprite in 3D moves in its parent's plane, through the projection.
// The root scrolled to (30, 10) draws the ball 30 pixels left of and 10
// above its place: dragged onto the pointer at (50, 60), the ball shows
// under it at x 80, y 70 in the root.
TEST(SpriteNativesTest, ASpriteInAScrolledParentIsDraggedWhereItIsDrawn) {
  DragWorld w;
  // The scroll rectangle counts from the frame that draws it.
  test::inPlayer(w.world.player(), [&] { w.set(w.root(), "scrollRect", w.rect(30, 10, 120, 90)); });
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    w.moveTo(20, 20);
    ScriptValue ball = w.ball();
    w.call(ball, "startDrag", {flag(true)});
    w.moveTo(50, 60);
    EXPECT_EQ(w.num(ball, "x"), 80);
    EXPECT_EQ(w.num(ball, "y"), 70);
    w.call(ball, "stopDrag");
  });
}

TEST(SpriteNativesTest, ASpriteIn3DIsDraggedInItsParentsPlane) {
  DragWorld w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue ball = w.ball();
    w.set(ball, "z", doubleToValue(w.core(), 0));
    ScriptValue m = w.get(w.get(ball, "transform"), "matrix3D");
    w.moveTo(20, 20);
    w.call(ball, "startDrag", {flag(false)});
    w.moveTo(50, 60);
    EXPECT_NEAR(w.num(ball, "x"), 40, 0.05);
    EXPECT_NEAR(w.num(ball, "y"), 50, 0.05);
    EXPECT_EQ(w.num(ball, "z"), 0);
    // Its Matrix3D moved along.
    ScriptValue raw = w.get(m, "rawData");
    EXPECT_NEAR(valueToNumber(w.top()->getPublicProperty(raw, w.core()->internUintString(12))), 40, 0.05);
    w.call(ball, "stopDrag");
  });
}

TEST(SpriteNativesTest, TheDropTargetIsWhatLiesUnderThePointerBesideTheDraggedSprite) {
  DragWorld w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue ball = w.ball();
    EXPECT_TRUE(isNullValue(w.get(ball, "dropTarget")));
    w.moveTo(15, 15);
    w.call(ball, "startDrag", {flag(false)});
    // Over the box; then over nothing but the ball itself.
    w.moveTo(85, 15);
    EXPECT_EQ(w.get(ball, "dropTarget"), w.get(w.root(), "box"));
    w.moveTo(45, 70);
    EXPECT_TRUE(isNullValue(w.get(ball, "dropTarget")));
    w.moveTo(88, 22);
    w.call(ball, "stopDrag");
    EXPECT_EQ(w.get(ball, "dropTarget"), w.get(w.root(), "box"));
    EXPECT_TRUE(w.stage->displayList().isOnStage(w.stage->rootNode()));
    EXPECT_TRUE(valueToBoolean(w.get(ball, "visible")));
  });
}

TEST(SpriteNativesTest, MouseXAndMouseYGiveThePointerInEachObjectsSpace) {
  DragWorld w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue ball = w.ball();
    // Before any pointer input there is no position.
    EXPECT_EQ(w.num(ball, "mouseX"), 0);
    w.moveTo(50, 60);
    EXPECT_EQ(w.num(w.root(), "mouseX"), 50);
    EXPECT_EQ(w.num(w.root(), "mouseY"), 60);
    EXPECT_EQ(w.num(ball, "mouseX"), 40);
    EXPECT_EQ(w.num(ball, "mouseY"), 50);
    w.set(ball, "scaleX", intToValue(2));
    w.set(ball, "rotation", intToValue(90));
    // Rotated a quarter turn: the ball's x axis points down the stage.
    EXPECT_NEAR(w.num(ball, "mouseX"), 25, 0.1);
    EXPECT_NEAR(w.num(ball, "mouseY"), -40, 0.1);
  });
}

TEST(SpriteNativesTest, ATouchDragFollowsItsOwnTouchPoint) {
  DragWorld w;
  test::inPlayer(w.world.player(), [&] {
    w.stage->input().setInputMode(events::MultitouchMode::TouchPoint);
    using T = events::TouchEventData;
    w.touch(4, T::kBegan, 20, 20);
    ScriptValue ball = w.ball();
    // An unknown touch point drags nothing.
    w.call(ball, "startTouchDrag", {intToValue(9), flag(false)});
    w.touch(4, T::kContact, 30, 25);
    EXPECT_EQ(w.num(ball, "x"), 10);
    w.call(ball, "startTouchDrag", {intToValue(4), flag(false), w.rect(0, 0, 100, 30)});
    w.touch(4, T::kContact, 60, 45);
    EXPECT_EQ(w.num(ball, "x"), 40);
    EXPECT_EQ(w.num(ball, "y"), 30);
    // The mouse does not move a touch drag.
    w.moveTo(5, 5);
    EXPECT_EQ(w.num(ball, "x"), 40);
    w.call(ball, "stopTouchDrag", {intToValue(4)});
    w.touch(4, T::kContact, 70, 50);
    EXPECT_EQ(w.num(ball, "x"), 40);
  });
}

struct SoundWorld : DragWorld {
  ScriptValue transform(double volume, double pan) {
    ClassClosure* c = top()->apiClasses()->get(uint32_t(abc_apilib::kClass_SoundTransform));
    ScriptValue argv[3] = {objectToValue(c), doubleToValue(core(), volume), doubleToValue(core(), pan)};
    return c->construct(2, argv);
  }
  // The five numbers of a transform, "volume leftToLeft rightToLeft leftToRight rightToRight".
  std::string numbers(ScriptValue t) {
    std::string out;
    for (const char* n : {"volume", "leftToLeft", "rightToLeft", "leftToRight", "rightToRight"}) {
      char b[32];
      snprintf(b, sizeof b, "%s%g", out.empty() ? "" : " ", num(t, n));
      out += b;
    }
    return out;
  }
};

// requestSoftKeyboard: only an object that needs a keyboard and is on a
// stage whose view has one; the focus moves to it before the keyboard is
// shown (and stays); the answer is the view's. softKeyboard accepts only the
// layouts of the table, the phone and decimal pads from API version 68; a
// text field keeps the layout and reads it while the view has a keyboard,
// other objects read "default".
TEST(SpriteNativesTest, RequestSoftKeyboardFocusesTheObjectAndShowsTheViewsKeyboard) {
  StageWorld w(dragContent(), 120, 90, StageWorld::View::Keyboard);
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.object(w.stage->rootNode());
    ScriptValue ball = w.get(root, "ball");
    DisplayNode* ballNode = w.stage->rootNode()->firstChild();
    ASSERT_EQ(w.object(ballNode), ball);
    test::KeyboardBufferView& view = *w.keyboard;
    auto request = [&](ScriptValue o) { return valueToBoolean(w.call(o, "requestSoftKeyboard")); };

    EXPECT_FALSE(request(ball)) << "needsSoftKeyboard is off";
    EXPECT_EQ(w.stage->focus(), nullptr);
    w.set(ball, "needsSoftKeyboard", kTrueValue);
    view.available = false;
    EXPECT_FALSE(request(ball));
    EXPECT_EQ(w.stage->focus(), ballNode) << "the focus moves even without a keyboard";
    EXPECT_TRUE(view.shows.empty());
    w.stage->setFocus(nullptr);
    view.available = true;
    EXPECT_TRUE(request(ball));
    EXPECT_EQ(view.shows, std::vector<bool>{true});
    EXPECT_EQ(view.focusAtShow, ballNode);
    EXPECT_EQ(w.stage->focus(), ballNode);
    view.answer = false;
    EXPECT_FALSE(request(ball)) << "the view's answer";
    ScriptValue loose = w.make(abc_apilib::kClass_Sprite);
    w.set(loose, "needsSoftKeyboard", kTrueValue);
    EXPECT_FALSE(request(loose)) << "not on a stage";
    EXPECT_EQ(view.shows.size(), 2u);

    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(ball, "softKeyboard"))), "default");
    for (const char* type : {"default", "punctuation", "url", "number", "contact", "email", "phone", "decimalpad"}) {
      test::Thrown t = w.thrown([&] { w.set(ball, "softKeyboard", stringToValue(w.str(type))); });
      EXPECT_FALSE(t.thrown) << type << ": " << t.message;
    }
    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(ball, "softKeyboard"))), "default") << "a sprite keeps no keyboard type";
    test::Thrown bad = w.thrown([&] { w.set(ball, "softKeyboard", stringToValue(w.str("qwerty"))); });
    EXPECT_EQ(bad.id, 2008);
    EXPECT_EQ(bad.className, "ArgumentError");
    EXPECT_EQ(w.thrown([&] { w.set(ball, "softKeyboard", kNullObjectValue); }).id, 2008);
    // Without a keyboard on the view any value is let be.
    view.available = false;
    EXPECT_FALSE(w.thrown([&] { w.set(ball, "softKeyboard", stringToValue(w.str("qwerty"))); }).thrown);
    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(ball, "softKeyboard"))), "default");

    ScriptValue field;
    {
      // Made as the root movie's code, whose version the field takes.
      CallFrame frame;
      frame.setCodeContext(w.core()->movieScriptContext(w.stage->rootTimeline()));
      frame.enter(w.core());
      field = w.make(abc_apilib::kClass_TextField);
      frame.exit(w.core());
    }
    w.call(root, "addChild", {field});
    auto keyboardOf = [&](ScriptValue o) { return test::textOf(valueToString(w.core(), w.get(o, "softKeyboard"))); };
    w.set(field, "softKeyboard", stringToValue(w.str("email")));
    view.available = true;
    EXPECT_EQ(keyboardOf(field), "default") << "set while the view had no keyboard: nothing kept";
    w.set(field, "softKeyboard", stringToValue(w.str("email")));
    EXPECT_EQ(keyboardOf(field), "email");
    w.set(field, "softKeyboard", stringToValue(w.str("decimalpad")));
    EXPECT_EQ(keyboardOf(field), "decimalpad");
    EXPECT_EQ(w.thrown([&] { w.set(field, "softKeyboard", stringToValue(w.str("qwerty"))); }).id, 2008);
    EXPECT_EQ(keyboardOf(field), "decimalpad") << "a refused layout keeps the last";
    EXPECT_EQ(view.types, (std::vector<int32_t>{5, 7})) << "the view hears the field's layouts only";
    view.available = false;
    EXPECT_EQ(keyboardOf(field), "default") << "no keyboard on the view";
    view.available = true;
    EXPECT_EQ(keyboardOf(field), "decimalpad");
  });
}

TEST(SpriteNativesTest, ASoundTransformsPanSetsTheGainsOfBothSides) {
  SoundWorld w;
  test::inPlayer(w.world.player(), [&] {
    struct Row {
      double volume, pan;
      const char* numbers;
      double panBack;
    } rows[] = {
        {1, 0, "1 1 0 0 1", 0},
        {1, -1, "1 1.41421 0 0 0", -1},
        {0.5, 1, "0.5 0 0 0 1.41421", 1},
        {0.25, 0.5, "0.25 0.707107 0 0 1.22474", 0.5},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.numbers);
      ScriptValue t = w.transform(r.volume, r.pan);
      EXPECT_EQ(w.numbers(t), r.numbers);
      EXPECT_NEAR(w.num(t, "pan"), r.panBack, 1e-12);
    }
    // Crossed channels have no pan.
    ScriptValue t = w.transform(1, 0);
    w.set(t, "leftToRight", doubleToValue(w.core(), 0.5));
    EXPECT_EQ(w.num(t, "pan"), 0);
  });
}

TEST(SpriteNativesTest, ASpritesSoundTransformIsItsTimelinesInWholePercents) {
  SoundWorld w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue ball = w.ball(), root = w.root();
    ScriptValue made = w.make(abc_apilib::kClass_Sprite);
    EXPECT_EQ(w.numbers(w.get(ball, "soundTransform")), "1 1 0 0 1");
    // Each value comes back truncated to hundredths.
    w.set(ball, "soundTransform", w.transform(0.5, 0.5));
    EXPECT_EQ(w.numbers(w.get(ball, "soundTransform")), "0.5 0.7 0 0 1.22");
    EXPECT_EQ(w.stage->rootNode()->firstChild()->timeline()->soundStateIfAny()->transform,
              (SoundTransformRecord{50, 70, 0, 0, 122}));
    // The root's timeline and a sprite made by script keep their own.
    EXPECT_EQ(w.numbers(w.get(root, "soundTransform")), "1 1 0 0 1");
    w.set(made, "soundTransform", w.transform(0.3, -1));
    EXPECT_EQ(w.numbers(w.get(made, "soundTransform")), "0.3 1.41 0 0 0");
    EXPECT_EQ(w.numbers(w.get(ball, "soundTransform")), "0.5 0.7 0 0 1.22");
    test::Thrown t = w.thrown([&] { w.set(ball, "soundTransform", kNullObjectValue); });
    EXPECT_EQ(t.id, 2007);
    EXPECT_EQ(t.className, "TypeError");
  });
}

TEST(SpriteNativesTest, AButtonsSoundTransformIsThePlayersForTheStageOwnersCodeOnly) {
  SoundWorld w;
  Player& player = w.world.player();
  test::inPlayer(player, [&] {
    ScriptValue button = w.make(abc_apilib::kClass_SimpleButton);
    w.set(button, "soundTransform", w.transform(0.8, 0));
    EXPECT_EQ(player.globalSoundTransform(), (SoundTransformRecord{80, 100, 0, 0, 100}));
    // Every button reads the one record.
    EXPECT_EQ(w.numbers(w.get(w.make(abc_apilib::kClass_SimpleButton), "soundTransform")), "0.8 1 0 0 1");
    test::Thrown t = w.thrown([&] { w.set(button, "soundTransform", kNullObjectValue); });
    EXPECT_EQ(t.id, 2007);
    EXPECT_EQ(t.className, "TypeError");
    // Code of another site may not change the stage owner's sound.
    SecurityContext* other = player.securityRegistry().contextForUrl("http://elsewhere.example/a.swf", 10, true);
    ASSERT_NE(other, nullptr);
    SecurityContext* was = player.currentSecurityContext();
    player.setSecurityContexts(other, other);
    t = w.thrown([&] { w.set(button, "soundTransform", w.transform(0.1, 0)); });
    player.setSecurityContexts(was, was);
    EXPECT_EQ(t.id, 2070);
    EXPECT_EQ(player.globalSoundTransform().volume, 80);
  });
}

}  // namespace
}  // namespace qz
