// The pryle.filters objects as scripts see them: each property's conversion
// into the filter record and back, the constructors' defaults, the arrays
// of the matrix and gradient filters, the displacement map's bitmap, clone,
// and BitmapData.applyFilter / generateFilterRect over the records. The
// pixels each filter draws are the filter tests'.

#include <cmath>
#include <string>

#include "memory/gc/internal/GCTestHooks.h"
#include "render/bitmap/BitmapScript.h"
#include "render/bitmap/BitmapCodecs.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/filters/api/BitmapFilterObject.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::BitmapScript;
using test::inBitmapScript;
using test::Thrown;

// All three checks are non-fatal, so a wrong error reports its id and class together, and a script
// that threw nothing still lets the test go on.
void expectError(const Thrown& t, int32_t id, const char* cls, const char* what) {
  EXPECT_TRUE(t.thrown) << what;
  EXPECT_EQ(t.id, id) << what << ": " << t.message;
  EXPECT_EQ(t.className, cls) << what;
}

// Each Number is stored as soon as it is made: a box may collect, and no
// memory of the test's own holds the ones before.
ScriptValue array(BitmapScript& s, std::initializer_list<double> values) {
  ClassClosure* cls = s.top->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ArrayObject* a = ArrayClass::createArrayFromValues(cls, nullptr, 0);
  for (double d : values) {
    ScriptValue v = s.num(d);
    a->push(&v, 1);
  }
  return objectToValue(a);
}

// Copies a script array into plain doubles so that it can be compared as a whole. The cast is
// unchecked: the value must be an Array, not null. The elements are read natively, without running
// a script getter.
std::vector<double> numbers(BitmapScript& s, ScriptValue arrayValue) {
  auto* a = static_cast<ArrayObject*>(valueObject(arrayValue));
  std::vector<double> out;
  for (uint32_t i = 0; i < a->getLength(); ++i) out.push_back(valueToNumber(a->getByIndex(i)));
  (void)s;
  return out;
}

