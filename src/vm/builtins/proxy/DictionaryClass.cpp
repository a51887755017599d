// Dictionary: identity keys over the object's own table, optionally weak.
#include "vm/builtins/proxy/DictionaryClass.h"

#include "memory/gc/GC.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

constexpr uint32_t kDictionaryTableCapacity = 2;

// The table word at the instance type's table position.
ValueHashTableObject** tableSlot(ScriptObject* o) {
  // The offset comes from the object's own traits because a subclass may place the table
  // elsewhere. The word there is a table pointer only for types flagged by holdTableByPointer, and
  // callers must first check that the position is not 0.
  return reinterpret_cast<ValueHashTableObject**>(reinterpret_cast<char*>(o) + o->traits()->dynamicTablePosition());
}

// Subclass types are made without the flag: the first instance sets it,
// before any table of that type exists.
void holdTableByPointer(Traits* t) {
  // A null type is accepted and ignored. The flag is written only when clear, so repeated calls
  // for later instances change nothing.
  if (t && !t->hasFlag(kTraitsTableByPointer)) t->setFlag(kTraitsTableByPointer, true);
}

}  // namespace

// The instance type may be larger than the C++ class when a subclass declares slots, so the
// difference is allocated behind it: an instance size of 96 over a 64-byte class asks for 32 extra
// bytes. A smaller or unknown size gives 0, as the unsigned subtraction would otherwise wrap.
ScriptObject* DictionaryObject::create(ClassClosure* cls) {
  DispatchTable* ivt = cls->instanceTable();
  holdTableByPointer(ivt->traits());
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(DictionaryObject) ? size - sizeof(DictionaryObject) : 0;
  return new (ivt->gc(), kAllocFlags, extra) DictionaryObject(ivt, cls->prototype());
}

DictionaryObject::DictionaryObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

void DictionaryObject::init(bool weakKeys) {
  // Position 0 means the type has no dynamic table; going on would overwrite the start of the
  // object itself.
  if (traits()->dynamicTablePosition() == 0) return;
  ValueHashTableObject* t = weakKeys ? WeakKeyTable::create(gc(), kDictionaryTableCapacity)
                                     : ValueHashTableObject::create(gc(), kDictionaryTableCapacity);
  // The pointer is stored through the collector with this object as its holder, not by plain
  // assignment through tableSlot.
  GC::storePointer(gc(), this, reinterpret_cast<void**>(tableSlot(this)), t);
}

bool DictionaryObject::hasWeakKeys() {
  // Reads the slot directly instead of calling storage(), so merely asking does not create a
  // table.
  ValueHashTableObject* t = traits()->dynamicTablePosition() ? *tableSlot(this) : nullptr;
  return t && t->hasWeakKeys();
}

ValueHashTableObject* DictionaryObject::storage() {
  if (traits()->dynamicTablePosition() == 0) return nullptr;
  // Weak keys come only from an explicit init(true); a subclass that never runs init gets a strong
  // table at first use.
  if (!*tableSlot(this)) init(false);
  return *tableSlot(this);
}

// Writes, deletes and presence tests all build their key here, so they agree on its form. A change
// on one side only would leave entries that can no longer be found.
ScriptValue DictionaryObject::keyOf(ScriptValue name) {
  if (isObjectValue(name)) return name;
  ScriptValue key = dynamicKeyOf(name);
  // Stored keys must be findable: lookups compare interned pointers.
  if (isStringValue(key) && !valueString(key)->isInterned()) key = stringToValue(core()->uniqueString(valueString(key)));
  return key;
}

ScriptValue DictionaryObject::keyValueOf(ScriptValue stored) {
  // Weak forms carry tag 7 over a weak-reference cell; numbers never do,
  // since names reach the table as strings, integers or objects.
  if (!hasWeakKeys() || valueTag(stored) != TAG_DOUBLE || stored <= 7) return stored;
  void* referent = reinterpret_cast<GCWeakRef*>(stored & ~kTagMask)->get();
  if (!referent) return kUndefinedValue;
  // The cell yields an untyped pointer, so it goes back through the base classes before
  // dynamic_cast can tell which kind of key it was. Changing this chain of casts would misread the
  // address.
  auto* counted = static_cast<RefCountedObject*>(static_cast<FinalizableObject*>(referent));
  if (auto* s = dynamic_cast<String*>(counted)) return s->toValue();
  if (auto* ns = dynamic_cast<Namespace*>(counted)) return ns->toValue();
  if (auto* o = dynamic_cast<ScriptObject*>(counted)) return o->toValue();
  return kUndefinedValue;
}

