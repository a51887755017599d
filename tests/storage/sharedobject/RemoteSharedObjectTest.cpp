// Remote shared objects as content sees them, over a connection that keeps
// what is sent: getRemote, connect and its use request, the server's events
// (made by the test server's shared-object plug-in, written apart from ours
// from the message layout), change requests at the send interval with one
// in flight, messages both ways, close and persistence on the device. What
// the shared object sends is read back by the plug-in's reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "storage/sharedobject/RemoteSharedObject.h"
#include "storage/sharedobject/SharedObjectMessage.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "storage/sharedobject/RemoteWireFixture.h"

#ifndef QZ_SO_PLUGIN
#error "the test target defines QZ_SO_PLUGIN as the path of tests/net/rtmp/so_plugin.py"
#endif

namespace qz {
namespace {

using test::inPlayer;

using test::serverMessage;
using test::Wire;
using test::WireLink;

// Gives each test a player with its own storage directory, a way to run code as web content, and
// helpers that stand in for the server. A test connects a shared object to a Wire, feeds events in
// with deliver, lets time pass by adding to wire.clock and calling frame, then reads wire.sent or
// the recorded events.
class RemoteSharedObjectTest : public test::ApiMessagesTest {
 protected:
  // The scheme and the host both matter: http is what makes the request for a secure shared object
  // fail, and games.example.com is a directory in the path of the file kept on the device.
  static constexpr const char* kContent = "http://games.example.com/sums/play.swf";

  void SetUp() override {
    ApiMessagesTest::SetUp();
    // The process id and the test's name keep test runs going on at the same time out of each
    // other's files. The directory is removed before use as well as after, since a run that was
    // cut short may have left values under the same name.
    root_ = ::testing::TempDir() + "remote-so-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
    world.globals.storageBase = root_ + "/Documents";
  }
  // The base class goes first, so whatever the player still writes while it is taken down is
  // removed with the directory.
  void TearDown() override {
    ApiMessagesTest::TearDown();
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // Runs `body` as code of the web content kContent.
  void inside(const std::function<void()>& body) {
    // The scope makes the content's security context current for as long as the body runs. Script
    // calls that depend on who is calling, such as getRemote, therefore belong inside this
    // function.
    inPlayer(world.player(), [&] {
      SecurityContext* web = world.player().securityRegistry().contextForUrl(kContent, 30, true);
      CurrentSecurityContextScope scope(&world.player(), web);
      body();
    });
  }
  ScriptValue soClass() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_SharedObject))); }
  // Persistence takes three kinds of value in these tests: false keeps nothing, true keeps the
  // values on the server, and a string such as "/" also keeps them on the device.
  ScriptValue getRemote(const char* name, const char* uri, ScriptValue persistence = kFalseValue) {
    return call(soClass(), "getRemote", {s(name), s(uri), persistence});
  }
  // The cast is unchecked, so the value must be a shared object, as getRemote returns it.
  static SharedObjectObject* native(ScriptValue so) { return static_cast<SharedObjectObject*>(valueObject(so)); }
  SharedObjectRegistry* registry() { return SharedObjectRegistry::of(&world.player()); }
  /// Connects `so` over `wire` (as connect does once the connection is found).
  bool connect(ScriptValue so, Wire& wire, const std::string* parameters = nullptr) {
    wire.script = valueObject(so);
    // The link is handed over to the shared object while the Wire stays with the test. That is why
    // wire.sent can still be read after close has dropped the connection.
    return native(so)->connectRemote(std::make_unique<WireLink>(&wire), parameters);
  }
  // The message type and the JSON have to agree: the default type goes with "amf3": true, and an
  // AMF0 message leaves that key out and passes the AMF0 type. A failed assertion here ends this
  // helper but not the test that called it.
  void deliver(Wire& wire, const std::string& json, uint8_t type = kSharedObjectAmf3MessageType) {
    const std::vector<uint8_t> body = serverMessage(json);
    ASSERT_FALSE(body.empty()) << json;
    // The Wire's address tells the registry which connection the message came on; the same bytes
    // with another Wire's address do not reach this shared object.
    registry()->deliverMessage(type, body.data(), body.size(), &wire);
  }
  // Does not move the clock. A test that expects a timed send must add to wire.clock first.
  void frame() { registry()->service(world.player(), false); }
  /// Records each "sync" event's change list as "code name old" entries.
  void recordSync(ScriptValue so, std::vector<std::string>* heard) {
    // The list behind `heard` must outlive the listener's last event, because the listener keeps
    // the pointer. Each event adds one line, with its entries joined by "; ", so the list's size
    // counts events and not changes.
    call(so, "addEventListener", {s("sync"), listener([this, heard](ScriptValue e) {
           ScriptValue list = get(e, "changeList");
           std::string line;
           const int n = int(valueToNumber(get(list, "length")));
           for (int i = 0; i < n; ++i) {
             ScriptValue entry = top->getPublicProperty(list, core->internUintString(uint32_t(i)));
             line += (i ? "; " : "") + text(get(entry, "code"));
             // An entry for a clear has no name, so it is written as the bare code: a clear
             // followed by a change of c reads "clear; change c".
             if (!isUndefinedValue(get(entry, "name"))) line += " " + text(get(entry, "name"));
             if (!isUndefinedValue(get(entry, "oldValue"))) line += " was " + text(get(entry, "oldValue"));
           }
           heard->push_back(line);
         })});
  }

  std::string root_;
};

