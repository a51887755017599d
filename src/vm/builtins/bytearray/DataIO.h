#pragma once
// The data input and output interface of every binary stream: byte arrays,
// object streams, sockets, URL streams and files. A stream supplies only the
// primitives (`available` and `read` for reading, `write` for writing); every
// typed value, string form and object read or write is built here once on
// top of them, so all streams agree on the byte layout.
//
// Byte order: big-endian unless the endian word is 1. Floats and doubles are
// IEEE 754, swapped as whole 4- or 8-byte units.
//
// Errors are raised on `toplevel()` and unwind with a C++ exception. A typed
// read that fails consumes none of its bytes: short streams fail in
// `checkAvailable` or in the stream's own `read` before any byte moves (a
// generic `readUTF` has consumed its count when its text is found short;
// ByteArray checks both first).
//
// Runs on the thread of the isolate that owns the Toplevel.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class ByteArrayCore;
class ByteArrayObject;
class DataReader;
class DataWriter;

/// Values of the endian word.
inline constexpr uint32_t kBigEndian = 0;
inline constexpr uint32_t kLittleEndian = 1;
/// The object encoding new byte arrays start with (AMF3).
inline constexpr uint32_t kDefaultObjectEncoding = 3;

/// What the data streams need from the embedding (the player's Toplevel and
/// the application services). Installed once per process with
/// setDataIOServices; every unset entry has the documented fallback, so the
/// plain VM works without any of them.
struct DataIOServices {
  /// Reads one value in `encoding` (3 and above: AMF3). May run script.
  /// Unset: encodings below 3 raise ArgumentError 1508 naming
  /// "objectEncoding"; others raise Error 1001 (no reader installed).
  ScriptValue (*readObjectWithEncoding)(Toplevel* toplevel, uint32_t encoding, DataReader& source) = nullptr;
  /// Writes one value in `encoding` to `sink`. May run script.
  /// Unset: as readObjectWithEncoding.
  void (*writeObjectWithEncoding)(Toplevel* toplevel, uint32_t encoding, DataWriter& sink, ScriptValue value) = nullptr;
  /// The Windows code page of a character-set name, 0 for an unknown one.
  /// Unset: the small built-in table (utf-8, us-ascii, iso-8859-1, unicode,
  /// unicodefffe and a few aliases).
  int32_t (*codePageOf)(Toplevel* toplevel, String* charSet) = nullptr;
  /// Reads `count` bytes from `source` and decodes them from `codePage`
  /// (two-byte code pages use an even count; decoding stops at a 0 unit).
  /// Unset: the built-in decoders (UTF-8 for code page 0 and unknown pages).
  String* (*readCodePage)(Toplevel* toplevel, DataReader& source, uint32_t count, int32_t codePage) = nullptr;
  /// Encodes `text` in `codePage` (unmappable characters become "?") and
  /// writes it to `sink` without a terminator. Unset: the built-in encoders.
  void (*writeCodePage)(Toplevel* toplevel, DataWriter& sink, String* text, int32_t codePage) = nullptr;
  /// Text of a NUL-terminated byte string in the system code page, only
  /// while System.useCodePage is true; null otherwise. Unset: null.
  String* (*systemCodePageText)(Toplevel* toplevel, const uint8_t* bytes) = nullptr;
  /// At ByteArray construction: lets the array borrow the bytes of the
  /// embedded binary asset bound to its class (ByteArrayCore::borrow).
  /// Unset: nothing.
  void (*bindEmbeddedAsset)(Toplevel* toplevel, ByteArrayObject* array) = nullptr;
  /// Whether the VM core refuses shareable byte arrays. Unset: never.
  bool (*refusesShareable)(Toplevel* toplevel) = nullptr;
  /// The running application's identifier, or null when the descriptor has
  /// none. Unset: null.
  String* (*applicationId)(Toplevel* toplevel) = nullptr;
};

/// Installs the services (null removes them). Process-wide; set before any
/// stream runs. The table must outlive its use.
void setDataIOServices(const DataIOServices* services);
/// The installed services, or a table of unset entries.
const DataIOServices& dataIOServices();

