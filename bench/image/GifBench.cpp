// Scene: the first frame of a 2048 x 2048 GIF with 256 colours, made of
// seeded runs of 1 to 16 equal pixels (photographic noise compresses worse,
// flat art better). Ours against giflib on the same bytes; before timing,
// each side's decoded palette indices must equal the pixels the file was
// made from (and so each other's).

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/GifDecoder.h"
#include "support/image/GifFixtures.h"

#if QZ_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

constexpr uint16_t kSide = 2048;

// The palette indices the scene is made from, and its file.
struct Scene {
  std::vector<uint8_t> pixels, file;
};

// The scene is built on the first call and kept for the whole run, so both benchmarks decode the
// same bytes. They fetch it ahead of their timing loops, which keeps the building and encoding out
// of the figures.
const Scene& scene() {
  static const Scene made = [] {
    Scene out;
    // The standard fixes this generator's output for a given seed, so the picture is the same on
    // every run. The order of draws matters: index, then run length, then the colours at the end.
    std::mt19937 rng(20261216);
    out.pixels.resize(size_t(kSide) * kSide);
    for (size_t i = 0; i < out.pixels.size();) {
      const uint8_t index = uint8_t(rng());
      const size_t run = 1 + rng() % 16;
      // The remainder 0 to 15 gives a run of 1 to 16. The second test cuts the last run short:
      // with 3 pixels left, a run of 10 writes 3.
      for (size_t k = 0; k < run && i < out.pixels.size(); ++k) out.pixels[i++] = index;
    }
    std::vector<uint32_t> colors(256);
    for (auto& c : colors) c = rng() & 0xFFFFFF;
    out.file = qz::test::GifBuilder{}
                   .header(kSide, kSide, colors)
                   .imageDescriptor(0, 0, kSide, kSide)
                   .imageData(8, qz::test::lzwEncode(out.pixels, 8, qz::test::LzwClear::WhenFull))
                   .trailer()
                   .bytes;
    return out;
  }();
  return made;
}

const std::vector<uint8_t>& sceneFile() { return scene().file; }
const std::vector<uint8_t>& scenePixels() { return scene().pixels; }

void BM_GifFirstFrameOurs(benchmark::State& state) {
  const auto& file = sceneFile();
  qz::PaletteImage image;
  {
    qz::GifDecoder warm(file.data(), int32_t(file.size()), &image);
    // After SkipWithError the timing loop below runs no iterations, so no return is needed here.
    if (!warm.decode()) state.SkipWithError("decode failed");
    else if (image.pixels != scenePixels()) state.SkipWithError("decoded pixels differ from the scene's");
  }
  for (auto _ : state) {
    // A new decoder per iteration puts its construction in the time, while the image is reused.
    qz::GifDecoder decoder(file.data(), int32_t(file.size()), &image);
    bool ok = decoder.decode();
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  // The rate counts compressed bytes read, not pixels produced.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_GifFirstFrameOurs)->Unit(benchmark::kMillisecond);

#if QZ_HAVE_GIFLIB
struct MemoryReader {
  const std::vector<uint8_t>* file;
  size_t pos;
};

// Read callback for giflib. Near the end it returns a short count: with 10 bytes left and 16 asked
// for, it gives 10, then 0. Since pos never passes the file's size, the subtraction cannot wrap.
int readMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const size_t take = std::min<size_t>(size_t(n), r->file->size() - r->pos);
  std::memcpy(out, r->file->data() + r->pos, take);
  r->pos += take;
  return int(take);
}

// giflib's line interface, first image only, into a screen-sized buffer.
bool giflibFirstFrame(const std::vector<uint8_t>& file, std::vector<uint8_t>& screen) {
  MemoryReader reader{&file, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, readMemory, &err);
  if (!gif) return false;
  bool ok = false;
  // The background index covers whatever the image leaves untouched. This refill is repeated, and
  // so timed, in every iteration.
  screen.assign(size_t(gif->SWidth) * size_t(gif->SHeight), uint8_t(gif->SBackGroundColor));
  for (GifRecordType type; DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE;) {
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
      // An extension's sub-blocks must be read through to the null that ends them before the next
      // record type can be read.
      while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const GifImageDesc& d = gif->Image;
    ok = true;
    for (int y = 0; y < d.Height && ok; ++y)
      ok = DGifGetLine(gif, screen.data() + size_t(d.Top + y) * size_t(gif->SWidth) + size_t(d.Left), d.Width) ==
           GIF_OK;
    // Stopping after the first image leaves later records unread.
    break;
  }
  DGifCloseFile(gif, &err);
  return ok;
}

void BM_GifFirstFrameGiflib(benchmark::State& state) {
  const auto& file = sceneFile();
  std::vector<uint8_t> screen;
  if (!giflibFirstFrame(file, screen)) state.SkipWithError("giflib decode failed");
  else if (screen != scenePixels()) state.SkipWithError("giflib's pixels differ from the scene's");
  for (auto _ : state) {
    bool ok = giflibFirstFrame(file, screen);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_GifFirstFrameGiflib)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
