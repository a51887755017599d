/*
 * Compares and case-maps UTF-16 text through ICU. Both classes first resolve a locale in init, and
 * their work then reads that resolution, answering an illegal-argument status when it has no
 * actual record. The collator's options are kept as flag bits and turned into ICU attributes at
 * each comparison, so a changed flag counts from the next call. Status is written on failure only,
 * except in setFlag, so callers should preset it.
 */
#include "services/globalization/Collation.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <memory>

namespace qz::services {

namespace {

// Without a NUL, find answers npos and substr then takes the whole text.
std::u16string upToNul(const std::u16string& s) { return s.substr(0, s.find(u'\0')); }

// The platform locale of a resolved record, or the root rules for the current locale's record.
const char* localeOf(const LocaleResolution& resolution) {
  // The empty name asks ICU for its root rules; a null pointer would select the process's default
  // locale instead.
  const LocaleIdRecord* actual = resolution.actual();
  return actual && actual->platformLocale() ? actual->platformLocale()->c_str() : "";
}

struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};

}  // namespace

bool CollatorEngine::init(const char* requestedId, int32_t* status) {
  auto requested = LocaleIdRecord::create(requestedId, status);
  if (!requested) return false;
  return resolution_.init(requested.get(), kCollationService, status);
}

bool CollatorEngine::applyMode(const std::string& mode) {
  constexpr uint32_t kIgnores = kIgnoreCase | kIgnoreSymbols | kIgnoreKanaType | kIgnoreDiacritics |
                                kIgnoreCharacterWidth;
  // The ignore bits together are 0x1F. From flags 0x21, "matching" gives 0x1F and "sorting" gives
  // 0; an unknown mode changes nothing.
  if (mode == "sorting") {
    flags_ &= ~(kIgnores | kNumericComparison);
  } else if (mode == "matching") {
    flags_ = (flags_ | kIgnores) & ~kNumericComparison;
  } else {
    return false;
  }
  return true;
}

void CollatorEngine::setFlag(Flag f, bool on, int32_t* status) {
  flags_ = on ? (flags_ | f) : (flags_ & ~f);
  if (status) *status = (f == kIgnoreSymbols || f == kIgnoreKanaType) ? kUnsupportedError : kNoError;
}

int CollatorEngine::compare(const std::u16string& a, const std::u16string& b, int32_t* status) const {
  if (!resolution_.actual()) {
    if (status) *status = kIllegalArgumentError;
    return 0;
  }
  std::u16string x = upToNul(a), y = upToNul(b);
  // Settled without opening a collator: an empty text sorts before any other, and two empty ones
  // are equal.
  if (x.empty() || y.empty()) return x.size() == y.size() ? 0 : (x.empty() ? -1 : 1);
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(localeOf(resolution_), &error));
  if (U_FAILURE(error)) {
    if (status) *status = kMemoryAllocationError;
    return 0;
  }
  // Case and width are both third-level differences: ignoring either drops that level, and case comes back as
  // its own level when only width is ignored. Ignoring diacritics leaves the base letters alone.
  UColAttributeValue strength = UCOL_TERTIARY;
  if (flag(kIgnoreCase) || flag(kIgnoreCharacterWidth)) strength = UCOL_SECONDARY;
  // Set last, so it overrides the second level chosen above. With only this flag on, "e" equals
  // "é", yet "e" and "E" still differ through the case level.
  if (flag(kIgnoreDiacritics)) strength = UCOL_PRIMARY;
  ucol_setAttribute(collator.get(), UCOL_STRENGTH, strength, &error);
  if (!flag(kIgnoreCase) && strength != UCOL_TERTIARY) ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_ON, &error);
  // Runs of digits compare by value, which puts "2" before "10".
  if (flag(kNumericComparison)) ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &error);
  UCollationResult r = ucol_strcoll(collator.get(), reinterpret_cast<const UChar*>(x.data()), int32_t(x.size()),
                                    reinterpret_cast<const UChar*>(y.data()), int32_t(y.size()));
  return r == UCOL_EQUAL ? 0 : (r == UCOL_GREATER ? 1 : -1);
}

bool CaseMapper::init(const char* requestedId, int32_t* status) {
  auto requested = LocaleIdRecord::create(requestedId, status);
  if (!requested) return false;
  return resolution_.init(requested.get(), kCollationService, status);
}

std::u16string CaseMapper::toUpperCase(const std::u16string& text, int32_t* status) const {
  return map(text, true, status);
}

std::u16string CaseMapper::toLowerCase(const std::u16string& text, int32_t* status) const {
  return map(text, false, status);
}

std::u16string CaseMapper::map(const std::u16string& text, bool upper, int32_t* status) const {
  if (!resolution_.actual()) {
    if (status) *status = kIllegalArgumentError;
    return {};
  }
  std::u16string source = upToNul(text);
  if (source.empty()) return {};
  const char* locale = localeOf(resolution_);
  auto run = [&](UChar* out, int32_t capacity, UErrorCode* error) {
    const UChar* in = reinterpret_cast<const UChar*>(source.data());
    return upper ? u_strToUpper(out, capacity, in, int32_t(source.size()), locale, error)
                 : u_strToLower(out, capacity, in, int32_t(source.size()), locale, error);
  };
  // Size first, then the text.
  UErrorCode error = U_ZERO_ERROR;
  // Case mapping can change the length ("straße" becomes "STRASSE", 6 units to 7), so the source
  // size cannot serve. With no buffer, the overflow error is the expected answer here.
  int32_t needed = run(nullptr, 0, &error);
  if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) {
    if (status) *status = kPlatformApiFailed;
    return {};
  }
  std::u16string result(size_t(needed), u'\0');
  // ICU functions return at once when handed a failure code, so the overflow of the sizing call
  // must be cleared.
  error = U_ZERO_ERROR;
  run(reinterpret_cast<UChar*>(result.data()), needed, &error);
  // The buffer has no room for a closing NUL; ICU reports that as a warning, which U_FAILURE does
  // not count.
  if (U_FAILURE(error)) {
    if (status) *status = kBufferOverflowError;
    return {};
  }
  return result;
}

}  // namespace qz::services
