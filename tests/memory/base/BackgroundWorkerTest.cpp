#include "memory/base/BackgroundWorker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "memory/heap/PlatformEvent.h"
#include "support/memory/TestHeap.h"

namespace qz {

// A worker thread's file-system instance as far as these tests need one:
// the worker only hands the pointer on, so a stand-in travels as one.
struct FakeFileSystem {
  int serial = 0;
};
storage::FileSystem* asInstance(FakeFileSystem* fs) { return reinterpret_cast<storage::FileSystem*>(fs); }
FakeFileSystem* asFake(storage::FileSystem* fs) { return reinterpret_cast<FakeFileSystem*>(fs); }

namespace {

constexpr uint32_t kSafetyMs = 10000;
constexpr int32_t kShortIdleMs = 20;

// The player side: a message list pumped by the test thread, which plays
// the player's thread.
class TestPlayer final : public PlayerAsyncHost, public BackgroundWorkerHost {
 public:
  ~TestPlayer() { drop(); }

  // The shut-down's wait on a virtual clock when set: it takes no real time.
  int32_t asyncClockMillis() override { return virtualClock ? clock : PlayerAsyncHost::asyncClockMillis(); }
  void asyncSleep(int32_t ms) override {
    if (virtualClock) clock += ms;
    else PlayerAsyncHost::asyncSleep(ms);
  }
  bool virtualClock = false;
  int32_t clock = 0;

  bool isClosing() const override { return false; }
  bool isContentAborted() const override { return false; }
  int32_t modalPauseDepth() const override { return 0; }
  int32_t frameHoldCount() const override { return 0; }
  int32_t effectiveSwfVersion() const override { return 10; }

  PlayerAsyncHost* asyncHost() override { return this; }
  BackgroundWorker* backgroundWorkerLink() override { return link; }
  void setBackgroundWorkerLink(BackgroundWorker* worker) override { link = worker; }
  void postMessage(BackgroundWorker* sender, BackgroundMessage* message) override {
    if (onPost) onPost(sender);
    // As the player's post: a cancelled sender's message is refused, destroyed on the posting thread.
    if (refuseCancelled && sender->isCancelled()) {
      delete message;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(sender, message);
    posted_.notify_all();
  }
  /// Called on the posting thread before the post looks at its sender.
  std::function<void(BackgroundWorker*)> onPost;
  bool refuseCancelled = false;
  storage::FileSystem* createFileSystem() override {
    auto* fs = new FakeFileSystem;
    std::lock_guard<std::mutex> lock(mutex_);
    fs->serial = ++fileSystemsMade;
    return asInstance(fs);
  }
  void destroyFileSystem(storage::FileSystem* fs) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++fileSystemsDestroyed;
    delete asFake(fs);
  }

  /// Waits until at least `n` messages are waiting (a safety net only).
  bool waitForMessages(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, std::chrono::milliseconds(kSafetyMs), [&] { return messages_.size() >= n; });
  }
  size_t waiting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  /// Delivers the oldest message unless its sender is cancelled; destroys
  /// it either way. False when none arrived in time.
  bool pumpOne() {
    if (!waitForMessages(1)) return false;
    std::pair<BackgroundWorker*, BackgroundMessage*> next;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      next = messages_.front();
      messages_.pop_front();
    }
    if (!next.first->isCancelled()) next.second->deliver();
    delete next.second;
    return true;
  }
  void drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& m : messages_) delete m.second;
    messages_.clear();
  }

  BackgroundWorker* link = nullptr;
  int fileSystemsMade = 0;
  int fileSystemsDestroyed = 0;

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::pair<BackgroundWorker*, BackgroundMessage*>> messages_;
};

