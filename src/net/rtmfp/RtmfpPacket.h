#pragma once
// The byte layout of every datagram the peer-to-peer library sends and
// receives, down to the chunks: the scrambled session ID in front, the
// protected body after it, and inside the body (once packet protection has
// removed its framing) the plaintext packet: a flags byte, an optional
// timestamp and timestamp echo, then chunks {type, 16-bit length, payload}
// up to the end, where the 0xff padding reads as one last chunk whose length
// runs past the end. Multi-byte fields are big-endian.
//
// `PacketBuffer` is the one buffer a session manager builds its outgoing
// packets in and reads its incoming packets from: chunks are appended in
// place after 8 reserved bytes, the header is prepended into them, and the
// chunk reader hands out pointers into the buffer, so the packet path makes
// no allocation. Packet protection (encryption, checksum or HMAC framing) is
// the session crypto's: the buffer gives it the plaintext to protect and the
// room to decrypt into.

#include <cstdint>

namespace qz::net::rtmfp {

/// Chunk types this library writes or reads; others are skipped by readers.
enum ChunkType : uint8_t {
  kChunkPing = 0x01,
  kChunkSessionCloseRequest = 0x0c,
  kChunkForwardedIHello = 0x0f,
  kChunkUserData = 0x10,
  kChunkNextUserData = 0x11,
  kChunkBufferProbe = 0x18,
  kChunkIHello = 0x30,
  kChunkIIKeying = 0x38,
  kChunkPingReply = 0x41,
  kChunkSessionCloseAck = 0x4c,
  kChunkAckBitmap = 0x50,
  kChunkAckRanges = 0x51,
  kChunkFlowException = 0x5e,
  kChunkRHello = 0x70,
  kChunkRedirect = 0x71,
  kChunkRIKeying = 0x78,
  kChunkRHelloCookieChange = 0x79,
  /// The trailing padding's bytes read as this type; never written.
  kChunkPadding = 0xff,
};

/// Bits of a packet's flags byte.
constexpr uint8_t kPacketTimeCritical = 0x80;
constexpr uint8_t kPacketTimeCriticalReverse = 0x40;
constexpr uint8_t kPacketTimestamp = 0x08;
constexpr uint8_t kPacketTimestampEcho = 0x04;
constexpr uint8_t kPacketModeMask = 0x03;

/// The low two bits of the flags byte; 0 is never valid.
enum PacketMode : uint8_t { kModeInitiator = 1, kModeResponder = 2, kModeStartup = 3 };

/// Flags a new startup packet starts with (timestamp, startup mode) and a
/// session's own (timestamp; the session adds its mode and the echo bit).
constexpr uint8_t kStartupPacketFlags = 0x0b;
constexpr uint8_t kSessionPacketFlags = 0x08;

/// Sizes: a datagram is at most 8192 bytes (4 of session ID, at most 8188 of
/// protected body); a received body decrypts into at most 8192 bytes. The
/// chunk area of a startup packet holds 5000 bytes, a session packet's 1195
/// (with the checksum framing at most 1200 plaintext bytes, 1220 on the wire).
constexpr uint32_t kMaxDatagram = 8192;
constexpr uint32_t kMaxProtectedBody = 8188;
constexpr uint32_t kMaxPlainInput = 8192;
constexpr uint32_t kStartupChunkArea = 5000;
constexpr uint32_t kSessionChunkArea = 1195;
/// Chunk header: type byte and 16-bit payload length.
constexpr uint32_t kChunkHeaderBytes = 3;

/// The session ID a datagram addresses: its first four bytes XOR those at
/// offsets 4 and 8, each read as a little-endian word, bytes beyond the
/// datagram counting as zero. 0 addresses the startup session. The caller
/// has checked that the datagram holds at least 4 bytes (0 otherwise).
uint32_t unscrambleSessionId(const uint8_t* datagram, uint32_t length);
/// The same for a received datagram: false for one shorter than 4 bytes,
/// which is ignored (it addresses no session, not even the startup one).
bool readDatagramSessionId(const uint8_t* datagram, uint32_t length, uint32_t* sessionId);
/// Writes the scrambled form of `sessionId` over the first four bytes of a
/// finished datagram of `length` bytes (at least 4).
void scrambleSessionId(uint8_t* datagram, uint32_t length, uint32_t sessionId);

/// Whether a session accepts a packet of these flags: startup packets and
/// those of its peer's mode (2 for an initiator, 1 for a responder); mode 0
/// is accepted by none.
bool sessionAcceptsMode(uint8_t flags, bool initiator);

/// The timestamp a packet sent at `nowMs` carries: the clock in 4 ms ticks,
/// modulo 65536.
inline uint16_t packetTimestamp(uint32_t nowMs) { return uint16_t(nowMs >> 2); }
/// The echo of the peer's last timestamp, received at `arrivalMs`: that
/// timestamp plus the 4 ms ticks since. False (no echo is written) once
/// 32000 ms or more have passed, or when the value equals `lastWritten`, the
/// echo written last (null when none was).
bool timestampEcho(uint16_t received, uint32_t arrivalMs, uint32_t nowMs, const uint16_t* lastWritten,
                   uint16_t* echo);

/// The fields in front of a plaintext packet's chunks.
struct PacketHeader {
  uint8_t flags = 0;
  /// Valid when flags carry kPacketTimestamp / kPacketTimestampEcho.
  uint16_t timestamp = 0;
  uint16_t timestampEcho = 0;
  /// Bytes of the header: 1, 3 or 5.
  uint32_t length = 0;
};

/// Reads the header of a plaintext packet: false for an empty packet or one
/// too short for the timestamp (3 bytes in all) or the echo (2 more).
bool readPacketHeader(const uint8_t* plain, uint32_t length, PacketHeader* header);

/// Reads chunks one after the other from a packet's chunk area.
class ChunkReader {
 public:
  ChunkReader() = default;
  ChunkReader(const uint8_t* chunks, uint32_t length) : data_(chunks), length_(length) {}

