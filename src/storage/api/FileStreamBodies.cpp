// pryle.filesystem:FileStream (file_stream.as): the compiled open, which checks the File and takes its path, and
// the natives over the synchronous stream of the native part (storage/api/FileStreamObject.h).
#include <cmath>
#include <string>

#include "apilib/File.h"
#include "apilib/FileStream.h"
#include "player/PlayerToplevel.h"
#include "player/api/EndianProperty.h"
#include "storage/api/FileReferenceObject.h"
#include "storage/api/FileStreamObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;
using storage::FileStreamObject;
namespace OpenFlags = storage::OpenFlags;

namespace {

// Raises NullParameter with the parameter's script name as its text. It never returns, so callers
// use the pointer straight after the test without an else branch.
[[noreturn]] void nullArgument(MethodEnv* env, const char* name) {
  playerTop(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars(name)});
}

}  // namespace

// public function FileStream() { super(); }
// Making one is a file access: the "file" privilege.
void FileStream_ctor(FileStream self, MethodEnv* env) {
  // The base part is constructed before the privilege check, so a refusal throws out of an object
  // whose superclass is already set up.
  AotBody(env).constructSuper(self.raw());
  storage::FileReferenceObject::fileCheck(env->toplevel());
}

namespace {

// public function open(file:File, fileMode:String):void and openAsync: the checks in order, then the open.
// 1. A File with a path.
// 2. A mode of FileMode (null: "read").
// 3. The file privilege, then the File's read check for a read and its write check for a write.
// 4. A File that was to be kept out of backups stays out after the open may have made it.
void openFile(FileStream self, File file_, String* fileMode_, bool async, MethodEnv* env) {
  // Has to come before the operator-> below, which gives the native object that every later check
  // works on.
  if (!file_.raw()) nullArgument(env, "file");
  storage::FileReferenceObject* file = file_.operator->();
  // Tested ahead of the mode: a File without a path combined with an unknown mode gives 2037, not
  // 2004.
  if (!file->record().hasPath()) playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, 2037);
  uint32_t flags = OpenFlags::kRead;
  if (fileMode_) {
    Utf8StringCopy mode(fileMode_);
    // The comparison is exact, so "Read" or an empty text yields 0. Each known mode sets at least
    // one bit, which is what makes 0 usable as the refusal.
    flags = storage::fileModeFlags(mode.c_str());
    if (flags == 0) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, 2004);
  }
  storage::FileReferenceObject::fileCheck(env->toplevel());
  // "update" carries both bits and goes through both checks; "write" and "append" carry only the
  // write bit and skip the read check.
  if (flags & OpenFlags::kRead) file->readCheck();
  if (flags & OpenFlags::kWrite) file->writeCheck();
  // Taken before the open, because opening for a write may create or truncate the file; the value
  // read here is what gets set again afterwards.
  const bool keepOut = file_.preventBackup();
  AotBody cx(env);
  const std::string& path = file->record().path();
  // The mode travels on as text, and FileStreamObject::open derives the flags from it a second
  // time. If the open throws, the backup setting below is not reapplied.
  self.openPath(env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(path.data()), int32_t(path.size())),
                fileMode_, async);
  if (keepOut) file_.preventBackup(true);
}

}  // namespace

// A file that cannot be opened raises IOError from this call.
void FileStream_open(FileStream self, File file_, String* fileMode_, MethodEnv* env) {
  openFile(self, file_, fileMode_, false, env);
}

// Differs from open in how a failure arrives: the worker opens the file, so it is told by an
// "ioError" event and not by this call.
void FileStream_openAsync(FileStream self, File file_, String* fileMode_, MethodEnv* env) {
  openFile(self, file_, fileMode_, true, env);
}

void FileStream_openPath(FileStreamObject* self, String* path_, String* fileMode_, bool async_, MethodEnv*) {
  Utf8StringCopy path(path_);
  // The object lets its previous stream go once the mode is accepted and before the new file is
  // opened. A failed synchronous open therefore leaves no stream, not the old one.
  self->open(std::string(path.c_str(), size_t(path.length())), fileMode_,
             async_ ? FileStreamObject::Opening::Async : FileStreamObject::Opening::Sync);
}

// A synchronous stream stays attached after closing, so a second close raises 2029. Bytes still in
// its buffer are written here, and a failure to write them is raised from this call.
void FileStream_close(FileStreamObject* self, MethodEnv*) { self->close(); }

uint32_t FileStream_get_bytesAvailable(FileStreamObject* self, MethodEnv*) {
  // stream() needs just one of the bits given, so passing both accepts a stream opened in any mode
  // and refuses only a missing or closed one. A synchronous stream caps the answer at 4294967295
  // when more bytes remain.
  return self->stream(OpenFlags::kRead | OpenFlags::kWrite).available();
}

