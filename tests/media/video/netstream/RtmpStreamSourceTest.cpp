// A NetStream of a media server's connection as content drives it, over a
// connection link that keeps what the stream sends: the commands the RTMP
// stream source decides on for play, play2, seek, pause and close, the
// commands the command function passes on, and what the stream does with
// the commands its server sends back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "media/video/netstream/SendChannel.h"
#include "media/video/netstream/StreamTestText.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/legacy/LegacyObject.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz {
namespace {

using test::inPlayer;

using test_netstream::Amf0Text;

// Turns a queued command into one comparable line of values joined by "|". A type 17 message
// carries one extra byte in front of its AMF0 values, so that byte is skipped and both encodings
// are compared against the same strings.
std::string commandText(const media::RtmpMessage& m) {
  const uint8_t* p = m.payload();
  size_t n = m.dataSize();
  // The length check keeps n from wrapping round to a huge size when a type 17 message is empty.
  if (m.type() == 17 && n > 0) {
    ++p;
    --n;
  }
  return Amf0Text(p, n).all();
}

/// What the server side of the link saw.
struct ServerRecord {
  // Indexed by the channel index the stream schedules with. These pointers are not owned: a slot
  // is valid from scheduleChannel until unscheduleChannel clears it, and tests read commands from
  // slot 2.
  media::SendChannel* channels[4] = {};
  std::vector<std::vector<uint8_t>> controls;
  std::vector<std::unique_ptr<media::RtmpMessage>> connectionCommands;
  std::vector<uint32_t> responders;  ///< Transaction numbers handed out.
  uint32_t capabilities = 0;
  // The first responder of a test gets 2, which is the number expected in
  // "\"echo\"|2|null|\"a\"|4". Commands without a responder carry 0 and leave this counter alone.
  uint32_t nextTransaction = 2;
};
/// Shared with the links: a stream the collector finalizes after the test
/// still has its record to write to.
std::shared_ptr<ServerRecord> gServer;

// Stands in for the connection side of a stream: it reports itself connected and files whatever
// the stream hands it in a ServerRecord. It answers nothing by itself, so replies from the server
// have to be fed in by the test.
class RecordingLink final : public media::NetStreamConnection {
 public:
  // The shared pointer keeps the record alive for as long as the link, and the reference is only a
  // shortcut into it. A link that outlives the fixture therefore still writes to valid memory.
  explicit RecordingLink(std::shared_ptr<ServerRecord> record) : keep_(record), r_(*record) {}
  const char* url() const override { return "rtmp://127.0.0.1/vod"; }
  bool isConnected() const override { return true; }
  bool isNullConnection() const override { return false; }
  // Read from the record at the time of the call, so a test grants a capability by setting the
  // field, which the tests do before they make the stream.
  uint32_t serverCapabilities() const override { return r_.capabilities; }
  void queueControlMessage(const uint8_t* bytes, uint32_t length) override {
    // Copies the bytes, so the record does not depend on the caller's buffer after the call
    // returns.
    r_.controls.emplace_back(bytes, bytes + length);
  }
  void wakeConnection() override {}
  // An index outside 0 to 3 is ignored rather than written past the array. Scheduling a second
  // channel on the same index replaces the first, so with several streams in one test the slot
  // belongs to the last one scheduled.
  void scheduleChannel(media::SendChannel& channel, int32_t index, int32_t) override {
    if (index >= 0 && index < 4) r_.channels[index] = &channel;
  }
  // Searches by address, since the caller does not pass an index, and clears each slot that holds
  // the channel so that no dangling pointer is left for sent() to pop from.
  void unscheduleChannel(media::SendChannel& channel) override {
    for (auto*& c : r_.channels) {
      if (c == &channel) c = nullptr;
    }
  }
  bool onStreamStatus(media::NetStreamCore&, const media::StatusEvent&) override { return false; }
  void unlinkStream(media::NetStreamCore&) override {}
  // A fixed time, so that sent() can require the timestamp 1234 on every message.
  uint32_t clockMillis() override { return 1234; }
  // Hands out the current number and then advances it. The responder object itself is not kept,
  // only the number is recorded.
  uint32_t addResponder(ScriptObject*) override {
    r_.responders.push_back(r_.nextTransaction);
    return r_.nextTransaction++;
  }
  // Takes ownership of the message, so a test can still inspect it after the stream that sent it
  // has released its core.
  void queueConnectionCommand(std::unique_ptr<media::RtmpMessage> message) override {
    r_.connectionCommands.push_back(std::move(message));
  }

