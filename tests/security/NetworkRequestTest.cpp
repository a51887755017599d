// The access check of outgoing reads: which requests the sandbox and
// same-domain rules decide, which go to the policy decision, the verdict
// delivered once, the synchronous form and the superdomain fallback; then
// the same table asked of a real player, policies and policy files included.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/CrossDomainPolicy.h"
#include "security/CrossDomainPolicyManager.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SettingsManager.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

enum class Outcome { Allowed, Refused, HandedOver };

const char* name(Outcome o) { return o == Outcome::Allowed ? "allowed" : o == Outcome::Refused ? "refused" : "handed over"; }

// The player side: shut-down flags, notices, and a decider that keeps what
// it is handed (delivering later or, for synchronous requests, undecided).
class FakeHost final : public RequestHost, public RequestPolicyDecider {
 public:
  bool isShutDown() const override { return shutDown; }
  bool isContentAborted() const override { return aborted; }
  void sendDebuggerNotice(const char* target, const char* requester) override {
    notices.push_back(std::string(target) + " <- " + requester);
  }
  RequestPolicyDecider* policyDecider() override { return withDecider ? this : nullptr; }
  int32_t legacyDomainMatching() const override { return legacy; }
  int32_t siteDecision(SecurityContext*) const override { return site; }
  void checkRequest(NetworkRequest* request) override {
    if (request->isSynchronous()) {
      request->setUndecided();
      return;
    }
    parked.push_back(request);
  }

  bool shutDown = false;
  bool aborted = false;
  bool withDecider = true;
  int32_t legacy = 0;
  int32_t site = 0;
  std::vector<std::string> notices;
  std::vector<NetworkRequest*> parked;
};

class NetworkRequestTest : public testing::Test {
 protected:
  SecurityContext* context(const char* url, SandboxKind kind) {
    PlayerDomainRecord* record = registry_.findOrCreateRecord(originOfUrl(url), kind);
    contexts_.push_back(std::make_unique<SecurityContext>(url, 10, true, record));
    return contexts_.back().get();
  }

  // Runs one check; the outcome and the verdict count (at most one).
  Outcome check(SecurityContext* requester, const char* target, DomainMatch mode, std::string* resolved = nullptr) {
    int verdicts = 0;
    bool allowed = false;
    host_.parked.clear();
    auto* request = new NetworkRequest(
        &host_, requester,
        [&](NetworkRequest* r, bool ok) {
          ++verdicts;
          allowed = ok;
          if (resolved) *resolved = r->targetUrl.text();
        },
        requester->url().c_str(), target, requester->url().c_str(), target,
        NetworkRequest::packFlags(mode, true, false));
    NetworkRequest::checkUrlAccess(request);
    if (!host_.parked.empty()) {
      EXPECT_EQ(verdicts, 0);
      if (resolved) *resolved = host_.parked[0]->targetUrl.text();
      host_.parked[0]->deliverVerdict(false);  // the decision's part; frees it
      return Outcome::HandedOver;
    }
    EXPECT_EQ(verdicts, 1);
    return allowed ? Outcome::Allowed : Outcome::Refused;
  }

  FakeHost host_;
  SecurityContextRegistry registry_{nullptr};
  std::vector<std::unique_ptr<SecurityContext>> contexts_;
};

