// Chunk payloads: a table of byte examples per chunk type read and written,
// hostile payloads refused, and both directions checked against the second
// reading of the layouts in rtmfp_wire.py on seeded random chunks.

#include "net/rtmfp/RtmfpChunks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/WireTestSupport.h"
#include "net/rtmfp/base/NetAddress.h"

namespace qz::net::rtmfp {
namespace {

using namespace wiretest;

// Passing true to `hexText` makes an empty span come out as "-", which the tables rely on
// ("tag=-"). An empty field then still leaves a visible word to compare.
std::string spanHex(ByteSpan span) { return hexText(span.data, span.length, true); }
std::string bytesHex(const Bytes& bytes) { return hexText(bytes.data(), bytes.size(), true); }
// The span points into the caller's text and copies nothing, so it is used with literals. `strlen`
// stops at the first zero byte, so a payload containing 00 cannot be made this way.
ByteSpan textSpan(const char* text) { return ByteSpan{reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text))}; }

/// The chunks written into `buffer`'s open packet, header stripped.
Bytes writtenChunks(PacketBuffer& buffer) {
  uint32_t n = 0;
  // `closePacket` ends the packet and reports its full length in `n`, so chunks are added before
  // this call. A null result becomes an empty vector, which no expected chunk matches.
  uint8_t* plain = buffer.closePacket(0, &n);
  return plain ? Bytes(plain + 3, plain + n) : Bytes();  // flags and timestamp
}

// An entry is one flag byte, 4 or 16 address bytes and a big-endian port, so `size` is 7 or 19 and
// `size - 3` is the address length. 00 7f000001 07cf has size 7 and gives "4:7f000001:1999". A
// size of 0, which `readAddressEntry` returns for a bad entry, must not get here because the
// subtraction would wrap.
std::string addressWord(const uint8_t* entry, uint32_t size) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:", size == 19 ? 6 : 4);
  std::string out = text;
  out += hexText(entry + 1, size - 3);
  std::snprintf(text, sizeof text, ":%u", unsigned(entry[size - 2] << 8 | entry[size - 1]));
  return out + text;
}

