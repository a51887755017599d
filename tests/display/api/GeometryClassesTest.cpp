// The geometry value classes and display constants as scripts see them: the
// compiled bodies over the classes' Number slots, new objects where a method
// makes one, the output objects, null arguments (TypeError 1009) and the
// class constants. The arithmetic itself is GeometryValuesTest's.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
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

// Script access to the API block from a player toplevel.
struct GeometryScript {
  // Both pointers are borrowed from the world that inGeometryScript builds, so neither they nor a
  // ScriptValue obtained through them may be kept after the body returns.
  PlayerVmCore* core;
  PlayerToplevel* top;

  ClassClosure* cls(int32_t index) { return top->apiClasses()->get(static_cast<uint32_t>(index)); }
  ScriptValue num(double d) { return doubleToValue(core, d); }
  // Entry 0 of argv is the receiver and stays zero-initialised, and the arguments start at 1. Nine
  // entries therefore take at most eight numbers, which is exactly what a full ColorTransform
  // needs. An empty list passes a count of 0, so the class's own defaults apply.
  ScriptValue make(int32_t index, std::initializer_list<double> args) {
    ScriptValue argv[9] = {};
    int32_t n = 0;
    for (double d : args) argv[++n] = num(d);
    return cls(index)->construct(n, argv);
  }
  // The name is interned as Latin-1 before the lookup. Getters such as `length` and `bottomRight`
  // are read the same way as slots.
  ScriptValue get(ScriptValue obj, const char* name) {
    return top->getPublicProperty(obj, core->internLatin1Chars(name));
  }
  double number(ScriptValue obj, const char* name) { return valueToNumber(get(obj, name)); }
  std::string text(ScriptValue v) { return test::textOf(valueToString(core, v)); }
  // The write looks the name up in the public namespace against the receiver's own dispatch table,
  // so accessor properties such as `left` or `color` run their setters here, and a setter can
  // raise an error just as a method can.
  void set(ScriptValue obj, const char* name, ScriptValue v) {
    Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
    top->setProperty(obj, &m, v, top->dispatchTableOf(obj));
  }
  ScriptValue call(ScriptValue obj, const char* name, std::initializer_list<ScriptValue> args) {
    return test::callPublicMethod(core, top, obj, name, args);
  }
  // The script error `body` raised, caught here so the test goes on.
  template <class Body>
  Thrown thrown(Body&& body) {
    // This stays in its default state, with `thrown` false, when the body finishes normally. The
    // handler fills it from the record while that record is still at hand, so what the caller gets
    // is a description and not the script value itself.
    Thrown t;
    guardScript(core, kTryFrameNative, [&] { body(); },
                [&](ThrownValue* record) { t = test::describeThrown(core, record->value()); });
    return t;
  }
  // Both checks are EXPECTs, so a body that raises nothing, or raises another error, is reported
  // under its label and the rest of the test still runs.
  void expectNullReference(const char* what, auto&& body) {
    Thrown t = thrown(body);
    EXPECT_TRUE(t.thrown) << what;
    EXPECT_EQ(t.id, 1009) << what << " " << t.className;
  }
};

// Each call builds a fresh PlayerWorld and toplevel, so a class or object changed by one test is
// not seen by the next. The body runs inside inPlayer, and the world is destroyed after it.
template <class Body>
void inGeometryScript(Body&& body) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    GeometryScript s{core, core->makeToplevelForDomain(nullptr)};
    body(s);
  });
}

using namespace abc_apilib;

