#include "image/JpegDecoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

// The library's headers need FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace qz {

namespace {

constexpr uint32_t kInputBufferBytes = 2;  // the end marker offered after the data

// NOTE: the library reports errors by a callback that must not return. It
// long-jumps back to the decoder's entry point; only the library's own C
// frames and this file's trivial callbacks lie between, so no destructor is
// skipped (buffers live in the state record and are freed on that path).
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int code;
};

void errorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->code = err->pub.msg_code;
  longjmp(err->jump, 1);
}
void emitMessage(j_common_ptr, int) {}
void outputMessage(j_common_ptr) {}
void formatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }
void resetErrorManager(j_common_ptr) {}

struct SourceManager {
  jpeg_source_mgr pub;
  JpegByteReader* reader;
  JOCTET buffer[kInputBufferBytes];
  bool offeredMarker;  ///< The bytes in hand are the end marker, not the reader's.
};

void initSource(j_decompress_ptr) {}

// Never starves the library: the reader's bytes are offered where they lie
// (the library's fast Huffman path wants several kilobytes at hand), and at
// the end of the data an end-of-image marker, so truncated streams finish
// instead of waiting.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  JpegByteReader* r = src->reader;
  if (r && !r->error && r->position < r->end) {
    src->pub.next_input_byte = r->data + r->position;
    src->pub.bytes_in_buffer = r->end - r->position;
    r->position = r->end;
    src->offeredMarker = false;
    return TRUE;
  }
  src->buffer[0] = 0xFF;
  src->buffer[1] = JPEG_EOI;
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = 2;
  src->offeredMarker = true;
  return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  size_t n = size_t(count);
  while (n > src->pub.bytes_in_buffer) {
    n -= src->pub.bytes_in_buffer;
    fillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= n;
}

// Gives unread bytes back to the reader, then steps over application
// segments after the image, so the reader stands where the tag's alpha
// data begins.
void termSource(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  JpegByteReader* r = src->reader;
  if (!r) return;
  // Bytes left in the offered end marker are not the reader's.
  const uint32_t unread = src->offeredMarker ? 0 : uint32_t(src->pub.bytes_in_buffer);
  r->position = unread <= r->position ? r->position - unread : 0;
  src->pub.bytes_in_buffer = 0;
  while (!r->error && r->end >= 4 && r->position <= r->end - 4) {
    const uint8_t* p = r->data + r->position;
    if (p[0] != 0xFF || p[1] < 0xE0 || p[1] > 0xEF) break;
    const uint32_t length = uint32_t(p[2]) << 8 | p[3];
    if (length + 2 > r->end - r->position) break;
    r->position += 2 + length;
  }
}

// Ramp of the deblocking filter: small steps pass, large ones are edges.
inline int ramp(int d, int m) {
  const int a = d < 0 ? -d : d;
  if (a < m) return d;
  if (a < 2 * m) return d < 0 ? -(2 * m - a) : 2 * m - a;
  return 0;
}

inline uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One pass: filters the vertical block edges of each row of `in` (rows of
// `inStride` bytes, `inRows` rows) and writes the rows transposed to `out`.
void deblockPass(const uint8_t* in, uint32_t inStride, uint32_t inRows, uint8_t* out, int m) {
  const uint32_t edges = inStride / 8;
  const uint32_t outStride = inRows;
  // Every group of 8 rows but the last; windows reach 7 bytes either side.
  for (uint32_t y = 0; y + 8 < inRows && y < (inRows / 8 - 1) * 8; ++y) {
    const uint8_t* row = in + size_t(y) * inStride;
    for (uint32_t e = 1; e < edges; ++e) {
      const uint32_t x = 8 * e;
      const uint8_t* a = row + x - 7;  // A0 … A13
      int flat = 0;
      for (int k = 3; k < 10; ++k) flat += a[k] == a[k + 1];
      uint8_t res[8];
      if (flat >= 6) {
        for (int k = 3; k <= 10; ++k)
          res[k - 3] = uint8_t((a[k - 3] + a[k - 2] + a[k - 1] + 2 * a[k] + a[k + 1] + a[k + 2] + a[k + 3] + 4) >> 3);
      } else {
        for (int k = 3; k <= 10; ++k) res[k - 3] = a[k];
        const int delta = ramp((3 * (a[7] - a[6]) + (a[5] - a[8]) + 4) >> 3, m);
        res[3] = clamp255(a[6] + delta);
        res[4] = clamp255(a[7] - delta);
      }
      for (int k = 0; k < 8; ++k) out[size_t(x - 4 + uint32_t(k)) * outStride + y] = res[k];
    }
  }
}

}  // namespace

