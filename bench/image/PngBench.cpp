// Scenes: decoding a 4096 x 4096 RGBA PNG (libpng's adaptive filters, level
// 6) of the seeded photo, and encoding its 2048 x 2048 corner at level 9.
// Ours against libpng on the same bytes; each side allocates its output per
// iteration. Both encoders run zlib at the same settings: level 9, memory
// level 9, the default strategy (libpng's own default for filtered rows is
// Z_FILTERED, which does less matching work), and adaptive row filters. Ours premultiplies on decode and unpremultiplies on encode.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "JxrBenchPicture.h"
#include "image/PngDecoder.h"
#include "image/PngEncoder.h"

#if QZ_HAVE_LIBPNG
#include <png.h>
#include <zlib.h>
#endif

namespace {

// Times PNG decoding and encoding on pictures that are built once, on first use, and then shared
// by the benchmarks. Each benchmark touches its input before its timed loop, so building the
// photo, the file or the cropped corner is not measured. Where libpng is available, the untimed
// part also compares pixels between the two sides, and a mismatch is reported as an error in place
// of a timing. Pixels travel as 32-bit words with alpha in the top byte, then red, green and blue,
// and the comparisons are exact, so the rounding of the alpha arithmetic matters.
constexpr uint32_t kEncodeSide = 2048;

const std::vector<uint8_t>& photoRgba() {
  static const std::vector<uint8_t> photo = jxrBenchPhoto(4, Sample::U8);
  return photo;
}

// Takes bytes in the order red, green, blue, alpha. The product is divided by 256 and rounded
// down: 200 at alpha 128 becomes 25600 >> 8 = 100. The decode check compares these words with our
// decoder's output, so both have to round alike.
uint32_t premultiply(const uint8_t* p) {
  const uint32_t a = p[3];
  // Opaque pixels need their own case, because 255 * 255 >> 8 would darken white to 254.
  if (a == 255) return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  if (a == 0) return 0;
  return a << 24 | (p[0] * a >> 8) << 16 | (p[1] * a >> 8) << 8 | (p[2] * a >> 8);
}

#if QZ_HAVE_LIBPNG
struct MemoryWriter {
  std::vector<uint8_t> bytes;
  static void write(png_structp png, png_bytep data, png_size_t n) {
    auto* w = static_cast<MemoryWriter*>(png_get_io_ptr(png));
    w->bytes.insert(w->bytes.end(), data, data + n);
  }
  // Nothing is buffered here, but the function is still passed: given null, libpng would install
  // its own stdio flush.
  static void flush(png_structp) {}
};

// libpng writing straight RGBA rows.
std::vector<uint8_t> libpngEncode(const uint8_t* rgba, uint32_t w, uint32_t h, uint32_t stride, int level) {
  MemoryWriter out;
  // With null error callbacks libpng uses its default handler, which jumps to the setjmp point
  // below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, MemoryWriter::write, MemoryWriter::flush);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_compression_mem_level(png, 9);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  // Allowing all filters makes libpng choose one for each row.
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_write_info(png, info);
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(rgba + size_t(y) * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // A member of a local is not moved implicitly on return; without std::move the whole file would
  // be copied.
  return std::move(out.bytes);
}

struct MemoryReader {
  const uint8_t* data;
  size_t size, pos;
  static void read(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Since pos never passes size, the subtraction cannot wrap. png_error does not return.
    if (r->size - r->pos < n) png_error(png, "short");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
  }
};

// libpng reading to straight RGBA words.
bool libpngDecode(const std::vector<uint8_t>& file, std::vector<uint32_t>* out) {
  MemoryReader in{file.data(), file.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &in, MemoryReader::read);
  png_read_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // Stores blue first in memory, so that a little-endian machine reads each pixel as the same word
  // layout premultiply returns. No transform changes the pixel size, so the file must already be
  // 8-bit RGBA to match the one word per pixel allocated below.
  png_set_bgr(png);
  png_read_update_info(png, info);
  out->assign(size_t(w) * h, 0);
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(out->data() + size_t(y) * w);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
#endif

// The file depends on the build: libpng's at level 6 from straight pixels, or our encoder's from
// premultiplied ones. Decode timings from the two kinds of build are therefore not directly
// comparable.
const std::vector<uint8_t>& decodeScene() {
  static const std::vector<uint8_t> file = [] {
#if QZ_HAVE_LIBPNG
    return libpngEncode(photoRgba().data(), kJxrBenchSide, kJxrBenchSide, kJxrBenchSide * 4, 6);
#else
    std::vector<uint32_t> px(size_t(kJxrBenchSide) * kJxrBenchSide);
    for (size_t i = 0; i < px.size(); ++i) px[i] = premultiply(photoRgba().data() + 4 * i);
    std::vector<uint8_t> bytes;
    qz::ByteVectorSink sink(&bytes);
    const qz::PngEncodeSource src{reinterpret_cast<const uint8_t*>(px.data()), kJxrBenchSide * 4, kJxrBenchSide,
                                  kJxrBenchSide, qz::PngEncodeSource::kPremultiplied};
    (void)qz::PngEncoder::encode(src, sink, qz::PngEncoder::Compression::Best);
    return bytes;
#endif
  }();
  return file;
}

bool oursDecode(const std::vector<uint8_t>& file, qz::ArgbImage* image) {
  qz::PngDecoder d(file.data(), int32_t(file.size()), image, 13);
  // The short circuit keeps decode from running after a failed header.
  return d.readHeader() && d.decode();
}

void BM_PngDecode4096Ours(benchmark::State& state) {
  const auto& file = decodeScene();
  {
    qz::ArgbImage check;
    if (!oursDecode(file, &check)) state.SkipWithError("decode failed");
#if QZ_HAVE_LIBPNG
    // Both sides agree before timing: libpng's straight pixels premultiplied.
    std::vector<uint32_t> peer;
    if (!libpngDecode(file, &peer)) state.SkipWithError("libpng failed");
    for (size_t i = 0; i < peer.size(); ++i) {
      const uint32_t p = peer[i];
      // Splits the word back into the byte order that premultiply reads.
      const uint8_t rgba[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
      if (premultiply(rgba) != check.pixels[i]) {
        state.SkipWithError("ours and libpng disagree");
        break;
      }
    }
#endif
  }
  for (auto _ : state) {
    qz::ArgbImage image;
    bool ok = oursDecode(file, &image);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(image.pixels.data());
  }
  // Counts decoded pixel bytes, 64 MiB per iteration, not the size of the compressed file.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJxrBenchSide) * kJxrBenchSide * 4);
}
BENCHMARK(BM_PngDecode4096Ours)->Unit(benchmark::kMillisecond);

const std::vector<uint32_t>& encodeScene() {
  static const std::vector<uint32_t> px = [] {
    std::vector<uint32_t> p(size_t(kEncodeSide) * kEncodeSide);
    for (uint32_t y = 0; y < kEncodeSide; ++y)
      for (uint32_t x = 0; x < kEncodeSide; ++x)
        p[size_t(y) * kEncodeSide + x] = premultiply(photoRgba().data() + (size_t(y) * kJxrBenchSide + x) * 4);
    return p;
  }();
  return px;
}

std::vector<uint8_t> oursEncode() {
  const auto& px = encodeScene();
  std::vector<uint8_t> bytes;
  qz::ByteVectorSink sink(&bytes);
  const qz::PngEncodeSource src{reinterpret_cast<const uint8_t*>(px.data()), kEncodeSide * 4, kEncodeSide, kEncodeSide,
                                qz::PngEncodeSource::kPremultiplied};
  // An empty result stands for failure, which the callers rely on.
  if (!qz::PngEncoder::encode(src, sink, qz::PngEncoder::Compression::Best)) return {};
  return bytes;
}

void BM_PngEncode2048Ours(benchmark::State& state) {
  // This untimed call also builds the photo and its corner, which would otherwise fall into the
  // first iteration.
  const std::vector<uint8_t> first = oursEncode();
  // SkipWithError does not leave the function; the loop below then runs no iterations and the
  // counter stays 0.
  if (first.empty()) state.SkipWithError("encode failed");
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out = oursEncode();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_PngEncode2048Ours)->Unit(benchmark::kMillisecond);

#if QZ_HAVE_LIBPNG
void BM_PngDecode4096Libpng(benchmark::State& state) {
  const auto& file = decodeScene();
  {
    std::vector<uint32_t> warm;  // untimed, as ours decodes its check
    if (!libpngDecode(file, &warm)) state.SkipWithError("libpng failed");
  }
  for (auto _ : state) {
    std::vector<uint32_t> out;
    bool ok = libpngDecode(file, &out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJxrBenchSide) * kJxrBenchSide * 4);
}
BENCHMARK(BM_PngDecode4096Libpng)->Unit(benchmark::kMillisecond);

void BM_PngEncode2048Libpng(benchmark::State& state) {
  // libpng takes straight pixels: ours unpremultiplied, so both write the same picture.
  const auto& px = encodeScene();
  std::vector<uint8_t> straight(px.size() * 4);
  for (size_t i = 0; i < px.size(); ++i) {
    const uint32_t p = px[i], a = p >> 24;
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = (p >> (16 - 8 * c)) & 0xFF;
      // Reverses premultiply up to its rounding: 100 at alpha 128 gives 200, though the photo may
      // have held 201. The test for alpha 0 avoids a division by zero. The cap applies once a
      // colour reaches its alpha, which premultiply never returns for partial alpha.
      const uint32_t s = (a == 0 || a == 255) ? v : (v * 256 / a > 255 ? 255 : v * 256 / a);
      straight[4 * i + size_t(c)] = uint8_t(s);
    }
    straight[4 * i + 3] = uint8_t(a);
  }
  {
    // Both files hold the same pixels before timing.
    std::vector<uint32_t> a, b;
    // Compares decoded pixels, since the compressed bytes may differ. A failed encode returns an
    // empty file, which libpngDecode rejects, so it is reported here too. The benchmark of our
    // encoder only checks that its output is not empty.
    if (!libpngDecode(libpngEncode(straight.data(), kEncodeSide, kEncodeSide, kEncodeSide * 4, 9), &a) ||
        !libpngDecode(oursEncode(), &b) || a != b)
      state.SkipWithError("encoders disagree");
  }
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out = libpngEncode(straight.data(), kEncodeSide, kEncodeSide, kEncodeSide * 4, 9);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Size of the last file written, reported for both encoders so that speed can be weighed against
  // compression.
  state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_PngEncode2048Libpng)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
