// Presentation on the stream core: the engine's pictures become the picture
// on screen that Video displays read, older pictures go back to the engine,
// a new size is announced once, buffering shows only a first picture, and
// a seek completes only at a picture that reached its target.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/NetStreamVideoOutput.h"
#include "render/driver/VideoSurface.h"
#include "display/list/DisplayNode.h"
#include "support/memory/TestGC.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

class PresentHost final : public NetStreamHost {
 public:
  int32_t now() override { return 1000; }
  int32_t swfVersion() override { return 30; }
};

class StatusLog final : public NetStreamScriptOwner {
 public:
  bool dispatchNetStatus(const StatusEvent& e) override {
    codes.push_back(e.code ? e.code : "");
    return true;
  }
  void dispatchRender() override {}
  bool deliverResult(bool, legacy::LegacyObject*, uint64_t) override { return false; }
  void dropCachedData() override {}
  void postPlayComplete() override {}
  void forgetCore() override {}
  int count(const std::string& code) const { return int(std::count(codes.begin(), codes.end(), code)); }
  std::vector<std::string> codes;
};

/// An engine that hands out the pictures the test queued, each in a holder
/// of the stream's video output, and takes them back there.
class PictureEngine final : public CodecWrapper {
 public:
  explicit PictureEngine(NetStreamVideoOutput* output) : output_(output) {}
  void add(int32_t timeMs, int32_t width, int32_t height) { pending_.push_back({timeMs, width, height}); }
  bool getVideoFrame(int32_t, DecodedVideoFrame& frame, bool) override {
    if (pending_.empty()) return false;
    Picture p = pending_.front();
    pending_.pop_front();
    frame = DecodedVideoFrame{};
    frame.timeMs = p.time;
    frame.width = p.width;
    frame.height = p.height;
    frame.yuvHolder = output_->acquireFrameHolder(p.width, p.height, YuvFrameHolder::kLayoutYuv420);
    ++out;
    return true;
  }
  void releaseVideoFrame(DecodedVideoFrame& frame) override {
    released.push_back(frame.timeMs);
    output_->releaseFrame(frame);
    --out;
  }
  std::vector<int32_t> released;
  int32_t out = 0;

 private:
  struct Picture {
    int32_t time, width, height;
  };
  NetStreamVideoOutput* output_;
  std::deque<Picture> pending_;
};

class NetStreamPresentationTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    test::TestHeapFixture::SetUp();
    core_ = NetStreamCore::create(nullptr, &host_, nullptr, &log_, nullptr);
    core_->streamFormat().videoCodec = 2;
    core_->streamFormat().audioCodec = 16;
    core_->streamFormat().width = 320;
    core_->streamFormat().height = 240;
    core_->appendBytesMode = true;
    core_->ensureVideoOutput(nullptr);
    engine_ = new PictureEngine(core_->videoOutput());
    core_->engine = engine_;
    core_->resyncRequested = 0;
  }
  void TearDown() override {
    core_->releaseCurrentFrame();
    EXPECT_EQ(engine_->out, 0) << "every picture went back";
    core_->engine = nullptr;
    engine_->release();
    core_.reset();
    test::TestHeapFixture::TearDown();
  }

  PresentHost host_;
  StatusLog log_;
  std::unique_ptr<NetStreamCore> core_;
  PictureEngine* engine_ = nullptr;
};

TEST_F(NetStreamPresentationTest, ANewerPictureReplacesTheOneOnScreenWhichGoesBack) {
  engine_->add(0, 320, 240);
  engine_->add(40, 320, 240);
  ASSERT_TRUE(core_->presentNextFrame(0, false));
  VideoPicture picture;
  uint64_t first = 0, second = 0;
  EXPECT_FALSE(core_->currentPicture(picture, first)) << "an empty holder is no picture to draw";
  EXPECT_EQ(core_->lastFrameMs, 0);
  ASSERT_TRUE(core_->presentNextFrame(40, false));
  EXPECT_EQ(engine_->released, (std::vector<int32_t>{0}));
  EXPECT_EQ(core_->lastFrameMs, 40);
  EXPECT_EQ(core_->currentFrame().timeMs, 40);
  second = core_->pictureSerial;
  EXPECT_NE(second, first);
  EXPECT_FALSE(core_->presentNextFrame(80, false)) << "no picture due";
  core_->releaseCurrentFrame();
  EXPECT_EQ(engine_->released, (std::vector<int32_t>{0, 40}));
  EXPECT_FALSE(core_->currentFrame().valid());
  EXPECT_EQ(core_->videoOutput()->pooledHolders(), 2u) << "both holders are back in the pool";
  EXPECT_EQ(log_.count("NetStream.Video.DimensionChange"), 0);
}

TEST_F(NetStreamPresentationTest, ANewSizeIsAnnouncedOnceAtItsFirstPicture) {
  engine_->add(0, 640, 360);
  engine_->add(40, 640, 360);
  ASSERT_TRUE(core_->presentNextFrame(0, false));
  ASSERT_TRUE(core_->presentNextFrame(40, false));
  EXPECT_EQ(log_.count("NetStream.Video.DimensionChange"), 1);
  EXPECT_EQ(core_->videoWidth(), 640);
  EXPECT_EQ(core_->videoHeight(), 360);
  EXPECT_EQ(core_->rendererGeometry[0], -1) << "the renderers measure the picture again";
}

