#pragma once
// Scope type chains and scope chains: the captured outer scope of a method
// environment. A ScopeTypeChain says which types the captured scopes have
// (and which are with-scopes); a ScopeChain holds the scope values themselves
// together with the dispatch table and block environment the methods run in.
//
// Both are collected objects with an exact trace and trailing entries. Their
// sizes never change after creation; only a ScopeChain's values are written
// later (setScope), through the counted value barrier.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// One scope entry as the verifier and compiled code describe it.
struct ScopeTypeEntry {
  Traits* traits = nullptr;  ///< the scope value's type; null for the any type
  bool isWith = false;       ///< a with-scope (searched dynamically)
};

/// The verifier's view of a frame's scope stack.
struct ScopeFrameState {
  uint32_t scopeDepth = 0;              ///< scope entries currently pushed
  uint32_t firstScope = 0;              ///< index of the first scope entry in `entries`
  const ScopeTypeEntry* entries = nullptr;
};

/// Types of the scopes a method captures. Invariant: size <= fullSize <=
/// size + 1 for chains made by create() (the trailing extra entry only
/// counts in fullSize); entries are Traits words with bit 0 set for a
/// with-scope.
class ScopeTypeChain : public FinalizableObject {
 public:
  /// Chains of up to this many scopes are built without heap allocation.
  static constexpr uint32_t kStackEntries = 250;

  /// size = list length - 1, fullSize = list length; `list` is
  /// null-terminated and its last entry is the extra one. Call while `gc`
  /// is entered.
  static ScopeTypeChain* createFromList(GC* gc, Traits* traits, Traits* const* list);
  /// The outer chain's first size() entries, then `n` entries, then the
  /// extras that are given. size = outer size + n + (extra1 ? 1 : 0);
  /// fullSize = size + (extra2 ? 1 : 0).
  static ScopeTypeChain* create(GC* gc, Traits* traits, const ScopeTypeChain* outer, uint32_t n,
                                const ScopeTypeEntry* entries, Traits* extra1, Traits* extra2);
  /// create() with the frame's current scope entries.
  static ScopeTypeChain* createForFrame(GC* gc, Traits* traits, const ScopeTypeChain* outer,
                                        const ScopeFrameState& frame, Traits* extra1, Traits* extra2);
  /// create() where the last `withCount` of the `n` types are with-scopes.
  static ScopeTypeChain* createFromTypes(GC* gc, Traits* traits, const ScopeTypeChain* outer, uint32_t n,
                                         Traits* const* types, uint32_t withCount, Traits* extra1, Traits* extra2);
  /// `chain` itself when it already has `traits`, else a copy with them.
  static ScopeTypeChain* cloneWithTraits(ScopeTypeChain* chain, Traits* traits);
  /// Same object, or same size, full size, traits and full-size entries.
  static bool equals(const ScopeTypeChain* a, const ScopeTypeChain* b);

  ~ScopeTypeChain() override;
  bool trace(GC* gc, size_t cursor) override;

  uint32_t size() const { return size_; }
  uint32_t fullSize() const { return fullSize_; }
  /// The type whose methods capture this chain.
  Traits* traits() const { return traits_.get(); }
  /// Entry `i` (< fullSize()): its type and its with flag.
  Traits* scopeTraitsAt(uint32_t i) const { return reinterpret_cast<Traits*>(entries()[i] & ~uintptr_t{1}); }
  bool isWithAt(uint32_t i) const { return (entries()[i] & 1) != 0; }
  uintptr_t entryWord(uint32_t i) const { return entries()[i]; }

 private:
  ScopeTypeChain(uint32_t size, uint32_t fullSize, Traits* traits);
  static ScopeTypeChain* allocate(GC* gc, uint32_t size, uint32_t fullSize, Traits* traits);
  uintptr_t* entries() { return reinterpret_cast<uintptr_t*>(this + 1); }
  const uintptr_t* entries() const { return reinterpret_cast<const uintptr_t*>(this + 1); }

  uint32_t size_;                   ///< captured scopes
  uint32_t fullSize_;               ///< size_ plus the trailing extra entry
  BarrierPointer<Traits> traits_;   ///< the capturing type
  // followed by fullSize_ entry words (Traits pointers, bit 0: with-scope)
};

/// The scope values a method environment closes over. Invariant: it holds
/// exactly scopeTypes()->size() values.
class ScopeChain : public FinalizableObject {
 public:
  /// A chain for `types` whose first (outer types' size) values are copied
  /// from `outer` (when given); the rest are zero words until setScope.
  static ScopeChain* allocate(GC* gc, DispatchTable* table, LoadedAbc* abc, ScopeTypeChain* types,
                              const ScopeChain* outer, Namespace* defaultXmlNamespace);
  /// A chain whose default XML namespace is the public namespace of the
  /// core's current API version (the core uses it for script environments).
  static ScopeChain* createForDispatchTable(VmCore* core, const ScopeChain* outer, DispatchTable* table,
                                            ScopeTypeChain* types);
  /// `chain` itself when `table` and `abc` are already its own; otherwise a
  /// new chain over `types` (or the chain's types cloned for the table's
  /// traits) with the same default XML namespace and the first values copied.
  static ScopeChain* cloneWithNewTable(ScopeChain* chain, DispatchTable* table, LoadedAbc* abc,
                                       ScopeTypeChain* types);

  ~ScopeChain() override;
  bool trace(GC* gc, size_t cursor) override;

  DispatchTable* dispatchTable() const { return table_.get(); }
  LoadedAbc* abc() const { return abc_.get(); }
  ScopeTypeChain* scopeTypes() const { return types_.get(); }
  Namespace* defaultXmlNamespace() const { return dxns_.get(); }
  void setDefaultXmlNamespace(Namespace* ns);
  /// The dispatch table's toplevel.
  Toplevel* toplevel() const;

  uint32_t size() const { return size_; }
  ScriptValue scope(uint32_t i) const { return i < size_ ? values()[i] : kUndefinedValue; }
  /// Stores scope value `i` (< size()) with the counted value barrier.
  void setScope(uint32_t i, ScriptValue value);

 private:
  ScopeChain(DispatchTable* table, LoadedAbc* abc, ScopeTypeChain* types, Namespace* dxns);
  ScriptValue* values() { return reinterpret_cast<ScriptValue*>(this + 1); }
  const ScriptValue* values() const { return reinterpret_cast<const ScriptValue*>(this + 1); }

  BarrierPointer<DispatchTable> table_;     ///< declaring class's table
  BarrierPointer<LoadedAbc> abc_;           ///< the block environment the methods run in
  BarrierPointer<ScopeTypeChain> types_;    ///< types of the values
  CountedBarrierPointer<Namespace> dxns_;   ///< default XML namespace (counted)
  uint32_t size_;                           ///< = types_->size()
  // followed by size_ ScriptValues (counted value slots)
};

}  // namespace qz
