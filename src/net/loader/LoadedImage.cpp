// Content sniffing, the SWF image of a compressed or uncompressed file, and
// the movie made around a loaded image.
#include "net/loader/LoadedImage.h"

#include "net/loading/WrappedContent.h"

#include <lzma.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/BitmapTagDecoder.h"
#include "vm/builtins/bytearray/InflateToLength.h"

namespace qz::loader {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool isSwfSignature(const uint8_t* b, size_t n) {
  return n >= 3 && b[1] == 'W' && b[2] == 'S' && (b[0] == 'F' || b[0] == 'C' || b[0] == 'Z');
}

// One pass over an LZMA body with a dictionary of `dictionary` bytes, as
// the classic format with the image's known size; `out` keeps its first
// `keep` bytes and gets what decodes after them.
lzma_ret decodeLzmaPass(const uint8_t* body, size_t size, uint32_t length, uint32_t dictionary, size_t keep,
                        std::vector<uint8_t>& out) {
  uint8_t header[13];
  header[0] = body[4];
  for (int i = 0; i < 4; ++i) header[1 + i] = uint8_t(dictionary >> (8 * i));
  uint64_t unpacked = uint64_t(length) - keep;
  for (int i = 0; i < 8; ++i) header[5 + i] = uint8_t(unpacked >> (8 * i));
  out.resize(keep);
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&z, UINT64_MAX) != LZMA_OK) return LZMA_PROG_ERROR;
  lzma_ret rc = LZMA_OK;
  z.next_in = header;
  z.avail_in = sizeof header;
  const uint8_t* rest = body + 9;
  size_t restSize = size - 9;
  bool headerDone = false;
  while (rc == LZMA_OK && out.size() < length) {
    if (z.avail_in == 0) {
      if (headerDone) break;  // the data ended early
      headerDone = true;
      z.next_in = rest;
      z.avail_in = restSize;
      if (restSize == 0) break;
    }
    size_t have = out.size();
    size_t step = std::min<size_t>(length - have, std::max<size_t>(have, size_t(1) << 16));
    out.resize(have + step);
    z.next_out = out.data() + have;
    z.avail_out = step;
    rc = lzma_code(&z, LZMA_RUN);
    out.resize(have + (step - z.avail_out));
  }
  lzma_end(&z);
  return rc;
}

// An LZMA body: the compressed length (u32), the 5 property bytes, then the
// raw stream, decoded with the image's known size.
bool inflateLzma(const uint8_t* body, size_t size, uint32_t length, std::vector<uint8_t>& out) {
  if (size < 9) return false;
  // The dictionary size in the properties is only a claim, and the decoder
  // allocates all of it up front: 18 bytes could ask for 4 GiB. No match
  // reaches further back than the output, so the image's length bounds what
  // is needed; the first pass takes a dictionary tied to the data at hand,
  // and a larger one (decoding again) only once the output has passed it
  // and a match reached beyond it. Memory then follows what the data gives.
  const size_t keep = out.size();
  const uint32_t claimed = readU32(body + 5);
  const uint64_t needed = std::max<uint64_t>(std::min<uint64_t>(claimed, uint64_t(length) - keep), LZMA_DICT_SIZE_MIN);
  uint64_t dictionary = std::clamp<uint64_t>(uint64_t(size) * 8, LZMA_DICT_SIZE_MIN, needed);
  lzma_ret rc = decodeLzmaPass(body, size, length, uint32_t(dictionary), keep, out);
  while (rc == LZMA_DATA_ERROR && dictionary < needed && out.size() - keep >= dictionary) {
    dictionary = std::min<uint64_t>(dictionary * 2, needed);
    rc = decodeLzmaPass(body, size, length, uint32_t(dictionary), keep, out);
  }
  return (rc == LZMA_OK || rc == LZMA_STREAM_END) && out.size() == length;
}

