// NetConnection as content sees it without a server: the class-wide default
// encoding, the settings and their errors, and local connections with their
// status events.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/PlayerHooks.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz {
namespace {

using test::inPlayer;

class NetConnectionClassTest : public test::ApiMessagesTest {
 protected:
  // The class object, used to reach the static default encoding; connection below makes an
  // instance.
  ScriptValue connectionClass() {
    return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetConnection)));
  }
  ScriptValue connection() { return make(abc_apilib::kClass_NetConnection); }
  /// Records "code/level" of every netStatus event `nc` dispatches.
  void record(ScriptValue nc, std::vector<std::string>* heard, std::function<void()> also = {}) {
    // The listener keeps the raw pointer, so the vector has to outlive every event of the
    // connection. The extra callback runs after the line is stored and still within the dispatch,
    // which lets a test read the connection's state as a listener would find it.
    call(nc, "addEventListener", {s("netStatus"), listener([this, heard, also](ScriptValue e) {
           ScriptValue info = get(e, "info");
           heard->push_back(text(get(info, "code")) + "/" + text(get(info, "level")));
           if (also) also();
         })});
  }
  // Runs `body` as code of application content.
  void inside(const std::function<void()>& body) {
    inPlayer(world.player(), [&] {
      // The scope lasts only as long as the body. What a connection may do depends on the current
      // security context, so the tests make their calls inside it.
      SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
      CurrentSecurityContextScope scope(&world.player(), app);
      body();
    });
  }
};

TEST_F(NetConnectionClassTest, NewConnectionsTakeTheClassDefaultEncoding) {
  inside([&] {
    EXPECT_EQ(valueToInt32(get(connectionClass(), "defaultObjectEncoding")), 3);
    ScriptValue before = connection();
    // The class field takes any value; only a connection's own is checked.
    set(connectionClass(), "defaultObjectEncoding", intToValue(0));
    ScriptValue after = connection();
    // The default is taken when the connection is made: the earlier one keeps 3 although the class
    // now says 0, and only the later one starts with 0.
    EXPECT_EQ(valueToInt32(get(before, "objectEncoding")), 3);
    EXPECT_EQ(valueToInt32(get(after, "objectEncoding")), 0);
    set(connectionClass(), "defaultObjectEncoding", intToValue(7));
    // The class field holds 7 without complaint, whereas a connection refuses even 1 in the next
    // test. The default is then put back to 3 for whatever is made afterwards.
    EXPECT_EQ(valueToInt32(get(connectionClass(), "defaultObjectEncoding")), 7);
    set(connectionClass(), "defaultObjectEncoding", intToValue(3));
  });
}

TEST_F(NetConnectionClassTest, SettingsRefuseWhatTheyCannotHold) {
  inside([&] {
    ScriptValue nc = connection();
    // All rows act on the same connection in order, and the checks after the loop rely on what
    // they leave behind. Encoding 3 is followed by 0 and then by the refused 1, so 0 must remain;
    // the idle timeout goes from the refused -1 through 0 to NaN. Reordering the rows changes
    // those results.
    struct Row {
      const char* name;
      std::function<void()> body;
      const char* error;  // the message's start; empty: accepted
    } rows[] = {
        {"encoding 3", [&] { set(nc, "objectEncoding", intToValue(3)); }, ""},
        {"encoding 0", [&] { set(nc, "objectEncoding", intToValue(0)); }, ""},
        {"encoding 1", [&] { set(nc, "objectEncoding", intToValue(1)); },
         "Error #2008: Parameter objectEncoding must be one of the accepted values."},
        {"null client", [&] { set(nc, "client", kNullObjectValue); }, "Error #2004:"},
        {"text client", [&] { set(nc, "client", s("x")); }, "Error #2004:"},
        {"null proxy type", [&] { set(nc, "proxyType", kNullObjectValue); },
         "Error #2007: Parameter proxyType must be non-null."},
        {"idle timeout -1", [&] { set(nc, "httpIdleTimeout", intToValue(-1)); }, "Error #2006:"},
        {"idle timeout 0", [&] { set(nc, "httpIdleTimeout", intToValue(0)); }, ""},
        {"idle timeout NaN", [&] { set(nc, "httpIdleTimeout", doubleToValue(core, NAN)); }, ""},
        {"protocol unconnected", [&] { get(nc, "protocol"); }, "Error #2126: NetConnection object must be connected."},
        {"near id unconnected", [&] { get(nc, "nearID"); }, "Error #2126:"},
        {"peer streams unconnected", [&] { get(nc, "unconnectedPeerStreams"); }, "Error #2126:"},
        {"uri unconnected", [&] { EXPECT_TRUE(isNullValue(get(nc, "uri"))); }, ""},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // An empty text means the body threw nothing, which is what a row with an empty error
      // expects.
      std::string error = thrown(row.body);
      if (*row.error) {
        // Only as much of the message as the row gives is compared: "Error #2004:" checks the
        // first 12 characters and leaves the wording open.
        EXPECT_EQ(error.substr(0, std::string(row.error).size()), row.error);
      } else {
        EXPECT_EQ(error, "");
      }
    }
    EXPECT_EQ(valueToInt32(get(nc, "objectEncoding")), 0) << "the refused value left the last one";
    EXPECT_EQ(text(get(nc, "proxyType")), "none");
    EXPECT_EQ(valueToInt32(get(nc, "maxPeerConnections")), 8);
    set(nc, "maxPeerConnections", intToValue(3));
    EXPECT_EQ(valueToInt32(get(nc, "maxPeerConnections")), 3);
    // NaN is unequal to itself, so an equality check could not confirm that it was stored.
    EXPECT_TRUE(std::isnan(valueToNumber(get(nc, "httpIdleTimeout"))));

    EXPECT_EQ(valueObject(get(nc, "client")), valueObject(nc)) << "without a client, the connection itself";
    ScriptValue client = top->builtinClass(0)->construct(0, std::array<ScriptValue, 1>{objectToValue(top->builtinClass(0))}.data());
    set(nc, "client", client);
    EXPECT_EQ(valueObject(get(nc, "client")), valueObject(client));
    set(nc, "client", nc);
    EXPECT_EQ(valueObject(get(nc, "client")), valueObject(nc));
    // The getter gives the connection when no client is stored, so script cannot tell the two
    // cases apart. The native field is read to show that assigning the connection to itself clears
    // the earlier client.
    EXPECT_EQ(static_cast<net::NetConnectionObject*>(valueObject(nc))->client(), nullptr) << "itself is stored as none";
  });
}

