// The drawing's commands replayed into the GPU's path sink, part by part.
// A part's fills are drawn before its lines, so a fill after a line starts
// a part of its own (later fills lie on top, as on the CPU path), and parts
// end every 512 subpaths so that no tessellation grows without bound.

#include <algorithm>
#include <cmath>

#include "render/bitmap/BitmapDataCore.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/mesh/GpuShapeSink.h"
#include "render/gl/mesh/GpuTriangleMesh.h"
#include "render/gl/mesh/Paint.h"
#include "render/raster/GradientRamp.h"
#include "render/vector/GpuPathSink.h"
#include "render/vector/VectorCommandList.h"

namespace qz {

namespace {

using L = VectorCommandList;

constexpr int32_t kPartSubpaths = 512;
constexpr int32_t kPathPairs[7] = {0, 1, 1, 2, 2, 2, 3};

bool isPathDrawing(int32_t cmd, int32_t version) {
  return cmd == 2 || cmd == 3 || cmd == 5 || (cmd == 6 && version >= 13);
}

int32_t rounded(float v) {
  if (!(v == v)) return 0;
  return int32_t(std::nearbyint(std::clamp(v, -1.0e9f, 1.0e9f)));
}

// Cubics are cut into quadratics within 4 units of 5 twips, whatever the
// scale they are drawn at: the shape is built once for every matrix.
template <typename Send>
void flattenForGpu(const FloatPoint p[4], Send&& send) {
  FlattenedCubic pieces;
  pieces.measure = FloatMatrix{0.2f, 0, 0, 0.2f, 0, 0};
  flattenCubic(p, 0, 4.0f, pieces);
  for (int32_t i = 0; i < pieces.count; ++i) {
    const bool lastPiece = i + 1 == pieces.count;
    send(rounded(pieces.controls[i].x), rounded(pieces.controls[i].y),
         rounded(lastPiece ? p[3].x : pieces.ends[i].x), rounded(lastPiece ? p[3].y : pieces.ends[i].y));
  }
}

class Export {
 public:
  Export(const VectorCommandList& list, GpuPathSink& sink, int32_t version)
      : list_(list), sink_(sink), version_(version), result_(std::make_unique<GpuShapeList>()) {
    fills_.reserve(128);
    lines_.reserve(128);
  }

  std::unique_ptr<GpuShapeList> run() {
    sink_.beginPart();
    for (const uint8_t* c = list_.first(); c; c = list_.next(c)) command(c);
    finishPart();
    uint64_t size = 0;
    for (auto& part : result_->parts) size += part->memorySize();
    result_->size = uint32_t(std::min<uint64_t>(size, UINT32_MAX));
    return std::move(result_);
  }

 private:
  struct Noted {
    gl::BitmapPaint* paint;
    bitmap::BitmapDataCore* core;
  };

  void command(const uint8_t* c) {
    switch (c[0]) {
      case kCmdMoveTo:
        moveCommand(c);
        break;
      case kCmdLineTo: {
        leavePathState();
        const SPOINT to{L::readInt(c, 4), L::readInt(c, 8)};
        sink_.lineTo(to.x, to.y);
        last_ = to;
        if (c[3]) pen_ = to;
        break;
      }
      case kCmdCurveTo: {
        leavePathState();
        const SPOINT anchor{L::readInt(c, 12), L::readInt(c, 16)};
        sink_.curveTo(L::readInt(c, 4), L::readInt(c, 8), anchor.x, anchor.y);
        last_ = pen_ = anchor;
        break;
      }
      case kCmdCubicCurveTo: {
        leavePathState();
        const FloatPoint p[4] = {{float(last_.x), float(last_.y)},
                                 {float(L::readInt(c, 4)), float(L::readInt(c, 8))},
                                 {float(L::readInt(c, 12)), float(L::readInt(c, 16))},
                                 {float(L::readInt(c, 20)), float(L::readInt(c, 24))}};
        flattenForGpu(p, [&](int32_t cx, int32_t cy, int32_t ax, int32_t ay) { sink_.curveTo(cx, cy, ax, ay); });
        last_ = pen_ = SPOINT{L::readInt(c, 20), L::readInt(c, 24)};
        break;
      }
      case kCmdLineStyle:
        if (line_) {
          sink_.selectLineStyle(0);
          line_ = lineFill_ = nullptr;
        }
        if (!c[2]) {
          line_ = c;
          addPendingLine();
        }
        break;
      case kCmdEndFill:
        endFill();
        break;
      case kCmdSolidFill:
      case kCmdGradientFill:
      case kCmdBitmapFill:
        fillCommand(c);
        break;
      case kCmdDrawPath:
        pathCommand(c);
        break;
      case kCmdDrawTriangles:
        trianglesCommand(c);
        break;
      default:  // the reserved kinds draw nothing
        break;
    }
  }

