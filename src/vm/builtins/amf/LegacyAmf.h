#pragma once
// LegacyAmfCodec: AMF0, the encoding of the older script layer's values
// (network messages, shared-object files). One codec works in one
// direction, fixed when it is made: a writing codec owns a growing
// TaggedBlockBuffer, a reading codec works over given bytes. Each transfer
// operation is written once for both directions: it writes the value when
// writing and reads into it otherwise.
//
// The values come from the legacy script layer, which lives above the VM;
// the codec sees them only through the narrow interfaces below
// (LegacyAmfObject, LegacyAmfHost), which that layer implements.
//
// AMF0 (all numbers big-endian):
//   00 number (double) | 01 boolean (byte) | 02 string (u16 count) |
//   03 object (members, then u16 0 and 09) | 04 movie clip (read as string) |
//   05 null | 06 undefined | 07 reference (u16) | 08 ECMA array (u32 count,
//   members, end) | 09 object end | 0A strict array (u32 count, values) |
//   0B date (double, s16 zone offset in minutes) | 0C long string (u32) |
//   0D unsupported | 0F XML document (u32 count) | 10 typed object (u16
//   class name, members, end) | 11 switch to AMF3 (one AMF3 value)
//   A member is a u16-length name, a marker and its body.
//
// Reading never throws on short input: the buffer's underflow flag stops the
// member loops and values read after the end are zero, empty or unchanged.
// Nesting deeper than kMaxDepth is read as undefined and written as
// unsupported (0x0D), so hostile or cyclic input cannot exhaust the stack.
// Used on the thread that owns the values.

#include <cstdint>
#include <string>
#include <vector>

#include "vm/builtins/amf/TaggedBlock.h"

namespace qz {

class LegacyAmfObject;

/// AMF0 markers.
enum class Amf0Marker : uint8_t {
  Number = 0x00,
  Boolean = 0x01,
  String = 0x02,
  Object = 0x03,
  MovieClip = 0x04,
  Null = 0x05,
  Undefined = 0x06,
  Reference = 0x07,
  EcmaArray = 0x08,
  ObjectEnd = 0x09,
  StrictArray = 0x0A,
  Date = 0x0B,
  LongString = 0x0C,
  Unsupported = 0x0D,
  XmlDocument = 0x0F,
  TypedObject = 0x10,
  Amf3 = 0x11,
};

/// A value of the legacy layer as the codec sees it.
struct LegacyAmfValue {
  enum class Kind : uint8_t {
    Undefined,
    Null,
    Boolean,
    Number,
    String,
    Object,
    DisplayObject,  ///< a reference to a display object: travels as undefined
    Other,          ///< any other special value: travels as unsupported
  };
  Kind kind = Kind::Undefined;
  bool boolean = false;
  double number = 0;
  std::string text;                 ///< bytes in the content's encoding
  LegacyAmfObject* object = nullptr;

  static LegacyAmfValue undefined() { return {}; }
  static LegacyAmfValue null() { return of(Kind::Null); }
  static LegacyAmfValue ofBoolean(bool b) {
    LegacyAmfValue v = of(Kind::Boolean);
    v.boolean = b;
    return v;
  }
  static LegacyAmfValue ofNumber(double d) {
    LegacyAmfValue v = of(Kind::Number);
    v.number = d;
    return v;
  }
  static LegacyAmfValue ofString(std::string s) {
    LegacyAmfValue v = of(Kind::String);
    v.text = std::move(s);
    return v;
  }
  static LegacyAmfValue ofObject(LegacyAmfObject* o) {
    LegacyAmfValue v = of(Kind::Object);
    v.object = o;
    return v;
  }
  static LegacyAmfValue of(Kind k) {
    LegacyAmfValue v;
    v.kind = k;
    return v;
  }
};

/// One member of an object in slot order.
struct LegacyAmfMember {
  std::string name;
  LegacyAmfValue value;
  bool hidden = false;  ///< hidden from enumeration
  uint8_t state = 0;    ///< shared-object state bits (bit 0 changed, bit 1 sent)
};

/// An object of the legacy layer.
class LegacyAmfObject {
 public:
  enum class Kind : uint8_t { Plain, Array, Date, XmlDocument, Bridged, Other };
  virtual ~LegacyAmfObject() = default;

  virtual Kind kind() const = 0;
  /// Own members in slot order.
  virtual std::vector<LegacyAmfMember> members() = 0;
  /// The own member `name`, or false.
  virtual bool getOwn(const std::string& name, LegacyAmfValue* out) = 0;
  /// The layer's full store (watchers and setters included).
  virtual void put(const std::string& name, const LegacyAmfValue& value) = 0;
  /// The member's shared-object state (read and written by the codec).
  virtual void setMemberState(const std::string& /*name*/, uint8_t /*state*/) {}
  /// The prototype link, or null.
  virtual LegacyAmfObject* prototype() = 0;
  /// Dates: the time value (NaN when none) and its setter.
  virtual double time() { return 0; }
  virtual void setTime(double /*t*/) {}
  /// XML documents: the string form, and parsing text into the document.
  virtual std::string xmlText() { return {}; }
  virtual void parseXml(const std::string& /*text*/) {}

