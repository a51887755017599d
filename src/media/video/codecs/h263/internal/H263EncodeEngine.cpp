// The encoder's picture loop: I pictures macroblock by macroblock, P and
// disposable P pictures after a motion search (full samples in a window of
// 8 x 8 positions, then half samples from planes interpolated once per
// reference), the choice of one or four vectors or intra, an intra refresh
// that codes every macroblock intra once in 132 P pictures, and the
// similarity figure of the capture side.

#include "media/video/codecs/h263/internal/H263EncodeEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "media/video/codecs/h263/H263Decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qz::media {

namespace {

// Sums of absolute differences of 16 x 16 and 8 x 8 luma blocks; they stop
// once the sum reaches `bound` (the answer is then at least `bound`).
inline uint32_t sad16(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, uint32_t bound) {
  uint32_t sum = 0;
#if defined(__SSE2__)
  // The bound is tested once per four rows, so a result at or above it may be a partial sum. The
  // searches accept a candidate only when it is strictly below the bound, so a partial sum can
  // only be rejected.
  for (int r = 0; r < 16; r += 4) {
    __m128i acc = _mm_setzero_si128();
    for (int k = 0; k < 4; k++) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + int64_t(r + k) * aStride));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + int64_t(r + k) * bStride));
      acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
    }
    // _mm_sad_epu8 leaves one sum for the left eight columns and one for the right eight in
    // separate 64-bit halves. Both have to be added; after four rows each is at most 4 * 8 * 255 =
    // 8160.
    sum += uint32_t(_mm_cvtsi128_si32(acc)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
    if (sum >= bound) return sum;
  }
#else
  for (int r = 0; r < 16; r++) {
    const uint8_t* x = a + int64_t(r) * aStride;
    const uint8_t* y = b + int64_t(r) * bStride;
    for (int i = 0; i < 16; i++) sum += uint32_t(std::abs(int32_t(x[i]) - int32_t(y[i])));
    if ((r & 3) == 3 && sum >= bound) return sum;
  }
#endif
  return sum;
}

inline uint32_t sad8(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, uint32_t bound) {
  uint32_t sum = 0;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (int r = 0; r < 8; r++) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + int64_t(r) * aStride));
    const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + int64_t(r) * bStride));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(x, y));
    // The only early exit is at half the block. The accumulator is not cleared here, so the value
    // read after the loop covers all eight rows.
    if (r == 3) {
      sum = uint32_t(_mm_cvtsi128_si32(acc));
      if (sum >= bound) return sum;
    }
  }
  sum = uint32_t(_mm_cvtsi128_si32(acc));
#else
  for (int r = 0; r < 8; r++) {
    const uint8_t* x = a + int64_t(r) * aStride;
    const uint8_t* y = b + int64_t(r) * bStride;
    for (int i = 0; i < 8; i++) sum += uint32_t(std::abs(int32_t(x[i]) - int32_t(y[i])));
    if (r == 3 && sum >= bound) return sum;
  }
#endif
  return sum;
}

// Replicates the edge samples of a `width` x `height` plane into a border of `border`.
void padPlane(uint8_t* plane, int32_t width, int32_t height, int32_t stride, int32_t border) {
  // The left and right borders are filled first, because the rows copied above and below the plane
  // include those borders. That order gives each corner of the border the value of the nearest
  // corner sample.
  for (int32_t r = 0; r < height; r++) {
    uint8_t* row = plane + int64_t(r) * stride;
    std::memset(row - border, row[0], size_t(border));
    std::memset(row + width, row[width - 1], size_t(border));
  }
  const uint8_t* first = plane - border;
  const uint8_t* last = plane + int64_t(height - 1) * stride - border;
  for (int32_t r = 1; r <= border; r++) {
    std::memcpy(plane - int64_t(r) * stride - border, first, size_t(width + 2 * border));
    std::memcpy(plane + int64_t(height - 1 + r) * stride - border, last, size_t(width + 2 * border));
  }
}

// An 8 x 8 block predicted by a half-sample vector with the decoder's rounding.
void predictBlock8(const uint8_t* ref, int32_t stride, int32_t vx, int32_t vy, uint8_t* dst) {
  // The arithmetic shift rounds down for negative vectors too, and the low bit adds the half step:
  // vx = -3 starts at column -2 with hx = 1, which is position -1.5.
  const uint8_t* s = ref + int64_t(vy >> 1) * stride + (vx >> 1);
  const int hx = vx & 1, hy = vy & 1;
  for (int r = 0; r < 8; r++, s += stride, dst += stride) {
    // The next row, and likewise column i + 1, is used only when the vector has a half step in
    // that direction; whole-sample vectors read exactly 8 x 8 samples.
    const uint8_t* s1 = s + stride;
    if (!hx && !hy)
      std::memcpy(dst, s, 8);
    else if (hx && !hy)
      for (int i = 0; i < 8; i++) dst[i] = uint8_t((s[i] + s[i + 1] + 1) >> 1);
    else if (!hx)
      for (int i = 0; i < 8; i++) dst[i] = uint8_t((s[i] + s1[i] + 1) >> 1);
    else
      for (int i = 0; i < 8; i++) dst[i] = uint8_t((s[i] + s[i + 1] + s1[i] + s1[i + 1] + 2) >> 2);
  }
}