TEST_F(RemoteSharedObjectTest, GetRemoteIsOneObjectPerNameAndServerAndKeepsItsEncodingFromTheConnection) {
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat");
    ASSERT_TRUE(isObjectValue(so) && !isNullValue(so));
    EXPECT_EQ(valueObject(getRemote("ROOM", "rtmp://media.example.com/chat")), valueObject(so)) << "names ignore case";
    EXPECT_EQ(valueObject(getRemote("room", "rtmp://media.example.com/chat?token=1")), valueObject(so))
        << "the query is no part of the server's name";
    // The application's path is part of the identity: /lobby and /chat on one host are two
    // servers' names here.
    EXPECT_NE(valueObject(getRemote("room", "rtmp://media.example.com/lobby")), valueObject(so));
    EXPECT_NE(valueObject(getRemote("room", "rtmp://media.example.com/chat", kTrueValue)), valueObject(so))
        << "kept on the server or not: two shared objects";
    // Two addresses are refused: one whose scheme is not an RTMP one, and one with a colon in the
    // application's path.
    EXPECT_EQ(thrown([&] { getRemote("room", "http://media.example.com/chat"); }), "Error #2134: Cannot create SharedObject.");
    EXPECT_EQ(thrown([&] { getRemote("room", "rtmp://media.example.com/a:b"); }), "Error #2134: Cannot create SharedObject.");
    // Parameters are counted from 0 in the message, so parameter 2 is the third argument, here a
    // number where a string or a Boolean belongs.
    EXPECT_EQ(thrown([&] { call(soClass(), "getRemote", {s("room"), s("rtmp://h/a"), intToValue(1)}); }),
              "Error #2005: Parameter 2 is of the incorrect type. Should be type String or Boolean.");
    // Not kept on the device: nothing to flush.
    EXPECT_EQ(thrown([&] { call(so, "flush"); }), "Error #2130: Unable to flush SharedObject.");
    // The property cannot be written by script. The search looks for the error's number alone, so
    // the wording after it may change without breaking the test.
    EXPECT_NE(thrown([&] { set(so, "objectEncoding", intToValue(0)); }).find("Error #1074"), std::string::npos);
    EXPECT_EQ(valueToNumber(get(so, "objectEncoding")), 3) << "the connections' default";
    Wire wire;
    // Set before connecting, because the shared object takes its encoding over from the
    // connection: 3 (AMF3) becomes 0 (AMF0).
    wire.encoding = 0;
    ASSERT_TRUE(connect(so, wire));
    EXPECT_EQ(valueToNumber(get(so, "objectEncoding")), 0) << "the connection's encoding";
    EXPECT_EQ(wire.pins, 1);
  });
}

