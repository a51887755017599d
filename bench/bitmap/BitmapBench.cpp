// Bitmap filters on a 1920x1080 frame of premultiplied pixels: the box blur
// at quality 1 to 3, the colour matrix and a 5x5 convolution, against
// scipy.ndimage doing the same work in the same
// run, and perlinNoise on its own. Before anything is timed, each filter's result is compared with the peer's
// at every pixel: they must agree within the filter's stated tolerance, else the program ends. After the
// benchmarks, a table gives best-of-five times of both sides (each after one untimed run) and their ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "render/bitmap/BitmapGenerators.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/ColorMatrixFilter.h"
#include "render/filters/ConvolutionFilter.h"

namespace {

using namespace qz;
using namespace qz::filters;

constexpr int32_t kW = 1920, kH = 1080;

std::vector<uint32_t>& frame() {
  static std::vector<uint32_t> px = [] {
    std::vector<uint32_t> v(size_t(kW) * kH);
    std::mt19937 rng(26);
    // Smooth shapes plus noise: what filters meet in content.
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) {
        uint32_t a = 128 + uint32_t(127 * std::sin(x * 0.01) * std::cos(y * 0.013));
        uint32_t s = (rng() & 0x3F3F3F) + ((x * 255 / kW) << 16) + ((y * 255 / kH) << 8);
        v[size_t(y) * kW + x] = bitmap::scalePixel(s | 0xFF000000u, a);
      }
    return v;
  }();
  return px;
}

std::unique_ptr<bitmap::MemoryBitmapSurface> surfaceOf(const std::vector<uint32_t>& px) {
  auto s = bitmap::MemoryBitmapSurface::create(kW, kH, bitmap::kFormatPremultiplied);
  if (!s || !s->lock(nullptr)) std::abort();
  for (int32_t y = 0; y < kH; y++) std::memcpy(s->row32(y), &px[size_t(y) * kW], size_t(kW) * 4);
  s->unlock(false);
  return s;
}

std::vector<uint32_t> wordsOf(bitmap::BitmapSurface* s) {
  std::vector<uint32_t> v(size_t(s->width()) * s->height());
  if (!s->lock(nullptr)) std::abort();
  for (int32_t y = 0; y < s->height(); y++) std::memcpy(&v[size_t(y) * s->width()], s->row32(y), size_t(s->width()) * 4);
  s->unlock(true);
  return v;
}

/// One scene: our filter, the python peer's code (on `img`, an H x W x 4
/// uint8 array of A, R, G, B planes) and the tolerance of their agreement.
struct Scene {
  std::string name;
  std::function<std::unique_ptr<FilterRecord>()> make;
  std::string peer;  // python statement producing `out` (H x W x 4, float or uint8) from `img`
  int tolerance;
};

BlurFilterRecord blurOf(int quality) {
  BlurFilterRecord r;
  r.blurX = r.blurY = 9;  // 9 whole taps: the same box as a 9-wide uniform filter
  r.quality = quality;
  return r;
}

ColorMatrixFilterRecord sepia() {
  ColorMatrixFilterRecord r;
  r.matrix = {0.393f, 0.769f, 0.189f, 0, 0, 0.349f, 0.686f, 0.168f, 0, 0, 0.272f, 0.534f, 0.131f, 0, 0, 0, 0, 0, 1, 0};
  r.prepareMatrix();
  return r;
}

ConvolutionFilterRecord sharpen5() {
  ConvolutionFilterRecord r;
  (void)r.resizeMatrix(5, 5);
  for (int i = 0; i < 25; i++) r.matrix[size_t(i)] = i == 12 ? 9.0f : -1.0f / 3;
  r.divisor = 1;
  r.clamp = true;
  r.preserveAlpha = true;
  return r;
}

std::vector<Scene>& scenes() {
  static std::vector<Scene> s = {
      {"blur q1", [] { return std::make_unique<BlurFilterRecord>(blurOf(1)); },
       "out = blur_padded(img, 1)",
       2},
      {"blur q2", [] { return std::make_unique<BlurFilterRecord>(blurOf(2)); },
       "out = blur_padded(img, 2)",
       4},
      {"blur q3", [] { return std::make_unique<BlurFilterRecord>(blurOf(3)); },
       "out = blur_padded(img, 3)",
       6},
      {"colour matrix", [] { return std::make_unique<ColorMatrixFilterRecord>(sepia()); }, "out = colour_matrix(img)", 3},
      {"convolution 5x5", [] { return std::make_unique<ConvolutionFilterRecord>(sharpen5()); },
       "out = convolve5(img)", 3},
  };
  return s;
}

