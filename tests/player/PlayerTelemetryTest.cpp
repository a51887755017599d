// The frame loop's and the timers' telemetry: spans and metrics reach a
// recording session in the tick's order, and nothing is sent without one
// or while it does not record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "memory/platform/Telemetry.h"
#include "player/Player.h"
#include "player/PlayerTelemetry.h"
#include "player/PlayerTimers.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;

// Writes what it receives into the world's step log, so that the order
// against the tick's other steps shows.
class RecordingSession final : public TelemetrySession {
 public:
  RecordingSession(test::StepLog* log, test::TestPlayer* player) : log_(log), player_(player) { setActive(true); }
  int64_t currentTime() override { return player_->clock; }
  void sendSpan(const char* name, int64_t, bool) override { log_->add(std::string("span") + name); }
  void sendSpanWithValue(const char* name, int64_t, int64_t, bool) override { log_->add(std::string("span") + name); }
  void sendTextMetric(const char* name, const char* text) override {
    log_->add(std::string(name) + (*text ? "=" + std::string(text) : ""));
  }
  void sendIntMetric(const char* name, int64_t value) override {
    log_->add(std::string(name) + "=" + std::to_string(value));
  }

 private:
  test::StepLog* log_;
  test::TestPlayer* player_;
};

class FiringTimer final : public PlayerTimer {
 public:
  FiringTimer(Player* player, test::StepLog* log) : PlayerTimer(true, player, nullptr, nullptr, 50), log_(log) {}
  void fire() override { log_->add("fire"); }

 private:
  test::StepLog* log_;
};

TEST(PlayerTelemetryTest, TheTickAndTheClockStartReportToARecordingSession) {
  PlayerWorld world;
  RecordingSession session(&world.steps(), &world.player());
  world.player().setTelemetry(&session);
  world.movie.urlText = "app:/lessons/Adding.swf";
  world.player().clock = 1000;
  world.start();
  const std::string startLog = world.log();
  EXPECT_NE(startLog.find(".swf.start .swf.name=Adding.swf .swf.rate=50000 .swf.vm=3 .swf.width=0 .swf.height=0 "
                          ".swf.playerversion=51 .swf.displayname"),
            std::string::npos)
      << startLog;
  world.steps().clear();
  world.run(1, 50);  // a frame is due
  EXPECT_EQ(world.log(),
            "preFrame .enter .swf.frame=0 movie.advance span.swftags enterFrame platformFrame timers "
            "frameScripts span.network.processurls render span.exit");
  // A session that does not record hears nothing.
  session.setActive(false);
  world.steps().clear();
  world.run(1, 50);
  EXPECT_EQ(world.log(), "preFrame movie.advance enterFrame platformFrame timers frameScripts render");
  world.player().setTelemetry(nullptr);
}

TEST(PlayerTelemetryTest, AFiringTimerRunsInsideItsSpan) {
  PlayerWorld world;
  world.player().clock = 1000;
  RecordingSession session(&world.steps(), &world.player());
  ASSERT_NE(world.player().intervalTimers().addTimer(std::make_unique<FiringTimer>(&world.player(), &world.steps())),
            0);
  world.player().clock += 50;
  world.player().intervalTimers().runTimers(world.player());
  EXPECT_EQ(world.log(), "fire");  // no session
  world.player().setTelemetry(&session);
  world.steps().clear();
  world.player().clock += 50;
  world.player().intervalTimers().runTimers(world.player());
  EXPECT_EQ(world.log(), "fire span.player.timer");
  world.player().setTelemetry(nullptr);
}

// A trace line of the older script layer's services reaches the log only
// while the configuration switches error reporting or trace output on, and
// the recording session always; a formatted text longer than the usual
// buffer arrives whole.
TEST(PlayerTelemetryTest, TraceLinesReachTheLogWhenSwitchedOnAndTheSessionAlways) {
  PlayerWorld world;
  RecordingSession session(&world.steps(), &world.player());
  world.player().setTelemetry(&session);
  struct Row {
    bool errorReporting, traceOutputFile, logged;
  };
  const Row rows[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.errorReporting) + std::to_string(row.traceOutputFile));
    world.globals.config.errorReportingEnable = row.errorReporting;
    world.globals.config.traceOutputFileEnable = row.traceOutputFile;
    world.player().traceLines.clear();
    world.steps().clear();
    world.player().traceFormat("level %d of %s", 3, "sums");
    EXPECT_EQ(world.player().traceLines, row.logged ? std::vector<std::string>{"level 3 of sums"}
                                                    : std::vector<std::string>{});
    EXPECT_EQ(world.log(), ".trace=level 3 of sums");
  }
  const std::string longText(3000, 'x');
  world.player().traceLines.clear();
  world.player().traceFormat("%s!", longText.c_str());
  ASSERT_EQ(world.player().traceLines.size(), 1u);
  EXPECT_EQ(world.player().traceLines[0], longText + "!");
  // Without a session the log still hears it.
  world.player().setTelemetry(nullptr);
  world.steps().clear();
  world.player().trace("alone");
  EXPECT_EQ(world.player().traceLines.back(), "alone");
  EXPECT_EQ(world.log(), "");
}

}  // namespace
}  // namespace qz