struct JobLog {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<pthread_t> runThreads;
  std::vector<pthread_t> completeThreads;
  std::vector<pthread_t> destroyThreads;
  std::vector<int> fileSystems;
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

class TestJob final : public BackgroundJob {
 public:
  TestJob(JobLog& log, int id, PlatformEvent* gate = nullptr, PlatformEvent* started = nullptr)
      : log_(log), id_(id), gate_(gate), started_(started) {}
  ~TestJob() override {
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      log_.destroyThreads.push_back(pthread_self());
    }
    log_.add("destroy " + std::to_string(id_));
  }
  void run(BackgroundWorkContext& context) override {
    if (started_) started_->signal();
    if (gate_) (void)gate_->wait(kSafetyMs);
    FakeFileSystem* fs = asFake(context.fileSystem());
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      log_.runThreads.push_back(pthread_self());
      log_.fileSystems.push_back(fs ? fs->serial : 0);
    }
    log_.add("run " + std::to_string(id_));
  }
  void complete(BackgroundWorkerHost&) override {
    {
      std::lock_guard<std::mutex> lock(log_.mutex);
      log_.completeThreads.push_back(pthread_self());
    }
    log_.add("complete " + std::to_string(id_));
  }
  void cancel() override { log_.add("cancel " + std::to_string(id_)); }
  void playerGone() override { log_.add("gone " + std::to_string(id_)); }

 private:
  JobLog& log_;
  int id_;
  PlatformEvent* gate_;
  PlatformEvent* started_;
};

// Counts the waits of the worker loop.
class CountingWorker final : public BackgroundWorker {
 public:
  using BackgroundWorker::BackgroundWorker;
  PlatformEvent waited;
  std::atomic<int> waits{0};

 protected:
  void beforeWait() override {
    ++waits;
    waited.signal();
  }
};

class BackgroundWorkerTest : public test::TestHeapFixture {
 protected:
  void TearDown() override {
    player_.drop();
    PlayerAsyncRegistry::instance().destroyDone();
    TestHeapFixture::TearDown();
  }
  // Ends a worker made by backgroundWorkerFor: cancel, shut down, let the
  // registry destroy it once its thread has finished.
  void retire(BackgroundWorker* worker) {
    worker->cancelAndShutdown();
    worker->join();
    player_.drop();
    EXPECT_GE(PlayerAsyncRegistry::instance().destroyDone(), 1);
  }

  TestPlayer player_;
  JobLog log_;
};

TEST_F(BackgroundWorkerTest, JobsRunOnTheWorkerAndCompleteOnThePlayerThreadInOrder) {
  PlatformEvent gate;
  queueBackgroundJob(new TestJob(log_, 1, &gate), player_);
  BackgroundWorker* worker = player_.link;
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(backgroundWorkerFor(player_), worker);  // One worker per player.
  queueBackgroundJob(new TestJob(log_, 2), player_);
  EXPECT_FALSE(worker->isIdle());
  gate.signal();
  ASSERT_TRUE(player_.pumpOne());
  ASSERT_TRUE(player_.pumpOne());

  std::vector<std::string> expected = {"run 1", "run 2", "complete 1", "destroy 1", "complete 2", "destroy 2"};
  auto events = log_.snapshot();
  // Runs happen on the worker, so "run 2" may come before or after the
  // first completion; everything else is ordered.
  std::vector<std::string> runs, rest;
  for (auto& e : events) (e.rfind("run", 0) == 0 ? runs : rest).push_back(e);
  EXPECT_EQ(runs, (std::vector<std::string>{"run 1", "run 2"}));
  EXPECT_EQ(rest, (std::vector<std::string>{"complete 1", "destroy 1", "complete 2", "destroy 2"}));
  ASSERT_EQ(log_.runThreads.size(), 2u);
  EXPECT_TRUE(pthread_equal(log_.runThreads[0], log_.runThreads[1]));
  EXPECT_FALSE(pthread_equal(log_.runThreads[0], pthread_self()));
  for (pthread_t t : log_.completeThreads) EXPECT_TRUE(pthread_equal(t, pthread_self()));
  // One file-system object serves every job of the thread.
  EXPECT_EQ(log_.fileSystems, (std::vector<int>{1, 1}));
  EXPECT_TRUE(worker->isIdle());

  retire(worker);
  EXPECT_EQ(player_.link, nullptr);
  EXPECT_EQ(player_.fileSystemsMade, 1);
  EXPECT_EQ(player_.fileSystemsDestroyed, 1);
}

TEST_F(BackgroundWorkerTest, IdleWorkerShutsItselfDownAndTheNextRequestMakesANewOne) {
  auto* worker = new BackgroundWorker(player_);
  worker->setWaitMillis(kShortIdleMs);
  player_.link = worker;
  ASSERT_TRUE(worker->start());
  ASSERT_TRUE(player_.pumpOne());  // The idle message.
  EXPECT_EQ(player_.link, nullptr);
  EXPECT_TRUE(worker->isCancelled());
  worker->join();
  EXPECT_TRUE(worker->isFinished());
  player_.drop();
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 1);

  BackgroundWorker* fresh = backgroundWorkerFor(player_);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(player_.link, fresh);
  EXPECT_FALSE(fresh->isFinished());
  retire(fresh);
}

