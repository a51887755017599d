#pragma once
// The stale-object check of the QZ_GC_STALE_CHECK build (for the collector's files only). Every collected object
// records its allocation: a number counted over the process and a short call stack. A freed small item is filled
// with a pattern and its first word made the address of a table of traps, so that a virtual call on it (the first
// use a stale object pointer usually sees) lands in a trap that prints the record and ends the process; with the
// address sanitizer the item is poisoned as well, and a touch of it prints the record after the sanitizer's report.
// While the check is on, a free item's list link lives in a side table, not in its first word.

#include <cstddef>
#include <cstdint>

namespace qz {

#if defined(QZ_GC_STALE_CHECK)
/// Records the allocation of the object at `p` (null ignored).
void gcStaleMade(void* p);
/// `p`, `size` bytes, is freed: its record marked so, the item filled, its first word the trap table.
void gcStaleFreed(void* p, size_t size);
/// Fills a free item that has no record (a new block's).
void gcStaleFill(void* p, size_t size);
/// Every object in [start, start + size) is gone with its pages (their records kept, marked freed).
void gcStaleReleased(const void* start, size_t size);
/// [start, start + size) is laid out anew (a new block, a large object): the records of what was there go.
void gcStaleFresh(const void* start, size_t size);
/// Prints the record of the freed object holding `addr` ("stale collected object: <what> ..."); false, printing
/// nothing, when no freed object holds it.
bool gcStaleReport(const char* what, uintptr_t addr);
/// The list link of a free item, and its store.
void* gcStaleLink(const void* item);
void gcStaleSetLink(void* item, void* next);
#endif

}  // namespace qz
