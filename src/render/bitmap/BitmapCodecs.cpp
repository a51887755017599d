/*
 * Connects bitmap cores to the filters and to the PNG, GIF, JPEG and JPEG XR codecs. The entry
 * points check their arguments first and report failures as a BitmapStatus, while encodeJpegXr
 * just returns a bool. Encoding clips a rectangle to the bitmap, passes the stored words to the
 * codec chosen by the options and appends or overwrites bytes at the byte array's position.
 * Decoding picks the codec from the leading bytes and hands back a new core.
 */
#include "render/bitmap/BitmapCodecs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/GifDecoder.h"
#include "image/ImageBuffers.h"
#include "image/JpegDecoder.h"
#include "image/JpegEncoder.h"
#include "image/PngDecoder.h"
#include "image/PngEncoder.h"
#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrStream.h"
#include "render/bitmap/PremultipliedPixels.h"
#include "render/filters/FilterRecord.h"

namespace qz::bitmap {

// The filter first reports the area its output covers, that area is moved to the destination and
// range-checked, and then the filter draws. The order of the checks decides which error a script
// sees when several arguments are bad: destination validity, then nulls, then source validity.
BitmapStatus applyFilter(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                         const ScriptPoint* destPoint, filters::FilterRecord* filter, int32_t swfVersion) {
  if (auto st = checkValid(dest); !st.ok()) return st;
  if (!source) return makeBitmapError(BitmapErrorId::NullParameter, "sourceBitmapData");
  if (!sourceRect) return makeBitmapError(BitmapErrorId::NullParameter, "sourceRect");
  if (!destPoint) return makeBitmapError(BitmapErrorId::NullParameter, "destPoint");
  if (!filter) return makeBitmapError(BitmapErrorId::NullParameter, "filterObject");
  if (auto st = checkValid(source); !st.ok()) return st;
  SRECT s = rectangleToSRECT(*sourceRect);
  SRECT bounds{0, source->width(), 0, source->height()};
  filters::FilterScale scale;
  SRECT area;
  if (!filter->filterRect(bounds, s, &area, 1, scale)) return makeBitmapError(BitmapErrorId::InvalidBitmapData);
  SPOINT p = truncatePoint(*destPoint);
  // The area is in source coordinates, so moving it by point minus rectangle origin puts it in the
  // destination. With a rectangle starting at x 10, a point at x 50 and an area starting at x 7,
  // dx is 40 and the output starts at x 47. The sums are 64-bit so that an overflow is caught
  // below instead of wrapping.
  int64_t dx = int64_t(p.x) - s.xmin, dy = int64_t(p.y) - s.ymin;
  int64_t e[4] = {area.xmin + dx, area.xmax + dx, area.ymin + dy, area.ymax + dy};
  for (int64_t v : e)
    if (v < INT32_MIN || v > INT32_MAX) return makeBitmapError(BitmapErrorId::InvalidBitmapData);
  // Ordering each pair keeps min at or below max, which the width and height passed to the size
  // check rely on.
  SRECT d{int32_t(std::min(e[0], e[1])), int32_t(std::max(e[0], e[1])), int32_t(std::min(e[2], e[3])),
          int32_t(std::max(e[2], e[3]))};
  if (!bitmapSizeAllowed(swfVersion, d.xmax - d.xmin, d.ymax - d.ymin))
    return makeBitmapError(BitmapErrorId::InvalidBitmapData);
  // The kinds that place their grown top-left at destRect moved by their growth
  // get it back here, so the source rectangle's top-left lands at the point.
  int64_t shiftX, shiftY;
  filter->placementShift(bounds, scale, &shiftX, &shiftY);
  int64_t a[4] = {d.xmin - shiftX, d.xmax - shiftX, d.ymin - shiftY, d.ymax - shiftY};
  for (int64_t v : a)
    if (v < INT32_MIN || v > INT32_MAX) return makeBitmapError(BitmapErrorId::InvalidBitmapData);
  SRECT at{int32_t(a[0]), int32_t(a[1]), int32_t(a[2]), int32_t(a[3])};
  if (!filter->apply(source->surface(), s, dest->surface(), at, bounds, scale))
    return makeBitmapError(BitmapErrorId::IllegalFilterOperation);
  // The dirty region is the area before the placement shift, because the filter adds that shift
  // back when it draws.
  dest->markDirty(d);
  return bitmapOk();
}

// Unlike applyFilter, this clips the source rectangle to the bitmap before asking the filter. A
// rectangle wholly outside becomes all zeros, and when the filter gives no area the clipped
// rectangle itself is returned with an ok status.
BitmapStatus generateFilterRect(BitmapDataCore* core, const ScriptRect* sourceRect, filters::FilterRecord* filter,
                                SRECT* out) {
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!sourceRect) return makeBitmapError(BitmapErrorId::NullParameter, "sourceRect");
  if (!filter) return makeBitmapError(BitmapErrorId::NullParameter, "filterObject");
  SRECT bounds{0, core->width(), 0, core->height()};
  SRECT r = intersectRect(rectangleToSRECT(*sourceRect), bounds);
  if (rectEmpty(r)) r = SRECT{0, 0, 0, 0};
  filters::FilterScale scale;
  if (!filter->filterRect(bounds, r, out, 1, scale)) *out = r;
  return bitmapOk();
}

