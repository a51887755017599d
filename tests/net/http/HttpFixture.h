#pragma once
// Test support for the URL stream tests: the python HTTP server of this
// folder started on a free loopback port (plain or TLS), a client that
// records what a stream reports, and a pump that runs the player's messages
// until the load ends.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/http/PlatformUrlStream.h"
#include "net/http/UrlStreamClient.h"
#include "support/PythonServer.h"
#include "support/player/TestPlayer.h"

namespace qz::net::test {

/// The server runs until this object goes; it binds 127.0.0.1 port 0.
class FixtureServer {
 public:
  explicit FixtureServer(const std::string& cert = "", const std::string& key = "")
      : server_(QZ_HTTP_SERVER, cert.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{"--cert", cert, "--key", key}) {}
  int port() const { return server_.port(); }
  /// The body of the answer to `method` `path` with `body`, over a socket of
  /// the test's own (not the streams under test); empty when the server
  /// could not be reached.
  std::string exchange(const std::string& method, const std::string& path, const std::string& body = "") const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd >= 0) close(fd);
      return {};
    }
    const std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (write(fd, req.data(), req.size()) != ssize_t(req.size())) {
      close(fd);
      return {};
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
    close(fd);
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
  }
  /// Serves `bytes` at "/file/NAME" from now on.
  void setFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    exchange("POST", "/setfile/" + name, std::string(bytes.begin(), bytes.end()));
  }
  std::string url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port()) + path;
  }

 private:
  qz::test::PythonServer server_;
};

/// A server that takes connections and never answers: a socket listening
/// on 127.0.0.1 that nobody reads (the kernel completes each connect). It
/// stops listening when this object goes.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

/// Records every report as a word of `events`, and the body.
class RecordingClient final : public UrlStreamClient {
 public:
  bool opened() override {
    add("open");
    return acceptOpen;
  }
  void setResponseHeaders(const std::string& headers, int32_t status) override {
    add("headers" + std::to_string(status));
    responseHeaders = headers;
  }
  void responseReceived(int64_t length) override { add("response" + std::to_string(length)); }
  bool redirected(const std::string& url) override {
    add("url");
    urls.push_back(url);
    return true;
  }
  void dataReceived(const uint8_t* bytes, size_t length) override {
    ++pieces;
    if (length == 0) add("data0");
    body.append(reinterpret_cast<const char*>(bytes), length);
    if (onData) onData();
  }
  void completed() override {
    add("complete");
    ended = true;
  }
  void failed() override {
    add("fail");
    ended = true;
  }
  int certificateInvalid(const std::string& message) override {
    add("certificate");
    (void)message;
    return 2;  // an answer that would accept: it must not count
  }
  void add(const std::string& word) { events += (events.empty() ? "" : " ") + word; }

  std::string events;
  std::string body;
  std::string responseHeaders;
  std::vector<std::string> urls;
  int pieces = 0;
  bool ended = false;
  bool acceptOpen = true;
  std::function<void()> onData;
};

/// Runs the player's messages until the client saw the end (at most 60 s of
/// wall time, a guard against a hang; nothing here waits on a clock).
inline bool pumpUntilEnded(qz::test::PlayerWorld& world, RecordingClient& client) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!client.ended) {
    world.player().serviceAsyncMessages(1000);
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

/// Runs the player's messages until every stream of the registry is reaped.
inline void reapStreams(qz::test::PlayerWorld& world) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (PlayerAsyncRegistry::instance().count() > 0 && std::chrono::steady_clock::now() < deadline) {
    world.player().serviceAsyncMessages(1000);
    PlayerAsyncRegistry::instance().reapFinished(nullptr);
    std::this_thread::yield();
  }
}

}  // namespace qz::net::test
