// Matrix3D and Utils3D as scripts see them: construction from raw data, the
// argument checks and their errors (2007, 2004, 1508, 2183, 2187), Vector
// results and outputs, and the stated edge cases. The arithmetic itself is
// Matrix3DOpsTest's.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/Matrix3DObject.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"
#include "support/vm/ScriptCalls.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;
using test::Thrown;
using namespace abc_apilib;

// Drives the two classes the way a script would, by constructing objects and using public names,
// inside a player world. Each test body runs through inMatrix3DScript, which supplies a fresh
// world and toplevel wrapped in this helper. The helper turns C++ numbers and strings into script
// values, makes the calls, and through matrixOf exposes the native matrix behind a script object.
// Results are therefore checked from either side, and tests can also write elements that they want
// to set directly. Refused calls go through expectError, which catches the script exception and
// compares its id and class name.
struct Matrix3DScript {
  PlayerVmCore* core;
  PlayerToplevel* top;

  ClassClosure* cls(int32_t index) { return top->apiClasses()->get(static_cast<uint32_t>(index)); }
  ScriptValue num(double d) { return doubleToValue(core, d); }
  ScriptValue str(const char* s) { return stringToValue(core->internLatin1Chars(s)); }
  // Slot 0 of argv is left at its default and the arguments start at slot 1, while n counts only
  // the arguments. vec3 fills argv[1] to argv[4] and passes n = 4. With eight slots, no more than
  // seven arguments fit.
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args) {
    ScriptValue argv[8] = {};
    int32_t n = 0;
    for (ScriptValue a : args) argv[++n] = a;
    return cls(index)->construct(n, argv);
  }
  ScriptValue vec3(double x, double y, double z, double w = 0) {
    return make(kClass_Vector3D, {num(x), num(y), num(z), num(w)});
  }
  // Creates the vector at its final length and then stores by index, so an empty list gives a
  // vector of length 0 that the output tests can watch grow.
  DoubleVectorObject* numbers(std::vector<double> values) {
    ClassClosure* number = top->builtinClass(builtinClassIndex(BuiltinClass::Number));
    auto* v = static_cast<DoubleVectorObject*>(
        VectorClass::createVector(top, number, static_cast<uint32_t>(values.size())));
    for (uint32_t i = 0; i < values.size(); ++i) v->put(i, values[i]);
    return v;
  }
  // Returns a reference into the live object, so writing to it changes what later script calls
  // see. The cast is unchecked: the value has to be a Matrix3D object.
  Matrix3D& matrixOf(ScriptValue m) { return static_cast<Matrix3DObject*>(valueObject(m))->matrix; }
  ScriptValue get(ScriptValue obj, const char* name) {
    return top->getPublicProperty(obj, core->internLatin1Chars(name));
  }
  double number(ScriptValue obj, const char* name) { return valueToNumber(get(obj, name)); }
  // Assigns through the object's dispatch table with a public name, which is how the tests reach
  // the rawData and position setters.
  void set(ScriptValue obj, const char* name, ScriptValue v) {
    Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
    top->setProperty(obj, &m, v, top->dispatchTableOf(obj));
  }
  ScriptValue call(ScriptValue obj, const char* name, std::initializer_list<ScriptValue> args) {
    return test::callPublicMethod(core, top, obj, name, args);
  }
  // Runs the body under a native try frame, so a script exception ends up in the returned record
  // and does not leave the test. If the body finishes normally, t stays default-constructed.
  template <class Body>
  Thrown thrown(Body&& body) {
    Thrown t;
    guardScript(core, kTryFrameNative, [&] { body(); },
                [&](ThrownValue* record) { t = test::describeThrown(core, record->value()); });
    return t;
  }
  // The label is attached to each check, which tells apart the many calls that share an id. The
  // checks are non-fatal, so a wrong id does not hide a wrong class name.
  void expectError(int32_t id, const char* cls, const char* what, auto&& body) {
    Thrown t = thrown(body);
    EXPECT_TRUE(t.thrown) << what;
    EXPECT_EQ(t.id, id) << what;
    EXPECT_EQ(t.className, cls) << what;
  }
};