TEST(GeometryClassesTest, MatrixThroughItsSlots) {
  inGeometryScript([](GeometryScript& s) {
    ScriptValue m = s.make(kClass_Matrix, {});
    EXPECT_EQ(s.text(s.call(m, "toString", {})), "(a=1, b=0, c=0, d=1, tx=0, ty=0)");
    // Scale is the box size over 1638.4, giving 1638.4 / 1638.4 = 1 and 819.2 / 1638.4 = 0.5. The
    // translation is half of each side, which centres the gradient in the box.
    s.call(m, "createGradientBox", {s.num(1638.4), s.num(819.2)});
    EXPECT_EQ(s.number(m, "a"), 1);
    EXPECT_EQ(s.number(m, "d"), 0.5);
    EXPECT_EQ(s.number(m, "tx"), 819.2);
    EXPECT_EQ(s.number(m, "ty"), 409.6);
    // A slot written by script is what the next method reads.
    s.set(m, "tx", s.num(1));
    // Starts from the 1 just written, not from the 819.2 the gradient box left: 1 + 2 = 3.
    s.call(m, "translate", {s.num(2), s.num(3)});
    EXPECT_EQ(s.number(m, "tx"), 3);

    // Arguments run a, b, c, d, tx, ty. For the point (2, 4), x is 1*2 + 0*4 + 10 = 12 and y is
    // 0.5*2 + 1*4 + 20 = 25.
    ScriptValue shear = s.make(kClass_Matrix, {1, 0.5, 0, 1, 10, 20});
    ScriptValue p = s.make(kClass_Point, {2, 4});
    ScriptValue q = s.call(shear, "transformPoint", {p});
    EXPECT_EQ(s.number(q, "x"), 12);
    EXPECT_EQ(s.number(q, "y"), 25);
    // Compares the values themselves, so this asks for a different object and not for different
    // coordinates.
    EXPECT_NE(q, p);
    // A null output gets a new Point; a given one is written and returned.
    ScriptValue fresh = s.call(shear, "deltaTransformPointToOutput", {p, kNullObjectValue});
    // The delta form drops ty: 0.5*2 + 1*4 = 5, where the full transform gave 25.
    EXPECT_EQ(s.number(fresh, "y"), 5);
    EXPECT_NE(fresh, p);
    ScriptValue out = s.make(kClass_Point, {});
    EXPECT_EQ(s.call(shear, "transformPointToOutput", {p, out}), out);
    EXPECT_EQ(s.number(out, "x"), 12);

    ScriptValue clone = s.call(shear, "clone", {});
    // Both invert and concat change their receiver. The clone becomes the inverse of `shear` and
    // is then followed by `shear` itself, which leaves the identity up to rounding, hence the
    // tolerance on b and ty.
    s.call(clone, "invert", {});
    s.call(clone, "concat", {shear});
    EXPECT_NEAR(s.number(clone, "b"), 0, 1e-12);
    EXPECT_NEAR(s.number(clone, "ty"), 0, 1e-12);
    EXPECT_EQ(s.number(shear, "b"), 0.5);  // the original is untouched

    // The nines show which components get overwritten, and the 7 shows that w is not one of them.
    // Row 2 is the constant row 0, 0, 1 of the three-by-three form.
    ScriptValue v = s.make(kClass_Vector3D, {9, 9, 9, 7});
    s.call(shear, "copyRowTo", {uintToValue(2), v});
    EXPECT_EQ(s.number(v, "z"), 1);
    EXPECT_EQ(s.number(v, "w"), 7);
    // Column 2 holds tx and ty. The third component, 7, would land in the constant row, which has
    // no slot.
    s.call(shear, "copyColumnFrom", {uintToValue(2), s.make(kClass_Vector3D, {5, 6, 7})});
    EXPECT_EQ(s.number(shear, "tx"), 5);
    EXPECT_EQ(s.number(shear, "ty"), 6);
    // A row that does not exist reads no vector, so a null one is no error.
    EXPECT_FALSE(s.thrown([&] { s.call(shear, "copyRowTo", {uintToValue(3), kNullObjectValue}); }).thrown);
    // Row 0 does exist, so here the null vector is used and the error is raised.
    s.expectNullReference("copyRowTo", [&] { s.call(shear, "copyRowTo", {uintToValue(0), kNullObjectValue}); });
    s.expectNullReference("concat", [&] { s.call(m, "concat", {kNullObjectValue}); });
    s.expectNullReference("transformPoint", [&] { s.call(m, "transformPoint", {kNullObjectValue}); });
  });
}

