/*
 * Moves RTMP messages between per-stream queues and a byte transport, using one send thread and
 * one receive thread. Outgoing messages wait in an RtmpMessageQueue until the writer pulls them
 * through source(); sendLoop gathers the chunks in sendBuffer_ and flush sends them. Incoming
 * bytes go through receiveBuffer_ to the reader, and route hands each message to the connection
 * queue, a stream sink or the orphan list. startConnect opens the transport on the send thread,
 * while startWith takes one ready made. Shutdown is stop, which signals, then join, which waits
 * and closes the transport.
 */
#include "net/rtmp/RtmpConnection.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "net/rtmp/RtmptTunnel.h"
#include "platform/cfnetwork/CfStreamSocket.h"

namespace qz::net {
namespace {

void nameThread() { pthread_setname_np(pthread_self(), "NetConnection"); }

/// The chunk stream over the TCP stream socket (direct, tunnelled or TLS).
class SocketTransport final : public RtmpByteTransport {
 public:
  explicit SocketTransport(platform::CfStreamSocket& socket) : socket_(socket) {}
  // Zero means no bytes yet and keeps the receive loop going; -1 ends it. A read of 0 therefore
  // counts as the end only once the peer has closed.
  int32_t receive(uint8_t* to, int32_t maximum) override {
    if (aborted_.load(std::memory_order_acquire)) return -1;
    const int32_t n = socket_.read(to, maximum);
    if (n < 0 || (n == 0 && socket_.peerClosed())) return -1;
    return n;
  }
  // Returns the full count or -1, never a partial count. For 1000 bytes the socket may take 600,
  // then 0, then 400: the loop sleeps 1 ms on the 0 and goes on from done. The abort flag is
  // tested on each turn, so a peer that stops reading cannot hold the send thread after a stop.
  int32_t send(const uint8_t* bytes, int32_t count) override {
    int32_t done = 0;
    while (done < count) {
      if (aborted_.load(std::memory_order_acquire)) return -1;
      const int32_t n = socket_.write(bytes + done, count - done);
      if (n < 0) return -1;
      // The socket never blocks: a full kernel buffer answers 0 until it drains.
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      done += n;
    }
    return count;
  }
  // Sets a flag and leaves the socket alone, because the other thread may be inside a read or
  // write. The socket itself is closed from join, after both threads ended.
  void abort() override { aborted_.store(true, std::memory_order_release); }
  void close() override { socket_.close(); }

 private:
  platform::CfStreamSocket& socket_;
  std::atomic<bool> aborted_{false};
};

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// Big-endian, as RTMP sends it. Each byte is widened before its shift: as a plain int, a first
// byte of 0x80 or more shifted by 24 would not fit.
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A request for 18, 19 or 20 also accepts 15, 16 or 17, the AMF3 forms of the same messages. It
// works one way: asking for 17 does not match a 20.
bool isTwinOf(int32_t wanted, uint8_t type) {
  return type == wanted || ((wanted == 18 || wanted == 19 || wanted == 20) && type == wanted - 3);
}

}  // namespace

// ---- RtmpMessageQueue -------------------------------------------------------

RtmpMessageQueue::RtmpMessageQueue(RtmpConnection& connection, RtmpStreamSink* stream, int32_t argument)
    : connection_(connection), stream_(stream) {
  // The writer keeps a raw pointer to this queue and calls source through it, so the queue must
  // stay at its address until the destructor closes the chunk stream. The connection must outlive
  // the queue.
  chunkStream_ = connection_.writer().addChunkStream(&RtmpMessageQueue::source, this, 10, argument);
}

RtmpMessageQueue::~RtmpMessageQueue() {
  if (chunkStream_) connection_.writer().closeChunkStream(chunkStream_);
}

// The gate runs inside source with lock_ held. The mutex is recursive, so the gate may call back
// into this queue, but a slow gate holds up whoever queues or takes messages.
void RtmpMessageQueue::setGate(Gate gate, void* context) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  gate_ = gate;
  gateContext_ = context;
}

// The command has its own slot, which source empties before it looks at the gate or the list. A
// second command set before the first was taken replaces it.
void RtmpMessageQueue::setConnectCommand(std::unique_ptr<RtmpMessage> command) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    connectCommand_ = std::move(command);
  }
  connection_.wake();
}

