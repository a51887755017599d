// Grapheme and word break properties, mirroring, paired brackets and
// canonical composition: hand-picked rows for the engine's own additions,
// then every character assigned by 7.0 against ICU (python3-icu). ICU
// follows a newer database; characters whose values that database changed
// after 7.0 are listed and left out.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "text/engine/unicode/UnicodeData.h"

namespace qz::textengine {
namespace {

// Writes the script to a uniquely named temporary file, runs it with the system Python and returns
// what it printed. An empty result stands for every kind of failure: no temporary file, no pipe,
// or a nonzero exit. The callers turn it into a skipped test.
std::string runIcuScript(const char* script) {
  char path[] = "/tmp/qz-icu-breakprops-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  std::FILE* file = fdopen(fd, "w");
  std::fputs(script, file);
  std::fclose(file);
  std::FILE* pipe = popen(("/usr/bin/python3 " + std::string(path) + " 2>/dev/null").c_str(), "r");
  std::string text;
  if (pipe != nullptr) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    // A nonzero exit also throws away output already read, so a script that dies halfway never
    // leaves a truncated table to compare against.
    if (pclose(pipe) != 0) text.clear();
  }
  std::remove(path);
  return text;
}

TEST(BreakPropertiesTest, EngineAdditionsAndHangul) {
  // Precomposed Hangul syllables come in blocks of 28 from U+AC00: the first of a block has no
  // trailing consonant (LV), the other 27 do (LVT). U+AC1C is AC00 + 28 and so LV again, while
  // U+D7A3, the last syllable, is 27 places into its block and so LVT.
  EXPECT_EQ(graphemeClusterBreak(0xAC00), kGcbLV);
  EXPECT_EQ(graphemeClusterBreak(0xAC01), kGcbLVT);
  EXPECT_EQ(graphemeClusterBreak(0xAC1C), kGcbLV);
  EXPECT_EQ(graphemeClusterBreak(0xD7A3), kGcbLVT);
  EXPECT_EQ(graphemeClusterBreak(0x1100), kGcbL);
  EXPECT_EQ(graphemeClusterBreak(0x0D), kGcbCR);
  EXPECT_EQ(graphemeClusterBreak(0x1B44), kGcbSpacingVirama);
  // The standard's own value for these is Extend. The engine gives them a class of their own so
  // that a virama can join the consonant after it to the cluster.
  for (int32_t c : {0x094D, 0x09CD, 0x0DCA, 0x1039, 0x17D2, 0x10A3F}) EXPECT_EQ(graphemeClusterBreak(c), kGcbVirama) << c;
  for (int32_t c : {0x0915, 0x0939, 0x0995, 0x09CE, 0x0B71, 0x1000, 0x1780, 0x10A10})
    EXPECT_EQ(graphemeClusterBreak(c), kGcbIndicConsonant) << c;
  EXPECT_EQ(graphemeClusterBreak(0x09A9), kGcbIndicConsonant) << "unassigned inside a consonant range";
  EXPECT_EQ(graphemeClusterBreak(0x1F1E6), kGcbRegionalIndicator);
  // Newer values read as 7.0 gave them: ZWJ was Extend, no Prepend, tags were Control.
  EXPECT_EQ(graphemeClusterBreak(0x200D), kGcbExtend);
  EXPECT_EQ(graphemeClusterBreak(0x0600), kGcbControl);
  EXPECT_EQ(graphemeClusterBreak(0xE0041), kGcbControl);
  EXPECT_EQ(wordBreakClass(0x200D), kWbExtend);
  EXPECT_EQ(wordBreakClass(0x20), kWbOther) << "no WSegSpace before 7.0's successors";
  EXPECT_EQ(wordBreakClass(0xE0041), kWbFormat);
  EXPECT_EQ(wordBreakClass(0x05D0), kWbHebrewLetter);
  EXPECT_EQ(wordBreakClass(0x27), kWbSingleQuote);
  EXPECT_EQ(wordBreakClass(0x30A2), kWbKatakana);
  // One past the last code point, U+10FFFF: the lookup has to answer with the default class for a
  // value outside Unicode.
  EXPECT_EQ(wordBreakClass(0x110000), kWbOther);
}

TEST(BreakPropertiesTest, MirrorsAndBrackets) {
  const int32_t pairs[][2] = {{0x28, 0x29}, {0x3C, 0x3E}, {0x5B, 0x5D}, {0x7B, 0x7D}, {0xAB, 0xBB},
                              {0x2039, 0x203A}, {0x2264, 0x2265}, {0x3008, 0x3009}, {0xFF62, 0xFF63}};
  // Checked from both sides, since a table could map the opening character to the closing one and
  // lack the way back.
  for (const auto& p : pairs) {
    EXPECT_EQ(bidiMirror(p[0]), p[1]) << p[0];
    EXPECT_EQ(bidiMirror(p[1]), p[0]) << p[1];
  }
  EXPECT_EQ(bidiMirror(0x41), 0x41);
  EXPECT_EQ(bidiMirror(0x2140), 0x2140) << "mirrored without a mirror glyph";
  // The value packs two things: bit 0 is the side (0 opens, 1 closes) and the bits above it
  // identify the pair. So '(' is 2 and ')' is 3, each the other with bit 0 flipped, and 0 is left
  // to mean no bracket.
  EXPECT_EQ(bidiBracket(0x28), 2u);
  EXPECT_EQ(bidiBracket(0x29), 3u);
  EXPECT_EQ(bidiBracket(0x41), 0u);
  // Bit 0 is masked off so that only the pair identity is compared. The next check needs no mask,
  // because both of its characters are closing brackets.
  EXPECT_EQ(bidiBracket(0x2329) & ~1u, bidiBracket(0x3008) & ~1u) << "canonically equal brackets share a pair";
  EXPECT_EQ(bidiBracket(0x232A), bidiBracket(0x3009));
  EXPECT_EQ(bidiBracket(0x2329) & 1u, 0u);
  EXPECT_EQ(bidiBracket(0x3009) & 1u, 1u);
}

// composeSequence answers with the single BMP character a sequence is canonically equal to, or -1.
// Take 41 302 323: the dot below (class 220) sorts before the circumflex (class 230), 41 + 323
// gives 1EA0, and 1EA0 + 302 gives 1EAC.
TEST(BreakPropertiesTest, ComposeSequence) {
  struct Row {
    std::vector<int32_t> in;
    int32_t out;
  };
  // The Hangul rows follow the arithmetic of the standard, where a trailing consonant's index is
  // its distance from U+11A7. U+11A8 has index 1 and turns AC00 into AC01. U+11A7 itself has index
  // 0, meaning no consonant at all, so it must be refused and not folded silently into AC00.
  const Row rows[] = {
      {{0x41, 0x301}, 0xC1},
      {{0x41, 0x323, 0x302}, 0x1EAC},
      {{0x41, 0x302, 0x323}, 0x1EAC},  // canonically reordered first
      {{0xC2, 0x323}, 0x1EAC},         // decomposed first
      {{0x212B}, 0xC5},                // a singleton decomposes to its primary composite
      {{0x1100, 0x1161}, 0xAC00},
      {{0x1100, 0x1161, 0x11A8}, 0xAC01},
      {{0xAC00, 0x11A8}, 0xAC01},
      {{0x1100, 0x1161, 0x11A7}, -1},  // not a trailing consonant
      {{0x41}, 0x41},
      {{0x1D15E}, -1},                 // composes outside the BMP
      {{0x0928, 0x093C}, 0x0929},
      {{0x0915, 0x093C}, -1},          // excluded from composition
      {{0x41, 0x42}, -1},
      {{0x41, 0x301, 0x301, 0x301, 0x301}, -1},
      {{}, -1},
  };
  // In the empty row the length is 0 and data() may be a null pointer, so the answer of -1 has to
  // come from the length alone.
  for (const Row& r : rows)
    EXPECT_EQ(composeSequence(r.in.data(), static_cast<int32_t>(r.in.size())), r.out) << r.in.size();
}

// Per character: Grapheme_Cluster_Break and Word_Break by long name,
// mirror, paired-bracket type (0 none, 1 open, 2 close) and partner.
const char* kIcuBreakScript = R"PY(
import icu, sys
C, P, N = icu.Char, icu.UProperty, icu.UPropertyNameChoice.LONG_PROPERTY_NAME
def name(p, c): return C.getPropertyValueName(p, C.getIntPropertyValue(c, p), N)
out = []
for c in range(0x110000):
    if C.charType(c) == 0 or tuple(int(x) for x in C.charAge(c).split('.')[:2]) > (7, 0): continue
    out.append('%X %s %s %X %d %X %d' % (c, name(P.GRAPHEME_CLUSTER_BREAK, c), name(P.WORD_BREAK, c),
        C.charMirror(c), C.getIntPropertyValue(c, P.BIDI_PAIRED_BRACKET_TYPE), C.getBidiPairedBracket(c),
        C.charType(c) == icu.UCharCategory.FORMAT_CHAR))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Gives the position of a name, which the ICU comparison uses as the engine's numeric class. A
// missing name gives 0xFFFF, which matches no class, so an unknown value shows up as a mismatch.
// The same result also serves as a plain membership test on the list of newer values.
uint32_t indexOf(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<uint32_t>(i);
  return 0xFFFF;
}

// Compares clusters, words, mirrors and brackets for each character the script lists. A value
// newer than 7.0 excuses just the property it belongs to: the other properties of that character
// are still checked.
TEST(BreakPropertiesTest, MatchesIcuWhereTheValuesAreOlderThanItsData) {
  std::string text = runIcuScript(kIcuBreakScript);
  if (text.empty()) GTEST_SKIP() << "python3-icu is not installed";
  // The order of both lists is part of the test, because a name's position is compared directly
  // with the class the engine returns. Prepend is never compared, as it is among the newer values,
  // but its entry keeps the positions of the names after it right.
  const std::vector<std::string> gcbNames = {"Other", "CR", "LF", "Control", "Extend", "L", "V", "T",
                                             "LV", "LVT", "Prepend", "SpacingMark", "Regional_Indicator"};
  const std::vector<std::string> wbNames = {"ExtendNumLet", "Format",   "Katakana",     "ALetter",
                                            "MidLetter",    "MidNum",   "Numeric",      "Other",
                                            "CR",           "LF",       "Extend",       "MidNumLet",
                                            "Newline",      "Single_Quote", "Double_Quote", "Hebrew_Letter",
                                            "Regional_Indicator"};
  // Values the newer database introduced; 7.0 gave those characters others.
  const std::vector<std::string> newer = {"Prepend", "ZWJ", "E_Base", "E_Modifier", "Glue_After_Zwj", "E_Base_GAZ",
                                          "WSegSpace"};
  std::istringstream lines(text);
  std::string line;
  int32_t compared = 0, skipped = 0, mismatches = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string hex, gcbName, wbName, mirrorHex, pairedHex;
    int bpt = 0, format = 0;
    f >> hex >> gcbName >> wbName >> mirrorHex >> bpt >> pairedHex >> format;
    auto c = static_cast<int32_t>(std::stoul(hex, nullptr, 16));
    // Format characters that the newer data made Extend (the tag characters) were Control (Format) then.
    bool newerGcb = indexOf(newer, gcbName) != 0xFFFF || (format != 0 && gcbName == "Extend" && c != 0x200C);
    // U+200C is a format character that was already Extend in 7.0, so it is exempt from the
    // exemption and still compared.
    bool newerWb = indexOf(newer, wbName) != 0xFFFF || (format != 0 && wbName == "Extend" && c != 0x200C);
    uint32_t gcb = graphemeClusterBreak(c);
    // The additions stand for the values they refine.
    if (gcb == kGcbSpacingVirama) gcb = kGcbSpacingMark;
    // The engine-only classes are folded back before the comparison. U+094D, for example, reads as
    // kGcbVirama here and has to count as Extend to agree with ICU's name for it.
    if (gcb == kGcbVirama) gcb = kGcbExtend;
    if (gcb == kGcbIndicConsonant) gcb = kGcbOther;
    bool ok = true;
    if (!newerGcb) ok = ok && gcb == indexOf(gcbNames, gcbName);
    if (!newerWb) ok = ok && wordBreakClass(c) == indexOf(wbNames, wbName);
    // The partner is accepted as missing only if the engine maps the character to itself and its
    // own data has the partner as unassigned. Any other disagreement is a mismatch.
    auto mirror = static_cast<int32_t>(std::stoul(mirrorHex, nullptr, 16));
    // A mirror newer than 7.0 did not exist then.
    ok = ok && (bidiMirror(c) == mirror || (bidiMirror(c) == c && mirror > 0 && generalCategory(mirror) == kCn));
    uint32_t bracket = bidiBracket(c);
    // ICU's type 2 means closing, which must agree with bit 0 of the engine's value. The partner
    // must differ in that bit alone: for '(' the value is 2, its partner ')' gives 3, and 3 ^ 1 is
    // 2 again.
    if (bpt == 0) ok = ok && bracket == 0;
    else ok = ok && bracket != 0 && (bracket & 1) == static_cast<uint32_t>(bpt == 2) &&
              (bidiBracket(static_cast<int32_t>(std::stoul(pairedHex, nullptr, 16))) ^ 1) == bracket;
    // A skipped character still counts as compared, since its remaining properties were checked.
    if (newerGcb || newerWb) ++skipped;
    ++compared;
    // The counter moves only on a mismatch, thanks to the short circuit. The first ten are printed
    // in full, and the total is checked after the loop.
    if (!ok && ++mismatches <= 10)
      ADD_FAILURE() << "differs from ICU: " << line << " (ours " << graphemeClusterBreak(c) << " " << wordBreakClass(c)
                    << " " << std::hex << bidiMirror(c) << " " << bracket << ")";
  }
  // Without a lower bound, a script that printed next to nothing would let the test pass with no
  // real comparison done.
  EXPECT_GT(compared, 100000);
  EXPECT_LT(skipped, 400) << "the newer values touch few characters of 7.0";
  EXPECT_EQ(mismatches, 0);
}

