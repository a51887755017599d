// Number and currency parsing: texts the platform's locale library formats for twenty locales read back by our
// scan and compared with what the library's own parser reads from them, then the scan's rules on hand-made texts.
// Currency formatting of the same locales is checked against the library as well.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "services/globalization/NumberFormat.h"

#include "IcuOracle.h"

namespace qz::services {
namespace {

using test::kTwentyLocales;
using test::utf8;

// Checks the engine's reading of numbers and amounts against the oracle and against fixed rows. An
// oracle line holds a formatted text, a tab and the value read back from it; the text is decoded
// by utf16 and parsed, and the results must agree unless kDifferences lists the case, which must
// then fail. The row-driven tests build a fresh en-US engine per row, while the script tests keep
// changing one engine, so their order of calls matters. utf16 expects well-formed UTF-8 and does
// not validate it.
std::u16string utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t c = uint8_t(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Drops the length bits of the lead byte. For the euro sign, E2 82 AC, n is 3 and the mask
    // 0x0F, which leaves 2; the two following bytes add six bits each and give 0x20AC.
    if (n > 1) c &= (0xFF >> (n + 1));
    // The size check keeps a sequence cut off at the end of the string from reading past it.
    for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (uint8_t(s[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      // A code point above 0xFFFF becomes a surrogate pair: 0x1D7CF less 0x10000 is 0xD7CF, whose
      // upper bits give 0xD835 and lower ten bits 0xDFCF.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

class NumberParseTest : public test::EnglishDefaultTest {
 protected:
  // The caller owns the returned engine and wraps it in a unique_ptr. A failed init is recorded
  // with EXPECT_TRUE, since the ASSERT macros need a function returning void, so the engine is
  // returned even then.
  static NumberFormatEngine* engine(const char* locale, NumberFormatEngine::Kind kind) {
    auto* e = new NumberFormatEngine;
    int32_t status = kNoError;
    EXPECT_TRUE(e->init(locale, &status, kind)) << locale;
    return e;
  }
};

constexpr double kParseValues[] = {1234567.891, -1234.5, 0.25, 0, 42, -0.5};

// Where our scan reads a text of the platform's differently from the platform's own parser, and why.
struct KnownDifference {
  const char* locale;
  const char* style;
  // Matched with ==, so it has to be written as the same literal as in the list of tested values.
  double value;
  const char* why;
};
constexpr KnownDifference kDifferences[] = {
    // The currency suffix (a space, the symbol, a right-to-left mark) and the sign with its marks before the
    // symbol make the layout -$# $, which is no row of the format table.
    {"ar-EG", "currency", -1234.5, "layout -$# $"},
    {"ar-EG", "currency", -0.5, "layout -$# $"},
    {"ar-EG", "currency", 1234567.891, "layout $# $"},
    {"ar-EG", "currency", 1234.5, "layout $# $"},
    {"ar-EG", "currency", 0.25, "layout $# $"},
    {"ar-EG", "currency", 0, "layout $# $"},
    {"ar-EG", "currency", 42, "layout $# $"},
};

// Compares the names as strings, because equal literals need not share an address. A null result
// means that both parsers are expected to agree.
const KnownDifference* knownDifference(const char* locale, const char* style, double value) {
  for (const auto& d : kDifferences) {
    if (std::string(d.locale) == locale && std::string(d.style) == style && d.value == value) return &d;
  }
  return nullptr;
}

TEST_F(NumberParseTest, TwentyLocalesReadThePlatformsTexts) {
  std::string input;
  // Remembers what the input line at the same index asked for, as the answers are matched to the
  // questions by position alone.
  struct Case {
    const char* locale;
    const char* style;
    double value;
  };
  std::vector<Case> cases;
  for (const char* locale : kTwentyLocales) {
    int32_t status = kNoError;
    // Needed just for the platform's name of the locale; the parsing below uses a new engine for
    // each case.
    NumberFormatEngine probe;
    ASSERT_TRUE(probe.init(locale, &status));
    std::string platform = *probe.resolution().actual()->platformLocale();
    for (const char* style : {"number", "currency"}) {
      for (double v : kParseValues) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", v);
        input += platform + "\t" + style + "\t" + text + "\n";
        cases.push_back({locale, style, v});
      }
    }
  }
  std::vector<std::string> theirs = test::runOracle(QZ_PARSE_ORACLE, input, "parse_oracle_input.txt");
  ASSERT_EQ(theirs.size(), cases.size()) << "python3-icu did not answer";
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The value read back follows the last tab, so the split is made from the right and whatever
    // precedes it is the text.
    size_t tab = theirs[i].rfind('\t');
    std::u16string text = utf16(theirs[i].substr(0, tab));
    std::string back = theirs[i].substr(tab + 1);
    // Without this stop, strtod would turn the word into 0, which would pass for a real answer in
    // the cases whose value is 0.
    ASSERT_NE(back, "fail") << c.locale << " " << theirs[i];
    // The reference is the value the library reads from its own text, not c.value, since
    // formatting may have rounded digits away.
    double expected = std::strtod(back.c_str(), nullptr);
    bool currency = std::string(c.style) == "currency";
    std::unique_ptr<NumberFormatEngine> e(
        engine(c.locale, currency ? NumberFormatEngine::kCurrency : NumberFormatEngine::kNumber));
    int32_t status = kNoError;
    // NaN stands for a failed parse. It equals nothing, so the comparison below fails for it,
    // while a known difference requires it.
    double ours = NAN;
    if (currency) {
      CurrencyParse parsed;
      if (e->parseCurrency(text, parsed, &status)) ours = parsed.value;
    } else {
      NumberParse parsed;
      // Success alone is not enough, because even Whole mode can stop early: the scan rows below
      // include a text of three units whose span ends at 2. The span must therefore cover the
      // entire text.
      if (e->parse(text, 0, ParseMode::Whole, parsed, &status) && parsed.start == 0 &&
          size_t(parsed.end) == text.size()) {
        ours = parsed.value;
      }
    }
    const KnownDifference* d = knownDifference(c.locale, c.style, c.value);
    if (d) {
      EXPECT_TRUE(std::isnan(ours)) << c.locale << " " << c.style << " " << theirs[i] << ": " << d->why;
      EXPECT_EQ(status, kParseError) << c.locale;
    } else {
      EXPECT_EQ(ours, expected) << c.locale << " " << c.style << " " << theirs[i];
      EXPECT_EQ(status, kNoError) << c.locale << " " << c.style << " " << theirs[i];
    }
  }
}

TEST_F(NumberParseTest, CurrencyFormatsOfTwentyLocales) {
  const double values[] = {1234567.891, -1234.5, 0.25};
  std::string input;
  std::vector<std::string> ours;
  for (const char* locale : kTwentyLocales) {
    std::unique_ptr<NumberFormatEngine> e(engine(locale, NumberFormatEngine::kCurrency));
    std::string platform = *e->resolution().actual()->platformLocale();
    for (double v : values) {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", v);
      input += platform + "\tcurrency\t" + text + "\n";
      int32_t status = kNoError;
      // True asks for the currency symbol; false would write the ISO code instead.
      ours.push_back(utf8(e->formatCurrency(v, true, &status)));
      EXPECT_EQ(status, kNoError);
    }
  }
  std::vector<std::string> theirs = test::runOracle(QZ_PARSE_ORACLE, input, "currency_oracle_input.txt");
  ASSERT_EQ(theirs.size(), ours.size()) << "python3-icu did not answer";
  for (size_t i = 0; i < ours.size(); ++i) {
    // Compares the formatted part before the last tab and leaves the value read back aside. The
    // divisor 3 is the number of values per locale.
    EXPECT_EQ(ours[i], theirs[i].substr(0, theirs[i].rfind('\t'))) << kTwentyLocales[i / 3];
  }
}


// One text with the settings to read it under and the expected result. For a row whose value is
// NaN the span is not compared.
struct ScanRow {
  const char16_t* text;
  ParseMode mode;
  int32_t negativeFormat;  ///< -1: the platform's
  double value;            ///< NaN: no number
  // Offsets in UTF-16 units, with end one past the last unit read. Two digits outside the basic
  // plane therefore end at 4, not 2.
  int32_t start, end;
};

class NumberScanTest : public test::EnglishDefaultTest, public testing::WithParamInterface<ScanRow> {};

TEST_P(NumberScanTest, ReadsTheNumberAndItsSpan) {
  const ScanRow& row = GetParam();
  NumberFormatEngine en;
  int32_t status = kNoError;
  ASSERT_TRUE(en.init("en-US", &status));
  // Set before parsing, because the negative format decides which signs count: "5-" reads as 5
  // under format 1 and as -5 under format 3.
  if (row.negativeFormat >= 0) en.setNegativeNumberFormat(row.negativeFormat, &status);
  NumberParse parsed;
  bool ok = en.parse(row.text, 0, row.mode, parsed, &status);
  // NaN never equals itself, so a refused row has to be recognised with isnan.
  if (std::isnan(row.value)) {
    EXPECT_FALSE(ok) << utf8(row.text);
    EXPECT_EQ(status, kParseError);
    return;
  }
  ASSERT_TRUE(ok) << utf8(row.text);
  EXPECT_EQ(parsed.value, row.value) << utf8(row.text);
  // Since -0.0 equals 0.0, the comparison above cannot see a lost sign; the row "(0)" needs this
  // check.
  EXPECT_EQ(std::signbit(parsed.value), std::signbit(row.value)) << utf8(row.text);
  EXPECT_EQ(parsed.start, row.start) << utf8(row.text);
  EXPECT_EQ(parsed.end, row.end) << utf8(row.text);
}

constexpr auto kSearch = ParseMode::Search;
constexpr auto kWhole = ParseMode::Whole;
// Spans depend on the mode. In "abc 1,234.5 def" the search finds seven units from offset 4 and
// ends at 11, without the spaces around them. In Whole mode the two spaces on either side of
// "1,234.5" belong to the span, which runs from 0 to 11.
INSTANTIATE_TEST_SUITE_P(
    EnglishTexts, NumberScanTest,
    testing::Values(ScanRow{u"abc 1,234.5 def", kSearch, -1, 1234.5, 4, 11},
                    ScanRow{u"  1,234.5  ", kWhole, -1, 1234.5, 0, 11},
                    // The first of two separators is given back, and so is a trailing one.
                    ScanRow{u"12,,3", kSearch, -1, 12, 0, 2}, ScanRow{u"1,234,", kSearch, -1, 1234, 0, 5},
                    ScanRow{u",5", kSearch, -1, 5, 1, 2}, ScanRow{u".5", kSearch, -1, 0.5, 0, 2},
                    ScanRow{u"1,234.5.6", kSearch, -1, 1234.5, 0, 7}, ScanRow{u"1,2,3", kSearch, -1, 123, 0, 5},
                    ScanRow{u"1,234,.5", kSearch, -1, 1234, 0, 5}, ScanRow{u"abc", kSearch, -1, NAN, 0, 0},
                    ScanRow{u".", kSearch, -1, NAN, 0, 0}, ScanRow{u"-", kWhole, -1, NAN, 0, 0},
                    // Parentheses: both or none.
                    ScanRow{u"(5)", kSearch, 0, -5, 0, 3}, ScanRow{u"( 5)", kSearch, 0, -5, 0, 4},
                    ScanRow{u"(5 )", kSearch, 0, -5, 0, 4}, ScanRow{u"(5", kSearch, 0, 5, 1, 2},
                    ScanRow{u"5)", kSearch, 0, 5, 0, 1}, ScanRow{u"(0)", kSearch, 0, -0.0, 0, 3},
                    // A leading sign for formats 1 and 2, a trailing one for 3 and 4.
                    ScanRow{u"- 5", kSearch, 1, -5, 0, 3}, ScanRow{u"-5", kSearch, 2, -5, 0, 2},
                    ScanRow{u"5-", kSearch, 1, 5, 0, 1}, ScanRow{u"5-", kSearch, 3, -5, 0, 2},
                    ScanRow{u"5 -", kSearch, 4, -5, 0, 3}, ScanRow{u"-5", kSearch, 3, 5, 1, 2},
                    // The minus signs of other forms, an embedding control before the sign.
                    ScanRow{u"\u22125", kSearch, 1, -5, 0, 2}, ScanRow{u"\uFF0D5", kSearch, 1, -5, 0, 2},
                    ScanRow{u"\u202B-5", kSearch, 1, -5, 0, 3},
                    // Digits of other scripts and full-width forms, whatever the digit set.
                    ScanRow{u"\u0661\u0662\u0663", kSearch, -1, 123, 0, 3},
                    ScanRow{u"\uFF11\uFF0C\uFF12\uFF13\uFF14", kSearch, -1, 1234, 0, 5},
                    ScanRow{u"\U000104A4\U000104A2", kSearch, -1, 42, 0, 4},
                    ScanRow{u"1\u00A02", kWhole, -1, 1, 0, 2}, ScanRow{u"\u3000" u"7\u3000", kWhole, -1, 7, 0, 3}));

TEST_F(NumberParseTest, DigitSetAndSeparatorsSetByScript) {
  NumberFormatEngine en;
  int32_t status = kNoError;
  ASSERT_TRUE(en.init("en-US", &status));
  // A digit set outside the normalised ranges is read through digitsType.
  en.setDigitsType(0x1D7CE, &status);
  NumberParse parsed;
  // The two characters lie one and two places after the digit set's zero, so they read as 1 and 2.
  ASSERT_TRUE(en.parse(u"\U0001D7CF\U0001D7D0", 0, kSearch, parsed, &status));
  EXPECT_EQ(parsed.value, 12);
  // Two digits, but each is a surrogate pair, so the end is 4.
  EXPECT_EQ(parsed.end, 4);
  en.setDecimalSeparator(u"::", &status);
  en.setGroupingSeparator(u"'", &status);
  // ASCII digits are still read although the digit set is a different one, and the decimal
  // separator may be longer than one unit.
  ASSERT_TRUE(en.parse(u"1'000::25", 0, kWhole, parsed, &status));
  EXPECT_EQ(parsed.value, 1000.25);
  // An empty grouping separator groups nothing.
  en.setGroupingSeparator(u"", &status);
  ASSERT_TRUE(en.parse(u"1'000", 0, kSearch, parsed, &status));
  // The apostrophe no longer belongs to the number, so the scan ends after the first digit.
  EXPECT_EQ(parsed.value, 1);
  // Text up to its first NUL; nothing gives illegalArgumentError, a start past the end parseError.
  ASSERT_TRUE(en.parse(std::u16string(u"12\0" u"34", 5), 0, kSearch, parsed, &status));
  // The explicit length of 5 is what carries the NUL and the 34 into the string; built from the
  // pointer alone, it would already end after 12.
  EXPECT_EQ(parsed.value, 12);
  EXPECT_FALSE(en.parse(u"", 0, kSearch, parsed, &status));
  EXPECT_EQ(status, kIllegalArgumentError);
  // The start equals the length of the text, so the text is not empty but nothing is left to scan,
  // and the error differs from the one above.
  EXPECT_FALSE(en.parse(u"12", 2, kSearch, parsed, &status));
  EXPECT_EQ(status, kParseError);
}

TEST_F(NumberParseTest, DecimalDigitsReadCorrectlyRounded) {
  double v = 0;
  EXPECT_TRUE(NumberFormatEngine::parseDecimalAscii("-12.5", v));
  EXPECT_EQ(v, -12.5);
  EXPECT_TRUE(NumberFormatEngine::parseDecimalAscii(".5", v));
  EXPECT_EQ(v, 0.5);
  // A point, a sign or an empty text holds no digit and is refused, whereas ".5" needs no digit
  // before its point.
  EXPECT_FALSE(NumberFormatEngine::parseDecimalAscii(".", v));
  EXPECT_FALSE(NumberFormatEngine::parseDecimalAscii("", v));
  EXPECT_FALSE(NumberFormatEngine::parseDecimalAscii("-", v));
  // Decimals that accumulating digits in doubles reads one unit in the last place away, and long digit runs.
  for (const char* text : {"3.563", "17.75807599", "10.95010", "8.99549355", "6.601016", "0.1", "123456.789",
                           "9007199254740993", "0.12345678901234567890", "1e"}) {
    ASSERT_TRUE(NumberFormatEngine::parseDecimalAscii(text, v));
    // strtod serves as the reference for correct rounding. 9007199254740993 is 2^53 + 1, halfway
    // between two doubles, and goes to the even one, 9007199254740992. For "1e" strtod stops
    // before the unfinished exponent and gives 1.
    EXPECT_EQ(v, std::strtod(text, nullptr)) << text;
  }
  // Four hundred nines exceed the largest double, about 1.8e308. That still counts as a successful
  // read, with infinity as its value.
  ASSERT_TRUE(NumberFormatEngine::parseDecimalAscii(std::string(400, '9'), v));
  EXPECT_EQ(v, HUGE_VAL);
}

// Reads through the full scan, so that sign and grouping are handled as well, and compares
// exactly, because a result one unit in the last place away would be wrong.
TEST_F(NumberParseTest, ScannedDecimalsAreTheNearestDoubles) {
  NumberFormatEngine en;
  int32_t status = kNoError;
  ASSERT_TRUE(en.init("en-US", &status));
  NumberParse parsed;
  ASSERT_TRUE(en.parse(u"3.563", 0, ParseMode::Whole, parsed, &status));
  EXPECT_EQ(parsed.value, 3.563);
  ASSERT_TRUE(en.parse(u"-1,017.75807599", 0, ParseMode::Whole, parsed, &status));
  EXPECT_EQ(parsed.value, -1017.75807599);
}

// An amount, the formats to read it under and the expected result. An empty currency in an
// accepted row means that the text had none, which is allowed; in a refused row the field is not
// compared.
struct CurrencyRow {
  const char16_t* text;
  int32_t positiveFormat, negativeFormat;  ///< -1: the platform's
  double value;                            ///< NaN: refused
  const char16_t* currency;
};

class CurrencyParseTest : public test::EnglishDefaultTest, public testing::WithParamInterface<CurrencyRow> {};

TEST_P(CurrencyParseTest, ReadsLayoutsThatFitTheFormat) {
  const CurrencyRow& row = GetParam();
  NumberFormatEngine en;
  int32_t status = kNoError;
  ASSERT_TRUE(en.init("en-US", &status, NumberFormatEngine::kCurrency));
  // The formats must be in place before the parse, because they decide which layouts are accepted:
  // "12.50 USD" is refused under the platform's positive format and read under format 3.
  if (row.positiveFormat >= 0) en.setPositiveCurrencyFormat(row.positiveFormat, &status);
  if (row.negativeFormat >= 0) en.setNegativeCurrencyFormat(row.negativeFormat, &status);
  CurrencyParse parsed;
  bool ok = en.parseCurrency(row.text, parsed, &status);
  if (std::isnan(row.value)) {
    EXPECT_FALSE(ok) << utf8(row.text);
    EXPECT_EQ(status, kParseError) << utf8(row.text);
    return;
  }
  ASSERT_TRUE(ok) << utf8(row.text);
  EXPECT_EQ(status, kNoError);
  EXPECT_EQ(parsed.value, row.value) << utf8(row.text);
  // Needed for "-$0", whose expected -0.0 compares equal to plain zero.
  EXPECT_EQ(std::signbit(parsed.value), std::signbit(row.value)) << utf8(row.text);
  EXPECT_EQ(utf8(parsed.currency), utf8(row.currency)) << utf8(row.text);
}

// The same text can change its outcome with the format: "($5)" is refused under the platform's
// negative format and gives -5 under format 0. The currency read need not be the locale's own, as
// the EUR rows show.
INSTANTIATE_TEST_SUITE_P(
    EnglishAmounts, CurrencyParseTest,
    testing::Values(CurrencyRow{u"$12.50", -1, -1, 12.5, u"$"}, CurrencyRow{u"12.50 USD", -1, -1, NAN, u""},
                    CurrencyRow{u"12.50", -1, -1, 12.5, u""}, CurrencyRow{u"  $1,234.50 ", -1, -1, 1234.5, u"$"},
                    CurrencyRow{u"-$12.50", -1, -1, -12.5, u"$"}, CurrencyRow{u"-$0", -1, -1, -0.0, u"$"},
                    CurrencyRow{u"USD 3", -1, -1, 3, u"USD"}, CurrencyRow{u"($5)", -1, -1, NAN, u""},
                    CurrencyRow{u"($5)", -1, 0, -5, u"$"}, CurrencyRow{u"($ 5)", -1, 14, -5, u"$"},
                    CurrencyRow{u"(5 EUR)", -1, 15, -5, u"EUR"}, CurrencyRow{u"12.50 USD", 3, -1, 12.5, u"USD"},
                    CurrencyRow{u"12.50USD", 1, -1, 12.5, u"USD"}, CurrencyRow{u"-5", -1, -1, -5, u""},
                    CurrencyRow{u"5 EUR-", -1, 10, -5, u"EUR"}, CurrencyRow{u"$", -1, -1, NAN, u""},
                    CurrencyRow{u"$ 1 $ 2", -1, -1, NAN, u""}));

TEST_F(NumberParseTest, CurrencyTokensAndCodes) {
  NumberFormatEngine en;
  int32_t status = kNoError;
  ASSERT_TRUE(en.init("en-US", &status, NumberFormatEngine::kCurrency));
  EXPECT_EQ(utf8(en.currencyIsoCode()), "USD");
  EXPECT_EQ(utf8(en.currencySymbol()), "$");
  EXPECT_EQ(en.positiveCurrencyFormat(), 0);
  EXPECT_EQ(en.negativeCurrencyFormat(), 1);
  EXPECT_EQ(en.fractionalDigits(), 2);
  // The code must be in upper case; a refused one leaves the earlier code in force.
  en.setCurrencyIsoCode(u"eur", &status);
  EXPECT_EQ(status, kIllegalArgumentError);
  EXPECT_EQ(utf8(en.currencyIsoCode()), "USD");
  en.setCurrencyIsoCode(u"EUR", &status);
  EXPECT_EQ(status, kNoError);
  en.setCurrencySymbol(u"\u20AC", &status);
  EXPECT_EQ(status, kNoError);
  // Looks just for the code within the text, so the spacing around it is not fixed by this test.
  std::string iso = utf8(en.formatCurrency(1, false, &status));
  EXPECT_NE(iso.find("EUR"), std::string::npos) << iso;
  EXPECT_EQ(utf8(en.formatCurrency(1, true, &status)), "\u20AC1.00");
  iso = utf8(en.formatCurrency(1, false, &status));
  EXPECT_NE(iso.find("EUR"), std::string::npos) << iso;
  en.setPositiveCurrencyFormat(3, &status);
  EXPECT_EQ(utf8(en.formatCurrency(2, true, &status)), "2.00 \u20AC");
  // One past 15, the highest negative format used in the rows above; the positive formats likewise
  // end at 3, so 4 is refused below.
  en.setNegativeCurrencyFormat(16, &status);
  EXPECT_EQ(status, kInvalidAttrValue);
  en.setPositiveCurrencyFormat(4, &status);
  EXPECT_EQ(status, kInvalidAttrValue);
  en.setNegativeCurrencyFormat(8, &status);
  // The negative format applies to the ISO code as it does to the symbol, here placing it after
  // the amount with a space.
  EXPECT_EQ(utf8(en.formatCurrency(-2, false, &status)), "-2.00 EUR");
  // The currency separators go under the number separators' names.
  en.setDecimalSeparator(u",", &status);
  en.setGroupingSeparator(u".", &status);
  // Positive format 3 is still in effect after the refused 4, so the symbol follows the amount.
  // The parse below relies on the same format and separators to read this text back.
  EXPECT_EQ(utf8(en.formatCurrency(1234.5, true, &status)), "1.234,50 \u20AC");
  CurrencyParse parsed;
  ASSERT_TRUE(en.parseCurrency(u"1.234,50 \u20AC", parsed, &status));
  EXPECT_EQ(parsed.value, 1234.5);
  EXPECT_EQ(utf8(parsed.currency), "\u20AC");
  // NaN is written without any currency symbol.
  EXPECT_EQ(utf8(en.formatCurrency(NAN, true, &status)), "NaN");

  NumberFormatEngine india;
  ASSERT_TRUE(india.init("en-IN", &status, NumberFormatEngine::kCurrency));
  india.setPositiveCurrencyFormat(1, &status);
  // Here the error concerns the locale, not the value, since format 1 is accepted for en-US in the
  // rows above.
  EXPECT_EQ(status, kUnsupportedError);
}

}  // namespace
}  // namespace qz::services
