/*
 * Formats and parses numbers and currency amounts around an ICU formatter whose settings can be
 * overridden one by one. init resolves the locale, opens formatter_ and applies the overrides to
 * it; a second formatter, opened on demand and left untouched, answers what the platform's own
 * values are. Getters give the override when its bit in overrides_ is set and the platform's value
 * otherwise, while setters check, store, set the bit and reapply. The layouts in kPatterns work in
 * both directions: expandPattern turns a row into a prefix and suffix, and buildAffixPattern turns
 * a prefix and suffix into text to look up. Parsing does without ICU's parser and scans the digits
 * here, with settings taken from the same getters.
 */
#include "services/globalization/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qz::services {

namespace {

// The format pattern table: "#" the number, "$" the currency token, "-" the negative symbol. The masks say where
// the token and the sign stand, so that currency parsing can accept a layout close to the formatter's own.
enum PatternKind : int { kNegativeCurrency = 1, kPositiveCurrency = 2, kNegativeNumber = 3, kPlain = 4 };
struct PatternRow {
  const char16_t* text;
  int kind;
  int32_t index;
  uint32_t mask;
};
// One mask bit stands for one order of sign, token and number, whatever the spaces: "-$#" and "-$
// #" share 0x20. Signed rows without a token carry the union of the orders they could be, so "-#"
// has 0xe0 = 0x20 + 0x40 + 0x80. Three rows share index 0 of kNegativeNumber; patternByIndex takes
// the first, so "(#)" must stay ahead of the spaced forms, which are there to be found by text.
constexpr PatternRow kPatterns[] = {
    {u"($#)", kNegativeCurrency, 0, 0x1},   {u"-$#", kNegativeCurrency, 1, 0x20},
    {u"$-#", kNegativeCurrency, 2, 0x40},   {u"$#-", kNegativeCurrency, 3, 0x4},
    {u"(#$)", kNegativeCurrency, 4, 0x2},   {u"-#$", kNegativeCurrency, 5, 0x80},
    {u"#-$", kNegativeCurrency, 6, 0x10},   {u"#$-", kNegativeCurrency, 7, 0x8},
    {u"-# $", kNegativeCurrency, 8, 0x80},  {u"-$ #", kNegativeCurrency, 9, 0x20},
    {u"# $-", kNegativeCurrency, 10, 0x8},  {u"$ #-", kNegativeCurrency, 11, 0x4},
    {u"$ -#", kNegativeCurrency, 12, 0x40}, {u"#- $", kNegativeCurrency, 13, 0x10},
    {u"($ #)", kNegativeCurrency, 14, 0x1}, {u"(# $)", kNegativeCurrency, 15, 0x2},
    {u"$#", kPositiveCurrency, 0, 0x100},   {u"#$", kPositiveCurrency, 1, 0x200},
    {u"$ #", kPositiveCurrency, 2, 0x100},  {u"# $", kPositiveCurrency, 3, 0x200},
    {u"#", kPlain, 0, 0x300},               {u"(#)", kNegativeNumber, 0, 0x3},
    {u"(# )", kNegativeNumber, 0, 0x3},     {u"( #)", kNegativeNumber, 0, 0x3},
    {u"-#", kNegativeNumber, 1, 0xe0},      {u"- #", kNegativeNumber, 2, 0xe0},
    {u"#-", kNegativeNumber, 3, 0x1c},      {u"# -", kNegativeNumber, 4, 0x1c},
};

const PatternRow* patternByText(const std::u16string& text) {
  for (const auto& row : kPatterns) {
    if (text == row.text) return &row;
  }
  return nullptr;
}

// The code that expands a stored override dereferences the result unchecked. That holds because
// the setters limit the index to 0-4 for negative numbers, 0-15 for negative and 0-3 for positive
// currency, and the table has a row for each of these. A wider limit needs its rows first.
const PatternRow* patternByIndex(int kind, int32_t index) {
  for (const auto& row : kPatterns) {
    if (row.kind == kind && row.index == index) return &row;
  }
  return nullptr;
}

// Without a NUL, find gives npos and the whole text is kept.
std::u16string textBeforeNul(const std::u16string& s) { return s.substr(0, s.find(u'\0')); }

// Code point at i (a surrogate pair counts as one) and its length in units.
uint32_t codePointAt(const std::u16string& s, size_t i, size_t& length) {
  // i must lie inside s. The pair D801 DCA0 gives 0x10000 + (1 << 10) + 0xA0 = 0x104A0, while a
  // surrogate without its partner comes back as itself with length 1.
  uint32_t c = s[i];
  length = 1;
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
    length = 2;
    return 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
  }
  return c;
}

struct DigitRange {
  uint32_t first, last, offset;
};
// Subtracting offset brings a script's digits down to ASCII: 0x0663 - 0x0630 = 0x33, which is '3'.
// The first row shifts the full-width forms as a block, punctuation included, so a full-width "("
// reads as "(".
constexpr DigitRange kDigitRanges[] = {
    {0xFF01, 0xFF5E, 0xFEE0}, {0x0660, 0x0669, 0x0630}, {0x06F0, 0x06F9, 0x06C0}, {0x0966, 0x096F, 0x0936},
    {0x09E6, 0x09EF, 0x09B6}, {0x0A66, 0x0A6F, 0x0A36}, {0x0AE6, 0x0AEF, 0x0AB6}, {0x0B66, 0x0B6F, 0x0B36},
    {0x0C66, 0x0C6F, 0x0C36}, {0x0CE6, 0x0CEF, 0x0CB6}, {0x0D66, 0x0D6F, 0x0D36}, {0x0E50, 0x0E59, 0x0E20},
    {0x0ED0, 0x0ED9, 0x0EA0}, {0x17E0, 0x17E9, 0x17B0}, {0x07C0, 0x07C9, 0x0790}, {0x0BE6, 0x0BEF, 0x0BB6},
    {0x0F20, 0x0F2F, 0x0EF0}, {0x1040, 0x104F, 0x1010}, {0x1090, 0x109F, 0x1060}, {0x1810, 0x181F, 0x17E0},
    {0x1946, 0x194F, 0x1916}, {0x19D0, 0x19D9, 0x19A0}, {0x1B50, 0x1B59, 0x1B20}, {0x1BB0, 0x1BB9, 0x1B80},
    {0x1C40, 0x1C49, 0x1C10}, {0x1C50, 0x1C59, 0x1C20}, {0xA620, 0xA629, 0xA5F0}, {0xA8D0, 0xA8D9, 0xA8A0},
    {0xA900, 0xA909, 0xA8D0}, {0xAA50, 0xAA59, 0xAA20}, {0x104A0, 0x104A9, 0x10470},
};

