/*
 * Runs a shader program over a bitmap as a filter. filterRect works out how far the result reaches
 * past the source; apply copies the source into a surface with a clear border, locks both surfaces
 * and hands a FilterBand to applyInBands, while applyBand runs the program over one band's pixels.
 * The locks taken in apply must be held while bands are drawn, because applyBand works on raw row
 * pointers. filterRect and applyBand both read extension, so it has to stay unchanged between
 * sizing and drawing.
 */
#include "render/filters/ShaderFilter.h"

#include <algorithm>

#include "render/bitmap/BitmapSurface.h"

namespace qz::filters {

using bitmap::intersectRect;
using bitmap::kFormatOpaque;
using bitmap::kFormatPremultiplied;
using bitmap::MemoryBitmapSurface;
using bitmap::rectEmpty;

bool ShaderFilterRecord::filterRect(const SRECT& sourceBounds, const SRECT&, SRECT* out, int32_t unit,
                                    const FilterScale&) {
  // Widened to 64 bits so that the products cannot overflow before the clamp. With xmin 100,
  // extension.xmin 2 and unit 20, the left edge becomes 100 - 2 * 20 = 60.
  int64_t u = unit;
  auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  *out = SRECT{c(sourceBounds.xmin - extension.xmin * u), c(sourceBounds.xmax + extension.xmax * u),
               c(sourceBounds.ymin - extension.ymin * u), c(sourceBounds.ymax + extension.ymax * u)};
  return true;
}

bool ShaderFilterRecord::apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest,
                               const SRECT& destRect, const SRECT& sourceBounds, const FilterScale& scale) {
  if (!source || !dest) return false;
  if (bitmap::bitsPerPixel(source->format()) != 32) return false;
  // The source with a transparent one-pixel border: samples just outside it read 0.
  auto t = MemoryBitmapSurface::create(source->width() + 2, source->height() + 2, source->format(), 0x100);
  if (!t) return false;
  t->clearRect(nullptr);
  if (!copySurfaceRect(source, SRECT{0, source->width(), 0, source->height()}, t.get(), 1, 1)) return false;
  if (!t->lock(nullptr)) return false;
  SRECT lockDest = intersectRect(destRect, SRECT{0, dest->width(), 0, dest->height()});
  SRECT wholeDest{0, dest->width(), 0, dest->height()};
  if (!dest->lock(rectEmpty(lockDest) ? &wholeDest : &lockDest)) {
    t->unlock(true);
    return false;
  }
  FilterBand band{t.get(), sourceRect, dest, destRect, sourceBounds, &scale, nullptr, SRECT{0, 0, 0, 0}};
  bool ok = applyInBands(*this, band, 4000);
  dest->unlock(false);
  t->unlock(true);
  return ok;
}

bool ShaderFilterRecord::applyBand(const FilterBand& band) {
  BitmapSurface* t = band.source;
  BitmapSurface* dst = band.dest;
  if (!t || !dst) return false;
  const int64_t left = extension.xmin, top = extension.ymin;
  int64_t e[4] = {band.destRect.xmin + left, band.destRect.xmax + left, band.destRect.ymin + top,
                  band.destRect.ymax + top};
  SRECT moved{int32_t(std::clamp<int64_t>(e[0], INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(e[1], INT32_MIN, INT32_MAX)),
              int32_t(std::clamp<int64_t>(e[2], INT32_MIN, INT32_MAX)), int32_t(std::clamp<int64_t>(e[3], INT32_MIN, INT32_MAX))};
  SRECT Dc = intersectRect(moved, SRECT{0, dst->width(), 0, dst->height()});
  if (rectEmpty(Dc)) return true;
  auto fmt = [](int32_t f) { return f == kFormatOpaque || f == kFormatPremultiplied; };
  if (!fmt(dst->format()) || !fmt(t->format())) return false;
  if (!program || !program->hasCode()) return false;
  if (!t->pixels() || !dst->pixels()) return true;
  // A band that cannot make its execution state has drawn nothing: a failure.
  auto state = shaders::ShaderExecutionState::create(program);
  if (!state) return false;
  const int32_t w = Dc.xmax - Dc.xmin, h = Dc.ymax - Dc.ymin;
  shaders::ImageSlot& out = state->slots[0];
  out.width = w;
  out.height = h;
  out.format = shaders::kImage8 | uint32_t(dst->stride()) << 8;
  out.data = reinterpret_cast<uint8_t*>(dst->row32(Dc.ymin) + Dc.xmin);
  // The pixel centre in coordinates from before the extension shift: left 3 and Dc.xmin 5 give 5 -
  // 3 + 0.5 = 2.5. Starting from Dc rather than destRect accounts for columns that were clipped
  // away.
  out.startX = float(Dc.xmin - left) + 0.5f;
  out.startY = float(Dc.ymin - top) + 0.5f;
  shaders::ImageSlot& in = state->slots[1];
  in.width = t->width();
  in.height = t->height();
  in.format = shaders::kImage8 | uint32_t(t->stride()) << 8;
  in.data = t->pixels();
  // Source coordinates address T past its border.
  in.offset[0] = in.offset[1] = 0.5f;
  state->slotCount = 2;
  bool ok = true;
  // Whole groups of four columns run first, then the narrower rest: w = 10 gives wide = 8 and a
  // second run 2 wide, whose output starts 8 * 4 = 32 bytes further on. With w below 4 only the
  // second run happens.
  const int32_t wide = w & ~3;
  if (wide > 0) ok = state->run(wide, h, 4);
  if (ok && w > wide) {
    out.data += int64_t(wide) * 4;
    out.width = w - wide;
    out.startX += float(wide);
    ok = state->run(w - wide, h, w - wide);
  }
  return ok;
}

std::unique_ptr<FilterRecord> ShaderFilterRecord::clone() const {
  auto r = std::make_unique<ShaderFilterRecord>();
  r->shader = shader;
  r->extension = extension;
  r->program = program;  // shared read-only
  return r;
}

// The kind is tested first, since the cast is valid only for a ShaderFilterRecord. After that the
// shader pointer alone decides; extension and program take no part.
bool ShaderFilterRecord::equals(const FilterRecord& other) const {
  return other.filterKind() == kShader && static_cast<const ShaderFilterRecord&>(other).shader == shader;
}

}  // namespace qz::filters
