/*
 * Carries pixel jobs into one device texture, on a worker thread when a prepared upload context
 * exists and otherwise on the thread that calls collect(). start() ends earlier work, reserves the
 * job's bytes in a counter shared by all textures, queues the job and launches the worker;
 * runQueue() then empties the queue into finished_ and settles the state word. collect() or stop()
 * must afterwards give back the bytes and the texture reference that start() took. The worker owns
 * finished_ until done_ is set under doneLock_, which is why both begin with wait().
 */
#include "gpu3d/TextureUploadJobs.h"

#include <thread>

#include "gpu3d/Device3D.h"
#include "memory/heap/Thread.h"

namespace qz::gpu3d {

namespace {

std::atomic<uint64_t> gBytesInFlight{0};

// Added in start() and subtracted in collect() or stop(), so a job's data must keep its size in
// between or the counter drifts.
uint64_t jobBytes(const TextureUploadJob& job) { return job.data.size(); }

}  // namespace

// ---- The queue

TextureUploadQueue::TextureUploadQueue()
    : items_(new TextureUploadJob*[kInitialCapacity]), capacity_(kInitialCapacity) {}

TextureUploadQueue::~TextureUploadQueue() { drain(); }

// The caller holds lock_. With capacity 8, needed 9 gives 16; with capacity 1, needed 2 meets the
// quadrupling test and gives 4. At 131072 the next step would be 262144, above kMaxCapacity, so
// growth is refused and the array stays as it was.
bool TextureUploadQueue::grow(uint32_t needed) {
  if (needed <= capacity_) return true;
  const uint32_t c = capacity_;
  uint64_t next = c == 0 ? needed : (needed >= 2 * uint64_t(c) ? 4 * uint64_t(c) : 2 * uint64_t(c));
  if (next < needed) next = needed;
  if (next > kMaxCapacity) return false;
  std::unique_ptr<TextureUploadJob*[]> items(new TextureUploadJob*[next]);
  for (uint32_t i = 0; i < count_; ++i) items[i] = items_[i];
  items_ = std::move(items);
  capacity_ = uint32_t(next);
  return true;
}

bool TextureUploadQueue::push(std::unique_ptr<TextureUploadJob> job) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!job || !grow(count_ + 1)) return false;
  items_[count_++] = job.release();
  nonEmpty_.notify_one();
  return true;
}

bool TextureUploadQueue::empty() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return count_ == 0;
}

uint32_t TextureUploadQueue::count() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return count_;
}

uint32_t TextureUploadQueue::capacity() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return capacity_;
}

std::unique_ptr<TextureUploadJob> TextureUploadQueue::popFront() {
  std::unique_lock<std::recursive_mutex> hold(lock_);
  // The wait gives up one level of the recursive lock, so a caller already holding it would block
  // push() for good.
  nonEmpty_.wait(hold, [&] { return count_ != 0; });
  std::unique_ptr<TextureUploadJob> first(items_[0]);
  for (uint32_t i = 1; i < count_; ++i) items_[i - 1] = items_[i];
  --count_;
  return first;
}

void TextureUploadQueue::drain() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Back to front: no shifting.
  while (count_) delete items_[--count_];
}

// ---- The uploads of one texture

uint64_t AsyncTextureUploads::bytesInFlight() { return gBytesInFlight.load(); }

AsyncTextureUploads::AsyncTextureUploads() = default;

AsyncTextureUploads::~AsyncTextureUploads() { stop(); }

void AsyncTextureUploads::start(DeviceTextureBase* texture, std::unique_ptr<TextureUploadJob> job,
                                UploadContext3D* context, const char* threadName, AsyncUploadState failure) {
  stop();
  Device3D* device = texture ? texture->device() : nullptr;
  active_ = true;
  setState(AsyncUploadState::Working);
  // The copies are host memory: they count against the same hard ceiling as the device's resources, whatever
  // the script asked of the limits.
  const uint64_t bytes = job ? jobBytes(*job) : 0;
  const uint64_t inFlight = gBytesInFlight.load();
  // The subtraction is clamped so it cannot wrap below zero. With a ceiling of 100, 70 in device
  // use and 20 in flight, a job of 15 is refused, since 20 + 15 exceeds the remaining 30.
  if (!device || !job || inFlight + bytes > device->hostMemoryCeiling() - std::min(device->hostMemoryCeiling(),
                                                                                     device->totalGPUMemory())) {
    // active_ stays true, so the owner still sees work to collect, though collect() then returns
    // no jobs.
    setState(AsyncUploadState::UploadFailed);
    return;
  }
  gBytesInFlight += bytes;
  if (!queue_.push(std::move(job))) {
    gBytesInFlight -= bytes;
    setState(AsyncUploadState::UploadFailed);
    return;
  }
  // Queued draws that sample the texture execute before the worker writes it.
  device->finishPendingCommands();
  texture->retain();
  texture_ = texture;
  failure_ = failure;
  context_ = context && context->prepare() ? context : nullptr;
  if (!context_) return;  // collect() runs the job here
  worker_ = std::make_unique<TSafeThread>(kWorkerId);
  {
    std::lock_guard<std::mutex> hold(doneLock_);
    // Cleared before the thread starts: clearing it later could erase the worker's own signal and
    // leave wait() blocked.
    done_ = false;
  }
  // Counted before the launch because the worker may reach uploadWorkerEnded() before start()
  // returns; a failed launch undoes it.
  device->uploadWorkerStarted();
  if (!worker_->start(&AsyncTextureUploads::workerBody, this, ThreadPriorityMode::Raised, threadName, nullptr)) {
    device->uploadWorkerEnded();
    // Without worker_, wait() returns at once, and collect() finds the job still queued and runs
    // it itself.
    worker_.reset();
    context_ = nullptr;
    std::lock_guard<std::mutex> hold(doneLock_);
    done_ = true;
  }
}