TEST(FilterClassesTest, ShadowPropertiesConvertIntoTheRecordAndBack) {
  inBitmapScript([](BitmapScript& s) {
    // No arguments, so these are the constructor's defaults. Scripts give the angle in degrees
    // while the record holds radians, which is why 45 is compared with a tolerance.
    ScriptValue f = s.make(kClass_DropShadowFilter, {});
    EXPECT_EQ(s.number(f, "distance"), 4);
    EXPECT_NEAR(s.number(f, "angle"), 45, 1e-12);
    EXPECT_EQ(s.number(f, "color"), 0);
    EXPECT_EQ(s.number(f, "alpha"), 1);
    EXPECT_EQ(s.number(f, "blurX"), 4);
    EXPECT_EQ(s.number(f, "strength"), 1);
    EXPECT_EQ(s.number(f, "quality"), 1);
    EXPECT_FALSE(valueToBoolean(s.get(f, "hideObject")));

    struct Case {
      const char* prop;
      double in, out;
    };
    // Out-of-range input is clamped without an error: alpha to 0..1, strength and blur to 0..255,
    // quality to 0..15; distance has no such limit. Alpha is kept in a byte, so 0.5 * 255 = 127.5
    // is cut to 127 and reads back as 127/255. The angle is a remainder of 360 that keeps its
    // sign: 405 gives 45, -90 stays. A strength of 0.001 is below the smallest step kept.
    const Case cases[] = {
        {"angle", 405, 45},       {"angle", -90, -90},     {"alpha", 0.5, 127 / 255.0}, {"alpha", 2, 1},
        {"alpha", -1, 0},         {"alpha", NAN, 0},       {"strength", 300, 255},      {"strength", 0.001, 0},
        {"strength", 1.5, 1.5},   {"strength", -2, 0},     {"blurX", 1000, 255},        {"blurY", -5, 0},
        {"quality", 99, 15},      {"quality", -3, 0},      {"distance", -1e9, -1e9},    {"color", 0x123456, 0x123456},
    };
    for (const Case& c : cases) {
      s.set(f, c.prop, s.num(c.in));
      EXPECT_NEAR(s.number(f, c.prop), c.out, 1e-12) << c.prop << " = " << c.in;
    }
    // Colour and alpha share one word: each keeps the other's part.
    auto& r = static_cast<filters::DropShadowFilterRecord&>(*BitmapFilterObject::ofValue(f)->filterRecord());
    // r refers to the filter's live record, so each set is visible in it at once. Alpha 1 fills
    // the top byte, and the later alpha 0 must clear that byte alone, leaving ABCDEF.
    s.set(f, "alpha", s.num(1));
    s.set(f, "color", s.num(0xFFABCDEF));
    EXPECT_EQ(r.color, 0xFFABCDEFu);
    s.set(f, "alpha", s.num(0));
    EXPECT_EQ(r.color, 0x00ABCDEFu);
    // The script property is the inverse of the record's field: hiding the object means not
    // compositing the source.
    s.set(f, "hideObject", kTrueValue);
    EXPECT_FALSE(r.compositeSource);
    // A NaN blur is stored as it is.
    s.set(f, "blurX", s.num(NAN));
    // NaN differs from itself, so it needs isnan and cannot be a row of the table above. Unlike a
    // NaN alpha, it is not turned into 0.
    EXPECT_TRUE(std::isnan(s.number(f, "blurX")));

    ScriptValue bevel = s.make(kClass_BevelFilter, {});
    EXPECT_EQ(s.text(s.get(bevel, "type")), "inner");
    // An unknown word is not an error here: "sideways" reads back as "full". Ending on "inner"
    // checks that the type can leave "full" again. Null is the one value refused below.
    const char* types[][2] = {{"outer", "outer"}, {"FULL", "full"}, {"sideways", "full"}, {"inner", "inner"}};
    for (auto& t : types) {
      s.set(bevel, "type", s.str(t[0]));
      EXPECT_EQ(s.text(s.get(bevel, "type")), t[1]) << t[0];
    }
    expectError(s.thrown([&] { s.set(bevel, "type", kNullObjectValue); }), 2007, "TypeError", "null type");
    s.set(bevel, "shadowColor", s.num(0x00FF00));
    // Setting the alpha second checks that it leaves the shadow's colour alone; the highlight must
    // keep its white default through both sets.
    s.set(bevel, "shadowAlpha", s.num(0.5));
    EXPECT_EQ(s.number(bevel, "shadowColor"), 0x00FF00);
    EXPECT_EQ(s.number(bevel, "highlightColor"), 0xFFFFFF);

    // The glow has defaults of its own: blur 6 and strength 2, where the shadow has 4 and 1.
    ScriptValue glow = s.make(kClass_GlowFilter, {});
    EXPECT_EQ(s.number(glow, "color"), 0xFF0000);
    EXPECT_EQ(s.number(glow, "blurX"), 6);
    EXPECT_EQ(s.number(glow, "strength"), 2);
  });
}

