// Display objects in 3D, as script sees them on the player's main stage: z,
// the 3D rotations and scales (through the decomposition the node caches),
// Transform.matrix3D written through both ways, PerspectiveProjection and the
// root's default projection, and the 3D point mappings against the
// projection's own formula (an eye focalLength in front of the stage's
// plane, at the projection centre).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "StageWorld.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/render/Node3D.h"
#include "player/PlayerVmCore.h"
#include "render/raster/CpuBitmapSurface.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Shape;
using test::StageWorld;

constexpr uint16_t kStageBox = 1;

// A 120 x 90 pixel stage with a 20 x 20 pixel box "box" at (10, 10).
test::SwfBuilder boxContent() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(kStageBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = kStageBox, .matrix = Matrix::translate(200, 200), .name = "box"});
  swf.tags.showFrame();
  swf.tags.showFrame();
  return swf;
}

struct World3D : StageWorld {
  World3D() : StageWorld(boxContent()) { tick(); }
  ScriptValue root() { return object(stage->rootNode()); }
  ScriptValue box() { return get(root(), "box"); }
  ScriptValue n(double v) { return doubleToValue(core(), v); }
  // The movie stopped and its box hidden: the stage left to the test's nodes.
  void clearStage() {
    call(root(), "stop");
    set(box(), "visible", kFalseValue);
  }
  // A Shape filled with a `side` pixel square of `rgb`, at (x, y).
  ScriptValue square(int32_t rgb, int32_t x, int32_t y, int32_t side) {
    ScriptValue s = make(abc_apilib::kClass_Shape);
    ScriptValue g = get(s, "graphics");
    call(g, "beginFill", {intToValue(rgb)});
    call(g, "drawRect", {intToValue(0), intToValue(0), intToValue(side), intToValue(side)});
    set(s, "x", n(x));
    set(s, "y", n(y));
    return s;
  }
  // `sprite` on the stage at (30, 20), turned `degrees` about y.
  void placeTurned(ScriptValue sprite, double degrees) {
    set(sprite, "x", n(30));
    set(sprite, "y", n(20));
    set(sprite, "rotationY", n(degrees));
    call(root(), "addChild", {sprite});
  }
  // The next frame, `sprite` scrolled by the rectangle `r` (x, y, width, height).
  std::vector<uint32_t> frameScrolled(ScriptValue sprite, const double (&r)[4]) {
    test::inPlayer(world.player(), [&] {
      set(sprite, "scrollRect", makeWith(abc_apilib::kClass_Rectangle, {r[0], r[1], r[2], r[3]}));
    });
    world.run(1, 100);
    return pixels;
  }
  double num(ScriptValue o, const char* name) { return valueToNumber(get(o, name)); }
  // `node` drawn into a white 120 x 90 BitmapData by an application's
  // script, its pixels read back row by row.
  std::vector<uint32_t> drawnPixels(ScriptValue node) {
    std::vector<uint32_t> drawn(size_t(120) * 90);
    test::inPlayer(world.player(), [&] {
      Player& player = world.player();
      CurrentSecurityContextScope scope(&player, player.securityRegistry().contextForUrl("app:/main.swf", 30, true));
      ScriptValue bitmap = make(abc_apilib::kClass_BitmapData, {n(120), n(90), kFalseValue, n(0xFFFFFF)});
      call(bitmap, "draw", {node});
      for (int32_t y = 0; y < 90; ++y)
        for (int32_t x = 0; x < 120; ++x)
          drawn[size_t(y) * 120 + size_t(x)] = uint32_t(valueToInt32(call(bitmap, "getPixel32", {intToValue(x), intToValue(y)})));
    });
    return drawn;
  }
  ScriptValue makeWith(int32_t index, std::initializer_list<double> args) {
    ClassClosure* c = top()->apiClasses()->get(uint32_t(index));
    ScriptValue argv[8] = {objectToValue(c)};
    int32_t argc = 0;
    for (double a : args) argv[++argc] = n(a);
    return c->construct(argc, argv);
  }
  ScriptValue transform(ScriptValue o) { return get(o, "transform"); }
  double raw(ScriptValue m, int i) {
    ScriptValue data = get(m, "rawData");
    return valueToNumber(top()->getPublicProperty(data, core()->internUintString(uint32_t(i))));
  }
};

// The half width of the stage (60 pixels) seen under 55 degrees.
const double kFocal = 60 / std::tan(27.5 * 3.141592653589793 / 180);

std::unique_ptr<CpuBitmapSurface> display3dSurface(const std::vector<uint32_t>& px, int32_t w, int32_t h) {
  auto s = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) s->row32(y)[x] = px[size_t(y) * w + x];
  return s;
}

// Each painted pixel of row `y` of the frame, with the x (pixels) of the
// point of `o`'s plane that the view ray through the pixel's centre meets.
template <class Visit>
void forPaintedPixelsOfRow(StageWorld& w, ScriptValue o, int32_t y, Visit&& visit) {
  ClassClosure* pointClass = w.top()->apiClasses()->get(uint32_t(abc_apilib::kClass_Point));
  for (int32_t x = 0; x < w.kW; ++x) {
    const uint32_t px = w.at(x, y);
    if (px == 0xFFFFFFFF) continue;
    ScriptValue args[3] = {objectToValue(pointClass), doubleToValue(w.core(), x + 0.5), doubleToValue(w.core(), y + 0.5)};
    ScriptValue local = w.call(o, "globalToLocal3D", {pointClass->construct(2, args)});
    visit(x, px, valueToNumber(w.get(local, "x")));
  }
}

TEST(Display3DTest, ZRotationsAndScalesMakeANode3DAndReadBack) {
  World3D w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box();
    DisplayNode* node = w.stage->rootNode()->childAtDepth(1);
    EXPECT_EQ(transform3DOf(node), nullptr);
    EXPECT_EQ(w.num(box, "scaleZ"), 1);  // of a 2D node
    EXPECT_EQ(w.num(box, "z"), 0);
    w.set(box, "z", w.n(50));
    ASSERT_NE(transform3DOf(node), nullptr);
    EXPECT_EQ(w.num(box, "z"), 50);
    // The 2D position came along.
    EXPECT_EQ(w.num(box, "x"), 10);
    EXPECT_EQ(w.num(box, "y"), 10);
    struct Row {
      const char* name;
      double value;
    } rows[] = {{"rotationX", 30}, {"rotationY", -45}, {"rotationZ", 60}, {"scaleX", 2}, {"scaleY", 0.5}, {"scaleZ", 3}};
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      w.set(box, r.name, w.n(r.value));
      EXPECT_NEAR(w.num(box, r.name), r.value, 1e-9);
    }
    // The plain rotation is the z rotation; every value set stays.
    EXPECT_NEAR(w.num(box, "rotation"), 60, 1e-9);
    for (const Row& r : rows) EXPECT_NEAR(w.num(box, r.name), r.value, 1e-9) << r.name;
    // A zero scale stands in as the smallest normal float; NaN positions as 0.
    w.set(box, "scaleX", w.n(0));
    EXPECT_EQ(w.num(box, "scaleX"), 1.175494351e-36);
    w.set(box, "x", w.n(std::nan("")));
    EXPECT_EQ(w.num(box, "x"), 0);
  });
}

// A 3D property set to the value the node already has marks nothing for
// repainting and leaves its matrix bit for bit; a step away marks it.
TEST(Display3DTest, SetsToTheCurrentValueRepaintNothing) {
  World3D w;
  DisplayNode* node = w.stage->rootNode()->childAtDepth(1);
  const char* const names[] = {"x", "y", "z", "rotationX", "rotationY", "rotationZ", "rotation", "scaleX", "scaleY", "scaleZ"};
  test::inPlayer(w.world.player(), [&] {
    w.call(w.root(), "stop");
    ScriptValue box = w.box();
    w.set(box, "z", w.n(50));
    w.set(box, "rotationX", w.n(30));
    w.set(box, "rotationY", w.n(-45));
    w.set(box, "scaleZ", w.n(3));
  });
  w.world.run(1, 100);
  ASSERT_NE(transform3DOf(node), nullptr);
  const Matrix3D before = transform3DOf(node)->local;
  auto changeMarks = [&] {
    return node->hasFlag(nodeflag::kChanged) || w.stage->rootNode()->hasFlag(nodeflag::kChildChanged);
  };
  ASSERT_FALSE(changeMarks());
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box();
    for (const char* name : names) {
      node->clearFlags(nodeflag::kScripted);
      w.set(box, name, w.n(w.num(box, name)));
      EXPECT_FALSE(changeMarks()) << name;
      EXPECT_TRUE(node->hasFlag(nodeflag::kScripted)) << name;
      EXPECT_EQ(std::memcmp(transform3DOf(node)->local.m, before.m, sizeof before.m), 0) << name;
    }
  });
  for (const char* name : names) {
    w.world.run(1, 100);
    ASSERT_FALSE(changeMarks()) << name;
    test::inPlayer(w.world.player(), [&] { w.set(w.box(), name, w.n(w.num(w.box(), name) + 0.5)); });
    EXPECT_TRUE(node->hasFlag(nodeflag::kChanged)) << name;
    EXPECT_TRUE(w.stage->rootNode()->hasFlag(nodeflag::kChildChanged)) << name;
  }
}

