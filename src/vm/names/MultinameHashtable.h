#pragma once
// An open-addressing table from (local name, namespace) to a value word,
// aware of API versions and of names bound in several namespaces. It holds
// the bindings of every Traits and the definition tables of every domain.
//
// The hash is the name's address alone, so one name bound in several
// namespaces occupies several slots on one probe path. A key (N, S) matches a
// slot (n, s) when n == N and either s == S, or s and S have the same URI and
// kind, the kind is public, and S's API version is at least the lowest
// version the slot was bound under.
//
// Invariant: capacity is a power of two, at least 2; size < capacity (the
// table grows at a load of 0.8 before inserting). Slots are never removed.
// Values are binding words (stored plainly) or collected object pointers
// (stored through the pointer barrier), chosen at construction.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/names/ApiVersions.h"
#include "vm/core/VmFwd.h"

namespace qz {

class MultinameHashtable : public FinalizableObject {
 public:
  /// What the value word holds.
  enum class ValueKind : uint32_t {
    BindingWord,     ///< a binding word; 0 is none (Traits bindings)
    ObjectPointer,   ///< a collected object pointer (domain definitions)
  };

  /// One slot of the storage. name 0 marks an empty slot.
  struct Slot {
    uintptr_t name;         ///< counted String
    uintptr_t ns;           ///< counted Namespace
    uintptr_t value;        ///< binding word or object pointer
    uintptr_t versionWord;  ///< lowest API version seen << 1 | bound-under-several-URIs bit
  };

  /// Value of the ambiguous slot.
  static constexpr uintptr_t kAmbiguousValue = ~uintptr_t{0};
  /// Version word of a new slot: version 83, above every version in use.
  static constexpr uintptr_t kInitialVersionWord = uintptr_t{kApiVersionNone} << 1;

  /// A table of at least `capacity` slots (rounded up to a power of two, at
  /// least 2). Call only while `gc` is entered.
  static MultinameHashtable* create(GC* gc, int32_t capacity, ValueKind kind = ValueKind::BindingWord);

  ~MultinameHashtable() override = default;
  /// Marks the storage.
  bool trace(GC* gc, size_t cursor) override;

  /// Binds (name, ns) to `value`; may grow the table first. `name` and `ns`
  /// are interned and not null.
  void put(String* name, Namespace* ns, uintptr_t value);
  /// The value bound to (name, ns), or 0.
  uintptr_t get(String* name, Namespace* ns) const;
  /// The slot bound to `name` in `set`: the slot found, notFoundSlot() (value
  /// 0) or ambiguousSlot() (value all ones).
  const Slot* get(String* name, const NamespaceSet* set) const;
  /// With a set: the set lookup, its value and (when found) its namespace;
  /// otherwise the lookup in the single namespace. `*outNs` (optional) is
  /// null when nothing was found.
  uintptr_t get(const Multiname& name, Namespace** outNs) const;
  /// The first slot in storage order with `name`: its value and namespace;
  /// 0 and null when none.
  uintptr_t getName(String* name, Namespace** outNs) const;

  /// Enumeration: the smallest occupied slot at or after `index`, plus 1; 0
  /// when none. Start at 0; read slot (result - 1).
  int32_t nextIndex(int32_t index) const;
  String* nameAt(int32_t slot) const;
  Namespace* namespaceAt(int32_t slot) const;
  uintptr_t valueAt(int32_t slot) const;

  int32_t size() const { return size_; }
  int32_t capacity() const { return capacity_; }
  ValueKind valueKind() const { return kind_; }

  static const Slot* notFoundSlot();
  static const Slot* ambiguousSlot();

 private:
  class Storage;
  MultinameHashtable(int32_t capacity, ValueKind kind) : capacity_(capacity), kind_(kind) {}
  void grow();
  const Slot* slots() const;
  Slot* slots();

  BarrierPointer<Storage> storage_;  ///< owned; replaced (old freed at once) on growth
  int32_t size_ = 0;                 ///< occupied slots
  int32_t capacity_ = 0;             ///< slots, a power of two
  ValueKind kind_;                   ///< set at construction
};

}  // namespace qz
