#pragma once
// Row types of the node-generated number fixtures (NumberFixtures.inc).

#include <cstdint>

namespace qz::test {

struct ShortestCase {
  uint64_t bits;
  const char* text;
};
struct DigitsCase {
  uint64_t bits;
  int precision;  // or radix
  const char* text;
};
struct ParseCase {
  const char* text;
  uint64_t strictBits;
  uint64_t lenientBits;
};
struct IntParseCase {
  const char* text;
  int radix;
  uint64_t bits;
};

}  // namespace qz::test
