/*
 * Turns received bytes into whole RTMP messages and queued messages into outgoing chunks, as two
 * resumable state machines. The reader finishes the server's handshake, then walks each chunk
 * through basic header, message header, extended timestamp and payload; control messages on stream
 * 2 are consumed inside, the rest go to the caller. The writer sends its own handshake, picks a
 * chunk stream by weight and writes that chunk part by part. Both keep their position in members,
 * so a short read or write only pauses them and the next call goes on at the same byte. Both also
 * compress headers against the last header image kept for each chunk stream, so image, running
 * time and format must change together.
 */
#include "net/rtmp/RtmpChunkStream.h"

#include <algorithm>
#include <cstring>

namespace qz::net {

namespace {

uint32_t readU24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void writeU24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}
void writeU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The payload's first word; a shorter payload reads the buffer's zero tail.
uint32_t payloadU32(const RtmpMessage& m) { return readU32(m.payload()); }

}  // namespace

// The texts repeat kMaxPayload (10485760) and kMaxPending (41943040) as literals, so a change of
// either constant needs its text changed too. A value outside the enum falls through to the last
// line.
const char* rtmpChunkErrorText(RtmpChunkError error) {
  switch (error) {
    case RtmpChunkError::kNone:
      return "no error";
    case RtmpChunkError::kVersionTooHigh:
      return "the server's handshake names a protocol version above 3";
    case RtmpChunkError::kBadVersion:
      return "the server's handshake names a protocol version below 3";
    case RtmpChunkError::kTooMuchPending:
      return "unfinished messages of the server would hold more than 41943040 bytes";
    case RtmpChunkError::kHandshakeCut:
      return "the server closed the connection inside its handshake";
    case RtmpChunkError::kMessageCut:
      return "the server closed the connection inside a message";
    case RtmpChunkError::kClosed:
      return "the server closed the connection";
    case RtmpChunkError::kReadOverrun:
      return "the transport answered more bytes than were asked for";
    case RtmpChunkError::kPayloadTooLong:
      return "a chunk header announces a message longer than 10485760 bytes";
    case RtmpChunkError::kUnknownControl:
      return "chunk stream 2 carried a message that is no protocol control message";
    case RtmpChunkError::kBadChunkSize:
      return "the server set a chunk size of 0 or above 2147483647";
    case RtmpChunkError::kOutOfMemory:
      return "no memory for a received message";
  }
  return "unknown error";
}

// ---- RtmpChunkStream ------------------------------------------------------

uint32_t RtmpChunkStream::imageTimestamp() const { return readU24(image_); }
uint32_t RtmpChunkStream::imageLength() const { return readU24(image_ + 3); }
// The one little-endian field of the header: bytes 01 00 00 00 give stream 1.
uint32_t RtmpChunkStream::imageStreamId() const {
  return uint32_t(image_[7]) | uint32_t(image_[8]) << 8 | uint32_t(image_[9]) << 16 | uint32_t(image_[10]) << 24;
}
uint32_t RtmpChunkStream::imageExtended() const { return readU32(image_ + 11); }
uint32_t RtmpChunkStream::imageTimestampValue() const {
  return imageTimestamp() == 0xFFFFFF ? imageExtended() : imageTimestamp();
}
// 0xFFFFFF marks an extended timestamp, so that value itself must already go the long way:
// 0xFFFFFE still fits the 24-bit field, while 0xFFFFFF is written as the marker plus four bytes at
// offset 11.
void RtmpChunkStream::setImageTimestamp(uint32_t value) {
  if (value > 0xFFFFFE) {
    writeU24(image_, 0xFFFFFF);
    writeU32(image_ + 11, value);
  } else {
    writeU24(image_, value);
    writeU32(image_ + 11, 0);
  }
}

// ---- RtmpChunkReader ------------------------------------------------------

RtmpChunkReader::RtmpChunkReader(RtmpClock clock, void* clockContext) : clock_(clock), clockContext_(clockContext) {}

RtmpChunkReader::~RtmpChunkReader() {
  while (streams_) {
    RtmpChunkStream* s = streams_;
    streams_ = s->next_;
    delete s;
  }
}

// The first error wins. A version byte of 5 fails with kVersionTooHigh, and the later
// fail(kBadVersion) in the handshake leaves that unchanged.
void RtmpChunkReader::fail(RtmpChunkError error) {
  if (error_ == RtmpChunkError::kNone) error_ = error;
}

bool RtmpChunkReader::report(RtmpReaderEvent event, RtmpEventArgument& argument) {
  return callback_ ? callback_(callbackContext_, event, argument) : false;
}

// The caller sets left_ and doneInPart_ once when a part starts and passes the same base pointer
// on every resumption. A part of 0 bytes completes without calling the read function. False means
// either that no bytes are there yet or that the reader failed; failed() tells which.
bool RtmpChunkReader::readPart(uint8_t* to) {
  while (left_ > 0) {
    if (!read_) return false;
    bool more = false;
    // The read function takes a signed count, so a larger remainder is asked for in several turns.
    const int32_t want = int32_t(std::min<uint32_t>(left_, 0x7FFFFFFF));
    const int32_t got = read_(readContext_, to + doneInPart_, want, &more);
    more_ = more;
    if (got < 0 || got > want) {
      fail(RtmpChunkError::kReadOverrun);
      return false;
    }
    if (got == 0) return false;
    // Unsigned, so the count wraps at 2^32; maybeAcknowledge works with differences and restarts
    // the count before that point.
    received_ += uint32_t(got);
    doneInPart_ += uint32_t(got);
    left_ -= uint32_t(got);
  }
  return true;
}