namespace {
/// Writes into a byte array from its position, growing it.
class PixelBytesSink final : public PngOutputSink {
 public:
  explicit PixelBytesSink(PixelBytes* b) : b_(b) {}
  bool begin() override { return true; }
  bool write(const uint8_t* bytes, uint32_t length) override {
    // The sum is 64-bit so that position plus length cannot wrap before it is compared with the
    // 32-bit limit.
    uint64_t end = uint64_t(b_->position) + length;
    if (end > 0xFFFFFFFFull) return false;
    // The array grows but never shrinks. With 10 bytes and position 4, writing 3 bytes replaces
    // bytes 4 to 6 and keeps the size at 10, while writing 8 grows it to 12. A position past the
    // end leaves a zero-filled gap.
    if (b_->bytes.size() < end) b_->bytes.resize(size_t(end));
    std::memcpy(b_->bytes.data() + b_->position, bytes, length);
    b_->position = uint32_t(end);
    return true;
  }
  uint32_t position() override { return b_->position; }
  void setPosition(uint32_t p) override { b_->position = p; }
  bool end() override { return true; }

 private:
  PixelBytes* b_;
};
}  // namespace

namespace {

// The stored words of the rectangle, handed to the encoder a macroblock at
// a time: red, green, blue (and alpha) bytes, 0 outside the image.
struct JxrPixels {
  // Top-left pixel of the rectangle, not of the bitmap; stride is the distance between rows in
  // bytes.
  const uint8_t* first;
  int32_t stride;
  uint32_t width, height;
};

// Samples are interleaved by pixel, row by row, with kValues per pixel. With 4 values, the pixel
// at x 2, y 1 of a macroblock starts at sample 4 * (16 + 2) = 72.
template <int kValues>
int fetchJxrMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  const auto* p = static_cast<const JxrPixels*>(image->userData());
  if (!p) return 0;
  for (uint32_t y = 0; y < 16; ++y) {
    const uint32_t py = 16 * row + y;
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t px = 16 * column + x;
      int32_t* out = samples + kValues * (16 * y + x);
      // Macroblocks are always 16 by 16, so the last column and row can reach past the image. At
      // width 20, the second column covers x 16 to 31 and x 20 to 31 are filled with zeros.
      if (px >= p->width || py >= p->height) {
        for (int c = 0; c < kValues; ++c) out[c] = 0;
        continue;
      }
      uint32_t word;
      std::memcpy(&word, p->first + size_t(py) * size_t(p->stride) + size_t(px) * 4, 4);
      // Alpha is the top byte of the word and blue the lowest: 0x80402010 gives red 64, green 32,
      // blue 16 and alpha 128.
      out[0] = int32_t((word >> 16) & 255);
      out[1] = int32_t((word >> 8) & 255);
      out[2] = int32_t(word & 255);
      if (kValues == 4) out[3] = int32_t(word >> 24);
    }
  }
  return 0;
}

}  // namespace

