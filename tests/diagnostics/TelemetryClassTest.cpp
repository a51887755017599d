// pryle.profiler.Telemetry as content calls it, on a player whose telemetry
// records to a test transport: silent before the detailed metrics start,
// then metrics and spans with their values converted (numbers, references,
// aliased classes), the runtime's names refused, and script command handlers
// answering the receiver's requests with results and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/blocks/SamplerTestHooks.h"
#include "diagnostics/telemetry/PlayerTelemetry.h"
#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryTestSupport.h"
#include "player/PlayerVmCore.h"
#include "samplertest_block.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/amf/ClassAlias.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using tlm::TelemetryValue;
using test::Thrown;

class TelemetryClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAotStubRecord(&qz_aot_samplertest_record);
    core = test::vmCoreOf(world.player());
    test::samplerTestEchoCalls() = 0;
  }
  void TearDown() override {
    telemetry.reset();
    test::inPlayer(world.player(), [&] {
      movie.reset();
      domain.reset();
    });
    aotForgetCore(&qz_aot_samplertest_record, core);
    unregisterAotStubRecord(&qz_aot_samplertest_record);
  }
  void startTelemetry(tlm::TelemetryConfig config = {}) {
    config.address = "127.0.0.1";
    auto owned = std::make_unique<test::RecordingTransport>();
    transport = owned.get();
    telemetry = tlm::PlayerTelemetry::startOn(world.player(), config, std::move(owned), clock.clock());
    ASSERT_NE(telemetry, nullptr);
    records();
  }
  /// Runs `body` with the block's movie code on the call stack, as application content.
  template <class Body>
  Thrown fromMovie(Body&& body) {
    Thrown thrown;
    test::inPlayer(world.player(), [&] {
      if (!movie) {
        domain = std::make_unique<ScriptDomainRecord>(world.player().collector());
        movie = std::make_unique<test::TestScriptMovie>(world.player().collector(), &world.player(), domain.get());
        core->loadAbcBlock(qz_aot_samplertest_stub, kAotStubLength, movie.get(), false);
      }
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true));
      top = domain->toplevel();
      env = movie->scriptState().domainEnvironment();
      CallFrame frame;
      frame.setCodeContext(core->movieScriptContext(movie.get()));
      frame.enter(core);
      guardScript(
          core, kTryFrameNative, [&] { body(); },
          [&](ThrownValue* record) { thrown = test::describeThrown(core, record->value()); });
      frame.exit(core);
    });
    return thrown;
  }
  ScriptValue definition(const char* name) { return core->definitionByName(top, env, name); }
  ScriptValue name(const char* text) { return stringToValue(core->internLatin1Chars(text)); }
  /// Telemetry.<member>(args) (a getter without arguments when `getter`).
  ScriptValue telemetryCall(const char* member, std::initializer_list<ScriptValue> args) {
    ScriptValue cls = definition("pryle.profiler.Telemetry");
    Multiname mn(core->publicNamespace(), core->internLatin1Chars(member));
    ScriptValue argv[4] = {cls};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(cls, &mn, argc, argv, valueObject(cls)->dispatchTable());
  }
  ScriptValue telemetryGet(const char* member) {
    ScriptValue cls = definition("pryle.profiler.Telemetry");
    Multiname mn(core->publicNamespace(), core->internLatin1Chars(member));
    return top->getProperty(cls, &mn, valueObject(cls)->dispatchTable());
  }
  ScriptValue blockFunction(const char* fn) {
    Namespace* ns = core->uniqueNamespace(core->makeNamespace(core->internLatin1Chars("samplertest"),
                                                              static_cast<uint32_t>(NamespaceKind::Public),
                                                              core->apiVersion()));
    Multiname mn(ns, core->internLatin1Chars(fn));
    ScriptEnv* script = DomainManager::findScriptEnvInDomain(env, mn);
    EXPECT_NE(script, nullptr);
    ScriptObject* global = script->ensureGlobal();
    return top->getProperty(objectToValue(global), &mn, global->dispatchTable());
  }
  void set(ScriptValue o, const char* member, ScriptValue v) {
    Multiname mn(core->publicNamespaces(), core->internLatin1Chars(member));
    top->setProperty(o, &mn, v, valueObject(o)->dispatchTable());
  }
  ScriptValue newObject() {
    ScriptValue cls = definition("Object");
    ScriptValue argv[1] = {cls};
    return valueObject(cls)->asClassClosure()->construct(0, argv);
  }
  std::vector<TelemetryValue> records() {
    telemetry->session().flush();
    stream.append(transport->bytes.data() + seen, transport->bytes.size() - seen);
    seen = transport->bytes.size();
    std::vector<TelemetryValue> out;
    TelemetryValue v;
    while (stream.readTopLevel(v)) out.push_back(v);
    EXPECT_FALSE(stream.failed());
    return out;
  }
  static std::string classOf(const TelemetryValue& v) {
    return v.object && v.object->traits ? v.object->traits->className : std::string();
  }
  /// Runs the commands delivered so far; the ".response" records they sent.
  std::vector<TelemetryValue> responsesToCommands() {
    test::inPlayer(world.player(), [&] { telemetry->session().processCommands(); });
    std::vector<TelemetryValue> out;
    for (const TelemetryValue& r : records())
      if (classOf(r) == ".response") out.push_back(r);
    return out;
  }
  static std::string nameOf(const TelemetryValue& v) {
    const TelemetryValue* n = v.object ? v.object->member("name") : nullptr;
    return n ? n->s : std::string();
  }

  test::PlayerWorld world;
  PlayerVmCore* core = nullptr;
  std::unique_ptr<ScriptDomainRecord> domain;
  std::unique_ptr<test::TestScriptMovie> movie;
  Toplevel* top = nullptr;
  DomainEnvironment* env = nullptr;
  test::VirtualTelemetryClock clock;
  test::RecordingTransport* transport = nullptr;
  std::unique_ptr<tlm::PlayerTelemetry> telemetry;
  tlm::TelemetryAmfReader stream{1 << 22};
  size_t seen = 0;
};

