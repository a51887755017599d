// The main stage in a player's frame loop: the root SWF's timeline
// advances and each tick's frame shows the display tree over the movie's
// background, a content reset empties the root, view points map to stage
// twips, and timeline buttons follow the pointer the input sink is given.

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "display/api/DisplayObject.h"
#include "display/events/GameInput.h"
#include "display/events/StageInput.h"
#include "display/list/MainStage.h"
#include "display/render/GpuTreePaint.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/PlayerSwfLink.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "security/SandboxKinds.h"
#include "security/SecurityContext.h"
#include "player/platform/ScratchSurface.h"
#include "render/driver/DisplayContext.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using swf::Matrix;
using swf::Shape;

constexpr int32_t kW = 100, kH = 80;

// A player whose only movie and stage are a main stage over `swf`; with
// `scripts` the frame loop's script steps are the VM core's (timeline
// objects are made and constructed).
struct StageWorld {
  explicit StageWorld(const test::SwfBuilder& swf, int32_t w = kW, int32_t h = kH, bool scripts = false)
      : image(swf.bytes()), pixels(size_t(w) * h, 0), link(&world.player()) {
    if (scripts) test::inPlayer(world.player(), [&] { world.player().setScriptHooks(test::vmCoreOf(world.player())); });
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
  void writePng(const std::string& name, int32_t w = kW, int32_t h = kH) const {
    auto s = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) s->row32(y)[x] = at(x, y, w);
    rastertest::writePng(*s, name);
  }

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
    if (tick == 0) {
      EXPECT_TRUE(moved) << "the first tick shows the second frame";
    }
  }
}

// Frames go to the GPU target while it draws them (the CPU buffer stays
// as it was); the first frame it cannot draw ends that, and the CPU draws
// that frame whole and every later one.
TEST(MainStageTest, AGpuTargetThatFailsHandsTheFramesToTheCpuWhole) {
  struct Target : GpuFrameTarget {
    bool drawFrame(PlayerStage&, NodeStageTree&) override { return ++frames <= 2; }
    int frames = 0;
  } target;
  StageWorld w(movingBox());
  w.stage->setGpuFrames(&target);
  w.world.start();
  w.world.run(2, 100);
  EXPECT_EQ(target.frames, 2);
  EXPECT_EQ(w.stage->framesRendered(), 2);
  EXPECT_EQ(w.at(70, 50), 0u) << "the GPU drew those frames";
  EXPECT_EQ(w.at(20, 20), 0u);
  EXPECT_EQ(w.stage->gpuFrames(), &target);
  w.world.run(2, 100);
  EXPECT_EQ(target.frames, 3);
  EXPECT_EQ(w.stage->gpuFrames(), nullptr);
  EXPECT_EQ(w.stage->framesRendered(), 4);
  // The whole frame: the box where this frame has it, the background around it.
  const bool moved = w.stage->currentFrame() == 1;
  EXPECT_EQ(w.at(20, 20), moved ? 0xFF0A141Eu : 0xFFFA0000u);
  EXPECT_EQ(w.at(70, 50), moved ? 0xFFFA0000u : 0xFF0A141Eu);
  EXPECT_EQ(w.at(5, 70), 0xFF0A141Eu);
}

