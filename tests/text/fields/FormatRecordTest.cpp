// A script text format applied to a field's characters and read back from
// a range: sizes kept between one and 127 points unless large sizes are
// allowed, a property read only where the whole range agrees, paragraph
// values in pixels across paragraphs.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/fields/ECharFormat.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"

namespace qz {
namespace {

// A field of SWF 10 without a renderer: nothing is measured, lines end only at breaks.
struct RecordField {
  TextFieldCore core;
  explicit RecordField(const std::u16string& text) {
    core.swfVersion = 10;
    core.newTextFormat.init("DejaVu Sans", -240, 0, 0xFF000000, 10);
    core.replaceAllUnits(text);
  }
  int32_t points(int64_t at) { return TextFormatRecord::fromRange(core, at, at + 1).size; }
};

TEST(FormatRecordTest, SizesStayBetweenOneAnd127PointsUnlessLargeOnesAreAllowed) {
  struct Row {
    int32_t points;
    bool large;
    int32_t stored;
  };
  for (const Row& r : {Row{200, false, 127}, Row{200, true, 200}, Row{0, false, 1}, Row{-5, true, 1},
                       Row{126, false, 126}, Row{127, false, 127}}) {
    SCOPED_TRACE(std::to_string(r.points) + (r.large ? " large" : ""));
    RecordField f(u"abc");
    TextFormatRecord size;
    size.mask = TextFormatRecord::kSize;
    size.size = r.points;
    size.applyToRange(f.core, 1, 2, r.large);
    EXPECT_EQ(f.points(1), r.stored);
    EXPECT_EQ(f.points(0), 12);  // outside the range: as it was
  }
}

TEST(FormatRecordTest, ARangeReportsWhatItsCharactersAgreeOn) {
  RecordField f(u"ab\ncd\nef");
  TextFormatRecord bold;
  bold.mask = TextFormatRecord::kBold;
  bold.bold = true;
  bold.applyToRange(f.core, 0, 1, false);
  TextFormatRecord margin;
  margin.mask = TextFormatRecord::kLeftMargin;
  margin.leftMargin = 10;
  margin.applyToRange(f.core, 0, 5, false);  // the first two paragraphs

  const TextFormatRecord two = TextFormatRecord::fromRange(f.core, 0, 2);
  EXPECT_FALSE(two.has(TextFormatRecord::kBold));  // one of the two is bold
  EXPECT_TRUE(two.has(TextFormatRecord::kSize));
  const TextFormatRecord paragraphs = TextFormatRecord::fromRange(f.core, 1, 5);
  ASSERT_TRUE(paragraphs.has(TextFormatRecord::kLeftMargin));
  EXPECT_EQ(paragraphs.leftMargin, 10);
  EXPECT_FALSE(TextFormatRecord::fromRange(f.core, 4, 7).has(TextFormatRecord::kLeftMargin));
  EXPECT_EQ(TextFormatRecord::fromRange(f.core, 3, 3).mask, 0u);  // empty
  EXPECT_EQ(TextFormatRecord::fromRange(f.core, 7, 99).leftMargin, 0);  // clamped to the text
}

}  // namespace
}  // namespace qz
