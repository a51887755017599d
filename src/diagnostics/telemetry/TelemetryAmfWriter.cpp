/*
 * Encodes values as AMF3 bytes, collects them in a buffer and hands them to the sink when the
 * buffer fills or is flushed. Composite writers open a scope, put out a marker, take an object
 * index and then write their contents, often by calling back into the writer for nested values.
 * Repeated strings, traits and keyed objects become short references through the shared tables, so
 * indexes have to be taken in the same order in which a reader will count them. When the outermost
 * scope closes, the object table is emptied, while strings and traits keep their indexes until
 * clearAll.
 */
#include "diagnostics/telemetry/TelemetryAmfWriter.h"

#include <algorithm>
#include <cstring>

#include "diagnostics/telemetry/TelemetryAmfReader.h"

namespace qz::tlm {

namespace {
// AMF3 type markers. The switches in writeValue use the same numbers in decimal: 10 there is
// kObject, 12 is kByteArray.
constexpr uint8_t kNull = 0x01, kFalse = 0x02, kTrue = 0x03, kInteger = 0x04, kDouble = 0x05, kString = 0x06,
                  kObject = 0x0A, kByteArray = 0x0C, kUIntVector = 0x0E;
}

// Builds a std::string from the pointer for the lookup, so null must not get here; writeStringBody
// filters out null and empty text first.
int32_t TelemetryWriteRefs::findString(const char* s) const {
  auto it = strings_.find(s);
  return it == strings_.end() ? -1 : it->second;
}
// Call after a failed find. For a string already present, emplace would keep the old index, yet
// the counter would still move on and shift the indexes that follow.
void TelemetryWriteRefs::addString(const char* s) { strings_.emplace(s, stringCount_++); }
int32_t TelemetryWriteRefs::findTraits(const void* t) const {
  auto it = traits_.find(t);
  return it == traits_.end() ? -1 : it->second;
}
void TelemetryWriteRefs::addTraits(const void* t) { traits_.emplace(t, traitsCount_++); }
int32_t TelemetryWriteRefs::findObject(const void* o) const {
  auto it = objects_.find(o);
  return it == objects_.end() ? -1 : it->second;
}
void TelemetryWriteRefs::addObject(const void* o) { objects_.emplace(o, objectCount_++); }
void TelemetryWriteRefs::clearObjects() {
  objects_.clear();
  objectCount_ = 0;
}
// Restarts all three numberings at 0, so whoever decodes the bytes that follow must start with
// empty tables too.
void TelemetryWriteRefs::clearAll() {
  strings_.clear();
  stringCount_ = 0;
  clearObjects();
  traits_.clear();
  traitsCount_ = 0;
}
// An estimate from bucket counts plus a constant; the entries and the text of the strings are not
// counted.
size_t TelemetryWriteRefs::footprint() const {
  return 8 * (strings_.bucket_count() + traits_.bucket_count() + objects_.bucket_count()) + 168;
}

// Depth of a composite; the value ends when the outermost one closes, also
// on an unwinding abort.
TelemetryAmfWriter::ValueScope::~ValueScope() {
  // A nested scope only lowers the depth, so objects met earlier in the same top-level value can
  // still be referenced. At depth 0 the next value starts numbering objects from 0 again.
  if (--w_.depth_ == 0) {
    ++w_.values_;
    w_.endValue();
  }
}

bool TelemetryAmfWriter::writeMarkerAndReference(uint8_t marker, const void* key) {
  write(&marker, 1);
  if (!key) {
    // A value without a key still uses up an index, because a reader numbers it like any other;
    // without this, later references would point one object too low.
    refs_.reserveObject();
    return true;
  }
  int32_t ref = refs_.findObject(key);
  if (ref >= 0) {
    // A clear low bit marks a reference: index 3 is written as 6. Inline values set that bit in
    // their own header, which the caller writes after a true result.
    writeU29(static_cast<uint32_t>(ref) << 1);
    return false;
  }
  refs_.addObject(key);
  return true;
}

TelemetryAmfWriter::TelemetryAmfWriter(TelemetryWriteRefs& refs, TelemetryAmfSink* sink, uint32_t bufferSize)
    : refs_(refs), sink_(sink), buffer_(bufferSize), configured_(bufferSize) {}

TelemetryAmfWriter::~TelemetryAmfWriter() = default;

// Counts a scalar only outside any scope: an array of three integers adds one to values_, when its
// scope closes, not four.
void TelemetryAmfWriter::scalarDone() {
  if (depth_ == 0) ++values_;
}

void TelemetryAmfWriter::write(const uint8_t* bytes, size_t count) {
  // Subtracting, rather than adding count to used_, cannot overflow as used_ never exceeds the
  // buffer size.
  if (buffer_.size() - used_ >= count) {
    if (count) std::memcpy(buffer_.data() + used_, bytes, count);
    used_ += count;
    return;
  }
  // Earlier bytes must leave first to keep the stream in order. With a 256-byte buffer holding
  // 200, a write of 100 flushes and is then buffered alone, while a write of 300 flushes and goes
  // straight to the sink.
  flush();
  if (count > buffer_.size()) {
    if (sink_) sink_->write(bytes, count);
  } else {
    std::memcpy(buffer_.data(), bytes, count);
    used_ = count;
  }
}

// Without a sink the buffered bytes are dropped, and the buffer is free again either way.
void TelemetryAmfWriter::flush() {
  if (used_ > 0 && sink_) sink_->write(buffer_.data(), used_);
  used_ = 0;
}

void TelemetryAmfWriter::setBufferSize(uint32_t size) {
  configured_ = size;
  uint32_t next = std::clamp(size, kMinBuffer, kMaxBuffer);
  if (next == buffer_.size()) return;
  // Shrinking would cut off bytes beyond the new size, so they are handed over first. Otherwise
  // resize keeps the buffered bytes in place. A request for 100 gives a 256-byte buffer, while
  // configured_ stays 100.
  if (next < buffer_.size() && used_ >= next) flush();
  buffer_.resize(next);
}

// Variable-length integer, high bits first, with 0x80 set on a byte when another follows: 300
// becomes 82 2C. Bits above the 29th are dropped, so lengths and indexes must fit after their flag
// bits are shifted in.
void TelemetryAmfWriter::writeU29(uint32_t v) {
  uint8_t b[4];
  size_t n;
  v &= 0x1FFFFFFF;
  if (v < 0x80) {
    b[0] = uint8_t(v);
    n = 1;
  } else if (v < 0x4000) {
    b[0] = uint8_t((v >> 7) | 0x80);
    b[1] = uint8_t(v & 0x7F);
    n = 2;
  } else if (v < 0x200000) {
    b[0] = uint8_t((v >> 14) | 0x80);
    b[1] = uint8_t(((v >> 7) & 0x7F) | 0x80);
    b[2] = uint8_t(v & 0x7F);
    n = 3;
  } else {
    // The fourth byte has no continuation flag and carries 8 bits, hence shifts of 22, 15 and 8
    // instead of multiples of 7.
    b[0] = uint8_t((v >> 22) | 0x80);
    b[1] = uint8_t(((v >> 15) & 0x7F) | 0x80);
    b[2] = uint8_t(((v >> 8) & 0x7F) | 0x80);
    b[3] = uint8_t(v & 0xFF);
    n = 4;
  }
  write(b, n);
}

void TelemetryAmfWriter::writeBool(bool flag) {
  uint8_t m = flag ? kTrue : kFalse;
  write(&m, 1);
  scalarDone();
}

void TelemetryAmfWriter::writeNull() {
  uint8_t m = kNull;
  write(&m, 1);
  scalarDone();
}

void TelemetryAmfWriter::writeInt64(int64_t v) {
  // Adding 2^28 maps the signed 29-bit range, -268435456 to 268435455, onto 0 to 2^29-1, so one
  // shift tests both ends. -1 passes and is written as FF FF FF FF after the marker; 268435456
  // becomes a double.
  if (((static_cast<uint64_t>(v) + 0x10000000u) >> 29) == 0) {
    uint8_t m = kInteger;
    write(&m, 1);
    writeU29(static_cast<uint32_t>(v) & 0x1FFFFFFF);
    scalarDone();
  } else {
    // writeDouble calls scalarDone itself, so the value is counted once. Integers beyond 2^53 in
    // magnitude may be rounded here.
    writeDouble(static_cast<double>(v));
  }
}

void TelemetryAmfWriter::writeUInt(uint32_t v) { writeUInt64(v); }

void TelemetryAmfWriter::writeUInt64(uint64_t v) {
  // The limit is 2^28-1, not 2^29-1: a larger U29 would be read back as a negative integer.
  if (v <= 0x0FFFFFFF) {
    uint8_t m = kInteger;
    write(&m, 1);
    writeU29(static_cast<uint32_t>(v));
    scalarDone();
  } else {
    writeDouble(static_cast<double>(v));
  }
}

void TelemetryAmfWriter::writeDouble(double v) {
  uint8_t b[9];
  b[0] = kDouble;
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // Shifting the bit pattern puts the most significant byte first whatever the host's byte order.
  for (int i = 0; i < 8; ++i) b[1 + i] = uint8_t(bits >> (56 - 8 * i));
  write(b, 9);
  scalarDone();
}

void TelemetryAmfWriter::writeStringBody(const char* s) {
  // The empty string is always inline with length 0 and never takes a table index. The same single
  // byte, 01, also ends lists of dynamic names and keyed array entries.
  if (!s || !*s) {
    writeU29(1);
    return;
  }
  int32_t i = refs_.findString(s);
  if (i >= 0) {
    writeU29(static_cast<uint32_t>(i) << 1);
    return;
  }
  // A new string gets its index as it is written inline, so a later occurrence is a reference.
  // "abc" has the header 7, that is length 3 shifted left with the low bit set, then three bytes
  // without a terminator.
  refs_.addString(s);
  size_t len = std::strlen(s);
  writeU29(static_cast<uint32_t>((len << 1) | 1));
  write(reinterpret_cast<const uint8_t*>(s), len);
}

void TelemetryAmfWriter::writeString(const char* s) {
  if (!s) {
    writeNull();
    return;
  }
  Scope scope(*this);
  uint8_t m = kString;
  write(&m, 1);
  writeStringBody(s);
}

void TelemetryAmfWriter::writeObject(const TelemetryRecord* record, const void* key) {
  if (!record) {
    writeNull();
    return;
  }
  Scope scope(*this);
  uint8_t m = kObject;
  write(&m, 1);
  int32_t ref = refs_.findObject(key ? key : record);
  if (ref >= 0) {
    writeU29(static_cast<uint32_t>(ref) << 1);
    return;
  }
  // The object's index is settled before its traits and members are written, so nested objects get
  // higher indexes and a cycle back to a keyed object finds its entry. An explicit key wins over
  // the record's own transience.
  if (key) {
    refs_.addObject(key);
  } else if (record->isTransient()) {
    refs_.reserveObject();
  } else {
    refs_.addObject(record);
  }
  const TelemetryTraits& traits = record->traits();
  int32_t t = refs_.findTraits(&traits);
  if (t >= 0) {
    // The low bits 01 mean an inline object with known traits: traits index 2 is written as 9. No
    // class or member names follow.
    writeU29((static_cast<uint32_t>(t) << 2) | 1);
  } else {
    if (traits.isTransient()) {
      refs_.reserveTraits();
    } else {
      refs_.addTraits(&traits);
    }
    uint32_t count = traits.memberCount();
    // The low bits 11 announce inline traits, 0x08 marks dynamic ones, and the sealed member count
    // sits above: two members give 0x23, or 0x2B when dynamic.
    writeU29((count << 4) | 0x03 | (traits.isDynamic() ? 0x08 : 0));
    writeStringBody(traits.className());
    for (uint32_t i = 0; i < count; ++i) writeStringBody(traits.memberName(i));
  }
  // Sealed values carry no names, so the record must write exactly as many as the traits declare,
  // and in that order.
  record->writeMembers(*this);
  if (traits.isDynamic()) {
    // Walking the dynamic names advances a cursor inside the record, so it needs mutable access.
    // Each name must be followed by its value before the next is asked for.
    auto* mutableRecord = const_cast<TelemetryRecord*>(record);
    while (const char* name = mutableRecord->nextDynamicName()) {
      writeStringBody(name);
      mutableRecord->writeDynamicValue(*this);
    }
    writeU29(1);
  }
}

void TelemetryAmfWriter::writeByteArray(const uint8_t* bytes, uint32_t count) {
  Scope scope(*this);
  uint8_t m = kByteArray;
  write(&m, 1);
  // The caller's memory may hold other data at the same address later.
  refs_.reserveObject();
  writeU29((count << 1) | 1);
  write(bytes, count);
}

void TelemetryAmfWriter::writeUIntVector(const uint32_t* values, uint32_t count, bool fixed) {
  Scope scope(*this);
  uint8_t m = kUIntVector;
  write(&m, 1);
  refs_.reserveObject();
  writeU29((count << 1) | 1);
  // The fixed-length flag stands between the count and the elements, which follow as bare 4-byte
  // big-endian words without markers.
  uint8_t f = fixed ? 1 : 0;
  write(&f, 1);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b[4] = {uint8_t(values[i] >> 24), uint8_t(values[i] >> 16), uint8_t(values[i] >> 8), uint8_t(values[i])};
    write(b, 4);
  }
}

