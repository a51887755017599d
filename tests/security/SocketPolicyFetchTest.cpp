// Socket policies fetched by a real player over its own sockets from a
// python policy server on a loopback address: the server checks the
// request bytes and answers as each case says; the player's clock is
// virtual, and the test waits only on the sockets' own readiness.
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memory/base/PlatformSocket.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/CrossDomainPolicyManager.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "support/PythonServer.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using namespace std::chrono_literals;
using State = CrossDomainPolicyManager::State;

// Safety net only: every wait ends as soon as its condition holds.
constexpr auto kPatience = 10s;

// A loopback address of this run's own, so that nothing else listens on it.
std::string freshLoopbackHost() {
  std::random_device seed;
  std::mt19937 draw(seed());
  std::uniform_int_distribution<int> byte(1, 254);
  return "127." + std::to_string(byte(draw)) + "." + std::to_string(byte(draw)) + "." + std::to_string(byte(draw));
}

// The python policy server on `host` and `port` (0: a free one), answering as `mode` says.
std::unique_ptr<test::PythonServer> policyServer(const std::string& host, int port, const char* mode,
                                                 const std::string& policy = "") {
  return std::make_unique<test::PythonServer>(
      QZ_SOCKET_POLICY_SERVER,
      std::vector<std::string>{"--host", host, "--port", std::to_string(port), "--mode", mode, "--policy", policy});
}

std::string policyAllowing(const char* domain, const char* ports) {
  return std::string("<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"") + domain +
         "\" to-ports=\"" + ports + "\"/></cross-domain-policy>";
}

// The device's console texts: the messages' identifiers.
class IdentifierTexts final : public HeadlessPlatform {
 public:
  std::string localizedText(int32_t id) override { return policyConsoleMessage(id); }
};

class SocketPolicyFetchTest : public testing::Test {
 protected:
  SocketPolicyFetchTest() : logs_(testing::TempDir()) {
    world.player().setPlatform(std::make_unique<IdentifierTexts>());
    saved_ = world.globals.fileSystem;
    world.globals.fileSystem = &logs_;
    world.globals.config.policyFileLog = true;
    world.globals.config.errorReportingEnable = true;
    std::remove(logPath().c_str());
    requester_ = world.player().securityRegistry().contextForUrl("http://a.example/m.swf", 10, true);
  }
  ~SocketPolicyFetchTest() override {
    world.destroyPlayer();
    world.globals.fileSystem = saved_;
    std::remove(logPath().c_str());
  }

  CrossDomainPolicyManager& policies() { return world.player().networkChecks().policies(); }
  std::string logPath() const { return testing::TempDir() + "/policyfiles.txt"; }
  std::string policyLog() const {
    std::ifstream in(logPath());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // A socket request of the remote requester; its verdict lands in
  // verdicts (1 allowed, 0 refused, -1 none yet).
  void ask(const std::string& target) {
    const size_t slot = verdicts.size();
    verdicts.push_back(-1);
    const std::string url = "http://a.example/m.swf";
    NetworkRequest::checkUrlAccess(new NetworkRequest(
        &world.player().networkChecks(), requester_,
        [this, slot](NetworkRequest*, bool ok) {
          EXPECT_EQ(verdicts[slot], -1) << "a second verdict";
          verdicts[slot] = ok ? 1 : 0;
        },
        url.c_str(), target.c_str(), url.c_str(), target.c_str(),
        NetworkRequest::packFlags(DomainMatch::Exact, true, false)));
  }

  int32_t stateOf(const std::string& url) const {
    auto& manager = const_cast<SocketPolicyFetchTest*>(this)->policies();
    const auto views = manager.records();
    const auto* v = manager.find(views, url.c_str());
    return v ? v->state : -1;
  }

  // The host's tick for the player's sockets and the frame's policy step,
  // until `done` holds; between passes it waits for a connected socket to
  // have something to read (or lets a connect thread run).
  template <class Done>
  bool pumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      world.player().serviceAsyncObjects();
      policies().service();
      if (done()) return true;
      std::vector<pollfd> ready;
      {
        PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
        auto walk = registry.iterate(&world.player());
        while (PlayerAsyncObject* object = registry.next(walk)) {
          auto* socket = dynamic_cast<PlatformSocket*>(object->asSocket());
          if (!socket || object->isCancelled() || socket->state() != SocketBase::kConnected) continue;
          const int fd = socket->handle().descriptor();
          if (fd >= 0) ready.push_back({fd, POLLIN, 0});
        }
      }
      if (ready.empty()) std::this_thread::yield();
      else ::poll(ready.data(), ready.size(), 50);
    }
    return false;
  }
  bool settled(const std::string& url) {
    return pumpUntil([&] {
      const int32_t s = stateOf(url);
      return s != State::kNew && s != State::kLoading && s != State::kActivating;
    });
  }

  test::PlayerWorld world;
  std::vector<int> verdicts;

 private:
  test::LogFolder logs_;
  SettingsFileSystem* saved_ = nullptr;
  SecurityContext* requester_ = nullptr;
};

constexpr const char* kOk = "IDS_CONSOLE_PREFIX_OK";
constexpr const char* kWarn = "IDS_CONSOLE_PREFIX_WARNING";
constexpr const char* kErr = "IDS_CONSOLE_PREFIX_ERROR";

