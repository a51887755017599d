// Script objects of what the timeline places, on the player's main stage:
// the root's object (a MovieClip, or the class bound to the root) is made
// with the Stage above it, the children the timeline placed get theirs as
// the root is constructed (named ones as its properties), and a class bound
// to the wrong kind of character stops the content. Then the stage's size,
// focus and invalidation as script sees them, and script drawing in frames.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "memory/platform/Telemetry.h"
#include "display/api/DisplayObject.h"
#include "display/list/MainStage.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/PlayerToplevel.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SandboxKinds.h"
#include "player/PlayerVmCore.h"
#include "render/driver/DisplayContext.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "StageWorld.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Shape;
using test::StageWorld;

constexpr int32_t kW = 120, kH = 90;
constexpr uint16_t kObjectsBall = 2, kObjectsBox = 1;

// Frame 0 places a sprite named "ball" (holding a shape) and an unnamed box
// shape; frame 1 only shows.
test::SwfBuilder placedContent() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(kObjectsBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.defineSprite(kObjectsBall, 1,
                        swf::TagStream().placeObject2({.depth = 1, .characterId = kObjectsBox}).showFrame().end());
  swf.tags.placeObject2(
      {.depth = 1, .characterId = kObjectsBall, .matrix = Matrix::translate(200, 200), .name = "ball"});
  swf.tags.placeObject2({.depth = 2, .characterId = kObjectsBox, .matrix = Matrix::translate(800, 200)});
  swf.tags.showFrame();
  swf.tags.showFrame();
  return swf;
}

std::unique_ptr<CpuBitmapSurface> objectsSurface(const std::vector<uint32_t>& px) {
  auto s = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) s->row32(y)[x] = px[size_t(y) * kW + x];
  return s;
}

TEST(TimelineObjectsTest, TheRootAndItsPlacedChildrenGetObjectsUnderTheStage) {
  // The root's class and the ball's class, and what each becomes.
  struct Row {
    const char* rootClass;
    const char* ballClass;
    const char* rootIs;
    const char* ballIs;
  } rows[] = {
      {nullptr, nullptr, "MovieClip", "MovieClip"},
      {nullptr, "pryle.display.Sprite", "MovieClip", "Sprite"},
      {"pryle.display.MovieClip", "pryle.display.MovieClip", "MovieClip", "MovieClip"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ballIs);
    StageWorld w(placedContent());
    if (r.rootClass) w.bind(0, r.rootClass);
    if (r.ballClass) w.bind(kObjectsBall, r.ballClass);
    w.tick();
    test::inPlayer(w.world.player(), [&] {
      DisplayNode* rootNode = w.stage->rootNode();
      ScriptValue root = w.object(rootNode);
      ASSERT_EQ(w.className(root), r.rootIs);
      ScriptValue stage = w.object(w.stage->stageNode());
      ASSERT_EQ(w.className(stage), "Stage");
      EXPECT_EQ(w.get(root, "stage"), stage);
      EXPECT_EQ(w.get(root, "parent"), stage);
      EXPECT_EQ(w.get(root, "root"), root);
      // The named child is the root's property; the box has an object too.
      ScriptValue ball = w.object(w.child(rootNode, 1));
      EXPECT_EQ(w.className(ball), r.ballIs);
      EXPECT_EQ(w.get(root, "ball"), ball);
      EXPECT_EQ(w.className(w.object(w.child(rootNode, 2))), "Shape");
      // The ball's own timeline child was made by the ball's constructor.
      EXPECT_EQ(w.className(w.object(w.child(w.child(rootNode, 1), 1))), "Shape");
      EXPECT_EQ(valueToInt32(w.get(root, "numChildren")), 2);
      EXPECT_EQ(w.call(root, "getChildAt", {intToValue(0)}), ball);
      // Script changes go through the stage's own list.
      w.call(root, "removeChild", {ball});
      EXPECT_EQ(w.child(rootNode, 1), nullptr);
      EXPECT_TRUE(isNullValue(w.get(ball, "stage")));
    });
    EXPECT_FALSE(w.world.player().isContentAborted());
    EXPECT_TRUE(w.world.player().traceLines.empty()) << w.world.player().traceLines.front();
  }
}

TEST(TimelineObjectsTest, AClassBoundToTheWrongKindOfCharacterStopsTheContent) {
  // A Shape class on the sprite, a Sprite class on the box shape, a
  // SimpleButton class on the sprite.
  struct Row {
    uint16_t id;
    const char* className;
  } rows[] = {{kObjectsBall, "pryle.display.Shape"},
              {kObjectsBox, "pryle.display.Sprite"},
              {kObjectsBall, "pryle.display.SimpleButton"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.className);
    StageWorld w(placedContent());
    w.bind(r.id, r.className);
    w.tick();
    EXPECT_TRUE(w.world.player().isContentAborted());
    std::string lines;
    for (const std::string& l : w.world.player().traceLines) lines += l + "\n";
    EXPECT_NE(lines.find("2136"), std::string::npos) << lines;
  }
}

// A stage that does not scale is as large as its view: script that turns
// scaling off hears "resize", and so does every new view size then; a
// scaled stage is the movie's frame and hears nothing of the view.
TEST(TimelineObjectsTest, ANoScaleStageHearsResizeWhenItsViewChangesSize) {
  StageWorld w(placedContent());
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    ScriptValue log = w.listen(stage, {"resize"});
    EXPECT_EQ(w.stage->stageWidth(), kW);
    w.stage->layout(2 * kW, 2 * kH, 0);
    EXPECT_EQ(w.heard(log), "") << "a scaled stage keeps the frame's size";
    EXPECT_EQ(w.stage->stageWidth(), kW);
    w.set(stage, "scaleMode", stringToValue(w.str("noScale")));
    EXPECT_EQ(w.heard(log), "resize");
    EXPECT_EQ(w.stage->stageWidth(), 2 * kW);
    EXPECT_EQ(w.stage->stageHeight(), 2 * kH);
    w.stage->relayout();  // the same size again: nothing
    EXPECT_EQ(w.heard(log), "");
    w.stage->layout(3 * kW, 2 * kH, 3);
    EXPECT_EQ(w.heard(log), "resize");
    EXPECT_EQ(w.stage->stageWidth(), 3 * kW);
  });
}