// A negative threshold turns dropping off. Otherwise a list that has reached the threshold loses
// up to count messages from its front, the oldest first, before the new one is added: with
// threshold 3 and count 2, a list of 3 shrinks to 1 and ends at 2. The caller must hold lock_.
void RtmpMessageQueue::append(std::list<std::unique_ptr<RtmpMessage>>& list, std::unique_ptr<RtmpMessage> m,
                              int32_t threshold, int32_t count) {
  if (threshold >= 0 && int64_t(list.size()) >= threshold)
    for (int32_t i = 0; i < count && !list.empty(); ++i) list.pop_front();
  list.push_back(std::move(m));
}

// Takes ownership even when the message is discarded, so the caller cannot tell from the return
// whether it was queued.
void RtmpMessageQueue::queueOutgoing(std::unique_ptr<RtmpMessage> message) {
  if (!message) return;
  const uint8_t type = message->type();
  // Media without a stream has nowhere to go; the AMF3-era media twins are never sent.
  if (((type == kRtmpAudio || type == kRtmpVideo) && message->streamId() == 0) || type == 40 || type == 41) return;
  // Size and type are read before the message is moved into the list. Types 1 to 5, the protocol
  // and user control messages, are left out of the stream's accounting.
  if (type > 5 && stream_) stream_->accountMessage(message->dataSize(), type);
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    append(outgoing_, std::move(message), dropThreshold_, dropCount_);
  }
  connection_.wake();
}

void RtmpMessageQueue::createAndQueue(uint8_t type, const uint8_t* bytes, uint32_t count, uint32_t timestamp) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(type, count, timestamp, streamId_);
  if (!m) return;
  // Skipping the copy for a count of 0 lets callers pass a null pointer with an empty message.
  if (count) std::memcpy(m->payload(), bytes, count);
  queueOutgoing(std::move(m));
}

// A negative type takes the oldest message of whatever type. Otherwise the first match is removed
// and those before it stay in place; null means nothing matched.
std::unique_ptr<RtmpMessage> RtmpMessageQueue::takeIncoming(int32_t type) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
    if (type >= 0 && !isTwinOf(type, (*it)->type())) continue;
    std::unique_ptr<RtmpMessage> m = std::move(*it);
    incoming_.erase(it);
    return m;
  }
  return nullptr;
}

void RtmpMessageQueue::appendIncoming(std::unique_ptr<RtmpMessage> message) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  append(incoming_, std::move(message), dropThreshold_, dropCount_);
}

// Called once the stream's id is known. Messages queued under id 0 get the id, which lets source
// release them, and messages that arrived for the id before its sink existed move from the
// connection's orphans to incoming_. The orphans are fetched before lock_ is taken, so this method
// does not hold lock_ and the connection's stateLock_ together.
void RtmpMessageQueue::restamp(uint32_t streamId) {
  std::list<std::unique_ptr<RtmpMessage>> orphans;
  connection_.takeOrphans(streamId, orphans);
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    streamId_ = streamId;
    for (auto& m : outgoing_) m->setStreamId(streamId);
    for (auto& m : orphans) incoming_.push_back(std::move(m));
  }
  connection_.wake();
}

// Drops the messages and a pending connect command, but keeps the gate, the stream id and the drop
// policy.
void RtmpMessageQueue::clear() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  outgoing_.clear();
  incoming_.clear();
  connectCommand_.reset();
}

void RtmpMessageQueue::setDropPolicy(int32_t threshold, int32_t count) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  dropThreshold_ = threshold;
  dropCount_ = count;
}

size_t RtmpMessageQueue::incomingCount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return incoming_.size();
}

size_t RtmpMessageQueue::outgoingCount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return outgoing_.size();
}