// May be entered many times. versionRead_ keeps S0 from being read twice, and handshakeLeft_ falls
// from 3072 to 1536 after S1 and to 0 after S2.
bool RtmpChunkReader::handshake() {
  if (!versionRead_) {
    left_ = 1;
    doneInPart_ = 0;
    uint8_t v = 0;
    if (!readPart(&v)) return false;
    versionRead_ = true;
    version_ = v;
    RtmpEventArgument a;
    a.value = v;
    // Set before the event is reported, so for a version above 3 the callback already sees
    // failed(); for one below 3 the error follows the kBadVersion event.
    if (v > 3) fail(RtmpChunkError::kVersionTooHigh);
    report(RtmpReaderEvent::kVersion, a);
    if (v != 3) {
      // The connection closes on these two events; nothing more is read.
      acknowledging_ = false;
      handshakeLeft_ = 0;
      RtmpEventArgument b;
      report(RtmpReaderEvent::kBadVersion, b);
      fail(RtmpChunkError::kBadVersion);
      return false;
    }
    handshakeBuffer_.reset(new (std::nothrow) uint8_t[kHandshakeBlock]);
    if (!handshakeBuffer_) {
      fail(RtmpChunkError::kOutOfMemory);
      return false;
    }
    // Set here and not at the top of the loop below, because a call that resumes in the middle of
    // S1 must keep its left_ and doneInPart_.
    left_ = kHandshakeBlock;
    doneInPart_ = 0;
  }
  while (handshakeLeft_ > 0) {
    // The clock is read once, when the wait for S1 begins, so the reported time spans all calls it
    // took to receive the block.
    if (!s1Timed_) {
      s1Timed_ = true;
      s1Start_ = clock_(clockContext_);
    }
    if (!readPart(handshakeBuffer_.get())) return false;
    handshakeLeft_ -= kHandshakeBlock;
    RtmpEventArgument a;
    a.bytes = handshakeBuffer_.get();
    // 1536 left means that the block just read was S1; 0 left means it was S2. The one buffer
    // serves both and is freed after S2.
    if (handshakeLeft_ == kHandshakeBlock) {
      a.extra = clock_(clockContext_) - s1Start_;
      report(RtmpReaderEvent::kServerBlock, a);
      left_ = kHandshakeBlock;
      doneInPart_ = 0;
    } else {
      // S2 only echoes C1; nothing in it is checked.
      report(RtmpReaderEvent::kServerEcho, a);
      handshakeBuffer_.reset();
    }
  }
  // The resting position between chunks: endOfInput recognises a clean end by exactly this state,
  // one byte wanted and none done.
  state_ = kBasic1;
  left_ = 1;
  doneInPart_ = 0;
  return true;
}

// Chunk streams are made when an id first appears and stay until the reader is destroyed, since
// later compressed headers rely on their image and running time. Null means out of memory.
RtmpChunkStream* RtmpChunkReader::streamFor(uint32_t id) {
  for (RtmpChunkStream* s = streams_; s; s = s->next_)
    if (s->id_ == id) return s;
  RtmpChunkStream* s = new (std::nothrow) RtmpChunkStream(id);
  if (!s) return nullptr;
  s->next_ = streams_;
  streams_ = s;
  return s;
}

