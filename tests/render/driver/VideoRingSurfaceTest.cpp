// The ring of frame buffers behind a video surface: decoders acquire a free
// buffer after the one shown, the ring grows from 2 slots up to 24, a
// presented buffer becomes the current frame with its size, released
// buffers are taken again, and the ring can drop its free buffers or take a
// new size for all of them. Beside it the surface's own small records: the
// colour conversion a decoder hands over, the display size and the source
// an owner records.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "render/driver/VideoSurface.h"

namespace qz {
namespace {

// A ring whose buffers record their size, and whose buffers cannot be
// made while `failing` is set.
class TestBuffer final : public VideoRingBuffer {
 public:
  TestBuffer(int32_t w, int32_t h) : w_(w), h_(h) {}
  int32_t bufferWidth() const override { return w_; }
  int32_t bufferHeight() const override { return h_; }
  bool resizeBuffer(int32_t w, int32_t h) override {
    if (!resizable) return false;
    w_ = w, h_ = h;
    return true;
  }
  bool resizable = true;

 private:
  int32_t w_, h_;
};

class TestRing final : public FrameRingSurface {
 public:
  int32_t surfaceKind() const override { return kSoftwareKind; }
  bool deliverPicture(int32_t, const VideoPicture&) override { return false; }
  bool failing = false;
  int created = 0, destroyed = 0;