// Index into the luma planes in the order prepareReference fills them: 0 full samples, 1 half step
// across, 2 half step down, 3 both. The low bit is also right for negative vectors, as -3 & 1 is
// 1.
inline int32_t planeOf(int32_t vx, int32_t vy) { return (vx & 1) | ((vy & 1) << 1); }

// Gives 32-byte aligned memory that is released with std::free. The size is rounded up to a
// multiple of 32, so 100 bytes become 128; on failure p is left as it was.
bool allocate(uint8_t*& p, int64_t bytes) {
  void* q = nullptr;
  if (posix_memalign(&q, 32, size_t((bytes + 31) & ~int64_t(31))) != 0) return false;
  p = static_cast<uint8_t*>(q);
  // Zeros: a stream that wrongly starts with a P picture still codes the same every run.
  std::memset(p, 0, size_t(bytes));
  return true;
}

}  // namespace

// On success the caller owns the engine and gives it back through destroy. On any failure *out
// stays null and whatever was already acquired is released here.
int32_t H263EncodeEngine::create(int32_t width, int32_t height, H263EncodeEngine** out) {
  *out = nullptr;
  // The product is formed in 64 bits, since 65535 * 65535 would overflow an int32_t before it
  // could be compared with the limit.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || int64_t(width) * height > kMaxSamples)
    return kH263CreateFailed;
  H263EncodeEngine* e = new (std::nothrow) H263EncodeEngine;
  if (!e) return kH263CreateFailed;
  H263PictureInfo& i = e->info_;
  i.width = width;
  i.height = height;
  // Sizes are rounded up to whole macroblocks: a width of 180 becomes 192, which is 12 columns.
  // The source planes are read with this aligned width as their stride, so the caller has to
  // supply rows that long.
  i.alignedWidth = (width + 15) & ~15;
  i.alignedHeight = (height + 15) & ~15;
  i.macroblockColumns = i.alignedWidth / 16;
  i.macroblockRows = i.alignedHeight / 16;
  i.macroblockCount = i.macroblockColumns * i.macroblockRows;
  // Fifteen luma rows, and seven chroma rows below: for an aligned width of 176 that is 2640 and
  // 616. A pointer that has moved across one row of macroblocks needs this much more to reach the
  // next one.
  i.lumaRowAdvance = 15 * i.alignedWidth;
  i.chromaRowAdvance = 7 * i.alignedWidth / 2;
  H263EncoderGeometry& g = e->geometry_;
  g.lumaStride = i.alignedWidth + 2 * H263EncoderGeometry::kLumaBorder;
  g.chromaStride = i.alignedWidth / 2 + 2 * H263EncoderGeometry::kChromaBorder;
  g.lumaPlaneSize = int64_t(g.lumaStride) * (i.alignedHeight + 2 * H263EncoderGeometry::kLumaBorder);
  g.chromaPlaneSize = int64_t(g.chromaStride) * (i.alignedHeight / 2 + 2 * H263EncoderGeometry::kChromaBorder);
  // Distance from the start of an allocated plane to picture sample (0, 0): the full border rows
  // above it, then the left border. Subtracting it from a plane pointer leads back to the start of
  // the padded area.
  g.lumaOffset = int64_t(H263EncoderGeometry::kLumaBorder) * g.lumaStride + H263EncoderGeometry::kLumaBorder;
  g.chromaOffset = int64_t(H263EncoderGeometry::kChromaBorder) * g.chromaStride + H263EncoderGeometry::kChromaBorder;
  bool ok = true;
  for (H263Reconstruction& r : e->recon_) {
    // The four luma planes share one allocation and lie lumaPlaneSize apart, so only lumaBlock,
    // cbBlock and crBlock may be freed, not the pointers derived from them.
    ok = ok && allocate(r.lumaBlock, 4 * g.lumaPlaneSize) && allocate(r.cbBlock, g.chromaPlaneSize) &&
         allocate(r.crBlock, g.chromaPlaneSize);
    if (!ok) break;
    for (int k = 0; k < 4; k++) r.luma[k] = r.lumaBlock + k * g.lumaPlaneSize + g.lumaOffset;
    r.cb = r.cbBlock + g.chromaOffset;
    r.cr = r.crBlock + g.chromaOffset;
  }
  const size_t n = size_t(i.macroblockCount);
  // Zeroed refresh counters matter: randomiseRefresh treats zero as not yet spread and leaves
  // other values alone.
  e->refresh_ = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  e->motion_ = static_cast<H263MotionRecord*>(std::calloc(n, sizeof(H263MotionRecord)));
  e->modes_ = static_cast<int16_t*>(std::calloc(n, sizeof(int16_t)));
  e->sad0_ = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
  e->coding_.tables = acquireH263Tables();
  e->coding_.codes = acquireEncoderCodeTables();
  // Set before the combined check below, so that a failed create also hands back through the
  // destructor whichever of the two tables it did get.
  e->holdsTables_ = true;
  if (!ok || !e->refresh_ || !e->motion_ || !e->modes_ || !e->sad0_ || !e->coding_.tables || !e->coding_.codes) {
    destroy(e);
    return kH263CreateFailed;
  }
  // The index is built only once the tables are known to exist. coding_ then points at a member of
  // this same object, so a copied or moved engine would still refer to the old one.
  buildCoefficientIndex(*e->coding_.tables, e->index_);
  e->coding_.index = &e->index_;
  *out = e;
  return kH263Ok;
}

