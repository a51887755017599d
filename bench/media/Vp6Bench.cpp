// Video: a 640x480 VP6 FLV of 60 pictures from the VP6 test encoder, made as
// an encoder for playback would (the picture's motion through the vector
// candidates, per-block filters, the prediction edge filter, a key frame
// every 30), decoded by our decoder against ffmpeg's vp6f decoding the same
// file on one thread.
//
//   bench_media_Vp6Bench [--benchmark_filter=...]
//
// Before timing, every decoded picture must equal ffmpeg's plane by plane.
// ffmpeg runs as its own process; its time is that of decoding to nothing
// less that of copying the stream to nothing, so that neither its start-up
// nor its demuxing counts. The last line gives the ratio (ours / ffmpeg's).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FfmpegDecodeTime.h"
#include "media/video/codecs/vp6/Vp6Decoder.h"
#include "media/video/codecs/vp6/Vp6TestStreams.h"

namespace {

using namespace qz::media;

constexpr int kWidth = 640, kHeight = 480, kFrames = 60;

std::string workDir() {
  static std::string dir = [] {
    char d[] = "/tmp/qzvp6benchXXXXXX";
    return std::string(mkdtemp(d) ? d : "/tmp");
  }();
  return dir;
}

std::string clipPath() { return workDir() + "/clip.flv"; }

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The frames (without the FLV payload's adjustment byte); the FLV file is written once.
const std::vector<std::vector<uint8_t>>& frames() {
  static std::vector<std::vector<uint8_t>> out = [] {
    // Made as an encoder for playback would: motion through the vector
    // candidates, per-block filters, the edge filter, a key frame every 30.
    const vp6test::Vp6TestStream s = vp6test::makeStream(vp6test::vp6NaturalRecipe(kWidth, kHeight, kFrames, 30));
    const std::vector<uint8_t> file = s.flv();
    std::ofstream(clipPath(), std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                      std::streamsize(file.size()));
    return s.frames;
  }();
  return out;
}

double gOurs = 0, gPeer = 0;

bool checkAgainstFfmpeg() {
  const std::string raw = workDir() + "/ref.yuv";
  const std::string cmd = "ffmpeg -v error -y -threads 1 -i " + clipPath() + " -f rawvideo -pix_fmt yuv420p " + raw;
  if (frames().empty() || std::system(cmd.c_str()) != 0) return false;
  const std::vector<uint8_t> ref = readFile(raw);
  const size_t each = size_t(kWidth) * kHeight * 3 / 2;
  if (ref.size() != each * frames().size()) return false;
  Vp6Decoder* d = Vp6Decoder::create();
  size_t differing = 0;
  for (size_t n = 0; n < frames().size(); n++) {
    if (d->decodeFrame(frames()[n].data(), int32_t(frames()[n].size())) != kVp6Ok ||
        d->finishFrame(nullptr, kWidth, kHeight) != kVp6Ok)
      return false;
    const uint8_t* e = ref.data() + n * each;
    const qz::YuvPlanes& p = d->planes();
    const uint8_t* planes[3] = {p.y, p.u, p.v};
    const int strides[3] = {p.yStride, p.chromaStride, p.chromaStride};
    for (int k = 0; k < 3; k++) {
      const int w = k ? kWidth / 2 : kWidth, h = k ? kHeight / 2 : kHeight;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) differing += planes[k][y * strides[k] + x] != *e++;
    }
  }
  Vp6Decoder::destroy(d);
  std::fprintf(stderr, "decoded %zu pictures, %zu samples differ from ffmpeg's\n", frames().size(), differing);
  return differing == 0;
}

void BM_OursVp6Decode(benchmark::State& state) {
  static const bool agree = checkAgainstFfmpeg();
  if (!agree) return state.SkipWithError("pictures differ from ffmpeg's");
  Vp6Decoder* d = Vp6Decoder::create();
  for (const auto& f : frames()) d->decodeFrame(f.data(), int32_t(f.size()));  // untimed run
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& f : frames()) {
      benchmark::DoNotOptimize(d->decodeFrame(f.data(), int32_t(f.size())));
      benchmark::DoNotOptimize(d->finishFrame(nullptr, kWidth, kHeight));
    }
    benchmark::DoNotOptimize(d->planes().y[0]);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runs++;
  }
  Vp6Decoder::destroy(d);
  gOurs = total / double(runs);
  state.SetItemsProcessed(state.iterations() * int64_t(frames().size()));
}
BENCHMARK(BM_OursVp6Decode)->Unit(benchmark::kMillisecond);

void BM_FfmpegVp6Decode(benchmark::State& state) {
  if (frames().empty()) return state.SkipWithError("ffmpeg failed");
  const double seconds = qz::benchmedia::ffmpegDecodeOnlySeconds(state, "-c:v vp6f ", clipPath());
  if (seconds >= 0) gPeer = seconds;
}
BENCHMARK(BM_FfmpegVp6Decode)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gOurs > 0 && gPeer > 0)
    std::printf("VP6 decode, ours / ffmpeg: %.2f (%.1f ms against %.1f ms)\n", gOurs / gPeer, gOurs * 1000,
                gPeer * 1000);
  if (std::system(("rm -rf " + workDir()).c_str()) != 0) return 1;
  return 0;
}
