// Compiled bodies and natives of ObjectEncoding and the object streams.
#include "builtin/DynamicPropertyOutput.h"
#include "builtin/ObjectEncoding.h"
#include "builtin/ObjectInput.h"
#include "builtin/ObjectOutput.h"
#include "builtin_block.h"
#include "vm/object/ObjectEncodingClass.h"

namespace qz::abc_builtin {

void ObjectEncoding_ctor(ScriptObject *, MethodEnv *) {}

ScriptObject *
ObjectEncoding_static_get_dynamicPropertyWriter(ObjectEncodingClass *self,
                                                MethodEnv *) {
  return self->dynamicPropertyWriter();
}

void ObjectEncoding_static_set_dynamicPropertyWriter(ObjectEncodingClass *self,
                                                     ScriptObject *value,
                                                     MethodEnv *) {
  self->setDynamicPropertyWriter(value);
}

void ObjectInput_ctor(ScriptObject *, MethodEnv *) {}

void ObjectOutput_ctor(ScriptObject *, MethodEnv *) {}

void DynamicPropertyOutput_ctor(ScriptObject *, MethodEnv *) {}

} // namespace qz::abc_builtin
