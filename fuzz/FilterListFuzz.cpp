// SWF filter lists: the records read field by field, then each one grows a
// rectangle and filters a small picture (its size and the kernel kept small
// enough that time goes into the parser and the pixel code, not into size).
#include <cstddef>
#include <cmath>
#include <cstdint>

#include "render/bitmap/BitmapSurface.h"
#include "render/filters/ConvolutionFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/filters/FilterListReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  qz::filters::FilterStream in(data, size);
  qz::filters::FilterList list;
  qz::filters::readFilterList(in, list);
  auto src = qz::bitmap::MemoryBitmapSurface::create(12, 9, qz::bitmap::kFormatPremultiplied);
  if (!src || !src->lock(nullptr)) return 0;
  for (int32_t y = 0; y < 9; y++)
    for (int32_t x = 0; x < 12; x++) src->row32(y)[x] = (x + y) % 3 ? 0xFF8040C0u : 0x40102030u;
  src->unlock(false);
  const qz::SRECT bounds{0, 12, 0, 9};
  for (qz::filters::FilterRecord* r = list.first(); r; r = r->nextFilter) {
    if (r->filterKind() == qz::filters::kConvolution &&
        static_cast<qz::filters::ConvolutionFilterRecord*>(r)->matrix.size() > 64)
      continue;
    // The effects' masks grow with blur x passes and distance: keep them small.
    const int32_t kind = r->filterKind();
    if (kind == qz::filters::kDropShadow || kind == qz::filters::kGlow || kind == qz::filters::kBevel ||
        kind == qz::filters::kGradientGlow || kind == qz::filters::kGradientBevel) {
      auto* e = static_cast<qz::filters::DropShadowFilterRecord*>(r);
      if (e->blurX * e->quality > 200 || e->blurY * e->quality > 200 || !(std::fabs(e->distance) < 100)) continue;
    }
    qz::SRECT grown;
    qz::filters::FilterScale scale;
    if (!r->filterRect(bounds, bounds, &grown, 1, scale)) continue;
    int64_t w = int64_t(grown.xmax) - grown.xmin, h = int64_t(grown.ymax) - grown.ymin;
    if (w <= 0 || h <= 0 || w > 96 || h > 96) continue;
    auto dst = qz::bitmap::MemoryBitmapSurface::create(int32_t(w), int32_t(h), qz::bitmap::kFormatPremultiplied);
    if (dst) (void)r->apply(src.get(), bounds, dst.get(), grown, bounds, scale);
  }
  return 0;
}
