// NetConnection calls through an HTTP gateway: a python gateway of this folder
// (its AMF0 and AMF3 codec written apart from ours) reads each call, answers
// "/N/onResult" and "/N/onStatus" bodies, and answers badly on purpose on
// some paths; the responders and the connection hear what it sent. The
// AS1/AS2 class goes through the same gateway: its responder objects'
// "onResult" and "onStatus", the connection's "onStatus" and System's.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/connection/RemotingConnection.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/PythonServer.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/core/ThrowError.h"

namespace qz {
namespace {

using test::inPlayer;

// A function that keeps how it was called and throws when told to.
class CallRecorder : public test::Listener {
 public:
  CallRecorder(DispatchTable* table, MethodEnv* env) : Listener(table, env) {}
  // Writes the line before it throws, so a call that ends in an exception is still on record.
  // argv[0] is the receiver and argc does not count it: echo's answer of 7 arrives as argc 1 with
  // a null receiver and gives "1 null 7".
  ScriptValue call(int32_t argc, ScriptValue* argv) override {
    calls.push_back(std::to_string(argc) + (isNullValue(argv[0]) ? " null" : " other") + " " +
                    std::to_string(valueToInt32(argc >= 1 ? argv[1] : kUndefinedValue)));
    if (throws) throwError(toplevel(), ErrorId::IndexOutOfBounds);
    return kUndefinedValue;
  }
  // Static because the recorder is allocated through its function class and the test reads it by
  // class name. The list and the flag therefore outlive a test, and whoever uses them must clear
  // the one and set the other back.
  static inline std::vector<std::string> calls;
  static inline bool throws = false;
};

// The parameter is the object encoding, 0 or 3, which connect() sets on the connection. A test
// works inside the player: it makes the Array for the answers, points heldAt at it, connects,
// queues calls and lets runUntil() tick the player. heldAt must be set before the first tick that
// can bring an answer to a responder(), since its listeners write through it unchecked.
class RemotingGatewayTest : public test::ApiMessagesTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void SetUp() override {
    ApiMessagesTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test builds a URL from a
    // port that is not there.
    ASSERT_GT(gateway.port(), 0) << "the python gateway did not start";
  }
  // Runs the body in the player with the movie's security context current, as script of that movie
  // would run. The scope ends with the body, so ticks made after inside() returns run without this
  // context.
  void inside(const std::function<void()>& body) {
    inPlayer(world.player(), [&] {
      SecurityContext* app = world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
      CurrentSecurityContextScope scope(&world.player(), app);
      body();
    });
  }
  // The port is known only once the gateway has started, so a URL has to be built at the time of
  // use.
  std::string url(const char* path) { return "http://127.0.0.1:" + std::to_string(gateway.port()) + path; }
  // A connection of the test's encoding to `path` of the gateway, whose status codes go to `statuses`.
  ScriptValue connect(const char* path) {
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    set(nc, "objectEncoding", intToValue(int32_t(GetParam())));
    // The listener goes on before connect, so a status raised within connect itself is heard too.
    // That is what lets a test claim that connecting raised nothing.
    call(nc, "addEventListener", {s("netStatus"), listener([this](ScriptValue e) {
           ScriptValue info = get(e, "info");
           statuses.push_back(text(get(info, "code")) + "/" + text(get(info, "level")));
         })});
    call(nc, "connect", {s(url(path).c_str())});
    return nc;
  }
  // A Responder whose result and status values are pushed on *heldAt.
  ScriptValue responder(const std::string& tag) {
    // The tag is captured by value, as the listener runs in a later tick, long after this call has
    // returned. The value is pushed before the answer is noted, so answers[i] and element i of the
    // held Array belong together.
    ScriptValue onResult = listener([this, tag](ScriptValue v) {
      call(*heldAt, "push", {v});
      answers.push_back(tag + ":result");
    });
    // A status value takes a slot in the same Array as the results. After "h1:result" and
    // "f:status:Svc.Failed" the next result is found at index 2.
    ScriptValue onStatus = listener([this, tag](ScriptValue v) {
      call(*heldAt, "push", {v});
      answers.push_back(tag + ":status:" + text(get(v, "code")));
    });
    return make(abc_apilib::kClass_Responder, {onResult, onStatus});
  }
  // Runs the player's ticks until `count` answers or statuses came (a wall-time guard only).
  void runUntil(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The count is a total since the vectors were last cleared, not a number of new arrivals:
    // runUntil(3) after runUntil(2) waits for one more. Statuses count as well as answers, so an
    // unexpected error also ends the wait and shows up in the caller's comparison.
    while (answers.size() + statuses.size() < count && std::chrono::steady_clock::now() < deadline) {
      // Enters the player anew for each round, also when the caller is already inside it.
      // Listeners are called from these ticks, so the vectors grow while this loop runs.
      inPlayer(world.player(), [&] {
        world.player().serviceAsyncMessages(1000);
        world.player().processNetworkAndTimers(0);
        world.player().processFrame();
      });
      // Gives up the processor between rounds, as the gateway has to run too before there is
      // anything to receive.
      std::this_thread::yield();
    }
    std::string heard;
    for (const std::string& h : statuses) heard += h + " ";
    // A failed ASSERT leaves only this helper and the calling test goes on. A test that indexes
    // the answers afterwards needs a check of its own.
    ASSERT_GE(answers.size() + statuses.size(), count) << "the gateway's answers did not all arrive; heard " << heard;
  }
  // Our own AMF3 form of a value: two values with the same form are the same graph.
  std::string form(ScriptValue v) {
    // The format is AMF3 in both runs, whatever the connection used, so the comparison does not
    // depend on the test's parameter. AMF3 writes an object met again as a reference, so one
    // shared object and two equal copies give different bytes.
    std::vector<uint8_t> bytes = net::encodeRemotingValue(top, 3, v);
    return std::string(bytes.begin(), bytes.end());
  }
  ScriptValue construct(BuiltinClass c, std::initializer_list<ScriptValue> args = {}) {
    ClassClosure* cls = top->builtinClass(builtinClassIndex(c));
    // Slot 0 carries the class itself and the arguments start at 1, so at most three fit. The
    // callers here pass none or one.
    ScriptValue argv[4] = {objectToValue(cls)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return cls->construct(argc, argv);
  }

  // googletest builds a new fixture for each test, so each test and each encoding has a gateway of
  // its own and sees no request of another.
  test::PythonServer gateway{QZ_REMOTING_GATEWAY, {}};
  std::vector<std::string> answers, statuses;
  /// The answers' values: an Array in a variable on the test's stack.
  ScriptValue* heldAt = nullptr;
};

// Sends fifteen values, each in a call of its own, and compares what comes back by its AMF3 bytes.
// The values are chosen to reach different branches of the codec.
TEST_P(RemotingGatewayTest, TheResponderGetsBackExactlyWhatWasSent) {
  // Declared outside the lambda, so the address put in heldAt stays good for as long as the
  // listeners can run in this test.
  ScriptValue held = kUndefinedValue;
  inside([&] {
    held = construct(BuiltinClass::Array);
    heldAt = &held;
    ScriptValue values = construct(BuiltinClass::Array);  // the sent values, kept alive
    auto row = [&](ScriptValue v) { call(values, "push", {v}); };
    row(doubleToValue(core, 1.5));
    row(intToValue(42));
    // This is 2 to the power of 40, too large for a 32-bit integer and for AMF3's 29-bit one, so
    // it has to travel as a double.
    row(doubleToValue(core, 1099511627776.0));
    row(s(""));
    // Seven characters in ten UTF-8 bytes: the accented letter takes two and the snowman three.
    // AMF string lengths count bytes, so a codec that counted characters would cut this one short.
    row(s("h\xC3\xA9llo \xE2\x98\x83"));
    // Longer than 65535 bytes, the limit of AMF0's 16-bit string length, so the AMF0 run has to
    // use the long string form.
    row(s(std::string(70000, 'x').c_str()));
    row(construct(BuiltinClass::Date, {doubleToValue(core, 1234567890123.0)}));
    ScriptValue dense = construct(BuiltinClass::Array);
    call(dense, "push", {intToValue(1), s("a"), kTrueValue, kNullObjectValue});
    row(dense);
    ScriptValue sparse = construct(BuiltinClass::Array);
    // Setting only the indexes 0 and 5 gives an array of length 6 with holes at 1 to 4.
    top->setPublicProperty(sparse, core->internLatin1Chars("0"), intToValue(1));
    top->setPublicProperty(sparse, core->internLatin1Chars("5"), intToValue(2));
    row(sparse);
    // AMF0 has no holes: a sparse array travels with undefined in them.
    ScriptValue filled = construct(BuiltinClass::Array);
    call(filled, "push", {intToValue(1), kUndefinedValue, kUndefinedValue, kUndefinedValue, kUndefinedValue,
                          intToValue(2)});
    // Taken from the length right after the push, so rows added earlier in the list do not break
    // it. Eight rows come before this one, which makes the index 8 here.
    const int32_t sparseRow = valueToInt32(get(values, "length")) - 1;
    // An array with both an indexed element and a named key: both parts must survive the trip.
    ScriptValue named = construct(BuiltinClass::Array);
    call(named, "push", {intToValue(7)});
    set(named, "label", s("seven"));
    row(named);
    // The dense array, already a row of its own, is reused two levels down in a plain object, so
    // nesting is covered as well.
    ScriptValue inner = object();
    set(inner, "d", dense);
    ScriptValue plain = object();
    set(plain, "a", intToValue(1));
    set(plain, "b", s("two"));
    set(plain, "c", inner);
    row(plain);
    ScriptObject* pointClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_Point));
    // The alias must be registered before the Point is sent: the class name travels with the
    // object, and the same alias turns the name back into the class on the way in.
    registerClassAliasIn(top, core->internLatin1Chars("geom.Point"), static_cast<ClassClosure*>(pointClass), nullptr);
    ScriptValue point = make(abc_apilib::kClass_Point, {intToValue(3), intToValue(4)});
    row(point);
    const int32_t pointRow = valueToInt32(get(values, "length")) - 1;
    // Two objects, each listed twice. The row matches only if elements 0 and 1 come back as one
    // object, and 2 and 3 as another.
    ScriptValue twice = construct(BuiltinClass::Array);
    call(twice, "push", {plain, plain, point, point});
    row(twice);
    row(construct(BuiltinClass::XML, {s("<a b=\"1\"><c>text</c></a>")}));
    ScriptValue bytes = construct(BuiltinClass::ByteArray);
    // Zero and 255 are among the bytes, so a codec that stops at a zero byte or treats bytes as
    // signed text shows itself.
    for (int b : {0, 1, 2, 255}) call(bytes, "writeByte", {intToValue(b)});
    row(bytes);

    ScriptValue nc = connect("/gateway");
    const int32_t count = valueToInt32(get(values, "length"));
    // The row index is the responder's tag, which ties answer i to row i in the checks below.
    for (int32_t i = 0; i < count; ++i)
      call(nc, "call", {s("svc.echo"), responder(std::to_string(i)), valueObject(values)->getByIndex(uint32_t(i))});
    runUntil(size_t(count));
    // Fatal, because the loop below indexes answers and would read past the end if one had not
    // come.
    ASSERT_EQ(int32_t(answers.size()), count);
    // front() is evaluated only when the check fails, that is when there is an element to read.
    EXPECT_TRUE(statuses.empty()) << statuses.front();
    // The answers come in order, each the value sent.
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(answers[size_t(i)], std::to_string(i) + ":result");
      ScriptValue sent = valueObject(values)->getByIndex(uint32_t(i));
      // Only the AMF0 run compares the sparse row with its filled twin; in AMF3 the holes
      // themselves have to come back.
      if (i == sparseRow && GetParam() == 0) sent = filled;
      ScriptValue got = valueObject(held)->getByIndex(uint32_t(i));
      // The bytes are compared but only the first 40 characters of the value are printed, which
      // keeps the 70000-character row out of the log.
      EXPECT_EQ(form(got), form(sent)) << "row " << i << ": " << text(sent).substr(0, 40);
    }
    // The typed object came back as a Point through its alias.
    ScriptValue back = valueObject(held)->getByIndex(uint32_t(pointRow));
    // Equal traits mean that the answer is an instance of Point itself and not a plain object with
    // the same two fields.
    EXPECT_EQ(valueObject(back)->traits(), valueObject(point)->traits());
    EXPECT_EQ(text(call(back, "toString")), "(x=3, y=4)");
  });
}

