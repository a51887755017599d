// The pryle.sampler API as profiling code calls it: known allocations of a
// compiled content block (blocks/samplertest.as) seen as samples with their
// classes, sizes and stacks; getSize and getMemberNames of known values; the
// empty results for remote content and without records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/debugger/VmDebuggerAgent.h"
#include "diagnostics/sampler/VmSampler.h"
#include "memory/gc/GC.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "samplertest_block.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using diagnostics::VmSampler;
using test::Thrown;

// Each test drives the sampler through fromMovie, which loads the block on first use, pushes a
// frame of the movie's code and runs the test body under a chosen security context. The helpers
// below read `top` and `env`, which fromMovie fills in, so they work only inside such a body. The
// core and its sampler outlive a single fromMovie, so sampling started in one call is still on in
// the next one of the same test.
class SamplerApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is registered before anything loads the block; the load itself waits for the
    // first fromMovie, which lets a test prepare the core first.
    registerAotStubRecord(&qz_aot_samplertest_record);
    core = test::vmCoreOf(world.player());
  }
  void TearDown() override {
    // The movie goes before the domain it was built on, and both go inside the player, where they
    // were made.
    test::inPlayer(world.player(), [&] {
      movie.reset();
      domain.reset();
    });
    // The record drops what it holds for this core while the core is still alive, and only then is
    // it unregistered, so the next test can register it again with a new core.
    aotForgetCore(&qz_aot_samplertest_record, core);
    unregisterAotStubRecord(&qz_aot_samplertest_record);
  }

  // Runs `body` with the block's movie code on the call stack, as content of
  // `url` (an application's by default, which may use the sampler).
  template <class Body>
  Thrown fromMovie(Body&& body, const char* url = "app:/main.swf") {
    // Stays in its default state when the body ends normally, which is why callers can check
    // `thrown` in either case.
    Thrown thrown;
    test::inPlayer(world.player(), [&] {
      // Only the first call in a test loads the block. Later calls reuse the movie and domain,
      // even when they pass another url.
      if (!movie) {
        domain = std::make_unique<ScriptDomainRecord>(world.player().collector());
        movie = std::make_unique<test::TestScriptMovie>(world.player().collector(), &world.player(), domain.get());
        core->loadAbcBlock(qz_aot_samplertest_stub, kAotStubLength, movie.get(), false);
      }
      // The url decides the rights of this one call only: the scope ends with the lambda, so a
      // test can act first as an application and then as remote content on the same core.
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl(url, 30, true));
      top = domain->toplevel();
      env = movie->scriptState().domainEnvironment();
      // With the movie's context on the frame, the natives called from the body find the movie's
      // code as their caller.
      CallFrame frame;
      frame.setCodeContext(core->movieScriptContext(movie.get()));
      frame.enter(core);
      // A script error leaves the body at the throwing call, skips the rest of it and ends up
      // described in `thrown`. Control then comes back here, so the frame is popped on both paths.
      guardScript(
          core, kTryFrameNative, [&] { body(); },
          [&](ThrownValue* record) { thrown = test::describeThrown(core, record->value()); });
      frame.exit(core);
    });
    return thrown;
  }
  // Calls a package function by finding the script that defines it and calling the property on
  // that script's global, which is also the receiver.
  ScriptValue call(const char* package, const char* name, std::initializer_list<ScriptValue> args) {
    Namespace* ns = core->uniqueNamespace(core->makeNamespace(core->internLatin1Chars(package),
                                                              static_cast<uint32_t>(NamespaceKind::Public),
                                                              core->apiVersion()));
    Multiname mn(ns, core->internLatin1Chars(name));
    ScriptEnv* script = DomainManager::findScriptEnvInDomain(env, mn);
    EXPECT_NE(script, nullptr) << package << "." << name;
    // A missing function is recorded as a failure and gives undefined. ASSERT_NE cannot be used
    // here, since it returns no value.
    if (!script) return kUndefinedValue;
    ScriptObject* global = script->ensureGlobal();
    // Slot 0 is the receiver, which leaves room for at most three arguments. argc does not count
    // the receiver: for {known, name} argv holds global, known, name and argc is 2.
    ScriptValue argv[4] = {objectToValue(global)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(objectToValue(global), &mn, argc, argv, global->dispatchTable());
  }
  ScriptValue sampler(const char* name, std::initializer_list<ScriptValue> args = {}) {
    return call("pryle.sampler", name, args);
  }
  // Looks only in the public namespace, which covers sample fields, array elements and the length.
  ScriptValue get(ScriptValue o, const char* name) {
    Multiname mn(core->publicNamespace(), core->internLatin1Chars(name));
    return top->getProperty(o, &mn, top->dispatchTableOf(o));
  }
  // The index goes in as a property name, so at(samples, 2) reads the property "2".
  ScriptValue at(ScriptValue array, int32_t i) {
    return get(array, std::to_string(i).c_str());
  }
  int32_t length(ScriptValue array) { return int32_t(valueToNumber(get(array, "length"))); }
  // Null and undefined are named before the conversion, so failure messages can print any value.
  std::string text(ScriptValue v) {
    if (isNullValue(v)) return "null";
    if (isUndefinedValue(v)) return "undefined";
    return test::textOf(valueToString(core, v));
  }
  ScriptValue definition(const char* name) { return core->definitionByName(top, env, name); }

  // Declared first and so destroyed last: the core, the movie and the domain all depend on this
  // player.
  test::PlayerWorld world;
  PlayerVmCore* core = nullptr;
  std::unique_ptr<ScriptDomainRecord> domain;
  std::unique_ptr<test::TestScriptMovie> movie;
  // Borrowed from the domain and the movie, and set again by each fromMovie; null before the first
  // one.
  Toplevel* top = nullptr;
  DomainEnvironment* env = nullptr;
};

