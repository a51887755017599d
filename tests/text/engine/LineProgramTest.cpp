// The line drawing program and the visual-order walk: the delta coding of
// the recorder (glyph ids in the opcode, unchanged state left out, predicted
// cluster edges), replay equal to the walk it was recorded from, bidi order,
// ligature carets, zero-width clusters, failures and release; and composed
// lines of real fonts drawn through the font engine's glyph rasteriser into
// PNG files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/PngEncoder.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/GlyphRun.h"
#include "render/raster/RenderContext.h"
#include "support/text/EngineTestSupport.h"
#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineComposer.h"
#include "text/engine/LinePolicies.h"
#include "text/engine/LineProgram.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/GlyphScaler.h"

namespace qz::textengine {
namespace {

using test::TestEngineAllocator;
using namespace GlyphBits;

constexpr int32_t kUnit = 2048;  // one pixel

// Every report as a line of text, for comparing walks and replays.
struct EventSink {
  LineSink sink{glyph, graphic, begin, end, mark, cluster, this};
  std::vector<std::string> events;
  static EventSink* of(LineSink* s) { return static_cast<EventSink*>(s->context); }
  static void add(LineSink* s, const std::string& e) { of(s)->events.push_back(e); }
  static void glyph(LineSink* s, EngineFont* font, uint32_t id, uint32_t size, const GlyphStyle* style, int32_t x,
                    int32_t y, int32_t rotation) {
    std::ostringstream o;
    o << "glyph " << id << " font " << font << " size " << size << " colour " << (style ? style->colour : 0)
      << " at " << x << "," << y << " r" << rotation;
    add(s, o.str());
  }
  static void graphic(LineSink* s, uint64_t code, const GlyphStyle*, int32_t x, int32_t y, int32_t rotation) {
    add(s, "graphic " + std::to_string(code) + " at " + std::to_string(x) + "," + std::to_string(y) + " r" +
               std::to_string(rotation));
  }
  static int64_t begin(LineSink* s, uint64_t code, int32_t x, int32_t y, int32_t, int32_t ascent, int32_t descent) {
    add(s, "begin " + std::to_string(code) + " at " + std::to_string(x) + "," + std::to_string(y) + " " +
               std::to_string(ascent) + " " + std::to_string(descent));
    return 0;
  }
  static void end(LineSink* s, int64_t) { add(s, "end"); }
  static void mark(LineSink* s, int32_t flag) { add(s, "mark " + std::to_string(flag)); }
  static void cluster(LineSink* s, int32_t l, int32_t c, int32_t r, int32_t d, int32_t e, int32_t f, int32_t g,
                      int32_t h) {
    std::ostringstream o;
    o << "cluster " << l << " " << c << " " << r << " | " << d << " " << e << " " << f << " " << g << " " << h;
    add(s, o.str());
  }
  std::vector<std::string> only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : events)
      if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
  }
};

// A run of shaped glyphs made by hand: one entry per character of `text`,
// glyph id = code point, the given advance, level per character from
// `levels` (digits; empty: all 0), every entry a cluster and word start.
struct ProgramFixture : ::testing::Test {
  TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  void TearDown() override {
    GlyphRun::destroy(run);
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
  void make(std::u16string_view text, const std::string& levels = "", int32_t advance = 10 * kUnit) {
    GlyphRun::destroy(run);
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, 0);
    const bool rtl = !levels.empty() && levels[0] == '1' && levels.find('0') == std::string::npos;
    for (int32_t i = 0; i < run->count; ++i) {
      GlyphEntry& e = run->entries[i];
      e.flags = (e.flags & ~kKindMask) | kKindGlyph;
      const uint32_t level = levels.empty() ? 0u : static_cast<uint32_t>(levels[static_cast<size_t>(i)] - '0');
      e.flags = (e.flags & ~(kLevelMask | kRightToLeft)) | (level << kLevelShift) | (rtl ? kRightToLeft : 0u);
      e.advance = e.nominalAdvance = advance;
      e.pointSize = 12 * kUnit;
    }
    for (int32_t i = 0; i <= run->count; ++i) run->charMap[i].position |= kAtomBoundary | kWordBoundary;
  }
  LineProgram* record() { return recordLine(run, 0, run->count, run->count, nullptr); }
  std::vector<uint8_t> ops(const LineProgram* p) const { return std::vector<uint8_t>(p->ops, p->ops + p->opCount); }
};

