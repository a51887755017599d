// NetStreams whose peer id is a group specifier, driven by compiled content
// (blocks/groupstream.as): two NetConnections, either serverless ones
// ("rtmfp:") that meet on the loopback's IP multicast or two through the
// rendezvous server (its own process), each with a GroupSide. One publishes
// "live" in the group, the other plays it: the publish and play statuses,
// the publisher's "onHello" data at the player's client in order, an
// ffmpeg-made FLV's audio and video whole (byte counts equal the file's),
// multicastInfo's counts, and the multicast settings read back in script
// units. Waits are the frame service up to a deadline.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TurnServerTestSupport.h"
#include "apilib_classes.h"
#include "groupstream_block.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamObject.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/GroupspecTestSupport.h"
#include "net/rtmfp/RendezvousTestSupport.h"
#include "net/rtmfp/RtmfpStreamTest.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/RtmpMessage.h"
#include "net/rtmp/RtmpPlayerTest.h"
#include "player/PlayerHooks.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/object/ClassClosure.h"

namespace qz::net::group_netstream_test {
namespace {

using rtmfp::test::RendezvousServerProcess;

using rtmfp::test::bytesOf;
using rtmfp::test::groupspecOption;

struct Tag {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  std::vector<uint8_t> payload;
};

/// The audio and video tags of a half-second clip ffmpeg made (flv1 video,
/// ADPCM audio), in file order.
std::vector<Tag> clipTags() {
  const std::string dir = ::testing::TempDir() + "groupnetstream." + std::to_string(::getpid());
  const std::string path = dir + "/clip.flv";
  const std::string command = "mkdir -p '" + dir + "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 "
                              "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 0.5 -c:v flv1 -c:a adpcm_swf "
                              "-f flv '" + path + "'";
  std::vector<Tag> tags;
  if (std::system(command.c_str()) != 0) return tags;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  size_t at = 13;
  while (file.size() >= 13 && at + 11 <= file.size()) {
    const uint8_t type = file[at];
    const size_t size = size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
    const uint32_t time = uint32_t(file[at + 7]) << 24 | uint32_t(file[at + 4]) << 16 | uint32_t(file[at + 5]) << 8 |
                          file[at + 6];
    if (at + 11 + size + 4 > file.size()) break;
    if (type == 8 || type == 9) {
      const auto body = file.begin() + long(at + 11);
      tags.push_back({type, time, std::vector<uint8_t>(body, body + long(size))});
    }
    at += 11 + size + 4;
  }
  return tags;
}

/// true: two serverless connections; false: two through the rendezvous server.
class RtmfpGroupNetStreamTest : public rtmfp::test::RtmfpStreamTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RtmpPlayerTest::SetUp();
    registerAotStubRecord(&qz_aot_groupstream_record);
    keep_ = std::make_unique<CollectorRoot>(world.player().collector(), &domainEnv_, sizeof domainEnv_,
                                            CollectorRoot::kStackLike);
    // Serverless members find each other by their announcements on the loopback.
    if (GetParam()) RtmfpController::setMulticastInterfaceForTest(htonl(INADDR_LOOPBACK));
  }
  void TearDown() override {
    RtmfpController::setMulticastInterfaceForTest(0);
    deleteConnectionCores();
    keep_.reset();
    aotForgetCore(&qz_aot_groupstream_record, core);
    unregisterAotStubRecord(&qz_aot_groupstream_record);
    ApiMessagesTest::TearDown();
  }
  /// The block in a domain of its own over the API block's, as a movie's is.
  void loadBlock() {
    MovieScriptContext* context = top->scriptContext();
    DomainEnvironment* apiEnv = context->domainEnvironment();
    domainEnv_ = DomainEnvironment::create(core, DomainManager::create(core, apiEnv->domain()), apiEnv);
    domainEnv_->setToplevel(top);
    ScriptEnv* entry = core->loadAbc(qz_aot_groupstream_stub, kAotStubLength, top, domainEnv_, context,
                                     core->apiVersion());
    ASSERT_NE(entry, nullptr);
    entry->ensureGlobal();
  }
  ScriptValue newSide() {
    ScriptValue c = core->definitionByName(top, domainEnv_, "groupstream.GroupSide");
    ScriptValue argv[1] = {c};
    return valueObject(c)->asClassClosure()->construct(0, argv);
  }
  std::vector<std::string> texts(ScriptValue array) {
    std::vector<std::string> out;
    const int32_t n = valueToInt32(get(array, "length"));
    for (int32_t i = 0; i < n; ++i) out.push_back(text(get(array, std::to_string(i).c_str())));
    return out;
  }
  std::vector<double> numbers(ScriptValue array) {
    std::vector<double> out;
    const int32_t n = isNullOrUndefined(array) ? 0 : valueToInt32(get(array, "length"));
    for (int32_t i = 0; i < n; ++i) out.push_back(valueToNumber(get(array, std::to_string(i).c_str())));
    return out;
  }
  static bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
  /// A group with multicast streams of its own tag; serverless members also
  /// share an IP multicast address of this process's own on a free port.
  static std::string groupspec(bool serverless, const std::string& bootstrapHex = "") {
    std::string spec = "G:" + groupspecOption(rtmfp::kGroupspecRouting) + groupspecOption(rtmfp::kGroupspecMulticast);
    if (serverless) {
      const uint16_t port = rtmfp::turn_relay_test::freeUdpPort();
      uint32_t low = static_cast<uint32_t>(::getpid()) & 0xffff;
      if ((low & 0xff) == 0 || (low & 0xff) == 0xff) low ^= 0x80;
      const uint32_t group = 0xEFFD0000u | low;
      std::string address;
      for (int shift = 24; shift >= 0; shift -= 8) address += char((group >> shift) & 0xff);
      address += char(port >> 8);
      address += char(port & 0xff);
      spec += groupspecOption(rtmfp::kGroupspecIpMulticastAddress, address) +
              groupspecOption(rtmfp::kGroupspecMemberUpdates);
    }
    spec += groupspecOption(rtmfp::kGroupspecTag, "live-" + std::to_string(::getpid())) + "00";
    if (!bootstrapHex.empty()) spec += groupspecOption(rtmfp::kGroupspecBootstrapPeer, bytesOf(bootstrapHex));
    return spec;
  }

