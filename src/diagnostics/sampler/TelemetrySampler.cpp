/*
 * Samples the running script into a slot buffer and sends it to a telemetry session in batches. A
 * tick thread stamps session times into a ring and marks a sample as due; the VM side later calls
 * takeSample(), which stores the stack as method ids and the times of the ticks since the last
 * sample. A full buffer, or too long a time since the last flush, leads to flush() and then
 * poll(). The ring, histogram and tick counters are shared with the tick thread under lock_; the
 * buffer, stack scratch and id table are used without it, so the tick thread must not touch them.
 */
#include "diagnostics/sampler/TelemetrySampler.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "diagnostics/telemetry/TelemetryAmfWriter.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"

namespace qz::diagnostics {

namespace {

// The order must match the calls in writeMembers(), which writes values without their names.
constexpr const char* kTelemetrySampleMembers[] = {"time", "numticks", "ticktimes", "callstack"};
constinit const tlm::TelemetrySchema kTelemetrySampleSchema{"Sampler_sample", kTelemetrySampleMembers, 4};

// One sample as the "Sampler_sample" record.
class TelemetrySampleRecord final : public tlm::TelemetryRecord {
 public:
  // The pointers are borrowed: flush() refills its `times` for the next slot, so a record must not
  // be used after its own send.
  TelemetrySampleRecord(uint64_t time, uint32_t ticks, const double* times, uint32_t timeCount, const uint32_t* ids,
               uint32_t depth)
      : time_(time), ticks_(ticks), times_(times), timeCount_(timeCount), ids_(ids), depth_(depth) {}
  const tlm::TelemetryTraits& traits() const override { return kTelemetrySampleSchema; }
  void writeMembers(tlm::TelemetryAmfWriter& w) const override {
    w.writeUInt64(time_);
    w.writeUInt(ticks_);
    if (timeCount_ == 0) w.writeNull();
    else w.writeDoubleVector(times_, timeCount_, true);
    w.writeUIntVector(ids_, depth_, true);
  }

 private:
  uint64_t time_;
  uint32_t ticks_;
  const double* times_;
  uint32_t timeCount_;
  const uint32_t* ids_;
  uint32_t depth_;
};

}  // namespace

TelemetrySampler::TelemetrySampler(VmCore* core) : core_(core) {}

// A std::thread destroyed while still joinable terminates the process, so the tick thread has to
// be joined here.
TelemetrySampler::~TelemetrySampler() { stop(); }

uint64_t TelemetrySampler::sessionTime() const {
  return session_ ? uint64_t(session_->currentTime()) : 0;
}

void TelemetrySampler::start(tlm::TelemetrySession* session) {
  if (!session || running_) return;
  session_ = session;
  // 1.
  buffer_ = new (std::nothrow) Buffer;
  if (!buffer_) return;
  lastMedian_ = 0;
  {
    std::lock_guard guard(lock_);
    ticksSinceSample_ = 0;
    totalTicks_ = 0;
    clearSampleDue();
    // 2.
    ring_.assign(kRing, 0);
    histogram_.assign(kHistogram, 0);
    // Gives the first tick a predecessor; without it the first interval would be measured from 0.
    ring_[0] = sessionTime();
    ringIndex_ = 1;
    minInterval_ = std::numeric_limits<uint64_t>::max();
    maxInterval_ = 0;
  }
  lastFlushTime_ = sessionTime();
  ticksAtLastFlush_ = 0;
  setSampling(true);
  core_->setSampling(true);
  // 3.
  running_ = true;
  if (!manualTicks_) {
    ticking_ = true;
    tickThread_ = std::thread([this] {
      while (ticking_.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(1000 * 1000));
        if (ticking_.load(std::memory_order_acquire)) tick();
      }
    });
  }
}

