// The natives of pryle.net:URLStream over its native part, and the compiled
// bodies of URLLoader, which loads over a private URLStream.
#include <string>

#include "apilib/URLLoader.h"
#include "apilib/URLStream.h"
#include "apilib/URLVariables.h"
#include "apilib_block.h"
#include "display/events/EventObject.h"
#include "net/http/URLStreamObject.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

using namespace as;
using net::URLStreamObject;

namespace {

PlayerToplevel* urlStreamTop(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// Never returns, so callers may use the argument after their null test without an else branch.
[[noreturn]] void urlStreamNull(MethodEnv* env, const char* name) {
  urlStreamTop(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars(name)});
}

}  // namespace

// ---- URLStream ----------------------------------------------------------------------------------

// public function URLStream() { super(); }
void URLStream_ctor(URLStream self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

void URLStream_load(URLStreamObject* self, ScriptObject* request, MethodEnv*) { self->load(request); }
void URLStream_close(URLStreamObject* self, MethodEnv*) { self->close(); }
bool URLStream_get_connected(URLStreamObject* self, MethodEnv*) { return self->connected(); }
// Goes through reader(), so without a stream it raises IOError 2029 instead of answering 0.
uint32_t URLStream_get_bytesAvailable(URLStreamObject* self, MethodEnv*) { return self->reader().available(); }

void URLStream_readBytes(URLStreamObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length,
                         MethodEnv* env) {
  // Fetched before `bytes` is tested: on a stream that is not open, the IOError wins over the null
  // argument.
  DataReader& reader = self->reader();
  if (!bytes) urlStreamNull(env, "bytes");
  reader.readBytes(bytes->core(), offset, length);
}
bool URLStream_readBoolean(URLStreamObject* self, MethodEnv*) { return self->reader().readBoolean(); }
// The cast to int8_t gives the byte its sign: 0xFF is read as 255 and returned as -1, while 0x7F
// stays 127.
int32_t URLStream_readByte(URLStreamObject* self, MethodEnv*) { return int8_t(self->reader().readUnsignedByte()); }
uint32_t URLStream_readUnsignedByte(URLStreamObject* self, MethodEnv*) { return self->reader().readUnsignedByte(); }
// Sign through int16_t in the same way: 0xFFFE is read as 65534 and returned as -2.
int32_t URLStream_readShort(URLStreamObject* self, MethodEnv*) { return int16_t(self->reader().readUnsignedShort()); }
uint32_t URLStream_readUnsignedShort(URLStreamObject* self, MethodEnv*) { return self->reader().readUnsignedShort(); }
// The reader hands over 32 unsigned bits; here 0xFFFFFFFF becomes -1, while readUnsignedInt
// returns the same bits as 4294967295.
int32_t URLStream_readInt(URLStreamObject* self, MethodEnv*) { return int32_t(self->reader().readInt()); }
uint32_t URLStream_readUnsignedInt(URLStreamObject* self, MethodEnv*) { return self->reader().readInt(); }
double URLStream_readFloat(URLStreamObject* self, MethodEnv*) { return self->reader().readFloat(); }
double URLStream_readDouble(URLStreamObject* self, MethodEnv*) { return self->reader().readDouble(); }
String* URLStream_readUTF(URLStreamObject* self, MethodEnv*) { return self->reader().readUTF(); }
String* URLStream_readUTFBytes(URLStreamObject* self, uint32_t length, MethodEnv*) {
  return self->reader().readUTFBytes(length);
}
String* URLStream_readMultiByte(URLStreamObject* self, uint32_t length, String* charSet, MethodEnv* env) {
  // Tested before reader() is called, so here a null argument wins over a stream that is not open,
  // the reverse of readBytes.
  if (!charSet) urlStreamNull(env, "charSet");
  return self->reader().readMultiByte(length, charSet);
}

String* URLStream_get_endian(URLStreamObject* self, MethodEnv* env) {
  return env->core()->internLatin1Chars(self->endian == kLittleEndian ? "littleEndian" : "bigEndian");
}
void URLStream_set_endian(URLStreamObject* self, String* type, MethodEnv* env) {
  if (!type) urlStreamNull(env, "String");
  Utf8StringCopy text(type);
  // Built with the explicit length, so the comparison covers the whole string, including anything
  // after an embedded null character.
  std::string t(text.c_str(), size_t(text.length()));
  if (t == "bigEndian") {
    self->endian = kBigEndian;
  } else if (t == "littleEndian") {
    self->endian = kLittleEndian;
  } else {
    // The match is exact and case-sensitive: "BigEndian" ends up here. The error leaves the byte
    // order as it was.
    urlStreamTop(env)->throwPlayerError(ErrorId::ParameterNotAccepted, {env->core()->internLatin1Chars("type")});
  }
}
uint32_t URLStream_get_objectEncoding(URLStreamObject* self, MethodEnv*) { return self->objectEncoding; }
// Only 0 and 3 are taken. Other values raise the error before the assignment, so the old version
// stays; a new one reaches the reader with the next read.
void URLStream_set_objectEncoding(URLStreamObject* self, uint32_t version, MethodEnv* env) {
  if (version != 0 && version != 3)
    urlStreamTop(env)->throwPlayerError(ErrorId::ParameterNotAccepted, {env->core()->internLatin1Chars("objectEncoding")});
  self->objectEncoding = version;
}

// The stream has no position of its own and keeps nothing on disk.
bool URLStream_get_diskCacheEnabled(URLStream, MethodEnv*) { return false; }
double URLStream_get_position(URLStream, MethodEnv*) { return 0; }
// The assigned value is dropped without an error, and position goes on reading 0.
void URLStream_set_position(URLStream, double, MethodEnv*) {}
double URLStream_get_length(URLStream, MethodEnv*) { return 0; }
// Has no effect on a running load; close() is what ends one.
void URLStream_stop(URLStream, MethodEnv*) {}

// ---- URLLoader ----------------------------------------------------------------------------------

// [Activation("owner:URLLoader")]
// public function URLLoader(request:URLRequest = null) {
//   super();
//   var owner:URLLoader = this;
//   stream = new URLStream();
//   redirect = function relay(event:Event):void { ... };
//   for each (var type:String in ["open", "securityError", "httpStatus", "ioError", "complete", "progress"])
//     stream.addEventListener(type, redirect);
//   if (request != null) load(request);
// }
void URLLoader_ctor(URLLoader self, URLRequest request_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  // The activation carries the loader as `owner`, which is how the relay finds it when the stream
  // calls back.
  auto scope = URLLoader_ctor_activation::make(env, self);
  self.stream(URLStream::make(cx));
  // Stored on the loader because load() registers this same closure again for
  // "httpResponseStatus".
  self.redirect(scope.closure(env, kMethod_URLLoader_closure_relay, self.raw()));
  URLStream stream = self.stream();
  // "httpResponseStatus" is left out on purpose: a listener for it on the stream changes how
  // URLStreamObject::load() sets deliverErrorResponses, so load() adds it only when the loader has
  // such a listener itself.
  for (PoolString type : {"open"_str, "securityError"_str, "httpStatus"_str, "ioError"_str, "complete"_str, "progress"_str})
    cx.call(stream, "addEventListener"_name, type, self.redirect());
  // Comes last, since load() needs both the stream and the relay. A null request is skipped here,
  // whereas an explicit load(null) raises TypeError 2007.
  if (request_.raw()) self.load(request_);
}

// function relay(event:Event):void {
//   if (event.type == "progress") {
//     owner.bytesLoaded = ProgressEvent(event).bytesLoaded; owner.bytesTotal = ProgressEvent(event).bytesTotal;
//   } else if ((event.type == "complete" || event.type == "ioError") && owner.stream.connected) {
//     var bytes:ByteArray = new ByteArray();
//     owner.stream.readBytes(bytes, 0, 0);
//     if (owner.dataFormat == "binary") owner.data = bytes;
//     else if (owner.dataFormat == "variables" && bytes.length != 0) owner.data = new URLVariables(bytes.toString());
//     else owner.data = bytes.toString();
//   }
//   owner.dispatchEvent(event);
// }
void URLLoader_closure_relay(ScriptValue, URLLoader_ctor_activation scope, Event eventObject_,
                             MethodEnv* env) {
  AotBody cx(env);
  ScriptObject* event_ = eventObject_;
  URLLoader owner = scope.owner();
  String* type = cx.toStr(cx.get(event_, "type"_name));
  Utf8StringCopy typeCopy(type);
  const std::string t(typeCopy.c_str(), size_t(typeCopy.length()));
  if (t == "progress") {
    // Copied before the event is passed on, so a listener that reads the loader's properties sees
    // the same counts as in the event.
    owner.bytesLoaded(uint32_t(cx.toNumber(cx.get(event_, "bytesLoaded"_name))));
    owner.bytesTotal(uint32_t(cx.toNumber(cx.get(event_, "bytesTotal"_name))));
  } else if ((t == "complete" || t == "ioError") && owner.stream().connected()) {
    // The connected test above matters: a listener of "httpStatus" may have closed the loader, and
    // the end event still arrives. Reading would then raise IOError 2029, so `data` is left as it
    // was. After "ioError" whatever arrived is read as well, so an error answer's body can end up
    // in `data`.
    ByteArrayObject* bytes = ByteArrayClass::newByteArray(env->toplevel());
    // Offset 0 and length 0 ask for everything still unread, which is the whole body, as the relay
    // reads it only at the end.
    owner.stream().readBytes(bytes, 0, 0);
    String* format = owner.dataFormat();
    // A null dataFormat counts as "text".
    Utf8StringCopy f(format ? format : cx.str("text"_str));
    const std::string formatText(f.c_str(), size_t(f.length()));
    String* text = cx.toStr(cx.call(static_cast<ScriptObject*>(bytes), "toString"_name));
    // A body of "a=1&b=2" gives a ByteArray for "binary", a URLVariables for "variables" and the
    // plain string for other formats. An empty body under "variables" takes the last branch and
    // gives an empty string.
    if (formatText == "binary") {
      owner.data(cx.box(static_cast<ScriptObject*>(bytes)));
    } else if (formatText == "variables" && bytes->core().length() != 0) {
      owner.data(cx.box(URLVariables::make(cx, text)));
    } else {
      owner.data(cx.box(text));
    }
  }
  // Passed on last, so that listeners find bytesLoaded, bytesTotal or data already set. Types with
  // no branch above, such as "open" and "securityError", come straight here.
  cx.call(owner, "dispatchEvent"_name, event_);
}

// public function load(request:URLRequest):void {
//   if (hasEventListener("httpResponseStatus")) stream.addEventListener("httpResponseStatus", redirect);
//   stream.load(request);
// }
void URLLoader_load(URLLoader self, URLRequest request_, MethodEnv* env) {
  AotBody cx(env);
  // Must run before the stream's load(), which looks for this listener only once, at its start.
  // One added to the loader later is not served until the next load(). The registration is not
  // taken back, and repeating it is harmless, since the same closure is not registered twice.
  if (cx.call(self, "hasEventListener"_name, "httpResponseStatus"_str) == kTrueValue)
    cx.call(self.stream(), "addEventListener"_name, "httpResponseStatus"_str, self.redirect());
  self.stream().load(request_);
}

// public function close():void { stream.close(); }
void URLLoader_close(URLLoader self, MethodEnv*) { self.stream().close(); }

}  // namespace qz::abc_apilib
