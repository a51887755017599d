#include "Recogniser.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "DigitModel.h"

namespace qz::recogniser {

namespace {

struct Extent {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void add(const Point& p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  void add(const Extent& e) {
    x0 = std::min(x0, e.x0);
    y0 = std::min(y0, e.y0);
    x1 = std::max(x1, e.x1);
    y1 = std::max(y1, e.y1);
  }
  double w() const { return x1 - x0; }
  double h() const { return y1 - y0; }
  double cy() const { return (y0 + y1) * 0.5; }
};

Extent extentOf(const std::vector<Point>& s) {
  Extent e;
  for (const Point& p : s) e.add(p);
  return e;
}

// The strokes of one written sign.
struct Group {
  Strokes strokes;
  Extent box;
  Mark mark = Mark::Unreadable;
  int digit = -1;
};

// Whether a stroke of `a` and one of `b` meet at both their ends: a ring drawn in two halves.
bool closeARing(const Strokes& a, const Strokes& b, double reach) {
  auto near = [&](const Point& p, const Point& q) { return std::hypot(p.x - q.x, p.y - q.y) <= reach; };
  for (const auto& s : a)
    for (const auto& t : b)
      if (!s.empty() && !t.empty() &&
          ((near(s.front(), t.front()) && near(s.back(), t.back())) || (near(s.front(), t.back()) && near(s.back(), t.front()))))
        return true;
  return false;
}

// Strokes of one area that stand side by side (a 1 and a 0 written closer than
// the area padding) are two signs; strokes that share their columns (the bar of
// a 5, the stem of a 4) are one, and so are two halves of a ring (a 0 written
// left side, then right side).
std::vector<Group> splitArea(Strokes strokes) {
  std::vector<Group> groups;
  Extent all;
  for (auto& s : strokes) {
    if (s.empty()) continue;
    Group g;
    g.box = extentOf(s);
    all.add(g.box);
    g.strokes.push_back(std::move(s));
    groups.push_back(std::move(g));
  }
  const double tolerance = 0.05 * std::max(all.h(), 1.0);
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < groups.size() && !merged; ++i) {
      for (size_t j = i + 1; j < groups.size() && !merged; ++j) {
        const Extent &a = groups[i].box, &b = groups[j].box;
        double overlap = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
        if (overlap + tolerance < 0.3 * std::min(a.w(), b.w()) &&
            !closeARing(groups[i].strokes, groups[j].strokes, 0.1 * std::max(a.h(), b.h())))
          continue;
        for (auto& s : groups[j].strokes) groups[i].strokes.push_back(std::move(s));
        groups[i].box.add(b);
        groups.erase(groups.begin() + std::ptrdiff_t(j));
        merged = true;
      }
    }
  }
  return groups;
}

// Whether an end of stroke `i` lies within `reach` of an end of another stroke of `strokes`: the two are one
// line drawn with a short lift of the pen.
bool continues(const std::vector<Point>& s, const Strokes& strokes, size_t i, double reach) {
  for (size_t k = 0; k < strokes.size(); ++k) {
    if (k == i || strokes[k].empty()) continue;
    for (const Point* p : {&s.front(), &s.back()})
      for (const Point* q : {&strokes[k].front(), &strokes[k].back()})
        if (std::hypot(p->x - q->x, p->y - q->y) <= reach) return true;
  }
  return false;
}

// A small stroke hanging below the rest of its group (a comma written under
// the end of a digit) becomes a group of its own.
void detachCommas(std::vector<Group>& groups) {
  std::vector<Group> extra;
  for (Group& g : groups) {
    if (g.strokes.size() < 2) continue;
    for (size_t i = 0; i < g.strokes.size() && g.strokes.size() >= 2; ++i) {
      Extent rest;
      for (size_t k = 0; k < g.strokes.size(); ++k)
        if (k != i) rest.add(extentOf(g.strokes[k]));
      Extent s = extentOf(g.strokes[i]);
      double h = rest.h();
      if (!(h > 0) || s.h() > 0.35 * h || s.w() > 0.35 * h || s.cy() < rest.y1 - 0.12 * h) continue;
      // A flat stroke at the foot is the foot of a 1 or a 4, not a comma; nor is a piece that touches another
      // stroke (the pen lifted for a moment on the way).
      if (s.w() > 1.5 * s.h() && s.w() > 0.12 * h) continue;
      if (continues(g.strokes[i], g.strokes, i, 0.06 * h)) continue;
      Group c;
      c.box = s;
      c.strokes.push_back(std::move(g.strokes[i]));
      g.strokes.erase(g.strokes.begin() + std::ptrdiff_t(i));
      g.box = rest;
      extra.push_back(std::move(c));
      --i;
    }
  }
  for (Group& c : extra) groups.push_back(std::move(c));
}

// How far the strokes of a sign wind around in one direction, in full turns: about 1 for a 0, 6 or 9, near 0
// for an 8 (its loops turn both ways), 2 and more for a spiral.
double windingTurns(const Strokes& strokes) {
  // Measured along the stroke at steps of a twentieth of the sign, so that a shaking pen adds no turns.
  Extent box;
  for (const auto& s : strokes)
    for (const Point& p : s) box.add(p);
  const double step = std::max(box.w(), box.h()) / 20;
  double most = 0;
  for (const auto& raw : strokes) {
    std::vector<Point> s;
    for (const Point& p : raw)
      if (s.empty() || std::hypot(p.x - s.back().x, p.y - s.back().y) >= step) s.push_back(p);
    double turn = 0, lastAngle = 0;
    bool have = false;
    for (size_t i = 1; i < s.size(); ++i) {
      double dx = s[i].x - s[i - 1].x, dy = s[i].y - s[i - 1].y;
      if (dx == 0 && dy == 0) continue;
      double a = std::atan2(dy, dx);
      if (have) {
        double d = a - lastAngle;
        while (d > 3.14159265358979) d -= 2 * 3.14159265358979;
        while (d < -3.14159265358979) d += 2 * 3.14159265358979;
        turn += d;
      }
      lastAngle = a;
      have = true;
    }
    most = std::max(most, std::fabs(turn) / (2 * 3.14159265358979));
  }
  return most;
}

constexpr double kLongStroke = 0.95;
constexpr size_t kMaxLongStrokes = 2;
// A 1 is one line, with at most a flag and a foot: more ink is a letter or a scrawl read as a 1.
constexpr double kMaxInkOfOne = 2.8;
constexpr size_t kMinHatchingLines = 4;
constexpr double kMaxHatchingPitch = 0.3;

// Whether a stroke lies wholly inside the closed ring of another, clear of its line (the eyes and mouth of a face,
// a dot in a circle): no digit holds a stroke of its own inside a loop.
bool strokeInsideRing(const Strokes& strokes, double size) {
  const double clear = 0.06 * size;
  for (size_t r = 0; r < strokes.size(); ++r) {
    const auto& ring = strokes[r];
    if (ring.size() < 8) continue;
    const Extent box = extentOf(ring);
    if (std::hypot(ring.front().x - ring.back().x, ring.front().y - ring.back().y) > 0.25 * std::max(box.w(), box.h()) ||
        std::min(box.w(), box.h()) < 0.4 * size)
      continue;
    auto inside = [&](const Point& p) {
      bool in = false;
      for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point &a = ring[i], &b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
      }
      if (!in) return false;
      for (size_t i = 0; i + 1 < ring.size(); ++i) {
        const Point &a = ring[i], &b = ring[i + 1];
        const double ex = b.x - a.x, ey = b.y - a.y, l2 = ex * ex + ey * ey;
        const double u = l2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / l2, 0.0, 1.0) : 0.0;
        if (std::hypot(p.x - a.x - u * ex, p.y - a.y - u * ey) < clear) return false;
      }
      return true;
    };
    for (size_t k = 0; k < strokes.size(); ++k)
      if (k != r && !strokes[k].empty() && std::all_of(strokes[k].begin(), strokes[k].end(), inside)) return true;
  }
  return false;
}