void TelemetrySampler::stop() {
  // Joined before anything else, so no tick from the thread can set the due mark again after it is
  // cleared below. The caller must not hold lock_, because tick() may be waiting for it. Samples
  // still buffered are dropped unsent.
  if (ticking_.exchange(false) && tickThread_.joinable()) tickThread_.join();
  delete buffer_;
  buffer_ = nullptr;
  if (running_) {
    running_ = false;
    setSampling(false);
    core_->setSampling(false);
  }
  clearSampleDue();
}

void TelemetrySampler::tick() {
  std::lock_guard guard(lock_);
  if (ring_.empty()) return;
  // 1-2.
  markSampleDue();
  ++ticksSinceSample_;
  ++totalTicks_;
  // 3.
  const uint64_t now = sessionTime();
  // The slot before ringIndex_, wrapped: at index 0 this reads slot 9999.
  const uint64_t previous = ring_[(ringIndex_ + kRing - 1) % kRing];
  const uint64_t interval = now > previous ? now - previous : 0;
  ring_[ringIndex_] = now;
  ringIndex_ = (ringIndex_ + 1) % kRing;
  // 4.
  minInterval_ = std::min(minInterval_, interval);
  maxInterval_ = std::max(maxInterval_, interval);
  histogram_[std::min<uint64_t>(interval, kHistogram - 1)] += 1;
}

uint32_t TelemetrySampler::methodId(void* method) {
  const uint64_t key = reinterpret_cast<uintptr_t>(method);
  if (const uint64_t* id = methodIds_.find(key)) return uint32_t(*id);
  const uint32_t id = nextMethodId_++;
  methodIds_.insert(key, id);
  if (String* name = static_cast<MethodInfo*>(method)->cachedName()) {
    const std::string text = utf8String(name);
    methodNames_.insert(methodNames_.end(), text.begin(), text.end());
  }
  // The NUL is stored even for a method without a name, so that the strings stay in step with the
  // ids.
  methodNames_.push_back(0);
  return id;
}

uint32_t TelemetrySampler::captureCallStack() {
  const MethodFrameServices& services = methodFrameServices();
  stackDepth_ = 0;
  stackTruncated_ = false;
  for (CallFrame* f = core_->currentCallFrame(); f; f = f->previous) {
    if (!f->isMethod()) continue;
    MethodInfo* m = services.methodOf ? services.methodOf(f->methodEnv()) : f->methodEnv()->method();
    if (!m) continue;
    // Tested before storing, so exactly 128 methods are not a cut stack; a 129th sets the flag.
    if (stackDepth_ == kMaxDepth) {
      stackTruncated_ = true;
      break;
    }
    stack_[stackDepth_++] = m;
  }
  return stackDepth_;
}

void TelemetrySampler::poll() {
  // Workers have no frame loop of their own to send their telemetry.
  if (!session_ || core_->isolateId() == 0 || polling_) return;
  session_->sendTime(".player.workerpoll");
  if (!periodicUpdate_) return;
  polling_ = true;
  periodicUpdate_();
  polling_ = false;
}

void TelemetrySampler::takeSample() {
  if (!buffer_ || !session_) {
    clearSampleDue();
    return;
  }
  // 1. No script: the ticks are dropped.
  if (captureCallStack() == 0) {
    std::lock_guard guard(lock_);
    clearSampleDue();
    ticksSinceSample_ = 0;
    return;
  }
  // 2.
  std::unique_lock guard(lock_);
  uint32_t b = ticksSinceSample_;
  ticksSinceSample_ = 0;
  clearSampleDue();
  uint32_t c = std::min(b, kTickTimes);
  // Too many times for the buffer: the lock is released while sending so that ticks can go on, and
  // those that arrive meanwhile join this sample. With 9800 times held and b = 300, 10100 exceeds
  // 10000; flush() empties the buffer, 3 new ticks make b 303, and 303 times are copied.
  if (c + buffer_->tickTimeCount > kTickTimes) {
    guard.unlock();
    flush();
    poll();
    guard.lock();
    b += ticksSinceSample_;
    ticksSinceSample_ = 0;
    c = std::min(b, kTickTimes);
  }
  // 3. The last c tick times, oldest first.
  for (uint32_t i = 0; i < c; ++i) {
    // With ringIndex_ = 1 and c = 3 this reads slots 9998, 9999 and 0.
    buffer_->tickTimes[buffer_->tickTimeCount++] = ring_[(ringIndex_ + kRing - c + i) % kRing];
  }
  guard.unlock();
  // 4.
  Slot& slot = buffer_->slots[buffer_->count++];
  for (uint32_t i = 0; i < stackDepth_; ++i) slot.ids[i] = methodId(stack_[i]);
  slot.depth = stackDepth_;
  // The marker replaces the id of the 128th method, so the depth stays 128.
  if (stackTruncated_) slot.ids[kMaxDepth - 1] = kTruncated;
  slot.ticks = b;
  slot.time = sessionTime();
  // 5.
  if (buffer_->count == kSlots) {
    flush();
    poll();
  }
  if (sessionTime() - lastFlushTime_ > 1000000) {
    flush();
    poll();
  }
}

