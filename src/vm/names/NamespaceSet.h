#pragma once
// An immutable list of namespaces that an unqualified name is looked up in.
// Built once (by the constant pool or from one namespace), never changed
// after it has been handed out.
//
// Invariant: bit 0 of the count word is set when some entry is the unnamed
// public namespace (Namespace::isPublic). Entries are counted references.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/VmFwd.h"

namespace qz {

class NamespaceSet : public FinalizableObject {
 public:
  /// A set of `count` empty entries for the builder to fill with
  /// setNamespaceAt. Call only while `gc` is entered.
  static NamespaceSet* create(GC* gc, uint32_t count);
  /// A set of the one namespace `ns` (not null).
  static NamespaceSet* create(GC* gc, Namespace* ns);

  /// Entries are left to the sweep; counted references never stop a set
  /// from being collected.
  ~NamespaceSet() override = default;
  /// Marks each entry.
  bool trace(GC* gc, size_t cursor) override;

  uint32_t count() const { return countAndFlags_ >> 1; }
  bool containsPublic() const { return (countAndFlags_ & 1) != 0; }
  /// Entry `index` (below count()); may be null while the set is being built.
  Namespace* namespaceAt(uint32_t index) const;
  /// Builder only: stores entry `index` and notes a public namespace.
  void setNamespaceAt(uint32_t index, Namespace* ns);

 private:
  explicit NamespaceSet(uint32_t count) : countAndFlags_(count << 1) {}
  uintptr_t* entries() { return reinterpret_cast<uintptr_t*>(this + 1); }
  const uintptr_t* entries() const { return reinterpret_cast<const uintptr_t*>(this + 1); }

  uint32_t countAndFlags_;  ///< count << 1 | contains-public bit; entries follow the object
};

/// Largest count a set may hold (the count word keeps one bit for the flag).
constexpr uint32_t kMaxNamespaceSetCount = 0x7FFFFFFFu;

}  // namespace qz
