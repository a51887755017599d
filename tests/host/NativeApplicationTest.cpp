// NativeApplication and Security's sandbox type as content sees them, in the
// player's API block on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/application/ApplicationClasses.h"
#include "apilib/NativeApplication.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "display/events/EventDispatcherObject.h"
#include "memory/gc/Rooted.h"
#include "player/PlayerTimers.h"
#include "vm/object/MethodClosure.h"
#include "vm/builtins/array/ArrayObject.h"
#include "security/ApplicationSecurity.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using test::inPlayer;

// A device whose user input the test sets: the last input at `lastInput`
// on the player's clock.
struct FakeServices : host::ApplicationServices {
  // A pointer to the player's clock rather than a copy of the time, so that the idle time grows as
  // runFor advances the clock. While it is null the idle time is 0.
  const int64_t* clock = nullptr;
  int32_t lastInput = 0;
  std::vector<int32_t> exits;
  std::vector<std::string> idleModes;
  // Milliseconds are cut down to whole seconds: a clock of 401000 with the last input at 101000
  // gives 300, and 1990 ms would give 1.
  uint32_t secondsSinceLastUserInput() override { return clock ? uint32_t(*clock - lastInput) / 1000 : 0; }
  void requestExit(int32_t code) override { exits.push_back(code); }
  void applySystemIdleMode(const std::string& mode) override { idleModes.push_back(mode); }
};

// Two file types in the application's own namespace, the first with two icons and the second with
// none, and a third under a foreign namespace with the same local names. The extension test needs
// the last one to prove that namespaces are compared.
constexpr const char* kDescriptor =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<application xmlns=\"urn:example:application:51.1\">\n"
    "  <id>org.example.sums</id>\n"
    "  <fileTypes>\n"
    "    <fileType><name>Sums</name><extension>sums</extension><contentType>application/x-sums</contentType>\n"
    "      <icon><image16x16>icons/s16.png</image16x16><image32x32>icons/s32.png</image32x32></icon></fileType>\n"
    "    <fileType><name>Other</name><extension>oth</extension><contentType>text/plain</contentType></fileType>\n"
    "  </fileTypes>\n"
    "  <x:fileTypes xmlns:x=\"urn:elsewhere\"><x:fileType><x:extension>foreign</x:extension></x:fileType></x:fileTypes>\n"
    "</application>\n";

class NativeApplicationTest : public test::ApiPlayerTest {
 protected:
  // The clock is set to 1000 before the base class sets the player up, so the times after "@" in
  // the logs count from 1000. The last input is set to the same moment, which makes the user idle
  // for 0 seconds at the start.
  void SetUp() override {
    world.player().clock = 1000;
    ApiPlayerTest::SetUp();
    inPlayer(world.player(), [&] {
      app_ = host::nativeApplication(top);
      host::ApplicationIdentity id;
      id.applicationId = "org.example.sums";
      id.descriptorXml = kDescriptor;
      app_->setIdentity(id);
      services_.clock = &world.player().clock;
      services_.lastInput = world.player().clock;
      app_->setServices(&services_);
    });
  }
  // The application object holds a plain pointer to services_, a member of this fixture, and must
  // let go of it before the fixture is destroyed.
  void TearDown() override {
    app_->setServices(nullptr);
    ApiPlayerTest::TearDown();
  }
  ScriptValue app() { return objectToValue(app_); }

