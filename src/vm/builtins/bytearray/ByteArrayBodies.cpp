// Compiled bodies and natives of ByteArray and CompressionAlgorithm. The
// typed reads and writes work on the core's buffer directly (the same byte
// layout as the generic data I/O, without a virtual call per value).

#include <atomic>
#include <cstring>
#include <vector>

#include "builtin/ByteArray.h"
#include "builtin/CompressionAlgorithm.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayRandom.h"
#include "vm/builtins/bytearray/ByteArrayText.h"
#include "vm/builtins/bytearray/DataIOCodePages.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_builtin {

namespace {

// ---- typed access at the position ----

/// The `size` bytes at the position for reading; EOFError 2030 when short.
const uint8_t* readAt(ByteArrayObject* self, uint32_t size) {
  // With length 10 and position 8, a 4-byte read fails and the position stays at 8, because it
  // moves only after the check. The sum is taken in 64 bits: position 4294967295 plus 4 would wrap
  // to 3 in 32 bits and pass.
  ByteArrayCore& c = self->core();
  uint32_t position = c.position();
  uint32_t length = c.length();
  if (position >= length || uint64_t{position} + size > length) c.throwEndOfFile();
  c.setPosition(position + size);
  return c.bytes() + position;
}

/// The `size` bytes at the position for writing: grows, completes a pending
/// copy-on-write, advances the position.
uint8_t* writeAt(ByteArrayObject* self, uint32_t size) {
  // The order matters. Growing comes first because it may replace the buffer, and only then is the
  // pointer taken. It comes from contents(), not bytes(), since the caller is going to store
  // through it. The caller must fill the bytes before anything else touches the array.
  ByteArrayCore& c = self->core();
  uint32_t position = c.position();
  uint32_t length = c.length();
  if (position >= length || uint64_t{position} + size > length) c.ensureLength(position, size);
  uint8_t* at = c.contents() + position;
  c.setPosition(position + size);
  return at;
}

// Collects the most significant byte first, so only the index depends on the byte order. The bytes
// 12 34 (hex) with size 2 give 0x1234 in big endian; in little endian p[1] is taken first and the
// result is 0x3412. Sizes up to 4 fit the result.
uint32_t loadWord(const uint8_t* p, uint32_t size, bool little) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < size; ++i) v = (v << 8) | p[little ? size - 1 - i : i];
  return v;
}

// The inverse of loadWord: the shift picks which byte of v lands at p[i]. For 0x1234 with size 2,
// big endian shifts by 8 and then 0, storing 12 34; little endian shifts by 0 and then 8, storing
// 34 12.
void storeWord(uint8_t* p, uint32_t v, uint32_t size, bool little) {
  for (uint32_t i = 0; i < size; ++i) {
    uint32_t shift = 8 * (little ? i : size - 1 - i);
    p[i] = static_cast<uint8_t>(v >> shift);
  }
}

// Shared by compression and decompression, so an unknown name raises DecompressionFailed even when
// the caller was compressing.
ByteArrayCompression algorithmOf(ByteArrayObject* self, String* algorithm) {
  Toplevel* toplevel = self->toplevel();
  if (!algorithm) throwError(toplevel, ErrorId::NullParameter, "algorithm");
  Utf8StringCopy name(algorithm);
  // Exact, case-sensitive names; an unknown one is reported like bad data.
  if (std::strcmp(name.c_str(), "zlib") == 0 && name.length() == 4) return ByteArrayCompression::Zlib;
  // strcmp stops at the first NUL, so the length is compared too: "deflate" followed by a NUL and
  // more text would otherwise be accepted.
  if (std::strcmp(name.c_str(), "deflate") == 0 && name.length() == 7) return ByteArrayCompression::Deflate;
  if (std::strcmp(name.c_str(), "lzma") == 0 && name.length() == 4) return ByteArrayCompression::Lzma;
  // No return follows, because throwError leaves the function by throwing; the null checks in
  // these bodies rely on the same thing.
  throwError(toplevel, ErrorId::DecompressionFailed);
}

// Returns the interned string, which lets ByteArray_set_endian compare pointers instead of
// characters.
String* endianName(VmCore* core, bool little) {
  return builtins::internText(core, little ? "littleEndian" : "bigEndian");
}

}  // namespace

using namespace as;

// ---- construction and class ----

// public function ByteArray() {}  (the instance creator built the core)
void ByteArray_ctor(ByteArray, MethodEnv*) {}

