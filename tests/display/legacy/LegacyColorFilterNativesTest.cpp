// ColorTransform objects (class 1105), clip colours (class 700) and the
// bitmap filter classes (1101 to 1112) through their dispatchers: tables of
// method numbers, argument conversions and results, and the state the
// display list receives (the clip's colour transform, the filter records
// it renders).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/filters/DisplacementMapFilter.h"
#include "render/filters/DropShadowFilter.h"

#include "LegacyDisplayRig.h"

namespace qz::legacytest {
namespace {

using namespace LegacyDisplayClass;
using legacy::kLegacyUndefined;

// ---- ColorTransform ------------------------------------------------------------------------------

TEST(LegacyColorTransformTest, ConstructorFormsAndAccessorTable) {
  LegacyDisplayRig r;
  // Eight numbers: multipliers, then offsets.
  LegacyValue ct = r.make(kColorTransform, {r.num(0.5), r.num(0.25), r.num(2), r.num(1), r.num(10), r.num(-20),
                                            r.num(30), r.num(40)});
  ASSERT_NE(legacyColorNumbers(legacy::legacyObjectOf(ct)), nullptr);
  struct Row {
    uint32_t getter;
    double value;
  };
  const std::vector<Row> rows = {{101, 1},  {103, 0.5}, {105, 0.25}, {107, 2},
                                 {109, 40}, {111, 10},  {113, -20},  {115, 30}};
  for (const Row& row : rows) EXPECT_EQ(r.number(r.call(kColorTransform, row.getter, ct)), row.value) << row.getter;
  // Each setter stores the number of its argument (a numeric string converts) and only with one.
  for (const Row& row : rows) {
    r.call(kColorTransform, row.getter + 1, ct, {r.str("7.5")});
    EXPECT_EQ(r.number(r.call(kColorTransform, row.getter, ct)), 7.5) << row.getter + 1;
    r.call(kColorTransform, row.getter + 1, ct, {});
    EXPECT_EQ(r.number(r.call(kColorTransform, row.getter, ct)), 7.5) << row.getter + 1;
  }
  // Seven arguments give the defaults; one ColorTransform argument copies it.
  LegacyValue seven = r.make(kColorTransform, {r.num(2), r.num(2), r.num(2), r.num(2), r.num(5), r.num(5), r.num(5)});
  EXPECT_EQ(r.number(r.call(kColorTransform, 103, seven)), 1);
  EXPECT_EQ(r.number(r.call(kColorTransform, 111, seven)), 0);
  LegacyValue copy = r.make(kColorTransform, {ct});
  EXPECT_EQ(r.number(r.call(kColorTransform, 113, copy)), 7.5);
  // Without new, or on an object already made, the constructor does nothing.
  LegacyObject* plain = r.rt->newObject();
  r.keep.emplace_back(plain);
  r.call(kColorTransform, 0, r.rt->fromObject(plain), {});
  EXPECT_EQ(plain->kind(), 0);
  LegacyValue again = ct;
  r.call(kColorTransform, 0, ct, {}, true, &again);
  EXPECT_EQ(r.number(r.call(kColorTransform, 113, ct)), 7.5);
  // Other objects: nothing.
  EXPECT_EQ(r.call(kColorTransform, 103, r.rt->fromObject(plain)), kLegacyUndefined);
}

TEST(LegacyColorTransformTest, RgbAndConcatenation) {
  LegacyDisplayRig r;
  LegacyValue ct = r.make(kColorTransform, {});
  r.call(kColorTransform, 118, ct, {r.num(0x336699)});
  EXPECT_EQ(r.number(r.call(kColorTransform, 117, ct)), double(0x336699));
  EXPECT_EQ(r.number(r.call(kColorTransform, 103, ct)), 0);  // the multipliers are 0
  EXPECT_EQ(r.number(r.call(kColorTransform, 101, ct)), 1);  // alpha kept
  // Red multiplier 0.5 and offset 10 onto multiplier 2 and offset 4: 1 and 24.
  LegacyValue a = r.make(kColorTransform, {r.num(2), r.num(1), r.num(1), r.num(1), r.num(4), r.num(0), r.num(0), r.num(0)});
  LegacyValue b = r.make(kColorTransform, {r.num(0.5), r.num(1), r.num(1), r.num(1), r.num(10), r.num(0), r.num(0), r.num(0)});
  r.call(kColorTransform, 1, a, {b});
  EXPECT_EQ(r.number(r.call(kColorTransform, 103, a)), 1);
  EXPECT_EQ(r.number(r.call(kColorTransform, 111, a)), 24);
  // Not a ColorTransform: nothing.
  r.call(kColorTransform, 1, a, {r.num(3)});
  EXPECT_EQ(r.number(r.call(kColorTransform, 103, a)), 1);
  // The display list's record: 8.8 multipliers, truncated offsets.
  const ColorTransformRecord rec = colorTransformRecordOf(*legacyColorNumbers(legacy::legacyObjectOf(b)));
  EXPECT_EQ(rec.redMultiplier, 128);
  EXPECT_EQ(rec.redOffset, 10);
  EXPECT_EQ(rec.greenMultiplier, 256);
  EXPECT_NE(rec.flags, 0);
}

// ---- Clip colour ---------------------------------------------------------------------------------

TEST(LegacyClipColorTest, RgbAndTransformReachTheClipsColourTransform) {
  LegacyDisplayRig r;
  DisplayNode* pad = r.node("pad");
  ASSERT_NE(pad, nullptr);
  LegacyValue colour = r.object({{"target", r.str("pad")}});
  r.call(kClipColor, 0, colour, {r.num(0x336699)});
  EXPECT_EQ(r.number(r.call(kClipColor, 2, colour)), double(0x336699));
  EXPECT_EQ(pad->instance().colorTransform.redMultiplier, 0);
  EXPECT_EQ(pad->instance().colorTransform.greenOffset, 0x66);
  EXPECT_TRUE(pad->flags() & nodeflag::kScripted);
  // Only "ra" = 50: the red multiplier becomes 128 in 8.8, the rest stays.
  r.call(kClipColor, 1, colour, {r.object({{"ra", r.num(50)}})});
  const ColorTransformRecord& ct = pad->instance().colorTransform;
  EXPECT_EQ(ct.redMultiplier, 128);
  EXPECT_EQ(ct.redOffset, 0x33);
  EXPECT_EQ(ct.greenMultiplier, 0);
  EXPECT_EQ(ct.alphaMultiplier, 256);
  // The transform object reads back in percent.
  LegacyValue t = r.call(kClipColor, 3, colour);
  LegacyObject* o = legacy::legacyObjectOf(t);
  ASSERT_NE(o, nullptr);
  const std::vector<std::pair<const char*, double>> members = {{"ra", 50}, {"rb", 0x33}, {"ga", 0}, {"gb", 0x66},
                                                               {"ba", 0},  {"bb", 0x99}, {"aa", 100}, {"ab", 0}};
  for (const auto& [name, value] : members) {
    LegacyValue v = kLegacyUndefined;
    ASSERT_TRUE(r.rt->getMemberByCString(o, name, &v)) << name;
    EXPECT_EQ(r.number(v), value) << name;
  }
  // A missing target, or one that names no clip: nothing.
  EXPECT_EQ(r.call(kClipColor, 2, r.object({})), kLegacyUndefined);
  EXPECT_EQ(r.call(kClipColor, 2, r.object({{"target", r.str("nowhere")}})), kLegacyUndefined);
  // The other clip keeps its own.
  EXPECT_EQ(r.node("other")->instance().colorTransform.redMultiplier, 256);
}

// ---- Filters -------------------------------------------------------------------------------------

TEST(LegacyFilterNativesTest, DefaultsOfEachConstructor) {
  LegacyDisplayRig r;
  struct Row {
    int32_t classId;
    uint32_t getter;
    double expected;
  };
  const std::vector<Row> rows = {
      {kDropShadowFilter, 1, 4},  {kDropShadowFilter, 3, 45}, {kDropShadowFilter, 5, 0}, {kDropShadowFilter, 7, 1},
      {kDropShadowFilter, 9, 1},  {kDropShadowFilter, 15, 4}, {kDropShadowFilter, 17, 4}, {kDropShadowFilter, 19, 1},
      {kBlurFilter, 1, 4},        {kBlurFilter, 3, 4},        {kBlurFilter, 5, 1},
      {kGlowFilter, 1, 0xFF0000}, {kGlowFilter, 3, 1},        {kGlowFilter, 11, 6},       {kGlowFilter, 15, 2},
      {kBevelFilter, 5, 0xFFFFFF}, {kBevelFilter, 9, 0},      {kBevelFilter, 11, 1},      {kBevelFilter, 15, 1},
      {kConvolutionFilter, 1, 0}, {kConvolutionFilter, 7, 1}, {kConvolutionFilter, 9, 0},
  };
  for (const Row& row : rows) {
    LegacyValue f = r.make(row.classId, {});
    ASSERT_NE(legacyFilterRecord(legacy::legacyObjectOf(f)), nullptr) << row.classId;
    EXPECT_NEAR(r.number(r.call(row.classId, row.getter, f)), row.expected, 1e-9) << row.classId << "/" << row.getter;
  }
  LegacyValue bevel = r.make(kBevelFilter, {});
  EXPECT_EQ(r.text(r.call(kBevelFilter, 23, bevel)), "inner");
  LegacyValue convolution = r.make(kConvolutionFilter, {});
  EXPECT_EQ(r.call(kConvolutionFilter, 11, convolution), legacy::kLegacyTrue);
  // The colour matrix starts as the identity.
  LegacyValue matrix = r.call(kColorMatrixFilter, 1, r.make(kColorMatrixFilter, {}));
  LegacyObject* m = legacy::legacyObjectOf(matrix);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->getLength(), 20);
  for (int32_t i = 0; i < 20; ++i) {
    LegacyValue e = kLegacyUndefined;
    m->getElement(i, &e);
    EXPECT_EQ(r.number(e), i % 6 == 0 ? 1 : 0) << i;
  }
}

TEST(LegacyFilterNativesTest, ConstructorArgumentsReachTheRecord) {
  LegacyDisplayRig r;
  LegacyValue shadow = r.make(kDropShadowFilter, {r.num(8), r.num(90), r.num(0x123456), r.num(0.5), r.num(3),
                                                  r.num(5), r.num(2), r.num(3), legacy::kLegacyTrue,
                                                  legacy::kLegacyFalse, legacy::kLegacyTrue});
  auto* d = dynamic_cast<filters::DropShadowFilterRecord*>(legacyFilterRecord(legacy::legacyObjectOf(shadow)));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->distance, 8);
  EXPECT_NEAR(d->angle, M_PI / 2, 1e-12);
  EXPECT_EQ(d->color, 0x7F123456u);  // alpha 0.5 is byte 127
  EXPECT_EQ(d->blurX, 3);
  EXPECT_EQ(d->blurY, 5);
  EXPECT_EQ(d->strength, 512);
  EXPECT_EQ(d->quality, 3);
  EXPECT_TRUE(d->inner);
  EXPECT_FALSE(d->compositeSource);  // hideObject
  EXPECT_EQ(r.call(kDropShadowFilter, 21, shadow), legacy::kLegacyTrue);
  // The pixels follow the rules of the movie that made it (the rig's is SWF 8).
  EXPECT_EQ(d->effectiveSwfVersion, 8);
  // A GradientBevelFilter (index 1000) from arrays.
  LegacyValue bevel = r.make(kGradientFilter,
                             {r.num(2), r.num(30), r.numbers({0xFF0000, 0x00FF00, 0x0000FF}), r.numbers({1, 0.5, 0}),
                              r.numbers({0, 128, 255}), r.num(6), r.num(6), r.num(1), r.num(2), r.str("outer")},
                             1000);
  auto* g = dynamic_cast<filters::GradientFilterRecord*>(legacyFilterRecord(legacy::legacyObjectOf(bevel)));
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->twoSided);
  EXPECT_EQ(legacy::legacyObjectOf(bevel)->kind(), 33);
  ASSERT_EQ(g->gradient.count, 3);
  EXPECT_EQ(g->gradient.colors[0], 0xFFFF0000u);
  EXPECT_EQ(g->gradient.colors[1], 0x8000FF00u);  // 0.5 x 255 + 0.5 truncated
  EXPECT_EQ(g->gradient.colors[2], 0x000000FFu);
  EXPECT_EQ(g->gradient.ratios[1], 128);
  EXPECT_EQ(r.text(r.call(kGradientFilter, 21, bevel)), "outer");
  // Without new the constructor does nothing; on an object not bare, neither.
  LegacyObject* plain = r.rt->newObject();
  r.keep.emplace_back(plain);
  r.call(kDropShadowFilter, 0, r.rt->fromObject(plain), {});
  EXPECT_EQ(plain->kind(), 0);
  LegacyValue self = shadow;
  r.call(kDropShadowFilter, 0, shadow, {r.num(1)}, true, &self);
  EXPECT_EQ(d->distance, 8);
}

