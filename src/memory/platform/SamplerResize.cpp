/*
 * Forwards size notices to samplers that observe them, and looks up reporter addresses through a
 * replaceable atomic function pointer.
 */
#include "memory/platform/SamplerResize.h"

#include <atomic>

namespace qz {

namespace {
std::atomic<SizeReporterLookup> gSizeReporterLookup{nullptr};
}  // namespace

void notifySamplerResizeSlow(const void* p, size_t size) {
  // The cross-cast gives null for no sampler and for one that is no SamplerSizeObserver; either
  // way the notice is dropped.
  if (auto* observer = dynamic_cast<SamplerSizeObserver*>(currentMemorySampler())) observer->recordResize(p, size);
}

void setSizeReporterLookup(SizeReporterLookup lookup) { gSizeReporterLookup.store(lookup, std::memory_order_release); }

const void* sizeReporterOf(void* object) {
  SizeReporterLookup lookup = gSizeReporterLookup.load(std::memory_order_acquire);
  return lookup && object ? lookup(object) : nullptr;
}

}  // namespace qz