TEST_F(NetworkRequestTest, VerdictsByRequesterTargetAndKind) {
  using K = SandboxKind;
  using M = DomainMatch;
  struct Row {
    const char* requester;
    K kind;
    const char* target;
    M mode;
    Outcome outcome;
  } rows[] = {
      // Local content that may read anything it reaches, sockets included.
      {"file:///a/main.swf", K::LocalTrusted, "http://b.example/x", M::Exact, Outcome::Allowed},
      {"file:///a/main.swf", K::LocalWithFile, "xmlsocket://b.example:5000", M::Exact, Outcome::Allowed},
      // Same domain, superdomain and exact.
      {"http://w.a.example/m.swf", K::Remote, "http://a.example/x", M::Superdomain, Outcome::Allowed},
      {"http://w.a.example/m.swf", K::Remote, "http://a.example/x", M::Exact, Outcome::HandedOver},
      {"http://h.example/m.swf", K::Remote, "http://H.EXAMPLE/data.xml", M::Exact, Outcome::Allowed},
      {"http://h.example:80/m.swf", K::Remote, "http://h.example/x", M::Exact, Outcome::Allowed},
      {"http://a.example/m.swf", K::Remote, "http://b.example/data.xml", M::Exact, Outcome::HandedOver},
      {"http://[::1]/m.swf", K::Remote, "http://[0:0::1]/x", M::Exact, Outcome::Allowed},
      // https targets of http requesters go to the policy files; not the reverse.
      {"http://h.example/m.swf", K::Remote, "https://h.example/x", M::Exact, Outcome::HandedOver},
      {"http://h.example/m.swf", K::Remote, "https://h.example/x", M::Superdomain, Outcome::Allowed},
      {"https://h.example/m.swf", K::Remote, "http://h.example/x", M::Exact, Outcome::Allowed},
      // Every socket of remote content, even to its own host.
      {"http://h.example/m.swf", K::Remote, "xmlsocket://h.example:5000", M::Exact, Outcome::HandedOver},
      {"http://h.example/m.swf", K::Remote, "tlssocket://h.example:443", M::Exact, Outcome::HandedOver},
      {"http://h.example/m.swf", K::Remote, "xmlsocket://h.example", M::Exact, Outcome::Refused},
      // Neither network nor socket.
      {"http://h.example/m.swf", K::Remote, "file:///etc/passwd", M::Exact, Outcome::Refused},
      {"http://h.example/m.swf", K::Remote, "javascript:alert(1)", M::Exact, Outcome::Refused},
      {"http://h.example/m.swf", K::Remote, "ws://h.example/s", M::Exact, Outcome::Refused},
      // localWithNetwork: local files alone, everything networked to the policies.
      {"file:///a/main.swf", K::LocalWithNetwork, "file:///a/data.xml", M::Exact, Outcome::Allowed},
      {"file:///a/main.swf", K::LocalWithNetwork, "data.xml", M::Exact, Outcome::Allowed},
      {"file:///a/main.swf", K::LocalWithNetwork, "http://b.example/x", M::Exact, Outcome::HandedOver},
      {"file:///a/main.swf", K::LocalWithNetwork, "xmlsocket://b.example:5000", M::Exact, Outcome::HandedOver},
      // Relative targets are resolved against the requester first.
      {"http://h.example/dir/m.swf", K::Remote, "data.xml", M::Exact, Outcome::Allowed},
      {"http://a.example/m.swf", K::Remote, "//b.example/x", M::Exact, Outcome::HandedOver},
      {"relative.swf", K::Remote, "other.xml", M::Exact, Outcome::Allowed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.requester) + " -> " + row.target);
    SecurityContext* requester = context(row.requester, row.kind);
    const Outcome got = check(requester, row.target, row.mode);
    EXPECT_EQ(got, row.outcome) << name(got) << ", expected " << name(row.outcome);
  }
}

