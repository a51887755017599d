// The chunk stream over real TCP on the loopback: against a peer of our own
// written from the message layouts (RtmpWire.h), in a table of chunk sizes
// and timestamps, and against nginx's RTMP module, whose VOD folder plays an
// FLV clip that ffmpeg made; what our chunk stream receives must equal, tag by
// tag, what rtmpdump writes from the same server. Each server is started by
// its test in the test's own folder and ended by it; waits are handshakes and
// the socket's own 20 ms read steps, never a sleep.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/video/containers/FlvReader.h"
#include "net/rtmp/RtmpChunkStream.h"
#include "net/rtmp/RtmpSocketLink.h"
#include "net/rtmp/RtmpTransport.h"
#include "net/rtmp/NginxVod.h"
#include "net/rtmp/RtmpWire.h"
#include "net/socket/PeerProcess.h"
#include "platform/cfnetwork/CfStreamSocket.h"
#include "support/LoopbackPort.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace qz::net {
namespace {

namespace wire = test::rtmp;
using test_rtmp::NginxVod;
using test_rtmp::TempFolder;
using test_rtmp::mediaTagsOf;

// ---- AMF0 through the codec of the older script layer, over plain maps ----

class PlainObject final : public LegacyAmfObject {
 public:
  Kind kind() const override { return Kind::Plain; }
  // The map walks its keys in sorted order, so an encoded object lists its members alphabetically
  // and not as they were put: "app", "audioCodecs", "capabilities" and so on for the connect
  // arguments.
  std::vector<LegacyAmfMember> members() override {
    std::vector<LegacyAmfMember> out;
    for (const auto& [name, value] : values) out.push_back(LegacyAmfMember{name, value, false, 0});
    return out;
  }
  // A missing name returns false and leaves `out` untouched, so the caller has to test the result
  // before using the value.
  bool getOwn(const std::string& name, LegacyAmfValue* out) override {
    auto it = values.find(name);
    if (it == values.end()) return false;
    *out = it->second;
    return true;
  }
  void put(const std::string& name, const LegacyAmfValue& value) override { values[name] = value; }
  LegacyAmfObject* prototype() override { return nullptr; }
  std::map<std::string, LegacyAmfValue> values;
};

// Owns every object that encoding or decoding makes, while a LegacyAmfValue holds only a raw
// pointer to it. The host must therefore outlive the values read through it. Arrays, dates and XML
// documents all become plain objects, which is enough for messages whose members are looked up by
// name.
class PlainHost final : public LegacyAmfHost {
 public:
  PlainObject* make() {
    // Each object has its own allocation, so the pointers handed out stay valid when the vector
    // grows and moves its elements.
    objects_.push_back(std::make_unique<PlainObject>());
    return objects_.back().get();
  }
  LegacyAmfObject* newObject() override { return make(); }
  LegacyAmfObject* newBareObject() override { return make(); }
  LegacyAmfObject* newArray(uint32_t) override { return make(); }
  LegacyAmfObject* newDate() override { return make(); }
  LegacyAmfObject* newXmlDocument() override { return make(); }
  // With no name here and no class found below, objects travel as untyped ones and no constructor
  // runs during decoding.
  std::string registeredClassName(const LegacyAmfValue&) override { return {}; }
  bool findRegisteredClass(const std::string&, LegacyAmfValue*) override { return false; }
  void bindToClass(LegacyAmfObject*, const LegacyAmfValue&) override {}
  bool constructWithClass(LegacyAmfObject*, const LegacyAmfValue&) override { return false; }
  bool isFunction(const LegacyAmfValue&) override { return false; }