/// Our reading of one chunk payload in the words rtmfp_wire.py prints;
/// "error" when our reader refuses it.
std::string describe(uint32_t type, const Bytes& payload) {
  // `data()` of an empty vector may be null. The parsers get a real pointer with length 0 instead,
  // so the empty-payload row tests their length check alone.
  const uint8_t* p = payload.empty() ? reinterpret_cast<const uint8_t*>("") : payload.data();
  uint32_t n = uint32_t(payload.size());
  std::ostringstream out;
  switch (type) {
    case kChunkIHello: {
      IHelloChunk c;
      if (!parseIHello(p, n, &c)) return "error";
      out << "disc=" << spanHex(c.discriminator) << " tag=" << spanHex(c.tag);
      break;
    }
    case kChunkForwardedIHello: {
      ForwardedIHelloChunk c;
      if (!parseForwardedIHello(p, n, &c)) return "error";
      out << "disc=" << spanHex(c.discriminator) << " reply=" << addressWord(c.replyAddress.data, c.replyAddress.length)
          << " tag=" << spanHex(c.tag);
      break;
    }
    case kChunkRHello: {
      RHelloChunk c;
      if (!parseRHello(p, n, &c)) return "error";
      out << "tag=" << spanHex(c.tagEcho) << " cookie=" << spanHex(c.cookie) << " cert=" << spanHex(c.certificate);
      break;
    }
    case kChunkRedirect: {
      RedirectChunk c;
      // `parseRedirect` has to refuse a partial trailing entry itself, as the "00c0a8" row
      // expects. The loop below advances by the size of each entry and has no exit for a size of
      // 0.
      if (!parseRedirect(p, n, &c)) return "error";
      out << "tag=" << spanHex(c.tagEcho);
      const uint8_t* a = c.addresses.data;
      const uint8_t* end = a + c.addresses.length;
      while (a < end) {
        uint32_t size = readAddressEntry(a, end, nullptr);
        out << " addr=" << addressWord(a, size);
        a += size;
      }
      break;
    }
    case kChunkIIKeying: {
      IIKeyingChunk c;
      if (!parseIIKeying(p, n, &c)) return "error";
      // `signedLength` counts the bytes in front of the signature. In the table's row these are 4
      // for the session ID, 2 for the cookie, 3 for the certificate and 4 for the key component,
      // each with its length byte, giving signed=13. The signature is whatever follows.
      out << "sid=" << c.initiatorSessionId << " cookie=" << spanHex(c.cookieEcho) << " cert=" << spanHex(c.certificate)
          << " skic=" << spanHex(c.keyComponent) << " signed=" << c.signedLength << " sig=" << spanHex(c.signature);
      break;
    }
    case kChunkRIKeying: {
      RIKeyingChunk c;
      if (!parseRIKeying(p, n, &c)) return "error";
      // The session ID is little-endian on the wire: 78563412 reads as 0x12345678, printed as
      // 305419896.
      out << "sid=" << c.responderSessionId << " skrc=" << spanHex(c.keyComponent) << " signed=" << c.signedLength
          << " sig=" << spanHex(c.signature);
      break;
    }
    case kChunkRHelloCookieChange: {
      CookieChangeChunk c;
      if (!parseCookieChange(p, n, &c)) return "error";
      out << "old=" << spanHex(c.oldCookie) << " new=" << spanHex(c.newCookie);
      break;
    }
    case kChunkUserData: {
      // The reader carries state from one chunk to the next, so a fresh one here makes every
      // payload count as the first of its packet.
      UserDataReader reader;
      UserDataChunk c;
      if (!reader.read(type, p, n, &c)) return "error";
      out << "flags=" << unsigned(c.flags) << " flow=" << c.flowId << " seq=" << c.sequence
          << " fsn=" << c.forwardSequence();
      // The options pointer can be null when the chunk carries none, hence the test of `o` in the
      // loop. `readOption` moves `o` forward past each option it reads.
      const uint8_t* o = c.options.data;
      const uint8_t* end = o + c.options.length;
      Option option;
      while (o && o < end && readOption(&o, end, &option)) out << " opt" << option.type << "=" << spanHex(option.value);
      out << " data=" << spanHex(c.data);
      break;
    }
    case kChunkBufferProbe: {
      uint64_t flow = 0;
      if (!parseBufferProbe(p, n, &flow)) return "error";
      out << "flow=" << flow;
      break;
    }
    case kChunkFlowException: {
      FlowExceptionChunk c;
      if (!parseFlowException(p, n, &c)) return "error";
      out << "flow=" << c.flowId << " code=" << c.code;
      break;
    }
    case kChunkAckBitmap:
    case kChunkAckRanges: {
      AckChunk c;
      if (!parseAck(p, n, &c)) return "error";
      out << "flow=" << c.flowId << " blocks=" << c.bufferBlocks << " cum=" << c.cumulativeAck;
      if (type == kChunkAckBitmap) {
        // Bit 0 of the first byte stands for cum + 2, since cum + 1 is by definition the first one
        // missing. With cum=5 the bytes 85 01 have bits 0, 2 and 7 set, then bit 0 of the next
        // byte, giving 7, 9, 14 and 15.
        AckBitmapReader bits(c);
        uint64_t seq = 0;
        while (bits.next(&seq)) out << " ack=" << seq;
      } else {
        AckRangeReader ranges(c);
        AckRange r;
        while (ranges.next(&r)) out << " range=" << r.start << "-" << r.end;
        // The ranges are decoded one at a time, so a bad one shows only after `next` has returned
        // false. The text gathered up to then is dropped in favour of "error".
        if (ranges.malformed()) return "error";
      }
      break;
    }
    default:
      // A type without a case above, `kChunkNextUserData` among them, is shown as raw bytes and is
      // not an error.
      out << "payload=" << bytesHex(payload);
  }
  return out.str();
}

// --- Byte examples ---

struct ReadRow {
  uint32_t type;
  // Hexadecimal digits, without the chunk's type and length header. An empty string is an empty
  // payload.
  const char* payload;
  const char* fields;  ///< "error" when refused
};

