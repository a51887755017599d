// The python RTMP application server the connection tests run against,
// checked by an outside client: rtmpdump connects to it with extra connect
// arguments, takes its connect reply, is called by it with and without a
// transaction id, answers its ping, and plays an FLV clip that ffmpeg made,
// which must come out tag for tag at every chunk size and with extended
// timestamps; a connect the server is cued to refuse fails in rtmpdump.
// Then the methods and cues the connection tests rely on, through our own
// connection's threads: the connect reply's cued fields, echo, fail, unknown
// methods, onStatus, the type-17 form, bursts, calls of client methods and
// the ways a connection ends.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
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
#include "net/rtmp/RtmpPlayClient.h"

namespace qz::net {
namespace {

using test_rtmp::mediaTagsOf;
using test_rtmp::RtmpAppServer;
using test_rtmp::TempFolder;
namespace amf = test_rtmp::play_amf;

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
                                           PlayRow{"chunk=4096/timestamp=0xFFFFFF", 0xFFFFFF}),
                         [](const ::testing::TestParamInfo<PlayRow>& info) {
                           std::string name = *info.param.cues ? info.param.cues : "defaults";
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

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

// ---- The server's methods and cues, through our own connection's threads ----

/// One connection of ours to the server: its commands and what came back on stream 0.
struct AppSession {
  test_rtmp::PlayOwner owner;
  RtmpConnection connection{owner};
  RtmpMessageQueue commands{connection, nullptr, 2};
  std::vector<std::unique_ptr<RtmpMessage>> received;  // commands, in arrival order

  AppSession() { connection.setConnectionQueue(&commands); }
  ~AppSession() {
    connection.stop();
    connection.join();
  }

  /// Connects to `app`; false when the connection could not start.
  bool connect(const RtmpAppServer& server, const std::string& app) {
    std::vector<uint8_t> c;
    amf::string(c, "connect");
    amf::number(c, 1);
    amf::object(c, {{"app", app}, {"tcUrl", server.url(app)}});
    commands.setConnectCommand(amf::command(c));
    return connection.startConnect("127.0.0.1", server.port(), kRtmpKind, RtmpTransport::Settings{});
  }
  /// Sends `name` with `transaction`, null and the AMF0 bytes of `args`; as type 17 (a leading 0) with `amf3`.
  void call(const std::string& name, double transaction, const std::vector<uint8_t>& args = {}, bool amf3 = false) {
    std::vector<uint8_t> c;
    if (amf3) c.push_back(0);
    amf::string(c, name);
    amf::number(c, transaction);
    c.push_back(5);
    c.insert(c.end(), args.begin(), args.end());
    std::unique_ptr<RtmpMessage> m = amf::command(c);
    if (amf3) m->setType(kRtmpCommandAmf3);
    commands.queueOutgoing(std::move(m));
  }
  /// Takes what came in; the values of the `index`th command named `name` (empty until it came).
  std::vector<amf::Value> find(const std::string& name, double transaction = -1, int index = 0) {
    while (std::unique_ptr<RtmpMessage> m = commands.takeIncoming(kRtmpCommand)) received.push_back(std::move(m));
    for (const auto& m : received) {
      std::vector<amf::Value> v = values(*m);
      if (v.size() >= 2 && v[0].text == name && (transaction < 0 || v[1].number == transaction) && index-- == 0)
        return v;
    }
    return {};
  }
  std::vector<amf::Value> waitFor(const std::string& name, double transaction = -1, int index = 0) {
    std::vector<amf::Value> v;
    owner.waitFor([&] { return !(v = find(name, transaction, index)).empty() || !connection.isOpen(); });
    if (v.empty()) v = find(name, transaction, index);
    return v;
  }
  /// A message's values, past the leading 0 of type 17.
  static std::vector<amf::Value> values(const RtmpMessage& m) {
    if (m.type() != kRtmpCommandAmf3) return amf::values(m);
    std::unique_ptr<RtmpMessage> plain = RtmpMessage::create(kRtmpCommand, m.dataSize() - 1, 0, 0);
    std::memcpy(plain->payload(), m.payload() + 1, m.dataSize() - 1);
    return amf::values(*plain);
  }
  /// Waits for the connection to end by itself.
  bool waitClosed() {
    connection.join();
    return !connection.isOpen();
  }
};

std::vector<uint8_t> args(std::initializer_list<std::string> texts) {
  std::vector<uint8_t> out;
  for (const std::string& t : texts) amf::string(out, t);
  return out;
}

// The connect reply carries the cued "capabilities" in its command object and the cued "objectEncoding" in its
// info object, at the server's cued chunk size and with its timestamps past 24 bits.
TEST(RtmpAppServerMethodsTest, TheConnectReplyCarriesTheCuedCapabilitiesAndEncoding) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  AppSession s;
  ASSERT_TRUE(s.connect(server, "app/encoding=3/capabilities=239/chunk=7/timestamp=0x1000000"));
  std::vector<amf::Value> v = s.waitFor("_result", 1);
  ASSERT_EQ(v.size(), 4u) << server.log();
  EXPECT_EQ(v[2].members["capabilities"], "239.000000");
  EXPECT_EQ(v[3].members["code"], "NetConnection.Connect.Success");
  EXPECT_EQ(v[3].members["level"], "status");
  EXPECT_EQ(v[3].members["objectEncoding"], "3.000000");
  ASSERT_FALSE(s.received.empty());
  EXPECT_GE(s.received.front()->timestamp(), 0x1000000u);
}

// echo answers its arguments, fail and an unknown method answer "_error" with NetConnection.Call.Failed, status
// raises an onStatus first, and a call in type 17 is answered in type 17.
TEST(RtmpAppServerMethodsTest, EchoFailUnknownStatusAndTheAmf3Form) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  AppSession s;
  ASSERT_TRUE(s.connect(server, "app"));
  ASSERT_FALSE(s.waitFor("_result", 1).empty()) << server.log();
  s.call("echo", 2, args({"hi", "there"}));
  s.call("fail", 3);
  s.call("noSuchMethod", 4);
  s.call("status", 5, args({"App.Custom", "error"}));
  s.call("echo", 6, args({"amf3"}), true);
  s.call("echo", 0, args({"unanswered"}));
  s.call("echo", 7, args({"last"}));

