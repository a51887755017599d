// Number and currency formatting and parsing for a locale: the properties a script sets are kept here, every other
// one is read from the platform's number formatter for the resolved locale, and one long-lived platform formatter
// gets them all after each change. Negative and currency patterns, the currency token and national digits are
// applied by this engine; parsing is the engine's own scan of the text with the same separators and signs.
#pragma once

#include <unicode/unum.h>

#include <cstdint>
#include <memory>
#include <string>

#include "services/globalization/LocaleResolution.h"

namespace qz::services {

// How a scan treats what surrounds the number: whole skips spaces and reads the negative affixes, search reads the
// affixes only, digits (currency text) reads neither.
enum class ParseMode { Whole, Search, Digits };

struct NumberParse {
  double value = 0;
  int32_t start = 0;  ///< where the successful attempt began
  int32_t end = 0;    ///< after the last unit consumed, affixes and spaces included
};

struct CurrencyParse {
  double value = 0;
  std::u16string currency;  ///< the currency stretch of the affixes; empty when there was none
};

class NumberFormatEngine {
 public:
  enum Kind : int32_t { kNumber = 1, kCurrency = 2 };
  enum Override : uint32_t {
    kFractionalDigits = 0x1,
    kUseGrouping = 0x2,
    kDigitsType = 0x4,
    kNegativeNumberFormat = 0x8,
    kDecimalSeparator = 0x10,
    kGroupingSeparator = 0x20,
    kCurrencySymbol = 0x40,
    kGroupingPattern = 0x80,
    kCurrencyDecimalSeparator = 0x100,
    kCurrencyGroupingSeparator = 0x200,
    kNegativeSymbol = 0x400,
    kNegativeCurrencyFormat = 0x800,
    kPositiveCurrencyFormat = 0x1000,
    kLeadingZero = 0x2000,
    kTrailingZeros = 0x4000,
    kCurrencyIsoCode = 0x8000,
  };

  NumberFormatEngine();
  ~NumberFormatEngine();
  NumberFormatEngine(const NumberFormatEngine&) = delete;
  NumberFormatEngine& operator=(const NumberFormatEngine&) = delete;

  // False when the locale cannot be resolved or the platform formatter cannot be made. A currency engine formats
  // in the platform's currency style and takes the currency separators under the number separators' names.
  bool init(const char* requestedId, int32_t* status, Kind kind = kNumber);
  Kind kind() const { return kind_; }
  const LocaleResolution& resolution() const { return resolution_; }

  // Getters: the set value, else the platform's.
  int32_t fractionalDigits() const;
  bool useGrouping() const;
  uint32_t digitsType() const;
  int32_t negativeNumberFormat() const;
  std::u16string decimalSeparator() const;
  std::u16string groupingSeparator() const;
  std::u16string negativeSymbol() const;
  std::u16string groupingPattern() const;
  bool leadingZero() const;
  bool trailingZeros() const;
  // Currency engines: the set value, else the platform's (U+00A4 and "XXX" when it has none).
  std::u16string currencySymbol() const;
  std::u16string currencyIsoCode() const;
  int32_t negativeCurrencyFormat() const;
  int32_t positiveCurrencyFormat() const;

  // Setters report their status; a refused value changes nothing.
  void setFractionalDigits(int32_t value, int32_t* status);
  void setUseGrouping(bool value, int32_t* status);
  void setDigitsType(uint32_t value, int32_t* status);
  void setNegativeNumberFormat(int32_t value, int32_t* status);
  void setDecimalSeparator(const std::u16string& value, int32_t* status);
  void setGroupingSeparator(const std::u16string& value, int32_t* status);
  void setNegativeSymbol(const std::u16string& value, int32_t* status);
  void setGroupingPattern(const std::u16string& value, int32_t* status);
  void setLeadingZero(bool value, int32_t* status);
  void setTrailingZeros(bool value, int32_t* status);
  void setCurrencySymbol(const std::u16string& value, int32_t* status);
  // Exactly three letters A-Z.
  void setCurrencyIsoCode(const std::u16string& value, int32_t* status);
  void setNegativeCurrencyFormat(int32_t value, int32_t* status);
  void setPositiveCurrencyFormat(int32_t value, int32_t* status);

  std::u16string formatNumber(double value, int32_t* status) const;
  std::u16string formatInt(int64_t value, int32_t* status) const;
  // A currency engine's amount, with the currency symbol or (withSymbol false) the ISO code as its token.
  std::u16string formatCurrency(double value, bool withSymbol, int32_t* status);

  // Scans text from start for a number with this engine's separators, signs and digits; attempts move on one unit
  // at a time until one succeeds. False with the last attempt's status otherwise.
  bool parse(const std::u16string& text, size_t start, ParseMode mode, NumberParse& result, int32_t* status) const;
  // The amount of a currency text whose layout fits this engine's currency formats.
  bool parseCurrency(const std::u16string& text, CurrencyParse& result, int32_t* status) const;

  static bool validGroupingPattern(const std::u16string& pattern);
  // The value of an ASCII buffer of digits with at most one "." (an optional leading "-"), correctly rounded;
  // false without any digit.
  static bool parseDecimalAscii(const std::string& buffer, double& value);

 private:
  struct Closer {
    void operator()(UNumberFormat* f) const { unum_close(f); }
  };
  using Formatter = std::unique_ptr<UNumberFormat, Closer>;
  Formatter platformQuery() const;
  const UNumberFormat* platformDefaults() const;
  std::u16string platformText(UNumberFormatTextAttribute attribute) const;
  int32_t platformFormatIndex(bool positive, int kind) const;
  bool refusesFormatIndex(int32_t value, int32_t* status) const;
  void applyCurrency(int mode, int32_t* status);
  void applyCommon(UErrorCode& error);
  struct ScanSettings;
  bool scanAttempt(const std::u16string& text, size_t s, ParseMode mode, const ScanSettings& settings,
                   NumberParse& result, int32_t* status) const;
  std::u16string platformSymbol(UNumberFormatSymbol symbol) const;
  int32_t platformAttribute(UNumberFormatAttribute attribute) const;
  void apply(int32_t* status);
  std::u16string substituteDigits(std::u16string text) const;

  uint32_t overrides_ = 0;
  bool useGrouping_ = false, leadingZero_ = false, trailingZeros_ = false;
  int32_t fractionalDigits_ = -1;
  uint32_t zeroDigit_ = 0;
  int32_t negativeNumberFormat_ = -1;
  int32_t negativeCurrencyFormat_ = -1;
  int32_t positiveCurrencyFormat_ = -1;
  Kind kind_ = kNumber;
  int currencyMode_ = 1;  ///< the token the long-lived formatter uses now: 0 symbol, 1 ISO code
  std::u16string decimalSeparator_, groupingSeparator_, negativeSymbol_, groupingPattern_;
  std::u16string currencySymbol_, currencyIsoCode_;
  std::string locale_;
  LocaleResolution resolution_;
  Formatter formatter_;
  mutable Formatter defaults_;  ///< the platform's own formatter for the locale, never changed; made on first query
};

}  // namespace qz::services
