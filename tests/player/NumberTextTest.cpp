/*
 * Checks the conversions between numbers and text with hand-written tables for the edge cases and
 * with seeded random values judged by python3. The random tests collect their questions, send them
 * to askPython in one run and match the answers by position, so questions and answers must stay in
 * step. When python3 gives no answers those tests are skipped, while the tables still run. Integer
 * parsing and number text are also run in their wide variants against the same expectations.
 * Narrow text returned by the code under test must be freed, which take() does.
 */
#include "player/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "memory/heap/FixedMalloc.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

// Copies the text and frees the original, so the pointer must not be used afterwards. Null becomes
// "<null>", which lets a refused radix be compared like ordinary text.
std::string take(char* text) {
  if (!text) return "<null>";
  std::string s = text;
  runtimeFree(text);
  return s;
}

// Keeps the low byte of each unit, which is enough for the ASCII text expected here. A unit such
// as U+0131 would turn into "1".
std::string narrow(const char16_t* units) {
  std::string s;
  for (; *units; ++units) s += static_cast<char>(*units);
  return s;
}

// The wide variant writes into a buffer of the caller's, so there is nothing to free.
std::string wideNumber(double v) {
  char16_t buffer[kLegacyNumberWideCapacity];
  legacyNumberToWideString(buffer, v);
  return narrow(buffer);
}

class NumberTextTest : public test::TestHeapFixture {};

// ---- Reference answers from python3 --------------------------------------------------------

// One question a line, one answer a line:
//   int <radix> <text>    int(text, radix) wrapped to 32 bits, or "ERR"
//   float <text>          repr(float(text)), or "ERR"
//   num <hex double>      the number's text with 15 correctly rounded
//                         significant digits in the legacy layout
const char kReferenceScript[] = R"PY(
import sys
def legacy(x):
    if x != x: return 'NaN'
    if x in (float('inf'), float('-inf')): return 'Infinity' if x > 0 else '-Infinity'
    if x == int(x) and -2**31 < x < 2**31: return str(int(x))
    sign = '-' if x < 0 else ''
    m, e = ('%.14e' % abs(x)).split('e')
    digits, n = m.replace('.', ''), int(e)
    def strip(t):
        t = t.rstrip('0') if '.' in t else t
        return t[:-1] if t.endswith('.') else t
    if -5 <= n <= -1: return sign + strip('0.' + '0' * (-n - 1) + digits)
    if 0 <= n <= 14: return sign + strip(digits[:n + 1] + '.' + digits[n + 1:])
    return sign + strip(digits[0] + '.' + digits[1:]) + 'e' + ('+' if n > 0 else '') + str(n)
for line in open(sys.argv[1]):
    kind, _, rest = line.rstrip('\n').partition(' ')
    try:
        if kind == 'int':
            radix, _, text = rest.partition(' ')
            v = int(text, int(radix)) % 2**32
            print(v - 2**32 if v >= 2**31 else v)
        elif kind == 'float':
            print(repr(float(rest)))
        else:
            print(legacy(float.fromhex(rest)))
    except ValueError:
        print('ERR')
)PY";

// Answers of python3 for `questions`; empty when python3 is missing.
std::vector<std::string> askPython(const std::vector<std::string>& questions) {
  // Per process: test runs of several checkouts share the temporary folder.
  const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_";
  const std::string script = dir + "number_text_ref.py";
  const std::string input = dir + "number_text_ref.txt";
  FILE* f = std::fopen(script.c_str(), "w");
  // An empty result stands for "no reference available", and the callers then skip their test.
  if (!f) return {};
  std::fputs(kReferenceScript, f);
  std::fclose(f);
  f = std::fopen(input.c_str(), "w");
  if (!f) return {};
  // The script answers line by line, so a question must not contain a line break: it would count
  // as two and shift the answers after it.
  for (const std::string& q : questions) std::fprintf(f, "%s\n", q.c_str());
  std::fclose(f);
  // The quotes keep a temporary folder with blanks in its name as one argument, and dropping
  // stderr keeps the log quiet when python3 is missing.
  const std::string cmd = "python3 '" + script + "' '" + input + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::vector<std::string> answers;
  // An answer of more than 254 characters would be read as two. The integers and doubles printed
  // here stay far below that.
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::string s = line;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    answers.push_back(s);
  }
  // pclose waits for the script to end, and its status tells a finished run from a failed one.
  int status = pclose(p);
  std::remove(script.c_str());
  std::remove(input.c_str());
  // Answers of a failed run are dropped, even if some lines arrived, so a caller never compares
  // against a partial set.
  if (status != 0) return {};
  return answers;
}