 private:
  std::shared_ptr<ServerRecord> keep_;
  ServerRecord& r_;
};

class RtmpStreamSourceTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  void SetUp() override {
    ApiMessagesTest::SetUp();
    // Must be set before a stream is made: the factory lambda captures nothing and reads this
    // global each time it creates a link.
    gServer = serverRecord;
    oldFactory = media::NetStreamObject::setServerLinkFactory(
        [](ScriptObject*, media::NetStreamObject&) -> std::unique_ptr<media::NetStreamConnection> {
          return std::make_unique<RecordingLink>(gServer);
        });
  }
  // Undoes SetUp: the previous factory comes back first, so no further link is made by the lambda,
  // and the global reference is dropped last, after the base class has torn down. Links still
  // alive at that point hold their own reference to the record.
  void TearDown() override {
    media::NetStreamObject::setServerLinkFactory(oldFactory);
    ApiMessagesTest::TearDown();
    gServer.reset();
  }

  /// A stream on a connected server connection, its id 1 bound.
  ScriptValue serverStream(uint32_t objectEncoding = 0) {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(int32_t(objectEncoding)));
    test_netstream::markRtmpConnected(nc, str("rtmp://127.0.0.1/vod"));
    ScriptValue ns = make(abc_apilib::kClass_NetStream, {nc});
    media::bindServerStreamId(coreOf(ns), 1);
    return ns;
  }
  static media::NetStreamObject* objectOf(ScriptValue ns) {
    return static_cast<media::NetStreamObject*>(valueObject(ns));
  }
  // Dereferences without a check, so it may be used only while the stream still has its core, not
  // after releaseCore().
  static media::NetStreamCore& coreOf(ScriptValue ns) { return *objectOf(ns)->streamCore(); }
  /// Every command the stream queued on its data and command channel since
  /// the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    // An unscheduled channel also gives an empty list, so an empty result means that nothing can
    // be read, whether or not a channel exists.
    if (!server.channels[2]) return out;
    while (std::unique_ptr<media::RtmpMessage> m = server.channels[2]->pop()) {
      EXPECT_EQ(m->streamId(), 1u);
      EXPECT_EQ(m->timestamp(), 1234u);
      out.push_back(commandText(*m));
    }
    return out;
  }
  /// Records the code (and description) of every netStatus event of `ns`.
  void record(ScriptValue ns, std::vector<std::string>* heard) {
    call(ns, "addEventListener", {s("netStatus"), listener([this, heard](ScriptValue e) {
           ScriptValue info = get(e, "info");
           std::string line = text(get(info, "code"));
           ScriptValue d = optional(info, "description");
           if (!isUndefinedValue(d)) line += " " + text(d);
           heard->push_back(line);
         })});
  }
  /// A command message from the server to stream 1.
  static std::unique_ptr<media::RtmpMessage> fromServer(const std::vector<uint8_t>& body, uint8_t type = 20) {
    auto m = media::RtmpMessage::create(type, uint32_t(body.size()), 0, 1);
    EXPECT_TRUE(m->setLength(uint32_t(body.size())));
    std::memcpy(m->payload(), body.data(), body.size());
    return m;
  }
  /// `seconds` of video (one key picture every 100 ms) as the server sends it.
  static void fillBuffer(media::NetStreamCore& c, uint32_t fromMs, uint32_t toMs) {
    for (uint32_t t = fromMs; t < toMs; t += 100) {
      auto m = media::RtmpMessage::create(9, 2, t, 1);
      EXPECT_TRUE(m->setLength(2));
      m->payload()[0] = 0x12;  // key picture, Sorenson
      m->payload()[1] = 0;
      c.queueMessage(std::move(m), false);
    }
  }
  /// A buffered stream of a recorded server stream, playing.
  void playRecorded(ScriptValue ns, double bufferSeconds) {
    media::NetStreamCore& c = coreOf(ns);
    set(ns, "bufferTime", doubleToValue(core, bufferSeconds));
    call(ns, "play", {s("clip")});
    c.streamBegin(false);
    // The play queue's fields are changed under its lock, which is held until this function
    // returns.
    ScopedCriticalSection hold(c.playQueue().lock);
    c.playQueue().serverStream = 1;
  }

  std::shared_ptr<ServerRecord> serverRecord = std::make_shared<ServerRecord>();
  // Initialized from the member above, so the two must stay in this order. Each test gets a new
  // fixture and with it an empty record.
  ServerRecord& server = *serverRecord;
  media::NetStreamObject::ServerLinkFactory oldFactory = nullptr;
};