const char* kPeerPrelude = R"PY(
import sys, time, numpy as np
from scipy import ndimage
W, H = 1920, 1080
raw = np.fromfile(sys.argv[1], dtype=np.uint32).reshape(H, W)
img = np.stack([(raw >> 24) & 255, (raw >> 16) & 255, (raw >> 8) & 255, raw & 255], axis=2).astype(np.uint8)
M = np.array([[0.393, 0.769, 0.189, 0, 0], [0.349, 0.686, 0.168, 0, 0], [0.272, 0.534, 0.131, 0, 0], [0, 0, 0, 1, 0]])
RECIP = np.array([0] + [65280 // i for i in range(1, 256)], dtype=np.int64)
def unpremultiply(img):
    # The integer unpremultiply both sides use: (c * floor(65280 / a) + 127) >> 8.
    a = img[:, :, 0:1].astype(np.int64)
    c = img[:, :, 1:4].astype(np.int64)
    straight = np.where(a == 255, c, (c * RECIP[a] + 127) >> 8)
    return a.astype(np.float64), straight.astype(np.float64)
def blur_padded(img, passes):
    # A whole-surface blur fades to transparent at the edges: the frame framed by 16 transparent pixels,
    # each pass along the rows and then down the columns, cut back to the frame.
    out = np.pad(img.astype(np.float64), ((16, 16), (16, 16), (0, 0)))
    for _ in range(passes):
        out = ndimage.uniform_filter1d(out, 9, axis=1, mode='constant')
    for _ in range(passes):
        out = ndimage.uniform_filter1d(out, 9, axis=0, mode='constant')
    return out[16:-16, 16:-16]
def colour_matrix(img):
    a, c = unpremultiply(img)
    argb = np.concatenate([c, a], axis=2)  # R, G, B, A
    res = np.clip(np.rint(argb @ M[:, :4].T + M[:, 4]), 0, 255)
    al = res[:, :, 3:4]
    return np.concatenate([al, res[:, :, :3] * al / 255.0], axis=2)
K = np.full((5, 5), -1.0 / 3); K[2, 2] = 9.0
def convolve5(img):
    a, c = unpremultiply(img)
    out = [ndimage.correlate(c[:, :, i], K, mode='nearest') for i in range(3)]
    res = np.clip(np.rint(np.stack(out, axis=2) - 0.499), 0, 255)
    return np.concatenate([a, res * a / 255.0], axis=2)
)PY";

struct PeerResult {
  double bestMs = 0;
  std::vector<float> out;  // H x W x 4, A R G B, premultiplied
  bool ok = false;
};

PeerResult runPeer(const Scene& sc, const std::string& input, bool check) {
  char dir[] = "/tmp/qzbmbenchXXXXXX";
  PeerResult r;
  if (!mkdtemp(dir)) return r;
  std::string py = std::string(dir) + "/peer.py", out = std::string(dir) + "/out.bin";
  std::string script = std::string(kPeerPrelude) + "def work():\n    global out\n";
  for (size_t start = 0; start < sc.peer.size();) {
    size_t end = sc.peer.find('\n', start);
    if (end == std::string::npos) end = sc.peer.size();
    script += "    " + sc.peer.substr(start, end - start) + "\n";
    start = end + 1;
  }
  // "check" writes one run's result; "time" prints the best of five runs after one untimed run.
  script += "    return out\nif sys.argv[3] == 'check':\n    np.asarray(work(), dtype=np.float32).tofile(sys.argv[2])\n"
            "    print(0)\nelse:\n    work()\n    best = 1e9\n    for _ in range(5):\n        t = time.perf_counter()\n"
            "        work()\n        best = min(best, time.perf_counter() - t)\n    print(best * 1000)\n";
  if (FILE* f = std::fopen(py.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::string cmd = "/usr/bin/python3 " + py + " " + input + " " + out + (check ? " check" : " time");
  if (FILE* p = popen(cmd.c_str(), "r")) {
    r.ok = std::fscanf(p, "%lf", &r.bestMs) == 1;
    r.ok = pclose(p) == 0 && r.ok;
  }
  if (FILE* f = check ? std::fopen(out.c_str(), "rb") : nullptr) {
    r.out.resize(size_t(kW) * kH * 4);
    r.ok = r.ok && std::fread(r.out.data(), 4, r.out.size(), f) == r.out.size();
    std::fclose(f);
  }
  std::remove(py.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  return r;
}

/// Runs the scene's filter from `src` into a same-size destination whose
/// pixel (x, y) is the filtered source pixel (x, y): the source rectangle
/// and the destination rectangle are moved by the left and top growth in
/// opposite directions, so the grown margins fall outside the destination.
void runOurs(FilterRecord& rec, bitmap::BitmapSurface* src, bitmap::BitmapSurface* dst) {
  SRECT all{0, kW, 0, kH}, grown;
  FilterScale scale;
  rec.filterRect(all, all, &grown, 1, scale);
  int32_t lx = all.xmin - grown.xmin, ly = all.ymin - grown.ymin;
  SRECT s{lx, kW + lx, ly, kH + ly}, d{-lx, kW - lx, -ly, kH - ly};
  if (!rec.apply(src, s, dst, d, all, scale)) std::abort();
}

void BM_Filter(benchmark::State& state, size_t index) {
  const Scene& sc = scenes()[index];
  auto rec = sc.make();
  auto src = surfaceOf(frame());
  auto dst = bitmap::MemoryBitmapSurface::create(kW, kH, bitmap::kFormatPremultiplied);
  runOurs(*rec, src.get(), dst.get());  // warm-up, untimed
  for (auto _ : state) {
    runOurs(*rec, src.get(), dst.get());
    benchmark::DoNotOptimize(dst->byteSize());
    benchmark::ClobberMemory();
  }
}

// perlinNoise over a 1024 x 1024 transparent bitmap, 4 octaves, all four
// channels, stitched: no peer computes the same turbulence, so ours alone.
void BM_PerlinNoise(benchmark::State& state) {
  bitmap::CoreRef core(bitmap::BitmapDataCore::createBlank(1024, 1024, true, 0, 13));
  auto run = [&] {
    if (!bitmap::perlinNoise(core.get(), 64, 48, 4, 26, true, true, 15, false, nullptr).ok()) std::abort();
  };
  run();  // warm-up, untimed
  for (auto _ : state) {
    run();
    benchmark::DoNotOptimize(core->row(512)[512]);
  }
}
BENCHMARK(BM_PerlinNoise)->Unit(benchmark::kMillisecond);

// The largest channel difference between our result and the peer's at every pixel, and where it is.
double worstDifference(const std::vector<uint32_t>& ours, const std::vector<float>& peer, int32_t* wx, int32_t* wy) {
  double worst = 0;
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) {
      const uint32_t p = ours[size_t(y) * kW + x];
      const float* q = &peer[(size_t(y) * kW + x) * 4];
      const double d[4] = {std::fabs(double(p >> 24) - q[0]), std::fabs(double((p >> 16) & 255) - q[1]),
                           std::fabs(double((p >> 8) & 255) - q[2]), std::fabs(double(p & 255) - q[3])};
      for (double v : d)
        if (v > worst) worst = v, *wx = x, *wy = y;
    }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  for (size_t i = 0; i < scenes().size(); i++)
    benchmark::RegisterBenchmark(("BM_Filter/" + scenes()[i].name).c_str(), BM_Filter, i)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  char dir[] = "/tmp/qzbmbenchXXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string input = std::string(dir) + "/input.bin";
  if (FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(frame().data(), 4, frame().size(), f);
    std::fclose(f);
  }
  // Every filter's result against the peer's, before anything is timed.
  bool peerRan = true;
  std::vector<double> worst(scenes().size(), 0);
  for (size_t i = 0; i < scenes().size() && peerRan; i++) {
    const Scene& sc = scenes()[i];
    PeerResult peer = runPeer(sc, input, true);
    if (!peer.ok) {
      std::printf("the peer (python3 with numpy and scipy) did not run: nothing compared, no ratios\n");
      peerRan = false;
      break;
    }
    auto rec = sc.make();
    auto src = surfaceOf(frame());
    auto dst = bitmap::MemoryBitmapSurface::create(kW, kH, bitmap::kFormatPremultiplied);
    runOurs(*rec, src.get(), dst.get());
    int32_t x = 0, y = 0;
    worst[i] = worstDifference(wordsOf(dst.get()), peer.out, &x, &y);
    std::printf("%-18s every pixel: largest channel difference %.1f at %d,%d (tolerance %d)\n", sc.name.c_str(),
                worst[i], x, y, sc.tolerance);
    if (worst[i] > sc.tolerance) {
      std::printf("%s: our result differs from the peer's; nothing timed\n", sc.name.c_str());
      std::remove(input.c_str());
      rmdir(dir);
      return 1;
    }
  }
  benchmark::RunSpecifiedBenchmarks();

  // The ratio table: the same work and warm-up on both sides.
  if (peerRan) {
    std::printf("\nours / scipy.ndimage (python3), the best of five runs each after one untimed run:\n");
    std::printf("%-18s %10s %10s %8s %8s\n", "scene", "ours ms", "scipy ms", "ratio", "maxdiff");
  }
  for (size_t i = 0; i < scenes().size() && peerRan; i++) {
    const Scene& sc = scenes()[i];
    auto rec = sc.make();
    auto src = surfaceOf(frame());
    auto dst = bitmap::MemoryBitmapSurface::create(kW, kH, bitmap::kFormatPremultiplied);
    runOurs(*rec, src.get(), dst.get());
    double best = 1e9;
    for (int k = 0; k < 5; k++) {
      auto t0 = std::chrono::steady_clock::now();
      runOurs(*rec, src.get(), dst.get());
      benchmark::ClobberMemory();
      best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    PeerResult peer = runPeer(sc, input, false);
    if (!peer.ok) {
      std::printf("%-18s %10.2f %10s (the peer failed)\n", sc.name.c_str(), best, "-");
      continue;
    }
    std::printf("%-18s %10.2f %10.2f %8.2f %8.1f\n", sc.name.c_str(), best, peer.bestMs, best / peer.bestMs, worst[i]);
  }
  std::remove(input.c_str());
  rmdir(dir);
  return 0;
}
