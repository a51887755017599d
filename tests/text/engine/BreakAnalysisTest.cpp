// Break analysis: the pair-table machine, presets that win over the table,
// classes of graphics and nested runs, the space-based policy's rules, and
// line-break opportunities against ICU's line iterator (python3-icu) on the
// standard's line-break tests junction by junction, each difference listed
// with the rule that explains it, and the dictionary breaks of scripts
// written without spaces against the same iterator.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineMeasure.h"
#include "text/engine/unicode/UnicodeData.h"
#include "text/engine/unicode/Utf16.h"

namespace qz::textengine {
namespace {

using test::TestEngineAllocator;
using namespace GlyphBits;

// Tabs 1, separators 2, spaces 5, other characters 0: the classes the
// space-based policy's rules are keyed on.
void classifyForTests(LinePolicy*, GlyphRun* run, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i) {
    auto c = static_cast<int32_t>(run->entries[i].glyph);
    uint32_t lb = lineBreakClass(c);
    uint32_t k = c == 9 ? 1 : (lb == kLbBK || lb == kLbCR || lb == kLbLF || lb == kLbNL) ? 2 : c == 0x20 ? 5 : 0;
    setCompositionClass(run, i, k);
  }
}

uint32_t sidewaysOrientation(LinePolicy*, int32_t, int32_t sideways) { return sideways != 0 ? 1 : 2; }

struct BreakFixture : ::testing::Test {
  TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  DefaultLinePolicy policy;
  void SetUp() override {
    LinePolicyOps maker{};
    maker.classify = classifyForTests;
    initDefaultLinePolicy(&policy, allocator, 0, SpaceJustifierSettings{}, maker);
  }
  void make(std::u16string_view text) {
    GlyphRun::destroy(run);
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, 0);
  }
  // One digit per junction, the end entry included.
  std::string breaks() const {
    std::string s;
    for (int32_t i = 0; i <= run->count; ++i) s += static_cast<char>('0' + breakOpportunity(run, i));
    return s;
  }
  void TearDown() override {
    GlyphRun::destroy(run);
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
};

TEST_F(BreakFixture, OpportunitiesOfSmallTexts) {
  struct Row {
    std::u16string text;
    const char* breaks;
  };
  const Row rows[] = {
      {u"a b", "1123"},
      {u"a  b", "11123"},
      {u"a\u00ADb", "1113"},    // a soft hyphen offers no break of its own
      {u"a\n\nb", "11333"},     // after each line feed
      {u"a-b c", "112123"},     // after a hyphen
      {u"\u4E00\u4E8C", "123"}, // ideographs break between
      {u"(a)", "1113"},
      {u"a\u200Bb", "1123"},    // zero-width space
  };
  for (const Row& r : rows) {
    make(r.text);
    analyzeBreaks(run, 0, run->count, &policy.base);
    EXPECT_EQ(breaks(), r.breaks) << std::string(r.text.begin(), r.text.end());
  }
}

TEST_F(BreakFixture, PresetsWin) {
  make(u"ab cd");
  for (int32_t i = 0; i < run->count; ++i) setBreakOpportunity(run, i, 1);  // "none" on every junction
  analyzeBreaks(run, 0, run->count, &policy.base);
  EXPECT_EQ(breaks(), "111113");
  make(u"ab cd");
  for (int32_t i = 0; i < run->count; ++i) setBreakOpportunity(run, i, 3);  // "all"
  analyzeBreaks(run, 0, run->count, &policy.base);
  EXPECT_EQ(breaks(), "333333");
  make(u"a\u00ADb");
  setBreakOpportunity(run, 2, 2);  // "any" on the junction after the soft hyphen
  analyzeBreaks(run, 0, run->count, &policy.base);
  EXPECT_EQ(breaks(), "1123");
}

TEST_F(BreakFixture, EmptyRangeOrFailedRunChangesNothing) {
  make(u"ab");
  analyzeBreaks(run, 1, 1, &policy.base);
  EXPECT_EQ(breaks(), "000");
  GlyphRun::setError(run, 0x0101);
  analyzeBreaks(run, 0, run->count, &policy.base);
  EXPECT_EQ(breaks(), "000");
}

TEST_F(BreakFixture, GraphicsAndNestedRunsBreakOnBothSides) {
  make(u"axyb");
  run->entries[1].flags = (run->entries[1].flags & ~kKindMask) | kKindGraphic;
  analyzeBreaks(run, 0, run->count, &policy.base);
  EXPECT_EQ(breaks(), "12213");
  EXPECT_EQ(compositionClass(run, 1), 3u);
  // Two nested-run entries in a row (class ID): a break between them too.
  make(u"axyb");
  uint32_t error = 0;
  GlyphRun* inner[2] = {GlyphRun::create(allocator, &error, 0), GlyphRun::create(allocator, &error, 0)};
  for (int32_t k = 0; k < 2; ++k) {
    GlyphRun::appendText(inner[k], reinterpret_cast<const uint16_t*>(u" z"), 0, 2, decodeUtf16, 0);
    run->entries[1 + k].flags = (run->entries[1 + k].flags & ~kKindMask) | kKindNested;
    run->entries[1 + k].attachment = inner[k];
  }
  analyzeBreaks(run, 0, run->count, &policy.base);
  EXPECT_EQ(breaks(), "12223");
  EXPECT_EQ(compositionClass(run, 1), 4u);
  EXPECT_EQ(compositionClass(inner[0], 0), 5u) << "the nested run's own entries were classified";
}

TEST_F(BreakFixture, PolicyClassesOutsideTheTableReadAsUnknown) {
  make(u"a b");
  policy.base.lineBreakClass = [](LinePolicy*, int32_t c) -> uint32_t { return c == ' ' ? kLbSP : 200; };
  analyzeBreaks(run, 0, run->count, &policy.base);
  EXPECT_EQ(breaks(), "1123") << "unknown classes break as letters";
}

TEST_F(BreakFixture, OrientationFollowsCombinedRotation) {
  make(u"ab");
  policy.base.orientationClass = sidewaysOrientation;
  run->entries[1].flags |= 1u << 14;  // a quarter turn on the second character
  analyzeBreaks(run, 0, run->count, &policy.base);
  EXPECT_EQ(run->entries[0].flags2 & 3, 2u);
  EXPECT_EQ(run->entries[1].flags2 & 3, 1u);
  policy.base.orientationClass = nullptr;
  make(u"ab");
  analyzeBreaks(run, 0, run->count, &policy.base);
  EXPECT_EQ(run->entries[0].flags2 & 3, 3u);
}

TEST_F(BreakFixture, DefaultPolicyRules) {
  LinePolicy* p = &policy.base;
  EXPECT_EQ(p->ops->classRule(p, 5), &policy.space);
  EXPECT_EQ(p->ops->classRule(p, 6), &policy.fixedSpace);
  EXPECT_EQ(p->ops->classRule(p, 7), &policy.halfSpace);
  EXPECT_EQ(p->ops->classRule(p, 0), nullptr);
  EXPECT_EQ(p->ops->pairRule(p, 0, 0, 1), &policy.interCluster);
  EXPECT_EQ(p->ops->pairRule(p, 0, 1, 0), nullptr);
  EXPECT_EQ(p->ops->pairRule(p, 6, 0, 0), nullptr);
  EXPECT_EQ(p->ops->trackingApplies(p, 0, 2, 1), 0);
  EXPECT_EQ(p->ops->trackingApplies(p, 5, 0, 1), 1);
  EXPECT_EQ(p->ops->spaceRule(p), &policy.space);
  EXPECT_EQ(policy.space.minimum, 1536);
  EXPECT_EQ(p->ops->spacingOptional(p), 1) << "no letter spacing without a Thai locale or letterSpacing";
  // A line holding a space can absorb justification by itself; one without cannot.
  LineMeasure* measure = LineMeasure::create(allocator, nullptr);
  EXPECT_EQ(p->ops->needsSpacing(p, measure), 1);
  LineMeasure::addSpace(measure, &policy.space, 2048);
  EXPECT_EQ(p->ops->needsSpacing(p, measure), 0);
  LineMeasure::destroy(measure);

  DefaultLinePolicy thai;
  SpaceJustifierSettings settings;
  settings.locale = "th";
  settings.hasSpacing = true;
  settings.minimumSpacing = 0.5;
  settings.optimumSpacing = 1.0;
  settings.maximumSpacing = 2.0;
  initDefaultLinePolicy(&thai, allocator, 1, settings, LinePolicyOps{});
  EXPECT_EQ(thai.interCluster.maximum, 2048);
  EXPECT_EQ(thai.space.minimum, 1024);
  EXPECT_EQ(thai.space.maximum, 4096);
  EXPECT_EQ(thai.base.ops->spacingOptional(&thai.base), 0);
}

// The machine itself over a tiny table: two states, marks on the
// remembered position.
TEST(BreakPairTableTest, RememberedPositionIsMarkedLater) {
  // Columns: eot, class 0, class 1. State 0: class 1 remembers and goes to
  // state 1; state 1: class 0 marks the remembered position allowed.
  const uint8_t table[] = {3,
                           0x10, 0, 0x00, 0, 0x08, 1,   // state 0
                           0x90, 0, 0x80, 0, 0x08, 1};  // state 1
  const uint8_t identity[] = {0, 1};
  std::vector<uint32_t> classes = {0, 1, 0, 1};
  std::map<int32_t, int32_t> marks;
  struct Context {
    std::vector<uint32_t>* classes;
    std::map<int32_t, int32_t>* marks;
  } context{&classes, &marks};
  PairReader reader{
      [](void* c, int32_t i) { return (*static_cast<Context*>(c)->classes)[i]; },
      [](void* c, int32_t i, int32_t kind) { (*static_cast<Context*>(c)->marks)[i] = kind; }, &context};
  runPairTable(0, 4, reader, table, identity);
  EXPECT_EQ(marks, (std::map<int32_t, int32_t>{{1, 1}, {3, 1}, {4, 2}}));
}

// ICU's line boundaries for each line-break test string.
const char* kIcuLineScript = R"PY(
import icu, sys
for line in open(sys.argv[1], encoding='utf-8'):
    line = line.split('#')[0].strip()
    if not line: continue
    cps = [int(t, 16) for t in line.replace('\u00f7', ' ').replace('\u00d7', ' ').split()]
    s = ''.join(chr(c) for c in cps)
    units, index = {}, 0
    for i, c in enumerate(cps):
        units[index] = i
        index += 2 if c > 0xFFFF else 1
    units[index] = len(cps)
    it = icu.BreakIterator.createLineInstance(icu.Locale.getRoot())
    it.setText(s)
    print(' '.join('%X' % c for c in cps) + ';0 ' + ' '.join(str(units[b]) for b in it if b in units))
)PY";

