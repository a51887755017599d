// Class 200 (Math, isNaN, isFinite) through the native function objects
// that ASnative makes, against Python's math on a few thousand arguments;
// where Python raises (a domain or range error) the class answers NaN or
// an infinity, as the C library does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyPlayerNatives.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy::math_natives_test {
namespace {

// Checks the functions by index, first against fixed values and then against answers computed
// outside the process. MathRig owns a runtime and fetches each function through its global object.
// The large comparison writes its cases to a temporary directory, has a script answer them line by
// line, and replays the same cases in the same order. That shared order is the sole link between a
// case and its expected value, so neither side may skip or reorder a line.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct MathRig {
  MathRig() { rt.setRootVersion(8); }
  // ASnative(200, index) as content gets it, kept for the test.
  LegacyValue function(uint32_t index) {
    LegacySlot* s = rt.global()->findMemberByCString("ASnative");
    LegacyValue args[2] = {rt.number(200), rt.number(index)};
    LegacyValue f = rt.callFunction(s->value, kLegacyUndefined, args, 2);
    keep.emplace_back(legacyObjectOf(f));
    return f;
  }
  // Fetches the function anew and adds a reference to keep on each call. A long loop is better
  // served by fetching its functions once, as the comparison with Python does.
  LegacyValue call(uint32_t index, std::vector<LegacyValue> args) {
    return rt.callFunction(function(index), kLegacyUndefined, args.data(), int32_t(args.size()));
  }
  // Turns the answer into a number, which would hide whether it was a Boolean. The checks of
  // indexes 18 and 19 therefore use call() and compare the value itself.
  double num(uint32_t index, std::vector<double> args) {
    std::vector<LegacyValue> values;
    for (double a : args) values.push_back(rt.number(a));
    return rt.toNumber(call(index, values));
  }
  LegacyRuntime rt;
  // Declared after rt so that it is destroyed first: the references are released while the runtime
  // still exists.
  std::vector<LegacyObjectRef> keep;
};

// NaN never equals itself, so two NaNs are matched explicitly. Everything else must be exactly
// equal, with no tolerance; 0 and -0 count as equal.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(LegacyMathNativesTest, MissingArgumentsAndMinimumMaximumRules) {
  MathRig rig;
  // With one argument the absent second one counts as NaN and spoils the result. With none at all,
  // the minimum is the value that any number would lower, +infinity, and the maximum is -infinity.
  EXPECT_TRUE(std::isnan(rig.num(1, {3})));
  EXPECT_EQ(rig.num(1, {}), kInf);
  EXPECT_EQ(rig.num(2, {}), -kInf);
  EXPECT_TRUE(std::isnan(rig.num(2, {3, kNaN})));
  EXPECT_EQ(rig.num(1, {2, 5}), 2);
  EXPECT_EQ(rig.num(2, {2, 5}), 5);
  EXPECT_TRUE(std::isnan(rig.num(3, {})));  // a missing argument is NaN
  EXPECT_TRUE(std::isnan(rig.num(20, {1})));  // unknown index: NaN
  EXPECT_TRUE(std::isnan(rig.num(1000, {1})));
  // Arguments go through the number rule: a numeric text is a number.
  EXPECT_EQ(rig.rt.toNumber(rig.call(0, {rig.rt.string("-7")})), 7);
  EXPECT_EQ(rig.call(18, {rig.rt.string("abc")}), kLegacyTrue);
  EXPECT_EQ(rig.call(18, {}), kLegacyTrue);
  EXPECT_EQ(rig.call(19, {rig.rt.number(kInf)}), kLegacyFalse);
  EXPECT_EQ(rig.call(19, {rig.rt.number(1e308)}), kLegacyTrue);
  // Rounding is floor(x + 0.5): halves go up, also below zero.
  EXPECT_EQ(rig.num(10, {-2.5}), -2);
  EXPECT_EQ(rig.num(10, {2.5}), 3);
}

TEST(LegacyMathNativesTest, RandomIsInTheUnitInterval) {
  MathRig rig;
  double lowest = 1, highest = 0;
  for (int i = 0; i < 2000; ++i) {
    const double r = rig.num(11, {});
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 1);
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
  }
  // The spread check rules out a constant or narrow generator. For uniform draws, the chance that
  // all 2000 miss the lowest twentieth is 0.95^2000, about 3 in 10^45, so it does not fail by bad
  // luck.
  EXPECT_LT(lowest, 0.05);
  EXPECT_GT(highest, 0.95);
}

// Answers one case per input line, with the same index numbers as the class. Python raises where C
// returns a special value, so nan_or_inf supplies it: exp(710) overflows to inf, log(0) gives -inf
// and log(-1) gives nan. Floor and ceil also raise on infinities and NaN, hence the isfinite
// tests. Index 11 has no branch, and a case with it would stop the script.
const char kPythonMath[] = R"PY(
import math, sys

def nan_or_inf(error, i, x, y):
    # What the C library answers where Python raises.
    if error is OverflowError:
        if i == 17 and x < 0 and y == math.floor(y) and int(y) % 2 == 1:
            return -math.inf
        return math.inf
    if i == 8 and x == 0:
        return -math.inf
    if i == 17 and x == 0 and y < 0:
        return math.inf
    return math.nan

