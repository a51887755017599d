// The error and status event classes, and what the player does with error
// events: dispatched when somebody listens, reported as a console line when
// nobody does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventsTestWorld.h"
#include "display/events/ErrorEvents.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/StackTrace.h"

namespace qz {
namespace {

using events::EventObject;
using test::EventsWorld;

// Builds error and status events, sends them through native dispatch methods or script's
// dispatchEvent, and compares what listeners receive with what the host records. The host is the
// shared state: it collects console lines and the abort flag, and it supplies the debugger setting
// and the loader chain. A case therefore resets the host, sets the listener hook, creates a
// dispatcher and only then dispatches. The table tests run many cases in one world, so whatever
// one case leaves in the host or the hook has to be replaced before the next.
class ErrorEventsTest : public EventsWorld {};

// The printed form stands in for field by field checks: an event and its clone must give the same
// string, so a printed field that the clone lost would show.
TEST_F(ErrorEventsTest, ErrorEventClassesPrintCloneAndDeriveTheirNumbers) {
  run([&] {
    // The order is type, bubbles, cancelable, text, id. The phase prints as 2 even though the
    // event was never dispatched.
    ScriptValue e = make(abc_evtest::kClass_ErrorEvent, {s("e"), kFalseValue, kFalseValue, s("msg"), intToValue(5)});
    const char* printed = "[ErrorEvent type=\"e\" bubbles=false cancelable=false eventPhase=2 text=\"msg\" errorID=5]";
    EXPECT_EQ(text(call(e, "toString")), printed);
    EXPECT_EQ(text(call(call(e, "clone"), "toString")), printed);
    // With the type alone, the text defaults to empty and the number to 0.
    ScriptValue io = make(abc_evtest::kClass_IOErrorEvent, {s("ioError")});
    EXPECT_EQ(text(call(io, "toString")),
              "[IOErrorEvent type=\"ioError\" bubbles=false cancelable=false eventPhase=2 text=\"\" errorID=0]");
    EXPECT_EQ(text(get(objectToValue(cls(abc_evtest::kClass_IOErrorEvent)), "STANDARD_INPUT_IO_ERROR")),
              "standardInputIoError");
    // An AsyncErrorEvent takes its number from the error, and 0 without one.
    ScriptValue err = top_->builtinClass(19)->construct(2, std::array<ScriptValue, 3>{
        // The first value is the class itself and is not counted, so three values go with a count
        // of 2. The temporary array lives until the end of the whole expression, and so through
        // the construct call.
        objectToValue(top_->builtinClass(19)), s("stream"), intToValue(2032)}.data());
    ScriptValue async = make(abc_evtest::kClass_AsyncErrorEvent, {s("asyncError"), kFalseValue, kFalseValue, s("t"), err});
    EXPECT_EQ(valueToNumber(get(async, "errorID")), 2032);
    EXPECT_EQ(text(get(async, "text")), "t");
    // Compares the values themselves: the event must hand back the same error object, not a copy
    // of it.
    EXPECT_EQ(get(async, "error"), err);
    ScriptValue bare = make(abc_evtest::kClass_AsyncErrorEvent, {s("asyncError")});
    EXPECT_EQ(valueToNumber(get(bare, "errorID")), 0);
    // An UncaughtErrorEvent made without arguments.
    ScriptValue u = make(abc_evtest::kClass_UncaughtErrorEvent, {});
    EXPECT_EQ(text(get(u, "type")), "uncaughtError");
    // Bubbling and cancelable are on by default here, unlike the IOErrorEvent above, which prints
    // false for both.
    EXPECT_TRUE(valueToBoolean(get(u, "bubbles")));
    EXPECT_TRUE(valueToBoolean(get(u, "cancelable")));
    EXPECT_EQ(text(get(u, "text")), "");
    EXPECT_EQ(valueToNumber(get(u, "errorID")), 0);
    EXPECT_TRUE(isNullOrUndefined(get(u, "error")));
    // The fourth argument is the thrown value, which need not be an Error: a plain string comes
    // back from the error property as it went in. The printed form below leaves it out, along with
    // text and errorID.
    ScriptValue thrownString = make(abc_evtest::kClass_UncaughtErrorEvent, {s("uncaughtError"), kTrueValue, kTrueValue, s("boom")});
    EXPECT_EQ(text(get(thrownString, "error")), "boom");
    EXPECT_EQ(text(call(thrownString, "toString")),
              "[UncaughtErrorEvent type=\"uncaughtError\" bubbles=true cancelable=true eventPhase=2]");
    // The code comes before the level, and both have to survive the clone.
    ScriptValue st = make(abc_evtest::kClass_StatusEvent, {s("status"), kFalseValue, kFalseValue, s("C"), s("error")});
    EXPECT_EQ(text(call(call(st, "clone"), "toString")),
              "[StatusEvent type=\"status\" bubbles=false cancelable=false eventPhase=2 code=\"C\" level=\"error\"]");
  });
}

// One row per operation and situation: what reaches a listener, and the line.
struct ReportCase {
  // More than a label: the test picks the dispatch call by this name, by exact match or by prefix,
  // and turns the debugger on when it contains "with a debugger". Renaming a row can change what
  // it runs, or leave it dispatching nothing.
  const char* name;
  const char* listenFor;  ///< type a listener waits for, or "" for none
  const char* expectLine; ///< the console line, "" for none
  const char* expectHeard;///< the heard event's toString, "" when not heard
  // Whether the report ends the content, compared with host.aborted.
  bool aborts;
};

// Each row gets a fresh dispatcher, at most one listener and the one dispatch its name selects.
// Then the lines, the heard event and the abort flag are all compared, so a row also checks what
// must not happen.
TEST_F(ErrorEventsTest, ReportsOfErrorEventsNobodyHears) {
  // An expected line starts with "Error #2044 ", then gives the event's details: text= for error
  // events, level= and code= for status events. For example, an unheard I/O error 2032 gives
  // "Error #2044 text=Error #2032".
  const ReportCase cases[] = {
      {"io unheard", "", "Error #2044 text=Error #2032", "", false},
      {"io heard", "ioError", "",
       "[IOErrorEvent type=\"ioError\" bubbles=false cancelable=false eventPhase=2 text=\"Error #2032\" errorID=2032]",
       false},
      // With a debugger the listener's text carries the URL; the line never does.
      {"io heard with a debugger", "ioError", "",
       "[IOErrorEvent type=\"ioError\" bubbles=false cancelable=false eventPhase=2 text=\"Error #2032 URL: http://h/x\" "
       "errorID=2032]",
       false},
      {"io unheard with a debugger", "", "Error #2044 text=Error #2032", "", false},
      {"status at level status", "", "", "", false},
      {"status at level error", "", "Error #2044 level=error, code=X", "", false},
      {"net status at level error", "", "Error #2044 level=error, code=N", "", false},
      {"net status without info", "", "", "", false},
      {"security unheard", "", "Error #2044 text=Error #2048", "", false},
      {"security heard", "securityError", "",
       "[SecurityErrorEvent type=\"securityError\" bubbles=false cancelable=false eventPhase=2 text=\"Error #2048\" "
       "errorID=2048]",
       false},
      // An error event with a listener but no text reaches the listener with an empty text.
      {"error without text heard", "error", "",
       "[ErrorEvent type=\"error\" bubbles=false cancelable=false eventPhase=2 text=\"\" errorID=7]", false},
      {"error without text unheard", "", "Error #2044 text=", "", false},
      // An async error whose error is no object ends the content, and says so.
      {"async non-object unheard", "", "Error #2044 text=Error #2095 error=oops", "", true},
      {"async non-object heard", "asyncError", "Error #2044 text=Error #2095 error=oops", "", true},
      {"async without error unheard", "", "", "", false},
      {"script dispatch of an io error", "", "Error #2044 text=lost", "", false},
      // A file's path follows the text as a URL would, and stays out of the line.
      {"file heard with a debugger", "ioError", "",
       "[IOErrorEvent type=\"ioError\" bubbles=false cancelable=false eventPhase=2 text=\"Error #3003 file: /d/f\" "
       "errorID=3003]",
       false},
      {"file unheard with a debugger", "", "Error #2044 text=Error #3003", "", false},
      {"error for id heard", "error", "",
       "[ErrorEvent type=\"error\" bubbles=false cancelable=false eventPhase=2 text=\"Error #2032\" errorID=2032]",
       false},
  };
  run([&] {
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The host serves all rows, so lines and the abort flag of the row before would otherwise be
    // counted against this one.
    host.lines.clear();
    host.aborted = false;
    // Assigned for every row, so a debugger row cannot leave the setting on for the next one.
    host.debugger = std::string(c.name).find("with a debugger") != std::string::npos;
    std::string heard;
    {
      // The hook refers to heard, which is a new variable in each row, so it must be set again
      // before this row dispatches.
      test::setListenerHook([&](int, ScriptObject*, EventObject* e) { heard = text(call(objectToValue(e), "toString")); });
      ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
      auto* disp = events::EventDispatcherObject::ofValue(d);
      // An empty type adds no listener, which is what makes a row "unheard".
      if (*c.listenFor) add(d, c.listenFor, listener(0));
      std::string n = c.name;
      // A search limited to position 0 is a prefix test, so "io heard" and "io unheard with a
      // debugger" both run this call. The URL is passed every time, and the table says when it may
      // show.
      if (n.rfind("io ", 0) == 0) disp->dispatchIOErrorEvent(str("ioError"), false, false, 2032, str("http://h/x"));
      if (n.rfind("file ", 0) == 0) disp->dispatchFileIOErrorEvent(str("ioError"), false, false, 3003, str("/d/f"));
      // Only the number is passed, yet the listener expects the text "Error #2032": the text is
      // made from the id.
      if (n == "error for id heard") disp->dispatchErrorEventForId(str("error"), false, false, 2032);
      if (n == "status at level status") disp->dispatchStatusEvent(str("status"), false, false, str("X"), str("status"));
      if (n == "status at level error") disp->dispatchStatusEvent(str("status"), false, false, str("X"), str("error"));
      if (n == "net status at level error") {
        // Level and code travel as properties of an info object here, not as arguments, and come
        // out in the line as "level=error, code=N".
        ScriptValue info = top_->builtinClass(0)->construct(0, std::array<ScriptValue, 1>{objectToValue(top_->builtinClass(0))}.data());
        set(info, "level", s("error"));
        set(info, "code", s("N"));
        disp->dispatchNetStatusEvent(str("netStatus"), false, false, valueObject(info));
      }
      // Without an info object there is no level to call an error, so the row expects no line.
      if (n == "net status without info") disp->dispatchNetStatusEvent(str("netStatus"), false, false, nullptr);
      if (n.rfind("security", 0) == 0) disp->dispatchSecurityErrorEvent(2048);
      // The null text must reach a listener as an empty string and leave nothing after "text=" in
      // the line. The number 7 shows only in the heard event.
      if (n.rfind("error without text", 0) == 0) disp->dispatchErrorEvent(str("error"), false, false, nullptr, 7);
      // Runs for both the heard and the unheard row, which expect the same line and the same
      // abort. In the heard row a listener is registered but must not be called, hence its empty
      // expectHeard.
      if (n.rfind("async non-object", 0) == 0)
        disp->dispatchAsyncErrorEvent(str("asyncError"), false, false, 2095, str("cb"), s("oops"));
      // The same call with 0 in place of the error value: the row expects no line, and the content
      // goes on.
      if (n == "async without error unheard")
        disp->dispatchAsyncErrorEvent(str("asyncError"), false, false, 2095, str("cb"), 0);
      if (n == "script dispatch of an io error") {
        ScriptValue e = make(abc_evtest::kClass_IOErrorEvent, {s("ioError"), kFalseValue, kFalseValue, s("lost")});
        // Script's own dispatch answers true even though nobody listens; the report appears only
        // in the host's lines, with the event's own text "lost".
        EXPECT_TRUE(valueToBoolean(call(d, "dispatchEvent", {e})));
      }
    }
    // The whole list is compared, so an empty expectLine demands that nothing was written, and a
    // repeated line fails too.
    std::vector<std::string> expected;
    if (*c.expectLine) expected.push_back(c.expectLine);
    EXPECT_EQ(host.lines, expected);
    EXPECT_EQ(heard, c.expectHeard);
    EXPECT_EQ(host.aborted, c.aborts);
  }
  });
}

// With a debugger attached a dispatcher keeps the call stack that made it,
// and the line of an error event nobody hears ends with it; without one it
// keeps nothing.
TEST_F(ErrorEventsTest, AnUnheardReportEndsWithTheStackThatMadeItsDispatcher) {
  run([&] {
    // Both rounds run the same steps, including the request to capture the stack, so the debugger
    // setting alone accounts for the difference.
    for (bool debugger : {false, true}) {
      SCOPED_TRACE(debugger ? "debugger" : "none");
      host.debugger = debugger;
      host.lines.clear();
      ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
      auto* disp = events::EventDispatcherObject::ofValue(d);
      {
        // Made by a method: a listener's, as the stack of its call shows it.
        MethodEnv* env = valueObject(listener(0))->asFunctionObject()->methodEnv();
        // The next steps read the method through env, so a null must stop here. The assertion
        // leaves only the enclosing lambda.
        ASSERT_NE(env, nullptr);
        StackTraceNode maker;
        // The capture has to fall between enterMethod and exit, while the listener's method is on
        // the call stack. It has left the stack before the dispatch below, so its name in the line
        // must come from what the dispatcher kept.
        maker.enterMethod(core_, env, env->method(), nullptr, nullptr, nullptr);
        disp->captureCreationStack();
        maker.exit();
      }
      // The capture call was made in both rounds, but it stores a stack only with a debugger.
      EXPECT_EQ(disp->creationStack() != nullptr, debugger);
      disp->dispatchIOErrorEvent(str("ioError"), false, false, 2032, str("http://h/x"));
      // Guards the read of the first line below, which needs the list not to be empty.
      ASSERT_EQ(host.lines.size(), 1u);
      const std::string head = "Error #2044 text=Error #2032";
      const std::string line = host.lines[0];
      if (debugger) {
        // The 5 is the length of the newline, the tab and "at " that open the first stack entry.
        // The head has 28 characters, so the first 33 are compared. The URL given to the dispatch
        // must not appear between the two.
        EXPECT_EQ(line.substr(0, head.size() + 5), head + "\n\tat ");
        // Looks only for the method's name, because the rest of the stack text is not fixed by
        // this test.
        EXPECT_NE(line.find("listen0"), std::string::npos) << line;
      } else {
        EXPECT_EQ(line, head);
      }
    }
  });
}

// The loader chain of three contents: entry 0 is the failing content (its
// LoaderInfo the target), entry 2 the root, whose Loader is absent.
struct ChainCase {
  const char* name;
  // The whole string is compared with label and action, so a row holds one pair at most.
  const char* actions;  ///< label:action pairs run by the listeners ("li1:stopNow")
  // Phases are 1 for capture, 2 for the target and 3 for bubbling, so "l0:3" is entry 0's Loader
  // hearing the event as it bubbles.
  const char* expect;   ///< label:phase of every call, in order
  bool lineWritten;
};

// The error goes unheard on its own dispatcher, then an uncaught error event walks host.chain.
// Capture runs from the root entry inwards (li2, li1, l1, l0), the target is li0, and bubbling
// runs outwards (l0, li1, l1, li2). In an outer entry the LoaderInfo comes before its Loader in
// both directions.
TEST_F(ErrorEventsTest, UncaughtErrorEventsTravelTheLoaderChain) {
  // An entry counts as one stop on the way. After stop at li1 its Loader l1 is still called, while
  // stopNow skips l1 as well. Neither lets the event reach the target, and neither silences the
  // line: only preventDefault does, and it leaves the walk complete.
  const ChainCase cases[] = {
      {"all three phases", "", "li2:1 li1:1 l1:1 l0:1 li0:2 l0:3 li1:3 l1:3 li2:3", true},
      {"stopImmediatePropagation keeps the Loader of the same entry", "li1:stopNow", "li2:1 li1:1", true},
      {"stopPropagation ends after the entry", "li1:stop", "li2:1 li1:1 l1:1", true},
      {"preventDefault silences the line", "li0:prevent", "li2:1 li1:1 l1:1 l0:1 li0:2 l0:3 li1:3 l1:3 li2:3",
       false},
  };
  run([&] {
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    host.lines.clear();
    host.chain.clear();
    std::string log;
    {
      ScriptValue labels[6], events[6];
      // Entry i uses names 2i and 2i+1, LoaderInfo then Loader. The last one, l2, is made but
      // never put in the chain, because the root has no Loader.
      const char* names[6] = {"li0", "l0", "li1", "l1", "li2", "l2"};
      for (int i = 0; i < 6; ++i) {
        labels[i] = make(abc_evtest::kClass_Probe, {s(names[i])});
        events[i] = make(abc_evtest::kClass_UncaughtErrorEvents, {});
        // Each object gets a capture listener and a plain one, so that it can be heard in every
        // phase. The target still logs once, as li0:2, since a capture listener does not run at
        // the target.
        add(events[i], "uncaughtError", listener(0), true);
        add(events[i], "uncaughtError", listener(1));
      }
      // An entry pairs the object that listeners see as currentTarget with the dispatcher that
      // holds the listeners. A negative Loader index leaves both Loader pointers null.
      auto entry = [&](int li, int l) {
        return events::LoaderChainEntry{valueObject(labels[li]), events::EventDispatcherObject::ofValue(events[li]),
                                        l < 0 ? nullptr : valueObject(labels[l]),
                                        l < 0 ? nullptr : events::EventDispatcherObject::ofValue(events[l])};
      };
      host.chain = {entry(0, 1), entry(2, 3), entry(4, -1)};
      std::string actions = c.actions;
      test::setListenerHook([&](int, ScriptObject*, EventObject* e) {
        // The current target is one of the labelled probes, not the dispatcher the listener was
        // added to, so its label tells which step of the walk this call is.
        std::string who = labelOf(e->currentTarget());
        if (!log.empty()) log += " ";
        log += who + ":" + std::to_string(e->eventPhase);
        if (actions == who + ":stopNow") e->stopImmediatePropagation = true;
        if (actions == who + ":stop") e->stopPropagation = true;
        if (actions == who + ":prevent") e->preventDefault();
      });
      ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
      // This dispatcher has no listener and is not in the chain, so the error is unheard here and
      // moves on to the chain.
      events::EventDispatcherObject::ofValue(d)->dispatchIOErrorEvent(str("ioError"), false, false, 2032, nullptr);
      // The entries point to objects whose values sit in labels and events. Both arrays end with
      // this block, so the chain is emptied first.
      host.chain.clear();
    }
    EXPECT_EQ(log, c.expect);
    EXPECT_EQ(!host.lines.empty(), c.lineWritten);
  }
  });
}