// A round trip can hide an error that our encoder and decoder share. Here the gateway describes in
// text what it decoded, so the encoder is checked alone.
TEST_P(RemotingGatewayTest, TheGatewayReadsOurArgumentsAsWeMeantThem) {
  ScriptValue held = kUndefinedValue;
  inside([&] {
    held = construct(BuiltinClass::Array);
    heldAt = &held;
    ScriptValue shared = object();
    set(shared, "k", s("v"));
    ScriptValue list = construct(BuiltinClass::Array);
    // The same object twice, so that the second has to go out as a reference.
    call(list, "push", {shared, shared});
    ScriptValue nc = connect("/gateway");
    call(nc, "call", {s("svc.describe"), responder("d"), doubleToValue(core, 2.5), s("two"), kTrueValue,
                      kNullObjectValue, construct(BuiltinClass::Date, {doubleToValue(core, 86400000.0)}), list});
    runUntil(1);
    ASSERT_EQ(answers, (std::vector<std::string>{"d:result"}));
    // Each argument is described in turn: a string as its byte length and text, the Date as its
    // milliseconds, and the list's second element as the reference "&1" instead of a second copy
    // of the object.
    EXPECT_EQ(text(valueObject(held)->getByIndex(0)), "n2.5;s3:two;true;null;date:86400000;[{k=s1:v},&1]");
  });
}

