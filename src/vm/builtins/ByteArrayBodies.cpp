// Compiled bodies and natives of ByteArray and CompressionAlgorithm.
#include "builtin/ByteArray.h"
#include "builtin/CompressionAlgorithm.h"
#include "builtin_block.h"

namespace qz::abc_builtin {

void ByteArray_ctor(ScriptObject *, MethodEnv *) {}

void CompressionAlgorithm_ctor(ScriptObject *, MethodEnv *) {}

} // namespace qz::abc_builtin
