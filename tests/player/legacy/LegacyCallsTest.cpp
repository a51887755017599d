// Calls by name on the legacy value stack: which function a name finds and
// with which this value, how many arguments it gets, what `new` and a super
// reference push, the recursion limits of root and worker players, stopped
// script, and the calls kept while a debugger halts the player.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/Player.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/FakeClipHost.h"
#include "support/player/TestPlayer.h"

namespace qz::legacy {
namespace {

// What each call of the recording native saw: its this value's text, its
// arguments' texts and whether it was a construct call.
struct CallSeen {
  std::string self;
  std::vector<std::string> args;
  bool construct = false;
};
std::vector<CallSeen> gCallsSeen;
int32_t gCallsDepthRan = 0;

// Native data 0 records and answers "r"; 1 calls the global "deep" again
// by name (one level deeper each time); 2 answers its this value.
void callsNative(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  if (call->index == 1) {
    ++gCallsDepthRan;
    LegacyObject* g = rt.global();
    (void)rt.callMethodByName(g, nullptr, rt.name("deep"), 0);
    (void)rt.stack().pop();
    return;
  }
  if (call->index == 2) {
    call->result = call->thisValue;
    return;
  }
  CallSeen s;
  LegacyValue id = kLegacyUndefined;
  LegacyObject* self = rt.objectOfValue(call->thisValue);
  if (legacyHeld(call->thisValue) == kLegacyUndefined) s.self = "undefined";
  else if (self && !self->movie() && rt.getMemberByCString(self, "id", &id)) s.self = rt.toText(id);
  else s.self = rt.toText(call->thisValue);
  for (int32_t i = 0; i < call->argc; ++i) s.args.push_back(rt.toText(call->args[i]));
  s.construct = call->construct;
  gCallsSeen.push_back(s);
  call->result = rt.string("r");
}

LegacyObject* callsFunction(LegacyRuntime& rt, uint32_t index) {
  LegacyObject* f = rt.newObject();
  f->setNativeFunction(&callsNative);
  f->setNativeData(reinterpret_cast<void*>(uintptr_t(index)));
  return f;
}

// An object whose text is `text`, with a recording method "m".
LegacyObject* callsNamed(LegacyRuntime& rt, const std::string& text) {
  LegacyObject* o = rt.newObject();
  o->setMemberByCString("m", rt.fromObject(callsFunction(rt, 0)));
  o->setMemberByCString("me", rt.fromObject(callsFunction(rt, 2)));
  o->setMemberByCString("id", rt.string(text));
  return o;
}

std::string callsIdOf(LegacyRuntime& rt, LegacyValue v) {
  LegacyObject* o = rt.objectOfValue(v);
  LegacyValue id = kLegacyUndefined;
  return o && rt.getMemberByCString(o, "id", &id) ? rt.toText(id) : "-";
}

class LegacyCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCallsSeen.clear();
    rt.setRootVersion(6);
  }
  void push(std::initializer_list<const char*> texts) {
    for (const char* t : texts) rt.stack().push(rt.string(t));
  }
  LegacyRuntime rt;
};

// One row per way of naming the function: the this value and the
// arguments the native gets, and what is left on the stack.
TEST_F(LegacyCallsTest, TheNameTheThisObjectAndTheArgumentCount) {
  LegacyObject* o = callsNamed(rt, "o");
  LegacyObject* other = callsNamed(rt, "other");
  rt.global()->setMemberByCString("o", rt.fromObject(o));
  struct Row {
    const char* what;
    LegacyObject* self;
    LegacyValue name;
    LegacyObject* function;
    std::vector<const char*> stack;  // bottom first: the last is the first argument
    int32_t argc;
    bool ran;
    std::vector<std::string> args;
    std::string thisId;
  };
  const Row rows[] = {
      {"a member", o, rt.name("m"), nullptr, {"b", "a"}, 2, true, {"a", "b"}, "o"},
      {"more arguments asked for than the stack holds", o, rt.name("m"), nullptr, {"a"}, 3, true, {"a"}, "o"},
      {"a given function with its this object", other, rt.name("ignored"), legacyObjectOf(o->findMemberByCString("m")->value),
       {"x"}, 1, true, {"x"}, "other"},
      {"an unknown member", o, rt.name("nothing"), nullptr, {"a", "b"}, 2, false, {}, ""},
      {"a member that is no function", o, rt.name("id"), nullptr, {"a"}, 1, false, {}, ""},
  };
  for (const Row& row : rows) {
    gCallsSeen.clear();
    for (const char* t : row.stack) rt.stack().push(rt.string(t));
    EXPECT_FALSE(rt.callMethodByName(row.self, nullptr, row.name, row.argc, false, row.function)) << row.what;
    // The arguments went; the result (undefined when refused) took their place.
    ASSERT_EQ(rt.stack().count(), 1u) << row.what;
    const LegacyValue result = rt.stack().pop();
    if (!row.ran) {
      EXPECT_EQ(result, kLegacyUndefined) << row.what;
      EXPECT_TRUE(gCallsSeen.empty()) << row.what;
      continue;
    }
    EXPECT_EQ(rt.toText(result), "r") << row.what;
    ASSERT_EQ(gCallsSeen.size(), 1u) << row.what;
    EXPECT_EQ(gCallsSeen[0].args, row.args) << row.what;
    EXPECT_EQ(gCallsSeen[0].self, row.thisId) << row.what;
    EXPECT_FALSE(gCallsSeen[0].construct) << row.what;
  }
  // The empty name calls the this object itself, with an undefined this.
  gCallsSeen.clear();
  LegacyObject* f = callsFunction(rt, 0);
  push({"a"});
  rt.callMethodByName(f, nullptr, rt.string(""), 1);
  ASSERT_EQ(gCallsSeen.size(), 1u);
  EXPECT_EQ(gCallsSeen[0].self, "undefined");
  EXPECT_EQ(rt.toText(rt.stack().pop()), "r");
  // The this value a member call passes is the object's.
  rt.callMethodByName(o, nullptr, rt.name("me"), 0);
  EXPECT_EQ(callsIdOf(rt, rt.stack().pop()), "o");
}