// Fills out only on success and leaves it untouched otherwise. Both the container and the image
// are released on each path that created them.
bool encodeJpegXr(const uint8_t* first, int32_t stride, uint32_t width, uint32_t height, bool transparent,
                  uint32_t colourFormat, uint32_t quantization, uint32_t trimFlexBits, std::vector<uint8_t>& out) {
  JxrContainer* container = JxrContainer::create();
  if (!container) return false;
  container->beginFile();
  container->beginIfd();
  // Premultiplied BGRA for bitmaps with alpha, else BGR.
  container->setPixelFormat(transparent ? 17 : 1);
  container->setImageSize(width, height);
  container->setSeparateAlpha(false);
  container->setSpareFlag(0);
  uint8_t window[5] = {};
  JxrImage* image = JxrImage::createForEncoding(width, height, window);
  if (!image) {
    JxrContainer::release(container);
    return false;
  }
  image->setInternalColorFormat(colourFormat, 3);
  image->setExternalColorFormat(7);
  image->setOutputBitDepth(1);
  image->setBandsPresent(0);
  // The caller's trim value takes effect only for opaque bitmaps; with alpha it is replaced by 0.
  image->setTrimFlexBits(transparent ? 0 : trimFlexBits);
  image->setOverlapMode(0);
  image->setHardTiling(1);
  image->setFrequencyMode(0);
  image->setProfile(111);
  image->setLevel(255);
  image->setLongWords(1);
  image->setAlphaPlane(transparent ? 1 : 0);
  image->setTileColumns(1);
  image->setTileRows(1);
  uint32_t columns[2] = {}, rows[2] = {};
  image->setTileColumnWidths(columns);
  image->setTileRowHeights(rows);
  image->setPixelFormatIndex(uint32_t(container->writerPixelFormatIndex()));
  if (quantization == 0) {
    image->setLosslessQuantizers();
  } else {
    // Maps the script's 0 to 100 scale to a quantizer index that rises throughout: 10 gives 20, 15
    // gives 30, 16 gives 34, 48 gives 66, 49 gives 69 and 100 gives 120. Zero never gets here, as
    // it selects lossless coding.
    const uint32_t q = quantization < 16 ? 2 * quantization : quantization > 48 ? quantization + 20 : quantization + 18;
    image->setUniformQuantizer(q & 255);
  }
  container->writeIfd();
  // The encoder reads this local through the user data pointer, so it must live until encode
  // returns.
  JxrPixels pixels{first, stride, width, height};
  // The number of values per pixel has to agree with the alpha plane setting above.
  image->setSourceCallback(transparent ? &fetchJxrMacroblock<4> : &fetchJxrMacroblock<3>);
  image->setUserData(&pixels);
  int32_t rc = image->encode(*container);
  JxrImage::release(image);
  // The container is finished only after a successful encode, and its own error then decides the
  // result.
  if (rc == 0) {
    container->finish();
    rc = container->error();
  }
  if (rc == 0) {
    const JxrBitWriter& stream = container->stream();
    // The bytes are copied out before the container that holds the stream is released.
    out.assign(stream.bytes(), stream.bytes() + stream.size());
  }
  JxrContainer::release(container);
  return rc == 0;
}

