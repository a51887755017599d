// Domains: definition tables, chain lookups and domain environments.
#include "vm/abc/Domain.h"

#include <atomic>
#include <cstring>
#include <unordered_set>

#include "memory/gc/AllocFlags.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/platform/VmPlatform.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/containers/ContainerGuards.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/MultinameHashtable.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"

namespace qz {

namespace {

// Zero fill matters for the objects that carry a trailing array: an unfilled chain slot reads as
// null, and ScriptTable takes a null key as a free slot.
constexpr uint32_t kExact = ExactTrace | ZeroFill;

MultinameHashtable* newTable(GC* gc) {
  return MultinameHashtable::create(gc, DomainManager::kTableCapacity, MultinameHashtable::ValueKind::ObjectPointer);
}

/// How a chain search matches a table entry.
struct Key {
  // NameAndNamespace uses name and ns, Multiname uses the multiname field alone and leaves name
  // null, and LocalName uses name and accepts any namespace.
  enum class Form { NameAndNamespace, Multiname, LocalName };
  Form form;
  String* name = nullptr;
  Namespace* ns = nullptr;
  const Multiname* multiname = nullptr;
};

/// One table probe: the value (0 none, all ones ambiguous) and the namespace
/// it was found under (for caching).
uintptr_t probe(const MultinameHashtable* table, const Key& key, Namespace** matched) {
  *matched = nullptr;
  if (!table) return 0;
  switch (key.form) {
    // The namespace is reported here even when the lookup misses, so callers must test the
    // returned value before they trust matched.
    case Key::Form::NameAndNamespace:
      *matched = key.ns;
      return table->get(key.name, key.ns);
    case Key::Form::Multiname:
      return table->get(*key.multiname, matched);
    case Key::Form::LocalName:
      return table->getName(key.name, matched);
  }
  return 0;
}

/// Caches `value` under the matched name in `table` (never the ambiguous marker).
void remember(MultinameHashtable* table, const Key& key, Namespace* matched, uintptr_t value) {
  // A Multiname key leaves key.name null, so the name to cache under has to come from the
  // multiname itself.
  String* name = key.form == Key::Form::Multiname ? key.multiname->name() : key.name;
  // A zero value is dropped too, so misses are never cached and a name defined later can still be
  // found in the tables.
  if (!table || !name || !matched || value == 0 || value == kAmbiguousDefinition) return;
  table->put(name, matched, value);
}

enum class Tables { Traits, Scripts };

MultinameHashtable* cacheOf(DomainManager* d, Tables t) {
  return t == Tables::Traits ? d->traitsCache() : d->scriptsCache();
}
MultinameHashtable* tableOf(DomainManager* d, Tables t) {
  return t == Tables::Traits ? d->namedTraits() : d->namedScripts();
}

/// The two-phase chain search: every cache from this domain to the root,
/// then every table from the root back to this domain, so that a base
/// domain's definition wins over a child's.
uintptr_t chainSearch(DomainManager* domain, Tables t, const Key& key, bool cache, Namespace** outNs) {
  if (outNs) *outNs = nullptr;
  if (!domain) return 0;
  // The chain starts with the domain itself at index 0 and ends with the root at n - 1. With a
  // child, a middle domain and a root, the cache pass visits 0, 1, 2 and the table pass visits 2,
  // 1, 0.
  const uint32_t n = domain->chainLength();
  Namespace* matched = nullptr;
  // 1. The caches, nearest first.
  for (uint32_t i = 0; i < n; ++i) {
    DomainManager* d = domain->chainAt(i);
    uintptr_t v = probe(cacheOf(d, t), key, &matched);
    // A cache can answer "ambiguous" although remember never stores that marker, because a
    // namespace set or a bare local name may match several entries. The search then goes on to the
    // next domain instead of giving up.
    if (v == 0 || v == kAmbiguousDefinition) continue;
    // A hit in an ancestor's cache is copied into this domain's own cache, so the next search for
    // it ends at index 0. At index 0 the entry is already there.
    if (i != 0 && cache) remember(cacheOf(domain, t), key, matched, v);
    if (outNs) *outNs = matched;
    return v;
  }
  // 2. The definitive tables, root first.
  for (uint32_t i = n; i-- > 0;) {
    DomainManager* d = domain->chainAt(i);
    uintptr_t v = probe(tableOf(d, t), key, &matched);
    // An ambiguous answer of one table counts as not found.
    if (v == 0 || v == kAmbiguousDefinition) continue;
    if (cache) {
      // The answer is cached both where it was defined and where the search began. For i == 0
      // these are the same domain, so one store is enough.
      if (i != 0) remember(cacheOf(d, t), key, matched, v);
      remember(cacheOf(domain, t), key, matched, v);
    }
    if (outNs) *outNs = matched;
    return v;
  }
  // 3. Not found.
  return 0;
}

/// Whether a name can be looked up as a definition at all.
bool isDefinitionName(const Multiname& name) {
  // Names whose namespace or local part is supplied at run time, and attribute names, are refused
  // because the tables are keyed by a fixed name and namespace.
  if (!name.name() || name.isAttribute() || name.isRuntimeNamespace() || name.isRuntimeName()) return false;
  if (name.isNamespaceSet()) return name.namespaceSet() != nullptr;
  return name.singleNamespace() != nullptr;
}

// Zero becomes null, but the ambiguous marker passes through as a non-null pointer that must not
// be dereferenced. Callers that can receive it have to test with isAmbiguousDefinition first.
template <class T>
T* asDefinition(uintptr_t v) {
  return reinterpret_cast<T*>(v);
}

}  // namespace

// ---- DomainManager -----------------------------------------------------------------------

DomainManager* DomainManager::create(VmCore* core, DomainManager* base) {
  // The services are put in place before the first domain exists. Repeating this for each domain
  // costs a few comparisons once they are installed.
  installServices();
  GC* gc = core->gc();
  // Each domain stores its whole chain, so lookups index an array instead of following base links.
  // A base whose chain length is 2 gives length 3: this domain, the base, the root.
  uint32_t length = base ? base->chainLength() + 1 : 1;
  auto* d = new (gc, kExact, size_t{length} * sizeof(DomainManager*)) DomainManager(core, length);
  GC::storePointer(gc, d, &d->namedTraits_, newTable(gc));
  GC::storePointer(gc, d, &d->traitsCache_, newTable(gc));
  GC::storePointer(gc, d, &d->namedScripts_, newTable(gc));
  GC::storePointer(gc, d, &d->scriptsCache_, newTable(gc));
  GC::storePointer(gc, d, &d->chain()[0], d);
  // The base's chain is copied one place further down, so its own entry 0 lands at index 1 here.
  // The chain is fixed from then on.
  for (uint32_t i = 1; i < length; ++i) GC::storePointer(gc, d, &d->chain()[i], base->chainAt(i - 1));
  return d;
}

DomainManager::DomainManager(VmCore* core, uint32_t chainLength) : core_(core), chainLength_(chainLength) {}

// Nothing is deleted here: the tables and chained domains are collector objects, and this domain
// merely drops its references to them.
DomainManager::~DomainManager() {
  namedTraits_ = traitsCache_ = namedScripts_ = scriptsCache_ = nullptr;
  vectorClasses_ = nullptr;
  std::memset(static_cast<void*>(chain()), 0, size_t{chainLength_} * sizeof(DomainManager*));
}

bool DomainManager::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeObject(namedTraits_);
  gc->shadeObject(traitsCache_);
  gc->shadeObject(namedScripts_);
  gc->shadeObject(scriptsCache_);
  gc->shadeObject(vectorClasses_);
  for (uint32_t i = 0; i < chainLength_; ++i) gc->shadeObject(chain()[i]);
  return false;
}

