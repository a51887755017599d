// The board's own area lists read by the recogniser: strokes written on an application board (its stroke-area
// manager grouping them) are sent after every stroke, and each list sent reads as the digits written so far.
#include "app/handwriting/HandwritingFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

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

// The ways children write each digit, as strokes in a box 1 tall (y down, x from 0 to about 1).
using Shape = std::vector<Stroke>;

Stroke arcOf(double cx, double cy, double rx, double ry, double a0, double a1, int n) {
  Stroke s;
  for (int i = 0; i <= n; ++i) {
    const double a = (a0 + (a1 - a0) * i / n) * M_PI / 180;
    s.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return s;
}
Stroke join(std::initializer_list<Stroke> pieces) {
  Stroke s;
  for (const Stroke& p : pieces) s.insert(s.end(), p.begin(), p.end());
  return s;
}
// The shape gone over once more, a little off: the child writing the digit again to make it clearer.
Shape goneOver(Shape s) {
  const size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    Stroke again = s[i];
    for (auto& p : again) p = {p.first + 0.03, p.second + 0.015};
    s.push_back(again);
  }
  return s;
}
// The shape's first stroke written in two, the pen lifted halfway.
Shape penLifted(Shape s) {
  Stroke first = s[0];
  const size_t k = first.size() / 2;
  s[0] = Stroke(first.begin(), first.begin() + std::ptrdiff_t(k) + 1);
  s.insert(s.begin() + 1, Stroke(first.begin() + std::ptrdiff_t(k), first.end()));
  return s;
}

