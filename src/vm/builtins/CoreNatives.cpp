// Natives of the root classes the bootstrap needs: the prototype accessors of
// Class and Function, Function's length, the length and name accessors of
// String, Array and Namespace, and ObjectEncoding's dynamic-property writer.
#include "builtin/Array.h"
#include "builtin/Class.h"
#include "builtin/Function.h"
#include "builtin/Namespace.h"
#include "builtin/ObjectEncoding.h"
#include "builtin/String.h"
#include "vm/core/String.h"
#include "vm/names/Namespace.h"
#include "vm/object/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/ObjectEncodingClass.h"

namespace qz::abc_builtin {

ScriptValue Class_get_prototype(ClassClosure* self, MethodEnv*) { return self->prototypeValue(); }

ScriptValue Function_get_prototype(FunctionObject* self, MethodEnv*) { return self->prototypeValue(); }

void Function_set_prototype(FunctionObject* self, ScriptValue p, MethodEnv*) { self->setPrototypeValue(p); }

int32_t Function_get_length(FunctionObject* self, MethodEnv*) {
  MethodEnv* code = self->methodEnv();
  MethodInfo* method = code ? code->method() : nullptr;
  MethodSignature* signature = method ? method->getSignature() : nullptr;
  return signature ? static_cast<int32_t>(signature->paramCount()) : 0;
}

int32_t String_get_length(String* self, MethodEnv*) { return self->length(); }

uint32_t Array_get_length(ArrayObject* self, MethodEnv*) { return self->getLength(); }

void Array_set_length(ArrayObject* self, uint32_t newLength, MethodEnv*) { self->setLength(newLength); }

ScriptObject* ObjectEncoding_static_get_dynamicPropertyWriter(ObjectEncodingClass* self, MethodEnv*) {
  return self->dynamicPropertyWriter();
}

void ObjectEncoding_static_set_dynamicPropertyWriter(ObjectEncodingClass* self, ScriptObject* value, MethodEnv*) {
  self->setDynamicPropertyWriter(value);
}

ScriptValue Namespace_get_prefix(Namespace* self, MethodEnv*) { return self->prefix(); }

String* Namespace_get_uri(Namespace* self, MethodEnv*) { return self->uri(); }

}  // namespace qz::abc_builtin
