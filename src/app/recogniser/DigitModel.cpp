/*
 * Turns pen strokes into a fixed-length feature vector and finds which labelled templates lie
 * nearest to it. digitFeatures shears the sign upright, scales it into a unit square and fills
 * direction, stroke-end and coarse planes; classify compares that vector with the templates by
 * squared distance. read must fill the model first, since it puts digit templates before letter
 * ones and sets letterStart, which classify uses to split its two passes. The ink functions work
 * on the raw strokes apart from this path, and classify itself applies neither rejectDistance nor
 * maxInk.
 */
#include "DigitModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qz::recogniser {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPieceLength = 0.03;  // in units of the group's larger side

// Starts inside out, so the first point added sets all four sides. With no points the width and
// height stay negative, which the callers' !(size > 0) tests catch along with a sign of no extent.
struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void add(const Point& p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
};

Box boxOf(const Strokes& strokes) {
  Box b;
  for (const auto& s : strokes)
    for (const Point& p : s) b.add(p);
  return b;
}

// Adds `w` at grid position (gx, gy) shared bilinearly over the four nearest
// cells (cell centres at integers), clamped at the edges.
void splat(float* plane, int n, double gx, double gy, double w) {
  double fx = std::floor(gx), fy = std::floor(gy);
  int ix = int(fx), iy = int(fy);
  double ax = gx - fx, ay = gy - fy;
  for (int dy = 0; dy < 2; ++dy) {
    // Clamping each cell rather than the position keeps the whole weight: at gx = -0.3 the two
    // columns are -1 and 0, both become column 0, and it receives 0.3 + 0.7 of the weight.
    int y = std::clamp(iy + dy, 0, n - 1);
    double wy = dy ? ay : 1 - ay;
    for (int dx = 0; dx < 2; ++dx) {
      int x = std::clamp(ix + dx, 0, n - 1);
      double wx = dx ? ax : 1 - ax;
      plane[y * n + x] += float(w * wx * wy);
    }
  }
}

void blur(float* plane, int n) {
  // The buffer is sized for the fine grid, so n must not exceed kGrid. Rows are smoothed into it
  // and columns back out of it; an edge cell stands in for its absent neighbour, which keeps the
  // plane's sum unchanged.
  float tmp[kGrid * kGrid];
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float l = plane[y * n + std::max(x - 1, 0)], r = plane[y * n + std::min(x + 1, n - 1)];
      tmp[y * n + x] = 0.25f * l + 0.5f * plane[y * n + x] + 0.25f * r;
    }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float u = tmp[std::max(y - 1, 0) * n + x], d = tmp[std::min(y + 1, n - 1) * n + x];
      plane[y * n + x] = 0.25f * u + 0.5f * tmp[y * n + x] + 0.25f * d;
    }
}

// Scales the vector to the given Euclidean length; an all-zero one stays zero instead of being
// divided by zero.
void normalise(float* v, int n, float length) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += double(v[i]) * v[i];
  if (sum <= 0) return;
  float k = float(length / std::sqrt(sum));
  for (int i = 0; i < n; ++i) v[i] *= k;
}

// Puts the bytes together lowest first, whatever the host's byte order. The casts come before the
// shifts so that a high top byte is not shifted into the sign of an int.
uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void writeU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
float readF32(const uint8_t* p) {
  uint32_t u = readU32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
void writeF32(std::vector<uint8_t>& out, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  writeU32(out, u);
}

}  // namespace

