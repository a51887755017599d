// The tab-stop query of line composition: a block's stops relative to the line's start, and the default stops
// every 48 pixels from the block's origin once the pen is past them all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/text/engine/TabStopQuery.h"

namespace qz::textengine::api {
namespace {

constexpr int32_t px(double p) { return int32_t(p * 2048 + 0.5); }

struct TabRow {
  const char* name;
  std::vector<TabStopSpec> stops;
  double lineOffset;
  double pen;  // pixels from the line's start
  double distance;
  int32_t kind;
};

class TabStopQueryTest : public ::testing::TestWithParam<TabRow> {};

TEST_P(TabStopQueryTest, AnswersTheNextStopAfterThePen) {
  const TabRow& r = GetParam();
  TabStopAnswer a = nextTabStop(r.stops, r.lineOffset, px(r.pen));
  EXPECT_EQ(a.distance, px(r.distance));
  EXPECT_EQ(a.kind, r.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TabStopQueryTest,
    ::testing::Values(
        TabRow{"defaultFromZero", {}, 0, 10, 48, 1},
        // A pen exactly on a default stop goes to the next one.
        TabRow{"defaultOnAStop", {}, 0, 48, 96, 1},
        // Default stops are counted from the block's origin, not the line's start.
        TabRow{"defaultWithOffset", {}, 30, 10, 18, 1},
        TabRow{"stopRelativeToLine", {{0, 40, nullptr}}, 30, 5, 10, 1},
        // The stop 10 pixels into the line is behind a pen at 12: the default stops take over.
        TabRow{"pastTheLastStop", {{0, 40, nullptr}}, 30, 12, 18, 1},
        TabRow{"centerKind", {{1, 100, nullptr}}, 0, 0, 100, 2},
        TabRow{"endKind", {{2, 100, nullptr}}, 0, 0, 100, 4},
        TabRow{"firstStopPastThePen", {{0, 10, nullptr}, {2, 10, nullptr}, {1, 20, nullptr}}, 0, 10, 20, 2},
        TabRow{"equalPositionsFirstWins", {{2, 30, nullptr}, {1, 30, nullptr}}, 0, 0, 30, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TabStopQueryDecimalTest, ADecimalStopHandsOnItsToken) {
  // The token is not read here beyond its length; a null token has none.
  std::vector<TabStopSpec> stops{{3, 64, nullptr}};
  TabStopAnswer a = nextTabStop(stops, 0, 0);
  EXPECT_EQ(a.kind, 3);
  EXPECT_EQ(a.distance, px(64));
  EXPECT_EQ(a.tokenLength, 0);
}

}  // namespace
}  // namespace qz::textengine::api
