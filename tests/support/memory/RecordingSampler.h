// A memory sampler that keeps what it hears, for tests of the allocators' reports.
#pragma once

#include <cstddef>
#include <vector>

#include "memory/platform/Sampler.h"

namespace qz::test {

class RecordingSampler : public Sampler {
 public:
  void recordAllocation(const void* p, size_t size) override { allocs.push_back({p, size}); }
  void recordFree(const void* p, size_t size) override { frees.push_back({p, size}); }
  void recordSample() override { ++samples; }

  struct Event {
    const void* p;
    size_t size;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> allocs;
  std::vector<Event> frees;
  int samples = 0;
};

}  // namespace qz::test
