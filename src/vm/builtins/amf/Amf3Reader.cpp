// The AMF3 reader: AMF3 bytes to script values (format in Amf3.h). The input
// is untrusted: every size is checked against the bytes still available
// before anything is allocated for it.
#include <cmath>
#include <cstring>
#include <string>

#include "memory/heap/FixedMalloc.h"
#include "vm/object/DispatchTable.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/builtins/amf/ObjectStream.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

/// A read buffer from FixedMalloc that may fail (null), freed on scope exit.
class ReadBuffer {
 public:
  // Sizes up to 256 bytes use the array inside the object, so short strings cost no heap call.
  // Callers ask for one byte more than the text: 255 bytes of text still fit, 256 go to
  // FixedMalloc and can come back null, which the caller must test.
  explicit ReadBuffer(size_t size)
      : data_(size <= sizeof small_ ? small_
                                    : static_cast<uint8_t*>(FixedMalloc::instance()->alloc(size, kAllocMayFail))) {}
  ~ReadBuffer() {
    if (data_ != small_) FixedMalloc::instance()->free(data_);
  }
  // A copy would either free the same heap block twice or point into another object's small_.
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  uint8_t* get() const { return data_; }

 private:
  uint8_t small_[256];
  uint8_t* data_;
};

// Whole numbers in [-2^53, 2^53) become integer values, the rest stay doubles: 3.0 gives the
// integer 3, 2.5 stays. Negative zero stays a double because an integer cannot hold its sign. NaN
// fails the first comparison and infinity the range test, so the cast only sees values that
// int64_t can hold.
ScriptValue numberValue(VmCore* core, double d) {
  if (d == std::trunc(d) && !(d == 0 && std::signbit(d)) && d >= -9007199254740992.0 && d < 9007199254740992.0)
    return int53ToValue(static_cast<int64_t>(d));
  return newDoubleValue(core, d);
}

}  // namespace

Amf3Reader::Amf3Reader(Toplevel* toplevel, DataReader* source)
    : toplevel_(toplevel),
      core_(toplevel->core()),
      source_(source),
      strings_(toplevel),
      objects_(toplevel),
      held_(toplevel) {
  setObjectEncoding(3);
  // The multi-byte readers below ask isLittleEndian() on each call, so this is a starting state
  // that a later setEndian changes.
  setEndian(kBigEndian);
  traits_.reserve(64);
}

Amf3Reader::~Amf3Reader() = default;

// With no source this is zero, so requireInput turns down every non-empty length.
uint32_t Amf3Reader::available() { return source_ ? source_->available() : 0; }

void Amf3Reader::read(void* buffer, uint32_t count) {
  if (!source_) throwEndOfFile();
  source_->read(buffer, count);
}

// The product is taken in 64 bits, so a large count cannot wrap round and pass. Three doubles ask
// for 3 * 8 = 24 bytes.
void Amf3Reader::requireInput(uint64_t count, uint32_t itemSize) {
  if (count * itemSize > available()) throwEndOfFile();
}

// Indexes are handed out in the order of the calls, and the stream refers to objects by them. Each
// reader must therefore add its object exactly once, and at the point where the writer numbered
// it.
uint32_t Amf3Reader::addObject(ScriptValue value) { return objects_.add(value); }

// ---- primitives -------------------------------------------------------------------------

uint32_t Amf3Reader::readU29() {
  // The first three bytes give seven bits each, highest first, and a clear top bit ends the
  // number. 0x81 0x00 gives (1 << 7) | 0 = 128.
  uint32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    uint8_t b;
    read(&b, 1);
    if (!(b & 0x80)) return (value << 7) | b;
    value = (value << 7) | (b & 0x7F);
  }
  // The fourth byte has no continuation flag and gives all eight bits, hence the shift by 8: 21 +
  // 8 = 29 bits, at most 0x1FFFFFFF.
  uint8_t last;
  read(&last, 1);
  return (value << 8) | last;
}