TEST(GeometryClassesTest, RectangleEmptinessAndNulls) {
  inGeometryScript([](GeometryScript& s) {
    ScriptValue r = s.make(kClass_Rectangle, {1, 2, 3, 4});
    EXPECT_EQ(s.text(s.call(r, "toString", {})), "(x=1, y=2, w=3, h=4)");
    EXPECT_EQ(s.number(r, "right"), 4);
    // Setting `left` moves x and adjusts the width so that the right edge stays put: x goes from 1
    // to 0 and the width from 3 to 4, with `right` still 4.
    s.set(r, "left", s.num(0));
    EXPECT_EQ(s.number(r, "width"), 4);
    EXPECT_EQ(s.number(r, "right"), 4);
    ScriptValue br = s.get(r, "bottomRight");
    EXPECT_EQ(s.number(br, "x"), 4);
    EXPECT_EQ(s.number(br, "y"), 6);

    // A width of 0 is enough to make a rectangle empty, whatever its height. Its position (5, 5)
    // must then not stretch the union, which comes out as a copy of `r` in a new object.
    ScriptValue empty = s.make(kClass_Rectangle, {5, 5, 0, 10});
    ScriptValue u = s.call(empty, "union", {r});
    EXPECT_EQ(s.text(s.call(u, "toString", {})), s.text(s.call(r, "toString", {})));
    EXPECT_NE(u, r);
    // An empty rectangle intersects nothing, even null, and no error is raised.
    ScriptValue none = s.call(empty, "intersection", {kNullObjectValue});
    EXPECT_EQ(s.text(s.call(none, "toString", {})), "(x=0, y=0, w=0, h=0)");
    EXPECT_FALSE(valueToBoolean(s.call(empty, "intersects", {kNullObjectValue})));

    ScriptValue a = s.make(kClass_Rectangle, {0, 0, 10, 10});
    // The two share only the edge x = 10. An overlap of no width gives the all-zero rectangle, not
    // one placed at x = 10.
    ScriptValue touching = s.call(a, "intersection", {s.make(kClass_Rectangle, {10, 0, 5, 5})});
    EXPECT_EQ(s.text(s.call(touching, "toString", {})), "(x=0, y=0, w=0, h=0)");
    ScriptValue out = s.make(kClass_Rectangle, {});
    // The top is min(0, -1) = -1, the right edge max(10, 15) = 15 and the bottom max(10, 0) = 10,
    // so the height is 10 - (-1) = 11.
    EXPECT_EQ(s.call(a, "unionToOutput", {s.make(kClass_Rectangle, {5, -1, 10, 1}), out}), out);
    EXPECT_EQ(s.text(s.call(out, "toString", {})), "(x=0, y=-1, w=15, h=11)");
    // The right edge is outside for a point, yet a rectangle contains itself: containsRect lets
    // the edges coincide.
    EXPECT_FALSE(valueToBoolean(s.call(a, "contains", {s.num(10), s.num(5)})));
    EXPECT_TRUE(valueToBoolean(s.call(a, "containsRect", {a})));

    s.expectNullReference("union", [&] { s.call(a, "union", {kNullObjectValue}); });
    // Unlike intersection and intersects, union needs its argument even when the receiver is
    // empty, because the argument is then the result.
    s.expectNullReference("empty union", [&] { s.call(empty, "union", {kNullObjectValue}); });
    s.expectNullReference("intersection", [&] { s.call(a, "intersection", {kNullObjectValue}); });
    s.expectNullReference("intersects", [&] { s.call(a, "intersects", {kNullObjectValue}); });
    // The error comes from the property setter here, so the guard has to cover a write and not
    // only a method call.
    s.expectNullReference("topLeft", [&] { s.set(a, "topLeft", kNullObjectValue); });
  });
}

TEST(GeometryClassesTest, PointStaticsAndOutputs) {
  inGeometryScript([](GeometryScript& s) {
    ClassClosure* point = s.cls(kClass_Point);
    // Wrapping the class closure as a value lets static methods go through the same call helper as
    // instance methods.
    ScriptValue cls = objectToValue(point);
    ScriptValue p1 = s.make(kClass_Point, {8, 4});
    ScriptValue p2 = s.make(kClass_Point, {0, 0});
    // The fraction is the weight of the first point: 0.25*8 + 0.75*0 = 2 and 0.25*4 + 0.75*0 = 1.
    // Swapping the points would give (6, 3).
    ScriptValue q = s.call(cls, "interpolate", {p1, p2, s.num(0.25)});
    EXPECT_EQ(s.text(s.call(q, "toString", {})), "(x=2, y=1)");
    EXPECT_EQ(valueToNumber(s.call(cls, "distance", {s.make(kClass_Point, {1, 1}), s.make(kClass_Point, {4, 5})})), 5);
    // Length comes first and angle second: 2 * cos(0) = 2.
    ScriptValue polar = s.call(cls, "polar", {s.num(2), s.num(0)});
    EXPECT_EQ(s.number(polar, "x"), 2);
    ScriptValue n = s.make(kClass_Point, {3, 4});
    // Scales the point in place to the given length: 3 / 5 = 0.6, compared with a few units of
    // rounding allowed.
    s.call(n, "normalize", {s.num(1)});
    EXPECT_DOUBLE_EQ(s.number(n, "x"), 0.6);
    EXPECT_EQ(s.number(s.make(kClass_Point, {3, 4}), "length"), 5);
    // NaN differs from itself, so a point holding one is not equal even to the same object. The
    // comparison must be by coordinate and not by identity.
    ScriptValue nan = s.make(kClass_Point, {NAN, 0});
    EXPECT_FALSE(valueToBoolean(s.call(nan, "equals", {nan})));
    ScriptValue out = s.make(kClass_Point, {});
    // 8 + 8 = 16. The receiver also serves as the argument, while the sum goes into `out` and that
    // same object is returned.
    EXPECT_EQ(s.call(p1, "addToOutput", {p1, out}), out);
    EXPECT_EQ(s.number(out, "x"), 16);
    s.expectNullReference("subtract", [&] { s.call(p1, "subtract", {kNullObjectValue}); });
    s.expectNullReference("distance", [&] { s.call(cls, "distance", {p1, kNullObjectValue}); });
  });
}

