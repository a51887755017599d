// AMF3 property records of script shared objects.
#include "storage/sharedobject/SharedObjectRecords.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "storage/sharedobject/SharedObjectFile.h"
#include "player/PlayerAmf0.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/OwnPropertyWalk.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

constexpr uint8_t kAmf0ObjectEnd = 9;

/// An AMF3 writer whose bytes go straight into the file image.
class RecordWriter : public Amf3Writer {
 public:
  RecordWriter(Toplevel* toplevel, TaggedBlockBuffer& buffer) : Amf3Writer(toplevel, &buffer) {}
  using Amf3Writer::isFunction;
};

/// An AMF3 reader over the records of one block; reading past the block
/// raises EOFError like any short stream.
class RecordReader : public Amf3Reader {
 public:
  RecordReader(Toplevel* toplevel, const uint8_t* bytes, size_t length)
      : Amf3Reader(toplevel, nullptr), bytes_(bytes), length_(length) {}
  uint32_t available() override { return static_cast<uint32_t>(length_ - position_); }
  void read(void* out, uint32_t count) override {
    if (count > length_ - position_) throwEndOfFile();
    std::memcpy(out, bytes_ + position_, count);
    position_ += count;
  }
  bool atEnd() const { return position_ >= length_; }
  /// The next byte, not consumed; EOFError at the end.
  uint8_t peekByte() {
    if (position_ >= length_) throwEndOfFile();
    return bytes_[position_];
  }

 private:
  const uint8_t* bytes_;
  size_t length_;
  size_t position_ = 0;
};

String* propertyName(VmCore* core, ScriptValue name) {
  if (isStringValue(name)) return valueString(name);
  if (isIntValue(name)) {
    int64_t i = valueIntPayload(name);
    if (i >= 0 && i <= 0x7FFFFFFF) return core->uniqueIntString(static_cast<int32_t>(i));
  }
  return core->internString(valueToString(core, name));
}

/// Values whose bytes depend on nothing but themselves: no reference table,
/// no script. A record may change between two of them in place.
bool isPlainPrimitive(ScriptValue v) {
  switch (valueTag(v)) {
    case TAG_INT:
    case TAG_DOUBLE:
    case TAG_BOOLEAN:
    case TAG_SPECIAL:  // undefined or a float
      return true;
    default:
      return isNullValue(v);
  }
}

/// Values a record map may stand for: a string is kept by identity, and
/// written the same while the records before it are.
bool isMappable(ScriptValue v) { return isPlainPrimitive(v) || isStringValue(v); }

/// The walk the writer and the patch both take, when it runs no script.
bool walksOwnTable(ScriptObject* data) { return data->enumeratesOwnTable() && data->isDynamic(); }

}  // namespace

SharedObjectRecordMap::SharedObjectRecordMap(GC* gc) : root_(gc, nullptr, 0, CollectorRoot::kStackLike) {}

SharedObjectRecordMap::~SharedObjectRecordMap() { root_.unregister(); }

void SharedObjectRecordMap::reset() {
  root_.setRange(nullptr, 0);
  records_.clear();
  words_.clear();
  pairRecords_.clear();
  data_ = nullptr;
  usable_ = false;
}

void SharedObjectRecordMap::swap(SharedObjectRecordMap& other) {
  // Unrooted while the vectors trade places: nothing between allocates.
  root_.setRange(nullptr, 0);
  other.root_.setRange(nullptr, 0);
  records_.swap(other.records_);
  words_.swap(other.words_);
  pairRecords_.swap(other.pairRecords_);
  std::swap(marks_, other.marks_);
  std::swap(data_, other.data_);
  std::swap(usable_, other.usable_);
  root_.setRange(records_.data(), records_.size() * sizeof(Record));
  other.root_.setRange(other.records_.data(), other.records_.size() * sizeof(Record));
}

void SharedObjectRecordMap::begin(ScriptObject* data) {
  reset();
  data_ = data;
}

void SharedObjectRecordMap::finish(bool usable) {
  usable_ = usable;
  if (!usable) records_.clear();
  root_.setRange(records_.data(), records_.size() * sizeof(Record));
  takeTableWords();
}