// prototype.toJSON = function(k:String):* { return "ByteArray"; }, not enumerable.
void ByteArray_cinit(::qz::ByteArrayClass* self, MethodEnv* env) {
  AotBody cx(env);
  builtins::writeSlotDefaults(self);
  ScriptObject* proto = self->prototype();
  // Without a prototype object there is nowhere to put toJSON, so the class is left with just its
  // slot defaults.
  if (!proto) return;
  ScriptValue scope[1] = {objectToValue(self)};
  FunctionObject* toJSON = aotNewFunction(env, kMethod_ByteArray_closure_toJSON, scope, 0, 1, scope);
  builtins::setPublic(env, objectToValue(proto), "toJSON", objectToValue(toJSON));
  // Enumeration is switched off after the property has been set, since the flag belongs to an
  // existing property.
  builtins::setDontEnum(env, proto, "toJSON");
}

// Ignores both the receiver and the key, so a JSON serializer that honours toJSON gets this fixed
// name instead of the array's contents.
ScriptValue ByteArray_closure_toJSON(ScriptValue, String*, MethodEnv* env) {
  AotBody cx(env);
  return cx.box("ByteArray"_str);
}

uint32_t ByteArray_static_get_defaultObjectEncoding(::qz::ByteArrayClass* self, MethodEnv*) {
  return self->defaultObjectEncoding();
}

void ByteArray_static_set_defaultObjectEncoding(::qz::ByteArrayClass* self, uint32_t version_, MethodEnv*) {
  self->setDefaultObjectEncoding(version_);
}

// Null or malformed text makes ByteArray_writeBase64 throw, so the caller never receives a
// half-filled array. The byte count it returns is not needed here.
ByteArrayObject* ByteArray_static_createFromBase64(::qz::ByteArrayClass* self, String* base64_, MethodEnv* env) {
  ByteArrayObject* array = self->newByteArray();
  ByteArray_writeBase64(array, base64_, env);
  return array;
}

ByteArrayObject* ByteArray_static_createFromHexString(::qz::ByteArrayClass* self, String* hex_, MethodEnv* env) {
  ByteArrayObject* array = self->newByteArray();
  ByteArray_writeHexString(array, hex_, env);
  return array;
}

// ---- bulk bytes ----

void ByteArray_readBytes(ByteArrayObject* self, ByteArrayObject* bytes_, uint32_t offset_, uint32_t length_,
                         MethodEnv*) {
  // The check must come first, because the next line dereferences the argument to reach its core.
  if (!bytes_) throwError(self->toplevel(), ErrorId::NullParameter, "bytes");
  self->core().readBytes(bytes_->core(), offset_, length_);
}

void ByteArray_writeBytes(ByteArrayObject* self, ByteArrayObject* bytes_, uint32_t offset_, uint32_t length_,
                          MethodEnv*) {
  if (!bytes_) throwError(self->toplevel(), ErrorId::NullParameter, "bytes");
  // Length 0 means "to the end", computed before the offset is clamped, so
  // an offset past the end fails the range check.
  if (length_ == 0) length_ = bytes_->core().length() - offset_;
  // By now a zero length has been replaced: a 10-byte source with offset 4 gives 6. With offset 12
  // the unsigned subtraction wraps to 4294967294.
  self->core().writeBytes(bytes_->core(), offset_, length_);
}

// ---- typed writes ----

void ByteArray_writeBoolean(ByteArrayObject* self, bool value_, MethodEnv*) { *writeAt(self, 1) = value_ ? 1 : 0; }

// Keeps only the low 8 bits and does no range check: 300 is stored as 44 and -1 as 255.
void ByteArray_writeByte(ByteArrayObject* self, int32_t value_, MethodEnv*) {
  *writeAt(self, 1) = static_cast<uint8_t>(value_);
}

// Keeps the low 16 bits, so 70000 is stored as 4464. Signed and unsigned values share this method,
// as the stored bits are the same.
void ByteArray_writeShort(ByteArrayObject* self, int32_t value_, MethodEnv*) {
  bool little = self->core().isLittleEndian();
  storeWord(writeAt(self, 2), static_cast<uint16_t>(value_), 2, little);
}

void ByteArray_writeInt(ByteArrayObject* self, int32_t value_, MethodEnv*) {
  bool little = self->core().isLittleEndian();
  storeWord(writeAt(self, 4), static_cast<uint32_t>(value_), 4, little);
}