TEST(GeometryClassesTest, Vector3DAxesAndResults) {
  inGeometryScript([](GeometryScript& s) {
    ScriptValue cls = objectToValue(s.cls(kClass_Vector3D));
    const char* axes[] = {"X_AXIS", "Y_AXIS", "Z_AXIS"};
    for (int i = 0; i < 3; ++i) {
      ScriptValue axis = s.get(cls, axes[i]);
      // The comparison with `i` yields 1 or 0, which is exactly the component expected, so axis i
      // has a single 1 at position i.
      EXPECT_EQ(s.number(axis, "x"), i == 0) << axes[i];
      EXPECT_EQ(s.number(axis, "y"), i == 1) << axes[i];
      EXPECT_EQ(s.number(axis, "z"), i == 2) << axes[i];
      EXPECT_EQ(s.number(axis, "w"), 0) << axes[i];
    }
    ScriptValue v = s.make(kClass_Vector3D, {3, 4, 0, 7});
    // Returns the length from before the call, sqrt(9 + 16 + 0) = 5. The 7 in w neither counts
    // towards it nor gets scaled.
    EXPECT_EQ(valueToNumber(s.call(v, "normalize", {})), 5);
    EXPECT_DOUBLE_EQ(s.number(v, "y"), 0.8);
    EXPECT_EQ(s.number(v, "w"), 7);
    ScriptValue x = s.get(cls, "X_AXIS");
    ScriptValue cross = s.call(x, "crossProduct", {s.get(cls, "Y_AXIS")});
    EXPECT_EQ(s.number(cross, "z"), 1);
    // The cross product sets w to 1 although both axes have w = 0, whereas add below leaves w at 0
    // although its receiver has 9.
    EXPECT_EQ(s.number(cross, "w"), 1);
    ScriptValue sum = s.call(s.make(kClass_Vector3D, {1, 2, 3, 9}), "add", {x});
    EXPECT_EQ(s.number(sum, "w"), 0);
    EXPECT_EQ(s.text(s.call(s.make(kClass_Vector3D, {1, 2, 3, 4}), "toString", {})), "Vector3D(1, 2, 3)");
    ScriptValue w4 = s.make(kClass_Vector3D, {1, 2, 3, 4});
    ScriptValue w5 = s.make(kClass_Vector3D, {1, 2, 3, 5});
    // w is compared only when the second argument is true, so 4 against 5 matters in the next
    // check alone.
    EXPECT_TRUE(valueToBoolean(s.call(w4, "equals", {w5})));
    EXPECT_FALSE(valueToBoolean(s.call(w4, "equals", {w5, kTrueValue})));
    // Project divides x, y and z by w: 2/2, 4/2 and 6/2.
    ScriptValue projected = s.make(kClass_Vector3D, {2, 4, 6, 2});
    s.call(projected, "project", {});
    EXPECT_EQ(s.text(s.call(projected, "toString", {})), "Vector3D(1, 2, 3)");
    EXPECT_NEAR(valueToNumber(s.call(cls, "angleBetween", {x, s.get(cls, "Y_AXIS")})), M_PI / 2, 1e-15);
    // A zero-length vector makes the cosine 0 / 0. The result is NaN and no error is raised.
    EXPECT_TRUE(std::isnan(valueToNumber(s.call(cls, "angleBetween", {x, s.make(kClass_Vector3D, {})}))));
    s.expectNullReference("dotProduct", [&] { s.call(x, "dotProduct", {kNullObjectValue}); });
  });
}

