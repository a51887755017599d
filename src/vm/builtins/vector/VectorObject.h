#pragma once
// Vector instances: the typed, dense arrays behind Vector.<T>. One common
// base (VectorBaseObject) with the class, the fixed flag and the property
// operations; one instance class per element family:
//
//   IntVectorObject     Vector.<int>     int32 in an IntList (outside the GC heap)
//   UIntVectorObject    Vector.<uint>    uint32 in a UintList
//   DoubleVectorObject  Vector.<Number>  double in a DoubleList
//   FloatVectorObject   Vector.<float>   float in a FloatList
//   ObjectVectorObject  Vector.<*> and every other Vector.<T>: ScriptValues
//                       in a ValueList, coerced to the class's element type
//
// Invariants: the storage's guard word always equals its length XOR the
// process cookie (the lists check it on every guarded read and end the
// process on a mismatch); the length stays below 2^27 (beyond: the
// too-large abort); slots between the length and the capacity read zero.
// Writes follow the store rule: index < length replaces, index == length on
// a Vector that is not fixed appends, anything else is RangeError 1125. A
// value is converted before the bound check, so its valueOf runs even when
// the store then fails.
//
// Runs on the thread that has entered the object's GC. Operations that may
// run script code (conversions, coercions) or raise say so.

#include <cstddef>
#include <cstdint>