TEST(Display3DTest, TheMatrix3DOfANodeIsWrittenThroughBothWays) {
  World3D w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box(), t = w.transform(box);
    EXPECT_TRUE(isNullValue(w.get(t, "matrix3D")));
    w.set(box, "z", w.n(40));
    ScriptValue m = w.get(t, "matrix3D");
    ASSERT_FALSE(isNullValue(m));
    EXPECT_EQ(w.get(w.transform(box), "matrix3D"), m);  // the same object
    EXPECT_EQ(w.raw(m, 12), 10);
    EXPECT_EQ(w.raw(m, 14), 40);
    EXPECT_TRUE(isNullValue(w.get(t, "matrix")));
    // The matrix moves the node; the node's setters move the matrix.
    w.call(m, "appendTranslation", {w.n(5), w.n(0), w.n(-40)});
    EXPECT_EQ(w.num(box, "x"), 15);
    EXPECT_EQ(w.num(box, "z"), 0);
    w.set(box, "y", w.n(30));
    EXPECT_EQ(w.raw(m, 13), 30);
    // One Matrix3D belongs to one display object; a singular one to none.
    ScriptValue other = w.make(abc_apilib::kClass_Sprite);
    test::Thrown e = w.thrown([&] { w.set(w.transform(other), "matrix3D", m); });
    EXPECT_EQ(e.id, 2189);
    ScriptValue flat = w.make(abc_apilib::kClass_Matrix3D);
    w.call(flat, "appendScale", {w.n(1), w.n(1), w.n(1)});
    w.set(flat, "position", w.makeWith(abc_apilib::kClass_Vector3D, {1, 2, 3}));
    ScriptValue singular = w.make(abc_apilib::kClass_Matrix3D);
    w.call(singular, "copyRowFrom", {intToValue(0), w.makeWith(abc_apilib::kClass_Vector3D, {0, 0, 0, 0})});
    e = w.thrown([&] { w.set(w.transform(other), "matrix3D", singular); });
    EXPECT_EQ(e.id, 2188);
    w.set(w.transform(other), "matrix3D", flat);
    EXPECT_EQ(w.num(other, "z"), 3);
    // A 2D matrix makes the node 2D again.
    w.set(t, "matrix", w.makeWith(abc_apilib::kClass_Matrix, {1, 0, 0, 1, 7, 8}));
    EXPECT_TRUE(isNullValue(w.get(w.transform(box), "matrix3D")));
    EXPECT_EQ(w.num(box, "x"), 7);
    EXPECT_EQ(w.num(box, "z"), 0);
  });
}

TEST(Display3DTest, PerspectiveProjectionsKeepTheirFieldOfViewAndFocalLength) {
  World3D w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue p = w.make(abc_apilib::kClass_PerspectiveProjection);
    EXPECT_NEAR(w.num(p, "fieldOfView"), 55, 1e-9);
    EXPECT_NEAR(w.num(p, "focalLength"), 250 / std::tan(27.5 * 3.141592653589793 / 180), 1e-3);
    w.set(p, "focalLength", w.n(250));
    EXPECT_NEAR(w.num(p, "fieldOfView"), 90, 1e-4);
    for (double bad : {180.0, 0.0, -5.0, std::nan("")}) {
      test::Thrown e = w.thrown([&] { w.set(p, "fieldOfView", w.n(bad)); });
      EXPECT_EQ(e.id, 2182) << bad;
    }
    w.set(p, "fieldOfView", w.n(179.9));
    EXPECT_NEAR(w.num(p, "fieldOfView"), 179.9, 1e-9);
    test::Thrown e = w.thrown([&] { w.set(p, "focalLength", w.n(0)); });
    EXPECT_EQ(e.id, 2186);
    // The root has its movie's default; a child has none of its own.
    ScriptValue rootProjection = w.get(w.transform(w.root()), "perspectiveProjection");
    ASSERT_FALSE(isNullValue(rootProjection));
    EXPECT_NEAR(w.num(rootProjection, "fieldOfView"), 55, 1e-9);
    EXPECT_NEAR(w.num(rootProjection, "focalLength"), kFocal, 1e-3);
    ScriptValue centre = w.get(rootProjection, "projectionCenter");
    EXPECT_EQ(w.num(centre, "x"), 60);
    EXPECT_EQ(w.num(centre, "y"), 45);
    EXPECT_TRUE(isNullValue(w.get(w.transform(w.box()), "perspectiveProjection")));
    // A projection given to the child is a copy the child keeps.
    w.set(w.transform(w.box()), "perspectiveProjection", p);
    ScriptValue own = w.get(w.transform(w.box()), "perspectiveProjection");
    EXPECT_NEAR(w.num(own, "fieldOfView"), 179.9, 1e-9);
    w.set(own, "fieldOfView", w.n(30));
    EXPECT_NEAR(w.num(w.get(w.transform(w.box()), "perspectiveProjection"), "fieldOfView"), 30, 1e-9);
    EXPECT_NEAR(w.num(p, "fieldOfView"), 179.9, 1e-9);
  });
}

TEST(Display3DTest, PointsMapThroughTheProjection) {
  World3D w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box();
    auto global = [&](double x, double y, double z) {
      ScriptValue p = w.call(box, "local3DToGlobal", {w.makeWith(abc_apilib::kClass_Vector3D, {x, y, z})});
      return std::pair<double, double>{w.num(p, "x"), w.num(p, "y")};
    };
    // A 2D node maps nothing; globalToLocal3D refuses it.
    EXPECT_EQ(global(1, 2, 3), (std::pair<double, double>{0, 0}));
    test::Thrown e = w.thrown([&] { w.call(box, "globalToLocal3D", {w.makeWith(abc_apilib::kClass_Point, {1, 2})}); });
    EXPECT_EQ(e.id, 2004);
    w.set(box, "z", w.n(0));
    // The eye is kFocal pixels in front of the stage at its centre (60, 45).
    struct Row {
      double x, y, z;
    } rows[] = {{0, 0, 0}, {20, 20, 0}, {0, 0, 0}, {10, -5, 60}, {0, 0, -30}};
    auto expectAt = [&](const Row& r, double z0) {
      double X = 10 + r.x, Y = 10 + r.y, Z = z0 + r.z;
      auto [gx, gy] = global(r.x, r.y, r.z);
      EXPECT_NEAR(gx, 60 + kFocal * (X - 60) / (Z + kFocal), 0.05) << r.x << "," << r.y << "," << r.z;
      EXPECT_NEAR(gy, 45 + kFocal * (Y - 45) / (Z + kFocal), 0.05) << r.x << "," << r.y << "," << r.z;
    };
    for (const Row& r : rows) expectAt(r, 0);
    w.set(box, "z", w.n(kFocal));
    for (const Row& r : rows) expectAt(r, kFocal);
    // Halfway to the centre at one focal length back.
    EXPECT_NEAR(global(0, 0, 0).first, 35, 0.05);
    // And back from the stage onto the node's plane.
    ScriptValue local = w.call(box, "globalToLocal3D", {w.makeWith(abc_apilib::kClass_Point, {35, 27.5})});
    EXPECT_NEAR(w.num(local, "x"), 0, 0.05);
    EXPECT_NEAR(w.num(local, "y"), 0, 0.05);
    // A rotated node: a point of its plane maps out and back (the stage
    // point is taken in whole twips, which the turn and the depth magnify).
    w.set(box, "rotationY", w.n(40));
    auto [gx, gy] = global(12, 7, 0);
    ScriptValue back = w.call(box, "globalToLocal3D", {w.makeWith(abc_apilib::kClass_Point, {gx, gy})});
    EXPECT_NEAR(w.num(back, "x"), 12, 0.15);
    EXPECT_NEAR(w.num(back, "y"), 7, 0.15);
    // The matrix relative to the root carries the node's space into the root's.
    ScriptValue rel = w.call(w.transform(box), "getRelativeMatrix3D", {w.root()});
    EXPECT_NEAR(w.raw(rel, 12), 10, 1e-4);
    EXPECT_NEAR(w.raw(rel, 14), kFocal, 1e-3);
    EXPECT_TRUE(isNullValue(w.call(w.transform(w.root()), "getRelativeMatrix3D", {box})));
  });
}

// Frames show a 3D node through the projection: one focal length back the
// box is half its size, halfway to the stage's centre; turned a quarter
// about x it lies flat in the depth; turned about y it narrows towards its
// far side.
TEST(Display3DTest, FramesShowThreeDNodesProjected) {
  World3D w;
  constexpr uint32_t kRed = 0xFFFA0000;
  auto red = [&](int32_t x, int32_t y) { return w.at(x, y) == kRed; };
  auto redCount = [&] {
    int count = 0;
    for (int32_t y = 0; y < 90; ++y)
      for (int32_t x = 0; x < 120; ++x) count += red(x, y);
    return count;
  };
  w.world.run(1, 100);
  EXPECT_TRUE(red(20, 20));
  EXPECT_EQ(redCount(), 400);
  test::inPlayer(w.world.player(), [&] { w.set(w.box(), "z", w.n(kFocal)); });
  w.world.run(1, 100);
  rastertest::writePng(*display3dSurface(w.pixels, 120, 90), "three_d_back");
  // From (10, 10)-(30, 30) to (35, 27.5)-(45, 37.5).
  EXPECT_TRUE(red(40, 32));
  EXPECT_TRUE(red(36, 29));
  EXPECT_FALSE(red(20, 20));
  EXPECT_FALSE(red(47, 32));
  EXPECT_NEAR(redCount(), 100, 12);
  test::inPlayer(w.world.player(), [&] {
    w.set(w.box(), "z", w.n(0));
    w.set(w.box(), "rotationX", w.n(90));
  });
  w.world.run(1, 100);
  rastertest::writePng(*display3dSurface(w.pixels, 120, 90), "three_d_floor");
  // Turned a quarter about x the box lies in the plane y = 10 pixels,
  // reaching 20 pixels into the depth: seen from the eye at y = 45 it
  // shows between y = 10 and where its far edge lands.
  const double farY = 45 + kFocal * (10 - 45) / (kFocal + 20);
  int32_t top = 90, bottom = -1;
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 120; ++x)
      if (red(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_EQ(top, 10);
  EXPECT_NEAR(bottom + 1, farY, 1.0);
  double nearX = 0, farX = 0;
  test::inPlayer(w.world.player(), [&] {
    w.set(w.box(), "rotationX", w.n(0));
    w.set(w.box(), "rotationY", w.n(60));
    ScriptValue a = w.call(w.box(), "local3DToGlobal", {w.makeWith(abc_apilib::kClass_Vector3D, {0, 10, 0})});
    ScriptValue b = w.call(w.box(), "local3DToGlobal", {w.makeWith(abc_apilib::kClass_Vector3D, {20, 10, 0})});
    nearX = w.num(a, "x");
    farX = w.num(b, "x");
  });
  w.world.run(1, 100);
  rastertest::writePng(*display3dSurface(w.pixels, 120, 90), "three_d_turned");
  // The red run across the middle row spans the projected edge to edge.
  int32_t first = -1, last = -1;
  for (int32_t x = 0; x < 120; ++x) {
    if (red(x, 20)) {
      if (first < 0) first = x;
      last = x;
    }
  }
  ASSERT_GE(first, 0);
  EXPECT_NEAR(first, std::min(nearX, farX), 1.5);
  EXPECT_NEAR(last + 1, std::max(nearX, farX), 1.5);
}

// A flat sprite holding a 3D node measures the node by its footprint in the
// sprite's plane (its 3D transform seen straight on), not by the 2D matrix
// it had before it turned.
TEST(Display3DTest, AFlatParentMeasuresItsThreeDChildByItsFootprint) {
  struct Row {
    const char* property;
    double degrees;
    double x, width;  // of the parent's own bounds, pixels
  } rows[] = {{"rotationY", 60, 10, 10}, {"rotationZ", 90, -10, 20}, {"rotationX", 90, 10, 20}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.property);
    World3D w;
    test::inPlayer(w.world.player(), [&] {
      ScriptValue parent = w.make(abc_apilib::kClass_Sprite);
      w.call(w.root(), "addChild", {parent});
      w.call(parent, "addChild", {w.box()});
      w.set(w.box(), r.property, w.n(r.degrees));
      ScriptValue own = w.call(parent, "getBounds", {parent});
      EXPECT_NEAR(w.num(own, "x"), r.x, 0.05);
      EXPECT_NEAR(w.num(own, "width"), r.width, 0.05);
      EXPECT_NEAR(w.num(parent, "width"), r.width, 0.05);
    });
  }
}

