#include "image/PngDecoder.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qz {

namespace {

// Bytes of filtered rows inflated per call: small enough to unfilter them
// while they are still in cache.
constexpr uint64_t kInflateWindow = 256 * 1024;

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Adam7, indexed by pass (0 = not interlaced).
constexpr uint32_t kColumnStep[8] = {1, 8, 8, 4, 4, 2, 2, 1};
constexpr uint32_t kFirstColumn[8] = {0, 0, 4, 0, 2, 0, 1, 0};
constexpr uint32_t kRowStep[8] = {1, 8, 8, 8, 4, 4, 2, 2};
constexpr uint32_t kFirstRow[8] = {0, 0, 0, 4, 0, 2, 0, 1};

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// One inflate stream over every IDAT; ended on every path.
struct Inflater {
  z_stream z{};
  bool started = false;
  ~Inflater() {
    if (started) inflateEnd(&z);
  }
};

// A sample of 1, 2 or 4 bits widened to 8 bits.
inline uint32_t expandGrey(uint32_t v, int depth) {
  switch (depth) {
    case 1: return v ? 255 : 0;
    case 2: return v * 0x55;
    case 4: return v * 17;
    default: return v;
  }
}

inline uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

#if defined(__SSE2__)
// Average and Paeth over pixels of 3 or 4 bytes with a row above: a pixel's
// channels side by side in 16-bit lanes, Paeth's choice made without
// branches. The left neighbour of a pixel is the one just restored, so
// pixels go one by one.
template <uint32_t kBpp>
__m128i loadPixel(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, kBpp);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(v)), _mm_setzero_si128());
}

template <uint32_t kBpp>
void storePixel(uint8_t* p, __m128i x) {
  const uint32_t v = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(x, x)));
  std::memcpy(p, &v, kBpp);
}

template <uint32_t kBpp>
void averagePixels(uint8_t* row, const uint8_t* prev, uint32_t n) {
  const __m128i low = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128();
  uint32_t i = 0;
  for (; i + kBpp <= n; i += kBpp) {
    const __m128i mean = _mm_srli_epi16(_mm_add_epi16(a, loadPixel<kBpp>(prev + i)), 1);
    a = _mm_and_si128(_mm_add_epi16(loadPixel<kBpp>(row + i), mean), low);
    storePixel<kBpp>(row + i, a);
  }
  for (; i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - kBpp] + prev[i]) >> 1));
}

template <uint32_t kBpp>
void paethPixels(uint8_t* row, const uint8_t* prev, uint32_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi16(0xFF);
  auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  __m128i a = zero, c = zero;  // left and upper left, zero before the first pixel
  uint32_t i = 0;
  for (; i + kBpp <= n; i += kBpp) {
    const __m128i b = loadPixel<kBpp>(prev + i);
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    // p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|.
    const __m128i pa = magnitude(bc), pb = magnitude(ac), pc = magnitude(_mm_add_epi16(bc, ac));
    const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i useA = _mm_cmpeq_epi16(pa, least);
    const __m128i useB = _mm_andnot_si128(useA, _mm_cmpeq_epi16(pb, least));
    const __m128i useC = _mm_andnot_si128(_mm_or_si128(useA, useB), _mm_cmpeq_epi16(least, least));
    const __m128i predictor =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(useA, a), _mm_and_si128(useB, b)), _mm_and_si128(useC, c));
    a = _mm_and_si128(_mm_add_epi16(loadPixel<kBpp>(row + i), predictor), low);
    storePixel<kBpp>(row + i, a);
    c = b;
  }
  for (; i < n; ++i) row[i] = uint8_t(row[i] + paeth(row[i - kBpp], prev[i], prev[i - kBpp]));
}

// True when a vector form took the row.
bool unfilterPixels(uint8_t filter, uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t bpp) {
  if (!prev || (bpp != 3 && bpp != 4) || (filter != 3 && filter != 4)) return false;
  if (filter == 3) {
    bpp == 4 ? averagePixels<4>(row, prev, n) : averagePixels<3>(row, prev, n);
  } else {
    bpp == 4 ? paethPixels<4>(row, prev, n) : paethPixels<3>(row, prev, n);
  }
  return true;
}
#endif

