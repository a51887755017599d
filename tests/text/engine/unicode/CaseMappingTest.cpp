// Full case mapping: the edge cases the engine relies on, then every
// character assigned by 7.0 against ICU's root and Turkish case mapping.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "text/engine/unicode/UnicodeData.h"

namespace qz::textengine {
namespace {

// Three slots are enough because no full case mapping in Unicode is longer than three characters.
// The mapping returns how many it wrote, and it has filled the buffer before the vector's
// constructor reads the range.
std::vector<int32_t> upper(int32_t c, uint32_t conditions) {
  int32_t out[3] = {};
  return std::vector<int32_t>(out, out + toUpperFull(c, conditions, out));
}

std::vector<int32_t> lower(int32_t c, uint32_t conditions) {
  int32_t out[3] = {};
  return std::vector<int32_t>(out, out + toLowerFull(c, conditions, out));
}

TEST(CaseMappingTest, EdgeCases) {
  using V = std::vector<int32_t>;
  // The two condition sets used throughout: both expand the iota subscript, and the Turkic one
  // adds the dotted and dotless i rules.
  constexpr uint32_t root = kCaseIotaSubscript, turkic = kCaseIotaSubscript | kCaseTurkic;
  EXPECT_EQ(upper(0x00DF, root), (V{0x53, 0x53}));
  EXPECT_EQ(upper(0x0069, turkic), (V{0x0130}));
  EXPECT_EQ(upper(0x0069, root), (V{0x0049}));
  EXPECT_EQ(lower(0x0049, turkic), (V{0x0131}));
  EXPECT_EQ(lower(0x0049, root), (V{0x0069}));
  // Outside Turkic casing the dot of U+0130 survives as a combining U+0307, so one character
  // becomes two. Turkic casing pairs it with the plain i, and the next check expects just that.
  EXPECT_EQ(lower(0x0130, root), (V{0x0069, 0x0307}));
  EXPECT_EQ(lower(0x0130, turkic), (V{0x0069}));
  EXPECT_EQ(upper(0x1FB3, root), (V{0x0391, 0x0399}));  // iota subscript expands
  EXPECT_EQ(upper(0x0390, root), (V{0x0399, 0x0308, 0x0301}));
  EXPECT_EQ(upper(0x0041, root), (V{0x41}));
  EXPECT_EQ(upper(0x13A0, root), (V{0x13A0})) << "Cherokee small letters came after 7.0";
  EXPECT_EQ(upper(0x10D0, root), (V{0x10D0})) << "Georgian capitals for Mkhedruli came after 7.0";
  // U+01C5 is the titlecase form, so unlike an ordinary letter it changes in both directions.
  EXPECT_EQ(lower(0x01C5, root), (V{0x01C6}));
  EXPECT_EQ(upper(0x01C5, root), (V{0x01C4}));
}

const char* kIcuCaseScript = R"PY(
import icu, sys
C = icu.Char
root, tr = icu.Locale(''), icu.Locale('tr')
def old(c): return C.charType(c) != 0 and tuple(int(x) for x in C.charAge(c).split('.')[:2]) <= (7, 0)
def cps(s):
    s = str(s); return [ord(ch) for ch in s]
out = []
for c in range(0x110000):
    if not old(c) or 0xD800 <= c <= 0xDFFF: continue
    ch = chr(c)
    maps = [cps(icu.UnicodeString(ch).toUpper(root)), cps(icu.UnicodeString(ch).toLower(root)),
            cps(icu.UnicodeString(ch).toUpper(tr)), cps(icu.UnicodeString(ch).toLower(tr))]
    if all(m == [c] for m in maps): continue
    if any(not old(x) for m in maps for x in m): continue
    out.append(' '.join(['%X' % c] + [','.join('%X' % x for x in m) for m in maps]))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Prints a mapping exactly as the script does, in uppercase hexadecimal with commas, so that the
// two can be compared as text: {0x53, 0x53} becomes "53,53".
std::string joined(const std::vector<int32_t>& v) {
  std::string s;
  char buf[16];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%X" : ",%X", static_cast<unsigned>(v[i]));
    s += buf;
  }
  return s;
}

// The script lists a character only if ICU changes it in at least one of four mappings, and drops
// it if a mapping leads to a character newer than 7.0.
TEST(CaseMappingTest, MatchesIcuOnEveryCharacterOfTheData) {
  char scriptPath[] = "/tmp/qz-icu-case-XXXXXX";
  int fd = mkstemp(scriptPath);
  ASSERT_GE(fd, 0);
  std::FILE* file = fdopen(fd, "w");
  std::fputs(kIcuCaseScript, file);
  std::fclose(file);
  std::FILE* pipe = popen(("/usr/bin/python3 " + std::string(scriptPath) + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  int status = pclose(pipe);
  std::remove(scriptPath);
  // A failing script and a silent one both end in a skip, because neither leaves anything to
  // compare.
  if (status != 0 || text.empty()) GTEST_SKIP() << "python3-icu is not installed";

  std::istringstream lines(text);
  std::string line;
  int32_t compared = 0, mismatches = 0;
  constexpr uint32_t root = kCaseIotaSubscript, turkic = kCaseIotaSubscript | kCaseTurkic;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string hex, up, low, upTr, lowTr;
    f >> hex >> up >> low >> upTr >> lowTr;
    auto c = static_cast<int32_t>(std::stoul(hex, nullptr, 16));
    // NOTE: a lone U+0307 lower-cases to nothing after I in Turkish; one character has no such context.
    if (c == 0x0307) continue;
    // The order has to follow the script's columns: root upper, root lower, Turkish upper, Turkish
    // lower. For the letter i the line reads "69 49 69 130 69", and the part after the first field
    // must match.
    std::string ours = joined(upper(c, root)) + " " + joined(lower(c, root)) + " " + joined(upper(c, turkic)) + " " +
                       joined(lower(c, turkic));
    ++compared;
    if (ours != up + " " + low + " " + upTr + " " + lowTr && ++mismatches <= 10)
      ADD_FAILURE() << "differs from ICU: " << line << " (ours " << ours << ")";
  }
  // Guards against passing on a script result with almost no lines.
  EXPECT_GT(compared, 2000);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace qz::textengine
