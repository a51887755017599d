#pragma once
// Test support: the python RTMP application server (rtmp_app_server.py, whose
// path the test target defines as QZ_RTMP_APP_SERVER) on a loopback port the
// kernel picks, started in a per-test folder that holds its log, and ended
// with the object. Its start is a handshake on its "listening" line; what it
// logs is waited for on the file's change notices, never on the clock.

#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/socket/PeerProcess.h"

#ifndef QZ_RTMP_APP_SERVER
#error "the test target defines QZ_RTMP_APP_SERVER as the path of tests/net/rtmp/rtmp_app_server.py"
#endif

namespace qz::net::test_rtmp {

class RtmpAppServer {
 public:
  struct Options {
    /// Defaults of every connection's cues ("key" or "key=value"), before those of the connect's "app".
    std::vector<std::string> cues;
    /// A python module for the server's plug-in hook.
    std::string plugin;
    /// The folder "play" reads its FLV files from.
    std::string vodFolder;
    /// The version byte the handshake answers.
    int handshakeVersion = 3;
  };

  RtmpAppServer() : RtmpAppServer(Options{}) {}
  explicit RtmpAppServer(const Options& options) {
    char name[] = "/tmp/qz-rtmpapp-XXXXXX";
    if (!::mkdtemp(name)) return;
    folder_ = name;
    logPath_ = folder_ + "/server.log";
    std::vector<std::string> argv{"python3", QZ_RTMP_APP_SERVER, "--log", logPath_, "--s0",
                                  std::to_string(options.handshakeVersion)};
    for (const std::string& cue : options.cues) argv.insert(argv.end(), {"--cue", cue});
    if (!options.plugin.empty()) argv.insert(argv.end(), {"--plugin", options.plugin});
    if (!options.vodFolder.empty()) argv.insert(argv.end(), {"--vod", options.vodFolder});
    server_ = std::make_unique<::qz::test::PeerProcess>(argv, ": listening");
    const std::string& seen = server_->log();
    const size_t at = seen.rfind("port ");
    if (server_->ready() && at != std::string::npos) port_ = uint16_t(std::stoi(seen.substr(at + 5)));
  }
  ~RtmpAppServer() {
    server_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  RtmpAppServer(const RtmpAppServer&) = delete;
  RtmpAppServer& operator=(const RtmpAppServer&) = delete;

  bool ready() const { return server_ && server_->ready() && port_ != 0; }
  uint16_t port() const { return port_; }
  /// "rtmp://127.0.0.1:PORT/" and `app` (an application name, then cues after "/").
  std::string url(const std::string& app = "app") const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + app;
  }
  const std::string& folder() const { return folder_; }
  /// What the server wrote on its error output until it listened (its failure, when it did not start).
  std::string startLog() const { return server_ ? server_->log() : "not started"; }
  /// Every line the server logged so far.
  std::string log() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  /// Waits until the log holds `text`, at most `patienceMs`; whether it does.
  bool waitForLog(const std::string& text, int patienceMs = 20000) const {
    const int notices = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notices >= 0) ::inotify_add_watch(notices, logPath_.c_str(), IN_MODIFY);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    bool found = log().find(text) != std::string::npos;
    while (!found && notices >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{notices, POLLIN, 0};
      if (::poll(&p, 1, int(left)) == 1) {
        char drain[4096];
        while (::read(notices, drain, sizeof drain) > 0) {
        }
      }
      found = log().find(text) != std::string::npos;
    }
    if (notices >= 0) ::close(notices);
    return found;
  }
  /// Ends the server now (its connections with it).
  void stop() { server_.reset(); }

 private:
  std::string folder_;
  std::string logPath_;
  uint16_t port_ = 0;
  std::unique_ptr<::qz::test::PeerProcess> server_;
};

}  // namespace qz::net::test_rtmp
