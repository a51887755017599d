// The AMF3 writer: script values to AMF3 bytes (format in Amf3.h).
#include <cstring>
#include <vector>

#include "vm/abc/AbcPool.h"
#include "vm/object/DispatchTable.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/builtins/proxy/DictionaryClass.h"
#include "vm/builtins/amf/ObjectStream.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/OwnPropertyWalk.h"
#include "vm/builtins/amf/ObjectEncodingClass.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

namespace {

/// The UTF-8 bytes of a string for one write: an ASCII string's own units
/// in place, every other string copied. The writer holds the string for
/// the whole write, so the units outlive the bytes' use.
class StringBytes : public Utf8StringCopy {
 public:
  explicit StringBytes(String* s) : Utf8StringCopy(s, AsciiUnits::Borrow) {}
};

/// The vector family of a Traits (its own builtin type or its base's, for
/// Vector.<T> types made at run time), or None.
BuiltinType vectorTypeOf(Traits* t) {
  for (int depth = 0; t && depth < 3; ++depth, t = t->base()) {
    BuiltinType b = t->builtinType();
    if (b >= BuiltinType::VectorDouble && b <= BuiltinType::VectorUint) return b;
    if (b == BuiltinType::Object) break;
  }
  return BuiltinType::None;
}

Traits* instanceTraitsOf(Toplevel* toplevel, BuiltinClass c) {
  ClassClosure* cls = toplevel->builtinClass(builtinClassIndex(c));
  return cls ? cls->instanceTraits() : nullptr;
}

/// The String of an enumerated property name (integer keys included).
String* nameText(VmCore* core, ScriptValue name) {
  if (isStringValue(name)) return valueString(name);
  if (isIntValue(name)) {
    int64_t i = valueIntPayload(name);
    if (i >= 0 && i <= 0x7FFFFFFF) return core->uniqueIntString(static_cast<int32_t>(i));
  }
  return core->internString(valueToString(core, name));
}

}  // namespace

Amf3Writer::Amf3Writer(Toplevel* toplevel, DataWriter* sink)
    : toplevel_(toplevel), core_(toplevel->core()), sink_(sink), held_(toplevel) {
  setObjectEncoding(3);
  setEndian(kBigEndian);
  traits_.reserve(64);
}

Amf3Writer::Amf3Writer(Toplevel* toplevel, TaggedBlockBuffer* buffer) : Amf3Writer(toplevel, static_cast<DataWriter*>(nullptr)) {
  buffer_ = buffer;
}

Amf3Writer::~Amf3Writer() = default;

void Amf3Writer::write(const void* buffer, uint32_t count) {
  if (buffer_) return buffer_->writeBytes(static_cast<const uint8_t*>(buffer), count);
  if (sink_) sink_->write(buffer, count);
}

inline void Amf3Writer::put(const void* bytes, uint32_t count) {
  if (buffer_) return buffer_->writeBytes(static_cast<const uint8_t*>(bytes), count);
  write(bytes, count);
}

inline void Amf3Writer::putByte(uint8_t byte) {
  if (buffer_) return buffer_->writeByte(byte);
  write(&byte, 1);
}

void Amf3Writer::writeMarker(Amf3Marker m) { putByte(static_cast<uint8_t>(m)); }

inline void Amf3Writer::putU29(uint32_t n) {
  if (n < 0x80) return putByte(static_cast<uint8_t>(n));
  writeU29(n);
}

[[noreturn]] void Amf3Writer::throwInvalidValue() { throwError(toplevel_, ErrorId::InvalidParameter); }

// ---- primitives -------------------------------------------------------------------------

namespace {

/// The U29 form of `n` (at most kAmf3MaxU29) into `b`; its length.
inline uint32_t encodeU29(uint32_t n, uint8_t* b) {
  if (n < 0x80) {
    b[0] = static_cast<uint8_t>(n);
    return 1;
  }
  if (n < 0x4000) {
    b[0] = static_cast<uint8_t>((n >> 7) | 0x80);
    b[1] = static_cast<uint8_t>(n & 0x7F);
    return 2;
  }
  if (n < 0x200000) {
    b[0] = static_cast<uint8_t>((n >> 14) | 0x80);
    b[1] = static_cast<uint8_t>(((n >> 7) & 0x7F) | 0x80);
    b[2] = static_cast<uint8_t>(n & 0x7F);
    return 3;
  }
  b[0] = static_cast<uint8_t>((n >> 22) | 0x80);
  b[1] = static_cast<uint8_t>(((n >> 15) & 0x7F) | 0x80);
  b[2] = static_cast<uint8_t>(((n >> 8) & 0x7F) | 0x80);
  b[3] = static_cast<uint8_t>(n);
  return 4;
}

/// The length encodeU29 gives `n`.
inline uint32_t u29Length(uint32_t n) { return n < 0x80 ? 1 : n < 0x4000 ? 2 : n < 0x200000 ? 3 : 4; }

}  // namespace