// The host's zoom commands: a zoom no smaller than the view's pixels (as
// twips), centred on its point, shifted back inside the movie's frame and
// cut to it; one that covers the frame resets the zoom. The view then shows
// only the zoomed part; nothing changes while the player is paused.
TEST(MainStageTest, ZoomShowsAPartOfTheFrameKeptInsideIt) {
  StageWorld w(movingBox());
  w.world.start();
  w.world.run(1, 100);  // the second frame: the box at 1200..1600 x 800..1200 twips
  const SRECT none{0x7FFFFFF, 0, 0, 0};
  auto zoomIs = [&](const SRECT& r, const char* what) {
    const SRECT& z = w.stage->zoomRect();
    EXPECT_EQ(z.xmin, r.xmin) << what;
    if (r.xmin == 0x7FFFFFF) return;
    EXPECT_EQ(z.xmax, r.xmax) << what;
    EXPECT_EQ(z.ymin, r.ymin) << what;
    EXPECT_EQ(z.ymax, r.ymax) << what;
  };
  struct Step {
    const char* what;
    std::function<void()> run;
    SRECT zoom;
  };
  const SPOINT corner{0, 0};
  const Step steps[] = {
      {"1 x 1 grows to the view's 100 x 80", [&] { w.stage->zoomTo(1, 1, {1000, 800}); }, {950, 1050, 760, 840}},
      {"past the top left corner: shifted inside", [&] { w.stage->zoomTo(400, 400, {0, 0}); }, {0, 400, 0, 400}},
      {"larger than the frame: reset", [&] { w.stage->zoomTo(5000, 5000, {1000, 800}); }, none},
      {"in by two about the centre", [&] { w.stage->zoomBy(0x8000, nullptr); }, {500, 1500, 400, 1200}},
      {"out by two: the whole frame again", [&] { w.stage->zoomBy(0x20000, nullptr); }, none},
      {"in by two about the view's corner", [&] { w.stage->zoomBy(0x8000, &corner); }, {0, 1000, 0, 800}},
      {"reset", [&] { w.stage->resetZoom(); }, none},
      {"onto the box", [&] { w.stage->zoomTo(200, 160, {1400, 1000}); }, {1300, 1500, 920, 1080}},
  };
  for (const Step& step : steps) {
    step.run();
    zoomIs(step.zoom, step.what);
  }
  // The view maps onto the zoomed part: its corners are the zoom's.
  EXPECT_EQ(w.stage->viewToStage(0, 0).x, 1300);
  EXPECT_EQ(w.stage->viewToStage(kW, kH).y, 1080);
  w.stage->render(w.world.player());
  w.writePng("main_stage_zoomed");
  EXPECT_EQ(w.at(0, 0), 0xFFFA0000u);
  EXPECT_EQ(w.at(kW - 1, kH - 1), 0xFFFA0000u) << "the box fills the view";

  w.world.player().setPaused(true);
  w.stage->resetZoom();
  zoomIs({1300, 1500, 920, 1080}, "paused: kept");
  w.world.player().setPaused(false);
  w.stage->showAll();
  zoomIs(none, "show all");
  w.stage->render(w.world.player());
  EXPECT_EQ(w.at(70, 50), 0xFFFA0000u);
  EXPECT_EQ(w.at(20, 20), 0xFF0A141Eu) << "the whole frame again";
}

// The root's rate is the header's until Stage.frameRate sets one, which may
// lie outside what the header's 8.8 field holds.
TEST(MainStageTest, TheRootsFrameRateIsAnyPositiveRate) {
  StageWorld w(movingBox());
  struct Case {
    double fps, interval;
  };
  const Case cases[] = {{0.01, 100000}, {1000, 1}, {300, 1000.0 / 300}, {24.5, 1000.0 / 24.5},
                        {0, 1000.0 / 24.5}, {-5, 1000.0 / 24.5}, {std::nan(""), 1000.0 / 24.5}};
  for (const Case& c : cases) {
    w.stage->rootTimeline()->setFramesPerSecond(c.fps);
    EXPECT_DOUBLE_EQ(w.stage->frameInterval(), c.interval) << c.fps;
  }
  w.stage->rootTimeline()->setFrameRate(30 << 8);
  EXPECT_DOUBLE_EQ(w.stage->frameInterval(), 1000.0 / 30);
}

// The root's scripts run in the domain of its URL's security context, which
// becomes the player's root context; a second root of the same origin
// (a worker's, say) shares that domain.
TEST(MainStageTest, TheRootTakesItsDomainFromItsSecurityContext) {
  StageWorld w(movingBox());
  SecurityContextRegistry& registry = w.world.player().securityRegistry();
  SecurityContext* context = registry.contextForUrl("app:/main.swf", 10, false);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(registry.rootContext(), context);
  EXPECT_EQ(w.stage->rootTimeline()->exactDomainRecord(), &context->exactRecord()->script());
  std::vector<uint32_t> pixels(size_t(kW) * kH);
  MainStage second(w.world.player().collector(), &w.link,
                   std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), kW, kH, kW}));
  ASSERT_TRUE(second.openRoot(w.image.data(), int32_t(w.image.size()), kW, kH, "app:/other.swf"));
  EXPECT_EQ(second.rootTimeline()->exactDomainRecord(), w.stage->rootTimeline()->exactDomainRecord());
  EXPECT_EQ(registry.rootContext(), context) << "the first root stays the root context";
}

