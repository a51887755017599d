#pragma once
// The copy of a value from one script domain into another, as every
// sandbox crossing makes it: written as AMF3 in the source domain and read
// back in the destination's, so that the copy is made of the destination's
// own classes and shares nothing with the original. Player's thread only.

#include "vm/core/ScriptValue.h"

namespace qz {

class Toplevel;

/// `value` of `from`'s domain copied into `to`'s. May run script code
/// (serialisers, getters) and raise its errors.
ScriptValue copyValueThroughAmf(ScriptValue value, Toplevel* from, Toplevel* to);

}  // namespace qz
