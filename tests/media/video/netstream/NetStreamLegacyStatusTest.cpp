// A NetStream core in a test player: status events of a core without a
// script owner go to its AS1/AS2 NetStream object as "onStatus" calls with
// a new info object (an error no handler took goes on to the connection),
// and the service and close report their telemetry spans.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/video/netstream/NetStreamWorld.h"
#include "memory/platform/Telemetry.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz::media::netstream_test {
namespace {

namespace lg = legacy;

std::vector<std::string> gHeard;
bool gAnswer = false;

// The stream object's onStatus: records "code level description".
void heardStatus(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  std::string line;
  lg::LegacyObject* info = call->argc > 0 ? lg::legacyObjectOf(call->args[0]) : nullptr;
  for (const char* name : {"code", "level", "description"}) {
    lg::LegacyValue v = lg::kLegacyUndefined;
    if (info && rt.getMemberByCString(info, name, &v)) line += (line.empty() ? "" : " ") + rt.toText(v);
  }
  gHeard.push_back(line);
  call->result = lg::legacyBooleanWord(gAnswer);
}

class Connection : public NetStreamConnection {
 public:
  const char* url() const override { return "null"; }
  bool isConnected() const override { return false; }
  bool isNullConnection() const override { return true; }
  uint32_t serverCapabilities() const override { return 0; }
  void queueControlMessage(const uint8_t*, uint32_t) override {}
  void wakeConnection() override {}
  void scheduleChannel(SendChannel&, int32_t, int32_t) override {}
  void unscheduleChannel(SendChannel&) override {}
  bool onStreamStatus(NetStreamCore&, const StatusEvent& e) override {
    reached.push_back(e.code);
    return false;
  }
  void unlinkStream(NetStreamCore&) override {}
  std::vector<std::string> reached;
};

TEST(NetStreamLegacyStatusTest, APlainCoreCallsOnStatusOnItsLegacyObject) {
  qz::test::PlayerWorld world;
  TestHost host;
  Connection connection;
  gHeard.clear();
  qz::test::inPlayer(world.player(), [&] {
    lg::LegacyRuntime* rt = world.player().legacyRuntime();
    ASSERT_NE(rt, nullptr);
    lg::LegacyRuntime::EntryScope entry(*rt);
    lg::LegacyObjectRef stream(rt->newObject());
    lg::LegacyObjectRef handler(rt->newObject());
    handler->setNativeFunction(&heardStatus);
    std::unique_ptr<NetStreamCore> core =
        NetStreamCore::create(&world.player(), &host, &connection, nullptr, nullptr);
    core->legacyStream = stream->weakHandle();
    // Without a handler an error goes on to the connection.
    EXPECT_FALSE(core->raiseStatus("NetStream.Play.StreamNotFound", "error"));
    EXPECT_EQ(connection.reached, (std::vector<std::string>{"NetStream.Play.StreamNotFound"}));
    EXPECT_TRUE(gHeard.empty());
    // With one, the handler hears it with a new info object.
    stream->setMemberByCString("onStatus", rt->fromObject(handler.get()));
    EXPECT_TRUE(core->raiseStatus("NetStream.Seek.Complete", "status", "Seek Complete 5000"));
    EXPECT_EQ(gHeard, (std::vector<std::string>{"NetStream.Seek.Complete status Seek Complete 5000"}));
    EXPECT_FALSE(core->inStatusCallback);
    // A handler that ran took an error too, whatever it answered.
    EXPECT_TRUE(core->raiseStatus("NetStream.Play.Failed", "error"));
    EXPECT_EQ(connection.reached.size(), 1u);
    // A quiet event counts only a handler that answers true.
    StatusEvent quiet;
    quiet.code = "NetStream.Buffer.Full";
    quiet.quiet = true;
    EXPECT_FALSE(core->onStatus(quiet));
    gAnswer = true;
    EXPECT_TRUE(core->onStatus(quiet));
    gAnswer = false;
    EXPECT_EQ(gHeard.size(), 4u);
    core.reset();
  });
}

class SpanRecorder final : public TelemetrySession {
 public:
  SpanRecorder() { setActive(true); }
  int64_t currentTime() override { return clock++; }
  void sendSpan(const char* name, int64_t, bool) override { names.push_back(name); }
  void sendSpanWithValue(const char* name, int64_t, int64_t, bool) override { names.push_back(name); }
  void sendTextMetric(const char* name, const char*) override { names.push_back(name); }
  size_t count(const std::string& name) const { return size_t(std::count(names.begin(), names.end(), name)); }
  int64_t clock = 1;
  std::vector<std::string> names;
};

TEST(NetStreamTelemetryTest, DecodingRunsInsideItsSpanAndCloseInItsOwn) {
  qz::test::PlayerWorld world;
  SpanRecorder spans;
  world.player().setTelemetry(&spans);
  TestHost host;
  RecordingOwner owner;
  VideoFixtures clips;
  ASSERT_TRUE(clips.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 0.5 -c:v flv " +
                        clips.path("spans.flv")));
  std::vector<std::unique_ptr<RtmpMessage>> messages = flvMessages(clips.read("spans.flv"));
  qz::test::inPlayer(world.player(), [&] {
    std::unique_ptr<NetStreamCore> core = NetStreamCore::create(&world.player(), &host, nullptr, &owner, nullptr);
    core->appendBytesMode = true;
    core->bufferTimeMs = 100;
    core->applyBufferTime(true);
    core->restartRequested = 1;
    core->streamMode = 2;
    // No engine yet: no decode span.
    (void)core->service();
    EXPECT_EQ(spans.count(".network.decode"), 0u);
    for (auto& m : messages) core->queueMessage(std::move(m), false);
    int withEngine = 0;
    for (int i = 0; i < 5; ++i) {
      host.clock += 40;
      (void)core->service();
      if (core->engine) ++withEngine;
    }
    EXPECT_GT(withEngine, 0);
    EXPECT_EQ(spans.count(".network.decode"), size_t(withEngine));
    core->close(false);
    EXPECT_EQ(spans.count(".network.close"), 1u);
    core.reset();
  });
  world.player().setTelemetry(nullptr);
}

}  // namespace
}  // namespace qz::media::netstream_test