/// AMF0 body helpers for the server's messages.
struct Amf0Body {
  std::vector<uint8_t> b;
  // Marker 2, a 16-bit length with the high byte first, then the bytes without a terminator:
  // "clip" becomes 2, 0, 4, c, l, i, p. Only the low 16 bits of the length are written, so the
  // text must stay under 65536 bytes.
  Amf0Body& str(const std::string& t) {
    b.push_back(2);
    b.push_back(uint8_t(t.size() >> 8));
    b.push_back(uint8_t(t.size()));
    b.insert(b.end(), t.begin(), t.end());
    return *this;
  }
  // Marker 0 and then the eight bytes of the double, highest first. Shifting the bit pattern makes
  // the result independent of the host's byte order: 5 gives 0x40, 0x14 and six zero bytes.
  Amf0Body& num(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    b.push_back(0);
    for (int i = 7; i >= 0; --i) b.push_back(uint8_t(bits >> (8 * i)));
    return *this;
  }
  Amf0Body& null() {
    b.push_back(5);
    return *this;
  }
  // Member names are written with their length but without a type marker, while the values go
  // through str() and carry one. Only string values are therefore possible.
  Amf0Body& object(std::initializer_list<std::pair<const char*, const char*>> members) {
    b.push_back(3);
    for (const auto& [k, v] : members) {
      const std::string key = k;
      b.push_back(uint8_t(key.size() >> 8));
      b.push_back(uint8_t(key.size()));
      b.insert(b.end(), key.begin(), key.end());
      str(v);
    }
    // An empty name of length 0 followed by marker 9 ends the object.
    b.push_back(0);
    b.push_back(0);
    b.push_back(9);
    return *this;
  }
};

TEST_F(RtmpStreamSourceTest, TheServersIdForTheStreamTellsTheServerItsBufferTime) {
  inside([&] {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    test_netstream::markRtmpConnected(nc, str("rtmp://127.0.0.1/vod"));
    ScriptValue ns = make(abc_apilib::kClass_NetStream, {nc});
    set(ns, "bufferTime", doubleToValue(core, 2));
    // Drops whatever was sent while the stream was being set up, so the count below covers only
    // the message caused by binding the id.
    server.controls.clear();
    media::bindServerStreamId(coreOf(ns), 7);
    ASSERT_EQ(server.controls.size(), 1u);
    // The buffer length control message: the type 3 in two bytes, the stream id 7 in four, and the
    // buffer time of 2 s in milliseconds, 2000 or 0x07D0, in four.
    EXPECT_EQ(server.controls[0], (std::vector<uint8_t>{0, 3, 0, 0, 0, 7, 0, 0, 0x07, 0xD0}));
  });
}

TEST_F(RtmpStreamSourceTest, PlayGoesToTheServerWithItsValuesAndAnyCaseOfItsName) {
  inside([&] {
    ScriptValue ns = serverStream();
    call(ns, "play", {s("clip"), doubleToValue(core, 1.5), doubleToValue(core, 2)});
    // Start and length are given in seconds and sent in milliseconds, 1.5 as 1500 and 2 as 2000.
    // The 0 after the name is the transaction number of a command that wants no answer.
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"play\"|0|null|\"clip\"|1500|2000"}));
    EXPECT_STREQ(coreOf(ns).resourceName.text(), "clip");
    EXPECT_EQ(coreOf(ns).streamMode, 2u);
    // The call command in another case is the same play.
    ScriptValue args[4] = {ns, s("PLAY"), kNullObjectValue, s("other")};
    (void)media::dispatchNetStreamCommand(objectOf(ns), media::kCmdCall, args, 4);
    // The name is matched without regard to case but sent as the caller spelled it. Start and
    // length are absent because none were passed, so no defaults are filled in.
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"PLAY\"|0|null|\"other\""}));
    EXPECT_STREQ(coreOf(ns).resourceName.text(), "other");
  });
}

TEST_F(RtmpStreamSourceTest, AnAmf3ConnectionSendsType17WithALeadingZero) {
  inside([&] {
    ScriptValue ns = serverStream(3);
    call(ns, "play", {s("clip")});
    // Popped directly instead of through sent(), because commandText() would hide the message type
    // and the leading byte that are checked here.
    std::unique_ptr<media::RtmpMessage> m = server.channels[2]->pop();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), 17);
    EXPECT_EQ(m->payload()[0], 0);
    EXPECT_EQ(commandText(*m), "\"play\"|0|null|\"clip\"");
  });
}

TEST_F(RtmpStreamSourceTest, CommandsNoSourceTakesGoOutWithTheResponderTransaction) {
  inside([&] {
    ScriptValue ns = serverStream();
    ScriptValue responder = make(abc_apilib::kClass_Responder, {method([](const std::vector<ScriptValue>&) { return kUndefinedValue; })});
    // The dispatcher's argument order: the stream, the command name, the responder or null, then
    // the values to send.
    ScriptValue args[5] = {ns, s("echo"), responder, s("a"), intToValue(4)};
    (void)media::dispatchNetStreamCommand(objectOf(ns), media::kCmdCall, args, 5);
    ScriptValue plain[4] = {ns, s("receiveVideo"), kNullObjectValue, kFalseValue};
    (void)media::dispatchNetStreamCommand(objectOf(ns), media::kCmdCall, plain, 4);
    // The responder turns into the transaction number 2 that the link handed out, and the null
    // responder into 0. Both commands keep the order in which they were dispatched.
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"echo\"|2|null|\"a\"|4", "\"receiveVideo\"|0|null|false"}));
  });
}

