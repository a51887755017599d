/*
 * Builds and checks the text of the WebSocket opening handshake, then packs and unpacks the frames
 * that follow it. A client pairs clientRequest with checkServerResponse, a server
 * checkClientRequest with serverResponse, and acceptKey is what ties an answer to its request. The
 * handshake functions hold no state and share the header helpers at the top. FrameReader is the
 * stateful part: append adds raw bytes, and next is called repeatedly until it returns false,
 * which means either that more bytes are needed or that failed() is now true. Outgoing frames are
 * built by appendFrame, which masks with the same unmask the reader uses.
 */
#include "net/socket/WebSocketProtocol.h"

#include <cstring>

#include "platform/security/Crypto.h"

namespace qz::net::ws {

namespace {

constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Only ASCII letters are folded, so the result does not depend on the locale, and bytes of 0x80
// and above compare exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value lists `token` (ignoring case).
bool listsToken(std::string_view value, std::string_view token) {
  // For "keep-alive, Upgrade" the first pass compares "keep-alive", the second the trimmed
  // "Upgrade". Without a comma, substr(0, npos) takes the whole rest and the loop then stops.
  while (!value.empty()) {
    const size_t comma = value.find(',');
    if (equalsIgnoringCase(trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// The lines of a head up to its blank line, without their CR LF.
std::vector<std::string_view> headLines(std::string_view head) {
  // The returned views point into the head's own characters, so the head must outlive them. An
  // unfinished last line without CR LF is dropped.
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const size_t end = head.find("\r\n");
    if (end == std::string_view::npos || end == 0) break;
    lines.push_back(head.substr(0, end));
    head.remove_prefix(end + 2);
  }
  return lines;
}

// Splits "Name: value"; false for a line without a colon.
bool splitHeader(std::string_view line, std::string_view& name, std::string_view& value) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  name = trim(line.substr(0, colon));
  value = trim(line.substr(colon + 1));
  return true;
}

// Walks the header lines of a handshake's head (after its first line): the
// upgrade headers are noted here, every other one goes to `other`. Returns
// why the upgrade headers fail, or null when both are there.
template <class Other>
const char* scanHeaders(const std::vector<std::string_view>& lines, Other&& other) {
  bool upgrade = false, connection = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view name, value;
    if (!splitHeader(lines[i], name, value)) continue;
    if (equalsIgnoringCase(name, "Upgrade")) {
      upgrade = upgrade || equalsIgnoringCase(value, "websocket");
    } else if (equalsIgnoringCase(name, "Connection")) {
      connection = connection || listsToken(value, "Upgrade");
    } else {
      other(name, value);
    }
  }
  if (!upgrade) return "no Upgrade: websocket";
  if (!connection) return "no Connection: Upgrade";
  return nullptr;
}

// Close codes a peer may send: the registered ones and the private ranges.
bool isSendableCloseCode(uint16_t code) {
  // The 1000 block ends at 1014. Within it 1004, 1005 and 1006 are refused: 1005, for one, is
  // kCloseNoStatus, which stands for a missing code and so may not appear in a frame.
  if (code >= 3000 && code <= 4999) return true;
  if (code < 1000 || code > 1014) return false;
  return code != 1004 && code != 1005 && code != 1006;
}

}  // namespace

std::string base64(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes gives four characters: 20 bytes make (22 / 3) * 4 = 28.
  out.reserve((length + 2) / 3 * 4);
  for (size_t i = 0; i < length; i += 3) {
    // Missing bytes of the last group count as zero, and their digits are replaced by '='. The
    // single byte 0x4D gives the word 0x4D0000, digits 19 and 16, hence "TQ==".
    const uint32_t b0 = bytes[i], b1 = i + 1 < length ? bytes[i + 1] : 0, b2 = i + 2 < length ? bytes[i + 2] : 0;
    const uint32_t word = (b0 << 16) | (b1 << 8) | b2;
    out += kDigits[(word >> 18) & 63];
    out += kDigits[(word >> 12) & 63];
    out += i + 1 < length ? kDigits[(word >> 6) & 63] : '=';
    out += i + 2 < length ? kDigits[word & 63] : '=';
  }
  return out;
}

std::string acceptKey(std::string_view key) {
  std::string text(key);
  text += kAcceptGuid;
  uint8_t digest[20];
  // A failed digest gives an empty string, which checkServerResponse never accepts as a match.
  if (!platform::digest(platform::DigestKind::Sha1, text.data(), text.size(), digest)) return {};
  return base64(digest, sizeof digest);
}

bool isValidUtf8(const uint8_t* s, size_t length) {
  size_t i = 0;
  while (i < length) {
    // Runs of ASCII eight at a time: most text is.
    while (i + 8 <= length) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // A run of eight can end exactly at the length, so this check must come before s[i] is read.
    if (i >= length) break;
    const uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    uint32_t cp;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80, and
    // those above 0xF4 because they would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte is at i + extra and must lie inside the text; a character cut off
    // at the end is invalid, not incomplete.
    if (i + extra >= length) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The lead byte alone does not settle the range. E2 82 AC yields 2, 130, then 0x20AC and
    // passes; E0 80 80 yields 0, which is below 0x800 and so an overlong form.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

bool handshakeComplete(std::string_view head) {
  // Looks only at the tail, so a head with bytes after its blank line counts as incomplete.
  return head.size() > 3 && head.substr(head.size() - 4) == "\r\n\r\n";
}

std::string clientRequest(std::string_view path, std::string_view host, std::string_view portText,
                          std::string_view key, const std::vector<std::string>& protocols) {
  std::string out = "GET ";
  out += path.empty() ? std::string_view("/") : path;
  out += " HTTP/1.1\r\nHost: ";
  out += host;
  out += portText;
  out += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  out += key;
  out += "\r\nSec-WebSocket-Version: 13\r\n";
  if (!protocols.empty()) {
    out += "Sec-WebSocket-Protocol: ";
    for (size_t i = 0; i < protocols.size(); ++i) {
      if (i) out += ", ";
      out += protocols[i];
    }
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

ResponseCheck checkServerResponse(std::string_view head, std::string_view expectedAccept,
                                  const std::vector<std::string>& requested) {
  ResponseCheck result;
  // The status test below works by position: "HTTP/1.1 " fills 0 to 8, the code 9 to 11, and
  // position 12 must be a space or the line's end, so "HTTP/1.1 1012" is refused.
  const std::vector<std::string_view> lines = headLines(head);
  // 1. The status line: HTTP/1.1 and 101; the reason phrase is the server's.
  if (lines.empty() || lines[0].size() < 12 || !equalsIgnoringCase(lines[0].substr(0, 9), "HTTP/1.1 ") ||
      lines[0].substr(9, 3) != "101" || (lines[0].size() > 12 && lines[0][12] != ' ')) {
    result.reason = "status is not 101 Switching Protocols";
    return result;
  }
  // 2. The upgrade headers, the accept key and the subprotocol.
  bool accepted = false, hasProtocol = false;
  std::string_view serverProtocol;
  const char* fault = scanHeaders(lines, [&](std::string_view name, std::string_view value) {
    if (equalsIgnoringCase(name, "Sec-WebSocket-Accept")) {
      // Compared exactly, because case matters in base64. An empty expected value must not match
      // an empty header, and if the header is repeated the last one decides.
      accepted = !expectedAccept.empty() && value == expectedAccept;
    } else if (equalsIgnoringCase(name, "Sec-WebSocket-Protocol")) {
      hasProtocol = true;
      serverProtocol = value;
    }
  });
  if (fault) {
    result.reason = fault;
  } else if (!accepted) {
    result.reason = "Sec-WebSocket-Accept missing or wrong";
  }
  if (!result.reason.empty()) return result;
  // 3. A subprotocol must be one requested; none requested takes the server's text.
  if (!requested.empty()) {
    bool found = false;
    // Names are matched with case. hasProtocol keeps an absent header from equalling an empty
    // requested name.
    for (const std::string& p : requested) found = found || (hasProtocol && p == serverProtocol);
    if (!found) {
      result.reason = "no requested subprotocol selected";
      return result;
    }
  }
  // Copied, because serverProtocol is a view into the caller's head.
  result.protocol = std::string(serverProtocol);
  result.ok = true;
  return result;
}

RequestCheck checkClientRequest(std::string_view head) {
  RequestCheck result;
  const std::vector<std::string_view> lines = headLines(head);
  if (lines.empty()) {
    result.reason = "empty request";
    return result;
  }
  // The request line: a GET with an HTTP version.
  const std::string_view first = lines[0];
  // Searched from the end so that the same text inside the path does no harm. In "GET /chat
  // HTTP/1.1" the match is at 9, and the version taken below starts at 10.
  const size_t http = first.rfind(" HTTP/");
  if (first.substr(0, 4) != "GET " || http == std::string_view::npos) {
    result.reason = "not a GET request line";
    return result;
  }
  bool hasKey = false;
  const char* fault = scanHeaders(lines, [&](std::string_view name, std::string_view value) {
    if (equalsIgnoringCase(name, "Sec-WebSocket-Key")) {
      hasKey = !value.empty();
      result.key = std::string(value);
    }
  });
  if (fault) {
    result.reason = fault;
  } else if (!hasKey) {
    result.reason = "no Sec-WebSocket-Key";
  } else {
    result.httpVersion = std::string(first.substr(http + 1));
    result.ok = true;
  }
  return result;
}

std::string serverResponse(std::string_view httpVersion, std::string_view key, std::string_view protocol) {
  std::string out(httpVersion);
  out += " 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
  out += acceptKey(key);
  if (!protocol.empty()) {
    out += "\r\nSec-WebSocket-Protocol: ";
    out += protocol;
  }
  // The first CR LF ends whichever header came last, with or without a protocol; the second is the
  // blank line.
  out += "\r\n\r\n";
  return out;
}

void unmask(uint8_t* bytes, size_t length, const uint8_t key[4], size_t offset) {
  uint8_t k[4];
  // Rotates the key once, so the loops can index from zero: with offset 5, k[0] is key[1].
  for (int i = 0; i < 4; ++i) k[i] = key[(offset + size_t(i)) & 3];
  size_t i = 0;
  // Eight bytes at a time with the key repeated over a word.
  uint64_t word = 0;
  // Byte j of the word sits at bit 8 * j, which lines up with bytes[i + j] on a little-endian
  // machine.
  for (int j = 0; j < 8; ++j) word |= uint64_t(k[j & 3]) << (8 * j);
  for (; i + 8 <= length; i += 8) {
    uint64_t v;
    std::memcpy(&v, bytes + i, 8);
    v ^= word;
    std::memcpy(bytes + i, &v, 8);
  }
  // i is a multiple of 8 here, so i & 3 carries on in the key's right phase.
  for (; i < length; ++i) bytes[i] ^= k[i & 3];
}

void appendFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length,
                 const uint8_t* maskKey) {
  const uint8_t maskBit = maskKey ? 0x80 : 0;
  out.push_back(uint8_t(0x80 | opcode));
  // The shortest length form is used, high byte first: 125 fits in the second byte, while 300
  // becomes the marker 126 followed by 1 and 44. From 65536 on, the marker 127 and eight bytes are
  // written.
  if (length < 126) {
    out.push_back(uint8_t(maskBit | length));
  } else if (length < 65536) {
    out.push_back(uint8_t(maskBit | 126));
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
  } else {
    out.push_back(uint8_t(maskBit | 127));
    const uint64_t n = length;
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(uint8_t(n >> shift));
  }
  if (maskKey) out.insert(out.end(), maskKey, maskKey + 4);
  // Kept as an index because the insert may reallocate. Masking is done on the copy in `out`, so
  // the caller's payload stays unchanged; as XOR undoes itself, unmask also masks.
  const size_t start = out.size();
  if (length) out.insert(out.end(), payload, payload + length);
  if (maskKey) unmask(out.data() + start, length, maskKey, 0);
}

// High byte first: 1000 is 0x03E8 and gives 3, 0xE8.
std::vector<uint8_t> closePayload(uint16_t code) { return {uint8_t(code >> 8), uint8_t(code)}; }

// ---- FrameReader ---------------------------------------------------------------------------------

void FrameReader::append(const uint8_t* bytes, size_t length) {
  // Compacts before growing, so bytes already consumed need not be carried into a larger buffer.
  if (failed() || length == 0) return;
  compact();
  input_.insert(input_.end(), bytes, bytes + length);
}

void FrameReader::compact() {
  // Consumed bytes are erased only when they exceed 64 KiB and half the buffer, so each erase
  // moves fewer bytes than it removes. Many small frames in one read therefore don't shift the
  // rest each time. Pointers into input_ are dead after a call.
  if (at_ == 0) return;
  if (at_ == input_.size()) {
    input_.clear();
    at_ = 0;
  } else if (at_ > 65536 && at_ * 2 > input_.size()) {
    input_.erase(input_.begin(), input_.begin() + ptrdiff_t(at_));
    at_ = 0;
  }
}

bool FrameReader::fail(uint16_t code, std::string reason, bool tooLong) {
  // The code must not be 0, as failed() tests just that. Held bytes are dropped and at_ is zeroed
  // with them, which keeps buffered() at 0. The false result lets next return this call directly.
  fault_.closeCode = code;
  fault_.reason = std::move(reason);
  fault_.tooLong = tooLong;
  input_.clear();
  input_.shrink_to_fit();
  message_.clear();
  message_.shrink_to_fit();
  at_ = 0;
  return false;
}

// Nothing is consumed until a frame is complete, so a partial one is parsed again from its first
// byte on the next call. `out` is meaningful only when the result is true: a refused close frame
// has already written to it.
bool FrameReader::next(Message& out) {
  while (!failed()) {
    // 1. The fixed two bytes, the extended length and the mask key.
    const uint8_t* p = input_.data() + at_;
    const size_t have = input_.size() - at_;
    if (have < 2) return false;
    const bool fin = p[0] & 0x80;
    const uint8_t opcode = p[0] & 0x0F;
    const bool masked = p[1] & 0x80;
    const uint8_t code = p[1] & 0x7F;
    // 2. What the header alone can already refuse.
    if (p[0] & 0x70) return fail(kCloseProtocolError, "reserved bits set");
    const bool control = opcode >= 8;
    if ((opcode > kOpBinary && opcode < kOpClose) || opcode > kOpPong) return fail(kCloseProtocolError, "unknown opcode");
    if (control && !fin) return fail(kCloseProtocolError, "fragmented control frame");
    if (control && code > 125) return fail(kCloseProtocolError, "control frame longer than 125 bytes");
    if (role_ == Role::Client && masked) return fail(kCloseProtocolError, "masked frame from the server");
    if (role_ == Role::Server && !masked) return fail(kCloseProtocolError, "unmasked frame from the client");
    // inMessage_ spans calls. It is set by a first fragment without FIN and cleared by the
    // continuation that has it; control frames in between leave it alone.
    if (opcode == kOpContinuation && !inMessage_) return fail(kCloseProtocolError, "continuation without a message");
    if ((opcode == kOpText || opcode == kOpBinary) && inMessage_)
      return fail(kCloseProtocolError, "new message inside a fragmented one");
    // A masked frame with code 126 has 2 + 2 + 4 = 8 header bytes. p[2] onwards may be read only
    // after the check below.
    size_t headerLength = 2 + (code == 126 ? 2 : code == 127 ? 8 : 0) + (masked ? 4 : 0);
    if (have < headerLength) return false;
    uint64_t length = code;
    if (code == 126) {
      length = (uint64_t(p[2]) << 8) | p[3];
    } else if (code == 127) {
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | p[2 + i];
      // Refused before the sum below, which therefore cannot overflow 64 bits.
      if (length >> 32) return fail(kCloseTooBig, "No support for > 4GB message size", true);
    }
    // Counts the fragments already joined, and does so from the declared length, before the
    // payload has been buffered.
    const uint64_t joined = (opcode == kOpContinuation ? message_.size() : 0) + length;
    if (!control && joined > kMaxMessageBytes) return fail(kCloseTooBig, "No support for > 4GB message size", true);
    // 3. The payload, once it is all here.
    if (have - headerLength < length) return false;
    uint8_t* payload = input_.data() + at_ + headerLength;
    // The key is the header's last four bytes, right before the payload. This runs in place and
    // only on a whole payload: a second pass over the same bytes would mask them again.
    if (masked) unmask(payload, size_t(length), payload - 4, 0);
    at_ += headerLength + size_t(length);
    // A control frame is handed out at once, even inside a fragmented message. For the fragments
    // "Hel" and "lo" with a ping between them, the ping comes first, then "Hello".
    if (control) {
      out.opcode = opcode;
      out.payload.assign(payload, payload + length);
      if (opcode == kOpClose) {
        // An empty close payload is allowed and means no code; one byte cannot hold the two-byte
        // code.
        if (length == 1) return fail(kCloseProtocolError, "close frame of one byte");
        if (length >= 2) {
          const uint16_t status = uint16_t((payload[0] << 8) | payload[1]);
          if (!isSendableCloseCode(status)) return fail(kCloseProtocolError, "invalid close code");
          if (!isValidUtf8(payload + 2, size_t(length) - 2)) return fail(kCloseInvalidData, "close reason not UTF-8");
        }
      }
      compact();
      return true;
    }
    // 4. Data: one frame, or a fragment joined to its message.
    if (opcode != kOpContinuation && fin) {
      if (opcode == kOpText && !isValidUtf8(payload, size_t(length)))
        return fail(kCloseInvalidData, "text message not UTF-8");
      out.opcode = opcode;
      out.payload.assign(payload, payload + length);
      compact();
      return true;
    }
    if (opcode != kOpContinuation) {
      // Remembered because continuation frames carry opcode 0, not the type of their message.
      messageOpcode_ = opcode;
      message_.clear();
    }
    if (!fin && !inMessage_) inMessage_ = true;
    message_.insert(message_.end(), payload, payload + length);
    // The payload was copied out just above; it must not be used after this.
    compact();
    if (!fin) continue;
    inMessage_ = false;
    // Text is checked only once joined, since a character may be split between two fragments.
    if (messageOpcode_ == kOpText && !isValidUtf8(message_.data(), message_.size()))
      return fail(kCloseInvalidData, "text message not UTF-8");
    out.opcode = messageOpcode_;
    // Hands the bytes over without a copy. message_ receives the caller's old payload, hence the
    // clear.
    out.payload.swap(message_);
    message_.clear();
    return true;
  }
  return false;
}

}  // namespace qz::net::ws