// The answers a policy server may give at a location the content named
// (Security.loadPolicyFile): the host's master port 843 refuses the
// connection first (nothing listens there), then the named location is
// fetched. Each row: the record's end state, the request's verdict and the
// whole policy log.
TEST_F(SocketPolicyFetchTest, EveryAnswerOfANamedLocationEndsTheFetchAsItShould) {
  struct Row {
    const char* mode;
    int32_t state;
    int verdict;
    std::vector<std::pair<const char*, const char*>> log;
  };
  const Row rows[] = {
      // A policy and its zero byte: done at the zero, the server still holding the connection.
      {"zero", State::kValid, 1,
       {{kOk, "IDS_CONSOLE_POLICY_REASON_DATA"},
        {kOk, "IDS_CONSOLE_GOOD_POLICY_FILE"},
        {kOk, "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY"}}},
      // No zero byte: the text up to the close.
      {"close", State::kValid, 1,
       {{kOk, "IDS_CONSOLE_POLICY_REASON_DATA"},
        {kOk, "IDS_CONSOLE_GOOD_POLICY_FILE"},
        {kOk, "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY"}}},
      // An HTML page: refused for good at its first data (an error: the location was named).
      {"html", State::kRefused, 0,
       {{kOk, "IDS_CONSOLE_POLICY_REASON_DATA"},
        {kErr, "IDS_CONSOLE_BAD_POLICY_FILE"},
        {kErr, "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY"}}},
      // More than 20480 bytes without a zero.
      {"big", State::kRefused, 0,
       {{kOk, "IDS_CONSOLE_POLICY_REASON_DATA"},
        {kErr, "IDS_CONSOLE_POLICY_FILE_TOO_BIG"},
        {kErr, "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    std::remove(logPath().c_str());
    world.player().traceLines.clear();
    const std::string host = freshLoopbackHost();
    const auto server = policyServer(host, 0, row.mode, policyAllowing("a.example", "5000"));
    ASSERT_NE(server->port(), 0);
    const std::string location = "xmlsocket://" + host + ":" + std::to_string(server->port());
    verdicts.clear();
    policies().loadPolicyFile(location.c_str(), nullptr);
    ask("xmlsocket://" + host + ":5000");
    EXPECT_EQ(verdicts[0], -1) << "the master is asked for first";
    ASSERT_TRUE(settled("xmlsocket://" + host + ":843"));
    // A refused connection: failed, to be tried again later.
    EXPECT_EQ(stateOf("xmlsocket://" + host + ":843"), State::kFailed);
    ASSERT_TRUE(settled(location));
    ASSERT_TRUE(pumpUntil([&] { return verdicts[0] != -1; }));
    EXPECT_EQ(stateOf(location), row.state);
    EXPECT_EQ(verdicts[0], row.verdict);
    EXPECT_EQ(policies().activeSocketFetches(), 0);
    std::string expected;
    std::vector<std::string> traced;
    for (const auto& [prefix, id] : row.log) {
      expected += std::string(prefix) + id + "\n";
      if (prefix != kOk) traced.push_back(std::string(prefix) + id);
    }
    EXPECT_EQ(policyLog(), expected);
    // With error reporting on, warnings and errors are traced too.
    EXPECT_EQ(world.player().traceLines, traced);
    if (row.state == State::kRefused) {
      // For good: 10 s on, the same location is not fetched again.
      world.player().clock += 10000;
      ask("xmlsocket://" + host + ":5000");
      ASSERT_TRUE(pumpUntil([&] { return verdicts[1] != -1; }));
      EXPECT_EQ(verdicts[1], 0);
      EXPECT_EQ(stateOf(location), State::kRefused);
    }
  }
}

// A master policy on port 843 that accepts and never answers: 3000 ms of
// the player's clock later the fetch ends (warning 80) and fails; 10 s
// after that a request fetches it again. Port 843 of a loopback address of
// this run's own needs the privilege to listen below 1024.
TEST_F(SocketPolicyFetchTest, ASilentMasterTimesOutAndIsFetchedAgainLater) {
  const std::string host = freshLoopbackHost();
  const auto server = policyServer(host, 843, "silent");
  if (server->port() == 0) GTEST_SKIP() << "no privilege to listen on port 843";
  const std::string master = "xmlsocket://" + host + ":843";
  ask("xmlsocket://" + host + ":5000");
  // Connected and the request sent: the server holds the line silently.
  ASSERT_TRUE(pumpUntil([&] {
    bool connected = false;
    PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
    auto walk = registry.iterate(&world.player());
    while (PlayerAsyncObject* object = registry.next(walk)) {
      SocketBase* socket = object->asSocket();
      connected = connected || (socket && !object->isCancelled() && socket->state() == SocketBase::kConnected &&
                                socket->queuedBytes() == 0);
    }
    return connected;
  }));
  EXPECT_EQ(stateOf(master), State::kLoading);
  world.player().clock += 2999;
  policies().service();
  EXPECT_EQ(stateOf(master), State::kLoading);
  world.player().clock += 1;
  policies().service();
  EXPECT_EQ(stateOf(master), State::kFailed);
  EXPECT_NE(policyLog().find(std::string(kWarn) + "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT\n"), std::string::npos)
      << policyLog();
  // The request goes on to the port's own policy, which nothing serves.
  ASSERT_TRUE(pumpUntil([&] { return verdicts[0] != -1; }));
  EXPECT_EQ(verdicts[0], 0);
  // 10 s later the failed master is dropped and fetched anew.
  world.player().clock += 10000;
  ask("xmlsocket://" + host + ":5000");
  EXPECT_EQ(stateOf(master), State::kNew);
  ASSERT_TRUE(pumpUntil([&] { return stateOf(master) == State::kLoading; }));
}

}  // namespace
}  // namespace qz
