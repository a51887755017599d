/*
 * Runs an isolate's thread body, maps VM cores to isolates, and keeps the shared properties and
 * the interruption of blocking waits. The aggregate owns the state transitions; run asks it for
 * permission, calls doRun and makes sure a final state is reached. Three locks divide the data:
 * one for the core map, one for shared properties and one for the current wait monitor.
 */
#include "vm/isolate/Isolate.h"

#include <mutex>
#include <unordered_map>

#include "vm/isolate/Aggregate.h"
#include "vm/isolate/MessageItem.h"
#include "vm/isolate/WaitMonitor.h"

namespace qz {

const char* isolateStateName(IsolateState state) {
  static const char* const kNames[] = {"none",      "new",        "canstart", "starting", "running",
                                       "finishing", "terminated", "failed",   "aborted",  "exception"};
  // The unsigned cast turns negative values into large ones, so one comparison covers both ends of
  // the table.
  const auto i = static_cast<uint32_t>(state);
  return i < 10 ? kNames[i] : "none";
}

namespace {
// VM core -> isolate, for the natives that know only their core.
std::mutex gCoresLock;
// The map is allocated once and not destroyed, so lookups during process exit still find it valid.
std::unordered_map<const VmCore*, Isolate*>& coreMap() {
  static auto* map = new std::unordered_map<const VmCore*, Isolate*>();
  return *map;
}
}  // namespace

void registerIsolateCore(const VmCore* core, Isolate* isolate) {
  std::lock_guard<std::mutex> g(gCoresLock);
  if (isolate) coreMap()[core] = isolate; else coreMap().erase(core);
}

// The lock covers the lookup alone, and the returned pointer carries no reference.
Isolate* Isolate::ofCore(const VmCore* core) {
  if (!core) return nullptr;
  std::lock_guard<std::mutex> g(gCoresLock);
  auto it = coreMap().find(core);
  return it == coreMap().end() ? nullptr : it->second;
}

Isolate::Isolate(int32_t id, int32_t parentId, Aggregate* aggregate)
    : id_(id), parentId_(parentId), aggregate_(aggregate) {}

Isolate::~Isolate() {
  if (aggregate_) aggregate_->forgetThread(id_);
}

Isolate::SharedLock::SharedLock(Isolate& i) : isolate(i) { safepointAwareLock(i.sharedLock_.mutex()); }
Isolate::SharedLock::~SharedLock() { isolate.sharedLock_.unlock(); }

void Isolate::run() {
  // Takes its own reference before dropping the thread's, so the isolate and its aggregate stay
  // alive until run returns.
  Counted<Isolate> self(this);
  release();  // the reference the thread held
  Aggregate* a = aggregate_.get();
  if (a->beginRun(this)) {
    doRun();
    // A run that could not make its player returns without finishing the
    // isolate; left "starting" it would keep waitForIsolates waiting.
    if (!isFinalState(a->isolateState(this))) {
      a->stateTransition(this, IsolateState::Exception);
      a->isolateFinished(this);
    }
  }
}

void Isolate::setCodeBytes(const uint8_t* bytes, size_t length) {
  code_.assign(bytes, bytes + length);
}

// Finishing (5) does not count yet. Aborted (8) does, although isFinalState leaves it out.
bool Isolate::isTerminating() {
  return static_cast<int32_t>(aggregate_->isolateState(this)) > static_cast<int32_t>(IsolateState::Finishing);
}

// The flag changes under the mutex of the monitor being waited on, so a waiter that tests it under
// that mutex cannot miss the change before sleeping. Lock order is interruptLock_, then the
// monitor. Waking the waiter is left to releaseIsolate.
void Isolate::interruptWaits() {
  safepointAwareLock(interruptLock_.mutex());
  WaitMonitor* m = waitMonitor_;
  if (m) m->lock();
  interrupted_.store(true, std::memory_order_seq_cst);
  if (m) m->unlock();
  interruptLock_.unlock();
}

void Isolate::releaseIsolate() {
  std::map<std::string, std::unique_ptr<MessageItem>> dropped;
  {
    SharedLock lock(*this);
    // Items are swapped out and destroyed after the lock is gone, because a core item may drop the
    // last reference to its core and run that destructor.
    dropped.swap(shared_);
  }
  dropped.clear();
  safepointAwareLock(interruptLock_.mutex());
  if (waitMonitor_) waitMonitor_->interruptBroadcast();
  interruptLock_.unlock();
}

std::unique_ptr<MessageItem> Isolate::makeMessageItem(Toplevel* toplevel, ScriptValue value) {
  return makeBaseMessageItem(toplevel, value);
}

void Isolate::setSharedProperty(const std::string& key, std::unique_ptr<MessageItem> item) {
  // Declared outside the locked block so that the replaced item is destroyed after unlocking. The
  // old entry is erased first because emplace does not overwrite an existing key.
  std::unique_ptr<MessageItem> old;
  {
    SharedLock lock(*this);
    auto it = shared_.find(key);
    if (it != shared_.end()) {
      old = std::move(it->second);
      shared_.erase(it);
    }
    if (item) shared_.emplace(key, std::move(item));
  }
}

size_t Isolate::sharedPropertyCount() {
  SharedLock lock(*this);
  return shared_.size();
}

}  // namespace qz