TEST(LegacyFilterNativesTest, SettersKeepTheStorageRules) {
  LegacyDisplayRig r;
  LegacyValue shadow = r.make(kDropShadowFilter, {});
  struct Row {
    uint32_t setter;
    double stored;
    double readBack;
  };
  const std::vector<Row> rows = {
      {4, 405, 45},    {4, -90, -90},   {20, 300, 255},   {20, -1, 0},     {10, 20, 15},    {10, -1, 0},
      {16, 300, 255},  {16, -3, 0},     {8, 2, 1},        {8, 0.2, 51.0 / 255}, {2, -7.5, -7.5}, {6, 0x1ABCDEF, 0xABCDEF},
  };
  for (const Row& row : rows) {
    r.call(kDropShadowFilter, row.setter, shadow, {r.num(row.stored)});
    EXPECT_NEAR(r.number(r.call(kDropShadowFilter, row.setter - 1, shadow)), row.readBack, 1e-9)
        << row.setter << " " << row.stored;
  }
  // A setter without an argument stores nothing; a numeric string converts.
  r.call(kDropShadowFilter, 2, shadow, {});
  EXPECT_EQ(r.number(r.call(kDropShadowFilter, 1, shadow)), -7.5);
  r.call(kDropShadowFilter, 2, shadow, {r.str("12")});
  EXPECT_EQ(r.number(r.call(kDropShadowFilter, 1, shadow)), 12);
  // A getter of another class's kind answers nothing.
  EXPECT_EQ(r.call(kBlurFilter, 1, shadow), kLegacyUndefined);
  // The bevel type: "middle" is full.
  LegacyValue bevel = r.make(kBevelFilter, {});
  for (const auto& [set, get] : std::vector<std::pair<const char*, const char*>>{
           {"middle", "full"}, {"outer", "outer"}, {"inner", "inner"}, {"full", "full"}}) {
    r.call(kBevelFilter, 24, bevel, {r.str(set)});
    EXPECT_EQ(r.text(r.call(kBevelFilter, 23, bevel)), get) << set;
  }
}

