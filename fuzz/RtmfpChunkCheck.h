/*
 * Holds one chunk of wire input to its rules and calls abort when a rule is broken, while input
 * that a parser merely refuses is an ordinary false or an early return. checkChunk is the way in:
 * it picks the parser by chunk type, tests the parsed fields and, for the types it rewrites,
 * builds a packet, takes the payload back out with writtenPayload and parses that again. The
 * discriminator, certificate and metadata checks serve the chunks that carry those bytes and also
 * work alone on raw input. The parsed spans are views, so the payload and the written packet must
 * outlive their comparison.
 */
#pragma once
// What the peer-to-peer wire targets check of one chunk: its reader keeps
// every view inside the payload, a chunk that reads writes out again (where
// this library writes that type) and reads back to the same fields, and the
// identities and signatures inside it (discriminators, certificates, flow
// metadata) survive the same round.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RtmfpChunks.h"
#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"

namespace qz::fuzz::rtmfp {

using namespace qz::net::rtmfp;

// Unlike assert, this stays active when NDEBUG is defined. The abort raises SIGABRT, on which the
// replay runner saves the current input.
inline void require(bool condition) {
  if (!condition) std::abort();
}

inline void requireInside(ByteSpan s, const uint8_t* payload, uint32_t length) {
  // An empty span passes whatever its pointer, since a field that is absent or empty may hold
  // null.
  if (s.length == 0) return;
  require(s.data >= payload && s.data + s.length <= payload + length);
}

inline bool sameSpan(ByteSpan a, ByteSpan b) {
  // The length test comes first so that memcmp never gets a null pointer from an empty span; two
  // empty spans are equal wherever they point.
  return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

/// The payload of the one chunk a writer put into `packet`.
inline ByteSpan writtenPayload(PacketBuffer& packet, uint32_t* type) {
  uint32_t n = 0;
  const uint8_t* plain = packet.closePacket(0, &n);
  // Six bytes come before the payload: three ahead of the chunk, its type at index 3 and its
  // length at 4 and 5. A shorter packet cannot hold a chunk.
  require(plain && n >= 6);
  *type = plain[3];
  // The length is big-endian: bytes 0x01 0x02 give 258, so n must be 264. Equality also proves
  // that nothing follows the chunk. The returned span points into the packet's own buffer.
  uint32_t length = uint32_t(plain[4]) << 8 | plain[5];
  require(length == n - 6);
  return ByteSpan{plain + 6, length};
}

inline void checkDiscriminator(ByteSpan bytes) {
  EndpointDiscriminator d;
  // A null pointer is swapped for a valid one, so that an empty span is still parsed, with length
  // 0.
  if (!d.parse(bytes.data ? bytes.data : reinterpret_cast<const uint8_t*>(""), bytes.length)) {
    // A refused parse must leave no field behind, or a caller could go on with a half-read
    // identity.
    require(!d.peerId() && !d.hostName() && !d.ancillary());
    return;
  }
  ByteBuffer out;
  require(d.encode(&out));
  EndpointDiscriminator back;
  require(back.parse(out.data() ? out.data() : reinterpret_cast<const uint8_t*>(""), out.length()));
  // Absent and present are different results: two nulls match, but a null never matches a buffer,
  // not even an empty one.
  auto same = [](const ByteBuffer* a, const ByteBuffer* b) { return (!a && !b) || (a && b && a->equals(b)); };
  require(same(d.peerId(), back.peerId()) && same(d.hostName(), back.hostName()) &&
          same(d.ancillary(), back.ancillary()));
  // Two hex digits stand for each byte, so a 32-byte ID needs 64 characters before the terminator.
  if (d.peerId()) require(std::strlen(d.peerIdHex()) == 2 * d.peerId()->length());
}

inline void checkCertificate(ByteSpan bytes) {
  PeerCertificate c;
  if (!c.parse(bytes.data ? bytes.data : reinterpret_cast<const uint8_t*>(""), bytes.length)) return;
  require(c.identityLength() <= bytes.length && c.bytes().length() == bytes.length);
  static constexpr int32_t kGroups[] = {2, 5, 14, 7, -1};
  // A group the certificate has no key for yields null and is passed over. A key that is returned
  // must lie wholly within c.bytes(), pointer and length together.
  for (int32_t group : kGroups) {
    uint32_t n = 0;
    if (const uint8_t* key = c.publicKey(group, &n))
      require(key >= c.bytes().data() && key + n <= c.bytes().data() + c.bytes().length());
  }
  // The certificate is matched with itself: the answer is either -1 for no common group or a group
  // it says it supports.
  int32_t common = c.commonGroup(&c, 5);
  require(common == -1 || c.supportsGroup(common));
}

inline void checkMetadata(ByteSpan bytes) {
  // The same bytes are tried under both codec settings; a refusal under one does not end the check
  // of the other.
  for (int groups = 0; groups < 2; ++groups) {
    FlowMetadataCodec codec(groups != 0);
    FlowMetadata* m = codec.decode(bytes.data, bytes.length);
    if (!m) continue;
    uint8_t* out = nullptr;
    uint32_t n = 0;
    require(codec.encode(m, &out, &n));
    FlowMetadata* back = codec.decode(out, n);
    require(back && back->kind() == m->kind() && back->receiveMode() == m->receiveMode());
    // Both start at 0 so that the values still compare equal when neither object has an ID to
    // store.
    uint64_t a = 0;
    uint64_t b = 0;
    require(back->id(&a) == m->id(&b) && a == b);
    // The encoded bytes and both decoded objects belong to this function: the bytes go back
    // through baseFree, the objects through the codec that made them.
    baseFree(out);
    codec.releaseMetadata(back);
    codec.releaseMetadata(m);
  }
}

/// Reads one chunk as its type says and checks it; user-data chunks go
/// through `userData`, which carries a packet's chunks from one to the next.
/// False when the reader refused the chunk.
inline bool checkChunk(uint32_t type, const uint8_t* payload, uint32_t length, UserDataReader& userData) {
  // Each call has its own packet, and at most one chunk is written into it, which is what
  // writtenPayload relies on.
  PacketBuffer packet;
  packet.beginPacket(kStartupChunkArea, true);
  uint32_t writtenType = 0;
  switch (type) {
    case kChunkIHello: {
      IHelloChunk c;
      if (!parseIHello(payload, length, &c)) return false;
      requireInside(c.discriminator, payload, length);
      requireInside(c.tag, payload, length);
      checkDiscriminator(c.discriminator);
      // Input that parses need not be writable: when the writer returns false, the round trip is
      // skipped and the chunk still counts as read.
      if (writeIHello(packet, c.discriminator, c.tag)) {
        ByteSpan again = writtenPayload(packet, &writtenType);
        IHelloChunk back;
        require(writtenType == type && parseIHello(again.data, again.length, &back));
        require(sameSpan(back.discriminator, c.discriminator) && sameSpan(back.tag, c.tag));
      }
      return true;
    }
    case kChunkForwardedIHello: {
      ForwardedIHelloChunk c;
      if (!parseForwardedIHello(payload, length, &c)) return false;
      requireInside(c.replyAddress, payload, length);
      NetAddress address;
      // The address entry must use up the whole reply address; a smaller result would mean stray
      // bytes inside the field.
      require(readAddressEntry(c.replyAddress.data, c.replyAddress.data + c.replyAddress.length, &address) ==
              c.replyAddress.length);
      checkDiscriminator(c.discriminator);
      return true;
    }
    case kChunkRHello: {
      RHelloChunk c;
      if (!parseRHello(payload, length, &c)) return false;
      checkCertificate(c.certificate);
      if (writeRHello(packet, c.tagEcho, c.cookie, c.certificate)) {
        ByteSpan again = writtenPayload(packet, &writtenType);
        RHelloChunk back;
        require(parseRHello(again.data, again.length, &back));
        require(sameSpan(back.tagEcho, c.tagEcho) && sameSpan(back.cookie, c.cookie) &&
                sameSpan(back.certificate, c.certificate));
      }
      return true;
    }
    case kChunkRedirect: {
      RedirectChunk c;
      if (!parseRedirect(payload, length, &c)) return false;
      const uint8_t* p = c.addresses.data;
      const uint8_t* end = p + c.addresses.length;
      uint32_t count = 0;
      NetAddress address;
      // The walk recounts the entries independently of the parser: a list of 26 bytes with entries
      // of 7 and 19 must report an addressCount of 2. The null test covers an empty list.
      while (p && p < end) {
        uint32_t size = readAddressEntry(p, end, &address);
        // A size of 0 marks no progress, so this check also keeps the loop from running forever.
        require(size == 7 || size == 19);
        p += size;
        ++count;
      }
      require(count == c.addressCount);
      return true;
    }
    case kChunkIIKeying: {
      IIKeyingChunk c;
      if (!parseIIKeying(payload, length, &c)) return false;
      require(c.initiatorSessionId != 0 && c.signedLength <= length);
      // The signature is all that follows the signed part: with a length of 100 and a signedLength
      // of 72 it must be 28 bytes.
      require(c.signature.length == length - c.signedLength);
      checkCertificate(c.certificate);
      if (writeIIKeying(packet, c.initiatorSessionId, c.cookieEcho, c.certificate, c.keyComponent, c.signature)) {
        ByteSpan again = writtenPayload(packet, &writtenType);
        IIKeyingChunk back;
        require(parseIIKeying(again.data, again.length, &back));
        require(back.initiatorSessionId == c.initiatorSessionId && sameSpan(back.cookieEcho, c.cookieEcho) &&
                sameSpan(back.certificate, c.certificate) && sameSpan(back.keyComponent, c.keyComponent) &&
                sameSpan(back.signature, c.signature));
      }
      return true;
    }
    case kChunkRIKeying: {
      RIKeyingChunk c;
      if (!parseRIKeying(payload, length, &c)) return false;
      if (writeRIKeying(packet, c.responderSessionId, c.keyComponent, c.signature)) {
        ByteSpan again = writtenPayload(packet, &writtenType);
        RIKeyingChunk back;
        require(parseRIKeying(again.data, again.length, &back));
        require(back.responderSessionId == c.responderSessionId && sameSpan(back.keyComponent, c.keyComponent) &&
                sameSpan(back.signature, c.signature));
      }
      return true;
    }
    case kChunkRHelloCookieChange: {
      CookieChangeChunk c;
      if (!parseCookieChange(payload, length, &c)) return false;
      requireInside(c.oldCookie, payload, length);
      requireInside(c.newCookie, payload, length);
      return true;
    }
    case kChunkUserData:
    case kChunkNextUserData: {
      UserDataChunk c;
      if (!userData.read(type, payload, length, &c)) return false;
      // Keeps sequence - fsnOffset from wrapping below zero in unsigned arithmetic.
      require(c.fsnOffset <= c.sequence);
      requireInside(c.options, payload, length);
      requireInside(c.data, payload, length);
      ByteSpan metadata;
      if (c.metadata(&metadata)) {
        requireInside(metadata, payload, length);
        checkMetadata(metadata);
      }
      uint64_t back = 0;
      bool hasBack = c.returnFlow(&back);
      // Either answer is acceptable; the call is there to run the option code on this input.
      c.hasUnknownCriticalOption();
      // Only the full User Data form is rewritten, and metadata longer than kMaxFlowMetadata is
      // left out of the round trip.
      if (type == kChunkUserData && (!c.metadata(&metadata) || metadata.length <= kMaxFlowMetadata)) {
        UserDataFields f;
        f.flags = c.flags;
        f.flowId = c.flowId;
        f.sequence = c.sequence;
        f.fsnOffset = c.fsnOffset;
        // A non-null pointer is what marks metadata as present, so present but empty metadata
        // borrows the payload pointer with length 0. The presence check after rereading depends on
        // this.
        if (c.metadata(&metadata)) f.metadata = ByteSpan{metadata.data ? metadata.data : payload, metadata.length};
        if (hasBack) f.returnFlow = &back;
        f.data = c.data;
        if (writeUserData(packet, f, false)) {
          ByteSpan again = writtenPayload(packet, &writtenType);
          // A fresh reader, so the rewritten chunk must stand by itself without state from earlier
          // chunks.
          UserDataReader reader;
          UserDataChunk r;
          require(reader.read(kChunkUserData, again.data, again.length, &r));
          require(r.flowId == c.flowId && r.sequence == c.sequence && r.fsnOffset == c.fsnOffset &&
                  sameSpan(r.data, c.data));
          ByteSpan m2;
          require(r.metadata(&m2) == (f.metadata.data != nullptr));
          uint64_t back2 = 0;
          require(r.returnFlow(&back2) == hasBack && back2 == back);
        }
      }
      return true;
    }
    case kChunkBufferProbe: {
      uint64_t flow = 0;
      if (!parseBufferProbe(payload, length, &flow)) return false;
      return true;
    }
    case kChunkFlowException: {
      FlowExceptionChunk c;
      return parseFlowException(payload, length, &c);
    }
    case kChunkAckBitmap:
    case kChunkAckRanges: {
      AckChunk c;
      if (!parseAck(payload, length, &c)) return false;
      bufferBytesOfBlocks(c.bufferBlocks);
      if (type == kChunkAckBitmap) {
        AckBitmapReader bits(c);
        uint64_t seq = 0;
        uint64_t last = 0;
        bool first = true;
        while (bits.next(&seq)) {
          // The number right after the cumulative acknowledgement is the first one missing, so
          // with 10 acknowledged the lowest that can be reported is 12. Later numbers must
          // strictly rise; the flag spares the first one a comparison with the initial 0.
          require(seq >= c.cumulativeAck + 2 && (first || seq > last));
          last = seq;
          first = false;
        }
        return true;
      }
      AckRangeReader ranges(c);
      AckRange r;
      AckRange list[64];
      uint32_t n = 0;
      uint64_t previous = c.cumulativeAck;
      while (ranges.next(&r)) {
        // A gap of at least one number separates ranges, otherwise they would be one: after 12 to
        // 14 the next may start at 16 at the earliest.
        require(r.start >= previous + 2 && r.end >= r.start);
        previous = r.end;
        // Ranges past the 64th are still checked for order but are not kept for the rewrite.
        if (n < 64) list[n++] = r;
      }
      if (!ranges.malformed()) {
        // The writer returns how many ranges it wrote, which may be fewer than n, so exactly that
        // many are compared and the reread must then end.
        int32_t written = writeAckRanges(packet, c.flowId, c.bufferBlocks, c.cumulativeAck, list, n);
        require(written >= 0);
        ByteSpan again = writtenPayload(packet, &writtenType);
        AckChunk a;
        require(parseAck(again.data, again.length, &a));
        AckRangeReader reread(a);
        for (int32_t i = 0; i < written; ++i) {
          require(reread.next(&r) && r.start == list[i].start && r.end == list[i].end);
        }
        require(!reread.next(&r));
      }
      // Damage in the ranges shows only once they have been walked, so a chunk whose header parsed
      // can still be refused here.
      return !ranges.malformed();
    }
    // A type without a case has nothing to check and is not reported as refused.
    default:
      return true;
  }
}

}  // namespace qz::fuzz::rtmfp
