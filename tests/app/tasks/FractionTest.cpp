// The fraction value type inside a running application: the Part-style cases of storing, reducing, mixed
// numbers and comparing; thousands of seeded operations checked against python's fractions.Fraction; and a
// denominator of 0 refused with an error.
#include "TaskWorld.h"

#include <fstream>

#include "app/Fraction.h"

#ifdef QZ_APP_BUNDLE_DIR
namespace qz::apptest {
namespace {

using abc_app::as::Fraction;
using abc_app::as::FractionClass;

// Exercises Fraction inside one TaskWorld that the suite builds once and its tests share.
// Fractions are made and used inside world.run, which supplies the context cx they need, and each
// test first checks that the world is ready. Two tests compare parts or count errors on the spot.
// The third writes operands and results to a text file, then has a python script judge them once
// the run is over.
class FractionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = new TaskWorld(); }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  static TaskWorld* world_;
};
TaskWorld* FractionTest::world_ = nullptr;

struct Parts {
  double top, bottom, left;
  bool operator==(const Parts&) const = default;
};
// Parts lists top, bottom, whole part, while the printed form puts the whole part first: {1, 3, 2}
// appears as "2 1/3".
Parts partsOf(Fraction f) { return {f.mValueTop(), f.mValueBottom(), f.mValueLeft()}; }
std::ostream& operator<<(std::ostream& o, const Parts& p) {
  return o << p.left << " " << p.top << "/" << p.bottom;
}

TEST_F(FractionTest, StoresReducesAndMixesAsItsCasesSay) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, abc_app::as::Main) {
    auto F = [&](double t, double b, double l = 0) { return Fraction::make(cx, t, b, l); };
    FractionClass fc = FractionClass::of(cx);
    auto mixed = [&](double t, double b) {
      Fraction f = F(0, 1);
      // Splits an improper fraction: 7/3 leaves 1/3 beside a whole part of 2. A negative top is
      // not split, so -7/3 keeps a whole part of 0.
      f.setFrationCalcLeft(t, b);
      return partsOf(f);
    };
    EXPECT_EQ(mixed(7, 3), (Parts{1, 3, 2}));
    EXPECT_EQ(mixed(6, 3), (Parts{0, 3, 2}));
    EXPECT_EQ(mixed(2, 3), (Parts{2, 3, 0}));
    EXPECT_EQ(mixed(-7, 3), (Parts{-7, 3, 0}));
    auto reduced = [&](double t, double b, double l = 0) {
      Fraction f = F(t, b, l);
      // Reduces top and bottom only: 4/2 becomes 2/1 without moving into the whole part, a whole
      // part of 1 stays 1, and a top of 0 keeps its bottom.
      f.reduceFractionAsInteger();
      return partsOf(f);
    };
    EXPECT_EQ(reduced(6, 8), (Parts{3, 4, 0}));
    EXPECT_EQ(reduced(4, 2), (Parts{2, 1, 0}));
    EXPECT_EQ(reduced(3, 9), (Parts{1, 3, 0}));
    EXPECT_EQ(reduced(5, 7), (Parts{5, 7, 0}));
    EXPECT_EQ(reduced(0, 5), (Parts{0, 5, 0}));
    EXPECT_EQ(reduced(2, 4, 1), (Parts{1, 2, 1}));
    EXPECT_EQ(partsOf(fc.add(F(1, 3), F(1, 6))), (Parts{1, 2, 0}));
    // The flag keeps the result unreduced: 3/4 + 3/4 gives 1 2/4 with it and 1 1/2 without.
    EXPECT_EQ(partsOf(fc.add(F(1, 4), F(2, 4), true)), (Parts{3, 4, 0}));
    EXPECT_EQ(partsOf(fc.add(F(3, 4), F(3, 4))), (Parts{1, 2, 1}));
    EXPECT_EQ(partsOf(fc.add(F(3, 4), F(3, 4), true)), (Parts{2, 4, 1}));
    EXPECT_EQ(partsOf(fc.add(F(1, 2), F(1, 3), true)), (Parts{5, 6, 0}));
    // The bottoms are multiplied, so 4/4 becomes a whole part of 1 and 0/4, whose zero top is not
    // reduced.
    EXPECT_EQ(partsOf(fc.add(F(1, 2), F(1, 2))), (Parts{0, 4, 1}));
    EXPECT_EQ(partsOf(fc.subtract(F(3, 4), F(1, 4))), (Parts{1, 2, 0}));
    EXPECT_EQ(partsOf(fc.subtract(F(3, 4), F(1, 4), true)), (Parts{2, 4, 0}));
    // (1*4 - 3*4)/16 is -8/16; a negative result stays unreduced.
    EXPECT_EQ(partsOf(fc.subtract(F(1, 4), F(3, 4))), (Parts{-8, 16, 0}));
    EXPECT_EQ(partsOf(fc.multiply(F(2, 3), F(3, 4))), (Parts{6, 12, 0}));
    // The whole part is folded in first: 1 1/2 counts as 3/2, and 3/2 * 1/2 is 3/4. Products and
    // quotients are not reduced.
    EXPECT_EQ(partsOf(fc.multiply(F(1, 2, 1), F(1, 2))), (Parts{3, 4, 0}));
    EXPECT_EQ(partsOf(fc.divide(F(1, 2), F(3, 4))), (Parts{4, 6, 0}));
    EXPECT_EQ(partsOf(fc.multiplyByInteger(F(2, 5), 3)), (Parts{6, 5, 0}));
    EXPECT_EQ(partsOf(fc.divideByInteger(F(2, 5), 3)), (Parts{2, 15, 0}));
    EXPECT_EQ(partsOf(fc.divideIntegerByFraction(2, F(1, 3))), (Parts{6, 1, 0}));
    Fraction half = F(1, 2);
    // compare goes by value, compareExact by the parts themselves. A bottom of 0 given to compare
    // yields false, not an error.
    EXPECT_TRUE(half.compare(2, 4, 0));
    EXPECT_TRUE(half.compare(4, 8, 0));
    EXPECT_FALSE(half.compareExact(2, 4, 0));
    EXPECT_TRUE(half.compareExact(1, 2, 0));
    EXPECT_FALSE(half.compare(1, 0, 0));
    EXPECT_TRUE(F(1, 2, 1).compare(3, 2, 0));
    // Changes half in place, so the comparisons above must come first.
    half.multiplyAsInteger(3);
    EXPECT_EQ(partsOf(half), (Parts{3, 6, 0}));
    Fraction mixedHalf = F(1, 2, 1);
    mixedHalf.multiplyAsInteger(3);
    EXPECT_EQ(partsOf(mixedHalf), (Parts{3, 6, 3}));
    // The start value of a manager's fraction fields: 0/1 with no whole part.
    EXPECT_EQ(partsOf(Fraction::make(cx)), (Parts{0, 1, 0}));
  });
}