uint32_t Amf3Reader::readU32Bits() {
  uint8_t b[4];
  read(b, 4);
  // Each byte is widened to uint32_t before the shift; as a promoted int, a byte of 0x80 or more
  // shifted by 24 would reach the sign bit.
  if (isLittleEndian()) return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

double Amf3Reader::readDoubleBits() {
  uint8_t b[8];
  read(b, 8);
  uint64_t bits = 0;
  // Bytes are gathered from the most significant down in either order; only the index into b is
  // mirrored for little endian.
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[isLittleEndian() ? 7 - i : i];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

float Amf3Reader::readFloatBits() {
  uint32_t bits = readU32Bits();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The index comes from the stream, so it is checked here: with three strings read so far, 0 to 2
// are valid.
String* Amf3Reader::stringReference(uint32_t index) {
  if (index >= strings_.size()) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  return valueString(strings_.at(index));
}

// The object found may still be being filled, since containers are entered before their members.
// That is how cycles come back.
ScriptValue Amf3Reader::objectReference(uint32_t index) {
  if (index >= objects_.size()) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  return objects_.at(index);
}

const Amf3TraitsInfo& Amf3Reader::traitsReference(uint32_t index) {
  if (index >= traits_.size()) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  return traits_[index];
}

String* Amf3Reader::readString() {
  uint32_t h = readU29();
  // Bit 0 tells the two forms apart: 4 is a reference to string 2, 7 announces three bytes of
  // text.
  if (!(h & 1)) return stringReference(h >> 1);
  uint32_t n = h >> 1;
  // The empty string takes no place in the table, just as writeString gives it none. Adding it
  // would shift every later string index.
  if (n == 0) return core_->emptyString();
  requireInput(n, 1);
  ReadBuffer buffer(size_t{n} + 1);
  if (!buffer.get()) throwError(toplevel_, ErrorId::OutOfMemory);
  read(buffer.get(), n);
  String* s = core_->makeStringFromUtf8(buffer.get(), static_cast<int32_t>(n), false);
  strings_.add(stringToValue(s));
  return s;
}

// ---- values -----------------------------------------------------------------------------

ScriptValue Amf3Reader::readValue() {
  uint8_t marker;
  read(&marker, 1);
  ScriptValue result = kUndefinedValue;
  // The hook sees the marker before anything else of the value is read, and a true result means
  // that it has produced the whole value.
  if (readHook(marker, &result)) return result;
  switch (static_cast<Amf3Marker>(marker)) {
    case Amf3Marker::Undefined: return kUndefinedValue;
    case Amf3Marker::Null: return kNullObjectValue;
    case Amf3Marker::False: return kFalseValue;
    case Amf3Marker::True: return kTrueValue;
    case Amf3Marker::Integer: {
      uint32_t u = readU29();
      // The shift left puts bit 28 into the sign position and the shift back copies it down:
      // 0x1FFFFFFF becomes -1, 0x10000000 becomes -268435456, and 5 stays 5.
      int32_t i = static_cast<int32_t>(u << 3) >> 3;  // sign-extend from bit 28
      return intToValue(i);
    }
    // The writer sends integers outside the 29-bit range as doubles; numberValue turns them back
    // into integers.
    case Amf3Marker::Double: return numberValue(core_, readDoubleBits());
    case Amf3Marker::String: return stringToValue(readString());
    case Amf3Marker::Float: return newFloatValue(core_->gc(), readFloatBits());
    default: break;
  }
  // Markers that no reader handles are turned down before a header is read for them. The scalar
  // kinds have already returned.
  if (marker == 0x14 || marker > 0x15) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  // The guard lives until this call returns, so it spans the nested readValue calls that the
  // container readers make.
  AmfDepthGuard depth(toplevel_);
  uint32_t h = readU29();
  if (!(h & 1)) {
    // An object reference, whatever the marker (traits-carrying object
    // headers included: their bit 0 clear is a reference too).
    return objectReference(h >> 1);
  }
  switch (static_cast<Amf3Marker>(marker)) {
    case Amf3Marker::LegacyXml:
    case Amf3Marker::Xml: return readXml(h);
    case Amf3Marker::Date: return readDate(h);
    case Amf3Marker::Array: return readArray(h);
    case Amf3Marker::Object: return readObject(h);
    case Amf3Marker::ByteArray: return readByteArray(h);
    case Amf3Marker::Dictionary: return readDictionary(h);
    default: return readVector(h, marker);
  }
}

// Only the store is guarded. Callers read the member beforehand, so an error in the input itself
// still ends the whole read, while a throwing setter costs just that one member.
void Amf3Reader::setPropertyGuarded(ScriptObject* object, String* name, ScriptValue value) {
  guardScript(
      core_, kTryFrameNative, [&] { toplevel_->setPublicProperty(objectToValue(object), name, value); },
      [&](ThrownValue* record) {
        // A member this side cannot take is reported and skipped.
        ScriptValue error = record->value();
        std::string line;
        // Turning the error into text can run script that throws in turn, so it needs a guard of
        // its own and a fixed text to fall back on.
        guardScript(
            core_, kTryFrameNative, [&] { line = Utf8StringCopy(valueToString(core_, error)).c_str(); },
            [&](ThrownValue*) { line = "Error"; });
        line += "\n";
        core_->console(line.c_str());
      });
}

ScriptValue Amf3Reader::readXml(uint32_t h) {
  uint32_t n = h >> 1;
  requireInput(n, 1);
  ReadBuffer buffer(size_t{n} + 1);
  if (!buffer.get()) throwError(toplevel_, ErrorId::OutOfMemory);
  read(buffer.get(), n);
  String* text = core_->makeStringFromUtf8(buffer.get(), static_cast<int32_t>(n), false);
  ClassClosure* xml = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::XML));
  ScriptValue argv[2] = {objectToValue(xml), stringToValue(text)};
  // argv[0] holds the class and the count covers only the real arguments, here the text. The text
  // is not added to strings_, which matches writeXmlString.
  ScriptValue value = xml->construct(1, argv);
  addObject(value);
  return value;
}

// The header is unused: once it is known not to be a reference, it carries nothing for a date.
ScriptValue Amf3Reader::readDate(uint32_t) {
  double t = readDoubleBits();
  // TimeClip.
  if (!std::isfinite(t) || std::fabs(t) > 8.64e15) {
    t = std::nan("");
  } else {
    // Fractions of a millisecond are dropped, and adding 0.0 turns a negative zero into a positive
    // one: -0.5 becomes 0, 12.7 becomes 12.
    t = std::trunc(t) + 0.0;
  }
  ScriptValue value = objectToValue(newDateObject(toplevel_, t));
  addObject(value);
  return value;
}

ScriptValue Amf3Reader::readArray(uint32_t h) {
  uint32_t n = h >> 1;
  // Every dense value takes at least its marker byte.
  requireInput(n, 1);
  ArrayObject* array = ArrayClass::createArray(toplevel_->builtinClass(builtinClassIndex(BuiltinClass::Array)), n);
  ScriptValue value = objectToValue(array);
  // Entered before the members, so that a member can refer back to this array and nested objects
  // get the indexes that writeArray gave them.
  addObject(value);
  for (;;) {
    String* name = readString();
    if (name->isEmpty()) break;
    ScriptValue member = readValue();
    String* key = core_->internString(name);
    uint32_t index;
    // Entries outside the dense run arrive by name even when the name is an index. "12" must go to
    // element 12, not to a property of that name.
    if (ArrayObject::isArrayIndexName(stringToValue(key), &index)) {
      array->setByIndex(index, member);
    } else {
      setPropertyGuarded(array, key, member);
    }
  }
  // The dense values follow the named part and its empty name, so the two loops cannot change
  // places.
  for (uint32_t i = 0; i < n; ++i) array->setByIndex(i, readValue());
  return value;
}

ScriptValue Amf3Reader::readByteArray(uint32_t h) {
  uint32_t n = h >> 1;
  requireInput(n, 1);
  ByteArrayObject* bytes = ByteArrayClass::newByteArray(toplevel_);
  ScriptValue value = objectToValue(bytes);
  addObject(value);
  if (n) {
    // The length is set first so that contents() has room for the n bytes read straight into it.
    bytes->core().setLength(n);
    read(bytes->core().contents(), n);
  }
  return value;
}

ScriptValue Amf3Reader::readObject(uint32_t h) {
  uint32_t at;
  // Bit 0 is set by now, and bit 1 separates the two traits forms: 5 (binary 101) refers to traits
  // 1, while a header ending in binary 11 describes them inline.
  if ((h & 3) == 1) {
    // 2. Traits by reference.
    traitsReference(h >> 2);
    // An index is kept rather than a reference, because reading a member can add traits and move
    // the elements of traits_.
    at = h >> 2;
  } else {
    // 3. Inline traits.
    Amf3TraitsInfo info;
    // Example: 0x2B is binary 101011, so externalizable is off, dynamic is on, and 0x2B >> 4 gives
    // two sealed names.
    info.externalizable = (h & 4) != 0;
    info.dynamic = (h & 8) != 0;
    uint32_t count = h >> 4;
    info.alias = core_->internString(readString());
    // held_ keeps the alias, the class and the names alive for as long as later objects can refer
    // to these traits.
    held_.add(stringToValue(info.alias));
    info.cls = classForAlias(toplevel_, info.alias);
    held_.add(objectToValue(info.cls));
    if (info.externalizable) {
      Traits* iface = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::IExternalizable))->instanceTraits();
      Traits* traits = info.cls->instanceTraits();
      if (!traits || !iface || !traits->isSubtypeOf(iface))
        throwError(toplevel_, ErrorId::NotExternalizable, info.alias);
      // The binding is looked up once per traits and reused by every later instance that refers to
      // them.
      Multiname name(core_->publicNamespaces(), core_->internLatin1Chars("readExternal"));
      info.externalBinding = toplevel_->getBinding(traits, &name);
    }
    // Every name takes at least one byte.
    requireInput(count, 1);
    info.sealedNames.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      String* name = core_->internString(readString());
      held_.add(stringToValue(name));
      info.sealedNames.push_back(name);
    }
    at = static_cast<uint32_t>(traits_.size());
    traits_.push_back(std::move(info));
  }
  // 4. The instance, entered before any member is read.
  ClassClosure* cls = traits_[at].cls;
  // Object's constructor does nothing a script could see: plain objects are
  // made directly, which keeps large graphs of them cheap to read.
  ClassClosure* objectClass = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::Object));
  // Compared by identity, so a subclass of Object does not count and takes the guarded path.
  bool plain = cls == objectClass;
  ScriptObject* object =
      plain ? static_cast<ObjectClass*>(objectClass)->createPlainObject() : cls->newInstanceChecked();
  ScriptValue value = objectToValue(object);
  addObject(value);
  // 5. Externalizable: readExternal reads the whole body.
  if (traits_[at].externalizable) {
    Binding b = traits_[at].externalBinding;
    MethodEnv* method = bindingKind(b) == BindingKind::Method ? object->dispatchTable()->methodEnv(bindingId(b))
                                                               : nullptr;
    if (!method) return value;
    ObjectInputObject* input =
        ObjectInputObject::create(toplevel_->builtinClass(builtinClassIndex(BuiltinClass::ObjectInput)));
    input->setReader(this);
    // Script may keep the input object after readExternal returns; clearing the link keeps it from
    // reaching a reader that is gone.
    struct Unlink {
      ObjectInputObject* i;
      ~Unlink() { i->setReader(nullptr); }
    } unlink{input};
    ScriptValue argv[2] = {value, objectToValue(input)};
    method->call(1, argv);
    return value;
  }
  // 6. Sealed members by name, then dynamic ones up to the empty name.
  // A plain Object takes every name as a dynamic property and has no
  // setter that could throw, so its members are stored directly.
  size_t sealed = traits_[at].sealedNames.size();
  // traits_[at] is indexed afresh in each round since readValue may have grown the vector.
  for (size_t i = 0; i < sealed; ++i) {
    ScriptValue member = readValue();
    if (plain) {
      object->setByValue(stringToValue(traits_[at].sealedNames[i]), member);
    } else {
      setPropertyGuarded(object, traits_[at].sealedNames[i], member);
    }
  }
  if (traits_[at].dynamic) {
    for (;;) {
      String* name = readString();
      // The writer ends the list with the header 1, an inline string of length zero, which
      // readString returns as the empty string.
      if (name->isEmpty()) break;
      ScriptValue member = readValue();
      String* key = core_->internString(name);
      if (plain) {
        object->setByValue(stringToValue(key), member);
      } else {
        setPropertyGuarded(object, key, member);
      }
    }
  }
  return value;
}

