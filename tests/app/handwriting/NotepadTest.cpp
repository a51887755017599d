// The notepad: white dabs every 4 px and one at the touch-down, its reset button shown by the first touch, and a
// reset that clears the strokes but not the pad colour.
#include "HandwritingFixture.h"

#include <algorithm>
#include <utility>

#include "app/Notepad.h"

namespace qz::handwriting_test {
namespace {

class NotepadTest : public HandwritingTest {
 protected:
  void SetUp() override {
    HandwritingTest::SetUp();
    entered([&](Script& s) {
      // Main's exercise screen, as far as the pad reaches: its reset button, hidden.
      ScriptValue view = s.get(objectToValue(run_->root()), "mGameView");
      s.set(s.get(view, "mBtnResetNotepad"), "visible", s.cx.box(false));
      abc_app::as::Notepad pad = abc_app::as::Notepad::make(s.cx, abc_app::as::Main(run_->root()));
      s.call(objectToValue(run_->root()), "addChild", {s.cx.box(pad)});
      pad_ = pad.raw();
    });
  }
  abc_app::as::Notepad pad() const { return abc_app::as::Notepad(pad_); }
  bool buttonVisible(Script& s) {
    return s.cx.toInt(s.get(s.get(s.get(objectToValue(run_->root()), "mGameView"), "mBtnResetNotepad"), "visible"));
  }
  /// The pixels of the background (`mImgBg`) or of the paint layer.
  enum class Layer { Background, Paint };
  std::vector<uint32_t> layer(Script& s, Layer which) {
    ScriptValue bitmap =
        s.cx.box(static_cast<ScriptObject*>(which == Layer::Background ? pad().mImgBg() : pad().mImgBoard()));
    ScriptValue data = s.get(bitmap, "bitmapData");
    auto* v = dynamic_cast<UIntVectorObject*>(valueObject(s.call(data, "getVector", {s.get(data, "rect")})));
    std::vector<uint32_t> out(v->getLength());
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = v->at(i);
    return out;
  }
  ScriptObject* pad_ = nullptr;
};

constexpr int kPadW = 1880, kPadH = 1000;

TEST_F(NotepadTest, TouchesAndMovesPaintWhiteDabsEveryFourPixels) {
  struct Row {
    const char* what;
    std::vector<std::pair<double, double>> touches;  // down, then moves
    std::vector<std::pair<int, int>> centres;
  };
  const Row rows[] = {
      {"a tap: one dab", {{200, 200}}, {{200, 200}}},
      {"12 px right: +4, +8 and the end", {{200, 200}, {212, 200}}, {{200, 200}, {204, 200}, {208, 200}, {212, 200}}},
      {"diagonal 8 px: y-major", {{300, 300}, {308, 308}}, {{300, 300}, {304, 304}, {308, 308}}},
      {"within 5 px of the edge: nothing", {{3, 500}, {3, 520}}, {}},
  };
  for (const Row& row : rows) {
    entered([&](Script& s) {
      pad().resetBoard();
      pad().enablePainting();
      ScriptValue p = s.cx.box(pad());
      s.mouse(p, "mouseDown", row.touches[0].first, row.touches[0].second);
      for (size_t i = 1; i < row.touches.size(); ++i) {
        s.mouse(p, "mouseMove", row.touches[i].first, row.touches[i].second);
      }
      s.mouse(p, "mouseUp", row.touches.back().first, row.touches.back().second);
      std::vector<uint32_t> px = layer(s, Layer::Paint);
      int stray = 0, missing = 0;
      for (int y = 0; y < kPadH; ++y) {
        for (int x = 0; x < kPadW; ++x) {
          uint32_t c = px[size_t(y) * kPadW + size_t(x)];
          int nearest = 1 << 30;
          for (auto [cx, cy] : row.centres) nearest = std::min(nearest, (x - cx) * (x - cx) + (y - cy) * (y - cy));
          if (c != 0 && nearest >= 25) ++stray;
          if (c == 0 && nearest <= 13) ++missing;
          // White, within the rounding of premultiplied storage.
          if (c >> 24 >= 128) {
            ASSERT_GE(std::min({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}), 253u) << row.what;
          }
        }
      }
      EXPECT_EQ(stray, 0) << row.what;
      EXPECT_EQ(missing, 0) << row.what;
      EXPECT_TRUE(pad().mSomethingPainted()) << row.what;
      pad().disablePainting();
    });
  }
  // The first touch shows the pad's reset button; a reset clears the strokes and the flag, not the pad colour.
  entered([&](Script& s) {
    EXPECT_TRUE(buttonVisible(s));
    pad().resetBoard();
    EXPECT_FALSE(pad().mSomethingPainted());
    for (uint32_t c : layer(s, Layer::Paint)) ASSERT_EQ(c, 0u);
    uint32_t ground = 0xFF000000u | abc_app::as::AppSettingsClass::of(s.cx).DESIGN_NOTEPAD_BG_COLOR();
    std::vector<uint32_t> bg = layer(s, Layer::Background);
    ASSERT_EQ(bg.size(), size_t(kPadW) * kPadH);
    EXPECT_EQ(bg[0], ground);
    EXPECT_EQ(bg[size_t(500) * kPadW + 200], ground);
  });
}

// The pad's colour and paint layer have pixels only from the pad's first showing (15 MB that a child who never
// opens it does not need), the colour at the background's full size; cleared while hidden, both let them go and
// the pad shows again as the first time.
TEST_F(NotepadTest, PixelsFromTheFirstShowingUntilAClearWhileHidden) {
  entered([&](Script& s) {
    ScriptValue self = s.cx.box(pad()), ground = s.cx.box(static_cast<ScriptObject*>(pad().mImgBg()));
    ScriptValue paint = s.cx.box(static_cast<ScriptObject*>(pad().mImgBoard()));
    EXPECT_EQ(s.get(ground, "bitmapData"), kNullObjectValue);
    EXPECT_EQ(s.get(paint, "bitmapData"), kNullObjectValue);
    uint32_t colour = 0xFF000000u | abc_app::as::AppSettingsClass::of(s.cx).DESIGN_NOTEPAD_BG_COLOR();
    for (int round = 0; round < 2; ++round) {
      pad().enablePainting();
      EXPECT_EQ(s.get(ground, "smoothing"), s.cx.box(true)) << round;
      EXPECT_EQ(s.get(paint, "smoothing"), s.cx.box(false)) << round;
      EXPECT_EQ(s.number(s.call(self, "getChildIndex", {ground})), 0);
      EXPECT_EQ(s.number(s.call(self, "getChildIndex", {paint})), 1);
      std::vector<uint32_t> bg = layer(s, Layer::Background), px = layer(s, Layer::Paint);
      ASSERT_EQ(bg.size(), size_t(kPadW) * kPadH) << round;
      ASSERT_EQ(px.size(), size_t(kPadW) * kPadH) << round;
      EXPECT_EQ(std::count(bg.begin(), bg.end(), colour), std::ptrdiff_t(bg.size())) << round;
      EXPECT_EQ(std::count(px.begin(), px.end(), 0u), std::ptrdiff_t(px.size())) << round;
      s.mouse(self, "mouseDown", 200, 200);
      s.mouse(self, "mouseUp", 200, 200);
      EXPECT_TRUE(pad().mSomethingPainted());
      pad().disablePainting();
      s.set(self, "visible", s.cx.box(false));
      pad().resetBoard();
      EXPECT_FALSE(pad().mSomethingPainted());
      EXPECT_EQ(s.get(ground, "bitmapData"), kNullObjectValue) << round;
      EXPECT_EQ(s.get(paint, "bitmapData"), kNullObjectValue) << round;
      s.set(self, "visible", s.cx.box(true));
    }
  });
}

}  // namespace
}  // namespace qz::handwriting_test