std::string readCommand(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (pclose(pipe) != 0) return {};
  return text;
}

// The rule that explains a difference from ICU at one junction (before
// cps[j]), read from the characters around that junction only; null when
// none does. `icuBreaks`: ICU breaks there and this analysis does not.
const char* junctionDifference(const std::vector<int32_t>& cps, size_t j, bool icuBreaks) {
  auto isEmojiModifier = [](int32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; };
  const int32_t before = cps[j - 1], after = cps[j];
  if (generalCategory(before) == kCn || generalCategory(after) == kCn) return "a character newer than the data";
  if (isEmojiModifier(after) || isEmojiModifier(before)) return "emoji bases and modifiers (LB30b)";
  // The class a character takes in the pair rules: marks and joiners attach
  // to their base (LB9, LB10), AI, SA, SG and XX read as AL, CJ as NS.
  bool resolvedUnknown = false, resolvedCj = false, joiner = false, softHyphen = false;
  auto resolve = [&](uint32_t k) -> uint32_t {
    // SA's words come from the dictionary: a difference there is never excused.
    if (k == kLbSA) return kLbAL;
    if (k == kLbAI || k == kLbSG || k == kLbXX) {
      resolvedUnknown = true;
      return kLbAL;
    }
    if (k == kLbCJ) {
      resolvedCj = true;
      return kLbNS;
    }
    return k;
  };
  size_t base = j - 1;
  while (base > 0 && (lineBreakClass(cps[base]) == kLbCM || cps[base] == 0x200D || cps[base] == 0xAD)) {
    joiner = joiner || cps[base] == 0x200D;
    softHyphen = softHyphen || cps[base] == 0xAD;
    --base;
  }
  joiner = joiner || cps[base] == 0x200D;
  softHyphen = softHyphen || cps[base] == 0xAD;
  if (generalCategory(cps[base]) == kCn) return "a character newer than the data";
  if (isEmojiModifier(cps[base])) return "emoji bases and modifiers (LB30b)";
  uint32_t left = lineBreakClass(cps[base]);
  if (left == kLbCM || left == kLbZW || left == kLbSP || left == kLbBK || left == kLbCR || left == kLbLF ||
      left == kLbNL)
    left = base == j - 1 && left != kLbCM ? left : uint32_t{kLbAL};
  left = resolve(left);
  const uint32_t right = resolve(lineBreakClass(after));
  auto in = [](uint32_t k, std::initializer_list<uint32_t> set) {
    for (uint32_t x : set)
      if (x == k) return true;
    return false;
  };
  if (joiner) return "joiner rules (LB8a)";
  // This analysis leaves soft hyphens to composition; ICU breaks after them.
  if (softHyphen && icuBreaks) return "soft hyphens are decided at composition";
  if (before == 0x25CC || after == 0x25CC) return "dotted circle in aksara rules (LB28a)";
  if (left == kLbRI && right == kLbRI) return "regional indicators pair up only two by two (LB30a)";
  if (!icuBreaks && right == kLbIN) return "nothing breaks before an inseparable (LB22)";
  if (!icuBreaks && ((in(left, {kLbPR, kLbPO}) && in(right, {kLbAL, kLbHL})) ||
                     (in(left, {kLbAL, kLbHL}) && in(right, {kLbPR, kLbPO}))))
    return "letters next to prefixes and postfixes (LB24)";
  if (!icuBreaks && ((in(left, {kLbCL, kLbCP, kLbNU}) && in(right, {kLbPO, kLbPR})) ||
                     (in(left, {kLbPO, kLbPR}) && in(right, {kLbOP, kLbNU})) ||
                     (in(left, {kLbHY, kLbIS, kLbNU, kLbSY}) && right == kLbNU)))
    return "number pairs (LB25)";
  const bool wide = [](uint32_t w) { return w == kEawF || w == kEawW || w == kEawH; }(eastAsianWidth(after));
  if (icuBreaks && right == kLbOP && wide && in(left, {kLbAL, kLbHL, kLbNU}))
    return "wide opening punctuation after letters and numbers (LB30)";
  if (icuBreaks && left == kLbCP && in(right, {kLbAL, kLbHL, kLbNU}) &&
      [](uint32_t w) { return w == kEawF || w == kEawW || w == kEawH; }(eastAsianWidth(cps[base])))
    return "letters and numbers after wide closing punctuation (LB30)";
  if (!icuBreaks && left == kLbHY && in(right, {kLbAL, kLbHL}) &&
      (base == 0 || in(lineBreakClass(cps[base - 1]), {kLbSP, kLbBK, kLbCR, kLbLF, kLbNL, kLbZW, kLbCB, kLbGL})))
    return "a word-initial hyphen (LB20a of the newer standard)";
  if (icuBreaks && lineBreakClass(before) == kLbSP && right == kLbIS && j + 1 < cps.size() &&
      lineBreakClass(cps[j + 1]) == kLbNU)
    return "a space before a separator and a number (LB15c of the newer standard)";
  if (!icuBreaks && left == kLbSY && right == kLbHL) return "solidus before Hebrew letter (LB21b)";
  if (resolvedCj) return "CJ is NS here, ID in ICU's root rules";
  if (resolvedUnknown) return "AI, SG and XX read as AL";
  return nullptr;
}

