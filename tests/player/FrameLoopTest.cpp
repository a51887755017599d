#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "memory/heap/PlayerGlobals.h"
#include "memory/platform/CategoryLog.h"
#include "player/Player.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;
using test::TestAudio;
using test::TestMovie;
using test::TestTickService;

const char* const kServiceNames[] = {"sockets",  "camera", "shaders", "microphone", "legacymic", "settings",
                                     "rtmp",     "http",   "netconn", "localconn",  "localconn2",
                                     "filerefs", "media",  "zip",     "contexts",   "stageGlue"};

// A world with every per-tick service and a tick listener attached.
struct ServicedWorld : PlayerWorld {
  ServicedWorld() {
    for (int i = 0; i < static_cast<int>(TickService::Count); ++i) {
      services_.push_back(std::make_unique<TestTickService>(&log_, kServiceNames[i]));
      player().setTickService(static_cast<TickService>(i), services_.back().get());
    }
    player().addTickListener(&services);
  }
  std::vector<std::unique_ptr<TestTickService>> services_;
};

const std::string kServices =
    "sockets tickListener camera shaders microphone legacymic settings rtmp http netconn localconn localconn2 "
    "filerefs media zip contexts stageGlue";

TEST(FrameLoopTest, TickStepsRunInTheirFixedOrder) {
  ServicedWorld world;
  world.player().clock = 1000;
  world.player().doPlay();
  EXPECT_EQ(world.log(), "preFrame");  // not playing: no services, no frame, no render
  world.start();
  world.steps().clear();
  world.run(1, 49);  // before the first frame is due
  EXPECT_EQ(world.log(), "preFrame " + kServices + " idleTimers render");
  world.steps().clear();
  world.run(1, 1);  // due now
  EXPECT_EQ(world.log(), "preFrame " + kServices +
                             " movie.advance enterFrame platformFrame timers frameScripts render");
}

TEST(FrameLoopTest, FramesFollowTheClockAtTheMovieRate) {
  PlayerWorld world;
  world.player().clock = 1000;
  world.start();
  EXPECT_EQ(world.player().nextFrameTime(), 1050);
  EXPECT_EQ(world.player().timerPeriod, 10000);
  world.run(100, 10);  // one second in 10 ms ticks at 20 frames a second
  EXPECT_EQ(world.movie.frame, 20);
  EXPECT_EQ(world.player().framesPlayed(), 20);
  EXPECT_EQ(world.player().framesSkipped(), 0);
  EXPECT_EQ(world.player().nextFrameTime(), 2050);
}

// The platform's 32-bit clock wraps below 2^31 (a 32-bit counter at 2^32):
// frames go on at the movie's rate across either edge.
TEST(FrameLoopTest, FramesKeepTheirRateAcrossTheClocksWrap) {
  struct Row {
    int64_t start;
    bool wrapAt32;
  } rows[] = {{(int64_t(1) << 31) - 500, false}, {(int64_t(1) << 32) - 500, false},
              {(int64_t(1) << 31) - 500, true}, {(int64_t(1) << 32) - 500, true}};
  for (const Row& r : rows) {
    PlayerWorld world;
    world.player().wrapAt32 = r.wrapAt32;
    world.player().clock = r.start;
    world.start();
    const double first = world.player().nextFrameTime();
    world.run(200, 10);  // two seconds in 10 ms ticks at 20 frames a second
    EXPECT_EQ(world.movie.frame, 40) << r.start << (r.wrapAt32 ? " wrapping at 2^32" : "");
    EXPECT_EQ(world.player().framesSkipped(), 0) << r.start;
    EXPECT_EQ(world.player().nextFrameTime(), first + 2000) << r.start;
  }
}

TEST(FrameLoopTest, FrameCheckZeroProducesAFrameAtOnce) {
  PlayerWorld world;
  world.player().clock = 1000;
  world.start();
  world.player().doPlay(0);
  EXPECT_EQ(world.movie.frame, 1);
}

TEST(FrameLoopTest, ALateClockResynchronisesInsteadOfCatchingUp) {
  PlayerWorld world;
  world.player().clock = 1000;
  world.start();
  world.run(1, 10 * 50 + 7);  // ten intervals late
  EXPECT_EQ(world.movie.frame, 1);
  // The phase is kept: the next frame is due within one interval.
  double next = world.player().nextFrameTime();
  EXPECT_GT(next, 1507);
  EXPECT_LE(next, 1507 + 50);
  EXPECT_EQ(next, 1550);
  world.run(1, 43);
  EXPECT_EQ(world.movie.frame, 2);
}