TEST_P(RemotingGatewayTest, CallsOfOneTickTravelTogetherAndHeadersStay) {
  ScriptValue held = kUndefinedValue;
  inside([&] {
    held = construct(BuiltinClass::Array);
    heldAt = &held;
    ScriptValue nc = connect("/gateway");
    EXPECT_TRUE(statuses.empty()) << "a gateway connection raises no event";
    // The property stays false after connect to a gateway, as no connection is held open over
    // HTTP.
    EXPECT_FALSE(valueToBoolean(get(nc, "connected")));
    call(nc, "addHeader", {s("Credentials"), kTrueValue, s("secret")});
    call(nc, "call", {s("svc.headers"), responder("h1")});
    call(nc, "call", {s("svc.fail"), responder("f")});
    // No responder: its answer goes nowhere.
    call(nc, "call", {s("svc.echo"), kNullObjectValue, intToValue(1)});
    // Three calls are queued but only two have a responder, so two answers are all there is to
    // wait for.
    runUntil(2);
    EXPECT_EQ(answers, (std::vector<std::string>{"h1:result", "f:status:Svc.Failed"}));
    // The gateway gives a header as name, must-understand flag and described value: true reads as
    // 1 and "secret" as a string of 6 bytes.
    EXPECT_EQ(text(valueObject(held)->getByIndex(0)), "Credentials:1:s6:secret");
    // A header of the same name takes the place of the first.
    call(nc, "addHeader", {s("Credentials"), kFalseValue, s("other")});
    call(nc, "call", {s("svc.headers"), responder("h2")});
    // Two answers are already counted, so this waits for the third.
    runUntil(3);
    EXPECT_EQ(answers.back(), "h2:result");
    // Index 2, since the result of h1 and the status of f hold slots 0 and 1.
    EXPECT_EQ(text(valueObject(held)->getByIndex(2)), "Credentials:0:s5:other");
  });
}

