/*
 * Drawing calls turn their arguments into at most six 64-bit operands and hand them to append,
 * which encodes the command, widens the two bounding boxes and moves the pen. Path and triangle
 * calls first put their numbers in the side store and pass index ranges instead. The pen, line
 * width and miter limit left by one command feed the bounds of the next, so replaying the same
 * commands in another order gives other boxes. Fill commands hold raw pointers that the list owns:
 * freeOwned finds them by walking the commands, and copy duplicates what they point to. The cubic
 * helpers at the top serve the bounds and the flattening into quadratics.
 */
#include "render/vector/VectorCommandList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/driver/CurveEdge.h"
#include "render/driver/RectOps.h"

namespace qz {

namespace {

// Indexed by command kind. Each entry must cover the furthest operand append writes for that kind:
// a cubic has six 4-byte operands after its 4-byte header, 28 bytes, hence 7. The lengths also
// serve as the stride between commands.
constexpr int8_t kWords[13] = {3, 8, 3, 3, 5, 7, 4, 1, 6, 8, 7, 8, 1};
constexpr int64_t kMaxWords = int64_t(1) << 30;

[[noreturn]] void tooLarge() {
  std::fputs("drawing command list too large\n", stderr);
  std::abort();
}

// Pixels to twips as a float; huge values saturate (no overflowing conversion).
float twipsOf(double pixels) {
  // NaN fails both comparisons and passes through as NaN.
  double t = pixels * 20;
  if (t > 3.0e38) return 3.0e38f;
  if (t < -3.0e38) return -3.0e38f;
  return float(t);
}

// The put helpers keep just the low bits of the value. They copy bytes rather than store through a
// typed pointer because commands start on 4-byte boundaries, so an 8-byte pointer operand may be
// misaligned.
void put8(uint8_t* c, int at, int64_t v) { c[at] = uint8_t(v); }
void put16(uint8_t* c, int at, int64_t v) {
  uint16_t x = uint16_t(v);
  std::memcpy(c + at, &x, 2);
}
void put32(uint8_t* c, int at, int64_t v) {
  uint32_t x = uint32_t(v);
  std::memcpy(c + at, &x, 4);
}
void put64(uint8_t* c, int at, int64_t v) { std::memcpy(c + at, &v, 8); }

// Alpha in percent as stored: 0..25500; NaN counts as none.
int16_t storedAlpha(float percent) {
  // Written as a negated test so that NaN takes this branch too. The scale is 255 steps per
  // percent, so 50 percent is stored as 12750, and the maximum of 25500 still fits a signed 16-bit
  // field.
  if (!(percent > 0)) return 0;
  if (percent > 100) return 25500;
  return int16_t(double(percent) * 255.0);
}

// Widens the box by j on all sides. An empty box stays empty, so a command that draws nothing adds
// no stroke area. Sums are made in 64 bits and clamped, since edges near the 32-bit limits would
// wrap.
void grow(SRECT& r, int32_t j) {
  if (isEmptyRect(r)) return;
  auto sat = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  SRECT g{sat(int64_t(r.xmin) - j), sat(int64_t(r.xmax) + j), sat(int64_t(r.ymin) - j), sat(int64_t(r.ymax) + j)};
  r = (g.xmin > g.xmax || g.ymin > g.ymax) ? emptyRect() : g;
}

void unite(SRECT& into, const SRECT& box) {
  if (isEmptyRect(box)) return;
  rect::unionWith(into, into, box);
}

SRECT boxOf(const SPOINT& a, const SPOINT& b) {
  return SRECT{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
}

// Bounds of a cubic in floats, each edge rounded to nearest (ties to even).
SRECT cubicBounds(const float px[4], const float py[4]) {
  float x0 = std::min(px[0], px[3]), x1 = std::max(px[0], px[3]);
  float y0 = std::min(py[0], py[3]), y1 = std::max(py[0], py[3]);
  auto at = [](const float p[4], float t) {
    // Bernstein form of the curve, evaluated for one coordinate at parameter t.
    float u = 1 - t;
    return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3];
  };
  auto extend = [&](float t) {
    // Only interior extremes matter, as the end points are already in the box. The negated test
    // also drops a NaN parameter.
    if (!(t > 0 && t < 1)) return;
    float x = at(px, t), y = at(py, t);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  };
  for (const float* P : {px, py}) {
    // Coefficients of the derivative a t² + b t + c for one axis; its roots are where the curve
    // turns. For values 0, 40, 40, 0: a = 0, b = -240, c = 120, so the linear branch gives t =
    // 0.5, where the curve reaches 30, not the control value 40.
    float a = -3 * P[0] + 9 * P[1] - 9 * P[2] + 3 * P[3];
    float b = 6 * P[0] - 12 * P[1] + 6 * P[2];
    float c = -3 * P[0] + 3 * P[1];
    if (a != 0) {
      float d = b * b - 4 * a * c;
      if (d >= 0) {
        extend((std::sqrt(d) - b) / (2 * a));
        extend((-b - std::sqrt(d)) / (2 * a));
      }
    } else if (b != 0) {
      extend(-c / b);
    }
  }
  constexpr float kEdge = 134217728.0f;  // 2^27
  // A box with an edge at exactly this value is reported as empty, and unite then skips it, so
  // such a curve adds nothing to the bounds.
  if (x0 == kEdge || x1 == kEdge || y0 == kEdge || y1 == kEdge) return emptyRect();
  return SRECT{roundToInt(x0), roundToInt(x1), roundToInt(y0), roundToInt(y1)};
}

}  // namespace

void splitCubicHalf(const FloatPoint p[4], FloatPoint a[4], FloatPoint b[4]) {
  auto mid = [](const FloatPoint& u, const FloatPoint& v) { return FloatPoint{(u.x + v.x) * 0.5f, (u.y + v.y) * 0.5f}; };
  // Repeated midpoints: three of the sides, two of those, then one, which lies on the curve. Both
  // halves share that point m, so they join without a gap.
  const FloatPoint p01 = mid(p[0], p[1]), p12 = mid(p[1], p[2]), p23 = mid(p[2], p[3]);
  const FloatPoint q0 = mid(p01, p12), q1 = mid(p12, p23), m = mid(q0, q1);
  a[0] = p[0], a[1] = p01, a[2] = q0, a[3] = m;
  b[0] = m, b[1] = q1, b[2] = p23, b[3] = p[3];
}

void flattenCubic(const FloatPoint p[4], int32_t depth, float tol, FlattenedCubic& out) {
  // The quadratic through both ends and the curve's midpoint.
  const float hx = p[0].x / 8 + 3 * p[1].x / 8 + 3 * p[2].x / 8 + p[3].x / 8;
  const float hy = p[0].y / 8 + 3 * p[1].y / 8 + 3 * p[2].y / 8 + p[3].y / 8;
  // Solves (p0 + 2q + p3) / 4 = h for the control point q, where h is the cubic at t = 1/2. With
  // ends 0 and 0 and h = 30, q is 60.
  const FloatPoint q{2 * hx - (p[0].x + p[3].x) / 2, 2 * hy - (p[0].y + p[3].y) / 2};
  // These defaults make the error test below false. Once a depth is fixed, later pieces stop on
  // depth alone.
  float e = 1, bound = 0;
  if (out.depth == -1) {
    const FloatMatrix& m = out.measure;
    // The quadratic rewritten as a cubic has its first inner control point at p0/3 + 2q/3. The
    // error is the squared distance from there to the real p[1], both taken through the measure
    // matrix; comparing squares avoids a square root.
    const float ux = p[0].x / 3 + 2 * q.x / 3, uy = p[0].y / 3 + 2 * q.y / 3;
    const float dx = (m.a * ux + m.c * uy + m.tx) - (m.a * p[1].x + m.c * p[1].y + m.tx);
    const float dy = (m.b * ux + m.d * uy + m.ty) - (m.b * p[1].x + m.d * p[1].y + m.ty);
    e = dx * dx + dy * dy;
    bound = (2 * tol) * (2 * tol);
  }
  // The left half is visited first, so the first piece accepted sets out.depth and the remaining
  // ones are cut to match. Starting from depth 0, acceptance at depth 2 gives 4 pieces, and the
  // limit of 5 gives 32, which is the size of the arrays.
  if (depth == out.depth || depth >= 5 || e < bound) {
    if (out.count < 32) {
      out.controls[out.count] = q;
      out.ends[out.count] = p[3];
      out.count++;
    }
    out.depth = depth;
    return;
  }
  FloatPoint a[4], b[4];
  splitCubicHalf(p, a, b);
  // The first half must go before the second: pieces are appended in curve order, and each one
  // starts at the end of the one before.
  flattenCubic(a, depth + 1, tol, out);
  flattenCubic(b, depth + 1, tol, out);
}

// Gives 0 for an unknown kind, so a caller must not use the result as a stride without checking
// it.
int32_t vectorCommandWords(uint8_t kind) { return kind < 13 ? kWords[kind] : 0; }

PathDataStore::PathDataStore() {
  ints.reserve(128);
  coords.reserve(128);
  uvt.reserve(128);
}

void PathDataStore::clear() {
  ints.clear();
  coords.clear();
  uvt.clear();
}

// The member initialisers already describe an empty list, so clear finds nothing to free here. It
// does notify the node, so creating a list counts as a change to the drawing.
VectorCommandList::VectorCommandList(VectorListOwner* node) { clear(node); }

VectorCommandList::~VectorCommandList() {
  releaseGpuCache();
  freeOwned();
}

int32_t VectorCommandList::readInt(const uint8_t* c, int at) {
  int32_t v;
  std::memcpy(&v, c + at, 4);
  return v;
}
int16_t VectorCommandList::readShort(const uint8_t* c, int at) {
  int16_t v;
  std::memcpy(&v, c + at, 2);
  return v;
}
uint16_t VectorCommandList::readUShort(const uint8_t* c, int at) {
  uint16_t v;
  std::memcpy(&v, c + at, 2);
  return v;
}
const void* VectorCommandList::readPointer(const uint8_t* c, int at) {
  const void* p;
  std::memcpy(&p, c + at, sizeof p);
  return p;
}

const uint8_t* VectorCommandList::next(const uint8_t* c) const {
  // The end is recognised by the offset of the last command, not by a terminator. The pointer must
  // come from this list's current buffer, and an append that grows the buffer invalidates it.
  if (!c || c == buffer_.get() + lastOffset_) return nullptr;
  return c + 4 * int8_t(c[1]);
}

int32_t VectorCommandList::strokeOutset() const {
  int32_t j = (lineWidth + 1) / 2;
  // Half the width, rounded up, covers a plain stroke; miter joins reach further. The limit is in
  // 1/256 units, so width 20 with limit 768 gives (768 + 256) * 20 / 512 = 40 instead of 10. The
  // product is made in 64 bits because two 16-bit inputs can exceed the signed 32-bit range.
  if (miterLimit >= 1) j = std::max<int32_t>(j, int32_t((int64_t(miterLimit) + 256) * lineWidth / 512));
  return j;
}

// With edges false only the stroke box grows; append then copies it over the edge box for the old
// versions that take this route.
void VectorCommandList::addBox(const SRECT& box, int32_t j, bool edges) {
  if (edges) unite(edgeBounds, box);
  SRECT s = box;
  grow(s, j);
  unite(strokeBounds, s);
}

void VectorCommandList::append(VectorListOwner* node, uint8_t kind, const int64_t ops[6]) {
  if (kind >= 13) return;
  const int64_t w = kWords[kind];
  // A new command begins where the last one ends, found from the length in that command's header.
  const int64_t start = lastOffset_ >= 0 ? lastOffset_ + 4 * int8_t(buffer_[size_t(lastOffset_) + 1]) : 0;
  if (start + 4 * w > capacityWords_ * 4) {
    const uint32_t n = uint32_t(capacityWords_);
    // Starts at 280 words and then grows by half: 280, 420, 630. One step is enough, as no command
    // exceeds 8 words. Capacity stays below 2^30, so 3 * n fits in 32 unsigned bits.
    const int64_t grown = n == 0 ? 280 : int64_t(uint32_t(3u * n) / 2u);
    if (grown >= kMaxWords || grown * 4 < start + 4 * w) tooLarge();
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(grown) * 4]);
    if (buffer_) std::memcpy(block.get(), buffer_.get(), size_t(capacityWords_) * 4);
    buffer_ = std::move(block);
    capacityWords_ = grown;
  }
  uint8_t* c = buffer_.get() + start;
  // Zeroing gives header and padding bytes that a kind doesn't write a defined value.
  std::memset(c, 0, size_t(w) * 4);
  c[0] = kind;
  c[1] = uint8_t(w);
  lastOffset_ = start;

  // The version selects the bounds rules below: under 8 a stroke box grows by the whole line width
  // and both boxes end up equal, and under 13 cubics inside paths are skipped.
  const int32_t v = node ? node->swfVersion() : 51;
  // Taken before the switch, so it reflects the line style set by earlier commands.
  const int32_t j = strokeOutset();
  switch (kind) {
    case kCmdSolidFill:
      put8(c, 4, ops[0]), put8(c, 5, ops[1]), put16(c, 6, ops[2]), put32(c, 8, ops[3]);
      break;
    case kCmdGradientFill:
      put8(c, 4, ops[0]), put8(c, 5, ops[1]), put16(c, 6, ops[2]);
      put64(c, 8, ops[3]), put64(c, 16, ops[4]), put32(c, 24, ops[5]);
      break;
    case kCmdMoveTo:
      put8(c, 2, ops[2]), put32(c, 4, ops[0]), put32(c, 8, ops[1]);
      // A move with a non-zero marker is recorded but leaves the pen alone. drawPath and
      // drawTriangles rely on this when they put a marker in front of their command.
      if (!ops[2]) pen = SPOINT{int32_t(ops[0]), int32_t(ops[1])};
      break;
    case kCmdLineTo: {
      put8(c, 3, ops[2]), put32(c, 4, ops[0]), put32(c, 8, ops[1]);
      const SPOINT to{int32_t(ops[0]), int32_t(ops[1])};
      const SRECT box = boxOf(pen, to);
      if (v >= 8) {
        addBox(box, j, true);
      } else {
        addBox(box, lineWidth, false);
      }
      pen = to;
      break;
    }
    case kCmdCurveTo: {
      for (int k = 0; k < 4; k++) put32(c, 4 + 4 * k, ops[k]);
      CurveEdge e;
      const SPOINT ctrl{int32_t(ops[0]), int32_t(ops[1])}, anchor{int32_t(ops[2]), int32_t(ops[3])};
      // The curve starts at the pen, so the pen may move to the anchor only after the box is
      // computed.
      CurveEdge::setCurve(e, pen, ctrl, anchor);
      if (v >= 8) {
        addBox(CurveEdge::bounds(e), j, true);
      } else {
        addBox(CurveEdge::hullBounds(e), lineWidth, false);
      }
      pen = anchor;
      break;
    }
    case kCmdCubicCurveTo: {
      for (int k = 0; k < 6; k++) put32(c, 4 + 4 * k, ops[k]);
      const float px[4] = {float(pen.x), float(ops[0]), float(ops[2]), float(ops[4])};
      const float py[4] = {float(pen.y), float(ops[1]), float(ops[3]), float(ops[5])};
      addBox(cubicBounds(px, py), j, true);
      pen = SPOINT{int32_t(ops[4]), int32_t(ops[5])};
      break;
    }
    case kCmdLineStyle: {
      put8(c, 2, ops[0]), put16(c, 4, ops[1]), put16(c, 6, ops[2]), put16(c, 8, ops[3]);
      put16(c, 10, ops[4]), put32(c, 12, ops[5]);
      // Read back through 16 bits so that the bounds use the same values that are stored in the
      // command.
      lineWidth = int32_t(uint16_t(ops[3]));
      miterLimit = int32_t(uint16_t(ops[1]));
      const uint16_t flags = uint16_t(ops[2]);
      // Bits 2 and 4 of the flags each affect one stroke flag. With just one of them set, both
      // hasNonScalingStroke and hasScalingStroke become 1; with both set only the first does, and
      // with neither only the second. The flags accumulate until clear.
      if (flags & 6) hasNonScalingStroke = 1;
      if ((flags & 6) != 6) hasScalingStroke = 1;
      break;
    }
    case kCmdBitmapFill:
      // Byte 4 is a constant 1 for this kind, so the three options start at byte 5, and copy reads
      // them from there.
      put8(c, 4, 1), put8(c, 5, ops[0]), put8(c, 6, ops[1]), put8(c, 7, ops[2]);
      put64(c, 8, ops[3]), put64(c, 16, ops[4]);
      break;
    case kCmdDrawPath: {
      for (int k = 0; k < 6; k++) put32(c, 4 + 4 * k, ops[k]);
      // Bounds of the path's range; the pen is carried in floats.
      static constexpr int kPairs[7] = {0, 1, 1, 2, 2, 2, 3};
      const PathDataStore* d = pathData_.get();
      SRECT edges = emptyRect(), strokes = emptyRect();
      float penX = float(pen.x), penY = float(pen.y);
      int64_t ci = ops[2];
      const int64_t cEnd = ops[3];
      for (int64_t i = ops[0]; d && i < ops[1]; i++) {
        const int32_t cmd = d->ints[size_t(i)];
        // An unknown command or exhausted coordinates ends the walk; the boxes gathered so far
        // still count.
        if (cmd < 0 || cmd > 6 || ci >= cEnd) break;
        int pairs = kPairs[cmd];
        // Skipped before ci advances, so on versions below 13 the cubic's coordinates are read by
        // the commands that follow it.
        if (cmd == 6 && v < 13) continue;
        if (ci + 2 * pairs > cEnd) break;
        const float* q = d->coords.data() + ci;
        ci += 2 * pairs;
        auto rounded = [](float x, float y) { return SPOINT{roundToInt(x), roundToInt(y)}; };
        SRECT box = emptyRect();
        switch (cmd) {
          // Moves only shift the pen. The continue applies to the for loop, so no box is added for
          // them.
          case 1: penX = q[0], penY = q[1]; continue;
          case 4: penX = q[2], penY = q[3]; continue;
          case 2:
          case 5: {
            const float* e = cmd == 2 ? q : q + 2;
            box = boxOf(rounded(penX, penY), rounded(e[0], e[1]));
            penX = e[0], penY = e[1];
            break;
          }
          case 3: {
            CurveEdge e;
            CurveEdge::setCurve(e, rounded(penX, penY), rounded(q[0], q[1]), rounded(q[2], q[3]));
            box = CurveEdge::bounds(e);
            penX = q[2], penY = q[3];
            break;
          }
          case 6: {
            const float px[4] = {penX, q[0], q[2], q[4]}, py[4] = {penY, q[1], q[3], q[5]};
            box = cubicBounds(px, py);
            penX = q[4], penY = q[5];
            break;
          }
          default:
            continue;
        }
        // Path boxes are grown by the outset j for all versions, unlike single lines and curves.
        unite(edges, box);
        SRECT g = box;
        grow(g, j);
        unite(strokes, g);
      }
      unite(edgeBounds, edges);
      unite(strokeBounds, strokes);
      pen = SPOINT{roundToInt(penX), roundToInt(penY)};
      break;
    }
    case kCmdDrawTriangles: {
      // The range is packed into one operand, start in the low half and end in the high half.
      const int32_t vs = int32_t(ops[0]), ve = int32_t(ops[0] >> 32);
      put32(c, 4, vs), put32(c, 8, ve);
      put32(c, 12, ops[1]), put32(c, 16, ops[1] >> 32);
      put32(c, 20, ops[2]), put32(c, 24, ops[2] >> 32);
      put32(c, 28, ops[3]);
      const PathDataStore* d = pathData_.get();
      SRECT box = emptyRect();
      // Covers all vertices in the range, whether or not an index refers to them. A trailing odd
      // coordinate is ignored: for range 4 to 9 the pairs at 4 and 6 are used and the value at 8
      // is not.
      for (int32_t i = vs; d && i + 1 < ve; i += 2)
        rect::includePoint(box, roundToInt(d->coords[size_t(i)]), roundToInt(d->coords[size_t(i) + 1]));
      unite(edgeBounds, box);
      grow(box, j);
      unite(strokeBounds, box);
      break;
    }
    default:  // EndFill, the reserved kinds: header only
      break;
  }
  commandCount_++;
  // Any command may change what the shapes show (a cubic, a fill that
  // closes an outline): they are built again at the next draw.
  releaseGpuCache();
  if (notifyOnAppend && node) node->drawingChanged();
  if (v <= 7) edgeBounds = strokeBounds;
  if (largestMiterLimit > 0) strokeBoundsApproximate = 1;
}