ClassClosure* DomainManager::vectorClass(ClassClosure* elementClass) const {
  if (!elementClass || !vectorClasses_) return nullptr;
  ScriptValue v = static_cast<WeakValueTable*>(vectorClasses_)->get(objectToValue(elementClass));
  // An entry stored for a null vector class comes back as kNullObjectValue. The comparison turns
  // that into nullptr, so callers see the same result as for a missing entry.
  return isObjectValue(v) && v > kNullObjectValue ? static_cast<ClassClosure*>(valueObject(v)) : nullptr;
}

void DomainManager::setVectorClass(ClassClosure* elementClass, ClassClosure* vectorClass) {
  if (!elementClass) return;
  // The table is made on the first store, which is why vectorClass accepts a null vectorClasses_.
  if (!vectorClasses_) GC::storePointer(gc(), this, &vectorClasses_, WeakValueTable::create(gc(), 2));
  static_cast<WeakValueTable*>(vectorClasses_)
      ->add(objectToValue(elementClass), vectorClass ? objectToValue(vectorClass) : kNullObjectValue, nullptr);
}

// ---- registration ------------------------------------------------------------------------

void DomainManager::addPoolTraits(DomainPool* pool, String* name, Namespace* ns, Traits* traits) {
  if (!pool || !name || !ns || !traits) return;
  // The first definition stays, and one visible through the domain chain also keeps the pool from
  // adding its own. Passing false keeps this check from filling any cache.
  if (findTraits(pool, name, ns, false)) return;
  pool->poolNamedTraits()->put(name, ns, reinterpret_cast<uintptr_t>(traits));
}

