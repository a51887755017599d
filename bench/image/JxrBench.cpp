// Scenes:
// - The inverse transforms of one 4096 x 4096 plane of JPEG XR coefficients
//   (seeded values of a lossy photo's range): the 4x4 core transform of every
//   block, then the overlap filter at every interior block corner. Ours
//   against the reference library's block routines on the same values.
// - Whole-file decodes of a 4096 x 4096 seeded photo-like picture in several
//   pixel formats, each file made once per run by the reference library's
//   encoder. Both decoders write the file's own pixel layout to memory. Before
//   the timings every format is decoded once by each and the pixels compared;
//   a format we cannot decode yet, or decode differently, is reported and
//   left out of the timings. After the table: the ratios ours / reference.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "JxrBenchPicture.h"
#include "image/jpegxr/internal/JxrTransforms.h"

#if QZ_HAVE_JXRGLUE
#include <JXRGlue.h>
#include <unistd.h>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#endif

#if QZ_HAVE_JXRLIB
extern "C" void strIDCT4x4Stage1(int* block);
extern "C" void strPost4x4Stage1_alternate(int* block, int offset, int quantizer, int highpassAbsent);
#endif

namespace {

constexpr int kSide = kJxrBenchSide;
constexpr int kBlocksPerRow = kSide / 4;
constexpr int kRowStride = 16 * kBlocksPerRow;  // values per row of blocks

// ---- Inverse transforms ------------------------------------------------------------------------------------------

// Blocks of 16 values, blocks in raster order.
const std::vector<int32_t>& scene() {
  static const std::vector<int32_t> values = [] {
    std::mt19937 rng(20261217);
    std::vector<int32_t> v(size_t(kSide) * kSide);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = (i % 16 == 0) ? int32_t(rng() % 8192) - 4096 : int32_t(rng() % 257) - 128;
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
#endif

#if QZ_HAVE_JXRGLUE
// ---- Whole-file decodes ------------------------------------------------------------------------------------------


struct FileFormat {
  const char* key;
  const PKPixelFormatGUID* guid;
  Sample sample;
  uint32_t channels;  // including alpha
  COLORFORMAT internal;
  uint8_t quantizer;  // 1 is lossless
  OVERLAP overlap;
  SUBBAND bands;
  bool frequency;
  bool planarAlpha;
  bool blueFirst;  // the layout's colour order; our decoder gives red first
};

const FileFormat kFormats[] = {
    {"grey8", &GUID_PKPixelFormat8bppGray, Sample::U8, 1, Y_ONLY, 20, OL_ONE, SB_ALL, false, false, false},
    // What the decoder already reads while the highpass codes arrive.
    {"grey8_no_highpass", &GUID_PKPixelFormat8bppGray, Sample::U8, 1, Y_ONLY, 20, OL_ONE, SB_NO_HIGHPASS, false, false,
     false},
    {"rgb24_444", &GUID_PKPixelFormat24bppBGR, Sample::U8, 3, YUV_444, 20, OL_ONE, SB_ALL, true, false, true},
    {"rgb24_420_overlap1", &GUID_PKPixelFormat24bppBGR, Sample::U8, 3, YUV_420, 30, OL_ONE, SB_ALL, false, false, true},
    {"rgba32_planar_alpha", &GUID_PKPixelFormat32bppBGRA, Sample::U8, 4, YUV_444, 20, OL_ONE, SB_ALL, false, true,
     true},
    {"rgb48", &GUID_PKPixelFormat48bppRGB, Sample::U16, 3, YUV_444, 100, OL_ONE, SB_ALL, false, false, false},
    {"rgb48_half", &GUID_PKPixelFormat48bppRGBHalf, Sample::Half, 3, YUV_444, 60, OL_ONE, SB_ALL, false, false, false},
};

std::vector<uint8_t> photoPixels(const FileFormat& f) { return jxrBenchPhoto(f.channels, f.sample); }

std::vector<uint8_t> readWholeFile(const char* path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return bytes;
  uint8_t chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  return bytes;
}

// The reference encoder through its stream interface; the file goes
// through a temporary path because its memory stream does not report the
// length written. Empty on failure.
std::vector<uint8_t> encodeWithReference(const FileFormat& f, std::vector<uint8_t>& pixels) {
  char path[] = "/tmp/qz-jxrbench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::vector<uint8_t> file;
  PKFactory* factory = nullptr;
  PKImageEncode* encoder = nullptr;
  WMPStream* stream = nullptr;
  if (PKCreateFactory(&factory, PK_SDK_VERSION) >= 0 &&
      factory->CreateStreamFromFilename(&stream, path, "wb") >= 0 &&
      PKCodecFactory_CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder)) >= 0) {
    CWMIStrCodecParam p;
    std::memset(&p, 0, sizeof p);
    p.uiDefaultQPIndex = f.quantizer;
    p.uiDefaultQPIndexAlpha = 1;
    p.cfColorFormat = f.internal;
    p.bdBitDepth = BD_LONG;
    p.olOverlap = f.overlap;
    p.bfBitstreamFormat = f.frequency ? FREQUENCY : SPATIAL;
    p.bProgressiveMode = f.frequency ? TRUE : FALSE;
    p.sbSubband = f.bands;
    p.uAlphaMode = f.planarAlpha ? 2 : 0;
    const uint32_t stride = uint32_t(kSide) * f.channels * bytesPerValue(f.sample);
    bool ok = encoder->Initialize(encoder, stream, &p, sizeof p) >= 0;
    stream = nullptr;  // the encoder closes it on release
    if (ok && f.planarAlpha) encoder->WMP.wmiSCP_Alpha.uiDefaultQPIndex = 1;
    ok = ok && encoder->SetPixelFormat(encoder, *f.guid) >= 0 && encoder->SetSize(encoder, kSide, kSide) >= 0 &&
         encoder->SetResolution(encoder, 96.0f, 96.0f) >= 0 &&
         encoder->WritePixels(encoder, kSide, pixels.data(), stride) >= 0;
    encoder->Release(&encoder);
    if (ok) file = readWholeFile(path);
  }
  if (stream) stream->Close(&stream);
  if (factory) factory->Release(&factory);
  unlink(path);
  return file;
}

// The reference decoder from memory into `out` (rows of whole macroblocks:
// the library writes them).
bool decodeWithReference(const std::vector<uint8_t>& file, uint32_t pixelBytes, bool withAlpha,
                         std::vector<uint8_t>& out) {
  PKFactory* factory = nullptr;
  WMPStream* stream = nullptr;
  PKImageDecode* decoder = nullptr;
  bool ok = PKCreateFactory(&factory, PK_SDK_VERSION) >= 0 &&
            factory->CreateStreamFromMemory(&stream, const_cast<uint8_t*>(file.data()), file.size()) >= 0 &&
            PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&decoder)) >= 0 &&
            decoder->Initialize(decoder, stream) >= 0;
  if (ok) {
    I32 w = 0, h = 0;
    decoder->GetSize(decoder, &w, &h);
    const uint32_t stride = uint32_t(w) * pixelBytes;
    const size_t need = size_t(stride) * size_t((h + 15) / 16 * 16);
    if (out.size() < need) out.resize(need);
    PKRect rect = {0, 0, w, h};
    // Without this the library leaves a planar alpha channel at 0.
    if (withAlpha) decoder->WMP.wmiSCP.uAlphaMode = 2;
    ok = w == kSide && h == kSide && decoder->Copy(decoder, &rect, out.data(), stride) >= 0;
  }
  if (decoder) decoder->Release(&decoder);
  if (stream) stream->Close(&stream);
  if (factory) factory->Release(&factory);
  return ok;
}

