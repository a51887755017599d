// The drawing methods of movie clips (class 901) through their dispatcher:
// a drawing made with them is rendered headless and compared, pixel for
// pixel, with the same drawing made through the ActionScript 3 Graphics
// class; the argument rules of the SWF versions are checked on the
// commands the clip's list receives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "render/api/GraphicsObject.h"
#include "render/api/GraphicsTarget.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/GradientRamp.h"
#include "render/vector/VectorCommandList.h"
#include "support/render/RasterTestSupport.h"

#include "LegacyAs3Calls.h"
#include "LegacyDisplayRig.h"

namespace qz::legacytest {
namespace {

// The method numbers used below, as the comparisons show them: 1 begins a plain fill, 2 a gradient
// fill, 3 moves, 4 draws a line, 5 a curve, 6 sets the line style, 7 ends the fill, 8 clears, 9
// begins a gradient in the older form, 11 begins a bitmap fill, and 12 and 13 read and set the
// scaling grid.
constexpr int32_t kDraw = LegacyDisplayClass::kDrawing;

// What the Graphics class draws into: a list of its own.
struct DrawingTarget : GraphicsTarget, VectorListOwner {
  // The list is made on the first request that asks for creation; until then the answer is null. A
  // test can therefore tell from `list` whether any drawing call arrived.
  VectorCommandList* graphicsList(bool create) override {
    if (!list && create) list = std::make_unique<VectorCommandList>(this);
    return list.get();
  }
  VectorListOwner* graphicsOwner() override { return this; }
  void setGraphicsList(std::unique_ptr<VectorCommandList> l) override { list = std::move(l); }
  // Nothing renders this target. The tests read its list directly or copy it onto a clip, so a
  // change needs no redraw.
  void drawingChanged() override {}
  std::unique_ptr<VectorCommandList> list;
};

// The largest channel difference between two frames.
int maxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int most = 0;
  // Both frames must have the same size, since only the length of `a` bounds the loop. Each of the
  // four bytes of a pixel is compared by itself: 0xFF102030 against 0xFF102833 differs by 8 and by
  // 3 in its lowest two bytes, which gives 8.
  for (size_t i = 0; i < a.size(); ++i)
    for (int sh = 0; sh < 32; sh += 8) most = std::max(most, std::abs(int(a[i] >> sh & 0xFF) - int(b[i] >> sh & 0xFF)));
  return most;
}

// A stroked, filled curve shape, a box gradient and a mitred open path.
void drawLegacy(LegacyDisplayRig& r) {
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  auto draw = [&](uint32_t index, std::vector<LegacyValue> args) { r.call(kDraw, index, pad, std::move(args)); };
  // Alpha is in percent here and a fraction in the Graphics class: 100 and 80 here stand against 1
  // and 0.8 in drawAs3.
  draw(6, {r.num(4), r.num(0x3366CC), r.num(100)});
  draw(1, {r.num(0xF0A030), r.num(80)});
  draw(3, {r.num(10), r.num(10)});
  draw(4, {r.num(50), r.num(12)});
  // The control point (70, 40) comes first, then the end point (40, 70), in the same order as
  // curveTo.
  draw(5, {r.num(70), r.num(40), r.num(40), r.num(70)});
  // No line leads back to (10, 10), so closing the outline is left to the fill. Both versions stop
  // at this same point, so a difference in how the gap is closed would show in the pixels.
  draw(4, {r.num(12), r.num(60)});
  draw(7, {});
  // Without arguments the stroke is switched off, so the gradient box that follows has no outline
  // from the first shape's style.
  draw(6, {});
  // The members are found by name, with the rotation `r` in radians. The same box in drawAs3 goes
  // to createGradientBox by position: width, height, rotation, then x and y.
  LegacyValue box = r.object({{"matrixType", r.str("box")}, {"x", r.num(70)}, {"y", r.num(8)}, {"w", r.num(40)},
                              {"h", r.num(40)}, {"r", r.num(0.5)}});
  draw(2, {r.str("linear"), r.numbers({0xFF0000, 0x0000FF}), r.numbers({100, 50}), r.numbers({0, 255}), box});
  draw(3, {r.num(70), r.num(8)});
  draw(4, {r.num(110), r.num(8)});
  draw(4, {r.num(110), r.num(48)});
  draw(4, {r.num(70), r.num(48)});
  draw(4, {r.num(70), r.num(8)});
  draw(7, {});
  // This style needs a movie of SWF 8 or later to count in full: a SWF 7 movie takes only the
  // thickness, colour and alpha, as the argument table further down shows. No fill is open any
  // more, so the path stays a bare stroke.
  draw(6, {r.num(6), r.num(0x208040), r.num(60), legacy::kLegacyFalse, r.str("normal"), r.str("square"),
           r.str("miter"), r.num(3)});
  draw(3, {r.num(20), r.num(80)});
  draw(4, {r.num(60), r.num(66)});
  draw(4, {r.num(100), r.num(84)});
}

// Mirrors drawLegacy call for call, and the two must be changed together: the test compares the
// number of commands as well as the pixels, so a call added to one side alone fails it even if it
// paints nothing.
void drawAs3(As3& s, ScriptValue g) {
  s.call(g, "lineStyle", {s.num(4), s.num(0x3366CC), s.num(1)});
  s.call(g, "beginFill", {s.num(0xF0A030), s.num(0.8)});
  s.call(g, "moveTo", {s.num(10), s.num(10)});
  s.call(g, "lineTo", {s.num(50), s.num(12)});
  s.call(g, "curveTo", {s.num(70), s.num(40), s.num(40), s.num(70)});
  s.call(g, "lineTo", {s.num(12), s.num(60)});
  s.call(g, "endFill", {});
  s.call(g, "lineStyle", {});
  ScriptValue m = s.make(abc_apilib::kClass_Matrix, {});
  s.call(m, "createGradientBox", {s.num(40), s.num(40), s.num(0.5), s.num(70), s.num(8)});
  s.call(g, "beginGradientFill",
         {s.str("linear"), s.array({0xFF0000, 0x0000FF}), s.array({1, 0.5}), s.array({0, 255}), m});
  s.call(g, "moveTo", {s.num(70), s.num(8)});
  s.call(g, "lineTo", {s.num(110), s.num(8)});
  s.call(g, "lineTo", {s.num(110), s.num(48)});
  s.call(g, "lineTo", {s.num(70), s.num(48)});
  s.call(g, "lineTo", {s.num(70), s.num(8)});
  s.call(g, "endFill", {});
  s.call(g, "lineStyle", {s.num(6), s.num(0x208040), s.num(0.6), kFalseValue, s.str("normal"), s.str("square"),
                          s.str("miter"), s.num(3)});
  s.call(g, "moveTo", {s.num(20), s.num(80)});
  s.call(g, "lineTo", {s.num(60), s.num(66)});
  s.call(g, "lineTo", {s.num(100), s.num(84)});
}

// Both drawings go through the same renderer, each on the "pad" clip of its own rig, so what is
// compared is only how the two script interfaces turn their arguments into commands.
TEST(LegacyDrawingNativesTest, ADrawingLooksAsTheSameDrawingThroughTheGraphicsClass) {
  LegacyDisplayRig legacyDrawn(8);
  drawLegacy(legacyDrawn);
  legacyDrawn.frame();

  LegacyDisplayRig as3Drawn(8);
  // Declared outside the lambda because the Graphics object holds a pointer to it and its list is
  // read again after the lambda returns.
  DrawingTarget target;
  test::inPlayer(as3Drawn.world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(as3Drawn.world.player());
    As3 s{core, core->makeToplevelForDomain(nullptr)};
    drawAs3(s, objectToValue(newGraphicsObject(s.top, nullptr, &target)));
  });
  // The list is null if no Graphics call asked for one, and the copy below dereferences it.
  ASSERT_TRUE(target.list);
  DisplayNode* pad = as3Drawn.node("pad");
  ASSERT_NE(pad, nullptr);
  // The list was made with `target` as its owner, so the clip gets a copy made for the clip's own
  // owner. The original stays as it was for the count comparison below.
  pad->setGraphics(VectorCommandList::copy(*target.list, pad->graphicsOwner()));
  as3Drawn.frame();

