// Compiled bodies and natives of Vector and its element classes.
#include "builtin/Vector.h"
#include "builtin/Vector_double.h"
#include "builtin/Vector_float.h"
#include "builtin/Vector_int.h"
#include "builtin/Vector_object.h"
#include "builtin/Vector_uint.h"
#include "builtin_block.h"

namespace qz::abc_builtin {

void Vector_ctor(ScriptObject *, MethodEnv *) {}
void Vector_object_ctor(ScriptObject *, uint32_t, bool, MethodEnv *) {}
void Vector_int_ctor(ScriptObject *, uint32_t, bool, MethodEnv *) {}
void Vector_uint_ctor(ScriptObject *, uint32_t, bool, MethodEnv *) {}
void Vector_double_ctor(ScriptObject *, uint32_t, bool, MethodEnv *) {}
void Vector_float_ctor(ScriptObject *, uint32_t, bool, MethodEnv *) {}

} // namespace qz::abc_builtin