 private:
  std::vector<std::unique_ptr<PlainObject>> objects_;
};

/// An AMF0 command message of these values.
std::unique_ptr<RtmpMessage> command(PlainHost& host, std::vector<LegacyAmfValue> values, uint32_t streamId = 0) {
  LegacyAmfCodec codec(&host, 0);
  // The flag gives the direction: true appends the value to the codec's buffer, false, as in
  // `values`, reads the next one from it.
  for (LegacyAmfValue& v : values) codec.transferMessageValue(v, true);
  // The write position after the last value is the encoded length; it sizes the message and bounds
  // the copy below.
  const uint32_t n = uint32_t(codec.buffer().position());
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(kRtmpCommand, n, 0, streamId);
  std::memcpy(m->payload(), codec.buffer().data(), n);
  return m;
}

// Decodes a message body into its values in order. For a command that is the name, the transaction
// number, then the arguments, so the tests find a result's info object or stream number at index
// 3.
std::vector<LegacyAmfValue> values(PlainHost& host, const RtmpMessage& m) {
  std::unique_ptr<LegacyAmfCodec> codec(
      LegacyAmfCodec::fromBuffer(m.payload(), int32_t(m.dataSize()), &host, 0));
  std::vector<LegacyAmfValue> out;
  // The underflow test ends the loop on a body cut in the middle of a value, where bytes could
  // remain that no further read would use up.
  while (codec->buffer().remaining() > 0 && !codec->buffer().underflow()) {
    LegacyAmfValue v;
    codec->transferMessageValue(v, false);
    out.push_back(v);
  }
  return out;
}

// An empty string means that `object` is no object or lacks the member. A member that isn't a
// string comes back as the text of its number field.
std::string member(const LegacyAmfValue& object, const char* name) {
  LegacyAmfValue v;
  if (object.kind != LegacyAmfValue::Kind::Object || !object.object->getOwn(name, &v)) return {};
  return v.kind == LegacyAmfValue::Kind::String ? v.text : std::to_string(v.number);
}

// ---- A client: our reader and writer pumped over the stream socket --------

struct SendQueue {
  std::deque<std::unique_ptr<RtmpMessage>> queue;
  // The writer's pull callback: `self` is the SendQueue given to addChunkStream, and a null return
  // says there is nothing to send now. The message's ownership passes to the writer. The writer
  // keeps the raw pointer, so a queue has to stay in place for as long as that writer is pumped.
  static std::unique_ptr<RtmpMessage> source(void* self, RtmpChunkStream*, int32_t) {
    auto& q = static_cast<SendQueue*>(self)->queue;
    if (q.empty()) return nullptr;
    std::unique_ptr<RtmpMessage> m = std::move(q.front());
    q.pop_front();
    return m;
  }
};

// One end of a connection, driven entirely by the thread that calls pumpUntil. Bytes come in
// through cappedRead to the reader; the reader's events pass through onEvent to the writer, which
// answers through the same link. The callbacks hold pointers to this object and its members, so it
// must stay at one address.
class Client {
 public:
  Client() {
    link_.socket = &socket;
    reader.setReadFunction(&Client::cappedRead, this);
    reader.setEventCallback(&Client::onEvent, this);
    writer.setWriteFunction(&RtmpSocketLink::write, &link_);
    commands = writer.addChunkStream(&SendQueue::source, &commandBox, 10, 2);
  }
  // Closing here ends a peer's blocking recv. A test that declares its OwnPeer before the Client
  // relies on this, since the client is destroyed first and the peer's destructor then joins the
  // thread.
  ~Client() { socket.close(); }

  bool connect(uint16_t port) { return socket.connect("127.0.0.1", port, false); }

  /// Writes and reads until `done` holds, the link fails, or 500 passes in a
  /// row moved nothing (each empty read waits 20 ms: 10 s of silence).
  template <class Done>
  bool pumpUntil(Done done) {
    // Counts only consecutive passes without progress; one sent chunk or received byte sets it
    // back to 0, so a long transfer isn't cut off while it moves. `done` is tested before any
    // traffic, so a condition that already holds costs no pass.
    for (int idle = 0; idle < 500;) {
      if (done()) return true;
      // The link only notes that the socket closed. Telling the reader turns that into an error
      // that depends on where it stood: in the handshake, within a message or between two.
      if (link_.closed) reader.endOfInput();
      // A failed reader can still have delivered what the caller waits for, so the condition
      // decides the result and not the failure.
      if (reader.failed()) return done();
      // Time for the reader and writer is the number of passes, so their clock values don't depend
      // on how fast the machine runs.
      ++now;
      bool moved = false;
      // The limit keeps a long send queue from holding up reading. At a chunk size of 128 one pass
      // sends at most 64 * 128 = 8192 payload bytes, then turns to the input.
      for (int i = 0; i < 64; ++i) {
        bool wrote = false;
        writer.nextChunk(&wrote);
        if (!wrote) break;
        moved = true;
      }
      // Progress is measured in bytes and not in messages, so a pass that brings in only part of a
      // large message still counts as movement.
      const uint32_t before = reader.received();
      bool more = true;
      while (more) {
        std::unique_ptr<RtmpMessage> m = reader.readNext(&more);
        // No message with `more` set means that the reader has further input to work on, so the
        // loop goes on; it stops once `more` is false.
        if (m) received.push_back(std::move(m));
        else if (!more) break;
      }
      // Placed after the reading so that the byte count it judges includes this pass. An
      // acknowledgement that falls due leaves through the writer.
      reader.maybeAcknowledge(1);
      moved = moved || reader.received() != before;
      idle = moved ? 0 : idle + 1;
    }
    return done();
  }

  /// At most this many bytes per read: a slow reader (0: no cap).
  int32_t readCap = 0;

