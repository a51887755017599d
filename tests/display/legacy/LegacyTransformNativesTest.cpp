// Transform objects (class 1106) through the dispatcher: construction
// rules, the clip's matrix and colour transform read and written, their
// concatenated forms through the parents, and the pixel bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyDisplayRig.h"

namespace qz::legacytest {
namespace {

constexpr int32_t kTransformClass = LegacyDisplayClass::kTransform;

double memberOf(LegacyDisplayRig& r, LegacyValue o, const char* name) {
  LegacyValue v = legacy::kLegacyUndefined;
  EXPECT_TRUE(r.rt->getMemberByCString(legacy::legacyObjectOf(o), name, &v)) << name;
  return r.number(v);
}

TEST(LegacyTransformNativesTest, ConstructionNeedsNewAndAClip) {
  LegacyDisplayRig r;
  const LegacyValue pad = r.rt->valueOf(r.clip("pad"));
  LegacyValue made = r.make(kTransformClass, {pad});
  ASSERT_NE(legacy::legacyObjectOf(made), nullptr);
  EXPECT_EQ(legacy::legacyObjectOf(made)->kind(), LegacyDisplayKind::kTransform);
  // Without new, or without a clip argument: undefined.
  LegacyObject* plain = r.rt->newObject();
  r.keep.emplace_back(plain);
  LegacyValue self = r.rt->fromObject(plain);
  r.call(kTransformClass, 0, self, {pad}, false, &self);
  EXPECT_EQ(self, legacy::kLegacyUndefined);
  EXPECT_EQ(r.make(kTransformClass, {r.object({})}), legacy::kLegacyUndefined);
  EXPECT_EQ(r.make(kTransformClass, {pad, pad}), legacy::kLegacyUndefined);
  // An object that is not bare stays as it was.
  LegacyValue again = made;
  r.call(kTransformClass, 0, made, {r.rt->valueOf(r.clip("other"))}, true, &again);
  EXPECT_EQ(again, made);
  r.call(kTransformClass, 102, made, {r.object({{"a", r.num(3)}, {"b", r.num(0)}, {"c", r.num(0)}, {"d", r.num(1)},
                                               {"tx", r.num(0)}, {"ty", r.num(0)}})});
  EXPECT_EQ(FixedMatrix::scaleX(r.node("pad")->matrix()), 3);
  EXPECT_EQ(FixedMatrix::scaleX(r.node("other")->matrix()), 1);
}

TEST(LegacyTransformNativesTest, MatrixColourAndBounds) {
  LegacyDisplayRig r;
  r.installGeometryClasses();
  const LegacyValue other = r.rt->valueOf(r.clip("other"));
  LegacyValue t = r.make(kTransformClass, {other});
  // The placed matrix: (30, 20) pixels.
  LegacyValue m = r.call(kTransformClass, 101, t);
  EXPECT_EQ(memberOf(r, m, "a"), 1);
  EXPECT_EQ(memberOf(r, m, "tx"), 30);
  EXPECT_EQ(memberOf(r, m, "ty"), 20);
  r.call(kTransformClass, 102, t, {r.object({{"a", r.num(2)}, {"b", r.num(0)}, {"c", r.num(0)}, {"d", r.num(0.5)},
                                            {"tx", r.num(10.5)}, {"ty", r.num(-4)}})});
  DisplayNode* node = r.node("other");
  EXPECT_EQ(FixedMatrix::scaleX(node->matrix()), 2);
  EXPECT_EQ(FixedMatrix::scaleY(node->matrix()), 0.5);
  EXPECT_EQ(node->matrix().tx, 210);
  EXPECT_EQ(node->matrix().ty, -80);
  // A matrix missing a member changes nothing.
  r.call(kTransformClass, 102, t, {r.object({{"a", r.num(9)}})});
  EXPECT_EQ(FixedMatrix::scaleX(node->matrix()), 2);
  LegacyValue concatenated = r.call(kTransformClass, 103, t);
  EXPECT_EQ(memberOf(r, concatenated, "a"), 2);
  EXPECT_EQ(memberOf(r, concatenated, "tx"), 10.5);
  // The colour transform through a ColorTransform object, and back as one.
  LegacyValue ct = r.make(LegacyDisplayClass::kColorTransform,
                          {r.num(0.5), r.num(1), r.num(1), r.num(0.25), r.num(16), r.num(0), r.num(-8), r.num(0)});
  r.call(kTransformClass, 106, t, {ct});
  EXPECT_EQ(node->instance().colorTransform.redMultiplier, 128);
  EXPECT_EQ(node->instance().colorTransform.alphaMultiplier, 64);
  EXPECT_EQ(node->instance().colorTransform.redOffset, 16);
  for (uint32_t index : {105u, 107u}) {
    LegacyValue back = r.call(kTransformClass, index, t);
    ASSERT_NE(legacyColorNumbers(legacy::legacyObjectOf(back)), nullptr) << index;
    EXPECT_EQ(r.number(r.call(LegacyDisplayClass::kColorTransform, 103, back)), 0.5) << index;
    EXPECT_EQ(r.number(r.call(LegacyDisplayClass::kColorTransform, 115, back)), -8) << index;
  }
  // The pixel bounds of a 10 x 6 box drawn at (1, 2) in the scaled clip.
  r.call(LegacyDisplayClass::kDrawing, 1, other, {r.num(0xFF)});
  r.call(LegacyDisplayClass::kDrawing, 3, other, {r.num(1), r.num(2)});
  for (auto [x, y] : std::vector<std::pair<double, double>>{{11, 2}, {11, 8}, {1, 8}, {1, 2}})
    r.call(LegacyDisplayClass::kDrawing, 4, other, {r.num(x), r.num(y)});
  LegacyValue bounds = r.call(kTransformClass, 109, t);
  EXPECT_EQ(memberOf(r, bounds, "x"), 10.5 + 2);
  EXPECT_EQ(memberOf(r, bounds, "y"), -4 + 1);
  EXPECT_EQ(memberOf(r, bounds, "width"), 20);
  EXPECT_EQ(memberOf(r, bounds, "height"), 3);
  // Receivers that are no Transform: nothing.
  EXPECT_EQ(r.call(kTransformClass, 101, r.object({})), legacy::kLegacyUndefined);
}

}  // namespace
}  // namespace qz::legacytest
