// Host names to ASCII: the edges of each step, and a few thousand host names
// in many scripts against Python's IDNA2003 (encodings.idna) and libidn2, the
// library of Debian's idn2 tool, whose answers the tool itself matches on a sample (see idn_reference.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "media/video/util/HostNameAscii.h"

namespace qz::media {
namespace {

struct Row {
  const char16_t* host;
  const char* ascii;  // nullptr: fails with `code`
  int32_t code;
};

class HostNameAsciiRows : public ::testing::TestWithParam<Row> {};

TEST_P(HostNameAsciiRows, ConvertsOrFailsWithItsCode) {
  const Row& r = GetParam();
  int32_t code = -1;
  std::optional<std::string> out = hostNameToAscii(r.host, &code);
  if (r.ascii) {
    ASSERT_TRUE(out) << "code " << code;
    EXPECT_EQ(*out, r.ascii);
    EXPECT_EQ(code, 0);
  } else {
    EXPECT_FALSE(out) << *out;
    EXPECT_EQ(code, r.code);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, HostNameAsciiRows,
    ::testing::Values(
        // ASCII labels stay as they are, case included; empty labels survive.
        Row{u"Example-1.COM", "Example-1.COM", 0}, Row{u"a..b.", "a..b.", 0}, Row{u"a b", nullptr, kIdnDisallowedAscii},
        Row{u"-ab.com", nullptr, kIdnHyphenAtEdge}, Row{u"ab-", nullptr, kIdnHyphenAtEdge},
        Row{u"\u00E9", "xn--9ca", 0}, Row{u"\u00A0x", nullptr, kIdnDisallowedAscii},
        Row{u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr, kIdnLabelLength},
        Row{u"xn--\u00E9", nullptr, kIdnAlreadyEncoded},
        // Full case folding and NFKC, not only A to a.
        Row{u"B\u00E9", "xn--b-bga", 0}, Row{u"\u00C9COLE.fr", "xn--cole-9oa.fr", 0},
        Row{u"Stra\u00DFe.de", "strasse.de", 0}, Row{u"\u03A3\u0391\u03A3", "xn--mxa9ab", 0},
        Row{u"\u216B", "xii", 0}, Row{u"\uFB01x", "fix", 0}, Row{u"\uFF21\uFF22\uFF23\uFF11", "abc1", 0},
        Row{u"\u1112\u1161\u11AB", "xn--6q8b", 0}, Row{u"so\u00ADft", "soft", 0},
        // Marks in canonical order whatever order they came in.
        Row{u"a\u0323\u0302", "xn--zkg", 0}, Row{u"a\u0302\u0323", "xn--zkg", 0},
        Row{u"\u65E5\u672C\u8A9E\u3002\u043F\u0440\u0438\u043C\u0435\u0440", "xn--wgv71a119e.xn--e1afmkfd", 0},
        Row{u"\u0645\u062B\u0627\u0644", "xn--mgbh0fb", 0},
        // The checks.
        Row{u"a\u200Eb", nullptr, kIdnProhibited}, Row{u"\u3000x", nullptr, kIdnDisallowedAscii},
        Row{u"\u05D0a", nullptr, kIdnMixedDirection}, Row{u"\u05D01", nullptr, kIdnRightToLeftPlacement},
        Row{u"\u00AD", nullptr, kIdnEmptyAtMapping}, Row{u"a\xD800", nullptr, kIdnUnpairedSurrogate},
        Row{u"\xDC00\u00E9", nullptr, kIdnUnpairedSurrogate}, Row{u"\U0001D400\u00E9", "xn--a-bga", 0}));

TEST(HostNameAsciiTest, ArgumentsAndNoPartialResult) {
  const std::u16string host = u"ok.\u00E9.a b";
  char out[1024];
  int32_t capacity = 1024;
  HostNameError error;
  const auto* units = reinterpret_cast<const uint16_t*>(host.data());
  EXPECT_EQ(hostNameToAscii(nullptr, 3, out, &capacity, &error), kIdnBadArgument);
  EXPECT_EQ(hostNameToAscii(units, 0, out, &capacity, &error), kIdnBadArgument);
  EXPECT_EQ(hostNameToAscii(units, 3, out, &capacity, nullptr), kIdnBadArgument);
  int32_t small = 255;
  EXPECT_EQ(hostNameToAscii(units, 3, out, &small, &error), kIdnBadArgument);

  std::fill(std::begin(out), std::end(out), 'x');
  EXPECT_EQ(hostNameToAscii(units, int32_t(host.size()), out, &capacity, &error), kIdnFailed);
  EXPECT_EQ(error.code, kIdnDisallowedAscii);
  EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](char c) { return c == 0; })) << "no partial output";
  EXPECT_EQ(capacity, 1024);