// The %a form is exact, so python's float.fromhex gets the very same double. Decimal text could
// add a rounding of its own.
std::string hexDouble(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", v);
  return text;
}

// ---- Integers in a radix -------------------------------------------------------------------

TEST_F(NumberTextTest, ParseIntegerCases) {
  struct Row {
    const char* text;
    int radix;
    TrailingText trailing;
    bool ok;
    int32_t value;  ///< Expected in `out`; 7 means left untouched.
  };
  // Two kinds of failure differ in what they leave behind. Text that ends before a digit ("-",
  // blanks, nothing), a bad radix and refused trailing text leave 7, while a wrong first character
  // ("a", or the vertical tab, which is not skipped as a blank) writes 0. "0x1f" has no special
  // prefix: the 0 is read and the x ends the number. Values wrap to 32 bits, so 4294967297, which
  // is 2^32 + 1, gives 1.
  const Row rows[] = {
      {"  -ff", 16, TrailingText::Refused, true, -255},
      {"12a", 10, TrailingText::Allowed, true, 12},
      {"12a", 10, TrailingText::Refused, false, 7},
      {"a", 10, TrailingText::Allowed, false, 0},
      {"12", 37, TrailingText::Allowed, false, 7},
      {"12", 1, TrailingText::Allowed, false, 7},
      {"0x1f", 16, TrailingText::Allowed, true, 0},
      {"-", 10, TrailingText::Allowed, false, 7},
      {"  ", 10, TrailingText::Allowed, false, 7},
      {"", 10, TrailingText::Allowed, false, 7},
      {"\v1", 10, TrailingText::Allowed, false, 0},
      {"\t\r\n +Zz", 36, TrailingText::Refused, true, 35 * 36 + 35},
      {"4294967297", 10, TrailingText::Refused, true, 1},
      {"-2147483648", 10, TrailingText::Refused, true, INT32_MIN},
      {"2147483648", 10, TrailingText::Refused, true, INT32_MIN},
      {"1 2", 10, TrailingText::Allowed, true, 1},
  };
  for (const Row& row : rows) {
    int32_t out = 7;
    EXPECT_EQ(parseIntegerInRadix(row.text, &out, row.radix, row.trailing), row.ok) << row.text;
    EXPECT_EQ(out, row.value) << row.text;
    // Widening char by char is correct because the texts in the table are ASCII.
    std::u16string wide(row.text, row.text + std::strlen(row.text));
    int32_t wideOut = 7;
    EXPECT_EQ(parseIntegerInRadixWide(wide.c_str(), &wideOut, row.radix, row.trailing), row.ok) << row.text;
    EXPECT_EQ(wideOut, row.value) << row.text;
  }
  int32_t out = 7;
  // Null is refused rather than read.
  EXPECT_FALSE(parseIntegerInRadixWide(nullptr, &out, 10, TrailingText::Allowed));
  // A unit whose low byte is a digit is no digit.
  EXPECT_TRUE(parseIntegerInRadixWide(u"1\u0131", &out, 10, TrailingText::Allowed));
  EXPECT_EQ(out, 1);
  // The unit that merely ended the number above counts as trailing text here, so the same input
  // fails.
  EXPECT_FALSE(parseIntegerInRadixWide(u"1\u0131", &out, 10, TrailingText::Refused));
}

