// The typed reads and writes of every binary stream, built on the stream's
// read and write primitives.
#include "vm/builtins/bytearray/DataIO.h"

#include <cstring>

#include "memory/heap/FixedMalloc.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DataIOCodePages.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

// Turns numbers, strings, byte ranges and objects into bytes and back, so a stream class supplies
// only raw transfer and a count of available bytes. Integers are assembled or split according to
// the endian word, and floating-point values travel as their bit patterns. Text in a named
// character set and objects consult the process-wide service table; without an entry there, text
// falls back to textcodepages, while objects raise an error. Failures leave by exception, so code
// after a check may rely on it.
const DataIOServices kNoServices{};
const DataIOServices* gServices = nullptr;

/// A temporary block from FixedMalloc that may fail (null), freed on scope exit.
class ScratchBlock {
 public:
  explicit ScratchBlock(size_t size)
      : data_(static_cast<uint8_t*>(FixedMalloc::instance()->alloc(size, kAllocMayFail))) {}
  ~ScratchBlock() { FixedMalloc::instance()->free(data_); }
  // A copy would hold the same pointer and free the block a second time.
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  uint8_t* get() const { return data_; }

 private:
  uint8_t* data_;
};

[[noreturn]] void raiseNoCodec(Toplevel* toplevel, uint32_t encoding, const char* method) {
  if (encoding < 3) throwError(toplevel, ErrorId::InvalidArgumentValue, "objectEncoding");
  // No object codec is installed in this embedding.
  throwError(toplevel, ErrorId::MethodNotImplemented, toplevel->core()->newStringFromCString(method));
}

}  // namespace

// Keeps just the pointer, so a table edited after this call changes what later reads and writes
// do.
void setDataIOServices(const DataIOServices* services) { gServices = services; }

const DataIOServices& dataIOServices() { return gServices ? *gServices : kNoServices; }

// ---- DataIO ----

void DataIO::throwEndOfFile() const { throwError(toplevel(), ErrorId::EndOfFileEncountered); }
void DataIO::throwOutOfMemory() const { throwError(toplevel(), ErrorId::OutOfMemory); }
void DataIO::throwIndexOutOfBounds() const { throwError(toplevel(), ErrorId::IndexOutOfBounds); }

// ---- DataReader ----

void DataReader::checkAvailable(uint32_t n) {
  if (available() < n) throwEndOfFile();
}

bool DataReader::readBoolean() { return readUnsignedByte() != 0; }

uint8_t DataReader::readUnsignedByte() {
  uint8_t b;
  // `read` fills the byte or raises, so the uninitialised value is never returned.
  read(&b, 1);
  return b;
}

