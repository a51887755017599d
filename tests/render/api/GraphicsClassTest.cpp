// pryle.display:Graphics as scripts call it: the commands and units its
// natives append, the argument checks and their errors (2004, 2007, 2008),
// gradients without ratios or with mismatched arrays, line style flags and
// miter limits, copyFrom, and a circle drawn through the class, rasterised
// and compared with cairo filling the same circle.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "security/SecurityContext.h"
#include "player/PlayerVmCore.h"
#include "render/api/GraphicsObject.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/vector/GraphicsEdges.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "support/render/RasterTestSupport.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/abc/ClassTable.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/TryFrame.h"
#include "support/vm/ScriptCalls.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;
using test::Thrown;
using L = VectorCommandList;
using namespace abc_apilib;

// Stands in for a display object: it is both the target a Graphics object draws into and the owner
// its command list is built with. Tests hold it on the stack and read `list` and `changes`
// directly, so they see what the script calls left behind without going through the script side.
struct TestTarget : GraphicsTarget, VectorListOwner {
  VectorCommandList* graphicsList(bool create) override {
    // The list is made on the first call that asks for creation. With `create` false and nothing
    // drawn yet the result is null, so an untouched target has a null `list`, which is a different
    // state from an empty list.
    if (!list && create) list = std::make_unique<VectorCommandList>(this);
    return list.get();
  }
  VectorListOwner* graphicsOwner() override { return this; }
  // Takes ownership and replaces the old list. A null pointer is a valid argument and leaves the
  // target without a list. Replacing counts as a change, just like a drawing notice.
  void setGraphicsList(std::unique_ptr<VectorCommandList> l) override {
    list = std::move(l);
    changes++;
  }
  void drawingChanged() override { changes++; }
  std::unique_ptr<VectorCommandList> list;
  // Raised by both a replaced list and a drawing notice, so a test should compare it before and
  // after a step rather than expect an exact number.
  int changes = 0;
};

// Script-side access for these tests, built as an aggregate in the order core, toplevel, player;
// reordering the fields breaks the braces in inScript. Its values are script values, so it is to
// be used only inside the body that inScript runs.
struct Script {
  PlayerVmCore* core;
  PlayerToplevel* top;
  Player* player = nullptr;

  ScriptValue num(double d) { return doubleToValue(core, d); }
  // A null C string becomes script null, which lets a table row pass null for a string argument by
  // writing nullptr.
  ScriptValue str(const char* s) { return s ? stringToValue(core->internLatin1Chars(s)) : kNullObjectValue; }
  // Makes a new Graphics object at each call, bound to the target's address. Two calls with one
  // target give two objects that draw into the same list.
  ScriptValue graphics(TestTarget& t) { return objectToValue(newGraphicsObject(top, nullptr, &t)); }
  // The Array is constructed empty and filled by push, one value at a time. Passing the values to
  // the constructor would go wrong for a single number, which Array takes as a length: array({1})
  // must hold the element 1, not one empty slot.
  ScriptValue array(std::initializer_list<double> values) {
    ClassClosure* c = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(c)};
    ScriptValue a = c->construct(0, argv);
    for (double v : values) call(a, "push", {num(v)});
    return a;
  }
  // A Vector of Number, created at its final length and then filled by index. The cast to
  // DoubleVectorObject is right only because the element class passed in is Number; the int
  // version below pairs Int with IntVectorObject in the same way.
  ScriptValue numbers(std::vector<double> values) {
    ClassClosure* number = top->builtinClass(builtinClassIndex(BuiltinClass::Number));
    auto* v = static_cast<DoubleVectorObject*>(VectorClass::createVector(top, number, uint32_t(values.size())));
    for (uint32_t i = 0; i < values.size(); ++i) v->put(i, values[i]);
    return objectToValue(v);
  }
  ScriptValue ints(std::vector<int32_t> values) {
    ClassClosure* cls = top->builtinClass(builtinClassIndex(BuiltinClass::Int));
    auto* v = static_cast<IntVectorObject*>(VectorClass::createVector(top, cls, uint32_t(values.size())));
    for (uint32_t i = 0; i < values.size(); ++i) v->put(i, values[i]);
    return objectToValue(v);
  }
  // Slot 0 of argv carries the class itself and the arguments start at slot 1, while `n` counts
  // the arguments alone. Nine slots therefore allow at most eight arguments; grow the array before
  // passing more.
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args) {
    ClassClosure* c = top->apiClasses()->get(uint32_t(index));
    ScriptValue argv[9] = {objectToValue(c)};
    int32_t n = 0;
    for (ScriptValue a : args) argv[++n] = a;
    return c->construct(n, argv);
  }
  // The element class is the interface IGraphicsData, so items of different classes (stroke, fill,
  // path) fit in one vector, in the order given.
  ScriptValue dataVector(std::initializer_list<ScriptValue> items) {
    ClassClosure* element = top->apiClasses()->get(uint32_t(abc_apilib::kClass_IGraphicsData));
    auto* v = static_cast<ObjectVectorObject*>(VectorClass::createVector(top, element, uint32_t(items.size())));
    uint32_t i = 0;
    for (ScriptValue item : items) v->put(i++, item);
    return objectToValue(v);
  }
  ScriptValue get(ScriptValue obj, const char* name) {
    return top->getPublicProperty(obj, core->internLatin1Chars(name));
  }
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(core, v)); }
  ScriptValue call(ScriptValue obj, const char* name, std::initializer_list<ScriptValue> args) {
    return test::callPublicMethod(core, top, obj, name, args);
  }
  // Runs the body under a native try frame. When it throws, the handler turns the thrown value
  // into a Thrown with class name and id; when it does not, the default Thrown comes back, whose
  // `thrown` is false. Both outcomes can thus be checked without ending the test.
  template <class Body>
  Thrown thrown(Body&& body) {
    Thrown t;
    guardScript(core, kTryFrameNative, [&] { body(); },
                [&](ThrownValue* record) { t = test::describeThrown(core, record->value()); });
    return t;
  }
};

