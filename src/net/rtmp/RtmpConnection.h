#pragma once
// The network side of one media server connection: a connect-and-send
// thread that opens the transport and then paces chunks from the writer to
// it, and a receive thread that feeds the reader and routes each whole
// message to the connection's own queue or to one of its streams. Both
// threads are named "NetConnection". Nothing here calls script: messages
// reach the player's thread only through queues and the stream sinks, which
// the owner services in its frame step.
//
// The owner (the NetConnection core) and its streams are seen through two
// narrow interfaces below, so this floor does not include theirs.

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "net/rtmp/RtmpChunkStream.h"
#include "net/rtmp/RtmpTransport.h"
#include "net/rtmp/VqadDiscovery.h"

namespace qz::platform {
class CfStreamSocket;
}

namespace qz::net {

class RtmpConnection;
class RtmptTunnel;

/// The byte stream under the chunk stream: a TCP socket or an RTMPT tunnel.
class RtmpByteTransport {
 public:
  virtual ~RtmpByteTransport() = default;
  /// Up to `maximum` bytes: the count, 0 when nothing came yet (after a short
  /// wait), negative when the stream ended or failed.
  virtual int32_t receive(uint8_t* destination, int32_t maximum) = 0;
  /// Writes every byte: `count`, or -1 when the transport failed.
  virtual int32_t send(const uint8_t* bytes, int32_t count) = 0;
  /// An empty poll (RTMPT only): negative when it could not be sent.
  virtual int32_t idle() { return 0; }
  /// Makes the next receive answer -1. Any thread.
  virtual void abort() = 0;
  /// Ends the transport; only once neither thread uses it.
  virtual void close() = 0;
};

/// One stream of the connection, as the receive thread delivers to it (the
/// NetStream core's share). Called on the receive thread under the owner's
/// stream-list lock; each takes the message.
class RtmpStreamSink {
 public:
  virtual ~RtmpStreamSink() = default;
  virtual void accountMessage(uint32_t length, uint8_t type) = 0;
  /// In buffered delivery mode media and data go to deliverBuffered.
  virtual bool bufferedDelivery() { return false; }
  virtual void deliverBuffered(std::unique_ptr<RtmpMessage> message) = 0;
  virtual void deliverData(std::unique_ptr<RtmpMessage> message) = 0;
  virtual void deliverAudio(std::unique_ptr<RtmpMessage> message) = 0;
  virtual void deliverVideo(std::unique_ptr<RtmpMessage> message) = 0;
  /// Any other type: the stream's incoming list for the message's media kind.
  virtual void deliverOther(std::unique_ptr<RtmpMessage> message) = 0;
  /// User control events for the stream.
  virtual void streamBegin(bool fresh) = 0;
  virtual void markEndOfData() = 0;
  virtual void bufferEvent(int32_t type) = 0;
  virtual void positionReport(uint32_t position, bool seek) = 0;
  /// Event 4 (recorded): the play queue's recorded mark, then a resume when the state allows.
  virtual void recorded() {}
  virtual void clearPositionPending() {}
  virtual void resetPendingSeek() {}
};

/// The NetConnection core's share, as the connection's threads see it.
class RtmpConnectionOwner {
 public:
  virtual ~RtmpConnectionOwner() = default;
  /// Milliseconds, wrapping at 32 bits; also the chunk stream's clock.
  virtual uint32_t clockMillis() = 0;
  /// The stream-list lock, held around findStream and the sink's calls.
  virtual void lockStreams() = 0;
  virtual void unlockStreams() = 0;
  virtual RtmpStreamSink* findStream(uint32_t streamId) = 0;
  /// Whether a position report with seek (event 44) is taken.
  virtual bool acceptsSeekReports() { return false; }
  /// A message reached the NetConnection's incoming list (receive thread).
  virtual void messageQueued() {}
  /// The transport opened (connect thread): the prepared connect command
  /// for a discovered proxy (`viaProxy`) or the direct one is to go first.
  virtual void connectCommandChosen(bool viaProxy) { (void)viaProxy; }
};

/// A message queue between a NetConnection (or a NetStream that sends) and
/// the connection: the outgoing list feeds one chunk stream of the writer,
/// the incoming list is filled by the receive thread.
class RtmpMessageQueue {
 public:
  /// Registers its chunk stream with the connection's writer (weight 10;
  /// `argument` 2 for the NetConnection's command stream).
  RtmpMessageQueue(RtmpConnection& connection, RtmpStreamSink* stream, int32_t argument);
  ~RtmpMessageQueue();
  RtmpMessageQueue(const RtmpMessageQueue&) = delete;
  RtmpMessageQueue& operator=(const RtmpMessageQueue&) = delete;

