// Compiled bodies of the E4X classes, Mutex and Condition (their work comes
// with the XML and worker subsystems).
#include "builtin/Condition.h"
#include "builtin/Mutex.h"
#include "builtin/QName.h"
#include "builtin/XML.h"
#include "builtin/XMLList.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/object/XmlClass.h"

namespace qz::abc_builtin {

void XML_ctor(ScriptObject *, ScriptValue, MethodEnv *) {}

void XML_cinit(XMLClass *self, MethodEnv *) {
  builtins::writeSlotDefaults(self);
  self->setLengthValue(intToValue(1));
}

void XMLList_ctor(ScriptObject *, ScriptValue, MethodEnv *) {}

void QName_ctor(ScriptObject *, ScriptValue, ScriptValue, MethodEnv *) {}

void Mutex_ctor(ScriptObject *, MethodEnv *) {}

void Condition_ctor(ScriptObject *, ScriptObject *, MethodEnv *) {}

} // namespace qz::abc_builtin