// A root started from a file is the host's own launch, in the local
// sandbox its use-network attribute asks for; other roots are neither.
TEST(MainStageTest, ARootFileAsksForTheNetworkWithItsAttributeAndIsTheHostsLaunch) {
  struct Row {
    const char* url;
    bool useNetwork;
    int32_t sandbox;
    bool hostLaunched;
  } rows[] = {
      {"file:///home/kid/sums.swf", false, kSandboxLocalWithFile, true},
      {"file:///home/kid/sums.swf", true, kSandboxLocalWithNetwork, true},
      {"http://sums.example/main.swf", true, kSandboxRemote, false},
      {"app:/main.swf", false, kSandboxApplication, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.url) + (r.useNetwork ? " +network" : ""));
    test::SwfBuilder swf(10, false);
    swf.tags.fileAttributes(swf::kAttrActionScript3 | (r.useNetwork ? swf::kAttrUseNetwork : 0));
    swf.tags.showFrame();
    const std::vector<uint8_t> image = swf.bytes();
    test::PlayerWorld world;
    PlayerSwfLink link(&world.player());
    std::vector<uint32_t> pixels(size_t(kW) * kH);
    MainStage stage(world.player().collector(), &link,
                    std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), kW, kH, kW}));
    ASSERT_TRUE(stage.openRoot(image.data(), int32_t(image.size()), kW, kH, r.url));
    SecurityContext* root = world.player().securityRegistry().rootContext();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->sandboxType(), r.sandbox);
    EXPECT_EQ(root->hostLaunched, r.hostLaunched);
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

// A timeline button placed by the root timeline: blue when up, light blue
// under the pointer, orange while pressed on it. Its hit state reaches 10
// view pixels further left and right than what it shows.
test::SwfBuilder buttonMovie(uint8_t version, bool actionScript3) {
  test::SwfBuilder swf(version, actionScript3);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.setBackgroundColor({10, 20, 30});
  swf.tags.defineShape(1, Shape::rectangle(400, 400, 800, 600, {48, 96, 208}), 1);
  swf.tags.defineShape(2, Shape::rectangle(400, 400, 800, 600, {90, 134, 240}), 1);
  swf.tags.defineShape(3, Shape::rectangle(400, 400, 800, 600, {240, 120, 32}), 1);
  swf.tags.defineShape(4, Shape::rectangle(200, 400, 1200, 600, {0, 0, 0}), 1);
  swf.tags.defineButton(5, 2, false,
                        {{.states = 0x01, .characterId = 1, .depth = 1},
                         {.states = 0x02, .characterId = 2, .depth = 1},
                         {.states = 0x04, .characterId = 3, .depth = 1},
                         {.states = 0x08, .characterId = 4, .depth = 1}},
                        {});
  swf.tags.placeObject2({.depth = 1, .characterId = 5});
  swf.tags.showFrame();
  return swf;
}