void SharedObjectRecordMap::takeTableWords() {
  words_.clear();
  pairRecords_.clear();
  ValueHashTable* table = usable_ && data_ ? data_->tableIfPresent() : nullptr;
  if (!table || table->capacity() == 0) return;
  const uint32_t w = table->capacity();
  const ScriptValue* k = table->words();
  marks_ = (table->flags() & ValueHashTable::kEnumerabilityMarks) != 0;
  const ScriptValue mask = marks_ ? ~ScriptValue{1} : ~ScriptValue{0};
  pairRecords_.assign(w / 2, kNoRecord);
  // The walk's order: the integer keys, then every other live, enumerable
  // key, each in slot order. Any pair that is not the next record leaves
  // the map without a copy.
  uint32_t next = 0;
  auto take = [&](uint32_t i) {
    if (next == records_.size() || (k[i] & mask) != records_[next].name || k[i + 1] != records_[next].value) {
      return false;
    }
    pairRecords_[i / 2] = next++;
    return true;
  };
  bool ok = true;
  for (uint32_t i = 0; ok && i < w; i += 2) {
    if (valueTag(k[i]) == TAG_INT) ok = take(i);
  }
  for (uint32_t i = 0; ok && i < w; i += 2) {
    const ScriptValue key = k[i];
    // Empty and removed pairs have key words 0 and 4.
    if (key == 0 || key == kUndefinedValue || valueTag(key) == TAG_INT || (marks_ && (key & 1))) continue;
    ok = take(i);
  }
  if (!ok || next != records_.size()) {
    pairRecords_.clear();
    return;
  }
  words_.assign(k, k + w);
}

bool writeScriptSharedObjectRecords(Toplevel* toplevel, ScriptObject* data, TaggedBlockBuffer& buffer,
                                    uint32_t encoding, SharedObjectRecordMap* map) {
  const bool amf3 = encoding > 2;
  buffer.writeU32(amf3 ? kSharedObjectAmf3Encoding : 0);
  if (map) map->begin(data);
  if (!data) {
    if (map) map->finish(false);
    return false;
  }
  // The map's records are made only while they may stand for the image.
  bool mapping = map && amf3 && walksOwnTable(data);
  RecordWriter writer(toplevel, buffer);
  // Every property's name is a string of the table.
  if (amf3 && data->enumeratesOwnTable())
    if (ValueHashTable* table = data->tableIfPresent()) writer.expectStrings(table->count());
  // AMF0 references span the records of the file, as AMF3 ones do.
  Amf0ValueWriter amf0(toplevel, writer);
  bool wrote = false;
  for (OwnPropertyWalk walk(data); walk.next();) {
    ScriptValue value = walk.value();
    // Only an object can be a function: most values skip the call.
    if (isObjectValue(value) && writer.isFunction(value)) {
      mapping = false;
      continue;
    }
    const ScriptValue nameValue = walk.name();
    String* name = propertyName(toplevel->core(), nameValue);
    if (amf3) {
      writer.writeString(name);
      const int32_t start = buffer.position();
      writer.writeValue(value);
      if (mapping) {
        if (isMappable(value)) {
          map->add({nameValue, value, uint32_t(start), uint32_t(buffer.position() - start)});
        } else {
          mapping = false;
          map->records().clear();
        }
      }
    } else {
      writer.writeUTF(name);
      amf0.write(value);
    }
    buffer.writeByte(0);
    wrote = true;
  }
  if (map) map->finish(mapping);
  return wrote;
}

namespace {

struct RecordChange {
  uint32_t record;
  ScriptValue value;
  uint32_t word;  ///< of the value in the table's copied words
};

/// The changes of `table` against the map's copy of its words, or false
/// when they are more than primitive values of records. Words that are
/// the same give the same walk: only the pairs that differ are looked at.
bool changesByWords(const ValueHashTable& table, SharedObjectRecordMap& map, std::vector<RecordChange>& changes) {
  const ScriptValue* now = table.words();
  const ScriptValue* then = map.tableWords().data();
  const size_t n = map.tableWords().size();
  constexpr size_t kBlock = 32;
  for (size_t i = 0; i < n; i += kBlock) {
    const size_t end = std::min(n, i + kBlock);
    if (std::memcmp(now + i, then + i, (end - i) * sizeof(ScriptValue)) == 0) continue;
    for (size_t j = i; j < end; ++j) {
      if (now[j] == then[j]) continue;
      // A key that came, went or moved; a hidden property's value.
      if ((j & 1) == 0) return false;
      const uint32_t record = map.pairRecords()[j / 2];
      if (record == SharedObjectRecordMap::kNoRecord) return false;
      if (!isPlainPrimitive(now[j]) || !isPlainPrimitive(then[j])) return false;
      changes.push_back({record, now[j], uint32_t(j)});
    }
  }
  return true;
}

/// The same from a walk of `data` against the records: the same names in
/// the same order, and values that are the same words or primitives on
/// both sides.
bool changesByWalk(ScriptObject* data, SharedObjectRecordMap& map, std::vector<RecordChange>& changes) {
  const std::vector<SharedObjectRecordMap::Record>& records = map.records();
  size_t at = 0;
  for (OwnPropertyWalk walk(data); walk.next(); ++at) {
    if (at == records.size()) return false;
    const SharedObjectRecordMap::Record& record = records[at];
    const ScriptValue value = walk.value();
    if (walk.name() != record.name) return false;
    if (value == record.value) continue;
    if (!isPlainPrimitive(value) || !isPlainPrimitive(record.value)) return false;
    changes.push_back({uint32_t(at), value, 0});
  }
  return at == records.size();
}

}  // namespace

