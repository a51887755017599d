/*
 * Builds RTMP messages and answers questions about them straight from the 11 header bytes and the
 * first payload bytes, with no parsed state kept besides. Payload memory is obtained in reserve
 * alone, which create, clone, setLength and append go through, so the process-wide byte count and
 * the zero tail stay right in one place. Data size (header) and capacity (buffer) are separate: a
 * message being assembled may claim more than it holds, so the classifiers read through a bounds
 * check.
 */
#include "net/rtmp/RtmpMessage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qz::media {

std::atomic<uint64_t> messagePayloadBytes{0};

// The mask 0xDFF has bits 0 to 8, 10 and 11 set, so format 9 is refused: 0xAF gives format 10 and
// passes, 0x92 gives 9 and fails.
bool isPlayableSoundFormat(uint8_t first) { return ((0xDFFu >> (first >> 4)) & 1) != 0 && first < 0xC0; }

std::unique_ptr<RtmpMessage> RtmpMessage::create(const uint8_t header[kHeaderBytes], uint32_t room) {
  std::unique_ptr<RtmpMessage> m(new (std::nothrow) RtmpMessage);
  if (!m) return nullptr;
  std::memcpy(m->header, header, kHeaderBytes);
  if (!m->reserve(std::min(room, m->dataSize()))) return nullptr;
  return m;
}

// The timestamp's top byte goes last of its four: 0x01020304 is stored as 02 03 04 01.
std::unique_ptr<RtmpMessage> RtmpMessage::create(uint8_t type, uint32_t size, uint32_t timestamp, uint32_t streamId) {
  uint8_t h[kHeaderBytes] = {type,
                             uint8_t(size >> 16),
                             uint8_t(size >> 8),
                             uint8_t(size),
                             uint8_t(timestamp >> 16),
                             uint8_t(timestamp >> 8),
                             uint8_t(timestamp),
                             uint8_t(timestamp >> 24),
                             uint8_t(streamId >> 16),
                             uint8_t(streamId >> 8),
                             uint8_t(streamId)};
  std::unique_ptr<RtmpMessage> m = create(h);
  // reserve leaves new bytes uninitialised apart from the tail, hence the clearing here.
  if (m && m->capacity_) std::memset(m->payload_.get(), 0, m->capacity_);
  return m;
}

// Gives back exactly what reserve added, including for a message dropped halfway through create or
// clone.
RtmpMessage::~RtmpMessage() { messagePayloadBytes.fetch_sub(capacity_, std::memory_order_relaxed); }

std::unique_ptr<RtmpMessage> RtmpMessage::clone() const {
  std::unique_ptr<RtmpMessage> m(new (std::nothrow) RtmpMessage);
  if (!m) return nullptr;
  std::memcpy(m->header, header, kHeaderBytes);
  m->overrideTimestamp = overrideTimestamp;
  m->overrideCompositionTime = overrideCompositionTime;
  m->flags = flags & kCopiedFlags;
  // Copies by capacity, not data size, so spare room is duplicated too; the queue links stay null
  // because the copy is in no queue.
  if (!m->reserve(capacity_)) return nullptr;
  if (capacity_) std::memcpy(m->payload_.get(), payload_.get(), capacity_);
  return m;
}

void RtmpMessage::setTimestamp(uint32_t t) {
  header[4] = uint8_t(t >> 16);
  header[5] = uint8_t(t >> 8);
  header[6] = uint8_t(t);
  header[7] = uint8_t(t >> 24);
}

void RtmpMessage::setStreamId(uint32_t id) {
  header[8] = uint8_t(id >> 16);
  header[9] = uint8_t(id >> 8);
  header[10] = uint8_t(id);
}

bool RtmpMessage::reserve(uint32_t bytes) {
  // The payload test matters for 0 bytes: an empty message still gets a buffer, holding just the
  // 4-byte tail.
  if (bytes <= capacity_ && payload_) return true;
  if (bytes >= kCapacityLimit) return false;
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[size_t(bytes) + 4]);
  if (!p) return false;
  if (capacity_) std::memcpy(p.get(), payload_.get(), capacity_);
  std::memset(p.get() + bytes, 0, 4);
  payload_ = std::move(p);
  messagePayloadBytes.fetch_add(uint64_t(bytes) - capacity_, std::memory_order_relaxed);
  capacity_ = bytes;
  return true;
}

bool RtmpMessage::setLength(uint32_t length) {
  // Reserving comes before the header is touched, so a failure leaves the old size. Shrinking
  // keeps the buffer, and the zero tail stays past the capacity, not past the new length.
  if (length > 0xFFFFFF || !reserve(length)) return false;
  header[1] = uint8_t(length >> 16);
  header[2] = uint8_t(length >> 8);
  header[3] = uint8_t(length);
  return true;
}