  /// The next chunk's payload and its type and length. Null at the end: type
  /// 0 when fewer than 3 bytes remain, or the chunk's own type when its
  /// declared length runs past the end (0xff for the trailing padding); no
  /// chunk is read after that. A null payload with type 0 or 0xff ends a
  /// well-formed packet.
  const uint8_t* next(uint32_t* type, uint32_t* length);
  /// Bytes from the start to the next chunk's type byte.
  uint32_t position() const { return position_; }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
  uint32_t position_ = 0;
  bool ended_ = false;
};

/// The packet buffer: one outgoing packet while it is built, one incoming
/// packet while its session reads it, never both at once.
class PacketBuffer {
 public:
  /// Plaintext area: 8 bytes in front of the chunks for the header, room
  /// for 8192 decrypted bytes or for the largest chunk area with the 15
  /// bytes of padding the protection adds in place.
  static constexpr uint32_t kHeaderRoom = 8;
  static constexpr uint32_t kPlainBytes = 8196;
  /// Wire area: the datagram, with 3 spare bytes and room for the zero
  /// bytes read while scrambling a datagram shorter than 12 bytes.
  static constexpr uint32_t kWireBytes = 4 + kMaxProtectedBody + 8 + 32;

  // --- Building ---

  /// Opens a packet: flags kStartupPacketFlags and a chunk area of 5000
  /// bytes for a startup packet, else kSessionPacketFlags and `sizeLimit`
  /// bytes (at most 5000 in any case).
  void beginPacket(uint32_t sizeLimit, bool startup);
  bool isPacketOpen() const { return packetOpen_; }
  /// Appends raw bytes to the open packet: false without an open packet, for
  /// null bytes with n > 0, or when they do not fit.
  bool appendToPacket(const void* bytes, uint32_t n);
  /// Opens a chunk of `type` with an empty payload: false for a type above
  /// 255, without an open packet, or when its 3 header bytes do not fit.
  bool beginChunk(uint32_t type);
  /// Payload bytes of the open chunk so far.
  uint32_t chunkPayloadLength() const { return length_ - chunkMark_ - kChunkHeaderBytes; }
  /// Appends to the open chunk and sets its length field; false (nothing
  /// written) when the bytes do not fit.
  bool appendToChunk(const void* bytes, uint32_t n);
  bool appendByteToChunk(uint8_t byte) { return appendToChunk(&byte, 1); }
  /// Appends a VLU to the open chunk.
  bool appendVluToChunk(uint64_t value);
  /// Appends a length-prefixed field (VLU count, then the bytes) to the open
  /// chunk, whole or not at all.
  bool appendFieldToChunk(const void* bytes, uint32_t n);
  /// Drops the open chunk (the packet returns to where `beginChunk` found
  /// it); false without an open packet.
  bool cancelChunk();
  /// Bytes still free in the chunk area.
  uint32_t room() const { return capacity_ - length_; }
  /// Bytes of chunks written.
  uint32_t chunkBytes() const { return length_; }