ScriptValue Amf3Reader::readVector(uint32_t h, uint8_t marker) {
  uint32_t n = h >> 1;
  uint8_t fixed;
  read(&fixed, 1);
  ClassClosure* cls = nullptr;
  // One byte is the least an element can take, and it stands for the object vector, whose values
  // have at least a marker each.
  uint32_t itemSize = 1;
  switch (static_cast<Amf3Marker>(marker)) {
    case Amf3Marker::VectorInt:
      cls = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::VectorInt));
      itemSize = 4;
      break;
    case Amf3Marker::VectorUint:
      cls = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::VectorUint));
      itemSize = 4;
      break;
    case Amf3Marker::VectorDouble:
      cls = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::VectorDouble));
      itemSize = 8;
      break;
    case Amf3Marker::VectorFloat:
      cls = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::VectorFloat));
      itemSize = 4;
      break;
    case Amf3Marker::VectorObject: {
      String* typeName = core_->internString(readString());
      // Both strings are interned, so comparing pointers is enough.
      if (typeName == core_->internLatin1Chars("*")) {
        cls = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::VectorObject));
      } else {
        ClassClosure* element = classForAlias(toplevel_, typeName);
        ClassClosure* vector = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::Vector));
        ScriptValue typeArgs[1] = {objectToValue(element)};
        ScriptValue applied = toplevel_->applyTypeArguments(objectToValue(vector), 1, typeArgs);
        cls = isObjectValue(applied) ? valueObject(applied)->asClassClosure() : nullptr;
        if (!cls) throwError(toplevel_, ErrorId::InvalidParameter);
      }
      break;
    }
    default:
      // 0x13 inline: a vector kind this system does not have.
      throwError(toplevel_, ErrorId::InvalidParameter);
  }
  // This has to wait until the element size is known and still come before construct, which is
  // given the length n: 1000 doubles need 8000 bytes left.
  requireInput(n, itemSize);
  ScriptValue argv[3] = {objectToValue(cls), uintToValue(n), fixed ? kTrueValue : kFalseValue};
  ScriptValue value = cls->construct(2, argv);
  if (!isObjectValue(value)) throwError(toplevel_, ErrorId::InvalidParameter);
  ScriptObject* vector = valueObject(value);
  addObject(value);
  switch (static_cast<Amf3Marker>(marker)) {
    case Amf3Marker::VectorInt:
      for (uint32_t i = 0; i < n; ++i) vector->setByIndex(i, intToValue(static_cast<int32_t>(readU32Bits())));
      break;
    case Amf3Marker::VectorUint:
      for (uint32_t i = 0; i < n; ++i) vector->setByIndex(i, uintToValue(readU32Bits()));
      break;
    case Amf3Marker::VectorDouble:
      // Elements stay doubles even when whole, unlike a single Double value, which goes through
      // numberValue.
      for (uint32_t i = 0; i < n; ++i) vector->setByIndex(i, newDoubleValue(core_, readDoubleBits()));
      break;
    case Amf3Marker::VectorFloat:
      for (uint32_t i = 0; i < n; ++i) vector->setByIndex(i, newFloatValue(core_->gc(), readFloatBits()));
      break;
    default:
      for (uint32_t i = 0; i < n; ++i) vector->setByIndex(i, readValue());
      break;
  }
  return value;
}

