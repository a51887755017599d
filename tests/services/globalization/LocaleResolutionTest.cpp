// Locale resolution against the platform's locales (ICU's list), with the current locale fixed to en_US.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <atomic>
#include <thread>
#include <vector>

#include "services/globalization/LocaleResolution.h"

namespace qz::services {
namespace {

class LocaleResolutionTest : public testing::Test {
 protected:
  void SetUp() override {
    UErrorCode error = U_ZERO_ERROR;
    uloc_setDefault("en_US", &error);
    ASSERT_TRUE(U_SUCCESS(error));
  }

  struct Resolved {
    std::string actual;
    int32_t status;
  };
  static Resolved resolve(const char* id, const char* service) {
    int32_t status = kNoError;
    auto requested = LocaleIdRecord::create(id, &status);
    LocaleResolution resolution;
    EXPECT_TRUE(resolution.init(requested.get(), service, &status));
    return {resolution.actual() ? resolution.actual()->text() : "", status};
  }
};

TEST_F(LocaleResolutionTest, ActualLocales) {
  struct Row {
    const char* requested;
    const char* service;
    const char* actual;
    int32_t status;
  };
  const Row rows[] = {
      {"i-default", kNumberFormatService, "en-US", kNoError},
      {"", kNumberFormatService, "en-US", kNoError},
      {"en-US", kNumberFormatService, "en-US", kNoError},
      {"en_us", kCollationService, "en-US", kNoError},
      {"fr-FR", kCalendarService, "fr-FR", kNoError},
      {"zh-TW", kCalendarService, "zh-Hant-TW", kNoError},
      // Outside the user interface an entry with an explicit region scores higher.
      {"de", kNumberFormatService, "de-DE", kNoError},
      // Same language and script, a region the platform lacks: a close entry with a warning.
      {"en-ZZ", kNumberFormatService, "en-US", kUsingFallbackWarning},
      // A language the platform lacks: the current locale.
      {"xx", kNumberFormatService, "en-US", kUsingDefaultWarning},
      {"de@calendar=thai-buddhist", kCalendarService, "de-DE@calendar=buddhist", kNoError},
      {"de@calendar=nonsense", kCalendarService, "de-DE", kNoError},
      {"ar-SA@calendar=islamic-civil", kCalendarService, "ar-SA@calendar=islamic-civil", kNoError},
      {"ja-JP@calendar=japanese;numbers=jpan", kCalendarService, "ja-JP@calendar=japanese;numbers=jpan", kNoError},
      {"de-DE@collation=phonebook;calendar=bogus", kCollationService, "de-DE@collation=phonebook", kNoError},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.requested);
    Resolved got = resolve(row.requested, row.service);
    EXPECT_EQ(got.actual, row.actual);
    EXPECT_EQ(got.status, row.status);
  }
  // An identifier too long for a record resolves as the empty one.
  EXPECT_EQ(resolve(std::string(250, 'e').c_str(), kNumberFormatService).actual, "en-US");
}

TEST_F(LocaleResolutionTest, CurrentLocaleHasNoPlatformLocaleForCollation) {
  int32_t status = kNoError;
  LocaleResolution collation, numbers;
  ASSERT_TRUE(collation.init(nullptr, kCollationService, &status));
  ASSERT_TRUE(numbers.init(nullptr, kNumberFormatService, &status));
  EXPECT_EQ(collation.requested()->text(), "i-default");
  EXPECT_FALSE(collation.actual()->platformLocale());
  EXPECT_EQ(numbers.actual()->platformLocale(), std::optional<std::string>("en_US"));
  EXPECT_EQ(collation.get(2, &status)->text(), "i-default");
  EXPECT_EQ(collation.get(3, &status), nullptr);
  EXPECT_EQ(status, kIllegalArgumentError);
}

TEST_F(LocaleResolutionTest, MatchScores) {
  EXPECT_EQ(matchLocaleIds("en", "fr", nullptr), 0);
  EXPECT_EQ(matchLocaleIds(nullptr, nullptr, nullptr), kExactMatchScore);
  // Same everything, explicit region on the candidate: all but the service keyword's share.
  EXPECT_EQ(matchLocaleIds("en-US", "en-US", "numberformat"), 0xFD00);
  EXPECT_EQ(matchLocaleIds("en-US@numberformat=x", "en-US@numberformat=x", "numberformat"), 0xFF00 + 2);
  EXPECT_EQ(matchLocaleIds("en-US", "en-US", kUserInterfaceKeyword), 0xED00);
  EXPECT_GE(matchLocaleIds("fr-CA", "fr-FR", kUserInterfaceKeyword), kMatchScore);
  EXPECT_LT(matchLocaleIds("zh-TW", "zh-CN", kUserInterfaceKeyword), kMatchScore);  // scripts differ
  // Keywords: one point per agreeing keyword, one off per other.
  EXPECT_EQ(matchLocaleIds("de@collation=phonebook", "de@collation=phonebook", nullptr) -
                matchLocaleIds("de", "de", nullptr),
            2);
  EXPECT_EQ(matchLocaleIds("de@collation=phonebook", "de", nullptr) - matchLocaleIds("de", "de", nullptr), -1);
}

TEST_F(LocaleResolutionTest, PreferredLocales) {
  using V = std::vector<std::string>;
  EXPECT_EQ(determinePreferredLocales({"fr-CA", "en"}, {"en-US", "fr-FR", "de"}, kUserInterfaceKeyword),
            (V{"fr-FR", "en-US"}));
  EXPECT_EQ(determinePreferredLocales({}, {"en-US"}, kUserInterfaceKeyword), V{});
  EXPECT_EQ(determinePreferredLocales({"en"}, {}, kUserInterfaceKeyword), V{});
  // Entries come back as given; exact matches first within a group.
  EXPECT_EQ(determinePreferredLocales({"en-GB"}, {"en_us", "EN-gb", "ja"}, kUserInterfaceKeyword),
            (V{"EN-gb", "en_us"}));
  EXPECT_EQ(determinePreferredLocales({"xx"}, {"en", "fr"}, kUserInterfaceKeyword), V{});
}

TEST_F(LocaleResolutionTest, AvailableNamesResolveToThemselves) {
  std::vector<std::string> names;
  ASSERT_TRUE(availableLocaleNames(kNumberFormatService, names));
  EXPECT_GT(names.size(), 100u);
  for (const char* id : {"en-US", "de-DE", "ja-JP", "fr-FR"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), id), names.end()) << id;
  }
  // A bare language resolves to an entry with its region, so it is not offered itself.
  EXPECT_EQ(std::find(names.begin(), names.end(), "fr"), names.end());
}

TEST_F(LocaleResolutionTest, FirstFillFromSeveralThreadsFillsOnce) {
  auto& registry = LocaleRegistry::instance();
  size_t expected = registry.entries().size();
  ASSERT_GT(expected, 0u);
  registry.reset();
  std::vector<std::thread> threads;
  std::atomic<size_t> wrong{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      if (registry.entries().size() != expected) ++wrong;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(registry.entries().size(), expected);
}

}  // namespace
}  // namespace qz::services
