#pragma once
// AMF3, the object serialisation format of the VM: the writer (Amf3Writer)
// and the reader (Amf3Reader) over the data streams (DataIO.h), and the
// per-class traits records they share.
//
// Byte layout (both directions):
//   U29: 7 bits per byte, high group first, bit 7 set on all but the last;
//        a fourth byte carries 8 bits (so 0x1FFFFFFF is FF FF FF FF).
//   Strings and complex values start with a U29 whose bit 0 says inline (1,
//   a length or count in bits 1 and up) or reference (0, an index in bits 1
//   and up). Three reference tables number entries from 0 in order of first
//   appearance: strings (by content; the empty string is always 01 and never
//   enters), complex values (objects, arrays, dates, XML, byte arrays,
//   vectors, dictionaries, by identity, entered before their members) and
//   traits (by class).
//   Markers: 00 undefined, 01 null, 02 false, 03 true, 04 integer (29-bit
//   two's complement), 05 double, 06 string, 07 legacy XML, 08 date, 09
//   array, 0A object, 0B XML, 0C byte array, 0D/0E/0F/10/12 vectors of
//   int/uint/Number/objects/float, 11 dictionary, 15 float.
//   Doubles, floats and 32-bit vector elements are in the byte order of the
//   codec's own DataIO (big-endian at every top-level entry).
//
// Safety rules of the reader (input is untrusted): sizes read from the input
// never reserve more than the remaining input can hold; references must lie
// inside their tables (RangeError 2006); nesting ends with Error 1023 before
// the thread's stack does. Cyclic graphs read and write through references.
//
// Codecs run on the thread of the isolate that owns the Toplevel; writers and
// readers live for one top-level call. Every operation may run script code
// (getters, setters, constructors, writeExternal/readExternal) and unwinds
// with a C++ exception on a script error.

#include <cstdint>
#include <vector>

#include "memory/gc/GC.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

class ArrayObject;
class ObjectEncodingClass;
class TaggedBlockBuffer;

/// AMF3 markers.
enum class Amf3Marker : uint8_t {
  Undefined = 0x00,
  Null = 0x01,
  False = 0x02,
  True = 0x03,
  Integer = 0x04,
  Double = 0x05,
  String = 0x06,
  LegacyXml = 0x07,
  Date = 0x08,
  Array = 0x09,
  Object = 0x0A,
  Xml = 0x0B,
  ByteArray = 0x0C,
  VectorInt = 0x0D,
  VectorUint = 0x0E,
  VectorDouble = 0x0F,
  VectorObject = 0x10,
  Dictionary = 0x11,
  VectorFloat = 0x12,
  VectorUnsupported = 0x13,
  Float = 0x15,
};

/// Largest U29 value.
inline constexpr uint32_t kAmf3MaxU29 = 0x1FFFFFFF;
/// Integers written with marker 04: [-2^28, 2^28).
inline constexpr int64_t kAmf3MinInt = -(int64_t{1} << 28);
inline constexpr int64_t kAmf3MaxIntExclusive = int64_t{1} << 28;

/// A growing list of values held for a codec, rooted, so the strings and
/// objects its C++ tables point at stay alive for the codec's life
/// wherever the codec itself is allocated. The values sit in native memory
/// under a stack-like root (marked, and pinned against the reaper, as the
/// stack is): a script Array cost a counted store and block growth per value.
class AmfValueList {
 public:
  explicit AmfValueList(Toplevel* toplevel);
  ~AmfValueList();
  AmfValueList(const AmfValueList&) = delete;
  AmfValueList& operator=(const AmfValueList&) = delete;

  /// Appends; the new entry's index.
  uint32_t add(ScriptValue value) {
    if (size_ == capacity_) grow();
    values_[size_] = value;
    return size_++;
  }
  ScriptValue at(uint32_t index) const { return index < size_ ? values_[index] : kUndefinedValue; }
  uint32_t size() const { return size_; }
  /// Room for `count` entries in all, made at once.
  void reserve(uint32_t count) {
    while (capacity_ < count) grow();
  }

 private:
  void grow();

  /// Scans only the entries in use.
  class Root final : public CollectorRoot {
   public:
    Root(GC* gc, const uint32_t* size) : CollectorRoot(gc, nullptr, 0, kStackLike), size_(size) {}
    size_t size() const override { return size_t{*size_} * sizeof(ScriptValue); }

   private:
    const uint32_t* size_;
  };

  ScriptValue* values_ = nullptr;  ///< runtime allocator
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
  Root root_;                      ///< covers values_[0, size_)
};