  /// The AMF reference index the codec gave this object, -1 when none.
  int32_t amfReference = -1;
};

/// What the codec needs of the legacy layer and the player around it.
class LegacyAmfHost {
 public:
  virtual ~LegacyAmfHost() = default;
  /// A new plain object with the global Object function called on it.
  virtual LegacyAmfObject* newObject() = 0;
  /// A new plain object without that call (typed objects).
  virtual LegacyAmfObject* newBareObject() = 0;
  /// A new array of the given length.
  virtual LegacyAmfObject* newArray(uint32_t length) = 0;
  /// A new object made by calling the global Date function as a
  /// constructor with no arguments (may be something else than a date).
  virtual LegacyAmfObject* newDate() = 0;
  /// A new object made by calling the global XML function on a plain object.
  virtual LegacyAmfObject* newXmlDocument() = 0;
  /// The name a class function was registered under in the registry of
  /// named classes of the current security context; empty when none.
  virtual std::string registeredClassName(const LegacyAmfValue& function) = 0;
  /// The registered class function of `name`, or false.
  virtual bool findRegisteredClass(const std::string& name, LegacyAmfValue* function) = 0;
  /// Sets `constructor` and `__proto__` (hidden, undeletable) on a typed
  /// object of a registered class.
  virtual void bindToClass(LegacyAmfObject* object, const LegacyAmfValue& function) = 0;
  /// Calls the class function on the object as its constructor (no
  /// arguments); true when the call changed the display.
  virtual bool constructWithClass(LegacyAmfObject* object, const LegacyAmfValue& function) = 0;
  /// Whether a value is a function.
  virtual bool isFunction(const LegacyAmfValue& value) = 0;
  /// Whether two member names are the same under the content's case rule.
  virtual bool sameName(const std::string& a, const std::string& b) { return a == b; }
  /// The SWF version of the content.
  virtual int32_t swfVersion() { return 10; }
  /// Minutes of UTC minus local time (daylight saving included) at `time`.
  virtual int32_t timeZoneOffsetMinutes(double /*time*/) { return 0; }
  /// Asks for a screen update.
  virtual void requestScreenUpdate() {}
};

/// The shared-object side of the shared-object layouts.
class LegacyAmfSharedObject {
 public:
  virtual ~LegacyAmfSharedObject() = default;
  /// The `data` member (null when it is not an object).
  virtual LegacyAmfObject* data() = 0;
  virtual uint32_t version() = 0;
  virtual void setVersion(uint32_t version) = 0;
  /// Marked to keep no member states.
  virtual bool keepsNoState() = 0;
  virtual void markChanged() = 0;
};

class LegacyAmfCodec {
 public:
  /// Nesting at which values stop being followed.
  static constexpr int32_t kMaxDepth = 512;

  /// A writing codec over a new empty buffer.
  LegacyAmfCodec(LegacyAmfHost* host, uint32_t objectEncoding);
  /// A reading codec over `length` bytes the caller keeps alive.
  static LegacyAmfCodec* fromBuffer(const uint8_t* data, int32_t length, LegacyAmfHost* host, uint32_t objectEncoding);
  /// Clears the references of every object met.
  virtual ~LegacyAmfCodec();
  LegacyAmfCodec(const LegacyAmfCodec&) = delete;
  LegacyAmfCodec& operator=(const LegacyAmfCodec&) = delete;

  bool isWriting() const { return writing_; }
  TaggedBlockBuffer& buffer() { return buffer_; }
  uint32_t objectEncoding() const { return objectEncoding_; }

  /// The core transfer: writes `value` (with `name` first when `withName`)
  /// or reads into them; returns the marker.
  uint8_t transferValue(LegacyAmfValue& value, std::string* name, bool withName);
  /// Name and value of one member.
  uint8_t transferMember(LegacyAmfMember& member, bool clearAfter);
  /// One unnamed value.
  uint8_t transferMessageValue(LegacyAmfValue& value, bool clearAfter);
  /// Sets the reference field of every listed object back to -1.
  void clearReferences();
  uint32_t referenceCount() const { return static_cast<uint32_t>(references_.size()); }

  /// Shared-object data: the u32 version, then the data object's members
  /// each with a state byte. Writing: false when nothing was written.
  bool writeSharedObjectData(LegacyAmfSharedObject* so, bool clearAfter);
  /// Reads the same up to `end` (a buffer position) or an end marker.
  void readSharedObjectData(LegacyAmfSharedObject* so, int32_t end, bool clearAfter);
  /// Change records of the members changed and not yet sent.
  virtual void writeSharedObjectChanges(LegacyAmfSharedObject* so, bool clearAfter);

 protected:
  LegacyAmfCodec(const uint8_t* data, int32_t length, LegacyAmfHost* host, uint32_t objectEncoding);
  /// A value bridged from the newer script layer (marker 0x11). The base
  /// writes nothing and reads nothing.
  virtual void transferAmf3Value(LegacyAmfValue& /*value*/) {}
  virtual void transferTypedObject(LegacyAmfValue& value, uint8_t marker);
  virtual void transferXml(LegacyAmfValue& value);

  void transferObject(LegacyAmfValue& value, uint8_t marker);
  void transferDate(LegacyAmfValue& value);
  void transferString(std::string& text, uint8_t marker);
  void addReference(LegacyAmfObject* object);
  bool hasNonIndexMember(LegacyAmfObject* array);

 private:
  uint8_t markerFor(const LegacyAmfValue& value);
  void writeMembers(LegacyAmfObject* object);
  void readMembers(LegacyAmfObject* object);

  TaggedBlockBuffer buffer_;
  LegacyAmfHost* host_;
  std::vector<LegacyAmfObject*> references_;  ///< objects met, by reference number
  uint32_t objectEncoding_;
  bool writing_;
  int32_t depth_ = 0;
};

}  // namespace qz
