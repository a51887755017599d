// The builtin pool, the Toplevel bootstrap and the loading of blocks into
// domains: the VmCore operations that turn parsed blocks into runnable
// script environments.
#include <atomic>
#include <mutex>
#include <vector>

#include "memory/gc/AllocFlags.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/ClassTable.h"
#include "vm/object/DispatchTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/core/internal/CoreRecords.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

// The builtin block is generated into the build tree; a build without it
// (no generator) has no builtin pool until an embedding sets one.
#if __has_include("builtin_block.h")
#include "builtin_block.h"
#define QZ_HAVE_BUILTIN_BLOCK 1
#endif

namespace qz {

namespace {

/// Flag of methods and types that belong to the builtin library.
constexpr uint32_t kBuiltinMethodFlag = 0x800;
constexpr uint16_t kBuiltinTraitsFlag = 0x800;

std::atomic<const VmCore::BuiltinBlock*> gBuiltinBlock{nullptr};

const VmCore::BuiltinBlock* compiledBuiltinBlock() {
#ifdef QZ_HAVE_BUILTIN_BLOCK
  static const VmCore::BuiltinBlock block = [] {
    VmCore::BuiltinBlock b;
    b.record = &qz_aot_builtin_record;
    b.nativeMethods = qz_aot_builtin_nativeMethods;
    b.nativeClasses = qz_aot_builtin_nativeClasses;
    b.packages = qz_aot_builtin_packages;
    b.methodCount = static_cast<uint32_t>(qz::abc_builtin::kMethodCount);
    b.classCount = static_cast<uint32_t>(qz::abc_builtin::kClassCount);
    return b;
  }();
  return &block;
#else
  return nullptr;
#endif
}

/// Slot counts of a linkage: the block's counts, widened to every index
/// the native tables name (a short count must not drop records).
void linkageCounts(const VmCore::BuiltinBlock& b, uint32_t* methods, uint32_t* classes) {
  uint32_t m = b.methodCount;
  if (b.record && b.record->compiledMethodCount > m) m = static_cast<uint32_t>(b.record->compiledMethodCount);
  for (const NativeMethodInfo* r = b.nativeMethods; r && r->methodIndex >= 0; ++r) {
    if (static_cast<uint32_t>(r->methodIndex) >= m) m = static_cast<uint32_t>(r->methodIndex) + 1;
  }
  uint32_t c = b.classCount;
  for (const NativeClassInfo* r = b.nativeClasses; r && r->classIndex >= 0; ++r) {
    if (static_cast<uint32_t>(r->classIndex) >= c) c = static_cast<uint32_t>(r->classIndex) + 1;
  }
  *methods = m;
  *classes = c;
}

/// The scope type chain of a script: no captured scopes, the global's own
/// type as the extra entry.
ScopeTypeChain* scriptScopeTypes(GC* gc, Traits* scriptTraits) {
  if (ScopeTypeChain* types = scriptTraits->scopeTypes()) return types;
  Traits* list[2] = {scriptTraits, nullptr};
  ScopeTypeChain* types = ScopeTypeChain::createFromList(gc, scriptTraits, list);
  scriptTraits->setScopeTypes(types);
  return types;
}

/// A chain of the given types for `table`, its types stored in the table's
/// Traits when they have none yet.
ScopeChain* chainFor(GC* gc, DispatchTable* table, LoadedAbc* abc, Traits* const* list, Namespace* dxns) {
  Traits* traits = table->traits();
  ScopeTypeChain* types = ScopeTypeChain::createFromList(gc, traits, list);
  if (!traits->scopeTypes()) traits->setScopeTypes(types);
  return ScopeChain::allocate(gc, table, abc, types, nullptr, dxns);
}

ClassClosure* createBootClass(VmCore* core, DispatchTable* classTable, ClassClosure* (*fallback)(DispatchTable*)) {
  Traits* ctraits = classTable->traits();
  if (ClassObjectCreator creator = ctraits->classCreator()) return creator(core, ctraits, classTable);
  return fallback(classTable);
}

/// A list of script environments the collector sees while the list is
/// being built (the environments are not yet reachable from anything else).
class ScriptEnvList {
 public:
  ScriptEnvList(GC* gc, uint32_t capacity)
      : block_(static_cast<ScriptEnv**>(CollectedObject::operator new(
            (capacity ? capacity : 1) * sizeof(ScriptEnv*), gc, HoldsPointers | ZeroFill))),
        capacity_(capacity) {}
  void push(ScriptEnv* env) {
    if (count_ < capacity_) GC::storePointer(GC::of(block_), block_, &block_[count_++], env);
  }
  ScriptEnv* const* data() const { return block_; }
  uint32_t count() const { return count_; }

