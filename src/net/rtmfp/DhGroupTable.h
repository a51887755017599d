#pragma once
// The Diffie-Hellman groups sessions agree on: the MODP primes of RFC 2409
// and RFC 3526 with generator 2, by group number.

#include <cstdint>

namespace qz::net::rtmfp {

struct DhGroupRow {
  int32_t group;
  int32_t generator;  ///< -1 ends the table.
  const uint8_t* prime;  ///< Big-endian.
  int32_t primeLength;
  int32_t privateKeyLength;  ///< Bytes of an ephemeral private key.
};

/// Groups 2, 5 and 14, then a row whose generator is -1.
extern const DhGroupRow DhGroupTable[4];
/// The table's first row.
const DhGroupRow* dhGroupTable();
/// The row of `group`, or null.
const DhGroupRow* findDhGroup(int32_t group);

}  // namespace qz::net::rtmfp
