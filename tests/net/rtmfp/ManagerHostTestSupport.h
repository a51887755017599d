#pragma once
// What a test's host of a session manager keeps for it: the work the
// manager posts and its wish to write, run when the test steps the host.

#include <cstdint>
#include <deque>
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

}  // namespace qz::net::rtmfp
