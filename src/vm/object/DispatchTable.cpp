/*
 * Creates dispatch tables, fills their slots and lets the collector trace them in steps. A table
 * is one block, the fixed fields followed by the method environment words, with methodCount_ as
 * the bound for tracing and checked access. New tables start unlinked, except on the Vector path,
 * which copies a class table and its instance table and marks both copies linked. Environment and
 * interface slots are stored through the write barrier, because the table may already be marked by
 * then.
 */
#include "vm/object/DispatchTable.h"

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cassert>

#include "memory/gc/AllocFlags.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

namespace {
std::atomic<InstanceCreator> gGenericCreator{nullptr};
}  // namespace

InstanceCreator DispatchTable::genericInstanceCreator() { return gGenericCreator.load(std::memory_order_acquire); }

void DispatchTable::setGenericInstanceCreator(InstanceCreator creator) {
  gGenericCreator.store(creator, std::memory_order_release);
}

DispatchTable* DispatchTable::create(GC* gc, Traits* traits, DispatchTable* base, Toplevel* toplevel,
                                     uint32_t methodCount) {
  // A count of 0 becomes 1, and the constructor gets this n, so methodCount_ matches the words
  // allocated and trace stays inside the block.
  uint32_t n = std::max<uint32_t>(methodCount, 1);
  size_t extra = sizeof(MethodEnv*) * n;
  return new (gc, ExactTrace | HoldsPointers, extra) DispatchTable(traits, base, toplevel, n);
}

DispatchTable::DispatchTable(Traits* traits, DispatchTable* base, Toplevel* toplevel, uint32_t methodCount)
    : methodCount_(methodCount) {
  // A fresh object is white, so plain stores need no barrier here.
  toplevel_.setAt(toplevel);
  base_.setAt(base);
  traits_.setAt(traits);
  creator_ = base ? base->creator_ : genericInstanceCreator();
  // Not zero: inlineSlotWord XORs the stored 4 with 4 and so reports 0, meaning no word is kept.
  std::fill(std::begin(inlineSlotProbes_), std::end(inlineSlotProbes_), kIntKindFlip);
}

DispatchTable::~DispatchTable() = default;

void DispatchTable::cacheSlotEntries(const SlotEntry* entries, uint32_t count) {
  // An int slot at byte offset 32 has the access word 32 * 16 + 4 = 516 and is kept as 512. Its
  // reader finds 0 in the low four bits and shifts right by 4 to get 32.
  for (uint32_t i = 0; i < kInlineSlotWords; ++i) inlineSlotProbes_[i] = (i < count ? slotAccessWord(entries[i].binding) : 0) ^ kIntKindFlip;
  slotEntries_ = entries;
}

void DispatchTable::setMethodEnv(uint32_t id, MethodEnv* env) {
  assert(id < methodCount_ && "dispatch id out of range");
  if (id >= methodCount_) return;
  GC::storePointer(gc(), this, &methodSlots()[id], env);
  // A reader its type's cache kept may be the replaced method's.
  if (Traits* t = traits_.get()) t->forgetFieldReaders();
}

uintptr_t DispatchTable::interfaceSlot(uint32_t i) const {
  assert(i < kInterfaceSlots && "interface slot out of range");
  return i < kInterfaceSlots ? interfaceSlots_[i] : 0;
}

void DispatchTable::setInterfaceSlot(uint32_t i, uintptr_t word) {
  assert(i < kInterfaceSlots && "interface slot out of range");
  if (i >= kInterfaceSlots) return;
  GC::storePointer(gc(), this, &interfaceSlots_[i], reinterpret_cast<const void*>(word));
}

// The fixed fields are shaded only at cursor 0. With 600 methods, cursors 0 and 1 shade 250 words
// each and return true; cursor 2 shades the last 100 and returns false.
bool DispatchTable::trace(GC* gc, size_t cursor) {
  if (cursor == 0) {
    gc->shadeObject(toplevel_.get());
    gc->shadeObject(base_.get());
    // Interface slots may hold stubs outside the collected heap.
    for (uintptr_t w : interfaceSlots_) gc->shadeConservativeWord(w);
    gc->shadeObject(initEnv_.get());
    gc->shadeObject(instanceTable_.get());
    gc->shadeObject(traits_.get());
  }
  size_t begin = cursor * kTraceStep;
  if (begin >= methodCount_) return false;
  size_t end = std::min<size_t>(begin + kTraceStep, methodCount_);
  MethodEnv* const* slots = methodSlots();
  for (size_t i = begin; i < end; ++i) gc->shadeObject(slots[i]);
  return end < methodCount_;
}

namespace {
DispatchTable* copyVectorTable(DispatchTable* from, Traits* traits, DispatchTable* base) {
  DispatchTable* t = DispatchTable::create(from->gc(), traits, base, from->toplevel(), from->methodCount());
  for (uint32_t i = 0; i < from->methodCount(); ++i) t->setMethodEnv(i, from->methodEnv(i));
  for (uint32_t i = 0; i < DispatchTable::kInterfaceSlots; ++i) t->setInterfaceSlot(i, from->interfaceSlot(i));
  t->setInitEnv(from->initEnv());
  // The class copy's base is baseClass->base(), so its constructor took that table's creator; this
  // replaces it with the creator of the table being copied.
  t->setInstanceCreator(from->instanceCreator());
  t->setLinked();
  return t;
}
}  // namespace

DispatchTable* DispatchTable::forVectorClass(DispatchTable* baseClass, Traits* classTraits, Traits* instanceTraits) {
  DispatchTable* baseInstance = baseClass->instanceTable();
  // The instances derive from Vector.<*>'s; the class sits beside its class.
  DispatchTable* ivt = copyVectorTable(baseInstance, instanceTraits, baseInstance);
  DispatchTable* cvt = copyVectorTable(baseClass, classTraits, baseClass->base());
  cvt->setInstanceTable(ivt);
  return cvt;
}

}  // namespace qz
