// Class 13, IME. This device has no input method host a stage could hand
// the calls to, so every query answers as without one: false, and the
// conversion mode "UNKNOWN".
#include "player/legacy/LegacyPlayerNatives.h"

namespace qz::legacy {

void legacyImeNatives(LegacyNativeCall* call) {
  switch (call->index) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5: call->result = kLegacyFalse; return;
    case 2: call->result = call->runtime->string("UNKNOWN"); return;
    default: return;
  }
}

}  // namespace qz::legacy