TEST_F(NumberTextTest, IntegerToTextCases) {
  EXPECT_EQ(take(integerToStringInRadix(255, 16)), "ff");
  // Negative values are printed as a sign and a magnitude, not as two's complement bits.
  EXPECT_EQ(take(integerToStringInRadix(-8, 2)), "-1000");
  EXPECT_EQ(take(integerToStringInRadix(0, 7)), "0");
  // The magnitude 2^63 does not fit into int64_t, so simply negating the value would overflow.
  EXPECT_EQ(take(integerToStringInRadix(INT64_MIN, 16)), "-8000000000000000");
  EXPECT_EQ(take(integerToStringInRadix(INT64_MAX, 36)), "1y2p0ij32e8e7");
  // The accepted radixes run from 2 to 36. Outside them the result is null.
  EXPECT_EQ(take(integerToStringInRadix(5, 1)), "<null>");
  EXPECT_EQ(take(integerToStringInRadix(5, 37)), "<null>");
  // The "x" put in beforehand shows that a refused radix leaves the buffer alone.
  char16_t buffer[kLegacyNumberWideCapacity] = {u'x', 0};
  EXPECT_FALSE(integerToWideStringInRadix(5, buffer, 1));
  EXPECT_EQ(narrow(buffer), "x");
  // This is the longest 32-bit case: a sign, a one and 31 zeros make 33 units, plus the
  // terminator.
  ASSERT_TRUE(integerToWideStringInRadix(INT32_MIN, buffer, 2));
  EXPECT_EQ(narrow(buffer), "-1" + std::string(31, '0'));
  ASSERT_TRUE(integerToWideStringInRadix(-35, buffer, 36));
  EXPECT_EQ(narrow(buffer), "-z");
}

// Seeded random integers in every radix: python reads back what we print,
// and parses what we parse.
TEST_F(NumberTextTest, RadixTextAgreesWithPython) {
  std::mt19937_64 rng(21);
  std::vector<std::string> questions;
  std::vector<int64_t> printed;
  std::vector<std::pair<int, std::string>> parsed;
  for (int i = 0; i < 400; ++i) {
    // The remainder is 0 to 34, so the radix covers 2 to 36.
    const int radix = 2 + static_cast<int>(rng() % 35);
    int64_t v = static_cast<int64_t>(rng());
    // Mixes the sizes: a third of the values are cut to 32 bits and a fifth are brought within 999
    // of zero, as raw 64-bit values would almost never be short.
    if (i % 3 == 0) v = static_cast<int32_t>(v);
    if (i % 5 == 0) v %= 1000;
    char* text = integerToStringInRadix(v, radix);
    printed.push_back(v);
    questions.push_back("int " + std::to_string(radix) + " " + take(text));
  }
  for (int i = 0; i < 400; ++i) {
    const int radix = 2 + static_cast<int>(rng() % 35);
    std::string text = rng() % 4 == 0 ? "-" : rng() % 4 == 0 ? "+" : "";
    // In the larger radixes up to 14 digits go far beyond 32 bits, so the wrap is tested as well
    // as the digits.
    const int digits = 1 + static_cast<int>(rng() % 14);
    for (int d = 0; d < digits; ++d) {
      const int value = static_cast<int>(rng() % radix);
      const char c = "0123456789abcdefghijklmnopqrstuvwxyz"[value];
      // Letters are mixed in case, since both cases must mean the same digit.
      text += rng() % 2 ? static_cast<char>(std::toupper(c)) : c;
    }
    parsed.emplace_back(radix, text);
    questions.push_back("int " + std::to_string(radix) + " " + text);
  }
  // Both groups share one run of python. The printed values come first, so the answers for the
  // parsed texts start at printed.size().
  const std::vector<std::string> answers = askPython(questions);
  if (answers.empty()) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(answers.size(), questions.size());
  // The script wraps its answer to 32 bits, hence the same cut of the 64-bit value here. The
  // comparison covers the low 32 bits of what was printed.
  for (size_t i = 0; i < printed.size(); ++i)
    EXPECT_EQ(answers[i], std::to_string(static_cast<int32_t>(printed[i]))) << questions[i];
  for (size_t i = 0; i < parsed.size(); ++i) {
    int32_t out = 0;
    ASSERT_TRUE(parseIntegerInRadix(parsed[i].second.c_str(), &out, parsed[i].first, TrailingText::Refused))
        << questions[printed.size() + i];
    EXPECT_EQ(std::to_string(out), answers[printed.size() + i]) << questions[printed.size() + i];
  }
}