void VectorCommandList::beginFill(VectorListOwner* node, int32_t colour, bool noFill, float alphaPercent) {
  const int64_t ops[6] = {noFill ? 1 : 0, 0, storedAlpha(alphaPercent), uint32_t(colour)};
  append(node, kCmdSolidFill, ops);
}

void VectorCommandList::beginGradientFill(VectorListOwner* node, bool linear, uint32_t stopCount,
                                          const uint32_t* ratios, float* alphas, const uint32_t* colours,
                                          const FixedMatrix& matrix, uint8_t noFill, int32_t flags,
                                          uint8_t lineFill) {
  if (stopCount > 16) return;
  // Runs before the ratio check, so the caller's alphas are clamped even when a bad ratio then
  // prevents the append. NaN becomes 0.
  for (uint32_t i = 0; i < stopCount; i++) alphas[i] = alphas[i] > 0 ? std::min(alphas[i], 100.0f) : 0.0f;
  for (uint32_t i = 0; i < stopCount; i++)
    if (ratios[i] > 255) return;
  uint8_t r[16];
  double a[16];
  for (uint32_t i = 0; i < stopCount; i++) r[i] = uint8_t(ratios[i]), a[i] = alphas[i];
  auto record = std::make_unique<GradientRecord>();
  buildGradientRecord(*record, int(stopCount), r, colours, a);
  auto m = std::make_unique<FixedMatrix>(matrix);
  // release passes ownership of both objects to the command as integers; from here freeOwned is
  // what deletes them.
  const int64_t ops[6] = {noFill, lineFill, linear ? 1 : 0, int64_t(reinterpret_cast<intptr_t>(m.release())),
                          int64_t(reinterpret_cast<intptr_t>(record.release())), flags};
  append(node, kCmdGradientFill, ops);
}