// The writer's pull callback; null means nothing to send now. The order is the connect command,
// then a message made by the gate, then the outgoing list, which a closed gate holds back without
// losing anything.
std::unique_ptr<RtmpMessage> RtmpMessageQueue::source(void* self, RtmpChunkStream*, int32_t) {
  auto* q = static_cast<RtmpMessageQueue*>(self);
  std::lock_guard<std::recursive_mutex> hold(q->lock_);
  // Moving out of the member leaves it null, so the command is sent once.
  if (q->connectCommand_) return std::move(q->connectCommand_);
  if (q->gate_) {
    bool open = true;
    if (std::unique_ptr<RtmpMessage> first = q->gate_(q->gateContext_, &open)) return first;
    if (!open) return nullptr;
  }
  for (auto it = q->outgoing_.begin(); it != q->outgoing_.end(); ++it) {
    // A stream's messages still stamped 0 wait until it has its id.
    if (q->stream_ && (*it)->streamId() == 0) continue;
    std::unique_ptr<RtmpMessage> m = std::move(*it);
    q->outgoing_.erase(it);
    return m;
  }
  return nullptr;
}

// ---- RtmpConnection ---------------------------------------------------------

RtmpConnection::RtmpConnection(RtmpConnectionOwner& owner)
    : owner_(&owner), reader_(&RtmpConnection::clock, this), writer_(&RtmpConnection::clock, this) {
  reader_.setReadFunction(&RtmpConnection::readBuffered, this);
  reader_.setEventCallback(&RtmpConnection::onReaderEvent, this);
  writer_.setWriteFunction(&RtmpConnection::writeBuffered, this);
}

// The join is required: destroying a std::thread that is still joinable ends the process, and both
// threads use members of this object.
RtmpConnection::~RtmpConnection() {
  stop(1);
  join();
}

// A zone of -1 switches discovery off. Loopback is recognised by exact spelling after lowercasing,
// so "LocalHost" is skipped while a bracketed "[::1]" is not.
bool RtmpConnection::discoveryWanted(const std::string& host, int32_t kind, const RtmpTransport::Settings& settings) {
  if (settings.vqadZone == -1 || kind == kRtmfpKind) return false;
  std::string lower = host;
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower != "localhost" && lower != "127.0.0.1" && lower != "::1";
}

std::optional<VqadProxy> RtmpConnection::discoveredProxy() {
  std::lock_guard<std::recursive_mutex> hold(stateLock_);
  return proxy_;
}

// Without a connector, a live transport is reported as HTTP. That covers the RTMPT tunnel and also
// a transport passed to startWith.
int32_t RtmpConnection::transportKind() const {
  if (connector_) return connector_->transport();
  return liveTransport_.load() ? kTransportHttp : kTransportTcp;
}

bool RtmpConnection::secure() const { return connector_ && connector_->secure(); }

namespace {

// What the threads see once their owner went: no streams, a clock that stands.
class DetachedOwner final : public RtmpConnectionOwner {
 public:
  explicit DetachedOwner(uint32_t clock) : clock_(clock) {}
  uint32_t clockMillis() override { return clock_; }
  void lockStreams() override {}
  void unlockStreams() override {}
  // With no sinks left, route drops audio that carries a stream id and keeps other such messages
  // as orphans.
  RtmpStreamSink* findStream(uint32_t) override { return nullptr; }

 private:
  uint32_t clock_;
};

}  // namespace

// Remembers each reading, so that the clock of a DetachedOwner stands at the last time seen
// instead of jumping back to 0, which would upset the elapsed times in sendLoop.
uint32_t RtmpConnection::clock(void* self) {
  auto* c = static_cast<RtmpConnection*>(self);
  return c->withOwner([c](RtmpConnectionOwner& o) {
    const uint32_t now = o.clockMillis();
    c->lastClock_.store(now, std::memory_order_relaxed);
    return now;
  });
}

void RtmpConnection::detachOwner() {
  std::unique_lock<std::mutex> hold(ownerLock_);
  if (detachedOwner_) return;
  // Owned by the connection from here on; never freed before it.
  detachedOwner_ = std::make_unique<DetachedOwner>(lastClock_.load(std::memory_order_relaxed));
  owner_ = detachedOwner_.get();
  ownerIdle_.wait(hold, [this] { return ownerCalls_ == 0; });
}

