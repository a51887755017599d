/*
 * Backs two growable byte buffers with blocks from the runtime allocator. In the output buffer,
 * writers reach ensure before storing at length_, and the longer writes funnel into writeBytes;
 * the other buffer only reserves room, and its owner stores the bytes and advances length. Growth
 * in both allocates a new block, copies the used bytes and frees the old one, so a pointer into
 * the data goes stale whenever a call grows. Writing VM strings needs the conversion hook
 * installed first.
 */
#include "memory/base/ByteBuffers.h"

#include <atomic>
#include <cassert>
#include <cstring>

#include "memory/base/RuntimeOps.h"
#include "memory/base/internal/StreamRuntime.h"

namespace qz {

using base_internal::rtAlloc;
using base_internal::rtFree;

namespace {
// Stored with release and loaded with acquire, so a thread that sees the hook also sees what the
// installer wrote before it.
std::atomic<VmStringUtf8Fn> gVmStringUtf8{nullptr};
constexpr int32_t kInitialOutputBytes = 1024;
constexpr int64_t kOutputSlack = 8192;
}  // namespace

void setVmStringUtf8Hook(VmStringUtf8Fn fn) { gVmStringUtf8.store(fn, std::memory_order_release); }

// ---- ByteOutputBuffer ----

ByteOutputBuffer::ByteOutputBuffer()
    : buffer_(static_cast<uint8_t*>(rtAlloc(kInitialOutputBytes, 0))), capacity_(kInitialOutputBytes), length_(0) {}

ByteOutputBuffer::~ByteOutputBuffer() { rtFree(buffer_); }

void* ByteOutputBuffer::operator new(size_t size) { return rtAlloc(size, 0); }
void ByteOutputBuffer::operator delete(void* p) { rtFree(p); }

void ByteOutputBuffer::ensure(int32_t n) {
  if (n < 0) base_internal::rtAbortTooLarge();
  if (int64_t(length_) + n <= capacity_) return;
  // Twice the length keeps a run of small writes from copying each time. With 1024 bytes full, one
  // more byte gives 1 + 2048 + 8192 = 10241. The sum is 64-bit so that it can be compared with
  // INT32_MAX before narrowing.
  int64_t size = int64_t(n) + 2 * int64_t(length_) + kOutputSlack;
  if (size > INT32_MAX) base_internal::rtAbortTooLarge();
  auto* fresh = static_cast<uint8_t*>(rtAlloc(size_t(size), 0));
  std::memcpy(fresh, buffer_, size_t(length_));
  rtFree(buffer_);
  buffer_ = fresh;
  capacity_ = int32_t(size);
}

void ByteOutputBuffer::writeU8(uint8_t v) {
  ensure(1);
  buffer_[length_++] = v;
}

void ByteOutputBuffer::writeU16(uint16_t v) {
  ensure(2);
  // Shifting, rather than copying memory, fixes the order on any host: 0x1234 is stored as 34 12.
  for (int i = 0; i < 2; ++i) buffer_[length_++] = uint8_t(v >> (8 * i));
}

void ByteOutputBuffer::writeU32(uint32_t v) {
  ensure(4);
  for (int i = 0; i < 4; ++i) buffer_[length_++] = uint8_t(v >> (8 * i));
}

void ByteOutputBuffer::writeU64(uint64_t v) {
  ensure(8);
  for (int i = 0; i < 8; ++i) buffer_[length_++] = uint8_t(v >> (8 * i));
}

void ByteOutputBuffer::writeBytes(const void* data, int32_t n) {
  if (n <= 0) return;
  ensure(n);
  std::memcpy(buffer_ + length_, data, size_t(n));
  length_ += n;
}

void ByteOutputBuffer::writeCString(const char* text) {
  if (!text) {
    writeU8(0);
    return;
  }
  size_t n = std::strlen(text) + 1;
  if (n > size_t(INT32_MAX)) base_internal::rtAbortTooLarge();
  writeBytes(text, int32_t(n));
}

void ByteOutputBuffer::writeString(const String* s) {
  VmStringUtf8Fn fn = gVmStringUtf8.load(std::memory_order_acquire);
  assert((fn || !s) && "ByteOutputBuffer::writeString needs the VM string hook");
  size_t n = 0;
  char* utf8 = (s && fn) ? fn(s, &n) : nullptr;
  if (!utf8) {
    writeU8(0);
    return;
  }
  if (n + 1 > size_t(INT32_MAX)) base_internal::rtAbortTooLarge();
  // The hook's length leaves out the terminator, so n + 1 carries it along.
  writeBytes(utf8, int32_t(n + 1));
  rtFree(utf8);
}

void ByteOutputBuffer::writeLegacyValueString(LegacyValue value) {
  LegacyValue v = legacyValueFollowIndirect(value);
  uint32_t tag = uint32_t(v & 7);
  char* utf8 = (tag == kLegacyTagString || tag == kLegacyTagName) ? legacyValueToUtf8Copy(v) : nullptr;
  writeCString(utf8);  // null writes the single 0 byte
  rtFree(utf8);
}

void ByteOutputBuffer::discardFront(int32_t n) {
  int32_t rest = length_ - n;
  if (n < 0 || rest < 0) base_internal::rtAbortTooLarge();
  // The ranges overlap when n is smaller than rest, which memcpy does not allow.
  if (rest > 0) std::memmove(buffer_, buffer_ + n, size_t(rest));
  length_ = rest;
}

void ByteOutputBuffer::clear() {
  std::memset(buffer_, 0, size_t(capacity_));
  length_ = 0;
}

// ---- GrowableByteBuffer ----

GrowableByteBuffer::GrowableByteBuffer(uint32_t cap) {
  if (cap > uint32_t(INT32_MAX)) base_internal::rtAbortTooLarge();
  data = static_cast<uint8_t*>(rtAlloc(cap, 0));
  capacity = int32_t(cap);
}

GrowableByteBuffer::~GrowableByteBuffer() {
  if (data) rtFree(data);
}

bool GrowableByteBuffer::reserve(int32_t n) {
  // 1. Enough room already?
  int64_t needed = int64_t(length) + n;
  if (capacity >= needed) return true;
  // 2. Double small buffers, add 64 KB to large ones; at least 256 bytes,
  //    and 1 KB of slack when that still falls short.
  int64_t grown = capacity <= 65536 ? int64_t(capacity) * 2 : int64_t(capacity) + 65536;
  if (grown < 256) grown = 256;
  // With 256 bytes full and 1000 more asked for, needed is 1256, doubling gives only 512, and the
  // block becomes 2280.
  if (grown < needed) grown = needed + 1024;
  // 3. Beyond 31 bits is the too-large abort.
  if (grown > INT32_MAX) base_internal::rtAbortTooLarge();
  // 4. Move the bytes into the new block.
  auto* fresh = static_cast<uint8_t*>(rtAlloc(size_t(grown), 0));
  if (length > 0) std::memcpy(fresh, data, size_t(length));
  rtFree(data);
  data = fresh;
  capacity = int32_t(grown);
  return true;
}

}  // namespace qz
