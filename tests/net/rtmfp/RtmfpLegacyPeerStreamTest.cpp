// The AS1/AS2 NetStream (native class 2101) on "rtmfp:" connections to the
// rendezvous server (its own process), driven through its dispatcher as the
// player calls it: a stream named by a peer ID plays that peer's stream
// published to direct connections (an ActionScript 3 publisher), and two
// streams named by a group specifier publish and play in their group. The
// statuses reach the AS1/AS2 objects' "onStatus", the data their handlers.
// Waits are the frame service up to a deadline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "media/video/netstream/LegacyNetStream.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/PeerStreamLink.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/GroupspecTestSupport.h"
#include "net/rtmfp/RendezvousTestSupport.h"
#include "net/rtmfp/RtmfpStreamTest.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::net::legacy_peer_stream_test {
namespace {

namespace lg = legacy;
using rtmfp::test::RendezvousServerProcess;

/// What the AS1/AS2 handlers heard: "who:code/level/description" of each
/// status, "who:say text" of each data call.
std::vector<std::string> gHeard;

std::string memberText(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name) {
  lg::LegacyValue v = lg::kLegacyUndefined;
  if (o) rt.getMemberByCString(o, name, &v);
  return rt.toText(v);
}

void heardStatus(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  lg::LegacyObject* info = call->argc > 0 ? rt.objectOfValue(call->args[0]) : nullptr;
  std::string line = memberText(rt, self, "who") + ":" + memberText(rt, info, "code") + "/" +
                     memberText(rt, info, "level");
  const std::string description = memberText(rt, info, "description");
  if (description != "undefined") line += "/" + description;
  gHeard.push_back(line);
}

void heardSay(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* self = rt.objectOfValue(call->thisValue);
  gHeard.push_back(memberText(rt, self, "who") + ":say " + (call->argc > 0 ? rt.toText(call->args[0]) : ""));
}

bool heard(const std::string& line) { return std::find(gHeard.begin(), gHeard.end(), line) != gHeard.end(); }

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

using rtmfp::test::bytesOf;
using rtmfp::test::groupspecOption;

class RtmfpLegacyPeerStreamTest : public rtmfp::test::RtmfpStreamTest {
 protected:
  void SetUp() override {
    RtmpPlayerTest::SetUp();
    gHeard.clear();
  }
  void TearDown() override {
    kept_.clear();
    deleteConnectionCores();
    gHeard.clear();
    ApiMessagesTest::TearDown();
  }
  /// Runs `body` in the legacy layer as code of web content.
  void inLegacy(const std::function<void(lg::LegacyRuntime&)>& body) {
    inside(
        [&] {
          lg::LegacyRuntime& rt = *world.player().legacyRuntime();
          lg::LegacyRuntime::ContextScope context(rt, world.player().currentSecurityContext());
          lg::LegacyRuntime::EntryScope entry(rt);
          installLegacyNetConnectionClass(rt);
          media::ensureLegacyNetStreamNatives();
          rt_ = &rt;
          body(rt);
          kept_.clear();
          rt_ = nullptr;
        },
        "http://games.example.com/play.swf");
  }
  lg::LegacyObject* named(const char* who) {
    lg::LegacyObject* o = rt_->newObject();
    kept_.emplace_back(o);
    o->setMemberByCString("who", rt_->string(who));
    lg::LegacyObject* status = rt_->newObject();
    status->setNativeFunction(&heardStatus);
    o->setMemberByCString("onStatus", rt_->fromObject(status));
    lg::LegacyObject* say = rt_->newObject();
    say->setNativeFunction(&heardSay);
    o->setMemberByCString("onSay", rt_->fromObject(say));
    return o;
  }
  /// An AS1/AS2 NetConnection connected to `url` whose "onStatus" records as `who`.
  lg::LegacyObject* legacyConnection(const std::string& url, const char* who) {
    lg::LegacyRuntime& rt = *rt_;
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "NetConnection", &cls);
    lg::LegacyObject* nc = named(who);
    rt.linkToGlobalClass(nc, "NetConnection");
    rt.callFunction(cls, rt.fromObject(nc), nullptr, 0, true);
    const lg::LegacyValue arg = rt.string(url);
    EXPECT_EQ(rt.callMethod(rt.fromObject(nc), "connect", &arg, 1), lg::kLegacyTrue);
    EXPECT_TRUE(netStepUntil([&] { return heard(std::string(who) + ":NetConnection.Connect.Success/status/Connection succeeded."); }))
        << joined(gHeard);
    return nc;
  }
  /// The command `index` of class 2101, called as the player calls it.
  lg::LegacyValue command(lg::LegacyObject* self, uint32_t index, std::vector<lg::LegacyValue> args) {
    lg::LegacyNativeCall call;
    call.runtime = rt_;
    call.argc = int32_t(args.size());
    call.args = args.data();
    call.thisValue = self ? rt_->fromObject(self) : lg::kLegacyUndefined;
    call.index = index;
    lg::legacyNativeDispatcher(media::kLegacyNetStreamClassId)(&call);
    return call.result;
  }
  /// A stream made by the construct command on `nc` with `peerId`, its object named `who`.
  lg::LegacyObject* stream(lg::LegacyObject* nc, const std::string& peerId, const char* who) {
    lg::LegacyObject* s = named(who);
    command(nullptr, media::kLegacyConstruct, {rt_->fromObject(s), rt_->fromObject(nc), rt_->string(peerId)});
    return s;
  }
  /// play, publish or another call (202) on `s` with `values`.
  void streamCall(lg::LegacyObject* s, const char* name, std::vector<lg::LegacyValue> values) {
    std::vector<lg::LegacyValue> args = {rt_->fromObject(s), rt_->string(name), lg::kLegacyNull};
    args.insert(args.end(), values.begin(), values.end());
    command(nullptr, media::kLegacyCall, args);
  }
  static RtmfpController* controllerOf(lg::LegacyObject* nc) { return netConnectionCoreOf(nc)->rtmfpController(); }
  ScriptValue streamClass() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetStream))); }

  lg::LegacyRuntime* rt_ = nullptr;
  std::vector<lg::LegacyObjectRef> kept_;
};

