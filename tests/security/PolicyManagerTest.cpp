// The cross-domain policy manager over a fake loading layer: files created
// for the requests that need them, fetched (HTTP through the host, sockets
// over a fake stream), held to the response and the site's meta-policy,
// the parked requests decided once the file is, and the console lines that
// policyfiles.txt receives.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "security/CrossDomainPolicyManager.h"
#include "security/NetworkRequest.h"
#include "security/PolicySocketFetch.h"
#include "security/SecurityContext.h"

namespace qz {
namespace {

// A fetch the test drives itself: nothing connects.
struct PolicyTestSocket {
  PolicyFetch* fetch;
  std::string host;
  int32_t port;
  // The request bytes the fetch queued for its socket.
  uint32_t queued() const { return dynamic_cast<PolicySocketFetch*>(fetch)->queuedBytes(); }
  void connected() { fetch->onConnect(false); }
  void data(const std::string& bytes) {
    fetch->onData(false, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
  }
};

class PolicyTestHost final : public PolicyFetchHost, public RequestHost {
 public:
  // PolicyFetchHost
  bool isShuttingDown() const override { return shuttingDown; }
  int32_t nowMs() const override { return now; }
  int32_t checkNavigation(const char*, SecurityContext*) override { return navigation; }
  void fetchHttpPolicy(const char* url) override { fetched.push_back(url); }
  bool connectPolicySocket(PolicyFetch& fetch, const char* host, int32_t port, const SocketAddress*) override {
    sockets.push_back({&fetch, host, port});
    return true;
  }
  bool policyLogPath(std::string* path, bool* append) override {
    if (logPath.empty()) return false;
    *path = logPath;
    *append = false;
    return true;
  }
  // RequestHost
  bool isShutDown() const override { return shuttingDown; }
  bool isContentAborted() const override { return false; }
  void sendDebuggerNotice(const char*, const char*) override {}
  RequestPolicyDecider* policyDecider() override { return manager; }

  bool shuttingDown = false;
  int32_t now = 1000;
  int32_t navigation = 1;
  std::string logPath;
  std::vector<std::string> fetched;
  std::vector<PolicyTestSocket> sockets;
  CrossDomainPolicyManager* manager = nullptr;
};

const PolicyResponseHeaders kPolicyType = {{"Content-Type", "text/x-cross-domain-policy"}};
const PolicyResponseHeaders kPlainType = {{"Content-Type", "text/plain; charset=utf-8"}};
const PolicyResponseHeaders kHtmlType = {{"Content-Type", "text/html"}};

std::string policyDocument(const std::string& entries) {
  return "<?xml version=\"1.0\"?><cross-domain-policy>" + entries + "</cross-domain-policy>";
}

class PolicyManagerTest : public testing::Test {
 protected:
  PolicyManagerTest() { host.manager = &manager; }

  SecurityContext* context(const char* url, bool useNetwork = false) {
    return registry.contextForUrl(url, 10, true, useNetwork);
  }

  // A request of `requester` for `target`; its verdict lands in `verdicts`
  // (1 allowed, 0 refused), once.
  NetworkRequest* request(SecurityContext* requester, const char* target, bool readsData = true,
                          bool sendsHeaders = false) {
    const size_t slot = verdicts.size();
    verdicts.push_back(-1);
    auto* r = new NetworkRequest(
        &host, requester,
        [this, slot](NetworkRequest*, bool ok) {
          EXPECT_EQ(verdicts[slot], -1) << "a second verdict";
          verdicts[slot] = ok ? 1 : 0;
        },
        requester->url().c_str(), target, requester->url().c_str(), target,
        NetworkRequest::packFlags(DomainMatch::Exact, readsData, sendsHeaders));
    return r;
  }
  int32_t ask(SecurityContext* requester, const char* target) {
    NetworkRequest::checkUrlAccess(request(requester, target));
    return verdicts.back();
  }
  static std::string urlOfSocket(const PolicyTestSocket& s) {
    return "xmlsocket://" + s.host + ":" + std::to_string(s.port);
  }
  int32_t stateOfSocket(const PolicyTestSocket& s) { return stateOf(urlOfSocket(s).c_str()); }
  // The messages logged so far, by identifier without the prefix.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const std::string& line : manager.logLines()) {
      const size_t second = line.find("IDS_", 4);
      out.push_back(line.substr(second, line.size() - second - 1));
    }
    return out;
  }
  int32_t stateOf(const char* url) const {
    const auto views = manager.records();
    const auto* v = manager.find(views, url);
    return v ? v->state : -1;
  }

