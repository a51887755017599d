#pragma once
// The stream of FileStream.openAsync: a worker thread ("Async File Stream")
// opens the file, reads ahead into memory up to the read-ahead limit and
// writes queued bytes behind the script's back; the player's thread reads
// from memory and queues writes without ever waiting on the file. The
// worker tells the player through one posted message at a time, which turns
// what happened into the FileStream's events, always in the order
// "ioError", "progress", "outputProgress", "complete", "close".
//
// Invariant: every field below `lock_` is read and written under it; file
// calls run outside it, on the worker only. The worker never runs more than
// three unhandled progress steps ahead of the player.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "memory/heap/Thread.h"
#include "storage/api/FileStreamObject.h"

namespace qz {
class CollectorRoot;
}

namespace qz::storage {

class AsyncFileStream final : public FileStreamEngine {
 public:
  /// A stream of `owner` on `path`; nothing happens before start().
  AsyncFileStream(Player* player, Toplevel* toplevel, FileStreamObject* owner, std::string path, uint32_t flags,
                  std::unique_ptr<FileSystem> files);
  ~AsyncFileStream() override;

  /// Starts the worker with the read-ahead limit. A worker that cannot start
  /// becomes an "ioError" event (3005). Player's thread.
  void start(uint64_t readAhead);

  // The stream operations, player's thread. Reads never wait: fewer bytes
  // read ahead than asked is EOFError 2030.
  uint32_t available() override;
  void read(void* buffer, uint32_t count) override;
  void write(const void* buffer, uint32_t count) override;
  uint64_t position() override;
  void setPosition(uint64_t position) override;
  void truncate() override;
  void close() override;
  void setReadAhead(uint64_t count) override;
  void listenersChanged() override;

  // The player's registry at shut-down: the stream stops, finishing its
  // writes while enough of the wait is left.
  void prepareShutdown() override;
  void waitShutdown(int32_t remainingMs, int32_t totalMs) override;

  /// The posted message: the pending events, dispatched on the owner. Player's thread; runs script.
  void deliver();

 private:
  struct WriteChunk {
    static constexpr uint64_t kAtEnd = UINT64_MAX;  ///< append mode: wherever the end is
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
    bool truncateHere = false;
  };
  enum class Step : uint8_t { Leave, Write, Read };

  static void workerMain(void* self);
  void work();
  bool writeChunk(PlatformFile& file, WriteChunk& chunk, int32_t* error);
  bool readStep(PlatformFile& file, uint64_t at, int32_t* error);
  /// Waits (lock held) while the player has not handled more than two steps.
  void throttle(std::unique_lock<std::mutex>& lock, bool stillPending);

  void closeQuietly() override;
  uint64_t bufferedLocked() const { return readBuffer_.size() - readHead_; }
  void clearReadBufferLocked() {
    readBuffer_.clear();
    readHead_ = 0;
  }
  void skipLocked(uint64_t count);
  void queueLocked(const uint8_t* bytes, uint32_t count, uint64_t offset);
  /// Marks a message posted; true when the caller must post one (after unlocking).
  bool wantMessageLocked();
  void postMessage();
  /// Holds or drops the counted reference that keeps the owner alive (player's thread, lock held).
  void keepAliveLocked();
  bool update() const { return (flags_ & OpenFlags::kRead) && (flags_ & OpenFlags::kWrite); }

  const std::string path_;
  std::unique_ptr<FileSystem> files_;  ///< the worker's own file system
  std::mutex lock_;
  std::condition_variable wake_;  ///< new work or limits for the worker; handled events for a waiting worker
  // Shared state, under lock_.
  std::vector<uint8_t> readBuffer_;  ///< bytes read ahead from readHead_ on
  size_t readHead_ = 0;
  std::deque<WriteChunk> writes_;
  std::vector<uint8_t> spare_;  ///< a drained chunk's storage, reused
  uint64_t totalQueued_ = 0;
  uint64_t bytesPending_ = 0;
  bool closeRequested_ = false;
  bool endOfFile_ = false;
  bool readWanted_ = false;
  bool opening_ = true;
  uint64_t position_ = 0;
  uint64_t readAhead_ = kUnlimitedReadAhead;
  bool messagePosted_ = false;
  bool workerWaiting_ = false;
  bool aborted_ = false;
  bool stopNow_ = false;
  bool progressPending_ = false;
  bool closePending_ = false;
  bool completePending_ = false;
  bool outputProgressPending_ = false;
  int32_t pendingError_ = 0;
  uint64_t fileSize_ = 0;  ///< read by the worker when the file opens for reading
  // Player's thread only.
  FileStreamObject* kept_ = nullptr;      ///< the owner while the root below and a count hold it
  std::unique_ptr<CollectorRoot> keepAlive_;
  TSafeThread thread_{102, "Async File Stream"};
};

}  // namespace qz::storage