TEST_F(ProgramFixture, GlyphIdsUpTo236LiveInTheOpcode) {
  make(u"ab");
  run->entries[0].glyph = 236;
  run->entries[1].glyph = 237;
  LineProgram* p = record();
  std::vector<uint8_t> o = ops(p);
  EXPECT_NE(std::find(o.begin(), o.end(), 255), o.end());
  auto at = std::find(o.begin(), o.end(), 18);
  ASSERT_NE(at, o.end());
  EventSink replay;
  playLine(p, &replay.sink);
  ASSERT_EQ(replay.only("glyph").size(), 2u);
  EXPECT_EQ(replay.only("glyph")[0].substr(0, 10), "glyph 236 ");
  EXPECT_EQ(replay.only("glyph")[1].substr(0, 10), "glyph 237 ");
  releaseLine(allocator, p);
}

TEST_F(ProgramFixture, UnchangedStateCostsNothing) {
  // One cluster of one glyph against one of two glyphs of the same font, size, y, rotation and style: the
  // second glyph adds exactly one opcode and one operand.
  make(u"a");
  LineProgram* one = record();
  make(u"ab");
  run->charMap[1].position &= ~(kAtomBoundary | kWordBoundary);
  LineProgram* two = record();
  EXPECT_EQ(two->opCount - one->opCount, 1);
  EXPECT_EQ(two->operandCount - one->operandCount, 1);
  releaseLine(allocator, one);
  releaseLine(allocator, two);
  // A style that differs only in its colour is a new copy.
  make(u"ab");
  run->entries[1].style.colour = 0xFF00FF00;
  LineProgram* styled = record();
  std::vector<uint8_t> o = ops(styled);
  EXPECT_EQ(std::count(o.begin(), o.end(), 5), 2);
  releaseLine(allocator, styled);
}

TEST_F(ProgramFixture, PredictedClustersCostTwoOpcodes) {
  make(u"abc");
  LineProgram* p = record();
  std::vector<uint8_t> o = ops(p);
  // The last cluster: its left edge is the previous right edge, its center the midpoint, its caret indexes and
  // word flags follow the previous ones: only the new right edge and the report.
  ASSERT_GE(o.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(o.end() - 4, o.end()), (std::vector<uint8_t>{16, 8, 15, 0}));
  EventSink replay;
  playLine(p, &replay.sink);
  EXPECT_EQ(replay.only("cluster"),
            (std::vector<std::string>{"cluster 0 10240 20480 | 0 1 1 1 0", "cluster 20480 30720 40960 | 1 2 1 1 0",
                                      "cluster 40960 51200 61440 | 2 3 1 1 0"}));
  releaseLine(allocator, p);
  // An empty line is opcode 0 alone.
  LineProgram* empty = recordLine(run, 1, 1, 1, nullptr);
  EXPECT_EQ(ops(empty), std::vector<uint8_t>{0});
  releaseLine(allocator, empty);
}