  // Destroyed last: the fetches the manager let go are released.
  struct Reaper {
    ~Reaper() { PlayerAsyncRegistry::instance().destroyDone(); }
  } reaper;
  PolicyTestHost host;
  CrossDomainPolicyManager manager{&host};
  SecurityContextRegistry registry{nullptr};
  std::vector<int> verdicts;
};

TEST_F(PolicyManagerTest, ARequestWaitsForTheSitesFileAndIsGrantedByIt) {
  const std::string log = testing::TempDir() + "policyfiles_" + std::to_string(getpid()) + ".txt";
  std::ofstream(log) << "an older session\n";
  host.logPath = log;
  SecurityContext* a = context("http://www.a.example/main.swf");
  EXPECT_EQ(ask(a, "http://b.example/data/x.xml"), -1) << "parked";
  EXPECT_EQ(stateOf("http://b.example/crossdomain.xml"), CrossDomainPolicyManager::kNew);
  EXPECT_TRUE(host.fetched.empty()) << "fetches start in the frame step";
  manager.service();
  ASSERT_EQ(host.fetched, std::vector<std::string>{"http://b.example/crossdomain.xml"});
  EXPECT_EQ(stateOf("http://b.example/crossdomain.xml"), CrossDomainPolicyManager::kLoading);
  // A second request for the same site waits on the same record.
  EXPECT_EQ(ask(a, "http://b.example/other.xml"), -1);
  EXPECT_EQ(manager.records().size(), 1u);
  manager.onHttpPolicyLoaded("http://b.example:80/crossdomain.xml", "http://b.example/crossdomain.xml", true,
                             policyDocument("<allow-access-from domain=\"*.a.example\"/>").c_str(), &kPolicyType);
  EXPECT_EQ(verdicts, (std::vector<int>{1, 1}));
  EXPECT_EQ(stateOf("http://b.example/crossdomain.xml"), CrossDomainPolicyManager::kValid);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "IDS_CONSOLE_POLICY_REASON_DATA", "IDS_CONSOLE_POLICY_REASON_DATA",
                            "IDS_CONSOLE_META_POLICY_IMPLICIT", "IDS_CONSOLE_GOOD_POLICY_FILE",
                            "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY", "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY"}));
  EXPECT_EQ(manager.logLines()[2], "IDS_CONSOLE_PREFIX_WARNINGIDS_CONSOLE_META_POLICY_IMPLICIT\n");
  // A later request is decided at once; policyfiles.txt holds this session's lines only.
  EXPECT_EQ(ask(a, "http://b.example/y.xml"), 1);
  std::ifstream in(log);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expected;
  for (const std::string& line : manager.logLines()) expected += line;
  EXPECT_EQ(written, expected);
  std::remove(log.c_str());
}

