// Coefficient models and their per-frame update, the scan order, the
// boolean-coded and Huffman-coded tokens, and the DC prediction.
#include <algorithm>
#include <cstring>

#include "media/video/codecs/vp6/internal/Vp6Engine.h"

namespace qz::media {

namespace {

// Probabilities for the "new value follows" flags of the DC models, by plane type (0 luma, 1
// chroma) and node.
constexpr uint8_t kDcUpdate[2][11] = {{146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
                                      {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255}};
constexpr uint8_t kRunDefault[2][14] = {{198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249},
                                        {135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254}};
constexpr uint8_t kRunUpdate[2][14] = {{219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
                                       {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255}};
constexpr uint8_t kBandUpdate[64] = {
    0,   132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103, 114, 129, 118, 124, 125, 132, 136, 114, 110,
    142, 135, 134, 123, 143, 126, 153, 183, 166, 161, 171, 180, 179, 164, 203, 218, 225, 217, 215, 206, 203, 217,
    229, 241, 248, 243, 253, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
// Band of each coefficient position until a frame sends others. rebuildScan visits lower bands
// first; entry 0 is not consulted, since DC always leads.
constexpr uint8_t kBandDefault[64] = {0,  0,  1,  1,  1,  2,  2,  2,  2,  2,  2,  3,  3,  4,  4,  4,
                                      5,  5,  5,  5,  6,  6,  7,  7,  7,  7,  7,  8,  8,  9,  9,  9,
                                      9,  9,  9,  10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12,
                                      12, 13, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15};
// DC context probabilities: (multiplier, offset) by node and context.
constexpr int16_t kDcContextM[5][3] = {{122, 133, 142}, {0, 0, 0}, {78, 169, 221}, {139, 214, 246}, {168, 210, 203}};
// Node 1 has multiplier 0 and offset 1 and so always comes out as 1; decodeTokens does not read
// it.
constexpr int16_t kDcContextO[5][3] = {{133, 51, -16}, {1, 1, 1}, {171, 71, -30}, {117, 44, -3}, {79, 38, 17}};
// Model group of each scan position. The Huffman path has trees for groups 0 to 3 only and uses
// group 3 for the higher ones.
constexpr uint8_t kGroup[64] = {0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5,
                                5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
// Extra bits of the categories: base, bit count, probabilities highest bit first.
struct Category {
  // The value is base plus the extra bits: the second category covers 7 to 10 and the last 67 to
  // 2114. Bases and bit counts must agree with kTokenBase and kTokenExtra.
  int16_t base;
  int8_t bits;
  uint8_t probs[11];
};
constexpr Category kCategories[6] = {
    {5, 1, {159}},
    {7, 2, {165, 145}},
    {11, 3, {173, 148, 140}},
    {19, 4, {176, 155, 140, 135}},
    {35, 5, {180, 157, 141, 134, 130}},
    {67, 11, {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129}},
};
// Token values of the Huffman symbols 0 … 10 (zero, one … four, categories 1 … 6).
constexpr int16_t kTokenBase[11] = {0, 1, 2, 3, 4, 5, 7, 11, 19, 35, 67};
constexpr int8_t kTokenExtra[11] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 11};
// The symbol after the eleven tokens, which makes twelve symbols per token tree.
constexpr int kEndOfBlock = 11;

inline uint8_t modelValue(Vp6BoolDecoder& d) {
  const uint32_t v = d.readBits(7);
  // Seven bits give even values up to 254, and 0 becomes 1 so that no probability is ever zero.
  return uint8_t(v ? 2 * v : 1);
}

// Sorts the positions by band, keeping ascending order within a band, and derives the lookup
// tables from the result. It must run after each change of bands_, or the tables describe the old
// order.
void rebuildScan(Vp6DecodeEngine& e) {
  int n = 0;
  e.scan_[n++] = 0;
  for (int b = 0; b < 16; b++)
    for (int i = 1; i < 64; i++)
      if (e.bands_[i] == b) e.scan_[n++] = uint8_t(i);
  // Bands above 15 (impossible from 4 bits) would leave entries unset.
  for (; n < 64; n++) e.scan_[n] = 0;
  int32_t mx = 0;
  for (int j = 0; j < 64; j++) {
    // Running maximum of the positions visited so far. A scan starting 0, 1, 5, 2 gives 0, 1, 5,
    // 5: after four entries position 5 may still be nonzero.
    mx = std::max<int32_t>(mx, e.scan_[j]);
    e.selectorOf_[j] = uint8_t(mx + (e.subVersion_ > 6 ? 1 : 0));
    e.scanHighest_[j] = uint8_t(mx);
    e.scanRaster_[j] = kVp6Zigzag[e.scan_[j]];
  }
}

// Huffman tree of `n` symbols from their frequencies (0 counts as 1).
void buildTree(const uint32_t* freq, int n, uint16_t* tree) {
  struct Node {
    uint32_t weight;
    uint16_t code;
  };
  // Sorted by ascending weight. A leaf's code is odd, 2 * symbol + 1; an inner node's code is even
  // and is the index of its pair in `tree`.
  Node list[16];
  int count = 0;
  auto insert = [&](Node node) {
    int at = 0;
    while (at < count && list[at].weight < node.weight) at++;
    // A new node goes in front of those of equal weight. This tie rule shapes the codes, so
    // changing it would misread streams.
    for (int i = count; i > at; i--) list[i] = list[i - 1];
    list[at] = node;
    count++;
  };
  for (int s = 0; s < n; s++) insert({freq[s] ? freq[s] : 1u, uint16_t(2 * s + 1)});
  // Pairs are filled from the back, which leaves the root at index 0 where readTree starts.
  // Frequencies 5, 1, 1 give the tree {2, 1, 5, 3}: bit 1 is symbol 0, bits 00 symbol 2 and bits
  // 01 symbol 1.
  int d = n - 2;
  while (count >= 2) {
    const Node a = list[0], b = list[1];
    for (int i = 2; i < count; i++) list[i - 2] = list[i];
    count -= 2;
    tree[2 * d] = a.code;
    tree[2 * d + 1] = b.code;
    insert({a.weight + b.weight, uint16_t(2 * d)});
    d--;
  }
}

inline uint32_t m8(uint32_t a, uint32_t b) { return (a * b) >> 8; }

// Turns the node probabilities of the boolean token tree into symbol weights by multiplying along
// each path: p for a 0 branch, 255 - p for a 1 branch. The paths must mirror those in
// decodeTokens. Each product is cut to 8 bits, so the order of multiplication matters, and a
// weight that drops to 0 is raised to 1 by buildTree.
void tokenFrequencies(const uint8_t* p, uint32_t* f) {
  auto q = [&](int i) { return uint32_t(p[i]); };
  auto nq = [&](int i) { return uint32_t(255 - p[i]); };
  f[kEndOfBlock] = m8(q(1), q(0));
  f[0] = m8(nq(1), q(0));
  f[1] = m8(q(2), nq(0));
  const uint32_t t = m8(nq(2), nq(0));
  const uint32_t u = m8(t, q(3));
  f[2] = m8(u, q(4));
  const uint32_t u2 = m8(u, nq(4));
  f[3] = m8(u2, q(5));
  f[4] = m8(u2, nq(5));
  const uint32_t t1 = m8(t, nq(3));
  const uint32_t d = m8(t1, q(6));
  f[5] = m8(d, q(7));
  f[6] = m8(d, nq(7));
  const uint32_t t2 = m8(t1, nq(6));
  const uint32_t e = m8(t2, q(8));
  f[7] = m8(e, q(9));
  f[8] = m8(e, nq(9));
  const uint32_t t3 = m8(t2, nq(8));
  f[9] = m8(t3, q(10));
  f[10] = m8(t3, nq(10));
}

// The same for zero runs: symbols 0 to 7 are runs of 1 to 8 and symbol 8 is a longer one. Nodes 8
// to 13 are left out because the Huffman path reads a long run's extra bits plainly.
void runFrequencies(const uint8_t* r, uint32_t* f) {
  auto q = [&](int i) { return uint32_t(r[i]); };
  auto nq = [&](int i) { return uint32_t(255 - r[i]); };
  const uint32_t a = m8(q(1), q(0));
  f[0] = m8(a, q(2));
  f[1] = m8(a, nq(2));
  const uint32_t b = m8(nq(1), q(0));
  f[2] = m8(b, q(3));
  f[3] = m8(b, nq(3));
  const uint32_t s = m8(q(4), nq(0));
  const uint32_t c = m8(s, q(5));
  f[4] = m8(c, q(6));
  f[5] = m8(c, nq(6));
  const uint32_t d = m8(s, nq(5));
  f[6] = m8(d, q(7));
  f[7] = m8(d, nq(7));
  f[8] = m8(nq(4), nq(0));
}

inline int readTree(Vp6HuffmanReader& h, const uint16_t* tree) {
  uint32_t node = 0;
  // Twelve symbols give codes of at most 11 bits, so a built tree reaches a leaf before the guard
  // ends.
  for (int guard = 0; guard < 16; guard++) {
    const uint16_t entry = tree[node + h.readBit()];
    if (entry & 1) return entry >> 1;
    node = entry;
  }
  return 0;
}

// Reads how many further blocks a zero run covers, in growing ranges: 0 or 1 directly, then 2 to
// 5, 6 to 9 and 10 to 73.
inline int32_t zeroRunCount(Vp6HuffmanReader& h) {
  const uint32_t v = h.readBits(2);
  if (v < 2) return int32_t(v);
  if (v == 2) return 2 + int32_t(h.readBits(2));
  if (!h.readBit()) return 6 + int32_t(h.readBits(2));
  return 10 + int32_t(h.readBits(6));
}

inline Vp6ContextEntry& aboveOf(Vp6DecodeEngine& e, int b, int32_t mbCol) {
  // Luma has two columns per macroblock. Blocks 0 and 2 share one entry, so block 2 sees what
  // block 0 has just stored.
  if (b < 4) return e.aboveY_[2 * mbCol + (b & 1)];
  return b == 4 ? e.aboveCb_[mbCol] : e.aboveCr_[mbCol];
}
inline Vp6ContextEntry& leftOf(Vp6DecodeEngine& e, int b) {
  static constexpr int8_t kLeft[6] = {0, 0, 1, 1, 2, 3};
  return e.left_[kLeft[b]];
}

// A category value with its extra bits (probabilities Q[0 … 4]).
inline int32_t categoryValue(Vp6BoolDecoder& d, const uint8_t* q) {
  int cat;
  if (!d.decode(q[0]))
    cat = d.decode(q[1]) ? 1 : 0;
  else if (!d.decode(q[2]))
    cat = d.decode(q[3]) ? 3 : 2;
  else
    cat = d.decode(q[4]) ? 5 : 4;
  const Category& c = kCategories[cat];
  int32_t v = 0;
  // Extra bits arrive highest first, each with its own probability. In the category with base 7,
  // bits 1 and 0 give 7 + 2 = 9.
  for (int i = 0; i < c.bits; i++) v = v << 1 | d.decode(c.probs[i]);
  return c.base + v;
}

}  // namespace

void Vp6Coefficients::resetScan(Vp6DecodeEngine& e) {
  std::memcpy(e.bands_, kBandDefault, 64);
  rebuildScan(e);
}

// Reads the model changes of a frame in bitstream order: DC, bands, runs, AC. On a key frame an
// entry without a new value takes the last one read for the same node, or 128 if there was none;
// on other frames it keeps its old value. That is why scratch runs on from the DC loop into the AC
// loop and is not reset between planes or groups.
void Vp6Coefficients::updateModels(Vp6DecodeEngine& e, bool key) {
  Vp6BoolDecoder& d = e.main_;
  uint8_t scratch[11];
  std::memset(scratch, 128, sizeof scratch);
  for (int plane = 0; plane < 2; plane++)
    for (int node = 0; node < 11; node++) {
      if (d.decode(kDcUpdate[plane][node])) {
        scratch[node] = modelValue(d);
        e.dcModel_[plane][node] = scratch[node];
      } else if (key) {
        e.dcModel_[plane][node] = scratch[node];
      }
    }
  if (key) std::memcpy(e.runModel_, kRunDefault, sizeof kRunDefault);
  if (d.decode(128)) {
    for (int i = 1; i < 64; i++)
      if (d.decode(kBandUpdate[i])) e.bands_[i] = uint8_t(d.readBits(4));
    rebuildScan(e);
  }
  for (int m = 0; m < 2; m++)
    for (int node = 0; node < 14; node++)
      if (d.decode(kRunUpdate[m][node])) e.runModel_[m][node] = modelValue(d);
  for (int cls = 0; cls < 3; cls++)
    for (int plane = 0; plane < 2; plane++)
      for (int g = 0; g < 6; g++)
        for (int node = 0; node < 11; node++) {
          // The update probabilities are indexed by class before plane, but acModel_ by plane
          // before class.
          if (d.decode(kVp6AcUpdateProbs[cls][plane][g][node])) {
            scratch[node] = modelValue(d);
            e.acModel_[plane][cls][g][node] = scratch[node];
          } else if (key) {
            e.acModel_[plane][cls][g][node] = scratch[node];
          }
        }
  for (int plane = 0; plane < 2; plane++)
    for (int c = 0; c < 3; c++)
      for (int n = 0; n < 5; n++) {
        // Derived last, from the finished DC models. A model value of 128 at node 0 gives 61 + 133
        // = 194 with no nonzero neighbour and 71 - 16 = 55 with two. The clamp keeps the result a
        // usable probability.
        const int32_t v = ((e.dcModel_[plane][n] * kDcContextM[n][c] + 128) >> 8) + kDcContextO[n][c];
        e.dcContext_[plane][c][n] = uint8_t(std::clamp(v, 1, 255));
      }
}

// Needs the models of the current frame, so it has to follow updateModels.
void Vp6Coefficients::buildHuffmanTrees(Vp6DecodeEngine& e) {
  uint32_t f[12];
  for (int plane = 0; plane < 2; plane++) {
    tokenFrequencies(e.dcModel_[plane], f);
    buildTree(f, 12, e.dcTree_[plane]);
  }
  for (int cls = 0; cls < 3; cls++)
    for (int plane = 0; plane < 2; plane++)
      for (int g = 0; g < 4; g++) {
        tokenFrequencies(e.acModel_[plane][cls][g], f);
        buildTree(f, 12, e.acTree_[cls][plane][g]);
      }
  for (int m = 0; m < 2; m++) {
    runFrequencies(e.runModel_[m], f);
    buildTree(f, 9, e.runTree_[m]);
  }
  // Zero runs carry over from block to block, and a rest from the frame before would swallow
  // blocks of this one.
  e.zeroRunDc_[0] = e.zeroRunDc_[1] = 0;
  e.zeroRunAc_[0] = e.zeroRunAc_[1] = 0;
}

void Vp6Coefficients::resetFrameContexts(Vp6DecodeEngine& e) {
  const Vp6ContextEntry none{};
  for (int32_t i = 0; i < 2 * e.mbCols_; i++) e.aboveY_[i] = none;
  for (int32_t i = 0; i < e.mbCols_; i++) e.aboveCb_[i] = e.aboveCr_[i] = none;
  std::memset(e.lastDc_, 0, sizeof e.lastDc_);
  // Chroma prediction for reference 0 starts at 128; every other last DC starts at 0.
  e.lastDc_[1][0] = 128;
  e.lastDc_[2][0] = 128;
}

void Vp6Coefficients::resetRowContexts(Vp6DecodeEngine& e) {
  for (auto& l : e.left_) l = Vp6ContextEntry{};
}

void Vp6Coefficients::decodeTokens(Vp6DecodeEngine& e, int32_t mbCol) {
  // Works on a copy of the reader that is written back after the last block. An early return would
  // lose the position in the stream.
  Vp6BoolDecoder d = *e.coeffReader_;
  for (int b = 0; b < 6; b++) {
    const int plane = b < 4 ? 0 : 1;
    Vp6BlockContext& bc = e.blocks_[b];
    // Only nonzero values are written, so the array must come in cleared.
    int16_t* coeff = bc.coefficients;
    Vp6ContextEntry& above = aboveOf(e, b, mbCol);
    Vp6ContextEntry& left = leftOf(e, b);
    // nonzeroDc is 0 or 1, so the sum over both neighbours picks context 0, 1 or 2.
    const uint8_t* dcp = e.dcContext_[plane][above.nonzeroDc + left.nonzeroDc];
    const uint8_t* mdc = e.dcModel_[plane];
    const int32_t acFactor = bc.dequant[1];
    int cls;
    // DC.
    if (!d.decode(dcp[0])) {
      above.nonzeroDc = left.nonzeroDc = 0;
      cls = 0;
    } else {
      above.nonzeroDc = left.nonzeroDc = 1;
      int32_t v;
      if (!d.decode(dcp[2])) {
        v = 1;
        cls = 1;
      } else {
        // The contexts cover nodes 0 to 4 only; deeper nodes come from the plain DC model.
        if (!d.decode(dcp[3]))
          v = !d.decode(dcp[4]) ? 2 : 3 + d.decode(mdc[5]);
        else
          v = categoryValue(d, mdc + 6);
        cls = 2;
      }
      // Stored without the dequantiser factor, because predictDc still has to add a prediction in
      // the same units.
      coeff[0] = int16_t(d.decodeHalf() ? -v : v);
    }
    // AC.
    int32_t k = 1;
    while (k < 64) {
      // cls describes the token before: 0 for a zero, 1 for a one, 2 for anything larger.
      const uint8_t* g = e.acModel_[plane][cls][kGroup[k]];
      // A run gives its full length, so a nonzero value must follow and the zero test is not
      // coded. At k == 1 a cls of 0 comes from the DC, and the test is still there.
      if (k == 1 || cls != 0) {
        if (!d.decode(g[0])) {
          if (!d.decode(g[1])) break;  // end of block
          const uint8_t* r = e.runModel_[k >= 6];
          int32_t run;
          if (!d.decode(r[0])) {
            run = !d.decode(r[1]) ? 1 + d.decode(r[2]) : 3 + d.decode(r[3]);
          } else if (!d.decode(r[4])) {
            run = !d.decode(r[5]) ? 5 + d.decode(r[6]) : 7 + d.decode(r[7]);
          } else {
            run = 9;
            // Six extra bits, lowest first, for runs of 9 to 72.
            for (int i = 0; i < 6; i++) run += d.decode(r[8 + i]) << i;
          }
          // A run may pass the end: 60 + 9 = 69 leaves the loop with nothing written, and the
          // lines after it cap k for the table and for `end`.
          k += run;
          cls = 0;
          continue;
        }
      }
      int32_t v;
      if (!d.decode(g[2])) {
        v = 1;
        cls = 1;
      } else {
        if (!d.decode(g[3]))
          v = !d.decode(g[4]) ? 2 : 3 + d.decode(g[5]);
        else
          v = categoryValue(d, g + 6);
        cls = 2;
      }
      // k counts in scan order; scanRaster_ gives the place in the block.
      coeff[e.scanRaster_[k]] = int16_t((d.decodeHalf() ? -v : v) * acFactor);
      k++;
    }
    bc.selector = e.selectorOf_[k < 63 ? k : 63];
    bc.end = k < 1 ? 1 : k > 64 ? 64 : k;
  }
  *e.coeffReader_ = d;
}

// Reads the same block data as decodeTokens from Huffman codes. Runs of blocks with zero DC, or
// with no AC, are counted per plane type and last across calls, so blocks must be decoded in
// stream order.
void Vp6Coefficients::decodeHuffmanTokens(Vp6DecodeEngine& e, int32_t) {
  Vp6HuffmanReader& h = e.huff_;
  for (int b = 0; b < 6; b++) {
    const int plane = b < 4 ? 0 : 1;
    Vp6BlockContext& bc = e.blocks_[b];
    int16_t* coeff = bc.coefficients;
    int cls = 0;
    int32_t k = 0;
    // DC.
    if (e.zeroRunDc_[plane] > 0) {
      // Inside a run the DC is zero and costs no bits; the AC part is still handled below.
      e.zeroRunDc_[plane]--;
    } else {
      const int t = readTree(h, e.dcTree_[plane]);
      if (t == kEndOfBlock) {
        bc.selector = e.selectorOf_[0];
        bc.end = 1;
        continue;
      }
      if (t == 0) {
        // The count is of blocks after this one.
        e.zeroRunDc_[plane] = zeroRunCount(h);
      } else {
        // Extra bits come before the sign. Symbol 6 with extra bits 3 gives 7 + 3 = 10.
        const int32_t v = kTokenBase[t] + int32_t(h.readBits(kTokenExtra[t]));
        coeff[0] = int16_t(h.readBit() ? -v : v);
        cls = v == 1 ? 1 : 2;
      }
    }
    k = 1;
    // AC.
    if (e.zeroRunAc_[plane] > 0) {
      e.zeroRunAc_[plane]--;
      // The block has no AC, but its DC has already been read above.
      bc.selector = e.selectorOf_[1];
      bc.end = 1;
      continue;
    }
    while (k < 64) {
      const int t = readTree(h, e.acTree_[cls][plane][std::min<int>(kGroup[k], 3)]);
      if (t == 0) {
        const int s = readTree(h, e.runTree_[k >= 6]);
        // Symbols 0 to 7 are runs of 1 to 8; symbol 8 adds six bits for 9 to 72.
        k += s < 8 ? s + 1 : 9 + int32_t(h.readBits(6));
        cls = 0;
        continue;
      }
      if (t == kEndOfBlock) {
        // Only an end before the first AC value is followed by a count of further blocks without
        // AC.
        if (k == 1) e.zeroRunAc_[plane] = zeroRunCount(h);
        break;
      }
      const int32_t v = kTokenBase[t] + int32_t(h.readBits(kTokenExtra[t]));
      coeff[e.scanRaster_[k]] = int16_t((h.readBit() ? -v : v) * bc.dequant[1]);
      cls = v == 1 ? 1 : 2;
      k++;
    }
    bc.selector = e.selectorOf_[k < 63 ? k : 63];
    bc.end = k > 64 ? 64 : k;
  }
}

// Adds to each decoded DC a prediction from neighbours with the same reference. It must run after
// the tokens of this macroblock and before those of the next, since it replaces the neighbour
// entries as it goes.
void Vp6Coefficients::predictDc(Vp6DecodeEngine& e, int32_t mbCol, int32_t reference) {
  for (int b = 0; b < 6; b++) {
    Vp6ContextEntry& a = aboveOf(e, b, mbCol);
    Vp6ContextEntry& l = leftOf(e, b);
    // Luma blocks share slot 0; blocks 4 and 5 use slots 1 and 2.
    int16_t* last = e.lastDc_[b < 4 ? 0 : b - 3];
    int32_t prediction;
    // DC values of blocks with another reference are not comparable. With both usable, the mean
    // cuts toward zero: 10 and 13 give 11, and -3 / 2 gives -1. With neither, the last DC of this
    // plane and reference stands in.
    const bool useA = a.reference == reference, useL = l.reference == reference;
    if (useA && useL)
      prediction = (a.dc + l.dc) / 2;
    else if (useA)
      prediction = a.dc;
    else if (useL)
      prediction = l.dc;
    else
      prediction = last[reference];
    int16_t& dc = e.blocks_[b].coefficients[0];
    dc = int16_t(dc + prediction);
    last[reference] = dc;
    // Stores the full DC, not the coded difference, for the blocks to the right and below,
    // including those of this macroblock.
    a.reference = l.reference = int16_t(reference);
    a.dc = l.dc = dc;
  }
}

}  // namespace qz::media