void Amf3Writer::expectStrings(uint32_t count) {
  if (count > (uint32_t{1} << 24)) count = uint32_t{1} << 24;
  strings_.reserve(count);
  held_.reserve(held_.size() + count);
}

void Amf3Writer::writeU29(uint32_t n) {
  if (n > kAmf3MaxU29) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  // Into the image in place: bytes stored one by one and read back as a
  // word would stall on the store-to-load forward.
  if (buffer_) {
    encodeU29(n, buffer_->claim(u29Length(n)));
    return;
  }
  uint8_t b[4];
  put(b, encodeU29(n, b));
}

void Amf3Writer::writeU32Bits(uint32_t v) {
  uint8_t b[4];
  if (isLittleEndian()) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
  } else {
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
  }
  put(b, 4);
}

void Amf3Writer::writeDoubleBits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) {
    int shift = isLittleEndian() ? 8 * i : 56 - 8 * i;
    b[i] = static_cast<uint8_t>(bits >> shift);
  }
  put(b, 8);
}

void Amf3Writer::writeFloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  writeU32Bits(bits);
}

void Amf3Writer::writeString(String* s) {
  if (!s || s->isEmpty()) {
    writeU29(1);
    return;
  }
  String* key = s->isInterned() ? s : core_->internString(s);
  int32_t found = strings_.findOrInsert(key, strings_.size());
  if (found >= 0) {
    putU29(static_cast<uint32_t>(found) << 1);
    return;
  }
  held_.add(stringToValue(key));
  if (!buffer_ || !key->is8Bit() || !key->isKnownAscii()) return writeStringText(key);
  // ASCII is its own UTF-8: the units as they are, with their header in one
  // claim of the image.
  uint32_t length = static_cast<uint32_t>(key->length());
  if (length > kAmf3MaxU29) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  const uint32_t header = (length << 1) | 1;
  const uint32_t headerLength = u29Length(header);
  uint8_t* to = buffer_->claim(headerLength + length);
  encodeU29(header, to);
  TaggedBlockBuffer::copyBytes(to + headerLength, key->units8(), length);
}

// Apart from writeString, so that its common case (ASCII into the image)
// needs no frame for the copy of other text.
__attribute__((noinline)) void Amf3Writer::writeStringText(String* key) {
  StringBytes utf8(key);
  uint32_t length = static_cast<uint32_t>(utf8.length());
  if (length > kAmf3MaxU29) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  writeU29((length << 1) | 1);
  put(utf8.bytes(), length);
}

int32_t Amf3Writer::findObjectReference(ScriptObject* object) const {
  return objects_.find(object);
}

int32_t Amf3Writer::addObjectReference(ScriptObject* object) {
  uint32_t index = objectCount_++;
  objects_.insert(object, index);
  // Objects a getter made on the fly would otherwise die mid-write and their
  // addresses could come back as false references.
  held_.add(objectToValue(object));
  return static_cast<int32_t>(index);
}

bool Amf3Writer::isFunction(ScriptValue v) {
  if (!isObjectValue(v)) return false;
  Traits* t = valueObject(v)->traits();
  if (!t) return false;
  if (t->builtinType() == BuiltinType::Function || t->builtinType() == BuiltinType::MethodClosure) return true;
  if (!functionTraits_) functionTraits_ = instanceTraitsOf(toplevel_, BuiltinClass::Function);
  return functionTraits_ && t->isSubtypeOf(functionTraits_);
}

// ---- values -----------------------------------------------------------------------------

