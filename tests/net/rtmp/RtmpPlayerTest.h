#pragma once
// Test support: a test player for NetConnections over RTMP. Content runs as
// application code; the connections' network step is run by hand, up to a
// generous deadline, as a handshake with the connections' threads; the
// player's shutdown of the connection cores left on its list is one call.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/events/ApiPlayerTest.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz::net::test_rtmp {

class RtmpPlayerTest : public ::qz::test::ApiMessagesTest {
 protected:
  /// What the player's shutdown step does with the cores left on its list.
  void deleteConnectionCores() {
    ::qz::test::inPlayer(world.player(), [&] {
      NetConnectionPlayerState& state = netConnectionState(&world.player());
      while (state.cores) delete state.cores;
      forgetNetConnectionState(&world.player());
    });
  }
  /// Runs `body` as code of the content at `url`.
  void inside(const std::function<void()>& body, const char* url = "app:/main.swf") {
    ::qz::test::inPlayer(world.player(), [&] {
      SecurityContext* context = world.player().securityRegistry().contextForUrl(url, 30, true);
      CurrentSecurityContextScope scope(&world.player(), context);
      body();
    });
  }
  /// Notes each netStatus event of `target` in `heard` as "code/level",
  /// with "/description" when the event has one.
  void recordStatusLines(ScriptValue target, std::vector<std::string>* heard) {
    call(target, "addEventListener", {s("netStatus"), listener([this, heard](ScriptValue e) {
           ScriptValue info = get(e, "info");
           std::string line = text(get(info, "code")) + "/" + text(get(info, "level"));
           ScriptValue description = get(info, "description");
           if (!isNullOrUndefined(description)) line += "/" + text(description);
           heard->push_back(line);
         })});
  }
  /// One frame's network step (there is none until a core was bound).
  void netStep() {
    if (PlayerTickService* service = world.player().tickService(TickService::RtmpTransports))
      service->serviceTick(world.player());
  }
  /// The network step until `done`, up to a generous deadline; the player's
  /// virtual clock moves `clockStepMs` before each step (the connections
  /// pace their sending by it).
  bool netStepUntil(const std::function<bool()>& done, int64_t clockStepMs = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      world.player().clock += clockStepMs;
      netStep();
      if (done()) return true;
      std::this_thread::yield();
    }
    return done();
  }
};

}  // namespace qz::net::test_rtmp
