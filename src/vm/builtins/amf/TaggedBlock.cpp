// The tagged block buffer: big-endian reads and writes with a sticky
// underflow flag, and SWF-style block headers.
#include "vm/builtins/amf/TaggedBlock.h"

#include <cstring>
#include <utility>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"

namespace qz {

namespace {

// Moves one cursor, position_, over a byte array that is either owned and grown by writes or
// borrowed for reads. Writers make room through reserve(), store the high byte first and advance.
// Fixed-size reads go through take(), which records an overrun in a sticky flag and lets parsing
// go on with zeros. Blocks are written in two passes: beginBlock() leaves room for the header, the
// body follows, and endBlock() goes back to fill in the length. Tag, start and form sit in single
// fields, so blocks cannot nest.
constexpr int64_t kMaxCapacity = int64_t{0x7FFFFFFF};

[[noreturn]] void abortTooLarge() {
  if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
  // Covers the case of no heap instance and keeps the noreturn promise.
  std::abort();
}

}  // namespace

// The const is cast away so that both directions can share data_; ownsData_ at 0 keeps the
// destructor from freeing the caller's bytes. A negative length counts as 0, so the first read
// underflows.
TaggedBlockBuffer::TaggedBlockBuffer(const uint8_t* data, int32_t length)
    : ownsData_(0), data_(const_cast<uint8_t*>(data)), limit_(length < 0 ? 0 : length) {}

TaggedBlockBuffer::~TaggedBlockBuffer() {
  if (ownsData_) runtimeFree(data_);
  data_ = nullptr;
}

// An open block and the underflow flag travel with the bytes, so a block begun in one buffer is
// ended in the other after a swap.
void TaggedBlockBuffer::swap(TaggedBlockBuffer& other) {
  std::swap(underflow_, other.underflow_);
  std::swap(ownsData_, other.ownsData_);
  std::swap(data_, other.data_);
  std::swap(position_, other.position_);
  std::swap(limit_, other.limit_);
  std::swap(blockTag_, other.blockTag_);
  std::swap(blockStart_, other.blockStart_);
  std::swap(longForm_, other.longForm_);
}

// ---- writing -----------------------------------------------------------------------

void TaggedBlockBuffer::reserve(int64_t n) {
  // Summed in 64 bits, since position_ plus n may pass the int32 range.
  int64_t needed = static_cast<int64_t>(position_) + (n < 0 ? 0 : n);
  if (limit_ >= needed) return;
  // Doubling while small keeps reallocations rare; fixed 64 KiB steps keep
  // large buffers from overshooting by megabytes.
  int64_t capacity = limit_ <= kGrowStep ? int64_t{limit_} * 2 : int64_t{limit_} + kGrowStep;
  if (capacity < 256) capacity = 256;
  // With position 200, limit 256 and n 1000, needed is 1200 and doubling gives 512, so the
  // capacity becomes 2224. The extra 1024 leaves room for the small writes that follow.
  if (capacity < needed) capacity = needed + 1024;
  // limit_ is an int32, so 0x7FFFFFFF is the largest capacity it can hold.
  if (capacity >= kMaxCapacity + 1) abortTooLarge();
  auto* grown = static_cast<uint8_t*>(runtimeAlloc(static_cast<size_t>(capacity)));
  // Bytes at or after position_ do not survive growth, so the cursor must stand at the end of the
  // content when more room is requested.
  if (data_ && position_ > 0) std::memcpy(grown, data_, static_cast<size_t>(position_));
  // Pointers taken earlier from data() or claim() are stale from here on.
  if (ownsData_) runtimeFree(data_);
  data_ = grown;
  ownsData_ = 1;
  limit_ = static_cast<int32_t>(capacity);
}

void TaggedBlockBuffer::writeByteGrowing(uint32_t v) {
  reserve(1);
  data_[position_++] = static_cast<uint8_t>(v);
}

void TaggedBlockBuffer::writeU16(uint32_t v) {
  reserve(2);
  data_[position_] = static_cast<uint8_t>(v >> 8);
  data_[position_ + 1] = static_cast<uint8_t>(v);
  position_ += 2;
}

void TaggedBlockBuffer::writeU32(uint32_t v) {
  reserve(4);
  uint8_t* p = data_ + position_;
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
  position_ += 4;
}

void TaggedBlockBuffer::writeDouble(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, 8);
  // 1.0 has the bits 0x3FF0000000000000, so it is written as 3F F0 and six zero bytes.
  writeU32(static_cast<uint32_t>(bits >> 32));
  writeU32(static_cast<uint32_t>(bits));
}

void TaggedBlockBuffer::writeString(const char* text, int32_t kind) {
  const char* t = text ? text : "";
  writeStringBytes(reinterpret_cast<const uint8_t*>(t), static_cast<uint32_t>(std::strlen(t)), kind);
}

void TaggedBlockBuffer::writeStringBytes(const uint8_t* bytes, uint32_t length, int32_t kind) {
  if (kind == kShortString) {
    writeU16(length & 0xFFFF);
  } else if (kind == kLongString) {
    writeU32(length);
  } else {
    // Leaving here also skips the body, so no bytes go out without a prefix.
    return;
  }
  writeBytes(bytes, length);
}