void DomainManager::addDomainTraits(DomainPool* pool, String* name, Namespace* ns, Traits* traits) {
  if (!pool || !name || !ns || !traits) return;
  DomainManager* domain = pool->definitionDomain();
  // The whole chain is searched, not just this domain, so a name that a base domain already
  // defines is not added again in the child.
  if (!domain || findDomainTraits(domain, name, ns, false)) return;
  domain->namedTraits()->put(name, ns, reinterpret_cast<uintptr_t>(traits));
}

MethodInfo* DomainManager::addNamedScript(DomainPool* pool, String* name, Namespace* ns, MethodInfo* script) {
  if (!pool || !name || !ns || !script) return nullptr;
  DomainManager* domain = pool->definitionDomain();
  // The return value is the script that holds the name, which may be an earlier one than the
  // script passed in. Null means that an argument was missing.
  if (ns->kind() != NamespaceKind::Private) {
    // 1. A prefixed name belongs to the domain; the first definition stays.
    if (MethodInfo* existing = domain ? findDomainScript(domain, name, ns, false) : nullptr) return existing;
    // Without a domain the script is returned but recorded nowhere.
    if (domain) domain->namedScripts()->put(name, ns, reinterpret_cast<uintptr_t>(script));
    return script;
  }
  // 2. A private name stays in its pool, unless the pool already sees it.
  uintptr_t own = pool->poolNamedScripts()->get(name, ns);
  if (own) return asDefinition<MethodInfo>(own);
  // Even a private name gives way to a definition that the domain chain already holds under the
  // same namespace.
  if (MethodInfo* existing = domain ? findDomainScript(domain, name, ns, false) : nullptr) return existing;
  pool->poolNamedScripts()->put(name, ns, reinterpret_cast<uintptr_t>(script));
  return script;
}

// ---- lookups through a pool --------------------------------------------------------------

Traits* DomainManager::findTraits(DomainPool* pool, String* name, Namespace* ns, bool cache) {
  // The order decides who wins: a definition in the domain chain hides one of the same name in the
  // pool's own table. The cache flag controls storing, while the pool's cache is read either way.
  if (!pool || !name || !ns) return nullptr;
  // 1. The pool's cache.
  if (uintptr_t v = pool->poolTraitsCache()->get(name, ns)) return asDefinition<Traits>(v);
  // 2. The domain chain.
  Traits* found = findDomainTraits(pool->definitionDomain(), name, ns, cache);
  // 3. The pool's own classes.
  if (!found) found = asDefinition<Traits>(pool->poolNamedTraits()->get(name, ns));
  if (found && cache) pool->poolTraitsCache()->put(name, ns, reinterpret_cast<uintptr_t>(found));
  return found;
}

Traits* DomainManager::findTraitsByMultiname(DomainPool* pool, const Multiname& name) {
  if (!pool || !isDefinitionName(name)) return nullptr;
  const uint32_t count = name.namespaceCount();
  Traits* result = nullptr;
  // Each namespace of the set is looked up on its own and the results are compared. If A and B
  // both lead to T1 the answer is T1; if A leads to T1 and B to T2 the answer is the ambiguous
  // marker. A null namespace is skipped.
  for (uint32_t i = 0; i < count; ++i) {
    Namespace* ns = name.namespaceAt(i);
    if (!ns) continue;
    Traits* t = findTraits(pool, name.name(), ns, true);
    if (!t) continue;
    if (result && result != t) return ambiguousDefinition<Traits>();
    result = t;
  }
  return result;
}