// ICU's line boundaries of hex lines, as code point indices.
std::vector<std::vector<int32_t>> icuLineBounds(const std::vector<std::u16string>& texts) {
  char script[] = "/tmp/qz-icu-lines-XXXXXX", input[] = "/tmp/qz-icu-text-XXXXXX";
  int fd = mkstemp(script), fi = mkstemp(input);
  if (fd < 0 || fi < 0) return {};
  std::FILE* f = fdopen(fd, "w");
  std::fputs(kIcuLineScript, f);
  std::fclose(f);
  std::FILE* in = fdopen(fi, "w");
  for (const std::u16string& t : texts) {
    for (int32_t i = 0, n = static_cast<int32_t>(t.size()); i < n;) {
      int32_t c = decodeUtf16(reinterpret_cast<const uint16_t*>(t.data()), &i, n);
      std::fprintf(in, "%X ", static_cast<unsigned>(c));
    }
    std::fputs("\n", in);
  }
  std::fclose(in);
  std::string text = readCommand("/usr/bin/python3 " + std::string(script) + " " + input + " 2>/dev/null");
  std::remove(script);
  std::remove(input);
  std::vector<std::vector<int32_t>> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream b(line.substr(line.find(';') + 1));
    out.emplace_back();
    for (int32_t v; b >> v;) out.back().push_back(v);
  }
  return out;
}

