// Lines asked of TextBlocks one by one, as scripts ask for them: TextBlock.createTextLine through the VM, from
// each block's element tree (preparation, analysis, shaping, composition, the drawing program and the atoms of
// every line), against Pango laying out the same paragraphs in the same font, size and width. One scene from a
// fixed seed: "mixed" (paragraphs of English and Hebrew words with digits and punctuation, DejaVu Sans 16 px,
// 300 px lines, about 10,000 lines in all). Both sides start from the text. Before timing, the line counts of
// both are compared and a difference over 2% ends the program.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if !defined(QZ_NO_PLAYER)
#include "apilib_block.h"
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

#if QZ_HAVE_PANGO
#include <pango/pangoft2.h>
#endif

namespace {

constexpr int32_t kSizePx = 16, kWidthPx = 300, kParagraphs = 250, kWordsPerParagraph = 330;

std::vector<std::u16string> paragraphs() {
  const std::vector<std::u16string> words = {
      u"office", u"efficient", u"Wave", u"AVATAR", u"Today", u"the", u"of", u"and", u"a", u"river", u"morning,",
      u"quietly", u"people", u"Paris.", u"3.5", u"2026", u"(fifty)", u"well-known", u"\u05E9\u05DC\u05D5\u05DD",
      u"\u05E2\u05D5\u05DC\u05DD", u"\u05E1\u05E4\u05E8", u"\u05D9\u05D5\u05DD", u"\u05D8\u05D5\u05D1,"};
  std::mt19937 rng(20261229);
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  std::vector<std::u16string> out;
  for (int32_t p = 0; p < kParagraphs; ++p) {
    std::u16string text;
    for (int32_t i = 0; i < kWordsPerParagraph; ++i) {
      if (i > 0) text += u' ';
      text += words[pick(rng)];
    }
    out.push_back(text);
  }
  return out;
}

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

  int64_t layOut() {
    int64_t lines = 0;
    test::inPlayer(world.player(), [&] {
      ScriptValue width = doubleToValue(core, kWidthPx);
      for (const std::u16string& p : *paragraphs_) {
        ScriptValue text = stringToValue(core->internUtf16Chars(p.data(), int32_t(p.size())));
        ScriptValue element = make(abc_apilib::kClass_TextElement, {text, format});
        top->setPublicProperty(block, core->internLatin1Chars("content"), element);
        ScriptValue previous = kNullValue;
        for (;;) {
          ScriptValue line = call(block, "createTextLine", {previous, width});
          if (isNullValue(line)) break;
          ++lines;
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
struct Reference {
  PangoFontMap* map;
  PangoContext* context;
  PangoLayout* layout;
  std::vector<std::string> texts;
  explicit Reference(const std::vector<std::u16string>& paragraphs) {
    map = pango_ft2_font_map_new();
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
    context = pango_font_map_create_context(map);
    layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(description, kSizePx * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_width(layout, kWidthPx * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    for (const std::u16string& p : paragraphs) {
      gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(p.data()), long(p.size()), nullptr, nullptr,
                                    nullptr);
      texts.emplace_back(utf8);
      g_free(utf8);
    }
  }
  ~Reference() {
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
  }
  int64_t layOut() {
    int64_t lines = 0;
    for (const std::string& t : texts) {
      pango_layout_set_text(layout, t.c_str(), int(t.size()));
      lines += pango_layout_get_line_count(layout);
    }
    return lines;
  }
};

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
  static const std::vector<std::u16string> texts = paragraphs();
  static Engine engine(texts);
  const int64_t ours = engine.layOut();
#if QZ_HAVE_PANGO
  static Reference reference(texts);
  const int64_t theirs = reference.layOut();
  std::printf("mixed: %lld lines (TextBlock), %lld lines (Pango)\n", static_cast<long long>(ours),
              static_cast<long long>(theirs));
  if (std::llabs(ours - theirs) * 50 > theirs) {
    std::fprintf(stderr, "line counts differ by more than 2%%\n");
    return 1;
  }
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
