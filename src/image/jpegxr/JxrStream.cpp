/*
 * Implements a byte stream over memory with a bit writer and a bit reader on top. The writer
 * gathers bits in one pending byte that goes to the stream when a later write needs room, so a
 * codestream has to end with flushAligned or storeByte, or its last byte is missing. The reader
 * takes bits from a 64-bit window filled ahead of use and derives the consumed position from the
 * window counts, so these counts and the stream position must change together.
 */
#include "image/jpegxr/JxrStream.h"

#include <cstring>

#include "image/jpegxr/internal/JxrAlloc.h"

namespace qz {

namespace {
constexpr int64_t kMaxStreamBytes = INT32_MAX;
}

JxrStream::~JxrStream() {
  jxrFree(buffer_);
  readData_ = nullptr;
  buffer_ = nullptr;
  size_ = position_ = capacity_ = 0;
}

// A null pointer or a negative size gives an empty stream. With null data readData_ stays null
// too, so the stream then counts as writable.
void JxrStream::openRead(const uint8_t* data, int32_t size) {
  jxrFree(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  readData_ = data;
  size_ = data && size > 0 ? size : 0;
  position_ = 0;
}

// Capacity ends up strictly above `needed`: asking for 65536 with 65536 allocated doubles to
// 131072. On failure the old buffer and its contents remain.
bool JxrStream::reserve(int64_t needed) {
  if (needed < capacity_) return true;
  if (needed >= kMaxStreamBytes) return false;
  int64_t cap = capacity_ ? capacity_ : kInitialCapacity;
  while (cap <= needed) cap *= 2;
  // `needed` is below the limit here, so the capped size still exceeds it and fits the int32_t
  // field.
  if (cap > kMaxStreamBytes) cap = kMaxStreamBytes;
  auto* grown = static_cast<uint8_t*>(jxrAlloc(size_t(cap)));
  if (!grown) return false;
  if (buffer_) std::memcpy(grown, buffer_, size_t(size_));
  jxrFree(buffer_);
  buffer_ = grown;
  capacity_ = int32_t(cap);
  return true;
}

int32_t JxrStream::read(void* destination, int32_t n) {
  if (n <= 0 || position_ >= size_) return 0;
  const int32_t take = n < size_ - position_ ? n : size_ - position_;
  std::memcpy(destination, bytes() + position_, size_t(take));
  position_ += take;
  return take;
}

int32_t JxrStream::seek(int64_t offset, int whence) {
  int64_t target = whence == 0 ? offset : whence == 1 ? position_ + offset : int64_t(size_) - offset;
  if (target < 0) target = 0;
  // With 100 bytes, seeking to 100 lands on 99 when read-only and grows a writable stream to 101
  // bytes.
  if (target >= size_) {
    if (readOnly()) {
      target = size_ > 0 ? size_ - 1 : 0;
    } else {
      // A writable stream grows to cover the position; when it cannot, the
      // position stays and the caller sees the seek land elsewhere.
      if (!reserve(target + 1)) return position_;
      size_ = int32_t(target + 1);
    }
  }
  position_ = int32_t(target);
  return position_;
}

int32_t JxrStream::write(const void* source, int32_t n) {
  if (readOnly() || n <= 0) return 0;
  const int64_t end = int64_t(position_) + n;
  if (!reserve(end)) return 0;
  std::memcpy(buffer_ + position_, source, size_t(n));
  position_ = int32_t(end);
  if (position_ > size_) size_ = position_;
  return n;
}

// ---- Bit writer -------------------------------------------------------------

void JxrBitWriter::storeByte() {
  // A byte the stream refused is lost: latch it so the encoder reports the
  // failure instead of a shorter codestream.
  if (write(&pending_, 1) == 1) {
    ++byteCount_;
  } else {
    writeFailed_ = true;
  }
  pending_ = 0;
  pendingBits_ = 0;
}

void JxrBitWriter::putBit(uint32_t bit) {
  // A full byte is stored when the next bit arrives, not when its eighth bit is set.
  if (pendingBits_ == 8) storeByte();
  if (bit) pending_ = uint8_t(pending_ | (1u << (7 - pendingBits_)));
  ++pendingBits_;
}

void JxrBitWriter::putBits(uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) putBit((value >> i) & 1);
}

void JxrBitWriter::putByte(uint8_t value) {
  if (pendingBits_ == 8) storeByte();
  // On a byte edge the value becomes the pending byte whole; otherwise its bits are spread over
  // two bytes.
  if (pendingBits_ == 0) {
    pending_ = value;
    pendingBits_ = 8;
    return;
  }
  putBits(value, 8);
}

void JxrBitWriter::put16(uint32_t value) {
  putByte(uint8_t(value >> 8));
  putByte(uint8_t(value));
}

void JxrBitWriter::put32(uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) putByte(uint8_t(value >> shift));
}

void JxrBitWriter::putVlw(uint64_t value) {
  if (value == 0) {
    putByte(0xFE);
  } else if (value <= 0xFAFF) {
    put16(uint32_t(value));
  } else if (value <= 0xFFFFFFFFu) {
    putByte(0xFB);
    put32(uint32_t(value));
  } else {
    putByte(0xFC);
    put32(uint32_t(value >> 32));
    put32(uint32_t(value));
  }
}

void JxrBitWriter::markByteFull() {
  if (pendingBits_ > 0) pendingBits_ = 8;
}

void JxrBitWriter::flushAligned() {
  if (pendingBits_ > 0) {
    pendingBits_ = 8;
    storeByte();
  }
}

void JxrBitWriter::reset() {
  pending_ = 0;
  pendingBits_ = 0;
  byteCount_ = 0;
}

// ---- Bit reader -------------------------------------------------------------

void JxrBitReader::refillNearEnd() {
  // Phantom bits sit last in the window, so fewer remaining bits than phantom bits means that some
  // were consumed.
  if (windowBits_ < phantomBits_) {
    // Already past the end: only the mark and the byte offset matter from
    // here, so the count stays small however long the reads go on.
    overran_ = true;
    // Keeping the whole remaining bytes as phantom makes the two terms in position() cancel, so it
    // answers the size.
    phantomBits_ = windowBits_ & ~uint64_t(7);
  }
  const uint8_t* data = bytes();
  while (windowBits_ <= 56) {
    uint64_t byte = 0xFF;
    if (position_ < size_) {
      byte = data[position_++];
    } else {
      // With one byte left and an empty window, 8 real and 56 phantom bits go in; the ninth bit
      // read leaves 55 and marks the overrun.
      phantomBits_ += 8;
    }
    window_ |= byte << (56 - windowBits_);
    windowBits_ += 8;
  }
}

int32_t JxrBitReader::position() const {
  const int64_t next = int64_t(position_) + int64_t(phantomBits_ / 8) - int64_t(windowBits_ / 8);
  return next < size_ ? int32_t(next) : size_;
}

void JxrBitReader::reset() {
  // Both answers are computed from the window counts, so they must be taken before the counts are
  // cleared.
  overran_ = overran();
  position_ = position();
  window_ = 0;
  windowBits_ = 0;
  phantomBits_ = 0;
}

void JxrBitReader::rewindToByte() {
  reset();
  base_ = uint32_t(position_);
}

int32_t JxrBitReader::seekFromBase(uint32_t offset) { return seek(int64_t(base_) + offset, 0); }

}  // namespace qz
