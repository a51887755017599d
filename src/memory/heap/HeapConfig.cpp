/*
 * Turns text from two environment variables and from collector option strings into fields of the
 * page heap's configuration record. Defaults are filled in first and the environment is applied
 * over them; options come later, one parseOption call per string. Each value passes through a
 * strict parser that takes the whole text or nothing and writes its output only on success, so a
 * rejected value leaves the earlier setting in force. Limits go through the integer parser,
 * factors and shares through the floating-point one.
 */
#include "memory/heap/HeapConfig.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A whole decimal number (sign, digits, fraction, exponent) and nothing
// else; rejects hexadecimal, "inf" and "nan", which strtod would take.
bool parseWholeNumber(const char* text, double& value) {
  if (!text) return false;
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
  }
  // At least one digit is required on either side of the point: "5." and ".5" pass, "." and "+" do
  // not.
  if (!digits) return false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (!std::isdigit(static_cast<unsigned char>(*e))) return false;
    while (std::isdigit(static_cast<unsigned char>(*e))) ++e;
    p = e;
  }
  if (*p != '\0') return false;
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // The scan above must agree with strtod on where the number ends, which fails if the locale uses
  // another decimal point. The finite check catches overflow: "1e999" is well formed but converts
  // to infinity.
  if (end != p || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// One number of a comma list: copies up to the next comma or the end.
bool parseListNumber(const char*& cursor, double& value) {
  // On success the cursor rests on the comma or the terminator, never past it, and the caller
  // steps over the comma. An empty item, as after a trailing comma, is refused, as is one of 64 or
  // more characters.
  const char* comma = std::strchr(cursor, ',');
  size_t length = comma ? static_cast<size_t>(comma - cursor) : std::strlen(cursor);
  if (length == 0 || length >= 64) return false;
  char buffer[64];
  std::memcpy(buffer, cursor, length);
  buffer[length] = '\0';
  if (!parseWholeNumber(buffer, value)) return false;
  cursor += length;
  return true;
}

// "-load=L1,T1,L2,T2,...[,Ln]": all or nothing.
bool parseLoadList(const char* text, PageHeapConfig& config) {
  // Values collect in local arrays so that an error late in the list leaves config untouched.
  double loads[PageHeapConfig::kLoadEntries];
  double cutoffs[PageHeapConfig::kLoadEntries];
  int entries = 0;
  const char* p = text;
  for (;;) {
    if (entries == PageHeapConfig::kLoadEntries) return false;  // an eighth entry
    double load = 0;
    if (!parseListNumber(p, load) || load <= 1.0) return false;
    loads[entries] = load;
    cutoffs[entries] = DBL_MAX;
    ++entries;
    if (*p == '\0') break;  // a single load factor ends the list
    ++p;                    // the comma
    double cutoff = 0;
    if (!parseListNumber(p, cutoff) || cutoff < 0.0) return false;
    cutoffs[entries - 1] = cutoff;
    if (*p == '\0') break;
    ++p;
  }
  // The last listed factor has no upper bound, even if a cut-off was given. "2,10,1.5,50" yields 2
  // up to 10 MB and 1.5 beyond it; the 50 is dropped. Entries after the list keep their old
  // values.
  cutoffs[entries - 1] = DBL_MAX;
  for (int i = 0; i < entries; ++i) {
    config.loadFactors[i] = loads[i];
    config.loadCutoffsMb[i] = cutoffs[i];
  }
  return true;
}

void applyEnvironmentLimit(const char* name, uint64_t& field) {
  const char* text = getEnvironmentValue(name);
  if (!text) return;
  uint64_t value = 0;
  // A value we cannot read keeps the default: reading "abc" as 0 would set
  // a hard limit of nothing and abort the first allocation.
  if (parseLimitValue(text, value)) field = value;
}

}  // namespace

