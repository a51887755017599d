#pragma once
// Small helpers of the application object: element references as text,
// text split into lines, and the names of the console messages.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

/// Longest text hexString answers.
constexpr size_t kHexStringLimit = 127;
/// Each value's low 32 bits as "%08x " (eight digits and a blank). The text
/// stops at the last whole word within 127 characters instead of ending
/// the process when the values do not fit.
std::string hexString(const std::vector<uintptr_t>& values);

/// The non-empty lines of `text` split at "\n", in order.
std::vector<std::string> linesInString(std::string_view text);

/// The symbolic name of console message `id` (1 to 101); "IDS_<?>" otherwise.
const char* stringForLocalizedId(int id);

}  // namespace qz
