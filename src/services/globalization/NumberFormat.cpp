#include "services/globalization/NumberFormat.h"

#include <cmath>
#include <cstring>

namespace qz::services {

namespace {

// The negative-number rows of the format pattern table: "#" the number, "-" the negative symbol.
struct PatternRow {
  const char16_t* text;
  int32_t index;
};
constexpr PatternRow kNegativeNumberPatterns[] = {
    {u"(#)", 0}, {u"(# )", 0}, {u"( #)", 0}, {u"-#", 1}, {u"- #", 2}, {u"#-", 3}, {u"# -", 4},
};

const char16_t* negativeNumberPattern(int32_t index) {
  for (const auto& row : kNegativeNumberPatterns) {
    if (row.index == index) return row.text;
  }
  return nullptr;
}

std::u16string textBeforeNul(const std::u16string& s) { return s.substr(0, s.find(u'\0')); }

bool isSpace(char16_t c) { return c == u' ' || c == 0x00A0 || c == 0x202F || c == 0x3000; }

// An affix as pattern characters: "(" ")" " " "-" at either end, one "$" for whatever stands between.
std::u16string tokenizeAffix(const std::u16string& affix, const std::u16string& minus) {
  size_t i = 0, j = affix.size();
  if (i < j && affix[i] >= 0x202A && affix[i] <= 0x202E) ++i;
  std::u16string lead, trail;
  auto take = [&](bool front, std::u16string& out) {
    if (i >= j) return;
    size_t at = front ? i : j - 1;
    char16_t c = affix[at];
    bool marker = false;
    if (!minus.empty() && j - i >= minus.size() &&
        affix.compare(front ? i : j - minus.size(), minus.size(), minus) == 0) {
      out += u'-';
      if (front) i += minus.size(); else j -= minus.size();
      marker = true;
    } else if (c == u'(' || c == u')') {
      out += c;
      if (front) ++i; else --j;
      marker = true;
    } else if (isSpace(c)) {
      out += u' ';
      if (front) ++i; else --j;
    }
    if (marker && i < j && isSpace(affix[front ? i : j - 1])) {
      if (front) { out += u' '; ++i; } else { out.insert(out.begin(), u' '); --j; }
    }
  };
  take(true, lead);
  take(false, trail);
  std::u16string result = lead;
  if (i < j) result += u'$';
  return result + trail;
}

}  // namespace

NumberFormatEngine::NumberFormatEngine() = default;
NumberFormatEngine::~NumberFormatEngine() = default;

bool NumberFormatEngine::init(const char* requestedId, int32_t* status) {
  auto requested = LocaleIdRecord::create(requestedId, status);
  if (!requested) return false;
  if (!resolution_.init(requested.get(), kNumberFormatService, status)) return false;
  const auto& platform = resolution_.actual()->platformLocale();
  locale_ = platform ? *platform : "";
  UErrorCode error = U_ZERO_ERROR;
  formatter_.reset(unum_open(UNUM_DECIMAL, nullptr, 0, locale_.c_str(), nullptr, &error));
  if (U_FAILURE(error)) {
    formatter_.reset();
    mergeStatus(status, kPlatformApiFailed);
    return false;
  }
  int32_t applied = kNoError;
  apply(&applied);
  mergeStatus(status, applied);
  return true;
}

NumberFormatEngine::Formatter NumberFormatEngine::platformQuery() const {
  UErrorCode error = U_ZERO_ERROR;
  Formatter f(unum_open(UNUM_DECIMAL, nullptr, 0, locale_.c_str(), nullptr, &error));
  if (U_FAILURE(error)) f.reset();
  return f;
}

std::u16string NumberFormatEngine::platformSymbol(UNumberFormatSymbol symbol) const {
  Formatter f = platformQuery();
  if (!f) return {};
  UChar buffer[64];
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = unum_getSymbol(f.get(), symbol, buffer, 64, &error);
  if (U_FAILURE(error) || n < 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n));
}