 private:
  ScriptEnv** block_;  ///< collected; this record lives on the stack
  uint32_t capacity_;
  uint32_t count_ = 0;
};

ScriptValue callInit(DispatchTable* table, ScriptValue receiver) {
  MethodEnv* init = table->initEnv();
  if (!init) return kUndefinedValue;
  ScriptValue argv[1] = {receiver};
  return init->call(0, argv);
}

}  // namespace

void VmCore::setBuiltinBlock(const BuiltinBlock* block) { gBuiltinBlock.store(block, std::memory_order_release); }

const VmCore::BuiltinBlock* VmCore::builtinBlock() {
  const BuiltinBlock* b = gBuiltinBlock.load(std::memory_order_acquire);
  return b ? b : compiledBuiltinBlock();
}

// ---- builtin pool ------------------------------------------------------------------------

namespace {

// The frame walks (handler search for the debugger, script contexts, stack
// names) read these; without them every frame looks like a method without
// a context. A test that installs its own keeps them.
void installFrameServices() {
  static std::mutex lock;
  static MethodFrameServices services;
  std::lock_guard<std::mutex> hold(lock);
  if (methodFrameServices().methodOf) return;
  services = objectModelFrameServices();
  LoadedAbc::fillFrameServices(services);
  setMethodFrameServices(&services);
}

}  // namespace

AbcPool* VmCore::parseLibraryBlock(const BuiltinBlock& block, DomainManager* domain) {
  if (!block.record || !block.record->abcData) return nullptr;
  uint32_t methods = 0;
  uint32_t classes = 0;
  linkageCounts(block, &methods, &classes);
  NativeLinkage linkage(this, block.packages, block.record, methods, classes);
  linkage.fillClasses(block.nativeClasses);
  linkage.fillMethods(block.nativeMethods);
  AbcPool* pool = linkage.parse(domain);
  linkage.release();
  return pool;
}

void VmCore::parseBuiltinBlock() {
  installFrameServices();
  // 2. The builtin domain.
  if (!builtinDomain_) builtinDomain_ = DomainManager::create(this, nullptr);
  const BuiltinBlock* block = builtinBlock();
  if (!block || !block->record || !block->record->abcData) return;
  // 3. The builtin block through its native linkage, into the builtin domain.
  AbcPool* pool = parseLibraryBlock(*block, builtinDomain_);
  builtinPool_ = pool;
  if (!pool) return;
  // 4. Everything of the pool belongs to the builtin library.
  for (uint32_t i = 0; i < pool->methodCount(); ++i) {
    if (MethodInfo* m = pool->methodAt(i)) m->setFlags(kBuiltinMethodFlag);
  }
  for (uint32_t i = 0; i < pool->classCount(); ++i) {
    if (Traits* t = pool->instanceTraitsAt(i)) t->setFlag(kBuiltinTraitsFlag, true);
  }
  for (uint32_t i = 0; i < pool->scriptCount(); ++i) {
    if (Traits* t = pool->scriptTraitsAt(i)) t->setFlag(kBuiltinTraitsFlag, true);
  }
  // The builtin types, found once in the new pool.
  if (!builtinTraitsReady_) {
    builtinTraits_.initInstanceTypes(pool);
    builtinTraits_.initClassTypes(pool);
    builtinTraitsReady_ = true;
  }
  // "void" is written as a return type but declared by no class: it is
  // found by name like the others, under the base API version so that
  // content of every version sees it.
  if (Traits* v = builtinTraits_.void_itraits) {
    Namespace* ns = versionNamespace(v->ns(), 0);
    DomainManager::addPoolTraits(pool, v->name(), ns, v);
    DomainManager::addDomainTraits(pool, v->name(), ns, v);
  }
}

// ---- toplevel ----------------------------------------------------------------------------

Toplevel* VmCore::createToplevel(CodeContextFactory* factory) {
  AbcPool* pool = builtinPool_;
  const BuiltinTraits& bt = builtinTraits_;
  if (!pool || pool->scriptCount() == 0 || !bt.object_itraits || !bt.class_itraits || !bt.object_ctraits ||
      !bt.class_ctraits) {
    throwError(this, ErrorId::CorruptAbc);
  }
  GC* g = gc_;
  // 1. A domain environment on the builtin domain, its code context, the
  //    builtin block's environment.
  DomainEnvironment* env = DomainEnvironment::create(this, builtinDomain_, nullptr);
  CodeContext* context = factory ? factory->createCodeContext(env, defaultFlags_) : nullptr;
  LoadedAbc* abc = LoadedAbc::create(this, pool, env, context);
  // 2. The embedding's Toplevel.
  Toplevel* top = makeToplevel(abc);
  if (!top) throwError(this, ErrorId::CorruptAbc);
  if (!top->builtinTraits()) top->setBuiltinTraits(&builtinTraits_);
  env->setToplevel(top);
  // 3. Label the work for the sampler; the default XML namespace.
  StackTraceNode node;
  node.enterName(this, internLatin1Chars("[newclass]"));
  Namespace* dxns = publicNamespaceForCurrentApi();
  // 4. Dispatch tables, Object and Class first.
  Traits* scriptTraits = pool->scriptTraitsAt(pool->scriptCount() - 1);
  DispatchTable* objectIvt = newDispatchTable(bt.object_itraits, nullptr, top);
  DispatchTable* classIvt = newDispatchTable(bt.class_itraits, objectIvt, top);
  DispatchTable* objectCvt = newDispatchTable(bt.object_ctraits, classIvt, top);
  objectCvt->setInstanceTable(objectIvt);
  DispatchTable* classCvt = newDispatchTable(bt.class_ctraits, classIvt, top);
  classCvt->setInstanceTable(classIvt);
  DispatchTable* scriptVt = newDispatchTable(scriptTraits, objectIvt, top);
  // 5. Scopes: the entry script's own, then the four class and instance chains.
  ScopeChain* scriptScope = ScopeChain::allocate(g, scriptVt, abc, scriptScopeTypes(g, scriptTraits), nullptr, dxns);
  Traits* const objectCList[] = {scriptTraits, bt.object_ctraits, nullptr};
  Traits* const objectIList[] = {scriptTraits, bt.object_ctraits, bt.object_itraits, nullptr};
  Traits* const classCList[] = {scriptTraits, bt.object_ctraits, bt.class_ctraits, nullptr};
  Traits* const classIList[] = {scriptTraits, bt.object_ctraits, bt.class_ctraits, bt.class_itraits, nullptr};
  ScopeChain* objectCScope = chainFor(g, objectCvt, abc, objectCList, dxns);
  ScopeChain* objectIScope = chainFor(g, objectIvt, abc, objectIList, dxns);
  ScopeChain* classCScope = chainFor(g, classCvt, abc, classCList, dxns);
  ScopeChain* classIScope = chainFor(g, classIvt, abc, classIList, dxns);
  objectIvt->link(objectIScope);
  classIvt->link(classIScope);
  objectCvt->link(objectCScope);
  classCvt->link(classCScope);
  // 6. The Object and Class class objects and their prototype links.
  ClassClosure* objectClass = createBootClass(this, objectCvt, &ObjectClass::create);
  ClassClosure* classClass = createBootClass(this, classCvt, &ClassClass::create);
  if (!objectClass || !classClass || !objectClass->prototype() || !classClass->prototype()) {
    throwError(this, ErrorId::CorruptAbc);
  }
  objectClass->setPrototypeConstructor();
  classClass->setPrototypeConstructor();
  objectClass->setDelegate(classClass->prototype());
  classClass->prototype()->setDelegate(objectClass->prototype());
  classClass->setDelegate(classClass->prototype());
  // 7. The builtin script's global object, sized by its resolved type: an
  //    unresolved type knows only its native part, and the slots written by
  //    the script's initialiser would land in the neighbouring memory.
  if (!scriptTraits->isResolved()) scriptTraits->resolveBases(top);
  ScriptObject* global = ScriptObject::create(scriptVt, objectClass->prototype());
  // 8. Scope entries: the global, the Object class, the Class class.
  objectCScope->setScope(0, global->toValue());
  objectIScope->setScope(0, global->toValue());
  objectIScope->setScope(1, objectClass->toValue());
  classCScope->setScope(0, global->toValue());
  classCScope->setScope(1, objectClass->toValue());
  classIScope->setScope(0, global->toValue());
  classIScope->setScope(1, objectClass->toValue());
  classIScope->setScope(2, classClass->toValue());
  // 9. The class initialisers of Object and Class.
  // NOTE: a worker's isolate moves to its running state here in embeddings
  // that have isolates; this layer has none.
  callInit(objectCvt, objectClass->toValue());
  callInit(classCvt, classClass->toValue());
  // 10. The entry script's environment, with its global already made.
  MethodInfo* entryInit = scriptTraits->initializer();
  if (!entryInit) throwError(this, ErrorId::CorruptAbc);
  ScriptEnv* entry = ScriptEnv::create(g, entryInit, scriptScope);
  if (entryInit->methodIndex() >= 0) abc->setMethodEnv(static_cast<uint32_t>(entryInit->methodIndex()), entry);
  entry->setGlobal(global);
  scriptVt->setInitEnv(entry);
  scriptVt->link(scriptScope);
  prepareMethod(top, entryInit);
  // 11. The other scripts, in pool order; all registered with the domain.
  ScriptEnvList envs(g, pool->scriptCount());
  envs.push(entry);
  for (uint32_t i = 0; i + 1 < pool->scriptCount(); ++i) envs.push(initScript(top, abc, pool->scriptTraitsAt(i)));
  DomainManager::registerScriptEnvs(abc, envs.data(), envs.count());
  prepareScriptActivations(pool);
  // 12. The builtin class table, Object and Class already in it.
  ClassTable* classes = ClassTable::create(g, pool->classCount(), entry);
  classes->setIfEmpty(0, objectClass);
  classes->setIfEmpty(1, classClass);
  top->setBuiltinClasses(classes);
  // 13. The builtin script defines the builtin classes; then Error.
  callInit(scriptVt, global->toValue());
  if (pool->classCount() > 19) classes->get(19);
  // 14. The execution manager learns of the new toplevel.
  if (execManager_) execManager_->notifyAbcPrepared(top, abc);
  node.exit();
  return top;
}

// ---- blocks ------------------------------------------------------------------------------

AbcPool* VmCore::parseAbcForDomain(const uint8_t* bytes, uint32_t length, Toplevel* toplevel, DomainEnvironment* env,
                                   NativeLinkage* linkage, int32_t apiVersion, void* /*debuggerCookie*/) {
  // FIXME: the debugger's new-pool notification (pool, bytes, cookie) once
  // the debugger interface has one.
  return parseAbcBlock(this, bytes, length, toplevel, env ? env->domain() : builtinDomain_, linkage, apiVersion);
}

ScriptEnv* VmCore::loadAbc(const uint8_t* bytes, uint32_t length, Toplevel* toplevel, DomainEnvironment* env,
                           CodeContext* codeContext, int32_t apiVersion, NativeLinkage* linkage) {
  AbcPool* pool = parseAbcForDomain(bytes, length, toplevel, env, linkage, apiVersion);
  if (!pool || pool->scriptCount() == 0) {
    // "No entry point was found."
    throwError(ErrorOrigin(this, toplevel), ErrorId::NoEntryPoint);
  }
  LoadedAbc* abc = LoadedAbc::create(this, pool, env, codeContext);
  return prepareScripts(toplevel, abc);
}

ScriptEnv* VmCore::prepareScripts(Toplevel* toplevel, LoadedAbc* abc) {
  AbcPool* pool = abc ? abc->pool() : nullptr;
  if (!pool || pool->scriptCount() == 0) return nullptr;
  const uint32_t n = pool->scriptCount();
  // The entry script (the last) first, then the others in order.
  ScriptEnvList envs(gc_, n);
  envs.push(initScript(toplevel, abc, pool->scriptTraitsAt(n - 1)));
  for (uint32_t i = 0; i + 1 < n; ++i) envs.push(initScript(toplevel, abc, pool->scriptTraitsAt(i)));
  DomainManager::registerScriptEnvs(abc, envs.data(), envs.count());
  prepareScriptActivations(pool);
  if (execManager_) execManager_->notifyAbcPrepared(toplevel, abc);
  return envs.data()[0];
}

ScriptEnv* VmCore::initScript(Toplevel* toplevel, LoadedAbc* abc, Traits* scriptTraits) {
  GC* g = gc_;
  MethodInfo* init = scriptTraits ? scriptTraits->initializer() : nullptr;
  if (!init) throwError(this, ErrorId::CorruptAbc);
  // 1. A table under the toplevel's Object instances.
  ClassClosure* objectClass = toplevel ? toplevel->registeredClass(static_cast<int32_t>(RegisteredClass::Object)) : nullptr;
  DispatchTable* table = newDispatchTable(scriptTraits, objectClass ? objectClass->instanceTable() : nullptr, toplevel);
  // 2. The script's scope types (made once) and a chain over them.
  ScopeChain* scope = ScopeChain::allocate(g, table, abc, scriptScopeTypes(g, scriptTraits), nullptr,
                                           publicNamespaceForCurrentApi());
  // 3. The environment; its global is made when the script first runs.
  ScriptEnv* env = ScriptEnv::create(g, init, scope);
  if (init->methodIndex() >= 0) abc->setMethodEnv(static_cast<uint32_t>(init->methodIndex()), env);
  table->setInitEnv(env);
  // 4.
  prepareMethod(toplevel, init);
  return env;
}

DispatchTable* VmCore::newDispatchTable(Traits* traits, DispatchTable* base, Toplevel* toplevel) {
  TraitsBindings* tb = traits->getBindings(toplevel);
  uint32_t methods = tb ? tb->methodCount() : 0;
  return DispatchTable::create(gc_, traits, base, toplevel, methods);
}

void VmCore::prepareMethod(Toplevel* toplevel, MethodInfo* method) {
  if (!method) return;
  // The method's own activation (with its compiled initialiser), then
  // those of every method its declaring type binds.
  MethodInfo::ensureActivationScope(this, method);
  if (Traits* act = method->needsActivation() ? method->frameObjectTraits() : nullptr) act->resolveBases(toplevel);
  // Bindings of a type not yet resolved carry no method list; the methods
  // of scripts are then prepared from the pool (prepareScriptActivations).
  if (Traits* declarer = method->declaringTraits()) declarer->ensureActivationScopes(toplevel);
}

void VmCore::prepareScriptActivations(AbcPool* pool) {
  // One walk of the pool: every method bound to a script type whose scope
  // types exist gets its activation scope.
  for (uint32_t i = 0; pool && i < pool->methodCount(); ++i) {
    MethodInfo* m = pool->methodAt(i);
    if (!m || !m->needsActivation()) continue;
    Traits* declarer = m->declaringTraits();
    if (declarer && declarer->kind() == TraitsKind::Script && declarer->scopeTypes()) {
      MethodInfo::ensureActivationScope(this, m);
    }
  }
}

void VmCore::loadDependentBlocks(Toplevel* toplevel, DomainEnvironment* env, CodeContext* codeContext) {
  // Records reached from this core's compiled content pools, depth first.
  std::vector<AotAbcInfo*> pending;
  for (PoolHolder* h = poolHolders_; h; h = h->next) {
    auto* pool = h->pool ? static_cast<AbcPool*>(h->pool->get()) : nullptr;
    if (!pool || pool->isLibraryPool() || !pool->aotInfo()) continue;
    AotAbcInfo* record = pool->aotInfo();
    for (uint64_t i = record->dependentCount; i-- > 0;) pending.push_back(record->dependents[i]);
  }
  const int32_t apiVersion = embeddingApiVersion();
  while (!pending.empty()) {
    AotAbcInfo* record = pending.back();
    pending.pop_back();
    // 1. Parsed already into this domain or a base: passed over with its dependents.
    if (!record || aotFindVisiblePool(record, this, env ? env->domain() : builtinDomain_)) continue;
    // 2. Loaded through its own linkage; then its dependents.
    NativeLinkage linkage(this, nullptr, record, static_cast<uint32_t>(record->compiledMethodCount), 0);
    loadAbc(record->abcData, static_cast<uint32_t>(record->abcLength), toplevel, env, codeContext, apiVersion,
            &linkage);
    linkage.release();
    for (uint64_t i = record->dependentCount; i-- > 0;) pending.push_back(record->dependents[i]);
  }
}

}  // namespace qz
