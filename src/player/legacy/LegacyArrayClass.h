#pragma once
// The AS1/AS2 Array class: native class 252. An Array is a kind-7 object
// whose elements are its index members, with a "length" member.

#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

constexpr int32_t kLegacyArrayClassId = 252;

/// Option bits of sort and sortOn (the Array constants).
namespace LegacySortOption {
constexpr uint32_t kCaseInsensitive = 1;
constexpr uint32_t kDescending = 2;
constexpr uint32_t kUniqueSort = 4;
constexpr uint32_t kReturnIndexedArray = 8;
constexpr uint32_t kNumeric = 16;
}  // namespace LegacySortOption

/// The dispatcher of class 252 (0 the constructor, 1-12 the methods).
void legacyArrayDispatcher(LegacyNativeCall* call);
/// Registers the dispatcher for class 252 (once).
void ensureLegacyArrayNatives();
/// Makes the global "Array" the class, with its prototype methods and the
/// option constants (a global installer).
void installLegacyArrayClass(LegacyRuntime& rt);

}  // namespace qz::legacy
