// The ByteArray instance and class object.
#include "vm/builtins/bytearray/ByteArrayClass.h"

#include <cstring>
#include <new>

#include "builtin/ByteArray.h"
#include "memory/platform/SamplerResize.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz {

// ---- ByteArrayObject ----

ScriptObject* ByteArrayObject::create(ClassClosure* cls) {
  // Traits carry the instance's full size, while the C++ object covers only part of it when a
  // class adds storage. The difference is requested as extra bytes behind the object; missing
  // traits, or a size no larger than the C++ object, give 0 extra instead of wrapping the unsigned
  // subtraction.
  DispatchTable* ivt = cls->instanceTable();
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(ByteArrayObject) ? size - sizeof(ByteArrayObject) : 0;
  ByteArrayObject* array = new (ivt->gc(), kAllocFlags, extra) ByteArrayObject(ivt, cls->prototype());
  // Subclasses share ByteArray's default encoding.
  Toplevel* toplevel = array->toplevel();
  ClassClosure* byteArrayClass = toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
  // Without the class object the encoding set by the core's constructor stays in place.
  if (byteArrayClass) {
    array->core().setObjectEncoding(static_cast<ByteArrayClass*>(byteArrayClass)->defaultObjectEncoding());
  }
  // The hook comes last because it is handed an array whose core and encoding are already set up.
  // Copying it into a local makes the test and the call use the same pointer.
  if (const auto hook = dataIOServices().bindEmbeddedAsset) hook(toplevel, array);
  return array;
}

ByteArrayObject::ByteArrayObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {
  // The core is built in place inside this object, so it needs no allocation of its own. It
  // receives this object as its container, which it uses for the collector's store barriers.
  ByteArrayCore* core = new (coreStorage_) ByteArrayCore(toplevel(), this);
  dataIO_ = core;
  coreSize_ = sizeof(ByteArrayCore);
}

ByteArrayObject::~ByteArrayObject() {
  // A null dataIO_ marks a core that is already gone, so its destructor cannot run twice.
  if (!dataIO_) return;
  core().~ByteArrayCore();
  std::memset(coreStorage_, 0, sizeof(coreStorage_));
  dataIO_ = nullptr;
}

void ByteArrayObject::adoptCopyOf(const ByteArrayCore& source) {
  // Both settings must be read before the old core is destroyed. `source` must belong to another
  // array, since this array's core is gone by the time the copy is made.
  const uint32_t encoding = core().objectEncoding();
  const uint32_t endian = core().endian();
  core().~ByteArrayCore();
  ByteArrayCore* fresh = new (coreStorage_) ByteArrayCore(toplevel(), source, this);
  fresh->setObjectEncoding(encoding);
  fresh->setEndian(endian);
  dataIO_ = fresh;
}

ByteArrayObject* ByteArrayObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  // Instances of subclasses pass the cast; any other kind of object gives null.
  return dynamic_cast<ByteArrayObject*>(valueObject(value));
}

bool ByteArrayObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  // Tracing can come in several steps, and the core's references are shaded only in the first one.
  // The base class alone decides whether more steps follow.
  if (cursor == 0 && dataIO_) core().trace(gc);
  return more;
}

// Borrowed bytes count as 0 here, because their block belongs to another owner.
size_t ByteArrayObject::memorySize() { return ScriptObject::memorySize() + (dataIO_ ? core().ownedCapacity() : 0); }

bool ByteArrayObject::indexOfValue(ScriptValue name, uint32_t* index) const {
  return ArrayObject::isArrayIndexName(name, index);
}

bool ByteArrayObject::indexOfMultiname(const Multiname* name, uint32_t* index) const {
  // Qualified or otherwise special names never reach a byte, even if their text looks like an
  // index.
  if (!isPublicPlainName(name)) return false;
  return name->name()->toArrayIndex(index);
}

ScriptValue ByteArrayObject::getByValue(ScriptValue name) {
  uint32_t index;
  if (indexOfValue(name, &index)) return getByIndex(index);
  return ScriptObject::getByValue(name);
}

void ByteArrayObject::setByValue(ScriptValue name, ScriptValue value) {
  uint32_t index;
  if (indexOfValue(name, &index)) {
    setByIndex(index, value);
    return;
  }
  ScriptObject::setByValue(name, value);
}