bool parseLimitValue(const char* text, uint64_t& value) {
  // Null arrives here when an option that needs a value is the last word, and so becomes a
  // malformed option.
  if (!text) return false;
  const char* p = text;
  while (isBlank(*p)) ++p;
  if (*p == '+') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t v = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With v at
    // 1844674407370955161, a digit of 5 just fits the 64-bit maximum and a 6 is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
    ++p;
  }
  while (isBlank(*p)) ++p;
  if (*p != '\0') return false;
  value = v;
  return true;
}

PageHeapConfig::PageHeapConfig(NoEnvironment) {
  // Paired by index with loadFactors: 2.5 applies up to 10 MB, 2.0 up to 25 MB, and 1.125 above
  // 300 MB.
  const double cutoffs[kLoadEntries] = {10, 25, 50, 75, 150, 300, DBL_MAX};
  for (int i = 0; i < kLoadEntries; ++i) loadCutoffsMb[i] = cutoffs[i];
}

PageHeapConfig::PageHeapConfig() : PageHeapConfig(NoEnvironment{}) {
  applyEnvironmentLimit("QZGC_HEAP_LIMIT", hardLimit);
  applyEnvironmentLimit("QZGC_HEAP_SOFT_LIMIT", softLimit);
}

PageHeapConfig PageHeapConfig::defaultsWithoutEnvironment() { return PageHeapConfig(NoEnvironment{}); }

const char* matchOptionPrefix(const char* text, const char* name, const char* nextArg) {
  if (!text || !name) return nullptr;
  size_t length = std::strlen(name);
  if (std::strncmp(text, name, length) != 0) return nullptr;
  // Only an exact match uses nextArg. "-memlimit=" yields an empty string instead, which the
  // number parsers reject.
  if (text[length] == '\0') return nextArg;
  const char* p = text + length;
  while (*p == '=' || *p == ' ' || *p == '\t') ++p;
  return p;
}

bool PageHeapConfig::parseOption(const char* option, bool& malformed, const char* nextArg) {
  malformed = false;
  if (!option) return false;
  if (std::strcmp(option, "-memstats") == 0) {
    collectorStats = sweepReport = true;
    return true;
  }
  if (std::strcmp(option, "-memstats-verbose") == 0) {
    collectorStats = sweepReport = verbose = true;
    return true;
  }
  if (std::strncmp(option, "-memlimit", 9) == 0) {
    const char* value = matchOptionPrefix(option, "-memlimit", nextArg);
    uint64_t pages = 0;
    // Only a plain number is taken: text read as 0 would be a limit of nothing.
    if (!parseLimitValue(value, pages)) {
      malformed = true;
    } else {
      hardLimit = pages;
    }
    return true;
  }
  if (std::strcmp(option, "-eagersweep") == 0) {
    eagerSweep = true;
    return true;
  }
  // "-loadCeiling" also begins with "-load", so it must be told apart first; otherwise
  // "Ceiling=1.2" would be parsed as a load list and rejected.
  bool isCeiling = std::strncmp(option, "-loadCeiling", 12) == 0;
  if (!isCeiling && std::strncmp(option, "-load", 5) == 0) {
    const char* value = matchOptionPrefix(option, "-load", nextArg);
    PageHeapConfig trial = *this;
    if (!value || !parseLoadList(value, trial)) {
      malformed = true;
    } else {
      *this = trial;
    }
    return true;
  }
  if (isCeiling) {
    const char* value = matchOptionPrefix(option, "-loadCeiling", nextArg);
    double ceiling = 0;
    if (!parseWholeNumber(value, ceiling) || ceiling < 1.0) {
      malformed = true;
    } else {
      loadCeiling = ceiling;
    }
    return true;
  }
  if (std::strncmp(option, "-gcwork", 7) == 0) {
    const char* value = matchOptionPrefix(option, "-gcwork", nextArg);
    double work = 0;
    if (!parseWholeNumber(value, work) || !(work > 0.0 && work <= 1.0)) {
      malformed = true;
    } else {
      workShare = work;
    }
    return true;
  }
  return false;
}

}  // namespace qz
