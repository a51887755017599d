// ApplicationDomain, LoaderContext and JPEGLoaderContext as content sees
// them: lookups in a domain, who may make them, domain memory and the
// choices a load starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/loader/ApplicationDomainClasses.h"
#include "apilib_classes.h"
#include "playertest_block.h"
#include "display/events/ApiPlayerTest.h"
#include "memory/platform/Telemetry.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "support/player/PlayerTestBlock.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/core/CallFrame.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/runtime/TryFrame.h"
#include "vm/core/ExecutionServices.h"

namespace qz {
namespace {

using loader::ApplicationDomainObject;
using test::inPlayer;

// Keeps integer metrics in the order they arrive and drops spans and text metrics, so a test can
// compare the whole sequence, including that nothing extra was sent. The session marks itself
// active on construction.
class MetricRecorder final : public TelemetrySession {
 public:
  MetricRecorder() { setActive(true); }
  int64_t currentTime() override { return 0; }
  void sendSpan(const char*, int64_t, bool) override {}
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char*, const char*) override {}
  void sendIntMetric(const char* name, int64_t value) override { sent.emplace_back(name, value); }
  std::vector<std::pair<std::string, int64_t>> sent;
};

class ApplicationDomainTest : public test::ApiMessagesTest {
 protected:
  ClassClosure* apiClass(int32_t index) { return top->apiClasses()->get(uint32_t(index)); }
  ScriptValue domainClass() { return objectToValue(apiClass(abc_apilib::kClass_ApplicationDomain)); }
  ScriptValue current() { return get(domainClass(), "currentDomain"); }
  // The cast is unchecked, so the value must hold an ApplicationDomain object.
  ApplicationDomainObject* domain(ScriptValue v) { return static_cast<ApplicationDomainObject*>(valueObject(v)); }
  SecurityContext* contextOf(const char* url) { return world.player().securityRegistry().contextForUrl(url, 30, true); }
  /// Runs `body` as code of the content at `url` (inside the player).
  void as(const char* url, const std::function<void()>& body) {
    // The scope object lives until body returns, so everything body does is judged as done by the
    // content at this URL. A value made in one call can be kept and used in another under a
    // different URL, which is how the access checks are tested.
    CurrentSecurityContextScope scope(&world.player(), contextOf(url));
    body();
  }
  /// Runs `body` in the player, where the values it holds stay reachable.
  void inside(const std::function<void()>& body) { inPlayer(world.player(), body); }
  // A new ByteArray with its length already set; the domain memory tests depend on this length
  // being exact.
  ScriptValue bytes(uint32_t length) {
    ByteArrayObject* b = ByteArrayClass::newByteArray(top);
    b->core().setLength(length);
    return objectToValue(b);
  }
};

// The two URLs differ in host, so content at one may not script content at the other.
constexpr const char* kHere = "http://a.example/main.swf";
constexpr const char* kElsewhere = "http://b.example/other.swf";

TEST_F(ApplicationDomainTest, TheCurrentDomainFindsTheCallersDefinitions) {
  inside([&] {
    as(kHere, [&] {
      ScriptValue first = current(), second = current();
      EXPECT_NE(first, second) << "a new object on every read";
      // Object identity says nothing about the domain: two reads give distinct objects that still
      // stand for the same one. Compare with sameDomainAs or by environment.
      EXPECT_TRUE(domain(first)->sameDomainAs(domain(second)));
      EXPECT_TRUE(isNullValue(get(first, "parentDomain")));
      EXPECT_EQ(valueToInt32(get(domainClass(), "MIN_DOMAIN_MEMORY_LENGTH")), 1024);

      // Both "package.Name" and "package::Name" are accepted, and a Vector type is found just when
      // its element type is. Each row drives hasDefinition and getDefinition together, so the two
      // must agree.
      struct Row {
        const char* name;
        bool found;
      } rows[] = {{"pryle.system.ApplicationDomain", true},
                  {"pryle.system::LoaderContext", true},
                  {"Vector.<pryle.system.ApplicationDomain>", true},
                  {"Object", true},
                  {"pryle.system.NoSuchThing", false},
                  {"Vector.<pryle.system.NoSuchThing>", false}};
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(valueToBoolean(call(first, "hasDefinition", {s(row.name)})), row.found);
        // An empty result means nothing was thrown. For pryle.system.NoSuchThing the text must be
        // "Error #2131: Definition pryle.system.NoSuchThing cannot be found.", with the name as
        // the caller wrote it.
        std::string error = thrown([&] { call(first, "getDefinition", {s(row.name)}); });
        EXPECT_EQ(error, row.found ? "" : std::string("Error #2131: Definition ") + row.name + " cannot be found.");
      }
      EXPECT_EQ(valueObject(call(first, "getDefinition", {s("pryle.system.ApplicationDomain")})),
                apiClass(abc_apilib::kClass_ApplicationDomain));
      EXPECT_FALSE(valueToBoolean(call(first, "hasDefinition", {kNullObjectValue})));
      // A null name is an argument error here, while hasDefinition just answers false. The first
      // 12 characters are exactly "Error #2007:", so the rest of the message is left open.
      EXPECT_EQ(thrown([&] { call(first, "getDefinition", {kNullObjectValue}); }).substr(0, 12), "Error #2007:");
      // The toplevel's classes are the system domain's: none of the content's own.
      EXPECT_EQ(text(get(call(first, "getQualifiedDefinitionNames"), "length")), "0");
    });
  });
}

