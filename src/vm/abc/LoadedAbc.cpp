// Loaded block environments: method-environment slots and definition cells.
#include "vm/abc/LoadedAbc.h"

#include <cstring>

#include "memory/gc/AllocFlags.h"
#include "memory/heap/PageHeap.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {
constexpr uint32_t kExact = ExactTrace | ZeroFill;
}  // namespace

// ---- DefinitionCells ---------------------------------------------------------------------

DefinitionCells* DefinitionCells::create(GC* gc, uint32_t count, ClearingHook hook) {
  if (count > kMaxCells) gc->heap()->abortTooLargeAllocation();
  return new (gc, kExact, size_t{count} * sizeof(ScriptObject*)) DefinitionCells(count, hook);
}

DefinitionCells::~DefinitionCells() {
  if (hook_) hook_(this);
  std::memset(static_cast<void*>(cells()), 0, size_t{count_} * sizeof(ScriptObject*));
}

bool DefinitionCells::trace(GC* gc, size_t cursor) {
  const size_t begin = cursor * kTraceStep;
  if (begin >= count_) return false;
  const size_t end = begin + kTraceStep < count_ ? begin + kTraceStep : count_;
  for (size_t i = begin; i < end; ++i) gc->shadeObject(cells()[i]);
  return end < count_;
}

uint32_t DefinitionCells::indexOfCell(ScriptObject* const* cell) const {
  ScriptObject* const* first = cells();
  if (cell < first || cell >= first + count_) return count_;
  return static_cast<uint32_t>(cell - first);
}

void DefinitionCells::setCell(uint32_t i, ScriptObject* global) {
  if (i >= count_) return;
  GC::storePointer(gc(), this, &cells()[i], global);
}

// ---- LoadedAbc -----------------------------------------------------------------------------

LoadedAbc* LoadedAbc::create(VmCore* core, AbcPool* pool, DomainEnvironment* domainEnv, CodeContext* codeContext) {
  GC* gc = core->gc();
  uint32_t methods = pool && pool->methodCount() > 0 ? pool->methodCount() : 1;
  auto* abc = new (gc, kExact, size_t{methods} * sizeof(MethodEnv*)) LoadedAbc(core, pool, domainEnv, codeContext, methods);
  GC::storePointer(gc, abc, &abc->cells_, DefinitionCells::create(gc, pool ? pool->multinameCount() : 0));
  if (core->debugger()) {
    void* table = CollectedObject::operator new(size_t{methods} * sizeof(void*), gc, ZeroFill);
    GC::storePointer(gc, abc, &abc->debuggerTable_, table);
    abc->countsInvocations_ = true;
  }
  if (pool) pool->prebuildMultinames();
  return abc;
}

LoadedAbc::LoadedAbc(VmCore* core, AbcPool* pool, DomainEnvironment* domainEnv, CodeContext* codeContext,
                     uint32_t methodCount)
    : pool_(pool), domainEnv_(domainEnv), codeContext_(codeContext), core_(core), methodCount_(methodCount) {
  installServices();
}

LoadedAbc::~LoadedAbc() {
  cells_ = nullptr;
  debuggerTable_ = nullptr;
  pool_ = nullptr;
  domainEnv_ = nullptr;
  std::memset(static_cast<void*>(slots()), 0, size_t{methodCount_} * sizeof(MethodEnv*));
}

bool LoadedAbc::trace(GC* gc, size_t cursor) {
  if (cursor == 0) {
    gc->shadeObject(domainEnv_);
    gc->shadeObject(cells_);
    gc->shadeObject(debuggerTable_);
    gc->shadeObject(pool_);
    // Its code names its context for as long as any of it can run.
    if (codeContext_) gc->shadeObject(codeContext_->collectedObject());
  }
  const size_t begin = cursor * kTraceStep;
  if (begin >= methodCount_) return false;
  const size_t end = begin + kTraceStep < methodCount_ ? begin + kTraceStep : methodCount_;
  for (size_t i = begin; i < end; ++i) gc->shadeObject(slots()[i]);
  return end < methodCount_;
}

void LoadedAbc::setMethodEnv(uint32_t index, MethodEnv* env) {
  if (index >= methodCount_ || slots()[index]) return;
  GC::storePointer(gc(), this, &slots()[index], env);
}

ScriptObject* LoadedAbc::resolveDefinition(uint32_t multinameIndex, MethodEnv* env) {
  if (ScriptObject* g = cells_->cell(multinameIndex)) return g;
  if (!pool_ || multinameIndex == 0 || multinameIndex >= pool_->multinameCount()) {
    // Compiled code only hands in indices of its own pool.
    throwError(core_, ErrorId::CorruptAbc);
  }
  pool_->prebuildMultinames();
  const Multiname* name = pool_->precomputedMultiname(multinameIndex);
  ScriptObject* global = env->findDefiningGlobal(name);
  cells_->setCell(multinameIndex, global);
  return global;
}