// One transition with its start and length in seconds, and the single command the server should
// hear for it.
struct Play2Row {
  const char* transition;
  double start, len;
  const char* expected;
};

// Each transition ends up as an ordinary "play". Real times are converted, so 3 becomes 3000 and
// 10 becomes 10000. An append is told apart from a reset by a trailing false, and a stop sends
// false in place of the name.
TEST_F(RtmpStreamSourceTest, Play2RewritesIntoPlay) {
  const Play2Row rows[] = {
      // The options' defaults, -2 and -1, are codes and go as they are.
      {"Reset", -2, -1, "\"play\"|0|null|\"clip\"|-2|-1"},
      {"reset", 3, -1, "\"play\"|0|null|\"clip\"|3000|-1"},
      {"append", 10, 5, "\"play\"|0|null|\"clip\"|10000|5000|false"},
      {"stop", -2, -1, "\"play\"|0|null|false"},
      // Nothing buffered and no time yet: a resume is a plain play.
      {"resume", -2, -1, "\"play\"|0|null|\"clip\"|-2|-1"},
  };
  inside([&] {
    for (const Play2Row& row : rows) {
      SCOPED_TRACE(row.transition);
      // A new stream for each row, so that no buffer, time or play state of the previous
      // transition can influence the next. Its channel takes over slot 2 of the shared record.
      ScriptValue ns = serverStream();
      ScriptValue options = make(abc_apilib::kClass_NetStreamPlayOptions);
      set(options, "streamName", s("clip"));
      set(options, "transition", s(row.transition));
      set(options, "start", doubleToValue(core, row.start));
      set(options, "len", doubleToValue(core, row.len));
      call(ns, "play2", {options});
      EXPECT_EQ(sent(), (std::vector<std::string>{row.expected}));
    }
  });
}

TEST_F(RtmpStreamSourceTest, Play2SwitchOffsetsFollowTheBufferOrFail) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    c.timeSeconds = 8;
    ScriptValue options = make(abc_apilib::kClass_NetStreamPlayOptions);
    set(options, "streamName", s("clip"));
    set(options, "transition", s("switch"));
    set(options, "offset", doubleToValue(core, 5));
    // Offset 5 lies before the current time 8, so the switch is refused on the spot: the script
    // gets a failure with its reason and the server hears nothing.
    call(ns, "play2", {options});
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "NetStream.Play.Failed Switch offset is earlier than current stream time"}));
    // A negative offset: the buffered time (at most 3 s) past the later of
    // the time and the newest fed sample.
    playRecorded(ns, 10);
    (void)sent();
    fillBuffer(c, 10000, 12100);
    c.timeSeconds = 10;
    // The newest fed sample, 12 s, is later than the stream time of 10 s, so it is the base.
    // Adding the 2 s still buffered, which is below the cap of 3 s, gives the offset 14.
    c.lastVideoFedMs = 12000;
    ASSERT_EQ(c.playQueue().bufferLength(true), 2000u);
    set(options, "offset", doubleToValue(core, -1));
    call(ns, "play2", {options});
    // The computed offset is written back into the script's own options object, replacing the -1.
    EXPECT_EQ(valueToNumber(get(options, "offset")), 14);
    const std::vector<std::string> out = sent();
    ASSERT_EQ(out.size(), 1u);
    // Only parts of the text are searched for, so the test does not depend on the order or the
    // full set of members in the sent object.
    EXPECT_NE(out[0].find("\"play2\"|0|null|{"), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("transition=\"switch\""), std::string::npos) << out[0];
    ScopedCriticalSection hold(c.playQueue().lock);
    EXPECT_EQ(c.playQueue().switchInProgress, 1);
  });
}