TEST_F(ApplicationDomainTest, ContentThatMayNotScriptTheOwnerIsRefused) {
  inside([&] {
    // Declared outside both scopes so that a domain object obtained by one content can be handed
    // to the other.
    ScriptValue theirs = kUndefinedValue;
    as(kHere, [&] { theirs = current(); });
    as(kElsewhere, [&] {
      const std::string who = std::string(kElsewhere) + " cannot access " + kHere + ".";
      EXPECT_EQ(thrown([&] { call(theirs, "getDefinition", {s("Object")}); }),
                "Error #2047: Security sandbox violation: getDefinition: " + who);
      EXPECT_EQ(thrown([&] { call(theirs, "getQualifiedDefinitionNames"); }),
                "Error #2047: Security sandbox violation: getQualifidDefinitionNames: " + who);
      // The name in the message is fixed text and need not match the property: domainMemory is
      // reported as globalMemory, for reading and writing alike.
      EXPECT_EQ(thrown([&] { get(theirs, "domainMemory"); }), "Error #2047: Security sandbox violation: globalMemory: " + who);
      EXPECT_EQ(thrown([&] { set(theirs, "domainMemory", bytes(2048)); }),
                "Error #2047: Security sandbox violation: globalMemory: " + who);
      EXPECT_FALSE(valueToBoolean(call(theirs, "hasDefinition", {s("Object")}))) << "refused without an error";
      // The 2048 bytes offered above exceed the 1024 minimum, so the write failed on access and
      // not on length, and it must have bound nothing.
      EXPECT_EQ(domain(theirs)->domainEnvironment()->boundMemory(), nullptr);
    });
    // The same object works again for its owner: the answer depends on who is calling, and a
    // refusal leaves no mark on the object.
    as(kHere, [&] { EXPECT_EQ(thrown([&] { call(theirs, "getDefinition", {s("Object")}); }), ""); });
  });
}

TEST_F(ApplicationDomainTest, DomainsMadeByScriptAnswerNothingUntilContentIsLoadedIntoThem) {
  inside([&] {
    // Code of content, whose domain sits on the system domain as a loaded
    // movie's does.
    DomainEnvironment* system = top->scriptContext()->domainEnvironment();
    // Builds the chain system, then content. The content environment shares this test's toplevel,
    // which is why a child made from it later reports the same toplevel.
    DomainEnvironment* content =
        DomainEnvironment::create(core, DomainManager::create(core, system->domain()), system);
    content->setToplevel(top);
    CallFrame frame;
    // currentDomain is resolved from the code context of the running frame, so the frame must be
    // entered before the first read and exited once the checks are done.
    frame.setCodeContext(MovieScriptContext::create(core, nullptr, content, core->defaultBehaviorFlags()));
    frame.enter(core);
    as(kHere, [&] {
      ScriptValue mine = current();
      EXPECT_EQ(domain(mine)->domainEnvironment(), content);
      EXPECT_TRUE(isNullValue(get(mine, "parentDomain"))) << "the system domain is no parent";
      ScriptValue alone = make(abc_apilib::kClass_ApplicationDomain);
      EXPECT_TRUE(isNullValue(call(alone, "getDefinition", {s("Object")})));
      EXPECT_FALSE(valueToBoolean(call(alone, "hasDefinition", {s("Object")})));
      EXPECT_TRUE(isNullValue(call(alone, "getQualifiedDefinitionNames")));
      EXPECT_TRUE(isNullValue(get(alone, "parentDomain")));
      EXPECT_NE(domain(alone)->domainToplevel(), top) << "a domain of its own has a toplevel of its own";

      // Passing a parent changes two things compared with the domain made without one: the child
      // takes over the parent's toplevel, and its environment is based on the parent's.
      ScriptValue child = make(abc_apilib::kClass_ApplicationDomain, {mine});
      EXPECT_EQ(domain(child)->domainToplevel(), top);
      EXPECT_EQ(domain(child)->domainEnvironment()->base(), content);
      ScriptValue parent = get(child, "parentDomain");
      ASSERT_TRUE(isObjectValue(parent));
      EXPECT_EQ(domain(parent)->domainEnvironment(), content);
      // parentDomain hands out an object for the right environment, yet sameDomainAs also takes
      // the origin into account and says no. Compare environments to check which domain a parent
      // is.
      EXPECT_FALSE(domain(parent)->sameDomainAs(domain(mine))) << "its origin is empty";
      // The walk upward ends here, because the content environment sits directly on the system
      // domain.
      EXPECT_TRUE(isNullValue(get(parent, "parentDomain")));
    });
    frame.exit(core);
  });
}

