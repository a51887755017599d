/*
 * Runs an RTMFP session on one dedicated thread, which owns the sockets, the session manager and
 * the group manager. Other threads reach it by writing a byte to a pipe: queued tasks, one
 * synchronous call slot and the stop request each have their own, and the loop selects on these
 * together with the sockets. Each turn of the loop handles at most one ready entry, then runs the
 * timers and any pending output. The state goes from running through closing to stopped, and the
 * thread tears everything down before it ends. The task queue, the call slot and the peer ID text
 * each have their own lock.
 */
#include "net/p2p/RtmfpController.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/p2p/RtmfpRelay.h"
#include "net/p2p/RtmfpSockets.h"
#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/TurnClient.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/group/GroupManager.h"

namespace qz::net {

namespace {

/// The multicast interface tests give every controller (0: none given).
std::atomic<uint32_t> gTestMulticastInterface{0};

// Caps one wait of the loop, so timers run and now_ is refreshed at least about every five seconds
// when nothing arrives.
constexpr uint32_t kLongestWaitMs = 5000;
// Size of the receive buffers. recvfrom cuts a longer datagram to this length, and the rest is
// lost.
constexpr size_t kLargestDatagram = 5000;

// The zeroed address means any local address and port 0, so the system picks a free port;
// localPort() finds out which. Returns -1 if no socket can be made, and the loop and the senders
// skip negative descriptors.
int openBoundUdp(int family) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A socket whose bind fails stays in use without a fixed local address.
  if (family == AF_INET) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  } else {
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
  }
  return fd;
}

bool isExactlyRtmfp(const std::string& url) {
  static const char kWord[] = "rtmfp:";
  if (url.size() != sizeof kWord - 1) return false;
  for (size_t i = 0; i < url.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kWord[i]) return false;
  return true;
}

}  // namespace

// ---- Wake pipes ----------------------------------------------------------------------------------------------------

bool RtmfpController::WakePipe::open() { return ::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0; }