TEST(LegacyFilterNativesTest, GradientStopsAndMatrices) {
  LegacyDisplayRig r;
  LegacyValue glow = r.make(kGradientFilter, {r.num(4), r.num(45), r.numbers({1, 2}), r.numbers({1, 1}),
                                              r.numbers({0, 255})});
  auto* g = dynamic_cast<filters::GradientFilterRecord*>(legacyFilterRecord(legacy::legacyObjectOf(glow)));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(legacy::legacyObjectOf(glow)->kind(), 32);
  // Twenty colours keep sixteen stops; a longer ratio array than the stops uses the first.
  std::vector<double> twenty(20, 0x102030);
  r.call(kGradientFilter, 6, glow, {r.numbers(twenty)});
  EXPECT_EQ(g->gradient.count, 16);
  std::vector<double> ratios(20, 300);
  r.call(kGradientFilter, 10, glow, {r.numbers(ratios)});
  EXPECT_EQ(g->gradient.count, 16);
  EXPECT_EQ(g->gradient.ratios[15], 255);
  LegacyObject* colours = legacy::legacyObjectOf(r.call(kGradientFilter, 5, glow));
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->getLength(), 16);
  // Alphas: a null array gives every stop 255.
  r.call(kGradientFilter, 8, glow, {legacy::kLegacyNull});
  EXPECT_EQ(g->gradient.colors[7] >> 24, 255u);

  // Convolution: the matrix size is clamped to 15 and resizes, keeping the leading values.
  LegacyValue conv = r.make(kConvolutionFilter, {r.num(2), r.num(2), r.numbers({1, 2, 3, 4})});
  auto* c = dynamic_cast<filters::ConvolutionFilterRecord*>(legacyFilterRecord(legacy::legacyObjectOf(conv)));
  ASSERT_NE(c, nullptr);
  r.call(kConvolutionFilter, 2, conv, {r.num(40)});
  EXPECT_EQ(c->matrixX, 15);
  ASSERT_GE(c->matrix.size(), 30u);
  EXPECT_EQ(c->matrix[0], 1);
  EXPECT_EQ(c->matrix[3], 4);
  EXPECT_EQ(c->matrix[29], 0);
  // Colour matrix: twenty numbers, missing ones 0.
  LegacyValue cm = r.make(kColorMatrixFilter, {r.numbers({0.5, 0.25})});
  auto* m = dynamic_cast<filters::ColorMatrixFilterRecord*>(legacyFilterRecord(legacy::legacyObjectOf(cm)));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->matrix[0], 0.5f);
  EXPECT_EQ(m->matrix[1], 0.25f);
  EXPECT_EQ(m->matrix[6], 0.0f);
}

