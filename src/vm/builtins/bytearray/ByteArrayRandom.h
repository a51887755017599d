#pragma once
// The sources ByteArray.writeRandomBytes draws from, with a test seam that
// stands in for a missing device or a kernel without a generator.

#include <cstdint>

namespace qz::bytearrayrandom {

/// "/dev/random", or the path a test set.
const char* devicePath();
/// Bytes read from the device into `out` (fewer when it is missing or ends).
uint32_t fillFromDevice(const char* path, uint8_t* out, uint32_t length);
/// Bytes the kernel's generator gave (fewer only when it has none).
uint32_t fillFromKernel(uint8_t* out, uint32_t length);

/// Replaces the device path (null restores it) and turns the kernel's
/// generator off, so that tests reach each way of falling short.
void setSourcesForTesting(const char* devicePath, bool kernelGenerator);

}  // namespace qz::bytearrayrandom
