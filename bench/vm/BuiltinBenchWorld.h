#pragma once
// What the builtin-class benchmarks share: a Toplevel booted from the builtin
// library on a collector of its own, and node doing the same work in the
// same program run, timed inside node (not its start-up).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchWorld.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "vm/abc/ClassTable.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::bench {

class BuiltinBenchCore : public BenchCore {
 public:
  using BenchCore::BenchCore;
  Toplevel* makeToplevel(LoadedAbc* abc) override { return Toplevel::create(this, abc, nullptr, nullptr); }
  ExecutionManager* createExecutionManager() override { return createDefaultExecutionManager(this); }
};

/// The booted library. QZ_BENCH_NO_GC=1 keeps the collector out of the timings;
/// QZ_BENCH_GC_STATS=1 has it log its cycles.
struct BuiltinWorld {
  BuiltinWorld() {
    initMemorySystemGlobals();
    PageHeapConfig hc = PageHeapConfig::defaultsWithoutEnvironment();
    hc.initialSize = 4096;
    if (std::getenv("QZ_BENCH_GC_STATS")) hc.collectorStats = true;
    PageHeap::create(hc);
    entry = std::make_unique<HeapEntry>();
    GCConfig config = GCConfig::defaults();
    if (std::getenv("QZ_BENCH_NO_GC")) config.mode = GCMode::Disabled;
    gc = std::make_unique<GC>(PageHeap::instance(), config);
    scope = std::make_unique<GCEnterScope>(gc.get());
    core = std::make_unique<BuiltinBenchCore>(gc.get());
    core->initBuiltinPool(0);
    run([&] { toplevel = core->createToplevel(nullptr); });
    if (!toplevel) {
      std::fprintf(stderr, "the builtin library did not boot\n");
      std::abort();
    }
    // The world lives in static storage, which the collector does not scan.
    root = std::make_unique<CollectorRoot>(gc.get(), &toplevel, sizeof toplevel);
  }
  /// Runs `body` as builtin code would (a native frame catching script
  /// errors); a script error stops the benchmark.
  template <class Body>
  void run(Body&& body) {
    bool threw = false;
    guardScript(
        core.get(), kTryFrameNative,
        [&] {
          if (toplevel) {
            AotFrame frame(env());
            body();
          } else {
            body();
          }
        },
        [&](ThrownValue*) { threw = true; });
    if (threw) {
      std::fprintf(stderr, "a script error stopped the benchmark\n");
      std::abort();
    }
  }
  MethodEnv* env() const { return toplevel->builtinClasses()->entryScript(); }

  std::unique_ptr<HeapEntry> entry;
  std::unique_ptr<GC> gc;
  std::unique_ptr<GCEnterScope> scope;
  std::unique_ptr<BuiltinBenchCore> core;
  Toplevel* toplevel = nullptr;
  std::unique_ptr<CollectorRoot> root;  ///< keeps `toplevel` alive
};

/// The one world of the program, made on first use.
inline BuiltinWorld& builtinWorld() {
  static BuiltinWorld w;
  return w;
}

/// Runs `script` under node with `args` after it and reads `count` numbers
/// from its output; false when node is missing or fails. The script is
/// passed in single quotes, so it must not contain one.
inline bool runNodeNumbers(const char* script, const std::string& args, double* out, int count) {
  std::string cmd = "node -e '";
  cmd += script;
  cmd += "' ";
  cmd += args;
  cmd += " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  int got = 0;
  while (got < count && std::fscanf(p, "%lf", &out[got]) == 1) ++got;
  return pclose(p) == 0 && got == count;
}

/// Prints one line per scene: our time, node's and their ratio (scenes
/// that did not run, with no time of ours, are left out).
inline void printRatios(const char* const* names, const double* oursMs, const double* nodeMs, int count) {
  for (int i = 0; i < count; ++i) {
    if (oursMs[i] <= 0) continue;
    std::printf("%-16s ours %9.3f ms  node %9.3f ms  ratio %.2f\n", names[i], oursMs[i], nodeMs[i],
                oursMs[i] / nodeMs[i]);
  }
}

}  // namespace qz::bench
