// getTextExtent of the AS1/AS2 TextFormat class (class 110 index 43) below
// SWF 7: the record's format measured by a measuring field of the calling
// movie, as the field a movie shows measures the same text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/LegacyExtentMovie.h"
#include "display/text/LegacyTextExtent.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyTextFormat.h"
#include "support/memory/TestGC.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "text/fields/TextFieldCore.h"

namespace qz::textformat_extent {
namespace {

namespace lg = qz::legacy;

using legacytest::dejaVuSource;
using Movie = legacytest::LegacyExtentMovie;

// Each test goes through extent(), which builds a format and measures text with it, and then reads
// the answer with member(). The format stays in the fixture, so a test can call the dispatcher
// again on the one extent() made last. Tests drop that reference and collect before the fixture
// goes away.
class LegacyTextFormatExtentTest : public test::TestGCFixture {
 protected:
  // Index 0 with the construct flag fills the new object with the font name and size 12, then
  // index 43 measures. The root version is set before the class is installed, and the object is
  // linked before the member lookup, which has to find getTextExtent through the class.
  lg::LegacyValue extent(int32_t version, SwfContent* movie, const std::string& text) {
    rt.setRootVersion(version);
    lg::installLegacyTextFormatClass(rt);
    display::ensureLegacyTextExtentMeasure();
    format.reset(rt.newObject());
    rt.linkToGlobalClass(format.get(), "TextFormat");
    std::vector<lg::LegacyValue> args{rt.string(dejaVuSource().name), rt.number(12)};
    call(format.get(), 0, args, true, movie);
    lg::LegacyValue f = lg::kLegacyUndefined;
    rt.getMemberByCString(format.get(), "getTextExtent", &f);
    EXPECT_TRUE(lg::legacyObjectOf(f));
    std::vector<lg::LegacyValue> measured{rt.string(text)};
    return call(format.get(), 43, measured, false, movie);
  }
  // The call record keeps a bare pointer into args, so the vector is taken by reference and must
  // outlive the dispatch.
  lg::LegacyValue call(lg::LegacyObject* self, uint32_t index, std::vector<lg::LegacyValue>& args, bool construct,
                       SwfContent* movie) {
    lg::LegacyNativeCall c;
    c.runtime = &rt;
    c.argc = int32_t(args.size());
    c.args = args.data();
    c.construct = construct;
    c.thisValue = rt.fromObject(self);
    c.index = index;
    c.callingMovie = movie;
    lg::legacyNativeDispatcher(lg::kLegacyTextFormatClassId)(&c);
    return c.result;
  }
  // NaN stands for a non-object or a missing member, which keeps an absent value distinct from a
  // measured 0.
  double member(lg::LegacyValue o, const char* name) {
    lg::LegacySlot* s = lg::legacyObjectOf(o) ? lg::legacyObjectOf(o)->findMemberByCString(name) : nullptr;
    return s ? lg::legacyNumberOf(s->value) : std::nan("");
  }
  lg::LegacyRuntime rt;
  lg::LegacyObjectRef format;
};

TEST_F(LegacyTextFormatExtentTest, Below7TheMoviesFieldMeasures) {
  const std::string text = "7 + 5 = 12";
  Movie m(text);
  ASSERT_TRUE(m.ok);
  DisplayNode* node = DisplayNode::create(gc(), m.movie.findCharacter(2));
  ASSERT_TRUE(node->createTextField());
  TextFieldCore* shown = node->textField();
  const lg::LegacyValue result = extent(6, &m.movie, text);
  ASSERT_TRUE(lg::legacyObjectOf(result));
  // A lower bound first, so that two zero widths cannot pass the comparison that follows.
  EXPECT_GT(member(result, "width"), 40);
  // Truncated below SWF 8.
  EXPECT_EQ(member(result, "width"), std::trunc(shown->textWidth() / 20.0));
  // Field sizes are in twips, 20 to the pixel: 250 twips would be 12.5 pixels and is reported as
  // 12.
  EXPECT_EQ(member(result, "height"), std::trunc(shown->textHeight() / 20.0));
  // In version 6 the result has no textFieldWidth at all; a zero would fail here.
  EXPECT_TRUE(std::isnan(member(result, "textFieldWidth")));
  format.reset(nullptr);
  rt.collect();
}

TEST_F(LegacyTextFormatExtentTest, WithoutTextNothingAndLaterVersionsAreNotMeasuredHere) {
  Movie m("x");
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(extent(7, &m.movie, "abc"), lg::kLegacyUndefined);
  std::vector<lg::LegacyValue> none;
  // Reuses the version 7 format left by extent(), this time with argc 0.
  EXPECT_EQ(call(format.get(), 43, none, false, &m.movie), lg::kLegacyUndefined);
  // An empty text measures nothing and answers zeros.
  const lg::LegacyValue empty = extent(7, &m.movie, "");
  // NaN never equals 0, so these two checks also prove that an object holding both members came
  // back.
  EXPECT_EQ(member(empty, "width"), 0);
  EXPECT_EQ(member(empty, "textFieldWidth"), 0);
  format.reset(nullptr);
  rt.collect();
}

}  // namespace
}  // namespace qz::textformat_extent
