#pragma once
// Domains. Every block is loaded into a domain, and domains form chains: a
// child sees the definitions of its base domains, and a definition in a base
// domain takes precedence over one in the child (registration refuses a name
// the chain already defines, and lookups search the tables from the root).
//
// - DomainManager: the definition tables of one domain (which class Traits
//   and which script define a qualified name, with lookup caches), chained
//   to its base domain. Its static functions are the core's stateless
//   lookup service over pools, domain chains and environment chains.
// - DomainEnvironment: the run-time side of a domain: which ScriptEnv runs
//   each defining script, the domain's Toplevel and the domain memory.
//
// Lookups never raise: they answer null or the ambiguous marker, and the
// callers raise their own errors. Everything runs on the thread that owns
// the core; the tables are not locked.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/abc/AbcPool.h"
#include "vm/core/VmFwd.h"

namespace qz {

class WeakValueTable;

/// The answer of a lookup that found different definitions for one name.
inline constexpr uintptr_t kAmbiguousDefinition = ~uintptr_t{0};
template <class T>
inline T* ambiguousDefinition() {
  return reinterpret_cast<T*>(kAmbiguousDefinition);
}
inline bool isAmbiguousDefinition(const void* p) { return reinterpret_cast<uintptr_t>(p) == kAmbiguousDefinition; }

/// What the domain lookups need of a parsed block: its domain and its four
/// definition tables. PoolDefinitions adapts an AbcPool; tests may
/// implement it over hand-made tables (a test pool that is also the
/// MethodSource of its scripts lets scriptEnvFor find the script's domain).
class DomainPool {
 public:
  virtual ~DomainPool() = default;
  /// The domain the block was loaded into.
  virtual DomainManager* definitionDomain() const = 0;
  /// The classes this block defines, and the results of traits lookups made
  /// through it (MultinameHashtables of object pointers).
  virtual MultinameHashtable* poolNamedTraits() const = 0;
  virtual MultinameHashtable* poolTraitsCache() const = 0;
  /// The private script definitions of this block, and the results of
  /// script lookups made through it.
  virtual MultinameHashtable* poolNamedScripts() const = 0;
  virtual MultinameHashtable* poolScriptsCache() const = 0;
};

/// The definition side of a parsed block (a view; lives on the stack).
class PoolDefinitions final : public DomainPool {
 public:
  explicit PoolDefinitions(AbcPool* pool) : pool_(pool) {}
  DomainManager* definitionDomain() const override { return pool_->domain(); }
  MultinameHashtable* poolNamedTraits() const override { return pool_->namedTraits(); }
  MultinameHashtable* poolTraitsCache() const override { return pool_->traitsCache(); }
  MultinameHashtable* poolNamedScripts() const override { return pool_->namedScripts(); }
  MultinameHashtable* poolScriptsCache() const override { return pool_->scriptsCache(); }

 private:
  AbcPool* pool_;
};

class DomainManager : public FinalizableObject {
 public:
  /// Initial capacity of each definition table.
  static constexpr int32_t kTableCapacity = 8;

  /// A domain whose chain is itself followed by `base`'s chain (`base` may be
  /// null: a root domain). Call while the core's GC is entered.
  static DomainManager* create(VmCore* core, DomainManager* base);
  ~DomainManager() override;
  bool trace(GC* gc, size_t cursor) override;

  VmCore* core() const { return core_; }
  /// Chain entry 0 is this domain, the last the root domain.
  uint32_t chainLength() const { return chainLength_; }
  DomainManager* chainAt(uint32_t i) const { return i < chainLength_ ? chain()[i] : nullptr; }
  /// The base domain, or null for a root.
  DomainManager* base() const { return chainAt(1); }

  MultinameHashtable* namedTraits() const { return namedTraits_; }
  MultinameHashtable* traitsCache() const { return traitsCache_; }
  MultinameHashtable* namedScripts() const { return namedScripts_; }
  MultinameHashtable* scriptsCache() const { return scriptsCache_; }

  /// The specialised Vector class of an element class object, while alive.
  ClassClosure* vectorClass(ClassClosure* elementClass) const;
  /// Remembers it (weakly). Both do nothing for a null key.
  void setVectorClass(ClassClosure* elementClass, ClassClosure* vectorClass);

  // ---- registration (by the parser; the chain meant is the pool's domain's) ----
  /// Adds to the pool's named traits unless a lookup through the pool finds the name.
  static void addPoolTraits(DomainPool* pool, String* name, Namespace* ns, Traits* traits);
  /// Adds to the pool's domain unless its chain already defines the name.
  static void addDomainTraits(DomainPool* pool, String* name, Namespace* ns, Traits* traits);
  /// Registers a script definition: a prefixed (non-private) namespace goes
  /// to the pool's domain, a private one to the pool itself. When the name
  /// is already defined there, that definition stays and is returned;
  /// otherwise `script` is added and returned.
  static MethodInfo* addNamedScript(DomainPool* pool, String* name, Namespace* ns, MethodInfo* script);