// A 3D node shows its subtree's picture through the projection texel for
// texel: a gradient across a box turned steeply about y keeps, at each
// pixel, the colour of the point of the box the view ray meets (taken back
// through globalToLocal3D), not an affine stand-in's.
TEST(Display3DTest, FramesShowTheFillsOfTurnedNodesByThePerspective) {
  // The box turned itself (drawn as one picture), or inside a sprite that
  // is turned and holds a 3D node of its own (drawn node by node).
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "in a sprite holding a 3D node" : "the box itself");
    constexpr uint16_t kHolder = 9;
    test::SwfBuilder swf(10, true);
    swf.file.frame = {0, 120 * 20, 0, 90 * 20};
    swf.file.frameRate = 10 << 8;
    swf.tags.setBackgroundColor({255, 255, 255});
    // A 60 x 60 pixel box, red at its left edge to blue at its right.
    Shape box = Shape::rectangle(0, 0, 1200, 1200, {0, 0, 0});
    swf::FillStyle gradient;
    gradient.type = 0x10;
    gradient.matrix.hasScale = true;
    gradient.matrix.scaleX = gradient.matrix.scaleY = 0x10000 * 1200 / 32768;
    gradient.matrix.tx = gradient.matrix.ty = 600;
    gradient.gradient = {{0, {255, 0, 0}}, {255, {0, 0, 255}}};
    box.fills = {gradient};
    swf.tags.defineShape(kStageBox, box, 1);
    swf.tags.defineSprite(kHolder, 1,
                          swf::TagStream().placeObject2({.depth = 1, .characterId = kStageBox}).showFrame().end());
    swf.tags.placeObject2({.depth = 1,
                           .characterId = nested ? kHolder : kStageBox,
                           .matrix = Matrix::translate(600, 300),
                           .name = "box"});
    swf.tags.showFrame();
    swf.tags.showFrame();
    StageWorld w(swf);
    w.tick();
    test::inPlayer(w.world.player(), [&] {
      ScriptValue turned = w.get(w.object(w.stage->rootNode()), "box");
      w.set(turned, "rotationY", doubleToValue(w.core(), 55));
      if (nested) {
        ScriptValue inner = w.make(abc_apilib::kClass_Sprite);
        w.call(turned, "addChild", {inner});
        w.set(inner, "z", doubleToValue(w.core(), 10));
      }
    });
    w.world.run(1, 100);
    rastertest::writePng(*display3dSurface(w.pixels, 120, 90), nested ? "three_d_gradient_nested" : "three_d_gradient");
    // Its near side reaches past the rows the flat box covered (15 to 75):
    // its top and bottom edges turned with it.
    EXPECT_NE(w.at(64, 3), 0xFFFFFFFFu);
    EXPECT_NE(w.at(64, 86), 0xFFFFFFFFu);
    int checked = 0;
    test::inPlayer(w.world.player(), [&] {
      ScriptValue boxObject = w.get(w.object(w.stage->rootNode()), "box");
      forPaintedPixelsOfRow(w, boxObject, 45, [&](int32_t x, uint32_t px, double lx) {
        if (lx < 3 || lx > 57) return;  // the anti-aliased sides
        const double f = lx / 60;
        EXPECT_NEAR(double((px >> 16) & 255), 255 * (1 - f), 14) << "x " << x << " local " << lx;
        EXPECT_NEAR(double(px & 255), 255 * f, 14) << "x " << x << " local " << lx;
        ++checked;
      });
    });
    EXPECT_GE(checked, 12);
  }
}

// Content of a 3D sprite that holds 3D nodes of its own is drawn node by
// node; its bitmap fills still take their texels by the perspective: four
// stripes of a bitmap across a box turned steeply about y show, at each
// pixel, the stripe of the point of the box the view ray meets.
TEST(Display3DTest, BitmapFillsInsideNested3DFollowThePerspective) {
  constexpr uint16_t kStripes = 7, kOuter = 8;
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.setBackgroundColor({255, 255, 255});
  const std::vector<uint32_t> texels = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
  swf.tags.defineBitsLossless(kStripes, 4, 1, texels, false);
  Shape box = Shape::rectangle(0, 0, 1200, 1200, {0, 0, 0});
  swf::FillStyle bitmap;
  bitmap.type = 0x43;  // clipped, not smoothed
  bitmap.bitmapId = kStripes;
  bitmap.matrix.hasScale = true;
  bitmap.matrix.scaleX = bitmap.matrix.scaleY = 300 << 16;  // a texel 15 pixels wide
  box.fills = {bitmap};
  swf.tags.defineShape(kStageBox, box, 1);
  swf.tags.defineSprite(kOuter, 1, swf::TagStream().placeObject2({.depth = 1, .characterId = kStageBox}).showFrame().end());
  swf.tags.placeObject2({.depth = 1, .characterId = kOuter, .matrix = Matrix::translate(600, 300), .name = "outer"});
  swf.tags.showFrame();
  swf.tags.showFrame();
  StageWorld w(swf);
  w.tick();
  auto n = [&](double v) { return doubleToValue(w.core(), v); };
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.object(w.stage->rootNode());
    w.call(root, "stop");
    ScriptValue outer = w.get(root, "outer");
    w.set(outer, "rotationY", n(55));
    // A 3D node inside: the sprite is drawn node by node.
    ScriptValue inner = w.make(abc_apilib::kClass_Sprite);
    w.call(outer, "addChild", {inner});
    w.set(inner, "z", n(10));
  });
  w.world.run(1, 100);
  rastertest::writePng(*display3dSurface(w.pixels, 120, 90), "three_d_nested_bitmap");
  int checked = 0;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue outer = w.get(w.object(w.stage->rootNode()), "outer");
    forPaintedPixelsOfRow(w, outer, 45, [&](int32_t x, uint32_t px, double lx) {
      // Away from the stripes' borders (a pixel either side) and the box's sides.
      const double stripe = lx / 15;
      if (lx < 1 || lx > 59 || std::fabs(stripe - std::round(stripe)) < 0.12) return;
      EXPECT_EQ(px & 0xFFFFFF, texels[size_t(std::clamp(int(stripe), 0, 3))]) << "x " << x << " local " << lx;
      ++checked;
    });
  });
  EXPECT_GE(checked, 12);
}

// The picture of a 3D sprite's subtree is kept from frame to frame while
// nothing in it changes, and drawn again when something below it does.
TEST(Display3DTest, AThreeDSpriteKeepsItsPictureUntilItsSubtreeChanges) {
  World3D w;
  ScriptValue outer = kNullObjectValue;
  test::inPlayer(w.world.player(), [&] {
    // The root stops: looping back, its timeline would place another box.
    w.call(w.root(), "stop");
    outer = w.make(abc_apilib::kClass_Sprite);
    w.call(w.root(), "addChild", {outer});
    w.call(outer, "addChild", {w.box()});
    w.set(outer, "z", w.n(0));
  });
  DisplayNode* node = DisplayObject::ofValue(outer)->node();
  auto redSpan = [&] {
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < 120; ++x)
      if (w.at(x, 20) == 0xFFFA0000) last = x, first = first < 0 ? x : first;
    return std::pair<int32_t, int32_t>{first, last};
  };
  w.world.run(1, 100);
  const void* picture = transform3DOf(node)->surface.get();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(redSpan(), (std::pair<int32_t, int32_t>{10, 29}));
  w.world.run(1, 100);
  EXPECT_EQ(transform3DOf(node)->surface.get(), picture);
  test::inPlayer(w.world.player(), [&] { w.set(w.box(), "x", w.n(40)); });
  w.world.run(1, 100);
  EXPECT_NE(transform3DOf(node)->surface.get(), picture);
  EXPECT_EQ(redSpan(), (std::pair<int32_t, int32_t>{40, 59}));
}

// A 3D node inside a cached sprite shows where it shows uncached: its
// surface is drawn into the sprite's at its place on the stage, not at its
// stage position within the sprite's surface.
TEST(Display3DTest, AThreeDNodeInACachedSpriteShowsWhereItShowsUncached) {
  World3D w;
  ScriptValue outer;
  test::inPlayer(w.world.player(), [&] {
    w.call(w.root(), "stop");
    outer = w.make(abc_apilib::kClass_Sprite);
    w.set(outer, "x", w.n(30));
    w.set(outer, "y", w.n(20));
    w.call(w.root(), "addChild", {outer});
    w.call(outer, "addChild", {w.box()});
    w.set(w.box(), "rotationY", w.n(40));
    w.set(w.box(), "z", w.n(20));
  });
  w.world.run(1, 100);
  const std::vector<uint32_t> uncached = w.pixels;
  rastertest::writePng(*display3dSurface(uncached, 120, 90), "three_d_uncached");
  test::inPlayer(w.world.player(), [&] { w.set(outer, "cacheAsBitmap", kTrueValue); });
  w.world.run(1, 100);
  rastertest::writePng(*display3dSurface(w.pixels, 120, 90), "three_d_in_cached_sprite");
  int worst = 0, red = 0;
  for (size_t i = 0; i < uncached.size(); ++i) {
    for (int shift : {16, 8, 0})
      worst = std::max(worst, std::abs(int(uncached[i] >> shift & 255) - int(w.pixels[i] >> shift & 255)));
    red += w.pixels[i] == 0xFFFA0000;
  }
  EXPECT_GT(red, 100);
  // The surface is composed on whole pixels: edges may differ a little.
  EXPECT_LE(worst, 64);
}

