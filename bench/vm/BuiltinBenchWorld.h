#pragma once
// What the builtin-class benchmarks share: a Toplevel booted from the builtin
// library on a collector of its own, and node doing the same work in the
// same program run, timed inside node (not its start-up).

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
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
    std::string why;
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
        [&](ThrownValue* t) {
          threw = true;
          if (String* s = valueToString(core.get(), t->value())) why = Utf8StringCopy(s).c_str();
        });
    if (threw) {
      std::fprintf(stderr, "a script error stopped the benchmark: %s\n", why.c_str());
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

/// A block of the benchmark's own, with compiled bodies: its bytes, and per
/// method index the native form and its unboxed entry (null for byte code).
/// Kept by the caller for as long as the block runs.
struct CompiledBlock {
  std::vector<uint8_t> bytes;
  std::vector<void*> functions;
  std::vector<MethodInvoker> bridges;
  AotAbcInfo record;
};

/// Makes the block's record and loads it into a domain of its own over the
/// builtin one; the script's entry environment. Inside BuiltinWorld::run.
inline ScriptEnv* loadCompiledBlock(BuiltinWorld& world, CompiledBlock& block) {
  const uint32_t methods = static_cast<uint32_t>(block.functions.size());
  std::memset(&block.record, 0, sizeof block.record);
  block.record.abcData = block.bytes.data();
  block.record.abcLength = block.bytes.size();
  block.record.compiledMethodCount = methods;
  block.record.compiledMethods = block.functions.data();
  block.record.bridgeTable = block.bridges.data();
  VmCore* core = world.core.get();
  NativeLinkage linkage(core, nullptr, &block.record, methods, 1);
  Toplevel* top = world.toplevel;
  DomainEnvironment* builtinEnv = top->builtinAbc()->domainEnvironment();
  DomainEnvironment* env = DomainEnvironment::create(core, DomainManager::create(core, core->builtinDomain()), builtinEnv);
  return core->loadAbc(block.bytes.data(), static_cast<uint32_t>(block.bytes.size()), top, env, nullptr,
                       core->embeddingApiVersion(), &linkage);
}

/// The one world of the program, made on first use.
inline BuiltinWorld& builtinWorld() {
  static BuiltinWorld w;
  return w;
}

/// Runs `program` (a command taking a script argument, "node -e" or
/// "python3 -c") with `script` and `args` after it and reads `count` numbers
/// from its output; false when the program is missing or fails. The script
/// is passed in single quotes, so it must not contain one.
inline bool runPeerNumbers(const char* program, const char* script, const std::string& args, double* out,
                           int count) {
  std::string cmd = program;
  cmd += " '";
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

inline bool runNodeNumbers(const char* script, const std::string& args, double* out, int count) {
  return runPeerNumbers("node -e", script, args, out, count);
}

/// The same with the path of a temporary file holding `text` as the one
/// argument, so that the peer reads the very document we do.
inline bool runPeerOnText(const char* program, const char* script, const std::string& text, double* out,
                          int count) {
  char path[] = "/tmp/qz_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  FILE* f = fdopen(fd, "wb");
  if (!f) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  written = std::fclose(f) == 0 && written;
  bool got = written && runPeerNumbers(program, script, path, out, count);
  std::remove(path);
  return got;
}

/// Milliseconds that `body` takes.
template <class Body>
double timeMs(Body&& body) {
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

/// A String of UTF-8 `text` on the world's collector, kept for the run: its
/// count is made sticky and a root of its own holds it, since a pointer in
/// static storage, where the caller keeps it, is not seen by the collector.
inline String* pinnedUtf8String(const std::string& text) {
  BuiltinWorld& w = builtinWorld();
  String* s = String::fromUtf8(w.core.get(), reinterpret_cast<const uint8_t*>(text.data()),
                               static_cast<int32_t>(text.size()));
  s->pin();
  // Made after the world, so freed before it.
  static std::vector<std::unique_ptr<String*>> slots;
  static std::vector<std::unique_ptr<CollectorRoot>> roots;
  slots.push_back(std::make_unique<String*>(s));
  roots.push_back(std::make_unique<CollectorRoot>(w.gc.get(), slots.back().get(), sizeof(String*)));
  return s;
}

/// Prints one line per scene: our time, the peer's and their ratio (scenes
/// that did not run, with no time of ours, are left out).
inline void printRatios(const char* const* names, const double* oursMs, const double* peerMs, int count,
                        const char* peer = "node") {
  for (int i = 0; i < count; ++i) {
    if (oursMs[i] <= 0) continue;
    std::printf("%-16s ours %9.3f ms  %s %9.3f ms  ratio %.2f\n", names[i], oursMs[i], peer, peerMs[i],
                oursMs[i] / peerMs[i]);
  }
}

}  // namespace qz::bench