TEST(FrameLoopTest, AZeroFrameIntervalStillStepsTheClockAt60Hz) {
  PlayerWorld world;
  world.movie.interval = 0;
  world.player().clock = 1000;
  world.start();
  EXPECT_DOUBLE_EQ(world.player().nextFrameTime(), 1000 + 16.666666666666668);
  EXPECT_EQ(world.player().timerPeriod, 100);
}

TEST(FrameLoopTest, GatesThatStopTheTick) {
  struct Case {
    const char* name;
    void (*set)(test::TestPlayer&);
    const char* log;
  };
  const Case cases[] = {
      {"paused", [](test::TestPlayer& p) { p.setPaused(true); }, "preFrame"},
      {"held", [](test::TestPlayer& p) { p.setHoldCount(1); }, "preFrame"},
      {"modal pause", [](test::TestPlayer& p) { p.enterModalPause(); }, "preFrame"},
      {"stream decode", [](test::TestPlayer& p) { p.setInStreamDecode(true); }, "preFrame"},
      {"aborted", [](test::TestPlayer& p) { p.setContentAborted(true); }, ""},
      {"throttled", [](test::TestPlayer& p) { p.throttle(); },
       "preFrame movie.advance enterFrame platformFrame timers frameScripts"},
      // Nested in a script call: the services run, never a frame.
      {"nested", [](test::TestPlayer& p) { p.setScriptCallDepth(1); }, "preFrame"},
      // Inactive, may not run in the background, suspended surface: nothing.
      {"suspended",
       [](test::TestPlayer& p) {
         p.active = false;
         p.background = false;
       },
       ""},
  };
  for (const Case& c : cases) {
    PlayerWorld world;
    world.services.displayContext = true;
    world.services.kind = 1;
    world.player().clock = 1000;
    world.start();
    c.set(world.player());
    world.steps().clear();
    world.run(1, 50);
    EXPECT_EQ(world.log(), c.log) << c.name;
    EXPECT_EQ(world.player().doPlayDepth(), 0) << c.name;
  }
}

// Modal pauses nest; the poll of the player's sockets reads their depth, and
// frames come again once the last one is left.
TEST(FrameLoopTest, ModalPausesNestAndHoldFramesBackUntilTheLastIsLeft) {
  PlayerWorld world;
  world.player().clock = 1000;
  world.start();
  const PlayerAsyncHost& host = world.player();
  world.player().enterModalPause();
  world.player().enterModalPause();
  EXPECT_EQ(host.modalPauseDepth(), 2);
  world.player().leaveModalPause();
  EXPECT_EQ(host.modalPauseDepth(), 1);
  world.run(4, 50);
  EXPECT_EQ(world.movie.frame, 0);
  world.player().leaveModalPause();
  world.player().leaveModalPause();  // one too many: stays at 0
  EXPECT_EQ(host.modalPauseDepth(), 0);
  world.run(1, 50);
  EXPECT_EQ(world.movie.frame, 1);
}

TEST(FrameLoopTest, ANestedTickRunsTheServicesOnly) {
  ServicedWorld world;
  world.player().clock = 1000;
  world.start();
  world.player().setScriptCallDepth(1);
  world.steps().clear();
  world.run(1, 50);
  EXPECT_EQ(world.log(), "preFrame " + kServices);
  EXPECT_EQ(world.movie.frame, 0);
}

TEST(FrameLoopTest, AnInactiveApplicationStillTicksWhenTheSurfaceIsNotSuspended) {
  PlayerWorld world;
  world.services.displayContext = true;
  world.services.kind = 0;
  world.player().active = false;
  world.player().background = false;
  world.player().clock = 1000;
  world.start();
  world.run(1, 50);
  EXPECT_EQ(world.movie.frame, 1);
}

TEST(FrameTimeWindowTest, FirstSampleFillsTheWindowAndLargeOnesAreDropped) {
  FrameTimeWindow w;
  w.add(10);
  EXPECT_EQ(w.sum, 80);
  EXPECT_EQ(w.mean(), 10);
  w.add(18);
  EXPECT_EQ(w.sum, 88);
  EXPECT_EQ(w.mean(), 11);
  w.add(30001);  // above the cap
  w.add(-1);     // negative is huge as unsigned
  EXPECT_EQ(w.sum, 88);
  for (int i = 0; i < 8; ++i) w.add(2);
  EXPECT_EQ(w.sum, 16);
  FrameTimeWindow uncapped;
  uncapped.add(40000, 0);
  EXPECT_EQ(uncapped.mean(), 40000);
}