// The button shows its up state when placed and follows the pointer given
// to the stage's input sink: over, pressed, released on it, dragged out
// pressed (the over state) and released outside; the hit state, not the
// shown one, decides where it is. Script content (pointer tracker) and
// SWF 8 content (focus tracker) alike; with the script layer running, the
// button's SimpleButton shows its state objects, here each state's only
// record's object.
TEST(MainStageTest, ATimelineButtonFollowsThePointer) {
  constexpr uint32_t kUp = 0xFF3060D0, kOver = 0xFF5A86F0, kDown = 0xFFF07820, kBackground = 0xFF0A141E;
  struct Step {
    int kind;  // the host's pointer: 0 down, 1 up, 2 move
    int32_t x, y;
    uint32_t shown;
    const char* name;  // a PNG of the frame when set
  };
  const Step steps[] = {
      {2, 90, 70, kUp, "button_up"},        {2, 15, 35, kOver, "button_over"},  // inside the hit state only
      {0, 15, 35, kDown, "button_down"},    {1, 15, 35, kOver, nullptr},        {2, 75, 35, kUp, nullptr},
      {0, 40, 35, kDown, nullptr},          {2, 90, 70, kOver, "button_out_down"},
      {2, 40, 35, kDown, nullptr},          {2, 90, 70, kOver, nullptr},        {1, 90, 70, kUp, nullptr},
  };
  struct Content {
    uint8_t version;
    bool actionScript3;
    bool scripts;
  };
  for (Content content : {Content{10, true, false}, Content{8, false, false}, Content{10, true, true}}) {
    SCOPED_TRACE(int(content.version) + (content.scripts ? 100 : 0));
    StageWorld w(buttonMovie(content.version, content.actionScript3), kW, kH, content.scripts);
    w.world.start();
    w.world.run(1, 100);
    DisplayNode* button = w.stage->rootNode()->childAtDepth(1);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(DisplayList::buttonState(button), 1);
    DisplayObject* peer = DisplayObject::ofNode(button);
    EXPECT_EQ(peer != nullptr, content.scripts);
    if (peer) {
      EXPECT_TRUE(peer->flags & DisplayObject::kSimpleButton);
      // One child: the up state's only record's shape itself.
      DisplayNode* up = button->firstChild();
      ASSERT_NE(up, nullptr);
      EXPECT_EQ(up->nextSibling(), nullptr);
      ASSERT_NE(up->character(), nullptr);
      EXPECT_EQ(up->character()->id, 1);
      EXPECT_NE(DisplayObject::ofNode(up), nullptr);
    }
    EXPECT_EQ(w.at(40, 35), kUp);
    EXPECT_EQ(w.at(15, 35), kBackground);
    for (const Step& s : steps) {
      w.stage->input().handleMouse(s.kind, s.x, s.y);
      w.stage->render(w.world.player());
      EXPECT_EQ(w.at(40, 35), s.shown) << s.kind << " at " << s.x << "," << s.y;
      EXPECT_EQ(w.at(15, 35), kBackground);
      if (s.name && content.actionScript3) w.writePng(s.name);
    }
    ButtonTrackers::Which tracker = content.version >= 9 ? ButtonTrackers::kPointer : ButtonTrackers::kFocus;
    EXPECT_EQ(w.stage->buttons().trackedNode(tracker), nullptr);
  }
}