void Amf3Writer::writeValue(ScriptValue value) {
  if (value == kUndefinedValue) return writeMarker(Amf3Marker::Undefined);
  if (isNullValue(value)) return writeMarker(Amf3Marker::Null);
  switch (valueTag(value)) {
    case TAG_STRING:
      writeMarker(Amf3Marker::String);
      return writeString(valueString(value));
    case TAG_SPECIAL:
      if (isFloatValue(value)) {
        writeMarker(Amf3Marker::Float);
        return writeFloatBits(valueFloat(value));
      }
      return writeMarker(Amf3Marker::Undefined);
    case TAG_BOOLEAN:
      return writeMarker(valueBooleanPayload(value) ? Amf3Marker::True : Amf3Marker::False);
    case TAG_INT: {
      int64_t i = valueIntPayload(value);
      if (i >= kAmf3MinInt && i < kAmf3MaxIntExclusive) {
        // Marker and value in one write: most values of a store are small integers.
        const uint32_t n = static_cast<uint32_t>(i) & kAmf3MaxU29;
        if (buffer_) {
          uint8_t* to = buffer_->claim(1 + u29Length(n));
          to[0] = static_cast<uint8_t>(Amf3Marker::Integer);
          encodeU29(n, to + 1);
          return;
        }
        uint8_t b[5];
        b[0] = static_cast<uint8_t>(Amf3Marker::Integer);
        return put(b, 1 + encodeU29(n, b + 1));
      }
      writeMarker(Amf3Marker::Double);
      return writeDoubleBits(static_cast<double>(i));
    }
    case TAG_DOUBLE:
      writeMarker(Amf3Marker::Double);
      return writeDoubleBits(valueDouble(value));
    case TAG_OBJECT:
      return writeObjectValue(value);
    default:
      throwInvalidValue();
  }
}

// Apart from writeValue, whose primitives (most values of a store) then
// need no frame of this size.
__attribute__((noinline)) void Amf3Writer::writeObjectValue(ScriptValue value) {
  // The kinds a subclass may add are objects: primitives go out without the call.
  if (writeHook(value)) return;
  if (isFunction(value)) return writeMarker(Amf3Marker::Undefined);
  AmfDepthGuard depth(toplevel_);
  ScriptObject* object = valueObject(value);
  Traits* traits = object->traits();
  BuiltinType type = traits ? traits->builtinType() : BuiltinType::None;
  if (type == BuiltinType::XML) {
    writeMarker(Amf3Marker::Xml);
    int32_t ref = findObjectReference(object);
    if (ref >= 0) return writeU29(static_cast<uint32_t>(ref) << 1);
    // The object's own XML text: a property read on XML is an E4X query
    // (a list of children named toXMLString), not the method.
    return writeXmlString(object, toXmlElementText(core_, value));
  }
  if (type == BuiltinType::Date) {
    writeMarker(Amf3Marker::Date);
    return writeDate(object);
  }
  if (ArrayObject* array = static_cast<ArrayObject*>(object->asArrayObject())) {
    writeMarker(Amf3Marker::Array);
    return writeArray(array);
  }
  if (ByteArrayObject::ofValue(value)) {
    writeMarker(Amf3Marker::ByteArray);
    return writeByteArray(object);
  }
  if (type == BuiltinType::Other && traits->hasFlag(kTraitsTableByPointer)) {
    Traits* dictionary = instanceTraitsOf(toplevel_, BuiltinClass::Dictionary);
    if (dictionary && traits->isSubtypeOf(dictionary)) return writeDictionary(object);
  }
  switch (vectorTypeOf(traits)) {
    case BuiltinType::VectorInt: return writeVector(object, static_cast<uint8_t>(Amf3Marker::VectorInt));
    case BuiltinType::VectorUint: return writeVector(object, static_cast<uint8_t>(Amf3Marker::VectorUint));
    case BuiltinType::VectorDouble: return writeVector(object, static_cast<uint8_t>(Amf3Marker::VectorDouble));
    case BuiltinType::VectorFloat: return writeVector(object, static_cast<uint8_t>(Amf3Marker::VectorFloat));
    case BuiltinType::VectorObject: return writeVector(object, static_cast<uint8_t>(Amf3Marker::VectorObject));
    default: break;
  }
  writeMarker(Amf3Marker::Object);
  writeObject(object);
}

void Amf3Writer::writeXmlString(ScriptObject* object, String* text) {
  int32_t ref = findObjectReference(object);
  if (ref >= 0) return writeU29(static_cast<uint32_t>(ref) << 1);
  addObjectReference(object);
  Utf8StringCopy utf8(text ? text : core_->emptyString());
  uint32_t length = static_cast<uint32_t>(utf8.length());
  if (length > kAmf3MaxU29) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  writeU29((length << 1) | 1);
  put(utf8.bytes(), length);
}

