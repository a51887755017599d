// The chunk writer's loopback throughput against rtmpdump's read rate of the
// same stream: a 20 s FLV that ffmpeg made (1280x720 at 10 Mbit/s with ADPCM
// sound, about 25 MB), its audio and video tags as messages of stream 1.
// Ours: the writer cuts them at nginx's chunk size of 4096 into a send
// buffer of the connection's 4096 bytes, flushed into a loopback TCP socket
// whose other end our chunk reader joins again on a thread of its own (the
// handshake and the server's peer bandwidth of nginx given to both halves
// from memory). The peer: rtmpdump reads the same file from nginx's RTMP
// module unpaced (its buffer of hours) over the loopback, as a stream
// server's client reads it. Before timing, one run of each must give the
// file's tags: ours, message for message with type, time and bytes;
// rtmpdump's FLV, tag for tag. Then five runs each, alternating; medians of
// the wall times, and the ratio ours / rtmpdump's (below 1: we are faster).
//
//   bench_net_RtmpWriterLoopbackBench
//
// Figures in bench/README.md.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/rtmp/RtmpChunkStream.h"
#include "net/rtmp/RtmpPlayClient.h"

#include "TenMbitNginx.h"

namespace {

using namespace qz::net;
using namespace qz::net::test_rtmp;
using Messages = std::vector<std::unique_ptr<RtmpMessage>>;

constexpr uint32_t kChunkSize = 4096;
constexpr uint32_t kHandshakeBytes = 1 + 2 * 1536;

uint32_t fixedClock(void* now) { return *static_cast<uint32_t*>(now); }

/// A connected loopback TCP pair: [0] the writer's end, [1] the reader's.
bool loopbackPair(int fds[2]) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listener);
    return false;
  }
  fds[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok = ::connect(fds[0], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  (fds[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;
  ::close(listener);
  const int one = 1;
  if (ok) ::setsockopt(fds[0], IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return ok;
}

/// The reader's input: a server's handshake from memory, then the socket past the writer's own handshake.
struct SocketFeed {
  int fd = -1;
  uint32_t served = 0;    // synthetic server handshake bytes handed out
  uint32_t skipped = 0;   // the writer's handshake bytes read and dropped
  static int32_t read(void* self, uint8_t* to, int32_t maximum, bool* more) {
    auto* f = static_cast<SocketFeed*>(self);
    if (more) *more = false;
    if (maximum <= 0) return 0;
    if (f->served < kHandshakeBytes) {
      const uint32_t n = std::min<uint32_t>(uint32_t(maximum), kHandshakeBytes - f->served);
      std::memset(to, 0, n);
      if (f->served == 0) to[0] = 3;
      f->served += n;
      return int32_t(n);
    }
    uint8_t drop[4096];
    while (f->skipped < kHandshakeBytes) {
      const ssize_t n = ::recv(f->fd, drop, std::min<size_t>(sizeof drop, kHandshakeBytes - f->skipped), 0);
      if (n <= 0) return -1;
      f->skipped += uint32_t(n);
    }
    const ssize_t n = ::recv(f->fd, to, size_t(maximum), 0);
    return n <= 0 ? -1 : int32_t(n);
  }
};

/// The connection's send buffer: chunks gather up to its limit and go out in one blocking write.
struct SendBuffer {
  int fd = -1;
  std::vector<uint8_t> bytes;
  static int32_t write(void* self, const uint8_t* data, int32_t count) {
    auto& b = static_cast<SendBuffer*>(self)->bytes;
    b.insert(b.end(), data, data + count);
    return count;
  }
  bool flush() {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += size_t(n);
    }
    bytes.clear();
    return true;
  }
};

struct Queue {
  std::deque<std::unique_ptr<RtmpMessage>> q;
  static std::unique_ptr<RtmpMessage> source(void* self, RtmpChunkStream*, int32_t) {
    auto& q = static_cast<Queue*>(self)->q;
    if (q.empty()) return nullptr;
    std::unique_ptr<RtmpMessage> m = std::move(q.front());
    q.pop_front();
    return m;
  }
};

bool same(const RtmpMessage& a, const RtmpMessage& b) {
  return a.type() == b.type() && a.timestamp() == b.timestamp() && a.dataSize() == b.dataSize() &&
         std::memcmp(a.payload(), b.payload(), a.dataSize()) == 0;
}

/// One run of ours: seconds from the first chunk to the reader's last message; with `check`, every message is
/// compared with the tags (a difference ends the program).
double ourRun(const Messages& tags, bool check) {
  int fds[2];
  if (!loopbackPair(fds)) {
    std::fprintf(stderr, "no loopback pair\n");
    std::exit(1);
  }
  uint32_t now = 1;
  RtmpChunkWriter writer(&fixedClock, &now);
  SendBuffer out{fds[0], {}};
  writer.setWriteFunction(&SendBuffer::write, &out);
  Queue queue;
  for (const auto& t : tags) queue.q.push_back(t->clone());
  writer.addChunkStream(&Queue::source, &queue, 10, 0);
  // What nginx gives first: its peer bandwidth (5000000, dynamic) and its chunk size.
  std::unique_ptr<RtmpMessage> bandwidth = RtmpMessage::create(6, 5, 0, 0);
  const uint8_t bw[5] = {0x00, 0x4C, 0x4B, 0x40, 2};
  std::memcpy(bandwidth->payload(), bw, 5);
  std::unique_ptr<RtmpMessage> size = RtmpMessage::create(1, 4, 0, 0);
  for (int i = 0; i < 4; ++i) size->payload()[i] = uint8_t(kChunkSize >> (24 - 8 * i));

  size_t got = 0;
  bool faulty = false;
  std::thread receiver([&] {
    uint32_t clock = 1;
    SocketFeed feed;
    feed.fd = fds[1];
    RtmpChunkReader reader(&fixedClock, &clock);
    reader.setReadFunction(&SocketFeed::read, &feed);
    while (got < tags.size() && !reader.failed()) {
      std::unique_ptr<RtmpMessage> m = reader.readNext(nullptr);
      if (!m) continue;
      if (check && !same(*m, *tags[got])) faulty = true;
      ++got;
    }
  });

  const auto start = std::chrono::steady_clock::now();
  bool wrote = false;
  writer.nextChunk(&wrote);  // C0 and C1
  uint8_t s1[1536] = {};
  RtmpEventArgument serverBlock;
  serverBlock.bytes = s1;
  writer.handleReaderEvent(RtmpReaderEvent::kServerBlock, serverBlock);
  RtmpEventArgument peer;
  peer.message = bandwidth.get();
  writer.handleReaderEvent(RtmpReaderEvent::kPeerBandwidth, peer);
  writer.queueControl(std::move(size));
  size_t done = 0;
  int idle = 0;
  while (done < tags.size() && idle < 1000) {
    while (out.bytes.size() < 4096) {
      wrote = false;
      if (writer.nextChunk(&wrote)) ++done;
      if (!wrote) break;
    }
    idle = out.bytes.empty() ? idle + 1 : 0;
    if (!out.flush()) break;
  }
  out.flush();
  receiver.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fds[0]);
  ::close(fds[1]);
  if (done != tags.size() || got != tags.size() || faulty) {
    std::fprintf(stderr, "ours: %zu messages written, %zu read of %zu%s\n", done, got, tags.size(),
                 faulty ? ", and some differ from the file's tags" : "");
    std::exit(1);
  }
  return seconds;
}

/// One run of rtmpdump from nginx into `out`; its wall time in seconds.
double rtmpdumpRun(const NginxRtmp& nginx, const std::string& out) {
  const std::string command = "rtmpdump -q -r 'rtmp://127.0.0.1:" + std::to_string(nginx.port()) +
                              "/vod/clip.flv' -o '" + out + "' </dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 2 tells that the last tag's time falls short of the announced duration: the file is whole all the same.
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) {
    std::fprintf(stderr, "rtmpdump failed: %d\n", status);
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  TenMbitNginx nginx;
  if (!nginx.started()) return 1;
  Messages tags = mediaTagsOf(nginx.clip());
  uint64_t bytes = 0;
  for (auto& t : tags) {
    t->setStreamId(1);
    bytes += t->dataSize();
  }

  // The same work, checked before timing.
  ourRun(tags, true);
  const std::string checked = nginx.folder() + "/checked.flv";
  rtmpdumpRun(nginx, checked);
  const Messages dumped = mediaTagsOf(checked);
  if (dumped.size() != tags.size()) {
    std::fprintf(stderr, "rtmpdump wrote %zu tags of %zu\n", dumped.size(), tags.size());
    return 1;
  }
  for (size_t i = 0; i < tags.size(); ++i)
    if (!same(*dumped[i], *tags[i])) {
      std::fprintf(stderr, "rtmpdump's tag %zu differs from the file's\n", i);
      return 1;
    }

  std::vector<double> ours, peer;
  for (int i = 0; i < 5; ++i) {
    ours.push_back(ourRun(tags, false));
    peer.push_back(rtmpdumpRun(nginx, "/dev/null"));
  }
  const double a = median(ours), b = median(peer);
  std::printf("%zu messages, %.1f MB of media at chunk size %u\n", tags.size(), bytes / 1e6, kChunkSize);
  std::printf("ours: writer, loopback and reader %.1f ms (%.0f MB/s)\n", a * 1e3, bytes / 1e6 / a);
  std::printf("rtmpdump from nginx: %.1f ms (%.0f MB/s)\n", b * 1e3, bytes / 1e6 / b);
  std::printf("ratio ours / rtmpdump: %.2f\n", a / b);
  return 0;
}