  void moveCommand(const uint8_t* c) {
    leavePathState();
    closeToStart();
    if (c[2]) return;  // a marker ahead of a path or triangles
    if (line_ && !fill_) {
      // Separate lines: a part holds at most so many of them.
      if (subpaths_ > kPartSubpaths) {
        newPart();
      } else {
        ++subpaths_;
      }
    }
    addPendingLine();
    const SPOINT to{L::readInt(c, 4), L::readInt(c, 8)};
    sink_.moveTo(to.x, to.y);
    start_ = last_ = pen_ = to;
  }

  void endFill() {
    if (!fill_) return;
    if (last_ != start_) sink_.lineTo(start_.x, start_.y);
    sink_.selectFill(0, true);
    fill_ = nullptr;
    fillEnded_ = true;
    // The line goes on from where the pen is.
    sink_.moveTo(pen_.x, pen_.y);
    start_ = last_ = pen_;
    evenOdd_ = true;
  }

  void fillCommand(const uint8_t* c) {
    if (c[5]) {
      // A line fill recolours the current line from its next subpath on.
      if (line_) {
        lineFill_ = c;
        addPendingLine();
      }
      return;
    }
    // Byte 4 is the no-fill flag of solid and gradient fills (a bitmap fill always has 1 there).
    if (c[0] != kCmdBitmapFill && c[4]) {
      endFill();
      return;
    }
    leavePathState();
    // A part draws its fills before its lines: a fill after any line of the
    // part (current or ended) starts a part of its own, so it lies on top.
    const bool lined = line_ || !lines_.empty();
    if (fill_) {
      if (lined || subpaths_ >= kPartSubpaths) {
        finishPart();
        beginPart();
        addPendingFill();
      } else {
        if (last_ != start_) sink_.lineTo(start_.x, start_.y);
        last_ = start_;
        ++subpaths_;
      }
    } else if (lined) {
      finishPart();
      beginPart();
    } else if (fillEnded_) {
      if (subpaths_ >= kPartSubpaths) {
        finishPart();
        beginPart();
      } else {
        ++subpaths_;
      }
    }
    fillEnded_ = false;
    // The new fill's outline starts at the pen, as the CPU path starts it.
    sink_.moveTo(pen_.x, pen_.y);
    start_ = last_ = pen_;
    fill_ = c;
    addPendingFill();
    addPendingLine();
  }

  void pathCommand(const uint8_t* c) {
    const int32_t winding = L::readInt(c, 20);
    evenOdd_ = winding != 2;
    if (!(L::readInt(c, 24) == 1 && state_ == 2)) newPart();
    const int32_t fillIndex = fill_ ? int32_t(fills_.size()) : 0;
    const int32_t lineIndex = line_ ? int32_t(lines_.size()) : 0;
    list_.exportPathToGpuSink(sink_, c, fillIndex, evenOdd_, lineIndex, last_, version_);
    evenOdd_ = true;
    start_ = pen_ = last_;
    state_ = 2;
  }

