// pryle.media:InputMediaStream (input_media_stream.as): open and close of its reader, every read after the read
// guard, the byte order and object encoding; and the maker the camera roll and camera UI bind their media with.
#include "media/camera/InputMediaStream.h"

// Builds without the player make no API block; there is nothing to define then.
#if __has_include("apilib_block.h")

#include <string>

#include "apilib/InputMediaStream.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "player/api/EndianProperty.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"

namespace qz::media {

// Runs the class's script constructor, then hands the buffer to the new object. The result is null
// when the toplevel, its API class table or the class is absent, or when construction yields
// another kind of object; the buffer is then destroyed with the parameter. The toplevel must be a
// PlayerToplevel, as the cast is unchecked.
InputMediaStreamObject* makeInputMediaStream(Toplevel* toplevel, std::unique_ptr<MediaBuffer> media) {
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  ClassClosure* cls = top && top->apiClasses() ? top->apiClasses()->get(uint32_t(abc_apilib::kClass_InputMediaStream))
                                               : nullptr;
  if (!cls) return nullptr;
  // Slot 0 carries the class itself and is not counted, hence the count of 0 passed to construct.
  ScriptValue argv[1] = {objectToValue(cls)};
  auto* stream = dynamic_cast<InputMediaStreamObject*>(valueObject(cls->construct(0, argv)));
  if (stream) stream->bind(std::move(media));
  return stream;
}

}  // namespace qz::media

namespace qz::abc_apilib {
using namespace as;
using media::InputMediaStreamObject;
using media::MediaStreamReader;

namespace {

// Never returns, so callers may dereference the argument straight after their null test.
[[noreturn]] void nullArgument(MethodEnv* env, const char* name) {
  playerTop(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars(name)});
}

// The reads and bytesAvailable come through here and get a reference, so they make no null test of
// their own. Open, close and the setters use reader() instead and accept a null one.
MediaStreamReader& reading(InputMediaStreamObject* self) { return self->guarded(); }

}  // namespace

// public function InputMediaStream() { super(); }
void InputMediaStream_ctor(InputMediaStream self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

// The stream's byte order and object encoding hold for the open.
void InputMediaStream_open(InputMediaStreamObject* self, MethodEnv*) {
  // Without a bound reader, open does nothing and raises no error.
  MediaStreamReader* reader = self->reader();
  if (!reader) return;
  // Both settings go in before start(). A value set while there was no reader sits only in the
  // object's fields, and this is where it reaches the reader.
  reader->setEndian(self->endian);
  reader->setObjectEncoding(self->objectEncoding);
  reader->start();
}

// Closing a stream that has no reader does nothing.
void InputMediaStream_close(InputMediaStreamObject* self, MethodEnv*) {
  if (MediaStreamReader* reader = self->reader()) reader->close();
}

uint32_t InputMediaStream_get_bytesAvailable(InputMediaStreamObject* self, MethodEnv*) {
  return reading(self).available();
}

// A length of 0 reads everything available.
void InputMediaStream_readBytes(InputMediaStreamObject* self, ByteArrayObject* bytes_, uint32_t offset_,
                                uint32_t length_, MethodEnv* env) {
  // The guard comes before the null test, so a stream it refuses reports that first, even when the
  // array is null too.
  MediaStreamReader& stream = reading(self);
  if (!bytes_) nullArgument(env, "bytes");
  stream.readBytes(bytes_->core(), offset_, length_);
}

bool InputMediaStream_readBoolean(InputMediaStreamObject* self, MethodEnv*) { return reading(self).readBoolean(); }
int32_t InputMediaStream_readByte(InputMediaStreamObject* self, MethodEnv*) {
  // The narrowing cast restores the sign: byte 0xFF is read as 255 and returned as -1.
  return int8_t(reading(self).readUnsignedByte());
}
uint32_t InputMediaStream_readUnsignedByte(InputMediaStreamObject* self, MethodEnv*) {
  return reading(self).readUnsignedByte();
}
int32_t InputMediaStream_readShort(InputMediaStreamObject* self, MethodEnv*) {
  // Same sign step for 16 bits: 0xFFFE is read as 65534 and returned as -2.
  return int16_t(reading(self).readUnsignedShort());
}
uint32_t InputMediaStream_readUnsignedShort(InputMediaStreamObject* self, MethodEnv*) {
  return reading(self).readUnsignedShort();
}
// The signed and unsigned forms share one reader call and differ only in the cast: 0xFFFFFFFF is
// -1 here and 4294967295 from readUnsignedInt.
int32_t InputMediaStream_readInt(InputMediaStreamObject* self, MethodEnv*) { return int32_t(reading(self).readInt()); }
uint32_t InputMediaStream_readUnsignedInt(InputMediaStreamObject* self, MethodEnv*) { return reading(self).readInt(); }
double InputMediaStream_readFloat(InputMediaStreamObject* self, MethodEnv*) { return reading(self).readFloat(); }
double InputMediaStream_readDouble(InputMediaStreamObject* self, MethodEnv*) { return reading(self).readDouble(); }
String* InputMediaStream_readMultiByte(InputMediaStreamObject* self, uint32_t length_, String* charSet_,
                                       MethodEnv* env) {
  // Guard first, then the null test, in the same order as readBytes.
  MediaStreamReader& stream = reading(self);
  if (!charSet_) nullArgument(env, "charSet");
  return stream.readMultiByte(length_, charSet_);
}
String* InputMediaStream_readUTF(InputMediaStreamObject* self, MethodEnv*) { return reading(self).readUTF(); }
String* InputMediaStream_readUTFBytes(InputMediaStreamObject* self, uint32_t length_, MethodEnv*) {
  return reading(self).readUTFBytes(length_);
}
ScriptValue InputMediaStream_readObject(InputMediaStreamObject* self, MethodEnv*) { return reading(self).readObject(); }

uint32_t InputMediaStream_get_objectEncoding(InputMediaStreamObject* self, MethodEnv*) { return self->objectEncoding; }

void InputMediaStream_set_objectEncoding(InputMediaStreamObject* self, uint32_t version_, MethodEnv* env) {
  // Only 0 and 3 pass. The throw comes before the store, so a refused value leaves the field and
  // the reader as they were.
  if (version_ != 0 && version_ != 3)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::ParameterNotAccepted,
                                     {env->core()->internLatin1Chars("objectEncoding")});
  // The field is kept even with no reader, since open copies it over later.
  self->objectEncoding = version_;
  if (MediaStreamReader* reader = self->reader()) reader->setObjectEncoding(version_);
}

String* InputMediaStream_get_endian(InputMediaStreamObject* self, MethodEnv* env) { return endianPropertyText(env, self->endian); }

void InputMediaStream_set_endian(InputMediaStreamObject* self, String* type_, MethodEnv* env) {
  // The text is converted once here, and the getter turns the stored form back into text. The
  // reader, if there is one, gets the converted value at once; otherwise open passes it on.
  self->endian = endianPropertyArgument(type_, env);
  if (MediaStreamReader* reader = self->reader()) reader->setEndian(self->endian);
}

}  // namespace qz::abc_apilib
#endif  // the API block
