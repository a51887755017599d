// The Vector library methods and the prototype functions: slicing, splicing,
// searching (against a table generated from the language's Array methods),
// concat order, map, the text forms and sort.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/BehaviorFlags.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmCore.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

// Runs Vector methods on real script values and compares the outcome as comma-joined text. A
// fixture row names a method and gives its input, its arguments, the text of its result and the
// text the receiver must have afterwards; the other tests spell their expectations out. Receivers
// are mostly filled through the script-level push, so every number passes the element conversion
// before the method under test sees it. callAs3 reaches the class's own methods and call reaches
// the prototype functions, and several tests use both because the two can answer differently.
struct VectorLibraryCase {
  const char* method;
  const char* input;
  const char* args;
  const char* result;
  const char* after;
};

#include "vector_fixtures.inc"

// Empty text gives an empty list, which is how a row states an empty Vector or a call without
// arguments. An empty piece between two commas would make std::stod throw.
std::vector<double> numbers(const char* csv) {
  std::vector<double> out;
  std::string text(csv);
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    // The last number has no comma after it, so the end of the text stands in. For "3,10" the
    // second pass sets comma to 4 and start to 5, which ends the loop.
    if (comma == std::string::npos) comma = text.size();
    out.push_back(std::stod(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return out;
}

class VectorLibraryTest : public test::BuiltinWorld {
 protected:
  ScriptValue intVector(const std::vector<double>& values) {
    ScriptValue v = construct(BuiltinClass::VectorInt);
    for (double d : values) callAs3(v, "push", {num(d)});
    return v;
  }
  std::string join(ScriptValue v) { return text(callAs3(v, "join", {s(",")})); }

};

TEST_F(VectorLibraryTest, SliceSpliceAndSearchAgreeWithTheReferenceTable) {
  for (const VectorLibraryCase& c : kVectorLibraryCases) {
    SCOPED_TRACE(std::string(c.method) + " [" + c.input + "] (" + c.args + ")");
    ScriptValue v = intVector(numbers(c.input));
    std::vector<double> args = numbers(c.args);
    ScriptValue result;
    // The number of arguments is part of what is tested, so a missing argument is left out of the
    // call and not filled with a default. The last branch passes exactly four; longer rows would
    // need a case of their own.
    switch (args.size()) {
      case 0:
        result = callAs3(v, c.method);
        break;
      case 1:
        result = callAs3(v, c.method, {num(args[0])});
        break;
      case 2:
        result = callAs3(v, c.method, {num(args[0]), num(args[1])});
        break;
      case 3:
        result = callAs3(v, c.method, {num(args[0]), num(args[1]), num(args[2])});
        break;
      default:
        result = callAs3(v, c.method, {num(args[0]), num(args[1]), num(args[2]), num(args[3])});
        break;
    }
    // A Vector result is compared by its elements, a plain one such as a found index by its text.
    std::string got = isObjectValue(result) ? join(result) : text(result);
    EXPECT_EQ(got, c.result);
    // The receiver is checked as well, so a method that should leave it alone cannot change it
    // unnoticed.
    EXPECT_EQ(join(v), c.after);
  }
}

TEST_F(VectorLibraryTest, SpliceChangesTheLengthOfFixedVectors) {
  // Three zeros with the fixed flag set: taking one out leaves a length of 2, so the flag does not
  // hold splice back.
  ScriptValue v = construct(BuiltinClass::VectorInt, {num(3), kTrueValue});
  ScriptValue removed = callAs3(v, "splice", {num(0), num(1)});
  EXPECT_EQ(join(removed), "0");
  EXPECT_EQ(text(get(v, "length")), "2");
  // A start index without a delete count is too few arguments for the AS3 method, which raises the
  // count error.
  EXPECT_EQ(thrown([&] { callAs3(v, "splice", {num(0)}); }).id, 1063);
  // Inserted items of another type are converted one by one.
  ScriptValue w = intVector({1});
  // Start 1 equals the length and nothing is deleted, so the items land at the end: "7" gives 7,
  // "x" has no number and gives 0, "2.9" is cut to 2.
  callAs3(w, "splice", {num(1), num(0), s("7"), s("x"), s("2.9")});
  EXPECT_EQ(join(w), "1,7,0,2");
}

TEST_F(VectorLibraryTest, ConcatOrderFollowsFlag8) {
  ScriptValue a = intVector({1});
  ScriptValue b = intVector({2});
  ScriptValue c = intVector({3});
  // The first mask switches flags on and the second switches them off. Without the flag the
  // arguments are appended from last to first, so c comes before b.
  withBehaviorFlags(0, 0x8, [&] { EXPECT_EQ(join(callAs3(a, "concat", {b, c})), "1,3,2"); });
  withBehaviorFlags(0x8, 0, [&] { EXPECT_EQ(join(callAs3(a, "concat", {b, c})), "1,2,3"); });
  // An Array is not accepted as a Vector (1034), and null has its own error (1009).
  EXPECT_EQ(thrown([&] { callAs3(a, "concat", {array({num(1)})}); }).id, 1034);
  EXPECT_EQ(thrown([&] { callAs3(a, "concat", {kNullObjectValue}); }).id, 1009);
}

TEST_F(VectorLibraryTest, TextForms) {
  ScriptValue o = construct(BuiltinClass::VectorObject);
  callAs3(o, "push", {kNullObjectValue, num(1)});
  EXPECT_EQ(text(callAs3(o, "join", {s(",")})), "null,1");
  EXPECT_EQ(text(call(o, "join")), "null,1");
  // toLocaleString leaves a null element empty, whereas join writes "null".
  EXPECT_EQ(text(callAs3(o, "toLocaleString")), ",1");
  EXPECT_EQ(text(callAs3(construct(BuiltinClass::VectorInt), "toString")), "");
  ScriptValue d = construct(BuiltinClass::VectorDouble);
  // Negative zero loses its sign in text, and 1e21 is printed with an exponent.
  callAs3(d, "push", {num(0.5), num(-0.0), num(1e21)});
  EXPECT_EQ(text(call(d, "toString")), "0.5,0,1e+21");
  // A prototype function refuses a receiver of another type.
  ScriptValue join = get(cls(BuiltinClass::VectorInt)->prototype()->toValue(), "join");
  EXPECT_EQ(thrown([&] { callFunction(join, array({num(1)})); }).id, 1034);
}

TEST_F(VectorLibraryTest, MapAnswersItsVectorOnlyWithFlag1000) {
  ScriptValue v = intVector({1, 2});
  // A null callback raises nothing here; the flag decides only whether the AS3 method hands back
  // the mapped Vector, whose elements stay zero.
  withBehaviorFlags(0, 0x1000, [&] { EXPECT_EQ(callAs3(v, "map", {kNullObjectValue}), kUndefinedValue); });
  withBehaviorFlags(0x1000, 0, [&] { EXPECT_EQ(join(callAs3(v, "map", {kNullObjectValue})), "0,0"); });
  // The prototype function always answers the new Vector.
  EXPECT_EQ(join(call(v, "map", {kNullObjectValue})), "0,0");
}

TEST_F(VectorLibraryTest, IndexOfUsesTheFamilyComparison) {
  ScriptValue d = construct(BuiltinClass::VectorDouble);
  callAs3(d, "push", {num(NAN), num(2)});
  // NaN equals nothing, itself included, so it is not found even at index 0.
  EXPECT_EQ(text(callAs3(d, "indexOf", {num(NAN)})), "-1");
  // The double family turns "2" into a number before comparing; the object family below compares
  // strictly, so "5" does not match 5.
  EXPECT_EQ(text(call(d, "indexOf", {s("2")})), "1");
  ScriptValue o = construct(BuiltinClass::VectorObject);
  callAs3(o, "push", {num(5)});
  EXPECT_EQ(text(callAs3(o, "indexOf", {s("5")})), "-1");
  EXPECT_EQ(text(call(intVector({5, 6, 5}), "lastIndexOf", {num(5)})), "2");
}

TEST_F(VectorLibraryTest, SortAndReverseWorkInPlace) {
  ScriptValue v = intVector({3, 10, 2});
  // Option 16 compares as numbers; as text, 10 would come before 2. The answer is the receiver
  // itself, not a copy.
  EXPECT_EQ(callAs3(v, "sort", {num(16)}), v);
  EXPECT_EQ(join(v), "2,3,10");
  // Adding 2 reverses the order.
  callAs3(v, "sort", {num(16 | 2)});
  EXPECT_EQ(join(v), "10,3,2");
  EXPECT_EQ(callAs3(v, "reverse"), v);
  EXPECT_EQ(join(v), "2,3,10");
  // A negative start counts from the end: -2 with length 3 starts at index 1.
  EXPECT_EQ(join(call(v, "slice", {num(-2)})), "3,10");
}

TEST_F(VectorLibraryTest, PrototypePushAppendsEachValueAndChecksFixed) {
  ScriptValue v = intVector({1});
  // The answer is the new length, 3, which here happens to match the last element pushed.
  EXPECT_EQ(text(call(v, "push", {num(2), s("3")})), "3");
  EXPECT_EQ(join(v), "1,2,3");
  ScriptValue f = construct(BuiltinClass::VectorInt, {num(1), kTrueValue});
  EXPECT_EQ(thrown([&] { call(f, "push", {num(1)}); }).id, 1126);
  // The Vector is 0,1,2,3 after this, so pop then gives 3 and shift gives 0.
  EXPECT_EQ(text(call(v, "unshift", {num(0)})), "4");
  EXPECT_EQ(text(call(v, "pop")), "3");
  EXPECT_EQ(text(call(v, "shift")), "0");
}

// A Vector.<T> of a class T runs Vector.<*>'s library: the Vectors it answers are of T's class, and
// one it takes as a Vector of its type must be of T's class too, not a Vector.<*>.
TEST_F(VectorLibraryTest, AVectorOfAClassAnswersVectorsOfItsOwnClass) {
  ScriptValue v = VectorClass::createVector(top(), cls(BuiltinClass::String), 0)->toValue();
  callAs3(v, "push", {s("a"), s("b"), s("c")});
  Traits* own = valueObject(v)->traits();
  // Braced initialisers are evaluated in order. The splice row must stay last because it removes
  // "a" from v, and the rows before it expect all three elements.
  struct Row {
    const char* what;
    ScriptValue result;
    const char* elements;
  } rows[] = {
      {"AS3 concat", callAs3(v, "concat", {v}), "a,b,c,a,b,c"},
      {"AS3 slice", callAs3(v, "slice", {num(1)}), "b,c"},
      {"prototype concat", call(v, "concat"), "a,b,c"},
      {"prototype slice", call(v, "slice", {num(-1)}), "c"},
      {"AS3 splice", callAs3(v, "splice", {num(0), num(1)}), "a"},
  };
  for (const Row& r : rows) {
    // A result that is no object must stop the test here, before valueObject treats it as one.
    ASSERT_TRUE(isObjectValue(r.result)) << r.what;
    EXPECT_EQ(valueObject(r.result)->traits(), own) << r.what;
    EXPECT_EQ(join(r.result), r.elements) << r.what;
  }
  EXPECT_EQ(join(v), "b,c");
  EXPECT_EQ(thrown([&] { callAs3(v, "concat", {construct(BuiltinClass::VectorObject)}); }).id, 1034);
  EXPECT_EQ(text(call(v, "toString")), "b,c");
}

}  // namespace
}  // namespace qz
