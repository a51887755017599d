#include "memory/base/PlatformSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "memory/base/BackgroundWorker.h"
#include "support/LoopbackPort.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

using namespace std::chrono_literals;

// Safety net only: every wait below ends as soon as its condition holds.
constexpr auto kPatience = 10s;

// The player fields the service pass reads, settable by the test.
struct FakePlayer : PlayerAsyncHost {
  // Either flag, or a nonzero count below, keeps the service pass from polling this player's
  // sockets.
  bool closing = false;
  bool aborted = false;
  int32_t modalPause = 0;
  int32_t frameHold = 0;
  // Selects the receive buffer: the cases below expect 1024 bytes for versions 0 and 8, and 65536
  // for version 9.
  int32_t swfVersion = 10;
  bool isClosing() const override { return closing; }
  bool isContentAborted() const override { return aborted; }
  int32_t modalPauseDepth() const override { return modalPause; }
  int32_t frameHoldCount() const override { return frameHold; }
  int32_t effectiveSwfVersion() const override { return swfVersion; }
};

// A concrete socket that records what the class would see.
class RecordingSocket : public PlatformSocket {
 public:
  explicit RecordingSocket(PlayerAsyncHost* player) : PlatformSocket(player) {}
  ~RecordingSocket() override = default;

  struct StateChange {
    int32_t state;
    // Value of `polls` when the change happened. Two changes with the same number took place
    // within one poll.
    int poll;
  };
  std::vector<StateChange> states;
  std::vector<int32_t> connectResults;  // the failed argument
  int closedEvents = 0;
  int receiveErrors = 0;
  std::vector<uint32_t> deliveries;     // sizes
  std::string received;
  int sendCalls = 0;
  int polls = 0;

  void setState(int32_t state, int32_t flag) override {
    // Compared before the base call, which updates state(); afterwards the two would be equal and
    // no change would be recorded.
    if (state != this->state()) states.push_back({state, polls});
    PlatformSocket::setState(state, flag);
  }
  void onConnectResult(int32_t failed, int32_t) override { connectResults.push_back(failed); }
  void onClosed(int32_t) override { ++closedEvents; }
  void onReceive(int32_t kind, const uint8_t* data, uint32_t length) override {
    // An error notice is counted and dropped here, so its data and length are not used.
    if (kind == kReceiveError) {
      ++receiveErrors;
      return;
    }
    deliveries.push_back(length);
    received.append(reinterpret_cast<const char*>(data), length);
  }
  int send(const void* data, uint32_t length) override {
    ++sendCalls;
    return PlatformSocket::send(data, length);
  }
  void poll() override {
    // Counted before the base poll runs, so state changes made during the first poll are recorded
    // with number 1.
    ++polls;
    PlatformSocket::poll();
  }
};

// A listening socket on 127.0.0.1 with an ephemeral port.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 8) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    // The port was left at 0 for the bind, so the kernel chose one; it has to be read back from
    // the socket.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() {
    for (int fd : accepted_) ::close(fd);
    for (int fd : fillers_) ::close(fd);
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  SocketAddress address() const { return SocketAddress::fromNumeric("127.0.0.1", port_); }

  /// Waits for and accepts one connection; -1 when none came.
  int accept() {
    // Waiting in poll first bounds the wait. A plain accept would block the test for good if no
    // connection came.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) != 1) {
      return -1;
    }
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }
  /// With a backlog of 0, one unaccepted connection fills the accept queue:
  /// a further connect then hangs in the handshake.
  void fillAcceptQueue() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    // This blocking connect returns when the kernel has finished the handshake, although nobody
    // accepts the connection.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The descriptor stays open until the listener is destroyed, so the connection keeps its place
    // in the queue.
    fillers_.push_back(fd);
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<int> accepted_;
  std::vector<int> fillers_;
};

// Checks the condition before the deadline, so one that already holds returns at once, without
// sleeping. Returns false when it still fails after kPatience; callers must test the result.
bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The injectable time-out clock; counts reads so a test knows the connect
// thread has taken its start time.
std::atomic<int32_t> gFakeNow{0};
std::atomic<int> gFakeReads{0};
int32_t fakeClock() {
  // Counted on the connect thread and read on the test's thread, hence the atomics.
  gFakeReads.fetch_add(1);
  return gFakeNow.load();
}

