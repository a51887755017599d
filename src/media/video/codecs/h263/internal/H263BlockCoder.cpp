// The encoder's coding tools: the writer's code tables, the forward
// transform, quantisation of intra and inter blocks with the decoder's own
// reconstruction, and the syntax of headers, vectors and coefficients.

#include <cstdlib>
#include <new>

#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/codecs/h263/internal/H263EncodeEngine.h"

namespace qz::media {

// ---- code tables

namespace {

// Shared by all encoders and changed only under h263TableLock: the first user builds the tables
// and the last release frees them.
H263EncoderCodeTables* gCodes = nullptr;
int32_t gCodeUsers = 0;

bool fillTable(H263VlcCodeTable& t, H263CodeKind kind) {
  const H263Code* list = nullptr;
  const int32_t n = h263CodeList(kind, &list);
  t.entries = new (std::nothrow) H263VlcCodeTable::Entry[size_t(n)];
  if (!t.entries) return false;
  t.firstValue = 0;
  t.count = int16_t(n);
  for (int32_t i = 0; i < n; i++) t.entries[i] = {int16_t(i), list[i].code, list[i].length};
  return true;
}

// Each magnitude with its sign bit (1 negative); +32 has no code (-32 stands for it).
bool fillMvdTable(H263VlcCodeTable& t) {
  const H263Code* list = nullptr;
  const int32_t n = h263CodeList(kH263MvdMagnitude, &list);
  t.entries = new (std::nothrow) H263VlcCodeTable::Entry[size_t(2 * n - 1)];
  if (!t.entries) return false;
  // The table is symmetric around zero. With 33 magnitudes it has 65 entries for -32 to 32, and
  // value v sits at index v + 32, so -5 is entry 27. Zero keeps its code unchanged; other values
  // append the sign as the lowest bit and grow one bit longer.
  t.firstValue = int16_t(-(n - 1));
  t.count = int16_t(2 * n - 1);
  for (int32_t v = -(n - 1); v < n; v++) {
    H263VlcCodeTable::Entry& e = t.entries[v + n - 1];
    const H263Code c = list[std::abs(v)];
    e.value = int16_t(v);
    if (v == 0)
      e.code = c.code, e.length = c.length;
    else if (v == n - 1)
      e.code = 0, e.length = 0;
    else
      e.code = int32_t(c.code) << 1 | (v < 0 ? 1 : 0), e.length = int16_t(c.length + 1);
  }
  return true;
}

void freeCodes(H263EncoderCodeTables* t) {
  for (H263VlcCodeTable* table : {&t->mcbpcIntra, &t->mcbpcInter, &t->cbpy, &t->mvd, &t->tcoef})
    delete[] table->entries;
  delete t;
}

int16_t* gQuant = nullptr;
int32_t gQuantUsers = 0;

// Keeps a coefficient inside its row of 4096 entries in the quantisation table; beyond this range
// the lookup would read the row of another quantiser.
inline int32_t clampCoefficient(int32_t v) { return v < -2048 ? -2048 : v > 2047 ? 2047 : v; }
inline uint8_t clampSample(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

const H263EncoderCodeTables* acquireEncoderCodeTables() {
  std::lock_guard<std::mutex> hold(h263TableLock());
  if (!gCodes) {
    H263EncoderCodeTables* t = new (std::nothrow) H263EncoderCodeTables;
    if (!t) return nullptr;
    // Every table is tried, so that each one's entries are either null or owned.
    bool ok = fillTable(t->mcbpcIntra, kH263McbpcIntra);
    ok = fillTable(t->mcbpcInter, kH263McbpcInter) && ok;
    ok = fillTable(t->cbpy, kH263Cbpy) && ok;
    ok = fillMvdTable(t->mvd) && ok;
    ok = fillTable(t->tcoef, kH263Tcoef) && ok;
    if (!ok) {
      freeCodes(t);
      return nullptr;
    }
    gCodes = t;
  }
  // Counted only once the tables exist, so a caller that got null holds nothing to release.
  gCodeUsers++;
  return gCodes;
}

void releaseEncoderCodeTables() {
  std::lock_guard<std::mutex> hold(h263TableLock());
  if (gCodeUsers > 0 && --gCodeUsers == 0) {
    freeCodes(gCodes);
    gCodes = nullptr;
  }
}

void H263QuantTable::acquire() {
  std::lock_guard<std::mutex> hold(h263TableLock());
  if (!gQuant) {
    gQuant = new (std::nothrow) int16_t[32 * 4096]();
    if (!gQuant) return;
    // Row 0 keeps the zeros of the allocation, because quantiser 0 would divide by zero.
    for (int32_t q = 1; q < 32; q++) {
      for (int32_t v = -2048; v < 2048; v++) {
        const int32_t a = std::abs(v);
        // Subtracting q / 2 widens the zone that quantises to zero. For q = 5, magnitude 11 gives
        // 9 / 10 = 0, 12 gives 1 and 47 gives 45 / 10 = 4. A negative numerator also ends at 0,
        // since its size stays below 2 * q and division truncates towards zero.
        int32_t l = (a - q / 2) / (2 * q);
        l = v < 0 ? -l : l;
        // The limits are those of an 11-bit signed level, the widest that writeCoefficient can
        // send.
        gQuant[q * 4096 + v + 2048] = int16_t(l < -1024 ? -1024 : l > 1023 ? 1023 : l);
      }
    }
  }
  gQuantUsers++;
}

void H263QuantTable::release() {
  std::lock_guard<std::mutex> hold(h263TableLock());
  if (gQuantUsers > 0 && --gQuantUsers == 0) {
    delete[] gQuant;
    gQuant = nullptr;
  }
}

const int16_t* H263QuantTable::table() { return gQuant; }

void buildCoefficientIndex(const H263Tables& tables, H263CoefficientIndex& index) {
  std::memset(&index, 0, sizeof index);
  // The first 58 codes are for coefficients that are not the last of their block, the other 44 for
  // last ones. Entries hold the code number plus one, so that the zero left by memset means "no
  // code". Run 2 with level 3 goes to notLast[27]. Level 12 shares its slot with level 0 of the
  // next run, which does no harm because level 0 is never coded.
  for (int32_t i = 0; i < 102; i++) {
    if (i < 58)
      index.notLast[tables.run[i] * 12 + tables.level[i]] = uint8_t(i + 1);
    else
      index.last[tables.run[i] * 3 + tables.level[i]] = uint8_t(i + 1);
  }
}

// ---- transforms

void forwardDct8x8(const int16_t* samples, int32_t* coefficients) {
  int32_t ws[64];
  // Rows: outputs scaled up by 4 (two bits kept for the columns).
  for (int r = 0; r < 8; r++) {
    const int16_t* d = samples + r * 8;
    int32_t* o = ws + r * 8;
    // Sums of mirrored samples feed the even outputs and differences the odd ones, which saves
    // about half of the multiplications.
    const int32_t tmp0 = d[0] + d[7], tmp7 = d[0] - d[7], tmp1 = d[1] + d[6], tmp6 = d[1] - d[6];
    const int32_t tmp2 = d[2] + d[5], tmp5 = d[2] - d[5], tmp3 = d[3] + d[4], tmp4 = d[3] - d[4];
    const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    o[0] = (tmp10 + tmp11) * 4;
    o[4] = (tmp10 - tmp11) * 4;
    // The multipliers carry 13 fractional bits. Shifting by 11 leaves the same factor of 4 that
    // o[0] and o[4] have, and 1024 is half a unit for rounding.
    int32_t z1 = (tmp12 + tmp13) * 4433;
    o[2] = (z1 + tmp13 * 6270 + 1024) >> 11;
    o[6] = (z1 - tmp12 * 15137 + 1024) >> 11;
    z1 = tmp4 + tmp7;
    int32_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const int32_t z5 = (z3 + z4) * 9633;
    const int32_t t4 = tmp4 * 2446, t5 = tmp5 * 16819, t6 = tmp6 * 25172, t7 = tmp7 * 12299;
    z1 *= -7373;
    z2 *= -20995;
    z3 = z3 * -16069 + z5;
    z4 = z4 * -3196 + z5;
    o[7] = (t4 + z1 + z3 + 1024) >> 11;
    o[5] = (t5 + z2 + z4 + 1024) >> 11;
    o[3] = (t6 + z2 + z3 + 1024) >> 11;
    o[1] = (t7 + z1 + z4 + 1024) >> 11;
  }
  // Columns, with the two bits and the division by 8 taken off.
  for (int c = 0; c < 8; c++) {
    const int32_t* d = ws + c;
    int32_t* o = coefficients + c;
    const int32_t tmp0 = d[0] + d[56], tmp7 = d[0] - d[56], tmp1 = d[8] + d[48], tmp6 = d[8] - d[48];
    const int32_t tmp2 = d[16] + d[40], tmp5 = d[16] - d[40], tmp3 = d[24] + d[32], tmp4 = d[24] - d[32];
    const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
    // The shift of 5 removes the factor 4 and divides by 8; the multiplied outputs need 18 because
    // of their 13 extra bits. A flat block of 128 gives 4096 in each row's first output and (32768
    // + 16) >> 5 = 1024 here, so the first coefficient is eight times the mean.
    o[0] = (tmp10 + tmp11 + 16) >> 5;
    o[32] = (tmp10 - tmp11 + 16) >> 5;
    int32_t z1 = (tmp12 + tmp13) * 4433;
    o[16] = (z1 + tmp13 * 6270 + 131072) >> 18;
    o[48] = (z1 - tmp12 * 15137 + 131072) >> 18;
    z1 = tmp4 + tmp7;
    int32_t z2 = tmp5 + tmp6, z3 = tmp4 + tmp6, z4 = tmp5 + tmp7;
    const int32_t z5 = (z3 + z4) * 9633;
    const int32_t t4 = tmp4 * 2446, t5 = tmp5 * 16819, t6 = tmp6 * 25172, t7 = tmp7 * 12299;
    z1 *= -7373;
    z2 *= -20995;
    z3 = z3 * -16069 + z5;
    z4 = z4 * -3196 + z5;
    o[56] = (t4 + z1 + z3 + 131072) >> 18;
    o[40] = (t5 + z2 + z4 + 131072) >> 18;
    o[24] = (t6 + z2 + z3 + 131072) >> 18;
    o[8] = (t7 + z1 + z4 + 131072) >> 18;
  }
}

void inverseDctToShorts(const int32_t* coefficients, int16_t* samples) {
  inverseDctToResidual(coefficients, samples, 8);
}

// ---- blocks

int32_t encodeIntraBlock(const H263CodingContext& c, const uint8_t* source, int32_t sourceStride, uint8_t* destination,
                         int32_t stride, int32_t quantiser, int16_t* levels, int32_t blockBit) {
  int16_t samples[64];
  for (int r = 0; r < 8; r++)
    for (int i = 0; i < 8; i++) samples[r * 8 + i] = source[int64_t(r) * sourceStride + i];
  int32_t coefficients[64];
  forwardDct8x8(samples, coefficients);
  // The DC level is the block's rounded mean and does not depend on the quantiser: 1024 gives 128.
  // It is held to 1 ... 254 because 255 is the code that the coefficient writer sends in place of
  // 128.
  int32_t dc = (coefficients[0] + 4) >> 3;
  dc = dc < 1 ? 1 : dc > 254 ? 254 : dc;
  levels[0] = int16_t(dc);
  // Points at the middle of the quantiser's row, so signed coefficients index it directly:
  // quantiser 5 and coefficient 47 read entry 20480 + 2048 + 47, which holds level 4.
  const int16_t* q = c.quant + quantiser * 4096 + 2048;
  int32_t any = 0;
  for (int i = 1; i < 64; i++) {
    levels[i] = q[clampCoefficient(coefficients[i])];
    any |= levels[i];
  }
  // Without AC levels the inverse transform would only spread the DC, so the block is filled with
  // it. The returned 0 drops the block from the pattern, but its DC is still written by
  // writeMacroblockCoefficients.
  if (!any) {
    fillBlock(destination, stride, uint8_t(dc));
    return 0;
  }
  const int16_t* dq = c.dequant + quantiser * 2048;
  // Rebuilds the picture from the quantised levels, not from the source, so that later prediction
  // starts from what a decoder will have. The factor 8 restores the transform's scale of the DC.
  coefficients[0] = dc * 8;
  for (int i = 1; i < 64; i++) coefficients[i] = dq[levels[i]];
  inverseDctIntraStore(coefficients, destination, stride);
  return blockBit;
}

// `block` holds the prediction on entry and the reconstruction on return. The DC is quantised
// through the table like every other coefficient, unlike in an intra block.
int32_t encodeInterBlock(const H263CodingContext& c, const uint8_t* source, int32_t sourceStride, uint8_t* block,
                         int32_t stride, int32_t quantiser, int16_t* levels, int32_t blockBit) {
  int16_t residual[64];
  for (int r = 0; r < 8; r++)
    for (int i = 0; i < 8; i++)
      residual[r * 8 + i] = int16_t(source[int64_t(r) * sourceStride + i] - block[int64_t(r) * stride + i]);
  int32_t coefficients[64];
  forwardDct8x8(residual, coefficients);
  const int16_t* q = c.quant + quantiser * 4096 + 2048;
  int32_t any = 0;
  for (int i = 0; i < 64; i++) {
    levels[i] = q[clampCoefficient(coefficients[i])];
    any |= levels[i];
  }
  // Nothing to send: the prediction already in `block` stands as the reconstruction.
  if (!any) return 0;
  const int16_t* dq = c.dequant + quantiser * 2048;
  for (int i = 0; i < 64; i++) coefficients[i] = dq[levels[i]];
  inverseDctToShorts(coefficients, residual);
  for (int r = 0; r < 8; r++) {
    uint8_t* d = block + int64_t(r) * stride;
    for (int i = 0; i < 8; i++) d[i] = clampSample(d[i] + residual[r * 8 + i]);
  }
  return blockBit;
}

int32_t encodeIntraMacroblock(const H263CodingContext& c, int32_t type, const uint8_t* const source[6],
                              uint8_t* const reconstruction[6], const int32_t sourceStrides[6],
                              const int32_t strides[6], const H263RateControl& rate, bool pPicture,
                              H263BitBuffer& buffer) {
  int16_t levels[6][64];
  int32_t pattern = 0;
  for (int b = 0; b < 6; b++)
    pattern |= encodeIntraBlock(c, source[b], sourceStrides[b], reconstruction[b], strides[b], rate.currentQuantiser(),
                                levels[b], 32 >> b);
  // The pattern precedes the coefficients in the stream, so all six blocks have to be quantised
  // before the header is written. A failure here may leave part of the header in the buffer.
  if (const int32_t r = writeMacroblockHeader(c, 0, pattern, pPicture, type, buffer, rate.lastChange())) return r;
  const int16_t* const blocks[6] = {levels[0], levels[1], levels[2], levels[3], levels[4], levels[5]};
  // Plain intra is passed even if `type` also changes the quantiser: only the header differs
  // between the two, and the DC bytes are needed for both.
  return writeMacroblockCoefficients(c, pattern, blocks, kH263MbIntra, buffer);
}

// ---- syntax

void writePictureHeader(const H263PictureInfo& info, H263BitBuffer& buffer, int32_t quantiser) {
  // Gives 16 zero bits and a one, the start code, then the format version 1 in 5 bits: (1 << 5) +
  // 1 = 33.
  buffer.writeBits(33, 22);
  // The time reference wraps at 256, so 300 is sent as 44.
  buffer.writeBits(uint32_t(info.temporalReference) & 255, 8);
  struct Size {
    int32_t width, height, code;
  };
  static constexpr Size kSizes[] = {{128, 96, 4}, {160, 120, 6}, {176, 144, 3}, {320, 240, 5}, {352, 288, 2}};
  int32_t code = -1;
  for (const Size& s : kSizes)
    if (s.width == info.width && s.height == info.height) code = s.code;
  // A listed size costs only its 3-bit code. Otherwise code 0 announces two 8-bit dimensions and
  // code 1 two 16-bit ones: 200 x 150 takes the short form, while 300 x 200 takes the long one for
  // both because its width exceeds 255.
  if (code >= 0) {
    buffer.writeBits(uint32_t(code), 3);
  } else if (info.width < 256 && info.height < 256) {
    buffer.writeBits(0, 3);
    buffer.writeBits(uint32_t(info.width), 8);
    buffer.writeBits(uint32_t(info.height), 8);
  } else {
    buffer.writeBits(1, 3);
    buffer.writeBits(uint32_t(info.width), 16);
    buffer.writeBits(uint32_t(info.height), 16);
  }
  buffer.writeBits(uint32_t(info.pictureType), 2);
  buffer.writeBits(info.deblocking ? 1 : 0, 1);
  buffer.writeBits(uint32_t(quantiser), 5);
  buffer.writeBits(0, 1);
}

int32_t writeMacroblockHeader(const H263CodingContext& c, int32_t cod, int32_t pattern, bool pPicture, int32_t type,
                              H263BitBuffer& buffer, int32_t dquant) {
  // The two low bits stand for the chroma blocks and the four above them for luma: pattern 41
  // (101001) splits into cbpc 1 and cbpy 10.
  const int32_t cbpc = pattern & 3;
  int32_t cbpy = pattern >> 2;
  if (pPicture) {
    buffer.writeBits(uint32_t(cod), 1);
    // A skipped macroblock is this single bit; nothing else of it may follow.
    if (cod) return 0;
    H263VlcCodeTable::write(type * 4 + cbpc, c.codes->mcbpcInter, buffer);
  } else {
    H263VlcCodeTable::write(type == kH263MbIntraQ ? cbpc + 4 : cbpc, c.codes->mcbpcIntra, buffer);
  }
  // Inter macroblocks send the luma pattern inverted, so 10 goes out as 5, while intra ones send
  // it as it is.
  if (type != kH263MbIntra && type != kH263MbIntraQ) cbpy ^= 15;
  H263VlcCodeTable::write(cbpy, c.codes->cbpy, buffer);
  if (type == kH263MbInterQ || type == kH263MbIntraQ) {
    static constexpr int32_t kCodes[5] = {1, 0, -1, 2, 3};  // by dquant + 2
    // Must come before the lookup: it bounds the index and keeps out the unusable entry for 0. The
    // earlier header fields are already in the buffer when this fails.
    if (dquant < -2 || dquant > 2 || dquant == 0) return kH263BadDquant;
    buffer.writeBits(uint32_t(kCodes[dquant + 2]), 2);
  }
  return 0;
}

namespace {

// The decoder's three candidates of a block's vector.
void predictor(const H263MotionRecord* r, int32_t mb, int32_t mbx, int32_t perRow, int32_t block, bool firstRow,
               int32_t& px, int32_t& py) {
  auto at = [&](int32_t m, int32_t b, int32_t& x, int32_t& y) {
    x = r[m].blockX(b);
    y = r[m].blockY(b);
  };
  predictBlockVector(mb, mbx, perRow, block, firstRow, at, px, py);
}

}  // namespace

int32_t writeMotionVectors(const H263CodingContext& c, const H263MotionRecord* records, bool fourVectors,
                           int32_t macroblock, int32_t perRow, bool firstRow, H263BitBuffer& buffer) {
  const int32_t count = fourVectors ? 4 : 1;
  const int32_t mbx = macroblock % perRow;
  for (int32_t b = 0; b < count; b++) {
    int32_t px, py;
    predictor(records, macroblock, mbx, perRow, b, firstRow, px, py);
    // The caller has to store this macroblock's vectors in its record before the call, as they are
    // read from there.
    const H263MotionRecord& r = records[macroblock];
    const int32_t v[2] = {fourVectors ? r.blockX(b) : r.v[0], fourVectors ? r.blockY(b) : r.v[1]};
    const int32_t p[2] = {px, py};
    for (int k = 0; k < 2; k++) {
      int32_t d = v[k] - p[k];
      // Differences are sent modulo 64: vector -30 with prediction 20 gives -50, sent as 14. The
      // result lies in -32 ... 31, so the entry for +32, which has no code, is not reached. A
      // difference of 100 is still 36 after one step and is refused below.
      if (d > 31)
        d -= 64;
      else if (d < -32)
        d += 64;
      if (d > 31 || d < -32) return kH263BadVector;
      H263VlcCodeTable::write(d, c.codes->mvd, buffer);
    }
  }
  return 0;
}

int32_t runLengthScan(const H263Tables& tables, int32_t first, const int16_t* levels, H263RunListEntry* list) {
  int32_t n = 0, run = 0;
  // Walks in zigzag order and counts the zeros before each level; `first` is 1 when the DC is sent
  // apart. Levels 5, 0, 0, -1 and then zeros give (5, run 0) and (-1, run 2, last). Trailing zeros
  // produce no entry, since the last mark ends the block.
  for (int32_t pos = first; pos < 64; pos++) {
    const int32_t l = levels[tables.zigzag[pos]];
    if (!l) {
      run++;
      continue;
    }
    list[n++] = {l, uint8_t(run), 0};
    run = 0;
  }
  if (n) list[n - 1].last = 1;
  return n;
}

void writeCoefficient(const H263CodingContext& c, int32_t level, int32_t run, int32_t last, H263BitBuffer& buffer) {
  const int32_t a = std::abs(level);
  int32_t index = 0;
  // The limits on run and magnitude protect the meaning of the slots as well as the array bounds:
  // a last level of 4 with run 0 would land on slot 4, which belongs to run 1 with level 1.
  if (last) {
    if (run <= 40 && a <= 3) index = c.index->last[run * 3 + a];
  } else if (run <= 26 && a <= 12) {
    index = c.index->notLast[run * 12 + a];
  }
  if (index) {
    H263VlcCodeTable::write(index - 1, c.codes->tcoef, buffer);
    buffer.writeBits(level < 0 ? 1 : 0, 1);
    return;
  }
  // Entry 102 is the escape for pairs without a code of their own. Form, last flag, run and signed
  // level follow it: level 13 with run 0 takes 15 bits after the escape, level 100 takes 19. The
  // level carries its own sign, so no sign bit is added.
  H263VlcCodeTable::write(102, c.codes->tcoef, buffer);
  const bool shortForm = level >= -64 && level <= 63;
  buffer.writeBits(shortForm ? 0 : 1, 1);
  buffer.writeBits(uint32_t(last), 1);
  buffer.writeBits(uint32_t(run), 6);
  buffer.writeBits(uint32_t(level), shortForm ? 7 : 11);
}

int32_t writeMacroblockCoefficients(const H263CodingContext& c, int32_t pattern, const int16_t* const levels[6],
                                    int32_t type, H263BitBuffer& buffer) {
  if (type < kH263MbInter || type > kH263MbIntra) return kH263BadMacroblock;
  H263RunListEntry list[64];
  for (int b = 0; b < 6; b++) {
    const bool coded = pattern & (32 >> b);
    int32_t first = 0;
    if (type == kH263MbIntra) {
      // The DC of an intra block goes out before the coded test, as every block has one even when
      // its pattern bit is clear. Starting the scan at 1 then keeps it from being sent twice.
      buffer.writeBits(levels[b][0] == 128 ? 255 : uint32_t(levels[b][0]), 8);
      first = 1;
    }
    if (!coded) continue;
    const int32_t n = runLengthScan(*c.tables, first, levels[b], list);
    for (int32_t i = 0; i < n; i++) writeCoefficient(c, list[i].level, list[i].run, list[i].last, buffer);
  }
  return 0;
}

}  // namespace qz::media
