#pragma once
// The text rules of escapeMultiByte and unescapeMultiByte, apart from the
// script glue so that tests and fuzzing reach them. No dependencies.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz {

/// Every byte but an ASCII letter or digit becomes "%" and two upper-case
/// hexadecimal digits.
std::string escapeMultiByteText(const uint8_t* bytes, size_t length);
/// Runs of "%XX" (either case) become bytes; a "%" before a non-digit is
/// dropped with that character, a "%" and one digit before a non-digit with
/// both; a "%" in the last two positions ends the text. Never reads past
/// `length`.
std::string unescapeMultiByteText(const uint8_t* bytes, size_t length);

}  // namespace qz
