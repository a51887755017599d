#pragma once
// describeType's XML form for C++ outside the library (the player's
// describeType, tests): the library's compiled describeType, run in the
// library's own method.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class XMLObject;

/// ombrix.describeType(value, flags), called from the method running as `caller`. May run script.
XMLObject* describeTypeXml(MethodEnv* caller, ScriptValue value, uint32_t flags);

}  // namespace qz