// The tag writer of the wrapped image movie: little-endian fields, bit
// fields most significant first, tags with long headers patched at the end.
class TagWriter {
 public:
  explicit TagWriter(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint32_t v) {
    flushBits();
    out_.push_back(uint8_t(v));
  }
  void u16(uint32_t v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void bytes(const uint8_t* p, size_t n) {
    flushBits();
    out_.insert(out_.end(), p, p + n);
  }
  void bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = uint8_t(acc_ << 1 | ((v >> i) & 1));
      if (++used_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
      }
    }
  }
  void flushBits() {
    if (used_ == 0) return;
    out_.push_back(uint8_t(acc_ << (8 - used_)));
    acc_ = 0;
    used_ = 0;
  }
  // A RECT whose fields are wide enough for the largest value (at least 15 bits).
  void rect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    int32_t largest = std::max({std::abs(xmin), std::abs(xmax), std::abs(ymin), std::abs(ymax)});
    int n = 0;
    while (n < 31 && (int64_t(1) << n) <= largest) ++n;
    n = std::max(n, 14) + 1;
    bits(uint32_t(n), 5);
    for (int32_t v : {xmin, xmax, ymin, ymax}) bits(uint32_t(v), n);
    flushBits();
  }
  void beginTag(uint32_t code, bool longHeader) {
    flushBits();
    code_ = code;
    long_ = longHeader;
    start_ = out_.size();
    u16(0);
    if (longHeader) u32(0);
  }
  void endTag() {
    flushBits();
    size_t body = out_.size() - start_ - (long_ ? 6 : 2);
    uint16_t head = uint16_t(code_ << 6 | (long_ ? 63 : uint32_t(body)));
    out_[start_] = uint8_t(head);
    out_[start_ + 1] = uint8_t(head >> 8);
    if (long_)
      for (int i = 0; i < 4; ++i) out_[start_ + 2 + size_t(i)] = uint8_t(body >> (8 * i));
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int used_ = 0;
  uint32_t code_ = 0;
  bool long_ = false;
  size_t start_ = 0;
};

}  // namespace

LoadedContentKind sniffContent(const uint8_t* b, size_t n, int32_t swfVersion) {
  if (!b) return LoadedContentKind::Undecided;
  if (isSwfSignature(b, n)) return LoadedContentKind::Swf;
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xD8) return LoadedContentKind::Jpeg;
  if (swfVersion < 8) return LoadedContentKind::Undecided;
  if (n >= 8 && std::memcmp(b, kPngSignature, 8) == 0) return LoadedContentKind::Png;
  if (isGifSignature(b, int32_t(std::min<size_t>(n, 64)))) return LoadedContentKind::Gif;
  if (isJpegXrSignature(b, int32_t(std::min<size_t>(n, 64)))) return LoadedContentKind::JpegXr;
  if (isZtfSignature(b, int32_t(std::min<size_t>(n, 64)))) return LoadedContentKind::Ztf;
  return LoadedContentKind::Undecided;
}

SwfImageStatus swfImageOf(const uint8_t* b, size_t n, std::vector<uint8_t>& image) {
  image.clear();
  if (!b || n < 8 || !isSwfSignature(b, n) || b[3] == 0) return SwfImageStatus::BadHeader;
  uint32_t length = readU32(b + 4);
  if (length <= 7 || length > kMaxSwfImage) return SwfImageStatus::BadHeader;
  if (b[0] == 'F') {
    // The body as far as the header's length reaches.
    image.assign(b, b + std::min<size_t>(n, length));
    return SwfImageStatus::Ok;
  }
  std::vector<uint8_t> out(b, b + 8);
  out[0] = 'F';
  // Trailing bytes after a zlib stream's end are ignored, as is a stream
  // that has not ended by the header's length. A stream that ends before
  // it gives an image shorter than its header, which plays as an
  // uncompressed file of that length would.
  bool ok = false;
  if (b[0] == 'C') {
    InflateResult r = inflateToLength(b + 8, n - 8, length, out, false);
    ok = r == InflateResult::Ok || r == InflateResult::EndedEarly;
  } else {
    ok = b[3] >= 13 && inflateLzma(b + 8, n - 8, length, out);
  }
  if (!ok) return SwfImageStatus::BadBody;
  image = std::move(out);
  return SwfImageStatus::Ok;
}

