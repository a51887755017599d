#pragma once
// Test support for the socket classes: a test player with the API block,
// application or remote content as the caller, the events a socket raises as
// words, and a pump that runs the host's per-tick socket pass, the frame's
// policy step and the player's timers until a condition holds. Between
// passes it waits on the sockets' own readiness, never on the clock.

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "display/events/ApiPlayerTest.h"
#include "memory/base/PlatformSocket.h"
#include "player/PlayerTimers.h"
#include "security/CrossDomainPolicyManager.h"
#include "security/PlayerNetworkChecks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/PythonServer.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"

namespace qz::test {

class SocketWorld : public ApiMessagesTest {
 protected:
  // Safety net only: every wait ends as soon as its condition holds.
  static constexpr auto kPatience = std::chrono::seconds(60);

  void SetUp() override {
    world.player().clock = 1000;
    ApiMessagesTest::SetUp();
  }
  void TearDown() override {
    if (!playerGone_) {
      inPlayer(world.player(), [&] {
        for (int i = 0; i < keptCount_; ++i) releaseCountedRef(&kept_[i]);
      });
    }
    ApiMessagesTest::TearDown();
  }
  /// Ends the player (its heap and its sockets) before the test ends.
  void destroyPlayer() {
    world.destroyPlayer();
    playerGone_ = true;
    core = nullptr;
  }

#ifdef QZ_SOCKET_POLICY_SERVER
  /// A remote site's socket policy letting "a.example" reach `port`, served from a random 127.x.y.z address (no
  /// earlier test's remembered address is this one) and loaded into the player's policies: the decision then hands
  /// that site's sockets the remembered address.
  struct SitePolicy {
    std::string host;
    std::unique_ptr<PythonServer> server;
  };
  SitePolicy loadSitePolicy(uint16_t port) {
    std::random_device seed;
    std::mt19937 draw(seed());
    std::uniform_int_distribution<int> byte(1, 254);
    SitePolicy site;
    site.host = "127." + std::to_string(byte(draw)) + "." + std::to_string(byte(draw)) + "." +
                std::to_string(byte(draw));
    const std::string policy = "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"a.example\" "
                               "to-ports=\"" + std::to_string(port) + "\"/></cross-domain-policy>";
    site.server = std::make_unique<PythonServer>(
        QZ_SOCKET_POLICY_SERVER,
        std::vector<std::string>{"--host", site.host, "--port", "0", "--mode", "zero", "--policy", policy});
    if (site.server->port() == 0) return site;
    const std::string location = "xmlsocket://" + site.host + ":" + std::to_string(site.server->port());
    auto& policies = world.player().networkChecks().policies();
    inPlayer(world.player(), [&] { policies.loadPolicyFile(location.c_str(), nullptr); });
    return site;
  }
#endif

  /// Runs `body` as code of `url`'s content (application content by default).
  void as(const std::function<void()>& body, const char* url = "app:/main.swf") {
    inPlayer(world.player(), [&] {
      SecurityContext* context = world.player().securityRegistry().contextForUrl(url, 30, true);
      CurrentSecurityContextScope scope(&world.player(), context);
      body();
    });
  }
  /// The events of `target` as words in `heard`: "ioError:2031",
  /// "securityError:2048"; socketData only adds to `dataEvents`.
  void listen(ScriptValue target, std::initializer_list<const char*> types) {
    for (const char* type : types) {
      call(target, "addEventListener", {s(type), listener([this, type](ScriptValue e) {
             std::string word = type;
             if (word == "socketData") {
               ++dataEvents;
             } else {
               if (word == "ioError" || word == "securityError") word += ":" + text(get(e, "errorID"));
               heard.push_back(word);
               if (word.rfind("securityError", 0) == 0) lastErrorText = text(get(e, "text"));
             }
             if (onEvent) onEvent(word, e);
           })});
    }
  }
  std::string words() {
    std::string out;
    for (const std::string& w : heard) out += (out.empty() ? "" : " ") + w;
    return out;
  }