// Undoes one row's filter in place. `prev` is the row above in the same pass,
// or null for the first row, where "above" reads as zero.
void unfilter(uint8_t filter, uint8_t* row, const uint8_t* prev, uint32_t n, uint32_t bpp) {
#if defined(__SSE2__)
  if (unfilterPixels(filter, row, prev, n, bpp)) return;
#endif
  switch (filter) {
    case 1:
      for (uint32_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
      break;
    case 2:
      if (prev)
        for (uint32_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
      break;
    case 3:
      if (prev) {
        for (uint32_t i = 0; i < bpp && i < n; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
        for (uint32_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
      } else {
        for (uint32_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + (row[i - bpp] >> 1));
      }
      break;
    case 4:
      if (prev) {
        for (uint32_t i = 0; i < bpp && i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
        for (uint32_t i = bpp; i < n; ++i)
          row[i] = uint8_t(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
      } else {
        // With the row above all zero, Paeth picks the left neighbour.
        for (uint32_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
      }
      break;
    default:  // None, and unknown filters leave the row as it is.
      break;
  }
}

}  // namespace

bool isPngSignature(const uint8_t* bytes, int32_t length) {
  return bytes && length >= 8 && std::memcmp(bytes, kSignature, 8) == 0;
}

PngDecoder::PngDecoder(const uint8_t* data, int32_t size, ArgbImage* image, int32_t swfVersion)
    : data_(data), size_(size < 0 || !data ? 0 : uint32_t(size)), image_(image), swfVersion_(swfVersion) {}

int32_t PngDecoder::nextChunk(uint32_t* type) {
  if (size_ - position_ < 8 || position_ > size_) return -1;
  const uint32_t length = be32(data_ + position_);
  const uint32_t t = be32(data_ + position_ + 4);
  const uint32_t start = position_ + 8;
  if (length > uint32_t(INT32_MAX) || size_ - start < 4 || length > size_ - start - 4) return -1;
  const uint32_t stored = be32(data_ + start + length);
  const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), data_ + position_ + 4, length + 4));
  if (crc != stored || t == kIEND) return -1;
  position_ = start;
  *type = t;
  return int32_t(length);
}

bool PngDecoder::readHeader() {
  position_ = 0;
  if (!isPngSignature(data_, int32_t(size_))) return false;
  position_ = 8;
  uint32_t type = 0;
  if (nextChunk(&type) != 13 || type != kIHDR) return false;
  const uint8_t* h = data_ + position_;
  width_ = int32_t(be32(h));
  height_ = int32_t(be32(h + 4));
  bitDepth_ = h[8];
  colourType_ = h[9];
  if (width_ < 1 || height_ < 1 || !imageSizeAllowed(uint32_t(width_), uint32_t(height_))) return false;
  uint32_t channels = 0;
  switch (colourType_) {
    case 0:
      if (bitDepth_ != 1 && bitDepth_ != 2 && bitDepth_ != 4 && bitDepth_ != 8 && bitDepth_ != 16) return false;
      channels = 1;
      break;
    case 3:
      if (bitDepth_ != 1 && bitDepth_ != 2 && bitDepth_ != 4 && bitDepth_ != 8) return false;
      channels = 1;
      break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
  }
  if (colourType_ != 0 && colourType_ != 3 && bitDepth_ != 8 && bitDepth_ != 16) return false;
  if (h[10] != 0 || h[11] != 0 || h[12] > 1) return false;
  interlaced_ = h[12] == 1;
  hasAlpha_ = colourType_ == 4 || colourType_ == 6;
  bytesPerPixel_ = uint32_t(bitDepth_ + 7) / 8 * channels;
  afterHeader_ = position_ + 13 + 4;
  position_ = afterHeader_;
  for (int32_t length; (length = nextChunk(&type)) >= 0;) {
    if (type == kTRNS) hasAlpha_ = true;
    position_ += uint32_t(length) + 4;
  }
  position_ = afterHeader_;
  return true;
}

PngDecoder::Pass PngDecoder::passGeometry(int pass) const {
  Pass p;
  const uint32_t w = uint32_t(width_), h = uint32_t(height_);
  if (w <= kFirstColumn[pass] || h <= kFirstRow[pass]) return p;
  p.columns = (w + kColumnStep[pass] - 1 - kFirstColumn[pass]) / kColumnStep[pass];
  p.rows = (h + kRowStep[pass] - 1 - kFirstRow[pass]) / kRowStep[pass];
  const uint32_t samples = colourType_ == 6 ? 4 : colourType_ == 2 ? 3 : colourType_ == 4 ? 2 : 1;
  p.rowBytes = uint32_t((uint64_t(p.columns) * uint32_t(bitDepth_) * samples + 7) / 8) + 1;
  return p;
}

void PngDecoder::buildGamma(uint32_t value) {
  // A zero gamma has no curve; every other value gives a full table.
  if (value == 0) return;
  double power = 1.0 / (double(value) / 100000.0 * 2.2);
  if (swfVersion_ < 13) {
    for (int j = 0; j < 256; ++j) gamma_[j] = uint8_t(255.0 * std::pow(j / 256.0, power));
  } else {
    if (std::fabs(power - 1.0) < 0.05) power = 1.0;
    for (int j = 0; j < 256; ++j) gamma_[j] = uint8_t(255.0 * std::pow(j / 255.0, power));
  }
}

bool PngDecoder::readChunksAndInflate(Staging& st, uint64_t total, uint64_t* produced, bool* sawImageData) {
  Inflater inflater;
  for (;;) {
    uint32_t type = 0;
    const int32_t length = nextChunk(&type);
    if (length < 0) break;
    const uint8_t* chunk = data_ + position_;
    const uint32_t n = uint32_t(length);
    switch (type) {
      case kIDAT: {
        if (!*sawImageData) {
          *sawImageData = true;
          startRows(st.bytes);
        }
        if (!inflater.started) {
          if (inflateInit(&inflater.z) != Z_OK) return false;
          inflater.started = true;
        }
        inflater.z.next_in = const_cast<Bytef*>(chunk);
        inflater.z.avail_in = n;
        // Output in windows, each unfiltered while it is still in cache.
        // Empty chunks, and data past a full image, have nothing to give.
        while (inflater.z.avail_in > 0 && *produced < total) {
          compact(st);
          const uint64_t room = st.capacity - st.filled;
          const uint64_t window = total - *produced < room ? total - *produced : room;
          inflater.z.next_out = st.bytes + st.filled;
          inflater.z.avail_out = uInt(window);
          const int rc = inflate(&inflater.z, Z_SYNC_FLUSH);
          const uint64_t got = window - inflater.z.avail_out;
          st.filled += got;
          *produced += got;
          advanceRows(st.bytes + st.filled);
          if (rc == Z_STREAM_END) break;
          if (rc != Z_OK) return false;
        }
        break;
      }
      case kPLTE:
        if (n > 768 || n % 3 != 0) return false;
        for (uint32_t j = 0; j < 256; ++j) {
          const uint8_t* e = chunk + 3 * j;
          palette_[j] = j < n / 3 ? 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2] : 0;
        }
        hasPalette_ = true;
        break;
      case kGAMA:
        if (n != 4) return false;
        buildGamma(be32(chunk));
        break;
      case kTRNS:
        hasAlpha_ = true;
        if (colourType_ == 3) {
          if (n > 256) return false;
          for (uint32_t j = 0; j < n; ++j) palette_[j] = (palette_[j] & 0x00FFFFFFu) | uint32_t(chunk[j]) << 24;
        } else if (colourType_ == 0) {
          if (n != 2) return false;
          const uint32_t v =
              bitDepth_ == 16 ? chunk[0] : expandGrey(chunk[1] & ((1u << bitDepth_) - 1), bitDepth_);
          colourKey_ = 0xFF000000u | v * 0x010101u;
        } else if (colourType_ == 2) {
          if (n != 6) return false;
          const int o = bitDepth_ == 16 ? 0 : 1;
          colourKey_ = 0xFF000000u | uint32_t(chunk[o]) << 16 | uint32_t(chunk[2 + o]) << 8 | chunk[4 + o];
        }
        break;
      default:
        break;
    }
    position_ += n + 4;
  }
  return true;
}

// Straight ARGB samples of one unfiltered row, colour keyed, gamma corrected
// and premultiplied, written every `outStep` words from `out`.
void PngDecoder::convertRow(const uint8_t* row, uint32_t columns, uint32_t* out, uint32_t outStep) {
  const bool gamma = gamma_[255] != 0;
  const uint32_t key = colourKey_;
  auto finish = [&](uint32_t c) -> uint32_t {
    if (key && ((c ^ key) & 0x00FFFFFFu) == 0) return 0;
    if (gamma)
      c = (c & 0xFF000000u) | uint32_t(gamma_[(c >> 16) & 0xFF]) << 16 | uint32_t(gamma_[(c >> 8) & 0xFF]) << 8 |
          gamma_[c & 0xFF];
    const uint32_t a = c >> 24;
    if (a == 255) return c;
    if (a == 0) return 0;
    return a << 24 | (((c >> 16) & 0xFF) * a >> 8) << 16 | (((c >> 8) & 0xFF) * a >> 8) << 8 | ((c & 0xFF) * a >> 8);
  };
  const int d = bitDepth_;
  switch (colourType_) {
    case 0:
    case 3:
      if (d == 16) {
        for (uint32_t x = 0; x < columns; ++x) out[x * outStep] = finish(0xFF000000u | row[2 * x] * 0x010101u);
      } else if (d == 8) {
        if (colourType_ == 3)
          for (uint32_t x = 0; x < columns; ++x) out[x * outStep] = finish(palette_[row[x]]);
        else
          for (uint32_t x = 0; x < columns; ++x) out[x * outStep] = finish(0xFF000000u | row[x] * 0x010101u);
      } else {
        const uint32_t perByte = 8u / uint32_t(d), mask = (1u << d) - 1;
        for (uint32_t x = 0; x < columns; ++x) {
          const uint32_t shift = 8u - uint32_t(d) * (x % perByte + 1);
          const uint32_t v = (row[x / perByte] >> shift) & mask;
          out[x * outStep] = finish(colourType_ == 3 ? palette_[v] : 0xFF000000u | expandGrey(v, d) * 0x010101u);
        }
      }
      break;
    case 2:
      if (d == 8 && !key && !gamma) {
        for (uint32_t x = 0; x < columns; ++x, row += 3)
          out[x * outStep] = 0xFF000000u | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
      } else {
        const uint32_t s = uint32_t(d) / 8;
        for (uint32_t x = 0; x < columns; ++x, row += 3 * s)
          out[x * outStep] = finish(0xFF000000u | uint32_t(row[0]) << 16 | uint32_t(row[s]) << 8 | row[2 * s]);
      }
      break;
    case 4: {
      const uint32_t s = uint32_t(d) / 8;
      for (uint32_t x = 0; x < columns; ++x, row += 2 * s)
        out[x * outStep] = finish(uint32_t(row[s]) << 24 | row[0] * 0x010101u);
      break;
    }
    case 6: {
      if (d == 8 && !gamma) {
        for (uint32_t x = 0; x < columns; ++x, row += 4) {
          const uint32_t a = row[3];
          uint32_t c;
          if (a == 255)
            c = 0xFF000000u | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
          else if (a == 0)
            c = 0;
          else
            c = a << 24 | (row[0] * a >> 8) << 16 | (row[1] * a >> 8) << 8 | (row[2] * a >> 8);
          out[x * outStep] = c;
        }
      } else {
        const uint32_t s = uint32_t(d) / 8;
        for (uint32_t x = 0; x < columns; ++x, row += 4 * s)
          out[x * outStep] =
              finish(uint32_t(row[3 * s]) << 24 | uint32_t(row[0]) << 16 | uint32_t(row[s]) << 8 | row[2 * s]);
      }
      break;
    }
    default:
      break;
  }
}

bool PngDecoder::decode() {
  if (afterHeader_ == 0 && !readHeader()) return false;
  position_ = afterHeader_;
  // 1. The size of the filtered image from the pass geometry. Rows are
  // inflated into a window that keeps the row above, not the whole image.
  const int firstPass = interlaced_ ? 1 : 0, lastPass = interlaced_ ? 7 : 0;
  uint64_t total = 0, widestRow = 0;
  for (int p = firstPass; p <= lastPass; ++p) {
    const Pass g = passGeometry(p);
    total += uint64_t(g.rowBytes) * g.rows;
    if (g.rows && g.rowBytes > widestRow) widestRow = g.rowBytes;
  }
  // A size past a signed 32-bit count fails this decode, not the process.
  if (total == 0 || total > uint64_t(INT32_MAX)) return false;
  Staging st;
  st.capacity = kInflateWindow + 2 * widestRow;
  std::unique_ptr<uint8_t, FreeDeleter> buffer(static_cast<uint8_t*>(std::calloc(size_t(st.capacity), 1)));
  if (!buffer) return false;
  st.bytes = buffer.get();

  // 2. The chunks, with the image data inflated as it comes and rows
  // unfiltered and converted as soon as they are whole.
  uint64_t produced = 0;
  bool sawImageData = false;
  paletteMissing_ = false;
  const bool ok = readChunksAndInflate(st, total, &produced, &sawImageData);
  rows_ = RowCursor{};
  if (!ok) return false;
  // 3. Nothing to draw, or nothing to draw it with. Rows that image data did
  // not reach in full stay transparent black.
  if (!sawImageData) return true;
  if (colourType_ == 3 && (!hasPalette_ || paletteMissing_)) return false;
  return true;
}

// At the first image data: the target is allocated, unless it already has
// pixels (it keeps them) or there is none. A palette must have come first.
void PngDecoder::startRows(uint8_t* buffer) {
  rows_ = RowCursor{};
  rows_.at = buffer;
  rows_.pass = interlaced_ ? 1 : 0;
  if (colourType_ == 3 && !hasPalette_) {
    paletteMissing_ = true;
    return;
  }
  if (!image_ || image_->holdsPixels() || !image_->allocate(uint32_t(width_), uint32_t(height_))) return;
  image_->hasAlpha = hasAlpha_;
  rows_.active = true;
}

// Moves the row above and the unfinished row to the front of the window.
void PngDecoder::compact(Staging& st) {
  uint8_t* keep = st.bytes + st.filled;
  if (rows_.active) keep = rows_.prev ? const_cast<uint8_t*>(rows_.prev) - 1 : rows_.at;
  const size_t drop = size_t(keep - st.bytes);
  if (drop == 0) return;
  std::memmove(st.bytes, keep, size_t(st.filled - drop));
  st.filled -= drop;
  if (!rows_.active) return;
  rows_.at -= drop;
  if (rows_.prev) rows_.prev -= drop;
}

// Unfilters and converts every row that lies whole below `limit`.
void PngDecoder::advanceRows(const uint8_t* limit) {
  RowCursor& c = rows_;
  if (!c.active) return;
  uint32_t* pixels = image_->pixels.data();
  const uint32_t w = uint32_t(width_);
  const int lastPass = interlaced_ ? 7 : 0;
  while (c.pass <= lastPass) {
    const Pass g = passGeometry(c.pass);
    if (c.row >= g.rows || g.columns == 0) {
      ++c.pass;
      c.row = 0;
      c.prev = nullptr;
      continue;
    }
    if (limit - c.at < ptrdiff_t(g.rowBytes)) return;
    uint8_t* row = c.at + 1;
    unfilter(c.at[0], row, c.prev, g.rowBytes - 1, bytesPerPixel_);
    const uint32_t y = kFirstRow[c.pass] + c.row * kRowStep[c.pass];
    convertRow(row, g.columns, pixels + size_t(y) * w + kFirstColumn[c.pass], kColumnStep[c.pass]);
    c.prev = row;
    c.at += g.rowBytes;
    ++c.row;
  }
}

}  // namespace qz