Traits* DomainManager::findPoolTraitsByName(DomainPool* pool, String* name) {
  if (!pool || !name) return nullptr;
  Namespace* ns = nullptr;
  // This reads the pool's own table alone, with no cache or domain, and may hand back the
  // ambiguous marker when several namespaces hold the name.
  return asDefinition<Traits>(pool->poolNamedTraits()->getName(name, &ns));
}

MethodInfo* DomainManager::findScriptByMultiname(DomainPool* pool, const Multiname& name) {
  if (!pool || !isDefinitionName(name)) return nullptr;
  Key key{Key::Form::Multiname};
  key.multiname = &name;
  Namespace* matched = nullptr;
  // 1. The pool's cache (an ambiguous answer there is not an answer).
  uintptr_t v = probe(pool->poolScriptsCache(), key, &matched);
  if (v != 0 && v != kAmbiguousDefinition) return asDefinition<MethodInfo>(v);
  // 2. The domain chain, 3. the pool's private definitions.
  v = reinterpret_cast<uintptr_t>(findDomainScriptByMultiname(pool->definitionDomain(), name, &matched));
  // The chain search never returns the ambiguous marker, so zero is the one case left to handle
  // here. The pool's table can return it, and then it goes to the caller uncached, since remember
  // rejects it.
  if (v == 0) v = probe(pool->poolNamedScripts(), key, &matched);
  remember(pool->poolScriptsCache(), key, matched, v);
  return asDefinition<MethodInfo>(v);
}

MethodInfo* DomainManager::findScriptByName(DomainPool* pool, String* name) {
  if (!pool || !name) return nullptr;
  Key key{Key::Form::LocalName};
  key.name = name;
  Namespace* matched = nullptr;
  uintptr_t v = probe(pool->poolScriptsCache(), key, &matched);
  if (v != 0 && v != kAmbiguousDefinition) return asDefinition<MethodInfo>(v);
  // This takes the same steps as findScriptByMultiname, but matches the local name under any
  // namespace. The matched namespace is still needed as the key for caching the result.
  v = reinterpret_cast<uintptr_t>(findDomainScriptByName(pool->definitionDomain(), name, &matched));
  if (v == 0) v = probe(pool->poolNamedScripts(), key, &matched);
  remember(pool->poolScriptsCache(), key, matched, v);
  return asDefinition<MethodInfo>(v);
}

DomainManager* DomainManager::domainOfScript(MethodInfo* script) {
  if (!script || isAmbiguousDefinition(script)) return nullptr;
  // A script's source can be either of two pool types, and each names its domain through a
  // different accessor. A source of neither type has no domain.
  MethodSource* source = script->pool();
  if (auto* pool = dynamic_cast<AbcPool*>(source)) return pool->domain();
  if (auto* pool = dynamic_cast<DomainPool*>(source)) return pool->definitionDomain();
  return nullptr;
}

// ---- lookups through a domain chain ------------------------------------------------------

Traits* DomainManager::findDomainTraits(DomainManager* domain, String* name, Namespace* ns, bool cache) {
  if (!name || !ns) return nullptr;
  Key key{Key::Form::NameAndNamespace};
  key.name = name;
  key.ns = ns;
  return asDefinition<Traits>(chainSearch(domain, Tables::Traits, key, cache, nullptr));
}

MethodInfo* DomainManager::findDomainScript(DomainManager* domain, String* name, Namespace* ns, bool cache) {
  if (!name || !ns) return nullptr;
  Key key{Key::Form::NameAndNamespace};
  key.name = name;
  key.ns = ns;
  return asDefinition<MethodInfo>(chainSearch(domain, Tables::Scripts, key, cache, nullptr));
}

MethodInfo* DomainManager::findDomainScriptByMultiname(DomainManager* domain, const Multiname& name,
                                                       Namespace** outNs) {
  if (outNs) *outNs = nullptr;
  if (!isDefinitionName(name)) return nullptr;
  Key key{Key::Form::Multiname};
  key.multiname = &name;
  // Caching is always on for this form and the local-name form, whereas the exact-name lookups
  // leave the choice to the caller.
  return asDefinition<MethodInfo>(chainSearch(domain, Tables::Scripts, key, true, outNs));
}