void TelemetrySampler::flush() {
  if (!buffer_ || !core_ || !session_) return;
  // 1.
  const uint64_t now = sessionTime();
  const uint64_t previousFlush = lastFlushTime_;
  lastFlushTime_ = now;
  // 2.
  if (buffer_->count == 0) return;
  std::vector<double> times;
  uint32_t at = 0;
  for (uint32_t i = 0; i < buffer_->count; ++i) {
    const Slot& slot = buffer_->slots[i];
    // Takes back as many times as takeSample() stored for this slot: slots with 3 and 5 ticks use
    // times 0-2 and 3-7.
    const uint32_t c = std::min(std::min(slot.ticks, kTickTimes), buffer_->tickTimeCount - at);
    times.assign(buffer_->tickTimes + at, buffer_->tickTimes + at + c);
    at += c;
    TelemetrySampleRecord record(slot.time, slot.ticks, times.data(), c, slot.ids, slot.depth);
    session_->sendMetric(".sampler.sample", record, false);
  }
  buffer_->count = 0;
  buffer_->tickTimeCount = 0;
  // 3.
  sendMethodNames();
  // 4-5.
  std::lock_guard guard(lock_);
  uint64_t median = 1000;
  if (totalTicks_ > 100) {
    median = 0;
    uint64_t sum = 0;
    // The histogram runs since start(), so this is the median of the whole run. Of 200 ticks with
    // 60 in bucket 1000 and 80 in bucket 1001, the sum reaches 140, at least 100, and the median
    // is 1001. Up to 100 ticks, 1000 is used instead.
    for (uint64_t i = std::min<uint64_t>(minInterval_, kHistogram - 1); i < kHistogram; ++i) {
      if (histogram_[i] == 0) continue;
      sum += histogram_[i];
      median = i;
      if (sum >= totalTicks_ / 2) break;
    }
  }
  if (median != 0 && median != lastMedian_) {
    session_->sendInt(".sampler.medianInterval", int32_t(median));
    lastMedian_ = median;
  }
  const uint64_t ticks = totalTicks_ - ticksAtLastFlush_;
  const uint64_t average = ticks ? (now - previousFlush) / ticks : 0;
  session_->sendInt(".sampler.averageInterval", int32_t(average));
  session_->sendInt(".sampler.maxInterval", int32_t(maxInterval_));
  // Restarted with each report, unlike minInterval_, which stays as the first bucket to search.
  maxInterval_ = 0;
  ticksAtLastFlush_ = totalTicks_;
}

void TelemetrySampler::sendMethodNames() {
  if (!session_) return;
  if (!methodNames_.empty() && session_->enabled()) {
    session_->sendBytes(".sampler.methodNameMap", methodNames_.data(), uint32_t(methodNames_.size()));
  }
  methodNames_.clear();
}

size_t TelemetrySampler::footprint() const {
  size_t size = sizeof(*this) + methodNames_.capacity();
  if (buffer_) size += sizeof(Buffer);
  return size + 16 * methodIds_.capacity();
}

}  // namespace qz::diagnostics
