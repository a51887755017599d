#pragma once
// Positioned, lockable byte sequences the container readers read through:
// a chunked memory buffer a download fills, a read-only file, a temporary
// file a download is written to, and a window that keeps a reader inside
// one box of another source. A source may be
// shared by a writing and a reading thread: each brackets its use with
// acquire and release, which serialise on the source's recursive lock and
// give each side its own saved position back.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "memory/heap/Locks.h"

namespace qz {
class TempFileProvider;
}  // namespace qz

namespace qz::media {

/// Seek modes: relative to the current position, absolute, relative to the end.
enum class SeekMode : int32_t { kCurrent = 0, kSet = 1, kEnd = 2 };

class ByteSource {
 public:
  virtual ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  /// Takes the lock; with `restore`, goes back to the saved position (or
  /// saves the current one when none is saved yet).
  virtual void acquire(bool restore);
  /// With `save`, remembers the current position; then gives the lock back.
  virtual void release(bool save);
  virtual bool open() = 0;
  /// Moves the position; a mode outside the three keeps it. Reports where it is.
  virtual bool seek(int64_t offset, SeekMode mode, int64_t* position) = 0;
  /// Copies up to `length` bytes at the position and advances past them.
  virtual bool read(uint8_t* buffer, uint32_t length, uint32_t* count) = 0;
  virtual bool write(const uint8_t* buffer, uint32_t length) = 0;
  virtual bool tell(int64_t* position) = 0;
  virtual bool size(int64_t* size) = 0;
  virtual bool isOpen() const = 0;
  virtual int64_t savedPosition() const { return savedPosition_; }
  virtual bool isWindow() const { return false; }

 protected:
  ByteSource() = default;
  TMutex lock_;
  int64_t savedPosition_ = -1;  ///< -1: none saved.
};

/// Bytes in memory, in 256 KiB chunks allocated as writes reach them, so
/// appending never moves what is there. Capacity 4 GiB.
class MemoryByteSource final : public ByteSource {
 public:
  static constexpr uint32_t kChunkBytes = 0x40000;
  static constexpr uint32_t kChunkCount = 16384;

  MemoryByteSource();
  ~MemoryByteSource() override;
  bool open() override;
  bool seek(int64_t offset, SeekMode mode, int64_t* position) override;
  bool read(uint8_t* buffer, uint32_t length, uint32_t* count) override;
  /// Writes at the position; the data then ends where the write ends.
  bool write(const uint8_t* buffer, uint32_t length) override;
  bool tell(int64_t* position) override;
  bool size(int64_t* size) override;
  bool isOpen() const override { return open_; }

 private:
  std::unique_ptr<std::unique_ptr<uint8_t[]>[]> chunks_;  ///< kChunkCount slots, each owned here.
  int64_t size_ = 0;
  int64_t position_ = 0;
  bool open_ = false;
};

/// A file opened read-only by path.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(std::string path);
  ~FileByteSource() override;
  bool open() override;
  bool seek(int64_t offset, SeekMode mode, int64_t* position) override;
  bool read(uint8_t* buffer, uint32_t length, uint32_t* count) override;
  /// Refused: the file is read-only.
  bool write(const uint8_t* buffer, uint32_t length) override;
  bool tell(int64_t* position) override;
  bool size(int64_t* size) override;
  bool isOpen() const override { return file_ != nullptr; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;  ///< Owned; null while closed.
};

/// A private temporary file of the player's platform services, read and
/// written: the store of a download too large, or too long, for memory.
/// The file has no name once made, so it goes with its descriptor.
class TempFileByteSource final : public ByteSource {
 public:
  /// `provider` makes the file on open; not owned, outlives the source.
  explicit TempFileByteSource(TempFileProvider* provider);
  ~TempFileByteSource() override;
  /// Makes the file (once); false when the provider has none to give.
  bool open() override;
  /// Lets the file go and makes a fresh one.
  bool reopen();
  bool seek(int64_t offset, SeekMode mode, int64_t* position) override;
  bool read(uint8_t* buffer, uint32_t length, uint32_t* count) override;
  /// All of it or false.
  bool write(const uint8_t* buffer, uint32_t length) override;
  bool tell(int64_t* position) override;
  bool size(int64_t* size) override;
  bool isOpen() const override { return fd_ >= 0; }

 private:
  void closeFile();

  TempFileProvider* provider_;
  int fd_ = -1;  ///< Owned; -1 while closed.
};

/// Reads limited to the next `length` bytes of another source (the
/// innermost one when that is itself a window): a read that would pass the
/// end reads nothing and moves the source on by its length. Everything
/// else goes to the source unchanged.
class WindowByteSource final : public ByteSource {
 public:
  WindowByteSource(ByteSource* source, int64_t length);
  bool open() override { return source_->open(); }
  bool seek(int64_t offset, SeekMode mode, int64_t* position) override {
    return source_->seek(offset, mode, position);
  }
  bool read(uint8_t* buffer, uint32_t length, uint32_t* count) override;
  bool write(const uint8_t* buffer, uint32_t length) override { return source_->write(buffer, length); }
  bool tell(int64_t* position) override { return source_->tell(position); }
  bool size(int64_t* size) override { return source_->size(size); }
  bool isOpen() const override { return source_->isOpen(); }
  bool isWindow() const override { return true; }
  int64_t end() const { return end_; }
  ByteSource* source() const { return source_; }

 private:
  ByteSource* source_;  ///< Not owned; never a window.
  int64_t end_ = 0;
};

}  // namespace qz::media
