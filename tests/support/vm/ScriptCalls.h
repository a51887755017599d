#pragma once
// Calls a public method of a script object by name, as the script tests of
// the API classes do.

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"

namespace qz::test {

/// `obj`'s public method `name` called with `args` (at most 15).
inline ScriptValue callPublicMethod(VmCore* core, Toplevel* top, ScriptValue obj, const char* name,
                                    std::initializer_list<ScriptValue> args) {
  Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
  // On the stack, where the collector sees the arguments.
  ScriptValue argv[16] = {obj};
  if (args.size() >= 16) std::abort();
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return top->callProperty(obj, &m, argc, argv, top->dispatchTableOf(obj));
}

}  // namespace qz::test