// The rectangle is clipped to the bitmap, and an empty result is an error. PNG output goes
// straight into the byte array, while JPEG and JPEG XR are built in a temporary vector first, so a
// failure in those two encoders leaves the array as it was.
BitmapStatus encode(BitmapDataCore* core, const ScriptRect* rect, const EncoderOptions* compressor, PixelBytes* out) {
  if (auto st = checkValid(core); !st.ok()) return st;
  if (!rect) return makeBitmapError(BitmapErrorId::NullParameter, "rectangle");
  if (!compressor) return makeBitmapError(BitmapErrorId::NullParameter, "compressor");
  SRECT r = intersectRect(rectangleToSRECT(*rect), SRECT{0, core->width(), 0, core->height()});
  if (rectEmpty(r)) return makeBitmapError(BitmapErrorId::IndexOutOfBounds);
  if (!out) return makeBitmapError(BitmapErrorId::NullParameter, "byteArray");
  BitmapSurface* s = core->surface();
  const uint8_t* first = reinterpret_cast<const uint8_t*>(core->row(r.ymin) + r.xmin);
  // The stride is that of the whole bitmap, so stepping by it from the first pixel stays in the
  // rectangle's left column.
  const int32_t stride = core->stridePixels() * 4;
  const uint32_t w = uint32_t(r.xmax - r.xmin), h = uint32_t(r.ymax - r.ymin);
  switch (compressor->kind) {
    case EncoderOptions::Kind::Png: {
      PngEncodeSource src;
      src.firstPixel = first;
      src.stride = stride;
      src.width = w;
      src.height = h;
      src.format = core->transparent() ? PngEncodeSource::kPremultiplied : PngEncodeSource::kOpaque;
      PixelBytesSink sink(out);
      if (!s->lock(nullptr)) return makeBitmapError(BitmapErrorId::OperationFailed);
      bool ok = PngEncoder::encode(src, sink, compressor->fastCompression ? PngEncoder::Compression::Fast
                                                                         : PngEncoder::Compression::Best);
      s->unlock(true);
      return ok ? bitmapOk() : makeBitmapError(BitmapErrorId::OperationFailed);
    }
    case EncoderOptions::Kind::Jpeg: {
      if (compressor->quality > 100) return makeBitmapError(BitmapErrorId::IndexOutOfBounds);
      // Premultiplied colours go in as they are stored: the intended output.
      if (uint32_t(core->width()) > JpegEncoder::kMaxSide || uint32_t(core->height()) > JpegEncoder::kMaxSide)
        return makeBitmapError(BitmapErrorId::OperationFailed);
      std::vector<uint8_t> bytes;
      if (!JpegEncoder::encode(first, stride, w, h, int(compressor->quality), bytes))
        return makeBitmapError(BitmapErrorId::OperationFailed);
      PixelBytesSink sink(out);
      return sink.write(bytes.data(), uint32_t(bytes.size())) ? bitmapOk()
                                                                : makeBitmapError(BitmapErrorId::OperationFailed);
    }
    case EncoderOptions::Kind::JpegXr: {
      if (compressor->quantization > 100) return makeBitmapError(BitmapErrorId::IndexOutOfBounds);
      if (!compressor->colorSpace) return makeBitmapError(BitmapErrorId::NullParameter, "colorspace");
      static const char* const kSpaces[] = {"auto", "4:4:4", "4:2:2", "4:2:0"};
      // The name must match one of the four exactly, including case.
      if (std::none_of(std::begin(kSpaces), std::end(kSpaces),
                       [&](const char* n) { return std::strcmp(n, compressor->colorSpace) == 0; }))
        return makeBitmapError(BitmapErrorId::InvalidParameter);
      if (compressor->trimFlexBits > 255) return makeBitmapError(BitmapErrorId::IndexOutOfBounds);
      const char* space = compressor->colorSpace;
      // Both "auto" and "4:4:4" end up as 3, since neither matches the two subsampled names.
      const uint32_t colourFormat = std::strcmp(space, "4:2:0") == 0 ? 1 : std::strcmp(space, "4:2:2") == 0 ? 2 : 3;
      std::vector<uint8_t> bytes;
      if (!s->lock(nullptr)) return makeBitmapError(BitmapErrorId::OperationFailed);
      const bool ok = encodeJpegXr(first, stride, w, h, core->transparent(), colourFormat, compressor->quantization,
                                   compressor->trimFlexBits, bytes);
      s->unlock(true);
      if (!ok) return makeBitmapError(BitmapErrorId::OperationFailed);
      PixelBytesSink sink(out);
      return sink.write(bytes.data(), uint32_t(bytes.size())) ? bitmapOk()
                                                                : makeBitmapError(BitmapErrorId::OperationFailed);
    }
    case EncoderOptions::Kind::Other: break;
  }
  return makeBitmapError(BitmapErrorId::InvalidParameter);
}

