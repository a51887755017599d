#pragma once
// The library's byte string (payloads, chunk bodies, identities, keys,
// certificates, message data) and a growable bit array. A buffer owns its
// memory or wraps memory it was given (a read-only view while parsing),
// grows in place, and gives the hash and equality that sorted sets and maps
// use for buffer keys.

#include <cstddef>
#include <cstdint>

#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

/// 0 for null or no bytes; else h = h * 65587 + (signed) byte, mod 2^32.
uint32_t bytesHash(const uint8_t* bytes, size_t count);

class ByteBuffer : public RefObject {
 public:
  /// Set-up flags of the constructor and `setUp`.
  static constexpr uint32_t kSetUpWrap = 1;       ///< Use the given memory itself (needs a source).
  static constexpr uint32_t kSetUpOwn = 2;        ///< Free that memory at destruction.
  static constexpr uint32_t kSetUpResizable = 4;  ///< Lengthening reallocates.
  static constexpr uint32_t kSetUpLimited = 8;    ///< The length never exceeds the set-up length.
  /// A read-only view of foreign memory / a block adopted (from baseAlloc).
  static constexpr uint32_t kView = kSetUpWrap;
  static constexpr uint32_t kAdopt = kSetUpWrap | kSetUpOwn | kSetUpResizable;

  /// No memory, length 0.
  ByteBuffer() = default;
  /// `setUp`; a failing set-up ends the process.
  ByteBuffer(const void* source, uint32_t length, uint32_t flags = 0);
  ~ByteBuffer() override;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  /// Without the wrap bit: `length` zeroed bytes, owned and resizable,
  /// holding a copy of `source` when given. Fails when the buffer already
  /// has memory, for wrap with a null source, or when allocation fails.
  virtual bool setUp(const void* source, uint32_t length, uint32_t flags);

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint32_t length() const { return length_; }
  bool isEmpty() const { return length_ == 0; }

  /// Lengthening a resizable buffer reallocates to exactly `length` and
  /// zeroes the new bytes; a limited one refuses more than its capacity; a
  /// wrapped view that may not resize refuses to lengthen. Shortening keeps
  /// the memory.
  bool setLength(uint32_t length);
  /// setLength(length + n); fails on 32-bit overflow.
  bool grow(uint32_t n);
  /// Grows by n and copies the bytes to the old end (null: grows only). The
  /// bytes may be the buffer's own.
  bool append(const void* bytes, uint32_t n);
  bool appendBuffer(const ByteBuffer* other);
  /// Pairs of hex digits, high nibble first. Null text succeeds; an odd
  /// count or any other character fails and leaves the buffer unchanged.
  bool appendHexText(const char* text);
  /// Two lower-case digits per byte ("0" characters for null bytes).
  bool appendAsHex(const uint8_t* bytes, uint32_t n);
  bool appendBufferAsHex(const ByteBuffer* other);

  uint32_t hash() const { return bytesHash(data_, length_); }
  /// Unsigned byte-wise over the common prefix, then the shorter is less:
  /// -1, 0, 1 for buffer <, =, > bytes. Null bytes with n > 0 give 1.
  int compareBytes(const uint8_t* bytes, uint32_t n) const;
  /// Null gives -1.
  int compare(const ByteBuffer* other) const;
  bool equals(const ByteBuffer* other) const;
  bool equalsBytes(const uint8_t* bytes, uint32_t n) const;

 private:
  static constexpr uint8_t kOwns = 1;
  static constexpr uint8_t kResizable = 2;
  static constexpr uint8_t kLimited = 4;

  uint8_t* data_ = nullptr;  ///< Owned when kOwns (baseAlloc memory).
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;  ///< The set-up length; only read when kLimited.
  uint8_t state_ = 0;
};

/// Bit i lives in byte i / 8 at bit i % 8 (least significant first); the
/// bits past the count in the last byte are always 0.
class BitVector : public RefObject {
 public:
  /// All bits 0; ends the process when allocation fails.
  explicit BitVector(uint64_t bits = 0);
  /// 8n bits copied from `bytes`; ends the process for null bytes with n > 0.
  BitVector(const uint8_t* bytes, size_t n);
  ~BitVector() override;
  BitVector(const BitVector&) = delete;
  BitVector& operator=(const BitVector&) = delete;

  bool resize(uint64_t bits);
  bool setBytes(const uint8_t* bytes, size_t n);
  /// Value first; fails for an index at or past the count.
  bool setBit(bool value, uint64_t index);
  /// 0 for an index at or past the count.
  int testBit(uint64_t index) const;
  uint64_t bitCount() const { return bits_; }
  size_t byteCount() const { return static_cast<size_t>((bits_ + 7) / 8); }
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;  ///< Owned (baseAlloc memory).
  uint64_t bits_ = 0;
};

}  // namespace qz::net::rtmfp
