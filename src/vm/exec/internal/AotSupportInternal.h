#pragma once
// Shared helpers of the support-routine files (src/vm/exec only).

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/exec/AotSupport.h"
#include "vm/core/VmFwd.h"

namespace qz::aot_internal {

/// The pool services over AbcPool and LoadedAbc, in force until a test or
/// an embedding installs its own.
AotPoolServices defaultAotPoolServices();

/// The MethodEnv of the nearest method frame from `frame` outwards. Support
/// routines are only called from compiled methods, so one always exists.
MethodEnv* frameEnv(CallFrame* frame);
Toplevel* frameToplevel(CallFrame* frame);
/// VerifyError 1107: compiled code handed over something its block cannot hold.
[[noreturn]] void raiseCorrupt(MethodEnv* env);
/// `name` completed at run time from `nameValue`: a QName object's name and
/// namespace (the attribute flag kept), else the value's interned text.
/// May run script (the conversion to text).
void completeRuntimeName(VmCore* core, const Multiname* name, ScriptValue nameValue, Multiname& out);

/// Reads a u30 of ABC data at `p` (advanced past it); false past `end`.
inline bool readAbcU30(const uint8_t*& p, const uint8_t* end, uint32_t* out) {
  uint32_t result = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (p >= end) return false;
    uint8_t b = *p++;
    result |= static_cast<uint32_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) {
      *out = result;
      return true;
    }
  }
  return false;
}

}  // namespace qz::aot_internal
