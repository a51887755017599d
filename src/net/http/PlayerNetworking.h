#pragma once
// What the networking layer attaches to a player on its first load: the
// registry of network services the tick serves (HttpCompletions), the HTTP
// request service among them, and the fetches of cross-domain policy files
// over the platform URL stream. A policy file's load ends as a response of
// the request service, which hands one a tick to the policy manager.
// Player's thread only.

#include <cstdint>
#include <vector>

#include "net/http/NetworkServices.h"

namespace qz {
class Player;
}

namespace qz::net {

class PlayerNetworking;

/// The player's networking, made and attached on first use (null once the
/// player closes).
PlayerNetworking* attachPlayerNetworking(Player& player);

class PlayerNetworking {
 public:
  explicit PlayerNetworking(Player& player);
  ~PlayerNetworking();
  PlayerNetworking(const PlayerNetworking&) = delete;
  PlayerNetworking& operator=(const PlayerNetworking&) = delete;

  NetworkServiceRegistry& services() { return services_; }
  HttpRequestService& httpRequests() { return http_; }

  /// Starts loading the policy file at `url`; its end becomes a response
  /// of the request service.
  void fetchPolicyFile(const char* url);
  /// A finished policy load (from its stream's client).
  void policyLoaded(uint32_t sequence, PolicyResponse response);

 private:
  Player& player_;
  NetworkServiceRegistry services_;
  HttpRequestService http_;
  std::vector<uint32_t> policyStreams_;  ///< Sequence numbers of the policy loads running.
};

}  // namespace qz::net