// A denominator of 0 was stored as 1, so that a division by zero looked like a result: it is an error now.
TEST_F(FractionTest, ADenominatorOfZeroIsAnError) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, abc_app::as::Main) {
    FractionClass fc = FractionClass::of(cx);
    int refused = 0;
    // In the division cases the operands are valid; the zero arises in the result, as 1/2 divided
    // by 0/3 would have 2*0 as its bottom.
    const std::function<void()> cases[] = {
        [&] { Fraction::make(cx, 3, 0); },
        [&] { Fraction::make(cx, 1, 2).setFration(5, 0, 2); },
        [&] { Fraction::make(cx, 1, 2).setFrationCalcLeft(5, 0); },
        [&] { fc.divide(Fraction::make(cx, 1, 2), Fraction::make(cx, 0, 3)); },
        [&] { fc.divideByInteger(Fraction::make(cx, 1, 2), 0); },
        [&] { fc.divideIntegerByFraction(2, Fraction::make(cx, 0, 3)); },
        [&] { Fraction::make(cx, 1, 2).multiplyAsInteger(0); },
    };
    for (const auto& c : cases) {
      cx.tryCatch([&] { c(); }, catchAs("ArgumentError"_name, [&](ScriptValue) { ++refused; }));
    }
    // A case that raises no ArgumentError leaves the count short.
    EXPECT_EQ(refused, int(std::size(cases)));
  });
}

TEST_F(FractionTest, ArithmeticAgreesWithPythonsFractions) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  std::string path = world.dir() + "/fractions.txt";
  std::ofstream out(path);
  world.run([&](AotBody& cx, abc_app::as::Main) {
    FractionClass fc = FractionClass::of(cx);
    uint32_t seed = 12345;
    auto next = [&](int lo, int hi) {
      // Unsigned arithmetic wraps by definition, and the fixed seed makes failures repeatable. The
      // low eight bits, the least random of such a generator, are dropped. For next(2, 12) the
      // remainder is 0 to 10, giving 2 to 12.
      seed = seed * 1103515245u + 12345u;
      return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
    };
    auto write = [&](const char* op, Fraction a, Fraction b, Fraction r) {
      char buf[256];
      // Seventeen significant digits let python read back exactly the same doubles.
      std::snprintf(buf, sizeof buf, "%s %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", op,
                    a.mValueTop(), a.mValueBottom(), a.mValueLeft(), b.mValueTop(), b.mValueBottom(), b.mValueLeft(),
                    r.mValueTop(), r.mValueBottom(), r.mValueLeft());
      out << buf;
    };
    for (int i = 0; i < 1500; ++i) {
      int d1 = next(2, 12), d2 = next(2, 12);
      Fraction a = Fraction::make(cx, next(0, 3 * d1), d1, next(0, 2));
      // The top starts at 1, so b is never zero and can always be the divisor.
      Fraction b = Fraction::make(cx, next(1, 3 * d2), d2, next(0, 2));
      Fraction same = Fraction::make(cx, next(0, d1), d1, 0);
      write("add", a, b, fc.add(a, b));
      write("subtract", a, b, fc.subtract(a, b));
      write("addKeep", a, same, fc.add(a, same, true));
      write("multiply", a, b, fc.multiply(a, b));
      write("divide", a, b, fc.divide(a, b));
      // Reducing works in place, so r is built anew from a's parts and the line still shows a
      // unreduced.
      Fraction r = Fraction::make(cx, a.mValueTop(), a.mValueBottom(), a.mValueLeft());
      r.reduceFractionAsInteger();
      write("reduce", a, a, r);
    }
  });
  // Flushes the file before python opens it; otherwise the last lines could be missing.
  out.close();
  std::string report;
  FILE* p = popen(("python3 '" QZ_FRACTION_ORACLE "' '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, p)) > 0) report.append(buf, k);
  EXPECT_EQ(pclose(p), 0) << report;
  // An exit status of 0 alone is not enough: the script must also report that it checked
  // operations.
  EXPECT_NE(report.find("operations checked"), std::string::npos) << report;
}

}  // namespace
}  // namespace qz::apptest
#endif  // QZ_APP_BUNDLE_DIR
