#pragma once
// An API test player that shows a main stage: the stage is made in the
// player over the test's view, added to the player, and removed and freed
// in the player before the test player goes.

#include <functional>
#include <memory>
#include <utility>

#include "ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "render/driver/DisplayContext.h"

namespace qz::test {

class MainStagePlayerTest : public ApiPlayerTest {
 protected:
  /// Makes the stage over `view`, runs `then` (say, opening a root movie)
  /// in the same player entry, then adds the stage to the player.
  void openStage(std::unique_ptr<StageView> view, const std::function<void()>& then = {}) {
    inPlayer(world.player(), [&] {
      stage = std::make_unique<MainStage>(world.player().collector(), &link, std::move(view));
      if (then) then();
    });
    world.player().addStage(stage.get());
  }
  void TearDown() override {
    if (stage) {
      world.player().removeStage(stage.get());
      inPlayer(world.player(), [&] { stage.reset(); });
    }
    ApiPlayerTest::TearDown();
  }

  PlayerSwfLink link{&world.player()};
  std::unique_ptr<MainStage> stage;
};

}  // namespace qz::test