/// Pointer to table index for a codec's reference tables: open addressing
/// in one flat array, since entries only ever join (a node per entry and
/// its allocation was most of a small write's cost).
class AmfPointerIndex {
 public:
  AmfPointerIndex() = default;
  ~AmfPointerIndex();
  AmfPointerIndex(const AmfPointerIndex&) = delete;
  AmfPointerIndex& operator=(const AmfPointerIndex&) = delete;

  /// The index stored for `key`, or -1.
  int32_t find(const void* key) const;
  /// Stores `index` for `key`, which is not in the table yet.
  void insert(const void* key, uint32_t index);
  /// find(key) when `key` is in the table; else -1, with `index` stored
  /// for it (one probe for both).
  int32_t findOrInsert(const void* key, uint32_t index) {
    if (count_ >= growAt_) grow(keys_ ? (mask_ + 1) * 2 : 64);
    for (uint32_t i = slotOf(key, shift_);; i = (i + 1) & mask_) {
      const void* k = keys_[i];
      if (k == key) return static_cast<int32_t>(indexes_[i]);
      if (!k) {
        keys_[i] = key;
        indexes_[i] = index;
        ++count_;
        return -1;
      }
    }
  }
  uint32_t size() const { return count_; }
  /// Room for `count` entries in all, made at once (a table that grows
  /// from its first size rehashes every entry at each doubling).
  void reserve(uint32_t count);

 private:
  /// The top bits of the product: the well-mixed ones (keys are objects'
  /// addresses, which differ mostly in their low bits).
  static uint32_t slotOf(const void* key, uint32_t shift) {
    uint64_t h = (reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> shift);
  }
  void grow(uint32_t capacity);

  /// One allocation: the keys (a null key is a free slot), then the
  /// indexes (an index is set only where its key is).
  const void** keys_ = nullptr;
  uint32_t* indexes_ = nullptr;
  uint32_t mask_ = 0;      ///< capacity - 1 (capacity a power of two), 0 when none
  uint32_t count_ = 0;
  uint32_t growAt_ = 0;    ///< the count at which the next insert grows (three quarters full)
  uint32_t shift_ = 64;    ///< 64 - log2(capacity)
};

/// One class met by a writer, or one inline traits header met by a reader.
/// Its Strings and class object are kept alive by the codec's value list.
struct Amf3TraitsInfo {
  Traits* traits = nullptr;       ///< writer: the class's instance Traits
  String* alias = nullptr;        ///< interned alias, or the empty String
  bool dynamic = false;
  bool externalizable = false;
  /// writeExternal (writer) or readExternal (reader) binding; 0 when none.
  Binding externalBinding = 0;
  ClassClosure* cls = nullptr;    ///< reader: the class to construct
  std::vector<String*> sealedNames;  ///< interned member names, in order
};

/// Limits nesting by the room left on the thread's stack: a value nested
/// so deep that less than a safety margin remains raises Error 1023
/// ("Stack overflow occurred.") instead of overflowing.
class AmfDepthGuard {
 public:
  AmfDepthGuard(Toplevel* toplevel);
};

class Amf3Writer : public DataWriter {
 public:
  /// A writer that forwards its bytes to `sink` (big-endian, encoding 3).
  /// `sink` may be null for a subclass that overrides write.
  Amf3Writer(Toplevel* toplevel, DataWriter* sink);
  /// A writer whose bytes go straight into `buffer` (the shared-object
  /// files), written in place rather than through a call per write.
  Amf3Writer(Toplevel* toplevel, TaggedBlockBuffer* buffer);
  ~Amf3Writer() override;

  /// The data-writer primitive: forwards to the buffer or the sink.
  void write(const void* buffer, uint32_t count) override;
  /// Dynamic property of a DynamicPropertyOutput: TypeError 2007 naming
  /// "name" for a null name; else the name in string form and the value.
  virtual void writeDynamicProperty(String* name, ScriptValue value);
  /// Lets a subclass write kinds of objects the base does not know; true
  /// when handled (asked of objects only: null, undefined, booleans,
  /// numbers and strings are the base's).
  virtual bool writeHook(ScriptValue /*value*/) { return false; }
  Toplevel* toplevel() const override { return toplevel_; }

  /// One value with its marker. May run script.
  void writeValue(ScriptValue value);
  /// Sizes the string table for about `count` strings (a hint: it grows
  /// past it as it must).
  void expectStrings(uint32_t count);
  /// RangeError 2006 above 0x1FFFFFFF.
  void writeU29(uint32_t n);
  /// The string form (01 for empty and null).
  void writeString(String* s);
  /// The 0x0A body (after the marker).
  void writeObject(ScriptObject* object);
  /// Reference or length and UTF-8 text of an XML value (after its marker).
  void writeXmlString(ScriptObject* object, String* text);
  /// ArgumentError 2004 "One of the parameters is invalid.".
  [[noreturn]] void throwInvalidValue();