// Requester x policy file: who the entries admit.
TEST_F(PolicyManagerTest, EntriesAdmitTheRequestersTheyName) {
  struct Row {
    const char* requester;
    bool localWithNetwork;
    const char* target;
    const char* entries;
    int verdict;
  } rows[] = {
      {"http://www.a.example/m.swf", false, "http://b.example/x.xml", "<allow-access-from domain=\"*.a.example\"/>", 1},
      {"http://a.example/m.swf", false, "http://b.example/x.xml", "<allow-access-from domain=\"*.a.example\"/>", 1},
      {"http://xa.example/m.swf", false, "http://b.example/x.xml", "<allow-access-from domain=\"*.a.example\"/>", 0},
      // An https file admits only https requesters unless an entry says secure="false".
      {"http://a.example/m.swf", false, "https://b.example/x.xml", "<allow-access-from domain=\"a.example\"/>", 0},
      {"https://a.example/m.swf", false, "https://b.example/x.xml", "<allow-access-from domain=\"a.example\"/>", 1},
      {"http://a.example/m.swf", false, "https://b.example/x.xml",
       "<allow-access-from domain=\"a.example\" secure=\"false\"/>", 1},
      {"file:///kid/net.swf", true, "http://b.example/x.xml", "<allow-access-from domain=\"*.a.example\"/>", 0},
      {"file:///kid/net.swf", true, "http://b.example/x.xml", "<allow-access-from domain=\"*\"/>", 1},
      {"http://c.example/m.swf", false, "http://b.example/x.xml", "", 0},
  };
  for (const Row& r : rows) {
    PolicyTestHost h;
    CrossDomainPolicyManager m(&h);
    h.manager = &m;
    SecurityContextRegistry reg(nullptr);
    SecurityContext* requester = reg.contextForUrl(r.requester, 10, true, r.localWithNetwork);
    int verdict = -1;
    NetworkRequest::checkUrlAccess(new NetworkRequest(&h, requester, [&](NetworkRequest*, bool ok) { verdict = ok; },
                                                      r.requester, r.target, r.requester, r.target,
                                                      NetworkRequest::packFlags(DomainMatch::Exact, true, false)));
    m.service();
    ASSERT_EQ(h.fetched.size(), 1u) << r.requester;
    m.onHttpPolicyLoaded(h.fetched[0].c_str(), h.fetched[0].c_str(), true, policyDocument(r.entries).c_str(), &kPolicyType);
    EXPECT_EQ(verdict, r.verdict) << r.requester << " " << r.entries;
  }
}

TEST_F(PolicyManagerTest, RedirectsStayWithinTheirSite) {
  SecurityContext* a = context("http://a.example/m.swf");
  manager.loadPolicyFile("http://b.example/a/crossdomain.xml", a);
  manager.loadPolicyFile("http://b.example:80/a/crossdomain.xml", a);  // the same file
  manager.loadPolicyFile("http://c.example/crossdomain.xml", a);
  manager.loadPolicyFile("xmlsocket://d.example:5000", a);
  manager.loadPolicyFile("xmlsocket://d.example:6000", a);  // one location per host: ignored
  ASSERT_EQ(manager.records().size(), 2u);
  EXPECT_TRUE(manager.records()[1].explicitLocation);
  manager.service();
  // Redirected to another folder of the site: its scope follows.
  manager.onHttpPolicyLoaded("http://b.example/a/crossdomain.xml", "http://b.example/b/crossdomain.xml", true,
                             policyDocument("<allow-access-from domain=\"*\"/>").c_str(), &kPolicyType);
  // Redirected to another site: refused for good.
  manager.onHttpPolicyLoaded("http://c.example/crossdomain.xml", "http://evil.example/crossdomain.xml", true,
                             policyDocument("<allow-access-from domain=\"*\"/>").c_str(), &kPolicyType);
  const auto views = manager.records();
  const auto* b = manager.find(views, "http://b.example/b/crossdomain.xml");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->scope, "http://b.example/b/");
  EXPECT_EQ(stateOf("http://evil.example/crossdomain.xml"), CrossDomainPolicyManager::kRefused);
  const std::vector<std::string> m = messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "IDS_CONSOLE_POLICY_FILE_REDIRECT"), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), "IDS_CONSOLE_POLICY_FILE_CROSS_DOMAIN"), m.end());
  // The navigation check refuses a file: nothing is made.
  host.navigation = 2;
  manager.loadPolicyFile("http://e.example/crossdomain.xml", a);
  EXPECT_EQ(stateOf("http://e.example/crossdomain.xml"), -1);
}

