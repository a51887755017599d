#pragma once

#include <cstdint>

#include "memory/base/ByteStream.h"

namespace qz {

/// Source of temporary files: the player's file provider supplies one. The
/// memory layer only needs an open, private, read-write descriptor.
class TempFileProvider {
 public:
  virtual ~TempFileProvider() = default;
  /// A new temporary file opened read-write (no other process can open it
  /// by name), or -1. The caller owns the descriptor.
  virtual int createTempFile() = 0;
};

/// TempFileProvider over a directory: mkostemp with mode 0600, unlinked at
/// once so the file disappears with its descriptor.
class DirectoryTempFileProvider final : public TempFileProvider {
 public:
  /// dir: the directory for the files; null means $TMPDIR, else "/tmp".
  explicit DirectoryTempFileProvider(const char* dir = nullptr);
  ~DirectoryTempFileProvider() override;
  int createTempFile() override;

 private:
  char* dir_;  ///< Owned copy (runtime allocator).
};

/// Byte source over one temporary file obtained from a provider.
class TempFileByteSource {
 public:
  /// Seek mode: from the start of the file.
  static constexpr int kSeekFromStart = 1;

  explicit TempFileByteSource(TempFileProvider* provider);
  virtual ~TempFileByteSource();
  TempFileByteSource(const TempFileByteSource&) = delete;
  TempFileByteSource& operator=(const TempFileByteSource&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* p);

  /// Creates the temporary file; false when none can be had.
  [[nodiscard]] bool open();
  /// False and outPosition -1 when no file is open or the seek fails.
  [[nodiscard]] bool seek(uint64_t offset, int mode, int64_t* outPosition);
  /// Reads up to count bytes; outRead 0 when no file is open.
  [[nodiscard]] bool read(void* destination, size_t count, size_t* outRead);
  /// Writes all count bytes or answers false.
  [[nodiscard]] bool write(const void* data, size_t count);
  /// Closes (and so deletes) the file, then opens a new one.
  bool reset();
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  TempFileProvider* provider_;  ///< Not owned; outlives the source.
  int fd_ = -1;                 ///< Owned descriptor, or -1.
};

/// ByteStream over a temporary file, chosen by URL streams that cache to
/// disk. Owns its byte source.
/// Invariant: readPos_ <= writePos_, and the file holds writePos_ bytes.
class FileBackedStream final : public ByteStream {
 public:
  /// Creates and opens the temporary file; check isOpen().
  explicit FileBackedStream(TempFileProvider* provider);
  ~FileBackedStream() override;

  bool isOpen() const;

  bool write(const void* data, size_t n) override;
  bool skip(uint64_t n) override;
  bool isDrained() const override { return readPos_ >= writePos_; }
  uint64_t available() const override { return writePos_ - readPos_; }
  void setGrowthLimit(int32_t n) override { growthLimit_ = n == 0 ? -1 : n; }
  uint64_t length() const override { return writePos_; }
  size_t read(void* destination, size_t n, uint32_t flags) override;
  void reset() override;
  void seek(uint64_t position) override {
    if (position <= writePos_) readPos_ = position;
  }
  uint64_t position() const override { return readPos_; }

 private:
  uint64_t readPos_ = 0;
  uint64_t writePos_ = 0;
  int64_t growthLimit_ = -1;    ///< -1: none; kept for the interface only.
  TempFileByteSource* source_;  ///< Owned.
};

}  // namespace qz