void ByteArray_writeUnsignedInt(ByteArrayObject* self, uint32_t value_, MethodEnv*) {
  bool little = self->core().isLittleEndian();
  storeWord(writeAt(self, 4), value_, 4, little);
}

// Narrows to single precision first, so a value such as 0.1 loses digits. memcpy takes the bit
// pattern without breaking aliasing rules; 1.0 becomes 0x3F800000, stored in big endian as 3F 80
// 00 00.
void ByteArray_writeFloat(ByteArrayObject* self, double value_, MethodEnv*) {
  float f = static_cast<float>(value_);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  bool little = self->core().isLittleEndian();
  storeWord(writeAt(self, 4), bits, 4, little);
}

void ByteArray_writeDouble(ByteArrayObject* self, double value_, MethodEnv*) {
  uint64_t bits;
  std::memcpy(&bits, &value_, 8);
  bool little = self->core().isLittleEndian();
  // Room for the whole value is reserved in one call, so both halves go into the same buffer and
  // the position moves by 8 once.
  uint8_t* at = writeAt(self, 8);
  uint32_t high = static_cast<uint32_t>(bits >> 32), low = static_cast<uint32_t>(bits);
  // Little endian has to reverse the full 8 bytes, so the halves swap places as well as the bytes
  // inside each. For 1.0 (0x3FF0000000000000) big endian starts with 3F F0, and little endian ends
  // with F0 3F.
  storeWord(at, little ? low : high, 4, little);
  storeWord(at + 4, little ? high : low, 4, little);
}

void ByteArray_writeMultiByte(ByteArrayObject* self, String* value_, String* charSet_, MethodEnv*) {
  if (!value_) throwError(self->toplevel(), ErrorId::NullParameter, "value");
  if (!charSet_) throwError(self->toplevel(), ErrorId::NullParameter, "charSet");
  self->core().writeMultiByte(value_, charSet_);
}

void ByteArray_writeUTF(ByteArrayObject* self, String* value_, MethodEnv*) {
  if (!value_) throwError(self->toplevel(), ErrorId::NullParameter, "value");
  self->core().writeUTF(value_);
}

void ByteArray_writeUTFBytes(ByteArrayObject* self, String* value_, MethodEnv*) {
  if (!value_) throwError(self->toplevel(), ErrorId::NullParameter, "value");
  self->core().writeUTFBytes(value_);
}

// ---- typed reads ----

bool ByteArray_readBoolean(ByteArrayObject* self, MethodEnv*) { return *readAt(self, 1) != 0; }

// The cast through int8_t extends the sign: the byte 0xFF reads as -1 here and as 255 in
// ByteArray_readUnsignedByte.
int32_t ByteArray_readByte(ByteArrayObject* self, MethodEnv*) { return static_cast<int8_t>(*readAt(self, 1)); }

uint32_t ByteArray_readUnsignedByte(ByteArrayObject* self, MethodEnv*) { return *readAt(self, 1); }

// The cast to int16_t restores the sign that loadWord drops: 0xFFFE becomes -2, while
// ByteArray_readUnsignedShort returns 65534 for the same bytes.
int32_t ByteArray_readShort(ByteArrayObject* self, MethodEnv*) {
  bool little = self->core().isLittleEndian();
  return static_cast<int16_t>(loadWord(readAt(self, 2), 2, little));
}

uint32_t ByteArray_readUnsignedShort(ByteArrayObject* self, MethodEnv*) {
  bool little = self->core().isLittleEndian();
  return loadWord(readAt(self, 2), 2, little);
}

int32_t ByteArray_readInt(ByteArrayObject* self, MethodEnv*) {
  bool little = self->core().isLittleEndian();
  return static_cast<int32_t>(loadWord(readAt(self, 4), 4, little));
}

uint32_t ByteArray_readUnsignedInt(ByteArrayObject* self, MethodEnv*) {
  bool little = self->core().isLittleEndian();
  return loadWord(readAt(self, 4), 4, little);
}

