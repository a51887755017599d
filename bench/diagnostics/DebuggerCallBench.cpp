// A call loop with the VM debugger agent attached (no breakpoint, no step,
// no watch) against the same loop without a debugger. The block is loaded
// twice into the builtin world, once with the agent attached while it loads
// (so its methods get the entries a debugged block gets), once without; each
// side's loop runs with its own state of the core's debugger word.
//
//   interpreted  caller(n): for (i = 0; i < n; i++) s += callee(i), both in
//                byte code with debugfile and debugline records (a line per
//                loop step and one in the callee), n = 1000
//   compiled     the same loop as compiled C++ bodies: the caller calls the
//                callee through the late-bound property call (its entries)
//   direct       the compiled caller calls the callee's native form at its
//                dispatch id, as typed bodies call their class's methods
//
// The ratio of a scene is its time with the debugger over its time without
// (goal: at most 1.1). Results are compared before timing.
//
// Figures of 2027-01-02 (build-opt flags, gcc, taskset -c 14, load average
// 13 to 17), medians of three to five repetitions, per 1000 calls:
// interpreted 122 to 132 us without, 140 to 152 us with (1.12 to 1.16);
// direct 2.88 us both (1.00); late-bound compiled 5.5 to 6.3 us without,
// 12.3 to 13.8 us with (2.0 to 2.3). What the late-bound call adds is the
// VM's own frame for a compiled or native callee while any debugger is
// attached (its call-stack node, the invocation count, the entry that
// wraps the thunk); the agent is not called there unless a step runs. In
// the interpreted loop the agent's line check is under 3 % of the time.
// Again at 22:57 UTC (taskset -c 13, load 15, medians of five): 126 and
// 140 us (1.11), 5.3 and 11.2 us (2.12), 2.89 and 2.94 us (1.02). Of the
// late-bound call's extra, only the entry and exit notices serve steps
// alone, and they are asked for only while a step needs them; the node
// stays for every compiled frame while a debugger is attached, because a
// fault or stop halt lists every frame and an exception's trace (message
// 36, Error stack traces) is read from the nodes; the count is the
// sampler's invocation count.
//
// 2027-01-03, after the node's entry and exit and the count became inline
// in the wrapping entry (no out-of-line node calls, no count through the
// core's service table; profiled with perf: those were 5 of the 6 ns),
// taskset -c 13, load 6 to 8, medians of five: late-bound compiled 6.4 to
// 6.9 us without, 7.7 to 8.4 us with (1.16 to 1.22); interpreted 124 and
// 136 us (1.10); direct 2.88 and 2.92 us (1.01). What stays is the wrapping
// entry's own call and the node's words.
//
// 2027-01-03 04:26 UTC, after a native's compiled boxed entry enters the
// node itself around the thunk (no wrapping entry's call), the node written
// once, the count in the method and one core flag tested: figures and what
// is left in bench/README.md ("The compiled call loop with a debugger
// attached").
//
// The agent's owner here answers as an attached session with no breakpoint
// does; each line reads the session queue's lock-free count as a session's
// agent does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../text/RunTimesReporter.h"
#include "BuiltinBenchWorld.h"
#include "abcgen/AbcWriter.h"
#include "diagnostics/debugger/DebuggerConnection.h"
#include "diagnostics/debugger/VmDebuggerAgent.h"
#include "support/vm/ByteCodeAssembler.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/NativeCall.h"
#include "vm/exec/TypedHandle.h"
#include "vm/names/Multiname.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/runtime/Toplevel.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace qz;
using namespace qz::abcgen;

constexpr int32_t kLoop = 1000;

int32_t compiledCallee(ScriptObject*, int32_t i, MethodEnv*) { return i + 1; }

double compiledCaller(ScriptObject* self, int32_t n, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  Multiname callee(core->publicNamespace(), core->internLatin1Chars("compiled_callee"), 0);
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    ScriptValue argv[2] = {objectToValue(self), intToValue(i)};
    sum += valueToNumber(aotCallProperty(frame, &callee, 2, argv));
  }
  return sum;
}

using CalleeForm = int32_t (*)(ScriptObject*, int32_t, MethodEnv*);