void Amf3Writer::writeDate(ScriptObject* date) {
  int32_t ref = findObjectReference(date);
  if (ref >= 0) return writeU29(static_cast<uint32_t>(ref) << 1);
  addObjectReference(date);
  // The time value through the class's own valueOf: Date is final, so this
  // is the stored time.
  ScriptValue valueOf = toplevel_->getPublicProperty(objectToValue(date), core_->internLatin1Chars("valueOf"));
  double time = 0;
  if (isObjectValue(valueOf)) {
    ScriptValue argv[1] = {objectToValue(date)};
    time = valueToNumber(valueObject(valueOf)->call(0, argv));
  }
  writeU29(1);
  writeDoubleBits(time);
}

void Amf3Writer::writeArray(ArrayObject* array) {
  int32_t ref = findObjectReference(array);
  if (ref >= 0) return writeU29(static_cast<uint32_t>(ref) << 1);
  addObjectReference(array);
  // 1. c: the run of present indexes from 0.
  uint32_t length = array->getLength();
  uint32_t present = 0;
  while (present < length && array->hasByIndex(present)) ++present;
  // 2. d: the dense part ends before the first function.
  uint32_t dense = 0;
  while (dense < present && !isFunction(array->getByIndex(dense))) ++dense;
  // 3-5. The header, then every other entry by name (functions and empty
  // names left out), then the end.
  writeU29((dense << 1) | 1);
  for (int32_t i = array->nextNameIndex(0); i > 0; i = array->nextNameIndex(i)) {
    ScriptValue name = array->nextName(i);
    if (isIntValue(name) && valueIntPayload(name) >= 0 && valueIntPayload(name) < dense) continue;
    ScriptValue value = array->nextValue(i);
    if (isFunction(value)) continue;
    String* text = nameText(core_, name);
    if (!text || text->isEmpty()) continue;
    uint32_t index;
    if (isStringValue(name) && ArrayObject::isArrayIndexName(name, &index) && index < dense) continue;
    writeString(text);
    writeValue(value);
  }
  writeU29(1);
  // 6. The dense values.
  for (uint32_t i = 0; i < dense; ++i) writeValue(array->getByIndex(i));
}

void Amf3Writer::writeByteArray(ScriptObject* bytes) {
  int32_t ref = findObjectReference(bytes);
  if (ref >= 0) return writeU29(static_cast<uint32_t>(ref) << 1);
  addObjectReference(bytes);
  ByteArrayCore& core = static_cast<ByteArrayObject*>(bytes)->core();
  // NOTE: a shareable buffer's record (data, length) changes only while
  // every other isolate stands at a safepoint, and nothing here reaches
  // one, so length and data read below belong together.
  uint32_t length = core.length();
  if (length > kAmf3MaxU29) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  // NOTE: a copy first: the sink may be this very byte array, and growing
  // it while its own bytes are the source would read freed memory.
  std::vector<uint8_t> copy(core.bytes(), core.bytes() + length);
  writeU29((length << 1) | 1);
  if (length) put(copy.data(), length);
}

void Amf3Writer::writeDictionary(ScriptObject* dictionary) {
  writeMarker(Amf3Marker::Dictionary);
  int32_t ref = findObjectReference(dictionary);
  if (ref >= 0) return writeU29(static_cast<uint32_t>(ref) << 1);
  addObjectReference(dictionary);
  // The entries are taken first and held: writing allocates, a collection
  // meanwhile drops the entries of weak keys nothing else holds, and the
  // count in the header must be the number of pairs that follow (a pair
  // made up in their place would not read back). Nothing here allocates
  // from the collector, so no entry goes between two steps of the walk.
  AmfValueList entries(toplevel_);
  for (int32_t i = dictionary->nextNameIndex(0); i > 0; i = dictionary->nextNameIndex(i)) {
    entries.add(dictionary->nextName(i));
    entries.add(dictionary->nextValue(i));
  }
  const uint32_t count = entries.size() / 2;
  if (count > kAmf3MaxU29) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  writeU29((count << 1) | 1);
  // Instances of Dictionary and of its subclasses are all DictionaryObjects.
  uint8_t weak = static_cast<DictionaryObject*>(dictionary)->hasWeakKeys() ? 1 : 0;
  put(&weak, 1);
  for (uint32_t i = 0; i < count; ++i) {
    ScriptValue key = entries.at(2 * i);
    if (isIntValue(key)) key = stringToValue(nameText(core_, key));
    writeValue(key);
    writeValue(entries.at(2 * i + 1));
  }
}

