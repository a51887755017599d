// AMF0 for script values (see PlayerAmf0.h).
//   00 number | 01 boolean | 02 string (u16) | 03 object (members, u16 0,
//   09) | 05 null | 06 undefined | 07 reference (u16) | 08 ECMA array (u32
//   count, members) | 0A strict array (u32 count, values) | 0B date (double,
//   s16 zone) | 0C long string (u32) | 0D unsupported | 0F XML document
//   (u32, an XMLDocument of the API library) | 10
//   typed object (u16 alias, members) | 11 one AMF3 value
#include "player/PlayerAmf0.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

// The values are the marker bytes as they stand in the stream. kObjectEnd counts only after an
// empty name; where a value is expected it is an error. kMovieClip and kUnsupported are read, as
// undefined, but not written.
enum Amf0 : uint8_t {
  kNumber = 0x00,
  kBoolean = 0x01,
  kString = 0x02,
  kObject = 0x03,
  kMovieClip = 0x04,
  kNull = 0x05,
  kUndefined = 0x06,
  kReference = 0x07,
  kEcmaArray = 0x08,
  kObjectEnd = 0x09,
  kStrictArray = 0x0A,
  kDate = 0x0B,
  kLongString = 0x0C,
  kUnsupported = 0x0D,
  kXmlDocument = 0x0F,
  kTypedObject = 0x10,
  kAmf3 = 0x11,
};

// Whole numbers from -2^53 up to, but not including, 2^53 become integer values, the rest doubles.
// 3.0 gives the integer 3; 3.5 and NaN fail the trunc comparison, infinity fails the range, and
// -0.0 stays a double because an integer would lose its sign.
ScriptValue numberValue(VmCore* core, double d) {
  if (d == std::trunc(d) && !(d == 0 && std::signbit(d)) && d >= -9007199254740992.0 && d < 9007199254740992.0)
    return int53ToValue(static_cast<int64_t>(d));
  return newDoubleValue(core, d);
}

// The document-object XML class of the player's API library, or null.
ClassClosure* xmlDocumentClass(Toplevel* toplevel) {
  // A toplevel that is not the player's, or has no API classes, ends in null. readXmlDocument then
  // builds an XML object instead, and the writer skips its document test.
  auto* top = dynamic_cast<PlayerToplevel*>(toplevel);
  ClassTable* api = top ? top->apiClasses() : nullptr;
  return api ? api->get(static_cast<uint32_t>(abc_apilib::kClass_XMLDocument)) : nullptr;
}

// The reader borrows the AMF3 reader's tables and guards; its own object
// table is AMF0's reference table.
class Amf0Reader : public Amf3Reader {
 public:
  Amf0Reader(Toplevel* toplevel, DataReader* source)
      : Amf3Reader(toplevel, source), toplevel_(toplevel), core_(toplevel->core()), source_(source) {}

  // Dispatches the marker twice. The first switch returns the values that hold no further AMF0
  // values; containers go on to the depth guard, since they come back here for their members. An
  // unknown marker passes both switches and throws.
  ScriptValue readAmf0() {
    uint8_t marker = readU8();
    switch (marker) {
      case kNumber: return numberValue(core_, readDoubleBits());
      case kBoolean: return readU8() ? kTrueValue : kFalseValue;
      case kString: return stringToValue(readText(readU16()));
      case kLongString: return stringToValue(readText(readU32Bits()));
      case kNull: return kNullObjectValue;
      case kUndefined:
      case kUnsupported: return kUndefinedValue;
      case kMovieClip:
        // The text is read just to get past it, so that the next marker is looked for at the right
        // byte.
        readText(readU16());
        return kUndefinedValue;
      case kReference: return objectReference(readU16());
      case kDate: return readDate();
      case kXmlDocument: return readXmlDocument();
      case kAmf3: {
        // A fresh AMF3 context for the one value.
        Amf3Reader amf3(toplevel_, source_);
        return amf3.readValue();
      }
      default: break;
    }
    AmfDepthGuard depth(toplevel_);
    switch (marker) {
      case kObject: return readObjectBody(nullptr);
      case kTypedObject: return readObjectBody(core_->internString(readText(readU16())));
      case kEcmaArray: return readEcmaArray();
      case kStrictArray: return readStrictArray();
      default: throwError(toplevel_, ErrorId::IndexOutOfBounds);
    }
  }