SharedObjectPatch patchScriptSharedObjectRecords(Toplevel* toplevel, ScriptObject* data, uint32_t encoding,
                                                 TaggedBlockBuffer& image, SharedObjectRecordMap& map) {
  if (!map.usable() || encoding <= 2 || !data || data != map.data() || !walksOwnTable(data)) {
    return SharedObjectPatch::kRemake;
  }
  std::vector<SharedObjectRecordMap::Record>& records = map.records();
  // 1. The changed values. Only the store's table and the map are read.
  std::vector<RecordChange> changes;
  const ValueHashTable* table = data->tableIfPresent();
  const bool byWords = map.hasTableWords() && table && table->capacity() == map.tableWords().size() &&
                       ((table->flags() & ValueHashTable::kEnumerabilityMarks) != 0) == map.tableMarks();
  if (!(byWords ? changesByWords(*table, map, changes) : changesByWalk(data, map, changes))) {
    return SharedObjectPatch::kRemake;
  }
  if (changes.empty()) {
    if (!byWords) map.takeTableWords();
    return SharedObjectPatch::kSame;
  }
  // 2. The new values' bytes, all of them before the image is touched: a
  // length that changes moves the rest of the image, which a new image
  // does as well.
  TaggedBlockBuffer bytes;
  std::vector<uint32_t> ends;
  ends.reserve(changes.size());
  {
    RecordWriter writer(toplevel, bytes);
    for (const RecordChange& change : changes) {
      const int32_t start = bytes.position();
      writer.writeValue(change.value);
      if (uint32_t(bytes.position() - start) != records[change.record].valueLength) return SharedObjectPatch::kRemake;
      ends.push_back(uint32_t(bytes.position()));
    }
  }
  // 3. Over the old values in place. A number boxed anew, or a value set
  // back, may give the bytes it had: the file is written only when they differ.
  const int32_t end = image.position();
  bool differs = false;
  uint32_t from = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    SharedObjectRecordMap::Record& record = records[changes[i].record];
    const uint32_t length = ends[i] - from;
    if (std::memcmp(image.data() + record.valueStart, bytes.data() + from, length) != 0) {
      image.setPosition(int32_t(record.valueStart));
      image.writeBytes(bytes.data() + from, length);
      differs = true;
    }
    record.value = changes[i].value;
    if (byWords) map.tableWords()[changes[i].word] = changes[i].value;
    from = ends[i];
  }
  image.setPosition(end);
  if (!byWords) map.takeTableWords();
  return differs ? SharedObjectPatch::kPatched : SharedObjectPatch::kSame;
}

ScriptObject* readScriptSharedObjectRecords(Toplevel* toplevel, const uint8_t* image, size_t length,
                                            const SharedObjectFileFrame& frame) {
  if (frame.blockEnd > length || frame.recordsStart + 4 > frame.blockEnd) return nullptr;
  VmCore* core = toplevel->core();
  auto* objectClass = static_cast<ObjectClass*>(toplevel->builtinClass(builtinClassIndex(BuiltinClass::Object)));
  ScriptObject* data = objectClass->createPlainObject();
  bool damaged = false;
  guardScript(
      core, kTryFrameNative,
      [&] {
        RecordReader reader(toplevel, image + frame.recordsStart + 4, frame.blockEnd - frame.recordsStart - 4);
        const bool amf3 = frame.encodingWord > 2;
        Amf0ValueReader amf0(toplevel, reader);
        while (!reader.atEnd()) {
          String* name = core->internString(amf3 ? reader.readString() : reader.readUTF());
          if (!amf3 && reader.peekByte() == kAmf0ObjectEnd) break;  // stands for no value: the records end
          ScriptValue value = amf3 ? reader.readValue() : amf0.read();
          uint8_t state = 0;
          reader.read(&state, 1);
          data->setByValue(stringToValue(name), value);
        }
      },
      [&](ThrownValue*) { damaged = true; });
  return damaged ? nullptr : data;
}

}  // namespace qz