TEST(LegacyFilterNativesTest, CloneCopiesTheRecordAndThePrototype) {
  LegacyDisplayRig r;
  LegacyValue blur = r.make(kBlurFilter, {r.num(9), r.num(3), r.num(2)});
  LegacyObject* proto = r.rt->newObject();
  r.keep.emplace_back(proto);
  legacy::legacyObjectOf(blur)->setPrototypeMember(r.rt->fromObject(proto));
  LegacyValue copy = r.call(kFilterBase, 1, blur);
  LegacyObject* c = legacy::legacyObjectOf(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind(), 29);
  EXPECT_EQ(c->getPrototype(), proto);
  EXPECT_NE(legacyFilterRecord(c), legacyFilterRecord(legacy::legacyObjectOf(blur)));
  EXPECT_EQ(r.number(r.call(kBlurFilter, 1, copy)), 9);
  // The copy is its own: a change of one leaves the other.
  r.call(kBlurFilter, 2, copy, {r.num(1)});
  EXPECT_EQ(r.number(r.call(kBlurFilter, 1, blur)), 9);
  // Not a filter: nothing.
  EXPECT_EQ(r.call(kFilterBase, 1, r.object({})), kLegacyUndefined);
  EXPECT_EQ(r.call(kFilterBase, 2, blur), kLegacyUndefined);
}

