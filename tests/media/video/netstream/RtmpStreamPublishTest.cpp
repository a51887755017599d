// Publishing from a NetStream of a media server's connection as content
// drives it, over a connection link that keeps what the stream sends: the
// publish request and the server's answer, NetStream.send's data messages,
// the publish queue's media pulled through the stream's channels, the
// sample-access and StreamBegin messages, and the publish paths that need
// no server (a peer subscriber, direct connections, a group).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "media/video/containers/PublishMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/SendChannel.h"
#include "media/video/netstream/StreamTestText.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/legacy/LegacyObject.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz::publish_test {
namespace {

using test::inPlayer;

/// A message's body as text, past the marker of the AMF3 kinds.
std::string bodyText(const media::RtmpMessage& m) {
  // Types 15 and 17 carry one byte before a body that is otherwise read as AMF0, so the pointer
  // and the size both move by one. A message of these types must therefore hold at least one byte.
  const bool amf3 = m.type() == 17 || m.type() == 15;
  return test_netstream::Amf0Text(m.payload() + (amf3 ? 1 : 0), m.dataSize() - (amf3 ? 1 : 0)).all();
}

// Where the stream's channels are found once it has something to send. The pointers are borrowed
// from the stream's core, and a null slot means nothing is scheduled there. The tests read sound
// from slot 0, video from slot 1, and commands, data and control messages from slot 2.
struct ServerRecord {
  media::SendChannel* channels[4] = {};
};
// The link factory captures nothing, so it finds the running test's record through this pointer.
// It has to be set before a stream is made on a connection.
ServerRecord* gServer = nullptr;

// A connected link with no socket behind it. It does not pull messages when a channel is
// scheduled; it notes the channel, and the test pulls later through `taken`, so a test decides
// when the "sender" catches up.
class RecordingLink final : public media::NetStreamConnection {
 public:
  explicit RecordingLink(ServerRecord& record) : r_(record) {}
  const char* url() const override { return "rtmp://127.0.0.1/live"; }
  bool isConnected() const override { return true; }
  bool isNullConnection() const override { return false; }
  uint32_t serverCapabilities() const override { return 0; }
  void queueControlMessage(const uint8_t*, uint32_t) override {}
  void wakeConnection() override {}
  void scheduleChannel(media::SendChannel& channel, int32_t index, int32_t) override {
    // A later schedule of the same index replaces the earlier one, so the record follows the
    // stream that scheduled last. A test that needs two publishing streams would need a record for
    // each.
    if (index >= 0 && index < 4) r_.channels[index] = &channel;
  }
  void unscheduleChannel(media::SendChannel& channel) override {
    // The slot is found by address because no index is given. Clearing it keeps `taken` from
    // reaching a channel whose stream has withdrawn it.
    for (auto*& c : r_.channels) {
      if (c == &channel) c = nullptr;
    }
  }
  // False leaves the status to the stream, whose netStatus listeners the tests read.
  bool onStreamStatus(media::NetStreamCore&, const media::StatusEvent&) override { return false; }
  void unlinkStream(media::NetStreamCore&) override {}
  // A fixed time, so nothing that depends on this clock advances by itself; the tests that need
  // time to pass move the player's clock instead.
  uint32_t clockMillis() override { return 1234; }