TEST(SoundLatencyRingTest, CorrectionOnlyWithinItsRange) {
  // 44 kHz, 2205 samples a frame: 50 ms of sound per frame.
  SoundLatencyRing ring;
  // One large value is the maximum and does not count: S - M = 0.
  EXPECT_EQ(ring.correct(500, 2205, 3, 50), 0);
  EXPECT_EQ(ring.values[0], 0);  // cleared: outside the range with a positive value
  // Four values of 30: S - M = 90 after the fourth, inside 44..3999.
  ring = SoundLatencyRing{};
  EXPECT_EQ(ring.correct(30, 2205, 3, 50), 0);
  EXPECT_EQ(ring.values[0], 0);
  ring = SoundLatencyRing{};
  ring.values[0] = ring.values[1] = ring.values[2] = 30;
  ring.index = 3;
  // S = 120, M = 30, S - M = 90: (50 + 22 + 25) / 50 = 1.
  EXPECT_EQ(ring.correct(30, 2205, 3, 50), 1);
  EXPECT_EQ(ring.values[3], 30);
  // Nothing positive: kept as it is.
  ring = SoundLatencyRing{};
  ring.values[0] = -7;
  ring.index = 1;
  EXPECT_EQ(ring.correct(-3, 2205, 3, 50), 0);
  EXPECT_EQ(ring.values[0], -7);
  EXPECT_EQ(ring.values[1], -3);
  // No samples per frame: no correction inside the range either.
  ring = SoundLatencyRing{};
  ring.values[0] = ring.values[1] = 100;
  ring.index = 2;
  EXPECT_EQ(ring.correct(100, 0, 3, 50), 0);
}

TEST(FrameLoopTest, ASoundPacedTimelineProcessesEveryDueFrameInOneTick) {
  PlayerWorld world;
  TestAudio audio(&world.steps());
  world.player().setAudioHooks(&audio);
  world.player().setSwfVersion(5);  // no latency correction
  world.movie.hasSound = world.movie.soundPlaying = true;
  world.movie.spf = 2205;
  world.player().clock = 1000;
  world.start();
  audio.pacing = true;
  world.movie.played = 3;
  world.steps().clear();
  world.run(1, 5);  // far before the clock's due time
  EXPECT_EQ(world.movie.frame, 3);
  EXPECT_EQ(world.player().framesPlayed(), 3);
  EXPECT_EQ(world.player().framesSkipped(), 2);
  EXPECT_EQ(world.player().soundSyncContent(), &world.movie);
  EXPECT_EQ(audio.time, 1005);
  // The sound has not moved on: no frame is due.
  world.run(1, 5);
  EXPECT_EQ(world.movie.frame, 3);
  // The player tells its audio hooks when it closes, after audio is gone.
  world.player().setAudioHooks(nullptr);
}

TEST(FrameLoopTest, AMovieWaitsForItsStreamingSound) {
  PlayerWorld world;
  TestMovie streamed(&world.steps(), "streamed");
  world.player().addMovie(&streamed);
  streamed.hasSound = streamed.soundPlaying = true;  // no samples per frame: never advances
  world.player().clock = 1000;
  world.start();
  world.run(4, 50);
  EXPECT_EQ(world.movie.frame, 4);
  EXPECT_EQ(streamed.frame, 0);
  streamed.spf = 2205;  // now it advances while its sound is ahead
  streamed.played = 2;
  world.run(4, 50);
  EXPECT_EQ(streamed.frame, 3);
  // In the background the sound does not hold the movie back.
  world.player().setInBackground(true);
  world.run(2, 50);
  EXPECT_EQ(streamed.frame, 5);
  world.destroyPlayer();  // it unloads streamed, which goes first
}

TEST(FrameLoopTest, AutomaticQualityFallsToLowWhenFramesRunLate) {
  PlayerWorld world;
  world.player().setQuality(Quality::High);
  world.player().setAutoQuality(true);
  world.services.renderCost = 60;  // every frame ends later than its interval
  world.player().clock = 1000;
  world.start();
  world.run(4, 50);
  EXPECT_EQ(world.player().quality(), 2);
  world.run(1, 50);
  EXPECT_EQ(world.player().quality(), 0);
  EXPECT_EQ(world.player().lateFrames(), 5);
  EXPECT_EQ(world.player().framesSinceQualityChange(), 0);
}

