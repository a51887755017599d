// Locale identifiers: our parser and tables, checked against the edge cases the classes promise and against the
// platform's locale library (python3-icu), whose differences from our tables are listed here.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "services/globalization/LocaleId.h"

#include "IcuOracle.h"

namespace qz::services {
namespace {

// Takes locale identifiers apart and checks the pieces against fixed tables and against an
// external run of the platform library. A record is created from text, and its parts are then read
// through members or through static calls that fill a caller's buffer and set a status. Several
// tests use one status variable for many calls and reset it by hand, so that an old code is not
// taken for a new one. The oracle tests send all their identifiers in one batch and match the
// answers by position.
struct Parsed {
  std::string text, language, script, region, variant;
};

// The result is filled by position, so the order of the reads must follow the order of the fields
// in Parsed. A null id is allowed and reads as i-default.
Parsed parse(const char* id) {
  int32_t status = kNoError;
  auto r = LocaleIdRecord::create(id, &status);
  EXPECT_EQ(status, kNoError);
  return {r->text(), r->component(LocaleComponent::Language), r->component(LocaleComponent::Script),
          r->component(LocaleComponent::Region), r->component(LocaleComponent::Variant)};
}

TEST(LocaleIdTest, CanonicalFormsAndComponents) {
  struct Row {
    const char* id;
    Parsed want;
  };
  // Recognised parts are joined with hyphens and get their usual case: language small, script with
  // one capital, region and variant in capitals. Text that breaks a rule is treated in two ways: a
  // space ends the parse, so "en US" keeps its text and yields only en, while the one-letter key
  // in "de@a=b" makes the whole text the language.
  const Row rows[] = {
      {"EN_us", {"en-US", "en", "", "US", ""}},
      {"zh_hant_tw", {"zh-Hant-TW", "zh", "Hant", "TW", ""}},
      {"en-US-posix", {"en-US-POSIX", "en", "", "US", "POSIX"}},
      {"en-US-abcde-fghij", {"en-US-ABCDE-FGHIJ", "en", "", "US", "ABCDE-FGHIJ"}},
      {"es-419", {"es-419", "es", "", "419", ""}},
      // A digit token of four fits no rule: the whole text becomes the language, lowercased under the region
      // span already taken.
      {"de-DE-1901", {"de-de-1901", "de-de-1901", "", "de", ""}},
      {"x", {"x", "x", "", "", ""}},
      {"i-default", {"i-default", "i-default", "", "", ""}},
      {"de@Collation=Phonebook", {"de@collation=Phonebook", "de", "", "", ""}},
      {"de@ab=cd,ef=gh", {"de@ab=cd;ef=gh", "de", "", "", ""}},
      {"de@a=b", {"de@a=b", "de@a=b", "", "", ""}},
      {"en US", {"en US", "en", "", "", ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    Parsed got = parse(row.id);
    EXPECT_EQ(got.text, row.want.text);
    EXPECT_EQ(got.language, row.want.language);
    EXPECT_EQ(got.script, row.want.script);
    EXPECT_EQ(got.region, row.want.region);
    EXPECT_EQ(got.variant, row.want.variant);
  }
  // 200 bytes or more: the empty identifier.
  EXPECT_EQ(parse(std::string(200, 'a').c_str()).text, "");
  // The longest text that is still accepted; one byte more gives the empty identifier.
  EXPECT_EQ(parse(std::string(199, 'a').c_str()).text.size(), 199u);
  EXPECT_EQ(parse(nullptr).text, "i-default");
}

TEST(LocaleIdTest, SizeProtocolAndArguments) {
  int32_t status = kNoError;
  auto r = LocaleIdRecord::create("zh-Hant-TW", &status);
  // With no buffer the call returns the size needed: ten characters of zh-Hant-TW and the closing
  // zero make 11.
  EXPECT_EQ(LocaleIdRecord::getComponent(r.get(), 0, nullptr, 0, &status), 11u);
  char small[4];
  // Four bytes cannot hold those 11, so nothing is counted as written and the status says why.
  EXPECT_EQ(LocaleIdRecord::getComponent(r.get(), 0, small, sizeof small, &status), 0u);
  EXPECT_EQ(status, kBufferOverflowError);
  char buf[16];
  status = kNoError;
  EXPECT_EQ(LocaleIdRecord::getComponent(r.get(), 7, buf, sizeof buf, &status), 0u);
  EXPECT_EQ(status, kIllegalArgumentError);
  // The code expected next is the one already in the variable, so without this reset the check
  // could pass on the old value.
  status = kNoError;
  EXPECT_EQ(LocaleIdRecord::getComponent(nullptr, 0, buf, sizeof buf, &status), 0u);
  EXPECT_EQ(status, kIllegalArgumentError);
  status = kNoError;
  // A missing part still takes one byte for its closing zero. That sets it apart from a failure,
  // which returns 0.
  EXPECT_EQ(LocaleIdRecord::getComponent(r.get(), 6, buf, sizeof buf, &status), 1u);  // no variant: ""
  EXPECT_EQ(status, kNoError);
}

TEST(LocaleIdTest, FallbackScriptsAndRegions) {
  struct Row {
    const char* id;
    const char* script;
    int32_t scriptStatus;
    const char* region;
    int32_t regionStatus;
  };
  // A missing part is worked out from the ones present: zh with TW gives Hant, and zh with Hant
  // gives TW. The warning means the text did not contain the part, so it is set even when nothing
  // was found, as for xx and the region of eo.
  const Row rows[] = {
      {"en", "Latn", kUsingFallbackWarning, "US", kUsingFallbackWarning},
      {"zh-TW", "Hant", kUsingFallbackWarning, "TW", kNoError},
      {"zh-Hant", "Hant", kNoError, "TW", kUsingFallbackWarning},
      {"eo", "Latn", kUsingFallbackWarning, "", kUsingFallbackWarning},
      {"az-IR", "Arab", kUsingFallbackWarning, "IR", kNoError},
      {"xx", "", kUsingFallbackWarning, "", kUsingFallbackWarning},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    int32_t status = kNoError;
    auto r = LocaleIdRecord::create(row.id, &status);
    char buf[16];
    LocaleIdRecord::scriptWithFallback(r.get(), buf, sizeof buf, &status);
    EXPECT_STREQ(buf, row.script);
    EXPECT_EQ(status, row.scriptStatus);
    // The script's warning has to go first, or a region named in the text would seem to come from
    // the fallback.
    status = kNoError;
    LocaleIdRecord::regionWithFallback(r.get(), buf, sizeof buf, &status);
    EXPECT_STREQ(buf, row.region);
    EXPECT_EQ(status, row.regionStatus);
  }
}

TEST(LocaleIdTest, WritingDirection) {
  for (const char* id : {"ar", "he", "fa-IR", "ur", "dv", "az-IR", "yi"}) {
    // Starts at a warning on purpose: the check below shows that it is gone after the two calls,
    // even for az-IR, whose direction rests on a script the text does not name.
    int32_t status = kUsingFallbackWarning;
    auto r = LocaleIdRecord::create(id, &status);
    EXPECT_EQ(LocaleIdRecord::characterOrientation(r.get(), &status), kRightToLeft) << id;
    EXPECT_EQ(status, kNoError) << id;
  }
  // Left to right is also the answer when no script is known, as for xx. Plain mn belongs here
  // too, and only the named Mong script below turns it top to bottom.
  for (const char* id : {"en", "ja", "mn", "xx"}) {
    int32_t status = kNoError;
    auto r = LocaleIdRecord::create(id, &status);
    EXPECT_EQ(LocaleIdRecord::characterOrientation(r.get(), &status), kLeftToRight) << id;
  }
  int32_t status = kNoError;
  auto mongolian = LocaleIdRecord::create("mn-Mong", &status);
  EXPECT_EQ(LocaleIdRecord::characterOrientation(mongolian.get(), &status), kTopToBottom);
}

TEST(LocaleIdTest, Keywords) {
  int32_t status = kNoError;
  // Parsing stops at "-civil" (no rule after a value), so the "," after it stays; it still separates keywords.
  auto r = LocaleIdRecord::create("ar-SA@calendar=islamic-civil,numbers=arab", &status);
  EXPECT_EQ(r->text(), "ar-SA@calendar=islamic-civil,numbers=arab");
  EXPECT_EQ(LocaleIdRecord::countKeywords(r.get(), &status), 2);
  char buf[32];
  // Keywords are numbered from 0 in text order, so with two of them index 2 is already out of
  // bounds.
  EXPECT_GT(LocaleIdRecord::getKeyword(r.get(), 1, buf, sizeof buf, &status), 0u);
  EXPECT_STREQ(buf, "numbers");
  EXPECT_EQ(LocaleIdRecord::getKeyword(r.get(), 2, buf, sizeof buf, &status), 0u);
  EXPECT_EQ(status, kIndexOutOfBoundsError);
  status = kNoError;
  EXPECT_GT(LocaleIdRecord::getKeywordValue(r.get(), "calendar", buf, sizeof buf, &status), 0u);
  EXPECT_STREQ(buf, "islamic-civil");
  EXPECT_EQ(LocaleIdRecord::getKeywordValue(r.get(), "calendar", buf, 4, &status), 0u);
  EXPECT_EQ(status, kNoError);  // too small a buffer is no failure
  // The lookup is case-sensitive. Since keys are lowercased when an identifier is parsed, callers
  // must ask in small letters.
  EXPECT_EQ(LocaleIdRecord::getKeywordValue(r.get(), "Calendar", buf, sizeof buf, &status), 0u);
  EXPECT_EQ(status, kIndexOutOfBoundsError);
  status = kNoError;
  auto none = LocaleIdRecord::create("en-US", &status);
  EXPECT_EQ(LocaleIdRecord::countKeywords(none.get(), &status), 0);
}

// Merging keeps the more serious status. The default warning outranks the fallback warning
// whichever comes first. Among the three failures the illegal argument wins though it is neither
// first nor last, so rank decides and not order, and a later warning cannot hide it.
TEST(LocaleIdTest, StatusNamesAndMerging) {
  EXPECT_STREQ(statusName(kNoError), "noError");
  EXPECT_STREQ(statusName(kPlatformApiFailed), "platformAPIFailed");
  // A number with no status of its own still gets a printable name.
  EXPECT_STREQ(statusName(99), "errorCodeUnknown");
  int32_t s = kUsingFallbackWarning;
  mergeStatus(&s, kUsingDefaultWarning);
  EXPECT_EQ(s, kUsingDefaultWarning);
  mergeStatus(&s, kUsingFallbackWarning);
  EXPECT_EQ(s, kUsingDefaultWarning);
  mergeStatus(&s, kParseError);
  mergeStatus(&s, kIllegalArgumentError);
  mergeStatus(&s, kUnexpectedToken);
  mergeStatus(&s, kUsingFallbackWarning);
  EXPECT_EQ(s, kIllegalArgumentError);
  // A missing status pointer counts as a failure, so code that tests with isFailure need not check
  // for null separately.
  EXPECT_TRUE(isFailure(nullptr));
  EXPECT_TRUE(isFailure(&s));
}

// What the platform's locale library makes of each identifier: one tab-separated line each.
std::vector<std::vector<std::string>> oracle(const std::vector<std::string>& ids) {
  std::string input;
  for (const auto& id : ids) input += id + "\n";
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : test::runOracle(QZ_LOCALE_ORACLE, input, "locale_oracle_input.txt")) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    // Reading up to each tab yields no field for an empty end of line. Filling up to six keeps
    // indexes 4 and 5 valid when the likely script and region are empty, as for cpe.
    fields.resize(6);
    rows.push_back(fields);
  }
  return rows;
}

// Changes only a to z, by the fixed distance of 32, so the result does not depend on the process
// locale.
std::string upperAscii(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  return s;
}

TEST(LocaleIdTest, ComponentsAgreeWithThePlatformLibrary) {
  const std::vector<std::string> ids = {
      "EN_us",      "zh_hant_tw", "en-US-posix", "sr-Latn-RS", "pt_br",    "es-419",  "ja-JP",   "ko",
      "fr-CA",      "de_CH",      "zh-Hans",     "uz-Arab-AF", "nb-NO",    "hi-IN",   "ar-EG",   "he",
      "ru-RU",      "tr",         "th-TH",       "vi-VN",      "it-IT",    "en-GB",   "sv_se",   "fil-PH",
  };
  auto rows = oracle(ids);
  // Rows are read by index below, so a short answer must end the test here.
  ASSERT_EQ(rows.size(), ids.size()) << "python3-icu did not answer";
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    Parsed got = parse(ids[i].c_str());
    EXPECT_EQ(got.language, rows[i][0]);
    EXPECT_EQ(got.script, rows[i][1]);
    EXPECT_EQ(got.region, rows[i][2]);
    // Our variants are stored in capitals, so the platform's are raised to match before comparing.
    EXPECT_EQ(got.variant, upperAscii(rows[i][3]));
  }
}

TEST(LocaleIdTest, LikelySubtagsAgreeWithThePlatformLibraryButForListedRows) {
  // Languages our table fills differently from the platform library's current data: (language, the platform's
  // likely script and region). Our rows stay: identifiers content already holds resolve as they always did.
  const std::map<std::string, std::pair<std::string, std::string>> differences = {
      {"ar", {"Arab", "EG"}},  {"cpe", {"", ""}},       {"eo", {"Latn", "001"}},  {"gsw", {"Latn", "CH"}},
      {"ku", {"Latn", "TR"}},  {"mo", {"Latn", "RO"}},  {"nqo", {"Nkoo", "GN"}},  {"pap", {"Latn", "AW"}},
      {"qut", {"", ""}},       {"quz", {"Latn", "PE"}}, {"sat", {"Olck", "IN"}},  {"sd", {"Arab", "PK"}},
      {"sma", {"Latn", "SE"}}, {"smj", {"Latn", "SE"}}, {"son", {"", ""}},        {"swb", {"Arab", "YT"}},
      {"syr", {"Syrc", "IQ"}}, {"tmh", {"Latn", "NE"}}, {"tzm", {"Latn", "MA"}},  {"uz", {"Latn", "UZ"}},
      {"yi", {"Hebr", "001"}}, {"za", {"Latn", "CN"}},  {"zbl", {"", ""}},
  };
  const std::vector<std::string> languages = {
      "aa",  "ab",  "af",  "am",  "ar",  "az",  "be",  "bg",  "bn",  "bo",  "bs",  "ca",  "cpe", "cs",  "cwd",
      "cy",  "da",  "de",  "dv",  "el",  "en",  "eo",  "es",  "et",  "fa",  "fi",  "fil", "fr",  "ga",  "gsw",
      "gu",  "he",  "hi",  "hr",  "hu",  "hy",  "id",  "is",  "it",  "ja",  "ka",  "kk",  "km",  "kn",  "ko",
      "kpv", "ku",  "ky",  "lo",  "lt",  "lv",  "mk",  "ml",  "mn",  "mo",  "mr",  "ms",  "my",  "nb",  "ne",
      "nl",  "nqo", "pa",  "pap", "pl",  "prs", "ps",  "pt",  "qut", "quz", "ro",  "ru",  "sat", "sd",  "si",
      "sk",  "sl",  "sma", "smj", "son", "sq",  "sr",  "sv",  "sw",  "swb", "syr", "ta",  "te",  "th",  "tmh",
      "tr",  "tw",  "tzm", "uk",  "ur",  "uz",  "vi",  "yi",  "za",  "zbl", "zh",  "zu",
  };
  auto rows = oracle(languages);
  ASSERT_EQ(rows.size(), languages.size()) << "python3-icu did not answer";
  std::set<std::string> seen;
  for (size_t i = 0; i < languages.size(); ++i) {
    SCOPED_TRACE(languages[i]);
    int32_t status = kNoError;
    auto r = LocaleIdRecord::create(languages[i].c_str(), &status);
    // Asks for the likely parts directly rather than through the fallback calls, so no warning is
    // involved.
    std::pair<std::string, std::string> ours{r->component(LocaleComponent::LikelyScript),
                                             r->component(LocaleComponent::LikelyRegion)};
    std::pair<std::string, std::string> platform{rows[i][4], rows[i][5]};
    auto d = differences.find(languages[i]);
    if (d == differences.end()) {
      EXPECT_EQ(ours, platform);
    } else {
      // A listed language is checked twice: the platform must still give the listed pair, and ours
      // must still differ from it. A change on either side fails the test and shows that the row
      // is out of date.
      EXPECT_EQ(platform, d->second);
      EXPECT_NE(ours, platform);
      seen.insert(languages[i]);
    }
  }
  // Catches a listed difference whose language is absent from the list above; its row would
  // otherwise never be compared.
  EXPECT_EQ(seen.size(), differences.size());
}

}  // namespace
}  // namespace qz::services
