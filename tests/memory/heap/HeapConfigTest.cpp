/*
 * Checks the heap settings from their three sources: built-in defaults, environment variables read
 * by the default constructor, and options applied by parseOption(). Option tests start from
 * defaultsWithoutEnvironment(), so variables set around the test run cannot change their results.
 * parseOption() gives two answers, whether the option was recognised and whether its value was
 * malformed, and the second is only looked at when the first is true. Rows of input and expected
 * outcome drive the parameterised tests.
 */
#include "memory/heap/HeapConfig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

namespace qz {
namespace {

const std::vector<double> kDefaultLoads = {2.5, 2.0, 1.75, 1.5, 1.25, 1.2, 1.125};
// Entry i belongs to entry i of kDefaultLoads. The closing DBL_MAX makes the last factor apply to
// any size above 300.
const std::vector<double> kDefaultCutoffs = {10, 25, 50, 75, 150, 300, DBL_MAX};

// Two pointers in braces cannot become a list of doubles, so this picks the vector's range
// constructor and copies the seven entries.
std::vector<double> loads(const PageHeapConfig& c) { return {c.loadFactors, c.loadFactors + 7}; }
std::vector<double> cutoffs(const PageHeapConfig& c) { return {c.loadCutoffsMb, c.loadCutoffsMb + 7}; }

TEST(HeapConfigTest, Defaults) {
  PageHeapConfig c = PageHeapConfig::defaultsWithoutEnvironment();
  EXPECT_EQ(c.initialSize, 512u);
  EXPECT_EQ(c.hardLimit, PageHeapConfig::kNoHardLimit);
  EXPECT_EQ(c.softLimit, 0u);
  EXPECT_EQ(c.oomExitCode, 0u);
  EXPECT_TRUE(c.useVirtualMemory);
  EXPECT_TRUE(c.commitMergedAtOnce);
  // One check for five switches: it fails if any of them is on, but does not say which.
  EXPECT_FALSE(c.verbose || c.decommit || c.collectorStats || c.sweepReport || c.eagerSweep);
  EXPECT_EQ(loads(c), kDefaultLoads);
  EXPECT_EQ(cutoffs(c), kDefaultCutoffs);
  EXPECT_DOUBLE_EQ(c.loadCeiling, 1.15);
  EXPECT_DOUBLE_EQ(c.workShare, 0.25);
}

// ---- Environment ---------------------------------------------------------------

struct EnvRow {
  const char* hard;  // null: unset
  const char* soft;
  uint64_t expectHard;
  uint64_t expectSoft;
};

class HeapConfigEnvTest : public ::testing::TestWithParam<EnvRow> {
 protected:
  // Runs after each row, also after a failed one. Rows with a null field rely on the variable
  // being absent, so no value may carry over.
  void TearDown() override {
    unsetenv("QZGC_HEAP_LIMIT");
    unsetenv("QZGC_HEAP_SOFT_LIMIT");
  }
};

TEST_P(HeapConfigEnvTest, LimitsFromTheEnvironment) {
  const EnvRow& row = GetParam();
  if (row.hard) setenv("QZGC_HEAP_LIMIT", row.hard, 1);
  if (row.soft) setenv("QZGC_HEAP_SOFT_LIMIT", row.soft, 1);
  // Has to come after the setenv calls, because the constructor is what reads the variables.
  PageHeapConfig c;
  EXPECT_EQ(c.hardLimit, row.expectHard);
  EXPECT_EQ(c.softLimit, row.expectSoft);
}

constexpr uint64_t kNone = PageHeapConfig::kNoHardLimit;
// Blanks around a number and a plus sign are accepted. A value is taken whole or not at all:
// "12abc" does not become 12, and a number too large for 64 bits falls back to the default. A
// plain "0" is readable, so it is stored as a limit of 0.
INSTANTIATE_TEST_SUITE_P(Rows, HeapConfigEnvTest,
                         ::testing::Values(EnvRow{nullptr, nullptr, kNone, 0}, EnvRow{"40000", "30000", 40000, 30000},
                                           EnvRow{"  +2048 ", nullptr, 2048, 0},
                                           // Unreadable values keep the defaults (a hard limit
                                           // of 0 would abort the first allocation).
                                           EnvRow{"abc", "abc", kNone, 0}, EnvRow{"", nullptr, kNone, 0},
                                           EnvRow{"-5", "-5", kNone, 0}, EnvRow{"12abc", "7x", kNone, 0},
                                           EnvRow{"99999999999999999999999", nullptr, kNone, 0},
                                           EnvRow{"0", nullptr, 0, 0}));

// ---- Options -----------------------------------------------------------------------

TEST(HeapConfigTest, MatchOptionPrefix) {
  // The result is the text of the value, or null if there is none. With nothing attached to the
  // option itself, the following argument supplies it.
  EXPECT_STREQ(matchOptionPrefix("-memlimit", "-memlimit", "40"), "40");
  EXPECT_EQ(matchOptionPrefix("-memlimit", "-memlimit", nullptr), nullptr);
  // An attached value wins over the following argument, and an equals sign and blanks before it
  // are skipped.
  EXPECT_STREQ(matchOptionPrefix("-memlimit= 40", "-memlimit", "x"), "40");
  EXPECT_STREQ(matchOptionPrefix("-memlimit40", "-memlimit", "x"), "40");
  EXPECT_EQ(matchOptionPrefix("-mem", "-memlimit", "x"), nullptr);
}

struct OptionRow {
  const char* option;
  // The argument that follows on the command line, or null when the option comes last.
  const char* next;
  bool recognised;
  bool malformed;
};

class HeapConfigOptionTest : public ::testing::TestWithParam<OptionRow> {};

TEST_P(HeapConfigOptionTest, RecognisedAndMalformed) {
  const OptionRow& row = GetParam();
  PageHeapConfig c = PageHeapConfig::defaultsWithoutEnvironment();
  const PageHeapConfig before = c;
  // Starts as the opposite of the expected answer, so a parseOption() that forgets to set it fails
  // the check below.
  bool malformed = !row.malformed;
  EXPECT_EQ(c.parseOption(row.option, malformed, row.next), row.recognised) << row.option;
  if (row.recognised) {
    EXPECT_EQ(malformed, row.malformed) << row.option;
  }
  // A list such as "2,x" goes wrong only after its first number has been read, so this catches
  // values stored before the whole option was accepted.
  if (row.malformed || !row.recognised) {
    // A rejected option changes nothing.
    EXPECT_EQ(c.hardLimit, before.hardLimit) << row.option;
    EXPECT_EQ(loads(c), loads(before)) << row.option;
    EXPECT_EQ(cutoffs(c), cutoffs(before)) << row.option;
    EXPECT_EQ(c.loadCeiling, before.loadCeiling) << row.option;
    EXPECT_EQ(c.workShare, before.workShare) << row.option;
  }
}

// "-load" takes pairs of factor and cutoff, and the last factor may stand alone. Seven pairs fill
// the table, so fourteen numbers pass and a fifteenth is malformed, as is a trailing comma. The
// bounds differ: a load factor of 1 is refused but a ceiling of 1 is accepted, and "-gcwork" must
// be above 0 and at most 1. "-loadCeiling" also begins with "-load", so its rows fail if the
// shorter name claims it first.
INSTANTIATE_TEST_SUITE_P(
    Rows, HeapConfigOptionTest,
    ::testing::Values(OptionRow{"-memstats", nullptr, true, false}, OptionRow{"-memstats-verbose", nullptr, true, false},
                      OptionRow{"-memlimit=40000", nullptr, true, false}, OptionRow{"-memlimit", "123", true, false},
                      OptionRow{"-memlimit", nullptr, true, true}, OptionRow{"-memlimit=abc", nullptr, true, true},
                      OptionRow{"-memlimit=", nullptr, true, true}, OptionRow{"-eagersweep", nullptr, true, false},
                      OptionRow{"-load=3", nullptr, true, false}, OptionRow{"-load=2,10,1.5", nullptr, true, false},
                      OptionRow{"-load", "2,10", true, false}, OptionRow{"-load", nullptr, true, true},
                      OptionRow{"-load=1,10", nullptr, true, true}, OptionRow{"-load=2,-5", nullptr, true, true},
                      OptionRow{"-load=2,x", nullptr, true, true}, OptionRow{"-load=2,10,", nullptr, true, true},
                      OptionRow{"-load=2,,3", nullptr, true, true}, OptionRow{"-load=abc", nullptr, true, true},
                      OptionRow{"-load=inf", nullptr, true, true},
                      OptionRow{"-load=8,1,7,2,6,3,5,4,4,5,3,6,2,7", nullptr, true, false},
                      OptionRow{"-load=8,1,7,2,6,3,5,4,4,5,3,6,2,7,", nullptr, true, true},
                      OptionRow{"-load=8,1,7,2,6,3,5,4,4,5,3,6,2,7,1.5", nullptr, true, true},
                      OptionRow{"-loadCeiling=1.5", nullptr, true, false}, OptionRow{"-loadCeiling=1", nullptr, true, false},
                      OptionRow{"-loadCeiling=0.5", nullptr, true, true},
                      OptionRow{"-loadCeiling=2x", nullptr, true, true}, OptionRow{"-loadCeiling", nullptr, true, true},
                      OptionRow{"-gcwork=1", nullptr, true, false}, OptionRow{"-gcwork=0.5", nullptr, true, false},
                      OptionRow{"-gcwork=0", nullptr, true, true}, OptionRow{"-gcwork=1.01", nullptr, true, true},
                      OptionRow{"-gcwork=", nullptr, true, true}, OptionRow{"-verbose", nullptr, false, false},
                      OptionRow{"", nullptr, false, false}));

TEST(HeapConfigTest, LoadWithOneFactorCoversEveryHeapSize) {
  PageHeapConfig c = PageHeapConfig::defaultsWithoutEnvironment();
  // Starts true so that the check for false proves the call has written it.
  bool malformed = true;
  ASSERT_TRUE(c.parseOption("-load=3", malformed, nullptr));
  EXPECT_FALSE(malformed);
  EXPECT_EQ(loads(c), (std::vector<double>{3, 2.0, 1.75, 1.5, 1.25, 1.2, 1.125}));
  // The lone factor gets DBL_MAX as its cutoff. Entries 1 to 6 keep their defaults but no longer
  // matter, since the first entry already covers any size.
  EXPECT_EQ(cutoffs(c), (std::vector<double>{DBL_MAX, 25, 50, 75, 150, 300, DBL_MAX}));
}

TEST(HeapConfigTest, LoadPairThenFactor) {
  PageHeapConfig c = PageHeapConfig::defaultsWithoutEnvironment();
  bool malformed = true;
  ASSERT_TRUE(c.parseOption("-load=2,10,1.5", malformed, nullptr));
  EXPECT_FALSE(malformed);
  EXPECT_EQ(loads(c), (std::vector<double>{2, 1.5, 1.75, 1.5, 1.25, 1.2, 1.125}));
  // The pair fills entry 0 and the lone 1.5 takes entry 1 with DBL_MAX: factor 2 up to 10, and 1.5
  // for everything above.
  EXPECT_EQ(cutoffs(c), (std::vector<double>{10, DBL_MAX, 50, 75, 150, 300, DBL_MAX}));
}

TEST(HeapConfigTest, ValuesLandInTheirFields) {
  PageHeapConfig c = PageHeapConfig::defaultsWithoutEnvironment();
  bool malformed = false;
  c.parseOption("-memlimit", malformed, "40000");
  EXPECT_EQ(c.hardLimit, 40000u);
  c.parseOption("-loadCeiling=1.5", malformed, nullptr);
  EXPECT_DOUBLE_EQ(c.loadCeiling, 1.5);
  c.parseOption("-gcwork=1", malformed, nullptr);
  EXPECT_DOUBLE_EQ(c.workShare, 1.0);
  c.parseOption("-eagersweep", malformed, nullptr);
  EXPECT_TRUE(c.eagerSweep);
  c.parseOption("-memstats-verbose", malformed, nullptr);
  // This one option turns on three switches.
  EXPECT_TRUE(c.collectorStats && c.sweepReport && c.verbose);
}

}  // namespace
}  // namespace qz
