#include "vm/core/VmCore.h"

#include <cstdlib>
#include <cstring>

#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/Sampler.h"
#include "memory/platform/VmPlatform.h"
#include "vm/abc/AbcPool.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ExecutionServices.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/String.h"
#include "vm/core/internal/CoreRecords.h"
#include "vm/names/Namespace.h"
#include "vm/object/ScriptObject.h"
#include "vm/text/TextWriter.h"

namespace qz {

std::atomic<int32_t> VmCore::classEnvEntryCores_{0};

namespace {
// Weak-value tables keep counted referents untagged; the referent's own type
// gives back its tag.
ScriptValue countedReferentValue(void* referent) {
  auto* counted = static_cast<RefCountedObject*>(static_cast<FinalizableObject*>(referent));
  if (auto* s = dynamic_cast<String*>(counted)) return s->toValue();
  if (auto* ns = dynamic_cast<Namespace*>(counted)) return ns->toValue();
  if (auto* o = dynamic_cast<ScriptObject*>(counted)) return o->toValue();
  return kUndefinedValue;
}
}  // namespace

// ---------------------------------------------------------------------------
// Allocation

void* VmCore::operator new(size_t size) {
  FixedMalloc* fm = FixedMalloc::instance();
  void* p = fm->alloc(size, kAllocZero);
  // The plain root looks its allocation up while the core is being built.
  fm->setConstructionRecord(p, size);
  return p;
}

void VmCore::operator delete(void* p) {
  if (!p) return;
  if (FixedMalloc* fm = FixedMalloc::instance()) fm->free(p);
}

// ---------------------------------------------------------------------------
// Construction and teardown

VmCore::VmCore(GC* gc, int32_t apiSeries)
    : CollectorRoot(gc),
      gc_(gc),
      bindingsCache_(32, gc),
      metadataCache_(1, gc),
      methodsCache_(32, gc),
      weakPointers_(gc, 1) {
  if (FixedMalloc* fm = FixedMalloc::instance()) fm->clearConstructionRecord();
  // 2. Series, console, message language, the sweep listener.
  apiSeries_ = apiSeries;
  apiSeriesBit_ = 1u << apiSeries;
  messageLanguage_ = -1;
  sweepListener_ = new SweepListener(gc, this);
  // 4. Regular-expression cache, zeroed.
  regExpCache_ = static_cast<RegExpCache*>(FixedMalloc::instance()->alloc(sizeof(RegExpCache), kAllocZero));
  // 5. Verbose configuration.
  verboseRules_ = new VerboseRuleList();
  // 6. The GC's core.
  gc->setClient(this);
  // 7. Stack limits and interrupt words.
  stackLimit_ = 0;
  realStackLimit_ = 0;
  interruptState_.store(0, std::memory_order_relaxed);
  pendingInterrupt_.store(0, std::memory_order_relaxed);
  // 8-11. Strings and namespaces.
  initStringTables();
  initNamespaces();
  setCountedReferentValueHook(countedReferentValue);
}

VmCore::~VmCore() {
  // 1-2. The sampler is the embedding's; forget it.
  if (sampler_ && memorySamplerOf(gc_) == sampler_) setMemorySampler(nullptr);
  if (ownsSampler_) delete sampler_;
  ownsSampler_ = false;
  sampler_ = nullptr;
  LineRecordList::destroy(lineRecords_);
  lineRecords_ = nullptr;
  // 3. Caches.
  bindingsCache_.clear();
  metadataCache_.clear();
  methodsCache_.clear();
  // 4. Execution manager.
  delete execManager_;
  execManager_ = nullptr;
  // Service tables (plain function pointers: nothing to destroy).
  envServices_ = nullptr;
  setClassServiceTable(nullptr, false, false);
  if (ownEnvServices_) FixedMalloc::instance()->free(ownEnvServices_);
  if (ownClassServices_) FixedMalloc::instance()->free(ownClassServices_);
  ownEnvServices_ = nullptr;
  ownClassServices_ = nullptr;
  // 5. Namespaces and strings (in that order), then the GC forgets the core.
  destroyNamespaces();
  destroyStringTables();
  if (gc_->client() == this) gc_->setClient(nullptr);
  // 6. Pool holders.
  while (poolHolders_) {
    PoolHolder* next = poolHolders_->next;
    poolHolders_->~PoolHolder();
    FixedMalloc::instance()->free(poolHolders_);
    poolHolders_ = next;
  }
  // 7. Call-stack nodes.
  unwindStackNodes();
  // 8. Verbose-only rules.
  delete verboseRules_;
  verboseRules_ = nullptr;
  if (verboseOnlyText_) std::free(verboseOnlyText_);
  verboseOnlyText_ = nullptr;
  // 10. Regular-expression cache.
  if (regExpCache_) {
    clearRegExpCache(*regExpCache_);
    FixedMalloc::instance()->free(regExpCache_);
    regExpCache_ = nullptr;
  }
  // 11. Listener; the root part goes last (base destructor).
  delete sweepListener_;
  sweepListener_ = nullptr;
}

VmCore* VmCore::currentCore() {
  GC* gc = GC::current();
  if (!gc) return nullptr;
  return dynamic_cast<VmCore*>(gc->client());
}

void VmCore::setDebugger(VmDebugger* debugger) {
  debugger_ = debugger;
  debuggerCallEventsChanged();
}

void VmCore::debuggerCallEventsChanged() { debuggerCallEvents_ = debugger_ && debugger_->wantsCallEvents(); }

void VmCore::initBuiltinPool(uint32_t option) {
  execManager_ = createExecutionManager();
  debugger_ = createDebugger(option);
  debuggerCompanion_ = createDebuggerCompanion();
  defaultFlags_ = createBehaviorFlags(37);
  // The builtin domain and pool (VmCoreBoot.cpp).
  parseBuiltinBlock();
}

// ---------------------------------------------------------------------------
// Pools and sweeps

GCWeakRef* VmCore::registerPool(AbcPool* pool) {
  void* mem = FixedMalloc::instance()->alloc(sizeof(PoolHolder), kAllocZero);
  auto* holder = ::new (mem) PoolHolder(gc_);
  holder->pool = gc_->weakRefFor(pool);
  holder->next = poolHolders_;
  poolHolders_ = holder;
  return holder->pool;
}

size_t VmCore::poolHolderCount() const {
  size_t n = 0;
  for (PoolHolder* h = poolHolders_; h; h = h->next) ++n;
  return n;
}

void VmCore::dropDeadPoolHolders() {
  PoolHolder** link = &poolHolders_;
  while (PoolHolder* h = *link) {
    if (h->pool == nullptr || h->pool->referent_ == nullptr) {
      *link = h->next;
      h->~PoolHolder();
      FixedMalloc::instance()->free(h);
    } else {
      link = &h->next;
    }
  }
}

void VmCore::presweep() {
  // 1. Pools that die in this sweep let go of their block's characters
  //    first, so that strings outliving them keep their text; then the
  //    holders of pools that are gone.
  for (PoolHolder* h = poolHolders_; h; h = h->next) {
    // NOTE: the word itself, not get(): reading through the weak reference
    // here would keep the pool alive.
    void* pool = h->pool ? h->pool->referent_ : nullptr;
    if (pool && !GC::isMarked(pool)) static_cast<AbcPool*>(pool)->releaseBlockStrings();
  }
  dropDeadPoolHolders();
  // 2-3. Intern tables.
  sweepStringTables();
  sweepNamespaces();
  // 4. Regular-expression cache, which also re-enables it.
  clearRegExpCache(*regExpCache_);
  // 5. FIXME: the sampler's before-sweep hook joins with the sampler.
}

void VmCore::postsweep() {
  // Weak references of the pools that died in this sweep read null now.
  dropDeadPoolHolders();
}

const char* VmCore::domainName(const DomainManager* domain) const {
  return domain && domain == builtinDomain_ ? "builtin" : nullptr;
}

BehaviorFlags* VmCore::createBehaviorFlags(int32_t version) {
  BehaviorFlags* flags = BehaviorFlags::make(gc_);
  flags->add(behaviorBitsForVersion(version));
  return flags;
}

void VmCore::setProfilerHost(void* host) {
  profilerHost_ = host;
  profilerEnabled_ = host != nullptr;
  sampling_.store(0, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Console and verbose configuration

void VmCore::console(const char* text) {
  if (console_) {
    console_->writeText(text);
  } else {
    logOutput(text);
  }
}

uint32_t parseVerboseFlags(const char* text, const char** unmatched, size_t* unmatchedLength) {
  struct Name {
    const char* name;
    uint32_t flag;
  };
  static constexpr Name kNames[] = {
      {"parse", kVerboseParse},   {"verify", kVerboseVerify},     {"interp", kVerboseInterp},
      {"traits", kVerboseTraits}, {"builtins", kVerboseBuiltins}, {"execpolicy", kVerboseExecPolicy},
  };
  uint32_t flags = 0;
  if (!text) return 0;
  const char* p = text;
  for (;;) {
    const char* item = p;
    while (static_cast<unsigned char>(*p) >= ' ' && *p != ',') ++p;
    size_t length = static_cast<size_t>(p - item);
    auto startsWith = [&](const char* name) {
      size_t n = std::strlen(name);
      return length >= n && std::memcmp(item, name, n) == 0;
    };
    bool matched = false;
    for (const Name& n : kNames) {
      if (startsWith(n.name)) {
        flags |= n.flag;
        matched = true;
        break;
      }
    }
    if (!matched) {
      PageHeap* heap = PageHeap::instance();
      if (startsWith("memstats")) {
        if (heap) heap->setCollectorStats(true);
        matched = true;
      } else if (startsWith("sweep")) {
        if (heap) heap->setSweepReport(true);
        matched = true;
      } else if (startsWith("occupancy")) {
        if (heap) heap->setVerbose(true);
        matched = true;
      }
    }
    if (!matched) {
      if (unmatched) *unmatched = item;
      if (unmatchedLength) *unmatchedLength = length;
    }
    if (*p != ',') break;  // an item ended by a control character ends the list
    ++p;
  }
  return flags;
}

void VmCore::setVerboseOnlyRules(const char* text) {
  if (verboseOnlyText_) std::free(verboseOnlyText_);
  verboseOnlyText_ = text ? strdup(text) : nullptr;
  for (ExecPolicyRule* rule : verboseRules_->rules) delete rule;
  verboseRules_->rules.clear();
}

bool VmCore::isVerbose(uint32_t mask, const void* subject) {
  // 1. No subject, or no flag of the mask: the flags answer.
  if (!subject || (verboseFlags_ & mask) == 0) return (verboseFlags_ & mask) != 0;
  // 2. No restriction.
  if (!verboseOnlyText_) return true;
  // 3. Parse the rules while none has parsed (an unparsable text is
  //    reported again at every check).
  if (verboseRules_->rules.empty()) {
    ExecPolicyRuleParser parse = execPolicyRuleParser();
    const char* p = verboseOnlyText_;
    while (*p) {
      if (*p == '"' || *p == ',') {
        ++p;
        continue;
      }
      const char* start = p;
      ExecPolicyRule* rule = parse ? parse(&p) : nullptr;
      if (rule) {
        verboseRules_->rules.push_back(rule);
        console("verbose only for ");
        console(rule->text());
        console("\n");
      } else {
        console("warning: not able to parse verbose only rule :");
        console(start);
        console("\n");
        break;
      }
      if (p == start) break;  // a parser that consumed nothing
    }
  }
  // 4. Any rule that names the subject.
  for (ExecPolicyRule* rule : verboseRules_->rules) {
    if (rule->matches(subject)) return true;
  }
  return false;
}

namespace {
std::atomic<ExecPolicyRuleParser> gRuleParser{nullptr};
}  // namespace

void setExecPolicyRuleParser(ExecPolicyRuleParser parser) { gRuleParser.store(parser, std::memory_order_release); }
ExecPolicyRuleParser execPolicyRuleParser() { return gRuleParser.load(std::memory_order_acquire); }

VerboseRuleList::~VerboseRuleList() {
  for (ExecPolicyRule* rule : rules) delete rule;
}

// ---------------------------------------------------------------------------
// Metadata caches

void VmCore::setCacheSize(uint16_t bindings, uint16_t metadata, uint16_t methods) {
  if (verboseFlags_ & kVerboseTraits) {
    std::string line = "setCacheSize: bindings " + std::to_string(bindings) + " metadata " + std::to_string(metadata) + "\n";
    console(line.c_str());
  }
  bindingsCache_.setCapacity(bindings);
  metadataCache_.setCapacity(metadata);
  methodsCache_.setCapacity(methods);
}

void VmCore::flushCaches() {
  bindingsCache_.clear();
  metadataCache_.clear();
  methodsCache_.clear();
}

// ---------------------------------------------------------------------------
// Regular-expression cache

void clearRegExpEntry(RegExpCacheEntry& entry) {
  if (entry.pattern) releaseCountedRef(&entry.pattern);
  if (entry.flags) releaseCountedRef(&entry.flags);
  if (entry.compiled) releaseCountedRef(&entry.compiled);
  entry = RegExpCacheEntry{};
}

void clearRegExpCache(RegExpCache& cache) {
  for (RegExpCacheEntry& e : cache.entries) clearRegExpEntry(e);
  cache.clock = 0;
  cache.singleUseEvictions = 0;
  cache.reuses = 0;
  cache.disabled = false;
}

RegExpCacheEntry* VmCore::lookupRegExpCache(bool* hit, String* pattern, String* flags) {
  RegExpCache& cache = *regExpCache_;
  *hit = false;
  // 1. Disabled: a miss, the first entry untouched.
  if (cache.disabled) return &cache.entries[0];
  // 2. Search, remembering the least recently used entry.
  RegExpCacheEntry* chosen = nullptr;
  RegExpCacheEntry* oldest = &cache.entries[0];
  for (RegExpCacheEntry& e : cache.entries) {
    if (e.pattern == pattern && e.flags == flags && pattern) {
      chosen = &e;
      *hit = true;
      break;
    }
    if (e.stamp < oldest->stamp) oldest = &e;
  }
  // 3. Miss: evict, keeping the statistics that decide whether caching pays.
  if (!chosen) {
    chosen = oldest;
    if (chosen->hits == 1) {
      cache.singleUseEvictions += 1;
    } else if (chosen->hits > 1) {
      cache.reuses += static_cast<uint64_t>(chosen->hits - 1);
    }
    if (cache.clock > 1000 && cache.reuses * 10 < cache.singleUseEvictions) cache.disabled = true;
    clearRegExpEntry(*chosen);
  }
  // 4. Stamp the entry.
  cache.clock += 1;
  chosen->stamp = cache.clock;
  chosen->hits += 1;
  return chosen;
}

bool VmCore::isRegExpCached(String* pattern, String* flags) const {
  const RegExpCache& cache = *regExpCache_;
  if (cache.disabled || !pattern) return false;
  for (const RegExpCacheEntry& e : cache.entries) {
    if (e.pattern == pattern && e.flags == flags) return true;
  }
  return false;
}

void VmCore::storeRegExpEntry(RegExpCacheEntry* entry, String* pattern, String* flags, RefCountedObject* compiled,
                              int32_t options, bool global) {
  if (regExpCache_->disabled) return;
  entry->pattern = pattern;
  if (pattern) retainCountedRef(&entry->pattern);
  entry->flags = flags;
  if (flags) retainCountedRef(&entry->flags);
  entry->compiled = compiled;
  if (compiled) retainCountedRef(&entry->compiled);
  entry->options = options;
  entry->global = global;
}

}  // namespace qz
