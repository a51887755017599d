// The encoder's quantiser choice: a budget of bits per picture with a buffer
// of what earlier pictures saved or overspent, steered row by row through
// DQUANT, or one quantiser from a quality of 0 ... 100.

#include <algorithm>
#include <cmath>
#include <limits>

#include "media/video/codecs/h263/internal/H263EncodeEngine.h"

namespace qz::media {

namespace {
inline int32_t limit(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
// A target of 0 bits (a budget of one bit, halved) would divide by zero.
inline float targetBits(uint32_t t) { return float(t ? t : 1); }
}  // namespace

// Only the settings are stored here. Buffer level, average quantiser and first-intra flag keep
// their values, so the bit history carries over a reconfiguration.
void H263RateControl::configure(uint32_t budget, int32_t macroblockCount, int32_t quality, int64_t intraQuantiserRule) {
  budget_ = budget;
  macroblockCount_ = macroblockCount;
  quality_ = quality;
  intraQuantiserRule_ = intraQuantiserRule;
}

// Runs before the other per-picture calls. The writer is kept by pointer and its `bitCount` is
// taken as the bits of this picture alone, so it must live until endPicture() and start from 0.
void H263RateControl::startPicture(const H263BitBuffer* writer, bool inter) {
  writer_ = writer;
  inter_ = inter;
  if (qualityMode()) {
    // Quality 100 gives 50 / 100 + 1 = 1, quality 50 gives 16 and quality 0 gives 31. From 105 up
    // the formula would drop to 0, hence the separate case.
    currentQuantiser_ = quality_ > 104 ? 1 : std::min(maxQuantiser_, (3050 - 30 * quality_) / 100 + 1);
    return;
  }
  int32_t start;
  if (inter) {
    const int64_t half = int64_t(budget_ / 2);
    // A positive level is bits saved. With a budget of 10000, a level of -3000 gives 7000, and
    // -6000 gives the floor of 5000, so the sum cast to unsigned is never negative.
    target_ = -half > bufferLevel_ ? budget_ / 2
                                   : uint32_t(std::min<int64_t>(int64_t(budget_) + bufferLevel_, UINT32_MAX));
    start = averageQuantiser_;
  } else {
    if (firstIntra_) {
      firstIntra_ = 0;
      nextIntraQuantiser_ = averageQuantiser_ = 5;
    }
    start = intraQuantiserRule_ ? nextIntraQuantiser_ : averageQuantiser_;
    target_ = budget_;
  }
  currentQuantiser_ = targetQuantiser_ = limit(start, 1, maxQuantiser_);
  done_ = 0;
  quantiserSum_ = 0;
}

void H263RateControl::beforeMacroblock(int32_t& mode) {
  if (qualityMode()) return;
  lastChange_ = 0;
  if (mode == kH263MbInter4V) return;
  // At most 2 steps a macroblock: from 7 towards 12 the changes are +2, +2, +1.
  const int32_t change = limit(targetQuantiser_ - currentQuantiser_, -2, 2);
  if (!change) return;
  lastChange_ = change;
  currentQuantiser_ += change;
  // Relies on each plain mode's enumerator being followed directly by its variant with a quantiser
  // change.
  if (mode == kH263MbInter || mode == kH263MbIntra) mode++;
}

void H263RateControl::endRow() {
  if (qualityMode()) return;
  int32_t q;
  if (inter_) {
    const float bits = float(writer_->bitCount);
    const float t = targetBits(target_);
    const float aimed = float(target_) * float(done_) / float(macroblockCount_);
    const float average = float(quantiserSum_) / float(done_ ? done_ : 1);
    // With an average of 10, a target of 8000, 4000 bits aimed at and 4800 written, 10 x 1.12 +
    // 0.5 truncates to 11.
    q = limit(int32_t(std::trunc(average * (1.0f + 1.2f * (bits - aimed) / t) + 0.5f)), 1, 31);
  } else {
    q = currentQuantiser_;
  }
  targetQuantiser_ = limit(q, 1, maxQuantiser_);
}

void H263RateControl::endPicture() {
  if (qualityMode()) {
    nextIntraQuantiser_ = currentQuantiser_;
    previousNotIntra_ = inter_;
    return;
  }
  const int32_t bits = writer_->bitCount;
  // Saturated: a long run of pictures under a large budget would overflow it.
  bufferLevel_ = int32_t(std::clamp<int64_t>(int64_t(bufferLevel_) + int64_t(budget_) - bits,
                                             std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  const int32_t average =
      int32_t(std::trunc(float(quantiserSum_) / float(macroblockCount_ ? macroblockCount_ : 1) + 0.5f));
  averageQuantiser_ = nextIntraQuantiser_ = average;
  if (inter_) {
    // Half the inter average, rounded: 9 gives 5.
    nextIntraQuantiser_ = std::max(1, int32_t(std::trunc(float(average) * 0.5f + 0.5f)));
    previousNotIntra_ = 1;
  } else if (previousNotIntra_) {
    previousNotIntra_ = 0;
  } else {
    // Only an intra picture that follows another intra one is corrected by its own overspend.
    const float over = (float(bits) - float(target_)) / targetBits(target_);
    nextIntraQuantiser_ = limit(int32_t(std::trunc(float(average) * (1.0f + 1.2f * over) + 0.5f)), 1, 31);
  }
}

bool H263RateControl::shouldSkipPicture() {
  if (qualityMode()) return false;
  // Each skip credits a whole budget, so call this once a picture: at a budget of 10000, -12000
  // skips and becomes -2000, which does not.
  if (int64_t(bufferLevel_) < -int64_t(budget_ / 2)) {
    bufferLevel_ = int32_t(std::min<int64_t>(int64_t(bufferLevel_) + budget_, std::numeric_limits<int32_t>::max()));
    return true;
  }
  return false;
}

void H263RateControl::setMaxQuantiser(int32_t maximum) {
  maxQuantiser_ = limit(maximum, 1, 31);
  if (currentQuantiser_ > maxQuantiser_) currentQuantiser_ = maxQuantiser_;
}

}  // namespace qz::media