// Spaces, signs and the digits of other scripts and full-width forms read as their ASCII forms.
uint32_t normalizeForParsing(uint32_t c) {
  if (c == 0x00A0 || c == 0x202F || c == 0x3000) return u' ';
  if (c == 0x2212 || c == 0xFE63 || c == 0xFF0D) return u'-';
  if (c == 0xFB29 || c == 0xFE62 || c == 0xFF0B) return u'+';
  for (const auto& r : kDigitRanges) {
    if (c >= r.first && c <= r.last) return c - r.offset;
  }
  return c;
}

// Wider than the set normalizeForParsing turns into ' ': U+2009, for one, is skipped around a
// number but does not count as the single space inside an affix.
bool isGlobalizationSpace(uint32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isBidiEmbedding(uint32_t c) { return c >= 0x202A && c <= 0x202E; }

// Units of text at pos that match token code point by code point after normalisation; 0 when they do not (an
// empty token never matches).
size_t matchesAt(const std::u16string& text, size_t pos, size_t end, const std::u16string& token) {
  if (token.empty()) return 0;
  size_t i = pos, j = 0;
  while (j < token.size()) {
    if (i >= end) return 0;
    size_t a = 0, b = 0;
    uint32_t x = codePointAt(text, i, a), y = codePointAt(token, j, b);
    if (normalizeForParsing(x) != normalizeForParsing(y)) return 0;
    i += a;
    j += b;
  }
  // Counted in units of text, not of token, so that callers can advance their position by it.
  return i - pos;
}

// The four characters that read as a space here are one unit long, which lets callers step over
// one with pos + 1.
bool normalizedSpaceAt(const std::u16string& text, size_t pos, size_t end) {
  size_t n = 0;
  return pos < end && normalizeForParsing(codePointAt(text, pos, n)) == u' ';
}

// An affix as pattern characters: "(" ")" " " "-" at either end, one "$" for whatever stands between. The last
// "$" stretch's offsets in the affix are reported (npos when there is none).
struct AffixTokens {
  std::u16string pattern;
  size_t stretchStart = std::u16string::npos;
  size_t stretchEnd = std::u16string::npos;
};

// Peels at most one marker and one space off either end and takes what is left as the currency
// string. With "-" as minus, "-US$ " gives "-" at the front, " " at the back and the stretch from
// 1 to 4, "US$", so the pattern is "-$ ".
AffixTokens tokenizeAffix(const std::u16string& affix, const std::u16string& minus) {
  AffixTokens out;
  size_t i = 0, j = affix.size();
  // One embedding mark in front is passed over so that a marker behind it is still recognised.
  if (i < j && isBidiEmbedding(affix[i])) ++i;
  auto spaceAt = [&](size_t k) { return normalizeForParsing(affix[k]) == u' '; };
  std::u16string lead, trail;
  // The front: a marker with one space after it, or a space alone.
  if (i < j) {
    bool marker = false;
    if (size_t m = matchesAt(affix, i, j, minus)) {
      lead += u'-';
      i += m;
      marker = true;
    } else if (affix[i] == u'(' || affix[i] == u')') {
      lead += affix[i++];
      marker = true;
    } else if (spaceAt(i)) {
      lead += u' ';
      ++i;
    }
    if (marker && i < j && spaceAt(i)) {
      lead += u' ';
      ++i;
    }
  }
  // The back: the same, mirrored.
  if (i < j) {
    // This part runs when the front has left something over, so a lone "-" or ")" is not counted
    // at both ends.
    bool marker = false;
    // Comparing the sizes first keeps j - minus.size() from reaching back before i, into text the
    // front has already taken.
    if (!minus.empty() && minus.size() <= j - i && matchesAt(affix, j - minus.size(), j, minus) == minus.size()) {
      trail = u"-";
      j -= minus.size();
      marker = true;
    } else if (affix[j - 1] == u'(' || affix[j - 1] == u')') {
      trail = std::u16string(1, affix[--j]);
      marker = true;
    } else if (spaceAt(j - 1)) {
      trail = u" ";
      --j;
    }
    if (marker && i < j && spaceAt(j - 1)) {
      // Reading goes backwards, so a space found after the marker stands before it in the text.
      trail.insert(trail.begin(), u' ');
      --j;
    }
  }
  out.pattern = lead;
  if (i < j) {
    out.pattern += u'$';
    out.stretchStart = i;
    out.stretchEnd = j;
  }
  out.pattern += trail;
  if (out.pattern.size() > 63) out.pattern.resize(63);
  return out;
}

std::u16string buildAffixPattern(const std::u16string& prefix, const std::u16string& suffix,
                                 const std::u16string& minus) {
  // A prefix "(" and a suffix " USD)" give "(" and " $)", which join to "(# $)", index 15 of the
  // negative currency rows.
  std::u16string p = tokenizeAffix(prefix, minus).pattern, s = tokenizeAffix(suffix, minus).pattern;
  if (p.size() > 7 || s.size() > 7) return {};
  return p + u"#" + s;
}

// The prefix and suffix a pattern row writes, "$" expanded to token and "-" to minus.
void expandPattern(const PatternRow& row, const std::u16string& token, const std::u16string& minus,
                   std::u16string& prefix, std::u16string& suffix) {
  // Text ahead of "#" goes to prefix and the rest to suffix. Both are appended to, so callers pass
  // empty strings. The row "-$ #" with token "USD" and minus "-" gives the prefix "-USD " and no
  // suffix.
  bool after = false;
  for (const char16_t* c = row.text; *c; ++c) {
    std::u16string& out = after ? suffix : prefix;
    if (*c == u'#') after = true;
    else if (*c == u'-') out += minus;
    else if (*c == u'$') out += token;
    else if (*c == u' ' || *c == u'(' || *c == u')') out += *c;
  }
  // An affix of 191 units or more is dropped whole, not cut.
  if (prefix.size() >= 191) prefix.clear();
  if (suffix.size() >= 191) suffix.clear();
}

}  // namespace

