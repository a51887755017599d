#pragma once
// SHA-1 of a byte string: the digest a compiled block is named by.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qz::abcgen {

std::array<uint8_t, 20> sha1(const uint8_t* data, size_t length);

}  // namespace qz::abcgen