// A zoomed stage pans: a press that no button takes drags the visible part
// with the pointer, never past the movie's frame, until the release; an
// unzoomed stage, or a press on a button, does not pan.
TEST(MainStageTest, AZoomedStagePansWithAPressNoButtonTakes) {
  auto zoomOf = [](StageWorld& w) {
    const SRECT& z = w.stage->zoomRect();
    return std::vector<int32_t>{z.xmin, z.xmax, z.ymin, z.ymax};
  };
  {
    StageWorld w(movingBox());
    w.world.start();
    w.world.run(1, 100);
    events::StageInput& input = w.stage->input();
    input.handleMouse(0, 50, 40);
    input.handleMouse(2, 40, 40);
    input.handleMouse(1, 40, 40);
    EXPECT_EQ(w.stage->zoomRect().xmin, 0x7FFFFFF) << "not zoomed: no pan";

    w.stage->zoomTo(200, 160, {1000, 800});  // two twips a view pixel
    ASSERT_EQ(zoomOf(w), (std::vector<int32_t>{900, 1100, 720, 880}));
    input.handleMouse(0, 50, 40);
    input.handleMouse(2, 40, 40);  // 10 pixels left: the view shows 20 twips further right
    EXPECT_EQ(zoomOf(w), (std::vector<int32_t>{920, 1120, 720, 880}));
    input.handleMouse(2, 40, 10);  // 30 up: 60 twips further down
    EXPECT_EQ(zoomOf(w), (std::vector<int32_t>{920, 1120, 780, 940}));
    input.handleMouse(2, -2000, 40);  // far left: held at the frame's right edge
    EXPECT_EQ(zoomOf(w), (std::vector<int32_t>{1800, 2000, 720, 880}));
    input.handleMouse(1, -2000, 40);
    EXPECT_FALSE(input.buttonDown());
    input.handleMouse(2, 0, 0);
    EXPECT_EQ(zoomOf(w), (std::vector<int32_t>{1800, 2000, 720, 880})) << "the release ended the pan";
    w.stage->render(w.world.player());
    w.writePng("main_stage_panned");
    // The moved box (1200..1600 twips across) is left of the view now.
    EXPECT_EQ(w.at(kW / 2, kH / 2), 0xFF0A141Eu);
  }
  // A press on a button is the button's.
  StageWorld b(buttonMovie(10, true));
  b.world.start();
  b.world.run(1, 100);
  b.stage->zoomTo(kW * 20, kH * 20 / 2, {kW * 10, kH * 10});
  const std::vector<int32_t> zoomed = zoomOf(b);
  ASSERT_NE(zoomed[0], 0x7FFFFFF);
  SPOINT onButton{600, 500};  // inside the button's hit area
  int32_t vx = 0, vy = 0;
  for (; vy < kH && b.stage->viewToStage(0, vy).y < onButton.y; ++vy) {
  }
  for (; vx < kW && b.stage->viewToStage(vx, vy).x < onButton.x; ++vx) {
  }
  b.stage->input().handleMouse(0, vx, vy);
  b.stage->input().handleMouse(2, vx - 10, vy - 10);
  b.stage->input().handleMouse(1, vx - 10, vy - 10);
  EXPECT_EQ(zoomOf(b), zoomed) << "no pan from a button";
}

// A press on a selectable text field gives it the caret and selects by
// dragging: it does not pan.
TEST(MainStageTest, APressOnATextFieldDoesNotPanTheStage) {
  test::SwfBuilder swf(10, false);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf::EditText field;
  field.id = 2;
  field.bounds = {0, kW * 20, 0, kH * 20};
  field.text = "a field over the whole stage";
  swf.tags.defineEditText(field);
  swf.tags.placeObject2({.depth = 1, .characterId = 2});
  swf.tags.showFrame();
  StageWorld w(swf);
  w.world.start();
  w.world.run(1, 100);
  w.stage->zoomTo(kW * 10, kH * 10, {kW * 10, kH * 10});
  const SRECT before = w.stage->zoomRect();
  ASSERT_NE(before.xmin, 0x7FFFFFF);
  events::StageInput& input = w.stage->input();
  input.handleMouse(0, 50, 40);
  EXPECT_NE(w.stage->focus(), nullptr) << "the field took the press";
  input.handleMouse(2, 20, 20);
  input.handleMouse(1, 20, 20);
  EXPECT_EQ(w.stage->zoomRect().xmin, before.xmin);
  EXPECT_EQ(w.stage->zoomRect().ymin, before.ymin);
}

