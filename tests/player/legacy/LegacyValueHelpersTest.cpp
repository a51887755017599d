// The value helpers that the AS2 class dispatchers share: record readers,
// blend modes, loose equality, array copies, coercions, the rounding
// conversions and the geometry value objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyValueHelpers.h"
#include "support/player/FakeClipHost.h"

namespace qz::legacy::value_helpers_test {
namespace {

// Exercises the shared value helpers by building small script objects in a fresh runtime and
// comparing what each helper returns or writes back. Most cases begin with a HelperRig, which owns
// the runtime, holds the objects it makes and collects warnings. Two native functions play the
// part of script code: one counts its calls in a file-wide counter, the other keeps its arguments
// in a file-wide vector, and the cases read both to learn whether a helper ran script and with
// what. The rig's constructor resets the counter, so counts are per rig; the vector is overwritten
// by each constructor call.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

int gValueOfCalls = 0;
// valueOf of the test objects: answers their native integer.
void valueOfNative(LegacyNativeCall* call) {
  ++gValueOfCalls;
  LegacyObject* self = legacyObjectOf(call->thisValue);
  // The answer is the integer that numberLike stored on the object; a this value that is no object
  // answers 0.
  call->result = legacyIntegerWord(self ? self->extension().nativeInt : 0);
}

std::vector<LegacyValue> gConstructed;
void constructorNative(LegacyNativeCall* call) {
  // The arguments are copied because the vector is read after the call has ended. Assigning drops
  // those of the call before, so the size is the argument count of the latest call alone.
  gConstructed.assign(call->args, call->args + call->argc);
  // The member "made" marks the very object the constructor ran on, so a case can tell that the
  // value it got back was constructed.
  if (LegacyObject* self = legacyObjectOf(call->thisValue)) self->setMemberByCString("made", kLegacyTrue);
}

struct HelperRig {
  HelperRig() {
    rt.setRootVersion(8);
    // The sink captures this, so a rig must stay at one address; the cases keep it as a local and
    // never copy it.
    rt.warningSink = [this](const std::string& w) { warnings.push_back(w); };
    gValueOfCalls = 0;
  }
  LegacyObject* object() {
    LegacyObject* o = rt.newObject();
    rt.linkToGlobalClass(o, "Object");
    // The reference in keep holds the object for the rig's lifetime, which is what lets the cases
    // work with raw pointers.
    keep.emplace_back(o);
    return o;
  }
  // An object whose valueOf answers `n`.
  LegacyObject* numberLike(int32_t n) {
    LegacyObject* o = object();
    LegacyObject* f = rt.newObject();
    f->setNativeFunction(&valueOfNative);
    // The function object has no entry in keep; it is held through this member of the object.
    o->setMemberByCString("valueOf", rt.fromObject(f));
    o->setNativeInt(n);
    return o;
  }
  // Stores the four values unconverted, so a case can pass text or an object as a side and see how
  // the reader under test treats it.
  LegacyObject* rect(LegacyValue x, LegacyValue y, LegacyValue w, LegacyValue h) {
    LegacyObject* o = object();
    o->setMemberByCString("x", x);
    o->setMemberByCString("y", y);
    o->setMemberByCString("width", w);
    o->setMemberByCString("height", h);
    return o;
  }
  LegacyValue v(LegacyObject* o) { return rt.fromObject(o); }
  // Declared before keep, so it is destroyed after it: the references are released while the
  // runtime still exists.
  LegacyRuntime rt;
  std::vector<LegacyObjectRef> keep;
  std::vector<std::string> warnings;
};

TEST(LegacyValueHelpersTest, RectanglesAndPoints) {
  HelperRig rig;
  LegacyRuntime& rt = rig.rt;
  SRECT r{};
  ASSERT_TRUE(legacyRectFromObject(rt, rig.v(rig.rect(rt.number(10.7), rt.number(-5), rt.number(30), rt.string("40"))), &r));
  // SRECT lists xmin, xmax, ymin, ymax. The x of 10.7 is cut to 10 and the width 30 puts xmax at
  // 40; the text "40" counts as a number, so ymax is -5 + 40 = 35.
  EXPECT_EQ(r, (SRECT{10, 40, -5, 35}));
  EXPECT_FALSE(legacyRectFromObject(rt, rt.number(3), &r));
  // A missing member fails after filling what came before.
  LegacyObject* partial = rig.object();
  partial->setMemberByCString("x", rt.number(1));
  partial->setMemberByCString("y", rt.number(2));
  // Cleared so that the 1 and 2 below must come from the failing call and not from the rectangle
  // read before.
  r = SRECT{};
  EXPECT_FALSE(legacyRectFromObject(rt, rig.v(partial), &r));
  EXPECT_EQ(r.xmin, 1);
  EXPECT_EQ(r.ymin, 2);
  // An object member: the plain reader calls its valueOf, SafeToRect refuses it.
  LegacyObject* withObject = rig.rect(rt.number(0), rt.number(0), rig.v(rig.numberLike(25)), rt.number(5));
  ASSERT_TRUE(legacyRectFromObject(rt, rig.v(withObject), &r));
  EXPECT_EQ(r.xmax, 25);
  EXPECT_EQ(gValueOfCalls, 1);
  // The count staying at 1 shows that the refusal happens before any script runs, not after a
  // conversion that went wrong.
  EXPECT_FALSE(SafeToRect(rt, rig.v(withObject), &r));
  EXPECT_EQ(gValueOfCalls, 1);
  ASSERT_EQ(rig.warnings.size(), 1u);
  // x and y are numbers and pass, so the warning names width, the first member that is an object.
  // The text ends in a newline.
  EXPECT_EQ(rig.warnings[0], "SafeToRect(): 'width' must be numeric. Object.valueOf() is not supported.\n");
  int32_t x = 0, y = 0;
  LegacyObject* p = rig.object();
  p->setMemberByCString("x", rt.number(3.9));
  p->setMemberByCString("y", rt.number(-4.2));
  ASSERT_TRUE(legacyObjectToPoint(rt, rig.v(p), &x, &y));
  // Both coordinates are cut toward zero: -4.2 gives -4, where rounding down would give -5.
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -4);
}

TEST(LegacyValueHelpersTest, MatrixMembers) {
  HelperRig rig;
  LegacyRuntime& rt = rig.rt;
  LegacyObject* m = rig.object();
  const char* const names[] = {"a", "b", "c", "d", "tx", "ty"};
  // A fraction in every member shows that the reader keeps doubles and does not cut them as the
  // rectangle reader does. Two members are then replaced by an object and a text.
  for (const char* name : names) m->setMemberByCString(name, rt.number(2.5));
  m->setMemberByCString("c", rig.v(rig.numberLike(-3)));
  m->setMemberByCString("ty", rt.string("7.25"));
  double v[6] = {};
  ASSERT_TRUE(legacyMatrixFromObject(rt, m, v));
  EXPECT_EQ(gValueOfCalls, 1);
  const double want[6] = {2.5, 2.5, -3, 2.5, 2.5, 7.25};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(v[i], want[i]) << names[i];
  // The first missing member ends the read: what follows is not read.
  LegacyObject* partial = rig.object();
  partial->setMemberByCString("a", rt.number(1));
  // The member b is absent and c comes after it in reading order, so this valueOf must not run and
  // the counter has to stay at 1.
  partial->setMemberByCString("c", rig.v(rig.numberLike(4)));
  EXPECT_FALSE(legacyMatrixFromObject(rt, partial, v));
  EXPECT_EQ(gValueOfCalls, 1);
  EXPECT_FALSE(legacyMatrixFromObject(rt, nullptr, v));
}

TEST(LegacyValueHelpersTest, BlendModes) {
  HelperRig rig;
  LegacyRuntime& rt = rig.rt;
  struct Row {
    LegacyValue value;
    bool ok;
    int32_t index;
  };
  // Numbers and names follow different limits: the number 0 is refused although the name "opaque"
  // gives index 0, and 15 passes while 16 does not. Undefined and null mean index 1, the same as
  // "normal". Names are case-sensitive, a fraction is cut (3.5 gives 3) and a boolean is refused.
  const std::vector<Row> rows = {
      {rt.number(15), true, 15},     {rt.number(0), false, 0},      {rt.number(16), false, 0},
      {rt.string("normal"), true, 1}, {rt.string("Normal"), false, 0}, {kLegacyUndefined, true, 1},
      {kLegacyNull, true, 1},        {rt.name("hardlight"), true, 14}, {rt.string("opaque"), true, 0},
      {kLegacyTrue, false, 0},       {rt.number(3.5), true, 3},
  };
  for (const Row& r : rows) {
    // No accepted row expects -1, so a helper that reports success without writing the index is
    // caught.
    int32_t index = -1;
    EXPECT_EQ(legacyValueToBlendMode(rt, r.value, &index), r.ok) << rt.toText(r.value);
    // For refused rows the index in the table is a filler and is not compared.
    if (r.ok) {
      EXPECT_EQ(index, r.index) << rt.toText(r.value);
    }
  }
  EXPECT_STREQ(legacyBlendModeName(14), "hardlight");
  // The name table ends before the range of accepted numbers does: 15 is a valid index above, yet
  // it has no name and answers null.
  EXPECT_EQ(legacyBlendModeName(15), nullptr);
}

TEST(LegacyValueHelpersTest, LooseEquality) {
  HelperRig rig;
  LegacyRuntime& rt = rig.rt;
  LegacyObject* o = rig.object();
  LegacyObject* seven = rig.numberLike(7);
  struct Row {
    const char* what;
    LegacyValue a, b;
    bool equal;
  };
  // Null and undefined equal each other but not 0 or false. The false rows show that "0" converts
  // to a number and matches while the empty text does not. An object is compared through its
  // valueOf on either side, and two objects by identity.
  const std::vector<Row> rows = {
      {"1 and the text 1", rt.number(1), rt.string("1"), true},
      {"true and 1", kLegacyTrue, rt.number(1), true},
      {"1 and true", rt.number(1), kLegacyTrue, true},
      {"null and undefined", kLegacyNull, kLegacyUndefined, true},
      {"two NaNs", rt.number(kNaN), rt.number(kNaN), false},
      {"0 and -0", rt.number(0), rt.number(-0.0), true},
      {"integer and double", rt.number(2), rt.number(2.0), true},
      {"string and name", rt.string("ab"), rt.name("ab"), true},
      {"different texts", rt.string("ab"), rt.string("aB"), false},
      {"the same object", rig.v(o), rig.v(o), true},
      {"two objects", rig.v(o), rig.v(rig.object()), false},
      {"object by valueOf", rig.v(seven), rt.number(7), true},
      {"number and object by valueOf", rt.string("7"), rig.v(seven), true},
      {"undefined and 0", kLegacyUndefined, rt.number(0), false},
      {"null and false", kLegacyNull, kLegacyFalse, false},
      {"false and the empty text", kLegacyFalse, rt.string(""), false},
      {"false and the text 0", kLegacyFalse, rt.string("0"), true},
      {"true and false", kLegacyTrue, kLegacyFalse, false},
  };
  // A pair is compared in the order given and not swapped, which is why the table lists both true
  // with 1 and 1 with true.
  for (const Row& r : rows) EXPECT_EQ(legacyValuesEqual(rt, r.a, r.b), r.equal) << r.what;
}

TEST(LegacyValueHelpersTest, RoundingConversions) {
  HelperRig rig;
  LegacyRuntime& rt = rig.rt;
  // Halves go away from zero on both sides: -2.5 gives -3 and 2.5 gives 3. Adding 0.5 and rounding
  // down would turn -2.5 into -2.
  EXPECT_EQ(legacyRoundedInt(rt, rt.number(-2.5)), -3);
  EXPECT_EQ(legacyRoundedInt(rt, rt.number(2.5)), 3);
  EXPECT_EQ(legacyRoundedInt(rt, rt.number(-2.4)), -2);
  EXPECT_EQ(legacyRoundedInt(rt, rt.number(kNaN)), 0);
  // Infinity counts as no number here and becomes 0, while a finite text such as "1.5" is
  // converted and keeps its fraction.
  EXPECT_EQ(legacyNumberOrZero(rt, rt.number(std::numeric_limits<double>::infinity())), 0);
  EXPECT_EQ(legacyNumberOrZero(rt, rt.string("1.5")), 1.5);
}

TEST(LegacyValueHelpersTest, CopiesOfArrays) {
  HelperRig rig;
  LegacyRuntime& rt = rig.rt;
  LegacyObject* source = rt.newArray();
  // newArray is called on the runtime directly, so the array needs its own entry in keep.
  rig.keep.emplace_back(source);
  source->setElement(0, rt.number(1));
  source->setElement(1, rig.v(rig.numberLike(3)));
  source->setElement(2, rt.string("x"));
  LegacyValue v = rig.v(source);
  // The helper replaces v with the copy and returns the element count. With -1 there is no limit
  // and all 3 are copied; with 2, further down, the copy stops at length 2.
  EXPECT_EQ(legacyCopyElements(rt, &v, -1), 3);
  LegacyObject* copy = legacyObjectOf(v);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->kind(), LegacyKind::kArray);
  LegacyValue e = kLegacyUndefined;
  ASSERT_TRUE(copy->getElement(1, &e));
  // Checked before toNumber, which would also turn an uncopied object into 3 through its valueOf.
  // The copy must hold the number itself.
  EXPECT_TRUE(legacyIsNumber(e));
  EXPECT_EQ(rt.toNumber(e), 3);
  ASSERT_TRUE(copy->getElement(2, &e));
  EXPECT_EQ(rt.toText(e), "x");
  // v holds the copy after the last call, so it is pointed at the source again before each further
  // copy.
  v = rig.v(source);
  EXPECT_EQ(legacyCopyElements(rt, &v, 2), 2);
  EXPECT_EQ(legacyObjectOf(v)->getLength(), 2);
  v = rig.v(source);
  // In this variant a count of 0 copies all 3 elements; it does not ask for an empty array.
  EXPECT_EQ(legacyCopyElementsZero(rt, &v, 0), 3);
  // No source object: unchanged, -1.
  v = kLegacyUndefined;
  EXPECT_EQ(legacyCopyElements(rt, &v, -1), -1);
  EXPECT_EQ(v, kLegacyUndefined);