void Amf3Writer::writeVector(ScriptObject* vector, uint8_t marker) {
  put(&marker, 1);
  int32_t ref = findObjectReference(vector);
  if (ref >= 0) return writeU29(static_cast<uint32_t>(ref) << 1);
  addObjectReference(vector);
  uint32_t length = vector->readLength();
  if (length > kAmf3MaxU29) throwError(toplevel_, ErrorId::IndexOutOfBounds);
  writeU29((length << 1) | 1);
  uint8_t fixed =
      valueToBoolean(toplevel_->getPublicProperty(objectToValue(vector), core_->internLatin1Chars("fixed"))) ? 1 : 0;
  put(&fixed, 1);
  switch (static_cast<Amf3Marker>(marker)) {
    case Amf3Marker::VectorInt:
    case Amf3Marker::VectorUint:
      for (uint32_t i = 0; i < length; ++i)
        writeU32Bits(static_cast<uint32_t>(valueToInt32(vector->getByIndex(i))));
      return;
    case Amf3Marker::VectorDouble:
      for (uint32_t i = 0; i < length; ++i) writeDoubleBits(valueToNumber(vector->getByIndex(i)));
      return;
    case Amf3Marker::VectorFloat:
      for (uint32_t i = 0; i < length; ++i) writeFloatBits(valueToFloat(vector->getByIndex(i)));
      return;
    default:
      break;
  }
  Traits* element = vector->traits()->typeParameter();
  if (!element) {
    writeString(core_->internLatin1Chars("*"));
  } else {
    writeString(classAliasOf(toplevel_, element));
  }
  for (uint32_t i = 0; i < length && i < vector->readLength(); ++i) writeValue(vector->getByIndex(i));
  // A getter that shortened the vector mid-walk: keep the promised count.
  for (uint32_t i = vector->readLength(); i < length; ++i) writeMarker(Amf3Marker::Undefined);
}

// ---- objects ----------------------------------------------------------------------------

const Amf3TraitsInfo& Amf3Writer::traitsFor(ScriptObject* object, int32_t* index) {
  Traits* traits = object->traits();
  int32_t found = traitsIndex_.find(traits);
  if (found >= 0) {
    *index = found;
    return traits_[static_cast<size_t>(found)];
  }
  *index = -1;
  Amf3TraitsInfo info;
  info.traits = traits;
  info.alias = classAliasOf(toplevel_, traits);
  held_.add(stringToValue(info.alias));
  info.dynamic = traits->isDynamic();
  Traits* externalizable = instanceTraitsOf(toplevel_, BuiltinClass::IExternalizable);
  TraitsBindings* bindings = traits->getBindings(toplevel_);
  if (externalizable && traits->isSubtypeOf(externalizable)) {
    if (info.alias->isEmpty()) throwInvalidValue();
    info.externalizable = true;
    Multiname name(core_->publicNamespaces(), core_->internLatin1Chars("writeExternal"));
    info.externalBinding = toplevel_->getBinding(traits, &name);
  } else {
    // Public variables and read-write accessors, base classes first, each
    // name once; constants, methods, one-way accessors and [Transient]
    // members stay out.
    std::vector<TraitsBindings*> levels;
    for (TraitsBindings* tb = bindings; tb; tb = tb->base()) levels.push_back(tb);
    String* transient = core_->internLatin1Chars("Transient");
    struct Ctx {
      Amf3Writer* writer;
      Amf3TraitsInfo* info;
      Traits* traits;
      String* transient;
    } ctx{this, &info, traits, transient};
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
      (*level)->forEachOwnBinding(
          [](void* c, String* name, Namespace* ns, Binding) {
            auto* k = static_cast<Ctx*>(c);
            if (!ns || !ns->isPublic() || !k->writer->core_->isNamespaceVisible(ns)) return;
            for (String* seen : k->info->sealedNames)
              if (seen == name) return;
            // The most derived binding of the name decides.
            Binding b = k->traits->getBindings()->findBinding(name, ns);
            bool keep = false;
            if (bindingKind(b) == BindingKind::VarSlot) {
              keep = !builtins::memberHasMetadata(k->traits, true, bindingId(b), k->transient);
            } else if (bindingKind(b) == BindingKind::GetSet) {
              keep = !builtins::memberHasMetadata(k->traits, false, bindingId(b), k->transient) &&
                     !builtins::memberHasMetadata(k->traits, false, bindingId(b) + 1, k->transient);
            }
            if (keep) k->info->sealedNames.push_back(name);
          },
          &ctx);
    }
    for (String* name : info.sealedNames) held_.add(stringToValue(name));
  }
  uint32_t at = static_cast<uint32_t>(traits_.size());
  traits_.push_back(std::move(info));
  traitsIndex_.insert(traits, at);
  return traits_[at];
}

