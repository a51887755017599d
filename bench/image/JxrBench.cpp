// Scene: the inverse transforms of one 4096 x 4096 plane of JPEG XR
// coefficients (seeded values of a lossy photo's range): the 4x4 core
// transform of every block, then the overlap filter at every interior block
// corner. Ours against the reference library's block routines on the same
// values. The whole-file decode comparison waits for the macroblock decoder.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/jpegxr/JxrTransforms.h"

#if QZ_HAVE_JXRLIB
extern "C" void strIDCT4x4Stage1(int* block);
extern "C" void strPost4x4Stage1_alternate(int* block, int offset, int quantizer, int highpassAbsent);
#endif

namespace {

constexpr int kSide = 4096;
constexpr int kBlocksPerRow = kSide / 4;
constexpr int kRowStride = 16 * kBlocksPerRow;  // values per row of blocks

// Blocks of 16 values, blocks in raster order.
const std::vector<int32_t>& scene() {
  static const std::vector<int32_t> values = [] {
    std::mt19937 rng(20261217);
    std::vector<int32_t> v(size_t(kSide) * kSide);
    for (size_t i = 0; i < v.size(); ++i) v[i] = (i % 16 == 0) ? int32_t(rng() % 8192) - 4096 : int32_t(rng() % 257) - 128;
    return v;
  }();
  return values;
}

void inverseOurs(std::vector<int32_t>& plane) {
  for (size_t b = 0; b < plane.size(); b += 16) qz::coreTransform4x4Inverse(plane.data() + b);
  for (int by = 0; by + 1 < kSide / 4; ++by) {
    for (int bx = 0; bx + 1 < kBlocksPerRow; ++bx) {
      int32_t* tl = plane.data() + size_t(by) * kRowStride + size_t(bx) * 16;
      qz::overlapFilter4x4InverseBlocks(tl, tl + 16, tl + kRowStride, tl + kRowStride + 16);
    }
  }
}

void BM_JxrInverseTransformsOurs(benchmark::State& state) {
  std::vector<int32_t> plane;
  for (auto _ : state) {
    state.PauseTiming();
    plane = scene();
    state.ResumeTiming();
    inverseOurs(plane);
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_JxrInverseTransformsOurs)->Unit(benchmark::kMillisecond);

#if QZ_HAVE_JXRLIB
// The library's own block order differs from ours; the work is the same.
void inverseReference(std::vector<int32_t>& plane) {
  for (size_t b = 0; b < plane.size(); b += 16) strIDCT4x4Stage1(plane.data() + b);
  for (int by = 0; by + 1 < kSide / 4; ++by)
    for (int bx = 0; bx + 1 < kBlocksPerRow; ++bx)
      strPost4x4Stage1_alternate(plane.data() + size_t(by) * kRowStride + size_t(bx) * 16, 64 - kRowStride, 0, 0);
}

void BM_JxrInverseTransformsReference(benchmark::State& state) {
  std::vector<int32_t> plane;
  for (auto _ : state) {
    state.PauseTiming();
    plane = scene();
    state.ResumeTiming();
    inverseReference(plane);
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_JxrInverseTransformsReference)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