// Where our macroblock callback writes: the file's pixel layout, `values`
// values per pixel from `firstValue` on.
struct OurTarget {
  uint8_t* pixels;
  uint32_t pixelBytes, bytesPerValue, firstValue, values;
  bool blueFirst;  // values 0 and 2 trade places
};

// Values per pixel, bytes per value and the colour order are template
// arguments so that the copy loops unroll.
template <uint32_t kBytes, uint32_t kValues, bool kBlueFirst>
int storeMacroblock(qz::JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  const auto* t = static_cast<const OurTarget*>(image->userData());
  const uint32_t x0 = 16 * column, y0 = 16 * row;
  const uint32_t w = x0 + 16 <= uint32_t(kSide) ? 16 : uint32_t(kSide) - x0;
  const uint32_t h = y0 + 16 <= uint32_t(kSide) ? 16 : uint32_t(kSide) - y0;
  const uint32_t pixelBytes = t->pixelBytes;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* out = t->pixels + (size_t(y0 + y) * kSide + x0) * pixelBytes + t->firstValue * kBytes;
    const int32_t* in = samples + size_t(16 * y) * kValues;
    for (uint32_t x = 0; x < w; ++x, out += pixelBytes, in += kValues) {
      for (uint32_t c = 0; c < kValues; ++c) {
        const int32_t v = in[kBlueFirst && c < 3 ? 2 - c : c];
        if constexpr (kBytes == 1) {
          out[c] = uint8_t(v);
        } else {
          out[2 * c] = uint8_t(v);
          out[2 * c + 1] = uint8_t(v >> 8);
        }
      }
    }
  }
  return 0;
}