// ---- services -----------------------------------------------------------------------------

uint64_t* LoadedAbc::invocationCounter(uint32_t index) const {
  if (!countsInvocations_ || !pool_ || index >= methodCount_) return nullptr;
  MethodInfo* m = pool_->methodAt(index);
  return m ? m->invocationCounter() : nullptr;
}

namespace {

MethodEnv* abcMethodEnv(LoadedAbc* abc, uint32_t index) { return abc ? abc->methodEnv(index) : nullptr; }
uint64_t* abcInvocationCounter(LoadedAbc* abc, uint32_t index) { return abc ? abc->invocationCounter(index) : nullptr; }

void setAbcMethodEnv(LoadedAbc* abc, uint32_t index, MethodEnv* env) {
  if (abc) abc->setMethodEnv(index, env);
}

ScriptEnv* findScriptEnvFor(MethodEnv* env, const Multiname* name, bool* ambiguous) {
  *ambiguous = false;
  LoadedAbc* abc = env ? env->abc() : nullptr;
  if (!abc || !name) return nullptr;
  ScriptEnv* found = DomainManager::findScriptEnv(abc, *name);
  if (isAmbiguousDefinition(found)) {
    *ambiguous = true;
    return nullptr;
  }
  return found;
}

/// The class table's resolver: the class object of class `index` of the
/// table's block, read from the global of the script that defines it.
ClassClosure* resolveClassObject(ClassTable* table, uint32_t index) {
  ScriptEnv* entry = table ? table->entryScript() : nullptr;
  LoadedAbc* abc = entry ? entry->abc() : nullptr;
  AbcPool* pool = abc ? abc->pool() : nullptr;
  Traits* itraits = pool ? pool->instanceTraitsAt(index) : nullptr;
  if (!itraits || !itraits->name() || !itraits->ns()) return nullptr;
  Multiname name(itraits->ns(), itraits->name());
  ScriptObject* global = entry->findDefiningGlobal(&name);
  Toplevel* toplevel = entry->toplevel();
  ScriptValue v = toplevel->getProperty(objectToValue(global), &name, global->dispatchTable());
  if (!isObjectValue(v) || v <= kNullObjectValue) return nullptr;
  // The table holds class objects only; anything else there is not ours to store.
  return dynamic_cast<ClassClosure*>(valueObject(v));
}

AbcPool* poolOfEnv(MethodEnv* env) {
  LoadedAbc* abc = env ? env->abc() : nullptr;
  return abc ? abc->pool() : nullptr;
}

}  // namespace

void LoadedAbc::fillFrameServices(MethodFrameServices& services) {
  services.isLibraryCode = [](MethodEnv* env) {
    AbcPool* pool = poolOfEnv(env);
    return pool && pool->isLibraryPool();
  };
  services.codeContextOf = [](MethodEnv* env) -> CodeContext* {
    LoadedAbc* abc = env ? env->abc() : nullptr;
    return abc ? abc->codeContext() : nullptr;
  };
  services.apiVersionOf = [](MethodEnv* env) {
    AbcPool* pool = poolOfEnv(env);
    return pool ? pool->apiVersion() : env->core()->embeddingApiVersion();
  };
}

void LoadedAbc::installServices() {
  // The environment entries go into the core's own table. The class resolver
  // and the parser's services are one fixed function and table for every
  // core, written only when missing: other isolates' threads read them while
  // a worker loads its blocks.
  const MethodEnvServices* now = core_->methodEnvServices();
  if (!now || now->abcMethodEnv != &abcMethodEnv || now->setAbcMethodEnv != &setAbcMethodEnv ||
      now->findScriptEnv != &findScriptEnvFor || now->abcInvocationCounter != &abcInvocationCounter) {
    MethodEnvServices& own = ownMethodEnvServices(core_);
    own.abcMethodEnv = &abcMethodEnv;
    own.setAbcMethodEnv = &setAbcMethodEnv;
    own.findScriptEnv = &findScriptEnvFor;
    own.abcInvocationCounter = &abcInvocationCounter;
    setMethodEnvServices(core_, &own);
  }
  if (ClassTable::resolver() != &resolveClassObject) ClassTable::setResolver(&resolveClassObject);
  if (!DomainManager::servicesInPlace()) DomainManager::installServices();
}

}  // namespace qz
