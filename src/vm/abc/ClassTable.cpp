// Class tables: class objects by class index, created on first use.
#include "vm/abc/ClassTable.h"

#include <atomic>
#include <cstdlib>

#include "memory/platform/VmPlatform.h"
#include "vm/object/ClassClosure.h"

namespace qz {

namespace {
std::atomic<ClassObjectResolver> gResolver{nullptr};
}  // namespace

void ClassTable::setResolver(ClassObjectResolver resolver) { gResolver.store(resolver, std::memory_order_release); }
ClassObjectResolver ClassTable::resolver() { return gResolver.load(std::memory_order_acquire); }

ClassTable* ClassTable::create(GC* gc, uint32_t count, ScriptEnv* entryScript, const ClassManifest* manifest) {
  size_t extra = size_t{count} * sizeof(ClassClosure*);
  return new (gc, 16 /*ExactTrace*/ | 1 /*ZeroFill*/, extra) ClassTable(count, entryScript, manifest);
}

ClassTable::ClassTable(uint32_t count, ScriptEnv* entryScript, const ClassManifest* manifest)
    : count_(count), entryScript_(entryScript), manifest_(manifest) {}

ClassTable::~ClassTable() {
  ClassClosure** s = slots();
  for (uint32_t i = 0; i < count_; ++i) clearCountedPointer(&s[i]);
  entryScript_ = nullptr;
}

bool ClassTable::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeObject(entryScript_);
  ClassClosure* const* s = slots();
  for (uint32_t i = 0; i < count_; ++i) gc->shadeObject(s[i]);
  return false;
}

ClassClosure* ClassTable::get(uint32_t index) {
  // 1. Made already.
  if (index >= count_) {
    // An index past the block's classes is a broken executable.
    logOutput("Inconsistent class table: class index out of range\n");
    std::abort();
  }
  if (ClassClosure* cls = slots()[index]) return cls;
  // 2-3. The manifest's creator, else the defining script's global.
  ClassClosure* made = nullptr;
  if (manifest_ && index < manifest_->count && manifest_->creators && manifest_->creators[index]) {
    made = manifest_->creators[index](this, index);
  } else if (ClassObjectResolver resolve = resolver()) {
    made = resolve(this, index);
  }
  // 4. Stored (counted) unless the creation stored it itself.
  if (made) setIfEmpty(index, made);
  ClassClosure* cls = slots()[index];
  if (!cls) {
    logOutput("Inconsistent class table: class object not created\n");
    std::abort();
  }
  return cls;
}

void ClassTable::setIfEmpty(uint32_t index, ClassClosure* cls) {
  if (index >= count_ || slots()[index]) return;
  GC::storeCountedPointer(gc(), this, &slots()[index], cls);
}

}  // namespace qz
