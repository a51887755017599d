// Event dispatch through a display path: a chain of 20 display nodes (the
// stage outermost) with a capture and a bubble listener on every node, one
// bubbling event dispatched at the innermost node per iteration: 39 listener
// calls (the target's capture listener is not called at the target) and a
// new event object each time, as the player makes them.
//
// Peer: the same 39 calls through plain C++ callbacks held in vectors per
// node and phase, walked the same way; it shows what the script side costs
// (listener calls through the VM, the registry's buckets, the event object).
#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "EventNode.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "EvtestBlock.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;

constexpr int kDepth = 20;
constexpr int kCallsPerEvent = 2 * kDepth - 1;

template <class Body>
void inWorld(Body&& body) {
  static PlayerVmCore::ApiBlock block = evtestApiBlock();
  PlayerVmCore::setApiBlock(&block);
  {
    test::PlayerWorld world;
    PlayerVmCore* core = test::vmCoreOf(world.player());
    runEntered([&] {
      GCEnterScope enter(world.player().collector());
      guardScript(core, kTryFrameNative, [&] { body(core, core->makeToplevelForDomain(nullptr)); },
                  [](ThrownValue*) { std::abort(); });
    });
  }
  PlayerVmCore::setApiBlock(nullptr);
}

// The calls one event makes, in order, as node * 4 + phase (1 capture, 2 at the target, 3 bubble): the capture
// listeners from the stage down, the target's bubble listener, the bubble listeners back up.
std::vector<int> expectedOrder() {
  std::vector<int> order;
  for (int i = 0; i < kDepth - 1; ++i) order.push_back(i * 4 + 1);
  order.push_back((kDepth - 1) * 4 + 2);
  for (int i = kDepth - 2; i >= 0; --i) order.push_back(i * 4 + 3);
  return order;
}

ScriptValue construct(ClassClosure* c, std::initializer_list<ScriptValue> args) {
  ScriptValue argv[8] = {objectToValue(c)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return c->construct(argc, argv);
}

void BM_ScriptDispatch20Deep(benchmark::State& state) {
  inWorld([&](PlayerVmCore* core, PlayerToplevel* top) {
    ClassTable* classes = top->apiClasses();
    ClassClosure* nodeClass = classes->get(abc_evtest::kClass_Node);
    ClassClosure* eventClass = classes->get(abc_evtest::kClass_Event);
    ScriptObject* listeners = classes->get(abc_evtest::kClass_Listeners);
    ScriptValue label = stringToValue(core->internLatin1Chars("n"));
    // The chain lives on the stack, which the collector scans.
    std::array<ScriptValue, kDepth> nodes;
    for (int i = 0; i < kDepth; ++i) {
      nodes[i] = construct(nodeClass, {label, i ? nodes[i - 1] : kNullObjectValue, booleanToValue(i == 0)});
    }
    String* type = core->internLatin1Chars("tick");
    ScriptValue capture = top->getPublicProperty(objectToValue(listeners), core->internLatin1Chars("listen0"));
    ScriptValue bubble = top->getPublicProperty(objectToValue(listeners), core->internLatin1Chars("listen1"));
    for (ScriptValue n : nodes) {
      auto* d = events::EventDispatcherObject::ofValue(n);
      d->addEventListener(stringToValue(type), capture, true, 0, false);
      d->addEventListener(stringToValue(type), bubble, false, 0, false);
    }
    int64_t calls = 0;
    std::vector<int> order;
    bool record = true;
    test::setListenerHook([&](int, ScriptObject*, events::EventObject* e) {
      ++calls;
      if (!record) return;
      int node = -1;
      for (int i = 0; i < kDepth; ++i)
        if (e->currentTarget() == valueObject(nodes[size_t(i)])) node = i;
      order.push_back(node * 4 + int(e->eventPhase));
    });
    auto* leaf = events::EventDispatcherObject::ofValue(nodes[kDepth - 1]);
    auto once = [&] {
      ScriptValue e = construct(eventClass, {stringToValue(type), kTrueValue, kFalseValue});
      leaf->dispatchEventFunction(events::EventObject::ofValue(e));
    };
    once();  // warm-up, and the check that every listener ran, in order, at its node and phase
    if (calls != kCallsPerEvent || order != expectedOrder()) state.SkipWithError("not every listener ran in order");
    record = false;
    calls = 0;
    for (auto _ : state) once();
    benchmark::DoNotOptimize(calls);
    if (calls != static_cast<int64_t>(state.iterations()) * kCallsPerEvent) state.SkipWithError("lost calls");
    state.counters["listener calls/s"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    test::setListenerHook(nullptr);
  });
}
BENCHMARK(BM_ScriptDispatch20Deep)->Iterations(1000000)->Unit(benchmark::kNanosecond);

// The peer: the same walk over plain callbacks.
struct PlainNode {
  PlainNode* parent = nullptr;
  std::vector<std::function<void(int)>> capture, bubble;
};

void BM_PlainCallbacks20Deep(benchmark::State& state) {
  std::vector<std::unique_ptr<PlainNode>> nodes;
  struct Calls {
    int64_t count = 0;
    std::vector<int> order;
    bool record = true;
  } seen;
  int64_t& calls = seen.count;
  std::vector<int>& order = seen.order;
  bool& record = seen.record;
  for (int i = 0; i < kDepth; ++i) {
    auto n = std::make_unique<PlainNode>();
    n->parent = i ? nodes.back().get() : nullptr;
    // As the script side's hook: a count, and the order only in the checked first event. A pointer and an int, as
    // small as the one reference the callbacks held before: a copy of the callback allocates nothing.
    auto call = [s = &seen, i](int phase) {
      ++s->count;
      if (s->record) s->order.push_back(i * 4 + phase);
    };
    n->capture.push_back(call);
    n->bubble.push_back(call);
    nodes.push_back(std::move(n));
  }
  PlainNode* leaf = nodes.back().get();
  auto once = [&] {
    std::array<PlainNode*, kDepth> chain;
    int n = 0;
    for (PlainNode* p = leaf; p; p = p->parent) chain[n++] = p;
    for (int i = n - 1; i >= 1; --i) {
      auto copy = chain[i]->capture;
      for (auto& f : copy) f(1);
    }
    auto atTarget = leaf->bubble;
    for (auto& f : atTarget) f(2);
    for (int i = 1; i < n; ++i) {
      auto copy = chain[i]->bubble;
      for (auto& f : copy) f(3);
    }
  };
  once();
  if (calls != kCallsPerEvent || order != expectedOrder()) state.SkipWithError("not every listener ran in order");
  record = false;
  calls = 0;
  for (auto _ : state) once();
  benchmark::DoNotOptimize(calls);
  state.counters["listener calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainCallbacks20Deep)->Iterations(1000000)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