  ASSERT_NE(legacyDrawn.node("pad")->graphicsIfAny(), nullptr);
  EXPECT_EQ(legacyDrawn.node("pad")->graphicsIfAny()->commandCount(), target.list->commandCount());
  rastertest::writeSideBySidePng(legacyDrawn.pixels, as3Drawn.pixels, kRigW, kRigH, "legacy_drawing");
  // No tolerance is given, as both sides should yield the same commands. Two blank frames would
  // also pass this, which is why a painted pixel is checked next.
  EXPECT_EQ(maxDifference(legacyDrawn.pixels, as3Drawn.pixels), 0);
  // Something was drawn: the fill's middle is orange over the background.
  const uint32_t fill = legacyDrawn.pixels[size_t(35) * kRigW + 30];
  // A pixel's index is y * kRigW + x: (30, 35) is 4230, inside the first shape, and (2, 2) is 242,
  // in a corner that none of the shapes reach.
  EXPECT_NE(fill, legacyDrawn.pixels[size_t(2) * kRigW + 2]);
}

// A bitmap fill: the same noise on both sides, scaled by 2 and repeated
// over a box, then not repeated over a second box.
TEST(LegacyDrawingNativesTest, ABitmapFillLooksAsTheSameFillThroughTheGraphicsClass) {
  // Takes the move and line calls as parameters so that both script interfaces trace the identical
  // outline. The last line returns to the start, so the box is closed without help from the fill.
  auto box = [](auto&& move, auto&& line, double x0, double y0, double x1, double y1) {
    move(x0, y0);
    line(x1, y0);
    line(x1, y1);
    line(x0, y1);
    line(x0, y0);
  };
  LegacyDisplayRig legacyDrawn(8);
  {
    LegacyDisplayRig& r = legacyDrawn;
    const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
    LegacyValue bmp = r.make(LegacyDisplayClass::kBitmapData, {r.num(8), r.num(8), legacy::kLegacyTrue, r.num(0)});
    // The seed is fixed at 3, so the generator gives the same pixels on both sides; with differing
    // seeds the frames could not be compared. The last number, 15, selects all four channels.
    r.call(LegacyDisplayClass::kBitmapData, 19, bmp, {r.num(3), r.num(0), r.num(255), r.num(15)});
    auto move = [&](double x, double y) { r.call(kDraw, 3, pad, {r.num(x), r.num(y)}); };
    auto line = [&](double x, double y) { r.call(kDraw, 4, pad, {r.num(x), r.num(y)}); };
    // Each bitmap pixel covers 2 x 2 and the bitmap's origin sits on the box's corner (10, 10).
    // One tile is then 16 x 16, so the box of 50 x 40 needs a little over three tiles across and
    // two and a half down.
    LegacyValue m = r.object({{"a", r.num(2)}, {"b", r.num(0)}, {"c", r.num(0)}, {"d", r.num(2)}, {"tx", r.num(10)},
                              {"ty", r.num(10)}});
    // The repeat and smoothing arguments are left out here, as in the first beginBitmapFill call
    // below, so this also compares the defaults of the two interfaces.
    r.call(kDraw, 11, pad, {bmp, m});
    box(move, line, 10, 10, 60, 50);
    r.call(kDraw, 7, pad);
    r.call(kDraw, 11, pad, {bmp, legacy::kLegacyUndefined, legacy::kLegacyTrue, legacy::kLegacyFalse});
    box(move, line, 70, 10, 110, 50);
    r.call(kDraw, 7, pad);
    legacyDrawn.frame();
  }
  LegacyDisplayRig as3Drawn(8);
  DrawingTarget target;
  test::inPlayer(as3Drawn.world.player(), [&] {
    As3 s = As3::of(as3Drawn.world.player());
    ScriptValue g = objectToValue(newGraphicsObject(s.top, nullptr, &target));
    ScriptValue bmp = s.make(abc_apilib::kClass_BitmapData, {s.num(8), s.num(8), kTrueValue, s.num(0)});
    s.call(bmp, "noise", {s.num(3), s.num(0), s.num(255), s.num(15), kFalseValue});
    auto move = [&](double x, double y) { s.call(g, "moveTo", {s.num(x), s.num(y)}); };
    auto line = [&](double x, double y) { s.call(g, "lineTo", {s.num(x), s.num(y)}); };
    // The constructor takes a, b, c, d, tx and ty by position, the same values the legacy side
    // gives as named members.
    ScriptValue m = s.make(abc_apilib::kClass_Matrix, {s.num(2), s.num(0), s.num(0), s.num(2), s.num(10), s.num(10)});
    s.call(g, "beginBitmapFill", {bmp, m});
    box(move, line, 10, 10, 60, 50);
    s.call(g, "endFill", {});
    s.call(g, "beginBitmapFill", {bmp, kNullObjectValue, kFalseValue, kFalseValue});
    box(move, line, 70, 10, 110, 50);
    s.call(g, "endFill", {});
    DisplayNode* pad = as3Drawn.node("pad");
    pad->setGraphics(VectorCommandList::copy(*target.list, pad->graphicsOwner()));
  });
  as3Drawn.frame();
  rastertest::writeSideBySidePng(legacyDrawn.pixels, as3Drawn.pixels, kRigW, kRigH, "legacy_bitmap_fill");
  EXPECT_EQ(maxDifference(legacyDrawn.pixels, as3Drawn.pixels), 0);
  // Point (30, 30) lies in the first box and (2, 2) in neither, so this fails if the bitmap fill
  // painted nothing there.
  EXPECT_NE(legacyDrawn.pixels[size_t(30) * kRigW + 30], legacyDrawn.pixels[size_t(2) * kRigW + 2]);
}