ScriptValue Amf3Reader::readDictionary(uint32_t h) {
  uint32_t n = h >> 1;
  // The flag byte is taken before the check, so it does not count towards the bytes needed for the
  // pairs.
  uint8_t weak;
  read(&weak, 1);
  // A pair takes at least two marker bytes.
  requireInput(n, 2);
  ClassClosure* cls = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::Dictionary));
  ScriptValue argv[2] = {objectToValue(cls), weak ? kTrueValue : kFalseValue};
  ScriptValue value = cls->construct(1, argv);
  if (!isObjectValue(value)) throwError(toplevel_, ErrorId::InvalidParameter);
  ScriptObject* dictionary = valueObject(value);
  addObject(value);
  for (uint32_t i = 0; i < n; ++i) {
    // Key and value are read in separate statements because the order in which call arguments are
    // evaluated is not fixed.
    ScriptValue key = readValue();
    ScriptValue member = readValue();
    // writeDictionary sends integer keys as strings, so 7 arrives as "7". Any key that is neither
    // a string nor an object is refused.
    if (isStringValue(key)) {
      key = stringToValue(core_->internString(valueString(key)));
    } else if (!isObjectValue(key)) {
      throwError(toplevel_, ErrorId::InvalidParameter);
    }
    dictionary->setByValue(key, member);
  }
  return value;
}

}  // namespace qz
