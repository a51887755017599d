#pragma once
// What a test's host of a session manager keeps for it: the work the
// manager posts and its wish to write, run when the test steps the host;
// its socket on 127.0.0.1 and the datagrams waiting there.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

/// A non-blocking UDP socket on a free port of 127.0.0.1, its address in
/// `bound`; -1 when there is none.
inline int openLoopbackUdp(sockaddr_in* bound) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(bound), &length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/// Hands the manager every datagram waiting on `fd`; `admit()` runs before
/// each and says whether it goes in. Whether any went in.
template <class Admit>
bool receiveWaiting(int fd, SessionManager* manager, int32_t interfaceId, Admit admit) {
  bool progress = false;
  uint8_t buffer[9000];
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) break;
    if (!admit()) continue;
    manager->receiveDatagram(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), interfaceId);
    progress = true;
  }
  return progress;
}

/// The monotonic clock in wrapping milliseconds, for hosts on the real clock.
inline uint32_t monotonicMillis() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000);
}

class ManagerWorkQueue {
 public:
  ~ManagerWorkQueue() { drop(); }

  /// What `RtmfpHost::postSend` hands over; the queue holds a reference.
  void post(int32_t type, RefObject* item) {
    if (item) item->retain();
    work_.push_back({type, item});
  }
  void wantWritable() { writable_ = true; }
  /// Whether work or the wish to write waits (a host then runs again
  /// before it waits for its socket).
  bool pending() const { return !work_.empty() || writable_; }

  void drop() {
    for (auto& entry : work_) {
      if (entry.second) entry.second->release();
    }
    work_.clear();
  }

  /// Runs the waiting work, the writable interface and the due timers.
  /// Whether anything ran.
  bool run(SessionManager* manager, int32_t interfaceId) {
    bool progress = runPosted(manager, interfaceId);
    return runDueTimers(manager) || progress;
  }

  /// The waiting work and the writable interface, without the timers (a host
  /// on the real clock reads its clock between).
  bool runPosted(SessionManager* manager, int32_t interfaceId) {
    bool progress = false;
    while (!work_.empty()) {
      auto entry = work_.front();
      work_.pop_front();
      manager->executeWork(entry.first, entry.second);
      if (entry.second) entry.second->release();
      progress = true;
    }
    if (writable_) {
      writable_ = false;
      while (manager->onInterfaceWritable(interfaceId)) {
      }
      progress = true;
    }
    return progress;
  }

  bool runDueTimers(SessionManager* manager) {
    if (manager->pollTimeout(false) != 0) return false;
    manager->runTimers();
    return true;
  }

 private:
  std::deque<std::pair<int32_t, RefObject*>> work_;
  bool writable_ = false;
};

/// One turn of a host on the real clock: the datagrams waiting on `fd`, the
/// posted work and the due timers, `*now` read before each datagram and
/// before the timers. Whether anything ran.
inline bool stepOnRealClock(int fd, SessionManager* manager, int32_t interfaceId, ManagerWorkQueue* work,
                            uint32_t* now) {
  bool progress = receiveWaiting(fd, manager, interfaceId, [now] {
    *now = monotonicMillis();
    return true;
  });
  progress |= work->runPosted(manager, interfaceId);
  *now = monotonicMillis();
  progress |= work->runDueTimers(manager);
  return progress;
}

/// Steps two endpoints until `done` holds. While `inFlight` holds it waits
/// for their sockets with a generous deadline; only when nothing ran and
/// nothing is in flight does the virtual clock move, to the sooner timer
/// due, `maxAdvanceMs` in all at the most.
template <class Endpoint>
bool pumpPair(Endpoint& a, Endpoint& b, uint32_t* clock, const std::function<bool()>& inFlight,
              const std::function<bool()>& done, uint32_t maxAdvanceMs) {
  uint32_t advanced = 0;
  for (int round = 0; round < 200000; ++round) {
    bool progress = a.step();
    progress |= b.step();
    if (done()) return true;
    if (progress) continue;
    if (inFlight()) {
      pollfd fds[2] = {{a.fd, POLLIN, 0}, {b.fd, POLLIN, 0}};
      if (::poll(fds, 2, 20000) <= 0) return false;
      continue;
    }
    uint32_t wait = std::min(a.manager->pollTimeout(true), b.manager->pollTimeout(true));
    if (wait == 0) wait = 1;
    if (advanced + wait > maxAdvanceMs) return false;
    *clock += wait;
    advanced += wait;
  }
  return false;
}

/// Steps hosts on the real clock until `done` holds, waiting on their
/// sockets between turns (until the sooner timer, 50 ms at the most); false
/// after `limitMs` without it.
template <class Host>
bool pumpOnRealClock(const std::vector<Host*>& hosts, const std::function<bool()>& done, uint32_t limitMs = 30000) {
  const uint32_t start = monotonicMillis();
  while (monotonicMillis() - start < limitMs) {
    bool progress = false;
    for (Host* h : hosts) progress |= h->step();
    if (done()) return true;
    if (progress) continue;
    std::vector<pollfd> fds;
    uint32_t wait = 50;
    for (Host* h : hosts) {
      fds.push_back({h->fd, POLLIN, 0});
      wait = std::min(wait, h->manager->pollTimeout(true));
    }
    ::poll(fds.data(), fds.size(), static_cast<int>(wait));
  }
  return false;
}

}  // namespace qz::net::rtmfp
