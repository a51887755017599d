// The python RTMP application server the connection tests run against,
// checked by an outside client: rtmpdump connects to it with extra connect
// arguments, takes its connect reply, is called by it with and without a
// transaction id, answers its ping, and plays an FLV clip that ffmpeg made,
// which must come out tag for tag at every chunk size and with extended
// timestamps; a connect the server is cued to refuse fails in rtmpdump.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtmp/NginxVod.h"
#include "net/rtmp/RtmpAppServer.h"

namespace qz::net {
namespace {

using test_rtmp::mediaTagsOf;
using test_rtmp::RtmpAppServer;
using test_rtmp::TempFolder;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool makeClip(const std::string& folder) {
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15 "
                           "-f lavfi -i sine=frequency=440:sample_rate=22050 -t 2 -c:v flv -c:a adpcm_swf "
                           "-ar 22050 '" + folder + "/clip.flv'";
  return std::system(make.c_str()) == 0;
}

/// rtmpdump's exit status for a play of `playPath` from `app` on the server, its FLV in `out`, its debug log in
/// `log`, with the extra connect arguments `extra` (rtmpdump's own "-C" forms).
int rtmpdump(const RtmpAppServer& server, const std::string& app, const std::string& playPath, const std::string& out,
             const std::string& log, const std::string& extra = "") {
  const std::string command = "timeout 60 rtmpdump -V -r 'rtmp://127.0.0.1:" + std::to_string(server.port()) +
                              "' -a '" + app + "' -y '" + playPath + "' " + extra + " -o '" + out + "' </dev/null 2>'" +
                              log + "' >/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct PlayRow {
  const char* cues;
  uint32_t timestampBase;
};

class RtmpAppServerPlayTest : public ::testing::TestWithParam<PlayRow> {};

// Every audio and video tag of the file reaches rtmpdump's FLV with its payload and its timestamp (moved by the
// cued base): the server's chunk writer cuts at any chunk size, from one byte up, and carries timestamps past
// 24 bits in the extended field of every chunk.
TEST_P(RtmpAppServerPlayTest, RtmpdumpGetsTheClipTagForTag) {
  TempFolder dir;
  ASSERT_TRUE(makeClip(dir.path()));
  RtmpAppServer::Options options;
  options.vodFolder = dir.path();
  RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();

  const std::string out = dir.path() + "/out.flv", log = dir.path() + "/dump.log";
  const int status = rtmpdump(server, std::string("app/") + GetParam().cues, "clip", out, log);
  // 2 tells that the last tag's time falls short of the announced duration: the file is whole all the same.
  EXPECT_TRUE(status == 0 || status == 2) << status << "\n" << readFile(log) << server.log();

  std::vector<std::unique_ptr<media::RtmpMessage>> sent = mediaTagsOf(dir.path() + "/clip.flv");
  std::vector<std::unique_ptr<media::RtmpMessage>> got = mediaTagsOf(out);
  ASSERT_GT(sent.size(), 30u);
  ASSERT_EQ(got.size(), sent.size()) << server.log();
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i]->type(), sent[i]->type());
    EXPECT_EQ(got[i]->timestamp(), sent[i]->timestamp() + GetParam().timestampBase);
    ASSERT_EQ(got[i]->dataSize(), sent[i]->dataSize());
    EXPECT_EQ(0, std::memcmp(got[i]->payload(), sent[i]->payload(), sent[i]->dataSize()));
  }
  // rtmpdump read the connect reply's info object as the server wrote it.
  const std::string dumpLog = readFile(log);
  EXPECT_NE(dumpLog.find("NetConnection.Connect.Success"), std::string::npos) << dumpLog;
  EXPECT_NE(dumpLog.find("objectEncoding"), std::string::npos);
  EXPECT_NE(dumpLog.find("NetStream.Play.Start"), std::string::npos);
  EXPECT_TRUE(server.waitForLog("played " + std::to_string(sent.size() + 1) + " tags on stream 1")) << server.log();
}

INSTANTIATE_TEST_SUITE_P(ChunkSizesAndTimestamps, RtmpAppServerPlayTest,
                         ::testing::Values(PlayRow{"", 0}, PlayRow{"chunk=1", 0}, PlayRow{"chunk=100", 0},
                                           PlayRow{"chunk=65536/timestamp=0x1000000", 0x1000000},
                                           PlayRow{"chunk=4096/timestamp=0xFFFFFF", 0xFFFFFF}));