double directCaller(ScriptObject* self, int32_t n, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  // The callee's dispatch id, found once as the generator fixes it.
  Toplevel* top = env->toplevel();
  TraitsBindings* bindings = self->traits()->getTraitsBindings(top);
  const Binding b = bindings->findBinding(core->internLatin1Chars("compiled_callee"), core->publicNamespace());
  MethodEnv* callee = typedMethodEnv(self, bindingId(b));
  CalleeForm fn = typedNativeForm<CalleeForm>(callee);
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += fn(self, i, callee);
  return sum;
}

constexpr const char* kCaller = R"(
      getlocal0
      pushscope
      debugfile file
      pushbyte 0
      convert_d
      setlocal2
      pushbyte 0
      setlocal3
      jump test
    body:
      label
      debugline 10
      getlocal2
      findpropstrict interpreted_callee
      getlocal3
      callproperty interpreted_callee 1
      add
      convert_d
      setlocal2
      debugline 11
      inclocal_i 3
    test:
      getlocal3
      getlocal1
      iflt body
      getlocal2
      returnvalue)";

constexpr const char* kCallee = R"(
      getlocal0
      pushscope
      debugfile file
      debugline 20
      getlocal1
      increment_i
      returnvalue)";

// An attached session with nothing set.
class QuietOwner final : public VmDebuggerOwner {
 public:
  void onNewSourceFiles(AbcDebugInfo&, const std::vector<size_t>&) override {}
  uint32_t scriptIdOf(const std::string&) override { return 0; }
  bool isBreakpoint(uint32_t, uint32_t) override { return false; }
  void atLine() override {
    if (queue_.mayHaveMessages()) ++handled_;
  }
  void runHalt(int32_t) override { ++halts_; }
  bool attached() override { return true; }
  uint32_t halts_ = 0;
  uint32_t handled_ = 0;
  DebuggerMessageQueue queue_;
};

class DebuggerWorld {
 public:
  DebuggerWorld() : world_(bench::builtinWorld()) {
    VmCore* core = world_.core.get();
    agent_ = std::make_unique<VmDebuggerAgent>(core, owner_);
    agent_->setMessageQueue(&owner_.queue_);
    for (int side = 0; side < 2; ++side) {
      makeBlock(blocks_[side]);
      core->setDebugger(side == 1 ? agent_.get() : nullptr);
      world_.run([&] { globals_[side] = objectToValue(bench::loadCompiledBlock(world_, blocks_[side])->ensureGlobal()); });
    }
    core->setDebugger(nullptr);
    root_ = std::make_unique<CollectorRoot>(world_.gc.get(), globals_, sizeof globals_);
  }

  ScriptValue call(int side, const char* fn, int32_t n) {
    VmCore* core = world_.core.get();
    core->setDebugger(side == 1 ? agent_.get() : nullptr);
    ScriptValue result = 0;
    world_.run([&] {
      Multiname mn(core->publicNamespace(), core->internLatin1Chars(fn), 0);
      ScriptValue argv[2] = {globals_[side], intToValue(n)};
      Toplevel* top = world_.toplevel;
      result = top->callProperty(globals_[side], &mn, 1, argv, top->dispatchTableOf(globals_[side]));
    });
    core->setDebugger(nullptr);
    return result;
  }
  double number(ScriptValue v) { return valueToNumber(v); }
  const QuietOwner& owner() const { return owner_; }