int32_t NumberFormatEngine::platformAttribute(UNumberFormatAttribute attribute) const {
  Formatter f = platformQuery();
  return f ? unum_getAttribute(f.get(), attribute) : 0;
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
  if (zero.size() >= 2 && zero[0] >= 0xD800 && zero[0] < 0xDC00) {
    return 0x10000u + ((uint32_t(zero[0]) - 0xD800u) << 10) + (uint32_t(zero[1]) - 0xDC00u);
  }
  return zero[0];
}

int32_t NumberFormatEngine::negativeNumberFormat() const {
  if (overrides_ & kNegativeNumberFormat) return negativeNumberFormat_;
  Formatter f = platformQuery();
  if (!f) return 1;
  auto text = [&](UNumberFormatTextAttribute attribute) {
    UChar buffer[64];
    UErrorCode error = U_ZERO_ERROR;
    int32_t n = unum_getTextAttribute(f.get(), attribute, buffer, 64, &error);
    return U_FAILURE(error) ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n));
  };
  std::u16string minus = platformSymbol(UNUM_MINUS_SIGN_SYMBOL);
  std::u16string pattern =
      tokenizeAffix(text(UNUM_NEGATIVE_PREFIX), minus) + u"#" + tokenizeAffix(text(UNUM_NEGATIVE_SUFFIX), minus);
  for (const auto& row : kNegativeNumberPatterns) {
    if (pattern == row.text) return row.index;
  }
  return 1;
}

std::u16string NumberFormatEngine::decimalSeparator() const {
  return (overrides_ & kDecimalSeparator) ? decimalSeparator_ : platformSymbol(UNUM_DECIMAL_SEPARATOR_SYMBOL);
}

std::u16string NumberFormatEngine::groupingSeparator() const {
  return (overrides_ & kGroupingSeparator) ? groupingSeparator_ : platformSymbol(UNUM_GROUPING_SEPARATOR_SYMBOL);
}

std::u16string NumberFormatEngine::negativeSymbol() const {
  return (overrides_ & kNegativeSymbol) ? negativeSymbol_ : platformSymbol(UNUM_MINUS_SIGN_SYMBOL);
}

std::u16string NumberFormatEngine::groupingPattern() const {
  if (overrides_ & kGroupingPattern) return groupingPattern_;
  int32_t p = platformAttribute(UNUM_GROUPING_SIZE);
  int32_t s = platformAttribute(UNUM_SECONDARY_GROUPING_SIZE);
  std::u16string pattern(1, char16_t(u'0' + p));
  if (s > 0 && s != p) pattern += std::u16string(u";") + char16_t(u'0' + s);
  return pattern + u";*";
}

bool NumberFormatEngine::leadingZero() const {
  return (overrides_ & kLeadingZero) ? leadingZero_ : platformAttribute(UNUM_MIN_INTEGER_DIGITS) != 0;
}

bool NumberFormatEngine::trailingZeros() const {
  if (overrides_ & kTrailingZeros) return trailingZeros_;
  return platformAttribute(UNUM_MAX_FRACTION_DIGITS) == platformAttribute(UNUM_MIN_FRACTION_DIGITS);
}

