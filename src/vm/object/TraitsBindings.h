#pragma once
// TraitsBindings: the table every property access consults. For one Traits
// it maps (name, namespace) keys to binding words (which name is a slot and
// where it lies, which is a method or accessor and under which dispatch id),
// and, once the type is resolved, carries the slot array (declared type and
// slot binding word per slot index) and the method array (MethodInfo per
// dispatch id).
//
// Lookups walk the chain of base bindings. A new TraitsBindings copies its
// base's slot and method arrays in front of its own, so slot index i and
// dispatch id d mean the same thing in every subtype.
//
// Held weakly by its Traits and rebuilt when collected; while in use the
// core's bindings cache keeps the recently built ones alive.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/VmFwd.h"
#include "vm/core/MetadataCache.h"

namespace qz {

/// Binding word: low 3 bits the kind, the rest (value >> 3) the dispatch id
/// or slot index. The setter of an accessor pair has dispatch id + 1.
using Binding = uint32_t;

enum class BindingKind : uint8_t {
  None = 0,       ///< no binding: dynamic lookup
  Method = 1,
  VarSlot = 2,
  ConstSlot = 3,
  Unused = 4,     ///< never produced here; reading through it gives undefined
  Getter = 5,
  Setter = 6,
  GetSet = 7,
};

inline BindingKind bindingKind(Binding b) { return static_cast<BindingKind>(b & 7); }
inline uint32_t bindingId(Binding b) { return b >> 3; }
inline Binding makeBinding(BindingKind kind, uint32_t id) { return (id << 3) | static_cast<uint32_t>(kind); }
inline bool isSlotBinding(Binding b) { return bindingKind(b) == BindingKind::VarSlot || bindingKind(b) == BindingKind::ConstSlot; }
inline bool isAccessorBinding(Binding b) { return (b & 7) >= 5; }
inline bool hasGetter(Binding b) { return bindingKind(b) == BindingKind::Getter || bindingKind(b) == BindingKind::GetSet; }
inline bool hasSetter(Binding b) { return bindingKind(b) == BindingKind::Setter || bindingKind(b) == BindingKind::GetSet; }

/// How a declared slot stores its value.
enum class SlotStorageKind : uint8_t {
  Value = 0,      ///< a whole ScriptValue
  String = 1,
  Namespace = 2,
  Object = 3,
  Int = 4,
  Uint = 5,
  Boolean = 6,    ///< 0 or 1 in 4 bytes
  Double = 7,
  Float = 8,
};

/// Slot binding word: bits 0-3 the storage kind, bits 4-31 the position in
/// the object in 4-byte units.
inline SlotStorageKind slotStorageKind(uint32_t slotWord) { return static_cast<SlotStorageKind>(slotWord & 15); }
inline uint32_t slotByteOffset(uint32_t slotWord) { return (slotWord >> 4) * 4; }
inline uint32_t makeSlotWord(uint32_t byteOffset, SlotStorageKind kind) {
  return ((byteOffset / 4) << 4) | static_cast<uint32_t>(kind);
}
/// A slot binding word with its position turned into bytes (bits 4-31) and
/// the kind kept (bits 0-3), as the dispatch table keeps its first slots'
/// words: the inline slot paths add the offset without scaling it. 0 for a
/// slot too far into its object to say so in 28 bits.
inline uint32_t slotAccessWord(uint32_t slotWord) {
  uint32_t offset = slotByteOffset(slotWord);
  return offset < (1u << 28) ? (offset << 4) | (slotWord & 15) : 0;
}
/// Storage kind for a slot of declared type `type` (null: the any type).
SlotStorageKind slotStorageKindFor(const Traits* type);
/// Kinds 0 to 3 hold references that tracing and clean-up must see.
inline bool isReferenceStorage(SlotStorageKind k) { return static_cast<uint32_t>(k) <= 3; }

/// One declared slot of a resolved type.
struct SlotEntry {
  Traits* type;      ///< declared type; null for the any type
  uint32_t binding;  ///< slot binding word
};

class TraitsBindings : public MetadataCacheItem {
 public:
  /// Builds the bindings of `traits` from its trait records, with the slot
  /// and method arrays when `withArrays` (laying out the slots), stores the
  /// weak reference in the Traits and registers the result with the core's
  /// bindings cache. May raise VerifyError 1053, 1057 or 1107.
  static TraitsBindings* build(Traits* traits, Toplevel* toplevel, bool withArrays);
  /// Allocates; with arrays, room for `slotCount` slots and `methodCount`
  /// methods, the base's entries copied in front.
  static TraitsBindings* create(GC* gc, Traits* owner, TraitsBindings* base, MultinameHashtable* map,
                                uint32_t slotCount, uint32_t methodCount, bool withArrays);
  ~TraitsBindings() override;
  bool trace(GC* gc, size_t cursor) override;

