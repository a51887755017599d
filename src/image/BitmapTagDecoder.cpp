/*
 * Decodes the body of an image tag, at full size or at 1/2, 1/4 or 1/8. Both entry points read the
 * tag's fields through a bounds-checked reader and choose a decoder by tag code; embedded images
 * are also told apart by their first bytes. Lossless data and separate alpha are inflated row by
 * row from a zlib stream. In the JPEG tags the picture has to be decoded before the alpha, because
 * the alpha is read from where the JPEG reader stopped. The full decode reports trouble in flags
 * of its result, the reduced one by returning false.
 */
#include "image/BitmapTagDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "image/BitmapSampling.h"
#include "image/GifDecoder.h"
#include "image/JpegDecoder.h"
#include "image/PngDecoder.h"
#include "image/jpegxr/JxrImageReader.h"
#include "image/ztf/ZtfImageDecoder.h"

namespace qz {

namespace {

// Little-endian fields of a tag body; reads past the end set `error` and
// give 0.
struct TagReader {
  const uint8_t* data;
  uint32_t position = 0;
  uint32_t end;
  bool error = false;

  uint32_t u8() {
    // If position were beyond end the subtraction would wrap to a large number, and the second
    // test catches that case.
    if (end - position < 1 || position > end) return fail();
    return data[position++];
  }
  uint32_t u16() {
    // The order matters: the unsigned subtraction is meaningful only once position is known not to
    // exceed end.
    if (position > end || end - position < 2) return fail();
    const uint32_t v = uint32_t(data[position]) | uint32_t(data[position + 1]) << 8;
    position += 2;
    return v;
  }
  uint32_t u32() {
    if (position > end || end - position < 4) return fail();
    const uint8_t* p = data + position;
    position += 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
  uint32_t fail() {
    error = true;
    // Moving to the end makes following reads fail too, so a caller can read several fields and
    // test `error` once. With three bytes left, u32 gives 0 and consumes them all.
    position = end;
    return 0;
  }
};

struct Inflater {
  z_stream z{};
  bool started = false;
  bool start(const uint8_t* data, uint32_t length) {
    if (inflateInit(&z) != Z_OK) return false;
    // Set only after zlib initialised the stream, since the destructor must call inflateEnd for
    // exactly that case.
    started = true;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = length;
    return true;
  }
  // Fills [out, out + n): the count written before the stream ended, or -1
  // on an inflate error.
  int64_t fill(uint8_t* out, uint32_t n) {
    // The stream state persists between calls, so successive fills take the colour table and then
    // each row from one continuous stream.
    z.next_out = out;
    z.avail_out = n;
    while (z.avail_out > 0) {
      const int rc = inflate(&z, Z_SYNC_FLUSH);
      // Running out of input counts as an early end, not an error: the caller gets a short count.
      // Calls after the end of the stream return 0.
      if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && z.avail_in == 0)) break;
      if (rc != Z_OK) return -1;
    }
    return int64_t(n - z.avail_out);
  }
  ~Inflater() {
    if (started) inflateEnd(&z);
  }
};

// Stored big-endian words made native: 32-bit words of format 5, 16-bit
// words of format 4.
void swapStoredWords(int32_t format, uint8_t* row, uint32_t rowBytes) {
  // Stored bytes 80 10 20 30 become 30 20 10 80, which a little-endian machine reads as the word
  // 0x80102030, alpha on top. Other formats pass through unchanged.
  if (format == 5) {
    for (uint32_t x = 0; x + 4 <= rowBytes; x += 4) {
      std::swap(row[x], row[x + 3]);
      std::swap(row[x + 1], row[x + 2]);
    }
  } else if (format == 4) {
    for (uint32_t x = 0; x + 2 <= rowBytes; x += 2) std::swap(row[x], row[x + 1]);
  }
}

// Lossless tags (20, 36): format, size, colour table and rows inflated.
void decodeLossless(uint16_t tag, TagReader& r, bool headerOnly, BitmapTagImage& out) {
  const bool withAlpha = tag == kDefineBitsLossless2;
  // 1. The header.
  const int32_t format = int32_t(r.u8());
  if (format > 6) {
    out.failed = true;
    return;
  }
  const uint32_t width = r.u16(), height = r.u16();
  // The byte holds the entry count less one, so 255 means 256 entries; adding 1 also rules out an
  // empty table.
  const uint32_t tableSize = format <= 3 ? r.u8() + 1 : 0;
  out.format = format;
  out.width = width;
  out.height = height;
  out.hasAlpha = withAlpha;
  // 2. A description only.
  if (headerOnly) return;
  // 3. The colour table.
  Inflater inf;
  // Everything after the header is one zlib stream, with the colour table first and the rows
  // behind it.
  if (!inf.start(r.data + r.position, r.end - r.position)) {
    out.failed = true;
    return;
  }
  PaletteBlock table;
  if (format <= 3) {
    const uint32_t entryBytes = withAlpha ? 4 : 3;
    uint8_t e[4];
    table.count = tableSize;
    for (uint32_t i = 0; i < tableSize; ++i) {
      // A short colour table fails the decode, whereas short pixel data below is accepted.
      if (inf.fill(e, entryBytes) != int64_t(entryBytes)) {
        out.failed = true;
        return;
      }
      const uint32_t alpha = withAlpha ? e[3] : 0xFF;
      // Entries are stored red, green, blue and optionally alpha. Bytes 10 20 30 40 with alpha
      // become 0x40102030.
      table.entries[i] = alpha << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
    }
  }
  // 4. The pixels; a refused size ends the decode without pixels.
  BitmapBuffer& px = out.lossless;
  // `failed` stays false on this path, so a caller has to check for pixels as well as for failure.
  if (!px.allocate(format, width, height, format <= 3 ? &table : nullptr)) return;
  px.hasAlpha = withAlpha;
  // 5. Rows straight into the buffer, stored big-endian words made native.
  bool ended = false;
  for (uint32_t y = 0; y < height && !ended; ++y) {
    uint8_t* row = px.row(y);
    // Inflates a whole buffer row including its padding, so the buffer's row size has to match the
    // stored one.
    const int64_t got = inf.fill(row, px.rowBytes);
    if (got < 0) {
      out.failed = true;
      return;
    }
    ended = got < int64_t(px.rowBytes);  // the rest stays zero
    swapStoredWords(format, row, px.rowBytes);
  }
}

// The separate alpha of DefineBitsJPEG3 and 4: one byte per pixel, inflated
// row by row and applied with the colours lowered to it. An early end makes
// the rest transparent; an inflate error leaves the rest opaque.
void mergeAlpha(const uint8_t* data, uint32_t length, ArgbImage& image) {
  Inflater inf;
  // When the inflater cannot start, the image keeps the alpha it had.
  if (!inf.start(data, length)) return;
  std::vector<uint8_t> row(image.width);
  bool ended = false;
  for (uint32_t y = 0; y < image.height; ++y) {
    // The loop goes on after an early end because the remaining pixels still have to be
    // overwritten with transparent ones.
    if (ended) {
      std::fill(row.begin(), row.end(), 0);
    } else {
      const int64_t got = inf.fill(row.data(), image.width);
      if (got < 0) return;
      if (got < int64_t(image.width)) {
        std::fill(row.begin() + got, row.end(), 0);
        ended = true;
      }
    }
    uint32_t* px = image.pixels.data() + size_t(y) * image.width;
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint32_t a = row[x], p = px[x];
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // Premultiplied colour may not exceed its alpha. Pixel FF C0 40 20 with alpha 80 becomes 80
      // 80 40 20.
      r = r > a ? a : r, g = g > a ? a : g, b = b > a ? a : b;
      px[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
}

// Where the image data of tags 35 and 90 ends: `offset` bytes after the
// offset field (at `position`), held to the tag so nothing outside is read.
// NOTE: some writers leave the offset 0; the image then runs to the tag's
// end, the JPEG stream stops at its end marker, and the alpha data, when
// there is any, starts where it stopped.
uint32_t imageEnd(uint32_t position, uint32_t offset, uint32_t tagEnd) {
  if (offset == 0) return tagEnd;
  // The sum is formed in 64 bits so that it cannot wrap past the test. Position 6 with offset 100
  // in a tag of 80 bytes gives 80.
  return uint64_t(position) + offset < tagEnd ? position + offset : tagEnd;
}

// `unmarked`: the tag gave no alpha offset (imageEnd), so alpha data may
// or may not follow the stream.
void decodeJpeg(uint16_t tag, TagReader& r, uint32_t alphaEnd, uint16_t deblocking, bool unmarked, bool headerOnly,
                BitmapTagImage& out) {
  // The decoder advances this reader, and its position afterwards is where the alpha data is
  // looked for.
  JpegByteReader reader{r.data, r.position, r.end};
  JpegDecoder decoder;
  bool abort = false;
  // 1. The stream header.
  if (!decoder.open(&reader, &abort)) {
    out.failed = true;
    out.abortContent = abort;
    return;
  }
  // 2. A description only.
  if (headerOnly) {
    if (!decoder.readHeaderInto(&out.argb)) {
      out.failed = true;
      return;
    }
    out.width = out.argb.width;
    out.height = out.argb.height;
    // Judged from the tag alone: 35 counts as having alpha, 90 only when its offset is zero or
    // leaves bytes after the image.
    out.hasAlpha = tag == kDefineBitsJpeg3 || (tag == kDefineBitsJpeg4 && (unmarked || alphaEnd != r.end));
    // Only the decode finds whether alpha data follows an unmarked stream.
    out.alphaProvisional = unmarked;
    return;
  }
  // 3. The image.
  if (decoder.decodeInto(&out.argb, &abort, deblocking, 1) != 0) {
    out.failed = true;
    out.abortContent = abort;
    return;
  }
  out.width = out.argb.width;
  out.height = out.argb.height;
  // 4. The alpha data after where the stream stopped.
  const bool alphaOptional = tag == kDefineBitsJpeg4 || unmarked;
  // Tag 35 with a nonzero offset merges alpha even if no bytes remain, and the empty stream then
  // makes the whole image transparent. For tag 90, or a zero offset, no remaining bytes means the
  // image has no alpha.
  if (tag != kDefineBitsJpeg2 && (!alphaOptional || reader.position < alphaEnd)) {
    out.hasAlpha = out.argb.hasAlpha = true;
    // Held to alphaEnd so that the length passed on cannot wrap below zero.
    const uint32_t from = reader.position < alphaEnd ? reader.position : alphaEnd;
    mergeAlpha(r.data + from, alphaEnd - from, out.argb);
  }
}

}  // namespace

bool isGifSignature(const uint8_t* b, int32_t n) {
  // The length is tested before memcmp, so short data is rejected without being read.
  return b && n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0);
}
bool isJpegXrSignature(const uint8_t* b, int32_t n) {
  return b && n >= 4 && b[0] == 0x49 && b[1] == 0x49 && b[2] == 0xBC && b[3] == 0x01;
}
bool isZtfSignature(const uint8_t* b, int32_t n) { return b && n >= 3 && std::memcmp(b, "ZTF", 3) == 0; }

BitmapImageType imageTypeOf(const uint8_t* b, int32_t n) {
  if (isPngSignature(b, n)) return BitmapImageType::kPng;
  if (isGifSignature(b, n)) return BitmapImageType::kGif;
  if (isJpegXrSignature(b, n)) return BitmapImageType::kJpegXr;
  if (isZtfSignature(b, n)) return BitmapImageType::kZtf;
  // JPEG has no test of its own: data without a known signature, even empty data, goes to the JPEG
  // decoder, which then accepts or refuses it.
  return BitmapImageType::kJpeg;
}

// The type tells where pixels land: `lossless` for the lossless tags, `indexed` for GIF, `argb`
// for the rest. An unhandled tag code returns an empty result that is not marked failed.
BitmapTagImage decodeBitmapTag(uint16_t tagCode, const uint8_t* body, uint32_t length, const BitmapTagOptions& o) {
  BitmapTagImage out;
  // A null body becomes an empty tag, so every field read fails and nothing is dereferenced.
  if (!body) length = 0;
  TagReader r{body, 0, length};
  r.u16();  // the character id
  switch (tagCode) {
    case kDefineBits: {
      // Decoded with the movie's tables, also for a header-only request.
      if (!o.sharedTables) {
        out.failed = true;
        return out;
      }
      JpegByteReader reader{body, r.position, r.end};
      o.sharedTables->setSource(&reader);
      bool abort = false;
      if (o.sharedTables->decodeInto(&out.argb, &abort, 0, 1) != 0) {
        out.failed = true;
        // Drops partly decoded pixels, while the width and height known so far are still copied to
        // the result.
        out.argb.pixels.clear();
      }
      // The shared decoder outlives this block and the reader does not, so the pointer has to be
      // detached before leaving.
      o.sharedTables->setSource(nullptr);
      out.width = out.argb.width;
      out.height = out.argb.height;
      return out;
    }
    case kDefineBitsLossless:
    case kDefineBitsLossless2:
      out.type = BitmapImageType::kLossless;
      decodeLossless(tagCode, r, o.headerOnly, out);
      return out;
    case kDefineBitsJpeg2:
    case kDefineBitsJpeg3:
    case kDefineBitsJpeg4:
      break;
    default:
      return out;
  }
  // The JPEG tags: the image data, then (35, 90) the alpha data to the end.
  const uint32_t alphaEnd = r.end;
  bool unmarked = false;
  if (tagCode != kDefineBitsJpeg2) {
    const int32_t offset = int32_t(r.u32());
    // An offset with its top bit set, such as 0x80000000, is treated as corrupt and asks for the
    // content to be stopped as well.
    if (offset < 0) {
      out.failed = out.abortContent = true;
      return out;
    }
    // A failed read also yields 0, so the error flag is what separates a missing offset from one
    // stored as zero.
    unmarked = !r.error && offset == 0;
    // Narrowed before the deblocking field is read, because the offset counts from just after
    // itself and so includes that field.
    r.end = imageEnd(r.position, uint32_t(offset), alphaEnd);
    if (tagCode == kDefineBitsJpeg4) out.deblocking = uint16_t(r.u16());
  }
  // A truncated tag header leaves an empty image range, which is then handled as JPEG data.
  if (r.error) {
    r.end = r.position;
    out.deblocking = 0;
  }
  const uint8_t* image = body + r.position;
  const int32_t imageLength = int32_t(r.end - r.position);
  out.type = imageTypeOf(image, imageLength);
  switch (out.type) {
    case BitmapImageType::kJpeg:
      decodeJpeg(tagCode, r, alphaEnd, out.deblocking, unmarked, o.headerOnly, out);
      break;
    case BitmapImageType::kPng: {
      // A null target marks a description-only request; the GIF and JPEG XR decoders below are
      // used the same way.
      PngDecoder png(image, imageLength, o.headerOnly ? nullptr : &out.argb, o.swfVersion);
      if (!png.readHeader()) break;  // nothing more; not a failure
      out.width = uint32_t(png.width());
      out.height = uint32_t(png.height());
      out.hasAlpha = png.hasAlpha();
      if (o.headerOnly) break;
      if (!png.decode()) out.failed = true;
      // Once there are pixels they decide; without them the header's statement stands.
      out.hasAlpha = out.argb.hasAlpha || (!out.argb.holdsPixels() && png.hasAlpha());
      break;
    }
    case BitmapImageType::kGif: {
      GifDecoder gif(image, imageLength, o.headerOnly ? nullptr : &out.indexed);
      if (!gif.readHeader()) break;
      out.format = 3;
      out.width = gif.screenWidth();
      out.height = gif.screenHeight();
      // Whether a GIF really uses transparency is known only after decoding, so the header answer
      // is a provisional yes.
      out.hasAlpha = out.alphaProvisional = true;
      if (o.headerOnly) break;
      if (!gif.decode()) out.failed = true;
      out.hasAlpha = out.indexed.hasAlpha;
      out.alphaProvisional = false;
      break;
    }
    case BitmapImageType::kJpegXr: {
      JxrImageReader jxr(image, imageLength, o.headerOnly ? nullptr : &out.argb);
      bool separateAlpha = false;
      if (!jxr.readHeader(&separateAlpha)) break;
      out.width = jxr.width();
      out.height = jxr.height();
      out.hasAlpha = jxr.hasAlpha();
      // With a separate alpha plane the header answer may still change, and decoding settles it.
      out.alphaProvisional = separateAlpha;
      if (o.headerOnly) break;
      if (!jxr.decode()) out.failed = true;
      out.hasAlpha = out.argb.hasAlpha;
      out.alphaProvisional = false;
      break;
    }
    case BitmapImageType::kZtf: {
      ZtfImageDecoder ztf(image, size_t(imageLength));
      if (!ztf.querySize()) break;
      out.width = ztf.width();
      out.height = ztf.height();
      out.hasAlpha = ztf.alpha();
      out.alphaProvisional = true;
      if (o.headerOnly) break;
      if (!ztf.decodeInto(&out.argb)) out.failed = true;
      out.alphaProvisional = false;
      break;
    }
    default:
      break;
  }
  return out;
}

bool decodeBitmapTagReduced(uint16_t tagCode, const uint8_t* body, uint32_t length, int scale, ArgbImage* out) {
  if ((scale != 2 && scale != 4 && scale != 8) || !out) return false;
  if (!body) length = 0;
  TagReader r{body, 0, length};
  r.u16();  // the character id
  if (tagCode == kDefineBitsLossless || tagCode == kDefineBitsLossless2) {
    const bool withAlpha = tagCode == kDefineBitsLossless2;
    const int32_t format = int32_t(r.u8());
    // These are the formats that boxDownsample can read; others are refused before anything is
    // allocated.
    if (format < 3 || format > 5) return false;
    const uint32_t width = r.u16(), height = r.u16();
    const uint32_t tableSize = format == 3 ? r.u8() + 1 : 0;
    // Stricter than the full decode: a truncated header is refused outright.
    if (r.error) return false;
    Inflater inf;
    if (!inf.start(r.data + r.position, r.end - r.position)) return false;
    PaletteBlock table;
    if (format == 3) {
      const uint32_t entryBytes = withAlpha ? 4 : 3;
      uint8_t e[4];
      table.count = tableSize;
      for (uint32_t i = 0; i < tableSize; ++i) {
        if (inf.fill(e, entryBytes) != int64_t(entryBytes)) return false;
        const uint32_t alpha = withAlpha ? e[3] : 0xFF;
        table.entries[i] = alpha << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
      }
    }
    // Columns and rows that do not fill a whole block are dropped: a width of 101 at scale 4 gives
    // 25.
    const uint32_t lw = width / uint32_t(scale), lh = height / uint32_t(scale);
    if (!out->allocate(lw, lh)) return false;
    out->hasAlpha = withAlpha;
    // `scale` source rows at a time, then halved down to one level row;
    // the passes after the first work in place on 32-bit rows.
    const uint32_t rowBytes = BitmapBuffer::rowBytesFor(format, width);
    std::vector<uint8_t> rows;
    std::vector<uint8_t> work;
    try {
      // Only `scale` source rows and half as many half-width rows are held at a time, never the
      // full-size image.
      rows.assign(size_t(rowBytes) * uint32_t(scale), 0);
      work.assign(size_t(width / 2) * 4 * uint32_t(scale / 2), 0);
    } catch (const std::bad_alloc&) {
      out->pixels.clear();
      return false;
    }
    bool ended = false;
    for (uint32_t y = 0; y < lh; ++y) {
      for (int k = 0; k < scale; ++k) {
        uint8_t* row = rows.data() + size_t(rowBytes) * uint32_t(k);
        if (ended) {
          // The buffer is reused, so rows after an early end must be cleared of the previous
          // group. In format 3 a zero byte means entry 0 of the table, not transparency.
          std::fill(row, row + rowBytes, 0);
          continue;
        }
        const int64_t got = inf.fill(row, rowBytes);
        if (got < 0) {
          out->pixels.clear();
          return false;
        }
        if (got < int64_t(rowBytes)) {
          std::fill(row + got, row + rowBytes, 0);
          ended = true;
        }
        swapStoredWords(format, row, rowBytes);
      }
      uint8_t* dst = reinterpret_cast<uint8_t*>(out->pixels.data() + size_t(y) * lw);
      if (scale == 2) {
        boxDownsample(rows.data(), int32_t(rowBytes), format, dst, 0, int32_t(lw), &table);
        continue;
      }
      const int32_t workRow = int32_t(width / 2) * 4;
      for (int k = 0; k < scale / 2; ++k)
        boxDownsample(rows.data() + size_t(rowBytes) * uint32_t(2 * k), int32_t(rowBytes), format,
                      work.data() + size_t(workRow) * uint32_t(k), 0, int32_t(width / 2), &table);
      // At scale 8 and width 100, four rows of 50 pixels become two of 25, then one of 12 written
      // straight to the level. Row k is made from rows 2k and 2k + 1, so no unread row is
      // overwritten.
      for (int n = scale / 2, w = int32_t(width / 4); n > 1; n /= 2, w /= 2)
        for (int k = 0; k < n / 2; ++k)
          boxDownsample(work.data() + size_t(workRow) * uint32_t(2 * k), workRow, 5,
                        n == 2 ? dst : work.data() + size_t(workRow) * uint32_t(k), 0, n == 2 ? int32_t(lw) : w,
                        nullptr);
    }
    return true;
  }
  if (tagCode != kDefineBitsJpeg2 && tagCode != kDefineBitsJpeg3 && tagCode != kDefineBitsJpeg4) return false;
  const uint32_t alphaEnd = r.end;
  uint16_t deblocking = 0;
  bool unmarked = false;
  if (tagCode != kDefineBitsJpeg2) {
    const int32_t offset = int32_t(r.u32());
    if (offset < 0) return false;
    unmarked = !r.error && offset == 0;
    r.end = imageEnd(r.position, uint32_t(offset), alphaEnd);
    if (tagCode == kDefineBitsJpeg4) deblocking = uint16_t(r.u16());
  }
  if (r.error) return false;
  const uint8_t* image = body + r.position;
  const int32_t imageLength = int32_t(r.end - r.position);
  if (isPngSignature(image, imageLength) || isGifSignature(image, imageLength)) return false;
  JpegByteReader reader{r.data, r.position, r.end};
  JpegDecoder decoder;
  bool abort = false;
  if (!decoder.open(&reader, &abort)) return false;
  // Old pixels are cleared so that the holdsPixels test below speaks for this decode only.
  out->pixels.clear();
  if (decoder.decodeInto(out, &abort, deblocking, scale) != 0 || !out->holdsPixels()) return false;
  // The alpha has one byte per full-size pixel, so its rows are measured by the original
  // dimensions, not the reduced ones.
  const uint32_t fullWidth = decoder.imageWidth(), fullHeight = decoder.imageHeight();
  const bool alphaOptional = tagCode == kDefineBitsJpeg4 || unmarked;
  if (tagCode == kDefineBitsJpeg2 || (alphaOptional && reader.position >= alphaEnd)) return true;
  // The alpha: `scale` full rows at a time, each level pixel the mean of
  // the alpha bytes it covers; an early end is transparent, an inflate
  // error leaves the rest opaque.
  out->hasAlpha = true;
  const uint32_t from = reader.position < alphaEnd ? reader.position : alphaEnd;
  Inflater inf;
  // From here on problems with the alpha still return true: the colours are already decoded and
  // remain usable.
  if (!inf.start(r.data + from, alphaEnd - from)) return true;
  std::vector<uint8_t> rows;
  try {
    rows.assign(size_t(fullWidth) * uint32_t(scale), 0);
  } catch (const std::bad_alloc&) {
    return true;
  }
  bool ended = false;
  for (uint32_t y = 0; y < out->height; ++y) {
    const uint32_t firstRow = y * uint32_t(scale);
    // The last level row may cover fewer source rows. With a full height of 101, scale 8 and level
    // row 12, it starts at row 96 and takes 5.
    const uint32_t rowsHere = std::min<uint32_t>(uint32_t(scale), fullHeight > firstRow ? fullHeight - firstRow : 0);
    const size_t want = size_t(fullWidth) * rowsHere;
    if (ended) {
      std::fill(rows.begin(), rows.end(), 0);
    } else {
      const int64_t got = inf.fill(rows.data(), uint32_t(want));
      if (got < 0) return true;
      if (size_t(got) < want) {
        std::fill(rows.begin() + got, rows.end(), 0);
        ended = true;
      }
    }
    uint32_t* px = out->pixels.data() + size_t(y) * out->width;
    for (uint32_t x = 0; x < out->width; ++x) {
      uint32_t sum = 0, count = 0;
      for (uint32_t k = 0; k < rowsHere; ++k)
        for (uint32_t c = x * uint32_t(scale); c < (x + 1) * uint32_t(scale) && c < fullWidth; ++c, ++count)
          sum += rows[size_t(k) * fullWidth + c];
      // A level pixel that covers no source pixel gets alpha 0 instead of a division by zero.
      const uint32_t a = count ? sum / count : 0, p = px[x];
      uint32_t red = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // The same limit as in mergeAlpha: no colour may exceed the new alpha.
      red = red > a ? a : red, g = g > a ? a : g, b = b > a ? a : b;
      px[x] = a << 24 | red << 16 | g << 8 | b;
    }
  }
  return true;
}

}  // namespace qz
