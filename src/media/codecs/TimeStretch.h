#pragma once
// Catch-up of stream audio that piled up beyond its buffering target: it
// plays slightly faster until the backlog is gone. SampleDropper removes
// every n-th frame (stereo streams); StretchCatchUp changes the tempo and
// keeps the pitch through TimeStretcher, a waveform-similarity overlap-add
// over 16-bit blocks of about 33 ms (mono streams and the mixer; stereo as
// mid and side, cut at the same places).

#include <cstdint>
#include <memory>
#include <vector>

namespace qz::media {

/// The interface both engines share.
class CatchUp {
 public:
  virtual ~CatchUp() = default;
  /// Processes `frames` frames of 16-bit `samples` (interleaved per the
  /// format word's bit 0) in place, every `interval`-th frame's worth
  /// faster; `capacityBytes` bounds what may be written. The frames left.
  virtual int32_t processSamples(int16_t* samples, int32_t frames, int32_t interval, int32_t capacityBytes,
                                 uint32_t format) = 0;
  /// Frames staged for the next call (0 for the dropper).
  virtual int32_t available() const { return 0; }
};

class SampleDropper final : public CatchUp {
 public:
  /// Removes frames 0, n, 2n, ... (interval 0 leaves the frames as they are).
  int32_t processSamples(int16_t* samples, int32_t frames, int32_t interval, int32_t capacityBytes,
                         uint32_t format) override;
};

/// One channel's time-scale modifier.
class TimeStretcher {
 public:
  /// Frames out per block at `rate`: 270 at 8 and 10 kHz, 360 at 11 kHz,
  /// 370 at 12 kHz, 510 at 16 kHz, 730 at 22 kHz, 1200 at 44 kHz, 1480 at
  /// 44.1 kHz, else rate / 30.625.
  static int32_t blockLength(int32_t rate);

  /// `ratio`: input frames per output frame (above 1 plays faster).
  void configure(int32_t rate, double ratio);
  void setRatio(double ratio);
  /// Whether blocks choose their cuts (recorded in order) or follow cuts
  /// another channel chose, so that mid and side are cut at the same places.
  enum class Cuts { Choose, Follow };
  /// Converts `frames` samples into `out`; `capacity` gives the room and
  /// receives the count written. False (nothing changed, the count needed
  /// in `capacity`) when the room is too small.
  bool process(const int16_t* samples, int32_t frames, int16_t* out, int32_t& capacity, bool flush,
               std::vector<int32_t>& cuts, Cuts mode);

  int32_t inLength() const { return inLength_; }
  int32_t outLength() const { return outLength_; }
  int32_t staged() const { return staged_; }
  double ratio() const { return ratio_; }

 private:
  /// One block of inLength_ samples into outLength_ samples at `out`.
  void processBlock(const int16_t* x, int16_t* out, int32_t& hint);
  /// Slowing down (inLength_ < outLength_): the block (as doubles) grows
  /// by repeating periods of itself into the accumulation buffer.
  void stretchBlock(const double* x, double* a);
  void repeatBlock(const double* x, double* a, int32_t start, int32_t lag);

  int32_t rate_ = 0;
  int32_t outLength_ = 0;
  int32_t inLength_ = 0;
  int32_t carry_ = 0;
  std::vector<double> input_ = std::vector<double>(3000);
  std::vector<double> accumulation_ = std::vector<double>(6000);
  std::vector<int16_t> staging_;
  int32_t staged_ = 0;
  double ratio_ = 1;
};

class StretchCatchUp final : public CatchUp {
 public:
  int32_t processSamples(int16_t* samples, int32_t frames, int32_t interval, int32_t capacityBytes,
                         uint32_t format) override;
  int32_t available() const override { return first_ ? first_->staged() : 0; }

 private:
  std::unique_ptr<TimeStretcher> first_;   ///< Mono, or the mid signal.
  std::unique_ptr<TimeStretcher> second_;  ///< The side signal of stereo.
  int32_t rate_ = 0;
  double ratio_ = 1;
  std::vector<int16_t> work_[3];
  std::vector<int32_t> cuts_;  ///< The mid pass's, followed by the side pass.
};

}  // namespace qz::media