  Traits* owner() const { return owner_; }
  TraitsBindings* base() const { return base_; }
  MultinameHashtable* map() const { return map_; }
  uint32_t slotCount() const { return slotCount_; }
  uint32_t methodCount() const { return methodCount_; }
  /// Bytes of the declared slots of this type and its bases; a multiple of 8.
  uint32_t slotAreaSize() const { return slotAreaSize_; }
  bool hasArrays() const { return hasArrays_ != 0; }

  /// Slot and method arrays; only when hasArrays().
  const SlotEntry& slot(uint32_t index) const { return slots()[index]; }
  Traits* slotType(uint32_t index) const { return slots()[index].type; }
  uint32_t slotBinding(uint32_t index) const { return slots()[index].binding; }
  const SlotEntry& slotEntry(uint32_t index) const { return slots()[index]; }
  MethodInfo* method(uint32_t dispatchId) const { return methods()[dispatchId]; }

  /// Binding of the first level of the chain whose map holds the key; 0 when none.
  Binding findBinding(String* name, Namespace* ns) const;
  /// Binding from the first level holding `name` under any of the `count`
  /// namespaces of a set; `matched` receives the namespace (may be null).
  Binding findInSet(String* name, Namespace* const* set, uint32_t count, Namespace** matched) const;
  /// Binding of the first entry of the first level holding `name` under any
  /// namespace (the verifier's lookup); `matched` receives the namespace.
  Binding findByName(String* name, Namespace** matched) const;
  /// Whether `traits` may use the slot ids written in its records: every
  /// base level that has slots comes from the same pool.
  static bool slotIdsTrusted(const Traits* traits, const TraitsBindings* base);
  /// Binding from the first level holding `name` under any namespace of
  /// `set`; `matched` receives the namespace (may be null).
  Binding findInSet(String* name, const NamespaceSet* set, Namespace** matched) const;
  /// For a plain name (not attribute, run-time namespace or run-time name,
  /// with a name and a namespace): the binding from the first level holding
  /// it through any of its namespaces, and the declaring type in
  /// `declarer` (moved up the bases while a protected binding is inherited
  /// unchanged). 0 and null when none.
  Binding findByMultiname(const Multiname& name, Traits** declarer) const;
  /// Calls `fn(ctx, name, ns, binding)` for each entry of this level's map.
  void forEachOwnBinding(void (*fn)(void* ctx, String* name, Namespace* ns, Binding b), void* ctx) const;

  /// Adds, under the interface's keys, the public bindings that implement
  /// the methods and accessors of `iface` when not already bound.
  void addInterfaceBindings(Traits* iface);
  /// Signature compatibility of an override. True when compatible.
  static bool checkOverride(TraitsBindings* tb, Toplevel* toplevel, MethodInfo* virt, MethodInfo* over);
  /// True when every binding of every interface of the owner is matched.
  bool checkInterfacesImplemented(Toplevel* toplevel);

 private:
  friend class Traits;
  friend struct TraitsBindingsBuilder;
  TraitsBindings(Traits* owner, TraitsBindings* base, MultinameHashtable* map, uint32_t slotCount,
                 uint32_t methodCount, bool withArrays);
  bool implements(TraitsBindings* ib, Toplevel* toplevel, Binding wanted, Binding found);
  SlotEntry* slots() const { return reinterpret_cast<SlotEntry*>(const_cast<TraitsBindings*>(this) + 1); }
  MethodInfo** methods() const { return reinterpret_cast<MethodInfo**>(slots() + slotCount_); }

  Traits* owner_;              ///< traced
  TraitsBindings* base_;       ///< traced
  MultinameHashtable* map_;      ///< traced
  uint32_t slotCount_;
  uint32_t methodCount_;
  uint32_t slotAreaSize_ = 0;
  uint32_t hasArrays_;
  // Followed, with arrays, by SlotEntry[slotCount_] and MethodInfo*[methodCount_].
};

}  // namespace qz
