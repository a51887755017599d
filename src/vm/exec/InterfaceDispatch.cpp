/*
 * Resolves interface method calls lazily, one table slot at a time. Tables start with a shared
 * resolve stub; the first call through a slot matches the class's bindings against its interfaces
 * by name, or walks up the base chain, and overwrites the slot. Later calls then reach a MethodEnv
 * directly, or a conflict stub that bisects its pairs by iid. Both the calling path and the lookup
 * that only returns an environment depend on reading an entry's second word before deciding what
 * the entry is.
 */
#include "vm/exec/InterfaceDispatch.h"

#include <vector>

#include "vm/object/DispatchTable.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/InvokeEntries.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

namespace {

uint64_t resolveAndCall(void* entry, int32_t argc, uint64_t* area, MethodInfo* iid);
uint64_t searchAndCall(void* entry, int32_t argc, uint64_t* area, MethodInfo* iid);

// A zero entry must be tested first, because reading the call word dereferences the entry.
bool isResolveStub(uintptr_t w) {
  return w && interfaceEntryCallWord(w) == reinterpret_cast<void*>(&resolveAndCall);
}
bool isConflictStub(uintptr_t w) {
  return w && interfaceEntryCallWord(w) == reinterpret_cast<void*>(&searchAndCall);
}

// One match found while filling a slot: the interface method's address, and the index of the
// implementing method in the class's dispatch table. That index comes from the class's binding,
// not from the interface's.
struct Candidate {
  uintptr_t iid;
  uint32_t dispatchId;
};

struct CollectContext {
  TraitsBindings* interfaceBindings;
  TraitsBindings* classBindings;
  uint32_t slot;
  std::vector<Candidate>* out;
};

// Matches one interface binding with the class's binding of the same name and namespace. An
// accessor pair takes two consecutive ids, the getter at id and the setter at id + 1. If the
// interface has a GetSet at id 4 and the class binds the name at id 10, method 4 maps to dispatch
// id 10 and method 5 to 11. Each half is kept only if its own address falls into the wanted slot,
// so the two halves often end up in different slots.
void collectFromBinding(void* ctx, String* name, Namespace* ns, Binding b) {
  auto* c = static_cast<CollectContext*>(ctx);
  BindingKind kind = bindingKind(b);
  bool getterLike = kind == BindingKind::Method || kind == BindingKind::Getter || kind == BindingKind::GetSet;
  bool setterLike = kind == BindingKind::GetSet || kind == BindingKind::Setter;
  if (!getterLike && !setterLike) return;
  Binding own = c->classBindings->findBinding(name, ns);
  // A class that does not bind the name has no implementation to offer.
  if (bindingKind(own) == BindingKind::None) return;
  uint32_t id = bindingId(b);
  uint32_t methods = c->interfaceBindings->methodCount();
  if (getterLike && id < methods) {
    MethodInfo* m = c->interfaceBindings->method(id);
    if (m && interfaceSlotOf(m) == c->slot) c->out->push_back({reinterpret_cast<uintptr_t>(m), bindingId(own)});
  }
  if (setterLike && id + 1 < methods) {
    MethodInfo* m = c->interfaceBindings->method(id + 1);
    if (m && interfaceSlotOf(m) == c->slot) {
      c->out->push_back({reinterpret_cast<uintptr_t>(m), bindingId(own) + 1});
    }
  }
}

/// The candidates of entry `slot` from the interfaces `table`'s type lists.
void collectInterfaceCandidates(DispatchTable* table, uint32_t slot, std::vector<Candidate>* out) {
  Traits* t = table->traits();
  // A type that only inherits its interfaces takes its entries from its base.
  if (!t || !t->hasFlag(kTraitsOwnInterfaces)) return;
  Traits* const* interfaces = t->interfaces();
  // The interface list ends with a null pointer, so an empty list has null as its first element.
  if (!interfaces || !interfaces[0]) return;
  Toplevel* top = table->toplevel();
  TraitsBindings* own = t->getBindings(top);
  for (Traits* const* it = interfaces; *it; ++it) {
    if (!(*it)->isInterface()) continue;
    TraitsBindings* ib = (*it)->getBindings(top);
    if (!ib || !ib->hasArrays()) continue;
    CollectContext ctx{ib, own, slot, out};
    ib->forEachOwnBinding(&collectFromBinding, &ctx);
  }
}

// Fills the slot from the interfaces the type itself lists. False means the slot was left as it
// was, and the caller then looks to the base tables.
bool buildInterfaceEntry(DispatchTable* table, uint32_t slot) {
  std::vector<Candidate> candidates;
  collectInterfaceCandidates(table, slot, &candidates);
  if (candidates.empty()) return false;
  uintptr_t entry;
  // A single candidate needs no iid search, so its environment is stored directly and later calls
  // skip the stub.
  if (candidates.size() == 1) {
    entry = reinterpret_cast<uintptr_t>(table->methodEnv(candidates[0].dispatchId));
    if (!entry) return false;
  } else {
    // Newest first, as the candidate list is built.
    std::vector<InterfaceConflictStub::Pair> pairs;
    pairs.reserve(candidates.size());
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) pairs.push_back({it->iid, it->dispatchId});
    entry = reinterpret_cast<uintptr_t>(
        InterfaceConflictStub::create(table->gc(), pairs.data(), static_cast<uint32_t>(pairs.size())));
  }
  table->setInterfaceSlot(slot, entry);
  return true;
}

