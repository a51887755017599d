// Scenes: (1) a 2,000-word paragraph in a 600-pixel word-wrapping field of
// one device font (DejaVu Sans, 12 pixels), laid out and drawn into a
// bitmap, against the same text laid out by the reference layout library
// at the same width and drawn into an image surface of its own; before
// timing both must break the text into the same number of lines within 2 %
// and draw the same ink within 10 %, no row of lines left blank.
// (2) 500 small labels of embedded-font text (DejaVu Sans made into a
// DefineFont3 by the SWF writer) set, laid out and drawn with advanced
// anti-aliasing per frame: every glyph's image through the font manager's
// caches (warm after the first frame); and the same labels laid out with
// pixel fitting through an advanced renderer. (3) Edits at the end of the
// paragraph (a typed character, a bold last word), each against the same
// edit laid out again from the first line.
// Ratios (ours / reference; below 1 is faster) are printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RunTimesReporter.h"
#include "render/bitmap/BitmapSurface.h"
#include "swf/FontTags.h"
#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"
#include "text/fields/TextRunRenderer.h"
#include "text/fonts/AdvancedText.h"
#include "text/fonts/DeviceSurfaceGraphics.h"
#include "text/fonts/DeviceTextRunRenderer.h"
#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/FontManager.h"
#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineContext.h"
#include "text/fonts/engine/FontCache.h"

#if QZ_HAVE_PANGO
#include <pango/pangocairo.h>
#endif

namespace {

using namespace qz;

constexpr int kWidth = 600;   // pixels
constexpr int kHeight = 2400;  // pixels: room for every line

// 2,000 words of 1 to 9 letters from one seeded generator, with commas and full stops.
std::string paragraph() {
  std::mt19937 random(2026);
  std::string text;
  for (int w = 0; w < 2000; ++w) {
    const int letters = 1 + int(random() % 9);
    for (int i = 0; i < letters; ++i) text.push_back(char('a' + random() % 26));
    const uint32_t r = random() % 20;
    text += r == 0 ? ". " : r == 1 ? ", " : " ";
  }
  text.pop_back();
  return text;
}

void* heapAllocate(EngineAllocator*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* heapReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }
void heapRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t heapSwitch(EngineAllocator*, int32_t index) { return engineSwitchValue(index); }
EngineAllocator gHeap{&heapAllocate, &heapReallocate, &heapRelease, &heapSwitch, nullptr};

// The device field: twips to pixels by 1/20, word wrap in 600 pixels.
struct DeviceScene {
  std::string text = paragraph();
  std::u16string units{text.begin(), text.end()};
  EngineStatus status = 0;
  DeviceTextServices services;
  TextFieldCore field;
  std::unique_ptr<bitmap::MemoryBitmapSurface> surface =
      bitmap::MemoryBitmapSurface::create(kWidth + 4, kHeight, bitmap::kFormatPremultiplied);
  DeviceScene() {
    services.engineFonts = FontCache::create(&gHeap, &status);
    field.swfVersion = 10;
    field.flags = TextFieldCore::kWordWrap | TextFieldCore::kMultiline | TextFieldCore::kReadOnly;
    FixedMatrix::set(field.deviceMatrix, 0, 0, 0.05, 0, 0, 0.05);
    FixedMatrix::toFloat(field.deviceMatrix);
    field.renderer = std::make_unique<DeviceTextRunRenderer>(&field, &services);
    field.newTextFormat.init("DejaVu Sans", -240, 0, 0xFF000000, 10);
    // 600 pixels of text rectangle: the bounds are 2 pixels wider on each side.
    field.bounds = SRECT{0, (kWidth + 4) * 20, 0, kHeight * 20};
  }
  // Sets the text, lays it out and draws it; the number of lines.
  int32_t run() {
    field.replaceAllUnits(units);
    field.updateLayout();
    if (!surface->lock(nullptr)) return 0;
    surface->clearRect(nullptr);
    {
      auto graphics = SurfaceGraphicsContext::create(surface.get());
      TextDrawTarget target;
      target.graphics = graphics.get();
      target.clip = graphics->clip();
      field.drawTextField(&target);
    }
    surface->unlock(false);
    return field.lineCount();
  }
};

DeviceScene& deviceScene() {
  static DeviceScene s;
  return s;
}

#if QZ_HAVE_PANGO
struct PangoScene {
  std::string text = paragraph();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth + 4, kHeight);
  cairo_t* cr = cairo_create(surface);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  PangoScene() { pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE); }
  ~PangoScene() {
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  int32_t run() {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, kWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 2, 2);
    pango_cairo_show_layout(cr, layout);
    const int32_t lines = pango_layout_get_line_count(layout);
    g_object_unref(layout);
    cairo_surface_flush(surface);
    return lines;
  }
};

