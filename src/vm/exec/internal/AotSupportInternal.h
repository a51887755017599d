#pragma once
// Shared helpers of the support-routine files (src/vm/exec only).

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

}  // namespace qz::aot_internal