// ActionScript 3 content: what a later frame places into the root or into
// a clip that has its object gets an object in that frame's execute-queued
// step, as the clips' first frames' children got theirs from the clips'
// constructors. The first tick shows the second frames (and constructs the
// root and the ball); the second tick's third frames place into built clips.
TEST(MainStageTest, WhatLaterFramesPlaceIntoBuiltClipsGetsObjects) {
  constexpr uint16_t kBox = 1, kBall = 2;
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, kW * 20, 0, kH * 20};
  swf.file.frameRate = 10 << 8;
  swf.tags.defineShape(kBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf::TagStream ball;
  ball.placeObject2({.depth = 1, .characterId = kBox}).showFrame();
  ball.placeObject2({.depth = 2, .characterId = kBox, .matrix = Matrix::translate(400, 0)}).showFrame();
  ball.placeObject2({.depth = 3, .characterId = kBox, .matrix = Matrix::translate(800, 0)}).showFrame();
  swf.tags.defineSprite(kBall, 3, ball.end());
  swf.tags.placeObject2({.depth = 1, .characterId = kBall, .name = "ball"});
  swf.tags.showFrame();
  swf.tags.placeObject2({.depth = 2, .characterId = kBox, .matrix = Matrix::translate(800, 800)});
  swf.tags.showFrame();
  swf.tags.placeObject2({.depth = 3, .characterId = kBox, .matrix = Matrix::translate(1200, 800)});
  swf.tags.showFrame();
  StageWorld w(swf, kW, kH, true);
  w.world.start();
  w.world.run(1, 100);
  DisplayNode* root = w.stage->rootNode();
  DisplayNode* ballNode = root->childAtDepth(1);
  ASSERT_TRUE(root->hasScriptObject());
  ASSERT_TRUE(ballNode && ballNode->hasScriptObject());
  for (int32_t depth : {1, 2}) EXPECT_TRUE(ballNode->childAtDepth(depth)->hasScriptObject()) << "ball's " << depth;
  EXPECT_TRUE(root->childAtDepth(2)->hasScriptObject());
  w.world.run(1, 100);
  ASSERT_NE(root->childAtDepth(3), nullptr);
  EXPECT_TRUE(root->childAtDepth(3)->hasScriptObject()) << "placed into the root by its third frame";
  ASSERT_NE(ballNode->childAtDepth(3), nullptr);
  EXPECT_TRUE(ballNode->childAtDepth(3)->hasScriptObject()) << "placed into the ball by its third frame";
  EXPECT_FALSE(w.world.player().isContentAborted());
  // Each belongs to the movie that placed it, whatever code ran then.
  SecurityContext* movie = w.world.player().rootSecurityContext();
  ASSERT_NE(movie, nullptr);
  for (DisplayNode* n : {root, ballNode, ballNode->childAtDepth(3)})
    EXPECT_EQ(DisplayObject::ofNode(n)->securityContext(), movie);
}

// A class bound to a sprite symbol makes, on `new`, a node of that symbol:
// detached, its own timeline at its first frame with those children placed.
TEST(MainStageTest, ANodeOfASymbolIsBuiltAsTheTimelinePlacesIt) {
  constexpr uint16_t kBox = 1, kBall = 2;
  test::SwfBuilder swf(10, true);
  swf.tags.defineShape(kBox, Shape::rectangle(0, 0, 400, 400, {250, 0, 0}), 1);
  swf.tags.defineSprite(kBall, 1, swf::TagStream().placeObject2({.depth = 3, .characterId = kBox}).showFrame().end());
  swf.tags.showFrame();
  StageWorld w(swf);
  test::inPlayer(w.world.player(), [&] {
    auto* ballCharacter = static_cast<ScriptCharacter*>(w.stage->rootTimeline()->findCharacter(kBall));
    DisplayNode* n = newSymbolNode(ballCharacter);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->kind(), int32_t(CharacterKind::Sprite));
    EXPECT_EQ(n->parent(), nullptr);
    EXPECT_TRUE(n->hasFlag(nodeflag::kFromScript | nodeflag::kVisible));
    ASSERT_NE(n->childAtDepth(3), nullptr);
    EXPECT_EQ(n->childAtDepth(3)->kind(), int32_t(CharacterKind::Shape));
    auto* boxCharacter = static_cast<ScriptCharacter*>(w.stage->rootTimeline()->findCharacter(kBox));
    DisplayNode* box = newSymbolNode(boxCharacter);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->kind(), int32_t(CharacterKind::Shape));
    EXPECT_EQ(newSymbolNode(nullptr), nullptr);
  });
}

// A stage's broadcast lists, and its input's game-input lists, live in
// memory the collector sees only through their roots: stages made and ended
// while every allocation tries to finish a cycle (the tries fall short a few
// times, so cycles end every few allocations) keep every list whole, from
// the block of the first list to the end of the last.
CpuBitmapSurface* scratchPixels(ScratchSurface* s) {
  auto* render = s ? static_cast<RenderContext*>(s->graphicsContext) : nullptr;
  return render ? render->target() : nullptr;
}