bool NumberFormatEngine::validGroupingPattern(const std::u16string& pattern) {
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

void NumberFormatEngine::apply(int32_t* status) {
  if (!formatter_) {
    if (status) *status = kIllegalArgumentError;
    return;
  }
  UNumberFormat* f = formatter_.get();
  UErrorCode error = U_ZERO_ERROR;
  auto setText = [&](UNumberFormatTextAttribute attribute, const std::u16string& v) {
    unum_setTextAttribute(f, attribute, reinterpret_cast<const UChar*>(v.data()), int32_t(v.size()), &error);
  };
  auto setSymbol = [&](UNumberFormatSymbol symbol, const std::u16string& v) {
    unum_setSymbol(f, symbol, reinterpret_cast<const UChar*>(v.data()), int32_t(v.size()), &error);
  };
  if (overrides_ & kNegativeNumberFormat) {
    std::u16string pattern = negativeNumberPattern(negativeNumberFormat_);
    std::u16string minus = negativeSymbol();
    std::u16string prefix, suffix;
    bool after = false;
    for (char16_t c : pattern) {
      std::u16string& out = after ? suffix : prefix;
      if (c == u'#') after = true;
      else if (c == u'-') out += minus;
      else if (c == u' ' || c == u'(' || c == u')') out += c;
    }
    setText(UNUM_NEGATIVE_PREFIX, prefix);
    setText(UNUM_NEGATIVE_SUFFIX, suffix);
  }
  if (overrides_ & kDecimalSeparator) setSymbol(UNUM_DECIMAL_SEPARATOR_SYMBOL, decimalSeparator_);
  if (overrides_ & kGroupingSeparator) setSymbol(UNUM_GROUPING_SEPARATOR_SYMBOL, groupingSeparator_);
  unum_setAttribute(f, UNUM_GROUPING_USED, useGrouping() ? 1 : 0);
  if (overrides_ & kNegativeSymbol) setSymbol(UNUM_MINUS_SIGN_SYMBOL, negativeSymbol_);
  int32_t digits = fractionalDigits();
  unum_setAttribute(f, UNUM_MAX_FRACTION_DIGITS, digits);
  unum_setAttribute(f, UNUM_MIN_INTEGER_DIGITS, leadingZero() ? 1 : 0);
  unum_setAttribute(f, UNUM_MIN_FRACTION_DIGITS, trailingZeros() ? digits : 0);
  std::u16string pattern = groupingPattern();
  if (!pattern.empty() && pattern[0] >= u'1' && pattern[0] <= u'9') {
    int32_t primary = pattern[0] - u'0';
    int32_t secondary = 1024;
    if (pattern.size() >= 3) secondary = pattern[2] == u'*' ? primary : pattern[2] - u'0';
    unum_setAttribute(f, UNUM_GROUPING_SIZE, primary);
    unum_setAttribute(f, UNUM_SECONDARY_GROUPING_SIZE, secondary);
  }
  if (status) *status = U_FAILURE(error) ? kPlatformApiFailed : kNoError;
}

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
  if (value > 0x10FFF6 || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF) {
    if (status) *status = kInvalidAttrValue;
    return;
  }
  zeroDigit_ = value;
  overrides_ |= kDigitsType;
  apply(status);
}

void NumberFormatEngine::setNegativeNumberFormat(int32_t value, int32_t* status) {
  if (value < 0) {
    if (status) *status = kIllegalArgumentError;
    return;
  }
  // These locales' negative patterns cannot be rebuilt from the table.
  std::string actual = resolution_.actual() ? resolution_.actual()->text() : "";
  for (const char* id : {"en-IN", "or-IN", "ml-IN", "kn-IN", "ur-IN"}) {
    if (actual == id) {
      if (status) *status = kUnsupportedError;
      return;
    }
  }
  if (value > 4) {
    if (status) *status = kInvalidAttrValue;
    return;
  }
  negativeNumberFormat_ = value;
  overrides_ |= kNegativeNumberFormat;
  apply(status);
}

namespace {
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
  if (storeText(decimalSeparator_, overrides_, kDecimalSeparator, value, 1, 3, status)) apply(status);
}

void NumberFormatEngine::setGroupingSeparator(const std::u16string& value, int32_t* status) {
  if (storeText(groupingSeparator_, overrides_, kGroupingSeparator, value, 0, 3, status)) apply(status);
}

void NumberFormatEngine::setNegativeSymbol(const std::u16string& value, int32_t* status) {
  if (storeText(negativeSymbol_, overrides_, kNegativeSymbol, value, 1, 3, status)) apply(status);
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
      uint32_t cp = zeroDigit_ + uint32_t(c - z);
      if (cp > 0xFFFF) {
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
  if (std::isnan(value)) return u"NaN";
  if (!formatter_) {
    if (status) *status = kPlatformApiFailed;
    return {};
  }
  UChar buffer[1024];
  UErrorCode error = U_ZERO_ERROR;
  int32_t n = unum_formatDouble(formatter_.get(), value, buffer, 1024, nullptr, &error);
  if (U_FAILURE(error)) {
    if (status) *status = kPlatformApiFailed;
    return {};
  }
  if (status) *status = kNoError;
  return substituteDigits(std::u16string(reinterpret_cast<const char16_t*>(buffer), size_t(n)));
}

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

}  // namespace qz::services