  LegacyValue r = rig.v(rig.rect(rt.number(1), rt.number(2), rt.string("3"), rt.number(4)));
  legacySnapshotRect(rt, &r);
  LegacyObject* snap = legacyObjectOf(r);
  ASSERT_TRUE(snap);
  LegacySlot* w = snap->findMemberByCString("width");
  ASSERT_TRUE(w);
  // The width was given as the text "3". Testing the kind shows that the snapshot stored a number,
  // which toNumber alone would hide.
  EXPECT_TRUE(legacyIsNumber(w->value));
  EXPECT_EQ(rt.toNumber(w->value), 3);
  LegacyValue point = rig.v(rig.object());
  legacyObjectOf(point)->setMemberByCString("x", rt.number(5));
  legacySnapshotPoint(rt, &point);
  EXPECT_TRUE(legacyObjectOf(point)->findMemberByCString("x"));
  // A member the source lacks is left out of the snapshot and not filled in with undefined or 0.
  EXPECT_FALSE(legacyObjectOf(point)->findMemberByCString("y"));

  LegacyObject* filters = rt.newArray();
  rig.keep.emplace_back(filters);
  LegacyObject* images = rig.object();
  images->setMemberByCString("description", rt.string("Images"));
  images->setMemberByCString("extension", rt.string("*.png"));
  images->setMemberByCString("macType", rt.number(7));
  LegacyObject* noDescription = rig.object();
  noDescription->setMemberByCString("extension", rt.string("*.txt"));
  filters->setElement(0, rig.v(images));
  filters->setElement(1, rig.v(noDescription));
  filters->setElement(2, rt.number(9));
  LegacyValue f = rig.v(filters);
  legacyCopyFileFilters(rt, &f);
  LegacyObject* made = legacyObjectOf(f);
  ASSERT_TRUE(made);
  LegacyValue first = kLegacyUndefined, second = kLegacyUndefined, third = kLegacyUndefined;
  ASSERT_TRUE(made->getElement(0, &first));
  ASSERT_TRUE(made->getElement(1, &second));
  ASSERT_TRUE(made->getElement(2, &third));
  LegacySlot* mac = legacyObjectOf(first)->findMemberByCString("macType");
  ASSERT_TRUE(mac);
  // The source had the number 7, so the copy has turned the macType into text.
  EXPECT_EQ(legacyValueKind(mac->value), LegacyTag::kString);
  EXPECT_EQ(rt.toText(mac->value), "7");
  // An entry without a description still gives an object at its index, but its extension is not
  // carried over.
  EXPECT_FALSE(legacyObjectOf(second)->findMemberByCString("extension"));
  // An entry that is no object is passed through at its place.
  EXPECT_EQ(rt.toNumber(third), 9);
  LegacyValue none = rt.number(1);
  legacyCopyFileFilters(rt, &none);
  // Even a value that is no array, here the number 1, is replaced by an object, so a caller gets
  // one either way.
  ASSERT_TRUE(legacyObjectOf(none));
}