TEST_F(NetworkRequestTest, ResolvesTargetsAndReportsRefusals) {
  SecurityContext* remote = context("http://h.example/dir/m.swf", SandboxKind::Remote);
  std::string resolved;
  EXPECT_EQ(check(remote, "data.xml", DomainMatch::Exact, &resolved), Outcome::Allowed);
  EXPECT_EQ(resolved, "http://h.example/dir/data.xml");
  EXPECT_EQ(check(remote, "../../../x", DomainMatch::Exact, &resolved), Outcome::Allowed);
  EXPECT_EQ(resolved, "http://h.example/x");

  // The default port goes from both URLs before anything is compared.
  NetworkRequest stripped(&host_, remote, nullptr, "http://h.example:80/m.swf", "https://b.example:443/x", "", "",
                          NetworkRequest::packFlags(DomainMatch::Exact, true, true));
  EXPECT_STREQ(stripped.requesterUrl.text(), "http://h.example/m.swf");
  EXPECT_STREQ(stripped.targetUrl.text(), "https://b.example/x");
  EXPECT_TRUE(stripped.readsData);
  EXPECT_TRUE(stripped.sendsHeaders);

  host_.notices.clear();
  EXPECT_EQ(check(remote, "file:///x", DomainMatch::Exact), Outcome::Refused);
  ASSERT_EQ(host_.notices.size(), 1u);
  EXPECT_EQ(host_.notices[0], "file:///x <- http://h.example/dir/m.swf");

  // Without a policy decision nothing it would decide is granted.
  host_.withDecider = false;
  EXPECT_EQ(check(remote, "http://b.example/x", DomainMatch::Exact), Outcome::Refused);
}

TEST_F(NetworkRequestTest, ShutDownPlayersGetNoVerdict) {
  SecurityContext* remote = context("http://h.example/m.swf", SandboxKind::Remote);
  for (int which = 0; which < 2; ++which) {
    host_.shutDown = which == 0;
    host_.aborted = which == 1;
    host_.notices.clear();
    int verdicts = 0;
    auto* request = new NetworkRequest(
        &host_, remote, [&](NetworkRequest*, bool) { ++verdicts; }, "http://h.example/m.swf", "file:///x", "", "",
        NetworkRequest::packFlags(DomainMatch::Exact, true, false));
    NetworkRequest::checkUrlAccess(request);  // refused, and freed (the leak check sees it)
    EXPECT_EQ(verdicts, 0);
    EXPECT_TRUE(host_.notices.empty());
  }
}

TEST_F(NetworkRequestTest, SynchronousChecks) {
  SecurityContext* remote = context("http://a.example/m.swf", SandboxKind::Remote);
  EXPECT_EQ(NetworkRequest::checkUrlAccessNow(&host_, remote, "http://a.example/x"), kRequestAllowed);
  EXPECT_EQ(NetworkRequest::checkUrlAccessNow(&host_, remote, "file:///x"), kRequestRefused);
  // Only a policy file could allow: undecided, and nothing parked.
  EXPECT_EQ(NetworkRequest::checkUrlAccessNow(&host_, remote, "http://b.example/x"), kRequestUndecided);
  EXPECT_TRUE(host_.parked.empty());
  SecurityContext* settings = context((std::string(kSettingsManagerPrefix) + "panel.swf").c_str(), SandboxKind::Remote);
  EXPECT_EQ(NetworkRequest::checkUrlAccessNow(&host_, settings, "xmlsocket://b.example:5000"), kRequestAllowed);
  // A refusal names imported content by the URL it is judged by.
  SecurityContext* loader = registry_.contextForUrl("http://a.example/m.swf", 10, true);
  SecurityContext* imported = registry_.importContext(loader, "http://b.example/lib.swf", false);
  ASSERT_NE(imported, nullptr);
  host_.notices.clear();
  EXPECT_EQ(NetworkRequest::checkUrlAccessNow(&host_, imported, "file:///x"), kRequestRefused);
  EXPECT_EQ(host_.notices, (std::vector<std::string>{"file:///x <- http://b.example/lib.swf"}));
}

TEST_F(NetworkRequestTest, SettingsManagerPrefixMatchesNoContent) {
  EXPECT_GT(std::string(kSettingsManagerPrefix).size(), 8u);
  for (const char* url : {"", "https://", "https://settings-manager.invalid", "http://settings-manager.invalid/x",
                          "file:///settings-manager.invalid/", "app:/main.swf"})
    EXPECT_FALSE(isSettingsManagerUrl(url)) << url;
  EXPECT_FALSE(isSettingsManagerUrl(nullptr));
  EXPECT_TRUE(isSettingsManagerUrl("https://settings-manager.invalid/manager.swf"));
}

