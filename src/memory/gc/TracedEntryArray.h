#pragma once
// Variable-length tables kept inside one collected object: the entries follow
// a small header in the same allocation and the object traces itself exactly,
// 250 entries per trace step, so a table of any length marks incrementally.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"

namespace qz {

/// Hooks the legacy script layer installs to release its values; until it
/// does, released slots are simply cleared.
struct LegacyReleaseHooks {
  void (*release)(uint64_t* slot) = nullptr;  ///< count lowered, slot set to undefined
};
LegacyReleaseHooks& legacyReleaseHooks();

/// Common header. `Entry` is the entry layout; the first entry lies inside
/// the header's allocation, the rest follow it.
template <class Entry>
class TracedEntryArray : public FinalizableObject {
 public:
  static constexpr size_t kStep = 250;
  using Hook = void (*)(TracedEntryArray* array);

  uint32_t count() const { return count_; }
  Entry* entries() { return &first_; }
  Entry& at(size_t i) { return entries()[i]; }

 protected:
  TracedEntryArray(uint32_t count, Hook hook) : count_(count), hook_(hook) {}
  /// Allocates header plus `count` entries (room for one even when 0). A count
  /// above `maxCount` takes the too-large abort.
  static void* allocate(GC* gc, size_t headerSize, uint32_t count, uint64_t maxCount, bool hooked);
  /// Range of entries for trace step `cursor`; false when none remain.
  bool stepRange(size_t cursor, size_t* begin, size_t* end) const {
    *begin = cursor * kStep;
    if (*begin >= count_) return false;
    *end = *begin + kStep < count_ ? *begin + kStep : count_;
    return true;
  }
  bool moreAfter(size_t cursor) const { return cursor * kStep + kStep < count_; }
  void runHook() {
    if (hook_) hook_(this);
  }

  uint32_t count_;  ///< entries, fixed at creation
  Hook hook_;       ///< releases the entries when the sweep finalizes the array
  Entry first_{};
};

struct NamedRangeEntry {
  uint32_t start;
  uint32_t pad;
  uintptr_t name;  ///< counted String pointer
  uint32_t length;
  uint32_t pad2;
};
struct NamedValueEntry {
  uint32_t value;
  uint32_t pad;
  uintptr_t name;  ///< counted String pointer
};
struct LegacyHashEntry {
  uintptr_t key;  ///< 1 = deleted
  uintptr_t value;
};
struct LegacyPropertyEntry {
  uint64_t value;  ///< LegacyValue
  uint32_t word;
  uint32_t pad;
  uintptr_t pointer;
};
static_assert(sizeof(NamedRangeEntry) == 24 && sizeof(NamedValueEntry) == 16);
static_assert(sizeof(LegacyHashEntry) == 16 && sizeof(LegacyPropertyEntry) == 24);

/// The four array kinds: class, entry, most entries.
#define QZ_TRACED_ENTRY_ARRAYS(X)                              \
  X(NamedRangeArray, NamedRangeEntry, 178956971u)              \
  X(NamedValueArray, NamedValueEntry, 268435456u)              \
  X(LegacyHashEntryArray, LegacyHashEntry, 268435456u)         \
  X(LegacyPropertyArray, LegacyPropertyEntry, 178956971u)

#define QZ_X(Name, EntryType, Max)                                          \
  class Name final : public TracedEntryArray<EntryType> {                   \
   public:                                                                  \
    static constexpr uint64_t kMaxEntries = Max;                            \
    /** Makes an array of `count` entries; with a hook it is finalized. */  \
    static Name* create(GC* gc, Hook hook, uint32_t count);                 \
    ~Name() override;                                                       \
    bool trace(GC* gc, size_t cursor) override;                             \
                                                                            \
   private:                                                                 \
    Name(uint32_t count, Hook hook);                                        \
  };
QZ_TRACED_ENTRY_ARRAYS(QZ_X)
#undef QZ_X

}  // namespace qz
