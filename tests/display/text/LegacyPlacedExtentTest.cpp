// getTextExtent from SWF 7 on measures in a field placed on the calling
// clip: with a face the root movie embeds (a font of that name with
// outlines), the measure is that font's, as a field showing the text in it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/legacy/LegacyDisplayNatives.h"
#include "display/legacy/LegacyStageWorld.h"
#include "display/text/EditTextRender.h"
#include "display/text/LegacyExtentMovie.h"
#include "display/text/LegacyTextExtent.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/legacy/LegacyTextFormat.h"
#include "support/swf/SwfBuilder.h"
#include "swf/FontTags.h"
#include "text/fields/TextFieldCore.h"

namespace qz::placedextent {
namespace {

using legacy::LegacyValue;

constexpr const char* kText = "seven plus five is twelve";

// A face no device has: DejaVu Sans's outlines under another name.
constexpr const char* kFace = "Extent Test Face";

// SWF 8: that face as font 1 and a one-line field of it, 12 pixels,
// showing the text, at depth 1.
std::vector<uint8_t> fontMovie() {
  test::SwfBuilder swf(8, false);
  swf.file.frame = {0, 8000, 0, 2000};
  swf::FontTagOptions options;
  swf::FontSource source = legacytest::dejaVuSource();
  source.name = kFace;
  swf.tags.tag(75, swf::defineFontBody(1, source, options));
  swf::EditText e;
  e.id = 2;
  e.bounds = swf::Rect{0, 16000, 0, 600};
  e.flags = 0x0100 | 0x0008;  // embedded fonts, read-only
  e.fontId = 1;
  e.fontHeight = 240;
  e.text = kText;
  swf.tags.defineEditText(e);
  swf.tags.placeObject2({.depth = 1, .characterId = 2, .name = "shown"});
  swf.tags.showFrame();
  return swf.bytes();
}

TEST(LegacyPlacedExtentTest, AFaceTheRootEmbedsMeasuresInItsOutlines) {
  legacy::ensureLegacyTextFormatNatives();
  ensureLegacyDisplayNatives();
  display::ensureLegacyTextExtentMeasure();
  legacytest::LegacyStageWorld w(fontMovie(), 400, 100, "file:///font.swf");
  w.world.start();
  w.world.run(1, 100);
  legacy::LegacyRuntime& rt = *w.rt;
  TextFieldCore* shown = w.child(1) ? w.child(1)->textField() : nullptr;
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(shown->usesEmbeddedFonts());
  ensureFieldRenderer(*shown);
  shown->updateLayout();
  const double shownWidth = shown->textWidth() / 20.0;
  ASSERT_GT(shownWidth, 50);
  auto extent = [&](const std::string& face) {
    legacy::LegacyObject* o = rt.newObject();
    legacy::LegacyObjectRef keep(o);
    std::vector<LegacyValue> ctor{rt.string(face), rt.integer(12)};
    legacy::LegacyNativeCall c;
    c.runtime = &rt;
    c.construct = true;
    c.thisValue = rt.fromObject(o);
    c.args = ctor.data();
    c.argc = int32_t(ctor.size());
    c.callingMovie = w.stage->rootTimeline();
    legacy::legacyNativeDispatcher(legacy::kLegacyTextFormatClassId)(&c);
    std::vector<LegacyValue> args{rt.string(kText)};
    legacy::LegacyNativeCall m = c;
    m.construct = false;
    m.index = 43;
    m.args = args.data();
    m.argc = 1;
    m.result = legacy::kLegacyUndefined;
    legacy::legacyNativeDispatcher(legacy::kLegacyTextFormatClassId)(&m);
    LegacyValue width = legacy::kLegacyUndefined;
    EXPECT_TRUE(rt.getMemberByCString(rt.objectOfValue(m.result), "width", &width)) << face;
    return rt.toNumber(width);
  };
  EXPECT_DOUBLE_EQ(extent(kFace), shownWidth);
  // A face the movie lacks is a device font's measure: another width.
  EXPECT_NE(extent("_typewriter"), shownWidth);
}

}  // namespace
}  // namespace qz::placedextent