TEST(GeometryClassesTest, ColorTransformThroughItsSlots) {
  inGeometryScript([](GeometryScript& s) {
    ScriptValue t = s.make(kClass_ColorTransform, {});
    EXPECT_EQ(s.text(s.call(t, "toString", {})),
              "(redMultiplier=1, greenMultiplier=1, blueMultiplier=1, alphaMultiplier=1, redOffset=0, "
              "greenOffset=0, blueOffset=0, alphaOffset=0)");
    EXPECT_EQ(valueToNumber(s.get(t, "color")), 0);
    // Set before `color` on purpose: the color setter zeroes the red, green and blue multipliers
    // but must leave alpha alone.
    s.set(t, "alphaMultiplier", s.num(0.5));
    // Splits into 0xFF = 255 for red, 0x80 = 128 for green and 0 for blue.
    s.set(t, "color", uintToValue(0xFF8000));
    EXPECT_EQ(s.number(t, "redOffset"), 255);
    EXPECT_EQ(s.number(t, "greenOffset"), 128);
    EXPECT_EQ(s.number(t, "redMultiplier"), 0);
    EXPECT_EQ(s.number(t, "alphaMultiplier"), 0.5);
    // The fifth argument is redOffset. 256 shifted left by 16 is 0x1000000, so an offset above 255
    // carries past the red byte and is not cut off.
    ScriptValue big = s.make(kClass_ColorTransform, {1, 1, 1, 1, 256});
    EXPECT_EQ(valueToNumber(s.get(big, "color")), 0x1000000);
    ScriptValue second = s.make(kClass_ColorTransform, {2, 2, 2, 2, 10, 10, 10, 10});
    s.call(t, "concat", {second});
    EXPECT_EQ(s.number(t, "redOffset"), 255);  // 255 + 0 * 10
    EXPECT_EQ(s.number(t, "alphaOffset"), 5);  // 0 + 0.5 * 10
    // Multipliers multiply: 0.5 * 2 = 1. The alpha offset above used the 0.5 from before this
    // product.
    EXPECT_EQ(s.number(t, "alphaMultiplier"), 1);
    s.expectNullReference("concat", [&] { s.call(t, "concat", {kNullObjectValue}); });
  });
}

// Reads each constant from its class closure by name. The expected strings are written out because
// they do not follow from the names, as with TOP_LEFT and "TL".
TEST(GeometryClassesTest, DisplayAndOrientationConstants) {
  inGeometryScript([](GeometryScript& s) {
    struct Constant {
      int32_t cls;
      const char* name;
      const char* text;
    } constants[] = {
        {kClass_StageQuality, "HIGH_16X16_LINEAR", "16x16linear"},
        {kClass_StageAlign, "TOP_LEFT", "TL"},
        {kClass_StageAlign, "BOTTOM_RIGHT", "BR"},
        {kClass_BlendMode, "NORMAL", "normal"},
        {kClass_BlendMode, "SHADER", "shader"},
        {kClass_PixelSnapping, "AUTO", "auto"},
        {kClass_StageAspectRatio, "ANY", "any"},
        {kClass_StageOrientation, "ROTATED_RIGHT", "rotatedRight"},
        {kClass_StageScaleMode, "NO_BORDER", "noBorder"},
        {kClass_StageDisplayState, "FULL_SCREEN_INTERACTIVE", "fullScreenInteractive"},
        {kClass_ColorCorrection, "OFF", "off"},
        {kClass_ColorCorrectionSupport, "DEFAULT_ON", "defaultOn"},
        {kClass_SWFVersion, "PRYLE1", "1"},
        {kClass_SWFVersion, "PRYLE12", "12"},
        {kClass_ActionScriptVersion, "ACTIONSCRIPT3", "3"},
        {kClass_Orientation3D, "AXIS_ANGLE", "axisAngle"},
        {kClass_Orientation3D, "QUATERNION", "quaternion"},
    };
    // The constant's name is added to a failure message, since several rows share a class.
    for (const Constant& c : constants)
      EXPECT_EQ(s.text(s.get(objectToValue(s.cls(c.cls)), c.name)), c.text) << c.name;
  });
}

}  // namespace
}  // namespace qz