// A mask in 3D clips by its outline as the projection shows it: what shows
// of a green cover through the turned box is where the box itself shows.
TEST(Display3DTest, AMaskInThreeDClipsByItsProjectedOutline) {
  World3D w;
  test::inPlayer(w.world.player(), [&] {
    w.call(w.root(), "stop");
    w.set(w.box(), "rotationY", w.n(60));
  });
  w.world.run(1, 100);
  const std::vector<uint32_t> shown = w.pixels;
  ScriptValue cover;
  test::inPlayer(w.world.player(), [&] {
    cover = w.make(abc_apilib::kClass_Sprite);
    ScriptValue g = w.get(cover, "graphics");
    w.call(g, "beginFill", {intToValue(0x00C000)});
    w.call(g, "drawRect", {intToValue(0), intToValue(0), intToValue(120), intToValue(90)});
    w.call(w.root(), "addChild", {cover});
    w.set(cover, "mask", w.box());
  });
  w.world.run(1, 100);
  rastertest::writePng(*display3dSurface(w.pixels, 120, 90), "three_d_mask");
  int red = 0, green = 0, apart = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const bool wasRed = shown[i] == 0xFFFA0000, isGreen = w.pixels[i] == 0xFF00C000;
    red += wasRed, green += isGreen, apart += wasRed != isGreen;
  }
  // The turned box shows about half its 400 pixels.
  EXPECT_LT(red, 300);
  EXPECT_NEAR(green, red, 12);
  EXPECT_LE(apart, 24);
}

// A 3D node that is itself cached or filtered shows its subtree cached and
// filtered flat, then turned by its projection: as a bitmap of the same
// subtree's flat frame (cached and filtered by the layer of a flat sprite)
// shows in the same 3D placement. (Filtered after the turn, in a flat box,
// what the turn moved out of the box was cut off.) A 3D node below it is
// flattened into its picture: seen in its plane as the flat frame shows it.
struct OwnLayerCase {
  const char* name;
  enum Effect { kCached, kBlurred, kShadowed } effect;
  const char* rotation;
  bool nested = false;  ///< The square is itself turned 40 degrees about x; the sprite lies at the stage's origin.
  bool scrolled = false;  ///< The sprite has a scroll rectangle that moves the square and cuts its far corner off.
};
void PrintTo(const OwnLayerCase& c, std::ostream* os) { *os << c.name; }

class Display3DOwnLayerTest : public ::testing::TestWithParam<OwnLayerCase> {};

TEST_P(Display3DOwnLayerTest, ShowsItsSubtreeFilteredFlatThenTurned) {
  const OwnLayerCase& c = GetParam();
  World3D w;
  // The sprite's place, the place of its 20 pixel square in it, and the
  // bitmap's margin around the square, room for the filters' spread.
  const int32_t kX = c.nested ? 0 : 50, kY = c.nested ? 0 : 30, kSquare = c.nested ? 50 : 10;
  constexpr int32_t kPad = 12, kSide = 20 + 2 * kPad;
  // Where the square shows in the sprite's drawn space.
  const int32_t kShown = kSquare - (c.scrolled ? 4 : 0);
  ScriptValue sprite;
  test::inPlayer(w.world.player(), [&] {
    w.clearStage();
    sprite = w.make(abc_apilib::kClass_Sprite);
    ScriptValue square = w.square(0xFA0000, kSquare, kSquare, 20);
    if (c.nested) w.set(square, "rotationX", w.n(40));
    w.call(sprite, "addChild", {square});
    w.set(sprite, "x", w.n(kX));
    w.set(sprite, "y", w.n(kY));
    if (c.scrolled)
      w.set(sprite, "scrollRect", w.makeWith(abc_apilib::kClass_Rectangle, {4, 4, double(kSquare + 12), double(kSquare + 12)}));
    w.call(w.root(), "addChild", {sprite});
    if (c.effect == OwnLayerCase::kCached) {
      w.set(sprite, "cacheAsBitmap", kTrueValue);
    } else {
      ScriptValue list = w.get(sprite, "filters");
      w.call(list, "push", {c.effect == OwnLayerCase::kBlurred
                                ? w.make(abc_apilib::kClass_BlurFilter, {w.n(8), w.n(8)})
                                : w.make(abc_apilib::kClass_DropShadowFilter, {w.n(6), w.n(45)})});
      w.set(sprite, "filters", list);
    }
  });
  w.world.run(1, 100);
  const std::vector<uint32_t> flat = w.pixels;
  test::inPlayer(w.world.player(), [&] { w.set(sprite, c.rotation, w.n(30)); });
  w.world.run(1, 100);
  const std::vector<uint32_t> shown = w.pixels;
  // Without its effects: the square's own edges, where the reference's
  // second sampling (its bitmap through a surface of its own) softens it.
  test::inPlayer(w.world.player(), [&] {
    w.set(sprite, "cacheAsBitmap", kFalseValue);
    w.set(sprite, "filters", kNullObjectValue);
  });
  w.world.run(1, 100);
  const std::vector<uint32_t> plain = w.pixels;
  // The reference: the flat frame's pixels around the sprite's square as a
  // bitmap, where the square lies in a plain sprite turned the same way.
  test::inPlayer(w.world.player(), [&] {
    w.call(w.root(), "removeChild", {sprite});
    ScriptValue pixels = w.make(abc_apilib::kClass_BitmapData, {w.n(kSide), w.n(kSide), kFalseValue});
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        w.call(pixels, "setPixel32",
               {intToValue(x), intToValue(y),
                w.n(flat[size_t(kY + kShown - kPad + y) * 120 + size_t(kX + kShown - kPad + x)])});
    ScriptValue bitmap = w.make(abc_apilib::kClass_Bitmap, {pixels, stringToValue(w.str("auto")), kTrueValue});
    w.set(bitmap, "x", w.n(kShown - kPad));
    w.set(bitmap, "y", w.n(kShown - kPad));
    ScriptValue reference = w.make(abc_apilib::kClass_Sprite);
    w.call(reference, "addChild", {bitmap});
    w.set(reference, "x", w.n(kX));
    w.set(reference, "y", w.n(kY));
    w.set(reference, c.rotation, w.n(30));
    w.call(w.root(), "addChild", {reference});
  });
  w.world.run(1, 100);
  {
    // The frame (left) and the reference (right), three times the size.
    constexpr int32_t k = 3;
    auto pair = CpuBitmapSurface::create((120 * 2 + 2) * k, 90 * k, kPixelPremultiplied32);
    pair->fill(0xFFFF00FFu);
    for (int32_t y = 0; y < 90 * k; ++y)
      for (int32_t x = 0; x < 120 * k; ++x) {
        const size_t i = size_t(y / k) * 120 + size_t(x / k);
        pair->row32(y)[x] = shown[i];
        pair->row32(y)[x + 122 * k] = w.pixels[i];
      }
    rastertest::writePng(*pair, std::string("three_d_own_layer_") + c.name);
  }
  // An edge pixel: the plain frame changes within a pixel of it (or the
  // cached one, whose 3D square below lies flattened, not where the plain
  // frame shows it).
  auto changesNear = [](const std::vector<uint32_t>& px, int32_t x, int32_t y) {
    const uint32_t here = px[size_t(y) * 120 + size_t(x)];
    for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, 89); ++j)
      for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, 119); ++i)
        if (px[size_t(j) * 120 + size_t(i)] != here) return true;
    return false;
  };
  auto edge = [&](int32_t x, int32_t y) {
    return changesNear(plain, x, y) || (c.effect == OwnLayerCase::kCached && changesNear(shown, x, y));
  };
  int worst = 0, apart = 0, painted = 0, edges = 0;
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 120; ++x) {
      const size_t i = size_t(y) * 120 + size_t(x);
      painted += w.pixels[i] != 0xFFFFFFFF;
      if (edge(x, y)) {
        ++edges;
        continue;
      }
      int d = 0;
      for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int(shown[i] >> shift & 255) - int(w.pixels[i] >> shift & 255)));
      worst = std::max(worst, d);
      apart += d > 32;
    }
  std::printf("[ own layer] %-15s worst %3d, %d of %d painted pixels more than 32 apart (%d at the edges left out)\n",
              c.name, worst, apart, painted, edges);
  EXPECT_GT(painted, c.scrolled ? 200 : 300);  // (the scroll box cuts a corner off)
  EXPECT_LE(worst, 40);
  EXPECT_LE(apart, painted / 50);
}

