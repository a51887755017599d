#pragma once
// The lead-byte tests of the double-byte system encodings (legacy text in
// the system code page): Japanese (1), traditional Chinese (2), Korean (3)
// and simplified Chinese (25).

#include <cstdint>

namespace qz {

/// The system encoding's number: from the process's locale codeset, read
/// once (0 for every encoding that is not one of the four).
int32_t systemEncoding();
/// The number of a codeset name ("SHIFT_JIS", "BIG5", "EUC-KR", "GBK", ...).
int32_t encodingOfCodeset(const char* codeset);
bool isDoubleByteSystemEncoding();
/// Encoding 1: 0x81-0x9F or 0xE0-0xFC; 2: 0xA1-0xF9; 3 and 25: 0xA1-0xFE.
bool isLeadByteForEncoding(uint8_t byte, int32_t encoding);
/// False unless the system encoding is double-byte.
bool isSystemLeadByte(uint8_t byte);

}  // namespace qz