// Climbs until a base has a resolved entry or can build one, then hands that entry down through
// every table passed. Say C extends B extends A and only A lists the interface, with the method at
// id 5: B receives its own environment 5, then C receives its own. If the chain ends without an
// entry, the slots keep their resolve stubs and resolveInterfaceEntry raises.
void inheritInterfaceEntry(DispatchTable* table, uint32_t slot) {
  std::vector<DispatchTable*> pending;
  pending.reserve(128);
  pending.push_back(table);
  DispatchTable* base = table->base();
  while (base && isResolveStub(base->interfaceSlot(slot)) && !buildInterfaceEntry(base, slot)) {
    pending.push_back(base);
    base = base->base();
  }
  // From the deepest pending table up: take the base's entry, mapping a
  // base environment to the derived table's override at the same id.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    DispatchTable* t = *it;
    DispatchTable* b = t->base();
    if (!b) continue;
    uintptr_t entry = b->interfaceSlot(slot);
    if (isResolveStub(entry)) continue;
    // A conflict stub is shared unchanged: it holds dispatch ids, which are looked up in the
    // receiver's own table, so overrides are still found.
    if (!isConflictStub(entry)) {
      for (uint32_t id = 0; id < b->methodCount(); ++id) {
        if (reinterpret_cast<uintptr_t>(b->methodEnv(id)) == entry) {
          if (id < t->methodCount() && t->methodEnv(id)) entry = reinterpret_cast<uintptr_t>(t->methodEnv(id));
          break;
        }
      }
    }
    t->setInterfaceSlot(slot, entry);
  }
}

// Clears the tag bits, so a plain object address and a tagged object value both work.
DispatchTable* receiverTable(uint64_t receiverWord) {
  auto* object = reinterpret_cast<ScriptObject*>(receiverWord & ~kTagMask);
  if (!object) {
    if (VmCore* core = VmCore::currentCore()) throwError(core, ErrorId::NullObjectReference);
  }
  return object->dispatchTable();
}

// Stubs take the iid as a fourth argument and environments do not, so the call word has to be
// compared before it is called.
uint64_t callEntry(uintptr_t entry, int32_t argc, uint64_t* area, MethodInfo* iid) {
  void* call = interfaceEntryCallWord(entry);
  if (call == reinterpret_cast<void*>(&resolveAndCall) || call == reinterpret_cast<void*>(&searchAndCall)) {
    return reinterpret_cast<InterfaceCallFunction>(call)(reinterpret_cast<void*>(entry), argc, area, iid);
  }
  return callEnvironmentUnboxed(reinterpret_cast<MethodEnv*>(entry), argc, area);
}

// Cannot loop: resolveInterfaceEntry either returns an entry that is no resolve stub or raises.
uint64_t resolveAndCall(void* entry, int32_t argc, uint64_t* area, MethodInfo* iid) {
  uintptr_t resolved = resolveInterfaceEntry(static_cast<InterfaceResolveStub*>(entry), iid);
  return callEntry(resolved, argc, area, iid);
}

uint64_t searchAndCall(void* entry, int32_t argc, uint64_t* area, MethodInfo* iid) {
  uint32_t id = static_cast<InterfaceConflictStub*>(entry)->findDispatchId(iid);
  // Uses the receiver's table, since the stub may have been inherited from a base class.
  MethodEnv* env = receiverTable(area[0])->methodEnv(id);
  return callEnvironmentUnboxed(env, argc, area);
}

}  // namespace

// ---- stubs ---------------------------------------------------------------------------------

InterfaceResolveStub::InterfaceResolveStub(DispatchTable* table) : InterfaceStub(&resolveAndCall), table_(table) {}

InterfaceResolveStub::~InterfaceResolveStub() = default;

InterfaceResolveStub* InterfaceResolveStub::create(GC* gc, DispatchTable* table) {
  return new (gc, ExactTrace) InterfaceResolveStub(table);
}

bool InterfaceResolveStub::trace(GC* gc, size_t /*cursor*/) {
  if (table_) gc->shadeObject(table_);
  return false;
}

InterfaceConflictStub::InterfaceConflictStub(uint32_t count) : InterfaceStub(&searchAndCall), count_(count) {}

InterfaceConflictStub::~InterfaceConflictStub() = default;