TEST_F(NetConnectionClassTest, ANullCommandConnectsLocallyBeforeConnectReturns) {
  inside([&] {
    ScriptValue nc = connection();
    std::vector<std::string> heard;
    bool connectedWhenHeard = false;
    // The flag is read inside the event, which shows that the connection already counts as
    // connected when its listeners are told.
    record(nc, &heard, [&] { connectedWhenHeard = valueToBoolean(get(nc, "connected")); });
    call(nc, "connect", {kNullObjectValue});
    // Checked right after the call with no network step run: a local connect raises its event
    // before it returns.
    EXPECT_EQ(heard, (std::vector<std::string>{"NetConnection.Connect.Success/status"}));
    EXPECT_TRUE(connectedWhenHeard);
    EXPECT_TRUE(valueToBoolean(get(nc, "connected")));
    // This is the four-letter text "null", made from the command; before the connect and after the
    // close the property is a real null.
    EXPECT_EQ(text(get(nc, "uri")), "null");
    EXPECT_EQ(text(get(nc, "protocol")), "rtmp");
    EXPECT_EQ(text(get(nc, "connectedProxyType")), "none");
    EXPECT_FALSE(valueToBoolean(get(nc, "usingTLS")));

    // Connected, the encoding is fixed; calls and headers go nowhere.
    EXPECT_EQ(thrown([&] { set(nc, "objectEncoding", intToValue(0)); }).substr(0, 12), "Error #1074:");
    EXPECT_EQ(thrown([&] { call(nc, "call", {s("echo"), kNullObjectValue, intToValue(1)}); }), "");
    EXPECT_EQ(thrown([&] { call(nc, "addHeader", {s("h")}); }), "");

    ScriptValue streams = get(nc, "unconnectedPeerStreams");
    EXPECT_EQ(valueToInt32(get(streams, "length")), 0);
    // The push alters the array that was handed out. The next read must give another array of
    // length 0, so script cannot change the connection's own state through it.
    call(streams, "push", {intToValue(1)});
    EXPECT_NE(valueObject(get(nc, "unconnectedPeerStreams")), valueObject(streams)) << "a new array each time";
    EXPECT_EQ(valueToInt32(get(get(nc, "unconnectedPeerStreams"), "length")), 0);

    call(nc, "close");
    EXPECT_EQ(heard.back(), "NetConnection.Connect.Closed/status");
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
    EXPECT_TRUE(isNullValue(get(nc, "uri")));
    call(nc, "close");
    // The encoding write after this relies on the close too: the same write threw #1074 while the
    // connection was up.
    EXPECT_EQ(heard.size(), 2u) << "a second close finds nothing to close";
    set(nc, "objectEncoding", intToValue(0));
  });
}