  // Both directions have to be through: the writer in its last handshake state, and the reader
  // past the peer's part with protocol version 3 seen.
  bool handshakeDone() { return writer.handshakeState() == 3 && !reader.inHandshake() && reader.version() == 3; }

  platform::CfStreamSocket socket;
  // The virtual clock, read by reader and writer through the pointer below and advanced by
  // pumpUntil.
  uint32_t now = 100;
  RtmpChunkReader reader{&wire::virtualClock, &now};
  RtmpChunkWriter writer{&wire::virtualClock, &now};
  SendQueue commandBox;
  RtmpChunkStream* commands = nullptr;
  std::vector<std::unique_ptr<RtmpMessage>> received;
  std::vector<RtmpReaderEvent> events;
  // Holds the latest value of each kind; a repeated event overwrites the earlier one, while
  // `events` keeps them all in order.
  std::map<RtmpReaderEvent, uint32_t> eventValues;
  // Copies of the payloads, because the message behind an event is lent for the call only as far
  // as this class assumes.
  std::vector<std::vector<uint8_t>> userControls;
  std::vector<uint32_t> peerBandwidth;

 private:
  static int32_t cappedRead(void* self, uint8_t* to, int32_t maximum, bool* more) {
    auto* c = static_cast<Client*>(self);
    // The cap can only lower the request: with readCap 512 a request for 4096 becomes 512, and one
    // for 100 stays 100.
    if (c->readCap > 0 && maximum > c->readCap) maximum = c->readCap;
    return RtmpSocketLink::read(&c->link_, to, maximum, more);
  }
  // Records the event, then lets the writer act on it and returns the writer's verdict. Recording
  // comes first because the argument is passed on by mutable reference. `message` can be null,
  // hence the tests before each use of the payload.
  static bool onEvent(void* self, RtmpReaderEvent event, RtmpEventArgument& a) {
    auto* c = static_cast<Client*>(self);
    c->events.push_back(event);
    c->eventValues[event] = a.value;
    if (event == RtmpReaderEvent::kUserControl && a.message)
      c->userControls.emplace_back(a.message->payload(), a.message->payload() + a.message->dataSize());
    // Reads the first four bytes, the bandwidth in big-endian order; the limit type that follows
    // them isn't kept.
    if (event == RtmpReaderEvent::kPeerBandwidth && a.message) c->peerBandwidth.push_back(wire::getU32(a.message->payload()));
    return c->writer.handleReaderEvent(event, a);
  }