PangoScene& pangoScene() {
  static PangoScene s;
  return s;
}
#endif

#if QZ_HAVE_PANGO
// Where each of our lines starts, in units of the text.
std::vector<int32_t> ourLineStarts(const TextFieldCore& field) {
  std::vector<int32_t> starts;
  int32_t at = 0;
  for (const auto& line : field.lines) {
    starts.push_back(at);
    at += line->count();
  }
  return starts;
}

std::vector<int32_t> referenceLineStarts(const std::string& text) {
  PangoLayout* layout = pango_cairo_create_layout(pangoScene().cr);
  pango_layout_set_font_description(layout, pangoScene().font);
  pango_layout_set_width(layout, kWidth * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  std::vector<int32_t> starts;  // the text is ASCII: bytes are units
  for (GSList* l = pango_layout_get_lines_readonly(layout); l != nullptr; l = l->next)
    starts.push_back(static_cast<PangoLayoutLine*>(l->data)->start_index);
  g_object_unref(layout);
  return starts;
}

// The alpha summed over a drawn surface, and how many of its rows of lines (the inked height cut into `lines`
// bands) have no ink: what each side drew.
struct Ink {
  double total = 0;
  int emptyRows = 0;
};
Ink inkOf(const uint8_t* pixels, int stride, int lines) {
  std::vector<double> rows(kHeight, 0);
  int first = kHeight, last = -1;
  for (int y = 0; y < kHeight; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(pixels + int64_t(y) * stride);
    for (int x = 0; x < kWidth + 4; ++x) rows[size_t(y)] += row[x] >> 24;
    if (rows[size_t(y)] > 0) first = std::min(first, y), last = y;
  }
  Ink ink;
  if (last < 0) return {0, lines};
  const double band = double(last + 1 - first) / std::max(lines, 1);
  for (int line = 0; line < lines; ++line) {
    double sum = 0;
    for (int y = first + int(line * band); y < first + int((line + 1) * band); ++y) sum += rows[size_t(y)];
    ink.total += sum;
    ink.emptyRows += sum == 0;
  }
  return ink;
}
#endif

// Both sides' lines: their counts within 2 %, and what they drew: the ink of the whole paragraph within 10 % and
// no row of lines left blank. Where each line starts is printed up to the first that differs (every later line
// follows from it); the two round glyph advances differently, so the lines part a little way in.
bool linesAgree() {
  static int agreed = -1;
  if (agreed >= 0) return agreed == 1;
  const int32_t ours = deviceScene().run();
#if QZ_HAVE_PANGO
  const int32_t theirs = pangoScene().run();
  const std::vector<int32_t> a = ourLineStarts(deviceScene().field), b = referenceLineStarts(deviceScene().text);
  size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  const size_t total = b.size();
  DeviceScene& scene = deviceScene();
  if (!scene.surface->lock(nullptr)) return false;
  const Ink oursInk = inkOf(scene.surface->pixels(), scene.surface->stride(), ours);
  scene.surface->unlock(true);
  cairo_surface_t* cs = pangoScene().surface;
  const Ink theirInk = inkOf(cairo_image_surface_get_data(cs), cairo_image_surface_get_stride(cs), theirs);
  const bool agree = ours > 0 && std::abs(ours - theirs) <= std::max(1, theirs / 50) &&
                     std::fabs(oursInk.total - theirInk.total) <= 0.1 * theirInk.total && oursInk.emptyRows == 0 &&
                     theirInk.emptyRows == 0;
  std::printf("paragraph: %d lines ours, %d the reference's; %zu of %zu lines start where the reference's do (before "
              "the first difference); ink %.0f ours, %.0f the reference's\n", ours, theirs, same, total,
              oursInk.total, theirInk.total);
  if (!agree) std::fprintf(stderr, "the paragraph's lines differ from the reference's\n");
#else
  const bool agree = ours > 0;
#endif
  agreed = agree ? 1 : 0;
  return agree;
}

void BM_DeviceParagraph(benchmark::State& state) {
  if (!linesAgree()) {
    state.SkipWithError("the lines or their ink differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(deviceScene().run());
}
BENCHMARK(BM_DeviceParagraph)->Unit(benchmark::kMillisecond);

#if QZ_HAVE_PANGO
void BM_ReferenceParagraph(benchmark::State& state) {
  if (!linesAgree()) {
    state.SkipWithError("the lines or their ink differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(pangoScene().run());
}
BENCHMARK(BM_ReferenceParagraph)->Unit(benchmark::kMillisecond);
#endif

// ---- Edits at the end of the paragraph ------------------------------------------------------

// The device paragraph laid out once; each step types a character at its end
// and takes it back, or makes its last word bold and plain again. The peer
// makes the same edit and lays the whole field out again from its first line.
struct EditScene {
  DeviceScene scene;
  TextFieldCore& field = scene.field;
  int32_t lines = 0;
  EditScene() {
    field.replaceAllUnits(scene.units);
    field.updateLayout();
    lines = field.lineCount();
  }
  void whole() {
    field.invalidateMetrics();
    field.relayoutFrom(0, 0);
  }
  int32_t type(bool fromFirstLine) {
    const char16_t c = u'x';
    field.selectionStart = field.selectionEnd = field.textLength;
    field.insertChars(&c, 1, true);
    if (fromFirstLine) whole();
    const int32_t n = field.lineCount();
    field.deleteRange(field.textLength - 1, field.textLength);
    if (fromFirstLine) whole();
    return n;
  }
  int32_t format(bool fromFirstLine) {
    const int64_t end = field.textLength;
    const int64_t begin = int64_t(scene.units.rfind(u' ')) + 1;
    TextFormatRecord r;
    r.mask = TextFormatRecord::kBold;
    r.bold = true;
    r.applyToRange(field, begin, end, false);
    if (fromFirstLine) whole();
    const int32_t n = field.lineCount();
    r.bold = false;
    r.applyToRange(field, begin, end, false);
    if (fromFirstLine) whole();
    return n;
  }
  // Both ways give the same lines, and the field is back where it started.
  bool agree() {
    std::vector<std::u16string> partial, full;
    auto text = [this](std::vector<std::u16string>& out) {
      out.clear();
      for (const auto& line : field.lines) {
        std::u16string s;
        for (const CharRecord& c : line->chars) s.push_back(char16_t(c.code));
        out.push_back(s);
      }
    };
    const char16_t c = u'x';
    field.selectionStart = field.selectionEnd = field.textLength;
    field.insertChars(&c, 1, true);
    text(partial);
    whole();
    text(full);
    field.deleteRange(field.textLength - 1, field.textLength);
    const bool ok = partial == full && type(false) == type(true) && format(false) == format(true) &&
                    field.lineCount() == lines;
    if (!ok) std::fprintf(stderr, "partial and whole layouts differ\n");
    return ok;
  }
};

EditScene& editScene() {
  static EditScene s;
  return s;
}

void BM_TypeAtEnd(benchmark::State& state) {
  if (!editScene().agree()) {
    state.SkipWithError("the layouts differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(editScene().type(false));
}
BENCHMARK(BM_TypeAtEnd)->Unit(benchmark::kMicrosecond);

void BM_TypeAtEndFromFirstLine(benchmark::State& state) {
  if (!editScene().agree()) {
    state.SkipWithError("the layouts differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(editScene().type(true));
}
BENCHMARK(BM_TypeAtEndFromFirstLine)->Unit(benchmark::kMicrosecond);

void BM_FormatLastWord(benchmark::State& state) {
  if (!editScene().agree()) {
    state.SkipWithError("the layouts differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(editScene().format(false));
}
BENCHMARK(BM_FormatLastWord)->Unit(benchmark::kMicrosecond);

void BM_FormatLastWordFromFirstLine(benchmark::State& state) {
  if (!editScene().agree()) {
    state.SkipWithError("the layouts differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(editScene().format(true));
}
BENCHMARK(BM_FormatLastWordFromFirstLine)->Unit(benchmark::kMicrosecond);

// ---- 500 labels in an embedded font -----------------------------------------------------------

struct LabelScene {
  swf::FontSource source = swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
  std::vector<uint8_t> body;
  EmbeddedFont font;
  FontManager manager{10};
  std::vector<std::unique_ptr<TextFieldCore>> fields;
  DeviceTextServices services;

  // The glyphs a field's drawing pass leaves, each drawn as its image at 20 pixels per point.
  struct ImageSink final : TextGlyphSink {
    FontManager* manager = nullptr;
    int64_t ink = 0;
    void glyph(const Glyph& g) override {
      GlyphImageRequest r;
      r.font = g.embedded;
      r.code = g.code;
      r.draw.x = float(g.x) / 20;
      r.draw.y = float(g.y) / 20;
      r.draw.pointSize = float(g.size) / 20;
      r.draw.gridFit = 1;
      PlacedGlyphImage placed = glyphImage(*manager, r);
      if (!placed.image) return;
      ink += placed.image->width * placed.image->height;
      placed.image->release();
    }
    void fillRect(const SRECT&, uint32_t) override {}
    void strokeRect(const SRECT&, uint32_t) override {}
    void line(int32_t, int32_t, int32_t, int32_t, uint32_t) override {}
  };

  LabelScene() {
    swf::FontTagOptions options;
    body = swf::defineFontBody(1, source, options);
    const size_t at = 5 + body[4];
    font.tagCode = 75;
    font.flags = body[2];
    font.glyphCount = uint16_t(body[at] | body[at + 1] << 8);
    font.glyphData = body.data() + at + 2;
    font.glyphDataLength = uint32_t(body.size() - at - 2);
    gFont = &font;
    TextRunRenderer::setEmbeddedFontLookup(
        [](const TextFieldCore&, const ECharFormat&, int32_t) { return EmbeddedFontRef{gFont, gFont}; });
    for (int i = 0; i < 500; ++i) {
      auto f = std::make_unique<TextFieldCore>();
      f->swfVersion = 10;
      f->flags = TextFieldCore::kUseOutlines | TextFieldCore::kReadOnly;
      f->autoSize = 1;
      f->renderer = std::make_unique<DeviceTextRunRenderer>(f.get(), &services);
      f->newTextFormat.init("DejaVu Sans", -(200 + 40 * (i % 5)), 0, 0xFF000000, 10);
      f->bounds = SRECT{0, 2000, 0, 400};
      fields.push_back(std::move(f));
    }
  }
  // The advanced renderer of the labels when they lay out with pixel fitting:
  // the glyphs' placements at 20 pixels per point, as the display side's.
  struct PixelFitter final : AdvancedTextRenderer {
    FontManager* manager = nullptr;
    int32_t fit = 1;
    int32_t gridFit() const override { return fit; }
    void setGridFit(int32_t to) override { fit = to; }
    bool drawGlyph(EmbeddedFont& font, uint32_t code, int32_t size, double penX, double* reference, double* fitted,
                   double* offsetTwips) override {
      GlyphImageRequest r;
      r.font = &font;
      r.code = code;
      r.draw.x = std::rint(8 * float(penX / 20)) / 8;
      r.draw.pointSize = std::rint(float(size) / 5) / 4;
      r.draw.gridFit = 1;
      GlyphFit g;
      if (!glyphFit(*manager, r, &g)) return false;
      *reference = g.reference;
      *fitted = g.fitted;
      *offsetTwips = g.offset * 20;
      return true;
    }
  };
  // Every label lays out through the fitter from now on (zones measured from the outlines).
  void fitToPixels() {
    manager.automaticZones = true;
    for (auto& f : fields) {
      auto fitter = std::make_unique<PixelFitter>();
      fitter->manager = &manager;
      f->advancedRenderer = std::move(fitter);
      f->useAdvancedRenderer = true;
    }
  }
  int64_t frame(int32_t n) {
    ImageSink sink;
    sink.manager = &manager;
    TextDrawTarget target;
    target.glyphs = &sink;
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string label = std::to_string(3 + int(i % 7)) + " + " + std::to_string(n % 10) + " = " +
                                std::to_string(3 + int(i % 7) + n % 10);
      fields[i]->replaceAllUnits(std::u16string(label.begin(), label.end()));
      fields[i]->updateLayout();
      fields[i]->drawTextField(&target);
    }
    return sink.ink;
  }
  static EmbeddedFont* gFont;
};
EmbeddedFont* LabelScene::gFont = nullptr;

void BM_EmbeddedLabels(benchmark::State& state) {
  static LabelScene s;
  int32_t n = 0;
  if (s.frame(n++) <= 0) {
    state.SkipWithError("no glyphs drawn");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.frame(n++));
}
BENCHMARK(BM_EmbeddedLabels)->Unit(benchmark::kMillisecond);

// The same labels laid out and drawn through a pixel-fitting advanced renderer.
void BM_EmbeddedLabelsFitted(benchmark::State& state) {
  static LabelScene s;
  static const bool fitted = (s.fitToPixels(), true);
  (void)fitted;
  int32_t n = 0;
  if (s.frame(n++) <= 0) {
    state.SkipWithError("no glyphs drawn");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.frame(n++));
}
BENCHMARK(BM_EmbeddedLabelsFitted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.time("BM_DeviceParagraph"), theirs = reporter.time("BM_ReferenceParagraph");
  if (ours > 0 && theirs > 0) std::printf("paragraph, ours / reference (Pango and cairo): %.2f\n", ours / theirs);
  benchmark::Shutdown();
  return 0;
}