  std::vector<amf::Value> echo = s.waitFor("_result", 2);
  ASSERT_EQ(echo.size(), 5u);
  EXPECT_EQ(echo[3].text, "hi");
  EXPECT_EQ(echo[4].text, "there");
  for (double t : {3.0, 4.0}) {
    std::vector<amf::Value> e = s.waitFor("_error", t);
    ASSERT_EQ(e.size(), 4u) << t;
    EXPECT_EQ(e[3].members["code"], "NetConnection.Call.Failed");
    EXPECT_EQ(e[3].members["level"], "error");
  }
  EXPECT_EQ(s.waitFor("_error", 4)[3].members["description"], "Method not found (noSuchMethod).");
  std::vector<amf::Value> status = s.waitFor("onStatus", 0);
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(status[3].members["code"], "App.Custom");
  EXPECT_EQ(status[3].members["level"], "error");
  ASSERT_EQ(s.waitFor("_result", 7).size(), 4u);
  // The type-17 call's answer came as type 17, with its leading 0.
  bool amf3Answer = false;
  for (const auto& m : s.received) {
    std::vector<amf::Value> v = AppSession::values(*m);
    if (v.size() == 4 && v[0].text == "_result" && v[1].number == 6) {
      amf3Answer = m->type() == kRtmpCommandAmf3 && m->payload()[0] == 0 && v[3].text == "amf3";
    }
  }
  EXPECT_TRUE(amf3Answer);
  // Transaction 0 is never answered; everything came in order.
  EXPECT_TRUE(s.find("_result", 0).empty());
  EXPECT_NE(server.log().find("command echo id 0 type 20 stream 0 args s10:unanswered"), std::string::npos);
}