  /// Ticks the player's timers every 10 ms for `ms`.
  void runFor(int32_t ms) {
    // Time moves in steps of 10, so a duration that is not a multiple of 10 would run past its
    // end: 15 would advance the clock by 20.
    int32_t until = world.player().clock + ms;
    inPlayer(world.player(), [&] {
      while (world.player().clock < until) {
        // The clock moves before the timers run, so a timer due at the new time fires in this step
        // and its listeners log that time.
        world.player().clock += 10;
        world.player().intervalTimers().runTimers(world.player());
      }
    });
  }
  /// A listener writing "tag type" (and the event's first argument for invoke events).
  ScriptValue logger(const std::string& tag) {
    return listener([this, tag](ScriptValue e) {
      std::string line = tag + " " + text(get(e, "type"));
      if (text(get(e, "type")) == "invoke") {
        ScriptValue args = get(e, "arguments");
        // An invoke event without arguments is written as "-", since joining an empty array would
        // leave nothing visible in the line; the arguments a and b give "a,b".
        line += " " + (text(get(args, "length")) == "0" ? std::string("-") : text(call(args, "join", {s(",")})));
      }
      // The time is that of the listener's call, not of the event's making, which is how the
      // replay test tells a replayed event from a direct one.
      log.push_back(line + " @" + std::to_string(world.player().clock));
    });
  }
  /// The error id thrown by `body`, 0 when nothing was thrown.
  int32_t errorOf(const std::function<void()>& body) {
    int32_t id = 0;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* thrown) {
      id = valueToInt32(get(thrown->value(), "errorID"));
    });
    return id;
  }
  // Like errorOf, but returns the error's message; an empty string stands for no error, and the
  // sandbox test expects just that for application content.
  std::string messageOf(const std::function<void()>& body) {
    std::string message;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* thrown) { message = text(get(thrown->value(), "message")); });
    return message;
  }
  // The class object, needed for static properties such as nativeApplication and supportsMenu;
  // app() is the one instance.
  ClassClosure* appClass() { return top->apiClasses()->get(uint32_t(abc_apilib::kClass_NativeApplication)); }

  host::NativeApplicationObject* app_ = nullptr;
  FakeServices services_;
  std::vector<std::string> log;
};

TEST_F(NativeApplicationTest, TheSingletonIsTheHostsObjectAndCarriesItsIdentity) {
  inPlayer(world.player(), [&] {
    EXPECT_EQ(get(objectToValue(appClass()), "nativeApplication"), app());
    EXPECT_EQ(host::nativeApplication(top), app_) << "one object per core";
    EXPECT_EQ(text(get(app(), "applicationID")), "org.example.sums");
    EXPECT_EQ(text(get(app(), "runtimeVersion")), "51.1.3.6");
    EXPECT_EQ(valueToInt32(get(app(), "runtimePatchLevel")), 6);
    EXPECT_TRUE(valueToBoolean(get(app(), "autoExit")));
    EXPECT_EQ(text(get(app(), "systemIdleMode")), "normal");
    set(app(), "systemIdleMode", s("keepAwake"));
    // The refused word must neither replace the stored mode nor reach the device. The first is
    // checked on the next line, the second after the block, where the services have seen
    // "keepAwake" alone.
    EXPECT_EQ(errorOf([&] { set(app(), "systemIdleMode", s("sideways")); }), 2008);
    EXPECT_EQ(text(get(app(), "systemIdleMode")), "keepAwake");
    ScriptValue descriptor = get(app(), "applicationDescriptor");
    EXPECT_EQ(text(call(descriptor, "localName")), "application");
    EXPECT_NE(text(call(descriptor, "toXMLString")).find("<id>org.example.sums</id>"), std::string::npos);
    // The descriptor is a fresh tree each time.
    call(descriptor, "setLocalName", {s("changed")});
    // The name was changed on the tree handed out before, so a shared tree would answer "changed"
    // here.
    EXPECT_EQ(text(call(get(app(), "applicationDescriptor"), "localName")), "application");
    EXPECT_EQ(text(get(get(app(), "openedWindows"), "length")), "0");
    EXPECT_FALSE(valueToBoolean(get(objectToValue(appClass()), "supportsMenu")));
    // No application menu on this device: one given to it reads back null.
    set(app(), "menu", object());
    EXPECT_TRUE(isNullValue(get(app(), "menu")));
    // The identity reaches the core and its application security object.
    EXPECT_EQ(core->applicationId(), "org.example.sums");
    EXPECT_EQ(core->applicationSecurity()->descriptorXml(), std::string(kDescriptor));
    EXPECT_FALSE(valueToBoolean(get(objectToValue(appClass()), "supportsDefaultApplication")));
    // Exit only passes its code to the services, which record it, so the test runs on and can look
    // at the code afterwards.
    call(app(), "exit", {intToValue(3)});
  });
  EXPECT_EQ(services_.idleModes, std::vector<std::string>{"keepAwake"});
  EXPECT_EQ(services_.exits, std::vector<int32_t>{3});
}

