// The board's own area lists read by the recogniser: strokes written on an application board (its stroke-area
// manager grouping them) are sent after every stroke, and each list sent reads as the digits written so far.
#include "app/handwriting/HandwritingFixture.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/recogniser/MessageJson.h"
#include "app/recogniser/Recogniser.h"

namespace qz::handwriting_test {
namespace {

using Stroke = std::vector<std::pair<double, double>>;

// Points along an arc of the ellipse around (cx, cy), from angle a to b (degrees, clockwise on screen).
void arcTo(Stroke& s, double cx, double cy, double rx, double ry, double a, double b) {
  double step = b > a ? 6 : -6;
  for (double t = a; step > 0 ? t <= b : t >= b; t += step)
    s.push_back({std::round(cx + rx * std::cos(t * M_PI / 180)), std::round(cy + ry * std::sin(t * M_PI / 180))});
}

// A child's 1, 2 and 7 (its bar last), in board coordinates, and a minus before them.
std::vector<Stroke> childsWriting() {
  std::vector<Stroke> strokes;
  strokes.push_back({{250, 400}, {275, 401}, {300, 402}, {322, 403}});
  strokes.push_back({{380, 330}, {392, 318}, {404, 306}, {416, 294}, {418, 330}, {419, 380}, {420, 430}, {420, 480}});
  Stroke two;
  arcTo(two, 520, 345, 45, 45, 200, 380);
  for (auto p : Stroke{{555, 380}, {530, 410}, {505, 440}, {480, 475}, {520, 476}, {560, 477}, {590, 478}}) two.push_back(p);
  strokes.push_back(two);
  strokes.push_back({{640, 300}, {680, 300}, {720, 300}, {740, 302}, {725, 340}, {708, 380}, {692, 420}, {680, 470}});
  strokes.push_back({{690, 390}, {710, 390}, {735, 390}});
  return strokes;
}

// One area list as the recogniser's C++ reads it, stroke by stroke.
std::vector<recogniser::Area> areasOf(Script& s, ScriptValue list) {
  std::vector<recogniser::Area> out;
  uint32_t n = uint32_t(s.number(s.get(list, "length")));
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue record = s.cx.at(list, i);
    ScriptValue strokes = s.cx.at(record, 0);
    recogniser::Area a;
    uint32_t k = uint32_t(s.number(s.get(strokes, "length")));
    for (uint32_t j = 0; j < k; ++j) {
      ScriptValue stroke = s.cx.at(strokes, j);
      std::vector<double> xy(uint32_t(s.number(s.get(stroke, "length"))));
      for (uint32_t p = 0; p < xy.size(); ++p) xy[p] = s.number(s.cx.at(stroke, p));
      a.strokes.push_back(std::move(xy));
    }
    a.left = s.number(s.cx.at(record, 1));
    a.top = s.number(s.cx.at(record, 2));
    a.right = s.number(s.cx.at(record, 3));
    a.bottom = s.number(s.cx.at(record, 4));
    out.push_back(std::move(a));
  }
  return out;
}

TEST_F(HandwritingTest, EveryListTheBoardSendsReadsAsTheNumberWrittenSoFar) {
  recogniser::Recogniser r;
  std::ifstream model(recogniser::defaultModelPath(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(model)), {});
  ASSERT_TRUE(r.loadModel(bytes.data(), bytes.size()));
  std::vector<std::string> answers;
  entered([&](Script& s) {
    ScriptValue b = s.cx.box(board());
    board().enablePainting();
    ScriptValue channel = s.get(view(s), "mMainToWorker");
    for (const Stroke& stroke : childsWriting()) {
      s.mouse(b, "mouseDown", stroke[0].first, stroke[0].second);
      for (size_t i = 1; i < stroke.size(); ++i) s.mouse(b, "mouseMove", stroke[i].first, stroke[i].second);
      s.mouse(b, "mouseUp", stroke.back().first, stroke.back().second);
      while (s.cx.toInt(s.get(channel, "messageAvailable")) != 0)
        answers.push_back(recogniser::answerJson(r.recognise(areasOf(s, s.call(channel, "receive")))));
    }
  });
  const std::vector<std::string> expected = {
      "[10,-1,-1,-1,-1,-1,-1,0,-1]",  // a dash alone is no number
      "[0,1,-1,-1,-1,-1,-1,1,-1]",   "[0,1,2,-1,-1,-1,-1,1,-1]", "[0,1,2,7,-1,-1,-1,1,-1]",
      "[0,1,2,7,-1,-1,-1,1,-1]",  // the 7's bar joins the 7
  };
  EXPECT_EQ(answers, expected);
}

}  // namespace
}  // namespace qz::handwriting_test