void Amf3Writer::writeObject(ScriptObject* object) {
  // 1. The reference.
  int32_t ref = findObjectReference(object);
  if (ref >= 0) return writeU29(static_cast<uint32_t>(ref) << 1);
  addObjectReference(object);
  // 2-3. The traits: a reference, or inline.
  int32_t traitsIndex = -1;
  size_t infoAt;
  {
    const Amf3TraitsInfo& info = traitsFor(object, &traitsIndex);
    infoAt = static_cast<size_t>(&info - traits_.data());
  }
  if (traitsIndex >= 0) {
    writeU29((static_cast<uint32_t>(traitsIndex) << 2) | 1);
  } else {
    const Amf3TraitsInfo& info = traits_[infoAt];
    uint32_t count = static_cast<uint32_t>(info.sealedNames.size());
    if (count > (kAmf3MaxU29 >> 4)) throwError(toplevel_, ErrorId::IndexOutOfBounds);
    writeU29((count << 4) | (info.dynamic ? 8u : 0u) | (info.externalizable ? 7u : 3u));
    writeString(info.alias);
    for (uint32_t i = 0; i < count; ++i) writeString(traits_[infoAt].sealedNames[i]);
  }
  ScriptValue self = objectToValue(object);
  // 4. Externalizable: writeExternal writes the whole body.
  if (traits_[infoAt].externalizable) {
    Binding b = traits_[infoAt].externalBinding;
    if (bindingKind(b) != BindingKind::Method) return;
    MethodEnv* method = object->dispatchTable()->methodEnv(bindingId(b));
    if (!method) return;
    ObjectOutputObject* output =
        ObjectOutputObject::create(toplevel_->builtinClass(builtinClassIndex(BuiltinClass::ObjectOutput)));
    output->setWriter(this);
    struct Unlink {
      ObjectOutputObject* o;
      ~Unlink() { o->setWriter(nullptr); }
    } unlink{output};
    ScriptValue argv[2] = {self, objectToValue(output)};
    method->call(1, argv);
    return;
  }
  // 5. Sealed members in the order of the names; slots are read directly.
  size_t sealed = traits_[infoAt].sealedNames.size();
  for (size_t i = 0; i < sealed; ++i) {
    String* name = traits_[infoAt].sealedNames[i];
    writeValue(toplevel_->getPublicProperty(self, name));
  }
  if (!traits_[infoAt].dynamic) return;
  // 6. Dynamic members: through the installed writer, or the own enumerable
  // ones (functions and empty names left out); then the end.
  if (!encodingClass_)
    encodingClass_ = static_cast<ObjectEncodingClass*>(
        toplevel_->builtinClass(builtinClassIndex(BuiltinClass::ObjectEncoding)));
  ObjectEncodingClass* encoding = encodingClass_;
  if (ScriptObject* custom = encoding ? encoding->dynamicPropertyWriter() : nullptr) {
    ScriptValue fn = toplevel_->getPublicProperty(objectToValue(custom), core_->internLatin1Chars("writeDynamicProperties"));
    if (isObjectValue(fn)) {
      ObjectOutputObject* output = ObjectOutputObject::create(
          toplevel_->builtinClass(builtinClassIndex(BuiltinClass::DynamicPropertyOutput)));
      output->setWriter(this);
      struct Unlink {
        ObjectOutputObject* o;
        ~Unlink() { o->setWriter(nullptr); }
      } unlink{output};
      ScriptValue argv[3] = {objectToValue(custom), self, objectToValue(output)};
      valueObject(fn)->call(2, argv);
    }
    return writeU29(1);
  }
  for (OwnPropertyWalk walk(object); walk.next();) {
    ScriptValue value = walk.value();
    if (isFunction(value)) continue;
    ScriptValue name = walk.name();
    String* text = nameText(core_, name);
    if (!text || text->isEmpty()) continue;
    writeString(text);
    writeValue(value);
  }
  writeU29(1);
}

void Amf3Writer::writeDynamicProperty(String* name, ScriptValue value) {
  if (!name) throwError(toplevel_, ErrorId::NullParameter, "name");
  writeString(name);
  writeValue(value);
}

}  // namespace qz