 private:
  ServerRecord& r_;
};


class RtmpStreamPublishTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  void SetUp() override {
    ApiMessagesTest::SetUp();
    // Set before the factory is installed, since the factory dereferences it for each link it
    // makes.
    gServer = &server;
    oldFactory = media::NetStreamObject::setServerLinkFactory(
        [](ScriptObject*, media::NetStreamObject&) -> std::unique_ptr<media::NetStreamConnection> {
          return std::make_unique<RecordingLink>(*gServer);
        });
  }
  void TearDown() override {
    // The factory is global to NetStreamObject, so the previous one goes back before the base
    // class tears down. The record is a member of the fixture and outlives this call, so links
    // that end during the teardown still refer to a live object.
    media::NetStreamObject::setServerLinkFactory(oldFactory);
    ApiMessagesTest::TearDown();
    gServer = nullptr;
  }
  /// A stream on a connected server connection, its id 1 bound.
  ScriptValue serverStream(uint32_t objectEncoding = 0) {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(int32_t(objectEncoding)));
    // Stands in for the connect handshake. The encoding is set before it, as a script sets
    // objectEncoding before it connects.
    test_netstream::markRtmpConnected(nc, str("rtmp://127.0.0.1/live"));
    ScriptValue ns = make(abc_apilib::kClass_NetStream, {nc});
    // Takes the place of the server's answer to createStream; messages sent from here on carry
    // stream id 1.
    media::bindServerStreamId(coreOf(ns), 1);
    return ns;
  }
  static media::NetStreamObject* objectOf(ScriptValue ns) {
    // An unchecked cast: `ns` must be a NetStream.
    return static_cast<media::NetStreamObject*>(valueObject(ns));
  }
  static media::NetStreamCore& coreOf(ScriptValue ns) { return *objectOf(ns)->streamCore(); }
  /// The call command (stream, name, null responder, values). The values
  /// stay on the stack, where the collector sees them.
  void callStream(ScriptValue ns, const char* name, std::initializer_list<ScriptValue> values) {
    // The first three slots are taken, so at most five values fit.
    ScriptValue args[8] = {ns, s(name), kNullObjectValue};
    uint32_t n = 3;
    for (ScriptValue v : values) args[n++] = v;
    (void)media::dispatchNetStreamCommand(objectOf(ns), media::kCmdCall, args, n);
  }
  /// NetStream.send with the handler name and values.
  void sendData(ScriptValue ns, std::initializer_list<ScriptValue> values) {
    // Unlike `callStream`, no stream, name or responder goes in front: the handler name is itself
    // the first value, and up to eight values fit.
    ScriptValue args[8] = {};
    uint32_t n = 0;
    for (ScriptValue v : values) args[n++] = v;
    (void)media::dispatchNetStreamCommand(objectOf(ns), media::kCmdSend, args, n);
  }
  /// Every message waiting on channel `i` (the publish queue's pulls for 0 and 1).
  std::vector<std::unique_ptr<media::RtmpMessage>> taken(int i) {
    std::vector<std::unique_ptr<media::RtmpMessage>> out;
    // A channel that was not scheduled gives an empty result, the same as one with nothing
    // waiting. Taking also consumes, so a second call sees just what was sent in between.
    if (!server.channels[i]) return out;
    while (std::unique_ptr<media::RtmpMessage> m = server.channels[i]->pop()) out.push_back(std::move(m));
    return out;
  }
  std::vector<std::string> sentTexts() {
    std::vector<std::string> out;
    // The message type comes first in the text, so an expectation tells a command (20) from a data
    // message (18) as well as checking the values.
    for (auto& m : taken(2)) out.push_back(std::to_string(m->type()) + " " + bodyText(*m));
    return out;
  }
  void record(ScriptValue ns, std::vector<std::string>* heard) {
    call(ns, "addEventListener", {s("netStatus"), listener([this, heard](ScriptValue e) {
           ScriptValue info = get(e, "info");
           std::string line = text(get(info, "code"));
           // The description is optional; without one the line is the bare code, with one it is
           // "code description".
           ScriptValue d = optional(info, "description");
           if (!isUndefinedValue(d)) line += " " + text(d);
           heard->push_back(line);
         })});
  }
  static std::unique_ptr<media::RtmpMessage> fromServer(const std::vector<uint8_t>& body) {
    // Type 20 is an AMF0 command, addressed to stream 1, the id `serverStream` binds.
    auto m = media::RtmpMessage::create(20, uint32_t(body.size()), 0, 1);
    std::memcpy(m->payload(), body.data(), body.size());
    return m;
  }
  static std::vector<uint8_t> onStatus(const std::string& code) {
    // The 0, 8 is the length of "onStatus" and the 0, 4 further down that of "code"; a change to
    // either name must change its length too.
    std::vector<uint8_t> b = {2, 0, 8};
    const std::string name = "onStatus";
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 3, 0, 4});
    const std::string key = "code";
    b.insert(b.end(), key.begin(), key.end());
    b.push_back(2);
    // The length goes high byte first: "NetStream.Publish.Start" has 23 characters and is written
    // as 0, 23.
    b.push_back(uint8_t(code.size() >> 8));
    b.push_back(uint8_t(code.size()));
    b.insert(b.end(), code.begin(), code.end());
    b.insert(b.end(), {0, 0, 9});
    return b;
  }
  /// A Sorenson video message of `frameType` at `t`.
  static std::unique_ptr<media::RtmpMessage> video(uint32_t t, uint8_t frameType) {
    auto m = media::RtmpMessage::create(9, 2, t, 0);
    // The frame type fills the high four bits: 1, a keyframe, gives 0x12, and 2, an inter frame,
    // gives 0x22.
    m->payload()[0] = uint8_t(frameType << 4 | 2);
    m->payload()[1] = 0;
    return m;
  }

  // Fresh for each test, so no channel is carried over from the one before.
  ServerRecord server;
  media::NetStreamObject::ServerLinkFactory oldFactory = nullptr;
};