NumberFormatEngine::NumberFormatEngine() = default;
NumberFormatEngine::~NumberFormatEngine() = default;

bool NumberFormatEngine::init(const char* requestedId, int32_t* status, Kind kind) {
  if (kind != kNumber && kind != kCurrency) {
    if (status) *status = kIllegalArgumentError;
    return false;
  }
  kind_ = kind;
  auto requested = LocaleIdRecord::create(requestedId, status);
  if (!requested) return false;
  if (!resolution_.init(requested.get(), kNumberFormatService, status)) return false;
  const auto& platform = resolution_.actual()->platformLocale();
  locale_ = platform ? *platform : "";
  // platformQuery reads kind_ and locale_, so both must be set before this call.
  formatter_ = platformQuery();
  if (!formatter_) {
    mergeStatus(status, kPlatformApiFailed);
    return false;
  }
  // An increment of 0 turns off rounding to a step, so amounts round by their fraction digits
  // alone.
  if (kind_ == kCurrency) unum_setDoubleAttribute(formatter_.get(), UNUM_ROUNDING_INCREMENT, 0);
  int32_t applied = kNoError;
  // apply writes kNoError on success, which would wipe out a fallback or default warning left by
  // the resolution, so it gets its own variable and is merged afterwards. A failed apply shows in
  // status while init still returns true, since the formatter is open.
  apply(&applied);
  mergeStatus(status, applied);
  return true;
}

// Opens a formatter with the locale's own settings and returns null when ICU fails. ICU's
// warnings, such as the use of a fallback locale, do not count as failures for U_FAILURE.
NumberFormatEngine::Formatter NumberFormatEngine::platformQuery() const {
  UErrorCode error = U_ZERO_ERROR;
  Formatter f(unum_open(kind_ == kCurrency ? UNUM_CURRENCY : UNUM_DECIMAL, nullptr, 0, locale_.c_str(), nullptr,
                        &error));
  if (U_FAILURE(error)) f.reset();
  return f;
}

// NOTE: the platform's values for a locale never change, so one untouched formatter of the engine's style answers
// every query (a new one per query cost a formatter per property read, several per parse).
const UNumberFormat* NumberFormatEngine::platformDefaults() const {
  // Kept apart from formatter_, which carries the overrides and would answer with them. A failed
  // open leaves null here, and the next query tries again.
  if (!defaults_) defaults_ = platformQuery();
  return defaults_.get();
}

std::u16string NumberFormatEngine::platformSymbol(UNumberFormatSymbol symbol) const {
  const UNumberFormat* f = platformDefaults();
  if (!f) return {};
  UChar buffer[128];
  UErrorCode error = U_ZERO_ERROR;
  // A symbol longer than the buffer fails with an overflow error and reads as empty. One of
  // exactly 128 units gets no NUL, which does not matter because the string is built from n.
  int32_t n = unum_getSymbol(f, symbol, buffer, 128, &error);
  if (U_FAILURE(error) || n < 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n));
}

std::u16string NumberFormatEngine::platformText(UNumberFormatTextAttribute attribute) const {
  const UNumberFormat* f = platformDefaults();
  if (!f) return {};
  UChar buffer[256];
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = unum_getTextAttribute(f, attribute, buffer, 256, &error);
  if (U_FAILURE(error) || n < 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n));
}

int32_t NumberFormatEngine::platformAttribute(UNumberFormatAttribute attribute) const {
  const UNumberFormat* f = platformDefaults();
  // Without a platform formatter the value is 0, which the getters take as no fraction digits, no
  // grouping and no leading zero.
  return f ? unum_getAttribute(f, attribute) : 0;
}

int32_t NumberFormatEngine::fractionalDigits() const {
  return (overrides_ & kFractionalDigits) ? fractionalDigits_ : platformAttribute(UNUM_MAX_FRACTION_DIGITS);
}

bool NumberFormatEngine::useGrouping() const {
  return (overrides_ & kUseGrouping) ? useGrouping_ : platformAttribute(UNUM_GROUPING_USED) != 0;
}

uint32_t NumberFormatEngine::digitsType() const {
  if (overrides_ & kDigitsType) return zeroDigit_;
  std::u16string zero = platformSymbol(UNUM_ZERO_DIGIT_SYMBOL);
  if (zero.empty()) return u'0';
  size_t n = 0;
  // The result is a code point and not a unit, because the zero of some scripts lies above 0xFFFF.
  return codePointAt(zero, 0, n);
}

// The index of the row the platform's own prefix and suffix make, 1 when none fits.
int32_t NumberFormatEngine::platformFormatIndex(bool positive, int kind) const {
  // Rebuilds the layout from ICU's affixes: the prefix "-$" with an empty suffix gives "-$#",
  // index 1. The kind is compared too, because affixes without a token match a negative number
  // row, whose index means another layout than the same index among the currency rows.
  std::u16string minus = platformSymbol(UNUM_MINUS_SIGN_SYMBOL);
  std::u16string pattern =
      buildAffixPattern(platformText(positive ? UNUM_POSITIVE_PREFIX : UNUM_NEGATIVE_PREFIX),
                        platformText(positive ? UNUM_POSITIVE_SUFFIX : UNUM_NEGATIVE_SUFFIX), minus);
  const PatternRow* row = patternByText(pattern);
  return row && row->kind == kind ? row->index : 1;
}

int32_t NumberFormatEngine::negativeNumberFormat() const {
  if (overrides_ & kNegativeNumberFormat) return negativeNumberFormat_;
  return platformFormatIndex(false, kNegativeNumber);
}

int32_t NumberFormatEngine::negativeCurrencyFormat() const {
  if (overrides_ & kNegativeCurrencyFormat) return negativeCurrencyFormat_;
  return platformFormatIndex(false, kNegativeCurrency);
}

