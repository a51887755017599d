// The identity checks of an application and its publisher, and the derived
// identifier this system answers as unavailable.
#include <gtest/gtest.h>

#include <string>

#include "storage/filesystem/ApplicationIdentity.h"

namespace qz::storage {
namespace {

TEST(ApplicationIdentityTest, IdentifiersAreCheckedByLengthAndCharacters) {
  // The limit is inclusive: 212 characters pass, and the 213 made by appending "b" fail. The other
  // rows admit letters, digits, dots and hyphens, and refuse underscores, spaces and non-ASCII
  // letters.
  const std::string longest(212, 'a');
  const std::pair<std::string, bool> applications[] = {
      {longest, true},  {longest + "b", false}, {"", false},          {"org.example.sums-2", true},
      {"has_underscore", false}, {"has space", false}, {"Ünicode", false}, {"9", true},
  };
  for (const auto& [id, valid] : applications) EXPECT_EQ(isValidApplicationId(id.c_str()), valid) << id;
  EXPECT_FALSE(isValidApplicationId(nullptr));

  // Exactly 40 hex digits in mixed case. The rows below break one rule at a time: 39 digits, 41
  // digits, a suffix other than ".1", and a non-hex "g".
  const std::string hex40 = "0123456789abcdefABCDEF0123456789abcdef01";
  const std::pair<std::string, bool> publishers[] = {
      {hex40 + ".1", true},           {hex40.substr(1) + ".1", false}, {hex40 + "0.1", false},
      {hex40 + ".2", false},          {"g" + hex40.substr(1) + ".1", false}, {"", true},
  };
  for (const auto& [id, valid] : publishers) EXPECT_EQ(isValidPublisherId(id.c_str()), valid) << id;
  // A publisher may be absent, as null or empty, whereas an application identifier must be
  // present.
  EXPECT_TRUE(isValidPublisherId(nullptr));
}

TEST(ApplicationIdentityTest, TheDerivedIdentifierIsUnavailableOnceTheChecksPass) {
  const std::string publisher = std::string(40, 'F') + ".1";
  EXPECT_EQ(measureDerivedIdentifier("bad id", ""), kDerivedBadApplicationId);
  EXPECT_EQ(measureDerivedIdentifier("org.example", "nope"), kDerivedBadPublisherId);
  EXPECT_EQ(measureDerivedIdentifier("org.example", publisher.c_str()), kDerivedUnavailable);
  char buffer[8];
  EXPECT_EQ(writeDerivedIdentifier("bad id", "", buffer, sizeof buffer), kDerivedBadApplicationId);
  // With valid identifiers, zero capacity is reported ahead of the unavailable answer, so callers
  // can meet kDerivedNoRoom even though no identifier would be written.
  EXPECT_EQ(writeDerivedIdentifier("org.example", "", buffer, 0), kDerivedNoRoom);
  EXPECT_EQ(writeDerivedIdentifier("org.example", "", buffer, sizeof buffer), kDerivedUnavailable);
  EXPECT_EQ(deriveIdentifierString(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace qz::storage