// Fixture for the socket tests. It remembers sockets in sockets_ but does not own them:
// PlayerAsyncRegistry deletes them in destroyDone(). A test that reclaims its sockets itself must
// clear sockets_ first, or TearDown would use deleted objects.
class PlatformSocketTest : public test::TestHeapFixture {
 protected:
  void TearDown() override {
    // Close everything, let the connect threads end, reclaim the sockets.
    for (RecordingSocket* s : sockets_) {
      // Both calls are needed: close() wakes a connect that still hangs, and cancel() marks the
      // socket for the registry to reclaim.
      s->close();
      s->cancel();
    }
    // The registry leaves a socket alone while its connect thread runs, so destroyDone() before
    // this wait could leave sockets behind when the heap fixture is torn down.
    for (RecordingSocket* s : sockets_) EXPECT_TRUE(waitFor([s] { return s->isIdle(); }));
    PlayerAsyncRegistry::instance().destroyDone();
    sockets_.clear();
    // This setting is global and NagleChoice changes it; the next test must start from false.
    publishAppDescriptorBefore50_2(false);
    test::TestHeapFixture::TearDown();
  }

  RecordingSocket* makeSocket(PlayerAsyncHost* player = nullptr) {
    auto* s = new RecordingSocket(player ? player : &player_);
    sockets_.push_back(s);
    return s;
  }

  /// Runs service passes until `condition` holds (or patience runs out).
  bool serviceUntil(const std::function<bool()>& condition, FakePlayer* player = nullptr) {
    FakePlayer* p = player ? player : &player_;
    return waitFor([&] {
      // The pass comes before the check, so at least one pass runs even if the condition already
      // holds.
      p->serviceAsyncObjects();
      return condition();
    });
  }

  // Connects by name and returns the socket once it is connected, with the accepted end in *peer.
  // Failures are recorded with EXPECT, as ASSERT cannot be used in a function that returns a
  // value, so *peer may be -1 on return.
  RecordingSocket* connectedSocket(LoopbackListener& listener, int* peer) {
    RecordingSocket* s = makeSocket();
    EXPECT_TRUE(s->connect("127.0.0.1", listener.port(), false));
    *peer = listener.accept();
    EXPECT_GE(*peer, 0);
    EXPECT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kConnected; }));
    return s;
  }

  FakePlayer player_;
  std::vector<RecordingSocket*> sockets_;
};

struct NumericCase {
  const char* text;
  int family;  // 0: not a numeric address
};

class SocketAddressText : public testing::TestWithParam<NumericCase> {};

TEST_P(SocketAddressText, OnlyNumericAddressesMakeAValidAddress) {
  const NumericCase c = GetParam();
  const SocketAddress a = SocketAddress::fromNumeric(c.text, 4321);
  // The expected family also serves as the expected validity, since 0 stands for text that is no
  // address.
  EXPECT_EQ(a.valid(), c.family != 0);
  EXPECT_EQ(a.family(), c.family);
  if (c.family == AF_INET) {
    EXPECT_EQ(a.length(), sizeof(sockaddr_in));
    // The port is stored in network byte order, so it is converted before comparing.
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(a.address())->sin_port), 4321);
  } else if (c.family == AF_INET6) {
    EXPECT_EQ(a.length(), sizeof(sockaddr_in6));
  } else {
    EXPECT_EQ(a.length(), 0u);
  }
}

// A host name is not looked up, an octet above 255 or a port suffix spoils the address, and null
// and empty text are answered as invalid too.
INSTANTIATE_TEST_SUITE_P(Texts, SocketAddressText,
                         testing::Values(NumericCase{"127.0.0.1", AF_INET}, NumericCase{"::1", AF_INET6},
                                         NumericCase{"localhost", 0}, NumericCase{"", 0},
                                         NumericCase{nullptr, 0}, NumericCase{"999.0.0.1", 0},
                                         NumericCase{"127.0.0.1:80", 0}));

TEST_F(PlatformSocketTest, ConnectByNameIsSeenAsStateTwoThenThreeInOnePoll) {
  LoopbackListener listener;
  RecordingSocket* s = makeSocket();
  ASSERT_TRUE(s->connect("127.0.0.1", listener.port(), false));
  // No pass has run yet, so the state is still the one connect() set, however quickly the thread
  // finishes.
  EXPECT_EQ(s->state(), SocketBase::kConnectingByName);
  ASSERT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kConnected; }));

  ASSERT_EQ(s->states.size(), 3u);
  EXPECT_EQ(s->states[0].state, SocketBase::kConnectingByName);
  EXPECT_EQ(s->states[1].state, SocketBase::kConnectingToAddress);
  EXPECT_EQ(s->states[2].state, SocketBase::kConnected);
  // The poll that finds the connect finished steps through both states, so a subclass sees
  // kConnectingToAddress even though the address is already connected.
  EXPECT_EQ(s->states[1].poll, s->states[2].poll);
  EXPECT_EQ(s->connectResults, std::vector<int32_t>{0});
  EXPECT_TRUE(waitFor([s] { return s->isIdle(); }));

  // The address record holds the address actually connected to.
  const SocketAddress connectedTo = s->address();
  ASSERT_TRUE(connectedTo.valid());
  EXPECT_EQ(connectedTo.family(), AF_INET);
  EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in*>(connectedTo.address())->sin_port),
            listener.port());

  PryleString text;
  int family = -1;
  EXPECT_TRUE(s->remoteAddress(text, family));
  EXPECT_STREQ(text.text(), "127.0.0.1");
  EXPECT_EQ(family, AF_INET);
  EXPECT_EQ(s->remotePort(), listener.port());
  EXPECT_TRUE(s->localAddress(text, family));
  EXPECT_STREQ(text.text(), "127.0.0.1");
  EXPECT_NE(s->localPort(), 0);
  // After connecting, the descriptor is non-blocking, so reads and writes made by a poll do not
  // stall the player.
  EXPECT_FALSE(s->handle().isBlocking());
}

TEST_F(PlatformSocketTest, Ipv6LoopbackAddressesAndPorts) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // Machines without IPv6 loopback fail at one of these steps; the test is then skipped rather
  // than failed.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const uint16_t port = ntohs(a.sin6_port);
  RecordingSocket* s = makeSocket();
  ASSERT_TRUE(s->connectToAddress(SocketAddress::fromNumeric("::1", port), "::1", port, false));
  EXPECT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kConnected; }));
  PryleString text;
  int family = 0;
  EXPECT_TRUE(s->remoteAddress(text, family));
  EXPECT_STREQ(text.text(), "::1");
  EXPECT_EQ(family, AF_INET6);
  EXPECT_EQ(s->remotePort(), port);
  ::close(fd);
}

TEST_F(PlatformSocketTest, AddressQueriesWithoutAConnectionAnswerEmpty) {
  RecordingSocket* s = makeSocket();
  // Filled with other values first, to show that a failed query overwrites both outputs instead of
  // leaving them.
  PryleString text("stale");
  int family = -1;
  EXPECT_FALSE(s->localAddress(text, family));
  EXPECT_STREQ(text.text(), "");
  EXPECT_EQ(family, 0);
  EXPECT_FALSE(s->remoteAddress(text, family));
  EXPECT_EQ(s->localPort(), 0);
  EXPECT_EQ(s->remotePort(), 0);
  // The requested port reads -1 before any connect, while the two queries about a live connection
  // answer 0.
  EXPECT_EQ(s->port(), -1);
  EXPECT_LT(s->send("x", 1), 0);
}

TEST_F(PlatformSocketTest, SecondConnectIsRefusedButConnectToAddressIsAccepted) {
  LoopbackListener listener;
  RecordingSocket* s = makeSocket();
  ASSERT_TRUE(s->connect("127.0.0.1", listener.port(), false));
  // Refused while the first request is pending, and again below once connected. The port of the
  // first request stays in place.
  EXPECT_FALSE(s->connect("127.0.0.1", listener.port(), false));
  EXPECT_EQ(s->port(), listener.port());
  ASSERT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kConnected; }));
  EXPECT_FALSE(s->connect("127.0.0.1", listener.port(), false));
  ASSERT_TRUE(waitFor([s] { return s->isIdle(); }));
  // Wait for the first thread to be fully gone before the next request.
  ASSERT_TRUE(waitFor([s] { return !s->connectThread().isRunning(); }));

  LoopbackListener other;
  EXPECT_TRUE(s->connectToAddress(other.address(), "127.0.0.1", other.port(), true));
  // The state leaves kConnected at once, so the wait below cannot be satisfied by the old
  // connection.
  EXPECT_EQ(s->state(), SocketBase::kConnectingToAddress);
  EXPECT_TRUE(s->addressGiven());
  ASSERT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kConnected; }));
  EXPECT_EQ(s->remotePort(), other.port());
}

TEST_F(PlatformSocketTest, RequestWhileAConnectHangsIsServedByTheSameThreadAndAloneReports) {
  LoopbackListener hanging(0);
  // With the queue full, the first connect stays in its handshake, so the second request arrives
  // while the thread is busy with it.
  hanging.fillAcceptQueue();
  LoopbackListener good;
  RecordingSocket* s = makeSocket();
  ASSERT_TRUE(s->connectToAddress(hanging.address(), "127.0.0.1", hanging.port(), false));
  ASSERT_TRUE(s->connectToAddress(good.address(), "127.0.0.1", good.port(), false));
  ASSERT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kConnected; }));
  EXPECT_EQ(s->remotePort(), good.port());
  EXPECT_EQ(s->connectResults, std::vector<int32_t>{0});  // the stale attempt never reports
  EXPECT_TRUE(waitFor([s] { return s->isIdle(); }));
  // Extra passes give a late result from the abandoned attempt the chance to show up.
  for (int i = 0; i < 3; ++i) player_.serviceAsyncObjects();
  EXPECT_EQ(s->connectResults, std::vector<int32_t>{0});
  EXPECT_EQ(s->state(), SocketBase::kConnected);
}