InterfaceConflictStub* InterfaceConflictStub::create(GC* gc, const Pair* pairs, uint32_t count) {
  // No pointers worth tracing: iids are addresses of interface methods that
  // their interface types keep alive, and dispatch ids are numbers.
  auto* stub = new (gc, 0, sizeof(Pair) * count) InterfaceConflictStub(count);
  // The pairs lie directly behind the object in the extra bytes requested at allocation. They must
  // be sorted before the stub is used, because findDispatchId bisects them.
  for (uint32_t i = 0; i < count; ++i) stub->pairs()[i] = pairs[i];
  sortInterfacePairs(stub->pairs(), count);
  return stub;
}

// Lower-bound search. With iids 112, 224 and 336 and key 224, mid 1 is not below the key, so hi
// becomes 1; mid 0 is below it, so lo becomes 1 and pair 1 is the answer.
uint32_t InterfaceConflictStub::findDispatchId(const MethodInfo* iid) const {
  uintptr_t key = reinterpret_cast<uintptr_t>(iid);
  uint32_t lo = 0, hi = count_;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (pairs()[mid].iid < key) lo = mid + 1;
    else hi = mid;
  }
  // Callers only ask for iids the stub holds; stay inside the pairs anyway.
  if (lo >= count_) lo = count_ - 1;
  return static_cast<uint32_t>(pairs()[lo].dispatchId);
}

void sortInterfacePairs(InterfaceConflictStub::Pair* pairs, uint32_t count) {
  // Tokuda's gaps: h(k) = ceil((9^k - 4^k) / (5 * 4^(k-1))).
  static constexpr uint32_t kGaps[] = {1,      4,      9,       20,      46,      103,      233,      525,
                                       1182,   2660,   5985,    13467,   30301,   68178,    153401,   345152,
                                       776591, 1747331, 3931496, 8845866, 19903198, 44782196, 100759940};
  // Starts at the largest gap below count: 10 pairs use gaps 9, 4 and 1. The last pass, with gap
  // 1, is a plain insertion sort and guarantees the order. For counts 0 and 1 no pair moves.
  int g = static_cast<int>(sizeof(kGaps) / sizeof(kGaps[0])) - 1;
  while (g > 0 && kGaps[g] >= count) --g;
  for (; g >= 0; --g) {
    uint32_t gap = kGaps[g];
    for (uint32_t i = gap; i < count; ++i) {
      InterfaceConflictStub::Pair v = pairs[i];
      uint32_t j = i;
      while (j >= gap && pairs[j - gap].iid > v.iid) {
        pairs[j] = pairs[j - gap];
        j -= gap;
      }
      pairs[j] = v;
    }
  }
}

// ---- resolution and calls ------------------------------------------------------------------

void installInterfaceResolveStub(DispatchTable* table) {
  // One stub serves all slots because the slot is recomputed from the iid on each call. Resolving
  // one slot leaves the stub in the others.
  InterfaceResolveStub* stub = InterfaceResolveStub::create(table->gc(), table);
  for (uint32_t i = 0; i < DispatchTable::kInterfaceSlots; ++i) {
    table->setInterfaceSlot(i, reinterpret_cast<uintptr_t>(stub));
  }
}

uintptr_t resolveInterfaceEntry(InterfaceResolveStub* stub, MethodInfo* iid) {
  DispatchTable* table = stub->table();
  uint32_t slot = interfaceSlotOf(iid);
  // The type's own interfaces come first; bases are consulted only when those give nothing. An iid
  // at address 4096 uses slot 1, as 4096 = 7 * 585 + 1.
  if (!buildInterfaceEntry(table, slot)) inheritInterfaceEntry(table, slot);
  uintptr_t entry = table->interfaceSlot(slot);
  // No type on the chain implements a method of this entry: calling through
  // it again would only come back here.
  if (isResolveStub(entry) || !entry) throwError(table->traits()->core(), ErrorId::CorruptAbc);
  return entry;
}

uint64_t callInterfaceMethod(MethodInfo* iid, int32_t argc, uint64_t* area) {
  DispatchTable* table = receiverTable(area[0]);
  return callEntry(table->interfaceSlot(interfaceSlotOf(iid)), argc, area, iid);
}

// Finds the same target as callInterfaceMethod but leaves the call to the caller.
MethodEnv* aotFindInterfaceMethod(CallFrame* /*frame*/, MethodInfo* iid, ScriptObject* object) {
  DispatchTable* table = receiverTable(reinterpret_cast<uint64_t>(object));
  uintptr_t entry = table->interfaceSlot(interfaceSlotOf(iid));
  // One load tells the three kinds apart; an environment is the common case.
  void* call = interfaceEntryCallWord(entry);
  if (call == reinterpret_cast<void*>(&resolveAndCall)) {
    entry = resolveInterfaceEntry(reinterpret_cast<InterfaceResolveStub*>(entry), iid);
    // Resolution may have produced a conflict stub, so the call word is read again before the next
    // test.
    call = interfaceEntryCallWord(entry);
  }
  if (call == reinterpret_cast<void*>(&searchAndCall)) {
    return table->methodEnv(reinterpret_cast<InterfaceConflictStub*>(entry)->findDispatchId(iid));
  }
  return reinterpret_cast<MethodEnv*>(entry);
}

}  // namespace qz