int32_t NumberFormatEngine::positiveCurrencyFormat() const {
  if (overrides_ & kPositiveCurrencyFormat) return positiveCurrencyFormat_;
  return platformFormatIndex(true, kPositiveCurrency);
}

std::u16string NumberFormatEngine::decimalSeparator() const {
  // Both kinds share the field decimalSeparator_. The kind picks the override bit and the ICU
  // symbol, and setDecimalSeparator picks its bit by the same rule.
  if (kind_ == kCurrency) {
    return (overrides_ & kCurrencyDecimalSeparator) ? decimalSeparator_
                                                     : platformSymbol(UNUM_MONETARY_SEPARATOR_SYMBOL);
  }
  return (overrides_ & kDecimalSeparator) ? decimalSeparator_ : platformSymbol(UNUM_DECIMAL_SEPARATOR_SYMBOL);
}

std::u16string NumberFormatEngine::groupingSeparator() const {
  if (kind_ == kCurrency) {
    return (overrides_ & kCurrencyGroupingSeparator) ? groupingSeparator_
                                                      : platformSymbol(UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL);
  }
  return (overrides_ & kGroupingSeparator) ? groupingSeparator_ : platformSymbol(UNUM_GROUPING_SEPARATOR_SYMBOL);
}

std::u16string NumberFormatEngine::negativeSymbol() const {
  return (overrides_ & kNegativeSymbol) ? negativeSymbol_ : platformSymbol(UNUM_MINUS_SIGN_SYMBOL);
}

std::u16string NumberFormatEngine::currencySymbol() const {
  if (overrides_ & kCurrencySymbol) return currencySymbol_;
  std::u16string symbol = platformSymbol(UNUM_CURRENCY_SYMBOL);
  // U+00A4 is the generic currency sign.
  return symbol.empty() ? std::u16string(u"\u00A4") : symbol;
}

std::u16string NumberFormatEngine::currencyIsoCode() const {
  if (overrides_ & kCurrencyIsoCode) return currencyIsoCode_;
  std::u16string code = platformSymbol(UNUM_INTL_CURRENCY_SYMBOL);
  // XXX is the ISO 4217 code for no currency.
  return code.empty() ? std::u16string(u"XXX") : code;
}

std::u16string NumberFormatEngine::groupingPattern() const {
  if (overrides_ & kGroupingPattern) return groupingPattern_;
  int32_t p = platformAttribute(UNUM_GROUPING_SIZE);
  int32_t s = platformAttribute(UNUM_SECONDARY_GROUPING_SIZE);
  // The first entry is the group next to the decimal separator, the second the groups beyond it.
  // Sizes 3 and 2 give "3;2;*", size 3 alone gives "3;*", and size 0 gives "0;*", which
  // applyCommon passes over.
  std::u16string pattern(1, char16_t(u'0' + p));
  if (s > 0 && s != p) pattern += std::u16string(u";") + char16_t(u'0' + s);
  return pattern + u";*";
}

bool NumberFormatEngine::leadingZero() const {
  return (overrides_ & kLeadingZero) ? leadingZero_ : platformAttribute(UNUM_MIN_INTEGER_DIGITS) != 0;
}

bool NumberFormatEngine::trailingZeros() const {
  if (overrides_ & kTrailingZeros) return trailingZeros_;
  // Equal limits mean that the platform pads the fraction to a fixed width: with 2 and 2, 1.5
  // reads "1.50".
  return platformAttribute(UNUM_MAX_FRACTION_DIGITS) == platformAttribute(UNUM_MIN_FRACTION_DIGITS);
}

bool NumberFormatEngine::validGroupingPattern(const std::u16string& pattern) {
  // Even positions hold a size from 1 to 9, or "*" at the very end, and odd ones hold ";", so nine
  // units make at most five entries. The last unit is tested here because "3;" would pass the
  // loop.
  if (pattern.empty() || pattern.size() > 9 || pattern.back() == u';') return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char16_t c = pattern[i];
    bool last = i + 1 == pattern.size();
    if (i % 2 == 0) {
      if (!((c >= u'1' && c <= u'9') || (c == u'*' && last))) return false;
    } else if (c != u';') {
      return false;
    }
  }
  return true;
}

namespace {
void setTextAttribute(UNumberFormat* f, UNumberFormatTextAttribute attribute, const std::u16string& v,
                      UErrorCode& error) {
  // The length is passed along, so v needs no NUL. ICU calls do nothing once error holds a
  // failure, which lets the apply methods run a series of them and look at error at the end.
  unum_setTextAttribute(f, attribute, reinterpret_cast<const UChar*>(v.data()), int32_t(v.size()), &error);
}
void setSymbolText(UNumberFormat* f, UNumberFormatSymbol symbol, const std::u16string& v, UErrorCode& error) {
  unum_setSymbol(f, symbol, reinterpret_cast<const UChar*>(v.data()), int32_t(v.size()), &error);
}
}  // namespace

void NumberFormatEngine::applyCommon(UErrorCode& error) {
  UNumberFormat* f = formatter_.get();
  unum_setAttribute(f, UNUM_GROUPING_USED, useGrouping() ? 1 : 0);
  if (overrides_ & kNegativeSymbol) setSymbolText(f, UNUM_MINUS_SIGN_SYMBOL, negativeSymbol_, error);
  // The digits come from the getter and not from formatter_, so a repeated apply starts from the
  // same values. The minimum set below is either this number or 0 and thus stays within the
  // maximum: with 2 digits, 1.5 reads "1.50" or "1.5".
  int32_t digits = fractionalDigits();
  unum_setAttribute(f, UNUM_MAX_FRACTION_DIGITS, digits);
  unum_setAttribute(f, UNUM_MIN_INTEGER_DIGITS, leadingZero() ? 1 : 0);
  unum_setAttribute(f, UNUM_MIN_FRACTION_DIGITS, trailingZeros() ? digits : 0);
  std::u16string pattern = groupingPattern();
  if (!pattern.empty() && pattern[0] >= u'1' && pattern[0] <= u'9') {
    int32_t primary = pattern[0] - u'0';
    // A single entry groups once: 1024 is more than the 309 integer digits a double can have, so
    // "3" writes 1234567 as "1234,567". "3;*" repeats the primary size and gives "1,234,567", and
    // "3;2;*" gives "12,34,567". Entries after the second are not read.
    int32_t secondary = 1024;
    if (pattern.size() >= 3) secondary = pattern[2] == u'*' ? primary : pattern[2] - u'0';
    unum_setAttribute(f, UNUM_GROUPING_SIZE, primary);
    unum_setAttribute(f, UNUM_SECONDARY_GROUPING_SIZE, secondary);
  }
}