H263EncodeEngine::~H263EncodeEngine() {
  for (H263Reconstruction& r : recon_) {
    std::free(r.lumaBlock);
    std::free(r.cbBlock);
    std::free(r.crBlock);
  }
  std::free(refresh_);
  std::free(motion_);
  std::free(modes_);
  std::free(sad0_);
  // Each table set is released only if its pointer was obtained, which keeps acquire and release
  // calls paired even after a partly failed create.
  if (holdsTables_) {
    if (coding_.tables) releaseH263Tables();
    if (coding_.codes) releaseEncoderCodeTables();
  }
}

void H263EncodeEngine::destroy(H263EncodeEngine* e) { delete e; }

// The cap falls linearly with quality, in integer arithmetic: quality 0 gives 3050 / 100 + 1 = 31,
// quality 50 gives 1550 / 100 + 1 = 16 and quality 100 gives 50 / 100 + 1 = 1.
void H263EncodeEngine::setCap(int64_t enabled, int32_t quality) {
  capEnabled_ = enabled;
  capQuality_ = quality;
  // Without the cap the quantiser is not capped: an earlier cap would
  // otherwise outlive the option that set it.
  rate_.setMaxQuantiser(enabled ? (3050 - 30 * quality) / 100 + 1 : 31);
}

// With the largest possible bound the sum is in practice never cut short, so the result is the
// exact difference at the zero vector, at most 256 * 255 = 65280.
uint32_t H263EncodeEngine::zeroSad(const uint8_t* source, const uint8_t* reference) const {
  return sad16(source, info_.alignedWidth, reference, geometry_.lumaStride, UINT32_MAX);
}

// Gives macroblocks whose counter is zero a random starting point, so that their forced intra
// coding falls in different pictures. Counters already running keep their place, otherwise a
// macroblock could be put off again and again.
void H263EncodeEngine::randomiseRefresh() {
  for (int32_t m = 0; m < info_.macroblockCount; m++) {
    if (refresh_[m]) continue;
    const double r = double(random_() - std::minstd_rand::min()) / double(std::minstd_rand::max());
    // r lies in 0 up to just below 1, so rounding can produce kRefreshPeriod itself; the modulo
    // folds that to 0 and keeps counters within 0 to kRefreshPeriod - 1, as the equality test in
    // estimateMotion requires.
    refresh_[m] = int32_t(r * kRefreshPeriod + 0.5) % kRefreshPeriod;
  }
}