INSTANTIATE_TEST_SUITE_P(Effects, Display3DOwnLayerTest,
                         ::testing::Values(OwnLayerCase{"cachedTurnedX", OwnLayerCase::kCached, "rotationX"},
                                           OwnLayerCase{"cachedTurnedY", OwnLayerCase::kCached, "rotationY"},
                                           OwnLayerCase{"blurredTurnedX", OwnLayerCase::kBlurred, "rotationX"},
                                           OwnLayerCase{"blurredTurnedY", OwnLayerCase::kBlurred, "rotationY"},
                                           OwnLayerCase{"shadowedTurnedX", OwnLayerCase::kShadowed, "rotationX"},
                                           OwnLayerCase{"shadowedTurnedY", OwnLayerCase::kShadowed, "rotationY"},
                                           OwnLayerCase{"blurredNested", OwnLayerCase::kBlurred, "rotationY", true},
                                           OwnLayerCase{"cachedNested", OwnLayerCase::kCached, "rotationY", true},
                                           OwnLayerCase{"blurredScrolled", OwnLayerCase::kBlurred, "rotationX", false, true},
                                           OwnLayerCase{"cachedScrolled", OwnLayerCase::kCached, "rotationX", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// BitmapData.draw shows a filtered 3D node below the drawn one as a frame
// does: filtered flat, then turned, and filtered once.
TEST(Display3DTest, ADrawShowsAFilteredThreeDNodeAsTheFrameDoes) {
  World3D w;
  ScriptValue holder;
  test::inPlayer(w.world.player(), [&] {
    w.clearStage();
    holder = w.make(abc_apilib::kClass_Sprite);
    ScriptValue sprite = w.make(abc_apilib::kClass_Sprite);
    ScriptValue g = w.get(sprite, "graphics");
    w.call(g, "beginFill", {intToValue(0xFA0000)});
    w.call(g, "drawRect", {intToValue(10), intToValue(10), intToValue(20), intToValue(20)});
    w.set(sprite, "x", w.n(50));
    w.set(sprite, "y", w.n(30));
    w.set(sprite, "rotationY", w.n(30));
    ScriptValue list = w.get(sprite, "filters");
    w.call(list, "push", {w.make(abc_apilib::kClass_BlurFilter, {w.n(8), w.n(8)})});
    w.set(sprite, "filters", list);
    w.call(holder, "addChild", {sprite});
    w.call(w.root(), "addChild", {holder});
  });
  w.world.run(1, 100);
  const std::vector<uint32_t> frame = w.pixels;
  const std::vector<uint32_t> drawn = w.drawnPixels(holder);
  rastertest::writePng(*display3dSurface(drawn, 120, 90), "three_d_filtered_drawn");
  int worst = 0, painted = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    for (int shift : {16, 8, 0})
      worst = std::max(worst, std::abs(int(frame[i] >> shift & 255) - int(drawn[i] >> shift & 255)));
    painted += frame[i] != 0xFFFFFFFF;
  }
  EXPECT_GT(painted, 500);
  EXPECT_LE(worst, 16);
}

// BitmapData.draw clips by a mask in 3D below the drawn node as the frame
// does, by its outline as the projection shows it (not flat).
TEST(Display3DTest, ADrawClipsByAThreeDMaskAsTheFrameDoes) {
  World3D w;
  ScriptValue holder;
  test::inPlayer(w.world.player(), [&] {
    w.clearStage();
    holder = w.make(abc_apilib::kClass_Sprite);
    ScriptValue cover = w.make(abc_apilib::kClass_Shape);
    ScriptValue g = w.get(cover, "graphics");
    w.call(g, "beginFill", {intToValue(0x00C000)});
    w.call(g, "drawRect", {intToValue(0), intToValue(0), intToValue(120), intToValue(90)});
    ScriptValue mask = w.make(abc_apilib::kClass_Shape);
    g = w.get(mask, "graphics");
    w.call(g, "beginFill", {intToValue(0)});
    w.call(g, "drawRect", {intToValue(0), intToValue(0), intToValue(40), intToValue(40)});
    w.set(mask, "x", w.n(40));
    w.set(mask, "y", w.n(20));
    w.set(mask, "rotationY", w.n(60));
    w.call(holder, "addChild", {cover});
    w.call(holder, "addChild", {mask});
    w.set(cover, "mask", mask);
    w.call(w.root(), "addChild", {holder});
  });
  w.world.run(1, 100);
  const std::vector<uint32_t> frame = w.pixels;
  const std::vector<uint32_t> drawn = w.drawnPixels(holder);
  rastertest::writePng(*display3dSurface(frame, 120, 90), "three_d_mask_frame");
  rastertest::writePng(*display3dSurface(drawn, 120, 90), "three_d_mask_drawn");
  int worst = 0, green = 0, apart = 0;
  for (size_t i = 0; i < frame.size(); ++i) {
    int d = 0;
    for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int(frame[i] >> shift & 255) - int(drawn[i] >> shift & 255)));
    worst = std::max(worst, d);
    apart += d > 32;
    green += frame[i] == 0xFF00C000;
  }
  std::printf("[ 3D mask draw] worst %d, %d pixels more than 32 apart, %d green in the frame\n", worst, apart, green);
  // The turned mask shows about half its 1600 pixels.
  EXPECT_GT(green, 500);
  EXPECT_LT(green, 1200);
  EXPECT_LE(apart, 8);
}

// A cached 3D sprite holds the 3D square below it in its picture: the
// square's new colour shows in the next frame, though nothing moved.
TEST(Display3DTest, AChangeBelowANestedThreeDNodeRedrawsTheCachedPictureAboveIt) {
  World3D w;
  ScriptValue square;
  auto paint = [&](int32_t rgb) {
    ScriptValue g = w.get(square, "graphics");
    w.call(g, "clear");
    w.call(g, "beginFill", {intToValue(rgb)});
    w.call(g, "drawRect", {intToValue(0), intToValue(0), intToValue(20), intToValue(20)});
  };
  test::inPlayer(w.world.player(), [&] {
    w.clearStage();
    ScriptValue sprite = w.make(abc_apilib::kClass_Sprite);
    square = w.make(abc_apilib::kClass_Shape);
    paint(0xFA0000);
    w.set(square, "x", w.n(50));
    w.set(square, "y", w.n(40));
    w.set(square, "rotationX", w.n(40));
    w.call(sprite, "addChild", {square});
    w.set(sprite, "rotationY", w.n(30));
    w.set(sprite, "cacheAsBitmap", kTrueValue);
    w.call(w.root(), "addChild", {sprite});
  });
  auto count = [&](uint32_t argb) {
    int n = 0;
    for (uint32_t p : w.pixels) n += p == argb;
    return n;
  };
  w.world.run(1, 100);
  const int red = count(0xFFFA0000);
  EXPECT_GT(red, 100);
  test::inPlayer(w.world.player(), [&] { paint(0x0000FA); });
  w.world.run(1, 100);
  EXPECT_EQ(count(0xFFFA0000), 0);
  EXPECT_EQ(count(0xFF0000FA), red);
}

// A 3D sprite's opaque background fills its content's box in its plane,
// turned with it: the frame is the one of a solid rectangle of that box
// below its children (its layer drew the box flat, unturned). So too for a
// sprite that also holds a 3D child, drawn node by node (the child inside
// the box its flat children make).
TEST(Display3DTest, AThreeDSpritesBackgroundTurnsWithIt) {
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested);
    World3D w;
    ScriptValue sprite;
    // The box: the red square's and the blue one's, (10, 5)-(45, 30).
    const int32_t box[4] = {10, 5, 35, 25};
    test::inPlayer(w.world.player(), [&] {
      w.clearStage();
      sprite = w.make(abc_apilib::kClass_Sprite);
      w.call(sprite, "addChild", {w.square(0xFA0000, 10, 10, 20)});
      w.call(sprite, "addChild", {w.square(0x0000FA, 35, 5, 10)});
      if (nested) {
        ScriptValue turned = w.square(0xFAFA00, 22, 12, 6);
        w.set(turned, "rotationX", w.n(40));
        w.call(sprite, "addChild", {turned});
      }
      w.set(sprite, "opaqueBackground", intToValue(0x00C800));
      w.placeTurned(sprite, 40);
    });
    w.world.run(1, 100);
    const std::vector<uint32_t> filled = w.pixels;
    test::inPlayer(w.world.player(), [&] {
      w.set(sprite, "opaqueBackground", kNullObjectValue);
      ScriptValue under = w.make(abc_apilib::kClass_Shape);
      ScriptValue g = w.get(under, "graphics");
      w.call(g, "beginFill", {intToValue(0x00C800)});
      w.call(g, "drawRect", {intToValue(box[0]), intToValue(box[1]), intToValue(box[2]), intToValue(box[3])});
      w.call(sprite, "addChildAt", {under, intToValue(0)});
    });
    w.world.run(1, 100);
    int worst = 0, apart = 0, green = 0;
    for (size_t i = 0; i < filled.size(); ++i) {
      int d = 0;
      for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int(filled[i] >> shift & 255) - int(w.pixels[i] >> shift & 255)));
      worst = std::max(worst, d);
      apart += d > 32;
      green += filled[i] == 0xFF00C800u;
    }
    std::printf("[ filled   ] %s: worst %d, %d pixels more than 32 apart, %d green\n", nested ? "nested" : "plain", worst,
                apart, green);
    EXPECT_GT(green, 200);
    EXPECT_LE(apart, 20);
  }
}

// A 3D sprite holding a 3D node scrolls by its own rectangle in its plane:
// its content (its own drawing, its flat children and the 3D child) moved
// back by the scroll and cut by the box there, then turned. The frame is
// the one of the same sprite unscrolled whose content lies in a container
// moved back by the scroll and masked by a rectangle of the box in the
// sprite's plane. (The content had stayed in place, cut by a flat box on
// the stage, unturned.)
TEST(Display3DTest, AThreeDSpriteHoldingThreeDNodesScrollsInItsPlane) {
  World3D w;
  ScriptValue sprite, holder, mask;
  // The scroll and its box: the red square's bottom and the blue one's right side are cut off.
  const double scroll[4] = {6, 4, 36, 20};
  test::inPlayer(w.world.player(), [&] {
    w.clearStage();
    sprite = w.make(abc_apilib::kClass_Sprite);
    holder = w.make(abc_apilib::kClass_Sprite);
    w.call(sprite, "addChild", {holder});
    ScriptValue g = w.get(holder, "graphics");
    w.call(g, "beginFill", {intToValue(0x00A0A0)});
    w.call(g, "drawRect", {intToValue(4), intToValue(2), intToValue(8), intToValue(30)});
    w.call(holder, "addChild", {w.square(0xFA0000, 10, 10, 20)});
    w.call(holder, "addChild", {w.square(0x0000FA, 36, 6, 10)});
    ScriptValue turned = w.square(0xFAFA00, 22, 12, 6);
    w.set(turned, "rotationX", w.n(40));
    w.call(holder, "addChild", {turned});
    w.placeTurned(sprite, 40);
  });
  w.world.run(1, 100);
  const std::vector<uint32_t> unscrolled = w.pixels;
  const std::vector<uint32_t> scrolled = w.frameScrolled(sprite, scroll);
  rastertest::writePng(*display3dSurface(scrolled, 120, 90), "three_d_nested_scrolled");
  // The pointer meets the 3D child where it shows, moved by the scroll, not where it showed unscrolled.
  auto yellowCentre = [](const std::vector<uint32_t>& frame) {
    double x = 0, y = 0;
    int count = 0;
    for (int32_t i = 0; i < 120 * 90; ++i)
      if (frame[size_t(i)] == 0xFFFAFA00u) x += i % 120 + 0.5, y += i / 120 + 0.5, ++count;
    EXPECT_GT(count, 4);
    return std::pair<double, double>{x / std::max(count, 1), y / std::max(count, 1)};
  };
  const std::pair<double, double> shown = yellowCentre(scrolled), was = yellowCentre(unscrolled);
  test::inPlayer(w.world.player(), [&] {
    ScriptValue turned = w.call(holder, "getChildAt", {intToValue(2)});
    EXPECT_TRUE(valueToBoolean(w.call(turned, "hitTestPoint", {w.n(shown.first), w.n(shown.second), kTrueValue})));
    EXPECT_FALSE(valueToBoolean(w.call(turned, "hitTestPoint", {w.n(was.first), w.n(was.second), kTrueValue})));
  });
  test::inPlayer(w.world.player(), [&] {
    w.set(sprite, "scrollRect", kNullObjectValue);
    w.set(holder, "x", w.n(-scroll[0]));
    w.set(holder, "y", w.n(-scroll[1]));
    mask = w.square(0x000000, 0, 0, 1);
    w.set(mask, "width", w.n(scroll[2]));
    w.set(mask, "height", w.n(scroll[3]));
    w.call(sprite, "addChild", {mask});
    w.set(holder, "mask", mask);
  });
  w.world.run(1, 100);
  rastertest::writePng(*display3dSurface(w.pixels, 120, 90), "three_d_nested_scrolled_masked");
  int worst = 0, apart = 0, moved = 0;
  for (size_t i = 0; i < scrolled.size(); ++i) {
    auto diff = [&](uint32_t a, uint32_t b) {
      int d = 0;
      for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
      return d;
    };
    const int d = diff(scrolled[i], w.pixels[i]);
    worst = std::max(worst, d);
    apart += d > 32;
    moved += diff(scrolled[i], unscrolled[i]) > 32;
  }
  std::printf("[ scrolled ] nested: worst %d, %d pixels more than 32 apart, %d apart from the unscrolled frame\n",
              worst, apart, moved);
  EXPECT_GT(moved, 300);
  EXPECT_LE(apart, 20);
}

