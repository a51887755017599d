/*
 * Turns SIGINT and SIGTERM into a number that can be polled: the handler keeps the first one in
 * gPending, and gTaken lets a single takeExitSignal call have it.
 */
#include "host/ios/ExitSignals.h"

#include <signal.h>

#include <atomic>

namespace qz::host {

namespace {

// Written by the handler: a lock-free atomic is safe there.
std::atomic<int> gPending{0};
std::atomic<bool> gTaken{false};
struct sigaction gOldInt {}, gOldTerm {};

void onExitSignal(int signo) {
  int none = 0;
  // The swap succeeds only from 0, so a SIGTERM after a SIGINT changes nothing.
  gPending.compare_exchange_strong(none, signo);
}

}  // namespace

ExitSignalScope::ExitSignalScope() {
  static_assert(std::atomic<int>::is_always_lock_free);
  gPending = 0;
  gTaken = false;
  struct sigaction action {};
  action.sa_handler = &onExitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &gOldInt);
  sigaction(SIGTERM, &action, &gOldTerm);
}

ExitSignalScope::~ExitSignalScope() {
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGTERM, &gOldTerm, nullptr);
}

int takeExitSignal() {
  int signo = gPending.load();
  // Zero is tested first, so an early poll does not use up the take.
  if (signo == 0 || gTaken.exchange(true)) return 0;
  return signo;
}

}  // namespace qz::host