TEST(FilterClassesTest, GradientArraysDecideTheStops) {
  inBitmapScript([](BitmapScript& s) {
    // Two colours and no alphas or ratios: the colours alone set the count to two, and the missing
    // alphas read 0.
    ScriptValue g = s.make(kClass_GradientGlowFilter, {s.num(4), s.num(45), array(s, {0xFF0000, 0x0000FF})});
    EXPECT_EQ(numbers(s, s.get(g, "colors")), (std::vector<double>{0xFF0000, 0x0000FF}));
    EXPECT_EQ(numbers(s, s.get(g, "alphas")), (std::vector<double>{0, 0}));
    // A shorter alphas array does not drop a stop: there are still two, and both read 1.
    s.set(g, "alphas", array(s, {1}));
    EXPECT_EQ(numbers(s, s.get(g, "alphas")), (std::vector<double>{1, 1}));
    // A shorter ratios array does cut the count, so the second colour is gone afterwards. The
    // ratio itself is clamped from 300 to 255.
    s.set(g, "ratios", array(s, {300}));
    EXPECT_EQ(numbers(s, s.get(g, "colors")), (std::vector<double>{0xFF0000}));
    EXPECT_EQ(numbers(s, s.get(g, "ratios")), (std::vector<double>{255}));

    ScriptValue many = s.make(kClass_GradientBevelFilter, {});
    // Twenty colours are given and sixteen are kept, the rest being dropped without an error.
    s.set(many, "colors", array(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(numbers(s, s.get(many, "colors")).size(), 16u);
    expectError(s.thrown([&] { s.set(many, "alphas", kNullObjectValue); }), 2007, "TypeError", "null alphas");
    auto* o = BitmapFilterObject::ofValue(many);
    EXPECT_EQ(o->filterKind(), filters::kGradientBevel);
    EXPECT_EQ(BitmapFilterObject::ofValue(g)->filterKind(), filters::kGradientGlow);
  });
}

TEST(FilterClassesTest, MatrixFiltersKeepTheirStores) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue cm = s.make(kClass_ColorMatrixFilter, {});
    std::vector<double> identity(20, 0);
    // The matrix has rows of five, so the diagonal of row r is at r * 5 + r: 0, 6, 12 and 18.
    identity[0] = identity[6] = identity[12] = identity[18] = 1;
    EXPECT_EQ(numbers(s, s.get(cm, "matrix")), identity);
    // A short array replaces the whole matrix instead of merging into it: the identity's 1 at
    // index 6 must become 0 along with everything else after the first five.
    s.set(cm, "matrix", array(s, {1, 2, 3, 4, 5}));
    std::vector<double> five(20, 0);
    for (int i = 0; i < 5; ++i) five[i] = i + 1;
    EXPECT_EQ(numbers(s, s.get(cm, "matrix")), five);
    expectError(s.thrown([&] { s.set(cm, "matrix", kNullObjectValue); }), 2007, "TypeError", "null matrix");
    // Fractions are boxed Numbers, each of which may collect while the
    // getter makes the rest: with a collection at every allocation, every
    // one reads back.
    std::vector<double> fractions(20);
    // Quarters are exact in binary, so the values can be compared for equality after the round
    // trip.
    for (int i = 0; i < 20; ++i) fractions[i] = i + 0.25;
    s.set(cm, "matrix", array(s, {0.25, 1.25, 2.25, 3.25, 4.25, 5.25, 6.25, 7.25, 8.25, 9.25, 10.25, 11.25, 12.25,
                                  13.25, 14.25, 15.25, 16.25, 17.25, 18.25, 19.25}));
    GC* gc = s.core->gc();
    // Switched on after the input array is built and off again right after the getter, so the
    // stress falls on the getter's own allocations. A number it had made but not yet stored where
    // the collector looks would be lost.
    gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Collection);
    ScriptValue read = s.get(cm, "matrix");
    gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);
    EXPECT_EQ(numbers(s, read), fractions);

    ScriptValue conv = s.make(kClass_ConvolutionFilter, {s.num(3), s.num(3), array(s, {1, 1, 1, 1, 1, 1, 1, 1, 1})});
    // Shrinking to 2 x 3 needs 6 values, yet the matrix keeps its 9: a smaller dimension does not
    // discard any.
    s.set(conv, "matrixX", s.num(2));
    EXPECT_EQ(s.number(conv, "matrixX"), 2);
    EXPECT_EQ(numbers(s, s.get(conv, "matrix")).size(), 9u);
    // 40.7 is limited to 15, and 2 x 15 = 30 values exceed the 9 held, so this time the matrix
    // grows.
    s.set(conv, "matrixY", s.num(40.7));
    EXPECT_EQ(s.number(conv, "matrixY"), 15);
    EXPECT_EQ(numbers(s, s.get(conv, "matrix")).size(), 30u);
    // With no arguments the matrix is empty, and the divisor is still 1, not 0.
    EXPECT_EQ(s.number(s.make(kClass_ConvolutionFilter, {}), "divisor"), 1);
    EXPECT_TRUE(numbers(s, s.get(s.make(kClass_ConvolutionFilter, {}), "matrix")).empty());
    // The colour is set after the alpha and must not disturb it: 0.5 still reads as 127/255.
    s.set(conv, "alpha", s.num(0.5));
    s.set(conv, "color", s.num(0x102030));
    EXPECT_EQ(s.number(conv, "color"), 0x102030);
    EXPECT_NEAR(s.number(conv, "alpha"), 127 / 255.0, 1e-12);
  });
}

