/*
 * Allocates a handler table as one block, the handlers first and their catch-scope types in a
 * parallel array behind them, and lets the collector mark both arrays step by step.
 */
#include "vm/object/ExceptionTable.h"

#include <algorithm>

#include "memory/gc/AllocFlags.h"

namespace qz {

namespace {
constexpr size_t kEntriesPerTrace = 250;
}

ExceptionTable* ExceptionTable::create(GC* gc, uint32_t count) {
  size_t extra = size_t{count} * (sizeof(ExceptionHandler) + sizeof(Traits*));
  return new (gc, ExactTrace, extra) ExceptionTable(count);
}

void ExceptionTable::set(uint32_t i, int32_t from, int32_t to, int32_t target, Traits* type, Traits* catchScope) {
  ExceptionHandler& h = entries()[i];
  h.start = from;
  h.end = to;
  h.target = target;
  GC* g = gc();
  GC::storePointer(g, this, &h.type, type);
  GC::storePointer(g, this, &catchScopes()[i], catchScope);
}

bool ExceptionTable::trace(GC* gc, size_t cursor) {
  size_t first = cursor * kEntriesPerTrace;
  // With 300 entries, cursor 0 marks 0 to 249 and returns true; cursor 1 marks 250 to 299 and
  // returns false.
  size_t last = std::min<size_t>(count_, first + kEntriesPerTrace);
  for (size_t i = first; i < last; ++i) {
    if (handlers()[i].type) gc->shadeObject(handlers()[i].type);
    if (catchScopes()[i]) gc->shadeObject(catchScopes()[i]);
  }
  return last < count_;
}

}  // namespace qz