// The world is a local here, so script values and vectors made by the body must not be kept after
// it returns.
template <class Body>
void inMatrix3DScript(Body&& body) {
  PlayerWorld world;
  inPlayer(world.player(), [&] {
    PlayerVmCore* core = test::vmCoreOf(world.player());
    Matrix3DScript s{core, core->makeToplevelForDomain(nullptr)};
    body(s);
  });
}

// Relies on a default-constructed Matrix3D being the identity. The comparison is exact, so a
// rounding error in one element already makes it false.
bool isIdentity(const Matrix3D& M) {
  Matrix3D I;
  for (int i = 0; i < 16; ++i)
    if (M.m[i] != I.m[i]) return false;
  return true;
}

// With start 0 each value equals its own index, so an expected number in a test names the element
// it came from.
std::vector<double> sixteen(double start) {
  std::vector<double> v;
  for (int i = 0; i < 16; ++i) v.push_back(start + i);
  return v;
}

TEST(Matrix3DClassTest, RawDataInAndOut) {
  inMatrix3DScript([](Matrix3DScript& s) {
    // One value too few and one too many: the constructor accepts neither, raises nothing and
    // leaves the identity.
    for (size_t n : {15u, 17u}) {
      std::vector<double> values(n, 3.0);
      ScriptValue m = s.make(kClass_Matrix3D, {objectToValue(s.numbers(values))});
      EXPECT_TRUE(isIdentity(s.matrixOf(m))) << n;
    }
    ScriptValue m = s.make(kClass_Matrix3D, {objectToValue(s.numbers(sixteen(0.1)))});
    // Elements are stored in single precision, so the expected value is the float nearest to 15.1.
    EXPECT_EQ(s.matrixOf(m).m[15], float(15.1));
    auto* raw = static_cast<DoubleVectorObject*>(valueObject(s.get(m, "rawData")));
    ASSERT_EQ(raw->getLength(), 16u);
    // Reading back widens the stored float, which gives float(3.1) as a double and not the 3.1
    // that went in.
    EXPECT_EQ(raw->at(3), double(float(3.1)));
    EXPECT_FALSE(raw->isFixed());

    // A vector of another length is ignored without an error.
    s.set(m, "rawData", objectToValue(s.numbers(std::vector<double>(15, 9))));
    // Still the old element, not the 9 from the vector of fifteen.
    EXPECT_EQ(s.matrixOf(m).m[0], float(0.1));
    s.call(m, "identity", {});
    EXPECT_TRUE(isIdentity(s.matrixOf(m)));

    ScriptValue sixteenValues = objectToValue(s.numbers(sixteen(0)));
    // Starting at index 1 leaves only 15 of the 16 values, one short of a matrix. Unlike the
    // rawData setter, this method reports the bad length, and the identity check after it shows
    // that nothing was copied first.
    s.expectError(2004, "ArgumentError", "index 1 of 16",
                  [&] { s.call(m, "copyRawDataFrom", {sixteenValues, uintToValue(1)}); });
    EXPECT_TRUE(isIdentity(s.matrixOf(m)));
    // One more value makes index 1 valid: elements 1 to 16 are read, so m[0] is 1 and m[15] is 16.
    std::vector<double> seventeen = sixteen(0);
    seventeen.push_back(16);
    s.call(m, "copyRawDataFrom", {objectToValue(s.numbers(seventeen)), uintToValue(1)});
    EXPECT_EQ(s.matrixOf(m).m[0], 1);
    EXPECT_EQ(s.matrixOf(m).m[15], 16);
    // The third argument asks for a transposed copy, so source element 4 lands in m[1].
    s.call(m, "copyRawDataFrom", {sixteenValues, uintToValue(0), kTrueValue});
    EXPECT_EQ(s.matrixOf(m).m[1], 4);

    // The output grows to index + 16 = 20 elements. The four before the index are zero, and the
    // matrix follows in storage order from element 4.
    DoubleVectorObject* empty = s.numbers({});
    s.call(m, "copyRawDataTo", {objectToValue(empty), uintToValue(4)});
    ASSERT_EQ(empty->getLength(), 20u);
    EXPECT_EQ(empty->at(3), 0);
    EXPECT_EQ(empty->at(4), 0);  // m[0] after the transposed copy
    EXPECT_EQ(empty->at(5), 4);
    // A huge index raises the same error as a source that is too short; the vector is not grown to
    // reach it.
    s.expectError(2004, "ArgumentError", "index past the limit",
                  [&] { s.call(m, "copyRawDataTo", {objectToValue(empty), uintToValue(0x10000000)}); });
    s.expectError(2007, "TypeError", "null source",
                  [&] { s.call(m, "copyRawDataFrom", {kNullObjectValue}); });
  });
}

