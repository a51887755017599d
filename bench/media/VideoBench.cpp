// Video: a 640x480 H.263 FLV (5 s at 25 frames, a moving test card) decoded
// by our decoder against ffmpeg decoding the same file on one thread, and a
// 640x480 picture converted from YUV 4:2:0 to ARGB by our table against
// swscale converting the same planes.
//
//   bench_media_VideoBench [--benchmark_filter=...]
//
// Each pair is checked to agree before it is timed: every decoded picture
// within 3 of ffmpeg's (the inverse transforms differ, and the difference
// drifts through 125 predicted pictures), the conversion within 3 in every
// channel (swscale's fast path works at 15 bits; the tests hold the table
// to 1 of its exact path). ffmpeg runs as its own process; its time is that of
// decoding to nothing less that of copying the stream to nothing, so that
// neither its start-up nor its demuxing counts. The last lines give the
// ratios (ours / the peer's).

extern "C" {
#include <libswscale/swscale.h>
}
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FfmpegDecodeTime.h"
#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/containers/FlvReader.h"

namespace {

using namespace qz::media;

// Decodes one generated clip and converts one generated picture, each with our code and with a
// peer, and keeps seconds per clip or per picture in four globals that main divides. The inputs
// are function-local statics, so the first caller runs ffmpeg and later callers share the result.
// Our two benchmarks first compare output with the peer's and skip timing on a mismatch. An input
// that could not be made is left empty, which the benchmarks test for. These dimensions are
// repeated as text in the ffmpeg commands, so both must change together.
constexpr int kWidth = 640, kHeight = 480;

// The directory is made on the first call and every later call returns the same path. mkdtemp
// overwrites the X's in place, which is why the template is a writable array.
std::string workDir() {
  static std::string dir = [] {
    char d[] = "/tmp/qzvideobenchXXXXXX";
    return std::string(mkdtemp(d) ? d : "/tmp");
  }();
  return dir;
}

// A file that cannot be opened gives an empty vector, not an error, so callers compare the size
// with what they expect.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string clipPath() { return workDir() + "/clip.flv"; }

// Returns the payload of each video tag in file order, or an empty list when ffmpeg fails.
const std::vector<std::vector<uint8_t>>& pictures() {
  static std::vector<std::vector<uint8_t>> tags = [] {
    std::vector<std::vector<uint8_t>> out;
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=25:duration=5 -c:v flv -q:v 4 " +
                            clipPath();
    if (std::system(cmd.c_str()) != 0) return out;
    std::vector<uint8_t> file = readFile(clipPath());
    // The whole file is queued before the reader probes it, so the tag loop never has to wait for
    // more data.
    AppendedByteQueue q;
    FlvReader reader(&q);
    q.append(file.data(), file.size());
    bool enough, isFlv;
    reader.probe(enough, isFlv);
    // Type 9 is FLV's video tag. Its first payload byte holds the frame type and codec, not
    // picture data, so it is dropped, and a tag with nothing after it is passed over.
    while (std::unique_ptr<RtmpMessage> m = reader.nextTag())
      if (m->type() == 9 && m->dataSize() > 1) out.emplace_back(m->payload() + 1, m->payload() + m->dataSize());
    return out;
  }();
  return tags;
}

// Holds the dequantisation tables for a scope. It is declared before the decoder is created and
// releases them on every way out, after the decoder's destroy call on the normal path.
struct Tables {
  Tables() { H263DequantTable::acquire(); }
  ~Tables() { H263DequantTable::release(); }
};

// Seconds of each side, for the ratios printed at the end.
double gOursDecode = 0, gPeerDecode = 0, gOursConvert = 0, gPeerConvert = 0;

bool checkDecodeAgainstFfmpeg() {
  const std::string raw = workDir() + "/ref.yuv";
  const std::string cmd = "ffmpeg -v error -y -threads 1 -i " + clipPath() + " -f rawvideo -pix_fmt yuv420p " + raw;
  if (std::system(cmd.c_str()) != 0) return false;
  const std::vector<uint8_t> ref = readFile(raw);
  // One 4:2:0 picture is 640 * 480 * 3 / 2 = 460800 bytes, so picture 2 starts at byte 921600 of
  // the reference.
  const size_t frame = size_t(kWidth) * kHeight * 3 / 2;
  // A different picture count on either side fails here, which also keeps the pointer e below
  // inside the reference.
  if (ref.size() != frame * pictures().size()) return false;
  Tables t;
  H263Decoder* d = H263Decoder::create(kWidth, kHeight);
  // The timed run sets the same option, so the check covers the configuration that is measured.
  d->setOption({H263Decoder::kOptionDeblocking, H263Decoder::kDeblockNever});
  int worst = 0;
  // Pictures must go in from the first and in order, since a predicted picture builds on the one
  // decoded before it.
  for (size_t n = 0; n < pictures().size(); n++) {
    if (d->decode(pictures()[n].data(), int32_t(pictures()[n].size())) != kH263Ok) return false;
    // The reference packs Y, U and V without row padding, so e simply advances by one per sample,
    // while our planes are addressed through their strides.
    const uint8_t* e = ref.data() + n * frame;
    const qz::YuvPlanes& p = d->planes();
    const uint8_t* planes[3] = {p.y, p.u, p.v};
    const int strides[3] = {p.yStride, p.chromaStride, p.chromaStride};
    for (int k = 0; k < 3; k++) {
      // Plane 0 is luma at 640x480; planes 1 and 2 are chroma at 320x240.
      const int w = k ? kWidth / 2 : kWidth, h = k ? kHeight / 2 : kHeight;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) worst = std::max(worst, std::abs(int(planes[k][y * strides[k] + x]) - int(*e++)));
    }
  }
  H263Decoder::destroy(d);
  std::fprintf(stderr, "decoded %zu pictures, largest difference from ffmpeg %d\n", pictures().size(), worst);
  return worst <= 3;
}

