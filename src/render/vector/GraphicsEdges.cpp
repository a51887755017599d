/*
 * Replays a drawing's command list and turns it into device-space edges, each tied to the fill
 * that paints it. Commands move a pen that is kept both in shape twips and in unrounded device
 * units; segments go to the line stroker, to the open fill, or to both. A fill gets its depth when
 * it is created, so creation order decides stacking. Under a scaling grid, gradients and bitmaps
 * are prepared only after the walk, when the extent of their points is known. The same walk, in a
 * reduced mode, measures exact stroke bounds.
 */
#include "render/vector/GraphicsEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "render/driver/CurveEdge.h"
#include "render/driver/RectOps.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/GradientFill.h"
#include "render/raster/GradientRamp.h"
#include "render/vector/LineStroker.h"
#include "render/vector/Scale9Mapping.h"

namespace qz {

namespace {

// Device coordinates stay well inside 32 bits so midpoints and the
// rasteriser's fine units never overflow.
constexpr double kCoordLimit = double(1 << 29);
// Wider than any surface at any render scale.
constexpr int32_t kMaxStrokeWidth = 1 << 24;

// Maps x to a*x + c*y + tx and y to b*x + d*y + ty.
struct Mat {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

Mat matOf(const FixedMatrix& m) {
  double v[6];
  FixedMatrix::toDoubles(v, m);
  return Mat{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// n after m: points go through m first.
Mat product(const Mat& n, const Mat& m) {
  return Mat{n.a * m.a + n.c * m.b, n.b * m.a + n.d * m.b, n.a * m.c + n.c * m.d,
             n.b * m.c + n.d * m.d, n.a * m.tx + n.c * m.ty + n.tx, n.b * m.tx + n.d * m.ty + n.ty};
}

// NaN becomes 0 and infinities land on the limit, so the cast to int is always defined. In the
// default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t toDevice(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::nearbyint(std::clamp(v, -kCoordLimit, kCoordLimit)));
}

struct DPoint {
  double x = 0, y = 0;
};

DPoint apply(const Mat& m, double x, double y) { return DPoint{m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty}; }
SPOINT rounded(const DPoint& p) { return SPOINT{toDevice(p.x), toDevice(p.y)}; }

// Scales each colour by (alpha + 1) / 256: at alpha 128 a red of 255 becomes 255 * 129 >> 8 = 128.
// Channels are stored blue first.
ColorChannels premultiplied(uint32_t argb) {
  uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  if (a <= 254) r = (r * (a + 1)) >> 8, g = (g * (a + 1)) >> 8, b = (b * (a + 1)) >> 8;
  return ColorChannels{uint16_t(b), uint16_t(g), uint16_t(r), uint16_t(a)};
}

// Alpha as the list stores it (1/255 percent, 0..25500) to 0..255.
uint32_t alphaByte(int16_t stored) { return uint32_t(std::clamp<int32_t>(stored, 0, 25500) / 100); }

// The colour transform works on the straight colour, so it has to come before the
// premultiplication.
void setSolid(FillStyle& f, uint32_t argb, const ColorTransformRecord& ct) {
  f.kind = FillStyle::Kind::Solid;
  const uint32_t shown = ct.flags ? ColorTransformRecord::applyToColor(ct, argb) : argb;
  f.color = premultiplied(shown);
  // The straight colour as well: reading the drawing back gives it exactly.
  f.colors[0] = shown;
}

// Used when a fill cannot be prepared. The fill stays in the list as fully transparent, because
// edges already point to it or are about to.
void paintNothing(FillStyle& f) {
  f.kind = FillStyle::Kind::Solid;
  f.color = ColorChannels{0, 0, 0, 0};
  f.ramp.reset();
  f.bitmapSource = nullptr;
}

// Path commands that draw a segment; a cubic (6) counts from version 13 on.
bool isDrawing(int32_t cmd, int32_t version) {
  return cmd == 2 || cmd == 3 || cmd == 5 || (cmd == 6 && version >= 13);
}

// One walk over one list. With `exactBounds` the scaling grid is ignored, stroke widths stay as
// the list stores them, and cubics, paths and triangles are not walked.
class Walker {
 public:
  Walker(const VectorCommandList& list, const GraphicsWalk& walk, GraphicsRenderData& out, bool exactBounds)
      : list_(list),
        walk_(walk),
        out_(out),
        m_(matOf(walk.matrix)),
        exactBounds_(exactBounds),
        stroker_(out.edges, walk.renderScale, 0, 0) {
    stroker_.passAll = walk.strokePassAll;
    if (walk.scale9 && !exactBounds) {
      scale9_ = walk.scale9;
      Mat inv;
      // A matrix without an inverse leaves canRemap_ false, and the deferred fills are then
      // prepared without any stretching.
      const double det = m_.a * m_.d - m_.b * m_.c;
      if (det != 0 && std::isfinite(det)) {
        inv.a = m_.d / det, inv.b = -m_.b / det, inv.c = -m_.c / det, inv.d = m_.a / det;
        // The inverse must undo the translation after the scale: with a = d = 2 and tx = 10, inv.a
        // is 0.5 and inv.tx is -5, so device 10 goes back to 0.
        inv.tx = -(inv.a * m_.tx + inv.c * m_.ty);
        inv.ty = -(inv.b * m_.tx + inv.d * m_.ty);
        toShape_ = inv;
        canRemap_ = true;
      }
    }
    // Comes after scale9_ is set, because map() chooses between grid and matrix by it.
    penDevice_ = map(0, 0);
  }

  void run() {
    for (const uint8_t* c = list_.first(); c; c = list_.next(c)) command(c);
    // The closing segment is stroked as well when a line style is set, so it has to be added
    // before the stroke ends. The grid's fills come last, as even this segment can widen their
    // extents.
    closeSubpath();
    endStroke();
    if (scale9_) remapScale9Fills();
  }

 private:
  using L = VectorCommandList;

  // A shape point to device units: through the scaling grid when there is one.
  DPoint map(double x, double y) const {
    if (!scale9_) return apply(m_, x, y);
    DPoint p;
    scale9_->mapPoint(x, y, p.x, p.y);
    return p;
  }

  // ---- the scaling grid's fill correction: each gradient or bitmap fill
  // learns the box of its points in shape space and where the grid moved
  // that box, and is stretched from the one onto the other.

  struct Extent {
    // Both boxes are in shape space: `plain` holds the points as drawn, `mapped` the same points
    // moved by the grid and taken back through the inverse matrix.
    double plain[4] = {0, 0, 0, 0};    // x0, y0, x1, y1
    double mapped[4] = {0, 0, 0, 0};
    bool any = false;
  };

  // The first point sets the whole box; growing it from zeros would wrongly pull in the origin.
  static void include(double box[4], double x, double y, bool first) {
    if (first) {
      box[0] = box[2] = x, box[1] = box[3] = y;
      return;
    }
    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
  }

  void noteExtent(FillStyle* f, double x, double y) {
    if (!scale9_ || !f) return;
    auto it = extents_.find(f);
    // Only deferred fills have an entry here; points of other fills are ignored.
    if (it == extents_.end()) return;
    Extent& e = it->second;
    const DPoint d = map(x, y);
    const DPoint back = apply(toShape_, d.x, d.y);
    include(e.plain, x, y, !e.any);
    include(e.mapped, back.x, back.y, !e.any);
    e.any = true;
  }

  // A copy of a fill that waits for its extent waits with an extent of its own.
  void deferLike(FillStyle* copy, const FillStyle* source) {
    // The source has not been prepared yet at this point, so its copy cannot inherit a finished
    // state. Without a grid the source was prepared when it was created and the copy needs nothing
    // more.
    if (!scale9_ || !extents_.count(const_cast<FillStyle*>(source))) return;
    deferred_.push_back(copy);
    extents_[copy] = Extent{};
  }

  void remapScale9Fills() {
    for (FillStyle* f : deferred_) {
      const Extent& e = extents_[f];
      Mat r;
      const double pw = e.plain[2] - e.plain[0], ph = e.plain[3] - e.plain[1];
      if (canRemap_ && e.any && (f->kind == FillStyle::Kind::Gradient || f->kind == FillStyle::Kind::Bitmap) &&
          pw > 0 && ph > 0) {
        // Axis by axis, the plain box is laid onto the mapped one: plain x 100..300 and mapped x
        // 100..500 give r.a = 2 and r.tx = 100 - 200 = -100, so 100 stays at 100 and 300 goes to
        // 500. A box without width or height keeps the identity.
        r.a = (e.mapped[2] - e.mapped[0]) / pw;
        r.d = (e.mapped[3] - e.mapped[1]) / ph;
        r.tx = e.mapped[0] - e.plain[0] * r.a;
        r.ty = e.mapped[1] - e.plain[1] * r.d;
      }
      prepareFill(*f, &r);
    }
    deferred_.clear();
  }

  void command(const uint8_t* c) {
    switch (c[0]) {
      case kCmdMoveTo: {
        // Must run before the pen moves: the closing segment is drawn from the old pen to the old
        // start.
        closeSubpath();
        endStroke();
        fillHasEdges_ = false;
        if (c[2] && !exactBounds_) break;  // a marker leaves the pen alone
        penShape_ = start_ = SPOINT{L::readInt(c, 4), L::readInt(c, 8)};
        penDevice_ = map(penShape_.x, penShape_.y);
        break;
      }
      case kCmdLineTo:
        // When byte 3 is zero the line is drawn but the pen stays where the line began.
        segment(nullptr, SPOINT{L::readInt(c, 4), L::readInt(c, 8)}, c[3] != 0);
        break;
      case kCmdCurveTo: {
        const SPOINT ctrl{L::readInt(c, 4), L::readInt(c, 8)};
        segment(&ctrl, SPOINT{L::readInt(c, 12), L::readInt(c, 16)}, true);
        break;
      }
      case kCmdCubicCurveTo:
        if (!exactBounds_) cubic(c);
        break;
      case kCmdLineStyle:
        lineStyle(c);
        break;
      case kCmdEndFill:
        // The stroke is not ended here, so lines drawn after the fill still join those before it.
        closeSubpath();
        fillOpen_ = false;
        fill_ = pathFill_ = nullptr;
        break;
      case kCmdSolidFill: {
        FillStyle t;
        // Half opacity is stored as 12750 and gives alpha 127; it goes above the 24 colour bits.
        setSolid(t, alphaByte(L::readShort(c, 6)) << 24 | (uint32_t(L::readInt(c, 8)) & 0xffffff),
                 walk_.colorTransform);
        fillCommand(t, c[4] != 0, c[5] != 0);
        break;
      }
      case kCmdGradientFill:
        gradientFill(c);
        break;
      case kCmdBitmapFill:
        bitmapFill(c);
        break;
      case kCmdShaderFill: {
        // No shader reaches the CPU path: the fill is plain black.
        FillStyle t;
        setSolid(t, 0xFF000000u, walk_.colorTransform);
        fillCommand(t, c[4] != 0, c[5] != 0);
        break;
      }
      case kCmdDrawPath:
        if (!exactBounds_) path(c);
        break;
      case kCmdDrawTriangles:
        if (!exactBounds_) triangles(c);
        break;
      default:  // reserved kinds
        break;
    }
  }

  // ---- fills

  FillStyle* newFill(const FillStyle& tmpl, bool prepare) {
    // Newest first. Edges, strokes and extents_ keep the address of this element, so it must not
    // move while more fills are added.
    out_.fills.push_front(tmpl);
    FillStyle* f = &out_.fills.front();
    // Depths start at 1 and stay at 65535 once that is reached.
    f->depth = std::min(++nextId_, 0xffff);
    // In a clip layer only the shape counts, so the fill's own paint is never prepared.
    if (walk_.clipLayer) {
      f->kind = FillStyle::Kind::ClipMask;
      return f;
    }
    if (prepare && !walk_.geometryOnly && !exactBounds_) {
      if (scale9_) {
        // Prepared once its extent is known.
        deferred_.push_back(f);
        extents_[f] = Extent{};
      } else {
        prepareFill(*f, nullptr);
      }
    }
    return f;
  }

  // `correction` (shape space to shape space) goes between the fill's own
  // matrix and the node's.
  void prepareFill(FillStyle& f, const Mat* correction) {
    const double s = walk_.renderScale > 0 ? walk_.renderScale : 1;
    Mat toPixels = m_;
    // The walk's matrix includes the render scale, while fills are prepared for whole pixels: at
    // scale 4, device x 400 is pixel 100.
    toPixels.a /= s, toPixels.b /= s, toPixels.c /= s, toPixels.d /= s, toPixels.tx /= s, toPixels.ty /= s;
    if (correction) toPixels = product(toPixels, *correction);
    if (f.kind == FillStyle::Kind::Gradient) {
      Mat g = matOf(f.matrix);
      // A gradient squashed to a line still varies along its axis.
      if (g.a * g.d - g.b * g.c == 0) {
        // A linear gradient varies along x only, so a zero d can become 1 without changing its
        // colours. For the other types a zero scale becomes a tiny one, provided there is no skew.
        if (f.type == 0x10 && g.d == 0) g.d = 1;
        if (f.type != 0x10 && g.b == 0 && g.c == 0) {
          if (g.a == 0) g.a = 0.000001;
          if (g.d == 0) g.d = 0.000001;
        }
      }
      const Mat p = product(toPixels, g);
      const double v[6] = {p.a, p.b, p.c, p.d, p.tx, p.ty};
      if (!prepareGradientFill(f, v)) paintNothing(f);
    } else if (f.kind == FillStyle::Kind::Bitmap) {
      const Mat p = product(toPixels, matOf(f.matrix));
      const double v[6] = {p.a, p.b, p.c, p.d, p.tx, p.ty};
      if (!prepareBitmapFill(f, f.bitmapSource, v, walk_.swfVersion >= 8)) paintNothing(f);
    }
  }

  // Shared end of the fill commands. A line fill replaces only the line's paint: width, flags and
  // whether a line is drawn at all stay as the last line style set them, and the next line style
  // makes the paint solid again.
  void fillCommand(const FillStyle& t, bool noFill, bool lineFill) {
    if (lineFill) {
      // Recolours the line from its next stroke on.
      endStroke();
      lineTemplate_ = t;
      return;
    }
    // The old outline has to be closed while fill_ still points to the old fill.
    closeSubpath();
    fillOpen_ = false;
    fill_ = pathFill_ = nullptr;
    if (noFill && !exactBounds_) return;
    fill_ = newFill(t, true);
    fillOpen_ = true;
    fillHasEdges_ = false;
    closed_ = false;
    // The fill's outline starts where its first edge does.
    start_ = penShape_;
  }

  void gradientFill(const uint8_t* c) {
    const auto* g = static_cast<const FixedMatrix*>(L::readPointer(c, 8));
    const auto* rec = static_cast<const GradientRecord*>(L::readPointer(c, 16));
    const int32_t flags = L::readInt(c, 24);
    FillStyle t;
    // Without a matrix or a colour record the fill falls back to opaque black, still passed
    // through the colour transform.
    if (!g || !rec) {
      setSolid(t, 0xFF000000u, walk_.colorTransform);
    } else {
      t.kind = FillStyle::Kind::Gradient;
      int32_t focal = flags & 0x1ff;
      // The focal value is a signed 9-bit number: 0x1ff is 511 - 512 = -1.
      if (focal & 0x100) focal -= 0x200;
      const bool linear = L::readShort(c, 6) != 0;
      t.type = linear ? 0x10 : (focal != 0 ? 0x13 : 0x12);
      // Rescales from 255 to 256 as the full value: 255 becomes 256 and -255 becomes -256.
      t.focal = int16_t(focal * 256 / 255);
      // Bit 0x800 wins if both spread bits are set. The spread goes above the two lowest bits, so
      // 0x800 alone gives 1 << 2 = 4.
      const uint8_t spread = (flags & 0x800) ? 1 : (flags & 0x1000) ? 2 : 0;
      t.spreadInterpolation = uint8_t(spread << 2 | ((flags & 0x200) ? kGradientLinearRgb : 0));
      t.matrix = *g;
      // At most 16 stops are taken over.
      t.recordCount = std::min<uint8_t>(rec->count, 16);
      for (int i = 0; i < t.recordCount; i++) {
        t.ratios[i] = rec->ratios[i];
        const ColorTransformRecord& ct = walk_.colorTransform;
        t.colors[i] = ct.flags ? ColorTransformRecord::applyToColor(ct, rec->colors[i]) : rec->colors[i];
      }
      if (t.recordCount) t.color = premultiplied(t.colors[t.recordCount - 1]);
    }
    fillCommand(t, c[4] != 0, c[5] != 0);
  }

  void bitmapFill(const uint8_t* c) {
    const auto* b = static_cast<const FixedMatrix*>(L::readPointer(c, 8));
    const auto* use = static_cast<const VectorBitmapUse*>(L::readPointer(c, 16));
    const BitmapSource* source = use ? use->pixels() : nullptr;
    FillStyle t;
    // A missing matrix, bitmap or pixel source also gives opaque black.
    if (!b || !source) {
      setSolid(t, 0xFF000000u, walk_.colorTransform);
    } else {
      const ColorTransformRecord& ct = walk_.colorTransform;
      t.kind = FillStyle::Kind::Bitmap;
      t.type = uint8_t(0x40 | (c[6] ? kBitmapClipped : 0) | (c[7] ? 0 : kBitmapNotSmoothed));
      t.matrix = *b;
      t.bitmapSource = source;
      t.colorTransform = ct;
      // An opaque bitmap still counts as transparent when the colour transform can lower its
      // alpha: a multiplier of 128 does so, 256 does not, and neither does a positive offset.
      t.transparent = use->hasAlpha() || ((ct.flags & 1) && ct.alphaMultiplier <= 255) ||
                      ((ct.flags & 2) && ct.alphaOffset < 0);
    }
    fillCommand(t, false, c[5] != 0);
  }

  // ---- lines

  void lineStyle(const uint8_t* c) {
    // The running stroke is finished with the style it began with before any of that style's
    // fields change.
    endStroke();
    if (c[2] || walk_.fillsOnly) {
      hasLine_ = false;
      return;
    }
    lineFlags_ = L::readUShort(c, 6);
    miter_ = L::readUShort(c, 4);
    const int32_t w = L::readUShort(c, 8);
    // For exact bounds the width stays in twips and is at least 1; otherwise it is scaled to
    // device units.
    width_ = exactBounds_ ? std::max(w, 1) : strokeWidthForStyle(w, lineFlags_, walk_);
    setSolid(lineTemplate_, alphaByte(L::readShort(c, 10)) << 24 | (uint32_t(L::readInt(c, 12)) & 0xffffff),
             walk_.colorTransform);
    hasLine_ = true;
  }

  // Called at the first segment rather than at the line style, so a style that draws nothing adds
  // no fill. It also means the stroke's depth is above that of a fill opened before that segment.
  bool startStroke() {
    if (strokeStarted_) return true;
    FillStyle* f = newFill(lineTemplate_, true);
    stroker_.lineFlags = uint16_t(lineFlags_ & ~8);
    stroker_.miterLimit = miter_;
    stroker_.beginStroke(width_, f);
    strokeStarted_ = true;
    strokeFill_ = f;
    // The width is read back from the stroker, so this has to follow beginStroke.
    out_.strokes.emplace_back(f, stroker_.width());
    return true;
  }

  // Does nothing without a running stroke, so callers may use it freely before changing state.
  void endStroke() {
    if (!strokeStarted_) return;
    stroker_.endStroke();
    strokeStarted_ = false;
    strokeFill_ = nullptr;
  }

  // ---- segments

  void addFillEdge(const CurveEdge& e, FillStyle* f, uint8_t rule) {
    EdgeRecord r;
    r.fill0 = f;
    r.rule = rule;
    r.direction = 1;
    r.x0 = e.p0.x, r.y0 = e.p0.y, r.cx = e.c.x, r.cy = e.c.y, r.x1 = e.p1.x, r.y1 = e.p1.y;
    r.straight = e.isLine;
    out_.edges.push_back(r);
  }

  // Rounding happens only here. The pen keeps its fractions, so errors do not add up along an
  // outline, and neighbouring segments round the same shared point and meet exactly.
  static CurveEdge edgeOf(const DPoint& from, const DPoint* ctrl, const DPoint& to) {
    CurveEdge e;
    if (ctrl) {
      CurveEdge::setCurve(e, rounded(from), rounded(*ctrl), rounded(to));
    } else {
      CurveEdge::setLine(e, rounded(from), rounded(to));
    }
    return e;
  }

  // A line (ctrl null) or quadratic from the pen in the walk's own commands.
  void segment(const SPOINT* ctrl, const SPOINT& end, bool penFollows) {
    const DPoint endD = map(end.x, end.y);
    DPoint ctrlD;
    if (ctrl) ctrlD = map(ctrl->x, ctrl->y);
    // Remembers whether the outline is back at its start. For (0,0), (100,0), (100,100) it is
    // false, so closing adds an edge back to (0,0); had the last line ended at (0,0), nothing
    // would be added.
    closed_ = end == start_;
    const CurveEdge e = edgeOf(penDevice_, ctrl ? &ctrlD : nullptr, endD);
    if (hasLine_ && startStroke()) {
      stroker_.addSegment(e);
      noteSegment(strokeFill_, ctrl, end);
    }
    if (fillOpen_ && fill_) {
      addFillEdge(e, fill_, kRuleEvenOdd);
      fillHasEdges_ = true;
      noteSegment(fill_, ctrl, end);
    }
    if (penFollows) {
      penDevice_ = endD;
      penShape_ = end;
    }
  }

  void noteSegment(FillStyle* f, const SPOINT* ctrl, const SPOINT& end) {
    if (!scale9_) return;
    noteExtent(f, penShape_.x, penShape_.y);
    if (ctrl) noteExtent(f, ctrl->x, ctrl->y);
    noteExtent(f, end.x, end.y);
  }

  // The pen stays where it was, but segment() sets closed_, so a second call adds nothing.
  void closeSubpath() {
    if (fillOpen_ && fillHasEdges_ && !closed_) segment(nullptr, start_, false);
  }

  void cubic(const uint8_t* c) {
    const FloatPoint p[4] = {{float(penShape_.x), float(penShape_.y)},
                             {float(L::readInt(c, 4)), float(L::readInt(c, 8))},
                             {float(L::readInt(c, 12)), float(L::readInt(c, 16))},
                             {float(L::readInt(c, 20)), float(L::readInt(c, 24))}};
    const SPOINT end{L::readInt(c, 20), L::readInt(c, 24)};
    FlattenedCubic pieces;
    // The curve stays in shape space; the matrix is passed along so flattenCubic can take device
    // size into account.
    pieces.measure = FloatMatrix{float(m_.a), float(m_.b), float(m_.c), float(m_.d), float(m_.tx), float(m_.ty)};
    flattenCubic(p, 0, float(walk_.renderScale), pieces);
    for (int32_t i = 0; i < pieces.count; i++) {
      const SPOINT ctrl{roundToInt(pieces.controls[i].x), roundToInt(pieces.controls[i].y)};
      // The last piece ends at the command's own end point, so rounded pieces cannot shift the
      // pen.
      const SPOINT to = i + 1 == pieces.count ? end : SPOINT{roundToInt(pieces.ends[i].x), roundToInt(pieces.ends[i].y)};
      segment(&ctrl, to, true);
    }
  }

  // ---- path commands, replayed in floats

  void path(const uint8_t* c) {
    // Coordinate pairs used by each command 0 to 6. Commands 4 and 5 take two pairs but read only
    // the second.
    static constexpr int kPairs[7] = {0, 1, 1, 2, 2, 2, 3};
    const PathDataStore* d = list_.pathData();
    if (!d) return;
    const int64_t i0 = L::readInt(c, 4), i1 = L::readInt(c, 8);
    const int64_t c0 = L::readInt(c, 12), c1 = L::readInt(c, 16);
    // A range that does not lie within the stored data drops the whole command before anything is
    // drawn.
    if (i0 < 0 || i1 < i0 || i1 > int64_t(d->ints.size()) || c0 < 0 || c1 < c0 || c1 > int64_t(d->coords.size()))
      return;
    const uint8_t rule = L::readInt(c, 20) == 2 ? kRuleNonZero : kRuleEvenOdd;
    const int32_t version = walk_.swfVersion;
    endStroke();
    FillStyle* f = nullptr;
    if (fillOpen_ && fill_) {
      // Winding of its own: the path's edges never mix with the walk's.
      if (!pathFill_ || pathRule_ != rule) {
        pathFill_ = newFill(*fill_, false);
        deferLike(pathFill_, fill_);
        pathRule_ = rule;
      }
      f = pathFill_;
    }
    DPoint penF{double(penShape_.x), double(penShape_.y)};
    DPoint penD = penDevice_, subStart;
    bool subOpen = false, strokeOn = false;
    // Closes the filled outline with an edge of the fill alone, so unlike closeSubpath it never
    // strokes the closing side. The stroke ends here, and the next segment starts a new one.
    auto move = [&](double x, double y) {
      if (subOpen && (penD.x != subStart.x || penD.y != subStart.y)) addFillEdge(edgeOf(penD, nullptr, subStart), f, rule);
      if (strokeOn) endStroke();
      strokeOn = subOpen = false;
      penF = DPoint{x, y};
      penD = map(x, y);
    };
    // `ctrl` and `to` are already in device units, unlike the points given to segment().
    auto add = [&](const DPoint* ctrl, const DPoint& to) {
      const CurveEdge e = edgeOf(penD, ctrl, to);
      if (subOpen) addFillEdge(e, f, rule);
      if (strokeOn) stroker_.addSegment(e);
      penD = to;
    };
    // Shape-space points of the segment under way, for the grid's fill correction.
    auto note = [&](double x, double y) {
      if (!scale9_) return;
      if (subOpen) noteExtent(f, x, y);
      if (strokeOn) noteExtent(strokeFill_, x, y);
    };
    int64_t ci = c0;
    for (int64_t i = i0; i < i1; i++) {
      const int32_t cmd = d->ints[size_t(i)];
      // An unknown command or too few coordinates ends the path with the pen at the origin. With
      // one pair left, for example, a curve needing two stops here.
      if (cmd < 0 || cmd >= 7 || ci + 2 * kPairs[cmd] > c1) {
        move(0, 0);
        break;
      }
      // Skipped commands do not advance ci, so the next one reads from the same place.
      if (cmd == 0 || (cmd == 6 && version < 13)) continue;
      const float* q = d->coords.data() + ci;
      ci += 2 * kPairs[cmd];
      if (cmd == 1 || cmd == 4) {
        move(cmd == 1 ? q[0] : q[2], cmd == 1 ? q[1] : q[3]);
      } else {
        // A filled outline opens only if the next command draws too: in move, line, move the line
        // is stroked but adds no fill edge.
        if (f && !subOpen && i + 1 < i1 && isDrawing(d->ints[size_t(i + 1)], version)) {
          subOpen = true;
          subStart = penD;
        }
        if (hasLine_ && !strokeOn) strokeOn = startStroke();
        // The flags above must be set first, since note() uses them to decide which extents to
        // widen.
        note(penF.x, penF.y);
        if (cmd == 2 || cmd == 5) {
          const float* e = cmd == 2 ? q : q + 2;
          add(nullptr, map(e[0], e[1]));
          note(e[0], e[1]);
          penF = DPoint{e[0], e[1]};
        } else if (cmd == 3) {
          const DPoint ctrl = map(q[0], q[1]);
          add(&ctrl, map(q[2], q[3]));
          note(q[0], q[1]);
          note(q[2], q[3]);
          penF = DPoint{q[2], q[3]};
        } else {
          const FloatPoint p[4] = {{float(penF.x), float(penF.y)}, {q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}};
          FlattenedCubic pieces;
          pieces.measure =
              FloatMatrix{float(m_.a), float(m_.b), float(m_.c), float(m_.d), float(m_.tx), float(m_.ty)};
          flattenCubic(p, 0, float(walk_.renderScale), pieces);
          for (int32_t k = 0; k < pieces.count; k++) {
            // The pieces stay in floats here and are rounded only as device edges.
            const DPoint ctrl = map(pieces.controls[k].x, pieces.controls[k].y);
            add(&ctrl, map(pieces.ends[k].x, pieces.ends[k].y));
            note(pieces.controls[k].x, pieces.controls[k].y);
            note(pieces.ends[k].x, pieces.ends[k].y);
          }
          penF = DPoint{q[4], q[5]};
        }
      }
      penShape_ = SPOINT{toDevice(penF.x), toDevice(penF.y)};
      penDevice_ = penD;
    }
    if (strokeOn) endStroke();
    penShape_ = SPOINT{toDevice(penF.x), toDevice(penF.y)};
    penDevice_ = penD;
    // Lines that follow the path close back to where it ended.
    start_ = penShape_;
  }

  // ---- triangles: each drawn one a fill of its own (later ones on top) and a closed stroke

  void triangles(const uint8_t* c) {
    const PathDataStore* d = list_.pathData();
    if (!d) return;
    const int64_t v0 = L::readInt(c, 4), v1 = L::readInt(c, 8), i0 = L::readInt(c, 12), i1 = L::readInt(c, 16);
    const int64_t u0 = L::readInt(c, 20), u1 = L::readInt(c, 24);
    const int32_t culling = L::readInt(c, 28);
    if (v0 < 0 || v1 < v0 || v1 > int64_t(d->coords.size()) || i0 < 0 || i1 < i0 || i1 > int64_t(d->ints.size()) ||
        u0 < 0 || u1 < u0 || u1 > int64_t(d->uvt.size()))
      return;
    const int64_t n = (v1 - v0) / 2;
    FillStyle* fill = fillOpen_ ? fill_ : nullptr;
    const int64_t uvtCount = u1 - u0;
    bool textured = false;
    // Reached only with a fill open and texture coordinates present.
    if (fill && uvtCount > 0) {
      // Texture coordinates need a bitmap to map: with any other fill nothing is drawn, lines included.
      if (fill->kind != FillStyle::Kind::Bitmap) return;
      // With 4 vertices, 8 values are read as pairs and 12 as triples; another count leaves the
      // triangles with the plain bitmap fill.
      textured = uvtCount == 2 * n || uvtCount == 3 * n;
    }
    // Without indices every 6 coordinates form a triangle, and leftovers are ignored: 8
    // coordinates give one triangle.
    const int64_t count = i1 > i0 ? (i1 - i0) / 3 : (v1 - v0) / 6;
    std::vector<DPoint> points(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; k++)
      points[size_t(k)] = map(d->coords[size_t(v0 + 2 * k)], d->coords[size_t(v0 + 2 * k + 1)]);
    // One line paint serves all triangles of the command. It is created first, so its depth is
    // lower than that of the triangles' fills.
    FillStyle* line = hasLine_ ? newFill(lineTemplate_, true) : nullptr;
    if (line) out_.strokes.emplace_back(line, std::max(width_, walk_.renderScale));
    const double s = walk_.renderScale > 0 ? walk_.renderScale : 1;
    for (int64_t t = 0; t < count; t++) {
      int64_t idx[3];
      for (int k = 0; k < 3; k++) idx[k] = i1 > i0 ? d->ints[size_t(i0 + 3 * t + k)] : 3 * t + k;
      // A bad index ends the command; triangles already added stay.
      if (idx[0] < 0 || idx[0] >= n || idx[1] < 0 || idx[1] >= n || idx[2] < 0 || idx[2] >= n) return;
      const DPoint& A = points[size_t(idx[0])];
      const DPoint& B = points[size_t(idx[1])];
      const DPoint& C = points[size_t(idx[2])];
      // The sign of the cross product gives the winding on the device. A(0,0), B(10,0), C(0,10)
      // gives 10 * 10 - 0 = 100, so culling -1 keeps it and 1 drops it. With culling on, triangles
      // without area are dropped too.
      if (culling != 0 && !(((B.x - A.x) * (C.y - B.y) - (B.y - A.y) * (C.x - B.x)) * culling < 0)) continue;
      FillStyle* f = nullptr;
      if (fill && textured) {
        const int stride = uvtCount == 3 * n ? 3 : 2;
        double uvt[9], pixels[6];
        for (int k = 0; k < 3; k++) {
          const float* q = d->uvt.data() + u0 + stride * idx[k];
          const double w = stride == 3 ? q[2] : 1.0;
          // Stores u*w, v*w and w, the homogeneous form used for perspective; pairs use a weight
          // of 1.
          uvt[3 * k] = q[0] * w, uvt[3 * k + 1] = q[1] * w, uvt[3 * k + 2] = w;
          const DPoint& p = points[size_t(idx[k])];
          pixels[2 * k] = p.x / s, pixels[2 * k + 1] = p.y / s;
        }
        FillStyle tmpl = *fill;
        tmpl.kind = FillStyle::Kind::PerspectiveBitmap;
        // Not prepared by newFill, because this kind of fill needs the triangle's own corners.
        f = newFill(tmpl, false);
        // A triangle without area maps to nothing: it paints nothing.
        if (!walk_.clipLayer && !walk_.geometryOnly &&
            !preparePerspectiveBitmapFill(*f, tmpl.bitmapSource, pixels, uvt, walk_.swfVersion >= 8))
          paintNothing(*f);
      } else if (fill) {
        f = newFill(*fill, false);
        deferLike(f, fill);
      }
      if (scale9_) {
        for (int k = 0; k < 3; k++) {
          const float* v = d->coords.data() + v0 + 2 * idx[k];
          noteExtent(f, v[0], v[1]);
          noteExtent(line, v[0], v[1]);
        }
      }
      const CurveEdge sides[3] = {edgeOf(A, nullptr, B), edgeOf(B, nullptr, C), edgeOf(C, nullptr, A)};
      if (f)
        for (const CurveEdge& e : sides) addFillEdge(e, f, kRuleEvenOdd);
      if (line) {
        stroker_.lineFlags = uint16_t(lineFlags_ & ~8);
        stroker_.miterLimit = miter_;
        // Each triangle gets a stroke of its own, so its three sides join only with each other.
        stroker_.beginStroke(width_, line);
        for (const CurveEdge& e : sides) stroker_.addSegment(e);
        stroker_.endStroke();
      }
    }
  }

  const VectorCommandList& list_;
  const GraphicsWalk& walk_;
  GraphicsRenderData& out_;
  const Mat m_;
  const bool exactBounds_;
  LineStroker stroker_;

  // Same point as penShape_ before rounding; the two have to be updated together.
  DPoint penDevice_;  ///< Device units (unrounded).
  SPOINT penShape_;         ///< Twips.
  SPOINT start_;            ///< Sub-path start, twips.
  bool fillOpen_ = false, fillHasEdges_ = false, closed_ = false;
  FillStyle* fill_ = nullptr;
  FillStyle* pathFill_ = nullptr;
  uint8_t pathRule_ = kRuleEvenOdd;
  bool hasLine_ = false, strokeStarted_ = false;
  int32_t width_ = 0;
  uint16_t lineFlags_ = 0, miter_ = 0;
  // Copied into a new fill whenever a stroke starts, so changing it leaves earlier strokes as they
  // were.
  FillStyle lineTemplate_;
  int32_t nextId_ = 0;
  FillStyle* strokeFill_ = nullptr;

  const Scale9Mapping* scale9_ = nullptr;
  Mat toShape_;  ///< Device back to shape space, for the grid's fill extents.
  bool canRemap_ = false;
  std::vector<FillStyle*> deferred_;
  std::unordered_map<FillStyle*, Extent> extents_;
};

}  // namespace

// The links point into the vector's storage, so call this once the edges are complete: adding one
// later may move them all. Returns null when there are none.
const EdgeRecord* GraphicsRenderData::chain() {
  for (size_t i = 0; i < edges.size(); i++) edges[i].next = i + 1 < edges.size() ? &edges[i + 1] : nullptr;
  return edges.empty() ? nullptr : edges.data();
}

SRECT GraphicsRenderData::bounds() const {
  SRECT r = emptyRect();
  for (const EdgeRecord& e : edges) {
    rect::includePoint(r, e.x0, e.y0);
    rect::includePoint(r, e.x1, e.y1);
    // Control points count in full, so the box can be larger than the curves themselves.
    if (!e.straight) rect::includePoint(r, e.cx, e.cy);
  }
  return r;
}

// Edges and strokes point to the fills, so all three go together.
void GraphicsRenderData::clear() {
  edges.clear();
  fills.clear();
  strokes.clear();
}

int32_t strokeWidthForStyle(int32_t width, uint16_t flags, const GraphicsWalk& walk) {
  // Bits 2 and 4 select how the line scales: neither means with the whole matrix, both mean not at
  // all.
  const int32_t mode = walk.strokePassAll ? 0 : (flags & 6);
  const FixedMatrix& m = walk.scale9 ? walk.scale9->lengthMatrix() : walk.matrix;
  if (mode == 0) return std::clamp(FixedMatrix::transformLength(m, width), 0, kMaxStrokeWidth);
  int64_t r;
  if (mode == 6) {
    // Twenty twips make a pixel: width 40 at render scale 4 gives 40 * 4 / 20 = 8. The 64-bit
    // product cannot overflow.
    r = int64_t(width) * walk.renderScale / 20;
  } else {
    SPOINT v;
    FixedMatrix::deltaTransformPoint(m, SPOINT{width, width}, v);
    // One axis only: with x scaled by 3, y by 1 and no skew, width 20 gives 60 in mode 2 and 20 in
    // the other.
    r = std::llabs(int64_t(mode == 2 ? v.x : v.y));
  }
  return r < 2 ? 1 : int32_t(std::min<int64_t>(r, kMaxStrokeWidth));
}

// Empties `out` first, so fill pointers taken from an earlier build into the same object become
// invalid.
void buildGraphicsEdges(const VectorCommandList& list, const GraphicsWalk& walk, GraphicsRenderData& out) {
  out.clear();
  Walker(list, walk, out, false).run();
}

void computeExactStrokeBounds(VectorCommandList& list) {
  if (!list.strokeBoundsApproximate) return;
  // Cleared before the walk, so the work is done once even if no edges result; the old bounds then
  // remain.
  list.strokeBoundsApproximate = 0;
  GraphicsWalk walk;
  walk.renderScale = 1;
  GraphicsRenderData data;
  Walker(list, walk, data, true).run();
  SRECT box = emptyRect();
  for (const EdgeRecord& e : data.edges) {
    CurveEdge c{SPOINT{e.x0, e.y0}, SPOINT{e.cx, e.cy}, SPOINT{e.x1, e.y1}, e.straight};
    const SRECT b = CurveEdge::bounds(c);
    if (isEmptyRect(box)) {
      box = b;
    } else {
      rect::unionWith(box, box, b);
    }
  }
  if (!isEmptyRect(box)) list.strokeBounds = box;
}

}  // namespace qz
