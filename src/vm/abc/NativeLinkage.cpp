// Native linkage: slot arrays over the static native lists, compiled entries.
#include "vm/abc/NativeLinkage.h"

#include "vm/abc/AbcPool.h"

#include <atomic>

#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

std::atomic<const NativeLinkageServices*> gServices{nullptr};

const NativeLinkageServices& services() {
  static const NativeLinkageServices kNone{};
  const NativeLinkageServices* s = gServices.load(std::memory_order_acquire);
  return s ? *s : kNone;
}

template <class T>
const T** allocSlots(uint32_t count) {
  if (count >= NativeLinkage::kMaxSlots) PageHeap::instance()->abortTooLargeAllocation();
  // At least one slot, so an empty linkage still has arrays.
  size_t n = count ? count : 1;
  return static_cast<const T**>(runtimeAlloc(n * sizeof(T*), 1));
}

}  // namespace

void setNativeLinkageServices(const NativeLinkageServices* s) { gServices.store(s, std::memory_order_release); }
const NativeLinkageServices* nativeLinkageServices() { return gServices.load(std::memory_order_acquire); }

NativeLinkage::NativeLinkage(VmCore* core, const char* const* packages, AotAbcInfo* record,
                             uint32_t methodSlotCount, uint32_t classSlotCount)
    : core_(core), packages_(packages), record_(record) {
  if (record) {
    abcData_ = record->abcData;
    abcLength_ = static_cast<uint32_t>(record->abcLength);
    compiledMethods_ = record->compiledMethods;
    compiledMethodCount_ = static_cast<uint32_t>(record->compiledMethodCount);
    marks_ = record->methodMarks;
    bridges_ = record->bridgeTable;
    fieldReaders_ = record->fieldReaders;
  }
  methods_ = allocSlots<NativeMethodInfo>(methodSlotCount);
  methodSlotCount_ = methodSlotCount;
  classes_ = allocSlots<NativeClassInfo>(classSlotCount);
  classSlotCount_ = classSlotCount;
  if (packages && core) core->addVersionedUris(packages);
}

NativeLinkage::~NativeLinkage() { release(); }

void NativeLinkage::release() {
  if (methods_) runtimeFree(methods_);
  if (classes_) runtimeFree(classes_);
  methods_ = nullptr;
  classes_ = nullptr;
  methodSlotCount_ = 0;
  classSlotCount_ = 0;
}

void NativeLinkage::fillMethods(const NativeMethodInfo* list) {
  for (const NativeMethodInfo* r = list; r && r->methodIndex != -1; ++r) {
    // An index past the slots would write outside the array.
    if (r->methodIndex < 0 || static_cast<uint32_t>(r->methodIndex) >= methodSlotCount_) continue;
    methods_[r->methodIndex] = r;
  }
}

void NativeLinkage::fillClasses(const NativeClassInfo* list) {
  for (const NativeClassInfo* r = list; r && r->classIndex != -1; ++r) {
    if (r->classIndex < 0 || static_cast<uint32_t>(r->classIndex) >= classSlotCount_) continue;
    classes_[r->classIndex] = r;
  }
}

bool NativeLinkage::hasNatives() const {
  for (uint32_t i = 0; i < methodSlotCount_; ++i) {
    if (methods_[i]) return true;
  }
  for (uint32_t i = 0; i < classSlotCount_; ++i) {
    if (classes_[i]) return true;
  }
  return false;
}

AbcPool* NativeLinkage::parse(DomainManager* domain) {
  const NativeLinkageServices& s = services();
  if (s.parseBlock) return s.parseBlock(this, domain);
  // Library blocks are part of the executable: no toplevel raises for them.
  return parseAbcBlock(core_, abcData_, abcLength_, nullptr, domain, this, kLibraryApiVersion);
}

bool NativeLinkage::compiledEntry(CompiledEntry* out, void** function, const Multiname* returnTypeName,
                                  uint32_t i) const {
  // 1. Nothing until a function is found.
  *out = CompiledEntry{};
  *function = nullptr;
  if (i >= compiledMethodCount_ || !compiledMethods_ || !compiledMethods_[i]) return false;
  // 2. The record's own typed bridge when it has one; otherwise the bridge
  //    follows the return type.
  out->entry.function = compiledMethods_[i];
  out->entry.adjustment = 0;
  *function = compiledMethods_[i];
  if (bridges_ && bridges_[i]) {
    out->genericEntry = bridges_[i];
    return true;
  }
  const NativeLinkageServices& s = services();
  Traits* number = (s.builtinNumberTraits && core_) ? s.builtinNumberTraits(core_) : nullptr;
  bool returnsDouble = number && returnTypeName && returnTypeName->name() == number->name() &&
                       !returnTypeName->isNamespaceSet() && returnTypeName->singleNamespace() == number->ns();
  out->genericEntry = returnsDouble ? s.doubleBridge : s.wordBridge;
  out->entry.function = compiledMethods_[i];
  out->entry.adjustment = 0;
  *function = compiledMethods_[i];
  return true;
}

bool NativeLinkage::hasRecordMark(uint32_t i) const {
  return i < compiledMethodCount_ && marks_ && marks_[i] > 0;
}

FieldReader NativeLinkage::fieldReader(uint32_t i) const {
  // A block marks a handful of getters: the list is searched.
  for (const AotFieldReader* r = fieldReaders_; r && r->methodIndex >= 0; ++r) {
    if (static_cast<uint32_t>(r->methodIndex) == i) return r->read;
  }
  return nullptr;
}

void attachDebugRecords(VmCore* core, AbcPool* /*pool*/, const AotAbcInfo* record) {
  if (!core || !core->debugger() || !record || !record->debugRecords) return;
  // FIXME: create the debugger's file object and the per-method records once
  // the debugger's file interface exists.
}

}  // namespace qz
