#pragma once
// Script values in AMF0, the object encoding below 3 of ByteArray and the
// object streams: the player's answer to readObject and writeObject for
// those encodings. Values AMF0 has no form for (byte arrays, vectors,
// dictionaries, XML, externalizable objects) travel as one AMF3 value
// behind the switch marker.

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class DataReader;
class DataWriter;

/// One AMF0 value from `source`; EOFError 2030 when it is cut short,
/// RangeError 2006 for an unknown marker or a reference out of range.
/// May run script (typed objects' setters).
ScriptValue readAmf0Value(Toplevel* toplevel, DataReader& source);
/// `value` and everything it reaches, in AMF0.
void writeAmf0Value(Toplevel* toplevel, DataWriter& sink, ScriptValue value);

}  // namespace qz
