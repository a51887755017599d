// A board on the running application's screen: painted from a replay of a child's strokes and written out as PNG
// (the digits 1, 2 and 7, a 5 crossed out, each area under its faint highlight), and written on through the host's
// pointer on three screen shapes.
#include "HandwritingFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "display/list/MainStage.h"
#include "host/ios/AppController.h"
#include "host/ios/StageSurface.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/DisplaySurface.h"

namespace qz::handwriting_test {
namespace {

using Stroke = std::vector<std::pair<double, double>>;

// Points along an arc of the ellipse around (cx, cy), from angle a to b (degrees, clockwise on screen), every 6 deg.
void arc(Stroke& s, double cx, double cy, double rx, double ry, double a, double b) {
  double step = b > a ? 6 : -6;
  for (double t = a; step > 0 ? t <= b : t >= b; t += step) {
    s.push_back({std::round(cx + rx * std::cos(t * M_PI / 180)), std::round(cy + ry * std::sin(t * M_PI / 180))});
  }
}

// Board coordinates: the board lies at (-100, -100), so design point (x, y) is board point (x + 100, y + 100).
std::vector<Stroke> replay() {
  std::vector<Stroke> strokes;
  strokes.push_back({{380, 330}, {392, 318}, {404, 306}, {416, 294}, {418, 330}, {419, 380}, {420, 430}, {420, 480}});
  Stroke two;
  arc(two, 520, 345, 45, 45, 200, 380);
  for (auto p : Stroke{{555, 380}, {530, 410}, {505, 440}, {480, 475}, {520, 476}, {560, 477}, {590, 478}}) {
    two.push_back(p);
  }
  strokes.push_back(two);
  strokes.push_back({{640, 300}, {680, 300}, {720, 300}, {740, 302}, {725, 340}, {708, 380}, {692, 420}, {680, 470}});
  strokes.push_back({{690, 390}, {710, 390}, {735, 390}});  // the 7's bar
  Stroke five{{880, 300}, {840, 300}, {836, 340}, {833, 370}};
  arc(five, 858, 415, 42, 48, 240, 450);
  strokes.push_back(five);
  strokes.push_back({{826, 270}, {850, 330}, {870, 400}, {900, 500}});  // crossing the 5 out
  return strokes;
}

struct Picture {
  int w = 0, h = 0;
  std::string rgb;
  uint32_t at(int x, int y) const {
    size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    return uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 | uint8_t(rgb[i + 2]);
  }
};

// The PNG as netpbm reads it.
Picture readPng(const std::string& path) {
  Picture r;
  FILE* p = popen(("pngtopnm '" + path + "' 2>/dev/null").c_str(), "r");
  int maxval = 0;
  if (p && std::fscanf(p, "P6 %d %d %d", &r.w, &r.h, &maxval) == 3 && maxval == 255) {
    std::fgetc(p);
    r.rgb.resize(size_t(r.w) * size_t(r.h) * 3);
    r.rgb.resize(std::fread(r.rgb.data(), 1, r.rgb.size(), p));
  }
  if (p) pclose(p);
  return r;
}

TEST_F(HandwritingTest, ReplayedStrokesArePaintedOnTheScreen) {
  run_->tick(2);
  Picture before = readPng(run_->writeFrame("handwriting-board-empty"));
  ASSERT_EQ(before.w, 1280);
  size_t sent = 0;
  entered([&](Script& s) {
    ScriptValue b = s.cx.box(board());
    s.set(b, "x", s.num(-100));
    s.set(b, "y", s.num(-100));
    board().enablePainting();
    for (const Stroke& stroke : replay()) {
      s.mouse(b, "mouseDown", stroke[0].first, stroke[0].second);
      for (size_t i = 1; i < stroke.size(); ++i) s.mouse(b, "mouseMove", stroke[i].first, stroke[i].second);
      s.mouse(b, "mouseUp", stroke.back().first, stroke.back().second);
    }
    auto messages = received(s);
    sent = messages.size();
    ASSERT_FALSE(messages.empty());
    // 1, 2 and 7 (the bar joined the 7) remain, left to right.
    EXPECT_EQ(messages.back().size(), 3u);
  });
  EXPECT_EQ(sent, 6u) << "every stroke sends the list, the crossing-out the shortened one";
  run_->tick(2);
  std::string path = run_->writeFrame("handwriting-board-replay");
  Picture after = readPng(path);
  ASSERT_EQ(after.w, 1280) << path;
  // Ink on the 1's stem, none left where the 5 was, the ground untouched far from the writing.
  auto inked = [&](int x, int y) { return after.at(x, y) != before.at(x, y); };
  EXPECT_TRUE(inked(319, 330));
  EXPECT_FALSE(inked(740, 200));
  EXPECT_FALSE(inked(800, 315));
  EXPECT_FALSE(inked(100, 700));
}

// A stroke written through the host's pointer repaints, frame by frame, only around the dabs it adds, and a frame
// without input paints and presents nothing; clearing the board repaints only where ink was. Each frame is the
// one a whole repaint paints.
TEST_F(HandwritingTest, StrokesRepaintOnlyAroundTheirDabs) {
  entered([&](Script& s) {
    ScriptValue b = s.cx.box(board());
    s.set(b, "x", s.num(-100));
    s.set(b, "y", s.num(-100));
    board().enablePainting();
  });
  run_->tick(2);
  DisplayContext& context = run_->controller().mainStage()->displayContext();
  auto* screen = static_cast<SoftwareScreenSurface*>(context.surface());
  ASSERT_NE(screen, nullptr);
  const int64_t whole = int64_t(run_->controller().surface().width()) * run_->controller().surface().height();
  auto presentedBy = [&](const std::function<void()>& step) {
    const int64_t before = screen->pixelsPresented();
    step();
    return screen->pixelsPresented() - before;
  };
  // The frame as shown, then as a whole repaint of the same tree paints it.
  auto matchesWholeRepaint = [&] {
    const StageSurface& shown = run_->controller().surface();
    std::vector<uint32_t> frame(shown.pixels(), shown.pixels() + size_t(shown.width()) * size_t(shown.height()));
    run_->controller().mainStage()->playerStage().invalidateAll();
    context.renderFrame();
    return std::equal(frame.begin(), frame.end(), shown.pixels());
  };
  EXPECT_EQ(presentedBy([&] { run_->tick(1); }), 0) << "an idle frame";
  float x = 0, y = 0;
  run_->screenPoint(600, 380, x, y);
  run_->controller().pointerDown(x, y);
  EXPECT_LT(presentedBy([&] { run_->tick(1); }), whole / 100);
  for (int i = 1; i <= 12; ++i) {
    run_->screenPoint(600 + 4 * i, 380 + 12 * i, x, y);
    run_->controller().pointerMove(x, y);
    const int64_t presented = presentedBy([&] { run_->tick(1); });
    EXPECT_GT(presented, 0) << i;
    EXPECT_LT(presented, whole / 100) << i;
  }
  EXPECT_TRUE(matchesWholeRepaint());
  run_->controller().pointerUp(x, y);
  run_->tick(2);
  EXPECT_EQ(presentedBy([&] { run_->tick(1); }), 0) << "an idle frame after the stroke";
  entered([&](Script&) { board().resetBoard(); });
  const int64_t cleared = presentedBy([&] { run_->tick(1); });
  EXPECT_GT(cleared, 0);
  EXPECT_LT(cleared, whole / 20);
  EXPECT_TRUE(matchesWholeRepaint());
}

// The host's pointer reaches the board placed as the exercise screen places it: board points are design points
// moved by 100, on the design screen and on letterboxed ones, where the replayed writing is also written out.
class ScreenShapeTest : public HandwritingTest, public ::testing::WithParamInterface<std::pair<int, int>> {
 protected:
  AppRun::Options runOptions() const override {
    AppRun::Options o;
    o.width = GetParam().first;
    o.height = GetParam().second;
    return o;
  }
};

TEST_P(ScreenShapeTest, HostPointerStrokesArriveInBoardCoordinates) {
  entered([&](Script& s) {
    ScriptValue b = s.cx.box(board());
    s.set(b, "x", s.num(-100));
    s.set(b, "y", s.num(-100));
    board().enablePainting();
  });
  float x = 0, y = 0;
  run_->screenPoint(1000, 550, x, y);
  run_->controller().pointerDown(x, y);
  run_->tick(1);
  run_->screenPoint(1000, 590, x, y);
  run_->controller().pointerMove(x, y);
  run_->tick(1);
  run_->screenPoint(1020, 630, x, y);
  run_->controller().pointerMove(x, y);
  run_->tick(1);
  run_->controller().pointerUp(x, y);
  run_->tick(1);
  entered([&](Script& s) {
    auto messages = received(s);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].size(), 1u);
    // Screen pixels round to design points within a pixel of the scale.
    std::vector<double> want{1100, 650, 1100, 690, 1120, 730};
    ASSERT_EQ(messages[0][0].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(messages[0][0][i], want[i], 1.0) << i;
    ScriptValue b = s.cx.box(board());
    for (const Stroke& stroke : replay()) {
      s.mouse(b, "mouseDown", stroke[0].first, stroke[0].second);
      for (size_t i = 1; i < stroke.size(); ++i) s.mouse(b, "mouseMove", stroke[i].first, stroke[i].second);
      s.mouse(b, "mouseUp", stroke.back().first, stroke.back().second);
    }
  });
  run_->tick(2);
  std::string name = "handwriting-board-" + std::to_string(GetParam().first) + "x" + std::to_string(GetParam().second);
  EXPECT_FALSE(run_->writeFrame(name).empty());
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenShapeTest,
                         ::testing::Values(std::pair<int, int>{1280, 800}, std::pair<int, int>{1280, 960},
                                           std::pair<int, int>{1731, 800}));

}  // namespace
}  // namespace qz::handwriting_test