ScriptValue DictionaryObject::getByValue(ScriptValue name) {
  // Names that are not objects take the ordinary dynamic-property path of the base class; only
  // object keys are looked up directly in the table.
  if (!isObjectValue(name)) return ScriptObject::getByValue(name);
  ValueHashTableObject* t = storage();
  return t ? t->get(name) : kUndefinedValue;
}

void DictionaryObject::setByValue(ScriptValue name, ScriptValue value) {
  ValueHashTableObject* t = storage();
  if (!t) throwCannotCreateProperty(name);
  t->add(keyOf(name), value, toplevel());
}

bool DictionaryObject::deleteByValue(ScriptValue name) {
  ValueHashTableObject* t = storage();
  if (!t) return false;
  t->remove(keyOf(name));
  // The result of remove is not consulted, so deleting an absent key also reports true. False
  // means only that the type has no table.
  return true;
}

bool DictionaryObject::hasByValue(ScriptValue name) {
  if (name < 8 && !isObjectValue(name)) return false;
  ValueHashTableObject* t = storage();
  return t && t->contains(keyOf(name));
}

bool DictionaryObject::isEnumerableByValue(ScriptValue name) {
  // Enumerability marks need plain keys; a weak table has none.
  if (hasWeakKeys() || isObjectValue(name)) return hasByValue(name);
  return ScriptObject::isEnumerableByValue(name);
}

// The key is used as given, without keyOf, so it must already be in its stored form.
bool DictionaryObject::getDynamicOwnProperty(ScriptValue key, ScriptValue* out) {
  ValueHashTableObject* t = storage();
  if (!t || !t->contains(key)) return false;
  ScriptValue value = t->get(key);
  // A zero word counts as no value: the property is reported missing and *out stays untouched.
  if (value == 0) return false;
  *out = value;
  return true;
}

ScriptValue DictionaryObject::nextName(int32_t index) {
  ValueHashTableObject* t = storage();
  if (!t || index <= 0) return kNullStringValue;
  ScriptValue key = t->table().keyAt(static_cast<uint32_t>(index));
  // The raw word is tested before any weak key is resolved, which keeps an empty position (null)
  // distinct from a collected key (undefined).
  if (key <= kUndefinedValue) return kNullStringValue;
  return keyValueOf(key);
}

ScriptValue DictionaryObject::nextValue(int32_t index) {
  ValueHashTableObject* t = storage();
  if (!t || index <= 0) return kUndefinedValue;
  if (t->table().keyAt(static_cast<uint32_t>(index)) <= kUndefinedValue) return kUndefinedValue;
  return t->table().valueAt(static_cast<uint32_t>(index));
}

int32_t DictionaryObject::nextNameIndex(int32_t index) {
  ValueHashTableObject* t = storage();
  // Index 0 is accepted here, unlike in nextName and nextValue, because it starts an enumeration;
  // real positions begin at 1.
  if (!t || index < 0) return 0;
  return static_cast<int32_t>(t->nextIndex(static_cast<uint32_t>(index)));
}

// ---- class ----------------------------------------------------------------------------

ClassClosure* DictionaryClass::create(DispatchTable* classTable) { return allocate<DictionaryClass>(classTable); }

// Flags Dictionary's own instance type. Subclass types have their own traits, which create
// handles.
DictionaryClass::DictionaryClass(DispatchTable* classTable) : ClassClosure(classTable, &DictionaryObject::create) {
  createPrototypeObject();
  if (DispatchTable* ivt = instanceTable()) holdTableByPointer(ivt->traits());
}

}  // namespace qz