// Literals are split roughly at field boundaries and joined by the compiler. In the
// acknowledgement rows each pair (h, r) gives start = previous end + 2 + h and end = start + r:
// after cum 10, 00 01 is 12-13 and 02 03 is 17-20. The lone 05 after them is half a pair and is
// ignored without an error. The user-data fsn is sequence minus offset, so 5 and 1 give 4.
const ReadRow kReadRows[] = {
    // Handshake chunks.
    {kChunkIHello, "03aabbcc0102", "disc=aabbcc tag=0102"},
    {kChunkIHello, "00", "disc=- tag=-"},
    {kChunkIHello, "04aabbcc", "error"},  // discriminator past the end
    {kChunkIHello, "", "error"},
    {kChunkForwardedIHello, "01ee007f00000107cf77", "disc=ee reply=4:7f000001:1999 tag=77"},
    {kChunkForwardedIHello, "01ee" "82" "00000000000000000000000000000001" "0050", "disc=ee reply=6:00000000000000000000000000000001:80 tag=-"},
    {kChunkForwardedIHello, "01ee7f0000", "error"},  // address entry cut short
    {kChunkRHello, "021234" "03c0c0c0" "0a00", "tag=1234 cookie=c0c0c0 cert=0a00"},
    {kChunkRHello, "0212", "error"},
    {kChunkRedirect, "0112" "00c0a800010050" "80" "fe800000000000000000000000000001" "d431", "tag=12 addr=4:c0a80001:80 addr=6:fe800000000000000000000000000001:54321"},
    {kChunkRedirect, "0112", "tag=12"},
    {kChunkRedirect, "0112" "00c0a8", "error"},  // a partial entry at the end
    {kChunkIIKeying, "01000000" "0199" "020a00" "03010203" "58", "sid=1 cookie=99 cert=0a00 skic=010203 signed=13 sig=58"},
    {kChunkIIKeying, "00000000" "00" "00" "00", "error"},  // session ID 0
    {kChunkIIKeying, "020000" , "error"},
    {kChunkIIKeying, "05000000" "01", "error"},
    {kChunkRIKeying, "78563412" "0201025858", "sid=305419896 skrc=0102 signed=7 sig=5858"},
    {kChunkRIKeying, "785634", "error"},
    {kChunkRHelloCookieChange, "02aaaa" "bbbb", "old=aaaa new=bbbb"},
    {kChunkRHelloCookieChange, "05aaaa", "error"},
    // User data: flags, flow, sequence, offset, options to the zero-length one, data.
    {kChunkUserData, "00" "02" "05" "01" "68656c6c6f", "flags=0 flow=2 seq=5 fsn=4 data=68656c6c6f"},
    {kChunkUserData, "91" "01" "01" "00" "05" "0054430503" "03" "0a8102" "00" "ab", "flags=145 flow=1 seq=1 fsn=1 opt0=54430503 opt10=8102 data=ab"},
    {kChunkUserData, "02" "03" "09" "02" "ffff", "flags=2 flow=3 seq=9 fsn=7 data=-"},
    {kChunkUserData, "80" "01" "01" "00" "0200", "error"},  // options never ended
    {kChunkUserData, "00" "01" "01" "02", "error"},          // offset above the sequence number
    {kChunkUserData, "00" "01" "81", "error"},
    // A huge VLU saturates (eleven bytes) and still parses.
    {kChunkUserData, "00" "ffffffffffffffffffff7f" "ffffffffffffffffffff7f" "00", "flags=0 flow=18446744073709551615 seq=18446744073709551615 fsn=18446744073709551615 data=-"},
    {kChunkBufferProbe, "8100", "flow=128"},
    {kChunkBufferProbe, "81", "error"},
    {kChunkFlowException, "0300", "flow=3 code=0"},
    {kChunkFlowException, "03", "error"},
    // Acknowledgements: (0, 0) after c acknowledges exactly c + 2.
    {kChunkAckRanges, "02" "7f" "0a" "0000", "flow=2 blocks=127 cum=10 range=12-12"},
    {kChunkAckRanges, "02" "7f" "0a" "0001" "0203" "05", "flow=2 blocks=127 cum=10 range=12-13 range=17-20"},
    {kChunkAckRanges, "01" "00" "00", "flow=1 blocks=0 cum=0"},
    {kChunkAckRanges, "01" "00" "ffffffffffffffffff7f" "0000", "error"},  // past the largest number
    {kChunkAckBitmap, "02" "10" "05" "8501", "flow=2 blocks=16 cum=5 ack=7 ack=9 ack=14 ack=15"},
    {kChunkAckBitmap, "02" "10", "error"},
};

TEST(RtmfpChunksTest, ByteExamplesRead) {
  for (const ReadRow& row : kReadRows) {
    // The row's type and payload go into the failure message, the type in hexadecimal, because all
    // rows share this one line.
    EXPECT_EQ(describe(row.type, hexBytes(row.payload)), row.fields) << std::hex << row.type << " " << row.payload;
  }
}

TEST(RtmfpChunksTest, ByteExamplesAgreeWithTheReference) {
  std::string input;
  for (const ReadRow& row : kReadRows) {
    // The script's input is one "type payload" line per row, split at spaces, so an empty payload
    // needs the placeholder "-" to remain a word.
    input += std::to_string(row.type) + " " + (*row.payload ? row.payload : "-") + "\n";
  }
  std::vector<std::string> theirs = wireLines(runWire("parse", input));
  // This has to stop the test on a mismatch, since the loop below uses the index of an output line
  // to pick a table row.
  ASSERT_EQ(theirs.size(), std::size(kReadRows));
  for (size_t i = 0; i < theirs.size(); ++i) EXPECT_EQ(theirs[i], kReadRows[i].fields) << kReadRows[i].payload;
}