  /// The flags byte of the packet being built (or of the last one read).
  uint8_t packetFlags() const { return packetFlags_; }
  void setPacketFlags(uint8_t flags) { packetFlags_ = flags; }
  /// The echo written in front of the next packet when its flags carry
  /// kPacketTimestampEcho; also the echo of the last packet read.
  uint16_t timestampEcho() const { return timestampEcho_; }
  void setTimestampEcho(uint16_t echo) { timestampEcho_ = echo; }

  /// Closes the packet: prepends flags, the timestamp (when the flags carry
  /// it: `nowMs` / 4 modulo 65536) and the echo (when they carry it) and
  /// returns the plaintext from the flags byte to the end of the last chunk,
  /// which packet protection may pad in place by up to 15 bytes. Null
  /// without an open packet.
  uint8_t* closePacket(uint32_t nowMs, uint32_t* plainLength);
  /// Where packet protection writes the protected body of the closed packet
  /// (room for kMaxProtectedBody bytes and 32 spare for a full HMAC).
  uint8_t* protectedBody() { return wire_ + 4; }
  /// Finishes the datagram after protection wrote `bodyLength` bytes: the
  /// scrambled session ID in front. False for a body longer than
  /// kMaxProtectedBody.
  bool sealDatagram(uint32_t bodyLength, uint32_t farSessionId);
  /// The finished datagram; valid until the next `sealDatagram`.
  const uint8_t* datagram() const { return wire_; }
  uint32_t datagramLength() const { return wireLength_; }

  // --- Reading ---

  /// Where a received body is decrypted to (kMaxPlainInput bytes).
  uint8_t* plainInput() { return plain_; }
  /// Reads the header of the `plainLength` decrypted bytes at plainInput()
  /// and readies the chunk reader; false (the packet is dropped) for an
  /// empty packet, a truncated header or a length above kMaxPlainInput.
  bool readPacket(uint32_t plainLength);
  /// The timestamp of the last packet read that carried one.
  uint16_t receivedTimestamp() const { return receivedTimestamp_; }
  /// The next chunk of the packet read (see ChunkReader::next).
  const uint8_t* nextChunk(uint32_t* type, uint32_t* length);

 private:
  uint8_t plain_[kPlainBytes] = {};
  uint8_t wire_[kWireBytes] = {};
  uint8_t* cursor_ = plain_ + kHeaderRoom;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  /// Building: offset of the open chunk's type byte.
  uint32_t chunkMark_ = 0;
  uint32_t wireLength_ = 0;
  uint8_t packetFlags_ = 0;
  bool packetOpen_ = false;
  bool chunkOpen_ = false;
  uint16_t receivedTimestamp_ = 0;
  uint16_t timestampEcho_ = 0;
  ChunkReader reader_;
};

}  // namespace qz::net::rtmfp