// Whether an end of a stroke of `a` lies within `reach` of a stroke of `b`: a line drawn on from another.
bool endOnStrokes(const Strokes& a, const Strokes& b, double reach) {
  for (const auto& s : a) {
    if (s.empty()) continue;
    for (const Point* p : {&s.front(), &s.back()})
      for (const auto& t : b)
        for (size_t i = 0; i < t.size(); ++i) {
          const Point& q = t[i];
          const Point& r = t[i + 1 < t.size() ? i + 1 : i];
          const double ex = r.x - q.x, ey = r.y - q.y, l2 = ex * ex + ey * ey;
          const double u = l2 > 0 ? std::clamp(((p->x - q.x) * ex + (p->y - q.y) * ey) / l2, 0.0, 1.0) : 0.0;
          if (std::hypot(p->x - q.x - u * ex, p->y - q.y - u * ey) <= reach) return true;
        }
  }
  return false;
}

// Whether an end of a stroke of `a` lies within `reach` of an end of a stroke of `b`.
bool endsMeet(const Strokes& a, const Strokes& b, double reach) {
  for (const auto& s : a)
    for (const auto& t : b) {
      if (s.empty() || t.empty()) continue;
      for (const Point* p : {&s.front(), &s.back()})
        for (const Point* q : {&t.front(), &t.back()})
          if (std::hypot(p->x - q->x, p->y - q->y) <= reach) return true;
    }
  return false;
}