void BM_OursH263Decode(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; the
  // static makes the comparison run once, outside the timed loop.
  static const bool agree = !pictures().empty() && checkDecodeAgainstFfmpeg();
  if (!agree) return state.SkipWithError("pictures differ from ffmpeg's");
  Tables t;
  H263Decoder* d = H263Decoder::create(kWidth, kHeight);
  d->setOption({H263Decoder::kOptionDeblocking, H263Decoder::kDeblockNever});
  for (const auto& p : pictures()) d->decode(p.data(), int32_t(p.size()));  // untimed run
  double total = 0;
  int64_t runs = 0;
  // One iteration decodes the whole clip on the same decoder, so the mean stored below is seconds
  // per clip, not per picture. A later call of this function overwrites the earlier result.
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& p : pictures()) benchmark::DoNotOptimize(d->decode(p.data(), int32_t(p.size())));
    benchmark::DoNotOptimize(d->planes().y[0]);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runs++;
  }
  H263Decoder::destroy(d);
  gOursDecode = total / double(runs);
  state.SetItemsProcessed(state.iterations() * int64_t(pictures().size()));
}
BENCHMARK(BM_OursH263Decode)->Unit(benchmark::kMillisecond);

void BM_FfmpegH263Decode(benchmark::State& state) {
  if (pictures().empty()) return state.SkipWithError("ffmpeg failed");
  const double seconds = qz::benchmedia::ffmpegDecodeOnlySeconds(state, "", clipPath());
  // A negative result leaves the global at 0, and main then prints no decode ratio.
  if (seconds >= 0) gPeerDecode = seconds;
}
BENCHMARK(BM_FfmpegH263Decode)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- YUV 4:2:0 to ARGB

struct Planes {
  // Full-size luma and quarter-size chroma, packed without padding. An empty y marks a card that
  // could not be made.
  std::vector<uint8_t> y, u, v;
};

/// The first picture of a test card, as ffmpeg makes it.
const Planes& cardPlanes() {
  static Planes p = [] {
    Planes out;
    const std::string raw = workDir() + "/card.yuv";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480 -frames:v 1 -f rawvideo "
                            "-pix_fmt yuv420p " + raw;
    if (std::system(cmd.c_str()) != 0) return out;
    std::vector<uint8_t> b = readFile(raw);
    const size_t ys = size_t(kWidth) * kHeight, cs = ys / 4;
    // The exact size is required before slicing: 307200 bytes of Y, then U from 307200 and V from
    // 384000, 76800 bytes each.
    if (b.size() != ys + 2 * cs) return out;
    out.y.assign(b.begin(), b.begin() + long(ys));
    out.u.assign(b.begin() + long(ys), b.begin() + long(ys + cs));
    out.v.assign(b.begin() + long(ys + cs), b.end());
    return out;
  }();
  return p;
}

/// A handle over the card's planes.
class CardHandle : public SoftwareDecoderHandle {
 public:
  // Fills the inherited fields as if a picture had just been decoded. The planes are pointed at,
  // not copied, so p must outlive the handle; the static card does.
  explicit CardHandle(const Planes& p) {
    width_ = kWidth;
    height_ = kHeight;
    converter_ = YuvToRgbConverter::create(0, false);
    planes_.y = p.y.data();
    planes_.u = p.u.data();
    planes_.v = p.v.data();
    planes_.yStride = kWidth;
    planes_.chromaStride = kWidth / 2;
  }
};

