#pragma once
// The RTMP wire protocol below the connection: the client side of the
// version-3 handshake, the chunk reader that turns received bytes into whole
// messages, and the chunk writer that cuts outgoing messages into chunks with
// compressed headers, shares the link between chunk streams by weight and
// holds back while the peer's acknowledgements lag. Neither half holds a
// socket: the reader pulls bytes through a read function and the writer
// pushes them through a write function, both given by the owning connection,
// which also runs the threads, routes the messages and reads user control
// messages. Every number on the wire is big-endian unless a field says
// otherwise.
//
// The halves are plain classes joined by function pointers with a context
// argument: the reader reports handshake steps and control messages as
// numbered events, and the connection hands them to the writer's
// `handleReaderEvent` (under the writer's lock).

#include <cstdint>
#include <memory>

#include "memory/heap/Locks.h"
#include "net/rtmp/RtmpMessage.h"

namespace qz::net {

using media::RtmpMessage;

class RtmpChunkStream;

/// Milliseconds, wrapping at 32 bits.
using RtmpClock = uint32_t (*)(void* context);
/// Copies at most `maximum` received bytes into `destination`: the count, 0
/// when none are there (and for a negative maximum); sets `*more` when bytes
/// remain buffered. A negative count or one above `maximum` fails the reader.
using RtmpReadFunction = int32_t (*)(void* context, uint8_t* destination, int32_t maximum, bool* more);
/// Sends up to `count` bytes: the number taken (fewer, even 0, only delays
/// the rest; a negative answer counts as 0).
using RtmpWriteFunction = int32_t (*)(void* context, const uint8_t* bytes, int32_t count);
/// The next message a chunk stream sends, or null; its header carries the
/// message stream id and the timestamp. Called with the writer's lock held.
using RtmpMessageSource = std::unique_ptr<RtmpMessage> (*)(void* context, RtmpChunkStream* stream, int32_t argument);

/// Message types of the protocol control messages and the others the
/// connection routes.
enum RtmpMessageType : uint8_t {
  kRtmpSetChunkSize = 1,
  kRtmpAbort = 2,
  kRtmpAcknowledgement = 3,
  kRtmpUserControl = 4,
  kRtmpWindowSize = 5,
  kRtmpPeerBandwidth = 6,
  kRtmpAudio = 8,
  kRtmpVideo = 9,
  kRtmpDataAmf3 = 15,
  kRtmpSharedObjectAmf3 = 16,
  kRtmpCommandAmf3 = 17,
  kRtmpData = 18,
  kRtmpSharedObject = 19,
  kRtmpCommand = 20,
  kRtmpAggregate = 22,
};

/// What the reader reports to its event callback.
enum class RtmpReaderEvent : int32_t {
  kSendAcknowledgement = 1,  ///< `owned`: a new 4-byte acknowledgement to send
  kAcknowledgement = 2,      ///< `message`: the peer's acknowledgement
  kBadVersion = 3,           ///< the version byte was not 3
  kUserControl = 5,          ///< `message`: a user control message for the connection
  kVersion = 6,              ///< `value`: the version byte (S0)
  kServerBlock = 7,          ///< `bytes`: S1; `extra`: milliseconds spent receiving it
  kServerEcho = 8,           ///< `bytes`: S2
  kPeerBandwidth = 9,        ///< `message`: the peer's set-peer-bandwidth
  kWindowSize = 10,          ///< `value`: the new window acknowledgement size
};

/// The argument of a reader event; only the fields its event names are set.
struct RtmpEventArgument {
  const RtmpMessage* message = nullptr;  ///< Borrowed for the call.
  std::unique_ptr<RtmpMessage> owned;    ///< The callee may take it.
  const uint8_t* bytes = nullptr;        ///< 1536 bytes, borrowed for the call.
  uint32_t value = 0;
  uint32_t extra = 0;
};

/// Answers whether the event was handled.
using RtmpReaderEventCallback = bool (*)(void* context, RtmpReaderEvent event, RtmpEventArgument& argument);

/// Why a reader stopped. Each one ends the connection.
enum class RtmpChunkError : int32_t {
  kNone = 0,
  kVersionTooHigh,     ///< S0 above 3
  kBadVersion,         ///< S0 below 3
  kReadOverrun,        ///< the read function answered more than asked, or a negative count
  kPayloadTooLong,     ///< a message header longer than kMaxPayload
  kUnknownControl,     ///< chunk stream 2 carried a type that is no protocol control message
  kBadChunkSize,       ///< a set chunk size of 0 or from 2^31 up
  kOutOfMemory,        ///< a message's payload could not be had
  kTooMuchPending,     ///< unfinished messages over kMaxPending bytes together
  kHandshakeCut,       ///< the transport ended inside the server's handshake
  kMessageCut,         ///< the transport ended inside a chunk or message
  kClosed,             ///< the transport ended between messages
};

/// Text for logs and status details.
const char* rtmpChunkErrorText(RtmpChunkError error);

/// One chunk stream of either half. The writer's streams carry a message
/// source and scheduling state; the reader's only the parse state. Owned by
/// the half whose list holds it.
class RtmpChunkStream {
 public:
  static constexpr int32_t kImageBytes = 15;

