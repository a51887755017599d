/*
 * Moves framed messages between a debugger's TCP socket and the sessions' queues. start() launches
 * a thread whose loop in run() completes a pending connect, reads bytes, cuts them into messages
 * and pushes those to the current target queue; connect(), send() and close() act from the calling
 * thread. monitor_ guards the state they share, and functions ending in Locked expect it to be
 * held. socketExists_ says that the thread serves a socket, and closedFlag_ tells the thread to
 * leave.
 */
#include "diagnostics/debugger/DebuggerConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "memory/heap/PageHeap.h"

namespace qz {

void DebuggerMessageQueue::push(DebuggerQueuedMessage m) {
  {
    std::lock_guard<std::mutex> g(lock_);
    queue_.push_back(std::move(m));
    // Stored under the lock so that the count agrees with the deque once the lock is free;
    // mayHaveMessages() reads it without locking.
    count_.store(queue_.size(), std::memory_order_release);
  }
  changed_.notify_all();
}

bool DebuggerMessageQueue::pop(DebuggerQueuedMessage& out) {
  std::lock_guard<std::mutex> g(lock_);
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  count_.store(queue_.size(), std::memory_order_release);
  return true;
}

// Leaves the messages queued. The condition is tested once more when the time runs out, so false
// means fewer than `count` were there at the end.
bool DebuggerMessageQueue::waitForMessages(size_t count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return queue_.size() >= count; });
}

size_t DebuggerMessageQueue::size() {
  std::lock_guard<std::mutex> g(lock_);
  return queue_.size();
}

namespace {

void setNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

DebuggerListener::~DebuggerListener() { close(); }

bool DebuggerListener::bindTo(int port) {
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  const int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0) {
    close();
    return false;
  }
  // With port 0 the system has picked one by now; reading the address back lets port() report it.
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  return true;
}

bool DebuggerListener::open(int port) {
  // Values above 65535 fall back too, since the cast to 16 bits would bind another port: 65537
  // would become 1.
  if (port <= 0 || port > 65535) port = kDefaultListenPort;
  return bindTo(port);
}

bool DebuggerListener::openOnAnyPort() { return bindTo(0); }

// poll() bounds the wait, which accept4() on this blocking socket would not. The caller owns the
// descriptor returned.
int DebuggerListener::accept(uint32_t timeoutMs) {
  if (fd_ < 0) return -1;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, static_cast<int>(timeoutMs));
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return -1;
  const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  return c;
}

void DebuggerListener::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  port_ = 0;
}

DebuggerConnection::DebuggerConnection() = default;

// The monitor is released before stop(), because the thread needs it to see closedFlag_ and leave
// run().
DebuggerConnection::~DebuggerConnection() {
  {
    std::lock_guard<std::recursive_mutex> g(monitor_);
    closeLocked(false);
  }
  (void)thread_.stop(2000);
}

bool DebuggerConnection::start(int descriptor, DebuggerMessageQueue* queue) {
  std::unique_lock<std::recursive_mutex> g(monitor_);
  // A socket closed a moment ago (a refused attempt detaches and closes)
  // still has its thread on the way out: a retry waits for it to end and
  // starts anew, rather than reusing a socket nothing services any more.
  if (socketExists_ && closedFlag_) {
    // wait() gives up the monitor, which the old thread needs to clear socketExists_. That thread
    // still has a few steps to run afterwards, hence the second wait before thread_ is started
    // again.
    published_.wait(g, [&] { return !socketExists_; });
    g.unlock();
    while (thread_.isRunning()) std::this_thread::yield();
    g.lock();
  }
  if (socketExists_) return false;
  // The thread's body runs only inside the runtime: without a page heap no
  // socket can result, and the descriptor is not ours to keep.
  if (!PageHeap::instance()) {
    if (descriptor >= 0) ::close(descriptor);
    return false;
  }
  target_ = queue;
  // Half a message left in the cutter would corrupt the first one received, and an old
  // lastIsolate_ could suppress the isolate message a new debugger needs.
  cutter_ = DebuggerFrameCutter();
  lastIsolate_ = 0;
  closedFlag_ = false;
  fd_ = descriptor;
  startDescriptorGiven_ = descriptor >= 0;
  threadFinished_.store(false);
  if (!thread_.start(&DebuggerConnection::threadMain, this, ThreadPriorityMode::Normal, kThreadName, nullptr)) {
    fd_ = -1;
    return false;
  }
  // The thread publishes the socket before the player goes on.
  published_.wait(g, [&] { return socketExists_ || threadFinished_.load(); });
  return socketExists_;
}

void DebuggerConnection::threadMain(void* self) { static_cast<DebuggerConnection*>(self)->run(); }

void DebuggerConnection::run() {
  {
    std::lock_guard<std::recursive_mutex> g(monitor_);
    if (startDescriptorGiven_) {
      setNonBlocking(fd_);
      const int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      state_ = State::kConnected;
      // Queued before socketExists_ is set, so the result is already waiting when start() returns
      // true.
      DebuggerQueuedMessage m;
      m.kind = DebuggerQueuedMessage::Kind::kConnectResult;
      m.status = 0;
      queueLocked(std::move(m));
    } else {
      state_ = State::kClosed;
    }
    socketExists_ = true;
  }
  published_.notify_all();
  for (;;) {
    int fd;
    short events;
    {
      // Descriptor and events are copied under the monitor, and the poll runs without it so that
      // send(), connect() and close() can get in.
      std::lock_guard<std::recursive_mutex> g(monitor_);
      if (thread_.stopRequested() || closedFlag_) break;
      service();
      fd = (state_ == State::kConnected || state_ == State::kConnecting) ? fd_ : -1;
      events = static_cast<short>(state_ == State::kConnecting ? POLLOUT : POLLIN);
    }
    // Waits at most 1 ms for the socket, as a 1 ms service sleep would.
    if (fd >= 0) {
      pollfd p{fd, events, 0};
      (void)::poll(&p, 1, 1);
    } else {
      ::usleep(1000);
    }
  }
  {
    std::lock_guard<std::recursive_mutex> g(monitor_);
    // Changed under the monitor so that a waiting start() can't miss it. threadFinished_ ends that
    // wait even if the thread was gone before start() woke.
    socketExists_ = false;
    threadFinished_.store(true);
  }
  published_.notify_all();
}

// Two separate tests, so a connect that completes in the first is read from in the same pass.
void DebuggerConnection::service() {
  if (state_ == State::kResolving || state_ == State::kConnecting) serviceConnect();
  if (state_ == State::kConnected) serviceReceive();
}

// A non-blocking connect is over when the socket turns writable, whether it worked or not;
// SO_ERROR tells which. On failure closedFlag_ stays clear, so the thread runs on and connect()
// may be tried again without a new start().
void DebuggerConnection::serviceConnect() {
  if (state_ == State::kConnecting) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    DebuggerQueuedMessage m;
    m.kind = DebuggerQueuedMessage::Kind::kConnectResult;
    if (err == 0) {
      const int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      state_ = State::kConnected;
      m.status = 0;
    } else {
      ::close(fd_);
      fd_ = -1;
      state_ = State::kClosed;
      m.status = err;
    }
    queueLocked(std::move(m));
  }
}

// True means the attempt was taken up, not that it worked: failures found here are queued as
// results too. The monitor is held while the name resolves, so the thread's service passes wait.
bool DebuggerConnection::connect(const std::string& host, int port) {
  std::lock_guard<std::recursive_mutex> g(monitor_);
  if (!socketExists_ || closedFlag_ || state_ != State::kClosed || fd_ >= 0 || port <= 0 || port > 65535) return false;
  state_ = State::kResolving;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  int fd = -1;
  if (status == 0) {
    // Stops at the first address whose connect succeeds or is under way (EINPROGRESS). If the
    // first of two is refused at once, the second is tried.
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
      fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      setNonBlocking(fd);
      if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        fd = -1;
      }
    }
    ::freeaddrinfo(list);
  }
  if (fd < 0) {
    state_ = State::kClosed;
    DebuggerQueuedMessage m;
    m.kind = DebuggerQueuedMessage::Kind::kConnectResult;
    m.status = status != 0 ? -1 : ECONNREFUSED;
    queueLocked(std::move(m));
    return true;
  }
  fd_ = fd;
  state_ = State::kConnecting;
  return true;
}

