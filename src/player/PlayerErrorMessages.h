#pragma once
// The player's numbered errors: the table of texts (2000 to 3805), looked
// up before the VM's own, and the message an error carries.

#include <cstdint>
#include <string>

namespace qz {

struct ErrorTable;

/// The player's table (sorted by number, one language).
const ErrorTable& playerErrorTable();

/// The text of `number`: the player's table first, then the VM's; null
/// when neither has it.
const char* playerErrorText(int32_t number);

/// The message of an error: with a debugger attached "Error #", the
/// number, ": " and the text with "%1" to "%8" replaced by `args` (missing
/// ones become empty); without one, or when no table has the number,
/// "Error #" and the number alone.
std::string playerErrorMessage(int32_t number, bool debuggerAttached, const std::string* args = nullptr,
                               int argCount = 0);

}  // namespace qz
