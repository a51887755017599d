#pragma once
// Shared by the texture block and ZTF decoder tests: seeded random bytes, and
// the reference block decoders where the build found them.

#include <cstddef>
#include <cstdint>
#include <vector>

#if QZ_HAVE_SQUISH
#include <squish.h>
#endif
#if QZ_HAVE_ETC1
#include <android/ETC1/etc1.h>
#endif

namespace qz::test {

/// `n` bytes from a generator seeded with `seed`: the same bytes on every run.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed);

}  // namespace qz::test
