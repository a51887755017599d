/*
 * Reads H.263 picture headers, builds the shared dequantisation table and decodes pictures
 * macroblock by macroblock into two frame stores used in turn. A call to decodePicture parses the
 * header, picks the intra or the inter loop, and these pull codes from the one bit reader, turn
 * levels into coefficients through the table and hand them to the inverse transforms. Errors in
 * the bit stream stay in the reader while the loops return early, and decodePicture collects them
 * at the end. The frame stores change places only after a picture that decoded without error and
 * is not disposable, so a failed picture never becomes the reference. The dequantisation table
 * must be held by a user before decodePicture can succeed.
 */
#include "media/video/codecs/h263/internal/H263Engine.h"

#include <cstdlib>
#include <new>

#include "media/video/codecs/h263/H263Decoder.h"

namespace qz::media {

// ---- picture header

int32_t readH263PictureHeader(H263BitBuffer& b, H263PictureHeader& h) {
  // Seventeen bits, sixteen zeros and a one, must open the picture; the remaining length is tested
  // first so that a short buffer is refused before reading.
  if (b.remaining() <= 16 || b.readBits(17) != 1) return kH263InvalidData;
  // The version, 0 or 1, later decides which escape form readEscape expects.
  h.version = int32_t(b.readBits(5));
  if (h.version > 1) return kH263InvalidData;
  h.temporalReference = uint8_t(b.readBits(8));
  // Codes 0 and 1 carry explicit sizes of 8 or 16 bits a side, 2 to 6 pick a fixed size and 7 is
  // refused. Code 3, for example, reads entry 1: 176 x 144.
  const uint32_t sizeCode = b.readBits(3);
  static const int32_t kSizes[5][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
  switch (sizeCode) {
    case 0:
      h.width = int32_t(b.readBits(8));
      h.height = int32_t(b.readBits(8));
      break;
    case 1:
      h.width = int32_t(b.readBits(16));
      h.height = int32_t(b.readBits(16));
      break;
    case 7:
      return kH263InvalidData;
    default:
      h.width = kSizes[sizeCode - 2][0];
      h.height = kSizes[sizeCode - 2][1];
  }
  // Explicit sizes can be zero, which no frame store could hold.
  if (h.width == 0 || h.height == 0) return kH263InvalidData;
  // Rounds up to whole macroblocks: 120 becomes 128, while 144 stays 144.
  h.alignedWidth = (h.width + 15) & ~15;
  h.alignedHeight = (h.height + 15) & ~15;
  h.pictureType = int32_t(b.readBits(2));
  h.deblocking = b.readBits(1);
  // Five bits allow 0 here. Intra pictures lift it to 1 by clamping; inter pictures reject it at
  // the first coded macroblock without a quantiser change. The loop that follows skips extra
  // bytes, each announced by a 1 bit, and stops on a reader error.
  h.quantiser = int32_t(b.readBits(5));
  while (b.error == H263BitBuffer::kNone && b.readBits(1)) b.readBits(8);
  return b.takeError() ? kH263InvalidData : kH263Ok;
}

// ---- dequantisation table

namespace {
// Shared by all engines of the process; creation, counting and deletion happen under
// h263TableLock.
int16_t* gDequant = nullptr;
int32_t gDequantUsers = 0;
}  // namespace

void H263DequantTable::acquire() {
  std::lock_guard<std::mutex> hold(h263TableLock());
  if (!gDequant) {
    // Quantiser 0 is never looked up; its entries stay 0.
    gDequant = new (std::nothrow) int16_t[65536]();
    // A failed allocation is not counted as a user, and the next acquire tries again.
    if (!gDequant) return;
    for (int32_t q = 1; q < 32; q++) {
      // Row q is centred on q * 2048, so negative levels lie below that point. The range -1024 to
      // 1023 is that of the longest escape level, and the last row ends at 31 * 2048 + 1023 =
      // 64511, inside the 65536 entries.
      for (int32_t l = -1024; l < 1024; l++) {
        int32_t v = 0;
        if (l != 0) {
          // Even quantisers give one less, which keeps every magnitude odd before the clamp: q 5
          // with level 3 gives 5 * 7 = 35, q 4 with level -3 gives -(4 * 7 - 1) = -27.
          const int32_t m = q * (2 * std::abs(l) + 1) - ((q & 1) ? 0 : 1);
          v = l < 0 ? -m : m;
          v = v < -2048 ? -2048 : v > 2047 ? 2047 : v;
        }
        gDequant[q * 2048 + l] = int16_t(v);
      }
    }
  }
  gDequantUsers++;
}

void H263DequantTable::release() {
  std::lock_guard<std::mutex> hold(h263TableLock());
  if (gDequantUsers > 0 && --gDequantUsers == 0) {
    delete[] gDequant;
    gDequant = nullptr;
  }
}

const int16_t* H263DequantTable::table() { return gDequant; }

// ---- engine

namespace {

// Makes one plane with a border of kBorder samples on all sides. `allocation` is the pointer to
// free, `plane` the first visible sample inside it. The grey fill gives an inter picture something
// defined to predict from when no picture came before it.
bool allocatePlane(uint8_t*& allocation, uint8_t*& plane, int32_t width, int32_t height) {
  const int32_t stride = width + 2 * H263DecodeEngine::kBorder;
  const size_t bytes = size_t(stride) * size_t(height + 2 * H263DecodeEngine::kBorder);
  void* p = nullptr;
  if (posix_memalign(&p, 32, (bytes + 31) & ~size_t(31)) != 0) return false;
  allocation = static_cast<uint8_t*>(p);
  std::memset(allocation, 127, bytes);
  plane = allocation + size_t(H263DecodeEngine::kBorder) * size_t(stride) + H263DecodeEngine::kBorder;
  return true;
}

}  // namespace

int32_t H263DecodeEngine::create(int32_t width, int32_t height, H263DecodeEngine** out) {
  *out = nullptr;
  // A header can claim up to 65535 x 65535 samples: a frame store of some
  // 13 GB, set to grey at once. Pictures beyond 16 megapixels are refused.
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxSamples) return kH263CreateFailed;
  H263DecodeEngine* e = new (std::nothrow) H263DecodeEngine;
  if (!e) return kH263CreateFailed;
  // The destructor releases the code tables only if this pointer is set, so the failure path below
  // gives back no reference it never took.
  e->tables_ = acquireH263Tables();
  if (!e->tables_) {
    delete e;
    return kH263CreateFailed;
  }
  e->width_ = width;
  e->height_ = height;
  e->alignedWidth_ = (width + 15) & ~15;
  e->alignedHeight_ = (height + 15) & ~15;
  e->mbWidth_ = e->alignedWidth_ / 16;
  e->mbHeight_ = e->alignedHeight_ / 16;
  e->macroblocks_ = e->mbWidth_ * e->mbHeight_;
  e->lumaStride_ = e->alignedWidth_ + 2 * kBorder;
  e->chromaStride_ = e->alignedWidth_ / 2 + 2 * kBorder;
  // Once one allocation fails the later planes are not tried; destroy then frees whatever was
  // obtained.
  bool ok = true;
  for (H263Picture& p : e->pictures_) {
    ok = ok && allocatePlane(p.allocation[0], p.plane[0], e->alignedWidth_, e->alignedHeight_);
    ok = ok && allocatePlane(p.allocation[1], p.plane[1], e->alignedWidth_ / 2, e->alignedHeight_ / 2);
    ok = ok && allocatePlane(p.allocation[2], p.plane[2], e->alignedWidth_ / 2, e->alignedHeight_ / 2);
  }
  e->types_ = static_cast<uint16_t*>(std::calloc(size_t(e->macroblocks_), sizeof(uint16_t)));
  e->quantisers_ = static_cast<int32_t*>(std::calloc(size_t(e->macroblocks_), sizeof(int32_t)));
  // Eight values a macroblock: an x and y pair for each of its four luma blocks.
  e->vectors_ = static_cast<int32_t*>(std::calloc(size_t(e->macroblocks_) * 8, sizeof(int32_t)));
  // One macroblock of residual: 256 luma values in rows of 16, then 64 for Cb and 64 for Cr.
  e->residual_ = static_cast<int16_t*>(std::calloc(384, sizeof(int16_t)));
  if (!ok || !e->types_ || !e->quantisers_ || !e->vectors_ || !e->residual_) {
    destroy(e);
    return kH263CreateFailed;
  }
  *out = e;
  return kH263Ok;
}

H263DecodeEngine::~H263DecodeEngine() {
  for (H263Picture& p : pictures_)
    for (uint8_t* a : p.allocation) std::free(a);
  std::free(types_);
  std::free(quantisers_);
  std::free(vectors_);
  std::free(residual_);
  if (tables_) releaseH263Tables();
}

void H263DecodeEngine::destroy(H263DecodeEngine* e) { delete e; }

// Reads the header alone and needs no engine state. Each output may be null, and none is written
// when the header is refused.
int32_t H263DecodeEngine::parseHeader(const uint8_t* data, int32_t length, int32_t* type, int32_t* width,
                                      int32_t* height) {
  H263BitBuffer b;
  b.attach(data, data ? length : 0);
  H263PictureHeader h;
  const int32_t r = readH263PictureHeader(b, h);
  if (r) return r;
  if (type) *type = h.pictureType;
  if (width) *width = h.width;
  if (height) *height = h.height;
  return kH263Ok;
}

int32_t H263DecodeEngine::decodePicture(const uint8_t* data, int32_t length, const uint8_t** planes,
                                        int32_t* lumaStride, int32_t* chromaStride) {
  // Fetched anew for each picture, since the table goes away with its last user and may be rebuilt
  // elsewhere.
  dequant_ = H263DequantTable::table();
  if (!dequant_) return kH263InvalidData;
  if (!data || length < 0) length = 0;
  reader_.attach(data, length);
  H263PictureHeader h;
  if (readH263PictureHeader(reader_, h)) return kH263InvalidData;
  // The planes were sized at creation, so a picture of another size needs a new engine.
  if (h.width != width_ || h.height != height_) return kH263SizeChanged;
  // The reserved type has no picture data: decoding nothing and answering
  // success would show an older picture as this one and make it the reference.
  if (h.pictureType == kH263Reserved) return kH263InvalidData;

  // `current_` names the store to write; the other one holds the last picture that was not
  // disposable.
  H263Picture& cur = pictures_[current_];
  if (h.pictureType == kH263Intra) {
    decodeIntraPicture(h, cur);
  } else {
    H263Picture& ref = pictures_[current_ ^ 1];
    extendReferenceEdges(ref);
    // Skipped and intra macroblocks store no vectors, so this clearing is what makes them count as
    // zero when a neighbour's vector is predicted.
    std::memset(vectors_, 0, size_t(macroblocks_) * 8 * sizeof(int32_t));
    const int32_t r = decodeInterPicture(h, cur, ref);
    if (r) {
      reader_.takeError();
      return r;
    }
  }
  // Both loops end quietly when the bits run out or a code is bad; this is where such a picture is
  // turned into a failure, before the stores change places.
  if (const int32_t e = reader_.takeError()) return e;
  picturesDecoded_++;

  const H263Picture* output = &cur;
  if (deblockingMode_ == H263Decoder::kDeblockAlways ||
      (deblockingMode_ == H263Decoder::kDeblockFollowHeader && h.deblocking)) {
    // The filtered picture must not replace the reference, because later pictures predict from the
    // unfiltered samples. It therefore goes into the old reference's store, which the next picture
    // overwrites anyway. A disposable picture is filtered in place, as nothing predicts from it
    // and the old reference is still needed.
    H263Picture& dst = h.pictureType == kH263Disposable ? cur : pictures_[current_ ^ 1];
    deblockPicture(cur, dst);
    output = &dst;
  }
  for (int i = 0; i < 3; i++) planes[i] = output->plane[i];
  *lumaStride = lumaStride_;
  *chromaStride = chromaStride_;
  // A disposable picture leaves the index alone: the next picture writes over it and predicts from
  // the same reference as before. The planes handed out are the engine's own stores, which later
  // calls write into.
  if (h.pictureType != kH263Disposable) current_ ^= 1;
  return kH263Ok;
}

// ---- macroblock layer

namespace {
// Quantiser change by its two-bit code; 0 is not among the values because such macroblocks exist
// to change the quantiser.
constexpr int32_t kDquant[4] = {-1, -2, 1, 2};
inline int32_t clampQuantiser(int32_t q) { return q < 1 ? 1 : q > 31 ? 31 : q; }
}  // namespace

void H263DecodeEngine::decodeIntraPicture(const H263PictureHeader& h, H263Picture& cur) {
  H263BitBuffer& b = reader_;
  int32_t q = h.quantiser;
  for (int32_t mby = 0; mby < mbHeight_; mby++) {
    for (int32_t mbx = 0; mbx < mbWidth_; mbx++) {
      int32_t mcbpc = 8;
      // Value 8 is stuffing and carries no macroblock, so another code is read in its place.
      while (mcbpc == 8) {
        if (!decodeVlc(b, tables_->mcbpcIntra, mcbpc)) return;
      }
      int32_t cbpy;
      if (!decodeVlc(b, tables_->cbpy, cbpy)) return;
      // Bit 4 announces a quantiser change, bits 2 and 1 the AC coefficients of Cb and Cr. The new
      // quantiser stays in force for the macroblocks after this one.
      if (mcbpc & 4) q += kDquant[b.readBits(2)];
      q = clampQuantiser(q);
      if (b.error) return;
      uint8_t* y = cur.plane[0] + int64_t(mby) * 16 * lumaStride_ + mbx * 16;
      const int64_t c = int64_t(mby) * 8 * chromaStride_ + mbx * 8;
      // The pattern runs from its highest bit: 8 top left, 4 top right, 2 bottom left, 1 bottom
      // right. A clear bit still leaves a DC value to read, so all six calls are needed to stay in
      // step with the stream.
      decodeIntraBlock(cbpy & 8, h.version, q, y, lumaStride_);
      decodeIntraBlock(cbpy & 4, h.version, q, y + 8, lumaStride_);
      decodeIntraBlock(cbpy & 2, h.version, q, y + 8 * lumaStride_, lumaStride_);
      decodeIntraBlock(cbpy & 1, h.version, q, y + 8 * lumaStride_ + 8, lumaStride_);
      decodeIntraBlock(mcbpc & 2, h.version, q, cur.plane[1] + c, chromaStride_);
      decodeIntraBlock(mcbpc & 1, h.version, q, cur.plane[2] + c, chromaStride_);
      if (b.error) return;
      quantisers_[mby * mbWidth_ + mbx] = q;
    }
  }
}

int32_t H263DecodeEngine::decodeInterPicture(const H263PictureHeader& h, H263Picture& cur, const H263Picture& ref) {
  H263BitBuffer& b = reader_;
  int32_t q = h.quantiser;
  for (int32_t mby = 0; mby < mbHeight_; mby++) {
    for (int32_t mbx = 0; mbx < mbWidth_; mbx++) {
      const int32_t mb = mby * mbWidth_ + mbx;
      const int32_t x = mbx * 16, y = mby * 16;
      int32_t mcbpc;
      // A 1 bit means skipped. Value 20 is stuffing, after which a fresh skip bit precedes the
      // next code, so the whole loop repeats.
      for (;;) {
        if (b.readBits(1)) {
          mcbpc = -1;
          break;
        }
        if (b.error || !decodeVlc(b, tables_->mcbpcInter, mcbpc)) return 0;
        if (mcbpc != 20) break;
      }
      if (b.error) return 0;
      if (mcbpc < 0) {
        // Skipped: the co-located samples of the reference.
        types_[mb] = 0;
        for (int32_t r = 0; r < 16; r++)
          std::memcpy(cur.plane[0] + int64_t(y + r) * lumaStride_ + x, ref.plane[0] + int64_t(y + r) * lumaStride_ + x,
                      16);
        for (int p = 1; p < 3; p++)
          for (int32_t r = 0; r < 8; r++)
            std::memcpy(cur.plane[p] + int64_t(y / 2 + r) * chromaStride_ + x / 2,
                        ref.plane[p] + int64_t(y / 2 + r) * chromaStride_ + x / 2, 8);
        continue;
      }
      // The code packs the type above two chroma bits: 13 is type 3, intra, with coefficients for
      // Cr but not for Cb.
      const int32_t type = mcbpc >> 2, cbpc = mcbpc & 3;
      types_[mb] = uint16_t(type);
      int32_t cbpy;
      if (!decodeVlc(b, tables_->cbpy, cbpy)) return 0;
      if (type == 1 || type == 4) q = clampQuantiser(q + kDquant[b.readBits(2)]);
      if (b.error) return 0;
      if (q < 1 || q > 31 || type > 4) return kH263BadMacroblock;
      if (type <= 2) {
        decodeMotionVectors(mb, mbx, mby == 0, type == 2);
        if (b.error) return 0;
        // Inter macroblocks use the same code table with the pattern inverted: a decoded 15 means
        // that no luma block is coded.
        cbpy ^= 0xF;
        // Top left corners of the four blocks in the residual's rows of 16: 128 is eight rows
        // down, 136 eight samples further right.
        static const int32_t kLumaOffsets[4] = {0, 8, 128, 136};
        for (int i = 0; i < 4; i++)
          decodeInterBlock(cbpy & (8 >> i), h.version, q, residual_ + kLumaOffsets[i], 16);
        decodeInterBlock(cbpc & 2, h.version, q, residual_ + 256, 8);
        decodeInterBlock(cbpc & 1, h.version, q, residual_ + 320, 8);
        if (b.error) return 0;
        // Bits 0 to 3 of the mask are luma, bit 4 is Cr and bit 5 is Cb. Uncoded blocks keep stale
        // values in `residual_`, so the mask has to tell which ones count.
        predictInterMacroblock(mb, x, y, ref, cur, cbpy | (cbpc << 4));
      } else {
        uint8_t* yp = cur.plane[0] + int64_t(y) * lumaStride_ + x;
        const int64_t c = int64_t(y / 2) * chromaStride_ + x / 2;
        decodeIntraBlock(cbpy & 8, h.version, q, yp, lumaStride_);
        decodeIntraBlock(cbpy & 4, h.version, q, yp + 8, lumaStride_);
        decodeIntraBlock(cbpy & 2, h.version, q, yp + 8 * lumaStride_, lumaStride_);
        decodeIntraBlock(cbpy & 1, h.version, q, yp + 8 * lumaStride_ + 8, lumaStride_);
        decodeIntraBlock(cbpc & 2, h.version, q, cur.plane[1] + c, chromaStride_);
        decodeIntraBlock(cbpc & 1, h.version, q, cur.plane[2] + c, chromaStride_);
        if (b.error) return 0;
      }
      quantisers_[mb] = q;
    }
  }
  return 0;
}

void H263DecodeEngine::predictMotionVector(int32_t mb, int32_t mbx, int32_t block, bool firstRow, int32_t& px,
                                           int32_t& py) const {
  // Every macroblock keeps four vectors (one-vector ones the same four times),
  // so a neighbour's block is read the same way whatever its kind.
  const int32_t* v = vectors_;
  auto at = [&](int32_t m, int32_t blk, int32_t& x, int32_t& y) {
    x = v[m * 8 + blk * 2];
    y = v[m * 8 + blk * 2 + 1];
  };
  predictBlockVector(mb, mbx, mbWidth_, block, firstRow, at, px, py);
}

void H263DecodeEngine::decodeMotionVectors(int32_t mb, int32_t mbx, bool firstRow, bool fourVectors) {
  int32_t* v = vectors_ + mb * 8;
  // Brings the sum back to -32 to 31 half samples: a prediction of 30 plus a difference of 5 gives
  // 35, which becomes -29.
  auto wrap = [](int32_t c) { return c >= 32 ? c - 64 : c < -32 ? c + 64 : c; };
  const int32_t count = fourVectors ? 4 : 1;
  // Each vector is stored before the next block is handled, since the prediction of a later block
  // may read the earlier ones of the same macroblock.
  for (int32_t blk = 0; blk < count; blk++) {
    int32_t dx, dy;
    if (!decodeVlc(reader_, tables_->mvd, dx) || !decodeVlc(reader_, tables_->mvd, dy)) return;
    int32_t px, py;
    predictMotionVector(mb, mbx, blk, firstRow, px, py);
    v[blk * 2] = wrap(px + dx);
    v[blk * 2 + 1] = wrap(py + dy);
    if (!fourVectors)
      for (int32_t k = 1; k < 4; k++) v[k * 2] = v[0], v[k * 2 + 1] = v[1];
  }
}

namespace {

// The escape forms: 15 bits (version 0), or a form bit and 14 or 18 bits.
bool readEscape(H263BitBuffer& b, int32_t version, int32_t& last, int32_t& run, int32_t& level) {
  if (version == 0) {
    // One bit of last, six of run and eight of signed level: 17149 reads as last 1, run 2, level
    // -3.
    const uint32_t v = b.readBits(15);
    last = int32_t(v >> 14);
    run = int32_t((v >> 8) & 63);
    level = int32_t(int8_t(v & 0xFF));
  } else if (b.readBits(1) == 0) {
    const uint32_t v = b.readBits(14);
    last = int32_t(v >> 13);
    run = int32_t((v >> 7) & 63);
    // Sign extension of seven bits: 125 has bit 0x40 set and becomes -3.
    level = int32_t(v & 0x7F) - ((v & 0x40) ? 128 : 0);
  } else {
    const uint32_t v = b.readBits(18);
    last = int32_t(v >> 17);
    run = int32_t((v >> 11) & 63);
    level = int32_t(v & 0x7FF) - ((v & 0x400) ? 2048 : 0);
  }
  return b.error == H263BitBuffer::kNone;
}

// One coefficient, inline in the block loops: the common codes carry their sign in the tree's value.
[[gnu::always_inline]] inline bool coefficient(H263BitBuffer& b, const H263Tables& t, int32_t version, int32_t& last,
                                               int32_t& run, int32_t& level) {
  int32_t code;
  if (!decodeVlc(b, t.tcoef, code)) return false;
  if (code == H263Tables::kEscape) return readEscape(b, version, last, run, level);
  // Bit 0 is the sign and the rest the index; indices from 58 up end the block. Code 117 gives
  // index 58: last, with a negative level.
  const int32_t index = code >> 1;
  last = index > 57;
  run = t.run[index];
  level = (code & 1) ? -int32_t(t.level[index]) : t.level[index];
  return true;
}

}  // namespace

bool H263DecodeEngine::readTransformCoefficient(int32_t version, int32_t& last, int32_t& run, int32_t& level) {
  return coefficient(reader_, *tables_, version, last, run, level);
}

void H263DecodeEngine::decodeIntraBlock(bool coded, int32_t version, int32_t quantiser, uint8_t* dst,
                                        int32_t stride) {
  uint32_t dc = reader_.readBits(8);
  // The value 255 is the code for 128.
  if (dc == 255) dc = 128;
  if (reader_.error) return;
  if (!coded) {
    fillBlock(dst, stride, uint8_t(dc));
    return;
  }
  int32_t block[64] = {};
  // Scaled to the transform's units; DC does not go through the dequantisation table.
  block[0] = int32_t(dc) * 8;
  const int16_t* dq = dequant_ + quantiser * 2048;
  // Scanning starts at 1 because position 0 already holds the DC value.
  int32_t pos = 1, last = 0, run, level;
  bool inside = true;
  do {
    if (!coefficient(reader_, *tables_, version, last, run, level)) return;
    // The run counts the zeros before this coefficient. At position 60 a run of 5 leads to 65,
    // past the block, and the whole block is then dropped without touching `dst`.
    pos += run;
    if (pos > 63) {
      inside = false;
      break;
    }
    block[tables_->zigzag[pos]] = dq[level];
    pos++;
  } while (!last);
  if (!inside) {
    // The rest of the block's codes are still read, so that the next block starts in its place.
    while (!last) {
      if (!coefficient(reader_, *tables_, version, last, run, level)) return;
    }
    return;
  }
  inverseDctIntraStore(block, dst, stride);
}

void H263DecodeEngine::decodeInterBlock(bool coded, int32_t version, int32_t quantiser, int16_t* dst, int32_t stride) {
  // Leaves `dst` as it was; the caller passes the coded pattern on to the prediction for that
  // reason.
  if (!coded) return;
  int32_t block[64] = {};
  const int16_t* dq = dequant_ + quantiser * 2048;
  // Starts at 0, unlike intra blocks: DC arrives here as an ordinary coefficient.
  int32_t pos = 0, last = 0, run, level;
  do {
    if (!coefficient(reader_, *tables_, version, last, run, level)) return;
    pos += run;
    if (pos > 63) {
      // The remaining codes are consumed up to the last one so that the next block starts at its
      // own first bit.
      while (!last) {
        if (!coefficient(reader_, *tables_, version, last, run, level)) return;
      }
      // Nothing of the block is written: its prediction stands alone.
      for (int32_t r = 0; r < 8; r++) std::memset(dst + r * stride, 0, 8 * sizeof(int16_t));
      return;
    }
    block[tables_->zigzag[pos]] = dq[level];
    pos++;
  } while (!last);
  inverseDctToResidual(block, dst, stride);
}

}  // namespace qz::media