TEST_F(RtmpStreamPublishTest, PublishGoesToTheServerWhoseStartAndBadNameTheStreamHears) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    callStream(ns, "publish", {s("cam"), s("live")});
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"20 \"publish\"|0|null|\"cam\"|\"live\""}));
    // The stream counts as publishing as soon as the request is out, before the server answers;
    // Start then leaves the mode as it is.
    EXPECT_EQ(c.streamMode, 1u);
    // The answer is handed straight to the core, without a network step.
    c.handleCommandMessage(*fromServer(onStatus("NetStream.Publish.Start")));
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Publish.Start"}));
    EXPECT_EQ(c.streamMode, 1u);
    // A name the server refuses ends the publishing after the event.
    c.handleCommandMessage(*fromServer(onStatus("NetStream.Publish.BadName")));
    EXPECT_EQ(heard.back(), "NetStream.Publish.BadName");
    EXPECT_EQ(c.streamMode, 0u);
  });
}

TEST_F(RtmpStreamPublishTest, TheClassesPublishAndSendReachTheServerAsTheirCommandsSay) {
  inside([&] {
    ScriptValue ns = serverStream();
    // The type goes along only when it is a non-empty text.
    call(ns, "publish", {s("cam")});
    call(ns, "publish", {s("cam"), s("record")});
    call(ns, "publish", {s("cam"), s("")});
    // The empty type in the third call leaves the same message as no type at all.
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"20 \"publish\"|0|null|\"cam\"",
                                                     "20 \"publish\"|0|null|\"cam\"|\"record\"",
                                                     "20 \"publish\"|0|null|\"cam\""}));
    call(ns, "send", {s("onCue"), intToValue(5), s("x")});
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"18 \"onCue\"|5|\"x\""}));
  });
}

