#pragma once
// ArrayObject: the native instance of the script class Array. Elements live
// in a dense store (covering indexes denseBase .. denseBase + n, the word 0
// marking a hole) until they become too thin or too scattered; then they
// move to the ordinary dynamic-property table (sparse mode) and never come
// back. Every element access of the VM reaches the array through the
// overridden ScriptObject operations.
//
// NOTE: the dense store of a short array lies in the object itself (up to
// kInlineSlots words, no block of its own to allocate, mark, sweep and
// finalize: an empty array or a page of one row is one allocation). The
// first operation that needs more room, or one of the list operations the
// inline words do not implement, moves the elements into a ValueList block
// for good. A ValueList that could start without a block was the other way;
// it would have put the test for a missing block into every list of the VM.
//
// Invariants: in dense mode the dense store ends at or before `length` (it
// falls short only after the length grew past an empty store; the slots
// between are holes); an empty store has denseBase 0.
// In sparse mode denseBase is -1, the dense store is empty and denseFilled 0.
// Sealed mode (denseBase -2) stores no elements by index. While `packed` is
// set, packedLength equals length. Array indexes are 0 .. 0xFFFFFFFE.
//
// Runs on the thread that has entered the object's GC; operations that may
// raise (sealed mode, conversions of values) say so.

#include <cstddef>
#include <cstdint>