double FileStream_get_position(FileStreamObject* self, MethodEnv*) {
  // A double holds whole numbers exactly up to 2^53; larger positions may come back rounded.
  return double(self->stream(OpenFlags::kRead | OpenFlags::kWrite).position());
}

// Negative and NaN are out of bounds; past 2^64 is the largest position.
void FileStream_set_position(FileStreamObject* self, double value_, MethodEnv* env) {
  // Comes before the stream lookup, so a bad value gives 2006 even when nothing is open. It also
  // runs before the floor: -0.5 is refused, not rounded.
  if (std::isnan(value_) || value_ < 0) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, 2006);
  storage::FileStreamEngine& stream = self->stream(OpenFlags::kRead | OpenFlags::kWrite);
  // The literal rounds to 2^64 as a double. Values from there up, infinity included, must not
  // reach the cast, whose result would be undefined; 10.7 becomes 10.
  const uint64_t position = value_ >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(std::floor(value_));
  // In append mode this raises 2037. A synchronous stream flushes its dirty bytes first, so the
  // failure of an earlier write can surface here.
  stream.setPosition(position);
}

double FileStream_get_readAhead(FileStreamObject* self, MethodEnv*) {
  // The no-limit marker is UINT64_MAX, which would otherwise reach the script as a huge finite
  // number.
  if (self->readAhead == FileStreamObject::kUnlimitedReadAhead) return INFINITY;
  return double(self->readAhead);
}

// Negative and NaN are out of bounds; infinity and past 2^64 mean no limit.
void FileStream_set_readAhead(FileStreamObject* self, double value_, MethodEnv* env) {
  if (std::isnan(value_) || value_ < 0) playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, 2006);
  // Kept on the object, so it can be set with no stream open; the next openAsync starts its stream
  // with it.
  self->readAhead =
      value_ >= 18446744073709551615.0 ? FileStreamObject::kUnlimitedReadAhead : uint64_t(std::floor(value_));
  // Passed on to a stream already running. A synchronous one inherits the empty setReadAhead and
  // ignores it.
  if (storage::FileStreamEngine* stream = self->openStream()) stream->setReadAhead(self->readAhead);
}

// The current position becomes the file's end: at position 100, a 4000-byte file keeps 100 bytes.
// A stream opened with "read" gives 2029.
void FileStream_truncate(FileStreamObject* self, MethodEnv*) { self->stream(OpenFlags::kWrite).truncate(); }

void FileStream_readBytes(FileStreamObject* self, ByteArrayObject* bytes_, uint32_t offset_, uint32_t length_,
                          MethodEnv* env) {
  // The stream is looked up before the argument is tested, so a closed or write-only stream gives
  // 2029 even when bytes is null. The other members taking objects or strings keep this order.
  storage::FileStreamEngine& stream = self->stream(OpenFlags::kRead);
  if (!bytes_) nullArgument(env, "bytes");
  stream.readBytes(bytes_->core(), offset_, length_);
}

void FileStream_writeBytes(FileStreamObject* self, ByteArrayObject* bytes_, uint32_t offset_, uint32_t length_,
                           MethodEnv* env) {
  storage::FileStreamEngine& stream = self->stream(OpenFlags::kWrite);
  if (!bytes_) nullArgument(env, "bytes");
  stream.writeBytes(bytes_->core(), offset_, length_);
}

String* FileStream_readUTFBytes(FileStreamObject* self, uint32_t length_, MethodEnv*) {
  return self->stream(OpenFlags::kRead).readUTFBytes(length_);
}

void FileStream_writeUTFBytes(FileStreamObject* self, String* value_, MethodEnv* env) {
  storage::FileStreamEngine& stream = self->stream(OpenFlags::kWrite);
  if (!value_) nullArgument(env, "value");
  stream.writeUTFBytes(value_);
}

}  // namespace qz::abc_apilib

