/*
 * Gives each test its own player and lets it drive event dispatch through script calls while a
 * recording host answers the dispatcher's questions. The fixture installs the block, the player
 * and the host in that order and takes them down again afterwards. A test sets the host's public
 * fields to choose its answers, then builds objects and dispatches inside run(), which supplies
 * the toplevel that the script helpers need. Listeners report through the global hook, and the
 * host's counters and lists show what dispatch asked for.
 */
#pragma once
// The event tests' world: a test player whose API block is the event tests'
// block (EventsTestBlock.cmake), a host that records what dispatch hands the
// player, and script-like access to the block's classes.

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EventNode.h"
#include "display/events/EventHost.h"
#include "EvtestBlock.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"

namespace qz::test {

/// A host that records what dispatch hands the player.
struct RecordingHost : events::EventHost {
  int thrown = 0;
  // Tests lower this to reach the recursion error quickly; one with 3 sees listeners nest three
  // deep before the error.
  uint32_t limit = 256;
  bool aborted = false;
  int offered = 0;
  bool debugger = false;  ///< what debuggerAttached answers
  int classLookups = 0;   ///< events the dispatcher set out to build
  std::vector<std::string> broadcasts;
  std::vector<std::string> lines;

  uint32_t recursionLimit(VmCore*) override { return limit; }
  // Being walled works in both directions: one walled object among the two is enough to refuse
  // access.
  bool mayAccessBothWays(ScriptObject* a, ScriptObject* b) override { return !walled.count(a) && !walled.count(b); }
  void listenerThrew(events::EventDispatcherObject*, ThrownValue*) override { ++thrown; }
  void joinBroadcast(events::Broadcast b, events::EventDispatcherObject*) override {
    // The broadcast is logged by its enum number, so joining the one numbered 0 reads "join0".
    broadcasts.push_back("join" + std::to_string(static_cast<int>(b)));
  }
  void leaveBroadcast(events::Broadcast b, events::EventDispatcherObject*) override {
    broadcasts.push_back("leave" + std::to_string(static_cast<int>(b)));
  }
  ClassClosure* eventClass(Toplevel* top, events::EventClassId id) override {
    // Counted before the lookup, so an id that ends in null counts too. A test that expects no
    // event to be built checks that this stays 0.
    ++classLookups;
    // Indexed by the numeric value of EventClassId, so the entries must keep that enum's order. Id
    // 11 yields KeyboardEvent; ids 8 to 10 hold -1 and yield null. A class missing from the block
    // needs its -1 to keep later entries in place.
    static const int32_t kIndex[] = {abc_evtest::kClass_Event,
                                     abc_evtest::kClass_ErrorEvent,
                                     abc_evtest::kClass_IOErrorEvent,
                                     abc_evtest::kClass_SecurityErrorEvent,
                                     abc_evtest::kClass_AsyncErrorEvent,
                                     abc_evtest::kClass_UncaughtErrorEvent,
                                     abc_evtest::kClass_StatusEvent,
                                     abc_evtest::kClass_NetStatusEvent,
                                     -1,  // TimerEvent, ThrottleEvent, FullScreenEvent: not in the tests' block
                                     -1,
                                     -1,
                                     abc_evtest::kClass_KeyboardEvent,
                                     abc_evtest::kClass_MouseEvent,
                                     abc_evtest::kClass_TouchEvent,
                                     abc_evtest::kClass_GestureEvent,
                                     abc_evtest::kClass_PressAndTapGestureEvent,
                                     abc_evtest::kClass_TransformGestureEvent,
                                     abc_evtest::kClass_TextEvent,
                                     abc_evtest::kClass_FocusEvent,
                                     abc_evtest::kClass_SoftKeyboardEvent};
    // The cast to size_t turns a negative id into a huge one, so a single comparison covers both
    // ends of the table.
    if (static_cast<size_t>(id) >= std::size(kIndex) || kIndex[static_cast<int>(id)] < 0) return nullptr;
    return static_cast<PlayerToplevel*>(top)->apiClasses()->get(static_cast<uint32_t>(kIndex[static_cast<int>(id)]));
  }
  String* errorMessage(VmCore* core, int32_t number, String* a1, String* a2, String* a3) override {
    String* args[3] = {a1, a2, a3};
    return PlayerVmCore::of(core)->buildErrorMessage(number, args, 3);
  }
  bool debuggerAttached(VmCore*) override { return debugger; }
  void traceLine(VmCore*, String* line) override { lines.push_back(textOf(line)); }
  void abortContent(VmCore*) override { aborted = true; }
  bool reportUnhandledErrorEvent(events::EventDispatcherObject* d, events::EventObject* e) override {
    // Only counts the offer; the base class still decides the answer.
    ++offered;
    return EventHost::reportUnhandledErrorEvent(d, e);
  }
  uint32_t loaderChain(ScriptObject*, events::LoaderChainEntry* out, uint32_t capacity) override {
    // Returns the number of entries written, not the chain's length: a chain of three with
    // capacity 2 fills two and returns 2.
    uint32_t n = 0;
    for (const auto& entry : chain) {
      if (n < capacity) out[n++] = entry;
    }
    return n;
  }
  /// Objects of content the others may not access.
  std::set<ScriptObject*> walled;
  /// Security contexts as numbers (0: none): of each object's content, of
  /// the code running now, and the pairs (from, to) that may not script.
  std::map<ScriptObject*, int> contentOf;
  int currentContent = 0;
  // Pairs are one-way: {2, 1} stops content 2 from reaching content 1 but not the reverse.
  std::set<std::pair<int, int>> blocked;
  // The number itself is stored in the pointer, which this host only compares and converts back,
  // never dereferences. Zero and null stand for each other, so number(context(n)) gives n back.
  static void* context(int n) { return n ? reinterpret_cast<void*>(uintptr_t(n)) : nullptr; }
  static int number(void* c) { return int(reinterpret_cast<uintptr_t>(c)); }
  void* currentSecurityContext(VmCore*) override { return context(currentContent); }
  void* securityContextOf(ScriptObject* o) override {
    // An object that was not entered in contentOf has no context, the same answer as an entry of
    // 0.
    auto it = contentOf.find(o);
    return it == contentOf.end() ? nullptr : context(it->second);
  }
  bool canAccessExact(void* from, void* to) override { return !blocked.count({number(from), number(to)}); }
  /// The loader chain the tests give (its objects live on the test's stack).
  std::vector<events::LoaderChainEntry> chain;
  /// What nativeApplication answers, and how often input was recorded.
  events::EventDispatcherObject* application = nullptr;
  int inputs = 0;
  events::EventDispatcherObject* nativeApplication(VmCore*) override { return application; }
  void recordUserInput(VmCore*) override { ++inputs; }
};

class EventsWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = evtestApiBlock();
    // The block's address has to be set before PlayerWorld is constructed, since the player takes
    // its API classes from it. The pointer refers to a member of the fixture, which outlasts the
    // world.
    PlayerVmCore::setApiBlock(&block_);
    world_ = std::make_unique<PlayerWorld>();
    core_ = vmCoreOf(world_->player());
    events::EventHost::install(core_, &host);
  }
  void TearDown() override {
    // Dropped first because the hook holds references to the finished test's locals. The host is
    // then detached while the core still exists, and the block is unset only after the world that
    // uses it is gone.
    setListenerHook(nullptr);
    events::EventHost::install(core_, nullptr);
    world_.reset();
    PlayerVmCore::setApiBlock(nullptr);
  }

  /// Runs `body` with a toplevel of the block; script errors fail the test.
  template <class Body>
  void run(Body&& body) {
    inPlayer(world_->player(), [&] {
      // Each run makes a new toplevel, and cls, make, get and call go through top_. They therefore
      // belong inside the body, and values from one run should not be mixed with classes from
      // another.
      top_ = core_->makeToplevelForDomain(nullptr);
      body();
    });
  }
  /// The script error `body` raised.
  template <class Body>
  Thrown thrown(Body&& body) {
    return thrownIn(world_->player(), [&] {
      top_ = core_->makeToplevelForDomain(nullptr);
      body();
    });
  }

  String* str(const char* t) { return core_->internLatin1Chars(t); }
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  std::string text(ScriptValue v) { return textOf(valueToString(core_, v)); }
  ClassClosure* cls(int32_t index) { return top_->apiClasses()->get(static_cast<uint32_t>(index)); }
  /// new C(args) for class `index` of the block.
  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args) {
    ClassClosure* c = cls(index);
    // Slot 0 holds the class and the arguments start at slot 1, while argc leaves slot 0 out:
    // three arguments give argc 3 in argv[1] to argv[3]. The array has room for at most seven
    // arguments.
    ScriptValue argv[8] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  ScriptValue get(ScriptValue o, const char* name) { return top_->getPublicProperty(o, str(name)); }
  void set(ScriptValue o, const char* name, ScriptValue v) { top_->setPublicProperty(o, str(name), v); }
  /// o.name(args).
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) {
    Multiname m(core_->publicNamespaceForCurrentApi(), str(name));
    // Same layout as in make, with the receiver in slot 0, so again at most seven arguments.
    ScriptValue argv[8] = {o};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top_->callProperty(o, &m, argc, argv, top_->dispatchTableOf(o));
  }
  /// Listeners.listenN: a listener that reports N to the hook.
  ScriptValue listener(int n) {
    // Reads the static method as a property of the class. Asking twice for one number gives a
    // listener that registers only once, which the tests for duplicate adds rely on.
    return get(objectToValue(cls(abc_evtest::kClass_Listeners)), ("listen" + std::to_string(n)).c_str());
  }
  ScriptValue event(const char* type, bool bubbles = false, bool cancelable = false) {
    return make(abc_evtest::kClass_Event, {s(type), booleanToValue(bubbles), booleanToValue(cancelable)});
  }
  void add(ScriptValue target, const char* type, ScriptValue fn, bool capture = false, int priority = 0,
           bool weak = false) {
    call(target, "addEventListener",
         {s(type), fn, booleanToValue(capture), intToValue(priority), booleanToValue(weak)});
  }
  bool dispatch(ScriptValue target, ScriptValue e) { return valueToBoolean(call(target, "dispatchEvent", {e})); }
  // Works for objects with a label property, such as Node and Probe; a null object gives "-" so
  // that logs stay readable.
  std::string labelOf(ScriptObject* o) { return o ? text(get(objectToValue(o), "label")) : "-"; }

  RecordingHost host;
  std::unique_ptr<PlayerWorld> world_;
  PlayerVmCore* core_ = nullptr;
  PlayerToplevel* top_ = nullptr;

 private:
  PlayerVmCore::ApiBlock block_{};
};

}  // namespace qz::test