// Returns one length per stroke, in the input's order and units; all are zero when the sign has no
// extent.
std::vector<double> newInkOfStrokes(const Strokes& strokes) {
  Box b = boxOf(strokes);
  const double size = std::max(b.x1 - b.x0, b.y1 - b.y0);
  std::vector<double> ink(strokes.size(), 0.0);
  if (!(size > 0)) return ink;
  // Along each stroke at steps of a twentieth of the sign, so that a slow, shaking pen adds no ink; a piece that
  // runs along an earlier stroke, near it and in its direction (the digit gone over again to make it clearer),
  // adds none either, where lines that cross (a star, a 4's bar and stem) keep theirs.
  const double step = size / 20, reach = 0.06 * size;
  // Holds thinned strokes already measured. The current one joins only after its own pieces are
  // counted, so a stroke never cancels itself.
  std::vector<std::vector<Point>> earlier;
  auto alongEarlier = [&](const Point& a, const Point& b) {
    const Point p{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const double dx = b.x - a.x, dy = b.y - a.y, dl = std::hypot(dx, dy);
    for (const auto& e : earlier)
      for (size_t i = 0; i + 1 < e.size(); ++i) {
        const double ex = e[i + 1].x - e[i].x, ey = e[i + 1].y - e[i].y, l2 = ex * ex + ey * ey;
        // Near enough in direction means a cosine of at least 0.8, about 37 degrees, and fabs lets
        // a stroke retraced backwards count too. The length tests also keep the division by l2
        // below from meeting zero.
        if (!(l2 > 0) || !(dl > 0) || std::fabs(dx * ex + dy * ey) < 0.8 * dl * std::sqrt(l2)) continue;
        // Clamping t measures to the segment, not to its endless line: for a segment from (0,0) to
        // (10,0) and a midpoint (12,1), t is cut from 1.2 to 1 and the distance is about 2.24.
        const double t = std::clamp(((p.x - e[i].x) * ex + (p.y - e[i].y) * ey) / l2, 0.0, 1.0);
        if (std::hypot(p.x - e[i].x - t * ex, p.y - e[i].y - t * ey) < reach) return true;
      }
    return false;
  };
  for (size_t k = 0; k < strokes.size(); ++k) {
    const auto& raw = strokes[k];
    std::vector<Point> s;
    // Keeps a point only when it is a full step from the last one kept: with a step of 5, points
    // at x = 0, 2, 4, 6, 9, 12 leave 0, 6, 12.
    for (const Point& p : raw)
      if (s.empty() || std::hypot(p.x - s.back().x, p.y - s.back().y) >= step) s.push_back(p);
    // The tail after the last kept point is shorter than a step, but still counts.
    if (s.size() > 1 && (s.back().x != raw.back().x || s.back().y != raw.back().y)) s.push_back(raw.back());
    // A stroke that never gets a step away from its start is measured as one piece from first to
    // last point.
    if (s.size() == 1 && raw.size() > 1) s.push_back(raw.back());
    for (size_t i = 1; i < s.size(); ++i)
      if (!alongEarlier(s[i - 1], s[i]))
        ink[k] += std::hypot(s[i].x - s[i - 1].x, s[i].y - s[i - 1].y);
    earlier.push_back(std::move(s));
  }
  return ink;
}

// A ratio free of scale: a single straight horizontal line gives 1, an L with two equal arms gives
// 2.
double inkPerSize(const Strokes& strokes) {
  Box b = boxOf(strokes);
  double size = std::max(b.x1 - b.x0, b.y1 - b.y0);
  if (!(size > 0)) return 0;
  double ink = 0;
  for (double l : newInkOfStrokes(strokes)) ink += l;
  return ink / size;
}

// The sign sheared upright: the mean slope (dx over dy) of its steep pieces, weighted by their length, taken out.
Strokes upright(const Strokes& strokes, bool alongSteps) {
  double cy = 0, n = 0;
  for (const auto& s : strokes)
    for (size_t i = 1; i < s.size(); ++i) {
      cy += s[i].y;
      ++n;
    }
  const Box b = boxOf(strokes);
  // A step of zero keeps every point, so the slope is then measured on the raw pieces.
  const double step = alongSteps ? std::max(b.x1 - b.x0, b.y1 - b.y0) / 20 : 0;
  double sum = 0, weight = 0;
  for (const auto& raw : strokes) {
    std::vector<Point> s;
    for (const Point& p : raw)
      if (s.empty() || std::hypot(p.x - s.back().x, p.y - s.back().y) >= step) s.push_back(p);
    if (s.size() > 1 && (s.back().x != raw.back().x || s.back().y != raw.back().y)) s.push_back(raw.back());
    for (size_t i = 1; i < s.size(); ++i) {
      double dx = s[i].x - s[i - 1].x, dy = s[i].y - s[i - 1].y;
      // Only pieces within about 35 degrees of vertical count. dx / dy has the same sign whether
      // the piece is drawn up or down, so the pen's direction does not matter.
      if (std::fabs(dx) >= 0.7 * std::fabs(dy) || dy == 0) continue;
      double len = std::hypot(dx, dy);
      sum += dx / dy * len;
      weight += len;
    }
  }
  // Without a steep piece there is no slope to remove. A positive weight also proves that some
  // stroke has two points, so n is not zero in the division below.
  if (!(weight > 0)) return strokes;
  double slope = std::clamp(sum / weight, -1.0, 1.0);
  cy /= n;
  Strokes out = strokes;
  // For one stroke from (0,0) to (5,10) the slope is 0.5 and cy is 10, so the first point moves to
  // x = 5 and the stroke stands upright.
  for (auto& s : out)
    for (Point& p : s) p.x -= slope * (p.y - cy);
  return out;
}

void digitFeatures(const Strokes& input, float out[kFeatureDims]) {
  // Clearing first matters twice: the planes are filled by adding, and a sign of no extent returns
  // with all zeros.
  std::fill(out, out + kFeatureDims, 0.0f);
  const Strokes strokes = upright(input);
  Box b = boxOf(strokes);
  double size = std::max(b.x1 - b.x0, b.y1 - b.y0);
  if (!(size > 0)) return;
  // One scale serves both axes, which keeps the proportions: a sign 50 wide and 100 high spans
  // 0.25 to 0.75 across and 0 to 1 down.
  const double scale = 1.0 / size, cx = (b.x0 + b.x1) * 0.5, cy = (b.y0 + b.y1) * 0.5;
  auto norm = [&](const Point& p) { return Point{(p.x - cx) * scale + 0.5, (p.y - cy) * scale + 0.5}; };
  float* planes = out;
  float* ends = out + kPlanes * kGrid * kGrid;
  for (const auto& s : strokes) {
    if (s.empty()) continue;
    double strokeLength = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      Point a = norm(s[i - 1]), c = norm(s[i]);
      double dx = c.x - a.x, dy = c.y - a.y, len = std::hypot(dx, dy);
      if (len <= 0) continue;
      strokeLength += len;
      double theta = std::atan2(dy, dx);
      // Folds opposite directions together, so a line drawn either way fills the same planes. The
      // second test catches a theta of exactly pi, which belongs with zero.
      if (theta < 0) theta += kPi;
      if (theta >= kPi) theta -= kPi;
      // Shares the length between the two nearest directions: at 30 degrees t is 0.67, so a third
      // goes to plane 0 and two thirds to plane 1. The pi/4 spacing has to agree with kPlanes.
      double t = theta / (kPi / 4);
      int b0 = int(t) % kPlanes, b1 = (b0 + 1) % kPlanes;
      double f = t - std::floor(t);
      // Rounding up keeps pieces no longer than kPieceLength: a length of 0.1 gives four of 0.025,
      // each splatted at its middle.
      int pieces = std::max(1, int(std::ceil(len / kPieceLength)));
      double w = len / pieces;
      for (int k = 0; k < pieces; ++k) {
        double u = (k + 0.5) / pieces;
        double gx = (a.x + dx * u) * kGrid - 0.5, gy = (a.y + dy * u) * kGrid - 0.5;
        splat(planes + b0 * kGrid * kGrid, kGrid, gx, gy, w * (1 - f));
        splat(planes + b1 * kGrid * kGrid, kGrid, gx, gy, w * f);
      }
    }
    // Ends of strokes that are more than a dab.
    if (strokeLength > 0.08) {
      // Each end weighs 1.0 however long its stroke is, unlike the direction planes, which weigh
      // by length.
      for (const Point* p : {&s.front(), &s.back()}) {
        Point q = norm(*p);
        splat(ends, kEndGrid, q.x * kEndGrid - 0.5, q.y * kEndGrid - 0.5, 1.0);
      }
    }
  }
  // The coarse planes: each 2 x 2 block of the fine ones, before the blur.
  float* coarse = out + kPlanes * kGrid * kGrid + kEndGrid * kEndGrid;
  for (int i = 0; i < kPlanes; ++i)
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x)
        coarse[i * kCoarseGrid * kCoarseGrid + (y / 2) * kCoarseGrid + x / 2] += planes[i * kGrid * kGrid + y * kGrid + x];
  for (int i = 0; i < kPlanes; ++i) blur(planes + i * kGrid * kGrid, kGrid);
  // Each part gets its own length, which fixes its say in the squared distance and drops the
  // amount of ink. As no feature is negative, two such vectors differ by at most 2 * (1 + 0.25 +
  // 0.49) = 3.48.
  normalise(planes, kPlanes * kGrid * kGrid, 1.0f);
  normalise(ends, kEndGrid * kEndGrid, 0.5f);
  normalise(coarse, kPlanes * kCoarseGrid * kCoarseGrid, 0.7f);
}