TEST_F(NetworkRequestTest, LegacyDomainFallbackDecidesAtOnce) {
  struct Row {
    DomainMatch mode;
    bool addressKnown;
    const char* target;
    int32_t setting;
    int32_t site;
    bool allowed;
  } rows[] = {
      {DomainMatch::ExactWithLegacyFallback, true, "http://a.example/x", 3, 0, true},
      {DomainMatch::ExactWithLegacyFallback, true, "http://a.example/x", 2, 3, false},
      {DomainMatch::ExactWithLegacyFallback, true, "http://a.example/x", 0, 3, true},
      {DomainMatch::ExactWithLegacyFallback, true, "http://a.example/x", 0, 2, false},
      // Never decided: refused now rather than parked for a prompt that never comes.
      {DomainMatch::ExactWithLegacyFallback, true, "http://a.example/x", 0, 0, false},
      {DomainMatch::ExactWithLegacyFallback, true, "http://a.example/x", 0, 1, false},
      {DomainMatch::ExactWithLegacyFallback, false, "http://a.example/x", 3, 3, false},
      {DomainMatch::Exact, true, "http://a.example/x", 3, 3, false},
      {DomainMatch::ExactWithLegacyFallback, true, "http://b.example/x", 3, 3, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    // A domain of its own for each row: a domain keeps what was decided for it.
    const std::string url = "http://w" + std::to_string(n++) + ".a.example/m.swf";
    SecurityContext* remote = context(url.c_str(), SandboxKind::Remote);
    host_.legacy = row.setting;
    host_.site = row.site;
    int verdicts = 0;
    bool allowed = false;
    auto* request = new NetworkRequest(
        &host_, remote,
        [&](NetworkRequest*, bool ok) {
          ++verdicts;
          allowed = ok;
        },
        remote->url().c_str(), row.target, "", "", NetworkRequest::packFlags(row.mode, true, false));
    request->addressKnown = row.addressKnown;
    EXPECT_EQ(NetworkRequest::checkLegacyDomainAccess(request), row.allowed);
    EXPECT_EQ(verdicts, 1);
    EXPECT_EQ(allowed, row.allowed) << row.target << " setting " << row.setting << " site " << row.site;
  }
}

// A superdomain read of a domain never asked waits on the domain's record
// while the settings prompt is asked; the prompt answers at once here, and
// the record keeps the answer for the domain's later reads.
TEST_F(NetworkRequestTest, TheDomainsDecisionIsAskedOnceAndKept) {
  SecurityContext* remote = context("http://w.a.example/m.swf", SandboxKind::Remote);
  SecurityContext* sibling = context("http://w.a.example/other.swf", SandboxKind::Remote);
  PlayerDomainRecord* record = remote->effectiveRecord();
  ASSERT_EQ(record, sibling->effectiveRecord());
  std::vector<bool> verdicts;
  auto fallback = [&](SecurityContext* requester) {
    auto* request = new NetworkRequest(
        &host_, requester, [&](NetworkRequest*, bool ok) { verdicts.push_back(ok); }, requester->url().c_str(),
        "http://a.example/x", "", "", NetworkRequest::packFlags(DomainMatch::ExactWithLegacyFallback, true, false));
    request->addressKnown = true;
    return NetworkRequest::checkLegacyDomainAccess(request);
  };
  EXPECT_EQ(record->siteDecision(), 0);
  host_.site = 3;
  EXPECT_TRUE(fallback(remote));
  EXPECT_EQ(record->siteDecision(), 3);
  EXPECT_FALSE(record->hasWaitingRequests());
  // The stored answer changes; the domain's decision stands.
  host_.site = 2;
  EXPECT_TRUE(fallback(sibling));
  EXPECT_EQ(verdicts, (std::vector<bool>{true, true}));
}

TEST_F(NetworkRequestTest, RequestsWaitingOnADomainGetItsDecisionOrEndUnheard) {
  SecurityContext* remote = context("http://w.a.example/m.swf", SandboxKind::Remote);
  PlayerDomainRecord* record = remote->effectiveRecord();
  std::vector<std::string> heard;
  auto request = [&](const char* name) {
    auto* r = new NetworkRequest(
        &host_, remote, [&heard, name](NetworkRequest*, bool ok) { heard.push_back(std::string(name) + (ok ? "+" : "-")); },
        remote->url().c_str(), "http://a.example/x", "", "",
        NetworkRequest::packFlags(DomainMatch::ExactWithLegacyFallback, true, false));
    r->addressKnown = true;
    return r;
  };
  // While the domain is being asked, reads wait in arrival order.
  record->beginSiteDecision();
  EXPECT_TRUE(NetworkRequest::checkLegacyDomainAccess(request("a")));
  EXPECT_TRUE(NetworkRequest::checkLegacyDomainAccess(request("b")));
  EXPECT_TRUE(record->hasWaitingRequests());
  EXPECT_TRUE(heard.empty());
  record->setSiteDecision(2);
  EXPECT_EQ(heard, (std::vector<std::string>{"a-", "b-"}));
  EXPECT_FALSE(record->hasWaitingRequests());
  // A refused domain refuses at once.
  EXPECT_FALSE(NetworkRequest::checkLegacyDomainAccess(request("c")));
  EXPECT_EQ(heard.back(), "c-");
  // Waiting reads of content that went end without a verdict (the sanitizer
  // build finds any that would leak).
  heard.clear();
  record->beginSiteDecision();
  record->addWaitingRequest(request("d"));
  registry_.dropWaitingRequests();
  EXPECT_FALSE(record->hasWaitingRequests());
  record->addWaitingRequest(request("e"));
  registry_.reset();
  EXPECT_FALSE(record->hasWaitingRequests());
  EXPECT_TRUE(heard.empty());
}

// The loads of content compare its domain with the target's by the
// content's version: a sibling host of SWF 7 and later content is another
// site, read only through that site's policy file.
TEST_F(NetworkRequestTest, ContentComparesDomainsByItsVersion) {
  struct Row {
    int32_t swfVersion;
    const char* target;
    Outcome outcome;
  } rows[] = {
      {6, "http://a.example/x", Outcome::Allowed},
      {6, "http://v.a.example/x", Outcome::Allowed},
      {6, "http://b.example/x", Outcome::HandedOver},
      {7, "http://a.example/x", Outcome::HandedOver},
      {10, "http://v.a.example/x", Outcome::HandedOver},
      {10, "http://w.a.example:8080/x", Outcome::Allowed},
      // An https target of http content needs the policy file from SWF 7 on.
      {6, "https://w.a.example/x", Outcome::Allowed},
      {10, "https://w.a.example/x", Outcome::HandedOver},
  };
  for (const Row& row : rows) {
    const char* url = "http://w.a.example/m.swf";
    SecurityContext* requester = registry_.contextForUrl(url, row.swfVersion, row.swfVersion >= 9);
    ASSERT_NE(requester, nullptr);
    EXPECT_EQ(domainMatchFor(requester), row.swfVersion < 7 ? DomainMatch::Superdomain : DomainMatch::Exact);
    EXPECT_EQ(check(requester, row.target, domainMatchFor(requester)), row.outcome)
        << "SWF " << row.swfVersion << " -> " << row.target;
  }
}

TEST_F(NetworkRequestTest, SocketUrlsAndPolicyNames) {
  struct Row {
    const char* url;
    const char* host;  // null: not a socket URL
    int32_t port;
    bool tls;
  } rows[] = {
      {"xmlsocket://h.example:843", "h.example", 843, false},
      {"  TLSSOCKET://h.example:5000", "h.example", 5000, true},
      {"xmlsocket://010.0.0.1:80", "10.0.0.1", 80, false},
      {"xmlsocket://[0::1]:80", "[::1]", 80, false},
      {"xmlsocket://h.example", nullptr, 0, false},
      {"xmlsocket://h.example:0", nullptr, 0, false},
      {"xmlsocket://h.example:65536", nullptr, 0, false},
      {"xmlsocket://h.example:80/x", nullptr, 0, false},
      {"xmlsocket://h..example:80", nullptr, 0, false},
      {"xmlsocket://1.2.3:80", nullptr, 0, false},
      {"http://h.example:80", nullptr, 0, false},
  };
  for (const Row& row : rows) {
    PryleString host;
    int32_t port = 0;
    bool tls = false;
    EXPECT_EQ(parseSocketUrl(row.url, &host, &port, &tls), row.host != nullptr) << row.url;
    if (row.host) {
      EXPECT_STREQ(host.text(), row.host);
      EXPECT_EQ(port, row.port);
      EXPECT_EQ(tls, row.tls);
    }
  }
  for (const char* yes : {"h.example", "a-b", "x.1-2"}) EXPECT_TRUE(isValidPolicyDomainName(yes)) << yes;
  for (const char* no : {".h", "h.", "a..b", "h:1", "[h", "h]", "1.2.3.4", ""})
    EXPECT_FALSE(isValidPolicyDomainName(no)) << no;
}

// The same checks asked of a real player: its registry gives local, runtime
// and application records their policies, its network checks are the host,
// and the policy files a request waits for come from the test's transport.
class ServedPolicies final : public PolicyTransport {
 public:
  void fetchHttpPolicy(CrossDomainPolicyManager& manager, const char* url) override {
    fetched.push_back(url);
    const auto it = files.find(url);
    static const PolicyResponseHeaders kPolicyType = {{"Content-Type", "text/x-cross-domain-policy"}};
    if (it == files.end()) {
      manager.onHttpPolicyLoaded(url, url, false, nullptr, nullptr);
    } else {
      manager.onHttpPolicyLoaded(url, url, true, it->second.c_str(), &kPolicyType);
    }
  }
  std::map<std::string, std::string> files;
  std::vector<std::string> fetched;
};

enum class PolicyFile { None, AllowsAll, AllowsAnother };

// Requester kind x target x the target site's policy file: the verdict once
// the frames have run, and whether a policy file was asked for.
TEST(NetworkRequestPlayerTest, VerdictsByKindTargetAndPolicyFile) {
  using K = SandboxKind;
  using F = PolicyFile;
  struct Row {
    const char* requester;
    K kind;
    const char* target;
    F file;
    bool allowed;
    bool fetched;
  } rows[] = {
      // Runtime and application content: their policies allow every request, no file asked.
      {"app:/api.swf", K::Runtime, "http://b.example/x", F::None, true, false},
      {"app:/api.swf", K::Runtime, "file:///etc/passwd", F::None, true, false},
      {"app:/main.swf", K::Application, "http://b.example/x", F::None, true, false},
      {"app:/main.swf", K::Application, "xmlsocket://b.example:5000", F::None, true, false},
      // Local content that reads anything it reaches.
      {"file:///a/main.swf", K::LocalTrusted, "http://b.example/x", F::None, true, false},
      {"file:///a/main.swf", K::LocalWithFile, "http://b.example/x", F::None, true, false},
      // localWithNetwork: its own files alone; the network by the site's file.
      {"file:///a/main.swf", K::LocalWithNetwork, "file:///a/data.xml", F::None, true, false},
      {"file:///a/main.swf", K::LocalWithNetwork, "http://b.example/x", F::None, false, true},
      {"file:///a/main.swf", K::LocalWithNetwork, "http://b.example/x", F::AllowsAll, true, true},
      // Remote content: its own site, other sites by their file, never local files.
      {"http://a.example/m.swf", K::Remote, "http://a.example/data.xml", F::None, true, false},
      {"http://a.example/m.swf", K::Remote, "http://b.example/data.xml", F::None, false, true},
      {"http://a.example/m.swf", K::Remote, "http://b.example/data.xml", F::AllowsAll, true, true},
      {"http://a.example/m.swf", K::Remote, "http://b.example/data.xml", F::AllowsAnother, false, true},
      {"http://a.example/m.swf", K::Remote, "file:///etc/passwd", F::AllowsAll, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.requester) + " (" + sandboxKindName(int32_t(row.kind)) + ") -> " + row.target);
    // A player of its own: no row finds a policy file an earlier one loaded.
    test::PlayerWorld world;
    ServedPolicies served;
    world.player().networkChecks().setTransport(&served);
    if (row.file != F::None) {
      const char* domain = row.file == F::AllowsAll ? "*" : "c.example";
      std::string policy = "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"";
      policy += domain;
      policy += "\"/></cross-domain-policy>";
      served.files["http://b.example/crossdomain.xml"] = std::move(policy);
    }
    int verdicts = 0;
    bool allowed = false;
    test::inPlayer(world.player(), [&] {
      PlayerDomainRecord* record = world.player().securityRegistry().findOrCreateRecord(originOfUrl(row.requester), row.kind);
      SecurityContext context(row.requester, 10, true, record);
      SecurityContext* requester = &context;
      ASSERT_EQ(requester->sandboxType(), int32_t(row.kind));
      NetworkRequest::checkUrlAccess(new NetworkRequest(
          &world.player().networkChecks(), requester,
          [&](NetworkRequest*, bool ok) {
            ++verdicts;
            allowed = ok;
          },
          row.requester, row.target, row.requester, row.target,
          NetworkRequest::packFlags(DomainMatch::Exact, true, false)));
      for (int frame = 0; frame < 3 && verdicts == 0; ++frame) world.player().processFrame();
    });
    EXPECT_EQ(verdicts, 1);
    EXPECT_EQ(allowed, row.allowed);
    EXPECT_EQ(!served.fetched.empty(), row.fetched);
    world.player().networkChecks().setTransport(nullptr);
  }
}

