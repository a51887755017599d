#pragma once
// ScriptObject: the base of every object script code can hold (plain objects,
// class objects, functions, activations, the native object of every builtin
// and API class). It fixes the layout that compiled code and native classes
// rely on and the forty virtual operations through which the VM reads,
// writes, deletes, enumerates, converts, calls and constructs objects. The
// defaults here are those of a plain sealed or dynamic object; subclasses
// override single operations.
//
// Layout (kScriptObjectNativeSize bytes, then what the Traits lay out):
//   virtual table | count word | dispatch table | delegate |
//   declared slots (per Traits bindings) | dynamic table (dynamic Traits only)
// The dynamic table is a ValueHashTable inside the object at the Traits'
// table position, or, with kTraitsTableByPointer, one pointer to a table
// object. It is created on first use with room for two properties.
//
// Dynamic-property keys are interned Strings, except that a canonical decimal
// index below 2^28 is stored as a TAG_INT key, so "7" and index 7 meet.
//
// Every operation runs on the thread that has entered the object's GC.
// Operations that can raise a script error or run script code (getters,
// valueOf, toString) say so; they unwind with a C++ exception.

#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "memory/gc/GC.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class ValueHashTable;

/// What the object model needs from the layers above it: the Toplevel's
/// generic property access and calls. The Toplevel code installs one table
/// at start-up; tests install their own.
struct ObjectRuntimeServices {
  /// Calls the public method `name` of `object` with no arguments (binding
  /// looked up in the object's Traits). May run script code.
  ScriptValue (*callPublicMethod)(ScriptObject* object, String* name);
  /// Reads and writes the public property `name` of `object` through the
  /// Toplevel's generic access (slots, getters, dynamic lookup).
  ScriptValue (*getPublicProperty)(ScriptObject* object, String* name);
  void (*setPublicProperty)(ScriptObject* object, String* name, ScriptValue value);
};

/// Installs the services (null to remove). Call before any object runs.
void setObjectRuntimeServices(const ObjectRuntimeServices* services);
const ObjectRuntimeServices* objectRuntimeServices();

/// Visitor of the dynamic properties of objects (the sampler's walk).
class DynamicPropertyVisitor {
 public:
  virtual ~DynamicPropertyVisitor() = default;
  virtual void visitTable(ScriptObject* object, ValueHashTable* table) = 0;
};

class ScriptObject : public RefCountedObject {
 public:
  /// Allocation flags of script objects.
  static constexpr uint32_t kAllocFlags = 16 /*ExactTrace*/ | 1 /*ZeroFill*/;
  /// Initial room of a lazily created dynamic table.
  static constexpr int32_t kInitialTableCapacity = 2;
  /// Tables made at creation with room for up to this many pairs lie in the
  /// object itself (see create).
  static constexpr int32_t kMaxEmbeddedPairs = 32;
  /// Dynamic-property names that are decimal indexes below this are integer keys.
  static constexpr uint32_t kSmallIndexLimit = 1u << 28;

  /// Allocates `traits->instanceSize()` bytes from the GC of `table` and
  /// constructs a plain ScriptObject there. For tests and plain instances.
  /// With `capacity`, a dynamic object's table is made at once, inside the
  /// object when it is small.
  static ScriptObject* create(DispatchTable* table, ScriptObject* delegate, int32_t capacity = 0);