// rtmpdump's extra connect arguments are read by the server's AMF0 decoder as rtmpdump wrote them, and the
// commands it sends on its own arrive with their transaction ids and streams.
TEST(RtmpAppServerTest, ReadsRtmpdumpsConnectAndCommands) {
  TempFolder dir;
  ASSERT_TRUE(makeClip(dir.path()));
  RtmpAppServer::Options options;
  options.vodFolder = dir.path();
  RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string log = dir.path() + "/dump.log";
  rtmpdump(server, "app", "clip", dir.path() + "/out.flv", log, "-C S:hello -C N:3.5 -C B:1 -C O:1 -C NS:k:v -C O:0");
  ASSERT_TRUE(server.waitForLog("command deleteStream")) << server.log();
  const std::string text = server.log();
  EXPECT_NE(text.find("connect app=app members=app,"), std::string::npos) << text;
  EXPECT_NE(text.find("extra=s5:hello;n3.5;true;{k=s1:v}"), std::string::npos) << text;
  EXPECT_NE(text.find("handshake c1 time"), std::string::npos);
  EXPECT_NE(text.find("c2 echoes s1"), std::string::npos);
  EXPECT_NE(text.find("command createStream id 2 type 20 stream 0"), std::string::npos);
  EXPECT_NE(text.find("command play id 3 type 20 stream 1 args s4:clip"), std::string::npos);
}

// The server's calls of client methods: onBWDone without a transaction id makes rtmpdump call back, _onbwcheck
// with the server's id 1 is answered with "_result" and that id, and the ping request is answered with its
// timestamp.
TEST(RtmpAppServerTest, CallsRtmpdumpWithAndWithoutTransactionIds) {
  TempFolder dir;
  ASSERT_TRUE(makeClip(dir.path()));
  RtmpAppServer::Options options;
  options.vodFolder = dir.path();
  RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string log = dir.path() + "/dump.log";
  rtmpdump(server, "app/call=onBWDone/callid=_onbwcheck/ping", "clip", dir.path() + "/out.flv", log);
  ASSERT_TRUE(server.waitForLog("command deleteStream")) << server.log();
  const std::string text = server.log();
  EXPECT_NE(text.find("calls onBWDone id 0"), std::string::npos) << text;
  EXPECT_NE(text.find("calls _onbwcheck id 1"), std::string::npos);
  EXPECT_NE(text.find("command _checkbw id"), std::string::npos);
  EXPECT_NE(text.find("command _result id 1 type 20"), std::string::npos);
  EXPECT_NE(text.find("user control 7 "), std::string::npos);
  const std::string dumpLog = readFile(log);
  EXPECT_NE(dumpLog.find("server invoking <onBWDone>"), std::string::npos) << dumpLog;
  EXPECT_NE(dumpLog.find("server invoking <_onbwcheck>"), std::string::npos);
}

// A plug-in module given to the server is set up once, told of each connect and close, offered each message
// before the server, and answers a method the server lacks: rtmpdump's "_checkbw" gets a "_result".
TEST(RtmpAppServerTest, APluginsHooksRunAndItsAnswersReachRtmpdump) {
  TempFolder dir;
  ASSERT_TRUE(makeClip(dir.path()));
  RtmpAppServer::Options options;
  options.vodFolder = dir.path();
  options.plugin = (std::filesystem::path(QZ_RTMP_APP_SERVER).parent_path() / "sample_plugin.py").string();
  RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string log = dir.path() + "/dump.log";
  rtmpdump(server, "app/call=onBWDone", "clip", dir.path() + "/out.flv", log);
  ASSERT_TRUE(server.waitForLog("plugin: closed")) << server.log();
  const std::string text = server.log();
  EXPECT_EQ(text.find("plugin: set up, codec found"), text.rfind("plugin: set up")) << text;
  EXPECT_NE(text.find("plugin: connect 1"), std::string::npos);
  EXPECT_NE(text.find("plugin: offered type 20"), std::string::npos);
  EXPECT_EQ(text.find("plugin: offered type 4"), std::string::npos) << "user control messages stay the server's";
  EXPECT_NE(text.find("command _checkbw id 3"), std::string::npos);
  // rtmpdump keeps no record of its "_checkbw", so it reads the answer as one without a request.
  const std::string dumpLog = readFile(log);
  EXPECT_NE(dumpLog.find("received result id 3.000000"), std::string::npos) << dumpLog;
}

// A connect the server is cued to refuse is answered "_error" with the cued code, and rtmpdump fails.
TEST(RtmpAppServerTest, RefusedConnectFailsInRtmpdump) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"app/reject", "NetConnection.Connect.Rejected"},
      {"app/error=NetConnection.Connect.InvalidApp", "NetConnection.Connect.InvalidApp"}};
  for (const auto& [app, code] : rows) {
    SCOPED_TRACE(app);
    TempFolder dir;
    RtmpAppServer server;
    ASSERT_TRUE(server.ready()) << server.startLog();
    const std::string log = dir.path() + "/dump.log";
    EXPECT_NE(0, rtmpdump(server, app, "clip", dir.path() + "/out.flv", log));
    const std::string dumpLog = readFile(log);
    EXPECT_NE(dumpLog.find(code), std::string::npos) << dumpLog;
    EXPECT_NE(dumpLog.find("server invoking <_error>"), std::string::npos) << dumpLog;
    EXPECT_TRUE(server.waitForLog("rejects with " + code)) << server.log();
    EXPECT_EQ(server.log().find("command createStream"), std::string::npos);
  }
}

}  // namespace
}  // namespace qz::net