// Mode 0 writes the currency symbol and mode 1 the ISO code. The token is spelled out in the
// overridden affixes, so a change of mode has to rebuild these as well as ICU's symbol.
// currencyMode_ records the mode for formatCurrency to compare.
void NumberFormatEngine::applyCurrency(int mode, int32_t* status) {
  UNumberFormat* f = formatter_.get();
  UErrorCode error = U_ZERO_ERROR;
  std::u16string token = mode == 0 ? currencySymbol() : currencyIsoCode();
  std::u16string minus = negativeSymbol();
  // 1-2. The patterns the script chose, with the token of the mode.
  if (overrides_ & kNegativeCurrencyFormat) {
    std::u16string prefix, suffix;
    expandPattern(*patternByIndex(kNegativeCurrency, negativeCurrencyFormat_), token, minus, prefix, suffix);
    setTextAttribute(f, UNUM_NEGATIVE_PREFIX, prefix, error);
    setTextAttribute(f, UNUM_NEGATIVE_SUFFIX, suffix, error);
  }
  if (overrides_ & kPositiveCurrencyFormat) {
    std::u16string prefix, suffix;
    expandPattern(*patternByIndex(kPositiveCurrency, positiveCurrencyFormat_), token, minus, prefix, suffix);
    setTextAttribute(f, UNUM_POSITIVE_PREFIX, prefix, error);
    setTextAttribute(f, UNUM_POSITIVE_SUFFIX, suffix, error);
  }
  // 3-4. The token the platform's own patterns expand.
  currencyMode_ = mode;
  setSymbolText(f, UNUM_CURRENCY_SYMBOL, token, error);
  // 5. The currency separators.
  if (overrides_ & kCurrencyDecimalSeparator) setSymbolText(f, UNUM_MONETARY_SEPARATOR_SYMBOL, decimalSeparator_, error);
  if (overrides_ & kCurrencyGroupingSeparator) {
    setSymbolText(f, UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL, groupingSeparator_, error);
  }
  // 6. What both kinds share.
  applyCommon(error);
  unum_setDoubleAttribute(f, UNUM_ROUNDING_INCREMENT, 0);
  // Success writes kNoError over whatever status held, a warning included.
  if (status) *status = U_FAILURE(error) ? kPlatformApiFailed : kNoError;
}

void NumberFormatEngine::apply(int32_t* status) {
  if (!formatter_) {
    // A setter called before init ends here with an error, yet its value and bit are already
    // stored, and the apply inside init takes them up.
    if (status) *status = kIllegalArgumentError;
    return;
  }
  if (kind_ == kCurrency) {
    // Reapplying returns to the ISO code; formatCurrency switches to the symbol when a caller asks
    // for it.
    applyCurrency(1, status);
    return;
  }
  UNumberFormat* f = formatter_.get();
  UErrorCode error = U_ZERO_ERROR;
  if (overrides_ & kNegativeNumberFormat) {
    std::u16string prefix, suffix;
    expandPattern(*patternByIndex(kNegativeNumber, negativeNumberFormat_), u"", negativeSymbol(), prefix, suffix);
    setTextAttribute(f, UNUM_NEGATIVE_PREFIX, prefix, error);
    setTextAttribute(f, UNUM_NEGATIVE_SUFFIX, suffix, error);
  }
  if (overrides_ & kDecimalSeparator) setSymbolText(f, UNUM_DECIMAL_SEPARATOR_SYMBOL, decimalSeparator_, error);
  if (overrides_ & kGroupingSeparator) setSymbolText(f, UNUM_GROUPING_SEPARATOR_SYMBOL, groupingSeparator_, error);
  applyCommon(error);
  if (status) *status = U_FAILURE(error) ? kPlatformApiFailed : kNoError;
}

// A refused value leaves the earlier override, its bit and the formatter as they were. The setters
// below keep the same order: check where there is something to check, store, set the bit, apply.
void NumberFormatEngine::setFractionalDigits(int32_t value, int32_t* status) {
  if (value < 0) {
    if (status) *status = kIllegalArgumentError;
    return;
  }
  fractionalDigits_ = value;
  overrides_ |= kFractionalDigits;
  apply(status);
}

void NumberFormatEngine::setUseGrouping(bool value, int32_t* status) {
  useGrouping_ = value;
  overrides_ |= kUseGrouping;
  apply(status);
}

void NumberFormatEngine::setDigitsType(uint32_t value, int32_t* status) {
  // The digits run from value to value + 9, so 0x10FFF6 is the last start that stays within
  // Unicode's limit of 0x10FFFF.
  if (value > 0x10FFF6 || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF) {
    if (status) *status = kInvalidAttrValue;
    return;
  }
  zeroDigit_ = value;
  overrides_ |= kDigitsType;
  // apply does not hand the digit to ICU. substituteDigits puts it in after formatting, and parse
  // reads it through digitsType.
  apply(status);
}

// Negative values, and the locales whose formats cannot be rebuilt from the table, are refused before the range.
bool NumberFormatEngine::refusesFormatIndex(int32_t value, int32_t* status) const {
  if (value < 0) {
    if (status) *status = kIllegalArgumentError;
    return true;
  }
  // The resolved locale decides, not the requested one.
  std::string actual = resolution_.actual() ? resolution_.actual()->text() : "";
  for (const char* id : {"en-IN", "or-IN", "ml-IN", "kn-IN", "ur-IN"}) {
    if (actual == id) {
      if (status) *status = kUnsupportedError;
      return true;
    }
  }
  return false;
}

