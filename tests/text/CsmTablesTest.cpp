// Anti-aliasing settings: the built-in tables, table lookup and choice per
// font, bracketing and interpolation with thickness and sharpness, the
// per-text settings record, and the font manager's caches ageing by frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "text/fonts/CsmTables.h"
#include "text/fonts/FontManager.h"

namespace qz {
namespace {

CsmTableList builtins() {
  CsmTableList list;
  loadBuiltinCsmTables(list);
  return list;
}

TEST(CsmTablesTest, BuiltinTablesLoadOnce) {
  CsmTableList list = builtins();
  EXPECT_EQ(list.size(), 49u);
  loadBuiltinCsmTables(list);
  EXPECT_EQ(list.size(), 49u);
  // List A: light entries stored first; sizes converted from points.
  const CsmTable* def = list.find(std::string("default"), 0);
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(def->entries.size(), 8u);
  EXPECT_EQ(def->entries[0].colorClass, 1);
  EXPECT_EQ(def->entries[4].colorClass, 0);
  EXPECT_FLOAT_EQ(def->entries[1].fontSize, 32 * 1.3333334f);
  EXPECT_FLOAT_EQ(def->entries[1].insideCutoff, 0.8f);
  EXPECT_FLOAT_EQ(def->entries[1].outsideCutoff, -0.8f);
}

TEST(CsmTablesTest, FindMatchesNameAndStyleWithBoldItalicStandIn) {
  CsmTableList list;
  CsmTable* regular = list.add(std::string("Arial"), 0);
  CsmTable* boldItalic = list.add(std::string("Arial"), 3);
  EXPECT_EQ(list.find(std::string("Arial"), 1), boldItalic);
  EXPECT_EQ(list.find(std::string("Arial"), 0), regular);
  EXPECT_EQ(list.find(std::string("arial"), 0), nullptr);
  CsmTable* nameless = list.add(std::nullopt, 0);
  EXPECT_EQ(list.find(std::nullopt, 0), nameless);
}

TEST(CsmTablesTest, CutoffsFromBuiltinTables) {
  CsmTableList global = builtins();
  const CsmTable* arial = global.find(std::string("Arial"), 0);
  ASSERT_NE(arial, nullptr);
  struct Case {
    const char* what;
    uint32_t color;
    float size, thickness, sharpness;
    float inside, outside;
  };
  const Case cases[] = {
      // White text at 16 px: the light 12 pt entry (16 px) exactly.
      {"light at an entry", 0xFFFFFFFF, 16.0f, 0, 0, 0.44f, -0.5f},
      // Black at 10 px: between 6 pt (8 px) and 8 pt (10.67 px), t = 0.75.
      {"dark between entries", 0xFF000000, 10.0f, 0, 0, 0.436f + 0.75f * 0.058f, -0.44f + 0.75f * 0.01f},
      // Thickness 200 at 20 px lowers both by 0.4 (13 pt = 17.33 px and 20 pt = 26.67 px bracket it).
      {"thickness", 0xFF000000, 20.0f, 200, 0, 0.56f + (20 - 17.333334f) / (26.666668f - 17.333334f) * 0.05f - 0.4f,
       -0.42f - (20 - 17.333334f) / (26.666668f - 17.333334f) * 0.05f - 0.4f},
      // Sharpness 1000 clamps to 0.04: the ramp narrows by 0.04 x size.
      {"sharpness", 0xFFFFFFFF, 16.0f, 0, 1000, 0.44f - 0.02f * 16, -0.5f + 0.02f * 16},
      // Beyond the largest entry: its values, no extrapolation.
      {"above the table", 0xFF000000, 100.0f, 0, 0, 0.61f, -0.47f},
      {"below the table", 0xFF000000, 2.0f, 0, 0, 0.436f, -0.44f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CsmTableEntry e = csmCutoffs(arial, global, false, csmColorClass(c.color), c.size, c.thickness, c.sharpness);
    EXPECT_NEAR(e.finalInside, c.inside, 1e-5);
    EXPECT_NEAR(e.finalOutside, c.outside, 1e-5);
  }
  EXPECT_EQ(csmColorClass(0xFFFFFFFF), 1);
  EXPECT_EQ(csmColorClass(0xFF808080), 0);  // 128 x 100 = 12800: dark
  // A table without entries of either class takes the default entry.
  CsmTableList empty;
  CsmTable* t = empty.add(std::string("Nothing"), 0);
  CsmTableEntry e = csmCutoffs(t, empty, false, 0, 30.0f, 0, 0);
  EXPECT_FLOAT_EQ(e.finalInside, 0.5f);
  EXPECT_FLOAT_EQ(e.finalOutside, -0.56f);
}

TEST(CsmTablesTest, ResolveTableForAFont) {
  CsmTableList global = builtins();
  CsmTableList movie;
  auto named = [&](const char* n, int style) { return global.find(std::string(n), style); };
  struct Case {
    const char* what;
    CsmFontFacts font;
    const CsmTable* expected;
  };
  CsmTable* registered = movie.add(std::string("Kids Sans"), 0);
  const Case cases[] = {
      {"bold Arial: no bold table, regular", {std::string("Arial"), true, false, 1, false}, named("Arial", 0)},
      {"italic Arial", {std::string("Arial"), false, true, 1, false}, named("Arial", 2)},
      {"unknown, thin", {std::string("Unknown"), false, false, 0, false}, named("Courier New", 0)},
      {"unknown, thick", {std::string("Unknown"), false, false, 2, false}, named("Arial Black", 0)},
      {"unknown, medium", {std::string("Unknown"), false, false, 1, false}, named("Arial", 0)},
      {"unknown, other hint", {std::string("Unknown"), false, false, 3, false}, named("default", 0)},
      {"registered by the movie", {std::string("Kids Sans"), true, false, 2, false}, registered},
      // DefineFont4 fonts honour the table registered for their name too.
      {"engine font, registered", {std::string("Kids Sans"), false, false, 1, true}, registered},
      {"engine font, unknown", {std::string("Unknown"), false, false, 2, true}, named("Arial", 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.expected, nullptr);
    EXPECT_EQ(resolveCsmTable(&movie, global, c.font), c.expected);
  }
}

// A table content registers again keeps its place and takes only the new
// entries; a bold or italic registration takes the bold-italic table of the
// name where there is no exact one; levels are 3, 4 or 7.
TEST(CsmTablesTest, RegisteredTablesReplaceTheirEntries) {
  CsmTableList list;
  const std::optional<std::string> kids = std::string("Kids Sans");
  CsmTable* light = replaceCsmTable(list, kids, 0, 1, {{12, 0.4f, -0.5f}, {24, 0.7f, -0.6f}});
  ASSERT_NE(light, nullptr);
  ASSERT_EQ(light->entries.size(), 2u);
  const CsmTableEntry& second = light->entries[1];
  EXPECT_EQ(second.fontSize, 24.0f);
  EXPECT_EQ(second.colorClass, 1);
  EXPECT_EQ(second.insideCutoff, 0.7f);
  EXPECT_EQ(second.outsideCutoff, -0.6f);
  EXPECT_EQ(second.weight, 1.0f);
  // Again for the name and style: the same table, the old entries gone.
  EXPECT_EQ(replaceCsmTable(list, kids, 0, 0, {{16, 0.6f, -0.3f}}), light);
  ASSERT_EQ(light->entries.size(), 1u);
  EXPECT_EQ(light->entries[0].colorClass, 0);
  // Bold italic stands in for bold; regular is a table of its own.
  CsmTable* boldItalic = replaceCsmTable(list, kids, 3, 0, {{16, 0.5f, -0.5f}});
  EXPECT_NE(boldItalic, light);
  EXPECT_EQ(replaceCsmTable(list, kids, 1, 0, {}), boldItalic);
  EXPECT_TRUE(boldItalic->entries.empty());
  EXPECT_EQ(list.size(), 2u);
  // A nameless registration is a table of its own too.
  EXPECT_NE(replaceCsmTable(list, std::nullopt, 0, 0, {}), light);
  EXPECT_EQ(list.size(), 3u);

  MovieCsmSettings settings;
  EXPECT_EQ(settings.antiAliasOverride, 999);
  EXPECT_EQ(settings.maxLevel, 4);
  struct Step {
    int32_t level;
    bool stored;
    int32_t after;
  };
  for (Step s : {Step{5, false, 4}, Step{4, false, 4}, Step{7, true, 7}, Step{7, false, 7}, Step{3, true, 3},
                 Step{-1, false, 3}}) {
    EXPECT_EQ(settings.setMaxLevel(s.level), s.stored) << s.level;
    EXPECT_EQ(settings.maxLevel, s.after) << s.level;
  }
}

TEST(CsmTablesTest, TextSettingsRecord) {
  uint8_t body[9] = {0x40 | (2 << 3)};
  float thickness = 120.0f, sharpness = -50.0f;
  std::memcpy(body + 1, &thickness, 4);
  std::memcpy(body + 5, &sharpness, 4);
  CsmTextSettings s = parseCsmTextSettings(body, 9, 7);
  EXPECT_EQ(s.useAdvanced, 1);
  EXPECT_EQ(s.gridFit, 2);
  EXPECT_FLOAT_EQ(s.thickness, 120.0f);
  EXPECT_FLOAT_EQ(s.sharpness, -50.0f);
  CsmTextSettings one = parseCsmTextSettings(body, 1, 7);
  EXPECT_EQ(one.useAdvanced, 1);
  EXPECT_EQ(one.gridFit, 2);
  EXPECT_EQ(one.thickness, 0.0f);
  EXPECT_EQ(one.sharpness, 0.0f);
  EXPECT_EQ(parseCsmTextSettings(nullptr, 0, 7).useAdvanced, 0);
  CsmTextSettings unset;
  EXPECT_EQ(unset.advanced(999, 8), 1);
  EXPECT_EQ(unset.advanced(999, 7), 0);
  EXPECT_EQ(unset.advanced(0, 10), 0);
  EXPECT_EQ(s.advanced(999, 6), 1);
  EXPECT_EQ(unset.effectiveGridFit(999), 1);
  EXPECT_EQ(unset.effectiveGridFit(2), 2);
  EXPECT_EQ(s.effectiveGridFit(999), 2);
}

struct Sized final : GlyphCacheValue {
  uint32_t byteSize() const override { return 64; }
};

TEST(CsmTablesTest, ManagerCachesAgeByFrame) {
  FontManager manager(10);
  EXPECT_EQ(manager.globalTables().size(), 49u);
  GlyphCache& outlines = manager.outlineCache();
  EXPECT_EQ(&outlines, &manager.outlineCache());
  EXPECT_EQ(outlines.byteLimit(), FontManager::kOutlineCacheLimit);
  uint32_t key[FontManager::kOutlineKeyWords] = {1, 2, 3};
  manager.startFrame(10000);
  {
    std::lock_guard<std::mutex> hold(manager.cacheLock());
    GlyphCache::Lookup l = outlines.find(key, true, manager.timeStamp());
    ASSERT_TRUE(outlines.insert(l.slot, key, new Sized, manager.timeStamp()));
  }
  // Used at 10 s: kept while the clock stays below 40 s (purges drop what is at or below clock - 30 s).
  for (int32_t clock : {20000, 30000, 39999}) {
    manager.startFrame(clock);
    EXPECT_EQ(outlines.entryCount(), 1u) << clock;
  }
  manager.startFrame(40000);
  EXPECT_EQ(outlines.entryCount(), 0u);
}

}  // namespace
}  // namespace qz