// Each state first completes its part with readPart, then sets left_, doneInPart_ and state_ for
// the next one. A return in the middle therefore loses nothing, and the next call enters the same
// state again.
std::unique_ptr<RtmpMessage> RtmpChunkReader::readNext(bool* more) {
  more_ = false;
  auto done = [&](std::unique_ptr<RtmpMessage> m) {
    // After a failure the caller is told that nothing more is there, whatever the read function
    // said, so it has no reason to call again.
    if (more) *more = more_ && !failed();
    return m;
  };
  if (failed()) return done(nullptr);
  if (!versionRead_ || handshakeLeft_ > 0) {
    if (!handshake()) return done(nullptr);
  }
  for (;;) {
    if (failed()) return done(nullptr);
    switch (state_) {
      case kBasic1: {
        if (left_ == 0) {
          left_ = 1;
          doneInPart_ = 0;
        }
        if (!readPart(basic_)) return done(nullptr);
        const uint32_t low = basic_[0] & 0x3F;
        // The low six bits give the id directly from 2 up; 0 announces one more id byte and 1
        // announces two.
        left_ = low == 0 ? 1 : low == 1 ? 2 : 0;
        // The first byte is already in basic_, so the rest of the header lands at basic_[1].
        doneInPart_ = 1;
        // The id formula below adds both bytes in each long form, so a byte that the short one
        // lacks has to be 0.
        basic_[1] = basic_[2] = 0;
        state_ = kBasicRest;
        break;
      }
      case kBasicRest: {
        if (!readPart(basic_)) return done(nullptr);
        const uint32_t low = basic_[0] & 0x3F;
        // With low bits 0 and a next byte of 36 the id is 64 + 36 = 100. With low bits 1 and the
        // bytes 0x10, 0x01 it is 64 + 16 + 256 = 336.
        const uint32_t id = low > 1 ? low : 64 + basic_[1] + 256u * basic_[2];
        current_ = streamFor(id);
        if (!current_) {
          fail(RtmpChunkError::kOutOfMemory);
          return done(nullptr);
        }
        format_ = basic_[0] >> 6;
        static constexpr uint32_t kHeaderBytes[4] = {11, 7, 3, 0};
        // Format 0 carries an absolute time and the others a delta. From 0, the single addition in
        // kExtended yields the right time for both.
        if (format_ == 0) current_->running_ = 0;
        left_ = kHeaderBytes[format_];
        doneInPart_ = 0;
        state_ = kMessageHeader;
        break;
      }
      case kMessageHeader: {
        // Only the first 11, 7, 3 or 0 bytes of the image are overwritten. The fields a shorter
        // header leaves out thus keep the values of the previous header on this chunk stream.
        if (!readPart(current_->image_)) return done(nullptr);
        // Tested on the image, not on the format: a format 3 chunk after an extended timestamp is
        // followed by the four bytes again. beginChunk decides by the same test.
        left_ = current_->imageTimestamp() == 0xFFFFFF ? 4 : 0;
        doneInPart_ = 0;
        state_ = kExtended;
        break;
      }
      case kExtended: {
        if (!readPart(current_->image_ + 11)) return done(nullptr);
        RtmpChunkStream& s = *current_;
        // A chunk that continues a message skips this block, so length, type and time are fixed by
        // the message's first chunk.
        if (!s.message_) {
          const uint32_t length = s.imageLength();
          if (length > kMaxPayload) {
            fail(RtmpChunkError::kPayloadTooLong);
            return done(nullptr);
          }
          // Written as a subtraction so that it can't overflow: pending_ stays at or below
          // kMaxPending because of this very test.
          if (length > kMaxPending - pending_) {
            fail(RtmpChunkError::kTooMuchPending);
            return done(nullptr);
          }
          // Example: format 0 with 1000 gives 1000, format 2 with 20 gives 1020, and a new message
          // in format 3 adds the kept 20 again for 1040.
          s.running_ += s.imageTimestampValue();
          std::unique_ptr<RtmpMessage> m = RtmpMessage::create(s.image_[6], length, 0, 0);
          if (!m) {
            fail(RtmpChunkError::kOutOfMemory);
            return done(nullptr);
          }
          m->setTimestamp(s.running_);
          m->setStreamId(s.imageStreamId());
          s.message_ = std::move(m);
          s.done_ = 0;
          pending_ += length;
        }
        const uint32_t length = s.message_->dataSize();
        // The chunk size is read for each chunk, so a new one applies from the next chunk on, even
        // inside a message. At 128, a message of 300 bytes comes as 128, 128 and 44. An empty
        // message gives 0 and completes at once in kPayload.
        left_ = std::min(chunkSize_, length - s.done_);
        doneInPart_ = 0;
        state_ = kPayload;
        break;
      }
      case kPayload: {
        RtmpChunkStream& s = *current_;
        // done_ moves only when the chunk's part is complete, so this base stays put while
        // readPart resumes within it.
        if (!readPart(s.message_->payload() + s.done_)) return done(nullptr);
        s.done_ += doneInPart_;
        // The parse returns to a chunk start before the message is handed out, so the next
        // readNext begins with a basic header.
        state_ = kBasic1;
        left_ = 1;
        doneInPart_ = 0;
        if (s.done_ < s.message_->dataSize()) break;
        std::unique_ptr<RtmpMessage> m = std::move(s.message_);
        s.done_ = 0;
        pending_ -= m->dataSize();
        current_ = nullptr;
        if (s.id_ == 2) {
          handleControl(std::move(m));
          break;
        }
        return done(std::move(m));
      }
    }
  }
}

// Owns the message until it returns, so events that lend it out are valid only during the
// callback.
void RtmpChunkReader::handleControl(std::unique_ptr<RtmpMessage> message) {
  if (!message) return;
  const uint32_t value = payloadU32(*message);
  switch (message->type()) {
    case kRtmpSetChunkSize:
      // A chunk size of 0 would never move the parse on; one of 2^31 and
      // above is negative to every peer.
      if (value == 0 || value > 0x7FFFFFFF) {
        fail(RtmpChunkError::kBadChunkSize);
        return;
      }
      // The size counts for the chunks that follow; the one that carried this message is already
      // consumed.
      chunkSize_ = value;
      return;
    case kRtmpAbort:
      for (RtmpChunkStream* s = streams_; s; s = s->next_) {
        // The stream whose chunk is being parsed is spared, since the parse will go on to use its
        // message_. From within readNext current_ is null here, so there the test excludes no
        // stream. Image and running time stay for the headers that follow.
        if (s->id_ == value && s != current_ && s->message_) {
          pending_ -= s->message_->dataSize();
          s->message_.reset();
          s->done_ = 0;
        }
      }
      return;
    case kRtmpAcknowledgement: {
      RtmpEventArgument a;
      a.message = message.get();
      report(RtmpReaderEvent::kAcknowledgement, a);
      return;
    }
    case kRtmpUserControl: {
      RtmpEventArgument a;
      a.message = message.get();
      report(RtmpReaderEvent::kUserControl, a);
      return;
    }
    case kRtmpWindowSize: {
      window_ = value;
      RtmpEventArgument a;
      a.value = value;
      report(RtmpReaderEvent::kWindowSize, a);
      // Half the new window is the threshold here: with a window of 5000, an acknowledgement is
      // due as soon as more than 2500 bytes came since the last one.
      maybeAcknowledge(1);
      return;
    }
    case kRtmpPeerBandwidth: {
      RtmpEventArgument a;
      a.message = message.get();
      report(RtmpReaderEvent::kPeerBandwidth, a);
      return;
    }
    default:
      fail(RtmpChunkError::kUnknownControl);
      return;
  }
}