bool DigitModel::read(const uint8_t* bytes, size_t size, std::string* error) {
  // Every failure goes through here, so a rejected input leaves no templates behind.
  auto fail = [&](const char* why) {
    if (error) *error = why;
    labels.clear();
    templates.clear();
    return false;
  };
  // Magic, version, dimensions, count and reject distance take 4 bytes each, then come ten ink
  // limits: 60 bytes in all.
  constexpr size_t kHeader = 20 + 10 * 4;
  if (!bytes || size < kHeader || std::memcmp(bytes, "QZDM", 4) != 0) return fail("not a digit model");
  const uint32_t version = readU32(bytes + 4);
  if (version != 2 && version != 3) return fail("unknown digit model version");
  const int32_t maxLabel = version == 3 ? kLetterLabel : 9;
  if (readU32(bytes + 8) != uint32_t(kFeatureDims)) return fail("digit model of other dimensions");
  uint32_t count = readU32(bytes + 12);
  rejectDistance = readF32(bytes + 16);
  const size_t record = 4 + size_t(kFeatureDims) * 4;
  // The division bounds count before it is multiplied, so the product cannot overflow where size_t
  // is narrow. Trailing bytes are refused as well.
  if (count == 0 || (size - kHeader) / record < count || size - kHeader != size_t(count) * record)
    return fail("digit model of the wrong length");
  if (!(rejectDistance > 0) || !std::isfinite(rejectDistance)) return fail("digit model without a reject distance");
  for (int d = 0; d < 10; ++d) {
    maxInk[d] = readF32(bytes + 20 + 4 * d);
    if (!(maxInk[d] > 0) || !std::isfinite(maxInk[d])) return fail("digit model without an ink limit");
  }
  labels.resize(count);
  templates.resize(size_t(count) * kFeatureDims);
  const uint8_t* p = bytes + kHeader;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t label = int32_t(readU32(p));
    // classify uses labels as array indexes, so one out of range must not get in.
    if (label < 0 || label > maxLabel) return fail("digit model with a label outside its digits and letters");
    labels[i] = label;
    p += 4;
    for (int d = 0; d < kFeatureDims; ++d, p += 4) {
      float f = readF32(p);
      if (!std::isfinite(f)) return fail("digit model with a value that is not finite");
      templates[size_t(i) * kFeatureDims + size_t(d)] = f;
    }
  }
  // The digits' templates first, as the trainer writes them, so that the letters' can be left early.
  std::vector<int32_t> sortedLabels;
  std::vector<float> sorted;
  // Two passes keep the order within digits and within letters as it was in the bytes.
  for (bool letters : {false, true})
    for (uint32_t i = 0; i < count; ++i)
      if ((labels[i] == kLetterLabel) == letters) {
        sortedLabels.push_back(labels[i]);
        sorted.insert(sorted.end(), templates.begin() + std::ptrdiff_t(size_t(i) * kFeatureDims),
                      templates.begin() + std::ptrdiff_t(size_t(i + 1) * kFeatureDims));
      }
  labels = std::move(sortedLabels);
  templates = std::move(sorted);
  // Equals the number of templates when there are no letters.
  letterStart = size_t(std::find(labels.begin(), labels.end(), kLetterLabel) - labels.begin());
  return true;
}

