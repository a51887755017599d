#pragma once
// The aggregate: every isolate of one application. It hands out isolate
// ids, keeps the isolate table, their states and the count of isolates that
// still run, owns their threads and the safepoint manager, and carries out
// start, exit requests and shutdown.
//
// Lock order: the aggregate lock before the table lock; an isolate's
// interrupt lock and a wait monitor's lock may be taken under either. Both
// locks are recursive and always taken the safepoint-aware way.

#include <cstdint>
#include <map>
#include <memory>

#include "memory/heap/Safepoint.h"
#include "memory/heap/WaitNotifyMonitor.h"
#include "vm/isolate/AtomicRefCounted.h"
#include "vm/isolate/Isolate.h"

namespace qz {

class Toplevel;
class VmCore;
class VmThread;

/// What requestIsolateExit did.
enum class ExitRequest {
  Refused,   ///< unknown id, or not started
  Started,   ///< the exit of another isolate was set going
  OwnExit,   ///< the caller ends its own isolate (raise "Worker has terminated")
};

class Aggregate : public AtomicRefCounted {
 public:
  Aggregate();

  /// A new isolate in state "new" (null while shutting down). `parent` null
  /// makes the primordial isolate.
  Counted<Isolate> newIsolate(Isolate* parent);
  Counted<Isolate> isolateById(int32_t id);
  IsolateState isolateState(Isolate* isolate);
  void stateTransition(Isolate* isolate, IsolateState newState);
  /// Starts the isolate's thread: "canstart", or "failed" and false.
  bool startIsolate(Isolate* isolate);
  void attachCore(Isolate* isolate, VmCore* core);
  /// The core and the isolate forget each other; before the core goes.
  void detachCore(Isolate* isolate);
  /// First step of an isolate's thread: "starting" and true, or "terminated"
  /// and false when an exit was requested before the thread ran. One step
  /// under the lock, so a request cannot fall between the check and the move.
  bool beginRun(Isolate* isolate);
  /// End of an isolate's run: "terminated" unless failed or exception.
  void isolateFinished(Isolate* isolate);
  /// `callerCore` is the VM core of the calling script (may be null).
  ExitRequest requestIsolateExit(int32_t id, VmCore* callerCore);
  /// No new isolates; ends those not started, asks the others to finish.
  void shutdown();
  /// Waits until no isolate is active, then joins every isolate thread.
  void waitForIsolates();

  int32_t primordialId() const noexcept { return primordialId_; }
  int32_t activeCount();
  /// Isolates other than the primordial one that were started and have not
  /// reached a final state (their threads are live).
  int32_t startedWorkerCount();
  bool inShutdown();
  /// The ids of the isolates in the table whose state is "running".
  std::vector<int32_t> runningIsolates();

  /// Runs `task` while every other isolate's thread stands at a safepoint.
  /// The caller's safepoint record must be entered with safepointManager().
  void runSafepointTask(SafepointTask* task);
  SafepointManager& safepointManager() noexcept { return safepoints_; }

  /// Hands out the next id (under the aggregate lock). For tests: the id the
  /// generator would consider next.
  int32_t newIsolateId();
  void setNextIsolateIdForTesting(int32_t next) { nextId_ = next; }

 protected:
  ~Aggregate() override;
  /// Makes the isolate object for a new id (the player side supplies it).
  virtual Isolate* makeIsolate(int32_t id, int32_t parentId) = 0;

 private:
  friend class Isolate;
  struct Lock;
  /// An isolate that goes away joins its thread (unless it runs on it).
  void forgetThread(int32_t id);

  WaitNotifyMonitor lock_;       ///< the aggregate lock; its condition: exit
  int32_t nextId_ = 1;
  bool wrapped_ = false;
  WaitNotifyMonitor tableLock_;  ///< guards the isolate table in walks
  std::map<int32_t, Counted<Isolate>> isolates_;
  int32_t primordialId_ = 0;
  int32_t active_ = 0;
  SafepointManager safepoints_;
  bool inShutdown_ = false;
  std::map<int32_t, std::unique_ptr<VmThread>> threads_;  ///< under lock_
};

/// Holds a safepoint record of an isolate's thread for one scope: around
/// every run of script, so safepoint tasks of other isolates wait for it.
class SafepointRecordScope {
 public:
  /// No record when `core` has no isolate.
  explicit SafepointRecordScope(VmCore* core);
  /// A record for `isolate`, with `interruptWord` (may be null).
  SafepointRecordScope(Isolate* isolate, std::atomic<int32_t>* interruptWord);
  ~SafepointRecordScope();
  SafepointRecordScope(const SafepointRecordScope&) = delete;
  SafepointRecordScope& operator=(const SafepointRecordScope&) = delete;

 private:
  void enter(Isolate* isolate, std::atomic<int32_t>* interruptWord);
  Counted<Aggregate> aggregate_;
  SafepointRecord record_;
};

}  // namespace qz
