// Loop-heavy methods run interpreted and compiled in the same program: each
// scene is one method written twice, as byte code (verified on its first
// call, then interpreted) and as a compiled C++ body, called through the
// script's global object with the same arguments. Results are compared
// before timing.
//
//   sum       for (i = 0; i < n; i++) s += i          (n = 1000)
//   concat    for (i = 0; i < n; i++) s = s + part    (n = 100)
//   property  for (i = 0; i < n; i++) s += o.x        (n = 1000)
//
// The ratio of a scene is its interpreted time over its compiled time.
//
// Figures of 2026-12-17 (Release, 8 cores shared, load average 21), per
// call: sum 50.5 us interpreted / 1.10 us compiled (46x: the compiled loop
// is plain C++ arithmetic), concat 8.98 / 4.14 us (2.2x), property 73.6 /
// 31.8 us (2.3x). The interpreter decodes every operand on every execution.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BuiltinBenchWorld.h"
#include "abcgen/AbcWriter.h"
#include "support/vm/ByteCodeAssembler.h"
#include "support/vm/LoopSamples.h"
#include "vm/abc/AbcPool.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/NativeCall.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/object/ScriptObject.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace qz;
using namespace qz::abcgen;
namespace loops = qz::test::loops;

struct Scene {
  const char* name;
  const char* code;
  void* function;
  MethodInvoker bridge;
  std::vector<const char*> params;
  const char* ret;
};

class InterpreterWorld {
 public:
  InterpreterWorld() : world_(bench::builtinWorld()) {
    AbcWriter w;
    uint32_t pub = w.ns(NsKind::Package, "");
    test::Symbols symbols{{"empty", w.string("")}, {"x", w.qname(pub, w.string("x"))}};
    auto type = [&](const char* name) { return *name ? w.qname(pub, w.string(name)) : 0u; };
    const Scene scenes[] = {
        {"sum", loops::kSumTo, reinterpret_cast<void*>(&loops::sumTo), &aotBridge<&loops::sumTo>, {"int"}, "Number"},
        {"concat", loops::kRepeat, reinterpret_cast<void*>(&loops::repeat), &aotBridge<&loops::repeat>,
         {"String", "int"}, "String"},
        {"property", loops::kSumX, reinterpret_cast<void*>(&loops::sumX), &aotBridge<&loops::sumX>, {"", "int"},
         "Number"},
    };
    std::vector<Trait> traits;
    for (const Scene& s : scenes) {
      std::vector<uint32_t> params;
      for (const char* p : s.params) params.push_back(type(p));
      uint32_t interpreted = w.method({.paramTypes = params, .returnType = type(s.ret), .name = w.string(s.name)});
      w.body({.method = interpreted, .maxStack = 4, .localCount = 6, .maxScopeDepth = 1,
              .code = test::assemble(s.code, symbols).code});
      uint32_t compiled = w.method({.paramTypes = params, .returnType = type(s.ret), .name = w.string(s.name)});
      w.body({.method = compiled, .localCount = static_cast<uint32_t>(params.size()) + 1});
      block_.functions.resize(compiled + 1, nullptr);
      block_.bridges.resize(compiled + 1, nullptr);
      block_.functions[compiled] = s.function;
      block_.bridges[compiled] = s.bridge;
      traits.push_back(Trait::method(w.qname(pub, w.string(std::string("interpreted_") + s.name)), interpreted));
      traits.push_back(Trait::method(w.qname(pub, w.string(std::string("compiled_") + s.name)), compiled));
    }
    uint32_t init = w.method({});
    w.body({.method = init, .maxStack = 1, .localCount = 1, .maxScopeDepth = 1, .code = test::assemble(
        "getlocal0\npushscope\nreturnvoid").code});
    w.script({.init = init, .traits = traits});
    block_.bytes = w.finish();
    block_.functions.resize(w.methodCount(), nullptr);
    block_.bridges.resize(w.methodCount(), nullptr);
    VmCore* core = world_.core.get();
    world_.run([&] {
      Toplevel* top = world_.toplevel;
      ScriptEnv* entry = bench::loadCompiledBlock(world_, block_);
      global_ = objectToValue(entry->ensureGlobal());
      // An object with a dynamic property x for the property scene (kept
      // from the collector and from reference counting).
      ScriptObject* o = ObjectClass::createPlainObjectOf(top);
      top->setPublicProperty(objectToValue(o), core->internLatin1Chars("x"), intToValue(3));
      o->makeSticky();
      object_ = objectToValue(o);
    });
    root_ = std::make_unique<CollectorRoot>(world_.gc.get(), &global_, sizeof global_ + sizeof object_);
  }

  /// global[kind_name](args...)
  ScriptValue call(const std::string& fn, int32_t argc, ScriptValue* args) {
    ScriptValue result = 0;
    world_.run([&] {
      VmCore* core = world_.core.get();
      Multiname mn(core->publicNamespace(), core->internLatin1Chars(fn.c_str()), 0);
      std::vector<ScriptValue> argv(args, args + argc);
      argv.insert(argv.begin(), global_);
      Toplevel* top = world_.toplevel;
      result = top->callProperty(global_, &mn, argc, argv.data(), top->dispatchTableOf(global_));
    });
    return result;
  }
  std::string text(ScriptValue v) {
    String* s = valueToString(world_.core.get(), v);
    return Utf8StringCopy(s).c_str();
  }
  int32_t args(const std::string& scene, ScriptValue* out) {
    VmCore* core = world_.core.get();
    if (scene == "sum") {
      out[0] = intToValue(1000);
      return 1;
    }
    if (scene == "concat") {
      out[0] = stringToValue(core->internLatin1Chars("ab"));
      out[1] = intToValue(100);
      return 2;
    }
    out[0] = object_;
    out[1] = intToValue(1000);
    return 2;
  }

 private:
  bench::BuiltinWorld& world_;
  bench::CompiledBlock block_;
  ScriptValue global_ = 0;
  ScriptValue object_ = 0;
  std::unique_ptr<CollectorRoot> root_;
};

InterpreterWorld& world() {
  static InterpreterWorld w;
  return w;
}

void runScene(benchmark::State& state, int scene, bool interpreted) {
  static const char* names[] = {"sum", "concat", "property"};
  InterpreterWorld& w = world();
  ScriptValue argv[2];
  int32_t argc = static_cast<int32_t>(w.args(names[scene], argv));
  std::string mine = std::string(interpreted ? "interpreted_" : "compiled_") + names[scene];
  std::string peer = std::string(interpreted ? "compiled_" : "interpreted_") + names[scene];
  // Both forms must agree before anything is timed (this also verifies).
  std::string a = w.text(w.call(mine, argc, argv));
  std::string b = w.text(w.call(peer, argc, argv));
  if (a != b) {
    state.SkipWithError(("results differ: " + a + " vs " + b).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(w.call(mine, argc, argv));
}

#define QZ_SCENE(name, index)                                                                  \
  void BM_Interpreted_##name(benchmark::State& s) { runScene(s, index, true); }                \
  void BM_Compiled_##name(benchmark::State& s) { runScene(s, index, false); }                  \
  BENCHMARK(BM_Interpreted_##name)->Unit(benchmark::kMicrosecond);                             \
  BENCHMARK(BM_Compiled_##name)->Unit(benchmark::kMicrosecond);

QZ_SCENE(sum, 0)
QZ_SCENE(concat, 1)
QZ_SCENE(property, 2)

}  // namespace

BENCHMARK_MAIN();
