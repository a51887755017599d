#include "render/bitmap/BitmapDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/bitmap/PremultipliedPixels.h"
#include "render/driver/RenderWorkerPool.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/BlendModes.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"

namespace qz::bitmap {

int32_t drawFactor(const char* quality, int32_t stageFactor, int32_t width, int32_t height, bool* best) {
  struct Q { const char* name; int32_t factor; } table[] = {{"low", 1},   {"medium", 2},     {"high", 4},
                                                              {"best", 4},  {"8x8", 8},        {"16x16", 16},
                                                              {"8x8linear", 8}, {"16x16linear", 16}};
  *best = false;
  int32_t f = stageFactor;
  if (quality) {
    f = -1;
    for (const Q& q : table)
      if (std::strcmp(q.name, quality) == 0) f = q.factor;
    if (f < 0) return -1;
    *best = std::strcmp(quality, "best") == 0;
  }
  while (f > 1 && int64_t(std::max(width, height)) * f > 32767) f /= 2;
  return std::max(f, 1);
}

int32_t blendModeNumber(const char* name) {
  static const char* const kNames[] = {"opaque",     "normal", "layer", "multiply", "screen", "lighten",
                                       "darken",     "difference", "add", "subtract", "invert", "alpha",
                                       "erase",      "overlay", "hardlight", "shader"};
  if (!name) return -1;
  for (int i = 0; i < 16; i++)
    if (std::strcmp(kNames[i], name) == 0) return i;
  return -1;
}

namespace {
uint64_t expand(uint32_t p) {
  return uint64_t(p & 255) | uint64_t((p >> 8) & 255) << 16 | uint64_t((p >> 16) & 255) << 32 | uint64_t(p >> 24) << 48;
}
uint32_t pack(uint64_t e) {
  auto lane = [&](int i) { return uint32_t(std::min<uint64_t>((e >> (16 * i)) & 0xFFFF, 255)); };
  return lane(3) << 24 | lane(2) << 16 | lane(1) << 8 | lane(0);
}
double twipTranslation(double v) {
  // Stored in twips, truncated; not a number gives 0.
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(std::clamp(v * 20, -2147483648.0, 2147483647.0));
  return t / 20;
}
}  // namespace

namespace {

// The arguments both draws share, checked in the order errors are raised.
struct DrawSetup {
  int32_t factor = 4;
  bool best = false;
  /// The drawing context's bitmap sampling (RenderContext::qualityFlags).
  uint32_t quality = RenderContext::kQualitySmoothing;
  /// The "linear" qualities anti-alias in linear light.
  bool linearLight = false;
  int32_t mode = kBlendNormal;
  DrawMatrix m;
  SRECT clip{0, 0, 0, 0};
};

BitmapStatus setUp(BitmapDataCore* dest, const DrawMatrix* matrix, const char* blendMode, const ScriptRect* clipRect,
                   const char* quality, DrawSetup* out) {
  out->factor = drawFactor(quality, 4, dest->width(), dest->height(), &out->best);
  if (out->factor < 0) return makeBitmapError(BitmapErrorId::InvalidParameter);
  // The lowest quality does not smooth (a factor cut down for a large
  // bitmap still does); the best also averages shrunk bitmaps.
  out->linearLight = quality && (std::strcmp(quality, "8x8linear") == 0 || std::strcmp(quality, "16x16linear") == 0);
  out->quality = quality && std::strcmp(quality, "low") == 0 ? 0
                 : out->best     ? RenderContext::kQualitySmoothing | RenderContext::kQualityDownscale
                                 : RenderContext::kQualitySmoothing;
  if (blendMode) {
    out->mode = blendModeNumber(blendMode);
    if (out->mode < 0) return makeBitmapError(BitmapErrorId::NotAcceptedValue, "blendMode");
  }
  out->m = matrix ? *matrix : DrawMatrix{};
  out->m.tx = twipTranslation(out->m.tx);
  out->m.ty = twipTranslation(out->m.ty);
  out->clip = clipRect ? rectangleToSRECT(*clipRect) : SRECT{0, dest->width(), 0, dest->height()};
  out->clip = intersectRect(out->clip, SRECT{0, dest->width(), 0, dest->height()});
  return bitmapOk();
}

int32_t edgeCoordinate(double v) { return int32_t(std::clamp(v, -1073741823.0, 1073741823.0)); }

// One render context per thread is kept between draws, so that a draw after
// another reuses its bands and buffers instead of growing them anew. A draw
// while it is lent (one nested in a filing) gets a context of its own. One
// that grew past kKeptDrawBytes is let go.
constexpr size_t kKeptDrawBytes = size_t(8) << 20;
thread_local std::unique_ptr<RenderContext> tSpareContext;

class DrawContext {
 public:
  DrawContext() : ctx_(std::move(tSpareContext)) {
    if (!ctx_) ctx_ = std::make_unique<RenderContext>();
  }
  ~DrawContext() {
    // Nothing of this draw stays: no target, no edges, no fills, the options as a new context has them.
    ctx_->setTarget(nullptr, nullptr, 0);
    ctx_->releaseRectFills();
    ctx_->compositeOverTarget = false;
    ctx_->alphaModesApply = false;
    ctx_->cacheManager.reset();
    ctx_->qualityFlags = RenderContext::kQualitySmoothing;
    ctx_->dither = true;
    ctx_->linearLight = false;
    ctx_->wholePixelRuns = true;
    ctx_->sharedSublines = true;
    ctx_->workerPool = nullptr;
    ctx_->parallelMinPixels = 5000;
    ctx_->maxWorkers = 15;
    ctx_->lastBandCount = 0;
    if (!tSpareContext && ctx_->keptBytes() <= kKeptDrawBytes) tSpareContext = std::move(ctx_);
  }
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;
  RenderContext& operator*() { return *ctx_; }