TEST_F(PolicyManagerTest, TheSitesMetaPolicyDecidesWhichFilesCount) {
  SecurityContext* a = context("http://a.example/m.swf");
  // A file beside the master, served as text/plain before the master is known: it waits.
  manager.loadPolicyFile("http://b.example/sub/crossdomain.xml", a);
  manager.service();
  manager.onHttpPolicyLoaded("http://b.example/sub/crossdomain.xml", "http://b.example/sub/crossdomain.xml", true,
                             policyDocument("<allow-access-from domain=\"*\"/>").c_str(), &kPlainType);
  EXPECT_EQ(stateOf("http://b.example/sub/crossdomain.xml"), CrossDomainPolicyManager::kLoading);
  EXPECT_EQ(stateOf("http://b.example/crossdomain.xml"), CrossDomainPolicyManager::kNew);
  manager.service();
  // The master without site-control, of the policy type: by-content-type, and the text/plain file goes.
  manager.onHttpPolicyLoaded("http://b.example/crossdomain.xml", "http://b.example/crossdomain.xml", true,
                             policyDocument("").c_str(), &kPolicyType);
  EXPECT_EQ(stateOf("http://b.example/crossdomain.xml"), CrossDomainPolicyManager::kValid);
  EXPECT_EQ(stateOf("http://b.example/sub/crossdomain.xml"), CrossDomainPolicyManager::kRefused);
  std::vector<std::string> m = messages();
  EXPECT_EQ(m, (std::vector<std::string>{"IDS_CONSOLE_META_POLICY_IMPLICIT", "IDS_CONSOLE_GOOD_POLICY_FILE",
                                         "IDS_CONSOLE_META_POLICY_REJECT"}));

  // A master served as text/html: master-only, the master itself stays valid.
  manager.loadPolicyFile("http://c.example/crossdomain.xml", a);
  manager.service();
  manager.onHttpPolicyLoaded("http://c.example/crossdomain.xml", "http://c.example/crossdomain.xml", true,
                             policyDocument("<allow-access-from domain=\"*\"/>").c_str(), &kHtmlType);
  EXPECT_EQ(stateOf("http://c.example/crossdomain.xml"), CrossDomainPolicyManager::kValid);
  manager.loadPolicyFile("http://c.example/x/crossdomain.xml", a);
  manager.service();
  manager.onHttpPolicyLoaded("http://c.example/x/crossdomain.xml", "http://c.example/x/crossdomain.xml", true,
                             policyDocument("<allow-access-from domain=\"*\"/>").c_str(), &kPolicyType);
  EXPECT_EQ(stateOf("http://c.example/x/crossdomain.xml"), CrossDomainPolicyManager::kRefused);
  m = messages();
  EXPECT_NE(std::find(m.begin(), m.end(), "IDS_CONSOLE_META_POLICY_DEFAULT"), m.end());

  // The response header may take a valid file back; a wrong type is refused.
  manager.loadPolicyFile("http://d.example/crossdomain.xml", a);
  manager.loadPolicyFile("http://e.example/crossdomain.xml", a);
  manager.service();
  const PolicyResponseHeaders none = {{"Content-Type", "text/xml"},
                                      {"X-Permitted-Cross-Domain-Policies", "none-this-response"}};
  manager.onHttpPolicyLoaded("http://d.example/crossdomain.xml", "http://d.example/crossdomain.xml", true,
                             policyDocument("<allow-access-from domain=\"*\"/>").c_str(), &none);
  const PolicyResponseHeaders image = {{"Content-Type", "image/png"}};
  manager.onHttpPolicyLoaded("http://e.example/crossdomain.xml", "http://e.example/crossdomain.xml", true,
                             policyDocument("<allow-access-from domain=\"*\"/>").c_str(), &image);
  EXPECT_EQ(stateOf("http://d.example/crossdomain.xml"), CrossDomainPolicyManager::kRefused);
  EXPECT_EQ(stateOf("http://e.example/crossdomain.xml"), CrossDomainPolicyManager::kRefused);
  m = messages();
  EXPECT_EQ(m[m.size() - 2], "IDS_CONSOLE_POLICY_FILE_NONE_THIS_RSP");
  EXPECT_EQ(m.back(), "IDS_CONSOLE_BAD_POLICY_FILE_TYPE");
}

