#pragma once
// TaggedBlockBuffer: the big-endian byte buffer under the AMF0 codec, the
// remoting envelope and the shared-object files. It reads and writes
// unsigned integers, doubles and length-prefixed strings in network byte
// order, and writes tagged blocks whose 16-bit header holds a 10-bit tag and
// a 6-bit length (0x3F announcing a 32-bit length after the word).
//
// Reads never fail loudly: running past the end sets a sticky underflow flag
// and yields zeros or empty strings while the position keeps moving, so a
// caller parses a whole structure and tests the flag once. A buffer works in
// one direction, fixed when it is made: writing (it owns a growing
// allocation) or reading (over someone else's bytes, never written).
//
// Plain C++ (runtime allocator), no collected memory; used on one thread.

#include <cstdint>
#include <cstring>
#include <string>

namespace qz {

class TaggedBlockBuffer {
 public:
  /// String length prefixes: u16 (kind 2) or u32 (kind 12).
  static constexpr int32_t kShortString = 2;
  static constexpr int32_t kLongString = 12;
  /// Block header length bits that announce the 32-bit length.
  static constexpr uint32_t kLongLengthMark = 0x3F;
  /// Growth step once the buffer is past 64 KiB.
  static constexpr int32_t kGrowStep = 65536;

  /// A writing buffer: empty, no allocation yet.
  TaggedBlockBuffer() = default;
  /// A reading buffer over `length` bytes the caller keeps alive.
  TaggedBlockBuffer(const uint8_t* data, int32_t length);
  ~TaggedBlockBuffer();
  TaggedBlockBuffer(const TaggedBlockBuffer&) = delete;
  TaggedBlockBuffer& operator=(const TaggedBlockBuffer&) = delete;

  // ---- state -------------------------------------------------------------------
  bool underflow() const { return underflow_ != 0; }
  void setUnderflow() { underflow_ = 1; }
  bool ownsData() const { return ownsData_ != 0; }
  const uint8_t* data() const { return data_; }
  int32_t position() const { return position_; }
  /// Capacity (writing) or data length (reading).
  int32_t limit() const { return limit_; }
  /// Moves the cursor (callers patch fields they wrote earlier).
  void setPosition(int32_t position) { position_ = position; }
  /// Bytes left before the limit (0 once past it).
  int32_t remaining() const { return position_ < limit_ ? limit_ - position_ : 0; }

  // ---- writing -------------------------------------------------------------------
  /// Room for `n` more bytes after the position (see the growth rule in the
  /// .cpp). A capacity of 2^31 bytes or more is the too-large abort.
  void reserve(int64_t n);
  /// Empties a writing buffer for a new image, keeping its allocation.
  void clear() {
    position_ = 0;
    underflow_ = 0;
    blockTag_ = 0;
    blockStart_ = 0;
    longForm_ = 0;
  }
  /// Exchanges the contents of two buffers (allocations included).
  void swap(TaggedBlockBuffer& other);
  void writeByte(uint32_t v) {
    if (ownsData_ && position_ < limit_) {
      data_[position_++] = static_cast<uint8_t>(v);
      return;
    }
    writeByteGrowing(v);
  }
  void writeU16(uint32_t v);
  void writeU32(uint32_t v);
  void writeDouble(double x);
  /// The kind's length prefix and the bytes of NUL-terminated `text`; any
  /// other kind writes nothing. A kind-2 text of 65536 bytes or more gets
  /// the low 16 bits of its length (callers that may write such texts use
  /// kind 12).
  void writeString(const char* text, int32_t kind);
  /// The same for `length` bytes that may hold NULs.
  void writeStringBytes(const uint8_t* bytes, uint32_t length, int32_t kind);
  void writeBytes(const uint8_t* bytes, uint32_t n) {
    // The serialisers write a few bytes at a time: no call while room is left.
    if (ownsData_ && n <= static_cast<uint32_t>(limit_ - position_)) {
      copyBytes(data_ + position_, bytes, n);
      position_ += static_cast<int32_t>(n);
      return;
    }
    writeBytesGrowing(bytes, n);
  }
  /// memcpy, with the short copies the serialisers make most (markers,
  /// counts, names) done without a call.
  static void copyBytes(uint8_t* to, const uint8_t* bytes, uint32_t n) {
    if (n == 1) {
      *to = *bytes;  // markers and small counts
    } else if (n <= 8) {
      // Names and short texts: two overlapping moves of a fixed size
      // instead of a call.
      if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
      } else if (n >= 2) {
        uint16_t head, tail;
        std::memcpy(&head, bytes, 2);
        std::memcpy(&tail, bytes + n - 2, 2);
        std::memcpy(to, &head, 2);
        std::memcpy(to + n - 2, &tail, 2);
      }
    } else {
      std::memcpy(to, bytes, n);
    }
  }
  /// The next `n` bytes after the position, for the caller to fill at once:
  /// the position moves past them (one bounds check for a header and its
  /// text instead of one per part).
  uint8_t* claim(uint32_t n) {
    if (!ownsData_ || n > static_cast<uint32_t>(limit_ - position_)) reserve(n);
    uint8_t* at = data_ + position_;
    position_ += static_cast<int32_t>(n);
    return at;
  }
  /// Opens a block: remembers tag, start and form and reserves the header.
  void beginBlock(uint32_t tag, bool longForm);
  /// Writes the open block's header over the reserved bytes. A short-form
  /// block whose body reached 63 bytes is widened to the long form (its body
  /// moves 4 bytes on), so no length is ever cut to 6 bits.
  void endBlock();

  // ---- reading -------------------------------------------------------------------
  /// Big-endian; past the end: flag, position + size, 0.
  uint32_t readByte();
  uint32_t readU16();
  uint32_t readU32();
  double readDouble();
  /// Kind 2: a u16 count, any other kind a u32 count; then the bytes. A
  /// negative or overflowing count, or one that runs past the end, sets the
  /// flag and gives ""; a positive count that merely runs past the end still
  /// moves the position by the count.
  std::string readString(int32_t kind);
  /// The next block's tag with its body length in `length`; -1 (and the
  /// flag) when the header runs past the end.
  int32_t readBlockHeader(uint32_t* length);

 private:
  void writeByteGrowing(uint32_t v);
  void writeBytesGrowing(const uint8_t* bytes, uint32_t n);
  bool take(int32_t n);  ///< true when n bytes lie before the limit; else flag, position + n

  uint8_t underflow_ = 0;
  uint8_t ownsData_ = 1;
  uint8_t* data_ = nullptr;  ///< owned (runtime allocator) when ownsData_
  int32_t position_ = 0;
  int32_t limit_ = 0;
  uint16_t blockTag_ = 0;
  int32_t blockStart_ = 0;
  uint8_t longForm_ = 0;
};

}  // namespace qz
