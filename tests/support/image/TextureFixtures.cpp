/*
 * Fills a buffer from std::mt19937, keeping the low 8 bits of each output.
 */
#include "support/image/TextureFixtures.h"

#include <random>

namespace qz::test {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

}  // namespace qz::test