TEST_F(RtmpStreamPublishTest, SendWritesADataMessageOnlyWhilePublishing) {
  for (uint32_t encoding : {0u, 3u}) {
    SCOPED_TRACE(encoding);
    inside([&] {
      ScriptValue ns = serverStream(encoding);
      sendData(ns, {s("onCue"), intToValue(5)});
      // Before publish the data is dropped, not kept for later: the single message found further
      // down is the second send.
      EXPECT_TRUE(taken(2).empty());
      callStream(ns, "publish", {s("cam")});
      (void)taken(2);
      ScriptValue info = object();
      set(info, "name", s("mark"));
      sendData(ns, {s("onCue"), intToValue(5), info});
      std::vector<std::unique_ptr<media::RtmpMessage>> got = taken(2);
      ASSERT_EQ(got.size(), 1u);
      // Encoding 3 sends type 15, whose first byte is 0 and whose remaining body reads the same as
      // that of type 18.
      EXPECT_EQ(got[0]->type(), encoding == 3 ? 15 : 18);
      if (encoding == 3) {
        EXPECT_EQ(got[0]->payload()[0], 0);
      }
      EXPECT_EQ(bodyText(*got[0]), "\"onCue\"|5|{name=\"mark\"}");
      EXPECT_EQ(got[0]->streamId(), 1u);
    });
  }
}

TEST_F(RtmpStreamPublishTest, TheProducersMediaComesThroughThePublishQueueOnTheStreamsChannels) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    set(ns, "bufferTime", doubleToValue(core, 2));
    callStream(ns, "publish", {s("cam")});
    ASSERT_TRUE(c.publishQueue().isActive());
    EXPECT_EQ(c.publishQueue().streamId(), 1u);
    // Video waits for a keyframe; the queue holds what the sender did not take.
    c.sendStreamMessage(video(0, 2), 1, true);
    c.sendStreamMessage(video(40, 1), 1, true);
    c.sendStreamMessage(video(80, 2), 1, true);
    // The queue spans the two kept messages, from 40 to 80 ms: 0.04 s.
    EXPECT_DOUBLE_EQ(valueToNumber(get(ns, "bufferLength")), 0.04);
    // The two queued count in the video meter; the one dropped does not.
    EXPECT_DOUBLE_EQ(c.byteCount(9), 4);
    std::vector<std::unique_ptr<media::RtmpMessage>> got = taken(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->timestamp(), 40u);
    EXPECT_EQ(got[1]->timestamp(), 80u);
    // The messages were created with stream id 0; the stream's own id is put on them on the way
    // out.
    EXPECT_EQ(got[0]->streamId(), 1u);
    EXPECT_EQ(c.publishQueue().duration(), 0u);
    // With no buffer time the channel itself takes the message.
    set(ns, "bufferTime", doubleToValue(core, 0));
    c.sendStreamMessage(video(120, 2), 1, true);
    // Counted on the core's channel without a pull, which shows the message waits there and not in
    // the publish queue.
    EXPECT_EQ(c.sendChannels[1].count(), 1u);
  });
}

TEST_F(RtmpStreamPublishTest, APublishQueueThatFallsBehindReportsFullAndThenEmptyOncePerSecond) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    set(ns, "bufferTime", doubleToValue(core, 1));
    callStream(ns, "publish", {s("cam")});
    // 1.2 s of sound the sender has not taken: more than the buffer time.
    for (uint32_t t = 0; t <= 1200; t += 100) {
      // One message each 100 ms from 0 to 1200 makes 13, spanning 1.2 s against a buffer time of 1
      // s.
      auto m = media::RtmpMessage::create(8, 1, t, 0);
      m->payload()[0] = 0x22;
      c.sendStreamMessage(std::move(m), 0, true);
    }
    (void)c.service();
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Buffer.Full"}));
    // The sender takes it all: the queue ran empty, told no sooner than a
    // second after the last report.
    EXPECT_EQ(taken(0).size(), 13u);
    // Half a second after the Full report is too early, so the empty queue stays unreported; the
    // next 600 ms bring it to 1.1 s and the report is made.
    world.player().clock += 500;
    (void)c.service();
    EXPECT_EQ(heard.size(), 1u);
    world.player().clock += 600;
    (void)c.service();
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Buffer.Full", "NetStream.Buffer.Empty"}));
  });
}

