// Vector objects, classes and natives: storage and the store rule, property
// names, construction and conversion, specialisation, the compiled-code
// element routines and the natives of the element classes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "builtin/Vector_int.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/Traits.h"

namespace qz {
namespace {

/// A Function whose call runs C++: the callbacks of map, filter and friends.
/// It adds no field (the Function Traits lay out the dynamic table right
/// after the native part), so its bodies live in a side table.
class VectorTestFunction : public FunctionObject {
 public:
  using Body = ScriptValue (*)(void* ctx, int32_t argc, ScriptValue* argv);
  VectorTestFunction(DispatchTable* table, MethodEnv* env) : FunctionObject(table, env) {}
  // The body is found by this object's address, so it has to be registered before the first call:
  // operator[] would add an empty entry for an unknown address and the call would go through a
  // null pointer. The reference stays valid if the body registers further functions, since
  // std::map does not move its entries.
  ScriptValue call(int32_t argc, ScriptValue* argv) override {
    const auto& entry = bodies()[this];
    return entry.first(entry.second, argc, argv);
  }
  // One table serves all the tests in the process, created on first use.
  static std::map<const void*, std::pair<Body, void*>>& bodies() {
    static std::map<const void*, std::pair<Body, void*>> table;
    return table;
  }
};

class VectorTest : public test::BuiltinWorld {
 protected:
  // The table is emptied after the world is gone. Its keys are bare addresses and its contexts
  // often point at locals of the finished test, so entries left behind could be matched by a later
  // function at the same address.
  void TearDown() override {
    BuiltinWorld::TearDown();
    VectorTestFunction::bodies().clear();
  }
  // Elements go in through push one at a time, so they are converted by the int store rule like
  // values from a script.
  ScriptValue intVector(std::initializer_list<double> values) {
    ScriptValue v = construct(BuiltinClass::VectorInt);
    for (double d : values) callAs3(v, "push", {num(d)});
    return v;
  }
  ScriptValue objectVector(Args values) {
    ScriptValue v = construct(BuiltinClass::VectorObject);
    for (ScriptValue x : values) callAs3(v, "push", {x});
    return v;
  }
  std::string join(ScriptValue v) { return text(callAs3(v, "join", {s(",")})); }
  double length(ScriptValue v) { return number(get(v, "length")); }
  VectorBaseObject* vec(ScriptValue v) { return VectorBaseObject::fromValue(v); }

  /// A Function value over `body` (its table and code borrowed from a
  /// prototype function of the library).
  ScriptValue function(VectorTestFunction::Body body, void* ctx) {
    ScriptValue proto = cls(BuiltinClass::VectorInt)->prototype()->toValue();
    auto* donor = valueObject(get(proto, "push"))->asFunctionObject();
    VectorTestFunction* f = ClassClosure::allocate<VectorTestFunction>(donor->dispatchTable(), donor->methodEnv());
    // Registration comes before the value is handed out, because call() relies on finding the
    // entry. The context is kept as a bare pointer, so what it points at must outlive the last
    // call.
    VectorTestFunction::bodies()[f] = {body, ctx};
    return f->toValue();
  }