TEST_F(ApplicationDomainTest, AMoviesDomainListsAndFindsTheMoviesDefinitions) {
  test::playerTestBlockHooks() = test::PlayerTestBlockHooks{};
  // The record has to be registered before the block is loaded from its stub, and it is removed
  // again at the end of the test so that it does not outlive it.
  registerAotStubRecord(&qz_aot_playertest_record);
  inside([&] {
    ScriptDomainRecord record(world.player().collector());
    test::TestScriptMovie movie(world.player().collector(), &world.player(), &record);
    core->loadAbcBlock(qz_aot_playertest_stub, kAotStubLength, &movie, false);
    // The toplevel is read from the domain record after the load. If it is missing, the assertion
    // leaves just this lambda, before the frame is entered or top is swapped, and the
    // unregistering below still runs.
    auto* movieTop = static_cast<PlayerToplevel*>(record.toplevel());
    ASSERT_NE(movieTop, nullptr);
    CallFrame frame;
    frame.setCodeContext(core->movieScriptContext(&movie));
    frame.enter(core);
    PlayerToplevel* apiTop = top;
    top = movieTop;  // the calls below go through the movie's toplevel
    as(kHere, [&] {
      ScriptValue mine = current();
      EXPECT_EQ(domain(mine)->domainEnvironment(), record.environment());
      ScriptValue names = call(mine, "getQualifiedDefinitionNames");
      std::vector<std::string> listed;
      for (int32_t i = 0, n = valueToInt32(get(names, "length")); i < n; ++i)
        listed.push_back(text(get(names, std::to_string(i).c_str())));
      // Sorting makes the check independent of listing order. Capitals sort before small letters,
      // so playertest::Plain comes before playertest::tick.
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(listed, (std::vector<std::string>{"playertest::Bytes", "playertest::Doc", "playertest::Plain",
                                                  "playertest::tick", "runs"}))
          << "a definition of the top-level package goes by its name alone";
      // A dotted name given to getDefinition must lead to the very class the core finds in the
      // movie's environment, not merely to one of the same name.
      EXPECT_EQ(valueObject(call(mine, "getDefinition", {s("playertest.Plain")})),
                core->findClass(movieTop, record.environment(), "playertest.Plain"));
      EXPECT_TRUE(isNullValue(get(mine, "parentDomain")));
    });
    // The fixture's own toplevel goes back before the frame is exited, so later code does not call
    // through the movie's.
    top = apiTop;
    frame.exit(core);
  });
  unregisterAotStubRecord(&qz_aot_playertest_record);
}