TEST(TimelineObjectsTest, TheStageShowsTheViewsSizeAndMovesTheMainStagesFocus) {
  StageWorld w(placedContent());
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    EXPECT_EQ(valueToInt32(w.get(stage, "stageWidth")), kW);
    EXPECT_EQ(valueToInt32(w.get(stage, "stageHeight")), kH);
    // Script cannot resize the device's view.
    w.set(stage, "stageWidth", intToValue(300));
    EXPECT_EQ(valueToInt32(w.get(stage, "stageWidth")), kW);
    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(stage, "displayState"))), "normal");

    ScriptValue root = w.object(w.stage->rootNode());
    ScriptValue ball = w.get(root, "ball");
    ScriptValue ballLog = w.listen(ball, {"focusIn", "focusOut"});
    ScriptValue rootLog = w.listen(root, {"focusIn", "focusOut"});
    w.set(stage, "focus", ball);
    EXPECT_EQ(w.stage->focus(), w.child(w.stage->rootNode(), 1));
    EXPECT_EQ(w.get(stage, "focus"), ball);
    EXPECT_EQ(w.heard(ballLog), "focusIn:null");
    // Setting the same focus again sends nothing.
    w.set(stage, "focus", ball);
    EXPECT_EQ(w.heard(ballLog), "");
    w.set(stage, "focus", root);
    EXPECT_EQ(w.heard(ballLog), "focusOut:root1");
    w.set(stage, "focus", kNullObjectValue);
    EXPECT_EQ(w.stage->focus(), nullptr);
    EXPECT_TRUE(isNullValue(w.get(stage, "focus")));
    // The root heard its own and its child's (they bubble).
    EXPECT_EQ(w.heard(rootLog), "focusIn:null focusOut:root1 focusIn:ball focusOut:null");
  });
}

TEST(TimelineObjectsTest, InvalidateMakesTheNextRenderStepSendRender) {
  StageWorld w(placedContent());
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.object(w.stage->rootNode());
    ScriptValue log = w.listen(root, {"render"});
    // Registration of "render" listeners is the events code's; here by
    // hand, with a frame listener making the player's dispatch the events'.
    w.stage->renderListeners.add(valueObject(root), w.world.player().currentSecurityContext(), 10);
    w.listen(root, {"enterFrame"});
    BroadcastStage* stage = w.stage.get();
    w.core()->broadcastRenderEvent(stage);
    EXPECT_EQ(w.heard(log), "");
    w.call(w.object(w.stage->stageNode()), "invalidate");
    w.call(w.object(w.stage->stageNode()), "invalidate");
    w.core()->broadcastRenderEvent(stage);
    EXPECT_EQ(w.heard(log), "render");
    w.core()->broadcastRenderEvent(stage);
    EXPECT_EQ(w.heard(log), "");
  });
}

// What script registers for "render" reaches the stage the object is on, or
// waits until it is put on one; each rendered frame after an invalidate sends
// it. Frame broadcasts reach each registered object alone: an ancestor's
// capture listener does not hear a child's enterFrame.
TEST(TimelineObjectsTest, RenderListenersRegisterWithTheirStageAndHearEachRenderedFrame) {
  StageWorld w(placedContent());
  w.tick();
  ScriptValue root, sprite, stage, rootLog, spriteLog, captureLog, ballLog, push;
  test::inPlayer(w.world.player(), [&] {
    root = w.object(w.stage->rootNode());
    stage = w.object(w.stage->stageNode());
    rootLog = w.listen(root, {"render"});
    sprite = w.make(abc_apilib::kClass_Sprite);
    w.set(root, "sprite", sprite);
    spriteLog = w.listen(sprite, {"render"});
    captureLog = w.listen(root, {});
    push = w.pushOf(captureLog);
    w.call(root, "addEventListener", {stringToValue(w.str("enterFrame")), push, kTrueValue});
    ballLog = w.listen(w.object(w.child(w.stage->rootNode(), 1)), {"enterFrame"});
    w.call(stage, "invalidate");
  });
  w.world.run(1, 100);
  test::inPlayer(w.world.player(), [&] {
    EXPECT_EQ(w.heard(rootLog), "render");
    EXPECT_EQ(w.heard(spriteLog), "");  // on no stage
    EXPECT_EQ(w.heard(ballLog), "enterFrame");
    EXPECT_EQ(w.heard(captureLog), "");
    // Without an invalidate nothing is sent.
  });
  w.world.run(1, 100);
  test::inPlayer(w.world.player(), [&] {
    EXPECT_EQ(w.heard(rootLog), "");
    w.call(root, "addChild", {sprite});
    w.call(stage, "invalidate");
  });
  w.world.run(1, 100);
  test::inPlayer(w.world.player(), [&] {
    EXPECT_EQ(w.heard(rootLog), "render");
    EXPECT_EQ(w.heard(spriteLog), "render");
    // The last listener removed ends the registration.
    ScriptValue spritePush = w.pushOf(spriteLog);
    w.call(sprite, "removeEventListener", {stringToValue(w.str("render")), spritePush});
    w.call(stage, "invalidate");
  });
  w.world.run(1, 100);
  test::inPlayer(w.world.player(), [&] {
    EXPECT_EQ(w.heard(rootLog), "render");
    EXPECT_EQ(w.heard(spriteLog), "");
  });
}

