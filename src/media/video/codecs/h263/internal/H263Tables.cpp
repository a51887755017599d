// The code tables of the H.263 baseline syntax, as {length, code} pairs of
// consecutive values, and the trees built from them.

#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <new>

#include "media/video/codecs/h263/internal/H263Engine.h"

namespace qz::media {

namespace {

using Code = H263Code;

// MCBPC of I pictures: values 0-7 (bit 2: DQUANT follows; bits 0-1: CBPC), 8 stuffing.
constexpr Code kMcbpcIntra[] = {{1, 1}, {3, 1}, {3, 2}, {3, 3}, {4, 1}, {6, 1}, {6, 2}, {6, 3}, {9, 1}};
// MCBPC of P pictures: value >> 2 the macroblock type, value & 3 CBPC; 20 stuffing.
constexpr Code kMcbpcInter[] = {{1, 1}, {4, 3}, {4, 2}, {6, 5}, {3, 3}, {7, 7}, {7, 6}, {9, 5}, {3, 2}, {7, 5}, {7, 4},
                                {8, 5}, {5, 3}, {8, 4}, {8, 3}, {7, 3}, {6, 4}, {9, 4}, {9, 3}, {9, 2}, {9, 1}};
// CBPY by the intra pattern (bit 3 the first luma block).
constexpr Code kCbpy[] = {{4, 3}, {5, 5}, {5, 4}, {4, 9}, {5, 3}, {4, 7}, {6, 2}, {4, 11},
                          {5, 2}, {6, 3}, {4, 5}, {4, 10}, {4, 4}, {4, 8}, {4, 6}, {2, 3}};
// Motion vector difference magnitudes 0-32 in half samples, before the sign bit.
constexpr Code kMvdMagnitude[] = {{1, 1},   {2, 1},   {3, 1},   {4, 1},   {6, 3},   {7, 5},   {7, 4},
                                  {7, 3},   {9, 11},  {9, 10},  {9, 9},   {10, 17}, {10, 16}, {10, 15},
                                  {10, 14}, {10, 13}, {10, 12}, {10, 11}, {10, 10}, {10, 9},  {10, 8},
                                  {10, 7},  {10, 6},  {10, 5},  {10, 4},  {11, 7},  {11, 6},  {11, 5},
                                  {11, 4},  {11, 3},  {11, 2},  {12, 3},  {12, 2}};
// Transform coefficients: 0-57 not last, 58-101 last, 102 escape; the sign bit follows.
constexpr Code kTcoef[] = {
    {2, 0x2},   {4, 0xf},   {6, 0x15},  {7, 0x17},  {8, 0x1f},  {9, 0x25},  {9, 0x24},  {10, 0x21}, {10, 0x20},
    {11, 0x7},  {11, 0x6},  {11, 0x20}, {3, 0x6},   {6, 0x14},  {8, 0x1e},  {10, 0xf},  {11, 0x21}, {12, 0x50},
    {4, 0xe},   {8, 0x1d},  {10, 0xe},  {12, 0x51}, {5, 0xd},   {9, 0x23},  {10, 0xd},  {5, 0xc},   {9, 0x22},
    {12, 0x52}, {5, 0xb},   {10, 0xc},  {12, 0x53}, {6, 0x13},  {10, 0xb},  {12, 0x54}, {6, 0x12},  {10, 0xa},
    {6, 0x11},  {10, 0x9},  {6, 0x10},  {10, 0x8},  {7, 0x16},  {12, 0x55}, {7, 0x15},  {7, 0x14},  {8, 0x1c},
    {8, 0x1b},  {9, 0x21},  {9, 0x20},  {9, 0x1f},  {9, 0x1e},  {9, 0x1d},  {9, 0x1c},  {9, 0x1b},  {9, 0x1a},
    {11, 0x22}, {11, 0x23}, {12, 0x56}, {12, 0x57}, {4, 0x7},   {9, 0x19},  {11, 0x5},  {6, 0xf},   {11, 0x4},
    {6, 0xe},   {6, 0xd},   {6, 0xc},   {7, 0x13},  {7, 0x12},  {7, 0x11},  {7, 0x10},  {8, 0x1a},  {8, 0x19},
    {8, 0x18},  {8, 0x17},  {8, 0x16},  {8, 0x15},  {8, 0x14},  {8, 0x13},  {9, 0x18},  {9, 0x17},  {9, 0x16},
    {9, 0x15},  {9, 0x14},  {9, 0x13},  {9, 0x12},  {9, 0x11},  {10, 0x7},  {10, 0x6},  {10, 0x5},  {10, 0x4},
    {11, 0x24}, {11, 0x25}, {11, 0x26}, {11, 0x27}, {12, 0x58}, {12, 0x59}, {12, 0x5a}, {12, 0x5b}, {12, 0x5c},
    {12, 0x5d}, {12, 0x5e}, {12, 0x5f}, {7, 0x3}};

// Runs per level count of the not-last and last halves: {run, highest level}.
struct RunLevels {
  // One entry stands for `levels` consecutive coefficient indexes, with levels 1 to `levels` at
  // the same run.
  uint8_t run, levels;
};
// The level counts add up to 58, matching the not-last codes 0-57 of kTcoef.
constexpr RunLevels kNotLast[] = {{0, 12}, {1, 6}, {2, 4}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 2}, {8, 2}, {9, 2},
                                  {10, 2}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1}, {16, 1}, {17, 1}, {18, 1},
                                  {19, 1}, {20, 1}, {21, 1}, {22, 1}, {23, 1}, {24, 1}, {25, 1}, {26, 1}};