  /// The command the source answers first, once.
  void setConnectCommand(std::unique_ptr<RtmpMessage> command);
  /// Asked before the outgoing list on every turn (the NetConnection's
  /// connect-message slot): a message to send first, else whether queued
  /// messages may go (`*open`). Any thread.
  using Gate = std::unique_ptr<RtmpMessage> (*)(void* context, bool* open);
  void setGate(Gate gate, void* context);
  void queueOutgoing(std::unique_ptr<RtmpMessage> message);
  /// What the writer would be given next (a transport that carries whole
  /// messages takes them here instead). Any thread.
  std::unique_ptr<RtmpMessage> takeOutgoing() { return source(this, nullptr, 0); }
  void createAndQueue(uint8_t type, const uint8_t* bytes, uint32_t count, uint32_t timestamp);
  /// The first incoming message of `type` (18, 19 and 20 also take their
  /// AMF3 twins 15, 16 and 17), or the first at all for -1.
  std::unique_ptr<RtmpMessage> takeIncoming(int32_t type);
  void appendIncoming(std::unique_ptr<RtmpMessage> message);
  /// Gives every outgoing message `streamId` and moves the connection's
  /// orphans of that id into the incoming list.
  void restamp(uint32_t streamId);
  void clear();
  /// At `threshold` messages (or more) the first `count` go before a new one.
  void setDropPolicy(int32_t threshold, int32_t count);
  size_t incomingCount();
  size_t outgoingCount();
  uint32_t streamId() const { return streamId_; }

 private:
  static std::unique_ptr<RtmpMessage> source(void* self, RtmpChunkStream* stream, int32_t argument);
  static void append(std::list<std::unique_ptr<RtmpMessage>>& list, std::unique_ptr<RtmpMessage> m,
                     int32_t threshold, int32_t count);

  RtmpConnection& connection_;
  RtmpStreamSink* stream_;
  RtmpChunkStream* chunkStream_ = nullptr;
  uint32_t streamId_ = 0;
  std::recursive_mutex lock_;
  std::unique_ptr<RtmpMessage> connectCommand_;
  Gate gate_ = nullptr;
  void* gateContext_ = nullptr;
  std::list<std::unique_ptr<RtmpMessage>> outgoing_;
  std::list<std::unique_ptr<RtmpMessage>> incoming_;
  int32_t dropThreshold_ = -1;
  int32_t dropCount_ = 1;
};

class RtmpConnection {
 public:
  static constexpr int32_t kReceiveBufferBytes = 4096;
  static constexpr int32_t kSendBufferBytes = 8192;

  explicit RtmpConnection(RtmpConnectionOwner& owner);
  /// Stops and joins both threads.
  ~RtmpConnection();
  RtmpConnection(const RtmpConnection&) = delete;
  RtmpConnection& operator=(const RtmpConnection&) = delete;

  /// Starts the connect-and-send thread: it picks the transport for `kind`
  /// (rtmpt over the RTMPT tunnel, others through RtmpTransport), starts the
  /// receive thread and runs the send loop. False when already started.
  bool startConnect(const std::string& host, int32_t port, int32_t kind, const RtmpTransport::Settings& settings);
  /// The same over a transport already open (the RTMPT tunnel, or a test's).
  bool startWith(std::unique_ptr<RtmpByteTransport> transport, int32_t sendLimit);

  /// Sets the closed flag (value 1 when unset by anyone) and makes both threads end.
  void stop(int32_t closedValue = 1);
  /// Waits until both threads have ended and closes the transport.
  void join();
  bool isOpen();
  bool isFinished();
  int32_t closedValue();
  /// False while connecting; then whether the transport opened.
  bool connectFailed();
  /// Why the reader ended (kNone while it runs or when it ended by stop); a
  /// connection that ended otherwise tells where its input ended, whichever
  /// thread found the transport gone first.
  RtmpChunkError readerError();
  /// The transport the connect opened (RtmpTransportKind; an RTMPT tunnel
  /// counts as HTTP) and whether it runs over TLS. Read once connected.
  int32_t transportKind() const;
  bool secure() const;
  /// The proxy auto-discovery found and the connection runs through, if any.
  std::optional<VqadProxy> discoveredProxy();
  /// The statuses the connect procedure wants reported.
  std::vector<std::string> connectStatuses();

  /// Wakes the send loop. Any thread.
  void wake();
  /// Also called by wake: a transport of whole messages (RTMFP) that sends
  /// without this connection's threads. Set and cleared by the owner.
  void setWakeHook(std::function<void()> hook);
  RtmpChunkWriter& writer() { return writer_; }
  RtmpConnectionOwner& owner() { return *owner_; }
  /// The owner goes before the threads have ended: from now on they see a
  /// stand-in that has no streams and keeps the clock where it was. Waits
  /// for an owner call in progress; call it holding none of the owner's locks.
  void detachOwner();
  /// The NetConnection's queue (stream id 0); set by its owner.
  void setConnectionQueue(RtmpMessageQueue* queue) { connectionQueue_ = queue; }

