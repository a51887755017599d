// Compiled bodies of the host's pryle.desktop classes (desktop.as).
#include "apilib/SystemIdleMode.h"
#include "apilib_block.h"
#include "player/api/ApiScripts.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"

namespace qz::abc_apilib {

void desktop_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  defineApiClass(self, env, kClass_SystemIdleMode, 0, {builtinBaseClass(env, BuiltinClass::Object)});
}

void SystemIdleMode_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

}  // namespace qz::abc_apilib