TEST(FilterClassesTest, DisplacementMapSharesItsBitmapAndChecksItsMode) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue map = s.make(kClass_BitmapData, {s.num(4), s.num(4), kTrueValue, s.num(0xFF808080)});
    // The point's coordinates are cut toward zero when stored: 1.9 becomes 1 and -2.9 becomes -2,
    // where a floor would give -3.
    ScriptValue f = s.make(kClass_DisplacementMapFilter, {map, s.point(1.9, -2.9), s.num(1), s.num(2)});
    ScriptValue a = s.get(f, "mapBitmap");
    ScriptValue b = s.get(f, "mapBitmap");
    // Each read of mapBitmap makes a new script object over the same core, so identity tells
    // nothing about sharing. The write through a that is seen through b does.
    EXPECT_NE(a, b);
    EXPECT_EQ(BitmapDataObject::ofValue(a)->core(), BitmapDataObject::ofValue(map)->core());
    s.call(a, "setPixel32", {s.num(0), s.num(0), s.num(0xFF123456)});
    EXPECT_EQ(s.pixel32(b, 0, 0), 0xFF123456u);
    ScriptValue p = s.get(f, "mapPoint");
    EXPECT_EQ(s.number(p, "x"), 1);
    EXPECT_EQ(s.number(p, "y"), -2);
    EXPECT_EQ(s.text(s.get(f, "mode")), "wrap");
    s.set(f, "mode", s.str("clamp"));
    // Unlike the bevel's type, the mode is matched with its case and an unknown word throws. The
    // refused set leaves the earlier "clamp" in place.
    expectError(s.thrown([&] { s.set(f, "mode", s.str("CLAMP")); }), 2008, "ArgumentError", "unknown mode");
    EXPECT_EQ(s.text(s.get(f, "mode")), "clamp");
    // The scale is limited to 65535 without an error.
    s.set(f, "scaleX", s.num(1e6));
    EXPECT_EQ(s.number(f, "scaleX"), 65535);
    EXPECT_TRUE(isNullValue(s.get(s.make(kClass_DisplacementMapFilter, {}), "mapBitmap")));

    ScriptValue gone = s.make(kClass_BitmapData, {s.num(2), s.num(2)});
    s.call(gone, "dispose", {});
    // A bitmap disposed before it is assigned is refused by the setter itself, with the same error
    // that a later pixel read gives.
    expectError(s.thrown([&] { s.set(f, "mapBitmap", gone); }), 2015, "ArgumentError", "disposed map");
    expectError(s.thrown([&] { s.set(f, "mapPoint", kNullObjectValue); }), 2007, "TypeError", "null point");

    // dispose frees the shared pixels: the filter's map is then invalid too.
    s.call(map, "dispose", {});
    // The getter still returns an object here; the error comes when a pixel is read through it.
    ScriptValue after = s.get(f, "mapBitmap");
    expectError(s.thrown([&] { s.pixel32(after, 1, 1); }), 2015, "ArgumentError", "disposed shared map");
  });
}

TEST(FilterClassesTest, CloneCopiesAndTheBaseRefusesConstruction) {
  inBitmapScript([](BitmapScript& s) {
    ScriptValue f = s.make(kClass_BlurFilter, {s.num(7), s.num(3), s.num(2)});
    ScriptValue c = s.call(f, "clone", {});
    EXPECT_NE(c, f);
    EXPECT_EQ(s.number(c, "blurX"), 7);
    EXPECT_EQ(s.number(c, "quality"), 2);
    // The copy is changed and the original read, which would fail if both shared one record.
    s.set(c, "blurX", s.num(1));
    EXPECT_EQ(s.number(f, "blurX"), 7);
    ScriptValue shadow = s.make(kClass_DropShadowFilter, {s.num(2), s.num(30), s.num(0x112233), s.num(0.3)});
    ScriptValue sc = s.call(shadow, "clone", {});
    // The clone is compared with the original and not with 0.3, since 0.3 * 255 is cut to 76 and
    // both read 76/255.
    EXPECT_EQ(s.number(sc, "alpha"), s.number(shadow, "alpha"));
    EXPECT_EQ(s.number(sc, "color"), 0x112233);
    // equals covers the fields not read one by one above.
    EXPECT_TRUE(BitmapFilterObject::ofValue(sc)->filterRecord()->equals(*BitmapFilterObject::ofValue(shadow)->filterRecord()));
    expectError(s.thrown([&] { s.make(kClass_BitmapFilter, {}); }), 2012, "ArgumentError", "abstract base");
  });
}

