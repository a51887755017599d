#pragma once
// Splits row-wise pixel work into bands over idle render workers: the
// caller does the last band itself and waits for the others before
// returning, so the work is done when the call returns.

#include <cstdint>
#include <functional>

namespace qz::bitmap {

/// Pixel counts above which work is split.
constexpr int64_t kCopyBandPixels = 65536;
constexpr int64_t kFilterBandPixels = 4000;

/// Runs `band(y0, y1)` over rows [top, bottom): in one call when `pixels`
/// is at most `minPixels` or no worker is idle, else in up to 16 disjoint
/// bands on the render workers and the calling thread.
void runInBands(int32_t top, int32_t bottom, int64_t pixels, int64_t minPixels,
                const std::function<void(int32_t, int32_t)>& band);

}  // namespace qz::bitmap