// Codes one picture. *length is the output capacity in bytes on entry and the number of bytes
// written on return; similarity and pictureType may be null. recon_[current_] receives the new
// picture and the other buffer is the reference for P pictures.
int32_t H263EncodeEngine::encodePicture(const H263InputPlanes& input, bool key, uint32_t bytesPerPicture,
                                        int32_t quality, uint8_t* output, int32_t* length, int32_t* similarity,
                                        double framesPerSecond, int32_t* pictureType) {
  coding_.quant = H263QuantTable::table();
  coding_.dequant = H263DequantTable::table();
  if (!coding_.quant || !coding_.dequant || !input.y || !input.cb || !input.cr || !length) return kH263NoEngine;
  writer_.attachForWriting(output, output && *length > 0 ? *length : 0);
  // Bytes to bits, saturating at UINT32_MAX where the multiplication by 8 would wrap to a small
  // budget.
  const uint32_t budget = bytesPerPicture > UINT32_MAX / 8 ? UINT32_MAX : bytesPerPicture * 8;
  rate_.configure(budget, info_.macroblockCount, quality, intraQuantiserRule_);
  // A skipped picture is a success with length 0. It returns before the temporal reference, the
  // disposable counter and the buffers are touched, and pictureType and similarity are not
  // written.
  if (capEnabled_ && rate_.shouldSkipPicture()) {
    *length = 0;
    return kH263Ok;
  }
  info_.temporalReference = (info_.temporalReference + 1) & 255;
  H263Reconstruction& cur = recon_[current_];
  bool disposable = false;
  int32_t r;
  const int32_t mbs = info_.macroblockCount;
  if (key) {
    disposableCounter_ = 0;
    // This has to run before encodeIntraPicture, which overwrites cur; the source is compared with
    // what that buffer still holds. Before the first coded picture there is nothing to compare,
    // and *similarity stays unchanged.
    if (similarity && picturesEncoded_ > 0) {
      uint32_t d = 0;
      for (int32_t m = 0; m < mbs; m++) {
        const int32_t x = (m % info_.macroblockColumns) * 16, y = (m / info_.macroblockColumns) * 16;
        // The worst macroblock decides, not the average, so a change confined to one small area
        // still lowers the figure.
        d = std::max(d, zeroSad(input.y + int64_t(y) * info_.alignedWidth + x,
                                cur.luma[0] + int64_t(y) * geometry_.lumaStride + x));
      }
      // 65280 is the largest possible 16 x 16 sum, so e runs from 100 for identical blocks down to
      // 0. For d = 32640, e is 50; at 10 pictures per second or fewer f is 1500 * 0.14 / 10 + 50 =
      // 71, at 30 it is 57.
      const int32_t e = int32_t((1.0 - double(d) / 65280.0) * 100.0);
      const double f = (3000.0 - 30.0 * e) * 0.14 / std::max(framesPerSecond, 10.0) + e;
      *similarity = int32_t(std::clamp(f, 0.0, 100.0));
    }
    info_.pictureType = kH263Intra;
    r = encodeIntraPicture(input, cur);
    randomiseRefresh();
  } else {
    // disposableRun_ disposable pictures are followed by one ordinary P picture: a run of 2 gives
    // disposable, disposable, P, and a run of 0 gives P pictures only. A key picture restarts the
    // run.
    disposable = disposableCounter_ < disposableRun_;
    info_.pictureType = disposable ? kH263Disposable : kH263Inter;
    disposableCounter_ = disposable ? disposableCounter_ + 1 : 0;
    H263Reconstruction& ref = recon_[current_ ^ 1];
    // Must precede the search, which reads the borders and half-sample planes. With zeroMotion_
    // the vectors all stay zero and luma prediction needs only the full samples inside the
    // picture, so the work is left out.
    if (!zeroMotion_) prepareReference(ref);
    estimateMotion(input, ref);
    r = encodeInterPicture(input, cur, ref);
    // Macroblocks chosen as intra had their counters reset together and would expire together, so
    // above 30 percent they are spread again. With 396 macroblocks, 119 intra trigger this (1190 >
    // 1188) and 118 do not.
    if (!r && intraCount_ * 10 > mbs * 3) randomiseRefresh();
    if (!r && similarity) {
      // sad0_ was filled by estimateMotion for each macroblock, including those forced to intra,
      // so no second pass over the samples is needed.
      uint32_t d = 0;
      for (int32_t m = 0; m < mbs; m++) d = std::max(d, sad0_[m]);
      // The divisor is 219 * 256, less than the largest possible sum of 65280, so e can become
      // negative here and the clamp below is needed.
      const int32_t e = int32_t((1.0 - double(d) / 56064.0) * 100.0);
      const double f = (3000.0 - 30.0 * e) * 0.14 / std::max(framesPerSecond, 10.0) + e;
      *similarity = int32_t(std::clamp(f, 0.0, 100.0));
    }
  }
  // The block and header functions do not report everything themselves; an error recorded in the
  // writer also fails the picture and sets the length to 0.
  if (!r) r = writer_.error;
  if (r) {
    *length = 0;
    return r;
  }
  if (pictureType) *pictureType = info_.pictureType;
  picturesEncoded_++;
  lastCoded_ = current_;
  // A disposable picture is never used as reference: without the flip its buffer is overwritten by
  // the next picture and the reference stays in place. A failed picture returns earlier, so it
  // does not become the reference either.
  if (!disposable) current_ ^= 1;
  *length = (writer_.bitCount + 7) / 8;
  return kH263Ok;
}

