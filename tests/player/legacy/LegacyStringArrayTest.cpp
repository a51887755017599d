// The AS1/AS2 String and Array classes through their dispatchers (classes
// 251 and 252): tables of method numbers, argument conversions and results,
// the rules by SWF version that differ from ECMAScript each on its own, and
// a few thousand generated cases checked against node's String and Array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "player/legacy/LegacyArrayClass.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyUtf16.h"

namespace qz::legacy::string_array_test {
namespace {

// NaN never compares equal, not even to itself, so a table row holding this value must be checked
// with isnan and not with EXPECT_EQ.
const double kNaN = std::nan("");

// Each Rig owns a whole runtime with the two classes installed, so a test at SWF 5 and one at SWF
// 6 share no state. Tests skip name lookup and call a class's dispatcher directly with a method
// number. The wrappers str and arr both end in call, and array, elements and text turn values into
// objects and back into comparable strings.
struct Rig {
  explicit Rig(int32_t swfVersion = 10) {
    rt.setRootVersion(swfVersion);
    installLegacyStringClass(rt);
    installLegacyArrayClass(rt);
  }
  // Builds the call record a native method receives, runs the dispatcher of the class and hands
  // back the result field. The vector is taken by value, so c.args stays valid until this function
  // returns. A method that sets no result shows up in the tests as kLegacyUndefined.
  LegacyValue call(int32_t classId, LegacyValue self, uint32_t index, std::vector<LegacyValue> args,
                   bool construct = false, bool fromMovie = false) {
    LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.construct = construct;
    c.thisValue = self;
    c.index = index;
    // A calling movie without a clip host: its version is the layer's.
    static int movie;
    // Only the address of the static is used, to make the pointer non-null. Some rules depend on
    // whether there is a calling movie as well as on the root version; split at version 5 is one.
    c.callingMovie = fromMovie ? &movie : nullptr;
    legacyNativeDispatcher(classId)(&c);
    return c.result;
  }
  // Never sets the construct flag, so tests of construction go through call instead.
  LegacyValue str(LegacyValue self, uint32_t index, std::vector<LegacyValue> args = {}, bool fromMovie = false) {
    return call(kLegacyStringClassId, self, index, std::move(args), false, fromMovie);
  }
  LegacyValue arr(LegacyObject* self, uint32_t index, std::vector<LegacyValue> args = {}) {
    return call(kLegacyArrayClassId, rt.fromObject(self), index, std::move(args));
  }
  LegacyValue s(const std::string& text) { return rt.string(text); }
  LegacyValue n(double d) { return rt.number(d); }
  // The type is checked apart from the conversion because toText also accepts numbers: a method
  // that wrongly returned the number 2 would otherwise pass for the string "2".
  std::string text(LegacyValue v) {
    EXPECT_TRUE(legacyStringOf(v)) << "not a string";
    return rt.toText(v);
  }
  LegacyObject* array(std::vector<LegacyValue> elements) {
    LegacyObject* a = rt.newArray();
    // The reference is taken before the elements go in and is held until the Rig is destroyed, so
    // the array outlives later calls and collections.
    keep.emplace_back(a);
    for (LegacyValue v : elements) a->appendElement(v);
    return a;
  }
  // The elements as "a|b|c" (each through toText; holes as "<hole>").
  std::string elements(LegacyValue v) {
    // The bar as separator tells one element "a,b" from two elements "a" and "b". An empty array
    // and an array holding one empty string both come out as "", so tests of those cases check
    // getLength as well.
    LegacyObject* a = legacyObjectOf(v);
    if (!a) return "<not an array>";
    std::string out;
    for (int32_t i = 0; i < a->getLength(); ++i) {
      LegacyValue e = kLegacyUndefined;
      if (i) out += "|";
      // getElement answers false for an index that was never filled, which keeps a hole apart from
      // an element that is present but undefined.
      out += a->getElement(i, &e) ? rt.toText(e) : "<hole>";
    }
    return out;
  }
  LegacyRuntime rt;
  // Declared after rt, so it is destroyed first and the references are released while the runtime
  // still exists.
  std::vector<LegacyObjectRef> keep;
};

// --- String ------------------------------------------------------------------------------

struct StringRow {
  const char* text;
  uint32_t index;
  // The order suits methods such as indexOf, which take the search text first and the position
  // second.
  std::vector<double> numbers;       // number arguments, in order after the string ones
  std::vector<const char*> strings;  // string arguments first
  const char* want;                  // a string result, or null for a number
  // Read only when want is null; rows with a string result carry 0 here as filler.
  double wantNumber;
};

TEST(LegacyStringTest, MethodTable) {
  // The numbers are 3 upper, 4 lower, 5 charAt, 6 charCodeAt, 8 indexOf, 9 lastIndexOf, 10 slice,
  // 11 substring and 13 substr. Substring swaps its bounds, so (5, 2) reads units 2 to 4, "llo",
  // and clamps negatives, so (-4, 2) gives "he". Substr counts a negative start from the end: -3
  // in the 11 units of "hello world" is 8, and two units from there are "rl".
  const StringRow rows[] = {
      {"Hello", 3, {}, {}, "HELLO", 0},
      {"Hello", 4, {}, {}, "hello", 0},
      {"Straße", 3, {}, {}, "STRASSE", 0},  // replaced below: the one-unit mapping keeps the length
      {"abc", 5, {1}, {}, "b", 0},
      {"abc", 5, {}, {}, "a", 0},
      {"abc", 5, {3}, {}, "", 0},
      {"abc", 5, {-1}, {}, "", 0},
      {"abc", 6, {2}, {}, nullptr, 99},
      {"abc", 6, {7}, {}, nullptr, kNaN},
      {"abc", 8, {}, {"c"}, nullptr, 2},
      {"abcabc", 8, {2}, {"b"}, nullptr, 4},
      {"abc", 8, {1}, {""}, nullptr, 1},  // an empty search matches at the start position
      {"abcabc", 9, {}, {"b"}, nullptr, 4},
      {"abcabc", 9, {3}, {"b"}, nullptr, 1},
      {"hello world", 10, {-2}, {}, "ld", 0},
      {"hello world", 10, {3, 1}, {}, "", 0},
      {"hello world", 11, {5, 2}, {}, "llo", 0},
      {"hello world", 11, {2, 5}, {}, "llo", 0},
      {"hello world", 11, {-4, 2}, {}, "he", 0},
      {"hello world", 13, {-3, 2}, {}, "rl", 0},
      {"hello world", 13, {6}, {}, "world", 0},
      {"hello", 13, {1, -1}, {}, "", 0},
  };
  for (const StringRow& row : rows) {
    // A new runtime for each row keeps one row from influencing the next.
    Rig r;
    std::vector<LegacyValue> args;
    for (const char* a : row.strings) args.push_back(r.s(a));
    for (double d : row.numbers) args.push_back(r.n(d));
    const LegacyValue got = r.str(r.s(row.text), row.index, args);
    SCOPED_TRACE(std::string(row.text) + " index " + std::to_string(row.index));
    if (std::string(row.text) == "Straße") {
      // Case mapping is unit for unit: the sharp s has no one-unit capital.
      EXPECT_EQ(r.text(got), "STRAßE");
    } else if (row.want) {
      EXPECT_EQ(r.text(got), row.want);
    } else if (std::isnan(row.wantNumber)) {
      EXPECT_TRUE(legacyIsNumber(got) && std::isnan(legacyNumberOf(got)));
    } else {
      EXPECT_TRUE(legacyIsNumber(got));
      EXPECT_EQ(legacyNumberOf(got), row.wantNumber);
    }
  }
}

TEST(LegacyStringTest, ArgumentsAreConvertedBeforeTheCall) {
  Rig r;
  // charAt's index from a string, indexOf's search from a number, concat's values from anything.
  EXPECT_EQ(r.text(r.str(r.s("abc"), 5, {r.s("2")})), "c");
  // The number 12 is searched for as the text "12", which starts at unit 1 of "a12".
  EXPECT_EQ(legacyNumberOf(r.str(r.s("a12"), 8, {r.n(12)})), 1);
  EXPECT_EQ(r.text(r.str(r.s("x"), 7, {r.n(1.5), kLegacyTrue, kLegacyNull})), "x1.5truenull");
  // The string of `this` for a number receiver.
  EXPECT_EQ(r.text(r.str(r.n(42), 5, {r.n(1)})), "2");
}

TEST(LegacyStringTest, ConstructorMakesAStringObject) {
  Rig r;
  LegacyObject* o = r.rt.newObject();
  // Holds the object for the rest of the test and, being declared after the rig, lets go of it
  // before the runtime is destroyed.
  LegacyObjectRef keep(o);
  // The returned value is ignored on purpose: with the construct flag the method turns `this`
  // itself into the String object, and the checks below look at o.
  r.call(kLegacyStringClassId, r.rt.fromObject(o), 0, {r.s("héllo")}, true);
  EXPECT_EQ(o->kind(), LegacyKind::kString);
  LegacySlot* length = o->findMemberByCString("length");
  ASSERT_TRUE(length);
  // The length counts UTF-16 units, not UTF-8 bytes: "héllo" takes six bytes but has five units.
  EXPECT_EQ(legacyNumberOf(length->value), 5);
  // An exact comparison, so a further attribute on length would fail the test too.
  EXPECT_EQ(length->attributes, LegacyAttribute::kDontEnum | LegacyAttribute::kDontDelete);
  EXPECT_EQ(r.text(r.str(r.rt.fromObject(o), 2)), "héllo");
  EXPECT_EQ(r.text(r.str(r.rt.fromObject(o), 3)), "HÉLLO");
  // valueOf of an object that is not a String object leaves the result undefined.
  LegacyObject* plain = r.rt.newObject();
  LegacyObjectRef keepPlain(plain);
  EXPECT_EQ(r.str(r.rt.fromObject(plain), 2), kLegacyUndefined);
  // Without the construct flag: the conversion.
  EXPECT_EQ(r.text(r.call(kLegacyStringClassId, kLegacyUndefined, 0, {r.n(7)})), "7");
  // No argument gives the empty string, not the text "undefined".
  EXPECT_EQ(r.text(r.call(kLegacyStringClassId, kLegacyUndefined, 0, {})), "");
}

// An undefined separator counts as a missing one, and the whole text becomes the only element.
// Splitting the empty string gives no element with an empty separator but one empty element with a
// comma, and only getLength can tell these two apart.
TEST(LegacyStringTest, SplitRules) {
  Rig r;
  EXPECT_EQ(r.elements(r.str(r.s("a,b,,c"), 12, {r.s(",")})), "a|b||c");
  EXPECT_EQ(r.elements(r.str(r.s("a,b,,c"), 12, {r.s(","), r.n(2)})), "a|b");
  EXPECT_EQ(r.elements(r.str(r.s("a,b"), 12, {})), "a,b");
  EXPECT_EQ(r.elements(r.str(r.s("a,b"), 12, {kLegacyUndefined})), "a,b");
  EXPECT_EQ(r.elements(r.str(r.s("abc"), 12, {r.s("")})), "a|b|c");
  EXPECT_EQ(legacyObjectOf(r.str(r.s(""), 12, {r.s("")}))->getLength(), 0);
  EXPECT_EQ(r.elements(r.str(r.s(""), 12, {r.s(",")})), "");
  EXPECT_EQ(legacyObjectOf(r.str(r.s(""), 12, {r.s(",")}))->getLength(), 1);
}

TEST(LegacyStringTest, SplitBelowSwf6SplitsAtSingleCharacters) {
  // The old rule needs both version 5 and a calling movie. It compares the separator with one
  // character at a time, so "::" never matches, a missing separator means a comma, and an empty
  // one leaves the text whole.
  Rig r(5);
  // A calling movie of SWF 5: the old rule.
  EXPECT_EQ(r.elements(r.str(r.s("a::b"), 12, {r.s("::")}, true)), "a::b");
  EXPECT_EQ(r.elements(r.str(r.s("a,b,c"), 12, {}, true)), "a|b|c");
  EXPECT_EQ(r.elements(r.str(r.s("abc"), 12, {r.s("")}, true)), "abc");
  EXPECT_EQ(r.elements(r.str(r.s(""), 12, {r.s(",")}, true)), "");
  EXPECT_EQ(legacyObjectOf(r.str(r.s(""), 12, {r.s(",")}, true))->getLength(), 1);
  // Without a calling movie the new rule applies at every version.
  EXPECT_EQ(r.elements(r.str(r.s("a::b"), 12, {r.s("::")})), "a|b");
}

// ECMAScript clamps the positions in the first three cases: it would answer 3, 0 and "bc". It also
// turns a limit of -1 into 4294967295 and would return both elements. These inputs therefore can't
// be checked against node's answers and have their expected values written out here.
TEST(LegacyStringTest, RulesThatDifferFromEcmaScript) {
  Rig r;
  // indexOf with an empty search past the end tries no position.
  EXPECT_EQ(legacyNumberOf(r.str(r.s("abc"), 8, {r.s(""), r.n(5)})), -1);
  // lastIndexOf with a negative start tries no position.
  EXPECT_EQ(legacyNumberOf(r.str(r.s("abc"), 9, {r.s("a"), r.n(-1)})), -1);
  // substring with a begin at or past the end is empty, even when the end is inside.
  EXPECT_EQ(r.text(r.str(r.s("abc"), 11, {r.n(10), r.n(1)})), "");
  // split with a negative limit gives no element.
  EXPECT_EQ(legacyObjectOf(r.str(r.s("a,b"), 12, {r.s(","), r.n(-1)}))->getLength(), 0);
}

TEST(LegacyStringTest, CharCodeAtOfTheEmptyStringByVersion) {
  // Unlike split, this rule follows the root version alone: neither call passes a calling movie,
  // yet the answers differ.
  Rig six(6);
  EXPECT_TRUE(std::isnan(legacyNumberOf(six.str(six.s(""), 6, {six.n(0)}))));
  Rig five(5);
  const LegacyValue v = five.str(five.s(""), 6, {five.n(0)});
  EXPECT_TRUE(legacyIsNumber(v));
  EXPECT_EQ(legacyNumberOf(v), 0);
}

TEST(LegacyStringTest, FromCharCodeByVersion) {
  Rig six(6);
  // Codes are cut to 16 bits, so 65536 + 0x41 wraps round to 0x41, "A".
  EXPECT_EQ(six.text(six.call(kLegacyStringClassId, kLegacyUndefined, 14, {six.n(0x48), six.n(0x20AC), six.n(65536 + 0x41)})),
            "H\u20acA");
  // Below SWF 6 the codes are code-page bytes, one character each; a code above 255 gives two.
  Rig five(5);
  // 0x4142 is written as its high byte 0x41 and then its low byte 0x42, so three codes give the
  // four characters A, é, A and B.
  EXPECT_EQ(five.text(five.call(kLegacyStringClassId, kLegacyUndefined, 14, {five.n(0x41), five.n(0xE9), five.n(0x4142)})),
            "A\u00e9AB");
}

// --- Array -------------------------------------------------------------------------------

TEST(LegacyArrayTest, ConstructorForms) {
  Rig r;
  // A single number is taken as a length and leaves holes, while the string "3" just below becomes
  // an element.
  const LegacyValue three = r.call(kLegacyArrayClassId, kLegacyUndefined, 0, {r.n(3)});
  EXPECT_EQ(legacyObjectOf(three)->getLength(), 3);
  EXPECT_EQ(r.elements(three), "<hole>|<hole>|<hole>");
  const LegacyValue text = r.call(kLegacyArrayClassId, kLegacyUndefined, 0, {r.s("3")});
  EXPECT_EQ(r.elements(text), "3");
  EXPECT_EQ(r.elements(r.call(kLegacyArrayClassId, kLegacyUndefined, 0, {r.n(1), r.s("b")})), "1|b");
  EXPECT_EQ(legacyObjectOf(r.call(kLegacyArrayClassId, kLegacyUndefined, 0, {}))->getLength(), 0);
  // With the construct flag a bare `this` becomes the array; another kind stays as it is.
  LegacyObject* o = r.rt.newObject();
  LegacyObjectRef keep(o);
  r.call(kLegacyArrayClassId, r.rt.fromObject(o), 0, {r.n(1), r.n(2)}, true);
  EXPECT_EQ(o->kind(), LegacyKind::kArray);
  EXPECT_EQ(r.elements(r.rt.fromObject(o)), "1|2");
  LegacyObject* date = r.rt.newObject();
  LegacyObjectRef keepDate(date);
  date->setKind(LegacyKind::kDate);
  // A `this` that already has another kind is neither converted nor filled, and no separate array
  // is returned in its place.
  EXPECT_EQ(r.call(kLegacyArrayClassId, r.rt.fromObject(date), 0, {r.n(2)}, true), kLegacyUndefined);
  EXPECT_EQ(date->kind(), LegacyKind::kDate);
}

TEST(LegacyArrayTest, EditMethods) {
  Rig r;
  // The steps below share this array, so their order matters and each expected value builds on the
  // edits before it. The numbers are 1 push, 2 pop, 3 concat, 4 shift, 5 unshift, 6 slice, 7 join,
  // 8 splice, 9 toString and 11 reverse. Slice, concat and join leave the array alone; the others
  // except toString change it.
  LegacyObject* a = r.array({r.n(1), r.n(2)});
  EXPECT_EQ(legacyNumberOf(r.arr(a, 1, {r.n(3), r.s("x")})), 4);
  EXPECT_EQ(r.elements(r.rt.fromObject(a)), "1|2|3|x");
  EXPECT_EQ(r.text(r.arr(a, 2)), "x");
  EXPECT_EQ(legacyNumberOf(r.arr(a, 4)), 1);
  // Both values go in front in the order given, and the answer is the new length.
  EXPECT_EQ(legacyNumberOf(r.arr(a, 5, {r.n(8), r.n(9)})), 4);
  EXPECT_EQ(r.elements(r.rt.fromObject(a)), "8|9|2|3");
  EXPECT_EQ(r.text(r.arr(a, 7, {r.s("-")})), "8-9-2-3");
  EXPECT_EQ(r.text(r.arr(a, 7)), "8,9,2,3");
  EXPECT_EQ(r.text(r.arr(a, 9)), "8,9,2,3");
  EXPECT_EQ(r.elements(r.arr(a, 6, {r.n(-2)})), "2|3");
  // An array argument is spread one element at a time, while the plain 1 is appended as it is. The
  // result is a separate array, as the reverse below still starts from 8|9|2|3.
  EXPECT_EQ(r.elements(r.arr(a, 3, {r.n(1), r.rt.fromObject(r.array({r.n(5), r.n(6)}))})), "8|9|2|3|1|5|6");
  EXPECT_EQ(r.elements(r.arr(a, 11)), "3|2|9|8");
  // splice: removed elements out, values in.
  EXPECT_EQ(r.elements(r.arr(a, 8, {r.n(1), r.n(2), r.s("p"), r.s("q"), r.s("r")})), "2|9");
  // From 3|2|9|8, two elements are removed at index 1 and three put in their place, so the length
  // grows from 4 to 5.
  EXPECT_EQ(r.elements(r.rt.fromObject(a)), "3|p|q|r|8");
  // A negative or undefined count does nothing.
  EXPECT_EQ(r.arr(a, 8, {r.n(1), r.n(-1)}), kLegacyUndefined);
  // An explicit undefined count is not the same as leaving the count out, which removes everything
  // to the end.
  EXPECT_EQ(r.arr(a, 8, {r.n(1), kLegacyUndefined}), kLegacyUndefined);
  EXPECT_EQ(r.elements(r.rt.fromObject(a)), "3|p|q|r|8");
  // Without a count everything from the start goes.
  EXPECT_EQ(r.elements(r.arr(a, 8, {r.n(-2)})), "r|8");
  // The start -2 counts from the end of five elements, so removal began at index 3.
  EXPECT_EQ(r.elements(r.rt.fromObject(a)), "3|p|q");
  // pop and shift of an empty array answer undefined.
  LegacyObject* empty = r.array({});
  EXPECT_EQ(r.arr(empty, 2), kLegacyUndefined);
  EXPECT_EQ(r.arr(empty, 4), kLegacyUndefined);
  // A `this` that is not an object: nothing.
  EXPECT_EQ(r.call(kLegacyArrayClassId, r.n(1), 1, {r.n(2)}), kLegacyUndefined);
}

TEST(LegacyArrayTest, JoinShowsUndefinedByVersion) {
  // Index 9 joins with commas. An undefined element reads "undefined" at version 7 but as empty
  // text at version 6, while null reads "null" at both.
  Rig seven(7);
  EXPECT_EQ(seven.text(seven.arr(seven.array({seven.n(1), kLegacyUndefined, kLegacyNull}), 9)), "1,undefined,null");
  Rig six(6);
  EXPECT_EQ(six.text(six.arr(six.array({six.n(1), kLegacyUndefined, kLegacyNull}), 9)), "1,,null");
}

TEST(LegacyArrayTest, SortOptions) {
  Rig r;
  // Sorting works in place, so each case needs a fresh array; a shared one would reach the next
  // case already sorted.
  auto numbers = [&] { return r.array({r.n(10), r.n(9), r.n(1)}); };
  // Without options the values are compared as text, and "10" comes before "9".
  EXPECT_EQ(r.elements(r.arr(numbers(), 10)), "1|10|9");
  EXPECT_EQ(r.elements(r.arr(numbers(), 10, {r.n(LegacySortOption::kNumeric)})), "1|9|10");
  EXPECT_EQ(r.elements(r.arr(numbers(), 10, {r.n(LegacySortOption::kNumeric | LegacySortOption::kDescending)})),
            "10|9|1");
  LegacyObject* indexed = numbers();
  // The result lists original positions in sorted order: 1 was at index 2, 9 at index 1 and 10 at
  // index 0. The check after it shows that the array itself keeps its order.
  EXPECT_EQ(r.elements(r.arr(indexed, 10, {r.n(LegacySortOption::kNumeric | LegacySortOption::kReturnIndexedArray)})),
            "2|1|0");
  EXPECT_EQ(r.elements(r.rt.fromObject(indexed)), "10|9|1");
  // Two equal values under UNIQUESORT: 0, the array unchanged.
  LegacyObject* twice = r.array({r.s("b"), r.s("a"), r.s("b")});
  const LegacyValue u = r.arr(twice, 10, {r.n(LegacySortOption::kUniqueSort)});
  EXPECT_TRUE(legacyIsNumber(u));
  EXPECT_EQ(legacyNumberOf(u), 0);
  EXPECT_EQ(r.elements(r.rt.fromObject(twice)), "b|a|b");
  // Case-insensitive: upper-cased first.
  EXPECT_EQ(r.elements(r.arr(r.array({r.s("b"), r.s("A"), r.s("_")}), 10)), "A|_|b");
  // Upper-casing turns b (0x62) into B (0x42), which then comes before the underscore (0x5F).
  EXPECT_EQ(r.elements(r.arr(r.array({r.s("b"), r.s("A"), r.s("_")}), 10, {r.n(LegacySortOption::kCaseInsensitive)})),
            "A|b|_");
}

TEST(LegacyArrayTest, SortWithACompareFunction) {
  Rig r;
  // A compare function whose answer is always 1 must still end, whatever order it leaves.
  LegacyObject* f = r.rt.newObject();
  LegacyObjectRef keep(f);
  f->setNativeFunction([](LegacyNativeCall* c) { c->result = legacyIntegerWord(1); });
  LegacyObject* a = r.array({r.n(3), r.n(1), r.n(2), r.n(5), r.n(4)});
  r.arr(a, 10, {r.rt.fromObject(f)});
  // Such a function defines no order, so only the number of elements can be checked. The next sort
  // starts from whatever order this one left.
  EXPECT_EQ(a->getLength(), 5);
  // By numbers, descending, through the function's result.
  LegacyObject* g = r.rt.newObject();
  LegacyObjectRef keepG(g);
  g->setNativeFunction([](LegacyNativeCall* c) {
    // Second minus first gives descending order: comparing 5 with 1 returns -4, and a negative
    // answer puts the first argument in front.
    c->result = c->runtime->number(c->runtime->toNumber(c->args[1]) - c->runtime->toNumber(c->args[0]));
  });
  EXPECT_EQ(r.elements(r.arr(a, 10, {r.rt.fromObject(g)})), "5|4|3|2|1");
}

TEST(LegacyArrayTest, SortOnFields) {
  Rig r;
  // Each row has a different age, so the list of ages identifies the order of the rows whichever
  // field was sorted on.
  auto row = [&](const char* name, double age) {
    LegacyObject* o = r.rt.newObject();
    r.keep.emplace_back(o);
    if (name) o->setStringMember("name", name);
    o->setNumberMember("age", age);
    return r.rt.fromObject(o);
  };
  LegacyObject* a = r.array({row("bob", 30), row("al", 9), row(nullptr, 20), row("cy", 100)});
  auto ages = [&](LegacyValue v) {
    std::string out;
    LegacyObject* arr = legacyObjectOf(v);
    for (int32_t i = 0; i < arr->getLength(); ++i) {
      LegacyValue e = kLegacyUndefined;
      arr->getElement(i, &e);
      LegacyValue age = kLegacyUndefined;
      r.rt.getMemberByCString(legacyObjectOf(e), "age", &age);
      out += (i ? "," : "") + r.rt.toText(age);
    }
    return out;
  };
  // By name: the row without one sorts as "undefined".
  EXPECT_EQ(ages(r.arr(a, 12, {r.s("name")})), "9,30,100,20");
  // Without the numeric option ages compare as text, hence "100" before "20" and "9" last.
  EXPECT_EQ(ages(r.arr(a, 12, {r.s("age")})), "100,20,30,9");
  EXPECT_EQ(ages(r.arr(a, 12, {r.s("age"), r.n(LegacySortOption::kNumeric)})), "9,20,30,100");
  EXPECT_EQ(ages(r.arr(a, 12, {r.s("age"), r.n(LegacySortOption::kNumeric | LegacySortOption::kDescending)})),
            "100,30,20,9");
  // Per-field words from an array: each field keeps its own DESCENDING.
  LegacyObject* names = r.array({r.s("age")});
  // Holds one option word for each field name, at the same index as in names.
  LegacyObject* words = r.array({r.n(LegacySortOption::kNumeric | LegacySortOption::kDescending)});
  EXPECT_EQ(ages(r.arr(a, 12, {r.rt.fromObject(names), r.rt.fromObject(words)})), "100,30,20,9");
}

// --- Against node ----------------------------------------------------------------------

std::u16string unhex(const std::string& h) {
  // Reads four hex digits for each UTF-16 unit, so "00480049" becomes "HI", and "-" stands for the
  // empty string. A last group of fewer than four digits is ignored.
  std::u16string s;
  if (h == "-") return s;
  for (size_t i = 0; i + 4 <= h.size(); i += 4) s.push_back(char16_t(std::stoul(h.substr(i, 4), nullptr, 16)));
  return s;
}

// A text of "-" means an empty list, not a list with one dash.
std::vector<std::string> splitAt(const std::string& text, char c) {
  std::vector<std::string> out;
  if (text == "-") return out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, c)) out.push_back(part);
  // getline reports no empty part after a final separator, so it is added here: "a," gives "a" and
  // "".
  if (!text.empty() && text.back() == c) out.emplace_back();
  return out;
}

