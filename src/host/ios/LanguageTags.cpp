/*
 * Splits locale names into language, script and region, fills in or corrects the script from
 * language and region, and writes the result back as tags. parse() sets the three fields and the
 * format methods only read them, choosing when the script is worth showing.
 * preferredLanguagesFrom() runs one LanguageTag per list entry, and preferredLanguages() feeds it
 * the environment once and keeps the answer.
 */
#include "host/ios/LanguageTags.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace qz {

namespace {

// ASCII only, whatever the C locale. The terminating NUL is not alphanumeric, so it ends a run in
// parse().
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool scriptSensitive(const std::string& language) {
  for (const char* l : {"az", "bs", "ha", "iu", "sr", "tg", "uz"}) {
    if (language == l) return true;
  }
  return false;
}

}  // namespace

void LanguageTag::clear() {
  language_.clear();
  script_.clear();
  region_.clear();
}

bool LanguageTag::parse(const char* text) {
  clear();
  if (!text) return false;
  // Subtags: runs of letters and digits, one separator between two; an
  // empty subtag ends the split.
  std::vector<std::string> subtags;
  const char* p = text;
  while (true) {
    const char* start = p;
    while (isAlnum(*p)) ++p;
    // Text such as "en--US" stops here at the second separator and parses as plain "en".
    if (p == start) break;
    subtags.emplace_back(start, size_t(p - start));
    if (*p == '\0') break;
    ++p;
  }
  // The length of a subtag and what came before it decide its role. "sr-Latn-RS" fills all three
  // fields, "es-419" takes the digits as region, and "en-US-Latn" fails because nothing may follow
  // a region.
  enum { Start, AfterLanguage, AfterScript, AfterRegion } state = Start;
  for (const std::string& s : subtags) {
    size_t n = s.size();
    if (state == Start && (n == 2 || n == 3)) {
      language_ = s;
      state = AfterLanguage;
    } else if ((state == AfterLanguage || state == AfterScript) && (n == 2 || n == 3)) {
      region_ = s;
      state = AfterRegion;
    } else if (state == AfterLanguage && n == 4) {
      script_ = s;
      state = AfterScript;
    } else {
      clear();
      return false;
    }
  }
  // Reached with no language only when there was no subtag at all, as for "" or "-en".
  if (language_.empty()) {
    clear();
    return false;
  }
  for (char& c : language_) c = lower(c);
  for (char& c : script_) c = lower(c);
  if (!script_.empty()) script_[0] = upper(script_[0]);
  for (char& c : region_) c = upper(c);

  const std::string& l = language_;
  if (script_.empty()) {
    if (l == "az" || l == "bs" || l == "sr" || l == "tg" || l == "uz") script_ = "Cyrl";
    if (l == "iu") script_ = "Cans";
  }
  // Ghana and Niger force Latn even over a script given in the text; elsewhere a given script
  // stays.
  if (l == "ha" && (region_ == "GH" || region_ == "NE" || script_.empty())) script_ = "Latn";
  // The region outranks a written script: "zh-Hans-TW" becomes Hant. With another region a written
  // script wins and the region is dropped, so "zh-Hant-US" formats as "zh-Hant", while "zh-US"
  // gets Hans but keeps its region.
  if (l == "zh") {
    if (region_ == "CN" || region_ == "SG") {
      script_ = "Hans";
    } else if (region_ == "TW" || region_ == "HK" || region_ == "MO") {
      script_ = "Hant";
    } else if (!script_.empty()) {
      region_.clear();
    } else {
      script_ = "Hans";
    }
  }
  if (l == "mn") {
    if (region_ == "CN") script_ = "Mong";
    if (region_ == "SG") script_ = "Cyrl";
  }
  if (l == "pa") {
    if (region_ == "PK") script_ = "Arab";
    if (region_ == "IN") script_ = "Guru";
  }
  return true;
}

std::string LanguageTag::format(char separator) const {
  std::string out = language_;
  // For zh the region already implies the script, so it shows only without one. Scripts set for mn
  // and pa are seen through script() alone.
  bool withScript = !script_.empty() && (scriptSensitive(language_) || (language_ == "zh" && region_.empty()));
  if (withScript) out += separator + script_;
  if (!region_.empty()) out += separator + region_;
  return out;
}

std::string LanguageTag::formatLanguageAndScript(char separator) const {
  std::string out = language_;
  if (!script_.empty() && (scriptSensitive(language_) || language_ == "zh")) out += separator + script_;
  return out;
}

std::string preferredLanguagesFrom(const std::string& languages) {
  std::string out;
  size_t pos = 0;
  // The bound includes size(), so an empty list or a trailing ':' yields one empty name, which
  // parse() rejects. "de_DE.UTF-8:C:pt_BR" gives "de-DE;pt-BR"; duplicates stay.
  while (pos <= languages.size()) {
    size_t end = languages.find(':', pos);
    if (end == std::string::npos) end = languages.size();
    std::string name = languages.substr(pos, end - pos);
    pos = end + 1;
    // A locale name carries its code set and modifier after the tag.
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") continue;
    LanguageTag tag;
    if (!tag.parse(name.c_str())) continue;
    if (!out.empty()) out += ';';
    out += tag.format('-');
  }
  return out.empty() ? "en" : out;
}

std::string preferredLanguages() {
  static std::once_flag once;
  static std::string cached;
  std::call_once(once, [] {
    std::string list;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(name);
      // The first non-empty variable is used alone: if none of its names parse, the answer is "en"
      // and later variables are not consulted.
      if (v && *v) {
        list = v;
        break;
      }
    }
    cached = preferredLanguagesFrom(list);
  });
  return cached;
}

}  // namespace qz