MethodInfo* DomainManager::findDomainScriptByName(DomainManager* domain, String* name, Namespace** outNs) {
  if (outNs) *outNs = nullptr;
  if (!name) return nullptr;
  Key key{Key::Form::LocalName};
  key.name = name;
  return asDefinition<MethodInfo>(chainSearch(domain, Tables::Scripts, key, true, outNs));
}

// ---- lookups through an environment ------------------------------------------------------

ScriptEnv* DomainManager::scriptEnvFor(DomainEnvironment* env, MethodInfo* script) {
  // 1. Nothing, or the ambiguous marker handed back for the caller's 1008.
  if (!script || !env) return nullptr;
  if (isAmbiguousDefinition(script)) return ambiguousDefinition<ScriptEnv>();
  // 2. This environment's table (a cached "none" included).
  if (env->hasScriptEnvEntry(script)) return env->scriptEnv(script);
  // 3. The base environment running the script's domain; its answer is cached here.
  DomainManager* domain = domainOfScript(script);
  // The walk starts at 1 because this environment's own table was asked just before.
  for (uint32_t i = 1; i < env->chainLength(); ++i) {
    DomainEnvironment* base = env->chainAt(i);
    if (base->domain() != domain) continue;
    ScriptEnv* found = base->scriptEnv(script);
    // A null answer is stored as well, so the next call stops at step 2 without walking the chain.
    // If no environment in the chain runs the script's domain, nothing is stored.
    env->setScriptEnv(script, found);
    return found;
  }
  return nullptr;
}

ScriptEnv* DomainManager::findScriptEnvInDomain(DomainEnvironment* env, const Multiname& name) {
  if (!env) return nullptr;
  // The search begins at the domain, so definitions private to a pool are not seen. findScriptEnv
  // starts from the block's pool and does see them.
  return scriptEnvFor(env, findDomainScriptByMultiname(env->domain(), name, nullptr));
}

ScriptEnv* DomainManager::findScriptEnv(LoadedAbc* abc, const Multiname& name) {
  if (!abc || !abc->pool()) return nullptr;
  return scriptEnvFor(abc->domainEnvironment(), findScriptByMultiname(abc->pool(), name));
}

ScriptEnv* DomainManager::findScriptEnvByName(LoadedAbc* abc, String* name) {
  if (!abc || !abc->pool()) return nullptr;
  return scriptEnvFor(abc->domainEnvironment(), findScriptByName(abc->pool(), name));
}

void DomainManager::registerScriptEnvs(LoadedAbc* abc, ScriptEnv* const* envs, uint32_t count) {
  if (!abc || !envs || !abc->pool()) return;
  // The adapter gives the block's pool the DomainPool interface used below and lives on the stack,
  // so it must not be kept past this call.
  PoolDefinitions defs(abc->pool());
  DomainPool* pool = &defs;
  DomainEnvironment* env = abc->domainEnvironment();
  if (!env) return;
  // 1. Every script initialiser that defines a name, in the pool or its domain.
  //    (Plain memory is fine: the initialisers stay reachable from the tables.)
  std::unordered_set<const MethodInfo*> defining;
  auto collect = [&defining](MultinameHashtable* table) {
    if (!table) return;
    // The iteration index is one higher than the entry it names, so that 0 can mean both "start"
    // and "end": a returned 1 refers to valueAt(0).
    for (int32_t i = table->nextIndex(0); i > 0; i = table->nextIndex(i)) {
      defining.insert(reinterpret_cast<const MethodInfo*>(table->valueAt(i - 1)));
    }
  };
  collect(pool->poolNamedScripts());
  // The domain's table may also list scripts of other blocks. They do no harm, because the loop
  // below enters only environments from the given list.
  if (DomainManager* domain = pool->definitionDomain()) collect(domain->namedScripts());
  // 2. Each environment of the list whose script is among them.
  for (uint32_t i = 0; i < count; ++i) {
    ScriptEnv* se = envs[i];
    // A script whose names were all taken by earlier definitions is in neither table, so its
    // environment is not entered. One name of its own is enough.
    if (se && defining.count(se->method())) env->setScriptEnv(se->method(), se);
  }
}