 private:
  std::unique_ptr<RenderContext> ctx_;
};

// Paints what `file` files (sub-pixels at `factor`) into `drawn` of the
// destination in blend `mode`, in row bands shared with the render workers
// (the picture is the same whatever the split), and reports `drawn` dirty. `readsDest` says,
// after a filing, whether a filed fill reads the destination's own pixels.
template <class File, class ReadsDest>
BitmapStatus paintInto(BitmapDataCore* dest, const SRECT& drawn, int32_t mode, int32_t factor, File&& file,
                       ReadsDest&& readsDest) {
  // Normal and layer paint straight into the bitmap when its pixels are
  // plain memory and nothing drawn reads them; other modes, and those
  // cases, paint into a layer that is then blended or copied in.
  const bool direct = mode == kBlendNormal || mode == kBlendLayer;
  if (direct) {
    BitmapSurface* surface = dest->surface();
    if (CpuBitmapSurface* own = surface ? surface->cpuSurface() : nullptr) {
      DrawContext lease;
      RenderContext& ctx = *lease;
      ctx.setTarget(own, &drawn, factor);
      ctx.compositeOverTarget = true;
      ctx.workerPool = &RenderWorkerPool::shared();
      const bool filed = file(ctx);
      const uint8_t* begin = own->pixels();
      if (!filed || !readsDest(begin, begin + own->byteSize())) {
        if (filed) ctx.paint();
        dest->markDirty(drawn);
        return bitmapOk();
      }
    }
  }
  auto layer = CpuBitmapSurface::create(dest->width(), dest->height(), kPixelPremultiplied32);
  if (!layer || !layer->ensurePixels()) return makeBitmapError(BitmapErrorId::OutOfMemory);
  if (direct) {
    for (int32_t y = drawn.ymin; y < drawn.ymax; y++)
      std::memcpy(layer->row32(y) + drawn.xmin, dest->row(y) + drawn.xmin, size_t(drawn.xmax - drawn.xmin) * 4);
  } else {
    layer->fill(0);
  }
  DrawContext lease;
  RenderContext& ctx = *lease;
  ctx.setTarget(layer.get(), &drawn, factor);
  ctx.compositeOverTarget = true;
  ctx.workerPool = &RenderWorkerPool::shared();
  if (file(ctx)) ctx.paint();
  const bool opaqueDest = dest->format() == kFormatOpaque;
  for (int32_t y = drawn.ymin; y < drawn.ymax; y++) {
    uint32_t* d = dest->row(y);
    const uint32_t* l = layer->row32(y);
    for (int32_t x = drawn.xmin; x < drawn.xmax; x++) {
      uint32_t v;
      if (direct) {
        v = l[x];
      } else {
        if (l[x] == 0) continue;  // not covered by the source
        uint64_t e = expand(d[x]);
        blendPixel(expand(l[x]), e, uint8_t(mode));
        v = pack(e);
      }
      d[x] = opaqueDest ? (unpremultiplyPixel(v) | 0xFF000000u) : v;
    }
  }
  dest->markDirty(drawn);
  return bitmapOk();
}

// Installed again by every isolate's display classes while other threads read it.
std::atomic<SubtreeResolver> gResolver{nullptr};

}  // namespace

BitmapStatus drawBitmap(BitmapDataCore* dest, BitmapDataCore* source, const DrawMatrix* matrix,
                        const ColorTransformRecord* colorTransform, const char* blendMode, const ScriptRect* clipRect,
                        bool smoothing, const char* quality, SRECT* dirty) {
  if (dirty) *dirty = SRECT{0, 0, 0, 0};
  if (auto st = checkValid(dest); !st.ok()) return st;
  if (!source) return makeBitmapError(BitmapErrorId::IncorrectType, "0", "IBitmapDrawable");
  if (auto st = checkValid(source); !st.ok()) return st;
  DrawSetup set;
  if (auto st = setUp(dest, matrix, blendMode, clipRect, quality, &set); !st.ok()) return st;
  const DrawMatrix& m = set.m;
  // The source's corners through the matrix: the drawn area.
  const double w = source->width(), h = source->height();
  const double cx[4] = {0, w, w, 0}, cy[4] = {0, 0, h, h};
  double px[4], py[4];
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (int i = 0; i < 4; i++) {
    px[i] = m.a * cx[i] + m.c * cy[i] + m.tx;
    py[i] = m.b * cx[i] + m.d * cy[i] + m.ty;
    minX = std::min(minX, px[i]), maxX = std::max(maxX, px[i]);
    minY = std::min(minY, py[i]), maxY = std::max(maxY, py[i]);
  }
  if (!(std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY))) return bitmapOk();
  SRECT area{edgeCoordinate(std::floor(minX)), edgeCoordinate(std::ceil(maxX)), edgeCoordinate(std::floor(minY)),
             edgeCoordinate(std::ceil(maxY))};
  SRECT drawn = intersectRect(area, set.clip);
  if (rectEmpty(drawn)) return bitmapOk();
  // A colour transform is applied to a copy of the source's pixels.
  std::vector<uint32_t> pixels(size_t(source->width()) * size_t(source->height()));
  const int32_t sf = source->format();
  ColorTransformRecord ct = colorTransform ? *colorTransform : ColorTransformRecord{};
  ColorTransformRecord::updateFlags(ct);
  for (int32_t y = 0; y < source->height(); y++) {
    const uint32_t* row = source->readRow(y);
    uint32_t* out = &pixels[size_t(y) * size_t(source->width())];
    for (int32_t x = 0; x < source->width(); x++) {
      uint32_t p = sf == kFormatOpaque ? (row[x] | 0xFF000000u) : row[x];
      out[x] = ct.flags ? storedFromStraight(ColorTransformRecord::applyToColor(ct, unpremultiplyPixel(p)),
                                             kFormatPremultiplied)
                        : p;
    }
  }
  BitmapSource src{reinterpret_cast<const uint8_t*>(pixels.data()), source->width(), source->height(),
                   source->width() * 4};
  FillStyle fill;
  fill.kind = FillStyle::Kind::Bitmap;
  fill.type = uint8_t(0x40 | kBitmapClipped | (smoothing || set.best ? 0 : kBitmapNotSmoothed));
  const double toPixels[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  if (!prepareBitmapFill(fill, &src, toPixels, true)) return bitmapOk();
  fill.transparent = true;
  const int32_t factor = set.factor;
  std::vector<EdgeRecord> edges(4);
  auto sub = [&](double v) { return int32_t(std::clamp(std::lround(v * factor), -1073741823L, 1073741823L)); };
  for (int i = 0; i < 4; i++) {
    EdgeRecord& e = edges[size_t(i)];
    e.fill0 = &fill;
    e.rule = kRuleEvenOdd;
    e.x0 = sub(px[i]);
    e.y0 = sub(py[i]);
    e.x1 = sub(px[(i + 1) % 4]);
    e.y1 = sub(py[(i + 1) % 4]);
    e.cx = (e.x0 + e.x1) / 2;
    e.cy = (e.y0 + e.y1) / 2;
    e.next = i < 3 ? &edges[size_t(i) + 1] : nullptr;
  }
  // The source was copied above: nothing filed reads the destination.
  auto st = paintInto(
      dest, drawn, set.mode, factor,
      [&](RenderContext& ctx) {
        ctx.qualityFlags = set.quality;
        ctx.linearLight = set.linearLight;
        return ctx.addEdges(edges.data());
      },
      [](const void*, const void*) { return false; });
  if (st.ok() && dirty) *dirty = drawn;
  return st;
}

BitmapStatus drawSubtree(BitmapDataCore* dest, DrawableSubtree& source, const DrawMatrix* matrix,
                         const ColorTransformRecord* colorTransform, const char* blendMode, const ScriptRect* clipRect,
                         bool smoothing, const char* quality, SRECT* dirty, DrawReader* reader) {
  (void)smoothing;  // for bitmap sources only: fills inside the subtree keep their own
  if (dirty) *dirty = SRECT{0, 0, 0, 0};
  if (auto st = checkValid(dest); !st.ok()) return st;
  DrawSetup set;
  if (auto st = setUp(dest, matrix, blendMode, clipRect, quality, &set); !st.ok()) return st;
  if (reader) {
    if (!reader->context) return makeBitmapError(BitmapErrorId::NoSecurityContext);
    if (!source.readableBy(*reader)) return makeBitmapError(BitmapErrorId::SandboxViolation);
  }
  const DrawMatrix& m = set.m;
  const int32_t f = set.factor;
  source.smoothBitmaps = set.best;
  if (!(std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d))) return bitmapOk();
  // The subtree's twips to the layer's sub-pixels: a..d times f / 20, the
  // translation (pixels) times f.
  TransformState state;
  TransformState::setIdentity(state, MatrixMode::Fixed16);
  FixedMatrix::set(state.matrix, edgeCoordinate(m.tx * f), edgeCoordinate(m.ty * f), m.a * f / 20, m.b * f / 20,
                   m.c * f / 20, m.d * f / 20);
  if (colorTransform) {
    state.colorTransform = *colorTransform;
    ColorTransformRecord::updateFlags(state.colorTransform);
  }
  // The drawn area: the own bounds through the draw's matrix, in pixels.
  SRECT bounds = source.ownBounds();
  if (rectEmpty(bounds)) return bitmapOk();
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  const double bx[2] = {double(bounds.xmin), double(bounds.xmax)}, by[2] = {double(bounds.ymin), double(bounds.ymax)};
  for (double x : bx)
    for (double y : by) {
      double px = m.a * x / 20 + m.c * y / 20 + m.tx, py = m.b * x / 20 + m.d * y / 20 + m.ty;
      minX = std::min(minX, px), maxX = std::max(maxX, px);
      minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
  const double spread = source.pixelSpread();
  SRECT area{edgeCoordinate(std::floor(minX - spread)), edgeCoordinate(std::ceil(maxX + spread)),
             edgeCoordinate(std::floor(minY - spread)), edgeCoordinate(std::ceil(maxY + spread))};
  SRECT drawn = intersectRect(area, set.clip);
  if (rectEmpty(drawn)) return bitmapOk();
  // The filed edges point into the subtree's render data, which the subtree
  // keeps until release(); a second filing (through a layer) rebuilds it.
  auto st = paintInto(
      dest, drawn, set.mode, f,
      [&](RenderContext& ctx) {
        ctx.qualityFlags = set.quality;
        ctx.linearLight = set.linearLight;
        return source.file(ctx, state);
      },
      [&](const void* begin, const void* end) { return source.readsPixels(begin, end); });
  source.release();
  if (st.ok() && dirty) *dirty = drawn;
  return st;
}

void setSubtreeResolver(SubtreeResolver resolver) { gResolver.store(resolver, std::memory_order_release); }

std::unique_ptr<DrawableSubtree> drawableSubtreeOf(void* scriptObject) {
  const SubtreeResolver resolver = gResolver.load(std::memory_order_acquire);
  return resolver && scriptObject ? resolver(scriptObject) : nullptr;
}

}  // namespace qz::bitmap
