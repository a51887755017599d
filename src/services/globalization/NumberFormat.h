// Number formatting for a locale: the properties a script sets are kept here, every other one is read from the
// platform's number formatter for the resolved locale, and one long-lived platform formatter gets them all after
// each change. Negative patterns and national digits are applied by this engine.
#pragma once

#include <unicode/unum.h>

#include <cstdint>
#include <memory>
#include <string>

#include "services/globalization/LocaleResolution.h"

namespace qz::services {

class NumberFormatEngine {
 public:
  enum Override : uint32_t {
    kFractionalDigits = 0x1,
    kUseGrouping = 0x2,
    kDigitsType = 0x4,
    kNegativeNumberFormat = 0x8,
    kDecimalSeparator = 0x10,
    kGroupingSeparator = 0x20,
    kGroupingPattern = 0x80,
    kNegativeSymbol = 0x400,
    kLeadingZero = 0x2000,
    kTrailingZeros = 0x4000,
  };

  NumberFormatEngine();
  ~NumberFormatEngine();
  NumberFormatEngine(const NumberFormatEngine&) = delete;
  NumberFormatEngine& operator=(const NumberFormatEngine&) = delete;

  // False when the locale cannot be resolved or the platform formatter cannot be made.
  bool init(const char* requestedId, int32_t* status);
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

  std::u16string formatNumber(double value, int32_t* status) const;
  std::u16string formatInt(int64_t value, int32_t* status) const;

  static bool validGroupingPattern(const std::u16string& pattern);

 private:
  struct Closer {
    void operator()(UNumberFormat* f) const { unum_close(f); }
  };
  using Formatter = std::unique_ptr<UNumberFormat, Closer>;
  Formatter platformQuery() const;
  std::u16string platformSymbol(UNumberFormatSymbol symbol) const;
  int32_t platformAttribute(UNumberFormatAttribute attribute) const;
  void apply(int32_t* status);
  std::u16string substituteDigits(std::u16string text) const;

  uint32_t overrides_ = 0;
  bool useGrouping_ = false, leadingZero_ = false, trailingZeros_ = false;
  int32_t fractionalDigits_ = -1;
  uint32_t zeroDigit_ = 0;
  int32_t negativeNumberFormat_ = -1;
  std::u16string decimalSeparator_, groupingSeparator_, negativeSymbol_, groupingPattern_;
  std::string locale_;
  LocaleResolution resolution_;
  Formatter formatter_;
};

}  // namespace qz::services
