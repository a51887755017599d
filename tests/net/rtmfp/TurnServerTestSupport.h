#pragma once
// Debian's coturn turnserver for the relay tests: on a free loopback port, in
// its own temporary folder, in the foreground, no TLS, no TCP, loopback peers
// allowed (lenient settings for a test only), with the long-term credential
// mechanism and one user or with no authentication at all; ended with the
// test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "net/socket/PeerProcess.h"

namespace qz::net::rtmfp {
namespace turn_relay_test {

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "relay-secret";
constexpr const char* kRealm = "qz.test";

class RelayFolder {
 public:
  RelayFolder() {
    char name[] = "/tmp/qz-turn-XXXXXX";
    if (::mkdtemp(name)) path_ = name;
  }
  ~RelayFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A UDP port on 127.0.0.1 that nothing holds now (bound once and released).
inline uint16_t freeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0) return 0;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0;
  ::close(fd);
  return bound ? ntohs(a.sin_port) : 0;
}

class RelayServer {
 public:
  /// Ready once turnserver counts its servers, which it does only after its
  /// UDP listener is bound (it retries a taken port without end); a port
  /// taken between the pick and the bind is picked again, three times at most.
  /// Without `credentials` the server takes every request unauthenticated.
  explicit RelayServer(bool credentials = true) {
    if (folder_.path().empty()) return;
    const std::string dir = folder_.path();
    for (int attempt = 0; attempt < 3 && !ready(); ++attempt) {
      port_ = freeUdpPort();
      process_.reset();
      // The server dies with the test even when the test does not end it
      // (a crash, a kill).
      std::vector<std::string> argv{"setpriv", "--pdeathsig", "KILL", "--", "turnserver", "-n",
                                    "--listening-ip=127.0.0.1", "--listening-port=" + std::to_string(port_),
                                    "--relay-ip=127.0.0.1", "--relay-ip=::1"};
      if (credentials) {
        argv.insert(argv.end(), {"--lt-cred-mech", std::string("--user=") + kUser + ":" + kPassword,
                                 std::string("--realm=") + kRealm});
      } else {
        argv.push_back("--no-auth");
      }
      argv.insert(argv.end(), {"--no-tls", "--no-dtls", "--no-tcp", "--allow-loopback-peers", "--no-cli",
                               "--relay-threads=1", "--log-file=stdout", "--simple-log",
                               "--pidfile=" + dir + "/turnserver.pid", "--userdb=" + dir + "/turndb"});
      process_ = std::make_unique<::qz::test::PeerProcess>(argv, "Total General servers", 10000, true);
    }
  }
  bool ready() const { return process_ && process_->ready(); }
  std::string log() const { return process_ ? process_->log() : "not started"; }
  uint16_t port() const { return port_; }

 private:
  RelayFolder folder_;
  uint16_t port_ = 0;
  std::unique_ptr<::qz::test::PeerProcess> process_;
};

}  // namespace turn_relay_test
}  // namespace qz::net::rtmfp
