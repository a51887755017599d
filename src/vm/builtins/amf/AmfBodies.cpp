// Compiled bodies and natives of ObjectEncoding, the object streams and the
// class-alias functions.
#include "builtin/DynamicPropertyOutput.h"
#include "builtin/ObjectEncoding.h"
#include "builtin/ObjectInput.h"
#include "builtin/ObjectOutput.h"
#include "builtin/builtin_script.h"
#include "builtin/net_alias_script.h"
#include "builtin_block.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/builtins/amf/ObjectStream.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/amf/ObjectEncodingClass.h"

namespace qz::abc_builtin {

namespace {

// Every ObjectOutput body except writeDynamicProperty gets its writer here. A null writer means
// the object is not attached to a running write, and script then gets an error. Callers use the
// result without a check, so they rely on throwError not returning.
Amf3Writer* linkedWriter(ObjectOutputObject* self, MethodEnv* env) {
  Amf3Writer* writer = self->writer();
  if (!writer) throwError(env, ErrorId::NullParameter, "[INTERNAL ERROR m_out]");
  return writer;
}

// The input twin of linkedWriter: the ObjectInput methods, getters and setters below all pass
// through it, so even reading a property such as endian throws when no reader is attached.
Amf3Reader* linkedReader(ObjectInputObject* self, MethodEnv* env) {
  Amf3Reader* reader = self->reader();
  if (!reader) throwError(env, ErrorId::NullParameter, "[INTERNAL ERROR m_in]");
  return reader;
}

// Interned names let script code get the same String object on each call, and they match the
// spellings that setStreamEndian accepts.
String* endianName(VmCore* core, const DataIO& io) {
  return core->internLatin1Chars(io.isLittleEndian() ? "littleEndian" : "bigEndian");
}

// The objectEncoding setter of both streams: 0 and 3 only.
void setStreamEncoding(DataIO& io, uint32_t version, MethodEnv* env) {
  // The check comes before the store, so a refused version such as 1 or 2 leaves the stream's
  // encoding as it was.
  if (version != 0 && version != 3) throwError(env, ErrorId::ParameterNotAccepted, "objectEncoding");
  io.setObjectEncoding(version);
}

// Shared by the endian setters of both streams. The stream changes only after the name has
// matched, so a null or unknown name throws and leaves the byte order alone.
void setStreamEndian(DataIO& io, String* type, MethodEnv* env) {
  Toplevel* top = env->toplevel();
  if (!type) throwError(top, ErrorId::NullParameter, "endian");
  VmCore* core = env->core();
  // Interning gives equal strings one address, which is why the pointer comparisons below are
  // enough. Without it, a "bigEndian" built at run time could be refused. The match is exact, so
  // "BigEndian" throws.
  String* t = core->internString(type);
  if (t == core->internLatin1Chars("bigEndian")) {
    io.setEndian(kBigEndian);
  } else if (t == core->internLatin1Chars("littleEndian")) {
    io.setEndian(kLittleEndian);
  } else {
    throwError(top, ErrorId::ParameterNotAccepted, "type");
  }
}

}  // namespace

// ---- ObjectEncoding ------------------------------------------------------------------------

void ObjectEncoding_ctor(as::ObjectEncoding, MethodEnv*) {}

// The writer lives in the ObjectEncoding class object, so it is one setting per class object and
// not per stream.
ScriptObject* ObjectEncoding_static_get_dynamicPropertyWriter(ObjectEncodingClass* self, MethodEnv*) {
  return self->dynamicPropertyWriter();
}

// The value is passed on as it comes, with no null or type check at this level.
void ObjectEncoding_static_set_dynamicPropertyWriter(ObjectEncodingClass* self, ScriptObject* value, MethodEnv*) {
  self->setDynamicPropertyWriter(value);
}

// ---- ObjectInput ---------------------------------------------------------------------------

void ObjectInput_ctor(as::ObjectInput, MethodEnv*) {}

// The link is checked before the argument, so an unattached input reports the missing reader even
// when bytes is null as well. Offset and length go to the reader unchecked.
void ObjectInput_readBytes(ObjectInputObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length,
                           MethodEnv* env) {
  Amf3Reader* reader = linkedReader(self, env);
  if (!bytes) throwError(env, ErrorId::NullParameter, "bytes");
  reader->readBytes(bytes->core(), offset, length);
}

bool ObjectInput_readBoolean(ObjectInputObject* self, MethodEnv* env) { return linkedReader(self, env)->readBoolean(); }

// The cast to int8_t restores the sign before widening: byte 0xFF comes back as -1 and 0x80 as
// -128, where readUnsignedByte gives 255 and 128.
int32_t ObjectInput_readByte(ObjectInputObject* self, MethodEnv* env) {
  return static_cast<int8_t>(linkedReader(self, env)->readUnsignedByte());
}

uint32_t ObjectInput_readUnsignedByte(ObjectInputObject* self, MethodEnv* env) {
  return linkedReader(self, env)->readUnsignedByte();
}

// Sign extension goes through int16_t: 0xFFFE becomes -2 here and 65534 in readUnsignedShort.
int32_t ObjectInput_readShort(ObjectInputObject* self, MethodEnv* env) {
  return static_cast<int16_t>(linkedReader(self, env)->readUnsignedShort());
}

uint32_t ObjectInput_readUnsignedShort(ObjectInputObject* self, MethodEnv* env) {
  return linkedReader(self, env)->readUnsignedShort();
}

// Signed and unsigned reads share the reader's readInt and differ only in how the 32 bits are
// seen: 0xFFFFFFFF is -1 here and 4294967295 in readUnsignedInt.
int32_t ObjectInput_readInt(ObjectInputObject* self, MethodEnv* env) {
  return static_cast<int32_t>(linkedReader(self, env)->readInt());
}

uint32_t ObjectInput_readUnsignedInt(ObjectInputObject* self, MethodEnv* env) {
  return linkedReader(self, env)->readInt();
}

double ObjectInput_readFloat(ObjectInputObject* self, MethodEnv* env) { return linkedReader(self, env)->readFloat(); }

double ObjectInput_readDouble(ObjectInputObject* self, MethodEnv* env) { return linkedReader(self, env)->readDouble(); }

// Only charSet can be null, since length is a plain number; it is checked before the reader is
// asked for any bytes.
String* ObjectInput_readMultiByte(ObjectInputObject* self, uint32_t length, String* charSet, MethodEnv* env) {
  Amf3Reader* reader = linkedReader(self, env);
  if (!charSet) throwError(env, ErrorId::NullParameter, "charSet");
  return reader->readMultiByte(length, charSet);
}

String* ObjectInput_readUTF(ObjectInputObject* self, MethodEnv* env) { return linkedReader(self, env)->readUTF(); }

String* ObjectInput_readUTFBytes(ObjectInputObject* self, uint32_t length, MethodEnv* env) {
  return linkedReader(self, env)->readUTFBytes(length);
}

uint32_t ObjectInput_get_bytesAvailable(ObjectInputObject* self, MethodEnv* env) {
  return linkedReader(self, env)->available();
}

ScriptValue ObjectInput_readObject(ObjectInputObject* self, MethodEnv* env) {
  return linkedReader(self, env)->readValue();
}

uint32_t ObjectInput_get_objectEncoding(ObjectInputObject* self, MethodEnv* env) {
  return linkedReader(self, env)->objectEncoding();
}

void ObjectInput_set_objectEncoding(ObjectInputObject* self, uint32_t version, MethodEnv* env) {
  setStreamEncoding(*linkedReader(self, env), version, env);
}

String* ObjectInput_get_endian(ObjectInputObject* self, MethodEnv* env) {
  return endianName(env->core(), *linkedReader(self, env));
}

// The reader is fetched before setStreamEndian runs, so a missing link is reported ahead of a bad
// name.
void ObjectInput_set_endian(ObjectInputObject* self, String* type, MethodEnv* env) {
  setStreamEndian(*linkedReader(self, env), type, env);
}

// ---- ObjectOutput --------------------------------------------------------------------------

void ObjectOutput_ctor(as::ObjectOutput, MethodEnv*) {}

// Mirrors ObjectInput_readBytes: link first, then the null check, and only then the core of the
// byte array is touched.
void ObjectOutput_writeBytes(ObjectOutputObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length,
                             MethodEnv* env) {
  Amf3Writer* writer = linkedWriter(self, env);
  if (!bytes) throwError(env, ErrorId::NullParameter, "bytes");
  writer->writeBytes(bytes->core(), offset, length);
}

void ObjectOutput_writeBoolean(ObjectOutputObject* self, bool value, MethodEnv* env) {
  linkedWriter(self, env)->writeBoolean(value);
}

// The full int is handed to the writer; no range check is made here, so an out-of-range value does
// not throw at this point.
void ObjectOutput_writeByte(ObjectOutputObject* self, int32_t value, MethodEnv* env) {
  linkedWriter(self, env)->writeByte(value);
}

void ObjectOutput_writeShort(ObjectOutputObject* self, int32_t value, MethodEnv* env) {
  linkedWriter(self, env)->writeShort(value);
}

// The cast keeps the bit pattern, so -1 goes out as 0xFFFFFFFF, the same as writeUnsignedInt with
// 4294967295.
void ObjectOutput_writeInt(ObjectOutputObject* self, int32_t value, MethodEnv* env) {
  linkedWriter(self, env)->writeInt(static_cast<uint32_t>(value));
}

void ObjectOutput_writeUnsignedInt(ObjectOutputObject* self, uint32_t value, MethodEnv* env) {
  linkedWriter(self, env)->writeInt(value);
}

void ObjectOutput_writeFloat(ObjectOutputObject* self, double value, MethodEnv* env) {
  linkedWriter(self, env)->writeFloat(value);
}

void ObjectOutput_writeDouble(ObjectOutputObject* self, double value, MethodEnv* env) {
  linkedWriter(self, env)->writeDouble(value);
}

// Both strings are checked before the write starts, so a null charSet cannot leave half a value in
// the stream. If both are null, the error names value.
void ObjectOutput_writeMultiByte(ObjectOutputObject* self, String* value, String* charSet, MethodEnv* env) {
  Amf3Writer* writer = linkedWriter(self, env);
  if (!value) throwError(env, ErrorId::NullParameter, "value");
  if (!charSet) throwError(env, ErrorId::NullParameter, "charSet");
  writer->writeMultiByte(value, charSet);
}

void ObjectOutput_writeUTF(ObjectOutputObject* self, String* value, MethodEnv* env) {
  Amf3Writer* writer = linkedWriter(self, env);
  if (!value) throwError(env, ErrorId::NullParameter, "value");
  writer->writeUTF(value);
}

void ObjectOutput_writeUTFBytes(ObjectOutputObject* self, String* value, MethodEnv* env) {
  Amf3Writer* writer = linkedWriter(self, env);
  if (!value) throwError(env, ErrorId::NullParameter, "value");
  writer->writeUTFBytes(value);
}

// Null is a legal value to write, so there is no null check as in the string methods.
void ObjectOutput_writeObject(ObjectOutputObject* self, ScriptValue object, MethodEnv* env) {
  // Always AMF3, whatever objectEncoding says.
  linkedWriter(self, env)->writeValue(object);
}

uint32_t ObjectOutput_get_objectEncoding(ObjectOutputObject* self, MethodEnv* env) {
  return linkedWriter(self, env)->objectEncoding();
}

void ObjectOutput_set_objectEncoding(ObjectOutputObject* self, uint32_t version, MethodEnv* env) {
  setStreamEncoding(*linkedWriter(self, env), version, env);
}

String* ObjectOutput_get_endian(ObjectOutputObject* self, MethodEnv* env) {
  return endianName(env->core(), *linkedWriter(self, env));
}

void ObjectOutput_set_endian(ObjectOutputObject* self, String* type, MethodEnv* env) {
  setStreamEndian(*linkedWriter(self, env), type, env);
}

// ---- DynamicPropertyOutput -----------------------------------------------------------------

void DynamicPropertyOutput_ctor(as::DynamicPropertyOutput, MethodEnv*) {}

// Takes the writer straight from the object instead of through linkedWriter, because that helper
// would throw when the link is gone.
void DynamicPropertyOutput_writeDynamicProperty(ObjectOutputObject* self, String* name, ScriptValue value,
                                                MethodEnv*) {
  // A kept output quietly does nothing once its call has returned.
  if (Amf3Writer* writer = self->writer()) writer->writeDynamicProperty(name, value);
}

// ---- the alias functions of pryle.net --------------------------------------------------------

void net_alias_registerClassAlias(ScriptObject*, String* aliasName, ClassClosure* classObject, MethodEnv* env) {
  // The receiver is unused. The checks are made further down, the class before the name, so two
  // nulls report classObject. The alias is stored for the calling code's domain, if it has one,
  // and also for the Toplevel.
  registerClassAlias(env->toplevel(), aliasName, classObject);
}

ClassClosure* net_alias_getClassByAlias(ScriptObject*, String* aliasName, MethodEnv* env) {
  // Does not return null: an unknown alias throws a ReferenceError. The calling domain is searched
  // first, then its bases, then the Toplevel table.
  return getClassByAlias(env->toplevel(), aliasName);
}

// The script declares only its natives.
void net_alias_init(as::net_alias_script, MethodEnv*) {}

// ---- bugzilla ----------------------------------------------------------------------------

bool builtin_bugzilla(ScriptObject*, int32_t n, MethodEnv* env) {
  // Issue numbers of the behaviour-flag bits that scripts may ask about.
  uint32_t bit;
  // Unlisted numbers return false before the shift, so bit is set whenever it is used.
  switch (n) {
    case 504525: bit = 3; break;
    case 574600: bit = 12; break;
    case 661330: bit = 17; break;
    default: return false;
  }
  // With flags 0x1008, bits 3 and 12 are set: 504525 and 574600 give true, while 661330 shifts by
  // 17 and gives false.
  return (env->core()->currentBehaviorFlags() >> bit) & 1;
}

}  // namespace qz::abc_builtin
