/*
 * Translates between the payload bytes of protocol chunks and the structs the rest of the code
 * uses. Parsers that fill a struct build it locally and assign the output only on success; their
 * spans point into the payload, so they are valid only as long as those bytes. Most writers append
 * through writeChunk, which takes the chunk back out of the packet when a part does not fit. User
 * data chunks can lean on the one before, so UserDataReader keeps state and must see them in
 * order. Acknowledgements are parsed in two steps: parseAck reads the fixed part, and a range or
 * bitmap reader walks the rest.
 */
#include "net/rtmfp/RtmfpChunks.h"

#include <cstring>

#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

/// Reads a VLU from [*cursor, end) and advances; false when it does not end
/// before `end`.
bool readValue(const uint8_t** cursor, const uint8_t* end, uint64_t* value) {
  if (*cursor >= end) return false;
  uint32_t used = decodeVlu(*cursor, value, end);
  if (used == 0) return false;
  *cursor += used;
  return true;
}

ByteSpan restOf(const uint8_t* cursor, const uint8_t* end) { return ByteSpan{cursor, uint32_t(end - cursor)}; }

// With no output buffer, encodeVlu only reports the encoded size.
uint32_t vluSize(uint64_t value) { return encodeVlu(value, nullptr); }

/// Writes a chunk whose fields the caller appends; the chunk is dropped
/// again when any of them fails.
template <typename Body>
bool writeChunk(PacketBuffer& packet, uint8_t type, Body body) {
  if (!packet.beginChunk(type)) return false;
  if (body()) return true;
  packet.cancelChunk();
  return false;
}

// Writes no length, so the reader must find the end from the chunk's end or from an enclosing
// length. The field variant below writes the length first.
bool appendSpan(PacketBuffer& packet, ByteSpan span) { return packet.appendToChunk(span.data, span.length); }
bool appendField(PacketBuffer& packet, ByteSpan span) { return packet.appendFieldToChunk(span.data, span.length); }

bool appendSessionId(PacketBuffer& packet, uint32_t sessionId) {
  uint8_t bytes[4];
  writeSessionIdField(sessionId, bytes);
  return packet.appendToChunk(bytes, 4);
}

/// Walks the option list of a User Data chunk up to its zero-length end.
bool readOptionList(const uint8_t** cursor, const uint8_t* end, ByteSpan* list) {
  const uint8_t* start = *cursor;
  for (;;) {
    // Remembers where each option starts, so the list returned leaves out the end marker. For the
    // bytes 02 0a 05 00, the list is the first three. A list without a marker fails.
    const uint8_t* before = *cursor;
    Option option;
    if (!readOption(cursor, end, &option)) return false;
    if (option.empty) {
      *list = ByteSpan{start, uint32_t(before - start)};
      return true;
    }
  }
}

}  // namespace

// A field is a length followed by that many bytes; length zero gives a valid empty field. On
// failure the cursor has not moved.
bool readField(const uint8_t** cursor, const uint8_t* end, ByteSpan* field) {
  if (*cursor >= end) return false;
  uint32_t count = 0;
  uint32_t used = readVluLength(*cursor, &count, end);
  if (used == 0) return false;
  *field = ByteSpan{*cursor + used, count};
  *cursor += used + count;
  return true;
}

bool readOption(const uint8_t** cursor, const uint8_t* end, Option* option) {
  ByteSpan body;
  if (!readField(cursor, end, &body)) return false;
  *option = Option{};
  // Zero length is the end marker, which has no type.
  if (body.length == 0) {
    option->empty = true;
    return true;
  }
  const uint8_t* p = body.data;
  const uint8_t* bodyEnd = body.data + body.length;
  // Bounded by the option's own body, so a type that does not end there cannot run into the next
  // option.
  if (!readValue(&p, bodyEnd, &option->type)) return false;
  option->value = restOf(p, bodyEnd);
  return true;
}

uint32_t optionSize(uint64_t type, uint32_t valueLength) {
  // The length prefix covers the type and the value. Type 10 with 3 value bytes has an inner size
  // of 4 and takes 5 bytes in all.
  uint64_t inner = uint64_t(vluSize(type)) + valueLength;
  return uint32_t(vluSize(inner) + inner);
}

