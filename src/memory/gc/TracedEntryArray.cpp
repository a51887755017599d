/*
 * Allocates and traces tables whose entries sit in one collected object, the first inside the
 * header and the rest in trailing bytes. Each create allocates zeroed memory, constructs the
 * header there and then sets up the first entry. Marking calls trace with a rising cursor, and
 * each call shades one slice of entries and returns whether more remain. An array made with a hook
 * has it run first in its destructor, before the first entry is cleared.
 */
#include "memory/gc/TracedEntryArray.h"

#include <new>
#include <type_traits>

#include "memory/gc/internal/PageSource.h"

namespace qz {

namespace {
// First entry at creation: zero, except that a property starts undefined (2).
template <class E> void initFirst(E&) {}
// Must run after the constructor, whose first_{} would zero the value again; entries past the
// first stay 0, not 2.
void initFirst(LegacyPropertyEntry& e) { e.value = 2; }
}  // namespace

LegacyReleaseHooks& legacyReleaseHooks() {
  static LegacyReleaseHooks hooks;
  return hooks;
}

template <class Entry>
void* TracedEntryArray<Entry>::allocate(GC* gc, size_t headerSize, uint32_t count, uint64_t maxCount, bool hooked) {
  if (count > maxCount) gcAbortTooLarge(gc->heap());
  // The header already holds one entry: 3 entries of 16 bytes need 32 extra, and a count of 0 must
  // not wrap in count - 1.
  size_t extra = count > 0 ? size_t{count - 1} * sizeof(Entry) : 0;
  uint32_t flags = ZeroFill | HoldsPointers | ExactTrace | (hooked ? uint32_t{Finalize} : 0u);
  return gc->allocWithTrailer(headerSize, extra, flags);
}

// NOTE: arrays made without a hook are allocated without Finalize, so the
// sweep never runs their destructor: their counted entries are left to the
// tracing collector.
#define QZ_X(Name, EntryType, Max)                                            \
  Name::Name(uint32_t count, Hook hook) : TracedEntryArray<EntryType>(count, hook) {} \
  Name* Name::create(GC* gc, Hook hook, uint32_t count) {                     \
    void* p = allocate(gc, sizeof(Name), count, kMaxEntries, hook != nullptr); \
    Name* a = ::new (p) Name(count, hook);                                    \
    initFirst(a->first_);                                                     \
    return a;                                                                 \
  }
QZ_TRACED_ENTRY_ARRAYS(QZ_X)
#undef QZ_X

NamedRangeArray::~NamedRangeArray() {
  runHook();
  clearCountedPointer(&first_.name);
}
// With 600 entries, cursors 0, 1 and 2 cover 0-249, 250-499 and 500-599; the last returns false.
bool NamedRangeArray::trace(GC* gc, size_t cursor) {
  size_t b, e;
  if (!stepRange(cursor, &b, &e)) return false;
  for (size_t i = b; i < e; ++i) gc->shadeObject(reinterpret_cast<void*>(at(i).name & ~uintptr_t{7}));
  return moreAfter(cursor);
}

NamedValueArray::~NamedValueArray() {
  runHook();
  clearCountedPointer(&first_.name);
}
bool NamedValueArray::trace(GC* gc, size_t cursor) {
  size_t b, e;
  if (!stepRange(cursor, &b, &e)) return false;
  for (size_t i = b; i < e; ++i) gc->shadeObject(reinterpret_cast<void*>(at(i).name & ~uintptr_t{7}));
  return moreAfter(cursor);
}

LegacyHashEntryArray::~LegacyHashEntryArray() {
  runHook();
  first_.key = 0;
}
bool LegacyHashEntryArray::trace(GC* gc, size_t cursor) {
  size_t b, e;
  if (!stepRange(cursor, &b, &e)) return false;
  for (size_t i = b; i < e; ++i) {
    // A deleted entry's key is a marker, not a pointer, but its value is still shaded.
    if (at(i).key != 1) gc->shadeConservativeWord(at(i).key);
    gc->shadeConservativeWord(at(i).value);
  }
  return moreAfter(cursor);
}

LegacyPropertyArray::~LegacyPropertyArray() {
  runHook();
  if (legacyReleaseHooks().release) legacyReleaseHooks().release(&first_.value);
  first_.value = 0;
}
bool LegacyPropertyArray::trace(GC* gc, size_t cursor) {
  size_t b, e;
  if (!stepRange(cursor, &b, &e)) return false;
  for (size_t i = b; i < e; ++i) {
    // Words with bits 0 and 2 both clear are skipped, such as undefined: 2 & 5 is 0.
    uint64_t v = at(i).value;
    // Legacy words need not point at collected objects: test them like a
    // conservative word instead of trusting them.
    if (v & 5) gc->shadeConservativeWord(v & ~uint64_t{7});
    gc->shadeConservativeWord(at(i).pointer & ~uintptr_t{7});
  }
  return moreAfter(cursor);
}

}  // namespace qz