// Thai, Lao, Khmer and Myanmar put no spaces between words: lines break
// between the words of ICU's dictionaries, at every junction ICU's line
// iterator breaks and nowhere else.
TEST_F(BreakFixture, WordsWithoutSpacesBreakWhereIcuBreaksThem) {
  const std::vector<std::u16string> texts = {
      u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E40\u0E1B\u0E47\u0E19\u0E20\u0E32\u0E29\u0E32"
      u"\u0E17\u0E35\u0E48\u0E44\u0E21\u0E48\u0E21\u0E35\u0E01\u0E32\u0E23\u0E40\u0E27\u0E49\u0E19"
      u"\u0E27\u0E23\u0E23\u0E04 \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A",
      u"\u0E9E\u0EB2\u0EAA\u0EB2\u0EA5\u0EB2\u0EA7\u0EC0\u0E9B\u0EB1\u0E99\u0E9E\u0EB2\u0EAA\u0EB2"
      u"\u0E97\u0EB5\u0EC8\u0E9A\u0ECD\u0EC8\u0EA1\u0EB5\u0E81\u0EB2\u0E99",
      u"\u1797\u17B6\u179F\u17B6\u1781\u17D2\u1798\u17C2\u179A\u1782\u17BA\u1787\u17B6\u179A\u1794"
      u"\u179F\u17CB\u1794\u17D2\u179A\u1791\u17C1\u179F\u1780\u1798\u17D2\u1796\u17BB\u1787\u17B6",
      u"\u1019\u103C\u1014\u103A\u1019\u102C\u1018\u102C\u101E\u102C\u1005\u1000\u102C\u1038\u101E"
      u"\u100A\u103A\u1016\u103C\u1005\u103A\u101E\u100A\u103A",
      // Next to Latin words, digits and punctuation.
      u"abc \u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 123 (\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"
      u"\u0E04\u0E23\u0E31\u0E1A).",
  };
  auto reference = icuLineBounds(texts);
  if (reference.size() != texts.size()) GTEST_SKIP() << "python3-icu is not installed";
  for (size_t k = 0; k < texts.size(); ++k) {
    make(texts[k]);
    analyzeBreaks(run, 0, run->count, &policy.base);
    std::vector<int32_t> ours = {0};
    for (int32_t i = 1; i <= run->count; ++i)
      if (breakOpportunity(run, i) >= 2) ours.push_back(i);
    EXPECT_EQ(ours, reference[k]) << "text " << k << ": " << breaks();
    // Inside words too: more than one break per stretch of letters.
    EXPECT_GT(ours.size(), 4u) << k;
  }
}