 private:
  uint8_t readU8() {
    uint8_t b;
    read(&b, 1);
    return b;
  }
  // Big-endian: the bytes 01 02 give 0x0102, which is 258.
  uint16_t readU16() {
    uint8_t b[2];
    read(b, 2);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
  }
  String* readText(uint32_t n) {
    if (n == 0) return core_->emptyString();
    // Checked before the buffer is made, so that a long string claiming nearly 4 GB on a short
    // input is refused instead of allocated. n counts UTF-8 bytes, not characters.
    requireInput(n, 1);
    std::vector<uint8_t> bytes(n);
    read(bytes.data(), n);
    return core_->makeStringFromUtf8(bytes.data(), static_cast<int32_t>(n), false);
  }
  // Members up to the empty name and the end marker.
  template <class Store>
  void readMembers(Store&& store) {
    // The bytes 00 01 61 05 00 00 09 store null under "a", then meet the empty name and its end
    // marker. Each member is stored before the next is read, so a setter may run while the rest is
    // still in the stream.
    for (;;) {
      String* name = readText(readU16());
      if (name->isEmpty()) {
        if (readU8() != kObjectEnd) throwError(toplevel_, ErrorId::IndexOutOfBounds);
        return;
      }
      ScriptValue value = readAmf0();
      store(core_->internString(name), value);
    }
  }
  ScriptValue readObjectBody(String* alias) {
    ClassClosure* objectClass = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::Object));
    ClassClosure* cls = alias ? classForAlias(toplevel_, alias) : objectClass;
    // An alias that maps to Object itself is also filled as a plain object. Instances of other
    // classes take their members through setPropertyGuarded, where setters can run.
    bool plain = cls == objectClass;
    ScriptObject* object =
        plain ? static_cast<ObjectClass*>(objectClass)->createPlainObject() : cls->newInstanceChecked();
    ScriptValue value = objectToValue(object);
    // Entered before the members are read, so that a member can refer back to its own container,
    // and so that the numbers match the writer's: the outer object is 0, the first object inside
    // it 1.
    addObject(value);
    readMembers([&](String* name, ScriptValue member) {
      if (plain) {
        object->setByValue(stringToValue(name), member);
      } else {
        setPropertyGuarded(object, name, member);
      }
    });
    return value;
  }
  ScriptValue readEcmaArray() {
    readU32Bits();  // the count is advisory
    // Starts at length 0 and fills by name: "0" and "1" become elements, while "foo" becomes a
    // property of the array.
    ArrayObject* array = ArrayClass::createArray(toplevel_->builtinClass(builtinClassIndex(BuiltinClass::Array)), 0);
    ScriptValue value = objectToValue(array);
    addObject(value);
    readMembers([&](String* name, ScriptValue member) {
      uint32_t index;
      if (ArrayObject::isArrayIndexName(stringToValue(name), &index)) {
        array->setByIndex(index, member);
      } else {
        setPropertyGuarded(array, name, member);
      }
    });
    return value;
  }
  ScriptValue readStrictArray() {
    uint32_t n = readU32Bits();
    // Every value takes at least its marker byte.
    requireInput(n, 1);
    // The array is created at n elements only after requireInput has held n against the input: a
    // count of a million with ten bytes left goes no further than that check.
    ArrayObject* array = ArrayClass::createArray(toplevel_->builtinClass(builtinClassIndex(BuiltinClass::Array)), n);
    ScriptValue value = objectToValue(array);
    addObject(value);
    for (uint32_t i = 0; i < n; ++i) array->setByIndex(i, readAmf0());
    return value;
  }
  // Dates get no entry in the reference table; writeAmf0 gives them no number either, and the two
  // must agree or later references would name the wrong object.
  ScriptValue readDate() {
    double t = readDoubleBits();
    readU16();  // the zone is not kept
    // 8.64e15 ms, 100 million days either side of 1970, is the range of an ECMAScript date;
    // anything beyond becomes NaN, an invalid date. Adding 0.0 turns -0 into +0, so -0.4 ends as
    // plain 0.
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15) {
      t = std::nan("");
    } else {
      t = std::trunc(t) + 0.0;
    }
    return objectToValue(newDateObject(toplevel_, t));
  }
  ScriptValue readXmlDocument() {
    String* text = readText(readU32Bits());
    if (ClassClosure* document = xmlDocumentClass(toplevel_)) {
      // argv[0] is the receiver slot and is not counted, hence a count of 1 with two entries.
      ScriptValue argv[2] = {objectToValue(document), stringToValue(text)};
      return document->construct(1, argv);
    }
    ClassClosure* xml = toplevel_->builtinClass(builtinClassIndex(BuiltinClass::XML));
    ScriptValue argv[2] = {objectToValue(xml), stringToValue(text)};
    return xml->construct(1, argv);
  }

  Toplevel* toplevel_;
  VmCore* core_;
  // Kept so that the separate AMF3 reader for marker 0x11 goes on from the same position.
  DataReader* source_;
};

