#pragma once
// The object streams handed to script by the AMF codecs: ObjectOutput and
// DynamicPropertyOutput (bound to a writer) and ObjectInput (bound to a
// reader). Each holds a plain link to its codec, set by the codec right after
// creating the object and cleared when the call that received it returns;
// an unbound stream raises (outputs and inputs) or does nothing (the
// dynamic-property output). Script cannot create them: `new` raises
// ArgumentError 2012.

#include "vm/object/ClassClosure.h"

namespace qz {

class Amf3Reader;
class Amf3Writer;

/// The class objects of ObjectInput, ObjectOutput and DynamicPropertyOutput:
/// a plain Object prototype, and construction refused.
class ObjectStreamClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ObjectStreamClass(DispatchTable* classTable);
};

/// Instance of ObjectOutput and DynamicPropertyOutput.
class ObjectOutputObject : public ScriptObject {
 public:
  /// A new unbound instance of `cls` (bypasses the refusing creator).
  static ObjectOutputObject* create(ClassClosure* cls);
  ObjectOutputObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

  /// The linked writer (an Amf3Writer or a player codec derived from it), or null.
  Amf3Writer* writer() const { return writer_; }
  void setWriter(Amf3Writer* writer) { writer_ = writer; }

 private:
  Amf3Writer* writer_ = nullptr;  ///< plain link; cleared before the codec goes
};

/// Instance of ObjectInput.
class ObjectInputObject : public ScriptObject {
 public:
  static ObjectInputObject* create(ClassClosure* cls);
  ObjectInputObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

  Amf3Reader* reader() const { return reader_; }
  void setReader(Amf3Reader* reader) { reader_ = reader; }

 private:
  Amf3Reader* reader_ = nullptr;  ///< plain link; cleared before the codec goes
};

}  // namespace qz