TEST_F(NativeApplicationTest, OnlyApplicationAndRuntimeCodeReachesTheObject) {
  struct Row {
    const char* url;
    const char* sandbox;
    bool allowed;
  } rows[] = {{"app:/main.swf", "application", true},
              {"http://example.test/a.swf", "remote", false},
              {"/tmp/local.swf", "localWithFile", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    inPlayer(world.player(), [&] {
      SecurityContext* context = world.player().securityRegistry().contextForUrl(row.url, 30, true);
      // Makes the row's content the current caller until the end of the lambda. Both checks below
      // depend on it: the sandbox type read through Security and the access to the application
      // object.
      CurrentSecurityContextScope scope(&world.player(), context);
      ClassClosure* security = top->apiClasses()->get(uint32_t(abc_apilib::kClass_Security));
      EXPECT_EQ(text(get(objectToValue(security), "sandboxType")), row.sandbox);
      std::string message = messageOf([&] { get(objectToValue(appClass()), "nativeApplication"); });
      // Reading the static property is the guarded step, so a refusal appears there as a thrown
      // message. For application content nothing is thrown and the message stays empty.
      EXPECT_EQ(message, row.allowed ? "" : "Only Application content can access the NativeApplication object.");
    });
  }
  // Code of no movie is the runtime's own.
  inPlayer(world.player(), [&] {
    ClassClosure* security = top->apiClasses()->get(uint32_t(abc_apilib::kClass_Security));
    EXPECT_EQ(text(get(objectToValue(security), "sandboxType")), "runtime");
  });
}

TEST_F(NativeApplicationTest, TheIdleModeIsOneOfTwoWordsAndApplicationContentsAlone) {
  struct Row {
    const char* url;  ///< the caller's content; null: the runtime's own code
    const char* value;  ///< null: a null value
    // 0 means that no error is expected.
    int32_t setError, getError;
    // The mode that must be in force after the attempt; null skips the reading back.
    const char* after;
  } rows[] = {
      {nullptr, "keepAwake", 0, 0, "keepAwake"},
      {nullptr, "normal", 0, 0, "normal"},
      {"app:/main.swf", "keepAwake", 0, 0, "keepAwake"},
      {nullptr, "KeepAwake", 2008, 0, "normal"},
      {nullptr, "", 2008, 0, "normal"},
      {nullptr, nullptr, 2007, 0, "normal"},
      {"http://example.test/a.swf", "keepAwake", 3205, 3205, nullptr},
      {"/tmp/local.swf", "normal", 3205, 3205, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url ? row.url : "runtime");
    inPlayer(world.player(), [&] {
      // Each row starts from "normal", so a refused value must leave "normal" behind, and a row
      // that expects "keepAwake" can only get it from its own setting.
      app_->setSystemIdleMode("normal");
      // Runs the body as the row's content. The scope lasts until the return value has been
      // computed, so it covers the body and ends before the next step; without a URL the body runs
      // as the runtime's code.
      auto run = [&](const std::function<void()>& body) {
        if (!row.url) return errorOf(body);
        SecurityContext* context = world.player().securityRegistry().contextForUrl(row.url, 30, true);
        CurrentSecurityContextScope scope(&world.player(), context);
        return errorOf(body);
      };
      // The caller is checked as well as the word: remote content gets 3205 for "keepAwake" and a
      // local file gets it for "normal", both of them valid words. For a permitted caller null
      // gives 2007, and a wrong word gives 2008, including one that differs only in case.
      EXPECT_EQ(run([&] { set(app(), "systemIdleMode", row.value ? s(row.value) : kNullObjectValue); }), row.setError);
      EXPECT_EQ(run([&] { get(app(), "systemIdleMode"); }), row.getError);
      if (row.after) {
        // This read is outside run and so is made as the runtime's code, whichever content tried
        // to set the mode.
        EXPECT_EQ(text(get(app(), "systemIdleMode")), row.after);
      }
    });
  }
}

TEST_F(NativeApplicationTest, TheDesktopsFeaturesAnswerAsOnADeviceWithoutThem) {
  inPlayer(world.player(), [&] {
    EXPECT_FALSE(valueToBoolean(get(app(), "startAtLogin")));
    set(app(), "startAtLogin", kTrueValue);
    EXPECT_FALSE(valueToBoolean(get(app(), "startAtLogin"))) << "the wish is not kept";
    EXPECT_TRUE(valueToBoolean(get(app(), "isCompiledAOT")));
    // Compared with the player's own state instead of a fixed value, so the test does not depend
    // on whether the player starts active.
    EXPECT_EQ(valueToBoolean(get(app(), "isActive")), world.player().isActive());
    EXPECT_TRUE(isNullValue(get(app(), "icon")));
    ClassClosure* reasons = top->apiClasses()->get(uint32_t(abc_apilib::kClass_InvokeEventReason));
    ASSERT_NE(reasons, nullptr);
    EXPECT_EQ(text(get(objectToValue(reasons), "LOGIN")), "login");
    EXPECT_EQ(text(get(objectToValue(reasons), "NOTIFICATION")), "notification");
    EXPECT_EQ(text(get(objectToValue(reasons), "OPEN_URL")), "openUrl");
    EXPECT_EQ(text(get(objectToValue(reasons), "STANDARD")), "standard");
  });
}

TEST_F(NativeApplicationTest, IdleThresholdsOutsideFiveSecondsToADayAreRefused) {
  struct Row {
    // Both limits are allowed: 5 and 86400 (24 * 60 * 60) pass, and their neighbours 4 and 86401
    // are refused.
    int32_t value;
    int32_t error;
  } rows[] = {{4, 2004}, {5, 0}, {300, 0}, {86400, 0}, {86401, 2004}, {-1, 2004}};
  inPlayer(world.player(), [&] {
    // The default of 300 seconds is what the idle tests below count on, since they set no
    // threshold of their own.
    EXPECT_EQ(valueToInt32(get(app(), "idleThreshold")), 300);
    for (const Row& row : rows) {
      set(app(), "idleThreshold", intToValue(77));
      EXPECT_EQ(errorOf([&] { set(app(), "idleThreshold", intToValue(row.value)); }), row.error) << row.value;
      // The value 77 set before each attempt is neither the default nor a value of any row, so
      // finding it again shows that a refused value left the property untouched.
      EXPECT_EQ(valueToInt32(get(app(), "idleThreshold")), row.error ? 77 : row.value) << row.value;
    }
  });
}

TEST_F(NativeApplicationTest, ALateInvokeListenerHearsTheEarlierEventsOnceAndAloneFromItsReplay) {
  // One array, since separate locals need not lie side by side.
  ScriptValue listeners[2] = {};
  CollectorRoot held(world.player().collector(), listeners, sizeof listeners, CollectorRoot::kStackLike);
  // The references name the array's slots, so assigning to them stores the listeners in the memory
  // that the collector has been told about.
  ScriptValue& early = listeners[0];
  ScriptValue& late = listeners[1];
  inPlayer(world.player(), [&] {
    early = logger("early");
    call(app(), "addEventListener", {s("invoke"), early});
    // Moves the clock to 1010 while no invoke event has been made yet, so the early listener has
    // nothing to be replayed and hears the events below as they are dispatched.
    runFor(10);
    EXPECT_FALSE(host::dispatchInvoke(app_, {"first"}, ""));
    EXPECT_FALSE(host::dispatchInvoke(app_, {"a", "b"}, "openUrl"));
    late = logger("late");
    call(app(), "addEventListener", {s("invoke"), late});
  });
  // Nothing reaches the late listener before its replay timer fires.
  EXPECT_EQ(log, (std::vector<std::string>{"early invoke first @1010", "early invoke a,b @1010"}));
  runFor(10);
  // The replay keeps the order of the events and calls only the listener that missed them. Both
  // replayed lines carry 1020, the time of the replay, although the events were made at 1010.
  EXPECT_EQ(log, (std::vector<std::string>{"early invoke first @1010", "early invoke a,b @1010",
                                           "late invoke first @1020", "late invoke a,b @1020"}));
  // Later invoke events reach both once; the replay is gone.
  log.clear();
  inPlayer(world.player(), [&] { host::dispatchInvoke(app_, {}, ""); });
  runFor(50);
  // Both hear it at 1020, directly at its dispatch. The 50 ms that follow would bring out a second
  // delivery from a replay still waiting.
  EXPECT_EQ(log, (std::vector<std::string>{"early invoke - @1020", "late invoke - @1020"}));
}

TEST_F(NativeApplicationTest, AnInvokeListenersErrorIsReportedAndCountsAsNotPrevented) {
  ScriptValue thrower = 0;
  CollectorRoot held(world.player().collector(), &thrower, sizeof thrower);
  inPlayer(world.player(), [&] {
    thrower = listener([this](ScriptValue) {
      ClassClosure* error = top->builtinClass(int32_t(BuiltinClass::Error));
      // The first slot is the receiver, here the class itself, and is not counted: the array has
      // two entries and the argument count is 1.
      ScriptValue argv[2] = {objectToValue(error), s("listener failed")};
      core->throwValue(error->construct(1, argv));
    });
    call(app(), "addEventListener", {s("invoke"), thrower});
    // No guardScript surrounds this call, so the listener's error must be caught inside
    // dispatchInvoke. The result is false because throwing is not the same as preventing the
    // event's default.
    EXPECT_FALSE(host::dispatchInvoke(app_, {"x"}, ""));
    // The application goes on: the next event is queued and dispatched.
    EXPECT_FALSE(host::dispatchInvoke(app_, {"y"}, ""));
    // The queue still holds both events after their dispatch, which is what a listener added later
    // would be given.
    EXPECT_EQ(abc_apilib::NativeApplication_::get_queuedEvents(app_)->getLength(), 2u);
  });
  bool reported = false;
  // The report is looked for among the player's trace lines; any line containing the message is
  // enough, so its exact wording is left open.
  for (const std::string& line : world.player().traceLines) reported |= line.find("listener failed") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(NativeApplicationTest, NetworkChangesCloserThanTwoSecondsGiveOneEvent) {
  ScriptValue l = 0;
  CollectorRoot held(world.player().collector(), &l, sizeof l);
  inPlayer(world.player(), [&] {
    l = logger("app");
    call(app(), "addEventListener", {s("networkChange"), l});
    host::notifyNetworkChange(app_);
  });
  runFor(1000);
  inPlayer(world.player(), [&] { host::notifyNetworkChange(app_); });
  runFor(1000);
  inPlayer(world.player(), [&] { host::notifyNetworkChange(app_); });
  // The changes came at 1000, 2000 and 3000, and each one starts the two-second wait again. The
  // clock now stands at 4990, 10 ms short of 3000 + 2000, so nothing may have been logged.
  runFor(1990);
  EXPECT_TRUE(log.empty());
  runFor(20);
  EXPECT_EQ(log, std::vector<std::string>{"app networkChange @5000"});
  // A later change is an event of its own.
  inPlayer(world.player(), [&] { host::notifyNetworkChange(app_); });
  runFor(2010);
  // The new change came at 5010, so its event is due at 7010, and the clock has been run to 7020.
  EXPECT_EQ(log.size(), 2u);
}

// The method the runtime calls on a network change is the application's own: it outlives the closures the
// runtime keeps for a frame or two, which let go of it two frames after it was made, and the reaps after that.
TEST_F(NativeApplicationTest, TheNetworkChangeMethodOutlivesTheFramesAfterItsMaking) {
  Rooted<ScriptValue> l;
  inPlayer(world.player(), [&] {
    l = logger("app");
    call(app(), "addEventListener", {s("networkChange"), l});
    // Two frames' ends in which nothing called it, and the reap of the leave after them.
    auto* closures = dynamic_cast<MethodClosureClass*>(
        top->builtinClassIfPresent(static_cast<int32_t>(BuiltinClass::MethodClosure)));
    ASSERT_NE(closures, nullptr);
    // Ages the list twice by hand, which stands for the ends of two frames without any frame being
    // run.
    closures->ageKeepAliveList();
    closures->ageKeepAliveList();
  });
  inPlayer(world.player(), [&] {
    // The collection is made in a second entry into the player, after the first block and its
    // locals are gone, so that only what the application itself holds can keep the method alive.
    world.player().collector()->reap(false);
    host::notifyNetworkChange(app_);
  });
  runFor(2010);
  EXPECT_EQ(log, std::vector<std::string>{"app networkChange @3000"});
}

TEST_F(NativeApplicationTest, UserIdleOnceAtTheThresholdAndUserPresentSoonAfterInput) {
  ScriptValue l = 0;
  CollectorRoot held(world.player().collector(), &l, sizeof l);
  inPlayer(world.player(), [&] {
    l = logger("app");
    call(app(), "addEventListener", {s("userIdle"), l});
    call(app(), "addEventListener", {s("userPresent"), l});
  });
  // Input 100 s in: the check at the threshold moves on to when it would be reached.
  runFor(100000);
  services_.lastInput = world.player().clock;
  // The input came at 101000, so the threshold of 300 s is reached at 401000. This stops at
  // 400990: the check first planned for 301000 has passed and must have found the user active.
  runFor(300000 - 10);
  EXPECT_TRUE(log.empty()) << log.front();
  runFor(10);
  ASSERT_EQ(log, std::vector<std::string>{"app userIdle @401000"});
  // Still idle: polled every 500 ms, no second event.
  runFor(5000);
  EXPECT_EQ(log.size(), 1u);
  services_.lastInput = world.player().clock;
  runFor(500);
  // The input came at 406000, and the next poll, 500 ms later, finds it. The event therefore bears
  // the time of the poll and not that of the input.
  EXPECT_EQ(log, (std::vector<std::string>{"app userIdle @401000", "app userPresent @406500"}));
  // Present again: the next check comes at the threshold.
  runFor(299000);
  EXPECT_EQ(log.size(), 2u);
  runFor(1000);
  // The new wait of 300 s is counted from the poll that found the user present, 406500, not from
  // the input at 406000, hence 706500.
  EXPECT_EQ(log.back(), "app userIdle @706500");
}

TEST_F(NativeApplicationTest, RemovingTheLastUserIdleListenerStopsPresenceDetection) {
  ScriptValue l = 0, timer = 0;
  CollectorRoot held(world.player().collector(), &l, sizeof l);
  CollectorRoot heldTimer(world.player().collector(), &timer, sizeof timer);
  inPlayer(world.player(), [&] {
    l = logger("app");
    call(app(), "addEventListener", {s("userIdle"), l});
    call(app(), "addEventListener", {s("userIdle"), l});
    // The timer is taken from the application's own slot and kept here under a root, because the
    // application drops it when detection stops and the test must still ask it whether it runs.
    timer = objectToValue(abc_apilib::NativeApplication_::get_presenceChangeTimer(app_));
    ASSERT_TRUE(valueToBoolean(get(timer, "running")));
    // The same function was added twice and is counted twice, so this first removal must leave the
    // timer running and only the second one stops it.
    call(app(), "removeEventListener", {s("userIdle"), l});
    EXPECT_TRUE(valueToBoolean(get(timer, "running"))) << "one listener is left";
    call(app(), "removeEventListener", {s("userIdle"), l});
    EXPECT_FALSE(valueToBoolean(get(timer, "running")));
    EXPECT_EQ(abc_apilib::NativeApplication_::get_presenceChangeTimer(app_), nullptr);
    // Once more: the count stays at zero, so one new listener starts it again.
    call(app(), "removeEventListener", {s("userIdle"), l});
    // Were the count to fall to -1, the next added listener would only bring it back to 0 and
    // detection would stay off.
    EXPECT_EQ(abc_apilib::NativeApplication_::get_nPresenceListeners(app_), 0);
    call(app(), "addEventListener", {s("userIdle"), l});
    EXPECT_NE(abc_apilib::NativeApplication_::get_presenceChangeTimer(app_), nullptr);
  });
  runFor(300010);
  // The wait begins when the listener is added again, at 1000, and gives one event 300 s later. A
  // timer left over from the first round would show up as a further entry.
  EXPECT_EQ(log, std::vector<std::string>{"app userIdle @301000"});
}

TEST_F(NativeApplicationTest, KnownExtensionsComeFromTheDescriptorsOwnNamespace) {
  inPlayer(world.player(), [&] {
    struct Row {
      const char* extension;
      int32_t error;
    } rows[] = {{"sums", 0}, {"SUMS", 0}, {"Oth", 0}, {"zul", 2004}, {"foreign", 2004}, {"txt", 2004}, {"", 2004}};
    for (const Row& row : rows) {
      EXPECT_EQ(errorOf([&] { call(app(), "verifyKnownExtension", {s(row.extension)}); }), row.error) << row.extension;
    }
    // A null extension gives 1009, not the 2004 that an unknown or empty one gives.
    EXPECT_EQ(errorOf([&] { call(app(), "verifyKnownExtension", {kNullObjectValue}); }), 1009);
    EXPECT_EQ(text(call(app(), "getKnownExtensionName", {s("SuMs")})), "Sums");
    EXPECT_EQ(text(call(app(), "getKnownExtensionContentType", {s("oth")})), "text/plain");
    // The icons come in the order of the descriptor, the 16 pixel one before the 32 pixel one.
    EXPECT_EQ(text(call(call(app(), "getKnownExtensionIcons", {s("sums")}), "join", {s(",")})),
              "icons/s16.png,icons/s32.png");
    EXPECT_EQ(errorOf([&] { call(app(), "getKnownExtensionName", {s("nope")}); }), 2004);
    // No default applications on this device: nothing is asked, null answers.
    EXPECT_TRUE(isNullValue(call(app(), "getDefaultApplication", {s("sums")})));
    // The extension is unknown, yet the answer is false and no error, whereas
    // getKnownExtensionName raises 2004 for the same word.
    EXPECT_FALSE(valueToBoolean(call(app(), "isSetAsDefaultApplication", {s("nope")})));
  });
}

TEST_F(NativeApplicationTest, KeyboardListenersAndPlainEventsReachTheObject) {
  ScriptValue l = 0;
  CollectorRoot held(world.player().collector(), &l, sizeof l);
  inPlayer(world.player(), [&] {
    // Its own key-down listeners are registered at the lowest priority.
    EXPECT_TRUE(valueToBoolean(call(app(), "hasEventListener", {s("keyDown")})));
    l = logger("app");
    for (const char* type : {"suspend", "exiting", "deactivate"}) call(app(), "addEventListener", {s(type), l});
    host::dispatchPlainEvent(app_, "suspend");
    host::dispatchPlainEvent(app_, "exiting");
    // "deactivate" is not dispatched by hand like the two before it: it has to follow from the
    // player's change to inactive.
    world.player().setActive(false);
  });
  EXPECT_EQ(log, (std::vector<std::string>{"app suspend @1000", "app exiting @1000", "app deactivate @1000"}));
}

}  // namespace
}  // namespace qz