// Gives each call its own player and toplevel, so no script state carries over between tests. The
// body runs in a lambda, which means a failing ASSERT inside it leaves that lambda only; the world
// is still torn down in the normal way.
template <class Body>
void inScript(Body&& body) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    PlayerToplevel* top = core->makeToplevelForDomain(nullptr);
    Script s{core, top, &world.player()};
    body(s);
  });
}

// The commands of a list as "kind:operand,operand" words, for comparing.
std::vector<std::string> commands(const VectorCommandList* list) {
  std::vector<std::string> out;
  // A null list and a list without commands both give an empty result. Tests that must tell them
  // apart look at the target's `list` pointer instead.
  for (const uint8_t* c = list ? list->first() : nullptr; c; c = list->next(c)) {
    std::string w = std::to_string(c[0]) + ":";
    switch (c[0]) {
      case kCmdSolidFill:
        // Prints the marker flag, the alpha and the colour. Alpha is stored in units of 1/25500,
        // so 0.5 prints as 12750 and 1 as 25500. The colour goes through uint32_t so that it can
        // never print as negative.
        w += std::to_string(c[4]) + "," + std::to_string(L::readShort(c, 6)) + "," +
             std::to_string(uint32_t(L::readInt(c, 8)));
        break;
      case kCmdMoveTo:
      case kCmdLineTo:
        w += std::to_string(L::readInt(c, 4)) + "," + std::to_string(L::readInt(c, 8));
        break;
      case kCmdCurveTo:
        // Four ints at byte offsets 4, 8, 12 and 16: the control point's x and y, then the end
        // point's. The comma is left out after the last.
        for (int k = 0; k < 4; k++) w += std::to_string(L::readInt(c, 4 + 4 * k)) + (k < 3 ? "," : "");
        break;
      case kCmdLineStyle:
        // The order is no-line flag, miter limit, style flags, width in twips, alpha; the wanted
        // strings of the line style tests follow it.
        w += std::to_string(c[2]) + "," + std::to_string(L::readUShort(c, 4)) + "," +
             std::to_string(L::readUShort(c, 6)) + "," + std::to_string(L::readUShort(c, 8)) + "," +
             std::to_string(L::readShort(c, 10));
        break;
      // Other kinds print as their number and a colon with no operands, such as "7:" for endFill.
      // A comparison therefore proves that such a command is there and where, but nothing about
      // its contents.
      default:
        break;
    }
    out.push_back(w);
  }
  return out;
}

using V = std::vector<std::string>;

TEST(GraphicsClassTest, CallsBecomeCommandsInTwips) {
  inScript([](Script& s) {
    TestTarget t;
    ScriptValue g = s.graphics(t);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    s.call(g, "beginFill", {uintToValue(0x123456), s.num(0.5)});
    s.call(g, "moveTo", {s.num(0.125), s.num(-0.375)});  // 2.5 and -7.5 twips round to even
    // Twenty times 1e12 is far past the int range, so y is expected at 2147483647 rather than
    // wrapped round.
    s.call(g, "lineTo", {s.num(nan), s.num(1e12)});           // NaN is 0, huge saturates
    s.call(g, "curveTo", {s.num(1), s.num(2), s.num(3), s.num(4)});
    // The all-ones colour sets the flag that prints first, and the stored colour keeps the low 24
    // bits: 0xFFFFFF, or 16777215.
    s.call(g, "beginFill", {uintToValue(0xFFFFFFFF), s.num(1)});  // the marker colour
    s.call(g, "endFill", {});
    EXPECT_EQ(commands(t.list.get()), (V{"0:0,12750,1193046", "2:2,-8", "3:0,2147483647", "4:20,40,60,80",
                                         "0:1,25500,16777215", "7:"}));
    s.call(g, "clear", {});
    EXPECT_TRUE(commands(t.list.get()).empty());
  });
}

TEST(GraphicsClassTest, LineStylesTheirFlagsAndMiterLimits) {
  inScript([](Script& s) {
    struct Case {
      const char* name;
      // A row must give exactly three strings, as the loop reads it[0] to it[2] with no length
      // check.
      std::initializer_list<const char*> strings;  // scaleMode, caps, joints
      double thickness, miter;
      // Width is thickness times 20, so 2 gives 40, and the cap of 255 gives 5100. The miter limit
      // is multiplied by 256 and truncated: 10.7 gives 2739.2, stored as 2739, while 0.5 is first
      // raised to 1 and gives 256. With a joint other than miter the limit stays 0.
      const char* want;  // noLine, miter, flags, width, alpha
    } cases[] = {
        {"defaults", {"normal", nullptr, nullptr}, 2, 3, "6:0,0,0,40,25500"},
        {"half a point is a hairline", {"normal", nullptr, nullptr}, 0.5, 3, "6:0,0,0,0,25500"},
        {"past 255 points is 255", {"normal", nullptr, nullptr}, 300, 3, "6:0,0,0,5100,25500"},
        {"NaN ends lines", {"normal", nullptr, nullptr}, NAN, 3, "6:1,0,0,0,25500"},
        {"miter below one is one", {"none", "none", "miter"}, 1, 0.5, "6:0,256,358,20,25500"},
        {"miter kept in 8.8", {"vertical", "square", "miter"}, 1, 10.7, "6:0,2739,674,20,25500"},
        {"bevel keeps no limit", {"horizontal", "round", "bevel"}, 1, 10, "6:0,0,20,20,25500"},
    };
    for (const Case& c : cases) {
      // A new target for each row keeps one style in each list, so the comparison is with a single
      // command.
      TestTarget t;
      ScriptValue g = s.graphics(t);
      auto it = c.strings.begin();
      // The arguments are thickness, colour, alpha, pixel hinting, scale mode, caps, joints and
      // miter limit. Colour, alpha and hinting are fixed, which is why every row ends in 25500.
      s.call(g, "lineStyle", {s.num(c.thickness), uintToValue(0), s.num(1), kFalseValue, s.str(it[0]),
                              s.str(it[1]), s.str(it[2]), s.num(c.miter)});
      EXPECT_EQ(commands(t.list.get()), V{c.want}) << c.name;
    }
  });
}

