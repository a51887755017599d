#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/http/NetworkServices.h"
#include "security/NetworkRequest.h"
#include "security/SecurityContext.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::net {
namespace {

struct CountingService final : NetworkService {
  explicit CountingService(bool answer) : answer(answer) {}
  bool service() override {
    ++calls;
    if (onService) onService();
    return answer;
  }
  void pause() override { ++pauses; }
  void resume() override { ++resumes; }
  bool answer;
  int calls = 0, pauses = 0, resumes = 0;
  std::function<void()> onService;
};

TEST(NetworkServiceRegistryTest, ServicesRunInOrderAndLeaveSafely) {
  NetworkServiceRegistry registry;
  CountingService a(false), b(true), c(false);
  std::vector<char> order;
  a.onService = [&] { order.push_back('a'); };
  b.onService = [&] { order.push_back('b'); };
  c.onService = [&] { order.push_back('c'); };
  registry.add(&a);
  registry.add(&b);
  registry.add(&c);
  EXPECT_TRUE(registry.serviceAll());  // b did work
  EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c'}));
  registry.pauseAll();
  registry.resumeAll();
  EXPECT_EQ(a.pauses + b.pauses + c.pauses + a.resumes + b.resumes + c.resumes, 6);
  // A service that leaves while it is being called: the next still runs once.
  order.clear();
  b.onService = [&] {
    order.push_back('b');
    registry.remove(&b);
  };
  registry.serviceAll();
  EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'c'}));
  EXPECT_EQ(registry.size(), 2u);
  // Another thread's remove waits until the call in progress returns.
  std::atomic<bool> inside{false}, removed{false}, sawRemovedInside{false};
  std::thread remover;
  a.onService = [&] {
    inside = true;
    remover = std::thread([&] {
      registry.remove(&a);
      removed = true;
    });
    for (int i = 0; i < 20000; ++i) std::this_thread::yield();
    sawRemovedInside = removed.load();
  };
  registry.serviceAll();
  remover.join();
  EXPECT_FALSE(sawRemovedInside);
  EXPECT_TRUE(removed);
  EXPECT_EQ(registry.size(), 1u);
}

// A player's side of the checks: the policy decision parks requests.
struct ParkingHost final : RequestHost, RequestPolicyDecider {
  bool isShutDown() const override { return shutDown; }
  bool isContentAborted() const override { return false; }
  void sendDebuggerNotice(const char*, const char*) override {}
  RequestPolicyDecider* policyDecider() override { return this; }
  void checkRequest(NetworkRequest* request) override { parked.push_back(request); }
  bool shutDown = false;
  std::vector<NetworkRequest*> parked;
};

struct RecordingHandler final : AccessHandler {
  void verdict(bool allowed) override { verdicts.push_back(allowed); }
  std::vector<bool> verdicts;
};

TEST(HttpRequestServiceTest, ChecksRunAtTheNextStepAndVerdictsReachTheirHandlers) {
  qz::test::PlayerWorld world;
  qz::test::inPlayer(world.player(), [&] {
    SecurityContext* page = world.player().securityRegistry().contextForUrl("http://a.example/m.swf", 30, true, true);
    ASSERT_NE(page, nullptr);
    ParkingHost host;
    std::vector<std::string> delivered;
    HttpRequestService service(&host, page, [&](const std::string& finalUrl, const std::string&, bool ok,
                                                const std::string& text, const std::string& headers) {
      delivered.push_back(finalUrl + "|" + (ok ? "ok" : "no") + "|" + text + "|" + headers);
    });
    auto same = std::make_shared<RecordingHandler>();
    auto other = std::make_shared<RecordingHandler>();
    auto forgotten = std::make_shared<RecordingHandler>();
    service.checkAccess("http://a.example/data.txt", same);
    service.checkAccess("http://b.example/data.txt", other);
    service.checkAccess("http://c.example/data.txt", forgotten);
    EXPECT_TRUE(same->verdicts.empty()) << "nothing is decided inside the call";
    EXPECT_EQ(service.pendingCount(), 3u);
    service.forgetHandler(forgotten.get());
    EXPECT_FALSE(service.step());
    // The same domain is allowed at once; the other waits for the policy decision.
    EXPECT_EQ(same->verdicts, std::vector<bool>{true});
    EXPECT_TRUE(other->verdicts.empty());
    EXPECT_EQ(service.waitingCount(), 1u);
    ASSERT_EQ(host.parked.size(), 1u);
    host.parked[0]->deliverVerdict(false);
    EXPECT_EQ(other->verdicts, std::vector<bool>{false});
    EXPECT_EQ(service.waitingCount(), 0u);
    EXPECT_TRUE(forgotten->verdicts.empty());
    // Checks off: allowed at once; a player shutting down: refused at once.
    service.checksEnabled = false;
    auto off = std::make_shared<RecordingHandler>();
    service.checkAccess("http://b.example/x", off);
    EXPECT_EQ(off->verdicts, std::vector<bool>{true});
    host.shutDown = true;
    auto down = std::make_shared<RecordingHandler>();
    service.checkAccess("http://a.example/x", down);
    EXPECT_EQ(down->verdicts, std::vector<bool>{false});
    // Policy responses: one a step, the last byte dropped, success only for 2xx and 3xx.
    PolicyResponse r1{true, true, {'<', 'p', '/', '>', 0}, "http://b.example/crossdomain.xml", "req", "text/xml", 200, ""};
    PolicyResponse r2{true, true, {'x', 0}, "http://c.example/crossdomain.xml", "req", "", 404, ""};
    service.addResponse(r1);
    service.addResponse(r2);
    service.step();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], "http://b.example/crossdomain.xml|ok|<p/>|Content-Type: text/xml\r\n\r\n");
    service.step();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1], "http://c.example/crossdomain.xml|no|x|");
  });
}

}  // namespace
}  // namespace qz::net
