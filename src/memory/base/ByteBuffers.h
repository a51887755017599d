#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

class String;
using LegacyValue = uint64_t;

/// Growable little-endian output buffer for binary messages (telemetry,
/// debugger protocol, player records). Starts with 1024 bytes.
/// Invariant: 0 <= length_ <= capacity_; buffer_ holds capacity_ bytes.
class ByteOutputBuffer {
 public:
  ByteOutputBuffer();
  virtual ~ByteOutputBuffer();
  ByteOutputBuffer(const ByteOutputBuffer&) = delete;
  ByteOutputBuffer& operator=(const ByteOutputBuffer&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* p);

  /// Makes room for n more bytes: capacity n + 2 x length + 8192 when it
  /// must grow; a size past 31 bits ends in the too-large abort.
  void ensure(int32_t n);
  void writeU8(uint8_t v);
  void writeU16(uint16_t v);
  void writeU32(uint32_t v);
  void writeU64(uint64_t v);
  void writeBytes(const void* data, int32_t n);
  /// The text with its terminating 0; null writes a single 0.
  void writeCString(const char* text);
  /// The VM string's UTF-8 form with a terminating 0; null or empty writes
  /// a single 0. Needs the VM's string hook (setVmStringUtf8Hook).
  void writeString(const String* s);
  /// The UTF-8 text of a string or name legacy value with a terminating 0;
  /// any other value writes a single 0.
  void writeLegacyValueString(LegacyValue value);
  /// Removes the first n bytes; n beyond the length is the too-large abort.
  void discardFront(int32_t n);
  /// Zeroes the whole capacity and empties the buffer.
  void clear();

  const uint8_t* data() const { return buffer_; }
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }

 private:
  uint8_t* buffer_;    ///< Owned (runtime allocator).
  int32_t capacity_;
  int32_t length_;
};

/// The VM's conversion of a String to UTF-8: a new runtime-allocated,
/// NUL-terminated copy (null when the string is null), its byte length
/// through outLength. Installed by the VM layer at start.
using VmStringUtf8Fn = char* (*)(const String* s, size_t* outLength);
void setVmStringUtf8Hook(VmStringUtf8Fn fn);

/// Growable byte buffer embedded in the legacy layer's loader records.
/// Invariant: 0 <= length <= capacity; data holds capacity bytes.
class GrowableByteBuffer {
 public:
  /// A capacity past 31 bits (0xFFFFFFFF among them) is the too-large abort.
  explicit GrowableByteBuffer(uint32_t capacity);
  ~GrowableByteBuffer();
  GrowableByteBuffer(const GrowableByteBuffer&) = delete;
  GrowableByteBuffer& operator=(const GrowableByteBuffer&) = delete;

  /// Grows so that n more bytes fit after the length; true. A size past 31
  /// bits is the too-large abort.
  bool reserve(int32_t n);

  uint8_t* data = nullptr;  ///< Owned (runtime allocator).
  int32_t length = 0;       ///< Bytes in use; the owner advances it.
  int32_t capacity = 0;
};

}  // namespace qz
