// IP addresses: parsing against the C library's inet_pton, the one canonical
// text per address, the address classes and the URL-host helpers.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "memory/base/PryleString.h"
#include "security/IpAddress.h"

namespace qz {
namespace {

using Brackets = IpAddress::Brackets;

// An address that failed to parse may have a null text, which std::string must not be built from;
// it is mapped to "".
std::string text(const IpAddress& a) {
  const PryleString s = a.toString();
  return s.text() ? s.text() : "";
}

// Inputs the C library's parser reads too (it takes neither brackets nor
// leading zeros): both must agree on validity and on the bytes.
TEST(IpAddressTest, ParsesAsTheCLibraryDoes) {
  // No expected results are listed because inet_pton supplies them. A new input only needs to be
  // one that both parsers are meant to read alike.
  const char* const cases[] = {
      "127.0.0.1", "0.0.0.0", "255.255.255.255", "256.1.1.1", "1.2.3", "1.2.3.4.5", "1.2.3.4x", "1..2.3",
      "::1", "::", "1::", "2001:DB8::1", "fe80::1:2", "::ffff:10.0.0.1", "::10.0.0.1", "1:2:3:4:5:6:7:8",
      "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "1::2::3", "12345::", "1:2:3:4:5:6:7:8:9", "1.2.3.4::",
      "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4", ":1::2", "1::2:", "abcd:EF01::", "g::1", "::1.2.3",
      "1:2:3:4:5:6:7", ":::", "0:0:0:0:0:0:0:1",
  };
  for (const char* input : cases) {
    SCOPED_TRACE(input);
    uint8_t ref[16] = {};
    const bool v6 = std::strchr(input, ':') != nullptr;
    const bool refOk = inet_pton(v6 ? AF_INET6 : AF_INET, input, ref) == 1;
    IpAddress a;
    const bool ok = a.parse(input, Brackets::Forbidden);
    EXPECT_EQ(ok, refOk);
    // The bytes mean something only when both parsers accepted the input; a disagreement has
    // already been reported by the check above.
    if (ok && refOk) {
      EXPECT_EQ(a.family(), v6 ? IpAddress::kIpv6 : IpAddress::kIpv4);
      EXPECT_EQ(std::memcmp(a.bytes(), ref, v6 ? 16 : 4), 0);
    }
  }
}

TEST(IpAddressTest, CanonicalTextsAndBrackets) {
  struct Row {
    const char* input;
    Brackets brackets;
    const char* canonical;  // null: the parse fails
  } rows[] = {
      {"[::1]", Brackets::Required, "[::1]"},
      {"[::1]", Brackets::Forbidden, nullptr},
      {"::1", Brackets::Forbidden, "[::1]"},
      {"::1", Brackets::Required, nullptr},
      {"[0:0:0:0:0:0:0:1]", Brackets::Required, "[::1]"},
      {"[::ffff:10.0.0.1]", Brackets::Required, "[::ffff:10.0.0.1]"},
      {"[::10.0.0.1]", Brackets::Required, "[::10.0.0.1]"},
      {"[2001:DB8::1]", Brackets::Required, "[2001:db8:0:0:0:0:0:1]"},
      {"[::]", Brackets::Required, "[::]"},
      {"[::1", Brackets::Required, nullptr},
      {"010.001.002.003", Brackets::Forbidden, "10.1.2.3"},
      {"10.0.0.1", Brackets::Required, "10.0.0.1"},
      {"", Brackets::Forbidden, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    IpAddress a;
    EXPECT_EQ(a.parse(row.input, row.brackets), row.canonical != nullptr);
    if (row.canonical) {
      EXPECT_EQ(text(a), row.canonical);
    } else {
      // A failed parse must leave no half-read address behind: the family is none and the text is
      // empty.
      EXPECT_EQ(a.family(), IpAddress::kNone);
      EXPECT_EQ(text(a), "");
    }
  }
}

TEST(IpAddressTest, AddressClasses) {
  struct Row {
    const char* input;
    bool loopback, unspecified, linkLocal, privateOrLocal, compatible;
  } rows[] = {
      {"127.0.0.1", true, false, false, false, false},
      {"127.0.0.2", false, false, false, false, false},
      {"0.0.0.0", false, true, false, false, false},
      {"169.254.3.4", false, false, true, true, false},
      {"10.9.8.7", false, false, false, true, false},
      {"172.16.0.1", false, false, false, true, false},
      {"172.31.255.1", false, false, false, true, false},
      {"172.32.0.1", false, false, false, false, false},
      {"192.168.1.1", false, false, false, true, false},
      {"192.169.1.1", false, false, false, false, false},
      {"::1", true, false, false, false, false},
      {"::", false, true, false, false, false},
      {"fe80::1", false, false, true, true, false},
      {"febf::1", false, false, true, true, false},
      {"fec0::1", false, false, false, true, false},
      {"::10.0.0.1", false, false, false, false, true},
      {"2001:db8::1", false, false, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    IpAddress a;
    // The class checks below would say nothing about an address that didn't parse, so a failure
    // ends the test here.
    ASSERT_TRUE(a.parse(row.input, Brackets::Forbidden));
    EXPECT_EQ(a.isLoopback(), row.loopback);
    EXPECT_EQ(a.isUnspecified(), row.unspecified);
    EXPECT_EQ(a.isLinkLocal(), row.linkLocal);
    EXPECT_EQ(a.isPrivateOrLocal(), row.privateOrLocal);
    EXPECT_EQ(a.isIpv4Compatible(), row.compatible);
  }
}

TEST(IpAddressTest, UrlHostHelpers) {
  struct Canon {
    const char* in;
    const char* out;
    bool address;
  } canon[] = {
      {"http://010.001.002.003:8080/x", "http://10.1.2.3:8080/x", true},
      {"http://[0::1]/x", "http://[::1]/x", true},
      {"  HTTPS://[2001:db8::1]:443/y?z", "https://[2001:db8:0:0:0:0:0:1]:443/y?z", true},
      {"xmlsocket://127.000.0.1:843", "xmlsocket://127.0.0.1:843", true},
      {"http://example.com/x", "http://example.com/x", false},
      {"http://[::1/x", "http://[::1/x", false},
      {"rtmp://10.0.0.1/x", "rtmp://10.0.0.1/x", false},
  };
  for (const Canon& c : canon) {
    SCOPED_TRACE(c.in);
    // The helper edits the string in place, so each row starts from a fresh copy.
    PryleString url(c.in);
    EXPECT_EQ(canonicalizeUrlHost(&url), c.address);
    EXPECT_STREQ(url.text(), c.out);
  }
  struct Http {
    const char* in;
    const char* out;
  } http[] = {
      {"10.0.0.01", "http://10.0.0.1"}, {"example.com", "http://example.com"}, {"[::1]", "http://[::1]"},
      {"::1", "::1"},                   {"h:80", "h:80"},
  };
  for (const Http& h : http) {
    PryleString s(h.in);
    hostToHttpUrl(&s);
    EXPECT_STREQ(s.text(), h.out) << h.in;
  }
  EXPECT_FALSE(hasUrlScheme("[::1]:80"));
  // A host with a port looks like a scheme to this test, which is why "h:80" above gets no prefix.
  EXPECT_TRUE(hasUrlScheme("h:80"));
  EXPECT_FALSE(hasUrlScheme("host"));

  PryleString host;
  int32_t port = 0;
  // The result points at what follows the host and port. The brackets stay part of the host, so
  // the colons inside them don't start a port.
  EXPECT_EQ(std::string(splitHostPort("[::1]:8080/p", &host, &port)), "/p");
  EXPECT_STREQ(host.text(), "[::1]");
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(std::string(splitHostPort("h/p", &host, &port)), "/p");
  // The variable still held 8080, so this also shows that a missing port is written as -1 and not
  // left over from the last call. An empty port, as in "h:/p", gives 0 instead.
  EXPECT_EQ(port, -1);
  EXPECT_EQ(std::string(splitHostPort("h:/p", &host, &port)), "/p");
  EXPECT_EQ(port, 0);
  // Null reports the unclosed bracket. It is compared directly because a std::string can't be
  // built from null.
  EXPECT_EQ(splitHostPort("[::1/p", &host, &port), nullptr);
}

}  // namespace
}  // namespace qz
