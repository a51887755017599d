/*
 * Shortens or lengthens 16-bit sound, either by leaving out frames or by cutting and overlapping
 * blocks where the waveforms match. StretchCatchUp turns the interval into a ratio and hands its
 * samples to TimeStretcher::process, which stages what does not fill a block and passes whole
 * blocks to processBlock. There the accumulation buffer holds the block's output in its first
 * outLength_ samples and, right behind them, carry_ samples that open the next block. Since staged
 * and carried samples outlive a call, the calls must follow the order of the sound.
 */
#include "media/codecs/TimeStretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/codecs/SoundBlock.h"

namespace qz::media {

namespace {

int16_t toSample(double v) {
  double t = std::trunc(v);
  return int16_t(std::clamp(t, -32767.0, 32767.0));
}

}  // namespace

int32_t SampleDropper::processSamples(int16_t* samples, int32_t frames, int32_t interval, int32_t capacityBytes,
                                      uint32_t format) {
  (void)capacityBytes;
  if (interval <= 0 || frames <= 0) return std::max(frames, 0);
  int width = format::isStereo(format) ? 2 : 1;
  int32_t kept = 0;
  for (int32_t i = 0; i < frames; ++i) {
    // With interval 5, ten frames lose frames 0 and 5 and eight are left; interval 1 drops every
    // frame.
    if (i % interval == 0) continue;
    if (kept != i) std::memmove(samples + kept * width, samples + i * width, size_t(width) * 2);
    ++kept;
  }
  return kept;
}

int32_t TimeStretcher::blockLength(int32_t rate) {
  switch (rate) {
    case 8000:
    case 10000:
      return 270;
    case 11000:
    case 11025:
      return 360;
    case 12000:
      return 370;
    case 16000:
      return 510;
    case 22000:
    case 22050:
      return 730;
    case 44000:
      return 1200;
    case 44100:
      return 1480;
    default:
      return int32_t(rate / 30.625);
  }
}

void TimeStretcher::configure(int32_t rate, double ratio) {
  rate_ = rate;
  carry_ = 0;
  // A rate of 48000 gives 1567, cut to 1480 here; at ratio 2 a block then takes 2960 samples,
  // which still fits the 3000 of input_.
  outLength_ = std::clamp(blockLength(rate), 1, 1480);
  setRatio(ratio);
}

void TimeStretcher::setRatio(double ratio) {
  // NOTE: from half to twice as fast, so that a block fits the input and
  // accumulation buffers.
  ratio_ = std::clamp(ratio, 0.5, 2.0);
  // At 8000 Hz and ratio 1.25, 337 samples go in (337.5 truncated) for 270 out.
  inLength_ = int32_t(outLength_ * ratio_);
  // The buffer only grows, so samples already staged survive a change of ratio.
  if (int32_t(staging_.size()) < inLength_ + 512) staging_.resize(size_t(inLength_) + 512);
}

bool TimeStretcher::process(const int16_t* samples, int32_t frames, int16_t* out, int32_t& capacity, bool flush,
                            std::vector<int32_t>& cuts, Cuts mode) {
  if (inLength_ <= 0 || frames < 0) return false;
  // 1. and 2.
  int32_t total = frames + staged_;
  // With blocks of 337 in and 270 out, 1000 samples make two blocks and leave 326: 540 samples are
  // due, or 800 with a flush, which adds 326 / 1.25 = 260.
  int32_t tail = flush ? int32_t((total % inLength_) / ratio_) : 0;
  int32_t due = outLength_ * (total / inLength_) + tail;
  if (capacity < due) {
    capacity = due;
    return false;
  }
  if (mode == Cuts::Choose) cuts.clear();
  size_t nextCut = 0;
  // Each block cuts where the other channel's did, or chooses and records.
  auto block = [&](const int16_t* x, int16_t* to) {
    // A hint of -1, also given when the recorded cuts run out, makes processBlock search for
    // itself.
    int32_t hint = mode == Cuts::Follow && nextCut < cuts.size() ? cuts[nextCut++] : -1;
    processBlock(x, to, hint);
    // Blocks that needed no search record 0, which keeps the list in step with the other channel's
    // blocks.
    if (mode == Cuts::Choose) cuts.push_back(hint);
  };
  // 3.
  int32_t produced = 0, at = 0;
  // A ratio changed since the last call may have shortened the block below
  // what is staged: the staged samples then make whole blocks first.
  while (staged_ > 0) {
    int32_t take = std::clamp(inLength_ - staged_, 0, frames - at);
    std::memcpy(staging_.data() + staged_, samples + at, size_t(take) * 2);
    staged_ += take;
    at += take;
    if (staged_ < inLength_) break;
    block(staging_.data(), out + produced);
    produced += outLength_;
    staged_ -= inLength_;
    std::memmove(staging_.data(), staging_.data() + inLength_, size_t(staged_) * 2);
  }
  for (; frames - at >= inLength_; at += inLength_) {
    block(samples + at, out + produced);
    produced += outLength_;
  }
  if (at < frames) {
    std::memcpy(staging_.data() + staged_, samples + at, size_t(frames - at) * 2);
    staged_ += frames - at;
  }
  // 4.
  if (flush && staged_ > 0) {
    std::vector<int16_t> padded(size_t(inLength_), 0);
    // A block writes outLength_ samples, but the caller's room was checked for the shorter tail
    // only, hence the detour.
    std::vector<int16_t> scratch(size_t(outLength_), 0);
    std::memcpy(padded.data(), staging_.data(), size_t(staged_) * 2);
    block(padded.data(), scratch.data());
    std::memcpy(out + produced, scratch.data(), size_t(std::min(tail, outLength_)) * 2);
    produced += std::min(tail, outLength_);
    staged_ = 0;
  }
  // 5.
  capacity = produced;
  return true;
}

void TimeStretcher::processBlock(const int16_t* block, int16_t* out, int32_t& hint) {
  double* x = input_.data();
  double* a = accumulation_.data();
  const int32_t in = inLength_, len = outLength_;
  for (int32_t i = 0; i < in; ++i) x[i] = block[i];
  int32_t chosen = 0;
  if (in == len && carry_ == 0) {
    // 1.
    std::memcpy(a, x, size_t(in) * sizeof(double));
  } else if (in > len && 2 * len < in + carry_) {
    // 2. The carried tail fades out into the input at the offset where the
    // two match best.
    int32_t k = hint;
    // The limit keeps at least one sample to carry; a hint outside it, such as one from a missing
    // cut, starts the search.
    if (k < 0 || k > in - len - 1) {
      k = 0;
      double best = -INFINITY;
      for (int32_t c = 0; c < in - len; ++c) {
        double sum = 0;
        for (int32_t j = 0; j < carry_ && c + j < in; ++j) sum += a[len + j] * x[c + j];
        // The strict comparison keeps the earliest of equal offsets, so silence cuts at 0.
        if (sum > best) best = sum, k = c;
      }
    }
    int32_t overlap = std::min(carry_, in - k);
    for (int32_t j = 0; j < overlap; ++j) {
      // The weights sum to 1 and start fully on the old tail, so the joint has no step.
      double w = (std::cos(j * M_PI / carry_) + 1) / 2;
      a[j] = a[len + j] * w + x[k + j] * (1 - w);
    }
    int32_t rest = std::max(in - carry_ - k, 0);
    // This copy runs past len and overwrites the old tail, so it has to follow the fade that reads
    // it.
    std::memcpy(a + carry_, x + carry_ + k, size_t(rest) * sizeof(double));
    carry_ = in - k - len;
    chosen = k;
  } else if (in < len) {
    stretchBlock(x, a);
  } else {
    // 1. and 2. otherwise: the carry moves to the front and the whole block follows.
    std::memmove(a, a + len, size_t(carry_) * sizeof(double));
    std::memcpy(a + carry_, x, size_t(in) * sizeof(double));
    carry_ = in + carry_ - len;
  }
  // 4.
  for (int32_t i = 0; i < len; ++i) out[i] = toSample(a[i]);
  hint = chosen;
}

namespace {

// The lag from `from` on (below `in`) whose autocorrelation over the block
// is largest; the first maximum wins.
int32_t bestLag(const double* x, int32_t in, int32_t from) {
  // Lag 0 is excluded because a block matches itself best there.
  int32_t best = std::max(from, 1);
  double bestSum = -INFINITY;
  for (int32_t p = std::max(from, 1); p < in; ++p) {
    double sum = 0;
    for (int32_t j = 0; p + j < in; ++j) sum += x[p + j] * x[j];
    if (sum > bestSum) bestSum = sum, best = p;
  }
  return best;
}

}  // namespace

void TimeStretcher::repeatBlock(const double* x, double* a, int32_t start, int32_t lag) {
  // The block again `lag` samples after the copy at `start`, fading from
  // the copy's continuation into the repeat over their overlap.
  const int32_t in = inLength_;
  int32_t overlap = in - lag;
  double* repeat = a + start + lag;
  // With a single sample the fade would have weight 1 and ignore the repeat, so the two are
  // averaged.
  if (overlap == 1) {
    repeat[0] = (x[lag] + x[0]) / 2;
  } else {
    for (int32_t j = 0; j < overlap; ++j) {
      double w = (std::cos(j * M_PI / overlap) + 1) / 2;
      repeat[j] = x[lag + j] * w + x[j] * (1 - w);
    }
  }
  std::memcpy(repeat + std::max(overlap, 0), x + std::max(overlap, 0), size_t(in - std::max(overlap, 0)) * sizeof(double));
}

void TimeStretcher::stretchBlock(const double* x, double* a) {
  const int32_t in = inLength_, len = outLength_;
  std::memmove(a, a + len, size_t(std::max(carry_, 0)) * sizeof(double));
  // The first period estimate, by how much the block must grow.
  double r = double(in) / double(len);
  int32_t e;
  if (r >= 0.66) {
    // This is exactly what is missing, so one repeat at this lag or a longer one fills the block:
    // 216 in, 270 out and no carry give 54, and a lag of 80 leaves 26 to carry.
    e = len - in - carry_;
  } else if (r >= 0.61) {
    e = (2 * in + (2 * in < len ? 1 : 0) - len) / 2;
  } else if (r >= 0.55) {
    e = int32_t((in * 2.3 - len) / 3);
  } else {
    e = int32_t((in * 2.8 - len) / 3.3);
  }
  e = std::clamp(e, 1, in - 1);
  // 1.
  if (len - in - carry_ <= 0) {
    std::memcpy(a + carry_, x, size_t(in) * sizeof(double));
    carry_ += in - len;
    return;
  }
  // 2. A period of the block found by its autocorrelation is repeated; a
  // period longer than 1/60 s is no period of the sound: the estimate is used.
  int32_t start = carry_;
  int32_t p = bestLag(x, in, e);
  // At 8000 Hz a lag of 133 still passes (60), while 134 gives 59 and falls back to the estimate.
  if (rate_ / p < 60) p = e;
  std::memcpy(a + start, x, size_t(in) * sizeof(double));
  repeatBlock(x, a, start, p);
  start += p;
  // A negative carry is the number of samples still lacking. With 178 in and 270 out, a lag of 43
  // gives -49, and the second lag, at least 62, brings it to 13 or more.
  carry_ += in + p - len;
  // 3. Once more, from a second lag.
  if (carry_ < 0) {
    int32_t q0 = std::clamp(int32_t(r >= 0.55 ? e / 2.2 + e : 1.3 * e), 1, in - 1);
    int32_t q = bestLag(x, in, q0);
    if (rate_ / q < 60) {
      double bestSum = -INFINITY;
      q = q0;
      // The second search is kept to lags within half a block of the estimate.
      for (int32_t lag = q0; lag < std::min(q0 + in / 2, in); ++lag) {
        double sum = 0;
        for (int32_t j = 0; lag + j < q0 + in / 2 && lag + j < in; ++j) sum += x[lag + j] * x[j];
        if (sum > bestSum) bestSum = sum, q = lag;
      }
    }
    repeatBlock(x, a, start, q);
    start += q;
    carry_ += q;
    // 4. And a third time.
    if (carry_ < 0) {
      int32_t third = bestLag(x, in, std::clamp(int32_t(r >= 0.55 ? 2 * q : 1.9 * q), 1, in - 1));
      repeatBlock(x, a, start, third);
      carry_ += third;
    }
  }
  // NOTE: a block that three repetitions cannot stretch far enough ends in
  // silence rather than in samples of an older block.
  if (carry_ < 0) {
    std::fill(a + len + carry_, a + len, 0.0);
    carry_ = 0;
  }
}

int32_t StretchCatchUp::processSamples(int16_t* samples, int32_t frames, int32_t interval, int32_t capacityBytes,
                                       uint32_t format) {
  // 1.
  int32_t rate = format::nominalRate(format);
  // Interval 5 gives 1.25, five frames in for four out; 0 and 1 give 1, so the sound is never
  // slowed here.
  double ratio = interval > 1 ? double(interval) / double(interval - 1) : 1.0;
  // Once the engines exist, interval 0 still passes through them at ratio 1, so staged and carried
  // samples come out in their order.
  if (interval == 0 && !first_) return frames;
  // 2.
  bool stereo = format::isStereo(format);
  // A new rate or channel count starts fresh engines, and what the old ones had staged or carried
  // is gone.
  if (!first_ || rate != rate_ || stereo != bool(second_)) {
    first_ = std::make_unique<TimeStretcher>();
    first_->configure(rate, ratio);
    second_.reset();
    if (stereo) {
      second_ = std::make_unique<TimeStretcher>();
      second_->configure(rate, ratio);
    }
    rate_ = rate;
    ratio_ = ratio;
  } else if (ratio != ratio_) {
    first_->setRatio(ratio);
    if (second_) second_->setRatio(ratio);
    ratio_ = ratio;
  }
  // 3.
  if (frames > 4096 || frames < 0) return 0;
  int32_t capacity = capacityBytes / (stereo ? 4 : 2);
  for (std::vector<int16_t>& w : work_) {
    if (int32_t(w.size()) < std::max(capacity, 4096)) w.resize(size_t(std::max(capacity, 4096)));
  }
  if (!stereo) {
    // 5.
    int32_t produced = capacity;
    // A result of 0 can also mean that everything was staged: at 8000 Hz and interval 5, 300
    // frames give 0, and 300 more give 270 with 263 staged.
    if (!first_->process(samples, frames, work_[2].data(), produced, false, cuts_, TimeStretcher::Cuts::Choose)) {
      return 0;
    }
    std::memcpy(samples, work_[2].data(), size_t(produced) * 2);
    return produced;
  }
  // 4.
  for (int32_t i = 0; i < frames; ++i) {
    int32_t l = samples[2 * i], r = samples[2 * i + 1];
    // Halving keeps both signals within 16 bits: 100 and 50 become 75 and 25, and sum and
    // difference restore them. An odd sum loses its half.
    work_[0][size_t(i)] = int16_t((l + r) / 2);
    work_[1][size_t(i)] = int16_t((l - r) / 2);
  }
  int32_t mid = capacity;
  if (!first_->process(work_[0].data(), frames, work_[2].data(), mid, false, cuts_, TimeStretcher::Cuts::Choose)) {
    return 0;
  }
  int32_t side = capacity;
  // The side pass must come second: it follows the cuts the mid pass recorded and writes over the
  // mid input in work_[0], which is no longer needed.
  if (!second_->process(work_[1].data(), frames, work_[0].data(), side, false, cuts_, TimeStretcher::Cuts::Follow)) {
    return 0;
  }
  int32_t produced = std::min(mid, side);
  for (int32_t i = 0; i < produced; ++i) {
    int32_t m = work_[2][size_t(i)], s = work_[0][size_t(i)];
    // The two signals are cut and rounded separately, so their sum can leave the 16-bit range.
    samples[2 * i] = int16_t(std::clamp(m + s, -32767, 32767));
    samples[2 * i + 1] = int16_t(std::clamp(m - s, -32767, 32767));
  }
  // 6.
  return produced;
}

}  // namespace qz::media
