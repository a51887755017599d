// The RTMFP controller on its own: a serverless connect on its "NetConnection"
// thread reports success once, queued tasks run there one per wake-up in
// order, synchronous calls block until the loop ran them and return at once
// when it is not running, and a stop ends (joins) the thread and forgets the
// peer ID; another endpoint's handshake over the loopback opens a session
// through the loop. Waits are on the notification sink's condition variable,
// on synchronous calls and on the peer's socket, with generous deadlines.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"

#include "ManagerHostTestSupport.h"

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

/// A second endpoint driven by the test on the host clock: its own socket
/// on 127.0.0.1 and session manager, stepped by hand.
class ControllerPeer : public rtmfp::RtmfpHost, public rtmfp::FlowEventSink {
 public:
  ControllerPeer() {
    sockaddr_in address{};
    fd = rtmfp::openLoopbackUdp(&address);
    adapter = new rtmfp::CryptoAdapter(rtmfp::KeyMode::Static, "peer.test", nullptr);
    codec = new rtmfp::FlowMetadataCodec(false);
    manager = new rtmfp::SessionManager(this, this, adapter, codec);
    interfaceId = manager->addInterface(rtmfp::kInterfaceIpv4);
  }
  ~ControllerPeer() override {
    work_.drop();
    manager->release();
    codec->release();
    adapter->release();
    if (fd >= 0) close(fd);
  }
  uint32_t now() override {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void postSend(int32_t type, rtmfp::RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t) override {
    return sendto(fd, data, length, 0, to, toLength) == static_cast<ssize_t>(length);
  }
  /// Runs what is ready, then waits up to 100 ms for a datagram.
  void step() {
    work_.run(manager, interfaceId);
    pollfd ready = {fd, POLLIN, 0};
    if (!work_.pending() && poll(&ready, 1, 100) <= 0) return;
    uint8_t buffer[9000];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n >= 0)
      manager->receiveDatagram(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), interfaceId);
  }

  int fd = -1;
  rtmfp::CryptoAdapter* adapter = nullptr;
  rtmfp::FlowMetadataCodec* codec = nullptr;
  rtmfp::SessionManager* manager = nullptr;
  int32_t interfaceId = -1;

 private:
  rtmfp::ManagerWorkQueue work_;
};

/// The discriminator naming a peer ID given in hexadecimal: option 15.
rtmfp::ByteBuffer* controllerDiscriminator(const std::string& hex) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(1 + hex.size() / 2), 0x0f};
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return new rtmfp::ByteBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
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

// The loop serves the library over its socket: another endpoint's handshake
// to this end's peer ID at its IPv4 port opens a session on both sides.
TEST(RtmfpControllerTest, AnotherEndpointsHandshakeOpensASessionThroughTheLoop) {
  ControllerRecords records;
  RtmfpController controller(records.sink());
  const std::string nearId = controller.nearIdText();
  ASSERT_TRUE(controller.start("rtmfp:"));
  waitControllerRunning(controller, records);
  const uint16_t port = controller.localPort(rtmfp::kInterfaceIpv4);
  ASSERT_NE(port, 0);

  ControllerPeer peer;
  ASSERT_GE(peer.fd, 0);
  rtmfp::Session* session = peer.manager->createSession();
  ASSERT_NE(session, nullptr);
  rtmfp::ByteBuffer* discriminator = controllerDiscriminator(nearId);
  ASSERT_TRUE(session->openAsInitiator(discriminator));
  discriminator->release();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  rtmfp::NetAddress address;
  address.setFromSockaddr(reinterpret_cast<const sockaddr*>(&to));
  ASSERT_TRUE(session->addCandidateAddress(address, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!session->isOpen() && std::chrono::steady_clock::now() < deadline) peer.step();
  ASSERT_TRUE(session->isOpen());

  int32_t sessions = -1;
  ASSERT_TRUE(controller.runOnNetworkThread([&] { sessions = controller.instance()->sessionCount(); }));
  EXPECT_EQ(sessions, 1);
  // The stop closes that session on the way out.
  controller.requestStop();
  EXPECT_EQ(controller.state(), RtmfpController::kStopped);
}

}  // namespace
}  // namespace qz::net