uint16_t DataReader::readUnsignedShort() {
  uint8_t b[2];
  read(b, 2);
  return isLittleEndian() ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t DataReader::readInt() {
  uint8_t b[4];
  read(b, 4);
  // Each byte is widened to 32 bits before the shift; as a plain int, a top byte of 0x80 or more
  // shifted by 24 would not fit. Bytes 11 22 33 44 (hex) give 0x44332211 here and 0x11223344
  // below.
  if (isLittleEndian()) return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

double DataReader::readFloat() {
  // readInt has already applied the byte order, so the bits can be copied straight into a float.
  // The widening to double on return is exact.
  uint32_t bits = readInt();
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double DataReader::readDouble() {
  uint8_t b[8];
  read(b, 8);
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    // The most significant byte must enter first, since each round shifts the earlier ones up. It
    // is b[7] in little-endian order and b[0] in big-endian.
    int k = isLittleEndian() ? 7 - i : i;
    bits = (bits << 8) | b[k];
  }
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

String* DataReader::readUTF() {
  // The count follows the stream's byte order: bytes 00 03 mean 3 in big-endian but 768 in
  // little-endian.
  uint16_t n = readUnsignedShort();
  return readUTFBytes(n);
}

String* DataReader::readUTFBytes(uint32_t n) {
  // 1. Every byte must be there before anything is consumed.
  checkAvailable(n);
  // 2. A block of n + 1 bytes for the text and its terminator.
  if (n > 0xFFFFFFFDu) throwOutOfMemory();
  ScratchBlock block(size_t{n} + 1);
  if (!block.get()) throwOutOfMemory();
  // 3. All n bytes are consumed, also those after a 0 byte.
  read(block.get(), n);
  block.get()[n] = 0;
  return textcodepages::decodeUtf8Text(toplevel()->core(), block.get(), n);
}

String* DataReader::readMultiByte(uint32_t n, String* charSet) {
  // Checked before the character set is looked up, so a short stream fails without calling a
  // service.
  checkAvailable(n);
  const DataIOServices& s = dataIOServices();
  // The name lookup and the decoder are replaced independently. An installed codePageOf may
  // therefore return a page the built-in decoder has no case for, which it then reads as UTF-8.
  int32_t codePage = s.codePageOf ? s.codePageOf(toplevel(), charSet) : textcodepages::codePageOf(charSet);
  if (s.readCodePage) return s.readCodePage(toplevel(), *this, n, codePage);
  return textcodepages::readCodePage(toplevel(), *this, n, codePage);
}

void DataReader::readBytes(ByteArrayCore& destination, uint32_t offset, uint32_t count) {
  uint32_t k = count ? count : available();
  if (available() < k) throwEndOfFile();
  // Summed in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFF0 plus 0x20 would become
  // 0x10 and pass as a small range.
  if (uint64_t{offset} + k > 0xFFFFFFFFu) throwIndexOutOfBounds();
  // With length 4, offset 6 and 3 bytes to read, the length becomes 9. The content pointer is
  // fetched only after this, so that it belongs to the resized array.
  if (offset + k >= destination.length()) destination.setLength(offset + k);
  // Comes after the resize, so an empty read at an offset past the end still grows the destination
  // to that offset.
  if (k == 0) return;
  uint8_t* target = destination.contents();
  read(target + offset, k);
}

ScriptValue DataReader::readObject() {
  const DataIOServices& s = dataIOServices();
  // raiseNoCodec does not return, so the call below never goes through a null pointer.
  if (!s.readObjectWithEncoding) raiseNoCodec(toplevel(), objectEncoding(), "readObject");
  return s.readObjectWithEncoding(toplevel(), objectEncoding(), *this);
}

// ---- DataWriter ----

void DataWriter::writeBoolean(bool value) {
  uint8_t b = value ? 1 : 0;
  write(&b, 1);
}

void DataWriter::writeByte(int32_t value) {
  // Higher bits are dropped: 300 is written as 44 and -1 as 255.
  uint8_t b = static_cast<uint8_t>(value);
  write(&b, 1);
}

void DataWriter::writeShort(int32_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  uint8_t b[2];
  if (isLittleEndian()) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
  } else {
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
  }
  write(b, 2);
}

void DataWriter::writeInt(uint32_t value) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) {
    // For 0x11223344 the big-endian shifts 24, 16, 8, 0 give 11 22 33 44, and the little-endian
    // shifts 0, 8, 16, 24 give the reverse.
    int shift = isLittleEndian() ? 8 * i : 24 - 8 * i;
    b[i] = static_cast<uint8_t>(value >> shift);
  }
  write(b, 4);
}

void DataWriter::writeFloat(double value) {
  // Narrowing rounds to single precision, so 0.1 reads back as about 0.100000001.
  float f = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  writeInt(bits);
}

void DataWriter::writeDouble(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) {
    int shift = isLittleEndian() ? 8 * i : 56 - 8 * i;
    b[i] = static_cast<uint8_t>(bits >> shift);
  }
  write(b, 8);
}

void DataWriter::writeUTF(String* value) {
  Utf8StringCopy utf8(value);
  // Counts encoded bytes, not characters: a text of 40000 two-byte characters needs 80000 and is
  // refused.
  uint32_t n = static_cast<uint32_t>(utf8.length());
  // Must precede writeShort, which would keep just the low 16 bits of the count and leave a prefix
  // that does not match the text.
  if (n > 0xFFFF) throwIndexOutOfBounds();
  writeShort(static_cast<int32_t>(n));
  if (n) write(utf8.bytes(), n);
}

void DataWriter::writeUTFBytes(String* value) {
  Utf8StringCopy utf8(value);
  if (utf8.length() > 0) write(utf8.bytes(), static_cast<uint32_t>(utf8.length()));
}

void DataWriter::writeMultiByte(String* value, String* charSet) {
  const DataIOServices& s = dataIOServices();
  int32_t codePage = s.codePageOf ? s.codePageOf(toplevel(), charSet) : textcodepages::codePageOf(charSet);
  if (s.writeCodePage) {
    s.writeCodePage(toplevel(), *this, value, codePage);
    return;
  }
  textcodepages::writeCodePage(*this, value, codePage);
}

void DataWriter::writeBytes(ByteArrayCore& source, uint32_t offset, uint32_t count) {
  uint32_t length = source.length();
  // Clamping keeps `length - offset` from wrapping below zero. With length 10 and offset 12, a
  // count of 0 writes nothing and a count of 1 raises.
  if (offset > length) offset = length;
  uint32_t k = count ? count : length - offset;
  if (length - offset < k) throwIndexOutOfBounds();
  if (k == 0) return;
  write(source.bytes() + offset, k);
}

void DataWriter::writeObject(ScriptValue value) {
  const DataIOServices& s = dataIOServices();
  if (!s.writeObjectWithEncoding) raiseNoCodec(toplevel(), objectEncoding(), "writeObject");
  s.writeObjectWithEncoding(toplevel(), objectEncoding(), *this, value);
}

}  // namespace qz
