/*
 * Implements a byte buffer that either allocates its memory or wraps the caller's, and a bit array
 * packed into bytes. The appending calls go through grow and setLength, so ownership, resizing and
 * the length limit are checked in one place before data is written. Growth can move the memory, so
 * a pointer taken from data() must not be kept across it. Failures come back as false, except in
 * the constructors that take arguments, which abort.
 */
#include "net/rtmfp/base/ByteBuffer.h"

#include <cstdlib>
#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"

namespace qz::net::rtmfp {

namespace {
constexpr char kBufferHexDigits[] = "0123456789abcdef";

int bufferHexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Each byte is sign-extended before it is added, so values from 0x80 up subtract: {0x01, 0xff}
// gives 1, then 65587 - 1 = 65586. Reading the bytes as unsigned would change the hash of such
// data.
uint32_t bytesHash(const uint8_t* bytes, size_t count) {
  if (!bytes || count == 0) return 0;
  uint32_t h = 0;
  for (size_t i = 0; i < count; ++i) h = h * 65587u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
  return h;
}

ByteBuffer::ByteBuffer(const void* source, uint32_t length, uint32_t flags) {
  if (!setUp(source, length, flags)) std::abort();
}

ByteBuffer::~ByteBuffer() {
  if (state_ & kOwns) baseFree(data_);
}

// Works only while the buffer has no memory, so a block already held is never replaced and lost.
// The own and resizable flags count only together with wrap; allocated memory gets both states
// regardless. The limit applies to either kind.
bool ByteBuffer::setUp(const void* source, uint32_t length, uint32_t flags) {
  if (data_) return false;
  if (flags & kSetUpWrap) {
    if (!source) return false;
    data_ = static_cast<uint8_t*>(const_cast<void*>(source));
    state_ = 0;
    if (flags & kSetUpOwn) state_ |= kOwns;
    if (flags & kSetUpResizable) state_ |= kResizable;
  } else {
    data_ = static_cast<uint8_t*>(baseAlloc(length));
    if (!data_) return false;
    if (source && length) std::memcpy(data_, source, length);
    state_ = kOwns | kResizable;
  }
  if (flags & kSetUpLimited) state_ |= kLimited;
  length_ = length;
  capacity_ = length;
  return true;
}

bool ByteBuffer::setLength(uint32_t length) {
  if (!data_) return setUp(nullptr, length, 0);
  if ((state_ & kLimited) && length > capacity_) return false;
  if (length > length_) {
    if (!(state_ & kResizable)) {
      // A wrapped block that may not resize never lengthens: its bytes may
      // be a received datagram, which the library only reads.
      return false;
    }
    // An adopted block must come from baseAlloc because it is reallocated here. data_ changes only
    // after success, so a failed growth leaves pointer and length as they were.
    if (state_ & kOwns) {
      auto* grown = static_cast<uint8_t*>(baseRealloc(data_, length));
      if (!grown) return false;
      data_ = grown;
    } else {
      // Resizable but foreign: the bytes move to memory of our own.
      auto* grown = static_cast<uint8_t*>(baseAlloc(length));
      if (!grown) return false;
      std::memcpy(grown, data_, length_);
      data_ = grown;
      // From here on the destructor frees the new block; the foreign one stays with its owner.
      state_ |= kOwns;
    }
    // Shortening leaves the old bytes in memory, so going from 5 to 2 and back to 5 must clear
    // bytes 2 to 4, or they would reappear.
    std::memset(data_ + length_, 0, length - length_);
  }
  length_ = length;
  return true;
}

bool ByteBuffer::grow(uint32_t n) {
  uint32_t total;
  if (__builtin_add_overflow(length_, n, &total)) return false;
  return setLength(total);
}

bool ByteBuffer::append(const void* bytes, uint32_t n) {
  uint32_t old = length_;
  // Bytes of this very buffer move with it when the growth reallocates.
  auto* source = static_cast<const uint8_t*>(bytes);
  bool own = source && data_ && source >= data_ && source < data_ + length_;
  size_t offset = own ? static_cast<size_t>(source - data_) : 0;
  if (!grow(n)) return false;
  if (own) source = data_ + offset;
  if (source && n) std::memmove(data_ + old, source, n);
  return true;
}

bool ByteBuffer::appendBuffer(const ByteBuffer* other) {
  if (!other) return false;
  return append(other->data_, other->length_);
}

bool ByteBuffer::appendHexText(const char* text) {
  if (!text) return true;
  size_t characters = std::strlen(text);
  if (characters % 2) return false;
  if (characters / 2 > UINT32_MAX) return false;
  uint32_t old = length_;
  if (!grow(static_cast<uint32_t>(characters / 2))) return false;
  for (size_t i = 0; i < characters; i += 2) {
    int high = bufferHexDigitValue(text[i]);
    int low = bufferHexDigitValue(text[i + 1]);
    // Digits are checked while they are written, so part of the text may already be stored.
    // Restoring the length hides it, and a later growth zeroes those bytes; the enlarged memory is
    // kept.
    if (high < 0 || low < 0) {
      length_ = old;
      return false;
    }
    data_[old + i / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// `bytes` must not point into this buffer, because grow may move the memory before it is read;
// appendBufferAsHex makes a copy for that case. Doubling n fails from 2^31 up.
bool ByteBuffer::appendAsHex(const uint8_t* bytes, uint32_t n) {
  uint32_t characters;
  if (__builtin_mul_overflow(n, 2u, &characters)) return false;
  uint32_t old = length_;
  if (!grow(characters)) return false;
  uint8_t* out = data_ + old;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = bytes ? bytes[i] : 0;
    out[2 * i] = static_cast<uint8_t>(kBufferHexDigits[b >> 4]);
    out[2 * i + 1] = static_cast<uint8_t>(kBufferHexDigits[b & 15]);
  }
  return true;
}

bool ByteBuffer::appendBufferAsHex(const ByteBuffer* other) {
  if (!other) return false;
  if (other == this) {
    // The source moves when the buffer grows: convert a copy.
    ByteBuffer copy;
    if (!copy.append(data_, length_)) return false;
    return appendAsHex(copy.data_, copy.length_);
  }
  return appendAsHex(other->data_, other->length_);
}

int ByteBuffer::compareBytes(const uint8_t* bytes, uint32_t n) const {
  if (!bytes && n > 0) return 1;
  uint32_t common = length_ < n ? length_ : n;
  // An empty prefix skips memcmp, since either pointer may then be null.
  if (common) {
    int c = std::memcmp(data_, bytes, common);
    if (c) return c < 0 ? -1 : 1;
  }
  // Reached only when the common prefix matches: {1, 2} sorts before {1, 2, 3}, whereas {2}
  // against {1, 9} was already decided above.
  if (length_ == n) return 0;
  return length_ < n ? -1 : 1;
}

int ByteBuffer::compare(const ByteBuffer* other) const {
  if (!other) return -1;
  return compareBytes(other->data_, other->length_);
}

bool ByteBuffer::equals(const ByteBuffer* other) const { return other && compare(other) == 0; }

bool ByteBuffer::equalsBytes(const uint8_t* bytes, uint32_t n) const { return compareBytes(bytes, n) == 0; }

BitVector::BitVector(uint64_t bits) {
  if (!resize(bits)) std::abort();
}

BitVector::BitVector(const uint8_t* bytes, size_t n) {
  if (!setBytes(bytes, n)) std::abort();
}

BitVector::~BitVector() { baseFree(data_); }

bool BitVector::resize(uint64_t bits) {
  if (bits == bits_ && (data_ || bits == 0)) return true;
  size_t oldBytes = byteCount();
  size_t newBytes = static_cast<size_t>((bits + 7) / 8);
  if (newBytes != oldBytes || !data_) {
    void* memory = data_ ? baseRealloc(data_, newBytes) : baseAlloc(newBytes);
    if (!memory) return false;
    data_ = static_cast<uint8_t*>(memory);
  }
  // Only whole new bytes need clearing: the unused bits of the old last byte are 0 already, so a
  // growth inside that byte exposes zeros.
  if (newBytes > oldBytes) {
    std::memset(data_ + oldBytes, 0, newBytes - oldBytes);
  } else if (newBytes > 0) {
    // Indexed by the bits used in the last byte, 0 meaning all eight. Going from 16 to 12 bits
    // keeps two bytes and masks the second with kKeep[4] = 0x0f, which clears bits 12 to 15.
    static constexpr uint8_t kKeep[8] = {0xff, 0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f};
    data_[newBytes - 1] &= kKeep[bits % 8];
  }
  bits_ = bits;
  return true;
}

bool BitVector::setBytes(const uint8_t* bytes, size_t n) {
  if (!bytes && n > 0) return false;
  // Keeps n * 8 from wrapping to a small bit count, which would leave too little memory for the
  // copy.
  if (n > SIZE_MAX / 8) return false;
  if (!resize(uint64_t{n} * 8)) return false;
  if (n) std::memcpy(data_, bytes, n);
  return true;
}

bool BitVector::setBit(bool value, uint64_t index) {
  if (index >= bits_) return false;
  // Index 10, for example, is bit 2 of byte 1, so the mask is 0x04.
  uint8_t mask = static_cast<uint8_t>(1u << (index % 8));
  if (value) {
    data_[index / 8] |= mask;
  } else {
    data_[index / 8] &= static_cast<uint8_t>(~mask);
  }
  return true;
}

int BitVector::testBit(uint64_t index) const {
  if (index >= bits_) return 0;
  return (data_[index / 8] >> (index % 8)) & 1;
}

}  // namespace qz::net::rtmfp
