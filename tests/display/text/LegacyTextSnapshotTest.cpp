// The AS1/AS2 TextSnapshot class (native class 1067) through its
// dispatcher over a timeline of static texts: each method's argument count,
// exclusive ends, selection, search, the selection colour and run records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/LegacyTextSnapshot.h"
#include "display/text/StaticText.h"
#include "display/text/TextSnapshot.h"
#include "memory/gc/Rooted.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"

namespace qz::display {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;
namespace lg = qz::legacy;

// The font tag and the text layout both take this list, so the glyph indices in the text records
// match the font's glyph table. Changing it for one side only would make the records point at
// other characters.
const std::vector<uint16_t> kCodes = {'0', '1', '2', '3', '4', '5', 'A', 'a', 'b'};

// Read from disk on the first call and then shared by every movie and line in the process.
const swf::FontSource& dejaVu() {
  static const swf::FontSource source =
      swf::readFontSource(std::string(QZ_TEXT_TEST_DATA) + "/fonts/DejaVuSans.glyphs");
  return source;
}

// Font id 1 must match the font tag Movie writes, and the 400 twips (20 pixels) given to the
// layout must equal the record's height, or the advances would not fit the glyph size.
swf::TextRecord line(std::u16string_view text, int16_t y) {
  swf::TextRecord r;
  r.fontId = 1;
  r.color = {0, 0, 0, 255};
  r.y = y;
  r.height = 400;
  r.glyphs = swf::layOutText(dejaVu(), text, 400, kCodes);
  return r;
}

// Font 1; texts 2 "12" and 3 "ab" over "A".
struct Movie {
  Movie() {
    swf::FontTagOptions options;
    options.name = "Snap";
    // The font goes in ahead of the texts that refer to it by id.
    swf.tags.tag(75, swf::defineFontBody(1, dejaVu(), options, kCodes));
    const swf::Rect bounds{0, 4000, -600, 2000};
    swf.tags.tag(33, swf::defineTextBody(2, bounds, {}, {line(u"12", 400)}, 2));
    swf.tags.tag(33, swf::defineTextBody(3, bounds, {}, {line(u"ab", 400), line(u"A", 1400)}, 2));
    ok = swf.open(movie);
    if (ok) test::runToStop(movie);
  }
  SwfBuilder swf{10};
  // Declared before movie, which keeps its address: it is constructed first and destroyed last.
  TestPlayerLink player;
  SwfContent movie{&player};
  bool ok = false;
};

// The fixture hangs both static texts under one clip and makes a snapshot of that clip, so
// character positions run across them: 0 '1', 1 '2', 2 'a', 3 'b', 4 'A'. Tests reach the methods
// by index through call(), and the selection they make persists between calls within a test.
class LegacyTextSnapshotTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    ASSERT_TRUE(m_.ok);
    ensureLegacyTextSnapshotNatives();
    rt_.setRootVersion(8);
    sprite_.kind = CharacterKind::Sprite;
    stage_ = DisplayNode::create(gc());
    clip_ = DisplayNode::create(gc(), &sprite_);
    clip_->setTimeline(&m_.movie, false);
    stage_->linkChildBefore(clip_, nullptr);
    int32_t depth = 1;
    // Text 2 gets depth 1 and text 3 depth 2, and they are linked in that order, which the
    // expected string "12abA" relies on.
    for (uint16_t id : {2, 3}) {
      DisplayNode* n = DisplayNode::create(gc(), m_.movie.findCharacter(id));
      n->setDepth(depth++);
      clip_->linkChildBefore(n, nullptr);
    }
    snapshot_.reset(rt_.newObject());
    ASSERT_TRUE(makeLegacyTextSnapshot(snapshot_.get(), clip_, stage_));
  }
  // The snapshot is released and collected while the display nodes it was made from are still
  // rooted, before the base fixture shuts down.
  void TearDown() override {
    snapshot_.reset(nullptr);
    rt_.collect();
    test::TestGCFixture::TearDown();
  }
  // Takes args by value so that tests can pass braced lists; the copy lives until the dispatcher
  // returns. Without self, the call goes to the fixture's snapshot.
  lg::LegacyValue call(uint32_t index, std::vector<lg::LegacyValue> args, lg::LegacyObject* self = nullptr) {
    lg::LegacyNativeCall c;
    c.runtime = &rt_;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.thisValue = rt_.fromObject(self ? self : snapshot_.get());
    c.index = index;
    lg::legacyNativeDispatcher(kLegacyTextSnapshotClassId)(&c);
    return c.result;
  }
  lg::LegacyValue n(double d) { return rt_.number(d); }
  // The marker text separates an undefined result from a real empty string.
  std::string text(lg::LegacyValue v) { return lg::legacyStringOf(v) ? rt_.toText(v) : "<not a string>"; }

  Movie m_;
  CharacterRecord sprite_;
  Rooted<DisplayNode*> stage_;
  Rooted<DisplayNode*> clip_;
  lg::LegacyRuntime rt_;
  lg::LegacyObjectRef snapshot_;
};