TEST_F(RtmpStreamSourceTest, PausingAServerStreamKeepsItSendingUntilTheBufferIsFull) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    playRecorded(ns, 10);
    (void)sent();
    fillBuffer(c, 0, 30000);
    c.timeSeconds = 1;
    call(ns, "pause");
    // A raw pause only informs the server and carries the stream time, 1 s as 1000. With about 30
    // s buffered the server may go on sending.
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"pauseRaw\"|0|null|true|1000"}));
    // asRtmpSource() is checked for null before use, since the stream holds its source through the
    // general type.
    auto* source = c.streamSource->asRtmpSource();
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->pausedRaw);
    // The service pauses the server once 60 s are buffered.
    c.streamSource->service();
    EXPECT_TRUE(sent().empty());
    // Continues where the first fill ended, so the buffer now reaches from 0 to 60900 ms and
    // passes the 60 s limit at the next service call.
    fillBuffer(c, 30000, 61000);
    c.streamSource->service();
    const std::vector<std::string> out = sent();
    ASSERT_EQ(out.size(), 1u);
    // Searching backwards from position 0 makes this a test of the beginning only; the time that
    // ends the command is left open.
    EXPECT_EQ(out[0].rfind("\"pause\"|0|null|true|", 0), 0u) << out[0];
    // The real pause replaces the raw one, so the flag is cleared and later service calls have no
    // raw pause left to convert.
    EXPECT_FALSE(source->pausedRaw);
    ScopedCriticalSection hold(c.playQueue().lock);
    // The script has already paused, so the server's notice for this second, internal pause must
    // not reach it. The counter marks one such notice to be dropped when it arrives.
    EXPECT_EQ(c.playQueue().pauseNoticesToSwallow, 1u);
  });
}

TEST_F(RtmpStreamSourceTest, LeavingTheBufferWhilePausedRawPausesTheServer) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    playRecorded(ns, 10);
    (void)sent();
    fillBuffer(c, 0, 30000);
    call(ns, "pause");
    EXPECT_EQ(sent().size(), 1u);  // pauseRaw
    set(ns, "bufferTime", doubleToValue(core, 0));
    // The raw pause was already drained above, so the one command found here comes from the change
    // of the buffer time.
    const std::vector<std::string> out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("\"pause\"|0|null|true|", 0), 0u) << out[0];
    EXPECT_FALSE(c.streamSource->asRtmpSource()->pausedRaw);
  });
}

TEST_F(RtmpStreamSourceTest, PausingWithAHugeBufferPausesTheServerAtOnce) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    playRecorded(ns, 10);
    (void)sent();
    fillBuffer(c, 0, 700000);
    // The fill ends at 699900 ms, past the limit of 600 s above which the raw pause is skipped and
    // "pause" is sent straight away.
    ASSERT_GT(c.playQueue().bufferLength(true), 600000u);
    call(ns, "pause");
    const std::vector<std::string> out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "\"pause\"|0|null|true|0");
  });
}

TEST_F(RtmpStreamSourceTest, ASeekInsideTheBufferSendsSeekRawOnly) {
  inside([&] {
    // Seeking inside the buffer takes both this capability of the server and the stream's own
    // inBufferSeek property.
    server.capabilities = media::NetStreamConnection::kInBufferSeek;
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    set(ns, "inBufferSeek", kTrueValue);
    playRecorded(ns, 10);
    (void)sent();
    fillBuffer(c, 0, 8000);
    // The buffer covers 0 to 7900 ms, so 4 s lies inside it. The server is told with "seekRaw" and
    // gets no "seek", which is why the whole list is compared.
    call(ns, "seek", {doubleToValue(core, 4)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"seekRaw\"|0|null|4000"}));
    // Outside the buffer the server seeks.
    call(ns, "seek", {doubleToValue(core, 30)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"seek\"|0|null|30000"}));
  });
}

// A step inside the buffer is an in-buffer seek to the picture it finds:
// the server hears "seekRaw" with that picture's time, which the step's own
// record carries in place of the frame count.
TEST_F(RtmpStreamSourceTest, AStepInsideTheBufferSendsSeekRawWithItsTarget) {
  inside([&] {
    server.capabilities = media::NetStreamConnection::kInBufferSeek;
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    set(ns, "inBufferSeek", kTrueValue);
    set(ns, "backBufferTime", intToValue(30));
    playRecorded(ns, 10);
    (void)sent();
    fillBuffer(c, 0, 12000);
    ASSERT_TRUE(c.detectFormats());
    // Five pictures were fed and the last of them is on screen.
    for (int i = 0; i < 5; i++) {
      // Moves the pictures at 0, 100, 200, 300 and 400 ms from the queue to the played ones, as
      // feeding them would. The picture at 500 ms is then the next in the queue.
      std::unique_ptr<media::RtmpMessage> fed = c.playQueue().popFront(media::MessageChannel::kVideo);
      ASSERT_TRUE(fed);
      c.playQueue().keepPlayed(*fed);
    }
    // Names the picture on screen. Three steps of 100 ms onward from 400 give the target 700.
    c.lastFrameMs = 400;
    const int64_t target = c.playQueue().stepTarget(3);
    ASSERT_EQ(target, 700);
    call(ns, "step", {intToValue(3)});
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"seekRaw\"|0|null|" + std::to_string(target)}));
    EXPECT_TRUE(c.completionPending);
    EXPECT_TRUE(c.completionIsStep);
    EXPECT_EQ(c.completionTargetMs, int32_t(target));
  });
}

