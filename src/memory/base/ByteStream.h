#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

/// First-in first-out byte stream with a write end and a read end: data
/// received by sockets and URL streams, shared-object data, file-stream
/// buffers. Implementations: ChunkedMemoryStream (memory) and
/// FileBackedStream (a temporary file).
/// Not thread-safe: a stream filled on one thread and drained on another is
/// guarded by its owner's lock.
class ByteStream {
 public:
  /// Flag of read: copy without moving the read end.
  static constexpr uint32_t kPeek = 1;

  virtual ~ByteStream() = default;

  /// Stream objects live in the runtime allocator.
  static void* operator new(size_t size);
  static void operator delete(void* p);

  /// Appends n bytes at the write end.
  virtual bool write(const void* data, size_t n) = 0;
  /// Drops n bytes from the read end.
  virtual bool skip(uint64_t n) = 0;
  /// Whether the read end has caught up with the write end.
  virtual bool isDrained() const = 0;
  /// Bytes between the read end and the write end.
  virtual uint64_t available() const = 0;
  /// 0 means no limit.
  virtual void setGrowthLimit(int32_t n) = 0;
  virtual uint64_t length() const = 0;
  /// Copies up to n bytes from the read end into destination and answers
  /// how many were copied: fewer than n (a short read) when fewer are
  /// available. With kPeek the read end stays.
  virtual size_t read(void* destination, size_t n, uint32_t flags) = 0;
  /// Empties the stream.
  virtual void reset() = 0;
  /// Moves the read end (implementations that cannot seek ignore it).
  virtual void seek(uint64_t position) = 0;
  /// The read end.
  virtual uint64_t position() const = 0;
};

}  // namespace qz