TEST(Matrix3DClassTest, RowsColumnsAndTheirChecks) {
  inMatrix3DScript([](Matrix3DScript& s) {
    // Since m[i] is i, row 1 is elements 1, 5, 9, 13 and column 2 is elements 8 to 11. Columns are
    // contiguous in storage and rows step by four.
    ScriptValue m = s.make(kClass_Matrix3D, {objectToValue(s.numbers(sixteen(0)))});
    ScriptValue v = s.vec3(0, 0, 0, 0);
    s.call(m, "copyRowTo", {uintToValue(1), v});
    EXPECT_EQ(s.number(v, "x"), 1);
    EXPECT_EQ(s.number(v, "w"), 13);
    s.call(m, "copyColumnTo", {uintToValue(2), v});
    EXPECT_EQ(s.number(v, "x"), 8);
    EXPECT_EQ(s.number(v, "w"), 11);
    s.call(m, "copyColumnFrom", {uintToValue(0), s.vec3(-1, -2, -3, -4)});
    EXPECT_EQ(s.matrixOf(m).m[3], -4);
    s.expectError(2004, "ArgumentError", "row 4", [&] { s.call(m, "copyRowTo", {uintToValue(4), v}); });
    // Both arguments are bad, as there is no row 9 either. The expected id is 2007, so the null
    // check has to come before the range check.
    s.expectError(2007, "TypeError", "null vector",
                  [&] { s.call(m, "copyRowFrom", {uintToValue(9), kNullObjectValue}); });
  });
}

TEST(Matrix3DClassTest, TransformsAndTheirErrors) {
  inMatrix3DScript([](Matrix3DScript& s) {
    ScriptValue m = s.make(kClass_Matrix3D, {});
    // Appended operations apply in call order: (1, 0, 0) turns to (0, 1, 0) and then moves to (10,
    // 1, 0). Translating first would have carried the offset round with the rotation.
    s.call(m, "appendRotation", {s.num(90), s.vec3(0, 0, 1)});
    s.call(m, "appendTranslation", {s.num(10), s.num(0), s.num(0)});
    ScriptValue r = s.call(m, "transformVector", {s.vec3(1, 0, 0)});
    EXPECT_NEAR(s.number(r, "x"), 10, 1e-5);
    EXPECT_NEAR(s.number(r, "y"), 1, 1e-6);
    EXPECT_EQ(s.number(r, "w"), 1);
    // A delta transform leaves the translation out, so the result is (0, 1, 0), and its w is 0
    // where transformVector gives 1.
    ScriptValue d = s.call(m, "deltaTransformVector", {s.vec3(1, 0, 0)});
    EXPECT_NEAR(s.number(d, "x"), 0, 1e-6);
    EXPECT_EQ(s.number(d, "w"), 0);
    ScriptValue out = s.vec3(0, 0, 0);
    // The output object itself is returned, not a copy. The origin picks up just the translation,
    // which is why x can be compared exactly.
    EXPECT_EQ(s.call(m, "transformVectorToOutput", {s.vec3(0, 0, 0), out}), out);
    EXPECT_EQ(s.number(out, "x"), 10);

    // The snapshot proves that each refused call below leaves all sixteen elements as they were.
    Matrix3D before = s.matrixOf(m);
    s.expectError(2183, "ArgumentError", "zero scale",
                  [&] { s.call(m, "appendScale", {s.num(1), s.num(0), s.num(1)}); });
    s.expectError(2183, "ArgumentError", "zero prepended scale",
                  [&] { s.call(m, "prependScale", {s.num(0), s.num(1), s.num(1)}); });
    s.expectError(2007, "TypeError", "null axis", [&] { s.call(m, "prependRotation", {s.num(5), kNullObjectValue}); });
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.matrixOf(m).m[i], before.m[i]);

    // A projective column does not change what appendTranslation adds.
    ScriptValue p = s.make(kClass_Matrix3D, {});
    // Set through the native matrix. The translation is still added in full, so m[12] goes from 0
    // to 1 and m[15] keeps its 1.
    s.matrixOf(p).m[3] = 0.5f;
    s.call(p, "appendTranslation", {s.num(1), s.num(2), s.num(3)});
    EXPECT_EQ(s.matrixOf(p).m[12], 1);
    EXPECT_EQ(s.matrixOf(p).m[15], 1);

    // Seven values hold two whole points, and the output gets six. The second point (0, 1, 0)
    // turns to (-1, 0, 0) and moves to x = 9.
    DoubleVectorObject* in = s.numbers({1, 0, 0, 0, 1, 0, 7});
    DoubleVectorObject* outv = s.numbers({});
    s.call(m, "transformVectors", {objectToValue(in), objectToValue(outv)});
    ASSERT_EQ(outv->getLength(), 6u);
    EXPECT_NEAR(outv->at(0), 10, 1e-5);
    EXPECT_NEAR(outv->at(1), 1, 1e-6);
    EXPECT_NEAR(outv->at(3), 9, 1e-5);
    // With one vector as source and output, a triple must be read completely before its results
    // are stored, or y and z would be computed from an already changed x.
    s.call(m, "transformVectors", {objectToValue(in), objectToValue(in)});  // in place
    EXPECT_NEAR(in->at(0), 10, 1e-5);
    EXPECT_EQ(in->at(6), 7);  // beyond the last whole triple
  });
}

