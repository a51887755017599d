// Text snapshots over a timeline of static texts: the texts in tab order,
// index ranges clamped and split over the texts, line endings between lines
// and texts, selection through the texts' own records, hit tests near a
// point, search, run information, and a path that no longer resolves.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory/gc/Rooted.h"
#include "display/list/DisplayNode.h"
#include "text/fields/TextFieldCore.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/StaticText.h"
#include "display/text/TextSnapshot.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"

namespace qz {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;

const std::string kSnapshotFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
const std::vector<uint16_t> kSnapshotCodes = {'0', '1', '2', '3', '4', '5', 'A', 'a', 'b'};

const swf::FontSource& snapshotDejaVu() {
  static const swf::FontSource source = swf::readFontSource(kSnapshotFonts + "DejaVuSans.glyphs");
  return source;
}

swf::TextRecord snapshotLine(std::u16string_view text, int16_t x, int16_t y, swf::Rgba color = {0, 0, 0, 255}) {
  swf::TextRecord r;
  r.fontId = 1;
  r.color = color;
  r.x = x;
  r.y = y;
  r.height = 400;
  r.glyphs = swf::layOutText(snapshotDejaVu(), text, 400, kSnapshotCodes);
  return r;
}

// Font 1 "Snap" (DefineFont3 with layout); texts 2 "12", 3 "34", 4 "5",
// 5 "ab" over "A" on a second line.
struct SnapshotMovie {
  SnapshotMovie() {
    swf::FontTagOptions options;
    options.name = "Snap";
    swf.tags.tag(75, swf::defineFontBody(1, snapshotDejaVu(), options, kSnapshotCodes));
    const swf::Rect bounds{0, 4000, -600, 2000};
    swf.tags.tag(33, swf::defineTextBody(2, bounds, {}, {snapshotLine(u"12", 0, 400, {200, 10, 20, 255})}, 2));
    swf.tags.tag(33, swf::defineTextBody(3, bounds, {}, {snapshotLine(u"34", 0, 400)}, 2));
    swf.tags.tag(33, swf::defineTextBody(4, bounds, {}, {snapshotLine(u"5", 0, 400)}, 2));
    swf.tags.tag(33, swf::defineTextBody(5, bounds, {}, {snapshotLine(u"ab", 0, 400), snapshotLine(u"A", 0, 1400)}, 2));
    ok = swf.open(movie);
    if (ok) test::runToStop(movie);
  }
  CharacterRecord* character(uint16_t id) { return movie.findCharacter(id); }

  SwfBuilder swf{10};
  TestPlayerLink player;
  SwfContent movie{&player};
  bool ok = false;
};

class TextSnapshotTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    ASSERT_TRUE(m_.ok);
    sprite_.kind = CharacterKind::Sprite;
    stage_ = DisplayNode::create(gc());
    clip_ = DisplayNode::create(gc(), &sprite_);
    clip_->setTimeline(&m_.movie, false);
    clip_->setDepth(7);
    clip_->setName("clip");
    stage_->linkChildBefore(clip_, nullptr);
  }

  // A static text of character `id` at `depth` with tab index `tab`, at x twips.
  DisplayNode* place(uint16_t id, int32_t depth, int32_t tab, int32_t x = 0, const char* name = nullptr) {
    DisplayNode* n = DisplayNode::create(gc(), m_.character(id));
    n->setDepth(depth);
    if (tab != -1) n->writableInstance().tabIndex = tab;
    if (name) n->setName(name);
    FixedMatrix matrix;
    matrix.tx = x;
    n->setMatrix(matrix);
    clip_->linkChildBefore(n, nullptr);
    return n;
  }

  TextSnapshot* snapshot(bool byName = false) { return TextSnapshot::create(gc(), clip_, byName, stage_); }

  SnapshotMovie m_;
  CharacterRecord sprite_;
  CharacterRecord edit_;
  // Held: the fixture is no memory the collector scans.
  Rooted<DisplayNode*> stage_;
  Rooted<DisplayNode*> clip_;
};

