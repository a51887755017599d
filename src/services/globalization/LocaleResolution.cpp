/*
 * Picks the locale a service object works with by scoring the requested identifier against the
 * platform's list. LocaleResolution::init copies the request and hands it to resolveActualLocale,
 * which scores the registry entries with matchScore, takes the best one at or above kMatchScore
 * and carries the requested keywords over, or else falls back to the platform's current locale.
 * The registry is shared by the process: it fills under a lock on first use and is read without
 * the lock afterwards. Through matchLocaleIds the same score also orders the lists of
 * determinePreferredLocales.
 */
#include "services/globalization/LocaleResolution.h"

#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace qz::services {

namespace {

std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string> keywordNames(const LocaleIdRecord& record) {
  std::vector<std::string> names;
  int32_t status = kNoError;
  int count = LocaleIdRecord::countKeywords(&record, &status);
  for (int i = 0; i < count; ++i) {
    char name[32];
    status = kNoError;
    if (LocaleIdRecord::getKeyword(&record, i, name, sizeof name, &status) > 0) names.emplace_back(name);
  }
  return names;
}

bool sameKeyword(const LocaleIdRecord& a, const LocaleIdRecord& b, const std::string& name) {
  auto va = a.keywordValue(name);
  auto vb = b.keywordValue(name);
  return va && vb && *va == *vb;
}

// Calendars the platform's calendar service knows.
bool knownCalendar(const std::string& value) {
  UErrorCode error = U_ZERO_ERROR;
  UEnumeration* all = ucal_getKeywordValuesForLocale("calendar", "", false, &error);
  if (U_FAILURE(error)) return false;
  bool found = false;
  while (const char* v = uenum_next(all, nullptr, &error)) {
    if (U_FAILURE(error)) break;
    if (value == v) {
      found = true;
      break;
    }
  }
  // The enumeration belongs to this function. The loop leaves by break instead of return so that a
  // hit and an early error both reach this close.
  uenum_close(all);
  return found;
}

// The requested keywords appended to the best entry's identifier, with the calendar mapped to a platform name
// or dropped when the platform does not know it.
std::string withRequestedKeywords(const LocaleIdRecord& best, const LocaleIdRecord& requested) {
  // requested must have keywords: without them keywordsOffset() gives npos and substr throws.
  // resolveActualLocale checks hasKeywords() first.
  std::string text = requested.text();
  std::string id = best.text() + text.substr(requested.keywordsOffset());
  // 199 bytes and the NUL fill the 200-byte text of a LocaleIdRecord; a longer identifier would
  // become an empty one there.
  if (id.size() > 199) id.resize(199);
  size_t at = id.find('@');
  if (at == std::string::npos) return id;
  // Find "calendar=" as a keyword name (after "@" or ";").
  size_t name = std::string::npos;
  for (size_t p = at; p != std::string::npos; p = id.find_first_of("@;", p + 1)) {
    if (id.compare(p + 1, 9, "calendar=") == 0) {
      name = p + 1;
      break;
    }
  }
  if (name == std::string::npos) return id;
  size_t valueStart = name + 9;
  size_t valueEnd = valueStart;
  while (valueEnd < id.size() && (std::isalnum(static_cast<unsigned char>(id[valueEnd])) || id[valueEnd] == '-')) {
    ++valueEnd;
  }
  std::string value = id.substr(valueStart, valueEnd - valueStart);
  std::string mapped = value == "arabic"          ? "islamic"
                       : value == "civil-arabic"  ? "islamic-civil"
                       : value == "thai-buddhist" ? "buddhist"
                                                  : value;
  if (mapped != value || knownCalendar(value)) {
    id.replace(valueStart, valueEnd - valueStart, mapped);
    return id;
  }
  // For an unknown calendar foo, "en-US@calendar=foo;collation=x" is "en-US@;collation=x" after
  // this erase and "en-US@collation=x" after the next, while "en-US@calendar=foo" shrinks to
  // "en-US@" and then loses the "@" too.
  id.erase(name, valueEnd - name);
  // A separator left behind: ";" before the next keyword stays as "@" would; one at the very end goes.
  if (name < id.size() && id[name] == ';') {
    id.erase(name, 1);
  } else if (name == id.size() && id[name - 1] == ';') {
    id.erase(name - 1, 1);
  }
  if (!id.empty() && id.back() == '@') id.pop_back();
  return id;
}

}  // namespace

LocaleRegistry& LocaleRegistry::instance() {
  static LocaleRegistry registry;
  return registry;
}