// How many of a sign's strokes cross nearly all of it: three or more are a star, a grid or a hatching; no digit
// is drawn with more than two such lines.
// A stroke that goes over an earlier one again adds no line.
size_t longStrokes(const Strokes& strokes, double size) {
  size_t n = 0;
  for (double length : newInkOfStrokes(strokes)) n += length >= kLongStroke * size;
  return n;
}

// A stroke resampled at a twentieth of its sign's size, so that a shaking pen adds no crossings or turns.
std::vector<Point> coarse(const std::vector<Point>& raw, double step) {
  std::vector<Point> s;
  for (const Point& p : raw)
    if (s.empty() || std::hypot(p.x - s.back().x, p.y - s.back().y) >= step) s.push_back(p);
  if (!raw.empty() && s.size() > 1 && (s.back().x != raw.back().x || s.back().y != raw.back().y)) s.push_back(raw.back());
  return s;
}

// Whether the pieces ab and cd cross (touching is no crossing).
bool cross(const Point& a, const Point& b, const Point& c, const Point& d) {
  auto side = [](const Point& p, const Point& q, const Point& r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
  const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  return d1 * d2 < 0 && d3 * d4 < 0;
}

// How many pairs of a sign's strokes cross each other: a 4's bar and stem, a 7's bar and cross bar, at most three
// for a 4 of three strokes; a # or a crossed-out patch has more.
size_t crossingPairs(const Strokes& strokes, double size) {
  std::vector<std::vector<Point>> c;
  for (const auto& s : strokes) c.push_back(coarse(s, size / 20));
  size_t n = 0;
  for (size_t i = 0; i < c.size(); ++i)
    for (size_t j = i + 1; j < c.size(); ++j) {
      bool found = false;
      for (size_t a = 0; a + 1 < c[i].size() && !found; ++a)
        for (size_t b = 0; b + 1 < c[j].size() && !found; ++b) found = cross(c[i][a], c[i][a + 1], c[j][b], c[j][b + 1]);
      n += found;
    }
  return n;
}

// The most turns any stroke makes around one of its own ends that the rest of the stroke keeps away from, seen
// from that end (points very near it not counted): a spiral winds around its inner end; a 6 or 9 winds about once
// around the end inside its loop, and an 8 that ends at its waist passes through that end again.
double turnsAroundEnd(const Strokes& strokes, double size) {
  double most = 0;
  for (const auto& s : strokes) {
    if (s.size() < 2) continue;
    for (bool back : {false, true}) {
      const Point* e = back ? &s.back() : &s.front();
      double along = 0;
      bool returns = false;
      for (size_t k = 1; k < s.size() && !returns; ++k) {
        const Point &p = s[back ? s.size() - 1 - k : k], &q = s[back ? s.size() - k : k - 1];
        along += std::hypot(p.x - q.x, p.y - q.y);
        returns = along > 0.3 * size && std::hypot(p.x - e->x, p.y - e->y) < 0.08 * size;
      }
      if (returns) continue;
      double turn = 0, last = 0;
      bool have = false;
      for (const Point& p : s) {
        const double dx = p.x - e->x, dy = p.y - e->y;
        if (std::hypot(dx, dy) < 0.05 * size) continue;
        const double a = std::atan2(dy, dx);
        if (have) {
          double d = a - last;
          while (d > 3.14159265358979) d -= 2 * 3.14159265358979;
          while (d < -3.14159265358979) d += 2 * 3.14159265358979;
          turn += d;
        }
        last = a;
        have = true;
      }
      most = std::max(most, std::fabs(turn) / (2 * 3.14159265358979));
    }
  }
  return most;
}

// How many strokes are flat bars (much wider than tall, and a good part of the sign): an E has three, no digit
// more than two (a 7's bar and cross bar, a 4's bar and foot).
size_t flatBars(const Strokes& strokes, double size) {
  size_t n = 0;
  for (const auto& s : strokes) {
    Extent e = extentOf(s);
    n += e.w() >= 3 * e.h() && e.w() >= 0.3 * size;
  }
  return n;
}

// How far along its stroke, over the sign's height, a one-stroke sign's leftmost point lies from the nearer end: a
// 4 turns there from its diagonal into its bar, far from both ends; a 1 whose long upstroke starts low at the left
// starts there. Large for signs of more strokes.
double leftmostFromEnd(const Strokes& strokes, const Extent& box) {
  if (strokes.size() != 1 || strokes[0].size() < 2 || !(box.h() > 0)) return 1e300;
  const auto& s = strokes[0];
  size_t left = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i].x < s[left].x) left = i;
  double before = 0, after = 0;
  for (size_t i = 1; i < s.size(); ++i) (i <= left ? before : after) += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
  return std::min(before, after) / box.h();
}