void NumberFormatEngine::setNegativeNumberFormat(int32_t value, int32_t* status) {
  if (refusesFormatIndex(value, status)) return;
  // 4 is the last negative number index in kPatterns; the limits 15 and 3 in the next two setters
  // are the last indexes of their kinds.
  if (value > 4) {
    if (status) *status = kInvalidAttrValue;
    return;
  }
  negativeNumberFormat_ = value;
  overrides_ |= kNegativeNumberFormat;
  apply(status);
}

void NumberFormatEngine::setNegativeCurrencyFormat(int32_t value, int32_t* status) {
  if (refusesFormatIndex(value, status)) return;
  if (value > 15) {
    if (status) *status = kInvalidAttrValue;
    return;
  }
  negativeCurrencyFormat_ = value;
  overrides_ |= kNegativeCurrencyFormat;
  apply(status);
}

void NumberFormatEngine::setPositiveCurrencyFormat(int32_t value, int32_t* status) {
  if (refusesFormatIndex(value, status)) return;
  if (value > 3) {
    if (status) *status = kInvalidAttrValue;
    return;
  }
  positiveCurrencyFormat_ = value;
  overrides_ |= kPositiveCurrencyFormat;
  apply(status);
}

namespace {
// Cuts value at the first NUL before measuring it, so a text that starts with a NUL counts as
// empty. Lengths are in UTF-16 units. False tells the setter not to reapply, with the field and
// its bit unchanged.
bool storeText(std::u16string& field, uint32_t& overrides, uint32_t bit, const std::u16string& value, size_t least,
               size_t most, int32_t* status) {
  std::u16string text = value.substr(0, value.find(u'\0'));
  if (text.size() < least || text.size() > most) {
    if (status) *status = kIllegalArgumentError;
    return false;
  }
  field = text;
  overrides |= bit;
  return true;
}
}  // namespace

void NumberFormatEngine::setDecimalSeparator(const std::u16string& value, int32_t* status) {
  uint32_t bit = kind_ == kCurrency ? kCurrencyDecimalSeparator : kDecimalSeparator;
  if (storeText(decimalSeparator_, overrides_, bit, value, 1, 3, status)) apply(status);
}

void NumberFormatEngine::setGroupingSeparator(const std::u16string& value, int32_t* status) {
  uint32_t bit = kind_ == kCurrency ? kCurrencyGroupingSeparator : kGroupingSeparator;
  // An empty separator is allowed here, unlike for the decimal one. matchesAt does not match an
  // empty token, so parsing then steps over no separators.
  if (storeText(groupingSeparator_, overrides_, bit, value, 0, 3, status)) apply(status);
}

void NumberFormatEngine::setNegativeSymbol(const std::u16string& value, int32_t* status) {
  if (storeText(negativeSymbol_, overrides_, kNegativeSymbol, value, 1, 3, status)) apply(status);
}

void NumberFormatEngine::setCurrencySymbol(const std::u16string& value, int32_t* status) {
  if (storeText(currencySymbol_, overrides_, kCurrencySymbol, value, 0, 127, status)) apply(status);
}

void NumberFormatEngine::setCurrencyIsoCode(const std::u16string& value, int32_t* status) {
  std::u16string text = textBeforeNul(value);
  bool letters = text.size() == 3;
  // Three capitals from A to Z are required: "usd" is refused, not converted. The code is not
  // looked up in a list.
  for (char16_t c : text) letters = letters && c >= u'A' && c <= u'Z';
  if (!letters) {
    if (status) *status = kIllegalArgumentError;
    return;
  }
  currencyIsoCode_ = text;
  overrides_ |= kCurrencyIsoCode;
  apply(status);
}

void NumberFormatEngine::setGroupingPattern(const std::u16string& value, int32_t* status) {
  std::u16string text = textBeforeNul(value);
  if (!validGroupingPattern(text)) {
    if (status) *status = kIllegalArgumentError;
    return;
  }
  groupingPattern_ = text;
  overrides_ |= kGroupingPattern;
  apply(status);
}

void NumberFormatEngine::setLeadingZero(bool value, int32_t* status) {
  leadingZero_ = value;
  overrides_ |= kLeadingZero;
  apply(status);
}

void NumberFormatEngine::setTrailingZeros(bool value, int32_t* status) {
  trailingZeros_ = value;
  overrides_ |= kTrailingZeros;
  apply(status);
}

std::u16string NumberFormatEngine::substituteDigits(std::u16string text) const {
  if (!(overrides_ & kDigitsType)) return text;
  std::u16string zero = platformSymbol(UNUM_ZERO_DIGIT_SYMBOL);
  char16_t z = zero.empty() ? u'0' : zero[0];
  if (zeroDigit_ == z) return text;
  std::u16string out;
  for (char16_t c : text) {
    if (c >= z && c <= z + 9) {
      // ICU wrote the digits counted from z. With z = '0' and zeroDigit_ = 0x0660, '5' becomes
      // 0x0665.
      uint32_t cp = zeroDigit_ + uint32_t(c - z);
      if (cp > 0xFFFF) {
        // Above 0xFFFF the digit needs a surrogate pair: 0x104A0 less 0x10000 is 0x4A0, which
        // gives D801 and DCA0.
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
      } else {
        out += char16_t(cp);
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string NumberFormatEngine::formatNumber(double value, int32_t* status) const {
  // NaN is answered before the formatter is looked at and leaves status untouched.
  if (std::isnan(value)) return u"NaN";
  if (!formatter_) {
    if (status) *status = kPlatformApiFailed;
    return {};
  }
  UChar buffer[1024];
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = unum_formatDouble(formatter_.get(), value, buffer, 1024, nullptr, &error);
  // A text of more than 1024 units overflows the buffer and counts as a failure too, with an empty
  // result.
  if (U_FAILURE(error)) {
    if (status) *status = kPlatformApiFailed;
    return {};
  }
  if (status) *status = kNoError;
  return substituteDigits(std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n)));
}

// Hands the integer to ICU as it is. Through formatNumber, 9007199254740993 (2^53 + 1) would first
// be rounded to 9007199254740992.
std::u16string NumberFormatEngine::formatInt(int64_t value, int32_t* status) const {
  if (!formatter_) {
    if (status) *status = kPlatformApiFailed;
    return {};
  }
  UChar buffer[1024];
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = unum_formatInt64(formatter_.get(), value, buffer, 1024, nullptr, &error);
  if (U_FAILURE(error)) {
    if (status) *status = kPlatformApiFailed;
    return {};
  }
  if (status) *status = kNoError;
  return substituteDigits(std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n)));
}