// The stage's scratch surfaces passed through, counted: a new surface is told by the count of the ones made,
// never by its address, which the allocator may hand out again for the next one once the last is freed.
struct CountingScratchSurfaces final : ScratchSurfaceFactory {
  explicit CountingScratchSurfaces(ScratchSurfaceFactory* inner) : inner(inner) {}
  ScratchSurface* createScratchSurface(const void* renderer, int32_t width, int32_t height,
                                       int32_t format) override {
    ScratchSurface* s = inner->createScratchSurface(renderer, width, height, format);
    if (s) ++made;
    return s;
  }
  void clearScratchSurface(ScratchSurface* s) override { inner->clearScratchSurface(s); }
  void destroyScratchSurface(ScratchSurface* s) override {
    ++destroyed;
    inner->destroyScratchSurface(s);
  }
  ScratchSurfaceFactory* inner;
  int made = 0;
  int destroyed = 0;
};

// The player's one scratch surface, made by the main stage's display
// context: lent to one borrower at a time, reused cleared while it fits.
TEST(MainStageTest, TheScratchSurfaceIsLentOnceAndReusedClearedWhileItFits) {
  StageWorld w(movingBox());
  Player& player = w.world.player();
  ScratchSurfaceFactory* stageSurfaces = player.scratchSurfaceFactory();
  ASSERT_NE(stageSurfaces, nullptr);
  CountingScratchSurfaces counting(stageSurfaces);
  player.setScratchSurfaceFactory(&counting);
  // The stage's own factory again before the counting one goes: the slot goes with the surface still lent.
  struct Restore {
    Player& player;
    ScratchSurfaceFactory* factory;
    ~Restore() { player.setScratchSurfaceFactory(factory); }
  } restore{player, stageSurfaces};
  int rendererA = 0, rendererB = 0;
  ScratchSurface* first = player.acquireScratchSurface(&rendererA, SRECT{10, 74, 20, 68}, kPixelPremultiplied32);
  ASSERT_NE(first, nullptr);
  CpuBitmapSurface* pixels = scratchPixels(first);
  ASSERT_NE(pixels, nullptr);
  EXPECT_GE(first->width(), 64);
  EXPECT_GE(first->height(), 48);
  EXPECT_GE(pixels->width(), 64);
  EXPECT_GE(pixels->height(), 48);
  EXPECT_EQ(pixels->format(), kPixelPremultiplied32);
  EXPECT_EQ(pixels->row32(47)[63], 0u) << "a new surface starts clear";
  EXPECT_EQ(player.acquireScratchSurface(&rendererA, SRECT{0, 8, 0, 8}, kPixelPremultiplied32), nullptr)
      << "a second borrower before the release";
  pixels->fill(0xFF112233);
  player.releaseScratchSurface();

  ScratchSurface* again = player.acquireScratchSurface(&rendererA, SRECT{0, 30, 0, 20}, kPixelPremultiplied32);
  ASSERT_EQ(again, first);
  EXPECT_EQ(counting.made, 1) << "reused, not made again";
  for (int32_t y : {0, 19, pixels->height() - 1})
    for (int32_t x : {0, 29, pixels->width() - 1}) EXPECT_EQ(pixels->row32(y)[x], 0u) << x << "," << y;
  player.releaseScratchSurface();

  // What the kept one cannot serve makes a new one.
  struct Case {
    const void* renderer;
    SRECT rect;
    int32_t format;
  } const cases[] = {
      {&rendererB, {0, 8, 0, 8}, kPixelPremultiplied32},
      {&rendererB, {0, 8, 0, 8}, kPixelOpaque32},
      {&rendererB, {0, 200, 0, 8}, kPixelOpaque32},
      {&rendererB, {0, 200, 0, 300}, kPixelOpaque32},
  };
  const ScratchSurface* kept = first;
  for (const Case& c : cases) {
    const int made = counting.made, destroyed = counting.destroyed;
    ScratchSurface* s = player.acquireScratchSurface(c.renderer, c.rect, c.format);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(counting.made, made + 1) << "a new one";
    EXPECT_EQ(counting.destroyed, destroyed + 1) << "the kept one freed";
    EXPECT_EQ(s->renderer(), c.renderer);
    EXPECT_EQ(s->format(), c.format);
    EXPECT_GE(scratchPixels(s)->width(), c.rect.xmax - c.rect.xmin);
    EXPECT_GE(scratchPixels(s)->height(), c.rect.ymax - c.rect.ymin);
    EXPECT_EQ(scratchPixels(s)->format(), c.format);
    kept = s;
    player.releaseScratchSurface();
  }
  // An empty rectangle borrows nothing and leaves the slot free.
  EXPECT_EQ(player.acquireScratchSurface(&rendererB, SRECT{5, 5, 0, 8}, kPixelOpaque32), nullptr);
  const int made = counting.made;
  EXPECT_EQ(player.acquireScratchSurface(&rendererB, SRECT{0, 8, 0, 8}, kPixelOpaque32), kept);
  EXPECT_EQ(counting.made, made);
  // Still lent when the slot goes: its teardown frees it.
}