#include "vm/containers/VmLists.h"
#include "vm/core/ErrorTable.h"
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

  /// A packed array of the `count` values at `values` (count at most
  /// ValueList::kMaxLength, none of them 0), which move in with the
  /// references they hold. `table` is that of dynamic Traits.
  /// With `heldByMaker` the array comes with its maker's count (RefCountedObject::HeldByMaker).
  static ArrayObject* createAdopting(DispatchTable* table, ScriptObject* prototype, const ScriptValue* values,
                                     uint32_t count, bool heldByMaker = false);

  /// A packed array of copies of the `count` values at `values` (count at
  /// most ValueList::kMaxLength), each retained: what create(table,
  /// prototype, count, true) and a push of the values leave, stored at once.
  /// `table` is that of dynamic Traits.
  static ArrayObject* createFilled(DispatchTable* table, ScriptObject* prototype, const ScriptValue* values,
                                   uint32_t count);

  ArrayObject(DispatchTable* table, ScriptObject* prototype, uint32_t capacity, bool packed);
  ArrayObject(DispatchTable* table, ScriptObject* prototype, const ScriptValue* values, uint32_t count);
  ArrayObject(DispatchTable* table, ScriptObject* prototype, const ScriptValue* values, uint32_t count, HeldByMaker);
  /// Marks the constructor below.
  enum CopyValues { kCopy };
  ArrayObject(DispatchTable* table, ScriptObject* prototype, const ScriptValue* values, uint32_t count, CopyValues);
  /// Zeroes the bookkeeping and releases the dense store.
  ~ArrayObject() override;
  /// A reap's release (gcAddReapKind) of an object whose C++ class is ArrayObject itself, in place of the
  /// destructor: its values and its base part's references, when the base lets go of them in line.
  static void reapArray(GC* gc, RefCountedObject* obj);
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
  bool isEnumerableByValue(ScriptValue name) override;
  /// Enumeration: the filled dense slots (names are integer values), then
  /// the dynamic table.
  ScriptValue nextName(int32_t index) override;
  ScriptValue nextValue(int32_t index) override;
  int32_t nextNameIndex(int32_t index) override;

  // ---- length and storage ----
  virtual uint32_t getLength() const { return length_; }
  /// The script's length of an Array instance, boxed: what the length getter returns, read without its call.
  static ScriptValue lengthField(ScriptObject* self) { return uintToValue(static_cast<ArrayObject*>(self)->length_); }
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
  /// Appends `count` values moved in with the references they hold, when
  /// the array is dense up to its length; false (nothing done) otherwise.
  /// Grows by at least half the length, for appends in many runs.
  bool pushAdopted(const ScriptValue* values, uint32_t count);
  /// Gives a dense store room for `n` elements without changing them, for
  /// callers that append many one by one; nothing for a sparse array.
  void reserveDense(uint32_t n);
  /// Reorders a store dense over its whole length `n` (no holes): element
  /// i takes the value element order[i] held, `order` a permutation of
  /// 0 .. n - 1. The counts do not change (the same values stay); each
  /// moved value is barriered as a store would be. False (nothing done)
  /// when the array is not dense over exactly `n` elements.
  bool permuteDense(const uint32_t* order, uint32_t n);
  /// Removes and returns the last element (undefined when empty).
  ScriptValue pop();
  /// Prepends `count` values (values[0] becomes element 0); the new length.
  uint32_t unshift(const ScriptValue* values, int32_t count);

  // ---- fast paths of the natives ----
  // Each returns false (or null) without touching anything when its
  // preconditions fail, except where noted; the caller then runs its
  // generic loop over the virtual operations.
  /// Appends all of `src` (concat). Both dense with their own lengths; may
  /// turn this array sparse (and then fails).
  bool appendArrayDense(ArrayObject* src);
  /// Reverses a dense array in place.
  bool reverseDense();
  /// Removes element 0 of a dense array into `*out`.
  bool shiftDense(ScriptValue* out);
  /// Puts all of `src` in front of this array. Both dense; may turn this
  /// array sparse (and then fails).
  bool unshiftArrayDense(ArrayObject* src);
  /// Replaces `deleteCount` elements at `start` by `insertCount` values of
  /// `args` from `argsOffset` on; the removed elements in a new Array, or
  /// null when the dense preconditions fail. Sealed arrays raise
  /// ReferenceError 1069 when something would be removed.
  virtual ArrayObject* spliceDense(uint32_t start, uint32_t insertCount, uint32_t deleteCount, ArrayObject* args,
                                   uint32_t argsOffset);
  /// Inserts `value` before dense position `index` (0 .. length) when the
  /// position is inside or right after the dense run.
  bool insertDense(uint32_t index, ScriptValue value);
  /// Removes the element at `index` when it is inside the dense run.
  bool removeDense(uint32_t index, ScriptValue* out);
  /// A collector-allocated copy of the dense slots (the native-call
  /// bridge's argument vector); null when the store is empty.
  ScriptValue* copyDenseToBuffer();
  /// Dense slot `k` (0 for a hole); k below denseLength().
  ScriptValue denseAt(uint32_t k) const { return slots()[k]; }
  /// The dense slots themselves, for reading only; valid until the store
  /// next changes or the collector next allocates.
  const ScriptValue* denseWords() const { return slots(); }

  /// Dense slots held in the object itself before a block is needed.
  static constexpr uint32_t kInlineSlots = 4;
  /// Whether the dense store is still the object's own words.
  bool storeIsInline() const { return inline_ != 0; }
  uint32_t denseLength() const { return inline_ ? inlineLength() : dense_.length(); }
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

 protected:
  /// A new empty Array (the Array class of this object's Toplevel) for
  /// results of the storage operations.
  ArrayObject* newResultArray(uint32_t capacity);

 private:
  /// The destructor's part for a reaped array: its values let go of, nothing cleared.
  void releaseValuesForReap(GC* gc);
  friend class SealedArrayObject;
  /// The adopting constructors' body: the values move in with their counts.
  void adopt(const ScriptValue* values, uint32_t count);
  void recountFilled();
  bool inDense(uint32_t index, uint32_t* slot) const;
  /// getByIndex past the inline words: apart, so that a small array's read keeps no frame.
  [[gnu::noinline]] ScriptValue getByIndexApart(uint32_t index);
  ScriptValue* slots() const {
    return inline_ ? const_cast<ScriptValue*>(inlineSlots_) : reinterpret_cast<ScriptValue*>(dense_.elements());
  }
  /// The inline length; a length past the inline words ends the process, as
  /// a list's broken guard does.
  uint32_t inlineLength() const;
  uint32_t denseCapacity() const { return inline_ ? kInlineSlots : dense_.capacity(); }
  /// The object the dense slots lie in, for the stores' barriers.
  const void* denseContainer() const { return inline_ ? static_cast<const void*>(this) : dense_.data(); }
  /// The block store, made first (with room for at least `capacity`) when
  /// the elements are still inline.
  ValueList& denseList(uint32_t capacity = 0) {
    if (inline_) moveOutOfObject(capacity);
    return dense_;
  }
  void moveOutOfObject(uint32_t capacity);
  /// Room for `required` dense values (the list's grow, or the move out).
  void growDense(uint32_t required);
  /// Appends one value to the dense store (inline while it has room).
  void appendDense(ScriptValue value);
  /// Empties the dense store (inline words stay inline).
  void clearDense();
  void setSlot(uint32_t slot, ScriptValue value);
  void appendHoles(uint32_t count);
  bool ownIndexedLookup(ScriptValue name, ScriptValue* out);
  [[noreturn]] void raiseCannotCreate(uint32_t index, ErrorId id = ErrorId::CannotCreateProperty);
  void storeSparse(uint32_t index, ScriptValue value);
  void putDynamic(uint32_t index, ScriptValue value);
  static bool denseAllowed(uint64_t size, uint64_t filledTimesFourPlus);

  uint8_t constructed_ = 0;       ///< set once construction has finished
  uint8_t sizeQueryPending_ = 0;  ///< a size query came before construction finished
  uint8_t inline_ = 1;            ///< the dense store is inlineSlots_ (else dense_)
  uint8_t inlineCount_ = 0;       ///< dense length while inline
  union {
    ValueList dense_;  ///< the dense store once it has a block; owned; made by moveOutOfObject
  };
  /// The dense store while inline; counted slots. Zeroed only by the adopting constructor with its maker's
  /// count, whose memory may come unzeroed: every other array lies in collected memory, which comes zeroed.
  ScriptValue inlineSlots_[kInlineSlots];
  int32_t denseBase_ = 0;         ///< index of slot 0, or kSparse / kSealed
  uint32_t denseFilled_ = 0;      ///< filled (non-zero) dense slots
  uint32_t length_ = 0;
  uint32_t packedLength_ = 0;     ///< length while packed, else 0
  uint8_t packed_ = 0;            ///< starts at 0 with no holes
};

