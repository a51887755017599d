// The stage view's geometry: view points to stage pixels through the
// screen scale and the layer's fit, and the full-screen mapping of a
// source rectangle shown in the window with the frame it gives the view.

#include <gtest/gtest.h>

#include "host/ios/StageGeometry.h"

namespace qz::host {
namespace {

FullScreenState fullScreen(int32_t w, int32_t h, double windowW, double windowH) {
  FullScreenState s;
  s.fullScreen = true;
  s.xmin = 0, s.xmax = w, s.ymin = 0, s.ymax = h;
  s.keyWindow = {windowW, windowH};
  return s;
}

TEST(StageGeometryTest, PointsBecomeStagePixelsThroughTheScaleAndTheFit) {
  struct Row {
    const char* name;
    double screenScale;
    ViewSize content, bounds;
    ViewPoint in, out;
  } rows[] = {
      {"one to one", 1, {320, 240}, {320, 240}, {10, 20}, {10, 20}},
      // The layer's size is the content's: on a two-pixel screen it holds twice the points in pixels.
      {"a two-pixel screen", 2, {320, 240}, {320, 240}, {10, 20}, {20, 40}},
      {"content shown at half its size", 1, {640, 480}, {320, 240}, {10, 20}, {20, 40}},
      {"stretched on one axis", 1, {100, 100}, {200, 100}, {50, 50}, {25, 50}},
      {"no content yet", 1, {0, 0}, {320, 240}, {7, 9}, {7, 9}},
  };
  for (const Row& r : rows) {
    StageGeometry g(r.screenScale);
    g.setContentSize(r.content);
    g.setBounds(r.bounds);
    const ViewPoint p = g.scaledPoint(r.in, FullScreenState{});
    EXPECT_FLOAT_EQ(p.x, r.out.x) << r.name;
    EXPECT_FLOAT_EQ(p.y, r.out.y) << r.name;
  }
}

TEST(StageGeometryTest, AFullScreenSourceRectangleScalesPointsToTheWindow) {
  StageGeometry g(2);
  // 480 x 320 shown in a 480 x 320 point window on a two-pixel screen: 960 x 640 pixels.
  FullScreenState s = fullScreen(480, 320, 480, 320);
  ViewPoint p = g.convertPointToPlayerPoint({300, 101}, s);
  EXPECT_FLOAT_EQ(p.x, 150);
  EXPECT_FLOAT_EQ(p.y, 50) << "rounded to the nearest even pixel: 50.5 gives 50";
  struct Row {
    const char* name;
    FullScreenState state;
    float x, y;
  } unchanged[] = {
      {"not full screen", [&] { auto t = s; t.fullScreen = false; return t; }(), 300, 101},
      {"no source rectangle", [&] { auto t = s; t.xmin = 0x7FFFFFF; return t; }(), 300, 101},
      {"the stage scales itself", [&] { auto t = s; t.gpuScaling = true; return t; }(), 300, 101},
  };
  for (const Row& r : unchanged) {
    p = g.convertPointToPlayerPoint({300, 101}, r.state);
    EXPECT_FLOAT_EQ(p.x, r.x) << r.name;
    EXPECT_FLOAT_EQ(p.y, r.y) << r.name;
  }
  // The smaller of the two ratios counts; a landscape status bar turns the window.
  FullScreenState wide = fullScreen(400, 100, 800, 400);
  p = StageGeometry(1).convertPointToPlayerPoint({100, 100}, wide);
  EXPECT_FLOAT_EQ(p.x, 50);
  wide.landscapeStatusBar = true;  // 400 x 800: the ratio is 1
  p = StageGeometry(1).convertPointToPlayerPoint({100, 100}, wide);
  EXPECT_FLOAT_EQ(p.x, 100);
}

TEST(StageGeometryTest, TheFullScreenFrameKeepsTheSourcesAspectCentred) {
  struct Row {
    const char* name;
    FullScreenState state;
    double systemVersion;
    ViewRect out;
  } rows[] = {
      // 4:3 in 1024 x 600: narrowed to 800 wide, centred.
      {"narrower source", fullScreen(400, 300, 1024, 600), 12, {112, 0, 800, 600}},
      // 2:1 in 600 x 600: 300 high, centred.
      {"wider source", fullScreen(200, 100, 600, 600), 12, {0, 150, 600, 300}},
      {"older system, landscape: the other axis",
       [] { auto t = fullScreen(400, 300, 1024, 600); t.landscapeStatusBar = true; return t; }(), 7,
       {0, 112, 1024, 800}},
      {"no source rectangle", [] { auto t = fullScreen(400, 300, 1024, 600); t.xmin = 0x7FFFFFF; return t; }(), 12,
       {0, 0, 1024, 600}},
  };
  for (const Row& r : rows) {
    const ViewRect base{0, 0, r.state.keyWindow.width, r.state.keyWindow.height};
    const ViewRect f = StageGeometry::fullScreenRect(base, true, r.state, r.systemVersion);
    EXPECT_DOUBLE_EQ(f.x, r.out.x) << r.name;
    EXPECT_DOUBLE_EQ(f.y, r.out.y) << r.name;
    EXPECT_DOUBLE_EQ(f.width, r.out.width) << r.name;
    EXPECT_DOUBLE_EQ(f.height, r.out.height) << r.name;
  }
  const FullScreenState s = fullScreen(400, 300, 1024, 600);
  const ViewRect f = StageGeometry::fullScreenRect({0, 0, 1024, 600}, false, s, 12);
  EXPECT_DOUBLE_EQ(f.width, 1024) << "a view not in full screen keeps the base";
}

}  // namespace
}  // namespace qz::host