void TaggedBlockBuffer::writeBytesGrowing(const uint8_t* bytes, uint32_t n) {
  // memcpy must not get a null pointer even for zero bytes.
  if (n == 0) return;
  reserve(n);
  std::memcpy(data_ + position_, bytes, n);
  position_ += static_cast<int32_t>(n);
}

void TaggedBlockBuffer::beginBlock(uint32_t tag, bool longForm) {
  blockTag_ = static_cast<uint16_t>(tag);
  blockStart_ = position_;
  longForm_ = longForm ? 1 : 0;
  // The zeros only hold the header's place, 2 bytes or 6; endBlock() finds them again through
  // blockStart_.
  writeU16(0);
  if (longForm) writeU32(0);
}

void TaggedBlockBuffer::endBlock() {
  int32_t end = position_;
  int32_t headerSize = longForm_ ? 6 : 2;
  int64_t length = int64_t{end} - blockStart_ - headerSize;
  // A cursor moved back into the header would give a negative body length.
  if (length < 0) length = 0;
  uint32_t tagBits = static_cast<uint32_t>(blockTag_ & 0x3FF) << 6;
  // 62 is the longest short length: 63 is itself the long-form mark.
  if (!longForm_ && length >= kLongLengthMark) {
    // NOTE: a 6-bit length would silently lose the high bits and make the
    // reader take body bytes for the next header; widen to the long form.
    reserve(4);
    // Computed after reserve(), which may have replaced data_.
    uint8_t* body = data_ + blockStart_ + 2;
    // Source and target overlap, hence memmove.
    std::memmove(body + 4, body, static_cast<size_t>(length));
    longForm_ = 1;
    end += 4;
  }
  position_ = blockStart_;
  if (longForm_) {
    // Tag 9 with a 100-byte body gives the word 0x27F, then 00 00 00 64.
    writeU16(tagBits | kLongLengthMark);
    writeU32(static_cast<uint32_t>(length));
  } else {
    // Tag 9 with a 5-byte body gives 0x245.
    writeU16(tagBits | static_cast<uint32_t>(length));
  }
  position_ = end;
  blockTag_ = 0;
  longForm_ = 0;
}

// ---- reading -----------------------------------------------------------------------

bool TaggedBlockBuffer::take(int32_t n) {
  int64_t end = int64_t{position_} + n;
  // setPosition() takes any value, so a negative cursor has to be caught here as well.
  if (position_ >= 0 && end <= limit_) return true;
  underflow_ = 1;
  // With limit 10 and position 8, a 4-byte read leaves position 12. Later reads then fail too, and
  // the clamp keeps repeated failures from overflowing the cursor.
  position_ = end > kMaxCapacity ? static_cast<int32_t>(kMaxCapacity) : static_cast<int32_t>(end);
  return false;
}

uint32_t TaggedBlockBuffer::readByte() {
  if (!take(1)) return 0;
  return data_[position_++];
}

uint32_t TaggedBlockBuffer::readU16() {
  if (!take(2)) return 0;
  const uint8_t* p = data_ + position_;
  position_ += 2;
  return (uint32_t{p[0]} << 8) | p[1];
}

uint32_t TaggedBlockBuffer::readU32() {
  if (!take(4)) return 0;
  const uint8_t* p = data_ + position_;
  position_ += 4;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

double TaggedBlockBuffer::readDouble() {
  if (!take(8)) return 0.0;
  const uint8_t* p = data_ + position_;
  position_ += 8;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
  double x;
  std::memcpy(&x, &bits, 8);
  return x;
}

std::string TaggedBlockBuffer::readString(int32_t kind) {
  int32_t count = kind == kShortString ? static_cast<int32_t>(readU16()) : static_cast<int32_t>(readU32());
  // Tests the position as well as the flag: after an earlier underflow, a prefix that was read in
  // full still yields its string.
  if (underflow_ && position_ > limit_) return std::string();
  int64_t end = int64_t{position_} + count;
  // A u32 count above 0x7FFFFFFF turns up negative here; the position then stays just after the
  // prefix.
  if (count < 0 || end > kMaxCapacity) {
    underflow_ = 1;
    return std::string();
  }
  if (end > limit_) {
    underflow_ = 1;
    position_ = static_cast<int32_t>(end);
    return std::string();
  }
  std::string text(reinterpret_cast<const char*>(data_ + position_), static_cast<size_t>(count));
  position_ = static_cast<int32_t>(end);
  return text;
}

int32_t TaggedBlockBuffer::readBlockHeader(uint32_t* length) {
  if (length) *length = 0;
  uint32_t word = readU16();
  // The flag is sticky, so an underflow from before this call also gives -1.
  if (underflow_) return -1;
  uint32_t n = word & kLongLengthMark;
  if (n == kLongLengthMark) n = readU32();
  if (length) *length = n;
  // 0x245 splits into tag 9 and length 5.
  return underflow_ ? -1 : static_cast<int32_t>(word >> 6);
}

}  // namespace qz