def f(i, x, y):
    if i == 0: return abs(x)
    if i == 1: return math.nan if math.isnan(x) or math.isnan(y) else (x if x < y else y)
    if i == 2: return math.nan if math.isnan(x) or math.isnan(y) else (x if x > y else y)
    if i == 3: return math.sin(x)
    if i == 4: return math.cos(x)
    if i == 5: return math.atan2(x, y)
    if i == 6: return math.tan(x)
    if i == 7: return math.exp(x)
    if i == 8: return math.log(x)
    if i == 9: return math.sqrt(x)
    if i == 10: return x if not math.isfinite(x) else float(math.floor(x + 0.5))
    if i == 12: return x if not math.isfinite(x) else float(math.floor(x))
    if i == 13: return x if not math.isfinite(x) else float(math.ceil(x))
    if i == 14: return math.atan(x)
    if i == 15: return math.asin(x)
    if i == 16: return math.acos(x)
    if i == 17: return math.pow(x, y)
    if i == 18: return 1.0 if math.isnan(x) else 0.0
    if i == 19: return 1.0 if math.isfinite(x) else 0.0

for line in open(sys.argv[1]):
    i, x, y = line.split()
    i = int(i); x = float.fromhex(x); y = float.fromhex(y)
    try:
        r = f(i, x, y)
    except (ValueError, OverflowError) as e:
        r = nan_or_inf(type(e), i, x, y)
    print(r.hex() if not math.isnan(r) else 'nan')
)PY";

// Hexadecimal notation carries every bit of the double through the text files, so exact comparison
// stays possible. The names nan, inf and -inf are read by both float.fromhex and strtod.
std::string hexOf(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", d);
  return buffer;
}

TEST(LegacyMathNativesTest, AgreesWithPythonMath) {
  const std::string dir = testing::TempDir() + "legacy_math_" + std::to_string(::getpid()) + "/";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  {
    // The block closes the stream, so the script is fully written before Python opens it. The
    // cases file below is scoped for the same reason.
    std::ofstream script(dir + "math_cases.py");
    script << kPythonMath;
  }
  // Includes values at the edges of the functions: 710 overflows exp and -745.5 underflows it to
  // 0, 1e-310 is subnormal, and 0.999999 and 1.000001 lie just inside and outside the domain of
  // asin and acos.
  const std::vector<double> specials = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.5, -2.5, 2.0, -3.0, 1e-310,
                                        1e308, -1e308, 710.0, -745.5, 3.14159, kInf, -kInf, kNaN, 0.999999, 1.000001};
  // A fixed seed repeats the same cases on each run with a given standard library, so a reported
  // failure can be reproduced.
  std::mt19937_64 gen(104);
  std::uniform_real_distribution<double> small(-4, 4), wide(-1e6, 1e6), unit(-1.2, 1.2);
  struct Case {
    uint32_t index;
    double x, y;
  };
  std::vector<Case> cases;
  // Index 11 is left out because a random number has no expected value.
  const uint32_t indexes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19};
  for (uint32_t i : indexes) {
    for (double x : specials) {
      for (double y : {0.0, -1.0, 2.0, 0.5, -3.0, kInf, kNaN}) cases.push_back({i, x, y});
    }
    // The value model keeps no sign of zero: -0 arrives as the integer 0.
    for (Case& c : cases) {
      // The comparison is true for -0 as well, so this also replaces it. Otherwise Python would
      // answer atan2(-0, -1) with -pi, while the class, seeing plain 0, gives +pi.
      if (c.x == 0) c.x = 0.0;
      if (c.y == 0) c.y = 0.0;
    }
    for (int k = 0; k < 120; ++k) {
      // The three ranges take turns, 40 draws each; y stays small so that many powers remain
      // finite.
      const double x = k % 3 == 0 ? small(gen) : k % 3 == 1 ? wide(gen) : unit(gen);
      cases.push_back({i, x, small(gen)});
    }
  }
  {
    std::ofstream in(dir + "cases.txt");
    for (const Case& c : cases) in << c.index << ' ' << hexOf(c.x) << ' ' << hexOf(c.y) << '\n';
  }
  const std::string command =
      "python3 '" + dir + "math_cases.py' '" + dir + "cases.txt' > '" + dir + "expected.txt'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream out(dir + "expected.txt");
  MathRig rig;
  std::vector<LegacyValue> functions;
  // All 20 are fetched, the unused 11 too, so that a position in the vector equals the function's
  // index.
  for (uint32_t i = 0; i < 20; ++i) functions.push_back(rig.function(i));
  size_t compared = 0;
  int failures = 0;
  for (const Case& c : cases) {
    std::string line;
    ASSERT_TRUE(std::getline(out, line)) << "python gave fewer answers";
    const double expected = std::strtod(line.c_str(), nullptr);
    LegacyValue args[2] = {rig.rt.number(c.x), rig.rt.number(c.y)};
    const LegacyValue r = rig.rt.callFunction(functions[c.index], kLegacyUndefined, args, 2);
    // Indexes 18 and 19 answer Booleans, mapped here to the 1.0 and 0.0 the script prints. Any
    // other value becomes -1.0, which matches neither and so counts as a failure.
    const double got = c.index >= 18 ? (r == kLegacyTrue ? 1.0 : r == kLegacyFalse ? 0.0 : -1.0) : rig.rt.toNumber(r);
    ++compared;
    // The counter moves only on a mismatch. The first 20 are reported in detail, and the rest are
    // still counted for the final check.
    if (!same(got, expected) && failures++ < 20) {
      ADD_FAILURE() << "index " << c.index << " x=" << hexOf(c.x) << " y=" << hexOf(c.y) << ": " << hexOf(got)
                    << ", python " << line;
    }
  }
  EXPECT_EQ(failures, 0);
  // Guards against passing on a nearly empty list. A full run has 19 indexes with 21 * 7 + 120 =
  // 267 cases each, 5073 in all.
  EXPECT_GT(compared, 2500u);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace qz::legacy::math_natives_test