template <uint32_t kBytes>
qz::JxrMacroblockCallback storeFor(uint32_t values, bool blueFirst) {
  switch (values) {
    case 1: return &storeMacroblock<kBytes, 1, false>;
    case 3: return blueFirst ? &storeMacroblock<kBytes, 3, true> : &storeMacroblock<kBytes, 3, false>;
    case 4: return blueFirst ? &storeMacroblock<kBytes, 4, true> : &storeMacroblock<kBytes, 4, false>;
    default: return nullptr;
  }
}

struct OurResult {
  int32_t code = 0;
  uint32_t values = 0;  // values per pixel the decoder delivered
};

int32_t decodeCodestream(const uint8_t* bytes, uint32_t length, int32_t formatRow, bool alphaStream, bool separate,
                         OurTarget& target, uint32_t* values) {
  const qz::JxrMacroblockCallback store = target.bytesPerValue == 1 ? storeFor<1>(target.values, target.blueFirst)
                                                                    : storeFor<2>(target.values, target.blueFirst);
  if (!store) return -5;
  qz::JxrImage* image = qz::JxrImage::create();
  if (!image) return -6;
  image->setContainerInfo(formatRow, kSide, kSide, separate ? 1 : 0, 0, 0, alphaStream ? 1 : 0);
  image->setUserData(&target);
  image->setMacroblockCallback(store);
  int32_t code = image->decode(bytes, int32_t(length), 0);
  if (values) *values = image->componentCount() + (image->alphaState() ? 1u : 0u);
  qz::JxrImage::release(image);
  return code;
}

// Our whole decode: the container, the image codestream and, for planar
// alpha, the alpha codestream into the alpha channel.
OurResult decodeOurs(const std::vector<uint8_t>& file, const FileFormat& f, std::vector<uint8_t>& out) {
  OurResult result;
  qz::JxrContainer* c = qz::JxrContainer::create();
  if (!c) return {-6, 0};
  const uint32_t bpv = bytesPerValue(f.sample), pixelBytes = f.channels * bpv;
  if (out.size() < size_t(kSide) * kSide * pixelBytes) out.resize(size_t(kSide) * kSide * pixelBytes);
  result.code = c->parse(file.data(), int32_t(file.size()));
  if (result.code == 0 && (c->ifdCount() < 1 || c->imageWidth(0) != uint32_t(kSide))) result.code = -5;
  if (result.code == 0) {
    const int32_t row = c->pixelFormatIndex(0);
    const bool separate = c->alphaOffset(0) != 0;
    const uint32_t colourValues = separate ? f.channels - 1 : f.channels;
    OurTarget image{out.data(), pixelBytes, bpv, 0, colourValues, f.blueFirst};
    result.code = decodeCodestream(file.data() + c->imageOffset(0), c->imageByteCount(0), row, false, separate, image,
                                   &result.values);
    if (result.code == 0 && separate) {
      OurTarget alpha{out.data(), pixelBytes, bpv, colourValues, 1, false};
      uint32_t alphaValues = 0;
      result.code = decodeCodestream(file.data() + c->alphaOffset(0), c->alphaByteCount(0), row, true, true, alpha,
                                     &alphaValues);
      result.values += alphaValues;
    }
  }
  qz::JxrContainer::release(c);
  return result;
}

struct PreparedFile {
  const FileFormat* format;
  std::vector<uint8_t> file;
  std::string ourStatus;      // empty when ours decodes as the reference
  bool referenceOk = false;
  double sourceError = -1;  // mean absolute difference of the reference's pixels to the picture
};