TEST(GraphicsClassTest, BadArgumentsRaiseTheirErrors) {
  inScript([](Script& s) {
    // All rows draw into this one target on purpose: the check after the loop can then show that
    // the refused calls appended nothing.
    TestTarget t;
    ScriptValue g = s.graphics(t);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ScriptValue colours = s.array({0xFF0000, 0x0000FF});
    struct Case {
      const char* name;
      // The lambdas capture by reference and are called later, in the loop below, while everything
      // they use is still in scope.
      std::function<void()> call;
      const char* cls;
      int32_t id;
    } cases[] = {
        {"drawRect NaN width", [&] { s.call(g, "drawRect", {s.num(0), s.num(0), s.num(nan), s.num(1)}); },
         "ArgumentError", 2004},
        {"drawRoundRect NaN ellipse", [&] {
           s.call(g, "drawRoundRect", {s.num(0), s.num(0), s.num(1), s.num(1), s.num(nan), s.num(nan)});
         }, "ArgumentError", 2004},
        {"gradient without a type", [&] {
           // The colours are valid here, so the missing type is the only reason for the error. The
           // next row turns this round, with a valid type and no colours.
           s.call(g, "beginGradientFill", {kNullObjectValue, colours, kNullObjectValue, kNullObjectValue});
         }, "TypeError", 2007},
        {"gradient without colours", [&] {
           s.call(g, "beginGradientFill", {s.str("linear"), kNullObjectValue, kNullObjectValue, kNullObjectValue});
         }, "TypeError", 2007},
        {"gradient of another type", [&] {
           s.call(g, "beginGradientFill", {s.str("conic"), colours, kNullObjectValue, kNullObjectValue});
         }, "ArgumentError", 2008},
        {"path data of odd length", [&] { s.call(g, "drawPath", {s.ints({1, 2}), s.numbers({0, 0, 1})}); },
         "ArgumentError", 2004},
        {"path winding", [&] { s.call(g, "drawPath", {s.ints({1}), s.numbers({0, 0}), s.str("around")}); },
         "ArgumentError", 2008},
        {"seven vertex values", [&] { s.call(g, "drawTriangles", {s.numbers({0, 0, 1, 0, 1, 1, 2})}); },
         "ArgumentError", 2004},
        {"four values without indices", [&] { s.call(g, "drawTriangles", {s.numbers({0, 0, 1, 0})}); },
         "ArgumentError", 2004},
        {"culling", [&] {
           // Six vertex values without indices are accepted, as the last call of this test shows,
           // so the culling string alone causes the error.
           s.call(g, "drawTriangles", {s.numbers({0, 0, 1, 0, 1, 1}), kNullObjectValue, kNullObjectValue,
                                       s.str("both")});
         }, "ArgumentError", 2008},
    };
    for (const Case& c : cases) {
      // Catching the error here lets the loop go on to the next row; the row's name in each
      // message tells which one failed.
      Thrown th = s.thrown(c.call);
      EXPECT_TRUE(th.thrown) << c.name;
      EXPECT_EQ(th.className, c.cls) << c.name;
      EXPECT_EQ(th.id, c.id) << c.name;
    }
    // Six values without indices draw one triangle; nothing was appended by the refused calls.
    EXPECT_FALSE(s.thrown([&] { s.call(g, "drawTriangles", {s.numbers({0, 0, 1, 0, 1, 1})}); }).thrown);
    // The triangle command is preceded by a move to the origin, as the path command is in the
    // drawGraphicsData test.
    EXPECT_EQ(commands(t.list.get()), (V{"2:0,0", "11:"}));
  });
}

TEST(GraphicsClassTest, GradientStopsRatiosAndMismatchedArrays) {
  inScript([](Script& s) {
    // Looks at the first command only and returns null both when there is no list and when that
    // command is not a gradient. The record is reached through a pointer stored at byte 16 of the
    // command, so use the result while the target and its list are still alive.
    auto gradientOf = [&](TestTarget& t) -> const GradientRecord* {
      const uint8_t* c = t.list ? t.list->first() : nullptr;
      return c && c[0] == kCmdGradientFill ? static_cast<const GradientRecord*>(L::readPointer(c, 16)) : nullptr;
    };
    {
      TestTarget t;  // three stops without ratios: 0, 127, 255
      s.call(s.graphics(t), "beginGradientFill",
             {s.str("linear"), s.array({0xFF0000, 0x00FF00, 0x0000FF}), s.array({1, 0.5, 0}), kNullObjectValue});
      const GradientRecord* r = gradientOf(t);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->count, 3);
      // The ratios are spread evenly and truncated: the middle stop is 255 * 1 / 2 = 127.5, stored
      // as 127.
      EXPECT_EQ((std::vector<int>{r->ratios[0], r->ratios[1], r->ratios[2]}), (std::vector<int>{0, 127, 255}));
      // Alpha 0.5 of 255 is 127.5, truncated to 0x7F, and sits in the top byte above the colour
      // 0x00FF00.
      EXPECT_EQ(r->colors[1], 0x7F00FF00u);
    }
    {
      TestTarget t;  // two colours, one alpha: nothing, no error
      s.call(s.graphics(t), "beginGradientFill",
             {s.str("linear"), s.array({0xFF0000, 0x0000FF}), s.array({1}), kNullObjectValue});
      EXPECT_EQ(gradientOf(t), nullptr);
    }
    {
      TestTarget t;  // seventeen colours: the first sixteen
      ScriptValue c = s.array({});
      for (int i = 0; i < 17; i++) s.call(c, "push", {s.num(i)});
      s.call(s.graphics(t), "beginGradientFill", {s.str("radial"), c, kNullObjectValue, kNullObjectValue});
      ASSERT_TRUE(gradientOf(t));
      EXPECT_EQ(gradientOf(t)->count, 16);
    }
    {
      TestTarget t;  // a ratio of 256 makes the list refuse the fill
      // Alphas are left null, which the seventeen-colour case above shows to be accepted, so the
      // ratio is the only thing that can make this fill be refused.
      s.call(s.graphics(t), "beginGradientFill",
             {s.str("linear"), s.array({1, 2}), kNullObjectValue, s.array({0, 256})});
      EXPECT_EQ(gradientOf(t), nullptr);
    }
  });
}