TEST_F(NetStreamPresentationTest, WhileBufferingOnlyTheFirstPictureShows) {
  core_->playQueue().setBufferTime(1000);
  core_->playQueue().flush(true, false);  // Buffering from the start.
  ASSERT_TRUE(core_->playQueue().buffering);
  core_->resyncRequested = 0;  // The flush's resync has been taken.
  core_->needFirstFrame = true;
  engine_->add(0, 320, 240);
  engine_->add(40, 320, 240);
  EXPECT_TRUE(core_->presentNextFrame(0, false));
  EXPECT_FALSE(core_->presentNextFrame(40, false));
  EXPECT_FALSE(core_->presentNextFrame(80, false));
  EXPECT_EQ(core_->lastFrameMs, 0);
  // Buffering over: the next picture shows.
  core_->playQueue().buffering = 0;
  EXPECT_TRUE(core_->presentNextFrame(40, false));
}

TEST_F(NetStreamPresentationTest, ASeekCompletesOnlyAtAPictureThatReachedItsTarget) {
  core_->completionPending = true;
  core_->completionTargetMs = 5000;
  engine_->add(5000, 320, 240);
  ASSERT_TRUE(core_->presentNextFrame(5000, false));
  EXPECT_TRUE(core_->completionDue);
  EXPECT_FALSE(core_->completionPending);

  core_->completionDue = false;
  core_->completionPending = true;
  core_->completionTargetMs = 9000;
  engine_->add(8960, 320, 240);
  ASSERT_TRUE(core_->presentNextFrame(8960, false));
  EXPECT_FALSE(core_->completionDue) << "the first picture after the seek is earlier: no completion";
  EXPECT_FALSE(core_->completionPending);
  EXPECT_EQ(core_->completionTargetMs, -1);
}

TEST_F(NetStreamPresentationTest, APendingResyncWithoutTargetShowsNothing) {
  core_->resyncRequested = 1;
  core_->resyncTargetMs = -1;
  engine_->add(0, 320, 240);
  EXPECT_FALSE(core_->presentNextFrame(0, false));
  EXPECT_EQ(engine_->out, 0) << "the engine was not even asked";
  core_->resyncRequested = 0;
  EXPECT_TRUE(core_->presentNextFrame(0, false));
}

TEST(NetStreamColourMatrixTest, TheCoreKeepsTheMatrixAndBlackLevelOfThePicture) {
  test::TestHeap heap(test::TestHeap::config());
  PresentHost host;
  auto core = NetStreamCore::create(nullptr, &host, nullptr, nullptr, nullptr);
  core->buildColourMatrix(0, false);
  float expect[9];
  int32_t black = 0;
  buildColourMatrix(0, false, expect, black);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(core->colourMatrix[i], expect[i]);
  EXPECT_EQ(core->blackLevel, 16);
  core->buildColourMatrix(1, true);
  EXPECT_EQ(core->blackLevel, 0);
}

// Video displays are nodes of the collector; the test keeps them on its stack.
class NetStreamDisplaysTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    core_ = NetStreamCore::create(nullptr, &host_, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    core_.reset();
    test::TestGCFixture::TearDown();
  }
  PresentHost host_;
  std::unique_ptr<NetStreamCore> core_;
};

TEST_F(NetStreamDisplaysTest, AttachingWithReplaceAllMovesTheStreamToTheNewDisplay) {
  DisplayNode* first = DisplayNode::create(gc());
  DisplayNode* second = DisplayNode::create(gc());
  VideoStreamFeed* firstSlot = nullptr;
  VideoStreamFeed* secondSlot = nullptr;
  VideoStreamFeed& feed = *core_;
  EXPECT_TRUE(feed.attach(first, &firstSlot, true));
  EXPECT_EQ(firstSlot, &feed);
  EXPECT_EQ(core_->currentVideoDisplay(), first);
  EXPECT_TRUE(feed.attach(second, &secondSlot, true));
  EXPECT_EQ(secondSlot, &feed);
  EXPECT_EQ(firstSlot, nullptr) << "the first display was let go";
  EXPECT_EQ(core_->videoDisplays, (std::vector<DisplayNode*>{second}));
  EXPECT_EQ(core_->currentVideoDisplay(), second);
  // Detaching lets the slot go too; a node not attached changes nothing.
  feed.detach(first);
  EXPECT_EQ(core_->videoDisplays.size(), 1u);
  feed.detach(second);
  EXPECT_EQ(secondSlot, nullptr);
  EXPECT_TRUE(core_->videoDisplays.empty());
  EXPECT_EQ(core_->videoDisplaySlots.size(), 0u);
}

TEST_F(NetStreamDisplaysTest, WithoutReplaceAllBothDisplaysStayAndTheFirstIsCurrent) {
  DisplayNode* first = DisplayNode::create(gc());
  DisplayNode* second = DisplayNode::create(gc());
  VideoStreamFeed* firstSlot = nullptr;
  VideoStreamFeed* secondSlot = nullptr;
  core_->attachVideoDisplay(first, &firstSlot, false);
  core_->attachVideoDisplay(second, &secondSlot, false);
  EXPECT_EQ(core_->videoDisplays, (std::vector<DisplayNode*>{first, second}));
  EXPECT_EQ(core_->currentVideoDisplay(), first);
  EXPECT_EQ(firstSlot, core_.get());
  EXPECT_EQ(secondSlot, core_.get());
  core_->detachVideoDisplay(first);
  EXPECT_EQ(firstSlot, nullptr);
  EXPECT_EQ(core_->currentVideoDisplay(), second);
  core_->detachVideoDisplay(second);
}

}  // namespace
}  // namespace qz::media
