#include "image/PngEncoder.h"

#include <zlib.h>

#include <cstring>

namespace qz {

namespace {

constexpr uint32_t kIHDR = 0x49484452, kIDAT = 0x49444154, kIEND = 0x49454E44;
constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

void putBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

uint32_t crcOf(uint32_t crc, const uint8_t* bytes, uint32_t length) {
  return length ? uint32_t(crc32(crc, bytes, length)) : crc;
}

// Straight samples of one row: R, G, B (and A), premultiplication undone
// with 256 as the multiplier so full channels survive small alphas.
void convertRow(const uint8_t* src, uint32_t width, bool alpha, uint8_t* out) {
  if (!alpha) {
    for (uint32_t x = 0; x < width; ++x, src += 4, out += 3) out[0] = src[2], out[1] = src[1], out[2] = src[0];
    return;
  }
  for (uint32_t x = 0; x < width; ++x, src += 4, out += 4) {
    const uint32_t a = src[3];
    if (a == 0 || a == 255) {
      out[0] = src[2], out[1] = src[1], out[2] = src[0], out[3] = uint8_t(a);
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = uint32_t(src[2 - c]) * 256 / a;
      out[c] = uint8_t(v > 255 ? 255 : v);
    }
    out[3] = uint8_t(a);
  }
}

inline uint32_t magnitude(uint8_t b) { return b < 128 ? b : 256u - b; }

inline uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// The deflate stream; ended on every path.
struct Deflater {
  z_stream z{};
  bool started = false;
  ~Deflater() {
    if (started) deflateEnd(&z);
  }
};

}  // namespace

bool ByteVectorSink::write(const uint8_t* bytes, uint32_t length) {
  if (size_t(position_) + length > bytes_->size()) bytes_->resize(size_t(position_) + length);
  if (length) std::memcpy(bytes_->data() + position_, bytes, length);
  position_ += length;
  return true;
}

bool PngEncoder::writeChunk(uint32_t type, const uint8_t* data, uint32_t length, PngOutputSink& sink) {
  uint8_t head[12];
  putBe32(head, length);
  putBe32(head + 4, type);
  uint32_t crc = crcOf(uint32_t(crc32(0, nullptr, 0)), head + 4, 4);
  crc = crcOf(crc, data, length);
  if (length == 0) {
    putBe32(head + 8, crc);
    return sink.write(head, 12);
  }
  uint8_t tail[4];
  putBe32(tail, crc);
  return sink.write(head, 8) && sink.write(data, length) && sink.write(tail, 4);
}

bool PngEncoder::encode(const PngEncodeSource& src, PngOutputSink& sink, Compression compression) {
  const bool fast = compression == Compression::Fast;
  if (!src.firstPixel || src.width == 0 || src.height == 0) return false;
  if (src.format != PngEncodeSource::kOpaque && src.format != PngEncodeSource::kPremultiplied) return false;
  auto row = [&](uint32_t r) { return src.firstPixel + int64_t(r) * src.stride; };
  // 1. Colour type: 6 only when the rectangle has a pixel that is not opaque
  // (fast mode does not look).
  bool alpha = false;
  if (src.format == PngEncodeSource::kPremultiplied) {
    alpha = fast;
    for (uint32_t r = 0; r < src.height && !alpha; ++r) {
      const uint8_t* p = row(r);
      for (uint32_t x = 0; x < src.width; ++x)
        if (p[4 * x + 3] != 255) {
          alpha = true;
          break;
        }
    }
  }
  const uint32_t bpp = alpha ? 4 : 3;
  const uint64_t rowBytes64 = uint64_t(src.width) * bpp;
  if (rowBytes64 + 1 > uint64_t(INT32_MAX) / 2) return false;
  const uint32_t rowBytes = uint32_t(rowBytes64);

  // 2. Signature and IHDR.
  uint8_t ihdr[13];
  putBe32(ihdr, src.width);
  putBe32(ihdr + 4, src.height);
  ihdr[8] = 8;
  ihdr[9] = alpha ? 6 : 2;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  if (!sink.begin() || !sink.write(kSignature, 8) || !writeChunk(kIHDR, ihdr, 13, sink)) return false;

  // 3. One deflate stream into one IDAT whose header is patched at the end.
  Deflater d;
  if (deflateInit2(&d.z, fast ? 1 : 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  d.started = true;
  const uint32_t idatAt = sink.position();
  uint8_t idatHead[8] = {0, 0, 0, 0};
  putBe32(idatHead + 4, kIDAT);
  bool ok = sink.write(idatHead, 8);
  uint32_t crc = crcOf(uint32_t(crc32(0, nullptr, 0)), idatHead + 4, 4);

  // 4. Buffers: previous and current raw rows, the four filtered rows, and a
  // two-row output buffer.
  const size_t n = size_t(rowBytes) + 1;
  std::vector<uint8_t> rows(6 * n, 0);
  uint8_t* prev = rows.data();
  uint8_t* cand[5] = {prev + n, prev + 2 * n, prev + 3 * n, prev + 4 * n, prev + 5 * n};
  std::vector<uint8_t> out(2 * n);
  d.z.next_out = out.data();
  d.z.avail_out = uInt(out.size());
  auto drain = [&]() {
    const uint32_t produced = uint32_t(out.size() - d.z.avail_out);
    if (produced) {
      ok = sink.write(out.data(), produced) && ok;
      crc = crcOf(crc, out.data(), produced);
    }
    d.z.next_out = out.data();
    d.z.avail_out = uInt(out.size());
  };

  // 5. Rows: converted, filtered five ways in one pass, the smallest sum of
  // signed magnitudes chosen (ties to the lower type), deflated.
  int rc = Z_OK;
  for (uint32_t r = 0; r < src.height && ok && rc >= 0; ++r) {
    uint8_t* raw = cand[0];
    raw[0] = 0;
    convertRow(row(r), src.width, alpha, raw + 1);
    uint8_t* input = raw;
    if (!fast) {
      const uint8_t* up = prev + 1;
      const uint8_t* cur = raw + 1;
      uint8_t* sub = cand[1] + 1;
      uint8_t* upr = cand[2] + 1;
      uint8_t* avg = cand[3] + 1;
      uint8_t* pae = cand[4] + 1;
      uint32_t score[5] = {0, 0, 0, 0, 0};
      for (uint32_t i = 0; i < rowBytes; ++i) {
        const int left = i >= bpp ? cur[i - bpp] : 0;
        const int above = up[i];
        const int corner = i >= bpp ? up[i - bpp] : 0;
        sub[i] = uint8_t(cur[i] - left);
        upr[i] = uint8_t(cur[i] - above);
        avg[i] = uint8_t(cur[i] - ((left + above) >> 1));
        pae[i] = uint8_t(cur[i] - paeth(left, above, corner));
        score[0] += magnitude(cur[i]);
        score[1] += magnitude(sub[i]);
        score[2] += magnitude(upr[i]);
        score[3] += magnitude(avg[i]);
        score[4] += magnitude(pae[i]);
      }
      uint32_t best = 0x7FFFFFFF;
      for (int t = 0; t < 5; ++t) {
        cand[t][0] = uint8_t(t);
        if (score[t] < best) best = score[t], input = cand[t];
      }
      std::memcpy(prev, raw, n);
    }
    d.z.next_in = input;
    d.z.avail_in = uInt(n);
    while (d.z.avail_in > 0 && ok) {
      rc = deflate(&d.z, Z_NO_FLUSH);
      if (rc < 0) break;
      if (d.z.avail_out == 0) drain();
    }
  }
  // 6. The rest of the stream.
  if (ok && rc >= 0) {
    do {
      rc = deflate(&d.z, Z_FINISH);
      drain();
    } while (ok && rc == Z_OK);
  }
  const uint64_t total = d.z.total_out;
  // A deflate that did not end its stream, or any lost write, fails the
  // encode instead of answering success over a broken file.
  if (rc != Z_STREAM_END || !ok || total > uint64_t(INT32_MAX)) return false;

  // 7. The IDAT header patched, its CRC, then IEND.
  const uint32_t idatEnd = sink.position();
  sink.setPosition(idatAt);
  putBe32(idatHead, uint32_t(total));
  ok = sink.write(idatHead, 8);
  sink.setPosition(idatEnd);
  uint8_t tail[4];
  putBe32(tail, crc);
  ok = sink.write(tail, 4) && ok;
  if (!ok || !writeChunk(kIEND, nullptr, 0, sink)) return false;
  return sink.end();
}

}  // namespace qz