  DomainEnvironment* domainEnv_ = nullptr;
  std::unique_ptr<CollectorRoot> keep_;  ///< the environment above: the fixture is not on the scanned stack
};

TEST_P(RtmfpGroupNetStreamTest, APublishedGroupStreamsDataAndMediaReachItsPlayer) {
  const bool serverless = GetParam();
  std::unique_ptr<RendezvousServerProcess> server;
  std::string url = "rtmfp:";
  if (!serverless) {
    server = std::make_unique<RendezvousServerProcess>(QZ_RTMFP_RENDEZVOUS);
    ASSERT_NE(server->port(), 0);
    url = "rtmfp://127.0.0.1:" + std::to_string(server->port()) + "/app";
  }
  inside([&] {
    ASSERT_NO_FATAL_FAILURE(loadBlock());
    std::vector<std::string> heardA, heardB;
    ScriptValue ncA = connect(url, &heardA);
    ScriptValue ncB = connect(url, &heardB);
    ASSERT_TRUE(netStepUntil([&] { return !heardA.empty() && !heardB.empty(); }));
    ASSERT_EQ(heardA.front().rfind("NetConnection.Connect.Success/status", 0), 0u) << heardA.front();
    ASSERT_EQ(heardB.front().rfind("NetConnection.Connect.Success/status", 0), 0u) << heardB.front();
    RtmfpController* a = coreOf(ncA)->rtmfpController();
    ASSERT_TRUE(a);
    if (server) {
      ASSERT_TRUE(server->waitFor("connected " + a->nearIdText()));
      ASSERT_TRUE(server->waitFor("connected " + coreOf(ncB)->rtmfpController()->nearIdText()));
    }
    const std::string specA = groupspec(serverless);
    // Serverless members share the address; through the server the player is introduced to the publisher.
    const std::string specB = serverless ? specA : groupspec(false, a->nearIdText());

    ScriptValue publisher = newSide();
    ScriptValue player = newSide();
    call(publisher, "publish", {ncA, s(specA.c_str()), s("live")});
    EXPECT_EQ(texts(get(publisher, "statuses")), std::vector<std::string>{"NetStream.Publish.Start"});
    call(player, "play", {ncB, s(specB.c_str()), s("live")});
    EXPECT_EQ(texts(get(player, "statuses")), (std::vector<std::string>{"NetStream.Play.Reset", "NetStream.Play.Start"}));

    // Warm-up data until the player's group has found the publisher and taken the stream.
    int warm = 0;
    ASSERT_TRUE(frameUntil([&] {
      if (has(texts(get(player, "heard")), "warm")) return true;
      if (warm < 3000) {
        ++warm;
        call(publisher, "say", {s("warm")});
      }
      return false;
    })) << joined(texts(get(player, "statuses")));
    // Each stream the connection's group layer took was announced on its connection.
    EXPECT_EQ(std::count(heardA.begin(), heardA.end(), "NetStream.Connect.Success/status"), 1) << joined(heardA);
    EXPECT_EQ(std::count(heardB.begin(), heardB.end(), "NetStream.Connect.Success/status"), 1) << joined(heardB);
    const std::vector<std::string> words = {"first", "second", "third", "fourth"};
    for (const std::string& w : words) call(publisher, "say", {s(w.c_str())});
    auto tail = [&] {
      std::vector<std::string> got;
      for (const std::string& h : texts(get(player, "heard")))
        if (h != "warm") got.push_back(h);
      return got;
    };
    ASSERT_TRUE(frameUntil([&] { return tail().size() >= words.size(); })) << joined(tail());
    EXPECT_EQ(tail(), words);

    // An FLV's audio and video as the publish path hands the stream its
    // messages: every byte reaches the player.
    const std::vector<Tag> tags = clipTags();
    ASSERT_GE(tags.size(), 8u);
    ScriptValue publishing = get(publisher, "stream");
    ScriptValue playing = get(player, "stream");
    media::NetStreamCore* publisherCore = static_cast<media::NetStreamObject*>(valueObject(publishing))->streamCore();
    const double audioBefore = valueToNumber(get(get(playing, "info"), "audioByteCount"));
    const double videoBefore = valueToNumber(get(get(playing, "info"), "videoByteCount"));
    double audioBytes = 0, videoBytes = 0;
    for (const Tag& tag : tags) {
      std::unique_ptr<RtmpMessage> m = RtmpMessage::create(tag.type, uint32_t(tag.payload.size()), tag.timestamp, 0);
      ASSERT_TRUE(m);
      std::memcpy(m->payload(), tag.payload.data(), tag.payload.size());
      (tag.type == 8 ? audioBytes : videoBytes) += double(tag.payload.size());
      publisherCore->sendStreamMessage(std::move(m), tag.type == 8 ? 0 : 1, false);
    }
    auto heardMedia = [&](const char* name) { return valueToNumber(get(get(playing, "info"), name)); };
    ASSERT_TRUE(frameUntil([&] {
      return heardMedia("audioByteCount") - audioBefore >= audioBytes &&
             heardMedia("videoByteCount") - videoBefore >= videoBytes;
    })) << heardMedia("audioByteCount") - audioBefore << " of " << audioBytes << ", "
        << heardMedia("videoByteCount") - videoBefore << " of " << videoBytes;
    EXPECT_EQ(heardMedia("audioByteCount") - audioBefore, audioBytes);
    EXPECT_EQ(heardMedia("videoByteCount") - videoBefore, videoBytes);

    // The statistics: what the player took from peers covers what was
    // published, the publisher gave it out, in fragments of at most 1024 bytes.
    const std::vector<double> got = numbers(call(player, "counts"));
    const std::vector<double> gave = numbers(call(publisher, "counts"));
    ASSERT_EQ(got.size(), 10u);
    ASSERT_EQ(gave.size(), 10u);
    const double published = audioBytes + videoBytes;
    EXPECT_GE(got[4] + got[6], published) << got[4] << " pushed, " << got[6] << " requested";
    EXPECT_GE(got[5] + got[7], double(tags.size()));
    EXPECT_GE(gave[0] + gave[2], published) << gave[0] << " pushed, " << gave[2] << " requested";
    EXPECT_GE((gave[0] + gave[2]) / (gave[1] + gave[3]), 1.0);
    EXPECT_LE((gave[0] + gave[2]) / (gave[1] + gave[3]), 1024.0 + 64);

    // The settings, in the units scripts give them.
    EXPECT_DOUBLE_EQ(valueToNumber(call(player, "window", {doubleToValue(core, 12.5)})), 12.5);
    struct Setting {
      const char* name;
      ScriptValue value;
      double readBack;
    };
    const Setting settings[] = {
        {"multicastPushNeighborLimit", doubleToValue(core, 6.7), 6},
        {"multicastPushNeighborLimit", doubleToValue(core, -3), 0},
        {"multicastRelayMarginDuration", doubleToValue(core, 1.25), 1.25},
        {"multicastAvailabilityUpdatePeriod", doubleToValue(core, 0.5), 0.5},
        {"multicastFetchPeriod", doubleToValue(core, -1), 0},
        {"multicastFetchPeriod", doubleToValue(core, 3), 3},
        {"multicastWindowDuration", doubleToValue(core, 1e12), 4294967.295},
        {"multicastAvailabilitySendToAll", booleanToValue(true), 1},
        {"multicastAvailabilitySendToAll", booleanToValue(false), 0},
    };
    for (const Setting& row : settings) {
      set(playing, row.name, row.value);
      EXPECT_DOUBLE_EQ(valueToNumber(get(playing, row.name)), row.readBack) << row.name;
    }

    // A publisher on a peer-to-peer connection grants sample access; a player has none to grant.
    EXPECT_FALSE(valueToBoolean(get(publishing, "audioSampleAccess")));
    set(publishing, "audioSampleAccess", booleanToValue(true));
    set(publishing, "videoSampleAccess", booleanToValue(true));
    EXPECT_TRUE(valueToBoolean(get(publishing, "audioSampleAccess")));
    EXPECT_TRUE(valueToBoolean(get(publishing, "videoSampleAccess")));
    EXPECT_EQ(thrown([&] { (void)get(playing, "videoSampleAccess"); }, Form::NameAndMessage),
              "ArgumentError: Error #2154: The NetStream Object is invalid.  This may be due to a failed NetConnection.");

    // Play(false) stops the group's play; the publisher's close unpublishes.
    call(playing, "play", {booleanToValue(false)});
    call(playing, "close");
    call(publishing, "close");
    EXPECT_TRUE(has(texts(get(publisher, "statuses")), "NetStream.Unpublish.Success"));
    EXPECT_TRUE(isNullValue(get(playing, "multicastInfo")));
    call(ncA, "close");
    call(ncB, "close");
    // Without a connected connection the settings answer ArgumentError 2126.
    EXPECT_EQ(thrown([&] { (void)get(publishing, "multicastWindowDuration"); }, Form::NameAndMessage),
              "ArgumentError: Error #2126: NetConnection object must be connected.");
    EXPECT_EQ(thrown([&] { set(playing, "multicastFetchPeriod", intToValue(1)); }, Form::NameAndMessage),
              "ArgumentError: Error #2126: NetConnection object must be connected.");
  });
  if (server) {
    EXPECT_EQ(server->stop(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, RtmfpGroupNetStreamTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Serverless") : std::string("ThroughTheServer");
                         });

}  // namespace
}  // namespace qz::net::group_netstream_test