TEST_P(RemotingGatewayTest, AnErrorWithoutStatusFunctionBecomesTheConnections) {
  ScriptValue held = kUndefinedValue;
  inside([&] {
    held = construct(BuiltinClass::Array);
    heldAt = &held;
    ScriptValue nc = connect("/gateway");
    // A Responder with a result function alone. Its listener notes nothing, so only the
    // connection's own event can end the wait below.
    ScriptValue onlyResult = make(abc_apilib::kClass_Responder, {listener([](ScriptValue) {})});
    call(nc, "call", {s("svc.fail"), onlyResult});
    runUntil(1);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Svc.Failed/error"}));
  });
}

// Each row makes a new connection to a path that answers badly. The error must reach the
// connection as one status, and the responder must hear nothing.
TEST_P(RemotingGatewayTest, BadAnswersGiveTheirStatusCodes) {
  ScriptValue held = kUndefinedValue;
  struct Row {
    const char* path;
    const char* status;  // empty: nothing is heard
  } rows[] = {
      {"/badversion", "NetConnection.Call.BadVersion/error"},
      {"/header", "Client.Header.MustUnderstand/error"},
      {"/cut", "Client.Data.UnderFlow/error"},
      {"/missing", "NetConnection.Call.Failed/error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Without the clearing, the count left by the row before would satisfy runUntil(1) at once and
    // the check would read old entries.
    statuses.clear();
    answers.clear();
    inside([&] {
      held = construct(BuiltinClass::Array);
    heldAt = &held;
      ScriptValue nc = connect(row.path);
      call(nc, "call", {s("svc.echo"), responder("r"), intToValue(1)});
    });
    // Called after inside() has returned, so here the answer arrives while the movie's security
    // context is not current.
    runUntil(1);
    EXPECT_EQ(statuses, (std::vector<std::string>{row.status}));
    EXPECT_TRUE(answers.empty());
  }
}

TEST_P(RemotingGatewayTest, AResponderIsCalledWithOneValueAndItsThrowStaysInside) {
  ScriptValue held = kUndefinedValue;
  inside([&] {
    held = construct(BuiltinClass::Array);
    heldAt = &held;
    ScriptValue proto = objectToValue(top->builtinClass(builtinClassIndex(BuiltinClass::Array))->prototype());
    // A function object needs a dispatch table and a method environment. Those of Array's own
    // "push" are borrowed, as the recorder overrides the call itself.
    auto* donor = valueObject(get(proto, "push"))->asFunctionObject();
    ScriptValue recorder =
        objectToValue(ClassClosure::allocate<CallRecorder>(donor->dispatchTable(), donor->methodEnv()));
    // The list is shared by both encodings' runs, so lines of an earlier run have to go first.
    CallRecorder::calls.clear();
    CallRecorder::throws = true;
    ScriptValue nc = connect("/gateway");
    call(nc, "call", {s("svc.echo"), make(abc_apilib::kClass_Responder, {recorder}), intToValue(7)});
    call(nc, "call", {s("svc.echo"), responder("after"), intToValue(8)});
    // The recorder adds nothing to answers, so the one entry waited for is "after". Answers are
    // handed out in call order, so the recorder has been called by then.
    runUntil(1);
    // Reset before the checks, as the flag is static and would make a recorder of a later test
    // throw.
    CallRecorder::throws = false;
    // The receiver is null and the value the one argument; the throw did not stop the next answer.
    EXPECT_EQ(CallRecorder::calls, (std::vector<std::string>{"1 null 7"}));
    EXPECT_EQ(answers, (std::vector<std::string>{"after:result"}));
    EXPECT_TRUE(statuses.empty());
  });
}

TEST_P(RemotingGatewayTest, CloseSendsWhatWaitsAndReportsTheEnd) {
  ScriptValue held = kUndefinedValue;
  inside([&] {
    held = construct(BuiltinClass::Array);
    heldAt = &held;
    ScriptValue nc = connect("/gateway");
    call(nc, "call", {s("svc.echo"), responder("sent"), intToValue(1)});
    call(nc, "close");
    // Both events are raised within close() itself: no tick has run since the call was queued. The
    // first tells that the connection closed, the second carries a level but no code.
    EXPECT_EQ(statuses, (std::vector<std::string>{"NetConnection.Connect.Closed/status", "/status"}));
    EXPECT_TRUE(isNullValue(get(nc, "uri")));
    // Closed: a call goes nowhere, but the answer of the one sent still comes.
    call(nc, "call", {s("svc.echo"), responder("late"), intToValue(2)});
    // Three are the two statuses of close() and the answer to "sent".
    runUntil(3);
    EXPECT_EQ(answers, (std::vector<std::string>{"sent:result"}));
  });
}

// The player goes before the tick that would send the call: nothing is sent, nothing is left.
TEST_P(RemotingGatewayTest, ACallThatNeverLeftGoesWithThePlayer) {
  // No tick follows the call, so the request is still queued when the fixture takes the player
  // down.
  inside([&] {
    ScriptValue nc = connect("/gateway");
    call(nc, "call", {s("svc.echo"), kNullObjectValue, intToValue(1)});
  });
  EXPECT_TRUE(answers.empty());
}

TEST_P(RemotingGatewayTest, ATargetWithoutSlashCallsTheClient) {
  ScriptValue held = kUndefinedValue;
  inside([&] {
    held = construct(BuiltinClass::Array);
    heldAt = &held;
    ScriptValue nc = connect("/gateway");
    // A body addressed to a bare name instead of "/N/onResult" is a call of that method on the
    // connection's client object.
    ScriptValue client = object();
    set(client, "notice", listener([this](ScriptValue v) { answers.push_back("notice:" + text(v)); }));
    set(nc, "client", client);
    // No responder is given, so the entry in answers can come only from the client's method.
    call(nc, "call", {s("svc.notify"), kNullObjectValue, s("hi")});
    runUntil(1);
    EXPECT_EQ(answers, (std::vector<std::string>{"notice:hi"}));
  });
}

// The connection runs on its core: the core's responder records keep the
// Responders under transaction ids from 1 (no connect command took one),
// and a call that names no method sends nothing.
TEST_P(RemotingGatewayTest, TheCoreKeepsTheRespondersUnderTransactionIdsFromOne) {
  ScriptValue held = kUndefinedValue;
  inside([&] {
    held = construct(BuiltinClass::Array);
    heldAt = &held;
    ScriptValue nc = connect("/gateway");
    auto* object = static_cast<net::NetConnectionObject*>(valueObject(nc));
    net::ScriptNetConnectionCore* core = object->boundCore();
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->remotingMode());
    // The player keeps its cores in a list; this is the only connection, so its core is the head.
    EXPECT_EQ(net::netConnectionState(&world.player()).cores, core);
    EXPECT_EQ(object->connectionCore(), nullptr) << "no stream goes through a gateway";
    call(nc, "call", {s("svc.route"), responder("a")});
    call(nc, "call", {s("svc.route"), kNullObjectValue});
    call(nc, "call", {kNullObjectValue, responder("none")});
    call(nc, "call", {s("svc.route"), responder("b")});
    // Of four calls only "a" and "b" leave a record. The second has no responder to keep and the
    // third names no method.
    EXPECT_EQ(core->responders().size(), 2u);
    runUntil(2);
    EXPECT_EQ(answers, (std::vector<std::string>{"a:result", "b:result"}));
    // The text gives the answer's target and the number of calls in the request. "1 of 3" and "2
    // of 3" show that the call without a responder was sent but took no id, and that the call
    // without a name was not sent at all.
    EXPECT_EQ(text(valueObject(held)->getByIndex(0)), "/1 of 3");
    EXPECT_EQ(text(valueObject(held)->getByIndex(1)), "/2 of 3");
    EXPECT_TRUE(core->responders().empty()) << "answered records are removed";
    call(nc, "close");
    // Asks the object and not the old pointer: after close() the core may go as soon as no answer
    // is due.
    EXPECT_EQ(object->boundCore(), nullptr);
  });
}