TEST(Matrix3DClassTest, DecomposeAndRecompose) {
  inMatrix3DScript([](Matrix3DScript& s) {
    ScriptValue m = s.make(kClass_Matrix3D, {});
    s.call(m, "appendRotation", {s.num(40), s.vec3(0, 0, 1)});
    // The scale is uniform on purpose. Appending unequal factors after a rotation would shear the
    // matrix, and a position, rotation and scale could not rebuild it.
    s.call(m, "appendScale", {s.num(2), s.num(2), s.num(2)});
    s.call(m, "appendTranslation", {s.num(5), s.num(6), s.num(7)});
    // The result is ordered position, rotation, scale, so the checks below read the quaternion
    // from 1, the scale from 2 and the translation from 0.
    auto* parts = static_cast<ObjectVectorObject*>(valueObject(s.call(m, "decompose", {s.str("quaternion")})));
    ASSERT_EQ(parts->getLength(), 3u);
    ScriptValue q = parts->at(1);
    double len = 0;
    for (const char* c : {"x", "y", "z", "w"}) len += s.number(q, c) * s.number(q, c);
    EXPECT_NEAR(len, 1, 1e-6);
    EXPECT_FLOAT_EQ(s.number(parts->at(2), "y"), 2);
    EXPECT_EQ(s.number(parts->at(0), "z"), 7);

    // Recomposing what was decomposed gives the matrix back.
    ScriptValue back = s.make(kClass_Matrix3D, {});
    // The style has to match the one used to decompose, because it decides how the middle vector
    // is read.
    EXPECT_TRUE(valueToBoolean(s.call(back, "recompose", {objectToValue(parts), s.str("quaternion")})));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(s.matrixOf(back).m[i], s.matrixOf(m).m[i], 1e-5) << i;

    // Into a given output of three vectors.
    ClassClosure* v3 = s.cls(kClass_Vector3D);
    auto* out = static_cast<ObjectVectorObject*>(VectorClass::createVector(s.top, v3, 3));
    // The new vector's slots start out null and must be filled first: decomposeToOutput writes
    // into existing Vector3D objects and refuses null ones.
    for (uint32_t i = 0; i < 3; ++i) out->put(i, s.vec3(0, 0, 0));
    ScriptValue first = out->at(0);
    EXPECT_EQ(s.call(m, "decomposeToOutput", {s.str("eulerAngles"), objectToValue(out)}), objectToValue(out));
    // Same object as before the call, so references a script holds to the elements see the new
    // values.
    EXPECT_EQ(out->at(0), first);
    // Euler angles come out in radians although appendRotation took degrees: 40 degrees is about
    // 0.698.
    EXPECT_NEAR(s.number(out->at(1), "z"), 40 * M_PI / 180, 1e-6);

    auto* two = static_cast<ObjectVectorObject*>(VectorClass::createVector(s.top, v3, 2));
    s.expectError(1508, "ArgumentError", "short output",
                  [&] { s.call(m, "decomposeToOutput", {s.str("eulerAngles"), objectToValue(two)}); });
    // Long enough, but its slots are never filled. That raises the same 1508 as a vector that is
    // too short.
    auto* holes = static_cast<ObjectVectorObject*>(VectorClass::createVector(s.top, v3, 3));
    s.expectError(1508, "ArgumentError", "null element",
                  [&] { s.call(m, "decomposeToOutput", {s.str("eulerAngles"), objectToValue(holes)}); });
    s.expectError(2187, "Error", "unknown style", [&] { s.call(m, "decompose", {s.str("euler")}); });
    s.expectError(2007, "TypeError", "null style", [&] { s.call(m, "decompose", {kNullObjectValue}); });

    // A quaternion whose squared length is 1.00002 is refused and changes nothing.
    auto* bad = static_cast<ObjectVectorObject*>(VectorClass::createVector(s.top, v3, 3));
    bad->put(0, s.vec3(1, 2, 3));
    // With x, y and z at 0 the squared length is just w squared, 1.00002. Position and scale are
    // ordinary values, so only the quaternion can cause the refusal.
    bad->put(1, s.vec3(0, 0, 0, std::sqrt(1.00002)));
    bad->put(2, s.vec3(1, 1, 1));
    // This matrix holds the position (5, 6, 7), so storing the new (1, 2, 3) before the check
    // would show up.
    Matrix3D before = s.matrixOf(back);
    s.expectError(2004, "ArgumentError", "long quaternion",
                  [&] { s.call(back, "recompose", {objectToValue(bad), s.str("quaternion")}); });
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.matrixOf(back).m[i], before.m[i]);
    // Fewer than three components: false, no change.
    EXPECT_FALSE(valueToBoolean(s.call(back, "recompose", {objectToValue(two)})));
  });
}

