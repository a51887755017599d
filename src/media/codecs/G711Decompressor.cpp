// G.711 A-law and mu-law: the sample conversions, and the decoder of network
// audio tags with its packet-loss concealment (pitch-period repetition with
// a 30-sample output delay, after ITU-T G.711 Appendix I).

#include <algorithm>
#include <cstring>

#include "media/codecs/G711.h"
#include "media/codecs/internal/Decoders.h"

namespace qz::media {

namespace {
// Upper bounds of the eight A-law segments, for magnitudes already shifted right by 3; the encoder
// takes the first segment whose bound is not below the value.
constexpr int16_t kAlawEnds[8] = {31, 63, 127, 255, 511, 1023, 2047, 4095};
constexpr int16_t kUlawEnds[8] = {63, 127, 255, 511, 1023, 2047, 4095, 8191};
}  // namespace

// For example, 1000 gives v = 125, segment 2 and low bits 15, so 0x2F, which the mask turns into
// 0xFA. alawToLinear answers 1008, the middle of that step.
uint8_t linearToAlaw(int32_t x) {
  int32_t v = x >> 3;
  int mask = 0xD5;
  if (x < 0) {
    mask = 0x55;
    // The one's complement puts -32768 at 4095, still inside the last segment, where a plain
    // negation would give 4096.
    v = -v - 1;
  }
  int s = 0;
  while (s < 8 && kAlawEnds[s] < v) ++s;
  // Only values wider than 16 bits get here, and they saturate.
  if (s == 8) return uint8_t(0x7F ^ mask);
  int low = (s < 2 ? v >> 1 : v >> s) & 0x0F;
  return uint8_t(((s << 4) | low) ^ mask);
}

int16_t alawToLinear(uint8_t k) {
  int a = k ^ 0x55;
  int t = (a & 0x0F) << 4;
  int s = (a >> 4) & 7;
  if (s == 0) {
    t += 8;
  } else if (s == 1) {
    t += 0x108;
  } else {
    // 0x108 is the implied leading bit (0x100) plus half a step (8), so the result lies mid-step.
    t = (t + 0x108) << (s - 1);
  }
  return int16_t((k & 0x80) ? t : -t);
}

uint8_t linearToUlaw(int32_t x) {
  int32_t v = x >> 2;
  int mask = 0xFF;
  if (x < 0) {
    v = -v;
    mask = 0x7F;
  }
  // The cap makes 8159 + 33 = 8192, just past the last bound, so the loudest samples saturate at s
  // == 8. As an example, 1000 gives 250 + 33 = 283, segment 3 and code 0xCE, which decodes to 988.
  v = std::min(v, 8159) + 33;
  int s = 0;
  while (s < 8 && kUlawEnds[s] < v) ++s;
  if (s == 8) return uint8_t(0x7F ^ mask);
  return uint8_t(((s << 4) | ((v >> (s + 1)) & 0x0F)) ^ mask);
}

int16_t ulawToLinear(uint8_t k) {
  int u = uint8_t(~k);
  int t = (((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7);
  return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

namespace {

inline int16_t clip(double v) {
  int64_t i = int64_t(v);  // toward zero
  return int16_t(std::clamp<int64_t>(i, -32768, 32767));
}

/// Packet-loss concealment over frames of a fixed size.
class G711Concealment {
 public:
  static constexpr int kHistory = 990;
  static constexpr int kDelay = 30;
  static constexpr int kCorrLength = 640;
  static constexpr int kCorrBuffer = 700;
  // Search lags 0 to 40 stand for pitch periods of 60 down to 20 samples.
  static constexpr int kPitchDiff = 40;
  static constexpr int kPitchMax = 60;
  static constexpr int kOverlapIncrease = 16;
  // save() reads its output from kMaxFrame - frameSize_ on, so a longer frame would start before
  // history_.
  static constexpr int kMaxFrame = kHistory - kDelay;

  int frameSize() const { return frameSize_; }

  void initialise(int frameSize) {
    // The history is the sound itself, whatever the frame size: a stream
    // whose packets vary in size (as FLV files made by other tools do)
    // keeps it, so the 30-sample delay line runs on without a gap.
    int16_t history[kHistory];
    std::memcpy(history, history_, sizeof history);
    *this = G711Concealment{};
    std::memcpy(history_, history, sizeof history);
    frameSize_ = frameSize;
    attenuationStep_ = frameSize > 0 ? 0.2 / (2.0 * frameSize) : 0;
  }

  // After erasures, the synthetic sound runs on under the start of the real frame and fades out.
  // With overlap_ 15 and three erasures, n is 15 + 32 = 47 and the synthetic part starts from a
  // gain of 0.6.
  void passGoodFrame(int16_t* s) {
    if (eraseCount_ > 0) {
      int n = std::min(overlap_ + (eraseCount_ - 1) * kOverlapIncrease, frameSize_);
      int16_t f[kMaxFrame];
      fetch(f, n);
      double gain = std::max(0.0, 1.0 - (eraseCount_ - 1) * 0.2);
      // On the last blended sample the left weight reaches 0 and the right one 1, so the rest of
      // the frame joins without a step.
      double inc = 1.0 / n, lw = (1.0 - inc) * gain, rw = inc;
      for (int i = 0; i < n; ++i) {
        s[i] = clip(lw * f[i] + rw * s[i]);
        lw -= inc * gain;
        rw += inc;
      }
      eraseCount_ = 0;
    }
    save(s);
  }

  // eraseCount_ picks the stage: the first lost frame repeats one pitch period, the next two
  // lengthen the repeated stretch by a period each, three more only fade, and later ones are
  // silent. Synthesis reads pitchBuffer_, copied once from the history, so synthetic frames saved
  // to history_ never feed back into it.
  void concealFrame(int16_t* out) {
    if (eraseCount_ == 0) {
      // 1.
      std::memcpy(pitchBuffer_, history_, sizeof history_);
      pitch_ = findPitch();
      overlap_ = pitch_ / 4;
      // The unblended tail is kept because each lengthening of the stretch blends from it again.
      std::memcpy(lastQuarter_, pitchBuffer_ + kHistory - overlap_, size_t(overlap_) * 2);
      offset_ = 0;
      pitchLength_ = pitch_;
      int16_t* start = pitchBuffer_ + kHistory - pitchLength_;
      crossFade(lastQuarter_, start - overlap_, pitchBuffer_ + kHistory - overlap_, overlap_);
      // These samples, at most 15, still sit in the 30-sample delay and have not been played, so
      // the smoothed join is what will be heard.
      std::memcpy(history_ + kHistory - overlap_, pitchBuffer_ + kHistory - overlap_, size_t(overlap_) * 2);
      fetch(out, frameSize_);
    } else if (eraseCount_ == 1 || eraseCount_ == 2) {
      // 2.
      int16_t scratch[kPitchMax];
      // The continuation at the old length is fetched without moving the offset; it is then faded
      // into the start of the longer stretch's output.
      int saved = offset_;
      fetch(scratch, overlap_);
      offset_ = saved;
      while (offset_ > pitch_) offset_ -= pitch_;
      pitchLength_ += pitch_;
      int16_t* start = pitchBuffer_ + kHistory - pitchLength_;
      crossFade(lastQuarter_, start - overlap_, pitchBuffer_ + kHistory - overlap_, overlap_);
      fetch(out, frameSize_);
      crossFade(scratch, out, out, overlap_);
      attenuate(out);
    } else if (eraseCount_ <= 5) {
      // 3.
      fetch(out, frameSize_);
      attenuate(out);
    } else {
      // 4.
      std::memset(out, 0, size_t(frameSize_) * 2);
    }
    // 5.
    eraseCount_ = std::min(eraseCount_ + 1, 6);
    // Synthetic and silent frames pass through the delay line too, so the output stays continuous
    // with the next good frame.
    save(out);
  }

 private:
  // Appends the frame to the history and overwrites it with the sound 30 samples earlier. With 160
  // samples, the new ones land at 830 to 989 and 800 to 959 are played: 30 old samples, then 130
  // new.
  void save(int16_t* s) {
    std::memmove(history_, history_ + frameSize_, size_t(kHistory - frameSize_) * 2);
    std::memcpy(history_ + kHistory - frameSize_, s, size_t(frameSize_) * 2);
    std::memcpy(s, history_ + kMaxFrame - frameSize_, size_t(frameSize_) * 2);
  }

  // Reads the last pitchLength_ samples as a ring. With length 60, offset 50 and n = 30, it copies
  // 10, wraps, copies 20 and leaves the offset at 20 for the next call.
  void fetch(int16_t* out, int n) {
    const int16_t* start = pitchBuffer_ + kHistory - pitchLength_;
    while (n > 0) {
      int k = std::min(pitchLength_ - offset_, n);
      std::memcpy(out, start + offset_, size_t(k) * 2);
      offset_ += k;
      if (offset_ == pitchLength_) offset_ = 0;
      out += k;
      n -= k;
    }
  }

  static void crossFade(const int16_t* a, const int16_t* b, int16_t* o, int n) {
    double inc = 1.0 / n;
    // A separate result lets the output overlap an input, as concealFrame does with `out`.
    int16_t result[kPitchMax];
    for (int i = 0; i < n; ++i) result[i] = clip((1.0 - (i + 1) * inc) * a[i] + (i + 1) * inc * b[i]);
    std::memcpy(o, result, size_t(n) * 2);
  }

  void attenuate(int16_t* out) {
    double g = 1.0 - (eraseCount_ - 1) * 0.2;
    for (int i = 0; i < frameSize_; ++i) {
      out[i] = int16_t(int64_t(out[i] * g));
      g -= attenuationStep_;
    }
  }

  // Normalised correlation of the newest 640 samples with windows starting 60 to 20 samples
  // earlier. A coarse pass tries even lags on every second sample, then a fine pass tries the
  // neighbours on all samples.
  int findPitch() const {
    const int16_t* l = pitchBuffer_ + kHistory - kCorrLength;
    const int16_t* r = pitchBuffer_ + kHistory - kCorrBuffer;
    double energy = 0, corr = 0;
    for (int i = 0; i < kCorrLength; i += 2) {
      energy += double(r[i]) * r[i];
      corr += double(r[i]) * l[i];
    }
    // The floor of 250 keeps silence from dividing by zero.
    double best = corr * corr / std::max(energy, 250.0);
    int bestLag = 0;
    for (int lag = 2; lag <= kPitchDiff; lag += 2) {
      // The energy window slides by one coarse step instead of being summed again.
      energy -= double(r[lag - 2]) * r[lag - 2];
      energy += double(r[lag + kCorrLength - 2]) * r[lag + kCorrLength - 2];
      corr = 0;
      for (int i = 0; i < kCorrLength; i += 2) corr += double(r[lag + i]) * l[i];
      double score = corr * corr / std::max(energy, 250.0);
      // Ties go to the larger lag, the shorter period. An all-zero history ends the coarse pass at
      // 40, the fine pass at 39, and gives a pitch of 21.
      if (score >= best) {
        best = score;
        bestLag = lag;
      }
    }
    int from = std::max(bestLag - 1, 0), to = std::min(bestLag + 1, kPitchDiff);
    best = -1;
    int fine = bestLag;
    for (int lag = from; lag <= to; ++lag) {
      double e = 0, c = 0;
      for (int i = 0; i < kCorrLength; ++i) {
        e += double(r[lag + i]) * r[lag + i];
        c += double(r[lag + i]) * l[i];
      }
      double score = c * c / std::max(e, 250.0);
      if (score > best) {
        best = score;
        fine = lag;
      }
    }
    return kPitchMax - fine;
  }

  int eraseCount_ = 0;
  int overlap_ = 0;
  int offset_ = 0;
  int pitch_ = 0;
  int pitchLength_ = 0;
  int16_t pitchBuffer_[kHistory] = {};
  int16_t lastQuarter_[kPitchMax / 4 + 1] = {};
  int16_t history_[kHistory] = {};
  int frameSize_ = 0;
  double attenuationStep_ = 0;
};

class G711Decompressor final : public SoundDecompressor {
 public:
  static constexpr int kBuffer = 1280;

  // Drains bytes left in the buffer first, then takes the current block at most once. What one
  // call yields counts as one frame, so a different amount initialises the concealment again.
  int32_t decompress(void* out, int32_t count) override {
    // 1.
    if (fill_ < 0 && !blockTaken_) take();
    // 2.
    if (count <= 0 || !block_) return 0;
    bool alaw = format::code(block_->format) == format::kAlaw;
    int16_t scratch[kBuffer];
    int16_t* to = out ? static_cast<int16_t*>(out) : scratch;
    // Without `out` the samples go to scratch, so one call skips at most 1280.
    int32_t limit = out ? count : std::min(count, int32_t(kBuffer));
    // 3. and 4.
    int32_t i = 0;
    while (i < limit) {
      if (fill_ < 0) {
        if (blockTaken_) break;
        take();
        if (fill_ < 0) break;
      }
      uint8_t code = buffer_[position_];
      to[i++] = alaw ? alawToLinear(code) : ulawToLinear(code);
      if (++position_ >= fill_) position_ = fill_ = -1;
    }
    // 5.
    if (i == 0) return 0;
    if (i != concealment_.frameSize()) concealment_.initialise(i);
    if (i > G711Concealment::kMaxFrame) return 0;
    if (!out) return i;
    concealment_.passGoodFrame(to);
    return i;
  }

  // No samples from decompress() counts as a lost packet. The replacement has the size of the last
  // frame, so nothing can be concealed before a first frame has set it.
  int32_t conceal(void* out, int32_t count) override {
    int32_t n = decompress(out, count);
    if (n > 0 || !out || concealment_.frameSize() == 0) return n;
    concealment_.concealFrame(static_cast<int16_t*>(out));
    return concealment_.frameSize();
  }

 protected:
  bool configure(SoundBlock* block) override {
    (void)block;
    // Only the intake reopens: undecoded bytes and the concealment history carry over to the new
    // block.
    blockTaken_ = false;
    return true;
  }

 private:
  /// The block's bytes (its first 1280 at most) into the empty buffer.
  void take() {
    // Set before the checks, so an empty block is not tried again.
    blockTaken_ = true;
    if (!block_ || !block_->data || block_->length <= 0) return;
    int32_t n = std::min(block_->length, int32_t(kBuffer));
    std::memcpy(buffer_, block_->data, size_t(n));
    position_ = 0;
    fill_ = n;
  }

  uint8_t buffer_[kBuffer] = {};
  int32_t position_ = 0;
  int32_t fill_ = -1;
  bool blockTaken_ = true;
  G711Concealment concealment_;
};

}  // namespace

namespace internal {
std::unique_ptr<SoundDecompressor> makeG711Decompressor() { return std::make_unique<G711Decompressor>(); }
}  // namespace internal

}  // namespace qz::media
