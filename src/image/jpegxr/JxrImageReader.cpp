/*
 * Decodes in two steps that share one reader object: readHeader() parses the container and keeps
 * it, and decode() needs that kept container before it can deliver pixels. During decode() the
 * codec calls back once per 16x16 macroblock, and each callback converts the samples in place to 8
 * bits and then packs them into the target. The first macroblock allocates the target at the
 * padded size. A separate alpha codestream runs as a second pass that reads back and rewrites the
 * colours already stored, so the image pass must come first. Trimming to the visible size comes
 * last, because both passes address rows by the padded width.
 */
#include "image/jpegxr/JxrImageReader.h"

#include <cmath>
#include <cstring>
#include <new>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrPixelFormats.h"

namespace qz {

namespace {

// Float samples travel through the int32_t array as raw bit patterns; memcpy reinterprets them
// without breaking aliasing rules.
inline float asFloat(int32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
inline int32_t fromFloat(float f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// Widens a 16-bit half to a float by rebuilding its bits: the exponent bias goes from 15 to 127
// and the mantissa moves up 13 places. 0x3C00 has exponent 15, which becomes 127, giving 1.0.
float halfToFloat(uint32_t h) {
  const uint32_t sign = (h & 0x8000u) << 16, exp = (h >> 10) & 0x1F, mant = h & 0x3FF;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      // Shifts until the implicit leading bit appears, counting the steps in e. A mantissa of 1
      // takes ten shifts, so e ends at 9 and the exponent field is 103, which is 2^-24.
      int e = -1;
      uint32_t m = mant;
      do {
        ++e;
        m <<= 1;
      } while ((m & 0x400) == 0);
      bits = sign | uint32_t(127 - 15 - e) << 23 | (m & 0x3FF) << 13;
    }
  } else if (exp == 31) {
    // Infinity keeps its sign, while every NaN collapses to one quiet NaN that quantise() later
    // turns into 0.
    bits = mant ? 0xFFC00000u : sign | 0x7F800000u;
  } else {
    bits = sign | (exp + 127 - 15) << 23 | mant << 13;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

inline float srgbEncode(float x) {
  // Negative input also takes this linear branch, so pow() is not handed a negative base.
  if (x <= 0.0031308f) return 12.92f * x;
  return 1.055f * float(std::pow(double(x), 1.0 / 2.4)) - 0.055f;
}
inline int32_t quantise(float y) {
  y = std::fmin(std::fmax(y, 0.0f), 255.0f);  // NaN becomes 0
  return int32_t(std::rint(y));
}
// Repeats the top bits in the low ones so that full scale stays full scale: 31 becomes 255 and 16
// becomes 132. e6() does the same for six bits, 63 becoming 255.
inline int32_t e5(int32_t x) { return (x << 3) | (x >> 2); }
inline int32_t e6(int32_t x) { return (x << 2) | (x >> 4); }
inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

bool isPremultipliedFormat(int32_t pf) { return pf == 17 || pf == 18; }

// Straight colour from premultiplied, rounding to nearest.
inline uint32_t unpremultiply(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
  // Adding a / 2 makes the integer division round to nearest: c = 64 with a = 128 gives 16384 /
  // 128 = 128. A colour above its alpha would exceed 255, hence the cap.
  const uint32_t v = (c * 255 + a / 2) / a;
  return v > 255 ? 255 : v;
}

}  // namespace

// Works in three ordered steps: bring samples to an 8-bit scale or to float bits, convert the
// colour model, then quantise whatever is still float. The colour step depends on the isFloat flag
// set by the first, and alphaPlane skips that colour step because such samples hold no colour.
void convertJxrMacroblock(int32_t pf, uint32_t depth, uint32_t count, uint32_t components, uint32_t alpha,
                          int32_t* s, bool alphaPlane) {
  bool isFloat = false, srgb = false;
  // 1. Sample depth.
  switch (depth) {
    case kJxrBd1White1:
      for (uint32_t i = 0; i < count; ++i) s[i] = s[i] == 0 ? 255 : 0;
      break;
    case kJxrBd8:
      if (pf == 58) {  // RGBE: three floats per pixel from (R, G, B, E)
        // Packing four values into three in place is possible because the write position 3 * p
        // never passes the read position 4 * p, and r, g and b are computed before anything is
        // stored.
        for (uint32_t p = 0; p < 256 && 4 * p + 3 < count; ++p) {
          // The bias of 136 covers the exponent and the 8-bit mantissa together: E = 129 with
          // mantissa 128 gives 128 * 2^-7 = 1.0.
          const float f = float(std::ldexp(1.0, s[4 * p + 3] - 136));
          const float r = float(s[4 * p]) * f, g = float(s[4 * p + 1]) * f, b = float(s[4 * p + 2]) * f;
          s[3 * p] = fromFloat(r);
          s[3 * p + 1] = fromFloat(g);
          s[3 * p + 2] = fromFloat(b);
        }
        isFloat = srgb = true;
      }
      break;
    case kJxrBd16:
      for (uint32_t i = 0; i < count; ++i) s[i] >>= 8;
      break;
    case kJxrBd16S:
      // Fixed point with 13 fractional bits, so 8192 maps to 1.0; values outside 0 to 1 survive
      // until quantise() clamps them.
      for (uint32_t i = 0; i < count; ++i) s[i] = fromFloat(float(s[i]) * (1.0f / 8192.0f));
      isFloat = srgb = true;
      break;
    case kJxrBd16F:
      for (uint32_t i = 0; i < count; ++i) s[i] = fromFloat(halfToFloat(uint32_t(s[i]) & 0xFFFF));
      isFloat = true;
      // Format 19 stays linear here because onAlphaMacroblock() has to undo the premultiplication
      // before it can apply the sRGB curve.
      srgb = pf != 19;
      break;
    case kJxrBd32S:
      for (uint32_t i = 0; i < count; ++i) s[i] = fromFloat(float(s[i]) * (1.0f / 16777216.0f));
      isFloat = srgb = true;
      break;
    case kJxrBd32F:
      // The samples already hold float bits, so only the flags change.
      isFloat = true;
      srgb = pf != 19;
      break;
    case kJxrBd5:
      for (uint32_t i = 0; i + 2 < count; i += 3) {
        // The first and third samples trade places as they are widened, so all three are read
        // before any is written.
        const int32_t p = s[i], q = s[i + 1], r = s[i + 2];
        s[i] = e5(r), s[i + 1] = e5(q), s[i + 2] = e5(p);
      }
      break;
    case kJxrBd10:
      for (uint32_t i = 0; i + 2 < count; i += 3) {
        const int32_t p = s[i], q = s[i + 1], r = s[i + 2];
        // Ten bits drop to eight by losing the low two: 1023 becomes 255.
        s[i] = r >> 2, s[i + 1] = q >> 2, s[i + 2] = p >> 2;
      }
      break;
    case kJxrBd565:
      for (uint32_t i = 0; i + 2 < count; i += 3) {
        const int32_t p = s[i], q = s[i + 1], r = s[i + 2];
        s[i] = e5(r), s[i + 1] = e6(q), s[i + 2] = e5(p);
      }
      break;
    case kJxrBd1Black1:
      for (uint32_t i = 0; i < count; ++i) s[i] = s[i] == 0 ? 0 : 255;
      break;
    default:
      break;
  }
  // 2. Colour, image codestream only.
  const uint32_t n = components + alpha;
  auto cmyk = [&] {
    // Pixels are n samples apart so that an alpha sample is stepped over. With fewer than four
    // samples per pixel there is no fourth ink to read and nothing happens.
    for (uint32_t p = 0; p < 256 && n >= 4 && n * p + 3 < count; ++p) {
      int32_t* px = s + n * p;
      const int32_t k = px[3];
      // Black is subtracted from each channel and the result floored at 0: ink 100 with black 50
      // leaves 105. px[3] keeps its old value, which the packing code does not read as colour.
      const int32_t r = 255 - px[0] - k, g = 255 - px[1] - k, b = 255 - px[2] - k;
      px[0] = r > 0 ? r : 0, px[1] = g > 0 ? g : 0, px[2] = b > 0 ? b : 0;
    }
  };
  if (!alphaPlane) {
    if (pf >= 20 && pf <= 23) {
      cmyk();
    } else if (pf >= 59 && pf <= 62 && count >= 1024) {
      // The input is planar, 256 samples per component, and the output is interleaved. A separate
      // buffer is needed because interleaving in place would overwrite samples not yet read.
      int32_t out[256 * 5];
      const bool withAlpha = pf >= 61 && count >= 1280;
      const uint32_t stride = withAlpha ? 5 : 4;
      for (uint32_t p = 0; p < 256; ++p) {
        const int32_t c0 = s[p], c1 = s[256 + p], c2 = s[512 + p], c3 = s[768 + p];
        // Undoes an integer lifting transform, so the order matters: q0 needs q1, and q2 needs q0.
        // Inputs 100, 20, 10, 5 give q1 = 40, q0 = 65, q2 = 55 and q3 = 55, which cmyk() then
        // turns into RGB.
        const int32_t q1 = (c0 >> 1) - (c1 >> 1);
        const int32_t q0 = q1 + c1 + (c2 >> 1);
        const int32_t q2 = q0 - c2;
        const int32_t q3 = (c0 >> 1) + c3;
        int32_t* o = out + stride * p;
        o[0] = q0, o[1] = q1, o[2] = q2, o[3] = q3;
        if (withAlpha) o[4] = s[1024 + p];
      }
      std::memcpy(s, out, size_t(stride) * 256 * 4);
      cmyk();
    } else if (pf >= 63 && pf <= 78 && count >= 768) {
      const bool c420 = pf == 63 || pf == 71;
      const bool c422 = (pf >= 64 && pf <= 66) || (pf >= 72 && pf <= 74);
      const bool withAlpha = pf >= 71 && count >= 1024;
      const bool floats = isFloat && (pf == 70 || pf == 78);
      const uint32_t stride = withAlpha ? 4 : 3;
      int32_t out[256 * 4];
      for (uint32_t p = 0; p < 256; ++p) {
        const uint32_t x = p & 15, y = p >> 4;
        // Picks the chroma sample shared by neighbouring pixels. At x = 5, y = 6 the index is 3 *
        // 8 + 2 = 26 when both directions are halved, 50 when only the width is, and 101 at full
        // resolution. The chroma planes start at 256 and 512 in all three layouts.
        const uint32_t ci = c420 ? (y / 2) * 8 + x / 2 : c422 ? y * 8 + x / 2 : y * 16 + x;
        int32_t* o = out + stride * p;
        if (floats) {
          const float Y = asFloat(s[p]), U = asFloat(s[256 + ci]), V = asFloat(s[512 + ci]);
          // No clamp is needed here, since quantise() limits the range in the last step.
          const float G = Y + U / 2, R = G - U - V / 2, B = R + V;
          o[0] = fromFloat(R), o[1] = fromFloat(G), o[2] = fromFloat(B);
        } else {
          const int32_t Y = s[p], U = s[256 + ci], V = s[512 + ci];
          // Chroma is centred on 128, so a neutral pixel must come out grey: Y = 100 with U = V =
          // 128 gives 100 for G, R and B. The shifts and their order belong to the inverse
          // transform and set its rounding.
          const int32_t G = Y + ((U - 127) >> 1);
          const int32_t R = G - U - ((V - 127) >> 1) + 128;
          const int32_t B = R + V - 128;
          o[0] = clamp255(R), o[1] = clamp255(G), o[2] = clamp255(B);
        }
        if (withAlpha) o[3] = s[768 + p];
      }
      std::memcpy(s, out, size_t(stride) * 256 * 4);
    }
  }
  // 3. Floats to 8 bits.
  if (!isFloat) return;
  // Alpha is coverage and stays linear; the sRGB curve applies to colour alone.
  if (alphaPlane || !srgb) {
    for (uint32_t i = 0; i < count; ++i) s[i] = quantise(255.0f * asFloat(s[i]));
  } else if (alpha) {
    // The remainder i % n is the position within a pixel, and the value equal to components marks
    // the alpha sample.
    for (uint32_t i = 0; i < count; ++i)
      s[i] = (i % n) == components ? quantise(255.0f * asFloat(s[i])) : quantise(255.0f * srgbEncode(asFloat(s[i])));
  } else {
    for (uint32_t i = 0; i < count; ++i) s[i] = quantise(255.0f * srgbEncode(asFloat(s[i])));
  }
}

// Null data or a length that is not positive is stored as length 0, so inBounds() then refuses
// every non-empty range.
JxrImageReader::JxrImageReader(const uint8_t* data, int32_t length, ArgbImage* target)
    : data_(data), length_(data && length > 0 ? length : 0), target_(target) {}

JxrImageReader::~JxrImageReader() { JxrContainer::release(container_); }

bool JxrImageReader::inBounds(uint32_t offset, uint32_t count) const {
  // Rejecting the top bit keeps the later int32_t cast of count positive, and the 64-bit sum
  // cannot wrap. For a 100-byte file, offset 90 with count 10 passes and count 11 fails.
  return !(offset >> 31) && !(count >> 31) && uint64_t(offset) + count <= uint64_t(length_);
}

// May be called again, since the previous container is released first. Every failure leaves
// container_ null, which is what decode() checks.
bool JxrImageReader::readHeader(bool* separateAlpha) {
  JxrContainer::release(container_);
  container_ = JxrContainer::create();
  if (!container_) return false;
  if (container_->parse(data_, length_) != kJxrOk || container_->ifdCount() == 0) {
    JxrContainer::release(container_);
    container_ = nullptr;
    return false;
  }
  width_ = container_->imageWidth(0);
  height_ = container_->imageHeight(0);
  pixelFormat_ = container_->pixelFormatIndex(0);
  // The product is taken in 64 bits so that two large dimensions cannot wrap round to a small one
  // and pass the limit.
  if (uint64_t(width_) * height_ > kMaxImagePixels) {
    JxrContainer::release(container_);
    container_ = nullptr;
    return false;
  }
  const uint8_t bands = container_->alphaBandPresence(0);
  if (bands != 0) {  // absent (255) or present
    hasAlpha_ = container_->alphaOffset(0) != 0;
    if (hasAlpha_) {
      // The flag is only ever set to true, so the caller must initialise it to false. This path
      // returns without opening the codestream.
      if (separateAlpha) *separateAlpha = true;
      return true;
    }
  } else {
    hasAlpha_ = false;
  }
  // Look into the codestream for an alpha plane; a failure here is silent.
  if (!hasAlpha_ && container_->error() == kJxrOk) {
    // A temporary decoder with no macroblock callback answers only whether the codestream has an
    // alpha plane; nothing reaches the target.
    JxrImage* image = JxrImage::create();
    if (image) {
      image->setUserData(this);
      image->setContainerInfo(pixelFormat_, width_, height_, container_->alphaOffset(0),
                              container_->imageBandPresence(0), container_->alphaBandPresence(0), 0);
      const uint32_t offset = container_->imageOffset(0), count = container_->imageByteCount(0);
      if (inBounds(offset, count) && image->decode(data_ + offset, int32_t(count), 1) == kJxrOk)
        hasAlpha_ = image->hasAlphaPlane() != 0;
      JxrImage::release(image);
    }
  }
  return true;
}

// Both callbacks go through here, so the alpha pass gets the buffer that the image pass filled.
uint32_t* JxrImageReader::prepareTarget(JxrImage* image) {
  if (!target_) return nullptr;
  if (!allocated_) {
    // Set before the attempt, so a failed allocation is not retried for every following
    // macroblock.
    allocated_ = true;
    const uint32_t pw = image->paddedWidth(), ph = image->paddedHeight();
    // The padded size must cover the visible size, because trimTarget() copies width_ pixels from
    // each of height_ rows.
    if (pw < width_ || ph < height_ || !imageSizeAllowed(width_, height_) || !target_->allocate(pw, ph)) {
      target_->pixels.clear();
      return nullptr;
    }
    target_->hasAlpha = image->hasAlphaPlane() != 0;
  }
  return target_->holdsPixels() ? target_->pixels.data() : nullptr;
}

void JxrImageReader::trimTarget() {
  if (!target_ || !target_->holdsPixels()) return;
  const uint32_t pw = target_->width;
  if (pw != width_) {
    // Closes up the rows from top to bottom. With width 20 and padded width 32, row 1 moves from
    // pixel 32 to pixel 20, so source and destination overlap and memmove is required. Going
    // downwards never overwrites a row still to be moved; row 0 is already in place.
    for (uint32_t y = 1; y < height_; ++y)
      std::memmove(target_->pixels.data() + size_t(y) * width_, target_->pixels.data() + size_t(y) * pw,
                   size_t(width_) * 4);
  }
  target_->pixels.resize(size_t(width_) * height_);
  target_->width = width_;
  target_->height = height_;
}

// Static so that it can serve as the codec's callback; the reader comes back through the user data
// set in decode().
int JxrImageReader::onImageMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* s) {
  auto* self = static_cast<JxrImageReader*>(image->userData());
  if (!self) return 0;
  uint32_t* px = self->prepareTarget(image);
  if (!px) return 0;
  const uint32_t components = image->componentCount(), alpha = image->hasAlphaPlane() ? 1 : 0;
  const uint32_t n = components + alpha;
  convertJxrMacroblock(self->pixelFormat_, image->outputBitDepth(), 256 * n, components, alpha, s, false);
  if (components == 2 || components == 0) return 0;
  const uint32_t stride = self->target_->width, rows = self->target_->height;
  const bool premultiplied = isPremultipliedFormat(self->pixelFormat_);
  for (uint32_t p = 0; p < 256; ++p) {
    const uint32_t x = column * 16 + (p & 15), y = row * 16 + (p >> 4);
    // Samples beyond the allocated area are dropped, which keeps the write inside the buffer.
    if (x >= stride || y >= rows) continue;
    const int32_t* v = s + n * p;
    uint32_t out;
    if (components == 1) {
      const uint32_t g = uint32_t(v[0]) & 0xFF;
      out = 0xFF000000u | g << 16 | g << 8 | g;
    } else {
      const uint32_t r = uint32_t(v[0]) & 0xFF, g = uint32_t(v[1]) & 0xFF, b = uint32_t(v[2]) & 0xFF;
      if (!alpha) {
        out = 0xFF000000u | r << 16 | g << 8 | b;
      } else {
        const uint32_t a = uint32_t(v[components]) & 0xFF;
        if (premultiplied) {
          // The colour already contains alpha, so it is only capped to keep each channel at or
          // below alpha: a red of 120 with alpha 100 is stored as 100.
          out = a << 24 | (r < a ? r : a) << 16 | (g < a ? g : a) << 8 | (b < a ? b : a);
        } else {
          out = a << 24 | ((r * a) >> 8) << 16 | ((g * a) >> 8) << 8 | ((b * a) >> 8);
        }
      }
    }
    px[size_t(y) * stride + x] = out;
  }
  return 0;
}

// Runs after the image pass and combines each alpha sample with the colour already stored at that
// position, so a pixel must go through here just once.
int JxrImageReader::onAlphaMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* s) {
  auto* self = static_cast<JxrImageReader*>(image->userData());
  if (!self) return 0;
  uint32_t* px = self->prepareTarget(image);
  if (!px) return 0;
  const uint32_t d = image->componentCount();
  convertJxrMacroblock(self->pixelFormat_, image->outputBitDepth(), 256 * d, d, 0, s, true);
  if (d != 1) return 0;
  const uint32_t stride = self->target_->width, rows = self->target_->height;
  for (uint32_t p = 0; p < 256; ++p) {
    const uint32_t x = column * 16 + (p & 15), y = row * 16 + (p >> 4);
    if (x >= stride || y >= rows) continue;
    uint32_t& pixel = px[size_t(y) * stride + x];
    const uint32_t a = uint32_t(s[p]) & 0xFF;
    if (isPremultipliedFormat(self->pixelFormat_)) {
      // The stored colour was premultiplied in the file, so only the alpha byte is replaced.
      pixel = a << 24 | (pixel & 0xFFFFFF);
      continue;
    }
    uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    if (self->pixelFormat_ == 19) {
      // Premultiplied linear colour: straight, then sRGB-encoded.
      auto enc = [a](uint32_t c) {
        // A stored 64 with alpha 128 becomes 128 when made straight, and the sRGB curve lifts that
        // to 188.
        return uint32_t(std::rint(255.0f * srgbEncode(float(unpremultiply(c, a)) / 255.0f))) & 0xFF;
      };
      r = enc(r), g = enc(g), b = enc(b);
    }
    // Both forms divide by 255, rounding down, without a division. Colour 188 with alpha 128 gives
    // 24064, and either form yields 94; 255 with 255 stays 255.
    const uint32_t red = (r * a * 257 + 256) >> 16;
    const uint32_t green = (g * a + ((g * a) >> 8) + 1) >> 8;
    const uint32_t blue = (b * a + ((b * a) >> 8) + 1) >> 8;
    pixel = a << 24 | red << 16 | green << 8 | blue;
  }
  return 0;
}

bool JxrImageReader::decode() {
  if (!container_) {
    readHeader(nullptr);
    return false;
  }
  JxrImage* image = JxrImage::create();
  if (!image) return false;
  image->setUserData(this);
  image->setMacroblockCallback(&JxrImageReader::onImageMacroblock);
  const uint32_t alphaOffset = container_->alphaOffset(0);
  image->setContainerInfo(pixelFormat_, width_, height_, alphaOffset, container_->imageBandPresence(0),
                          container_->alphaBandPresence(0), 0);
  const uint32_t offset = container_->imageOffset(0), count = container_->imageByteCount(0);
  // Checked before any macroblock is delivered, so this exit leaves the target unallocated.
  if (!inBounds(offset, count)) {
    JxrImage::release(image);
    return false;
  }
  const int32_t rc = image->decode(data_ + offset, int32_t(count), 0);
  // The separate alpha pass is skipped after a broken image pass, but the target is still trimmed
  // so its size matches width_ and height_.
  if (rc != kJxrOk || image->error() != kJxrOk) {
    JxrImage::release(image);
    trimTarget();
    return true;  // what arrived stays
  }
  if (image->hasAlphaPlane() && target_) target_->hasAlpha = true;
  JxrImage::release(image);
  if (alphaOffset == 0) {
    trimTarget();
    return true;
  }
  // A second decoder reads the alpha codestream; the final argument of 1 to setContainerInfo()
  // sets it apart from the image pass.
  JxrImage* alpha = JxrImage::create();
  bool ok = false;
  if (alpha) {
    alpha->setUserData(this);
    alpha->setMacroblockCallback(&JxrImageReader::onAlphaMacroblock);
    alpha->setContainerInfo(pixelFormat_, width_, height_, alphaOffset, container_->imageBandPresence(0),
                            container_->alphaBandPresence(0), 1);
    const uint32_t aCount = container_->alphaByteCount(0);
    ok = inBounds(alphaOffset, aCount) && alpha->decode(data_ + alphaOffset, int32_t(aCount), 0) == kJxrOk &&
         alpha->error() == kJxrOk;
    JxrImage::release(alpha);
  }
  if (ok && target_) target_->hasAlpha = true;
  // Trimming happens even when alpha failed, so the caller gets the colour at its visible size
  // along with the false result.
  trimTarget();
  return ok;
}

}  // namespace qz
