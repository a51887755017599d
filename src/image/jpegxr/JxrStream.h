#pragma once
// Byte stream over memory for the JPEG XR code, and the bit reader and
// writer that sit on it. The stream reports nothing but its answers: a short
// read, a seek that lands elsewhere than asked or a write of 0 bytes is how
// callers detect truncated data or misuse.

#include <bit>
#include <cstdint>
#include <cstring>

namespace qz {

/// Either read-only over caller bytes, or writable over an owned buffer that
/// grows by doubling (64 KiB at first). Invariant: 0 <= position, size <=
/// capacity < 2^31 for owned buffers; reads never pass `size`.
class JxrStream {
 public:
  static constexpr int32_t kInitialCapacity = 65536;

  JxrStream() = default;
  /// Read-only stream over `size` bytes that stay the caller's.
  JxrStream(const uint8_t* data, int32_t size) { openRead(data, size); }
  virtual ~JxrStream();
  JxrStream(const JxrStream&) = delete;
  JxrStream& operator=(const JxrStream&) = delete;

  /// Makes the stream read-only over caller bytes (drops an owned buffer).
  void openRead(const uint8_t* data, int32_t size);

  /// Copies up to n bytes from the position on; answers the count copied.
  int32_t read(void* destination, int32_t n);
  /// whence 0 absolute, 1 from the position, 2 back from the end. A negative
  /// result becomes 0. At or past the size a writable stream grows to
  /// position + 1 (new bytes zero); a read-only one stops at its last byte.
  int32_t seek(int64_t offset, int whence);
  /// Writes n bytes at the position: n, or 0 when read-only, n <= 0 or
  /// memory is short.
  int32_t write(const void* source, int32_t n);

  int32_t size() const { return size_; }
  int32_t position() const { return position_; }
  int32_t capacity() const { return capacity_; }
  bool readOnly() const { return readData_ != nullptr; }
  /// The stream's bytes (caller data or the owned buffer); may be null.
  const uint8_t* bytes() const { return readData_ ? readData_ : buffer_; }

 protected:
  /// Grows the owned buffer so that it exceeds `needed` bytes.
  bool reserve(int64_t needed);

  const uint8_t* readData_ = nullptr;  ///< Caller's bytes; set means read-only.
  uint8_t* buffer_ = nullptr;          ///< Owned, zero beyond `size_`.
  int32_t size_ = 0;
  int32_t position_ = 0;
  int32_t capacity_ = 0;
};

/// Bit writer: bits collect in a pending byte, most significant bit first,
/// and go to the stream one byte at a time.
class JxrBitWriter : public JxrStream {
 public:
  void putBit(uint32_t bit);
  /// The n (0-32) low bits of value, most significant first.
  void putBits(uint32_t value, int n);
  void putByte(uint8_t value);
  void put16(uint32_t value);
  void put32(uint32_t value);
  /// Variable-length word: FE for 0; two bytes up to 0xFAFF; FB and four
  /// bytes up to 2^32 - 1; FC and eight bytes above.
  void putVlw(uint64_t value);
  /// Appends the pending byte to the stream and starts a new one.
  void storeByte();
  /// Pads a partly filled pending byte with zeros; the next write stores it.
  void markByteFull();
  /// Pads a partly filled pending byte with zeros and stores it now.
  void flushAligned();
  /// Clears the pending byte and the byte count; the stream is unchanged.
  void reset();

  /// Bytes the stream took.
  uint64_t byteCount() const { return byteCount_; }
  int pendingBitCount() const { return pendingBits_; }
  /// Whether the stream refused a stored byte (read-only, or memory short).
  bool writeFailed() const { return writeFailed_; }

 private:
  uint8_t pending_ = 0;
  int32_t pendingBits_ = 0;  ///< 0-8; 8 means full but not yet stored.
  uint64_t byteCount_ = 0;   ///< Bytes stored since the last reset.
  bool writeFailed_ = false;
};

/// Bit reader over a codestream. Bits past the end of the data read as ones
/// (a truncated tile still decodes to its end), but the reader remembers
/// that it ran out so the decoder can report the file as cut short.
///
/// NOTE: bits come through a 64-bit window refilled eight bytes at a time,
/// so a peek or a read is a compare, a shift and a mask; the stream's own
/// position runs up to eight bytes ahead of what was consumed. position()
/// and bitsLeft() here answer for the consumed bits as a byte-at-a-time
/// reader would, and stream calls (seek, read) are for after reset() or
/// rewindToByte(). Reading a byte at a time was a third of an entropy
/// decode.
class JxrBitReader : public JxrStream {
 public:
  JxrBitReader() = default;
  JxrBitReader(const uint8_t* data, int32_t size) : JxrStream(data, size) {}