// ---- the parser's services ---------------------------------------------------------------

namespace {

BuiltinTraits* svcBuiltinTraits(VmCore* core) { return core->builtinTraitsIfReady(); }
Traits* svcRootTraits(VmCore* core) { return core->rootTraits(); }
void svcSetRootTraits(VmCore* core, Traits* traits) { core->setRootTraits(traits); }

// The parser is handed the address of this object, so it has static storage and stays valid for
// the whole process.
AbcCoreServices gCoreServices;

}  // namespace

bool DomainManager::servicesInPlace() {
  const AbcCoreServices* s = abcCoreServices();
  return s && s->builtinTraits == &svcBuiltinTraits && s->rootTraits == &svcRootTraits &&
         s->setRootTraits == &svcSetRootTraits;
}

void DomainManager::installServices() {
  if (servicesInPlace()) return;
  // Any services already installed are copied first, so members other than the three set below
  // keep their values. The copy is skipped when the installed object is this one.
  if (const AbcCoreServices* cur = abcCoreServices(); cur && cur != &gCoreServices) gCoreServices = *cur;
  gCoreServices.builtinTraits = &svcBuiltinTraits;
  gCoreServices.rootTraits = &svcRootTraits;
  gCoreServices.setRootTraits = &svcSetRootTraits;
  // The pointer is published last, after the three functions have been filled in.
  setAbcCoreServices(&gCoreServices);
}

// ---- DomainEnvironment -------------------------------------------------------------------

/// Open-addressing map MethodInfo -> ScriptEnv (null value: a cached none),
/// power-of-two capacity, no removals.
class DomainEnvironment::ScriptTable : public FinalizableObject {
 public:
  struct Pair {
    MethodInfo* key;
    ScriptEnv* value;
  };
  static ScriptTable* create(GC* gc, uint32_t capacity) {
    return new (gc, kExact, size_t{capacity} * sizeof(Pair)) ScriptTable(capacity);
  }
  bool trace(GC* gc, size_t /*cursor*/) override {
    for (uint32_t i = 0; i < capacity_; ++i) {
      gc->shadeObject(pairs()[i].key);
      gc->shadeObject(pairs()[i].value);
    }
    return false;
  }
  // Returns the pair holding the key, or the free pair where it would go. The probe ends because
  // put always leaves at least one pair free, and without removals a free pair proves that the key
  // is absent.
  Pair* find(MethodInfo* key) {
    uint32_t mask = capacity_ - 1;
    uint32_t i = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B1u) & mask;
    while (pairs()[i].key && pairs()[i].key != key) i = (i + 1) & mask;
    return &pairs()[i];
  }
  /// False when the table must grow first.
  bool put(MethodInfo* key, ScriptEnv* value) {
    Pair* p = find(key);
    if (!p->key) {
      // The table stays at most four fifths full. With capacity 4 a third entry fits (15 is not
      // above 16) and a fourth is refused (20 is above 16). Replacing the value of a known key
      // needs no room and never fails.
      if ((count_ + 1) * 5 > capacity_ * 4) return false;
      GC::storePointer(gc(), this, &p->key, key);
      ++count_;
    }
    GC::storePointer(gc(), this, &p->value, value);
    return true;
  }
  uint32_t capacity() const { return capacity_; }
  // The pairs lie directly behind the object, in the extra bytes requested by create.
  Pair* pairs() { return reinterpret_cast<Pair*>(this + 1); }

 private:
  explicit ScriptTable(uint32_t capacity) : capacity_(capacity) {}
  uint32_t capacity_;
  uint32_t count_ = 0;
};

namespace {
/// Process-wide random values the memory guard mixes in.
uintptr_t guardA() { return static_cast<uintptr_t>(pointerCookie()); }
// The masks are recomputed at each check rather than stored, so the cookies must keep their values
// for as long as an environment lives.
uintptr_t guardB() { return static_cast<uintptr_t>(guardCookie()) * 0x9E3779B97F4A7C15ull; }
uintptr_t guardPointerKey() { return static_cast<uintptr_t>(pointerCookie() ^ 0x5A5A5A5A5A5A5A5Aull); }
}  // namespace