namespace qz::abc_apilib {

namespace {

// The reference is for the current call only: another open or the player's end can let the stream
// go, so each member asks again.
storage::FileStreamEngine& reading(FileStreamObject* self) { return self->stream(OpenFlags::kRead); }
// A small write on a synchronous stream may only fill its buffer, so a failure to store it can
// surface from a later call such as close or a read.
storage::FileStreamEngine& writing(FileStreamObject* self) { return self->stream(OpenFlags::kWrite); }

}  // namespace

// The typed reads and writes of the data reader and writer, after the direction's check.
bool FileStream_readBoolean(FileStreamObject* self, MethodEnv*) { return reading(self).readBoolean(); }
// The cast restores the sign: byte 0xFF is read as 255 and returned as -1.
int32_t FileStream_readByte(FileStreamObject* self, MethodEnv*) { return int8_t(reading(self).readUnsignedByte()); }
uint32_t FileStream_readUnsignedByte(FileStreamObject* self, MethodEnv*) { return reading(self).readUnsignedByte(); }
// As for the byte, through 16 bits: 0xFFFE is read as 65534 and returned as -2.
int32_t FileStream_readShort(FileStreamObject* self, MethodEnv*) { return int16_t(reading(self).readUnsignedShort()); }
uint32_t FileStream_readUnsignedShort(FileStreamObject* self, MethodEnv*) { return reading(self).readUnsignedShort(); }
// The reader's readInt gives the 32 bits unsigned. With all bits set this returns -1, while
// readUnsignedInt returns 4294967295.
int32_t FileStream_readInt(FileStreamObject* self, MethodEnv*) { return int32_t(reading(self).readInt()); }
uint32_t FileStream_readUnsignedInt(FileStreamObject* self, MethodEnv*) { return reading(self).readInt(); }
double FileStream_readFloat(FileStreamObject* self, MethodEnv*) { return reading(self).readFloat(); }
double FileStream_readDouble(FileStreamObject* self, MethodEnv*) { return reading(self).readDouble(); }
String* FileStream_readUTF(FileStreamObject* self, MethodEnv*) { return reading(self).readUTF(); }
String* FileStream_readMultiByte(FileStreamObject* self, uint32_t length_, String* charSet_, MethodEnv* env) {
  storage::FileStreamEngine& stream = reading(self);
  if (!charSet_) nullArgument(env, "charSet");
  return stream.readMultiByte(length_, charSet_);
}
ScriptValue FileStream_readObject(FileStreamObject* self, MethodEnv*) { return reading(self).readObject(); }

void FileStream_writeBoolean(FileStreamObject* self, bool value_, MethodEnv*) { writing(self).writeBoolean(value_); }
void FileStream_writeByte(FileStreamObject* self, int32_t value_, MethodEnv*) { writing(self).writeByte(value_); }
void FileStream_writeShort(FileStreamObject* self, int32_t value_, MethodEnv*) { writing(self).writeShort(value_); }
// Signed and unsigned share one writer: -1 is converted to 4294967295 and stored with the same
// bits.
void FileStream_writeInt(FileStreamObject* self, int32_t value_, MethodEnv*) { writing(self).writeInt(uint32_t(value_)); }
void FileStream_writeUnsignedInt(FileStreamObject* self, uint32_t value_, MethodEnv*) { writing(self).writeInt(value_); }
void FileStream_writeFloat(FileStreamObject* self, double value_, MethodEnv*) { writing(self).writeFloat(value_); }
void FileStream_writeDouble(FileStreamObject* self, double value_, MethodEnv*) { writing(self).writeDouble(value_); }
void FileStream_writeUTF(FileStreamObject* self, String* value_, MethodEnv* env) {
  storage::FileStreamEngine& stream = writing(self);
  if (!value_) nullArgument(env, "value");
  stream.writeUTF(value_);
}
void FileStream_writeMultiByte(FileStreamObject* self, String* value_, String* charSet_, MethodEnv* env) {
  storage::FileStreamEngine& stream = writing(self);
  // When both arguments are null, the error names value.
  if (!value_) nullArgument(env, "value");
  if (!charSet_) nullArgument(env, "charSet");
  stream.writeMultiByte(value_, charSet_);
}
void FileStream_writeObject(FileStreamObject* self, ScriptValue object_, MethodEnv*) { writing(self).writeObject(object_); }

String* FileStream_get_endian(FileStreamObject* self, MethodEnv* env) { return endianPropertyText(env, self->endian); }

void FileStream_set_endian(FileStreamObject* self, String* type_, MethodEnv* env) {
  // Stored on the object for streams opened later, since open copies it into each new one.
  self->endian = endianPropertyArgument(type_, env);
  // An open stream works from its own copy, so without this the change would wait for the next
  // open.
  if (storage::FileStreamEngine* stream = self->openStream()) stream->setEndian(self->endian);
}

uint32_t FileStream_get_objectEncoding(FileStreamObject* self, MethodEnv*) { return self->objectEncoding; }

void FileStream_set_objectEncoding(FileStreamObject* self, uint32_t version_, MethodEnv* env) {
  // Refused before anything is stored, so a value such as 1 leaves both the object and its open
  // stream on the previous encoding.
  if (version_ != 0 && version_ != 3)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::ParameterNotAccepted,
                                     {env->core()->internLatin1Chars("objectEncoding")});
  self->objectEncoding = version_;
  if (storage::FileStreamEngine* stream = self->openStream()) stream->setObjectEncoding(version_);
}

}  // namespace qz::abc_apilib
