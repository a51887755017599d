#include "memory/base/ChunkedMemoryStream.h"

#include <algorithm>
#include <cstring>

#include "memory/base/internal/StreamRuntime.h"

namespace qz {

std::atomic<uint64_t> bufferedStreamBytes{0};

namespace {
constexpr uint32_t kChunkHeaderBytes = 12;
constexpr uint32_t kChunkGranule = 65536;
constexpr uint32_t kMinTarget = 8192;
}  // namespace

// Header of a chunk; the data follows at byte 12. Packed so that the data
// size of a 64 KB chunk is 65524 bytes.
struct __attribute__((packed)) ChunkedMemoryStream::Chunk {
  Chunk* next;
  uint32_t dataSize;
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + kChunkHeaderBytes; }
};

ChunkedMemoryStream::~ChunkedMemoryStream() { freeChunks(); }

int ChunkedMemoryStream::chunkCount() const {
  int n = 0;
  for (Chunk* c = head_; c; c = c->next) ++n;
  return n;
}

void ChunkedMemoryStream::freeChunks() {
  Chunk* c = head_;
  while (c) {
    Chunk* next = c->next;
    bufferedStreamBytes.fetch_sub(c->dataSize, std::memory_order_relaxed);
    base_internal::rtFree(c);
    c = next;
  }
  head_ = tail_ = nullptr;
  capacity_ = 0;
  readPos_ = writePos_ = 0;
}

void ChunkedMemoryStream::grow(size_t n) {
  static_assert(sizeof(void*) != 8 || sizeof(Chunk) == kChunkHeaderBytes);
  // 1. Double, capped by the growth limit when one is set.
  uint64_t target = uint64_t(capacity_) * 2;
  if (growthLimit_ != -1 && target > uint64_t(uint32_t(growthLimit_))) target = uint32_t(growthLimit_);
  // 2. At least room for n more bytes, and at least 8 KB.
  target = std::max<uint64_t>(target, uint64_t(capacity_) + n);
  if (target <= kMinTarget) target = kMinTarget;
  // Positions are 32-bit: a stream may not outgrow them.
  if (target > UINT32_MAX - 2 * uint64_t(kChunkGranule)) base_internal::rtAbortTooLarge();
  // 3. Append whole 64 KB multiples until the target is met.
  while (capacity_ < target) {
    uint64_t bytes = (target + kChunkGranule + (kChunkHeaderBytes - 1) - capacity_) & ~uint64_t(kChunkGranule - 1);
    auto* chunk = static_cast<Chunk*>(base_internal::rtAlloc(size_t(bytes), 0));
    chunk->next = nullptr;
    chunk->dataSize = uint32_t(bytes - kChunkHeaderBytes);
    if (tail_) tail_->next = chunk; else head_ = chunk;
    tail_ = chunk;
    capacity_ += chunk->dataSize;
    bufferedStreamBytes.fetch_add(chunk->dataSize, std::memory_order_relaxed);
  }
}

bool ChunkedMemoryStream::write(const void* data, size_t n) {
  if (uint64_t(writePos_) + n >= capacity_) grow(n);
  const auto* src = static_cast<const uint8_t*>(data);
  // Find the chunk holding the write position, then copy across chunks.
  Chunk* chunk = head_;
  uint32_t offset = writePos_;
  while (n > 0 && chunk) {
    if (offset >= chunk->dataSize) {
      offset -= chunk->dataSize;
      chunk = chunk->next;
      continue;
    }
    size_t piece = std::min<size_t>(n, chunk->dataSize - offset);
    std::memcpy(chunk->data() + offset, src, piece);
    src += piece;
    n -= piece;
    writePos_ += uint32_t(piece);
    offset += uint32_t(piece);
  }
  return true;
}

void ChunkedMemoryStream::recycleHead() {
  Chunk* chunk = head_;
  if (!chunk || chunk == tail_) return;
  head_ = chunk->next;
  chunk->next = nullptr;
  tail_->next = chunk;
  tail_ = chunk;
  readPos_ -= chunk->dataSize;
  writePos_ -= chunk->dataSize;
}

size_t ChunkedMemoryStream::read(void* destination, size_t n, uint32_t flags) {
  if (!destination || n == 0) return 0;
  // Never copy past the write end: a longer request is a short read.
  n = std::min<uint64_t>(n, available());
  auto* dst = static_cast<uint8_t*>(destination);
  const bool peek = flags & kPeek;
  Chunk* chunk = head_;
  uint32_t offset = readPos_;
  size_t copied = 0;
  while (copied < n && chunk) {
    if (offset >= chunk->dataSize) {
      offset -= chunk->dataSize;
      chunk = chunk->next;
      if (!peek) {
        recycleHead();
        offset = readPos_;
        chunk = head_;
      }
      continue;
    }
    size_t piece = std::min<size_t>(n - copied, chunk->dataSize - offset);
    std::memcpy(dst + copied, chunk->data() + offset, piece);
    copied += piece;
    offset += uint32_t(piece);
    if (!peek) readPos_ += uint32_t(piece);
  }
  return copied;
}

bool ChunkedMemoryStream::skip(uint64_t n) {
  uint64_t avail = available();
  if (avail < n) return false;
  if (avail == n) {
    reset();
    return true;
  }
  readPos_ += uint32_t(n);
  while (head_ && head_ != tail_ && readPos_ >= head_->dataSize) recycleHead();
  return true;
}

void ChunkedMemoryStream::reset() {
  readPos_ = writePos_ = 0;
  if (capacity_ > kMinTarget) freeChunks();
}

}  // namespace qz