namespace {

// The image's size in twips, as the bitmap tag's decoder describes it;
// false when it cannot be read.
bool imageTwips(const uint8_t* bytes, size_t length, int32_t version, int32_t* w, int32_t* h) {
  if (!bytes || length == 0 || length > kMaxSwfImage - 64) return false;
  std::vector<uint8_t> probe(2 + length);
  std::memcpy(probe.data() + 2, bytes, length);
  BitmapTagOptions options;
  options.headerOnly = true;
  options.swfVersion = version;
  BitmapTagImage described = decodeBitmapTag(kDefineBitsJpeg2, probe.data(), uint32_t(probe.size()), options);
  if (described.type == BitmapImageType::kNone || described.width == 0 || described.height == 0 ||
      described.width > 0x3FFFFFF / 20 || described.height > 0x3FFFFFF / 20)
    return false;
  *w = int32_t(described.width) * 20;
  *h = int32_t(described.height) * 20;
  return true;
}

int bitsOf(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

bool wrapLegacyImage(const uint8_t* bytes, size_t length, int32_t version, std::vector<uint8_t>& swf) {
  swf.clear();
  version = std::clamp(version < 7 ? 6 : version, 6, 255);
  int32_t w = 0, h = 0;
  if (!imageTwips(bytes, length, version, &w, &h)) return false;
  SwfTagWriter out;
  for (uint8_t b : {uint8_t('F'), uint8_t('W'), uint8_t('S'), uint8_t(version)}) out.writeByte(b);
  out.writeU32(0);
  out.writeRect(0, w, 0, h);
  out.writeU16(0x0C00);  // 12 frames per second
  out.writeU16(1);
  // The image as it is (the bitmap decoder takes no end-and-start marker
  // pair in front of a JPEG).
  out.beginTag(21, true);
  out.writeU16(1);
  out.writeBytes(bytes, length);
  out.endTag();
  // A rectangle of the image's size filled with it.
  out.beginTag(2, true);
  out.writeU16(2);
  out.writeRect(0, w, 0, h);
  out.writeByte(2);
  for (uint16_t bitmap : {uint16_t(0xFFFF), uint16_t(1)}) {
    out.writeByte(version >= 8 ? 0x43 : 0x41);
    out.writeU16(bitmap);
    out.writeScale20Matrix();
  }
  out.writeByte(0);     // no line styles
  out.writeByte(0x20);  // two fill bits, no line bits
  out.writeBits(0, 1);  // a style change: fill style 1 and a move
  out.writeBits(0b00101, 5);
  const int moveBits = bitsOf(uint32_t(std::max(w, h))) + 1;
  out.writeBits(uint32_t(moveBits), 5);
  out.writeBits(uint32_t(w), moveBits);
  out.writeBits(uint32_t(h), moveBits);
  out.writeBits(2, 2);
  out.writeStraightEdge(-w, false);
  out.writeStraightEdge(-h, true);
  out.writeStraightEdge(w, false);
  out.writeStraightEdge(h, true);
  out.writeBits(0, 6);  // end of the shape
  out.flushBits();
  out.endTag();
  out.beginTag(26, false);  // PlaceObject2 of the shape at depth 1
  out.writeByte(2);
  out.writeU16(1);
  out.writeU16(2);
  out.endTag();
  out.beginTag(1, false);
  out.endTag();
  out.beginTag(0, false);
  out.endTag();
  out.patchU32(4, uint32_t(out.bytes().size()));
  swf = std::move(out.bytes());
  return true;
}

bool wrapImage(const uint8_t* bytes, size_t length, int32_t version, double deblocking, std::vector<uint8_t>& swf) {
  swf.clear();
  int32_t w = 0, h = 0;
  if (!imageTwips(bytes, length, version, &w, &h)) return false;
  TagWriter out(swf);
  swf.insert(swf.end(), {'F', 'W', 'S', uint8_t(std::clamp(version, 9, 255))});
  out.u32(0);
  out.rect(0, w, 0, h);
  out.u16(0x0C00);  // 12 frames per second
  out.u16(1);
  out.beginTag(69, true);  // FileAttributes: ActionScript 3
  out.u32(8);
  out.endTag();
  // DefineBitsJPEG4 without alpha data: the image ends where the alpha
  // data would start. A JPEG goes in as it is: the bitmap decoder takes no
  // end-and-start marker pair in front of it.
  out.beginTag(90, true);
  out.u16(1);
  out.u32(uint32_t(length + 2));
  double strength = std::isfinite(deblocking) ? std::clamp(deblocking, 0.0, 255.0) : 0.0;
  out.u16(uint32_t(std::lround(strength * 256)) & 0xFFFF);
  out.bytes(bytes, length);
  out.endTag();
  out.beginTag(85, false);  // the loaded bitmap at depth 1
  out.u16(1);
  out.u16(1);
  out.rect(0, w, 0, h);
  out.endTag();
  out.beginTag(1, false);
  out.endTag();
  out.beginTag(0, false);
  out.endTag();
  uint32_t total = uint32_t(swf.size());
  for (int i = 0; i < 4; ++i) swf[4 + size_t(i)] = uint8_t(total >> (8 * i));
  return true;
}

}  // namespace qz::loader