bool RtmpConnection::startConnect(const std::string& host, int32_t port, int32_t kind,
                                  const RtmpTransport::Settings& settings) {
  // The exchange lets one start win, whether through here or startWith; a connection cannot be
  // started again.
  if (started_.exchange(true)) return false;
  // Made here, before the thread, so that stop can reach them at any time.
  if (kind == kRtmptKind) {
    transport_ = std::make_unique<RtmptTunnel>(*this);
    liveTransport_ = transport_.get();
  } else {
    socket_ = std::make_unique<platform::CfStreamSocket>();
    connector_ = std::make_unique<RtmpTransport>(*socket_);
  }
  // Set before the thread exists, so isFinished cannot report true between the start and the
  // thread's first step.
  sendRunning_ = true;
  sendThread_ = std::thread(&RtmpConnection::connectAndSend, this, host, port, kind, settings);
  return true;
}

bool RtmpConnection::startWith(std::unique_ptr<RtmpByteTransport> transport, int32_t sendLimit) {
  if (!transport || started_.exchange(true)) return false;
  transport_ = std::move(transport);
  liveTransport_ = transport_.get();
  // The limit must lie within sendBuffer_, and at least 1, or the fill loop in sendLoop would
  // never ask for a chunk.
  sendLimit_ = std::clamp(sendLimit, 1, kSendBufferBytes);
  sendRunning_ = true;
  receiveRunning_ = true;
  receiveThread_ = std::thread(&RtmpConnection::receiveLoop, this);
  sendThread_ = std::thread(&RtmpConnection::sendLoop, this);
  return true;
}

// Runs on the send thread, which goes on into sendLoop after a successful open. stop may come at
// any moment, so closed() is tested again around the blocking steps.
void RtmpConnection::connectAndSend(std::string host, int32_t port, int32_t kind, RtmpTransport::Settings settings) {
  nameThread();
  bool opened = false;
  if (!closed()) {
    if (kind == kRtmptKind) {
      // The cast holds because startConnect creates an RtmptTunnel for this kind. A negative port
      // means the HTTP default, 80.
      if (static_cast<RtmptTunnel*>(transport_.get())->open(host, port < 0 ? 80 : port, false)) {
        sendLimit_ = kSendBufferBytes;
        opened = true;
        withOwner([](RtmpConnectionOwner& o) { o.connectCommandChosen(false); });
      }
    } else {
      bool viaProxy = false;
      bool refused = false;
      if (!closed() && discoveryWanted(host, kind, settings)) {
        VqadDiscovery discovery;
        discovery.setTargets(settings.vqadIpv4, settings.vqadIpv6);
        discovery.run(settings.vqadPort, settings.vqadUri, settings.vqadZone, settings.vqadWait, clock(this));
        std::optional<VqadProxy> best = discovery.best();
        if (best && !closed()) {
          // One attempt of the requested kind to the proxy, on the plain path.
          RtmpAttempt attempt;
          attempt.kind = kind;
          attempt.port = best->port;
          std::string proxyHost = best->host;
          // An IPv6 host may come in brackets; "[::1]" has 5 characters and becomes "::1".
          if (proxyHost.size() > 2 && proxyHost.front() == '[' && proxyHost.back() == ']')
            proxyHost = proxyHost.substr(1, proxyHost.size() - 2);
          RtmpTransport::Settings plain = settings;
          plain.mode = RtmpProxyMode::kNone;
          // If this attempt fails, viaProxy stays false and the direct connect below is tried.
          if (connector_->attempt(proxyHost, attempt, plain)) {
            std::lock_guard<std::recursive_mutex> hold(stateLock_);
            proxy_ = best;
            viaProxy = true;
          }
        } else if (settings.vqadOnly) {
          // With vqadOnly, ending discovery without a proxy also rules out the direct connect.
          refused = true;
        }
      }
      if (!refused && !closed() && (viaProxy || connector_->connect(host, port, kind, settings))) {
        // The transport is published through the atomic liveTransport_ after it is complete,
        // because stop reads that pointer from other threads.
        transport_ = std::make_unique<SocketTransport>(*socket_);
        liveTransport_ = transport_.get();
        sendLimit_ = connector_->sendBufferLimit();
        opened = true;
        withOwner([viaProxy](RtmpConnectionOwner& o) { o.connectCommandChosen(viaProxy); });
      }
      std::lock_guard<std::recursive_mutex> hold(stateLock_);
      for (const std::string& s : connector_->statuses()) statuses_.push_back(s);
    }
  }
  // Catches a stop that came before liveTransport_ was published and so found nothing to abort. A
  // transport that opened but was stopped here is not counted as a failed connect.
  if (!opened || closed()) {
    connectFailed_ = !opened;
    setClosed(1);
    sendRunning_ = false;
    return;
  }
  // The receive thread is started from the send thread, which is why join must wait for the send
  // thread first.
  receiveRunning_ = true;
  receiveThread_ = std::thread(&RtmpConnection::receiveLoop, this);
  sendLoop();
}