// "frameLabel" is for FrameLabel objects: anything else raises TypeError 3722.
TEST(TimelineObjectsTest, FrameLabelListenersNeedAFrameLabel) {
  StageWorld w(placedContent());
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue sprite = w.make(abc_apilib::kClass_Sprite);
    ScriptValue log = w.listen(sprite, {});
    std::string error;
    guardScript(
        w.core(), kTryFrameNative,
        [&] { w.call(sprite, "addEventListener", {stringToValue(w.str("frameLabel")), w.pushOf(log)}); },
        [&](ThrownValue* t) { error = test::textOf(valueToString(w.core(), t->value())); });
    // Called from outside script, the error is its message alone.
    EXPECT_NE(error.find("#3722"), std::string::npos) << error;
    // The listener stays registered all the same.
    EXPECT_TRUE(valueToBoolean(w.call(sprite, "hasEventListener", {stringToValue(w.str("frameLabel"))})));
    ClassClosure* labelClass = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_FrameLabel));
    ScriptValue argv[3] = {objectToValue(labelClass), stringToValue(w.str("intro")), intToValue(1)};
    ScriptValue label = labelClass->construct(2, argv);
    w.call(label, "addEventListener", {stringToValue(w.str("frameLabel")), w.pushOf(log)});
    EXPECT_EQ(w.stage->frameLabels.size(), 1u);
    w.call(label, "removeEventListener", {stringToValue(w.str("frameLabel")), w.pushOf(log)});
    EXPECT_EQ(w.stage->frameLabels.size(), 0u);
  });
}

// A movie of three frames over a pale background; `define` adds to its
// first frame before the first ShowFrame.
template <class Define>
test::SwfBuilder emptyContentWith(Define&& define) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.setBackgroundColor({240, 240, 224});
  define(swf);
  for (int f = 0; f < 3; ++f) swf.tags.showFrame();
  return swf;
}

test::SwfBuilder emptyObjectsContent() {
  return emptyContentWith([](test::SwfBuilder&) {});
}

TEST(TimelineObjectsTest, ScriptDrawingShowsInTheFrame) {
  StageWorld w(emptyObjectsContent());
  w.tick();
  constexpr uint32_t kBackground = 0xFFF0F0E0, kBlue = 0xFF2080F0;
  auto channelsNear = [](uint32_t got, int r, int g, int b) {
    auto near = [](int a, int e) { return a >= e - 2 && a <= e + 2; };
    return near(int(got >> 16 & 0xFF), r) && near(int(got >> 8 & 0xFF), g) && near(int(got & 0xFF), b);
  };
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.object(w.stage->rootNode());
    ScriptValue shape = w.make(abc_apilib::kClass_Shape);
    ScriptValue g = w.get(shape, "graphics");
    EXPECT_EQ(w.get(shape, "graphics"), g);  // the same object every time
    w.call(g, "beginFill", {intToValue(0x2080F0)});
    w.call(g, "drawRect", {intToValue(10), intToValue(10), intToValue(40), intToValue(30)});
    w.call(g, "endFill");
    ScriptValue sprite = w.make(abc_apilib::kClass_Sprite);
    ScriptValue sg = w.get(sprite, "graphics");
    w.call(sg, "beginFill", {intToValue(0xFFCC00), doubleToValue(w.core(), 0.5)});
    w.call(sg, "drawCircle", {intToValue(80), intToValue(50), intToValue(20)});
    w.call(root, "addChild", {shape});
    w.call(root, "addChild", {sprite});
    w.set(root, "shape", shape);
    w.set(root, "sprite", sprite);
  });
  w.world.run(1, 100);
  rastertest::writePng(*objectsSurface(w.pixels), "script_drawing");
  EXPECT_EQ(w.at(30, 25), kBlue);
  EXPECT_EQ(w.at(49, 39), kBlue);
  EXPECT_EQ(w.at(51, 41), kBackground);
  EXPECT_EQ(w.at(5, 5), kBackground);
  // Half of the yellow over the background.
  EXPECT_TRUE(channelsNear(w.at(80, 50), 248, 222, 112)) << std::hex << w.at(80, 50);
  EXPECT_EQ(w.at(80, 75), kBackground);

  // clear() empties the drawing; copyFrom() copies another's.
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.object(w.stage->rootNode());
    ScriptValue g = w.get(w.get(root, "shape"), "graphics");
    w.call(g, "clear");
  });
  w.world.run(1, 100);
  EXPECT_EQ(w.at(30, 25), kBackground);
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.object(w.stage->rootNode());
    ScriptValue shape = w.get(root, "shape");
    w.call(w.get(shape, "graphics"), "copyFrom", {w.get(w.get(root, "sprite"), "graphics")});
    w.set(shape, "x", intToValue(-60));
  });
  w.world.run(1, 100);
  EXPECT_TRUE(channelsNear(w.at(20, 50), 248, 222, 112)) << std::hex << w.at(20, 50);
  EXPECT_TRUE(channelsNear(w.at(80, 50), 248, 222, 112)) << std::hex << w.at(80, 50);
  rastertest::writePng(*objectsSurface(w.pixels), "script_drawing_copied");
}

// `new` of a class bound to a symbol starts from the symbol as the timeline
// places it: a sprite with its first frame's children (and their objects),
// a shape with its outline. Both show once added to the stage.
TEST(TimelineObjectsTest, NewOfAClassBoundToASymbolShowsTheSymbol) {
  StageWorld w(emptyContentWith([](test::SwfBuilder& swf) {
    swf.tags.defineShape(kObjectsBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
    swf.tags.defineSprite(kObjectsBall, 1, swf::TagStream().placeObject2({.depth = 1, .characterId = kObjectsBox}).showFrame().end());
  }));
  w.bind(kObjectsBall, "pryle.display.Sprite");
  w.bind(kObjectsBox, "pryle.display.Shape");
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.object(w.stage->rootNode());
    ScriptValue sprite = w.make(abc_apilib::kClass_Sprite);
    EXPECT_EQ(valueToInt32(w.get(sprite, "numChildren")), 1);
    EXPECT_EQ(w.className(w.call(sprite, "getChildAt", {intToValue(0)})), "Shape");
    EXPECT_EQ(valueToNumber(w.get(sprite, "width")), 20);
    ScriptValue shape = w.make(abc_apilib::kClass_Shape);
    EXPECT_EQ(valueToNumber(w.get(shape, "height")), 20);
    // The name of an object made by script can change.
    w.set(sprite, "name", stringToValue(w.str("made")));
    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(sprite, "name"))), "made");
    w.set(sprite, "x", intToValue(10));
    w.set(shape, "x", intToValue(60));
    w.call(root, "addChild", {sprite});
    w.call(root, "addChild", {shape});
  });
  w.world.run(1, 100);
  rastertest::writePng(*objectsSurface(w.pixels), "new_bound_symbols");
  constexpr uint32_t kBackground = 0xFFF0F0E0, kRed = 0xFFFA0000;
  EXPECT_EQ(w.at(20, 10), kRed);
  EXPECT_EQ(w.at(70, 10), kRed);
  EXPECT_EQ(w.at(45, 10), kBackground);
  EXPECT_FALSE(w.world.player().isContentAborted());
}

