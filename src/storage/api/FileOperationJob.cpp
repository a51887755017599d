// The asynchronous operations of script Files over the background worker.
#include "storage/api/FileOperationJob.h"

#include <mutex>
#include <unordered_map>

#include "display/events/EventDispatcherObject.h"
#include "storage/filesystem/FileSystem.h"
#include "vm/core/VmCore.h"
#include "vm/object/ScriptObject.h"

namespace qz::storage {

namespace {

constexpr int32_t kMissing = 3003;
constexpr int32_t kContainingDestination = 3014;

// Pending operations by File; read and changed on players' threads, one lock for all players of the process.
std::mutex gPendingLock;
std::unordered_map<ScriptObject*, FileOperationJob*>& pending() {
  static std::unordered_map<ScriptObject*, FileOperationJob*> table;
  return table;
}

bool below(const std::string& folder, const std::string& path) {
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// As the synchronous copy and move: a destination that is the source, holds it or lies inside it.
bool isSameOrInside(FileSystem& fs, std::string destination, std::string source) {
  (void)fs.canonicalStep(&destination);
  (void)fs.canonicalStep(&source);
  return below(source, destination) || below(destination, source);
}

}  // namespace

FileOperationJob::FileOperationJob(MethodEnv* env, ScriptObject* file, Kind kind, std::string path,
                                   std::string destination, bool flag)
    : env_(env),
      file_(file), kind_(kind), path_(std::move(path)), destination_(std::move(destination)), flag_(flag) {
  gc_ = file->core()->gc();
  root_ = std::make_unique<CollectorRoot>(gc_, &file_, sizeof(file_));
  // A root alone gives no count: an object of none is freed at a reap.
  retainCountedRef(&file_);
  std::lock_guard<std::mutex> lock(gPendingLock);
  pending()[file] = this;
}

FileOperationJob::~FileOperationJob() {
  // Destroyed on the player's thread (with its message) or at the worker's end: the File is let go.
  if (attached_.load()) detach();
}

FileOperationJob* FileOperationJob::pendingOf(ScriptObject* file) {
  std::lock_guard<std::mutex> lock(gPendingLock);
  auto found = pending().find(file);
  return found == pending().end() ? nullptr : found->second;
}

void FileOperationJob::detachFrom(ScriptObject* file) {
  if (FileOperationJob* job = pendingOf(file)) job->detach();
}

void FileOperationJob::playerGone() {
  if (attached_.load()) detach();
}

void FileOperationJob::detach() {
  {
    std::lock_guard<std::mutex> lock(gPendingLock);
    auto found = pending().find(file_);
    if (found != pending().end() && found->second == this) pending().erase(found);
  }
  attached_.store(false);
  root_.reset();
  // A job that ends on the worker (its player going) keeps the count: the collector's end frees the File.
  if (GC::current() == gc_) releaseCountedRef(&file_);
  file_ = nullptr;
}

void FileOperationJob::run(BackgroundWorkContext& context) {
  // A job cancelled before it ran does nothing.
  if (!attached_.load()) return;
  FileSystem* fs = context.fileSystem();
  if (!fs) {
    error_ = 2038;
    return;
  }
  bool done = true;
  switch (kind_) {
    case Kind::DeleteFile:
      done = fs->deleteFile(path_);
      break;
    case Kind::DeleteDirectory:
      done = flag_ ? fs->deleteDirectoryTree(path_) : fs->deleteEmptyDirectory(path_);
      break;
    case Kind::MoveToTrash:
      done = fs->moveToTrash(path_);
      break;
    case Kind::Copy:
    case Kind::Move:
      if (isSameOrInside(*fs, destination_, path_)) {
        error_ = kContainingDestination;
        return;
      }
      done = kind_ == Kind::Copy ? fs->copyItem(path_, destination_, flag_) : fs->moveItem(path_, destination_, flag_);
      break;
    case Kind::Listing: {
      if (!fs->exists(path_)) {
        error_ = kMissing;
        return;
      }
      DirectoryEntry entry;
      DirectoryEnumerator* folder = fs->openDirectory(path_, &entry);
      if (!folder) return;
      do {
        if (entry.kind != 2 && entry.kind != 3) names_.push_back(entry.name);
      } while (fs->nextDirectoryEntry(folder, &entry));
      fs->closeDirectory(folder);
      return;
    }
  }
  if (!done) error_ = fs->getLastError() ? fs->getLastError() : 2038;
}

void FileOperationJob::complete(BackgroundWorkerHost&) {
  if (!attached_.load()) return;
  ScriptObject* file = file_;
  // Detached before its event, so a listener may start the next operation; the File keeps a count until the
  // event is over.
  struct Held {
    uintptr_t word;
    ~Held() { releaseCountedRef(&word); }
  } held{reinterpret_cast<uintptr_t>(file)};
  retainCountedRef(&held.word);
  detach();
  auto* target = static_cast<events::EventDispatcherObject*>(file);
  VmCore* core = file->core();
  if (error_ != 0) {
    (void)target->dispatchFileIOErrorEvent(core->internLatin1Chars("ioError"), false, false, error_, nullptr);
    return;
  }
  if (kind_ != Kind::Listing) {
    (void)target->dispatchSimpleEvent(core->internLatin1Chars("complete"), false, false);
    return;
  }
  abc_apilib::dispatchDirectoryListing(env_, file, path_, names_);
}

}  // namespace qz::storage
