// The player's numbered errors: message texts (the player's table before
// the VM's), the substitution of up to eight arguments and the throw.
#include <string>

#include "player/PlayerErrorMessages.h"
#include "player/PlayerVmCore.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/object/ClassClosure.h"

namespace qz {

std::string PlayerVmCore::errorMessageTemplate(int32_t errorId) {
  if (debugger()) {
    if (const char* text = lookupErrorTextIn(playerErrorTable(), errorId, messageLanguage())) {
      return "Error #" + std::to_string(errorId) + ": " + text;
    }
  }
  return VmCore::errorMessageTemplate(errorId);
}

String* PlayerVmCore::buildErrorMessage(int32_t errorId, String* const* args, int32_t argCount) {
  std::string templ = errorMessageTemplate(errorId);
  if (!debugger()) return newStringFromCString(templ.c_str());
  std::string out;
  out.reserve(templ.size());
  for (size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    if (c != '%' || i + 1 == templ.size()) {
      out += c;  // a '%' at the very end stays
      continue;
    }
    char next = templ[++i];
    if (next < '1' || next > '8') continue;  // '%' and the character after it go
    int32_t k = next - '1';
    if (args && k < argCount && args[k]) out += Utf8StringCopy(args[k]).c_str();
  }
  return newStringFromCString(out.c_str());
}

void PlayerVmCore::throwPlayerError(ClassClosure* errorClass, int32_t errorId, String* const* args,
                                    int32_t argCount) {
  String* message = buildErrorMessage(errorId, args, argCount);
  if (!errorClass) throwValue(stringToValue(message));
  throwValue(ClassClosure::makeErrorValue(this, errorClass, -1, Utf8StringCopy(message).c_str(), errorId));
}

}  // namespace qz