const std::map<std::string, Shape>& ways() {
  static const std::map<std::string, Shape> table = [] {
    std::map<std::string, Shape> w;
    w["1"] = {{{0.5, 0}, {0.48, 1}}};
    w["1 flag"] = {{{0.2, 0.28}, {0.52, 0}, {0.5, 1}}};
    w["1 long flag"] = {{{0.05, 0.42}, {0.55, 0}, {0.52, 1}}};
    w["1 flag, foot"] = {{{0.2, 0.28}, {0.52, 0}, {0.5, 1}}, {{0.2, 1}, {0.82, 1}}};
    w["1 flag and foot in one"] = {{{0.2, 0.28}, {0.52, 0}, {0.5, 1}, {0.2, 1}, {0.82, 1}}};
    // The flag curving over from the left into the top of the stem.
    w["1 curved flag"] = {join({arcOf(0.3, 0.3, 0.25, 0.3, 180, 300, 6), {{0.52, 0}, {0.5, 1}}})};
    w["1 round flag"] = {join({arcOf(0.52, 0.32, 0.32, 0.32, 180, 270, 8), {{0.5, 1}}})};
    // A long upstroke from the left into the top of the stem, and a short serif there.
    w["1 long upstroke"] = {{{0, 0.5}, {0.6, 0}, {0.6, 1}}};
    w["1 serif top"] = {{{0.35, 0.08}, {0.55, 0}, {0.55, 1}}};
    // A flag arching over the top into the stem, like a cane's handle.
    w["1 arch into stem"] = {join({arcOf(0.42, 0.22, 0.22, 0.22, 200, 355, 10), {{0.64, 0.3}, {0.62, 1}}})};
    w["7"] = {{{0.05, 0.02}, {0.92, 0.02}, {0.4, 1}}};
    w["7 bar rising"] = {{{0.05, 0.16}, {0.92, 0}, {0.4, 1}}};
    w["7 narrow"] = {{{0.2, 0.02}, {0.8, 0.02}, {0.45, 1}}};
    w["7 narrow, round corner"] = {join({{{0.2, 0.04}, {0.6, 0}}, arcOf(0.6, 0.18, 0.18, 0.18, -90, 0, 4), {{0.55, 1}}})};
    w["7 crossbar"] = {{{0.05, 0.02}, {0.92, 0.02}, {0.4, 1}}, {{0.35, 0.52}, {0.9, 0.52}}};
    w["7 short crossbar"] = {{{0.05, 0.02}, {0.92, 0.02}, {0.4, 1}}, {{0.5, 0.5}, {0.8, 0.5}}};
    w["7 serif, crossbar"] = {{{0.05, 0.18}, {0.08, 0.02}, {0.92, 0.02}, {0.45, 1}}, {{0.38, 0.5}, {0.9, 0.5}}};
    w["7 bar, then stem"] = {{{0.05, 0.02}, {0.92, 0.02}}, {{0.92, 0.02}, {0.4, 1}}};
    w["4 open"] = {{{0.18, 0}, {0.1, 0.62}, {0.92, 0.62}}, {{0.7, 0.05}, {0.7, 1}}};
    w["4 open, short stem"] = {{{0.18, 0}, {0.1, 0.62}, {0.92, 0.62}}, {{0.7, 0.3}, {0.7, 1}}};
    w["4 closed in one"] = {{{0.65, 1}, {0.65, 0}, {0.05, 0.66}, {0.95, 0.66}}};
    w["4 closed in two"] = {{{0.62, 0}, {0.05, 0.66}, {0.95, 0.66}}, {{0.66, 0.15}, {0.66, 1}}};
    w["9 straight tail"] = {join({arcOf(0.5, 0.28, 0.38, 0.28, 0, -360, 30), {{0.88, 0.28}, {0.86, 1}}})};
    w["9 curved tail"] = {join({arcOf(0.5, 0.28, 0.38, 0.28, 0, -360, 30), {{0.88, 0.5}},
                                 arcOf(0.55, 0.7, 0.33, 0.3, 0, 130, 8)})};
    w["9 ring, then stem"] = {arcOf(0.5, 0.28, 0.38, 0.28, 10, -360, 30), {{0.88, 0.15}, {0.86, 1}}};
    w["9 ring from the top"] = {join({arcOf(0.5, 0.28, 0.38, 0.28, -90, 270, 30), {{0.88, 0.28}, {0.86, 1}}})};
    w["2"] = {join({arcOf(0.5, 0.3, 0.4, 0.3, 200, 400, 18), {{0.08, 1}, {0.95, 1}}})};
    w["2 loop"] = {join({arcOf(0.48, 0.3, 0.4, 0.3, 190, 380, 16), {{0.2, 0.85}},
                         arcOf(0.15, 0.9, 0.1, 0.08, -30, -390, 12), {{0.95, 1}}})};
    w["2 curly foot"] = {join({arcOf(0.45, 0.3, 0.4, 0.3, 190, 400, 18), {{0.1, 0.95}},
                               arcOf(0.25, 0.92, 0.12, 0.08, 180, 360, 6), {{0.95, 1}}})};
    w["2 flat top"] = {{{0.1, 0.05}, {0.9, 0.05}, {0.1, 1}, {0.95, 1}}};
    w["2 base apart"] = {join({arcOf(0.5, 0.3, 0.4, 0.3, 200, 400, 16), {{0.08, 1}}}), {{0.08, 1}, {0.95, 1}}};
    w["0"] = {arcOf(0.5, 0.5, 0.42, 0.5, -90, 270, 36)};
    w["0 overlapping"] = {arcOf(0.5, 0.5, 0.4, 0.5, -80, 310, 40)};
    w["0 open"] = {arcOf(0.5, 0.5, 0.4, 0.5, -60, 250, 34)};
    w["0 narrow"] = {arcOf(0.5, 0.5, 0.22, 0.5, -90, 270, 36)};
    w["3"] = {join({arcOf(0.45, 0.25, 0.38, 0.25, 200, 450, 18), arcOf(0.45, 0.73, 0.42, 0.27, -90, 160, 18)})};
    w["5"] = {join({{{0.2, 0.02}, {0.15, 0.45}}, arcOf(0.48, 0.68, 0.4, 0.32, -120, 150, 20)}), {{0.2, 0.02}, {0.88, 0}}};
    w["6"] = {join({{{0.75, 0}, {0.45, 0.12}, {0.2, 0.35}}, arcOf(0.5, 0.7, 0.36, 0.28, 180, -175, 30)})};
    Stroke eight;
    for (int i = 0; i <= 48; ++i) eight.push_back({0.5 + 0.4 * std::sin(2 * i * M_PI / 24), 0.5 - 0.5 * std::cos(i * M_PI / 24)});
    w["8"] = {eight};
    for (const char* d : {"0", "1", "2", "3", "6", "7", "8", "9 straight tail", "4 closed in one"})
      w[std::string(d) + " gone over"] = goneOver(w[d]);
    for (const char* d : {"0", "7 crossbar", "4 open", "5", "2"}) w[std::string(d) + " pen lifted"] = penLifted(w[d]);
    return w;
  }();
  return table;
}

