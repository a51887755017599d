/*
 * Splits each job's rows among a fixed set of threads and hands the result back on the owner's
 * thread. A queued job wakes the workers; each runs its share with the lock released, then sets
 * its bit in the job's mask, and a job with a full mask is taken off the queue and completed
 * outside the lock. The queue, the stop flag and the masks are guarded by the manager's lock,
 * while cancellation and progress are atomics. Allocate before starting: a job without a buffer
 * runs nothing, yet its shares still count as done.
 */
#include "render/shaders/ShaderJobs.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "render/shaders/ShaderInterpreter.h"

namespace qz::shaders {

ShaderJobWork::ShaderJobWork(std::shared_ptr<const ShaderProgram> program, int32_t width, int32_t height,
                             int32_t rowBytes, uint32_t kindAndChannels)
    : program_(std::move(program)),
      width_(width),
      height_(height),
      rowBytes_(rowBytes),
      kindAndChannels_(kindAndChannels) {}

ShaderJobWork::~ShaderJobWork() { std::free(block_); }

bool ShaderJobWork::allocate() {
  if (buffer_) return true;
  if (width_ <= 0 || height_ <= 0 || rowBytes_ <= 0) return false;
  const size_t bytes = size_t(height_) * size_t(rowBytes_) + 64;
  block_ = static_cast<uint8_t*>(std::calloc(bytes + 15, 1));
  if (!block_) return false;
  // Rounds up to the next multiple of 16: an address ending in 0x8 moves on 8 bytes, one ending in
  // 0x0 stays. The 15 spare bytes cover the largest move, and block_ keeps the address that free
  // needs.
  buffer_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_) + 15) & ~uintptr_t(15));
  return true;
}

double ShaderJobWork::progress() const {
  if (height_ <= 0) return 0;
  return double(std::min<uint32_t>(rowsDone_.load(std::memory_order_relaxed), uint32_t(height_))) / height_;
}

void ShaderJobWork::runRows(int32_t first, int32_t end) {
  // With more workers than rows some shares are empty: 2 rows over 4 workers give worker 0 rows 0
  // to 0.
  if (first >= end || !buffer_) return;
  auto state = ShaderExecutionState::create(program_);
  if (!state) return;
  ImageSlot& out = state->slots[0];
  out.width = width_;
  out.height = end - first;
  // The row bytes sit above the low 8 bits, so kindAndChannels_ must stay below 256. Float with 4
  // channels is 66; with 160 bytes per row the format is 66 + 40960 = 41026.
  out.format = kindAndChannels_ | uint32_t(rowBytes_) << 8;
  out.data = buffer_ + int64_t(first) * rowBytes_;
  out.pixelStep[0] = 1, out.pixelStep[1] = 0;
  out.rowStep[0] = 0, out.rowStep[1] = 1;
  // Pixel centres.
  out.startX = 0.5f;
  // Counted from the whole output's top, so a share starting at row 5 begins at 5.5 and the shares
  // join without a seam.
  out.startY = float(first) + 0.5f;
  state->slotCount = 1;
  state->cancel = &cancelled_;
  state->progress = &rowsDone_;
  // Groups of four, then the last one to three columns in a narrower group.
  // A run stopped by a bad record leaves its pixels as they were.
  const int32_t wide = width_ & ~3;
  bool ok = true;
  if (wide > 0) ok = state->run(wide, end - first, 4);
  if (ok && width_ > wide) {
    // Rows are counted once, by the first pass.
    if (wide > 0) state->progress = nullptr;
    // The slot now describes only the remaining columns: at width 10, wide is 8, the data moves 8
    // pixels on, startX becomes 8.5 and the group width is 2.
    out.data += int64_t(wide) * out.bytesPerPixel();
    out.width = width_ - wide;
    out.startX += float(wide);
    state->run(width_ - wide, end - first, width_ - wide);
  }
}

ShaderJobManager::ShaderJobManager(int32_t workers) : workers_(std::clamp(workers, 1, kMaxWorkers)) {}

ShaderJobManager::~ShaderJobManager() {
  {
    // Queued jobs are dropped: a share being run stops at its next row.
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock, so a worker cannot test the flag, miss the wake-up and then sleep on.
    // The joins come after the lock is released, because workers need it to leave their wait.
    stop_ = true;
    for (const auto& j : queue_) j->cancel();
  }
  wake_.notify_all();
  for (Worker& w : threads_)
    if (w.thread.joinable()) w.thread.join();
  queue_.clear();
}