// ---- Decimal text --------------------------------------------------------------------------

TEST_F(NumberTextTest, ParseDecimalCases) {
  struct Row {
    const char* text;
    TrailingText trailing;
    bool ok;
    double value;  ///< 7 means left untouched.
  };
  // In contrast to the integer parser, a failure here leaves the output untouched even for a wrong
  // first character. An exponent mark without digits is trailing text: "1e" gives 1 when that is
  // allowed and fails when it is not. A zero with a huge exponent must stay 0, as multiplying it
  // by an infinite power would give NaN.
  const Row rows[] = {
      {".5", TrailingText::Refused, true, 0.5},
      {"5.", TrailingText::Refused, true, 5},
      {"e5", TrailingText::Allowed, false, 7},
      {".e5", TrailingText::Allowed, false, 7},
      {"1e5x", TrailingText::Refused, false, 7},
      {"1e5x", TrailingText::Allowed, true, 1e5},
      {"\v1", TrailingText::Allowed, false, 7},
      {" \t\r\n-2.5E-1", TrailingText::Refused, true, -0.25},
      {"1e", TrailingText::Allowed, true, 1},
      {"1e", TrailingText::Refused, false, 7},
      {"1e+", TrailingText::Allowed, true, 1},
      {"-0", TrailingText::Refused, true, -0.0},
      {"+", TrailingText::Allowed, false, 7},
      {"0e999999999999", TrailingText::Refused, true, 0},
      {"1e999999999999999999999", TrailingText::Refused, true, INFINITY},
      {"1e-999999999999999999999", TrailingText::Refused, true, 0},
      {"inf", TrailingText::Allowed, false, 7},
      {"nan", TrailingText::Allowed, false, 7},
  };
  for (const Row& row : rows) {
    double out = 7;
    EXPECT_EQ(parseDecimalCString(row.text, &out, row.trailing), row.ok) << row.text;
    EXPECT_EQ(out, row.value) << row.text;
    // -0.0 and 0.0 compare equal, so the sign of the "-0" row needs a check of its own.
    EXPECT_EQ(std::signbit(out), std::signbit(row.value)) << row.text;
  }
  // Long digit runs are summed digit by digit without overflowing anything.
  std::string longText = "0." + std::string(5000, '0') + "1e5010";
  double out = 0;
  ASSERT_TRUE(parseDecimalCString(longText.c_str(), &out, TrailingText::Refused));
  // The digits alone stand for 1e-5001, which a double cannot hold. With the exponent 5010 added
  // the value is 1e9, so the two exponents must be combined before scaling.
  EXPECT_DOUBLE_EQ(out, 1e9);
}