  // Triangles under a bitmap fill without a line are one textured mesh
  // (per-vertex texture coordinates, or the fill's matrix). Otherwise they
  // are closed three-edge paths, their lines in a part of their own: with
  // texture coordinates each triangle gets a perspective fill of its own.
  void trianglesCommand(const uint8_t* c) {
    if (!fill_ && !line_) return;
    finishPart();
    beginPart();
    trianglesTranslucent_ = false;
    sink_.moveTo(pen_.x, pen_.y);
    last_ = pen_;
    gl::BitmapPaint* bitmapFill = nullptr;
    bitmap::BitmapDataCore* core = nullptr;
    std::unique_ptr<gl::Paint> fill = fill_ ? L::makeGpuFill(fill_, &core) : nullptr;
    if (fill && fill->kind == gl::Paint::kBitmap) bitmapFill = static_cast<gl::BitmapPaint*>(fill.get());
    TriangleData t;
    // Texture coordinates need a bitmap to map: with any other fill nothing is drawn, lines included.
    const bool drawsNothing = fill_ && !bitmapFill && triangleData(c, t) && t.uvtCount > 0;
    if (!drawsNothing) {
      // The lines lie under every triangle's fill, as the CPU's one line fill made before the triangles' does.
      if (line_) {
        addPendingLine();
        pathsOfTriangles(c, false, false);
        finishPart();
        beginPart();
        sink_.moveTo(pen_.x, pen_.y);
      }
      const bool textured = bitmapFill && triangleData(c, t) &&
                            (t.uvtCount == 2 * t.vertices || t.uvtCount == 3 * t.vertices);
      if (bitmapFill && !line_) {
        meshOfTriangles(c, *bitmapFill, core);
      } else if (textured) {
        trianglesTranslucent_ = true;
        pathsOfTriangles(c, true, true, bitmapFill, core);
      } else if (fill_) {
        // Each triangle is filled wherever it lies, overlaps too: the non-zero
        // rule over triangles wound alike. A translucent fill paints an overlap
        // twice, as the CPU's fill a triangle does: each triangle gets a fill of its own.
        trianglesTranslucent_ = fill->translucent != 0;
        if (!trianglesTranslucent_) {
          note(fill.get(), core);
          fills_.push_back(std::move(fill));
          sink_.selectFill(int32_t(fills_.size()), false);
        }
        pathsOfTriangles(c, true, true);
      }
    }
    start_ = last_;
    state_ = 2;
    subpaths_ = 0;
  }

  // The command's vertex, index and texture ranges, when they lie in the store.
  struct TriangleData {
    const float* coords = nullptr;
    const int32_t* indices = nullptr;
    const float* uvt = nullptr;
    int64_t vertices = 0, indexCount = 0, uvtCount = 0;
  };
  bool triangleData(const uint8_t* c, TriangleData& t) const {
    const PathDataStore* d = list_.pathData();
    if (!d) return false;
    const int64_t v0 = L::readInt(c, 4), v1 = L::readInt(c, 8), i0 = L::readInt(c, 12), i1 = L::readInt(c, 16);
    const int64_t u0 = L::readInt(c, 20), u1 = L::readInt(c, 24);
    if (v0 < 0 || v1 < v0 || v1 > int64_t(d->coords.size()) || i0 < 0 || i1 < i0 || i1 > int64_t(d->ints.size()) ||
        u0 < 0 || u1 < u0 || u1 > int64_t(d->uvt.size()))
      return false;
    t.vertices = (v1 - v0) / 2;
    if (t.vertices <= 0 || t.vertices > INT32_MAX) return false;
    t.coords = d->coords.data() + v0;
    t.indexCount = i1 - i0;
    t.indices = t.indexCount ? d->ints.data() + i0 : nullptr;
    t.uvtCount = u1 - u0;
    t.uvt = t.uvtCount ? d->uvt.data() + u0 : nullptr;
    return true;
  }