TEST_F(PlatformSocketTest, RefusedConnectReportsFailureAndTheSocketIsReclaimed) {
  RecordingSocket* s = makeSocket();
  // Nothing is expected to listen on this port, so loopback refuses the connect quickly instead of
  // letting it hang.
  ASSERT_TRUE(s->connect("127.0.0.1", test::freeLoopbackPort(), false));
  ASSERT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kClosed; }));
  EXPECT_EQ(s->connectResults, std::vector<int32_t>{1});
  // A connect that fails is reported through onConnectResult; onClosed is for a connection that
  // had been made.
  EXPECT_EQ(s->closedEvents, 0);
  EXPECT_TRUE(s->isCancelled());
  EXPECT_TRUE(waitFor([s] { return s->isIdle(); }));
  // destroyDone() deletes the socket, so TearDown must not find it in the list.
  sockets_.clear();
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 1);
}

TEST_F(PlatformSocketTest, EmptyHostAndBadPortFail) {
  RecordingSocket* badPort = makeSocket();
  // Ports end at 65535. connect() still accepts the request, as it does the empty host below, and
  // the failure arrives through a later poll.
  ASSERT_TRUE(badPort->connect("127.0.0.1", 70000, false));
  RecordingSocket* badHost = makeSocket();
  ASSERT_TRUE(badHost->connect("", 80, false));
  ASSERT_TRUE(serviceUntil([&] {
    return badPort->state() == SocketBase::kClosed && badHost->state() == SocketBase::kClosed;
  }));
  EXPECT_EQ(badPort->connectResults, std::vector<int32_t>{1});
  EXPECT_EQ(badHost->connectResults, std::vector<int32_t>{1});
}

// Start times near the wrap of the 2^31 clock: the time-out is 15000 ms of
// elapsed time wherever the start falls.
class ConnectTimeOut : public PlatformSocketTest, public testing::WithParamInterface<int32_t> {};

TEST_P(ConnectTimeOut, ReportedOnlyAfter15000MsEvenAcrossTheClockWrap) {
  LoopbackListener listener(0);
  listener.fillAcceptQueue();
  const int32_t start = GetParam();
  auto at = [start](int64_t delta) {
    // Adds in 64 bits and keeps 31, as the clock wraps. From 0x7FFFFFFF - 4999, which is 2^31 -
    // 5000, a delta of 15001 gives 10001, a smaller number than the start.
    return static_cast<int32_t>((int64_t{start} + delta) & 0x7FFFFFFF);
  };
  gFakeNow = start;
  gFakeReads = 0;
  RecordingSocket* s = makeSocket();
  // Must come before the connect, whose thread reads the clock for its start time.
  s->setClock(&fakeClock);
  ASSERT_TRUE(s->connectToAddress(listener.address(), "127.0.0.1", listener.port(), false));
  ASSERT_TRUE(waitFor([] { return gFakeReads.load() >= 1; }));  // start time taken

  // Exactly 15000 ms is still in time; the time-out needs 15001.
  for (int64_t delta : {int64_t{0}, int64_t{1}, int64_t{14999}, int64_t{15000}}) {
    gFakeNow = at(delta);
    player_.serviceAsyncObjects();
    ASSERT_EQ(s->state(), SocketBase::kConnectingToAddress) << "after " << delta << " ms";
  }
  // Without this the checks above could pass for a connect that had already ended by itself.
  ASSERT_TRUE(s->connectThread().isRunning());  // the connect hangs in the handshake
  // The connect thread stores its start just after the read the test waited
  // for: under load a pass can come between the two and see no start yet.
  gFakeNow = at(15001);
  EXPECT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kClosed; }));
  EXPECT_EQ(s->connectResults, std::vector<int32_t>{1});
  EXPECT_TRUE(s->isCancelled());
  EXPECT_TRUE(s->handle().closing());

  // Closing woke the hanging connect: the thread ends, nothing more is
  // reported, and only then can the registry reclaim the socket.
  ASSERT_TRUE(waitFor([s] { return s->isIdle(); }));
  player_.serviceAsyncObjects();
  EXPECT_EQ(s->connectResults, std::vector<int32_t>{1});
  sockets_.clear();
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 1);
}

// An ordinary start, one that wraps 5000 ms into the wait, one that wraps after the first
// millisecond, and 0, which must be timed like any other start.
INSTANTIATE_TEST_SUITE_P(StartTimes, ConnectTimeOut,
                         testing::Values(1000, 0x7FFFFFFF - 4999, 0x7FFFFFFF, 0));