TEST_F(RtmpStreamSourceTest, AStreamBeingDestroyedClosesAndDeletesItsServerStream) {
  inside([&] {
    ScriptValue ns = serverStream();
    call(ns, "play", {s("clip")});
    (void)sent();
    // Both commands go out through the connection rather than the stream's channel, so they do not
    // depend on a stream that is going away.
    objectOf(ns)->releaseCore();
    ASSERT_EQ(server.connectionCommands.size(), 2u);
    EXPECT_EQ(commandText(*server.connectionCommands[0]), "\"closeStream\"|0|null");
    // "closeStream" is addressed to the stream itself, id 1. "deleteStream" goes to the
    // connection, id 0, and names the stream in its argument; it has to come second, after the
    // stream is closed.
    EXPECT_EQ(server.connectionCommands[0]->streamId(), 1u);
    EXPECT_EQ(commandText(*server.connectionCommands[1]), "\"deleteStream\"|0|null|1");
    EXPECT_EQ(server.connectionCommands[1]->streamId(), 0u);
  });
}

TEST_F(RtmpStreamSourceTest, ClosingSendsCloseStreamOnTheStreamsChannel) {
  inside([&] {
    ScriptValue ns = serverStream();
    call(ns, "play", {s("clip")});
    (void)sent();
    call(ns, "close");
    // A script's close keeps the stream object, so the command uses the stream's own channel and
    // no "deleteStream" follows on the connection.
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"closeStream\"|0|null"}));
    EXPECT_TRUE(server.connectionCommands.empty());
  });
}

TEST_F(RtmpStreamSourceTest, StatusReportsReachScriptsAndTheSourcesPauseNoticeIsSwallowed) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    playRecorded(ns, 10);
    auto status = [&](const char* code, const char* details) {
      Amf0Body b;
      b.str("onStatus").num(0).null().object({{"level", "status"}, {"code", code}, {"description", "d"},
                                              {"details", details}});
      c.handleCommandMessage(*fromServer(b.b));
    };
    status("NetStream.Play.Reset", "clip");
    status("NetStream.Play.Start", "clip2");
    // The "details" member of a start report becomes the stream's resource name, so a name the
    // server changed replaces the one that was played.
    EXPECT_STREQ(c.resourceName.text(), "clip2");
    {
      ScopedCriticalSection hold(c.playQueue().lock);
      c.playQueue().pauseNoticesToSwallow = 1;
    }
    status("NetStream.Pause.Notify", "clip2");
    status("NetStream.Unpause.Notify", "clip2");
    status("NetStream.Pause.Notify", "clip2");
    // Of the three pause and unpause notices only one is heard: the counter of 1 uses up a pause
    // notice, and the unpause is not passed on to the script either.
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Play.Reset d", "NetStream.Play.Start d",
                                               "NetStream.Pause.Notify d"}));
    // Bodies with fewer than three values or no name are dropped.
    c.handleCommandMessage(*fromServer(Amf0Body().str("onStatus").num(0).b));
    // Has the three values needed, but the first is a number, so there is no command name.
    c.handleCommandMessage(*fromServer(Amf0Body().num(1).num(0).null().b));
    // An AMF3 command needs an AMF3 connection.
    c.handleCommandMessage(*fromServer(Amf0Body().str("onStatus").num(0).null().b, 17));
    EXPECT_EQ(heard.size(), 3u);
  });
}

TEST_F(RtmpStreamSourceTest, ServerCallsOfClientMethodsAreAnswered) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    ScriptValue client = object();
    std::vector<std::string> calls;
    set(client, "hello", method([&](const std::vector<ScriptValue>& args) {
          // The function receives only the values after the transaction number and the null, so
          // args[0] is the first real argument.
          calls.push_back(args.empty() ? "" : text(args[0]));
          return s("there");
        }));
    set(ns, "client", client);
    c.handleCommandMessage(*fromServer(Amf0Body().str("hello").num(5).null().str("you").b));
    c.handleCommandMessage(*fromServer(Amf0Body().str("hello").num(0).null().str("again").b));
    c.handleCommandMessage(*fromServer(Amf0Body().str("missing").num(6).null().b));
    // A transaction id no 32-bit id holds asks for no answer.
    c.handleCommandMessage(*fromServer(Amf0Body().str("hello").num(1e300).null().str("far").b));
    // A negative number is treated the same way: the method still runs, as the list of calls
    // shows, but no "_result" is sent.
    c.handleCommandMessage(*fromServer(Amf0Body().str("hello").num(-1).null().str("below").b));
    EXPECT_EQ(calls, (std::vector<std::string>{"you", "again", "far", "below"}));
    // The answers repeat the server's transaction numbers, 5 for the result and 6 for the missing
    // method. The call with transaction 0 ran without an answer.
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          "\"_result\"|5|null|\"there\"",
                          "\"_error\"|6|null|{code=\"NetConnection.Call.Failed\",level=\"error\"}"}));
  });
}

