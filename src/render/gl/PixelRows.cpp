/*
 * Converts rows of pixels between the storage formats of 16 type numbers and a common form of four
 * bytes per pixel: red, green, blue, alpha. createPixelRowConverter picks a converter by type;
 * scaleConvert then reads from one and writes to another through a small buffer, picking single
 * source pixels when the sizes differ. The row methods check neither x nor count, so callers keep
 * both inside the image.
 */
#include "render/gl/PixelRows.h"

#include <algorithm>
#include <cstring>

namespace qz::gl {

namespace {

// Four rows of four, indexed by y and x modulo 4. The values stay below 16, one step of a 4-bit
// channel, so dithering lifts a stored level by at most one.
const uint8_t kDither[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// The new low bits repeat the value's own low bits, so 0 stays 0 and 31 becomes 255. The top five
// bits are the value itself, so writing back what was read restores it.
uint8_t expand5(uint32_t v) { return uint8_t((v << 3) | (v & 7)); }
uint8_t expand6(uint32_t v) { return uint8_t((v << 2) | (v & 3)); }

// Built from bytes, low byte first, so the result does not depend on the host's byte order or on
// the address being even.
uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void store16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

class PaletteRows : public PixelRowConverter {
 public:
  PaletteRows(int bits, uint8_t* pixels, size_t stride, int32_t w, int32_t h, const uint32_t* palette)
      : PixelRowConverter(pixels, stride, w, h), bits_(bits), palette_(palette) {}
  void readRow(int32_t x, int32_t y, uint8_t* out, int32_t count) const override {
    const uint8_t* r = row(y);
    int perByte = 8 / bits_;
    uint32_t mask = (1u << bits_) - 1;
    for (int32_t i = 0; i < count; ++i, out += 4) {
      int32_t px = x + i;
      // The leftmost pixel sits in the highest bits. At 2 bits, pixel 5 is in byte 1 and is
      // shifted down by 2 * (4 - 1 - 1) = 4.
      uint32_t index = bits_ == 8 ? r[px] : (r[px / perByte] >> (bits_ * (perByte - 1 - px % perByte))) & mask;
      uint32_t e = palette_ ? palette_[index] : 0;
      out[0] = uint8_t(e >> 16);
      out[1] = uint8_t(e >> 8);
      out[2] = uint8_t(e);
      out[3] = uint8_t(e >> 24);
    }
  }
  // Indexed formats are only read: as a destination their pixels stay as they were, and
  // scaleConvert still returns true.
  void writeRow(int32_t, int32_t, const uint8_t*, int32_t) override {}

 private:
  int bits_;
  const uint32_t* palette_;
};

class Rgba4444Rows : public PixelRowConverter {
 public:
  using PixelRowConverter::PixelRowConverter;
  void readRow(int32_t x, int32_t y, uint8_t* out, int32_t count) const override {
    const uint8_t* p = row(y) + size_t(x) * 2;
    for (int32_t i = 0; i < count; ++i, p += 2, out += 4) {
      uint32_t v = load16(p);
      // Multiplying by 17 repeats the four bits in both halves, so 15 becomes 255 and 8 becomes
      // 136.
      out[0] = uint8_t((v >> 12 & 15) * 17);
      out[1] = uint8_t((v >> 8 & 15) * 17);
      out[2] = uint8_t((v >> 4 & 15) * 17);
      out[3] = uint8_t((v & 15) * 17);
    }
  }
  void writeRow(int32_t x, int32_t y, const uint8_t* in, int32_t count) override {
    uint8_t* p = row(y) + size_t(x) * 2;
    // The input is const and ditherRow works in place, so the row is dithered in copies of up to
    // 256 pixels. Passing x + done keeps the pattern continuous across them.
    uint8_t dithered[256 * 4];
    for (int32_t done = 0; done < count;) {
      int32_t n = std::min<int32_t>(256, count - done);
      std::memcpy(dithered, in + size_t(done) * 4, size_t(n) * 4);
      ditherRow(dithered, x + done, y, n);
      for (int32_t i = 0; i < n; ++i, p += 2) {
        const uint8_t* c = dithered + size_t(i) * 4;
        store16(p, uint32_t(c[0] >> 4) << 12 | uint32_t(c[1] >> 4) << 8 | uint32_t(c[2] >> 4) << 4 | (c[3] >> 4));
      }
      done += n;
    }
  }
};

// 1-5-5-5 with alpha, 5-5-5 without (bit 15 zero).
class Rgb555Rows : public PixelRowConverter {
 public:
  Rgb555Rows(bool alpha, uint8_t* pixels, size_t stride, int32_t w, int32_t h)
      : PixelRowConverter(pixels, stride, w, h), alpha_(alpha) {}
  void readRow(int32_t x, int32_t y, uint8_t* out, int32_t count) const override {
    const uint8_t* p = row(y) + size_t(x) * 2;
    for (int32_t i = 0; i < count; ++i, p += 2, out += 4) {
      uint32_t v = load16(p);
      out[0] = expand5(v >> 10 & 31);
      out[1] = expand5(v >> 5 & 31);
      out[2] = expand5(v & 31);
      // A set alpha bit is an opaque pixel.
      out[3] = alpha_ ? ((v & 0x8000) ? 255 : 0) : 255;
    }
  }
  void writeRow(int32_t x, int32_t y, const uint8_t* in, int32_t count) override {
    uint8_t* p = row(y) + size_t(x) * 2;
    for (int32_t i = 0; i < count; ++i, p += 2, in += 4) {
      uint32_t v = uint32_t(in[0] >> 3) << 10 | uint32_t(in[1] >> 3) << 5 | (in[2] >> 3);
      // Alpha from 128 up sets the bit, and anything lower clears it.
      if (alpha_) v |= uint32_t(in[3] >> 7) << 15;
      store16(p, v);
    }
  }

 private:
  bool alpha_;
};

class Rgb565Rows : public PixelRowConverter {
 public:
  using PixelRowConverter::PixelRowConverter;
  void readRow(int32_t x, int32_t y, uint8_t* out, int32_t count) const override {
    const uint8_t* p = row(y) + size_t(x) * 2;
    for (int32_t i = 0; i < count; ++i, p += 2, out += 4) {
      uint32_t v = load16(p);
      out[0] = expand5(v >> 11 & 31);
      out[1] = expand6(v >> 5 & 63);
      out[2] = expand5(v & 31);
      out[3] = 255;
    }
  }
  void writeRow(int32_t x, int32_t y, const uint8_t* in, int32_t count) override {
    uint8_t* p = row(y) + size_t(x) * 2;
    for (int32_t i = 0; i < count; ++i, p += 2, in += 4)
      store16(p, uint32_t(in[0] >> 3) << 11 | uint32_t(in[1] >> 2) << 5 | (in[2] >> 3));
  }
};

// Byte layouts: where red, green, blue and alpha sit (-1: none).
class ByteRows : public PixelRowConverter {
 public:
  ByteRows(int bytes, int r, int g, int b, int a, uint8_t* pixels, size_t stride, int32_t w, int32_t h)
      : PixelRowConverter(pixels, stride, w, h), bytes_(bytes), r_(r), g_(g), b_(b), a_(a) {}
  void readRow(int32_t x, int32_t y, uint8_t* out, int32_t count) const override {
    const uint8_t* p = row(y) + size_t(x) * size_t(bytes_);
    for (int32_t i = 0; i < count; ++i, p += bytes_, out += 4) {
      out[0] = p[r_];
      out[1] = p[g_];
      out[2] = p[b_];
      out[3] = a_ >= 0 ? p[a_] : 255;
    }
  }
  void writeRow(int32_t x, int32_t y, const uint8_t* in, int32_t count) override {
    uint8_t* p = row(y) + size_t(x) * size_t(bytes_);
    for (int32_t i = 0; i < count; ++i, p += bytes_, in += 4) {
      p[r_] = in[0];
      p[g_] = in[1];
      p[b_] = in[2];
      // Without an alpha position, the spare byte of a four-byte pixel is left as it was.
      if (a_ >= 0) p[a_] = in[3];
    }
  }

 private:
  int bytes_, r_, g_, b_, a_;
};

class LuminanceRows : public PixelRowConverter {
 public:
  using PixelRowConverter::PixelRowConverter;
  void readRow(int32_t x, int32_t y, uint8_t* out, int32_t count) const override {
    const uint8_t* p = row(y) + x;
    for (int32_t i = 0; i < count; ++i, out += 4) out[0] = out[1] = out[2] = out[3] = p[i];
  }
  void writeRow(int32_t x, int32_t y, const uint8_t* in, int32_t count) override {
    uint8_t* p = row(y) + x;
    // Only red is kept; green, blue and alpha do not count towards the stored value.
    for (int32_t i = 0; i < count; ++i) p[i] = in[size_t(i) * 4];
  }
};

}  // namespace

// Types 0 to 3 use the palette, which the converter keeps by pointer, so the palette must outlive
// it. An unlisted type gives null.
std::unique_ptr<PixelRowConverter> createPixelRowConverter(int type, void* pixels, size_t stride, int32_t w,
                                                           int32_t h, const uint32_t* palette) {
  auto* p = static_cast<uint8_t*>(pixels);
  switch (type) {
    case 0: return std::make_unique<PaletteRows>(1, p, stride, w, h, palette);
    case 1: return std::make_unique<PaletteRows>(2, p, stride, w, h, palette);
    case 2: return std::make_unique<PaletteRows>(4, p, stride, w, h, palette);
    case 3: return std::make_unique<PaletteRows>(8, p, stride, w, h, palette);
    case 4: return std::make_unique<Rgba4444Rows>(p, stride, w, h);
    case 5: case 6: return std::make_unique<Rgb555Rows>(true, p, stride, w, h);
    case 7: return std::make_unique<Rgb555Rows>(false, p, stride, w, h);
    case 8: return std::make_unique<Rgb565Rows>(p, stride, w, h);
    case 9: return std::make_unique<ByteRows>(3, 0, 1, 2, -1, p, stride, w, h);
    case 10: return std::make_unique<ByteRows>(4, 2, 1, 0, -1, p, stride, w, h);
    case 11: case 12: return std::make_unique<ByteRows>(4, 2, 1, 0, 3, p, stride, w, h);
    case 13: return std::make_unique<ByteRows>(4, 0, 1, 2, -1, p, stride, w, h);
    case 14: return std::make_unique<LuminanceRows>(p, stride, w, h);
    case 15: return std::make_unique<ByteRows>(4, 0, 1, 2, 3, p, stride, w, h);
    default: return nullptr;
  }
}

int32_t bitsPerPixel(int type) {
  // Must agree with the switch above: type 9, for example, is 24 bits here and three bytes there.
  static const int32_t kBits[16] = {1, 2, 4, 8, 16, 16, 16, 16, 16, 24, 32, 32, 32, 32, 8, 32};
  return type >= 0 && type < 16 ? kBits[type] : 0;
}

void ditherRow(uint8_t* rgba, int32_t x, int32_t y, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    uint32_t t = kDither[uint32_t(y) % 4 * 4 + uint32_t(x + i) % 4];
    for (int c = 0; c < 4; ++c) {
      uint8_t& b = rgba[size_t(i) * 4 + size_t(c)];
      // Alpha is dithered too. A channel of 120 with a threshold of 10 gives 130 and is stored as
      // level 8 instead of 7, while 0 stays at level 0, as the largest threshold is 15.
      b = uint8_t(std::min<uint32_t>(b + t, 255));
    }
  }
}

bool scaleConvert(const PixelRowConverter& source, PixelRowConverter& destination) {
  uint32_t dh = uint32_t(destination.height()), dw = uint32_t(destination.width());
  uint32_t sh = uint32_t(source.height()), sw = uint32_t(source.width());
  if (dh == 0 || dw == 0) return true;
  // The step counts 1/256ths of a source row and is rounded down, so the row index stays below the
  // source height. From 100 rows to 40 the step is 640, and row 3 reads 1920 >> 8 = 7.
  uint32_t stepY = uint32_t(uint64_t(sh) * 256 / dh);
  uint8_t buffer[256 * 4];
  for (uint32_t i = 0; i < dh; ++i) {
    int32_t sy = int32_t((uint64_t(i) * stepY) >> 8);
    if (sw == dw) {
      for (uint32_t x = 0; x < dw; x += 256) {
        int32_t n = int32_t(std::min<uint32_t>(256, dw - x));
        source.readRow(int32_t(x), sy, buffer, n);
        destination.writeRow(int32_t(x), int32_t(i), buffer, n);
      }
    } else {
      uint32_t stepX = uint32_t(uint64_t(sw) * 256 / dw);
      uint64_t g = 0;
      for (uint32_t j = 0; j < dw; ++j, g += stepX) {
        source.readRow(int32_t(g >> 8), sy, buffer, 1);
        destination.writeRow(int32_t(j), int32_t(i), buffer, 1);
      }
    }
  }
  return true;
}

void rgbaReadBackToBgra(const uint8_t* rgba, int32_t width, int32_t height, uint8_t* destination, int64_t stride) {
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* src = rgba + size_t(row) * size_t(width) * 4;
    // Rows are flipped: with a height of 3, source row 0 goes to destination row 2. The source is
    // tightly packed, while the destination has its own stride.
    uint8_t* dst = destination + int64_t(height - 1 - row) * stride;
    for (int32_t i = 0; i < width; ++i, src += 4, dst += 4) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  }
}

}  // namespace qz::gl