TEST_F(PlatformSocketTest, RegistryKeepsACancelledSocketWhileItsConnectThreadRuns) {
  LoopbackListener listener(0);
  listener.fillAcceptQueue();
  RecordingSocket* s = makeSocket();
  ASSERT_TRUE(s->connectToAddress(listener.address(), "127.0.0.1", listener.port(), false));
  // Cancelling does not stop the thread, which still uses the socket, so isDone() stays false and
  // the registry reclaims nothing.
  s->cancel();
  EXPECT_FALSE(s->isDone());
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 0);
  s->close();  // wakes the connect
  ASSERT_TRUE(waitFor([s] { return s->isIdle(); }));
  sockets_.clear();
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 1);
}

TEST_F(PlatformSocketTest, WritesAndReadsThroughThePoll) {
  LoopbackListener listener;
  int peer = -1;
  RecordingSocket* s = connectedSocket(listener, &peer);
  ASSERT_GE(peer, 0);

  s->queueOutput("hello", 5);
  // queueOutput() only stores the bytes; the next pass sends them.
  EXPECT_EQ(s->queuedBytes(), 5u);
  player_.serviceAsyncObjects();
  EXPECT_EQ(s->queuedBytes(), 0u);
  // Zeroed so that the five received bytes form a terminated string for the comparison.
  char buffer[16] = {};
  pollfd p{peer, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  ASSERT_EQ(::recv(peer, buffer, sizeof buffer, 0), 5);
  EXPECT_STREQ(buffer, "hello");

  ASSERT_EQ(::send(peer, "world", 5, 0), 5);
  // The bytes may arrive after the first pass, or in pieces, so passes repeat until five have
  // come.
  ASSERT_TRUE(serviceUntil([s] { return s->received.size() >= 5; }));
  EXPECT_EQ(s->received, "world");
  EXPECT_EQ(s->state(), SocketBase::kConnected);
  EXPECT_EQ(s->receiveErrors, 0);
}

// One burst of data: the content version, the bytes the peer sends, and the most that a single
// poll may deliver.
struct BurstCase {
  int32_t swfVersion;
  size_t bytes;
  uint32_t perPoll;
};

class ReceiveBuffer : public PlatformSocketTest, public testing::WithParamInterface<BurstCase> {};

TEST_P(ReceiveBuffer, OnePollReadsAtMostOneBufferForTheContentVersion) {
  const BurstCase c = GetParam();
  player_.swfVersion = c.swfVersion;
  LoopbackListener listener;
  int peer = -1;
  RecordingSocket* s = connectedSocket(listener, &peer);
  std::string burst(c.bytes, '\0');
  // The letters repeat every 26 bytes, which divides neither 1024 nor 65536, so a lost, repeated
  // or swapped buffer changes the text.
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>('a' + i % 26);
  // The peer writes from its own thread because a large burst can fill the socket buffers. Its
  // send then blocks until passes on this thread have read some of it.
  std::thread writer([&] {
    size_t off = 0;
    while (off < burst.size()) {
      const ssize_t n = ::send(peer, burst.data() + off, burst.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  });
  const bool all = serviceUntil([&] { return s->received.size() >= c.bytes; });
  // Joined before the assertion: returning early with a joinable std::thread would end the whole
  // process.
  writer.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(s->received, burst);
  // The size divided by the buffer, rounded up: 3000 bytes at 1024 need at least (3000 + 1023) /
  // 1024 = 3 deliveries. More are fine, as a poll may find only part of the data.
  ASSERT_GE(s->deliveries.size(), (c.bytes + c.perPoll - 1) / c.perPoll);
  for (uint32_t size : s->deliveries) {
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, c.perPoll);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ReceiveBuffer,
                         testing::Values(BurstCase{8, 3000, 1024}, BurstCase{9, 100000, 65536},
                                         BurstCase{0, 2048, 1024}));

TEST_F(PlatformSocketTest, PeerCloseClosesTheSocketWithoutAnEmptyDelivery) {
  LoopbackListener listener;
  int peer = -1;
  RecordingSocket* s = connectedSocket(listener, &peer);
  ::shutdown(peer, SHUT_WR);
  ASSERT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kClosed; }));
  EXPECT_EQ(s->closedEvents, 1);
  // The end of the stream reads as zero bytes, which must become onClosed rather than a delivery
  // of length 0.
  EXPECT_TRUE(s->deliveries.empty());
  EXPECT_EQ(s->connectResults, std::vector<int32_t>{0});  // only the connect
  EXPECT_TRUE(s->isCancelled());
  EXPECT_FALSE(s->handle().isOpen());
}

