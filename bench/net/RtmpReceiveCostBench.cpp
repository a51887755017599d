// The receive cost of a 10 Mbit/s stream: nginx's RTMP module plays a 20 s
// FLV that ffmpeg made (1280x720 at 10 Mbit/s with ADPCM sound, about 25 MB)
// through an RtmpConnection's two "NetConnection" threads into a stream sink
// that counts and frees what it is handed (no decoding). The CPU time of
// each thread (from the kernel's per-thread run time) is read when the
// stream's end arrives and given per second of stream, as a share of one
// core. Twice: paced by nginx at a 2000 ms buffer, as a player plays, and
// with a buffer of hours, so nginx sends as fast as it can. Before any
// figure, every audio and video message must have arrived, with the bytes
// of the file's tags.
//
//   bench_net_RtmpReceiveCostBench
//
// Figures in bench/README.md.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "net/rtmp/RtmpPlayClient.h"

#include "TenMbitNginx.h"

namespace {

using namespace qz::net;
using namespace qz::net::test_rtmp;

struct ThreadTime {
  long tid = 0;
  double cpuMs = 0;
};

/// The run time of every thread of this process named "NetConnection", in the order the threads were made.
std::vector<ThreadTime> connectionThreads() {
  std::vector<ThreadTime> out;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return out;
  while (dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    std::getline(std::ifstream(base + "/comm"), name);
    if (name != "NetConnection") continue;
    unsigned long long ns = 0;
    std::ifstream(base + "/schedstat") >> ns;
    out.push_back(ThreadTime{std::atol(e->d_name), double(ns) / 1e6});
  }
  ::closedir(tasks);
  std::sort(out.begin(), out.end(), [](const ThreadTime& a, const ThreadTime& b) { return a.tid < b.tid; });
  return out;
}

}  // namespace

int main() {
  TenMbitNginx nginx;
  if (!nginx.started()) return 1;
  const auto tags = mediaTagsOf(nginx.clip());
  uint64_t tagBytes = 0;
  uint32_t lastTime = 0;
  for (const auto& t : tags) {
    tagBytes += t->dataSize();
    lastTime = std::max(lastTime, t->timestamp());
  }
  const double streamSeconds = lastTime / 1000.0;
  std::printf("stream: %zu audio and video messages, %.1f MB, %.2f s (%.2f Mbit/s of media)\n", tags.size(),
              tagBytes / 1e6, streamSeconds, tagBytes * 8 / 1e6 / streamSeconds);

  struct Mode {
    const char* name;
    uint32_t bufferMs;
  } modes[] = {{"paced at a 2000 ms buffer", 2000}, {"unpaced (a buffer of 10 hours)", 36000000}};
  for (const Mode& mode : modes) {
    RtmpPlay play(false);
    const auto start = std::chrono::steady_clock::now();
    if (!play.start("127.0.0.1", nginx.port(), "vod", "clip.flv", mode.bufferMs)) {
      std::fprintf(stderr, "the play did not start\n");
      return 1;
    }
    const bool whole = play.owner.waitFor([&] { return play.sink.ended && play.sink.mediaCount == tags.size(); },
                                          int(streamSeconds) + 60);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<ThreadTime> threads = connectionThreads();
    uint64_t count, bytes;
    {
      std::lock_guard<std::mutex> hold(play.owner.lock);
      count = play.sink.mediaCount;
      bytes = play.sink.mediaBytes;
    }
    if (!whole || bytes != tagBytes || threads.size() != 2) {
      std::fprintf(stderr, "%s: by the deadline %llu messages of %llu bytes arrived (of %zu, %llu), %zu threads\n", mode.name,
                   (unsigned long long)count, (unsigned long long)bytes, tags.size(), (unsigned long long)tagBytes,
                   threads.size());
      return 1;
    }
    const double total = threads[0].cpuMs + threads[1].cpuMs;
    std::printf(
        "%s: %.1f MB in %.2f s; CPU connect-and-send %.1f ms, receive %.1f ms; %.2f%% of one core per second of "
        "stream (goal 5%%)\n",
        mode.name, bytes / 1e6, wall, threads[0].cpuMs, threads[1].cpuMs, total / 10.0 / streamSeconds);
  }
  return 0;
}
