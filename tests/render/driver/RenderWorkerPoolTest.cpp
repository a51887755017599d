// The render worker pool: claim counts by core count, jobs that run and are
// waited for, and concurrent claimants that never share a worker.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "render/driver/RenderWorkerPool.h"

namespace qz {
namespace {

// An atomic counter shared by the jobs shows how many posts really ran, while claims are checked
// through the counts acquireWorkers returns and the workers it writes to the array. The cycle is
// claim, post, wait: a worker stays claimed until it has been waited for, so one with nothing to
// do is still posted kJobNone and waited for.
struct CountJob : RenderJob {
  std::atomic<int>* counter;
  explicit CountJob(std::atomic<int>* c) : counter(c) {}
  void run() override { counter->fetch_add(1); }
};

TEST(RenderWorkerPoolTest, ClaimCountsFollowTheCoreCount) {
  RenderWorkerPool single(1);
  RenderWorker* out[16];
  EXPECT_TRUE(single.disabled());
  EXPECT_EQ(single.acquireWorkers(15, out, false), 0);
  EXPECT_EQ(single.acquireWorkers(15, out, true), 0);

  RenderWorkerPool four(4);
  EXPECT_EQ(four.count(), 4);
  // The first argument is only an upper limit. The last one says whether the final worker may be
  // taken too: of four, false gives 3 and true gives 4.
  EXPECT_EQ(four.acquireWorkers(15, nullptr, false), 3);  // counting claims nothing
  EXPECT_EQ(four.acquireWorkers(15, nullptr, true), 4);
  int n = four.acquireWorkers(15, out, false);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(four.acquireWorkers(15, nullptr, true), 1);  // only the last is left
  for (int i = 0; i < n; i++) {
    out[i]->post(kJobNone, nullptr);
    out[i]->wait();
    EXPECT_TRUE(out[i]->available());
  }
  EXPECT_EQ(four.acquireWorkers(15, nullptr, true), 4);
  EXPECT_EQ(four.acquireWorkers(0, out, true), 0);

  RenderWorkerPool many(64);
  EXPECT_EQ(many.count(), 16);
}

TEST(RenderWorkerPoolTest, PostedJobsRunAndUnknownKindsRunNothing) {
  RenderWorkerPool pool(4);
  std::atomic<int> counter{0};
  CountJob job(&counter);
  RenderWorker* out[4];
  int n = pool.acquireWorkers(4, out, true);
  ASSERT_EQ(n, 4);
  for (int round = 0; round < 50; round++) {
    for (int i = 0; i < n; i++) out[i]->post(kJobRasterBand, &job);
    for (int i = 0; i < n; i++) out[i]->wait();
    // Waiting gave the workers back, so they are claimed afresh; the last round leaves all four
    // held for the loop over kinds.
    n = pool.acquireWorkers(4, out, true);
    ASSERT_EQ(n, 4);
  }
  EXPECT_EQ(counter.load(), 200);
  for (int kind : {0, 5, 11, -3}) {
    out[0]->post(kind, &job);
    out[0]->wait();
    // The other three are still held, so the claim below can only return this worker, and must
    // refill the slot before the next post.
    out[0] = nullptr;
    ASSERT_EQ(pool.acquireWorkers(1, out, true), 1);
  }
  EXPECT_EQ(counter.load(), 200);
  for (int i = 1; i < 4; i++) {
    out[i]->post(kJobNone, nullptr);
    out[i]->wait();
  }
  out[0]->post(kJobNone, nullptr);
  out[0]->wait();
}

// Several threads claiming from one pool at once: a worker is never handed
// to two claimants, and every posted job runs exactly once.
TEST(RenderWorkerPoolTest, ConcurrentClaimantsNeverShareAWorker) {
  SpinLock lock;
  RenderWorkerPool pool(8, &lock);
  std::mutex seenMutex;
  std::set<RenderWorker*> held;
  std::atomic<int> counter{0}, posted{0};
  std::atomic<bool> shared{false};
  auto claimant = [&] {
    CountJob job(&counter);
    RenderWorker* out[8];
    for (int round = 0; round < 300; round++) {
      // Four threads asking for 3 want 12 of 8 workers, so n may fall short or be 0. The total is
      // therefore compared with posted, not with a fixed 3600.
      int n = pool.acquireWorkers(3, out, false);
      {
        std::lock_guard<std::mutex> g(seenMutex);
        for (int i = 0; i < n; i++)
          if (!held.insert(out[i]).second) shared = true;
      }
      for (int i = 0; i < n; i++) out[i]->post(kJobRasterBand, &job);
      posted += n;
      {
        // Erased before the wait: once that frees a worker, another thread may rightly claim it,
        // and a stale entry would look like sharing.
        std::lock_guard<std::mutex> g(seenMutex);
        for (int i = 0; i < n; i++) held.erase(out[i]);
      }
      for (int i = 0; i < n; i++) out[i]->wait();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) threads.emplace_back(claimant);
  for (auto& t : threads) t.join();
  EXPECT_FALSE(shared.load());
  EXPECT_EQ(counter.load(), posted.load());
  EXPECT_EQ(pool.acquireWorkers(15, nullptr, true), 8);
}

TEST(RenderWorkerPoolTest, DestroyingThePoolEndsIdleWorkers) {
  auto pool = std::make_unique<RenderWorkerPool>(3);
  RenderWorker* out[3];
  ASSERT_EQ(pool->acquireWorkers(3, out, true), 3);
  out[0]->post(kJobNone, nullptr);
  out[0]->wait();
  pool.reset();  // joins all three, one never posted
  // Getting here is the check, since a worker that did not end would hang the join.
  SUCCEED();
}

}  // namespace
}  // namespace qz