TEST(RtmfpChunksTest, NextUserDataContinuesTheChunkBeforeIt) {
  UserDataReader reader;
  UserDataChunk c;
  Bytes next = hexBytes("30" "6869");
  // Not valid as the first user-data chunk of a packet.
  EXPECT_FALSE(reader.read(kChunkNextUserData, next.data(), uint32_t(next.size()), &c));
  Bytes first = hexBytes("10" "04" "07" "02" "6162");
  ASSERT_TRUE(reader.read(kChunkUserData, first.data(), uint32_t(first.size()), &c));
  ASSERT_TRUE(reader.read(kChunkNextUserData, next.data(), uint32_t(next.size()), &c));
  // The continuation holds only flags and data. Flow 4 is carried over, while sequence and offset
  // both go up by one (7 to 8, 2 to 3), which keeps the forward sequence number at 5.
  EXPECT_EQ(c.flowId, 4u);
  EXPECT_EQ(c.sequence, 8u);
  EXPECT_EQ(c.fsnOffset, 3u);
  EXPECT_EQ(c.forwardSequence(), 5u);
  EXPECT_EQ(c.flags, 0x30);
  EXPECT_EQ(spanHex(c.data), "6869");
  ASSERT_TRUE(reader.read(kChunkNextUserData, next.data(), uint32_t(next.size()), &c));
  // The same bytes read again give 9, so the reader counts on from the last chunk it read, not
  // from the first one of the packet.
  EXPECT_EQ(c.sequence, 9u);
  reader.reset();
  EXPECT_FALSE(reader.read(kChunkNextUserData, next.data(), uint32_t(next.size()), &c));
  // A continuation past the largest sequence number is refused.
  Bytes last = hexBytes("00" "01" "ffffffffffffffffffff7f" "00");
  ASSERT_TRUE(reader.read(kChunkUserData, last.data(), uint32_t(last.size()), &c));
  // Adding one to the largest 64-bit number would wrap to 0, so the reader has to refuse here and
  // not deliver sequence 0.
  EXPECT_FALSE(reader.read(kChunkNextUserData, next.data(), uint32_t(next.size()), &c));
}

TEST(RtmfpChunksTest, UserDataOptionsNameMetadataReturnFlowAndCriticalTypes) {
  struct Row {
    const char* chunk;
    const char* metadata;  ///< null: none
    int64_t returnFlow;    ///< -1: none
    bool critical;
  };
  // Each option is a length, a type and a value, and the length covers the type: 03 00 5443 is
  // type 0 with two bytes of value. Types are variable-length numbers too, so bf7f is 63 * 128 +
  // 127 = 8191 and c000 is 8192. Unknown types below 8192 are critical, those from 8192 on are
  // not.
  const Row rows[] = {
      {"80" "01" "01" "00" "00", nullptr, -1, false},
      {"80" "01" "01" "00" "03005443" "00", "5443", -1, false},
      {"80" "01" "01" "00" "020a05" "00", nullptr, 5, false},
      {"80" "01" "01" "00" "020105" "00", nullptr, -1, true},    // type 1
      {"80" "01" "01" "00" "03bf7f00" "00", nullptr, -1, true},  // type 8191
      {"80" "01" "01" "00" "03c00000" "00", nullptr, -1, false}, // type 8192: ignored
      {"80" "01" "01" "00" "020a81" "00", nullptr, -1, false},   // an unreadable association
  };
  for (const Row& row : rows) {
    Bytes b = hexBytes(row.chunk);
    UserDataReader reader;
    UserDataChunk c;
    // Reading succeeds even with an unknown critical option. The chunk only reports it through
    // `hasUnknownCriticalOption`, and acting on it is left to the caller.
    ASSERT_TRUE(reader.read(kChunkUserData, b.data(), uint32_t(b.size()), &c)) << row.chunk;
    ByteSpan metadata;
    EXPECT_EQ(c.metadata(&metadata), row.metadata != nullptr) << row.chunk;
    if (row.metadata) {
      EXPECT_EQ(spanHex(metadata), row.metadata);
    }
    uint64_t flow = 0;
    EXPECT_EQ(c.returnFlow(&flow), row.returnFlow >= 0) << row.chunk;
    if (row.returnFlow >= 0) {
      EXPECT_EQ(flow, uint64_t(row.returnFlow));
    }
    EXPECT_EQ(c.hasUnknownCriticalOption(), row.critical) << row.chunk;
  }
}