TEST(GraphicsClassTest, CopyFromCopiesAndCopyingItselfEmpties) {
  inScript([](Script& s) {
    TestTarget a, b;
    ScriptValue ga = s.graphics(a), gb = s.graphics(b);
    s.call(ga, "drawRect", {s.num(1), s.num(2), s.num(3), s.num(4)});
    s.call(gb, "copyFrom", {ga});
    // This must come before the self-copy below, which drops the list of `a`.
    EXPECT_EQ(commands(b.list.get()), commands(a.list.get()));
    // In twips the rectangle runs from x 20 to 80 and y 40 to 120. It starts at the top left
    // corner, goes right, down and left, and closes with a line back to the start.
    EXPECT_EQ(commands(b.list.get()), (V{"2:20,40", "3:80,40", "3:80,120", "3:20,120", "3:20,40"}));
    s.call(ga, "copyFrom", {ga});
    // The list itself is gone, not merely emptied; commands() could not show the difference. A
    // null source does the same to `b` below.
    EXPECT_EQ(a.list, nullptr);
    s.call(gb, "copyFrom", {kNullObjectValue});
    EXPECT_EQ(b.list, nullptr);
  });
}

TEST(GraphicsClassTest, RoundRectangleCorners) {
  inScript([](Script& s) {
    TestTarget square, complex;
    // No ellipse: a plain rectangle from the bottom-right corner.
    s.call(s.graphics(square), "drawRoundRect", {s.num(0), s.num(0), s.num(100), s.num(50), s.num(0)});
    // The order differs from drawRect: bottom right, bottom left, top left, top right and back, in
    // twips of a 100 by 50 rectangle.
    EXPECT_EQ(commands(square.list.get()), (V{"2:2000,1000", "3:0,1000", "3:0,0", "3:2000,0", "3:2000,1000"}));
    // Top radii of 80 on a 100-pixel square become 50; no line where a side has no length left.
    s.call(s.graphics(complex), "drawRoundRectComplex",
           {s.num(0), s.num(0), s.num(100), s.num(100), s.num(80), s.num(80), s.num(0), s.num(0)});
    // A radius of 50 is 1000 twips and each quarter is two quadratics meeting at 45 degrees. The
    // meeting point lies 1000 * (1 - 0.7071) = 293 from the edges and the control points 1000 * (1
    // - 0.4142) = 586 along them. The right corner mirrors this: 2000 - 586 = 1414 and 2000 - 293
    // = 1707. The two radii use up the whole top side, so no line joins the corners.
    EXPECT_EQ(commands(complex.list.get()),
              (V{"2:2000,2000", "3:0,2000", "3:0,1000", "4:0,586,293,293", "4:586,0,1000,0", "4:1414,0,1707,293",
                 "4:2000,586,2000,1000", "3:2000,2000"}));
  });
}

// A bitmap fill over a BitmapData's pixels: drawn through its matrix (texels
// to pixels times twenty), redrawn when the pixels change, refused when null
// or disposed.
TEST(GraphicsClassTest, BitmapFillsDrawTheBitmapDataPixels) {
  inScript([](Script& s) {
    TestTarget t;
    ScriptValue g = s.graphics(t);
    ScriptValue bd = s.make(kClass_BitmapData, {uintToValue(2), uintToValue(1), kFalseValue, uintToValue(0xFF3366)});
    s.call(bd, "setPixel", {uintToValue(1), uintToValue(0), uintToValue(0x00AA00)});
    // A scale of 8 makes each texel an 8 by 8 block: the first covers columns 0 to 7, the second
    // columns 8 to 15. The rectangle and the surface are 16 by 8 to match.
    ScriptValue m = s.make(kClass_Matrix, {s.num(8), s.num(0), s.num(0), s.num(8), s.num(0), s.num(0)});
    // Smoothing is off so that pixels take a texel's exact colour; with blending the exact
    // comparisons below would not be certain to hold.
    s.call(g, "beginBitmapFill", {bd, m, kTrueValue, kFalseValue});
    s.call(g, "drawRect", {s.num(0), s.num(0), s.num(16), s.num(8)});
    GraphicsWalk walk;
    walk.renderScale = 4;
    // Twips become quarter pixels: 20 twips are one pixel, and 20 * 0.2 = 4, the render scale. The
    // same 4 goes to setTarget, so change the three together.
    FixedMatrix::setScaleFloat(walk.matrix, 0.2f, 0.2f);
    GraphicsRenderData data;
    // `data` is declared before the context and outlives the paint, since the context is given the
    // edges that `data` holds.
    buildGraphicsEdges(*t.list, walk, data);
    auto surface = CpuBitmapSurface::create(16, 8, kPixelPremultiplied32);
    surface->fill(0);
    RenderContext ctx;
    ctx.setTarget(surface.get(), nullptr, 4);
    ASSERT_TRUE(ctx.addEdges(data.chain()));
    ctx.paint();
    EXPECT_EQ(surface->row32(4)[3], 0xFFFF3366u);
    // Column 12 divided by 8 is 1.5, which falls in the second texel, the one set to green. The
    // bitmap is opaque, so its alpha is 0xFF.
    EXPECT_EQ(surface->row32(4)[12], 0xFF00AA00u);
    const int before = t.changes;
    // No Graphics method is called here. The count can rise only if the change of a pixel reaches
    // the target through the fill that uses the bitmap.
    s.call(bd, "setPixel", {uintToValue(0), uintToValue(0), uintToValue(0)});
    EXPECT_GT(t.changes, before);  // the node redraws

    Thrown none = s.thrown([&] { s.call(g, "beginBitmapFill", {kNullObjectValue}); });
    EXPECT_EQ(none.id, 2007);
    s.call(bd, "dispose", {});
    Thrown disposed = s.thrown([&] { s.call(g, "beginBitmapFill", {bd}); });
    EXPECT_EQ(disposed.id, 2015);
    EXPECT_EQ(disposed.className, "ArgumentError");
  });
}