  RtmpSocketLink link_;
};

// ---- Our own peer on the loopback ------------------------------------------

class Listener {
 public:
  // Leaves sin_port at 0 so that the kernel picks a free port, then reads the choice back. On
  // failure port_ stays 0, which a test can check. Since listening starts in the constructor, a
  // client may connect before any thread has called accept; the kernel queues the connection.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  uint16_t port() const { return port_; }
  int accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// recv may return fewer bytes than asked, so this loops until n have come. False means that the
// peer closed or the read failed, and `to` may then be partly filled.
bool readExactly(int fd, uint8_t* to, size_t n) {
  for (size_t at = 0; at < n;) {
    const ssize_t got = ::recv(fd, to + at, n - at, 0);
    if (got <= 0) return false;
    at += size_t(got);
  }
  return true;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error here; without it SIGPIPE
    // would end the whole test process.
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// One case of the table: the chunk size used in both directions, the first message's timestamp and
// the step between messages.
struct LoopbackRow {
  uint32_t chunkSize;
  uint32_t firstTimestamp;
  uint32_t step;
};

std::vector<wire::WireMessage> tableMessages(const LoopbackRow& row) {
  std::vector<wire::WireMessage> out;
  // Lengths on each side of the chunk boundary, an empty message and one of many chunks. For 128
  // they are 0, 1, 127, 128, 129, 263 and 150000. With 21 messages over 3 streams and 7 sizes,
  // each stream carries each size exactly once.
  const uint32_t sizes[] = {0, 1, row.chunkSize - 1, row.chunkSize, row.chunkSize + 1, 2 * row.chunkSize + 7, 150000};
  uint32_t t = row.firstTimestamp;
  for (uint32_t i = 0; i < 21; ++i) {
    wire::WireMessage m;
    m.chunkStream = i % 3 == 0 ? 4 : i % 3 == 1 ? 100 : 400;  // one-, two- and three-byte basic headers
    // Types 8, 9 and 18 are audio, video and AMF0 data. Each belongs to one chunk stream, and the
    // echo below uses that to sort messages by type.
    m.type = uint8_t(i % 3 == 0 ? 8 : i % 3 == 1 ? 9 : 18);
    m.timestamp = t;
    m.streamId = 1;
    m.payload.resize(sizes[i % 7]);
    // The bytes depend on both message and position, so a mixed-up chunk shows in the comparison:
    // message 1 starts 29, 36, 43.
    for (size_t k = 0; k < m.payload.size(); ++k) m.payload[k] = uint8_t(i * 29 + k * 7);
    out.push_back(m);
    // Every fifth message shares its timestamp with the next. From 0 in steps of 40 the times run
    // 0, 40, 80, 120, 160, 160, 200.
    t += (i % 5 == 4) ? 0 : row.step;
  }
  return out;
}

class RtmpLoopbackTableTest : public ::testing::TestWithParam<LoopbackRow> {};

// The client first takes in all 21 messages, then sends them back, so the two large transfers
// follow each other. The peer thread alone fills `echoed` and `peerOk`, and the test reads them
// after the join; only `peerDone` is polled while the thread runs, and so it is atomic.
TEST_P(RtmpLoopbackTableTest, InterleavedMessagesCrossTheLoopbackBothWaysUnchanged) {
  const LoopbackRow row = GetParam();
  const std::vector<wire::WireMessage> messages = tableMessages(row);
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  std::vector<wire::WireMessage> echoed;
  bool peerOk = false;
  std::atomic<bool> peerDone{false};
  std::thread peer([&] {
    const int fd = listener.accept();
    if (fd < 0) return;
    uint8_t c01[1537];
    uint8_t c2[1536];
    // C0 is the version byte and C1 the 1536 bytes after it. The server's answer is built from C1,
    // and C2 has to be consumed here, or the decoder below would take it for chunks.
    if (readExactly(fd, c01, sizeof c01) && c01[0] == 3 && writeAll(fd, wire::serverHandshake(c01 + 1)) &&
        readExactly(fd, c2, sizeof c2)) {
      std::vector<uint8_t> out;
      wire::WireEncoder enc;
      // Goes into the buffer ahead of the messages: the client has to learn the new size before
      // the first chunk cut to it arrives.
      enc.setChunkSize(out, row.chunkSize);
      enc.encode(out, messages);
      if (writeAll(fd, out)) {
        // The client sends every message back; control messages are counted out.
        wire::WireDecoder dec;
        uint8_t buffer[65536];
        std::vector<wire::WireMessage> got;
        while (echoed.size() < messages.size()) {
          const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
          // A recv can end anywhere within a chunk; the decoder carries the unfinished part over
          // to the next feed, so one decoder serves the whole connection.
          if (n <= 0 || !dec.feed(buffer, size_t(n), got)) break;
          for (wire::WireMessage& m : got)
            if (m.chunkStream != 2) echoed.push_back(std::move(m));
          got.clear();
        }
        peerOk = echoed.size() == messages.size();
      }
    }
    // Also set when the handshake or a transfer failed, so the client's pump ends at once and
    // `peerOk` tells the outcome.
    peerDone = true;
    ::close(fd);
  });

  Client client;
  ASSERT_TRUE(client.connect(listener.port()));
  EXPECT_TRUE(client.pumpUntil([&] { return client.received.size() >= messages.size(); }))
      << rtmpChunkErrorText(client.reader.error());
  EXPECT_EQ(client.reader.chunkSize(), row.chunkSize);
  // Back again on three chunk streams of our writer, at the same chunk size.
  std::unique_ptr<RtmpMessage> size = RtmpMessage::create(kRtmpSetChunkSize, 4, 0, 0);
  // The size goes out as four big-endian bytes: 1000 is 0x3E8 and becomes 0, 0, 3, 0xE8.
  for (int i = 0; i < 4; ++i) size->payload()[i] = uint8_t(row.chunkSize >> (24 - 8 * i));
  // Queued before any echoed message, because the peer's decoder has to know the size before it
  // meets chunks of it.
  client.writer.queueControl(std::move(size));
  SendQueue boxes[2];
  RtmpChunkStream* more[2] = {client.writer.addChunkStream(&SendQueue::source, &boxes[0], 10, 0),
                              client.writer.addChunkStream(&SendQueue::source, &boxes[1], 10, 0)};
  ASSERT_NE(more[1], nullptr);
  std::vector<wire::WireMessage> got;
  for (size_t i = 0; i < client.received.size(); ++i) {
    const RtmpMessage& m = *client.received[i];
    // The chunk stream number is left at 0, since the comparison below groups messages by their
    // index. `received` keeps its messages, so a clone is what goes back.
    got.push_back(wire::WireMessage{0, m.type(), m.timestamp(), m.streamId(),
                                    std::vector<uint8_t>(m.payload(), m.payload() + m.dataSize())});
    // Each of the peer's chunk streams (told apart by type) back on one of ours.
    (m.type() == 8 ? client.commandBox.queue : boxes[m.type() == 9 ? 0 : 1].queue).push_back(m.clone());
  }
  client.pumpUntil([&] { return peerDone.load(); });
  peer.join();
  ASSERT_TRUE(peerOk);
  // Each chunk stream keeps its order; across them the order is the scheduler's.
  const auto byStream = [](size_t i) { return int(i % 3); };
  // The index rule is the one tableMessages used to spread messages over its streams, so message i
  // is compared within stream i % 3.
  EXPECT_EQ(wire::sameMessagesInStreamOrder(messages, got, byStream), "") << "received";
  EXPECT_EQ(wire::sameMessagesInStreamOrder(messages, echoed, byStream), "") << "echoed";
}

// The rows differ in how timestamps are coded. 0xFFFF00 in steps of 100 passes the 24-bit limit
// 0xFFFFFF at the fourth message, where the extended field starts. In the last row the start and
// even a single step of 0x1000001 are beyond 24 bits.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, RtmpLoopbackTableTest,
                         ::testing::Values(LoopbackRow{128, 0, 40}, LoopbackRow{1000, 0xFFFF00, 100},
                                           LoopbackRow{65536, 0x12345678, 0x1000001}));

/// Our own peer on a loopback port, run on a thread: `serve` gets the
/// accepted descriptor after the server's side of the handshake (or instead
/// of it when `handshake` is false); the descriptor closes after it.
class OwnPeer {
 public:
  template <class Serve>
  OwnPeer(bool handshake, Serve serve) {
    // The thread uses this object's listener and a copy of `serve`. What `serve` captures by
    // reference must live until the join, and a test has to connect once for accept to return.
    thread_ = std::thread([this, handshake, serve] {
      const int fd = listener_.accept();
      if (fd < 0) return;
      uint8_t c01[1537], c2[1536];
      if (!handshake || (readExactly(fd, c01, sizeof c01) && writeAll(fd, wire::serverHandshake(c01 + 1)) &&
                         readExactly(fd, c2, sizeof c2)))
        serve(fd, c01);
      ::close(fd);
    });
  }
  ~OwnPeer() { join(); }
  // May be called more than once: a test joins early to read what the thread wrote, and the
  // destructor calls it again.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return listener_.port(); }