TEST(Matrix3DClassTest, DeterminantInterpolationAndPointAt) {
  inMatrix3DScript([](Matrix3DScript& s) {
    ScriptValue m = s.make(kClass_Matrix3D, {});
    // The sign of the reported determinant depends on a behaviour flag of the running player, so
    // the test reads the flag and accepts the matching value: for the identity, 1 with the bit set
    // and -1 without it.
    bool exact = (s.core->currentBehaviorFlags() & 0x0200) != 0;
    EXPECT_EQ(s.number(m, "determinant"), exact ? 1 : -1);

    ScriptValue to = s.make(kClass_Matrix3D, {});
    s.call(to, "appendTranslation", {s.num(10), s.num(20), s.num(30)});
    // Works on a clone because interpolateTo overwrites its receiver, and m has to remain the
    // identity for the static call below.
    ScriptValue a = s.call(m, "clone", {});
    // An unclamped 2 would overshoot to x = 20.
    s.call(a, "interpolateTo", {to, s.num(2)});  // held at 1
    EXPECT_EQ(s.matrixOf(a).m[12], 10);
    // interpolate is static, so the class object is the receiver. It returns a new matrix, here
    // with y halfway from 0 to 20.
    ScriptValue cls = objectToValue(s.cls(kClass_Matrix3D));
    ScriptValue half = s.call(cls, "interpolate", {m, to, s.num(0.5)});
    EXPECT_EQ(s.matrixOf(half).m[13], 10);
    EXPECT_TRUE(isIdentity(s.matrixOf(m)));  // the source is untouched
    s.expectError(2007, "TypeError", "null fromMat", [&] { s.call(cls, "interpolate", {kNullObjectValue, to, s.num(0)}); });

    // Looking from the matrix's own position changes nothing.
    ScriptValue p = s.call(to, "clone", {});
    s.call(p, "pointAt", {s.vec3(10, 20, 30)});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.matrixOf(p).m[i], s.matrixOf(to).m[i]);
    s.expectError(2007, "TypeError", "null position", [&] { s.call(p, "pointAt", {kNullObjectValue}); });

    ScriptValue pos = s.get(to, "position");
    EXPECT_EQ(s.number(pos, "y"), 20);
    EXPECT_EQ(s.number(pos, "w"), 0);
    // A null position is dropped silently, where null method arguments raise 2007. The translation
    // keeps its z of 30.
    s.set(to, "position", kNullObjectValue);  // nothing happens
    EXPECT_EQ(s.matrixOf(to).m[14], 30);
  });
}

