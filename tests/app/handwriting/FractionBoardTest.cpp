// The fraction boards: each paints and sends its own area list, leaves the task display where it is, and erases
// only its own strokes.
#include "HandwritingFixture.h"

#include "app/FractionBoard.h"
#include "app/FractionRAM.h"

namespace qz::handwriting_test {
namespace {

class FractionBoardTest : public HandwritingTest {
 protected:
  void SetUp() override {
    HandwritingTest::SetUp();
    entered([&](Script& s) {
      for (ScriptObject*& b : fractions_) {
        auto board = abc_app::as::FractionBoard::make(s.cx, abc_app::as::Main(run_->root()), this->board().mGameView());
        s.call(objectToValue(run_->root()), "addChild", {s.cx.box(board)});
        b = board.raw();
      }
    });
  }
  abc_app::as::FractionBoard fraction(int i) const { return abc_app::as::FractionBoard(fractions_[i]); }
  size_t areaCount(Script& s, ScriptObject* list) { return size_t(s.number(s.get(s.cx.box(list), "length"))); }
  void write(Script& s, ScriptValue target, double x, double y, double toX, double toY) {
    s.mouse(target, "mouseDown", x, y);
    s.mouse(target, "mouseMove", (x + toX) / 2, (y + toY) / 2);
    s.mouse(target, "mouseMove", toX, toY);
    s.mouse(target, "mouseUp", toX, toY);
  }
  ScriptObject* fractions_[2] = {};
};

TEST_F(FractionBoardTest, EachBoardSendsAndErasesOnlyItsOwnStrokes) {
  entered([&](Script& s) {
    board().enablePainting();
    write(s, s.cx.box(board()), 200, 300, 200, 360);
    ASSERT_EQ(received(s).size(), 1u);
    fraction(0).enablePainting();
    fraction(1).enablePainting();
    // Far to the right on a fraction board: sent, but the task display is not told.
    write(s, s.cx.box(fraction(0)), 1200, 300, 1200, 360);
    write(s, s.cx.box(fraction(1)), 600, 300, 600, 360);
    write(s, s.cx.box(fraction(1)), 700, 300, 700, 360);
    auto messages = received(s);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], (std::vector<std::vector<double>>{{1200, 300, 1200, 330, 1200, 360}}));
    EXPECT_EQ(messages[2].size(), 2u);
    EXPECT_EQ(reportedX(s), (std::vector<double>{200}));
    // A clear-all sweep on the second fraction board empties it alone.
    int before = resetButtonCalls(s);
    write(s, s.cx.box(fraction(1)), 100, 500, 1000, 500);
    EXPECT_TRUE(received(s).empty());
    EXPECT_EQ(areaCount(s, fraction(1).mFractionRAM().mAreas()), 0u);
    EXPECT_EQ(areaCount(s, fraction(0).mFractionRAM().mAreas()), 1u);
    EXPECT_EQ(areaCount(s, ram().mAreas()), 1u);
    EXPECT_EQ(resetButtonCalls(s) - before, 1);
    ScriptValue data = s.cx.box(static_cast<ScriptObject*>(fraction(1).mImgBoardBitmapData()));
    auto* px = dynamic_cast<UIntVectorObject*>(valueObject(s.call(data, "getVector", {s.get(data, "rect")})));
    for (uint32_t i = 0; i < px->getLength(); ++i) ASSERT_EQ(px->at(i), 0u);
    bool mainPainted = false;
    for (uint32_t c : pixels(s)) mainPainted |= c != 0;
    EXPECT_TRUE(mainPainted);
  });
}

// A fraction board holds the pixels of its paint layer only from its first opening: most tasks open none. Cleared
// while hidden it lets them go (its keep-alive timer then paints nothing) and opens again as fresh as the first
// time, under the same Bitmap in the same place.
TEST_F(FractionBoardTest, PixelsFromItsFirstOpeningUntilAClearWhileHidden) {
  entered([&](Script& s) {
    abc_app::as::FractionBoard board = fraction(0);
    ScriptValue self = s.cx.box(board), layer = s.cx.box(static_cast<ScriptObject*>(board.mImgBoard()));
    EXPECT_EQ(board.mImgBoardBitmapData(), nullptr);
    EXPECT_EQ(s.get(layer, "bitmapData"), kNullObjectValue);
    for (int round = 0; round < 2; ++round) {
      board.enablePainting();
      ScriptValue data = s.get(layer, "bitmapData");
      ASSERT_EQ(valueObject(data), static_cast<ScriptObject*>(board.mImgBoardBitmapData())) << round;
      EXPECT_EQ(s.number(s.get(data, "width")), kBoardW);
      EXPECT_EQ(s.number(s.get(data, "height")), kBoardH);
      EXPECT_EQ(s.get(data, "transparent"), s.cx.box(true));
      EXPECT_EQ(s.get(layer, "smoothing"), s.cx.box(false));
      EXPECT_EQ(s.number(s.call(self, "getChildIndex", {layer})), 1);
      auto* px = dynamic_cast<UIntVectorObject*>(valueObject(s.call(data, "getVector", {s.get(data, "rect")})));
      for (uint32_t i = 0; i < px->getLength(); ++i) ASSERT_EQ(px->at(i), 0u) << round;
      write(s, self, 600, 300, 600, 360);
      px = dynamic_cast<UIntVectorObject*>(valueObject(s.call(data, "getVector", {s.get(data, "rect")})));
      bool painted = false;
      for (uint32_t i = 0; i < px->getLength(); ++i) painted |= px->at(i) != 0;
      EXPECT_TRUE(painted) << round;
      // Closed and cleared, as a graded answer's boards are.
      board.disablePainting();
      s.set(self, "visible", s.cx.box(false));
      board.resetBoard();
      EXPECT_EQ(board.mImgBoardBitmapData(), nullptr) << round;
      EXPECT_EQ(s.get(layer, "bitmapData"), kNullObjectValue) << round;
      s.call(self, "onKeepAlive", {kNullObjectValue});
      EXPECT_EQ(board.mImgBoardBitmapData(), nullptr) << round;
      s.set(self, "visible", s.cx.box(true));
    }
    // Cleared while shown, the board keeps its pixels and empties them.
    board.enablePainting();
    ScriptObject* shown = board.mImgBoardBitmapData();
    write(s, self, 600, 300, 600, 360);
    board.resetBoard();
    EXPECT_EQ(static_cast<ScriptObject*>(board.mImgBoardBitmapData()), shown);
    ScriptValue data = s.cx.box(shown);
    auto* px = dynamic_cast<UIntVectorObject*>(valueObject(s.call(data, "getVector", {s.get(data, "rect")})));
    for (uint32_t i = 0; i < px->getLength(); ++i) ASSERT_EQ(px->at(i), 0u);
  });
}

}  // namespace
}  // namespace qz::handwriting_test