// burst sends its calls in one write before its answer; callWithId's call carries the server's id, whose
// answer the server records.
TEST(RtmpAppServerMethodsTest, BurstsAndCallsOfClientMethods) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  AppSession s;
  ASSERT_TRUE(s.connect(server, "app"));
  ASSERT_FALSE(s.waitFor("_result", 1).empty());
  std::vector<uint8_t> burst;
  amf::number(burst, 17);
  amf::string(burst, "tick");
  s.call("burst", 2, burst);
  std::vector<amf::Value> done = s.waitFor("_result", 2);
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[3].number, 17);
  for (int i = 0; i < 17; ++i) {
    std::vector<amf::Value> tick = s.find("tick", 0, i);
    ASSERT_EQ(tick.size(), 4u) << i;
    EXPECT_EQ(tick[3].number, i);
  }
  EXPECT_TRUE(s.find("tick", 0, 17).empty());

  s.call("callWithId", 3, args({"ask", "question"}));
  std::vector<amf::Value> ask = s.waitFor("ask");
  ASSERT_EQ(ask.size(), 4u);
  EXPECT_EQ(ask[1].number, 1);
  EXPECT_EQ(ask[3].text, "question");
  s.call("_result", ask[1].number, args({"fine"}));
  s.call("call", 4, args({"notice"}));
  ASSERT_EQ(s.waitFor("notice", 0).size(), 3u);
  ASSERT_FALSE(s.waitFor("_result", 4).empty());
  EXPECT_NE(server.log().find("command _result id 1 type 20 stream 0 args s4:fine"), std::string::npos) << server.log();
}

struct EndRow {
  const char* app;     ///< the connect's app with its cues
  const char* method;  ///< called after the connect reply, or null
  const char* reply;   ///< the reply that comes before the end ("" for none)
};

class RtmpAppServerEndTest : public ::testing::TestWithParam<EndRow> {};

// Each way the server ends a connection: the reply that comes first, and then the end, seen by the receive thread.
TEST_P(RtmpAppServerEndTest, TheConnectionEndsAsCued) {
  const EndRow& row = GetParam();
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  AppSession s;
  ASSERT_TRUE(s.connect(server, row.app));
  if (row.method) {
    ASSERT_FALSE(s.waitFor("_result", 1).empty());
    s.call(row.method, 2);
  }
  ASSERT_TRUE(s.waitClosed());
  const double transaction = row.method ? 2 : 1;
  if (*row.reply) {
    EXPECT_FALSE(s.find(row.reply, transaction).empty()) << server.log();
    // An orderly close: the server read on until our end closed too.
    EXPECT_TRUE(server.waitForLog("closed by the client after the server")) << server.log();
  } else {
    EXPECT_TRUE(s.find("_result", transaction).empty());
    EXPECT_TRUE(s.find("_error", transaction).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cues, RtmpAppServerEndTest,
                         ::testing::Values(EndRow{"app/reject", nullptr, "_error"},
                                           EndRow{"app/dropconnect", nullptr, ""},
                                           EndRow{"app", "close", "_result"}, EndRow{"app", "drop", ""}),
                         [](const ::testing::TestParamInfo<EndRow>& info) {
                           return std::string(info.param.method ? info.param.method : info.param.app + 4);
                         });

// A connect cued "silent" is never answered, while the connection stays up.
TEST(RtmpAppServerMethodsTest, ASilentConnectStaysUnanswered) {
  RtmpAppServer server;
  ASSERT_TRUE(server.ready()) << server.startLog();
  AppSession s;
  ASSERT_TRUE(s.connect(server, "app/silent"));
  ASSERT_TRUE(server.waitForLog("leaves the connect unanswered")) << server.log();
  EXPECT_TRUE(s.connection.isOpen());
  EXPECT_TRUE(s.find("_result").empty());
  EXPECT_TRUE(s.find("_error").empty());
}

}  // namespace
}  // namespace qz::net
