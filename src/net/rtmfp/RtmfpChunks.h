#pragma once
// Chunk payloads: a reader per chunk type, which checks every field against
// the payload's end and hands back views into the payload, and a writer per
// type this library sends, which writes the whole chunk into the open packet
// of a PacketBuffer or leaves the packet as it was (false) when it does not
// fit. Field forms shared by the chunks: the VLU, the length-prefixed field
// (a VLU count, then the bytes), the address entry (flags, 4 or 16 address
// bytes, port) and the option {VLU length L; L bytes of VLU type and value}.
// Who sends or answers which chunk, and when, is the session's, the flows'
// and the handshake's business; here are only the bytes.

#include <cstdint>

namespace qz::net::rtmfp {

class NetAddress;
class PacketBuffer;

/// A view into received bytes.
struct ByteSpan {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// --- Field forms ---

/// Reads a length-prefixed field from [*cursor, end): false when the count
/// cannot be read or runs past the end; advances the cursor past the field.
bool readField(const uint8_t** cursor, const uint8_t* end, ByteSpan* field);
/// One option as read: a zero-length option is `empty`, with no type.
struct Option {
  bool empty = false;
  uint64_t type = 0;
  ByteSpan value;
};
/// Reads one option from [*cursor, end): false when its length cannot be
/// read or runs past the end, or its type does not fit in it. Advances the
/// cursor past the option.
bool readOption(const uint8_t** cursor, const uint8_t* end, Option* option);
/// Bytes an option of this type and value length takes when written.
uint32_t optionSize(uint64_t type, uint32_t valueLength);

/// Bytes of an address entry at `data`: 7 (IPv4) or 19 (IPv6), 0 when the
/// flags byte is missing or the entry runs past `end`. With an address
/// given it receives the entry's address and port.
uint32_t readAddressEntry(const uint8_t* data, const uint8_t* end, NetAddress* address);

// --- Handshake chunks ---

struct IHelloChunk {
  ByteSpan discriminator;
  ByteSpan tag;
};
bool parseIHello(const uint8_t* payload, uint32_t length, IHelloChunk* out);
bool writeIHello(PacketBuffer& packet, ByteSpan discriminator, ByteSpan tag);

struct ForwardedIHelloChunk {
  ByteSpan discriminator;
  /// The reply address entry (7 or 19 bytes), read with readAddressEntry.
  ByteSpan replyAddress;
  ByteSpan tag;
};
bool parseForwardedIHello(const uint8_t* payload, uint32_t length, ForwardedIHelloChunk* out);

struct RHelloChunk {
  ByteSpan tagEcho;
  ByteSpan cookie;
  ByteSpan certificate;
};
bool parseRHello(const uint8_t* payload, uint32_t length, RHelloChunk* out);
bool writeRHello(PacketBuffer& packet, ByteSpan tagEcho, ByteSpan cookie, ByteSpan certificate);

struct RedirectChunk {
  ByteSpan tagEcho;
  /// Whole address entries, one after the other; walk them with
  /// readAddressEntry.
  ByteSpan addresses;
  uint32_t addressCount = 0;
};
/// False too when the address area is not a run of whole entries.
bool parseRedirect(const uint8_t* payload, uint32_t length, RedirectChunk* out);

struct IIKeyingChunk {
  /// Never 0 in a chunk that parses.
  uint32_t initiatorSessionId = 0;
  ByteSpan cookieEcho;
  ByteSpan certificate;
  ByteSpan keyComponent;
  /// The bytes the signature covers: the payload before it.
  uint32_t signedLength = 0;
  ByteSpan signature;
};
bool parseIIKeying(const uint8_t* payload, uint32_t length, IIKeyingChunk* out);
bool writeIIKeying(PacketBuffer& packet, uint32_t initiatorSessionId, ByteSpan cookieEcho, ByteSpan certificate,
                   ByteSpan keyComponent, ByteSpan signature);

struct RIKeyingChunk {
  uint32_t responderSessionId = 0;
  ByteSpan keyComponent;
  uint32_t signedLength = 0;
  ByteSpan signature;
};
bool parseRIKeying(const uint8_t* payload, uint32_t length, RIKeyingChunk* out);
bool writeRIKeying(PacketBuffer& packet, uint32_t responderSessionId, ByteSpan keyComponent, ByteSpan signature);

struct CookieChangeChunk {
  ByteSpan oldCookie;
  ByteSpan newCookie;
};
bool parseCookieChange(const uint8_t* payload, uint32_t length, CookieChangeChunk* out);
bool writeCookieChange(PacketBuffer& packet, ByteSpan oldCookie, ByteSpan newCookie);

/// Session IDs travel as four bytes, least significant first.
uint32_t readSessionIdField(const uint8_t* bytes);
void writeSessionIdField(uint32_t sessionId, uint8_t* bytes);

// --- Session chunks ---

/// Ping, Ping Reply, Session Close Request and Acknowledgement: a chunk of
/// the type with the given payload (empty for the close chunks).
bool writeSimpleChunk(PacketBuffer& packet, uint8_t type, ByteSpan payload);

/// The message of an address-check Ping: 0x00, the sender's 64-bit seconds
/// counter (least significant byte first), a 32-byte SHA-256 digest.
constexpr uint32_t kAddressCheckMessageBytes = 41;
void encodeAddressCheckMessage(uint64_t seconds, const uint8_t digest[32], uint8_t out[kAddressCheckMessageBytes]);
/// False unless the payload is exactly such a message.
bool parseAddressCheckMessage(const uint8_t* payload, uint32_t length, uint64_t* seconds, const uint8_t** digest);

/// Bits of the User Data flags byte.
constexpr uint8_t kUserDataOptions = 0x80;
constexpr uint8_t kUserDataFragmentMask = 0x30;
constexpr uint8_t kFragmentWhole = 0x00;
constexpr uint8_t kFragmentFirst = 0x10;
constexpr uint8_t kFragmentLast = 0x20;
constexpr uint8_t kFragmentMiddle = 0x30;
constexpr uint8_t kUserDataAbandoned = 0x02;
constexpr uint8_t kUserDataFinal = 0x01;

/// User Data option types: per-flow metadata (at most 512 bytes) and the
/// return flow association (a VLU naming the receiver's own sending flow).
constexpr uint64_t kOptionFlowMetadata = 0x00;
constexpr uint64_t kOptionReturnFlow = 0x0a;
constexpr uint32_t kMaxFlowMetadata = 512;

/// One User Data or Next User Data chunk with the header fields a Next User
/// Data chunk inherits filled in.
struct UserDataChunk {
  uint8_t flags = 0;
  uint64_t flowId = 0;
  uint64_t sequence = 0;
  uint64_t fsnOffset = 0;
  /// The option list without its terminating zero-length option.
  ByteSpan options;
  /// Empty for an abandoned fragment.
  ByteSpan data;

