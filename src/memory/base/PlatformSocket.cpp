#include "memory/base/PlatformSocket.h"

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PlatformServices.h"

namespace qz {

namespace {

std::atomic<bool> gAppDescriptorBefore50_2{false};

constexpr uint32_t kSmallReceiveBytes = 1024;
constexpr uint32_t kLargeReceiveBytes = 65536;
constexpr int32_t kLastSmallReceiveVersion = 8;
constexpr uint32_t kStopWaitMs = 2000;

// Milliseconds from `start` to `now` on a clock that wraps below 2^31.
uint32_t elapsedMillis(int64_t start, int32_t now) {
  return static_cast<uint32_t>(static_cast<int64_t>(now) - start) & 0x7FFFFFFFu;
}

}  // namespace

bool appDescriptorBefore50_2() { return gAppDescriptorBefore50_2.load(std::memory_order_acquire); }

void publishAppDescriptorBefore50_2(bool before) {
  gAppDescriptorBefore50_2.store(before, std::memory_order_release);
}

PlatformSocket::PlatformSocket(PlayerAsyncHost* player)
    : SocketBase(player), wake_(this), clock_(&monotonicMillis) {}

PlatformSocket::PlatformSocket(PlayerAsyncHost* player, int acceptedDescriptor)
    : SocketBase(player, kConnected), wake_(this), clock_(&monotonicMillis) {
  (void)handle_.adoptDescriptor(acceptedDescriptor);
  (void)handle_.setNonBlocking();
  ScopedCriticalSection guard(requestLock_);
  address_ = handle_.recordedRemote();
}

PlatformSocket::~PlatformSocket() {
  handle_.setClosing(true);
  handle_.close();
  wake_.signal();
  // The registry destroys a socket only once its connect thread is done
  // with it; a thread that still runs here belongs to a misused socket.
  if (!connectThread_.stop(kStopWaitMs)) connectThread_.cancel();
}

void PlatformSocket::setSecureLayer(std::unique_ptr<SecureLayer> layer) { secure_ = std::move(layer); }

void PlatformSocket::setState(int32_t state, int32_t flag) {
  const int32_t previous = this->state();
  const bool connecting = previous == kConnectingByName || previous == kConnectingToAddress;
  if (secure_ && connecting && (state == kConnected || state == kClosed)) {
    securing_ = false;
    secure_->connectOutcome(state == kConnected);
  }
  SocketBase::setState(state, flag);
}

bool PlatformSocket::connect(const char* host, int32_t port, bool keepNagle) {
  if (state() != kClosed) return false;
  securing_ = false;
  {
    ScopedCriticalSection guard(requestLock_);
    host_ = host;
    port_ = port;
    keepNagle_ = keepNagle;
    addressGiven_ = false;
    ++requestGeneration_;
  }
  setState(kConnectingByName, 0);
  requestConnect();
  return true;
}

bool PlatformSocket::connectToAddress(const SocketAddress& address, const char* host,
                                      int32_t port, bool keepNagle) {
  securing_ = false;
  {
    ScopedCriticalSection guard(requestLock_);
    host_ = host;
    port_ = port;
    keepNagle_ = keepNagle;
    address_ = address;
    addressGiven_ = true;
    ++requestGeneration_;
  }
  setState(kConnectingToAddress, 0);
  requestConnect();
  return true;
}

void PlatformSocket::requestConnect() {
  {
    ScopedCriticalSection guard(requestLock_);
    if (connectActive_) {
      // The working thread takes this request up once its current attempt
      // ends; the abort wakes an attempt blocked in connect.
      handle_.abortConnect();
      return;
    }
    connectActive_ = true;
  }
  beginWork();
  // A thread that served an earlier request may still be finishing; one
  // TSafeThread runs one system thread at a time.
  if (connectThread_.isRunning()) (void)connectThread_.stop(kStopWaitMs);
  if (!connectThread_.start(&PlatformSocket::connectThreadMain, this, ThreadPriorityMode::Normal,
                            nullptr, nullptr)) {
    // No thread will report: fail on the next poll instead of connecting forever.
    {
      ScopedCriticalSection guard(requestLock_);
      connectActive_ = false;
    }
    connectResult_.store(kResultFailed, std::memory_order_release);
    endWork();
  }
}

bool PlatformSocket::connectInProgress() {
  ScopedCriticalSection guard(requestLock_);
  return connectActive_;
}

void PlatformSocket::connectThreadMain(void* socket) {
  auto* self = static_cast<PlatformSocket*>(socket);
  self->serveRequests();
  self->endWork();  // last access: the socket may be destroyed from here on
}

void PlatformSocket::serveRequests() {
  for (;;) {
    bool givenAddress;
    bool keepNagle;
    int32_t port;
    uint32_t generation;
    SocketAddress address;
    PryleString host;
    {
      ScopedCriticalSection guard(requestLock_);
      givenAddress = addressGiven_;
      keepNagle = keepNagle_;
      port = port_;
      address = address_;
      host = host_;
      generation = requestGeneration_;
      // Under the lock: an abort asked for an older request never reaches
      // this one, and one asked for this request is never lost.
      handle_.clearAbort();
    }
    const int32_t result = runConnect(givenAddress, address, host, port, keepNagle, generation);
    ScopedCriticalSection guard(requestLock_);
    if (generation == requestGeneration_) {
      connectResult_.store(result, std::memory_order_release);
      connectActive_ = false;
      return;
    }
    // A newer request came in meanwhile: serve it; this result is stale.
  }
}

int32_t PlatformSocket::runConnect(bool givenAddress, const SocketAddress& address,
                                   const PryleString& host, int32_t port, bool keepNagle,
                                   uint32_t generation) {
  // 1. The time-out counts from here.
  connectStart_.store(now(), std::memory_order_release);
  if (givenAddress) {
    // 2. A resolved address follows the caller's flag.
    if (!handle_.connectTo(address, keepNagle)) return kResultFailed;
  } else {
    // 3. By name: old application descriptors always get TCP_NODELAY.
    const bool flag = appDescriptorBefore50_2() ? false : keepNagle;
    if (!handle_.resolveAndConnect(host.text(), port, flag)) return kResultFailed;
    const SocketAddress connectedTo = handle_.recordedRemote();
    ScopedCriticalSection guard(requestLock_);
    if (generation == requestGeneration_) address_ = connectedTo;
  }
  // 4. Non-blocking from now on; a connection with an error waiting is no
  // connection.
  const bool usable = handle_.setNonBlocking() && handle_.pendingError() == 0;
  return usable ? kResultConnected : kResultFailed;
}

int PlatformSocket::send(const void* data, uint32_t length) {
  if (secure_) return state() == kConnected ? secure_->write(data, length) : 0;
  return handle_.send(data, length);
}

void PlatformSocket::close() {
  securing_ = false;
  if (secure_) secure_->shutdown();
  handle_.setClosing(true);
  handle_.close();
}

bool PlatformSocket::localAddress(PryleString& text, int& family) {
  return handle_.localAddress(text, family);
}

bool PlatformSocket::remoteAddress(PryleString& text, int& family) {
  return handle_.remoteAddress(text, family);
}

int32_t PlatformSocket::localPort() { return handle_.localPort(); }
int32_t PlatformSocket::remotePort() { return handle_.remotePort(); }

void PlatformSocket::poll() {
  // 1. Report a finished connect; success passes through state 2 first.
  const int32_t result = connectResult_.exchange(kResultNone, std::memory_order_acq_rel);
  if (result != kResultNone) {
    if (result == kResultConnected && state() == kConnectingByName) {
      setState(kConnectingToAddress, 0);
    }
    if (result == kResultConnected && secure_ && state() == kConnectingToAddress) {
      // The secure layer's handshake comes first, a step per poll.
      securing_ = true;
      const PryleString peer = host();
      secure_->begin(handle_.descriptor(), peer.text() ? peer.text() : "");
    } else {
      setState(result, 0);
    }
  }
  if (securing_ && state() == kConnectingToAddress) {
    const SecureLayer::Step step = secure_->continueHandshake();
    // The layer may have run script that closed the socket meanwhile.
    if (!securing_ || state() != kConnectingToAddress) return;
    if (step == SecureLayer::Step::Done) {
      setState(kConnected, 0);
    } else if (step == SecureLayer::Step::Failed) {
      handle_.close();
      setState(kClosed, 0);
      return;
    }
  }
  // 2. Still connecting: only the time-out can happen.
  const int32_t current = state();
  if (current == kConnectingByName || current == kConnectingToAddress) {
    const int64_t start = connectStart_.load(std::memory_order_acquire);
    if ((connectInProgress() || securing_) && start != kStartNotRecorded &&
        elapsedMillis(start, now()) > static_cast<uint32_t>(kConnectTimeoutMs)) {
      setState(kClosed, 0);
    }
    return;
  }
  // 3. Nothing more to do unless connected.
  if (current != kConnected) return;
  // 4. An error waiting on the connection (or none to ask) ends it.
  if (handle_.pendingError() != 0) {
    handle_.close();
    setState(kClosed, 0);
    return;
  }
  // 5. Output first.
  flushSendQueue();
  // 6. Input only when some is waiting: the player's thread never blocks.
  const int readable = secure_ && secure_->hasBufferedInput() ? 1 : handle_.isReadable();
  if (readable < 0) {
    onReceive(kReceiveError, nullptr, 0);
    return;
  }
  if (readable == 0) return;
  // 7. One buffer per poll, sized by the content's version.
  PlayerAsyncHost* owner = player();
  const uint32_t size = owner && owner->effectiveSwfVersion() > kLastSmallReceiveVersion
                            ? kLargeReceiveBytes
                            : kSmallReceiveBytes;
  // Freed on every way out: the class's handlers may unwind.
  struct ReceiveBuffer {
    uint8_t* bytes;
    ~ReceiveBuffer() { runtimeFree(bytes); }
  } buffer{static_cast<uint8_t*>(runtimeAlloc(size))};
  // 8. End of stream or a failed read closes the socket.
  const int count = secure_ ? secure_->read(buffer.bytes, size) : handle_.receive(buffer.bytes, size);
  // A record not yet whole, or one that carried no data, waits for the next poll.
  if (count == SecureLayer::kReadNothing) return;
  if (count <= 0) {
    handle_.close();
    setState(kClosed, 0);
  } else {
    onReceive(kReceiveData, buffer.bytes, static_cast<uint32_t>(count));
  }
}

PryleString PlatformSocket::host() {
  ScopedCriticalSection guard(requestLock_);
  return host_;
}

int32_t PlatformSocket::port() {
  ScopedCriticalSection guard(requestLock_);
  return port_;
}

SocketAddress PlatformSocket::address() {
  ScopedCriticalSection guard(requestLock_);
  return address_;
}

bool PlatformSocket::addressGiven() {
  ScopedCriticalSection guard(requestLock_);
  return addressGiven_;
}

}  // namespace qz