TEST_F(RtmpStreamPublishTest, StreamBeginFollowsTheSampleAccessFlags) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    c.publishAudioSampleAccess = true;
    c.sendStreamBegin();
    std::vector<std::unique_ptr<media::RtmpMessage>> got = taken(2);
    // The access message has to come before StreamBegin. With just the audio flag set, it reads
    // true for sound and false for video.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->type(), 18);
    EXPECT_EQ(bodyText(*got[0]), "\"|RtmpSampleAccess\"|true|false");
    EXPECT_EQ(got[1]->type(), 4);
    ASSERT_EQ(got[1]->dataSize(), 6u);
    // The last four bytes are the stream id, 1, high byte first.
    EXPECT_EQ(std::vector<uint8_t>(got[1]->payload(), got[1]->payload() + 6), (std::vector<uint8_t>{0, 0, 0, 0, 0, 1}));
  });
}

TEST_F(RtmpStreamPublishTest, APeerSubscriberCannotPublish) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    // A peer spec turns the stream into a subscriber of that peer. The refusal is made locally:
    // the script hears Failed and no request goes out.
    c.peerSpec = "a1b2c3";
    callStream(ns, "publish", {s("cam")});
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Publish.Failed"}));
    EXPECT_TRUE(taken(2).empty());
    EXPECT_NE(c.streamMode, 1u);
  });
}

TEST_F(RtmpStreamPublishTest, DirectPublishingNamesTheStreamWithOneLeadingSlashAndSendsNothing) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    // From here publish is settled within the stream: an empty name is refused, a missing slash is
    // added, a present one is not doubled, and false unpublishes. The events name the stream
    // without the slash.
    c.directConnections = true;
    callStream(ns, "publish", {s("")});
    callStream(ns, "publish", {s("cam")});
    EXPECT_STREQ(c.publishName.text(), "/cam");
    callStream(ns, "publish", {s("/cam")});
    EXPECT_STREQ(c.publishName.text(), "/cam");
    callStream(ns, "publish", {kFalseValue});
    EXPECT_EQ(c.publishName.length(), 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Publish.BadName", "NetStream.Publish.Start cam is now published.",
                                               "NetStream.Publish.Start cam is now published.",
                                               "NetStream.Unpublish.Success cam is now unpublished."}));
    EXPECT_TRUE(taken(2).empty());
    // Closing a direct publisher unpublishes its name first.
    heard.clear();
    callStream(ns, "publish", {s("cam")});
    // No publish(false) comes first; close itself has to clear the name and report it.
    call(ns, "close");
    EXPECT_EQ(c.publishName.length(), 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Publish.Start cam is now published.",
                                               "NetStream.Unpublish.Success cam is now unpublished."}));
  });
}

TEST_F(RtmpStreamPublishTest, ClosingAPeerSubscriberStopsItsPlay) {
  inside([&] {
    ScriptValue ns = serverStream();
    std::vector<std::string> heard;
    record(ns, &heard);
    coreOf(ns).peerSpec = "a1b2c3";
    call(ns, "close");
    // The Stop is reported although no play was called: the peer spec alone is enough.
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Play.Stop"}));
  });
}

TEST_F(RtmpStreamPublishTest, AGroupStreamWithoutAGroupLayerRefusesEveryName) {
  inside([&] {
    ScriptValue ns = serverStream();
    media::NetStreamCore& c = coreOf(ns);
    std::vector<std::string> heard;
    record(ns, &heard);
    // The "G:" prefix marks a group, and so the answer is BadName where a plain peer spec gets
    // Failed. As no name was ever accepted, unpublishing reports NULL in its place.
    c.peerSpec = "G:0101";
    callStream(ns, "publish", {s("cam")});
    callStream(ns, "publish", {kFalseValue});
    EXPECT_EQ(heard, (std::vector<std::string>{"NetStream.Publish.BadName",
                                               "NetStream.Unpublish.Success NULL is now unpublished."}));
    EXPECT_TRUE(taken(2).empty());
  });
}

}  // namespace
}  // namespace qz::publish_test
