#pragma once
// A byte array as the domain memory of an application domain: the memory
// operations of the domain's code read and write its bytes directly, at
// whatever place and length the array has at each access. While bound, the
// array cannot be cleared or shrink below 1024 bytes (RangeError 1506).

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

class ByteArrayObject;

/// Binds `array` as `domain`'s memory, letting go of an array bound before;
/// false, with nothing changed, when it holds fewer than 1024 bytes (the
/// caller raises Error 1504). Null unbinds: the domain's own 1024 bytes
/// come back.
bool bindDomainMemory(DomainEnvironment* domain, ByteArrayObject* array);

/// Tells an active telemetry session of `core` the range a domain's memory
/// now spans, in whole KiB: `length` bytes of a bound array (the domain's
/// own 1024 while it holds fewer).
void reportDomainMemoryRange(VmCore* core, uint32_t length);

}  // namespace qz
