#include "TrainingShapes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qz::recogniser::train {

namespace {

// A skeleton stroke: control points in a box 0.7 wide and 1 tall (y down);
// a point marked as a corner breaks the spline there.
struct Control {
  double x, y;
  bool corner = false;
};
using Skeleton = std::vector<std::vector<Control>>;

Control C(double x, double y) { return {x, y, true}; }

// The forms. Loops start where most people start them; direction and stroke order do not matter to the features.
const std::vector<Skeleton>& forms(int digit) {
  static const std::vector<Skeleton> table[10] = {
      // 0: an oval; a narrow one that closes with an overlap; one started at the top right.
      {{{{0.35, 0.0}, {0.1, 0.15}, {0.0, 0.5}, {0.1, 0.85}, {0.35, 1.0}, {0.6, 0.85}, {0.7, 0.5}, {0.6, 0.15}, {0.36, 0.0}}},
       {{{0.3, 0.02}, {0.12, 0.2}, {0.08, 0.5}, {0.15, 0.85}, {0.32, 1.0}, {0.5, 0.85}, {0.55, 0.5}, {0.5, 0.15}, {0.3, 0.0}, {0.2, 0.08}}},
       {{{0.6, 0.12}, {0.35, 0.0}, {0.08, 0.2}, {0.02, 0.6}, {0.2, 0.95}, {0.45, 0.98}, {0.66, 0.7}, {0.68, 0.35}, {0.55, 0.08}}}},
      // 1: a stem; a stem with a flag; flag, stem and foot.
      {{{{0.35, 0.0}, {0.35, 1.0}}},
       {{C(0.12, 0.25), C(0.42, 0.0), C(0.42, 1.0)}},
       {{C(0.12, 0.25), C(0.4, 0.0), C(0.4, 1.0)}, {{0.12, 1.0}, {0.68, 1.0}}},
       {{{0.4, 0.0}, {0.4, 1.0}}, {{0.15, 1.0}, {0.65, 1.0}}},
       {{C(0.0, 0.3), C(0.45, 0.0), {0.42, 0.5}, {0.4, 1.0}}}},
      // 2: arc, diagonal and base; a curly one with a loop at the foot.
      {{{{0.05, 0.25}, {0.2, 0.03}, {0.45, 0.0}, {0.63, 0.17}, {0.58, 0.4}, {0.3, 0.7}, C(0.03, 1.0), {0.35, 0.98}, {0.7, 1.0}}},
       {{{0.05, 0.2}, {0.3, 0.0}, {0.6, 0.1}, {0.6, 0.4}, {0.25, 0.8}, {0.1, 0.98}, {0.25, 0.92}, {0.2, 0.85}, {0.3, 0.95}, {0.7, 0.98}}},
       {{{0.02, 0.3}, {0.15, 0.05}, {0.4, 0.0}, {0.62, 0.2}, {0.5, 0.5}, C(0.05, 0.98), C(0.68, 0.96)}},
       {{{0.05, 0.2}, {0.25, 0.02}, {0.5, 0.05}, {0.6, 0.3}, {0.4, 0.6}, C(0.03, 1.0), {0.25, 0.88}, {0.45, 0.98}, {0.7, 0.9}}},
       {{{0.08, 0.12}, {0.3, 0.0}, {0.55, 0.1}, {0.58, 0.35}, {0.35, 0.65}, C(0.02, 1.0), C(0.6, 0.98)}},
       // the base written after a pen lift, as a curve
       {{{0.05, 0.2}, {0.3, 0.0}, {0.6, 0.08}, {0.62, 0.35}, {0.3, 0.7}, {0.02, 0.98}}, {{0.12, 0.88}, {0.35, 1.0}, {0.6, 0.95}, {0.68, 0.82}}}},
      // 3: two bowls; a flat top with a bowl; bowls with a pointed middle.
      {{{{0.05, 0.12}, {0.3, 0.0}, {0.55, 0.08}, {0.6, 0.27}, {0.45, 0.43}, C(0.25, 0.48), {0.52, 0.55}, {0.65, 0.75}, {0.5, 0.95}, {0.25, 1.0}, {0.02, 0.88}}},
       {{C(0.05, 0.0), C(0.62, 0.0), C(0.25, 0.42), {0.5, 0.48}, {0.66, 0.7}, {0.52, 0.94}, {0.22, 1.0}, {0.0, 0.88}}},
       {{{0.0, 0.15}, {0.25, 0.0}, {0.55, 0.05}, {0.6, 0.25}, C(0.3, 0.5), {0.6, 0.62}, {0.62, 0.85}, {0.35, 1.0}, {0.05, 0.92}}}},
      // 4: open diagonal and cross with a stem; a right-angled one; one stroke up the stem, down the diagonal, across.
      {{{C(0.48, 0.0), C(0.0, 0.66), C(0.7, 0.66)}, {{0.52, 0.25}, {0.52, 1.0}}},
       {{C(0.08, 0.0), C(0.04, 0.56), C(0.66, 0.56)}, {{0.55, 0.0}, {0.55, 1.0}}},
       {{C(0.55, 1.0), C(0.55, 0.0), C(0.0, 0.66), C(0.7, 0.66)}},
       {{C(0.1, 0.0), C(0.05, 0.55), C(0.6, 0.55)}, {{0.6, 0.05}, {0.57, 0.6}, {0.5, 1.0}}},
       {{C(0.65, 0.0), C(0.0, 0.68), C(0.7, 0.66)}, {{0.65, 0.0}, {0.45, 1.0}}},
       // with a foot under the stem
       {{C(0.5, 0.0), C(0.0, 0.66), C(0.7, 0.64)}, {{0.5, 0.0}, {0.5, 1.0}}, {{0.35, 1.0}, {0.65, 0.99}}}},
      // 5: stem and bowl then the bar; all in one stroke from the bar; a round bowl with a bar to the right.
      {{{C(0.15, 0.0), C(0.1, 0.45), {0.35, 0.38}, {0.6, 0.5}, {0.65, 0.72}, {0.5, 0.95}, {0.25, 1.0}, {0.02, 0.88}},
        {{0.15, 0.0}, {0.66, 0.0}}},
       {{C(0.66, 0.0), C(0.16, 0.02), C(0.1, 0.45), {0.35, 0.38}, {0.6, 0.5}, {0.65, 0.72}, {0.5, 0.95}, {0.25, 1.0}, {0.02, 0.88}}},
       {{C(0.2, 0.0), C(0.12, 0.42), {0.4, 0.4}, {0.65, 0.6}, {0.55, 0.9}, {0.3, 1.0}, {0.05, 0.95}}, {{0.22, 0.02}, {0.7, 0.04}}}},
      // 6: a falling curve into a loop; a straighter back.
      {{{{0.6, 0.05}, {0.35, 0.0}, {0.12, 0.2}, {0.02, 0.55}, {0.1, 0.88}, {0.35, 1.0}, {0.6, 0.9}, {0.65, 0.68}, {0.45, 0.52}, {0.2, 0.55}, {0.05, 0.7}}},
       {{{0.5, 0.0}, {0.2, 0.35}, {0.05, 0.7}, {0.15, 0.95}, {0.4, 1.0}, {0.62, 0.85}, {0.58, 0.62}, {0.35, 0.55}, {0.1, 0.68}}}},
      // 7: bar and diagonal; with a cross bar; a curved stem.
      {{{C(0.0, 0.02), C(0.66, 0.0), C(0.25, 1.0)}},
       {{C(0.0, 0.02), C(0.66, 0.0), C(0.25, 1.0)}, {{0.2, 0.5}, {0.62, 0.5}}},
       {{C(0.0, 0.05), C(0.66, 0.0), {0.48, 0.35}, {0.35, 0.7}, {0.3, 1.0}}},
       {{C(0.0, 0.15), C(0.05, 0.0), C(0.66, 0.02), C(0.3, 1.0)}},
       {{C(0.0, 0.2), C(0.02, 0.02), {0.3, 0.08}, {0.5, 0.0}, C(0.66, 0.02), {0.45, 0.4}, {0.3, 1.0}}},
       {{{0.0, 0.05}, {0.25, 0.0}, {0.45, 0.07}, C(0.66, 0.0), {0.5, 0.35}, {0.35, 1.0}}},
       // a bar with a hump
       {{{0.0, 0.18}, {0.12, 0.02}, {0.32, 0.04}, {0.5, 0.16}, C(0.66, 0.0), {0.62, 0.3}, {0.45, 0.6}, {0.38, 1.0}}}},
      // 8: one stroke from the top right through the waist twice; two rings.
      {{{{0.6, 0.12}, {0.35, 0.0}, {0.1, 0.12}, {0.15, 0.35}, {0.35, 0.48}, {0.6, 0.65}, {0.65, 0.85}, {0.35, 1.0}, {0.05, 0.85}, {0.1, 0.65}, {0.35, 0.48}, {0.55, 0.33}, {0.6, 0.12}}},
       {{{0.35, 0.0}, {0.12, 0.12}, {0.12, 0.35}, {0.35, 0.47}, {0.58, 0.35}, {0.58, 0.12}, {0.35, 0.0}},
        {{0.35, 0.47}, {0.05, 0.62}, {0.05, 0.88}, {0.35, 1.0}, {0.65, 0.88}, {0.65, 0.62}, {0.35, 0.47}}},
       {{{0.1, 0.1}, {0.35, 0.0}, {0.6, 0.12}, {0.5, 0.35}, {0.2, 0.6}, {0.1, 0.85}, {0.35, 1.0}, {0.62, 0.88}, {0.55, 0.6}, {0.2, 0.35}, {0.1, 0.12}}}},
      // 9: a ring and a straight stem; a curved tail; ring and stem apart.
      {{{{0.6, 0.15}, {0.35, 0.0}, {0.08, 0.12}, {0.05, 0.35}, {0.3, 0.48}, {0.58, 0.35}, C(0.62, 0.1), {0.6, 0.5}, {0.56, 1.0}}},
       {{{0.6, 0.15}, {0.35, 0.0}, {0.08, 0.12}, {0.05, 0.35}, {0.3, 0.48}, {0.58, 0.35}, C(0.62, 0.1), {0.62, 0.55}, {0.5, 0.9}, {0.3, 1.0}, {0.1, 0.92}}},
       {{{0.6, 0.1}, {0.35, 0.0}, {0.1, 0.1}, {0.05, 0.32}, {0.3, 0.46}, {0.58, 0.32}, {0.6, 0.1}}, {{0.62, 0.05}, {0.6, 0.5}, {0.58, 1.0}}}},
  };
  return table[digit];
}

// Letters as children print them and a few joined-up small letters, each filling its own box (small letters too);
// the letters written as a digit is (O, I, Z, S, g, q and their small forms) are left out.
const std::vector<Skeleton>& letterForms() {
  static const std::vector<Skeleton> table = {
      {{C(0.0, 1.0), C(0.35, 0.0), C(0.7, 1.0)}, {{0.15, 0.6}, {0.55, 0.6}}},                                    // A
      {{C(0.05, 1.0), C(0.05, 0.0), {0.4, 0.02}, {0.55, 0.15}, {0.45, 0.42}, C(0.05, 0.5), {0.5, 0.55}, {0.65, 0.75},
        {0.5, 0.97}, C(0.05, 1.0)}},                                                                            // B
      {{{0.65, 0.15}, {0.4, 0.0}, {0.1, 0.15}, {0.0, 0.5}, {0.1, 0.85}, {0.4, 1.0}, {0.65, 0.85}}},              // C
      {{C(0.05, 0.0), C(0.05, 1.0)}, {C(0.05, 0.0), {0.4, 0.05}, {0.65, 0.5}, {0.4, 0.95}, C(0.05, 1.0)}},       // D
      {{C(0.6, 0.0), C(0.05, 0.0), C(0.05, 1.0), C(0.6, 1.0)}, {{0.05, 0.5}, {0.5, 0.5}}},                       // E
      {{C(0.6, 0.0), C(0.05, 0.0), C(0.05, 1.0)}, {{0.05, 0.5}, {0.45, 0.5}}},                                   // F
      {{{0.65, 0.15}, {0.4, 0.0}, {0.1, 0.15}, {0.0, 0.5}, {0.1, 0.85}, {0.4, 1.0}, {0.65, 0.8}, C(0.68, 0.55), C(0.4, 0.55)}},
      {{{0.05, 0.0}, {0.05, 1.0}}, {{0.65, 0.0}, {0.65, 1.0}}, {{0.05, 0.5}, {0.65, 0.5}}},                     // H
      {{C(0.6, 0.0), {0.6, 0.7}, {0.5, 0.95}, {0.3, 1.0}, {0.1, 0.85}}},                                         // J
      {{{0.05, 0.0}, {0.05, 1.0}}, {C(0.65, 0.0), C(0.05, 0.55), C(0.7, 1.0)}},                                  // K
      {{C(0.05, 0.0), C(0.05, 1.0), C(0.6, 1.0)}},                                                               // L
      {{C(0.0, 1.0), C(0.05, 0.0), C(0.35, 0.6), C(0.65, 0.0), C(0.7, 1.0)}},                                    // M
      {{C(0.05, 1.0), C(0.05, 0.0), C(0.65, 1.0), C(0.65, 0.0)}},                                                // N
      {{C(0.05, 1.0), C(0.05, 0.0), {0.45, 0.03}, {0.62, 0.22}, {0.45, 0.45}, C(0.05, 0.5)}},                    // P
      {{{0.35, 0.0}, {0.05, 0.2}, {0.0, 0.5}, {0.1, 0.85}, {0.35, 1.0}, {0.6, 0.85}, {0.7, 0.5}, {0.6, 0.15}, {0.35, 0.0}},
       {{0.4, 0.7}, {0.75, 1.05}}},                                                                             // Q
      {{C(0.05, 1.0), C(0.05, 0.0), {0.45, 0.03}, {0.62, 0.22}, {0.45, 0.45}, C(0.05, 0.5), C(0.65, 1.0)}},      // R
      {{{0.0, 0.0}, {0.7, 0.0}}, {{0.35, 0.0}, {0.35, 1.0}}},                                                   // T
      {{{0.05, 0.0}, {0.05, 0.7}, {0.2, 0.97}, {0.5, 0.97}, {0.65, 0.7}, {0.65, 0.0}}},                          // U
      {{C(0.0, 0.0), C(0.35, 1.0), C(0.7, 0.0)}},                                                                // V
      {{C(0.0, 0.0), C(0.17, 1.0), C(0.35, 0.35), C(0.53, 1.0), C(0.7, 0.0)}},                                   // W
      {{{0.0, 0.0}, {0.7, 1.0}}, {{0.7, 0.0}, {0.0, 1.0}}},                                                     // X
      {{C(0.0, 0.0), C(0.35, 0.5), C(0.7, 0.0)}, {{0.35, 0.5}, {0.35, 1.0}}},                                    // Y
      {{{0.6, 0.2}, {0.35, 0.0}, {0.08, 0.2}, {0.05, 0.75}, {0.3, 1.0}, {0.6, 0.7}}, {{0.62, 0.0}, {0.62, 1.0}}}, // a
      {{C(0.05, 0.0), C(0.05, 1.0), {0.05, 0.6}, {0.3, 0.45}, {0.6, 0.6}, {0.6, 0.9}, {0.35, 1.0}, C(0.05, 0.92)}}, // b
      {{{0.6, 0.2}, {0.35, 0.0}, {0.05, 0.2}, {0.0, 0.6}, {0.2, 0.95}, {0.45, 1.0}, {0.65, 0.85}}},              // c
      {{{0.6, 0.5}, {0.3, 0.42}, {0.05, 0.6}, {0.05, 0.9}, {0.3, 1.0}, {0.6, 0.85}}, {{0.62, 0.0}, {0.62, 1.0}}}, // d
      {{C(0.02, 0.55), C(0.65, 0.55), {0.55, 0.15}, {0.3, 0.0}, {0.05, 0.2}, {0.02, 0.7}, {0.3, 1.0}, {0.6, 0.9}}}, // e
      {{{0.6, 0.05}, {0.4, 0.0}, {0.25, 0.15}, C(0.25, 1.0)}, {{0.05, 0.4}, {0.5, 0.4}}},                        // f
      {{{0.05, 0.0}, {0.05, 1.0}}, {{0.05, 0.6}, {0.3, 0.42}, {0.55, 0.55}, {0.58, 1.0}}},                      // h
      {{{0.05, 0.0}, {0.05, 1.0}}, {C(0.5, 0.4), C(0.05, 0.7), C(0.55, 1.0)}},                                   // k
      {{C(0.0, 1.0), {0.0, 0.2}, {0.2, 0.0}, {0.4, 0.15}, C(0.45, 1.0)}, {{0.45, 0.2}, {0.65, 0.0}, {0.85, 0.15}, {0.9, 1.0}}},
      {{C(0.05, 0.0), C(0.05, 1.0)}, {{0.05, 0.3}, {0.3, 0.0}, {0.55, 0.2}, {0.58, 1.0}}},                      // n
      {{{0.05, 0.0}, {0.05, 1.0}}, {{0.05, 0.1}, {0.35, 0.0}, {0.6, 0.15}, {0.6, 0.4}, {0.35, 0.55}, {0.05, 0.48}}},
      {{{0.05, 0.0}, {0.05, 1.0}}, {{0.05, 0.35}, {0.25, 0.05}, {0.55, 0.05}}},                                 // r
      {{C(0.3, 0.0), {0.3, 0.85}, {0.4, 1.0}, {0.6, 0.95}}, {{0.05, 0.3}, {0.6, 0.3}}},                          // t
      {{{0.05, 0.0}, {0.05, 0.7}, {0.25, 1.0}, {0.5, 0.9}, {0.6, 0.5}}, {{0.62, 0.0}, {0.62, 1.0}}},            // u
      {{C(0.0, 0.0), C(0.35, 0.6)}, {C(0.7, 0.0), C(0.15, 1.0)}},                                                // y
      // joined-up: e, n, u, r, h and b with their lead-in strokes
      {{C(0.0, 0.9), {0.3, 0.6}, {0.55, 0.3}, {0.45, 0.05}, {0.25, 0.1}, {0.15, 0.5}, {0.25, 0.9}, {0.5, 1.0}, {0.7, 0.85}}},
      {{C(0.0, 1.0), {0.1, 0.3}, C(0.15, 0.0), C(0.15, 1.0), {0.25, 0.3}, {0.45, 0.05}, {0.55, 0.4}, {0.55, 0.9}, {0.7, 1.0}}},
      {{{0.0, 0.1}, C(0.05, 0.0), {0.05, 0.8}, {0.2, 1.0}, {0.4, 0.8}, C(0.45, 0.0), {0.45, 0.85}, {0.6, 1.0}, {0.7, 0.9}}},
      {{C(0.0, 1.0), C(0.15, 0.0), C(0.35, 0.15), {0.4, 0.6}, {0.45, 1.0}, {0.65, 0.9}}},
      {{C(0.0, 1.0), {0.3, 0.6}, {0.35, 0.15}, {0.25, 0.0}, {0.1, 0.2}, C(0.1, 1.0), {0.2, 0.6}, {0.4, 0.5}, {0.5, 0.7},
        {0.52, 0.95}, {0.7, 0.95}}},
      {{C(0.0, 1.0), {0.3, 0.6}, {0.35, 0.15}, {0.25, 0.0}, {0.1, 0.2}, C(0.1, 1.0), {0.25, 0.65}, {0.5, 0.6}, {0.5, 0.85},
        C(0.3, 0.95), {0.7, 0.85}}},
  };
  return table;
}

double uniform(std::mt19937& r, double a, double b) { return std::uniform_real_distribution<double>(a, b)(r); }
double normal(std::mt19937& r, double s) { return std::normal_distribution<double>(0.0, s)(r); }

// Catmull-Rom pieces through the controls, broken at corners, `steps` points a piece.
std::vector<Point> spline(const std::vector<Control>& c, int steps) {
  std::vector<Point> out;
  if (c.empty()) return out;
  out.push_back({c[0].x, c[0].y});
  for (size_t i = 0; i + 1 < c.size(); ++i) {
    const Control& p1 = c[i];
    const Control& p2 = c[i + 1];
    const Control& p0 = (i == 0 || p1.corner) ? p1 : c[i - 1];
    const Control& p3 = (i + 2 >= c.size() || p2.corner) ? p2 : c[i + 2];
    for (int k = 1; k <= steps; ++k) {
      double t = double(k) / steps, t2 = t * t, t3 = t2 * t;
      auto f = [&](double a, double b, double d, double e) {
        return 0.5 * (2 * b + (-a + d) * t + (2 * a - 5 * b + 4 * d - e) * t2 + (-a + 3 * b - 3 * d + e) * t3);
      };
      out.push_back({f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  return out;
}

// Resamples a polyline at a random spacing, as board events arrive.
std::vector<Point> sampleAlong(const std::vector<Point>& line, double spacing, double noise, std::mt19937& r) {
  std::vector<Point> out;
  if (line.empty()) return out;
  out.push_back(line[0]);
  double carry = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    Point a = line[i - 1], b = line[i];
    double len = std::hypot(b.x - a.x, b.y - a.y), at = spacing - carry;
    while (at <= len) {
      double u = at / len;
      out.push_back({a.x + (b.x - a.x) * u + normal(r, noise), a.y + (b.y - a.y) * u + normal(r, noise)});
      at += spacing * uniform(r, 0.6, 1.4);
    }
    carry = len - (at - spacing);
    if (carry < 0) carry = 0;
  }
  if (std::hypot(out.back().x - line.back().x, out.back().y - line.back().y) > 0.5) out.push_back(line.back());
  return out;
}

}  // namespace

int formCount(int digit) { return int(forms(digit).size()); }

namespace {

// One varied sample of a skeleton.
Strokes sampleOf(const Skeleton& skeleton, std::mt19937& r) {
  const double slant = uniform(r, -0.25, 0.7), turn = uniform(r, -0.2, 0.2), width = uniform(r, 0.6, 1.4);
  const double height = uniform(r, 80, 140), wobble = uniform(r, 0.0, 0.045);
  const double ct = std::cos(turn), st = std::sin(turn);
  // A bend of the whole sign: a random quadratic field, a few hundredths of the height.
  double bend[6];
  for (double& b : bend) b = normal(r, 0.06);
  const double noise = uniform(r, 0.2, 1.5);
  Strokes out;
  for (const auto& stroke : skeleton) {
    std::vector<Control> c = stroke;
    for (Control& p : c) {
      p.x += normal(r, wobble);
      p.y += normal(r, wobble);
    }
    std::vector<Point> line = spline(c, 12);
    // Open loops: the end falls short, or overshoots a little.
    if (line.size() > 8 && uniform(r, 0, 1) < 0.4) line.resize(line.size() - size_t(uniform(r, 0, 0.12) * double(line.size())));
    for (Point& p : line) {
      double u = p.x - 0.35, v = p.y - 0.5;
      p.x += bend[0] * u * u + bend[1] * u * v + bend[2] * v * v;
      p.y += bend[3] * u * u + bend[4] * u * v + bend[5] * v * v;
      double x = (p.x - 0.35) * width + slant * (0.5 - p.y), y = p.y - 0.5;
      p = {(x * ct - y * st) * height, (x * st + y * ct) * height};
    }
    out.push_back(sampleAlong(line, uniform(r, 1.5, 9.0), noise, r));
  }
  return out;
}

}  // namespace

Strokes digitSample(int digit, int form, std::mt19937& r) { return sampleOf(forms(digit)[size_t(form)], r); }

int letterFormCount() { return int(letterForms().size()); }

Strokes letterFormSample(int form, std::mt19937& r) { return sampleOf(letterForms()[size_t(form)], r); }

Strokes letterSample(const Strokes& glyph, std::mt19937& r) {
  // The glyph's lines as a skeleton of corners (straight pieces through its points), in the digits' box.
  Skeleton skeleton;
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (const auto& s : glyph)
    for (const Point& p : s) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
  const double h = std::max(y1 - y0, 1e-9);
  for (const auto& s : glyph) {
    std::vector<Control> c;
    for (const Point& p : s) c.push_back(C(0.35 + (p.x - (x0 + x1) / 2) / h, (p.y - y0) / h));
    if (c.size() >= 2) skeleton.push_back(std::move(c));
  }
  return sampleOf(skeleton, r);
}

Strokes scribbleSample(std::mt19937& r) {
  std::vector<Point> line;
  const double size = uniform(r, 70, 160);
  if (uniform(r, 0, 1) < 0.5) {
    // Zigzag back and forth across the box.
    int turns = 4 + int(uniform(r, 0, 8));
    double y = 0;
    for (int i = 0; i <= turns; ++i) {
      line.push_back({(i % 2 ? size : 0) + normal(r, size * 0.08), y});
      y += size / turns * uniform(r, 0.5, 1.5);
    }
  } else {
    // A knot of loops wandering across.
    int loops = 3 + int(uniform(r, 0, 5));
    double cx = 0, cy = 0;
    for (int i = 0; i < loops * 12; ++i) {
      double a = i * 2 * 3.14159265 / 12, rad = size * uniform(r, 0.25, 0.4);
      cx += size * 0.06;
      cy += normal(r, size * 0.02);
      line.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
    }
  }
  std::vector<Control> c;
  for (const Point& p : line) c.push_back({p.x, p.y, true});
  std::vector<Point> drawn = spline(c, 6);
  Strokes out;
  out.push_back(sampleAlong(drawn, uniform(r, 2.0, 8.0), 0.5, r));
  return out;
}

}  // namespace qz::recogniser::train