  void meshOfTriangles(const uint8_t* c, const gl::BitmapPaint& fill, bitmap::BitmapDataCore* core) {
    TriangleData t;
    if (!triangleData(c, t)) return;
    gl::GpuTriangleBatch batch;
    batch.positions = t.coords;
    batch.vertexCount = int32_t(t.vertices);
    // Texture coordinates count only when every vertex has its two or three.
    if (t.uvtCount == 2 * t.vertices || t.uvtCount == 3 * t.vertices) {
      batch.uvs = t.uvt;
      batch.hasT = t.uvtCount == 3 * t.vertices;
    }
    if (t.indices) {
      batch.indices = t.indices;
      batch.indexCount = int32_t(std::min<int64_t>(t.indexCount, INT32_MAX));
    }
    batch.culling = L::readInt(c, 28);
    batch.fill = &fill;
    gl::BitmapPaint* paint = nullptr;
    std::unique_ptr<GpuShapePart> mesh = sink_.makeTriangleMesh(batch, &paint);
    if (!mesh) return;
    if (paint) result_->bitmapFills.emplace_back(paint, core);
    result_->parts.push_back(std::move(mesh));
  }

  // Each triangle as moveTo A, lineTo B, C and A (`wind`: B and C swapped
  // where that winds it as the others). With `textured` (the command's
  // bitmap fill; its texture coordinates count) each triangle is filled by
  // a perspective copy of it mapped from its own three vertices.
  void pathsOfTriangles(const uint8_t* c, bool hasFill, bool wind, const gl::BitmapPaint* textured = nullptr,
                        bitmap::BitmapDataCore* core = nullptr) {
    TriangleData t;
    if (!triangleData(c, t)) return;
    const int stride = t.uvtCount == 3 * t.vertices ? 3 : 2;
    const int32_t culling = L::readInt(c, 28);
    const int64_t count = t.indices ? t.indexCount / 3 : t.vertices / 3;
    for (int64_t k = 0; k < count; ++k) {
      int64_t idx[3];
      for (int j = 0; j < 3; ++j) idx[j] = t.indices ? t.indices[3 * k + j] : 3 * k + j;
      for (int64_t i : idx)
        if (i < 0 || i >= t.vertices) return;  // ends the command
      auto at = [&](int64_t i) { return FloatPoint{t.coords[2 * i], t.coords[2 * i + 1]}; };
      const FloatPoint a = at(idx[0]), b = at(idx[1]), cc = at(idx[2]);
      const double cross = double(b.x - a.x) * (cc.y - b.y) - double(b.y - a.y) * (cc.x - b.x);
      if (culling != 0 && !(cross * culling < 0)) continue;
      std::unique_ptr<gl::BitmapPaint> own;
      if (textured) {
        // The planes are fitted through the points the sink is given.
        const FloatPoint corners[3] = {{float(rounded(a.x)), float(rounded(a.y))},
                                       {float(rounded(b.x)), float(rounded(b.y))},
                                       {float(rounded(cc.x)), float(rounded(cc.y))}};
        double triples[9];
        for (int j = 0; j < 3; ++j) {
          const float* q = t.uvt + stride * idx[j];
          const double w = stride == 3 ? q[2] : 1.0;
          triples[3 * j] = q[0] * w, triples[3 * j + 1] = q[1] * w, triples[3 * j + 2] = w;
        }
        own = L::makeTriangleGpuBitmapFill(*textured, corners, triples);
        // A triangle without area maps to nothing: it paints nothing.
        if (!own) continue;
      }
      if (++subpaths_ > kPartSubpaths) {
        // A part holds so many triangles at most, each part with the fill and line it draws with.
        const bool ownFills = hasFill && trianglesTranslucent_;
        finishPart();
        beginPart();
        if (hasFill && !ownFills) {
          bitmap::BitmapDataCore* sampled = nullptr;
          fills_.push_back(L::makeGpuFill(fill_, &sampled));
          note(fills_.back().get(), sampled);
          sink_.selectFill(int32_t(fills_.size()), false);
        }
        if (!hasFill) addPendingLine();
        subpaths_ = 1;
      }
      if (hasFill && trianglesTranslucent_) {
        bitmap::BitmapDataCore* sampled = core;
        if (own)
          fills_.push_back(std::move(own));
        else
          fills_.push_back(L::makeGpuFill(fill_, &sampled));
        note(fills_.back().get(), sampled);
        sink_.selectFill(int32_t(fills_.size()), false);
      }
      const bool swap = wind && cross < 0;
      const FloatPoint& second = swap ? cc : b;
      const FloatPoint& third = swap ? b : cc;
      sink_.moveTo(rounded(a.x), rounded(a.y));
      sink_.lineTo(rounded(second.x), rounded(second.y));
      sink_.lineTo(rounded(third.x), rounded(third.y));
      sink_.lineTo(rounded(a.x), rounded(a.y));
      // Closed: nothing is left to close when the part ends.
      start_ = last_ = SPOINT{rounded(a.x), rounded(a.y)};
    }
  }