  /// Next bit, most significant first.
  uint32_t readBit() {
    if (windowBits_ == 0) refill();
    const uint32_t bit = uint32_t(window_ >> 63);
    window_ <<= 1;
    --windowBits_;
    return bit;
  }
  /// Next n (0-32) bits as a number, first bit most significant.
  uint32_t readBits(int n) {
    const uint32_t value = peekBits(n);
    skipBits(n);
    return value;
  }
  /// The next n (0-32) bits as readBits(n) would give them, without
  /// consuming any: a variable-length code can be matched against all its
  /// codewords at once and then skipped with skipBits.
  uint32_t peekBits(int n) {
    if (windowBits_ < uint64_t(n)) refill();
    return topBits(window_, n);
  }
  /// Consumes n bits; only right after a peek of at least n bits.
  void skipBits(int n) { consume(window_, windowBits_, n); }
  /// True once a bit past the end of the data was delivered.
  bool overran() const { return overran_ || windowBits_ < phantomBits_; }

  /// The reader's window borrowed into locals for a loop of many codes, so
  /// that it stays in registers however the loop's stores might alias; the
  /// reader sees the bits consumed when the cursor goes away. The reader
  /// must not be used directly while a cursor over it lives.
  class Cursor {
   public:
    explicit Cursor(JxrBitReader& reader)
        : reader_(reader), window_(reader.window_), windowBits_(reader.windowBits_) {}
    ~Cursor() { giveBack(); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    uint32_t peekBits(int n) {
      if (windowBits_ < uint64_t(n)) refill();
      return topBits(window_, n);
    }
    void skipBits(int n) { consume(window_, windowBits_, n); }
    uint32_t readBits(int n) {
      const uint32_t value = peekBits(n);
      skipBits(n);
      return value;
    }
    uint32_t readBit() { return readBits(1); }

   private:
    void giveBack() {
      reader_.window_ = window_;
      reader_.windowBits_ = windowBits_;
    }
    void refill() {
      giveBack();
      reader_.refill();
      window_ = reader_.window_;
      windowBits_ = reader_.windowBits_;
    }

    JxrBitReader& reader_;
    uint64_t window_;
    uint64_t windowBits_;
  };

  /// Drops the unconsumed bits of a partly read byte; the stream goes on
  /// from the first byte not yet consumed.
  void reset();
  void alignToByte() { skipBits(int(windowBits_ % 8)); }
  /// As reset, and makes that byte the base for packet offsets.
  void rewindToByte();
  /// Seeks to base + offset; answers the new position.
  int32_t seekFromBase(uint32_t offset);

  /// Bits of the byte being consumed not consumed yet (0-7).
  uint32_t bitsLeft() const { return uint32_t(windowBits_ % 8); }
  /// The byte after the one being consumed (never past the size).
  int32_t position() const;
  uint32_t base() const { return base_; }

 private:
  /// The window's first n (0-32) bits; two shifts, so that n = 0 gives 0
  /// without a shift by 64.
  static uint32_t topBits(uint64_t window, int n) { return uint32_t((window >> 1) >> (63 - n)); }
  static void consume(uint64_t& window, uint64_t& bits, int n) {
    window <<= n;
    bits -= uint64_t(n);
  }
  /// Tops the window up to at least 56 bits (ones past the end of the data).
  void refill() {
    if (size_ - position_ >= 8) {
      uint64_t next;
      std::memcpy(&next, bytes() + position_, 8);
      if constexpr (std::endian::native == std::endian::little) next = __builtin_bswap64(next);
      // Whole bytes are counted; the part of the next byte that fits in
      // too is the same bits the next refill puts there.
      window_ |= next >> windowBits_;
      position_ += int32_t((63 - windowBits_) >> 3);
      windowBits_ |= 56;
    } else {
      refillNearEnd();
    }
  }
  /// refill a byte at a time, near or past the end of the data.
  void refillNearEnd();

  // NOTE: the window's fields are 64-bit so that the decoder's stores of
  // 32-bit values (which may alias 32-bit fields) do not make the compiler
  // reload them between codes.
  uint64_t window_ = 0;        ///< Unconsumed bits, left-aligned.
  uint64_t windowBits_ = 0;    ///< Bits of window_ counted as unconsumed (0-64).
  uint64_t phantomBits_ = 0;   ///< The last of those that lie past the end of the data.
  uint32_t base_ = 0;          ///< Where packet offsets are counted from.
  bool overran_ = false;       ///< Latched when phantom bits were consumed and dropped.
};

}  // namespace qz