std::vector<uint8_t> DigitModel::write() const {
  std::vector<uint8_t> out{'Q', 'Z', 'D', 'M'};
  // The version follows from the contents, because read accepts letter labels only in version 3.
  writeU32(out, std::find(labels.begin(), labels.end(), kLetterLabel) != labels.end() ? 3 : 2);
  writeU32(out, uint32_t(kFeatureDims));
  writeU32(out, uint32_t(labels.size()));
  writeF32(out, rejectDistance);
  for (float ink : maxInk) writeF32(out, ink);
  for (size_t i = 0; i < labels.size(); ++i) {
    writeU32(out, uint32_t(labels[i]));
    for (int d = 0; d < kFeatureDims; ++d) writeF32(out, templates[i * kFeatureDims + size_t(d)]);
  }
  return out;
}

Classification DigitModel::classify(const float features[kFeatureDims]) const {
  float best[11], next[11];
  std::fill(best, best + 11, 1e30f);
  std::fill(next, next + 11, 1e30f);
  // Keeps the two smallest distances per label: 0.5, 0.3, 0.4 in turn leave best 0.3 and next 0.4.
  auto take = [&](size_t i, float d) {
    float& slot = best[labels[i]];
    float& second = next[labels[i]];
    if (d < slot) {
      second = slot;
      slot = d;
    } else if (d < second) {
      second = d;
    }
  };
  // Template i's squared distance from the features.
  auto distance = [&](size_t i) {
    const float* t = templates.data() + i * kFeatureDims;
    float d = 0;
    for (int k = 0; k < kFeatureDims; ++k) {
      float e = features[k] - t[k];
      d += e * e;
    }
    return d;
  };
  // Adds features [from, to) to the sums of templates i to i + 3, each in the order it would be summed alone.
  auto addFour = [&](size_t i, int from, int to, float d[4]) {
    const float* t = templates.data() + i * kFeatureDims;
    for (int k = from; k < to; ++k) {
      const float f = features[k];
      const float e0 = f - t[k], e1 = f - t[kFeatureDims + k], e2 = f - t[2 * kFeatureDims + k], e3 = f - t[3 * kFeatureDims + k];
      d[0] += e0 * e0;
      d[1] += e1 * e1;
      d[2] += e2 * e2;
      d[3] += e3 * e3;
    }
  };
  auto takeFour = [&](size_t i, const float d[4]) {
    for (size_t j = 0; j < 4; ++j) take(i + j, d[j]);
  };
  // The digits' templates four at a time: each distance is summed in the same order as alone, but the four sums do
  // not wait for each other's additions.
  const size_t digitsEnd = std::min(letterStart, labels.size());
  size_t i = 0;
  for (; i + 4 <= digitsEnd; i += 4) {
    float d[4] = {0, 0, 0, 0};
    addFour(i, 0, kFeatureDims, d);
    takeFour(i, d);
  }
  for (; i < digitsEnd; ++i) take(i, distance(i));
  // Averages the two nearest, the second capped at 1.5 times the first, so a lone or stray
  // template costs at most a quarter more: 0.4 and 1.0 give 0.5.
  auto twoNearest = [&](int k) { return 0.5f * (best[k] + std::min(next[k], best[k] * 1.5f)); };
  // The letters' templates, four at a time, left as soon as all four are half again as far as the nearest digit or
  // as the nearest letter yet: the letters' distance is then the same wherever it is below the digit's, which is
  // all the recogniser asks of it.
  float nearestDigit = 1e30f;
  // Needs all digit templates taken already, since the letters' bound rests on it.
  for (int k = 0; k < 10; ++k) nearestDigit = std::min(nearestDigit, twoNearest(k));
  for (; i + 4 <= labels.size(); i += 4) {
    // Recomputed for each group because the best letter shrinks. With it at 0.2 and the nearest
    // digit at 0.4 the bound is 0.3, and a second letter beyond 0.3 would be capped to 0.3 anyway.
    const float bound = 1.5f * std::min(nearestDigit, best[kLetterLabel]);
    float d[4] = {0, 0, 0, 0};
    int k = 0;
    for (int end = 64; k < kFeatureDims; end = std::min(end + 64, kFeatureDims)) {
      addFour(i, k, end, d);
      k = end;
      // Sums of squares only grow, so a partial sum over the bound settles the matter.
      if (std::min(std::min(d[0], d[1]), std::min(d[2], d[3])) > bound) break;
    }
    // A group that passes the bound only on its last features is complete and is still taken,
    // which does no harm.
    if (k < kFeatureDims) continue;
    takeFour(i, d);
  }
  for (; i < labels.size(); ++i) take(i, distance(i));
  // Overwriting in place works because twoNearest(k) reads slot k alone.
  for (int k = 0; k < 11; ++k) best[k] = twoNearest(k);
  Classification c;
  c.letter = best[kLetterLabel];
  for (int digit = 0; digit < 10; ++digit) {
    // A new nearest digit pushes the former one down to runner-up. The comparison is strict, so on
    // a tie the lower digit stays first.
    if (best[digit] < c.distance) {
      c.runnerUp = c.distance;
      c.runnerUpDigit = c.digit;
      c.distance = best[digit];
      c.digit = digit;
    } else if (best[digit] < c.runnerUp) {
      c.runnerUp = best[digit];
      c.runnerUpDigit = digit;
    }
  }
  return c;
}

}  // namespace qz::recogniser