TEST_F(ProgramFixture, ReplayReportsWhatTheWalkReported) {
  struct Row {
    const char* name;
    std::u16string text;
    std::string levels;
  };
  const Row rows[] = {
      {"latin", u"Hello, world", ""},
      {"hebrew in latin", u"abc\u05D0\u05D1\u05D2 d", "0001110"},
      {"right to left paragraph", u"\u05D0\u05D1 12 \u05D2", "1112211"},
      {"digits two levels up", u"ab12cd", "002200"},
  };
  for (const Row& r : rows) {
    make(r.text, r.levels);
    run->entries[2].style.colour = 0x80FF0000;
    GlyphRun::setSpaceBefore(run, 1, 3 * kUnit);
    EventSink walked;
    walkLine(run, 0, run->count - 1, run->count, &walked.sink);
    LineProgram* p = recordLine(run, 0, run->count - 1, run->count, nullptr);
    EventSink replayed;
    playLine(p, &replayed.sink);
    EXPECT_EQ(replayed.events, walked.events) << r.name;
    releaseLine(allocator, p);
  }
}

TEST_F(ProgramFixture, LatinThenHebrewInVisualOrder) {
  make(u"abc\u05D0\u05D1\u05D2", "000111");
  EventSink sink;
  walkLine(run, 0, run->count, run->count, &sink.sink);
  std::vector<std::string> glyphs;
  for (const std::string& g : sink.only("glyph")) glyphs.push_back(g.substr(6, g.find(' ', 6) - 6));
  EXPECT_EQ(glyphs, (std::vector<std::string>{"97", "98", "99", "1490", "1489", "1488"}));
  // Carets: the Hebrew clusters have their logical end on the left.
  std::vector<std::string> clusters = sink.only("cluster");
  ASSERT_EQ(clusters.size(), 6u);
  EXPECT_EQ(clusters[3], "cluster 61440 71680 81920 | 6 5 1 1 1");
  EXPECT_EQ(clusters[5], "cluster 102400 112640 122880 | 4 3 1 1 1");
  // A right-to-left paragraph puts its trailing space on the left.
  make(u"\u05D0\u05D1 ", "111");
  EventSink rtl;
  walkLine(run, 0, 2, 3, &rtl.sink);
  ASSERT_EQ(rtl.only("glyph").size(), 3u);
  EXPECT_EQ(rtl.only("glyph")[0].substr(0, 9), "glyph 32 ") << rtl.only("glyph")[0];
  EXPECT_NE(rtl.only("glyph")[0].find("at -20480,0"), std::string::npos) << rtl.only("glyph")[0];
  EXPECT_NE(run->entries[2].flags & kTrailing, 0u);
  EXPECT_EQ(run->entries[1].flags & kTrailing, 0u);
}

TEST_F(ProgramFixture, LigaturesSplitIntoOneClusterPerComponent) {
  // An "fi" ligature: one glyph entry standing for two characters.
  make(u"fix");
  GlyphRun::ligate(run, 0, 2, 0xFB01);
  ASSERT_EQ(run->count, 2);
  run->entries[0].advance = run->entries[0].nominalAdvance = 20 * kUnit;
  EventSink sink;
  walkLine(run, 0, run->count, run->count, &sink.sink);
  // Without carets in the font the nominal span is divided evenly; a mark 1 separates the components.
  EXPECT_EQ(sink.only("cluster"),
            (std::vector<std::string>{"cluster 0 10240 20480 | 0 1 1 1 0", "cluster 20480 30720 40960 | 1 2 1 1 0",
                                      "cluster 40960 51200 61440 | 2 3 1 1 0"}));
  EXPECT_EQ(sink.only("mark 1").size(), 1u);
  EXPECT_EQ(sink.only("glyph").size(), 2u);
}

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// DejaVu Sans with its GDEF replaced by one whose ligature caret list gives
// `glyph` one caret at `caret` font units (no installed font has carets).
std::vector<uint8_t> withOneLigatureCaret(const std::vector<uint8_t>& font, uint32_t glyph, int32_t caret) {
  qz::test::SfntBuilder builder(be32(font, 0));
  const uint32_t count = (uint32_t(font[4]) << 8) | font[5];
  for (uint32_t k = 0; k < count; ++k) {
    const size_t record = 12 + 16 * size_t{k};
    std::string tag(reinterpret_cast<const char*>(&font[record]), 4);
    const uint32_t offset = be32(font, record + 8), length = be32(font, record + 12);
    builder.table(tag, std::vector<uint8_t>(font.begin() + offset, font.begin() + offset + length));
  }
  qz::test::BytesWriter gdef;
  gdef.u32(0x00010000).u16(0).u16(0).u16(12).u16(0);  // header: only the ligature caret list, at 12
  gdef.u16(14).u16(1).u16(6);                        // list: coverage at +14, one ligature glyph at +6
  gdef.u16(1).u16(4);                                // the glyph: one caret value at +4
  gdef.u16(1).s16(caret);                            // caret value format 1
  gdef.u16(1).u16(1).u16(glyph);                     // coverage format 1: the glyph
  builder.table("GDEF", gdef.bytes());
  return builder.build();
}

TEST_F(ProgramFixture, LigatureCaretsComeFromTheFont) {
  std::vector<uint8_t> original = qz::test::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (original.empty()) GTEST_SKIP() << "no DejaVu Sans";
  EngineStatus status = 0;
  MemoryFontProvider* probe =
      MemoryFontProvider::create(allocator, &status, original.data(), original.size(), 1, nullptr);
  EngineFont* plain = EngineFont::create(allocator, &status, probe, 0, nullptr);
  const uint32_t fi = glyphForChar(&status, plain, 0xFB01);
  const uint32_t units = unitsPerEm(plain);
  EngineFont::destroy(plain);
  probe->release();
  ASSERT_NE(fi, 0u);
  std::vector<uint8_t> bytes = withOneLigatureCaret(original, fi, 700);
  MemoryFontProvider* provider = MemoryFontProvider::create(allocator, &status, bytes.data(), bytes.size(), 1, nullptr);
  EngineFont* font = EngineFont::create(allocator, &status, provider, 0, nullptr);
  ASSERT_NE(font, nullptr);
  int32_t carets[2] = {};
  ASSERT_EQ(ligatureCarets(&status, font, fi, carets, 2), 1);
  make(u"fi");
  GlyphRun::ligate(run, 0, 2, fi);
  run->entries[0].attachment2 = font;
  run->entries[0].advance = run->entries[0].nominalAdvance = 20 * kUnit;
  EventSink sink;
  walkLine(run, 0, run->count, run->count, &sink.sink);
  const int32_t split = static_cast<int32_t>(int64_t{700} * run->entries[0].pointSize / units);
  EXPECT_EQ(sink.only("cluster"), (std::vector<std::string>{
                                      "cluster 0 " + std::to_string(split / 2) + " " + std::to_string(split) +
                                          " | 0 1 1 1 0",
                                      "cluster " + std::to_string(split) + " " +
                                          std::to_string((split + 20 * kUnit) / 2) + " " +
                                          std::to_string(20 * kUnit) + " | 1 2 1 1 0"}));
  GlyphRun::destroy(run);
  run = nullptr;
  EngineFont::destroy(font);
  provider->release();
}

TEST_F(ProgramFixture, ZeroWidthClustersSitAtTheBoundary) {
  // A joiner replaced by shaping: a cluster of no width between two letters.
  make(u"a\u200Db");
  run->entries[1].advance = run->entries[1].nominalAdvance = 0;
  EventSink sink;
  walkLine(run, 0, run->count, run->count, &sink.sink);
  EXPECT_EQ(sink.only("cluster"),
            (std::vector<std::string>{"cluster 0 10240 20480 | 0 1 1 1 0", "cluster 20480 20480 20480 | 1 2 1 1 0",
                                      "cluster 20480 30720 40960 | 2 3 1 1 0"}));
  // Two clusters with a gap between their boxes meet halfway.
  make(u"ab");
  GlyphRun::setPlacement(run, 1, 4 * kUnit, 0, 10 * kUnit, 0);
  GlyphRun::setNominalPlacement(run, 1, 0, 10 * kUnit);
  EventSink gap;
  walkLine(run, 0, run->count, run->count, &gap.sink);
  EXPECT_EQ(gap.only("cluster"),
            (std::vector<std::string>{"cluster 0 10240 24576 | 0 1 1 1 0", "cluster 24576 38912 49152 | 1 2 1 1 0"}));
  // A mark squeezed by justification pulls the pen back over its cluster's box, past the whole of the next,
  // narrow, cluster: the two meet inside both boxes, never with a left edge past the right.
  make(u"a\u0301b", "", 12 * kUnit);
  run->charMap[1].position &= ~kAtomBoundary;
  run->entries[1].advance = run->entries[1].nominalAdvance = 0;
  run->entries[1].spaceAfter = -3 * kUnit;
  run->entries[2].advance = run->entries[2].nominalAdvance = kUnit / 2;
  EventSink squeezed;
  walkLine(run, 0, run->count, run->count, &squeezed.sink);
  EXPECT_EQ(squeezed.only("cluster"),
            (std::vector<std::string>{"cluster 0 12288 19456 | 0 2 1 1 0", "cluster 19456 19456 19456 | 2 3 1 1 0"}));
}

TEST_F(ProgramFixture, RecordingFailuresLoseValuesButNeverTheEnd) {
  make(u"abcdefgh", "00001111");
  for (int32_t i = 0; i < run->count; ++i) run->entries[i].style.colour = static_cast<uint32_t>(i & 2);
  for (int64_t n = 0; n < 14; ++n) {
    allocator.failAfter(n);
    LineProgram* p = record();
    allocator.failAfter(-1);
    if (p == nullptr) {
      EXPECT_EQ(run->error & 0xFF, 1u) << n;
    } else {
      if (p->opCount > 0) {
        EXPECT_EQ(p->ops[p->opCount - 1], 0) << n;
      }
      EventSink replay;
      playLine(p, &replay.sink);
      releaseLine(allocator, p);
    }
    run->error = 0;
  }
}

// --- Composed lines of real fonts, drawn -------------------------------------

// A page drawn through the CPU rasteriser: every glyph the font engine's
// scaler renders becomes a coverage image of one glyph-run fill, painted
// over white when the page is written.
struct Page {
  int32_t width, height;
  std::vector<std::vector<uint8_t>> images;  ///< Owned coverage, rows top-down.
  ::qz::GlyphRun glyphs;
  Page(int32_t w, int32_t h) : width(w), height(h) {}
  void addCoverage(int32_t x0, int32_t y0, int32_t w, int32_t h, std::vector<uint8_t> rows, uint32_t argb) {
    images.push_back(std::move(rows));
    ::qz::GlyphEntry g;
    g.x0 = x0;
    g.y0 = y0;
    g.argb = argb;
    g.image.format = ::qz::GlyphImage::kCoverage;
    g.image.width = w;
    g.image.height = h;
    g.image.stride = w;
    g.image.data = images.back().data();
    glyphs.glyphs.push_back(g);
  }
  void rule(int32_t x0, int32_t y0, int32_t w, int32_t h, uint32_t argb) {
    addCoverage(x0, y0, w, h, std::vector<uint8_t>(static_cast<size_t>(w * h), 255), argb);
  }
  bool write(const std::string& path) {
    // Images are referenced by pointer: fix them once every image is in.
    for (size_t i = 0; i < glyphs.glyphs.size(); ++i) glyphs.glyphs[i].image.data = images[i].data();
    auto surface = CpuBitmapSurface::create(width, height, kPixelPremultiplied32);
    if (!surface) return false;
    surface->fill(0xFFFFFFFF);
    RenderContext context;
    context.setTarget(surface.get(), nullptr, 4);
    FillStyle text;
    setGlyphRunFill(text, &glyphs, false);
    EdgeRecord box[2];
    if (!glyphRunEdges(glyphs, &text, 4, box) || !context.addEdges(box)) return false;
    context.paint();
    PngEncodeSource source;
    source.firstPixel = static_cast<const uint8_t*>(surface->pixels());
    source.stride = surface->stride();
    source.width = static_cast<uint32_t>(width);
    source.height = static_cast<uint32_t>(height);
    source.format = PngEncodeSource::kPremultiplied;
    std::vector<uint8_t> bytes;
    ByteVectorSink sink(&bytes);
    if (!PngEncoder::encode(source, sink, PngEncoder::Compression::Fast)) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
  }
};