TEST(Matrix3DClassTest, Utils3DProjections) {
  inMatrix3DScript([](Matrix3DScript& s) {
    ScriptValue utils = objectToValue(s.cls(kClass_Utils3D));
    ScriptValue flat = s.make(kClass_Matrix3D, {});
    // With m[15] at 0 and z at 0, w becomes 0. The division goes ahead, so x is 3 / 0 = infinity,
    // and the reported w is 0.
    s.matrixOf(flat).m[15] = 0;
    ScriptValue r = s.call(utils, "projectVector", {flat, s.vec3(3, -2, 0)});
    EXPECT_EQ(s.number(r, "x"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.number(r, "w"), 0);

    // Seven vertex values: the results grow, but the uvts are shorter than the vertices.
    DoubleVectorObject* verts = s.numbers({1, 2, 3, 4, 5, 6, 7});
    DoubleVectorObject* projected = s.numbers({});
    DoubleVectorObject* uvts = s.numbers({});
    ScriptValue m = s.make(kClass_Matrix3D, {});
    // Two whole points need 4 projected values and 6 uvts, and both vectors reach those lengths.
    // No projection is written, though: projected[0] stays 0 while the first vertex has x = 1 and
    // the matrix is the identity.
    s.call(utils, "projectVectors", {m, objectToValue(verts), objectToValue(projected), objectToValue(uvts)});
    EXPECT_EQ(projected->getLength(), 4u);
    EXPECT_EQ(uvts->getLength(), 6u);
    EXPECT_EQ(projected->at(0), 0);

    s.matrixOf(m).m[11] = 0.5f;  // w = 1 + z / 2
    // The first point has z = 2, so w = 2: it projects to (1, 2) and its third uvt value becomes 1
    // / w = 0.5. The second has z = 0 and w = 1 and keeps x = 6. The u and v values 9 and 6 must
    // survive.
    DoubleVectorObject* six = s.numbers({2, 4, 2, 6, 8, 0});
    DoubleVectorObject* uv = s.numbers({9, 8, 0, 7, 6, 0});
    s.call(utils, "projectVectors", {m, objectToValue(six), objectToValue(projected), objectToValue(uv)});
    EXPECT_EQ(projected->at(0), 1);
    EXPECT_EQ(projected->at(1), 2);
    EXPECT_EQ(projected->at(2), 6);
    EXPECT_EQ(uv->at(2), 0.5);
    EXPECT_EQ(uv->at(0), 9);
    EXPECT_EQ(uv->at(4), 6);
    s.expectError(2007, "TypeError", "null uvts", [&] {
      s.call(utils, "projectVectors", {m, objectToValue(six), objectToValue(projected), kNullObjectValue});
    });

    ScriptValue mat = s.make(kClass_Matrix3D, {});
    // Scaling before translating keeps the position at (1, 2, 3); the other order would multiply
    // it by 3.
    s.call(mat, "appendScale", {s.num(3), s.num(3), s.num(3)});
    s.call(mat, "appendTranslation", {s.num(1), s.num(2), s.num(3)});
    ScriptValue turned = s.call(utils, "pointTowards", {s.num(0), mat, s.vec3(40, 50, 60)});
    EXPECT_NEAR(s.matrixOf(turned).m[0], 1, 1e-6);  // unit scale at percent 0
    EXPECT_EQ(s.matrixOf(turned).m[12], 1);
    s.expectError(2007, "TypeError", "null target", [&] { s.call(utils, "pointTowards", {s.num(0), mat, kNullObjectValue}); });
  });
}

}  // namespace
}  // namespace qz