// Whether a sign stands on two feet far apart: free stroke ends at its foot more than half its height apart,
// where no other stroke ends and that are not the ends of one flat foot (the legs of an A, H or M; a 4 reaches
// its foot only with its stem, and the corner of its diagonal and a low bar is where the bar begins).
bool standsOnTwoLegs(const Strokes& strokes, const Extent& box) {
  std::vector<std::pair<double, size_t>> feet;
  for (size_t k = 0; k < strokes.size(); ++k) {
    const auto& s = strokes[k];
    if (s.size() < 2 || extentOf(s).h() < 0.2 * box.h()) continue;
    for (const Point* p : {&s.front(), &s.back()}) {
      if (p->y <= box.y1 - 0.15 * box.h()) continue;
      bool joined = false;
      for (size_t j = 0; j < strokes.size() && !joined; ++j)
        if (j != k && !strokes[j].empty())
          for (const Point* q : {&strokes[j].front(), &strokes[j].back()})
            joined = joined || std::hypot(p->x - q->x, p->y - q->y) < 0.1 * box.h();
      if (!joined) feet.push_back({p->x, k});
    }
  }
  for (size_t i = 0; i < feet.size(); ++i)
    for (size_t j = i + 1; j < feet.size(); ++j)
      if (std::fabs(feet[i].first - feet[j].first) > 0.5 * box.h()) return true;
  return false;
}

// A sign stood upright as the features stand it (the slope of its steep pieces taken out), with its box: what the
// measures that tell apart digits the templates confuse look at, each over the sign's height or size.
class UprightSign {
 public:
  UprightSign(const Strokes& slanted, bool alongSteps) : strokes_(upright(slanted, alongSteps)) {
    for (const auto& s : strokes_) box_.add(extentOf(s));
  }

  // The width: a 7's diagonal stands up, so what is left is its bar (about half the height), where a 1 keeps only
  // its flag.
  double width() const { return box_.y1 > box_.y0 ? box_.w() / box_.h() : 0; }

  // The width of the upper half: a 1's flag is short, the top of a 2 (round or flat) spans most of the sign.
  double upperHalfWidth() const {
    if (!(box_.h() > 0)) return 0;
    Extent upper;
    forUpperHalf([&](const Point& p) { upper.add(p); });
    return upper.w() / box_.h();
  }

  // How far the upper half reaches right of the topmost point: a 2's arch bulges right of its top before it comes
  // down, where a 1's flag and serif lie left of its stem's top.
  double bulgeRightOfTop() const {
    if (!(box_.h() > 0)) return 0;
    Point top{0, 1e300};
    for (const auto& s : strokes_)
      for (const Point& p : s)
        if (p.y < top.y) top = p;
    double right = top.x;
    forUpperHalf([&](const Point& p) { right = std::max(right, p.x); });
    return (right - top.x) / box_.h();
  }

  // How far below the top the upper half reaches at its left end: a 1's flag, straight or curved, comes down to the
  // left of its stem's top, where a 7's bar runs across the top.
  double leftEndDrop() const {
    if (!(box_.h() > 0)) return 0;
    Point left{1e300, 0};
    forUpperHalf([&](const Point& p) {
      if (p.x < left.x) left = p;
    });
    return (left.y - box_.y0) / box_.h();
  }

  // The width of the lowest eighth: a 7 ends in the point of its stem, a 2 stands on its base.
  double footWidth() const {
    if (!(box_.h() > 0)) return 0;
    Extent foot;
    for (const auto& s : strokes_)
      for (const Point& p : s)
        if (p.y > box_.y1 - 0.12 * box_.h()) foot.add(p);
    return foot.w() / box_.h();
  }

  // How much ink lies in the middle fifth of the width and height, over the size: a 0 is empty there; the loop of a
  // 6 or 9 and the inside of an @ are not.
  double inkInMiddle() const {
    const double size = std::max(box_.w(), box_.h()), cx = (box_.x0 + box_.x1) / 2, cy = box_.cy();
    double ink = 0;
    for (const auto& s : strokes_)
      for (size_t i = 1; i < s.size(); ++i) {
        const double mx = (s[i].x + s[i - 1].x) / 2, my = (s[i].y + s[i - 1].y) / 2;
        if (std::fabs(mx - cx) < 0.2 * box_.w() && std::fabs(my - cy) < 0.2 * box_.h())
          ink += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
      }
    return ink / size;
  }

 private:
  template <class F>
  void forUpperHalf(F&& f) const {
    for (const auto& s : strokes_)
      for (const Point& p : s)
        if (p.y < box_.y0 + 0.5 * box_.h()) f(p);
  }

  Strokes strokes_;
  Extent box_;
};