 private:
  Listener listener_;
  std::thread thread_;
};

TEST(RtmpConnectionEndTest, APeerThatStopsMidwayEndsTheReaderWithAnErrorThatSaysWhere) {
  struct Row {
    const char* what;
    bool handshake;
    std::vector<uint8_t> bytes;
    RtmpChunkError error;
  };
  std::vector<uint8_t> s1Part{3};
  // The version byte and 700 of the 1536 bytes of S1, so the connection ends inside the handshake.
  s1Part.resize(701, 0x55);
  std::vector<uint8_t> halfMessage;
  wire::WireEncoder().encode(halfMessage, {wire::WireMessage{3, 9, 0, 1, std::vector<uint8_t>(300, 9)}});
  // 150 bytes can't hold a payload of 300, so the close falls within the message.
  halfMessage.resize(150);
  std::vector<uint8_t> whole;
  wire::WireEncoder().encode(whole, {wire::WireMessage{3, 9, 0, 1, std::vector<uint8_t>(30, 9)}});
  // A full header on chunk stream 3: timestamp 0, length 0xFFFFFF, type 9, stream 1 in
  // little-endian order. The length, 16777215, exceeds 10 MiB (10485760), and no payload follows.
  std::vector<uint8_t> tooLong = {0x03, 0, 0, 0, 0xFF, 0xFF, 0xFF, 9, 1, 0, 0, 0};
  const std::vector<Row> rows = {
      {"a truncated handshake", false, s1Part, RtmpChunkError::kHandshakeCut},
      {"half a message", true, halfMessage, RtmpChunkError::kMessageCut},
      {"after a whole message", true, whole, RtmpChunkError::kClosed},
      {"a header past 10 MiB", true, tooLong, RtmpChunkError::kPayloadTooLong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OwnPeer peer(row.handshake, [&](int fd, const uint8_t*) {
      if (!row.handshake) {
        uint8_t c01[1537];
        // Takes in the client's C0 and C1 before answering. Closing a socket with unread input can
        // reset the connection, and the client might then lose the partial answer.
        readExactly(fd, c01, sizeof c01);
      }
      writeAll(fd, row.bytes);
      if (row.error == RtmpChunkError::kPayloadTooLong) {
        // Held open: the reader stops on the header, not on the close.
        uint8_t rest[64];
        while (::recv(fd, rest, sizeof rest, 0) > 0) {
        }
      }
    });
    Client client;
    ASSERT_TRUE(client.connect(peer.port()));
    // The condition never holds, so the pump can end only through the reader's error or the
    // silence limit, and returns false either way.
    EXPECT_FALSE(client.pumpUntil([] { return false; }));
    EXPECT_EQ(client.reader.error(), row.error) << rtmpChunkErrorText(client.reader.error());
    EXPECT_LE(client.received.size(), 1u);
    // Ends the recv loop of a peer that holds the connection open, so that its thread can be
    // joined.
    client.socket.close();
  }
}

TEST(RtmpConnectionEndTest, ASlowReaderAcknowledgesTheWindowItWasGivenAsTheBytesArrive) {
  constexpr uint32_t kWindow = 20000;
  std::vector<uint32_t> acknowledgements;
  uint32_t sentByPeer = 0;
  OwnPeer peer(true, [&](int fd, const uint8_t*) {
    std::vector<uint8_t> out;
    wire::WireMessage window{2, 5, 0, 0, {}};
    wire::putU32(window.payload, kWindow);
    std::vector<wire::WireMessage> messages{window};
    for (uint32_t i = 0; i < 75; ++i) messages.push_back(wire::WireMessage{6, 9, i * 40, 1, std::vector<uint8_t>(4000, uint8_t(i))});
    wire::WireEncoder enc(4096);
    enc.setChunkSize(out, 4096);
    enc.encode(out, messages);
    // The reader's count starts with the handshake, so S0, S1 and S2 (1 + 2 * 1536 = 3073 bytes)
    // are added to the chunk bytes.
    sentByPeer = uint32_t(1 + 2 * 1536 + out.size());
    if (!writeAll(fd, out)) return;
    // The client's acknowledgements until they cover all but the last window.
    wire::WireDecoder dec;
    uint8_t buffer[4096];
    std::vector<wire::WireMessage> got;
    // Stops once the last acknowledgement is within half a window, 10000 bytes, of the end; a
    // remainder that small doesn't call for another one.
    while (acknowledgements.empty() || acknowledgements.back() + kWindow / 2 < sentByPeer) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !dec.feed(buffer, size_t(n), got)) break;
      for (const wire::WireMessage& m : got)
        if (m.chunkStream == 2 && m.type == 3) acknowledgements.push_back(wire::getU32(m.payload.data()));
      got.clear();
    }
  });
  Client client;
  // Small reads spread the arrival over many steps, so acknowledgements fall due along the way.
  client.readCap = 512;
  ASSERT_TRUE(client.connect(peer.port()));
  size_t media = 0;
  client.pumpUntil([&] {
    media = 0;
    for (auto& m : client.received) media += m->type() == kRtmpVideo;
    // All three are needed: the messages are complete, every byte is counted, and the last
    // acknowledgement has left before the socket closes.
    return media == 75 && client.reader.received() == sentByPeer && !client.writer.acknowledgementPending();
  });
  client.socket.close();
  peer.join();
  EXPECT_EQ(media, 75u);
  EXPECT_EQ(client.reader.windowSize(), kWindow);
  // About 300000 bytes at no more than 14160 per acknowledgement need over 20 of them, so 10 is a
  // loose lower bound.
  ASSERT_GE(acknowledgements.size(), 10u);
  for (size_t i = 0; i < acknowledgements.size(); ++i) {
    const uint32_t previous = i ? acknowledgements[i - 1] : 0;
    // Each goes out once past half the window, within one pass of the reader (a message and its chunk headers).
    EXPECT_GT(acknowledgements[i] - previous, kWindow / 2) << i;
    // With the window of 20000 each gap lies above 10000 and at most at 10000 + 4096 + 64 = 14160.
    EXPECT_LE(acknowledgements[i] - previous, kWindow / 2 + 4096 + 64) << i;
    EXPECT_LE(acknowledgements[i], sentByPeer) << i;
  }
  EXPECT_GT(acknowledgements.back() + kWindow / 2 + 4096 + 64, sentByPeer);
}

// ---- nginx's RTMP module and rtmpdump --------------------------------------

bool isCommand(PlainHost& host, const RtmpMessage& m, const char* name, double transaction = -1) {
  if (m.type() != kRtmpCommand && m.type() != kRtmpData) return false;
  std::vector<LegacyAmfValue> v = values(host, m);
  if (v.empty() || v[0].kind != LegacyAmfValue::Kind::String || v[0].text != name) return false;
  // A negative transaction matches any message of that name; otherwise the second value has to
  // equal it.
  return transaction < 0 || (v.size() > 1 && v[1].number == transaction);
}

// Returns the first match in order of arrival, or null. The message still belongs to
// client.received, and the pointer holds while more messages are appended. Each call decodes the
// messages anew, with their objects kept by `host`.
const RtmpMessage* findCommand(Client& client, PlainHost& host, const char* name, double transaction) {
  for (auto& m : client.received)
    if (isCommand(host, *m, name, transaction)) return m.get();
  return nullptr;
}

/// The handshake, then "connect" to the "vod" application: the server's _result.
std::vector<LegacyAmfValue> connectToVod(Client& client, PlainHost& host, uint16_t port) {
  // An empty result stands for a failed handshake or no answer, so callers check the size before
  // they index into it.
  if (!client.pumpUntil([&] { return client.handshakeDone(); })) return {};
  PlainObject* args = host.make();
  args->put("app", LegacyAmfValue::ofString("vod"));
  args->put("pryleVer", LegacyAmfValue::ofString("RID 51,1,3,6"));
  args->put("tcUrl", LegacyAmfValue::ofString("rtmp://127.0.0.1:" + std::to_string(port) + "/vod"));
  args->put("fpad", LegacyAmfValue::ofBoolean(false));
  args->put("capabilities", LegacyAmfValue::ofNumber(15));
  args->put("audioCodecs", LegacyAmfValue::ofNumber(3191));
  args->put("videoCodecs", LegacyAmfValue::ofNumber(252));
  args->put("videoFunction", LegacyAmfValue::ofNumber(1));
  // Encoding 0 asks for AMF0 in the replies, the form that `values` decodes.
  args->put("objectEncoding", LegacyAmfValue::ofNumber(0));
  client.commandBox.queue.push_back(command(
      host, {LegacyAmfValue::ofString("connect"), LegacyAmfValue::ofNumber(1), LegacyAmfValue::ofObject(args)}));
  if (!client.pumpUntil([&] { return findCommand(client, host, "_result", 1) != nullptr; })) return {};
  return values(host, *findCommand(client, host, "_result", 1));
}

TEST(RtmpServerTest, ConnectsToNginxAndPlaysTheClipTagForTagAsRtmpdumpReceivesIt) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const uint16_t port = nginx.port();
  const std::string folder = nginx.folder();