void ShaderJobManager::ensureStarted() {
  if (started_) return;
  started_ = true;
  for (int32_t i = 0; i < workers_; i++) {
    threads_[i].index = i;
    threads_[i].thread = std::thread(&ShaderJobManager::workerMain, this, i);
    // The system keeps 15 characters of a name.
    pthread_setname_np(threads_[i].thread.native_handle(), std::string("ShaderJobManager").substr(0, 15).c_str());
  }
}

void ShaderJobManager::start(std::shared_ptr<ShaderJobWork> job) {
  if (!job) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stop_) return;
    ensureStarted();
    queue_.push_back(std::move(job));
  }
  // Wakes all of them, since each worker has its own share of the job.
  wake_.notify_all();
}

void ShaderJobManager::workerMain(int32_t index) {
  const uint32_t bit = 1u << index;
  std::unique_lock<std::mutex> hold(lock_);
  while (true) {
    std::shared_ptr<ShaderJobWork> job;
    wake_.wait(hold, [&] {
      if (stop_) return true;
      for (const auto& j : queue_)
        if (!(j->doneMask_ & bit)) return true;
      return false;
    });
    if (stop_) return;
    for (const auto& j : queue_)
      if (!(j->doneMask_ & bit)) {
        // The copy keeps the job alive while the lock is released.
        job = j;
        break;
      }
    // 64-bit, as height times index can overflow 32 bits. Ten rows over 4 workers split into 0-2,
    // 2-5, 5-7 and 7-10, each end excluded.
    const int64_t rows = job->height_;
    const int32_t first = int32_t(rows * index / workers_), end = int32_t(rows * (index + 1) / workers_);
    hold.unlock();
    job->runRows(first, end);
    hold.lock();
    job->doneMask_ |= bit;
    done_.notify_all();
  }
}

void ShaderJobManager::waitForWorkers() {
  std::unique_lock<std::mutex> hold(lock_);
  done_.wait(hold, [&] {
    for (const auto& j : queue_)
      if (!doneByAll(*j)) return false;
    return true;
  });
}

void ShaderJobManager::deliver(const std::shared_ptr<ShaderJobWork>& job, bool fromFrame) {
  if (!job->cancelled()) job->complete(fromFrame);
}

void ShaderJobManager::finish(const ShaderJobWork* job) {
  std::shared_ptr<ShaderJobWork> held;
  {
    std::unique_lock<std::mutex> hold(lock_);
    auto it = std::find_if(queue_.begin(), queue_.end(), [&](const auto& j) { return j.get() == job; });
    if (it == queue_.end()) return;
    held = *it;
    done_.wait(hold, [&] { return doneByAll(*held); });
    // Searched again because the wait releases the lock, and a job queued meanwhile can invalidate
    // the iterator.
    queue_.erase(std::find(queue_.begin(), queue_.end(), held));
  }
  deliver(held, false);
}

int32_t ShaderJobManager::completeFinished() {
  int32_t completed = 0;
  while (true) {
    std::shared_ptr<ShaderJobWork> job;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (queue_.empty() || !doneByAll(*queue_.front())) return completed;
      job = queue_.front();
      queue_.erase(queue_.begin());
    }
    // Delivered without the lock: a completion may start another job.
    deliver(job, true);
    // Cancelled jobs count too, though they are not delivered.
    ++completed;
  }
}

size_t ShaderJobManager::queued() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

bool ShaderJobManager::isQueued(const ShaderJobWork* job) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(queue_.begin(), queue_.end(), [&](const auto& j) { return j.get() == job; });
}

void ShaderJobManager::forEachQueued(const std::function<void(ShaderJobWork&)>& visit) const {
  std::lock_guard<std::mutex> hold(lock_);
  // The mutex is not recursive, so visit must not call back into methods that lock this manager.
  for (const auto& j : queue_) visit(*j);
}

namespace {
std::atomic<ShaderProgramSource> gProgramSource{nullptr};
}  // namespace

void setShaderProgramSource(ShaderProgramSource source) { gProgramSource.store(source); }

std::shared_ptr<const ShaderProgram> programOfShaderData(const void* shaderData) {
  ShaderProgramSource source = gProgramSource.load();
  if (!source || !shaderData) return nullptr;
  auto program = source(shaderData);
  return program && program->hasCode() ? program : nullptr;
}

}  // namespace qz::shaders