TEST_F(BreakFixture, OpportunitiesMatchIcuOnTheLineBreakTests) {
  char path[] = "/tmp/qz-icu-lines-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::FILE* f = fdopen(fd, "w");
  std::fputs(kIcuLineScript, f);
  std::fclose(f);
  std::string text =
      readCommand("/usr/bin/python3 " + std::string(path) + " /usr/share/unicode/auxiliary/LineBreakTest.txt 2>/dev/null");
  std::remove(path);
  if (text.empty()) GTEST_SKIP() << "python3-icu or unicode-data is not installed";
  std::istringstream lines(text);
  std::string line;
  std::map<std::string, std::vector<std::string>> explained;
  int32_t rows = 0, junctions = 0, differing = 0;
  while (std::getline(lines, line)) {
    size_t semi = line.find(';');
    std::vector<int32_t> cps, bounds;
    std::istringstream h(line.substr(0, semi)), b(line.substr(semi + 1));
    for (std::string hex; h >> hex;) cps.push_back(static_cast<int32_t>(std::stoul(hex, nullptr, 16)));
    for (int32_t v; b >> v;) bounds.push_back(v);
    std::u16string s;
    for (int32_t c : cps) {
      if (c >= 0x10000) {
        s.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        s.push_back(static_cast<char16_t>(c));
      }
    }
    make(s);
    if (run->count == 0) continue;
    ASSERT_EQ(static_cast<size_t>(run->count), cps.size());
    ++rows;
    analyzeBreaks(run, 0, run->count, &policy.base);
    std::vector<bool> icu(cps.size() + 1, false);
    for (int32_t v : bounds) icu[static_cast<size_t>(v)] = true;
    EXPECT_EQ(breakOpportunity(run, run->count), 3u);
    EXPECT_TRUE(icu[cps.size()]) << line;
    // Every inner junction on its own: a break where ICU breaks, none where it does not.
    for (size_t j = 1; j < cps.size(); ++j) {
      ++junctions;
      const bool ours = breakOpportunity(run, static_cast<int32_t>(j)) >= 2;
      if (ours == icu[j]) continue;
      ++differing;
      std::string where = line.substr(0, semi) + " at " + std::to_string(j) + (icu[j] ? ": ICU breaks" : ": ICU keeps");
      if (const char* why = junctionDifference(cps, j, icu[j])) {
        explained[why].push_back(where);
      } else {
        ADD_FAILURE() << "unexplained difference from ICU: " << where << "; ours " << breaks();
      }
    }
  }
  for (const auto& [why, where] : explained) {
    std::printf("  differs from ICU by %s (%zu):\n", why.c_str(), where.size());
    for (const std::string& w : where) std::printf("    %s\n", w.c_str());
  }
  EXPECT_GT(rows, 5000);
  EXPECT_GT(junctions, 15000);
  // Differences are the listed rules' few junctions, not a share of the rows.
  EXPECT_LT(differing, junctions / 50);
}

}  // namespace
}  // namespace qz::textengine