void VectorCommandList::beginBitmapFill(VectorListOwner* node, std::unique_ptr<VectorBitmapUse> use,
                                        const FixedMatrix& matrix, uint8_t clamp, uint8_t smooth, uint8_t lineFill) {
  auto m = std::make_unique<FixedMatrix>(matrix);
  const int64_t ops[6] = {lineFill, clamp, smooth, int64_t(reinterpret_cast<intptr_t>(m.release())),
                          int64_t(reinterpret_cast<intptr_t>(use.release())), 0};
  append(node, kCmdBitmapFill, ops);
}

void VectorCommandList::lineStyle(VectorListOwner* node, int32_t thicknessPoints, uint32_t colour, bool noLine,
                                  uint16_t flags, int32_t miter, float alphaPercent) {
  // Points to twips: 3 becomes 60, and 300 is clamped to 255 and becomes 5100, which fits the
  // command's 16-bit field.
  const int32_t width = std::clamp(thicknessPoints, 0, 255) * 20;
  // The miter limit is kept only when flag 0x20 is set, and is then at least 256. Zero therefore
  // means no miter, and strokeOutset falls back to half the width.
  const int32_t kept = (flags & 0x20) ? std::clamp(miter, 256, 65535) : 0;
  largestMiterLimit = std::max(largestMiterLimit, kept);
  const int64_t ops[6] = {noLine ? 1 : 0, kept, flags, width, storedAlpha(alphaPercent), colour};
  append(node, kCmdLineStyle, ops);
}