TEST_F(TelemetryClassTest, WithoutTelemetryEverythingIsQuiet) {
  Thrown t = fromMovie([&] {
    EXPECT_EQ(valueToNumber(telemetryGet("spanMarker")), 0);
    EXPECT_FALSE(valueToBoolean(telemetryGet("connected")));
    telemetryCall("sendMetric", {name(".runtime"), intToValue(1)});
    EXPECT_FALSE(valueToBoolean(telemetryCall("registerCommandHandler", {name("cmd"), blockFunction("echo")})));
    EXPECT_TRUE(valueToBoolean(telemetryCall("unregisterCommandHandler", {name("cmd")})));
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

// Before the content asks for detailed metrics nothing is sent and nothing
// raised, even for the runtime's names; after, those raise ArgumentError
// 2004 and a metric is a time mark and its value.
TEST_F(TelemetryClassTest, MetricsFlowOnlyAfterTheDetailedMetricsStart) {
  startTelemetry();
  Thrown t = fromMovie([&] {
    telemetryCall("sendMetric", {name(".runtime"), intToValue(1)});
    telemetryCall("sendMetric", {name("mine"), intToValue(1)});
  });
  EXPECT_FALSE(t.thrown);
  for (const TelemetryValue& r : records()) EXPECT_NE(nameOf(r), "mine");
  telemetry->startDetailedMetrics(nullptr);
  records();
  t = fromMovie([&] { telemetryCall("sendMetric", {name(".runtime"), intToValue(1)}); });
  EXPECT_TRUE(t.thrown);
  EXPECT_EQ(t.id, 2004);
  EXPECT_EQ(t.className, "ArgumentError");
  // The VM reports the error through the player's session too.
  bool reported = false;
  for (const TelemetryValue& r : records()) reported |= nameOf(r) == ".as.exception";
  EXPECT_TRUE(reported);
  t = fromMovie([&] {
    telemetryCall("sendMetric", {name("big"), doubleToValue(core, 2147483648.0)});
    telemetryCall("sendMetric", {name("small"), intToValue(-5)});
    telemetryCall("sendMetric", {name("none"), kUndefinedValue});
    telemetryCall("sendMetric", {name("text"), name("abc")});
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  std::vector<TelemetryValue> sent = records();
  std::vector<std::pair<std::string, TelemetryValue>> seenRecords;
  for (const TelemetryValue& r : sent) seenRecords.emplace_back(classOf(r) + " " + nameOf(r), *r.object->member(classOf(r) == ".time" ? "delta" : "value"));
  ASSERT_EQ(seenRecords.size(), 8u);
  const char* order[] = {"big", "small", "none", "text"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seenRecords[size_t(2 * i)].first, ".time .tlm.custom.metric.time") << i;
    EXPECT_EQ(seenRecords[size_t(2 * i + 1)].first, std::string(".value ") + order[i]) << i;
  }
  EXPECT_EQ(seenRecords[1].second.type, 5);
  EXPECT_EQ(seenRecords[1].second.d, 2147483648.0);
  EXPECT_EQ(seenRecords[3].second.type, 4);
  EXPECT_EQ(seenRecords[3].second.i, -5);
  EXPECT_EQ(seenRecords[5].second.type, 1);
  EXPECT_EQ(seenRecords[7].second.s, "abc");
}

// An aliased class goes with its alias and public variables; an object
// that refers to itself is sent once, with a reference to itself inside
// (its bytes checked from the format: the stream's reader refuses cycles);
// functions are left out.
TEST_F(TelemetryClassTest, ObjectsKeepTheirAliasesMembersAndReferences) {
  startTelemetry();
  telemetry->startDetailedMetrics(nullptr);
  records();
  Thrown t = fromMovie([&] {
    ScriptValue known = definition("samplertest.Known");
    registerClassAlias(top, core->internLatin1Chars("known.alias"), valueObject(known)->asClassClosure());
    ScriptValue argv[1] = {known};
    ScriptValue k = valueObject(known)->asClassClosure()->construct(0, argv);
    set(k, "a", doubleToValue(core, 1.5));
    set(k, "b", name("bee"));
    telemetryCall("sendMetric", {name("known"), k});
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  std::map<std::string, TelemetryValue> values;
  for (const TelemetryValue& r : records())
    if (classOf(r) == ".value") values[nameOf(r)] = *r.object->member("value");
  const TelemetryValue& known = values["known"];
  ASSERT_EQ(known.type, 10);
  EXPECT_EQ(classOf(known), "known.alias");
  // Public variables only: the read-only accessor stays out.
  EXPECT_EQ(known.object->traits->members, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(known.object->member("a")->d, 1.5);
  EXPECT_EQ(known.object->member("b")->s, "bee");

  t = fromMovie([&] {
    ScriptValue self = newObject();
    set(self, "n", intToValue(3));
    set(self, "f", blockFunction("echo"));
    set(self, "me", self);
    telemetryCall("sendMetric", {name("loop"), self});
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  telemetry->session().flush();
  const std::vector<uint8_t> sent(transport->bytes.begin() + long(seen), transport->bytes.end());
  // The object: dynamic traits of no member and no name, then its members in
  // the order the object enumerates them: n = 3, and me = a reference to
  // object 1 (0 is the record that carries it).
  auto holds = [&](std::vector<uint8_t> part) {
    return std::search(sent.begin(), sent.end(), part.begin(), part.end()) != sent.end();
  };
  EXPECT_TRUE(holds({0x06, 0x09, 'l', 'o', 'o', 'p', 0x0A, 0x0B, 0x01}));
  EXPECT_TRUE(holds({0x03, 'n', 0x04, 0x03}));
  EXPECT_TRUE(holds({0x05, 'm', 'e', 0x0A, 0x02}));
}

// With ObjectEncoding.dynamicPropertyWriter set, a dynamic object's members
// on the stream are what that writer writes, not its own properties.
TEST_F(TelemetryClassTest, AnInstalledDynamicPropertyWriterGivesTheDynamicMembers) {
  startTelemetry();
  telemetry->startDetailedMetrics(nullptr);
  records();
  Thrown t = fromMovie([&] {
    ScriptValue writerClass = definition("samplertest.ExtraWriter");
    ScriptValue argv[1] = {writerClass};
    ScriptValue writer = valueObject(writerClass)->asClassClosure()->construct(0, argv);
    ScriptValue encoding = definition("pryle.net.ObjectEncoding");
    set(encoding, "dynamicPropertyWriter", writer);
    ScriptValue o = newObject();
    set(o, "own", intToValue(1));
    telemetryCall("sendMetric", {name("written"), o});
    set(encoding, "dynamicPropertyWriter", kNullObjectValue);
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  const TelemetryValue* written = nullptr;
  std::vector<TelemetryValue> sent = records();
  for (const TelemetryValue& r : sent)
    if (classOf(r) == ".value" && nameOf(r) == "written") written = r.object->member("value");
  ASSERT_NE(written, nullptr);
  ASSERT_EQ(written->type, 10);
  EXPECT_EQ(written->object->member("own"), nullptr);
  ASSERT_NE(written->object->member("extra"), nullptr);
  EXPECT_EQ(written->object->member("extra")->i, 5);
}

TEST_F(TelemetryClassTest, SpanMetricStartsAtItsMarkerAndANegativeOneAtZero) {
  startTelemetry();
  telemetry->startDetailedMetrics(nullptr);
  records();
  clock.micros += 5000;
  double marker = 0;
  Thrown t = fromMovie([&] {
    marker = valueToNumber(telemetryGet("spanMarker"));
    telemetryCall("sendSpanMetric", {name("work"), doubleToValue(core, marker - 1000)});
    telemetryCall("sendSpanMetric", {name("early"), doubleToValue(core, -3)});
    telemetryCall("sendSpanMetric", {name("valued"), doubleToValue(core, marker - 2000), intToValue(9)});
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  EXPECT_EQ(marker, 5000);
  std::map<std::string, TelemetryValue> spans;
  for (const TelemetryValue& r : records()) spans[classOf(r) + " " + nameOf(r)] = r;
  auto spanOf = [&](const std::string& key) {
    const TelemetryValue* s = spans.count(key) ? spans[key].object->member("span") : nullptr;
    return s ? (s->type == 4 ? double(s->i) : s->d) : -1.0;
  };
  EXPECT_EQ(spanOf(".span work"), 1000);
  EXPECT_EQ(spanOf(".span early"), 5000);
  EXPECT_EQ(spanOf(".spanValue valued"), 2000);
  ASSERT_TRUE(spans.count(".spanValue valued"));
  EXPECT_EQ(spans[".spanValue valued"].object->member("value")->i, 9);
}

// Requests as the receiver writes them: {method, params, id}.
std::vector<uint8_t> requestOf(const std::string& method, const std::vector<uint8_t>& params, int id, bool first) {
  std::vector<uint8_t> out = {0x0A};
  auto str = [&](const std::string& s) {
    out.push_back(uint8_t((s.size() << 1) | 1));
    out.insert(out.end(), s.begin(), s.end());
  };
  if (first) {
    out.push_back((3 << 4) | 3);
    str(".request");
    str("method");
    str("params");
    str("id");
  } else {
    out.push_back(1);  // the first traits again
  }
  out.push_back(0x06);
  str(method);
  out.insert(out.end(), params.begin(), params.end());
  out.push_back(0x04);
  out.push_back(uint8_t(id));
  return out;
}

// Registering twice under one name keeps the first; a request for it calls
// the handler once with the request's parameters as an Array and answers
// what it returned; a handler that throws an Error answers its id and
// message, one that throws anything else {-1, "Unknown error"}; without the
// detailed metrics a request is an invalid method.
TEST_F(TelemetryClassTest, CommandHandlersAnswerTheReceiversRequests) {
  startTelemetry();
  Thrown t = fromMovie([&] {
    EXPECT_TRUE(valueToBoolean(telemetryCall("registerCommandHandler", {name("echo"), blockFunction("echo")})));
    EXPECT_FALSE(valueToBoolean(telemetryCall("registerCommandHandler", {name("echo"), blockFunction("fail")})));
    EXPECT_TRUE(valueToBoolean(telemetryCall("registerCommandHandler", {name("fail"), blockFunction("fail")})));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  const std::vector<uint8_t> oneTwo = {0x09, 0x05, 0x01, 0x04, 0x01, 0x04, 0x02};
  auto run = [&](const std::vector<uint8_t>& bytes) {
    transport->deliver(bytes);
    return responsesToCommands();
  };
  auto refused = run(requestOf("echo", oneTwo, 1, true));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].object->member("error")->object->member("code")->i, -2);
  EXPECT_EQ(test::samplerTestEchoCalls(), 0);
  telemetry->startDetailedMetrics(nullptr);
  records();
  auto echoed = run(requestOf("echo", oneTwo, 2, false));
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_EQ(test::samplerTestEchoCalls(), 1);
  const TelemetryValue* result = echoed[0].object->member("result");
  ASSERT_EQ(result->type, 9);
  ASSERT_EQ(result->dense().size(), 2u);
  EXPECT_EQ(result->dense()[0].i, 1);
  EXPECT_EQ(result->dense()[1].i, 2);
  EXPECT_EQ(echoed[0].object->member("error")->type, 1);
  EXPECT_EQ(echoed[0].object->member("id")->i, 2);
  // Vectors and XML go to the handler as their script kinds and come back as the same kinds.
  const std::vector<uint8_t> kinds = {0x09, 0x05, 0x01,                                // [ ..., ... ]
                                      0x0D, 0x05, 0x00, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE,  // Vector.<int> [1, -2]
                                      0x0B, 0x09, '<', 'a', '/', '>'};                 // XML <a/>
  auto kinded = run(requestOf("echo", kinds, 6, false));
  ASSERT_EQ(kinded.size(), 1u);
  const TelemetryValue* both = kinded[0].object->member("result");
  ASSERT_EQ(both->type, 9);
  ASSERT_EQ(both->dense().size(), 2u);
  EXPECT_EQ(both->dense()[0].type, 13);
  ASSERT_EQ(both->dense()[0].dense().size(), 2u);
  EXPECT_EQ(both->dense()[0].dense()[1].i, -2);
  EXPECT_EQ(both->dense()[1].type, 11);
  EXPECT_EQ(both->dense()[1].text(), "<a/>");
  // [] is kind 0, an Error 42; [1] is kind 1, a String thrown.
  auto error = run(requestOf("fail", {0x09, 0x01, 0x01}, 3, false));
  ASSERT_EQ(error.size(), 1u);
  EXPECT_EQ(error[0].object->member("result")->type, 1);
  EXPECT_EQ(error[0].object->member("error")->object->member("code")->i, 42);
  EXPECT_EQ(error[0].object->member("error")->object->member("message")->s, "refused");
  auto plain = run(requestOf("fail", {0x09, 0x03, 0x01, 0x04, 0x01}, 4, false));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].object->member("error")->object->member("code")->i, -1);
  EXPECT_EQ(plain[0].object->member("error")->object->member("message")->s, "Unknown error");
  // Gone again: the dispatcher's invalid method.
  t = fromMovie([&] { EXPECT_TRUE(valueToBoolean(telemetryCall("unregisterCommandHandler", {name("echo")}))); });
  ASSERT_FALSE(t.thrown);
  auto gone = run(requestOf("echo", oneTwo, 5, false));
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].object->member("error")->object->member("code")->i, -2);
  EXPECT_EQ(test::samplerTestEchoCalls(), 2);
}

// A legacy XML document and a dictionary among a request's parameters go to
// the handler as an XMLDocument and a Dictionary (pairs keyed by a number
// dropped) and come back as the same kinds: the document's string form,
// the dictionary's pairs.
TEST_F(TelemetryClassTest, LegacyDocumentsAndDictionariesCrossAsTheirScriptKinds) {
  startTelemetry();
  Thrown t = fromMovie([&] {
    EXPECT_TRUE(valueToBoolean(telemetryCall("registerCommandHandler", {name("echo"), blockFunction("echo")})));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  telemetry->startDetailedMetrics(nullptr);
  records();
  const std::vector<uint8_t> params = {
      0x09, 0x05, 0x01,                                                    // [ ..., ... ]
      0x07, 0x17, '<', 'a', '>', '<', 'b', '/', '>', '<', '/', 'a', '>',  // XML document <a><b/></a>
      0x11, 0x07, 0x00,                                                    // dictionary of 3, strong keys
      0x06, 0x03, 'k', 0x04, 0x01,                                         //   "k" -> 1
      0x04, 0x05, 0x06, 0x03, 'x',                                         //   5 -> "x" (dropped)
      0x0A, 0x0B, 0x01, 0x01, 0x04, 0x02};                                 //   {} -> 2
  transport->deliver(requestOf("echo", params, 7, true));
  const std::vector<TelemetryValue> responses = responsesToCommands();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(test::samplerTestEchoCalls(), 1);
  const TelemetryValue* result = responses[0].object->member("result");
  ASSERT_EQ(result->type, 9);
  ASSERT_EQ(result->dense().size(), 2u);
  EXPECT_EQ(result->dense()[0].type, 7);
  EXPECT_EQ(result->dense()[0].text(), "<a><b /></a>");
  const TelemetryValue dictionary = result->dense()[1];
  ASSERT_EQ(dictionary.type, 17);
  ASSERT_EQ(dictionary.dense().size(), 4u);  // two pairs
  std::map<int, int> kinds;                // key type -> value
  for (size_t i = 0; i + 1 < dictionary.dense().size(); i += 2) {
    kinds[dictionary.dense()[i].type] = dictionary.dense()[i + 1].i;
    if (dictionary.dense()[i].type == 6) {
      EXPECT_EQ(dictionary.dense()[i].s, "k");
    }
  }
  EXPECT_EQ(kinds, (std::map<int, int>{{6, 1}, {10, 2}}));
}

// A request's parameter that refers to itself reaches the handler as an
// object whose member is that object (an array or a vector that holds
// itself likewise), and its answer refers to itself again;
// the command reader goes on reading (it refused every later request before).
TEST_F(TelemetryClassTest, AParameterThatRefersToItselfCrossesAsOne) {
  startTelemetry();
  Thrown t = fromMovie([&] {
    EXPECT_TRUE(valueToBoolean(telemetryCall("registerCommandHandler", {name("echo"), blockFunction("echo")})));
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  telemetry->startDetailedMetrics(nullptr);
  records();
  const std::vector<uint8_t> self = {0x09, 0x03, 0x01,                       // [ ... ] (object 1, the request 0)
                                     0x0A, 0x13, 0x01, 0x09, 's', 'e', 'l', 'f',  //   {self: ...} (object 2)
                                     0x0A, 0x04};                                  //     itself
  transport->deliver(requestOf("echo", self, 8, true));
  transport->deliver(requestOf("echo", {0x09, 0x03, 0x01, 0x04, 0x05}, 9, false));
  // [[itself, 4], Vector.<*> [itself]]: an array and a vector that hold themselves.
  transport->deliver(requestOf("echo",
                               {0x09, 0x05, 0x01,                            // [ ..., ... ] (object 1)
                                0x09, 0x05, 0x01, 0x09, 0x04, 0x04, 0x04,     //   [itself, 4] (object 2)
                                0x10, 0x03, 0x00, 0x03, '*', 0x10, 0x06},     //   Vector.<*> [itself] (object 3)
                               10, false));
  const std::vector<TelemetryValue> responses = responsesToCommands();
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(test::samplerTestEchoCalls(), 3);
  const std::vector<TelemetryValue> both = responses[2].object->member("result")->dense();
  ASSERT_EQ(both.size(), 2u);
  const std::vector<TelemetryValue> array = both[0].dense();
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array[0].array(), both[0].array());
  EXPECT_EQ(array[1].i, 4);
  ASSERT_EQ(both[1].type, 16);
  const std::vector<TelemetryValue> vector = both[1].dense();
  ASSERT_EQ(vector.size(), 1u);
  EXPECT_EQ(vector[0].vector(), both[1].vector());
  const TelemetryValue* result = responses[0].object->member("result");
  ASSERT_EQ(result->type, 9);
  ASSERT_EQ(result->dense().size(), 1u);
  const TelemetryValue element = result->dense()[0];
  const tlm::TelemetryObjectValue* object = element.object.get();
  ASSERT_NE(object, nullptr);
  const TelemetryValue* member = object->member("self");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->object.get(), object);
  EXPECT_EQ(responses[1].object->member("id")->i, 9);
  EXPECT_EQ(responses[1].object->member("result")->dense().at(0).i, 5);
}

// With script-object allocation traces configured, the detailed metrics
// give the player's VM core a memory tracker: objects the content makes are
// ".memory.newObject" records of their class and stack, sent at the next
// tick with their stacks; objects the collector frees are deletions at once.
TEST_F(TelemetryClassTest, DetailedMetricsStartTheAllocationTracker) {
  tlm::TelemetryConfig config;
  config.scriptObjectAllocationTraces = 1;
  startTelemetry(config);
  EXPECT_EQ(telemetry->sampler(), nullptr);
  test::inPlayer(world.player(), [&] { telemetry->startDetailedMetrics(nullptr); });
  ASSERT_NE(telemetry->sampler(), nullptr);
  EXPECT_EQ(core->sampler(), telemetry->sampler());
  std::vector<TelemetryValue> started = records();
  bool traces = false;
  for (const TelemetryValue& r : started)
    traces |= nameOf(r) == ".tlm.category.start" && r.object->member("value")->s == "alloctraces";
  EXPECT_TRUE(traces);
  std::vector<uint64_t> made;
  Thrown t = fromMovie([&] {
    ScriptValue list = valueObject(blockFunction("makeKnown"))->call(1, std::array<ScriptValue, 2>{kUndefinedValue, intToValue(3)}.data());
    (void)list;
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  test::inPlayer(world.player(), [&] { telemetry->perFrameUpdate(); });
  int known = 0;
  bool stacks = false;
  for (const TelemetryValue& r : records()) {
    const std::string n = nameOf(r);
    stacks |= n == ".memory.stackIdMap";
    if (n != ".memory.newObject") continue;
    const TelemetryValue* v = r.object->member("value");
    if (v->object->member("type")->s != "[object Known]") continue;
    ++known;
    EXPECT_GT(v->object->member("stackid")->i, 0);
  }
  EXPECT_EQ(known, 3);
  EXPECT_TRUE(stacks);
  // Ended with the telemetry: the core has no sampler left.
  telemetry.reset();
  EXPECT_EQ(core->sampler(), nullptr);
}

// The VM core reports through the player's session: with display-object
// capture, a new BitmapData is a ".player.bitmapdata" record of its size
// and its telemetry id.
TEST_F(TelemetryClassTest, ABitmapDataMadeByContentIsReportedWithItsSizeAndId) {
  tlm::TelemetryConfig config;
  config.displayObjectCapture = 1;
  startTelemetry(config);
  test::inPlayer(world.player(), [&] { telemetry->startDetailedMetrics(nullptr); });
  records();
  Thrown t = fromMovie([&] {
    ScriptValue cls = definition("pryle.display.BitmapData");
    ScriptValue argv[3] = {cls, intToValue(32), intToValue(16)};
    valueObject(cls)->asClassClosure()->construct(2, argv);
  });
  ASSERT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  int seenBitmaps = 0;
  for (const TelemetryValue& r : records()) {
    if (nameOf(r) != ".player.bitmapdata") continue;
    const TelemetryValue* v = r.object->member("value");
    EXPECT_EQ(classOf(*v), ".bitmapDataRegion");
    EXPECT_EQ(v->object->member("xmax")->i, 32);
    EXPECT_EQ(v->object->member("ymax")->i, 16);
    EXPECT_GE(v->object->member("id")->i, 1);
    ++seenBitmaps;
  }
  EXPECT_EQ(seenBitmaps, 1);
}

}  // namespace
}  // namespace qz