// Without a this object the name is a variable of the clip's scope.
TEST_F(LegacyCallsTest, WithoutAThisObjectTheNameIsAVariableOfTheClip) {
  test::FakeClipHost host(6);
  rt.setClipHost(&host);
  SwfContent* a = host.add("a", host.root());
  rt.movieObject(a)->setMemberByCString("f", rt.fromObject(callsFunction(rt, 0)));
  rt.global()->setMemberByCString("g", rt.fromObject(callsFunction(rt, 0)));
  push({"1"});
  rt.callMethodByName(nullptr, a, rt.name("f"), 1);
  push({"2"});
  rt.callMethodByName(nullptr, a, rt.name("g"), 1);  // found on the global object behind the clip
  push({"3"});
  rt.callMethodByName(nullptr, a, rt.name("h"), 1);
  EXPECT_EQ(rt.stack().pop(), kLegacyUndefined);
  EXPECT_EQ(rt.toText(rt.stack().pop()), "r");
  EXPECT_EQ(rt.toText(rt.stack().pop()), "r");
  ASSERT_EQ(gCallsSeen.size(), 2u);
  EXPECT_EQ(gCallsSeen[0].self, "_level0.a");
  EXPECT_EQ(gCallsSeen[0].args, std::vector<std::string>{"1"});
  EXPECT_EQ(gCallsSeen[1].args, std::vector<std::string>{"2"});
  // A clip that is gone refuses the call.
  host.remove(a);
  push({"4"});
  rt.callMethodByName(nullptr, a, rt.name("f"), 1);
  EXPECT_EQ(rt.stack().pop(), kLegacyUndefined);
  EXPECT_EQ(rt.stack().count(), 0u);
  EXPECT_EQ(gCallsSeen.size(), 2u);
  rt.setClipHost(nullptr);
}

// `new` makes the object: it is what is pushed, linked to the
// constructor's prototype; "constructor" is written for case-insensitive
// content only, "__constructor__" always.
TEST_F(LegacyCallsTest, NewPushesTheNewObjectLinkedToItsConstructor) {
  for (int32_t version : {6, 7}) {
    gCallsSeen.clear();
    LegacyRuntime r;
    r.setRootVersion(version);
    LegacyObject* ctor = callsFunction(r, 0);
    LegacyObject* proto = r.newObject();
    proto->setMemberByCString("shared", r.string("from the prototype"));
    ctor->setMemberByCString("prototype", r.fromObject(proto));
    r.global()->setMemberByCString("C", r.fromObject(ctor));
    r.stack().push(r.string("a"));
    EXPECT_FALSE(r.callMethodByName(r.global(), nullptr, r.name("C"), 1, true));
    ASSERT_EQ(r.stack().count(), 1u);
    LegacyObject* made = r.objectOfValue(r.stack().pop());
    ASSERT_NE(made, nullptr) << version;
    ASSERT_EQ(gCallsSeen.size(), 1u);
    EXPECT_TRUE(gCallsSeen[0].construct);
    EXPECT_EQ(gCallsSeen[0].args, std::vector<std::string>{"a"});
    EXPECT_EQ(made->prototypeLink(), proto) << version;
    LegacyValue v = kLegacyUndefined;
    ASSERT_TRUE(r.getMemberByCString(made, "shared", &v));
    EXPECT_EQ(r.toText(v), "from the prototype");
    LegacySlot* hidden = made->findMemberByCString("__constructor__");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(legacyObjectOf(hidden->value), ctor);
    EXPECT_EQ(hidden->attributes & 0x181u, 0x81u);
    LegacySlot* visible = made->findMemberByCString("constructor");
    if (version >= 7) {
      EXPECT_EQ(visible, nullptr);
    } else {
      ASSERT_NE(visible, nullptr);
      EXPECT_EQ(visible->attributes & 0x181u, 0x101u);
    }
    // A function no native runs (no action interpreter) still yields its new object.
    LegacyObject* scripted = r.newObject();
    r.global()->setMemberByCString("S", r.fromObject(scripted));
    r.callMethodByName(r.global(), nullptr, r.name("S"), 0, true);
    ASSERT_EQ(r.stack().count(), 1u);
    EXPECT_NE(r.objectOfValue(r.stack().pop()), nullptr);
    r.callMethodByName(r.global(), nullptr, r.name("S"), 0, false);
    EXPECT_EQ(r.stack().pop(), kLegacyUndefined);
  }
}