// Running average of the time between flushes, in milliseconds. Gaps of 0, 1 or 80 and more are
// ignored as bursts or pauses. An elapsed 20 with an estimate of 10 gives 15; 5 and 5 sum to less
// than 12 and leave 5.
uint32_t RtmpConnection::nextEstimate(uint32_t elapsed, uint32_t estimate) {
  if (elapsed > 1 && elapsed < 80 && elapsed + estimate >= 12) return (elapsed + estimate) / 2;
  return estimate;
}

// Bytes allowed this round, from the peer's bandwidth in bytes per second and the larger of the
// two times. At 10000 with 4 ms elapsed and an estimate of 10, that is max(40, 100) = 100. The
// products need 64 bits: 2500000 times 2000 already exceeds 32.
uint32_t RtmpConnection::sendBudget(uint32_t bandwidth, uint32_t elapsed, uint32_t estimate) {
  const uint64_t byElapsed = uint64_t(bandwidth) * elapsed / 1000;
  const uint64_t byEstimate = uint64_t(bandwidth) * estimate / 1000;
  return uint32_t(std::min<uint64_t>(std::max(byElapsed, byEstimate), UINT32_MAX));
}

// Each round computes a budget, fills sendBuffer_ from the writer, serves a requested idle poll,
// then flushes or sleeps.
void RtmpConnection::sendLoop() {
  nameThread();
  while (!closed()) {
    const uint32_t now = clock(this);
    const uint32_t elapsed = now - lastFlush_;
    estimate_ = nextEstimate(elapsed, estimate_);
    const uint32_t budget = sendBudget(writer_.peerBandwidth(), elapsed, estimate_);
    if (budget >= 65) {
      while (sendFill_ < sendLimit_) {
        bool wrote = false;
        writer_.nextChunk(&wrote);
        // The test comes after the chunk, so a round can pass the budget by part of a chunk: with
        // a budget of 200 and chunks of 133 bytes, it stops at 266.
        if (!wrote || sendFill_ > int64_t(budget)) break;
      }
    }
    if (RtmpByteTransport* t = liveTransport_.load()) {
      bool poll = false;
      {
        std::lock_guard<std::recursive_mutex> hold(idleLock_);
        poll = idleRequested_;
        idleRequested_ = false;
      }
      // Bytes waiting go out in a send, which brings the server's bytes back
      // as an empty poll would: a poll before them would only go first.
      if (poll && sendFill_ == 0 && t->idle() < 0) {
        setClosed(1);
        t->abort();
        break;
      }
    }
    if (sendFill_ > 0) {
      lastFlush_ = now;
      const int64_t flushed = sendFill_;
      if (!flush()) break;
      // The budget is used up, so wait up to 25 ms for more to build. A wake ends the wait early.
      if (int64_t(budget) <= flushed) waitWake(25);
      std::this_thread::yield();
    } else {
      // A small budget grows with time, hence the timed wait. Otherwise the writer had nothing to
      // send and the thread sleeps until a wake, so whoever makes something sendable must call
      // wake().
      waitWake(budget < 65 ? 25 : -1);
    }
  }
  writer_.reset();
  sendRunning_ = false;
}

bool RtmpConnection::flush() {
  RtmpByteTransport* t = liveTransport_.load();
  const int32_t count = int32_t(sendFill_);
  // The fill is cleared before the send, so bytes of a failed send are not tried again; the
  // failure closes the connection.
  sendFill_ = 0;
  if (!t || t->send(sendBuffer_, count) != count) {
    setClosed(1);
    return false;
  }
  return true;
}

