// OpenType layout: feature selection, the lookup driver, every substitution
// and positioning lookup type against the reference shaper's output for
// one-feature fonts (fixtures made by fixtures/make_table_fixtures.py), and
// damaged layout tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "support/text/VectorGlyphRun.h"
#include "text/fixtures/TableFixtureTypes.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphClass.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/OtLayout.h"
#include "text/fonts/engine/TableReader.h"
#include "text/fonts/engine/internal/OtLayoutContext.h"

#ifdef QZ_HAVE_HARFBUZZ
#include <hb.h>
#endif

namespace qz {
namespace {

using namespace test;  // fixture row types

#include "text/fixtures/TableFixtures.inc"

using test::TestEngineAllocator;

constexpr uint32_t kStart = ComposerGlyphRun::kClusterStart;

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
    destroyLookupSequenceCache(sequences);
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
    f.sequences = &sequences;
    f.cacheAllocator = allocator;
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
  LookupSequenceCache* sequences = nullptr;  ///< With the lookups' glyph filters, kept across runs.
};

class LayoutReferenceTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutReferenceTest, MatchesReferenceShaper) {
  const LayoutCase& c = GetParam();
  TestEngineAllocator alloc;
  {
    LayoutFont font(alloc, c.font, c.fontSize);
    ASSERT_EQ(font.status, 0);
    VectorGlyphRun run(alloc);
    for (size_t i = 0; i < c.inputCount; ++i)
      run.add(c.input[i], font.isMark(c.input[i]) ? 0 : kStart, font.advance(c.input[i]));
    uint32_t tags[] = {kTest};
    int32_t end = run.count();
    if (c.tables != LayoutTables::Positioning) {
      end =
          applyLayoutFeatures(font.face(true), tableTag("GSUB"), kLatn, kDflt, tags, 1, &run, 0, end, nullptr, nullptr);
      // Advances follow the substituted glyphs, as the composer sets them before positioning.
      for (auto& g : run.glyphs()) g.pos.xAdvance = font.advance(g.id);
    }
    if (c.tables != LayoutTables::Substitution)
      end = applyLayoutFeatures(font.face(false), tableTag("GPOS"), kLatn, kDflt, tags, 1, &run, 0, end, nullptr,
                                nullptr);
    EXPECT_EQ(run.error(), 0);
    EXPECT_EQ(end, run.count());
    ASSERT_EQ(run.glyphs().size(), c.expectedCount);
    // The reference keeps cursive chains' vertical offsets apart from advances; compare x only there.
    bool xOnly = std::strcmp(c.name, "Cursive") == 0;
    for (size_t i = 0; i < c.expectedCount; ++i) {
      const auto& g = run.glyphs()[i];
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

// ---- Hand-built layout tables for the driver's rules ----

struct LangSpec {
  const char* tag;
  std::vector<uint16_t> features;
};
struct ScriptSpec {
  const char* tag;
  std::vector<uint16_t> defaultFeatures;
  std::vector<LangSpec> languages;
};
struct FeatureSpec {
  const char* tag;
  std::vector<uint16_t> lookups;
};
struct LookupSpec {
  uint16_t type;
  uint16_t flags;
  std::vector<std::vector<uint8_t>> subtables;
  /// When given, the lookup's subtable list: indices into `subtables`, which may repeat.
  std::vector<uint16_t> order = {};
};

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
void put16(std::vector<uint8_t>& out, size_t at, size_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}

/// A `GSUB`/`GPOS` table from its script, feature and lookup lists.
std::vector<uint8_t> layoutTable(const std::vector<ScriptSpec>& scripts, const std::vector<FeatureSpec>& features,
                                 const std::vector<LookupSpec>& lookups) {
  std::vector<uint8_t> out;
  append(out, test::BytesWriter().u32(0x00010000).u16(0).u16(0).u16(0).bytes());
  // Script list.
  size_t scriptList = out.size();
  put16(out, 4, scriptList);
  append(out, test::BytesWriter().u16(static_cast<uint32_t>(scripts.size())).bytes());
  size_t records = out.size();
  for (auto& sc : scripts) append(out, test::BytesWriter().tag(sc.tag).u16(0).bytes());
  auto langSys = [&](const std::vector<uint16_t>& f) {
    test::BytesWriter w;
    w.u16(0).u16(0xFFFF).u16(static_cast<uint32_t>(f.size()));
    for (uint16_t i : f) w.u16(i);
    return w.bytes();
  };
  for (size_t i = 0; i < scripts.size(); ++i) {
    size_t script = out.size();
    put16(out, records + 6 * i + 4, script - scriptList);
    append(out, test::BytesWriter().u16(0).u16(static_cast<uint32_t>(scripts[i].languages.size())).bytes());
    size_t langRecords = out.size();
    for (auto& l : scripts[i].languages) append(out, test::BytesWriter().tag(l.tag).u16(0).bytes());
    put16(out, script, out.size() - script);
    append(out, langSys(scripts[i].defaultFeatures));
    for (size_t j = 0; j < scripts[i].languages.size(); ++j) {
      put16(out, langRecords + 6 * j + 4, out.size() - script);
      append(out, langSys(scripts[i].languages[j].features));
    }
  }
  // Feature list.
  size_t featureList = out.size();
  put16(out, 6, featureList);
  append(out, test::BytesWriter().u16(static_cast<uint32_t>(features.size())).bytes());
  size_t featureRecords = out.size();
  for (auto& f : features) append(out, test::BytesWriter().tag(f.tag).u16(0).bytes());
  for (size_t i = 0; i < features.size(); ++i) {
    put16(out, featureRecords + 6 * i + 4, out.size() - featureList);
    test::BytesWriter w;
    w.u16(0).u16(static_cast<uint32_t>(features[i].lookups.size()));
    for (uint16_t l : features[i].lookups) w.u16(l);
    append(out, w.bytes());
  }
  // Lookup list.
  size_t lookupList = out.size();
  put16(out, 8, lookupList);
  append(out, test::BytesWriter().u16(static_cast<uint32_t>(lookups.size())).zeros(2 * lookups.size()).bytes());
  for (size_t i = 0; i < lookups.size(); ++i) {
    size_t lookup = out.size();
    put16(out, lookupList + 2 + 2 * i, lookup - lookupList);
    const LookupSpec& l = lookups[i];
    const size_t listed = l.order.empty() ? l.subtables.size() : l.order.size();
    append(out, test::BytesWriter()
                    .u16(l.type)
                    .u16(l.flags)
                    .u16(static_cast<uint32_t>(listed))
                    .zeros(2 * listed)
                    .bytes());
    if (l.flags & 0x10) append(out, test::BytesWriter().u16(0).bytes());
    std::vector<size_t> at;
    for (size_t j = 0; j < l.subtables.size(); ++j) {
      at.push_back(out.size() - lookup);
      append(out, l.subtables[j]);
    }
    for (size_t j = 0; j < listed; ++j) put16(out, lookup + 6 + 2 * j, at[l.order.empty() ? j : l.order[j]]);
  }
  return out;
}

/// Single substitution format 2 over ascending glyphs.
std::vector<uint8_t> singleSubst(const std::vector<std::pair<uint16_t, uint16_t>>& map) {
  test::BytesWriter w;
  uint32_t n = static_cast<uint32_t>(map.size());
  w.u16(2).u16(6 + 2 * n).u16(n);
  for (auto& [from, to] : map) w.u16(to);
  w.u16(1).u16(n);
  for (auto& [from, to] : map) w.u16(from);
  return w.bytes();
}

/// Context substitution format 3: one input coverage per glyph and lookup records.
std::vector<uint8_t> contextFormat3(const std::vector<uint16_t>& inputs,
                                    const std::vector<std::pair<uint16_t, uint16_t>>& records) {
  test::BytesWriter w;
  uint32_t n = static_cast<uint32_t>(inputs.size());
  uint32_t coverages = 6 + 2 * n + 4 * static_cast<uint32_t>(records.size());
  w.u16(3).u16(n).u16(static_cast<uint32_t>(records.size()));
  for (uint32_t i = 0; i < n; ++i) w.u16(coverages + 6 * i);
  for (auto& [seq, lookup] : records) w.u16(seq).u16(lookup);
  for (uint16_t g : inputs) w.u16(1).u16(1).u16(g);
  return w.bytes();
}

struct FilterLog {
  std::vector<std::vector<int32_t>> requests;
  int32_t answer = 1;
};

int32_t logFilter(void* context, ComposerGlyphRun*, const int32_t*, int32_t, const int32_t* requests, int32_t count) {
  auto* log = static_cast<FilterLog*>(context);
  log->requests.emplace_back(requests, requests + count);
  return log->answer;
}

struct HandRun {
  HandRun(TestEngineAllocator& alloc, const std::vector<uint8_t>& table, std::vector<uint16_t> glyphs)
      : bytes(table), run(alloc) {
    reader = makeMemoryTableReader(alloc, &status, bytes.data(), static_cast<int64_t>(bytes.size()));
    for (uint16_t g : glyphs) run.add(g, kStart, 500);
  }
  ~HandRun() { reader->release(); }
  int32_t apply(std::vector<uint32_t> tags, uint32_t script = kLatn, uint32_t language = kDflt,
                FilterLog* log = nullptr, bool truetype = false, uint32_t table = tableTag("GSUB")) {
    LayoutFace face;
    face.table = reader;
    face.gdef = gdef;
    face.hasGlyphLocations = truetype;
    return applyLayoutFeatures(face, table, script, language, tags.data(), static_cast<int32_t>(tags.size()), &run, 0,
                               run.count(), log != nullptr ? logFilter : nullptr, log);
  }
  std::vector<uint32_t> ids() {
    std::vector<uint32_t> out;
    for (auto& g : run.glyphs()) out.push_back(g.id);
    return out;
  }

  std::vector<uint8_t> bytes;
  EngineStatus status = 0;
  TableReader* reader = nullptr;
  TableReader* gdef = nullptr;  ///< The caller's.
  VectorGlyphRun run;
};

constexpr uint32_t kLiga = tableTag("liga");
constexpr uint32_t kCcmp = tableTag("ccmp");
constexpr uint32_t kClig = tableTag("clig");

TEST(LayoutDriverTest, LookupsRunInIndexOrderOnceEach) {
  TestEngineAllocator alloc;
  std::vector<LookupSpec> lookups;
  for (int i = 0; i < 6; ++i) lookups.push_back({1, 0, {singleSubst({{uint16_t(100 + i), uint16_t(101 + i)}})}});
  lookups[2] = {1, 0, {singleSubst({{10, 11}})}};
  lookups[5] = {1, 0, {singleSubst({{11, 12}})}};
  auto table = layoutTable({{"latn", {0, 1, 2}, {}}}, {{"liga", {5}}, {"ccmp", {2}}, {"clig", {5}}}, lookups);
  {
    // 'liga' (lookup 5) is requested before 'ccmp' (lookup 2): lookup 2 still runs first.
    HandRun r(alloc, table, {10});
    r.apply({kLiga, kCcmp});
    EXPECT_EQ(r.ids(), (std::vector<uint32_t>{12}));
    EXPECT_EQ(r.run.error(), 0);
  }
  {
    // Two features sharing lookup 5 run it once, the filter seeing both request indices.
    HandRun r(alloc, table, {11});
    FilterLog log;
    r.apply({kLiga, kClig}, kLatn, kDflt, &log);
    EXPECT_EQ(r.ids(), (std::vector<uint32_t>{12}));
    EXPECT_EQ(log.requests, (std::vector<std::vector<int32_t>>{{0, 1}}));
  }
  {
    // A veto leaves the glyph alone.
    HandRun r(alloc, table, {11});
    FilterLog log;
    log.answer = 0;
    r.apply({kLiga}, kLatn, kDflt, &log);
    EXPECT_EQ(r.ids(), (std::vector<uint32_t>{11}));
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

TEST(LayoutDriverTest, ScriptAndLanguageFallbacks) {
  TestEngineAllocator alloc;
  std::vector<LookupSpec> lookups = {
      {1, 0, {singleSubst({{10, 20}})}}, {1, 0, {singleSubst({{10, 30}})}}, {1, 0, {singleSubst({{10, 40}})}}};
  auto table = layoutTable({{"DFLT", {2}, {}}, {"latn", {0}, {{"TRK ", {1}}}}},
                           {{"liga", {0}}, {"liga", {1}}, {"liga", {2}}}, lookups);
  auto run = [&](uint32_t script, uint32_t language) {
    HandRun r(alloc, table, {10});
    r.apply({kLiga}, script, language);
    return r.ids()[0];
  };
  EXPECT_EQ(run(kLatn, tableTag("TRK ")), 30u);
  EXPECT_EQ(run(kLatn, tableTag("DEU ")), 20u);  // absent language: the script's default
  EXPECT_EQ(run(kLatn, kDflt), 20u);
  EXPECT_EQ(run(tableTag("cyrl"), kDflt), 40u);  // absent script: 'DFLT'
  EngineStatus status = 0;
  HandRun r(alloc, table, {10});
  EXPECT_TRUE(layoutHasScript(&status, r.reader, kLatn));
  EXPECT_FALSE(layoutHasScript(&status, r.reader, tableTag("cyrl")));  // no fallback here
  LayoutFace face;
  face.table = r.reader;
  uint32_t liga[] = {kLiga}, none[] = {tableTag("smcp")};
  EXPECT_TRUE(layoutHasFeatures(alloc, &status, face, tableTag("GSUB"), kLatn, kDflt, liga, 1));
  EXPECT_FALSE(layoutHasFeatures(alloc, &status, face, tableTag("GSUB"), kLatn, kDflt, none, 1));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(layoutHasFeatures(alloc, &status, face, tableTag("kern"), kLatn, kDflt, liga, 1));
  EXPECT_EQ(engineStatusKind(status), kEngineBadArgument);
  status = 0;
  EXPECT_FALSE(layoutHasFeatures(alloc, &status, face, tableTag("GSUB"), kLatn, kDflt, liga, 0));
  EXPECT_EQ(engineStatusKind(status), kEngineBadArgument);
}

TEST(LayoutDriverTest, VerticalFallbackOnlyForTrueTypeOutlines) {
  TestEngineAllocator alloc;
  auto table = layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}, {"vert", {1}}},
                           {{1, 0, {singleSubst({{10, 20}})}}, {1, 0, {singleSubst({{11, 21}})}}});
  HandRun truetype(alloc, table, {10, 11});
  truetype.apply({tableTag("vert")}, kLatn, kDflt, nullptr, true);
  EXPECT_EQ(truetype.ids(), (std::vector<uint32_t>{10, 21}));
  HandRun cff(alloc, table, {10, 11});
  cff.apply({tableTag("vert")}, kLatn, kDflt, nullptr, false);
  EXPECT_EQ(cff.ids(), (std::vector<uint32_t>{10, 11}));
}

TEST(LayoutDriverTest, DamagedLookupsFailAloneAndCleanly) {
  TestEngineAllocator alloc;
  {
    // A reverse chaining lookup is unsupported (kind 4); the next lookup still runs.
    test::BytesWriter reverse;
    reverse.u16(1).u16(4).u16(0).u16(0).u16(1).u16(1).u16(10);
    auto table = layoutTable({{"latn", {0}, {}}}, {{"liga", {0, 1}}},
                             {{8, 0, {reverse.bytes()}}, {1, 0, {singleSubst({{10, 20}})}}});
    HandRun r(alloc, table, {10, 10});
    r.apply({kLiga});
    EXPECT_EQ(r.ids(), (std::vector<uint32_t>{20, 20}));
    EXPECT_EQ(engineStatusKind(r.run.error()), kEngineUnsupported);
  }
  {
    // A context lookup that calls itself: the nesting stops with a status, no deep recursion.
    auto table =
        layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {{5, 0, {contextFormat3({10, 10}, {{0, 0}, {1, 0}})}}});
    HandRun r(alloc, table, std::vector<uint16_t>(40, 10));
    r.apply({kLiga});
    EXPECT_EQ(engineStatusKind(r.run.error()), kEngineBadFontData);
    EXPECT_EQ(r.run.count(), 40);
  }
  {
    // Multiple substitution into nothing, and a context rule with no input glyphs.
    test::BytesWriter multiple;
    multiple.u16(1).u16(8).u16(1).u16(14).u16(1).u16(1).u16(10).u16(0);
    auto table = layoutTable({{"latn", {0, 1}, {}}}, {{"liga", {0}}, {"clig", {1}}},
                             {{2, 0, {multiple.bytes()}}, {5, 0, {contextFormat3({}, {})}}});
    HandRun r(alloc, table, {10, 11});
    r.apply({kLiga});
    EXPECT_EQ(r.ids(), (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(engineStatusKind(r.run.error()), kEngineBadFontData);
    HandRun c(alloc, table, {10, 11});
    c.apply({kClig});
    EXPECT_EQ(engineStatusKind(c.run.error()), kEngineBadFontData);
  }
  {
    // Multiple substitution lengthens the run and continues after the new glyphs.
    test::BytesWriter multiple;
    multiple.u16(1).u16(8).u16(1).u16(14).u16(1).u16(1).u16(10).u16(3).u16(1).u16(2).u16(3);
    auto table = layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {{2, 0, {multiple.bytes()}}});
    HandRun r(alloc, table, {5, 6, 7, 8, 10, 10});
    EXPECT_EQ(r.apply({kLiga}), 10);
    EXPECT_EQ(r.ids(), (std::vector<uint32_t>{5, 6, 7, 8, 1, 2, 3, 1, 2, 3}));
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// The fixture case of that name; null when there is none.
const LayoutCase* layoutCase(const char* name) {
  for (const auto& c : kLayoutCases) {
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

TEST(LayoutDriverTest, RightToLeftAttachments) {
  struct Rtl {
    const char* name;
    const ExpectedGlyph* expected;
    size_t count;
    bool xOnly;  ///< The reference chains cursive cross-stream offsets apart from advances.
  } cases[] = {{"Cursive", kLayoutCursiveRtlExpected, std::size(kLayoutCursiveRtlExpected), true},
               {"MarkToBase", kLayoutMarkToBaseRtlExpected, std::size(kLayoutMarkToBaseRtlExpected), false}};
  for (const Rtl& rtl : cases) {
    const LayoutCase* c = layoutCase(rtl.name);
    ASSERT_NE(c, nullptr);
    TestEngineAllocator alloc;
    LayoutFont font(alloc, c->font, c->fontSize);
    VectorGlyphRun run(alloc);
    for (size_t i = 0; i < c->inputCount; ++i)
      run.add(c->input[i], font.isMark(c->input[i]) ? 0 : kStart, font.advance(c->input[i]), 1);
    uint32_t tags[] = {kTest};
    applyLayoutFeatures(font.face(false), tableTag("GPOS"), tableTag("arab"), kDflt, tags, 1, &run, 0, run.count(),
                        nullptr, nullptr);
    ASSERT_EQ(run.glyphs().size(), rtl.count);
    for (size_t i = 0; i < run.glyphs().size(); ++i) {
      EXPECT_EQ(run.glyphs()[i].pos.xAdvance, rtl.expected[i].xAdvance) << rtl.name << " " << i;
      EXPECT_EQ(run.glyphs()[i].pos.xPlacement, rtl.expected[i].xOffset) << rtl.name << " " << i;
      if (!rtl.xOnly) {
        EXPECT_EQ(run.glyphs()[i].pos.yPlacement, rtl.expected[i].yOffset) << rtl.name << " " << i;
      }
    }
  }
}

TEST(LayoutDriverTest, MarkFilteringSetWithoutSetsIgnoresEveryMark) {
  TestEngineAllocator alloc;
  // GDEF 1.0 (no mark glyph sets): glyphs 10-11 base, 30 mark.
  test::BytesWriter gdef;
  gdef.u32(0x00010000).u16(12).u16(0).u16(0).u16(0);
  gdef.u16(2).u16(2).u16(10).u16(11).u16(1).u16(30).u16(30).u16(3);
  std::vector<uint8_t> gdefBytes = gdef.bytes();
  EngineStatus status = 0;
  TableReader* gdefReader =
      makeMemoryTableReader(alloc, &status, gdefBytes.data(), static_cast<int64_t>(gdefBytes.size()));
  // Ligature 10 11 -> 50 under UseMarkFilteringSet 0.
  test::BytesWriter ligature;
  ligature.u16(1).u16(18).u16(1).u16(8).u16(1).u16(4).u16(50).u16(2).u16(11).u16(1).u16(1).u16(10);
  auto table = layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {{4, 0x10, {ligature.bytes()}}});
  {
    HandRun r(alloc, table, {10, 30, 11});
    r.gdef = gdefReader;
    r.apply({kLiga});
    EXPECT_EQ(r.ids(), (std::vector<uint32_t>{50, 30}));
    EXPECT_EQ(r.run.error(), 0);
  }
  gdefReader->release();
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// A mark filtering set whose coverage the lookup finds once: intact, the set of an unknown format, fewer sets
// than the index, its coverage beyond the table or of an unknown format, the table cut short. The shortcuts on
// and off give the same glyphs and error words.
TEST(LayoutDriverTest, MarkFilteringSetFoundOnceAnswersAsThePlainPath) {
  TestEngineAllocator alloc;
  // GDEF 1.2: glyphs 10-11 base, 30-31 marks; set 0 holds 31.
  test::BytesWriter gdef;
  gdef.u32(0x00010002).u16(14).u16(0).u16(0).u16(0).u16(30);
  gdef.u16(2).u16(2).u16(10).u16(11).u16(1).u16(30).u16(31).u16(3);
  gdef.u16(1).u16(1).u32(8).u16(1).u16(1).u16(31);
  const std::vector<uint8_t> intact = gdef.bytes();
  test::BytesWriter ligature;
  ligature.u16(1).u16(18).u16(1).u16(8).u16(1).u16(4).u16(50).u16(2).u16(11).u16(1).u16(1).u16(10);
  auto table = layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {{4, 0x10, {ligature.bytes()}}});
  struct Damage {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;  ///< Written at `at`; empty: the table ends at `at`.
  };
  const Damage damages[] = {{"intact", 0, {0, 1}},           {"set format", 30, {0, 2}},
                            {"no set 0", 32, {0, 0}},         {"coverage beyond", 34, {0, 0, 3, 232}},
                            {"coverage format", 38, {0, 9}}, {"cut short", 34, {}}};
  for (const Damage& d : damages) {
    std::vector<uint8_t> bytes = intact;
    if (d.bytes.empty()) bytes.resize(d.at);
    for (size_t k = 0; k < d.bytes.size(); ++k) bytes[d.at + k] = d.bytes[k];
    EngineStatus status = 0;
    TableReader* gdefReader = makeMemoryTableReader(alloc, &status, bytes.data(), static_cast<int64_t>(bytes.size()));
    for (uint16_t mark : {30, 31}) {
      std::vector<uint32_t> ids[2];
      EngineStatus errors[2] = {};
      for (int shortcuts = 0; shortcuts < 2; ++shortcuts) {
        gLayoutShortcuts = shortcuts != 0;
        HandRun r(alloc, table, {10, mark, 11});
        r.gdef = gdefReader;
        r.apply({kLiga});
        gLayoutShortcuts = true;
        ids[shortcuts] = r.ids();
        errors[shortcuts] = r.run.error();
      }
      EXPECT_EQ(ids[0], ids[1]) << d.what << ", mark " << mark;
      EXPECT_EQ(errors[0], errors[1]) << d.what << ", mark " << mark;
      if (std::string(d.what) == "intact") {
        // A mark outside the set is skipped; one inside it stops the ligature.
        EXPECT_EQ(ids[1], mark == 30 ? (std::vector<uint32_t>{50, 30}) : (std::vector<uint32_t>{10, 31, 11}));
        EXPECT_EQ(errors[1], 0);
      }
    }
    gdefReader->release();
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// Format 2 of a class definition or a coverage: its records of a first glyph, a last and a class or start index.
std::vector<uint8_t> rangeRecords(const std::vector<std::array<uint16_t, 3>>& records) {
  test::BytesWriter w;
  w.u16(2).u16(static_cast<uint16_t>(records.size()));
  for (const auto& r : records) w.u16(r[0]).u16(r[1]).u16(r[2]);
  return w.bytes();
}

// `parts` one after the other.
std::vector<uint8_t> concatenated(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// What the "liga" feature of `table` makes of `glyphs`, with `gdef`: on the plain path where `kept` is null, else as
// a font keeping its lookup sequences and filters in `*kept`.
struct LigaResult {
  std::vector<uint32_t> ids;
  EngineStatus error = 0;
};
LigaResult applyLiga(TestEngineAllocator& alloc, TableReader* table, TableReader* gdef, LookupSequenceCache** kept,
                     const std::vector<uint16_t>& glyphs) {
  LayoutFace face;
  face.table = table;
  face.gdef = gdef;
  if (kept != nullptr) face.sequences = kept, face.cacheAllocator = alloc;
  VectorGlyphRun run(alloc);
  for (uint16_t id : glyphs) run.add(id, kStart, 500);
  gLayoutShortcuts = kept != nullptr;
  const uint32_t tags[] = {kLiga};
  applyLayoutFeatures(face, tableTag("GSUB"), kLatn, kDflt, tags, 1, &run, 0, run.count(), nullptr, nullptr);
  gLayoutShortcuts = true;
  LigaResult out;
  for (const auto& glyph : run.glyphs()) out.ids.push_back(glyph.id);
  out.error = run.error();
  return out;
}

// A font's class tables give each glyph the class the search of its definition gives, or are not made: ranges in
// order, a plain array, ranges out of order or overlapping (whose search answers differently from a fill range by
// range), a reversed range, a class beyond a byte; for the glyph classes (a ligature skipping marks) and for the
// mark attachment classes (one skipping marks not of type 1). The font's run and the plain path form the same
// ligatures over each glyph 20-29.
TEST(LayoutDriverTest, ClassTablesAnswerAsTheSearch) {
  auto array = [](uint16_t start, std::vector<uint16_t> classes) {
    test::BytesWriter w;
    w.u16(1).u16(start).u16(static_cast<uint16_t>(classes.size()));
    for (uint16_t c : classes) w.u16(c);
    return w.bytes();
  };
  struct Definition {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // 3 is a mark, 1 a base in the glyph classes; 1 the attachment type the lookup keeps.
  const Definition definitions[] = {
      {"in order", rangeRecords({{20, 22, 3}, {24, 25, 1}, {27, 27, 3}})},
      {"out of order", rangeRecords({{27, 29, 3}, {20, 22, 1}, {23, 25, 3}})},  // the search finds no class for 27-29
      {"overlapping", rangeRecords({{20, 28, 3}, {22, 23, 1}, {25, 26, 1}})},   // nor for 24 and 27-28
      {"reversed", rangeRecords({{20, 22, 3}, {26, 24, 3}, {27, 28, 3}})},
      {"wide class", rangeRecords({{20, 22, 3}, {23, 23, 300}, {24, 28, 3}})},
      {"array", array(20, {3, 0, 3, 1, 3, 0, 3, 3})},
  };
  test::BytesWriter ligature;  // 10 11 -> 50
  ligature.u16(1).u16(18).u16(1).u16(8).u16(1).u16(4).u16(50).u16(2).u16(11).u16(1).u16(1).u16(10);
  TestEngineAllocator alloc;
  for (bool attachment : {false, true}) {
    const uint16_t flags = attachment ? 0x100 : 0x8;  // marks not of type 1, or every mark
    auto table = layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {{4, flags, {ligature.bytes()}}});
    for (const Definition& d : definitions) {
      // GDEF 1.0: the glyph class definition at 12; with `attachment` every glyph 20-29 a mark and the mark attachment
      // class definition after it.
      const std::vector<uint8_t> marks = rangeRecords({{20, 29, 3}});
      const std::vector<uint8_t>& glyphClasses = attachment ? marks : d.bytes;
      test::BytesWriter gdef;
      gdef.u32(0x00010000).u16(12).u16(0).u16(0).u16(attachment ? static_cast<uint16_t>(12 + marks.size()) : 0);
      const std::vector<uint8_t> bytes =
          concatenated({gdef.bytes(), glyphClasses, attachment ? d.bytes : std::vector<uint8_t>{}});
      EngineStatus status = 0;
      TableReader* gdefReader = makeMemoryTableReader(alloc, &status, bytes.data(), static_cast<int64_t>(bytes.size()));
      HandRun r(alloc, table, {});
      for (uint16_t g = 20; g < 30; ++g) {
        const std::string what = std::string(d.what) + (attachment ? ", attachment classes" : ", glyph classes") +
                                 ", glyph " + std::to_string(g);
        LookupSequenceCache* kept = nullptr;
        const LigaResult plain = applyLiga(alloc, r.reader, gdefReader, nullptr, {10, g, 11});
        const LigaResult font = applyLiga(alloc, r.reader, gdefReader, &kept, {10, g, 11});
        destroyLookupSequenceCache(kept);
        EXPECT_EQ(plain.ids, font.ids) << what;
        EXPECT_EQ(plain.error, font.error) << what;
        if (std::string(d.what) == "in order") {
          // Skipped (a mark, or a mark not of type 1) only where the definition says so.
          const bool skipped = attachment ? !(g >= 24 && g <= 25) : g <= 22 || g == 27;
          EXPECT_EQ(plain.ids, skipped ? (std::vector<uint32_t>{50, g}) : (std::vector<uint32_t>{10, g, 11})) << what;
        }
      }
      gdefReader->release();
    }
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// A font's bits of a mark filtering set hold the glyphs the search of its coverage finds, or are not made: glyphs in
// order, out of order (the search misses 27), ranges in order, ranges out of order (it misses 27-29), a range whose
// indices reach 0xFFFF (the search's "not covered" for 21), a coverage of an unknown format. A ligature skipping the
// marks outside the set forms over the same glyphs 20-29 (every one a mark) in the font's run and on the plain path,
// and a substitution of the marks themselves skipping those outside it changes the same ones.
TEST(LayoutDriverTest, MarkSetBitsAnswerAsTheSearch) {
  auto glyphs = [](std::vector<uint16_t> ids) {
    test::BytesWriter w;
    w.u16(1).u16(static_cast<uint16_t>(ids.size()));
    for (uint16_t g : ids) w.u16(g);
    return w.bytes();
  };
  struct Coverage {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Coverage coverages[] = {
      {"in order", glyphs({20, 22, 27})},
      {"out of order", glyphs({27, 20, 22, 25})},
      {"ranges in order", rangeRecords({{20, 22, 0}, {27, 28, 3}})},
      {"ranges out of order", rangeRecords({{27, 29, 0}, {20, 22, 3}})},
      {"indices reach 0xFFFF", rangeRecords({{20, 22, 0xFFFE}})},
      {"unknown format", [] {
         test::BytesWriter w;
         w.u16(3).u16(1).u16(20);
         return w.bytes();
       }()},
  };
  test::BytesWriter ligature;  // 10 11 -> 50
  ligature.u16(1).u16(18).u16(1).u16(8).u16(1).u16(4).u16(50).u16(2).u16(11).u16(1).u16(1).u16(10);
  auto table = layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {{4, 0x10, {ligature.bytes()}}});
  TestEngineAllocator alloc;
  for (const Coverage& c : coverages) {
    // GDEF 1.2: every glyph 20-29 a mark (the definition at 14), set 0's coverage after the sets (at 22).
    const std::vector<uint8_t> marks = rangeRecords({{20, 29, 3}});
    test::BytesWriter gdef, sets;
    gdef.u32(0x00010002).u16(14).u16(0).u16(0).u16(0).u16(static_cast<uint16_t>(14 + marks.size()));
    sets.u16(1).u16(1).u32(8);
    const std::vector<uint8_t> bytes = concatenated({gdef.bytes(), marks, sets.bytes(), c.bytes});
    EngineStatus status = 0;
    TableReader* gdefReader = makeMemoryTableReader(alloc, &status, bytes.data(), static_cast<int64_t>(bytes.size()));
    HandRun r(alloc, table, {});
    LookupSequenceCache* kept = nullptr;  // one font for all the glyphs: its bits are made once
    for (uint16_t g = 20; g < 30; ++g) {
      const std::string what = std::string(c.what) + ", glyph " + std::to_string(g);
      const LigaResult plain = applyLiga(alloc, r.reader, gdefReader, nullptr, {10, g, 11});
      const LigaResult font = applyLiga(alloc, r.reader, gdefReader, &kept, {10, g, 11});
      EXPECT_EQ(plain.ids, font.ids) << what;
      EXPECT_EQ(plain.error, font.error) << what;
      if (std::string(c.what) == "out of order") {
        // A mark the search finds in the set stops the ligature; one it does not find is skipped.
        const bool inSet = g == 20 || g == 22 || g == 25;
        EXPECT_EQ(plain.ids, inSet ? (std::vector<uint32_t>{10, g, 11}) : (std::vector<uint32_t>{50, g})) << what;
      }
    }
    // Every mark 20-29 to 120-129, in one run.
    std::vector<std::pair<uint16_t, uint16_t>> shifted;
    for (uint16_t g = 20; g < 30; ++g) shifted.push_back({g, static_cast<uint16_t>(g + 100)});
    auto singles = layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {{1, 0x10, {singleSubst(shifted)}}});
    HandRun s(alloc, singles, {});
    std::vector<uint16_t> marksRun;
    for (uint16_t id = 20; id < 30; ++id) marksRun.push_back(id);
    const LigaResult plain = applyLiga(alloc, s.reader, gdefReader, nullptr, marksRun);
    for (int font = 1; font < 3; ++font) {
      const LigaResult substituted = applyLiga(alloc, s.reader, gdefReader, &kept, marksRun);
      EXPECT_EQ(plain.ids, substituted.ids) << c.what << ", substitution " << font;
      EXPECT_EQ(plain.error, substituted.error) << c.what << ", substitution " << font;
    }
    destroyLookupSequenceCache(kept);
    gdefReader->release();
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

TEST(LayoutDriverTest, LigatureComponentsOfMarks) {
  const LayoutCase* lig = layoutCase("MarkToLigature");
  ASSERT_NE(lig, nullptr);
  TestEngineAllocator alloc;
  LayoutFont font(alloc, lig->font, lig->fontSize);
  VectorGlyphRun run(alloc);
  for (size_t i = 0; i < lig->inputCount; ++i) run.add(lig->input[i], font.isMark(lig->input[i]) ? 0 : kStart);
  uint32_t tags[] = {kTest};
  applyLayoutFeatures(font.face(true), tableTag("GSUB"), kLatn, kDflt, tags, 1, &run, 0, run.count(), nullptr, nullptr);
  // f ' i ` -> f_i ' `: the mark between the components belongs to the first, the one after to the second.
  ASSERT_GE(run.count(), 3);
  EXPECT_EQ(run.glyphs()[0].componentCount, 2u);
  EXPECT_EQ(run.glyphs()[1].component, 0u);
  EXPECT_EQ(run.glyphs()[2].component, 1u);
}

/// Chained context format 3 with one glyph per coverage.
std::vector<uint8_t> chainFormat3(const std::vector<uint16_t>& backtrack, const std::vector<uint16_t>& input,
                                  const std::vector<uint16_t>& lookahead,
                                  const std::vector<std::pair<uint16_t, uint16_t>>& records) {
  const auto b = static_cast<uint32_t>(backtrack.size()), n = static_cast<uint32_t>(input.size()),
             a = static_cast<uint32_t>(lookahead.size()), r = static_cast<uint32_t>(records.size());
  const uint32_t coverages = 10 + 2 * (b + n + a) + 4 * r;
  test::BytesWriter w;
  w.u16(3).u16(b);
  for (uint32_t i = 0; i < b; ++i) w.u16(coverages + 6 * i);
  w.u16(n);
  for (uint32_t i = 0; i < n; ++i) w.u16(coverages + 6 * (b + i));
  w.u16(a);
  for (uint32_t i = 0; i < a; ++i) w.u16(coverages + 6 * (b + n + i));
  w.u16(r);
  for (auto& [sequence, lookup] : records) w.u16(sequence).u16(lookup);
  for (const auto* list : {&backtrack, &input, &lookahead})
    for (uint16_t g : *list) w.u16(1).u16(1).u16(g);
  return w.bytes();
}

TEST(LayoutDriverTest, ChainedRulesSeeWhatTheirLookupChangedBeforeThem) {
  // One chained lookup: its first rule changes glyph 10 through a nested lookup, its second rule (at glyph 20) has
  // the changed glyph as its backtrack and turns 20 into 21. The second rule must see the first's change, whether
  // it kept the length or not.
  test::BytesWriter ligature;  // 10 11 -> 50
  ligature.u16(1).u16(18).u16(1).u16(8).u16(1).u16(4).u16(50).u16(2).u16(11).u16(1).u16(1).u16(10);
  test::BytesWriter multiple;  // 10 -> 12 13
  multiple.u16(1).u16(14).u16(1).u16(8).u16(2).u16(12).u16(13).u16(1).u16(1).u16(10);
  struct Case {
    const char* name;
    LookupSpec nested;
    std::vector<uint16_t> firstInput;
    uint16_t changed;  ///< The second rule's backtrack.
    std::vector<uint16_t> glyphs;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"same length", {1, 0, {singleSubst({{10, 12}})}}, {10}, 12, {10, 20, 30}, {12, 21, 30}},
      {"ligature", {4, 0, {ligature.bytes()}}, {10, 11}, 50, {10, 11, 20, 30}, {50, 21, 30}},
      {"multiple", {2, 0, {multiple.bytes()}}, {10}, 13, {10, 20, 30}, {12, 13, 21, 30}},
  };
  TestEngineAllocator alloc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LookupSpec chained{
        6, 0, {chainFormat3({}, c.firstInput, {}, {{0, 1}}), chainFormat3({c.changed}, {20}, {}, {{0, 2}})}};
    auto table =
        layoutTable({{"latn", {0}, {}}}, {{"liga", {0}}}, {chained, c.nested, {1, 0, {singleSubst({{20, 21}})}}});
    for (bool shortcuts : {false, true}) {
      SCOPED_TRACE(shortcuts ? "shortcuts" : "plain");
      gLayoutShortcuts = shortcuts;
      HandRun r(alloc, table, c.glyphs);
      r.apply({kLiga});
      gLayoutShortcuts = true;
      EXPECT_EQ(r.ids(), c.expected);
      EXPECT_EQ(r.run.error(), 0);
    }
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

TEST(LayoutDriverTest, CorruptedTablesNeverReadOutside) {
  // Seeded byte damage in every fixture's layout tables: statuses, never crashes or stray reads.
  uint32_t seed = 12345;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
  for (const auto& c : kLayoutCases) {
    for (int round = 0; round < 12; ++round) {
      std::vector<uint8_t> bytes(c.font, c.font + c.fontSize);
      TestEngineAllocator alloc;
      {
        EngineStatus status = 0;
        MemoryFontProvider* provider =
            MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
        ASSERT_NE(provider, nullptr);
        for (uint32_t tag : {tableTag("GSUB"), tableTag("GPOS"), tableTag("GDEF")}) {
          uint32_t length = 0;
          const uint8_t* data = provider->tableData(&status, 0, tag, &length);
          if (data == nullptr || length == 0) continue;
          size_t at = static_cast<size_t>(data - bytes.data());
          for (int k = 0; k < 6; ++k) bytes[at + next() % length] = static_cast<uint8_t>(next() >> 16);
        }
        provider->release();
      }
      if (round % 3 == 0) {
        // Cut the layout tables short in the directory.
        uint32_t tables = (uint32_t{bytes[4]} << 8) | bytes[5];
        for (uint32_t i = 0; i < tables; ++i) {
          uint8_t* record = bytes.data() + 12 + 16 * i;
          if (std::memcmp(record, "GSUB", 4) != 0 && std::memcmp(record, "GPOS", 4) != 0) continue;
          uint32_t length =
              (uint32_t{record[12]} << 24) | (uint32_t{record[13]} << 16) | (uint32_t{record[14]} << 8) | record[15];
          length = length * (next() % 100) / 100;
          for (int b = 0; b < 4; ++b) record[12 + b] = static_cast<uint8_t>(length >> (24 - 8 * b));
        }
      }
      LayoutFont font(alloc, bytes.data(), bytes.size());
      VectorGlyphRun run(alloc);
      for (size_t i = 0; i < c.inputCount; ++i) run.add(c.input[i], i % 3 != 1 ? kStart : 0, 500);
      uint32_t tags[] = {kTest};
      int32_t end = applyLayoutFeatures(font.face(true), tableTag("GSUB"), kLatn, kDflt, tags, 1, &run, 0, run.count(),
                                        nullptr, nullptr);
      EXPECT_LE(end, run.count());
      run.clearError();
      applyLayoutFeatures(font.face(false), tableTag("GPOS"), kLatn, kDflt, tags, 1, &run, 0, run.count(), nullptr,
                          nullptr);
    }
  }
}

TEST(LayoutDriverTest, MarkAttachmentsSkipRunsWithoutCombiningGlyphs) {
  const LayoutCase* marks = layoutCase("MarkToBase");
  ASSERT_NE(marks, nullptr);
  TestEngineAllocator alloc;
  LayoutFont font(alloc, marks->font, marks->fontSize);
  VectorGlyphRun run(alloc);
  for (size_t i = 0; i < marks->inputCount; ++i) run.add(marks->input[i], kStart, font.advance(marks->input[i]));
  uint32_t tags[] = {kTest};
  applyLayoutFeatures(font.face(false), tableTag("GPOS"), kLatn, kDflt, tags, 1, &run, 0, run.count(), nullptr,
                      nullptr);
  for (const auto& g : run.glyphs()) {
    EXPECT_EQ(g.pos.xPlacement, 0);
    EXPECT_EQ(g.pos.yPlacement, 0);
  }
}

#ifdef QZ_HAVE_HARFBUZZ
/// Shapes with the reference shaper, every default feature off except those in `on`.
std::vector<ExpectedGlyph> referenceShape(const std::vector<uint8_t>& bytes, const char* text,
                                          const std::vector<const char*>& on) {
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text, -1, 0, -1);
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
  std::vector<hb_feature_t> features;
  for (const char* off : {"abvm", "blwm", "ccmp", "locl", "mark", "mkmk", "rlig", "calt", "clig", "curs", "dist",
                          "kern", "liga", "rclt", "rvrn", "frac", "numr", "dnom"}) {
    hb_feature_t f;
    hb_feature_from_string(off, -1, &f);
    f.value = 0;
    for (const char* feature : on)
      if (std::strcmp(off, feature) == 0) f.value = 1;
    features.push_back(f);
  }
  hb_shape(font, buffer, features.data(), static_cast<unsigned>(features.size()));
  unsigned count = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  std::vector<ExpectedGlyph> out;
  for (unsigned i = 0; i < count; ++i)
    out.push_back({static_cast<uint16_t>(info[i].codepoint), pos[i].x_advance, pos[i].y_advance, pos[i].x_offset,
                   pos[i].y_offset});
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

/// A font object over the bytes of an installed font.
struct LayoutOpenedFont {
  LayoutOpenedFont(TestEngineAllocator& alloc, const std::vector<uint8_t>& bytes) {
    provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
    if (provider != nullptr) font = EngineFont::create(alloc, &status, provider, 0, nullptr);
  }
  ~LayoutOpenedFont() { close(); }
  void close() {
    if (font != nullptr) EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
    font = nullptr;
    provider = nullptr;
  }
  EngineStatus status = 0;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
};

TEST(LayoutDriverTest, RealFontsMatchTheReferenceShaper) {
  const char* text = "AVATAR office Wa To ffi fl T.Y. P, LT Vo";
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                           "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreadventor-regular.otf"}) {
    std::vector<uint8_t> bytes = test::readFileBytes(path);
    if (bytes.empty()) GTEST_SKIP() << "missing " << path;
    // Each feature alone, then both in the composer's order: substitutions, fresh advances, positioning.
    for (const auto& features : {std::vector<const char*>{"liga"}, {"kern"}, {"liga", "kern"}}) {
      const std::string name = features.size() == 2 ? "liga+kern" : features[0];
      TestEngineAllocator alloc;
      LayoutOpenedFont opened(alloc, bytes);
      EngineFont* font = opened.font;
      EngineStatus& status = opened.status;
      ASSERT_NE(font, nullptr);
      VectorGlyphRun run(alloc);
      for (const char* c = text; *c != 0; ++c) {
        uint32_t glyph = glyphForChar(&status, font, static_cast<uint8_t>(*c));
        run.add(glyph, kStart, static_cast<int32_t>(font->horizontalMetrics->advance(&status, glyph)));
      }
      int32_t end = run.count();
      for (const char* feature : features) {
        uint32_t tag = tableTag(std::strcmp(feature, "liga") == 0 ? "liga" : "kern");
        bool gsub = tag == tableTag("liga");
        end = applyFeatures(font, tableTag(gsub ? "GSUB" : "GPOS"), tableTag("latn"), tableTag("dflt"), &tag, 1, &run,
                            0, 0, end, nullptr, nullptr);
        for (auto& g : run.glyphs())
          if (gsub) g.pos.xAdvance = static_cast<int32_t>(font->horizontalMetrics->advance(&status, g.id));
      }
      EXPECT_EQ(end, run.count());
      EXPECT_EQ(run.error(), 0);
      std::vector<ExpectedGlyph> want = referenceShape(bytes, text, features);
      ASSERT_EQ(run.glyphs().size(), want.size()) << path << " " << name;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(run.glyphs()[i].id, want[i].glyph) << path << " " << name << " " << i;
        EXPECT_EQ(run.glyphs()[i].pos.xAdvance, want[i].xAdvance) << path << " " << name << " " << i;
        EXPECT_EQ(run.glyphs()[i].pos.xPlacement, want[i].xOffset) << path << " " << name << " " << i;
      }
      opened.close();
      EXPECT_EQ(alloc.liveBlocks(), 0);
    }
  }
}

// A font keeps the lookup sequences its runs resolved: requests that differ in table, script, language or any
// tag (a zero in the list included) never share one, more requests than the font keeps are resolved again, and
// every answer equals a fresh font's.
TEST(LayoutDriverTest, KeptLookupSequencesAnswerAsAFreshFont) {
  std::vector<uint8_t> bytes = test::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (bytes.empty()) GTEST_SKIP() << "missing DejaVu Sans";
  const char* text = "AVATAR office Wa ffi fl";
  struct Request {
    const char* table;
    const char* script;
    const char* language;
    std::vector<uint32_t> tags;
  };
  const uint32_t liga = tableTag("liga"), kern = tableTag("kern"), mark = tableTag("mark"), ccmp = tableTag("ccmp");
  const std::vector<Request> requests = {
      {"GSUB", "latn", "dflt", {liga}},        {"GSUB", "latn", "dflt", {0, liga}},
      {"GSUB", "latn", "dflt", {liga, 0}},     {"GSUB", "latn", "dflt", {ccmp, liga}},
      {"GSUB", "latn", "dflt", {ccmp}},        {"GSUB", "latn", "TRK ", {liga}},
      {"GSUB", "hebr", "dflt", {liga}},        {"GSUB", "DFLT", "dflt", {liga}},
      {"GPOS", "latn", "dflt", {kern}},        {"GPOS", "latn", "dflt", {mark, kern}},
      {"GPOS", "latn", "dflt", {0, kern}},     {"GPOS", "hebr", "dflt", {kern}},
      {"GPOS", "latn", "dflt", {mark}},        {"GPOS", "cyrl", "dflt", {kern}},
  };
  auto tagOf = [](const char* t) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
  };
  auto shape = [&](EngineFont* font, const Request& r, TestEngineAllocator& alloc, bool* has) {
    EngineStatus status = 0;
    VectorGlyphRun run(alloc);
    for (const char* c = text; *c != 0; ++c) {
      uint32_t glyph = glyphForChar(&status, font, static_cast<uint8_t>(*c));
      run.add(glyph, kStart, static_cast<int32_t>(font->horizontalMetrics->advance(&status, glyph)));
    }
    const int32_t n = static_cast<int32_t>(r.tags.size());
    *has = hasFeatures(font, &status, tagOf(r.table), tagOf(r.script), tagOf(r.language), r.tags.data(), n);
    int32_t end = applyFeatures(font, tagOf(r.table), tagOf(r.script), tagOf(r.language), r.tags.data(), n,
                                &run, 0, 0, run.count(), nullptr, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run.error(), 0);
    std::vector<std::vector<int32_t>> out;
    for (int32_t i = 0; i < end; ++i) {
      const auto& g = run.glyphs()[static_cast<size_t>(i)];
      out.push_back({static_cast<int32_t>(g.id), g.pos.xAdvance, g.pos.xPlacement, g.pos.yPlacement});
    }
    return out;
  };
  TestEngineAllocator alloc;
  LayoutOpenedFont kept(alloc, bytes);
  ASSERT_NE(kept.font, nullptr);
  for (int pass = 0; pass < 3; ++pass) {
    for (size_t k = 0; k < requests.size(); ++k) {
      const Request& r = requests[(k * 5 + static_cast<size_t>(pass)) % requests.size()];
      TestEngineAllocator freshAlloc;
      LayoutOpenedFont fresh(freshAlloc, bytes);
      ASSERT_NE(fresh.font, nullptr);
      bool keptHas = false, freshHas = false;
      EXPECT_EQ(shape(kept.font, r, alloc, &keptHas), shape(fresh.font, r, freshAlloc, &freshHas))
          << r.table << " " << r.script << " " << r.language << " request " << k << " pass " << pass;
      EXPECT_EQ(keptHas, freshHas) << r.table << " " << r.script << " request " << k;
    }
  }
  // The requests change what is shaped: the ligature and the kerning are there.
  bool has = false;
  EXPECT_LT(shape(kept.font, requests[0], alloc, &has).size(), std::strlen(text));
  EXPECT_TRUE(has);
  kept.close();
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// Coverage and class searches over random sorted tables of both formats against a map of what each lists,
// for every glyph up to past the last; a count running past the table's end gives the bounds status.
TEST(LayoutDriverTest, CoverageAndClassSearchesFindEveryListedGlyph) {
  std::mt19937 rng(62);
  TestEngineAllocator alloc;
  for (int round = 0; round < 6; ++round) {
    std::map<uint32_t, uint32_t> listed;  // glyph -> coverage index (format 1) or class (format 2)
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    uint32_t g = rng() % 3;
    const uint32_t n = 1 + rng() % 60;
    for (uint32_t k = 0; k < n && g < 0xFFF0; ++k) {
      const uint32_t len = round % 2 == 0 ? 1 : 1 + rng() % 5;
      ranges.push_back({g, g + len - 1});
      g += len + rng() % 4;
    }
    BytesWriter w;
    uint32_t index = 0;
    if (round % 2 == 0) {
      w.u16(1).u16(uint32_t(ranges.size()));
      for (auto& r : ranges) w.u16(r.first), listed[r.first] = index++;
    } else {
      w.u16(2).u16(uint32_t(ranges.size()));
      for (auto& r : ranges) {
        w.u16(r.first).u16(r.second).u16(index);
        for (uint32_t x = r.first; x <= r.second; ++x) listed[x] = index++;
      }
    }
    std::vector<uint8_t> bytes = w.bytes();
    EngineStatus status = 0;
    TableReader* reader = makeMemoryTableReader(alloc, &status, bytes.data(), int64_t(bytes.size()));
    ASSERT_NE(reader, nullptr);
    for (uint32_t glyph = 0; glyph <= g + 2; ++glyph) {
      auto it = listed.find(glyph);
      EXPECT_EQ(coverageIndex(reader, &status, glyph, 0), it == listed.end() ? 0xFFFFu : it->second) << glyph;
      if (round % 2 == 1) {
        const uint32_t start = it == listed.end() ? 0 : std::prev(std::upper_bound(ranges.begin(), ranges.end(),
                                                                                   std::make_pair(glyph, 0xFFFFFFFFu)))->first;
        // The class is the record's value: here the coverage index of the range's first glyph.
        EXPECT_EQ(classOf(reader, &status, glyph, 0), it == listed.end() ? 0u : listed[start]) << glyph;
      }
    }
    EXPECT_EQ(status, 0);
    reader->release();
    // The count says one record more than the table holds: a search reaching it fails with kind 6.
    bytes[3] = uint8_t(bytes[3] + 1);
    reader = makeMemoryTableReader(alloc, &status, bytes.data(), int64_t(bytes.size()));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(coverageIndex(reader, &status, 0xFFFF, 0), 0xFFFFu);
    EXPECT_EQ(engineStatusKind(status), 6u);
    reader->release();
  }
}

// The class memo gives what the class definitions give, for every glyph of a real font asked in a seeded
// order that makes glyphs of one slot follow each other, and nothing once the status has failed.
TEST(LayoutDriverTest, ClassMemoAnswersAsTheClassDefinitions) {
  std::vector<uint8_t> bytes = test::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (bytes.empty()) GTEST_SKIP() << "missing DejaVu Sans";
  TestEngineAllocator alloc;
  LayoutFont font(alloc, bytes.data(), bytes.size());
  ASSERT_NE(font.gdef, nullptr);
  GlyphClassMemo memo{};
  EngineStatus status = 0;
  LookupContext ctx{};
  ctx.gdef = font.gdef;
  ctx.classCache = font.cache;
  ctx.status = &status;
  ctx.classMemo = &memo;
  std::mt19937 rng(7);
  std::vector<uint32_t> order;
  for (int k = 0; k < 4000; ++k) order.push_back(rng() % 24 * GlyphClassMemo::kSlots + rng() % 8);
  std::map<uint32_t, int> classes;
  for (uint32_t g : order) {
    EngineStatus plain = 0;
    const uint32_t want = glyphClassOf(font.gdef, font.cache, &plain, g);
    ASSERT_EQ(layoutGlyphClass(&ctx, g), want) << g;
    ASSERT_EQ(status, plain);
    ++classes[want];
  }
  EXPECT_GE(classes.size(), 3u) << "bases, marks and others among the glyphs asked";
  status = 6;  // a failure before: the search answers 0, not the memo
  EXPECT_EQ(layoutGlyphClass(&ctx, order[0]), glyphClassOf(font.gdef, font.cache, &status, order[0]));
  // Mark attachment classes, from a font that has them; glyphs beyond the font share slots with its own.
  std::vector<uint8_t> marked = test::readFileBytes("/usr/share/fonts/truetype/noto/NotoSansTamil-Regular.ttf");
  if (marked.empty()) return;
  LayoutFont tamil(alloc, marked.data(), marked.size());
  ASSERT_NE(tamil.gdef, nullptr);
  EngineStatus tamilStatus = 0;
  const uint32_t attachDef = tamil.gdef->readU16(&tamilStatus, 10);
  ASSERT_NE(attachDef, 0u);
  GlyphClassMemo attachMemo{};
  LookupContext attach{};
  attach.gdef = tamil.gdef;
  attach.classCache = tamil.cache;
  attach.status = &tamilStatus;
  attach.classMemo = &attachMemo;
  std::set<uint32_t> attachClasses;
  for (int k = 0; k < 4000; ++k) {
    const uint32_t g = rng() % 4 * GlyphClassMemo::kSlots + rng() % 250;
    EngineStatus plain = 0;
    const uint32_t want = classOf(tamil.gdef, &plain, g, attachDef);
    ASSERT_EQ(layoutMarkAttachClass(&attach, g, attachDef), want) << g;
    ASSERT_EQ(tamilStatus, plain);
    attachClasses.insert(want);
  }
  EXPECT_GE(attachClasses.size(), 2u);
}

// The class definition memo gives what the class definitions give: three definitions of one table (two
// formats, one of an unknown format), glyphs and definitions asked in a seeded order so that slots are
// shared, and nothing kept from a failed read.
TEST(LayoutDriverTest, ClassDefinitionMemoAnswersAsTheDefinitions) {
  test::BytesWriter w;
  w.u16(2).u16(3).u16(10).u16(20).u16(1).u16(30).u16(40).u16(2).u16(300).u16(1000).u16(3);  // at 0
  w.u16(1).u16(15).u16(4).u16(7).u16(8).u16(9).u16(0);                                       // at 22
  w.u16(5).u16(0);                                                                           // at 36
  const std::vector<uint8_t> table = w.bytes();
  TestEngineAllocator alloc;
  EngineStatus status = 0;
  TableReader* reader = makeMemoryTableReader(alloc, &status, table.data(), static_cast<int64_t>(table.size()));
  ASSERT_NE(reader, nullptr);
  auto* memo = new ClassDefMemo{};
  LookupContext ctx{};
  ctx.table = reader;
  ctx.status = &status;
  ctx.classDefMemo = memo;
  std::mt19937 rng(11);
  const uint32_t definitions[] = {0, 22, 36};
  for (int k = 0; k < 6000; ++k) {
    const uint32_t classDef = definitions[rng() % 3];
    const uint32_t glyph = rng() % 4 == 0 ? rng() % 1200 : 5 + rng() % 40;
    EngineStatus plain = 0;
    const uint32_t want = classOf(reader, &plain, glyph, classDef);
    status = 0;
    ASSERT_EQ(layoutClassOf(&ctx, glyph, classDef), want) << classDef << " " << glyph;
    ASSERT_EQ(status, plain) << classDef << " " << glyph;
  }
  status = 6;  // a failure before: the search answers 0, not the memo
  EXPECT_EQ(layoutClassOf(&ctx, 12, 0), 0u);
  delete memo;
  reader->release();
}

// The layout shortcuts (the coverage filter, the class memo) on and off: every fixture,
// undamaged and with seeded damage, and a paragraph in real fonts give the same glyphs, positions, markers,
// ends and error words.
struct ShapedRun {
  std::vector<VectorGlyphRun::Glyph> glyphs;
  int32_t gsubEnd = 0, gposEnd = 0;
  EngineStatus gsubError = 0, gposError = 0;
};

bool sameGlyphs(const ShapedRun& a, const ShapedRun& b) {
  if (a.glyphs.size() != b.glyphs.size()) return false;
  for (size_t i = 0; i < a.glyphs.size(); ++i) {
    const auto &x = a.glyphs[i], &y = b.glyphs[i];
    if (x.id != y.id || x.flags != y.flags || x.pos.xPlacement != y.pos.xPlacement ||
        x.pos.yPlacement != y.pos.yPlacement || x.pos.xAdvance != y.pos.xAdvance || x.pos.yAdvance != y.pos.yAdvance ||
        x.component != y.component || x.componentCount != y.componentCount || x.firstMarker != y.firstMarker ||
        x.secondMarker != y.secondMarker)
      return false;
  }
  return true;
}

// A caller's veto that reads only the run: refuses a change by its first glyph, its place and the feature that
// asks, and a longer change by its last glyph too.
int32_t vetoSomeChanges(void*, ComposerGlyphRun* run, const int32_t* positions, int32_t count, const int32_t* requests,
                        int32_t requestCount) {
  if (count == 0) return 1;
  const uint32_t request = requestCount > 0 ? static_cast<uint32_t>(requests[0]) : 0;
  if ((run->glyph(positions[0]) + static_cast<uint32_t>(positions[0]) + request) % 3 == 0) return 0;
  return count > 1 && run->glyph(positions[count - 1]) % 2 == 0 ? 0 : 1;
}

// A caller's veto that reads only the glyphs, with its answers about single glyphs for the layout to keep: a glyph
// alone by its id and the feature that asks, a longer change by its last glyph too.
bool allowsAlone(uint32_t glyph, int32_t request) { return (glyph + static_cast<uint32_t>(request)) % 3 != 0; }
int32_t vetoByGlyph(void*, ComposerGlyphRun* run, const int32_t* positions, int32_t count, const int32_t* requests,
                    int32_t requestCount) {
  if (count == 0) return 1;
  bool alone = false;
  for (int32_t k = 0; k < requestCount && !alone; ++k) alone = allowsAlone(run->glyph(positions[0]), requests[k]);
  if (!alone) return 0;
  return count > 1 && run->glyph(positions[count - 1]) % 2 == 0 ? 0 : 1;
}
void vetoByGlyphAnswers(void*, ComposerGlyphRun* run, int32_t start, int32_t end, uint32_t* masks) {
  for (int32_t i = start; i < end; ++i) {
    uint32_t mask = 0;
    for (int32_t r = 0; r < 32; ++r)
      if (allowsAlone(run->glyph(i), r)) mask |= uint32_t{1} << r;
    masks[i - start] = mask;
  }
}

// The vetoes a comparison runs with: none, one that reads places, one whose single-glyph answers the layout keeps.
struct Veto {
  FeatureFilter filter;
  FeatureMasks answers;
  const char* name;
};
const Veto kVetoes[] = {{nullptr, nullptr, ""},
                        {&vetoSomeChanges, nullptr, ", with a veto"},
                        {&vetoByGlyph, &vetoByGlyphAnswers, ", with a veto and its answers"}};

ShapedRun shapeWithFilter(bool filter, LayoutFont& font, TestEngineAllocator& alloc, const std::vector<uint32_t>& input,
                          const uint32_t* tags, int32_t tagCount, uint32_t script, uint32_t language,
                          FeatureFilter veto = nullptr, FeatureMasks answers = nullptr) {
  gLayoutShortcuts = filter;
  ShapedRun out;
  VectorGlyphRun run(alloc);
  for (size_t i = 0; i < input.size(); ++i)
    run.add(input[i], i % 3 != 1 || font.isMark(input[i]) ? kStart : 0, font.advance(input[i]));
  out.gsubEnd = applyLayoutFeatures(font.face(true), tableTag("GSUB"), script, language, tags, tagCount, &run, 0,
                                    run.count(), veto, nullptr, answers);
  out.gsubError = run.error();
  run.clearError();
  out.gposEnd = applyLayoutFeatures(font.face(false), tableTag("GPOS"), script, language, tags, tagCount, &run, 0,
                                    run.count(), veto, nullptr, answers);
  out.gposError = run.error();
  out.glyphs = run.glyphs();
  gLayoutShortcuts = true;
  return out;
}

void expectFilterChangesNothing(LayoutFont& font, TestEngineAllocator& alloc, const std::vector<uint32_t>& input,
                                const uint32_t* tags, int32_t tagCount, uint32_t script, const std::string& what) {
  // Without a caller's veto, and with one (a lookup may ask it before its subtables, or take its answers).
  for (const Veto& veto : kVetoes) {
    const std::string with = what + veto.name;
    ShapedRun plain = shapeWithFilter(false, font, alloc, input, tags, tagCount, script, kDflt, veto.filter, veto.answers);
    ShapedRun filtered =
        shapeWithFilter(true, font, alloc, input, tags, tagCount, script, kDflt, veto.filter, veto.answers);
    EXPECT_TRUE(sameGlyphs(plain, filtered)) << with;
    EXPECT_EQ(plain.gsubEnd, filtered.gsubEnd) << with;
    EXPECT_EQ(plain.gposEnd, filtered.gposEnd) << with;
    EXPECT_EQ(plain.gsubError, filtered.gsubError) << with;
    EXPECT_EQ(plain.gposError, filtered.gposError) << with;
  }
}

TEST(LayoutDriverTest, CoverageFilterChangesNothing) {
  uint32_t seed = 2026;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
  const uint32_t test[] = {kTest};
  for (const auto& c : kLayoutCases) {
    for (int round = 0; round < 8; ++round) {
      std::vector<uint8_t> bytes(c.font, c.font + c.fontSize);
      TestEngineAllocator alloc;
      if (round > 0) {
        EngineStatus status = 0;
        MemoryFontProvider* provider =
            MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
        ASSERT_NE(provider, nullptr);
        for (uint32_t tag : {tableTag("GSUB"), tableTag("GPOS")}) {
          uint32_t length = 0;
          const uint8_t* data = provider->tableData(&status, 0, tag, &length);
          if (data == nullptr || length == 0) continue;
          size_t at = static_cast<size_t>(data - bytes.data());
          for (int k = 0; k < 3; ++k) bytes[at + next() % length] = static_cast<uint8_t>(next() >> 16);
        }
        provider->release();
      }
      LayoutFont font(alloc, bytes.data(), bytes.size());
      std::vector<uint32_t> input(c.input, c.input + c.inputCount);
      // The fixture's glyphs, and glyphs it does not cover between them.
      for (size_t i = 0; i < c.inputCount; ++i) input.push_back(i % 2 == 0 ? c.input[i] + 1 : 1);
      expectFilterChangesNothing(font, alloc, input, test, 1, kLatn, std::string(c.name) + " round " + std::to_string(round));
    }
  }
  const char* text = "AVATAR office Wa To ffi fl T.Y. P, LT Vo affluent quartz jumps; Effie's waffle.";
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreadventor-regular.otf"}) {
    std::vector<uint8_t> bytes = test::readFileBytes(path);
    if (bytes.empty()) continue;
    TestEngineAllocator alloc;
    LayoutOpenedFont opened(alloc, bytes);
    ASSERT_NE(opened.font, nullptr);
    std::vector<uint32_t> input;
    for (const char* ch = text; *ch != 0; ++ch) input.push_back(glyphForChar(&opened.status, opened.font, uint8_t(*ch)));
    for (uint32_t mark : {0x301u, 0x302u, 0x30Cu}) {
      // The mark, and glyphs that share its slot in the class memo, between bases.
      const uint32_t g = glyphForChar(&opened.status, opened.font, mark);
      for (uint32_t other : {g, g + 256, g >= 256 ? g - 256 : g + 512, g + 768})
        if (other < opened.font->glyphCount) input.push_back(other), input.push_back(input[0]);
    }
    opened.close();
    LayoutFont font(alloc, bytes.data(), bytes.size());
    const uint32_t tags[] = {tableTag("liga"), tableTag("kern"), tableTag("mark"), tableTag("mkmk")};
    expectFilterChangesNothing(font, alloc, input, tags, 4, kLatn, path);
  }
  // Fonts whose lookups hold hundreds of chained subtables each.
  struct ScriptFont {
    const char* path;
    std::u32string text;
    const char* script;
    std::vector<const char*> features;
  };
  const ScriptFont scriptFonts[] = {
      {"/usr/share/fonts/truetype/noto/NotoSerifTibetan-Regular.ttf",
       U"\u0F56\u0F7C\u0F51\u0F0B\u0F66\u0F90\u0F51\u0F0B\u0F56\u0F66\u0F92\u0FB2\u0F74\u0F56\u0F66\u0F0B\u0F40\u0F71\u0F72"
       U"\u0F0B\u0F67\u0FB3\u0F7A\u0F0B\u0F62\u0F92\u0FB1\u0F0B\u0F58\u0F5A\u0F7C\u0F0D",
       "tibt",
       {"ccmp", "abvs", "blws", "abvm", "blwm", "mark", "mkmk"}},
      {"/usr/share/fonts/truetype/noto/NotoSansKhmer-Regular.ttf",
       U"\u1781\u17D2\u1798\u17C2\u179A \u1797\u17B6\u179F\u17B6 \u179F\u17D2\u178F\u17D2\u179A\u17B8 \u1780\u17D2\u179A\u17BB\u1798",
       "khmr",
       {"ccmp", "locl", "pref", "blwf", "abvf", "pstf", "pres", "abvs", "blws", "psts", "abvm", "blwm", "mark", "mkmk"}},
      {"/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
       U"\u0628\u0650\u0633\u0652\u0645\u0650 \u0627\u0644\u0644\u0651\u064E\u0647\u0650 \u0627\u0644\u0631\u0651\u064E\u062D\u0652\u0645\u064E\u0670\u0646\u0650 "
       U"\u0644\u0627 \u0641\u064A \u0644\u064E\u0627",
       "arab",
       {"ccmp", "locl", "rlig", "liga", "fina", "medi", "mark", "mkmk"}},
      {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
       U"\u0915\u094D\u0937\u093F \u0930\u094D\u0915 \u0926\u094D\u0935\u093E \u0939\u093F\u0928\u094D\u0926\u0940",
       "dev2",
       {"nukt", "akhn", "rphf", "rkrf", "blwf", "half", "pres", "abvs", "blws", "psts", "haln", "abvm", "blwm",
        "kern", "mark", "mkmk"}},
  };
  for (const ScriptFont& f : scriptFonts) {
    std::vector<uint8_t> bytes = test::readFileBytes(f.path);
    if (bytes.empty()) continue;
    TestEngineAllocator alloc;
    LayoutOpenedFont opened(alloc, bytes);
    ASSERT_NE(opened.font, nullptr);
    std::vector<uint32_t> input;
    for (char32_t c : f.text) input.push_back(glyphForChar(&opened.status, opened.font, c));
    opened.close();
    LayoutFont font(alloc, bytes.data(), bytes.size());
    auto tagOf = [](const char* t) {
      return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
             uint8_t(t[3]);
    };
    std::vector<uint32_t> tags;
    for (const char* feature : f.features) tags.push_back(tagOf(feature));
    const uint32_t script = tagOf(f.script);
    expectFilterChangesNothing(font, alloc, input, tags.data(), static_cast<int32_t>(tags.size()), script, f.path);
  }
}

/// Single substitution format 1 of one glyph.
std::vector<uint8_t> deltaSubst(uint16_t glyph, uint16_t delta, uint16_t coverageFormat = 1) {
  return test::BytesWriter().u16(1).u16(6).u16(delta).u16(coverageFormat).u16(1).u16(glyph).bytes();
}

// Lookups of hundreds of subtables, where a glyph is listed by a few subtables in the middle: the font's kept
// filters, a run's own filters and the plain path give the same glyphs, ends and error words, also with a
// damaged subtable among them and when the work budget runs out inside a lookup.
TEST(LayoutDriverTest, FiltersOfManySubtablesAnswerAsThePlainPath) {
  // Lookup 0: chained rules for 10 from subtable 50 on, each with its own lookahead, calling the last
  // lookup. Then `singles` lookups of `subtables` subtables: glyph 12 kept by one subtable and shadowed by
  // the next, 11 kept near the end, every other subtable listing a glyph the runs lack (one shared subtable
  // when `shared`); with `damaged`, lookup 2 holds a coverage of an unknown format near its end. With
  // `marks` the singles skip marks (13, which they do not list) and move 12 + l on to 13 + l, so where the
  // budget runs out shows in the glyphs; with `byType` they skip marks of another attachment type than 13's
  // instead, so 13 spends attempts.
  auto makeTable = [](int singles, int subtables, bool shared, bool damaged, bool marks, bool byType) {
    std::vector<LookupSpec> lookups{{6, 0, {}}};
    for (int k = 0; k < 100; ++k) {
      const uint16_t input = k >= 50 ? 10 : static_cast<uint16_t>(300 + k);
      lookups[0].subtables.push_back(
          chainFormat3({}, {input}, {static_cast<uint16_t>(10 + k % 5)}, {{0, static_cast<uint16_t>(singles + 1)}}));
    }
    for (int l = 0; l < singles; ++l) {
      const auto moved = static_cast<uint16_t>(marks ? 12 + l : 12);
      LookupSpec spec{static_cast<uint16_t>(1), static_cast<uint16_t>(marks ? (byType ? 0x0100 : 0x8) : 0),
                      {deltaSubst(moved, marks ? 1 : 0), deltaSubst(moved, 2), deltaSubst(11, 0), deltaSubst(13, 0, 9)}};
      const int twelve = marks ? subtables - 12 + l % 3 : (37 * l) % (subtables - 10);
      for (int k = 0; k < subtables; ++k) {
        uint16_t which = 4;
        if (k == twelve) which = 0;
        if (k == twelve + 1) which = 1;
        if (k == subtables - 1 - l) which = 2;
        if (damaged && l == 2 && k == subtables - 2) which = 3;
        if (which == 4 && (!shared || spec.subtables.size() == 4))
          spec.subtables.push_back(deltaSubst(static_cast<uint16_t>(400 + k), 0));
        spec.order.push_back(which == 4 ? static_cast<uint16_t>(spec.subtables.size() - 1) : which);
      }
      lookups.push_back(spec);
    }
    lookups.push_back({1, 0, {deltaSubst(10, 4)}});  // called by lookup 0 only
    std::vector<uint16_t> feature;
    for (int l = 0; l <= singles; ++l) feature.push_back(static_cast<uint16_t>(l));
    return layoutTable({{"latn", {0}, {}}}, {{"test", feature}}, lookups);
  };
  struct Case {
    int singles, subtables;
    bool shared;
    int glyphs;
    bool outOfBudget;
    bool marks = false;
    bool byType = false;
  };
  const Case cases[] = {
      {17, 250, false, 8, false},
      {17, 250, false, 200, false},  // long enough for the run's own filters
      {8, 1000, true, 8, false},
      {8, 1000, true, 120, true},  // some 7000 subtable attempts a glyph
      {8, 1000, true, 80, true, true},
      {8, 1000, true, 80, true, true, true},
  };
  // Glyph 13 is a mark, the others bases.
  const std::vector<uint8_t> gdefTable = test::BytesWriter()
                                             .u32(0x00010000)
                                             .u16(12)
                                             .u16(0)
                                             .u16(0)
                                             .u16(0)
                                             .u16(2)
                                             .u16(3)
                                             .u16(10).u16(12).u16(1)
                                             .u16(13).u16(13).u16(3)
                                             .u16(14).u16(60).u16(1)
                                             .bytes();
  // The same classes, and 13 of mark attachment type 1.
  const std::vector<uint8_t> gdefByType = test::BytesWriter()
                                              .u32(0x00010000)
                                              .u16(12)
                                              .u16(0)
                                              .u16(0)
                                              .u16(34)
                                              .u16(2)
                                              .u16(3)
                                              .u16(10).u16(12).u16(1)
                                              .u16(13).u16(13).u16(3)
                                              .u16(14).u16(60).u16(1)
                                              .u16(2)
                                              .u16(1)
                                              .u16(13).u16(13).u16(1)
                                              .bytes();
  enum class Mode { Plain, RunFilters, FontFilters };
  TestEngineAllocator alloc;
  for (const Case& c : cases) {
    for (int variant = 0; variant < 6; ++variant) {
      const bool damaged = (variant & 1) != 0;
      // With a caller's veto the lookups may ask it before their subtables, or take its answers.
      const FeatureFilter veto = kVetoes[variant / 2].filter;
      const FeatureMasks answers = kVetoes[variant / 2].answers;
      const std::vector<uint8_t> table = makeTable(c.singles, c.subtables, c.shared, damaged, c.marks, c.byType);
      ASSERT_LT(table.size(), 65536u);
      EngineStatus status = 0;
      TableReader* reader = makeMemoryTableReader(alloc, &status, table.data(), static_cast<int64_t>(table.size()));
      const std::vector<uint8_t>& classes = c.byType ? gdefByType : gdefTable;
      TableReader* gdef = makeMemoryTableReader(alloc, &status, classes.data(), static_cast<int64_t>(classes.size()));
      ASSERT_NE(reader, nullptr);
      std::vector<ShapedRun> results;
      LookupSequenceCache* kept = nullptr;  // the second font run uses the filters the first made
      for (Mode mode : {Mode::Plain, Mode::RunFilters, Mode::FontFilters, Mode::FontFilters}) {
        LayoutFace face;
        face.table = reader;
        if (c.marks) face.gdef = gdef;
        if (mode == Mode::FontFilters) face.sequences = &kept, face.cacheAllocator = alloc;
        VectorGlyphRun run(alloc);
        for (int i = 0; i < c.glyphs; ++i) run.add(static_cast<uint32_t>(10 + (i * 7 + i / 5) % 4), kStart, 500);
        gLayoutShortcuts = mode != Mode::Plain;
        const uint32_t tags[] = {kTest};
        ShapedRun out;
        out.gsubEnd = applyLayoutFeatures(face, tableTag("GSUB"), kLatn, kDflt, tags, 1, &run, 0, run.count(),
                                          veto, nullptr, answers);
        gLayoutShortcuts = true;
        out.gsubError = run.error();
        out.glyphs = run.glyphs();
        results.push_back(out);
      }
      destroyLookupSequenceCache(kept);
      reader->release();
      gdef->release();
      const std::string what = std::to_string(c.singles) + " lookups of " + std::to_string(c.subtables) + ", " +
                               std::to_string(c.glyphs) + " glyphs" + (damaged ? ", damaged" : "") +
                               (c.marks ? ", marks" : "") + (c.byType ? " by type" : "") + kVetoes[variant / 2].name;
      for (size_t m = 1; m < results.size(); ++m) {
        EXPECT_TRUE(sameGlyphs(results[0], results[m])) << what << ", mode " << m;
        EXPECT_EQ(results[0].gsubEnd, results[m].gsubEnd) << what << ", mode " << m;
        EXPECT_EQ(results[0].gsubError, results[m].gsubError) << what << ", mode " << m;
      }
      // The first failure is the one reported.
      const uint32_t kind = engineStatusKind(results[0].gsubError);
      if (veto == nullptr) {
        EXPECT_EQ(kind, damaged ? uint32_t(kEngineUnsupported) : c.outOfBudget ? uint32_t(kEngineBadFontData) : 0u) << what;
      }
    }
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

/// Pair adjustment format 1: for each first glyph (ascending), its (second glyph, first's x advance, second's x
/// placement) records; the second's value only with `secondValues`.
std::vector<uint8_t> pairFormat1(const std::vector<std::pair<uint16_t, std::vector<std::array<int16_t, 3>>>>& sets,
                                 bool secondValues) {
  const auto n = static_cast<uint32_t>(sets.size());
  const uint32_t stride = secondValues ? 6 : 4;
  uint32_t at = 10 + 2 * n;
  std::vector<uint32_t> offsets;
  for (const auto& set : sets) offsets.push_back(at), at += 2 + stride * static_cast<uint32_t>(set.second.size());
  test::BytesWriter w;
  w.u16(1).u16(at).u16(4).u16(secondValues ? 1 : 0).u16(n);
  for (uint32_t o : offsets) w.u16(o);
  for (const auto& set : sets) {
    w.u16(static_cast<uint32_t>(set.second.size()));
    for (const auto& r : set.second) {
      w.u16(static_cast<uint16_t>(r[0])).u16(static_cast<uint16_t>(r[1]));
      if (secondValues) w.u16(static_cast<uint16_t>(r[2]));
    }
  }
  w.u16(1).u16(n);
  for (const auto& set : sets) w.u16(set.first);
  return w.bytes();
}

/// Pair adjustment format 2: the first's x advance by (class1, class2), the first glyphs' coverage, and both class
/// definitions as (glyph, class) lists of format 2; `class2Count` may claim more classes than the records hold.
std::vector<uint8_t> pairFormat2(const std::vector<uint16_t>& covered, const std::vector<std::pair<uint16_t, uint16_t>>& classes1,
                                 const std::vector<std::pair<uint16_t, uint16_t>>& classes2,
                                 const std::vector<std::vector<int16_t>>& values, uint32_t class2Count) {
  const auto class1Count = static_cast<uint32_t>(values.size());
  uint32_t records = 0;
  for (const auto& row : values) records += static_cast<uint32_t>(row.size());
  const uint32_t coverage = 16 + 2 * records;
  const uint32_t classDef1 = coverage + 4 + 2 * static_cast<uint32_t>(covered.size());
  const uint32_t classDef2 = classDef1 + 4 + 6 * static_cast<uint32_t>(classes1.size());
  test::BytesWriter w;
  w.u16(2).u16(coverage).u16(4).u16(0).u16(classDef1).u16(classDef2).u16(class1Count).u16(class2Count);
  for (const auto& row : values)
    for (int16_t v : row) w.u16(static_cast<uint16_t>(v));
  w.u16(1).u16(static_cast<uint32_t>(covered.size()));
  for (uint16_t g : covered) w.u16(g);
  for (const auto* list : {&classes1, &classes2}) {
    w.u16(2).u16(static_cast<uint32_t>(list->size()));
    for (const auto& [glyph, cls] : *list) w.u16(glyph).u16(glyph).u16(cls);
  }
  return w.bytes();
}

// Kerning by pairs: the font's kept class tables and the questions a pair that changes nothing no longer asks give
// what the plain path gives, with the caller's vetoes, with the pair of classes before and after a subtable of pairs,
// with marks skipped between the two glyphs, with a second glyph's value, and with records outside the table.
TEST(LayoutDriverTest, PairsThatChangeNothingAnswerAsThePlainPath) {
  const std::vector<uint16_t> covered = {10, 11, 12, 14};
  const std::vector<std::pair<uint16_t, uint16_t>> classes1 = {{10, 1}, {11, 2}, {12, 1}};  // 14 is of class 0
  const std::vector<std::pair<uint16_t, uint16_t>> classes2 = {{11, 1}, {12, 2}, {13, 1}, {14, 2}};
  const std::vector<std::vector<int16_t>> values = {{0, -30, 0}, {0, 0, 25}, {-40, 0, 0}};
  const auto classes = pairFormat2(covered, classes1, classes2, values, 3);
  const auto pairs = pairFormat1({{10, {{11, -7, 0}, {14, 0, 0}}}, {12, {{12, 9, 0}}}}, false);
  const auto pairsWithSecond = pairFormat1({{10, {{11, -7, 3}, {12, 0, 0}}}, {14, {{10, 0, 0}}}}, true);
  // Class 2 of the second glyph reads past the table's end from the last rows on.
  const auto outside = pairFormat2(covered, classes1, classes2, {{0, -30}, {0, 0}, {-40, 0}}, 40);
  struct Case {
    const char* name;
    uint16_t flags;
    std::vector<std::vector<uint8_t>> subtables;
  };
  const Case cases[] = {
      {"classes alone", 0, {classes}},
      {"pairs, then classes", 0, {pairs, classes}},
      {"classes, then pairs", 0, {classes, pairs}},
      {"classes, then pairs with second values", 0, {classes, pairsWithSecond}},
      {"marks skipped", 0x8, {classes}},
      {"marks skipped, pairs then classes", 0x8, {pairsWithSecond, classes}},
      {"records outside", 0, {outside}},
      {"pairs, then records outside", 0, {pairs, outside}},
  };
  // Glyph 13 is a mark.
  const std::vector<uint8_t> gdefTable =
      test::BytesWriter().u32(0x00010000).u16(12).u16(0).u16(0).u16(0).u16(2).u16(3).u16(10).u16(12).u16(1).u16(13).u16(13).u16(3).u16(14).u16(14).u16(1).bytes();
  TestEngineAllocator alloc;
  EngineStatus status = 0;
  TableReader* gdef = makeMemoryTableReader(alloc, &status, gdefTable.data(), static_cast<int64_t>(gdefTable.size()));
  ASSERT_NE(gdef, nullptr);
  uint32_t seed = 106;
  for (const Case& c : cases) {
    const std::vector<uint8_t> table = layoutTable({{"latn", {0}, {}}}, {{"kern", {0}}}, {{2, c.flags, c.subtables}});
    TableReader* reader = makeMemoryTableReader(alloc, &status, table.data(), static_cast<int64_t>(table.size()));
    ASSERT_NE(reader, nullptr);
    for (int round = 0; round < 6; ++round) {
      std::vector<uint32_t> input;
      for (int i = 0; i < 60; ++i) input.push_back(10 + (seed = seed * 1103515245u + 12345u) % 6 % 5);
      for (const Veto& veto : kVetoes) {
        std::vector<ShapedRun> results;
        LookupSequenceCache* kept = nullptr;
        for (int mode = 0; mode < 3; ++mode) {  // plain, the font's filters made, the font's filters kept
          LayoutFace face;
          face.table = reader;
          face.gdef = gdef;
          if (mode > 0) face.sequences = &kept, face.cacheAllocator = alloc;
          VectorGlyphRun run(alloc);
          for (uint32_t g : input) run.add(g, g == 13 ? 0 : kStart, 500);
          gLayoutShortcuts = mode > 0;
          const uint32_t tags[] = {tableTag("kern")};
          ShapedRun out;
          out.gposEnd = applyLayoutFeatures(face, tableTag("GPOS"), kLatn, kDflt, tags, 1, &run, 0, run.count(),
                                            veto.filter, nullptr, veto.answers);
          gLayoutShortcuts = true;
          out.gposError = run.error();
          out.glyphs = run.glyphs();
          results.push_back(out);
        }
        destroyLookupSequenceCache(kept);
        const std::string what = std::string(c.name) + ", round " + std::to_string(round) + veto.name;
        for (size_t m = 1; m < results.size(); ++m) {
          EXPECT_TRUE(sameGlyphs(results[0], results[m])) << what << ", mode " << m;
          EXPECT_EQ(results[0].gposEnd, results[m].gposEnd) << what << ", mode " << m;
          EXPECT_EQ(results[0].gposError, results[m].gposError) << what << ", mode " << m;
        }
        int32_t kerned = 0;
        for (const auto& g : results[0].glyphs) kerned += g.pos.xAdvance != 500 || g.pos.xPlacement != 0 ? 1 : 0;
        // The comparison is not between two runs left alone; records outside the table fail the lookup.
        if (std::string(c.name).find("outside") == std::string::npos) {
          EXPECT_GT(kerned, 0) << what << " " << results[0].gposError;
        } else if (veto.filter == nullptr) {
          EXPECT_NE(results[0].gposError, 0u) << what;
        }
      }
    }
    reader->release();
  }
  gdef->release();
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

struct ChainRule {
  std::vector<uint16_t> backtrack, input, lookahead;  ///< Classes; the input without its first glyph.
  std::vector<std::pair<uint16_t, uint16_t>> records;
  bool noInput = false;  ///< A damaged rule claiming no input glyph at all.
};

/// Chained rules by classes (format 2): the covered glyphs, one class definition (format 2, by glyph) for all three
/// sequences, and the rule sets by input class (an empty set gets no offset).
std::vector<uint8_t> chainFormat2(const std::vector<uint16_t>& covered,
                                  const std::vector<std::pair<uint16_t, uint16_t>>& classes,
                                  const std::vector<std::vector<ChainRule>>& sets) {
  auto ruleBytes = [](const ChainRule& r) {
    test::BytesWriter w;
    w.u16(static_cast<uint32_t>(r.backtrack.size()));
    for (uint16_t c : r.backtrack) w.u16(c);
    w.u16(r.noInput ? 0 : static_cast<uint32_t>(r.input.size() + 1));
    for (uint16_t c : r.input) w.u16(c);
    w.u16(static_cast<uint32_t>(r.lookahead.size()));
    for (uint16_t c : r.lookahead) w.u16(c);
    w.u16(static_cast<uint32_t>(r.records.size()));
    for (auto& [seq, lookup] : r.records) w.u16(seq).u16(lookup);
    return w.bytes();
  };
  const auto n = static_cast<uint32_t>(sets.size());
  std::vector<uint8_t> body;  // the sets and their rules, from offset 12 + 2n on
  std::vector<uint32_t> setAt;
  for (const auto& set : sets) {
    if (set.empty()) {
      setAt.push_back(0);
      continue;
    }
    const uint32_t at = 12 + 2 * n + static_cast<uint32_t>(body.size());
    setAt.push_back(at);
    std::vector<uint8_t> rules;
    test::BytesWriter head;
    head.u16(static_cast<uint32_t>(set.size()));
    uint32_t ruleAt = 2 + 2 * static_cast<uint32_t>(set.size());
    for (const auto& r : set) {
      head.u16(ruleAt);
      const auto bytes = ruleBytes(r);
      rules.insert(rules.end(), bytes.begin(), bytes.end());
      ruleAt += static_cast<uint32_t>(bytes.size());
    }
    append(body, head.bytes());
    append(body, rules);
  }
  const uint32_t coverage = 12 + 2 * n + static_cast<uint32_t>(body.size());
  const uint32_t classDef = coverage + 4 + 2 * static_cast<uint32_t>(covered.size());
  test::BytesWriter w;
  w.u16(2).u16(coverage).u16(classDef).u16(classDef).u16(classDef).u16(n);
  for (uint32_t at : setAt) w.u16(at);
  std::vector<uint8_t> out = w.bytes();
  append(out, body);
  test::BytesWriter tail;
  tail.u16(1).u16(static_cast<uint32_t>(covered.size()));
  for (uint16_t g : covered) tail.u16(g);
  tail.u16(2).u16(static_cast<uint32_t>(classes.size()));
  for (auto& [glyph, cls] : classes) tail.u16(glyph).u16(glyph).u16(cls);
  append(out, tail.bytes());
  return out;
}

// Chained rules by classes that each ask a class the run lacks are passed over as a lookup listing none of its
// glyphs: substituting and positioning, the run's glyphs with and without the classes the rules ask, the caller's
// vetoes, a damaged rule, and lookups of a thousand such subtables whose attempts run out give what the plain path
// gives.
TEST(LayoutDriverTest, ChainedRulesOfAbsentClassesAnswerAsThePlainPath) {
  // 10 of class 1 (covered), 11 of 2, 12 of 3 (covered), 13 of 4; 14 of none.
  const std::vector<std::pair<uint16_t, uint16_t>> classes = {{10, 1}, {11, 2}, {12, 3}, {13, 4}};
  auto rules = [](bool damaged) {
    std::vector<std::vector<ChainRule>> sets(4);
    sets[1] = {{{}, {}, {2}, {{0, 1}}}, {{3}, {}, {4, 2}, {{0, 1}}}, {{}, {0}, {4}, {{1, 1}}}};
    sets[3] = {{{4}, {}, {}, {{0, 1}}}};
    if (damaged) sets[3].insert(sets[3].begin(), ChainRule{{4}, {}, {}, {}, true});
    return sets;
  };
  const auto chain = chainFormat2({10, 12}, classes, rules(false));
  const auto damaged = chainFormat2({10, 12}, classes, rules(true));
  const auto adjust = test::BytesWriter().u16(1).u16(8).u16(4).u16(100).u16(1).u16(2).u16(10).u16(12).bytes();
  struct Case {
    const char* name;
    bool positioning;
    const std::vector<uint8_t>* subtable;
    int repeats;  ///< Lookups of a thousand copies of the subtable, else one of one.
    int glyphs;
  };
  const Case cases[] = {
      {"substitution", false, &chain, 0, 40},   {"positioning", true, &chain, 0, 40},
      {"damaged", false, &damaged, 0, 40},      {"damaged positioning", true, &damaged, 0, 40},
      {"out of attempts", false, &chain, 8, 120}, {"positioning out of attempts", true, &chain, 8, 120},
  };
  const std::vector<std::vector<uint16_t>> pools = {{10, 12, 14}, {10, 11, 12, 14}, {10, 12, 13, 14}, {10, 11, 12, 13, 14}};
  TestEngineAllocator alloc;
  uint32_t seed = 1062;
  for (const Case& c : cases) {
    std::vector<LookupSpec> lookups;
    std::vector<uint16_t> feature;
    const uint16_t nested = static_cast<uint16_t>(c.repeats == 0 ? 1 : c.repeats);
    for (int l = 0; l < std::max(c.repeats, 1); ++l) {
      LookupSpec spec{static_cast<uint16_t>(c.positioning ? 8 : 6), 0, {*c.subtable}};
      if (c.repeats > 0) spec.order.assign(1000, 0);
      lookups.push_back(spec);
      feature.push_back(static_cast<uint16_t>(l));
    }
    // The rules' records name lookup 1; with repeats, lookup 1 is a copy of the rules and `nested` the action.
    if (c.positioning)
      lookups.push_back({1, 0, {adjust}});
    else
      lookups.push_back({1, 0, {deltaSubst(10, 10), deltaSubst(12, 10)}});
    (void)nested;
    const std::vector<uint8_t> table = layoutTable({{"latn", {0}, {}}}, {{"test", feature}}, lookups);
    ASSERT_LT(table.size(), 65536u);
    EngineStatus status = 0;
    TableReader* reader = makeMemoryTableReader(alloc, &status, table.data(), static_cast<int64_t>(table.size()));
    ASSERT_NE(reader, nullptr);
    for (const auto& pool : pools) {
      std::vector<uint32_t> input;
      for (int i = 0; i < c.glyphs; ++i) input.push_back(pool[((seed = seed * 1103515245u + 12345u) >> 16) % pool.size()]);
      for (const Veto& veto : kVetoes) {
        std::vector<ShapedRun> results;
        LookupSequenceCache* kept = nullptr;
        for (int mode = 0; mode < 3; ++mode) {  // plain, the font's filters made, the font's filters kept
          LayoutFace face;
          face.table = reader;
          if (mode > 0) face.sequences = &kept, face.cacheAllocator = alloc;
          VectorGlyphRun run(alloc);
          for (uint32_t g : input) run.add(g, kStart, 500);
          gLayoutShortcuts = mode > 0;
          const uint32_t tags[] = {kTest};
          ShapedRun out;
          out.gsubEnd = applyLayoutFeatures(face, tableTag(c.positioning ? "GPOS" : "GSUB"), kLatn, kDflt, tags, 1, &run,
                                            0, run.count(), veto.filter, nullptr, veto.answers);
          gLayoutShortcuts = true;
          out.gsubError = run.error();
          out.glyphs = run.glyphs();
          results.push_back(out);
        }
        destroyLookupSequenceCache(kept);
        std::string what = std::string(c.name) + ", glyphs";
        for (uint16_t g : pool) what += " " + std::to_string(g);
        what += veto.name;
        for (size_t m = 1; m < results.size(); ++m) {
          EXPECT_TRUE(sameGlyphs(results[0], results[m])) << what << ", mode " << m;
          EXPECT_EQ(results[0].gsubEnd, results[m].gsubEnd) << what << ", mode " << m;
          EXPECT_EQ(results[0].gsubError, results[m].gsubError) << what << ", mode " << m;
        }
        if (veto.filter != nullptr) continue;
        // What the plain path did: rules that match where the run holds their classes, failures where expected.
        int32_t changed = 0;
        for (const auto& g : results[0].glyphs) changed += g.id >= 20 || g.pos.xAdvance != 500 ? 1 : 0;
        const bool holdsAsked = pool.size() > 3;
        const uint32_t kind = engineStatusKind(results[0].gsubError);
        if (c.repeats > 0) {
          EXPECT_EQ(kind, kEngineBadFontData) << what;
        } else if (c.subtable == &damaged) {
          EXPECT_EQ(kind, kEngineBadFontData) << what;
        } else {
          EXPECT_EQ(kind, 0u) << what;
          EXPECT_EQ(changed > 0, holdsAsked) << what;
        }
      }
    }
    reader->release();
  }
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// A mark-to-base attachment none of whose bases the run holds is passed over as a lookup listing none of its glyphs:
// runs with and without its bases, the caller's vetoes, and a damaged glyph class definition (the walk back to a base
// then fails as the plain path's does) give what the plain path gives.
TEST(LayoutDriverTest, MarksWithoutTheirBasesAnswerAsThePlainPath) {
  // Mark 13 onto bases 10 and 12, one mark class.
  const std::vector<uint8_t> markToBase = test::BytesWriter()
                                              .u16(1).u16(12).u16(18).u16(1).u16(26).u16(38)
                                              .u16(1).u16(1).u16(13)
                                              .u16(1).u16(2).u16(10).u16(12)
                                              .u16(1).u16(0).u16(6).u16(1).u16(50).u16(60)
                                              .u16(2).u16(6).u16(12).u16(1).u16(200).u16(300).u16(1).u16(250).u16(350)
                                              .bytes();
  const std::vector<uint8_t> table = layoutTable({{"latn", {0}, {}}}, {{"mark", {0}}}, {{4, 0, {markToBase}}});
  // 10 to 12 and 14 bases, 13 a mark; the damaged definition claims a fourth range it does not hold.
  auto gdefBytes = [](uint32_t ranges) {
    return test::BytesWriter().u32(0x00010000).u16(12).u16(0).u16(0).u16(0).u16(2).u16(ranges)
        .u16(10).u16(12).u16(1).u16(13).u16(13).u16(3).u16(14).u16(14).u16(1).bytes();
  };
  const std::vector<uint8_t> sound = gdefBytes(3), damaged = gdefBytes(4);
  // 15, of no class, is where the damaged definition's search reads past its end.
  const std::vector<std::vector<uint16_t>> pools = {{10, 13, 15}, {11, 13, 14, 15}, {13, 15}, {11, 12, 13, 15}};
  TestEngineAllocator alloc;
  EngineStatus status = 0;
  TableReader* reader = makeMemoryTableReader(alloc, &status, table.data(), static_cast<int64_t>(table.size()));
  ASSERT_NE(reader, nullptr);
  uint32_t seed = 1063;
  for (const auto* classes : {&sound, &damaged}) {
    TableReader* gdef = makeMemoryTableReader(alloc, &status, classes->data(), static_cast<int64_t>(classes->size()));
    ASSERT_NE(gdef, nullptr);
    for (const auto& pool : pools) {
      std::vector<uint32_t> input;
      for (int i = 0; i < 50; ++i) input.push_back(pool[((seed = seed * 1103515245u + 12345u) >> 16) % pool.size()]);
      for (const Veto& veto : kVetoes) {
        std::vector<ShapedRun> results;
        LookupSequenceCache* kept = nullptr;
        for (int mode = 0; mode < 3; ++mode) {  // plain, the font's filters made, the font's filters kept
          LayoutFace face;
          face.table = reader;
          face.gdef = gdef;
          if (mode > 0) face.sequences = &kept, face.cacheAllocator = alloc;
          VectorGlyphRun run(alloc);
          for (uint32_t g : input) run.add(g, g == 13 ? 0 : kStart, 500);
          gLayoutShortcuts = mode > 0;
          const uint32_t tags[] = {tableTag("mark")};
          ShapedRun out;
          out.gposEnd = applyLayoutFeatures(face, tableTag("GPOS"), kLatn, kDflt, tags, 1, &run, 0, run.count(),
                                            veto.filter, nullptr, veto.answers);
          gLayoutShortcuts = true;
          out.gposError = run.error();
          out.glyphs = run.glyphs();
          results.push_back(out);
        }
        destroyLookupSequenceCache(kept);
        std::string what = std::string(classes == &sound ? "sound" : "damaged") + " classes, glyphs";
        for (uint16_t g : pool) what += " " + std::to_string(g);
        what += veto.name;
        for (size_t m = 1; m < results.size(); ++m) {
          EXPECT_TRUE(sameGlyphs(results[0], results[m])) << what << ", mode " << m;
          EXPECT_EQ(results[0].gposEnd, results[m].gposEnd) << what << ", mode " << m;
          EXPECT_EQ(results[0].gposError, results[m].gposError) << what << ", mode " << m;
        }
        if (veto.filter != nullptr) continue;
        int32_t placed = 0;
        for (const auto& g : results[0].glyphs) placed += g.pos.xPlacement != 0 ? 1 : 0;
        const bool basesHeld = std::find(pool.begin(), pool.end(), 10) != pool.end() ||
                               std::find(pool.begin(), pool.end(), 12) != pool.end();
        if (classes == &damaged) {
          EXPECT_NE(results[0].gposError, 0u) << what;
        } else {
          EXPECT_EQ(results[0].gposError, 0u) << what;
          EXPECT_EQ(placed > 0, basesHeld) << what;
        }
      }
    }
    gdef->release();
  }
  reader->release();
  EXPECT_EQ(alloc.liveBlocks(), 0);
}

// Combining marks on Latin letters in a real font: mark-to-base, then mark-to-mark for the second mark. The
// letters and marks have no precomposed forms, so the reference keeps the sequence as written.
TEST(LayoutDriverTest, RealFontMarksMatchTheReferenceShaper) {
  const std::u32string text = U"b\u0301q\u0302\u0304 x\u030C\u0301v\u0300f\u0304\u0302\u0301q\u030C";
  std::string utf8;
  for (char32_t c : text) {
    if (c < 0x80) {
      utf8 += char(c);
    } else {
      utf8 += char(0xC0 | (c >> 6));
      utf8 += char(0x80 | (c & 0x3F));
    }
  }
  std::vector<uint8_t> bytes = test::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (bytes.empty()) GTEST_SKIP() << "missing DejaVu Sans";
  TestEngineAllocator alloc;
  LayoutOpenedFont opened(alloc, bytes);
  EngineFont* font = opened.font;
  EngineStatus& status = opened.status;
  ASSERT_NE(font, nullptr);
  VectorGlyphRun run(alloc);
  for (char32_t c : text) {
    uint32_t glyph = glyphForChar(&status, font, c);
    bool mark = glyphClassOf(font->gdefReader, font->glyphClassCache, &status, glyph) == kGlyphClassMark;
    run.add(glyph, mark ? 0 : kStart, static_cast<int32_t>(font->horizontalMetrics->advance(&status, glyph)));
  }
  const uint32_t tags[] = {tableTag("mark"), tableTag("mkmk")};
  applyFeatures(font, tableTag("GPOS"), tableTag("latn"), tableTag("dflt"), tags, 2, &run, 0, 0, run.count(), nullptr,
                nullptr);
  EXPECT_EQ(run.error(), 0);
  std::vector<ExpectedGlyph> want = referenceShape(bytes, utf8.c_str(), {"mark", "mkmk"});
  ASSERT_EQ(run.glyphs().size(), want.size());
  int32_t placed = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(run.glyphs()[i].id, want[i].glyph) << i;
    EXPECT_EQ(run.glyphs()[i].pos.xAdvance, want[i].xAdvance) << i;
    EXPECT_EQ(run.glyphs()[i].pos.xPlacement, want[i].xOffset) << i;
    EXPECT_EQ(run.glyphs()[i].pos.yPlacement, want[i].yOffset) << i;
    if (want[i].yOffset != 0) ++placed;
  }
  EXPECT_GE(placed, 3);  // the comparison is not between two runs that left the marks alone
  opened.close();
  EXPECT_EQ(alloc.liveBlocks(), 0);
}
#endif
}  // namespace
}  // namespace qz
