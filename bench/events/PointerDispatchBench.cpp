// Pointer hit-and-dispatch: 1,000 objects in a 40 x 25 grid of 20-pixel
// cells on the stage, each listening for mouseMove, mouseOver, mouseOut,
// rollOver and rollOut; 10,000 moves per iteration sweep the pointer across
// the grid, so most moves change the object under the pointer. The hit test
// is a plain scan of the cells, top-most last, standing in for the display
// list's; the figure is the pointer's share (events built and dispatched
// through the VM) plus that scan.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <vector>

#include "EventNode.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/PointerDispatch.h"
#include "EvtestBlock.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/containers/VmLists.h"
#include "vm/core/String.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr int kObjects = kColumns * kRows;
constexpr int kCell = 20;
constexpr int kMoves = 10000;

// Events of the tests' block for the dispatch the pointer drives.
struct BlockHost : events::EventHost {
  ClassClosure* eventClass(Toplevel* top, events::EventClassId id) override {
    if (id != events::EventClassId::MouseEvent) return nullptr;
    return static_cast<PlayerToplevel*>(top)->apiClasses()->get(abc_evtest::kClass_MouseEvent);
  }
};

struct GridHost : events::PointerHost {
  std::vector<events::EventDispatcherObject*> cells;  ///< row-major
  events::EventDispatcherObject* stage = nullptr;
  events::EventDispatcherObject* hitTest(int32_t x, int32_t y, bool* swallowed) override {
    *swallowed = false;
    events::EventDispatcherObject* hit = nullptr;
    for (int i = 0; i < kObjects; ++i) {
      int cx = (i % kColumns) * kCell, cy = (i / kColumns) * kCell;
      if (x >= cx && x < cx + kCell && y >= cy && y < cy + kCell) hit = cells[static_cast<size_t>(i)];
    }
    return hit;
  }
  events::EventDispatcherObject* stageRoot() override { return stage; }
  bool paused() override { return false; }
  int32_t clockMillis() override { return 0; }
  int32_t swfVersion() override { return 10; }
  bool doubleClickEnabled(events::EventDispatcherObject*) override { return false; }
};

void BM_PointerMoves1000Objects(benchmark::State& state) {
  static PlayerVmCore::ApiBlock block = evtestApiBlock();
  PlayerVmCore::setApiBlock(&block);
  {
    test::PlayerWorld world;
    PlayerVmCore* core = test::vmCoreOf(world.player());
    runEntered([&] {
      GCEnterScope enter(world.player().collector());
      guardScript(
          core, kTryFrameNative,
          [&] {
            PlayerToplevel* top = core->makeToplevelForDomain(nullptr);
            BlockHost eventHost;
            events::EventHost::install(core, &eventHost);
            ClassClosure* nodeClass = top->apiClasses()->get(abc_evtest::kClass_Node);
            ScriptObject* listeners = top->apiClasses()->get(abc_evtest::kClass_Listeners);
            ScriptValue listener =
                top->getPublicProperty(objectToValue(listeners), core->internLatin1Chars("listen0"));
            ScriptValue label = stringToValue(core->internLatin1Chars("n"));
            auto make = [&](ScriptValue parent, bool isStage) {
              ScriptValue argv[4] = {objectToValue(nodeClass), label, parent, booleanToValue(isStage)};
              return nodeClass->construct(3, argv);
            };
            // The nodes stay alive through a counted list.
            RcPointerList held(core->gc(), kObjects + 1);
            GridHost host;
            ScriptValue stage = make(kNullObjectValue, true);
            held.add(valueObject(stage));
            host.stage = events::EventDispatcherObject::ofValue(stage);
            for (int i = 0; i < kObjects; ++i) {
              ScriptValue n = make(stage, false);
              held.add(valueObject(n));
              auto* d = events::EventDispatcherObject::ofValue(n);
              for (const char* type : {"mouseMove", "mouseOver", "mouseOut", "rollOver", "rollOut"}) {
                d->addEventListener(stringToValue(core->internLatin1Chars(type)), listener, false, 0, false);
              }
              host.cells.push_back(d);
            }
            int64_t calls = 0;
            test::setListenerHook([&](int, ScriptObject*, events::EventObject*) { ++calls; });
            events::PointerDispatch pointer(core->gc(), host);
            auto sweep = [&] {
              for (int m = 0; m < kMoves; ++m) {
                // A diagonal sweep, 7 pixels a move, wrapping inside the grid.
                int32_t x = (m * 7) % (kColumns * kCell), y = (m * 3) % (kRows * kCell);
                pointer.dispatch(events::PointerKind::Move, x, y, 0);
              }
            };
            sweep();  // warm-up, and the check that listeners ran
            if (calls < kMoves) state.SkipWithError("listeners did not run");
            calls = 0;
            for (auto _ : state) sweep();
            benchmark::DoNotOptimize(calls);
            state.counters["listener calls/move"] =
                static_cast<double>(calls) / static_cast<double>(state.iterations() * kMoves);
            state.counters["ns/move"] = benchmark::Counter(
                static_cast<double>(state.iterations() * kMoves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
            test::setListenerHook(nullptr);
            events::EventHost::install(core, nullptr);
          },
          [&](ThrownValue* t) {
            test::Thrown d = test::describeThrown(core, t->value());
            std::fprintf(stderr, "script error %s %d %s\n", d.className.c_str(), d.id, d.valueText.c_str());
            std::abort();
          });
    });
  }
  PlayerVmCore::setApiBlock(nullptr);
}
BENCHMARK(BM_PointerMoves1000Objects)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