 private:
  void makeBlock(bench::CompiledBlock& block) {
    AbcWriter w;
    const uint32_t pub = w.ns(NsKind::Package, "");
    auto type = [&](const char* name) { return w.qname(pub, w.string(name)); };
    test::Symbols s{{"file", w.string("Loop.as")}, {"interpreted_callee", type("interpreted_callee")}};
    const uint32_t caller = w.method({.paramTypes = {type("int")}, .returnType = type("Number"), .name = w.string("caller")});
    w.body({.method = caller, .maxStack = 4, .localCount = 6, .maxScopeDepth = 1, .code = test::assemble(kCaller, s).code});
    const uint32_t callee = w.method({.paramTypes = {type("int")}, .returnType = type("int"), .name = w.string("callee")});
    w.body({.method = callee, .maxStack = 2, .localCount = 2, .maxScopeDepth = 1, .code = test::assemble(kCallee, s).code});
    const uint32_t cCaller =
        w.method({.paramTypes = {type("int")}, .returnType = type("Number"), .name = w.string("ccaller")});
    w.body({.method = cCaller, .localCount = 2});
    const uint32_t cCallee = w.method({.paramTypes = {type("int")}, .returnType = type("int"), .name = w.string("ccallee")});
    w.body({.method = cCallee, .localCount = 2});
    const uint32_t dCaller =
        w.method({.paramTypes = {type("int")}, .returnType = type("Number"), .name = w.string("dcaller")});
    w.body({.method = dCaller, .localCount = 2});
    uint32_t init = w.method({});
    w.body({.method = init, .maxStack = 1, .localCount = 1, .maxScopeDepth = 1,
            .code = test::assemble("getlocal0\npushscope\nreturnvoid").code});
    w.script({.init = init,
              .traits = {Trait::method(type("interpreted_caller"), caller), Trait::method(type("interpreted_callee"), callee),
                         Trait::method(type("compiled_caller"), cCaller), Trait::method(type("compiled_callee"), cCallee),
                         Trait::method(type("direct_caller"), dCaller)}});
    block.bytes = w.finish();
    block.functions.assign(w.methodCount(), nullptr);
    block.bridges.assign(w.methodCount(), nullptr);
    block.functions[cCaller] = reinterpret_cast<void*>(&compiledCaller);
    block.bridges[cCaller] = &aotBridge<&compiledCaller>;
    block.functions[cCallee] = reinterpret_cast<void*>(&compiledCallee);
    block.bridges[cCallee] = &aotBridge<&compiledCallee>;
    block.functions[dCaller] = reinterpret_cast<void*>(&directCaller);
    block.bridges[dCaller] = &aotBridge<&directCaller>;
  }

  bench::BuiltinWorld& world_;
  QuietOwner owner_;
  std::unique_ptr<VmDebuggerAgent> agent_;
  bench::CompiledBlock blocks_[2];
  ScriptValue globals_[2] = {0, 0};
  std::unique_ptr<CollectorRoot> root_;
};

DebuggerWorld& world() {
  static DebuggerWorld w;
  return w;
}

void runSide(benchmark::State& state, const char* fn, int side) {
  DebuggerWorld& w = world();
  // Every side and form must agree before anything is timed.
  const double expected = double(kLoop) * (kLoop + 1) / 2;
  for (int s = 0; s < 2; ++s) {
    for (const char* f : {"interpreted_caller", "compiled_caller", "direct_caller"}) {
      const double got = w.number(w.call(s, f, kLoop));
      if (got != expected) {
        state.SkipWithError((std::string(f) + " answered " + std::to_string(got)).c_str());
        return;
      }
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(w.call(side, fn, kLoop));
  if (w.owner().halts_ != 0) state.SkipWithError("the agent halted");
}

void BM_Interpreted_NoDebugger(benchmark::State& s) { runSide(s, "interpreted_caller", 0); }
void BM_Interpreted_Debugger(benchmark::State& s) { runSide(s, "interpreted_caller", 1); }
void BM_Compiled_NoDebugger(benchmark::State& s) { runSide(s, "compiled_caller", 0); }
void BM_Compiled_Debugger(benchmark::State& s) { runSide(s, "compiled_caller", 1); }
void BM_Direct_NoDebugger(benchmark::State& s) { runSide(s, "direct_caller", 0); }
void BM_Direct_Debugger(benchmark::State& s) { runSide(s, "direct_caller", 1); }
BENCHMARK(BM_Interpreted_NoDebugger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Interpreted_Debugger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compiled_NoDebugger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compiled_Debugger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Direct_NoDebugger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Direct_Debugger)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nwith the debugger attached / without (CPU time; the medians where repeated):\n");
  struct Loop {
    const char *name, *form;
  };
  for (Loop l : {Loop{"late-bound compiled call", "Compiled"}, Loop{"interpreted", "Interpreted"},
                 Loop{"typed direct call", "Direct"}}) {
    const std::string with = std::string("BM_") + l.form + "_Debugger", without = std::string("BM_") + l.form + "_No";
    const double a = reporter.cpuTime(with), b = reporter.cpuTime(without);
    if (a > 0 && b > 0)
      std::printf("  %-26s %.2f (wall time %.2f)\n", l.name, a / b, reporter.time(with) / reporter.time(without));
  }
  benchmark::Shutdown();
  return 0;
}
