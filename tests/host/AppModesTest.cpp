// The arithmetic mode identifiers as the progress store's class declares
// them, checked against the families' rules: first value, count, the
// identifiers that leave the run and the remakes that carry their value.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#ifdef QZ_APP_SHELL_SOURCES
namespace qz {
namespace {

// Reads the mode constants out of the ActionScript source GameEngine.as and checks their
// numbering. declaredModes() turns each matching line into a name and a value, in the order of
// declaration, and both tests start from that list. The order matters because the first test
// counts upwards through each family as it meets the members, and the second compares whole
// sequences.
struct DeclaredMode {
  std::string name;
  int value;
};

// A file that cannot be opened gives an empty list and no error, so the caller has to check for
// that. A declaration is found only if it stands on one line with exactly this spacing and a plain
// decimal value.
std::vector<DeclaredMode> declaredModes() {
  std::ifstream in(QZ_APP_SHELL_SOURCES "/GameEngine.as");
  std::vector<DeclaredMode> out;
  std::regex decl(R"(public static const ((?:MODE|SPECIAL_MODE)_\w+):int = (\d+);)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, decl)) out.push_back({m[1], std::stoi(m[2])});
  }
  return out;
}

TEST(AppModesTest, EveryFamilyRunsFromItsFirstValueAroundItsExceptions) {
  struct Family {
    const char* prefix;
    int count, first;
    std::map<std::string, int> exceptions;
  };
  std::map<std::string, int> mode026{{"DIVIDE_BY_1", 212}, {"MULTIPLY_BY_1", 213}, {"MULTIPLY_BY_10", 214}};
  // Gives 204 for MULTIPLY_BY_2 up to 211 for MULTIPLY_BY_9. With the three above that makes 11
  // exceptions among 25 members, leaving 14 for the run 69 to 82.
  for (int k = 2; k <= 9; ++k) mode026["MULTIPLY_BY_" + std::to_string(k)] = 202 + k;
  const Family families[] = {
      {"SPECIAL_MODE_", 3, 4, {}},
      {"MODE_017_", 4, 7, {}},
      {"MODE_018_", 8, 11, {{"RELATE_ADDITION_AND_SUBTRACTION", 118}}},
      {"MODE_019_", 8, 18, {}},
      {"MODE_020_", 9, 26, {}},
      {"MODE_021_", 8, 35, {{"BALANCE_EQUATIONS_UP_TO_2DIGITS", 120}}},
      {"MODE_022_", 7, 42, {}},
      {"MODE_023_", 8, 49, {{"BALANCE_EQUATIONS_UP_TO_2DIGITS", 121}, {"BALANCE_EQUATIONS_UP_TO_3DIGITS", 119}}},
      {"MODE_024_", 7, 55, {{"COMPLETE_SENTENCE_UP_TO_3DIGITS", 122}, {"BALANCE_EQUATIONS_UP_TO_2DIGITS", 123}}},
      {"MODE_025_", 9, 60, {}},
      {"MODE_026_", 25, 69, mode026},
      {"MODE_027_", 8, 83, {{"CONVERT_FRACTIONS_TO_DECIMALS", 124}}},
      {"MODE_028_", 8, 90, {}},
      {"MODE_029_", 10, 98, {}},
      {"MODE_030_", 10, 108, {}},
      {"MODE_034_", 7, 125, {}},
      {"MODE_035_", 10, 132, {}},
      {"MODE_036_", 9, 142, {{"ROUND_DECIMALS_TO_HUNDREDTH", 203}}},
      {"MODE_037_", 10, 150, {}},
      {"MODE_038_", 8, 160,
       {{"ADD_MIXED_NUM_WITH_UNLIKE_DENOM", 167}, {"SUBTRACT_MIXED_NUM_WITH_UNLIKE_DENOM", 168}}},
      {"MODE_039_", 9, 169, {}},
      {"MODE_040_", 8, 178, {}},
      {"MODE_041_", 10, 186, {}},
      {"MODE_042_", 7, 196, {}},
  };
  std::vector<DeclaredMode> modes = declaredModes();
  ASSERT_FALSE(modes.empty());
  std::set<int> values;
  for (const DeclaredMode& m : modes) EXPECT_TRUE(values.insert(m.value).second) << m.name << " repeats " << m.value;
  // The MODE_038_ run ends at 165 and its two exceptions take 167 and 168, so 166 stays unused.
  EXPECT_EQ(values.count(166), 0u);
  for (const Family& f : families) {
    int next = f.first, seen = 0;
    for (const DeclaredMode& m : modes) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test; SPECIAL_MODE_ names therefore do not count as MODE_ ones.
      if (m.name.rfind(f.prefix, 0) != 0) continue;
      ++seen;
      auto e = f.exceptions.find(m.name.substr(std::string(f.prefix).size()));
      if (e != f.exceptions.end()) {
        EXPECT_EQ(m.value, e->second) << m.name;
      } else {
        // The counter moves on only here, so an exception uses up no value of the run: in
        // MODE_024_ 57 is followed by 122 and then 58.
        EXPECT_EQ(m.value, next++) << m.name;
      }
    }
    EXPECT_EQ(seen, f.count) << f.prefix;
  }
  // The remakes: 68 of them, 215 to 282, each named by its value.
  int remakes = 0;
  for (const DeclaredMode& m : modes) {
    if (m.name.rfind("MODE_REMAKE_", 0) != 0) continue;
    // The prefix MODE_REMAKE_ is 12 characters long, so the three digits of the value start at
    // index 12.
    EXPECT_EQ(m.name.substr(12, 3), std::to_string(m.value)) << m.name;
    EXPECT_EQ(m.value, 215 + remakes++) << m.name;
  }
  EXPECT_EQ(remakes, 68);
}

// The Part's worked lists of the two families with exceptions inside the run.
TEST(AppModesTest, WorkedListsOfTheSubtractionAndDivisionFamilies) {
  std::vector<int> m024, m026;
  for (const DeclaredMode& m : declaredModes()) {
    if (m.name.rfind("MODE_024_", 0) == 0) m024.push_back(m.value);
    if (m.name.rfind("MODE_026_", 0) == 0) m026.push_back(m.value);
  }
  // The family test accepts an exception at any place among its members; this list also fixes
  // where 122 and 123 stand.
  EXPECT_EQ(m024, (std::vector<int>{55, 56, 57, 122, 58, 123, 59}));
  std::vector<int> expected{69, 70, 71, 72, 73, 212, 74, 75, 76, 77, 78, 79, 80, 81, 82, 213};
  for (int v = 204; v <= 211; ++v) expected.push_back(v);
  expected.push_back(214);
  EXPECT_EQ(m026, expected);
}

}  // namespace
}  // namespace qz
#endif  // QZ_APP_SHELL_SOURCES