// Replays a line onto the page at a baseline, glyph by glyph through the scaler.
struct PageSink {
  LineSink sink{glyph, nullptr, nullptr, nullptr, nullptr, cluster, this};
  EngineAllocator* allocator;
  Page* page;
  int32_t originX = 0, baseline = 0;
  std::map<EngineFont*, GlyphScaler*> scalers;
  EngineGlyphBitmap bitmap{};
  int32_t glyphsDrawn = 0, inked = 0;
  PageSink(EngineAllocator* a, Page* p) : allocator(a), page(p) {}
  ~PageSink() {
    for (auto& [font, scaler] : scalers) destroyGlyphScaler(scaler);
    allocator->release(allocator, bitmap.buffer);
  }
  static void glyph(LineSink* s, EngineFont* font, uint32_t id, uint32_t size, const GlyphStyle* style, int32_t x,
                    int32_t y, int32_t) {
    auto* self = static_cast<PageSink*>(s->context);
    GlyphScaler*& scaler = self->scalers[font];
    EngineStatus status = 0;
    if (scaler == nullptr) scaler = createGlyphScaler(self->allocator, &status, font, self->allocator, kRenderGray, 0);
    if (scaler == nullptr) return;
    // Pixels per em in 16.16 from the 21.11 size; the pen's fraction as the translation.
    const Fixed ppem = static_cast<Fixed>(static_cast<int64_t>(size) * 32);
    const int64_t penX = static_cast<int64_t>(self->originX) * kUnit + x;
    const int32_t whole = static_cast<int32_t>(penX >> 11);
    const Fixed fraction = static_cast<Fixed>((penX & 2047) * 32);
    getGlyphBitmap(scaler, &status, id, GlyphTransform{ppem, 0, 0, ppem, fraction, 0}, &self->bitmap);
    if (status != 0 || self->bitmap.width <= 0 || self->bitmap.height <= 0) return;
    ++self->glyphsDrawn;
    const EngineGlyphBitmap& b = self->bitmap;
    // The scaler's rows run bottom-up from its bottom row; the page's top-down.
    std::vector<uint8_t> rows(static_cast<size_t>(b.width * b.height));
    for (int32_t row = 0; row < b.height; ++row) {
      for (int32_t col = 0; col < b.width; ++col) {
        const uint8_t v = b.buffer[static_cast<size_t>(row) * static_cast<size_t>(b.stride) + static_cast<size_t>(col)];
        rows[static_cast<size_t>((b.height - 1 - row) * b.width + col)] = v;
        if (v != 0) ++self->inked;
      }
    }
    const int32_t top = self->baseline + (y >> 11) - (b.bottom + b.height);
    const uint32_t colour = style != nullptr && style->colour != 0 ? style->colour : 0xFF000000;
    self->page->addCoverage(whole + b.left, top, b.width, b.height, std::move(rows), colour);
  }
  // Cluster edges as light ticks under the baseline.
  static void cluster(LineSink* s, int32_t l, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    auto* self = static_cast<PageSink*>(s->context);
    self->page->rule(self->originX + (l >> 11), self->baseline + 4, 1, 3, 0xFFA0A0A0);
  }
};

struct DrawnParagraph {
  const char* name;
  const char* font;
  std::u16string text;
  int32_t widthPx;
  int32_t justification;
  int32_t baseLevel;
  bool eastAsian = false;
};

std::string outputFolder() {
  const char* dir = std::getenv("TEST_UNDECLARED_OUTPUTS_DIR");
  return dir != nullptr ? dir : ".";
}

class DrawnLines : public ::testing::TestWithParam<DrawnParagraph> {};

void PrintTo(const DrawnParagraph& p, std::ostream* out) { *out << p.name; }

TEST_P(DrawnLines, ComposedRecordedAndReplayedOntoAPage) {
  const DrawnParagraph& c = GetParam();
  TestEngineAllocator allocator;
  std::vector<uint8_t> bytes = qz::test::readFileBytes(c.font);
  if (bytes.empty()) GTEST_SKIP() << "no " << c.font;
  EngineStatus status = 0;
  MemoryFontProvider* provider = MemoryFontProvider::create(allocator, &status, bytes.data(), bytes.size(), 1, nullptr);
  EngineFont* font = EngineFont::create(allocator, &status, provider, 0, nullptr);
  ASSERT_NE(font, nullptr);
  uint32_t error = 0;
  LinePolicy* policy = c.eastAsian ? makeEastAsianLinePolicy(allocator, &error, c.justification, {})
                                   : makeSpaceLinePolicy(allocator, &error, c.justification, SpaceJustifierSettings{});
  GlyphRun* run = GlyphRun::create(allocator, &error, c.baseLevel);
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(c.text.data()), 0, static_cast<int32_t>(c.text.size()),
                       decodeUtf16, 0);
  for (int32_t i = 0; i < run->count; ++i) {
    run->entries[i].attachment2 = font;
    run->entries[i].pointSize = 18 * kUnit;
  }
  analyzeBreaks(run, 0, run->count, policy);
  analyseParagraphs(run, 0, run->count);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  ASSERT_EQ(run->error, 0u);

  const int32_t margin = 10, lineHeight = 26;
  Page page(c.widthPx + 2 * margin, 12 * lineHeight);
  auto sinkOwner = std::make_unique<PageSink>(allocator, &page);  // its scalers go before the font
  PageSink& sink = *sinkOwner;
  int32_t lines = 0;
  for (int32_t start = 0; start < run->count && lines < 12; ++lines) {
    LineBreakResult r;
    fillLine(run, start, run->count, c.widthPx * kUnit, 1, 0, policy, nullptr, nullptr, nullptr, &r);
    ASSERT_GT(r.nextStart, start);
    if (c.justification == 1 && r.nextStart < run->count) {
      EXPECT_EQ(r.justifiedWidth, c.widthPx * kUnit) << lines;
    }
    LineProgram* program = recordLine(run, start, r.visibleEnd, r.nextStart, nullptr);
    ASSERT_NE(program, nullptr);
    // The margin of the line: right-to-left lines are set against the right edge.
    const int32_t width = r.justifiedWidth >> 11;
    sink.originX = c.baseLevel == 1 ? margin + c.widthPx - width : margin;
    sink.baseline = margin + lineHeight * lines + 18;
    page.rule(margin - 2, sink.baseline - 18, 1, 24, 0xFF6080C0);
    page.rule(margin + c.widthPx + 1, sink.baseline - 18, 1, 24, 0xFF6080C0);
    playLine(program, &sink.sink);
    releaseLine(allocator, program);
    start = r.nextStart;
  }
  EXPECT_EQ(run->error, 0u);
  EXPECT_GT(lines, 1);
  EXPECT_GT(sink.glyphsDrawn, 20);
  EXPECT_GT(sink.inked, sink.glyphsDrawn * 10);
  std::string path = outputFolder() + "/text_engine_lines_" + c.name + ".png";
  EXPECT_TRUE(page.write(path)) << path;
  GlyphRun::destroy(run);
  releaseLinePolicy(policy);
  sinkOwner.reset();
  EngineFont::destroy(font);
  provider->release();
}

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, DrawnLines,
    ::testing::Values(
        DrawnParagraph{"latin_justified", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       u"A composed line is walked once in visual order and recorded as a compact program of "
                       u"opcodes, which is replayed whenever the line is drawn. Justified lines stretch their "
                       u"spaces to the width; the last line keeps its natural width.",
                       320, 1, 0},
        DrawnParagraph{"hebrew_mixed", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD abc 123 \u05D0\u05D1\u05D2 "
                       u"\u05D3\u05D4\u05D5 (\u05D6\u05D7) \u05D8\u05D9\u05DA \u05DB\u05DC\u05DD "
                       u"\u05DE\u05DF \u05E0\u05E1\u05E2 \u05E3\u05E4\u05E5",
                       200, 0, 1},
        // Persian words with non-joiners in a left-to-right paragraph: each word reads as one right-to-left run.
        DrawnParagraph{"persian_nonjoiners_in_latin", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       u"We read \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 and "
                       u"\u06A9\u062A\u0627\u0628\u200C\u0647\u0627 here, then "
                       u"\u0646\u0627\u0645\u0647\u200C\u0627\u06CC again and "
                       u"\u0645\u06CC\u200C\u0631\u0648\u0645 last.",
                       200, 0, 0},
        // Soft-hyphenated words of a right-to-left paragraph, Hebrew and Latin.
        DrawnParagraph{"hebrew_soft_hyphens", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       u"\u05DE\u05D7\u00AD\u05E9\u05D1 \u05E9\u05DC\u00AD\u05D5\u05DD "
                       u"com\u00ADputer \u05EA\u05D5\u05DB\u00AD\u05E0\u05D9\u05EA "
                       u"\u05E2\u05D5\u00AD\u05DC\u05DD \u05D1\u05D9\u00AD\u05EA \u05E1\u05E4\u00AD\u05E8",
                       200, 0, 1},
        // Thai has no spaces between words: its lines end between dictionary words.
        DrawnParagraph{"thai_words", "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
                       u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E40\u0E1B\u0E47\u0E19\u0E20\u0E32"
                       u"\u0E29\u0E32\u0E17\u0E35\u0E48\u0E44\u0E21\u0E48\u0E21\u0E35\u0E01\u0E32\u0E23"
                       u"\u0E40\u0E27\u0E49\u0E19\u0E27\u0E23\u0E23\u0E04\u0E23\u0E30\u0E2B\u0E27\u0E48"
                       u"\u0E32\u0E07\u0E04\u0E33\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31"
                       u"\u0E1A\u0E22\u0E34\u0E19\u0E14\u0E35\u0E15\u0E49\u0E2D\u0E19\u0E23\u0E31\u0E1A",
                       160, 0, 0},
        DrawnParagraph{"japanese", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                       u"\u6587\u5B57\u306E\u5E45\u3092\u6E2C\u308A\u3001\u884C\u306E\u7D42\u308F\u308A\u3092"
                       u"\u6C7A\u3081\u307E\u3059\u3002\u300C\u53E5\u8AAD\u70B9\u300D\u306F\u884C\u982D\u306B"
                       u"\u6765\u307E\u305B\u3093\u3002",
                       200, 0, 0},
        DrawnParagraph{"japanese_justified", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                       u"\u6587\u5B57\u306E\u5E45\u3092\u6E2C\u308A\u3001\u884C\u306E\u7D42\u308F\u308A\u3092"
                       u"\u6C7A\u3081\u307E\u3059\u3002\u300C\u53E5\u8AAD\u70B9\u300D\u306F\u884C\u982D\u306B"
                       u"\u6765\u307E\u305B\u3093\u3002\u30AB\u30BF\u30AB\u30CA\uFF08\u4F8B\uFF09\u3068\u3072"
                       u"\u3089\u304C\u306A\u3001\u305D\u3057\u3066\u6F22\u5B57\u3002",
                       200, 1, 0, true}),
    [](const ::testing::TestParamInfo<DrawnParagraph>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::textengine
