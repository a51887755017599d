#include "net/rtmfp/RtmfpPacket.h"

#include <cstring>

#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

uint32_t littleEndianWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/// The XOR of the words at offsets 4 and 8, bytes past the datagram zero.
uint32_t scrambleMask(const uint8_t* datagram, uint32_t length) {
  uint8_t words[12] = {};
  std::memcpy(words, datagram, length < 12 ? length : 12);
  return littleEndianWord(words + 4) ^ littleEndianWord(words + 8);
}

}  // namespace

uint32_t unscrambleSessionId(const uint8_t* datagram, uint32_t length) {
  if (!datagram || length < 4) return 0;
  return littleEndianWord(datagram) ^ scrambleMask(datagram, length);
}

bool readDatagramSessionId(const uint8_t* datagram, uint32_t length, uint32_t* sessionId) {
  if (!datagram || length < 4) return false;
  if (sessionId) *sessionId = unscrambleSessionId(datagram, length);
  return true;
}

void scrambleSessionId(uint8_t* datagram, uint32_t length, uint32_t sessionId) {
  if (!datagram || length < 4) return;
  uint32_t word = sessionId ^ scrambleMask(datagram, length);
  for (int i = 0; i < 4; ++i) datagram[i] = uint8_t(word >> (8 * i));
}

bool sessionAcceptsMode(uint8_t flags, bool initiator) {
  uint8_t mode = flags & kPacketModeMask;
  return mode == kModeStartup || mode == (initiator ? kModeResponder : kModeInitiator);
}

bool timestampEcho(uint16_t received, uint32_t arrivalMs, uint32_t nowMs, const uint16_t* lastWritten,
                   uint16_t* echo) {
  uint32_t elapsed = nowMs - arrivalMs;
  // A clock that went back reads as a huge age: no echo rather than a wrong one.
  if (elapsed >= 32000) return false;
  uint16_t value = uint16_t(received + (elapsed >> 2));
  if (lastWritten && *lastWritten == value) return false;
  if (echo) *echo = value;
  return true;
}

bool readPacketHeader(const uint8_t* plain, uint32_t length, PacketHeader* header) {
  if (!plain || length == 0) return false;
  PacketHeader h;
  h.flags = plain[0];
  h.length = 1;
  if (h.flags & kPacketTimestamp) {
    if (length < h.length + 2) return false;
    h.timestamp = uint16_t(plain[h.length] << 8 | plain[h.length + 1]);
    h.length += 2;
  }
  if (h.flags & kPacketTimestampEcho) {
    if (length < h.length + 2) return false;
    h.timestampEcho = uint16_t(plain[h.length] << 8 | plain[h.length + 1]);
    h.length += 2;
  }
  if (header) *header = h;
  return true;
}

const uint8_t* ChunkReader::next(uint32_t* type, uint32_t* length) {
  *type = 0;
  *length = 0;
  if (ended_ || !data_ || length_ - position_ < kChunkHeaderBytes || position_ > length_) {
    ended_ = true;
    return nullptr;
  }
  const uint8_t* chunk = data_ + position_;
  uint32_t payloadLength = uint32_t(chunk[1]) << 8 | chunk[2];
  *type = chunk[0];
  // NOTE: a truncated chunk ends the packet for good, also for a caller that
  // keeps asking: nothing after it is trusted.
  if (payloadLength > length_ - position_ - kChunkHeaderBytes) {
    ended_ = true;
    position_ = length_;
    return nullptr;
  }
  position_ += kChunkHeaderBytes + payloadLength;
  *length = payloadLength;
  return chunk + kChunkHeaderBytes;
}

void PacketBuffer::beginPacket(uint32_t sizeLimit, bool startup) {
  packetFlags_ = startup ? kStartupPacketFlags : kSessionPacketFlags;
  cursor_ = plain_ + kHeaderRoom;
  length_ = 0;
  chunkMark_ = 0;
  packetOpen_ = true;
  chunkOpen_ = false;
  capacity_ = startup ? kStartupChunkArea : sizeLimit;
  // The padding the protection adds in place must still fit behind it.
  if (capacity_ > kStartupChunkArea) capacity_ = kStartupChunkArea;
}