  /// Moves the orphans of `streamId` into `to`.
  void takeOrphans(uint32_t streamId, std::list<std::unique_ptr<RtmpMessage>>& to);
  size_t orphanCount();

  /// Routes one whole message (the receive thread's step; RTMFP injection).
  void route(std::unique_ptr<RtmpMessage> message);
  /// A user control message (reader event 5).
  void userControl(const RtmpMessage& message);

  /// The send budget in bytes for `elapsed` ms since the last flush under the
  /// peer bandwidth `bandwidth` and the interval estimate `estimate`.
  static uint32_t sendBudget(uint32_t bandwidth, uint32_t elapsed, uint32_t estimate);
  /// The interval estimate after a pass `elapsed` ms after the last flush.
  static uint32_t nextEstimate(uint32_t elapsed, uint32_t estimate);

  /// Stopped connections the player reaps each frame.
  using ReaperList = std::list<std::unique_ptr<RtmpConnection>>;
  static void handToReaper(ReaperList& list, std::unique_ptr<RtmpConnection> connection);
  /// Destroys the finished ones; with `wait`, every one (stopping and joining).
  static void reap(ReaperList& list, bool wait);

  /// RTMPT: the tunnel asks the send loop for an idle poll.
  void requestIdlePoll();

 private:
  static uint32_t clock(void* self);
  static int32_t readBuffered(void* self, uint8_t* to, int32_t maximum, bool* more);
  static int32_t writeBuffered(void* self, const uint8_t* bytes, int32_t count);
  static bool onReaderEvent(void* self, RtmpReaderEvent event, RtmpEventArgument& argument);

  /// Whether a connect to `host` looks for a proxy first.
  static bool discoveryWanted(const std::string& host, int32_t kind, const RtmpTransport::Settings& settings);
  void connectAndSend(std::string host, int32_t port, int32_t kind, RtmpTransport::Settings settings);
  void sendLoop();
  void receiveLoop();
  bool flush();
  void waitWake(int32_t ms);  // -1: until woken
  bool closed();
  void setClosed(int32_t value);

  // The owner, and the count of calls into it under way; detachOwner waits
  // for them without holding a lock they could need.
  RtmpConnectionOwner* owner_;
  std::mutex ownerLock_;
  std::condition_variable ownerIdle_;
  int32_t ownerCalls_ = 0;  // under ownerLock_
  std::atomic<uint32_t> lastClock_{0};
  std::unique_ptr<RtmpConnectionOwner> detachedOwner_;
  /// Calls `f` with the owner, counted as a call under way.
  template <class F>
  auto withOwner(F&& f) {
    RtmpConnectionOwner* o;
    {
      std::lock_guard<std::mutex> hold(ownerLock_);
      o = owner_;
      ++ownerCalls_;
    }
    struct Done {
      RtmpConnection* c;
      ~Done() {
        std::lock_guard<std::mutex> hold(c->ownerLock_);
        if (--c->ownerCalls_ == 0) c->ownerIdle_.notify_all();
      }
    } done{this};
    return f(*o);
  }
  RtmpChunkReader reader_;
  RtmpChunkWriter writer_;
  std::atomic<RtmpMessageQueue*> connectionQueue_{nullptr};

  std::unique_ptr<platform::CfStreamSocket> socket_;
  std::unique_ptr<RtmpTransport> connector_;
  std::unique_ptr<RtmpByteTransport> transport_;
  std::atomic<RtmpByteTransport*> liveTransport_{nullptr};
  std::vector<std::string> statuses_;
  std::optional<VqadProxy> proxy_;  // under stateLock_

  std::thread sendThread_;
  std::thread receiveThread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> sendRunning_{false};
  std::atomic<bool> receiveRunning_{false};
  /// Set by stop: the connection ends by our choice, not by its transport.
  std::atomic<bool> stopped_{false};
  std::atomic<bool> connectFailed_{false};

  std::mutex wakeLock_;
  std::condition_variable wakeSignal_;
  bool woken_ = false;
  std::function<void()> wakeHook_;  // under wakeLock_

  std::recursive_mutex stateLock_;  // closed_, orphans_
  int32_t closed_ = 0;
  std::list<std::unique_ptr<RtmpMessage>> orphans_;
  RtmpChunkError readerError_ = RtmpChunkError::kNone;

  std::mutex receiveLock_;
  uint8_t receiveBuffer_[kReceiveBufferBytes] = {};
  int32_t receiveFill_ = 0;
  int32_t receivePosition_ = 0;

  uint8_t sendBuffer_[kSendBufferBytes] = {};
  int64_t sendFill_ = 0;
  int32_t sendLimit_ = 4096;
  uint32_t lastFlush_ = 0;
  uint32_t estimate_ = 40;

  std::recursive_mutex idleLock_;
  bool idleRequested_ = false;
};

}  // namespace qz::net