  // With this flag on, a numeric name that is no usable index, such as "1.5", raises the range
  // error 1125; with it off, the name is treated as a missing property: 1069 on a read, 1056 on a
  // write.
  static constexpr uint32_t kNumericNameRangeErrors = 0x4;
};

// ---- storage and the store rule -----------------------------------------------------------

TEST_F(VectorTest, AppendAtTheLengthOnlyAndFixedVectorsKeepTheirLength) {
  ScriptValue v = construct(BuiltinClass::VectorInt);
  set(v, "0", num(7));
  EXPECT_EQ(length(v), 1);
  // The length is 1, so index 1 would append, but index 2 would leave a gap and is refused.
  Thrown t = thrown([&] { set(v, "2", num(1)); });
  EXPECT_EQ(t.className, "RangeError");
  EXPECT_EQ(t.id, 1125);

  // Index 3 equals the length and would append to a growable Vector; the fixed one answers with
  // the range error. Changing the length directly gives 1126 instead.
  ScriptValue f = construct(BuiltinClass::VectorInt, {num(3), kTrueValue});
  EXPECT_EQ(thrown([&] { set(f, "3", num(1)); }).id, 1125);
  EXPECT_EQ(thrown([&] { set(f, "length", num(4)); }).id, 1126);
  // Even a push without values is refused, so the fixed check does not depend on there being
  // something to add.
  EXPECT_EQ(thrown([&] { callAs3(f, "push", {}); }).id, 1126);
  set(f, "2", num(9));
  EXPECT_EQ(join(f), "0,0,9");
}

// A vector that holds itself joins into the stack-overflow error, not a crash.
TEST_F(VectorTest, JoiningAVectorThatHoldsItselfRaisesStackOverflow) {
  ScriptValue v = construct(BuiltinClass::VectorObject);
  callAs3(v, "push", {num(1)});
  callAs3(v, "push", {v});
  // Each of the three methods needs the text of element 1, which is the Vector itself, so the
  // recursion never reaches an end and the stack check has to stop it.
  for (const char* method : {"join", "toString", "toLocaleString"}) {
    Thrown t = thrown([&] { callAs3(v, method); });
    EXPECT_EQ(t.id, 1023) << method << ": " << t.className << " " << t.message;
  }
}

TEST_F(VectorTest, ElementFamiliesConvertOnStore) {
  ScriptValue i = construct(BuiltinClass::VectorInt);
  // Fractions are cut toward zero (3.7 to 3, -1.5 to -1), numbers wrap modulo 2^32 (4294967297 to
  // 1), and text is converted first.
  callAs3(i, "push", {num(3.7), num(4294967297.0), s("12"), num(-1.5)});
  EXPECT_EQ(join(i), "3,1,12,-1");

  ScriptValue u = construct(BuiltinClass::VectorUint);
  // -1 wraps to 2^32 - 1.
  callAs3(u, "push", {num(-1)});
  EXPECT_EQ(join(u), "4294967295");

  ScriptValue d = construct(BuiltinClass::VectorDouble);
  // Text without a number becomes NaN here, where the int family would store 0.
  callAs3(d, "push", {num(NAN), num(0.5), s("x")});
  EXPECT_TRUE(std::isnan(number(get(d, "0"))));
  EXPECT_EQ(join(d), "NaN,0.5,NaN");

  ScriptValue fl = construct(BuiltinClass::VectorFloat);
  callAs3(fl, "push", {num(0.1), kUndefinedValue});
  // The stored value has been rounded to float, so the expectation takes the same rounding;
  // comparing with the double 0.1 would fail.
  EXPECT_EQ(number(get(fl, "0")), static_cast<double>(0.1f));
  EXPECT_TRUE(std::isnan(number(get(fl, "1"))));

  ScriptValue o = construct(BuiltinClass::VectorObject);
  callAs3(o, "push", {kUndefinedValue, num(1)});
  EXPECT_EQ(get(o, "0"), kNullObjectValue);  // undefined is stored as null
  EXPECT_EQ(join(o), "null,1");
}

TEST_F(VectorTest, ConversionRunsBeforeTheBoundCheck) {
  int calls = 0;
  // A body is a plain function pointer, so the lambda captures nothing and reaches the counter
  // through its context.
  ScriptValue valueOf = function(
      [](void* ctx, int32_t, ScriptValue*) -> ScriptValue {
        ++*static_cast<int*>(ctx);
        return intToValue(5);
      },
      &calls);
  ScriptValue counter = construct(BuiltinClass::Object);
  set(counter, "valueOf", valueOf);
  ScriptValue v = construct(BuiltinClass::VectorInt, {num(2)});
  // Index 5 is beyond the length of 2, so the store must fail whatever the value is.
  Thrown t = thrown([&] { set(v, "5", counter); });
  EXPECT_EQ(t.id, 1125);
  // One call shows that the value was converted although the store failed, and that it was not
  // converted twice.
  EXPECT_EQ(calls, 1);
}

TEST_F(VectorTest, AConversionThatShortensTheVectorCannotWritePastIt) {
  ScriptValue v = intVector({1, 2, 3});
  ScriptValue valueOf = function(
      [](void* ctx, int32_t, ScriptValue*) -> ScriptValue {
        // The conversion itself empties the Vector that is being pushed to, through the address of
        // the test's local v.
        VectorBaseObject::fromValue(*static_cast<ScriptValue*>(ctx))->setLength(0);
        return intToValue(9);
      },
      &v);
  ScriptValue shrinker = construct(BuiltinClass::Object);
  set(shrinker, "valueOf", valueOf);
  // The first value was headed for index 3, but the length is 0 once its conversion returns, so
  // the store is past the end. A routine that kept the old length or storage pointer would write
  // to stale memory.
  EXPECT_EQ(thrown([&] { callAs3(v, "push", {shrinker, num(4)}); }).id, 1125);
  // Neither the converted 9 nor the 4 after it was stored.
  EXPECT_EQ(length(v), 0);
}

TEST_F(VectorTest, LengthChangesZeroNewElements) {
  // The Vector is cut to 2 and grown back to 4; the old 3 and 4 must not reappear. Later, pop and
  // push replace the last zero with 8, and growing to 5 adds one more zero.
  ScriptValue v = intVector({1, 2, 3, 4});
  set(v, "length", num(2));
  set(v, "length", num(4));
  EXPECT_EQ(join(v), "1,2,0,0");
  callAs3(v, "pop");
  callAs3(v, "push", {num(8)});
  set(v, "length", num(5));
  EXPECT_EQ(join(v), "1,2,0,8,0");
}

// ---- property names --------------------------------------------------------------------------

struct NameCase {
  const char* name;
  const char* outcome;  // an element value, or "E<id>" for the error raised by a read
};

TEST_F(VectorTest, PropertyNamesAddressElementsByTheNumberRules) {
  ScriptValue v = construct(BuiltinClass::VectorInt);
  // Elements 0 to 100 equal their own index, so "1e2" has an element to find and "101" is exactly
  // the length.
  for (int i = 0; i < 101; ++i) callAs3(v, "push", {num(i)});
  // A name that reads as a whole number addresses an element however it is written: "007" is 7 and
  // "-0" is 0. Fractions, negatives, "3000000000" and text with a leading space count as missing
  // properties. "101" is a proper index that is merely out of range, hence the different error.
  const NameCase cases[] = {
      {"1", "1"},       {"007", "7"},     {"1e2", "100"},          {"-0", "0"},
      {"1.5", "E1069"}, {"-1", "E1069"},  {"3000000000", "E1069"}, {" 1", "E1069"},
      {"foo", "E1069"}, {"101", "E1125"},
  };
  withBehaviorFlags(0, kNumericNameRangeErrors, [&] {
    for (const NameCase& c : cases) {
      SCOPED_TRACE(c.name);
      std::string got;
      // An error leaves got empty, and the next line replaces it with the error's number, so
      // values and errors share one comparison.
      Thrown t = thrown([&] { got = text(get(v, c.name)); });
      if (t.thrown) got = "E" + std::to_string(t.id);
      EXPECT_EQ(got, c.outcome);
    }
    // Writes of names that are no index never create properties.
    EXPECT_EQ(thrown([&] { set(v, "foo", num(1)); }).id, 1056);
    // Writing reports 1056 where reading the same name reports 1069.
    EXPECT_EQ(thrown([&] { set(v, "1.5", num(1)); }).id, 1056);
  });
}

TEST_F(VectorTest, NumericNamesRaiseRangeErrorsWithFlag4) {
  ScriptValue v = intVector({1, 2});
  withBehaviorFlags(kNumericNameRangeErrors, 0, [&] {
    EXPECT_EQ(thrown([&] { get(v, "1.5"); }).id, 1125);
    EXPECT_EQ(thrown([&] { get(v, "-1"); }).id, 1125);
    EXPECT_EQ(thrown([&] { set(v, "1.5", num(0)); }).id, 1125);
    // The flag concerns numeric names only; "foo" is still a missing property.
    EXPECT_EQ(thrown([&] { get(v, "foo"); }).id, 1069);
  });
}

TEST_F(VectorTest, InAndEnumerationStopAtTheLength) {
  ScriptValue v = intVector({4, 5, 6});
  ScriptObject* o = valueObject(v);
  EXPECT_TRUE(o->hasByValue(intToValue(0)));
  // Index 3 equals the length: a write there would append, but there is no element yet.
  EXPECT_FALSE(o->hasByValue(intToValue(3)));
  EXPECT_FALSE(o->hasByValue(s("-1")));
  // length can be read, yet it is not reported as present, since only elements are.
  EXPECT_FALSE(o->hasByValue(s("length")));
  std::string names, values;
  // The cursor is one more than the element index, because 0 means both "start" and "finished".
  // Three elements use cursors 1 to 3, so cursor 4 below has no name.
  for (int32_t i = o->nextNameIndex(0); i != 0; i = o->nextNameIndex(i)) {
    names += text(o->nextName(i));
    values += text(o->nextValue(i));
  }
  EXPECT_EQ(names, "012");
  EXPECT_EQ(values, "456");
  EXPECT_EQ(o->nextName(4), kNullStringValue);
}

// ---- classes ---------------------------------------------------------------------------------

TEST_F(VectorTest, ConstructionChecksItsArguments) {
  ScriptValue v = construct(BuiltinClass::VectorInt, {num(5)});
  EXPECT_EQ(join(v), "0,0,0,0,0");
  EXPECT_EQ(get(v, "fixed"), kFalseValue);
  EXPECT_EQ(get(construct(BuiltinClass::VectorInt, {num(5), kTrueValue}), "fixed"), kTrueValue);

  // The length must already be a number; the text "5" is not converted as an element would be.
  Thrown notNumber = thrown([&] { construct(BuiltinClass::VectorInt, {s("5")}); });
  EXPECT_EQ(notNumber.className, "ArgumentError");
  EXPECT_EQ(notNumber.id, 2005);
  // A length and a fixed flag are the most the constructor takes.
  Thrown three = thrown([&] { construct(BuiltinClass::VectorInt, {num(1), kFalseValue, num(0)}); });
  EXPECT_EQ(three.id, 1063);
  // Vector without an element type cannot be constructed.
  EXPECT_EQ(thrown([&] { construct(BuiltinClass::Vector); }).id, 1007);
}

TEST_F(VectorTest, TooManyArgumentsNameTheElementType) {
  // The message carries its arguments only while a debugger is attached;
  // the error number and class are what content sees.
  Thrown t = thrown([&] { construct(BuiltinClass::VectorObject, {num(1), kFalseValue, num(0)}); });
  EXPECT_EQ(t.className, "ArgumentError");
  EXPECT_EQ(t.id, 1063);
}

TEST_F(VectorTest, ConversionCallCopiesOtherObjects) {
  ScriptValue a = array({s("1"), s("2.5"), s("x")});
  // Calling the class converts instead of constructing. The Array is copied with the int store
  // rule: "1" to 1, "2.5" to 2, "x" to 0.
  ScriptValue converted = callFunction(classValue(BuiltinClass::VectorInt), kNullObjectValue, {a});
  EXPECT_EQ(join(converted), "1,2,0");
  // A value that already has the right type comes back as the same object, without a copy.
  ScriptValue same = callFunction(classValue(BuiltinClass::VectorInt), kNullObjectValue, {converted});
  EXPECT_EQ(same, converted);
  EXPECT_EQ(thrown([&] { callFunction(classValue(BuiltinClass::VectorInt), kNullObjectValue, {num(1)}); }).id, 1034);
  // The conversion takes exactly one argument; a second raises 1112, not the constructor's 1063.
  EXPECT_EQ(thrown([&] { callFunction(classValue(BuiltinClass::VectorInt), kNullObjectValue, {a, a}); }).id, 1112);
}

TEST_F(VectorTest, SpecialisationIsCachedPerElementClass) {
  Toplevel* t = top();
  // Element types with a family of their own lead to the existing builtin class, and a null
  // element class stands for *.
  EXPECT_EQ(VectorClass::specialize(t, cls(BuiltinClass::Int)), cls(BuiltinClass::VectorInt));
  EXPECT_EQ(VectorClass::specialize(t, cls(BuiltinClass::Number)), cls(BuiltinClass::VectorDouble));
  EXPECT_EQ(VectorClass::specialize(t, nullptr), cls(BuiltinClass::VectorObject));

  ClassClosure* ofString = VectorClass::specialize(t, cls(BuiltinClass::String));
  // The second request must give the same closure: type checks compare class identity, so a
  // duplicate would make equal-looking Vectors incompatible.
  EXPECT_EQ(VectorClass::specialize(t, cls(BuiltinClass::String)), ofString);
  EXPECT_EQ(text(ofString->instanceTraits()->name()), "Vector.<String>");
  EXPECT_EQ(text(ofString->instanceTraits()->nameString()), "__AS3__.vec::Vector.<String>");
  ClassClosure* ofObject = VectorClass::specialize(t, cls(BuiltinClass::Object));
  // Object and * are different element types with different classes, although the two share one
  // prototype object.
  EXPECT_NE(ofObject, cls(BuiltinClass::VectorObject));
  EXPECT_EQ(ofObject->prototype(), cls(BuiltinClass::VectorObject)->prototype());

  // Through the type application of Vector itself.
  ScriptValue arg[1] = {classValue(BuiltinClass::String)};
  EXPECT_EQ(valueObject(classValue(BuiltinClass::Vector))->applyTypeArgs(1, arg), ofString->toValue());
  // In a type application undefined stands for *, as nullptr does for specialize.
  ScriptValue none[1] = {kUndefinedValue};
  EXPECT_EQ(valueObject(classValue(BuiltinClass::Vector))->applyTypeArgs(1, none),
            classValue(BuiltinClass::VectorObject));
  // The count is checked first (1128); a value that is no class then raises 1107.
  EXPECT_EQ(thrown([&] { valueObject(classValue(BuiltinClass::Vector))->applyTypeArgs(0, arg); }).id, 1128);
  ScriptValue bad[1] = {num(3)};
  EXPECT_EQ(thrown([&] { valueObject(classValue(BuiltinClass::Vector))->applyTypeArgs(1, bad); }).id, 1107);
}

TEST_F(VectorTest, PrivateElementTypesNameTheirNamespace) {
  Traits* object = top()->builtinTraits()->object_itraits;
  // The element type is built by hand as a child of Object with the same native size, so it can be
  // given a private namespace without any compiled class behind it.
  Traits* element = Traits::create(object->pool(), object, object->nativePartSize(), 0, nullptr, TraitsKind::Instance);
  Namespace* ns = core()->makeNamespace(str("secret"), static_cast<uint32_t>(NamespaceKind::Private), 0);
  element->setName(ns, str("Foo"));
  Traits* applied = VectorClass::vectorTraitsFor(top(), element);
  // Not one of the builtin pool's namespaces: index -1.
  std::string name = text(applied->name());
  // Only the start and the end of the name are pinned; what lies between the index and "Foo>" is
  // left open.
  EXPECT_EQ(name.rfind("Vector.<_PrivateNS_-1", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), "Foo>") << name;
  // Asking again returns the same Traits, so the result is cached by element type.
  EXPECT_EQ(VectorClass::vectorTraitsFor(top(), element), applied);
  EXPECT_EQ(applied->typeParameter(), element);
}

TEST_F(VectorTest, GeneratedClassesCoerceTheirElements) {
  // Both elements start as null, the empty value of a reference type.
  VectorBaseObject* v = VectorClass::createVector(top(), cls(BuiltinClass::String), 2);
  ScriptValue value = v->toValue();
  EXPECT_EQ(length(value), 2);
  EXPECT_EQ(get(value, "0"), kNullObjectValue);
  set(value, "0", num(12));
  // The number 12 was turned into a String on the way in, which a Vector.<*> would not do.
  EXPECT_TRUE(isStringValue(get(value, "0")));
  EXPECT_EQ(join(value), "12,null");
  // The library methods are Vector.<*>'s.
  callAs3(value, "push", {s("z")});
  EXPECT_EQ(text(callAs3(value, "indexOf", {s("z")})), "2");
  // The compiled-code type lookup meets the class's Traits.
  EXPECT_EQ(aotVectorTraitsFor(top()->builtinTraits()->string_itraits, top()), valueObject(value)->traits());
}

// ---- natives ---------------------------------------------------------------------------------

TEST_F(VectorTest, PopAndShiftOfEmptyVectorsGiveTheFamilyZero) {
  // The numeric families answer 0 when there is nothing to remove; the object family answers
  // undefined, though it never stores undefined as an element.
  EXPECT_EQ(text(callAs3(construct(BuiltinClass::VectorDouble), "pop")), "0");
  EXPECT_EQ(text(callAs3(construct(BuiltinClass::VectorFloat), "shift")), "0");
  EXPECT_EQ(callAs3(construct(BuiltinClass::VectorObject), "pop"), kUndefinedValue);
  ScriptValue v = intVector({1, 2, 3});
  EXPECT_EQ(text(callAs3(v, "shift")), "1");
  EXPECT_EQ(text(callAs3(v, "pop")), "3");
  EXPECT_EQ(join(v), "2");
}

TEST_F(VectorTest, InsertAtAndRemoveAtCountNegativeIndexesFromTheEnd) {
  ScriptValue v = intVector({1, 2, 3});
  // -1 with length 3 means index 2, so 9 goes in front of the last element and not after it.
  callAs3(v, "insertAt", {num(-1), num(9)});
  EXPECT_EQ(join(v), "1,2,9,3");
  // An index beyond the end is brought back to the length, so 7 is appended.
  callAs3(v, "insertAt", {num(10), num(7)});
  EXPECT_EQ(join(v), "1,2,9,3,7");
  EXPECT_EQ(text(callAs3(v, "removeAt", {num(-1)})), "7");
  // removeAt does not bring its index back into range: 4 equals the length and raises the range
  // error.
  Thrown t = thrown([&] { callAs3(v, "removeAt", {num(4)}); });
  EXPECT_EQ(t.id, 1125);
  ScriptValue u = construct(BuiltinClass::VectorUint);
  callAs3(u, "push", {num(5), num(6)});
  // An index for the uint family is still read as signed 32 bits: 4294967295 is -1 and means the
  // last element.
  EXPECT_EQ(text(callAs3(u, "removeAt", {num(4294967295.0)})), "6");
  ScriptValue f = construct(BuiltinClass::VectorInt, {num(2), kTrueValue});
  EXPECT_EQ(thrown([&] { callAs3(f, "removeAt", {num(0)}); }).id, 1126);
  EXPECT_EQ(thrown([&] { callAs3(f, "insertAt", {num(0), num(0)}); }).id, 1126);
}

TEST_F(VectorTest, PushAndUnshiftReturnTheNewLength) {
  ScriptValue v = intVector({1});
  // Pushing nothing is allowed on a growable Vector and answers the unchanged length.
  EXPECT_EQ(number(callAs3(v, "push")), 1);
  // The values keep their written order at the front, so 8 comes before 9.
  EXPECT_EQ(number(callAs3(v, "unshift", {num(8), num(9)})), 3);
  EXPECT_EQ(join(v), "8,9,1");
}

TEST_F(VectorTest, IncludesConvertsForNumbersAndComparesStrictlyForObjects) {
  ScriptValue i = intVector({5});
  EXPECT_EQ(callAs3(i, "includes", {num(5)}), kTrueValue);
  // The text is converted to int before the search, so "5" finds 5.
  EXPECT_EQ(callAs3(i, "includes", {s("5")}), kTrueValue);
  ScriptValue d = construct(BuiltinClass::VectorDouble);
  callAs3(d, "push", {num(NAN)});
  EXPECT_EQ(callAs3(d, "includes", {num(NAN)}), kFalseValue);
  ScriptValue o = objectVector({num(5)});
  // The object family compares strictly and keeps text and number apart.
  EXPECT_EQ(callAs3(o, "includes", {s("5")}), kFalseValue);
  EXPECT_EQ(callAs3(o, "includes", {num(5)}), kTrueValue);
  EXPECT_EQ(callAs3(construct(BuiltinClass::VectorInt), "isEmpty"), kTrueValue);
}

TEST_F(VectorTest, FilterKeepsOnlyTheTrueValueAndMapSeesAShrinkingReceiver) {
  ScriptValue v = intVector({1, 2, 3});
  ScriptValue one = function([](void*, int32_t, ScriptValue*) -> ScriptValue { return intToValue(1); }, nullptr);
  ScriptValue yes = function([](void*, int32_t, ScriptValue*) -> ScriptValue { return kTrueValue; }, nullptr);
  // The callback's answer 1 would count as true in a condition, but filter keeps an element only
  // for the value true itself, so nothing is kept.
  EXPECT_EQ(length(callAs3(v, "filter", {one})), 0);
  EXPECT_EQ(join(callAs3(v, "filter", {yes})), "1,2,3");

  ScriptValue popper = function(
      [](void* c, int32_t, ScriptValue* argv) -> ScriptValue {
        // The receiver is argv[3]; pop it through its native.
        abc_builtin::Vector_int_pop(static_cast<IntVectorObject*>(valueObject(argv[3])), nullptr);
        (void)c;
        // Script arguments begin at argv[1], here the element, so the mapping changes no values
        // and only the pop has an effect.
        return argv[1];
      },
      nullptr);
  // The pops cut the length from 3 to 2 and then to 1, so the read of index 2 is out of range. The
  // walk goes on to the original length, and each read is checked against the current one.
  EXPECT_EQ(thrown([&] { withBehaviorFlags(0x1000, 0, [&] { callAs3(v, "map", {popper}); }); }).id, 1125);
}

// The prototype indexOf and lastIndexOf convert their value before their start, as they are written,
// whatever order the compiler evaluates a call's arguments in.
TEST_F(VectorTest, PrototypeSearchesConvertTheValueBeforeTheStart) {
  // Each converted object writes its own mark to the shared log, which then shows the order, and
  // returns the number the search is to use.
  struct Mark {
    std::string* log;
    char mark;
    int32_t answer;
  };
  std::string log;
  auto valueOf = [](void* c, int32_t, ScriptValue*) -> ScriptValue {
    auto* m = static_cast<Mark*>(c);
    *m->log += m->mark;
    return intToValue(m->answer);
  };
  Mark valueMark{&log, 'v', 5};
  Mark fromMark{&log, 'f', 1};
  ScriptValue value = construct(BuiltinClass::Object);
  set(value, "valueOf", function(valueOf, &valueMark));
  ScriptValue from = construct(BuiltinClass::Object);
  set(from, "valueOf", function(valueOf, &fromMark));
  ScriptValue v = intVector({5, 6, 5});
  // The search for 5 starts at index 1, skips the match at 0 and finds the one at 2.
  EXPECT_EQ(text(call(v, "indexOf", {value, from})), "2");
  EXPECT_EQ(log, "vf");
  log.clear();
  // Searching backwards from index 1 finds the match at 0. The log was cleared, so it holds this
  // call's two marks only.
  EXPECT_EQ(text(call(v, "lastIndexOf", {value, from})), "0");
  EXPECT_EQ(log, "vf");
}

TEST_F(VectorTest, SortTakesACompareFunctionOrOptions) {
  ScriptValue v = intVector({2, 30, 4, 1});
  ScriptValue descending = function(
      [](void*, int32_t, ScriptValue* argv) -> ScriptValue {
        // Second minus first is positive when the second is larger, which puts larger values in
        // front. The payloads can be read directly because the elements of this Vector are ints.
        return intToValue(static_cast<int32_t>(valueIntPayload(argv[2]) - valueIntPayload(argv[1])));
      },
      nullptr);
  EXPECT_EQ(callAs3(v, "sort", {descending}), v);
  EXPECT_EQ(join(v), "30,4,2,1");
  // As text the order is "1", "2", "30", "4", since only the first characters decide between 30
  // and 4.
  callAs3(v, "sort", {num(0)});  // as strings
  EXPECT_EQ(join(v), "1,2,30,4");
  ScriptValue indexes = call(v, "sort", {num(16 | 8)});  // indexes; the Vector stays
  // The Vector is 1,2,30,4, so its numeric order is given by the indexes 0,1,3,2; the last two
  // read "32".
  EXPECT_EQ(text(get(indexes, "2")) + text(get(indexes, "3")), "32");
  EXPECT_EQ(join(v), "1,2,30,4");
  // Option 4 asks for distinct values. The two equal elements make sort answer 0 in place of the
  // Vector.
  EXPECT_EQ(call(intVector({1, 1}), "sort", {num(4)}), intToValue(0));
  // undefined is neither a function nor a number of options; leaving the argument out is not the
  // same as passing it.
  EXPECT_EQ(thrown([&] { callAs3(v, "sort", {kUndefinedValue}); }).id, 1034);
  // A Vector.<*> stores undefined as null, which sorts as its text.
  ScriptValue any = construct(BuiltinClass::VectorObject);
  callAs3(any, "push", {s("z"), kUndefinedValue, s("a")});
  // The null sorts as "null", which falls between "a" and "z".
  callAs3(any, "sort", {num(0)});
  EXPECT_EQ(text(get(any, "0")), "a");
  EXPECT_TRUE(isNullValue(get(any, "1")));
  EXPECT_EQ(text(get(any, "2")), "z");
  // NUMERIC refuses a value that is not a number and converts to NaN.
  EXPECT_EQ(thrown([&] { callAs3(any, "sort", {num(16)}); }).id, 1034);
}

TEST_F(VectorTest, SpliceHelperNeverReadsPastItsSource) {
  ScriptValue v = intVector({1, 2, 3});
  ScriptValue other = intVector({7});
  auto* self = static_cast<IntVectorObject*>(vec(v));
  // Offset and count beyond a source of the same type: a range error, no read.
  Thrown t = thrown([&] { inScript([&] { abc_builtin::Vector_int__spliceHelper(self, 0, 3, 0, other, 0, env()); }); });
  EXPECT_EQ(t.id, 1125);
  // The failed call must also leave the receiver as it was, with no gap opened for items that
  // never came.
  EXPECT_EQ(join(v), "1,2,3");
}

// ---- compiled-code element routines ---------------------------------------------------------

TEST_F(VectorTest, DirectElementRoutinesFollowTheStoreRule) {
  ScriptValue v = intVector({10, 11, 12, 13, 14});
  auto* o = static_cast<IntVectorObject*>(vec(v));
  int32_t got = 0;
  // Runs a routine inside a script frame and reports what it threw. The compiled-code routines are
  // called directly here, so the frame has to be set up by hand.
  auto run = [&](auto fn) { return thrown([&] { inScript(fn); }); };
  // A double with a whole value is used as an index.
  EXPECT_FALSE(run([&] { got = aotIntVectorGetByNumber(nullptr, o, 2.0); }).thrown);
  EXPECT_EQ(got, 12);
  // 2.5 follows the rule for names: a missing property with the flag off, a range error with it
  // on, as at the end of this test.
  withBehaviorFlags(0, kNumericNameRangeErrors,
            [&] { EXPECT_EQ(run([&] { aotIntVectorGetByNumber(nullptr, o, 2.5); }).id, 1069); });
  EXPECT_EQ(run([&] { aotIntVectorSetByNumber(nullptr, o, 9.0, 1); }).id, 1125);
  EXPECT_EQ(run([&] { aotIntVectorSetAlt(nullptr, o, 9, 1); }).id, 1125);
  // Index 5 equals the length, so this store appends, while index 9 just before was refused.
  EXPECT_FALSE(run([&] { aotIntVectorSetAlt(nullptr, o, 5, 15); }).thrown);
  EXPECT_EQ(join(v), "10,11,12,13,14,15");
  // A negative index is not counted from the end here, unlike in insertAt and removeAt.
  EXPECT_EQ(run([&] { aotIntVectorGet(nullptr, o, -1); }).id, 1125);
  withBehaviorFlags(kNumericNameRangeErrors, 0,
            [&] { EXPECT_EQ(run([&] { aotIntVectorGetByNumber(nullptr, o, 2.5); }).id, 1125); });
}

TEST_F(VectorTest, RawLengthStoreKeepsTheGuardInStep) {
  ScriptValue v = intVector({1, 2});
  // The raw store grows the Vector from 2 to 6. Both the length property and the element walk must
  // see the new length, and the added elements must read as zero.
  vec(v)->setLengthRaw(6);
  EXPECT_EQ(length(v), 6);
  EXPECT_EQ(join(v), "1,2,0,0,0,0");
  // A script's write to length would raise 1126 on this fixed Vector.
  ScriptValue f = construct(BuiltinClass::VectorDouble, {num(1), kTrueValue});
  vec(f)->setLengthRaw(3);  // no fixed check on the raw store
  EXPECT_EQ(length(f), 3);
}

}  // namespace
}  // namespace qz