// A policy file's site is the player's remote record of its host: the
// request makes it, and content of that host later joins it.
TEST(NetworkRequestPlayerTest, APolicySiteIsTheRemoteRecordOfItsHost) {
  test::PlayerWorld world;
  ServedPolicies served;
  world.player().networkChecks().setTransport(&served);
  served.files["http://b.example/crossdomain.xml"] =
      "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>";
  SecurityContextRegistry& registry = world.player().securityRegistry();
  int verdicts = 0;
  bool allowed = false;
  test::inPlayer(world.player(), [&] {
    PlayerDomainRecord* record = registry.findOrCreateRecord("http://a.example", SandboxKind::Remote);
    SecurityContext requester("http://a.example/m.swf", 10, true, record);
    const size_t before = registry.recordCount();
    NetworkRequest::checkUrlAccess(new NetworkRequest(
        &world.player().networkChecks(), &requester,
        [&](NetworkRequest*, bool ok) {
          ++verdicts;
          allowed = ok;
        },
        "http://a.example/m.swf", "http://b.example/data.xml", "", "",
        NetworkRequest::packFlags(DomainMatch::Exact, true, false)));
    for (int frame = 0; frame < 3 && verdicts == 0; ++frame) world.player().processFrame();
    EXPECT_EQ(registry.recordCount(), before + 1);
    SecurityContext* content = registry.contextForUrl("http://b.example/m.swf", 10, true);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->exactRecord(), registry.remoteRecordForHost("b.example"));
    EXPECT_EQ(registry.recordCount(), before + 1);
  });
  EXPECT_EQ(verdicts, 1);
  EXPECT_TRUE(allowed);
  world.player().networkChecks().setTransport(nullptr);
}

}  // namespace
}  // namespace qz