const std::vector<std::unique_ptr<LocaleIdRecord>>& LocaleRegistry::entries() {
  std::lock_guard<std::mutex> hold(registryLock());
  if (entries_.empty()) {
    int32_t count = uloc_countAvailable();
    entries_.reserve(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) {
      const char* id = uloc_getAvailable(i);
      if (!id || std::strlen(id) > 1023) continue;
      int32_t status = kNoError;
      auto record = LocaleIdRecord::create(id, &status);
      if (!record) continue;
      // The record's text follows its own separator rules, so the platform's spelling is kept
      // beside it for opening services.
      record->setPlatformLocale(std::string(id));
      entries_.push_back(std::move(record));
    }
  }
  return entries_;
}

// References and entry pointers obtained from entries() end here, so no resolution may be running
// during this call.
void LocaleRegistry::reset() {
  std::lock_guard<std::mutex> hold(registryLock());
  entries_.clear();
  entries_.shrink_to_fit();
}

// a is the wanted identifier and b the candidate; outside user interface matching their roles
// differ, since the region bonuses look at b. Language and script alone give 0xC100, enough for
// kMatchScore (0xC000). Without the script the other parts add up to 0xBF00 at most before
// keywords, which is too little. Language, script, region and variant give 0xE500, enough for
// kCloseMatchScore.
int matchScore(const LocaleIdRecord& a, const LocaleIdRecord& b, const char* keyword) {
  if (a.component(LocaleComponent::Language) != b.component(LocaleComponent::Language)) return 0;
  int score = 0x8100;
  if (a.scriptOrLikely() == b.scriptOrLikely()) score += 0x4000;
  if (a.regionOrLikely() == b.regionOrLikely()) score += 0x2000;
  if (a.component(LocaleComponent::Variant) == b.component(LocaleComponent::Variant)) score += 0x400;
  bool userInterface = keyword && std::strcmp(keyword, kUserInterfaceKeyword) == 0;
  if (!userInterface) {
    std::string bRegion = b.component(LocaleComponent::Region);
    if (!bRegion.empty()) score += 0x1000;
    // Favors a candidate whose region is the likely one or left out. With US as the likely region
    // of en, a request for "en" scores 0xED00 against "en" and 0xFD00 against "en-US".
    if (b.component(LocaleComponent::LikelyRegion) == b.regionOrLikely()) score += 0x800;
    if (keyword && sameKeyword(a, b, keyword)) score += 0x200;
  } else {
    bool aRegion = !a.component(LocaleComponent::Region).empty();
    bool bRegion = !b.component(LocaleComponent::Region).empty();
    if (aRegion == bRegion) score += 0x800;
  }
  // A keyword with one value on both sides is met in both loops and adds 2, different values cost
  // 2, and a keyword on one side costs 1. These steps part otherwise equal candidates; the 0x100
  // in the base keeps them from pulling a language and script match below kMatchScore.
  for (const auto& name : keywordNames(a)) score += sameKeyword(a, b, name) ? 1 : -1;
  for (const auto& name : keywordNames(b)) score += sameKeyword(a, b, name) ? 1 : -1;
  return score;
}

int matchLocaleIds(const char* a, const char* b, const char* keyword) {
  if (!a && !b) return kExactMatchScore;
  int32_t status = kNoError;
  auto ra = LocaleIdRecord::create(a, &status);
  auto rb = LocaleIdRecord::create(b, &status);
  if (!ra || !rb) return 0;
  return matchScore(*ra, *rb, keyword);
}

std::string currentPlatformLocale() {
  const char* id = uloc_getDefault();
  std::string text = id ? id : "";
  if (text.size() > 199) text.resize(199);
  return text;
}

std::unique_ptr<LocaleIdRecord> currentLocaleRecord(const char* service, int32_t* status) {
  std::string id = currentPlatformLocale();
  auto record = LocaleIdRecord::create(id.c_str(), status);
  if (!record) return nullptr;
  if (!service || std::strcmp(service, kCollationService) != 0) record->setPlatformLocale(id);
  return record;
}

