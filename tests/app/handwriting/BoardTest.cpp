// The handwriting board: dabs and their interpolation, stroke points handed to the manager, the area list sent
// once per accepted stroke, the task display told how far right a stroke has reached, and the keep-alive timer.
#include "HandwritingFixture.h"

#include <cmath>
#include <set>
#include <utility>

namespace qz::handwriting_test {
namespace {

struct Dabs {
  const char* what;
  double fromX, fromY, toX, toY;
  std::vector<std::pair<int, int>> centres;  // where dabs must lie, in order of painting
};

// Every painted pixel lies strictly inside the disc of radius 7 of some expected dab; every pixel within 5 px of
// an expected centre is painted (its alpha is at least 255 - 120 - 25 * 255 / 49 > 0 whatever the noise).
// Colours are read back from premultiplied pixels: the colour bits of faint pixels round off, those of opaque ones
// stay within a few steps of the paint colour.
void expectDabsAt(const std::vector<uint32_t>& px, const std::vector<std::pair<int, int>>& centres, uint32_t color,
                  const char* what) {
  int stray = 0, missing = 0;
  // Plain pointers: unoptimised, the iterators and calls of a walk over the centres at every pixel of the board
  // took a sixth of this file's time.
  const uint32_t* pixel = px.data();
  const std::pair<int, int>* centre = centres.data();
  const size_t count = centres.size();
  for (int y = 0; y < kBoardH; ++y) {
    for (int x = 0; x < kBoardW; ++x) {
      uint32_t p = pixel[size_t(y) * kBoardW + size_t(x)];
      int nearest = 1 << 30;
      for (size_t k = 0; k < count; ++k) {
        const int dx = x - centre[k].first, dy = y - centre[k].second, d = dx * dx + dy * dy;
        if (d < nearest) nearest = d;
      }
      if (p != 0 && nearest >= 49) ++stray;
      if (p == 0 && nearest <= 25) ++missing;
      if (p >> 24 >= 128) {
        for (int shift : {0, 8, 16}) {
          int got = int(p >> shift & 0xFF), want = int(color >> shift & 0xFF);
          ASSERT_LE(std::abs(got - want), 2) << what << " at " << x << "," << y;
        }
      }
    }
  }
  EXPECT_EQ(stray, 0) << what << ": painted where no dab belongs";
  EXPECT_EQ(missing, 0) << what << ": an expected dab is missing";
}

TEST_F(HandwritingTest, MovesPaintDabsEveryFivePixelsAlongTheMainAxis) {
  const Dabs rows[] = {
      {"5 px along x: the dab at the event point only", 100, 100, 105, 100, {{105, 100}}},
      {"6 px along x: one dab 5 px on, one at the event point", 100, 100, 106, 100, {{105, 100}, {106, 100}}},
      {"20 px diagonal: y-major steps", 100, 100, 120, 120, {{105, 105}, {110, 110}, {115, 115}, {120, 120}}},
      {"x-major to the left, y following", 200, 200, 180, 208, {{195, 202}, {190, 204}, {185, 206}, {180, 208}}},
      {"y-major upwards, x following", 300, 300, 304, 280, {{301, 295}, {302, 290}, {303, 285}, {304, 280}}},
      {"within 7 px of the edge: no dab, the point still counts", 4, 500, 4, 520, {}},
      {"half-pixel points, as on a scaled screen: dabs on the pixel", 600.5, 400.5, 600.5, 410.5,
       {{600, 405}, {600, 410}}},
      {"half-pixel interpolation steps", 700, 700, 701, 710, {{700, 705}, {701, 710}}},
  };
  for (const Dabs& row : rows) {
    entered([&](Script& s) {
      board().resetBoard();
      board().enablePainting();
      ScriptValue b = s.cx.box(board());
      s.mouse(b, "mouseDown", row.fromX, row.fromY);
      s.mouse(b, "mouseMove", row.toX, row.toY);
      s.mouse(b, "mouseMove", row.toX, row.toY);  // the same point again: nothing
      expectDabsAt(pixels(s), row.centres, abc_app::as::AppSettingsClass::of(s.cx).DESIGN_RAM_PAINT_COLOR(), row.what);
      s.mouse(b, "mouseUp", row.toX, row.toY);
      // The manager got the touch-down and the one accepted move, not the repeated point.
      auto messages = received(s);
      ASSERT_EQ(messages.size(), 1u) << row.what;
      EXPECT_EQ(messages[0], (std::vector<std::vector<double>>{{row.fromX, row.fromY, row.toX, row.toY}})) << row.what;
      board().disablePainting();
    });
  }
}

TEST_F(HandwritingTest, StrokesAreSentWholeOncePerTouchUpAndTapsNotAtAll) {
  entered([&](Script& s) {
    ScriptValue b = s.cx.box(board());
    board().enablePainting();
    // A tap: nothing painted, nothing sent.
    s.mouse(b, "mouseDown", 400, 400);
    s.mouse(b, "mouseUp", 400, 400);
    EXPECT_TRUE(received(s).empty());
    for (uint32_t p : pixels(s)) ASSERT_EQ(p, 0u);
    // A stroke that goes right, back left and right again; the touch-up bubbles to the stage, whose listener
    // finds the stroke already ended.
    s.mouse(b, "mouseDown", 400, 400);
    for (auto [x, y] : std::vector<std::pair<double, double>>{{410, 404}, {430, 410}, {420, 440}, {440, 450}}) {
      s.mouse(b, "mouseMove", x, y);
    }
    s.mouse(b, "mouseUp", 440, 450);
    EXPECT_EQ(reportedX(s), (std::vector<double>{410, 430, 440}));
    auto first = received(s);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (std::vector<std::vector<double>>{{400, 400, 410, 404, 430, 410, 420, 440, 440, 450}}));
    // A second digit to the right: the whole list again, left to right; the largest x starts afresh.
    s.mouse(b, "mouseDown", 600, 400);
    s.mouse(b, "mouseMove", 560, 420);
    s.mouse(b, "mouseMove", 580, 440);
    s.mouse(b, "mouseOut", 580, 440);
    EXPECT_EQ(reportedX(s), (std::vector<double>{410, 430, 440, 560, 580}));
    auto second = received(s);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(second[0].size(), 2u);
    EXPECT_EQ(second[0][1], (std::vector<double>{600, 400, 560, 420, 580, 440}));
    // Painting off: events do nothing.
    board().disablePainting();
    std::vector<uint32_t> before = pixels(s);
    s.mouse(b, "mouseDown", 800, 400);
    s.mouse(b, "mouseMove", 850, 400);
    s.mouse(b, "mouseUp", 850, 400);
    EXPECT_TRUE(received(s).empty());
    EXPECT_EQ(pixels(s), before);
  });
}

TEST_F(HandwritingTest, OverpaintingNeverLowersAlpha) {
  entered([&](Script& s) {
    ScriptValue b = s.cx.box(board());
    board().enablePainting();
    s.mouse(b, "mouseDown", 300, 300);
    s.mouse(b, "mouseMove", 360, 300);
    s.mouse(b, "mouseUp", 360, 300);
    std::vector<uint32_t> once = pixels(s);
    for (int pass = 0; pass < 3; ++pass) {
      s.mouse(b, "mouseDown", 300, 302);
      s.mouse(b, "mouseMove", 360, 298);
      s.mouse(b, "mouseUp", 360, 298);
    }
    std::vector<uint32_t> more = pixels(s);
    for (size_t i = 0; i < once.size(); ++i) ASSERT_GE(more[i] >> 24, once[i] >> 24) << i;
  });
}

// A stroke cut off by disablePainting leaves no points and no empty area behind: the next stroke starts at its own
// touch-down.
TEST_F(HandwritingTest, StrokeCutByDisablePaintingIsDropped) {
  entered([&](Script& s) {
    ScriptValue b = s.cx.box(board());
    board().enablePainting();
    s.mouse(b, "mouseDown", 300, 300);
    s.mouse(b, "mouseMove", 320, 330);
    board().disablePainting();
    board().enablePainting();
    s.mouse(b, "mouseDown", 700, 300);
    s.mouse(b, "mouseMove", 710, 340);
    s.mouse(b, "mouseUp", 710, 340);
    auto messages = received(s);
    ASSERT_EQ(messages.size(), 1u);
    // Nor the area the cut stroke opened: the list holds the new stroke's area alone.
    EXPECT_EQ(messages[0], (std::vector<std::vector<double>>{{700, 300, 710, 340}}));
    // A cut stroke whose successor is a tap outside every area saves nothing and sends nothing.
    s.mouse(b, "mouseDown", 1000, 700);
    s.mouse(b, "mouseMove", 1010, 720);
    board().disablePainting();
    board().enablePainting();
    s.mouse(b, "mouseDown", 1200, 100);
    s.mouse(b, "mouseUp", 1200, 100);
    EXPECT_TRUE(received(s).empty());
  });
}

// The keep-alive square: brush 1 at the keep-alive corner every 500 ms of the virtual clock while the timer runs,
// written over whatever was there; stopped by a touch-down. (Alphas compared: colours come back premultiplied.)
TEST_F(HandwritingTest, KeepAliveRepaintsItsSquareEveryHalfSecond) {
  auto square = [&](Script& s) {
    std::vector<uint32_t> px = pixels(s), out;
    for (int y = 10; y < 25; ++y) {
      for (int x = 10; x < 25; ++x) out.push_back(px[size_t(y) * kBoardW + size_t(x)] >> 24);
    }
    return out;
  };
  std::vector<uint32_t> brush1;
  entered([&](Script& s) {
    ScriptValue brushes = s.cx.box(board().mBrushes());
    auto* v = dynamic_cast<UIntVectorObject*>(valueObject(s.cx.at(brushes, 1)));
    ASSERT_NE(v, nullptr);
    for (uint32_t i = 0; i < v->getLength(); ++i) brush1.push_back(v->at(i) >> 24);
    board().setKeepAliveCoordiantes(10, 10);
    // A dab under the square first: the tick overwrites it without comparing.
    board().enablePainting();
    ScriptValue b = s.cx.box(board());
    s.mouse(b, "mouseDown", 17, 30);
    s.mouse(b, "mouseMove", 17, 17);
    s.mouse(b, "mouseUp", 17, 17);  // starts the timer
    (void)received(s);
  });
  std::vector<uint32_t> painted;
  entered([&](Script& s) { painted = square(s); });
  ASSERT_NE(painted, brush1);
  // 29 frames of 1/60 s: not yet; by the 31st the square is brush 1.
  for (int i = 0; i < 29; ++i) tick(1);
  entered([&](Script& s) { EXPECT_EQ(square(s), painted); });
  for (int i = 0; i < 3; ++i) tick(1);
  entered([&](Script& s) {
    EXPECT_EQ(square(s), brush1);
    // A touch-down stops it: the square cleared stays clear.
    s.mouse(s.cx.box(board()), "mouseDown", 700, 700);
    board().resetPartial(valueObject(s.rect(0, 0, 100, 100)));
  });
  for (int i = 0; i < 70; ++i) tick(1);
  entered([&](Script& s) {
    for (uint32_t p : square(s)) ASSERT_EQ(p, 0u);
  });
}

}  // namespace
}  // namespace qz::handwriting_test