TEST_F(RemoteSharedObjectTest, ConnectAsksForTheServersValuesAndEventsBeforeItsAnswerAreDropped) {
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat");
    std::vector<std::string> syncs;
    recordSync(so, &syncs);
    Wire wire;
    const std::string parameters = "seat=4";
    ASSERT_TRUE(connect(so, wire, &parameters));
    ASSERT_EQ(wire.sent.size(), 1u);
    // 16 is the AMF3 shared-object message; a connection with encoding 0 sends type 19 instead.
    EXPECT_EQ(wire.sent[0].type, 16);
    EXPECT_EQ(wire.sent[0].body[0], 0) << "the format byte";
    // Event 1 is the use request and carries no data. The parameters travel as a query behind the
    // name, and the version is 0 because the server has not yet told one.
    EXPECT_EQ(wire.shown(0), "room?seat=4 version 0 flags 0 reserved 0\n1 length 0\n");
    // The use request itself counts as the message in flight, so no change can go out before the
    // server answers it.
    EXPECT_TRUE(native(so)->awaitingAck());
    // A change before the use success counts for nothing.
    deliver(wire, R"({"amf3": true, "events": [[4, "early", 1]]})");
    EXPECT_TRUE(syncs.empty());
    EXPECT_TRUE(isUndefinedValue(get(get(so, "data"), "early")));
    // Event 11 is the use success and must come first, since it opens the way for the changes
    // behind it. All events of one message end in a single sync event, hence one line with two
    // entries.
    deliver(wire, R"({"amf3": true, "version": 7, "events": [[11], [4, "score", 5], [4, "who", "ann"]]})");
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0], "change score; change who");
    EXPECT_EQ(valueToNumber(get(get(so, "data"), "score")), 5);
    EXPECT_EQ(text(get(get(so, "data"), "who")), "ann");
    EXPECT_FALSE(native(so)->awaitingAck());
    EXPECT_FALSE(native(so)->waitingFirstSync());
    // A message of another connection, or of another name, is not this one's.
    Wire other;
    // The message is built twice because the pointer and the size come from two separate
    // temporaries. Both live until the call returns and hold equal bytes.
    registry()->deliverMessage(16, serverMessage(R"({"amf3": true, "events": [[4, "score", 9]]})").data(),
                               serverMessage(R"({"amf3": true, "events": [[4, "score", 9]]})").size(), &other);
    deliver(wire, R"({"amf3": true, "name": "hall", "events": [[4, "score", 9]]})");
    EXPECT_EQ(valueToNumber(get(get(so, "data"), "score")), 5);
  });
}