// Takes what fits and returns that count. Room is measured against the whole buffer, not
// sendLimit_, so a chunk begun just below the limit can still be completed.
int32_t RtmpConnection::writeBuffered(void* self, const uint8_t* bytes, int32_t count) {
  auto* c = static_cast<RtmpConnection*>(self);
  const int32_t room = int32_t(std::max<int64_t>(0, kSendBufferBytes - c->sendFill_));
  const int32_t n = std::min(room, std::max(count, 0));
  if (n > 0) std::memcpy(c->sendBuffer_ + c->sendFill_, bytes, size_t(n));
  c->sendFill_ += n;
  return n;
}

// Hands out the last received block piece by piece. With 5 bytes left and a maximum of 3, it
// copies 3 and sets more; the next call copies 2 and clears it.
int32_t RtmpConnection::readBuffered(void* self, uint8_t* to, int32_t maximum, bool* more) {
  auto* c = static_cast<RtmpConnection*>(self);
  const int32_t left = c->receiveFill_ - c->receivePosition_;
  const int32_t n = std::min(left, std::max(maximum, 0));
  if (n > 0) std::memcpy(to, c->receiveBuffer_ + c->receivePosition_, size_t(n));
  c->receivePosition_ += n;
  if (more) *more = c->receivePosition_ < c->receiveFill_;
  return n;
}

void RtmpConnection::receiveLoop() {
  nameThread();
  RtmpByteTransport* t = liveTransport_.load();
  while (t) {
    // Read before receiveLock_ is taken, so a slow read does not keep the lock from others.
    const int32_t n = t->receive(receiveBuffer_, kReceiveBufferBytes);
    {
      std::lock_guard<std::mutex> hold(receiveLock_);
      if (n < 0) break;
      receiveFill_ = n;
      receivePosition_ = 0;
      bool more = n > 0;
      while (more && !reader_.failed()) {
        std::unique_ptr<RtmpMessage> m = reader_.readNext(&more);
        if (m) route(std::move(m));
        else if (!more) break;
      }
      receiveFill_ = receivePosition_ = 0;
      reader_.maybeAcknowledge(1);
      wake();
    }
    std::this_thread::yield();
    if (closed() || reader_.failed()) break;
  }
  // Ended otherwise than by a stop: the reader tells where the input ended
  // (between messages or inside one), also when the send side found the
  // transport gone first and closed the connection before this thread's
  // next read did.
  if (!stopped_.load()) {
    std::lock_guard<std::mutex> hold(receiveLock_);
    reader_.endOfInput();
    // stateLock_ is taken inside receiveLock_ here and in route, which runs under it too. Taking
    // them in the opposite order elsewhere could deadlock.
    std::lock_guard<std::recursive_mutex> state(stateLock_);
    readerError_ = reader_.error();
  }
  setClosed(1);
  // Frees a send thread that is still looping in send on a full socket.
  if (t) t->abort();
  wake();
  receiveRunning_ = false;
}

// Runs on the receive thread. Id 0 goes to the connection queue, or is discarded if none is set;
// other ids go to a sink while the streams are locked, so every exit below must unlock.
void RtmpConnection::route(std::unique_ptr<RtmpMessage> m) {
  const uint32_t id = m->streamId();
  if (id == 0) {
    // Counted as an owner call, so that the owner's teardown waits for it.
    withOwner([&](RtmpConnectionOwner& o) {
      if (RtmpMessageQueue* queue = connectionQueue_.load()) {
        queue->appendIncoming(std::move(m));
        o.messageQueued();
      }
    });
    return;
  }
  // The owner whose streams are locked cannot go until they are unlocked.
  RtmpConnectionOwner* locked = withOwner([](RtmpConnectionOwner& o) {
    o.lockStreams();
    return &o;
  });
  RtmpStreamSink* sink = locked->findStream(id);
  if (!sink) {
    locked->unlockStreams();
    if (m->mediaKind() == 0) return;  // audio for no stream is dropped
    std::lock_guard<std::recursive_mutex> hold(stateLock_);
    orphans_.push_back(std::move(m));
    return;
  }
  const uint8_t type = m->type();
  sink->accountMessage(m->dataSize(), type);
  // An AVC video message of exactly 5 bytes carries no picture: it is made an end of sequence.
  if ((type == kRtmpVideo || type == 41) && m->dataSize() == 5 && (m->payload()[0] & 0x0F) == 7) m->payload()[1] = 2;
  const bool media = type == 8 || type == 9 || type == 15 || type == 18 || type == 40 || type == 41 || type == 50;
  if (sink->bufferedDelivery() && media) {
    const bool emptyAudio =
        (type == 8 || type == 40) && m->dataSize() >= 1 && m->dataSize() <= 9 && m->payload()[0] == 0x0F;
    // Audio of 1 to 9 bytes starting with 0x0F is dropped in buffered delivery, though it was
    // already counted above.
    if (!emptyAudio) sink->deliverBuffered(std::move(m));
  } else if (type == 15 || type == 18 || type == 50) {
    sink->deliverData(std::move(m));
  } else if (type == 8 || type == 40) {
    sink->deliverAudio(std::move(m));
  } else if (type == 9 || type == 41) {
    sink->deliverVideo(std::move(m));
  } else {
    sink->deliverOther(std::move(m));
  }
  locked->unlockStreams();
}