// Three objects made by compiled code while sampling are three
// NewObjectSamples of their class, with their collector sizes and a stack
// whose innermost frame is the making function.
TEST_F(SamplerApiTest, KnownAllocationsAreNewObjectSamplesWithClassSizeAndStack) {
  Thrown t = fromMovie([&] {
    EXPECT_TRUE(isUndefinedValue(sampler("getSamples")));  // no sampler yet: undefined
    sampler("startSampling");
    VmSampler* s = VmSampler::of(core);
    // An ASSERT in this lambda leaves only the lambda. The test then goes on after fromMovie, with
    // the failure already recorded.
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->isSampling());
    ScriptValue made = call("samplertest", "makeKnown", {intToValue(3)});
    // A pause keeps the samples readable, unlike stopSampling further down, which empties them.
    sampler("pauseSampling");
    ASSERT_EQ(length(made), 3);
    ScriptValue known = definition("samplertest.Known");
    ScriptValue samples = sampler("getSamples");
    ASSERT_FALSE(isUndefinedValue(samples));
    ScriptValue newObjectSample = definition("pryle.sampler.NewObjectSample");
    int32_t seen = 0;
    for (int32_t i = 0; i < length(samples); ++i) {
      ScriptValue sample = at(samples, i);
      // The traits must be exactly those of NewObjectSample's instances, so samples of other
      // kinds, subclasses included, are passed over.
      if (!isObjectValue(sample) || valueObject(sample)->traits() != valueObject(newObjectSample)->asClassClosure()->instanceTraits()) continue;
      // The type is the class object itself and is compared by identity. Other objects allocated
      // while sampling are skipped here.
      if (get(sample, "type") != known) continue;
      // Samples are matched to objects by order: the first Known sample belongs to made[0], the
      // second to made[1]. This holds because makeKnown's array and the samples both follow the
      // order of allocation.
      ScriptObject* object = valueObject(at(made, seen));
      // The expected size is what the collector reports for the object, while the getSize test
      // below compares with memorySize().
      EXPECT_EQ(valueToNumber(get(sample, "size")), double(GC::sizeOf(object)));
      EXPECT_EQ(get(sample, "object"), objectToValue(object));  // alive: the sample gives it
      EXPECT_GT(valueToNumber(get(sample, "id")), 0);
      EXPECT_GT(valueToNumber(get(sample, "time")), 0);
      ScriptValue stack = get(sample, "stack");
      ASSERT_GE(length(stack), 1);
      // Frame 0 is the innermost. The name is searched rather than compared, so it may carry more
      // than the bare function name.
      EXPECT_NE(text(get(at(stack, 0), "name")).find("makeKnown"), std::string::npos) << text(get(at(stack, 0), "name"));
      // -1 is the answer when there is no sampler, as the remote content test shows.
      EXPECT_NE(text(call("pryle.sampler", "getSampleCount", {})), "-1");
      ++seen;
    }
    // Without this count the loop would also pass if no sample had matched.
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(valueToNumber(sampler("getSampleCount")), double(s->sampleCount()));
    // Stopping discards them.
    sampler("stopSampling");
    // The count is 0 and not -1, because the sampler still exists after the stop.
    EXPECT_EQ(valueToNumber(sampler("getSampleCount")), 0);
    EXPECT_TRUE(isUndefinedValue(sampler("getSamples")));
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

// A stack frame prints as name() and, with a file, [file:line].
TEST_F(SamplerApiTest, AStackFramePrintsItsNameAndPlace) {
  Thrown t = fromMovie([&] {
    ScriptValue frameClass = definition("pryle.sampler.StackFrame");
    ScriptValue argv[1] = {frameClass};
    // argv[0] is the class itself and is not counted, so this runs the constructor with no
    // arguments.
    ScriptValue frame = valueObject(frameClass)->asClassClosure()->construct(0, argv);
    // A new frame has no script id yet, which a Number field shows as NaN.
    EXPECT_TRUE(std::isnan(valueToNumber(get(frame, "scriptID"))));
    Multiname name(core->publicNamespace(), core->internLatin1Chars("name"));
    Multiname file(core->publicNamespace(), core->internLatin1Chars("file"));
    Multiname line(core->publicNamespace(), core->internLatin1Chars("line"));
    top->setProperty(frame, &name, stringToValue(core->internLatin1Chars("f")), valueObject(frame)->dispatchTable());
    // With no file set, the bracketed part is left out altogether.
    EXPECT_EQ(text(frame), "f()");
    top->setProperty(frame, &file, stringToValue(core->internLatin1Chars("a.as")), valueObject(frame)->dispatchTable());
    top->setProperty(frame, &line, intToValue(12), valueObject(frame)->dispatchTable());
    EXPECT_EQ(text(frame), "f()[a.as:12]");
    // The class factory names the four classes.
    ScriptValue factory = definition("pryle.sampler.ClassFactory");
    // These are identity checks: the factory must hold the very class objects that a lookup by
    // name finds.
    EXPECT_EQ(get(factory, "StackFrameClass"), frameClass);
    EXPECT_EQ(get(factory, "NewObjectSampleClass"), definition("pryle.sampler.NewObjectSample"));
    EXPECT_EQ(get(factory, "DeleteObjectSampleClass"), definition("pryle.sampler.DeleteObjectSample"));
    EXPECT_EQ(get(factory, "SampleClass"), definition("pryle.sampler.Sample"));
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

TEST_F(SamplerApiTest, GetSizeOfKnownValues) {
  Thrown t = fromMovie([&] {
    ScriptValue made = call("samplertest", "makeKnown", {intToValue(1)});
    ScriptValue known = at(made, 0);
    String* str = core->internLatin1Chars("some text");
    // Objects and strings are measured, so their rows take the expected size from memorySize().
    // The rest are fixed: the integer 5 gives 4, the fraction 8.5 gives 8, and null, undefined and
    // true give 4 each.
    const struct {
      ScriptValue value;
      double size;
    } rows[] = {
        {known, double(valueObject(known)->memorySize())},
        {stringToValue(str), double(str->memorySize())},
        {intToValue(5), 4},
        {doubleToValue(core, 8.5), 8},
        {kNullObjectValue, 4},
        {kUndefinedValue, 4},
        {kTrueValue, 4},
    };
    for (const auto& row : rows) EXPECT_EQ(valueToNumber(sampler("getSize", {row.value})), row.size) << text(row.value);
    // The row above compares two computed sizes and would also hold if both were 0; this rules
    // that out.
    EXPECT_GT(valueToNumber(sampler("getSize", {known})), 0);
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

// The names of an object's bindings, and of a class's instances.
TEST_F(SamplerApiTest, GetMemberNamesGivesTheBindingsAsQNames) {
  Thrown t = fromMovie([&] {
    ScriptValue made = call("samplertest", "makeKnown", {intToValue(1)});
    // Undefined and an empty array both come out as an empty vector, so the last check of this
    // test accepts either.
    auto namesOf = [&](ScriptValue v, bool instanceNames) {
      std::vector<std::string> out;
      ScriptValue names = sampler("getMemberNames", {v, instanceNames ? kTrueValue : kFalseValue});
      if (isUndefinedValue(names)) return out;
      for (int32_t i = 0; i < length(names); ++i) out.push_back(text(get(at(names, i), "localName")));
      return out;
    };
    auto has = [](const std::vector<std::string>& names, const char* name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<std::string> own = namesOf(at(made, 0), false);
    EXPECT_TRUE(has(own, "a"));
    EXPECT_TRUE(has(own, "b"));
    EXPECT_TRUE(has(own, "c"));
    EXPECT_TRUE(has(own, "toString") || has(own, "hasOwnProperty") || own.size() >= 3);
    // With the flag set, a class answers for its instances, so the names match those of a made
    // object without needing one.
    std::vector<std::string> instance = namesOf(definition("samplertest.Known"), true);
    EXPECT_TRUE(has(instance, "a"));
    EXPECT_TRUE(has(instance, "c"));
    EXPECT_TRUE(namesOf(intToValue(3), false).empty());
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

// A read-only property (a getter) is an accessor; a variable is not.
TEST_F(SamplerApiTest, IsGetterSetterTellsAccessorsFromVariables) {
  Thrown t = fromMovie([&] {
    ScriptValue known = at(call("samplertest", "makeKnown", {intToValue(1)}), 0);
    ScriptValue qnameClass = definition("QName");
    // Builds a QName from a uri and a local name: argv[0] is the class, and the count of 2 covers
    // the other two.
    auto qname = [&](const char* local) {
      ScriptValue argv[3] = {qnameClass, stringToValue(core->internLatin1Chars("")),
                             stringToValue(core->internLatin1Chars(local))};
      return valueObject(qnameClass)->asClassClosure()->construct(2, argv);
    };
    EXPECT_EQ(sampler("isGetterSetter", {known, qname("c")}), kFalseValue);  // no sampler yet
    sampler("startSampling");
    EXPECT_EQ(sampler("isGetterSetter", {known, qname("c")}), kTrueValue);
    EXPECT_EQ(sampler("isGetterSetter", {known, qname("a")}), kFalseValue);
    // A name the object lacks gives false and raises nothing.
    EXPECT_EQ(sampler("isGetterSetter", {known, qname("missing")}), kFalseValue);
    sampler("stopSampling");
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  const struct {
    bool objectArgument;
    const char* message;
  } errors[] = {{false, "object"}, {true, ""}};
  // Both rows pass null as the name. The first also passes the integer 3 where an object belongs;
  // the second passes a real object, so there the null name alone causes the error.
  for (const auto& row : errors) {
    t = fromMovie([&] {
      sampler("startSampling");
      ScriptValue known = at(call("samplertest", "makeKnown", {intToValue(1)}), 0);
      sampler("isGetterSetter", {row.objectArgument ? known : intToValue(3), kNullObjectValue});
    });
    EXPECT_TRUE(t.thrown);
    EXPECT_EQ(t.className, "ArgumentError");
    EXPECT_EQ(t.id, 1508);
    // The error left the body above before it could stop the sampler, so a separate call does it
    // and the next row starts from a stopped one.
    fromMovie([&] { sampler("stopSampling"); });
  }
}

// The introspection functions: a package function read as a value is a
// closure over its script's global, which is its saved receiver, with its
// scopes as an Array; a dependent string names its master; invocation counts are
// numbers for methods and accessors that exist and -1 for what does not.
TEST_F(SamplerApiTest, IntrospectionOfClosuresStringsAndInvocationCounts) {
  Thrown t = fromMovie([&] {
    Namespace* ns = core->uniqueNamespace(core->makeNamespace(core->internLatin1Chars("samplertest"),
                                                              static_cast<uint32_t>(NamespaceKind::Public),
                                                              core->apiVersion()));
    Multiname nest(ns, core->internLatin1Chars("nest"));
    ScriptEnv* script = DomainManager::findScriptEnvInDomain(env, nest);
    ASSERT_NE(script, nullptr);
    ScriptValue global = objectToValue(script->ensureGlobal());
    // Reading the function as a property gives its closure without calling it.
    ScriptValue closure = top->getProperty(global, &nest, valueObject(global)->dispatchTable());
    ASSERT_TRUE(isObjectValue(closure));
    String* master = core->newStringFromCString("a master string long enough to share its buffer with others");
    // Cutting the string directly from `master` makes the expected answer known, so
    // getMasterString can be checked by identity.
    ScriptValue dependent = stringToValue(String::createDependent(master, 2, 20));
    // No sampler yet: the empty results.
    EXPECT_TRUE(isUndefinedValue(sampler("getSavedThis", {closure})));
    EXPECT_TRUE(isNullValue(sampler("getMasterString", {dependent})));
    sampler("startSampling");
    EXPECT_EQ(sampler("getSavedThis", {closure}), global);
    ScriptValue scopes = sampler("getLexicalScopes", {closure});
    ASSERT_TRUE(isObjectValue(scopes) && valueObject(scopes) && valueObject(scopes)->asArrayObject());
    EXPECT_EQ(sampler("getMasterString", {dependent}), stringToValue(master));
    // A string that depends on no other has no master, and the answer is null even while sampling.
    EXPECT_TRUE(isNullValue(sampler("getMasterString", {stringToValue(master)})));
    ScriptValue qnameClass = definition("QName");
    auto qname = [&](const char* uri, const char* local) {
      ScriptValue argv[3] = {qnameClass, stringToValue(core->internLatin1Chars(uri)),
                             stringToValue(core->internLatin1Chars(local))};
      return valueObject(qnameClass)->asClassClosure()->construct(2, argv);
    };
    ScriptValue known = at(call("samplertest", "makeKnown", {intToValue(1)}), 0);
    // Only the line between "exists" (0 or more) and "does not exist" (-1) is checked here; the
    // next test checks exact counts.
    EXPECT_GE(valueToNumber(sampler("getInvocationCount", {global, qname("samplertest", "nest")})), 0);
    // With null as the name, the count is that of the closure itself.
    EXPECT_GE(valueToNumber(sampler("getInvocationCount", {closure, kNullObjectValue})), 0);
    EXPECT_GE(valueToNumber(sampler("getGetterInvocationCount", {known, qname("", "c")})), 0);
    EXPECT_EQ(valueToNumber(sampler("getSetterInvocationCount", {known, qname("", "c")})), -1);  // read-only
    EXPECT_EQ(valueToNumber(sampler("getInvocationCount", {known, qname("", "c")})), -1);  // an accessor
    EXPECT_EQ(valueToNumber(sampler("getInvocationCount", {known, qname("", "missing")})), -1);
    sampler("stopSampling");
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

// A debugger's agent with nothing set: every frame keeps its node and count.
class QuietOwner final : public VmDebuggerOwner {
 public:
  void onNewSourceFiles(AbcDebugInfo&, const std::vector<size_t>&) override {}
  uint32_t scriptIdOf(const std::string&) override { return 0; }
  bool isBreakpoint(uint32_t, uint32_t) override { return false; }
  void atLine() override {}
  void runHalt(int32_t) override {}
  // The agent has to count as attached for this test, while the other answers keep it from ever
  // stopping the code.
  bool attached() override { return true; }
};

// With a debugger attached while the block loads, each call that enters a
// compiled function or accessor through its entry moves that method's
// invocation count, as its function object and its getter read it.
TEST_F(SamplerApiTest, InvocationCountsMoveForCompiledCallsWhileADebuggerIsAttached) {
  QuietOwner owner;
  VmDebuggerAgent agent(core, owner);
  // This must come before the first fromMovie, since that call loads the block.
  core->setDebugger(&agent);
  Thrown t = fromMovie([&] {
    sampler("startSampling");
    Namespace* ns = core->uniqueNamespace(core->makeNamespace(core->internLatin1Chars("samplertest"),
                                                              static_cast<uint32_t>(NamespaceKind::Public),
                                                              core->apiVersion()));
    Multiname echoName(ns, core->internLatin1Chars("echo"));
    ScriptEnv* script = DomainManager::findScriptEnvInDomain(env, echoName);
    ASSERT_NE(script, nullptr);
    ScriptValue global = objectToValue(script->ensureGlobal());
    ScriptValue echo = top->getProperty(global, &echoName, valueObject(global)->dispatchTable());
    ScriptValue qnameClass = definition("QName");
    auto qname = [&](const char* uri, const char* local) {
      ScriptValue argv[3] = {qnameClass, stringToValue(core->internLatin1Chars(uri)),
                             stringToValue(core->internLatin1Chars(local))};
      return valueObject(qnameClass)->asClassClosure()->construct(2, argv);
    };
    auto count = [&](const char* fn, ScriptValue obj, ScriptValue name) {
      return valueToNumber(sampler(fn, {obj, name}));
    };
    // The zero baseline makes the 3 below the result of the loop alone: reading the closure and
    // asking for a count do not add to it.
    EXPECT_EQ(count("getInvocationCount", global, qname("samplertest", "echo")), 0);
    for (int i = 0; i < 3; ++i) call("samplertest", "echo", {intToValue(i)});
    EXPECT_EQ(count("getInvocationCount", global, qname("samplertest", "echo")), 3);
    // `echo` was read before the three calls and still answers 3, so the closure gives the
    // method's current count and not one copied when it was made.
    EXPECT_EQ(count("getInvocationCount", echo, kNullObjectValue), 3);
    ScriptValue known = at(call("samplertest", "makeKnown", {intToValue(1)}), 0);
    EXPECT_EQ(count("getGetterInvocationCount", known, qname("", "c")), 0);
    Namespace* pub = core->uniqueNamespace(core->makeNamespace(core->internLatin1Chars(""),
                                                               static_cast<uint32_t>(NamespaceKind::Public),
                                                               core->apiVersion()));
    Multiname c(pub, core->internLatin1Chars("c"));
    // The value 7 shows that the getter ran on each read, so two reads must move its count from 0
    // to 2.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(valueToNumber(top->getProperty(known, &c, top->dispatchTableOf(known))), 7);
    EXPECT_EQ(count("getGetterInvocationCount", known, qname("", "c")), 2);
    sampler("stopSampling");
  });
  // The agent and its owner are locals of this test, so the core must let go of them before they
  // are destroyed and before TearDown uses the core again. A failed ASSERT in the body cannot skip
  // this line, as it leaves only the lambda.
  core->setDebugger(nullptr);
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

// Remote content: the trusted-only functions do nothing; the count still answers.
TEST_F(SamplerApiTest, RemoteContentCannotSample) {
  Thrown t = fromMovie(
      [&] {
        EXPECT_EQ(valueToNumber(sampler("getSampleCount")), -1);  // no sampler
        sampler("startSampling");
        // The refused start raises nothing and does not even create a sampler.
        EXPECT_EQ(VmSampler::of(core), nullptr);
        EXPECT_TRUE(isUndefinedValue(sampler("getMemberNames", {definition("samplertest.Known")})));
      },
      "http://example.com/remote.swf");
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
  // Application content starts the sampler, which belongs to the core, so the remote content below
  // meets one that is already running.
  fromMovie([&] { sampler("startSampling"); });
  t = fromMovie(
      [&] {
        // Now that a sampler exists the answer is 0 where it was -1 before.
        EXPECT_EQ(valueToNumber(sampler("getSampleCount")), 0);
        sampler("sampleInternalAllocs", {kTrueValue});
        EXPECT_FALSE(VmSampler::of(core)->recordsInternalAllocations());
        EXPECT_TRUE(isUndefinedValue(sampler("getSamples")));
        sampler("stopSampling");
        // The remote stop had no effect: the application's sampling goes on.
        EXPECT_TRUE(VmSampler::of(core)->isSampling());
      },
      "http://example.com/remote.swf");
  // The refusals are silent, so remote content sees no script error from any of these calls.
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id << " " << t.message;
}

}  // namespace
}  // namespace qz
