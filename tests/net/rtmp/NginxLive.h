#pragma once
// Test support: nginx with its RTMP module and a live application on a free
// loopback port, in a per-test folder, logging at info level so a test can
// wait for a play or publish to reach it; subscribers hear the publisher's
// start and end (UnpublishNotify ends an ffmpeg reading the stream). Ended
// with the object.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/rtmp/NginxVod.h"
#include "net/socket/PeerProcess.h"
#include "support/LoopbackPort.h"

namespace qz::net::test_rtmp {

class NginxLive {
 public:
  NginxLive() {
    if (dir_.path().empty()) return;
    std::filesystem::create_directories(dir_.path() + "/logs");
    port_ = ::qz::test::freeLoopbackPort();
    {
      std::ofstream conf(dir_.path() + "/nginx.conf");
      conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
           << "user root;\nworker_processes 1;\npid " << dir_.path() << "/nginx.pid;\n"
           << "error_log stderr info;\nevents { worker_connections 64; }\n"
           << "rtmp { server { listen 127.0.0.1:" << port_ << "; chunk_size 4096;\n"
           << "  application live { live on; publish_notify on; } } }\n";
    }
    server_ = std::make_unique<::qz::test::PeerProcess>(
        std::vector<std::string>{"nginx", "-p", dir_.path(), "-c", dir_.path() + "/nginx.conf", "-g", "daemon off;"},
        "start worker process");
  }
  bool ready() const { return server_ && server_->ready(); }
  std::string log() const { return server_ ? server_->log() : "not started"; }
  uint16_t port() const { return port_; }
  const std::string& folder() const { return dir_.path(); }
  std::string url(const std::string& name) const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live/" + name;
  }
  /// Waits until nginx logged a line holding `mark`.
  bool waitForLog(const std::string& mark) { return server_ && server_->waitForLine(mark.c_str(), 20000); }

 private:
  TempFolder dir_;
  uint16_t port_ = 0;
  std::unique_ptr<::qz::test::PeerProcess> server_;
};

/// A clip that ffmpeg made in `folder`: 160x120 Sorenson video at 15 fps and
/// 22 kHz ADPCM sound, two seconds; its path, empty when ffmpeg failed.
inline std::string makeLiveClip(const std::string& folder) {
  const std::string path = folder + "/clip.flv";
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15 "
                           "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 2 -c:v flv -c:a adpcm_swf "
                           "-ar 22050 '" + path + "'";
  return std::system(make.c_str()) == 0 ? path : std::string();
}

/// The "stream,hash" of every line of a framemd5 file (the times are left
/// out: a live server may move them).
inline std::vector<std::string> hashLines(const std::string& path) {
  std::vector<std::string> hashes;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(0, line.find(',')) + "," + line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

/// The hashes of every frame ffmpeg decodes from `path`.
inline std::vector<std::string> frameHashes(const std::string& path) {
  const std::string out = path + ".md5";
  const std::string run = "ffmpeg -nostdin -v error -y -i '" + path + "' -f framemd5 '" + out + "'";
  if (std::system(run.c_str()) != 0) return {};
  return hashLines(out);
}

}  // namespace qz::net::test_rtmp