// The scaling grid: set inside the drawing's bounds it answers true and
// reads back in pixels; one reaching the edge answers false; anything but
// a rectangle clears it.
TEST(LegacyDrawingNativesTest, TheScalingGrid) {
  LegacyDisplayRig r;
  r.installGeometryClasses();
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  auto rect = [&](double x, double y, double w, double h) {
    return r.object({{"x", r.num(x)}, {"y", r.num(y)}, {"width", r.num(w)}, {"height", r.num(h)}});
  };
  EXPECT_EQ(r.call(kDraw, 12, pad), legacy::kLegacyUndefined);
  // The grid is judged against the drawing's bounds, so the shape comes first: a filled box from
  // (0, 0) to (50, 40), with no line style that could widen it.
  r.call(kDraw, 1, pad, {r.num(0xFF)});
  r.call(kDraw, 3, pad, {r.num(0), r.num(0)});
  for (auto [x, y] : std::vector<std::pair<double, double>>{{50, 0}, {50, 40}, {0, 40}, {0, 0}})
    r.call(kDraw, 4, pad, {r.num(x), r.num(y)});
  r.call(kDraw, 7, pad);
  // Spans 10 to 40 across and 10 to 30 down, which leaves a margin on all four sides of the 50 x
  // 40 box.
  EXPECT_EQ(r.call(kDraw, 13, pad, {rect(10, 10, 30, 20)}), legacy::kLegacyTrue);
  LegacyObject* g = legacy::legacyObjectOf(r.call(kDraw, 12, pad));
  ASSERT_NE(g, nullptr);
  LegacyValue w = legacy::kLegacyUndefined;
  ASSERT_TRUE(r.rt->getMemberByCString(g, "width", &w));
  EXPECT_EQ(r.number(w), 30);
  // The node keeps the grid in twentieths of a pixel, so x = 10 is stored as 200, while the getter
  // above answers in pixels.
  EXPECT_EQ(r.node("pad")->instance().scale9Grid.xmin, 200);
  EXPECT_EQ(r.call(kDraw, 13, pad, {rect(0, 10, 30, 20)}), legacy::kLegacyFalse);  // reaches the edge
  // The 200 of the accepted grid is gone: a refused rectangle does not leave the earlier grid in
  // force.
  EXPECT_EQ(r.node("pad")->instance().scale9Grid.xmin, 0);
  EXPECT_EQ(r.call(kDraw, 13, pad, {rect(10, 10, -5, 20)}), legacy::kLegacyFalse);
  EXPECT_EQ(r.call(kDraw, 12, pad), legacy::kLegacyUndefined);
  // The very rectangle accepted above is refused once a second argument follows it, and again no
  // grid remains.
  EXPECT_EQ(r.call(kDraw, 13, pad, {rect(10, 10, 30, 20), r.num(1)}), legacy::kLegacyFalse);
  EXPECT_EQ(r.call(kDraw, 12, pad), legacy::kLegacyUndefined);
}