// User control is handled here and cannot fail the connection. Other events go to the writer, and
// one it does not handle closes the connection.
bool RtmpConnection::onReaderEvent(void* self, RtmpReaderEvent event, RtmpEventArgument& a) {
  auto* c = static_cast<RtmpConnection*>(self);
  if (event == RtmpReaderEvent::kUserControl) {
    if (a.message) c->userControl(*a.message);
    return true;
  }
  const bool handled = c->writer_.handleReaderEvent(event, a);
  c->wake();
  if (!handled) c->setClosed(1);
  return handled;
}

void RtmpConnection::userControl(const RtmpMessage& m) {
  const uint32_t size = m.dataSize();
  if (size < 2) return;
  const uint8_t* p = m.payload();
  const int16_t type = int16_t(u16(p));
  if (type > 45) return;
  // A ping request: the answer is type 7 with the same four timestamp bytes, so 00 06 00 00 12 34
  // returns as 00 07 00 00 12 34. It needs no stream and takes no stream lock.
  if (type == 6) {
    if (size < 6) return;
    uint8_t answer[6];
    std::memcpy(answer, p, 6);
    answer[0] = 0x00;
    answer[1] = 0x07;
    writer_.queueUserControl(answer, 6);
    wake();
    return;
  }
  const bool forStream = type == 0 || type == 1 || type == 2 || type == 4 || type == 31 || type == 32 ||
                         type == 43 || type == 44 || type == 45;
  // The stream id fills bytes 2 to 5. A position, where there is one, fills bytes 6 to 9, hence
  // the tests for 10 below.
  if (!forStream || size < 6) return;
  RtmpConnectionOwner* locked = withOwner([](RtmpConnectionOwner& o) {
    o.lockStreams();
    return &o;
  });
  if (RtmpStreamSink* s = locked->findStream(u32(p + 2))) {
    switch (type) {
      case 0: s->streamBegin(true); break;
      case 1:
      case 2: s->markEndOfData(); break;
      case 4:
        s->streamBegin(false);
        s->recorded();
        break;
      case 31:
      case 32: s->bufferEvent(type); break;
      case 43:
        if (size >= 10) s->positionReport(u32(p + 6), false);
        s->clearPositionPending();
        break;
      case 44:
        if (locked->acceptsSeekReports()) {
          if (size >= 10) s->positionReport(u32(p + 6), true);
          s->clearPositionPending();
        }
        break;
      case 45:
        if (size >= 10) {
          s->positionReport(u32(p + 6), false);
          s->resetPendingSeek();
        }
        break;
      default: break;
    }
  }
  locked->unlockStreams();
}