#include "vm/containers/FixedLists.h"
#include "vm/containers/VmLists.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class VectorBaseObject : public ScriptObject {
 public:
  /// Largest length a Vector can have.
  static constexpr uint32_t kMaxLength = (1u << 27) - 1;
  /// Behaviour-flag bit: numeric names that are no index raise RangeError 1125.
  static constexpr uint32_t kBehaviorNumericNameRangeError = 0x4;

  ~VectorBaseObject() override;
  bool trace(GC* gc, size_t cursor) override;
  /// ScriptObject's size plus the storage block; 0 before the storage exists.
  size_t memorySize() override;

  // ---- property operations (may run script: conversions, prototype getters) ----
  ScriptValue getByValue(ScriptValue name) override;
  /// Indexes store; every other name raises (a Vector takes no dynamic property).
  void setByValue(ScriptValue name, ScriptValue value) override;
  bool hasByValue(ScriptValue name) override;
  /// RangeError 1125 when index >= length.
  ScriptValue getByIndex(uint32_t index) override;
  /// Converts, then stores by the store rule.
  void setByIndex(uint32_t index, ScriptValue value) override;
  bool hasByIndex(uint32_t index) override;
  ScriptValue nextName(int32_t index) override;
  ScriptValue nextValue(int32_t index) override;
  int32_t nextNameIndex(int32_t index) override;
  /// Public plain names go to the by-value operations whatever the Traits'
  /// dynamic flag says (generated Vector types have no dynamic table).
  ScriptValue getByMultiname(const Multiname* name) override;
  void setByMultiname(const Multiname* name, ScriptValue value) override;
  bool hasByMultiname(const Multiname* name) override;
  uint32_t readLength() override { return getLength(); }
  void writeLength(uint32_t length) override { setLength(length); }

  // ---- the Vector operations ----
  /// The length (guarded).
  virtual uint32_t getLength() const = 0;
  /// The `length` setter: RangeError 1126 when fixed; grows to exactly the
  /// new length when needed; new elements read zero.
  virtual void setLength(uint32_t newLength) = 0;
  /// Sets the length without the fixed check, keeping the guard word and
  /// the capacity in step (elements beyond the old length read zero).
  virtual void setLengthRaw(uint32_t newLength) = 0;

  /// The class that made the instance (a Vector element class).
  ClassClosure* vectorClass() const { return vectorClass_.get(); }
  void setVectorClass(ClassClosure* cls);
  bool isFixed() const { return fixed_ != 0; }
  void setFixed(bool fixed) { fixed_ = fixed ? 1 : 0; }
  /// RangeError 1126 when fixed.
  void checkFixed();

  // ---- element access through values (used by the natives and the library) ----
  /// Element `index` (< length) as a value. May allocate (boxes).
  virtual ScriptValue valueAt(uint32_t index) = 0;
  /// Converts `value` to the element type (may run script), then stores it
  /// at `index`, which must then be below the length (RangeError 1125
  /// otherwise: a conversion may have shortened the Vector).
  virtual void convertAndStore(uint32_t index, ScriptValue value) = 0;
  /// Replaces `deleteCount` elements at `start` by `insertCount` zero
  /// elements, moving the tail once (start + deleteCount <= length).
  virtual void openGap(uint32_t start, uint32_t insertCount, uint32_t deleteCount) = 0;
  /// The same, the new elements copied from `source` (same family) from
  /// `sourceStart`; the caller keeps sourceStart + insertCount within it.
  virtual void spliceFromSame(uint32_t start, uint32_t insertCount, uint32_t deleteCount, VectorBaseObject* source,
                              uint32_t sourceStart) = 0;
  /// Removes element `index` (< length) and returns it as a value.
  virtual ScriptValue removeValueAt(uint32_t index) = 0;
  virtual void reverseElements() = 0;
  /// includes(): the value converted to the element type (the object family:
  /// strict equality). May run script.
  virtual bool includesValue(ScriptValue value) = 0;
  /// Whether `other` has this Vector's family (its storage can be copied).
  virtual bool sameFamily(const VectorBaseObject* other) const = 0;

  /// Raises RangeError 1125 for `index` against `range`; `asSigned` shows the
  /// index as a signed decimal.
  [[noreturn]] void raiseIndexError(uint32_t index, uint32_t range, bool asSigned = false);
  /// The store bound: length + 1 when not fixed, else the length.
  uint32_t storeBound() const { return getLength() + (fixed_ ? 0 : 1); }

  /// The Vector behind `value`, or null.
  static VectorBaseObject* fromValue(ScriptValue value);

 protected:
  VectorBaseObject(DispatchTable* table, ScriptObject* prototype);
  /// Marks the storage built; called by the constructors of the families.
  void markReady() { ready_ = 1; }
  virtual size_t storageBytes() const = 0;
  /// How a property name addresses a Vector.
  enum class NameKind : uint8_t { Index, NumericNonIndex, Plain };
  static NameKind classifyName(ScriptValue name, uint32_t* index);
  /// Index check of the store rule; RangeError 1125 outside it. True: append.
  bool checkStoreIndex(uint32_t index, bool asSigned = false);

 protected:
  /// RangeError 1125 naming `name` against the length (behaviour flag 0x4).
  [[noreturn]] void raiseNumericName(ScriptValue name);

 private:
  CountedBarrierPointer<ClassClosure> vectorClass_;  ///< the making class; counted
  uint8_t fixed_ = 0;                                ///< 1: the length cannot change
  uint8_t ready_ = 0;                                ///< 1 once the storage exists
  uint8_t visitPending_ = 0;                         ///< a size query came before the storage existed
};

class IntVectorObject;
class UIntVectorObject;
class DoubleVectorObject;
class FloatVectorObject;
class ObjectVectorObject;

/// The element families: element type and list type.
struct IntVectorFamily {
  using Elem = int32_t;
  using List = IntList;
  using Object = IntVectorObject;
};
struct UIntVectorFamily {
  using Elem = uint32_t;
  using List = UintList;
  using Object = UIntVectorObject;
};
struct DoubleVectorFamily {
  using Elem = double;
  using List = DoubleList;
  using Object = DoubleVectorObject;
};
struct FloatVectorFamily {
  using Elem = float;
  using List = FloatList;
  using Object = FloatVectorObject;
};
struct ObjectVectorFamily {
  using Elem = ScriptValue;
  using List = ValueList;
  using Object = ObjectVectorObject;
};

/// The shape shared by the five families over their list type.
template <class Family>
class TypedVectorObject : public VectorBaseObject {
 public:
  using Elem = typename Family::Elem;
  using List = typename Family::List;

