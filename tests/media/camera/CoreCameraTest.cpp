// The capture source: the mode chosen among a device's modes for requested
// sizes and rates, the settings' ranges, the admission of arriving frames at
// the target rate and the rate's adaptation to load, and capture started and
// stopped by the consumers.
#include <gtest/gtest.h>

#include <vector>

#include "media/camera/CoreCamera.h"
#include "media/camera/PlatformCamera.h"

namespace qz::media {
namespace {

// Drives a CoreCamera from both of its sides with no real device or real time. On the device side
// a fake fills the core's mode list, reports a load that the test sets and counts the starts and
// stops it is asked for. On the consumer side the tests set modes and settings, change the
// consumer count and read back what the core made of them. Arriving frames are simulated by
// calling onFrameArrived, after moving a hand-set clock where the time matters. The device is
// attached before anything is asked of the core, and the last two tests exercise the buffer guard
// and the rate history on their own.
struct TestClock {
  int64_t now = 1000;
  static int64_t read(void* c) { return static_cast<TestClock*>(c)->now; }
};

// A device with a fixed list of sizes that records what it was asked.
class FakeCamera : public PlatformCamera {
 public:
  explicit FakeCamera(std::vector<std::pair<int, int>> sizes) : sizes_(std::move(sizes)) {}
  std::string localizedName() const override { return "fake"; }
  void startCapture() override { starts++; }
  void stopCapture(bool) override { stops++; }
  // Adds the sizes only when the core's list is empty; on later calls the entries stay and just
  // their rates are rewritten. The rate is the requested one, cut to 1000, or 15 for a negative
  // request.
  void enumerateModes(const CameraMode& request) override {
    lastRequest = request;
    auto& modes = core_->nativeModesForPlatform();
    const int32_t fps = request.fps > 1000 ? 1000 : request.fps < 0 ? 15 : request.fps;
    if (modes.empty())
      for (auto [w, h] : sizes_) modes.push_back(CameraMode{w, h, fps, true, false});
    // A `maxFps` of 0 means no limit. With 24, a request for 30 gives modes of 24 and a request
    // for 15 keeps 15.
    for (CameraMode& m : modes) m.fps = maxFps > 0 && fps > maxFps ? maxFps : fps;
  }
  void copyFrame(uint8_t*) override {}
  int32_t loadPercent() override { return load; }