TEST_F(TextSnapshotTest, TextsJoinInTabOrder) {
  place(2, 1, 3);
  place(3, 2, -1);
  place(4, 3, 1);
  TextSnapshot* s = snapshot();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->charCount(), 5);
  EXPECT_EQ(s->text(), u"34512");
  ASSERT_EQ(s->items().size(), 3u);
  EXPECT_EQ(s->items()[0].depth, 2);
  EXPECT_EQ(s->items()[1].depth, 3);
  EXPECT_EQ(s->items()[2].depth, 1);
}

struct RangeCase {
  int32_t begin, end;
  std::u16string text;
};

class TextSnapshotRangeTest : public TextSnapshotTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(TextSnapshotRangeTest, GetTextClampsItsRange) {
  place(2, 1, -1);
  place(3, 2, -1);
  place(4, 3, -1);
  const RangeCase& c = GetParam();
  TextSnapshot* s = snapshot();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getText(c.begin, c.end, false), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, TextSnapshotRangeTest,
                         ::testing::Values(RangeCase{0, 0, u"1"}, RangeCase{0, 1, u"12"}, RangeCase{1, 3, u"234"},
                                           RangeCase{3, 1, u"4"},  // the end is raised to the begin
                                           RangeCase{7, 2, u"5"},  // both clamp to the last character
                                           RangeCase{-4, 0, u"1"}, RangeCase{2, 100, u"345"}));

TEST_F(TextSnapshotTest, LineEndingsBetweenLinesAndTexts) {
  place(2, 1, -1);
  place(5, 2, -1);
  TextSnapshot* s = snapshot();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text(), u"12abA");
  EXPECT_EQ(s->getText(0, 4, false), u"12abA");
  EXPECT_EQ(s->getText(0, 4, true), u"12\nab\nA");
  EXPECT_EQ(s->getText(3, 4, true), u"b\nA");
  // A part that ends its line takes the line ending after it.
  EXPECT_EQ(s->getText(2, 3, true), u"ab\n");
}

TEST_F(TextSnapshotTest, SelectionGoesToTheTextsOwnRecords) {
  DisplayNode* first = place(2, 1, -1);
  DisplayNode* second = place(5, 2, -1);
  TextSnapshot* s = snapshot();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->getSelected(0, 4));
  s->setSelected(1, 3, true);
  ASSERT_NE(textSelectionOf(first), nullptr);
  ASSERT_NE(textSelectionOf(second), nullptr);
  EXPECT_EQ(textSelectionOf(first)->selected, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(textSelectionOf(second)->selected, (std::vector<uint8_t>{1, 1, 0}));
  EXPECT_TRUE(s->getSelected(0, 1));
  EXPECT_FALSE(s->getSelected(0, 0));
  EXPECT_FALSE(s->getSelected(4, 4));
  EXPECT_EQ(s->getSelectedText(false), u"2ab");
  EXPECT_EQ(s->getSelectedText(true), u"2\nab");
  s->setSelectColor(0xFF123456);
  EXPECT_EQ(textSelectionOf(first)->color, 0xFF123456u);
  EXPECT_EQ(textSelectionOf(second)->color, 0xFF123456u);
  // Releasing the snapshot clears what it selected; a new one starts clear too.
  s->release(false);
  EXPECT_EQ(textSelectionOf(first), nullptr);
  s->setSelected(0, 0, true);
  EXPECT_NE(textSelectionOf(first), nullptr);
  TextSnapshot* again = snapshot();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(textSelectionOf(first), nullptr);
  // A closing player's snapshot touches nothing.
  again->setSelected(0, 0, true);
  again->release(true);
  EXPECT_TRUE(again->getSelected(0, 0));
}