// Adds the generator's text encoding to Rig. Strings travel as hex units, so tabs, commas and
// control characters in them can't upset the tab-separated lines. Input passes through u, element
// and list; results go back through form, hexResult and numberText and are then compared as plain
// text.
struct NodeRig : Rig {
  LegacyValue u(const std::string& h) { return rt.string(legacyUtf8Of(unhex(h))); }
  LegacyValue element(const std::string& e) {
    // The first letter gives the type: "n1.5" is a number, "s0061" the string "a" and "s-" the
    // empty string. The text must not be empty, because substr(1) would throw.
    return e[0] == 'n' ? rt.number(std::strtod(e.c_str() + 1, nullptr)) : u(e.substr(1));
  }
  LegacyObject* list(const std::string& text) {
    std::vector<LegacyValue> values;
    for (const std::string& e : splitAt(text, ',')) values.push_back(element(e));
    return array(values);
  }
  // The elements in the generator's form.
  std::string form(LegacyValue v) {
    // The reverse of list. Values that are not numbers are written through their text, so a hole
    // appears as the text of undefined.
    LegacyObject* a = legacyObjectOf(v);
    if (!a) return "<not an array>";
    std::string out;
    for (int32_t i = 0; i < a->getLength(); ++i) {
      LegacyValue e = kLegacyUndefined;
      a->getElement(i, &e);
      e = legacyHeld(e);
      if (i) out += ",";
      out += legacyIsNumber(e) ? "n" + rt.toText(e) : "s" + hexOf(rt.toText(e));
    }
    // An empty array gives "-", while an array with one empty string gives "s-", so the two stay
    // distinct.
    return out.empty() ? "-" : out;
  }
  static std::string hexOf(const std::string& utf8) {
    const std::u16string units = legacyUtf16Of(utf8);
    if (units.empty()) return "-";
    std::string out;
    char buf[8];
    for (char16_t c : units) {
      // Always four digits, padded with zeros and in lower case, because the comparison with the
      // expected text is exact.
      std::snprintf(buf, sizeof buf, "%04x", unsigned(c));
      out += buf;
    }
    return out;
  }
  // The text for a wrong type can't equal any hex form, so it counts as a mismatch and shows up in
  // the failure message.
  std::string hexResult(LegacyValue v) { return legacyStringOf(v) ? hexOf(rt.toText(v)) : "<not a string>"; }
};