/// The part shared by the reading and writing sides of one stream: the
/// Toplevel errors are raised on, the object encoding and the byte order.
class DataIO {
 public:
  virtual ~DataIO() = default;
  /// The Toplevel on which errors are raised and strings are made.
  virtual Toplevel* toplevel() const = 0;

  uint32_t objectEncoding() const { return objectEncoding_; }
  void setObjectEncoding(uint32_t encoding) { objectEncoding_ = encoding; }
  /// 1 little-endian, anything else big-endian.
  uint32_t endian() const { return endian_; }
  void setEndian(uint32_t endian) { endian_ = endian; }
  bool isLittleEndian() const { return endian_ == kLittleEndian; }

  /// EOFError 2030 "End of file was encountered.".
  [[noreturn]] void throwEndOfFile() const;
  /// MemoryError 1000 "The system is out of memory.".
  [[noreturn]] void throwOutOfMemory() const;
  /// RangeError 2006 "The supplied index is out of bounds.".
  [[noreturn]] void throwIndexOutOfBounds() const;

 protected:
  DataIO() = default;
  DataIO(const DataIO&) = default;
  DataIO& operator=(const DataIO&) = default;

 private:
  uint32_t objectEncoding_ = kDefaultObjectEncoding;  ///< 3 AMF3, below 3 AMF0
  uint32_t endian_ = kBigEndian;
};

/// The reading side. Every typed read pulls its bytes through `read`.
class DataReader : public virtual DataIO {
 public:
  /// Bytes that can be read now.
  virtual uint32_t available() = 0;
  /// Copies exactly `count` bytes into `buffer`, or raises (EOFError 2030
  /// when fewer are available) without consuming anything.
  virtual void read(void* buffer, uint32_t count) = 0;

  /// EOFError 2030 when fewer than `n` bytes are available.
  void checkAvailable(uint32_t n);

  bool readBoolean();
  uint8_t readUnsignedByte();
  uint16_t readUnsignedShort();
  /// The 32 bits in stream order (callers take them signed or unsigned).
  uint32_t readInt();
  double readFloat();
  double readDouble();
  /// A u16 byte count, then readUTFBytes of it.
  String* readUTF();
  /// `n` bytes as lenient UTF-8: a leading byte-order mark (n >= 3) is
  /// skipped, the text ends at the first 0 byte; all n bytes are consumed.
  String* readUTFBytes(uint32_t n);
  /// `n` bytes in the named character set.
  String* readMultiByte(uint32_t n, String* charSet);
  /// `count` bytes (0: all available) into `destination` at `offset`; the
  /// destination grows when needed, its position does not move.
  void readBytes(ByteArrayCore& destination, uint32_t offset, uint32_t count);
  /// One serialised value in this stream's object encoding. May run script.
  ScriptValue readObject();

 protected:
  DataReader() = default;
};

/// The writing side. Every typed write pushes its bytes through `write`.
class DataWriter : public virtual DataIO {
 public:
  /// Appends `count` bytes at the stream's position.
  virtual void write(const void* buffer, uint32_t count) = 0;

  void writeBoolean(bool value);
  /// The low 8 bits.
  void writeByte(int32_t value);
  /// The low 16 bits in stream order.
  void writeShort(int32_t value);
  /// The 32 bits in stream order (also for unsigned values).
  void writeInt(uint32_t value);
  void writeFloat(double value);
  void writeDouble(double value);
  /// A u16 byte count and the UTF-8 bytes; RangeError 2006 (nothing
  /// written) above 65535 bytes.
  void writeUTF(String* value);
  /// The UTF-8 bytes, no length, no terminator.
  void writeUTFBytes(String* value);
  /// The text in the named character set, no terminator.
  void writeMultiByte(String* value, String* charSet);
  /// `count` bytes of `source` from `offset` (count 0: to the end; the
  /// offset is clamped to the source's length first). RangeError 2006 when
  /// the range runs past the source. The source's position does not move.
  void writeBytes(ByteArrayCore& source, uint32_t offset, uint32_t count);
  /// One serialised value in this stream's object encoding. May run script.
  void writeObject(ScriptValue value);

 protected:
  DataWriter() = default;
};

}  // namespace qz
