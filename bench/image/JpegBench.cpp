// Scene: the seeded 4096 x 4096 photo as a 4:2:0 JPEG of quality 85, decoded
// at scale 1 and 1/4 into 32-bit pixels. Both sides decode with the same
// system library: ours through our decoder (its source manager and output
// into our image) and the library's own TurboJPEG decompress call into BGRA
// on the same bytes, so the ratio is the cost of our wrapper, not of a
// decoder of our own. Each side allocates its output per iteration and
// decodes once untimed; both give the same pixels before anything is timed,
// else the program ends.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../text/RunTimesReporter.h"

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

void BM_JpegWrapperOurs(benchmark::State& state) {
  const int scale = int(state.range(0));
  const auto& file = sceneFile();
  {
    qz::ArgbImage warm;
    if (!oursDecode(file, scale, &warm)) state.SkipWithError("decode failed");
  }
  for (auto _ : state) {
    qz::ArgbImage image;
    bool ok = oursDecode(file, scale, &image);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(image.pixels.data());
  }
}
BENCHMARK(BM_JpegWrapperOurs)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_JpegWrapperLibrary(benchmark::State& state) {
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
BENCHMARK(BM_JpegWrapperLibrary)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Both sides give the same pixels at both scales, or nothing is timed.
bool decodesAgree() {
  const auto& file = sceneFile();
  if (file.empty()) {
    std::printf("the scene could not be encoded; nothing timed\n");
    return false;
  }
  tjhandle tj = tjInitDecompress();
  bool same = true;
  for (int scale : {1, 4}) {
    qz::ArgbImage ours;
    std::vector<uint32_t> library;
    const bool decoded = oursDecode(file, scale, &ours) && turboDecode(tj, file, scale, &library);
    size_t differing = 0;
    for (size_t i = 0; decoded && i < std::min(ours.pixels.size(), library.size()); ++i)
      differing += ours.pixels[i] != library[i];
    if (!decoded || ours.pixels.size() != library.size() || differing != 0) {
      std::printf("scale 1/%d: our decode and the library's own differ (%zu of %zu pixels); nothing timed\n", scale,
                  differing, library.size());
      same = false;
    }
  }
  tjDestroy(tj);
  return same;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#if QZ_HAVE_TURBOJPEG
  if (!decodesAgree()) return 1;
#endif
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* scale : {"1", "4"}) {
    const double ours = reporter.time(std::string("BM_JpegWrapperOurs/") + scale);
    const double library = reporter.time(std::string("BM_JpegWrapperLibrary/") + scale);
    const double oursCpu = reporter.cpuTime(std::string("BM_JpegWrapperOurs/") + scale);
    const double libraryCpu = reporter.cpuTime(std::string("BM_JpegWrapperLibrary/") + scale);
    if (ours > 0 && library > 0)
      std::printf("scale 1/%s: the wrapper's cost, our decoder over the system library / the library's own call: "
                  "%.2f (CPU time %.2f)\n", scale, ours / library, oursCpu / libraryCpu);
  }
  benchmark::Shutdown();
  return 0;
}