// A textured drawTriangles over a solid fill: the bitmap's transparency is
// scanned once and kept while its pixels stay, and a change (also one made
// while the bitmap is locked) is seen on the next frame: the fill below
// shows through a texel made clear.
TEST(GraphicsClassTest, TexturedTrianglesSeeTheirBitmapsTransparencyChange) {
  inScript([](Script& s) {
    TestTarget t;
    ScriptValue g = s.graphics(t);
    // The bitmap is made transparent but starts with every texel opaque. Without the alpha channel
    // the later write of 0 could not make a texel clear.
    ScriptValue bd = s.make(kClass_BitmapData, {uintToValue(2), uintToValue(1), kTrueValue, uintToValue(0xFFFF3366)});
    s.call(g, "beginFill", {uintToValue(0x0000FF)});
    s.call(g, "drawRect", {s.num(0), s.num(0), s.num(16), s.num(8)});
    s.call(g, "beginBitmapFill", {bd});
    // Two triangles split the rectangle along the diagonal from the top left to the bottom right.
    // The texture coordinates run from 0 to 1 across it, so the first texel fills the left half
    // and the second the right half; no matrix is needed on the fill.
    s.call(g, "drawTriangles", {s.numbers({0, 0, 16, 0, 16, 8, 0, 8}), s.ints({0, 1, 2, 0, 2, 3}),
                                s.numbers({0, 0, 1, 0, 1, 1, 0, 1})});
    // Draws one frame: edges and surface are built anew from the same command list. What persists
    // between calls is the list and the bitmap, which is what this test is about.
    auto paint = [&] {
      GraphicsWalk walk;
      walk.renderScale = 4;
      FixedMatrix::setScaleFloat(walk.matrix, 0.2f, 0.2f);
      GraphicsRenderData data;
      buildGraphicsEdges(*t.list, walk, data);
      auto surface = CpuBitmapSurface::create(16, 8, kPixelPremultiplied32);
      surface->fill(0);
      RenderContext ctx;
      ctx.setTarget(surface.get(), nullptr, 4);
      // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
      // return the surface.
      EXPECT_TRUE(ctx.addEdges(data.chain()));
      ctx.paint();
      return surface;
    };
    // The second pass draws with nothing changed, so a result kept from the first frame has to
    // give the same pixels. Column 3 in row 2 lies in the lower left triangle and column 12 in row
    // 5 in the upper right one, so both triangles are checked.
    for (int frame = 0; frame < 2; frame++) {
      auto opaque = paint();
      EXPECT_EQ(opaque->row32(2)[3], 0xFFFF3366u) << frame;
      EXPECT_EQ(opaque->row32(5)[12], 0xFFFF3366u) << frame;
    }
    s.call(bd, "lock", {});
    // setPixel32 writes the alpha as well, so 0 makes the second texel fully clear; setPixel would
    // change the colour alone.
    s.call(bd, "setPixel32", {uintToValue(1), uintToValue(0), uintToValue(0)});
    s.call(bd, "unlock", {});
    auto clear = paint();
    rastertest::writePng(*clear, "graphics_class_triangles_clear_texel");
    EXPECT_EQ(clear->row32(2)[3], 0xFFFF3366u);
    // The solid blue rectangle drawn first shows through at full strength, while the untouched
    // first texel still hides it in the line above.
    EXPECT_EQ(clear->row32(5)[12], 0xFF0000FFu);
  });
}