TEST(FilterClassesTest, ApplyFilterAndGenerateFilterRectUseTheRecord) {
  inBitmapScript([](BitmapScript& s) {
    auto make = [&](double w, double h, double fill) {
      return s.make(kClass_BitmapData, {s.num(w), s.num(h), kTrueValue, s.num(fill)});
    };
    ScriptValue src = make(16, 16, 0);
    s.call(src, "fillRect", {s.rect(6, 6, 4, 4), s.num(0xFFFF0000)});
    ScriptValue dest = make(16, 16, 0);
    ScriptValue blur = s.make(kClass_BlurFilter, {s.num(4), s.num(4), s.num(1)});
    s.call(dest, "applyFilter", {src, s.rect(0, 0, 16, 16), s.point(0, 0), blur});

    // The same record applied directly gives the same pixels.
    auto* record = static_cast<filters::BlurFilterRecord*>(BitmapFilterObject::ofValue(blur)->filterRecord());
    // Same size, transparency and clear fill as dest, so any difference below comes from the route
    // taken: through the script call or straight to the record.
    auto* want = bitmap::BitmapDataCore::createBlank(16, 16, true, 0, 13);
    bitmap::ScriptRect all{0, 0, 16, 16};
    bitmap::ScriptPoint origin{0, 0};
    ASSERT_TRUE(bitmap::applyFilter(want, BitmapDataObject::ofValue(src)->core(), &all, &origin, record).ok());
    auto* got = BitmapDataObject::ofValue(dest)->core();
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(got->getPixel32(x, y), want->getPixel32(x, y)) << x << "," << y;
    int covered = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) covered += got->getPixel32(x, y) != 0;
    // The square has 16 pixels, and 36 is that square with one more pixel on every side, so the
    // blur must reach further than that.
    EXPECT_GT(covered, 36);  // the 4 x 4 square spread out
    // The test made this core itself and gives it up after the last comparison; got belongs to
    // dest and is left alone.
    want->removeUser(nullptr);

    // The rectangle is 100 wide and sticks out on every side. A width between 16 and 30 shows that
    // it was first cut to the 16-pixel bitmap and then grown; growing it uncut would give more
    // than 100.
    ScriptValue r = s.call(dest, "generateFilterRect", {s.rect(-10, -10, 100, 100), blur});
    EXPECT_LT(s.number(r, "x"), 0);
    EXPECT_GT(s.number(r, "width"), 16);
    EXPECT_LT(s.number(r, "width"), 30);  // grown from the bitmap, not from the given rectangle

    expectError(s.thrown([&] { s.call(dest, "applyFilter", {src, s.rect(0, 0, 1, 1), s.point(0, 0), kNullObjectValue}); }),
                2007, "TypeError", "null filter");
    expectError(s.thrown([&] { s.call(dest, "generateFilterRect", {kNullObjectValue, blur}); }), 2007, "TypeError",
                "null rectangle");
  });
}

TEST(FilterClassesTest, ApplyFilterFollowsTheContentVersion) {
  // Below version 10 a blur covering the whole bitmap always works in place.
  for (int32_t version : {9, 13}) {
    // Each version gets a whole script run of its own, with its own bitmap and filter.
    inBitmapScript(
        [&](BitmapScript& s) {
          ScriptValue b = s.make(kClass_BitmapData, {s.num(16), s.num(16), kTrueValue, s.num(0xFF336699)});
          ScriptValue blur = s.make(kClass_BlurFilter, {s.num(100), s.num(100), s.num(1)});
          // Source and destination are the same bitmap and the rectangle covers all of it, the
          // case in which working in place is possible.
          s.call(b, "applyFilter", {b, s.rect(0, 0, 16, 16), s.point(0, 0), blur});
          auto* r = static_cast<filters::BlurFilterRecord*>(BitmapFilterObject::ofValue(blur)->filterRecord());
          // applyFilter leaves the version and the in-place choice in the filter's own record, so
          // they are read after the call. Version 9 must work in place and version 13 must not,
          // with the same blur.
          EXPECT_EQ(r->effectiveSwfVersion, version);
          EXPECT_EQ(r->lastApplyInPlace, version < 10) << version;
        },
        version);
  }
}

}  // namespace
}  // namespace qz
