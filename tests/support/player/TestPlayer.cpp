#include "support/player/TestPlayer.h"

#include <new>

#include "memory/heap/FixedMalloc.h"

namespace qz::test {

void StepLog::add(const std::string& step) {
  // The hook comes first, so a step that it makes throw is not recorded.
  if (onStep) onStep(step);
  steps_.push_back(step);
}

std::string StepLog::text() const {
  std::string out;
  for (const std::string& step : steps_) {
    if (!out.empty()) out += ' ';
    out += step;
  }
  return out;
}

TestPlayer::TestPlayer(PlayerGlobals* globals, GC* gc, Player* root, StepLog* log)
    : Player(globals, gc, root), log(log) {}

TestPlayer::~TestPlayer() {
  if (destroyed) ++*destroyed;
  if (gone) *gone = true;
}

Player* TestPlayer::construct(void* storage, PlayerGlobals* globals, GC* gc, void* host) {
  return new (storage) TestPlayer(globals, gc, nullptr, static_cast<StepLog*>(host));
}

void TestPlayer::deleteSelf() {
  // The object was built by placement new, so its destructor is run by hand before the storage
  // goes back to the allocator.
  this->~TestPlayer();
  FixedMalloc::instance()->free(this);
}

bool TestPlayer::startHostPlayTimer(int32_t periodMs) {
  timerPeriod = periodMs;
  return true;
}

void TestPlayer::stopHostPlayTimer() { timerPeriod = 0; }

void TestPlayer::onFrameProcessed() { log->add("platformFrame"); }

void TestMovie::advanceFrame(Player& player) {
  ++frame;
  log_->add(name_ + ".advance");
  if (onFrame) onFrame(player);
}

void TestServices::render(Player&) {
  log_->add("render");
  if (player) player->clock += renderCost;
}

PlayerWorld::PlayerWorld() {
  globals.ownsPlayerCollectors = true;
  // Taken before the player exists, so what the player allocates counts above it.
  baseline_ = FixedMalloc::instance()->bytesInUse();
  PlayerFactory factory{sizeof(TestPlayer), &TestPlayer::construct};
  player_ = static_cast<TestPlayer*>(PlayerHost::createPlayer(&globals, nullptr, &log_, factory));
  player_->gone = &playerGone_;
  player_->addMovie(&movie);
  player_->addStage(&services);
  player_->setScriptHooks(&services);
  player_->setTimerHooks(&services);
  services.player = player_;
}

namespace {
Player* gWorkerRoot = nullptr;  // the root of the worker being made
}  // namespace

TestPlayer* PlayerWorld::makeWorkerPlayer() {
  // The lambda captures nothing and its host argument already carries the log, so the root reaches
  // it through this variable, which has to be set before createPlayer runs.
  gWorkerRoot = player_;
  PlayerFactory factory{sizeof(TestPlayer), [](void* storage, PlayerGlobals* globals, GC* gc, void* host) -> Player* {
                          return new (storage) TestPlayer(globals, gc, gWorkerRoot, static_cast<StepLog*>(host));
                        }};
  auto* worker = static_cast<TestPlayer*>(PlayerHost::createPlayer(&globals, nullptr, &log_, factory));
  gWorkerRoot = nullptr;
  return worker;
}

void PlayerWorld::start() {
  player_->setPlaying(true);
  player_->startFrameClock();
}

void PlayerWorld::run(int count, int32_t stepMs) {
  for (int i = 0; i < count; ++i) {
    // The clock moves before the tick: run(3, 50) ticks at 50, 100 and 150 ms past the starting
    // time.
    player_->clock += stepMs;
    player_->doPlay();
  }
}

PlayerWorld::~PlayerWorld() { destroyPlayer(); }

void PlayerWorld::destroyPlayer() {
  // A shut-down player destroyed itself already.
  if (player_ && !playerGone_) Player::destroy(player_);
  // Cleared so that the destructor's own call finds nothing left to destroy.
  player_ = nullptr;
}

}  // namespace qz::test
