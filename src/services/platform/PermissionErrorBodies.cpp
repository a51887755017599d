// The compiled bodies of permission_error.as: an Error whose text names the class.
#include "apilib/PermissionError.h"
#include "apilib_block.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function PermissionError(message:String = "", id:int = 0) { super(message, id); }
void PermissionError_ctor(PermissionError self, String* message_, int32_t id_, MethodEnv* env) {
  AotBody(env).constructSuper(self.raw(), message_, id_);
}

// public function toString():String { return "PermissionError: '" + message + "'"; }
String* PermissionError_toString(PermissionError self, MethodEnv* env) {
  AotBody cx(env);
  return cx.concat({"PermissionError: '"_str, cx.get(self, "message"_name), "'"_str});
}

}  // namespace qz::abc_apilib
