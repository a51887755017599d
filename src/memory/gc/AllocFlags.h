#pragma once
// Allocation flags of the collector (a bit set; combine with |).
#include <cstdint>

namespace qz {

enum AllocFlags : uint32_t {
  ZeroFill = 1,       ///< memory reads as zero (small objects always do)
  HoldsPointers = 2,  ///< may hold pointers to collected objects; scanned when marked
  Finalize = 4,       ///< the sweep runs the destructor of a dead object
  RefCounted = 8,     ///< the object is a RefCountedObject
  ExactTrace = 16,    ///< marking calls trace() instead of scanning the words
  MayFail = 32,       ///< null instead of the out-of-memory abort
};

/// Per-object byte in a block's bit array.
namespace objbits {
constexpr uint8_t kMarkMask = 3;
constexpr uint8_t kWhite = 0;
constexpr uint8_t kBlack = 1;
constexpr uint8_t kGrey = 2;
constexpr uint8_t kFree = 3;
constexpr uint8_t kFinalizable = 4;
constexpr uint8_t kHasWeakRef = 8;
constexpr uint8_t kExact = 16;
constexpr uint8_t kFreed = 32;
/// Grey only because a barrier stored into it while black, and that barrier
/// marked the stored value: its other words were scanned already, so taking
/// it off the barrier stack makes it black again without a scan.
constexpr uint8_t kRegreyedByStore = 64;
/// A free item that still holds its last object's bytes (a reap gave it back): the allocation zeroes it, but
/// for a maker that writes every byte its object's readers read.
constexpr uint8_t kUnzeroed = 128;
}  // namespace objbits

}  // namespace qz