// Follows one array through binding, growth and release. The domain memory base and size in the
// environment must track the bound array at each step.
TEST_F(ApplicationDomainTest, DomainMemoryTakesArraysOfAtLeast1024Bytes) {
  inside([&] {
    MetricRecorder metrics;
    core->setTelemetrySession(&metrics);
    as(kHere, [&] {
      ScriptValue mine = current();
      DomainEnvironment* env = domain(mine)->domainEnvironment();
      EXPECT_TRUE(isNullValue(get(mine, "domainMemory")));
      // One byte below the minimum fails, and the domain is left as it was, with nothing bound.
      EXPECT_EQ(thrown([&] { set(mine, "domainMemory", bytes(1023)); }), "Error #1504: End of file.");
      EXPECT_TRUE(isNullValue(get(mine, "domainMemory")));

      ScriptValue memory = bytes(1024);
      set(mine, "domainMemory", memory);
      EXPECT_EQ(get(current(), "domainMemory"), memory) << "the domain's, not the object's";
      // A byte written through the array shows up at the environment's base, so both use the same
      // storage and no copy is made.
      static_cast<ByteArrayObject*>(valueObject(memory))->core().contents()[7] = 42;
      EXPECT_EQ(env->domainMemoryBase()[7], 42);
      // Writing 4096 bytes from the start grows the array from 1024 to 4096 while it is bound, and
      // the environment has to pick up the new size.
      call(memory, "writeBytes", {bytes(4096)});
      EXPECT_EQ(env->domainMemorySize(), 4096u);

      set(mine, "domainMemory", kNullObjectValue);
      EXPECT_TRUE(isNullValue(get(mine, "domainMemory")));
      EXPECT_EQ(env->domainMemorySize(), 1024u) << "back to the domain's own bytes";
    });
    // The recorder is local to this lambda, so the core must drop it before it goes out of scope.
    core->setTelemetrySession(nullptr);
    // Values are in units of 1024 bytes: binding 1024 bytes sends 1 and growing to 4096 sends 4.
    // The rejected 1023-byte array and the release to null send nothing.
    std::vector<std::pair<std::string, int64_t>> expected = {{".mem.bytearray.tolvric", 1}, {".mem.bytearray.tolvric", 4}};
    EXPECT_EQ(metrics.sent, expected);
  });
}

TEST_F(ApplicationDomainTest, LoaderContextsStartWithTheLoadDefaults) {
  inside([&] {
    // The code import default depends on the caller's URL: off for app:/ content and on for http
    // content. The other defaults are the same for both.
    struct Row {
      const char* url;
      bool allowCodeImport;
    } rows[] = {{"app:/main.swf", false}, {kHere, true}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.url);
      as(row.url, [&] {
        ScriptValue context = make(abc_apilib::kClass_LoaderContext);
        EXPECT_FALSE(valueToBoolean(get(context, "checkPolicyFile")));
        EXPECT_TRUE(isNullValue(get(context, "applicationDomain")));
        EXPECT_TRUE(isNullValue(get(context, "securityDomain")));
        EXPECT_TRUE(isNullValue(get(context, "requestedContentParent")));
        EXPECT_TRUE(isNullValue(get(context, "parameters")));
        EXPECT_EQ(text(get(context, "imageDecodingPolicy")), "onDemand");
        EXPECT_EQ(valueToBoolean(get(context, "allowCodeImport")), row.allowCodeImport);
        EXPECT_EQ(valueToBoolean(get(context, "allowLoadBytesCodeExecution")), row.allowCodeImport);
        set(context, "allowLoadBytesCodeExecution", row.allowCodeImport ? kFalseValue : kTrueValue);
        // allowCodeImport and allowLoadBytesCodeExecution are two names for one flag. For app:/ it
        // starts false, true is written through the second name, and the first must then read
        // true.
        EXPECT_EQ(valueToBoolean(get(context, "allowCodeImport")), !row.allowCodeImport);
      });
    }
    as(kHere, [&] {
      ScriptValue mine = current();
      // The constructor takes checkPolicyFile and then the domain. It keeps the very object passed
      // in, which can be seen because a fresh read of currentDomain would give a different one.
      ScriptValue context = make(abc_apilib::kClass_LoaderContext, {kTrueValue, mine});
      EXPECT_TRUE(valueToBoolean(get(context, "checkPolicyFile")));
      EXPECT_EQ(get(context, "applicationDomain"), mine);

      // The first argument here is the deblocking strength, not the policy flag, so
      // checkPolicyFile keeps its default of false.
      ScriptValue jpeg = make(abc_apilib::kClass_JPEGLoaderContext, {doubleToValue(core, 0.5)});
      EXPECT_EQ(valueToNumber(get(jpeg, "deblockingFilter")), 0.5);
      EXPECT_FALSE(valueToBoolean(get(jpeg, "checkPolicyFile")));
      EXPECT_EQ(text(get(jpeg, "imageDecodingPolicy")), "onDemand");
      EXPECT_TRUE(valueToBoolean(get(jpeg, "allowCodeImport")));
      ScriptValue policy = objectToValue(apiClass(abc_apilib::kClass_ImageDecodingPolicy));
      EXPECT_EQ(text(get(policy, "ON_DEMAND")), "onDemand");
      EXPECT_EQ(text(get(policy, "ON_LOAD")), "onLoad");
    });
  });
}

}  // namespace
}  // namespace qz
