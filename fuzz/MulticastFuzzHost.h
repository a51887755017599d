/*
 * Lets a multicast stream run in memory, with no network beneath it. Time is a single field that
 * the timer list and the host both read, so the stream and its timers agree on the time, and it
 * moves only when a target changes it. The host keeps a bare pointer to the timers and never
 * releases them, so they must stay alive for as long as the stream may call the host.
 */
#pragma once
// The stand-in host of the multicast fuzz targets: a settable clock, every
// flow there and every write accepted, each delivered message checked for
// sense.
#include <cstdint>
#include <cstdlib>

#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/MulticastStream.h"

namespace qz::fuzz {

namespace r = qz::net::rtmfp;

class FuzzTimers : public r::TimerList {
 public:
  uint32_t now() override { return clock; }
  // Moving it fires nothing by itself; the target calls runDue() afterwards. A record of kind 13
  // adds (13 >> 2) * 50 = 150, taking 1000 to 1150.
  uint32_t clock = 1000;
};

/// Every flow exists and every write succeeds; nothing goes anywhere.
class FuzzHost : public r::MulticastHost {
 public:
  explicit FuzzHost(FuzzTimers* timers) : timers_(timers) {}
  uint32_t now() override { return timers_->clock; }
  r::TimerScheduler* timers() override { return timers_; }
  uint64_t random() override { return random_.next(); }
  // Adds nobody: the target makes its neighbours itself through neighborFor.
  void collectNeighbors(r::ObjectList*) override {}
  void streamClosed(r::MulticastStream*) override {}
  // The host's own address serves as a non-null token; nothing is allocated, so releasing it does
  // nothing.
  void* importDescriptor(const uint8_t*, uint32_t) override { return this; }
  void releaseDescriptor(void*) override {}
  void onStreamMessage(r::MulticastStream*, void*, const uint8_t* bytes, uint32_t length, uint64_t,
                       uint32_t count) override {
    // An empty message may come with null bytes, but its count must still be at least 1.
    if (count == 0 || (length && !bytes)) std::abort();
  }
  void onStreamStateChanged(r::MulticastStream*, void*, int32_t) override {}
  void onFragmentReceived(r::MulticastStream*, void*, uint64_t) override {}
  void onFragmentMissing(r::MulticastStream*, void*, uint64_t) override {}
  bool openControl(r::MulticastNeighbor*) override { return true; }
  bool hasControlOut(const r::MulticastNeighbor*) override { return true; }
  bool hasControlIn(const r::MulticastNeighbor*) override { return true; }
  bool writeControl(r::MulticastNeighbor*, const uint8_t*, uint32_t, const int32_t*) override { return true; }
  bool writeData(r::MulticastNeighbor*, const uint8_t*, uint32_t, const int32_t*) override { return true; }
  uint32_t controlRtt(const r::MulticastNeighbor*) override { return 30; }
  uint32_t controlRto(const r::MulticastNeighbor*) override { return 200; }
  double flowRate(const r::MulticastNeighbor*, r::MulticastFlowRole) override { return 0.0; }
  void closeFlows(r::MulticastNeighbor*) override {}

 private:
  FuzzTimers* timers_;
  r::MinStdRandom random_;
};

}  // namespace qz::fuzz