  /// Pairs createHolding lays out on its own stack.
  static constexpr int32_t kMaxHeldPairs = 24;
  /// A dynamic object made as create(table, delegate, capacity) followed by
  /// setByValue of each of the `count` pairs at `pairs` in turn (keys as
  /// stored: dynamicKeyOf of interned names), holding every pair where those
  /// stores leave it (so enumerating it gives the same order), but made at
  /// the size they end at: its table never grows while it is filled. Null,
  /// with nothing made, when the object's table is not one laid out in the
  /// object or the pairs are past what it lays out on the stack; the caller
  /// then makes it the plain way.
  static ScriptObject* createHolding(DispatchTable* table, ScriptObject* delegate, int32_t capacity,
                                     const ScriptValue* pairs, int32_t count);
  /// createHolding in two steps, for a caller that makes many objects of the same keys in the same order: the
  /// table words the pairs end at, laid out once into `words` (room for kHeldLayoutWords), then objects made
  /// from those words with their values changed where their keys put them. layOutHeld gives the words'
  /// count (0 where createHolding gives null) and the pairs held in `live`; createLaidOut takes both (null,
  /// with nothing made, for a table whose objects do not hold their table's words).
  static constexpr uint32_t kHeldLayoutWords = 96;
  static uint32_t layOutHeld(DispatchTable* table, int32_t capacity, const ScriptValue* pairs, int32_t count,
                             ScriptValue* words, uint32_t* live);
  /// With `heldByMaker` the object comes with its maker's count (RefCountedObject::HeldByMaker).
  static ScriptObject* createLaidOut(DispatchTable* table, ScriptObject* delegate, const ScriptValue* words,
                                     uint32_t wordCount, uint32_t live, bool heldByMaker = false);
  /// createLaidOut with its maker's count, of words the caller has counted for the object: each counted
  /// reference among them carries one count, which the object takes over (a null result leaves it with the
  /// caller). No word is retained or stored one by one.
  static ScriptObject* createLaidOutCounted(DispatchTable* table, ScriptObject* delegate, const ScriptValue* words,
                                            uint32_t wordCount, uint32_t live);
  /// create's plain object, with its maker's count (RefCountedObject::HeldByMaker).
  static ScriptObject* createHeld(DispatchTable* table, ScriptObject* delegate, int32_t capacity = 0);

  ScriptObject(DispatchTable* table, ScriptObject* delegate);
  /// In line: the makers' objects (rows, lists, results) are made through it.
  [[gnu::always_inline]] ScriptObject(DispatchTable* table, ScriptObject* delegate, HeldByMaker)
      : RefCountedObject(HeldByMaker{}), table_(table) {
    // Fresh (white) memory: the store needs no barrier and finds no old value.
    delegate_.setFresh(delegate);
  }
  /// With `capacity` != 0 and dynamic Traits the table is made at once.
  ScriptObject(DispatchTable* table, ScriptObject* delegate, int32_t capacity);
  /// In line: a reaped object of most types (releaseForReap) lets go of its delegate, its slots and its table
  /// without a call; every other death is destroyGeneral's. Its memory is zeroed before it is used again.
  /// Always in line: a subclass's destructor (an Array's) then makes no call for its base part.
  [[gnu::always_inline]] ~ScriptObject() override {
    GC* gc = GC::of(this);
    if (gc->isFreedRightAfterDestruction(this) && releaseForReap(gc)) return;
    destroyGeneral(gc);
  }
  /// Whether releaseForReap lets go of this object's references: its type's slots are named by a one-word
  /// bitmap and its table, if any, lies in it (Traits::releasesInLine), and a core reads them.
  [[gnu::always_inline]] bool releasesForReap(GC* gc) const {
    const Traits* t = table_ ? table_->traits() : nullptr;
    return t && t->releasesInLine() && gc->client();
  }
  /// For an object a reap frees right after (its memory zeroed before reuse), where releasesForReap holds: lets
  /// go of the delegate, each reference slot and a used table, and clears nothing.
  [[gnu::always_inline]] void releaseReferencesForReap(GC* gc) {
    const Traits* t = table_->traits();
    if (const uintptr_t w = delegate_.word(); w >= 8) gc->countDownReaped(w);
    releaseSlotsForReap(gc, t, t->slotBitmapWord());
    if (const uint32_t at = t->dynamicTablePosition(); at != 0) {
      // The table record's first word is its block word: 0 for a table never used.
      uintptr_t block;
      __builtin_memcpy(&block, reinterpret_cast<const char*>(this) + at, sizeof block);
      if (block >= 8) releaseTableForReap(at);
    }
  }
  /// The reference slots a one-word slot bitmap of type `t` names, let go of for a reaped object.
  [[gnu::always_inline]] void releaseSlotsForReap(GC* gc, const Traits* t, uint64_t bitmap) const {
    // The bitmap's set bits past the two flag bits name the reference slots, in 4-byte units.
    const char* area = reinterpret_cast<const char*>(this) + t->nativePartSize();
    for (uint64_t bits = bitmap & ~uint64_t{3}; bits; bits &= bits - 1) {
      uint64_t v;
      __builtin_memcpy(&v, area + (__builtin_ctzll(bits) - 2) * 4, sizeof v);
      if (v >= 8 && (v & 7) <= 3) gc->countDownReaped(uintptr_t(v));
    }
  }
  /// Both: true when the references are let go of, false with nothing done.
  [[gnu::always_inline]] bool releaseForReap(GC* gc) {
    if (!releasesForReap(gc)) return false;
    releaseReferencesForReap(gc);
    return true;
  }
  /// A reap's release (gcAddReapKind) of an object whose C++ class is ScriptObject itself, in place of the
  /// destructor.
  static void reapPlainObject(GC* gc, RefCountedObject* obj);

