/*
 * Parses language tags and writes them back, then builds the list of preferred languages from
 * locale settings. Formatting adds a script where the language needs one, as "sr" gives "sr-Cyrl",
 * and drops it where the region already implies it, as "zh-Hant-TW" gives "zh-TW". A failed parse
 * leaves the tag empty.
 */
#include <gtest/gtest.h>

#include "host/ios/LanguageTags.h"

namespace qz {
namespace {

TEST(LanguageTagsTest, TagsFormatWithTheScriptWhereItBelongs) {
  struct Case {
    const char* text;
    const char* formatted;  // null: the parse fails
    const char* languageAndScript;
  };
  const Case cases[] = {
      {"zh-Hant-TW", "zh-TW", "zh-Hant"},
      {"zh-Hant", "zh-Hant", "zh-Hant"},
      {"zh", "zh-Hans", "zh-Hans"},
      {"zh-Hans-US", "zh-Hans", "zh-Hans"},
      {"zh_SG", "zh-SG", "zh-Hans"},
      {"zh-MO", "zh-MO", "zh-Hant"},
      {"sr", "sr-Cyrl", "sr-Cyrl"},
      {"sr-Latn-RS", "sr-Latn-RS", "sr-Latn"},
      {"uz-AF", "uz-Cyrl-AF", "uz-Cyrl"},
      {"iu", "iu-Cans", "iu-Cans"},
      {"ha", "ha-Latn", "ha-Latn"},
      {"ha-Arab-NG", "ha-Arab-NG", "ha-Arab"},
      {"ha-Arab-GH", "ha-Latn-GH", "ha-Latn"},
      {"mn-CN", "mn-CN", "mn"},
      {"pa-PK", "pa-PK", "pa"},
      {"en_US", "en-US", "en"},
      {"en-US", "en-US", "en"},
      {"en-US-", "en-US", "en"},
      {"en--US", "en", "en"},
      {"EN-latn-us", "en-US", "en"},
      {"es-419", "es-419", "es"},
      {"deutsch", nullptr, nullptr},
      {"de-DE-1996", nullptr, nullptr},
      {"d", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"-en", nullptr, nullptr},
      {"en-Latn-Latn", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    LanguageTag tag;
    bool ok = tag.parse(c.text);
    EXPECT_EQ(ok, c.formatted != nullptr) << c.text;
    if (!ok) {
      EXPECT_EQ(tag.format('-'), "") << "fields cleared after a failed parse";
      continue;
    }
    EXPECT_EQ(tag.format('-'), c.formatted) << c.text;
    // The table is written with '-' but this call asks for '_', so the expected text is converted
    // first.
    EXPECT_EQ(tag.formatLanguageAndScript('_'), [&] {
      std::string s = c.languageAndScript;
      for (char& ch : s) ch = ch == '-' ? '_' : ch;
      return s;
    }()) << c.text;
  }
  // Starts with a filled tag, so the empty fields below show that a null parse clears them.
  LanguageTag tag("sr");
  EXPECT_FALSE(tag.parse(nullptr));
  EXPECT_EQ(tag.language(), "");
  EXPECT_EQ(tag.script(), "");
}

TEST(LanguageTagsTest, PreferredLanguagesFromTheLocaleVariables) {
  // Entries are split at ':'; the charset after '.' and the modifier after '@' are dropped.
  // Unusable entries are skipped, and "en" stands in when none is left.
  EXPECT_EQ(preferredLanguagesFrom("de_DE.UTF-8:fr:zh_TW@stroke"), "de-DE;fr;zh-TW");
  EXPECT_EQ(preferredLanguagesFrom(""), "en");
  EXPECT_EQ(preferredLanguagesFrom("C.UTF-8"), "en");
  EXPECT_EQ(preferredLanguagesFrom("POSIX:klingonese:x"), "en");
  EXPECT_EQ(preferredLanguagesFrom("::sr_RS"), "sr-Cyrl-RS");
  EXPECT_FALSE(preferredLanguages().empty());
  EXPECT_EQ(preferredLanguages(), preferredLanguages());
}

}  // namespace
}  // namespace qz