  // ---- steps shared by the commands

  void closeToStart() {
    if (fill_ && last_ != start_) {
      sink_.lineTo(start_.x, start_.y);
      last_ = start_;
    }
  }

  void beginPart() {
    sink_.beginPart();
    subpaths_ = 0;
  }

  void newPart() {
    finishPart();
    beginPart();
    // The part's subpath starts at the pen: nothing of the last part's is
    // left to close (after triangles, their last vertex would be).
    sink_.moveTo(pen_.x, pen_.y);
    start_ = last_ = pen_;
    addPendingFill();
    addPendingLine();
  }

  void finishPart() {
    closeToStart();
    std::unique_ptr<GpuShapePart> part = sink_.finishPart();
    if (part && !part->isEmpty()) {
      for (size_t i = 0; i < fills_.size(); ++i) part->setFill(uint32_t(i + 1), std::move(fills_[i]));
      for (size_t i = 0; i < lines_.size(); ++i) part->setLineStyle(uint32_t(i + 1), std::move(lines_[i]));
      for (const Noted& n : noted_) result_->bitmapFills.emplace_back(n.paint, n.core);
      result_->parts.push_back(std::move(part));
    }
    fills_.clear();
    lines_.clear();
    noted_.clear();
  }

  void note(gl::Paint* paint, bitmap::BitmapDataCore* core) {
    if (paint && paint->kind == gl::Paint::kBitmap) noted_.push_back({static_cast<gl::BitmapPaint*>(paint), core});
  }

  void addPendingFill() {
    if (!fill_) return;
    bitmap::BitmapDataCore* core = nullptr;
    fills_.push_back(L::makeGpuFill(fill_, &core));
    note(fills_.back().get(), core);
    sink_.selectFill(int32_t(fills_.size()), evenOdd_);
  }

  void addPendingLine() {
    if (!line_) return;
    bitmap::BitmapDataCore* core = nullptr;
    lines_.push_back(L::makeGpuLineStyle(line_, lineFill_, &core));
    note(lines_.back()->paint, core);
    sink_.selectLineStyle(int32_t(lines_.size()));
  }

  void leavePathState() {
    if (state_ != 2) return;
    newPart();
    state_ = 1;
  }

