// SWF filter lists: each kind's record read field by field, a record cut
// short (missing numbers 0, flags clear, stream exhausted), an unknown kind
// skipped without reading on, and a gradient with more than 16 stops.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/filters/FilterListReader.h"

namespace qz::filters {
namespace {

// Builds a stream low byte first, whatever the host's byte order: u16(300) appends 0x2C, 0x01.
// Each call returns the object, so a record's fields chain in stream order.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint8_t x) { v.push_back(x); return *this; }
  Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
  Bytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
  // 16.16 fixed point: 4.5 becomes 0x00048000 and -0.5 becomes 0xFFFF8000. The step through
  // int32_t matters, as converting a negative double straight to unsigned is undefined.
  Bytes& fixed(double x) { return u32(uint32_t(int32_t(x * 65536))); }
  Bytes& f32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return u32(b);
  }
  Bytes& rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return u8(r).u8(g).u8(b).u8(a); }
};

// The stream is given a pointer into `b`, so `b` must stay unchanged while the list is read.
// `exhausted` is sampled only after the whole list.
FilterList read(const Bytes& b, bool* exhausted = nullptr) {
  FilterStream in(b.v.data(), b.v.size());
  FilterList list;
  readFilterList(in, list);
  if (exhausted) *exhausted = in.exhausted();
  return list;
}

TEST(FilterListReaderTest, EachKindFieldByField) {
  Bytes b;
  b.u8(4);
  // The low three bits are set to 5 so that a quality taken without the shift would show as 29,
  // not 3.
  b.u8(kBlur).fixed(4.5).fixed(300).u8(3 << 3 | 5);
  // 0xA7 sets bits 7 and 5 and leaves 6 clear: inner and composite source without knockout, with
  // quality 7 in the low five bits.
  b.u8(kDropShadow).rgba(0x10, 0x20, 0x30, 0x80).fixed(6).fixed(2).fixed(-0.5).fixed(-3).u16(uint16_t(-256)).u8(0xA0 | 7);
  // The flags are 0x3F: bit 4 is "on top" here, so quality has only the low four bits, 15.
  b.u8(kBevel).rgba(255, 255, 255, 255).rgba(0, 0, 0, 255).fixed(4).fixed(4).fixed(0.7).fixed(2).u16(300).u8(0x30 | 0x0F);
  b.u8(kColorMatrix);
  // Ones at 0, 6, 12 and 18 are the diagonal of a matrix with four rows of five, an identity.
  for (int i = 0; i < 20; i++) b.f32(i == 0 || i == 6 || i == 12 || i == 18 ? 1.0f : 0.0f);
  bool exhausted = true;
  FilterList list = read(b, &exhausted);
  EXPECT_FALSE(exhausted);
  ASSERT_EQ(list.count(), 4);
  auto* blur = static_cast<BlurFilterRecord*>(list.first());
  EXPECT_EQ(blur->blurX, 4.5);
  EXPECT_EQ(blur->blurY, 255) << "clamped";
  EXPECT_EQ(blur->quality, 3) << "top five bits";
  auto* shadow = static_cast<DropShadowFilterRecord*>(blur->nextFilter);
  EXPECT_EQ(shadow->color, 0x80102030u);
  EXPECT_EQ(shadow->angle, -0.5);
  EXPECT_EQ(shadow->distance, -3);
  EXPECT_EQ(shadow->strength, -256) << "signed, unclamped";
  EXPECT_TRUE(shadow->inner);
  EXPECT_FALSE(shadow->knockout);
  EXPECT_TRUE(shadow->compositeSource);
  EXPECT_EQ(shadow->quality, 7);
  // The shadow's stream carries one colour, so this opaque black does not come from the bytes.
  EXPECT_EQ(shadow->secondColor, 0xFF000000u);
  auto* bevel = static_cast<DropShadowFilterRecord*>(shadow->nextFilter);
  EXPECT_EQ(bevel->filterKind(), kBevel);
  EXPECT_TRUE(bevel->twoSided);
  EXPECT_TRUE(bevel->fullBevel) << "on top";
  EXPECT_EQ(bevel->quality, 15) << "four bits after on top";
  EXPECT_EQ(bevel->secondColor, 0xFF000000u);
  auto* matrix = static_cast<ColorMatrixFilterRecord*>(bevel->nextFilter);
  EXPECT_TRUE(matrix->alphaOnly) << "prepared after reading";
}

TEST(FilterListReaderTest, CutShortUnknownKindsAndLongGradients) {
  Bytes cut;
  // The bytes end after the first blur value, yet the record must still join the list.
  cut.u8(1).u8(kGlow).rgba(1, 2, 3, 4).fixed(5);
  bool exhausted = false;
  FilterList list = read(cut, &exhausted);
  EXPECT_TRUE(exhausted);
  ASSERT_EQ(list.count(), 1);
  auto* glow = static_cast<GlowFilterRecord*>(list.first());
  EXPECT_EQ(glow->blurX, 5);
  EXPECT_EQ(glow->blurY, 0) << "missing numbers read 0";
  EXPECT_EQ(glow->strength, 0);
  EXPECT_FALSE(glow->compositeSource) << "missing flags read clear";

  Bytes unknown;
  // The count of 2 includes the unknown kind, so one record remains.
  unknown.u8(2).u8(9).u8(kBlur).fixed(2).fixed(2).u8(1 << 3);
  list = read(unknown);
  ASSERT_EQ(list.count(), 1) << "kind 9 is skipped; the next byte is the next kind";
  EXPECT_EQ(list.first()->filterKind(), kBlur);

  Bytes gradient;
  // 20 stops take 80 colour bytes and then 20 ratio bytes. All must be consumed, though 16 are
  // kept, or the fields after them would be read from the wrong place.
  gradient.u8(1).u8(kGradientGlow).u8(20);
  for (int i = 0; i < 20; i++) gradient.rgba(uint8_t(i), 0, 0, 255);
  for (int i = 0; i < 20; i++) gradient.u8(uint8_t(i * 12));
  gradient.fixed(4).fixed(4).fixed(0).fixed(0).u16(256).u8(0x20 | 1);
  list = read(gradient, &exhausted);
  EXPECT_FALSE(exhausted) << "all 20 colours and ratios were read";
  ASSERT_EQ(list.count(), 1);
  auto* g = static_cast<GradientFilterRecord*>(list.first());
  EXPECT_EQ(g->gradient.count, 16);
  // Stop 15 has ratio 15 * 12 = 180, so the first sixteen stops are the ones kept.
  EXPECT_EQ(g->gradient.ratios[15], 180);
  EXPECT_EQ(g->quality, 1);
  EXPECT_NE(g->ramp.entries[255], 0u) << "the ramp is built";

  Bytes conv;
  // Two floats come between the 2 x 1 size and the cells, so matrix[1] is the fourth float, -1.
  // Flags of 2 set clamp and leave bit 0, preserve alpha, clear.
  conv.u8(1).u8(kConvolution).u8(2).u8(1).f32(2).f32(0.5f).f32(1).f32(-1).rgba(0xFF, 0, 0, 0x80).u8(2);
  list = read(conv);
  ASSERT_EQ(list.count(), 1);
  auto* c = static_cast<ConvolutionFilterRecord*>(list.first());
  EXPECT_EQ(c->matrixX, 2);
  EXPECT_EQ(c->matrix[1], -1.0f);
  EXPECT_EQ(c->edgeColor, 0x80FF0000u);
  EXPECT_FALSE(c->preserveAlpha);
  EXPECT_TRUE(c->clamp);
}

}  // namespace
}  // namespace qz::filters