TEST_F(PlatformSocketTest, PendingSocketErrorEndsTheConnectionBeforeAnyOutput) {
  LoopbackListener listener;
  int peer = -1;
  RecordingSocket* s = connectedSocket(listener, &peer);
  // The peer resets the connection.
  const linger reset{1, 0};
  // Lingering for zero seconds makes close() send a reset instead of the usual orderly end.
  ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  ::close(peer);
  // Waits until the reset has reached this end; otherwise the single pass below might still see a
  // healthy connection and send.
  pollfd p{s->handle().descriptor(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  ASSERT_TRUE(p.revents & (POLLERR | POLLHUP));

  s->queueOutput("lost", 4);
  player_.serviceAsyncObjects();
  EXPECT_EQ(s->state(), SocketBase::kClosed);
  EXPECT_EQ(s->closedEvents, 1);
  // The queued bytes were not even tried: the poll looks at the pending error before it writes.
  EXPECT_EQ(s->sendCalls, 0);
  EXPECT_TRUE(s->deliveries.empty());
}

// Player conditions under which no socket of the player is polled.
struct Pause {
  const char* name;
  // Sets one condition on the player. The cases pass lambdas without captures, which convert to
  // this pointer type.
  void (*apply)(FakePlayer&);
};

class NoPollWhile : public PlatformSocketTest, public testing::WithParamInterface<Pause> {};

TEST_P(NoPollWhile, ConnectResultWaitsUntilThePlayerResumes) {
  LoopbackListener listener;
  RecordingSocket* a = makeSocket();
  RecordingSocket* b = makeSocket();
  // Applied before connecting, so no pass can have delivered a result beforehand.
  GetParam().apply(player_);
  ASSERT_TRUE(a->connect("127.0.0.1", listener.port(), false));
  ASSERT_TRUE(b->connect("127.0.0.1", listener.port(), false));
  // The connect threads finish; their results wait.
  ASSERT_TRUE(waitFor([&] { return a->isIdle() && b->isIdle(); }));
  for (int i = 0; i < 3; ++i) player_.serviceAsyncObjects();
  EXPECT_EQ(a->polls + b->polls, 0);
  // The threads have finished, yet the state stands still, because it is a poll that moves it on.
  EXPECT_EQ(a->state(), SocketBase::kConnectingByName);
  EXPECT_EQ(b->state(), SocketBase::kConnectingByName);

  // Assigning defaults lifts the condition while the player keeps its address, which the sockets
  // hold.
  player_ = FakePlayer{};
  // One pass is enough for both, since their results were already waiting.
  player_.serviceAsyncObjects();
  EXPECT_EQ(a->state(), SocketBase::kConnected);
  EXPECT_EQ(b->state(), SocketBase::kConnected);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, NoPollWhile,
    testing::Values(Pause{"ModalPause", [](FakePlayer& p) { p.modalPause = 1; }},
                    Pause{"FrameHold", [](FakePlayer& p) { p.frameHold = 2; }},
                    Pause{"Closing", [](FakePlayer& p) { p.closing = true; }},
                    Pause{"ContentAborted", [](FakePlayer& p) { p.aborted = true; }}),
    [](const testing::TestParamInfo<Pause>& info) { return std::string(info.param.name); });

TEST_F(PlatformSocketTest, ServicePassPollsOnlyThisPlayersLiveSockets) {
  LoopbackListener listener;
  FakePlayer other;
  RecordingSocket* mine = makeSocket();
  RecordingSocket* theirs = makeSocket(&other);
  RecordingSocket* cancelled = makeSocket();
  // Cancelled but not yet reclaimed, so the registry still holds it and the pass has to step over
  // it.
  cancelled->cancel();
  player_.serviceAsyncObjects();
  EXPECT_EQ(mine->polls, 1);
  EXPECT_EQ(theirs->polls, 0);
  EXPECT_EQ(cancelled->polls, 0);
  other.serviceAsyncObjects();
  EXPECT_EQ(theirs->polls, 1);
}

int noDelayOf(RecordingSocket* s) {
  int value = -1;
  socklen_t len = sizeof value;
  ::getsockopt(s->handle().descriptor(), IPPROTO_TCP, TCP_NODELAY, &value, &len);
  // Reduced to 0 or 1 so that it compares equal to the expected bool.
  return value != 0;
}

// One way of connecting, the caller's wish to keep Nagle's algorithm, whether the application
// descriptor is an old one, and whether TCP_NODELAY should end up set.
struct NagleCase {
  bool byName;
  bool keepNagle;
  bool oldDescriptor;
  bool expectNoDelay;
};

class NagleChoice : public PlatformSocketTest, public testing::WithParamInterface<NagleCase> {};

TEST_P(NagleChoice, NoDelayFollowsTheFlagExceptByNameForOldDescriptors) {
  const NagleCase c = GetParam();
  // Set before the connect, so that the whole connect sees the same value; TearDown puts it back
  // to false.
  publishAppDescriptorBefore50_2(c.oldDescriptor);
  LoopbackListener listener;
  RecordingSocket* s = makeSocket();
  if (c.byName) {
    ASSERT_TRUE(s->connect("127.0.0.1", listener.port(), c.keepNagle));
  } else {
    ASSERT_TRUE(s->connectToAddress(listener.address(), "127.0.0.1", listener.port(), c.keepNagle));
  }
  ASSERT_TRUE(serviceUntil([s] { return s->state() == SocketBase::kConnected; }));
  EXPECT_EQ(noDelayOf(s), c.expectNoDelay);
}

// The third case is the exception: by name with an old descriptor, the wish to keep Nagle is
// ignored and TCP_NODELAY is set. The fourth asks the same by address, and there the wish is
// honoured.
INSTANTIATE_TEST_SUITE_P(Cases, NagleChoice,
                         testing::Values(NagleCase{true, false, false, true},
                                         NagleCase{true, true, false, false},
                                         NagleCase{true, true, true, true},
                                         NagleCase{false, true, true, false},
                                         NagleCase{false, false, true, true}));


// ---- The service pass and what its events do -------------------------------

// A socket that counts its polls and runs a test's handler from its next poll, as the events a poll raises run
// script. Its counts live with the test, so they outlast it.
class WalkSocket final : public SocketBase {
 public:
  WalkSocket(PlayerAsyncHost* player, int* polls, bool* deleted) : SocketBase(player), polls_(polls), deleted_(deleted) {}
  ~WalkSocket() override { *deleted_ = true; }
  int send(const void*, uint32_t) override { return -1; }
  void close() override {}
  void poll() override {
    // Taken out and cleared before it runs, so the handler runs once and may set a new onPoll for
    // a later poll without replacing itself while running.
    std::function<void()> handler = std::move(onPoll);
    onPoll = nullptr;
    if (handler) handler();
    // Uses a member after the handler, so the socket must outlive its own event even when that
    // event shuts the player down.
    ++*polls_;
  }
  std::function<void()> onPoll;

 private:
  int* polls_;
  bool* deleted_;
};

// A worker's host that posts as the player does: under the registry lock.
class LockingHost final : public BackgroundWorkerHost {
 public:
  explicit LockingHost(PlayerAsyncHost* player) : player_(player) {}
  ~LockingHost() {
    // Posted messages are kept and not delivered, so the host deletes them at the end.
    for (BackgroundMessage* m : messages_) delete m;
  }
  PlayerAsyncHost* asyncHost() override { return player_; }
  BackgroundWorker* backgroundWorkerLink() override { return nullptr; }
  void setBackgroundWorkerLink(BackgroundWorker*) override {}
  void postMessage(BackgroundWorker*, BackgroundMessage* message) override {
    {
      // The registry lock is taken first, then the host's own mutex. A post therefore waits for as
      // long as another thread holds the registry lock.
      ScopedCriticalSection guard(PlayerAsyncRegistry::instance().lock());
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(message);
    }
    // Signalled after both locks are released and the message is stored, so a woken waiter can
    // count it at once.
    posted.signal();
  }
  storage::FileSystem* createFileSystem() override { return nullptr; }
  void destroyFileSystem(storage::FileSystem*) override {}
  size_t postedCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  PlatformEvent posted;

 private:
  PlayerAsyncHost* player_;
  std::mutex mutex_;
  std::vector<BackgroundMessage*> messages_;
};

struct NoteMessage final : BackgroundMessage {
  void deliver() override {}
};

// Posts once, from its first wait, under its queue lock: as a database worker answers a cancel.
class PostingWorker final : public BackgroundWorker {
 public:
  using BackgroundWorker::BackgroundWorker;

 protected:
  void beforeWait() override {
    // beforeWait() can run again on later waits; one post is enough, and the test expects a count
    // of exactly 1.
    if (posted_) return;
    posted_ = true;
    host().postMessage(this, new NoteMessage);
  }

 private:
  bool posted_ = false;  // its thread's
};

constexpr uint32_t kPatienceMs = 10000;

class ServicePassTest : public test::TestHeapFixture {
 protected:
  void TearDown() override {
    // The helper may still be waiting for the registry lock or be reaping sockets, so it ends
    // before the worker and the sockets are dealt with.
    if (helper.joinable()) helper.join();
    if (worker) {
      worker->cancelAndShutdown();
      worker->join();
    }
    // Sockets already reaped still have their pointers in the array; the deleted flags, which live
    // in the fixture, tell which must not be touched.
    for (int i = 0; i < 4; ++i)
      if (sockets[i] && !deleted[i]) sockets[i]->cancel();
    PlayerAsyncRegistry::instance().destroyDone();
    test::TestHeapFixture::TearDown();
  }

 public:
  // The table's handlers reach these.
  WalkSocket* make(int i) { return sockets[i] = new WalkSocket(&player, &polls[i], &deleted[i]); }
  // Whether `task` ends on another thread while the pass is inside an event (the task needs the registry
  // lock). Joined by the teardown: a pass that holds the lock lets it end only after the event.
  bool endsOnAnotherThread(std::function<void()> task) {
    helper = std::thread([this, task = std::move(task)] {
      task();
      helperDone.signal();
    });
    // wait() returns true when the time runs out, so the result is negated: true means that the
    // task finished.
    return !helperDone.wait(kPatienceMs);
  }

  FakePlayer player;
  std::array<WalkSocket*, 4> sockets{};
  std::array<int, 4> polls{};
  std::array<bool, 4> deleted{};
  // Takes the player's address and is declared after it, so it is destroyed first.
  LockingHost host{&player};
  BackgroundWorker* worker = nullptr;
  std::thread helper;
  PlatformEvent helperDone;
};

// What the newest socket's event does during the pass, and the polls of sockets 0..3 (0 oldest; 3 made by the
// event, if at all) after the pass and after one more.
struct WalkCase {
  const char* name;
  std::function<void(ServicePassTest&)> duringEvent;
  std::array<int, 4> afterFirst;
  std::array<int, 4> afterSecond;
};

// Lets the test framework print a case by its name rather than as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class ServicePass : public ServicePassTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(ServicePass, AnEventMayOpenCloseOrPostAndEverySocketIsPolledOnce) {
  const WalkCase& c = GetParam();
  // Creation order matters: the newest socket is polled first, so the event of socket 2 runs while
  // 1 and 0 still have their turn to come.
  make(0);
  make(1);
  make(2)->onPoll = [this, &c] { c.duringEvent(*this); };
  player.serviceAsyncObjects();
  EXPECT_EQ(polls, c.afterFirst);
  // Reaps whatever the event closed, so the second pass runs over the sockets that remain.
  PlayerAsyncRegistry::instance().destroyDone();
  player.serviceAsyncObjects();
  EXPECT_EQ(polls, c.afterSecond);
}

INSTANTIATE_TEST_SUITE_P(
    Events, ServicePass,
    testing::Values(
        WalkCase{"ClosesAnOlderSocket", [](ServicePassTest& t) { t.sockets[1]->cancel(); }, {1, 0, 1, 0},
                 {2, 0, 2, 0}},
        // Made during the pass: polled from the next one on.
        WalkCase{"OpensASocket", [](ServicePassTest& t) { t.make(3); }, {1, 1, 1, 0}, {2, 2, 2, 1}},
        // Another thread's reap finds the closed socket held by the pass, and deletes it once the pass is over.
        WalkCase{"ClosesASocketAnotherThreadReaps",
                 [](ServicePassTest& t) {
                   // Socket 0 is the oldest and has not been polled yet in this pass; cancelled
                   // now, its count stays 0 in both rows.
                   t.sockets[0]->cancel();
                   EXPECT_TRUE(t.endsOnAnotherThread([] { PlayerAsyncRegistry::instance().destroyDone(); }));
                   EXPECT_FALSE(t.deleted[0]);
                 },
                 {0, 1, 1, 0}, {0, 2, 2, 0}},
        // The worker posts holding its queue lock; the event waits for that post, then takes the queue lock.
        // With the registry lock held by the pass, the two threads would wait for each other.
        WalkCase{"StartsAWorkerThatPosts",
                 [](ServicePassTest& t) {
                   t.worker = new PostingWorker(t.host);
                   // The worker's thread posts before its first wait, so the post needs the
                   // registry lock while this event is still inside the pass.
                   ASSERT_TRUE(t.worker->start());
                   ASSERT_FALSE(t.host.posted.wait(kPatienceMs)) << "the worker's post waits for the pass";
                   EXPECT_TRUE(t.worker->isIdle());
                   EXPECT_EQ(t.host.postedCount(), 1u);
                 },
                 {1, 1, 1, 0}, {2, 2, 2, 0}}),
    [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// An event that shuts its player down: the pass stops, and the objects that shut-down left to the pass (it
// holds them) go once it is over, the polled one included.
TEST_F(ServicePassTest, AnEventThatShutsThePlayerDownEndsThePassAndItsObjectsGoAfterIt) {
  make(0);
  make(1);
  make(2)->onPoll = [this] {
    // Set before the shut-down, so the pass finds the player closing when the handler returns.
    player.closing = true;
    PlayerAsyncRegistry::instance().shutDownPlayer(&player);
    EXPECT_FALSE(deleted[2]);
  };
  player.serviceAsyncObjects();
  // Sockets 1 and 0 were due after socket 2 but get no poll. Socket 2 still counts 1, because the
  // count is raised after its handler returns.
  EXPECT_EQ(polls, (std::array<int, 4>{0, 0, 1, 0}));
  // No destroyDone() is called here: the pass itself deletes the three sockets as it ends. The
  // fourth was not made, so its flag stays false.
  EXPECT_EQ(deleted, (std::array<bool, 4>{true, true, true, false}));
}

}  // namespace
}  // namespace qz
