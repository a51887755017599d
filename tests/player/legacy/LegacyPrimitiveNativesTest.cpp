// Classes 106 (Number), 107 (Boolean), 3 (primitive conversions), 100 (the
// global string functions), 102 (case conversion) and the player service
// classes 5 (Mouse) and 1021 through the native function objects that
// ASnative makes. Escapes are checked against Python's urllib.parse.quote
// with the class's own safe set (ASCII letters and digits only).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyPlayerNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/LegacyNativeTest.h"

namespace qz::legacy::primitive_natives_test {
namespace {

// Exercises native functions by class number and index, choosing the receiver, the arguments and
// whether the call constructs. PrimitiveRig owns a runtime at a chosen root version; its call
// method makes the function object and runs it, and text turns the answer into a string to
// compare. A test normally works on its own rig, so version state set in one cannot reach another.
// Conversions without a receiver pass undefined, while methods get an object or a primitive. The
// escape functions are also compared with Python's output through files in a temporary directory.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct PrimitiveRig {
  explicit PrimitiveRig(int32_t version = 8) { rt.setRootVersion(version); }
  LegacyValue native(int32_t cls, uint32_t index, bool construct = false) {
    return qz::test::legacyNativeFunction(rt, cls, index, construct, keep);
  }
  // The arguments are taken by value so that the pointer and count handed to callFunction refer to
  // storage that lives until the call returns. An empty list gives a count of 0, which the tests
  // use for calls without arguments.
  LegacyValue call(int32_t cls, uint32_t index, LegacyValue self, std::vector<LegacyValue> args,
                   bool construct = false) {
    return rt.callFunction(native(cls, index, construct), self, args.data(), int32_t(args.size()), construct);
  }
  // The returned pointer is a plain one; the reference put into keep is what holds the object for
  // the rest of the rig's life. Constructor calls use such an object as the receiver they turn
  // into a Number or a Boolean.
  LegacyObject* bare() {
    LegacyObject* o = rt.newObject();
    keep.emplace_back(o);
    return o;
  }
  // Undefined gets a marker of its own because its converted text depends on the version: it is
  // empty below SWF 7 and "undefined" from 7 on. With the marker, a native that answered nothing
  // cannot pass for one that answered with either text.
  std::string text(LegacyValue v) { return v == kLegacyUndefined ? "<undefined>" : rt.toText(v); }
  LegacyRuntime rt;
  // Declared after rt on purpose or not, the order matters: members are destroyed in reverse, so
  // these references are dropped while the runtime still exists.
  std::vector<LegacyObjectRef> keep;
};

TEST(LegacyPrimitiveNativesTest, NumberObjects) {
  PrimitiveRig rig;
  LegacyRuntime& rt = rig.rt;
  // new Number(5) through ASconstructor(106, 2); its valueOf is 5.
  LegacyObject* five = rig.bare();
  // The constructor works on its receiver in place, so the result is ignored and the object itself
  // is inspected afterwards.
  rig.call(106, 2, rt.fromObject(five), {rt.number(5)}, true);
  EXPECT_EQ(five->kind(), LegacyKind::kNumber);
  EXPECT_EQ(rt.toNumber(rig.call(106, 0, rt.fromObject(five), {})), 5);
  // A receiver that is no bare object is left alone.
  LegacyObject* array = rt.newArray();
  rig.keep.emplace_back(array);
  rig.call(106, 2, rt.fromObject(array), {rt.number(5)}, true);
  EXPECT_EQ(array->kind(), LegacyKind::kArray);
  // Without new: a number; none gives 0.
  EXPECT_EQ(rt.toNumber(rig.call(106, 2, kLegacyUndefined, {rt.string("12")})), 12);
  EXPECT_EQ(rt.toNumber(rig.call(106, 2, kLegacyUndefined, {})), 0);
  // Methods need a Number object: a plain object answers nothing; a
  // primitive receiver becomes one.
  EXPECT_EQ(rig.call(106, 0, rt.fromObject(rig.bare()), {}), kLegacyUndefined);
  EXPECT_EQ(rt.toNumber(rig.call(106, 0, rt.number(-2.5), {})), -2.5);
  struct Row {
    double value;
    // Empty means the method is called without a radix; one element is passed on as the radix
    // argument.
    std::vector<double> radix;
    const char* text;
  };
  // A radix outside 2 to 36 falls back to decimal, as 37 and 1 show. Another radix than 10 drops
  // the fraction: 255.9 in base 16 is read as 255, which is 15 * 16 + 15, so "ff", whereas 255.5
  // in base 10 keeps its half. NaN prints as "0" with radix 16 but as "NaN" without one.
  const std::vector<Row> rows = {
      {255, {16}, "ff"},       {255, {37}, "255"},      {255, {}, "255"},      {255, {2}, "11111111"},
      {-255, {16}, "-ff"},     {255.9, {16}, "ff"},     {255.5, {10}, "255.5"}, {35, {36}, "z"},
      {1, {1}, "1"},           {0.1, {}, "0.1"},        {1e15, {}, "1e+15"},   {1e-5, {}, "0.00001"},
      {123456789012, {}, "123456789012"}, {kNaN, {16}, "0"},  {kNaN, {}, "NaN"},
      {-std::numeric_limits<double>::infinity(), {}, "-Infinity"},
  };
  for (const Row& r : rows) {
    std::vector<LegacyValue> args;
    for (double d : r.radix) args.push_back(rt.number(d));
    EXPECT_EQ(rig.text(rig.call(106, 1, rt.number(r.value), args)), r.text) << r.value;
  }
}

// What a version changes: undefined's number and text, booleans of pre-5 code.
TEST(LegacyPrimitiveNativesTest, NumberAndTextRulesBySwfVersion) {
  for (int32_t version : {5, 6, 7, 8, 10}) {
    PrimitiveRig rig(version);
    LegacyRuntime& rt = rig.rt;
    const double undefinedNumber = rt.toNumber(rig.call(106, 2, kLegacyUndefined, {kLegacyUndefined}));
    if (version >= 7) EXPECT_TRUE(std::isnan(undefinedNumber)) << version;
    else EXPECT_EQ(undefinedNumber, 0) << version;
    EXPECT_EQ(rig.text(rig.call(3, 0, kLegacyUndefined, {kLegacyUndefined})), version >= 7 ? "undefined" : "")
        << version;
    EXPECT_EQ(rig.text(rig.call(3, 0, kLegacyUndefined, {kLegacyTrue})), "true") << version;
    // A non-empty text is true from SWF 7 on, else through its number.
    EXPECT_EQ(rig.call(3, 2, kLegacyUndefined, {rt.string("abc")}), legacyBooleanWord(version >= 7)) << version;
    // Hexadecimal and octal texts are numbers from SWF 6 on; outside an
    // action context the root version decides.
    EXPECT_EQ(rt.toNumber(rig.call(3, 1, kLegacyUndefined, {rt.string("0x1A")})), 26) << version;
    // Index 4 takes the number from the receiver and the radix from the argument: 26 is 1 * 16 +
    // 10, hence "1a".
    EXPECT_EQ(rig.text(rig.call(3, 4, rt.number(26), {rt.number(16)})), "1a") << version;
    EXPECT_EQ(rig.text(rig.call(3, 4, rt.number(0.5), {rt.number(10)})), "0.5") << version;
  }
  // Inside an action context of a SWF 4 movie a boolean's text is 1 or 0.
  PrimitiveRig four(7);
  // The root stays at SWF 7 while the executing version is 4, so the result shows that the running
  // code's version decides inside an action context. The state is set by hand here, including
  // preFive, which is a field of its own and does not follow from executingVersion.
  four.rt.version().inActionContext = true;
  four.rt.version().executingVersion = 4;
  four.rt.version().preFive = true;
  EXPECT_EQ(four.text(four.call(3, 0, kLegacyUndefined, {kLegacyTrue})), "1");
}

TEST(LegacyPrimitiveNativesTest, PrimitiveConversionsNeedOneArgument) {
  PrimitiveRig rig;
  LegacyRuntime& rt = rig.rt;
  // These four indices answer undefined for two arguments just as for none; a surplus argument is
  // not ignored.
  for (uint32_t index : {0u, 1u, 2u, 3u}) {
    EXPECT_EQ(rig.call(3, index, kLegacyUndefined, {}), kLegacyUndefined) << index;
    EXPECT_EQ(rig.call(3, index, kLegacyUndefined, {rt.number(1), rt.number(2)}), kLegacyUndefined) << index;
  }
  LegacyObject* s = legacyObjectOf(rig.call(3, 3, kLegacyUndefined, {rt.string("hi")}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind(), LegacyKind::kString);
  // Null has no object form, so the conversion to an object answers undefined instead of a
  // wrapper.
  EXPECT_EQ(rig.call(3, 3, kLegacyUndefined, {kLegacyNull}), kLegacyUndefined);
  EXPECT_EQ(rt.toNumber(rig.call(3, 1, kLegacyUndefined, {rt.string(" 12")})), 12);
}

TEST(LegacyPrimitiveNativesTest, BooleanObjects) {
  PrimitiveRig rig;
  LegacyRuntime& rt = rig.rt;
  // Without new and without an argument the answer is undefined, unlike Number, which gives 0 in
  // the same case.
  EXPECT_EQ(rig.call(107, 2, kLegacyUndefined, {}), kLegacyUndefined);
  EXPECT_EQ(rig.call(107, 2, kLegacyUndefined, {rt.number(2)}), kLegacyTrue);
  EXPECT_EQ(rig.call(107, 2, kLegacyUndefined, {rt.number(0)}), kLegacyFalse);
  LegacyObject* b = rig.bare();
  // The rig runs at SWF 8, where a non-empty text is true; under SWF 6 rules "x" would go through
  // its number and be false.
  rig.call(107, 2, rt.fromObject(b), {rt.string("x")}, true);
  EXPECT_EQ(b->kind(), LegacyKind::kBoolean);
  EXPECT_EQ(rig.call(107, 0, rt.fromObject(b), {}), kLegacyTrue);
  EXPECT_EQ(rig.text(rig.call(107, 1, rt.fromObject(b), {})), "true");
  LegacyObject* f = rig.bare();
  // Constructing without an argument still makes a Boolean, and it holds false.
  rig.call(107, 2, rt.fromObject(f), {}, true);
  EXPECT_EQ(rig.call(107, 0, rt.fromObject(f), {}), kLegacyFalse);
  EXPECT_EQ(rig.text(rig.call(107, 1, kLegacyFalse, {})), "false");
  EXPECT_EQ(rig.call(107, 0, rt.fromObject(rig.bare()), {}), kLegacyUndefined);
}

TEST(LegacyPrimitiveNativesTest, IntegerParse) {
  PrimitiveRig rig;
  LegacyRuntime& rt = rig.rt;
  struct Row {
    const char* text;
    double radix;  // 0: none
    double result;
  };
  // Without a radix, a leading 0 means octal only if the digits allow it: "012" is 10, but "019"
  // is 19. The hexadecimal prefix must come first or right after a sign, so " 0x10" stops at the x
  // and gives 0. Parsing ends at the first character that is no digit, as in "1e3", which gives 1.
  // With radix 8, "777" is 7 * 64 + 7 * 8 + 7 = 511.
  const std::vector<Row> rows = {
      {"0x1A", 0, 26},  {"-0x1A", 0, -26}, {"+0x1a", 0, 26},  {"012", 0, 10},   {"019", 0, 19},
      {"0x12", 10, 12}, {"  42abc", 0, 42}, {"-17", 0, -17},  {"z", 36, 35},    {"12", 1, kNaN},
      {"12", 37, kNaN}, {"", 0, kNaN},     {"abc", 0, kNaN}, {" 0x10", 0, 0},   {"0", 0, 0},
      {"777", 8, 511},  {"1e3", 0, 1},     {"0X1f", 0, 31},  {"\t\n\r 9", 0, 9}, {"08", 0, 8},
  };
  for (const Row& r : rows) {
    std::vector<LegacyValue> args = {rt.string(r.text)};
    if (r.radix) args.push_back(rt.number(r.radix));
    const double got = rt.toNumber(rig.call(100, 2, kLegacyUndefined, args));
    // NaN compares unequal to itself, so those rows need isnan instead of EXPECT_EQ.
    if (std::isnan(r.result)) EXPECT_TRUE(std::isnan(got)) << r.text;
    else EXPECT_EQ(got, r.result) << r.text;
  }
  // parseFloat reads a leading decimal number.
  EXPECT_EQ(rt.toNumber(rig.call(100, 3, kLegacyUndefined, {rt.string("3.5e2px")})), 350);
  EXPECT_TRUE(std::isnan(rt.toNumber(rig.call(100, 3, kLegacyUndefined, {rt.string("px")}))));
  // Every function needs its argument.
  EXPECT_EQ(rig.call(100, 0, kLegacyUndefined, {}), kLegacyUndefined);
}

TEST(LegacyPrimitiveNativesTest, EscapeUnescapeAndXmlEscape) {
  PrimitiveRig rig;
  LegacyRuntime& rt = rig.rt;
  EXPECT_EQ(rig.text(rig.call(100, 0, kLegacyUndefined, {rt.string("a b")})), "a%20b");
  // A plus sign decodes to a space and %41 to "A"; the malformed %zz and the cut-off %4 are copied
  // through unchanged.
  EXPECT_EQ(rig.text(rig.call(100, 1, kLegacyUndefined, {rt.string("a+b%41%zz%4")})), "a bA%zz%4");
  EXPECT_EQ(rig.text(rig.call(100, 5, kLegacyUndefined, {rt.string("<a href=\"x\">'&'</a>")})),
            "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;");
  // From SWF 6 the text is UTF-8 and comes back whole.
  const std::string accented = "caf\xC3\xA9 \xE2\x82\xAC";
  EXPECT_EQ(rig.text(rig.call(100, 0, kLegacyUndefined, {rt.string(accented)})), "caf%C3%A9%20%E2%82%AC");
  EXPECT_EQ(rig.text(rig.call(100, 1, kLegacyUndefined, {rt.string("caf%C3%A9%20%E2%82%AC")})), accented);
  // Below SWF 6 the bytes are the system code page's.
  PrimitiveRig five(5);
  // The two UTF-8 bytes C3 A9 are one character, which the code page writes as the single byte E9,
  // so one escape comes out instead of two.
  EXPECT_EQ(five.text(five.call(100, 0, kLegacyUndefined, {five.rt.string("caf\xC3\xA9")})), "caf%E9");
  EXPECT_EQ(five.text(five.call(100, 1, kLegacyUndefined, {five.rt.string("caf%E9")})), "caf\xC3\xA9");
}

// Python's quote with no safe characters leaves letters, digits and "_.-~"
// alone; the class escapes those four too, and nothing else differs.
TEST(LegacyPrimitiveNativesTest, EscapeAgreesWithPythonQuote) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const std::string dir = testing::TempDir() + "legacy_escape_" + std::to_string(::getpid()) + "/";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  std::vector<std::string> texts;
  // A fixed start value makes the generator give the same 400 texts on every run, so a mismatch
  // can be reproduced.
  uint32_t seed = 104;
  for (int i = 0; i < 400; ++i) {
    std::string t;
    const int n = 1 + i % 13;
    for (int k = 0; k < n; ++k) {
      // The unsigned arithmetic wraps modulo 2 to the 32nd, which is well defined and is what the
      // generator relies on.
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = (seed >> 8) % 100;
      // 32 plus 0 to 94 covers printable ASCII, so no text contains a line break. The other
      // branches append complete UTF-8 sequences; a partial one could not be expected to survive
      // the round trip below.
      if (r < 70) t += char(32 + (seed >> 16) % 95);
      else if (r < 85) t += "\xC3\xA9";
      else if (r < 95) t += "\xE2\x82\xAC";
      else t += "\xF0\x9F\x98\x80";
    }
    texts.push_back(t);
  }
  {
    std::ofstream in(dir + "texts.txt", std::ios::binary);
    for (const std::string& t : texts) {
      // The bytes must be unsigned: a negative char would be widened with its sign and print more
      // than two hex digits.
      for (unsigned char c : t) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", c);
        in << hex;
      }
      in << '\n';
    }
  }
  const std::string command =
      "python3 -c \"import sys, urllib.parse\n"
      "for line in open(sys.argv[1]):\n"
      "    q = urllib.parse.quote(bytes.fromhex(line.strip()), safe='')\n"
      "    print(q.replace('_', '%5F').replace('.', '%2E').replace('-', '%2D').replace('~', '%7E'))\" '" +
      dir + "texts.txt' > '" + dir + "quoted.txt'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream out(dir + "quoted.txt");
  PrimitiveRig rig;
  const LegacyValue escape = rig.native(100, 0);
  const LegacyValue unescape = rig.native(100, 1);
  int failures = 0;
  for (const std::string& t : texts) {
    std::string expected;
    // Python prints one line per text in the same order, so the two lists are walked in step and a
    // missing line ends the test.
    ASSERT_TRUE(std::getline(out, expected));
    LegacyValue arg = rig.rt.string(t);
    const std::string got = rig.text(rig.rt.callFunction(escape, kLegacyUndefined, &arg, 1));
    // The counter rises on every mismatch, but only the first ten are printed; the check after the
    // loop still sees the full number.
    if (got != expected && failures++ < 10) ADD_FAILURE() << t << ": " << got << " python " << expected;
    LegacyValue back = rig.rt.string(got);
    EXPECT_EQ(rig.text(rig.rt.callFunction(unescape, kLegacyUndefined, &back, 1)), t);
  }
  EXPECT_EQ(failures, 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(LegacyPrimitiveNativesTest, CaseConversionChangesOnlyAsciiLetters) {
  PrimitiveRig rig;
  LegacyRuntime& rt = rig.rt;
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the "e" would otherwise become part of it.
  const std::string text = "Stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9 Zz09";
  EXPECT_EQ(rig.text(rig.call(102, 0, rt.string(text), {})), "STRA\xC3\x9F" "E \xC3\xA9T\xC3\xA9 ZZ09");
  EXPECT_EQ(rig.text(rig.call(102, 1, rt.string(text), {})), "stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9 zz09");
  // Index 7 lower-cases just as index 1 does.
  EXPECT_EQ(rig.text(rig.call(102, 7, rt.string("AbC"), {})), "abc");
  // A receiver that is no string is converted to its text first.
  EXPECT_EQ(rig.text(rig.call(102, 0, rt.number(1.5), {})), "1.5");
}

TEST(LegacyPrimitiveNativesTest, ServiceClassesWithoutAPlayerDoNothing) {
  // This rig has a runtime but no player attached, so the natives find nothing to act on and the
  // result stays undefined.
  PrimitiveRig rig;
  EXPECT_EQ(rig.call(5, 0, kLegacyUndefined, {}), kLegacyUndefined);
  EXPECT_EQ(rig.call(1021, 1, kLegacyUndefined, {kLegacyTrue}), kLegacyUndefined);
  EXPECT_EQ(rig.call(2198, 101, kLegacyUndefined, {}), kLegacyUndefined);
  EXPECT_EQ(rig.call(2107, 0, kLegacyUndefined, {}), kLegacyUndefined);
}

}  // namespace
}  // namespace qz::legacy::primitive_natives_test