INSTANTIATE_TEST_SUITE_P(Encodings, RemotingGatewayTest, ::testing::Values(0u, 3u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           // googletest allows only letters, digits and underscores in these
                           // names, which show in the report as ".../Amf0" and ".../Amf3".
                           return info.param == 0 ? std::string("Amf0") : std::string("Amf3");
                         });

// ---- The AS1/AS2 class through the same gateway ----

namespace lg = legacy;

// Global because a native handler is a plain function pointer and can capture nothing. The lines
// noted here are also what the legacy runUntil() counts.
std::vector<std::string> gLegacyHeard;

/// Notes "name:code/level" for an info object, else "name:text".
void legacyNoting(lg::LegacyNativeCall* c) {
  lg::LegacyRuntime& rt = *c->runtime;
  // One native function serves all handlers. The text that noter() stored on the function object,
  // such as "r1.onResult", tells which one was called.
  std::string line = (c->function ? c->function->extension().nativeText : std::string("?")) + ":";
  lg::LegacyValue v = c->argc ? c->args[0] : lg::kLegacyUndefined;
  lg::LegacyObject* o = rt.objectOfValue(v);
  lg::LegacyValue code = lg::kLegacyUndefined, level = lg::kLegacyUndefined;
  // Both members must be there for the info form: {code: "Svc.Failed", level: "error"} becomes
  // "Svc.Failed/error". An object with only one of them falls through to the branches below.
  if (o && rt.getMemberByCString(o, "code", &code) && rt.getMemberByCString(o, "level", &level))
    line += rt.toText(code) + "/" + rt.toText(level);
  else if (o && o->kind() == lg::LegacyKind::kArray) {
    // An array as its elements, whatever its prototype's toString does.
    lg::LegacyValue length = lg::kLegacyUndefined, element = lg::kLegacyUndefined;
    rt.getMemberByCString(o, "length", &length);
    line += "[";
    for (int32_t i = 0, n = int32_t(rt.toNumber(length)); i < n; ++i) {
      rt.getMemberByCString(o, std::to_string(i).c_str(), &element);
      // The comma goes before each element but the first, so 1 and "x" give "[1,x]".
      line += (i ? "," : "") + rt.toText(element);
    }
    line += "]";
  } else
    line += rt.toText(v);
  gLegacyHeard.push_back(line);
  c->result = lg::kLegacyTrue;
}

