#pragma once
// Asynchronous pixel uploads of a texture: jobs that carry a private copy of their pixels (taken at the call, so
// script may change or drop the source at once), the queue they wait in, and the worker that carries them into
// the device texture on a thread of its own through the player's shared upload context.
//
// The worker touches only the queue, the state word and the texture's GL storage. What the device keeps about
// the texture's levels (which are present, its id) is brought up to date on the player's thread when the jobs
// are collected, so a draw never reads it while a worker writes it. Without an upload context (a platform that
// offers none) the jobs wait in the queue and run on the player's thread when collected.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qz {
class TSafeThread;
}

namespace qz::gpu3d {

class DeviceTextureBase;
class UploadContext3D;

/// A texture's asynchronous state. The numbers are the state word's; the completion service turns them into
/// events ("textureReady", or an ErrorEvent).
enum class AsyncUploadState : int32_t {
  Working = 0,
  Finished = 1,
  DecodeFailed = 2,     ///< 3677; also what a texture disposed while its upload ran hears.
  FormatMismatch = 3,   ///< 3675
  InvalidBitmap = 7,    ///< 2015
  UploadFailed = 8,     ///< 3790
  NotDone = 9,          ///< A job not yet run.
};

/// One upload: a bitmap's pixels (bgra words, `stride` bytes a row) or bytes in the texture's format.
struct TextureUploadJob {
  enum class Kind : uint8_t { Bitmap = 0, Bytes = 1 };
  Kind kind = Kind::Bitmap;
  std::vector<uint8_t> data;  ///< Empty for a bitmap without pixels.
  int32_t stride = 0, width = 0, height = 0;
  int32_t sourceFormat = 1;
  int32_t level = 0;
  AsyncUploadState result = AsyncUploadState::NotDone;
  bool storedOnWorker = false;  ///< The GL storage took it; the device's bookkeeping follows at collection.
};

/// The jobs of one texture in order, guarded by a recursive lock and a condition. Growth doubles the capacity
/// (quadruples from 1) and refuses to pass `kMaxCapacity` entries.
class TextureUploadQueue {
 public:
  static constexpr uint32_t kInitialCapacity = 8;
  static constexpr uint32_t kMaxCapacity = 0x20000;

  TextureUploadQueue();
  ~TextureUploadQueue();
  TextureUploadQueue(const TextureUploadQueue&) = delete;
  TextureUploadQueue& operator=(const TextureUploadQueue&) = delete;

  /// Appends and wakes a waiting pop; false (the job destroyed) when the queue may not grow.
  bool push(std::unique_ptr<TextureUploadJob> job);
  bool empty();
  /// Waits while empty, then takes the first job.
  std::unique_ptr<TextureUploadJob> popFront();
  /// Destroys every job.
  void drain();
  uint32_t count();
  uint32_t capacity();

 private:
  bool grow(uint32_t needed);
  std::recursive_mutex lock_;
  std::condition_variable_any nonEmpty_;
  std::unique_ptr<TextureUploadJob*[]> items_;  ///< Owned jobs in [0, count_).
  uint32_t count_ = 0, capacity_ = 0;
};

/// The asynchronous pixel uploads of one texture: its queue, its worker and its state word. Player's thread
/// unless said otherwise.
class AsyncTextureUploads {
 public:
  /// Thread id of texture upload workers.
  static constexpr uint32_t kWorkerId = 128;

  AsyncTextureUploads();
  /// Stops the work (waits for the worker).
  ~AsyncTextureUploads();
  AsyncTextureUploads(const AsyncTextureUploads&) = delete;
  AsyncTextureUploads& operator=(const AsyncTextureUploads&) = delete;

  /// Waits for earlier work and drops it, then queues `job` for `texture` and starts the worker named
  /// `threadName` through `context` (null, or one that cannot be prepared: the job waits for `collect`).
  /// `failure` is the state a refused device upload gives. A refused job leaves the state UploadFailed.
  void start(DeviceTextureBase* texture, std::unique_ptr<TextureUploadJob> job, UploadContext3D* context,
             const char* threadName, AsyncUploadState failure);
  /// Waits for the worker to end (no polling: it signals its end).
  void wait();
  /// Waits, then drops every job, run or not.
  void stop();
  /// Waits for the worker, runs what still waits on this thread, brings the device's bookkeeping up to date for
  /// what the worker stored, and hands over the finished jobs (for their capture records).
  std::vector<std::unique_ptr<TextureUploadJob>> collect();
  /// Work was started and not yet collected or stopped.
  bool active() const { return active_; }

  /// The state word (read and written by the worker too).
  AsyncUploadState state() const { return AsyncUploadState(state_.load()); }
  void setState(AsyncUploadState s) { state_.store(int32_t(s)); }

  /// Host memory held by the jobs of every texture's queue (the device's host ceiling counts it).
  static uint64_t bytesInFlight();

 private:
  static void workerBody(void* self);
  void runQueue(bool onWorker);
  AsyncUploadState runJob(TextureUploadJob& job, bool contextOk, bool onWorker);

  TextureUploadQueue queue_;
  std::unique_ptr<TSafeThread> worker_;
  DeviceTextureBase* texture_ = nullptr;  ///< Counted while work is active.
  UploadContext3D* context_ = nullptr;
  AsyncUploadState failure_ = AsyncUploadState::UploadFailed;
  std::atomic<int32_t> state_{int32_t(AsyncUploadState::Finished)};
  bool active_ = false;
  // The worker's end, signalled as its body's last act.
  std::mutex doneLock_;
  std::condition_variable doneSignal_;
  bool done_ = true;
  std::vector<std::unique_ptr<TextureUploadJob>> finished_;  ///< Written by the worker until `done_`.
};

}  // namespace qz::gpu3d