// Covers indexes 58-62; the remaining last codes, runs 2 to 40 at level 1, are filled by a loop in
// build().
constexpr RunLevels kLastRuns[] = {{0, 3}, {1, 2}};

// Maps scan position to raster index: position 2 is index 8, the first sample of the second row.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Second-level tables a tree may take (the longest codes share few first bytes).
constexpr int32_t kSecondTables = 64;

// Enters codes into one tree in the layout decodeVlc() walks. The codes must be prefix-free: a
// short code written over a first byte that already leads to a second table would clear that link.
struct Builder {
  H263VlcTree& tree;
  bool ok = true;
  void add(uint32_t code, int32_t length, int32_t value) {
    if (length <= 8) {
      // A code of 3 bits with value 2 starts at 2 << 5 = 64 and fills 32 entries, so whatever bits
      // follow it, the lookup lands on it.
      const uint32_t top = code << (8 - length);
      for (uint32_t i = 0; i < (1u << (8 - length)); i++) tree.first[top + i] = {int16_t(value), uint8_t(length), 0};
      return;
    }
    // The first byte picks the second-level table. The 9-bit code 1 has first byte 0 and one bit
    // left, so it fills entries 128-255 of that table.
    const uint32_t lead = code >> (length - 8);
    H263VlcTree::Entry& e = tree.first[lead];
    if (!e.child) {
      if (tree.secondCount == kSecondTables) {
        ok = false;
        return;
      }
      std::memset(tree.second[tree.secondCount], 0, sizeof tree.second[0]);
      // The link is 1 + the table's index, since 0 means no table.
      e = {0, 0, uint8_t(++tree.secondCount)};
    }
    // At most 8 bits may be left for the second level, so codes are limited to 16 bits. The stored
    // length is still that of the whole code, because decodeVlc() advances by it once.
    const int32_t rest = length - 8;
    const uint32_t top = (code & ((1u << rest) - 1)) << (8 - rest);
    for (uint32_t i = 0; i < (1u << (8 - rest)); i++)
      tree.second[e.child - 1][top + i] = {int16_t(value), uint8_t(length), 0};
  }
};

bool initTree(H263VlcTree& t) {
  // Length 0 marks an entry no code reaches, which decodeVlc() reports as an invalid code.
  std::memset(t.first, 0, sizeof t.first);
  t.second = static_cast<H263VlcTree::Entry(*)[256]>(std::calloc(kSecondTables, sizeof(H263VlcTree::Entry[256])));
  t.secondCount = 0;
  return t.second != nullptr;
}

H263Tables* gTables = nullptr;
// A count of engines, not a byte: an 8-bit count wraps at the 256th engine
// and the trees would be freed under the 255 others.
int32_t gTableUsers = 0;

