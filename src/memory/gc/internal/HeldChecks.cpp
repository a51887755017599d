// The checks of the rooted holders (memory/gc/Rooted.h): a held word names a live object of the holder's collector.
#include <cstdio>
#include <cstdlib>

#include "memory/gc/GC.h"
#include "memory/gc/Rooted.h"
#include "memory/gc/internal/Layout.h"
#include "memory/gc/internal/StaleCheck.h"

namespace qz {

namespace {
// Both checks skip words that mayPoint rejects, strip the tag bits of tagged ones, and end the
// process on a bad word. The first asks the collector about page, object start and mark in turn;
// the second, built only with the stale check, needs no collector and relies on gcStaleReport.
[[noreturn]] void heldWordFault(const char* what, uintptr_t w, const GC* gc) {
  std::fprintf(stderr, "rooted holder: the word %#llx %s of the collector %p\n", static_cast<unsigned long long>(w),
               what, static_cast<const void*>(gc));
  std::fflush(stderr);
  std::abort();
}
}  // namespace

void gcCheckHeldWord(GC* gc, uintptr_t w, bool tagged) {
  if (!rooted_detail::mayPoint(w, tagged)) return;
  // Clearing the low three bits turns a tagged 0x1003 into 0x1000; an untagged word is tested as
  // it stands.
  const void* p = reinterpret_cast<const void*>(tagged ? w & ~uintptr_t{7} : w);
  if (!gc->isPointerToGCPage(p)) heldWordFault("names no object", w, gc);
  // Also catches a null result, as for an address in a large object's header. Past this test,
  // markOf can safely read the page header and mark byte.
  if (gc->objectStartOf(p) != p) heldWordFault("points inside an object, not at its start,", w, gc);
  if (markOf(p) == objbits::kFree) {
#if defined(QZ_GC_STALE_CHECK)
    // The result is ignored because the fault below aborts either way.
    gcStaleReport("a holder given", reinterpret_cast<uintptr_t>(p));
#endif
    heldWordFault("names a freed object", w, gc);
  }
}

#if defined(QZ_GC_STALE_CHECK)
void gcCheckNotFreedWord(uintptr_t w, bool tagged) {
  if (!rooted_detail::mayPoint(w, tagged)) return;
  const uintptr_t p = tagged ? w & ~uintptr_t{7} : w;
  if (gcStaleReport("a holder's read of", p)) std::abort();
}
#endif

}  // namespace qz