void VectorCommandList::endFill(VectorListOwner* node) {
  const int64_t ops[6] = {};
  append(node, kCmdEndFill, ops);
}

void VectorCommandList::moveTo(VectorListOwner* node, int32_t x, int32_t y, uint8_t marker) {
  const int64_t ops[6] = {x, y, marker};
  append(node, kCmdMoveTo, ops);
}

void VectorCommandList::lineTo(VectorListOwner* node, int32_t x, int32_t y, uint8_t penFollows) {
  const int64_t ops[6] = {x, y, penFollows};
  append(node, kCmdLineTo, ops);
}

void VectorCommandList::curveTo(VectorListOwner* node, int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
  const int64_t ops[6] = {cx, cy, ax, ay};
  append(node, kCmdCurveTo, ops);
}

void VectorCommandList::cubicCurveTo(VectorListOwner* node, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y,
                                     int32_t ax, int32_t ay) {
  const int64_t ops[6] = {c1x, c1y, c2x, c2y, ax, ay};
  append(node, kCmdCubicCurveTo, ops);
}

void VectorCommandList::drawPath(VectorListOwner* node, const int32_t* commands, uint32_t n, const double* data,
                                 uint32_t nd, int32_t winding) {
  if (n < 1 || nd < 2 || !commands || !data) return;
  if (!pathData_) pathData_ = std::make_unique<PathDataStore>();
  PathDataStore& d = *pathData_;
  // Counts the extra command and the two extra coordinates added below. Ranges are stored as
  // 32-bit indices, which this limit keeps in range.
  if (d.ints.size() + n + 1 >= size_t(kMaxWords) || d.coords.size() + nd + 2 >= size_t(kMaxWords)) tooLarge();
  const int64_t i0 = int64_t(d.ints.size());
  d.ints.insert(d.ints.end(), commands, commands + n);
  d.ints.push_back(1);  // a move to (0, 0) closes the last sub-path
  const int64_t c0 = int64_t(d.coords.size());
  for (uint32_t k = 0; k < nd; k++) d.coords.push_back(twipsOf(data[k]));
  // Coordinates for the closing move, reached when the commands have used up exactly the data
  // supplied.
  d.coords.push_back(0);
  d.coords.push_back(0);
  const uint8_t* last = lastOffset_ >= 0 ? buffer_.get() + lastOffset_ : nullptr;
  int64_t continues = 0;
  // Offset 20 holds the winding. A path straight after another with the same winding is flagged as
  // a continuation and gets no marker move, so both stay adjacent in the list.
  if (last && last[0] == kCmdDrawPath && readInt(last, 20) == winding) {
    continues = 1;
  } else {
    moveTo(node, 0, 0, 1);
  }
  const int64_t ops[6] = {i0, int64_t(d.ints.size()), c0, int64_t(d.coords.size()), winding, continues};
  append(node, kCmdDrawPath, ops);
}