void RtmpChunkReader::endOfInput() {
  if (failed()) return;
  // Two signs of a cut message: the parse stands inside a chunk, or it stands between chunks while
  // some stream still holds an unfinished message. The loop finds the second.
  bool inMessage = state_ != kBasic1 || left_ != 1 || doneInPart_ != 0;
  for (RtmpChunkStream* s = streams_; s; s = s->next_) {
    inMessage = inMessage || s->message_ != nullptr;
    s->message_.reset();
    s->done_ = 0;
  }
  pending_ = 0;
  handshakeBuffer_.reset();
  // Tested first, because during the handshake left_ and doneInPart_ describe a handshake block
  // and inMessage has no meaning.
  if (!versionRead_ || handshakeLeft_ > 0)
    fail(RtmpChunkError::kHandshakeCut);
  else
    fail(inMessage ? RtmpChunkError::kMessageCut : RtmpChunkError::kClosed);
}

// Version bytes other than 3 switch acknowledgements off. The difference is unsigned and so holds
// across a wrap; with the first window of 250000 and a shift of 0 it takes 250001 bytes to report.
void RtmpChunkReader::maybeAcknowledge(int32_t shift) {
  if (!acknowledging_ || failed()) return;
  if (received_ - acknowledged_ <= (window_ >> shift)) return;
  // Near the wrap the count restarts from what came since the last one.
  if (received_ >= 0xF0000000u) received_ -= acknowledged_;
  // With 0xF0000100 received and 0xEFFF0000 at the last acknowledgement, the count becomes
  // 0x10100. The sequence sent then goes backwards, which acknowledgementReceived reads as a wrap
  // when a peer does the same.
  acknowledged_ = received_;
  RtmpEventArgument a;
  a.owned = RtmpMessage::create(kRtmpAcknowledgement, 4, 0, 0);
  if (!a.owned) return;
  writeU32(a.owned->payload(), received_);
  report(RtmpReaderEvent::kSendAcknowledgement, a);
}

// ---- RtmpChunkWriter ------------------------------------------------------

RtmpChunkWriter::RtmpChunkWriter(RtmpClock clock, void* clockContext) : clock_(clock), clockContext_(clockContext) {
  // The first acknowledgement measures its elapsed time from here.
  acknowledgedAt_ = clock_(clockContext_);
  // The writer is its own message source for the control stream, which therefore takes part in the
  // scheduling like any other, only with a large weight.
  addChunkStream(&RtmpChunkWriter::controlSource, this, kControlWeight, 0, kControlStreamId);
}

RtmpChunkWriter::~RtmpChunkWriter() {
  // The control queues are linked by raw pointers, so they have to be emptied by hand; messages
  // held by streams go with the streams.
  reset();
  while (streams_) {
    RtmpChunkStream* s = streams_;
    streams_ = s->next_;
    delete s;
  }
}

void RtmpChunkWriter::setWriteFunction(RtmpWriteFunction write, void* context) {
  ScopedCriticalSection hold(lock_);
  write_ = write;
  writeContext_ = context;
}

uint32_t RtmpChunkWriter::chunkSize() {
  ScopedCriticalSection hold(lock_);
  return chunkSize_;
}
uint32_t RtmpChunkWriter::peerBandwidth() {
  ScopedCriticalSection hold(lock_);
  return bandwidth_;
}
uint32_t RtmpChunkWriter::sendLimit() {
  ScopedCriticalSection hold(lock_);
  return sendLimit_;
}
uint32_t RtmpChunkWriter::sent() {
  ScopedCriticalSection hold(lock_);
  return sent_;
}
bool RtmpChunkWriter::acknowledgementPending() {
  ScopedCriticalSection hold(lock_);
  return acknowledgementPending_;
}
int32_t RtmpChunkWriter::handshakeState() {
  ScopedCriticalSection hold(lock_);
  return handshake_;
}
void RtmpChunkWriter::setSentForTest(uint32_t sent) {
  ScopedCriticalSection hold(lock_);
  sent_ = sent;
  sentAtAcknowledgement_ = sent;
}

RtmpChunkStream* RtmpChunkWriter::findStream(uint32_t id) {
  ScopedCriticalSection hold(lock_);
  for (RtmpChunkStream* s = streams_; s; s = s->next_)
    if (s->id_ == id && !s->closed_) return s;
  return nullptr;
}

// count_ is the number of ring slots holding the stream's id, so both are cleared together.
// Clearing on each change of the list also keeps a reused id from being charged with old slots,
// and a new stream from monopolising the link until it catches up.
void RtmpChunkWriter::zeroCounts() {
  for (RtmpChunkStream* s = streams_; s; s = s->next_) s->count_ = 0;
  std::fill(std::begin(ring_), std::end(ring_), 0u);
  ringAt_ = 0;
}