// Reassembles the 32-bit pattern in the array's byte order and then widens it to double, which is
// exact.
double ByteArray_readFloat(ByteArrayObject* self, MethodEnv*) {
  bool little = self->core().isLittleEndian();
  uint32_t bits = loadWord(readAt(self, 4), 4, little);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double ByteArray_readDouble(ByteArrayObject* self, MethodEnv*) {
  bool little = self->core().isLittleEndian();
  const uint8_t* at = readAt(self, 8);
  uint64_t first = loadWord(at, 4, little), second = loadWord(at + 4, 4, little);
  // In little endian the first word read is the low half. The halves are held in 64 bits because
  // shifting a 32-bit value by 32 is undefined.
  uint64_t bits = little ? (second << 32) | first : (first << 32) | second;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

String* ByteArray_readMultiByte(ByteArrayObject* self, uint32_t length_, String* charSet_, MethodEnv*) {
  if (!charSet_) throwError(self->toplevel(), ErrorId::NullParameter, "charSet");
  return self->core().readMultiByte(length_, charSet_);
}

// The length counts bytes, not characters. The position moves past the full length only after
// decoding, so an exception raised before that point leaves it where it was.
String* ByteArray_readUTFBytes(ByteArrayObject* self, uint32_t length_, MethodEnv* env) {
  ByteArrayCore& c = self->core();
  if (c.available() < length_) c.throwEndOfFile();
  const uint8_t* at = c.bytes() + c.position();
  String* text = textcodepages::decodeUtf8Text(env->core(), at, length_);
  c.setPosition(c.position() + length_);
  return text;
}

String* ByteArray_readUTF(ByteArrayObject* self, MethodEnv* env) {
  ByteArrayCore& c = self->core();
  // Both the count and the text must be there before anything is consumed.
  if (c.available() < 2) c.throwEndOfFile();
  // Peeks at the count without moving the position. For the bytes 00 03 61 62 63 in big endian, n
  // is 3 and 5 bytes must be available.
  uint32_t n = loadWord(c.bytes() + c.position(), 2, c.isLittleEndian());
  // The count is at most 65535, so 2 + n cannot overflow.
  if (c.available() < 2 + n) c.throwEndOfFile();
  // Steps over the count so that ByteArray_readUTFBytes starts at the text; it then advances the
  // position by n itself.
  c.setPosition(c.position() + 2);
  return ByteArray_readUTFBytes(self, n, env);
}

// ---- properties ----

uint32_t ByteArray_get_length(ByteArrayObject* self, MethodEnv*) { return self->core().length(); }

void ByteArray_set_length(ByteArrayObject* self, uint32_t value_, MethodEnv*) { self->core().setLengthGrowing(value_); }

void ByteArray_writeObject(ByteArrayObject* self, ScriptValue object_, MethodEnv*) {
  self->core().writeObject(object_);
}

ScriptValue ByteArray_readObject(ByteArrayObject* self, MethodEnv*) { return self->core().readObject(); }

uint32_t ByteArray_get_objectEncoding(ByteArrayObject* self, MethodEnv*) { return self->core().objectEncoding(); }

void ByteArray_set_objectEncoding(ByteArrayObject* self, uint32_t version_, MethodEnv*) {
  // Checked before the core is touched, so a rejected value leaves the current encoding in place.
  if (version_ != 0 && version_ != 3) throwError(self->toplevel(), ErrorId::ParameterNotAccepted, "objectEncoding");
  self->core().setObjectEncoding(version_);
}

String* ByteArray_get_endian(ByteArrayObject* self, MethodEnv* env) {
  return endianName(env->core(), self->core().isLittleEndian());
}

void ByteArray_set_endian(ByteArrayObject* self, String* type_, MethodEnv* env) {
  Toplevel* toplevel = self->toplevel();
  if (!type_) throwError(toplevel, ErrorId::NullParameter, "endian");
  // Interned names compare by identity.
  String* name = env->core()->internString(type_);
  // Matching is by exact, case-sensitive content. A name assembled at run time still matches,
  // because interning maps it to the same object as the literal. An unknown name throws and leaves
  // the byte order unchanged.
  if (name == endianName(env->core(), false)) {
    self->core().setEndian(kBigEndian);
  } else if (name == endianName(env->core(), true)) {
    self->core().setEndian(kLittleEndian);
  } else {
    throwError(toplevel, ErrorId::ParameterNotAccepted, "type");
  }
}

uint32_t ByteArray_get_bytesAvailable(ByteArrayObject* self, MethodEnv*) { return self->core().available(); }

uint32_t ByteArray_get_position(ByteArrayObject* self, MethodEnv*) { return self->core().position(); }

// No comparison with the length is made here. With length 4 and position 10, a typed read throws
// the end-of-file error, while a one-byte write asks the core to make room at 10.
void ByteArray_set_position(ByteArrayObject* self, uint32_t offset_, MethodEnv*) { self->core().setPosition(offset_); }

void ByteArray_clear(ByteArrayObject* self, MethodEnv*) {
  self->core().clear();
  // The position is reset explicitly so that the next write starts at byte 0.
  self->core().setPosition(0);
}

// ---- text of the whole array ----

// public function toString():String { return _toString(); }
String* ByteArray_toString(ByteArray self, MethodEnv* env) {
  AotBody cx(env);
  return self._toString();
}

// Converts from byte 0 to the length, wherever the position stands, and does not move it.
String* ByteArray__toString(ByteArrayObject* self, MethodEnv* env) {
  const ByteArrayCore& c = self->core();
  return bytearraytext::wholeText(self->toplevel(), env->core(), c.bytes(), c.length());
}

// ---- compression ----

// public function compress(algorithm:String = "zlib"):void { _compress(algorithm); }
void ByteArray_compress(ByteArray self, String* algorithm_, MethodEnv* env) {
  // The "zlib" default is not filled in by this body: a null name is passed on as it is, and
  // algorithmOf rejects it.
  AotBody cx(env);
  self._compress(algorithm_);
}

// public function uncompress(algorithm:String = "zlib"):void { _uncompress(algorithm); }
void ByteArray_uncompress(ByteArray self, String* algorithm_, MethodEnv* env) {
  AotBody cx(env);
  self._uncompress(algorithm_);
}

// public function deflate():void { _compress("deflate"); }
void ByteArray_deflate(ByteArray self, MethodEnv* env) {
  AotBody cx(env);
  self._compress(cx.str("deflate"_str));
}

// public function inflate():void { _uncompress("deflate"); }
void ByteArray_inflate(ByteArray self, MethodEnv* env) {
  AotBody cx(env);
  self._uncompress(cx.str("deflate"_str));
}

void ByteArray__compress(ByteArrayObject* self, String* algorithm_, MethodEnv*) {
  // The name is resolved before compress() runs, so a bad one throws with the contents untouched.
  self->core().compress(algorithmOf(self, algorithm_));
}

void ByteArray__uncompress(ByteArrayObject* self, String* algorithm_, MethodEnv*) {
  self->core().uncompress(algorithmOf(self, algorithm_));
}

// ---- atomics and sharing ----

int32_t ByteArray_atomicCompareAndSwapIntAt(ByteArrayObject* self, int32_t byteIndex_, int32_t expectedValue_,
                                            int32_t newValue_, MethodEnv*) {
  ByteArrayCore& c = self->core();
  uint32_t length = c.length();
  // The order of the tests matters: length < 4 comes first because length - 4 would wrap for
  // shorter arrays, and negative indexes are excluded before the cast to unsigned. An 8-byte array
  // accepts only 0 and 4, as the index must be a multiple of 4.
  if (length < 4 || byteIndex_ < 0 || static_cast<uint32_t>(byteIndex_) > length - 4 || (byteIndex_ & 3) != 0) {
    throwError(self->toplevel(), ErrorId::InvalidRange);
  }
  uint8_t* at = c.contents() + byteIndex_;
  int32_t expected = expectedValue_;
  // On a mismatch the builtin writes the value it found into expected; on success expected already
  // equals the old value. Either way the old value is returned, and the caller detects success by
  // comparing. If memory holds 5, a call with 5 and 9 stores 9 and returns 5; if it holds 7,
  // nothing is stored and 7 is returned. The word is in the machine's byte order, whatever endian
  // is set.
  __atomic_compare_exchange_n(reinterpret_cast<int32_t*>(at), &expected, newValue_, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return expected;
}

int32_t ByteArray_atomicCompareAndSwapLength(ByteArrayObject* self, int32_t expectedLength_, int32_t newLength_,
                                             MethodEnv*) {
  ByteArrayCore& c = self->core();
  // While the array has subscribers, a new length of 1023 is refused and 1024 passes this test.
  // Without subscribers this minimum does not apply.
  if (c.hasSubscribers() && static_cast<uint32_t>(newLength_) < 1024)
    throwError(self->toplevel(), BuiltinClass::Error, ErrorId::InvalidRange);
  return static_cast<int32_t>(
      c.compareAndSwapLength(static_cast<uint32_t>(expectedLength_), static_cast<uint32_t>(newLength_)));
}

bool ByteArray_get_shareable(ByteArrayObject* self, MethodEnv*) { return self->core().isShareable(); }

void ByteArray_set_shareable(ByteArrayObject* self, bool newValue_, MethodEnv*) {
  Toplevel* toplevel = self->toplevel();
  const DataIOServices& s = dataIOServices();
  // The hook is optional, hence the pointer test before the call. It is asked only when sharing is
  // being turned on.
  if (newValue_ && s.refusesShareable && s.refusesShareable(toplevel))
    throwError(toplevel, ErrorId::ShareableUnsupported);
  // This applies to false as well: assigning false throws during exclusive use and otherwise
  // changes nothing.
  if (self->core().inExclusiveUse()) throwError(toplevel, ErrorId::SharedByteArrayRefused);
  // Once shareable, always shareable.
  if (newValue_) self->core().makeShareable();
}

// ---- base64 and hex ----

uint32_t ByteArray_writeBase64(ByteArrayObject* self, String* base64_, MethodEnv*) {
  Toplevel* toplevel = self->toplevel();
  if (!base64_) throwError(toplevel, ErrorId::NullParameter, "base64");
  // Decoding goes into a temporary, so malformed text throws before the array or its position has
  // changed.
  std::vector<uint8_t> bytes;
  if (!bytearraytext::decodeBase64(base64_, bytes)) throwError(toplevel, ErrorId::InvalidArgumentValue, "base64");
  uint32_t n = static_cast<uint32_t>(bytes.size());
  // Text that decodes to no bytes skips the write, as an empty vector's data() may be null, and
  // the result is 0.
  if (n) self->core().write(bytes.data(), n);
  return n;
}

uint32_t ByteArray_writeHexString(ByteArrayObject* self, String* hex_, MethodEnv*) {
  Toplevel* toplevel = self->toplevel();
  if (!hex_) throwError(toplevel, ErrorId::NullParameter, "hex");
  std::vector<uint8_t> bytes;
  // As with base64, the text is decoded completely before the array is written, so a bad digit
  // late in the string leaves no partial output.
  if (!bytearraytext::decodeHex(hex_, bytes)) throwError(toplevel, ErrorId::InvalidArgumentValue, "hex");
  uint32_t n = static_cast<uint32_t>(bytes.size());
  if (n) self->core().write(bytes.data(), n);
  return n;
}

String* ByteArray_toBase64(ByteArrayObject* self, MethodEnv* env) {
  const ByteArrayCore& c = self->core();
  String* text = bytearraytext::encodeBase64(env->core(), c.bytes(), c.length());
  // A null result from the encoder is turned into a script error, so callers never see null.
  // Encoding covers the whole array and ignores the position.
  if (!text) throwError(self->toplevel(), ErrorId::InvalidArgumentValue);
  return text;
}

String* ByteArray_toHexString(ByteArrayObject* self, MethodEnv* env) {
  const ByteArrayCore& c = self->core();
  String* text = bytearraytext::encodeHex(env->core(), c.bytes(), c.length());
  if (!text) throwError(self->toplevel(), ErrorId::InvalidArgumentValue);
  return text;
}

void ByteArray_writeRandomBytes(ByteArrayObject* self, MethodEnv*) {
  ByteArrayCore& c = self->core();
  // Overwrites the bytes already there and neither grows the array nor moves the position, so the
  // caller sets the length first.
  uint8_t* bytes = c.contents();
  uint32_t length = c.length();
  // An empty array returns before the random source is opened, so it cannot fail for lack of one.
  if (!length) return;
  // Bytes that are not random must not pass for random ones (keys, salts):
  // a device that is missing or runs dry is completed from the kernel's
  // generator, and what neither gives is an error, not zeroes.
  uint32_t done = bytearrayrandom::fillFromDevice(bytearrayrandom::devicePath(), bytes, length);
  // The second source continues where the first stopped: if the device gives 20 of 32 bytes, the
  // kernel is asked for 12, starting at offset 20.
  if (done < length) done += bytearrayrandom::fillFromKernel(bytes + done, length - done);
  // When this throws, the first done bytes have already been overwritten, so the old contents are
  // not preserved.
  if (done < length) throwError(self->toplevel(), ErrorId::FileOpenFailed, {bytearrayrandom::devicePath()});
}

// public function CompressionAlgorithm() {}
void CompressionAlgorithm_ctor(CompressionAlgorithm, MethodEnv*) {}

}  // namespace qz::abc_builtin
