#pragma once
// The enhanced microphone's voice processing: echo cancellation and noise
// suppression through libspeexdsp. The far end is what the mixer plays: the
// mixer hands every buffer it mixed to the echo reference while an enhanced
// capture runs, and the processor cancels it from the captured packets.

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/microphone/MicrophoneSource.h"

namespace qz::media {

/// The far-end signal: the mixer's output as mono 16-bit at 44.1 kHz, the
/// last two seconds of it, taken in capture order by one reader.
class EchoReference {
 public:
  static constexpr uint32_t kRate = 44100;
  static EchoReference& process();
  /// Whether the mixer should feed it (an enhanced capture is open).
  bool wanted() const { return readers_.load() > 0; }
  void addReader() { ++readers_; }
  void removeReader();
  /// Interleaved 16-bit frames of `channels` channels at 44.1 kHz.
  void feed(const int16_t* frames, uint32_t count, uint32_t channels);
  /// `count` samples at `rate` of what was played since the last take
  /// (silence where nothing was).
  void take(int16_t* out, uint32_t count, uint32_t rate);
  void clear();

 private:
  std::atomic<int32_t> readers_{0};
  std::mutex lock_;
  std::deque<int16_t> samples_;
  double position_ = 0;  ///< Fractional read position into `samples_`.
};

/// The mixer's side: hands one mixed buffer (16-bit, interleaved) over
/// when an enhanced capture listens. Cheap when none does.
void feedEchoReference(const uint8_t* data, uint32_t bytes, uint32_t channels);

/// Echo cancellation then noise suppression of fixed-size packets.
class VoiceProcessor {
 public:
  /// `echoPathMs`: the echo tail the canceller models (128 or 256).
  VoiceProcessor(uint32_t packetSamples, uint32_t rate, uint32_t echoPathMs, int32_t noiseSuppressDb);
  ~VoiceProcessor();
  VoiceProcessor(const VoiceProcessor&) = delete;
  VoiceProcessor& operator=(const VoiceProcessor&) = delete;
  /// `captured` (packetSamples) in place, with `farEnd` the samples played
  /// meanwhile.
  void process(int16_t* captured, const int16_t* farEnd);

 private:
  uint32_t samples_;
  SpeexEchoState* echo_ = nullptr;
  SpeexPreprocessState* preprocess_ = nullptr;
  std::vector<int16_t> out_;
};

/// Voice mode: while enhanced, new captures go through a
/// `VoiceProcessingMicrophone`. Switching closes every capture (the
/// microphone objects' manager does that).
void setVoiceEnhanced(bool enhanced);
bool voiceEnhanced();

/// The enhanced source: another source's packets, echo-cancelled against
/// the echo reference.
class VoiceProcessingMicrophone final : public MicrophoneSource {
 public:
  VoiceProcessingMicrophone(std::unique_ptr<MicrophoneSource> inner, uint32_t echoPathMs = 128);
  ~VoiceProcessingMicrophone() override;
  bool read(int16_t* buffer, bool& gotData, bool& echoState) override;
  bool open(uint32_t packetBytes, uint32_t sampleRate) override;
  void close() override;
  int32_t fullScale() const override { return inner_->fullScale(); }
  bool cancelsEcho() const override { return true; }
  bool pacedByHost() const override { return inner_->pacedByHost(); }
  int64_t captureTime() const override { return inner_->captureTime(); }

 private:
  std::unique_ptr<MicrophoneSource> inner_;
  uint32_t echoPathMs_;
  uint32_t rate_ = 0;
  std::unique_ptr<VoiceProcessor> processor_;
  std::vector<int16_t> farEnd_;
  bool reading_ = false;
};

/// The source a capture of `index` opens now: the enumerator's, wrapped for
/// voice processing in enhanced mode. Null without a microphone.
std::unique_ptr<MicrophoneSource> createCaptureSource(int32_t index);

}  // namespace qz::media