  std::vector<std::pair<int, int>> sizes_;
  // The request as the core passed it on, after its own clamping, which is what
  // RequestsAreNormalised checks.
  CameraMode lastRequest;
  int starts = 0, stops = 0, load = 1, maxFps = 0;
};

const std::vector<std::pair<int, int>> kPresets = {{194, 144},  {480, 360},   {640, 480},
                                                    {1280, 720}, {1920, 1080}, {3840, 2160}};

// The chosen size is the device mode picked for the request; the delivered size is what the core
// reports as its picture, and the two may differ.
struct ModeRow {
  int w, h;
  bool preferSize;
  int chosenW, chosenH, deliveredW, deliveredH;
};

class ModeChoice : public ::testing::TestWithParam<ModeRow> {};

// The delivered picture keeps the shape of the request and fits in the chosen mode. 320x240 picks
// 194x144, and 144 * 4 / 3 makes 192x144. 800x600 picks 640x480 and stays there, as nothing is
// scaled up.
TEST_P(ModeChoice, ChoosesAndDelivers) {
  const ModeRow& r = GetParam();
  FakeCamera device(kPresets);
  CoreCamera core("0");
  core.attachPlatform(&device);
  core.setMode(r.w, r.h, r.preferSize, 15);
  EXPECT_EQ(core.chosenMode().width, r.chosenW) << r.w << "x" << r.h;
  EXPECT_EQ(core.chosenMode().height, r.chosenH);
  EXPECT_EQ(core.width(), r.deliveredW);
  EXPECT_EQ(core.height(), r.deliveredH);
  EXPECT_DOUBLE_EQ(core.targetFps(), 15);
}

INSTANTIATE_TEST_SUITE_P(Presets, ModeChoice,
                         ::testing::Values(ModeRow{640, 480, true, 640, 480, 640, 480},
                                           ModeRow{320, 240, true, 194, 144, 192, 144},
                                           ModeRow{160, 120, true, 194, 144, 160, 120},
                                           ModeRow{800, 600, true, 640, 480, 640, 480},
                                           ModeRow{1000, 1000, true, 1920, 1080, 1000, 1000},
                                           ModeRow{1280, 720, false, 1280, 720, 1280, 720},
                                           ModeRow{1920, 1080, true, 1920, 1080, 1920, 1080}));

// Attaching alone already picks a mode, so the size is 160x120 without a setMode call, but capture
// waits for a consumer.
TEST(CoreCameraTest, DefaultsAfterAttach) {
  FakeCamera device(kPresets);
  CoreCamera core("0");
  core.attachPlatform(&device);
  EXPECT_EQ(core.width(), 160);
  EXPECT_EQ(core.height(), 120);
  EXPECT_DOUBLE_EQ(core.targetFps(), 15);
  EXPECT_EQ(core.bandwidth(), 16384);
  EXPECT_EQ(core.quality(), 0);
  EXPECT_EQ(core.motionLevel(), 50);
  EXPECT_EQ(core.motionTimeout(), 2000);
  EXPECT_EQ(core.keyFrameInterval(), 15);
  EXPECT_FALSE(core.loopback());
  EXPECT_FALSE(core.started());
}

TEST(CoreCameraTest, RequestsAreNormalised) {
  FakeCamera device(kPresets);
  CoreCamera core("0");
  core.attachPlatform(&device);
  core.setMode(0, 0, true, -5);
  EXPECT_EQ(device.lastRequest.width, 1);
  EXPECT_EQ(device.lastRequest.height, 1);
  EXPECT_EQ(device.lastRequest.fps, 0);
  EXPECT_DOUBLE_EQ(core.targetFps(), 0);
  // The longer side is cut to 3840 and the other shrinks in proportion: 1000 * 3840 / 5000 = 768.
  core.setMode(5000, 1000, true, 15);
  EXPECT_EQ(device.lastRequest.width, 3840);
  EXPECT_EQ(device.lastRequest.height, 768);
  core.setMode(1000, 5000, true, 15);
  EXPECT_EQ(device.lastRequest.width, 768);
  EXPECT_EQ(device.lastRequest.height, 3840);
  // A sliver: the other side cut to 3840 would be 0; it stays 1 and the
  // camera still delivers a picture of at least one row.
  core.setMode(100000, 1, true, 15);
  EXPECT_EQ(device.lastRequest.width, 3840);
  EXPECT_EQ(device.lastRequest.height, 1);
  EXPECT_GE(core.height(), 1);
  EXPECT_GE(core.width(), 1);
  // At most 60 fps, and never more than the mode gives.
  core.setMode(640, 480, true, 100);
  EXPECT_EQ(device.lastRequest.fps, 60);
  EXPECT_DOUBLE_EQ(core.targetFps(), 60);
  device.maxFps = 24;
  core.setMode(640, 480, true, 30);
  EXPECT_DOUBLE_EQ(core.targetFps(), 24);
}

TEST(CoreCameraTest, NoModesKeepsTheSize) {
  FakeCamera device({});
  CoreCamera core("0");
  core.attachPlatform(&device);
  EXPECT_EQ(core.width(), -1);
  EXPECT_EQ(core.height(), -1);
  // With no mode to run, a consumer can't start capture and the device isn't asked to.
  core.changeConsumers(1);
  EXPECT_FALSE(core.started());
  EXPECT_EQ(device.starts, 0);
}

TEST(CoreCameraTest, SettingsStayInRange) {
  FakeCamera device(kPresets);
  CoreCamera core("0");
  core.attachPlatform(&device);
  core.setQuality(20000, 50);
  // Two zeros together change nothing: the values from the line before stay.
  core.setQuality(0, 0);
  EXPECT_EQ(core.bandwidth(), 20000);
  EXPECT_EQ(core.quality(), 50);
  core.setQuality(-5, 150);
  EXPECT_EQ(core.bandwidth(), 0);
  EXPECT_EQ(core.quality(), 100);
  // A timeout of -1 is not clamped like other negative values: it reads 2000 here, while -20 below
  // becomes 0.
  core.setMotionLevel(150, -1);
  EXPECT_EQ(core.motionLevel(), 100);
  EXPECT_EQ(core.motionTimeout(), 2000);
  core.setMotionLevel(10, -20);
  EXPECT_EQ(core.motionLevel(), 10);
  EXPECT_EQ(core.motionTimeout(), 0);
  // The interval is held between 1 and 300.
  core.setKeyFrameInterval(0);
  EXPECT_EQ(core.keyFrameInterval(), 1);
  core.setKeyFrameInterval(1000);
  EXPECT_EQ(core.keyFrameInterval(), 300);
}

TEST(CoreCameraTest, ConsumersStartAndStopCapture) {
  FakeCamera device(kPresets);
  CoreCamera core("0");
  core.attachPlatform(&device);
  core.changeConsumers(1);
  EXPECT_TRUE(core.started());
  EXPECT_EQ(device.starts, 1);
  ASSERT_NE(core.buffer(0), nullptr);
  ASSERT_NE(core.buffer(1), nullptr);
  // The device is started by the first consumer and stopped when the last one leaves; those in
  // between only change the count.
  core.changeConsumers(1);
  EXPECT_EQ(device.starts, 1);
  core.changeConsumers(-1);
  EXPECT_TRUE(core.started());
  core.changeConsumers(-1);
  EXPECT_FALSE(core.started());
  // The buffers go away with capture, so a pointer from buffer() must not be kept past the stop.
  EXPECT_EQ(core.buffer(0), nullptr);
  // A new mode stops capture and counts the change.
  core.changeConsumers(1);
  // Read just before the change, so the check doesn't depend on how many changes came earlier.
  const uint32_t count = core.modeChangeCount();
  core.setMode(640, 480, true, 15);
  EXPECT_FALSE(core.started());
  EXPECT_EQ(core.modeChangeCount(), count + 1);
}

TEST(CoreCameraTest, FramesAdmittedAtTheTargetRate) {
  TestClock clock;
  FakeCamera device(kPresets);
  CoreCamera core("0", &TestClock::read, &clock);
  core.attachPlatform(&device);
  core.setMode(160, 120, true, 10);
  core.changeConsumers(1);
  // Frames arriving every 20 ms for a second: about 10 admitted.
  int admitted = 0;
  // An admitted frame shows as a new stamp. At 10 a second one is due each 100 ms, so about every
  // fifth arrival counts; the bounds leave one frame of room for where the first falls.
  int64_t last = core.newestFrameStamp();
  for (int i = 0; i < 50; i++) {
    clock.now += 20;
    core.onFrameArrived(false);
    if (core.newestFrameStamp() != last) admitted++;
    last = core.newestFrameStamp();
  }
  EXPECT_GE(admitted, 9);
  EXPECT_LE(admitted, 11);
  // Rate 0 admits nothing.
  core.setMode(160, 120, true, 0);
  // A change of 0 leaves the count at the one consumer added above, whose capture the new mode
  // stopped.
  core.changeConsumers(0);
  const int64_t stamp = core.newestFrameStamp();
  for (int i = 0; i < 10; i++) {
    clock.now += 100;
    core.onFrameArrived(false);
  }
  EXPECT_EQ(core.newestFrameStamp(), stamp);
}

TEST(CoreCameraTest, RateFollowsLoad) {
  TestClock clock;
  FakeCamera device(kPresets);
  CoreCamera core("0", &TestClock::read, &clock);
  core.attachPlatform(&device);
  core.setMode(160, 120, true, 15);
  core.changeConsumers(1);
  device.load = 95;
  // Each call at load 95 takes half a frame off the rate: 15 - 4 * 0.5 = 13.
  for (int i = 0; i < 4; i++) {
    clock.now += 10;
    core.onFrameArrived(true);
  }
  EXPECT_DOUBLE_EQ(core.currentFps(), 13);
  // A load of 75 lies between the two reactions and holds the rate.
  device.load = 75;
  core.onFrameArrived(true);
  EXPECT_DOUBLE_EQ(core.currentFps(), 13);
  device.load = 1;
  // At low load the rate climbs by 0.5 a call and stops at the target of 15, hence the repeated
  // last value. The clock stands still here, so the climb goes by calls and not by time.
  for (double want : {13.5, 14.0, 14.5, 15.0, 15.0}) {
    core.onFrameArrived(true);
    EXPECT_DOUBLE_EQ(core.currentFps(), want);
  }
}

// false asks for shared access, which several holders may have at once, and true for exclusive
// access. A refused request returns false at once; if it waited, this single thread would hang.
// Each release passes the same flag as the acquire it ends.
TEST(CoreCameraTest, GuardsNeverBlock) {
  FrameBufferGuard g;
  EXPECT_TRUE(g.acquire(false));
  EXPECT_TRUE(g.acquire(false));
  EXPECT_FALSE(g.acquire(true));
  g.release(false);
  g.release(false);
  EXPECT_TRUE(g.acquire(true));
  EXPECT_FALSE(g.acquire(false));
  EXPECT_FALSE(g.acquire(true));
  g.release(true);
  EXPECT_TRUE(g.acquire(false));
}

TEST(CoreCameraTest, HistoryMeasuresAboutOneSecond) {
  FrameRateHistory h;
  int64_t now = 5000;
  for (int i = 0; i < 100; i++) {
    now += 50;
    h.record(100, 20, now);
  }
  double fps = 0, rate = 0;
  h.measure(fps, rate);
  // Of the 100 records, 50 ms apart, the newest 20 remain and span 20 * 50 = 1000 ms. That gives
  // 20 frames a second and, at 100 a record, a rate of 2000.
  EXPECT_DOUBLE_EQ(fps, 20);
  EXPECT_DOUBLE_EQ(rate, 2000);
  EXPECT_EQ(h.size(), 20u);
}

}  // namespace
}  // namespace qz::media