  explicit RtmpChunkStream(uint32_t id = 0) : id_(id) {}
  RtmpChunkStream(const RtmpChunkStream&) = delete;
  RtmpChunkStream& operator=(const RtmpChunkStream&) = delete;

  uint32_t id() const { return id_; }
  // The producers' drained flag: set when the source had nothing. Any thread.
  void setDrained() {
    ScopedCriticalSection hold(lock_);
    drained_ = true;
  }
  void clearDrained() {
    ScopedCriticalSection hold(lock_);
    drained_ = false;
  }
  bool isDrained() {
    ScopedCriticalSection hold(lock_);
    return drained_;
  }
  uint32_t weight() const { return weight_; }
  int32_t count() const { return count_; }

 private:
  friend class RtmpChunkReader;
  friend class RtmpChunkWriter;

  uint32_t imageTimestamp() const;
  uint32_t imageLength() const;
  uint32_t imageStreamId() const;
  uint32_t imageExtended() const;
  /// The 24-bit field, or the extended timestamp behind 0xFFFFFF.
  uint32_t imageTimestampValue() const;
  void setImageTimestamp(uint32_t value);

  RtmpChunkStream* next_ = nullptr;       ///< The owning list's link.
  RtmpMessageSource source_ = nullptr;    ///< Writer only.
  void* sourceContext_ = nullptr;
  int32_t sourceArgument_ = 0;
  uint32_t weight_ = 1;
  int32_t count_ = 0;                     ///< Chunks among the writer's last 100.
  bool skip_ = false;
  bool closed_ = false;
  bool drained_ = false;                  ///< Guarded by lock_.
  TMutex lock_;
  std::unique_ptr<RtmpMessage> message_;  ///< Being received or sent.
  uint32_t done_ = 0;                     ///< Payload bytes of message_ done.
  bool fresh_ = false;                    ///< Writer: message_ has sent no chunk yet.
  /// Writer: the header's timestamp field holds a delta (format 1 or 2 was
  /// written last), so a new message of that delta may go with format 3.
  bool imageIsDelta_ = false;
  uint32_t id_;
  /// Reader: absolute time of the last message started; writer: of the last
  /// message wholly sent.
  uint32_t running_ = 0;
  /// The last message header as on the wire (timestamp or delta u24, length
  /// u24, type, message stream id u32 little-endian), then the extended
  /// timestamp (u32).
  uint8_t image_[kImageBytes] = {};
};

/// Runs only on the connection's receive thread.
class RtmpChunkReader {
 public:
  static constexpr uint32_t kMaxPayload = 10485760;
  static constexpr uint32_t kHandshakeBlock = 1536;
  /// Payload bytes that unfinished messages of all chunk streams may hold:
  /// each takes its whole buffer at its first chunk, so without a bound a
  /// few header bytes per stream would claim gigabytes.
  static constexpr uint32_t kMaxPending = 4 * kMaxPayload;

  RtmpChunkReader(RtmpClock clock, void* clockContext);
  /// Frees every chunk stream with its unfinished message.
  ~RtmpChunkReader();
  RtmpChunkReader(const RtmpChunkReader&) = delete;
  RtmpChunkReader& operator=(const RtmpChunkReader&) = delete;

  void setReadFunction(RtmpReadFunction read, void* context) {
    read_ = read;
    readContext_ = context;
  }
  void setEventCallback(RtmpReaderEventCallback callback, void* context) {
    callback_ = callback;
    callbackContext_ = context;
  }