  const VectorCommandList& list_;
  GpuPathSink& sink_;
  int32_t version_;
  std::unique_ptr<GpuShapeList> result_;
  std::vector<std::unique_ptr<gl::Paint>> fills_;         ///< Of the current part.
  std::vector<std::unique_ptr<gl::StrokeStyle>> lines_;   ///< Of the current part.
  std::vector<Noted> noted_;                              ///< Their bitmap paints.
  const uint8_t* fill_ = nullptr;
  const uint8_t* line_ = nullptr;
  const uint8_t* lineFill_ = nullptr;
  int32_t state_ = 1;  ///< 2 after a path command.
  SPOINT start_, last_;  ///< Subpath start and the sink's pen.
  SPOINT pen_;           ///< The drawing's pen (a closing edge leaves it where it was).
  bool evenOdd_ = true;
  bool fillEnded_ = false;
  bool trianglesTranslucent_ = false;  ///< The triangles under way fill one fill each.
  int32_t subpaths_ = 0;
};

}  // namespace

void VectorCommandList::exportPathToGpuSink(GpuPathSink& sink, const uint8_t* c, int32_t fillIndex, bool evenOdd,
                                            int32_t lineIndex, SPOINT& last, int32_t version) const {
  const PathDataStore* d = pathData();
  if (!d) return;
  const int64_t i0 = readInt(c, 4), i1 = readInt(c, 8), c0 = readInt(c, 12), c1 = readInt(c, 16);
  if (i0 < 0 || i1 < i0 || i1 > int64_t(d->ints.size()) || c0 < 0 || c1 < c0 || c1 > int64_t(d->coords.size()))
    return;
  float penX = float(last.x), penY = float(last.y);
  SPOINT subStart = last;
  bool filled = false, selected = fillIndex > 0;
  auto sendable = [&] { return filled || lineIndex > 0; };
  auto closeAndMove = [&](float x, float y) {
    if (filled && last != subStart) {
      // The closing edge fills; it is no part of the line.
      if (lineIndex > 0) sink.selectLineStyle(0);
      sink.lineTo(subStart.x, subStart.y);
      if (lineIndex > 0) sink.selectLineStyle(lineIndex);
    }
    filled = false;
    penX = x, penY = y;
    last = SPOINT{rounded(x), rounded(y)};
    sink.moveTo(last.x, last.y);
  };
  int64_t ci = c0;
  for (int64_t i = i0; i < i1; ++i) {
    const int32_t cmd = d->ints[size_t(i)];
    if (cmd < 0 || cmd >= 7 || ci + 2 * kPathPairs[cmd] > c1) {
      closeAndMove(0, 0);
      break;
    }
    if (cmd == 0 || (cmd == 6 && version < 13)) continue;
    const float* q = d->coords.data() + ci;
    ci += 2 * kPathPairs[cmd];
    if (cmd == 1 || cmd == 4) {
      closeAndMove(cmd == 1 ? q[0] : q[2], cmd == 1 ? q[1] : q[3]);
      continue;
    }
    if (fillIndex > 0 && !filled && i + 1 < i1 && isPathDrawing(d->ints[size_t(i + 1)], version)) {
      filled = true;
      subStart = last;
    }
    if (filled && !selected) {
      sink.selectFill(fillIndex, evenOdd);
      selected = true;
    } else if (!filled && selected) {
      sink.selectFill(0, true);
      selected = false;
    }
    if (cmd == 2 || cmd == 5) {
      const float* e = cmd == 2 ? q : q + 2;
      if (sendable()) sink.lineTo(rounded(e[0]), rounded(e[1]));
      penX = e[0], penY = e[1];
    } else if (cmd == 3) {
      if (sendable()) sink.curveTo(rounded(q[0]), rounded(q[1]), rounded(q[2]), rounded(q[3]));
      penX = q[2], penY = q[3];
    } else {
      const FloatPoint p[4] = {{penX, penY}, {q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}};
      if (sendable())
        flattenForGpu(p, [&](int32_t cx, int32_t cy, int32_t ax, int32_t ay) { sink.curveTo(cx, cy, ax, ay); });
      penX = q[4], penY = q[5];
    }
    last = SPOINT{rounded(penX), rounded(penY)};
  }
  if (!filled && selected) sink.selectFill(0, true);
}

std::unique_ptr<gl::BitmapPaint> VectorCommandList::makeTriangleGpuBitmapFill(const gl::BitmapPaint& fill,
                                                                             const FloatPoint triangle[3],
                                                                             const double triples[9]) {
  const double x0 = triangle[0].x, y0 = triangle[0].y;
  const double dx1 = triangle[1].x - x0, dy1 = triangle[1].y - y0;
  const double dx2 = triangle[2].x - x0, dy2 = triangle[2].y - y0;
  const double det = dx1 * dy2 - dx2 * dy1;
  if (det == 0 || !std::isfinite(det)) return nullptr;
  auto paint = std::make_unique<gl::BitmapPaint>();
  paint->bitmap = fill.bitmap;
  paint->texture = fill.texture;
  paint->repeat = fill.repeat;
  paint->smooth = fill.smooth;
  paint->translucent = fill.translucent;
  // Rows U, V and T, each the plane a x + b y + c through the three
  // vertices (twips); the sampler divides U and V by T. Column-major.
  float m[16] = {};
  for (int row = 0; row < 3; ++row) {
    const double f0 = triples[row], f1 = triples[3 + row], f2 = triples[6 + row];
    const double a = ((f1 - f0) * dy2 - (f2 - f0) * dy1) / det;
    const double b = (dx1 * (f2 - f0) - dx2 * (f1 - f0)) / det;
    m[row] = float(a);
    m[4 + row] = float(b);
    m[12 + row] = float(f0 - a * x0 - b * y0);
  }
  m[15] = 1;
  paint->setMatrix3D(m);
  return paint;
}

std::unique_ptr<gl::Paint> VectorCommandList::makeGpuFill(const uint8_t* c, bitmap::BitmapDataCore** sampled) {
  if (sampled) *sampled = nullptr;
  switch (c[0]) {
    case kCmdSolidFill: {
      auto s = std::make_unique<gl::SolidPaint>();
      const uint32_t alpha = uint32_t(std::clamp<int32_t>(readShort(c, 6), 0, 25500) / 100);
      s->setColor(alpha << 24 | (uint32_t(readInt(c, 8)) & 0xffffff));
      return s;
    }
    case kCmdGradientFill: {
      const auto* m = static_cast<const FixedMatrix*>(readPointer(c, 8));
      const auto* rec = static_cast<const GradientRecord*>(readPointer(c, 16));
      const int32_t flags = readInt(c, 24);
      if (!m || !rec) break;
      int32_t focal = flags & 0x1ff;
      if (focal & 0x100) focal -= 0x200;
      const bool linear = readShort(c, 6) != 0;
      const int32_t kind = focal != 0 || (!linear && (flags & 0x1800)) ? 2 : linear ? 0 : 1;
      auto g = std::make_unique<gl::GradientPaint>(kind);
      const uint32_t count = std::min<uint32_t>(rec->count, gl::GradientPaint::kMaxStops);
      g->setStops(count, rec->colors, rec->ratios);
      g->setSpread((flags & 0x800) ? 2 : (flags & 0x1000) ? 1 : 0);
      g->setLinearRgb((flags & 0x200) ? 1 : 0);
      // 255 stands for 1.0, as on the CPU path.
      g->setFocalRatio(kind == 2 ? float(focal) / 255.0f : 0.0f);
      int32_t v[6];
      gl::copyAsFixed(v, *m);
      g->setMatrix(v[0], v[1], v[2], v[3], v[4], v[5]);
      return g;
    }
    case kCmdBitmapFill: {
      const auto* m = static_cast<const FixedMatrix*>(readPointer(c, 8));
      const auto* use = static_cast<const VectorBitmapUse*>(readPointer(c, 16));
      bitmap::BitmapDataCore* core = use ? use->core() : nullptr;
      if (core && (!core->ensureOwnPixels() || !core->hasPixels() || core->width() <= 0 || core->height() <= 0))
        core = nullptr;
      if (!m || !core) {
        // No pixels to sample: black, as the CPU path paints it.
        auto s = std::make_unique<gl::SolidPaint>();
        s->setColor(0xff000000u);
        return s;
      }
      auto b = std::make_unique<gl::BitmapPaint>();
      b->setMatrix(gl::copyAsFloat(*m));
      b->repeat = c[6] ? 0 : 1;
      b->smooth = c[7] ? 1 : 0;
      b->translucent = core->transparent() ? 1 : 0;
      if (sampled) *sampled = core;
      return b;
    }
    default:
      break;
  }
  return nullptr;
}

std::unique_ptr<gl::StrokeStyle> VectorCommandList::makeGpuLineStyle(const uint8_t* c, const uint8_t* lineFill,
                                                                     bitmap::BitmapDataCore** sampled) {
  if (sampled) *sampled = nullptr;
  auto s = std::make_unique<gl::StrokeStyle>();
  const uint16_t flags = readUShort(c, 6);
  s->setWidth(readUShort(c, 8));
  s->setMiterLimit(readUShort(c, 4));
  s->join = (flags & 0x30) == 0x10 ? gl::kJoinBevel : (flags & 0x30) == 0x20 ? gl::kJoinMiter : gl::kJoinRound;
  s->startCap = (flags & 0xc0) == 0x40 ? gl::kCapNone : (flags & 0xc0) == 0x80 ? gl::kCapSquare : gl::kCapRound;
  s->endCap = (flags & 0x300) == 0x100 ? gl::kCapNone : (flags & 0x300) == 0x200 ? gl::kCapSquare : gl::kCapRound;
  s->scaleFlags = flags & 6;
  std::unique_ptr<gl::Paint> paint = lineFill ? makeGpuFill(lineFill, sampled) : nullptr;
  if (!paint) {
    auto solid = std::make_unique<gl::SolidPaint>();
    const uint32_t alpha = uint32_t(std::clamp<int32_t>(readShort(c, 10), 0, 25500) / 100);
    solid->setColor(alpha << 24 | (uint32_t(readInt(c, 12)) & 0xffffff));
    paint = std::move(solid);
  }
  s->setPaint(paint.release());
  return s;
}

std::unique_ptr<GpuShapeList> VectorCommandList::exportToGpuSink(GpuPathSink& sink, int32_t version) const {
  return Export(*this, sink, version).run();
}

std::unique_ptr<GpuShapeList> VectorCommandList::buildGpuShape(gl::GlDisplayListRenderer& renderer,
                                                               int32_t version) const {
  constexpr int32_t kNarrow = 32767;
  const SRECT& b = strokeBounds;
  const bool wide = !isEmptyRect(b) && (b.xmin < -kNarrow || b.xmax > kNarrow || b.ymin < -kNarrow || b.ymax > kNarrow);
  gl::GpuShapeSink sink(renderer.shapeBuilder(), wide);
  return exportToGpuSink(sink, version);
}

GpuShapeList* VectorCommandList::gpuShapeFor(gl::GlDisplayListRenderer& renderer, int32_t version) {
  gl::MeshCache& cache = renderer.meshCache();
  for (GpuShapeList* kept : {gpuShape, gpuShapeAlt})
    if (kept && kept->cache == &cache) return kept;
  // A free slot, else the first: each renderer keeps its own shapes.
  GpuShapeList*& slot = !gpuShape ? gpuShape : !gpuShapeAlt ? gpuShapeAlt : gpuShape;
  delete slot;
  slot = nullptr;
  std::unique_ptr<GpuShapeList> built = buildGpuShape(renderer, version);
  if (!built) return nullptr;
  built->evictCallback = &VectorCommandList::gpuShapeReleased;
  built->callbackData = this;
  slot = built.release();
  hasGpuCache = 1;
  cache.insert(slot);
  // The cache may have let it go at once (alone past the budget it stays, so only an older one went).
  return slot;
}

void VectorCommandList::releaseGpuCache() {
  if (!hasGpuCache) return;
  delete gpuShape;
  delete gpuShapeAlt;
  gpuShape = gpuShapeAlt = nullptr;
  hasGpuCache = 0;
}

void VectorCommandList::gpuShapeReleased(void* data, gl::MeshCacheEntry* shapes) {
  auto* list = static_cast<VectorCommandList*>(data);
  if (list->gpuShape == shapes) list->gpuShape = nullptr;
  if (list->gpuShapeAlt == shapes) list->gpuShapeAlt = nullptr;
  if (!list->gpuShape && !list->gpuShapeAlt) list->hasGpuCache = 0;
}

}  // namespace qz
