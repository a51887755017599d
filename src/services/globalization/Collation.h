// Comparison and case mapping in the manner of a locale, over the platform's collation and case services. The
// locale is resolved under "collation"; the current locale's record carries no platform locale, and then the
// locale-independent root rules apply.
#pragma once

#include <cstdint>
#include <string>

#include "services/globalization/LocaleResolution.h"

namespace qz::services {

class CollatorEngine {
 public:
  enum Flag : uint32_t {
    kIgnoreCase = 0x1,
    kIgnoreSymbols = 0x2,
    kIgnoreKanaType = 0x4,
    kIgnoreDiacritics = 0x8,
    kIgnoreCharacterWidth = 0x10,
    kNumericComparison = 0x20,
  };

  // False when the locale cannot be resolved (the class then reports "Constructor Failed").
  bool init(const char* requestedId, int32_t* status);
  // "sorting" clears the five ignore flags, "matching" sets them; both clear numericComparison. False for other
  // modes. No status: a matching collator does not report the flags it cannot honour.
  bool applyMode(const std::string& mode);
  bool flag(Flag f) const { return (flags_ & f) != 0; }
  // Symbols and kana types have no platform option: the flag is kept and "unsupportedError" reported.
  void setFlag(Flag f, bool on, int32_t* status);
  // -1, 0 or 1; texts count up to their first NUL unit.
  int compare(const std::u16string& a, const std::u16string& b, int32_t* status) const;
  const LocaleResolution& resolution() const { return resolution_; }

 private:
  uint32_t flags_ = 0;
  LocaleResolution resolution_;
};

// Upper- or lower-cases text (up to its first NUL unit) for a locale resolved under "collation".
class CaseMapper {
 public:
  bool init(const char* requestedId, int32_t* status);
  std::u16string toUpperCase(const std::u16string& text, int32_t* status) const;
  std::u16string toLowerCase(const std::u16string& text, int32_t* status) const;
  const LocaleResolution& resolution() const { return resolution_; }

 private:
  std::u16string map(const std::u16string& text, bool upper, int32_t* status) const;
  LocaleResolution resolution_;
};

}  // namespace qz::services