TEST_F(BackgroundWorkerTest, IdleMessageDoesNothingWhenAJobArrivedBeforeDelivery) {
  auto* worker = new BackgroundWorker(player_);
  worker->setWaitMillis(kShortIdleMs);
  player_.link = worker;
  ASSERT_TRUE(worker->start());
  ASSERT_TRUE(player_.waitForMessages(1));  // An idle message is waiting.
  PlatformEvent gate, started;
  worker->enqueue(new TestJob(log_, 1, &gate, &started));
  ASSERT_FALSE(started.wait(kSafetyMs));
  ASSERT_TRUE(player_.pumpOne());  // Delivered while the job runs.
  EXPECT_EQ(player_.link, worker);
  EXPECT_FALSE(worker->isCancelled());
  gate.signal();
  // Only the completion can follow now: an idle message waits for it.
  for (;;) {
    ASSERT_TRUE(player_.pumpOne());
    auto events = log_.snapshot();
    if (!events.empty() && events.back() == "destroy 1") break;
  }
  EXPECT_EQ(player_.link, worker);
  retire(worker);
}

TEST_F(BackgroundWorkerTest, NoIdleMessageWhileACompletionIsUndelivered) {
  auto* worker = new CountingWorker(player_);
  worker->setWaitMillis(kShortIdleMs);
  player_.link = worker;
  worker->enqueue(new TestJob(log_, 1));
  ASSERT_TRUE(worker->start());
  ASSERT_TRUE(player_.waitForMessages(1));  // The completion.
  // Several waits run out meanwhile; none may post an idle message.
  int start = worker->waits.load();
  while (worker->waits.load() < start + 3) ASSERT_FALSE(worker->waited.wait(kSafetyMs));
  EXPECT_EQ(player_.waiting(), 1u);
  ASSERT_TRUE(player_.pumpOne());
  EXPECT_EQ(log_.snapshot().back(), "destroy 1");
  // With the completion delivered, the worker goes idle and shuts down.
  ASSERT_TRUE(player_.pumpOne());
  EXPECT_EQ(player_.link, nullptr);
  worker->join();
  player_.drop();
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 1);
}

// The player's shut-down waits on the player's clock, which may be virtual; the worker's thread still reaches its
// host (it gives back its file system) until it ends, so the shut-down lets it end before the player may go.
TEST_F(BackgroundWorkerTest, APlayersShutDownOnAVirtualClockLetsTheWorkersThreadEnd) {
  player_.virtualClock = true;
  const int registered = PlayerAsyncRegistry::instance().count();
  queueBackgroundJob(new TestJob(log_, 1), player_);
  BackgroundWorker* worker = player_.link;
  ASSERT_NE(worker, nullptr);
  ASSERT_TRUE(player_.pumpOne());  // the completion: the thread made its file system
  worker->cancelAndShutdown();     // as the player's close does first
  PlayerAsyncRegistry::instance().shutDownPlayer(&player_);
  // Finished and cancelled: reaped by the shut-down itself.
  EXPECT_EQ(PlayerAsyncRegistry::instance().count(), registered);
  if (PlayerAsyncRegistry::instance().count() != registered) worker->join();
  player_.drop();
  PlayerAsyncRegistry::instance().destroyDone();
  EXPECT_EQ(player_.fileSystemsDestroyed, 1);
}

// A host its workers' threads share, standing in for the player's link: it hands everything on to the player.
class SharedHost final : public BackgroundWorkerHost, public std::enable_shared_from_this<SharedHost> {
 public:
  SharedHost(TestPlayer& player, std::atomic<bool>& gone) : player_(player), gone_(gone) {}
  ~SharedHost() { gone_.store(true); }
  PlayerAsyncHost* asyncHost() override { return &player_; }
  BackgroundWorker* backgroundWorkerLink() override { return link_; }
  void setBackgroundWorkerLink(BackgroundWorker* worker) override { link_ = worker; }
  void postMessage(BackgroundWorker* sender, BackgroundMessage* message) override {
    player_.postMessage(sender, message);
  }
  storage::FileSystem* createFileSystem() override { return player_.createFileSystem(); }
  void destroyFileSystem(storage::FileSystem* fs) override { player_.destroyFileSystem(fs); }
  std::shared_ptr<BackgroundWorkerHost> shareForThread() override { return shared_from_this(); }