// A morph shape the timeline places gets a MorphShape object.
TEST(TimelineObjectsTest, APlacedMorphShapeHasAMorphShapeObject) {
  StageWorld w(emptyContentWith([](test::SwfBuilder& swf) {
    swf::MorphShape morph;
    swf::MorphFillStyle fill;
    fill.startColor = {200, 0, 0};
    fill.endColor = {0, 0, 200};
    morph.fills.push_back(fill);
    morph.start.moveTo(200, 200).styles({}, 1, {}).lineBy(800, 0).lineBy(0, 400).lineBy(-800, 0).lineBy(0, -400);
    morph.end.moveTo(1000, 600).lineBy(1600, 0).lineBy(0, 1200).lineBy(-1600, 0).lineBy(0, -1200);
    swf.tags.defineMorphShape(3, morph, 1);
    swf.tags.placeObject2({.depth = 1, .characterId = 3, .ratio = 32768, .name = "morph"});
  }));
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.object(w.stage->rootNode());
    ScriptValue morph = w.get(root, "morph");
    EXPECT_EQ(w.className(morph), "MorphShape");
    EXPECT_EQ(w.call(root, "getChildAt", {intToValue(0)}), morph);
    // Its bounds are those at the ratio: halfway from 40 x 20 to 80 x 60 pixels.
    EXPECT_EQ(valueToNumber(w.get(morph, "width")), 60);
    EXPECT_EQ(valueToNumber(w.get(morph, "height")), 40);
  });
}

// The stage's orientation as script asks for it (the view does not turn by
// itself), the 3D setters it refuses, and its owner's settings kept from
// code of another site (2070).
TEST(TimelineObjectsTest, TheStageKeepsItsOrientationAndItsOwnersSettings) {
  StageWorld w(placedContent());
  w.tick();
  Player& player = w.world.player();
  test::inPlayer(player, [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    auto text = [&](ScriptValue v) { return test::textOf(valueToString(w.core(), v)); };
    EXPECT_EQ(text(w.get(stage, "orientation")), "default");
    EXPECT_EQ(text(w.get(stage, "deviceOrientation")), "unknown");
    ClassClosure* stageClass = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Stage));
    EXPECT_FALSE(valueToBoolean(w.get(objectToValue(stageClass), "supportsOrientationChange")));
    // It takes every orientation it lists.
    ScriptValue supported = w.get(stage, "supportedOrientations");
    ASSERT_EQ(valueToInt32(w.get(supported, "length")), 4);
    for (int32_t i = 0; i < 4; ++i) {
      ScriptValue name = w.top()->getPublicProperty(supported, w.core()->internUintString(uint32_t(i)));
      w.call(stage, "setOrientation", {name});
      EXPECT_EQ(text(w.get(stage, "orientation")), text(name));
    }
    w.call(stage, "setOrientation", {stringToValue(w.str("rotatedLeft"))});
    EXPECT_EQ(text(w.get(stage, "orientation")), "rotatedLeft");
    for (const char* bad : {"unknown", "sideways"}) {
      EXPECT_EQ(w.thrown([&] { w.call(stage, "setOrientation", {stringToValue(w.str(bad))}); }).id, 2004) << bad;
    }
    EXPECT_EQ(w.thrown([&] { w.call(stage, "setAspectRatio", {stringToValue(w.str("square"))}); }).id, 2004);
    w.call(stage, "setAspectRatio", {stringToValue(w.str("landscape"))});
    w.set(stage, "autoOrients", kTrueValue);
    EXPECT_TRUE(valueToBoolean(w.get(stage, "autoOrients")));
    EXPECT_TRUE(isNullValue(w.get(stage, "fullScreenSourceRect")));
    ScriptValue source = w.make(abc_apilib::kClass_Rectangle);
    w.set(stage, "fullScreenSourceRect", source);
    EXPECT_FALSE(isNullValue(w.get(stage, "fullScreenSourceRect")));
    w.set(stage, "vsyncEnabled", kTrueValue);
    EXPECT_FALSE(valueToBoolean(w.get(stage, "vsyncEnabled")));
    for (const char* p : {"z", "scaleZ", "rotationX", "rotationY", "rotationZ"}) {
      test::Thrown t = w.thrown([&] { w.set(stage, p, intToValue(1)); });
      EXPECT_EQ(t.id, 2071) << p;
    }
    // The owner's code reads and sets; another site's may not.
    EXPECT_EQ(text(w.get(stage, "scaleMode")), "showAll");
    SecurityContext* other = player.securityRegistry().contextForUrl("http://elsewhere.example/a.swf", 10, true);
    ASSERT_NE(other, nullptr);
    SecurityContext* was = player.currentSecurityContext();
    ClassClosure* eventClass = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Event));
    ScriptValue eventArgs[2] = {objectToValue(eventClass), stringToValue(w.str("resize"))};
    ScriptValue event = eventClass->construct(1, eventArgs);
    player.setSecurityContexts(other, other);
    struct Row {
      const char* what;
      std::function<void()> run;
    } rows[] = {
        {"scaleMode", [&] { w.get(stage, "scaleMode"); }},
        {"align =", [&] { w.set(stage, "align", stringToValue(w.str("T"))); }},
        {"frameRate =", [&] { w.set(stage, "frameRate", intToValue(30)); }},
        {"stageWidth", [&] { w.get(stage, "stageWidth"); }},
        {"quality", [&] { w.get(stage, "quality"); }},
        {"displayState =", [&] { w.set(stage, "displayState", stringToValue(w.str("normal"))); }},
        {"numChildren", [&] { w.get(stage, "numChildren"); }},
        {"addChild", [&] { w.call(stage, "addChild", {w.make(abc_apilib::kClass_Sprite)}); }},
        {"width", [&] { w.get(stage, "width"); }},
        {"mouseChildren =", [&] { w.set(stage, "mouseChildren", kFalseValue); }},
        {"fullScreenSourceRect", [&] { w.get(stage, "fullScreenSourceRect"); }},
        {"vsyncEnabled =", [&] { w.set(stage, "vsyncEnabled", kTrueValue); }},
        {"addEventListener", [&] { w.listen(stage, {"resize"}); }},
        {"hasEventListener", [&] { w.call(stage, "hasEventListener", {stringToValue(w.str("resize"))}); }},
        {"willTrigger", [&] { w.call(stage, "willTrigger", {stringToValue(w.str("resize"))}); }},
        {"dispatchEvent", [&] { w.call(stage, "dispatchEvent", {event}); }},
    };
    for (Row& r : rows) EXPECT_EQ(w.thrown(r.run).id, 2070) << r.what;
    // Members open to every caller stay open.
    EXPECT_EQ(text(w.get(stage, "orientation")), "rotatedLeft");
    player.setSecurityContexts(was, was);
    EXPECT_EQ(valueToInt32(w.get(stage, "stageWidth")), kW);
    EXPECT_EQ(valueToInt32(w.get(stage, "numChildren")), 1);
    EXPECT_TRUE(valueToBoolean(w.get(stage, "mouseChildren")));
    EXPECT_FALSE(valueToBoolean(w.call(stage, "hasEventListener", {stringToValue(w.str("resize"))})));
    EXPECT_TRUE(valueToBoolean(w.call(stage, "dispatchEvent", {event})));
  });
}

