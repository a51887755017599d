/*
 * Fills a bitmap surface from a row-major vector of 32-bit words, copies a surface's words back in
 * the same order, and measures how far apart two words are.
 */
#pragma once
// Surfaces from pixel vectors and back, for the filter tests.

#include <vector>

#include "render/bitmap/BitmapSurface.h"

namespace qz::filters::testing {

// An empty `words` gives zeros; otherwise it must hold at least w * h words.
inline std::unique_ptr<bitmap::MemoryBitmapSurface> surfaceOf(int32_t w, int32_t h, int32_t format,
                                                               const std::vector<uint32_t>& words) {
  auto s = bitmap::MemoryBitmapSurface::create(w, h, format);
  if (!s || !s->lock(nullptr)) return nullptr;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) s->row32(y)[x] = words.empty() ? 0 : words[size_t(y) * w + x];
  s->unlock(false);
  return s;
}

// A failed lock returns an empty vector; `s` must not be null.
inline std::vector<uint32_t> wordsOf(bitmap::BitmapSurface* s) {
  std::vector<uint32_t> v;
  if (!s->lock(nullptr)) return v;
  for (int32_t y = 0; y < s->height(); y++) v.insert(v.end(), s->row32(y), s->row32(y) + s->width());
  s->unlock(true);
  return v;
}

inline int channelDiff(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int sh = 0; sh < 32; sh += 8) worst = std::max(worst, std::abs(int((a >> sh) & 255) - int((b >> sh) & 255)));
  return worst;
}

}  // namespace qz::filters::testing