  /// Reads while bytes come: the next whole message that is no protocol
  /// control message, or null (more bytes needed, or failed). `*more` tells
  /// whether the read function holds more bytes.
  std::unique_ptr<RtmpMessage> readNext(bool* more);
  /// A whole message of type 1 to 6; also for messages another transport
  /// delivers. Any other type fails the reader.
  void handleControl(std::unique_ptr<RtmpMessage> message);
  /// The transport ended (the peer closed or the socket failed): the reader
  /// stops with the error that says where. Its unfinished messages go.
  void endOfInput();
  /// Reports an acknowledgement to send once more than window >> shift bytes
  /// came since the last one. After every receive pass and window change.
  void maybeAcknowledge(int32_t shift);

  bool failed() const { return error_ != RtmpChunkError::kNone; }
  RtmpChunkError error() const { return error_; }
  uint32_t chunkSize() const { return chunkSize_; }
  uint32_t windowSize() const { return window_; }
  uint32_t received() const { return received_; }
  uint8_t version() const { return version_; }
  bool inHandshake() const { return handshakeLeft_ > 0; }
  /// Starts the byte counts elsewhere than 0 (a test of the wrap at 2^32).
  void setByteCounts(uint32_t received, uint32_t atLastAcknowledgement) {
    received_ = received;
    acknowledged_ = atLastAcknowledgement;
  }

 private:
  enum State : int32_t { kBasic1 = 1, kBasicRest = 2, kMessageHeader = 3, kExtended = 4, kPayload = 5 };
  /// Reads into `to` until `left_` is 0: true when the part completed.
  bool readPart(uint8_t* to);
  /// S0, S1 and S2; true once chunk parsing may start.
  bool handshake();
  void fail(RtmpChunkError error);
  bool report(RtmpReaderEvent event, RtmpEventArgument& argument);
  RtmpChunkStream* streamFor(uint32_t id);

  RtmpClock clock_;
  void* clockContext_;
  RtmpReadFunction read_ = nullptr;
  void* readContext_ = nullptr;
  RtmpReaderEventCallback callback_ = nullptr;
  void* callbackContext_ = nullptr;
  bool more_ = false;

  RtmpChunkStream* streams_ = nullptr;  ///< Owned, newest first.
  RtmpChunkStream* current_ = nullptr;
  State state_ = kBasic1;
  uint8_t basic_[3] = {};
  uint32_t format_ = 0;
  uint32_t doneInPart_ = 0;
  uint32_t left_ = 0;
  uint32_t chunkSize_ = 128;
  uint32_t pending_ = 0;  ///< Payload bytes of the unfinished messages.

  uint8_t version_ = 0;
  bool versionRead_ = false;
  bool s1Timed_ = false;
  uint32_t s1Start_ = 0;
  uint32_t handshakeLeft_ = 2 * kHandshakeBlock;
  std::unique_ptr<uint8_t[]> handshakeBuffer_;

  uint32_t window_ = 250000;
  uint32_t acknowledged_ = 0;  ///< Received count at the last acknowledgement.
  uint32_t received_ = 0;      ///< Every byte read, handshake included.
  bool acknowledging_ = true;
  RtmpChunkError error_ = RtmpChunkError::kNone;
};

/// Every operation holds the writer's recursive lock: it runs on the send
/// thread, and its events, queues and registrations also come from the
/// receive thread, the player's thread and the stream code.
class RtmpChunkWriter {
 public:
  static constexpr uint32_t kControlStreamId = 2;
  static constexpr uint32_t kControlWeight = 1000;
  static constexpr int32_t kRingSize = 100;

  RtmpChunkWriter(RtmpClock clock, void* clockContext);
  ~RtmpChunkWriter();
  RtmpChunkWriter(const RtmpChunkWriter&) = delete;
  RtmpChunkWriter& operator=(const RtmpChunkWriter&) = delete;

  void setWriteFunction(RtmpWriteFunction write, void* context);

  /// Writes at most one chunk (or a handshake step). `*wrote` is set when
  /// any byte went out. Answers the message whose last chunk was written,
  /// unless it was a control message; the caller owns it.
  std::unique_ptr<RtmpMessage> nextChunk(bool* wrote);

