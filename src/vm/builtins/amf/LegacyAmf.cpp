// The AMF0 codec of the legacy script layer's values.
#include "vm/builtins/amf/LegacyAmf.h"

#include <cmath>
#include <string>

namespace qz {

namespace {

constexpr int32_t kMaxPrototypeChain = 256;

bool isIndexName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

/// Keeps the nesting count right on every way out.
class DepthScope {
 public:
  explicit DepthScope(int32_t* depth) : depth_(depth) { ++*depth_; }
  ~DepthScope() { --*depth_; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;

 private:
  int32_t* depth_;
};

}  // namespace

LegacyAmfCodec::LegacyAmfCodec(LegacyAmfHost* host, uint32_t objectEncoding)
    : host_(host), objectEncoding_(objectEncoding), writing_(true) {}

LegacyAmfCodec::LegacyAmfCodec(const uint8_t* data, int32_t length, LegacyAmfHost* host, uint32_t objectEncoding)
    : buffer_(data, length), host_(host), objectEncoding_(objectEncoding), writing_(false) {}

LegacyAmfCodec* LegacyAmfCodec::fromBuffer(const uint8_t* data, int32_t length, LegacyAmfHost* host,
                                           uint32_t objectEncoding) {
  return new LegacyAmfCodec(data, length, host, objectEncoding);
}

LegacyAmfCodec::~LegacyAmfCodec() { clearReferences(); }

void LegacyAmfCodec::clearReferences() {
  for (LegacyAmfObject* o : references_) o->amfReference = -1;
  references_.clear();
}

void LegacyAmfCodec::addReference(LegacyAmfObject* object) {
  object->amfReference = static_cast<int32_t>(references_.size());
  references_.push_back(object);
}

bool LegacyAmfCodec::hasNonIndexMember(LegacyAmfObject* array) {
  for (LegacyAmfMember& m : array->members()) {
    if (m.hidden || host_->isFunction(m.value)) continue;
    if (!isIndexName(m.name)) return true;
  }
  return false;
}

// ---- markers ----------------------------------------------------------------------------

uint8_t LegacyAmfCodec::markerFor(const LegacyAmfValue& value) {
  using Kind = LegacyAmfValue::Kind;
  switch (value.kind) {
    case Kind::Number: return static_cast<uint8_t>(Amf0Marker::Number);
    case Kind::Undefined:
    case Kind::DisplayObject: return static_cast<uint8_t>(Amf0Marker::Undefined);
    case Kind::Null: return static_cast<uint8_t>(Amf0Marker::Null);
    case Kind::Boolean: return static_cast<uint8_t>(Amf0Marker::Boolean);
    case Kind::Other: return static_cast<uint8_t>(Amf0Marker::Unsupported);
    case Kind::String:
      return static_cast<uint8_t>(value.text.size() < 65536 ? Amf0Marker::String : Amf0Marker::LongString);
    case Kind::Object: break;
  }
  LegacyAmfObject* o = value.object;
  if (!o) return static_cast<uint8_t>(Amf0Marker::Null);
  if (o->amfReference >= 0) return static_cast<uint8_t>(Amf0Marker::Reference);
  switch (o->kind()) {
    case LegacyAmfObject::Kind::Plain: {
      LegacyAmfValue ctor;
      if (!o->getOwn("constructor", &ctor)) o->getOwn("__constructor__", &ctor);
      if (host_->isFunction(ctor) && !host_->registeredClassName(ctor).empty())
        return static_cast<uint8_t>(Amf0Marker::TypedObject);
      return static_cast<uint8_t>(Amf0Marker::Object);
    }
    case LegacyAmfObject::Kind::Array:
      return static_cast<uint8_t>(objectEncoding_ != 0 && !hasNonIndexMember(o) ? Amf0Marker::StrictArray
                                                                                 : Amf0Marker::EcmaArray);
    case LegacyAmfObject::Kind::Date: return static_cast<uint8_t>(Amf0Marker::Date);
    case LegacyAmfObject::Kind::XmlDocument: return static_cast<uint8_t>(Amf0Marker::XmlDocument);
    case LegacyAmfObject::Kind::Bridged: return static_cast<uint8_t>(Amf0Marker::Amf3);
    case LegacyAmfObject::Kind::Other: break;
  }
  return static_cast<uint8_t>(Amf0Marker::Unsupported);
}

// ---- values -----------------------------------------------------------------------------

void LegacyAmfCodec::transferString(std::string& text, uint8_t marker) {
  int32_t kind = marker == static_cast<uint8_t>(Amf0Marker::LongString) ? TaggedBlockBuffer::kLongString
                                                                        : TaggedBlockBuffer::kShortString;
  if (writing_) {
    buffer_.writeStringBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), kind);
  } else {
    text = buffer_.readString(kind);
  }
}

uint8_t LegacyAmfCodec::transferValue(LegacyAmfValue& value, std::string* name, bool withName) {
  std::string scratch;
  if (withName) transferString(name ? *name : scratch, static_cast<uint8_t>(Amf0Marker::String));
  uint8_t marker;
  if (writing_) {
    marker = markerFor(value);
    bool complex = marker == 0x03 || marker == 0x08 || marker == 0x0A || marker == 0x10 || marker == 0x0F;
    if (complex && depth_ >= kMaxDepth) marker = static_cast<uint8_t>(Amf0Marker::Unsupported);
    // The base leaves bridged values out entirely; a subclass writes 0x11.
    if (marker == static_cast<uint8_t>(Amf0Marker::Amf3)) {
      transferAmf3Value(value);
      return marker;
    }
    buffer_.writeByte(marker);
  } else {
    marker = static_cast<uint8_t>(buffer_.readByte());
    if (buffer_.underflow()) return static_cast<uint8_t>(Amf0Marker::ObjectEnd);
  }
  switch (static_cast<Amf0Marker>(marker)) {
    case Amf0Marker::Number:
      if (writing_) {
        buffer_.writeDouble(value.number);
      } else {
        value = LegacyAmfValue::ofNumber(buffer_.readDouble());
      }
      break;
    case Amf0Marker::Boolean:
      if (writing_) {
        buffer_.writeByte(value.boolean ? 1 : 0);
      } else {
        value = LegacyAmfValue::ofBoolean(buffer_.readByte() != 0);
      }
      break;
    case Amf0Marker::String:
    case Amf0Marker::LongString:
    case Amf0Marker::MovieClip:
      if (writing_) {
        transferString(value.text, marker);
      } else {
        std::string text;
        transferString(text, marker);
        value = LegacyAmfValue::ofString(std::move(text));
      }
      break;
    case Amf0Marker::Null:
      if (!writing_) value = LegacyAmfValue::null();
      break;
    case Amf0Marker::Undefined:
    case Amf0Marker::Unsupported:
      if (!writing_) value = LegacyAmfValue::undefined();
      break;
    case Amf0Marker::Reference:
      if (writing_) {
        buffer_.writeU16(static_cast<uint32_t>(value.object->amfReference) & 0xFFFF);
      } else {
        uint32_t index = buffer_.readU16();
        // An index outside the list leaves the value as it was.
        if (!buffer_.underflow() && index < references_.size()) value = LegacyAmfValue::ofObject(references_[index]);
      }
      break;
    case Amf0Marker::Object:
    case Amf0Marker::EcmaArray:
    case Amf0Marker::StrictArray:
      transferObject(value, marker);
      break;
    case Amf0Marker::TypedObject:
      transferTypedObject(value, marker);
      break;
    case Amf0Marker::Date:
      transferDate(value);
      break;
    case Amf0Marker::XmlDocument:
      transferXml(value);
      break;
    case Amf0Marker::Amf3:
      transferAmf3Value(value);
      break;
    default:
      // 0x09 ends a member list; any other marker is not read.
      break;
  }
  return marker;
}

uint8_t LegacyAmfCodec::transferMember(LegacyAmfMember& member, bool clearAfter) {
  uint8_t marker = transferValue(member.value, &member.name, true);
  if (clearAfter) clearReferences();
  return marker;
}

uint8_t LegacyAmfCodec::transferMessageValue(LegacyAmfValue& value, bool clearAfter) {
  uint8_t marker = transferValue(value, nullptr, false);
  if (clearAfter) clearReferences();
  return marker;
}

void LegacyAmfCodec::transferTypedObject(LegacyAmfValue& value, uint8_t marker) { transferObject(value, marker); }

// ---- objects ----------------------------------------------------------------------------

void LegacyAmfCodec::writeMembers(LegacyAmfObject* object) {
  // The object, then its prototype chain; each name once, the nearest wins.
  std::vector<std::string> written;
  int32_t level = 0;
  for (LegacyAmfObject* o = object; o && level < kMaxPrototypeChain; o = o->prototype(), ++level) {
    for (LegacyAmfMember& m : o->members()) {
      if (m.hidden || host_->isFunction(m.value)) continue;
      bool seen = false;
      for (const std::string& w : written) {
        if (host_->sameName(w, m.name)) {
          seen = true;
          break;
        }
      }
      if (seen) continue;
      written.push_back(m.name);
      transferValue(m.value, &m.name, true);
    }
  }
  buffer_.writeU16(0);
  buffer_.writeByte(static_cast<uint8_t>(Amf0Marker::ObjectEnd));
}

void LegacyAmfCodec::readMembers(LegacyAmfObject* object) {
  while (!buffer_.underflow()) {
    std::string name;
    LegacyAmfValue member;
    uint8_t marker = transferValue(member, &name, true);
    if (marker == static_cast<uint8_t>(Amf0Marker::ObjectEnd)) break;
    if (!name.empty()) object->put(name, member);
  }
}

void LegacyAmfCodec::transferObject(LegacyAmfValue& value, uint8_t marker) {
  DepthScope scope(&depth_);
  bool isArray = marker == static_cast<uint8_t>(Amf0Marker::EcmaArray) ||
                 marker == static_cast<uint8_t>(Amf0Marker::StrictArray);
  bool strict = marker == static_cast<uint8_t>(Amf0Marker::StrictArray);
  bool typed = marker == static_cast<uint8_t>(Amf0Marker::TypedObject);
  if (writing_) {
    LegacyAmfObject* o = value.object;
    // 1. The next reference index.
    addReference(o);
    // 2. Array length or class name.
    uint32_t length = 0;
    if (isArray) {
      LegacyAmfValue l;
      if (o->getOwn("length", &l) && l.kind == LegacyAmfValue::Kind::Number && l.number > 0 &&
          l.number <= 4294967295.0)
        length = static_cast<uint32_t>(l.number);
      buffer_.writeU32(length);
    } else if (typed) {
      LegacyAmfValue ctor;
      if (!o->getOwn("constructor", &ctor)) o->getOwn("__constructor__", &ctor);
      std::string name = host_->registeredClassName(ctor);
      transferString(name, static_cast<uint8_t>(Amf0Marker::String));
    }
    // 3. Strict arrays: the values by index, no names, no end.
    if (strict) {
      for (uint32_t i = 0; i < length; ++i) {
        LegacyAmfValue element;
        bool present = false;
        std::string key = std::to_string(i);
        for (LegacyAmfMember& m : o->members()) {
          if (m.name == key) {
            present = !m.hidden && !host_->isFunction(m.value);
            element = m.value;
            break;
          }
        }
        if (!present) {
          buffer_.writeByte(static_cast<uint8_t>(Amf0Marker::Undefined));
          continue;
        }
        transferValue(element, nullptr, false);
      }
      return;
    }
    // 4. Members along the prototype chain, then the end.
    writeMembers(o);
    return;
  }
  if (depth_ > kMaxDepth) {
    // Hostile nesting: stop reading instead of recursing further.
    buffer_.setUnderflow();
    value = LegacyAmfValue::undefined();
    return;
  }
  // 1. The new object.
  LegacyAmfObject* o = nullptr;
  LegacyAmfValue classFunction;
  bool registered = false;
  uint32_t length = 0;
  if (isArray) {
    length = buffer_.readU32();
    // Each strict element takes at least a marker byte: never promise more
    // elements than the rest of the input can hold.
    if (strict && length > static_cast<uint32_t>(buffer_.remaining())) length = buffer_.remaining();
    o = host_->newArray(length);
  } else if (typed) {
    std::string name;
    transferString(name, static_cast<uint8_t>(Amf0Marker::String));
    registered = host_->findRegisteredClass(name, &classFunction);
    if (registered) {
      o = host_->newBareObject();
      host_->bindToClass(o, classFunction);
    } else {
      o = host_->swfVersion() > 7 ? host_->newObject() : host_->newBareObject();
    }
  } else {
    o = host_->newObject();
  }
  value = LegacyAmfValue::ofObject(o);
  // 2. Its reference number.
  addReference(o);
  // 3-4. The values.
  if (strict) {
    for (uint32_t i = 0; i < length && !buffer_.underflow(); ++i) {
      LegacyAmfValue element;
      transferValue(element, nullptr, false);
      if (buffer_.underflow()) break;
      o->put(std::to_string(i), element);
    }
  } else {
    readMembers(o);
  }
  // 5. A registered class constructs the object last.
  if (registered && host_->constructWithClass(o, classFunction)) host_->requestScreenUpdate();
}