TEST_F(TextSnapshotTest, HitTestsFindTheGlyphUnderOrNearAPoint) {
  place(2, 1, -1);
  place(3, 2, -1, 2000);  // "34" 100 px to the right
  TextSnapshot* s = snapshot();
  ASSERT_NE(s, nullptr);
  // The cell of the second text's first glyph.
  const CharacterRecord* font = m_.character(1);
  const auto laid = swf::layOutText(snapshotDejaVu(), u"34", 400, kSnapshotCodes);
  SRECT cell;
  ASSERT_TRUE(glyphCellBounds(font, laid[0].first, &cell));
  const double scale = 400.0 / 20480;
  const double left = 2000 + cell.xmin * scale, right = 2000 + cell.xmax * scale;
  const double top = 400 + cell.ymin * scale, bottom = 400 + cell.ymax * scale;
  const double midY = (top + bottom) / 2 / 20;
  EXPECT_EQ(s->hitTestTextNearPos((left + right) / 2 / 20, midY, 0), 2);
  // An edge hits.
  EXPECT_EQ(s->hitTestTextNearPos(left / 20, top / 20, 0), 2);
  // Far to the right: only with a distance large enough for the nearest glyph ("4").
  const double farX = 2000 / 20.0 + 200;
  EXPECT_EQ(s->hitTestTextNearPos(farX, midY, 0), -1);
  EXPECT_EQ(s->hitTestTextNearPos(farX, midY, 50), -1);
  EXPECT_EQ(s->hitTestTextNearPos(farX, midY, 1000), 3);
  EXPECT_EQ(s->hitTestTextNearPos(farX, midY, 0x7FFF), 3);
}

TEST_F(TextSnapshotTest, FindTextSearchesTheJoinedText) {
  place(2, 1, -1);
  place(5, 2, -1);
  TextSnapshot* s = snapshot();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->findText(0, u"2a", true), 1);
  EXPECT_EQ(s->findText(0, u"Ab", true), -1);
  EXPECT_EQ(s->findText(0, u"Ab", false), 2);
  EXPECT_EQ(s->findText(3, u"a", false), 4);  // "A" matches ignoring case
  EXPECT_EQ(s->findText(2, u"12", true), -1);
  EXPECT_EQ(s->findText(5, u"A", true), -1);   // begin at the character count
  EXPECT_EQ(s->findText(-1, u"1", true), -1);
  EXPECT_EQ(s->findText(0, u"", true), -1);
}

TEST_F(TextSnapshotTest, RunInfoDescribesEachGlyph) {
  place(2, 1, -1, 100);
  TextSnapshot* s = snapshot();
  ASSERT_NE(s, nullptr);
  s->setSelected(1, 1, true);
  std::vector<StaticRunInfo> info;
  ASSERT_TRUE(s->getTextRunInfo(0, 1, &info));
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0].font, "Snap");
  EXPECT_EQ(info[0].color, 0xFFC80A14u);
  EXPECT_EQ(info[0].indexInRun, 0);
  EXPECT_EQ(info[1].indexInRun, 1);
  EXPECT_DOUBLE_EQ(info[0].height, 20);
  // Per 1024 units of the height: a DefineFont3 font's 20480-unit em shows as 1/20.
  EXPECT_DOUBLE_EQ(info[0].matrix[0], 1.0 / 20);
  EXPECT_DOUBLE_EQ(info[0].matrix[1], 0);
  EXPECT_DOUBLE_EQ(info[0].matrix[3], 1.0 / 20);
  EXPECT_DOUBLE_EQ(info[0].matrix[4], 5);   // 100 twips
  EXPECT_DOUBLE_EQ(info[0].matrix[5], 20);  // the baseline at 400 twips
  const auto laid = swf::layOutText(snapshotDejaVu(), u"12", 400, kSnapshotCodes);
  EXPECT_DOUBLE_EQ(info[1].matrix[4], (100 + laid[0].second) / 20.0);
  EXPECT_FALSE(info[0].selected);
  EXPECT_TRUE(info[1].selected);
  ASSERT_TRUE(info[0].hasCorners);
  SRECT cell;
  ASSERT_TRUE(glyphCellBounds(m_.character(1), laid[0].first, &cell));
  const double scale = 400.0 / 20480 / 20;
  EXPECT_NEAR(info[0].corners[0], 5 + cell.xmin * scale, 1e-9);
  EXPECT_NEAR(info[0].corners[1], 20 + cell.ymax * scale, 1e-9);
  EXPECT_NEAR(info[0].corners[2], 5 + cell.xmax * scale, 1e-9);
  EXPECT_NEAR(info[0].corners[5], 20 + cell.ymin * scale, 1e-9);
}