// One shared object goes through the whole life of a change: held for the interval, sent, then
// rejected, accepted or removed. The server's version rises with each answer and must show up in
// the next request, which ties every step to the one before.
TEST_F(RemoteSharedObjectTest, ChangesGoAtTheSendIntervalOneMessageInFlightAndAReplyForASentOneIsAReject) {
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat");
    std::vector<std::string> syncs;
    recordSync(so, &syncs);
    Wire wire;
    ASSERT_TRUE(connect(so, wire));
    deliver(wire, R"({"amf3": true, "version": 3, "events": [[11], [4, "score", 5]]})");
    set(so, "fps", doubleToValue(core, 4));  // every 250 ms
    // The interval is 1000 ms divided by the rate: 1000 / 4 = 250.
    const double interval = native(so)->sendInterval();
    EXPECT_EQ(interval, 250);
    call(so, "setProperty", {s("score"), intToValue(6)});
    call(so, "setProperty", {s("score"), intToValue(6)});  // the same value: no change
    frame();
    ASSERT_EQ(wire.sent.size(), 1u) << "the interval has not passed";
    wire.clock += 250;
    frame();
    ASSERT_EQ(wire.sent.size(), 2u);
    // Event 3 asks for a change. The two calls with 6 made one entry, and the request repeats
    // version 3 from the server's last message.
    EXPECT_EQ(wire.shown(1), "room version 3 flags 0 reserved 0\n3 score n6\n");
    EXPECT_TRUE(native(so)->awaitingAck());
    // While the server has not answered, nothing more goes.
    call(so, "setProperty", {s("stars"), intToValue(2)});
    wire.clock += 1000;
    frame();
    EXPECT_EQ(wire.sent.size(), 2u);
    // The server's own value for the property sent: rejected, with the value before.
    deliver(wire, R"({"amf3": true, "version": 4, "events": [[4, "score", 9]]})");
    ASSERT_EQ(syncs.size(), 2u);
    // The reject entry's old value is what the script had set, 6, while the data already holds the
    // server's 9 when the event has been handled.
    EXPECT_EQ(syncs[1], "reject score was 6");
    EXPECT_EQ(valueToNumber(get(get(so, "data"), "score")), 9);
    EXPECT_FALSE(native(so)->awaitingAck());
    wire.clock += 250;
    frame();
    ASSERT_EQ(wire.sent.size(), 3u);
    // The change to stars was made while score was in flight. It was kept, not lost, and goes out
    // once the reject has cleared the way.
    EXPECT_EQ(wire.shown(2), "room version 4 flags 0 reserved 0\n3 stars n2\n");
    deliver(wire, R"({"amf3": true, "version": 5, "events": [[5, "stars"]]})");
    EXPECT_EQ(syncs.back(), "success stars");
    // A success names the property without a value. State 0 means nothing is left to send or to
    // wait for.
    EXPECT_EQ(native(so)->pendingState("stars"), 0);
    // A removal: null sends a remove request, and its success deletes the property.
    call(so, "setProperty", {s("stars"), kNullObjectValue});
    wire.clock += 250;
    frame();
    ASSERT_EQ(wire.sent.size(), 4u);
    // Event 10 asks for a removal and holds just the name.
    EXPECT_EQ(wire.shown(3), "room version 5 flags 0 reserved 0\n10 stars\n");
    deliver(wire, R"({"amf3": true, "version": 6, "events": [[5, "stars"]]})");
    // Asks for the property itself and not its value, since a property left behind with null or
    // undefined would otherwise look removed.
    EXPECT_FALSE(valueToBoolean(call(get(so, "data"), "hasOwnProperty", {s("stars")})));
    // A property the script deleted and marked: its remove request's success ends its entry,
    // so that it is not asked for again with every later change.
    call(so, "setProperty", {s("gone"), intToValue(1)});
    wire.clock += 250;
    frame();
    deliver(wire, R"({"amf3": true, "version": 7, "events": [[5, "gone"]]})");
    // Deleting straight from the data object sends nothing by itself here; the setDirty that
    // follows marks the name, and a marked name with no value goes out as a removal.
    valueObject(get(so, "data"))->deleteByValue(s("gone"));
    call(so, "setDirty", {s("gone")});
    wire.clock += 250;
    frame();
    // The six are the use request, score, stars, the removal of stars, gone, and the removal of
    // gone.
    ASSERT_EQ(wire.sent.size(), 6u);
    EXPECT_EQ(wire.shown(5), "room version 7 flags 0 reserved 0\n10 gone\n");
    deliver(wire, R"({"amf3": true, "version": 8, "events": [[5, "gone"]]})");
    EXPECT_EQ(native(so)->pendingState("gone"), 0);
    call(so, "setProperty", {s("score"), intToValue(10)});
    wire.clock += 250;
    frame();
    ASSERT_EQ(wire.sent.size(), 7u);
    // This is where a leftover entry would show: the message would hold "10 gone" beside the
    // change to score.
    EXPECT_EQ(wire.shown(6), "room version 8 flags 0 reserved 0\n3 score n10\n");
  });
}