void LegacyAmfCodec::transferDate(LegacyAmfValue& value) {
  if (writing_) {
    double t = value.object ? value.object->time() : 0;
    if (std::isnan(t)) t = 0;
    buffer_.writeDouble(t);
    buffer_.writeU16(static_cast<uint32_t>(static_cast<int16_t>(host_->timeZoneOffsetMinutes(t))) & 0xFFFF);
    return;
  }
  double t = buffer_.readDouble();
  buffer_.readU16();  // the zone offset is not needed to restore the instant
  LegacyAmfObject* o = host_->newDate();
  if (!o) return;
  if (o->kind() == LegacyAmfObject::Kind::Date) o->setTime(t);
  value = LegacyAmfValue::ofObject(o);
}

void LegacyAmfCodec::transferXml(LegacyAmfValue& value) {
  if (writing_) {
    addReference(value.object);
    std::string text = value.object->xmlText();
    transferString(text, static_cast<uint8_t>(Amf0Marker::LongString));
    return;
  }
  LegacyAmfObject* o = host_->newXmlDocument();
  std::string text;
  transferString(text, static_cast<uint8_t>(Amf0Marker::LongString));
  if (!o) return;
  o->parseXml(text);
  value = LegacyAmfValue::ofObject(o);
}

// ---- shared objects ----------------------------------------------------------------------

namespace {

/// Members the shared-object layouts carry: hidden ones only while
/// undefined, never functions.
bool carriesMember(LegacyAmfHost* host, const LegacyAmfMember& m) {
  if (host->isFunction(m.value)) return false;
  return !m.hidden || m.value.kind == LegacyAmfValue::Kind::Undefined;
}

}  // namespace

bool LegacyAmfCodec::writeSharedObjectData(LegacyAmfSharedObject* so, bool clearAfter) {
  LegacyAmfObject* data = so->data();
  if (!data) return false;
  buffer_.writeU32(so->version());
  addReference(data);
  bool any = false;
  for (LegacyAmfMember& m : data->members()) {
    if (!carriesMember(host_, m)) continue;
    transferValue(m.value, &m.name, true);
    buffer_.writeByte(so->keepsNoState() ? 0 : m.state);
    any = true;
  }
  if (clearAfter) clearReferences();
  return any;
}

void LegacyAmfCodec::readSharedObjectData(LegacyAmfSharedObject* so, int32_t end, bool clearAfter) {
  so->setVersion(buffer_.readU32());
  LegacyAmfObject* data = so->data();
  if (data) addReference(data);
  while (!buffer_.underflow() && buffer_.position() < end) {
    std::string name;
    LegacyAmfValue member;
    uint8_t marker = transferValue(member, &name, true);
    if (marker == static_cast<uint8_t>(Amf0Marker::ObjectEnd) || buffer_.underflow()) break;
    uint32_t state = buffer_.readByte();
    if ((state & 1) && !so->keepsNoState()) so->markChanged();
    if (data && !name.empty()) {
      data->put(name, member);
      data->setMemberState(name, (state & 3) ? 1 : 0);
    }
  }
  if (clearAfter) clearReferences();
}

void LegacyAmfCodec::writeSharedObjectChanges(LegacyAmfSharedObject* so, bool clearAfter) {
  LegacyAmfObject* data = so->data();
  if (!data) return;
  for (LegacyAmfMember& m : data->members()) {
    if (!carriesMember(host_, m)) continue;
    if (!(m.state & 1) || (m.state & 2)) continue;
    data->setMemberState(m.name, 2);
    bool removal = m.value.kind == LegacyAmfValue::Kind::Undefined || m.value.kind == LegacyAmfValue::Kind::Null;
    buffer_.writeByte(removal ? 10 : 3);
    int32_t lengthAt = buffer_.position();
    buffer_.writeU32(0);
    if (removal) {
      transferString(m.name, static_cast<uint8_t>(Amf0Marker::String));
    } else {
      transferValue(m.value, &m.name, true);
    }
    int32_t end = buffer_.position();
    buffer_.setPosition(lengthAt);
    buffer_.writeU32(static_cast<uint32_t>(end - lengthAt - 4));
    buffer_.setPosition(end);
    if (clearAfter) clearReferences();
  }
}

}  // namespace qz
