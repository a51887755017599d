// The natives of zul.security:Encryption (encryption.as): AES-CBC without
// padding through the platform layer, straight between the arrays' buffers,
// and random bytes from the platform's cryptographic source.
#include <cstdint>

#include "apilib/Encryption.h"
#include "platform/security/Crypto.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/ThrowError.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

// The most bytes one call gives: the bound of the runtime's other source of
// random bytes (generateRandomBytes), so that a script cannot make the
// platform fill gigabytes in one call.
constexpr uint32_t kMaxRandomBytes = 1024;

PlayerToplevel* playerToplevel(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// The argument checks of encrypt and decrypt, in order; the key's length.
size_t checkArguments(MethodEnv* env, ByteArrayObject* data, ByteArrayObject* key, ByteArrayObject* iv) {
  if (!data) throwError(env, ErrorId::NullParameter, "data");
  if (!key) throwError(env, ErrorId::NullParameter, "key");
  if (!iv) throwError(env, ErrorId::NullParameter, "iv");
  const uint32_t keyLength = key->core().length();
  if (keyLength != 16 && keyLength != 24 && keyLength != 32)
    throwError(env, ErrorId::InvalidArgumentValue, "key.length");
  if (iv->core().length() != 16) throwError(env, ErrorId::InvalidArgumentValue, "iv.length");
  if (data->core().length() % 16 != 0) throwError(env, ErrorId::InvalidArgumentValue, "data.length");
  return keyLength;
}

ByteArrayObject* cipher(MethodEnv* env, platform::CipherOp op, ByteArrayObject* data, ByteArrayObject* key,
                        ByteArrayObject* iv) {
  const size_t keyLength = checkArguments(env, data, key, iv);
  // The IV is read from its start; its position ends after it.
  uint8_t block[16];
  iv->core().setPosition(0);
  iv->core().read(block, 16);
  const uint32_t length = data->core().length();
  ByteArrayObject* out = ByteArrayClass::newByteArray(env->toplevel());
  out->core().setLength(length);
  // Whole arrays from offset 0, whatever their positions.
  if (length > 0 && !platform::aesCbcNoPadding(op, key->core().bytes(), keyLength, block, data->core().bytes(),
                                                length, out->core().contents()))
    playerToplevel(env)->throwPlayerError(ErrorId::OperationFailed);
  return out;
}

}  // namespace

// public static native function encrypt(data:ByteArray, key:ByteArray, iv:ByteArray):ByteArray;
ByteArrayObject* Encryption_static_encrypt(ClassClosure*, ByteArrayObject* data_, ByteArrayObject* key_,
                                           ByteArrayObject* iv_, MethodEnv* env) {
  return cipher(env, platform::CipherOp::Encrypt, data_, key_, iv_);
}

// public static native function decrypt(data:ByteArray, key:ByteArray, iv:ByteArray):ByteArray;
ByteArrayObject* Encryption_static_decrypt(ClassClosure*, ByteArrayObject* data_, ByteArrayObject* key_,
                                           ByteArrayObject* iv_, MethodEnv* env) {
  return cipher(env, platform::CipherOp::Decrypt, data_, key_, iv_);
}

// public static native function getRandomBytes(length:uint):ByteArray;
ByteArrayObject* Encryption_static_getRandomBytes(ClassClosure*, uint32_t length_, MethodEnv* env) {
  if (length_ > kMaxRandomBytes) throwError(env, ErrorId::InvalidParameter);
  ByteArrayObject* out = ByteArrayClass::newByteArray(env->toplevel());
  out->core().setLength(length_);
  // A source that fails leaves no partly random array behind.
  if (length_ > 0 && !platform::secureRandomBytes(out->core().contents(), length_))
    playerToplevel(env)->throwPlayerError(ErrorId::OperationFailed);
  return out;
}

// public function Encryption() {}
void Encryption_ctor(Encryption, MethodEnv*) {}

}  // namespace qz::abc_apilib
