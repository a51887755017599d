#pragma once
// The one TCP connection to a remote debugger that a main player and its
// workers share. The thread "Remote debugger socket" services the socket:
// it cuts received bytes into messages and queues them for the player
// thread, which alone acts on them; sending copies a whole message into the
// socket at once.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/debugger/DebuggerWire.h"
#include "memory/heap/Thread.h"

namespace qz {

/// What the socket hands the player thread.
struct DebuggerQueuedMessage {
  enum class Kind : uint8_t { kData = 0, kClosed = 1, kConnectResult = 2 };
  Kind kind = Kind::kData;
  int32_t status = 0;  ///< kConnectResult: 0 connected, else failed.
  DebuggerMessage message;
};

/// A session's inbound queue; pushed by the socket's thread, popped by the
/// player thread.
class DebuggerMessageQueue {
 public:
  void push(DebuggerQueuedMessage m);
  bool pop(DebuggerQueuedMessage& out);
  /// Waits until a message is queued or `timeoutMs` passed; true when one is.
  bool waitForMessage(uint32_t timeoutMs) { return waitForMessages(1, timeoutMs); }
  /// Waits until at least `count` messages are queued or `timeoutMs` passed.
  bool waitForMessages(size_t count, uint32_t timeoutMs);
  size_t size();
  /// Without the lock: whether something may be queued (the VM's hooks ask
  /// at every method entry).
  bool mayHaveMessages() const { return count_.load(std::memory_order_acquire) != 0; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<DebuggerQueuedMessage> queue_;
  std::atomic<size_t> count_{0};
};

/// Listens on 127.0.0.1 for a debugger that connects to the player.
class DebuggerListener {
 public:
  static constexpr int kDefaultListenPort = 7936;
  DebuggerListener() = default;
  ~DebuggerListener();
  DebuggerListener(const DebuggerListener&) = delete;
  DebuggerListener& operator=(const DebuggerListener&) = delete;
  /// Port 0 or less means 7936. False when it cannot be bound.
  bool open(int port);
  /// A port the system picks (for tests that run side by side).
  bool openOnAnyPort();
  int port() const noexcept { return port_; }
  /// The accepted descriptor, or -1 after `timeoutMs` without a debugger.
  int accept(uint32_t timeoutMs);
  void close();

 private:
  bool bindTo(int port);
  int fd_ = -1;
  int port_ = 0;
};

class DebuggerConnection {
 public:
  static constexpr uint32_t kThreadId = 110;
  static constexpr const char* kThreadName = "Remote debugger socket";
  static constexpr int kDebuggerPort = 7935;

  DebuggerConnection();
  /// Cancels the socket and stops the thread, waiting up to 2000 ms.
  ~DebuggerConnection();
  DebuggerConnection(const DebuggerConnection&) = delete;
  DebuggerConnection& operator=(const DebuggerConnection&) = delete;

  /// Starts the socket thread over `descriptor` (an accepted connection,
  /// reported connected at once) or, with -1, over a socket that connects
  /// on request. Messages go to `queue`. True when a socket exists.
  bool start(int descriptor, DebuggerMessageQueue* queue);
  /// Connects the started socket to `host`:`port`; the result arrives as a
  /// kConnectResult message. False when no socket exists or it is in use.
  bool connect(const std::string& host, int port);
  /// Retargets the socket's messages (session selection).
  void setTargetQueue(DebuggerMessageQueue* queue);
  /// Drops the target when it is `queue` (its session goes away).
  void forgetTargetQueue(DebuggerMessageQueue* queue);
  /// Sends one whole message, preceded by the isolate message when
  /// `isolateId` is not 0 and differs from the last one announced.
  bool send(const std::vector<uint8_t>& message, uint32_t isolateId);
  /// Ends the connection; a kClosed message follows.
  void close();
  bool hasSocket();
  /// A socket that is not closing (its thread still serves it).
  bool hasLiveSocket();
  bool isConnected();
  /// Called with each cut message while the monitor is held, before it is
  /// queued: a type 54 message selects its session here.
  using RouteHook = void (*)(void* context, const DebuggerMessage& message);
  void setRouteHook(RouteHook hook, void* context);

 private:
  enum class State : uint8_t { kClosed = 0, kResolving = 1, kConnecting = 2, kConnected = 3 };
  static void threadMain(void* self);
  void run();
  void service();
  void serviceConnect();
  void serviceReceive();
  void queueLocked(DebuggerQueuedMessage m);
  void closeLocked(bool report);

  std::recursive_mutex monitor_;
  std::condition_variable_any published_;
  TSafeThread thread_{kThreadId};
  int fd_ = -1;
  bool socketExists_ = false;
  bool startDescriptorGiven_ = false;
  State state_ = State::kClosed;
  bool closedFlag_ = false;
  DebuggerMessageQueue* target_ = nullptr;
  DebuggerFrameCutter cutter_;
  uint32_t lastIsolate_ = 0;
  RouteHook routeHook_ = nullptr;
  void* routeContext_ = nullptr;
  std::atomic<bool> threadFinished_{false};
};

}  // namespace qz
