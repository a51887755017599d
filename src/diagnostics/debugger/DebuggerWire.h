#pragma once
// The remote debugger's byte format: every message is {uint32 data length,
// uint32 type, data}, little-endian both ways. Outgoing messages are built
// whole in a writer and sent at once; incoming bytes are cut at the declared
// lengths, and a reader hands out fields in order, reading zeros past the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qz {

namespace debugger_wire {
constexpr size_t kHeaderBytes = 8;
/// The largest data length a player accepts from a debugger. Its requests
/// are small; a larger or negative declared length ends the connection
/// rather than waiting for, or allocating, an impossible message.
constexpr uint32_t kMaxIncomingDataLength = 1u << 20;
/// Incoming type that routes the following messages to an isolate's session.
constexpr uint32_t kSelectIsolate = 54;
/// Outgoing type that names the isolate of the messages after it.
constexpr uint32_t kIsolateMessage = 62;
}  // namespace debugger_wire

/// Builds one outgoing message; the length word always equals the data bytes
/// written. The buffer is reused for every message.
class DebuggerMessageWriter {
 public:
  /// Starts a message of `type`, dropping whatever the buffer held.
  void begin(uint32_t type);
  void u8(uint8_t v);
  void u16(uint16_t v);
  void u32(uint32_t v);
  void u64(uint64_t v);
  /// UTF-8 bytes up to the first zero byte, then one zero byte.
  void str(std::string_view text);
  void bytes(const void* data, size_t length);
  /// Narrow location word (script id low, line high) or, wide, two words.
  void location(uint32_t scriptId, uint32_t line, bool wide);
  /// Writes the data length into the header; returns the whole message.
  const std::vector<uint8_t>& finish();
  void clear();
  const std::vector<uint8_t>& buffer() const noexcept { return buffer_; }

 private:
  std::vector<uint8_t> buffer_;
};

/// One incoming message: its type and its data bytes.
struct DebuggerMessage {
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

/// Reads the fields of one message's data in order. A field that would run
/// past the end reads as 0 (strings as absent) and sets the overrun mark;
/// every later field then reads as 0 too.
class DebuggerMessageReader {
 public:
  DebuggerMessageReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  explicit DebuggerMessageReader(const DebuggerMessage& m)
      : DebuggerMessageReader(m.data.data(), m.data.size()) {}

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  /// Up to the zero byte; a string without one before the end is absent
  /// and sets the overrun mark.
  std::string str();
  /// Narrow or wide location; see DebuggerMessageWriter::location.
  void location(bool wide, uint32_t& scriptId, uint32_t& line);
  bool overrun() const noexcept { return overrun_; }
  size_t remaining() const noexcept { return overrun_ ? 0 : length_ - pos_; }

 private:
  bool take(size_t n, const uint8_t*& at);
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

/// Cuts a byte stream into messages at their declared lengths, across any
/// split of the bytes into reads.
class DebuggerFrameCutter {
 public:
  explicit DebuggerFrameCutter(uint32_t maxDataLength = debugger_wire::kMaxIncomingDataLength)
      : max_(maxDataLength) {}
  /// Appends received bytes and cuts every whole message into `out`. False
  /// once a declared length is negative or over the bound: the stream can
  /// no longer be cut, and the caller ends the connection. Nothing after the
  /// bad length is cut.
  bool append(const uint8_t* data, size_t length, std::vector<DebuggerMessage>& out);
  bool failed() const noexcept { return failed_; }
  size_t buffered() const noexcept { return buffer_.size() - start_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  uint32_t max_;
  bool failed_ = false;
};

/// A value the debugger sends as a type name and a value text.
struct DebuggerTypedValue {
  enum class Kind : uint8_t { kUndefined, kNull, kBoolean, kNumber, kString, kObject };
  Kind kind = Kind::kUndefined;
  double number = 0;
  bool boolean = false;
  uint64_t objectId = 0;  ///< kObject: the value text as a decimal id.
  std::string text;       ///< kString: the text.
};

/// Type names and special texts compare without regard to ASCII case.
/// "object" is only known to the script-call requests (`allowObject`).
DebuggerTypedValue parseDebuggerTypedValue(std::string_view type, std::string_view value,
                                           bool allowObject);

/// An incoming message with its fields read by the layout of its type. The
/// fields each type fills are named at `decodeDebuggerRequest`.
struct DebuggerRequest {
  uint32_t type = 0;
  bool known = false;     ///< The type has an entry in the message table.
  bool overrun = false;   ///< A field ran past the end and read as 0.
  uint64_t id = 0;        ///< Object id (16-bit in 29 and 30), ignored word of 12.
  uint32_t number = 0;    ///< Value, depth, flags, mode, isolate, script id, movie index, request id.
  uint32_t number2 = 0;   ///< Line (40), frame depth (48), property index (12), operator (52).
  uint16_t watchKind = 0;
  uint16_t watchId = 0;
  uint32_t scriptId = 0;  ///< Locations of 17 and 18.
  uint32_t line = 0;
  std::string name;       ///< Member, option, quality or function name.
  std::string text;       ///< Option value.
  std::string type1, value1, type2, value2;
  std::vector<std::pair<std::string, std::string>> arguments;  ///< 48's typed arguments.
  int32_t argumentCount = 0;  ///< 48's count as sent: -1 means none, below that is refused.
};

/// Reads `message` by its type's layout; locations are wide with `wide`.
/// Counts inside a message never make it read or reserve more than its
/// bytes can hold.
DebuggerRequest decodeDebuggerRequest(const DebuggerMessage& message, bool wide);

/// A value as a variable record carries it (type codes of the format).
struct DebuggerVariableValue {
  enum class Type : uint16_t {
    kNumber = 0, kBoolean = 1, kString = 2, kObject = 3, kMovieClip = 4, kNull = 5, kUndefined = 6,
    kNamespace = 18
  };
  Type type = Type::kUndefined;
  std::string text;         ///< Number or string text; class name of objects and clips.
  double number = 0;        ///< kNumber in message 28.
  bool boolean = false;
  uint64_t id = 0;          ///< Object, clip or namespace id.
  bool missing = false;     ///< A null legacy object or a clip that no longer resolves.
  uint32_t objectFlags = 0; ///< The legacy object's flags byte.
  uint16_t kindCode = 0;    ///< Legacy kind code, or 1 for an ActionScript 3 Class.
};

/// One variable record: parent id, name, type code, flags, then the value.
void writeDebuggerVariable(DebuggerMessageWriter& w, uint64_t parentId, std::string_view name,
                           uint32_t flags, const DebuggerVariableValue& value);
/// A member of an announced object as its own message: 10 for a string,
/// else 28 (numbers as their two IEEE words). The message is begun here.
void beginDebuggerMember(DebuggerMessageWriter& w, uint64_t parentId, std::string_view name,
                         uint32_t flags, const DebuggerVariableValue& value);

/// ASCII case-insensitive equality, as option and type names compare.
bool debuggerNameEquals(std::string_view a, std::string_view b);

}  // namespace qz
