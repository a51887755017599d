#include "host/ios/WorkerContent.h"

#include <algorithm>
#include <climits>

#include "host/ios/RootContent.h"
#include "host/ios/SwfImage.h"
#include "host/ios/WorkerPlatform.h"
#include "host/ios/WorkerRunLoop.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/Player.h"
#include "render/driver/DisplayContext.h"

namespace qz::host {

namespace {

// A worker never shows anything: its stage has no area to make a surface for.
// (The player's stage view, not the host's of the same name.)
class NoStageView final : public ::qz::StageView {
 public:
  std::unique_ptr<DisplaySurface> createSurface(DisplayContext*, int32_t, int32_t, SurfaceSize, SurfaceSize) override {
    return nullptr;
  }
  void surfaceBounds(SRECT& out) override { out = SRECT{0, 0, 0, 0}; }
  bool mayRender() override { return false; }
};

// The worker thread's loop: the run-loop driver, whose timer drives the
// player's frames and whose wake serves the player's posted messages.
class DriverLoop final : public WorkerEventLoop {
 public:
  DriverLoop(int32_t intervalMs, VirtualTime* time)
      : driver_(
            intervalMs, [](Player& p) { runWorkerStep(p, false, true); },
            [](Player& p) { runWorkerStep(p, true, false); }) {
    driver_.setVirtualTime(time);
  }
  bool clockMillis(int32_t* ms) override {
    VirtualTime* time = driver_.virtualTime();
    if (!time) return false;
    // Wrapped below 2^31 as the platform clock is; the player unwraps it.
    *ms = int32_t(std::max<int64_t>(time->nowMillis(), 0) & 0x7FFFFFFF);
    return true;
  }
  bool run(Player& player) override {
    driver_.setPlayer(&player);
    bool ran = driver_.run();
    driver_.setPlayer(nullptr);
    return ran;
  }
  void stop() override { driver_.stop(); }
  void wake() override { driver_.wake(); }

 private:
  WorkerRunLoopDriver driver_;
};

}  // namespace

struct HostWorkerHost::Content {
  std::vector<uint8_t> image;  ///< read by the stage while it plays
  std::unique_ptr<PlayerSwfLink> link;
  std::unique_ptr<MainStage> stage;
  Player* player = nullptr;

  ~Content() {
    if (player && stage) {
      // The tree lives on the player's collector: the stage leaves first.
      player->removeStage(stage.get());
      player->removeMovie(stage.get());
    }
    stage.reset();
  }
};

HostWorkerHost::HostWorkerHost(int32_t tickIntervalMs) : tickIntervalMs_(tickIntervalMs) {}

HostWorkerHost::~HostWorkerHost() = default;

Player* HostWorkerHost::createPlayer(PlayerGlobals* globals, Player* root, WorkerEventLoop* loop) {
  // On a virtual clock the worker starts while the host settles: what it
  // does first (its state, its content's first frame) comes at a fixed
  // point of the host's ticks.
  if (VirtualTime* time = time_.load()) time->awaitTurn();
  Player* player = WorkerHost::createPlayer(globals, root, loop);
  if (player) {
    player->setPlatformFactory(std::make_unique<WorkerPlatformFactory>(player->collector()));
    player->setPlatform(std::make_unique<WorkerPlatformOperations>());
  }
  return player;
}

std::unique_ptr<WorkerEventLoop> HostWorkerHost::createEventLoop() {
  return std::make_unique<DriverLoop>(tickIntervalMs_, time_.load());
}

bool HostWorkerHost::startContent(Player& player, const std::vector<uint8_t>& swf, int32_t) {
  auto content = std::make_unique<Content>();
  std::string error;
  auto fail = [&](const std::string& why) {
    std::lock_guard<std::mutex> g(lock_);
    lastError_ = why;
    return false;
  };
  std::string shortNote;
  if (!swfImageFromFile(swf.data(), swf.size(), "the worker's SWF", content->image, error, &shortNote)) {
    return fail(error);
  }
  if (!shortNote.empty()) {
    std::lock_guard<std::mutex> g(lock_);
    notes_.push_back(shortNote);
  }
  content->link = std::make_unique<PlayerSwfLink>(&player);
  int32_t w = 1, h = 1;
  {
    RootMovie header(content->link.get());
    if (!header.openImage(content->image.data(), int32_t(content->image.size()))) {
      return fail("the worker's SWF has a damaged header");
    }
    const SRECT& r = header.frameRect();
    w = int32_t(std::clamp<int64_t>((int64_t(r.xmax) - r.xmin) / 20, 1, 16384));
    h = int32_t(std::clamp<int64_t>((int64_t(r.ymax) - r.ymin) / 20, 1, 16384));
  }
  content->stage = std::make_unique<MainStage>(player.collector(), content->link.get(), std::make_unique<NoStageView>());
  content->player = &player;
  MainStage* stage = content->stage.get();
  const uint8_t* bytes = content->image.data();
  const int32_t length = int32_t(content->image.size());
  player.addMovie(stage);
  player.addStage(stage);
  {
    std::lock_guard<std::mutex> g(lock_);
    contents_[&player] = std::move(content);
  }
  // The first frame runs the content's scripts. A worker made from bytes
  // has the application's own URL, as the content that made it.
  if (!stage->openRoot(bytes, length, w, h, "app:/main.swf")) {
    endContent(player);
    return fail("the worker's SWF has a damaged header");
  }
  if (!shortNote.empty()) {
    stage->rootTimeline()->endStreamAtData();
    stage->failRootLoad(2036);
  }
  // Its scripts could not run (a block this program lacks, a VerifyError):
  // the worker ends, and says so; the content that made it is not touched.
  if (player.isContentAborted()) return fail("the worker's content was aborted: its scripts could not be loaded");
  player.setPlaying(true);
  player.startFrameClock();
  return true;
}

std::vector<std::string> HostWorkerHost::takeNotes() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> notes;
  notes.swap(notes_);
  return notes;
}

void HostWorkerHost::endContent(Player& player) {
  std::unique_ptr<Content> content;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = contents_.find(&player);
    if (it == contents_.end()) return;
    content = std::move(it->second);
    contents_.erase(it);
  }
  content.reset();
}

MainStage* HostWorkerHost::stageOf(Player* player) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = contents_.find(player);
  return it == contents_.end() ? nullptr : it->second->stage.get();
}

std::string HostWorkerHost::lastError() const {
  std::lock_guard<std::mutex> g(lock_);
  return lastError_;
}

}  // namespace qz::host