TEST(RtmfpChunksTest, BufferBlocksFromTwoToTheFiftyFourCountAsUnlimited) {
  EXPECT_EQ(bufferBytesOfBlocks(0), 0u);
  EXPECT_EQ(bufferBytesOfBlocks(117), 117u * 1024);
  // This is the last count whose product fits: (2^54 - 1) * 1024 is 2^64 - 1024. One block more
  // would be 2^64 and wrap to 0, so from there on the result is pinned to the maximum.
  EXPECT_EQ(bufferBytesOfBlocks((uint64_t(1) << 54) - 1), ((uint64_t(1) << 54) - 1) * 1024);
  EXPECT_EQ(bufferBytesOfBlocks(uint64_t(1) << 54), UINT64_MAX);
  EXPECT_EQ(bufferBytesOfBlocks(UINT64_MAX), UINT64_MAX);
}

TEST(RtmfpChunksTest, AddressCheckPingIsFortyOneBytes) {
  uint8_t digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = uint8_t(0xa0 + i);
  uint8_t message[kAddressCheckMessageBytes];
  encodeAddressCheckMessage(0x0102030405060708, digest, message);
  // The message starts with a zero byte, then the seconds as eight little-endian bytes. The 32
  // digest bytes after these nine make 41.
  EXPECT_EQ(hexText(message, 9), "000807060504030201");
  uint64_t seconds = 0;
  const uint8_t* back = nullptr;
  ASSERT_TRUE(parseAddressCheckMessage(message, sizeof message, &seconds, &back));
  EXPECT_EQ(seconds, 0x0102030405060708u);
  // The digest comes back as a pointer into the message, not a copy, so it is valid only as long
  // as the message buffer.
  EXPECT_EQ(back, message + 9);
  EXPECT_FALSE(parseAddressCheckMessage(message, sizeof message - 1, &seconds, &back));
  message[0] = 1;
  EXPECT_FALSE(parseAddressCheckMessage(message, sizeof message, &seconds, &back));
}

TEST(RtmfpChunksTest, AddressEntriesReadIntoAddresses) {
  Bytes v4 = hexBytes("007f000001078f");
  NetAddress address;
  // The return value is the number of bytes the entry took, 7 for IPv4 and 19 for IPv6, or 0 when
  // the entry is cut short or there are no bytes at all.
  ASSERT_EQ(readAddressEntry(v4.data(), v4.data() + v4.size(), &address), 7u);
  char text[64];
  address.toText(text, 0);
  EXPECT_STREQ(text, "127.0.0.1:1935");
  Bytes v6 = hexBytes("8220010db8000000000000000000000001" "0050");
  ASSERT_EQ(readAddressEntry(v6.data(), v6.data() + v6.size(), &address), 19u);
  address.toText(text, 0);
  EXPECT_STREQ(text, "[2001:db8::1]:80");
  EXPECT_EQ(readAddressEntry(v6.data(), v6.data() + 18, &address), 0u);
  EXPECT_EQ(readAddressEntry(v4.data(), v4.data(), &address), 0u);
}

// --- Writing ---

struct WriteRow {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and build their
  // fields themselves.
  bool (*write)(PacketBuffer&);
  const char* chunks;
};