DomainEnvironment* DomainEnvironment::create(VmCore* core, DomainManager* domain, DomainEnvironment* base) {
  GC* gc = core->gc();
  uint32_t length = base ? base->chainLength() + 1 : 1;
  auto* env = new (gc, kExact, size_t{length} * sizeof(DomainEnvironment*)) DomainEnvironment(domain, length);
  // The starting capacity must be a power of two, since find masks with capacity - 1. Doubling on
  // growth preserves that.
  GC::storePointer(gc, env, &env->scripts_, ScriptTable::create(gc, 4));
  GC::storePointer(gc, env, &env->domain_, domain);
  // The default domain memory and its guard record.
  env->defaultMemory_ = static_cast<uint8_t*>(runtimeAlloc(kDefaultMemorySize, 1 /*zero*/));
  env->memoryBase_ = env->memoryCurrent_ = env->defaultMemory_;
  env->memorySize_ = kDefaultMemorySize;
  // The guard record is allocated apart from the environment and outside the collector, so the
  // destructor has to free it by hand.
  auto* guard = static_cast<MemoryGuard*>(fixedNew(sizeof(MemoryGuard)));
  std::memset(guard, 0, sizeof(MemoryGuard));
  uintptr_t a = guardA();
  guard->base = reinterpret_cast<uintptr_t>(env->memoryBase_) ^ a;
  guard->current = reinterpret_cast<uintptr_t>(env->memoryCurrent_) ^ a;
  guard->size = uintptr_t{env->memorySize_} ^ guardB();
  // This word ties the current pointer to the size, so the two must change together with the
  // record. Code that changes any of the memory fields has to rewrite the matching guard words, or
  // the next checkGuard ends the process.
  guard->mixed = reinterpret_cast<uintptr_t>(env->memoryCurrent_) ^ uintptr_t{env->memorySize_} ^ a;
  // The record's address is kept in masked form; checkGuard and the destructor undo it with the
  // same key.
  env->guardWord_ = reinterpret_cast<uintptr_t>(guard) ^ guardPointerKey();
  GC::storePointer(gc, env, &env->chain()[0], env);
  for (uint32_t i = 1; i < length; ++i) GC::storePointer(gc, env, &env->chain()[i], base->chainAt(i - 1));
  core->weakPointers().add(env);
  return env;
}

DomainEnvironment::~DomainEnvironment() {
  runtimeFree(defaultMemory_);
  defaultMemory_ = memoryBase_ = memoryCurrent_ = nullptr;
  // The masked word is tested, not the unmasked one, because unmasking a zero word would give the
  // key itself and not null. Zero means that create never got as far as making the record.
  if (guardWord_) fixedDelete(reinterpret_cast<void*>(guardWord_ ^ guardPointerKey()));
  guardWord_ = 0;
  scripts_ = nullptr;
  domain_ = nullptr;
  toplevel_ = nullptr;
  std::memset(static_cast<void*>(chain()), 0, size_t{chainLength_} * sizeof(DomainEnvironment*));
}

// The default memory and the guard record are missing here because they are not collector objects.
bool DomainEnvironment::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeObject(scripts_);
  gc->shadeObject(domain_);
  gc->shadeObject(toplevel_);
  if (boundMemory_) gc->shadeObject(boundMemory_);
  if (aliases_) gc->shadeObject(aliases_);
  for (uint32_t i = 0; i < chainLength_; ++i) gc->shadeObject(chain()[i]);
  return false;
}

void DomainEnvironment::setToplevel(Toplevel* toplevel) { GC::storePointer(gc(), this, &toplevel_, toplevel); }

Toplevel* DomainEnvironment::findToplevelInEnvChain(DomainEnvironment* env) {
  // The nearest environment that has a toplevel wins, and a null environment gives null.
  for (uint32_t i = 0; env && i < env->chainLength(); ++i) {
    if (Toplevel* t = env->chainAt(i)->toplevel()) return t;
  }
  return nullptr;
}

ScriptEnv* DomainEnvironment::scriptEnv(MethodInfo* script) const {
  if (!script || !scripts_) return nullptr;
  // For an unknown script, find returns a free pair whose value is null. Null therefore means
  // either "not entered" or "cached as none", and hasScriptEnvEntry tells the two apart.
  return scripts_->find(script)->value;
}