  // The reference: rtmpdump's FLV of the same play.
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/vod/clip.flv";
  const std::string dump = "rtmpdump -q -r '" + url + "' -o '" + folder + "/out.flv' </dev/null";
  (void)std::system(dump.c_str());  // 2 tells that no duration was announced: the file is whole
  std::vector<std::unique_ptr<RtmpMessage>> reference = mediaTagsOf(folder + "/out.flv");
  // Without this an empty reference would agree with an empty reception and the comparison would
  // prove nothing.
  ASSERT_GT(reference.size(), 40u);

  PlainHost host;
  Client client;
  ASSERT_TRUE(client.connect(port));
  auto find = [&](const char* name, double transaction) { return findCommand(client, host, name, transaction); };
  std::vector<LegacyAmfValue> result = connectToVod(client, host, port);
  ASSERT_GE(result.size(), 4u) << rtmpChunkErrorText(client.reader.error());
  EXPECT_EQ(member(result[3], "code"), "NetConnection.Connect.Success");
  EXPECT_EQ(client.reader.chunkSize(), 4096u);
  // count on a map is 0 or 1, so this tells that the event came, not how often.
  EXPECT_EQ(client.eventValues.count(RtmpReaderEvent::kWindowSize), 1u);
  EXPECT_GT(client.reader.windowSize(), 0u);
  EXPECT_EQ(client.reader.windowSize(), client.eventValues[RtmpReaderEvent::kWindowSize]);
  ASSERT_FALSE(client.peerBandwidth.empty());
  // The writer doesn't go below 1000, so a smaller value announced by the server is compared as
  // 1000.
  EXPECT_EQ(client.writer.peerBandwidth(), std::max<uint32_t>(client.peerBandwidth.back(), 1000));