TEST_F(RemoteSharedObjectTest, FpsZeroStopsAutomaticSendingButCloseStillSendsThenReleases) {
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat");
    Wire wire;
    wire.encoding = 0;
    ASSERT_TRUE(connect(so, wire));
    // The JSON gives no version, and the plug-in then writes 1, which the later requests repeat.
    deliver(wire, R"({"events": [[11]]})", kSharedObjectAmf0MessageType);
    set(so, "fps", doubleToValue(core, 0));
    // A rate of 0 gives an endless interval, which no elapsed time reaches, not even the 1e9 ms
    // (over 11 days) added below.
    EXPECT_TRUE(std::isinf(native(so)->sendInterval()));
    call(so, "setProperty", {s("note"), s("hello")});
    wire.clock += 1e9;
    frame();
    ASSERT_EQ(wire.sent.size(), 1u) << "only the use request";
    // Close does not wait for the interval. It sends the pending change first and the release,
    // event 2, second; the change has to go while the object is still in use on the server.
    call(so, "close");
    ASSERT_EQ(wire.sent.size(), 3u);
    EXPECT_EQ(wire.sent[1].type, 19);
    EXPECT_EQ(wire.shown(1), "room version 1 flags 0 reserved 0\n3 note s5:hello\n") << "the server's version";
    EXPECT_EQ(wire.shown(2), "room version 1 flags 0 reserved 0\n2 length 0\n");
    EXPECT_EQ(native(so)->connection(), nullptr);
    // Detached with a change unanswered: it goes again on the next connection.
    EXPECT_TRUE(native(so)->unsentChanges());
    // State 1 is a change waiting to be sent. Losing the connection put it back from in flight to
    // waiting, so it is not forgotten.
    EXPECT_EQ(native(so)->pendingState("note"), 1);
    // Connected again, the change left over goes by clear, which then releases the object and empties it.
    ASSERT_TRUE(connect(so, wire));
    deliver(wire, R"({"version": 2, "events": [[11]]})", kSharedObjectAmf0MessageType);
    EXPECT_TRUE(std::isinf(native(so)->sendInterval())) << "the rate stays";
    wire.clock += 1e9;
    frame();
    // Three messages from before and the second use request. The change left over is still held
    // back, because the rate of 0 outlives the connection.
    ASSERT_EQ(wire.sent.size(), 4u);
    call(so, "clear");
    ASSERT_EQ(wire.sent.size(), 6u);
    EXPECT_EQ(wire.shown(4), "room version 2 flags 0 reserved 0\n3 note s5:hello\n");
    EXPECT_EQ(wire.shown(5), "room version 2 flags 0 reserved 0\n2 length 0\n");
    // The local value goes too, but after the change has been sent: the request at index 4 still
    // holds "hello".
    EXPECT_TRUE(isUndefinedValue(get(get(so, "data"), "note")));
  });
}

TEST_F(RemoteSharedObjectTest, ServerMessagesCallTheClientButNeverTheSharedObjectsOwnMethods) {
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat");
    Wire wire;
    ASSERT_TRUE(connect(so, wire));
    deliver(wire, R"({"amf3": true, "events": [[11]]})");
    std::vector<std::string> calls;
    ScriptValue client = object();
    set(client, "greet", method([&](const std::vector<ScriptValue>& args) {
          std::string line = "greet";
          for (ScriptValue a : args) line += " " + text(a);
          calls.push_back(line);
          return kUndefinedValue;
        }));
    set(client, "onSync", method([&](const std::vector<ScriptValue>&) {
          calls.push_back("onSync");
          return kUndefinedValue;
        }));
    set(client, "leave", method([&](const std::vector<ScriptValue>&) {
          calls.push_back("leave");
          call(so, "close");
          return kUndefinedValue;
        }));
    set(so, "client", client);
    // Four calls in one message, of which one arrives. onSync is held back although the client
    // defines it, and a handler named by the number 5 calls nothing.
    deliver(wire, R"({"amf3": true, "events": [[6, "greet", "hi", 3], [6, "onSync", 1], [6, "ONSYNC", 1], [6, 5, 1]]})");
    EXPECT_EQ(calls, std::vector<std::string>({"greet hi 3"}));
    // close from a handler waits for the next frame.
    deliver(wire, R"({"amf3": true, "events": [[6, "leave"]]})");
    EXPECT_EQ(calls.back(), "leave");
    // The handler runs while the message is still being delivered, so close leaves a request
    // behind and the connection stays in place until frame carries it out.
    EXPECT_TRUE(native(so)->closeRequested());
    EXPECT_NE(native(so)->connection(), nullptr);
    const size_t before = wire.sent.size();
    frame();
    EXPECT_EQ(native(so)->connection(), nullptr);
    // One message more, the release alone, since no change was pending.
    ASSERT_EQ(wire.sent.size(), before + 1);
    EXPECT_EQ(wire.shown(before), "room version 1 flags 0 reserved 0\n2 length 0\n");
  });
}

TEST_F(RemoteSharedObjectTest, SendWritesOneMessageEventWithTheHandlerAndItsArguments) {
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat");
    Wire wire;
    ASSERT_TRUE(connect(so, wire));
    ScriptValue point = object();
    set(point, "x", intToValue(2));
    // send goes out at once: no frame is run, no time passes, and the use request has not even
    // been answered.
    call(so, "send", {s("draw"), point, s("red")});
    ASSERT_EQ(wire.sent.size(), 2u);
    // Event 6 holds the handler's name and then the arguments in order. Strings are shown with
    // their length, so "draw" reads s4:draw, and the object with x set to 2 reads {x=n2}.
    EXPECT_EQ(wire.shown(1), "room version 0 flags 0 reserved 0\n6 s4:draw {x=n2} s3:red\n");
  });
}