uint32_t readAddressEntry(const uint8_t* data, const uint8_t* end, NetAddress* address) {
  if (!data || !end || data >= end) return 0;
  // The top bit of the first byte selects IPv6. An entry is that byte, the address and a two-byte
  // port: 1 + 16 + 2 is 19, and 1 + 4 + 2 is 7 for IPv4.
  uint32_t size = (data[0] & 0x80) ? 19 : 7;
  if (uint32_t(end - data) < size) return 0;
  // Passing a null address only measures the entry.
  if (address && address->decode(data, end) != size) return 0;
  return size;
}

bool parseIHello(const uint8_t* payload, uint32_t length, IHelloChunk* out) {
  const uint8_t* p = payload;
  const uint8_t* end = payload + length;
  IHelloChunk c;
  if (!payload || !readField(&p, end, &c.discriminator)) return false;
  // The tag has no length of its own and takes what is left of the chunk.
  c.tag = restOf(p, end);
  *out = c;
  return true;
}

bool writeIHello(PacketBuffer& packet, ByteSpan discriminator, ByteSpan tag) {
  return writeChunk(packet, kChunkIHello, [&] { return appendField(packet, discriminator) && appendSpan(packet, tag); });
}

bool parseForwardedIHello(const uint8_t* payload, uint32_t length, ForwardedIHelloChunk* out) {
  const uint8_t* p = payload;
  const uint8_t* end = payload + length;
  ForwardedIHelloChunk c;
  if (!payload || !readField(&p, end, &c.discriminator)) return false;
  // The address has no length prefix; its first byte gives its size, and the tag begins right
  // after it.
  uint32_t entry = readAddressEntry(p, end, nullptr);
  if (entry == 0) return false;
  c.replyAddress = ByteSpan{p, entry};
  c.tag = restOf(p + entry, end);
  *out = c;
  return true;
}

bool parseRHello(const uint8_t* payload, uint32_t length, RHelloChunk* out) {
  const uint8_t* p = payload;
  const uint8_t* end = payload + length;
  RHelloChunk c;
  if (!payload || !readField(&p, end, &c.tagEcho) || !readField(&p, end, &c.cookie)) return false;
  c.certificate = restOf(p, end);
  *out = c;
  return true;
}

bool writeRHello(PacketBuffer& packet, ByteSpan tagEcho, ByteSpan cookie, ByteSpan certificate) {
  return writeChunk(packet, kChunkRHello, [&] {
    return appendField(packet, tagEcho) && appendField(packet, cookie) && appendSpan(packet, certificate);
  });
}

bool parseRedirect(const uint8_t* payload, uint32_t length, RedirectChunk* out) {
  const uint8_t* p = payload;
  const uint8_t* end = payload + length;
  RedirectChunk c;
  if (!payload || !readField(&p, end, &c.tagEcho)) return false;
  c.addresses = restOf(p, end);
  // Walks the whole list to check and count the entries, so one cut short refuses the chunk. An
  // empty list is accepted.
  while (p < end) {
    uint32_t entry = readAddressEntry(p, end, nullptr);
    if (entry == 0) return false;
    p += entry;
    ++c.addressCount;
  }
  *out = c;
  return true;
}