// The expected bytes start with the chunk header: one type byte and a big-endian 16-bit payload
// length. IHello has 1 length byte, 2 discriminator bytes and 3 tag bytes, hence 0006. In
// BufferProbe, 300 is 2 * 128 + 44, written as 82 2c.
const WriteRow kWriteRows[] = {
    {"IHello", [](PacketBuffer& b) { return writeIHello(b, textSpan("\x21\x0f"), textSpan("tag")); }, "300006" "02210f" "746167"},
    {"RHello", [](PacketBuffer& b) { return writeRHello(b, textSpan("t"), textSpan("ck"), textSpan("\x0a")); }, "700006" "0174" "02636b" "0a"},
    {"IIKeying",
     [](PacketBuffer& b) { return writeIIKeying(b, 0x0201, textSpan("c"), textSpan("\x02\x0a"), textSpan("k"), textSpan("X")); },
     "38000c" "01020000" "0163" "02020a" "016b" "58"},
    {"RIKeying", [](PacketBuffer& b) { return writeRIKeying(b, 3, textSpan("kk"), textSpan("X")); }, "780008" "03000000" "026b6b" "58"},
    {"CookieChange", [](PacketBuffer& b) { return writeCookieChange(b, textSpan("o"), textSpan("nn")); }, "790004" "016f" "6e6e"},
    {"Ping", [](PacketBuffer& b) { return writeSimpleChunk(b, kChunkPing, ByteSpan{}); }, "010000"},
    {"PingReply", [](PacketBuffer& b) { return writeSimpleChunk(b, kChunkPingReply, textSpan("pp")); }, "4100027070"},
    {"Close", [](PacketBuffer& b) { return writeSimpleChunk(b, kChunkSessionCloseRequest, ByteSpan{}); }, "0c0000"},
    {"CloseAck", [](PacketBuffer& b) { return writeSimpleChunk(b, kChunkSessionCloseAck, ByteSpan{}); }, "4c0000"},
    {"BufferProbe", [](PacketBuffer& b) { return writeBufferProbe(b, 300); }, "180002822c"},
    {"FlowException", [](PacketBuffer& b) { return writeFlowException(b, 5, 0); }, "5e00020500"},
    {"UserData",
     [](PacketBuffer& b) {
       UserDataFields f;
       // The caller sets only the fragment bits. The writer adds the 0x80 that announces options
       // by itself, which is why the expected flags byte is 90.
       f.flags = kFragmentFirst;
       f.flowId = 2;
       f.sequence = 1;
       f.fsnOffset = 1;
       f.metadata = textSpan("TC\x04\x03");
       uint64_t back = 7;
       // `returnFlow` is a pointer where null means none, so `back` has to live until
       // `writeUserData` has run.
       f.returnFlow = &back;
       f.data = textSpan("hi");
       return writeUserData(b, f, false);
     },
     "100010" "90" "02" "01" "01" "0500" "54430403" "020a07" "00" "6869"},
    {"NextUserData",
     [](PacketBuffer& b) {
       // Flow, sequence and offset stay unset because this short form does not write them: the
       // payload is just the flags 21 and the data 78.
       UserDataFields f;
       f.flags = kFragmentLast | kUserDataFinal;
       f.data = textSpan("x");
       return writeUserData(b, f, true);
     },
     "110002" "21" "78"},
};

TEST(RtmfpChunksTest, ByteExamplesWritten) {
  for (const WriteRow& row : kWriteRows) {
    // A new buffer for each row, so the bytes compared below belong to that row's chunk alone.
    PacketBuffer buffer;
    buffer.beginPacket(kSessionChunkArea, false);
    ASSERT_TRUE(row.write(buffer)) << row.name;
    EXPECT_EQ(bytesHex(writtenChunks(buffer)), row.chunks) << row.name;
  }
}

TEST(RtmfpChunksTest, RandomChunksOfTheReferenceReadAlike) {
  // Each line: type, payload, the reference's fields.
  std::vector<std::string> rows = wireLines(runWire("gen 24101 400"));
  ASSERT_EQ(rows.size(), 400u);
  for (const std::string& row : rows) {
    std::istringstream in(row);
    uint32_t type = 0;
    std::string payload;
    in >> type >> payload;
    std::string fields;
    // The fields contain spaces themselves, so the rest of the line is taken whole. `>>` stops
    // before the separating space, which is then removed.
    std::getline(in, fields);
    if (!fields.empty() && fields[0] == ' ') fields.erase(0, 1);
    EXPECT_EQ(describe(type, hexBytes(payload == "-" ? "" : payload)), fields) << row;
  }
}

/// A run of random bytes for the writer cross-check.
Bytes randomRun(std::mt19937_64& rng, uint32_t most) {
  // The length runs from 0 to `most` inclusive, so empty fields turn up as well.
  Bytes out(rng() % (most + 1));
  for (uint8_t& b : out) b = uint8_t(rng());
  return out;
}

uint64_t randomNumber(std::mt19937_64& rng) {
  // Bit widths, mostly at multiples of seven, where a variable-length number grows by a byte: up
  // to 7 bits fit in one byte, 8 bits need two.
  const int bits[] = {0, 1, 7, 8, 14, 21, 35, 56, 63, 64};
  int n = bits[rng() % std::size(bits)];
  // 64 is handled apart because shifting a 64-bit value by 64 is undefined. For n = 7 the mask is
  // 127.
  return n == 0 ? 0 : n == 64 ? rng() : rng() & ((uint64_t(1) << n) - 1);
}