std::string numberText(LegacyValue v, LegacyRuntime& rt) {
  if (!legacyIsNumber(v)) return "<not a number>";
  const double d = legacyNumberOf(v);
  return std::isnan(d) ? "NaN" : rt.toText(v);
}

// Runs the generator once, then replays each line through the dispatchers and compares texts. A
// line holds tab-separated fields: the operation, its inputs and, as the last field, the expected
// result.
TEST(LegacyStringArrayNodeTest, GeneratedCasesAgreeWithNode) {
  const std::string command = std::string("node ") + QZ_LEGACY_STRING_ARRAY_CASES + " 20270102 4000";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe) << command;
  std::string all;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) all.append(buf, n);
  // The output is read to its end before pclose, because a child with a full pipe would wait for a
  // reader. The exit status is checked before any line is parsed, so output from a failed run is
  // not compared.
  ASSERT_EQ(pclose(pipe), 0) << "node failed: " << command;
  std::istringstream lines(all);
  std::string line;
  int cases = 0, failures = 0;
  // One runtime serves all the cases, and its keep list holds on to every array built through it
  // until the test ends.
  NodeRig r;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    {
      std::istringstream in(line);
      std::string part;
      while (std::getline(in, part, '\t')) f.push_back(part);
    }
    const std::string& op = f[0];
    auto num = [&](size_t i) { return r.n(std::strtod(f[i].c_str(), nullptr)); };
    // The last field is the expected text for every operation but splice, which has two results
    // and replaces want.
    std::string got, want = f.back();
    if (op == "upper" || op == "lower") got = r.hexResult(r.str(r.u(f[1]), op == "upper" ? 3 : 4));
    else if (op == "charAt") got = r.hexResult(r.str(r.u(f[1]), 5, {num(2)}));
    else if (op == "charCodeAt") got = numberText(r.str(r.u(f[1]), 6, {num(2)}), r.rt);
    else if (op == "indexOf" || op == "lastIndexOf") got = numberText(r.str(r.u(f[1]), op == "indexOf" ? 8 : 9, {r.u(f[2]), num(3)}), r.rt);
    else if (op == "slice") got = r.hexResult(r.str(r.u(f[1]), 10, {num(2), num(3)}));
    else if (op == "arraySlice") {
      got = r.form(r.arr(r.list(f[1]), 6, {num(2), num(3)}));
    } else if (op == "substring") got = r.hexResult(r.str(r.u(f[1]), 11, {num(2), num(3)}));
    else if (op == "substr") got = r.hexResult(r.str(r.u(f[1]), 13, {num(2), num(3)}));
    else if (op == "split") {
      std::vector<LegacyValue> args{r.u(f[2])};
      // In the generator's lines -1 means that no limit was given. It must not be passed on, since
      // a negative limit here yields no elements at all.
      if (f[3] != "-1") args.push_back(num(3));
      got = r.form(r.str(r.u(f[1]), 12, args));
    } else if (op == "concat") got = r.hexResult(r.str(r.u(f[1]), 7, {r.u(f[2]), r.u(f[3])}));
    else if (op == "fromCharCode") {
      std::vector<LegacyValue> codes;
      for (const std::string& c : splitAt(f[1], ',')) codes.push_back(r.n(std::stod(c)));
      got = r.hexResult(r.call(kLegacyStringClassId, kLegacyUndefined, 14, codes));
    } else if (op == "sort") {
      got = r.form(r.arr(r.list(f[1]), 10, {num(2)}));
    } else if (op == "sortOn") {
      const std::vector<std::string> as = splitAt(f[1], ',');
      const std::vector<std::string> bs = splitAt(f[2], ',');
      std::vector<LegacyValue> rows;
      for (size_t i = 0; i < bs.size(); ++i) {
        LegacyObject* o = r.rt.newObject();
        r.keep.emplace_back(o);
        // Records the row's original position, so the sorted order can be read back as a list of
        // indices even when rows have equal keys.
        o->setNumberMember("i", double(i));
        // Both lists must be equally long, as the loop runs over bs and indexes as with the same
        // i.
        o->setNumberMember("a", std::stod(as[i]));
        o->setMemberByCString("b", r.element(bs[i]));
        rows.push_back(r.rt.fromObject(o));
      }
      LegacyObject* a = r.array(rows);
      // With "2" the rows are sorted by a and then by b, and one option word serves both fields;
      // otherwise b alone is the key.
      LegacyValue fields = f[3] == "2" ? r.rt.fromObject(r.array({r.s("a"), r.s("b")})) : r.s("b");
      r.arr(a, 12, {fields, num(4)});
      for (int32_t i = 0; i < a->getLength(); ++i) {
        LegacyValue e = kLegacyUndefined, idx = kLegacyUndefined;
        a->getElement(i, &e);
        r.rt.getMemberByCString(legacyObjectOf(e), "i", &idx);
        got += (i ? "," : "") + r.rt.toText(idx);
      }
      if (got.empty()) got = "-";
    } else if (op == "splice") {
      LegacyObject* a = r.list(f[1]);
      std::vector<LegacyValue> args{num(2), num(3)};
      for (const std::string& e : splitAt(f[4], ',')) args.push_back(r.element(e));
      // Splice changes the array in place, so the removed elements are written out first and the
      // remaining ones after the call, joined by a tab to match want.
      const std::string removed = r.form(r.arr(a, 8, args));
      got = removed + "\t" + r.form(r.rt.fromObject(a));
      want = f[5] + "\t" + f[6];
    } else if (op == "join") {
      got = r.hexResult(r.arr(r.list(f[1]), 7, {r.u(f[2])}));
    } else if (op == "concatReverse") {
      // Covers two methods in one case: the concatenated array is passed straight to reverse.
      LegacyValue joined = r.arr(r.list(f[1]), 3, {r.rt.fromObject(r.list(f[2]))});
      got = r.form(r.arr(legacyObjectOf(joined), 11));
    } else {
      ADD_FAILURE() << "unknown case " << line;
      continue;
    }
    ++cases;
    // The count goes up for every mismatch, but only the first 20 are printed, so a broad break
    // doesn't flood the log. The total is checked at the end.
    if (got != want && ++failures <= 20) ADD_FAILURE() << line << "\n  got " << got;
    // By this point the case's results are plain std::string text, so a collection between cases
    // can't take away a value still to be compared.
    if (cases % 200 == 0) r.rt.collect();
  }
  // Guards against an empty or short run, in which the loop would find no mismatch and the test
  // would pass having compared little or nothing.
  EXPECT_GE(cases, 4000);
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace qz::legacy::string_array_test