  // ---- fields -----------------------------------------------------------------
  DispatchTable* dispatchTable() const { return table_; }
  Traits* traits() const { return table_->traits(); }
  Toplevel* toplevel() const { return table_->toplevel(); }
  VmCore* core() const;
  ScriptObject* delegate() const { return delegate_.get(); }
  void setDelegate(ScriptObject* d) { delegate_.set(gc(), this, d); }
  /// Dynamic Traits with a laid-out table: takes new properties by name.
  bool isDynamic() const;

  /// Makes the inline dynamic table with room for `capacity` properties.
  void initDynamicTable(int32_t capacity);
  /// The dynamic table, made on first use; null when the Traits are sealed.
  ValueHashTable* dynamicTable();
  /// The dynamic table if it has storage, else null; never makes one (for
  /// readers that only ask).
  ValueHashTable* tableIfPresent() const;
  /// True when enumerating this object is the walk of its own dynamic table
  /// by this class's nextNameIndex, nextName and nextValue, which run no
  /// script: its C++ class is ScriptObject itself (OwnPropertyWalk.h).
  bool enumeratesOwnTable() const;
  /// True when this object's C++ class is ScriptObject itself, so its by-name operations are this class's own
  /// and the Toplevel may take the dynamic table directly. Compares the type records' addresses: a copy of
  /// the record elsewhere only sends the object the general way.
  bool isPlainScriptObject() const { return &typeid(*this) == &typeid(ScriptObject); }
  /// setByMultiname of a plain object (isPlainScriptObject) in one call: a public plain name of a dynamic
  /// object goes straight into its table; anything else takes setByMultiname (and its errors).
  void setDynamicByName(const Multiname* name, ScriptValue value);
  /// A plain object's own dynamic property under a public plain name: its value, or 0 when the object holds
  /// none (no table made for asking); the caller then looks along the delegates as before.
  ScriptValue ownDynamicByName(const Multiname* name);
  /// The two above for a name the binding cache remembered as Traits::kPublicDynamicHit for this object's
  /// type, by its table key (the interned name): the name's checks were made once, when it was remembered.
  ScriptValue ownDynamicByKey(ScriptValue key);
  void setDynamicByKey(ScriptValue key, ScriptValue value);

