// Lines asked of TextBlocks one by one, as scripts ask for them: TextBlock.createTextLine through the VM, from
// each block's element tree (preparation, analysis, shaping, composition, the drawing program and the atoms of
// every line), against Pango laying out the same paragraphs in the same font, size and width. One scene from a
// fixed seed: "mixed" (paragraphs of English and Hebrew words with digits and punctuation, DejaVu Sans 16 px,
// 300 px lines, about 10,000 lines in all; glyph positions unrounded on both sides). Both sides start from the
// text. Before timing, the line counts of both and where each line starts are compared: a difference over 2%
// ends the program.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if !defined(QZ_NO_PLAYER)
#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "memory/gc/GC.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#endif

#include "MixedScene.h"

namespace {

using qz::textbench::kSizePx;
using qz::textbench::kWidthPx;

#if !defined(QZ_NO_PLAYER)
using namespace qz;

// The blocks are made once; each pass asks every block for its lines from the first, after a new content
// (so that every pass prepares, shapes and composes again).
struct Engine {
  test::PlayerWorld world;
  PlayerVmCore* core = nullptr;
  PlayerToplevel* top = nullptr;
  ScriptValue block = kNullValue, format = kNullValue;

  explicit Engine(const std::vector<std::u16string>& paragraphs) {
    root_ = std::make_unique<CollectorRoot>(world.player().collector(), kept_, sizeof kept_);
    test::inPlayer(world.player(), [&] {
      core = test::vmCoreOf(world.player());
      top = core->makeToplevelForDomain(nullptr);
      ScriptValue fd = make(abc_apilib::kClass_FontDescription, {stringToValue(core->internLatin1Chars("DejaVu Sans"))});
      format = keep(0, make(abc_apilib::kClass_ElementFormat, {fd, doubleToValue(core, kSizePx)}));
      block = keep(1, make(abc_apilib::kClass_TextBlock, {}));
      paragraphs_ = &paragraphs;
    });
  }

  ScriptValue make(int32_t index, std::initializer_list<ScriptValue> args) {
    ClassClosure* c = top->apiClasses()->get(static_cast<uint32_t>(index));
    ScriptValue argv[8] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args) {
    Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
    ScriptValue argv[8] = {o};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
  }

  /// The lines of every paragraph; with `starts`, also where each begins in its paragraph (untimed).
  int64_t layOut(std::vector<std::vector<int32_t>>* starts = nullptr) {
    int64_t lines = 0;
    test::inPlayer(world.player(), [&] {
      ScriptValue width = doubleToValue(core, kWidthPx);
      for (const std::u16string& p : *paragraphs_) {
        ScriptValue text = stringToValue(core->internUtf16Chars(p.data(), int32_t(p.size())));
        ScriptValue element = make(abc_apilib::kClass_TextElement, {text, format});
        top->setPublicProperty(block, core->internLatin1Chars("content"), element);
        ScriptValue previous = kNullValue;
        if (starts) starts->emplace_back();
        for (;;) {
          ScriptValue line = call(block, "createTextLine", {previous, width});
          if (isNullValue(line)) break;
          ++lines;
          if (starts)
            starts->back().push_back(
                valueToInt32(top->getPublicProperty(line, core->internLatin1Chars("textBlockBeginIndex"))));
          previous = line;
        }
        call(block, "releaseLines", {top->getPublicProperty(block, core->internLatin1Chars("firstLine")),
                                     top->getPublicProperty(block, core->internLatin1Chars("lastLine"))});
      }
    });
    return lines;
  }

 private:
  const std::vector<std::u16string>* paragraphs_ = nullptr;
  // Counted and rooted, as the world's own objects are kept.
  ScriptValue keep(int32_t slot, ScriptValue v) {
    kept_[slot] = valueObject(v);
    retainCountedRef(&kept_[slot]);
    return v;
  }
  ScriptObject* kept_[2] = {};
  std::unique_ptr<CollectorRoot> root_;
};
#endif

#if QZ_HAVE_PANGO
using qz::textbench::Reference;

void referenceBench(benchmark::State& state, Reference* reference) {
  reference->layOut();  // warm-up, untimed
  for (auto _ : state) benchmark::DoNotOptimize(reference->layOut());
}
#endif

#if !defined(QZ_NO_PLAYER)
void engineBench(benchmark::State& state, Engine* engine) {
  engine->layOut();  // warm-up, untimed
  for (auto _ : state) benchmark::DoNotOptimize(engine->layOut());
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(QZ_NO_PLAYER)
  std::printf("mixed: no player in this build\n");
  (void)argc, (void)argv;
  return 0;
#else
  static const std::vector<std::u16string> texts = qz::textbench::paragraphs();
  static Engine engine(texts);
  const int64_t ours = engine.layOut();
#if QZ_HAVE_PANGO
  static Reference reference(texts);
  if (!qz::textbench::lineCountsAgree("TextBlock", ours, reference.layOut())) return 1;
  std::vector<std::vector<int32_t>> starts;
  engine.layOut(&starts);
  if (!qz::textbench::lineStartsAgree(starts, reference.lineStarts())) return 1;
  benchmark::RegisterBenchmark("mixed/pango", referenceBench, &reference)->Unit(benchmark::kMillisecond);
#else
  std::printf("mixed: %lld lines (TextBlock); Pango not available\n", static_cast<long long>(ours));
#endif
  benchmark::RegisterBenchmark("mixed/text_block", engineBench, &engine)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
#endif
}
