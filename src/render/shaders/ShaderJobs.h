#pragma once
// Shader jobs: a program run over an output of width x height pixels on
// background threads. Each of a manager's n workers takes rows
// floor(rows x i / n) up to floor(rows x (i + 1) / n) of every queued job;
// the owner's thread completes the jobs, in the order they were started,
// once every worker has done its share. Only the owner's thread completes
// jobs, so whatever a completion touches (script objects) stays on it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qz::shaders {

class ShaderProgram;

/// One job: the program, its output buffer and the state the workers
/// share. The owner subclasses it to deliver the result.
class ShaderJobWork {
 public:
  /// `rowBytes` per output row (a multiple of 16 for float outputs);
  /// `kindAndChannels` the output slot's format without the row bytes.
  ShaderJobWork(std::shared_ptr<const ShaderProgram> program, int32_t width, int32_t height, int32_t rowBytes,
                uint32_t kindAndChannels);
  virtual ~ShaderJobWork();
  ShaderJobWork(const ShaderJobWork&) = delete;
  ShaderJobWork& operator=(const ShaderJobWork&) = delete;

  /// The output buffer: height x rowBytes + 64 bytes, 16-byte aligned and
  /// zeroed (rows a run stopped short of read as 0). False when it cannot
  /// be had.
  bool allocate();
  const uint8_t* row(int32_t y) const { return buffer_ + int64_t(y) * rowBytes_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t rowBytes() const { return rowBytes_; }

  /// The workers finish their rows regardless; the result is dropped.
  void cancel() { cancelled_.store(1, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed) != 0; }
  /// Rows begun over rows in total. Any thread.
  double progress() const;

  /// The owner's thread, once every worker has done its share: deliver the
  /// result (`fromFrame`: the tick's completion, not a waiting start).
  /// Not called for a cancelled job.
  virtual void complete(bool fromFrame) = 0;

 private:
  friend class ShaderJobManager;
  /// Runs rows [first, end) on the calling thread.
  void runRows(int32_t first, int32_t end);

  std::shared_ptr<const ShaderProgram> program_;
  int32_t width_, height_, rowBytes_;
  uint32_t kindAndChannels_;
  uint8_t* block_ = nullptr;   ///< Owned allocation; buffer_ inside it.
  uint8_t* buffer_ = nullptr;
  std::atomic<uint8_t> cancelled_{0};
  std::atomic<uint32_t> rowsDone_{0};
  uint32_t doneMask_ = 0;  ///< Workers that did their share; the manager's lock.
};

/// A player's shader job threads and queue.
class ShaderJobManager {
 public:
  static constexpr int32_t kMaxWorkers = 16;
  /// `workers` threads (clamped to 1-16), started with the first job.
  explicit ShaderJobManager(int32_t workers);
  /// Cancels the queued jobs (a share being run stops at its next row),
  /// stops, wakes and waits for every started worker; nothing is completed.
  ~ShaderJobManager();
  ShaderJobManager(const ShaderJobManager&) = delete;
  ShaderJobManager& operator=(const ShaderJobManager&) = delete;

  int32_t workerCount() const { return workers_; }
  /// The mask of all workers: (1 << count) - 1.
  uint32_t allWorkers() const { return (1u << workers_) - 1; }

  /// Queues `job` (its buffer allocated) and wakes the workers.
  void start(std::shared_ptr<ShaderJobWork> job);
  /// Waits until every worker has done its share of `job`, then completes
  /// it at once (fromFrame false) and takes it off the queue. Owner's thread.
  void finish(const ShaderJobWork* job);
  /// The tick's step: completes (fromFrame true), in start order, the jobs
  /// at the head of the queue every worker has done; stops at the first
  /// that is not. Answers how many it completed. Owner's thread.
  int32_t completeFinished();
  /// Waits until every worker has done its share of every queued job.
  void waitForWorkers();
  size_t queued() const;
  /// Whether `job` is queued and not yet completed.
  bool isQueued(const ShaderJobWork* job) const;
  /// Calls `visit` with each queued job, in start order, under the lock.
  void forEachQueued(const std::function<void(ShaderJobWork&)>& visit) const;

 private:
  struct Worker {
    std::thread thread;
    int32_t index = 0;
  };
  void workerMain(int32_t index);
  void ensureStarted();
  bool doneByAll(const ShaderJobWork& job) const { return job.doneMask_ == allWorkers(); }
  /// Takes `job` off the queue and delivers it unless cancelled. The lock
  /// is not held.
  static void deliver(const std::shared_ptr<ShaderJobWork>& job, bool fromFrame);

  const int32_t workers_;
  mutable std::mutex lock_;
  std::condition_variable wake_;  ///< Workers: a job came or stop.
  std::condition_variable done_;  ///< Waiters: a worker finished a share.
  std::vector<std::shared_ptr<ShaderJobWork>> queue_;  ///< In start order.
  bool stop_ = false;
  bool started_ = false;
  Worker threads_[kMaxWorkers];
};

/// Where a Shader's data finds its executable program. No compiler from
/// shader byte code to programs exists here, so none is found unless a
/// source is installed (tests install one).
using ShaderProgramSource = std::shared_ptr<const ShaderProgram> (*)(const void* shaderData);
void setShaderProgramSource(ShaderProgramSource source);
std::shared_ptr<const ShaderProgram> programOfShaderData(const void* shaderData);

}  // namespace qz::shaders
