#pragma once
// Records the VM core keeps beside its own fields: pool holders, the
// regular-expression compile cache and the parsed verbose-only rules.

#include <cstdint>
#include <vector>

#include "memory/gc/GC.h"
#include "vm/core/VmFwd.h"

namespace qz {

class ExecPolicyRule;

/// One per registered pool: a weak reference that the sweep hooks check.
/// A root over its own FixedMalloc allocation so the cell stays alive.
struct PoolHolder : public CollectorRoot {
  explicit PoolHolder(GC* gc) : CollectorRoot(gc) {}
  PoolHolder* next = nullptr;
  GCWeakRef* pool = nullptr;  ///< collected cell; reads null once the pool died
};

/// One compiled regular expression. The references are counted (the core is
/// a root, and a reap only spares zero-count objects the stack points at).
struct RegExpCacheEntry {
  String* pattern;
  String* flags;
  RefCountedObject* compiled;  ///< the compiled-expression wrapper
  uint64_t stamp;
  int32_t hits;
  int32_t options;
  bool global;
};

/// Four entries and their statistics; the whole record starts zeroed.
struct RegExpCache {
  static constexpr int kEntries = 4;
  RegExpCacheEntry entries[kEntries];
  uint64_t clock;
  uint64_t singleUseEvictions;
  uint64_t reuses;
  bool disabled;
};

/// Releases the entry's three references and zeroes it.
void clearRegExpEntry(RegExpCacheEntry& entry);
/// Releases every entry and zeroes the statistics (re-enabling the cache).
void clearRegExpCache(RegExpCache& cache);

/// Parsed verbose-only rules, owned by the core.
struct VerboseRuleList {
  ~VerboseRuleList();
  std::vector<ExecPolicyRule*> rules;
};

}  // namespace qz