TEST(LegacyValueHelpersTest, CoercionsAndTargets) {
  HelperRig rig;
  LegacyRuntime& rt = rig.rt;
  LegacyValue v = rt.number(4);
  legacyCoerceToObjectInPlace(rt, &v);
  ASSERT_TRUE(legacyObjectOf(v));
  EXPECT_EQ(legacyObjectOf(v)->kind(), LegacyKind::kNumber);
  // Undefined and null have no wrapper object, so the coercion leaves them as they are, unlike the
  // number 4 above.
  for (LegacyValue stays : {kLegacyUndefined, kLegacyNull}) {
    LegacyValue s = stays;
    legacyCoerceToObjectInPlace(rt, &s);
    EXPECT_EQ(s, stays);
  }
  // Without clips nothing is a target: null.
  for (LegacyValue t : {rt.string("_root"), rt.number(0), kLegacyTrue}) {
    LegacyValue target = t;
    legacyValueToTarget(rt, nullptr, &target);
    EXPECT_EQ(target, kLegacyNull);
  }
}

TEST(LegacyValueHelpersTest, ValuesNamingClips) {
  // The clip tree is root, a inside it and b inside a, with a second level beside the root. The
  // host is declared before the runtime that points to it, so it outlives the runtime.
  test::FakeClipHost host(8);
  SwfContent* a = host.add("a", host.root());
  SwfContent* b = host.add("b", a);
  SwfContent* level2 = host.addLevel(2);
  LegacyRuntime rt;
  rt.setRootVersion(8);
  rt.setClipHost(&host);
  struct Row {
    const char* what;
    LegacyValue value;
    SwfContent* start;
    SwfContent* clip;  // null: the value becomes null
  };
  // Numbers are cut before they pick a level, so 0.7 means level 0. A plain name and _parent are
  // resolved from the start clip; _root and a leading slash begin at the root whatever the start
  // is.
  const std::vector<Row> rows = {
      {"a number names a level", rt.number(2), a, level2},
      {"level 0", rt.number(0.7), b, host.root()},
      {"a missing level", rt.number(5), a, nullptr},
      {"a relative path", rt.string("b"), a, b},
      {"a dotted path from the root", rt.string("_root.a.b"), b, b},
      {"a slash path", rt.name("/a"), b, a},
      {"the parent", rt.string("_parent"), b, a},
      {"no such clip", rt.string("c"), a, nullptr},
      {"a boolean", kLegacyTrue, a, nullptr},
      {"undefined", kLegacyUndefined, a, nullptr},
  };
  for (const Row& r : rows) {
    // The helper overwrites its argument, so it works on a copy and the row stays intact.
    LegacyValue v = r.value;
    legacyValueToTarget(rt, r.start, &v);
    if (!r.clip) {
      // Failure writes null for every kind of input, so even undefined does not stay undefined.
      EXPECT_EQ(v, kLegacyNull) << r.what;
      continue;
    }
    EXPECT_EQ(legacyTagOf(v), LegacyTag::kTarget) << r.what;
    EXPECT_EQ(rt.clipOfValue(v), r.clip) << r.what;
  }
  // A target stays what it is; two values of one clip are equal.
  LegacyValue t = rt.targetValue(b);
  // The start clip is a, not b, to show that a value that is already a target is not resolved
  // again.
  legacyValueToTarget(rt, a, &t);
  EXPECT_EQ(rt.clipOfValue(t), b);
  EXPECT_TRUE(legacyValuesEqual(rt, t, rt.targetValue(b)));
  EXPECT_FALSE(legacyValuesEqual(rt, t, rt.targetValue(a)));
}

