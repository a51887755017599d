#include "memory/heap/Thread.h"

#include <sched.h>

#include <cstdio>
#include <cstring>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/MemProtect.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlatformServices.h"
#include "memory/heap/PlayerThreadList.h"
#include "memory/platform/CategoryLog.h"

namespace qz {
namespace {

constexpr uint32_t kStopPollMs = 20;
// The system keeps thread names of at most 15 characters.
constexpr size_t kSystemNameLength = 15;

// Trace lines name threads and objects by 32-bit words, as every line of
// the thread category does.
unsigned traceWord(const void* p) { return unsigned(reinterpret_cast<uintptr_t>(p)); }
unsigned traceWord(pthread_t t) { return unsigned(uintptr_t(t)); }

// Fixed-priority round robin at the top priority: the nearest this system
// has to a non-time-shared thread of the highest precedence. Applied by the
// new thread to itself; a refusal is reported and otherwise ignored.
void applyTimeCriticalPolicy() {
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_RR);
  int rc = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
  if (rc != 0) std::fprintf(stderr, "thread_policy_set: %s\n", std::strerror(rc));
}

}  // namespace

TSafeThread::TSafeThread(uint32_t id) : id_(id) {
  pthread_mutex_init(&suspendMutex_, nullptr);
  pthread_cond_init(&suspendCond_, nullptr);
}

TSafeThread::TSafeThread(uint32_t id, const char*) : TSafeThread(id) {}

TSafeThread::~TSafeThread() {
  // A thread that ended is waited for to its very end; one that would not
  // stop is left to run on its own.
  if (stop(2000)) {
    reapFinished();
  } else {
    ScopedCriticalSection guard(lock_);
    if (created_) pthread_detach(thread_);
    created_ = false;
  }
  pthread_cond_destroy(&suspendCond_);
  pthread_mutex_destroy(&suspendMutex_);
}

bool TSafeThread::start(ThreadBody body, void* argument, ThreadPriorityMode mode, const char* name,
                        PlayerThreadList* owner) {
  ScopedCriticalSection guard(lock_);
  // A second thread on the same object would share its flags and name.
  if (running_) return false;
  // 1. Trace.
  logToCategoryFile(kLogCategoryThreads, "Thread Start: id=%x, instance=%x\n", traceWord(pthread_self()),
                    traceWord(this));
  // 2. The system thread of an earlier start has finished its body; it is
  // waited for before the handle is reused.
  if (created_) {
    pthread_t earlier = thread_;
    created_ = false;
    pthread_join(earlier, nullptr);
  }
  // 3. Body, argument and owner list.
  body_ = body;
  argument_ = argument;
  priority_ = mode;
  owner_ = owner;
  if (owner) owner->add(this);
  // 4. Name.
  name_[0] = '\0';
  if (name) {
    std::strncpy(name_, name, kNameCapacity - 1);
    name_[kNameCapacity - 1] = '\0';
  }
  // 5. Refused start.
  if (stopRequested_ || !body || pthread_create(&thread_, nullptr, &TSafeThread::threadMain, this) != 0) {
    running_ = false;
    if (owner) owner->remove(this);
    return false;
  }
  // 6. The thread cannot finish before the lock is released, so marking it
  // running here is never late. It stays joinable: whoever ends the object
  // waits for the system thread, so none of ours is still exiting when the
  // process ends.
  created_ = true;
  running_ = true;
  return true;
}

void* TSafeThread::threadMain(void* arg) {
  auto* self = static_cast<TSafeThread*>(arg);
  char systemName[kSystemNameLength + 1];
  std::memcpy(systemName, self->name_, kSystemNameLength);
  systemName[kSystemNameLength] = '\0';
  if (systemName[0]) pthread_setname_np(pthread_self(), systemName);
  // The priority belongs to the new thread, never to its starter.
  if (self->priority_ == ThreadPriorityMode::TimeCritical) applyTimeCriticalPolicy();
  self->runBody();
  return nullptr;
}

void TSafeThread::runBody() {
  // 1. The body runs inside the entry pattern; it does not run at all when
  // the heap is unavailable.
  (void)runEntered([this] {
    int stackMarker = 0;
    MemProtectScope protect(&stackMarker);
    body_(argument_);
  });
  // 2. Leave the owner's list.
  if (owner_) owner_->remove(this);
  // 3. Without a heap the object may already be gone with it.
  if (PageHeap::instance()) {
    ScopedCriticalSection guard(lock_);
    running_ = false;
    stopRequested_ = false;
  }
}

bool TSafeThread::stop(uint32_t timeoutMs) {
  {
    ScopedCriticalSection guard(lock_);
    if (!running_) return true;
    stopRequested_ = true;
  }
  int64_t start = monotonicMillis();
  int64_t deadline = start + (timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : int64_t(timeoutMs));
  for (;;) {
    if (!isRunning()) return true;
    sleepMilliseconds(kStopPollMs);
    int64_t now = monotonicMillis();
    if (now < start) now += int64_t(0x80000000);  // The clock wrapped.
    if (now >= deadline) break;
  }
  return !isRunning();
}

void TSafeThread::reapFinished() {
  pthread_t thread{};
  {
    ScopedCriticalSection guard(lock_);
    if (!created_ || running_) return;
    created_ = false;
    thread = thread_;
  }
  if (pthread_equal(thread, pthread_self())) {
    pthread_detach(thread);
  } else {
    pthread_join(thread, nullptr);
  }
}

void TSafeThread::cancel() {
  ScopedCriticalSection guard(lock_);
  // The handle stays valid until the thread is waited for.
  if (created_ && running_) pthread_cancel(thread_);
}

bool TSafeThread::isRunning() {
  ScopedCriticalSection guard(lock_);
  return running_;
}

bool TSafeThread::stopRequested() {
  ScopedCriticalSection guard(lock_);
  return stopRequested_;
}

void TSafeThread::requestSuspend() {
  pthread_mutex_lock(&suspendMutex_);
  logToCategoryFile(kLogCategoryThreads, "Mark thread for suspending: id=%x, instance=%x\n",
                    traceWord(pthread_self()), traceWord(this));
  logToCategoryFile(kLogCategoryThreads, "TSafeThread %x: Marked for suspending\n", traceWord(this));
  suspendRequested_ = 1;
  pthread_mutex_unlock(&suspendMutex_);
}

void TSafeThread::suspendPoint() {
  pthread_mutex_lock(&suspendMutex_);
  if (suspendRequested_) {
    logToCategoryFile(kLogCategoryThreads, "Thread Suspended: id=%x, instance=%x\n",
                      traceWord(pthread_self()), traceWord(this));
    // A spurious wake-up must not end the suspension early.
    while (suspendRequested_) pthread_cond_wait(&suspendCond_, &suspendMutex_);
  }
  pthread_mutex_unlock(&suspendMutex_);
}

void TSafeThread::resume() {
  pthread_mutex_lock(&suspendMutex_);
  suspendRequested_ = 0;
  logToCategoryFile(kLogCategoryThreads, "Thread Resumed: id=%x, instance=%x\n", traceWord(pthread_self()),
                    traceWord(this));
  pthread_cond_signal(&suspendCond_);
  pthread_mutex_unlock(&suspendMutex_);
}

}  // namespace qz
