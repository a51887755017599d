#pragma once
// Interface dispatch. Every DispatchTable has seven interface entries; the
// interface method whose MethodInfo address (its id, "iid") is i modulo 7
// goes through entry i. An entry is, after its first use, the implementing
// MethodEnv, or a conflict stub that picks by iid among the methods sharing
// the entry; before that it is the table's resolve stub.
//
// Every entry's second word is its call function: a MethodEnv's entry word,
// or the stub's (entry, argc, area, iid) function. The lookup tells the
// three kinds apart by that word.
//
// Everything runs on the core's thread; calls run script and may raise.

#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// A stub's call function.
using InterfaceCallFunction = uint64_t (*)(void* entry, int32_t argc, uint64_t* area, MethodInfo* iid);

/// The entry index of interface method `iid`.
inline uint32_t interfaceSlotOf(const MethodInfo* iid) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(iid) % 7u);
}

/// The common head of the two stub kinds: the call function in the second
/// word, where a MethodEnv keeps its entry word.
class InterfaceStub : public FinalizableObject {
 public:
  InterfaceCallFunction callFunction() const { return call_; }

 protected:
  explicit InterfaceStub(InterfaceCallFunction call) : call_(call) {}
  InterfaceCallFunction call_;
};

/// Shared by the seven entries of one table until they are resolved.
class InterfaceResolveStub : public InterfaceStub {
 public:
  static InterfaceResolveStub* create(GC* gc, DispatchTable* table);
  ~InterfaceResolveStub() override;
  bool trace(GC* gc, size_t cursor) override;
  DispatchTable* table() const { return table_; }

 private:
  explicit InterfaceResolveStub(DispatchTable* table);
  DispatchTable* table_;  ///< traced
};

/// Several interface methods of one entry: pairs {iid, dispatch id} sorted
/// by iid (unsigned).
class InterfaceConflictStub : public InterfaceStub {
 public:
  struct Pair {
    uintptr_t iid;
    uint64_t dispatchId;
  };
  /// Copies `count` (>= 2) pairs and sorts them by iid.
  static InterfaceConflictStub* create(GC* gc, const Pair* pairs, uint32_t count);
  ~InterfaceConflictStub() override;
  uint32_t count() const { return count_; }
  const Pair& pair(uint32_t i) const { return pairs()[i]; }
  /// Dispatch id of the first pair whose iid is not below `iid`.
  uint32_t findDispatchId(const MethodInfo* iid) const;

 private:
  explicit InterfaceConflictStub(uint32_t count);
  Pair* pairs() const { return reinterpret_cast<Pair*>(const_cast<InterfaceConflictStub*>(this) + 1); }
  uint32_t count_;
  // followed by count_ pairs
};

/// Sorts pairs by iid: Shell sort over Tokuda's gaps (1, 4, 9, 20, 46, ...).
void sortInterfacePairs(InterfaceConflictStub::Pair* pairs, uint32_t count);

/// Stores a new resolve stub into the seven entries of `table`.
void installInterfaceResolveStub(DispatchTable* table);

/// Resolves entry (iid mod 7) of the stub's table: from the table's own
/// interfaces, else inherited from its bases. Returns the entry word.
uintptr_t resolveInterfaceEntry(InterfaceResolveStub* stub, MethodInfo* iid);

/// Calls interface method `iid` on the receiver in area[0] (an object
/// address) through its table's entry. Runs script.
uint64_t callInterfaceMethod(MethodInfo* iid, int32_t argc, uint64_t* area);

/// The environment implementing `iid` for `object` (compiled code then
/// calls its native form). Resolves the entry on first use.
MethodEnv* aotFindInterfaceMethod(CallFrame* frame, MethodInfo* iid, ScriptObject* object);

/// The call function word of an entry (see above).
inline void* interfaceEntryCallWord(uintptr_t entry) { return *reinterpret_cast<void* const*>(entry + sizeof(void*)); }

}  // namespace qz