TEST(LegacyValueHelpersTest, GeometryObjectsThroughTheirClasses) {
  HelperRig rig;
  LegacyRuntime& rt = rig.rt;
  // Without the package: undefined.
  EXPECT_EQ(makeLegacyRectangle(rt, nullptr, 1, 2, 3, 4), kLegacyUndefined);
  LegacyObject* pkg = rig.object();
  LegacyObject* geom = rig.object();
  LegacyObject* cls = rig.object();
  cls->setNativeFunction(&constructorNative);
  LegacyObject* proto = rig.object();
  cls->setMemberByCString("prototype", rig.v(proto));
  geom->setMemberByCString("Rectangle", rig.v(cls));
  // One function serves as both classes, since the case looks only at the arguments and the object
  // passed to it.
  geom->setMemberByCString("Point", rig.v(cls));
  pkg->setMemberByCString("geom", rig.v(geom));
  rt.global()->setMemberByCString("pryle", rig.v(pkg));
  LegacyValue r = makeLegacyRectangle(rt, nullptr, 1, 2, 3, 4.5);
  LegacyObject* made = legacyObjectOf(r);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->findMemberByCString("made"));
  // The new object takes its prototype from the class's "prototype" member.
  EXPECT_EQ(made->getPrototype(), proto);
  ASSERT_EQ(gConstructed.size(), 4u);
  EXPECT_EQ(rt.toNumber(gConstructed[0]), 1);
  EXPECT_EQ(rt.toNumber(gConstructed[3]), 4.5);
  ASSERT_TRUE(legacyObjectOf(makeLegacyPoint(rt, nullptr, 7, 8)));
  ASSERT_EQ(gConstructed.size(), 2u);
  EXPECT_EQ(rt.toNumber(gConstructed[1]), 8);
  // The class by its package path, and an object linked to it as construction links one.
  LegacyValue found = kLegacyUndefined;
  EXPECT_EQ(legacyGlobalClass(rt, {"pryle", "geom", "Point"}, &found), cls);
  EXPECT_EQ(legacyObjectOf(found), proto);
  // The path breaks at "display", so the lookup ends with null and does not try the last name
  // elsewhere.
  EXPECT_EQ(legacyGlobalClass(rt, {"pryle", "display", "Point"}, &found), nullptr);
  LegacyObject* bare = rig.object();
  geom->setMemberByCString("Bare", rig.v(bare));
  // The path resolves, but the object found is no function and has no prototype member, so it is
  // not accepted as a class.
  EXPECT_EQ(legacyGlobalClass(rt, {"pryle", "geom", "Bare"}, &found), nullptr);
  // Made without the rig's object(), which would already have linked it to Object.
  LegacyObject* linked = rt.newObject();
  LegacyObjectRef keepLinked(linked);
  legacyLinkToClass(linked, rig.v(cls), rig.v(proto));
  EXPECT_EQ(linked->getPrototype(), proto);
  LegacySlot* constructor = linked->findMemberByCString("constructor");
  ASSERT_TRUE(constructor);
  EXPECT_EQ(legacyObjectOf(constructor->value), cls);
  EXPECT_TRUE(constructor->attributes & LegacyAttribute::kDontEnum);
  const float numbers[] = {1.5f, -2};
  LegacyObject* a = legacyObjectOf(makeLegacyNumberArray(rt, numbers, 2));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->getLength(), 2);
}

}  // namespace
}  // namespace qz::legacy::value_helpers_test