TEST_F(RtmpStreamSourceTest, AGroupStreamWithoutAGroupLayerFailsToPlayANameAndSendsNothing) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    // Turns the bound server stream into a group stream; the "G:" at the front is the form of a
    // group specifier.
    c.peerSpec = PryleString("G:0101");
    std::vector<std::string> heard;
    record(ns, &heard);
    call(ns, "play", {s("clip")});
    ScriptValue stop[4] = {ns, s("play"), kNullObjectValue, kFalseValue};
    (void)media::dispatchNetStreamCommand(objectOf(ns), media::kCmdCall, stop, 4);
    EXPECT_TRUE(sent().empty());
    // One entry for two commands: playing a name reports the failure, while play with false, which
    // stops, neither fails nor sends.
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Play.Failed"}));
  });
}

struct ServerCommandRow {
  const char* member;
  // A function rather than ready values, because making a number needs the VM core, which is
  // handed in when the row is run inside the player.
  std::function<std::vector<ScriptValue>(VmCore*)> args;
  const char* expected;
};

TEST_F(RtmpStreamSourceTest, ReceiveAndCallMembersSendTheirCommandToTheServer) {
  const ServerCommandRow rows[] = {
      {"receiveAudio", [](VmCore*) { return std::vector<ScriptValue>{kFalseValue}; }, "\"receiveAudio\"|0|null|false"},
      {"receiveVideo", [](VmCore*) { return std::vector<ScriptValue>{kTrueValue}; }, "\"receiveVideo\"|0|null|true"},
      // A frame rate rides on the on/off command.
      {"receiveVideoFPS", [](VmCore* vm) { return std::vector<ScriptValue>{doubleToValue(vm, 12.5)}; },
       "\"receiveVideo\"|0|null|12.5"},
  };
  inside([&] {
    ScriptValue ns = serverStream();
    (void)sent();
    for (const ServerCommandRow& row : rows) {
      SCOPED_TRACE(row.member);
      std::vector<ScriptValue> a = row.args(core);
      call(ns, row.member, {a[0]});
      EXPECT_EQ(sent(), (std::vector<std::string>{row.expected}));
    }
    // The member takes the stream itself as its first argument, followed by the name, the
    // responder and the values, the same order as the dispatcher's array.
    call(ns, "call", {ns, s("echo"), kNullObjectValue, s("a"), intToValue(4), kTrueValue});
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"echo\"|0|null|\"a\"|4|true"}));
    ScriptValue responder =
        make(abc_apilib::kClass_Responder, {method([](const std::vector<ScriptValue>&) { return kUndefinedValue; })});
    call(ns, "call", {ns, s("echo"), responder});
    // Still the first number, 2, because the earlier commands had no responder and took none.
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"echo\"|2|null"}));
    // The call member hands play to the stream source as play itself does.
    call(ns, "call", {ns, s("play"), kNullObjectValue, s("clip")});
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"play\"|0|null|\"clip\""}));
    EXPECT_EQ(coreOf(ns).streamMode, 2u);
  });
}

TEST_F(RtmpStreamSourceTest, AttachingToNoConnectionRaises1009AndAnotherConnectionIsAskedForAStream) {
  inside([&] {
    ScriptValue ns = serverStream();
    ScriptObject* before = objectOf(ns)->connection();
    // Only the first 11 characters are compared, the length of "Error #1009", so the wording of
    // the message is left open.
    EXPECT_EQ(thrown([&] { call(ns, "attach", {kNullObjectValue}); }).substr(0, 11), "Error #1009");
    ScriptValue other = make(abc_apilib::kClass_NetConnection);
    test_netstream::markRtmpConnected(other, str("rtmp://127.0.0.1/vod"));
    // A server that does not let streams move keeps the stream where it is.
    EXPECT_EQ(thrown([&] { call(ns, "attach", {other}); }), "");
    EXPECT_EQ(objectOf(ns)->connection(), before);
    EXPECT_EQ(coreOf(ns).streamId, 1u);
    call(ns, "receiveAudio", {kTrueValue});
    // The command still arrives with id 1, which sent() checks, so the refused move left the
    // stream usable on its old connection.
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"receiveAudio\"|0|null|true"}));
  });
}

