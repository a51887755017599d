#pragma once
// An isolate: one VM instance that runs script on a thread of its own. The
// primordial isolate is the root player's core; every started worker is
// one more. Isolates share no collected objects; values cross as message
// items (MessageItem.h).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "memory/heap/WaitNotifyMonitor.h"
#include "vm/core/ScriptValue.h"
#include "vm/isolate/AtomicRefCounted.h"

namespace qz {

class Aggregate;
class Isolate;
class MessageItem;
class Toplevel;
class VmCore;
class WaitMonitor;

enum class IsolateState : int32_t {
  None = 0,
  New = 1,
  CanStart = 2,
  Starting = 3,
  Running = 4,
  Finishing = 5,
  Terminated = 6,
  Failed = 7,
  Aborted = 8,
  Exception = 9,
};

/// "none", "new", "canstart", "starting", "running", "finishing",
/// "terminated", "failed", "aborted", "exception".
const char* isolateStateName(IsolateState state);
/// Terminated, failed or exception: the isolate no longer counts as active.
inline bool isFinalState(IsolateState s) {
  return s == IsolateState::Terminated || s == IsolateState::Failed || s == IsolateState::Exception;
}

/// Records which isolate runs `core` (null: forget it); Aggregate::attachCore.
void registerIsolateCore(const VmCore* core, Isolate* isolate);

class Isolate : public AtomicRefCounted {
 public:
  Isolate(int32_t id, int32_t parentId, Aggregate* aggregate);

  int32_t id() const noexcept { return id_; }
  int32_t parentId() const noexcept { return parentId_.load(std::memory_order_acquire); }
  void clearParent() noexcept { parentId_.store(0, std::memory_order_release); }
  Aggregate* aggregate() const noexcept { return aggregate_.get(); }

  /// The thread body (on the isolate's own thread).
  virtual void run();
  /// Keeps a copy of the worker's code bytes (one block).
  virtual void setCodeBytes(const uint8_t* bytes, size_t length);
  const std::vector<uint8_t>& codeBytes() const noexcept { return code_; }
  /// Default: the state lies beyond "finishing".
  virtual bool isTerminating();
  /// Makes the isolate's content stop (default: nothing).
  virtual void interrupt() {}
  /// Creates the isolate's VM and runs its content; returns when it ended.
  virtual void doRun() = 0;
  /// End of every transition, under the aggregate lock (default: nothing).
  virtual void stateChanged(IsolateState /*state*/) {}
  /// Drops the shared properties and wakes a blocking wait of this isolate.
  virtual void releaseIsolate();
  /// Converts `value` of `toplevel` for another isolate; null for undefined.
  /// The base handles numbers, booleans, byte arrays and serialised values.
  virtual std::unique_ptr<MessageItem> makeMessageItem(Toplevel* toplevel, ScriptValue value);

  /// Sets the interrupted flag; every later interruptible wait of this
  /// isolate returns at once.
  void interruptWaits();
  bool interrupted() const noexcept { return interrupted_.load(std::memory_order_acquire); }
  bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }

  /// The isolate's VM core while it exists (Aggregate::attachCore).
  VmCore* core() const noexcept { return core_.load(std::memory_order_acquire); }
  /// The isolate that runs `core`, or null.
  static Isolate* ofCore(const VmCore* core);

  // Shared properties: keys are UTF-8 bytes; a null item removes the key.
  void setSharedProperty(const std::string& key, std::unique_ptr<MessageItem> item);
  /// Runs `use` on the item under the shared-property lock (null when absent).
  template <class Use>
  auto withSharedProperty(const std::string& key, Use&& use) {
    SharedLock lock(*this);
    auto it = shared_.find(key);
    return use(it == shared_.end() ? nullptr : it->second.get());
  }
  size_t sharedPropertyCount();

  // For the wait scopes (WaitMonitor.cpp) and the aggregate.
  WaitNotifyMonitor& interruptLock() noexcept { return interruptLock_; }
  void setWaitMonitor(WaitMonitor* m) noexcept { waitMonitor_ = m; }
  WaitMonitor* waitMonitor() const noexcept { return waitMonitor_; }

 protected:
  ~Isolate() override;

 private:
  friend class Aggregate;
  struct SharedLock {
    explicit SharedLock(Isolate& i);
    ~SharedLock();
    Isolate& isolate;
  };

  const int32_t id_;
  std::atomic<int32_t> parentId_;
  Counted<Aggregate> aggregate_;
  std::vector<uint8_t> code_;
  WaitNotifyMonitor sharedLock_;
  std::map<std::string, std::unique_ptr<MessageItem>> shared_;  ///< under sharedLock_
  std::atomic<VmCore*> core_{nullptr};
  WaitMonitor* waitMonitor_ = nullptr;  ///< under interruptLock_
  WaitNotifyMonitor interruptLock_;
  IsolateState state_ = IsolateState::New;  ///< under the aggregate lock
  std::atomic<bool> failed_{false};
  std::atomic<bool> interrupted_{false};
  bool counted_ = true;  ///< still counted as active; under the aggregate lock
};

}  // namespace qz