// The legacy counterpart of the fixture above. Handlers here are members of script objects, so
// noter() installs them, legacyNoting() writes down each call, and the tests compare the whole
// list of lines in order.
class LegacyRemotingGatewayTest : public test::ApiMessagesTest {
 protected:
  void SetUp() override {
    ApiMessagesTest::SetUp();
    // The list is global and still holds the lines of the test before.
    gLegacyHeard.clear();
    ASSERT_GT(gateway.port(), 0) << "the python gateway did not start";
  }
  void TearDown() override {
    // The references are dropped before the base class tears down. As a member, the vector would
    // otherwise keep them until after TearDown has returned.
    kept.clear();
    ApiMessagesTest::TearDown();
  }
  // Makes the player, the movie's context and a legacy entry current, in that order, and leaves
  // them in reverse when the body returns. If there is no legacy runtime, the ASSERT leaves the
  // lambda and the body does not run.
  void inLegacy(const std::function<void(lg::LegacyRuntime&)>& body) {
    test::inPlayer(world.player(), [&] {
      lg::LegacyRuntime* rt = world.player().legacyRuntime();
      ASSERT_NE(rt, nullptr);
      SecurityContext* context = world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true);
      CurrentSecurityContextScope scope(&world.player(), context);
      lg::LegacyRuntime::ContextScope legacyScope(*rt, context);
      lg::LegacyRuntime::EntryScope entry(*rt);
      // Runs on each entry, and a test may enter several times, so installing the class has to
      // leave connections made earlier working.
      net::installLegacyNetConnectionClass(*rt);
      body(*rt);
    });
  }
  /// An object whose `handlers` note their calls as "tag.handler".
  lg::LegacyObject* noter(lg::LegacyRuntime& rt, lg::LegacyObject* o, const std::string& tag,
                          std::initializer_list<const char*> handlers) {
    // Null asks for a new object, as for a responder. A given object, such as the connection or
    // System, gets the handlers added to it.
    if (!o) o = rt.newObject();
    // Tests keep raw pointers to these objects from one entry to the next, and this reference
    // keeps them valid in between.
    kept.emplace_back(o);
    for (const char* name : handlers) {
      lg::LegacyObject* f = rt.newObject();
      f->setNativeFunction(&legacyNoting);
      // Each handler has a function object of its own, since the text that tells them apart is
      // stored on the function.
      f->setNativeText((tag + "." + name).c_str());
      o->setMemberByCString(name, rt.fromObject(f));
    }
    return o;
  }
  /// A NetConnection of the AS1/AS2 class connected to `path` of the gateway.
  lg::LegacyObject* connect(lg::LegacyRuntime& rt, const char* path, std::initializer_list<const char*> handlers) {
    lg::LegacyValue cls = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "NetConnection", &cls);
    // What "new NetConnection()" does in script, by hand: make an object, link it to the class,
    // then call the class function on it.
    lg::LegacyObject* o = rt.newObject();
    rt.linkToGlobalClass(o, "NetConnection");
    rt.callFunction(cls, rt.fromObject(o), nullptr, 0, true);
    // The handlers are in place before connect, so an event raised by connect itself would be
    // noted.
    noter(rt, o, "nc", handlers);
    const std::string url = "http://127.0.0.1:" + std::to_string(gateway.port()) + path;
    EXPECT_EQ(method(rt, o, "connect", {rt.string(url)}), lg::kLegacyTrue);
    return o;
  }
  lg::LegacyValue method(lg::LegacyRuntime& rt, lg::LegacyObject* o, const char* name,
                         std::vector<lg::LegacyValue> args) {
    return rt.callMethod(rt.fromObject(o), name, args.data(), int32_t(args.size()));
  }
  /// Runs the player's ticks until `count` calls were noted (a wall-time guard only).
  void runUntil(size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The count is the length of the whole list since it was last cleared: runUntil(8) after
    // runUntil(7) waits for one more line.
    while (gLegacyHeard.size() < count && std::chrono::steady_clock::now() < deadline) {
      test::inPlayer(world.player(), [&] {
        world.player().serviceAsyncMessages(1000);
        world.player().processNetworkAndTimers(0);
        world.player().processFrame();
      });
      std::this_thread::yield();
    }
    std::string heard;
    for (const std::string& h : gLegacyHeard) heard += h + " ";
    ASSERT_GE(gLegacyHeard.size(), count) << "the gateway's answers did not all arrive; heard " << heard;
  }

  test::PythonServer gateway{QZ_REMOTING_GATEWAY, {}};
  std::vector<lg::LegacyObjectRef> kept;
};