RtmpChunkStream* RtmpChunkWriter::addChunkStream(RtmpMessageSource source, void* context, uint32_t weight,
                                                 int32_t argument, uint32_t id) {
  ScopedCriticalSection hold(lock_);
  if (id != kControlStreamId) {
    // The lowest id from 3 that no stream of the list holds (the list is in id order).
    id = 3;
    // With ids 2, 3 and 5 the scan goes 3, 4 and stays at 4. One pass is enough only because the
    // list is sorted. A closed stream holds its id until pickStream removes it.
    for (RtmpChunkStream* s = streams_; s; s = s->next_)
      if (s->id_ == id) ++id;
  }
  RtmpChunkStream* stream = new (std::nothrow) RtmpChunkStream(id);
  if (!stream) return nullptr;
  stream->source_ = source;
  stream->sourceContext_ = context;
  stream->sourceArgument_ = argument;
  // pickStream divides by the weight, so 0 can't be allowed.
  stream->weight_ = weight ? weight : 1;
  RtmpChunkStream** at = &streams_;
  // The control stream goes in at the head, where it also wins ties between equal scores.
  if (id != kControlStreamId)
    while (*at && (*at)->id_ < id) at = &(*at)->next_;
  stream->next_ = *at;
  *at = stream;
  totalWeight_ += stream->weight_;
  zeroCounts();
  return stream;
}

// Only marks: current_ may point at this stream with a chunk half written. pickStream, which runs
// only when no chunk is under way, does the deletion.
void RtmpChunkWriter::closeChunkStream(RtmpChunkStream* stream) {
  ScopedCriticalSection hold(lock_);
  if (stream && stream->id_ != kControlStreamId) stream->closed_ = true;
}

namespace {
// The list takes ownership through a raw pointer. The message must not be null.
void append(RtmpMessage*& head, RtmpMessage*& tail, std::unique_ptr<RtmpMessage> m) {
  RtmpMessage* raw = m.release();
  raw->next = nullptr;
  if (tail)
    tail->next = raw;
  else
    head = raw;
  tail = raw;
}
std::unique_ptr<RtmpMessage> pop(RtmpMessage*& head, RtmpMessage*& tail) {
  RtmpMessage* raw = head;
  if (!raw) return nullptr;
  head = raw->next;
  // Without this, the next append would link to a message that is no longer in the list.
  if (!head) tail = nullptr;
  raw->next = nullptr;
  return std::unique_ptr<RtmpMessage>(raw);
}
}  // namespace

void RtmpChunkWriter::queueControl(std::unique_ptr<RtmpMessage> message) {
  if (!message) return;
  ScopedCriticalSection hold(lock_);
  append(protocolHead_, protocolTail_, std::move(message));
}

void RtmpChunkWriter::queueUserControl(const uint8_t* bytes, uint32_t count) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(kRtmpUserControl, count, 0, 0);
  if (!m) return;
  if (count) std::memcpy(m->payload(), bytes, count);
  ScopedCriticalSection hold(lock_);
  append(userHead_, userTail_, std::move(m));
}

std::unique_ptr<RtmpMessage> RtmpChunkWriter::newControl(uint8_t type, uint32_t value, uint32_t bytes) {
  // Null when there is no memory; callers then go on without the message.
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(type, bytes, 0, 0);
  if (m) writeU32(m->payload(), value);
  return m;
}

// A message source is a plain function pointer, so this static function brings the call back to
// the object given as context.
std::unique_ptr<RtmpMessage> RtmpChunkWriter::controlSource(void* writer, RtmpChunkStream* stream, int32_t) {
  return static_cast<RtmpChunkWriter*>(writer)->takeControl(stream);
}

std::unique_ptr<RtmpMessage> RtmpChunkWriter::takeControl(RtmpChunkStream* stream) {
  // User control messages wait until no protocol message is queued.
  std::unique_ptr<RtmpMessage> m = pop(protocolHead_, protocolTail_);
  if (!m) m = pop(userHead_, userTail_);
  (void)stream;
  return m;
}

void RtmpChunkWriter::reset() {
  ScopedCriticalSection hold(lock_);
  // Each popped message is freed as the temporary goes out of scope.
  while (pop(protocolHead_, protocolTail_)) {
  }
  while (pop(userHead_, userTail_)) {
  }
  current_ = nullptr;
  part_ = kBasic;
  doneInPart_ = 0;
  // The queued chunk size request has just been dropped; if this stayed set, no audio message
  // could ask again.
  requestedChunkSize_ = 0;
  zeroCounts();
}

bool RtmpChunkWriter::handleReaderEvent(RtmpReaderEvent event, RtmpEventArgument& argument) {
  ScopedCriticalSection hold(lock_);
  switch (event) {
    case RtmpReaderEvent::kSendAcknowledgement:
      if (!argument.owned) return false;
      argument.owned->setType(kRtmpAcknowledgement);
      append(protocolHead_, protocolTail_, std::move(argument.owned));
      // While this is set blocked() lets chunks through, so an acknowledgement can leave even when
      // the writer is over its own limit. nextChunk clears it once the message is written.
      acknowledgementPending_ = true;
      return true;
    case RtmpReaderEvent::kAcknowledgement:
      if (argument.message) acknowledgementReceived(payloadU32(*argument.message));
      return true;
    case RtmpReaderEvent::kPeerBandwidth:
      if (argument.message) {
        const RtmpMessage& m = *argument.message;
        // A message without the fifth byte counts as limit type 0.
        peerBandwidthReceived(payloadU32(m), m.dataSize() > 4 ? m.payload()[4] : 0);
      }
      return true;
    case RtmpReaderEvent::kVersion:
      return uint8_t(argument.value) > 2;
    case RtmpReaderEvent::kServerBlock: {
      if (!argument.bytes) return false;
      c2_.reset(new (std::nothrow) uint8_t[RtmpChunkReader::kHandshakeBlock]);
      if (!c2_) return false;
      std::memcpy(c2_.get(), argument.bytes, RtmpChunkReader::kHandshakeBlock);
      // C2 is the server's S1 sent back with bytes 4 to 7 replaced by the milliseconds its receipt
      // took. Its arrival here is what lets writeHandshake leave step 2.
      writeU32(c2_.get() + 4, argument.extra);
      c2Left_ = RtmpChunkReader::kHandshakeBlock;
      return true;
    }
    case RtmpReaderEvent::kServerEcho:
    case RtmpReaderEvent::kWindowSize:
      return true;
    default:
      return false;
  }
}