int32_t H263EncodeEngine::encodeIntraPicture(const H263InputPlanes& in, H263Reconstruction& cur) {
  // The rate control has to start first, because the picture header carries the quantiser it
  // picks.
  rate_.startPicture(&writer_, false);
  writePictureHeader(info_, writer_, rate_.currentQuantiser());
  const int32_t aw = info_.alignedWidth, cw = aw / 2;
  const int32_t ls = geometry_.lumaStride, cs = geometry_.chromaStride;
  const int32_t sourceStrides[6] = {aw, aw, aw, aw, cw, cw};
  const int32_t strides[6] = {ls, ls, ls, ls, cs, cs};
  intraCount_ = info_.macroblockCount;
  skippedCount_ = 0;
  for (int32_t row = 0; row < info_.macroblockRows; row++) {
    for (int32_t col = 0; col < info_.macroblockColumns; col++) {
      const int32_t mb = row * info_.macroblockColumns + col;
      const int32_t x = col * 16, y = row * 16;
      modes_[mb] = kModeIntra;
      int32_t mode = kModeIntra;
      rate_.beforeMacroblock(mode);
      const uint8_t* sy = in.y + int64_t(y) * aw + x;
      uint8_t* ry = cur.luma[0] + int64_t(y) * ls + x;
      // Block order is that of the bitstream: four luma blocks from top left to bottom right, then
      // Cb and Cr. Source and reconstruction need separate strides, since only the reconstruction
      // has borders.
      const uint8_t* source[6] = {sy, sy + 8, sy + 8 * aw, sy + 8 * aw + 8, in.cb + int64_t(y / 2) * cw + x / 2,
                                  in.cr + int64_t(y / 2) * cw + x / 2};
      uint8_t* const recon[6] = {ry, ry + 8, ry + 8 * ls, ry + 8 * ls + 8, cur.cb + int64_t(y / 2) * cs + x / 2,
                                 cur.cr + int64_t(y / 2) * cs + x / 2};
      if (const int32_t r =
              encodeIntraMacroblock(coding_, mode, source, recon, sourceStrides, strides, rate_, false, writer_))
        return r;
      rate_.afterMacroblock();
    }
    rate_.endRow();
  }
  writer_.alignToByte();
  rate_.endPicture();
  return kH263Ok;
}

void H263EncodeEngine::prepareReference(H263Reconstruction& ref) {
  const int32_t aw = info_.alignedWidth, ah = info_.alignedHeight;
  const int32_t ls = geometry_.lumaStride;
  // Padding comes before interpolation, because the half-sample planes are computed from the
  // border samples as well.
  padPlane(ref.luma[0], aw, ah, ls, H263EncoderGeometry::kLumaBorder);
  padPlane(ref.cb, aw / 2, ah / 2, geometry_.chromaStride, H263EncoderGeometry::kChromaBorder);
  padPlane(ref.cr, aw / 2, ah / 2, geometry_.chromaStride, H263EncoderGeometry::kChromaBorder);
  // The half-sample planes over the whole padded area (the last column and
  // row, which no vector reaches, copy the full samples).
  const int32_t w = ls, h = ah + 2 * H263EncoderGeometry::kLumaBorder;
  const uint8_t* full = ref.luma[0] - geometry_.lumaOffset;
  uint8_t* hp = ref.luma[1] - geometry_.lumaOffset;
  uint8_t* vp = ref.luma[2] - geometry_.lumaOffset;
  uint8_t* hvp = ref.luma[3] - geometry_.lumaOffset;
  for (int32_t r = 0; r < h; r++) {
    const uint8_t* s = full + int64_t(r) * w;
    // The bottom row of the padded area stands in for its own successor, so nothing past the plane
    // is read.
    const uint8_t* s1 = r + 1 < h ? s + w : s;
    uint8_t* ho = hp + int64_t(r) * w;
    uint8_t* vo = vp + int64_t(r) * w;
    uint8_t* hvo = hvp + int64_t(r) * w;
    for (int32_t i = 0; i < w - 1; i++) {
      // Entry i holds the value halfway between samples i and i + 1, which is why a vector is
      // looked up at its rounded-down position. The rounding matches predictBlock8.
      ho[i] = uint8_t((s[i] + s[i + 1] + 1) >> 1);
      vo[i] = uint8_t((s[i] + s1[i] + 1) >> 1);
      hvo[i] = uint8_t((s[i] + s[i + 1] + s1[i] + s1[i + 1] + 2) >> 2);
    }
    ho[w - 1] = s[w - 1];
    vo[w - 1] = uint8_t((s[w - 1] + s1[w - 1] + 1) >> 1);
    hvo[w - 1] = vo[w - 1];
  }
}