  bool trace(GC* gc, size_t cursor) override;
  uint32_t getLength() const override { return list_.length(); }
  void setLength(uint32_t newLength) override;
  void setLengthRaw(uint32_t newLength) override;

  ScriptValue valueAt(uint32_t index) override;
  void convertAndStore(uint32_t index, ScriptValue value) override;
  void openGap(uint32_t start, uint32_t insertCount, uint32_t deleteCount) override;
  void spliceFromSame(uint32_t start, uint32_t insertCount, uint32_t deleteCount, VectorBaseObject* source,
                      uint32_t sourceStart) override;
  ScriptValue removeValueAt(uint32_t index) override;
  void reverseElements() override;
  bool includesValue(ScriptValue value) override;
  bool sameFamily(const VectorBaseObject* other) const override;

  // ---- typed access ----
  /// Element `index`, which the caller keeps below the length.
  Elem at(uint32_t index) const { return list_.elements()[index]; }
  /// Writes element `index` (< length) with the family's barrier.
  void put(uint32_t index, Elem value);
  /// The value converted to the element type. May run script.
  Elem convert(ScriptValue value);
  /// The element as a value. May allocate.
  ScriptValue box(Elem value);
  /// Element `index`; RangeError 1125 (index shown unsigned or signed).
  Elem getElement(uint32_t index, bool asSigned = false);
  /// Stores by the store rule.
  void setElement(uint32_t index, Elem value, bool asSigned = false);
  /// The element at an integral, non-negative double index below the length;
  /// otherwise ReferenceError 1069 (RangeError 1125 with behaviour flag 0x4).
  Elem getElementByNumber(double index);
  /// Stores at an integral double index below the store bound; RangeError
  /// 1125 reporting the store bound, ReferenceError 1056 for a double that is
  /// no uint (RangeError 1125 with flag 0x4).
  void setElementByNumber(double index, Elem value);
  /// Appends `count` converted values (the gap opens first; a conversion that
  /// throws leaves the rest zero). May run script.
  void insertValues(uint32_t at, const ScriptValue* values, uint32_t count);

  List& list() { return list_; }
  const List& list() const { return list_; }

 protected:
  TypedVectorObject(DispatchTable* table, ScriptObject* prototype);
  size_t storageBytes() const override;

 private:
  List list_;
};

class IntVectorObject final : public TypedVectorObject<IntVectorFamily> {
 public:
  IntVectorObject(DispatchTable* table, ScriptObject* prototype) : TypedVectorObject(table, prototype) {}
};
class UIntVectorObject final : public TypedVectorObject<UIntVectorFamily> {
 public:
  UIntVectorObject(DispatchTable* table, ScriptObject* prototype) : TypedVectorObject(table, prototype) {}
};
class DoubleVectorObject final : public TypedVectorObject<DoubleVectorFamily> {
 public:
  DoubleVectorObject(DispatchTable* table, ScriptObject* prototype) : TypedVectorObject(table, prototype) {}
};
class FloatVectorObject final : public TypedVectorObject<FloatVectorFamily> {
 public:
  FloatVectorObject(DispatchTable* table, ScriptObject* prototype) : TypedVectorObject(table, prototype) {}
};
/// Elements are coerced to the class's element Traits (Object's for
/// Vector.<*>, so undefined is stored as null).
class ObjectVectorObject final : public TypedVectorObject<ObjectVectorFamily> {
 public:
  ObjectVectorObject(DispatchTable* table, ScriptObject* prototype) : TypedVectorObject(table, prototype) {}
  /// The element Traits of the instance's class (null: any).
  Traits* elementTraits() const;
};

extern template class TypedVectorObject<IntVectorFamily>;
extern template class TypedVectorObject<UIntVectorFamily>;
extern template class TypedVectorObject<DoubleVectorFamily>;
extern template class TypedVectorObject<FloatVectorFamily>;
extern template class TypedVectorObject<ObjectVectorFamily>;

}  // namespace qz
