// Cross-domain policy documents: what makes one valid, the allow entries
// and their patterns, the meta-policies of site-control and the response
// header, and the numbered messages each refusal logs.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory/base/SocketAddress.h"
#include "security/CrossDomainPolicy.h"

namespace qz {
namespace {

// Stands in for the owner of the policies and records what they report. Each message becomes one
// line, "level:number|argument|argument", so a test can compare texts, arguments and order in a
// single step.
class Owner final : public PolicyOwner {
 public:
  void log(int32_t level, int32_t number, std::initializer_list<const char*> args) override {
    std::string line = std::to_string(level) + ":" + std::to_string(number);
    // A null argument is written as "<null>" and an empty one as nothing between two bars, so the
    // two can be told apart in the expected lines.
    for (const char* a : args) line += std::string("|") + (a ? a : "<null>");
    lines.push_back(line);
  }
  void queueTlsPolicy(const CrossDomainPolicy&, const char* url) override { queued.push_back(url); }
  std::vector<std::string> lines;
  std::vector<std::string> queued;
};

class CrossDomainPolicyTest : public testing::Test {
 protected:
  CrossDomainPolicy http(const char* url = "http://b.example/crossdomain.xml", bool master = true) {
    // Each policy made in a test points at the same owner_ and site_. Messages and meta-policies
    // therefore pile up across policies, and tests clear the lines or reset the site before they
    // check something new.
    CrossDomainPolicy p(&owner_, &site_);
    // The fields are set directly and not through setPolicyUrl, so `master` is whatever the caller
    // says, whatever the path looks like.
    p.policyUrl = url;
    p.master = master;
    return p;
  }
  CrossDomainPolicy socketPolicy(const char* url, int32_t port) {
    CrossDomainPolicy p(&owner_, &site_);
    p.policyUrl = url;
    p.socket = true;
    p.port = port;
    // A socket policy counts as the master when it comes from port 843. The host name below is
    // fixed and is not taken from the URL.
    p.master = port == 843;
    p.socketHost = "b.example";
    return p;
  }
  Owner owner_;
  PolicySite site_;
};

// Element names are case-sensitive, and loose text or CDATA directly under the root is fatal. An
// unknown element is skipped with all its content, text included, as long as its tags balance. An
// allow entry may have a separate end tag but may not nest, while site-control must close itself
// and appear at most once. The XML declaration belongs before the root, and nothing but the single
// root element may hold entries.
TEST_F(CrossDomainPolicyTest, DocumentValidity) {
  struct Row {
    const char* text;
    bool valid;
  } rows[] = {
      {"<cross-domain-policy/>", true},
      {"<?xml version=\"1.0\"?><!DOCTYPE cross-domain-policy SYSTEM \"x.dtd\"><cross-domain-policy>"
       "<allow-access-from domain=\"*\"/></cross-domain-policy>",
       true},
      {"\xEF\xBB\xBF\r\n<?xml version=\"1.0\"?><cross-domain-policy></cross-domain-policy>", true},
      {"<CROSS-DOMAIN-POLICY/>", false},
      {"<cross-domain-policy><allow-access-from domain=\"*\"/>text<allow-access-from domain=\"a\"/>"
       "</cross-domain-policy>",
       false},
      {"<cross-domain-policy><![CDATA[x]]></cross-domain-policy>", false},
      {"<cross-domain-policy><note a=\"1\"><b>text<c/></b></note><allow-access-from domain=\"*\"/>"
       "</cross-domain-policy>",
       true},
      {"<cross-domain-policy><note><b></c></note></cross-domain-policy>", false},
      {"<cross-domain-policy></unknown></cross-domain-policy>", false},
      {"<cross-domain-policy><allow-access-from domain=\"*\"><allow-access-from domain=\"a\"/>"
       "</allow-access-from></cross-domain-policy>",
       false},
      {"<cross-domain-policy><allow-access-from domain=\"*\"></allow-access-from></cross-domain-policy>", true},
      {"<cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"></site-control>"
       "</cross-domain-policy>",
       false},
      {"<cross-domain-policy><site-control/><site-control/></cross-domain-policy>", false},
      {"<cross-domain-policy><cross-domain-policy/></cross-domain-policy>", false},
      {"<cross-domain-policy/><allow-access-from domain=\"*\"/>", false},
      {"<cross-domain-policy><?xml version=\"1.0\"?></cross-domain-policy>", false},
      {"<cross-domain-policy><allow-access-from domain=\"*\"/>", false},
      {"<cross-domain-policy><!-- open", false},
      {"", false},
      {"<other/>", false},
  };
  for (const Row& row : rows) {
    // A fresh policy for each row keeps entries of one document from showing up in the checks of
    // the next.
    CrossDomainPolicy p = http();
    EXPECT_EQ(p.parse(row.text), row.valid) << row.text;
    // Several of these documents hold a good entry before the error, so this shows that entries
    // already read are dropped again when the document turns out to be invalid.
    if (!row.valid) {
      EXPECT_TRUE(p.accessList.empty()) << row.text;
    }
  }
  // An invalid document empties lists a valid parse filled.
  CrossDomainPolicy p = http();
  ASSERT_TRUE(p.parse("<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>"));
  EXPECT_EQ(p.accessList.size(), 1u);
  // The same policy object is parsed a second time. The entry before the stray "x" is well formed,
  // yet neither it nor the one from the first parse may remain.
  EXPECT_FALSE(p.parse("<cross-domain-policy><allow-access-from domain=\"*\"/>x</cross-domain-policy>"));
  EXPECT_TRUE(p.accessList.empty());
}

TEST_F(CrossDomainPolicyTest, AccessEntries) {
  CrossDomainPolicy p = http();
  ASSERT_TRUE(p.parse(
      "<cross-domain-policy>"
      "<allow-access-from domain=\"*.example.com\"/>"
      "<allow-access-from domain=\"*.1.2\"/>"
      "<allow-access-from domain=\"010.1.2.3\"/>"
      "<allow-access-from domain=\"[::1]\"/>"
      "<allow-access-from domain=\"a..b\"/>"
      "<allow-access-from/>"
      "<allow-access-from domain=\"w.example\" secure=\"true\"/>"
      "</cross-domain-policy>"));
  std::vector<std::string> domains;
  for (const PolicyAllowEntry& e : p.accessList) domains.push_back(e.domain.text());
  EXPECT_EQ(domains, (std::vector<std::string>{"*.example.com", "10.1.2.3", "[::1]", "w.example"}));
  // secure over plain http is ignored (91): the entry admits insecure origins.
  EXPECT_TRUE(p.accessList.back().allowInsecure);
  // Messages come in document order. The entry without a domain attribute logs an empty argument,
  // hence the two bars side by side.
  EXPECT_EQ(owner_.lines, (std::vector<std::string>{
                              "2:86|allow-access-from|*.1.2|http://b.example/crossdomain.xml",
                              "2:86|allow-access-from|a..b|http://b.example/crossdomain.xml",
                              "2:86|allow-access-from||http://b.example/crossdomain.xml",
                              "2:91|http://b.example/crossdomain.xml",
                          }));

  // https policies default to secure; secure="yes" rejects the entry.
  owner_.lines.clear();
  CrossDomainPolicy s = http("https://b.example/crossdomain.xml");
  // The helper fills in policyUrl alone, so the final URL is set here by hand.
  s.finalUrl = "https://b.example/crossdomain.xml";
  ASSERT_TRUE(s.parse("<cross-domain-policy><allow-access-from domain=\"a\"/>"
                      "<allow-access-from domain=\"b\" secure=\"false\"/>"
                      "<allow-access-from domain=\"c\" secure=\"yes\"/></cross-domain-policy>"));
  // Entry "a" has no secure attribute and takes the https default, which shuts out insecure
  // origins. Entry "b" opts out with "false", and "c" is dropped because "yes" is neither "true"
  // nor "false".
  ASSERT_EQ(s.accessList.size(), 2u);
  EXPECT_FALSE(s.accessList[0].allowInsecure);
  EXPECT_TRUE(s.accessList[1].allowInsecure);
  // The opt-out of "b" logs nothing: the single message is about the rejected entry.
  EXPECT_EQ(owner_.lines, (std::vector<std::string>{"2:86|allow-access-from|c|https://b.example/crossdomain.xml"}));
}

TEST_F(CrossDomainPolicyTest, HeaderEntries) {
  CrossDomainPolicy p = http();
  // Header lists are split at commas without trimming, so the blank in "SOAPAction, X-Foo" makes
  // its whole entry invalid. A missing headers attribute does the same; it doesn't stand for "*".
  ASSERT_TRUE(p.parse("<cross-domain-policy>"
                      "<allow-http-request-headers-from domain=\"*\" headers=\"SOAPAction, X-Foo\"/>"
                      "<allow-http-request-headers-from domain=\"*\" headers=\"X-Foo-*,SOAPAction\"/>"
                      "<allow-http-request-headers-from domain=\"a\" headers=\"*\"/>"
                      "<allow-http-request-headers-from domain=\"a\"/>"
                      "</cross-domain-policy>"));
  // The two entries left are the second and the third of the document, so headerList[0] is the one
  // with "X-Foo-*".
  ASSERT_EQ(p.headerList.size(), 2u);
  ASSERT_EQ(p.headerList[0].headers.size(), 2u);
  EXPECT_STREQ(p.headerList[0].headers[0].text(), "X-Foo-*");
  EXPECT_STREQ(p.headerList[0].headers[1].text(), "SOAPAction");
  EXPECT_STREQ(p.headerList[1].headers[0].text(), "*");
  EXPECT_EQ(owner_.lines.size(), 2u);  // the spaced list and the missing one

  std::vector<PryleString> patterns;
  // A list fails as a whole on an empty item, a blank or a control character. A star is allowed
  // once and as the last character of an item, so "a**" and "a*b" fail while "a*" passes.
  for (const char* bad : {"", "a,", ",a", "a b", "a**", "a*b", "x\x7f"})
    EXPECT_FALSE(parseHeaderPatternList(bad, &patterns)) << bad;
  EXPECT_TRUE(parseHeaderPatternList("a*,b,c-d", &patterns));
  // Three patterns for three items: nothing from the failed calls above, such as the "a" of "a,",
  // remains in the vector.
  EXPECT_EQ(patterns.size(), 3u);
}

TEST_F(CrossDomainPolicyTest, SocketPortsAndTls) {
  // From an unprivileged port: privileged ports are dropped, ranges clipped.
  CrossDomainPolicy p = socketPolicy("xmlsocket://b.example:5000", 5000);
  // The ports are read one by one. "80,843" logs 85 for each and, with no port left, 86 for the
  // entry. In the second entry 1000-2000 is clipped without a message, 70000 exceeds the highest
  // port, 65535, and is dropped with 85, and 3000 stays. "9-" is malformed and gives 86 alone,
  // while "1 2" has already reported port 1 when its blank makes the entry fail.
  ASSERT_TRUE(p.parse("<cross-domain-policy>"
                      "<allow-access-from domain=\"*\" to-ports=\"80,843\"/>"
                      "<allow-access-from domain=\"*\" to-ports=\"1000-2000,70000,3000\"/>"
                      "<allow-access-from domain=\"*\" to-ports=\"9-\"/>"
                      "<allow-access-from domain=\"*\" to-ports=\"1 2\"/>"
                      "<allow-access-from domain=\"*\" to-ports=\"*\" secure=\"false\"/>"
                      "</cross-domain-policy>"));
  ASSERT_EQ(p.accessList.size(), 2u);
  ASSERT_EQ(p.accessList[0].ports.size(), 2u);
  // The lower bound moved from 1000 to 1024, the first port a policy from an unprivileged port may
  // open.
  EXPECT_EQ(p.accessList[0].ports[0].low, 1024);
  EXPECT_EQ(p.accessList[0].ports[0].high, 2000);
  EXPECT_EQ(p.accessList[0].ports[1].low, 3000);
  // "*" is stored as a flag and not as a range from 1024 up, so the limit on privileged ports has
  // to be applied when access is asked for, as the Grants test checks.
  EXPECT_TRUE(p.accessList[1].ports[0].any);
  EXPECT_EQ(owner_.lines, (std::vector<std::string>{
                              "2:85|80|xmlsocket://b.example:5000",
                              "2:85|843|xmlsocket://b.example:5000",
                              "2:86|allow-access-from|*|xmlsocket://b.example:5000",
                              "2:85|70000|xmlsocket://b.example:5000",
                              "2:86|allow-access-from|*|xmlsocket://b.example:5000",
                              "2:85|1|xmlsocket://b.example:5000",
                              "2:86|allow-access-from|*|xmlsocket://b.example:5000",
                              "2:92|xmlsocket://b.example:5000|b.example",
                          }));
  // secure on a socket policy from a loopback address is used quietly.
  owner_.lines.clear();
  CrossDomainPolicy local = socketPolicy("xmlsocket://127.0.0.1:843", 843);
  // The address is what a numeric loopback peer would have. The policy's socketHost is still
  // "b.example", so the host name is not what makes it count as loopback.
  local.address = SocketAddress::fromNumeric("127.0.0.1", 843);
  ASSERT_TRUE(local.parse("<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"80-90\" secure=\"true\"/>"
                          "</cross-domain-policy>"));
  // The secure attribute takes effect here, and ports 80 to 90 are kept unclipped because the
  // policy comes from port 843.
  EXPECT_FALSE(local.accessList[0].allowInsecure);
  EXPECT_EQ(local.accessList[0].ports[0].low, 80);
  EXPECT_TRUE(owner_.lines.empty());

  // tls-required in a plain socket policy queues the TLS form and invalidates this one.
  CrossDomainPolicy plain = socketPolicy("xmlsocket://b.example:1234", 1234);
  // Parsing reports failure although the document is well formed. The plain policy must grant
  // nothing, and the queued URL has the same host and port with the TLS scheme, so the policy can
  // be fetched again that way.
  EXPECT_FALSE(plain.parse("<cross-domain-policy><tls-required/><allow-access-from domain=\"*\" to-ports=\"*\"/>"
                           "</cross-domain-policy>"));
  EXPECT_EQ(owner_.queued, (std::vector<std::string>{"tlssocket://b.example:1234"}));
  // A policy that arrived over TLS already meets the demand, and over http the tag has no effect.
  // Both parse, and the queue keeps its one entry from the plain policy.
  CrossDomainPolicy tls = socketPolicy("tlssocket://b.example:1234", 1234);
  EXPECT_TRUE(tls.parse("<cross-domain-policy><tls-required/></cross-domain-policy>"));
  CrossDomainPolicy overHttp = http();
  EXPECT_TRUE(overHttp.parse("<cross-domain-policy><tls-required/></cross-domain-policy>"));
  EXPECT_EQ(owner_.queued.size(), 1u);
}

TEST_F(CrossDomainPolicyTest, MetaPolicies) {
  // site-control in a non-master file only warns.
  CrossDomainPolicy other = http("http://b.example/x/crossdomain.xml", false);
  EXPECT_TRUE(other.parse("<cross-domain-policy><site-control permitted-cross-domain-policies=\"all\"/>"
                          "</cross-domain-policy>"));
  EXPECT_EQ(site_.http.source, kMetaSourceNotKnown);
  EXPECT_EQ(owner_.lines, (std::vector<std::string>{"2:72|http://b.example/x/crossdomain.xml"}));

  struct Row {
    const char* url;
    const char* value;
    int32_t stored;
    const char* message;  // null: none
  } rows[] = {
      {"http://b.example/crossdomain.xml", "master-only", kMetaMasterOnly, nullptr},
      {"http://b.example/crossdomain.xml", "by-content-type", kMetaByContentType, nullptr},
      {"ftp://b.example/crossdomain.xml", "by-content-type", kMetaUnknown, "3:73|ftp://b.example/crossdomain.xml"},
      {"ftp://b.example/crossdomain.xml", "by-ftp-filename", kMetaByFtpFilename, nullptr},
      {"http://b.example/crossdomain.xml", "by-ftp-filename", kMetaUnknown, "3:74|http://b.example/crossdomain.xml"},
      {"http://b.example/crossdomain.xml", "none-this-response", kMetaUnknown, "3:75|http://b.example/crossdomain.xml"},
      {"http://b.example/crossdomain.xml", "All", kMetaUnknown, "3:76|http://b.example/crossdomain.xml|All"},
  };
  for (const Row& row : rows) {
    // The site keeps what an earlier row stored, which would then influence the next one, so each
    // row starts from an empty site.
    site_ = PolicySite();
    owner_.lines.clear();
    CrossDomainPolicy p = http(row.url);
    p.applySiteControl(row.value);
    // The ftp rows are read from the http slot as well. A value that doesn't fit the scheme, or
    // that differs in case such as "All", leaves the slot unknown and logs a message of level 3.
    EXPECT_EQ(site_.http.value, row.stored) << row.value;
    if (row.message) {
      EXPECT_EQ(owner_.lines, (std::vector<std::string>{row.message}));
    } else {
      EXPECT_TRUE(owner_.lines.empty()) << row.value;
      // The source is stored beside the value because it decides later which of two statements
      // wins.
      EXPECT_EQ(site_.http.source, kMetaSourceSiteControl);
    }
  }

  // The header: the most restrictive value wins, a second one is a conflict.
  site_ = PolicySite();
  owner_.lines.clear();
  CrossDomainPolicy p = http();
  // It starts out true so that the check after the call shows the flag is written on each call and
  // not merely set when the value occurs.
  bool noneThisResponse = true;
  // Of the two values "master-only" is the stricter, so it is stored. Message 69 quotes the header
  // as received, blank included, which means items are trimmed here, unlike those of the header
  // pattern lists.
  p.applyMetaPolicyHeader("master-only, all", &noneThisResponse);
  EXPECT_FALSE(noneThisResponse);
  EXPECT_EQ(site_.http.value, kMetaMasterOnly);
  EXPECT_EQ(site_.http.source, kMetaSourceHeader);
  EXPECT_EQ(owner_.lines,
            (std::vector<std::string>{"3:69|http://b.example/crossdomain.xml|master-only, all"}));
  // The file's site-control cannot override the header.
  owner_.lines.clear();
  // The value stored from the response header outranks the document. Message 77 names the refused
  // value first and the one that stays in force last.
  p.applySiteControl("all");
  EXPECT_EQ(site_.http.value, kMetaMasterOnly);
  EXPECT_EQ(owner_.lines,
            (std::vector<std::string>{"3:77|all|http://b.example/crossdomain.xml|master-only"}));
  // A less restrictive header later keeps the stored value; a stricter one replaces it.
  owner_.lines.clear();
  // Headers may tighten the stored value but not loosen it: "all" after "master-only" changes
  // nothing, while "none" further down replaces it.
  p.applyMetaPolicyHeader("all", &noneThisResponse);
  EXPECT_EQ(site_.http.value, kMetaMasterOnly);
  // "none-this-response" sets the flag for this one response and doesn't count as a second value.
  // "none" is thus stored without the conflict message 69.
  p.applyMetaPolicyHeader("none-this-response,none", &noneThisResponse);
  EXPECT_TRUE(noneThisResponse);
  EXPECT_EQ(site_.http.value, kMetaNone);
  p.applyMetaPolicyHeader("by-ftp-filename,bogus", &noneThisResponse);
  // Message 70 is logged whenever a header disagrees with the stored value, whether or not it
  // wins, and its last argument is the value stored before. The last header offers nothing usable
  // over http and gives 68 and 67 but no 70.
  EXPECT_EQ(owner_.lines, (std::vector<std::string>{
                              "3:70|all|http://b.example/crossdomain.xml|master-only",
                              "3:70|none-this-response,none|http://b.example/crossdomain.xml|master-only",
                              "3:68|http://b.example/crossdomain.xml",
                              "3:67|http://b.example/crossdomain.xml|by-ftp-filename,bogus",
                          }));
}

// The check works on the beginning of a response that may still be arriving. Empty text and a
// cut-off "<cross-dom" pass because they can still turn into a policy. A byte order mark, blanks,
// the XML declaration and a DOCTYPE are skipped, and the first element that can't be the root
// settles the answer as no.
TEST_F(CrossDomainPolicyTest, LooksLikePolicy) {
  CrossDomainPolicy p = http();
  for (const char* yes : {"", "<?xml version=\"1.0\"?>", "<cross-dom", "\xEF\xBB\xBF <!DOCTYPE x><cross-domain-policy>"})
    EXPECT_TRUE(p.looksLikePolicy(yes)) << yes;
  for (const char* no : {"<html>", "HTTP error", "<?xml version=\"1.0\"?><policy>"})
    EXPECT_FALSE(p.looksLikePolicy(no)) << no;
}

TEST_F(CrossDomainPolicyTest, ScopesAndCoverage) {
  struct Url {
    const char* url;
    // In these rows 0 gives the master file on the URL's own host, 1 the same socket scheme and
    // host on port 843, and 3 the http master file for a socket host. The row with 2 returns its
    // URL unchanged, as does a URL without a scheme.
    int32_t form;
    const char* out;
  } forms[] = {
      {"http://b.example/x/y.txt", 0, "http://b.example/crossdomain.xml"},
      {"http://b.example", 0, "http://b.example/crossdomain.xml"},
      {"b.example/x", 0, "b.example/x"},
      {"xmlsocket://b.example:5000", 1, "xmlsocket://b.example:843"},
      {"tlssocket://b.example:5000", 1, "tlssocket://b.example:843"},
      {"xmlsocket://b.example:5000", 3, "http://b.example/crossdomain.xml"},
      {"http://b.example/x", 2, "http://b.example/x"},
  };
  for (const Url& f : forms) EXPECT_STREQ(policyUrlFor(f.url, f.form).text(), f.out) << f.url << " " << f.form;
  // The scope is the folder of the policy file. The query is cut before the last slash is looked
  // for, so "b?c/d" still gives "/a/". Default ports are dropped, and a URL without a path gets a
  // "/".
  for (const auto& [url, scope] : std::vector<std::pair<const char*, const char*>>{
           {"http://h/a/crossdomain.xml", "http://h/a/"}, {"http://h", "http://h/"}, {"http://h?x", "http://h/"},
           {"http://h:80/a/b?c/d", "http://h/a/"}, {"https://h:443/p.xml", "https://h/"}})
    EXPECT_STREQ(policyScope(url).text(), scope) << url;

  CrossDomainPolicy sub = http();
  // The helper set master to true. setPolicyUrl works it out again from the path and turns it off,
  // because this file isn't at the top of the host.
  sub.setPolicyUrl("http://b.example/a/crossdomain.xml");
  EXPECT_FALSE(sub.master);
  CrossDomainPolicy master = http();
  master.setPolicyUrl("http://b.example/crossdomain.xml");
  EXPECT_TRUE(master.master);
  CrossDomainPolicy byAddress = http();
  byAddress.setPolicyUrl("http://010.0.0.1/crossdomain.xml");
  CrossDomainPolicy sock = socketPolicy("xmlsocket://b.example:843", 843);
  sock.setPolicyUrl("xmlsocket://b.example:843");
  EXPECT_TRUE(sock.master);
  struct Cover {
    const CrossDomainPolicy* policy;
    const char* target;
    bool covered;
  } rows[] = {
      {&sub, "http://b.example/a/x", true},
      {&sub, "http://B.EXAMPLE/a/b/y", true},
      {&sub, "http://b.example/x", false},
      {&sub, "http://b.example/a/../x", false},
      {&sub, "http://b.example/a/%2e%2e/x", false},
      {&sub, "http://b.example/a/x/../../../y", false},
      {&sub, "http://b.example:80/a/x", true},
      {&master, "http://b.example/x/../../etc", false},
      {&master, "http://b.example/x/y.txt", true},
      {&master, "http://b.example.evil/x", false},
      {&byAddress, "http://10.0.0.1/x", true},
      {&sock, "xmlsocket://b.example:5000", true},
      {&sock, "tlssocket://b.example:443", true},
      {&sock, "xmlsocket://b.example.evil:5000", false},
      {&sock, "http://b.example/x", false},
  };
  // Dot segments, escaped or not, are folded before the path is compared: "/a/../x" becomes "/x"
  // and falls outside "/a/". Even the master refuses "/x/../../etc", which climbs above the root.
  // Hosts are compared whole and without regard to case, so "b.example.evil" doesn't match. A
  // socket policy covers each port of its host with either socket scheme, but not http.
  for (const Cover& c : rows) EXPECT_EQ(c.policy->coversUrl(c.target), c.covered) << c.target;
}

TEST_F(CrossDomainPolicyTest, Grants) {
  using L = CrossDomainPolicy::List;
  CrossDomainPolicy p = http();
  ASSERT_TRUE(p.parse("<cross-domain-policy>"
                      "<allow-access-from domain=\"*.a.example\"/>"
                      "<allow-access-from domain=\"exact.example\"/>"
                      "<allow-http-request-headers-from domain=\"*.a.example\" headers=\"X-Foo-*,SOAPAction\"/>"
                      "</cross-domain-policy>"));
  // "*.a.example" admits the bare domain as well as names below it. The match needs a dot before
  // the suffix, so "xa.example" fails, and a pattern without a star admits that one name alone.
  EXPECT_TRUE(p.grants(L::Access, "a.example", true, nullptr, 0));
  EXPECT_TRUE(p.grants(L::Access, "w.A.example", true, nullptr, 0));
  EXPECT_FALSE(p.grants(L::Access, "xa.example", true, nullptr, 0));
  EXPECT_TRUE(p.grants(L::Access, "exact.example", true, nullptr, 0));
  EXPECT_FALSE(p.grants(L::Access, "w.exact.example", true, nullptr, 0));
  EXPECT_FALSE(p.grants(L::Access, "*", true, nullptr, 0));  // localWithNetwork needs domain="*"
  // A port other than zero asks for a socket connection, which a policy fetched over http can't
  // grant.
  EXPECT_FALSE(p.grants(L::Access, "a.example", true, nullptr, 80));  // ports: sockets only
  const std::vector<PryleString> ok = {PryleString("x-foo-bar"), PryleString("soapaction")};
  // One header that no pattern admits is enough to refuse the request: "X-Foo-Bar" matches
  // "X-Foo-*", but "X-Other" matches nothing. Names are compared without regard to case.
  const std::vector<PryleString> bad = {PryleString("X-Foo-Bar"), PryleString("X-Other")};
  EXPECT_TRUE(p.grants(L::Headers, "w.a.example", true, &ok, 0));
  EXPECT_FALSE(p.grants(L::Headers, "w.a.example", true, &bad, 0));

  CrossDomainPolicy secure = http("https://b.example/crossdomain.xml");
  ASSERT_TRUE(secure.parse("<cross-domain-policy><allow-access-from domain=\"a.example\" secure=\"true\"/>"
                           "</cross-domain-policy>"));
  // The third argument says that the asking origin is insecure. With secure="true" the entry
  // admits the secure origin and turns away the same domain when the flag is true.
  EXPECT_TRUE(secure.grants(L::Access, "a.example", false, nullptr, 0));
  EXPECT_FALSE(secure.grants(L::Access, "a.example", true, nullptr, 0));

  CrossDomainPolicy any = http();
  ASSERT_TRUE(any.parse("<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>"));
  // Here "*" stands for local content that has no domain of its own, so a literal domain="*" entry
  // is required. The first policy refused it although it held a wildcard pattern.
  EXPECT_TRUE(any.grants(L::Access, "*", true, nullptr, 0));

  CrossDomainPolicy sock = socketPolicy("xmlsocket://b.example:843", 843);
  ASSERT_TRUE(sock.parse("<cross-domain-policy><allow-access-from domain=\"a.example\" to-ports=\"80,5000-5010\"/>"
                         "</cross-domain-policy>"));
  // Both ends of a range are included and 5005 lies within 5000-5010, while 5011 is just past it.
  // Port 80 is granted because this policy came from port 843.
  EXPECT_TRUE(sock.grants(L::Access, "a.example", true, nullptr, 5005));
  EXPECT_TRUE(sock.grants(L::Access, "a.example", true, nullptr, 80));
  EXPECT_FALSE(sock.grants(L::Access, "a.example", true, nullptr, 5011));
  CrossDomainPolicy high = socketPolicy("xmlsocket://b.example:5000", 5000);
  ASSERT_TRUE(high.parse("<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/>"
                         "</cross-domain-policy>"));
  EXPECT_TRUE(high.grants(L::Access, "a.example", true, nullptr, 5000));
  // The entry opens all ports, yet 843 is refused: the policy came from port 5000, and such a
  // policy can't open ports below 1024 even with "*".
  EXPECT_FALSE(high.grants(L::Access, "a.example", true, nullptr, 843));
}

}  // namespace
}  // namespace qz