TEST(RtmfpChunksTest, WrittenChunksReadAlikeInTheReference) {
  std::mt19937_64 rng(24117);
  std::string input;
  std::vector<std::string> ours;
  for (int i = 0; i < 300; ++i) {
    PacketBuffer buffer;
    buffer.beginPacket(kStartupChunkArea, false);
    Bytes a = randomRun(rng, 40);
    Bytes b = randomRun(rng, 64);
    Bytes c = randomRun(rng, 100);
    Bytes d = randomRun(rng, 3);
    // The spans only borrow the vectors above, which live until the end of this round and so
    // outlast the write.
    ByteSpan sa{a.data(), uint32_t(a.size())};
    ByteSpan sb{b.data(), uint32_t(b.size())};
    ByteSpan sc{c.data(), uint32_t(c.size())};
    ByteSpan sd{d.data(), uint32_t(d.size())};
    bool ok = false;
    switch (rng() % 9) {
      case 0: ok = writeIHello(buffer, sa, sb); break;
      case 1: ok = writeRHello(buffer, sa, sb, sc); break;
      // A session ID of 0 is refused by the writer. Setting the lowest bit keeps it nonzero after
      // the cut to 32 bits.
      case 2: ok = writeIIKeying(buffer, uint32_t(rng() | 1), sa, sb, sc, sd); break;
      case 3: ok = writeRIKeying(buffer, uint32_t(rng()), sc, sd); break;
      case 4: ok = writeCookieChange(buffer, sb, sa); break;
      case 5: ok = writeBufferProbe(buffer, randomNumber(rng)); break;
      case 6: ok = writeFlowException(buffer, randomNumber(rng), randomNumber(rng)); break;
      case 7: {
        UserDataFields f;
        f.flags = uint8_t((rng() % 4) << 4 | (rng() % 2) | (rng() % 4 == 0 ? kUserDataAbandoned : 0));
        f.flowId = randomNumber(rng);
        f.sequence = randomNumber(rng);
        // The offset may not exceed the sequence number, or the writer refuses the chunk. Sequence
        // 5 allows 0 to 5, sequence 0 only 0, and large sequences are limited to 0 to 999.
        f.fsnOffset = f.sequence ? rng() % (f.sequence < 1000 ? f.sequence + 1 : 1000) : 0;
        uint64_t back = randomNumber(rng);
        if (rng() % 2) f.metadata = sa;
        if (rng() % 2) f.returnFlow = &back;
        // An abandoned chunk is given no data; the flags=2 row of the read table shows the reader
        // reporting none for it even when bytes follow.
        if (!(f.flags & kUserDataAbandoned)) f.data = sb;
        ok = writeUserData(buffer, f, false);
        break;
      }
      default: {
        AckRange ranges[6];
        uint64_t cum = rng() % 100000;
        uint64_t at = cum;
        uint32_t n = uint32_t(rng() % 7);
        for (uint32_t r = 0; r < n; ++r) {
          // At least two above the previous end, because the number directly after it must be
          // missing; otherwise both would be a single range. `n` is at most 6, the size of the
          // array.
          ranges[r].start = at + 2 + rng() % 300;
          ranges[r].end = ranges[r].start + rng() % 300;
          at = ranges[r].end;
        }
        // The writer returns how many ranges it wrote. Fewer than `n` would mean the chunk ran out
        // of room, and -1 that the ranges were refused; both fail the check.
        ok = writeAckRanges(buffer, randomNumber(rng), randomNumber(rng), cum, ranges, n) == int32_t(n);
        break;
      }
    }
    ASSERT_TRUE(ok) << i;
    Bytes chunk = writtenChunks(buffer);
    ASSERT_GE(chunk.size(), 3u);
    // The header's length has to match the bytes really written, since the payload handed to both
    // readers is cut by position and would hide a wrong length.
    ASSERT_EQ(size_t(chunk[1] << 8 | chunk[2]), chunk.size() - 3);
    Bytes payload(chunk.begin() + 3, chunk.end());
    input += std::to_string(chunk[0]) + " " + bytesHex(payload) + "\n";
    ours.push_back(describe(chunk[0], payload));
  }
  // The script runs once over all 300 chunks. Its output lines pair up with `ours` by index, as
  // each round adds exactly one input line and one entry.
  std::vector<std::string> theirs = wireLines(runWire("parse", input));
  ASSERT_EQ(theirs.size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    // Equality alone is not enough: a badly written chunk could be refused by both readers, and
    // "error" would equal "error".
    EXPECT_NE(ours[i], "error") << i;
    EXPECT_EQ(theirs[i], ours[i]) << i;
  }
}