std::u16string NumberFormatEngine::formatCurrency(double value, bool withSymbol, int32_t* status) {
  if (std::isnan(value)) return u"NaN";
  int mode = withSymbol ? 0 : 1;
  if (kind_ == kCurrency && formatter_ && currencyMode_ != mode) {
    // The setters leave the formatter in ISO mode, so the first call with the symbol after a
    // change rebuilds the affixes and later ones reuse them. The outcome stays local; the caller
    // gets the status of the formatting.
    int32_t applied = kNoError;
    applyCurrency(mode, &applied);
  }
  return formatNumber(value, status);
}

// NOTE: accumulating the digits in doubles (whole * 10 + digit, fraction / 10^k) rounds twice and misses the
// nearest double for about one decimal in 160 ("3.563" read one unit in the last place high); the buffer is read
// correctly rounded instead, which agrees wherever the accumulation was exact.
bool NumberFormatEngine::parseDecimalAscii(const std::string& buffer, double& value) {
  // scanAttempt passes digits without a sign; a leading "-" is accepted as well and negates the
  // result.
  size_t i = buffer.empty() || buffer[0] != '-' ? 0 : 1;
  bool any = false, point = false;
  size_t stop = i;
  for (; stop < buffer.size(); ++stop) {
    char c = buffer[stop];
    // A second "." or another character ends the number and the rest is ignored, so "1.2.3" reads
    // as 1.2.
    if (c == '.' && !point) point = true;
    else if (c >= '0' && c <= '9') any = true;
    else break;
  }
  if (!any) return false;
  // from_chars takes no leading "." and no sign: read "0" + the digits, negate after.
  std::string digits = "0" + buffer.substr(i, stop - i);
  double v = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed);
  if (error != std::errc() && error != std::errc::result_out_of_range) return false;
  if (error == std::errc::result_out_of_range) v = HUGE_VAL;
  value = i == 1 ? -v : v;
  return true;
}

// What every attempt of one scan reads from the engine.
struct NumberFormatEngine::ScanSettings {
  // An empty group matches nothing. opening and closing are "(" and ")" for format 0 and the
  // negative symbol for the others.
  std::u16string group, decimal, opening, closing;
  uint32_t zero = u'0';
  int32_t format = 1;
  // The value a sign that was found puts into prefixSign or suffixSign in place of 1. With -2 one
  // sign is enough, since -2 + 1 = -1 is negative. With -1, used for parentheses, both are needed:
  // the pair gives -2, and half of it gives 0.
  int mark = -2;
};

// One attempt at s; the numbered steps are the scan's.
bool NumberFormatEngine::scanAttempt(const std::u16string& text, size_t s, ParseMode mode, const ScanSettings& set,
                                     NumberParse& result, int32_t* status) const {
  const size_t end = text.size();
  const std::u16string& group = set.group;
  const std::u16string& decimal = set.decimal;
  const uint32_t zero = set.zero;
  const int32_t format = set.format;
  const int mark = set.mark;
  // parseCurrency scans in Digits mode, which leaves signs and parentheses unread so that they end
  // up in its prefix and suffix.
  const bool affixes = mode != ParseMode::Digits;
  size_t pos = s;
  int prefixSign = 1, suffixSign = 1;
  std::string buffer;
  auto skipSpaces = [&] {
    size_t n = 0;
    while (pos < end && isGlobalizationSpace(codePointAt(text, pos, n))) pos += n;
  };
  auto digitAt = [&](size_t at, size_t& n) -> int {
    // ASCII digits and the scripts of kDigitRanges are read whatever the locale; the engine's own
    // zero adds a digit set that the table lacks.
    uint32_t c = normalizeForParsing(codePointAt(text, at, n));
    if (c >= u'0' && c <= u'9') return int(c - u'0');
    if (c >= zero && c <= zero + 9) return int(c - zero);
    return -1;
  };
  auto bidiAt = [&](size_t at) {
    size_t n = 0;
    return at < end && isBidiEmbedding(codePointAt(text, at, n)) ? n : size_t(0);
  };
  // 3-4. Spaces, then the negative prefix and one space after it.
  if (mode == ParseMode::Whole) skipSpaces();
  if (affixes && format <= 2) {
    // The mark is passed over when the opening follows it; otherwise pos stays where it is.
    size_t at = pos + bidiAt(pos);
    if (size_t m = matchesAt(text, at, end, set.opening)) {
      prefixSign = mark;
      pos = at + m;
      // The space is optional, so "- 5" is read under format 1 and "-5" under format 2.
      if (normalizedSpaceAt(text, pos, end)) pos += 1;
    }
  }
  // 5. Integer digits; one grouping separator between two digits is stepped over.
  bool anyDigit = false, afterDigit = false;
  // Length of a separator that still waits for a digit behind it. With "," as group, "12,x" stops
  // after the comma, and pos goes back by lastGroup to end at 2. Group sizes are not checked:
  // "1,2,3" reads as 123.
  size_t lastGroup = 0;
  while (pos < end) {
    size_t n = 0;
    int d = digitAt(pos, n);
    if (d >= 0) {
      buffer += char('0' + d);
      pos += n;
      anyDigit = afterDigit = true;
      lastGroup = 0;
      continue;
    }
    size_t g = afterDigit ? matchesAt(text, pos, end, group) : 0;
    if (g == 0) break;
    pos += g;
    lastGroup = g;
    afterDigit = false;
  }
  bool endedOnGroup = lastGroup > 0;
  pos -= lastGroup;
  // 6. The decimal part.
  if (!endedOnGroup || !anyDigit) {
    // After a dangling separator no fraction is read: "1,.5" gives 1 and ends before the comma.
    // Otherwise the point may lead, as in ".5", or trail, as in "5.".
    if (size_t m = matchesAt(text, pos, end, decimal)) {
      buffer += '.';
      pos += m;
      size_t n = 0;
      for (int d; pos < end && (d = digitAt(pos, n)) >= 0; pos += n) {
        buffer += char('0' + d);
        anyDigit = true;
      }
    }
  }
  // 7. The negative suffix, with or without one space before it.
  if (affixes && (format == 0 || format >= 3)) {
    // Remembered so that an unpaired ")" can be given back.
    size_t before = pos;
    size_t at = pos + bidiAt(pos);
    if (size_t m = matchesAt(text, at, end, set.closing)) {
      suffixSign = mark;
      pos = at + m;
    } else if (normalizedSpaceAt(text, pos, end)) {
      // Because of this second try, "5 -" is read under format 3 as well as format 4.
      if (size_t m2 = matchesAt(text, pos + 1, end, set.closing)) {
        suffixSign = mark;
        pos = pos + 1 + m2;
      }
    }
    // The sum is 0 under format 0 alone, when one parenthesis is missing. "(5" fails this attempt,
    // while in "5)" the ")" is given back and the number 5 ends at 1.
    if (prefixSign + suffixSign == 0) {
      if (format == 0 && prefixSign == mark) {
        if (status) *status = kParseError;
        return false;
      }
      suffixSign = 1;
      pos = before;
    }
  }
  // 8-9.
  if (mode == ParseMode::Whole) skipSpaces();
  double value = 0;
  if (!anyDigit || !parseDecimalAscii(buffer, value)) {
    if (status) *status = kParseError;
    return false;
  }
  // 10.
  if (prefixSign + suffixSign < 0) value = -value;
  result.value = value;
  // The offsets count units of the input. What stands before start and after end is left for the
  // caller to judge.
  result.start = int32_t(s);
  result.end = int32_t(pos);
  if (status) *status = kNoError;
  return true;
}

