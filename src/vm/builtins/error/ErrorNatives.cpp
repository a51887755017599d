// Natives of the Error class: the message of an error number and the text of
// an error's stack trace.
#include <string>

#include "builtin/Error.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/StackTrace.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

String* Error_static_getErrorMessage(BuiltinErrorClass*, int32_t index, MethodEnv* env) {
  VmCore* core = env->core();
  std::string text = core->errorMessageTemplate(index);
  return core->newStringFromCString(text.c_str());
}

String* Error_getStackTrace(ErrorObject* self, MethodEnv* env) {
  VmCore* core = env->core();
  // Traces are for code that asked for them, or for a debugger.
  if (!(core->currentBehaviorFlags() & kStackTraceBehaviorFlag) && !core->debugger()) return nullptr;
  String* text = valueToString(core, objectToValue(self));
  text = String::concatenate(text, core->internLatin1Chars("\n", 1));
  if (StackTrace* trace = self->stackTrace()) text = String::concatenate(text, trace->format(core));
  return text;
}

}  // namespace qz::abc_builtin