// The stage made last makes the player's scratch surface; an earlier one
// going leaves it to the later one.
TEST(MainStageTest, TheLatestStageMakesTheScratchSurfaceUntilItGoes) {
  StageWorld w(movingBox());
  Player& player = w.world.player();
  auto newStage = [&] {
    return std::make_unique<MainStage>(player.collector(), &w.link,
                                       std::make_unique<BufferStageView>(PresentBuffer{w.pixels.data(), kW, kH, kW}));
  };
  int renderer = 0;
  const SRECT rect{0, 8, 0, 8};
  auto second = newStage();
  auto third = newStage();
  second.reset();
  ScratchSurface* s = player.acquireScratchSurface(&renderer, rect, kPixelOpaque32);
  ASSERT_NE(s, nullptr);
  player.releaseScratchSurface();
  third.reset();
  EXPECT_EQ(player.acquireScratchSurface(&renderer, rect, kPixelOpaque32), nullptr);
}

// Without a main stage the player has nothing to make one with.
TEST(MainStageTest, APlayerWithoutAMainStageLendsNoScratchSurface) {
  test::PlayerWorld world;
  int renderer = 0;
  EXPECT_EQ(world.player().acquireScratchSurface(&renderer, SRECT{0, 8, 0, 8}, kPixelOpaque32), nullptr);
  world.player().releaseScratchSurface();
}

TEST(MainStageTest, ItsListsStayWholeFromTheStagesMakingToItsEnd) {
  test::PlayerWorld world;
  PlayerSwfLink link(&world.player());
  const std::vector<uint8_t> image = movingBox().bytes();
  std::vector<uint32_t> pixels(size_t(kW) * kH, 0);
  test::inPlayer(world.player(), [&] {
    GC* gc = world.player().collector();
    gcSetSliceItemLimitForTesting(gc, 1);
    gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::FinishTries);
    for (int round = 0; round < 8; ++round) {
      auto stage = std::make_unique<MainStage>(gc, &link,
                                               std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), kW, kH, kW}));
      ASSERT_TRUE(stage->openRoot(image.data(), int32_t(image.size()), kW, kH));
      gc->collect(false);
      for (WeakListenerList* list : {&stage->enterFrame, &stage->exitFrame, &stage->frameConstructed, &stage->frameLabels})
        ASSERT_EQ(list->size(), 0u) << round;
      ASSERT_EQ(stage->renderListeners.size(), 0u) << round;
      ASSERT_EQ(stage->invalidations.length(), 0u) << round;
      ASSERT_EQ(stage->input().gameInput().deviceCount(), 0) << round;
      // Each round's stage meets the cycles at another point.
      gc->alloc(32, 0);
      stage.reset();
    }
    gcSetWorkEveryAllocationForTesting(gc, GCAllocationWork::Budgeted);
    gcSetSliceItemLimitForTesting(gc, 0);
  });
}

}  // namespace
}  // namespace qz