// A null connect makes a local core bound to the connection's AS1/AS2
// object, which holds the state script reads back; close lets go of it,
// and the next network step deletes it.
TEST_F(NetConnectionClassTest, ALocalConnectionRunsOnALocalCoreThatGoesAfterClose) {
  inside([&] {
    ScriptValue nc = connection();
    // The cast holds because the value was made from the NetConnection class.
    auto* object = static_cast<net::NetConnectionObject*>(valueObject(nc));
    std::vector<std::string> heard;
    record(nc, &heard);
    call(nc, "connect", {kNullObjectValue});
    net::ScriptNetConnectionCore* core = object->boundCore();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->localMode());
    EXPECT_EQ(net::netConnectionState(&world.player()).cores, core);
    // The link is checked from both ends: the core names the legacy object, and looking up that
    // object finds the same core.
    EXPECT_EQ(core->boundObject(), object->legacyObject());
    EXPECT_EQ(net::netConnectionCoreOf(object->legacyObject()), core);
    // A local core is bound but not offered here, so code that wants a server connection must be
    // ready for null even while script sees the object as connected.
    EXPECT_EQ(object->connectionCore(), nullptr) << "its streams play local content";
    EXPECT_TRUE(core->isConnected());
    EXPECT_EQ(core->uri(), "null");
    call(nc, "close");
    EXPECT_EQ(heard, (std::vector<std::string>{"NetConnection.Connect.Success/status",
                                                "NetConnection.Connect.Closed/status"}));
    // Closing takes two stages. The object drops its core at once, while the player's state still
    // holds it until the step below, so the core must not be assumed gone when close returns.
    EXPECT_EQ(object->boundCore(), nullptr);
    EXPECT_EQ(net::netConnectionState(&world.player()).cores, core) << "until the network step";
    PlayerTickService* step = world.player().tickService(TickService::RtmpTransports);
    ASSERT_NE(step, nullptr);
    // The service is called directly, so the test decides exactly when the deletion happens and
    // can look at the state on either side of it.
    step->serviceTick(world.player());
    EXPECT_EQ(net::netConnectionState(&world.player()).cores, nullptr);
    // A new connect makes a new core.
    call(nc, "connect", {kNullObjectValue});
    // The object is not used up by a close: it binds a fresh core, which then goes the same way as
    // the first.
    EXPECT_NE(object->boundCore(), nullptr);
    call(nc, "close");
    step->serviceTick(world.player());
    EXPECT_EQ(net::netConnectionState(&world.player()).cores, nullptr);
  });
}

TEST_F(NetConnectionClassTest, ConnectsThatCannotBeMadeFailWithTheirErrors) {
  inside([&] {
    ScriptValue nc = connection();
    std::vector<std::string> heard;
    record(nc, &heard);
    // The scheme is matched without regard to case. The message repeats the URL as written but
    // names the protocol in lower case.
    EXPECT_EQ(thrown([&] { call(nc, "connect", {s("ASFunction:alert")}); }),
              "Error #2157: Rejecting URL ASFunction:alert because the 'asfunction:' protocol may only be used for "
              "link targets, not for networking APIs.");
    EXPECT_TRUE(heard.empty()) << "refused before anything is raised";

    // The encrypted form is refused to this content: the failure is heard, then thrown.
    EXPECT_EQ(thrown([&] { call(nc, "connect", {s("RTMPE://media.example/app")}); }),
              "Error #2129: Connection to RTMPE://media.example/app failed.");
    // Unlike the refusal above, this one reaches the listeners as well, so content sees the
    // failure both as an event and as an error. The list was empty until now, so the single entry
    // belongs to this connect.
    EXPECT_EQ(heard, (std::vector<std::string>{"NetConnection.Connect.Failed/error"}));
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));

    // A connect from the connection's own status listener is refused.
    ScriptValue again = connection();
    std::string fromListener;
    // The local connect below dispatches its event before it returns, so this listener runs in the
    // middle of it. The inner error is caught here by thrown and kept as text, and so does not
    // leave the listener.
    call(again, "addEventListener", {s("netStatus"), listener([&](ScriptValue) {
           fromListener = thrown([&] { call(again, "connect", {kNullObjectValue}); });
         })});
    call(again, "connect", {kNullObjectValue});
    EXPECT_EQ(fromListener, "Error #2132: NetConnection.connect cannot be called from a netStatus event handler.");
    // The refused inner call leaves the outer one undisturbed, and that one still ends connected.
    EXPECT_TRUE(valueToBoolean(get(again, "connected")));
  });
}

}  // namespace
}  // namespace qz