TEST_F(RemoteSharedObjectTest, StatusClearAndRemoveReachScriptAsTheServerSendsThem) {
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat");
    std::vector<std::string> syncs, statuses;
    recordSync(so, &syncs);
    call(so, "addEventListener", {s("netStatus"), listener([&](ScriptValue e) {
           statuses.push_back(text(get(get(e, "info"), "code")) + "/" + text(get(get(e, "info"), "level")));
         })});
    Wire wire;
    ASSERT_TRUE(connect(so, wire));
    deliver(wire, R"({"amf3": true, "events": [[11], [4, "a", 1], [4, "b", 2]]})");
    // Event 9 deletes a property. The name the shared object does not have leaves no entry in the
    // change list.
    deliver(wire, R"({"amf3": true, "events": [[9, "a"], [9, "nothing"]]})");
    EXPECT_EQ(syncs.back(), "delete a");
    // Event 7 carries the status code and then its level, which reach the listener as info.code
    // and info.level.
    deliver(wire, R"({"amf3": true, "events": [[7, "SharedObject.NoWriteAccess", "error"]]})");
    EXPECT_EQ(statuses, std::vector<std::string>({"SharedObject.NoWriteAccess/error"}));
    // Event 8 empties the data before the change behind it is applied, so b is gone and c stands.
    // With the order reversed c would be lost as well.
    deliver(wire, R"({"amf3": true, "events": [[8], [4, "c", 3]]})");
    EXPECT_EQ(syncs.back(), "clear; change c");
    EXPECT_TRUE(isUndefinedValue(get(get(so, "data"), "b")));
    EXPECT_EQ(valueToNumber(get(get(so, "data"), "c")), 3);
    // An event that runs past its message ends it: what came before stands.
    std::vector<uint8_t> cut = serverMessage(R"({"amf3": true, "events": [[4, "d", 4], [4, "e", 5]]})");
    // Drops the last byte, which belongs to e's value, so that event's stated length no longer
    // fits. The message is passed on directly because deliver builds whole messages from JSON.
    cut.pop_back();
    registry()->deliverMessage(16, cut.data(), cut.size(), &wire);
    EXPECT_EQ(valueToNumber(get(get(so, "data"), "d")), 4);
    EXPECT_TRUE(isUndefinedValue(get(get(so, "data"), "e")));
    // A connect to another server than the one named is refused with a status.
    Wire elsewhere;
    // Must be set before connecting, as the address is compared with the one given to getRemote
    // during the connect.
    elsewhere.uri = "rtmp://other.example.com/chat";
    EXPECT_FALSE(connect(so, elsewhere));
    EXPECT_EQ(statuses.back(), "SharedObject.UriMismatch/error");
  });
}

TEST_F(RemoteSharedObjectTest, AskingAgainWithAnotherPersistenceOnTheDeviceIsReportedAndSecureOnesNeedHttps) {
  inside([&] {
    ScriptValue kept = getRemote("room", "rtmp://media.example.com/chat", s("/"));
    std::vector<std::string> statuses;
    call(kept, "addEventListener", {s("netStatus"), listener([&](ScriptValue e) {
           statuses.push_back(text(get(get(e, "info"), "code")) + "/" + text(get(get(e, "info"), "level")));
         })});
    // Kept on the server too (true), but not on the device: the same shared object, with a status.
    EXPECT_EQ(valueObject(getRemote("room", "rtmp://media.example.com/chat", kTrueValue)), valueObject(kept));
    EXPECT_EQ(statuses, std::vector<std::string>({"SharedObject.BadPersistence/error"}));
    EXPECT_EQ(valueObject(getRemote("room", "rtmp://media.example.com/chat", s("/"))), valueObject(kept));
    // Asking with the same path again is no conflict, so the count stays at one.
    EXPECT_EQ(statuses.size(), 1u);
    // Content of an http URL has no secure shared objects.
    EXPECT_EQ(thrown([&] { call(soClass(), "getRemote", {s("vault"), s("rtmp://media.example.com/chat"), kFalseValue, kTrueValue}); }),
              "Error #2134: Cannot create SharedObject.");
  });
}