TEST(LegacyFilterNativesTest, TheDisplacementMapsBitmapPointAndMode) {
  LegacyDisplayRig r;
  LegacyValue map = r.make(kBitmapData, {r.num(4), r.num(4)});
  LegacyValue f = r.make(kDisplacementMapFilter, {map, r.object({{"x", r.num(2)}, {"y", r.num(3)}}), r.num(1), r.num(2),
                                                  r.num(70000), r.num(-5), r.str("clamp")});
  auto* d = dynamic_cast<filters::DisplacementMapFilterRecord*>(legacyFilterRecord(legacy::legacyObjectOf(f)));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mapBitmap(), legacyBitmapCore(legacy::legacyObjectOf(map)));
  EXPECT_EQ(d->mapPointX, 2);
  EXPECT_EQ(d->mapPointY, 3);
  EXPECT_EQ(d->scaleX, 65535);
  EXPECT_EQ(r.text(r.call(kDisplacementMapFilter, 13, f)), "clamp");
  r.call(kDisplacementMapFilter, 14, f, {r.str("sideways")});
  EXPECT_EQ(r.text(r.call(kDisplacementMapFilter, 13, f)), "wrap");
  // The map reads back as a BitmapData of content's class, holding the same pixels.
  EXPECT_EQ(r.call(kDisplacementMapFilter, 1, f), kLegacyUndefined);
  LegacyObject* pryle = r.rt->newObject();
  LegacyObject* display = r.rt->newObject();
  LegacyValue cls = kLegacyUndefined;
  legacy::makeLegacyNativeFunction(*r.rt, kBitmapData, 0, true, &cls);
  display->setMemberByCString("BitmapData", cls);
  pryle->setMemberByCString("display", r.rt->fromObject(display));
  r.rt->global()->setMemberByCString("pryle", r.rt->fromObject(pryle));
  LegacyValue back = r.call(kDisplacementMapFilter, 1, f);
  EXPECT_EQ(legacyBitmapCore(legacy::legacyObjectOf(back)), d->mapBitmap());
  // A value that is no bitmap takes the map away; the point setter wants a point.
  r.call(kDisplacementMapFilter, 2, f, {r.num(1)});
  EXPECT_EQ(d->mapBitmap(), nullptr);
  r.call(kDisplacementMapFilter, 4, f, {r.num(1)});
  EXPECT_EQ(d->mapPointX, 2);
}

}  // namespace
}  // namespace qz::legacytest
