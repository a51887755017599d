// Bitmap: a display object whose node shows a BitmapData's pixel container,
// one counted user of it, redrawn when the pixels change; pixel snapping and
// smoothing with their checks.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "apilib_classes.h"
#include "display/api/BitmapNode.h"
#include "display/api/DisplayObject.h"
#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "render/bitmap/BitmapScript.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/core/ExecutionServices.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::BitmapScript;

DisplayNode* nodeOf(ScriptValue v) { return DisplayObject::ofValue(v)->node(); }
bool changed(ScriptValue v) { return nodeOf(v)->hasFlag(nodeflag::kChanged); }
void settle(ScriptValue v) { nodeOf(v)->clearFlags(nodeflag::kChanged | nodeflag::kAreaChanged); }
// Only the texels in `texels` changed on the node (twenty twips a texel).
bool changedOnlyIn(ScriptValue v, const SRECT& texels) {
  const DisplayNode* n = nodeOf(v);
  const SRECT twips{texels.xmin * 20, texels.xmax * 20, texels.ymin * 20, texels.ymax * 20};
  return !n->hasFlag(nodeflag::kChanged) && n->hasFlag(nodeflag::kAreaChanged) && n->changedArea() == twips;
}

TEST(BitmapClassTest, ABitmapShowsItsBitmapDatasPixelsAndHoldsThem) {
  test::inBitmapScript([](BitmapScript& s) {
    ScriptValue none = s.make(kClass_Bitmap, {});
    EXPECT_TRUE(isNullValue(s.get(none, "bitmapData")));
    EXPECT_EQ(s.text(s.get(none, "pixelSnapping")), "auto");
    EXPECT_FALSE(valueToBoolean(s.get(none, "smoothing")));
    ASSERT_NE(bitmapNodeSource(nodeOf(none)), nullptr);
    const SRECT& r0 = nodeOf(none)->character()->bounds;
    EXPECT_EQ(std::vector<int32_t>({r0.xmin, r0.xmax, r0.ymin, r0.ymax}), std::vector<int32_t>({0, 0, 0, 0}));
    EXPECT_EQ(s.number(none, "width"), 0);

    ScriptValue bd = s.make(kClass_BitmapData, {s.num(30), s.num(10), kTrueValue, s.num(0xFF00FF00)});
    bitmap::BitmapDataCore* core = BitmapDataObject::ofValue(bd)->core();
    EXPECT_EQ(core->refCount(), 1);
    ScriptValue b = s.make(kClass_Bitmap, {bd, s.str("never"), kTrueValue});
    EXPECT_EQ(s.get(b, "bitmapData"), bd);
    EXPECT_EQ(s.text(s.get(b, "pixelSnapping")), "never");
    EXPECT_TRUE(valueToBoolean(s.get(b, "smoothing")));
    EXPECT_EQ(s.number(b, "width"), 30);
    EXPECT_EQ(s.number(b, "height"), 10);
    EXPECT_EQ(bitmapNodeSource(nodeOf(b))->core(), core);
    EXPECT_EQ(core->refCount(), 2);  // the node's own reference

    // Changed pixels reach the node, as the part of it they cover; a second Bitmap of the same data is a second
    // user.
    ScriptValue twin = s.make(kClass_Bitmap, {bd});
    settle(b);
    settle(twin);
    s.call(bd, "setPixel32", {s.num(1), s.num(1), s.num(0xFFFF0000)});
    EXPECT_TRUE(changedOnlyIn(b, SRECT{1, 2, 1, 2}));
    EXPECT_TRUE(changedOnlyIn(twin, SRECT{1, 2, 1, 2}));
    s.call(bd, "setPixel32", {s.num(6), s.num(3), s.num(0xFFFF0000)});
    EXPECT_TRUE(changedOnlyIn(b, SRECT{1, 7, 1, 4}));

    // A new BitmapData resets snapping and smoothing; the old pixels lose a user.
    ScriptValue other = s.make(kClass_BitmapData, {s.num(4), s.num(5)});
    s.set(b, "bitmapData", other);
    EXPECT_EQ(s.text(s.get(b, "pixelSnapping")), "auto");
    EXPECT_FALSE(valueToBoolean(s.get(b, "smoothing")));
    EXPECT_EQ(s.number(b, "width"), 4);
    EXPECT_EQ(core->refCount(), 2);  // the script object and the twin
    s.set(twin, "bitmapData", kNullObjectValue);
    EXPECT_EQ(core->refCount(), 1);
    EXPECT_EQ(s.number(twin, "width"), 0);

    // Disposed pixels are refused after the reference is stored; the node keeps what it showed.
    s.call(bd, "dispose", {});
    test::Thrown t = s.thrown([&] { s.set(b, "bitmapData", bd); });
    EXPECT_EQ(t.className, "ArgumentError");
    EXPECT_EQ(t.id, 2015);
    EXPECT_EQ(s.get(b, "bitmapData"), bd);
    EXPECT_EQ(bitmapNodeSource(nodeOf(b))->core(), BitmapDataObject::ofValue(other)->core());
  });
}