void VectorCommandList::drawTriangles(VectorListOwner* node, const double* vertices, uint32_t nv,
                                      const int32_t* indices, uint32_t ni, const double* uvt, uint32_t nu,
                                      int32_t culling) {
  if (!pathData_) pathData_ = std::make_unique<PathDataStore>();
  PathDataStore& d = *pathData_;
  if (d.ints.size() + ni >= size_t(kMaxWords) || d.coords.size() + nv >= size_t(kMaxWords) ||
      d.uvt.size() + nu >= size_t(kMaxWords))
    tooLarge();
  // Ranges start at the store's current size because earlier commands keep their own entries in
  // the same arrays. Null vertices leave start equal to end, and absent indices or texture values
  // are stored as the range 0 to 0.
  const int64_t v0 = int64_t(d.coords.size());
  for (uint32_t k = 0; vertices && k < nv; k++) d.coords.push_back(twipsOf(vertices[k]));
  int64_t i0 = 0, i1 = 0, u0 = 0, u1 = 0;
  if (ni && indices) {
    i0 = int64_t(d.ints.size());
    d.ints.insert(d.ints.end(), indices, indices + ni);
    i1 = int64_t(d.ints.size());
  }
  if (nu && uvt) {
    u0 = int64_t(d.uvt.size());
    // Multiplying by 20 and dividing again leaves the value unscaled; the detour is for twipsOf's
    // clamping to float range.
    for (uint32_t k = 0; k < nu; k++) d.uvt.push_back(twipsOf(uvt[k]) / 20);
    u1 = int64_t(d.uvt.size());
  }
  moveTo(node, 0, 0, 1);
  auto pair = [](int64_t a, int64_t b) { return int64_t(uint32_t(a)) | int64_t(uint64_t(uint32_t(b)) << 32); };
  const int64_t ops[6] = {pair(v0, int64_t(d.coords.size())), pair(i0, i1), pair(u0, u1), culling};
  append(node, kCmdDrawTriangles, ops);
}