void AsyncTextureUploads::workerBody(void* self) {
  auto* u = static_cast<AsyncTextureUploads*>(self);
  Device3D* device = u->texture_->device();
  u->runQueue(true);
  device->uploadWorkerEnded();
  std::lock_guard<std::mutex> hold(u->doneLock_);
  u->done_ = true;
  u->doneSignal_.notify_all();
}

void AsyncTextureUploads::runQueue(bool onWorker) {
  // 1. The shared upload context, current for the whole run.
  const bool contextOk = !onWorker || context_->makeCurrent();
  // 2.-4. The jobs in order; a job that fails leaves its state in the texture's word.
  while (!queue_.empty()) {
    std::unique_ptr<TextureUploadJob> job = queue_.popFront();
    job->result = runJob(*job, contextOk, onWorker);
    if (job->result != AsyncUploadState::Finished) setState(job->result);
    finished_.push_back(std::move(job));
  }
  // 5. An empty queue: the context goes, and a run without failure is finished.
  if (onWorker) context_->release();
  int32_t working = int32_t(AsyncUploadState::Working);
  // Swaps only if the word still says Working, so a failure stored by an earlier job is kept.
  state_.compare_exchange_strong(working, int32_t(AsyncUploadState::Finished));
}

AsyncUploadState AsyncTextureUploads::runJob(TextureUploadJob& job, bool contextOk, bool onWorker) {
  // Tested before the context, so a bitmap without pixels reports InvalidBitmap even if
  // makeCurrent() failed.
  if (job.kind == TextureUploadJob::Kind::Bitmap && job.data.empty()) return AsyncUploadState::InvalidBitmap;
  if (!contextOk) return AsyncUploadState::UploadFailed;
  DeviceTextureBase* t = texture_;
  bool ok;
  if (onWorker) {
    ok = t->storeFromWorker(0, job.level, job.data.data(), job.stride, job.sourceFormat, uint32_t(job.width),
                            uint32_t(job.height));
    job.storedOnWorker = ok;
  } else {
    ok = t->upload(0, job.level, job.data.data(), job.stride, job.sourceFormat, uint32_t(job.width),
                   uint32_t(job.height), false);
  }
  return ok ? AsyncUploadState::Finished : failure_;
}

void AsyncTextureUploads::wait() {
  if (!worker_) return;
  {
    std::unique_lock<std::mutex> hold(doneLock_);
    doneSignal_.wait(hold, [&] { return done_; });
  }
  // The body has signalled as its last act: it returns at once.
  while (worker_->isRunning()) std::this_thread::yield();
  worker_.reset();
}

std::vector<std::unique_ptr<TextureUploadJob>> AsyncTextureUploads::collect() {
  wait();
  std::vector<std::unique_ptr<TextureUploadJob>> jobs;
  if (!active_) return jobs;
  if (texture_ && !queue_.empty()) {
    // No worker could take the jobs: they run here.
    if (!texture_->device()) {
      while (!queue_.empty()) gBytesInFlight -= jobBytes(*queue_.popFront());
      setState(AsyncUploadState::UploadFailed);
    } else {
      runQueue(false);
    }
  }
  jobs.swap(finished_);
  for (auto& job : jobs) {
    gBytesInFlight -= jobBytes(*job);
    // The worker only filled the storage; the level is completed here, on the collecting thread.
    // Jobs run by runQueue(false) have storedOnWorker unset and skip this.
    if (job->storedOnWorker && texture_ && texture_->device()) texture_->completeWorkerUpload(0, job->level);
  }
  if (texture_) texture_->release();
  texture_ = nullptr;
  active_ = false;
  return jobs;
}

// The state word keeps its last value. The wait comes first because the worker may still be using
// the queue, finished_ and texture_.
void AsyncTextureUploads::stop() {
  wait();
  while (!queue_.empty()) {
    std::unique_ptr<TextureUploadJob> job = queue_.popFront();
    gBytesInFlight -= jobBytes(*job);
  }
  for (auto& job : finished_) gBytesInFlight -= jobBytes(*job);
  finished_.clear();
  if (texture_) texture_->release();
  texture_ = nullptr;
  active_ = false;
}

}  // namespace qz::gpu3d
