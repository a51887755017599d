// The anti-aliasing settings a movie keeps: a registration finds the font
// it is meant for (by export name, then by name and style, then with the
// 0x40 style bit) and makes it choose its table again; tables go to the
// movie's own list; levels are 3, 4 or 7; what changes the drawing draws the
// movie's display again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/text/AntiAliasSettings.h"
#include "display/text/FontViews.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "text/fonts/CsmTables.h"

namespace qz {
namespace {

const std::string kFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";

// SWF 8 (a face is found by its own style only): "Kids" regular (1) and
// bold (3), "Wide" with the 0x40 style bit (5), "Other" exported as
// "Linked" (7), all with the digits of DejaVu Sans.
test::SwfBuilder fontMovie() {
  test::SwfBuilder swf(8, false);
  const swf::FontSource source = swf::readFontSource(kFonts + "DejaVuSans.glyphs");
  const std::vector<uint16_t> digits = {'0', '1', '2'};
  auto font = [&](uint16_t id, const char* name, bool bold, uint8_t extraFlags) {
    swf::FontTagOptions o;
    o.name = name;
    o.bold = bold;
    std::vector<uint8_t> body = swf::defineFontBody(id, source, o, digits);
    body[2] |= extraFlags;  // the flags byte after the id
    swf.tags.tag(75, body);
  };
  font(1, "Kids", false, 0);
  font(3, "Kids", true, 0);
  font(5, "Wide", false, 0x40);
  font(7, "Other", false, 0);
  swf.tags.exportAssets({{7, "Linked"}});
  swf.tags.showFrame();
  return swf;
}

class AntiAliasSettingsTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    list = std::make_unique<DisplayList>(gc(), &link);
    movie = std::make_unique<NodeTimeline>(&link, list.get());
    ASSERT_TRUE(swf.open(*movie));
    movie->gotoFrame(0, false);
    ASSERT_NE(movie->node(), nullptr);
  }
  void TearDown() override {
    movie.reset();
    list.reset();
    test::TestGCFixture::TearDown();
  }
  // Whether the movie's root node was marked for drawing since the last call.
  bool drawnAgain() {
    const bool marked = movie->node()->hasFlag(nodeflag::kChanged);
    movie->node()->clearFlags(nodeflag::kChanged);
    return marked;
  }

  test::SwfBuilder swf = fontMovie();
  test::TestPlayerLink link;
  std::unique_ptr<DisplayList> list;
  std::unique_ptr<NodeTimeline> movie;
};

TEST_F(AntiAliasSettingsTest, ARegistrationFindsTheFontItIsMeantFor) {
  struct Case {
    const char* name;
    int32_t styleType;
    int32_t id;  // 0: no font
  };
  const Case cases[] = {
      {"Kids", 0, 1},
      {"Kids", 1, 3},
      {"Kids", 3, 0},  // no bold italic face; SWF 8 tries no other
      {"Kids", 9, 1},  // another type is regular
      {"Wide", 0, 5},  // with the 0x40 bit
      {"Linked", 0, 7},
      {"Other", 0, 7},
      {"Nobody", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.styleType));
    CharacterRecord* found = findFontForCsm(movie.get(), c.name, c.styleType);
    EXPECT_EQ(found, c.id ? movie->findCharacter(uint16_t(c.id)) : nullptr);
    if (!found) continue;
    // It chooses its table again at its next drawing.
    FontView* view = fontView(found);
    ASSERT_NE(view, nullptr);
    view->tableResolved = true;
    findFontForCsm(movie.get(), c.name, c.styleType);
    EXPECT_FALSE(view->tableResolved);
  }
  EXPECT_EQ(findFontForCsm(nullptr, "Kids", 0), nullptr);
}

TEST_F(AntiAliasSettingsTest, TablesAndLevelsOfTheMovieDrawItAgain) {
  drawnAgain();
  EXPECT_EQ(movie->csmSettingsIfAny(), nullptr);
  EXPECT_EQ(movie->antiAliasOverride(), 999);
  EXPECT_EQ(csmMaxLevel(movie.get()), 4);
  // A name alone: the font chooses again, nothing is registered or drawn.
  ASSERT_TRUE(registerCsmTable(movie.get(), "Kids", 0, 0, nullptr));
  EXPECT_FALSE(drawnAgain());
  EXPECT_EQ(movie->csmSettingsIfAny(), nullptr);
  const std::vector<CsmSettingsValues> values = {{12, 0.4f, -0.5f}, {20, 0.6f, -0.6f}};
  ASSERT_TRUE(registerCsmTable(movie.get(), "Kids", 1, 1, &values));
  EXPECT_TRUE(drawnAgain());
  ASSERT_NE(movie->csmSettingsIfAny(), nullptr);
  const CsmTable* table = movie->csmSettingsIfAny()->tables.find(std::string("Kids"), 1);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->entries.size(), 2u);
  EXPECT_EQ(table->entries[0].colorClass, 1);
  EXPECT_EQ(table->entries[1].insideCutoff, 0.6f);
  struct Step {
    int32_t level;
    bool drawn;
    int32_t after;
  };
  for (Step s : {Step{5, false, 4}, Step{4, false, 4}, Step{7, true, 7}, Step{7, false, 7}, Step{3, true, 3}}) {
    setCsmMaxLevel(movie.get(), s.level);
    EXPECT_EQ(drawnAgain(), s.drawn) << s.level;
    EXPECT_EQ(csmMaxLevel(movie.get()), s.after) << s.level;
  }
  movie->setAntiAliasOverride(0);
  EXPECT_EQ(movie->antiAliasOverride(), 0);
}

}  // namespace
}  // namespace qz