// Example with bandwidth 250000: 300000 bytes sent since the start, sequence 200000, 1000 ms
// passed. The allowance is 250000, so over is 50000 and a is 200000; b is 150000 - 125000 + 1 =
// 25001. The larger one wins and the limit becomes 300000 + 200000 = 500000.
void RtmpChunkWriter::acknowledgementReceived(uint32_t sequence) {
  // 1. Remember the sequence and the counts it answers.
  const uint32_t previous = lastAcknowledged_;
  const uint32_t sentOld = sent_;
  const uint32_t sentAtPrevious = sentAtAcknowledgement_;
  lastAcknowledged_ = sequence;
  sentAtAcknowledgement_ = sentOld;
  // 2. A sequence that went backwards: the peer's count wrapped.
  if (sequence < previous) sent_ = sentOld - previous;
  // After a wrap this differs from sentOld. The new limit has to be in the restarted count, while
  // the bytes sent since the previous acknowledgement come from the old one.
  const uint32_t sentNow = sent_;
  // 3. What the peer's bandwidth allowed since the previous acknowledgement.
  const uint32_t now = clock_(clockContext_);
  const uint32_t dt = now - acknowledgedAt_;
  // The product needs 64 bits: at 250000 it passes 2^32 after some 17 seconds.
  const int64_t allowance = int64_t((uint64_t(bandwidth_) * dt) / 1000);
  // 4. The two candidates for the new limit.
  const int64_t w = bandwidth_;
  // Bytes sent beyond the allowance shrink the first candidate; sending slower than allowed earns
  // nothing extra.
  const int64_t over = std::max<int64_t>(0, int64_t(uint32_t(sentOld - sentAtPrevious)) - allowance);
  const int64_t a = w - over;
  const int64_t b = int64_t(uint32_t(bandwidth_ + sequence - sentNow)) - w / 2 + 1;
  // 5. The limit, and the time of this acknowledgement.
  sendLimit_ = uint32_t(int64_t(sentNow) + std::max(a, b));
  acknowledgedAt_ = now;
}

// Type 0 applies, type 1 only lowers, and any other type applies only if the last 0 or 1 was a 0.
// From 250000, a type 1 of 500000 is ignored and one of 100000 is taken; a type 2 after either is
// ignored.
void RtmpChunkWriter::peerBandwidthReceived(uint32_t window, uint8_t limitType) {
  if (window == 0) return;
  const uint32_t v = std::max<uint32_t>(window, 1000);
  bool apply = false;
  if (limitType == 0) {
    lastBandwidthHard_ = true;
    apply = true;
  } else if (limitType == 1) {
    lastBandwidthHard_ = false;
    apply = v < bandwidth_;
  } else {
    apply = lastBandwidthHard_ && v != bandwidth_;
  }
  // The window size message below answers a change only, so a repeated value sends nothing.
  if (!apply || v == bandwidth_) return;
  bandwidth_ = v;
  sendLimit_ += v;
  if (std::unique_ptr<RtmpMessage> m = newControl(kRtmpWindowSize, v)) append(protocolHead_, protocolTail_, std::move(m));
}

// Tested before a new chunk, not within one, so a chunk once begun is finished. With the starting
// values writing stops above 250000 + 2500000 = 2750000 bytes.
bool RtmpChunkWriter::blocked() {
  if (acknowledgementPending_) return false;
  return sent_ > sendLimit_ + 10u * bandwidth_;
}