// A cached 3D sprite scrolled by its own rectangle, which is larger than its
// content, shows its content moved back by the scroll: its flat square, its 3D
// square and the mask inside it alike, as the same sprite unscrolled whose
// children all lie that much back. (Its picture had left the 3D square and the
// mask where they lay unscrolled.)
TEST(Display3DTest, ACachedThreeDSpriteScrolledByItsOwnRectangleMovesItsThreeDNodesAndMasksBack) {
  World3D w;
  ScriptValue sprite;
  const double scroll[4] = {6, 4, 80, 60};
  test::inPlayer(w.world.player(), [&] {
    w.clearStage();
    sprite = w.make(abc_apilib::kClass_Sprite);
    ScriptValue red = w.square(0xFA0000, 10, 10, 20);
    ScriptValue mask = w.square(0x000000, 16, 6, 10);
    w.call(sprite, "addChild", {red});
    w.call(sprite, "addChild", {mask});
    w.set(red, "mask", mask);
    ScriptValue turned = w.square(0xFAFA00, 36, 8, 14);
    w.set(turned, "rotationX", w.n(40));
    w.call(sprite, "addChild", {turned});
    w.set(sprite, "cacheAsBitmap", kTrueValue);
    w.placeTurned(sprite, 30);
  });
  w.world.run(1, 100);
  const std::vector<uint32_t> unscrolled = w.pixels;
  const std::vector<uint32_t> scrolled = w.frameScrolled(sprite, scroll);
  rastertest::writePng(*display3dSurface(scrolled, 120, 90), "three_d_cached_scrolled");
  test::inPlayer(w.world.player(), [&] {
    w.set(sprite, "scrollRect", kNullObjectValue);
    for (int32_t i = 0; i < 3; ++i) {
      ScriptValue child = w.call(sprite, "getChildAt", {intToValue(i)});
      w.set(child, "x", w.n(valueToNumber(w.get(child, "x")) - scroll[0]));
      w.set(child, "y", w.n(valueToNumber(w.get(child, "y")) - scroll[1]));
    }
  });
  w.world.run(1, 100);
  const std::vector<uint32_t>& moved = w.pixels;
  rastertest::writePng(*display3dSurface(moved, 120, 90), "three_d_cached_scrolled_moved");
  // Where the red square's masked part and the yellow square show (their pixels' centre; the pictures' boxes
  // differ, so their edges do by a level or two).
  auto centre = [](const std::vector<uint32_t>& frame, bool yellow) {
    double x = 0, y = 0;
    int count = 0;
    for (int32_t i = 0; i < 120 * 90; ++i) {
      const uint32_t p = frame[size_t(i)];
      const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
      if (r > 200 && b < 80 && (yellow ? g > 200 : g < 80)) x += i % 120 + 0.5, y += i / 120 + 0.5, ++count;
    }
    EXPECT_GT(count, 10);
    return std::pair<double, double>{x / std::max(count, 1), y / std::max(count, 1)};
  };
  for (bool yellow : {false, true}) {
    SCOPED_TRACE(yellow ? "3D square" : "masked square");
    const auto [sx, sy] = centre(scrolled, yellow);
    const auto [mx, my] = centre(moved, yellow);
    const auto [ux, uy] = centre(unscrolled, yellow);
    std::printf("[ scrolled ] cached, %s at (%.2f, %.2f), moved (%.2f, %.2f), unscrolled (%.2f, %.2f)\n",
                yellow ? "3D square" : "masked square", sx, sy, mx, my, ux, uy);
    EXPECT_NEAR(sx, mx, 0.5);
    EXPECT_NEAR(sy, my, 0.5);
    EXPECT_GT(std::hypot(sx - ux, sy - uy), 3);
  }
}

// A floor reaching behind the viewer: a 40 x 300 pixel sprite of bands 30
// pixels deep, laid flat just below the eye (y 47, the projection centre's
// 45) and running from 150 pixels away to 150 behind the stage plane, past
// the eye. What shows is the part in front of the near plane (depth a
// twentieth of the focal length), cut there, each pixel the band the view
// ray through it meets: a reference casting rays against the node's plane
// from its matrix, sixteen rays a pixel, tells the band or the background of
// each pixel all of whose rays (and its neighbours') agree. Drawn as one
// picture and, inside a sprite holding a 3D node of its own, node by node
// (its picture a part in that sprite's plane), and as the own drawing of a
// 3D sprite holding a 3D node (a picture of that drawing alone). (A node reaching behind the
// viewer had been drawn by its content's edges mapped point by point, which
// drops every shape with a point behind, and measured by its corners in
// front alone.)
TEST(Display3DTest, AThreeDNodeReachingBehindTheViewerShowsWhatIsInFrontOfTheNearPlane) {
  const uint32_t bands[3] = {0xFFFA0000u, 0xFF0000FAu, 0xFF00A000u};
  enum Drawn { kOnePicture, kPartNodeByNode, kOwnNodeByNode };
  for (Drawn drawn : {kOnePicture, kPartNodeByNode, kOwnNodeByNode}) {
    const char* name = drawn == kOnePicture ? "one picture" : drawn == kPartNodeByNode ? "a part" : "own drawing";
    SCOPED_TRACE(name);
    World3D w;
    float m[16] = {};
    test::inPlayer(w.world.player(), [&] {
      w.clearStage();
      ScriptValue floor = w.make(abc_apilib::kClass_Sprite);
      ScriptValue g = w.get(floor, "graphics");
      for (int k = 0; k < 10; ++k) {
        w.call(g, "beginFill", {intToValue(int32_t(bands[k % 3] & 0xFFFFFF))});
        w.call(g, "drawRect", {intToValue(0), intToValue(30 * k), intToValue(40), intToValue(30)});
        w.call(g, "endFill");
      }
      // Node by node the floor lies flat in a 3D sprite, or is its drawing, which holds a 3D node wholly behind
      // the viewer.
      ScriptValue placed = floor;
      if (drawn == kPartNodeByNode) {
        placed = w.make(abc_apilib::kClass_Sprite);
        w.call(placed, "addChild", {floor});
      }
      if (drawn != kOnePicture) {
        ScriptValue behind = w.make(abc_apilib::kClass_Sprite);
        w.call(w.get(behind, "graphics"), "beginFill", {intToValue(0)});
        w.call(w.get(behind, "graphics"), "drawRect", {intToValue(0), intToValue(0), intToValue(10), intToValue(10)});
        w.call(placed, "addChild", {behind});
        w.set(behind, "z", w.n(-1000));
      }
      w.set(placed, "x", w.n(40));
      w.set(placed, "y", w.n(47));
      w.set(placed, "z", w.n(150));
      w.set(placed, "rotationX", w.n(-90));
      w.call(w.root(), "addChild", {placed});
      ScriptValue matrix = w.get(w.transform(placed), "matrix3D");
      for (int i = 0; i < 16; ++i) m[i] = float(w.raw(matrix, i));
    });
    // The floor's far edge lies beyond the stage plane, its depth axis comes towards the viewer.
    ASSERT_NEAR(m[14], 150, 1e-3);
    ASSERT_LT(m[6], -0.99f);
    w.world.run(1, 100);
    rastertest::writePng(*display3dSurface(w.pixels, 120, 90),
                         drawn == kOnePicture       ? "three_d_behind_viewer"
                         : drawn == kPartNodeByNode ? "three_d_behind_viewer_part"
                                                    : "three_d_behind_viewer_own");
    // The band (0 to 9) a ray through the stage point meets, -1 where it meets none in front of the near plane.
    auto bandAt = [&](double sx, double sy) {
      const double cx = 60, cy = 45, f = kFocal;
      // Eye + t (sx - cx, sy - cy, f) = origin + x A + y B, by Cramer's rule.
      const double D[3] = {sx - cx, sy - cy, f}, A[3] = {m[0], m[1], m[2]}, B[3] = {m[4], m[5], m[6]};
      const double r[3] = {m[12] - cx, m[13] - cy, m[14] + f};
      auto det = [](const double* a, const double* b, const double* c) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
               c[0] * (a[1] * b[2] - a[2] * b[1]);
      };
      const double mA[3] = {-A[0], -A[1], -A[2]}, mB[3] = {-B[0], -B[1], -B[2]};
      const double d = det(D, mA, mB);
      if (std::abs(d) < 1e-12) return -1;
      const double t = det(r, mA, mB) / d, x = det(D, r, mB) / d, y = det(D, mA, r) / d;
      // The depth from the eye is t f.
      if (!(t >= 1.0 / 20) || x < 0 || x >= 40 || y < 0 || y >= 300) return -1;
      return int(y / 30);
    };
    int worst = 0, bandsChecked = 0, cutChecked = 0;
    for (int32_t py = 0; py < 90; ++py)
      for (int32_t px = 0; px < 120; ++px) {
        int band = -2;
        bool clean = true;
        for (int j = -4; j < 8 && clean; ++j)
          for (int i = -4; i < 8 && clean; ++i) {
            const int b = bandAt(px + (i + 0.5) / 4, py + (j + 0.5) / 4);
            if (band == -2) band = b;
            clean = b == band;
          }
        if (!clean) continue;
        const uint32_t want = band < 0 ? 0xFFFFFFFFu : bands[band % 3], got = w.at(px, py);
        int diff = 0;
        for (int shift : {16, 8, 0})
          diff = std::max(diff, std::abs(int(want >> shift & 255) - int(got >> shift & 255)));
        EXPECT_LE(diff, 40) << "pixel " << px << "," << py << " band " << band;
        worst = std::max(worst, diff);
        if (band >= 0) ++bandsChecked;
        // Below the near plane's line (rows 86 on) the rays meet the floor behind the viewer.
        if (band < 0 && py > 85) ++cutChecked;
      }
    std::printf("[ behind   ] %s: worst %d over %d pixels of the bands and %d past the near line the rays agree on\n",
                name, worst, bandsChecked, cutChecked);
    EXPECT_GT(bandsChecked, 1000);
    EXPECT_GT(cutChecked, 300);
    // The band the near plane cuts shows at the floor's bottom edge, all across.
    EXPECT_EQ(w.at(60, 82), bands[(259 / 30) % 3]);
    EXPECT_EQ(w.at(2, 82), bands[(259 / 30) % 3]);
    // The pointer meets the floor where it shows, not where the ray's line meets it behind the near plane (row 95,
    // a depth of 0.04 focal lengths) or behind the eye (row 30, the line drawn backwards), both inside its box.
    test::inPlayer(w.world.player(), [&] {
      ScriptValue shown = w.call(w.root(), "getChildAt", {intToValue(1)});
      auto hits = [&](double x, double y) {
        return valueToBoolean(w.call(shown, "hitTestPoint", {w.n(x), w.n(y), kTrueValue}));
      };
      EXPECT_TRUE(hits(60.5, 70.5));
      EXPECT_FALSE(hits(60.5, 95.5));
      EXPECT_FALSE(hits(60.5, 30.5));
    });
  }
}

