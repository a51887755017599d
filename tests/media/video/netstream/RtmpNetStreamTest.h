#pragma once
// Test support: NetStreams of a test player on NetConnections to a real
// RTMP server, run by the connections' network step on the moving virtual
// clock; the cores left at the end are deleted as the player's shutdown does.

#include <functional>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamObject.h"
#include "net/rtmp/RtmpPlayerTest.h"

namespace qz::test_netstream {

class RtmpNetStreamTest : public net::test_rtmp::RtmpPlayerTest {
 protected:
  void TearDown() override {
    deleteConnectionCores();
    ApiMessagesTest::TearDown();
  }
  /// A handshake with the connection's threads: the connections' network
  /// step (not the streams' own frame service, which would play what they
  /// buffer) on the moving virtual clock until `done`.
  bool until(const std::function<bool()>& done) { return netStepUntil(done, 5); }
  /// A connection (AMF0) to nginx's "live" application, connected.
  template <typename Server>
  ScriptValue liveConnection(const Server& nginx) {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(0));
    std::vector<std::string> heard;
    record(nc, &heard);
    const std::string uri = "rtmp://127.0.0.1:" + std::to_string(nginx.port()) + "/live";
    call(nc, "connect", {s(uri.c_str())});
    EXPECT_TRUE(until([&] { return !heard.empty(); }));
    EXPECT_EQ(heard.empty() ? "" : heard[0], "NetConnection.Connect.Success") << nginx.log();
    return nc;
  }
  /// A NetStream on the connection, its id given by the server's answer to createStream.
  ScriptValue stream(ScriptValue nc, double bufferSeconds) {
    ScriptValue ns = make(abc_apilib::kClass_NetStream, {nc});
    set(ns, "bufferTime", doubleToValue(core, bufferSeconds));
    EXPECT_TRUE(until([&] { return coreOf(ns).streamId != 0; })) << "no answer to createStream";
    return ns;
  }
  static media::NetStreamCore& coreOf(ScriptValue ns) {
    return *static_cast<media::NetStreamObject*>(valueObject(ns))->streamCore();
  }
  /// Notes the code of each netStatus event of `target`.
  void record(ScriptValue target, std::vector<std::string>* heard) {
    call(target, "addEventListener", {s("netStatus"), listener([this, heard](ScriptValue e) {
           heard->push_back(text(get(get(e, "info"), "code")));
         })});
  }
  static bool heardCode(const std::vector<std::string>& heard, const std::string& code) {
    for (const std::string& h : heard)
      if (h == code) return true;
    return false;
  }
};

}  // namespace qz::test_netstream