RtmpChunkStream* RtmpChunkWriter::pickStream() {
  // 1. Closed streams go, with an abort for a half-sent message.
  bool removed = false;
  for (RtmpChunkStream** at = &streams_; *at;) {
    RtmpChunkStream* s = *at;
    if (!s->closed_) {
      at = &s->next_;
      continue;
    }
    // A peer knows of a message only once a chunk of it went out, so a fresh one is dropped
    // silently. The abort is queued before the choice below, so the control stream can already
    // offer it in this pass.
    if (s->message_ && !s->fresh_) {
      if (std::unique_ptr<RtmpMessage> abort = newControl(kRtmpAbort, s->id_))
        append(protocolHead_, protocolTail_, std::move(abort));
    }
    totalWeight_ -= s->weight_;
    *at = s->next_;
    delete s;
    removed = true;
  }
  if (removed) zeroCounts();
  // 2. and 3. The smallest share of the ring for its weight; an idle source skips.
  for (RtmpChunkStream* s = streams_; s; s = s->next_) s->skip_ = false;
  // Each turn either returns a stream or marks one more as skipped, so the loop ends.
  for (;;) {
    RtmpChunkStream* best = nullptr;
    double bestScore = 0;
    for (RtmpChunkStream* s = streams_; s; s = s->next_) {
      if (s->skip_) continue;
      // Chunks sent divided by the share of the total weight. With weights 1000 and 250 and counts
      // 10 and 5, the scores are 10 / 0.8 = 12.5 and 5 / 0.2 = 25, so the first stream goes next.
      const double score = double(s->count_) / (double(s->weight_) / double(totalWeight_));
      if (!best || score < bestScore) {
        best = s;
        bestScore = score;
      }
    }
    if (!best) return nullptr;
    // A stream in the middle of a message keeps it; the source is asked only when there is none.
    if (!best->message_) {
      std::unique_ptr<RtmpMessage> m;
      if (!best->closed_ && best->source_) m = best->source_(best->sourceContext_, best, best->sourceArgument_);
      if (!m) {
        best->skip_ = true;
        best->setDrained();
        continue;
      }
      best->message_ = std::move(m);
      best->done_ = 0;
      best->fresh_ = true;
    }
    // 4. Count the choice in the ring of the last 100 chunks.
    best->count_++;
    // The slot about to be overwritten holds the oldest choice, which now leaves the count. If it
    // was the same stream, its count ends unchanged.
    if (const uint32_t old = ring_[ringAt_]) {
      for (RtmpChunkStream* s = streams_; s; s = s->next_)
        if (s->id_ == old) {
          s->count_--;
          break;
        }
    }
    ring_[ringAt_] = best->id_;
    ringAt_ = (ringAt_ + 1) % kRingSize;
    return best;
  }
}

// A count of 0 completes without a write, as for the empty header of format 3. On false,
// doneInPart_ keeps the position and the caller must come back with the same bytes and count.
bool RtmpChunkWriter::writePart(const uint8_t* bytes, uint32_t count, bool* wrote) {
  while (doneInPart_ < count) {
    if (!write_) return false;
    int32_t n = write_(writeContext_, bytes + doneInPart_, int32_t(count - doneInPart_));
    if (n <= 0) return false;
    // Keeps doneInPart_ from passing count if the write function claims more than it was given.
    n = std::min<int32_t>(n, int32_t(count - doneInPart_));
    *wrote = true;
    sent_ += uint32_t(n);
    doneInPart_ += uint32_t(n);
  }
  return true;
}

bool RtmpChunkWriter::writeHandshake(bool* wrote) {
  if (handshake_ == 1) {
    // Built once, because a resumed write has to continue the same bytes.
    if (!c1Built_) {
      // C0, then C1: the clock, four zeros, and a byte sequence at the even
      // offsets (the odd ones stay 0; the peer only echoes them).
      c1_[0] = version_;
      const uint32_t now = clock_(clockContext_);
      writeU32(c1_ + 1, now);
      uint8_t x = uint8_t(now);
      for (uint32_t at = 8; at < RtmpChunkReader::kHandshakeBlock; at += 2) {
        x = uint8_t(x * 117 + 1);
        c1_[1 + at] = x;
      }
      c1Built_ = true;
      doneInPart_ = 0;
    }
    const uint32_t length = version_ < 3 ? 1 : sizeof c1_;
    // NOTE: a short write resumes where it stopped; a block cut short would
    // leave the server waiting for bytes that never come.
    if (!writePart(c1_, length, wrote)) return false;
    handshake_ = 2;
    doneInPart_ = RtmpChunkReader::kHandshakeBlock - c2Left_;
  }
  if (handshake_ == 2) {
    // C2 can't be sent before S1 has come; until that event nextChunk sends nothing further.
    if (!c2_) return false;
    // Progress through C2 is kept in c2Left_, so the position is restored from there on each call.
    doneInPart_ = RtmpChunkReader::kHandshakeBlock - c2Left_;
    const bool complete = writePart(c2_.get(), RtmpChunkReader::kHandshakeBlock, wrote);
    c2Left_ = RtmpChunkReader::kHandshakeBlock - doneInPart_;
    if (!complete) return false;
    c2_.reset();
    handshake_ = 3;
    doneInPart_ = 0;
  }
  return true;
}