TEST_F(RtmfpLegacyPeerStreamTest, AStreamNamedByAPeerIdPlaysThatPeersDirectStream) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  inLegacy([&](lg::LegacyRuntime& rt) {
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    // The publisher: an ActionScript 3 stream to direct connections.
    std::vector<std::string> heardA, publisherHeard;
    ScriptValue ncA = connect(url, &heardA);
    ASSERT_TRUE(netStepUntil([&] { return !heardA.empty(); }));
    ASSERT_EQ(heardA.front(), "NetConnection.Connect.Success/status/Connection succeeded.");
    // An ActionScript 3 stream of a specifier the group layer cannot take fails at once too.
    // (Streams are held where the collector sees them: one collected first is named by nobody.)
    ScriptValue refused = make(abc_apilib::kClass_NetStream, {ncA, s("G:zz")});
    CollectorRoot holdRefused(world.player().collector(), &refused, sizeof refused, CollectorRoot::kStackLike);
    ASSERT_TRUE(isObjectValue(refused));
    ASSERT_TRUE(netStepUntil([&] {
      return std::find(heardA.begin(), heardA.end(), "NetStream.Connect.Failed/error") != heardA.end();
    })) << joined(heardA);
    ScriptValue publisher = make(abc_apilib::kClass_NetStream, {ncA, get(streamClass(), "DIRECT_CONNECTIONS")});
    CollectorRoot holdPublisher(world.player().collector(), &publisher, sizeof publisher, CollectorRoot::kStackLike);
    recordStatusLines(publisher, &publisherHeard);
    call(publisher, "publish", {s("live")});
    // The player: an AS1/AS2 stream on an AS1/AS2 connection, named by the publisher's peer ID.
    lg::LegacyObject* ncB = legacyConnection(url, "ncB");
    const std::string idA = coreOf(ncA)->rtmfpController()->nearIdText();
    ASSERT_TRUE(server.waitFor("connected " + idA));
    ASSERT_TRUE(server.waitFor("connected " + controllerOf(ncB)->nearIdText()));
    lg::LegacyObject* player = stream(ncB, idA, "player");
    media::NetStreamCore* core = media::legacyNetStreamCoreOf(player);
    ASSERT_NE(core, nullptr);
    auto* link = dynamic_cast<media::PeerStreamLink*>(core->connection);
    ASSERT_NE(link, nullptr) << "the stream kept the server's link";
    EXPECT_EQ(link->role(), media::PeerStreamLink::Role::kPlayer);
    EXPECT_STREQ(core->peerSpec.text(), idA.c_str());
    EXPECT_NE(core->streamId, 0u);
    EXPECT_EQ(rt.toText(command(player, media::kLegacyGetFarId, {})), idA);
    command(player, media::kCmdSetBufferTime, {rt.number(0)});
    streamCall(player, "play", {rt.string("live")});
    ASSERT_TRUE(frameUntil([&] { return heard("player:NetStream.Play.Start/status/Started playing live"); }))
        << joined(gHeard);
    EXPECT_TRUE(heard("player:NetStream.Play.Reset/status/Playing and resetting live")) << joined(gHeard);
    // The publisher's side took the AS1/AS2 player as its subscriber.
    EXPECT_EQ(valueToInt32(get(get(publisher, "peerStreams"), "length")), 1);
    EXPECT_TRUE(std::count(publisherHeard.begin(), publisherHeard.end(),
                           "NetStream.Play.Start/status/Started playing live") == 1)
        << joined(publisherHeard);

    // The publisher's data messages reach the AS1/AS2 object's handler in order.
    const std::vector<std::string> words = {"first", "second", "third", "fourth"};
    for (const std::string& w : words) call(publisher, "send", {s("onSay"), s(w.c_str())});
    auto said = [&] {
      std::vector<std::string> got;
      for (const std::string& h : gHeard)
        if (h.rfind("player:say ", 0) == 0) got.push_back(h.substr(11));
      return got;
    };
    ASSERT_TRUE(frameUntil([&] { return said().size() >= words.size(); })) << joined(gHeard);
    EXPECT_EQ(said(), words);

    // The player's own commands reach its subscriber on the publisher's side over the flows.
    ScriptValue subscriber = get(get(publisher, "peerStreams"), "0");
    CollectorRoot holdSubscriber(world.player().collector(), &subscriber, sizeof subscriber, CollectorRoot::kStackLike);
    ASSERT_TRUE(isObjectValue(subscriber));
    media::NetStreamCore* subscriberCore = static_cast<media::NetStreamObject*>(valueObject(subscriber))->streamCore();
    ASSERT_NE(subscriberCore, nullptr);
    ASSERT_TRUE(subscriberCore->receiveVideo);
    streamCall(player, "receiveVideo", {lg::kLegacyFalse});
    ASSERT_TRUE(frameUntil([&] { return !subscriberCore->receiveVideo; }));

    // The player closes: the publisher's connection hears its subscriber go.
    command(player, media::kCmdClose, {});
    ASSERT_TRUE(netStepUntil([&] {
      return std::find(heardA.begin(), heardA.end(), "NetStream.Connect.Closed/status") != heardA.end();
    })) << joined(heardA);
    EXPECT_EQ(coreOf(ncA)->rtmfpController()->peerStreamCount(), 0);

    // An AS1/AS2 stream to direct connections publishes on the peer link with
    // stream id 1 (its connection, having no ActionScript 3 object, takes no
    // subscribers).
    lg::LegacyObject* direct = stream(ncB, "directConnections", "direct");
    media::NetStreamCore* directCore = media::legacyNetStreamCoreOf(direct);
    ASSERT_NE(directCore, nullptr);
    auto* directLink = dynamic_cast<media::PeerStreamLink*>(directCore->connection);
    ASSERT_NE(directLink, nullptr);
    EXPECT_EQ(directLink->role(), media::PeerStreamLink::Role::kDirectPublisher);
    EXPECT_TRUE(directCore->directConnections);
    EXPECT_EQ(directCore->streamId, 1u);
    streamCall(direct, "publish", {rt.string("own")});
    EXPECT_TRUE(heard("direct:NetStream.Publish.Start/status/own is now published.")) << joined(gHeard);
    command(direct, media::kCmdClose, {});
    EXPECT_TRUE(heard("direct:NetStream.Unpublish.Success/status/own is now unpublished.")) << joined(gHeard);
    call(ncA, "close");
    (void)rt.callMethod(rt.fromObject(ncB), "close", nullptr, 0);
  });
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(RtmfpLegacyPeerStreamTest, TwoStreamsNamedByAGroupSpecifierPublishAndPlayInTheirGroup) {
  RendezvousServerProcess server(QZ_RTMFP_RENDEZVOUS);
  ASSERT_NE(server.port(), 0);
  inLegacy([&](lg::LegacyRuntime& rt) {
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(server.port()) + "/app";
    lg::LegacyObject* ncA = legacyConnection(url, "ncA");
    lg::LegacyObject* ncB = legacyConnection(url, "ncB");
    const std::string idA = controllerOf(ncA)->nearIdText();
    ASSERT_TRUE(server.waitFor("connected " + idA));
    ASSERT_TRUE(server.waitFor("connected " + controllerOf(ncB)->nearIdText()));
    const std::string spec = "G:" + groupspecOption(rtmfp::kGroupspecRouting) +
                             groupspecOption(rtmfp::kGroupspecMulticast) +
                             groupspecOption(rtmfp::kGroupspecTag, "as2-live-" + std::to_string(::getpid())) + "00";
    // The player is introduced to the publisher.
    const std::string specB = spec + groupspecOption(rtmfp::kGroupspecBootstrapPeer, bytesOf(idA));
    // A specifier the group layer cannot take fails the stream at once, on its connection.
    lg::LegacyObject* refused = stream(ncA, "G:zz", "refused");
    ASSERT_NE(media::legacyNetStreamCoreOf(refused), nullptr);
    ASSERT_TRUE(netStepUntil([&] { return heard("ncA:NetStream.Connect.Failed/error"); })) << joined(gHeard);
    lg::LegacyObject* publisher = stream(ncA, spec, "publisher");
    lg::LegacyObject* player = stream(ncB, specB, "player");
    for (lg::LegacyObject* s : {publisher, player}) {
      media::NetStreamCore* core = media::legacyNetStreamCoreOf(s);
      ASSERT_NE(core, nullptr);
      auto* link = dynamic_cast<media::PeerStreamLink*>(core->connection);
      ASSERT_NE(link, nullptr) << "the stream kept the server's link";
      EXPECT_EQ(link->role(), media::PeerStreamLink::Role::kGroup);
      EXPECT_TRUE(core->isGroupStream());
    }
    streamCall(publisher, "publish", {rt.string("live")});
    EXPECT_TRUE(heard("publisher:NetStream.Publish.Start/status/live is now published.")) << joined(gHeard);
    command(player, media::kCmdSetBufferTime, {rt.number(0)});
    streamCall(player, "play", {rt.string("live")});
    EXPECT_TRUE(heard("player:NetStream.Play.Reset/status")) << joined(gHeard);
    EXPECT_TRUE(heard("player:NetStream.Play.Start/status")) << joined(gHeard);

    // Warm-up data until the player's group found the publisher and took the stream.
    int warm = 0;
    ASSERT_TRUE(frameUntil([&] {
      if (heard("player:say warm")) return true;
      if (warm < 3000) {
        ++warm;
        command(publisher, media::kCmdSend, {rt.string("onSay"), rt.string("warm")});
      }
      return false;
    })) << joined(gHeard);
    const std::vector<std::string> words = {"first", "second", "third", "fourth"};
    for (const std::string& w : words) command(publisher, media::kCmdSend, {rt.string("onSay"), rt.string(w)});
    auto said = [&] {
      std::vector<std::string> got;
      for (const std::string& h : gHeard)
        if (h.rfind("player:say ", 0) == 0 && h != "player:say warm") got.push_back(h.substr(11));
      return got;
    };
    ASSERT_TRUE(frameUntil([&] { return said().size() >= words.size(); })) << joined(gHeard);
    EXPECT_EQ(said(), words);

    // The publisher's close unpublishes in the group.
    command(publisher, media::kCmdClose, {});
    EXPECT_TRUE(heard("publisher:NetStream.Unpublish.Success/status/live is now unpublished.")) << joined(gHeard);
    command(player, media::kCmdClose, {});
    (void)rt.callMethod(rt.fromObject(ncA), "close", nullptr, 0);
    (void)rt.callMethod(rt.fromObject(ncB), "close", nullptr, 0);
  });
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace qz::net::legacy_peer_stream_test