// From SWF 9 on a grid set by script marks the node as script's, so that
// its timeline no longer places it; older content's node stays unmarked.
TEST(LegacyDrawingNativesTest, ANewerMoviesGridMarksTheNodeAsScripts) {
  for (const auto& [version, marked] : std::vector<std::pair<uint8_t, bool>>{{8, false}, {9, true}, {10, true}}) {
    // A new rig for each version, because the version is given at construction and a mark left by
    // one round would spoil the check before the next.
    LegacyDisplayRig r(version);
    r.installGeometryClasses();
    const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
    DisplayNode* node = r.node("pad");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags() & nodeflag::kScripted, 0u) << int(version);
    LegacyValue grid = r.object({{"x", r.num(1)}, {"y", r.num(1)}, {"width", r.num(2)}, {"height", r.num(2)}});
    // Nothing has been drawn into "pad" here, so the answer is deliberately not looked at; only
    // the mark on the node matters.
    r.call(kDraw, 13, pad, {grid});
    EXPECT_EQ((node->flags() & nodeflag::kScripted) != 0, marked) << int(version);
  }
}

// Each command of a list as text: a gradient's fields through its records,
// every other command's bytes.
std::vector<std::string> drawingCommands(const VectorCommandList* list) {
  using L = VectorCommandList;
  std::vector<std::string> out;
  // A null list gives no lines, the same as an empty one. A clip that was never drawn into
  // therefore matches an expectation that appends nothing.
  for (const uint8_t* c = list ? list->first() : nullptr; c; c = list->next(c)) {
    std::string w = std::to_string(c[0]) + ":";
    // A gradient command holds pointers to its matrix and its stops. Their addresses differ
    // between two lists, so the values they point to are written out instead of the raw bytes.
    if (c[0] == kCmdGradientFill) {
      const auto* m = static_cast<const FixedMatrix*>(L::readPointer(c, 8));
      const auto* g = static_cast<const GradientRecord*>(L::readPointer(c, 16));
      w += std::to_string(c[4]) + "," + std::to_string(c[5]) + "," + std::to_string(L::readShort(c, 6)) + "," +
           std::to_string(L::readInt(c, 24)) + " stops " + std::to_string(g->count);
      for (int i = 0; i < g->count; ++i) w += " " + std::to_string(g->colors[i]) + "@" + std::to_string(g->ratios[i]);
      // The matrix's mode is part of the text, so a Float matrix does not match one of another
      // mode even when their numbers agree.
      w += " m " + std::to_string(m->a) + "," + std::to_string(m->b) + "," + std::to_string(m->c) + "," +
           std::to_string(m->d) + "," + std::to_string(m->tx) + "," + std::to_string(m->ty) + "," +
           std::to_string(int(m->mode));
    } else {
      // The second byte counts the command's length in units of four bytes: a value of 3 writes
      // out bytes 1 to 11.
      for (int i = 1; i < 4 * int8_t(c[1]); ++i) w += std::to_string(c[i]) + ".";
    }
    out.push_back(w);
  }
  return out;
}

using Commands = std::vector<std::string>;
using Draw = std::function<void(VectorCommandList&, VectorListOwner*)>;

// The commands the direct calls of `expected` append.
Commands expectedCommands(const Draw& expected) {
  DrawingTarget t;
  // Asking with `true` creates the list even if `expected` appends nothing, so the reference is
  // valid for the cases that expect no commands. The text is taken before `t` and its list go
  // away.
  expected(*t.graphicsList(true), &t);
  return drawingCommands(t.list.get());
}

FixedMatrix floatMatrix(double a, double b, double c, double d, int32_t tx, int32_t ty) {
  FixedMatrix m;
  m.mode = MatrixMode::Float;
  // FixedMatrix::set wants the translation first, whereas this function takes it last, in the
  // order of script's matrix members. The translation is in twentieths of a pixel.
  FixedMatrix::set(m, tx, ty, a, b, c, d);
  return m;
}

TEST(LegacyDrawingNativesTest, ArgumentRulesOfTheSwfVersions) {
  const double nan = std::nan("");
  // One row pairs a script call made in a movie of the given version with the direct list calls
  // that must leave the same commands. `what` names the row when it fails.
  struct Case {
    const char* what;
    uint8_t version;
    std::function<void(LegacyDisplayRig&, LegacyValue)> legacy;
    Draw expected;
  };
  // The rows capture this helper by reference, so it has to stay in scope until the loop at the
  // end has run them.
  auto on = [](LegacyDisplayRig& r, LegacyValue pad, uint32_t index, std::vector<LegacyValue> args) {
    r.call(kDraw, index, pad, std::move(args));
  };
  const std::vector<Case> cases = {
      {"line style with eight arguments in a SWF 7 movie: thickness, colour and alpha", 7,
       [&](LegacyDisplayRig& r, LegacyValue p) {
         // The five arguments after the alpha leave no trace in a SWF 7 movie, and the alpha of
         // 50.7 is cut to 50.
         on(r, p, 6, {r.num(4), r.num(0xFF), r.num(50.7), legacy::kLegacyTrue, r.str("none"), r.str("none"),
                      r.str("bevel"), r.num(5)});
       },
       [](VectorCommandList& l, VectorListOwner* o) { l.lineStyle(o, 4, 0xFF, false, 0, 0, 50); }},
      {"the same in a SWF 8 movie: hinting, no scaling, no caps, bevel joints, the limit", 8,
       [&](LegacyDisplayRig& r, LegacyValue p) {
         // Here the alpha keeps its fraction, 50.5, and the limit of 5 is stored as 1280, which is
         // 5 x 256, although the joints are bevelled.
         on(r, p, 6, {r.num(4), r.num(0xFF), r.num(50.5), legacy::kLegacyTrue, r.str("none"), r.str("none"),
                      r.str("bevel"), r.num(5)});
       },
       [](VectorCommandList& l, VectorListOwner* o) { l.lineStyle(o, 4, 0xFF, false, 0x157, 1280, 50.5f); }},
      {"a line style without a thickness is no line", 8, [&](LegacyDisplayRig& r, LegacyValue p) { on(r, p, 6, {}); },
       [](VectorCommandList& l, VectorListOwner* o) { l.lineStyle(o, 1, 0, true, 0, 0, 100); }},
      {"move-to with NaN draws from (0, 0)", 8,
       [&](LegacyDisplayRig& r, LegacyValue p) {
         on(r, p, 3, {r.num(nan), r.num(nan)});
         // Script gives pixels and the list receives twentieths: 2.5 becomes 50, and the string
         // "3" is converted to a number and becomes 60.
         on(r, p, 4, {r.num(2.5), r.str("3")});
       },
       [](VectorCommandList& l, VectorListOwner* o) {
         l.moveTo(o, 0, 0);
         l.lineTo(o, 50, 60);
       }},
      {"a fill without a colour is none; a SWF 7 alpha is whole", 7,
       [&](LegacyDisplayRig& r, LegacyValue p) {
         on(r, p, 1, {});
         on(r, p, 1, {r.num(0x00FF00), r.num(50.9)});
       },
       [](VectorCommandList& l, VectorListOwner* o) {
         l.beginFill(o, 0xFFFFFF, true, 100);
         l.beginFill(o, 0x00FF00, false, 50);
       }},
      {"a gradient of type Linear does nothing (the type is case-sensitive)", 8,
       [&](LegacyDisplayRig& r, LegacyValue p) {
         // The arrays match in length and the box is complete, so the capital letter is the only
         // thing that can make this call do nothing.
         on(r, p, 2, {r.str("Linear"), r.numbers({1, 2}), r.numbers({100, 100}), r.numbers({0, 255}),
                      r.object({{"matrixType", r.str("box")}, {"x", r.num(0)}, {"y", r.num(0)}, {"w", r.num(10)},
                                {"h", r.num(10)}, {"r", r.num(0)}})});
       },
       [](VectorCommandList&, VectorListOwner*) {}},
      {"a gradient without arguments ends the fill", 8, [&](LegacyDisplayRig& r, LegacyValue p) { on(r, p, 2, {}); },
       [](VectorCommandList& l, VectorListOwner* o) {
         l.beginGradientFill(o, true, 0, nullptr, nullptr, nullptr, FixedMatrix{}, 1, 0, 0);
       }},
      {"a gradient whose arrays differ in length does nothing", 8,
       [&](LegacyDisplayRig& r, LegacyValue p) {
         // Three colours stand against two alphas and two ratios; the call is dropped whole
         // instead of being cut to the shortest array.
         on(r, p, 2, {r.str("radial"), r.numbers({1, 2, 3}), r.numbers({100, 100}), r.numbers({0, 255}),
                      r.object({{"a", r.num(1)}, {"b", r.num(0)}, {"c", r.num(0)}, {"d", r.num(1)}, {"tx", r.num(0)},
                                {"ty", r.num(0)}})});
       },
       [](VectorCommandList&, VectorListOwner*) {}},
      {"twenty stops in a SWF 8 movie give sixteen; a radial's focal point and spread enter the flags", 8,
       [&](LegacyDisplayRig& r, LegacyValue p) {
         std::vector<double> colours, alphas, ratios;
         for (int i = 0; i < 20; ++i) colours.push_back(i * 0x10101), alphas.push_back(100), ratios.push_back(i * 10);
         on(r, p, 2, {r.str("radial"), r.numbers(colours), r.numbers(alphas), r.numbers(ratios),
                      r.object({{"a", r.num(0.5)}, {"b", r.num(0)}, {"c", r.num(0)}, {"d", r.num(0.25)},
                                {"tx", r.num(10)}, {"ty", r.num(-4)}}),
                      r.str("reflect"), r.str("linearRGB"), r.num(-0.5)});
       },
       [](VectorCommandList& l, VectorListOwner* o) {
         // The list takes ratios, alphas and colours in that order, the reverse of script's. Only
         // the first sixteen of the twenty stops are expected.
         uint32_t colours[16], ratios[16];
         float alphas[16];
         for (int i = 0; i < 16; ++i) colours[i] = uint32_t(i * 0x10101), ratios[i] = uint32_t(i * 10), alphas[i] = 100;
         // The translation (10, -4) becomes (200, -80). The focal point -0.5 is stored as -127 in
         // nine bits, which is 0x181, so the whole flag word is 0xB81.
         l.beginGradientFill(o, false, 16, ratios, alphas, colours, floatMatrix(0.5, 0, 0, 0.25, 200, -80), 0,
                             0x800 | 0x200 | (-127 & 0x1FF), 0);
       }},
      {"below SWF 8 eight stops at most, only numbers count, and the older matrix form", 7,
       [&](LegacyDisplayRig& r, LegacyValue p) {
         // The string "255" is not converted here and counts as colour 0, unlike the string
         // coordinate in the move-to row. The alpha 40.5 is cut to 40.
         on(r, p, 9, {r.str("linear"), r.array({r.num(0xFF), r.str("255")}), r.numbers({100, 40.5}),
                      r.numbers({0, 255}),
                      r.object({{"a", r.num(32768)}, {"b", r.num(0)}, {"d", r.num(0)}, {"e", r.num(16384)},
                                {"g", r.num(5)}, {"h", r.num(6)}})});
       },
       [](VectorCommandList& l, VectorListOwner* o) {
         uint32_t colours[2] = {0xFF, 0}, ratios[2] = {0, 255};
         float alphas[2] = {100, 40};
         FixedMatrix m;
         // This matrix stays in its default mode. Its scales are the script's times 20 / 32768, so
         // 32768 becomes 20 and 16384 becomes 10, and the translation (5, 6) becomes (100, 120).
         FixedMatrix::set(m, 100, 120, 20, 0, 0, 10);
         l.beginGradientFill(o, true, 2, ratios, alphas, colours, m, 0, 0, 1);
       }},
  };
  for (const Case& c : cases) {
    // A new rig for each row gives the movie the row's version and a clip with no commands left
    // over from the row before.
    LegacyDisplayRig r(c.version);
    const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
    c.legacy(r, pad);
    EXPECT_EQ(drawingCommands(r.node("pad")->graphicsIfAny()), expectedCommands(c.expected)) << c.what;
  }
}