// A listener is added and taken away again, so the chain has an entry but nobody to call. The
// error must then be reported as if there were no chain.
TEST_F(ErrorEventsTest, WithoutUncaughtErrorListenersNoEventIsMade) {
  run([&] {
    ScriptValue d = make(abc_evtest::kClass_EventDispatcher, {});
    ScriptValue u = make(abc_evtest::kClass_UncaughtErrorEvents, {});
    add(u, "uncaughtError", listener(0));
    // Removal goes by the function's identity, so this relies on listener(0) giving the same
    // function both times.
    call(u, "removeEventListener", {s("uncaughtError"), listener(0)});
    int calls = 0;
    test::setListenerHook([&](int, ScriptObject*, EventObject*) { ++calls; });
    // One entry with no Loader: the failing dispatcher is the target, and its uncaught error
    // listeners would be those of u.
    host.chain = {{valueObject(d), events::EventDispatcherObject::ofValue(u), nullptr, nullptr}};
    events::EventDispatcherObject::ofValue(d)->dispatchIOErrorEvent(str("ioError"), false, false, 2032, nullptr);
    host.chain.clear();
    EXPECT_EQ(calls, 0);
  });
  // The add and the remove must balance: a count left above 0 would say that somebody still
  // listens for uncaught errors.
  EXPECT_EQ(host.uncaughtErrorListenerCount(nullptr), 0);
  // Having nobody to tell does not silence the report: the error still writes its single line.
  EXPECT_EQ(host.lines.size(), 1u);
}

}  // namespace
}  // namespace qz
