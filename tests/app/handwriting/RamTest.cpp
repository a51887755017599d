// The stroke-area manager: strokes join the area they start in or run into, linked areas merge into the one of
// the smaller index, areas are kept left to right, and the crossing-out and clear-all gestures.
#include "HandwritingFixture.h"

#include <set>
#include <utility>

namespace qz::handwriting_test {
namespace {

using Points = std::vector<std::pair<double, double>>;

// A digit "0" of 40 x 60 whose padded box is (x - 12, 88) to (x + 52, 172).
Points zeroAt(double x) { return {{x, 100}, {x + 40, 100}, {x + 40, 160}, {x, 160}, {x, 100}}; }

std::vector<double> flat(const Points& p) {
  std::vector<double> out;
  for (auto [x, y] : p) {
    out.push_back(x);
    out.push_back(y);
  }
  return out;
}

class RamTest : public HandwritingTest {
 protected:
  /// One stroke through the manager as the board hands it over; saveNewArea's answer.
  bool stroke(const Points& p) {
    auto r = ram();
    r.startNewVector(p[0].first, p[0].second);
    for (size_t i = 1; i < p.size(); ++i) r.updateVector(p[i].first, p[i].second);
    return r.saveNewArea();
  }
  struct Area {
    double left, top, right, bottom;
    uint32_t sprite;
    std::vector<std::vector<double>> strokes;
  };
  std::vector<Area> areas(Script& s) {
    std::vector<Area> out;
    ScriptValue list = s.cx.box(static_cast<ScriptObject*>(ram().mAreas()));
    uint32_t n = uint32_t(s.number(s.get(list, "length")));
    for (uint32_t i = 0; i < n; ++i) {
      ScriptValue a = s.cx.at(list, i);
      Area area{s.number(s.cx.at(a, 1)), s.number(s.cx.at(a, 2)), s.number(s.cx.at(a, 3)), s.number(s.cx.at(a, 4)),
                uint32_t(s.number(s.cx.at(a, 5))), {}};
      ScriptValue strokes = s.cx.at(a, 0);
      uint32_t k = uint32_t(s.number(s.get(strokes, "length")));
      for (uint32_t j = 0; j < k; ++j) {
        ScriptValue st = s.cx.at(strokes, j);
        std::vector<double> pts;
        uint32_t m = uint32_t(s.number(s.get(st, "length")));
        for (uint32_t p = 0; p < m; ++p) pts.push_back(s.number(s.cx.at(st, p)));
        area.strokes.push_back(pts);
      }
      out.push_back(area);
    }
    return out;
  }
  int highlights(Script& s) { return int(s.number(s.get(s.cx.box(ram()), "numChildren"))); }
};

TEST_F(RamTest, StrokesJoinAndMergeInIndexOrder) {
  const Points a = zeroAt(100), b = zeroAt(300);
  struct Row {
    const char* what;
    Points stroke;
    // The areas afterwards, left to right, as the strokes they hold: 'a', 'b' for the digits, 'n' for the new stroke.
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"starts inside A's padded box", {{95, 92}, {120, 140}}, {"an", "b"}},
      {"starts in empty space, runs into A", {{210, 130}, {200, 130}, {145, 130}, {130, 130}}, {"an", "b"}},
      {"runs from A into B", {{120, 130}, {220, 130}, {310, 130}}, {"abn"}},
      {"runs from B into A", {{310, 130}, {220, 130}, {120, 130}}, {"abn"}},
      {"empty space, right of both", {{600, 100}, {600, 160}}, {"a", "b", "n"}},
      {"empty space, left of both: sorted first", {{30, 100}, {30, 160}}, {"n", "a", "b"}},
  };
  for (const Row& row : rows) {
    entered([&](Script& s) {
      board().resetBoard();
      ASSERT_TRUE(stroke(a));
      ASSERT_TRUE(stroke(b));
      EXPECT_TRUE(stroke(row.stroke)) << row.what;
      std::vector<Area> got = areas(s);
      ASSERT_EQ(got.size(), row.expected.size()) << row.what;
      for (size_t i = 0; i < got.size(); ++i) {
        std::vector<std::vector<double>> want;
        for (char c : row.expected[i]) want.push_back(flat(c == 'a' ? a : c == 'b' ? b : row.stroke));
        EXPECT_EQ(got[i].strokes, want) << row.what << ", area " << i;
        if (i > 0) {
          EXPECT_LE(got[i - 1].left, got[i].left) << row.what;
        }
      }
    });
  }
  // The saved box is the union of the strokes' boxes widened by 12.
  entered([&](Script& s) {
    board().resetBoard();
    stroke(a);
    stroke({{95, 92}, {120, 190}});
    std::vector<Area> got = areas(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ((std::vector<double>{got[0].left, got[0].top, got[0].right, got[0].bottom}),
              (std::vector<double>{83, 80, 152, 202}));
  });
}

TEST_F(RamTest, CrossingOutAndClearingAll) {
  const Points a = zeroAt(100), b = zeroAt(200), c = zeroAt(500);
  struct Row {
    const char* what;
    std::vector<Points> digits;
    Points gesture;
    bool sent;
    size_t areasLeft;
    int emptied;  // reset-button and wrong-answer calls
  };
  const Row rows[] = {
      {"a diagonal over A, left third to right third, above to below", {a, c}, {{95, 70}, {120, 130}, {150, 190}},
       true, 1, 0},
      {"a vertical through A's middle third is a stroke of A", {a, c}, {{120, 60}, {120, 130}, {120, 200}}, true, 2, 0},
      {"crossing out the only digit empties the board", {a}, {{95, 70}, {120, 130}, {150, 190}}, false, 0, 1},
      {"touching two digits merges them", {a, b, c}, {{95, 70}, {120, 130}, {220, 130}, {230, 190}}, true, 2, 0},
      {"wider than 800 clears all", {a, c}, {{100, 400}, {950, 400}}, false, 0, 1},
      {"from left of all to right of all after touching one", {a, b}, {{60, 130}, {120, 130}, {260, 130}}, false, 0, 1},
      {"a tap changes nothing", {a, c}, {{700, 700}}, false, 2, 0},
  };
  for (const Row& row : rows) {
    entered([&](Script& s) {
      board().resetBoard();
      for (const Points& d : row.digits) ASSERT_TRUE(stroke(d));
      int before = resetButtonCalls(s), hidden = hideCalls(s);
      EXPECT_EQ(stroke(row.gesture), row.sent) << row.what;
      EXPECT_EQ(areas(s).size(), row.areasLeft) << row.what;
      EXPECT_EQ(resetButtonCalls(s) - before, row.emptied) << row.what;
      EXPECT_EQ(hideCalls(s) - hidden, row.emptied) << row.what;
    });
  }
}

// A crossing-out that ends over a neighbour erases the crossed digit and the stroke, also where the stroke runs
// above and below the neighbour, and leaves the neighbour's own ink.
TEST_F(RamTest, CrossingOutNextToANeighbourTrimsAroundIt) {
  entered([&](Script& s) {
    ScriptValue b = s.cx.box(board());
    board().enablePainting();
    auto write = [&](const Points& p) {
      s.mouse(b, "mouseDown", p[0].first, p[0].second);
      for (size_t i = 1; i < p.size(); ++i) s.mouse(b, "mouseMove", p[i].first, p[i].second);
      s.mouse(b, "mouseUp", p.back().first, p.back().second);
    };
    write(zeroAt(100));                    // a 0 from 100 to 140
    write({{175, 100}, {175, 160}});       // a 1 to its right
    (void)received(s);
    write({{95, 70}, {120, 130}, {170, 190}});  // ends below the 1, inside its columns
    auto messages = received(s);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (std::vector<std::vector<double>>{{175, 100, 175, 160}}));
    std::vector<uint32_t> px = pixels(s);
    int outside = 0;
    for (int y = 0; y < kBoardH; ++y) {
      for (int x = 0; x < kBoardW; ++x) {
        // The 1's box (163 .. 187 by 88 .. 172) stays out of every erase.
        bool inOne = x >= 163 && x <= 187 && y >= 88 && y <= 172;
        if (px[size_t(y) * kBoardW + size_t(x)] != 0 && !inOne) ++outside;
      }
    }
    EXPECT_EQ(outside, 0) << "ink of the crossed digit or of the stroke is left";
    EXPECT_NE(px[size_t(130) * kBoardW + 175], 0u) << "the neighbour's own ink is gone";
  });
  EXPECT_NE(run_->log().find("SPECIAL CLEAR"), std::string::npos);
}

// Highlights: one pooled sprite per area while at most 8 exist, none above; a pool place still in use is never
// handed to another area.
TEST_F(RamTest, HighlightsComeFromAPoolOfEightAndAreNeverShared) {
  entered([&](Script& s) {
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(stroke(zeroAt(20 + 120 * i)));
    EXPECT_EQ(highlights(s), 8);
    // Cross out the fourth digit (pool place 3); the next place in turn (0) is still used by the first digit.
    ASSERT_TRUE(stroke({{375, 70}, {400, 130}, {430, 190}}));
    EXPECT_EQ(highlights(s), 7);
    ASSERT_TRUE(stroke(zeroAt(1000)));
    std::set<uint32_t> places;
    for (const auto& area : areas(s)) places.insert(area.sprite);
    EXPECT_EQ(places.size(), 8u);
    EXPECT_EQ(places.count(999), 0u);
    EXPECT_EQ(highlights(s), 8);
    // A ninth area: no highlights at all.
    ASSERT_TRUE(stroke(zeroAt(1150)));
    EXPECT_EQ(areas(s).size(), 9u);
    EXPECT_EQ(highlights(s), 0);
    // Back to 8 by a crossing-out: highlights return only for areas saved afterwards.
    ASSERT_TRUE(stroke({{1145, 70}, {1170, 130}, {1200, 190}}));
    EXPECT_EQ(highlights(s), 0);
    ASSERT_TRUE(stroke({{1010, 110}, {1030, 150}}));
    EXPECT_EQ(highlights(s), 1);
  });
}

}  // namespace
}  // namespace qz::handwriting_test
