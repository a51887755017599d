// AMF3 property records of script shared objects.
#include "net/sharedobject/SharedObjectRecords.h"

#include <cstring>

#include "net/sharedobject/SharedObjectFile.h"
#include "player/PlayerAmf0.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/builtins/object/ObjectClass.h"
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

}  // namespace

bool writeScriptSharedObjectRecords(Toplevel* toplevel, ScriptObject* data, TaggedBlockBuffer& buffer,
                                    uint32_t encoding) {
  const bool amf3 = encoding > 2;
  buffer.writeU32(amf3 ? kSharedObjectAmf3Encoding : 0);
  if (!data) return false;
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
    if (isObjectValue(value) && writer.isFunction(value)) continue;
    String* name = propertyName(toplevel->core(), walk.name());
    if (amf3) {
      writer.writeString(name);
      writer.writeValue(value);
    } else {
      writer.writeUTF(name);
      amf0.write(value);
    }
    buffer.writeByte(0);
    wrote = true;
  }
  return wrote;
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
