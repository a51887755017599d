#pragma once
// Test support: a Player on a virtual clock with recording stand-ins for
// the services of the other subsystems.
//
//   qz::test::PlayerWorld world;          // heap, globals, one player
//   world.player().clock = 1000;          // ms; nothing sleeps
//   world.movie.interval = 50;            // 20 frames a second
//   world.player().doPlay();
//   EXPECT_EQ(world.log(), "...");        // the steps in the order they ran

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "support/memory/TestHeap.h"

namespace qz::test {

/// The steps recorded by the stand-ins, in order, joined by spaces.
class StepLog {
 public:
  void add(const std::string& step);
  std::string text() const;
  void clear() { steps_.clear(); }
  /// Called before each recorded step: a test makes a step throw here.
  std::function<void(const std::string&)> onStep;

 private:
  std::vector<std::string> steps_;
};

/// A Player whose clock is a field.
class TestPlayer : public Player {
 public:
  TestPlayer(PlayerGlobals* globals, GC* gc, Player* root, StepLog* log);
  ~TestPlayer() override;

  static Player* construct(void* storage, PlayerGlobals* globals, GC* gc, void* host);

  /// The clock as the platform's reads: wrapped below 2^31, or as a 32-bit
  /// counter that wraps at 2^32 when `wrapAt32` is set.
  int32_t currentTime() override {
    return wrapAt32 ? int32_t(uint32_t(uint64_t(clock))) : int32_t(uint64_t(clock) & 0x7FFFFFFF);
  }
  void deleteSelf() override;
  bool startHostPlayTimer(int32_t periodMs) override;
  void stopHostPlayTimer() override;
  void onFrameProcessed() override;
  bool platformActive() override { return active; }
  void requestAsyncService(int32_t budgetMs) override {
    wakeBudget.store(budgetMs);
    wakeUps.fetch_add(1);
  }
  void runPumpWork(int32_t force) override {
    if (onPumpWork) onPumpWork(force);
    Player::runPumpWork(force);
  }
  void asyncSleep(int32_t ms) override {
    clock += ms;
    ++sleeps;
    if (onAsyncSleep) onAsyncSleep(ms);
  }
  bool mayRunInBackground() override { return background; }
  void traceOutput(const char* line) override { traceLines.emplace_back(line); }
  void setSoftKeyboardArea(const SRECT& bounds, const SRECT& caret) override {
    softKeyboardAreas.push_back({bounds, caret});
  }

  int64_t clock = 0;          ///< The virtual clock, ms.
  bool wrapAt32 = false;
  bool active = true;
  std::atomic<int> wakeUps{0};
  std::atomic<int32_t> wakeBudget{0};
  int sleeps = 0;
  std::function<void(int32_t)> onAsyncSleep;  ///< After each step of a wait on the clock (a test moves it on).
  std::function<void(int32_t)> onPumpWork;  ///< Runs on the pump thread when it is threaded.
  bool background = true;
  int32_t timerPeriod = 0;    ///< Last host timer period asked for.
  int32_t* destroyed = nullptr;  ///< Incremented by the destructor when set.
  bool* gone = nullptr;          ///< Set by the destructor (the world's own flag).
  StepLog* log;
  std::vector<std::string> traceLines;  ///< The player's trace output, line by line.
  struct KeyboardArea {
    SRECT bounds, caret;
  };
  std::vector<KeyboardArea> softKeyboardAreas;  ///< What each raised soft keyboard was to keep in view.
};

/// A movie that records its frames.
class TestMovie : public PlayerMovie, public StreamSoundPacing {
 public:
  TestMovie(StepLog* log, std::string name) : log_(log), name_(std::move(name)) {}
  double frameInterval() const override { return interval; }
  int32_t currentFrame() const override { return frame; }
  const char* url() const override { return urlText.empty() ? nullptr : urlText.c_str(); }
  void advanceFrame(Player& player) override;
  void unloadedByPlayer() override {
    if (onUnload) onUnload();
  }
  StreamSoundPacing* streamSound() override { return hasSound ? this : nullptr; }
  bool isPlaying() const override { return soundPlaying; }
  bool canPaceTimeline() const override { return soundPlaying && spf != 0; }
  int32_t playedFrame() const override { return played; }
  uint32_t samplesPerFrame() const override { return spf; }
  int rateCode() const override { return 3; }