// The writer borrows the AMF3 writer's member lists (public variables and
// accessors, [Transient] left out) and function test.
class Amf0Writer : public Amf3Writer {
 public:
  Amf0Writer(Toplevel* toplevel, DataWriter* sink)
      : Amf3Writer(toplevel, sink), toplevel_(toplevel), core_(toplevel->core()), sink_(sink), held_(toplevel) {}

  // The order of the tests matters: dates and XML documents are written before the reference
  // lookup and so in full each time, and AMF3 kinds leave before a number is given out. Only
  // arrays and objects written in AMF0 itself are numbered, as in the reader.
  void writeAmf0(ScriptValue value) {
    if (isUndefinedValue(value)) return writeU8(kUndefined);
    if (isNullValue(value)) return writeU8(kNull);
    if (isBooleanValue(value)) {
      writeU8(kBoolean);
      return writeU8(value == kTrueValue ? 1 : 0);
    }
    if (isNumberValue(value) || isFloatValue(value)) {
      writeU8(kNumber);
      return writeDoubleBits(valueToNumber(value));
    }
    if (isStringValue(value)) return writeText(valueString(value));
    if (!isObjectValue(value)) return writeU8(kUndefined);
    ScriptObject* object = valueObject(value);
    // A function here becomes undefined, which keeps its place in an array or among sealed
    // members. Dynamic members that are functions are left out altogether by forEachDynamic.
    if (isFunction(value)) return writeU8(kUndefined);
    if (DateObject* date = DateObject::ofValue(value)) {
      writeU8(kDate);
      writeDoubleBits(date->timeValue());
      return writeU16(0);
    }
    if (ClassClosure* document = xmlDocumentClass(toplevel_);
        document && document->instanceTraits() && object->traits()->isSubtypeOf(document->instanceTraits())) {
      Utf8StringCopy text(valueToString(core_, value));
      writeU8(kXmlDocument);
      writeU32Bits(static_cast<uint32_t>(text.length()));
      if (text.length()) write(text.bytes(), static_cast<uint32_t>(text.length()));
      return;
    }
    // An object met before is written as its number: the one numbered 3 gives 07 00 03. This is
    // also what ends a cycle.
    auto seen = references_.find(object);
    if (seen != references_.end()) {
      writeU8(kReference);
      return writeU16(static_cast<uint16_t>(seen->second));
    }
    if (needsAmf3(object)) {
      writeU8(kAmf3);
      // A new writer for each such value, because readAmf0 reads it with a new reader whose tables
      // are empty. A byte array reached twice is therefore written twice.
      Amf3Writer amf3(toplevel_, sink_);
      return amf3.writeValue(value);
    }
    AmfDepthGuard depth(toplevel_);
    // Objects past the 16-bit reference range are written again in full.
    if (references_.size() < 0xFFFF) references_.emplace(object, static_cast<uint32_t>(references_.size()));
    // The table is keyed by address. A temporary object returned by a getter could otherwise be
    // collected, and a new object at the same address would be taken for a repeat.
    held_.add(value);
    if (auto* array = dynamic_cast<ArrayObject*>(object)) return writeArray(array);
    writeObjectBody(object);
  }

