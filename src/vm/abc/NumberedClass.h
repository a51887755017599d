#pragma once
// A class of a library block with a fixed number of its own ([ApiClass(N)]
// in its declaration), whatever its place in the block. The generator
// writes the list of a block that has such classes.

#include <cstdint>

namespace qz {

/// A list ends with number -1.
struct NumberedClass {
  int32_t number;
  int32_t classIndex;
};

}  // namespace qz