// Writes one byte, trying again if a signal interrupts. The pipe does not block, so a full one
// gives false instead of stalling the caller.
bool RtmfpController::WakePipe::signal() {
  const uint8_t byte = 1;
  for (;;) {
    ssize_t n = ::write(fds[1], &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Takes exactly one byte, so each signal is answered by its own turn of the loop. An empty pipe
// gives false, which the loop treats as a failed wait.
bool RtmfpController::WakePipe::consume() {
  uint8_t byte = 0;
  for (;;) {
    ssize_t n = ::read(fds[0], &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Each descriptor is set to -1 once closed, so a second close() does nothing and cannot hit a
// reused number.
void RtmfpController::WakePipe::close() {
  for (int& fd : fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// ---- Life --------------------------------------------------------------------------------------------------------

RtmfpController::RtmfpController(NotificationSink sink)
    : sink_(std::move(sink)), multicastInterface_(gTestMulticastInterface.load()) {
  // The pipes exist before the thread does, so a task posted before start() leaves its byte
  // waiting and is picked up once the loop runs.
  stopPipe_.open();
  taskPipe_.open();
  flushPipe_.open();
  callPipe_.open();
  metadataCodec_ = new rtmfp::FlowMetadataCodec(true);
  auto* random = new rtmfp::RandomSource();
  cryptoAdapter_ = new rtmfp::CryptoAdapter(rtmfp::KeyMode::Ephemeral, nullptr, random);
  random->release();
  if (const char* id = cryptoAdapter_->ownPeerIdText()) nearIdText_ = id;
  // Made before the loop reads it; its list has its own lock.
  extraSockets_ = std::make_unique<RtmfpExtraSockets>(this);
}

// The thread must be finished before anything is freed. teardown() is repeated here for a
// controller that was never started; after a normal run it returns at once.
RtmfpController::~RtmfpController() {
  requestStop();
  if (thread_.joinable()) thread_.join();
  teardown();
  // Catches tasks queued after teardown() emptied the list; their items still hold a reference.
  for (Task& task : tasks_)
    if (task.item) task.item->release();
  // Callbacks still waiting are dropped without being run.
  tasks_.clear();
  if (cryptoAdapter_) cryptoAdapter_->release();
  if (metadataCodec_) metadataCodec_->release();
  cryptoAdapter_ = nullptr;
  metadataCodec_ = nullptr;
  stopPipe_.close();
  taskPipe_.close();
  flushPipe_.close();
  callPipe_.close();
}

// Returns true once the thread is launched, not once it is connected; connect() runs on the new
// thread. The strings are captured by value because the caller's may be gone by then. False means
// a thread already exists.
bool RtmfpController::start(const std::string& url, const std::string& hostName, int32_t port) {
  if (thread_.joinable()) return false;
  thread_ = std::thread([this, url, hostName, port] {
    pthread_setname_np(pthread_self(), "NetConnection");
    if (connect(hostName, port, url)) {
      runNetworkLoop();
    } else {
      state_.store(kStopped, std::memory_order_release);
    }
    // Runs after a failed connect as well as after the loop, so sockets and waiting callers are
    // let go either way.
    teardown();
  });
  return true;
}

std::string RtmfpController::nearIdText() {
  // The copy is made under the lock because requestStop() clears the text from another thread.
  std::lock_guard<std::mutex> hold(idLock_);
  return nearIdText_;
}

namespace {
std::atomic<uint32_t (*)()> gTestClock{nullptr};
}  // namespace

// Applies to every controller in the process; null brings the steady clock back.
void RtmfpController::setClockForTest(uint32_t (*clock)()) { gTestClock.store(clock); }

// Read once in the constructor, so only controllers made afterwards are affected.
void RtmfpController::setMulticastInterfaceForTest(uint32_t ipv4Address) { gTestMulticastInterface.store(ipv4Address); }

// Keeps the low 32 bits, so the count wraps to 0 after 4294967296 ms, about 49.7 days. Compare
// times by unsigned difference, not by which is larger.
uint32_t RtmfpController::monotonicMillis() {
  if (uint32_t (*clock)() = gTestClock.load()) return clock();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void RtmfpController::post(const char* code, const char* level) {
  if (!sink_) return;
  auto record = std::make_unique<RtmfpNotification>();
  record->kind = 10;
  record->code = code;
  record->level = level;
  sink_(std::move(record));
}

// Asks the system, because the sockets are bound to a port it chose. Gives 0 for the relay and
// other kinds, for a socket that is not open and for a failed query.
uint16_t RtmfpController::localPort(uint32_t interfaceKind) const {
  const int fd = interfaceKind == rtmfp::kInterfaceIpv4 ? ipv4Socket_
                 : interfaceKind == rtmfp::kInterfaceIpv6 ? ipv6Socket_
                                                          : -1;
  if (fd < 0) return 0;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  if (bound.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return 0;
}

// ---- Connect and the loop --------------------------------------------------------------------------------------

bool RtmfpController::connect(const std::string& hostName, int32_t port, const std::string& url) {
  if (state() == kRunning) return true;
  // The bare scheme names no server, so this later decides whether connect() opens a flow or
  // reports success by itself.
  serverless_ = isExactlyRtmfp(url);
  hostName_ = hostName;
  port_ = port;
  ipv4Socket_ = openBoundUdp(AF_INET);
  ipv6Socket_ = openBoundUdp(AF_INET6);
  now_ = monotonicMillis();
  if (!instance_) instance_ = new rtmfp::SessionManager(this, this, cryptoAdapter_, metadataCodec_);
  makeGroupManager();
  ipv4Handle_ = instance_->addInterface(rtmfp::kInterfaceIpv4);
  ipv6Handle_ = instance_->addInterface(rtmfp::kInterfaceIpv6);
  startRelay();
  instance_->setPeerSilenceTimeout(45000);
  instance_->setKeepaliveInterval(20000);
  if (serverless_) {
    // With no server to answer, the connection counts as established at once, and the success
    // notice is sent from here.
    connected_ = true;
    connectAnnounced_ = true;
    post("NetConnection.Connect.Success", "status");
    state_.store(kRunning, std::memory_order_release);
    return true;
  }
  rtmfp::SendFlow* flow = nullptr;
  url_ = url;
  // On failure the state is not set to running; start()'s thread then marks the controller stopped
  // and tears down what was built so far.
  if (openStreamFlow(0, 2, nullptr, url, &flow) != 0) return false;
  // Stored last: runOnNetworkThread() turns callers away until the state is running, so none gets
  // in while the session is still being set up.
  state_.store(kRunning, std::memory_order_release);
  return true;
}

// Goes on through closing, so the session can still exchange its last datagrams, and ends only
// when the state is stopped. Returns -1 if a wait or a pipe read failed along the way.
int32_t RtmfpController::runNetworkLoop() {
  bool failed = false;
  while (state() != kStopped) {
    // 1, 2. Ready for reading, in list order: stop, IPv4, IPv6, relay, tasks, flush, call, then the extra
    // sockets. Datagrams waiting for the relay go out at once too: one goes per turn.
    const uint32_t waitMs =
        ipv4Wanted_ || ipv6Wanted_ || relayWanted_ ? 0 : std::min(instance_->pollTimeout(true), kLongestWaitMs);
    // These values are positions in the entries list below and in the pipes array, so all three
    // must keep the same order. Extra sockets start at kFixedEntries.
    enum : int { kStopEntry, kIpv4Entry, kIpv6Entry, kRelayEntry, kTaskEntry, kFlushEntry, kCallEntry, kFixedEntries };
    // Rebuilt each turn because sockets come and go. A missing one stays in the list as -1 to keep
    // the positions fixed, and is skipped when the set is filled.
    std::vector<int> entries = {stopPipe_.fds[0], ipv4Socket_, ipv6Socket_, relaySocket_ ? relaySocket_->fd() : -1,
                                taskPipe_.fds[0], flushPipe_.fds[0], callPipe_.fds[0]};
    if (extraSockets_)
      for (const RtmfpExtraSockets::Entry& extra : extraSockets_->entries()) entries.push_back(extra.fd);
    int ready = -1;
    bool waitFailed = false;
    for (;;) {
      // select overwrites the set, so it is filled again for each try after an interruption.
      fd_set readable;
      FD_ZERO(&readable);
      int highest = -1;
      for (int fd : entries) {
        if (fd < 0) continue;
        FD_SET(fd, &readable);
        highest = std::max(highest, fd);
      }
      // Splits milliseconds into seconds and microseconds: 1250 becomes 1 s and 250000 us.
      timeval timeout{static_cast<time_t>(waitMs / 1000), static_cast<suseconds_t>((waitMs % 1000) * 1000)};
      int n = ::select(highest + 1, &readable, nullptr, nullptr, &timeout);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) waitFailed = true;
      if (n > 0) {
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
          if (entries[i] >= 0 && FD_ISSET(entries[i], &readable)) {
            // Only the first ready entry is served, which gives the stop pipe priority over
            // traffic. The others stay readable and are found on the next turn.
            ready = i;
            break;
          }
        }
      }
      break;
    }
    // A pipe entry takes its byte.
    if (ready == kStopEntry || (ready >= kTaskEntry && ready < kFixedEntries)) {
      WakePipe* pipes[] = {&stopPipe_, nullptr, nullptr, nullptr, &taskPipe_, &flushPipe_, &callPipe_};
      if (!pipes[ready]->consume()) waitFailed = true;
    }
    // 3.
    now_ = monotonicMillis();
    // 4.
    if (waitFailed) {
      failed = true;
      beginClosing();
    } else if (ready == kStopEntry) {
      beginClosing();
    } else if (ready == kIpv4Entry) {
      receiveFrom(ipv4Socket_, ipv4Handle_);
    } else if (ready == kIpv6Entry) {
      receiveFrom(ipv6Socket_, ipv6Handle_);
    } else if (ready == kRelayEntry) {
      receiveRelay();
    } else if (ready == kTaskEntry) {
      Task task;
      bool have = false;
      {
        // The lock covers only the removal; the task runs without it, so it may post further tasks
        // itself.
        std::lock_guard<std::mutex> hold(taskLock_);
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
          have = true;
        }
      }
      // The queue can be empty although a byte arrived, since the two are not changed in one step.
      if (have) {
        ++tasksRun_;
        if (task.isCallback) {
          if (task.callback) task.callback();
        } else {
          instance_->executeWork(task.kind, task.item);
        }
        // Gives back the reference postSend() took.
        if (task.item) task.item->release();
      }
    } else if (ready == kFlushEntry) {
      outputPass();
    } else if (ready == kCallEntry) {
      // The call runs with callLock_ held while its caller sleeps in runOnNetworkThread().
      // Clearing call_ afterwards matters because it points at that caller's function, which may
      // be gone once the caller wakes.
      std::lock_guard<std::mutex> hold(callLock_);
      if (call_ && *call_) (*call_)();
      call_ = nullptr;
      callFinished_ = true;
      callDone_.notify_all();
    } else if (ready >= kFixedEntries) {
      receiveExtra(entries[ready]);
    }
    // 5, 6.
    instance_->runTimers();
    // The return value says whether more output waits. While any of these flags is set the next
    // wait is 0, so sending alternates with reading instead of holding it up.
    if (ipv4Wanted_) ipv4Wanted_ = instance_->onInterfaceWritable(ipv4Handle_);
    if (ipv6Wanted_) ipv6Wanted_ = instance_->onInterfaceWritable(ipv6Handle_);
    if (relayWanted_) relayWanted_ = relayHandle_ > 0 && instance_->onInterfaceWritable(relayHandle_);
  }
  return failed ? -1 : 0;
}

void RtmfpController::receiveFrom(int fd, int32_t interfaceId) {
  uint8_t buffer[kLargestDatagram];
  sockaddr_storage from{};
  socklen_t fromLength = sizeof from;
  ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  // A failed read is ignored, as the loop will offer the socket again. An empty datagram has n of
  // 0 and is passed on.
  if (n < 0) return;
  instance_->receiveDatagram(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), interfaceId);
}

void RtmfpController::receiveExtra(int fd) {
  RtmfpExtraSockets::Entry extra{};
  // Looked up again by descriptor, since the entry may have been removed after the loop built its
  // list.
  if (!extraSockets_ || !extraSockets_->find(fd, &extra)) return;
  uint8_t buffer[kLargestDatagram];
  sockaddr_storage from{};
  socklen_t fromLength = sizeof from;
  ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (n < 0) return;
  // The group manager's LAN input.
  if (lanHook_) lanHook_(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), extra.id, extra.tag);
  else if (groupManager_)
    groupManager_->receiveLanDatagram(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), nullptr,
                                      extra.tag);
}

// Acts only from idle or running, so repeated stop requests do not close the session twice.
void RtmfpController::beginClosing() {
  const State s = state();
  if (s != kRunning && s != kIdle) return;
  // Set before close(), because stop() acts only in the closing state; a session that ended
  // immediately would otherwise have its report ignored.
  state_.store(kClosing, std::memory_order_release);
  // The library reports the end through stop().
  if (instance_) {
    instance_->close(2);
  } else {
    state_.store(kStopped, std::memory_order_release);
  }
}

void RtmfpController::teardown() {
  {
    // A caller that raced the stop is let go without its call having run.
    std::lock_guard<std::mutex> hold(callLock_);
    // Runs its body once. The flag is set under callLock_, where runOnNetworkThread() tests it, so
    // no caller starts waiting after this point.
    if (torn_) return;
    torn_ = true;
    call_ = nullptr;
    callFinished_ = true;
    callDone_.notify_all();
  }
  // The manager's work items go before the manager.
  {
    std::lock_guard<std::mutex> hold(taskLock_);
    for (Task& task : tasks_)
      if (task.item) task.item->release();
    tasks_.clear();
  }
  // Flows, multicast streams, groups and the relay go while the session manager still exists; it
  // is released after them, and the main sockets are closed last.
  releaseFlows();
  releaseMulticastStreams();
  shutGroupManager();
  if (extraSockets_) extraSockets_->closeAll();
  if (networkChangeTimer_) {
    networkChangeTimer_->cancel();
    networkChangeTimer_->release();
    networkChangeTimer_ = nullptr;
  }
  stopRelay();
  if (instance_) instance_->release();
  instance_ = nullptr;
  if (ipv4Socket_ >= 0) ::close(ipv4Socket_);
  if (ipv6Socket_ >= 0) ::close(ipv6Socket_);
  ipv4Socket_ = ipv6Socket_ = -1;
}

// ---- The player's thread's doors ----------------------------------------------------------------------------

bool RtmfpController::postTask(std::function<void()> callback) {
  Task task;
  task.callback = std::move(callback);
  task.isCallback = true;
  {
    std::lock_guard<std::mutex> hold(taskLock_);
    // Queued before the signal, so the loop never takes this task's byte before the task is there.
    tasks_.push_back(std::move(task));
  }
  return taskPipe_.signal();
}

// Runs fn on the network thread and waits for it. Refused unless the state is running, and refused
// on the network thread itself, which would otherwise wait for its own loop forever.
bool RtmfpController::runOnNetworkThread(const std::function<void()>& fn) {
  if (state() != kRunning || std::this_thread::get_id() == thread_.get_id()) return false;
  std::unique_lock<std::mutex> hold(callLock_);
  if (torn_) return false;
  // Only the address is kept; that works because fn lives in the caller's frame and the caller
  // does not return before the wait is over.
  call_ = &fn;
  callFinished_ = false;
  if (!callPipe_.signal()) {
    call_ = nullptr;
    return false;
  }
  // The wait releases callLock_, and only then can the loop take the lock and run the call, so the
  // wake-up cannot be missed. The condition guards against spurious wakes.
  callDone_.wait(hold, [this] { return callFinished_; });
  return true;
}

// Blocks until the network thread has finished its teardown. On that thread it does nothing, since
// a thread cannot join itself.
void RtmfpController::requestStop() {
  if (!thread_.joinable()) return;
  if (std::this_thread::get_id() == thread_.get_id()) return;
  if (state() != kStopped) stopPipe_.signal();
  {
    std::lock_guard<std::mutex> hold(idLock_);
    nearIdText_.clear();
  }
  thread_.join();
}

// ---- RtmfpHost ---------------------------------------------------------------------------------------------------

void RtmfpController::postSend(int32_t type, rtmfp::RefObject* item, int64_t) {
  Task task;
  task.kind = type;
  task.item = item;
  // The queue holds its own reference, so the item survives even if the library lets go of it
  // before its turn.
  if (item) item->retain();
  {
    std::lock_guard<std::mutex> hold(taskLock_);
    tasks_.push_back(std::move(task));
  }
  taskPipe_.signal();
}

// Only raises a flag; the loop does the sending at the end of its turn.
void RtmfpController::wantWritable(uint32_t interfaceKind) {
  if (interfaceKind == rtmfp::kInterfaceIpv4) ipv4Wanted_ = true;
  if (interfaceKind == rtmfp::kInterfaceIpv6) ipv6Wanted_ = true;
  if (interfaceKind == rtmfp::kInterfaceRelay) relayWanted_ = true;
}

bool RtmfpController::sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* address,
                                   uint32_t addressLength, uint32_t interfaceKind) {
  const State s = state();
  // Still allowed while closing, unlike runOnNetworkThread(), so the session can send its
  // farewell.
  if ((s != kRunning && s != kClosing) || !address) return false;
  if (interfaceKind == rtmfp::kInterfaceRelay)
    return relaySocket_ && turnClient_ && relaySocket_->fd() >= 0 && turnClient_->sendTo(data, length, address);
  int fd = -1;
  // The address family must match the interface kind; a mismatch leaves fd at -1 and nothing is
  // sent.
  if (interfaceKind == rtmfp::kInterfaceIpv4 && address->sa_family == AF_INET) fd = ipv4Socket_;
  if (interfaceKind == rtmfp::kInterfaceIpv6 && address->sa_family == AF_INET6) fd = ipv6Socket_;
  if (fd < 0) return false;
  return ::sendto(fd, data, length, 0, address, addressLength) == static_cast<ssize_t>(length);
}

void RtmfpController::stop() {
  // Ignored unless closing has begun. The loop sees the stopped state when its current turn is
  // over.
  if (state() == kClosing) state_.store(kStopped, std::memory_order_release);
}

}  // namespace qz::net
