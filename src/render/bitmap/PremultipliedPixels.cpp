/*
 * Builds, at compile time, the table that lets unpremultiplyPixel() multiply instead of divide by
 * alpha.
 */
#include "render/bitmap/PremultipliedPixels.h"

#include <array>

namespace qz::bitmap {
namespace {
constexpr std::array<uint32_t, 256> makeReciprocals() {
  std::array<uint32_t, 256> t{};
  // 65280 is 255 x 256, so an entry is 255 / i with 8 fraction bits: alpha 128 gives 510. Starting
  // at 1 avoids a division by zero.
  for (uint32_t i = 1; i < 256; i++) t[i] = 65280u / i;
  return t;
}
constexpr std::array<uint32_t, 256> kReciprocals = makeReciprocals();
}  // namespace

// Built at compile time: no start-up order to get wrong across threads.
alignas(64) const uint32_t reciprocalTable[256] = {
#define QZ_R(i) kReciprocals[i]
#define QZ_R8(i) QZ_R(i), QZ_R(i + 1), QZ_R(i + 2), QZ_R(i + 3), QZ_R(i + 4), QZ_R(i + 5), QZ_R(i + 6), QZ_R(i + 7)
#define QZ_R64(i) QZ_R8(i), QZ_R8(i + 8), QZ_R8(i + 16), QZ_R8(i + 24), QZ_R8(i + 32), QZ_R8(i + 40), QZ_R8(i + 48), QZ_R8(i + 56)
    QZ_R64(0), QZ_R64(64), QZ_R64(128), QZ_R64(192)
#undef QZ_R64
#undef QZ_R8
#undef QZ_R
};

}  // namespace qz::bitmap