TEST_F(LegacyTextSnapshotTest, MethodTable) {
  EXPECT_EQ(snapshot_->kind(), kLegacyTextSnapshotKind);
  // Two characters in text 2 plus three in the two records of text 3.
  EXPECT_EQ(lg::legacyNumberOf(call(1, {})), 5);
  // Exact argument counts: index 1 with an argument does nothing.
  EXPECT_EQ(call(1, {n(0)}), lg::kLegacyUndefined);
  EXPECT_EQ(text(call(4, {n(0), n(5)})), "12abA");
  // Positions 1 and 2, so the range crosses from one text into the next.
  EXPECT_EQ(text(call(4, {n(1), n(3)})), "2a");
  EXPECT_EQ(text(call(4, {n(2), n(2)})), "");
  // With the third argument true, a newline falls between records, both across texts and inside
  // text 3.
  EXPECT_EQ(text(call(4, {n(0), n(5), lg::kLegacyTrue})), "12\nab\nA");
  EXPECT_EQ(call(4, {n(0)}), lg::kLegacyUndefined);
  EXPECT_EQ(call(3, {n(0), n(5)}), lg::kLegacyFalse);
  // Selects '2' and 'a'. The checks on positions 0 and 2 and the selected text "2a" all depend on
  // this call.
  call(2, {n(1), n(3), lg::kLegacyTrue});
  EXPECT_EQ(call(3, {n(0), n(1)}), lg::kLegacyFalse);
  EXPECT_EQ(call(3, {n(2), n(3)}), lg::kLegacyTrue);
  EXPECT_EQ(text(call(5, {})), "2a");
  // With the last argument false, case is ignored and "B" matches 'b' at position 3; with true
  // there is no match and the answer is -1.
  EXPECT_EQ(lg::legacyNumberOf(call(7, {n(0), rt_.string("B"), lg::kLegacyFalse})), 3);
  EXPECT_EQ(lg::legacyNumberOf(call(7, {n(0), rt_.string("B"), lg::kLegacyTrue})), -1);
  call(8, {n(0x00FF00)});
  // Two entries for '2' and 'a'. The first is still selected from the earlier call, and its index
  // is 1 because '2' is the second glyph of the "12" record.
  lg::LegacyValue runs = call(9, {n(1), n(3)});
  lg::LegacyObject* list = lg::legacyObjectOf(runs);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->getLength(), 2);
  lg::LegacyValue first = lg::kLegacyUndefined;
  list->getElement(0, &first);
  lg::LegacyValue selected = lg::kLegacyUndefined, index = lg::kLegacyUndefined;
  rt_.getMemberByCString(lg::legacyObjectOf(first), "selected", &selected);
  rt_.getMemberByCString(lg::legacyObjectOf(first), "indexInRun", &index);
  EXPECT_EQ(lg::legacyHeld(selected), lg::kLegacyTrue);
  EXPECT_EQ(lg::legacyNumberOf(index), 1);
  // An empty range answers null, not an empty list.
  EXPECT_EQ(call(9, {n(3), n(3)}), lg::kLegacyNull);
}

TEST_F(LegacyTextSnapshotTest, TheSelectionColourIsOpaque) {
  // The top byte 0x12 is dropped and replaced by 0xFF, while the RGB part 00FF00 is kept. Both
  // texts must carry a record even though this test selects nothing.
  call(8, {n(0x1200FF00)});
  for (DisplayNode* text = clip_->firstChild(); text; text = text->nextSibling()) {
    const TextSelectionRecord* record = textSelectionOf(text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->color, 0xFF00FF00u);
  }
}

TEST_F(LegacyTextSnapshotTest, OtherKindsAndConstructorRefusals) {
  lg::LegacyObject* plain = rt_.newObject();
  lg::LegacyObjectRef keep(plain);
  // Index 1 would answer 5 on the snapshot; an object of another kind gets undefined.
  EXPECT_EQ(call(1, {}, plain), lg::kLegacyUndefined);
  // Without the construct flag, a calling movie or a clip value: nothing.
  lg::LegacyNativeCall c;
  c.runtime = &rt_;
  lg::LegacyValue arg = n(1);
  c.argc = 1;
  c.args = &arg;
  // The flag is set here, so the refusal comes from the other conditions: no calling movie is
  // assigned, and the argument is the number 1, not a clip.
  c.construct = true;
  c.thisValue = rt_.fromObject(plain);
  c.index = 0;
  lg::legacyNativeDispatcher(kLegacyTextSnapshotClassId)(&c);
  // A successful construction would have changed the kind, so kPlain shows the object was left as
  // it was.
  EXPECT_EQ(plain->kind(), lg::LegacyKind::kPlain);
}

}  // namespace
}  // namespace qz::display