TEST(FrameLoopTest, AdaptiveRenderRateSkipsRendersOfASlowStage) {
  PlayerWorld world;
  world.globals.adaptRateEnable = true;
  world.services.renderCost = 200;
  world.player().clock = 1000;
  world.start();
  world.run(40, 50);
  EXPECT_LT(world.player().renderRateDivisor(), 8);
  EXPECT_EQ(world.player().minUpdateInterval(), 202);  // (8 x 1 + 4 x 200) / 4
  // Of five ticks 10 ms apart only the first renders.
  world.services.renderCost = 0;
  world.steps().clear();
  int32_t skipped = world.player().framesSkipped();
  world.run(5, 10);
  EXPECT_EQ(world.player().framesSkipped() - skipped, 4);
  std::string log = world.log();
  size_t first = log.find("render");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("render", first + 1), std::string::npos);
}

TEST(FrameLoopTest, AdaptiveRenderRateRendersEveryFrameOfAFastStage) {
  PlayerWorld fast;
  fast.globals.adaptRateEnable = true;
  fast.services.renderCost = 5;
  fast.player().clock = 1000;
  fast.start();
  fast.run(40, 50);
  EXPECT_EQ(fast.player().renderRateDivisor(), 8);
  EXPECT_EQ(fast.player().minUpdateInterval(), 0);
  EXPECT_EQ(fast.player().framesSkipped(), 0);
}

// Records the frame calls; tells its test when it goes.
struct RecordingFontManager final : PlayerFontManager {
  explicit RecordingFontManager(std::vector<int32_t>* calls, bool* gone) : calls(calls), gone(gone) {}
  ~RecordingFontManager() override { *gone = true; }
  void startFrame(int32_t clockMillis) override { calls->push_back(clockMillis); }
  std::vector<int32_t>* calls;
  bool* gone;
};

TEST(FrameLoopTest, TheFontManagerIsStampedWithEachFramesClockAndGoesWithThePlayer) {
  std::vector<int32_t> calls, second;
  bool gone = false, secondGone = false;
  {
    PlayerWorld world;
    EXPECT_FALSE(world.player().hasFontManager());
    world.player().clock = 1000;
    world.start();
    world.run(1, 30);  // no frame due yet and no manager: nothing to stamp
    auto* kept = world.player().adoptFontManager(std::make_unique<RecordingFontManager>(&calls, &gone));
    // A second one made meanwhile is refused and destroyed; the first stays.
    EXPECT_EQ(world.player().adoptFontManager(std::make_unique<RecordingFontManager>(&second, &secondGone)), kept);
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(world.player().fontManager(), kept);
    world.run(2, 50);  // two frames, at 1080 and 1130
    EXPECT_EQ(calls, (std::vector<int32_t>{1080, 1130}));
    world.run(1, 10);  // a tick without a frame leaves it alone
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(gone);
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(second.empty());
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

std::vector<std::string>& statisticsLines() {
  static std::vector<std::string> lines;
  return lines;
}

TEST(FrameLoopStatisticsTest, TheStatisticsLineGoesToThePlayerStatisticsCategory) {
  statisticsLines().clear();
  setCategoryLogSink([](int category, const char* line) {
    if (category == 0) statisticsLines().push_back(line);
  });
  setLogCategoryMask(1);
  PlayerWorld world;
  world.player().globals()->frameStatistics = true;
  world.movie.urlText = "app:/Root.swf";
  world.player().clock = 1000;
  world.start();
  world.run(230, 50);  // 11.5 s at 20 frames a second: one report after 10 s
  setLogCategoryMask(0);
  setCategoryLogSink(nullptr);
  world.player().globals()->frameStatistics = false;
  ASSERT_EQ(statisticsLines().size(), 1u);
  const std::string& line = statisticsLines()[0];
  EXPECT_TRUE(std::regex_match(line, std::regex("ver=51,mode=cpu,vm=3,w=0,h=0,expfps=20\\.000000,avgfps=[0-9.]+,"
                                                "time=[0-9]+,frames=[0-9]+,skips=0,heap=[0-9]+,script=[0-9]+,"
                                                "render=[0-9]+,url=\"app:/Root.swf\"\r\n")))
      << line;
}

}  // namespace
}  // namespace qz
