#pragma once
// ArrayObject: the native instance of the script class Array. Elements live
// in a dense store (a ValueList covering indexes denseBase .. denseBase + n,
// the word 0 marking a hole) until they become too thin or too scattered;
// then they move to the ordinary dynamic-property table (sparse mode) and
// never come back. Every element access of the VM reaches the array through
// the overridden ScriptObject operations.
//
// Invariants: in dense mode a non-empty dense store ends exactly at
// `length`; an empty one may stand with any length and then denseBase is 0.
// In sparse mode denseBase is -1, the dense store is empty and denseFilled 0.
// Sealed mode (denseBase -2) stores no elements by index. While `packed` is
// set, packedLength equals length. Array indexes are 0 .. 0xFFFFFFFE.
//
// Runs on the thread that has entered the object's GC; operations that may
// raise (sealed mode, conversions of values) say so.

#include <cstddef>
#include <cstdint>

#include "vm/containers/VmLists.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class ArrayObject : public ScriptObject {
 public:
  /// Index of dense slot 0 in sparse and sealed mode.
  static constexpr int32_t kSparse = -1;
  static constexpr int32_t kSealed = -2;
  /// Largest array index.
  static constexpr uint32_t kMaxIndex = 0xFFFFFFFEu;

  /// Allocates max(sizeof(ArrayObject), instance size of the table's
  /// Traits) bytes and constructs an empty array with room for `capacity`
  /// dense values.
  static ArrayObject* create(DispatchTable* table, ScriptObject* prototype, uint32_t capacity, bool packed);

  ArrayObject(DispatchTable* table, ScriptObject* prototype, uint32_t capacity, bool packed);
  /// Zeroes the bookkeeping and releases the dense store.
  ~ArrayObject() override;
  bool trace(GC* gc, size_t cursor) override;
  size_t memorySize() override;

  // ---- element access (the ScriptObject operations) ----
  ScriptValue getByValue(ScriptValue name) override;
  /// Sealed arrays raise ReferenceError 1056 for names they cannot take.
  void setByValue(ScriptValue name, ScriptValue value) override;
  bool deleteByValue(ScriptValue name) override;
  bool hasByValue(ScriptValue name) override;
  ScriptValue getByIndex(uint32_t index) override;
  /// storeAt; ReferenceError 1056 in sealed mode.
  void setByIndex(uint32_t index, ScriptValue value) override;
  bool deleteByIndex(uint32_t index) override;
  bool hasByIndex(uint32_t index) override;
  ScriptObject* asArrayObject() override { return this; }
  /// getLength for instances of Array itself, else the public "length".
  uint32_t readLength() override;
  void writeLength(uint32_t length) override;
  /// "[]@" and the object's address.
  void debugPrint(TextWriter& writer) override;
  bool getDynamicOwnProperty(ScriptValue key, ScriptValue* out) override;

  // ---- length and storage ----
  virtual uint32_t getLength() const { return length_; }
  /// Cuts or extends the array (sparse keys at or beyond the new length go).
  virtual void setLength(uint32_t newLength);
  /// Stores one element by index (dense when the density rule allows).
  void storeAt(uint32_t index, ScriptValue value);
  /// Empties a dense slot; may turn the array sparse. Always true.
  bool deleteDenseSlot(uint32_t index);
  /// Moves every dense element into the dynamic table; denseBase -1.
  void convertToSparse();
  /// Appends `count` values; the new length.
  uint32_t push(const ScriptValue* values, int32_t count);
  /// Removes and returns the last element (undefined when empty).
  ScriptValue pop();

  uint32_t denseLength() const { return dense_.length(); }
  int32_t denseBase() const { return denseBase_; }
  uint32_t denseFilled() const { return denseFilled_; }
  uint32_t packedLength() const { return packedLength_; }
  bool isPacked() const { return packed_ != 0; }
  bool isSparse() const { return denseBase_ == kSparse; }
  bool isSealed() const { return denseBase_ == kSealed; }
  /// Puts the array in sealed mode (instances of non-dynamic subclasses).
  void makeSealed();
  /// Whether `name` is an array index (0 .. 0xFFFFFFFE), with its value.
  static bool isArrayIndexName(ScriptValue name, uint32_t* index);

 private:
  bool inDense(uint32_t index, uint32_t* slot) const;
  ScriptValue* slots() const { return reinterpret_cast<ScriptValue*>(dense_.elements()); }
  void setSlot(uint32_t slot, ScriptValue value);
  void appendHoles(uint32_t count);
  bool ownIndexedLookup(ScriptValue name, ScriptValue* out);
  [[noreturn]] void raiseCannotCreate(uint32_t index);
  void storeSparse(uint32_t index, ScriptValue value);
  void putDynamic(uint32_t index, ScriptValue value);
  static bool denseAllowed(uint64_t size, uint64_t filledTimesFourPlus);

  uint8_t constructed_ = 0;       ///< set once construction has finished
  uint8_t sizeQueryPending_ = 0;  ///< a size query came before construction finished
  ValueList dense_;               ///< the dense store; owned
  int32_t denseBase_ = 0;         ///< index of slot 0, or kSparse / kSealed
  uint32_t denseFilled_ = 0;      ///< filled (non-zero) dense slots
  uint32_t length_ = 0;
  uint32_t packedLength_ = 0;     ///< length while packed, else 0
  uint8_t packed_ = 0;            ///< starts at 0 with no holes
};

}  // namespace qz