// A super reference calls the "__constructor__" one prototype above the
// object it wraps, with that object as this, and pushes the this value.
TEST_F(LegacyCallsTest, ASuperReferenceCallsTheConstructorAboveWhatItWraps) {
  LegacyObject* base = callsFunction(rt, 0);
  LegacyObject* proto = rt.newObject();
  proto->setMemberByCString("__constructor__", rt.fromObject(base));
  LegacyObject* self = callsNamed(rt, "self");
  self->setPrototypeMember(rt.fromObject(proto));
  LegacyObject* super = rt.newObject();
  super->setSuperLink(rt.fromObject(self));
  push({"a"});
  rt.callMethodByName(super, nullptr, rt.string(""), 1);
  ASSERT_EQ(gCallsSeen.size(), 1u);
  EXPECT_TRUE(gCallsSeen[0].construct);  // a super call
  EXPECT_EQ(gCallsSeen[0].args, std::vector<std::string>{"a"});
  ASSERT_EQ(rt.stack().count(), 1u);
  EXPECT_EQ(rt.objectOfValue(rt.stack().pop()), self);  // the this value, not "r"
}

// The limit counts nested native calls: a root player runs 256, a worker's
// 175; the call at the limit stops script, so every later call is refused
// and leaves the stack as it is.
TEST(LegacyCallsLimitTest, RecursionStopsAtThePlayersLimit) {
  struct Row {
    int32_t limit;
  } rows[] = {{256}, {175}, {3}};
  for (const Row& row : rows) {
    LegacyRuntime rt;
    rt.setRecursionLimit(row.limit);
    int reports = 0;
    rt.recursionReported = [&] { ++reports; };
    rt.global()->setMemberByCString("deep", rt.fromObject(callsFunction(rt, 1)));
    gCallsDepthRan = 0;
    rt.callMethodByName(rt.global(), nullptr, rt.name("deep"), 0);
    (void)rt.stack().pop();
    EXPECT_EQ(gCallsDepthRan, row.limit) << row.limit;
    EXPECT_TRUE(rt.scriptStopped());
    EXPECT_EQ(reports, 1) << row.limit;
    EXPECT_EQ(rt.nativeCallDepth(), 0);
    // Stopped: nothing is popped or pushed.
    rt.stack().push(rt.string("a"));
    EXPECT_FALSE(rt.callMethodByName(rt.global(), nullptr, rt.name("deep"), 1));
    EXPECT_EQ(rt.stack().count(), 1u);
    EXPECT_EQ(gCallsDepthRan, row.limit);
  }
}

TEST(LegacyCallsLimitTest, ThePlayersLayerTakesItsRecursionLimit) {
  test::PlayerWorld world;
  LegacyRuntime* rt = world.player().legacyRuntime();
  EXPECT_EQ(rt->recursionLimit(), 256);
  world.player().setMaxScriptCallDepth(175);
  EXPECT_EQ(rt->recursionLimit(), 175);
}

