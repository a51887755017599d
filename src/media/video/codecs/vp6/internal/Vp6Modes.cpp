// Macroblock modes of inter frames, the vector candidates of neighbouring
// macroblocks, vector deltas and the four-vector mode.
#include <algorithm>
#include <cstring>

#include "media/video/codecs/vp6/internal/Vp6Engine.h"

namespace qz::media {

namespace {

// Reads from the bool decoder how each macroblock of an inter frame is predicted, and keeps the
// probabilities this needs. resetModels loads defaults, updateModel and updateVectorModel adjust
// them from the stream, and decodeMacroblock then picks a mode and its vectors, leaving them in
// the engine's blocks_ and in the per-macroblock arrays that candidate searches consult.
// updateModel must run between resetModels and the first decodeMacroblock, because resetModels
// does not derive sameMode_ and modeTree_.
constexpr uint8_t kDefaultA[3][10] = {
    {42, 2, 7, 42, 22, 3, 2, 5, 1, 0}, {8, 1, 8, 0, 0, 2, 1, 0, 1, 0}, {35, 1, 6, 34, 0, 2, 1, 1, 1, 0}};
constexpr uint8_t kDefaultB[3][10] = {
    {69, 1, 1, 44, 6, 1, 0, 1, 0, 0}, {229, 1, 0, 0, 0, 1, 0, 0, 1, 0}, {122, 1, 1, 46, 0, 1, 0, 0, 1, 0}};
constexpr uint8_t kVecLong[2] = {162, 164};
constexpr uint8_t kVecSign[2] = {128, 128};
constexpr uint8_t kVecShort[2][7] = {{225, 146, 172, 147, 214, 39, 156}, {204, 170, 119, 235, 140, 230, 228}};
constexpr uint8_t kVecBits[2][8] = {{247, 210, 135, 68, 138, 220, 239, 246}, {244, 184, 201, 44, 173, 221, 239, 253}};
// One row per component: column 0 guards vecLong_, 1 vecSign_, 2 to 8 vecShort_ and 9 to 16
// vecBits_.
constexpr uint8_t kVecUpdate[2][17] = {
    {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252},
    // The y component's long-form bits: 254 254 254 254 254 251 251 254, as the
    // streams' encoders write them (the table once read one 254 short).
    {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254}};

// Seven bits become an even value from 2 to 254 and zero becomes 1, so the stream cannot set a
// probability of 0; a read of 5 gives 10.
inline uint8_t vectorModelValue(Vp6BoolDecoder& d) {
  const uint32_t v = d.readBits(7);
  return uint8_t(v ? 2 * v : 1);
}

// Turns the mode statistics into probabilities for each context c and previous mode m. Each
// divisor has 1 added, which avoids division by zero and keeps the results within 1 to 255.
void recompute(Vp6DecodeEngine& e) {
  for (int c = 0; c < 3; c++)
    for (int m = 0; m < 10; m++) {
      const int32_t b = e.modeB_[c][m], a = e.modeA_[c][m];
      // A larger modeB_ lowers the value and so favours keeping the mode. With the defaults for c
      // = 0, m = 0, b is 69 and a is 42: 255 * 69 / 112 is 157, which leaves 98.
      e.sameMode_[c][m] = uint8_t(255 - (255 * b) / (b + a + 1));
      int32_t w[10];
      // Mode m weighs nothing, since the tree is read only once sameMode_ has ruled it out.
      for (int k = 0; k < 10; k++) w[k] = k == m ? 0 : 100 * e.modeA_[c][k];
      const int32_t w02 = w[0] + w[2], w34 = w[3] + w[4], w17 = w[1] + w[7], w56 = w[5] + w[6], w89 = w[8] + w[9];
      const int32_t w5689 = w56 + w89, w0234 = w02 + w34;
      int32_t total = 0;
      for (int k = 0; k < 10; k++) total += w[k];
      uint8_t* p = e.modeTree_[c][m];
      // The p entries are numbered as decodeMacroblock walks its tree, so both must change
      // together. With the defaults at c = 0, m = 0, w0234 is 7100 and total 8400, giving 1 + 215
      // = 216.
      p[0] = uint8_t(1 + 255 * w0234 / (total + 1));
      p[1] = uint8_t(1 + 255 * w02 / (w0234 + 1));
      p[2] = uint8_t(1 + 255 * w17 / (w17 + w5689 + 1));
      p[3] = uint8_t(1 + 255 * w[0] / (w02 + 1));
      p[4] = uint8_t(1 + 255 * w[3] / (w34 + 1));
      p[5] = uint8_t(1 + 255 * w[1] / (w17 + 1));
      p[6] = uint8_t(1 + 255 * w56 / (w5689 + 1));
      p[7] = uint8_t(1 + 255 * w[5] / (w56 + 1));
      p[8] = uint8_t(1 + 255 * w[8] / (w89 + 1));
    }
}

int32_t modeDelta(Vp6BoolDecoder& d) {
  if (!d.decode(205)) return 0;
  const bool negative = d.decodeHalf();
  int32_t magnitude;
  if (!d.decode(171))
    magnitude = !d.decode(83) ? 8 : 4;
  else if (d.decode(199))
    magnitude = 4 * int32_t(d.readBits(7));
  else if (d.decode(140))
    magnitude = 12;
  else if (d.decode(125))
    magnitude = 16;
  else if (d.decode(104))
    magnitude = 20;
  else
    magnitude = 24;
  return negative ? -magnitude : magnitude;
}

/// Nearest and near vectors of reference `ref`; the context of the search.
int32_t searchCandidates(Vp6DecodeEngine& e, int32_t index, int32_t ref) {
  // A candidate that is not found reads as a zero vector, and index 12 marks that no neighbour
  // matched.
  e.nearest_[0] = e.nearest_[1] = e.near_[0] = e.near_[1] = 0;
  e.nearestIndex_ = 12;
  bool haveNearest = false;
  for (int i = 0; i < 12; i++) {
    const int32_t n = index + e.neighbourOffset_[i];
    if (vp6ModeReference(e.mbMode_[n]) != ref || e.mbMode_[n] == 1) continue;
    const int16_t vx = e.mbVector_[2 * n], vy = e.mbVector_[2 * n + 1];
    if (!vx && !vy) continue;
    if (!haveNearest) {
      e.nearest_[0] = vx;
      e.nearest_[1] = vy;
      e.nearestIndex_ = i;
      haveNearest = true;
    } else if (vx != e.nearest_[0] || vy != e.nearest_[1]) {
      // Vectors equal to the nearest are passed over. Two distinct ones end the search with
      // context 0, while 2 means one was found and 1 none.
      e.near_[0] = vx;
      e.near_[1] = vy;
      return 0;
    }
  }
  return haveNearest ? 2 : 1;
}

void readDelta(Vp6DecodeEngine& e, int16_t v[2]) {
  Vp6BoolDecoder& d = e.main_;
  int16_t pred[2] = {0, 0};
  // The nearest vector is the prediction only if it came from one of the first two neighbour
  // positions; otherwise the delta is the whole vector.
  if (e.nearestIndex_ < 2) {
    pred[0] = e.nearest_[0];
    pred[1] = e.nearest_[1];
  }
  for (int k = 0; k < 2; k++) {
    int32_t delta = 0;
    if (d.decode(e.vecLong_[k])) {
      static constexpr int kOrder[7] = {0, 1, 2, 7, 6, 5, 4};
      for (int j : kOrder) delta |= d.decode(e.vecBits_[k][j]) << j;
      // Bit 3 is sent only when a higher bit is set. Without one the value must be at least 8, as
      // smaller ones fit the short form, so bits 0 and 2 alone give 5 | 8 = 13.
      if (delta & 0xF0)
        delta |= d.decode(e.vecBits_[k][3]) << 3;
      else
        delta |= 8;
    } else {
      const uint8_t* t = e.vecShort_[k];
      if (!d.decode(t[0]))
        delta = !d.decode(t[1]) ? d.decode(t[2]) : 2 + d.decode(t[3]);
      else
        delta = !d.decode(t[4]) ? 4 + d.decode(t[5]) : 6 + d.decode(t[6]);
    }
    // Zero carries no sign, and reading one would put the decoder out of step.
    if (delta && d.decode(e.vecSign_[k])) delta = -delta;
    v[k] = int16_t(pred[k] + delta);
  }
}


}  // namespace

void Vp6Modes::resetModels(Vp6DecodeEngine& e) {
  std::memcpy(e.modeA_, kDefaultA, sizeof kDefaultA);
  std::memcpy(e.modeB_, kDefaultB, sizeof kDefaultB);
  std::memcpy(e.vecLong_, kVecLong, sizeof kVecLong);
  std::memcpy(e.vecSign_, kVecSign, sizeof kVecSign);
  std::memcpy(e.vecShort_, kVecShort, sizeof kVecShort);
  std::memcpy(e.vecBits_, kVecBits, sizeof kVecBits);
}

void Vp6Modes::updateModel(Vp6DecodeEngine& e) {
  Vp6BoolDecoder& d = e.main_;
  for (int c = 0; c < 3; c++) {
    if (d.decode(174)) {
      const uint32_t v = d.readBits(4);
      for (int m = 0; m < 10; m++) {
        e.modeB_[c][m] = kVp6PredefinedModeStats[c][v][m][0];
        e.modeA_[c][m] = kVp6PredefinedModeStats[c][v][m][1];
      }
    }
    // A statistic that passes 0 or 255 wraps around as a byte, as the
    // streams' decoders keep it.
    if (d.decode(254))
      for (int m = 0; m < 10; m++) {
        e.modeB_[c][m] = uint8_t(e.modeB_[c][m] + modeDelta(d));
        e.modeA_[c][m] = uint8_t(e.modeA_[c][m] + modeDelta(d));
      }
  }
  // Runs even if the stream changed nothing, since the statistics may just have been reset.
  recompute(e);
}

void Vp6Modes::updateVectorModel(Vp6DecodeEngine& e) {
  Vp6BoolDecoder& d = e.main_;
  for (int k = 0; k < 2; k++) {
    if (d.decode(kVecUpdate[k][0])) e.vecLong_[k] = vectorModelValue(d);
    if (d.decode(kVecUpdate[k][1])) e.vecSign_[k] = vectorModelValue(d);
  }
  // The stream holds long and sign updates for both components, then the short trees, then the bit
  // tables; merging these loops would misread it.
  for (int k = 0; k < 2; k++)
    for (int i = 0; i < 7; i++)
      if (d.decode(kVecUpdate[k][2 + i])) e.vecShort_[k][i] = vectorModelValue(d);
  for (int k = 0; k < 2; k++)
    for (int i = 0; i < 8; i++)
      if (d.decode(kVecUpdate[k][9 + i])) e.vecBits_[k][i] = vectorModelValue(d);
}

int32_t Vp6Modes::decodeMacroblock(Vp6DecodeEngine& e, int32_t row, int32_t col) {
  Vp6BoolDecoder& d = e.main_;
  const int32_t index = row * e.gridCols_ + col;
  const int32_t c = searchCandidates(e, index, 1);
  const int32_t p = e.previousMode_;
  int32_t mode;
  if (d.decode(e.sameMode_[c][p])) {
    mode = p;
  } else {
    const uint8_t* t = e.modeTree_[c][p];
    if (!d.decode(t[0])) {
      if (!d.decode(t[1]))
        mode = d.decode(t[3]) ? 2 : 0;
      else
        mode = d.decode(t[4]) ? 4 : 3;
    } else if (!d.decode(t[2])) {
      mode = d.decode(t[5]) ? 7 : 1;
    } else if (!d.decode(t[6])) {
      mode = d.decode(t[7]) ? 6 : 5;
    } else {
      mode = d.decode(t[8]) ? 9 : 8;
    }
  }
  e.previousMode_ = mode;
  e.mbMode_[index] = uint8_t(mode);

  int16_t v[2] = {0, 0};
  if (mode == 7) {
    int blockModes[4];
    for (int b = 0; b < 4; b++) {
      const int a = 2 * d.decodeHalf() + d.decodeHalf();
      // Mode 1 is skipped, so codes 0, 1, 2, 3 become modes 0, 2, 3, 4.
      blockModes[b] = a == 0 ? 0 : a + 1;
    }
    int32_t sx = 0, sy = 0;
    for (int b = 0; b < 4; b++) {
      int16_t bv[2] = {0, 0};
      switch (blockModes[b]) {
        case 2:
          readDelta(e, bv);
          break;
        case 3:
          bv[0] = e.nearest_[0], bv[1] = e.nearest_[1];
          break;
        case 4:
          bv[0] = e.near_[0], bv[1] = e.near_[1];
          break;
        default:
          break;
      }
      Vp6BlockContext& bc = e.blocks_[b];
      bc.mode = blockModes[b];
      bc.vx = bv[0];
      bc.vy = bv[1];
      sx += bv[0];
      sy += bv[1];
    }
    e.mbVector_[2 * index] = e.blocks_[3].vx;
    e.mbVector_[2 * index + 1] = e.blocks_[3].vy;
    // Blocks 4 and 5 take the mean of the four vectors with halves rounded away from zero: a sum
    // of 6 gives 2 and -6 gives -2.
    const int16_t cx = int16_t(sx >= 0 ? (sx + 2) >> 2 : (sx + 1) >> 2);
    const int16_t cy = int16_t(sy >= 0 ? (sy + 2) >> 2 : (sy + 1) >> 2);
    for (int b = 4; b < 6; b++) {
      e.blocks_[b].mode = 7;
      e.blocks_[b].vx = cx;
      e.blocks_[b].vy = cy;
    }
    return 1;
  }
  switch (mode) {
    case 2:
      readDelta(e, v);
      break;
    case 3:
      v[0] = e.nearest_[0], v[1] = e.nearest_[1];
      break;
    case 4:
      v[0] = e.near_[0], v[1] = e.near_[1];
      break;
    case 6:
      // The first search was for reference 1. Modes 6, 8 and 9 need the candidates of reference 2,
      // so nearest_, near_ and nearestIndex_ are overwritten before use.
      searchCandidates(e, index, 2);
      readDelta(e, v);
      break;
    case 8:
      searchCandidates(e, index, 2);
      v[0] = e.nearest_[0], v[1] = e.nearest_[1];
      break;
    case 9:
      searchCandidates(e, index, 2);
      v[0] = e.near_[0], v[1] = e.near_[1];
      break;
    // Modes 0, 1 and 5 keep the zero vector, which later searches pass over.
    default:
      break;
  }
  e.mbVector_[2 * index] = v[0];
  e.mbVector_[2 * index + 1] = v[1];
  for (auto& bc : e.blocks_) {
    bc.mode = mode;
    bc.vx = v[0];
    bc.vy = v[1];
  }
  return 1;
}

}  // namespace qz::media
