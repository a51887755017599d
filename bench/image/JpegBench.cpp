// Scene: the seeded 4096 x 4096 photo as a 4:2:0 JPEG of quality 85, decoded
// at scale 1 and 1/4 into 32-bit pixels. Ours (the system library behind our
// source manager) against TurboJPEG's own decompress call into BGRA on the
// same bytes; each side allocates its output per iteration.

#include <benchmark/benchmark.h>

#include <vector>

#include "JxrBenchPicture.h"
#include "image/JpegDecoder.h"

#if QZ_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace {

#if QZ_HAVE_TURBOJPEG
const std::vector<uint8_t>& sceneFile() {
  static const std::vector<uint8_t> file = [] {
    const std::vector<uint8_t> rgb = jxrBenchPhoto(3, Sample::U8);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> bytes;
    if (tjCompress2(tj, rgb.data(), kJxrBenchSide, 0, kJxrBenchSide, TJPF_RGB, &out, &size, TJSAMP_420, 85, 0) == 0)
      bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return bytes;
  }();
  return file;
}

bool oursDecode(const std::vector<uint8_t>& file, int scale, qz::ArgbImage* image) {
  qz::JpegByteReader reader{file.data(), 0, uint32_t(file.size())};
  qz::JpegDecoder decoder;
  bool abort = false;
  return decoder.open(&reader, &abort) && decoder.decodeInto(image, &abort, 0, scale) == 0;
}

bool turboDecode(tjhandle tj, const std::vector<uint8_t>& file, int scale, std::vector<uint32_t>* out) {
  const int side = kJxrBenchSide / scale;
  out->assign(size_t(side) * side, 0);
  return tjDecompress2(tj, file.data(), file.size(), reinterpret_cast<unsigned char*>(out->data()), side, 0, side,
                       TJPF_BGRA, 0) == 0;
}

void BM_JpegDecode4096Ours(benchmark::State& state) {
  const int scale = int(state.range(0));
  const auto& file = sceneFile();
  {
    // Both sides give the same pixels before timing.
    qz::ArgbImage check;
    std::vector<uint32_t> peer;
    tjhandle tj = tjInitDecompress();
    if (!oursDecode(file, scale, &check) || !turboDecode(tj, file, scale, &peer) || peer != check.pixels)
      state.SkipWithError("ours and TurboJPEG disagree");
    tjDestroy(tj);
  }
  for (auto _ : state) {
    qz::ArgbImage image;
    bool ok = oursDecode(file, scale, &image);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}
BENCHMARK(BM_JpegDecode4096Ours)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_JpegDecode4096TurboJpeg(benchmark::State& state) {
  const int scale = int(state.range(0));
  const auto& file = sceneFile();
  tjhandle tj = tjInitDecompress();
  {
    std::vector<uint32_t> warm;
    if (!turboDecode(tj, file, scale, &warm)) state.SkipWithError("decode failed");
  }
  for (auto _ : state) {
    std::vector<uint32_t> out;
    bool ok = turboDecode(tj, file, scale, &out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
}
BENCHMARK(BM_JpegDecode4096TurboJpeg)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