H263Tables* build() {
  H263Tables* t = new (std::nothrow) H263Tables;
  if (!t) return nullptr;
  H263VlcTree* trees[5] = {&t->mcbpcIntra, &t->mcbpcInter, &t->cbpy, &t->mvd, &t->tcoef};
  bool ok = true;
  // initTree() stands before `&& ok` so that it runs for all five trees even after one has failed.
  // Each `second` is then either an allocation or null, and the cleanup below can free them all;
  // `new` leaves these pointers unset.
  for (H263VlcTree* tree : trees) ok = initTree(*tree) && ok;
  if (!ok) {
    for (H263VlcTree* tree : trees) std::free(tree->second);
    delete t;
    return nullptr;
  }
  // The value of a code is its position in the list, so reordering a list changes what is decoded.
  auto fill = [](H263VlcTree& tree, const Code* codes, int n) {
    Builder b{tree};
    for (int i = 0; i < n; i++) b.add(codes[i].code, codes[i].length, i);
  };
  fill(t->mcbpcIntra, kMcbpcIntra, 9);
  fill(t->mcbpcInter, kMcbpcInter, 21);
  fill(t->cbpy, kCbpy, 16);
  Builder tcoef{t->tcoef};
  for (int i = 0; i < 102; i++)
    for (uint32_t sign = 0; sign < 2; sign++)
      tcoef.add(uint32_t(kTcoef[i].code) << 1 | sign, kTcoef[i].length + 1, i * 2 + int32_t(sign));
  // The escape has no sign bit, so it goes in at its own length; 204 is just past the largest
  // signed value, 101 x 2 + 1.
  tcoef.add(kTcoef[102].code, kTcoef[102].length, H263Tables::kEscape);
  // Each magnitude with its sign bit (1 negative); of +16 and -16 samples
  // only the negative code exists, standing for -32 half samples.
  Builder mvd{t->mvd};
  // Zero has no sign, so its code is entered as it stands.
  mvd.add(kMvdMagnitude[0].code, kMvdMagnitude[0].length, 0);
  for (int m = 1; m <= 32; m++) {
    const Code c = kMvdMagnitude[m];
    // Magnitude 1, the bits 01, becomes 010 for +1 and 011 for -1.
    if (m < 32) mvd.add(uint32_t(c.code) << 1, c.length + 1, m);
    mvd.add(uint32_t(c.code) << 1 | 1, c.length + 1, -m);
  }
  // One index runs through all three loops and must follow the order of kTcoef up to 102. Index
  // 12, for instance, is the first entry after the 12 levels of run 0, so run 1, level 1.
  int i = 0;
  for (const RunLevels& r : kNotLast)
    for (int l = 1; l <= r.levels; l++, i++) t->run[i] = r.run, t->level[i] = uint8_t(l);
  for (const RunLevels& r : kLastRuns)
    for (int l = 1; l <= r.levels; l++, i++) t->run[i] = r.run, t->level[i] = uint8_t(l);
  for (int run = 2; run <= 40; run++, i++) t->run[i] = uint8_t(run), t->level[i] = 1;
  std::memcpy(t->zigzag, kZigzag, 64);
  return t;
}

}  // namespace

// The lists are static, so the pointer stays valid without a table reference. Coefficient and
// vector codes come without their sign bit, and the coefficient list ends with the escape, 103
// entries in all. An unknown kind answers 0 and a null list.
int32_t h263CodeList(H263CodeKind kind, const H263Code** codes) {
  switch (kind) {
    case kH263McbpcIntra:
      *codes = kMcbpcIntra;
      return int32_t(std::size(kMcbpcIntra));
    case kH263McbpcInter:
      *codes = kMcbpcInter;
      return int32_t(std::size(kMcbpcInter));
    case kH263Cbpy:
      *codes = kCbpy;
      return int32_t(std::size(kCbpy));
    case kH263MvdMagnitude:
      *codes = kMvdMagnitude;
      return int32_t(std::size(kMvdMagnitude));
    case kH263Tcoef:
      *codes = kTcoef;
      return int32_t(std::size(kTcoef));
  }
  *codes = nullptr;
  return 0;
}

std::mutex& h263TableLock() {
  // A local static is built on first use, once even if several threads arrive together, so it is
  // ready whatever the start-up order. The mutex is not recursive: acquireH263Tables() and
  // releaseH263Tables() take it themselves, so a caller must not hold it around them.
  static std::mutex lock;
  return lock;
}

const H263Tables* acquireH263Tables() {
  std::lock_guard<std::mutex> hold(h263TableLock());
  if (!gTables) {
    gTables = build();
    // A failed build adds no reference, so there is nothing to release, and the next call tries
    // again.
    if (!gTables) return nullptr;
  }
  gTableUsers++;
  return gTables;
}

int32_t releaseH263Tables() {
  std::lock_guard<std::mutex> hold(h263TableLock());
  // A release without a matching reference leaves the count at 0 rather than negative.
  if (gTableUsers) gTableUsers--;
  // The last release frees the trees, and pointers from acquireH263Tables() end with it. Clearing
  // gTables makes the next acquire build them anew.
  if (gTableUsers == 0 && gTables) {
    for (H263VlcTree* tree : {&gTables->mcbpcIntra, &gTables->mcbpcInter, &gTables->cbpy, &gTables->mvd, &gTables->tcoef})
      std::free(tree->second);
    delete gTables;
    gTables = nullptr;
  }
  return gTableUsers;
}

}  // namespace qz::media