// The lowest byte comes first: the bytes 78 56 34 12 give 0x12345678.
uint32_t readSessionIdField(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void writeSessionIdField(uint32_t sessionId, uint8_t* bytes) {
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(sessionId >> (8 * i));
}

bool parseIIKeying(const uint8_t* payload, uint32_t length, IIKeyingChunk* out) {
  if (!payload || length < 4) return false;
  const uint8_t* p = payload + 4;
  const uint8_t* end = payload + length;
  IIKeyingChunk c;
  c.initiatorSessionId = readSessionIdField(payload);
  if (c.initiatorSessionId == 0) return false;
  if (!readField(&p, end, &c.cookieEcho) || !readField(&p, end, &c.certificate) ||
      !readField(&p, end, &c.keyComponent))
    return false;
  // Counts the bytes from the session ID through the key component, which are those before the
  // signature. With contents of 2, 3 and 4 bytes and one-byte lengths, it is 4 + 3 + 4 + 5 = 16.
  c.signedLength = uint32_t(p - payload);
  c.signature = restOf(p, end);
  *out = c;
  return true;
}

bool writeIIKeying(PacketBuffer& packet, uint32_t initiatorSessionId, ByteSpan cookieEcho, ByteSpan certificate,
                   ByteSpan keyComponent, ByteSpan signature) {
  // parseIIKeying refuses a zero session ID, so none is written.
  if (initiatorSessionId == 0) return false;
  return writeChunk(packet, kChunkIIKeying, [&] {
    return appendSessionId(packet, initiatorSessionId) && appendField(packet, cookieEcho) &&
           appendField(packet, certificate) && appendField(packet, keyComponent) && appendSpan(packet, signature);
  });
}

bool parseRIKeying(const uint8_t* payload, uint32_t length, RIKeyingChunk* out) {
  if (!payload || length < 4) return false;
  const uint8_t* p = payload + 4;
  const uint8_t* end = payload + length;
  RIKeyingChunk c;
  c.responderSessionId = readSessionIdField(payload);
  if (!readField(&p, end, &c.keyComponent)) return false;
  // As in the initiator's chunk, the signature covers what comes before it, here the session ID
  // and the key component.
  c.signedLength = uint32_t(p - payload);
  c.signature = restOf(p, end);
  *out = c;
  return true;
}

bool writeRIKeying(PacketBuffer& packet, uint32_t responderSessionId, ByteSpan keyComponent, ByteSpan signature) {
  return writeChunk(packet, kChunkRIKeying, [&] {
    return appendSessionId(packet, responderSessionId) && appendField(packet, keyComponent) &&
           appendSpan(packet, signature);
  });
}

bool parseCookieChange(const uint8_t* payload, uint32_t length, CookieChangeChunk* out) {
  const uint8_t* p = payload;
  const uint8_t* end = payload + length;
  CookieChangeChunk c;
  if (!payload || !readField(&p, end, &c.oldCookie)) return false;
  c.newCookie = restOf(p, end);
  *out = c;
  return true;
}

bool writeCookieChange(PacketBuffer& packet, ByteSpan oldCookie, ByteSpan newCookie) {
  return writeChunk(packet, kChunkRHelloCookieChange,
                    [&] { return appendField(packet, oldCookie) && appendSpan(packet, newCookie); });
}

bool writeSimpleChunk(PacketBuffer& packet, uint8_t type, ByteSpan payload) {
  if (type == 0x00 || type == kChunkPadding) return false;
  return writeChunk(packet, type, [&] { return appendSpan(packet, payload); });
}

// The layout is a zero byte, eight bytes of seconds with the lowest first, and the 32-byte digest,
// 41 bytes in all. A time of 258 starts with 02 01.
void encodeAddressCheckMessage(uint64_t seconds, const uint8_t digest[32], uint8_t out[kAddressCheckMessageBytes]) {
  out[0] = 0x00;
  for (int i = 0; i < 8; ++i) out[1 + i] = uint8_t(seconds >> (8 * i));
  std::memcpy(out + 9, digest, 32);
}

bool parseAddressCheckMessage(const uint8_t* payload, uint32_t length, uint64_t* seconds, const uint8_t** digest) {
  // The length must match exactly; longer messages are refused too.
  if (!payload || length != kAddressCheckMessageBytes || payload[0] != 0x00) return false;
  uint64_t value = 0;
  // Goes from the last byte down, since that one is the highest.
  for (int i = 7; i >= 0; --i) value = value << 8 | payload[1 + i];
  if (seconds) *seconds = value;
  // Points into the payload; nothing is copied.
  if (digest) *digest = payload + 9;
  return true;
}

// When the option is repeated, the last one wins. The output is left alone when none is found, and
// an unreadable option ends the walk with what was found so far.
bool UserDataChunk::metadata(ByteSpan* value) const {
  bool found = false;
  const uint8_t* p = options.data;
  const uint8_t* end = options.data + options.length;
  Option option;
  while (p && p < end && readOption(&p, end, &option)) {
    if (!option.empty && option.type == kOptionFlowMetadata) {
      *value = option.value;
      found = true;
    }
  }
  return found;
}

bool UserDataChunk::returnFlow(uint64_t* flowId) const {
  bool found = false;
  const uint8_t* p = options.data;
  const uint8_t* end = options.data + options.length;
  Option option;
  while (p && p < end && readOption(&p, end, &option)) {
    if (option.empty || option.type != kOptionReturnFlow) continue;
    const uint8_t* v = option.value.data;
    uint64_t id = 0;
    // An ID that cannot be read is skipped, and the walk goes on to later options.
    if (readValue(&v, option.value.data + option.value.length, &id)) {
      *flowId = id;
      found = true;
    }
  }
  return found;
}

bool UserDataChunk::hasUnknownCriticalOption() const {
  const uint8_t* p = options.data;
  const uint8_t* end = options.data + options.length;
  Option option;
  while (p && p < end && readOption(&p, end, &option)) {
    // Types 1 to 8191 must be understood by the receiver, and of these only the return flow is.
    // Type 0 and types from 8192 up do not cause a refusal.
    if (!option.empty && option.type >= 1 && option.type <= 8191 && option.type != kOptionReturnFlow) return true;
  }
  return false;
}

bool UserDataReader::read(uint32_t type, const uint8_t* payload, uint32_t length, UserDataChunk* out) {
  if (!payload || length == 0 || (type != kChunkUserData && type != kChunkNextUserData)) return false;
  const uint8_t* p = payload + 1;
  const uint8_t* end = payload + length;
  UserDataChunk c;
  c.flags = payload[0];
  if (type == kChunkUserData) {
    if (!readValue(&p, end, &c.flowId) || !readValue(&p, end, &c.sequence) || !readValue(&p, end, &c.fsnOffset))
      return false;
    // A forward sequence number below zero is no position a sender can
    // have reached: refused rather than read as a wrapped huge one.
    if (c.fsnOffset > c.sequence) return false;
  } else {
    // The short form has no numbers of its own, so it needs a chunk before it and a number left to
    // count up to.
    if (!havePrevious_ || previous_.sequence == UINT64_MAX) return false;
    c.flowId = previous_.flowId;
    c.sequence = previous_.sequence + 1;
    // Raising the offset along with the sequence keeps the forward sequence number in place: 20
    // with offset 3 and then 21 with offset 4 both give 17.
    c.fsnOffset = previous_.fsnOffset + 1;
  }
  // Options are not inherited from the chunk before; without the flag the list stays empty.
  if ((c.flags & kUserDataOptions) && !readOptionList(&p, end, &c.options)) return false;
  // Bytes after the header of an abandoned fragment are ignored.
  c.data = (c.flags & kUserDataAbandoned) ? ByteSpan{p, 0} : restOf(p, end);
  // Stored only once the chunk is fully read, so a refused chunk does not become the base for the
  // next one.
  previous_ = c;
  havePrevious_ = true;
  *out = c;
  return true;
}

namespace {

uint32_t userDataOptionsSize(const UserDataFields& fields) {
  uint32_t size = 0;
  // Presence is decided by the pointer, so metadata that is empty but not null still takes up an
  // option.
  if (fields.metadata.data) size += optionSize(kOptionFlowMetadata, fields.metadata.length);
  if (fields.returnFlow) size += optionSize(kOptionReturnFlow, vluSize(*fields.returnFlow));
  return size ? size + 1 : 0;  // the zero-length option ends the list
}

}  // namespace

// Must agree with what writeUserData writes, less the data itself. Flow 5, sequence 300 and offset
// 2 add 1 + 2 + 1 bytes to the header, the flags byte and the options; the short form leaves those
// three numbers out.
uint32_t userDataOverhead(const UserDataFields& fields, bool next) {
  uint32_t size = kChunkHeaderBytes + 1 + userDataOptionsSize(fields);
  if (!next) size += vluSize(fields.flowId) + vluSize(fields.sequence) + vluSize(fields.fsnOffset);
  return size;
}

bool writeUserData(PacketBuffer& packet, const UserDataFields& fields, bool next) {
  // Refuses what UserDataReader would not accept, such as an offset larger than the sequence,
  // before the packet is touched.
  if (fields.metadata.length > kMaxFlowMetadata || (!fields.data.data && fields.data.length > 0) ||
      fields.fsnOffset > fields.sequence)
    return false;
  bool hasOptions = fields.metadata.data || fields.returnFlow;
  // The option bit follows the fields present, whatever the caller put in its flags.
  uint8_t flags = uint8_t((fields.flags & ~kUserDataOptions) | (hasOptions ? kUserDataOptions : 0));
  return writeChunk(packet, next ? kChunkNextUserData : kChunkUserData, [&] {
    if (!packet.appendByteToChunk(flags)) return false;
    // The short form is right only directly after a chunk of the same flow with the sequence
    // number one lower; that is up to the caller.
    if (!next && !(packet.appendVluToChunk(fields.flowId) && packet.appendVluToChunk(fields.sequence) &&
                   packet.appendVluToChunk(fields.fsnOffset)))
      return false;
    if (fields.metadata.data) {
      uint32_t inner = vluSize(kOptionFlowMetadata) + fields.metadata.length;
      if (!(packet.appendVluToChunk(inner) && packet.appendVluToChunk(kOptionFlowMetadata) &&
            appendSpan(packet, fields.metadata)))
        return false;
    }
    if (fields.returnFlow) {
      uint32_t inner = vluSize(kOptionReturnFlow) + vluSize(*fields.returnFlow);
      if (!(packet.appendVluToChunk(inner) && packet.appendVluToChunk(kOptionReturnFlow) &&
            packet.appendVluToChunk(*fields.returnFlow)))
        return false;
    }
    // The zero byte ends the option list; without it the reader could not tell where the data
    // starts.
    if (hasOptions && !packet.appendByteToChunk(0)) return false;
    return appendSpan(packet, fields.data);
  });
}

bool parseBufferProbe(const uint8_t* payload, uint32_t length, uint64_t* flowId) {
  const uint8_t* p = payload;
  // Bytes after the flow ID are ignored.
  return payload && readValue(&p, payload + length, flowId);
}

bool writeBufferProbe(PacketBuffer& packet, uint64_t flowId) {
  return writeChunk(packet, kChunkBufferProbe, [&] { return packet.appendVluToChunk(flowId); });
}

bool parseFlowException(const uint8_t* payload, uint32_t length, FlowExceptionChunk* out) {
  const uint8_t* p = payload;
  const uint8_t* end = payload + length;
  FlowExceptionChunk c;
  if (!payload || !readValue(&p, end, &c.flowId) || !readValue(&p, end, &c.code)) return false;
  *out = c;
  return true;
}

bool writeFlowException(PacketBuffer& packet, uint64_t flowId, uint64_t code) {
  return writeChunk(packet, kChunkFlowException,
                    [&] { return packet.appendVluToChunk(flowId) && packet.appendVluToChunk(code); });
}

bool parseAck(const uint8_t* payload, uint32_t length, AckChunk* out) {
  const uint8_t* p = payload;
  const uint8_t* end = payload + length;
  AckChunk c;
  if (!payload || !readValue(&p, end, &c.flowId) || !readValue(&p, end, &c.bufferBlocks) ||
      !readValue(&p, end, &c.cumulativeAck))
    return false;
  // Left unread here because its form depends on the chunk type: AckRangeReader takes it as pairs,
  // AckBitmapReader as bits.
  c.rest = restOf(p, end);
  *out = c;
  return true;
}

// 2^54 blocks of 1024 bytes are 2^64 bytes, one more than fits, so from there on the result stays
// at the maximum.
uint64_t bufferBytesOfBlocks(uint64_t blocks) { return blocks >= (uint64_t(1) << 54) ? UINT64_MAX : blocks * 1024; }

AckRangeReader::AckRangeReader(const AckChunk& ack)
    : cursor_(ack.rest.data), end_(ack.rest.data + ack.rest.length), previous_(ack.cumulativeAck) {}

// Each pair holds a count of missing and a count of received numbers, both less one. After an
// acknowledgement of 10, the pair 1, 2 means that 11 and 12 are missing and 13 to 15 received.
// False means either the end or bad input; after bad input, each later call returns false too.
bool AckRangeReader::next(AckRange* range) {
  if (malformed_ || !cursor_ || cursor_ >= end_) return false;
  uint64_t holesLess1 = 0;
  uint64_t receivedLess1 = 0;
  if (!readValue(&cursor_, end_, &holesLess1)) {
    malformed_ = true;
    return false;
  }
  // A value without its partner: the writer ran out of room there.
  if (cursor_ >= end_) return false;
  if (!readValue(&cursor_, end_, &receivedLess1)) {
    malformed_ = true;
    return false;
  }
  // start = previous + holes - 1 + 2, end = start + received - 1, without
  // wrapping past the largest sequence number.
  if (previous_ > UINT64_MAX - 2 || holesLess1 > UINT64_MAX - 2 - previous_) {
    malformed_ = true;
    return false;
  }
  uint64_t start = previous_ + holesLess1 + 2;
  if (receivedLess1 > UINT64_MAX - start) {
    malformed_ = true;
    return false;
  }
  range->start = start;
  range->end = start + receivedLess1;
  // The next pair counts from the end of this range.
  previous_ = range->end;
  return true;
}

AckBitmapReader::AckBitmapReader(const AckChunk& ack) : bitmap_(ack.rest), base_(ack.cumulativeAck) {}

// Bit 0 stands for two past the cumulative number, because the one directly after it is missing by
// definition. With a base of 10, the byte 0x05 gives 12 and then 14.
bool AckBitmapReader::next(uint64_t* sequence) {
  while (bit_ < uint64_t(bitmap_.length) * 8) {
    // Moved on before the test, so the next call resumes after this bit.
    uint64_t bit = bit_++;
    if (!(bitmap_.data[bit / 8] & (1u << (bit % 8)))) continue;
    // Numbers past the largest one are not acknowledgements of anything.
    if (base_ > UINT64_MAX - 2 - bit) return false;
    *sequence = base_ + 2 + bit;
    return true;
  }
  return false;
}

// Returns how many ranges were written, which can be fewer than count, or -1 when no chunk was
// written.
int32_t writeAckRanges(PacketBuffer& packet, uint64_t flowId, uint64_t bufferBlocks, uint64_t cumulativeAck,
                       const AckRange* ranges, uint32_t count) {
  if (!ranges && count > 0) return -1;
  // The ranges must be ones the reader can name: ascending with a hole
  // before each.
  uint64_t previous = cumulativeAck;
  for (uint32_t i = 0; i < count; ++i) {
    // After 10, a range must start at 12 or later; one starting at 11 would have no hole before
    // it, and the subtraction below would wrap.
    if (ranges[i].end < ranges[i].start || previous > UINT64_MAX - 2 || ranges[i].start < previous + 2) return -1;
    previous = ranges[i].end;
  }
  if (!packet.beginChunk(kChunkAckRanges)) return -1;
  if (!(packet.appendVluToChunk(flowId) && packet.appendVluToChunk(bufferBlocks) &&
        packet.appendVluToChunk(cumulativeAck))) {
    packet.cancelChunk();
    return -1;
  }
  previous = cumulativeAck;
  int32_t written = 0;
  for (uint32_t i = 0; i < count && written < INT32_MAX; ++i) {
    // The reverse of AckRangeReader: 13 to 15 after 10 is written as 1, 2.
    uint64_t holesLess1 = ranges[i].start - previous - 2;
    uint64_t receivedLess1 = ranges[i].end - ranges[i].start;
    uint8_t pair[2 * kVluMaxBytes];
    uint32_t used = encodeVlu(holesLess1, pair);
    used += encodeVlu(receivedLess1, pair + used);
    // Both values are appended together, so a full packet ends the list between pairs and the
    // ranges already written stay valid.
    if (!packet.appendToChunk(pair, used)) break;
    previous = ranges[i].end;
    ++written;
  }
  return written;
}

}  // namespace qz::net::rtmfp