  int32_t room = 0;
  const std::u16string prohibited = u"a\u2028b";
  EXPECT_EQ(hostNameToAscii(reinterpret_cast<const uint16_t*>(prohibited.data()), 3, out, &capacity, &error),
            kIdnFailed);
  EXPECT_EQ(error.code, kIdnProhibited);
  EXPECT_EQ(error.codePoint, 0x2028u);

  const char16_t zero[] = {0xE9, 0, 0x61};
  EXPECT_EQ(hostNameToAscii(std::u16string_view(zero, 3), &room), std::nullopt);
  EXPECT_EQ(room, kIdnZeroCodePoint);

  // Too little room for a label's digits, and a host over 1024 units.
  uint32_t cps[] = {0xE9, 0x4E00, 0x4E01};
  char digits[4];
  room = 4;
  EXPECT_EQ(punycodeEncode(cps, 3, &room, digits), kIdnBadArgument);
  std::u16string longest;
  for (int i = 0; i < 16; ++i) longest += (i ? u"." : u"") + std::u16string(63, u'a');
  std::optional<std::string> fits = hostNameToAscii(longest, &room);
  ASSERT_TRUE(fits) << room;
  EXPECT_EQ(fits->size(), 1023u);
  std::u16string grows;
  for (int i = 0; i < 200; ++i) grows += u"\u00E9.";
  EXPECT_FALSE(hostNameToAscii(grows, &room)) << "1600 bytes of ASCII";
  EXPECT_EQ(room, kIdnTooLong);
  std::u16string huge(1025, u'a');
  std::optional<std::string> none = hostNameToAscii(huge, &room);
  EXPECT_FALSE(none);
  EXPECT_EQ(room, kIdnTooLong);
}

std::u16string fromHex(const std::string& hex) {
  std::u16string s;
  for (size_t i = 0; i + 4 <= hex.size(); i += 4) s.push_back(char16_t(std::stoul(hex.substr(i, 4), nullptr, 16)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// 4000 host names: every answer equals Python's (where its normaliser and
// its case folding keep to Unicode 3.2, see idn_reference.py); where both libraries
// convert a name whose characters both Unicode versions treat alike, ours
// equals libidn2's too (which lowercases ASCII labels).
TEST(HostNameAsciiTest, AgreesWithPythonAndLibidn2OnManyScripts) {
  std::string cmd = "python3 '";
  cmd += QZ_IDN_REFERENCE;
  cmd += "' 4000 20270102";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string all;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  std::istringstream lines(all);
  std::string line;
  int32_t names = 0, converted = 0, withPython = 0, withLibidn2 = 0, mismatches = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string hex, python, libidn2, stable, exact;
    std::getline(f, hex, '\t');
    std::getline(f, python, '\t');
    std::getline(f, libidn2, '\t');
    std::getline(f, stable, '\t');
    std::getline(f, exact, '\t');
    ++names;
    std::optional<std::string> ours = hostNameToAscii(fromHex(hex));
    std::string got = ours ? *ours : "!";
    if (exact == "1") {
      ++withPython;
      if (got != python && ++mismatches <= 20) ADD_FAILURE() << "name " << hex << ": ours " << got << ", python " << python;
    }
    if (ours) ++converted;
    if (ours && python != "!" && libidn2 != "!" && stable == "1") {
      ++withLibidn2;
      if (lower(got) != libidn2 && ++mismatches <= 20)
        ADD_FAILURE() << "name " << hex << ": ours " << got << ", libidn2 " << libidn2;
    }
  }
  EXPECT_EQ(names, 4000);
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(converted, 1500);
  // Fewer with a Python whose nameprep folds Georgian and Cherokee by today's
  // Unicode: those names are not compared (idn_reference.py).
  EXPECT_GT(withPython, 2800);
  EXPECT_GT(withLibidn2, 700);
  std::printf("%d names, %d converted; %d checked against Python, %d converted ones against libidn2 too\n", names,
              converted, withPython, withLibidn2);
}

}  // namespace
}  // namespace qz::media