/// The instance of a sealed Array subclass made for content that predates
/// the plain sealed mode: it holds no elements, its by-index and by-name
/// operations follow the sealed object rules (stores raise ReferenceError
/// 1056, deletes and tests answer false) and its length never changes.
class SealedArrayObject : public ArrayObject {
 public:
  static SealedArrayObject* create(DispatchTable* table, ScriptObject* prototype);
  SealedArrayObject(DispatchTable* table, ScriptObject* prototype);

  ScriptValue getByValue(ScriptValue name) override;
  void setByValue(ScriptValue name, ScriptValue value) override;
  bool deleteByValue(ScriptValue name) override;
  bool hasByValue(ScriptValue name) override;
  bool isEnumerableByValue(ScriptValue name) override;
  void setEnumerableByValue(ScriptValue name, bool enumerable) override;
  /// The element under its interned decimal name, when that name exists.
  ScriptValue getByIndex(uint32_t index) override;
  void setByIndex(uint32_t index, ScriptValue value) override;
  bool deleteByIndex(uint32_t index) override;
  bool hasByIndex(uint32_t index) override;
  void setLength(uint32_t newLength) override;
  /// Inserting works; removing raises ReferenceError 1069.
  ArrayObject* spliceDense(uint32_t start, uint32_t insertCount, uint32_t deleteCount, ArrayObject* args,
                           uint32_t argsOffset) override;
};

}  // namespace qz