 private:
  void writeU8(uint8_t b) { write(&b, 1); }
  void writeU16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    write(b, 2);
  }
  // Member names and aliases carry no marker and have just a 16-bit length, so more than 65535
  // UTF-8 bytes is an error here, where writeText would change to the long form.
  void writeName(String* name) {
    Utf8StringCopy utf8(name);
    size_t n = static_cast<size_t>(utf8.length());
    if (n > 0xFFFF) throwError(toplevel_, ErrorId::IndexOutOfBounds);
    writeU16(static_cast<uint16_t>(n));
    if (n) write(utf8.bytes(), static_cast<uint32_t>(n));
  }
  // 65535 bytes still fit the short form, 02 FF FF; 65536 bytes start with 0C 00 01 00 00.
  void writeText(String* text) {
    Utf8StringCopy utf8(text);
    size_t n = static_cast<size_t>(utf8.length());
    if (n <= 0xFFFF) {
      writeU8(kString);
      writeU16(static_cast<uint16_t>(n));
    } else {
      writeU8(kLongString);
      writeU32Bits(static_cast<uint32_t>(n));
    }
    if (n) write(utf8.bytes(), static_cast<uint32_t>(n));
  }
  // Writes 00 00 09. An empty name means the end, which is why forEachDynamic leaves out members
  // with an empty name.
  void writeEnd() {
    writeU16(0);
    writeU8(kObjectEnd);
  }
  // Kinds AMF0 has no marker for.
  bool needsAmf3(ScriptObject* object) {
    Traits* traits = object->traits();
    for (BuiltinClass c : {BuiltinClass::ByteArray, BuiltinClass::XML, BuiltinClass::XMLList, BuiltinClass::Dictionary,
                           BuiltinClass::IExternalizable}) {
      ClassClosure* cls = toplevel_->builtinClass(builtinClassIndex(c));
      Traits* t = cls ? cls->instanceTraits() : nullptr;
      if (t && traits->isSubtypeOf(t)) return true;
    }
    // Vectors are found by their type parameter or by being exactly one of the built-in vector
    // classes, unlike the subtype test used for the kinds above.
    return traits->typeParameter() != nullptr || isVectorTraits(traits);
  }
  bool isVectorTraits(Traits* traits) {
    for (BuiltinClass c : {BuiltinClass::VectorInt, BuiltinClass::VectorUint, BuiltinClass::VectorDouble,
                           BuiltinClass::VectorFloat, BuiltinClass::VectorObject}) {
      ClassClosure* cls = toplevel_->builtinClass(builtinClassIndex(c));
      if (cls && cls->instanceTraits() == traits) return true;
    }
    return false;
  }
  // The own enumerable members that are no functions and have a name.
  template <class Each>
  void forEachDynamic(ScriptObject* object, Each&& each) {
    // Index 0 starts the walk and a result of 0 ends it. For an array the walk can also yield its
    // elements, so writeArray filters out the index names.
    for (int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i)) {
      ScriptValue member = object->nextValue(i);
      if (isFunction(member)) continue;
      String* name = valueToString(core_, object->nextName(i));
      if (!name || name->isEmpty()) continue;
      each(name, member);
    }
  }
  void writeArray(ArrayObject* array) {
    // Read once, so that the count written and the number of elements that follow agree even if
    // writing an element runs script that changes the array.
    const uint32_t length = array->getLength();
    bool named = false;
    // A first pass that writes nothing: the marker comes first in the stream, so the form must be
    // chosen beforehand. [10, 20] goes out as 0A with count 2; with a property foo it becomes 08
    // with the names "0", "1" and "foo".
    forEachDynamic(array, [&](String* name, ScriptValue) {
      uint32_t index;
      if (!ArrayObject::isArrayIndexName(stringToValue(name), &index)) named = true;
    });
    if (!named) {
      writeU8(kStrictArray);
      writeU32Bits(length);
      for (uint32_t i = 0; i < length; ++i) writeAmf0(array->getByIndex(i));
      return;
    }
    writeU8(kEcmaArray);
    writeU32Bits(length);
    for (uint32_t i = 0; i < length; ++i) {
      writeName(core_->internString(valueToString(core_, uintToValue(i))));
      writeAmf0(array->getByIndex(i));
    }
    forEachDynamic(array, [&](String* name, ScriptValue member) {
      uint32_t index;
      // The elements have already gone out in the loop above; without this test they would be
      // written twice.
      if (ArrayObject::isArrayIndexName(stringToValue(name), &index)) return;
      writeName(name);
      writeAmf0(member);
    });
    writeEnd();
  }
  void writeObjectBody(ScriptObject* object) {
    int32_t index;
    const Amf3TraitsInfo& info = traitsFor(object, &index);
    // Copied out of info before any member is written: writing a member can come back here and
    // call traitsFor again, and the loops below must not depend on the reference staying valid.
    String* alias = info.alias;
    std::vector<String*> sealed = info.sealedNames;
    const bool dynamic = info.dynamic;
    if (alias && !alias->isEmpty()) {
      writeU8(kTypedObject);
      writeName(alias);
    } else {
      writeU8(kObject);
    }
    ScriptValue self = objectToValue(object);
    for (String* name : sealed) {
      writeName(name);
      // May run a getter, whose result is written like any other value.
      writeAmf0(toplevel_->getPublicProperty(self, name));
    }
    if (dynamic) {
      forEachDynamic(object, [&](String* name, ScriptValue member) {
        writeName(name);
        writeAmf0(member);
      });
    }
    writeEnd();
  }

  Toplevel* toplevel_;
  VmCore* core_;
  DataWriter* sink_;
  AmfValueList held_;  ///< keeps the objects the reference table names alive
  std::unordered_map<const ScriptObject*, uint32_t> references_;
};

}  // namespace

