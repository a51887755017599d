/*
 * Builds the message an error carries: the number alone, or the number and its text when a
 * debugger is attached. The text comes from the player's table or, failing that, from the VM's,
 * and its placeholders are filled in one pass from the caller's arguments.
 */
#include "player/PlayerErrorMessages.h"

#include "vm/core/ErrorTable.h"

namespace qz {

// A number present in both tables takes the player's text. The pointer refers to table text, so
// callers must not free it.
const char* playerErrorText(int32_t number) {
  if (const char* text = lookupErrorTextIn(playerErrorTable(), number, 0)) return text;
  return lookupErrorTextIn(vmErrorTable(), number, 0);
}

// For number 2005 with a debugger attached and the arguments "0" and "BitmapData", the result is
// "Error #2005: Parameter 0 is of the incorrect type. Should be type BitmapData." Without a
// debugger it is "Error #2005".
std::string playerErrorMessage(int32_t number, bool debuggerAttached, const std::string* args, int argCount) {
  std::string message = "Error #" + std::to_string(number);
  // Without a debugger the tables are not searched at all, and the arguments are ignored.
  const char* text = debuggerAttached ? playerErrorText(number) : nullptr;
  if (!text) return message;
  message += ": ";
  for (const char* c = text; *c; ++c) {
    // Looking at c[1] is valid even for a final percent sign, since the terminating zero is there.
    // A percent sign not followed by a digit from 1 to 8 is copied as it stands. Only one digit is
    // read, so "%12" means argument 1 followed by the character 2.
    if (c[0] == '%' && c[1] >= '1' && c[1] <= '8') {
      int index = c[1] - '1';
      // Arguments are appended without being scanned, so a "%1" inside one is not expanded. A null
      // args or an index past argCount adds nothing, and the placeholder vanishes.
      if (index < argCount && args) message += args[index];
      // Steps over the digit; the loop's own increment then leaves the placeholder behind.
      ++c;
      continue;
    }
    message += *c;
  }
  return message;
}

}  // namespace qz