  // createStream, then play on the stream it gives, with a buffer of 2 s.
  client.commandBox.queue.push_back(command(
      host, {LegacyAmfValue::ofString("createStream"), LegacyAmfValue::ofNumber(2), LegacyAmfValue::null()}));
  ASSERT_TRUE(client.pumpUntil([&] { return find("_result", 2) != nullptr; }));
  std::vector<LegacyAmfValue> created = values(host, *find("_result", 2));
  ASSERT_GE(created.size(), 4u);
  const uint32_t stream = uint32_t(created[3].number);
  ASSERT_GT(stream, 0u);
  // User control event 3, set buffer length: two bytes of event type, four of stream number, four
  // of milliseconds. 0x07D0 is 2000.
  const uint8_t bufferLength[10] = {0, 3, uint8_t(stream >> 24), uint8_t(stream >> 16), uint8_t(stream >> 8),
                                    uint8_t(stream), 0, 0, 0x07, 0xD0};
  client.writer.queueUserControl(bufferLength, sizeof bufferLength);
  SendQueue playBox;
  client.writer.addChunkStream(&SendQueue::source, &playBox, 10, 0);
  playBox.queue.push_back(command(host,
                                  {LegacyAmfValue::ofString("play"), LegacyAmfValue::ofNumber(0),
                                   LegacyAmfValue::null(), LegacyAmfValue::ofString("clip.flv")},
                                  stream));
  // Until the server's end of stream (user control event 1) for our stream.
  auto ended = [&] {
    // The event type takes two bytes and the stream number four, so shorter payloads are passed
    // over before they are indexed.
    for (const auto& u : client.userControls)
      if (u.size() >= 6 && u[0] == 0 && u[1] == 1 && wire::getU32(&u[2]) == stream) return true;
    return false;
  };
  ASSERT_TRUE(client.pumpUntil(ended)) << rtmpChunkErrorText(client.reader.error());
  EXPECT_FALSE(client.reader.failed());