// How the pen moves: a point every `step` board units, drifting slowly by up to `wobble` and shaking by up to
// `tremor` (a child writing slowly and carefully), each point on a grid of `grid` units (whole pixels on a screen
// that reports them so).
struct Pen {
  double step = 4, wobble = 0, tremor = 0, grid = 0.1;
};
constexpr Pen kBrisk{}, kSlow{1, 2.5, 1}, kVerySlow{1, 4, 1.5}, kSlowAndSmall{0.7, 1, 0.6, 1};

// One sign of an answer: its way of writing and its box on the board.
struct Placed {
  std::string way;
  double x, y, w, h;
};

// The sign's strokes as board points along the pen's path.
std::vector<Stroke> penPath(const Placed& at, const Pen& pen, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  auto shake = [&] {  // -1 to 1, the same on every build
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 23) - 1;
  };
  std::vector<Stroke> out;
  for (const Stroke& unit : ways().at(at.way)) {
    Stroke path;
    double along = 0;
    const double phase = 3 * shake();
    for (size_t i = 0; i < unit.size(); ++i) {
      const double x = at.x + unit[i].first * at.w, y = at.y + unit[i].second * at.h;
      if (path.empty()) {
        path.push_back({x, y});
        continue;
      }
      const double x0 = at.x + unit[i - 1].first * at.w, y0 = at.y + unit[i - 1].second * at.h;
      const int n = std::max(1, int(std::hypot(x - x0, y - y0) / pen.step));
      for (int k = 1; k <= n; ++k) {
        const double u = double(k) / n, px = x0 + (x - x0) * u, py = y0 + (y - y0) * u;
        along += std::hypot(x - x0, y - y0) / n;
        path.push_back({px + pen.wobble * std::sin(along / 23 + phase) + pen.tremor * shake(),
                        py + pen.wobble * std::sin(along / 29 - phase) + pen.tremor * shake()});
      }
    }
    Stroke onGrid;
    for (auto& p : path) {
      p = {std::round(p.first / pen.grid) * pen.grid, std::round(p.second / pen.grid) * pen.grid};
      if (onGrid.empty() || p != onGrid.back()) onGrid.push_back(p);
    }
    out.push_back(onGrid);
  }
  return out;
}

// Signs side by side from (300, 300), each `w` x `h`, `gap` apart.
std::vector<Placed> inARow(std::initializer_list<const char*> signs, double gap = 40, double w = 80, double h = 120) {
  std::vector<Placed> out;
  double x = 300;
  for (const char* sign : signs) {
    out.push_back({sign, x, 300, w, h});
    x += w + gap;
  }
  return out;
}

