// The older BitmapData class (1100) through its dispatcher, against the
// ActionScript 3 BitmapData: the same operations on bitmaps made alike on
// both sides leave the same pixels and answer the same numbers; then the
// numeric status results of bad receivers and arguments.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerDebuggerLink.h"
#include "render/bitmap/BitmapDataCore.h"
#include "security/SecurityContext.h"
#include "render/bitmap/api/BitmapDataObject.h"

#include "LegacyAs3Calls.h"
#include "LegacyDisplayRig.h"

namespace qz::legacytest {
namespace {

// Drives the older bitmap class by numeric method index through the rig's call and judges it in
// two ways. The first test applies a table of steps to paired bitmaps, one pair per side, and
// compares pixels after each step, so a step starts from what the earlier ones left. The later
// tests build the older side alone and compare against literal numbers: status codes, counted
// bytes, debugger messages and library pixels. Sides makes matching arguments for both worlds,
// while samePixels and pixelDigest read the cores underneath and so do not depend on the
// script-level pixel readers.
constexpr int32_t kBmp = LegacyDisplayClass::kBitmapData;
using namespace abc_apilib;

// Every pixel of two cores, equal or the first difference.
std::string samePixels(const bitmap::BitmapDataCore* a, const bitmap::BitmapDataCore* b) {
  // Two absent cores also answer "missing", so a comparison in which neither side made a bitmap
  // fails instead of passing as equal.
  if (!a || !b) return "missing";
  // Sizes come first because the loops take their bounds from a alone and read b at the same
  // coordinates.
  if (a->width() != b->width() || a->height() != b->height()) return "sizes differ";
  for (int32_t y = 0; y < a->height(); ++y)
    for (int32_t x = 0; x < a->width(); ++x)
      if (a->getPixel32(x, y) != b->getPixel32(x, y)) {
        // The longest text is 53 characters: 15 fixed ones, two coordinates of up to 11 and two
        // pixels of 8 hex digits, so 96 bytes hold it with its terminator.
        char t[96];
        snprintf(t, sizeof t, "(%d, %d): %08x against %08x", x, y, a->getPixel32(x, y), b->getPixel32(x, y));
        return t;
      }
  // A word rather than a bool, so that a failed EXPECT_EQ prints the first differing pixel with
  // both values.
  return "same";
}

// The two sides of one comparison: the older class on the rig, the
// ActionScript 3 class on a toplevel of the same player.
struct Sides {
  // Both members are references, so the rig and the As3 must outlive this object and the step
  // closures that capture it. Tests that pass an empty As3 may use just the older-side helpers,
  // since the as3 ones go through its null pointers.
  LegacyDisplayRig& r;
  As3& s;
  // The fill travels as a double, so a colour with its top bit set stays positive: 0x80336699
  // arrives as 2150852249, not as a negative int.
  LegacyValue bitmap(int32_t w, int32_t h, bool transparent, double fill) {
    return r.make(kBmp, {r.num(w), r.num(h), transparent ? legacy::kLegacyTrue : legacy::kLegacyFalse, r.num(fill)});
  }
  ScriptValue as3Bitmap(int32_t w, int32_t h, bool transparent, uint32_t fill) {
    return s.make(kClass_BitmapData, {s.num(w), s.num(h), booleanToValue(transparent), uintToValue(fill)});
  }
  // A plain object with four named members stands in for a rectangle, which lets the comparison
  // test run without installing geometry classes on the older side.
  LegacyValue rect(double x, double y, double w, double h) {
    return r.object({{"x", r.num(x)}, {"y", r.num(y)}, {"width", r.num(w)}, {"height", r.num(h)}});
  }
  ScriptValue as3Rect(double x, double y, double w, double h) {
    return s.make(kClass_Rectangle, {s.num(x), s.num(y), s.num(w), s.num(h)});
  }
  LegacyValue point(double x, double y) { return r.object({{"x", r.num(x)}, {"y", r.num(y)}}); }
  ScriptValue as3Point(double x, double y) { return s.make(kClass_Point, {s.num(x), s.num(y)}); }
};

// A digest of a core's pixels, to see that a step changed something.
uint64_t pixelDigest(const bitmap::BitmapDataCore* c) {
  // Xor followed by a multiply makes the result depend on the order of the pixels as well as their
  // values; the product wraps modulo 2^64, which is well defined for unsigned integers.
  uint64_t h = 1469598103934665603ull;
  // The null check sits in the loop condition, so a missing core yields the bare start value
  // instead of a crash.
  for (int32_t y = 0; c && y < c->height(); ++y)
    for (int32_t x = 0; x < c->width(); ++x) h = (h ^ c->getPixel32(x, y)) * 1099511628211ull;
  return h;
}

// Gives null for a value that has no bitmap behind it, which the construction checks rely on.
bitmap::BitmapDataCore* legacyCoreOf(LegacyValue v) { return legacyBitmapCore(legacy::legacyObjectOf(v)); }
// The cast is unchecked: pass a value known to be a BitmapData object.
bitmap::BitmapDataCore* as3CoreOf(ScriptValue v) { return static_cast<BitmapDataObject*>(valueObject(v))->core(); }

TEST(LegacyBitmapNativesTest, OperationsLeaveThePixelsTheClassOfTheNewerScriptsLeaves) {
  LegacyDisplayRig r;
  // The whole comparison runs inside the callback because As3::of has to be called inside the
  // player, and the objects it makes are used until the end.
  test::inPlayer(r.world.player(), [&] {
    As3 s = As3::of(r.world.player());
    Sides x{r, s};
    // Both closures get the main bitmap and a second one of their own side, so a step can read the
    // second as a source or, as the noise steps do, write to it.
    struct Step {
      const char* what;
      std::function<LegacyValue(LegacyValue self, LegacyValue other)> legacy;
      std::function<ScriptValue(ScriptValue self, ScriptValue other)> as3;
      bool sameNumber;  ///< the two answers are numbers that must agree
    };
    // Order matters. Noise fills the second bitmap before copyPixels reads it, and a new or moved
    // step must still change some pixel at its place. Two steps differ in arguments on purpose:
    // merge passes a blue multiplier of 300 against 256, expecting the older class to hold it at
    // 256, and pixelDissolve leaves out the fill that the newer call gives as 0.
    const std::vector<Step> steps = {
        {"fillRect", [&](LegacyValue a, LegacyValue) { return r.call(kBmp, 3, a, {x.rect(5, 5, 20, 10), r.num(0xC0FF0000)}); },
         [&](ScriptValue a, ScriptValue) { return s.call(a, "fillRect", {x.as3Rect(5, 5, 20, 10), uintToValue(0xC0FF0000)}); }, false},
        {"setPixel32", [&](LegacyValue a, LegacyValue) { return r.call(kBmp, 11, a, {r.num(1), r.num(1), r.num(0x7F00FF00)}); },
         [&](ScriptValue a, ScriptValue) { return s.call(a, "setPixel32", {s.num(1), s.num(1), uintToValue(0x7F00FF00)}); }, false},
        {"setPixel", [&](LegacyValue a, LegacyValue) { return r.call(kBmp, 2, a, {r.num(2), r.num(2), r.num(0x0000FF)}); },
         [&](ScriptValue a, ScriptValue) { return s.call(a, "setPixel", {s.num(2), s.num(2), uintToValue(0x0000FF)}); }, false},
        {"noise of the other", [&](LegacyValue, LegacyValue b) { return r.call(kBmp, 19, b, {r.num(7), r.num(10), r.num(200), r.num(15), legacy::kLegacyFalse}); },
         [&](ScriptValue, ScriptValue b) { return s.call(b, "noise", {s.num(7), s.num(10), s.num(200), s.num(15), kFalseValue}); }, false},
        {"copyPixels", [&](LegacyValue a, LegacyValue b) { return r.call(kBmp, 4, a, {b, x.rect(0, 0, 20, 20), x.point(10, 10)}); },
         [&](ScriptValue a, ScriptValue b) { return s.call(a, "copyPixels", {b, x.as3Rect(0, 0, 20, 20), x.as3Point(10, 10)}); }, false},
        {"threshold", [&](LegacyValue a, LegacyValue b) {
           // The mask 0xFF00FF00 leaves alpha and green in the comparison, so the threshold
           // 0x80808080 acts as 0x80008000.
           return r.call(kBmp, 7, a, {b, x.rect(0, 0, 40, 30), x.point(0, 0), r.str(">"), r.num(0x80808080), r.num(0xFF00FF00), r.num(0xFF00FF00), legacy::kLegacyFalse}); },
         [&](ScriptValue a, ScriptValue b) {
           return s.call(a, "threshold", {b, x.as3Rect(0, 0, 40, 30), x.as3Point(0, 0), s.str(">"), uintToValue(0x80808080), uintToValue(0xFF00FF00), uintToValue(0xFF00FF00), kFalseValue}); }, true},
        {"colorTransform", [&](LegacyValue a, LegacyValue) {
           // Four multipliers, then four offsets. For an opaque pixel a red of 200 becomes 200 *
           // 0.5 + 10 = 110, and a blue of 20 would reach 20 * 0.75 - 20 = -5, so clamping at 0 is
           // exercised too.
           LegacyValue ct = r.make(LegacyDisplayClass::kColorTransform, {r.num(0.5), r.num(1), r.num(0.75), r.num(1), r.num(10), r.num(0), r.num(-20), r.num(0)});
           return r.call(kBmp, 15, a, {x.rect(0, 0, 30, 20), ct}); },
         [&](ScriptValue a, ScriptValue) {
           ScriptValue ct = s.make(kClass_ColorTransform, {s.num(0.5), s.num(1), s.num(0.75), s.num(1), s.num(10), s.num(0), s.num(-20), s.num(0)});
           return s.call(a, "colorTransform", {x.as3Rect(0, 0, 30, 20), ct}); }, false},
        {"floodFill", [&](LegacyValue a, LegacyValue) { return r.call(kBmp, 12, a, {r.num(38), r.num(28), r.num(0xFF0000FF)}); },
         [&](ScriptValue a, ScriptValue) { return s.call(a, "floodFill", {s.num(38), s.num(28), uintToValue(0xFF0000FF)}); }, false},
        {"merge", [&](LegacyValue a, LegacyValue b) { return r.call(kBmp, 18, a, {b, x.rect(5, 0, 20, 30), x.point(0, 0), r.num(128), r.num(64), r.num(300), r.num(200)}); },
         [&](ScriptValue a, ScriptValue b) { return s.call(a, "merge", {b, x.as3Rect(5, 0, 20, 30), x.as3Point(0, 0), s.num(128), s.num(64), s.num(256), s.num(200)}); }, false},
        {"copyChannel", [&](LegacyValue a, LegacyValue b) { return r.call(kBmp, 9, a, {b, x.rect(0, 0, 40, 30), x.point(3, 2), r.num(1), r.num(4)}); },
         [&](ScriptValue a, ScriptValue b) { return s.call(a, "copyChannel", {b, x.as3Rect(0, 0, 40, 30), x.as3Point(3, 2), s.num(1), s.num(4)}); }, false},
        {"paletteMap", [&](LegacyValue a, LegacyValue b) {
           std::vector<double> red(256);
           // Inverts red. Entries are whole colours, so the level is shifted into the red byte:
           // entry 10 is 245 << 16, or 0xF50000. With no other tables given, the remaining
           // channels pass through.
           for (int i = 0; i < 256; ++i) red[size_t(i)] = double((255 - i) << 16);
           return r.call(kBmp, 17, a, {b, x.rect(0, 0, 40, 30), x.point(0, 0), r.numbers(red)}); },
         [&](ScriptValue a, ScriptValue b) {
           // Starts empty and is filled by push, because array() takes an initializer list and
           // cannot accept 256 values computed in a loop.
           ScriptValue red = s.array({});
           for (int i = 0; i < 256; ++i) s.call(red, "push", {s.num(double((255 - i) << 16))});
           return s.call(a, "paletteMap", {b, x.as3Rect(0, 0, 40, 30), x.as3Point(0, 0), red}); }, false},
        {"scroll", [&](LegacyValue a, LegacyValue) { return r.call(kBmp, 6, a, {r.num(3), r.num(-2)}); },
         [&](ScriptValue a, ScriptValue) { return s.call(a, "scroll", {s.num(3), s.num(-2)}); }, false},
        {"perlinNoise of the other", [&](LegacyValue, LegacyValue b) {
           // The fixed seed 42 makes the noise repeatable, so both sides can be compared exactly.
           // It overwrites the second bitmap, giving pixelDissolve, draw and applyFilter a fresh
           // source.
           return r.call(kBmp, 14, b, {r.num(20), r.num(10), r.num(3), r.num(42), legacy::kLegacyTrue, legacy::kLegacyFalse, r.num(7), legacy::kLegacyFalse}); },
         [&](ScriptValue, ScriptValue b) {
           return s.call(b, "perlinNoise", {s.num(20), s.num(10), s.num(3), s.num(42), kTrueValue, kFalseValue, s.num(7), kFalseValue}); }, false},
        {"pixelDissolve", [&](LegacyValue a, LegacyValue b) { return r.call(kBmp, 20, a, {b, x.rect(0, 0, 40, 30), x.point(0, 0), r.num(5), r.num(300)}); },
         [&](ScriptValue a, ScriptValue b) { return s.call(a, "pixelDissolve", {b, x.as3Rect(0, 0, 40, 30), x.as3Point(0, 0), s.num(5), s.num(300), s.num(0)}); }, false},
        {"draw", [&](LegacyValue a, LegacyValue b) {
           // Scales, skews and moves at once: source point (20, 8) lands at x = 20 * 0.5 + 3 = 13
           // and y = 20 * 0.25 + 8 * 0.75 + 4 = 15. Members mixed up between b and c would show in
           // the pixels.
           LegacyValue m = r.object({{"a", r.num(0.5)}, {"b", r.num(0.25)}, {"c", r.num(0)}, {"d", r.num(0.75)}, {"tx", r.num(3)}, {"ty", r.num(4)}});
           LegacyValue ct = r.make(LegacyDisplayClass::kColorTransform, {r.num(1), r.num(0.5), r.num(1), r.num(0.8), r.num(0), r.num(30), r.num(0), r.num(0)});
           return r.call(kBmp, 8, a, {b, m, ct, r.str("multiply"), x.rect(2, 2, 30, 25), legacy::kLegacyTrue}); },
         [&](ScriptValue a, ScriptValue b) {
           ScriptValue m = s.make(kClass_Matrix, {s.num(0.5), s.num(0.25), s.num(0), s.num(0.75), s.num(3), s.num(4)});
           ScriptValue ct = s.make(kClass_ColorTransform, {s.num(1), s.num(0.5), s.num(1), s.num(0.8), s.num(0), s.num(30), s.num(0), s.num(0)});
           return s.call(a, "draw", {b, m, ct, s.str("multiply"), x.as3Rect(2, 2, 30, 25), kTrueValue}); }, false},
        {"applyFilter", [&](LegacyValue a, LegacyValue b) {
           // The blur is 4 across and 2 down, so swapping the two directions would leave different
           // pixels.
           LegacyValue blur = r.make(LegacyDisplayClass::kBlurFilter, {r.num(4), r.num(2), r.num(2)});
           return r.call(kBmp, 5, a, {b, x.rect(0, 0, 40, 30), x.point(0, 0), blur}); },
         [&](ScriptValue a, ScriptValue b) {
           ScriptValue blur = s.make(kClass_BlurFilter, {s.num(4), s.num(2), s.num(2)});
           return s.call(a, "applyFilter", {b, x.as3Rect(0, 0, 40, 30), x.as3Point(0, 0), blur}); }, false},
    };
    // The transparency flag varies for the main bitmap alone; the second stays transparent in both
    // rounds, so the opaque round also covers a transparent source over an opaque target.
    for (bool transparent : {true, false}) {
      LegacyValue a = x.bitmap(40, 30, transparent, 0x80336699), b = x.bitmap(40, 30, true, 0xFF000000);
      ScriptValue a3 = x.as3Bitmap(40, 30, transparent, 0x80336699), b3 = x.as3Bitmap(40, 30, true, 0xFF000000);
      ASSERT_NE(legacyCoreOf(a), nullptr);
      for (const Step& step : steps) {
        // The second digest is shifted by one bit before the xor; otherwise equal digests would
        // cancel to zero and the same change in both bitmaps could go unseen.
        const uint64_t before = pixelDigest(legacyCoreOf(a)) ^ (pixelDigest(legacyCoreOf(b)) << 1);
        const LegacyValue got = step.legacy(a, b);
        const ScriptValue want = step.as3(a3, b3);
        EXPECT_EQ(samePixels(legacyCoreOf(a), as3CoreOf(a3)), "same") << step.what << (transparent ? "" : " (opaque)");
        // The second bitmap is checked as well, so a step that wrongly writes to its source fails
        // at that step and not at a later one.
        EXPECT_EQ(samePixels(legacyCoreOf(b), as3CoreOf(b3)), "same") << step.what << (transparent ? "" : " (opaque)");
        // Guards against an empty success: two sides that both did nothing would also have equal
        // pixels.
        EXPECT_NE(pixelDigest(legacyCoreOf(a)) ^ (pixelDigest(legacyCoreOf(b)) << 1), before) << step.what;
        // Set for threshold alone, where both sides answer the count of changed pixels. Elsewhere
        // the answers may differ by design: the older merge, for one, answers -1.
        if (step.sameNumber) {
          EXPECT_EQ(r.number(got), valueToNumber(want)) << step.what;
        }
      }
      // The readers answer what the newer class answers.
      for (auto [px, py] : {std::pair{1, 1}, {2, 2}, {12, 12}, {39, 29}}) {
        // The points cover the two single pixels written by the setPixel steps, a spot inside the
        // copied area and the last pixel of the 40 by 30 bitmap.
        EXPECT_EQ(r.number(r.call(kBmp, 10, a, {r.num(px), r.num(py)})),
                  valueToNumber(s.call(a3, "getPixel32", {s.num(px), s.num(py)})));
        EXPECT_EQ(r.number(r.call(kBmp, 1, a, {r.num(px), r.num(py)})),
                  valueToNumber(s.call(a3, "getPixel", {s.num(px), s.num(py)})));
      }
      EXPECT_EQ(r.call(kBmp, 106, a), transparent ? legacy::kLegacyTrue : legacy::kLegacyFalse);
    }
  });
}

TEST(LegacyBitmapNativesTest, StatusResultsAndTheQueries) {
  LegacyDisplayRig r;
  r.installGeometryClasses();
  // Holds null pointers, so in this test x may build older-side values only.
  As3 dummy{};
  Sides x{r, dummy};
  LegacyValue a = x.bitmap(10, 10, true, 0xFF112233);
  // Construction: sizes it refuses, one argument, no new.
  LegacyValue none = r.make(kBmp, {r.num(0), r.num(10)});
  // A zero width makes the construction itself answer undefined; the one-argument case below
  // checks just that no core exists.
  EXPECT_EQ(none, legacy::kLegacyUndefined);
  LegacyValue one = r.make(kBmp, {r.num(10)});
  EXPECT_EQ(legacyCoreOf(one), nullptr);
  EXPECT_EQ(r.number(r.call(kBmp, 100, a)), 10);
  // Index 100 reads the width and 102 the height. At 10 by 10 they cannot be told apart; the 6 by
  // 4 bitmap in LoadBitmapFromTheLibrary does that.
  EXPECT_EQ(r.number(r.call(kBmp, 102, a)), 10);
  // Index 1 of an opaque bitmap drops the alpha; index 10 shows it as 0xFF.
  LegacyValue opaque = x.bitmap(4, 4, false, 0x00ABCDEF);
  EXPECT_EQ(r.number(r.call(kBmp, 1, opaque, {r.num(0), r.num(0)})), double(0xABCDEF));
  // The fill's alpha byte was 0, yet the pixel reads back opaque, and as a positive number:
  // 4289449455.
  EXPECT_EQ(r.number(r.call(kBmp, 10, opaque, {r.num(0), r.num(0)})), double(0xFFABCDEF));
  struct Row {
    const char* what;
    LegacyValue self;
    uint32_t index;
    std::vector<LegacyValue> args;
    double code;
  };
  LegacyValue blur = r.make(LegacyDisplayClass::kBlurFilter, {});
  // Shares the width of a and differs in height, while wide does the reverse, so each reaches its
  // own compare code.
  LegacyValue tall = x.bitmap(10, 20, true, 0);
  LegacyValue wide = x.bitmap(20, 10, true, 0);
  // Codes have meaning per index, not globally: a missing rectangle is -4 for copyPixels but -2
  // for colorTransform. Nor does -1 alone mean refusal, since merge answers it after valid
  // arguments as well as a bad receiver or unknown index doing so.
  const std::vector<Row> rows = {
      {"not a BitmapData", r.object({}), 100, {}, -1},
      {"copyPixels from no bitmap", a, 4, {r.num(1), x.rect(0, 0, 1, 1), x.point(0, 0)}, -2},
      {"copyPixels without a rectangle", a, 4, {a, r.num(1), x.point(0, 0)}, -4},
      {"applyFilter of no filter", a, 5, {a, x.rect(0, 0, 5, 5), x.point(0, 0), r.object({})}, -5},
      {"colorTransform without a rectangle", a, 15, {r.num(1), r.num(2)}, -2},
      {"colorTransform without a transform", a, 15, {x.rect(0, 0, 2, 2), r.object({})}, -3},
      {"hitTest without a point", a, 16, {r.num(1), r.num(0), x.point(0, 0)}, -2},
      {"generateFilterRect of no filter", a, 23, {x.rect(0, 0, 2, 2), r.num(1)}, -2},
      {"compare with no bitmap", a, 24, {r.num(3)}, -2},
      {"compare of other widths", a, 24, {wide}, -3},
      {"compare of other heights", a, 24, {tall}, -4},
      {"compare with itself", a, 24, {a}, 0},
      {"merge leaves -1", a, 18, {a, x.rect(0, 0, 2, 2), x.point(0, 0), r.num(1), r.num(1), r.num(1)}, -1},
      {"an unknown index", a, 99, {}, -1},
  };
  for (const Row& row : rows) EXPECT_EQ(r.number(r.call(kBmp, row.index, row.self, row.args)), row.code) << row.what;
  // Threshold's unknown operation is "<": every pixel below 0xFFFFFFFF changes.
  EXPECT_EQ(r.number(r.call(kBmp, 7, a, {a, x.rect(0, 0, 10, 10), x.point(0, 0), r.str("=<"), r.num(-1), r.num(0)})), 100);
  // The colour bounds of a filled block, as a rectangle.
  LegacyValue c = x.bitmap(10, 10, true, 0);
  r.call(kBmp, 3, c, {x.rect(2, 3, 4, 5), r.num(0xFFFF0000)});
  // With a full mask just the opaque red pixels match: columns 2 to 5 and rows 3 to 7. Four
  // different numbers in the block make a swapped member visible.
  LegacyObject* bounds = legacy::legacyObjectOf(r.call(kBmp, 13, c, {r.num(0xFFFFFFFF), r.num(0xFFFF0000)}));
  ASSERT_NE(bounds, nullptr);
  for (auto [name, value] : std::vector<std::pair<const char*, double>>{{"x", 2}, {"y", 3}, {"width", 4}, {"height", 5}}) {
    LegacyValue v = legacy::kLegacyUndefined;
    ASSERT_TRUE(r.rt->getMemberByCString(bounds, name, &v)) << name;
    EXPECT_EQ(r.number(v), value) << name;
  }
  // A flood fill that changes pixels answers 1, one that does not 0.
  EXPECT_EQ(r.number(r.call(kBmp, 12, c, {r.num(0), r.num(0), r.num(0xFF00FF00)})), 1);
  // Hit tests: a point on the block and one off it, at alpha threshold 255.
  EXPECT_EQ(r.call(kBmp, 16, c, {x.point(0, 0), r.num(255), x.point(3, 4)}), legacy::kLegacyTrue);
  // A blank bitmap has alpha 0 at the tested point, which is below even the lowest useful
  // threshold of 1.
  LegacyValue d = x.bitmap(10, 10, true, 0);
  EXPECT_EQ(r.call(kBmp, 16, d, {x.point(0, 0), r.num(1), x.point(3, 4)}), legacy::kLegacyFalse);
  // Clone copies; dispose leaves the receiver unusable.
  LegacyValue copy = r.call(kBmp, 21, c);
  EXPECT_EQ(samePixels(legacyCoreOf(copy), legacyCoreOf(c)), "same");
  // Dispose answers -1 even when it works; the next check, where the width also answers -1, is
  // what shows the bitmap is gone.
  EXPECT_EQ(r.number(r.call(kBmp, 22, c)), -1);
  EXPECT_EQ(r.number(r.call(kBmp, 100, c)), -1);
  // The clone has its own pixels, so it outlives the disposal of its source.
  EXPECT_EQ(r.number(r.call(kBmp, 100, copy)), 10);
}

// Drawing a clip: its drawing lands in the bitmap under the matrix; a
// source that is neither a bitmap nor a clip answers -2.
TEST(LegacyBitmapNativesTest, DrawingAClip) {
  LegacyDisplayRig r;
  As3 dummy{};
  Sides x{r, dummy};
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  // The order is fixed: index 1 begins the red fill, 3 sets the starting corner, 4 adds an edge
  // per point back to the start, and 7 ends the fill.
  r.call(LegacyDisplayClass::kDrawing, 1, pad, {r.num(0xFF0000)});
  r.call(LegacyDisplayClass::kDrawing, 3, pad, {r.num(0), r.num(0)});
  for (auto [px, py] : std::vector<std::pair<double, double>>{{10, 0}, {10, 10}, {0, 10}, {0, 0}})
    r.call(LegacyDisplayClass::kDrawing, 4, pad, {r.num(px), r.num(py)});
  r.call(LegacyDisplayClass::kDrawing, 7, pad);
  LegacyValue bmp = x.bitmap(30, 30, true, 0);
  // No scaling, just a shift by 5, so the square from 0 to 10 covers 5 to 15. Hence (10, 10) is
  // red while (2, 2) and (20, 20) stay blank.
  LegacyValue m = r.object({{"a", r.num(1)}, {"b", r.num(0)}, {"c", r.num(0)}, {"d", r.num(1)}, {"tx", r.num(5)}, {"ty", r.num(5)}});
  EXPECT_EQ(r.number(r.call(kBmp, 8, bmp, {pad, m})), 0);
  EXPECT_EQ(r.number(r.call(kBmp, 10, bmp, {r.num(10), r.num(10)})), double(0xFFFF0000));
  EXPECT_EQ(r.number(r.call(kBmp, 10, bmp, {r.num(2), r.num(2)})), 0);
  EXPECT_EQ(r.number(r.call(kBmp, 10, bmp, {r.num(20), r.num(20)})), 0);
  EXPECT_EQ(r.number(r.call(kBmp, 8, bmp, {r.object({})})), -2);
  // Without content's Rectangle class the rectangle getter has nothing to make.
  EXPECT_EQ(r.call(kBmp, 104, bmp), legacy::kLegacyUndefined);
  // A matrix object with some members missing is refused with -4; the absent ones are not filled
  // in from an identity matrix.
  EXPECT_EQ(r.number(r.call(kBmp, 8, bmp, {pad, r.object({{"a", r.num(1)}})})), -4);
}

// A bitmap made by the constructor or by clone counts for the player's
// collector while its object holds it, as the newer layer's does; the
// object's end lets it go.
TEST(LegacyBitmapNativesTest, NewBitmapsCountForThePlayersCollector) {
  LegacyDisplayRig r;
  LegacyObject* o = r.rt->newObject();
  // Keeps the object alive across the calls below, which build, rebuild and dispose the bitmap
  // behind the same object.
  legacy::LegacyObjectRef ref(o);
  LegacyValue self = r.rt->fromObject(o);
  // Calls the constructor index directly on an existing object instead of using make, so the same
  // object can be constructed a second time later.
  r.call(kBmp, 0, self, {r.num(30), r.num(20), legacy::kLegacyTrue, r.num(0)}, true, &self);
  bitmap::BitmapDataCore* core = legacyCoreOf(self);
  ASSERT_NE(core, nullptr);
  // Keeps the first core readable after the object has moved on to another one; its byte count is
  // checked then.
  bitmap::CoreRef held(core);
  core->addUser(nullptr);
  // Rows are counted at the core's own stride, which can exceed the width: a stride of exactly 30
  // would give 30 * 20 * 4 = 2400 bytes.
  EXPECT_EQ(core->accountedBytes(), int64_t(core->stridePixels()) * 20 * 4);
  LegacyValue copy = r.call(kBmp, 21, self);
  bitmap::BitmapDataCore* copied = legacyCoreOf(copy);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->accountedBytes(), core->accountedBytes());
  // Made anew, the object lets the old core go uncounted; disposed, nothing is counted.
  r.call(kBmp, 0, self, {r.num(8), r.num(8)}, true, &self);
  // The count falls to 0 although held still refers to the core: it follows the owning object, not
  // the references.
  EXPECT_EQ(core->accountedBytes(), 0);
  bitmap::BitmapDataCore* second = legacyCoreOf(self);
  ASSERT_NE(second, nullptr);
  EXPECT_GT(second->accountedBytes(), 0);
  r.call(kBmp, 22, self);
  EXPECT_EQ(second->accountedBytes(), 0);
}

// Drawing a clip the drawing script may not read answers -5, and an
// attached debugger hears why.
TEST(LegacyBitmapNativesTest, ARefusedDrawTellsTheDebugger) {
  LegacyDisplayRig r;
  As3 dummy{};
  Sides x{r, dummy};
  // Static because a member function of a local class cannot use the enclosing function's
  // automatic variables. It therefore outlives one run and is cleared first.
  static std::vector<std::string> traces;
  traces.clear();
  struct Link final : PlayerDebuggerLink {
    void setPassword(const std::string&) override {}
    bool poll() override { return false; }
    void endOfFrame() override {}
    void trace(const std::string& text) override { traces.push_back(text); }
    bool isAttached() const override { return true; }
    void endSession() override {}
  };
  Player& player = r.world.player();
  const PlayerDebuggerLink::Factory saved = PlayerDebuggerLink::installedFactory();
  // The factory and the debugger flag are in place just while enableDebugger runs. Both are put
  // back straight after, so later tests see the former state, while the link stays with this
  // player.
  PlayerDebuggerLink::installFactory([](Player&) -> std::unique_ptr<PlayerDebuggerLink> { return std::make_unique<Link>(); });
  const bool wasDebugger = player.globals()->isDebugger;
  player.globals()->isDebugger = true;
  player.enableDebugger("", false);
  PlayerDebuggerLink::installFactory(saved);
  player.globals()->isDebugger = wasDebugger;
  ASSERT_NE(player.debuggerLink(), nullptr);
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  r.call(LegacyDisplayClass::kDrawing, 1, pad, {r.num(0xFF0000)});
  r.call(LegacyDisplayClass::kDrawing, 3, pad, {r.num(0), r.num(0)});
  for (auto [px, py] : std::vector<std::pair<double, double>>{{4, 0}, {4, 4}, {0, 4}, {0, 0}})
    r.call(LegacyDisplayClass::kDrawing, 4, pad, {r.num(px), r.num(py)});
  r.call(LegacyDisplayClass::kDrawing, 7, pad);
  LegacyValue bmp = x.bitmap(10, 10, true, 0);
  // The clip's content came from another domain, which the movie's script may not read.
  SecurityContext* mine = r.rootObject()->owningContext();
  ASSERT_NE(mine, nullptr);
  SecurityContext* remote = player.securityRegistry().contextForUrl("http://remote.example/other.swf", 8, true);
  // Checks the premise: if this context could read the other one, the refusal expected below would
  // not be due.
  ASSERT_FALSE(mine->canAccess(remote));
  // Content's domain is its movie's.
  SwfContent* padTimeline = r.root();
  // Saved so that the second draw can run with the original record, proving that the domain alone
  // decided the first result.
  ScriptDomainRecord* own = padTimeline->exactDomainRecord();
  padTimeline->setDomainRecord(&remote->exactRecord()->script());
  // Makes the movie's context the calling script's for both draws, so that what changes between
  // them is the clip's side alone.
  legacy::LegacyRuntime::ContextScope scope(*r.rt, mine);
  EXPECT_EQ(r.number(r.call(kBmp, 8, bmp, {pad})), -5);
  ASSERT_EQ(traces.size(), 1u);
  // The message has to name the method, the address of the drawing side and the host of the
  // content it was refused.
  EXPECT_NE(traces[0].find("BitmapData.draw"), std::string::npos) << traces[0];
  EXPECT_NE(traces[0].find(mine->url()), std::string::npos) << traces[0];
  EXPECT_NE(traces[0].find("remote.example"), std::string::npos) << traces[0];
  // Its own content again: drawn, nothing said.
  padTimeline->setDomainRecord(own);
  EXPECT_EQ(r.number(r.call(kBmp, 8, bmp, {pad})), 0);
  // Still the one message from the refused draw; the list is not cleared in between, so an extra
  // one would raise the count.
  EXPECT_EQ(traces.size(), 1u);
}

// loadBitmap (index 40 on the class): an exported lossless bitmap of the
// movie, its pixels as the symbol holds them; other names answer undefined.
TEST(LegacyBitmapNativesTest, LoadBitmapFromTheLibrary) {
  std::vector<uint32_t> pixels(6 * 4);
  // Gives 24 distinct opaque colours. The largest, 23 * 0x0A0B0C = 0xE6FE14, stays within 24 bits,
  // so the product never disturbs the alpha byte.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 0x0A0B0C);
  LegacyDisplayRig r(8, [&](test::SwfBuilder& swf) {
    swf.tags.defineBitsLossless(11, 6, 4, pixels, true);
    // The second export gives a name that exists but does not lead to a bitmap, a different case
    // from a name that was never exported.
    swf.tags.exportAssets({{11, "pic"}, {2, "notABitmap"}});
  });
  LegacyObject* cls = r.rt->newObject();
  // The rig's keep list holds this object and the prototype for as long as the rig lives.
  r.keep.emplace_back(cls);
  LegacyObject* proto = r.rt->newObject();
  r.keep.emplace_back(proto);
  // A loaded bitmap takes its prototype from the class object the call is made on, which the
  // identity check below confirms.
  cls->setMemberByCString("prototype", r.rt->fromObject(proto));
  const LegacyValue c = r.rt->fromObject(cls);
  LegacyValue pic = r.call(kBmp, 40, c, {r.str("pic")});
  ASSERT_NE(legacyCoreOf(pic), nullptr);
  EXPECT_EQ(legacy::legacyObjectOf(pic)->getPrototype(), proto);
  EXPECT_EQ(r.number(r.call(kBmp, 100, pic)), 6);
  EXPECT_EQ(r.number(r.call(kBmp, 102, pic)), 4);
  // Pixels are stored row by row, so (2, 3) is compared with entry 3 * 6 + 2 = 20.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(r.number(r.call(kBmp, 10, pic, {r.num(x), r.num(y)})), double(pixels[size_t(y * 6 + x)])) << x << "," << y;
  EXPECT_EQ(r.call(kBmp, 40, c, {r.str("notABitmap")}), legacy::kLegacyUndefined);
  EXPECT_EQ(r.call(kBmp, 40, c, {r.str("nothing")}), legacy::kLegacyUndefined);
  // Writing to it leaves the symbol alone: a second load reads the symbol's pixels.
  r.call(kBmp, 11, pic, {r.num(0), r.num(0), r.num(0xFF123456)});
  // The first entry is 0xFF000000, so reading 0xFF123456 here would mean that the two loads share
  // pixels.
  LegacyValue again = r.call(kBmp, 40, c, {r.str("pic")});
  EXPECT_EQ(r.number(r.call(kBmp, 10, again, {r.num(0), r.num(0)})), double(pixels[0]));
}

}  // namespace
}  // namespace qz::legacytest