void BM_JxrDecodeOurs(benchmark::State& state, const PreparedFile* p) {
  std::vector<uint8_t> out;
  decodeOurs(p->file, *p->format, out);  // the output buffer's pages, untimed
  for (auto _ : state) {
    const OurResult r = decodeOurs(p->file, *p->format, out);
    if (r.code != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_JxrDecodeReference(benchmark::State& state, const PreparedFile* p) {
  std::vector<uint8_t> out;
  const uint32_t pixelBytes = p->format->channels * bytesPerValue(p->format->sample);
  decodeWithReference(p->file, pixelBytes, p->format->planarAlpha, out);  // as ours
  for (auto _ : state) {
    if (!decodeWithReference(p->file, pixelBytes, p->format->planarAlpha, out)) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// Makes each file, decodes it once with both, and says how ours compares.
PreparedFile prepare(const FileFormat& f) {
  PreparedFile p{&f, {}, {}, false};
  std::vector<uint8_t> source = photoPixels(f);
  p.file = encodeWithReference(f, source);
  if (p.file.empty()) {
    p.ourStatus = "the reference encoder failed";
    return p;
  }
  const uint32_t pixelBytes = f.channels * bytesPerValue(f.sample);
  std::vector<uint8_t> theirs, ours;
  p.referenceOk = decodeWithReference(p.file, pixelBytes, f.planarAlpha, theirs);
  if (!p.referenceOk) {
    p.ourStatus = "the reference decoder failed";
    return p;
  }
  if (f.sample != Sample::Half) {
    // How far the lossy file is from its picture: mean absolute difference per value.
    const uint32_t bpv = bytesPerValue(f.sample);
    double sum = 0;
    for (size_t i = 0; i < source.size(); i += bpv) {
      const int a = bpv == 1 ? source[i] : source[i] | source[i + 1] << 8;
      const int b = bpv == 1 ? theirs[i] : theirs[i] | theirs[i + 1] << 8;
      sum += std::abs(a - b);
    }
    p.sourceError = sum / double(source.size() / bpv);

  }
  const OurResult r = decodeOurs(p.file, f, ours);
  char text[160];
  if (r.code != 0) {
    std::snprintf(text, sizeof text, "not decodable yet (code %d)", r.code);
  } else if (r.values != f.channels) {
    std::snprintf(text, sizeof text, "not comparable: %u values per pixel, the format has %u", r.values, f.channels);
  } else {
    const size_t n = size_t(kSide) * kSide * pixelBytes;
    size_t at = 0;
    while (at < n && ours[at] == theirs[at]) ++at;
    if (at == n) return p;

    std::snprintf(text, sizeof text, "differs from the reference first at pixel %zu,%zu byte %zu",
                  at / pixelBytes % kSide, at / pixelBytes / kSide, at % pixelBytes);
  }
  p.ourStatus = text;
  return p;
}
#endif  // QZ_HAVE_JXRGLUE

// Collects the CPU time of every repetition of a run (steadier than the
// wall clock on a shared machine; both decoders run on one thread) so that
// the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration)
        times[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> times;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> keys;
  benchmark::RegisterBenchmark("JxrInverseTransforms/ours", BM_JxrInverseTransformsOurs)->Unit(benchmark::kMillisecond);
#if QZ_HAVE_JXRLIB
  benchmark::RegisterBenchmark("JxrInverseTransforms/reference", BM_JxrInverseTransformsReference)
      ->Unit(benchmark::kMillisecond);
#endif
  keys.push_back("JxrInverseTransforms");
#if QZ_HAVE_JXRGLUE
  static std::vector<PreparedFile> files;
  files.reserve(std::size(kFormats));
  std::printf("4096 x 4096 files of the reference encoder:\n");
  // Encoding takes seconds per file: only the formats the filter selects.
  const std::string filter = benchmark::GetBenchmarkFilter();
  const std::regex selected(filter.empty() || filter == "all" ? "." : filter);
  for (const FileFormat& f : kFormats) {
    const std::string key = std::string("JxrDecode/") + f.key;
    if (!std::regex_search(key + "/ours", selected) && !std::regex_search(key + "/reference", selected)) continue;
    files.push_back(prepare(f));
    const PreparedFile& p = files.back();
    std::printf("  %-22s %9zu bytes  error %6.2f  %s\n", f.key, p.file.size(), p.sourceError,
                p.ourStatus.empty() ? "ours decodes as the reference" : p.ourStatus.c_str());
  }
  std::fflush(stdout);
  for (const PreparedFile& p : files) {
    const std::string key = std::string("JxrDecode/") + p.format->key;
    if (p.ourStatus.empty())
      benchmark::RegisterBenchmark((key + "/ours").c_str(), BM_JxrDecodeOurs, &p)
          ->Unit(benchmark::kMillisecond);
    if (p.referenceOk)
      benchmark::RegisterBenchmark((key + "/reference").c_str(), BM_JxrDecodeReference, &p)
          ->Unit(benchmark::kMillisecond);
    keys.push_back(key);
  }
#endif
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // With --benchmark_repetitions the median and the fastest runs are
  // compared as well as their spread.
  std::printf("\nours / reference (CPU time): medians, fastest runs, [fastest ours / slowest reference ..\n"
              "slowest ours / fastest reference]\n");
  for (const std::string& key : keys) {
    auto ours = reporter.times.find(key + "/ours"), ref = reporter.times.find(key + "/reference");
    if (ours == reporter.times.end() || ref == reporter.times.end()) {
      std::printf("  %-34s -\n", key.c_str());
      continue;
    }
    const auto [oursMin, oursMax] = std::minmax_element(ours->second.begin(), ours->second.end());
    const auto [refMin, refMax] = std::minmax_element(ref->second.begin(), ref->second.end());
    std::printf("  %-34s %.2f  %.2f  [%.2f .. %.2f]\n", key.c_str(), median(ours->second) / median(ref->second),
                *oursMin / *refMin, *oursMin / *refMax, *oursMax / *refMin);
  }
  benchmark::Shutdown();
  return 0;
}