// The reader lives for one call, so references reach only objects inside this one value.
ScriptValue readAmf0Value(Toplevel* toplevel, DataReader& source) {
  Amf0Reader reader(toplevel, &source);
  return reader.readAmf0();
}

void writeAmf0Value(Toplevel* toplevel, DataWriter& sink, ScriptValue value) {
  Amf0Writer writer(toplevel, &sink);
  writer.writeAmf0(value);
}

// Holds the reader between calls, so a later record can refer to an object of an earlier one. The
// source is kept by pointer and must outlive the Amf0ValueReader.
struct Amf0ValueReader::Impl {
  Impl(Toplevel* toplevel, DataReader* source) : reader(toplevel, source) {}
  Amf0Reader reader;
};

Amf0ValueReader::Amf0ValueReader(Toplevel* toplevel, DataReader& source)
    : impl_(std::make_unique<Impl>(toplevel, &source)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it.
Amf0ValueReader::~Amf0ValueReader() = default;
ScriptValue Amf0ValueReader::read() { return impl_->reader.readAmf0(); }

struct Amf0ValueWriter::Impl {
  Impl(Toplevel* toplevel, DataWriter* sink) : writer(toplevel, sink) {}
  Amf0Writer writer;
};

// Records written through one Amf0ValueWriter must be read in order through one Amf0ValueReader: a
// repeated object is a bare number that means nothing without the records before it.
Amf0ValueWriter::Amf0ValueWriter(Toplevel* toplevel, DataWriter& sink)
    : impl_(std::make_unique<Impl>(toplevel, &sink)) {}
Amf0ValueWriter::~Amf0ValueWriter() = default;
void Amf0ValueWriter::write(ScriptValue value) { impl_->writer.writeAmf0(value); }

}  // namespace qz
