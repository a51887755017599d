// The compiled bodies and natives of zul.security:Digest (digest.as). The
// bytes written collect in a ByteArray (`_data`); `digest` hashes all of
// them through the platform layer, straight from the array's buffer.
#include <cstdint>
#include <cstring>

#include "apilib/Digest.h"
#include "apilib_block.h"
#include "platform/security/Crypto.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

struct Algorithm {
  const char16_t* name;
  platform::DigestKind kind;
};
// In the order the names are compared.
constexpr Algorithm kAlgorithms[] = {{u"SHA-1", platform::DigestKind::Sha1},
                                     {u"SHA-256", platform::DigestKind::Sha256},
                                     {u"SHA-512", platform::DigestKind::Sha512},
                                     {u"MD5", platform::DigestKind::Md5}};

// The entry whose name the String is exactly (case included), else null.
const Algorithm* algorithmOf(String* name) {
  if (!name) return nullptr;
  Utf16StringCopy text(name);
  for (const Algorithm& a : kAlgorithms) {
    if (std::char_traits<char16_t>::length(a.name) == size_t(text.length()) &&
        std::memcmp(a.name, text.units(), size_t(text.length()) * sizeof(char16_t)) == 0)
      return &a;
  }
  return nullptr;
}

// _data, which every compiled member reads first: 1010 when undefined, 1009 when null.
ScriptValue data(AotBody& cx, Digest self) {
  ScriptValue d = self._data();
  if (isUndefinedValue(d)) throwError(cx.env(), ErrorId::UndefinedTerm);
  if (isNullValue(d)) throwError(cx.env(), ErrorId::NullObjectReference);
  return d;
}

}  // namespace

// public function Digest(algorithm:String) {
//   _data = undefined; _data = new ByteArray(); super(); ctor_impl(algorithm);
// }
void Digest_ctor(Digest self, String* algorithm_, MethodEnv* env) {
  AotBody cx(env);
  self._data(kUndefinedValue);
  self._data(objectToValue(ByteArrayClass::newByteArray(env->toplevel())));
  self.ctor_impl(algorithm_);
}

// private native function ctor_impl(algorithm:String):void;
void Digest_ctor_impl(ScriptObject* self, String* algorithm_, MethodEnv* env) {
  if (!algorithm_) throwError(env, ErrorId::NullParameter, "algorithm");
  if (!algorithmOf(algorithm_)) throwError(env, ErrorId::InvalidArgumentValue, "algorithm");
  Digest(self)._algorithm(algorithm_);
}

// public native function digest():ByteArray;
ByteArrayObject* Digest_digest(ScriptObject* self, MethodEnv* env) {
  ScriptValue d = Digest(self)._data();
  if (isUndefinedValue(d) || isNullValue(d)) return nullptr;
  ByteArrayObject* bytes = ByteArrayObject::ofValue(d);
  if (!bytes) return nullptr;
  const Algorithm* a = algorithmOf(Digest(self)._algorithm());
  if (!a) throwError(env, ErrorId::InvalidArgumentValue, "algorithm");
  ByteArrayObject* out = ByteArrayClass::newByteArray(env->toplevel());
  out->core().setLength(uint32_t(platform::digestLength(a->kind)));
  // The whole content from offset 0, whatever the position.
  if (!platform::digest(a->kind, bytes->core().bytes(), bytes->core().length(), out->core().contents()))
    throwError(env, ErrorId::InvalidArgumentValue, "algorithm");
  return out;
}

// public function reset():void { _data.length = 0; }
void Digest_reset(Digest self, MethodEnv* env) {
  AotBody cx(env);
  cx.set(data(cx, self), "length"_name, 0);
}

// public function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void {
//   _data.writeBytes(bytes, offset, length);
// }
void Digest_writeBytes(Digest self, ByteArrayObject* bytes_, uint32_t offset_, uint32_t length_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeBytes"_name, bytes_, offset_, length_);
}

// public function writeBoolean(value:Boolean):void { _data.writeBoolean(value); } and the others alike.
void Digest_writeBoolean(Digest self, bool value_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeBoolean"_name, value_);
}
void Digest_writeByte(Digest self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeByte"_name, value_);
}
void Digest_writeShort(Digest self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeShort"_name, value_);
}
void Digest_writeInt(Digest self, int32_t value_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeInt"_name, value_);
}
void Digest_writeUnsignedInt(Digest self, uint32_t value_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeUnsignedInt"_name, value_);
}
void Digest_writeFloat(Digest self, double value_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeFloat"_name, value_);
}
void Digest_writeDouble(Digest self, double value_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeDouble"_name, value_);
}
void Digest_writeMultiByte(Digest self, String* value_, String* charSet_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeMultiByte"_name, value_, charSet_);
}
void Digest_writeUTF(Digest self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeUTF"_name, value_);
}
void Digest_writeUTFBytes(Digest self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeUTFBytes"_name, value_);
}
void Digest_writeObject(Digest self, ScriptValue object_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(data(cx, self), "writeObject"_name, object_);
}

// public function get endian():String { return _data.endian; }
String* Digest_get_endian(Digest self, MethodEnv* env) {
  AotBody cx(env);
  return valueToString(env->core(), cx.get(data(cx, self), "endian"_name));
}
// public function set endian(value:String):void { _data.endian = value; }
void Digest_set_endian(Digest self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  cx.set(data(cx, self), "endian"_name, value_);
}
// public function get objectEncoding():uint { return _data.objectEncoding; }
uint32_t Digest_get_objectEncoding(Digest self, MethodEnv* env) {
  AotBody cx(env);
  return doubleToUint32(valueToNumber(cx.get(data(cx, self), "objectEncoding"_name)));
}
// public function set objectEncoding(value:uint):void { _data.objectEncoding = value; }
void Digest_set_objectEncoding(Digest self, uint32_t value_, MethodEnv* env) {
  AotBody cx(env);
  cx.set(data(cx, self), "objectEncoding"_name, value_);
}

// public static function hash(algorithm:String, data:ByteArray):ByteArray {
//   var d:Digest = new Digest(algorithm); d.writeBytes(data, 0, 0); return d.digest();
// }
ByteArrayObject* Digest_static_hash(ClassClosure*, String* algorithm_, ByteArrayObject* data_, MethodEnv* env) {
  AotBody cx(env);
  Digest d = Digest::make(cx, algorithm_);
  d.writeBytes(data_, 0, 0);
  return d.digest();
}

}  // namespace qz::abc_apilib
