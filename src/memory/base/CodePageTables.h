#pragma once
// Unicode values of the upper halves of the 8-bit code pages the runtime
// converts itself. Windows-1252's five unassigned bytes (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 controls of the same value, as the system code
// page does, so every byte survives a round trip.
#include <cstdint>

namespace qz::codepage {

extern const uint16_t kWindows1252C1[32];     ///< bytes 0x80-0x9F
extern const uint16_t kMacRomanHigh[128];     ///< bytes 0x80-0xFF

}  // namespace qz::codepage