// Seeded random decimal texts: python's correctly rounded answer and ours
// differ only by the rounding of the digit-by-digit sum. NOTE: that sum can
// round the largest double's own text up to Infinity, so the table stays
// below it.
TEST_F(NumberTextTest, DecimalTextAgreesWithPython) {
  std::mt19937_64 rng(6122);
  // 9007199254740993 is 2^53 + 1, which no double represents, so it has to be rounded.
  std::vector<std::string> texts = {"0.1", "123.456", "6.02214076e23", "1e-7", "9007199254740993", "2.5e-300",
                                    "1.5e308"};
  for (int i = 0; i < 500; ++i) {
    std::string text = rng() % 3 == 0 ? "-" : "";
    const int intDigits = static_cast<int>(rng() % 10);
    // With no integer digits at least one fraction digit is added, so the text has a digit and
    // must parse.
    const int fracDigits = static_cast<int>(rng() % 10) + (intDigits == 0 ? 1 : 0);
    for (int d = 0; d < intDigits; ++d) text += static_cast<char>('0' + rng() % 10);
    if (fracDigits) text += ".";
    for (int d = 0; d < fracDigits; ++d) text += static_cast<char>('0' + rng() % 10);
    // The exponent runs from -40 to 39, well inside the range of a double.
    if (rng() % 2) text += (rng() % 2 ? "e" : "E") + std::to_string(static_cast<int>(rng() % 80) - 40);
    texts.push_back(text);
  }
  std::vector<std::string> questions;
  for (const std::string& t : texts) questions.push_back("float " + t);
  const std::vector<std::string> answers = askPython(questions);
  if (answers.empty()) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(answers.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    double ours = 0;
    ASSERT_TRUE(parseDecimalCString(texts[i].c_str(), &ours, TrailingText::Refused)) << texts[i];
    // python's repr reads back to the same double, so strtod restores the reference without loss.
    const double reference = std::strtod(answers[i].c_str(), nullptr);
    // The tolerance is relative, so a reference of zero demands exactly zero.
    EXPECT_LE(std::fabs(ours - reference), std::fabs(reference) * 1e-14) << texts[i] << " python " << answers[i];
  }
}

// ---- Number text ---------------------------------------------------------------------------

TEST_F(NumberTextTest, NumberTextCases) {
  struct Row {
    double value;
    const char* text;
  };
  // Texts carry fifteen significant digits, so 123456789012345.6 ends in 346, and
  // 99999999999999.99 rounds up into a longer number. Plain layout covers decimal exponents -5 to
  // 14: 1e-5 is "0.00001" and 1e-6 keeps its exponent, as does 1e15. Negative zero loses its sign.
  const Row rows[] = {
      {NAN, "NaN"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
      {0.0, "0"},
      {-0.0, "0"},
      {100, "100"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2147483648.0, "2147483648"},
      {-2147483648.0, "-2147483648"},
      {4294967296.0, "4294967296"},
      {1e15, "1e+15"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-7"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {0.05, "0.05"},
      {-0.5, "-0.5"},
      {123456789012345.6, "123456789012346"},
      {100000000000000.5, "100000000000001"},
      {99999999999999.99, "100000000000000"},
      {9.9999999999999999e22, "1e+23"},
      {0.099999999999999999, "0.1"},
      // The digit loop's own last digit (correctly rounded it would be 2).
      {1.7976931348623157e308, "1.79769313486231e+308"},
      {4.9406564584124654e-324, "4.94065645841247e-324"},
      {-1.2345678901234567e-100, "-1.23456789012346e-100"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(take(legacyNumberToCString(row.value)), row.text) << hexDouble(row.value);
    EXPECT_EQ(wideNumber(row.value), row.text) << hexDouble(row.value);
  }
}

// Python's correctly rounded fifteen digits, laid out the legacy way, agree
// with ours on hand-picked values; on seeded random ones ours may differ in
// the last digit only (the digit loop runs in double precision).
TEST_F(NumberTextTest, NumberTextAgreesWithPython) {
  const double exact[] = {0.1, 0.2, 0.3, 1.5, 3.14159, 2.718281828459045, 1e100, 1e-100, 123.456, 65535.5,
                          6.02214076e23, 1.602176634e-19, 0.00001234, -98765.4321, 4294967295.5,
                          -2147483649.0, 1e-5, 5e-324};
  // The hand-picked values must stay at the front, because the loop below tells them from the
  // random ones by index.
  std::vector<double> values(std::begin(exact), std::end(exact));
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> mantissa(1, 10);
  for (int i = 0; i < 600; ++i) {
    double v;
    // Every fourth value is a random bit pattern, which reaches the extreme exponents that the
    // other branch, limited to about 1e-25 to 1e25, does not. Infinities and NaN are skipped.
    if (i % 4 == 0) {
      uint64_t bits = rng();
      std::memcpy(&v, &bits, sizeof v);
      if (!std::isfinite(v)) continue;
    } else {
      v = mantissa(rng) * std::pow(10.0, static_cast<int>(rng() % 50) - 25);
      if (i % 3 == 0) v = -v;
    }
    values.push_back(v);
  }
  std::vector<std::string> questions;
  for (double v : values) questions.push_back("num " + hexDouble(v));
  const std::vector<std::string> answers = askPython(questions);
  if (answers.empty()) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(answers.size(), values.size());
  int lastDigitOnly = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string ours = take(legacyNumberToCString(values[i]));
    EXPECT_EQ(wideNumber(values[i]), ours);
    if (i < std::size(exact)) {
      EXPECT_EQ(ours, answers[i]) << questions[i];
      continue;
    }
    if (ours == answers[i]) continue;
    ++lastDigitOnly;
    // One unit in the fifteenth significant digit, at most (with room for
    // the doubles that stand for the two texts).
    const double a = std::strtod(ours.c_str(), nullptr);
    const double b = std::strtod(answers[i].c_str(), nullptr);
    // The value of one step in the fifteenth digit. For 123.456 the logarithm's floor is 2, so the
    // step is 10^(2-14), or 1e-12.
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(values[i]))) - 14);
    EXPECT_LE(std::fabs(a - b), unit * 1.5) << questions[i] << " ours " << ours << " python " << answers[i];
    // A differing last digit must not change the choice between plain and exponent layout.
    EXPECT_EQ(ours.find('e') == std::string::npos, answers[i].find('e') == std::string::npos) << questions[i];
  }
  // The tolerance above is meant for rare cases: a tenth of the values differing would already
  // fail.
  EXPECT_LT(lastDigitOnly, static_cast<int>(values.size()) / 10);
}

