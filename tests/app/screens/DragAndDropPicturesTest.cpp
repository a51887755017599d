// The drag-and-drop screen with a task faded in, on the design screen and a letterboxed one: written as PNG to look
// at and read back by netpbm; the back button stays in the visible area's top-left corner, the row and the cards at
// their design places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "DragAndDropRun.h"
#include "app/DragAndDropOperand.h"

namespace qz {
namespace {

using namespace abc_app;

struct Frame {
  int w = 0, h = 0;
  std::string rgb;
  uint32_t at(int x, int y) const {
    size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    return uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 | uint8_t(rgb[i + 2]);
  }
};

bool readPng(const std::string& path, Frame& f) {
  FILE* p = popen(("pngtopnm '" + path + "' 2>/dev/null").c_str(), "r");
  if (!p) return false;
  int maxval = 0;
  bool ok = std::fscanf(p, "P6 %d %d %d", &f.w, &f.h, &maxval) == 3;
  std::fgetc(p);
  f.rgb.assign(size_t(f.w) * size_t(f.h) * 3, '\0');
  f.rgb.resize(std::fread(f.rgb.data(), 1, f.rgb.size(), p));
  pclose(p);
  return ok && f.rgb.size() == size_t(f.w) * size_t(f.h) * 3;
}

TEST(DragAndDropPicturesTest, TheScreenOnTheDesignScreenAndALetterboxedOne) {
  for (auto [width, height] : {std::pair{1280, 800}, std::pair{1731, 800}}) {
    AppRun run(AppRun::Options{.width = width, .height = height});
    ASSERT_TRUE(run.launched());
    // The first operand hidden, so the row shows a question mark, a minus and two numbers.
    ASSERT_TRUE(installDragAndDrop(run, as::GameEngine::MODE_REMAKE_220_SUBTRACT_10)) << run.lastError();
    uint32_t buttonColour = 0;
    ASSERT_TRUE(run.enter([&](AotBody& cx, ScriptObject* root) {
      as::Main main(root);
      main.mMainView().deactivate();
      main.mDragAndDropView().activate(4);
      buttonColour = as::AppSettingsClass::of(cx).DESIGN_BUTTON_COLOR();
    }));
    run.tick(60);
    std::string name = "dragdrop-" + std::to_string(width) + "x" + std::to_string(height);
    std::string path = run.writeFrame(name);
    ASSERT_FALSE(path.empty());
    Frame f;
    ASSERT_TRUE(readPng(path, f));
    ASSERT_EQ(f.w, width);
    ASSERT_EQ(f.h, height);
    double scale = std::min(width / 1280.0, height / 800.0);
    double left = -(width - 1280 * scale) / 2 / scale, top = -(height - 800 * scale) / 2 / scale;
    auto pixel = [&](double x, double y) {
      float sx = 0, sy = 0;
      run.screenPoint(x, y, sx, sy);
      return f.at(int(sx), int(sy));
    };
    // The back button's face 25 design units inside the visible corner.
    EXPECT_EQ(pixel(left + 25, top + 25), buttonColour) << name;
    // Card 1's face (its colour) left of its number, card 10's likewise; the question card's pale face.
    EXPECT_EQ(pixel(15 + 30, 345 + 60), 0xFF7B6Bu) << name;
    EXPECT_EQ(pixel(1061 + 25, 567 + 60), 0xF5935Au) << name;
    EXPECT_EQ(pixel(240 + 30, 50 + 100), 0xFFF3C4u) << name;
  }
}

}  // namespace
}  // namespace qz
