// Class 107, Boolean: a kind-5 object whose native integer is its value.
#include "player/legacy/LegacyPlayerNatives.h"

namespace qz::legacy {

// Index 2 is the constructor, which as a plain call only converts its argument and with new turns
// a bare object into a Boolean. Indices 0 and 1 read the value back as a boolean and as text.
void legacyBooleanNatives(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  if (call->index == 2) {
    if (!call->construct) {
      if (call->argc > 0) call->result = legacyBooleanWord(rt.toBoolean(call->args[0]));
      return;
    }
    LegacyObject* self = legacyObjectOf(call->thisValue);
    if (!self || !self->isBareObject()) return;
    self->setNativeInt(call->argc > 0 && rt.toBoolean(call->args[0]) ? 1 : 0);
    self->setKind(LegacyKind::kBoolean);
    return;
  }
  LegacyObject* self = rt.legacyToObject(call->thisValue);
  // Receivers of another kind get no result, as their native integer need not be a truth value.
  if (!self || self->kind() != LegacyKind::kBoolean) return;
  const bool value = self->extension().nativeInt == 1;
  if (call->index == 0) call->result = legacyBooleanWord(value);
  else if (call->index == 1) call->result = rt.string(value ? "true" : "false");
}

}  // namespace qz::legacy
