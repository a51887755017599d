#pragma once
// A player whose main stage plays a given older movie into a pixel buffer,
// the stage installed as the player's movie so that its frames run and
// render. The clock is not started: each test starts it when its setup is done.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "player/legacy/LegacyRuntime.h"
#include "render/driver/DisplayContext.h"
#include "support/player/TestPlayer.h"
#include "support/swf/SwfBuilder.h"

namespace qz::legacytest {

struct LegacyStageWorld {
  LegacyStageWorld(std::vector<uint8_t> bytes, int32_t width, int32_t height, const char* url)
      : image(std::move(bytes)), pixels(size_t(width) * size_t(height), 0), link(&world.player()) {
    stage = std::make_unique<MainStage>(world.player().collector(), &link,
                                        std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), width, height, width}));
    EXPECT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), width, height, url));
    world.player().removeMovie(&world.movie);
    world.player().removeStage(&world.services);
    world.player().addMovie(stage.get());
    world.player().addStage(stage.get());
    rt = world.player().legacyRuntime();
  }
  ~LegacyStageWorld() {
    world.player().removeStage(stage.get());
    world.player().removeMovie(stage.get());
    stage.reset();
  }
  LegacyStageWorld(const LegacyStageWorld&) = delete;
  LegacyStageWorld& operator=(const LegacyStageWorld&) = delete;

  DisplayNode* rootNode() const { return stage->rootTimeline()->node(); }
  // The child of `parent` at `depth`, or null.
  static DisplayNode* child(DisplayNode* parent, int32_t depth) {
    for (DisplayNode* c = parent ? parent->firstChild() : nullptr; c; c = c->nextSibling()) {
      if (c->depth() == depth) return c;
    }
    return nullptr;
  }
  DisplayNode* child(int32_t depth) const { return child(rootNode(), depth); }

  test::PlayerWorld world;
  std::vector<uint8_t> image;
  std::vector<uint32_t> pixels;
  PlayerSwfLink link;
  std::unique_ptr<MainStage> stage;
  legacy::LegacyRuntime* rt = nullptr;
};

// A DefineEditText in the tests' dark blue, 12 pixels high.
inline swf::EditText legacyEditText(uint16_t id, swf::Rect bounds, uint16_t flags, const char* variable,
                                    const char* text) {
  swf::EditText e;
  e.id = id;
  e.bounds = bounds;
  e.flags = flags;
  e.fontHeight = 240;
  e.color = swf::Rgba{10, 10, 120, 255};
  e.variableName = variable;
  if (text) e.text = text;
  return e;
}

}  // namespace qz::legacytest