  /// The forward sequence number: every number up to it is delivered or
  /// abandoned by the sender.
  uint64_t forwardSequence() const { return sequence - fsnOffset; }
  /// The metadata option's value, when present (the last one counts).
  bool metadata(ByteSpan* value) const;
  /// The return flow association, when present and readable.
  bool returnFlow(uint64_t* flowId) const;
  /// Whether an option of a type from 1 to 8191 other than the return flow
  /// association is present: a new flow carrying one is refused.
  bool hasUnknownCriticalOption() const;
};

/// Reads the user-data chunks of one packet in order, so that each Next
/// User Data chunk takes its flow, sequence number and offset from the chunk
/// before it.
class UserDataReader {
 public:
  /// Reads a User Data (0x10) or Next User Data (0x11) payload. False for a
  /// malformed chunk (a field past the end, an option list without its end,
  /// an offset above the sequence number) and for a Next User Data chunk
  /// that has no predecessor in the packet or would step past the largest
  /// sequence number; the session stops reading the packet's chunks then.
  bool read(uint32_t type, const uint8_t* payload, uint32_t length, UserDataChunk* out);
  /// A new packet: the next Next User Data chunk has no predecessor.
  void reset() { havePrevious_ = false; }

 private:
  UserDataChunk previous_;
  bool havePrevious_ = false;
};

/// Writes a User Data chunk (or, with `next` set, a Next User Data chunk
/// continuing the one before it: only flags, options and data are written).
/// The options are the metadata (when `metadata.data` is not null) and the
/// return flow association (when `returnFlow` is not null); flag OPT is set
/// when there is one. False, with the packet as it was, when it does not fit.
struct UserDataFields {
  uint8_t flags = 0;
  uint64_t flowId = 0;
  uint64_t sequence = 0;
  uint64_t fsnOffset = 0;
  ByteSpan metadata;
  const uint64_t* returnFlow = nullptr;
  ByteSpan data;
};
bool writeUserData(PacketBuffer& packet, const UserDataFields& fields, bool next);
/// Bytes of such a chunk without its data: what a sender subtracts from the
/// room to see how much of a message fits.
uint32_t userDataOverhead(const UserDataFields& fields, bool next);

/// Buffer Probe.
bool parseBufferProbe(const uint8_t* payload, uint32_t length, uint64_t* flowId);
bool writeBufferProbe(PacketBuffer& packet, uint64_t flowId);

/// Flow Exception Report.
struct FlowExceptionChunk {
  uint64_t flowId = 0;
  uint64_t code = 0;
};
bool parseFlowException(const uint8_t* payload, uint32_t length, FlowExceptionChunk* out);
bool writeFlowException(PacketBuffer& packet, uint64_t flowId, uint64_t code);

/// The head of both acknowledgement chunks; `rest` is the bitmap or the
/// range pairs.
struct AckChunk {
  uint64_t flowId = 0;
  uint64_t bufferBlocks = 0;
  uint64_t cumulativeAck = 0;
  ByteSpan rest;
};
bool parseAck(const uint8_t* payload, uint32_t length, AckChunk* out);
/// Free receive buffer in bytes of an advertisement of `blocks` (1024 bytes
/// each): UINT64_MAX (unlimited) from 2^54 blocks up.
uint64_t bufferBytesOfBlocks(uint64_t blocks);

/// An acknowledged run of sequence numbers, inclusive.
struct AckRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

/// Walks the ranges a Data Acknowledgement Ranges chunk reports: from the
/// cumulative acknowledgement c, each pair (holes - 1, received - 1) names
/// start = prev + holes - 1 + 2 and end = start + received - 1. A final value
/// without its partner is ignored; a pair that would step past the largest
/// sequence number ends the walk and marks the chunk malformed.
class AckRangeReader {
 public:
  explicit AckRangeReader(const AckChunk& ack);
  /// The next range; false at the end.
  bool next(AckRange* range);
  /// A field that could not be read, or a range past the largest number.
  bool malformed() const { return malformed_; }

 private:
  const uint8_t* cursor_;
  const uint8_t* end_;
  uint64_t previous_;
  bool malformed_ = false;
};

/// Walks the sequence numbers a Data Acknowledgement Bitmap chunk reports:
/// bit i of byte j stands for c + 2 + 8j + i.
class AckBitmapReader {
 public:
  explicit AckBitmapReader(const AckChunk& ack);
  bool next(uint64_t* sequence);

 private:
  ByteSpan bitmap_;
  uint64_t base_;
  uint64_t bit_ = 0;
};

/// Writes a Data Acknowledgement Ranges chunk: the head, then as many of the
/// ranges (ascending, each beginning at least 2 above the end of the one
/// before, the first above c + 1) as fit in whole pairs. The number of
/// ranges written, or -1 (packet as it was) when not even the head fits or
/// the ranges are not in that order.
int32_t writeAckRanges(PacketBuffer& packet, uint64_t flowId, uint64_t bufferBlocks, uint64_t cumulativeAck,
                       const AckRange* ranges, uint32_t count);

}  // namespace qz::net::rtmfp