// A view that turns with its device, its orientations as the test sets them.
class TurningBufferView : public BufferStageView {
 public:
  using BufferStageView::BufferStageView;
  bool turns() override { return true; }
  std::vector<std::string> supportedOrientations() override { return names; }
  std::vector<std::string> names{"default", "upsideDown"};
};

// Whether the stage can turn, and the orientations it offers, are its
// view's at the time asked: a view that turns installed after the first
// question answers the next one.
TEST(TimelineObjectsTest, TheStageAsksItsViewWhetherAndWhereItTurnsAtEachRead) {
  StageWorld w(placedContent());
  w.tick();
  Player& player = w.world.player();
  test::inPlayer(player, [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    ScriptValue stageClass = objectToValue(w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Stage)));
    auto joined = [&] {
      ScriptValue list = w.get(stage, "supportedOrientations");
      return test::textOf(valueToString(w.core(), w.call(list, "join", {stringToValue(w.str(","))})));
    };
    EXPECT_FALSE(valueToBoolean(w.get(stageClass, "supportsOrientationChange")));
    EXPECT_EQ(joined(), "default,rotatedLeft,rotatedRight,upsideDown");
    auto view = std::make_unique<TurningBufferView>(PresentBuffer{w.pixels.data(), w.kW, w.kH, w.kW});
    TurningBufferView* turning = view.get();
    w.stage->displayContext().setView(std::move(view));
    EXPECT_TRUE(valueToBoolean(w.get(stageClass, "supportsOrientationChange")));
    EXPECT_EQ(joined(), "default,upsideDown");
    turning->names = {"rotatedLeft"};
    EXPECT_EQ(joined(), "rotatedLeft");
  });
}

// Stage.frameRate keeps the rate script sets, past what the movie header's
// field can hold, within 0.01 to 1000, and reports it to telemetry.
TEST(TimelineObjectsTest, TheStageFrameRateKeepsWhatScriptSetsAndReportsIt) {
  struct Rates final : TelemetrySession {
    Rates() { setActive(true); }
    int64_t currentTime() override { return 0; }
    void sendSpan(const char*, int64_t, bool) override {}
    void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
    void sendTextMetric(const char*, const char*) override {}
    void sendDoubleMetric(const char* name, double value) override {
      if (std::string(name) == ".as.framerate") sent.push_back(value);
    }
    std::vector<double> sent;
  } rates;
  StageWorld w(placedContent());
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    EXPECT_EQ(valueToNumber(w.get(stage, "frameRate")), 10) << "the header's";
    w.core()->setTelemetrySession(&rates);
    struct Row {
      double set, reads;
    } rows[] = {{30, 30}, {12.5, 12.5}, {500, 500}, {1000, 1000}, {2000, 1000}, {0, 0.01}, {-3, 0.01}};
    std::vector<double> expected;
    for (const Row& r : rows) {
      w.set(stage, "frameRate", doubleToValue(w.core(), r.set));
      EXPECT_EQ(valueToNumber(w.get(stage, "frameRate")), r.reads) << r.set;
      expected.push_back(r.reads);
    }
    w.core()->setTelemetrySession(nullptr);
    EXPECT_EQ(rates.sent, expected);
  });
}