TEST_F(PolicyManagerTest, AFailedFileRefusesItsRequestsAndIsAskedForAgainLater) {
  SecurityContext* a = context("http://a.example/m.swf");
  ask(a, "http://b.example/x.xml");
  manager.service();
  manager.onHttpPolicyLoaded("http://b.example/crossdomain.xml", "", false, nullptr, nullptr);
  EXPECT_EQ(verdicts[0], 0);
  EXPECT_EQ(stateOf("http://b.example/crossdomain.xml"), CrossDomainPolicyManager::kFailed);
  EXPECT_EQ(messages()[1], "IDS_CONSOLE_NO_POLICY_FILE");
  // Within 10 s the failure stands; after it the file is made and fetched again.
  host.now += 9999;
  EXPECT_EQ(ask(a, "http://b.example/y.xml"), 0);
  host.now += 1;
  EXPECT_EQ(ask(a, "http://b.example/z.xml"), -1);
  EXPECT_EQ(stateOf("http://b.example/crossdomain.xml"), CrossDomainPolicyManager::kNew);
  // The synchronous form never parks: undecided while the file is pending, and nothing is made for it.
  EXPECT_EQ(NetworkRequest::checkUrlAccessNow(&host, a, "http://b.example/w.xml"), kRequestUndecided);
  EXPECT_EQ(NetworkRequest::checkUrlAccessNow(&host, a, "http://f.example/w.xml"), kRequestUndecided);
  EXPECT_EQ(stateOf("http://f.example/crossdomain.xml"), -1);
  // Custom headers without names are refused without a word.
  const size_t lines = manager.logLines().size();
  NetworkRequest* headers = request(a, "http://b.example/h.xml", true, true);
  NetworkRequest::checkUrlAccess(headers);
  EXPECT_EQ(verdicts.back(), 0);
  EXPECT_EQ(manager.logLines().size(), lines + 1) << "only the data reason";
}

TEST_F(PolicyManagerTest, SocketPoliciesAreFetchedOverTheirConnection) {
  SecurityContext* a = context("http://a.example/m.swf");
  EXPECT_EQ(ask(a, "xmlsocket://b.example:5000"), -1);
  EXPECT_EQ(stateOf("xmlsocket://b.example:843"), CrossDomainPolicyManager::kNew);
  manager.service();
  ASSERT_EQ(host.sockets.size(), 1u);
  PolicyTestSocket& s = host.sockets[0];
  EXPECT_EQ(s.host, "b.example");
  EXPECT_EQ(s.port, 843);
  s.connected();
  EXPECT_EQ(s.queued(), PolicyFetch::kRequestBytes);
  // The answer in two pieces, ended by a zero byte: no close needed.
  const std::string doc = policyDocument("<allow-access-from domain=\"a.example\" to-ports=\"4000-5000\"/>");
  const size_t half = doc.size() / 2;
  s.data(doc.substr(0, half));
  EXPECT_EQ(s.fetch->capacity(), 1000) << "grown in steps of 1000";
  s.data(doc.substr(half) + std::string("\0trailing", 9));
  EXPECT_FALSE(s.fetch->attached());
  EXPECT_TRUE(s.fetch->finished());
  EXPECT_EQ(stateOf("xmlsocket://b.example:843"), CrossDomainPolicyManager::kActivating);
  EXPECT_EQ(verdicts[0], -1);
  manager.service();
  EXPECT_EQ(verdicts[0], 1);
  // A port outside the ranges: the master has its say, and the port's own policy is asked for.
  EXPECT_EQ(ask(a, "xmlsocket://b.example:5001"), -1);
  EXPECT_EQ(stateOf("xmlsocket://b.example:5001"), CrossDomainPolicyManager::kNew);
  EXPECT_EQ(manager.activeSocketFetches(), 0);
}