namespace {

// A generic object read from a stream, written again with its traits.
class ValueTraits final : public TelemetryTraits {
 public:
  explicit ValueTraits(const TelemetryReadTraits& t) : t_(t) {}
  const char* className() const override { return t_.className.c_str(); }
  uint32_t memberCount() const override { return static_cast<uint32_t>(t_.members.size()); }
  const char* memberName(uint32_t i) const override { return i < t_.members.size() ? t_.members[i].c_str() : nullptr; }
  bool isDynamic() const override { return t_.dynamic; }
  // Its address is not the stream's traits identity: a fresh index each time.
  bool isTransient() const override { return true; }

 private:
  const TelemetryReadTraits& t_;
};

// Adapter that lets writeObject handle a decoded object. The member list holds the sealed members
// first, in traits order, and the dynamic ones after them.
class ValueRecord final : public TelemetryRecord {
 public:
  explicit ValueRecord(const TelemetryObjectValue& o) : o_(o), traits_(*o.traits) {}
  const TelemetryTraits& traits() const override { return traits_; }
  void writeMembers(TelemetryAmfWriter& w) const override {
    for (size_t i = 0; i < o_.traits->members.size() && i < o_.members.size(); ++i) w.writeValue(o_.members[i].second);
  }
  const char* nextDynamicName() override {
    // With two sealed members out of three, the first call returns the name at index 2 and the
    // second returns null. current_ remembers the entry because next_ has already moved on when
    // the value is written.
    size_t i = o_.traits->members.size() + next_;
    if (i >= o_.members.size()) return nullptr;
    current_ = i;
    ++next_;
    return o_.members[i].first.c_str();
  }
  void writeDynamicValue(TelemetryAmfWriter& w) override { w.writeValue(o_.members[current_].second); }

