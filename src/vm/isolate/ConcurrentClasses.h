#pragma once
// Mutex and Condition (pryle.concurrent): the script faces, inside one
// isolate, of mutex and condition cores that several isolates may hold.
// Sending one to another worker gives that worker an object for the same
// core.

#include <cstdint>
#include <unordered_map>

#include "vm/isolate/MutexCore.h"
#include "vm/object/ClassClosure.h"

namespace qz {

class MutexObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  MutexObject(DispatchTable* table, ScriptObject* delegate);
  /// A mutex that dies while its thread holds it is released fully.
  ~MutexObject() override;

  MutexCore* core() const { return core_; }
  /// Holds `core` (counted); replaces any core held before.
  void setCore(MutexCore* core);

 private:
  MutexCore* core_ = nullptr;  ///< counted
};

class MutexClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit MutexClass(DispatchTable* classTable);
  ~MutexClass() override;

  // The Toplevel's table of script objects for cores shared between
  // isolates (one class object per Toplevel holds it). Held weakly: an
  // object nobody uses may die, and its entry goes with it.
  ScriptObject* findShared(const void* core);
  /// Enters `object` unless `core` has a live entry; answers the entry.
  ScriptObject* rememberShared(const void* core, ScriptObject* object);
  // The table of objects copied into messages, by the copy's sequence id.
  ScriptObject* findCopied(uint64_t sequence);
  ScriptObject* rememberCopied(uint64_t sequence, ScriptObject* object);
  bool trace(GC* gc, size_t cursor) override;

 private:
  std::unordered_map<const void*, GCWeakRef*> shared_;  ///< the cells are traced
  std::unordered_map<uint64_t, GCWeakRef*> copied_;     ///< likewise
  void* barrierField_ = nullptr;                        ///< where entries announce themselves to the barrier
};

/// The object of `toplevel` that stands for `core`, or null.
ScriptObject* findSharedObject(Toplevel* toplevel, const void* core);
/// Enters `object` for `core` unless one is there; answers the stored object.
ScriptObject* rememberSharedObject(Toplevel* toplevel, const void* core, ScriptObject* object);
/// The same for objects copied into a message, keyed by the copy's sequence
/// id: one copy gives one object per toplevel, however often it is read.
ScriptObject* findCopiedObject(Toplevel* toplevel, uint64_t sequence);
ScriptObject* rememberCopiedObject(Toplevel* toplevel, uint64_t sequence, ScriptObject* object);

/// Compares the native-order word at `address` of `domain`'s memory with
/// `expected` and stores `value` when they are equal, as one atomic step
/// with a full barrier; answers the word the exchange found (`expected`
/// exactly when it stored). RangeError 1506 for an address that is not a
/// multiple of 4 or leaves no whole word inside the memory.
int32_t domainCompareAndSwap32(Toplevel* toplevel, DomainEnvironment* domain, uint32_t address, int32_t expected,
                               int32_t value);

class ConditionObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  ConditionObject(DispatchTable* table, ScriptObject* delegate);
  ~ConditionObject() override;

  ConditionCore* core() const { return core_; }
  void setCore(ConditionCore* core);
  /// The Mutex given to the constructor; null in a condition that arrived
  /// from another isolate until `mutex` is first read.
  MutexObject* mutexObject() const { return mutex_; }
  void setMutexObject(MutexObject* mutex);

  bool trace(GC* gc, size_t cursor) override;

 private:
  MutexObject* mutex_ = nullptr;  ///< collected; written through the barrier
  ConditionCore* core_ = nullptr;  ///< counted
};

class ConditionClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ConditionClass(DispatchTable* classTable);
};

}  // namespace qz
