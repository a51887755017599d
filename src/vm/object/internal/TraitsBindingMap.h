#pragma once
// The (name, namespace) -> binding-word map of one TraitsBindings level.
// Keys are interned, so they compare by pointer. Entries keep insertion
// order: the verifier's by-name lookup answers with the first entry.
//
// NOTE: a private stand-in until the shared multiname hash table can take
// its place; it offers only what the bindings use.

#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/VmFwd.h"

namespace qz {

class TraitsBindingMap : public FinalizableObject {
 public:
  struct Entry {
    String* name;      ///< interned, pinned by its pool
    Namespace* ns;     ///< interned
    uint32_t value;
  };

  /// A map with room for 2^sizeBits entries before it grows.
  static TraitsBindingMap* create(GC* gc, uint32_t sizeBits);
  bool trace(GC* gc, size_t cursor) override;

  /// The value stored under the key; 0 when absent.
  uint32_t get(String* name, Namespace* ns) const;
  bool contains(String* name, Namespace* ns) const { return find(name, ns) >= 0; }
  /// Stores or replaces.
  void put(String* name, Namespace* ns, uint32_t value);
  uint32_t size() const { return count_; }
  const Entry& at(uint32_t i) const { return entries()[i]; }

 private:
  struct Store;  // GC block: entries, then the hash index
  TraitsBindingMap() = default;
  int32_t find(String* name, Namespace* ns) const;
  Entry* entries() const;
  void grow();

  Store* store_ = nullptr;  ///< traced; replaced on growth
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;   ///< entries before growth; the index has twice as many buckets
};

}  // namespace qz
