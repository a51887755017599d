#pragma once
// The native part of a script FileStream: an event dispatcher with the stream
// it has open, synchronous (every call completes at once through a 4096-byte
// buffer) or asynchronous (a worker reads ahead and writes behind, events tell
// the script). Both streams are asynchronous objects of the player, made with
// `new` and deleted by its registry once cancelled; the FileStream only points
// at its stream and lets it go (release) when it opens another or ends.

#include <cstdint>
#include <memory>
#include <string>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "memory/base/PlayerAsync.h"
#include "storage/filesystem/FileSystem.h"
#include "vm/builtins/bytearray/DataIO.h"

namespace qz {
class Player;
}

namespace qz::storage {

class FileStreamObject;

/// Open flags of a FileStream mode ("read" also for null); 0 for any other text.
uint32_t fileModeFlags(const char* mode);

/// The stream under a FileStream: the data reader and writer over a file, and
/// the stream operations the FileStream's members call. Player's thread,
/// except where a subclass says otherwise.
class FileStreamEngine : public PlayerAsyncObject, public DataReader, public DataWriter {
 public:
  static constexpr uint64_t kUnlimitedReadAhead = UINT64_MAX;

  Toplevel* toplevel() const override { return toplevel_; }
  uint32_t flags() const { return flags_; }
  bool closed() const { return closed_; }
  FileStreamObject* owner() const { return owner_; }

  virtual uint64_t position() = 0;
  /// IllegalOperationError 2037 in append mode.
  virtual void setPosition(uint64_t position) = 0;
  virtual void truncate() = 0;
  /// Ends the stream (its errors raised where the stream has any to raise).
  virtual void close() = 0;
  virtual void setReadAhead(uint64_t count) { (void)count; }
  /// The owner's listeners changed (its flags say which types have some).
  virtual void listenersChanged() {}
  /// The owner lets the stream go (a new open, the owner's end): detached,
  /// closed without raising, cancelled.
  void release();

 protected:
  FileStreamEngine(Player* player, Toplevel* toplevel, FileStreamObject* owner, uint32_t flags);
  ~FileStreamEngine() override = default;
  /// Detaches from the owner, which then has no open stream.
  void detach();
  /// Closes without raising; the stream is cancelled after it.
  virtual void closeQuietly() = 0;
  void onCancel() override;
  bool append() const { return (flags_ & OpenFlags::kAppend) != 0; }

  Toplevel* toplevel_;
  FileStreamObject* owner_;  ///< not owned; null once detached
  uint32_t flags_;
  bool closed_ = false;
};

/// A file opened synchronously: every read and write completes in the call.
/// Reads and writes go through one buffer that ends on a 4096-byte boundary
/// of the file; dirty bytes reach the file at a flush (close, a seek, a read,
/// a full buffer) and at the latest at the end of the script's turn, through
/// one posted message. Raises the script's errors on `toplevel`.
class SyncFileStream final : public FileStreamEngine {
 public:
  SyncFileStream(Player* player, Toplevel* toplevel, FileStreamObject* owner, uint32_t flags)
      : FileStreamEngine(player, toplevel, owner, flags) {}
  ~SyncFileStream() override;
  /// Opens `path` on `files` (its parent folder made first for a write);
  /// false with the file system's error number in `*error`.
  bool open(FileSystem* files, const std::string& path, int32_t* error);

  uint32_t available() override;
  void read(void* buffer, uint32_t count) override;
  void write(const void* buffer, uint32_t count) override;

  uint64_t position() override { return position_; }
  /// IllegalOperationError 2037 in append mode; IOError with the file's number when the seek fails.
  void setPosition(uint64_t position) override;
  /// Writes the dirty bytes behind the free-space guard; IOError with the file's number when it fails.
  void flush();
  /// The end of the script's turn: the dirty bytes are written; when the
  /// file refuses them they stay dirty, so the next flush raises the error.
  void flushAtTurnEnd();
  /// Flushes, then cuts or extends the file to the position; IOError with the file's number when it fails.
  void truncate() override;
  /// Flushes and closes the file (the dirty bytes reach it, errors raised).
  void close() override;

 private:
  static constexpr uint32_t kBufferSize = 4096;
  void closeQuietly() override;
  [[noreturn]] void fail(int32_t number) const;
  int32_t writeError() const;
  /// Writes the buffer; false when the file refused it.
  bool writeBuffer();
  void postFlush();

  std::unique_ptr<PlatformFile> file_;
  uint64_t position_ = 0;
  uint64_t size_ = 0;
  // The buffer holds the file's bytes [bufferStart_, bufferStart_ + bufferLength_).
  uint8_t buffer_[kBufferSize];
  uint64_t bufferStart_ = 0;
  uint32_t bufferLength_ = 0;
  bool dirty_ = false;
  bool flushPosted_ = false;  ///< one end-of-turn message until it ran
};

class FileStreamObject : public events::EventDispatcherObject {
 public:
  FileStreamObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~FileStreamObject() override;

  /// Opens `path` in `mode` (its checks and errors), letting an open stream
  /// go first. Asynchronously: the worker opens it, an "ioError" event tells a failure.
  enum class Opening : uint8_t { Sync, Async };
  void open(const std::string& path, String* mode, Opening how);
  /// Nothing without a stream; IOError 2029 for one already closed.
  void close();
  /// The open stream; IOError 2029 without one, or when it was not opened
  /// for the direction asked (OpenFlags::kRead or kWrite).
  FileStreamEngine& stream(uint32_t direction);
  /// The open stream, or null.
  FileStreamEngine* openStream() { return stream_ && !stream_->closed() ? stream_ : nullptr; }
  /// The stream's end: `stream` is no longer this object's. Player's thread.
  void streamGone(FileStreamEngine* stream) {
    if (stream_ == stream) stream_ = nullptr;
  }

  void listenerAdded(String*) override { noteListeners(); }
  void listenerRemoved(String*) override { noteListeners(); }

  /// Kept here and copied into each stream opened.
  uint32_t endian = kBigEndian;
  uint32_t objectEncoding = kDefaultObjectEncoding;
  /// The bytes an asynchronous stream may read ahead of the script; kUnlimitedReadAhead for no limit.
  static constexpr uint64_t kUnlimitedReadAhead = FileStreamEngine::kUnlimitedReadAhead;
  uint64_t readAhead = kUnlimitedReadAhead;
  /// Whether some listener for the type remains; kept by noteListeners.
  struct Listening {
    bool ioError = false, progress = false, complete = false, close = false, outputProgress = false;
  } listening;

 private:
  void noteListeners();

  FileStreamEngine* stream_ = nullptr;  ///< the registry owns it; let go with release()
};

using FileStreamClass = events::NativeClass<FileStreamObject>;

}  // namespace qz::storage