// A circle through drawCircle, filled and painted, against cairo's circle;
// drawCircle is drawRoundRect with the diameter as its corner ellipse.
TEST(GraphicsClassTest, CirclesAgreeWithCairo) {
  inScript([](Script& s) {
    TestTarget circle, round;
    ScriptValue g = s.graphics(circle);
    s.call(g, "beginFill", {uintToValue(0x2050A0), s.num(1)});
    s.call(g, "drawCircle", {s.num(32), s.num(30), s.num(24.5)});
    ScriptValue h = s.graphics(round);
    s.call(h, "beginFill", {uintToValue(0x2050A0), s.num(1)});
    // The same circle as a box: the corner is 32 - 24.5 = 7.5 and 30 - 24.5 = 5.5, the side and
    // both ellipse axes 2 * 24.5 = 49. The command lists must match exactly, so only one of the
    // two needs to be rasterised.
    s.call(h, "drawRoundRect", {s.num(7.5), s.num(5.5), s.num(49), s.num(49), s.num(49), s.num(49)});
    EXPECT_EQ(commands(circle.list.get()), commands(round.list.get()));

    GraphicsWalk walk;
    walk.renderScale = 4;
    FixedMatrix::setScaleFloat(walk.matrix, 0.2f, 0.2f);
    GraphicsRenderData data;
    buildGraphicsEdges(*circle.list, walk, data);
    auto surface = CpuBitmapSurface::create(64, 64, kPixelPremultiplied32);
    surface->fill(0);
    RenderContext ctx;
    ctx.setTarget(surface.get(), nullptr, 4);
    ASSERT_TRUE(ctx.addEdges(data.chain()));
    ctx.paint();
    rastertest::writePng(*surface, "graphics_class_circle");
    // Four cubics, each within 0.03% of the circle.
    const double k = 0.5522847498 * 24.5, cx = 32, cy = 30, r = 24.5;
    // The job holds 26 numbers of at most nine characters each, plus separators and a short
    // header, which fits in 512 bytes. Check the size again before adding segments, as snprintf
    // cuts off what does not fit.
    char job[512];
    std::snprintf(job, sizeof job,
                  "cairo 64 64 evenodd\n#FF2050A0 M %f %f C %f %f %f %f %f %f C %f %f %f %f %f %f C %f %f %f %f %f %f "
                  "C %f %f %f %f %f %f Z\n",
                  cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
                  cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    std::vector<double> ref = rastertest::runReference(job);
    // The loop below indexes `ref` without checks, so a reference of another size, including an
    // empty one, must stop the test here.
    ASSERT_EQ(ref.size(), size_t(64 * 64 * 4));
    double sum = 0, worst = 0;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) {
        const uint32_t p = surface->row32(y)[x];
        // Channels in the order alpha, red, green, blue, to line up with the four values per pixel
        // of the reference.
        const int ours[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
        for (int c = 0; c < 4; c++) {
          const double d = std::fabs(ours[c] - ref[size_t((y * 64 + x) * 4 + c)]);
          sum += d, worst = std::max(worst, d);
        }
      }
    // Eight 45-degree quadratics stand off the circle by under 0.1%.
    EXPECT_LT(sum / (64 * 64 * 4), 0.5);
    // Two limits work together: a single channel on the edge may be off by up to 70 of 255, while
    // the mean over all 16384 channels must stay under 0.5, so a shifted or wrongly sized circle
    // cannot pass on the loose limit alone.
    EXPECT_LE(worst, 70);
  });
}

TEST(GraphicsClassTest, GraphicsDataCheckTheirStringsAndDraw) {
  inScript([](Script& s) {
    // Checked strings: "none" is a spread; the stroke's own caps default differs from lineStyle's.
    ScriptValue gradient = s.make(kClass_GraphicsGradientFill, {s.str("radial"), kNullObjectValue, kNullObjectValue,
                                                                kNullObjectValue, kNullObjectValue, s.str("none")});
    EXPECT_EQ(s.text(s.get(gradient, "spreadMethod")), "none");
    ScriptValue stroke = s.make(kClass_GraphicsStroke, {});
    EXPECT_EQ(s.text(s.get(stroke, "caps")), "none");
    EXPECT_EQ(s.text(s.get(stroke, "joints")), "round");
    struct Case {
      const char* name;
      std::function<void()> call;
    } const bad[] = {
        {"spreadMethod", [&] {
           s.make(kClass_GraphicsGradientFill, {s.str("linear"), kNullObjectValue, kNullObjectValue, kNullObjectValue,
                                                kNullObjectValue, s.str("mirror")});
         }},
        {"type", [&] { s.make(kClass_GraphicsGradientFill, {s.str("conic")}); }},
        {"caps", [&] {
           // The property is set on an existing object here, unlike the other rows, which fail in
           // a constructor. Script has no setter, so the public name is built by hand. This row is
           // also what gives the check after the loop its meaning.
           Multiname m(s.core->publicNamespaceForCurrentApi(), s.core->internLatin1Chars("caps"));
           s.top->setProperty(stroke, &m, s.str("butt"), s.top->dispatchTableOf(stroke));
         }},
        {"winding", [&] { s.make(kClass_GraphicsPath, {kNullObjectValue, kNullObjectValue, s.str("both")}); }},
        {"culling", [&] { s.make(kClass_GraphicsTrianglePath, {kNullObjectValue, kNullObjectValue, kNullObjectValue,
                                                               s.str("front")}); }},
    };
    for (const Case& c : bad) {
      Thrown t = s.thrown(c.call);
      EXPECT_EQ(t.id, 2008) << c.name;
      EXPECT_EQ(t.className, "ArgumentError") << c.name;
    }
    EXPECT_EQ(s.text(s.get(stroke, "caps")), "none");  // a refused value leaves the old one

    // A path built by its methods, wide commands with their leading zeros.
    ScriptValue path = s.make(kClass_GraphicsPath, {});
    s.call(path, "moveTo", {s.num(1), s.num(2)});
    // A wide line takes four numbers, of which the first two are written as zeros: the data gains
    // 0,0,5,6 for one command. Dropping them would shift the coordinates of the commands that
    // follow.
    s.call(path, "wideLineTo", {s.num(5), s.num(6)});
    s.call(path, "lineTo", {s.num(1), s.num(6)});
    EXPECT_EQ(s.text(s.get(path, "commands")), "1,5,2");
    EXPECT_EQ(s.text(s.get(path, "data")), "1,2,0,0,5,6,1,6");

    // Drawn: a stroke with a solid fill, a fill, the path, then null stroke and null fill.
    TestTarget t;
    ScriptValue g = s.graphics(t);
    ScriptValue solid = s.make(kClass_GraphicsSolidFill, {uintToValue(0x102030), s.num(0.5)});
    // The stroke's alpha comes from the solid fill given as its last argument, hence 12750 in the
    // expected style. The width is 2 * 20 = 40 and the miter limit 4 * 256 = 1024.
    ScriptValue line = s.make(kClass_GraphicsStroke, {s.num(2), kFalseValue, s.str("none"), s.str("square"),
                                                      s.str("miter"), s.num(4), solid});
    // Items take effect in vector order, so the stroke and the fill have to come before the path
    // they apply to.
    s.call(g, "drawGraphicsData", {s.dataVector({line, solid, path})});
    s.call(g, "beginStrokeObject", {kNullObjectValue});
    s.call(g, "beginFillObject", {kNullObjectValue});
    // The null stroke shows up as a style with the no-line flag set and the null fill as an
    // endFill command, so neither call is silently ignored.
    EXPECT_EQ(commands(t.list.get()),
              (V{"6:0,1024,678,40,12750", "0:0,12750,1056816", "2:0,0", "10:", "6:1,0,0,0,25500", "7:"}));
  });
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// readGraphicsData as words: each item's class, then what it carries.
std::vector<std::string> described(Script& s, ScriptValue data) {
  std::vector<std::string> out;
  // The cast holds only for a vector of objects, as readGraphicsData returns; do not pass a script
  // Array.
  auto* v = static_cast<ObjectVectorObject*>(valueObject(data));
  for (uint32_t i = 0; i < v->getLength(); i++) {
    ScriptValue item = v->at(i);
    // The item's own string form names its class and also selects the branch below. A class
    // without a branch, such as GraphicsEndFill, adds just its name.
    std::string w = s.text(item);
    auto field = [&](const char* name) { w += std::string(" ") + name + "=" + s.text(s.get(item, name)); };
    // A comma follows every one of the six values, the last included, so expected strings end in
    // "ty:4,".
    auto matrix = [&](ScriptValue m) {
      for (const char* k : {"a", "b", "c", "d", "tx", "ty"}) w += std::string(k) + ":" + s.text(s.get(m, k)) + ",";
    };
    if (w == "[object GraphicsSolidFill]") {
      field("color");
      field("alpha");
    } else if (w == "[object GraphicsGradientFill]") {
      for (const char* k : {"type", "colors", "alphas", "ratios", "spreadMethod", "interpolationMethod"}) field(k);
      w += " ";
      matrix(s.get(item, "matrix"));
    } else if (w == "[object GraphicsBitmapFill]") {
      field("repeat");
      field("smooth");
      w += " ";
      matrix(s.get(item, "matrix"));
      ScriptValue bd = s.get(item, "bitmapData");
      w += " " + s.text(s.get(bd, "width")) + "x" + s.text(s.get(bd, "height"));
      // Reads the pixel at (1, 0) to show which bitmap came back, so test bitmaps should be at
      // least two pixels wide and have a telling colour there.
      w += " " + s.text(s.call(bd, "getPixel32", {uintToValue(1), uintToValue(0)}));
    } else if (w == "[object GraphicsStroke]") {
      field("thickness");
      ScriptValue fill = s.get(item, "fill");
      // The stroke that ends a line has a null fill, so the check must come before the colour is
      // read. That is why one expected entry stops after "thickness=NaN".
      if (!isNullValue(fill)) w += " fill=" + s.text(fill) + ":" + s.text(s.get(fill, "color"));
    } else if (w == "[object GraphicsPath]") {
      field("commands");
      field("data");
      field("winding");
    }
    out.push_back(w);
  }
  return out;
}

// A child target placed in its parent, for reads with and without recursion.
struct ParentTarget : TestTarget {
  // Reports at most one child, and none while `child` is null, so a test can draw and read the
  // parent alone first and attach the child later.
  void children(std::vector<Child>& out) override {
    if (child) out.push_back(Child{child, placement, ColorTransformRecord{}});
  }
  // Not owned. The child target has to stay alive for as long as reads may recurse into it.
  TestTarget* child = nullptr;
  FixedMatrix placement;
};

// A target whose script object some content made.
struct ContentTarget : ParentTarget {
  // Null stands for a target that no content made, a case the reach test has a row for.
  const SecurityContext* contentContext() override { return context; }
  const SecurityContext* context = nullptr;
};

TEST(GraphicsClassTest, ReadGraphicsDataGivesTheDrawingBack) {
  inScript([](Script& s) {
    ParentTarget t;
    ScriptValue g = s.graphics(t);
    s.call(g, "beginFill", {uintToValue(0x336699), s.num(0.5)});
    s.call(g, "moveTo", {s.num(10), s.num(10)});
    // The first element spells out std::pair so that the plain braces after it can convert to the
    // same type. The last point repeats the start of the moveTo, which closes the outline.
    for (auto [x, y] : {std::pair{50, 10}, {50, 40}, {10, 40}, {10, 10}}) s.call(g, "lineTo", {s.num(x), s.num(y)});
    s.call(g, "endFill", {});
    s.call(g, "lineStyle", {s.num(2), uintToValue(0xFF0000)});
    s.call(g, "moveTo", {s.num(0), s.num(0)});
    s.call(g, "lineTo", {s.num(20), s.num(0)});
    s.call(g, "curveTo", {s.num(30), s.num(0), s.num(30), s.num(10)});
    // Without arguments lineStyle ends the line, so the rectangles that follow have no stroke. It
    // reads back as a stroke whose thickness is NaN.
    s.call(g, "lineStyle", {});
    ScriptValue m = s.make(kClass_Matrix, {s.num(0.5), s.num(0), s.num(0), s.num(0.25), s.num(3), s.num(4)});
    s.call(g, "beginGradientFill", {s.str("linear"), s.array({0xFF0000, 0x0000FF}), s.array({1, 0.5}),
                                    s.array({0, 255}), m, s.str("reflect"), s.str("linearRGB")});
    s.call(g, "drawRect", {s.num(0), s.num(50), s.num(10), s.num(10)});
    ScriptValue bd = s.make(kClass_BitmapData, {uintToValue(2), uintToValue(1), kFalseValue, uintToValue(0xFF3366)});
    s.call(bd, "setPixel", {uintToValue(1), uintToValue(0), uintToValue(0x00AA00)});
    ScriptValue scale = s.make(kClass_Matrix, {s.num(2), s.num(0), s.num(0), s.num(2), s.num(5), s.num(6)});
    s.call(g, "beginBitmapFill", {bd, scale, kFalseValue, kTrueValue});
    s.call(g, "drawRect", {s.num(0), s.num(70), s.num(4), s.num(2)});
    s.call(g, "endFill", {});
    // Shaders draw nothing through the command list, from either road.
    const size_t before = commands(t.list.get()).size();
    s.call(g, "beginShaderFill", {kNullObjectValue});
    // The second way in: the shader fill arrives as an object instead of through its own method.
    // The count was taken just before both calls, so either one appending a command would fail the
    // check.
    s.call(g, "beginFillObject", {s.make(kClass_GraphicsShaderFill, {})});
    EXPECT_EQ(commands(t.list.get()).size(), before);

    ScriptValue back = s.call(g, "readGraphicsData", {});
    // Alpha 0.5 comes back as 127 / 255 = 0.498, because it was truncated to a byte. The fills'
    // paths report evenOdd and the stroke's path nonZero. The bitmap's pixel 4278233600 is
    // 0xFF00AA00, the green set above.
    const V want = {
        "[object GraphicsSolidFill] color=3368601 alpha=0.4980392156862745",
        "[object GraphicsPath] commands=1,2,2,2,2 data=10,10,50,10,50,40,10,40,10,10 winding=evenOdd",
        "[object GraphicsEndFill]",
        "[object GraphicsStroke] thickness=2 fill=[object GraphicsSolidFill]:16711680",
        "[object GraphicsPath] commands=1,2,3 data=0,0,20,0,30,0,30,10 winding=nonZero",
        "[object GraphicsStroke] thickness=NaN",
        "[object GraphicsGradientFill] type=linear colors=16711680,255 alphas=1,0.4980392156862745 ratios=0,255 "
        "spreadMethod=reflect interpolationMethod=linearRGB a:0.5,b:0,c:0,d:0.25,tx:3,ty:4,",
        "[object GraphicsPath] commands=1,2,2,2,2 data=0,50,10,50,10,60,0,60,0,50 winding=evenOdd",
        "[object GraphicsEndFill]",
        "[object GraphicsBitmapFill] repeat=false smooth=true a:2,b:0,c:0,d:2,tx:5,ty:6, 2x1 4278233600",
        "[object GraphicsPath] commands=1,2,2,2,2 data=0,70,4,70,4,72,0,72,0,70 winding=evenOdd",
        "[object GraphicsEndFill]",
    };
    EXPECT_EQ(described(s, back), want);

    // Drawn again from what was read, the drawing reads back the same (but
    // for translucent alphas, which the command list stores truncated).
    TestTarget copy;
    ScriptValue g2 = s.graphics(copy);
    s.call(g2, "drawGraphicsData", {back});
    // Takes its words by value, so `want` keeps its alphas for the later comparisons. The pattern
    // matches both "alpha=" and "alphas=" and cuts up to the next space.
    auto opaque = [](V words) {
      for (std::string& w : words) w = std::regex_replace(w, std::regex(" alphas?=[^ ]*"), "");
      return words;
    };
    EXPECT_EQ(opaque(described(s, s.call(g2, "readGraphicsData", {}))), opaque(want));

    // A child's drawing is read through its placement unless recursion is off.
    TestTarget child;
    ScriptValue gc = s.graphics(child);
    s.call(gc, "beginFill", {uintToValue(0x00FF00)});
    s.call(gc, "drawRect", {s.num(0), s.num(0), s.num(1), s.num(2)});
    t.child = &child;
    // The translation is in twips: 100 and 200 are 5 and 10 pixels, so the child's rectangle from
    // 0,0 to 1,2 is read as 5,10 to 6,12.
    FixedMatrix::setTranslation(100, 200, t.placement, MatrixMode::Float);
    const V withChild = described(s, s.call(g, "readGraphicsData", {kTrueValue}));
    // The child adds three items: fill, path and end of fill. This is an ASSERT because the next
    // check indexes into them; the child's path is the second, at want.size() + 1.
    ASSERT_EQ(withChild.size(), want.size() + 3);
    EXPECT_EQ(withChild[want.size() + 1], "[object GraphicsPath] commands=1,2,2,2,2 data=5,10,6,10,6,12,5,12,5,10 "
                                          "winding=evenOdd");
    EXPECT_EQ(described(s, s.call(g, "readGraphicsData", {kFalseValue})), want);
  });
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A recursive read leaves out a child of content the parent's may not
// reach; a child of the same content, of content of the same site, or
// made by no content is read.
TEST(GraphicsClassTest, ReadGraphicsDataLeavesOutChildrenOfContentItMayNotReach) {
  inScript([](Script& s) {
    SecurityContextRegistry& registry = s.player->securityRegistry();
    // This context and the next share a host and differ in path only, while the third has another
    // host. That is the whole difference between the rows below.
    SecurityContext* owner = registry.contextForUrl("http://owner.example/main.swf", 10, true);
    SecurityContext* sameSite = registry.contextForUrl("http://owner.example/other/part.swf", 10, true);
    SecurityContext* other = registry.contextForUrl("http://elsewhere.example/a.swf", 10, true);
    ASSERT_TRUE(owner && sameSite && other);
    struct Row {
      const char* name;
      const SecurityContext* child;
      bool read;
    } const rows[] = {
        {"same content", owner, true},
        {"same site", sameSite, true},
        {"no content", nullptr, true},
        {"another site", other, false},
    };
    for (const Row& r : rows) {
      // New targets for each row, so that the counts below never include drawings of an earlier
      // row.
      ContentTarget parent, child;
      parent.context = owner;
      child.context = r.child;
      ScriptValue g = s.graphics(parent), gc = s.graphics(child);
      s.call(g, "beginFill", {uintToValue(0x336699)});
      s.call(g, "drawRect", {s.num(0), s.num(0), s.num(4), s.num(4)});
      s.call(gc, "beginFill", {uintToValue(0x00FF00)});
      s.call(gc, "drawRect", {s.num(0), s.num(0), s.num(1), s.num(2)});
      parent.child = &child;
      // Parent and child each draw one filled rectangle, which reads back as three items. Six
      // therefore means the child was read, and three that it was left out with no error raised.
      EXPECT_EQ(described(s, s.call(g, "readGraphicsData", {kTrueValue})).size(), r.read ? 6u : 3u) << r.name;
    }
    // Display objects belong to the content whose code made them.
    auto made = [&](SecurityContext* by, uint32_t colour) {
      // The contexts have to be set before the Sprite is constructed, since the object belongs to
      // the content that is current at that moment.
      s.player->setSecurityContexts(by, by);
      ScriptValue o = s.make(kClass_Sprite, {});
      ScriptValue g = s.get(o, "graphics");
      s.call(g, "beginFill", {uintToValue(colour)});
      s.call(g, "drawRect", {s.num(0), s.num(0), s.num(4), s.num(4)});
      return o;
    };
    ScriptValue holder = made(owner, 0x336699), mine = made(owner, 0x00FF00), theirs = made(other, 0xFF0000);
    // The last Sprite was made with the other site's context current, so the owner's is put back
    // before the children are added and the drawing is read.
    s.player->setSecurityContexts(owner, owner);
    s.call(holder, "addChild", {mine});
    s.call(holder, "addChild", {theirs});
    const V read = described(s, s.call(s.get(holder, "graphics"), "readGraphicsData", {kTrueValue}));
    // The holder's three items and those of `mine`; the red child of the other site adds nothing.
    // The size is asserted first because items 0 and 3 are read next.
    ASSERT_EQ(read.size(), 6u);
    EXPECT_EQ(read[0], "[object GraphicsSolidFill] color=3368601 alpha=1");
    // Item 3 is where the child's drawing starts. Its colour 65280 is 0x00FF00, which shows that
    // the child read is `mine` and not `theirs`.
    EXPECT_EQ(read[3], "[object GraphicsSolidFill] color=65280 alpha=1");
  });
}

}  // namespace
}  // namespace qz