TEST_F(TextSnapshotTest, NamesFindTheTimelineAndItsTexts) {
  place(2, 1, -1, 0, "one");
  place(3, 2, -1, 0, "two");
  TextSnapshot* s = snapshot(true);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->resolve(), clip_.get());
  // Moving to another depth keeps a snapshot by name working.
  clip_->setDepth(9);
  EXPECT_EQ(s->resolve(), clip_.get());
  EXPECT_EQ(s->getText(0, 3, true), u"12\n34");
  TextSnapshot* byDepth = snapshot(false);
  ASSERT_NE(byDepth, nullptr);
  clip_->setDepth(10);
  EXPECT_EQ(byDepth->resolve(), nullptr);
}

// Edit texts made from static text take their place in tab order; by depth
// no node answers for them, by name the field gives its own lines.
TEST_F(TextSnapshotTest, EditTextItemsResolveByNameOnly) {
  edit_.kind = CharacterKind::EditText;
  place(2, 1, 3, 0, "first");
  DisplayNode* field = DisplayNode::create(gc(), &edit_);
  field->setDepth(2);
  field->setName("edit");
  field->writableInstance().tabIndex = 1;
  clip_->linkChildBefore(field, nullptr);
  auto core = std::make_shared<TextFieldCore>();
  core->flags = TextFieldCore::kWasStatic;
  core->swfVersion = 10;
  core->replaceAllText("x\ry");
  field->setTextField(core);
  EXPECT_EQ(core->node, field);
  place(3, 3, -1, 0, "third");
  struct Row {
    bool byName;
    std::u16string lines;
  };
  for (const Row& row : {Row{false, u"34\n12"}, Row{true, u"34\nx\ny\n12"}}) {
    TextSnapshot* s = snapshot(row.byName);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->charCount(), 7);
    EXPECT_EQ(s->getText(0, 6, false), u"34x\ry12");
    EXPECT_EQ(s->getText(0, 6, true), row.lines) << row.byName;
    EXPECT_EQ(s->findText(0, u"y1", true), 4);
    // The field has no glyphs to select.
    s->setSelected(2, 4, true);
    EXPECT_FALSE(s->getSelected(2, 4));
    EXPECT_EQ(s->getSelectedText(false), u"");
  }
  // Without the flag the field stays out.
  core->flags = 0;
  TextSnapshot* without = snapshot();
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->charCount(), 4);
  field->setTextField(nullptr);
  EXPECT_EQ(core->node, nullptr);
}

TEST_F(TextSnapshotTest, ATimelineThatWentAnswersEmptyResults) {
  DisplayNode* text = place(2, 1, -1);
  TextSnapshot* s = snapshot();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(stage_->unlinkChild(clip_));
  EXPECT_EQ(s->resolve(), nullptr);
  EXPECT_EQ(s->getText(0, 1, false), u"");
  EXPECT_EQ(s->getText(0, 1, true), u"");
  s->setSelected(0, 1, true);
  EXPECT_EQ(textSelectionOf(text), nullptr);
  EXPECT_FALSE(s->getSelected(0, 1));
  EXPECT_EQ(s->getSelectedText(true), u"");
  EXPECT_EQ(s->hitTestTextNearPos(1, 1, 0x7FFF), -1);
  std::vector<StaticRunInfo> info;
  EXPECT_TRUE(s->getTextRunInfo(0, 1, &info));
  EXPECT_TRUE(info.empty());
}

TEST_F(TextSnapshotTest, EmptyTimelinesAndDeepPaths) {
  TextSnapshot* s = snapshot();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->charCount(), 0);
  EXPECT_EQ(s->getText(0, 5, false), u"");
  EXPECT_EQ(s->findText(0, u"1", true), -1);
  // Not a timeline.
  EXPECT_EQ(TextSnapshot::create(gc(), place(2, 1, -1), false, stage_), nullptr);
  // 32 levels below the root, and 33.
  DisplayNode* parent = stage_;
  std::vector<DisplayNode*> chain;
  for (int i = 0; i < 33; ++i) {
    DisplayNode* n = DisplayNode::create(gc(), &sprite_);
    n->setTimeline(&m_.movie, false);
    n->setDepth(1);
    parent->linkChildBefore(n, nullptr);
    chain.push_back(n);
    parent = n;
  }
  TextSnapshot* deep = TextSnapshot::create(gc(), chain[31], false, stage_);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->resolve(), chain[31]);
  EXPECT_EQ(TextSnapshot::create(gc(), chain[32], false, stage_), nullptr);
}

}  // namespace
}  // namespace qz