// Offsets 8 and 16 match where append stores the pointers. The commands still hold them
// afterwards, so the list must be reset or destroyed right away.
void VectorCommandList::freeOwned() {
  for (const uint8_t* c = first(); c; c = next(c)) {
    if (c[0] == kCmdGradientFill) {
      delete static_cast<const FixedMatrix*>(readPointer(c, 8));
      delete static_cast<const GradientRecord*>(readPointer(c, 16));
    } else if (c[0] == kCmdBitmapFill) {
      delete static_cast<const FixedMatrix*>(readPointer(c, 8));
      delete static_cast<const VectorBitmapUse*>(readPointer(c, 16));
    }
  }
}

void VectorCommandList::clear(VectorListOwner* node) {
  releaseGpuCache();
  // Must come before the count and last offset are reset, since the walk depends on both. The
  // buffer and the side store's capacity are kept for reuse.
  freeOwned();
  commandCount_ = 0;
  lastOffset_ = -1;
  if (pathData_) pathData_->clear();
  strokeBounds = edgeBounds = emptyRect();
  strokeBoundsApproximate = 0;
  if (node) node->drawingChanged();
  hasNonScalingStroke = hasScalingStroke = 0;
  lineWidth = miterLimit = largestMiterLimit = 0;
  pen = SPOINT{};
}

