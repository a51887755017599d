// The YUV frame holder: a copy keeps its picture when the decoder moves on, a
// wrap follows the decoder, both against ffmpeg's decode of the same clip;
// storage is reused while the layout stays and laid out at the alignment.

#include "media/video/decode/YuvFrameHolder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/decode/DecodeClips.h"

namespace qz::media {
namespace {

struct TableHold {
  TableHold() { H263DequantTable::acquire(); }
  ~TableHold() { H263DequantTable::release(); }
};

int holderDifference(const test::Clip& c, size_t n, const YuvFrameHolder& h) {
  const YuvFrameHolder::Planes& p = h.planes();
  EXPECT_EQ(p.cbStride, p.crStride);
  return test::maxPlaneDifference(c, n, p.y, p.yStride, p.cb, p.cr, p.cbStride);
}

TEST(YuvFrameHolderTest, ACopyKeepsItsPictureWhileAWrapFollowsTheDecoder) {
  VideoFixtures fx;
  // 66 rows: 33 chroma rows, an odd count.
  const test::Clip c = test::makeClip(fx, "flv", 98, 66, 3);
  ASSERT_EQ(c.tags.size(), 3u);
  ASSERT_EQ(c.reference.size(), 3 * c.frameBytes());
  TableHold hold;
  H263Decoder* d = H263Decoder::create(c.width, c.height);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->setOption({H263Decoder::kOptionDeblocking, H263Decoder::kDeblockNever}), kH263Ok);

  YuvFrameHolder copy, wrapped;
  ASSERT_FALSE(copy.copyFrom(*d, 0, 0)) << "no picture yet";
  EXPECT_EQ(copy.layout(), YuvFrameHolder::kLayoutNone);

  ASSERT_EQ(d->decode(c.tags[0].payload.data() + 1, int32_t(c.tags[0].payload.size() - 1)), kH263Ok);
  ASSERT_TRUE(copy.copyFrom(*d, 0, 0));
  wrapped.wrap(*d, 0, 0);
  EXPECT_TRUE(copy.ownsCopy());
  EXPECT_FALSE(wrapped.ownsCopy());
  EXPECT_EQ(copy.width(), 98);
  EXPECT_EQ(copy.height(), 66);
  EXPECT_EQ(copy.layout(), YuvFrameHolder::kLayoutYuv420);
  EXPECT_EQ(wrapped.layout(), YuvFrameHolder::kLayoutYuv420);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.planes().y) % 4, 0u);
  EXPECT_EQ(wrapped.planes().y, d->planes().y);
  // The two transforms differ by at most 2 (see the decoder's own tests).
  EXPECT_LE(holderDifference(c, 0, copy), 2);
  const uint8_t* storage = copy.planes().y;

  ASSERT_EQ(d->decode(c.tags[1].payload.data() + 1, int32_t(c.tags[1].payload.size() - 1)), kH263Ok);
  EXPECT_LE(holderDifference(c, 0, copy), 2) << "the copy is the first picture still";
  EXPECT_GT(holderDifference(c, 1, copy), 2) << "the pattern moves between pictures";
  wrapped.wrap(*d, 0, 0);
  EXPECT_LE(holderDifference(c, 1, wrapped), 2);

  // The same layout reuses the storage.
  ASSERT_TRUE(copy.copyFrom(*d, 0, 0));
  EXPECT_EQ(copy.planes().y, storage);
  EXPECT_LE(holderDifference(c, 1, copy), 2);

  // A height larger than the decoder's picture is cut to it: no row is read past its planes.
  ASSERT_TRUE(copy.copyFrom(*d, 98, 4000));
  EXPECT_EQ(copy.height(), 66);
  EXPECT_LE(holderDifference(c, 1, copy), 2);

  // Wrapping after a copy gives the copy up.
  copy.wrap(*d, 0, 0);
  EXPECT_FALSE(copy.ownsCopy());
  EXPECT_EQ(copy.planes().y, d->planes().y);
  H263Decoder::destroy(d);
}

TEST(YuvFrameHolderTest, AllocateLaysThePlanesOutOneAfterAnother) {
  VideoFixtures fx;
  const test::Clip c = test::makeClip(fx, "flv", 32, 18, 1);
  ASSERT_EQ(c.tags.size(), 1u);
  TableHold hold;
  H263Decoder* d = H263Decoder::create(c.width, c.height);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->decode(c.tags[0].payload.data() + 1, int32_t(c.tags[0].payload.size() - 1)), kH263Ok);
  YuvFrameHolder h;
  h.wrap(*d, 0, 0);  // takes the size
  ASSERT_TRUE(h.allocate(40, 24, 40, 16));
  const YuvFrameHolder::Planes& p = h.planes();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.y) % 16, 0u);
  EXPECT_EQ(p.cb, p.y + 18 * 40);
  EXPECT_EQ(p.cr, p.cb + 9 * 24);
  EXPECT_EQ(p.alpha, p.cr + 9 * 24);
  EXPECT_EQ(h.layout(), YuvFrameHolder::kLayoutYuvAlpha);
  EXPECT_TRUE(h.ownsCopy());
  // The whole last alpha row is inside the buffer (ASan checks the write).
  std::memset(const_cast<uint8_t*>(p.alpha), 0x7F, 18 * 40);
  h.freeStorage();
  EXPECT_EQ(h.layout(), YuvFrameHolder::kLayoutNone);
  EXPECT_EQ(h.planes().y, nullptr);
  H263Decoder::destroy(d);
}

TEST(YuvFrameHolderTest, AColourSpaceChangeDropsTheConverterAndDrawingsAreCounted) {
  YuvFrameHolder h;
  YuvToRgbConverter* first = h.converter();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->colorSpace(), 0);
  h.setColourSpace(-1, false);  // -1 is 0: unchanged
  EXPECT_EQ(h.converter(), first);
  h.setColourSpace(1, true);
  YuvToRgbConverter* second = h.converter();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->colorSpace(), 1);
  EXPECT_TRUE(second->fullRange());
  (void)h.planesForDrawing();
  (void)h.planesForDrawing();
  EXPECT_EQ(h.useCount(), 2);
}

}  // namespace
}  // namespace qz::media