// A sign whose letter templates are nearer than this share of its digit's distance is a letter; nearer than
// kLetterCutMargin, it is not cut into two digits either; parts of one area that touch and together are nearer a
// letter than kLetterJoinMargin of their digit (or of which one is under kMaxHeightShareOfTouching as tall as the
// other, where digits of one number stand about alike) are one sign.
constexpr double kLetterMargin = 0.9;
constexpr double kLetterCutMargin = 0.6;
constexpr double kLetterJoinMargin = 0.4;
constexpr double kMaxHeightShareOfTouching = 0.65;
constexpr double kTouchingReach = 0.06;
// The steps, over the sign's size, of the smoothed strokes a sign near a letter is looked at again along.
constexpr double kSmoothSteps = 30;
constexpr size_t kMaxCrossingPairs = 3;
constexpr size_t kMaxFlatBars = 2;
constexpr double kMaxInkInMiddleOfZero = 0.15;
constexpr double kJoinedOneReach = 0.08;
constexpr double kMaxCutOverlap = 0.6;
// Between a 1 and a 7 the top decides, over the sign's height once it stands upright. A top narrower than
// kMaxFlagOfOne is a 1's flag, flat or sloping (up to 0.355), where a narrow 7's bar, its corner sharp or round,
// spans 0.364 and more once its stem stands upright. A 1 whose flag is curved or long comes nearest a 7: its top is
// up to kMaxCurvedFlagOfOne wide, but its flag's left end comes down more than kMinDropOfFlag (0.14 to 0.5), where a
// 7's bar, short or long, stays within 0.07 of the top. A 7 whose bar rises to the right comes nearest a 1: its top is
// at least kMinRisingBarOfSeven wide (1s' flags reach 0.51) and its left end stays above kMaxDropOfRisingBar (1s with
// such long flags come down 0.22 and more).
constexpr double kMaxFlagOfOne = 0.36;
constexpr double kMaxCurvedFlagOfOne = 0.4;
constexpr double kMinDropOfFlag = 0.1;
constexpr double kMinRisingBarOfSeven = 0.52;
constexpr double kMaxDropOfRisingBar = 0.2;
// 7s' stems end within 0.2 of their height (0.1 for most), the bases of 2s drawn sharp as a Z span 0.55 and more.
constexpr double kMinBaseOfTwo = 0.35;
constexpr double kMaxTurnsAroundEnd = 1.35;
constexpr double kMaxInkPerSize = 6.0;
constexpr double kMaxWindingTurns = 2.3;
constexpr size_t kMaxStrokesPerSign = 4;
constexpr double kMinBulgeOfTwo = 0.25;
constexpr double kMaxBulgeOfOne = 0.1;
constexpr double kMaxUpperWidthOfOne = 0.35;
constexpr double kMaxLeftmostFromEndOfOne = 0.1;

}  // namespace

Answer notANumber() {
  Answer a;
  a.fill(-1);
  a[0] = kNotANumber;
  a[7] = 0;
  return a;
}

Recogniser::Recogniser() = default;
Recogniser::~Recogniser() = default;
Recogniser::Recogniser(Recogniser&&) noexcept = default;
Recogniser& Recogniser::operator=(Recogniser&&) noexcept = default;

bool Recogniser::loadModel(const uint8_t* bytes, size_t size, std::string* error) {
  auto model = std::make_unique<DigitModel>();
  if (!model->read(bytes, size, error)) {
    model_.reset();
    return false;
  }
  model_ = std::move(model);
  return true;
}