std::unique_ptr<VectorCommandList> VectorCommandList::copy(const VectorCommandList& src, VectorListOwner* node) {
  auto out = std::make_unique<VectorCommandList>(node);
  // Copied before the replay: append reads path and triangle coordinates from the new list's own
  // store, and the copied index ranges stay valid because the arrays are identical.
  if (src.pathData_) out->pathData_ = std::make_unique<PathDataStore>(*src.pathData_);
  for (const uint8_t* c = src.first(); c; c = src.next(c)) {
    int64_t ops[6] = {};
    switch (c[0]) {
      case kCmdSolidFill:
        ops[0] = c[4], ops[1] = c[5], ops[2] = readShort(c, 6), ops[3] = uint32_t(readInt(c, 8));
        break;
      case kCmdGradientFill: {
        // The matrix and record are duplicated because each list deletes its own; sharing the
        // pointers would free them twice.
        auto m = std::make_unique<FixedMatrix>(*static_cast<const FixedMatrix*>(readPointer(c, 8)));
        auto r = std::make_unique<GradientRecord>(*static_cast<const GradientRecord*>(readPointer(c, 16)));
        ops[0] = c[4], ops[1] = c[5], ops[2] = readShort(c, 6);
        ops[3] = int64_t(reinterpret_cast<intptr_t>(m.release()));
        ops[4] = int64_t(reinterpret_cast<intptr_t>(r.release()));
        ops[5] = readInt(c, 24);
        break;
      }
      case kCmdMoveTo:
        ops[0] = readInt(c, 4), ops[1] = readInt(c, 8), ops[2] = c[2];
        break;
      case kCmdLineTo:
        ops[0] = readInt(c, 4), ops[1] = readInt(c, 8), ops[2] = c[3];
        break;
      case kCmdCurveTo:
        for (int k = 0; k < 4; k++) ops[k] = readInt(c, 4 + 4 * k);
        break;
      case kCmdCubicCurveTo:
        for (int k = 0; k < 6; k++) ops[k] = readInt(c, 4 + 4 * k);
        break;
      case kCmdLineStyle:
        ops[0] = c[2], ops[1] = readUShort(c, 4), ops[2] = readUShort(c, 6), ops[3] = readUShort(c, 8);
        ops[4] = readShort(c, 10), ops[5] = uint32_t(readInt(c, 12));
        break;
      case kCmdBitmapFill: {
        auto m = std::make_unique<FixedMatrix>(*static_cast<const FixedMatrix*>(readPointer(c, 8)));
        const auto* use = static_cast<const VectorBitmapUse*>(readPointer(c, 16));
        // A missing bitmap use stays null in the copy, and deleting it later does nothing.
        std::unique_ptr<VectorBitmapUse> u = use ? use->copyFor(node) : nullptr;
        ops[0] = c[5], ops[1] = c[6], ops[2] = c[7];
        ops[3] = int64_t(reinterpret_cast<intptr_t>(m.release()));
        ops[4] = int64_t(reinterpret_cast<intptr_t>(u.release()));
        break;
      }
      case kCmdDrawPath:
        for (int k = 0; k < 5; k++) ops[k] = readInt(c, 4 + 4 * k);
        ops[5] = 0;
        break;
      case kCmdDrawTriangles: {
        auto pair = [](int32_t a, int32_t b) { return int64_t(uint32_t(a)) | int64_t(uint64_t(uint32_t(b)) << 32); };
        ops[0] = pair(readInt(c, 4), readInt(c, 8));
        ops[1] = pair(readInt(c, 12), readInt(c, 16));
        ops[2] = pair(readInt(c, 20), readInt(c, 24));
        ops[3] = readInt(c, 28);
        break;
      }
      default:
        break;
    }
    // Going through append recomputes the boxes with the new node's version, so they can differ
    // from the source's.
    out->append(node, c[0], ops);
  }
  return out;
}

}  // namespace qz
