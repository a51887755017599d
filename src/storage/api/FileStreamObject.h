#pragma once
// The native part of a script FileStream: an event dispatcher with the file
// it has open synchronously, read and written through the data reader and
// writer over a 4096-byte buffer. Player's thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "storage/filesystem/FileSystem.h"
#include "vm/builtins/bytearray/DataIO.h"

namespace qz::storage {

/// Open flags of a FileStream mode ("read" also for null); 0 for any other text.
uint32_t fileModeFlags(const char* mode);

/// A file opened synchronously: every read and write completes in the call.
/// Reads and writes go through one buffer that ends on a 4096-byte boundary
/// of the file; dirty bytes reach the file at a flush (close, a seek, a read,
/// the object's end). Raises the script's errors on `toplevel`.
class SyncFileStream final : public DataReader, public DataWriter {
 public:
  SyncFileStream(Toplevel* toplevel, uint32_t flags) : toplevel_(toplevel), flags_(flags) {}
  ~SyncFileStream() override;
  /// Opens `path` on `files` (its parent folder made first for a write);
  /// false with the file system's error number in `*error`.
  bool open(FileSystem* files, const std::string& path, int32_t* error);

  Toplevel* toplevel() const override { return toplevel_; }
  uint32_t available() override;
  void read(void* buffer, uint32_t count) override;
  void write(const void* buffer, uint32_t count) override;

  uint32_t flags() const { return flags_; }
  bool closed() const { return !file_; }
  uint64_t position() const { return position_; }
  /// IllegalOperationError 2037 in append mode; IOError with the file's number when the seek fails.
  void setPosition(uint64_t position);
  /// Writes the dirty bytes behind the free-space guard; IOError with the file's number when it fails.
  void flush();
  /// Flushes, then cuts or extends the file to the position; IOError with the file's number when it fails.
  void truncate();
  /// Flushes and closes the file (the dirty bytes reach it, errors raised).
  void close();

 private:
  static constexpr uint32_t kBufferSize = 4096;
  [[noreturn]] void fail(int32_t number) const;
  int32_t writeError() const;
  bool append() const { return (flags_ & OpenFlags::kAppend) != 0; }

  Toplevel* toplevel_;
  uint32_t flags_;
  std::unique_ptr<PlatformFile> file_;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  // The buffer holds the file's bytes [bufferStart_, bufferStart_ + bufferLength_).
  uint8_t buffer_[kBufferSize];
  uint64_t bufferStart_ = 0;
  uint32_t bufferLength_ = 0;
  bool dirty_ = false;
};

class FileStreamObject : public events::EventDispatcherObject {
 public:
  FileStreamObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~FileStreamObject() override;

  /// Opens `path` in `mode` (its checks and errors), closing an open stream first.
  void open(const std::string& path, String* mode);
  /// IOError 2029 without an open stream.
  void close();
  /// The open stream; IOError 2029 without one, or when it was not opened
  /// for the direction asked (OpenFlags::kRead or kWrite).
  SyncFileStream& stream(uint32_t direction);
  /// The open stream, or null.
  SyncFileStream* openStream() { return stream_ && !stream_->closed() ? stream_.get() : nullptr; }

  /// Kept here and copied into each stream opened.
  uint32_t endian = kBigEndian;
  uint32_t objectEncoding = kDefaultObjectEncoding;
  /// The bytes a stream may read ahead of the script; kUnlimitedReadAhead for no limit. A synchronous
  /// stream reads only what each call asks, so only the value is kept.
  static constexpr uint64_t kUnlimitedReadAhead = UINT64_MAX;
  uint64_t readAhead = kUnlimitedReadAhead;

 private:
  std::unique_ptr<SyncFileStream> stream_;
};

using FileStreamClass = events::NativeClass<FileStreamObject>;

}  // namespace qz::storage
