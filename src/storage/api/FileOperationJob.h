#pragma once
// An asynchronous operation of a script File: copy, move, delete, trash or
// listing, run on the player's background worker with the worker's own file
// system, its result dispatched on the File on the player's thread
// ("complete", "directoryListing" or "ioError"). A File has at most one; a
// cancelled or finished job is detached from it and dispatches nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memory/base/BackgroundWorker.h"
#include "memory/gc/GC.h"

namespace qz {
class MethodEnv;
class ScriptObject;
}

namespace qz::abc_apilib {
/// The "directoryListing" FileListEvent of an asynchronous listing: one new
/// File per name below `path`, with default bits. Player's thread; a
/// listener's error goes to the host as uncaught.
void dispatchDirectoryListing(MethodEnv* env, ScriptObject* file, const std::string& path,
                              const std::vector<std::string>& names);
}  // namespace qz::abc_apilib

namespace qz::storage {

class FileOperationJob final : public BackgroundJob {
 public:
  enum class Kind : uint8_t { DeleteFile, DeleteDirectory, MoveToTrash, Copy, Move, Listing };

  /// A job for `file` (a File script object) on `path`; `destination` for
  /// copy and move. It is the File's pending operation from now on.
  FileOperationJob(MethodEnv* env, ScriptObject* file, Kind kind, std::string path, std::string destination = {},
                   bool flag = false);
  ~FileOperationJob() override;

  /// The pending operation of `file`, or null. Player's thread.
  static FileOperationJob* pendingOf(ScriptObject* file);
  /// Drops the job of `file`, if any: no work when it has not run, no event. Player's thread.
  static void detachFrom(ScriptObject* file);

  void run(BackgroundWorkContext& context) override;
  void complete(BackgroundWorkerHost& player) override;
  void cancel() override {}
  /// Lets the File go now, on the player's thread, as the destructor would: no event, and the destructor,
  /// wherever it runs, touches nothing of the player.
  void playerGone() override;

 private:
  void detach();

  MethodEnv* env_;  ///< of the starting call: the File's class keeps it
  // The File, kept alive by the root and a count while the job is attached; null once detached.
  ScriptObject* file_;
  std::unique_ptr<CollectorRoot> root_;
  GC* gc_;  ///< the File's: only a thread inside it gives the count back
  std::atomic<bool> attached_{true};
  Kind kind_;
  std::string path_;
  std::string destination_;
  bool flag_;  ///< overwrite (copy, move) or deleteDirectoryContents
  int32_t error_ = 0;
  std::vector<std::string> names_;
};

}  // namespace qz::storage
