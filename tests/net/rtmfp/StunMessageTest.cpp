// The STUN message layer of the relay client: the digests of the long-term
// credential against OpenSSL on seeded random inputs, messages our writer
// makes read back and checked by Python's hmac and hashlib, a message Python
// makes read by ours, and hostile bytes refused.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/StunMessage.h"
#include "net/rtmfp/base/ByteBuffer.h"

namespace qz::net::rtmfp {
namespace stun_message_test {

// Checks the STUN reader and writer from the outside: digests are computed twice and compared as
// hex text, and whole messages cross to a Python script as hex and come back as printed lines. The
// helpers header, withAttribute, cut and lengthField build messages by hand, so that the reader
// can meet malformed forms. StunHostileTest runs over rows of those and expects a refusal for
// each. Where a message is signed, the order is attributes, then integrity, then finish(), whose
// result tells whether the bytes may be used.
std::vector<uint8_t> bytesOf(const ByteBuffer& b) { return {b.data(), b.data() + b.length()}; }

std::string hexOf(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Reverse of hexOf. A last unpaired digit is dropped, an empty string gives no bytes, and a pair
// such as "zz" makes std::stoi throw.
std::vector<uint8_t> fromHex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

/// Runs a Python script (written to a temporary file) and returns what it
/// printed, trimmed.
std::string runPython(const std::string& script) {
  // An array rather than a pointer to a literal, because mkstemp writes the chosen name over the
  // six X's and the later uses need that name.
  char path[] = "/tmp/qz-stun-XXXXXX";
  const int fd = ::mkstemp(path);
  // Empty text stands for failure; the callers compare it with expected text or look for a newline
  // in it, so they fail too.
  if (fd < 0) return {};
  ::close(fd);
  {
    // The inner block closes the stream before Python starts; otherwise the script could still sit
    // in its buffer and Python would find a short file.
    std::ofstream out(path);
    out << script;
  }
  const std::string command = std::string("python3 ") + path;
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string text;
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
  }
  std::remove(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(StunDigestTest, HmacSha1AndTheKeyDigestMatchOpenSslOnSeededInputs) {
  std::mt19937 random(101);
  // The step grows with the length: 0 to 7 one by one, then 9, 11, 13, 15, 18 and so on up to 274,
  // so short inputs are covered densely.
  for (size_t length = 0; length <= 300; length += 1 + length / 7) {
    // Keys run from 0 to 99 bytes, on both sides of SHA-1's 64-byte block, because HMAC hashes a
    // longer key first and pads a shorter one.
    std::vector<uint8_t> data(length), key(random() % 100);
    for (uint8_t& b : data) b = uint8_t(random());
    for (uint8_t& b : key) b = uint8_t(random());
    uint8_t ours[20], theirs[20];
    unsigned theirLength = 0;
    stunHmacSha1(key.data(), key.size(), data.data(), data.size(), ours);
    HMAC(EVP_sha1(), key.data(), int(key.size()), data.data(), data.size(), theirs, &theirLength);
    ASSERT_EQ(theirLength, 20u);
    EXPECT_EQ(hexOf(ours, 20), hexOf(theirs, 20)) << "length " << length << " key " << key.size();

    // The key digest is MD5 of "user:realm:password".
    const std::string user(data.begin(), data.begin() + long(length / 3));
    // The cuts at length / 3 and 2 * length / 3 use up the data without overlap: length 11 gives
    // parts of 3, 4 and 4 bytes, and length 0 leaves just the two colons to hash.
    const std::string realm(data.begin() + long(length / 3), data.begin() + long(2 * length / 3));
    const std::string password(data.begin() + long(2 * length / 3), data.end());
    const std::string joined = user + ":" + realm + ":" + password;
    uint8_t ourKey[16], theirKey[16];
    unsigned theirKeyLength = 0;
    stunLongTermKey(reinterpret_cast<const uint8_t*>(user.data()), user.size(),
                    reinterpret_cast<const uint8_t*>(realm.data()), realm.size(),
                    reinterpret_cast<const uint8_t*>(password.data()), password.size(), ourKey);
    EVP_Digest(joined.data(), joined.size(), theirKey, &theirKeyLength, EVP_md5(), nullptr);
    EXPECT_EQ(hexOf(ourKey, 16), hexOf(theirKey, 16)) << "length " << length;
  }
}

TEST(StunWriterTest, AnAuthenticatedRequestReadsBackAndPythonAgreesOnItsIntegrity) {
  const uint8_t id[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t key[16];
  stunLongTermKey(reinterpret_cast<const uint8_t*>("alice"), 5, reinterpret_cast<const uint8_t*>("qz.test"), 7,
                  reinterpret_cast<const uint8_t*>("secret"), 6, key);
  ByteBuffer message;
  StunWriter writer(&message, kStunCreatePermissionRequest, id);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  // Network order, as in a socket address. On the wire the port is masked with the cookie's upper
  // half: 40001 is 0x9C41 and travels as 0x9C41 ^ 0x2112 = 0xBD53.
  peer.sin_port = htons(40001);
  inet_pton(AF_INET, "192.0.2.7", &peer.sin_addr);
  writer.addXorAddress(kStunAttrXorPeerAddress, reinterpret_cast<const sockaddr*>(&peer));
  writer.addAttribute(kStunAttrUsername, "alice", 5);
  writer.addAttribute(kStunAttrRealm, "qz.test", 7);
  writer.addAttribute(kStunAttrNonce, "n0nce", 5);
  // Comes after the other attributes because the digest covers the bytes in front of it; an
  // attribute written later would not be covered.
  writer.addIntegrity(key, sizeof key);
  ASSERT_TRUE(writer.finish());
  // Values are padded to four bytes: 20 for the header, 4 + 8 for the address, 4 + 8 for each of
  // the three texts and 4 + 20 for the integrity make 92.
  ASSERT_EQ(message.length() % 4, 0u);

  StunMessage read;
  ASSERT_TRUE(readStunMessage(message.data(), message.length(), &read));
  EXPECT_EQ(read.type, kStunCreatePermissionRequest);
  EXPECT_EQ(read.length, message.length());
  ASSERT_TRUE(read.hasPeer);
  const auto* back = reinterpret_cast<const sockaddr_in*>(&read.peer);
  EXPECT_EQ(back->sin_family, AF_INET);
  EXPECT_EQ(ntohs(back->sin_port), 40001);
  EXPECT_EQ(back->sin_addr.s_addr, peer.sin_addr.s_addr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.realm), read.realmLength), "qz.test");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.nonce), read.nonceLength), "n0nce");
  EXPECT_TRUE(checkStunIntegrity(message.data(), read, key, sizeof key));
  uint8_t otherKey[16] = {};
  EXPECT_FALSE(checkStunIntegrity(message.data(), read, otherKey, sizeof otherKey));

  // Python reads the attributes its own way and recomputes the digest.
  const std::string answer = runPython(
      "import hashlib, hmac, struct\n"
      "m = bytes.fromhex('" + hexOf(message.data(), message.length()) + "')\n"
      "t, n, cookie = struct.unpack('>HHI', m[:8])\n"
      "assert cookie == 0x2112A442 and n == len(m) - 20\n"
      "key = hashlib.md5(b'alice:qz.test:secret').digest()\n"
      "at, out = 20, []\n"
      "while at < len(m):\n"
      "    a, l = struct.unpack('>HH', m[at:at + 4])\n"
      "    v = m[at + 4:at + 4 + l]\n"
      "    if a == 0x0008:\n"
      "        ok = hmac.new(key, m[:at], hashlib.sha1).digest() == v\n"
      "        out.append('mi=%s' % ok)\n"
      "    elif a == 0x0012:\n"
      "        port = struct.unpack('>H', v[2:4])[0] ^ 0x2112\n"
      "        ip = struct.unpack('>I', v[4:8])[0] ^ 0x2112A442\n"
      "        out.append('peer=%d.%d.%d.%d:%d' % (ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255, port))\n"
      "    else:\n"
      "        out.append('%04x=%s' % (a, v.decode()))\n"
      "    at += 4 + (l + 3) // 4 * 4\n"
      "print('%04x ' % t + ' '.join(out))\n");
  // The fields stand in wire order. The script steps by the padded length, so the five bytes of
  // "alice" advance it by 4 + 8. If its assert fails, this text is empty.
  EXPECT_EQ(answer, "0008 peer=192.0.2.7:40001 0006=alice 0014=qz.test 0015=n0nce mi=True");
}

TEST(StunReaderTest, AMessagePythonMakesReadsWithItsIpv6PeerAndIntegrity) {
  // A Data indication with an IPv6 peer (masked with the cookie and this
  // message's transaction id) and a success answer carrying integrity.
  const std::string made = runPython(
      "import hashlib, hmac, struct, ipaddress\n"
      "tid = bytes(range(0xa0, 0xac))\n"
      "def attr(t, v): return struct.pack('>HH', t, len(v)) + v + bytes((4 - len(v) % 4) % 4)\n"
      "mask = struct.pack('>I', 0x2112A442) + tid\n"
      "ip = ipaddress.ip_address('2001:db8::42').packed\n"
      "peer = bytes([0, 2]) + struct.pack('>H', 5555 ^ 0x2112) + bytes(a ^ b for a, b in zip(ip, mask))\n"
      "body = attr(0x0012, peer) + attr(0x0013, b'hello')\n"
      "print((struct.pack('>HHI', 0x0017, len(body), 0x2112A442) + tid + body).hex())\n"
      "key = hashlib.md5(b'bob:r:pw').digest()\n"
      "body = attr(0x000D, struct.pack('>I', 600))\n"
      "head = struct.pack('>HHI', 0x0104, len(body) + 24, 0x2112A442) + tid\n"
      "print((head + body + attr(0x0008, hmac.new(key, head + body, hashlib.sha1).digest())).hex())\n");
  // The indication is printed first and the success answer second. runPython trims newlines at the
  // end alone, so this one is the divider.
  const size_t split = made.find('\n');
  ASSERT_NE(split, std::string::npos) << made;
  const std::vector<uint8_t> data = fromHex(made.substr(0, split));
  const std::vector<uint8_t> success = fromHex(made.substr(split + 1));

  StunMessage read;
  ASSERT_TRUE(readStunMessage(data.data(), data.size(), &read));
  EXPECT_EQ(read.type, kStunDataIndication);
  ASSERT_TRUE(read.hasPeer);
  EXPECT_EQ(read.peer.sin6_family, AF_INET6);
  EXPECT_EQ(ntohs(read.peer.sin6_port), 5555);
  char text[64];
  inet_ntop(AF_INET6, &read.peer.sin6_addr, text, sizeof text);
  // An IPv6 address is masked with 16 bytes, the cookie's four and then the id's twelve; a reader
  // using the cookie alone would get just the first four bytes right.
  EXPECT_STREQ(text, "2001:db8::42");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data), read.dataLength), "hello");

  ASSERT_TRUE(readStunMessage(success.data(), success.size(), &read));
  EXPECT_EQ(read.type, kStunRefreshSuccess);
  EXPECT_TRUE(read.hasLifetime);
  EXPECT_EQ(read.lifetime, 600u);
  uint8_t key[16];
  stunLongTermKey(reinterpret_cast<const uint8_t*>("bob"), 3, reinterpret_cast<const uint8_t*>("r"), 1,
                  reinterpret_cast<const uint8_t*>("pw"), 2, key);
  // The script set the header length to 8 + 24 before hashing, counting the integrity attribute
  // that was not yet there; the check has to hash that same header.
  EXPECT_TRUE(checkStunIntegrity(success.data(), read, key, sizeof key));
  std::vector<uint8_t> tampered = success;
  // Index 27 is 20 for the header, 4 for the attribute's type and length, then the fourth value
  // byte: 600 becomes 601. The message still parses, so the digest has to catch it.
  tampered[27] ^= 1;  // The lifetime's last byte.
  ASSERT_TRUE(readStunMessage(tampered.data(), tampered.size(), &read));
  EXPECT_FALSE(checkStunIntegrity(tampered.data(), read, key, sizeof key));
}

// A bare 20-byte header with the id 0 to 11. The length is written as given and may promise a body
// that is not there.
std::vector<uint8_t> header(uint16_t type, uint16_t length) {
  std::vector<uint8_t> m = {uint8_t(type >> 8), uint8_t(type), uint8_t(length >> 8), uint8_t(length),
                            0x21,               0x12,          0xA4,                0x42};
  for (int i = 0; i < 12; ++i) m.push_back(uint8_t(i));
  return m;
}

// Appends one attribute to `m`, which must already hold a header, and brings the header length up
// to date. A lengthField of 0 or more replaces the value's real size in the attribute, so that it
// can claim more than it has.
std::vector<uint8_t> withAttribute(std::vector<uint8_t> m, uint16_t type, std::vector<uint8_t> value,
                                   int lengthField = -1) {
  const uint16_t length = uint16_t(lengthField < 0 ? value.size() : size_t(lengthField));
  m.push_back(uint8_t(type >> 8));
  m.push_back(uint8_t(type));
  m.push_back(uint8_t(length >> 8));
  m.push_back(uint8_t(length));
  m.insert(m.end(), value.begin(), value.end());
  while (m.size() % 4) m.push_back(0);
  // Taken after the padding, because the header counts it: a three-byte value gives 4 + 3 + 1 = 8.
  const size_t body = m.size() - 20;
  m[2] = uint8_t(body >> 8);
  m[3] = uint8_t(body);
  return m;
}

struct HostileRow {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<uint8_t> bytes;
  bool stun;  ///< Still a STUN message by its header.
};

class StunHostileTest : public testing::TestWithParam<HostileRow> {};

TEST_P(StunHostileTest, IsRefusedWithoutReadingPastTheEnd) {
  const HostileRow& row = GetParam();
  // A copy of exactly the row's size, so a read past it is a sanitizer report.
  std::vector<uint8_t> exact(row.bytes);
  StunMessage read;
  EXPECT_EQ(isStunMessage(exact.data(), exact.size()), row.stun);
  EXPECT_FALSE(readStunMessage(exact.data(), exact.size(), &read));
}

std::vector<uint8_t> cut(std::vector<uint8_t> m, size_t n) {
  m.resize(n);
  return m;
}

std::vector<uint8_t> lengthField(std::vector<uint8_t> m, uint16_t n) {
  m[2] = uint8_t(n >> 8);
  m[3] = uint8_t(n);
  return m;
}

// The first four rows break the header itself; the other eight pass the header check and fail in
// the full read. The rows with a short value miss one byte, and withAttribute pads that place with
// a zero, so the reader has to judge by the attribute's length field and not by the room it finds.
// In attribute_longer_than_the_rest the attribute claims 9 bytes where 4 follow.
INSTANTIATE_TEST_SUITE_P(
    Rows, StunHostileTest,
    testing::Values(
        HostileRow{"nineteen_bytes", cut(header(kStunAllocateSuccess, 0), 19), false},
        HostileRow{"first_byte_64", [] { auto m = header(kStunAllocateSuccess, 0); m[0] = 64; return m; }(), false},
        HostileRow{"length_not_multiple_of_4", lengthField(header(kStunAllocateSuccess, 0), 2), false},
        HostileRow{"wrong_cookie", [] { auto m = header(kStunAllocateSuccess, 0); m[7] = 0x43; return m; }(), false},
        HostileRow{"length_past_the_bytes", lengthField(header(kStunAllocateSuccess, 0), 8), true},
        HostileRow{"attribute_longer_than_the_rest",
                   withAttribute(header(kStunAllocateSuccess, 0), kStunAttrSoftware, {1, 2, 3, 4}, 9), true},
        HostileRow{"short_lifetime", withAttribute(header(kStunAllocateSuccess, 0), kStunAttrLifetime, {0, 0, 1}),
                   true},
        HostileRow{"xor_address_family_3",
                   withAttribute(header(kStunAllocateSuccess, 0), kStunAttrXorRelayedAddress, {0, 3, 0, 0, 1, 2, 3, 4}),
                   true},
        HostileRow{"short_ipv4_address",
                   withAttribute(header(kStunDataIndication, 0), kStunAttrXorPeerAddress, {0, 1, 0, 0, 1, 2, 3}), true},
        HostileRow{"short_ipv6_address",
                   withAttribute(header(kStunDataIndication, 0), kStunAttrXorPeerAddress,
                                 std::vector<uint8_t>{0, 2, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
                   true},
        HostileRow{"short_error_code", withAttribute(header(kStunAllocateError, 0), kStunAttrErrorCode, {0, 0, 4}),
                   true},
        HostileRow{"integrity_of_19_bytes",
                   withAttribute(header(kStunAllocateSuccess, 0), kStunAttrMessageIntegrity, std::vector<uint8_t>(19)),
                   true}),
    [](const testing::TestParamInfo<HostileRow>& info) { return std::string(info.param.name); });

TEST(StunReaderTest, ErrorCodeAndTrailingBytesAfterTheLength) {
  // The code is split into hundreds and remainder, 4 and 1, hence 401. The value has seven bytes
  // and gets one of padding, so the message is 20 + 4 + 8 = 32 long before the stray byte.
  auto m = withAttribute(header(kStunAllocateError, 0), kStunAttrErrorCode, {0, 0, 4, 1, 'U', 'n', 'a'});
  m.push_back(0xEE);  // Past the length field: not the message's.
  StunMessage read;
  ASSERT_TRUE(readStunMessage(m.data(), m.size(), &read));
  EXPECT_EQ(read.errorCode, 401u);
  EXPECT_EQ(read.length, m.size() - 1);
  EXPECT_EQ(stunClass(read.type), 3u);
  EXPECT_EQ(stunMethod(read.type), 0x003);
}

TEST(StunWriterTest, RefusesWhatDoesNotFitAndStaysFailed) {
  const uint8_t id[12] = {};
  ByteBuffer message;
  StunWriter writer(&message, kStunSendIndication, id);
  // 0xFFFC is the largest multiple of four that a 16-bit length holds. These 65529 bytes are
  // padded to 65532, and the attribute's header brings the body to 65536, which does not fit.
  std::vector<uint8_t> big(0xFFFC - 4 + 1);
  writer.addAttribute(kStunAttrData, big.data(), uint32_t(big.size()));
  // Small enough to fit by itself; it must not clear the earlier failure, or a message without its
  // data would be reported as good.
  writer.addAttribute(kStunAttrSoftware, "x", 1);
  EXPECT_FALSE(writer.finish());

  ByteBuffer fits;
  StunWriter exact(&fits, kStunSendIndication, id);
  exact.addAttribute(kStunAttrData, big.data(), uint32_t(big.size() - 1));
  EXPECT_TRUE(exact.finish());
  EXPECT_EQ(fits.length(), 20u + 0xFFFC);
  EXPECT_EQ(bytesOf(fits)[2], 0xFF);
  EXPECT_EQ(bytesOf(fits)[3], 0xFC);

  ByteBuffer other;
  StunWriter wrongFamily(&other, kStunSendIndication, id);
  // Neither IPv4 nor IPv6, so it has no XOR form. The failure is looked for in finish(), as with
  // the oversized attribute.
  sockaddr unknown{};
  unknown.sa_family = AF_UNIX;
  wrongFamily.addXorAddress(kStunAttrXorPeerAddress, &unknown);
  EXPECT_FALSE(wrongFamily.finish());
}

}  // namespace stun_message_test
}  // namespace qz::net::rtmfp
