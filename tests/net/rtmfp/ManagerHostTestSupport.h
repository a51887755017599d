#pragma once
// What a test's host of a session manager keeps for it: the work the
// manager posts and its wish to write, run when the test steps the host.

#include <poll.h>

#include <cstdint>
#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class ManagerWorkQueue {
 public:
  ~ManagerWorkQueue() { drop(); }

  /// What `RtmfpHost::postSend` hands over; the queue holds a reference.
  void post(int32_t type, RefObject* item) {
    if (item) item->retain();
    work_.push_back({type, item});
  }
  void wantWritable() { writable_ = true; }

  void drop() {
    for (auto& entry : work_) {
      if (entry.second) entry.second->release();
    }
    work_.clear();
  }

  /// Runs the waiting work, the writable interface and the due timers.
  /// Whether anything ran.
  bool run(SessionManager* manager, int32_t interfaceId) {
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
    if (manager->pollTimeout(false) == 0) {
      manager->runTimers();
      progress = true;
    }
    return progress;
  }

 private:
  std::deque<std::pair<int32_t, RefObject*>> work_;
  bool writable_ = false;
};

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

}  // namespace qz::net::rtmfp
