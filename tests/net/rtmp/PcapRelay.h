#pragma once
// Test support: a TCP relay on a loopback port between one client and a
// server, which writes what passes both ways into a pcap file as the
// segments of one TCP connection (raw IPv4 frames, a three-way handshake,
// sequence and acknowledgement numbers, checksums, the closing FINs), so a
// capture tool reads the conversation without capture rights. The server's
// side is written as port 1935, where capture tools look for RTMP. Packet
// times are a counter, not the clock.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qz::net::test_rtmp {

class PcapRelay {
 public:
  PcapRelay(uint16_t upstream, const std::string& pcapPath) : upstream_(upstream) {
    file_ = std::fopen(pcapPath.c_str(), "wb");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!file_ || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0)
      return;
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    // The global header: microsecond times, raw IPv4 frames (link type 101).
    const uint32_t magic = 0xA1B2C3D4;
    const uint16_t major = 2, minor = 4;
    const uint32_t zero = 0, snap = 262144, link = 101;
    std::fwrite(&magic, 4, 1, file_);
    std::fwrite(&major, 2, 1, file_);
    std::fwrite(&minor, 2, 1, file_);
    std::fwrite(&zero, 4, 1, file_);
    std::fwrite(&zero, 4, 1, file_);
    std::fwrite(&snap, 4, 1, file_);
    std::fwrite(&link, 4, 1, file_);
    thread_ = std::thread([this] { run(); });
  }
  ~PcapRelay() { finish(); }
  PcapRelay(const PcapRelay&) = delete;
  PcapRelay& operator=(const PcapRelay&) = delete;

  uint16_t port() const { return port_; }
  /// Ends the relay (both connections, after what is in flight) and closes the file.
  void finish() {
    if (thread_.joinable()) {
      const char x = 0;
      (void)!::write(wake_[1], &x, 1);
      thread_.join();
    }
    for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    if (file_) std::fclose(file_);
    file_ = nullptr;
  }
  /// Bytes relayed from the client to the server and back (read after finish).
  uint64_t toServer() const { return sent_[0]; }
  uint64_t toClient() const { return sent_[1]; }

 private:
  static constexpr uint16_t kClientPort = 49152, kServerPort = 1935;
  static constexpr uint8_t kFin = 0x01, kSyn = 0x02, kPsh = 0x08, kAck = 0x10;

  static uint16_t checksum(const std::vector<uint8_t>& bytes, size_t from, size_t count, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < count; i += 2) sum += uint32_t(bytes[from + i] << 8 | bytes[from + i + 1]);
    if (count & 1) sum += uint32_t(bytes[from + count - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
  }
  static void put16(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    o[at] = uint8_t(v >> 8);
    o[at + 1] = uint8_t(v);
  }
  static void put32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    put16(o, at, v >> 16);
    put16(o, at + 2, v);
  }

  /// One segment from the client (`side` 0) or the server (1).
  void segment(int side, uint8_t flags, const uint8_t* data, size_t count) {
    std::vector<uint8_t> p(40 + count);
    const uint32_t client = 0x7F000001, server = 0x7F000002;
    p[0] = 0x45;
    put16(p, 2, uint32_t(p.size()));
    put16(p, 4, ++ipId_);
    put16(p, 6, 0x4000);
    p[8] = 64;
    p[9] = 6;
    put32(p, 12, side == 0 ? client : server);
    put32(p, 16, side == 0 ? server : client);
    put16(p, 10, checksum(p, 0, 20));
    put16(p, 20, side == 0 ? kClientPort : kServerPort);
    put16(p, 22, side == 0 ? kServerPort : kClientPort);
    put32(p, 24, next_[side]);
    put32(p, 28, (flags & kAck) ? next_[1 - side] : 0);
    p[32] = 5 << 4;
    p[33] = flags;
    put16(p, 34, 65535);
    if (count) std::memcpy(p.data() + 40, data, count);
    // The pseudo header: addresses, protocol, TCP length.
    uint32_t sum = (client >> 16) + (client & 0xFFFF) + (server >> 16) + (server & 0xFFFF) + 6 +
                   uint32_t(20 + count);
    put16(p, 36, checksum(p, 20, 20 + count, sum));
    next_[side] += uint32_t(count) + ((flags & (kSyn | kFin)) ? 1 : 0);
    micros_ += 100;
    const uint32_t head[4] = {uint32_t(micros_ / 1000000), uint32_t(micros_ % 1000000), uint32_t(p.size()),
                              uint32_t(p.size())};
    std::fwrite(head, 4, 4, file_);
    std::fwrite(p.data(), 1, p.size(), file_);
  }

  static bool writeAll(int fd, const uint8_t* data, size_t n) {
    for (size_t at = 0; at < n;) {
      const ssize_t w = ::send(fd, data + at, n - at, MSG_NOSIGNAL);
      if (w <= 0) return false;
      at += size_t(w);
    }
    return true;
  }

  void run() {
    pollfd first[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(first, 2, 60000) < 1 || !(first[0].revents & POLLIN)) return;
    int fds[2] = {::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC), ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(upstream_);
    if (fds[0] < 0 || ::connect(fds[1], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      for (int fd : fds)
        if (fd >= 0) ::close(fd);
      return;
    }
    next_[0] = 1000;
    next_[1] = 500000;
    segment(0, kSyn, nullptr, 0);
    segment(1, kSyn | kAck, nullptr, 0);
    segment(0, kAck, nullptr, 0);
    bool open[2] = {true, true};
    std::vector<uint8_t> buffer(16384);
    while (open[0] || open[1]) {
      pollfd p[3] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 3, 60000) < 1 || (p[2].revents & POLLIN)) break;
      for (int side = 0; side < 2; ++side) {
        if (!open[side] || !(p[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(fds[side], buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          open[side] = false;
          segment(side, kFin | kAck, nullptr, 0);
          ::shutdown(fds[1 - side], SHUT_WR);
          continue;
        }
        segment(side, kPsh | kAck, buffer.data(), size_t(n));
        sent_[side] += uint64_t(n);
        if (!writeAll(fds[1 - side], buffer.data(), size_t(n))) open[1 - side] = false;
      }
    }
    for (int fd : fds) ::close(fd);
  }

  uint16_t upstream_;
  uint16_t port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::FILE* file_ = nullptr;
  std::thread thread_;
  uint32_t next_[2] = {0, 0};
  uint16_t ipId_ = 0;
  uint64_t micros_ = 0;
  uint64_t sent_[2] = {0, 0};
};

}  // namespace qz::net::test_rtmp