void H263EncodeEngine::estimateMotion(const H263InputPlanes& in, const H263Reconstruction& ref) {
  const int32_t aw = info_.alignedWidth, ah = info_.alignedHeight;
  const int32_t ls = geometry_.lumaStride;
  for (int32_t row = 0; row < info_.macroblockRows; row++) {
    for (int32_t col = 0; col < info_.macroblockColumns; col++) {
      const int32_t mb = row * info_.macroblockColumns + col;
      const int32_t x = col * 16, y = row * 16;
      const uint8_t* src = in.y + int64_t(y) * aw + x;
      const uint8_t* refAt = ref.luma[0] + int64_t(y) * ls + x;
      H263MotionRecord& rec = motion_[mb];
      // Vectors are in half samples: v[0] and v[1] for the whole macroblock, then a pair for each
      // of the four blocks. Macroblocks that end up intra keep zeros, and writeMotionVectors is
      // later handed the whole array.
      std::memset(&rec, 0, sizeof rec);
      sad0_[mb] = zeroSad(src, refAt);
      // The counter advances once per P or disposable picture. Starting from 0 it reads 131 in the
      // 132nd picture, which forces intra and skips the search.
      if (refresh_[mb]++ == kRefreshPeriod - 1) {
        refresh_[mb] = 0;
        modes_[mb] = kModeIntra;
        continue;
      }
      const int64_t sad0 = sad0_[mb];
      // Signed and 64 bits wide because it may drop below zero: a sad0 of 80 gives -20. The best
      // <= 0 tests then end the search, and keep a negative value from being cast to a huge
      // unsigned bound.
      int64_t best = sad0 - 100;
      int32_t mode = kModeInter;
      int64_t fourSum = 0;
      if (!zeroMotion_) {
        // Full samples: the zero vector must be beaten by more than 100.
        int32_t bdx = 0, bdy = 0;
        auto inLimits = [&](int32_t dx, int32_t dy) {
          return x + dx >= -8 && x + dx <= aw - 8 && y + dy >= -8 && y + dy <= ah - 8;
        };
        for (int32_t dy = -4; dy <= 3; dy++) {
          for (int32_t dx = -4; dx <= 3; dx++) {
            if ((!dx && !dy) || !inLimits(dx, dy) || best <= 0) continue;
            const uint32_t s = sad16(src, aw, refAt + int64_t(dy) * ls + dx, ls, uint32_t(best));
            // Strictly less, so among equal candidates the first in scan order wins.
            if (s < best) best = s, bdx = dx, bdy = dy;
          }
        }
        // Half samples around the best full-sample position.
        int32_t vx = 2 * bdx, vy = 2 * bdy;
        for (int32_t hy = -1; hy <= 1; hy++) {
          for (int32_t hx = -1; hx <= 1; hx++) {
            if (!hx && !hy) continue;
            const int32_t nx = bdx + hx, ny = bdy + hy;
            // The full-sample neighbour in the direction of the half step must itself be in the
            // window. From bdx = 3 no step to the right is tried, so vector components stay within
            // -8 to 6 half samples.
            if (nx < -4 || nx > 3 || ny < -4 || ny > 3 || !inLimits(nx, ny) || best <= 0) continue;
            const int32_t cx = 2 * bdx + hx, cy = 2 * bdy + hy;
            // For cx = -3 this selects plane 1 at column x - 2, whose entry averages x - 2 and x -
            // 1, the position x - 1.5.
            const uint8_t* p = ref.luma[planeOf(cx, cy)] + int64_t(y + (cy >> 1)) * ls + x + (cx >> 1);
            const uint32_t s = sad16(src, aw, p, ls, uint32_t(best));
            if (s < best) best = s, vx = cx, vy = cy;
          }
        }
        rec.v[0] = vx;
        rec.v[1] = vy;
        // Four vectors, each from a 2 x 2 window of full samples up and left of its block.
        for (int32_t b = 0; b < 4; b++) {
          const int32_t bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
          const uint8_t* bsrc = in.y + int64_t(by) * aw + bx;
          const uint8_t* bref = ref.luma[0] + int64_t(by) * ls + bx;
          // The block search starts without a bonus for the zero vector, and its window lies
          // around the block's own position, not around the macroblock vector found above. Offset
          // (0, 0) is always allowed, so bbest always receives a real sum.
          uint32_t bbest = UINT32_MAX;
          int32_t ox = 0, oy = 0;
          for (int32_t dy = -1; dy <= 0; dy++)
            for (int32_t dx = -1; dx <= 0; dx++) {
              if (bx + dx < -8 || bx + dx > aw - 8 || by + dy < -8 || by + dy > ah - 8) continue;
              const uint32_t s = sad8(bsrc, aw, bref + int64_t(dy) * ls + dx, ls, bbest);
              if (s < bbest) bbest = s, ox = dx, oy = dy;
            }
          int32_t bvx = 2 * ox, bvy = 2 * oy;
          for (int32_t hy = -1; hy <= 1; hy++)
            for (int32_t hx = -1; hx <= 1; hx++) {
              if (!hx && !hy) continue;
              const int32_t nx = ox + hx, ny = oy + hy;
              // Keeps the half steps inside the same window, so block vector components can only
              // be -2, -1 or 0 half samples.
              if (nx < -1 || nx > 0 || ny < -1 || ny > 0) continue;
              const int32_t cx = 2 * ox + hx, cy = 2 * oy + hy;
              const uint8_t* p = ref.luma[planeOf(cx, cy)] + int64_t(by + (cy >> 1)) * ls + bx + (cx >> 1);
              const uint32_t s = sad8(bsrc, aw, p, ls, bbest);
              if (s < bbest) bbest = s, bvx = cx, bvy = cy;
            }
          rec.v[2 + 2 * b] = bvx;
          rec.v[3 + 2 * b] = bvy;
          fourSum += bbest;
        }
        // Four vectors must win by more than 100 on top of any bonus in best. If sad0 is 1000 and
        // no vector beat it, best is 900 and fourSum has to be below 800.
        if (fourSum < best - 100) mode = kModeInter4V;
      }
      // Intra when the source blocks vary less around their means than the best prediction misses.
      int64_t deviation = 0;
      for (int32_t b = 0; b < 4; b++) {
        const uint8_t* s = src + int64_t(8 * (b >> 1)) * aw + 8 * (b & 1);
        int32_t sum = 0;
        for (int r = 0; r < 8; r++)
          for (int i = 0; i < 8; i++) sum += s[int64_t(r) * aw + i];
        // Mean of 64 samples, rounded to nearest.
        const int32_t mean = (sum + 32) >> 6;
        for (int r = 0; r < 8; r++)
          for (int i = 0; i < 8; i++) deviation += std::abs(int32_t(s[int64_t(r) * aw + i]) - mean);
      }
      // Intra has to be better by more than 500: against a prediction of 2000, a deviation of 1499
      // selects it and 1500 does not. Predictions of 500 or less never lose, since the deviation
      // cannot be negative.
      if (deviation < (mode == kModeInter4V ? fourSum : best) - 500) {
        mode = kModeIntra;
        std::memset(&rec, 0, sizeof rec);
        // Intra coding by choice counts as a refresh, so the period starts over.
        refresh_[mb] = 0;
      } else if (mode == kModeInter) {
        // Single-vector macroblocks carry their vector in all four block slots too, so code
        // reading per-block vectors needs no special case.
        for (int32_t b = 0; b < 4; b++) rec.v[2 + 2 * b] = rec.v[0], rec.v[3 + 2 * b] = rec.v[1];
      }
      modes_[mb] = int16_t(mode);
    }
  }
}