// Owns a swscale context with equal source and target sizes, so no scaling takes place. BGRA in
// memory reads as 0xAARRGGBB in a little-endian 32-bit word, the layout checkConversion compares
// with ours. The context is null when creation fails, so callers test it before run.
struct SwsConversion {
  SwsContext* context = nullptr;
  SwsConversion() {
    context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                             nullptr, nullptr);
  }
  ~SwsConversion() { sws_freeContext(context); }
  // The out buffer must hold 640 * 480 * 4 = 1228800 bytes. swscale takes arrays of four planes,
  // hence the null and zero entries.
  void run(const Planes& p, uint8_t* out) const {
    const uint8_t* src[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
    const int srcStride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStride[4] = {kWidth * 4, 0, 0, 0};
    sws_scale(context, src, srcStride, 0, kHeight, dst, dstStride);
  }
};

// The target borrows the vector's storage, so the vector needs at least 307200 pixels and must not
// be resized while the target is in use.
PixelTarget targetOf(std::vector<uint32_t>& pixels) {
  PixelTarget t;
  t.width = kWidth;
  t.height = kHeight;
  t.stride = kWidth * 4;
  t.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  return t;
}

bool checkConversion() {
  const Planes& p = cardPlanes();
  if (p.y.empty()) return false;
  CardHandle h(p);
  std::vector<uint32_t> ours(size_t(kWidth) * kHeight), theirs(ours.size());
  PixelTarget t = targetOf(ours);
  h.convertToArgb(&t);
  SwsConversion s;
  if (!s.context) return false;
  s.run(p, reinterpret_cast<uint8_t*>(theirs.data()));
  int worst = 0;
  // Shifts 0, 8 and 16 pick blue, green and red; the top byte is not compared. For example,
  // 0xFF102030 against 0xFF122030 gives a difference of 2, from red.
  for (size_t i = 0; i < ours.size(); i++)
    for (int k = 0; k < 24; k += 8)
      worst = std::max(worst, std::abs(int((ours[i] >> k) & 0xFF) - int((theirs[i] >> k) & 0xFF)));
  std::fprintf(stderr, "conversion: largest channel difference from swscale %d\n", worst);
  return worst <= 3;
}

void BM_OursYuvToArgb(benchmark::State& state) {
  static const bool agree = checkConversion();
  if (!agree) return state.SkipWithError("conversions differ");
  CardHandle h(cardPlanes());
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  PixelTarget t = targetOf(out);
  // One conversion before the clock starts keeps first-use costs, such as touching the output
  // pages, out of the figure.
  h.convertToArgb(&t);
  // A single conversion is short, so the clock is read once around the whole loop and the total
  // divided by the iterations, unlike the decode benchmark, which times each pass.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    h.convertToArgb(&t);
    benchmark::DoNotOptimize(out[1000]);
  }
  gOursConvert = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                 double(state.iterations());
}
BENCHMARK(BM_OursYuvToArgb)->Unit(benchmark::kMicrosecond);

void BM_SwscaleYuvToArgb(benchmark::State& state) {
  SwsConversion s;
  const Planes& p = cardPlanes();
  // Both the context and the card are needed; skipping here leaves the peer's time at 0.
  if (!s.context || p.y.empty()) return state.SkipWithError("swscale failed");
  std::vector<uint32_t> out(size_t(kWidth) * kHeight);
  s.run(p, reinterpret_cast<uint8_t*>(out.data()));
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    s.run(p, reinterpret_cast<uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out[1000]);
  }
  gPeerConvert = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                 double(state.iterations());
}
BENCHMARK(BM_SwscaleYuvToArgb)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A time stays 0 when its benchmark was filtered out or skipped, so a ratio is printed only when
  // both sides ran.
  if (gOursDecode > 0 && gPeerDecode > 0)
    std::printf("H.263 decode, ours / ffmpeg: %.2f (%.1f ms against %.1f ms)\n", gOursDecode / gPeerDecode,
                gOursDecode * 1000, gPeerDecode * 1000);
  if (gOursConvert > 0 && gPeerConvert > 0)
    std::printf("YUV to ARGB, ours / swscale: %.2f (%.1f us against %.1f us)\n", gOursConvert / gPeerConvert,
                gOursConvert * 1e6, gPeerConvert * 1e6);
  if (std::system(("rm -rf " + workDir()).c_str()) != 0) return 1;
  return 0;
}