  // ---- the forty operations -----------------------------------------------------
  // Slot 0/1 (destructors) above; slot 2:
  bool trace(GC* gc, size_t cursor) override;
  virtual ScriptValue toValue() const { return objectToValue(this); }                            // 3
  virtual size_t memorySize();                                                                   // 4
  virtual void visitDynamicProperties(DynamicPropertyVisitor* visitor);                          // 5
  /// Raises TypeError 1016.
  virtual ScriptValue getDescendants(const Multiname* name);                                     // 6
  /// Gets the property and calls it with argv[0] := this. May run script.
  virtual ScriptValue callProperty(const Multiname* name, int32_t argc, ScriptValue* argv);      // 7
  /// Dynamic lookup along the delegate chain; sealed objects raise 1069.
  virtual ScriptValue getByValue(ScriptValue name);                                              // 8
  /// Sealed objects raise ReferenceError 1056.
  virtual void setByValue(ScriptValue name, ScriptValue value);                                  // 9
  virtual bool deleteByValue(ScriptValue name);                                                  // 10
  virtual bool hasByValue(ScriptValue name);                                                     // 11
  virtual bool isEnumerableByValue(ScriptValue name);                                            // 12
  virtual void setEnumerableByValue(ScriptValue name, bool enumerable);                          // 13
  virtual ScriptValue getByMultiname(const Multiname* name);                                     // 14
  virtual void setByMultiname(const Multiname* name, ScriptValue value);                         // 15
  virtual bool deleteByMultiname(const Multiname* name);                                         // 16
  virtual bool hasByMultiname(const Multiname* name);                                            // 17
  virtual ScriptValue getByIndex(uint32_t index);                                                // 18
  virtual void setByIndex(uint32_t index, ScriptValue value);                                    // 19
  virtual bool deleteByIndex(uint32_t index);                                                    // 20
  virtual bool hasByIndex(uint32_t index);                                                       // 21
  /// valueOf, then toString; TypeError 1050 when both give objects. Runs script.
  virtual ScriptValue defaultValue();                                                            // 22
  /// toString, then valueOf, as a String; TypeError 1050. Runs script.
  virtual String* toStringPrimitive();                                                           // 23
  /// TypeError 1006 naming "value".
  virtual ScriptValue call(int32_t argc, ScriptValue* argv);                                     // 24
  /// TypeError 1007.
  virtual ScriptValue construct(int32_t argc, ScriptValue* argv);                                // 25
  virtual ScriptValue nextName(int32_t index);                                                   // 26
  virtual ScriptValue nextValue(int32_t index);                                                  // 27
  virtual int32_t nextNameIndex(int32_t index);                                                  // 28
  /// TypeError 1127.
  virtual ScriptValue applyTypeArgs(int32_t argc, ScriptValue* argv);                            // 29
  virtual FunctionObject* asFunctionObject() { return nullptr; }                                 // 30
  /// "[object " + the Traits' name + "]".
  virtual String* toString();                                                                    // 31
  virtual void* functionScriptContext() { return nullptr; }                                      // 32
  virtual ScriptObject* asArrayObject() { return nullptr; }                                      // 33
  /// valueToInt32 of the public "length" property. May run script.
  virtual uint32_t readLength();                                                                 // 34
  virtual void writeLength(uint32_t length);                                                     // 35
  virtual ClassClosure* asClassClosure() { return nullptr; }                                     // 36
  /// Type name (or "{}") + "@" + the value word in hexadecimal.
  virtual void debugPrint(TextWriter& writer);                                                   // 37
  virtual MethodEnv* functionMethodEnv() { return nullptr; }                                     // 38
  /// Own dynamic property `key` (a key as stored): true with the value when present.
  virtual bool getDynamicOwnProperty(ScriptValue key, ScriptValue* out);                         // 39

  // ---- declared slots ----------------------------------------------------------
  /// The value of declared slot `index`, read from its storage kind.
  /// Inline for the kinds that box without allocating (below the class).
  ScriptValue getSlotValue(uint32_t index);
  /// The object held by a slot (kind 0 with an object, kind 3 and 9-15), else null.
  ScriptObject* getSlotObject(uint32_t index);
  /// Converts `value` to the slot's storage kind and stores it. Raises
  /// TypeError 1034 when the value does not fit the declared type; may run
  /// script (conversions of objects). Inline for stores that need neither a
  /// conversion call nor the write barrier (below the class).
  void setSlotValue(uint32_t index, ScriptValue value);
  /// The general paths of the two above, taking every kind and value.
  ScriptValue getSlotValueSlow(uint32_t index);
  void setSlotValueSlow(uint32_t index, ScriptValue value);
  /// Lets the table point at the traits' slot copy once it exists.
  void cacheSlotEntries();

  // ---- helpers -----------------------------------------------------------------
  /// The dynamic key of a name: TAG_INT for a canonical small index, else
  /// the name itself (an interned string is expected).
  static ScriptValue dynamicKeyOf(ScriptValue name);
  /// Looks `name` up along the delegate chain from `first`; ReferenceError 1069
  /// (naming this object's Traits) when nobody holds it.
  ScriptValue getFromDelegatesOrThrow(ScriptValue name, ScriptObject* first);
  [[noreturn]] void throwCannotCreateProperty(ScriptValue name);
  [[noreturn]] void throwCannotInstantiate();
  /// The public namespace the objects' own error names use: the newest of
  /// the core's versioned public namespaces.
  static Namespace* errorNameNamespace(VmCore* core);

 protected:
  /// Whether `name` is a public plain name (not attribute, not run-time,
  /// with a name and a public namespace or a set holding one).
  static bool isPublicPlainName(const Multiname* name);

 private:
  ScriptValue lookupDynamic(ScriptValue key);
  ScriptValue toPrimitive(String* first, String* second);
  /// The destructor's general part (deleted, swept, or reaped with slots to release).
  void destroyGeneral(GC* gc);
  /// A reaped object's in-object table at byte `at`, which has a block.
  void releaseTableForReap(uint32_t at);