  double interval = 50;
  int32_t frame = 0;
  std::string urlText;
  bool hasSound = false;
  bool soundPlaying = false;
  uint32_t spf = 0;
  int32_t played = 0;
  std::function<void(Player&)> onFrame;
  std::function<void()> onUnload;  ///< The player let go of the movie.

 private:
  StepLog* log_;
  std::string name_;
};

/// A stage, the script side, the timers, the audio output and the
/// per-tick services, each recording its calls.
class TestServices : public PlayerStageHooks,
                     public PlayerScriptHooks,
                     public PlayerTimerHooks,
                     public PlayerTickListener {
 public:
  explicit TestServices(StepLog* log) : log_(log) {}
  void preFrame() override { log_->add("preFrame"); }
  void render(Player&) override;
  bool hasDisplayContext() const override { return displayContext; }
  int surfaceKind() const override { return kind; }
  void broadcastEnterFrame(Player&) override { log_->add("enterFrame"); }
  void runFrameScripts(Player&) override { log_->add("frameScripts"); }
  void runTimers(Player&) override { log_->add("timers"); }
  void idleTimers(Player&) override { log_->add("idleTimers"); }
  void onTick(Player&) override { log_->add("tickListener"); }
  void setRedrawRegionColor(uint32_t argb) override { redrawColor = argb; }
  void invalidateAll() override { log_->add("invalidateAll"); }

  bool displayContext = false;
  int kind = 0;
  int32_t renderCost = 0;  ///< ms the render adds to the player's clock
  uint32_t redrawColor = 0;  ///< The last redraw-region colour set.
  TestPlayer* player = nullptr;

 private:
  StepLog* log_;
};

/// An audio output that paces the timeline whenever `pacing` is set.
class TestAudio : public PlayerAudioHooks {
 public:
  explicit TestAudio(StepLog* log) : log_(log) {}
  void setCurrentTime(double ms) override { time = ms; }
  bool isPacing() const override { return pacing; }
  void advanceAndPresent(Player&) override { log_->add("mixer"); }
  void dispatchCompletions(Player&) override { log_->add("soundCompletions"); }
  bool pacing = false;
  double time = 0;

 private:
  StepLog* log_;
};

/// Settings files whose log folder is `folder` (and no configuration folder).
class LogFolder final : public SettingsFileSystem {
 public:
  explicit LogFolder(std::string folder) : folder_(std::move(folder)) {}
  bool configurationFolder(std::string&) override { return false; }
  bool logFolder(std::string& folder) override {
    folder = folder_;
    return true;
  }

 private:
  std::string folder_;
};

/// One recording per-tick service.
class TestTickService : public PlayerTickService {
 public:
  TestTickService(StepLog* log, std::string name) : log_(log), name_(std::move(name)) {}
  void serviceTick(Player&) override { log_->add(name_); }

 private:
  StepLog* log_;
  std::string name_;
};

/// A heap, the globals and one player with a root movie and a main stage.
class PlayerWorld {
 public:
  PlayerWorld();
  ~PlayerWorld();
  TestPlayer& player() { return *player_; }
  std::string log() const { return log_.text(); }
  StepLog& steps() { return log_; }
  /// Closes and destroys the player (the world's teardown does it otherwise).
  void destroyPlayer();
  /// Whether the player still lives (not destroyed by the test, nor shut down).
  bool hasPlayer() const { return player_ && !playerGone_; }
  /// A worker's player beside the world's root player, or null; the caller
  /// ends it with Player::destroy before the world goes.
  TestPlayer* makeWorkerPlayer();
  /// Plays the root movie from the clock's time: the first frame is due one interval later.
  void start();
  /// Advances the clock by `stepMs` and ticks, `count` times.
  void run(int count, int32_t stepMs);
  /// Bytes of the fixed allocator in use when the world was built.
  size_t baselineBytes() const { return baseline_; }

  TestHeap heap;
  PlayerGlobals globals;
  StepLog log_;
  TestMovie movie{&log_, "movie"};
  TestServices services{&log_};

 private:
  size_t baseline_ = 0;
  TestPlayer* player_ = nullptr;
  bool playerGone_ = false;
};

}  // namespace qz::test
