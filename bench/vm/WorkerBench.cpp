// Workers: round trips of a small message between two isolates' threads over
// two channel cores, against a plain pthread condition-variable ping-pong in
// the same run; 1 MB byte arrays sent copied and shared; a mutex core under
// contention. Each side echoes a checked value before timing starts.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "BuiltinBenchWorld.h"
#include "memory/heap/FixedMalloc.h"
#include "vm/isolate/Aggregate.h"
#include "vm/isolate/ChannelCore.h"
#include "vm/isolate/MutexCore.h"
#include "vm/isolate/SharedByteArray.h"

namespace {

using namespace qz;

class BenchIsolate final : public Isolate {
 public:
  using Isolate::Isolate;
  // The isolates run no program of their own. The threads in the benchmarks act on behalf of an
  // isolate by passing it to the channel and mutex calls.
  void doRun() override {}
};

class BenchAggregate final : public Aggregate {
 protected:
  Isolate* makeIsolate(int32_t id, int32_t parentId) override { return new BenchIsolate(id, parentId, this); }
};

struct Isolates {
  // Declaration order matters: both isolates are made by the aggregate, and the worker names main
  // as its parent.
  Counted<BenchAggregate> aggregate{new BenchAggregate()};
  Counted<Isolate> main = aggregate->newIsolate(nullptr);
  Counted<Isolate> worker = aggregate->newIsolate(main.get());
  ~Isolates() {
    aggregate->shutdown();
    aggregate->isolateFinished(main.get());
    aggregate->waitForIsolates();
  }
};

// A missing item or one that is not an integer reads as -1, the same value that stops the echo and
// fails a caller's check.
int64_t valueOf(const ChannelCore::Received& r) {
  return r.item && r.item->kind() == MessageItem::Kind::Integer ? static_cast<IntegerItem*>(r.item.get())->value()
                                                                 : -1;
}

/// Two channels and an echo thread on the worker isolate: every message on
/// `ping` comes back on `pong` as the integer it carried plus one (or its
/// byte count for a byte array). A negative integer stops the echo.
struct Echo {
  Isolates iso;
  // The id pairs mirror each other: ping runs from main to worker, pong from worker to main.
  Counted<ChannelCore> ping{new ChannelCore(iso.main->id(), iso.worker->id())};
  Counted<ChannelCore> pong{new ChannelCore(iso.worker->id(), iso.main->id())};
  // Declared last so that the isolates and both channels exist before the thread starts using
  // them.
  std::thread thread{[this] {
    for (;;) {
      ChannelCore::Received r = ping->receive(iso.worker.get(), true);
      int64_t reply = -1;
      if (r.item && r.item->kind() == MessageItem::Kind::ByteArray) {
        // A byte array is answered with its length, without the plus one, so the way back carries
        // a small integer whatever was sent.
        reply = static_cast<ByteArrayItem*>(r.item.get())->buffer()->length();
      } else {
        reply = valueOf(r);
        if (reply < 0) return;
        ++reply;
      }
      pong->send(iso.worker.get(), [reply] { return std::make_unique<IntegerItem>(reply); }, -1);
    }
  }};
  // Must not be given a negative integer: the echo thread would leave without replying, and
  // nothing would arrive on pong.
  int64_t roundTrip(const std::function<std::unique_ptr<MessageItem>()>& make) {
    ping->send(iso.main.get(), make, -1);
    return valueOf(pong->receive(iso.main.get(), true));
  }
  // Sends the stop value straight to ping because no reply follows it. The join comes before the
  // members are destroyed, so the thread never sees a dead channel or isolate.
  ~Echo() {
    ping->send(iso.main.get(), [] { return std::make_unique<IntegerItem>(-1); }, -1);
    thread.join();
  }
};

double gChannelNs = 0, gCondvarNs = 0;

void BM_ChannelRoundTrip(benchmark::State& state) {
  Echo echo;
  if (echo.roundTrip([] { return std::make_unique<IntegerItem>(41); }) != 42) {
    state.SkipWithError("echo disagrees");
    return;
  }
  // Counts up from 0, so no message is negative and the echo keeps running.
  int64_t n = 0;
  for (auto _ : state) {
    const int64_t got = echo.roundTrip([n] { return std::make_unique<IntegerItem>(n); });
    benchmark::DoNotOptimize(got);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}

/// The peer: the same echo over one mutex and one condition variable.
struct CondvarEcho {
  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t c = PTHREAD_COND_INITIALIZER;
  int64_t value = 0;
  // Starts at 0, nobody's turn, so the echo thread sleeps until the first round trip.
  int turn = 0;  // 1: the echo's turn, 2: the caller's
  std::thread thread{[this] {
    pthread_mutex_lock(&m);
    for (;;) {
      while (turn != 1) pthread_cond_wait(&c, &m);
      // Leaves with the mutex held; the unlock after the loop releases it.
      if (value < 0) break;
      ++value;
      turn = 2;
      pthread_cond_broadcast(&c);
    }
    pthread_mutex_unlock(&m);
  }};
  // With v = 41 the caller sets turn to 1 and releases the mutex by waiting; the echo makes the
  // value 42 and sets turn to 2, and 42 is returned. A negative v skips the wait, since the echo
  // ends without handing the turn back.
  int64_t roundTrip(int64_t v) {
    pthread_mutex_lock(&m);
    value = v;
    turn = 1;
    pthread_cond_broadcast(&c);
    while (turn != 2 && v >= 0) pthread_cond_wait(&c, &m);
    const int64_t r = value;
    pthread_mutex_unlock(&m);
    return r;
  }
  ~CondvarEcho() {
    roundTrip(-1);
    thread.join();
  }
};

void BM_CondvarRoundTrip(benchmark::State& state) {
  CondvarEcho echo;
  if (echo.roundTrip(41) != 42) {
    state.SkipWithError("echo disagrees");
    return;
  }
  int64_t n = 0;
  for (auto _ : state) {
    const int64_t got = echo.roundTrip(n);
    benchmark::DoNotOptimize(got);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr uint32_t kMegabyte = 1u << 20;

ByteArrayBuffer* megabyte() {
  static ByteArrayBuffer* buffer = [] {
    ByteArrayBuffer* b = ByteArrayBuffer::create();
    // This reference is never released, so the one buffer serves every byte array run.
    b->addRef();
    auto* block = static_cast<uint8_t*>(FixedMalloc::instance()->alloc(kMegabyte));
    // Keeps the low byte of the product: i = 9 gives 279, stored as 23.
    for (uint32_t i = 0; i < kMegabyte; ++i) block[i] = static_cast<uint8_t>(i * 31);
    b->setAll(block, kMegabyte, kMegabyte, false);
    return b;
  }();
  return buffer;
}

void byteArrays(benchmark::State& state, bool shared) {
  Echo echo;
  ByteArrayBuffer* source = megabyte();
  auto make = [source, shared] { return std::make_unique<ByteArrayItem>(source, shared); };
  // Checks the length the echo reports, 1048576, not the contents.
  if (echo.roundTrip(make) != kMegabyte) {
    state.SkipWithError("echo disagrees");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(echo.roundTrip(make));
  state.SetBytesProcessed(state.iterations() * int64_t{kMegabyte});
}

void BM_ByteArray1MBCopied(benchmark::State& state) { byteArrays(state, false); }
void BM_ByteArray1MBShared(benchmark::State& state) { byteArrays(state, true); }

Isolates* gMutexIsolates = nullptr;
MutexCore* gMutex = nullptr;
int64_t gShadow = 0;

void BM_MutexContended(benchmark::State& state) {
  if (state.thread_index() == 0) {
    gMutexIsolates = new Isolates();
    gMutex = new MutexCore();
    gMutex->addRef();
    gShadow = 0;
  }
  // Each benchmark thread stands for one isolate's thread.
  Isolate* me = nullptr;
  for (auto _ : state) {
    // Read inside the loop because thread 0 creates the isolates before it, and the library holds
    // all threads at the loop's start until each has arrived.
    if (!me) me = state.thread_index() == 0 ? gMutexIsolates->main.get() : gMutexIsolates->worker.get();
    gMutex->lock(me);
    // A plain integer, so only the mutex keeps the two threads' increments apart.
    ++gShadow;
    gMutex->unlock();
  }
  state.SetItemsProcessed(state.iterations());
  // Threads also meet at the loop's end, so nobody still uses the mutex when thread 0 frees it.
  if (state.thread_index() == 0) {
    gMutex->release();
    delete gMutexIsolates;
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const double ns = r.GetAdjustedRealTime();
      // Matches by prefix because the reported name carries a suffix such as "/real_time". If
      // several runs match, the last one counts.
      if (r.benchmark_name().rfind("BM_ChannelRoundTrip", 0) == 0) gChannelNs = ns;
      if (r.benchmark_name().rfind("BM_CondvarRoundTrip", 0) == 0) gCondvarNs = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

// Wall time is used since much of a round trip is spent waiting on the other thread, which the
// caller's CPU time would not show.
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime();
BENCHMARK(BM_CondvarRoundTrip)->UseRealTime();
BENCHMARK(BM_ByteArray1MBCopied)->UseRealTime();
BENCHMARK(BM_ByteArray1MBShared)->UseRealTime();
// Two threads match the two isolates: index 0 takes main, index 1 the worker.
BENCHMARK(BM_MutexContended)->Threads(2)->UseRealTime();

int main(int argc, char** argv) {
  qz::bench::BuiltinWorld world;  // the memory system the byte buffers come from
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Either figure stays 0 if a filter left its benchmark out; then no ratio is printed and nothing
  // is divided by zero.
  if (gChannelNs > 0 && gCondvarNs > 0) {
    std::printf("round trip: channel %.0f ns, pthread condvar %.0f ns, ratio %.2f\n", gChannelNs, gCondvarNs,
                gChannelNs / gCondvarNs);
  }
  return 0;
}