// Example for one stream with equal type and length: time 1000 goes as format 0, 1020 as format 2
// with delta 20, 1040 as format 3. A message at 1060 with another length takes format 1. Chunks
// that continue a message stay at format 3.
void RtmpChunkWriter::beginChunk() {
  RtmpChunkStream& s = *current_;
  const uint32_t id = s.id_;
  uint32_t format = 3;
  if (s.fresh_) {
    const RtmpMessage& m = *s.message_;
    const int64_t delta = int64_t(m.timestamp()) - int64_t(s.running_);
    const uint32_t streamId = m.streamId();
    // A delta can't be negative, and a running time of 0 gives no base yet, so both cases send the
    // absolute time, as does a change of message stream.
    if (streamId != s.imageStreamId() || s.running_ == 0 || delta < 0) {
      format = 0;
      s.setImageTimestamp(m.timestamp());
      writeU24(s.image_ + 3, m.dataSize());
      s.image_[6] = m.type();
      s.image_[7] = uint8_t(streamId);
      s.image_[8] = uint8_t(streamId >> 8);
      s.image_[9] = uint8_t(streamId >> 16);
      s.image_[10] = 0;
      s.imageIsDelta_ = false;
    } else if (m.dataSize() != s.imageLength() || m.type() != s.image_[6]) {
      format = 1;
      s.setImageTimestamp(uint32_t(delta));
      writeU24(s.image_ + 3, m.dataSize());
      s.image_[6] = m.type();
      s.imageIsDelta_ = true;
    } else if (s.imageIsDelta_ && uint32_t(delta) == s.imageTimestampValue()) {
      format = 3;
    } else {
      // After a format 0 some servers take a format 3 message as delta 0, not
      // as the absolute time repeated: the delta is written out once.
      format = 2;
      s.setImageTimestamp(uint32_t(delta));
      s.imageIsDelta_ = true;
    }
    s.fresh_ = false;
  }
  const uint8_t bits = uint8_t(format << 6);
  // The inverse of the reader's id formula: 100 becomes a low part of 0 and the byte 36; 336
  // becomes a low part of 1 and the bytes 0x10, 0x01. One extra byte reaches 64 + 255 = 319.
  if (id <= 63) {
    basic_[0] = uint8_t(bits | id);
    basicCount_ = 1;
  } else if (id <= 319) {
    basic_[0] = bits;
    basic_[1] = uint8_t(id - 64);
    basicCount_ = 2;
  } else {
    basic_[0] = uint8_t(bits | 1);
    basic_[1] = uint8_t((id - 64) & 0xFF);
    basic_[2] = uint8_t((id - 64) >> 8);
    basicCount_ = 3;
  }
  static constexpr uint32_t kHeaderBytes[4] = {11, 7, 3, 0};
  headerCount_ = kHeaderBytes[format];
  // Read from the image, so format 3 chunks repeat the extended timestamp too, as the reader
  // expects.
  extendedOut_ = s.imageTimestamp() == 0xFFFFFF;
  // Fixed for the whole chunk, so a resumed body write sees the same count.
  bodyCount_ = std::min(chunkSize_, s.message_->dataSize() - s.done_);
  part_ = kBasic;
  doneInPart_ = 0;
}

// Null has several meanings: the link took too little, the writer is blocked or idle, or a chunk
// went out that ended no message for the caller. Only *wrote tells whether bytes left.
std::unique_ptr<RtmpMessage> RtmpChunkWriter::nextChunk(bool* wrote) {
  bool dummy = false;
  if (!wrote) wrote = &dummy;
  *wrote = false;
  ScopedCriticalSection hold(lock_);
  if (handshake_ < 3 && !writeHandshake(wrote)) return nullptr;
  // A set current_ is a chunk that stopped midway; it resumes at part_, past the flow control and
  // the scheduling.
  if (!current_) {
    if (blocked()) return nullptr;
    current_ = pickStream();
    if (!current_) return nullptr;
    beginChunk();
  }
  RtmpChunkStream& s = *current_;
  if (part_ == kBasic) {
    if (!writePart(basic_, basicCount_, wrote)) return nullptr;
    part_ = kHeader;
    doneInPart_ = 0;
  }
  if (part_ == kHeader) {
    if (!writePart(s.image_, headerCount_, wrote)) return nullptr;
    part_ = kExtended;
    doneInPart_ = 0;
  }
  if (part_ == kExtended) {
    if (extendedOut_ && !writePart(s.image_ + 11, 4, wrote)) return nullptr;
    part_ = kBody;
    doneInPart_ = 0;
  }
  if (!writePart(s.message_->payload() + s.done_, bodyCount_, wrote)) return nullptr;
  // Moved only after the whole body is out, because the write above resumes relative to it.
  s.done_ += bodyCount_;
  part_ = kBasic;
  doneInPart_ = 0;
  // The stream is released after each chunk, so another stream's chunk may come between two chunks
  // of one message.
  current_ = nullptr;
  RtmpMessage& m = *s.message_;
  if (s.done_ < m.dataSize()) {
    // Sound cut into many small chunks costs the peer time: ask for larger ones.
    const uint32_t wanted = std::min<uint32_t>(m.dataSize(), 1024);
    // Not while another stream's message is partly sent: a server that
    // re-cuts its buffers at the new size lost bytes of that message.
    bool othersMidway = false;
    for (RtmpChunkStream* o = streams_; o && !othersMidway; o = o->next_)
      othersMidway = o != &s && o->message_ && !o->fresh_ && o->done_ > 0;
    // A sound message of 400 bytes at chunk size 128 asks for 400, one of 3000 asks for 1024.
    // requestedChunkSize_ keeps further chunks from queueing the same request again.
    if ((m.type() == kRtmpAudio || m.type() == 40) && chunkSize_ < wanted && requestedChunkSize_ == 0 &&
        !othersMidway) {
      if (std::unique_ptr<RtmpMessage> c = newControl(kRtmpSetChunkSize, wanted)) {
        append(protocolHead_, protocolTail_, std::move(c));
        requestedChunkSize_ = wanted;
      }
    }
    return nullptr;
  }
  // The base for the next message's delta. It moves only here, when the last chunk is out.
  s.running_ = m.timestamp();
  std::unique_ptr<RtmpMessage> out = std::move(s.message_);
  s.done_ = 0;
  if (s.id_ == kControlStreamId) {
    if (out->type() == kRtmpAcknowledgement) acknowledgementPending_ = false;
    if (out->type() == kRtmpSetChunkSize) {
      const uint32_t size = payloadU32(*out);
      // Adopted only now that the peer has been sent the whole message: chunks up to and including
      // this one were cut at the old size, the next one uses the new.
      if (size > 0 && size <= 0x7FFFFFFF) chunkSize_ = size;
      requestedChunkSize_ = 0;
    }
    return nullptr;
  }
  return out;
}

}  // namespace qz::net