TEST(LegacyDrawingNativesTest, ClearEndAndReceivers) {
  LegacyDisplayRig r;
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  r.call(kDraw, 1, pad, {r.num(0xFF)});
  r.call(kDraw, 3, pad, {r.num(1), r.num(1)});
  r.call(kDraw, 7, pad);
  EXPECT_EQ(r.node("pad")->graphicsIfAny()->commandCount(), 3u);
  r.call(kDraw, 8, pad);
  // Clearing empties the list but keeps it, so graphicsIfAny is still not null here; a clip that
  // was never drawn into has no list at all.
  EXPECT_EQ(r.node("pad")->graphicsIfAny()->commandCount(), 0u);
  // Too few coordinates, unknown indices and receivers that are no clip change nothing.
  r.call(kDraw, 4, pad, {r.num(1)});
  r.call(kDraw, 10, pad, {r.num(1), r.num(2)});
  // A curve needs four numbers; with three, nothing is appended, not even a line to the first
  // point.
  r.call(kDraw, 5, pad, {r.num(1), r.num(2), r.num(3)});
  EXPECT_EQ(r.node("pad")->graphicsIfAny()->commandCount(), 0u);
  r.call(kDraw, 3, r.object({}), {r.num(1), r.num(1)});
  r.call(kDraw, 3, r.num(4), {r.num(1), r.num(1)});
  // Null means more than an empty list would: no drawing call ever reached this clip, so those
  // with unfit receivers did not fall through to it.
  EXPECT_EQ(r.node("other")->graphicsIfAny(), nullptr);
}

}  // namespace
}  // namespace qz::legacytest