TEST_F(RemoteSharedObjectTest, ConnectingWithoutALiveConnectionFailsWith2139) {
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat");
    // The connection object is made but never connected, which has to fail in the same way as null
    // does.
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    EXPECT_EQ(thrown([&] { call(so, "connect", {nc}); }), "Error #2139: SharedObject could not connect.");
    EXPECT_EQ(thrown([&] { call(so, "connect", {kNullObjectValue}); }), "Error #2139: SharedObject could not connect.");
    EXPECT_EQ(native(so)->connection(), nullptr);
  });
}

TEST_F(RemoteSharedObjectTest, OneKeptOnTheDeviceWritesItsValuesToARemoteFile) {
  // Declared out here because the checks on the file run after the content's code has ended.
  std::string file;
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat", s("/"));
    ASSERT_TRUE(isObjectValue(so) && !isNullValue(so));
    EXPECT_TRUE(native(so)->isPersistent());
    Wire wire;
    ASSERT_TRUE(connect(so, wire));
    deliver(wire, R"({"amf3": true, "flags": 2, "events": [[11], [4, "score", 5]]})");
    // The word "flushed" means the values are written when the call returns, so the file can be
    // read straight afterwards.
    EXPECT_EQ(text(call(so, "flush")), "flushed");
    file = native(so)->paths().readPath;
  });
  // The directories are the content's host and the application's name, and the shared object's
  // name makes the file's. The path "/" keeps the content's own /sums/play.swf out of it.
  const std::string tail = "/games.example.com/chat/room.sor";
  // Without this check a short or empty path would make the subtraction below wrap around, and
  // substr would throw instead of failing with a message.
  ASSERT_GT(file.size(), tail.size());
  EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << file;
  // The reader written apart from ours finds the server's value in it.
  const std::string json = test::remoteWireRun("python3 " QZ_SOL_TOOL " dump '" + file + "'");
  EXPECT_NE(json.find("\"name\": \"room\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"score\": [5, 0]"), std::string::npos) << json;
}

TEST_F(RemoteSharedObjectTest, AHandlerAnActionScript3ConnectionCallsOnItsLegacyCoreReachesTheClient) {
  inside([&] {
    ScriptValue so = getRemote("room", "rtmp://media.example.com/chat");
    std::vector<std::string> calls;
    ScriptValue client = object();
    set(client, "greet", method([&](const std::vector<ScriptValue>& args) {
          std::string line = "greet";
          for (ScriptValue a : args) line += " " + text(a);
          calls.push_back(line);
          return kUndefinedValue;
        }));
    set(so, "client", client);
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    SecurityContext* web = world.player().securityRegistry().contextForUrl(kContent, 30, true);
    // This local hides the fixture's `core` for the rest of the body, so calls on `core` below go
    // to the connection.
    std::unique_ptr<net::NetConnectionCore> core = net::NetConnectionCore::createNetConnectionCore(
        &world.player(), web, static_cast<net::NetConnectionObject*>(valueObject(nc)));
    // AMF0: "greet", "hi", 3.
    const uint8_t message[] = {2, 0, 5, 'g', 'r', 'e', 'e', 't', 2, 0, 2, 'h', 'i', 0, 0x40, 8, 0, 0, 0, 0, 0, 0};
    legacy::LegacyObject* face = native(so)->legacyCore();
    ASSERT_NE(face, nullptr);
    // Byte 2 marks a string with a two-byte length, and byte 0 marks a number: 0x40 8 and six
    // zeros are the big-endian double 3.0, heard as "3". The first string picks the client's
    // method and the rest become its arguments.
    EXPECT_TRUE(core->decodeAndCallHandler(face, message, sizeof message, nullptr, 0));
    EXPECT_EQ(calls, std::vector<std::string>({"greet hi 3"}));
    // Without the method the call is not made.
    set(so, "client", object());
    // The same bytes again, with a client that has no greet: the result is false and nothing is
    // added to the calls. The client is therefore looked up for each call and not remembered from
    // the first.
    EXPECT_FALSE(core->decodeAndCallHandler(face, message, sizeof message, nullptr, 0));
    EXPECT_EQ(calls.size(), 1u);
  });
}

}  // namespace
}  // namespace qz
