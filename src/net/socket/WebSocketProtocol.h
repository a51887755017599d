#pragma once
// The WebSocket wire protocol without sockets or script: the opening
// handshake's texts (the client's request, the server's answer, the
// accept key) and the frames. Plain values, one thread at a time; the
// script class (WebSocketObject.h) feeds it the bytes its socket read.
//
// The frame reader takes bytes in any pieces (a header split over two
// reads waits for the rest) and hands out whole messages and control
// frames. Whatever breaks the protocol ends the reader with a fault that
// carries the close code to send the peer; after a fault it reads nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::net::ws {

enum class Role { Client, Server };

/// Close codes sent and checked.
constexpr uint16_t kCloseNormal = 1000;
constexpr uint16_t kCloseProtocolError = 1002;
constexpr uint16_t kCloseNoStatus = 1005;  ///< Stands for a close frame without a code; never sent.
constexpr uint16_t kCloseInvalidData = 1007;
constexpr uint16_t kCloseTooBig = 1009;

/// Opcodes.
constexpr uint8_t kOpContinuation = 0;
constexpr uint8_t kOpText = 1;
constexpr uint8_t kOpBinary = 2;
constexpr uint8_t kOpClose = 8;
constexpr uint8_t kOpPing = 9;
constexpr uint8_t kOpPong = 10;

/// A handshake head longer than this without its blank line fails.
constexpr size_t kMaxHandshakeBytes = 16 * 1024;

/// Base64 (with padding) of `length` bytes.
std::string base64(const uint8_t* bytes, size_t length);
/// The Sec-WebSocket-Accept value (28 characters) of a Sec-WebSocket-Key.
std::string acceptKey(std::string_view key);
/// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(const uint8_t* bytes, size_t length);

/// Whether a handshake head read so far is complete (ends with CR LF CR LF).
bool handshakeComplete(std::string_view head);

/// The client's opening request.
std::string clientRequest(std::string_view path, std::string_view host, std::string_view portText,
                          std::string_view key, const std::vector<std::string>& protocols);

struct ResponseCheck {
  bool ok = false;
  std::string protocol;  ///< The selected subprotocol, when ok.
  std::string reason;    ///< Why not, when not ok.
};
/// Checks a server's answer head (through its blank line) against the
/// accept key expected and the subprotocols requested.
ResponseCheck checkServerResponse(std::string_view head, std::string_view expectedAccept,
                                  const std::vector<std::string>& requested);

struct RequestCheck {
  bool ok = false;
  std::string httpVersion;  ///< "HTTP/1.1", from the request line.
  std::string key;          ///< The Sec-WebSocket-Key.
  std::string reason;
};
/// Checks a client's opening request head (through its blank line).
RequestCheck checkClientRequest(std::string_view head);

/// The server's answer to an accepted request; `protocol` empty for none.
std::string serverResponse(std::string_view httpVersion, std::string_view key, std::string_view protocol);

/// Appends one whole frame (FIN set). A client passes its 4-byte mask key;
/// a server passes null and sends the payload plain.
void appendFrame(std::vector<uint8_t>& out, uint8_t opcode, const uint8_t* payload, size_t length,
                 const uint8_t* maskKey);
/// The payload of a close frame with `code`.
std::vector<uint8_t> closePayload(uint16_t code);

/// XORs `length` bytes with the key, the key's byte at (offset + index) mod 4.
void unmask(uint8_t* bytes, size_t length, const uint8_t key[4], size_t offset);

struct Fault {
  uint16_t closeCode = 0;  ///< 0: none.
  std::string reason;
  bool tooLong = false;    ///< A length beyond what a message may hold.
};

/// One message (text or binary, fragments joined) or one control frame.
struct Message {
  uint8_t opcode = 0;
  std::vector<uint8_t> payload;  ///< Unmasked.
};

class FrameReader {
 public:
  /// `reader` is the side that reads: a client reads a server's frames
  /// (which must not be masked), a server a client's (which must be).
  explicit FrameReader(Role reader) : role_(reader) {}

  /// Takes more bytes.
  void append(const uint8_t* bytes, size_t length);
  /// The next whole message or control frame; false when none is complete
  /// yet or after a fault (see fault()).
  bool next(Message& out);
  const Fault& fault() const { return fault_; }
  bool failed() const { return fault_.closeCode != 0; }
  /// Bytes held that no message has taken yet.
  size_t buffered() const { return input_.size() - at_; }

  /// Largest message (fragments joined) the reader holds.
  static constexpr uint64_t kMaxMessageBytes = 0xFFFFFFFFull;

 private:
  bool fail(uint16_t code, std::string reason, bool tooLong = false);
  void compact();

  Role role_;
  std::vector<uint8_t> input_;  ///< [at_, size) not parsed yet.
  size_t at_ = 0;
  // The data message being joined from fragments.
  bool inMessage_ = false;
  uint8_t messageOpcode_ = 0;
  std::vector<uint8_t> message_;
  Fault fault_;
};

}  // namespace qz::net::ws
