#pragma once
// The body of an RTMP shared-object message (type 19 AMF0, type 16 AMF3):
// an optional format byte (type 16 only, always 0), the shared object's
// name (16-bit length and bytes), version, flags and reserved words, then
// events up to the end, each a type byte, a 32-bit payload length and the
// payload. Values inside events are AMF0, or in type 16 messages the
// switch byte 0x11 and one AMF3 value; a reader takes an AMF0 value where
// the switch byte is absent.
//
// The framing reader touches no script value, so a server's bytes are
// checked before anything is decoded; the value helpers below run on the
// player's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

inline constexpr uint8_t kSharedObjectAmf0MessageType = 19;
inline constexpr uint8_t kSharedObjectAmf3MessageType = 16;
/// The AMF3 message type of the older message family; read like 16.
inline constexpr uint8_t kSharedObjectAmf3LegacyMessageType = 15;

enum class SharedObjectEvent : uint8_t {
  kUse = 1,            ///< client → server, empty
  kRelease = 2,        ///< client → server, empty
  kChangeRequest = 3,  ///< client → server: name, value
  kChange = 4,         ///< server → client: name, value
  kSuccess = 5,        ///< server → client: names; empty means synchronised
  kMessage = 6,        ///< both: handler name, then its arguments
  kStatus = 7,         ///< server → client: code and level as 16-bit-length texts
  kClear = 8,          ///< server → client, empty
  kRemove = 9,         ///< server → client: name
  kRemoveRequest = 10, ///< client → server: name
  kUseSuccess = 11,    ///< server → client, empty
};

/// Flags of a received header: the server keeps the object, and it is secure.
inline constexpr uint32_t kSharedObjectServerPersistenceFlag = 2;
inline constexpr uint32_t kSharedObjectSecureFlag = 8;

struct SharedObjectMessageHeader {
  std::string name;
  uint32_t version = 0;
  uint32_t flags = 0;
  uint32_t reserved = 0;
};

/// One event of a received message: its type and payload inside the message.
struct SharedObjectEventView {
  uint8_t type = 0;
  const uint8_t* payload = nullptr;
  uint32_t length = 0;
};

/// Whether `messageType` is one of the AMF3 shared-object message types.
inline bool isAmf3SharedObjectMessage(uint8_t messageType) {
  return messageType == kSharedObjectAmf3MessageType || messageType == kSharedObjectAmf3LegacyMessageType;
}

/// Walks a received body: the header, then one event at a time. Never
/// reads outside the bytes it was given.
class SharedObjectMessageReader {
 public:
  SharedObjectMessageReader(const uint8_t* bytes, size_t length, bool amf3Message)
      : bytes_(bytes), length_(length), amf3_(amf3Message) {}

  /// False when the body is too short for a header or the format byte of
  /// an AMF3 message is not 0: the message is to be ignored.
  bool readHeader(SharedObjectMessageHeader* out);
  /// The next event; false at the end of the body, and when an event would
  /// run past it (then `truncated()`: the processing of the message ends).
  bool nextEvent(SharedObjectEventView* out);
  bool truncated() const { return truncated_; }
  /// Where the next event begins.
  size_t position() const { return position_; }

 private:
  const uint8_t* bytes_;
  size_t length_;
  size_t position_ = 0;
  bool amf3_;
  bool truncated_ = false;
};

/// A 16-bit-length text at the start of an event payload (names, status
/// texts); false when it runs past `length`. `*used` is the bytes taken.
bool readSharedObjectText(const uint8_t* payload, uint32_t length, std::string* out, uint32_t* used);

/// A status event's payload: its code, then its level; false when either
/// runs past `length`.
bool readSharedObjectStatus(const uint8_t* payload, uint32_t length, std::string* code, std::string* level);

/// Builds a body to send: the header at construction, then events whose
/// lengths are patched when they end.
class SharedObjectMessageWriter {
 public:
  SharedObjectMessageWriter(bool amf3Message, const std::string& name, uint32_t version, uint32_t flags,
                            uint32_t reserved);

  bool amf3() const { return amf3_; }
  uint8_t messageType() const { return amf3_ ? kSharedObjectAmf3MessageType : kSharedObjectAmf0MessageType; }
  /// Starts an event; `endEvent` writes its length.
  void beginEvent(SharedObjectEvent type);
  void endEvent();
  /// An event with no payload (use, release).
  void emptyEvent(SharedObjectEvent type) {
    beginEvent(type);
    endEvent();
  }
  /// A 16-bit-length text (names are cut at 65535 bytes).
  void writeText(const std::string& text);
  /// One value in the message's encoding. May run script (getters) and
  /// raise a script error.
  void writeValue(Toplevel* toplevel, ScriptValue value);
  uint32_t eventCount() const { return events_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void putU32(uint32_t v);
  std::vector<uint8_t> bytes_;
  size_t eventStart_ = 0;
  uint32_t events_ = 0;
  bool amf3_;
  bool inEvent_ = false;
};

/// Reads values from an event payload one by one, with one reference table
/// for the event: AMF0, where the switch byte 0x11 introduces one AMF3
/// value. Raises a script error for damaged values (the caller's try frame
/// ends the event). Player thread.
class SharedObjectValueReader {
 public:
  SharedObjectValueReader(Toplevel* toplevel, const uint8_t* bytes, uint32_t length);
  ~SharedObjectValueReader();
  bool atEnd() const;
  /// May run script (typed objects' setters).
  ScriptValue read();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz
