// The text rendering settings of older movies through their native class
// (2150, and 2151 the same) on a real main stage: tables registered for the
// root movie, the anti-alias override, the maximal level and the display mode.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/legacy/LegacyStageWorld.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "display/text/StaticTextImages.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"
#include "render/driver/DisplayContext.h"
#include "support/player/TestPlayer.h"
#include "support/swf/SwfBuilder.h"
#include "text/fonts/CsmTables.h"
#include "text/fonts/FontManager.h"

namespace qz::textrendering {
namespace {

using legacy::LegacyObject;
using legacy::LegacyValue;

constexpr int32_t kW = 40, kH = 40;

// An empty movie of the given version.
std::vector<uint8_t> emptyMovie(uint8_t version) {
  test::SwfBuilder swf(version, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.tags.showFrame();
  return swf.bytes();
}

struct RenderingWorld : legacytest::LegacyStageWorld {
  explicit RenderingWorld(uint8_t version) : LegacyStageWorld(emptyMovie(version), kW, kH, "file:///settings.swf") {
    world.start();
    world.run(1, 100);
  }
  SwfContent* root() {
    SwfContent* t = stage->rootTimeline();
    return t->movie() ? t->movie() : t;
  }
  // ASnative(classId, index)(args...), as content calls it.
  LegacyValue call(uint32_t index, std::vector<LegacyValue> args, int32_t classId = 2150) {
    LegacyValue f = legacy::kLegacyUndefined;
    legacy::makeLegacyNativeFunction(*rt, classId, index, false, &f);
    return rt->callFunction(f, legacy::kLegacyUndefined, args.data(), int32_t(args.size()));
  }
  LegacyObject* cutoffs(double size, double inside, double outside) {
    LegacyObject* o = rt->newObject();
    o->setMemberByCString("fontSize", rt->number(size));
    o->setMemberByCString("insideCutoff", rt->number(inside));
    o->setMemberByCString("outsideCutoff", rt->number(outside));
    return o;
  }
};

class LegacyTextRendering : public ::testing::TestWithParam<int> {};

// A table of light text for "Verdana" bold: one entry per object of the
// array, a missing member keeps the new entry's value, a non-object is passed over.
TEST_P(LegacyTextRendering, ATableRegisteredGoesToTheRootMovie) {
  RenderingWorld w{uint8_t(GetParam())};
  LegacyObject* table = w.rt->newArray();
  LegacyObject* partial = w.rt->newObject();
  partial->setMemberByCString("fontSize", w.rt->integer(30));
  const LegacyValue items[] = {w.rt->fromObject(w.cutoffs(12, 0.25, -0.75)), w.rt->integer(5),
                               w.rt->fromObject(partial)};
  for (int i = 0; i < 3; ++i) table->setMemberByCString(std::to_string(i).c_str(), items[i]);
  table->setMemberByCString("length", w.rt->integer(3));
  w.call(0, {w.rt->string("Verdana"), w.rt->string("bold"), w.rt->string("light"), w.rt->fromObject(table)});
  const CsmTable* t = w.root()->csmSettings().tables.find(std::string("Verdana"), 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->style, 1);
  ASSERT_EQ(t->entries.size(), 2u);
  EXPECT_FLOAT_EQ(t->entries[0].fontSize, 12);
  EXPECT_FLOAT_EQ(t->entries[0].insideCutoff, 0.25f);
  EXPECT_FLOAT_EQ(t->entries[0].outsideCutoff, -0.75f);
  EXPECT_EQ(t->entries[0].colorClass, 1);
  EXPECT_FLOAT_EQ(t->entries[1].fontSize, 30);
  EXPECT_FLOAT_EQ(t->entries[1].insideCutoff, 0.5f);
  EXPECT_FLOAT_EQ(t->entries[1].outsideCutoff, -0.56f);

  // Registered again (through the other class id) the table is replaced;
  // an unknown style is the regular one, a colour other than "light" dark.
  w.call(1, {w.rt->string("Verdana"), w.rt->string("bold"), w.rt->string("dark"), w.rt->fromObject(w.rt->newArray())},
         2151);
  EXPECT_TRUE(t->entries.empty());
  LegacyObject* one = w.rt->newArray();
  one->setMemberByCString("0", w.rt->fromObject(w.cutoffs(9, 0.4, -0.4)));
  one->setMemberByCString("length", w.rt->integer(1));
  w.call(0, {w.rt->string("Verdana"), w.rt->string("Bold"), w.rt->string("Light"), w.rt->fromObject(one)});
  const CsmTable* regular = w.root()->csmSettings().tables.find(std::string("Verdana"), 0);
  ASSERT_NE(regular, nullptr);
  ASSERT_EQ(regular->entries.size(), 1u);
  EXPECT_EQ(regular->entries[0].colorClass, 0);

  // Too few arguments, or one of another type, change nothing.
  w.call(0, {w.rt->string("Verdana"), w.rt->string("italic"), w.rt->string("light")});
  w.call(0, {w.rt->string("Verdana"), w.rt->string("italic"), w.rt->integer(1), w.rt->fromObject(one)});
  w.call(0, {w.rt->string("Verdana"), w.rt->string("italic"), w.rt->string("light"), w.rt->string("table")});
  EXPECT_EQ(w.root()->csmSettings().tables.size(), 2u);
}

TEST_P(LegacyTextRendering, TheOverrideTheLevelAndTheDisplayMode) {
  RenderingWorld w{uint8_t(GetParam())};
  auto text = [&](LegacyValue v) { return w.rt->toText(v); };
  EXPECT_EQ(text(w.call(2, {})), "default");
  const struct {
    const char* set;
    int32_t stored;
    const char* read;
  } overrides[] = {{"on", 1, "on"}, {"off", 0, "off"}, {"default", 999, "default"}, {"ON", 0, "off"}};
  for (const auto& o : overrides) {
    w.call(3, {w.rt->string(o.set)});
    EXPECT_EQ(w.root()->antiAliasOverride(), o.stored) << o.set;
    EXPECT_EQ(text(w.call(2, {})), o.read) << o.set;
  }
  w.call(3, {});
  EXPECT_EQ(w.root()->antiAliasOverride(), 0) << "no argument changes nothing";

  EXPECT_EQ(w.rt->toInt(w.call(4, {})), 4);
  w.call(5, {w.rt->integer(7)});
  EXPECT_EQ(w.rt->toInt(w.call(4, {})), 7);
  w.call(5, {w.rt->integer(5)});
  EXPECT_EQ(w.rt->toInt(w.call(4, {})), 7) << "only 3, 4 and 7 are levels";
  w.call(5, {w.rt->number(3.9)});
  EXPECT_EQ(w.rt->toInt(w.call(4, {})), 3);

  FontManager& fonts = playerFontManager(&w.world.player());
  fonts.displayMode = 1;
  EXPECT_EQ(text(w.call(10, {})), "crt");
  w.call(11, {w.rt->string("lcd")});
  EXPECT_EQ(fonts.displayMode, 0u);
  EXPECT_EQ(text(w.call(10, {})), "crt");
  EXPECT_EQ(w.call(12, {}), legacy::kLegacyUndefined);
}

INSTANTIATE_TEST_SUITE_P(Versions, LegacyTextRendering, ::testing::Values(6, 8, 9));

}  // namespace
}  // namespace qz::textrendering