  /// One host tick: the posted messages, the sockets, the network step,
  /// the policy step, the timers.
  void tick() {
    inPlayer(world.player(), [&] {
      world.player().serviceAsyncMessages(1000);
      world.player().serviceAsyncObjects();
      world.player().processNetworkAndTimers(0);
      world.player().networkChecks().policies().service();
      world.player().intervalTimers().runTimers(world.player());
    });
    PlayerAsyncRegistry::instance().reapFinished(&world.player());
  }
  /// Ticks until `done` holds; false after the patience ran out.
  bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      tick();
      if (done()) return true;
      waitForSockets();
    }
    return false;
  }
  /// Ticks until the policy file record of `location` is in `state`.
  bool pumpUntilPolicy(const std::string& location, CrossDomainPolicyManager::State state) {
    return pumpUntil([&] {
      auto& p = world.player().networkChecks().policies();
      const auto views = p.records();
      const auto* v = p.find(views, location.c_str());
      return v && v->state == state;
    });
  }
  /// The player's asynchronous objects of type `T` not cancelled yet.
  template <class T>
  std::vector<PlayerAsyncObject*> liveAsyncObjects() {
    std::vector<PlayerAsyncObject*> out;
    PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
    auto walk = registry.iterate(&world.player());
    while (PlayerAsyncObject* object = registry.next(walk))
      if (dynamic_cast<T*>(object) && !object->isCancelled()) out.push_back(object);
    return out;
  }
  /// "isSupported" of the API class `classIndex` holds for applications of
  /// SWF 31 on, not before.
  void expectSupportedOnlyAboveSwf30(uint32_t classIndex) {
    for (const std::pair<int32_t, bool>& row : {std::pair{30, false}, {31, true}, {51, true}}) {
      const int32_t version = row.first;
      const bool supported = row.second;
      SCOPED_TRACE(version);
      world.player().setSwfVersion(version);
      as([&] {
        ScriptValue cls = objectToValue(top->apiClasses()->get(classIndex));
        EXPECT_EQ(get(cls, "isSupported"), supported ? kTrueValue : kFalseValue);
      });
    }
  }

  /// Ticks while the player's clock moves on by `ms` in steps of 10.
  void advanceClock(int32_t ms) {
    for (int32_t t = 0; t < ms; t += 10) {
      world.player().clock += 10;
      tick();
    }
  }

  /// A new ByteArray holding `bytes`, kept for the test.
  ScriptValue bytesOf(const std::string& bytes) {
    ScriptValue v;
    inPlayer(world.player(), [&] {
      ByteArrayObject* array = ByteArrayClass::newByteArray(top);
      if (!bytes.empty()) array->core().write(bytes.data(), uint32_t(bytes.size()));
      array->core().setPosition(0);
      v = keep(objectToValue(array));
    });
    return v;
  }
  static std::string contentOf(ScriptValue array) {
    ByteArrayCore& core = static_cast<ByteArrayObject*>(valueObject(array))->core();
    return std::string(reinterpret_cast<const char*>(core.bytes()), core.length());
  }

  /// Keeps what the test made alive between its calls into the player.
  ScriptValue keep(ScriptValue v) {
    kept_[keptCount_] = valueObject(v);
    retainCountedRef(&kept_[keptCount_++]);
    return v;
  }

  std::vector<std::string> heard;
  int dataEvents = 0;
  std::string lastErrorText;
  std::function<void(const std::string&, ScriptValue)> onEvent;

 private:
  // Connected sockets: until one has something to read (or a short while,
  // for output and connect threads); none: let a connect thread run.
  void waitForSockets() {
    std::vector<pollfd> ready;
    PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
    auto walk = registry.iterate(&world.player());
    while (PlayerAsyncObject* object = registry.next(walk)) {
      auto* socket = dynamic_cast<PlatformSocket*>(object->asSocket());
      if (!socket || object->isCancelled() || socket->state() != SocketBase::kConnected) continue;
      const int fd = socket->handle().descriptor();
      if (fd >= 0) ready.push_back({fd, POLLIN, 0});
    }
    if (ready.empty()) {
      std::this_thread::yield();
    } else {
      (void)::poll(ready.data(), ready.size(), 20);
    }
  }

  ScriptObject* kept_[16] = {};
  int keptCount_ = 0;
  bool playerGone_ = false;
  CollectorRoot keepRoot_{world.player().collector(), kept_, sizeof kept_};
};

}  // namespace qz::test