TEST_F(NumberTextTest, ScaleByPowersOfTen) {
  EXPECT_EQ(scaleByPowerOfTen(0, 3.5), 3.5);
  EXPECT_EQ(scaleByPowerOfTen(22, 1), 1e22);
  EXPECT_EQ(scaleByPowerOfTen(-3, 1), 0.001);
  EXPECT_EQ(scaleByPowerOfTen(400, 1), INFINITY);
  EXPECT_EQ(scaleByPowerOfTen(-400, 1), 0);
  // Zero stays zero under a huge exponent, where multiplying by an infinite power would give NaN.
  EXPECT_EQ(scaleByPowerOfTen(INT32_MAX, 0.0), 0);
  // INT32_MIN has no positive counterpart in 32 bits, so an exponent cannot simply be negated
  // here.
  EXPECT_EQ(scaleByPowerOfTen(INT32_MIN, 5), 0);
}

TEST_F(NumberTextTest, YesNoWords) {
  struct Row {
    const char* text;
    bool yes;
  };
  // A leading number decides by being non-zero, and text after it is ignored: "2abc" is yes, while
  // "0x1" reads as 0 and is no. The word "true" counts in either case but must be the whole text,
  // so "true " with its blank is no.
  const Row rows[] = {{"1", true},    {"0", false},   {" 0.0", false}, {"-2", true},  {"2abc", true},
                      {"TRUE", true}, {"yEs", true},  {"true ", false}, {"no", false}, {"false", false},
                      {"", false},    {nullptr, false}, {".5", true},   {"0x1", false}};
  for (const Row& row : rows) EXPECT_EQ(parseYesNoText(row.text), row.yes) << (row.text ? row.text : "null");
}

}  // namespace
}  // namespace qz