bool PacketBuffer::appendToPacket(const void* bytes, uint32_t n) {
  if ((!bytes && n > 0) || !packetOpen_ || n > capacity_ - length_) return false;
  if (n) std::memcpy(cursor_ + length_, bytes, n);
  length_ += n;
  return true;
}

bool PacketBuffer::beginChunk(uint32_t type) {
  if (type > 255 || !packetOpen_ || capacity_ - length_ < kChunkHeaderBytes) return false;
  chunkMark_ = length_;
  uint8_t header[kChunkHeaderBytes] = {uint8_t(type), 0, 0};
  std::memcpy(cursor_ + length_, header, kChunkHeaderBytes);
  length_ += kChunkHeaderBytes;
  chunkOpen_ = true;
  return true;
}

bool PacketBuffer::appendToChunk(const void* bytes, uint32_t n) {
  if (!chunkOpen_ || !appendToPacket(bytes, n)) return false;
  // The chunk area never exceeds 5000 bytes, so the length fits 16 bits.
  uint32_t payload = chunkPayloadLength();
  cursor_[chunkMark_ + 1] = uint8_t(payload >> 8);
  cursor_[chunkMark_ + 2] = uint8_t(payload);
  return true;
}

bool PacketBuffer::appendVluToChunk(uint64_t value) {
  uint8_t bytes[kVluMaxBytes];
  return appendToChunk(bytes, encodeVlu(value, bytes));
}

bool PacketBuffer::appendFieldToChunk(const void* bytes, uint32_t n) {
  if (!bytes && n > 0) return false;
  uint8_t count[kVluMaxBytes];
  uint32_t countBytes = encodeVlu(n, count);
  if (!chunkOpen_ || room() < countBytes || room() - countBytes < n) return false;
  return appendToChunk(count, countBytes) && appendToChunk(bytes, n);
}

bool PacketBuffer::cancelChunk() {
  if (!packetOpen_) return false;
  length_ = chunkMark_;
  chunkOpen_ = false;
  return true;
}

uint8_t* PacketBuffer::closePacket(uint32_t nowMs, uint32_t* plainLength) {
  if (!packetOpen_) return nullptr;
  // Prepended back to front: echo low, echo high, timestamp low, timestamp
  // high, flags; the packet then reads flags, timestamp, echo, chunks.
  if (packetFlags_ & kPacketTimestampEcho) {
    *--cursor_ = uint8_t(timestampEcho_);
    *--cursor_ = uint8_t(timestampEcho_ >> 8);
    length_ += 2;
  }
  if (packetFlags_ & kPacketTimestamp) {
    *--cursor_ = uint8_t(nowMs >> 2);
    *--cursor_ = uint8_t(nowMs >> 10);
    length_ += 2;
  }
  *--cursor_ = packetFlags_;
  length_ += 1;
  packetOpen_ = false;
  chunkOpen_ = false;
  if (plainLength) *plainLength = length_;
  return cursor_;
}

bool PacketBuffer::sealDatagram(uint32_t bodyLength, uint32_t farSessionId) {
  if (bodyLength > kMaxProtectedBody) return false;
  wireLength_ = bodyLength + 4;
  // A short datagram scrambles over zeros, not over an older packet's bytes.
  if (wireLength_ < 12) std::memset(wire_ + wireLength_, 0, 12 - wireLength_);
  scrambleSessionId(wire_, wireLength_, farSessionId);
  return true;
}

bool PacketBuffer::readPacket(uint32_t plainLength) {
  packetOpen_ = false;
  chunkOpen_ = false;
  PacketHeader header;
  if (plainLength > kMaxPlainInput || !readPacketHeader(plain_, plainLength, &header)) return false;
  packetFlags_ = header.flags;
  if (header.flags & kPacketTimestamp) receivedTimestamp_ = header.timestamp;
  if (header.flags & kPacketTimestampEcho) timestampEcho_ = header.timestampEcho;
  cursor_ = plain_ + header.length;
  length_ = plainLength - header.length;
  chunkMark_ = 0;
  reader_ = ChunkReader(cursor_, length_);
  return true;
}

const uint8_t* PacketBuffer::nextChunk(uint32_t* type, uint32_t* length) { return reader_.next(type, length); }

}  // namespace qz::net::rtmfp