// ICU's NFC over the decomposition of every BMP character, and over pairs
// of a base letter with one or two marks.
const char* kIcuComposeScript = R"PY(
import icu, sys
C = icu.Char
nfc, nfd = icu.Normalizer2.getNFCInstance(), icu.Normalizer2.getNFDInstance()
def old(c): return C.charType(c) != 0 and tuple(int(x) for x in C.charAge(c).split('.')[:2]) <= (7, 0)
out = []
def emit(seq):
    if not all(old(c) for c in seq): return
    s = ''.join(chr(c) for c in seq)
    r = nfc.normalize(s)
    v = ord(r) if len(r) == 1 and ord(r) <= 0xFFFF else -1
    out.append(' '.join('%X' % c for c in seq) + ' = %d' % v)
for c in range(0x10000):
    if not old(c) or 0xD800 <= c < 0xE000: continue
    d = [ord(x) for x in nfd.normalize(chr(c))]
    if len(d) > 1 and len(d) <= 4: emit(d)
bases = [0x41, 0x45, 0x4F, 0x55, 0x61, 0x6F, 0x3B1, 0x3C9, 0x415, 0x435]
marks = [0x300, 0x301, 0x302, 0x303, 0x308, 0x313, 0x314, 0x323, 0x328, 0x345, 0x31B]
for b in bases:
    for m in marks:
        emit([b, m])
        for m2 in marks: emit([b, m, m2])
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Each line of the script is a sequence and the single character ICU's NFC makes of it, or -1 when
// the result is longer or lies outside the BMP.
TEST(BreakPropertiesTest, CompositionMatchesIcu) {
  std::string text = runIcuScript(kIcuComposeScript);
  if (text.empty()) GTEST_SKIP() << "python3-icu is not installed";
  std::istringstream lines(text);
  std::string line;
  int32_t compared = 0, mismatches = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::vector<int32_t> seq;
    std::string token;
    int32_t want = 0;
    while (f >> token && token != "=") seq.push_back(static_cast<int32_t>(std::stoul(token, nullptr, 16)));
    // The sequence is hexadecimal but the result after '=' is decimal: the line for A with acute
    // reads "41 301 = 193", and 193 is 0xC1.
    f >> want;
    int32_t got = composeSequence(seq.data(), static_cast<int32_t>(seq.size()));
    ++compared;
    if (got != want && ++mismatches <= 10) ADD_FAILURE() << line << " gives " << got;
  }
  // The base and mark combinations give at most 10 * 11 * 12 = 1320 lines, so passing 2000 proves
  // that decompositions of BMP characters were compared as well.
  EXPECT_GT(compared, 2000);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace qz::textengine
