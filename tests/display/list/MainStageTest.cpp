// The main stage in a player's frame loop: the root SWF's timeline
// advances and each tick's frame shows the display tree over the movie's
// background, a content reset empties the root, and view points map to
// stage twips.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "render/driver/DisplayContext.h"
#include "support/player/TestPlayer.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Shape;

constexpr int32_t kW = 100, kH = 80;

// A player whose only movie and stage are a main stage over `swf`.
struct StageWorld {
  explicit StageWorld(const test::SwfBuilder& swf, int32_t w = kW, int32_t h = kH)
      : image(swf.bytes()), pixels(size_t(w) * h, 0), link(&world.player()) {
    stage = std::make_unique<MainStage>(world.player().collector(), &link,
                                        std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), w, h, w}));
    EXPECT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), w, h));
    world.player().removeMovie(&world.movie);
    world.player().removeStage(&world.services);
    world.player().addMovie(stage.get());
    world.player().addStage(stage.get());
  }
  ~StageWorld() {
    world.player().removeStage(stage.get());
    world.player().removeMovie(stage.get());
    stage.reset();
  }
  uint32_t at(int32_t x, int32_t y, int32_t w = kW) const { return pixels[size_t(y) * w + x]; }

  test::PlayerWorld world;
  std::vector<uint8_t> image;
  std::vector<uint32_t> pixels;
  PlayerSwfLink link;
  std::unique_ptr<MainStage> stage;
};

test::SwfBuilder movingBox() {
  test::SwfBuilder swf(10, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.setBackgroundColor({10, 20, 30});
  swf.tags.defineShape(1, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = Matrix::translate(200, 200)});
  swf.tags.showFrame();
  swf.tags.placeObject2({.move = true, .depth = 1, .matrix = Matrix::translate(1200, 800)});
  swf.tags.showFrame();
  return swf;
}

TEST(MainStageTest, EachTickShowsTheTimelinesFrameOverTheBackground) {
  StageWorld w(movingBox());
  EXPECT_EQ(w.stage->frameInterval(), 100.0);
  EXPECT_EQ(w.stage->backgroundColor(), 0xFF0A141Eu);
  w.world.start();
  // The box's frames: 10..30 pixels, then moved to 60..80 x 40..60.
  for (int tick = 0; tick < 4; tick++) {
    w.world.run(1, 100);
    ASSERT_EQ(w.stage->framesRendered(), tick + 1);
    bool moved = w.stage->currentFrame() == 1;
    EXPECT_EQ(w.at(20, 20), moved ? 0xFF0A141Eu : 0xFFFA0000u) << tick;
    EXPECT_EQ(w.at(70, 50), moved ? 0xFFFA0000u : 0xFF0A141Eu) << tick;
    EXPECT_EQ(w.at(5, 70), 0xFF0A141Eu) << tick;
    if (tick == 0) EXPECT_TRUE(moved) << "the first tick shows the second frame";
  }
}

TEST(MainStageTest, AContentResetEmptiesTheRoot) {
  StageWorld w(movingBox());
  w.world.start();
  w.world.run(1, 100);
  ASSERT_NE(w.stage->rootNode()->firstChild(), nullptr);
  w.stage->resetContent(true);
  EXPECT_EQ(w.stage->rootNode()->firstChild(), nullptr);
  w.stage->render(w.world.player());
  for (int32_t y = 0; y < kH; y += 7)
    for (int32_t x = 0; x < kW; x += 7) EXPECT_EQ(w.at(x, y), 0xFF0A141Eu) << x << "," << y;
}

// The stage's input sink takes the host's pointer: a press over the box
// holds the button down until the release, and frames go on after it.
TEST(MainStageTest, TheInputSinkTakesThePointer) {
  StageWorld w(movingBox());
  w.world.start();
  w.world.run(1, 100);
  events::StageInput& input = w.stage->input();
  input.handleMouse(0, 70, 50);
  EXPECT_TRUE(input.buttonDown());
  input.handleMouse(2, 72, 52);
  input.handleMouse(1, 72, 52);
  EXPECT_FALSE(input.buttonDown());
  w.world.run(1, 100);
  EXPECT_EQ(w.stage->framesRendered(), 2);
}

TEST(MainStageTest, ViewPointsMapToStageTwipsAndFindTheirTarget) {
  // A view twice the movie's size shows it scaled by 2.
  StageWorld w(movingBox(), 2 * kW, 2 * kH);
  struct Case {
    double x, y;
    SPOINT twips;
  };
  const Case cases[] = {{0, 0, {0, 0}}, {40, 40, {400, 400}}, {200, 160, {2000, 1600}}, {13, 7, {130, 70}}};
  for (const Case& c : cases) {
    SPOINT p = w.stage->viewToStage(c.x, c.y);
    EXPECT_EQ(p.x, c.twips.x) << c.x;
    EXPECT_EQ(p.y, c.twips.y) << c.y;
  }
  // Frame 0: the box is at 200..600 twips (40..120 view pixels). A shape is
  // no target of its own: the root movie's node is; outside it, the stage (null).
  EXPECT_EQ(w.stage->targetAt(w.stage->viewToStage(50, 50)), w.stage->rootNode());
  EXPECT_EQ(w.stage->targetAt(w.stage->viewToStage(150, 20)), nullptr);
  // Touches: on the box, and beside it (the box is as wide as the touch
  // area: its area does not grow).
  EXPECT_EQ(w.stage->touchTargetAt(50, 50), w.stage->rootNode());
  EXPECT_EQ(w.stage->touchTargetAt(130, 60), nullptr);
}

}  // namespace
}  // namespace qz