uint32_t JpegByteReader::readBytes(uint8_t* out, uint32_t n) {
  if (error || position >= end) return 0;
  const uint32_t take = end - position < n ? end - position : n;
  std::memcpy(out, data + position, take);
  position += take;
  return take;
}

int32_t jpegBadHuffmanTableCode() { return -int32_t(JERR_BAD_HUFF_TABLE); }
int32_t jpegImageTooBigCode() { return -int32_t(JERR_IMAGE_TOO_BIG); }
int32_t jpegOutOfMemoryCode() { return -int32_t(JERR_OUT_OF_MEMORY); }

void deblockPlane(uint8_t* plane, uint8_t* work, uint32_t stride, uint32_t rows, uint32_t strength) {
  if (stride < 16 || rows < 16 || stride % 8 || rows % 8) return;
  const int m = int(strength / 4 < 127 ? strength / 4 : 127);
  // Pass 1 filters vertical edges into the transposed work plane; pass 2
  // filters what were horizontal edges and transposes back.
  deblockPass(plane, stride, rows, work, m);
  deblockPass(work, rows, stride, plane, m);
}

struct JpegDecoder::State {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  SourceManager src;
  bool created = false;
  bool headerRead = false;
  bool segment = false;
  uint16_t strength = 256;
  // Decode buffers, here so the error path frees them.
  uint8_t* planes = nullptr;
  uint8_t* work = nullptr;
  uint8_t* scanline = nullptr;
  bool reading = false;

  void freeBuffers() {
    std::free(planes);
    std::free(work);
    std::free(scanline);
    planes = work = scanline = nullptr;
  }
  // The first APP14 that carries the deblocking strength.
  void examineSegments() {
    segment = false;
    strength = 256;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
      if (m->marker != JPEG_APP0 + 14 || m->data_length < 9) continue;
      const JOCTET* d = m->data;
      if (std::memcmp(d, "Pryle", 5) != 0 || d[5] != 0 || d[6] != 0) continue;
      segment = true;
      strength = uint16_t(d[7] << 8 | d[8]);
      break;
    }
  }
};

JpegDecoder::JpegDecoder() : state_(new State) {
  State& s = *state_;
  std::memset(&s.cinfo, 0, sizeof s.cinfo);
  std::memset(&s.err, 0, sizeof s.err);
  std::memset(&s.src, 0, sizeof s.src);
}

JpegDecoder::~JpegDecoder() {
  if (state_->created) jpeg_destroy_decompress(&state_->cinfo);
  state_->freeBuffers();
}

void JpegDecoder::setSource(JpegByteReader* reader) {
  State& s = *state_;
  s.src.reader = reader;
  s.src.pub.next_input_byte = nullptr;
  s.src.pub.bytes_in_buffer = 0;
  s.src.offeredMarker = false;
}

bool JpegDecoder::open(JpegByteReader* reader, bool* abortOut) {
  State& s = *state_;
  *abortOut = false;
  if (s.created) jpeg_destroy_decompress(&s.cinfo);
  s.created = false;
  s.headerRead = false;
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = errorExit;
  s.err.pub.emit_message = emitMessage;
  s.err.pub.output_message = outputMessage;
  s.err.pub.format_message = formatMessage;
  s.err.pub.reset_error_mgr = resetErrorManager;
  s.err.pub.trace_level = 0;
  if (setjmp(s.err.jump)) {
    *abortOut = s.err.code == JERR_BAD_HUFF_TABLE;
    return false;
  }
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  s.src.pub.init_source = initSource;
  s.src.pub.fill_input_buffer = fillInputBuffer;
  s.src.pub.skip_input_data = skipInputData;
  s.src.pub.resync_to_restart = jpeg_resync_to_restart;
  s.src.pub.term_source = termSource;
  s.cinfo.src = &s.src.pub;
  setSource(reader);
  jpeg_save_markers(&s.cinfo, JPEG_APP0 + 14, 14);
  if (jpeg_read_header(&s.cinfo, FALSE) == JPEG_HEADER_OK) {
    s.headerRead = true;
    s.examineSegments();
  }
  return true;
}

bool JpegDecoder::readHeaderInto(ArgbImage* image) {
  State& s = *state_;
  if (!s.created) return false;
  if (setjmp(s.err.jump)) {
    jpeg_abort_decompress(&s.cinfo);
    s.headerRead = false;
    return false;
  }
  if (!s.headerRead) {
    jpeg_read_header(&s.cinfo, TRUE);
    s.headerRead = true;
    s.examineSegments();
  }
  image->width = s.cinfo.image_width;
  image->height = s.cinfo.image_height;
  return true;
}