  /// Registers a chunk stream with its source; the writer owns it until it
  /// is closed and removed. Id 2 goes to the head (the control stream's);
  /// any other stream gets the lowest free id from 3. Answers the stream.
  RtmpChunkStream* addChunkStream(RtmpMessageSource source, void* context, uint32_t weight, int32_t argument,
                                  uint32_t id = 0);
  /// Marks the stream closed: it is asked for nothing more and goes at the
  /// next scheduling pass (with an abort message when it was mid-message).
  /// The caller forgets the pointer.
  void closeChunkStream(RtmpChunkStream* stream);
  /// A protocol control message for the control stream (types 1 to 6).
  void queueControl(std::unique_ptr<RtmpMessage> message);
  /// A user control message (type 4) of these payload bytes.
  void queueUserControl(const uint8_t* bytes, uint32_t count);
  /// A reader event; true when handled (events 1, 2, 6 to 10).
  bool handleReaderEvent(RtmpReaderEvent event, RtmpEventArgument& argument);
  /// Empties both control queues, forgets the stream being sent and zeroes
  /// the scheduling counts; messages in progress stay with their streams.
  void reset();

  // State for the connection's send loop and for tests.
  uint32_t chunkSize();
  uint32_t peerBandwidth();
  uint32_t sendLimit();
  uint32_t sent();
  bool acknowledgementPending();
  int32_t handshakeState();
  /// The stream with this id, or null.
  RtmpChunkStream* findStream(uint32_t id);
  /// Starts the sent count elsewhere than 0 (a test of the wrap at 2^32).
  void setSentForTest(uint32_t sent);

 private:
  enum Part : int32_t { kBasic = 2, kHeader = 3, kExtended = 4, kBody = 5 };
  static std::unique_ptr<RtmpMessage> controlSource(void* writer, RtmpChunkStream* stream, int32_t argument);
  std::unique_ptr<RtmpMessage> takeControl(RtmpChunkStream* stream);
  /// The flow-control test: true while nothing may be written.
  bool blocked();
  /// The stream that sends the next chunk (with its message), or null.
  RtmpChunkStream* pickStream();
  void zeroCounts();
  /// Writes what is left of `bytes` (from `doneInPart_`); true when done.
  bool writePart(const uint8_t* bytes, uint32_t count, bool* wrote);
  bool writeHandshake(bool* wrote);
  /// Starts a chunk of `current_`: basic header, format and header image.
  void beginChunk();
  void acknowledgementReceived(uint32_t sequence);
  void peerBandwidthReceived(uint32_t window, uint8_t limitType);
  std::unique_ptr<RtmpMessage> newControl(uint8_t type, uint32_t value, uint32_t bytes = 4);

  TMutex lock_;
  RtmpClock clock_;
  void* clockContext_;
  RtmpWriteFunction write_ = nullptr;
  void* writeContext_ = nullptr;

  RtmpChunkStream* streams_ = nullptr;  ///< Owned, by id, the control stream first.
  RtmpChunkStream* current_ = nullptr;  ///< Stream of the chunk being written.
  uint32_t ring_[kRingSize] = {};       ///< Ids of the last chunks' streams (0: none).
  int32_t ringAt_ = 0;
  uint64_t totalWeight_ = 0;

  Part part_ = kBasic;
  uint8_t basic_[3] = {};
  uint32_t basicCount_ = 0;
  uint32_t headerCount_ = 0;
  bool extendedOut_ = false;
  uint32_t bodyCount_ = 0;
  uint32_t doneInPart_ = 0;
  uint32_t chunkSize_ = 128;
  uint32_t requestedChunkSize_ = 0;  ///< An audio message's set chunk size queued, not yet written.

  // The control stream's two queues, oldest first.
  RtmpMessage* protocolHead_ = nullptr;
  RtmpMessage* protocolTail_ = nullptr;
  RtmpMessage* userHead_ = nullptr;
  RtmpMessage* userTail_ = nullptr;

  uint32_t bandwidth_ = 250000;      ///< Peer bandwidth W.
  uint32_t lastAcknowledged_ = 0;
  uint32_t sent_ = 0;                ///< Every byte written, handshake included.
  bool acknowledgementPending_ = false;
  uint32_t sentAtAcknowledgement_ = 0;
  uint32_t sendLimit_ = 250000;
  uint32_t acknowledgedAt_ = 0;      ///< Clock at the previous acknowledgement.
  bool lastBandwidthHard_ = true;

  int32_t handshake_ = 1;            ///< 1 C0/C1, 2 C2, 3 chunks.
  uint8_t c1_[1 + RtmpChunkReader::kHandshakeBlock] = {};
  bool c1Built_ = false;
  std::unique_ptr<uint8_t[]> c2_;
  uint32_t c2Left_ = RtmpChunkReader::kHandshakeBlock;
  uint8_t version_ = 3;
};

}  // namespace qz::net