// Writes the prediction straight into the current reconstruction. It must run before
// encodeInterBlock, which is given the same place as its recon block.
void H263EncodeEngine::predictMacroblock(int32_t mb, int32_t x, int32_t y, bool fourVectors,
                                         const H263Reconstruction& ref, H263Reconstruction& cur) const {
  const H263MotionRecord& rec = motion_[mb];
  const int32_t ls = geometry_.lumaStride, cs = geometry_.chromaStride;
  int32_t cx, cy;
  if (fourVectors) {
    for (int32_t b = 0; b < 4; b++) {
      const int32_t vx = rec.blockX(b), vy = rec.blockY(b);
      const int32_t bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
      const uint8_t* s = ref.luma[planeOf(vx, vy)] + int64_t(by + (vy >> 1)) * ls + bx + (vx >> 1);
      uint8_t* d = cur.luma[0] + int64_t(by) * ls + bx;
      for (int r = 0; r < 8; r++) std::memcpy(d + int64_t(r) * ls, s + int64_t(r) * ls, 8);
    }
    // One chroma vector serves the whole macroblock, so the four luma vectors are summed and the
    // rounding is left to chromaVectorOfSum.
    cx = chromaVectorOfSum(rec.blockX(0) + rec.blockX(1) + rec.blockX(2) + rec.blockX(3));
    cy = chromaVectorOfSum(rec.blockY(0) + rec.blockY(1) + rec.blockY(2) + rec.blockY(3));
  } else {
    const int32_t vx = rec.v[0], vy = rec.v[1];
    const uint8_t* s = ref.luma[planeOf(vx, vy)] + int64_t(y + (vy >> 1)) * ls + x + (vx >> 1);
    uint8_t* d = cur.luma[0] + int64_t(y) * ls + x;
    for (int r = 0; r < 16; r++) std::memcpy(d + int64_t(r) * ls, s + int64_t(r) * ls, 16);
    cx = chromaVector(vx);
    cy = chromaVector(vy);
  }
  // Only luma has precomputed half-sample planes; chroma is interpolated here block by block,
  // reading the padded border when the vector points outside the picture.
  const int64_t c = int64_t(y / 2) * cs + x / 2;
  predictBlock8(ref.cb + c, cs, cx, cy, cur.cb + c);
  predictBlock8(ref.cr + c, cs, cx, cy, cur.cr + c);
}

