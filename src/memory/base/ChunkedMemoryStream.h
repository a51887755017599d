#pragma once

#include <atomic>
#include <cstdint>

#include "memory/base/ByteStream.h"

namespace qz {

/// Data bytes of every stream chunk that exists, process-wide; the telemetry
/// memory report adds it to the player's figures.
extern std::atomic<uint64_t> bufferedStreamBytes;

/// ByteStream over a list of large chunks (multiples of 64 KB, 12 bytes of
/// header each). Consumed chunks are recycled to the tail instead of freed.
/// Invariant: readPos_ <= writePos_ <= capacity_; readPos_ is an offset into
/// the head chunk, writePos_ an offset from the head chunk's start.
class ChunkedMemoryStream final : public ByteStream {
 public:
  ChunkedMemoryStream() = default;
  ~ChunkedMemoryStream() override;

  bool write(const void* data, size_t n) override;
  bool skip(uint64_t n) override;
  bool isDrained() const override { return readPos_ == writePos_; }
  uint64_t available() const override { return writePos_ - readPos_; }
  void setGrowthLimit(int32_t n) override { growthLimit_ = n == 0 ? -1 : n; }
  /// Always 0: this stream has no absolute positions.
  uint64_t length() const override { return 0; }
  size_t read(void* destination, size_t n, uint32_t flags) override;
  void reset() override;
  /// Does nothing: this stream cannot seek.
  void seek(uint64_t) override {}
  uint64_t position() const override { return 0; }

  /// Frees every chunk and clears all positions.
  void freeChunks();

  uint32_t capacity() const { return capacity_; }
  /// Number of chunks held, and the offsets of both ends from the head
  /// chunk's start (for tests and reports).
  int chunkCount() const;
  uint32_t readOffset() const { return readPos_; }
  uint32_t writeOffset() const { return writePos_; }

 private:
  struct Chunk;
  void grow(size_t n);
  void recycleHead();

  Chunk* head_ = nullptr;      ///< Owned chunk list; head holds the read end.
  Chunk* tail_ = nullptr;
  uint32_t capacity_ = 0;      ///< Data bytes of all chunks.
  int32_t growthLimit_ = -1;   ///< -1: none.
  uint32_t readPos_ = 0;
  uint32_t writePos_ = 0;
};

}  // namespace qz