  // ---- lookups through a pool ----
  /// The pool's cache, the domain chain, then the pool's own classes.
  static Traits* findTraits(DomainPool* pool, String* name, Namespace* ns, bool cache);
  static Traits* findTraitsCached(DomainPool* pool, String* name, Namespace* ns) {
    return findTraits(pool, name, ns, true);
  }
  /// Null for attribute and run-time names and names without name or
  /// namespace; the ambiguous marker when the namespaces of a set give
  /// different classes.
  static Traits* findTraitsByMultiname(DomainPool* pool, const Multiname& name);
  /// The first class of the pool with local name `name`, any namespace.
  static Traits* findPoolTraitsByName(DomainPool* pool, String* name);
  static MethodInfo* findScriptByMultiname(DomainPool* pool, const Multiname& name);
  static MethodInfo* findScriptByName(DomainPool* pool, String* name);

  // The same through a parsed block (null pools find nothing).
  static void addPoolTraits(AbcPool* pool, String* name, Namespace* ns, Traits* traits) {
    if (pool) { PoolDefinitions d(pool); addPoolTraits(&d, name, ns, traits); }
  }
  static void addDomainTraits(AbcPool* pool, String* name, Namespace* ns, Traits* traits) {
    if (pool) { PoolDefinitions d(pool); addDomainTraits(&d, name, ns, traits); }
  }
  static MethodInfo* addNamedScript(AbcPool* pool, String* name, Namespace* ns, MethodInfo* script) {
    PoolDefinitions d(pool);
    return pool ? addNamedScript(&d, name, ns, script) : nullptr;
  }
  static Traits* findTraits(AbcPool* pool, String* name, Namespace* ns, bool cache) {
    PoolDefinitions d(pool);
    return pool ? findTraits(&d, name, ns, cache) : nullptr;
  }
  static Traits* findTraitsCached(AbcPool* pool, String* name, Namespace* ns) { return findTraits(pool, name, ns, true); }
  static Traits* findTraitsByMultiname(AbcPool* pool, const Multiname& name) {
    PoolDefinitions d(pool);
    return pool ? findTraitsByMultiname(&d, name) : nullptr;
  }
  static Traits* findPoolTraitsByName(AbcPool* pool, String* name) {
    PoolDefinitions d(pool);
    return pool ? findPoolTraitsByName(&d, name) : nullptr;
  }
  static MethodInfo* findScriptByMultiname(AbcPool* pool, const Multiname& name) {
    PoolDefinitions d(pool);
    return pool ? findScriptByMultiname(&d, name) : nullptr;
  }
  static MethodInfo* findScriptByName(AbcPool* pool, String* name) {
    PoolDefinitions d(pool);
    return pool ? findScriptByName(&d, name) : nullptr;
  }
  /// The domain of the block that declares `script` (null when unknown).
  static DomainManager* domainOfScript(MethodInfo* script);
  /// Installs the parser's core services (AbcCoreServices: the core's
  /// builtin types and root class). Idempotent.
  static void installServices();
  /// Every service entry of the domain layer is installed.
  static bool servicesInPlace();

  // ---- lookups through a domain chain ----
  static Traits* findDomainTraits(DomainManager* domain, String* name, Namespace* ns, bool cache);
  static MethodInfo* findDomainScript(DomainManager* domain, String* name, Namespace* ns, bool cache);
  /// Always cached; `*outNs` (optional) gets the namespace that matched.
  static MethodInfo* findDomainScriptByMultiname(DomainManager* domain, const Multiname& name, Namespace** outNs);
  static MethodInfo* findDomainScriptByName(DomainManager* domain, String* name, Namespace** outNs);

  // ---- lookups through an environment ----
  /// The ScriptEnv that runs `script` for `env` (null; the ambiguous marker
  /// is handed back as it is). An answer taken from a base environment is
  /// cached in `env`.
  static ScriptEnv* scriptEnvFor(DomainEnvironment* env, MethodInfo* script);
  static ScriptEnv* findScriptEnvInDomain(DomainEnvironment* env, const Multiname& name);
  /// Through the block's pool, in the block's environment.
  static ScriptEnv* findScriptEnv(LoadedAbc* abc, const Multiname& name);
  static ScriptEnv* findScriptEnvByName(LoadedAbc* abc, String* name);
  /// Enters each of `envs` whose script defines a name (in the pool or its
  /// domain) into the block environment's script table.
  static void registerScriptEnvs(LoadedAbc* abc, ScriptEnv* const* envs, uint32_t count);

 private:
  DomainManager(VmCore* core, uint32_t chainLength);
  DomainManager** chain() { return reinterpret_cast<DomainManager**>(this + 1); }
  DomainManager* const* chain() const { return reinterpret_cast<DomainManager* const*>(this + 1); }