TEST_F(RtmpStreamSourceTest, AStreamMovesToAnotherConnectionWhenTheServerLetsIt) {
  inside([&] {
    server.capabilities = media::NetStreamConnection::kCanAttach;
    ScriptValue ns = serverStream();
    call(ns, "play", {s("clip")});
    (void)sent();
    ScriptValue other = make(abc_apilib::kClass_NetConnection);
    test_netstream::markRtmpConnected(other, str("rtmp://127.0.0.1/vod"));
    EXPECT_EQ(thrown([&] { call(ns, "attach", {other}); }), "");
    EXPECT_EQ(objectOf(ns)->connection(), valueObject(other));
    // It waits for the new connection's id for it, keeping what it plays.
    EXPECT_EQ(coreOf(ns).streamId, 0u);
    EXPECT_EQ(coreOf(ns).streamMode, 2u);
    EXPECT_STREQ(coreOf(ns).uri.text(), "rtmp://127.0.0.1/vod");
    // Plays the part of the new server naming the stream. Without it the id would stay 0, and the
    // check for id 1 in sent() would fail.
    media::bindServerStreamId(coreOf(ns), 1);
    call(ns, "receiveAudio", {kFalseValue});
    // A single command in the list shows that neither the move nor the new id repeats the "play".
    EXPECT_EQ(sent(), (std::vector<std::string>{"\"receiveAudio\"|0|null|false"}));
  });
}

// A paused stream moved to another connection asks its new server to pause
// as soon as that server names the stream.
TEST_F(RtmpStreamSourceTest, APausedStreamMovedToAnotherConnectionPausesItsNewServer) {
  inside([&] {
    server.capabilities = media::NetStreamConnection::kCanAttach;
    ScriptValue ns = serverStream();
    call(ns, "play", {s("clip")});
    call(ns, "pause");
    ASSERT_TRUE(coreOf(ns).paused);
    (void)sent();
    ScriptValue other = make(abc_apilib::kClass_NetConnection);
    test_netstream::markRtmpConnected(other, str("rtmp://127.0.0.1/vod"));
    // The pause is queued during the move, before the stream has an id again. The messages are
    // therefore popped directly below, as sent() would insist on id 1.
    EXPECT_EQ(thrown([&] { call(ns, "attach", {other}); }), "");
    // (The connection's writer stamps the new id on what waited for it.)
    std::vector<std::string> out;
    while (std::unique_ptr<media::RtmpMessage> m = server.channels[2]->pop()) out.push_back(commandText(*m));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("\"pause\"|0|null|true|", 0), 0u) << out[0];
  });
}

// The flag a transmission's stop and start carry says whether the stream is
// held: by the script's pause, or by the player in the background.
TEST_F(RtmpStreamSourceTest, ATransmitStopInTheBackgroundTellsTheServerTheStreamIsHeld) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    playRecorded(ns, 10);
    (void)sent();
    media::StreamSource* source = c.streamSource;
    ASSERT_TRUE(source->asRtmpSource());
    // False stops the transmission and true starts it. This first pair runs with the stream
    // neither paused nor in the background, so both commands carry false.
    source->restartEngine(false);
    source->restartEngine(true);
    c.player()->onPlayerEvent(Player::kEventBackground);
    ASSERT_TRUE(c.suspended);
    source->restartEngine(false);
    // The player returns to the foreground before the restart, so the last "startTransmit" carries
    // false although the stop before it carried true.
    c.player()->onPlayerEvent(Player::kEventForeground);
    ASSERT_FALSE(c.suspended);
    source->restartEngine(true);
    const std::vector<std::string> out = sent();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].rfind("\"stopTransmit\"|0|null|false|", 0), 0u) << out[0];
    EXPECT_EQ(out[1].rfind("\"startTransmit\"|0|null|false|", 0), 0u) << out[1];
    EXPECT_EQ(out[2].rfind("\"stopTransmit\"|0|null|true|", 0), 0u) << out[2];
    EXPECT_EQ(out[3].rfind("\"startTransmit\"|0|null|false|", 0), 0u) << out[3];
  });
}

TEST_F(RtmpStreamSourceTest, OnStatusDispatchesAStatusEventAndPeersAreAccepted) {
  inside([&] {
    ScriptValue ns = serverStream();
    std::vector<std::string> heard;
    // Listens for "status", not the "netStatus" used by record(). The line also takes in the two
    // event flags, so the result shows that the event neither bubbles nor can be cancelled.
    call(ns, "addEventListener", {s("status"), listener([this, &heard](ScriptValue e) {
           heard.push_back(text(get(e, "type")) + " " + text(get(get(e, "info"), "code")) + " " +
                           text(get(e, "bubbles")) + " " + text(get(e, "cancelable")));
         })});
    ScriptValue info = make(abc_apilib::kClass_NetStreamPlayOptions);  // any object with a member
    set(info, "code", s("NetStream.Failed"));
    call(ns, "onStatus", {info});
    EXPECT_EQ(heard, (std::vector<std::string>{"status NetStream.Failed false false"}));
    EXPECT_EQ(call(ns, "onPeerConnect", {ns}), kTrueValue);
  });
}

}  // namespace
}  // namespace qz