// Every display object belongs to the content whose code made it. Code of
// another site sees the stage as its objects' parent, but no other parent,
// focus or stage child of content it may not script (2047).
TEST(TimelineObjectsTest, ObjectsBelongToTheContentThatMadeThem) {
  StageWorld w(placedContent());
  w.tick();
  Player& player = w.world.player();
  test::inPlayer(player, [&] {
    SecurityContext* owner = player.securityRegistry().contextForUrl("http://owner.example/main.swf", 10, true);
    SecurityContext* other = player.securityRegistry().contextForUrl("http://elsewhere.example/a.swf", 10, true);
    ASSERT_TRUE(owner && other);
    player.securityRegistry().setRootContext(owner);
    auto as = [&](SecurityContext* c) { player.setSecurityContexts(c, c); };
    auto objectOf = [&](ScriptValue v) { return DisplayObject::ofValue(v); };
    ScriptValue stage = w.object(w.stage->stageNode());

    as(owner);
    ScriptValue holder = w.make(abc_apilib::kClass_Sprite), inner = w.make(abc_apilib::kClass_Sprite);
    w.call(holder, "addChild", {inner});
    w.call(stage, "addChild", {holder});
    as(other);
    ScriptValue theirs = w.make(abc_apilib::kClass_Sprite), theirInner = w.make(abc_apilib::kClass_Sprite);
    w.call(theirs, "addChild", {theirInner});
    EXPECT_EQ(objectOf(holder)->securityContext(), owner);
    EXPECT_EQ(objectOf(theirs)->securityContext(), other);
    as(owner);
    w.call(stage, "addChild", {theirs});
    w.set(stage, "focus", holder);
    ASSERT_EQ(valueToInt32(w.get(stage, "numChildren")), 3);

    as(other);
    EXPECT_EQ(w.get(holder, "parent"), stage);
    EXPECT_EQ(w.get(theirInner, "parent"), theirs);
    test::Thrown t = w.thrown([&] { w.get(inner, "parent"); });
    EXPECT_EQ(t.className, "SecurityError");
    EXPECT_EQ(t.id, 2047);
    EXPECT_TRUE(isNullValue(w.get(stage, "focus")));
    EXPECT_TRUE(valueToBoolean(w.call(stage, "isFocusInaccessible")));
    // Nor its children inside its containers, nor its objects under a point.
    ScriptValue root = w.object(w.stage->rootNode()), ball = w.get(root, "ball");
    ScriptValue ballBox = w.call(ball, "getChildAt", {intToValue(0)});
    objectOf(ballBox)->setSecurityContext(owner);
    ScriptValue boxName = w.get(ballBox, "name");
    EXPECT_EQ(w.thrown([&] { w.call(ball, "getChildAt", {intToValue(0)}); }).id, 2047);
    EXPECT_EQ(w.thrown([&] { w.call(ball, "getChildByName", {boxName}); }).id, 2047);
    EXPECT_EQ(w.thrown([&] { w.call(ball, "removeChildAt", {intToValue(0)}); }).id, 2047);
    ClassClosure* pointClass = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Point));
    ScriptValue pointArgs[3] = {objectToValue(pointClass), intToValue(15), intToValue(15)};
    ScriptValue point = pointClass->construct(2, pointArgs);
    auto under = [&] { return valueToInt32(w.get(w.call(root, "getObjectsUnderPoint", {point}), "length")); };
    auto hidden = [&] { return valueToBoolean(w.call(root, "areInaccessibleObjectsUnderPoint", {point})); };
    EXPECT_EQ(under(), 0);
    EXPECT_TRUE(hidden());
    as(owner);
    EXPECT_EQ(under(), 1);
    EXPECT_FALSE(hidden());
    EXPECT_EQ(w.call(ball, "getChildByName", {boxName}), ballBox);
    as(other);
    // The owner's children stay; its own may go.
    EXPECT_EQ(w.thrown([&] { w.call(stage, "removeChildAt", {intToValue(1)}); }).id, 2047);
    EXPECT_EQ(w.thrown([&] { w.call(stage, "swapChildrenAt", {intToValue(1), intToValue(2)}); }).id, 2047);
    EXPECT_EQ(w.thrown([&] { w.call(stage, "swapChildrenAt", {intToValue(2), intToValue(1)}); }).id, 2047);
    EXPECT_EQ(w.thrown([&] { w.call(stage, "removeChildAt", {intToValue(3)}); }).id, 2006);
    EXPECT_EQ(w.call(stage, "removeChildAt", {intToValue(2)}), theirs);
    EXPECT_TRUE(isNullValue(w.get(theirs, "parent")));

    as(owner);
    EXPECT_EQ(w.get(inner, "parent"), holder);
    EXPECT_EQ(w.get(stage, "focus"), holder);
    EXPECT_FALSE(valueToBoolean(w.call(stage, "isFocusInaccessible")));
    w.call(stage, "addChild", {theirs});
    EXPECT_EQ(w.thrown([&] { w.call(stage, "swapChildrenAt", {intToValue(1), intToValue(2)}); }).id, 2047);
    w.call(stage, "swapChildrenAt", {intToValue(0), intToValue(1)});
    EXPECT_EQ(w.call(stage, "getChildAt", {intToValue(0)}), holder);
    player.setSecurityContexts(nullptr, nullptr);
  });
}

// The stage's default menu switch goes to the host when it changes, and a
// size script gives the stage to the platform as a request for its view.
TEST(TimelineObjectsTest, TheHostHearsTheMenuSwitchAndSizeRequests) {
  struct Recorder final : HeadlessPlatform {
    std::vector<std::string> commands;
    void hostCommand(const std::string& command, const std::string& argument) override {
      commands.push_back(command + " " + argument);
    }
  };
  StageWorld w(placedContent());
  w.tick();
  Player& player = w.world.player();
  auto recorder = std::make_unique<Recorder>();
  Recorder* seen = recorder.get();
  player.setPlatform(std::move(recorder));
  test::inPlayer(player, [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    w.set(stage, "showDefaultContextMenu", kTrueValue);  // as it was: nothing to tell
    w.set(stage, "showDefaultContextMenu", kFalseValue);
    w.set(stage, "showDefaultContextMenu", kFalseValue);
    EXPECT_FALSE(valueToBoolean(w.get(stage, "showDefaultContextMenu")));
    w.set(stage, "showDefaultContextMenu", kTrueValue);
    for (int32_t bad : {0, -5}) {
      w.set(stage, "stageWidth", intToValue(bad));
      w.set(stage, "stageHeight", intToValue(bad));
    }
    EXPECT_EQ(seen->viewWidth(), 0);
    w.set(stage, "stageWidth", intToValue(200));
    EXPECT_EQ(seen->viewWidth(), 200);
    EXPECT_EQ(seen->viewHeight(), kH);
    w.set(stage, "stageHeight", intToValue(150));
    EXPECT_EQ(seen->viewWidth(), kW);  // the view keeps its size until the platform changes it
    EXPECT_EQ(seen->viewHeight(), 150);
  });
  EXPECT_EQ(seen->commands, (std::vector<std::string>{"KJCommand:showmenu false", "KJCommand:showmenu true"}));
}

