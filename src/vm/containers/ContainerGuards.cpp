#include "vm/containers/ContainerGuards.h"

#include <cstdlib>

#include "memory/gc/GC.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/Sampler.h"

namespace qz {

void abortOnCorruption() { std::abort(); }

// NOTE: kept as a separate function on purpose (see the header); the
// attribute stops the two from being folded into one.
__attribute__((noinline)) void abortOnCorruptionAlt() {
  asm volatile("");
  std::abort();
}

void abortContainerTooLarge(GC* gc) {
  PageHeap* heap = gc ? gc->heap() : PageHeap::instance();
  if (heap) heap->abortTooLargeAllocation();
  std::abort();
}

ContainerReportHooks& containerReportHooks() {
  static ContainerReportHooks hooks;
  return hooks;
}

void reportContainerStorageChanged(GC* gc, const void* record) {
  ContainerReportHooks& h = containerReportHooks();
  if (gc && h.storageChanged && memorySamplerOf(gc)) h.storageChanged(gc, record);
}

void reportContainerFreed(GC* gc, const void* record) {
  ContainerReportHooks& h = containerReportHooks();
  if (gc && h.freed && memorySamplerOf(gc)) h.freed(gc, record, 0);
}

}  // namespace qz
