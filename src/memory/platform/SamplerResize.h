#pragma once
// Size notices of script objects for the memory sampler: an object whose
// memory grows or shrinks after it was made (a ByteArray's bytes) reports it
// under the address of the part that holds the memory; a sampler that
// tracks objects learns which part stands for which object. With no sampler
// installed a notice is one relaxed atomic load.

#include <cstddef>

#include "memory/platform/Sampler.h"

namespace qz {

/// The side of a memory sampler that hears size notices.
class SamplerSizeObserver {
 public:
  /// `p` is an object, or a part that stands for one; `size` what it holds now.
  virtual void recordResize(const void* p, size_t size) = 0;

 protected:
  ~SamplerSizeObserver() = default;
};

void notifySamplerResizeSlow(const void* p, size_t size);

/// Tells the calling thread's memory sampler, when it observes sizes.
inline void notifySamplerResize(const void* p, size_t size) {
  if (Sampler::anyInstalled()) notifySamplerResizeSlow(p, size);
}

/// The address under which a script object's size notices come when that
/// is not the object itself, else null. The VM installs it once; any thread.
using SizeReporterLookup = const void* (*)(void* object);
void setSizeReporterLookup(SizeReporterLookup lookup);
const void* sizeReporterOf(void* object);

}  // namespace qz