// A new availability listener of the stage hears at the next frame, once,
// what this device offers: the CPU path's stage video plane, no vsync control.
TEST(TimelineObjectsTest, AvailabilityListenersHearAtTheNextFrame) {
  StageWorld w(placedContent());
  w.tick();
  Player& player = w.world.player();
  ScriptValue stage, first, second;
  test::inPlayer(player, [&] {
    stage = w.object(w.stage->stageNode());
    EXPECT_EQ(valueToNumber(w.get(stage, "browserZoomFactor")), 1);
    first = w.listen(stage, {"stageVideoAvailability", "vSyncStateChangeAvailability"});
  });
  CollectorRoot hold(player.collector(), &first, sizeof first);
  CollectorRoot holdSecond(player.collector(), &second, sizeof second);
  auto eventAt = [&](ScriptValue log, int32_t i) {
    return w.top()->getPublicProperty(log, w.core()->internUintString(uint32_t(i)));
  };
  w.world.run(1, 100);
  test::inPlayer(player, [&] {
    ASSERT_EQ(valueToInt32(w.get(first, "length")), 2);
    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(eventAt(first, 0), "availability"))), "available");
    EXPECT_EQ(test::textOf(valueToString(w.core(), w.get(eventAt(first, 0), "driver"))), "software");
    EXPECT_FALSE(valueToBoolean(w.get(eventAt(first, 1), "available")));
    EXPECT_EQ(w.heard(first), "stageVideoAvailability vSyncStateChangeAvailability");
  });
  w.world.run(1, 100);
  test::inPlayer(player, [&] {
    EXPECT_EQ(w.heard(first), "");
    second = w.listen(stage, {"stageVideoAvailability"});
  });
  w.world.run(1, 100);
  test::inPlayer(player, [&] {
    EXPECT_EQ(w.heard(first), "stageVideoAvailability");
    EXPECT_EQ(w.heard(second), "stageVideoAvailability");
  });
}

// A root movie whose first frame is a preloader hands the stage over to
// its content's class: the preloader goes with the root's old node, the
// root shows its next frame in a new object of that class and stays there.
TEST(TimelineObjectsTest, PreloadCompleteHandsTheRootToItsContentsClass) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(kObjectsBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = kObjectsBox, .name = "preloader"});
  swf.tags.showFrame();
  swf.tags.placeObject2({.depth = 2, .characterId = kObjectsBox, .matrix = Matrix::translate(800, 200), .name = "content"});
  swf.tags.showFrame();
  swf.tags.removeObject2(2);
  swf.tags.showFrame();
  StageWorld w(swf);
  w.tick();
  Player& player = w.world.player();
  ScriptValue stage, before;
  auto childNames = [&](ScriptValue o) {
    std::string out;
    for (int32_t i = 0, n = valueToInt32(w.get(o, "numChildren")); i < n; ++i)
      out += (i ? "," : "") + test::textOf(valueToString(w.core(), w.get(w.call(o, "getChildAt", {intToValue(i)}), "name")));
    return out;
  };
  test::inPlayer(player, [&] {
    stage = w.object(w.stage->stageNode());
    before = w.object(w.stage->rootNode());
    // Held at the preloader's frame.
    w.call(before, "gotoAndStop", {intToValue(1)});
    EXPECT_EQ(childNames(before), "preloader");
    EXPECT_TRUE(valueToBoolean(w.call(stage, "preloadComplete", {stringToValue(w.str("pryle.display.Sprite"))})));
    ScriptValue after = w.object(w.stage->rootNode());
    EXPECT_NE(after, before);
    EXPECT_EQ(w.className(after), "Sprite");
    EXPECT_EQ(w.call(stage, "getChildAt", {intToValue(0)}), after);
    EXPECT_EQ(valueToInt32(w.get(stage, "numChildren")), 1);
    EXPECT_EQ(childNames(after), "content");
  });
  CollectorRoot hold(player.collector(), &stage, sizeof stage);
  w.world.run(1, 100);
  test::inPlayer(player, [&] {
    // Stopped at that frame: its third never comes.
    EXPECT_EQ(childNames(w.object(w.stage->rootNode())), "content");
    test::Thrown t = w.thrown([&] { w.call(stage, "preloadComplete", {stringToValue(w.str("pryle.display.NoSuchClass"))}); });
    EXPECT_EQ(t.className, "ReferenceError");
    EXPECT_EQ(t.id, 1014);
  });
}

// A local file's code refused the remote stage owner's settings is offered
// the user's trust, once a player (the headless host answers "no"); a
// refusal between two sites offers nothing.
TEST(TimelineObjectsTest, LocalCodeRefusedTheStageOwnerIsOfferedTrustOnce) {
  StageWorld w(placedContent(), 120, 90, StageWorld::View::Plain, "http://sums.example/main.swf");
  auto made = std::make_unique<HeadlessPlatform>([](const std::string&) {});
  const HeadlessPlatform* host = made.get();
  w.world.player().setPlatform(std::move(made));
  w.tick();
  Player& player = w.world.player();
  test::inPlayer(player, [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    SecurityContextRegistry& registry = player.securityRegistry();
    SecurityContext* was = player.currentSecurityContext();
    SecurityContext* site = registry.contextForUrl("http://elsewhere.example/a.swf", 10, true);
    SecurityContext* local = registry.contextForUrl("file:///home/kid/game.swf", 10, true);
    ASSERT_EQ(local->sandboxType(), kSandboxLocalWithFile);
    for (SecurityContext* caller : {site, local, local}) {
      player.setSecurityContexts(caller, caller);
      EXPECT_EQ(w.thrown([&] { w.get(stage, "scaleMode"); }).id, 2070) << caller->url();
      EXPECT_EQ(host->localTrustOffers().size(), caller == site ? 0u : 1u) << caller->url();
    }
    player.setSecurityContexts(was, was);
    ASSERT_EQ(host->localTrustOffers().size(), 1u);
    EXPECT_EQ(host->localTrustOffers()[0].path, "/home/kid/game.swf");
    EXPECT_EQ(host->localTrustOffers()[0].other, "sums.example");
  });
}