 private:
  const TelemetryObjectValue& o_;
  ValueTraits traits_;
  size_t next_ = 0, current_ = 0;
};

void bigEndian(TelemetryAmfWriter& w, uint64_t v, int bytes) {
  uint8_t b[8];
  for (int i = 0; i < bytes; ++i) b[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
  w.write(b, size_t(bytes));
}

}  // namespace

void TelemetryAmfWriter::writeValue(const TelemetryValue& v) {
  switch (v.type) {
    case 0:
    case 1:
      writeNull();
      return;
    case 2:
    case 3:
      writeBool(v.type == 3);
      return;
    case 4:
      writeInt(v.i);
      return;
    case 5:
      writeDouble(v.d);
      return;
    case 6:
      writeString(v.s.c_str());
      return;
    case 10: {
      // Known by the object itself: a second meeting, or a cycle, is a reference.
      TelemetryObjectValue* object = v.object.get();
      if (!object || !object->traits) {
        writeNull();
        return;
      }
      // The adapter is a temporary on the stack, so the decoded object's address is passed as the
      // key; the adapter's own address could not identify it later.
      ValueRecord r(*object);
      writeObject(&r, object);
      return;
    }
    // These types share the path below the switch, where the marker comes from the composite
    // itself.
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
      break;
    default:
      writeNull();
      return;
  }
  TelemetryShared* shared = v.composite.get();
  if (!shared) {
    writeNull();
    return;
  }
  Scope scope(*this);
  uint8_t m = shared->marker();
  write(&m, 1);
  // The same value object again (or inside itself) is a reference.
  const int32_t ref = refs_.findObject(shared);
  if (ref >= 0) {
    writeU29(static_cast<uint32_t>(ref) << 1);
    return;
  }
  // Entered before its contents are written, so an array that contains itself meets its own index
  // instead of recursing without end.
  refs_.addObject(shared);
  uint64_t bits;
  switch (m) {
    case 8: {
      writeU29(1);
      const double ms = static_cast<TelemetryDate*>(shared)->ms();
      std::memcpy(&bits, &ms, 8);
      bigEndian(*this, bits, 8);
      break;
    }
    case 7:
    case 11: {
      const std::string& text = static_cast<TelemetryXml*>(shared)->text();
      // The text goes inline with its byte length and never enters the string table.
      writeU29(static_cast<uint32_t>((text.size() << 1) | 1));
      write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      break;
    }
    case 12: {
      const std::vector<uint8_t>& bytes = static_cast<TelemetryByteArray*>(shared)->data();
      writeU29(static_cast<uint32_t>((bytes.size() << 1) | 1));
      write(bytes.data(), bytes.size());
      break;
    }
    case 9: {
      const auto* array = static_cast<TelemetryArray*>(shared);
      // The header holds the dense count alone. Keyed pairs come next, an empty key closes them,
      // and then the dense elements follow.
      writeU29((array->denseCount() << 1) | 1);
      for (const auto& [key, value] : array->pairs()) {
        writeStringBody(key.c_str());
        writeValue(value);
      }
      writeU29(1);
      for (const TelemetryValue& e : array->dense()) writeValue(e);
      break;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
      const auto* vector = static_cast<TelemetryVector*>(shared);
      writeU29(static_cast<uint32_t>((vector->count() << 1) | 1));
      const uint8_t fixed = vector->fixed() ? 1 : 0;
      write(&fixed, 1);
      if (m == 16) {
        // Object vectors name their element type before the elements; "*" stands in when there is
        // no name.
        writeStringBody(vector->typeName().empty() ? "*" : vector->typeName().c_str());
        for (const TelemetryValue& e : vector->elements()) writeValue(e);
      } else {
        for (double n : vector->numbers()) {
          if (m == 15) {
            std::memcpy(&bits, &n, 8);
            bigEndian(*this, bits, 8);
          } else {
            // Going through int64_t lets one path serve both 32-bit kinds: -1.0 gives FF FF FF FF,
            // and so does 4294967295.0.
            bigEndian(*this, static_cast<uint32_t>(static_cast<int64_t>(n)), 4);
          }
        }
      }
      break;
    }
    case 17: {
      const auto* dictionary = static_cast<TelemetryDictionary*>(shared);
      writeU29(static_cast<uint32_t>((dictionary->entries().size() << 1) | 1));
      const uint8_t weak = dictionary->weakKeys() ? 1 : 0;
      write(&weak, 1);
      for (const auto& [key, value] : dictionary->entries()) {
        writeValue(key);
        writeValue(value);
      }
      break;
    }
    default:
      break;
  }
}

// Same layout as writeUIntVector, but with 8-byte big-endian doubles as elements: 1.0 is 3F F0
// followed by six zero bytes.
void TelemetryAmfWriter::writeDoubleVector(const double* values, uint32_t count, bool fixed) {
  Scope scope(*this);
  uint8_t m = 0x0F;  // vector of Number
  write(&m, 1);
  refs_.reserveObject();
  writeU29((count << 1) | 1);
  uint8_t f = fixed ? 1 : 0;
  write(&f, 1);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], 8);
    uint8_t b[8];
    for (int k = 0; k < 8; ++k) b[k] = uint8_t(bits >> (56 - 8 * k));
    write(b, 8);
  }
}

}  // namespace qz::tlm