  /// Reference tables: the index, or -1 (the key is a String or object word).
  int32_t findObjectReference(ScriptObject* object) const;
  int32_t addObjectReference(ScriptObject* object);

 protected:
  /// The header and UTF-8 text of a string new to the table.
  void writeStringText(String* key);
  /// writeValue of an object (the marker included). May run script.
  void writeObjectValue(ScriptValue value);
  void writeArray(ArrayObject* array);
  void writeDate(ScriptObject* date);
  void writeByteArray(ScriptObject* bytes);
  void writeDictionary(ScriptObject* dictionary);
  void writeVector(ScriptObject* vector, uint8_t marker);
  void writeMarker(Amf3Marker m);
  void writeDoubleBits(double d);
  void writeFloatBits(float f);
  void writeU32Bits(uint32_t v);
  const Amf3TraitsInfo& traitsFor(ScriptObject* object, int32_t* index);
  bool isFunction(ScriptValue v);

 private:
  /// The writer's own bytes: into the buffer in place, else through write.
  void put(const void* bytes, uint32_t count);
  void putByte(uint8_t byte);
  /// writeU29 with the one-byte form in place.
  void putU29(uint32_t n);

  Toplevel* toplevel_;
  VmCore* core_;
  DataWriter* sink_;
  TaggedBlockBuffer* buffer_ = nullptr;
  AmfValueList held_;  ///< every String and object the tables below point at
  AmfPointerIndex strings_;      ///< interned String to its index
  AmfPointerIndex objects_;
  AmfPointerIndex traitsIndex_;  ///< Traits to its index in traits_
  std::vector<Amf3TraitsInfo> traits_;
  uint32_t objectCount_ = 0;
  Traits* functionTraits_ = nullptr;
  ObjectEncodingClass* encodingClass_ = nullptr;  ///< this Toplevel's; lives as long as it
};

class Amf3Reader : public DataReader {
 public:
  /// A reader that takes its bytes from `source` (big-endian, encoding 3).
  Amf3Reader(Toplevel* toplevel, DataReader* source);
  ~Amf3Reader() override;

  uint32_t available() override;
  void read(void* buffer, uint32_t count) override;
  /// Lets a subclass read kinds the base does not know; true when it stored
  /// the value in `result`.
  virtual bool readHook(uint8_t /*marker*/, ScriptValue* /*result*/) { return false; }
  Toplevel* toplevel() const override { return toplevel_; }

  /// One marker and its value. May run script.
  ScriptValue readValue();
  uint32_t readU29();
  /// A string in string form (not interned).
  String* readString();
  /// Table entries; RangeError 2006 when `index` lies outside the table.
  String* stringReference(uint32_t index);
  ScriptValue objectReference(uint32_t index);
  const Amf3TraitsInfo& traitsReference(uint32_t index);

 protected:
  ScriptValue readXml(uint32_t header);
  ScriptValue readDate(uint32_t header);
  ScriptValue readArray(uint32_t header);
  ScriptValue readByteArray(uint32_t header);
  ScriptValue readObject(uint32_t header);
  ScriptValue readVector(uint32_t header, uint8_t marker);
  ScriptValue readDictionary(uint32_t header);
  double readDoubleBits();
  float readFloatBits();
  uint32_t readU32Bits();
  /// Sets a public property; an error is written to the console and dropped.
  void setPropertyGuarded(ScriptObject* object, String* name, ScriptValue value);
  /// EOFError 2030 unless `count` items of at least `itemSize` bytes can
  /// still follow: what guards every allocation sized by the input.
  void requireInput(uint64_t count, uint32_t itemSize);
  uint32_t addObject(ScriptValue value);

 private:
  Toplevel* toplevel_;
  VmCore* core_;
  DataReader* source_;
  AmfValueList strings_;
  AmfValueList objects_;
  AmfValueList held_;  ///< aliases, names and classes of the traits records
  std::vector<Amf3TraitsInfo> traits_;
};

/// The Toplevel's serialisation entries for the data streams (the
/// DataIOServices readObjectWithEncoding / writeObjectWithEncoding
/// signatures): an encoding below 3 raises ArgumentError 1508 naming
/// "objectEncoding"; otherwise one AMF3 value through a codec made for the
/// call (big-endian, encoding 3).
ScriptValue amf3ReadObjectWithEncoding(Toplevel* toplevel, uint32_t encoding, DataReader& source);
void amf3WriteObjectWithEncoding(Toplevel* toplevel, uint32_t encoding, DataWriter& sink, ScriptValue value);

/// Stores the two entries above in `services` (the others stay as they are).
void fillAmfDataIOServices(DataIOServices& services);

}  // namespace qz