void DebuggerConnection::serviceReceive() {
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      std::vector<DebuggerMessage> cut;
      const bool ok = cutter_.append(chunk, static_cast<size_t>(n), cut);
      for (DebuggerMessage& message : cut) {
        // The hook may change target_, so it runs before the push: the selecting message itself
        // then lands in the selected session's queue. It locks monitor_ again on this thread, so
        // the mutex has to be recursive.
        if (routeHook_) routeHook_(routeContext_, message);
        DebuggerQueuedMessage q;
        q.kind = DebuggerQueuedMessage::Kind::kData;
        q.message = std::move(message);
        queueLocked(std::move(q));
      }
      // A length no message can have ends the connection: the stream can
      // no longer be cut, and waiting would hold an impossible buffer.
      if (!ok) {
        closeLocked(true);
        return;
      }
      continue;
    }
    // 0 means the peer closed its side. The excluded errors mean no data yet or an interruption,
    // and the next service pass reads again.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      closeLocked(true);
    }
    return;
  }
}

void DebuggerConnection::queueLocked(DebuggerQueuedMessage m) {
  // Without a target queue the message is dropped.
  if (target_) target_->push(std::move(m));
}

// The first reported close queues kClosed; later calls queue nothing until start() clears
// closedFlag_. The flag is set last because the test above it depends on the old value.
void DebuggerConnection::closeLocked(bool report) {
  if (fd_ >= 0) {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  fd_ = -1;
  const bool wasOpen = state_ != State::kClosed || !closedFlag_;
  state_ = State::kClosed;
  if (report && wasOpen && !closedFlag_) {
    DebuggerQueuedMessage m;
    m.kind = DebuggerQueuedMessage::Kind::kClosed;
    queueLocked(std::move(m));
  }
  closedFlag_ = true;
}

void DebuggerConnection::setTargetQueue(DebuggerMessageQueue* queue) {
  std::lock_guard<std::recursive_mutex> g(monitor_);
  target_ = queue;
}

void DebuggerConnection::forgetTargetQueue(DebuggerMessageQueue* queue) {
  std::lock_guard<std::recursive_mutex> g(monitor_);
  // Another session may have become the target already, and its queue must stay.
  if (target_ == queue) target_ = nullptr;
}

void DebuggerConnection::setRouteHook(RouteHook hook, void* context) {
  std::lock_guard<std::recursive_mutex> g(monitor_);
  routeHook_ = hook;
  routeContext_ = context;
}

bool DebuggerConnection::send(const std::vector<uint8_t>& message, uint32_t isolateId) {
  std::lock_guard<std::recursive_mutex> g(monitor_);
  if (state_ != State::kConnected || fd_ < 0) return false;
  std::vector<uint8_t> out;
  // Shares one buffer with the message it labels. Sends for isolates 1, 1, 2, 1 announce 1,
  // nothing, 2 and 1 again. The monitor, held to the last byte, keeps messages of different
  // sessions from interleaving.
  if (isolateId != 0 && isolateId != lastIsolate_) {
    DebuggerMessageWriter w;
    w.begin(debugger_wire::kIsolateMessage);
    w.u32(isolateId);
    out = w.finish();
    lastIsolate_ = isolateId;
  }
  out.insert(out.end(), message.begin(), message.end());
  size_t sent = 0;
  while (sent < out.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    // After a short write the loop sends the rest.
    const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd_, POLLOUT, 0};
      // A debugger that stops reading for 10 s is taken as gone.
      if (::poll(&p, 1, 10000) > 0) continue;
    }
    closeLocked(true);
    return false;
  }
  return true;
}

void DebuggerConnection::close() {
  std::lock_guard<std::recursive_mutex> g(monitor_);
  closeLocked(true);
}

bool DebuggerConnection::hasSocket() {
  std::lock_guard<std::recursive_mutex> g(monitor_);
  return socketExists_;
}

bool DebuggerConnection::hasLiveSocket() {
  std::lock_guard<std::recursive_mutex> g(monitor_);
  return socketExists_ && !closedFlag_;
}

bool DebuggerConnection::isConnected() {
  std::lock_guard<std::recursive_mutex> g(monitor_);
  return state_ == State::kConnected;
}

}  // namespace qz