// Tries the positions from start onward until an attempt succeeds, so text in front is skipped:
// with "-" as the leading sign, "abc-5" gives -5 and start 3. Under format 0, "(5" fails at 0 and
// gives 5 from position 1, so a caller that wants the whole text read has to look at start and
// end. result changes on success alone.
bool NumberFormatEngine::parse(const std::u16string& input, size_t start, ParseMode mode, NumberParse& result,
                               int32_t* status) const {
  std::u16string text = textBeforeNul(input);
  if (!formatter_ || text.empty()) {
    if (status) *status = kIllegalArgumentError;
    return false;
  }
  if (start >= text.size()) {
    if (status) *status = kParseError;
    return false;
  }
  ScanSettings set;
  set.group = groupingSeparator();
  set.decimal = decimalSeparator();
  set.zero = digitsType();
  // A currency engine gets format 1 here, because its negative layouts are checked in
  // parseCurrency.
  set.format = kind_ == kNumber ? negativeNumberFormat() : 1;
  set.opening = set.format == 0 ? std::u16string(u"(") : negativeSymbol();
  set.closing = set.format == 0 ? std::u16string(u")") : set.opening;
  set.mark = set.format == 0 ? -1 : -2;
  for (size_t s = start; s < text.size(); ++s) {
    if (scanAttempt(text, s, mode, set, result, status)) return true;
  }
  return false;
}

// Finds the bare number first, then turns the text on both sides into a pattern and looks it up.
// With "-" as minus, "-USD 12.50" leaves the prefix "-USD ", which makes "-$ #" with mask 0x20. An
// engine whose format is "-$#" has the same bit, so the result is -12.5 with "USD". result is
// written after the last check, so a failure leaves it as it was.
bool NumberFormatEngine::parseCurrency(const std::u16string& input, CurrencyParse& result, int32_t* status) const {
  // 1. The text without the spaces around it.
  std::u16string text = textBeforeNul(input);
  if (!formatter_) {
    if (status) *status = kIllegalArgumentError;
    return false;
  }
  size_t first = 0, last = text.size();
  size_t n = 0;
  while (first < last && isGlobalizationSpace(codePointAt(text, first, n))) first += n;
  while (last > first) {
    // Going backwards, a surrogate pair has to be entered at its first half for codePointAt to see
    // it whole.
    size_t back = last - 1;
    if (back > first && text[back] >= 0xDC00 && text[back] < 0xE000 && text[back - 1] >= 0xD800 &&
        text[back - 1] < 0xDC00) {
      --back;
    }
    if (!isGlobalizationSpace(codePointAt(text, back, n))) break;
    last = back;
  }
  text = text.substr(first, last - first);
  // 2. The number, and the affixes around it.
  NumberParse number;
  if (!parse(text, 0, ParseMode::Digits, number, status)) return false;
  std::u16string prefix = text.substr(0, size_t(number.start)), suffix = text.substr(size_t(number.end));
  // 3-4. The layout must be a row of the table.
  const std::u16string minus = negativeSymbol();
  const PatternRow* found = patternByText(buildAffixPattern(prefix, suffix, minus));
  if (!found) {
    if (status) *status = kParseError;
    return false;
  }
  bool negative = found->kind == kNegativeCurrency || found->kind == kNegativeNumber;
  // 5. ... and stand where the formatter's own format puts the token and the sign.
  const PatternRow* own = negative ? patternByIndex(kNegativeCurrency, negativeCurrencyFormat())
                                   : patternByIndex(kPositiveCurrency, positiveCurrencyFormat());
  // One shared bit is enough. Under "-$#" (0x20), "-5" passes by its 0xe0 with an empty currency,
  // while "($5)" (0x1) is refused. A bare "5" has 0x300 and fits both positive orders.
  if (!own || (own->mask & found->mask) == 0) {
    if (status) *status = kParseError;
    return false;
  }
  // 6. The currency string: the prefix's stretch, else the suffix's.
  AffixTokens pre = tokenizeAffix(prefix, minus), post = tokenizeAffix(suffix, minus);
  if (pre.stretchStart != std::u16string::npos) {
    result.currency = prefix.substr(pre.stretchStart, pre.stretchEnd - pre.stretchStart);
  } else if (post.stretchStart != std::u16string::npos) {
    result.currency = suffix.substr(post.stretchStart, post.stretchEnd - post.stretchStart);
  } else {
    result.currency.clear();
  }
  // 7.
  result.value = negative ? -std::fabs(number.value) : number.value;
  if (status) *status = kNoError;
  return true;
}

}  // namespace qz::services
