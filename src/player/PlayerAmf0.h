#pragma once
// Script values in AMF0, the object encoding below 3 of ByteArray and the
// object streams: the player's answer to readObject and writeObject for
// those encodings. Values AMF0 has no form for (byte arrays, vectors,
// dictionaries, XML, externalizable objects) travel as one AMF3 value
// behind the switch marker.

#include <memory>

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

/// A run of AMF0 values that share one object reference table (the
/// records of a file). Each call is as readAmf0Value / writeAmf0Value.
class Amf0ValueReader {
 public:
  Amf0ValueReader(Toplevel* toplevel, DataReader& source);
  ~Amf0ValueReader();
  ScriptValue read();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Amf0ValueWriter {
 public:
  Amf0ValueWriter(Toplevel* toplevel, DataWriter& sink);
  ~Amf0ValueWriter();
  void write(ScriptValue value);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz
