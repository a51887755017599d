// The WebSocket wire protocol without sockets, against Debian's websockets
// package and python's own UTF-8 decoder: accept keys, the frames a server
// writes (byte for byte), the frames a client writes (parsed by the package,
// which checks the mask), the reader over any split of its input, and the
// UTF-8 rule on seeded random text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "net/socket/WebSocketProtocol.h"

namespace qz::test {
namespace websocket_protocol_test {

using namespace net::ws;

constexpr const char* kPython = "/usr/bin/python3";

std::string hexOf(const uint8_t* p, size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += {kHex[p[i] >> 4], kHex[p[i] & 15]};
  return out;
}
std::string hexOf(const std::vector<uint8_t>& v) { return hexOf(v.data(), v.size()); }

// Runs a python program over lines of input; its output lines.
std::vector<std::string> python(const std::string& program, const std::vector<std::string>& input) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "ws-protocol";
  std::filesystem::create_directories(folder);
  const std::string script = (folder / "reference.py").string(), in = (folder / "in.txt").string();
  std::ofstream(script) << program;
  {
    std::ofstream f(in);
    for (const std::string& line : input) f << line << "\n";
  }
  std::vector<std::string> out;
  FILE* pipe = ::popen((std::string(kPython) + " " + script + " < " + in).c_str(), "r");
  if (!pipe) return out;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += char(c);
    }
  }
  ::pclose(pipe);
  std::filesystem::remove_all(folder);
  return out;
}

TEST(WebSocketProtocolTest, AcceptKeysAreThePackagesAcceptKeys) {
  std::mt19937 draw(5);
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    uint8_t nonce[16];
    for (uint8_t& b : nonce) b = uint8_t(draw());
    keys.push_back(base64(nonce, sizeof nonce));
  }
  keys.push_back("dGhlIHNhbXBsZSBub25jZQ==");
  const std::vector<std::string> expected = python(
      "import sys, websockets.utils\nfor k in sys.stdin.read().split():\n    print(websockets.utils.accept_key(k))\n",
      keys);
  ASSERT_EQ(expected.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(acceptKey(keys[i]), expected[i]) << keys[i];
}

// Server frames of every length form are the package's bytes exactly; a
// client's masked frames parse with the package as masked frames with the
// same payload.
TEST(WebSocketProtocolTest, FramesOfEveryLengthFormMatchThePackage) {
  const size_t lengths[] = {0, 1, 125, 126, 127, 65535, 65536, 70000};
  std::vector<std::string> ours, masked;
  for (size_t n : lengths) {
    std::vector<uint8_t> payload(n);
    for (size_t i = 0; i < n; ++i) payload[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> frame;
    appendFrame(frame, kOpBinary, payload.data(), n, nullptr);
    ours.push_back(hexOf(frame));
    frame.clear();
    const uint8_t key[4] = {0x12, 0x34, 0x56, uint8_t(n)};
    appendFrame(frame, kOpText, payload.data(), n, key);
    masked.push_back(hexOf(frame));
  }
  std::vector<std::string> input;
  for (size_t i = 0; i < ours.size(); ++i) input.push_back(std::to_string(lengths[i]) + " " + masked[i]);
  const std::vector<std::string> reference = python(R"(import sys
from websockets.frames import Frame, Opcode
from websockets.streams import StreamReader
for line in sys.stdin:
    n, hexed = line.split()
    payload = bytes((i * 7 + 3) & 255 for i in range(int(n)))
    print(Frame(Opcode.BINARY, payload).serialize(mask=False).hex())
    reader = StreamReader()
    reader.feed_data(bytes.fromhex(hexed))
    parser = Frame.parse(reader.read_exact, mask=True)
    try:
        next(parser)
        print("incomplete")
    except StopIteration as done:
        frame = done.value
        print("ok" if frame.opcode == Opcode.TEXT and frame.fin and frame.data == payload else "differs")
)",
                                                    input);
  ASSERT_EQ(reference.size(), 2 * ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i], reference[2 * i]) << "length " << lengths[i];
    EXPECT_EQ(reference[2 * i + 1], "ok") << "length " << lengths[i];
  }
}

// The reader gives the same messages whatever pieces its input comes in:
// whole, byte by byte, and in seeded random cuts.
TEST(WebSocketProtocolTest, TheReaderTakesItsInputInAnyPieces) {
  std::vector<uint8_t> stream;
  const uint8_t key[4] = {9, 8, 7, 6};
  std::string big(70000, 'z');
  appendFrame(stream, kOpText, reinterpret_cast<const uint8_t*>("hi"), 2, key);
  appendFrame(stream, kOpPing, reinterpret_cast<const uint8_t*>("p"), 1, key);
  // A fragmented binary message with a ping inside it.
  std::vector<uint8_t> part;
  appendFrame(part, kOpBinary, reinterpret_cast<const uint8_t*>(big.data()), big.size(), key);
  part[0] &= 0x7F;  // not FIN
  stream.insert(stream.end(), part.begin(), part.end());
  appendFrame(stream, kOpPing, nullptr, 0, key);
  part.clear();
  appendFrame(part, kOpContinuation, reinterpret_cast<const uint8_t*>("end"), 3, key);
  stream.insert(stream.end(), part.begin(), part.end());
  const std::vector<uint8_t> close = closePayload(1000);
  appendFrame(stream, kOpClose, close.data(), close.size(), key);
  const std::string expected = "1:2 9:1 9:0 2:70003 8:2 ";

  auto readAll = [&](const std::vector<size_t>& cuts) {
    FrameReader reader(Role::Server);
    std::string seen;
    size_t at = 0;
    for (size_t cut : cuts) {
      reader.append(stream.data() + at, cut - at);
      at = cut;
      Message m;
      while (reader.next(m)) seen += std::to_string(m.opcode) + ":" + std::to_string(m.payload.size()) + " ";
      EXPECT_FALSE(reader.failed()) << reader.fault().reason;
    }
    return seen;
  };
  EXPECT_EQ(readAll({stream.size()}), expected);
  std::vector<size_t> bytes;
  for (size_t i = 1; i <= stream.size(); ++i) bytes.push_back(i);
  EXPECT_EQ(readAll(bytes), expected);
  std::mt19937 draw(3);
  for (int round = 0; round < 20; ++round) {
    std::vector<size_t> cuts;
    for (size_t at = 0; at < stream.size();) cuts.push_back(at = std::min(stream.size(), at + 1 + draw() % 5000));
    EXPECT_EQ(readAll(cuts), expected);
  }
}

// Seeded random byte strings, biased to the lead and continuation bytes:
// valid exactly where python's strict UTF-8 decoder takes them.
TEST(WebSocketProtocolTest, Utf8RuleIsPythonsStrictDecoder) {
  std::mt19937 draw(17);
  const uint8_t pool[] = {0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
                          0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x90, 0x8F};
  std::vector<std::string> input;
  std::vector<bool> ours;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> s(draw() % 12);
    for (uint8_t& b : s) b = (draw() % 3 == 0) ? uint8_t(draw()) : pool[draw() % sizeof pool];
    input.push_back(s.empty() ? "-" : hexOf(s));
    ours.push_back(isValidUtf8(s.data(), s.size()));
  }
  const std::vector<std::string> reference = python(R"(import sys
for line in sys.stdin:
    data = b"" if line.strip() == "-" else bytes.fromhex(line.strip())
    try:
        data.decode("utf-8")
        print(1)
    except UnicodeDecodeError:
        print(0)
)",
                                                    input);
  ASSERT_EQ(reference.size(), input.size());
  for (size_t i = 0; i < input.size(); ++i) EXPECT_EQ(ours[i], reference[i] == "1") << input[i];
}

// The handshake texts: a request the server-side check takes, and the
// answer the client-side check takes, both ways round.
TEST(WebSocketProtocolTest, HandshakeTextsCheckEachOther) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string request = clientRequest("/chat", "h.example", ":8080", key, {"chat", "superchat"});
  ASSERT_TRUE(handshakeComplete(request));
  const RequestCheck asked = checkClientRequest(request);
  ASSERT_TRUE(asked.ok) << asked.reason;
  EXPECT_EQ(asked.key, key);
  EXPECT_EQ(asked.httpVersion, "HTTP/1.1");
  const std::string answer = serverResponse(asked.httpVersion, asked.key, "superchat");
  const ResponseCheck taken = checkServerResponse(answer, acceptKey(key), {"chat", "superchat"});
  ASSERT_TRUE(taken.ok) << taken.reason;
  EXPECT_EQ(taken.protocol, "superchat");
  EXPECT_FALSE(checkServerResponse(answer, acceptKey(key), {"other"}).ok);
  EXPECT_FALSE(checkServerResponse(answer, acceptKey("AAAAAAAAAAAAAAAAAAAAAA=="), {}).ok);
  // Header names and tokens in any case, and Connection as a list, as browsers send it.
  const RequestCheck listed = checkClientRequest(
      "GET / HTTP/1.1\r\nhost: h\r\nUPGRADE: WebSocket\r\nconnection: keep-alive, upgrade\r\n"
      "sec-websocket-key:  " + key + "  \r\n\r\n");
  ASSERT_TRUE(listed.ok) << listed.reason;
  EXPECT_EQ(listed.key, key);
  EXPECT_FALSE(checkClientRequest("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n").ok);
  EXPECT_FALSE(checkClientRequest("POST / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                  "Sec-WebSocket-Key: k\r\n\r\n").ok);
}

}  // namespace websocket_protocol_test
}  // namespace qz::test