TEST(RtmfpChunksTest, WritersThatDoNotFitLeaveThePacketAsItWas) {
  PacketBuffer buffer;
  buffer.beginPacket(20, false);
  ASSERT_TRUE(writeSimpleChunk(buffer, kChunkPing, textSpan("abc")));
  uint32_t before = buffer.chunkBytes();
  Bytes cookie(30, 0xcc);
  // The ping took 3 header bytes and 3 of text, leaving 14 of the 20. This chunk would need 36: 3
  // of header, 2 for the tag and 31 for the cookie.
  EXPECT_FALSE(writeRHello(buffer, textSpan("t"), ByteSpan{cookie.data(), uint32_t(cookie.size())}, ByteSpan{}));
  EXPECT_EQ(buffer.chunkBytes(), before);
  UserDataFields f;
  f.flowId = 1;
  f.sequence = 1;
  f.data = ByteSpan{cookie.data(), 12};
  // 3 header bytes plus one each for flags, flow, sequence and offset. With 12 bytes of data that
  // makes 19, more than the 14 left.
  EXPECT_EQ(userDataOverhead(f, false), 7u);
  EXPECT_FALSE(writeUserData(buffer, f, false));
  EXPECT_EQ(buffer.chunkBytes(), before);
  // 20 - 6 - 7 leaves 7 bytes of data, which fills the packet to the last byte and shows that the
  // limit itself is still allowed.
  f.data.length = 20 - before - userDataOverhead(f, false);
  EXPECT_TRUE(writeUserData(buffer, f, false));
  EXPECT_EQ(buffer.room(), 0u);
  // Hostile or impossible fields are refused before anything is written.
  buffer.beginPacket(kSessionChunkArea, false);
  // Offset 2 with sequence 1 would put the forward sequence number below zero.
  f.fsnOffset = 2;
  EXPECT_FALSE(writeUserData(buffer, f, false));
  Bytes metadata(kMaxFlowMetadata + 1, 0x54);
  // The offset is made valid again so that the oversized metadata is the only reason left to
  // refuse.
  f.fsnOffset = 0;
  f.metadata = ByteSpan{metadata.data(), uint32_t(metadata.size())};
  EXPECT_FALSE(writeUserData(buffer, f, false));
  EXPECT_FALSE(writeIIKeying(buffer, 0, ByteSpan{}, ByteSpan{}, ByteSpan{}, ByteSpan{}));
  EXPECT_FALSE(writeSimpleChunk(buffer, kChunkPadding, ByteSpan{}));
  EXPECT_FALSE(writeSimpleChunk(buffer, 0x00, ByteSpan{}));
  // Checked once for all the refusals above: had one of them left even a header behind, the count
  // would not be 0.
  EXPECT_EQ(buffer.chunkBytes(), 0u);
}

TEST(RtmfpChunksTest, RangeAcknowledgementsStopWhereTheChunkRunsOutOfRoom) {
  AckRange ranges[40];
  uint64_t at = 1000;
  for (AckRange& r : ranges) {
    r.start = at + 2 + 200;  // holes - 1 = 200: two bytes
    r.end = r.start + 300;   // received - 1 = 300: two bytes
    at = r.end;
  }
  PacketBuffer buffer;
  // 3 header bytes, 1 + 1 + 2 for flow, blocks and cumulative ack: 13 pairs
  // of 4 bytes fit in 60.
  buffer.beginPacket(60, false);
  // 60 - 3 - 4 leaves 53 bytes, so 13 pairs take 52 and the last byte stays unused. Too many
  // ranges are cut to what fits, unlike the other writers, which refuse as a whole.
  EXPECT_EQ(writeAckRanges(buffer, 1, 1, 1000, ranges, 40), 13);
  Bytes chunk = writtenChunks(buffer);
  AckChunk ack;
  ASSERT_TRUE(parseAck(chunk.data() + 3, uint32_t(chunk.size() - 3), &ack));
  AckRangeReader reader(ack);
  AckRange r;
  int read = 0;
  while (reader.next(&r)) {
    EXPECT_EQ(r.start, ranges[read].start);
    EXPECT_EQ(r.end, ranges[read].end);
    ++read;
  }
  EXPECT_EQ(read, 13);
  // The cut falls between two pairs, so the shortened chunk is still well formed and simply
  // acknowledges less.
  EXPECT_FALSE(reader.malformed());
  // Ranges the reader could not name are refused.
  buffer.beginPacket(kSessionChunkArea, false);
  // The wire holds the gap as start - previous end - 2. Here that is 1006 - 1005 - 2 = -1, which
  // cannot be written; the two should be one range.
  AckRange touching[] = {{1002, 1005}, {1006, 1010}};
  EXPECT_EQ(writeAckRanges(buffer, 1, 1, 1000, touching, 2), -1);
  // 1001 directly follows the cumulative 1000, so the gap would again be -1. The lowest start
  // allowed here is 1002.
  AckRange tooLow[] = {{1001, 1005}};
  EXPECT_EQ(writeAckRanges(buffer, 1, 1, 1000, tooLow, 1), -1);
  EXPECT_EQ(buffer.chunkBytes(), 0u);
}

}  // namespace
}  // namespace qz::net::rtmfp