// During a halt a call is kept (undefined pushed), at most 2048 of them;
// after it the kept calls run in order, or are dropped when the debugger is
// gone, and a call whose this object went is dropped.
TEST_F(LegacyCallsTest, CallsDuringAHaltAreKeptAndMadeAfterIt) {
  bool halted = true;
  rt.haltedByDebugger = [&] { return halted; };
  LegacyObjectRef kept(callsNamed(rt, "kept"));
  LegacyObject* goes = callsNamed(rt, "goes");
  for (int i = 0; i < 3; ++i) {
    rt.stack().push(rt.string("arg" + std::to_string(i)));
    rt.stack().push(rt.string("first" + std::to_string(i)));
    EXPECT_FALSE(rt.callMethodByName(i == 1 ? goes : kept.get(), nullptr, rt.name("m"), 2));
    ASSERT_EQ(rt.stack().count(), 1u);
    EXPECT_EQ(rt.stack().pop(), kLegacyUndefined);
  }
  EXPECT_TRUE(gCallsSeen.empty());
  EXPECT_EQ(rt.deferredCallCount(), 3u);
  // The kept arguments survive a collection; the unpinned object does not.
  rt.collect();
  EXPECT_FALSE(rt.owns(goes));
  halted = false;
  rt.runDeferredCalls(true);
  ASSERT_EQ(gCallsSeen.size(), 2u);
  EXPECT_EQ(gCallsSeen[0].args, (std::vector<std::string>{"first0", "arg0"}));
  EXPECT_EQ(gCallsSeen[1].args, (std::vector<std::string>{"first2", "arg2"}));
  EXPECT_EQ(rt.deferredCallCount(), 0u);
  EXPECT_EQ(rt.stack().count(), 0u);
  // Dropped unrun without a debugger; the list holds at most 2048.
  halted = true;
  gCallsSeen.clear();
  for (size_t i = 0; i < LegacyRuntime::kMaxDeferredCalls + 1; ++i) {
    rt.stack().push(rt.string("x"));
    rt.callMethodByName(kept.get(), nullptr, rt.name("m"), 1);
    EXPECT_EQ(rt.stack().pop(), kLegacyUndefined);
  }
  EXPECT_EQ(rt.stack().count(), 0u);
  EXPECT_EQ(rt.deferredCallCount(), LegacyRuntime::kMaxDeferredCalls);
  rt.runDeferredCalls(false);
  EXPECT_EQ(rt.deferredCallCount(), 0u);
  EXPECT_TRUE(gCallsSeen.empty());
}

// The player's debugger halt is its suspended state.
TEST(LegacyCallsHaltTest, ASuspendedPlayerKeepsTheCall) {
  test::PlayerWorld world;
  LegacyRuntime* rt = world.player().legacyRuntime();
  gCallsSeen.clear();
  LegacyObjectRef o(callsNamed(*rt, "o"));
  world.player().setSuspended(true);
  EXPECT_FALSE(world.player().callMethodByName(o.get(), nullptr, rt->name("m"), 0));
  EXPECT_EQ(rt->stack().pop(), kLegacyUndefined);
  EXPECT_EQ(rt->deferredCallCount(), 1u);
  world.player().setSuspended(false);
  world.player().callMethodByName(o.get(), nullptr, rt->name("m"), 0);
  EXPECT_EQ(rt->toText(rt->stack().pop()), "r");
  EXPECT_EQ(gCallsSeen.size(), 1u);
}

// The arguments array of a call: the arguments in order, with "callee"
// and "caller" (null without a calling function) hidden from enumeration.
TEST(LegacyArgumentsObjectTest, ArgumentsCalleeAndCaller) {
  LegacyRuntime rt;
  LegacyObjectRef callee(rt.newObject());
  LegacyObjectRef caller(rt.newObject());
  const LegacyValue args[] = {rt.number(1.5), rt.string("two"), kLegacyTrue};
  for (LegacyObject* from : {caller.get(), static_cast<LegacyObject*>(nullptr)}) {
    LegacyObjectRef a(rt.makeArgumentsObject(callee.get(), from, args, 3));
    EXPECT_EQ(a->kind(), LegacyKind::kArray);
    EXPECT_EQ(a->getLength(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      LegacyValue e = kLegacyUndefined;
      ASSERT_TRUE(a->getElement(i, &e));
      EXPECT_EQ(rt.toText(e), rt.toText(args[i])) << i;
    }
    LegacyValue v = kLegacyUndefined;
    ASSERT_TRUE(rt.getMemberByCString(a.get(), "callee", &v));
    EXPECT_EQ(rt.objectOfValue(v), callee.get());
    ASSERT_TRUE(rt.getMemberByCString(a.get(), "caller", &v));
    EXPECT_EQ(v, from ? rt.fromObject(from) : kLegacyNull);
    int enumerable = 0;
    LegacyPropertyIterator it;
    it.init(a.get());
    while (LegacySlot* m = it.next()) {
      if (m->attributes & LegacyAttribute::kDontEnum) {
        EXPECT_TRUE(m->attributes & LegacyAttribute::kDontDelete) << m->name->text;
      } else {
        ++enumerable;
      }
    }
    EXPECT_EQ(enumerable, 3) << "only the elements";
  }
}

}  // namespace
}  // namespace qz::legacy