 private:
  TestPlayer& player_;
  std::atomic<bool>& gone_;
  BackgroundWorker* link_ = nullptr;
};

// A shared host let go of while a job runs stays until the worker's thread has made its last use of it: the
// completion and the file system's return still go through it.
TEST_F(BackgroundWorkerTest, TheThreadKeepsASharedHostUntilItsLastUse) {
  std::atomic<bool> hostGone{false};
  auto host = std::make_shared<SharedHost>(player_, hostGone);
  PlatformEvent gate, started;
  BackgroundWorker* worker = backgroundWorkerFor(*host);
  worker->enqueue(new TestJob(log_, 1, &gate, &started));
  ASSERT_FALSE(started.wait(kSafetyMs));
  host.reset();
  EXPECT_FALSE(hostGone.load());
  gate.signal();
  ASSERT_TRUE(player_.pumpOne());
  worker->cancelAndShutdown();  // the thread still waits for work, holding the host
  worker->join();
  EXPECT_TRUE(hostGone.load());
  EXPECT_EQ(player_.fileSystemsMade, 1);
  EXPECT_EQ(player_.fileSystemsDestroyed, 1);
  EXPECT_EQ(log_.snapshot(), (std::vector<std::string>{"run 1", "complete 1", "destroy 1"}));
  player_.drop();
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 1);
}

// A worker that shuts its thread down when cancelled, as the SQL connection's worker does, and tells when a
// cancel reaches it: at its lock (before the flag is set) or at its hook (after).
class CancelWatchingWorker final : public BackgroundWorker {
 public:
  using BackgroundWorker::BackgroundWorker;
  PlatformEvent cancelArrived;

 protected:
  UnwindableLock* cancelLock() override {
    cancelArrived.signal();
    return BackgroundWorker::cancelLock();
  }
  void onCancel() override {
    cancelArrived.signal();
    shutdown();
  }
};

// The player's shut-down walk cancels a worker whose thread is between its look at the cancelled flag and the
// completion's post. The cancel waits for the post: the completion is queued, and goes with the player's
// messages on the player's thread, instead of being refused and its job destroyed on the worker's thread.
TEST_F(BackgroundWorkerTest, AShutDownWalksCancelBetweenTheLookAndThePostWaitsForThePost) {
  player_.virtualClock = true;
  player_.refuseCancelled = true;
  auto* worker = new CancelWatchingWorker(player_);
  PlatformEvent posting;
  std::atomic<int> posts{0};
  player_.onPost = [&](BackgroundWorker*) {
    if (posts.fetch_add(1) != 0) return;
    posting.signal();
    // The walk's cancel is on its way: held at the lock this thread holds, or past its flag if not guarded.
    (void)worker->cancelArrived.wait(kSafetyMs);
  };
  ASSERT_TRUE(worker->start());
  worker->enqueue(new TestJob(log_, 1));
  ASSERT_FALSE(posting.wait(kSafetyMs));
  const int registered = PlayerAsyncRegistry::instance().count();
  PlayerAsyncRegistry::instance().shutDownPlayer(&player_);
  // The thread ended within the wait; the walk's reap took the worker.
  EXPECT_EQ(PlayerAsyncRegistry::instance().count(), registered - 1);
  EXPECT_EQ(posts.load(), 1);
  EXPECT_EQ(player_.waiting(), 1u);
  player_.drop();
  EXPECT_EQ(log_.snapshot(), (std::vector<std::string>{"run 1", "destroy 1"}));
  std::lock_guard<std::mutex> lock(log_.mutex);
  ASSERT_EQ(log_.destroyThreads.size(), 1u);
  EXPECT_TRUE(pthread_equal(log_.destroyThreads[0], pthread_self()));
}

// A worker the player's shut-down leaves behind tells every job it still holds that the player is gone: the
// running one and the queued ones at once, a job queued later as it arrives, and a job it kept after a cancel.
TEST_F(BackgroundWorkerTest, AbandoningThePlayerTellsEveryJobTheWorkerHolds) {
  auto* worker = new BackgroundWorker(player_);
  ASSERT_TRUE(worker->start());
  PlatformEvent gate, started;
  worker->enqueue(new TestJob(log_, 1, &gate, &started));
  worker->enqueue(new TestJob(log_, 2));
  ASSERT_FALSE(started.wait(kSafetyMs));
  worker->abandonPlayer();
  EXPECT_EQ(log_.snapshot(), (std::vector<std::string>{"gone 1", "gone 2"}));
  worker->enqueue(new TestJob(log_, 3));
  EXPECT_EQ(log_.snapshot().back(), "gone 3");
  worker->cancelAndShutdown();
  gate.signal();
  worker->join();
  // Job 1 ran after the cancel: kept by the worker, until it goes.
  auto* second = new BackgroundWorker(player_);
  ASSERT_TRUE(second->start());
  PlatformEvent gate2, started2;
  second->enqueue(new TestJob(log_, 4, &gate2, &started2));
  ASSERT_FALSE(started2.wait(kSafetyMs));
  second->cancelAndShutdown();
  gate2.signal();
  second->join();
  second->abandonPlayer();
  EXPECT_EQ(log_.snapshot().back(), "gone 4");
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 2);
  EXPECT_EQ(log_.snapshot(),
            (std::vector<std::string>{"gone 1", "gone 2", "gone 3", "cancel 1", "cancel 2", "destroy 2", "cancel 3",
                                      "destroy 3", "run 1", "cancel 4", "run 4", "gone 4", "destroy 1", "destroy 4"}));
  EXPECT_EQ(player_.waiting(), 0u);
}

// Shutdown while a job runs: the running job is told to cancel but still
// finishes; queued jobs are cancelled and destroyed without running. A
// worker only shut down posts the completion; a cancelled one keeps the job
// (its completion would be refused and the job destroyed on the worker's
// thread) until the registry destroys the worker, on the reaping thread.
class BackgroundWorkerShutdownTest : public BackgroundWorkerTest, public testing::WithParamInterface<bool> {};

TEST_P(BackgroundWorkerShutdownTest, RunningJobFinishesQueuedJobsAreDropped) {
  const bool cancelFirst = GetParam();
  auto* worker = new BackgroundWorker(player_);
  player_.link = worker;
  ASSERT_TRUE(worker->start());
  PlatformEvent gate, started;
  worker->enqueue(new TestJob(log_, 1, &gate, &started));
  worker->enqueue(new TestJob(log_, 2));
  worker->enqueue(new TestJob(log_, 3));
  ASSERT_FALSE(started.wait(kSafetyMs));
  if (cancelFirst) worker->cancelAndShutdown();
  else worker->shutdown();
  EXPECT_EQ(player_.link, nullptr);
  EXPECT_EQ(log_.snapshot(),
            (std::vector<std::string>{"cancel 1", "cancel 2", "destroy 2", "cancel 3", "destroy 3"}));
  gate.signal();
  if (!cancelFirst) {
    ASSERT_TRUE(player_.pumpOne());
  }
  worker->join();
  EXPECT_TRUE(worker->isFinished());
  auto events = log_.snapshot();
  std::vector<std::string> tail(events.begin() + 5, events.end());
  if (cancelFirst) {
    EXPECT_EQ(tail, (std::vector<std::string>{"run 1"}));
    EXPECT_EQ(player_.waiting(), 0u);
    EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 1);
    EXPECT_EQ(log_.snapshot().back(), "destroy 1");
    std::lock_guard<std::mutex> lock(log_.mutex);
    ASSERT_EQ(log_.destroyThreads.size(), 3u);
    EXPECT_TRUE(pthread_equal(log_.destroyThreads.back(), pthread_self()));
  } else {
    EXPECT_EQ(tail, (std::vector<std::string>{"run 1", "complete 1", "destroy 1"}));
    EXPECT_FALSE(worker->isDone());  // Not cancelled: its owner destroys it.
    delete worker;
  }
  // A job queued after shutdown is not run.
  EXPECT_EQ(player_.waiting(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ShutdownKinds, BackgroundWorkerShutdownTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("CancelAndShutdown") : std::string("Shutdown");
                         });

}  // namespace
}  // namespace qz