// A stage drawn at a content scale of 2 (not scaled, anchored at its top
// left) shows a 3D node twice as large, and its bounds and hit tests are in
// the stage's pixels as at scale 1: the content's version does not change
// them. (A content scale divided the 3D bounds once more where the calling
// code was older.)
TEST(Display3DTest, AThreeDNodeMeasuresInStagePixelsAtAContentScale) {
  World3D w;
  auto bounds = [&] {
    std::array<double, 4> r{};
    test::inPlayer(w.world.player(), [&] {
      ScriptValue b = w.call(w.box(), "getBounds", {w.root()});
      r = {w.num(b, "x"), w.num(b, "y"), w.num(b, "width"), w.num(b, "height")};
    });
    return r;
  };
  auto painted = [&] {
    std::array<int, 4> r{w.kW, w.kH, -1, -1};
    for (int y = 0; y < w.kH; ++y)
      for (int x = 0; x < w.kW; ++x)
        if (w.at(x, y) != 0xFFFFFFFF)
          r = {std::min(r[0], x), std::min(r[1], y), std::max(r[2], x + 1), std::max(r[3], y + 1)};
    return r;
  };
  test::inPlayer(w.world.player(), [&] {
    w.call(w.root(), "stop");
    w.set(w.box(), "rotationY", w.n(30));
    w.set(w.box(), "z", w.n(20));
  });
  w.world.run(1, 100);
  const std::array<double, 4> atOne = bounds();
  const std::array<int, 4> shownAtOne = painted();
  rastertest::writePng(*display3dSurface(w.pixels, 120, 90), "three_d_content_scale_1");
  w.stage->playerStage().contentScale[0] = w.stage->playerStage().contentScale[2] = 2;
  w.stage->layout(120, 90, 3 | 0x10 | 0x40);
  w.world.run(1, 100);
  rastertest::writePng(*display3dSurface(w.pixels, 120, 90), "three_d_content_scale_2");
  const std::array<double, 4> atTwo = bounds();
  const std::array<int, 4> shownAtTwo = painted();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(atTwo[size_t(i)], atOne[size_t(i)], 0.05) << i;
    EXPECT_NEAR(shownAtTwo[size_t(i)], 2 * shownAtOne[size_t(i)], 2) << i;
  }
  std::printf("[ scale    ] bounds %.2f %.2f %.2f %.2f, shown %d %d %d %d at 1, %d %d %d %d at 2\n", atOne[0], atOne[1],
              atOne[2], atOne[3], shownAtOne[0], shownAtOne[1], shownAtOne[2], shownAtOne[3], shownAtTwo[0],
              shownAtTwo[1], shownAtTwo[2], shownAtTwo[3]);
  // The pointer meets it at its centre, in stage pixels, and misses it past its right edge.
  test::inPlayer(w.world.player(), [&] {
    const double cx = atOne[0] + atOne[2] / 2, cy = atOne[1] + atOne[3] / 2;
    EXPECT_TRUE(valueToBoolean(w.call(w.box(), "hitTestPoint", {w.n(cx), w.n(cy), kTrueValue})));
    EXPECT_FALSE(valueToBoolean(w.call(w.box(), "hitTestPoint", {w.n(atOne[0] + atOne[2] + 3), w.n(cy), kTrueValue})));
  });
}

// Below a 3D sprite holding 3D nodes, drawn node by node, a flat child that
// filters itself, scrolls by its own rectangle or draws a background shows
// in its plane with those effects (its layer, a flat surface of the stage's,
// drew it nowhere): its red lies where the plain child's lies, spread by a
// blur, cut by the scroll, beside the background.
TEST(Display3DTest, AFlatChildsEffectsBelowANestedThreeDNodeShowInItsPlane) {
  enum Effect { kBlurred, kScrolled, kBackground };
  for (Effect effect : {kBlurred, kScrolled, kBackground}) {
    SCOPED_TRACE(int(effect));
    World3D w;
    ScriptValue flat;
    test::inPlayer(w.world.player(), [&] {
      w.clearStage();
      ScriptValue sprite = w.make(abc_apilib::kClass_Sprite);
      flat = w.make(abc_apilib::kClass_Sprite);
      ScriptValue g = w.get(flat, "graphics");
      w.call(g, "beginFill", {intToValue(0xFA0000)});
      w.call(g, "drawRect", {intToValue(0), intToValue(0), intToValue(20), intToValue(20)});
      w.set(flat, "x", w.n(10));
      w.set(flat, "y", w.n(10));
      ScriptValue turned = w.square(0x0000FA, 44, 14, 16);
      w.set(turned, "rotationX", w.n(40));
      w.call(sprite, "addChild", {flat});
      w.call(sprite, "addChild", {turned});
      w.placeTurned(sprite, 30);
    });
    // The red's weight, its centre and the pixels showing the background's green.
    struct Red {
      double weight = 0, x = 0, y = 0;
      int green = 0;
    };
    auto measure = [&] {
      Red r;
      for (int32_t y = 0; y < 90; ++y)
        for (int32_t x = 0; x < 120; ++x) {
          const uint32_t p = w.at(x, y);
          const int red = int(p >> 16 & 255), green = int(p >> 8 & 255), blue = int(p & 255);
          const double k = std::max(0.0, red - (green + blue) / 2.0);
          r.weight += k, r.x += k * x, r.y += k * y;
          r.green += green > 150 && red < 100 && blue < 100;
        }
      if (r.weight > 0) r.x /= r.weight, r.y /= r.weight;
      return r;
    };
    w.world.run(1, 100);
    const Red plain = measure();
    ASSERT_GT(plain.weight, 200 * 200);
    test::inPlayer(w.world.player(), [&] {
      if (effect == kBlurred) {
        ScriptValue list = w.get(flat, "filters");
        w.call(list, "push", {w.make(abc_apilib::kClass_BlurFilter, {w.n(6), w.n(6)})});
        w.set(flat, "filters", list);
      } else if (effect == kScrolled) {
        // The left half of the square, moved 10 pixels left: the right half's place stays empty.
        w.set(flat, "scrollRect", w.makeWith(abc_apilib::kClass_Rectangle, {0, 0, 10, 20}));
      } else {
        // Over a background filling a scroll box 10 pixels wider than the square.
        w.set(flat, "opaqueBackground", intToValue(0x00C800));
        w.set(flat, "scrollRect", w.makeWith(abc_apilib::kClass_Rectangle, {0, 0, 30, 20}));
      }
    });
    w.world.run(1, 100);
    const Red shown = measure();
    std::printf("[ parts    ] effect %d: red %.0f at (%.1f, %.1f), plain %.0f at (%.1f, %.1f), green %d\n", int(effect),
                shown.weight, shown.x, shown.y, plain.weight, plain.x, plain.y, shown.green);
    if (effect == kBlurred) {
      // A blur keeps the red's weight and centre.
      EXPECT_NEAR(shown.weight, plain.weight, plain.weight * 0.1);
      EXPECT_NEAR(shown.x, plain.x, 1.0);
      EXPECT_NEAR(shown.y, plain.y, 1.0);
    } else if (effect == kScrolled) {
      EXPECT_NEAR(shown.weight, plain.weight / 2, plain.weight * 0.1);
      EXPECT_LT(shown.x, plain.x - 2);
      EXPECT_NEAR(shown.y, plain.y, 1.0);
    } else {
      EXPECT_NEAR(shown.weight, plain.weight, plain.weight * 0.1);
      EXPECT_GT(shown.green, 0);
    }
  }
}

// Hit tests meet a 3D node where the projection shows it.
TEST(Display3DTest, HitTestsMeetThreeDNodesWhereTheyShow) {
  World3D w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box(), root = w.root();
    w.set(box, "z", w.n(kFocal));
    auto under = [&](double x, double y) {
      ScriptValue list = w.call(root, "getObjectsUnderPoint", {w.makeWith(abc_apilib::kClass_Point, {x, y})});
      return valueToInt32(w.get(list, "length"));
    };
    // Shown at (35, 27.5)-(45, 37.5), no longer at (10, 10)-(30, 30).
    EXPECT_EQ(under(40, 32), 1);
    EXPECT_EQ(under(20, 20), 0);
    for (bool shape : {true, false}) {
      EXPECT_TRUE(valueToBoolean(w.call(box, "hitTestPoint", {w.n(40), w.n(32), shape ? kTrueValue : kFalseValue})));
      EXPECT_FALSE(valueToBoolean(w.call(box, "hitTestPoint", {w.n(20), w.n(20), shape ? kTrueValue : kFalseValue})));
    }
  });
}

