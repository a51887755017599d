#pragma once
// Test support: nginx with its RTMP module on a free loopback port, started
// in a per-test folder whose VOD folder holds an FLV clip that ffmpeg made,
// and ended with the object (its start is a handshake on nginx's own log).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "media/video/containers/FlvReader.h"
#include "net/rtmp/RtmpMessage.h"
#include "net/socket/PeerProcess.h"
#include "support/LoopbackPort.h"

namespace qz::net::test_rtmp {

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/qz-rtmp-XXXXXX";
    if (::mkdtemp(name)) path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// The audio and video tags of an FLV file, in file order.
inline std::vector<std::unique_ptr<media::RtmpMessage>> mediaTagsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  media::AppendedByteQueue queue;
  media::FlvReader reader(&queue);
  queue.append(bytes.data(), bytes.size());
  bool enough = false, isFlv = false;
  reader.probe(enough, isFlv);
  std::vector<std::unique_ptr<media::RtmpMessage>> out;
  if (!isFlv) return out;
  while (std::unique_ptr<media::RtmpMessage> m = reader.nextTag())
    if (m->type() == 8 || m->type() == 9) out.push_back(std::move(m));
  return out;
}

/// nginx with the RTMP module on a free loopback port, its VOD folder holding
/// "clip.flv" that ffmpeg made; ended with the object.
class NginxVod {
 public:
  NginxVod() {
    if (dir_.path().empty()) return;
    vod_ = dir_.path() + "/vod";
    std::filesystem::create_directories(vod_);
    std::filesystem::create_directories(dir_.path() + "/logs");
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15 "
                             "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 2 -c:v flv -c:a adpcm_swf "
                             "-ar 22050 '" + vod_ + "/clip.flv'";
    if (std::system(make.c_str()) != 0) return;
    // A free port stays free only until somebody binds it: another is tried
    // when nginx could not listen.
    for (int attempt = 0; attempt < 3 && !ready(); ++attempt) {
      port_ = ::qz::test::freeLoopbackPort();
      {
        std::ofstream conf(dir_.path() + "/nginx.conf");
        conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
             << "user root;\nworker_processes 1;\npid " << dir_.path() << "/nginx.pid;\n"
             << "error_log stderr notice;\nevents { worker_connections 64; }\n"
             << "rtmp { server { listen 127.0.0.1:" << port_ << "; chunk_size 4096;\n"
             << "  application vod { play " << vod_ << "; } } }\n";
      }
      server_ = std::make_unique<::qz::test::PeerProcess>(
          std::vector<std::string>{"nginx", "-p", dir_.path(), "-c", dir_.path() + "/nginx.conf", "-g", "daemon off;"},
          "start worker process");
      if (!ready() && server_->log().find("Address already in use") == std::string::npos) break;
    }
  }
  bool ready() const { return server_ && server_->ready(); }
  std::string log() const { return server_ ? server_->log() : "not started"; }
  uint16_t port() const { return port_; }
  /// Ends the server now (its connections with it).
  void stop() { server_.reset(); }
  const std::string& folder() const { return dir_.path(); }

 private:
  TempFolder dir_;
  std::string vod_;
  uint16_t port_ = 0;
  std::unique_ptr<::qz::test::PeerProcess> server_;
};

}  // namespace qz::net::test_rtmp