// The renderer's description is for root content of the maker's own domain
// only (a remote origin ending in its suffix); the CPU renderer has none (2099).
TEST(TimelineObjectsTest, DisplayContextInfoIsForTheMakersDomainOnly) {
  StageWorld w(placedContent());
  w.tick();
  Player& player = w.world.player();
  test::inPlayer(player, [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    EXPECT_TRUE(isNullValue(w.get(stage, "displayContextInfo")));
    SecurityContextRegistry& registry = player.securityRegistry();
    SecurityContext* root = registry.rootContext();
    struct Row {
      const char* url;
      int32_t version;
      int32_t error;  // 0: null
    } rows[] = {
        {"https://games.qz.invalid/a.swf", 10, 2099},
        {"HTTP://Games.QZ.Invalid/a.swf?x=1", 10, 2099},
        {"app:/main.swf", 10, 0},
        {"file:///srv/games.qz.invalid/a.swf", 10, 0},
        {"http://qz.invalid/a.swf", 10, 0},  // the suffix begins with its dot
        {"http://evil-qz.invalid/a.swf", 10, 0},
        {"http://games.qz.invalid.evil.test/a.swf", 10, 0},
        {"http://evil.test/x.qz.invalid", 10, 0},
        {"https://games.qz.invalid:8443/a.swf", 10, 2099},  // any port of the maker's host
        // Before SWF 7 content is judged by its superdomain, "qz.invalid".
        {"https://games.qz.invalid/old.swf", 6, 0},
    };
    for (const Row& r : rows) {
      registry.setRootContext(registry.contextForUrl(r.url, r.version, r.version > 8));
      test::Thrown t = w.thrown([&] {
        EXPECT_EQ(isNullValue(w.get(stage, "displayContextInfo")), r.error == 0) << r.url;
      });
      EXPECT_EQ(t.id, r.error) << r.url;
    }
    registry.setRootContext(root);
  });
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// Stage.softKeyboardRect is where the display context heard the soft
// keyboard covers the stage: empty until it shows, empty again once hidden.
TEST(TimelineObjectsTest, TheSoftKeyboardRectangleIsWhereTheKeyboardCovers) {
  StageWorld w(placedContent());
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    ScriptValue stage = w.object(w.stage->stageNode());
    auto rect = [&] {
      ScriptValue r = w.get(stage, "softKeyboardRect");
      std::string out;
      for (const char* k : {"x", "y", "width", "height"}) out += std::to_string(valueToInt32(w.get(r, k))) + " ";
      return out;
    };
    EXPECT_EQ(rect(), "0 0 0 0 ");
    w.stage->displayContext().onSoftKeyboard(1, 0, 60, 120, 30, true);
    EXPECT_EQ(rect(), "0 60 120 30 ");
    w.stage->displayContext().onSoftKeyboardHidden();
    EXPECT_EQ(rect(), "0 0 0 0 ");
  });
}

// A timeline button's state of one record is that record's object itself;
// a state of two is a Sprite of both in depth order; a state of none an
// empty Sprite. Records that end before their end flag raise VerifyError 1107.
TEST(TimelineObjectsTest, AButtonsStatesComeFromItsRecords) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.tags.defineShape(kObjectsBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.defineButton(5, 2, false,
                        {{.states = 0x01, .characterId = kObjectsBox, .depth = 1},
                         {.states = 0x02, .characterId = kObjectsBox, .depth = 3, .matrix = Matrix::translate(60, 0)},
                         {.states = 0x02, .characterId = kObjectsBox, .depth = 2, .matrix = Matrix::translate(20, 0)}},
                        {});
  swf.tags.placeObject2({.depth = 1, .characterId = 5, .name = "btn"});
  swf.tags.showFrame();
  StageWorld w(swf);
  w.tick();
  DisplayNode* node = w.child(w.stage->rootNode(), 1);
  ASSERT_NE(node, nullptr);
  ScriptValue button = w.object(node);
  ASSERT_EQ(w.className(button), "SimpleButton");
  ScriptValue up = w.get(button, "upState"), over = w.get(button, "overState"), down = w.get(button, "downState");
  EXPECT_EQ(w.className(up), "Shape");
  EXPECT_EQ(w.className(over), "Sprite");
  ASSERT_EQ(valueToInt32(w.get(over, "numChildren")), 2);
  EXPECT_EQ(valueToInt32(w.get(w.call(over, "getChildAt", {intToValue(0)}), "x")), 1);
  EXPECT_EQ(valueToInt32(w.get(w.call(over, "getChildAt", {intToValue(1)}), "x")), 3);
  EXPECT_EQ(w.className(down), "Sprite");
  EXPECT_EQ(valueToInt32(w.get(down, "numChildren")), 0);
  EXPECT_TRUE(w.world.player().traceLines.empty()) << w.world.player().traceLines.front();

  // DefineButton2 5: no menu flag, no actions, a record cut off after its depth.
  test::SwfBuilder cut(10, true);
  cut.file.frame = {0, kW * 20, 0, kH * 20};
  cut.tags.defineShape(kObjectsBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  cut.tags.tag(34, {5, 0, 0, 0, 0, 0x01, kObjectsBox, 0, 1, 0});
  cut.tags.placeObject2({.depth = 1, .characterId = 5, .name = "btn"});
  cut.tags.showFrame();
  StageWorld broken(cut);
  broken.tick();
  std::string lines;
  for (const std::string& l : broken.world.player().traceLines) lines += l + "\n";
  EXPECT_NE(lines.find("1107"), std::string::npos) << lines;
}

// A button made by script whose class is bound to a character that is no
// button stops the content (InvalidSWFError 2136).
TEST(TimelineObjectsTest, AScriptButtonBoundToAShapeStopsTheContent) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.tags.defineShape(kObjectsBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.showFrame();
  StageWorld w(swf);
  w.bind(kObjectsBox, "pryle.display.SimpleButton");
  w.tick();
  ASSERT_FALSE(w.world.player().isContentAborted());
  test::Thrown t = w.thrown([&] { w.make(abc_apilib::kClass_SimpleButton); });
  EXPECT_TRUE(t.thrown);
  EXPECT_EQ(t.id, 2136);
  EXPECT_TRUE(w.world.player().isContentAborted());
}

}  // namespace
}  // namespace qz