std::unique_ptr<LocaleIdRecord> resolveActualLocale(const LocaleIdRecord& requested, const char* service,
                                                    int32_t* status) {
  const auto& entries = LocaleRegistry::instance().entries();
  if (requested.text().empty()) return currentLocaleRecord(service, status);
  const LocaleIdRecord* best = nullptr;
  int bestScore = -1;
  for (const auto& entry : entries) {
    int score = matchScore(requested, *entry, service);
    // Strictly greater, so the earlier entry wins a tie. Another language scores 0 and still beats
    // the starting -1; the kMatchScore test below is what rejects it.
    if (score > bestScore) {
      bestScore = score;
      best = entry.get();
    }
  }
  if (best && bestScore >= kMatchScore) {
    if (!requested.hasKeywords()) {
      auto result = LocaleIdRecord::clone(best, status);
      if (result && bestScore < kCloseMatchScore) mergeStatus(status, kUsingFallbackWarning);
      return result;
    }
    std::string id = withRequestedKeywords(*best, requested);
    auto result = LocaleIdRecord::create(id.c_str(), status);
    if (result) result->setPlatformLocale(id);
    return result;
  }
  int32_t own = kNoError;
  auto result = currentLocaleRecord(service, &own);
  if (!result) {
    if (status) *status = own;
    return nullptr;
  }
  // isFailure counts a null status as a failure, so this test also guards the dereference.
  if (!isFailure(status)) *status = kUsingDefaultWarning;
  return result;
}

bool LocaleResolution::init(const LocaleIdRecord* requested, const char* service, int32_t* status) {
  // Both old records are freed before requested is copied, so requested must not point at a record
  // this object holds.
  clear();
  requested_ = requested ? LocaleIdRecord::clone(requested, status) : LocaleIdRecord::create(nullptr, status);
  if (!requested_) {
    clear();
    return false;
  }
  // An explicit "i-default" takes the current locale directly, without the warning
  // resolveActualLocale sets when it falls back.
  if (!requested || requested_->text() == "i-default") {
    actual_ = currentLocaleRecord(service, status);
  } else {
    actual_ = resolveActualLocale(*requested_, service, status);
  }
  if (!actual_) {
    clear();
    return false;
  }
  return true;
}

void LocaleResolution::clear() {
  actual_.reset();
  requested_.reset();
}

std::unique_ptr<LocaleIdRecord> LocaleResolution::get(int kind, int32_t* status) const {
  if (kind == 0 || kind == 1) return LocaleIdRecord::clone(actual_.get(), status);
  if (kind == 2) return LocaleIdRecord::clone(requested_.get(), status);
  if (status) *status = kIllegalArgumentError;
  return nullptr;
}

bool availableLocaleNames(const char* service, std::vector<std::string>& names) {
  // init() calls entries() again for the names below; the non-recursive mutex allows this because
  // entries() releases it on return.
  const auto& entries = LocaleRegistry::instance().entries();
  names.clear();
  for (const auto& entry : entries) {
    int32_t status = kNoError;
    LocaleResolution resolution;
    if (!resolution.init(entry.get(), service, &status)) continue;
    if (resolution.actual()->text() != resolution.requested()->text()) continue;
    char text[32];
    status = kNoError;
    if (LocaleIdRecord::getComponent(resolution.actual(), 0, text, sizeof text, &status) == 0) return false;
    names.emplace_back(text);
  }
  return true;
}

std::vector<std::string> determinePreferredLocales(const std::vector<std::string>& want,
                                                   const std::vector<std::string>& have, const char* keyword) {
  std::vector<std::string> h = have;
  if (want.empty() || h.empty()) return {};
  size_t placed = 0;
  size_t i = 0;
  while (i < want.size()) {
    // From i up to end runs the group of wanted identifiers that match want[i]; the first one that
    // does not match starts the next group.
    size_t end = i + 1;
    while (end < want.size() && matchLocaleIds(want[i].c_str(), want[end].c_str(), keyword) >= kMatchScore) ++end;
    // The thresholds form the outer loop, so a close match of the group's second identifier comes
    // before a weaker match of its first.
    for (int threshold : {kExactMatchScore, kCloseMatchScore, kMatchScore}) {
      for (size_t w = i; w < end; ++w) {
        while (placed < h.size()) {
          size_t bestAt = h.size();
          int bestScore = -1;
          for (size_t k = placed; k < h.size(); ++k) {
            int score = matchLocaleIds(want[w].c_str(), h[k].c_str(), keyword);
            if (score >= threshold && score > bestScore) {
              bestScore = score;
              bestAt = k;
            }
          }
          if (bestAt == h.size()) break;
          std::string moved = h[bestAt];
          // Erasing at bestAt and inserting at placed moves the entries between them back by one
          // and keeps their order. Entries before placed are settled and not scored again.
          h.erase(h.begin() + long(bestAt));
          h.insert(h.begin() + long(placed), moved);
          ++placed;
        }
      }
    }
    i = end;
  }
  h.resize(placed);
  return h;
}

}  // namespace qz::services