TEST_F(PolicyManagerTest, SocketAnswersThatAreNoPolicyEndTheFetch) {
  SecurityContext* a = context("http://a.example/m.swf");
  // Four hosts: two fetches a frame.
  for (const char* target : {"xmlsocket://h1.example:5000", "xmlsocket://h2.example:5000",
                             "xmlsocket://h3.example:5000", "xmlsocket://h4.example:5000"})
    ask(a, target);
  manager.service();
  ASSERT_EQ(host.sockets.size(), 2u);
  EXPECT_EQ(manager.activeSocketFetches(), 2);
  for (PolicyTestSocket& s : host.sockets) s.connected();
  // An HTML page: refused at once, for good.
  host.sockets[0].data("<html><body>no</body></html>");
  EXPECT_TRUE(host.sockets[0].fetch->finished());
  // No answer: 3 s later the fetch times out and may be made again.
  host.now += 2999;
  manager.service();
  EXPECT_EQ(host.sockets.size(), 3u) << "the third starts when the first is done";
  host.now += 1;
  manager.service();
  auto urlOf = [&](size_t i) {
    return "xmlsocket://" + host.sockets[i].host + ":" + std::to_string(host.sockets[i].port);
  };
  EXPECT_EQ(stateOf(urlOf(0).c_str()), CrossDomainPolicyManager::kRefused);
  EXPECT_EQ(stateOf(urlOf(1).c_str()), CrossDomainPolicyManager::kFailed);
  ASSERT_EQ(host.sockets.size(), 4u);
  // More than 20480 bytes without a zero, in pieces the size of small reads.
  host.sockets[2].connected();
  const std::string big = "<cross-domain-policy>" + std::string(20480, ' ');
  for (size_t at = 0; at < big.size() && !host.sockets[2].fetch->finished(); at += 1024)
    host.sockets[2].data(big.substr(at, 1024));
  EXPECT_TRUE(host.sockets[2].fetch->finished());
  EXPECT_LE(host.sockets[2].fetch->bufferedLength(), PolicyFetch::kMaxAnswerBytes);
  EXPECT_EQ(stateOf(urlOf(2).c_str()), CrossDomainPolicyManager::kRefused);
  // A refused connection fails the fetch, to be tried again.
  host.sockets[3].fetch->onConnect(true);
  EXPECT_EQ(stateOf(urlOf(3).c_str()), CrossDomainPolicyManager::kFailed);
  const std::vector<std::string> m = messages();
  for (const char* id : {"IDS_CONSOLE_BAD_POLICY_FILE", "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT",
                         "IDS_CONSOLE_POLICY_FILE_TOO_BIG"})
    EXPECT_NE(std::find(m.begin(), m.end(), id), m.end()) << id;
  EXPECT_EQ(manager.activeSocketFetches(), 0);
}

// The fetch's own steps: the buffer grows by 1000-byte steps with a byte
// kept for the terminating zero, a close without a zero still hands the
// text over, and a fetch released while loading reports the failure.
TEST_F(PolicyManagerTest, TheSocketFetchHandsItsAnswerOverOnce) {
  SecurityContext* a = context("http://a.example/m.swf");
  for (const char* target : {"xmlsocket://c1.example:5000", "xmlsocket://c2.example:5000"}) ask(a, target);
  manager.service();
  ASSERT_EQ(host.sockets.size(), 2u);
  PolicyTestSocket& closing = host.sockets[0];
  PolicyTestSocket& released = host.sockets[1];
  closing.connected();
  released.connected();
  struct Step {
    size_t bytes;
    int32_t capacity;
  };
  // 999 bytes and the zero fill 1000; one more byte needs the next step.
  const std::string head = "<cross-domain-policy><allow-access-from domain=\"a.example\" to-ports=\"5000\"/>";
  std::string sent = head;
  closing.data(head);
  EXPECT_EQ(closing.fetch->capacity(), 1000);
  for (const Step& step : {Step{999, 1000}, Step{1000, 2000}, Step{3500, 4000}}) {
    const std::string pad(step.bytes - sent.size(), ' ');
    closing.data(pad);
    sent += pad;
    EXPECT_EQ(closing.fetch->bufferedLength(), int32_t(step.bytes));
    EXPECT_EQ(closing.fetch->capacity(), step.capacity) << step.bytes;
  }
  closing.data("</cross-domain-policy>");
  closing.fetch->onClose();
  EXPECT_TRUE(closing.fetch->finished());
  EXPECT_EQ(stateOfSocket(closing), CrossDomainPolicyManager::kActivating);
  // Further events change nothing.
  closing.fetch->onData(true, nullptr, 0);
  closing.fetch->onClose();
  EXPECT_EQ(stateOfSocket(closing), CrossDomainPolicyManager::kActivating);
  // The socket layer lets go of a loading fetch: the policy fails, to be retried.
  delete dynamic_cast<PolicySocketFetch*>(released.fetch);
  EXPECT_EQ(stateOfSocket(released), CrossDomainPolicyManager::kFailed);
  EXPECT_EQ(manager.activeSocketFetches(), 0);
  // Its request, decided again, waits for the port's own policy.
  EXPECT_EQ(stateOf(("xmlsocket://" + released.host + ":5000").c_str()), CrossDomainPolicyManager::kNew);
  const size_t closingSlot = closing.host == "c1.example" ? 0 : 1;
  manager.service();
  EXPECT_EQ(verdicts[closingSlot], 1);
  EXPECT_EQ(verdicts[1 - closingSlot], -1);
}

}  // namespace
}  // namespace qz