 protected:
  std::unique_ptr<VideoRingBuffer> createBuffer(int32_t, int32_t w, int32_t h) override {
    if (failing) return nullptr;
    ++created;
    return std::make_unique<TestBuffer>(w, h);
  }
  void destroyBuffer(int32_t slot) override {
    if (buffer(slot)) ++destroyed;
    FrameRingSurface::destroyBuffer(slot);
  }
};

// 24 buffers at most: the ring grows a slot at a time as every slot is in
// use, and the 25th acquire finds none; a released buffer is taken again.
TEST(VideoRingSurfaceTest, TheRingGrowsToTwentyFourBuffersAndNoFurther) {
  SoftwareVideoSurface s;
  EXPECT_EQ(s.bufferCount(), 2);
  std::set<VideoRingBuffer*> taken;
  for (int32_t i = 0; i < BufferedVideoSurface::kMaxBuffers; i++) {
    VideoRingBuffer* b = s.acquireBuffer(32, 16);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_TRUE(taken.insert(b).second) << "a buffer in use is not handed out twice";
    EXPECT_EQ(s.bufferCount(), std::max(2, i + 1));
    EXPECT_TRUE(s.inUse(i));
  }
  EXPECT_EQ(s.acquireBuffer(32, 16), nullptr) << "the 25th";
  EXPECT_EQ(s.bufferCount(), 24);
  VideoRingBuffer* seventh = s.buffer(7);
  s.releaseBuffer(seventh);
  EXPECT_FALSE(s.inUse(7));
  EXPECT_EQ(s.acquireBuffer(32, 16), seventh);
  EXPECT_EQ(s.acquireBuffer(32, 16), nullptr);
  // The CPU ring's buffers are its frames.
  EXPECT_EQ(static_cast<VideoRingBuffer*>(s.frame(7)), seventh);
}

// An acquire starts after the slot shown; presenting makes a buffer the
// current frame, with its size; the slot after the current one is what
// bufferAt(-1) answers.
TEST(VideoRingSurfaceTest, AcquiresFollowTheBufferShown) {
  TestRing r;
  VideoRingBuffer* a = r.acquireBuffer(64, 48);
  VideoRingBuffer* b = r.acquireBuffer(64, 48);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(r.buffer(0), a);
  EXPECT_EQ(r.buffer(1), b);
  EXPECT_EQ(r.currentFrameIndex(), -1);
  EXPECT_EQ(r.bufferAt(-1), a) << "after no frame: slot 0";
  ASSERT_TRUE(r.present(b));
  EXPECT_EQ(r.currentFrameIndex(), 1);
  EXPECT_EQ(r.width(), 64);
  EXPECT_EQ(r.height(), 48);
  EXPECT_TRUE(r.takeRedraw());
  EXPECT_EQ(r.bufferAt(-1), a) << "wraps to slot 0";
  EXPECT_EQ(r.bufferAt(1), b);
  EXPECT_EQ(r.bufferAt(2), nullptr);
  EXPECT_EQ(r.bufferAt(-2), nullptr);
  // Both free again: the next acquire takes the slot after the one shown,
  // at the size asked, the buffer resized in place.
  r.releaseBuffer(a);
  r.releaseBuffer(b);
  EXPECT_EQ(r.acquireBuffer(80, 60), a);
  EXPECT_EQ(a->bufferWidth(), 80);
  EXPECT_EQ(r.created, 2);
  ASSERT_TRUE(r.present(a));
  EXPECT_EQ(r.width(), 80) << "the presented buffer's size is the surface's";
  EXPECT_EQ(r.acquireBuffer(80, 60), b);
  // A buffer that cannot resize itself is made anew.
  r.releaseBuffer(b);
  static_cast<TestBuffer*>(b)->resizable = false;
  ASSERT_TRUE(r.present(r.buffer(0)));
  VideoRingBuffer* again = r.acquireBuffer(10, 10);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(r.buffer(1), again);
  EXPECT_EQ(again->bufferWidth(), 10);
  EXPECT_EQ(r.destroyed, 1);
  // A buffer of no ring cannot be presented.
  TestBuffer stranger(5, 5);
  EXPECT_FALSE(r.present(&stranger));
  EXPECT_FALSE(r.present(nullptr));
}

// Purging drops the free buffers only; resizing all gives every slot the
// size and leaves no frame current.
TEST(VideoRingSurfaceTest, PurgeDropsFreeBuffersAndResizeAllSizesEveryOne) {
  TestRing r;
  VideoRingBuffer* held = r.acquireBuffer(16, 16);
  VideoRingBuffer* freed = r.acquireBuffer(16, 16);
  VideoRingBuffer* third = r.acquireBuffer(16, 16);
  ASSERT_TRUE(held && freed && third);
  ASSERT_EQ(r.bufferCount(), 3);
  r.present(third);
  r.releaseBuffer(freed);
  r.releaseBuffer(third);
  r.purgeUnusedBuffers();
  EXPECT_EQ(r.buffer(0), held);
  EXPECT_EQ(r.buffer(1), nullptr);
  EXPECT_EQ(r.buffer(2), nullptr);
  EXPECT_EQ(r.destroyed, 2);
  ASSERT_TRUE(r.resizeAllBuffers(40, 30));
  for (int32_t i = 0; i < r.bufferCount(); i++) {
    ASSERT_NE(r.buffer(i), nullptr) << i;
    EXPECT_EQ(r.buffer(i)->bufferWidth(), 40);
    EXPECT_EQ(r.buffer(i)->bufferHeight(), 30);
  }
  EXPECT_EQ(r.buffer(0), held) << "resized in place";
  EXPECT_TRUE(r.inUse(0));
  EXPECT_FALSE(r.inUse(1)) << "made, not handed out";
  EXPECT_EQ(r.currentFrameIndex(), -1);
  EXPECT_EQ(r.width(), 40);
  EXPECT_EQ(r.height(), 30);
}

// A buffer that cannot be made leaves its slot free: the next acquire
// takes the same slot rather than a new one, and the ring keeps its size.
TEST(VideoRingSurfaceTest, ABufferThatCannotBeMadeLeavesItsSlotFree) {
  TestRing r;
  r.failing = true;
  EXPECT_EQ(r.acquireBuffer(16, 16), nullptr);
  EXPECT_EQ(r.acquireBuffer(16, 16), nullptr);
  EXPECT_FALSE(r.inUse(0));
  EXPECT_FALSE(r.inUse(1));
  r.failing = false;
  VideoRingBuffer* b = r.acquireBuffer(16, 16);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(r.buffer(0), b);
  EXPECT_EQ(r.bufferCount(), 2);
}

// The colour conversion a decoder computed: the matrix copied (zeros for
// none), the black level, and the code's colour space, full-range codes
// naming the same spaces.
TEST(VideoRingSurfaceTest, ColourConversionsKeepTheirMatrixAndName) {
  SoftwareVideoSurface s;
  EXPECT_EQ(s.colorSpaceCode(), -1);
  const struct {
    int32_t code, space;
  } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {16, 0}, {17, 1}, {18, 2}, {19, 3}, {4, -1}, {15, -1}, {20, -1}, {-1, -1}};
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const auto& r : rows) {
    s.setColorConversion(m, r.code, 16);
    EXPECT_EQ(s.colorSpaceCode(), r.space) << r.code;
    EXPECT_EQ(VideoSurface::colorSpaceOfCode(r.code), r.space) << r.code;
  }
  float out[9];
  s.colorMatrix(out);
  for (int i = 0; i < 9; i++) EXPECT_EQ(out[i], m[i]);
  EXPECT_EQ(s.blackLevel(), 16.0f);
  s.setColorConversion(nullptr, 17, 0);
  s.colorMatrix(out);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(s.blackLevel(), 0.0f);
  EXPECT_EQ(s.colorSpaceCode(), 1);
}

// What owners keep with a surface: the display size, the insets, the
// source they size themselves and their own visibility.
TEST(VideoRingSurfaceTest, OwnersRecordsStayAsGiven) {
  SoftwareVideoSurface s;
  EXPECT_EQ(s.attribute(), 1);
  EXPECT_TRUE(s.isUsable());
  EXPECT_EQ(s.displayWidth(), 0);
  s.setDisplaySize(640, 360);
  EXPECT_EQ(s.displayWidth(), 640);
  EXPECT_EQ(s.displayHeight(), 360);
  s.setInsets(1, 2, 3, 4);
  int32_t in[4];
  s.insets(in);
  EXPECT_EQ(std::vector<int32_t>(in, in + 4), (std::vector<int32_t>{1, 2, 3, 4}));
  s.setSourceRect(SRECT{0, 256, 0, 128});
  EXPECT_EQ(s.geometry().source, (SRECT{0, 256, 0, 128}));
  EXPECT_FALSE(s.shown());
  s.setShown(true);
  EXPECT_TRUE(s.shown());
}

}  // namespace
}  // namespace qz