  // Borrowed pointers into client.received, which isn't pumped any more. Commands and metadata are
  // left out, so the list holds the same kinds of tag as the reference.
  std::vector<const RtmpMessage*> ours;
  for (auto& m : client.received)
    if (m->type() == kRtmpAudio || m->type() == kRtmpVideo) ours.push_back(m.get());
  ASSERT_EQ(ours.size(), reference.size());
  size_t audio = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const RtmpMessage& a = *ours[i];
    const RtmpMessage& b = *reference[i];
    ASSERT_EQ(a.type(), b.type()) << i;
    ASSERT_EQ(a.timestamp(), b.timestamp()) << i;
    ASSERT_EQ(a.dataSize(), b.dataSize()) << i;
    ASSERT_EQ(std::memcmp(a.payload(), b.payload(), a.dataSize()), 0) << i;
    EXPECT_EQ(a.streamId(), stream);
    audio += a.type() == kRtmpAudio;
  }
  // Both kinds have to be present; a clip of audio or video alone would pass the loop above.
  EXPECT_GT(audio, 10u);
  EXPECT_GT(ours.size() - audio, 20u);
}

// rtmps: TLS through socat's OpenSSL listener in front of nginx, with a
// certificate the openssl tool makes for 127.0.0.1. Trusted, the transport's
// TLS attempt connects and the chunk stream gets its connect _result through
// it; untrusted, the attempt fails and nothing is connected.
TEST(RtmpServerTest, RtmpsOverTlsConnectsWhenThePeersCertificateIsTrusted) {
  NginxVod nginx;
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string cert = nginx.folder() + "/cert.pem", key = nginx.folder() + "/key.pem";
  test::PeerProcess make({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                          "-days", "1", "-subj", "/CN=rtmps test", "-addext", "subjectAltName=IP:127.0.0.1"},
                         "\x01never", 60000);
  ASSERT_EQ(make.waitExit(), 0);
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "trusted" : "untrusted");
    const uint16_t tlsPort = test::freeLoopbackPort();
    test::PeerProcess front({"socat", "-d", "-d",
                             "OPENSSL-LISTEN:" + std::to_string(tlsPort) + ",bind=127.0.0.1,reuseaddr,cert=" + cert +
                                 ",key=" + key + ",verify=0",
                             "TCP:127.0.0.1:" + std::to_string(nginx.port())},
                            "listening on");
    ASSERT_TRUE(front.ready()) << front.log();
    // The setting is static and so shared by sockets across tests: each round sets it before
    // connecting, and the end of the test resets it.
    platform::CfStreamSocket::setExtraTrustFile(trusted ? cert : "");
    PlainHost host;
    Client client;
    // The transport opens the client's own socket, so afterwards the client's reader and writer
    // run through the TLS connection without a call to Client::connect.
    RtmpTransport transport(client.socket);
    RtmpTransport::Settings settings;
    settings.mode = RtmpProxyMode::kBest;
    const bool connected = transport.attempt("127.0.0.1", {kRtmpsKind, tlsPort, false, true}, settings);
    EXPECT_EQ(connected, trusted);
    EXPECT_EQ(transport.secure(), trusted);
    if (!trusted) continue;
    // This port only goes into the tcUrl text; the bytes travel through socat's port.
    std::vector<LegacyAmfValue> result = connectToVod(client, host, nginx.port());
    ASSERT_GE(result.size(), 4u) << rtmpChunkErrorText(client.reader.error());
    EXPECT_EQ(member(result[3], "code"), "NetConnection.Connect.Success");
    EXPECT_EQ(client.reader.chunkSize(), 4096u);
  }
  platform::CfStreamSocket::setExtraTrustFile("");
}

}  // namespace
}  // namespace qz::net
