#pragma once
// The ByteArray instance (ByteArrayObject) and class object (ByteArrayClass,
// builtin class 57). The instance embeds its ByteArrayCore; names that are
// array indexes read and write single bytes, every other name behaves as on
// a plain sealed object.

#include <cstdint>

#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/object/ClassClosure.h"

namespace qz {

class ByteArrayObject : public ScriptObject {
 public:
  /// The instance creator: an empty array whose object encoding is the
  /// class's defaultObjectEncoding; then the embedded-asset hook runs.
  static ScriptObject* create(ClassClosure* cls);
  ByteArrayObject(DispatchTable* table, ScriptObject* delegate);
  /// Destroys the core and zero-fills its storage.
  ~ByteArrayObject() override;

  ByteArrayCore& core() { return *reinterpret_cast<ByteArrayCore*>(coreStorage_); }
  const ByteArrayCore& core() const { return *reinterpret_cast<const ByteArrayCore*>(coreStorage_); }
  /// Replaces the embedded core by a copy of `source` (sharing its buffer
  /// when it is shareable); the object encoding and byte order stay.
  void adoptCopyOf(const ByteArrayCore& source);
  /// The core seen as the data I/O interface (null once destroyed).
  DataIO* dataIO() const { return dataIO_; }
  /// The ByteArrayObject behind `value`, or null.
  static ByteArrayObject* ofValue(ScriptValue value);

  bool trace(GC* gc, size_t cursor) override;
  /// ScriptObject's size plus the core's own block.
  size_t memorySize() override;

  // ---- index access (other names: the ScriptObject behaviour) ----
  ScriptValue getByValue(ScriptValue name) override;
  void setByValue(ScriptValue name, ScriptValue value) override;
  bool hasByValue(ScriptValue name) override;
  ScriptValue getByMultiname(const Multiname* name) override;
  void setByMultiname(const Multiname* name, ScriptValue value) override;
  bool hasByMultiname(const Multiname* name) override;
  /// The byte as an int below the length, else undefined.
  ScriptValue getByIndex(uint32_t index) override;
  /// ToInt32's low 8 bits; grows to index + 1 first. May run script (valueOf).
  void setByIndex(uint32_t index, ScriptValue value) override;
  bool hasByIndex(uint32_t index) override;

 private:
  bool indexOfValue(ScriptValue name, uint32_t* index) const;
  bool indexOfMultiname(const Multiname* name, uint32_t* index) const;

  DataIO* dataIO_ = nullptr;  ///< the embedded core as DataIO; null after destruction
  uint32_t coreSize_ = 0;     ///< sizeof the core
  uint8_t visitorFlag_ = 0;   ///< for the heap visitor
  alignas(ByteArrayCore) unsigned char coreStorage_[sizeof(ByteArrayCore)];
};

class ByteArrayClass : public ClassClosure {
 public:
  /// The builtin creator; the prototype is a plain object.
  static ClassClosure* create(DispatchTable* classTable);
  explicit ByteArrayClass(DispatchTable* classTable);

  /// The static defaultObjectEncoding (its class slot; initially 3, never checked).
  uint32_t defaultObjectEncoding();
  void setDefaultObjectEncoding(uint32_t encoding);

  /// A new empty ByteArray through the class's construct. May run script.
  ByteArrayObject* newByteArray();
  /// The ByteArray class of `toplevel` (created on first use), then newByteArray.
  static ByteArrayObject* newByteArray(Toplevel* toplevel);
};

}  // namespace qz
