// The RTMFP controller on its own: a serverless connect on its "NetConnection"
// thread reports success once, queued tasks run there one per wake-up in
// order, synchronous calls block until the loop ran them and return at once
// when it is not running, and a stop ends (joins) the thread and forgets the
// peer ID.
// Waits are on the notification sink's condition variable.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/p2p/RtmfpController.h"

namespace qz::net {
namespace {

/// Set when the thread that touched it ends: its thread-local objects are
/// destroyed before a join of that thread returns.
struct ControllerExitMark {
  std::atomic<bool>* ended = nullptr;
  ~ControllerExitMark() {
    if (ended) ended->store(true);
  }
};
thread_local ControllerExitMark tControllerExitMark;

/// The name of thread `tid` of this process.
std::string controllerThreadName(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

/// Collects the records and lets the test wait for them.
class ControllerRecords {
 public:
  RtmfpController::NotificationSink sink() {
    return [this](std::unique_ptr<RtmfpNotification> record) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(std::to_string(record->kind) + " " + record->code + "/" + record->level);
      changed_.notify_all();
    };
  }
  bool waitForCount(size_t n) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return lines_.size() >= n; });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

/// Waits for the connect's record (posted just before Running).
void waitControllerRunning(RtmfpController& controller, ControllerRecords& records) {
  ASSERT_TRUE(records.waitForCount(1));
  for (int i = 0; i < 1000000 && controller.state() != RtmfpController::kRunning; ++i) std::this_thread::yield();
  ASSERT_EQ(controller.state(), RtmfpController::kRunning);
}

/// The network thread's id, asked on it; `ended` is set when it ends.
pid_t controllerNetworkTid(RtmfpController& controller, std::atomic<bool>* ended) {
  pid_t tid = 0;
  EXPECT_TRUE(controller.runOnNetworkThread([&] {
    tid = gettid();
    tControllerExitMark.ended = ended;
  }));
  return tid;
}

TEST(RtmfpControllerTest, AServerlessUrlConnectsOnItsOwnThreadWhateverItsCase) {
  for (const char* url : {"rtmfp:", "RTMFP:", "Rtmfp:"}) {
    SCOPED_TRACE(url);
    ControllerRecords records;
    RtmfpController controller(records.sink());
    const std::string id = controller.nearIdText();
    EXPECT_EQ(id.size(), 64u) << "a peer ID is 32 bytes in hexadecimal";
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ASSERT_TRUE(controller.start(url));
    EXPECT_FALSE(controller.start(url)) << "one thread per controller";
    waitControllerRunning(controller, records);
    EXPECT_TRUE(controller.serverless());
    EXPECT_EQ(records.lines(), std::vector<std::string>{"10 NetConnection.Connect.Success/status"});
    std::atomic<bool> ended{false};
    const pid_t tid = controllerNetworkTid(controller, &ended);
    EXPECT_EQ(controllerThreadName(tid), "NetConnection");

    controller.requestStop();
    EXPECT_EQ(controller.state(), RtmfpController::kStopped);
    EXPECT_TRUE(ended.load()) << "the stop joined the thread";
    EXPECT_EQ(controller.nearIdText(), "");
    EXPECT_EQ(records.lines().size(), 1u) << "a stop reports nothing itself";
  }
}

TEST(RtmfpControllerTest, TasksRunInOrderOnTheNetworkThreadOnePerWakeUp) {
  ControllerRecords records;
  RtmfpController controller(records.sink());
  ASSERT_TRUE(controller.start("rtmfp:"));
  waitControllerRunning(controller, records);

  std::mutex lock;
  std::condition_variable done;
  std::vector<int> order;
  std::vector<uint32_t> runBefore;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(controller.postTask([&, i] {
      std::lock_guard<std::mutex> hold(lock);
      order.push_back(i);
      runBefore.push_back(controller.tasksRun());
      threads.push_back(std::this_thread::get_id());
      done.notify_all();
    }));
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(done.wait_for(hold, std::chrono::seconds(30), [&] { return order.size() == 5; }));
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // The count rises by one before each task runs: one task per turn.
  EXPECT_EQ(runBefore, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  for (const std::thread::id& t : threads) EXPECT_NE(t, std::this_thread::get_id());
}

TEST(RtmfpControllerTest, SynchronousCallsRunInOneLoopTurnOnlyWhileRunning) {
  ControllerRecords records;
  RtmfpController controller(records.sink());
  int result = -1;
  std::thread::id ranOn;
  auto call = [&] {
    result = 7;
    ranOn = std::this_thread::get_id();
  };
  EXPECT_FALSE(controller.runOnNetworkThread(call)) << "idle: nothing runs";
  EXPECT_EQ(result, -1);

  ASSERT_TRUE(controller.start("rtmfp:"));
  waitControllerRunning(controller, records);
  for (int round = 0; round < 20; ++round) {
    result = -1;
    ASSERT_TRUE(controller.runOnNetworkThread(call));
    EXPECT_EQ(result, 7) << "the call ran before it returned";
    EXPECT_NE(ranOn, std::this_thread::get_id());
  }

  controller.requestStop();
  result = -1;
  EXPECT_FALSE(controller.runOnNetworkThread(call)) << "stopped: nothing runs";
  EXPECT_EQ(result, -1) << "the result area is left as the caller set it";
}

TEST(RtmfpControllerTest, AControllerDestroyedWhileRunningEndsItsThread) {
  ControllerRecords records;
  std::atomic<bool> ended{false};
  {
    RtmfpController controller(records.sink());
    ASSERT_TRUE(controller.start("rtmfp:"));
    waitControllerRunning(controller, records);
    controllerNetworkTid(controller, &ended);
    // Work still queued at the end is dropped with the controller.
    for (int i = 0; i < 3; ++i) controller.postTask([] {});
  }
  EXPECT_TRUE(ended.load());
  // One that never started has nothing to end.
  { RtmfpController idle(records.sink()); }
  EXPECT_EQ(records.lines().size(), 1u);
}

}  // namespace
}  // namespace qz::net
