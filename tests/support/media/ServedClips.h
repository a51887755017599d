#pragma once
// Test support: movie clips ffmpeg makes once per process (an MP4 of H.264
// and AAC, and the same as an HTTP live-streaming playlist of one-second
// segments), served by the standard library's file server on 127.0.0.1, and
// ffmpeg's own decoding of any of their frames as the reference. The
// including target defines QZ_STAGE_VIDEO_HTTP_SERVER, the server script.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/PythonServer.h"

namespace qz::test::served_clips {

inline constexpr int32_t kClipW = 64, kClipH = 48, kFps = 10, kSeconds = 2;

inline std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The clips, made once for the suite in a folder of its own, and the server.
struct Clips {
  std::string dir;
  std::unique_ptr<PythonServer> server;
  bool made = false;
  Clips() {
    std::string pattern = ::testing::TempDir() + "/stagevideo-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    dir = pattern;
    const std::string source = "-f lavfi -i testsrc=size=" + std::to_string(kClipW) + "x" + std::to_string(kClipH) +
                               ":rate=" + std::to_string(kFps) + ":duration=" + std::to_string(kSeconds) +
                               " -f lavfi -i sine=frequency=440:duration=" + std::to_string(kSeconds) +
                               " -c:v libx264 -pix_fmt yuv420p -g 5 -c:a aac ";
    const std::string mp4 = "ffmpeg -v error -y " + source + "-movflags +faststart '" + dir + "/clip.mp4'";
    const std::string hls = "ffmpeg -v error -y " + source + "-f hls -hls_time 1 -hls_playlist_type vod '" + dir +
                            "/live.m3u8'";
    made = std::system(mp4.c_str()) == 0 && std::system(hls.c_str()) == 0;
    server = std::make_unique<PythonServer>(QZ_STAGE_VIDEO_HTTP_SERVER, std::vector<std::string>{dir});
  }
  ~Clips() {
    server.reset();
    if (!dir.empty()) (void)!std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string url(const char* name) const {
    return "http://127.0.0.1:" + std::to_string(server ? server->port() : 0) + "/" + name;
  }
  // The size of a file in bytes (-1 when missing).
  int64_t size(const char* name) const {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const int64_t n = std::ftell(f);
    std::fclose(f);
    return n;
  }
  // Frame `n` of the clip as ffmpeg decodes it, RGB bytes.
  std::vector<uint8_t> reference(const char* name, int n) const {
    const std::string out = shell("ffmpeg -v error -i '" + dir + "/" + name + "' -vf 'select=eq(n\\," +
                                  std::to_string(n) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    return std::vector<uint8_t>(out.begin(), out.end());
  }
};

inline Clips& clips() {
  static Clips c;
  return c;
}

}  // namespace qz::test::served_clips