TEST_F(LegacyRemotingGatewayTest, CallsReachTheirResponderObjectsHeadersTravelAndErrorsReachTheConnection) {
  // Set in the first entry and used in the two later ones; the fixture's reference keeps the
  // object alive meanwhile.
  lg::LegacyObject* nc = nullptr;
  inLegacy([&](lg::LegacyRuntime& rt) {
    nc = connect(rt, "/gateway", {"onStatus", "notice"});
    EXPECT_TRUE(gLegacyHeard.empty()) << "a gateway connection raises no event";
    auto responder = [&](const char* tag) {
      return rt.fromObject(noter(rt, nullptr, tag, {"onResult", "onStatus"}));
    };
    lg::LegacyObject* list = rt.newArray();
    kept.emplace_back(list);
    list->setElement(0, rt.number(1));
    list->setElement(1, rt.string("x"));
    method(rt, nc, "addHeader", {rt.string("Credentials"), lg::kLegacyTrue, rt.string("secret")});
    method(rt, nc, "call", {rt.string("svc.echo"), responder("r1"), rt.number(2.5)});
    method(rt, nc, "call", {rt.string("svc.echo"), responder("r2"), rt.string("h\xC3\xA9llo")});
    method(rt, nc, "call", {rt.string("svc.echo"), responder("r3"), rt.fromObject(list)});
    method(rt, nc, "call", {rt.string("svc.headers"), responder("r4")});
    method(rt, nc, "call", {rt.string("svc.fail"), responder("r5")});
    // A responder without "onStatus": the error becomes the connection's.
    method(rt, nc, "call", {rt.string("svc.fail"), rt.fromObject(noter(rt, nullptr, "r6", {"onResult"}))});
    // No responder: the answer to "/" goes nowhere; a client-method body reaches the connection.
    method(rt, nc, "call", {rt.string("svc.echo"), lg::kLegacyNull, rt.number(1)});
    method(rt, nc, "call", {rt.string("svc.notify"), lg::kLegacyNull, rt.string("hi")});
    // The records are r1 to r6. The last two calls pass null and leave none, and nothing has been
    // sent yet, as no tick has run.
    EXPECT_EQ(net::netConnectionCoreOf(nc)->responders().size(), 6u);
  });
  // Seven lines come from eight calls: six for the calls with responders and one for "notice". The
  // echo without a responder gives none.
  runUntil(7);
  EXPECT_EQ(gLegacyHeard, (std::vector<std::string>{"r1.onResult:2.5", "r2.onResult:h\xC3\xA9llo", "r3.onResult:[1,x]",
                                                    "r4.onResult:Credentials:1:s6:secret",
                                                    "r5.onStatus:Svc.Failed/error", "nc.onStatus:Svc.Failed/error",
                                                    "nc.notice:hi"}));
  inLegacy([&](lg::LegacyRuntime& rt) {
    EXPECT_TRUE(net::netConnectionCoreOf(nc)->responders().empty()) << "answered records are removed";
    // An undefined value removes the header; one of another name is added.
    method(rt, nc, "addHeader", {rt.string("Credentials"), lg::kLegacyFalse, lg::kLegacyUndefined});
    method(rt, nc, "addHeader", {rt.string("Other"), lg::kLegacyFalse});
    method(rt, nc, "call", {rt.string("svc.headers"), rt.fromObject(noter(rt, nullptr, "r7", {"onResult"}))});
  });
  runUntil(8);
  // Only the new header is left: "Credentials" is gone, and "Other", added without a value,
  // reaches the gateway as null.
  EXPECT_EQ(gLegacyHeard.back(), "r7.onResult:Other:0:null");
  inLegacy([&](lg::LegacyRuntime& rt) {
    method(rt, nc, "close", {});
    // Heard without a tick in between, so the event is raised within close() itself.
    EXPECT_EQ(gLegacyHeard.back(), "nc.onStatus:NetConnection.Connect.Closed/status");
    EXPECT_EQ(net::netConnectionCoreOf(nc), nullptr);
  });
}

// An error looks for a listener in steps: the responder's "onStatus", then the connection's, then
// System's. The responder here has only "onResult", and the last row takes the handler from the
// connection as well.
TEST_F(LegacyRemotingGatewayTest, BadAnswersGiveTheirStatusCodesAndUnheardErrorsReachSystem) {
  struct Row {
    const char* path;
    bool handler;  // the connection has "onStatus"
    const char* heard;
  } rows[] = {
      {"/badversion", true, "nc.onStatus:NetConnection.Call.BadVersion/error"},
      {"/header", true, "nc.onStatus:Client.Header.MustUnderstand/error"},
      {"/cut", true, "nc.onStatus:Client.Data.UnderFlow/error"},
      {"/missing", true, "nc.onStatus:NetConnection.Call.Failed/error"},
      {"/missing", false, "System.onStatus:NetConnection.Call.Failed/error"},
  };
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyValue system = lg::kLegacyUndefined;
    rt.getMemberByCString(rt.global(), "System", &system);
    // The handler goes on the global System object if there is one, else on the global object.
    lg::LegacyObject* target = rt.objectOfValue(system) ? rt.objectOfValue(system) : rt.global();
    // Installed once and in place for each row, so the first four rows also show that System hears
    // nothing first when the connection has a handler.
    noter(rt, target, "System", {"onStatus"});
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    gLegacyHeard.clear();
    inLegacy([&](lg::LegacyRuntime& rt) {
      lg::LegacyObject* nc = row.handler ? connect(rt, row.path, {"onStatus"}) : connect(rt, row.path, {});
      method(rt, nc, "call", {rt.string("svc.echo"), rt.fromObject(noter(rt, nullptr, "r", {"onResult"})),
                              rt.number(1)});
    });
    runUntil(1);
    EXPECT_EQ(gLegacyHeard.front(), row.heard);
  }
}