// Data that is unknown or cannot be decoded still returns an ok status, with result left empty, so
// callers must test result as well. Error statuses are kept for null data and a nonzero position.
BitmapStatus decode(PixelBytes* data, CoreRef* result) {
  result->reset();
  if (!data) return makeBitmapError(BitmapErrorId::NullParameter, "data");
  // The whole length is read from the position: only position 0 has that many.
  size_t length = data->bytes.size();
  if (data->position != 0) {
    data->position = uint32_t(length);
    return makeBitmapError(BitmapErrorId::EndOfFile);
  }
  // The input counts as read from here on, even if decoding fails later.
  data->position = uint32_t(length);
  const uint8_t* p = data->bytes.data();
  if (length > 0x7FFFFFFF) return bitmapOk();
  const int32_t n = int32_t(length);
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ArgbImage argb;
  PaletteImage palette;
  bool isPalette = false;
  uint32_t w = 0, h = 0;
  if (n >= 8 && std::memcmp(p, kPng, 8) == 0) {
    // A first decoder without an output image reads just the header, so the size is checked before
    // a second one decodes the pixels.
    PngDecoder header(p, n, nullptr, 13);
    if (!header.readHeader()) return bitmapOk();
    w = uint32_t(header.width());
    h = uint32_t(header.height());
    if (w == 0 || h == 0 || !bitmapSizeAllowed(13, int32_t(w), int32_t(h))) return bitmapOk();
    PngDecoder full(p, n, &argb, 13);
    if (!full.readHeader() || !full.decode() || !argb.holdsPixels()) return bitmapOk();
  } else if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) {
    GifDecoder header(p, n, nullptr);
    if (!header.readHeader()) return bitmapOk();
    w = header.screenWidth();
    h = header.screenHeight();
    if (w == 0 || h == 0) return bitmapOk();
    GifDecoder full(p, n, &palette);
    if (!full.decode() || !palette.holdsPixels()) return bitmapOk();
    isPalette = true;
  } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8) {
    JpegDecoder dec;
    JpegByteReader reader{p, 0, uint32_t(n), false};
    bool abort = false;
    if (!dec.open(&reader, &abort) || !dec.readHeaderInto(&argb)) return bitmapOk();
    w = argb.width;
    h = argb.height;
    if (w == 0 || h == 0 || !bitmapSizeAllowed(13, int32_t(w), int32_t(h))) return bitmapOk();
    if (dec.decodeInto(&argb, &abort, 0, 1) < 0 || !argb.holdsPixels()) return bitmapOk();
  } else {
    return bitmapOk();
  }
  // The core starts out filled with 0, so whatever the decoded image does not cover keeps that
  // value.
  CoreRef core(BitmapDataCore::createBlank(int32_t(w), int32_t(h), true, 0, 13));
  if (!core->hasPixels()) return bitmapOk();
  if (isPalette) {
    // Copying stops at the smaller of both sizes. For a GIF with a screen 100 wide and a decoded
    // image 80 wide, columns 80 to 99 stay blank.
    for (uint32_t y = 0; y < std::min(h, palette.height); y++)
      for (uint32_t x = 0; x < std::min(w, palette.width); x++)
        core->setPixel32(int32_t(x), int32_t(y), palette.palette.entries[palette.pixels[size_t(y) * palette.width + x]]);
  } else {
    // Decoded pixels are already premultiplied words: copied as they are.
    for (uint32_t y = 0; y < std::min(h, argb.height); y++)
      std::memcpy(core->row(int32_t(y)), &argb.pixels[size_t(y) * argb.width], size_t(std::min(w, argb.width)) * 4);
  }
  *result = std::move(core);
  return bitmapOk();
}

}  // namespace qz::bitmap