// A node inside a 3D sprite lies in that sprite's plane; a 3D node inside
// it has a plane of its own, which the view ray through the stage point
// meets. Hit tests and bounds follow where each shows: the box (10, 10)-
// (30, 30) of a sprite kFocal back shows at half size, and kFocal behind
// that at a third.
TEST(Display3DTest, NestedThreeDNodesAreHitAndMeasuredWhereTheyShow) {
  struct Row {
    const char* what;
    double boxZ;     ///< NaN: the box stays flat
    double inX, inY;  ///< a stage point on the shown box
    double outX, outY;  ///< one off it
  } rows[] = {
      {"flat box in a 3D sprite", NAN, 40, 32, 20, 20},
      {"3D box in a 3D sprite", kFocal, 46.5, 36.5, 40, 32},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    World3D w;
    test::inPlayer(w.world.player(), [&] {
      ScriptValue box = w.box(), root = w.root();
      ScriptValue outer = w.make(abc_apilib::kClass_Sprite);
      w.call(root, "addChild", {outer});
      w.call(outer, "addChild", {box});
      w.set(outer, "z", w.n(kFocal));
      if (!std::isnan(r.boxZ)) w.set(box, "z", w.n(r.boxZ));
      const double depth = kFocal + (std::isnan(r.boxZ) ? 0 : r.boxZ);
      auto shownX = [&](double x) { return 60 + kFocal * (x - 60) / (depth + kFocal); };
      auto shownY = [&](double y) { return 45 + kFocal * (y - 45) / (depth + kFocal); };
      auto point = [&](double x, double y) { return w.makeWith(abc_apilib::kClass_Point, {x, y}); };
      for (bool shape : {true, false}) {
        EXPECT_TRUE(valueToBoolean(w.call(box, "hitTestPoint", {w.n(r.inX), w.n(r.inY), shape ? kTrueValue : kFalseValue})));
        EXPECT_FALSE(
            valueToBoolean(w.call(box, "hitTestPoint", {w.n(r.outX), w.n(r.outY), shape ? kTrueValue : kFalseValue})));
      }
      auto under = [&](double x, double y) {
        return valueToInt32(w.get(w.call(root, "getObjectsUnderPoint", {point(x, y)}), "length"));
      };
      EXPECT_EQ(under(r.inX, r.inY), 1);
      EXPECT_EQ(under(r.outX, r.outY), 0);
      // The pointer's target is the sprite holding the box.
      EXPECT_EQ(w.stage->targetAt(SPOINT{int32_t(r.inX * 20), int32_t(r.inY * 20)}), DisplayObject::ofValue(outer)->node());
      EXPECT_NE(w.stage->targetAt(SPOINT{int32_t(r.outX * 20), int32_t(r.outY * 20)}), DisplayObject::ofValue(outer)->node());
      // On the stage the box covers what shows of it; in the sprite's plane,
      // what of that plane lies under it.
      ScriptValue inRoot = w.call(box, "getBounds", {root});
      EXPECT_NEAR(w.num(inRoot, "x"), shownX(10), 0.1);
      EXPECT_NEAR(w.num(inRoot, "y"), shownY(10), 0.1);
      EXPECT_NEAR(w.num(inRoot, "width"), shownX(30) - shownX(10), 0.1);
      EXPECT_NEAR(w.num(inRoot, "height"), shownY(30) - shownY(10), 0.1);
      auto planeX = [&](double sx) { return 60 + (sx - 60) * 2; };
      auto planeY = [&](double sy) { return 45 + (sy - 45) * 2; };
      ScriptValue inOuter = w.call(box, "getRect", {outer});
      EXPECT_NEAR(w.num(inOuter, "x"), planeX(shownX(10)), 0.15);
      EXPECT_NEAR(w.num(inOuter, "y"), planeY(shownY(10)), 0.15);
      EXPECT_NEAR(w.num(inOuter, "width"), planeX(shownX(30)) - planeX(shownX(10)), 0.15);
      // Its own space keeps its own box.
      ScriptValue own = w.call(box, "getBounds", {box});
      EXPECT_EQ(w.num(own, "x"), 0);
      EXPECT_EQ(w.num(own, "width"), 20);
    });
  }
}

// Hit tests meet a 3D node in a scrolled sprite where the scroll moves it,
// as they meet the flat node: the box (10, 10)-(30, 30), turned by a hair,
// shows at (5, 5)-(25, 25) under a scroll of (5, 5).
TEST(Display3DTest, HitTestsMeetAThreeDNodeInAScrolledSpriteWhereItShows) {
  World3D w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box(), root = w.root();
    ScriptValue outer = w.make(abc_apilib::kClass_Sprite);
    w.call(root, "addChild", {outer});
    w.call(outer, "addChild", {box});
    w.set(outer, "scrollRect", w.makeWith(abc_apilib::kClass_Rectangle, {5, 5, 100, 80}));
    w.set(box, "rotationX", w.n(1));
    // The timeline would place a new box at its depth.
    w.call(root, "stop", {});
  });
  w.world.run(1, 100);
  int left = w.kW, top = w.kH;
  for (int y = 0; y < w.kH; ++y)
    for (int x = 0; x < w.kW; ++x)
      if (w.at(x, y) != 0xFFFFFFFF) left = std::min(left, x), top = std::min(top, y);
  EXPECT_EQ(left, 5);
  EXPECT_EQ(top, 5);
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box(), root = w.root();
    auto under = [&](double x, double y) {
      ScriptValue list = w.call(root, "getObjectsUnderPoint", {w.makeWith(abc_apilib::kClass_Point, {x, y})});
      return valueToInt32(w.get(list, "length"));
    };
    EXPECT_GT(under(7, 7), 0);
    EXPECT_EQ(under(27, 27), 0);
    for (bool shape : {true, false}) {
      EXPECT_TRUE(valueToBoolean(w.call(box, "hitTestPoint", {w.n(7), w.n(7), shape ? kTrueValue : kFalseValue})));
      EXPECT_FALSE(valueToBoolean(w.call(box, "hitTestPoint", {w.n(27), w.n(27), shape ? kTrueValue : kFalseValue})));
    }
    EXPECT_NE(w.stage->targetAt(SPOINT{7 * 20, 7 * 20}), nullptr);
    EXPECT_EQ(w.stage->targetAt(SPOINT{27 * 20, 27 * 20}), nullptr);
  });
}

// A 3D sprite with a scroll rectangle of its own scrolls its content in its
// plane: turned by a hair, its box (10, 10)-(30, 30) shows at (5, 5)-(25, 25)
// under its scroll of (5, 5), drawn and met by the pointer there.
TEST(Display3DTest, AThreeDSpriteScrollsItsContentInItsPlane) {
  World3D w;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box(), root = w.root();
    ScriptValue outer = w.make(abc_apilib::kClass_Sprite);
    w.call(root, "addChild", {outer});
    w.call(outer, "addChild", {box});
    w.set(outer, "scrollRect", w.makeWith(abc_apilib::kClass_Rectangle, {5, 5, 100, 80}));
    w.set(outer, "rotationX", w.n(1));
    w.call(root, "stop", {});
  });
  w.world.run(1, 100);
  int left = w.kW, top = w.kH, right = -1, bottom = -1;
  for (int y = 0; y < w.kH; ++y)
    for (int x = 0; x < w.kW; ++x)
      if (w.at(x, y) != 0xFFFFFFFF)
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
  EXPECT_EQ(left, 5);
  EXPECT_EQ(top, 5);
  EXPECT_NEAR(right, 24, 1);
  EXPECT_NEAR(bottom, 24, 1);
  test::inPlayer(w.world.player(), [&] {
    ScriptValue root = w.root();
    auto under = [&](double x, double y) {
      ScriptValue list = w.call(root, "getObjectsUnderPoint", {w.makeWith(abc_apilib::kClass_Point, {x, y})});
      return valueToInt32(w.get(list, "length"));
    };
    EXPECT_GT(under(7, 7), 0);
    EXPECT_EQ(under(27, 27), 0);
    EXPECT_NE(w.stage->targetAt(SPOINT{7 * 20, 7 * 20}), nullptr);
    EXPECT_EQ(w.stage->targetAt(SPOINT{27 * 20, 27 * 20}), nullptr);
  });
}

// A cached 3D sprite with a scroll rectangle of its own: hit tests meet its
// content where the scroll shows it, and nothing the box cuts off. The box
// (10, 10)-(30, 30) in the sprite, turned by a hair, under a scroll of
// (5, 5) and a box of 15 pixels, shows at (5, 5)-(15, 15).
TEST(Display3DTest, HitTestsMeetACachedThreeDSpriteThroughItsOwnScroll) {
  World3D w;
  ScriptValue outer;
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box(), root = w.root();
    outer = w.make(abc_apilib::kClass_Sprite);
    w.call(root, "addChild", {outer});
    w.call(outer, "addChild", {box});
    w.set(outer, "scrollRect", w.makeWith(abc_apilib::kClass_Rectangle, {5, 5, 15, 15}));
    w.set(outer, "cacheAsBitmap", kTrueValue);
    w.set(outer, "rotationX", w.n(1));
    // The timeline would place a new box at its depth.
    w.call(root, "stop", {});
  });
  w.world.run(1, 100);
  int left = w.kW, top = w.kH, right = -1, bottom = -1;
  for (int y = 0; y < w.kH; ++y)
    for (int x = 0; x < w.kW; ++x)
      if (w.at(x, y) != 0xFFFFFFFF)
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
  EXPECT_NEAR(left, 5, 1);
  EXPECT_NEAR(top, 5, 1);
  EXPECT_NEAR(right, 14, 1);
  EXPECT_NEAR(bottom, 14, 1);
  test::inPlayer(w.world.player(), [&] {
    ScriptValue box = w.box(), root = w.root();
    auto under = [&](double x, double y) {
      ScriptValue list = w.call(root, "getObjectsUnderPoint", {w.makeWith(abc_apilib::kClass_Point, {x, y})});
      return valueToInt32(w.get(list, "length"));
    };
    // Inside the box; where the unscrolled box would be but the box cuts it off.
    EXPECT_GT(under(7, 7), 0);
    EXPECT_EQ(under(25, 25), 0);
    EXPECT_TRUE(valueToBoolean(w.call(box, "hitTestPoint", {w.n(7), w.n(7), kTrueValue})));
    EXPECT_FALSE(valueToBoolean(w.call(box, "hitTestPoint", {w.n(25), w.n(25), kTrueValue})));
    EXPECT_NE(w.stage->targetAt(SPOINT{7 * 20, 7 * 20}), nullptr);
    EXPECT_EQ(w.stage->targetAt(SPOINT{25 * 20, 25 * 20}), nullptr);
  });
}

}  // namespace
}  // namespace qz