  DispatchTable* table_;                    ///< the class's dispatch table; traced, never changes
  CountedBarrierPointer<ScriptObject> delegate_;  ///< prototype for dynamic lookups; may be null
};

// NOTE: the slot paths below read a slot's access word (byte offset and
// storage kind, see slotAccessWord and inlineSlotProbe) from the table
// itself for the first slots (the table keeps them once the type's strong
// copy of its slot array exists), else its binding word from that copy
// through the table's borrowed pointer, and handle, in place, the kinds
// whose value needs no allocation, no conversion call and no write barrier;
// everything else (the first access before the copy exists, Number and
// float reads, reference stores, values that need converting) goes to the
// general path, which stays the reference the tests compare with. An int
// slot among the first is tested before anything else and falls through:
// object, table, word, value, with one test and no taken branch. Keeping
// every kind inline was rejected: the barrier and the conversions would
// bloat every compiled body's call site.
inline ScriptValue ScriptObject::getSlotValue(uint32_t index) {
  const char* base = reinterpret_cast<const char*>(this);
  uint32_t probe = table_->inlineSlotProbe(index);
  if (__builtin_expect((probe & 15) == 0, 1)) return intToValue(*reinterpret_cast<const int32_t*>(base + (probe >> 4)));
  uint32_t word = probe ^ DispatchTable::kIntKindFlip;
  uint32_t offset = word >> 4;
  if (!word) [[unlikely]] {
    const SlotEntry* slots = table_->slotEntries();
    if (!slots) return getSlotValueSlow(index);
    word = slots[index].binding;
    offset = slotByteOffset(word);
  }
  const char* at = base + offset;
  switch (word & 15) {
    case 0: return *reinterpret_cast<const ScriptValue*>(at);
    case 1: return *reinterpret_cast<const ScriptValue*>(at) | TAG_STRING;
    case 2: return *reinterpret_cast<const ScriptValue*>(at) | TAG_NAMESPACE;
    case 4: return intToValue(*reinterpret_cast<const int32_t*>(at));
    case 5: return uintToValue(*reinterpret_cast<const uint32_t*>(at));
    case 6: return *reinterpret_cast<const uint32_t*>(at) ? kTrueValue : kFalseValue;
    case 7:
    case 8: break;
    default: return *reinterpret_cast<const ScriptValue*>(at) | TAG_OBJECT;  // 3 and 9-15
  }
  return getSlotValueSlow(index);
}

inline void ScriptObject::setSlotValue(uint32_t index, ScriptValue value) {
  char* base = reinterpret_cast<char*>(this);
  uint32_t probe = table_->inlineSlotProbe(index);
  if (__builtin_expect((probe & 15) == 0 && isIntValue(value), 1)) {
    *reinterpret_cast<uint32_t*>(base + (probe >> 4)) = static_cast<uint32_t>(static_cast<uint64_t>(valueIntPayload(value)));
    return;
  }
  uint32_t word = probe ^ DispatchTable::kIntKindFlip;
  uint32_t offset = word >> 4;
  if (!word) [[unlikely]] {
    const SlotEntry* slots = table_->slotEntries();
    if (!slots) return setSlotValueSlow(index, value);
    word = slots[index].binding;
    offset = slotByteOffset(word);
  }
  char* at = base + offset;
  switch (word & 15) {
    case 4:
    case 5:
      // An int's low 32 bits, as the general conversion gives them.
      if (isIntValue(value)) {
        *reinterpret_cast<uint32_t*>(at) = static_cast<uint32_t>(static_cast<uint64_t>(valueIntPayload(value)));
        return;
      }
      break;
    case 6:
      if (value == kTrueValue || value == kFalseValue) {
        *reinterpret_cast<uint32_t*>(at) = value == kTrueValue ? 1 : 0;
        return;
      }
      break;
    case 7:
      if (isIntValue(value)) {
        *reinterpret_cast<double*>(at) = static_cast<double>(valueIntPayload(value));
        return;
      }
      if (isDoubleValue(value)) {
        *reinterpret_cast<double*>(at) = valueDouble(value);
        return;
      }
      break;
    default:
      break;
  }
  setSlotValueSlow(index, value);
}

}  // namespace qz