void RtmpConnection::takeOrphans(uint32_t streamId, std::list<std::unique_ptr<RtmpMessage>>& to) {
  std::lock_guard<std::recursive_mutex> hold(stateLock_);
  for (auto it = orphans_.begin(); it != orphans_.end();) {
    if ((*it)->streamId() == streamId) {
      to.push_back(std::move(*it));
      it = orphans_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t RtmpConnection::orphanCount() {
  std::lock_guard<std::recursive_mutex> hold(stateLock_);
  return orphans_.size();
}

// woken_ keeps a wake that comes before the wait, and several wakes merge into one. The hook runs
// under wakeLock_, which is not recursive, so it must not call wake or setWakeHook.
void RtmpConnection::wake() {
  {
    std::lock_guard<std::mutex> hold(wakeLock_);
    woken_ = true;
    if (wakeHook_) wakeHook_();
  }
  wakeSignal_.notify_all();
}

void RtmpConnection::setWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> hold(wakeLock_);
  wakeHook_ = std::move(hook);
}

void RtmpConnection::waitWake(int32_t ms) {
  std::unique_lock<std::mutex> hold(wakeLock_);
  if (ms < 0) wakeSignal_.wait(hold, [&] { return woken_; });
  else wakeSignal_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return woken_; });
  woken_ = false;
}

void RtmpConnection::requestIdlePoll() {
  {
    std::lock_guard<std::recursive_mutex> hold(idleLock_);
    idleRequested_ = true;
  }
  wake();
}

bool RtmpConnection::closed() {
  std::lock_guard<std::recursive_mutex> hold(stateLock_);
  return closed_ != 0;
}

// The first non-zero value stays: after setClosed(1), a stop(3) still reads as 1. It wakes the
// send loop, which may be in an unlimited wait.
void RtmpConnection::setClosed(int32_t value) {
  {
    std::lock_guard<std::recursive_mutex> hold(stateLock_);
    if (closed_ == 0) closed_ = value;
  }
  wake();
}

// Signals and returns without waiting, and may be repeated. stopped_ is set first, so that a
// receive loop ending because of this does not record a reader error.
void RtmpConnection::stop(int32_t closedValue) {
  stopped_ = true;
  setClosed(closedValue <= 0 ? 1 : closedValue);
  if (connector_) connector_->stop();
  if (RtmpByteTransport* t = liveTransport_.load()) t->abort();
  wake();
}

// Must not run on either of the connection's threads. The send thread goes first because it may
// still be creating receiveThread_. A second call finds nothing left to join.
void RtmpConnection::join() {
  if (sendThread_.joinable()) sendThread_.join();
  if (receiveThread_.joinable()) receiveThread_.join();
  liveTransport_ = nullptr;
  // Closed only now: neither thread reads or writes it any more (an RTMPT
  // "/close" goes after the receive thread ended).
  if (transport_) transport_->close();
  transport_.reset();
  if (socket_) socket_->close();
}

bool RtmpConnection::isOpen() { return !closed(); }
bool RtmpConnection::isFinished() { return !sendRunning_.load() && !receiveRunning_.load(); }

int32_t RtmpConnection::closedValue() {
  std::lock_guard<std::recursive_mutex> hold(stateLock_);
  return closed_;
}

bool RtmpConnection::connectFailed() { return connectFailed_.load(); }

RtmpChunkError RtmpConnection::readerError() {
  std::lock_guard<std::recursive_mutex> hold(stateLock_);
  return readerError_;
}

std::vector<std::string> RtmpConnection::connectStatuses() {
  std::lock_guard<std::recursive_mutex> hold(stateLock_);
  return statuses_;
}

// Takes ownership and does not block; the threads wind down until a later reap collects them.
void RtmpConnection::handToReaper(ReaperList& list, std::unique_ptr<RtmpConnection> connection) {
  if (!connection) return;
  connection->stop(1);
  list.push_back(std::move(connection));
}

// Without wait, connections still running are stopped again and left for the next pass. With wait,
// each is joined in turn. Erasing runs the destructor, which repeats stop and join, so both must
// stay repeatable.
void RtmpConnection::reap(ReaperList& list, bool wait) {
  do {
    for (auto it = list.begin(); it != list.end();) {
      RtmpConnection& c = **it;
      if (!c.isFinished()) {
        c.stop(1);
        if (!wait) {
          ++it;
          continue;
        }
      }
      // Finished (or, when waiting, stopped: both threads end within a read step).
      c.join();
      it = list.erase(it);
    }
  } while (wait && !list.empty());
}

}  // namespace qz::net