bool ByteArrayObject::hasByValue(ScriptValue name) {
  // Without the newer behaviour the rule is "own dynamic property, or a
  // defined value": a sealed byte array has no dynamic properties and its
  // defined values are exactly the bytes below the length, so both agree.
  uint32_t index;
  // For an index the answer is final: one at or past the length is absent, and the base class is
  // not asked.
  if (indexOfValue(name, &index)) return hasByIndex(index);
  return ScriptObject::hasByValue(name);
}

ScriptValue ByteArrayObject::getByMultiname(const Multiname* name) {
  uint32_t index;
  if (indexOfMultiname(name, &index)) return getByIndex(index);
  return ScriptObject::getByMultiname(name);
}

void ByteArrayObject::setByMultiname(const Multiname* name, ScriptValue value) {
  uint32_t index;
  if (indexOfMultiname(name, &index)) {
    setByIndex(index, value);
    return;
  }
  ScriptObject::setByMultiname(name, value);
}

bool ByteArrayObject::hasByMultiname(const Multiname* name) {
  uint32_t index;
  if (indexOfMultiname(name, &index)) return hasByIndex(index);
  return ScriptObject::hasByMultiname(name);
}

ScriptValue ByteArrayObject::getByIndex(uint32_t index) {
  ByteArrayCore& c = core();
  // Reading must not go through elementPointer(), which would grow the array and copy borrowed
  // bytes. With length 3, index 2 gives a byte and index 3 gives undefined.
  if (index >= c.length()) return kUndefinedValue;
  return intToValue(c.bytes()[index]);
}

// The value 300 is stored as 44 and -1 as 255. elementPointer() also replaces borrowed bytes by an
// own copy before the write, and throws out of memory for index 0xFFFFFFFF, where index + 1 would
// wrap to 0.
void ByteArrayObject::setByIndex(uint32_t index, ScriptValue value) {
  // The conversion may run script, so it comes before the pointer is taken.
  uint8_t byte = static_cast<uint8_t>(valueToInt32(value));
  *core().elementPointer(index) = byte;
}

bool ByteArrayObject::hasByIndex(uint32_t index) { return index < core().length(); }

// ---- ByteArrayClass ----

ClassClosure* ByteArrayClass::create(DispatchTable* classTable) { return allocate<ByteArrayClass>(classTable); }

namespace {
// A ByteArray's size notices come from its embedded core.
const void* byteArrayPart(void* object) {
  // The core passes its own address in size notices, so the lookup has to translate the script
  // object into that address. Objects of other kinds give null.
  auto* bytes = dynamic_cast<ByteArrayObject*>(static_cast<ScriptObject*>(object));
  return bytes ? &bytes->core() : nullptr;
}
}  // namespace

ByteArrayClass::ByteArrayClass(DispatchTable* classTable) : ClassClosure(classTable, &ByteArrayObject::create) {
  createPrototypeObject();
  setSizeReporterLookup(&byteArrayPart);
}

uint32_t ByteArrayClass::defaultObjectEncoding() {
  // The value lives in the class slot and is read afresh for each new array. Changing it leaves
  // existing arrays alone, as their cores hold their own copy.
  return abc_builtin::ByteArray_::get_static__defaultObjectEncoding(this);
}

void ByteArrayClass::setDefaultObjectEncoding(uint32_t encoding) {
  abc_builtin::ByteArray_::set_static__defaultObjectEncoding(this, encoding);
}

ByteArrayObject* ByteArrayClass::newByteArray() {
  ScriptValue argv[1] = {kNullObjectValue};
  // The count of 0 means that the single element of argv is not an argument. A result that is not
  // a byte array becomes null.
  return ByteArrayObject::ofValue(construct(0, argv));
}

ByteArrayObject* ByteArrayClass::newByteArray(Toplevel* toplevel) {
  ClassClosure* cls = toplevel->builtinClass(static_cast<int32_t>(BuiltinClass::ByteArray));
  // Callers must be ready for null when the class lookup yields nothing.
  return cls ? static_cast<ByteArrayClass*>(cls)->newByteArray() : nullptr;
}

}  // namespace qz
