/*
 * Turns a locale identifier into a canonical text plus spans for its parts, and answers queries
 * about it. create copies the id and runs parse, which rewrites the text in place, records each
 * part as an offset and length, and ends in fillLikely, which derives a likely script and region
 * from the tables. The static getters check their arguments and report through a nullable status
 * and a caller's buffer, while the member getters return strings. Keywords are not stored one by
 * one: each query walks the text again from keywordsOffset.
 */
#include "services/globalization/LocaleId.h"

#include <cstring>
#include <new>

namespace qz::services {

namespace {

struct StatusRow {
  int32_t code;
  const char* name;
};
// Searched from the top by statusName; a code without a row reads as "errorCodeUnknown".
constexpr StatusRow kStatusNames[] = {
    {kNoError, "noError"},
    {kUsingFallbackWarning, "usingFallbackWarning"},
    {kUsingDefaultWarning, "usingDefaultWarning"},
    {kErrorCodeUnknown, "errorCodeUnknown"},
    {kUnexpectedToken, "unexpectedToken"},
    {kPatternSyntaxError, "patternSyntaxError"},
    {kParseError, "parseError"},
    {kInvalidAttrValue, "invalidAttrValue"},
    {kIllegalArgumentError, "illegalArgumentError"},
    {kNumberOverflowError, "numberOverflowError"},
    {kInvalidCharFound, "invalidCharFound"},
    {kTruncatedCharFound, "truncatedCharFound"},
    {kIndexOutOfBoundsError, "indexOutOfBoundsError"},
    {kPlatformApiFailed, "platformAPIFailed"},
    {kUnsupportedError, "unsupportedError"},
    {kBufferOverflowError, "bufferOverflowError"},
    {kMemoryAllocationError, "memoryAllocationError"},
};

enum Component { kLanguage, kScript, kRegion, kVariant, kKeywordName, kKeywordValue };

// One transition of parse. A rule fits when the state is at most stateMax, so optional parts can
// be skipped: after a language (state 1) a region rule with stateMax 2 fits without a script.
// State 2 follows a script, 3 a region or variant, 5 a keyword name and 4 its value; a name must
// therefore get its value before ';' can start the next one.
struct ParseRule {
  int stateMax;
  // 0 stands for a token with no separator before it, as at the start of the text.
  char separator;
  uint32_t minLength, maxLength;
  // Character classes as nextToken sets them: 1 for letters, 2 for digits, and for rest also 3 for
  // a mix. A one-character token has rest 0, which no rule accepts, even where minLength is 1.
  int first, rest;
  Component component;
  int next;
};
// Tried in order; the first that fits the token wins.
constexpr ParseRule kParseRules[] = {
    {0, 0, 2, 8, 1, 1, kLanguage, 1},         {1, '-', 4, 4, 1, 1, kScript, 2},
    {2, '-', 2, 2, 1, 1, kRegion, 3},          {2, '-', 3, 3, 2, 2, kRegion, 3},
    {3, '-', 5, 8, 1, 1, kVariant, 3},         {3, '-', 4, 4, 2, 1, kVariant, 3},
    {3, '-', 1, 20, 1, 1, kVariant, 3},        {3, '@', 1, 20, 1, 1, kKeywordName, 5},
    {4, ';', 1, 20, 1, 1, kKeywordName, 5},    {5, '=', 1, 20, 1, 1, kKeywordValue, 4},
    {5, '=', 1, 20, 2, 2, kKeywordValue, 4},   {5, '=', 1, 20, 1, 3, kKeywordValue, 4},
};

struct LikelyRow {
  const char* language;
  const char* script;
  const char* region;
};
// Default script and region for a bare language, which must be in lower case to match. An empty
// region, as for "eo", makes fillLikely leave likelyRegion_ as it was.
constexpr LikelyRow kLikelySubtags[] = {
    {"aa", "Latn", "ET"},  {"ab", "Cyrl", "GE"},  {"ady", "Cyrl", "RU"}, {"af", "Latn", "ZA"},  {"ak", "Latn", "GH"},
    {"am", "Ethi", "ET"},  {"ar", "Arab", "SA"},  {"arn", "Latn", "CL"}, {"as", "Beng", "IN"},  {"ast", "Latn", "ES"},
    {"av", "Cyrl", "RU"},  {"ay", "Latn", "BO"},  {"az", "Latn", "AZ"},  {"ba", "Cyrl", "RU"},  {"be", "Cyrl", "BY"},
    {"bg", "Cyrl", "BG"},  {"bi", "Latn", "VU"},  {"bn", "Beng", "BD"},  {"bo", "Tibt", "CN"},  {"br", "Latn", "FR"},
    {"bs", "Latn", "BA"},  {"ca", "Latn", "ES"},  {"ce", "Cyrl", "RU"},  {"ceb", "Latn", "PH"}, {"ch", "Latn", "GU"},
    {"chk", "Latn", "FM"}, {"co", "Latn", "FR"},  {"cpe", "Latn", ""},   {"crk", "Cans", "CA"}, {"cs", "Latn", "CZ"},
    {"cwd", "Cans", "CA"}, {"cy", "Latn", "GB"},  {"da", "Latn", "DK"},  {"de", "Latn", "DE"},  {"dsb", "Latn", "DE"},
    {"dv", "Thaa", "MV"},  {"dz", "Tibt", "BT"},  {"ee", "Latn", "GH"},  {"efi", "Latn", "NG"}, {"el", "Grek", "GR"},
    {"en", "Latn", "US"},  {"eo", "Latn", ""},    {"es", "Latn", "ES"},  {"et", "Latn", "EE"},  {"eu", "Latn", "ES"},
    {"fa", "Arab", "IR"},  {"fi", "Latn", "FI"},  {"fil", "Latn", "PH"}, {"fj", "Latn", "FJ"},  {"fo", "Latn", "FO"},
    {"fr", "Latn", "FR"},  {"frr", "Latn", "DE"}, {"frs", "Latn", "DE"}, {"fur", "Latn", "IT"}, {"fy", "Latn", "NL"},
    {"ga", "Latn", "IE"},  {"gaa", "Latn", "GH"}, {"gd", "Latn", "GB"},  {"gil", "Latn", "KI"}, {"gl", "Latn", "ES"},
    {"gn", "Latn", "PY"},  {"gsw", "Latn", "FR"}, {"gu", "Gujr", "IN"},  {"gv", "Latn", "IM"},  {"ha", "Latn", "NG"},
    {"haw", "Latn", "US"}, {"he", "Hebr", "IL"},  {"hi", "Deva", "IN"},  {"hil", "Latn", "PH"}, {"ho", "Latn", "PG"},
    {"hr", "Latn", "HR"},  {"hsb", "Latn", "DE"}, {"ht", "Latn", "HT"},  {"hu", "Latn", "HU"},  {"hy", "Armn", "AM"},
    {"id", "Latn", "ID"},  {"ig", "Latn", "NG"},  {"ii", "Yiii", "CN"},  {"ilo", "Latn", "PH"}, {"in", "Latn", "ID"},
    {"inh", "Cyrl", "RU"}, {"is", "Latn", "IS"},  {"it", "Latn", "IT"},  {"iu", "Cans", "CA"},  {"iw", "Hebr", "IL"},
    {"ja", "Jpan", "JP"},  {"jv", "Latn", "ID"},  {"ka", "Geor", "GE"},  {"kaj", "Latn", "NG"}, {"kam", "Latn", "KE"},
    {"kbd", "Cyrl", "RU"}, {"kha", "Latn", "IN"}, {"kk", "Cyrl", "KZ"},  {"kl", "Latn", "GL"},  {"km", "Khmr", "KH"},
    {"kn", "Knda", "IN"},  {"ko", "Kore", "KR"},  {"koi", "Cyrl", "RU"}, {"kok", "Deva", "IN"}, {"kos", "Latn", "FM"},
    {"kpe", "Latn", "LR"}, {"kpv", "Cyrl", "RU"}, {"krc", "Cyrl", "RU"}, {"ks", "Arab", "IN"},  {"ku", "Arab", "IQ"},
    {"kum", "Cyrl", "RU"}, {"kw", "Latn", "GB"},  {"ky", "Cyrl", "KG"},  {"la", "Latn", "VA"},  {"lah", "Arab", "PK"},
    {"lb", "Latn", "LU"},  {"lbe", "Cyrl", "RU"}, {"lez", "Cyrl", "RU"}, {"ln", "Latn", "CD"},  {"lo", "Laoo", "LA"},
    {"lt", "Latn", "LT"},  {"lv", "Latn", "LV"},  {"mai", "Deva", "IN"}, {"mdf", "Cyrl", "RU"}, {"mdh", "Latn", "PH"},
    {"men", "Latn", "SL"}, {"mg", "Latn", "MG"},  {"mh", "Latn", "MH"},  {"mi", "Latn", "NZ"},  {"mk", "Cyrl", "MK"},
    {"ml", "Mlym", "IN"},  {"mn", "Cyrl", "MN"},  {"mo", "Latn", "MD"},  {"moh", "Latn", "CA"}, {"mr", "Deva", "IN"},
    {"ms", "Latn", "MY"},  {"mt", "Latn", "MT"},  {"my", "Mymr", "MM"},  {"myv", "Cyrl", "RU"}, {"na", "Latn", "NR"},
    {"nb", "Latn", "NO"},  {"nd", "Latn", "ZW"},  {"nds", "Latn", "DE"}, {"ne", "Deva", "NP"},  {"niu", "Latn", "NU"},
    {"nl", "Latn", "NL"},  {"nn", "Latn", "NO"},  {"no", "Latn", "NO"},  {"nqo", "Nkoo", ""},   {"nr", "Latn", "ZA"},
    {"nso", "Latn", "ZA"}, {"ny", "Latn", "MW"},  {"oc", "Latn", "FR"},  {"om", "Latn", "ET"},  {"or", "Orya", "IN"},
    {"os", "Cyrl", "GE"},  {"pa", "Guru", "IN"},  {"pag", "Latn", "PH"}, {"pap", "Latn", "AN"}, {"pau", "Latn", "PW"},
    {"pl", "Latn", "PL"},  {"pon", "Latn", "FM"}, {"prs", "Arab", "AF"}, {"ps", "Arab", "AF"},  {"pt", "Latn", "BR"},
    {"qu", "Latn", "PE"},  {"qut", "Latn", "GT"}, {"quz", "Latn", "BO"}, {"rm", "Latn", "CH"},  {"rn", "Latn", "BI"},
    {"ro", "Latn", "RO"},  {"ru", "Cyrl", "RU"},  {"rw", "Latn", "RW"},  {"sa", "Deva", "IN"},  {"sah", "Cyrl", "RU"},
    {"sat", "Beng", "IN"}, {"sd", "Arab", "IN"},  {"se", "Latn", "NO"},  {"sg", "Latn", "CF"},  {"si", "Sinh", "LK"},
    {"sid", "Latn", "ET"}, {"sk", "Latn", "SK"},  {"sl", "Latn", "SI"},  {"sm", "Latn", "WS"},  {"sma", "Latn", "NO"},
    {"smj", "Latn", "NO"}, {"smn", "Latn", "FI"}, {"sms", "Latn", "FI"}, {"sn", "Latn", "ZW"},  {"so", "Latn", "SO"},
    {"son", "Latn", ""},   {"sq", "Latn", "AL"},  {"sr", "Cyrl", "RS"},  {"ss", "Latn", "ZA"},  {"st", "Latn", "ZA"},
    {"su", "Latn", "ID"},  {"sv", "Latn", "SE"},  {"sw", "Latn", "TZ"},  {"swb", "Arab", "KM"}, {"syr", "Syrc", "SY"},
    {"ta", "Taml", "IN"},  {"te", "Telu", "IN"},  {"tem", "Latn", "SL"}, {"tet", "Latn", "TL"}, {"tg", "Cyrl", "TJ"},
    {"th", "Thai", "TH"},  {"ti", "Ethi", "ET"},  {"tig", "Ethi", "ER"}, {"tk", "Latn", "TM"},  {"tkl", "Latn", "TK"},
    {"tl", "Latn", "PH"},  {"tmh", "Latn", "NG"}, {"tn", "Latn", "ZA"},  {"to", "Latn", "TO"},  {"tpi", "Latn", "PG"},
    {"tr", "Latn", "TR"},  {"trv", "Latn", "TW"}, {"ts", "Latn", "ZA"},  {"tsg", "Latn", "PH"}, {"tt", "Cyrl", "RU"},
    {"tts", "Thai", "TH"}, {"tvl", "Latn", "TV"}, {"tw", "Latn", "GH"},  {"ty", "Latn", "PF"},  {"tyv", "Cyrl", "RU"},
    {"tzm", "Latn", "DZ"}, {"udm", "Cyrl", "RU"}, {"ug", "Arab", "CN"},  {"uk", "Cyrl", "UA"},  {"uli", "Latn", "FM"},
    {"ur", "Arab", "PK"},  {"uz", "Cyrl", "UZ"},  {"ve", "Latn", "ZA"},  {"vi", "Latn", "VN"},  {"wal", "Ethi", "ET"},
    {"war", "Latn", "PH"}, {"wo", "Latn", "SN"},  {"xh", "Latn", "ZA"},  {"yap", "Latn", "FM"}, {"yi", "Hebr", ""},
    {"yo", "Latn", "NG"},  {"za", "Hans", "CN"},  {"zbl", "Blis", ""},   {"zh", "Hans", "CN"},  {"zu", "Latn", "ZA"},
};

struct KeyRow {
  const char* key;
  const char* value;
};
// Regions that change a language's default script: "az" alone gives Latn, but "az_IR" gives Arab.
// Looked up before kLikelySubtags, which would otherwise hide the exception.
constexpr KeyRow kLanguageRegionScript[] = {
    {"az_IR", "Arab"}, {"ha_SD", "Arab"}, {"ku_TR", "Latn"}, {"mn_CN", "Mong"}, {"pa_PK", "Arab"},
    {"uz_AF", "Arab"}, {"zh_HK", "Hant"}, {"zh_MO", "Hant"}, {"zh_TW", "Hant"},
};
// The reverse lookup, from an explicit script to a region: "zh" alone gives CN, but "zh_Hant"
// gives TW.
constexpr KeyRow kLanguageScriptRegion[] = {
    {"az_Arab", "IR"}, {"ku_Latn", "TR"}, {"mn_Mong", "CN"}, {"pa_Arab", "PK"},
    {"uz_Arab", "AF"}, {"zh_Hani", "CN"}, {"zh_Hans", "CN"}, {"zh_Hant", "TW"},
};

struct DirectionRow {
  const char* script;
  int orientation;
};
// Scripts that do not run left to right; characterOrientation uses kLeftToRight for one that is
// not listed. The names are compared exactly, so they need the capital first letter that parse
// gives a script.
constexpr DirectionRow kScriptDirections[] = {
    {"Arab", kRightToLeft}, {"Hebr", kRightToLeft}, {"Syrc", kRightToLeft}, {"Syre", kRightToLeft},
    {"Syrj", kRightToLeft}, {"Syrn", kRightToLeft}, {"Thaa", kRightToLeft}, {"Mong", kTopToBottom},
};

// These four helpers handle ASCII alone and ignore the C locale, so an id is parsed and cased
// alike whatever locale the process runs in.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

const LikelyRow* likelyRow(const std::string& language) {
  for (const auto& row : kLikelySubtags) {
    if (language == row.language) return &row;
  }
  return nullptr;
}

// Joins the two parts with '_', the form the table keys use, although parse rewrites '_' to '-' in
// the record's text. A miss gives "" and not null, so the result can go straight into a
// std::string; an empty second part gives a key such as "zh_", which matches no row.
const char* lookupKey(const KeyRow* rows, size_t count, const std::string& language, const std::string& second) {
  std::string key = language + "_" + second;
  if (key.size() >= 1024) return "";
  for (size_t i = 0; i < count; ++i) {
    if (key == rows[i].key) return rows[i].value;
  }
  return "";
}

// Status is optional for callers; a null pointer drops the code.
void setStatus(int32_t* status, int32_t code) {
  if (status) *status = code;
}

// Counts include the terminating zero, so an empty string gives 1 and "Latn" gives 5. Capacity 0
// is a size query: it returns the needed count and touches neither buffer nor status, so the
// buffer may be null. Too small a capacity writes nothing, returns 0 and sets
// kBufferOverflowError. Success leaves the status as it was.
size_t copyOut(const std::string& s, char* buffer, size_t capacity, int32_t* status) {
  size_t needed = s.size() + 1;
  if (capacity == 0) return needed;
  if (capacity < needed) {
    setStatus(status, kBufferOverflowError);
    return 0;
  }
  std::memcpy(buffer, s.data(), s.size());
  buffer[s.size()] = 0;
  return needed;
}

}  // namespace

const char* statusName(int32_t code) {
  for (const auto& row : kStatusNames) {
    if (row.code == code) return row.name;
  }
  return "errorCodeUnknown";
}

// Positive codes are failures; zero and negative ones are not. A null status counts as a failure,
// which makes the fallback getters stop after their first lookup.
bool isFailure(const int32_t* status) { return !status || *status > 0; }

// Keeps the larger code, except that 0 gives way to any other code, even a negative one. With a
// status of -2, code 5 makes it 5, and a later 3 leaves it at 5; code 0 never clears anything.
void mergeStatus(int32_t* status, int32_t code) {
  if (!status || code == 0) return;
  if (*status == 0 || *status < code) *status = code;
}

// Reports kNoError for any id once the record is allocated, since parse has no failure result:
// text that it cannot match becomes the language as a whole.
std::unique_ptr<LocaleIdRecord> LocaleIdRecord::create(const char* id, int32_t* status) {
  std::unique_ptr<LocaleIdRecord> record(new (std::nothrow) LocaleIdRecord());
  if (!record) {
    setStatus(status, kMemoryAllocationError);
    return nullptr;
  }
  // The "i" of this default has one character and fits no rule, so the whole "i-default" becomes
  // the language, and no likely script or region is found for it.
  if (!id) id = "i-default";
  size_t n = std::strlen(id);
  // An id that does not fit with its terminator is not copied at all, rather than cut short.
  if (n + 1 <= kTextSize) std::memcpy(record->text_, id, n + 1);
  record->parse();
  setStatus(status, kNoError);
  return record;
}

// A null source gives the default record, not an error. Spans are offsets into the text and not
// pointers, so the copied ones need no adjustment.
std::unique_ptr<LocaleIdRecord> LocaleIdRecord::clone(const LocaleIdRecord* record, int32_t* status) {
  if (!record) return create(nullptr, status);
  std::unique_ptr<LocaleIdRecord> copy(new (std::nothrow) LocaleIdRecord(*record));
  if (!copy) {
    setStatus(status, kMemoryAllocationError);
    return nullptr;
  }
  setStatus(status, kNoError);
  return copy;
}

// Reads an optional separator and the run of letters and digits after it, and returns the position
// just past the run, where the next separator would be. It returns -1 when no letter or digit
// follows, as at the end of the text or after a trailing "-", and then leaves the token unset. For
// "_419" at pos 2 the token has separator '-', start 3, length 3, first 2 and rest 2, and the
// result is 6.
int LocaleIdRecord::nextToken(int pos, Token& token, bool rewrite) {
  char c = text_[pos];
  char separator = 0;
  if (c == ',') {
    // ',' and '_' are accepted as spellings of ';' and '-'. The replacement has the same length,
    // so offsets already recorded stay right.
    if (rewrite) text_[pos] = ';';
    separator = ';';
  } else if (c == '_') {
    if (rewrite) text_[pos] = '-';
    separator = '-';
  } else if (c == '-' || c == ';' || c == '=' || c == '@') {
    separator = c;
  }
  if (separator) ++pos;
  char head = text_[pos];
  if (!isLetter(head) && !isDigit(head)) return -1;
  token.separator = separator;
  token.start = uint32_t(pos);
  token.first = isLetter(head) ? 1 : 2;
  token.rest = 0;
  int end = pos + 1;
  while (isLetter(text_[end]) || isDigit(text_[end])) {
    // Gathers the classes as bits, so "b2c" after its first letter gives 2 | 1 = 3.
    token.rest |= isLetter(text_[end]) ? 1 : 2;
    ++end;
  }
  token.length = uint32_t(end - pos);
  return end;
}

// Takes one token at a time, finds the first rule that fits the current state, and normalises and
// records the part. For "zh_tw", "zh" becomes the language and moves to state 1; "_tw" is too
// short for a script, so it becomes region "TW" with state 3, and the text ends as "zh-TW".
// Running out of tokens keeps the parts found so far.
void LocaleIdRecord::parse() {
  int state = 0;
  int pos = 0;
  for (;;) {
    Token token;
    int after = nextToken(pos, token, true);
    if (after < 0) break;
    const ParseRule* rule = nullptr;
    for (const auto& r : kParseRules) {
      if (state <= r.stateMax && token.separator == r.separator && token.length >= r.minLength &&
          token.length <= r.maxLength && token.first == r.first && token.rest == r.rest) {
        rule = &r;
        break;
      }
    }
    if (!rule) {
      // Before any keyword, an unknown token makes the entire lower-cased text the language. In
      // the keyword part (state 4 or 5) parsing just stops and the parts already found stand.
      if (state <= 3) {
        for (char* p = text_; *p; ++p) *p = lower(*p);
        language_ = {0, uint32_t(std::strlen(text_))};
      }
      break;
    }
    char* t = text_ + token.start;
    // Variants and keywords may take several tokens that lie next to each other, so one span grows
    // over them. The extra 1 covers the separator: in "en@collation=phonebook" the span starts at
    // 3 with length 9 and grows by 1 + 9 to 19.
    auto extend = [&](LocaleSpan& span) {
      if (!span.present()) {
        span = {token.start, token.length};
      } else {
        span.length += 1 + token.length;
      }
    };
    switch (rule->component) {
      case kLanguage:
        for (uint32_t i = 0; i < token.length; ++i) t[i] = lower(t[i]);
        language_ = {token.start, token.length};
        break;
      case kScript:
        for (uint32_t i = 0; i < token.length; ++i) t[i] = lower(t[i]);
        t[0] = upper(t[0]);
        script_ = {token.start, token.length};
        break;
      case kRegion:
        for (uint32_t i = 0; i < token.length; ++i) t[i] = upper(t[i]);
        region_ = {token.start, token.length};
        break;
      case kVariant:
        for (uint32_t i = 0; i < token.length; ++i) t[i] = upper(t[i]);
        extend(variant_);
        break;
      case kKeywordName:
        // Names are lower-cased but values keep their case. Name lookups compare bytes exactly, so
        // callers must pass names in lower case.
        for (uint32_t i = 0; i < token.length; ++i) t[i] = lower(t[i]);
        extend(keywords_);
        break;
      case kKeywordValue:
        extend(keywords_);
        break;
    }
    state = rule->next;
    pos = after;
  }
  // Must come after the loop, because the table lookups need the final spans and their normalised
  // case.
  fillLikely();
}

// Picks the script first, then the region. "zh-TW" finds "zh_TW" and gets Hant; "zh-Hant" keeps
// Hant and finds region TW; "zh" falls to its language row for Hans and CN. A language without a
// row, as in "xx-US", leaves the script empty and takes its own region, US.
void LocaleIdRecord::fillLikely() {
  std::string l = spanText(language_), s = spanText(script_), r = spanText(region_);
  // With a region present, the explicit script is not considered here; the getters prefer it over
  // likelyScript_ anyway.
  std::string t = r.empty() ? s : lookupKey(kLanguageRegionScript, std::size(kLanguageRegionScript), l, r);
  const LikelyRow* row = likelyRow(l);
  if (t.empty() && row) t = row->script;
  std::string c;
  if (t.empty()) {
    c = r;
  } else {
    if (t.size() < sizeof likelyScript_) std::memcpy(likelyScript_, t.c_str(), t.size() + 1);
    // Uses the explicit script s, not the derived t, so an id without a script goes on to the
    // region of its language row.
    c = lookupKey(kLanguageScriptRegion, std::size(kLanguageScriptRegion), l, s);
  }
  if (c.empty() && row) c = row->region;
  if (c.empty()) return;
  if (c.size() < sizeof likelyRegion_) std::memcpy(likelyRegion_, c.c_str(), c.size() + 1);
}

std::string LocaleIdRecord::spanText(const LocaleSpan& span) const {
  if (!span.present()) return {};
  return std::string(text_ + span.start, span.length);
}

// Whole gives the text as parse left it, so "zh_tw" reads back as "zh-TW". Absent parts give an
// empty string.
std::string LocaleIdRecord::component(LocaleComponent kind) const {
  switch (kind) {
    case LocaleComponent::Whole: return text_;
    case LocaleComponent::Language: return spanText(language_);
    case LocaleComponent::Script: return spanText(script_);
    case LocaleComponent::LikelyScript: return likelyScript_;
    case LocaleComponent::Region: return spanText(region_);
    case LocaleComponent::LikelyRegion: return likelyRegion_;
    case LocaleComponent::Variant: return spanText(variant_);
  }
  return {};
}

// An explicit script wins over the derived one; the result is empty when neither exists, as for
// "i-default".
std::string LocaleIdRecord::scriptOrLikely() const {
  std::string s = spanText(script_);
  return s.empty() ? std::string(likelyScript_) : s;
}

std::string LocaleIdRecord::regionOrLikely() const {
  std::string r = spanText(region_);
  return r.empty() ? std::string(likelyRegion_) : r;
}

// A null buffer is allowed only with capacity 0, the size query. The range check on kind must
// precede the cast, as callers pass a plain int.
size_t LocaleIdRecord::getComponent(const LocaleIdRecord* record, int kind, char* buffer, size_t capacity,
                                    int32_t* status) {
  if (!record || (!buffer && capacity != 0) || kind < 0 || kind > 6) {
    setStatus(status, kIllegalArgumentError);
    return 0;
  }
  return copyOut(record->component(LocaleComponent(kind)), buffer, capacity, status);
}

size_t LocaleIdRecord::scriptWithFallback(const LocaleIdRecord* record, char* buffer, size_t capacity,
                                          int32_t* status) {
  size_t n = getComponent(record, int(LocaleComponent::Script), buffer, capacity, status);
  // A count of 1 is just the terminator, so more than 1 means the script was given explicitly.
  // getComponent does not clear the status, so a failure code already there on entry also stops
  // the fallback: callers should start from kNoError.
  if (n > 1 || isFailure(status)) return n;
  n = getComponent(record, int(LocaleComponent::LikelyScript), buffer, capacity, status);
  // Tells the caller that the text was derived and not in the id. It is set after a successful
  // size query too, and even if the likely script is empty.
  if (!isFailure(status)) setStatus(status, kUsingFallbackWarning);
  return n;
}

// Works as scriptWithFallback does: "en" has no region, so it yields "US" with
// kUsingFallbackWarning, while "en-GB" yields "GB" and leaves the status alone.
size_t LocaleIdRecord::regionWithFallback(const LocaleIdRecord* record, char* buffer, size_t capacity,
                                          int32_t* status) {
  size_t n = getComponent(record, int(LocaleComponent::Region), buffer, capacity, status);
  if (n > 1 || isFailure(status)) return n;
  n = getComponent(record, int(LocaleComponent::LikelyRegion), buffer, capacity, status);
  if (!isFailure(status)) setStatus(status, kUsingFallbackWarning);
  return n;
}

// Steps back one character so that a walk starts on the separator before the first name; the
// keyword queries recognise a name by that separator. For "en@collation=phonebook" the span starts
// at 3 and the result is 2. A start of 0 is excluded, as the unsigned subtraction would wrap.
size_t LocaleIdRecord::keywordsOffset() const {
  if (!keywords_.present() || keywords_.start == 0) return std::string::npos;
  return keywords_.start - 1;
}

int LocaleIdRecord::countKeywords(const LocaleIdRecord* record, int32_t* status) {
  if (!record) {
    setStatus(status, kIllegalArgumentError);
    return 0;
  }
  size_t at = record->keywordsOffset();
  if (at == std::string::npos) return 0;
  int count = 0;
  Token token;
  for (int pos = int(at); (pos = record->scanToken(pos, token)) >= 0;) {
    // '@' and ';' introduce names and '=' introduces values, so values are not counted. A repeated
    // name counts each time.
    if (token.separator == '@' || token.separator == ';') ++count;
  }
  return count;
}

// Copies the name of the keyword at a zero-based index, without its value. A negative index, one
// past the last name, or an id without keywords gives kIndexOutOfBoundsError.
size_t LocaleIdRecord::getKeyword(const LocaleIdRecord* record, int index, char* buffer, size_t capacity,
                                  int32_t* status) {
  if (!record || (!buffer && capacity != 0)) {
    setStatus(status, kIllegalArgumentError);
    return 0;
  }
  size_t at = record->keywordsOffset();
  if (at != std::string::npos && index >= 0) {
    int seen = 0;
    Token token;
    for (int pos = int(at); (pos = record->scanToken(pos, token)) >= 0;) {
      if (token.separator != '@' && token.separator != ';') continue;
      if (seen++ == index) return copyOut(std::string(record->text_ + token.start, token.length), buffer, capacity, status);
    }
  }
  setStatus(status, kIndexOutOfBoundsError);
  return 0;
}

// The first keyword with this name decides: if no '=' value follows it, the result is nullopt and
// later duplicates are not tried.
std::optional<std::string> LocaleIdRecord::keywordValue(const std::string& name) const {
  size_t at = keywordsOffset();
  if (at == std::string::npos) return std::nullopt;
  Token token;
  for (int pos = int(at); (pos = scanToken(pos, token)) >= 0;) {
    if (token.separator != '@' && token.separator != ';') continue;
    if (token.length != name.size() || std::memcmp(text_ + token.start, name.data(), name.size()) != 0) continue;
    Token value;
    if (scanToken(pos, value) < 0 || value.separator != '=') return std::nullopt;
    // A token ends at '-', but a value may contain it, so the end is searched for again: "foo-bar"
    // comes back whole and not as "foo".
    uint32_t end = value.start;
    while (isLetter(text_[end]) || isDigit(text_[end]) || text_[end] == '-') ++end;
    return std::string(text_ + value.start, end - value.start);
  }
  return std::nullopt;
}

// Unlike the other getters this one demands a buffer and offers no size query. An absent name sets
// kIndexOutOfBoundsError, and a name without a value sets kUnexpectedToken; keywordValue returns
// nullopt for both, which is why the walk is repeated here.
size_t LocaleIdRecord::getKeywordValue(const LocaleIdRecord* record, const char* name, char* buffer,
                                       size_t capacity, int32_t* status) {
  if (!record || !name || !buffer) {
    setStatus(status, kIllegalArgumentError);
    return 0;
  }
  size_t at = record->keywordsOffset();
  size_t nameLength = std::strlen(name);
  if (at != std::string::npos) {
    Token token;
    for (int pos = int(at); (pos = record->scanToken(pos, token)) >= 0;) {
      if (token.separator != '@' && token.separator != ';') continue;
      if (token.length != nameLength || std::memcmp(record->text_ + token.start, name, nameLength) != 0) continue;
      Token value;
      if (record->scanToken(pos, value) < 0 || value.separator != '=') {
        setStatus(status, kUnexpectedToken);
        return 0;
      }
      // The optional holds a value here, because keywordValue walks the same tokens and applies
      // the same tests that have just passed.
      std::string v = *record->keywordValue(name);
      if (capacity < v.size() + 1) return 0;  // too small a buffer: nothing written, no failure
      return copyOut(v, buffer, capacity, status);
    }
  }
  setStatus(status, kIndexOutOfBoundsError);
  return 0;
}

// Looks up the explicit script, or else the likely one: "ar" has no script, gets Arab and so reads
// kRightToLeft. An empty or unlisted script gives kLeftToRight.
int LocaleIdRecord::characterOrientation(const LocaleIdRecord* record, int32_t* status) {
  // Scripts have four letters, so with the terminator they take 5 of the 6 bytes.
  char script[6] = {};
  int orientation = kLeftToRight;
  if (scriptWithFallback(record, script, sizeof script, status) > 0) {
    for (const auto& row : kScriptDirections) {
      if (std::strcmp(script, row.script) == 0) orientation = row.orientation;
    }
  }
  // Replaces whatever the lookup reported, including the fallback warning and the error for a null
  // record, which therefore yields kLeftToRight with kNoError.
  setStatus(status, kNoError);
  return orientation;
}

}  // namespace qz::services