// Each way a child writes a digit, and two-digit answers with a gap, close together and run into each other,
// written on the board stroke by stroke as the touches arrive; the last list the board sends reads as the
// number. Slow, shaking writing and a digit gone over again were refused as too much ink; a 0 written in two
// halves was read as two signs.
TEST_F(HandwritingTest, ChildrensWaysOfWritingDigitsReadAsTheNumberWritten) {
  recogniser::Recogniser r;
  std::ifstream model(recogniser::defaultModelPath(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(model)), {});
  ASSERT_TRUE(r.loadModel(bytes.data(), bytes.size()));
  struct Row {
    std::vector<Placed> signs;
    Pen pen;
    std::string number;  // empty: the digit its first way names; a "?" after it: or no number
    uint32_t shake = 1;  // which shaking of the pen
  };
  std::vector<Row> rows;
  // Every way alone, brisk and slow; each digit is the first character of its way's name.
  for (const auto& [way, shape] : ways())
    for (Pen pen : {kBrisk, kSlow}) rows.push_back({inARow({way.c_str()}), pen, way == "2 flat top" ? "2?" : ""});
  for (const char* way : {"1 flag", "7 crossbar", "4 open", "4 closed in one", "9 straight tail", "9 curved tail",
                          "2", "2 loop", "0", "3", "5", "6", "8"})
    rows.push_back({inARow({way}), kVerySlow, ""});
  // Small ones: a whole digit under 50 units tall.
  for (const char* way : {"0", "1 flag", "2 loop", "4 open", "7 crossbar", "9 curved tail", "8 gone over"})
    rows.push_back({inARow({way}, 40, 30, 45), kBrisk, ""});
  // Small and slow on whole pixels: a 2 whose diagonal, stood upright, and base make it look like a 1 with flag and
  // foot (shakes 25 and 70 of the 2 with its base apart read as 1), and such a 1 that looks like a 2 (one in ten
  // of the 1s with flag and foot in one stroke read as 2, among them the shakes below).
  for (const char* way : {"2 base apart", "2", "1 flag, foot", "1 flag"})
    for (uint32_t shake : {1u, 2u, 3u, 4u, 5u, 6u, 25u, 70u})
      rows.push_back({inARow({way}, 40, 40, 60), kSlowAndSmall, "", shake});
  for (uint32_t shake : {1u, 2u, 10u, 11u, 14u, 18u})
    rows.push_back({inARow({"1 flag and foot in one"}, 40, 40, 60), kSlowAndSmall, "", shake});
  for (uint32_t shake : {1u, 6u, 17u, 47u})
    rows.push_back({inARow({"1 flag and foot in one"}, 40, 60, 90), kSlowAndSmall, "", shake});
  // Small and slow on whole pixels, a 1 with a curved flag comes nearest a 7 by the templates and a 7 whose bar rises
  // nearest a 1: the 1 was read as 7 in 4 of 200 shakings at 60 units and 3 of 200 at 75 (those below), the 7 as 1
  // in 23, 22, 11 and 7 of 200 at 60, 75, 90 and 120 units.
  for (uint32_t shake : {1u, 40u, 46u, 93u, 97u})
    rows.push_back({inARow({"1 curved flag"}, 40, 40, 60), kSlowAndSmall, "", shake});
  for (uint32_t shake : {1u, 89u, 100u, 186u})
    rows.push_back({inARow({"1 curved flag"}, 40, 50, 75), kSlowAndSmall, "", shake});
  for (auto [w, h, shakes] : std::initializer_list<std::tuple<double, double, std::vector<uint32_t>>>{
           {40, 60, {29, 31, 33}}, {50, 75, {28, 29}}, {60, 90, {26, 33}}, {80, 120, {12, 43}}})
    for (uint32_t shake : shakes) rows.push_back({inARow({"7 bar rising"}, 40, w, h), kSlowAndSmall, "", shake});
  // The two sides of that boundary where they come closest: a flag bowed into the top of the stem, and a 7 whose bar
  // is as short as a long flag but runs along the top.
  for (const char* way : {"1 round flag", "7 narrow"})
    for (uint32_t shake : {1u, 2u, 3u})
      for (double h : {60.0, 75.0}) rows.push_back({inARow({way}, 40, h * 2 / 3, h), kSlowAndSmall, "", shake});
  // Small and slow on whole pixels the pen moves in unit steps, and the upright ones alone are steep: the slope of a
  // 7's stem was measured as none, so a narrow 7 with a round corner, not stood upright, kept a top as narrow as a
  // flag's and read as 1 (10 of 4500 shakings at 60 to 90 units, among them these), and a 1 whose flag arches into
  // its stem, nearest a 7, kept its top too wide to be the 1 (these shakes).
  for (auto [way, w, h, shakes] : std::initializer_list<std::tuple<const char*, double, double, std::vector<uint32_t>>>{
           {"7 narrow, round corner", 40, 60, {1, 627, 721, 814}},
           {"7 narrow, round corner", 50, 75, {1, 214, 1178, 1363}},
           {"1 arch into stem", 40, 60, {1, 81, 98}},
           {"1 arch into stem", 50, 75, {1, 469}}})
    for (uint32_t shake : shakes) rows.push_back({inARow({way}, 40, w, h), kSlowAndSmall, "", shake});
  // Small and slow on whole pixels a 1 whose upstroke runs long from the left, or whose serif is short, came nearest a
  // 4, its upstroke standing for the 4's diagonal (in 13 of 3000 and 2 of 3000 shakings at 60 to 90 units, these
  // among them): the 1 starts where the 4 turns into its bar.
  for (auto [way, w, h, shakes] : std::initializer_list<std::tuple<const char*, double, double, std::vector<uint32_t>>>{
           {"1 long upstroke", 40, 60, {1, 195, 282, 334, 366}},
           {"1 long upstroke", 50, 75, {1, 602, 692, 919}},
           {"1 long upstroke", 60, 90, {788}},
           {"1 serif top", 40, 60, {1, 389, 976}}})
    for (uint32_t shake : shakes) rows.push_back({inARow({way}, 40, w, h), kSlowAndSmall, "", shake});
  // A 2 with a flat top, sharp as a Z: read as 2 or refused as the letter it may be, never as another digit (the
  // rule above read it as 1 at first; shake 231 at 60 units came nearest a 7).
  for (double h : {60.0, 90.0, 120.0})
    for (uint32_t shake : {1u, 3u, 32u, 40u, 41u, 48u, 231u})
      rows.push_back({inARow({"2 flat top"}, 40, h * 2 / 3, h), kSlowAndSmall, "2?", shake});
  // Two digits far apart, a little apart, and their boxes run into each other (one area).
  for (double gap : {160.0, 40.0, 8.0, -4.0}) {
    rows.push_back({inARow({"1 flag", "2"}, gap), kBrisk, "12"});
    rows.push_back({inARow({"4 open", "2 loop"}, gap), kBrisk, "42"});
    rows.push_back({inARow({"1 flag, foot", "7 crossbar"}, gap), kBrisk, "17"});
    rows.push_back({inARow({"9 straight tail", "0"}, gap), kBrisk, "90"});
    rows.push_back({inARow({"7 crossbar", "4 closed in one"}, gap), kBrisk, "74"});
    rows.push_back({inARow({"2 curly foot", "9 curved tail"}, gap), kBrisk, "29"});
  }
  rows.push_back({inARow({"4 open", "9 curved tail"}), kSlow, "49"});
  rows.push_back({inARow({"7 crossbar", "0 gone over"}), kSlow, "70"});
  // A small 0 after a tall digit, standing on the line, and a small 0 first.
  for (double k : {0.6, 0.4}) {
    rows.push_back({{{"1 flag", 300, 300, 80, 120}, {"0", 420, 420 - 120 * k, 80 * k, 120 * k}}, kBrisk, "10"});
    rows.push_back({{{"3", 300, 300, 80, 120}, {"0", 420, 360 - 60 * k, 80 * k, 120 * k}}, kBrisk, "30"});
  }
  for (Row& row : rows) {
    std::string number = row.number.empty() ? row.signs[0].way.substr(0, 1) : row.number, name;
    // "2?": the 2, or no number at all.
    const bool orNone = !number.empty() && number.back() == '?';
    if (orNone) number.pop_back();
    for (const Placed& p : row.signs) name += (name.empty() ? "" : " | ") + p.way;
    char how[96];
    std::snprintf(how, sizeof how, " (%.0f tall, a point every %.1f, shaking %.1f, shake %u)", row.signs[0].h,
                  row.pen.step, row.pen.tremor, row.shake);
    name += how;
    SCOPED_TRACE(name);
    std::string last;
    entered([&](Script& s) {
      board().resetBoard();
      board().enablePainting();
      ScriptValue b = s.cx.box(board());
      ScriptValue channel = s.get(view(s), "mMainToWorker");
      uint32_t seed = row.shake;
      for (const Placed& sign : row.signs)
        for (const Stroke& stroke : penPath(sign, row.pen, seed++)) {
          s.mouse(b, "mouseDown", stroke[0].first, stroke[0].second);
          for (size_t i = 1; i < stroke.size(); ++i) s.mouse(b, "mouseMove", stroke[i].first, stroke[i].second);
          s.mouse(b, "mouseUp", stroke.back().first, stroke.back().second);
          while (s.cx.toInt(s.get(channel, "messageAvailable")) != 0)
            last = recogniser::answerJson(r.recognise(areasOf(s, s.call(channel, "receive"))));
        }
    });
    std::string expected = "[0";
    for (size_t i = 0; i < 6; ++i) expected += "," + std::to_string(i < number.size() ? number[i] - '0' : -1);
    expected += ",0,-1]";
    if (orNone && last == recogniser::answerJson(recogniser::notANumber())) continue;
    EXPECT_EQ(last, expected);
    if (const char* dir = std::getenv("QZ_TEST_OUTPUT_DIR"); dir && *dir) {
      tick(1);
      static int n = 0;
      run_->writeFrame("ways-" + std::to_string(n++));
    }
  }
}

}  // namespace
}  // namespace qz::handwriting_test
