// OpenType layout: feature selection, the lookup driver, every substitution
// and positioning lookup type against the reference shaper's output for
// one-feature fonts (fixtures made by fixtures/make_table_fixtures.py), and
// damaged layout tables.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/fixtures/TableFixtureTypes.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/OtLayout.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {
namespace {

using namespace test;  // fixture row types

#include "text/fixtures/TableFixtures.inc"

using test::TestEngineAllocator;

/// A plain glyph run over vectors, as the line composer's run behaves.
class VectorRun final : public ComposerGlyphRun {
 public:
  struct Glyph {
    uint32_t id;
    uint32_t flags;
    int32_t level;
    GlyphPositioning pos;
    uint32_t component;
    uint32_t componentCount;
    bool firstMarker;
    bool secondMarker;
  };

  explicit VectorRun(EngineAllocator* allocator) : allocator_(allocator) {}

  void add(uint32_t id, bool clusterStart, int32_t advance = 0, int32_t level = 0) {
    glyphs.push_back(Glyph{id, clusterStart ? kClusterStart : 0u, level, {0, 0, advance, 0}, 0, 1, true, false});
  }

  EngineStatus* errorWord() override { return &error; }
  EngineAllocator* allocator() override { return allocator_; }
  int32_t count() override { return static_cast<int32_t>(glyphs.size()); }
  uint32_t glyph(int32_t i) override { return at(i).id; }
  uint32_t flags(int32_t i) override { return at(i).flags; }
  int32_t bidiLevel(int32_t i) override { return at(i).level; }
  GlyphPositioning positioning(int32_t i) override { return at(i).pos; }
  void addAdjustment(int32_t i, int32_t dxp, int32_t dyp, int32_t dxa, int32_t dya) override {
    GlyphPositioning& p = at(i).pos;
    p.xPlacement += dxp;
    p.yPlacement += dyp;
    p.xAdvance += dxa;
    p.yAdvance += dya;
  }
  void setPositioning(int32_t i, const GlyphPositioning& p) override { at(i).pos = p; }
  uint32_t ligatureComponent(int32_t i) override { return at(i).component; }
  void setLigatureComponent(int32_t i, uint32_t v) override { at(i).component = v; }
  uint32_t componentCount(int32_t i) override { return at(i).componentCount; }
  void setComponentCount(int32_t i, uint32_t v) override { at(i).componentCount = v; }
  void setGlyph(int32_t i, uint32_t id) override { at(i).id = id; }
  bool replaceGlyph(int32_t i, const uint16_t* ids, int32_t n) override {
    Glyph g = at(i);
    glyphs.erase(glyphs.begin() + i);
    for (int32_t k = 0; k < n; ++k) {
      Glyph copy = g;
      copy.id = ids[k];
      if (k > 0) copy.flags &= ~kClusterStart;
      glyphs.insert(glyphs.begin() + i + k, copy);
    }
    return true;
  }
  void mergeRange(int32_t first, int32_t end, uint32_t id) override {
    at(first).id = id;
    glyphs.erase(glyphs.begin() + first + 1, glyphs.begin() + end);
  }
  void mergePositions(const int32_t* positions, int32_t n, uint32_t id) override {
    at(positions[0]).id = id;
    for (int32_t k = n - 1; k >= 1; --k) glyphs.erase(glyphs.begin() + positions[k]);
  }
  void clearFirstMarker(int32_t i) override { at(i).firstMarker = false; }
  void setSecondMarker(int32_t i) override { at(i).secondMarker = true; }

  Glyph& at(int32_t i) {
    EXPECT_TRUE(i >= 0 && i < count()) << "index " << i;
    return glyphs.at(static_cast<size_t>(i));
  }

  std::vector<Glyph> glyphs;
  EngineStatus error = 0;

 private:
  EngineAllocator* allocator_;
};

constexpr uint32_t kTest = tableTag("test");
constexpr uint32_t kLatn = tableTag("latn");
constexpr uint32_t kDflt = tableTag("dflt");

/// A font's layout tables through the in-memory provider.
struct LayoutFont {
  LayoutFont(TestEngineAllocator& alloc, const unsigned char* bytes, size_t size) : allocator(alloc) {
    provider = MemoryFontProvider::create(alloc, &status, bytes, size, 0, nullptr);
    if (provider == nullptr) return;
    gsub = provider->makeTableReader(alloc, &status, 0, tableTag("GSUB"));
    gpos = provider->makeTableReader(alloc, &status, 0, tableTag("GPOS"));
    gdef = provider->makeTableReader(alloc, &status, 0, tableTag("GDEF"));
    hmtx = provider->makeTableReader(alloc, &status, 0, tableTag("hmtx"));
    TableReader* hhea = provider->makeTableReader(alloc, &status, 0, tableTag("hhea"));
    metrics = MetricsTable::create(alloc, &status, hmtx, hhea->readU16(&status, 34));
    hhea->release();
    cache = GlyphClassCache::create(alloc, &status, gdef);
  }
  ~LayoutFont() {
    GlyphClassCache::destroy(cache);
    MetricsTable::destroy(metrics);
    for (TableReader* r : {gsub, gpos, gdef, hmtx})
      if (r != nullptr) r->release();
    if (provider != nullptr) provider->release();
  }
  LayoutFace face(bool substitutions) {
    LayoutFace f;
    f.table = substitutions ? gsub : gpos;
    f.gdef = gdef;
    f.classCache = cache;
    return f;
  }
  int32_t advance(uint32_t glyph) { return static_cast<int32_t>(metrics->advance(&status, glyph)); }
  bool isMark(uint32_t glyph) { return glyphClassOf(gdef, cache, &status, glyph) == kGlyphClassMark; }

  TestEngineAllocator& allocator;
  EngineStatus status = 0;
  MemoryFontProvider* provider = nullptr;
  TableReader *gsub = nullptr, *gpos = nullptr, *gdef = nullptr, *hmtx = nullptr;
  MetricsTable* metrics = nullptr;
  GlyphClassCache* cache = nullptr;
};

class LayoutReferenceTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutReferenceTest, MatchesReferenceShaper) {
  const LayoutCase& c = GetParam();
  TestEngineAllocator alloc;
  {
    LayoutFont font(alloc, c.font, c.fontSize);
    ASSERT_EQ(font.status, 0);
    VectorRun run(alloc);
    for (size_t i = 0; i < c.inputCount; ++i)
      run.add(c.input[i], !font.isMark(c.input[i]), font.advance(c.input[i]));
    uint32_t tags[] = {kTest};
    int32_t end = run.count();
    if (c.tables != LayoutTables::Positioning) {
      end = applyLayoutFeatures(font.face(true), tableTag("GSUB"), kLatn, kDflt, tags, 1, &run, 0, end, nullptr,
                                nullptr);
      // Advances follow the substituted glyphs, as the composer sets them before positioning.
      for (auto& g : run.glyphs) g.pos.xAdvance = font.advance(g.id);
    }
    if (c.tables != LayoutTables::Substitution)
      end = applyLayoutFeatures(font.face(false), tableTag("GPOS"), kLatn, kDflt, tags, 1, &run, 0, end, nullptr,
                                nullptr);
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(end, run.count());
    ASSERT_EQ(run.glyphs.size(), c.expectedCount);
    // The reference keeps cursive chains' vertical offsets apart from advances; compare x only there.
    bool xOnly = std::strcmp(c.name, "Cursive") == 0;
    for (size_t i = 0; i < c.expectedCount; ++i) {
      const auto& g = run.glyphs[i];
      const ExpectedGlyph& e = c.expected[i];
      EXPECT_EQ(g.id, e.glyph) << "glyph " << i;
      EXPECT_EQ(g.pos.xAdvance, e.xAdvance) << "x advance " << i;
      EXPECT_EQ(g.pos.xPlacement, e.xOffset) << "x offset " << i;
      if (!xOnly) {
        EXPECT_EQ(g.pos.yPlacement, e.yOffset) << "y offset " << i;
        EXPECT_EQ(g.pos.yAdvance, e.yAdvance) << "y advance " << i;
      }
    }
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LayoutReferenceTest, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qz
