/*
 * Turns debugger messages into bytes and received bytes back into messages. Going out, a writer
 * reserves the header, collects fields and fills in the length last, so a message goes begin,
 * fields, finish. Coming in, the frame cutter collects bytes until a whole message is there, and
 * decodeDebuggerRequest then reads its fields through a reader in the order its type lays down.
 * Errors are sticky: a reader that ran past the end yields zeros and empty strings from then on,
 * and a cutter that met an impossible length refuses further input. Multi-byte values are
 * assembled byte by byte, low byte first, so the host's byte order does not matter.
 */
#include "diagnostics/debugger/DebuggerWire.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qz {

// Reserves the eight header bytes and puts the type in bytes 4 to 7. The length in bytes 0 to 3
// stays zero until finish knows how much data followed.
void DebuggerMessageWriter::begin(uint32_t type) {
  buffer_.assign(debugger_wire::kHeaderBytes, 0);
  for (int i = 0; i < 4; ++i) buffer_[4 + i] = static_cast<uint8_t>(type >> (8 * i));
}

void DebuggerMessageWriter::u8(uint8_t v) { buffer_.push_back(v); }
void DebuggerMessageWriter::u16(uint16_t v) {
  buffer_.push_back(static_cast<uint8_t>(v));
  buffer_.push_back(static_cast<uint8_t>(v >> 8));
}
void DebuggerMessageWriter::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) buffer_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void DebuggerMessageWriter::u64(uint64_t v) {
  for (int i = 0; i < 8; ++i) buffer_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void DebuggerMessageWriter::str(std::string_view text) {
  // A zero byte inside would end the string early on the far side: cut there.
  size_t n = text.find('\0');
  if (n == std::string_view::npos) n = text.size();
  buffer_.insert(buffer_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  buffer_.push_back(0);
}

void DebuggerMessageWriter::bytes(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  // The length test keeps a null pointer with length 0 out of the pointer arithmetic.
  if (length) buffer_.insert(buffer_.end(), p, p + length);
}

void DebuggerMessageWriter::location(uint32_t scriptId, uint32_t line, bool wide) {
  if (wide) {
    u32(scriptId);
    u32(line);
  } else {
    u32((scriptId & 0xFFFFu) | (line << 16));
  }
}

const std::vector<uint8_t>& DebuggerMessageWriter::finish() {
  // Without a begin the buffer may be shorter than a header; padding it keeps the subtraction
  // below from wrapping and the length bytes inside the buffer.
  if (buffer_.size() < debugger_wire::kHeaderBytes) buffer_.resize(debugger_wire::kHeaderBytes, 0);
  const auto length = static_cast<uint32_t>(buffer_.size() - debugger_wire::kHeaderBytes);
  for (int i = 0; i < 4; ++i) buffer_[i] = static_cast<uint8_t>(length >> (8 * i));
  return buffer_;
}

// A begin must come before the next fields: after this the buffer has no header room, and finish
// would write the length over the first four data bytes.
void DebuggerMessageWriter::clear() {
  // The buffer is reused: zero what it held so no earlier message lingers.
  std::fill(buffer_.begin(), buffer_.end(), uint8_t{0});
  buffer_.clear();
}

bool DebuggerMessageReader::take(size_t n, const uint8_t*& at) {
  // Since pos_ never passes length_, the subtraction cannot wrap, whereas pos_ + n could for a
  // huge n. On failure `at` is left unset, so callers look at it only after a true result.
  if (overrun_ || length_ - pos_ < n) {
    overrun_ = true;
    return false;
  }
  at = data_ + pos_;
  pos_ += n;
  return true;
}

uint8_t DebuggerMessageReader::u8() {
  const uint8_t* p;
  return take(1, p) ? p[0] : 0;
}
uint16_t DebuggerMessageReader::u16() {
  const uint8_t* p;
  return take(2, p) ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : 0;
}
uint32_t DebuggerMessageReader::u32() {
  const uint8_t* p;
  if (!take(4, p)) return 0;
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t DebuggerMessageReader::u64() {
  const uint32_t lo = u32();
  const uint32_t hi = u32();
  // With six bytes left the low word reads fine and the high word overruns; the result is then 0,
  // not half a value.
  return overrun_ ? 0 : (uint64_t(hi) << 32) | lo;
}

std::string DebuggerMessageReader::str() {
  if (overrun_) return {};
  // The search is bounded by the bytes left, so a missing terminator cannot lead it past the
  // message.
  const void* end = length_ > pos_ ? std::memchr(data_ + pos_, 0, length_ - pos_) : nullptr;
  if (!end) {
    overrun_ = true;
    return {};
  }
  const auto* e = static_cast<const uint8_t*>(end);
  std::string s(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(e - (data_ + pos_)));
  // Steps over the zero byte too: "ab" and its terminator at position 0 leave pos_ at 3.
  pos_ = static_cast<size_t>(e - data_) + 1;
  return s;
}

void DebuggerMessageReader::location(bool wide, uint32_t& scriptId, uint32_t& line) {
  if (wide) {
    scriptId = u32();
    line = u32();
  } else {
    const uint32_t word = u32();
    scriptId = word & 0xFFFFu;
    line = word >> 16;
  }
}

// Bytes before start_ are already cut; those after it wait for the rest of their message. One call
// may cut several messages or none.
bool DebuggerFrameCutter::append(const uint8_t* data, size_t length,
                                 std::vector<DebuggerMessage>& out) {
  if (failed_) return false;
  if (length) buffer_.insert(buffer_.end(), data, data + length);
  for (;;) {
    const size_t have = buffer_.size() - start_;
    // Four bytes are enough to judge the length, so a bad one is refused before the rest of its
    // header arrives.
    if (have < 4) break;
    const uint8_t* p = buffer_.data() + start_;
    const uint32_t declared =
        uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    // As a signed word a length above 2^31 is negative: neither can be cut.
    if (declared > max_) {
      // Messages cut earlier in this same call stay in `out` even though the result is false.
      failed_ = true;
      buffer_.clear();
      start_ = 0;
      return false;
    }
    // The sum is made in size_t, the same type as `have`; an incomplete message stays buffered for
    // the next call.
    if (have < size_t(declared) + debugger_wire::kHeaderBytes) break;
    DebuggerMessage m;
    m.type = uint32_t(p[4]) | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
    m.data.assign(p + debugger_wire::kHeaderBytes, p + debugger_wire::kHeaderBytes + declared);
    out.push_back(std::move(m));
    start_ += size_t(declared) + debugger_wire::kHeaderBytes;
  }
  // Compact once the consumed front outweighs what is left.
  if (start_ && start_ >= buffer_.size() - start_) {
    // Waiting until the front is at least as large as the rest means an erase never moves more
    // bytes than were consumed: with 60 of 100 bytes cut, 40 move. When all is consumed the buffer
    // simply empties.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return true;
}

bool debuggerNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z by hand so the C locale has no say; bytes outside ASCII must match exactly.
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

namespace {

// The infinity names are matched before blanks are trimmed, so " Infinity" ends up as NaN through
// the character filter. Empty or blank text is NaN as well, not 0.
double parseNumberText(std::string_view text) {
  if (debuggerNameEquals(text, "Infinity")) return std::numeric_limits<double>::infinity();
  if (debuggerNameEquals(text, "-Infinity")) return -std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Decimal forms only: the C library would also take hex, "inf" and "nan".
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return nan;
  for (size_t i = b; i < e; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')) return nan;
  }
  const std::string s(text.substr(b, e - b));
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // The filter admits malformed mixes such as "1-2" or "1e"; strtod stops early on them, and the
  // unread rest makes the result NaN.
  if (end != s.c_str() + s.size()) return nan;
  return v;
}

}  // namespace

// An unknown type name leaves the value undefined, and so does "object" when allowObject is false.
DebuggerTypedValue parseDebuggerTypedValue(std::string_view type, std::string_view value,
                                           bool allowObject) {
  DebuggerTypedValue v;
  if (debuggerNameEquals(type, "string")) {
    v.kind = DebuggerTypedValue::Kind::kString;
    v.text = std::string(value);
  } else if (debuggerNameEquals(type, "number")) {
    v.kind = DebuggerTypedValue::Kind::kNumber;
    v.number = parseNumberText(value);
  } else if (debuggerNameEquals(type, "boolean")) {
    v.kind = DebuggerTypedValue::Kind::kBoolean;
    // Text other than "true", including "1" or an empty value, gives false.
    v.boolean = debuggerNameEquals(value, "true");
  } else if (debuggerNameEquals(type, "null")) {
    v.kind = DebuggerTypedValue::Kind::kNull;
  } else if (allowObject && debuggerNameEquals(type, "object")) {
    v.kind = DebuggerTypedValue::Kind::kObject;
    uint64_t id = 0;
    bool digits = !value.empty();
    for (char c : value) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      id = id * 10 + uint64_t(c - '0');
    }
    // An id that is not a decimal number names no object.
    v.objectId = digits ? id : 0;
  }
  return v;
}

// Appends to a message already begun, so several records can follow one another. Numbers travel as
// text here, unlike in beginDebuggerMember.
void writeDebuggerVariable(DebuggerMessageWriter& w, uint64_t parentId, std::string_view name,
                           uint32_t flags, const DebuggerVariableValue& v) {
  using T = DebuggerVariableValue::Type;
  w.u64(parentId);
  w.str(name);
  w.u16(static_cast<uint16_t>(v.type));
  w.u32(flags);
  switch (v.type) {
    case T::kNumber:
    case T::kString:
      w.str(v.text);
      break;
    case T::kBoolean:
      w.u8(v.boolean ? 1 : 0);
      break;
    case T::kObject:
      if (v.missing) {
        // This one word stands in for the id, flags and name, so the record ends here.
        w.u32(0xFFFFFFFFu);
        break;
      }
      w.u64(v.id);
      w.u32(v.objectFlags);
      w.u16(v.kindCode);
      w.u16(0);
      w.str(v.text);
      break;
    case T::kMovieClip:
      if (v.missing) {
        w.u32(0xFFFFFFFFu);
        break;
      }
      w.u64(v.id);
      w.u32(v.objectFlags);
      w.u32(0);
      w.str(v.text);
      break;
    case T::kNamespace:
      w.u64(v.id);
      w.u32(0);
      w.u16(0);
      w.u16(0);
      w.str(v.text);
      break;
    case T::kNull:
    case T::kUndefined:
      break;
  }
}

// The caller still has to call finish. Null, undefined and namespace values carry nothing after
// the flags, and `missing` is not consulted.
void beginDebuggerMember(DebuggerMessageWriter& w, uint64_t parentId, std::string_view name,
                         uint32_t flags, const DebuggerVariableValue& v) {
  using T = DebuggerVariableValue::Type;
  w.begin(v.type == T::kString ? 10 : 28);
  w.u64(parentId);
  w.str(name);
  w.u16(static_cast<uint16_t>(v.type));
  w.u32(flags);
  switch (v.type) {
    case T::kString:
      w.str(v.text);
      break;
    case T::kNumber: {
      uint64_t bits;
      static_assert(sizeof bits == sizeof v.number);
      // Copies the bit pattern rather than converting the value: 1.0 is sent as the words 0 and
      // 0x3FF00000.
      std::memcpy(&bits, &v.number, sizeof bits);
      w.u32(static_cast<uint32_t>(bits));
      w.u32(static_cast<uint32_t>(bits >> 32));
      break;
    }
    case T::kObject:
    case T::kMovieClip:
      w.u64(v.id);
      break;
    case T::kBoolean:
      w.u8(v.boolean ? 1 : 0);
      break;
    default:
      break;
  }
}

// Fields that a type does not carry keep their defaults. A message cut short still returns a
// request, so callers must look at `overrun` before relying on its fields.
DebuggerRequest decodeDebuggerRequest(const DebuggerMessage& message, bool wide) {
  DebuggerRequest r;
  r.type = message.type;
  DebuggerMessageReader in(message);
  r.known = true;
  switch (message.type) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 9:
    case 15: case 16: case 19: case 20: case 21: case 22: case 23: case 31: case 35: case 53:
      break;
    case 4:
      r.name = in.str();
      break;
    case 11:
      r.id = in.u64();
      r.name = in.str();
      r.type1 = in.str();
      r.value1 = in.str();
      break;
    case 12:
      r.id = in.u64();
      r.number2 = in.u16();
      r.type1 = in.str();
      r.value1 = in.str();
      break;
    case 13: case 51:
      r.number = in.u8();
      break;
    case 14:
      r.id = in.u64();
      break;
    case 17: case 18:
      (void)in.u32();
      in.location(wide, r.scriptId, r.line);
      break;
    case 24: case 26: case 54:
      r.number = in.u32();
      break;
    case 25: case 34: {
      r.id = in.u64();
      r.name = in.str();
      // The flags word is optional: without it the default holds.
      r.number = in.remaining() >= 4 ? in.u32() : 2;
      if (message.type == 34) r.number |= 1;
      break;
    }
    case 27:
      r.name = in.str();
      break;
    case 28:
      r.name = in.str();
      r.text = in.str();
      break;
    case 29: case 30:
      // These two types carry a 16-bit id, while 49 and 50 below carry 64 bits; reading the wrong
      // width would shift every later field.
      r.id = in.u16();
      r.name = in.str();
      if (message.type == 29) {
        r.watchKind = in.u16();
        r.watchId = in.u16();
      }
      break;
    case 49: case 50:
      r.id = in.u64();
      r.name = in.str();
      if (message.type == 49) {
        r.watchKind = in.u16();
        r.watchId = in.u16();
      }
      break;
    case 32: case 33: case 39:
      r.number = in.u16();
      break;
    case 36: case 37: case 38:
      // Only the movie index counts; the rest is read and ignored.
      r.number = in.u16();
      break;
    case 40:
      r.number = in.u32();
      r.number2 = in.u32();
      break;
    case 48: {
      r.number = in.u32();
      r.number2 = in.u32();
      r.type1 = in.str();
      r.value1 = in.str();
      r.name = in.str();
      r.argumentCount = static_cast<int32_t>(in.u32());
      // A negative count reads nothing: -1 is no arguments, others are
      // refused by the call. Each argument takes at least its two zero bytes.
      if (r.argumentCount < 0) break;
      const uint32_t count =
          std::min<uint32_t>(static_cast<uint32_t>(r.argumentCount), static_cast<uint32_t>(in.remaining() / 2));
      // A declared count of 1000000 with 10 bytes left reserves 5 entries. argumentCount keeps the
      // number as sent, so it can exceed arguments.size().
      r.arguments.reserve(count);
      for (uint32_t i = 0; i < count && !in.overrun(); ++i) {
        std::string t = in.str();
        std::string v = in.str();
        r.arguments.emplace_back(std::move(t), std::move(v));
      }
      break;
    }
    case 52:
      r.number = in.u32();
      r.number2 = in.u8();
      r.type1 = in.str();
      r.value1 = in.str();
      r.type2 = in.str();
      r.value2 = in.str();
      break;
    default:
      r.known = false;
      break;
  }
  r.overrun = in.overrun();
  return r;
}

}  // namespace qz