bool DomainEnvironment::hasScriptEnvEntry(MethodInfo* script) const {
  return script && scripts_ && scripts_->find(script)->key == script;
}

void DomainEnvironment::setScriptEnv(MethodInfo* script, ScriptEnv* env) {
  // The ambiguous marker is not an object, so it must never become a key: the collector would
  // trace it as one.
  if (!script || isAmbiguousDefinition(script)) return;
  if (scripts_->put(script, env)) return;
  // Grow: twice the capacity, entries rehashed.
  ScriptTable* bigger = ScriptTable::create(gc(), scripts_->capacity() * 2);
  // The entries are rehashed because their positions depend on the capacity. Going from 4 to 8,
  // the three old entries and the new one fit (20 is not above 32), so these calls to put cannot
  // fail.
  for (uint32_t i = 0; i < scripts_->capacity(); ++i) {
    ScriptTable::Pair& p = scripts_->pairs()[i];
    if (p.key) bigger->put(p.key, p.value);
  }
  bigger->put(script, env);
  // The old table stays in use until the new one is complete, so the environment never points to a
  // half-filled table.
  GC::storePointer(gc(), this, &scripts_, bigger);
}

void DomainEnvironment::checkGuard() const {
  auto* guard = reinterpret_cast<const MemoryGuard*>(guardWord_ ^ guardPointerKey());
  uintptr_t a = guardA();
  if (guard->base != (reinterpret_cast<uintptr_t>(memoryBase_) ^ a) ||
      guard->current != (reinterpret_cast<uintptr_t>(memoryCurrent_) ^ a) ||
      guard->size != (uintptr_t{memorySize_} ^ guardB()) ||
      guard->mixed != (reinterpret_cast<uintptr_t>(memoryCurrent_) ^ uintptr_t{memorySize_} ^ a)) {
    abortOnCorruption();
  }
}

namespace {
// The release store and the acquire load in boundBytes form a pair, so a thread that sees the
// reader also sees what was written before it was set.
std::atomic<DomainEnvironment::BoundMemoryReader> gBoundMemoryReader{nullptr};
}  // namespace

void DomainEnvironment::setBoundMemoryReader(BoundMemoryReader reader) {
  gBoundMemoryReader.store(reader, std::memory_order_release);
}

WeakValueTable* DomainEnvironment::makeAliases() {
  if (!aliases_) GC::storePointer(gc(), this, &aliases_, WeakValueTable::create(gc(), 4));
  return aliases_;
}

// Only the reference changes; the default memory and its guard stay as they are. Binding null
// makes boundBytes return the default memory again.
void DomainEnvironment::setBoundMemory(ScriptObject* array) {
  GC::storePointer(gc(), this, &boundMemory_, array);
}

uint8_t* DomainEnvironment::boundBytes(uint32_t* size) const {
  // The guard covers the default memory fields and is checked on every access, even when a bound
  // array supplies the bytes.
  checkGuard();
  BoundMemoryReader reader = gBoundMemoryReader.load(std::memory_order_acquire);
  if (boundMemory_ && reader) {
    // Read at each access: the array may have moved or grown since, also
    // through another isolate that shares its bytes.
    uint32_t n = 0;
    uint8_t* bytes = reader(boundMemory_, &n);
    // An array shorter than the default size, or one without bytes, is passed over in favour of
    // the default memory, so the reported size is never below kDefaultMemorySize. Sizes are capped
    // to fit a signed 32-bit value: 0x80000000 is reported as 0x7FFFFFFF.
    if (bytes && n >= kDefaultMemorySize) {
      *size = n < 0x7FFFFFFFu ? n : 0x7FFFFFFFu;
      return bytes;
    }
  }
  *size = memorySize_;
  return memoryBase_;
}

uint8_t* DomainEnvironment::domainMemoryBase() const {
  uint32_t size;
  // Each call asks the reader afresh, so the pointer should not be kept across anything that may
  // resize or rebind the array.
  return boundBytes(&size);
}

uint32_t DomainEnvironment::domainMemorySize() const {
  uint32_t size;
  (void)boundBytes(&size);
  return size;
}

}  // namespace qz
