#pragma once
// The cursor through which every parser of SWF records reads: little-endian
// integers, bit fields, colours, rectangles, matrices, colour transforms,
// strings and a few compound records, out of a shared byte buffer.
//
// It never throws. A failed read sets a sticky error flag and yields 0 and
// every read after it yields 0, so a parser reads a whole record and tests
// the flag once. Reads stay inside both the buffer and the reader's end (the
// end of the current tag): a malformed record never sees the next tag's
// bytes, and bits fetched beyond the end read as 0 and, once used, set the
// error flag.

#include <cstdint>

#include "display/swf/SwfRecords.h"

namespace qz {

struct SharedByteBuffer;

class SwfReader {
 public:
  /// The reader's end when the caller gives no bound.
  static constexpr int32_t kUnboundedEnd = 0x20000000;
  /// readTagHeader results besides the code.
  static constexpr int32_t kTagIncomplete = -1;
  static constexpr int32_t kTagBroken = -2;

  SwfReader() = default;
  ~SwfReader();
  SwfReader(const SwfReader&) = delete;
  SwfReader& operator=(const SwfReader&) = delete;

  /// Attaches a new buffer record over `bytes` (not copied, not owned) of
  /// `length` bytes; end = length. A negative length attaches nothing
  /// readable and sets the error flag: raw bytes of unknown size have no
  /// safe bound.
  void attach(const uint8_t* bytes, int32_t position, int32_t length);
  /// Takes a reference on `buffer` (dropping the previous one). end = `end`,
  /// or kUnboundedEnd when negative, lowered to the buffer's length.
  void attachShared(SharedByteBuffer* buffer, int32_t position, int32_t end);
  /// Drops the buffer and clears every field (the error flag too).
  void detach();

  /// Reads a tag header whose tag must lie complete below `limit` (bytes
  /// available). Returns the tag code, kTagIncomplete (position back at the
  /// tag start) or kTagBroken. On success end() is the tag's end.
  int32_t readTagHeader(int32_t limit, int32_t* outLength = nullptr);

  // ---- Bytes (each checks the buffer and the end; a failed read moves nothing) ----
  uint8_t readU8();
  uint16_t readU16();
  uint32_t readU32();
  int16_t readS16() { return int16_t(readU16()); }
  int32_t readS32() { return int32_t(readU32()); }
  /// Copies min(n, end - position) bytes; the count copied.
  int32_t readBytes(void* destination, int32_t n);
  /// Moves by n (>= 0) when the bytes are there; else the error flag.
  void skip(int32_t n);
  /// The 0-terminated string at the position, inside the buffer (valid while
  /// the buffer lives); null and the error flag when unterminated.
  const char* readString();
  /// readString copied with runtimeAlloc (caller frees with runtimeFree); null on error.
  char* copyString();
  void skipString() { (void)readString(); }
  uint32_t readEncodedU32();

  /// Packed ARGB; alpha 0xFF when not asked.
  uint32_t readColor(bool withAlpha);
  void readColorChannels(ColorChannels* out, bool withAlpha);

  // ---- Bits -------------------------------------------------------------------------------
  uint32_t readBit() { return takeBits(1); }
  /// Constant widths 1-31 of the format.
  uint32_t readUBits(int n) { return takeBits(n); }
  /// Widths 0-32 from the data; 0 for n <= 0 without touching the state.
  uint32_t readBitField(int n);
  /// Signed field of n bits (0 for n <= 0); bit n - 1 is the sign.
  int32_t readSBits(int n);
  /// Drops the bits of a partly used byte.
  void alignToByte();
  /// Gives back whole unread bytes fetched by the bit reader.
  void returnUnusedBitBytes();

  // ---- Records ----------------------------------------------------------------------------
  void readRect(SRECT* out);
  void readMatrix(FixedMatrix* out);
  /// readMatrix with the position checked before and the end after.
  bool readMatrixChecked(FixedMatrix* out);
  void readColorTransform(ColorTransformRecord* out, bool withAlpha);
  bool readColorTransformChecked(ColorTransformRecord* out, bool withAlpha);
  /// Reads a SOUNDINFO into `out`, or skips it when `out` is null.
  void readSoundInfo(SoundInfo* out);
  /// 1 when a font offset table of n entries (32-bit with flags bit 3) at
  /// the position lies inside the tag and every offset points inside it;
  /// else 0 and the error flag. The position does not move.
  int checkOffsetTable(int32_t n, uint8_t fontFlags);

  // ---- State ------------------------------------------------------------------------------
  int32_t position() const { return position_; }
  void setPosition(int32_t p) {
    position_ = p;
    bitBuffer_ = 0;
    bitCount_ = 0;
    realBits_ = 0;
  }
  int32_t tagStart() const { return tagStart_; }
  int32_t end() const { return end_; }
  void setEnd(int32_t e) { end_ = e; }
  uint16_t tagCode() const { return tagCode_; }
  bool hasError() const { return error_ != 0; }
  void setError() { error_ = 1; }
  /// Clears the error flag (the owner re-initialising the reader).
  void clearError() { error_ = 0; }
  SharedByteBuffer* buffer() const { return buffer_; }
  const uint8_t* data() const;
  /// The buffer's length; 0 without a buffer or for a length below 0.
  int32_t bufferLength() const;
  /// Where reads stop: the smaller of the buffer's length and the end.
  int32_t readLimit() const;

 private:
  bool holds(int32_t size) const;
  uint32_t takeBits(int n);
  void setBuffer(SharedByteBuffer* buffer);

  SharedByteBuffer* buffer_ = nullptr;  ///< One reference held; dropped on re-attach and destruction.
  int32_t position_ = 0;
  int32_t tagStart_ = 0;
  int32_t end_ = 0;
  uint16_t tagCode_ = 0;
  uint8_t error_ = 0;
  uint32_t bitBuffer_ = 0;  ///< Fetched, unused bits, left-aligned.
  int32_t bitCount_ = 0;    ///< Valid bits in bitBuffer_.
  int32_t realBits_ = 0;    ///< Leading bits of bitBuffer_ that came from bytes inside the limit.
};

}  // namespace qz
