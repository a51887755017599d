#pragma once
// What a thread's end looked like from inside: armed by a body, it reports
// through a thread-local's destructor, which runs in the system thread's
// very last steps, after the runtime's thread object says it has finished.

#include <pthread.h>

#include <atomic>

namespace qz::test {

struct ThreadExitProbe {
  std::atomic<bool> exited{false};          ///< The thread-local's destructor has run.
  std::atomic<bool> detachedAtExit{false};  ///< Nobody could have waited for the thread.

  /// Called on the thread to watch.
  void arm() {
    struct Watch {
      ThreadExitProbe* probe = nullptr;
      ~Watch() {
        if (!probe) return;
        pthread_attr_t attr;
        int state = PTHREAD_CREATE_JOINABLE;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
          pthread_attr_getdetachstate(&attr, &state);
          pthread_attr_destroy(&attr);
        }
        probe->detachedAtExit = state == PTHREAD_CREATE_DETACHED;
        probe->exited = true;
      }
    };
    static thread_local Watch watch;
    watch.probe = this;
  }
};

}  // namespace qz::test