  VmCore* core_;                          ///< not owned
  MultinameHashtable* namedTraits_ = nullptr;   ///< traced
  MultinameHashtable* traitsCache_ = nullptr;   ///< traced
  MultinameHashtable* namedScripts_ = nullptr;  ///< traced
  MultinameHashtable* scriptsCache_ = nullptr;  ///< traced
  CollectedObject* vectorClasses_ = nullptr;    ///< traced; weak-value table object, made on first use
  uint32_t chainLength_;
  // followed by chainLength_ DomainManager pointers (entry 0 is this)
};

/// The run-time side of one domain, chained to its base environment.
class DomainEnvironment : public FinalizableObject {
 public:
  /// Bytes of the default domain memory.
  static constexpr uint32_t kDefaultMemorySize = 1024;

  /// An environment of `domain` over `base` (may be null). Allocates the
  /// default domain memory (1024 zero bytes) and its guard record, and
  /// enters the environment into the core's weak list.
  static DomainEnvironment* create(VmCore* core, DomainManager* domain, DomainEnvironment* base);
  /// Frees the default memory and the guard record; releases the tables.
  ~DomainEnvironment() override;
  bool trace(GC* gc, size_t cursor) override;

  DomainManager* domain() const { return domain_; }
  Toplevel* toplevel() const { return toplevel_; }
  /// Set by the embedding once the toplevel exists.
  void setToplevel(Toplevel* toplevel);
  uint32_t chainLength() const { return chainLength_; }
  DomainEnvironment* chainAt(uint32_t i) const { return i < chainLength_ ? chain()[i] : nullptr; }
  DomainEnvironment* base() const { return chainAt(1); }
  /// The first toplevel on the chain from this environment up; null when none.
  static Toplevel* findToplevelInEnvChain(DomainEnvironment* env);

  /// The script environment table: script initialiser -> ScriptEnv.
  ScriptEnv* scriptEnv(MethodInfo* script) const;
  void setScriptEnv(MethodInfo* script, ScriptEnv* env);
  /// Whether the table has an entry (a cached "none" counts).
  bool hasScriptEnvEntry(MethodInfo* script) const;

  /// The domain memory, checked against its guard record (a mismatch ends
  /// the process): the bytes of the bound array as they are now, else (or
  /// while it holds fewer than 1024 bytes) the environment's own 1024.
  uint8_t* domainMemoryBase() const;
  uint32_t domainMemorySize() const;
  /// The byte array bound as the domain memory (bindDomainMemory), kept
  /// alive by the environment; null for the environment's own bytes.
  ScriptObject* boundMemory() const { return boundMemory_; }
  void setBoundMemory(ScriptObject* array);
  /// How a bound array's bytes are reached at each access (installed by the
  /// byte array code): its writable bytes and their count.
  using BoundMemoryReader = uint8_t* (*)(ScriptObject* array, uint32_t* size);
  static void setBoundMemoryReader(BoundMemoryReader reader);

  /// The class aliases registered by this domain's code (alias -> class,
  /// the classes held weakly); null before the first. Going with the
  /// environment, they stop answering when the domain is collected.
  WeakValueTable* aliases() const { return aliases_; }
  WeakValueTable* makeAliases();

 private:
  DomainEnvironment(DomainManager* domain, uint32_t chainLength) : domain_(domain), chainLength_(chainLength) {}
  DomainEnvironment** chain() { return reinterpret_cast<DomainEnvironment**>(this + 1); }
  DomainEnvironment* const* chain() const { return reinterpret_cast<DomainEnvironment* const*>(this + 1); }
  void checkGuard() const;

  /// The guard record of the memory fields (FixedMalloc, zero-filled).
  struct MemoryGuard {
    uintptr_t base;     ///< base ^ A
    uintptr_t current;  ///< current ^ A
    uintptr_t size;     ///< size ^ B
    uintptr_t mixed;    ///< current ^ size ^ A
  };

  /// NOTE: a table of its own rather than a ValueHashTable: neither key
  /// nor value is a counted object, and a cached "none" must keep its key
  /// alive so that a reused address never inherits the answer.
  class ScriptTable;
  ScriptTable* scripts_ = nullptr;         ///< traced; MethodInfo -> ScriptEnv (null: cached none)
  DomainManager* domain_;                  ///< traced
  Toplevel* toplevel_ = nullptr;           ///< traced; null until the embedding sets it
  uint8_t* memoryBase_ = nullptr;          ///< start of the memory the fast memory operations address
  uint8_t* memoryCurrent_ = nullptr;       ///< the same range as last published
  uint32_t memorySize_ = 0;
  uintptr_t guardWord_ = 0;                ///< MemoryGuard pointer ^ a process-wide random value
  uint8_t* defaultMemory_ = nullptr;       ///< owned (system allocation)
  ScriptObject* boundMemory_ = nullptr;    ///< traced; the bound byte array, or null
  WeakValueTable* aliases_ = nullptr;      ///< traced; or null
  /// The bound array's bytes, else the checked own memory.
  uint8_t* boundBytes(uint32_t* size) const;
  uint32_t chainLength_;
  // followed by chainLength_ DomainEnvironment pointers (entry 0 is this)
};

}  // namespace qz