Answer Recogniser::recognise(const std::vector<Area>& areas) const {
  if (!model_) return notANumber();
  // Whether a sign is nearer the letters' templates than `margin` times its digit's.
  auto letterLike = [&](const Strokes& strokes, double margin) {
    float features[kFeatureDims];
    digitFeatures(strokes, features);
    const Classification c = model_->classify(features);
    return c.letter < margin * c.distance;
  };
  // The digit a sign reads as, or -1: too many strokes, too wide, too much ink or winding, far from every
  // template, much more ink than that digit ever takes (a W or hatching read as a 1), or nearer a letter. `asLetter`,
  // where given, is set when the sign is so near a letter that it is no two digits either.
  auto readDigit = [&](const Strokes& strokes, float* distance, bool* asLetter = nullptr) {
    Extent e;
    for (const auto& s : strokes) e.add(extentOf(s));
    const double ink = inkPerSize(strokes), size = std::max(e.w(), e.h()), winding = windingTurns(strokes);
    // Seen from its own end a stroke turns about as much as it winds, so only a winding sign is looked at there.
    if (strokes.size() > kMaxStrokesPerSign || e.w() > 2.2 * e.h() || ink > kMaxInkPerSize ||
        winding > kMaxWindingTurns || longStrokes(strokes, size) > kMaxLongStrokes ||
        (winding > kMaxTurnsAroundEnd - 0.6 && turnsAroundEnd(strokes, size) > kMaxTurnsAroundEnd) ||
        crossingPairs(strokes, size) > kMaxCrossingPairs ||
        flatBars(strokes, size) > kMaxFlatBars || (strokes.size() > 1 && strokeInsideRing(strokes, size)))
      return -1;
    float features[kFeatureDims];
    digitFeatures(strokes, features);
    Classification c = model_->classify(features);
    const UprightSign sign(strokes, false);
    // A 1 with a curved or long flag can come nearest a 7, and a 7 whose bar rises nearest a 1.
    const double top = sign.width();
    const bool oneOrSeven = (c.digit == 1 && c.runnerUpDigit == 7) || (c.digit == 7 && c.runnerUpDigit == 1);
    if (oneOrSeven && (c.digit == 7 ? top < kMaxCurvedFlagOfOne && sign.leftEndDrop() > kMinDropOfFlag
                                    : top >= kMinRisingBarOfSeven && sign.leftEndDrop() < kMaxDropOfRisingBar)) {
      std::swap(c.digit, c.runnerUpDigit);
      std::swap(c.distance, c.runnerUp);
    }
    // A 2 drawn sharp as a Z, small and shaking, can come nearest a 7; the 7 has no base.
    if (c.digit == 7 && c.runnerUpDigit == 2 && sign.footWidth() > kMinBaseOfTwo) {
      std::swap(c.digit, c.runnerUpDigit);
      std::swap(c.distance, c.runnerUp);
    }
    // A 2 written small and shaking can come nearest a 1 with flag and foot (its diagonal stood upright), and such a
    // 1 nearest a 2; the 2's arch bulges right of its top, where the 1's flag and serif lie left of its stem, and a
    // 2 with a flat top, bulging nowhere, is still wide at the top.
    if ((c.digit == 1 && c.runnerUpDigit == 2) || (c.digit == 2 && c.runnerUpDigit == 1)) {
      const double bulge = sign.bulgeRightOfTop();
      if ((c.digit == 1 && bulge > kMinBulgeOfTwo) ||
          (c.digit == 2 && bulge < kMaxBulgeOfOne && sign.upperHalfWidth() < kMaxUpperWidthOfOne)) {
        std::swap(c.digit, c.runnerUpDigit);
        std::swap(c.distance, c.runnerUp);
      }
    }
    // A 1 with a long upstroke, small and shaking, can come nearest a 4 (its upstroke the 4's diagonal); it starts
    // where a 4 turns into its bar.
    if (c.digit == 4 && c.runnerUpDigit == 1 && leftmostFromEnd(strokes, e) < kMaxLeftmostFromEndOfOne) {
      std::swap(c.digit, c.runnerUpDigit);
      std::swap(c.distance, c.runnerUp);
    }
    *distance = c.distance;
    // Nearer a letter than its digit by the margin: a b or e that came nearest a 6, an A nearest a 4.
    if (c.letter < kLetterMargin * c.distance) {
      // Looked at again with the pen's shaking smoothed away: a slow, shaking pen blurs a digit's strokes into any
      // direction, and a blurred digit can come nearer a letter.
      Strokes smooth;
      for (const auto& st : strokes) smooth.push_back(coarse(st, size / kSmoothSteps));
      float again[kFeatureDims];
      digitFeatures(smooth, again);
      const Classification d = model_->classify(again);
      if (d.letter < kLetterMargin * d.distance) {
        if (asLetter) *asLetter = c.letter < kLetterCutMargin * c.distance;
        return -1;
      }
    }
    if (c.digit < 0 || c.distance > model_->rejectDistance || ink > model_->maxInk[c.digit] ||
        (c.digit == 1 && ink > kMaxInkOfOne) || (c.digit == 4 && standsOnTwoLegs(strokes, e)))
      return -1;
    // A 0 with ink in its middle is the 6 or 9 that comes next (a loop drawn large), else no digit (an @).
    if (c.digit == 0 && sign.inkInMiddle() > kMaxInkInMiddleOfZero)
      return c.runnerUpDigit == 6 || c.runnerUpDigit == 9 ? c.runnerUpDigit : -1;
    // A 1 with a long flat flag is near a 7 with its bar: what tells them apart is the bar's length, the 7's stem
    // stood upright by its slope found along steps (a slow pen on whole pixels hides it in unit steps, and a narrow
    // 7 left slanted keeps a top as narrow as a flag's).
    if (c.digit == 7 && UprightSign(strokes, true).width() < kMaxFlagOfOne) return 1;
    return c.digit;
  };
  // 1. Each area's strokes as points (values that are no finite number are dropped), split into signs.
  std::vector<Group> groups;
  for (const Area& area : areas) {
    Strokes strokes;
    for (const auto& flat : area.strokes) {
      std::vector<Point> s;
      for (size_t i = 0; i + 1 < flat.size(); i += 2)
        if (std::isfinite(flat[i]) && std::isfinite(flat[i + 1])) s.push_back({flat[i], flat[i + 1]});
      if (!s.empty()) strokes.push_back(std::move(s));
    }
    std::vector<Group> signs = splitArea(std::move(strokes));
    // Parts of one area that touch are one sign where together they look like a letter (the stem and hump of an n,
    // the stem and bowl of a p) or where one is much shorter (a 1's flag written apart): digits written side by side
    // stand about as tall.
    for (size_t i = 0; i + 1 < signs.size();) {
      Group &a = signs[i], &b = signs[i + 1];
      const double reach = kTouchingReach * std::max(a.box.h(), b.box.h());
      Strokes both = a.strokes;
      both.insert(both.end(), b.strokes.begin(), b.strokes.end());
      if ((endOnStrokes(a.strokes, b.strokes, reach) || endOnStrokes(b.strokes, a.strokes, reach)) &&
          (std::min(a.box.h(), b.box.h()) < kMaxHeightShareOfTouching * std::max(a.box.h(), b.box.h()) ||
           letterLike(both, kLetterJoinMargin))) {
        a.strokes = std::move(both);
        a.box.add(b.box);
        signs.erase(signs.begin() + std::ptrdiff_t(i + 1));
      } else {
        ++i;
      }
    }
    for (Group& g : signs) groups.push_back(std::move(g));
  }
  detachCommas(groups);
  if (groups.empty()) return notANumber();
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.box.x0 < b.box.x0; });

  // 2. The line the digits stand on: the mean top and bottom of the tall signs.
  double tallest = 0;
  for (const Group& g : groups) tallest = std::max(tallest, g.box.h());
  // A dash drawn in two goes (the pen lifted on the way) is one: flat neighbours at one height join.
  auto isDash = [&](const Group& g) { return g.box.h() < 0.25 * tallest && g.box.w() >= 1.5 * g.box.h(); };
  for (size_t i = 0; i + 1 < groups.size();) {
    Group &a = groups[i], &b = groups[i + 1];
    if (isDash(a) && isDash(b) && std::fabs(a.box.cy() - b.box.cy()) < 0.12 * tallest &&
        b.box.x0 - a.box.x1 < 0.15 * tallest) {
      for (auto& st : b.strokes) a.strokes.push_back(std::move(st));
      a.box.add(b.box);
      groups.erase(groups.begin() + std::ptrdiff_t(i + 1));
    } else {
      ++i;
    }
  }
  double top = 0, bottom = 0;
  int tall = 0;
  for (const Group& g : groups) {
    if (g.box.h() < 0.5 * tallest) continue;
    top += g.box.y0;
    bottom += g.box.y1;
    ++tall;
  }
  top /= tall;
  bottom /= tall;
  const double band = std::max(bottom - top, 1e-9);

  // 3. A small piece whose end meets the end of a stroke of its neighbour is part of that sign (the pen lifted
  //    on the way through a 7's bar or a 2's base), unless it may be a comma (a short mark below the middle that
  //    is not flat) or the leading dash.
  for (size_t i = 0; i < groups.size() && groups.size() > 1;) {
    Group& g = groups[i];
    const double place = (g.box.cy() - top) / band;
    const bool commaLike = place > 0.55 && g.box.h() < 0.35 * tallest && g.box.w() < 0.3 * tallest &&
                           g.box.w() < 2.5 * g.box.h();
    const bool dashLike = i == 0 && g.box.w() >= 1.6 * g.box.h() && g.box.h() < 0.3 * tallest;
    bool merged = false;
    if (g.box.h() < 0.5 * tallest && g.box.w() < 0.6 * tallest && !commaLike && !dashLike) {
      for (size_t j : {i - 1, i + 1}) {
        if (j >= groups.size() || groups[j].box.h() < 0.5 * tallest) continue;
        if (!endsMeet(g.strokes, groups[j].strokes, 0.1 * tallest)) continue;
        for (auto& st : g.strokes) groups[j].strokes.push_back(std::move(st));
        groups[j].box.add(g.box);
        groups.erase(groups.begin() + std::ptrdiff_t(i));
        merged = true;
        break;
      }
    }
    if (!merged) ++i;
  }

  // 4. Each sign: a small mark by its size and place beside the others, else a digit or nothing readable; a wide
  //    sign that reads as nothing may be two digits written into each other.
  std::vector<Group> split;
  for (size_t i = 0; i < groups.size(); ++i) {
    Group& g = groups[i];
    const double w = g.box.w(), h = g.box.h();
    const bool alone = groups.size() == 1;
    const bool flat = w >= 1.6 * h && h < 0.3 * tallest;
    const double place = (g.box.cy() - top) / band;  // 0 at the digits' top, 1 at their bottom
    if (!alone && flat && i == 0 && w < 1.5 * tallest && place > 0.2 && place < 0.85) {
      g.mark = Mark::Minus;
      continue;
    }
    if (!alone && h < 0.4 * tallest && w < 0.5 * tallest) {
      g.mark = place > 0.55 && h < 0.35 * tallest && w < 0.3 * tallest ? Mark::Comma : Mark::Unreadable;
      continue;
    }
    float distance = 0;
    bool asLetter = false;
    g.digit = readDigit(g.strokes, &distance, &asLetter);
    g.mark = g.digit >= 0 ? Mark::Digit : Mark::Unreadable;
    if (g.digit >= 0 || asLetter || g.strokes.size() < 2 || w < 0.9 * h) continue;
    // Two digits: the strokes ordered by their middles, cut where both halves read best.
    std::vector<size_t> order(g.strokes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::vector<double> middle;
    for (const auto& s : g.strokes) {
      Extent e = extentOf(s);
      middle.push_back((e.x0 + e.x1) * 0.5);
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return middle[a] < middle[b]; });
    float best = 1e30f;
    Group left, right;
    for (size_t cut = 1; cut < order.size(); ++cut) {
      Group l, r;
      for (size_t k = 0; k < order.size(); ++k) {
        Group& to = k < cut ? l : r;
        to.strokes.push_back(g.strokes[order[k]]);
        to.box.add(extentOf(g.strokes[order[k]]));
      }
      float dl = 0, dr = 0;
      l.digit = readDigit(l.strokes, &dl);
      r.digit = readDigit(r.strokes, &dr);
      if (l.digit < 0 || r.digit < 0 || l.box.h() < 0.5 * tallest || r.box.h() < 0.5 * tallest) continue;
      // Two digits written into each other still stand side by side; one inside the other (the ring of an @)
      // or lines through one centre (a star) are no two digits.
      const double overlap = std::min(l.box.x1, r.box.x1) - std::max(l.box.x0, r.box.x0);
      if (overlap > kMaxCutOverlap * std::min(l.box.w(), r.box.w())) continue;
      if (dl + dr < best) {
        best = dl + dr;
        left = std::move(l);
        right = std::move(r);
      }
    }
    if (best < 1e30f) {
      left.mark = right.mark = Mark::Digit;
      split.push_back(std::move(left));
      split.push_back(std::move(right));
      g.strokes.clear();  // replaced by the two
    }
  }
  if (!split.empty()) {
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const Group& g) { return g.strokes.empty(); }),
                 groups.end());
    for (Group& g : split) groups.push_back(std::move(g));
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.box.x0 < b.box.x0; });
  }

  // A comma drawn in two goes is one.
  for (size_t i = 0; i + 1 < groups.size();) {
    Group &a = groups[i], &b = groups[i + 1];
    if (a.mark == Mark::Comma && b.mark == Mark::Comma && b.box.x0 - a.box.x1 < 0.1 * tallest) {
      a.box.add(b.box);
      groups.erase(groups.begin() + std::ptrdiff_t(i + 1));
    } else {
      ++i;
    }
  }
  // Four or more 1s standing closer than people space them, stem to stem under a third of their height, are
  // hatching.
  for (size_t i = 0; i < groups.size();) {
    size_t j = i;
    double height = 0, pitch = 0;
    for (; j < groups.size() && groups[j].mark == Mark::Digit && groups[j].digit == 1; ++j) {
      height = std::max(height, groups[j].box.h());
      if (j > i) pitch = std::max(pitch, (groups[j].box.x0 + groups[j].box.x1 - groups[j - 1].box.x0 - groups[j - 1].box.x1) / 2);
    }
    if (j - i >= kMinHatchingLines && pitch < kMaxHatchingPitch * height) return notANumber();
    i = std::max(j, i + 1);
  }
  // Two 1s side by side whose strokes end at one point are the lines of a V, W, M or N: ones written in a row
  // leave room between them.
  for (size_t i = 0; i + 1 < groups.size(); ++i) {
    const Group &a = groups[i], &b = groups[i + 1];
    if (a.mark == Mark::Digit && b.mark == Mark::Digit && a.digit == 1 && b.digit == 1 &&
        endsMeet(a.strokes, b.strokes, kJoinedOneReach * tallest))
      return notANumber();
  }
  // 5. The number: an optional leading minus, up to six digits, at most one comma with digits on both sides.
  Answer a = notANumber();
  size_t digits = 0;
  int comma = -1;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    switch (g.mark) {
      case Mark::Unreadable: return notANumber();
      case Mark::Minus:
        if (i != 0) return notANumber();
        a[7] = 1;
        break;
      case Mark::Comma:
        if (comma >= 0 || digits == 0) return notANumber();
        comma = int(digits);
        break;
      case Mark::Digit:
        if (digits == kMaxDigits) return notANumber();
        a[1 + digits++] = g.digit;
        break;
    }
  }
  if (digits == 0 || (comma >= 0 && size_t(comma) == digits)) return notANumber();
  a[0] = kReadable;
  a[8] = comma;
  return a;
}

}  // namespace qz::recogniser