TEST_F(LegacyRemotingGatewayTest, ACallThatNamesNoMethodSendsNothingAndTakesNoId) {
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connect(rt, "/gateway", {"onStatus"});
    // The responder has both handlers, so an answer of either kind to a nameless call would add a
    // line and break the comparison below.
    for (lg::LegacyValue none : {lg::kLegacyNull, lg::kLegacyUndefined})
      method(rt, nc, "call", {none, rt.fromObject(noter(rt, nullptr, "none", {"onResult", "onStatus"}))});
    method(rt, nc, "call", {rt.string("svc.route"), rt.fromObject(noter(rt, nullptr, "r", {"onResult"}))});
  });
  runUntil(1);
  // "/1 of 1" shows that the two nameless calls used up no id and added nothing to the request.
  EXPECT_EQ(gLegacyHeard, (std::vector<std::string>{"r.onResult:/1 of 1"}));
}

// A closed connection's core hears the answers still due, then goes from the
// player's list: every connect and close would leave one behind otherwise.
TEST_F(LegacyRemotingGatewayTest, AClosedConnectionsCoreGoesOnceItsAnswersCame) {
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connect(rt, "/gateway", {"onStatus"});
    method(rt, nc, "call", {rt.string("svc.echo"), rt.fromObject(noter(rt, nullptr, "r", {"onResult"})),
                            rt.number(4)});
    method(rt, nc, "close", {});
    // The request is still queued when close() returns, so the core has to stay in the player's
    // list to receive the answer.
    EXPECT_NE(net::netConnectionState(&world.player()).cores, nullptr) << "its answer is still due";
  });
  runUntil(2);
  // The closing comes first, as close() raises it at once while the answer needs ticks.
  EXPECT_EQ(gLegacyHeard, (std::vector<std::string>{"nc.onStatus:NetConnection.Connect.Closed/status", "r.onResult:4"}));
  // The request's stream goes at a later tick; the core with it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool gone = false;
  // runUntil() cannot be used here: it counts noted lines, and a core that goes makes none. The
  // loop ticks until the list is empty or the time is up.
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    test::inPlayer(world.player(), [&] {
      world.player().serviceAsyncMessages(1000);
      world.player().processNetworkAndTimers(0);
      world.player().processFrame();
      gone = net::netConnectionState(&world.player()).cores == nullptr;
    });
    std::this_thread::yield();
  }
  EXPECT_TRUE(gone);
}

TEST_F(LegacyRemotingGatewayTest, ACallThatNeverLeftGoesWithThePlayer) {
  inLegacy([&](lg::LegacyRuntime& rt) {
    lg::LegacyObject* nc = connect(rt, "/gateway", {"onStatus"});
    method(rt, nc, "call", {rt.string("svc.echo"), rt.fromObject(noter(rt, nullptr, "r", {"onResult"})),
                            rt.number(1)});
    // The test gives up its own references, so it is not what keeps the connection or the
    // responder alive until the player ends.
    kept.clear();
  });
  // The player ends with the request still queued: nothing is heard, nothing is left.
  EXPECT_TRUE(gLegacyHeard.empty());
}

// What a command leaves out is taken from the movie's URL. "http::8080/gw" borrows only the host,
// while "gateway.php" replaces the movie's file name, so "/a/m.swf" gives "/a/gateway.php". A file
// movie has no host: "rtmp:/app" falls back to localhost and the relative name is refused.
TEST(RemotingUrlTest, CommandsAreCompletedAgainstTheMovie) {
  struct Row {
    const char* command;
    const char* movie;
    const char* completed;  // null: refused
  } rows[] = {
      {"http://host.example/gw", "http://movie.example/m.swf", "http://host.example/gw"},
      {"http:/gw", "http://movie.example/a/m.swf", "http://movie.example/gw"},
      {"http::8080/gw", "http://movie.example/a/m.swf", "http://movie.example:8080/gw"},
      {"rtmp:/app", "file:///tmp/m.swf", "rtmp://localhost/app"},
      {"gateway.php", "http://movie.example/a/m.swf", "http://movie.example/a/gateway.php"},
      {"rtmp:app", "http://movie.example/m.swf", nullptr},
      {"gateway.php", "file:///tmp/m.swf", nullptr},
      {"http:", "http://movie.example/m.swf", nullptr},
  };
  for (const Row& row : rows) {
    std::string out;
    bool ok = net::normalizeRtmpUrl(row.command, row.movie, &out);
    EXPECT_EQ(ok, row.completed != nullptr) << row.command;
    // The output is compared only for accepted commands; the test asks nothing of its content
    // after a refusal.
    if (row.completed) {
      EXPECT_EQ(out, row.completed) << row.command;
    }
  }
}

}  // namespace
}  // namespace qz
