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
#include "support/player/TestPlayer.h"

namespace qz::net::test {

/// The server runs until this object goes; it binds 127.0.0.1 port 0.
class FixtureServer {
 public:
  explicit FixtureServer(const std::string& cert = "", const std::string& key = "") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<const char*> argv = {"python3", QZ_HTTP_SERVER};
      if (!cert.empty()) {
        argv.insert(argv.end(), {"--cert", cert.c_str(), "--key", key.c_str()});
      }
      argv.push_back(nullptr);
      execvp("python3", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    FILE* f = fdopen(out[0], "r");
    if (f && fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f) fclose(f);
  }
  ~FixtureServer() {
    if (stdin_ >= 0) close(stdin_);  // the server ends when its input closes
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  int port() const { return port_; }
  /// The body of the answer to `method` `path` with `body`, over a socket of
  /// the test's own (not the streams under test); empty when the server
  /// could not be reached.
  std::string exchange(const std::string& method, const std::string& path, const std::string& body = "") const {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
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
  std::string url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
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
