#pragma once
// Row types of the node-generated value fixtures (ValueFixtures.inc).

#include <cstdint>

namespace qz::test {

struct DoubleIntCase {
  uint64_t bits;
  int32_t int32;    // x | 0
  uint32_t uint32;  // x >>> 0
};
struct ValueCase {
  char kind;             // u undefined, n null, b boolean, d number, s string
  uint64_t payload;      // double bits or the boolean
  const char* text;      // the string's UTF-8 text
  uint64_t numberBits;   // Number(v)
  const char* string;    // String(v)
  int boolean;           // !!v
  int32_t int32;         // v | 0
  const char* typeOf;
};
struct PairCase {
  int a;
  int b;
  int equals;
  int strictEquals;
  char lessThan;  // t, f, or u (a side is NaN)
};
struct AddCase {
  uint64_t bits;
  int32_t delta;
  uint64_t sumBits;
};

}  // namespace qz::test