uint32_t JpegDecoder::imageWidth() const { return state_->cinfo.image_width; }
uint32_t JpegDecoder::imageHeight() const { return state_->cinfo.image_height; }
bool JpegDecoder::hasDeblockingSegment() const { return state_->segment; }
uint16_t JpegDecoder::segmentStrength() const { return state_->strength; }

int32_t JpegDecoder::decodeInto(ArgbImage* image, bool* abortOut, uint16_t deblocking, int scale) {
  State& s = *state_;
  j_decompress_ptr c = &s.cinfo;
  *abortOut = false;
  if (!s.created) return jpegOutOfMemoryCode();
  if (scale != 1 && scale != 2 && scale != 4 && scale != 8) return -int32_t(JERR_NOTIMPL);
  s.reading = false;
  if (setjmp(s.err.jump)) {
    // A read error drops what was written; any error resets the library
    // for the next stream, keeping shared tables.
    if (s.reading) image->pixels.clear();
    s.freeBuffers();
    jpeg_abort_decompress(c);
    s.headerRead = false;
    return -int32_t(s.err.code);
  }
  // 1. The header (one read already stays in force) and the output scale.
  if (!s.headerRead) {
    jpeg_read_header(c, TRUE);
    s.headerRead = true;
    s.examineSegments();
  }
  c->scale_num = 8;
  c->scale_denom = 8 * unsigned(scale);
  // 2. Deblocking: the segment's strength scaled by the tag's value; only
  // for grey and YCbCr streams, which then skip the library's colour
  // conversion.
  const uint32_t segmentStrength = s.segment ? s.strength : 256;
  uint32_t strength = segmentStrength;
  if (deblocking != 0) {
    const uint32_t product = uint32_t(deblocking) * segmentStrength;
    strength = product >= 0xFFFF00u ? 0xFFFFu : product >> 8;
  }
  const bool deblock = (deblocking != 0 || (s.segment && s.strength != 0)) &&
                       (c->jpeg_color_space == JCS_GRAYSCALE || c->jpeg_color_space == JCS_YCbCr);
  if (deblock)
    c->out_color_space = c->jpeg_color_space;
  else if (c->out_color_space == JCS_RGB)
    c->out_color_space = JCS_EXT_BGRA;
  // 3. The output size: the side limit, and sizes no bitmap may have fail
  // here, before the library allocates for them.
  jpeg_calc_output_dimensions(c);
  const uint32_t w = c->output_width, h = c->output_height;
  if (w > kMaxSide || h > kMaxSide) ERREXIT1(c, JERR_IMAGE_TOO_BIG, kMaxSide);
  if (!imageSizeAllowed(w, h) ||
      (jpeg_has_multiple_scans(c) && !imageSizeAllowed(c->image_width, c->image_height)))
    ERREXIT1(c, JERR_OUT_OF_MEMORY, 0);
  jpeg_start_decompress(c);
  // 4. The pixels: allocated at the output size, or the image's own when
  // they match it.
  if (!image->holdsPixels()) {
    if (!image->allocate(w, h)) ERREXIT1(c, JERR_OUT_OF_MEMORY, 1);
  } else if (image->width != w || image->height != h) {
    ERREXIT1(c, JERR_OUT_OF_MEMORY, 2);
  }
  // 5. Buffers.
  const uint32_t comps = uint32_t(c->output_components);
  const uint32_t wp = (w + 31) & ~7u, hp = (h + 31) & ~7u;
  const uint64_t planeBytes = uint64_t(wp) * hp;
  const bool direct = !deblock && c->out_color_space == JCS_EXT_BGRA;
  if (deblock) {
    if (planeBytes * comps > uint64_t(INT32_MAX)) ERREXIT1(c, JERR_OUT_OF_MEMORY, 3);
    s.planes = static_cast<uint8_t*>(std::calloc(size_t(planeBytes * comps), 1));
    s.work = static_cast<uint8_t*>(std::calloc(size_t(planeBytes * comps), 1));
    if (!s.planes || !s.work) ERREXIT1(c, JERR_OUT_OF_MEMORY, 4);
  } else if (!direct) {
    s.scanline = static_cast<uint8_t*>(std::malloc(size_t(w) * comps));
    if (!s.scanline) ERREXIT1(c, JERR_OUT_OF_MEMORY, 5);
  }
  // 6. Scanlines.
  s.reading = true;
  uint32_t* pixels = image->pixels.data();
  while (c->output_scanline < h) {
    const uint32_t y = c->output_scanline;
    uint32_t* out = pixels + size_t(y) * w;
    if (direct) {
      // Whole row groups at a time: one row per call sends the library's
      // merged upsampling through its spare-row copy.
      JSAMPROW rows[32];
      const uint32_t n = std::min<uint32_t>(32, h - y);
      for (uint32_t i = 0; i < n; ++i) rows[i] = reinterpret_cast<JSAMPROW>(out + size_t(i) * w);
      jpeg_read_scanlines(c, rows, n);
      continue;
    }
    JSAMPROW row = deblock ? s.work : s.scanline;
    jpeg_read_scanlines(c, &row, 1);
    if (deblock) {
      for (uint32_t p = 0; p < comps; ++p) {
        uint8_t* dst = s.planes + size_t(p) * planeBytes + size_t(y + 8) * wp;
        const uint8_t* src = s.work + p;
        std::memset(dst, src[0], 8);
        for (uint32_t x = 0; x < w; ++x) dst[8 + x] = src[size_t(x) * comps];
        std::memset(dst + 8 + w, src[size_t(w - 1) * comps], wp - 8 - w);
      }
      continue;
    }
    const uint8_t* sl = s.scanline;
    if (c->out_color_space == JCS_GRAYSCALE) {
      for (uint32_t x = 0; x < w; ++x) out[x] = 0xFF000000u | sl[x] * 0x010101u;
    } else if (c->out_color_space == JCS_CMYK) {
      for (uint32_t x = 0; x < w; ++x, sl += 4) {
        const uint32_t cc = sl[0], m = sl[1], yy = sl[2], k = sl[3];
        const uint32_t red = (k * cc * 257 + 256) >> 16;
        const uint32_t green = (k * m + (k * m >> 8) + 1) >> 8;
        const uint32_t blue = (k * yy + (k * yy >> 8) + 1) >> 8;
        out[x] = 0xFF000000u | red << 16 | green << 8 | blue;
      }
    } else {
      std::memset(out, 0, size_t(w) * 4);
    }
  }
  // 7. The filter over padded planes, then the colour conversion.
  if (deblock) {
    const JQUANT_TBL* q0 = c->quant_tbl_ptrs[0];
    const JQUANT_TBL* q1 = c->quant_tbl_ptrs[1];
    uint32_t lumaSum = 0, chromaSum = 0;
    for (int i = 0; i < 64; ++i) {
      lumaSum += q0 ? q0->quantval[i] : 0;
      chromaSum += q1 ? q1->quantval[i] : 0;
    }
    const uint32_t luma = uint32_t(uint64_t(lumaSum) * strength >> 14);
    const uint32_t chroma = q1 ? uint32_t(uint64_t(chromaSum) * strength >> 14) : luma;
    for (uint32_t p = 0; p < comps; ++p) {
      uint8_t* plane = s.planes + size_t(p) * planeBytes;
      for (uint32_t y = 0; y < 8; ++y) std::memcpy(plane + size_t(y) * wp, plane + size_t(8) * wp, wp);
      for (uint32_t y = h + 8; y < hp; ++y) std::memcpy(plane + size_t(y) * wp, plane + size_t(h + 7) * wp, wp);
      deblockPlane(plane, s.work, wp, hp, p == 0 ? luma : chroma);
    }
    for (uint32_t y = 0; y < h; ++y) {
      uint32_t* out = pixels + size_t(y) * w;
      const size_t at = size_t(y + 8) * wp + 8;
      const uint8_t* Y = s.planes + at;
      if (comps == 1) {
        for (uint32_t x = 0; x < w; ++x) out[x] = 0xFF000000u | Y[x] * 0x010101u;
        continue;
      }
      const uint8_t* cb = s.planes + planeBytes + at;
      const uint8_t* cr = s.planes + 2 * planeBytes + at;
      for (uint32_t x = 0; x < w; ++x) {
        const int yy = Y[x], b = cb[x] - 128, r = cr[x] - 128;
        const int blue = yy + ((b * 116130) >> 16);
        const int red = yy + ((r * 91881) >> 16);
        const int green = yy - ((r * 46802 + b * 22554) >> 16);
        out[x] = 0xFF000000u | uint32_t(clamp255(red)) << 16 | uint32_t(clamp255(green)) << 8 | clamp255(blue);
      }
    }
  }
  // 8. Done: buffers freed, the library finished (which hands unread bytes
  // back to the reader).
  s.reading = false;
  s.freeBuffers();
  jpeg_finish_decompress(c);
  s.headerRead = false;
  return 0;
}

}  // namespace qz