int32_t H263EncodeEngine::encodeInterPicture(const H263InputPlanes& in, H263Reconstruction& cur,
                                             const H263Reconstruction& ref) {
  rate_.startPicture(&writer_, true);
  writePictureHeader(info_, writer_, rate_.currentQuantiser());
  const int32_t aw = info_.alignedWidth, cw = aw / 2;
  const int32_t ls = geometry_.lumaStride, cs = geometry_.chromaStride;
  const int32_t sourceStrides[6] = {aw, aw, aw, aw, cw, cw};
  const int32_t strides[6] = {ls, ls, ls, ls, cs, cs};
  intraCount_ = 0;
  skippedCount_ = 0;
  const int32_t columns = info_.macroblockColumns;
  for (int32_t row = 0; row < info_.macroblockRows; row++) {
    for (int32_t col = 0; col < columns; col++) {
      const int32_t mb = row * columns + col;
      const int32_t x = col * 16, y = row * 16;
      int32_t mode = modes_[mb];
      // Only the local copy of the mode is handed over; modes_ keeps what estimateMotion decided,
      // and the switch below acts on the local value.
      rate_.beforeMacroblock(mode);
      const uint8_t* sy = in.y + int64_t(y) * aw + x;
      uint8_t* ry = cur.luma[0] + int64_t(y) * ls + x;
      const uint8_t* source[6] = {sy, sy + 8, sy + 8 * aw, sy + 8 * aw + 8, in.cb + int64_t(y / 2) * cw + x / 2,
                                  in.cr + int64_t(y / 2) * cw + x / 2};
      uint8_t* const recon[6] = {ry, ry + 8, ry + 8 * ls, ry + 8 * ls + 8, cur.cb + int64_t(y / 2) * cs + x / 2,
                                 cur.cr + int64_t(y / 2) * cs + x / 2};
      switch (mode) {
        case kH263MbInter:
        case kH263MbInterQ:
        case kH263MbInter4V: {
          const bool four = mode == kH263MbInter4V;
          predictMacroblock(mb, x, y, four, ref, cur);
          int16_t levels[6][64];
          // One bit per block, from 32 for the first luma block to 1 for Cr; coefficients in
          // blocks 0 and 5 alone give 33.
          int32_t pattern = 0;
          for (int b = 0; b < 6; b++)
            pattern |= encodeInterBlock(coding_, source[b], sourceStrides[b], recon[b], strides[b],
                                        rate_.currentQuantiser(), levels[b], 32 >> b);
          const H263MotionRecord& rec = motion_[mb];
          // A skipped macroblock is a single 1 bit that implies a zero vector and no coefficients,
          // so all of these must hold. It has no field for a quantiser change, hence the revert;
          // the prediction already in cur is its reconstruction.
          if (!four && !pattern && !rec.v[0] && !rec.v[1]) {
            writer_.writeBits(1, 1);
            rate_.revertQuantiserChange();
            skippedCount_++;
            break;
          }
          // Header, vectors and coefficients must follow in this order, as the bitstream syntax
          // demands. The first-row flag tells the vector coding that there is no macroblock row
          // above.
          if (int32_t r = writeMacroblockHeader(coding_, 0, pattern, true, mode, writer_, rate_.lastChange())) return r;
          if (int32_t r = writeMotionVectors(coding_, motion_, four, mb, columns, row == 0, writer_)) return r;
          const int16_t* const blocks[6] = {levels[0], levels[1], levels[2], levels[3], levels[4], levels[5]};
          if (int32_t r = writeMacroblockCoefficients(coding_, pattern, blocks, mode, writer_)) return r;
          break;
        }
        case kH263MbIntra:
        case kH263MbIntraQ:
          if (int32_t r = encodeIntraMacroblock(coding_, mode, source, recon, sourceStrides, strides, rate_, true,
                                                writer_))
            return r;
          intraCount_++;
          break;
        default:
          return kH263BadMacroblock;
      }
      // Also reached by skipped macroblocks, because the break above leaves only the switch; the
      // rate control thus sees each macroblock once.
      rate_.afterMacroblock();
    }
    rate_.endRow();
  }
  // Runs after the last macroblock, so the picture ends on a byte boundary and the next one can
  // start on a byte of its own.
  writer_.alignToByte();
  rate_.endPicture();
  return kH263Ok;
}

}  // namespace qz::media