TEST(BitmapClassTest, SnappingAndSmoothingChangeTheNodeOnlyWhenTheyChange) {
  test::inBitmapScript([](BitmapScript& s) {
    ScriptValue b = s.make(kClass_Bitmap, {s.make(kClass_BitmapData, {s.num(2), s.num(2)})});
    struct Row {
      const char* what;
      ScriptValue value;
      bool changes;
      int32_t error;
      const char* reads;
    } rows[] = {
        {"always", s.str("always"), true, 0, "always"},
        {"the same again", s.str("always"), false, 0, "always"},
        {"never", s.str("never"), true, 0, "never"},
        {"another case", s.str("AUTO"), false, 2008, "never"},
        {"an unknown name", s.str("sometimes"), false, 2008, "never"},
        {"null", kNullObjectValue, false, 2007, "never"},
        {"auto", s.str("auto"), true, 0, "auto"},
    };
    for (const Row& r : rows) {
      settle(b);
      test::Thrown t = s.thrown([&] { s.set(b, "pixelSnapping", r.value); });
      EXPECT_EQ(t.id, r.error) << r.what;
      EXPECT_EQ(changed(b), r.changes) << r.what;
      EXPECT_EQ(s.text(s.get(b, "pixelSnapping")), r.reads) << r.what;
    }
    for (bool on : {true, true, false, false}) {
      bool before = valueToBoolean(s.get(b, "smoothing"));
      settle(b);
      s.set(b, "smoothing", on ? kTrueValue : kFalseValue);
      EXPECT_EQ(changed(b), before != on);
      EXPECT_EQ(valueToBoolean(s.get(b, "smoothing")), on);
    }
  });
}

TEST(BitmapClassTest, ATimelineObjectOfAnotherKindCannotBeABitmap) {
  test::inBitmapScript([](BitmapScript& s) {
    DisplayNode* sprite = DisplayNode::create(s.core->gc());
    CollectorRoot hold(s.core->gc(), &sprite, sizeof sprite);
    DisplayObject::setPendingNode(sprite);
    test::Thrown t = s.thrown([&] { s.make(kClass_Bitmap, {}); });
    EXPECT_EQ(t.className, "TypeError");
    EXPECT_EQ(t.id, 2079);
    EXPECT_EQ(sprite->scriptObject(), nullptr);
  });
}

// What a native that takes bitmap pixels asks of the toplevel: a BitmapData
// with pixels gives its surface and a Bitmap its BitmapData's; a disposed
// BitmapData, a Bitmap showing none, any other object or value is refused
// with ArgumentError 2005 naming parameter 0 and BitmapData.
TEST(BitmapClassTest, TheToplevelGivesTheSurfaceOfABitmapDataOrOfABitmapsData) {
  // Attached, a debugger makes the messages carry their texts and arguments.
  struct QuietDebugger : VmDebugger {
    bool onException(ThrownValue*, bool) override { return false; }
  } debugger;
  test::inBitmapScript([&](BitmapScript& s) {
    s.core->setDebugger(&debugger);
    ScriptValue bd = s.make(kClass_BitmapData, {s.num(3), s.num(2)});
    bitmap::BitmapSurface* surface = BitmapDataObject::ofValue(bd)->core()->surface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(s.top->bitmapSurfaceOf(bd), surface);
    EXPECT_EQ(s.top->bitmapSurfaceOf(s.make(kClass_Bitmap, {bd})), surface);

    ScriptValue gone = s.make(kClass_BitmapData, {s.num(3), s.num(2)});
    s.call(gone, "dispose", {});
    const std::pair<const char*, ScriptValue> refused[] = {
        {"disposed", gone},
        {"empty Bitmap", s.make(kClass_Bitmap, {})},
        {"Rectangle", s.rect(0, 0, 3, 2)},
        {"null", kNullObjectValue},
        {"number", s.num(3)},
    };
    for (const auto& row : refused) {
      const char* what = row.first;
      const ScriptValue value = row.second;
      test::Thrown t = s.thrown([&] { s.top->bitmapSurfaceOf(value); });
      EXPECT_TRUE(t.thrown) << what;
      EXPECT_EQ(t.className, "ArgumentError") << what;
      EXPECT_EQ(t.id, 2005) << what;
      EXPECT_EQ(t.message, "Error #2005: Parameter 0 is of the incorrect type. Should be type BitmapData.") << what;
    }
    s.core->setDebugger(nullptr);
  });
}

}  // namespace
}  // namespace qz