// `bytes` must not point into this message's own payload, since growing frees the old buffer.
bool RtmpMessage::append(const void* bytes, uint32_t n) {
  const uint32_t at = dataSize();
  if (n > 0xFFFFFF - at) return false;
  // Doubling keeps repeated small appends cheap: 10 bytes onto a full 100 reserve 200, not 110.
  if (at + n > capacity_ && !reserve(std::max(at + n, std::min<uint32_t>(capacity_ * 2, 0xFFFFFF)))) return false;
  if (n) std::memcpy(payload_.get() + at, bytes, n);
  return setLength(at + n);
}

int32_t RtmpMessage::mediaKind() const {
  switch (type()) {
    case 8:
    case 40:
      return int32_t(MessageChannel::kAudio);
    case 9:
    case 41:
      return int32_t(MessageChannel::kVideo);
    case 23:
      return int32_t(MessageChannel::kOther);
    default:
      return int32_t(MessageChannel::kData);
  }
}

int32_t RtmpMessage::codecId() const {
  if (dataSize() == 0 || capacity_ == 0) return -1;
  const uint8_t first = payload_[0];
  if (type() == 8 || type() == 40) return first >> 4;
  if (type() == 9 || type() == 41) return first & 0x0F;
  return -1;
}

// Unlike mediaKind, types 40 and 41 land in kData here, so isAvc and isKeyframe are false for
// them.
MessageChannel RtmpMessage::channel() const {
  switch (type()) {
    case uint8_t(TagType::kAudio):
      return MessageChannel::kAudio;
    case uint8_t(TagType::kVideo):
      return MessageChannel::kVideo;
    case uint8_t(TagType::kOther):
      return MessageChannel::kOther;
    default:
      return MessageChannel::kData;
  }
}

// The payload bytes the classification reads must be there, whatever the
// header claims: a message still being assembled may hold fewer.
static uint8_t byteAt(const RtmpMessage& m, uint32_t i) {
  return i < std::min(m.dataSize(), m.capacity()) ? m.payload()[i] : 0;
}

bool RtmpMessage::isAvc() const {
  return channel() == MessageChannel::kVideo && dataSize() >= 2 && (byteAt(*this, 0) & 0x0F) == 7;
}
// Frame type 5 is excluded because its second byte is no AVC packet type: 17 00 matches, 57 00
// does not.
bool RtmpMessage::isAvcSequenceHeader() const { return isAvc() && byteAt(*this, 1) == 0 && (byteAt(*this, 0) >> 4) != 5; }
bool RtmpMessage::isAvcEndOfSequence() const { return isAvc() && byteAt(*this, 1) == 2; }
bool RtmpMessage::isVideoInfoFrame() const {
  return type() == uint8_t(TagType::kVideo) && dataSize() >= 2 && (byteAt(*this, 0) >> 4) == 5;
}
bool RtmpMessage::isKeyframe() const {
  return channel() == MessageChannel::kVideo && dataSize() >= 1 && (byteAt(*this, 0) >> 4) == 1;
}
bool RtmpMessage::isAacSequenceHeader() const {
  return type() == uint8_t(TagType::kAudio) && dataSize() >= 2 && (byteAt(*this, 0) >> 4) == 10 &&
         byteAt(*this, 1) == 0;
}
int32_t RtmpMessage::videoCodecId() const { return dataSize() ? byteAt(*this, 0) & 0x0F : 0; }
int32_t RtmpMessage::videoFrameType() const { return dataSize() ? byteAt(*this, 0) >> 4 : 0; }

int32_t RtmpMessage::compositionTimeOffset() const {
  if (!isAvc() || dataSize() < 5) return 0;
  int32_t v = int32_t(byteAt(*this, 2)) << 16 | int32_t(byteAt(*this, 3)) << 8 | byteAt(*this, 4);
  // Sign-extends 24 bits: FF FF D8 reads as 16777176 and becomes -40.
  return v >= 0x800000 ? v - 0x1000000 : v;
}

// Widened to 64 bits so a negative offset on a small timestamp goes below zero instead of
// wrapping.
int64_t RtmpMessage::presentationTime() const { return int64_t(timestamp()) + compositionTimeOffset(); }

bool RtmpMessage::isPlayableAudio() const { return dataSize() == 0 || isPlayableSoundFormat(byteAt(*this, 0)); }

bool RtmpMessage::containsName(const char* name) const {
  const uint32_t n = std::min(dataSize(), capacity_);
  const size_t len = std::strlen(name);
  // Returning early on an empty payload also keeps a null buffer out of the search.
  if (n == 0 || len == 0 || len > n) return false;
  const uint8_t* p = payload_.get();
  return std::search(p, p + n, name, name + len) != p + n;
}

}  // namespace qz::media
