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
  /// The echo tail the canceller models, in samples.
  int32_t echoTailSamples() const;

 private:
  uint32_t samples_;
  SpeexEchoState* echo_ = nullptr;
  SpeexPreprocessState* preprocess_ = nullptr;
  std::vector<int16_t> out_;
};

/// Voice mode: while enhanced, new captures go through a
/// `VoiceProcessingMicrophone`. A switch stops the outputs of every stream
/// and makes them again, and counts a new generation: every microphone
/// object of an older one is closed by its player (the objects' service).
/// True when the mode changed.
bool setVoiceMode(bool enhanced);
bool voiceEnhanced();
uint32_t voiceGeneration();

/// The enhanced source: another source's packets, echo-cancelled against
/// the echo reference. One reads it at a time: one that opens while another
/// is open ends that one's capture (its next read fails).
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
  /// The next packet is cancelled with a tail of `ms` (128 or 256).
  void setEchoPath(uint32_t ms) override { echoPathMs_ = ms; }
  uint32_t echoPathMs() const { return echoPathMs_; }
  /// The open canceller's tail in samples (0 when closed).
  int32_t echoTailSamples() const { return processor_ ? processor_->echoTailSamples() : 0; }

 private:
  std::unique_ptr<MicrophoneSource> inner_;
  uint32_t echoPathMs_;
  uint32_t builtEchoPathMs_ = 0;
  uint32_t packetBytes_ = 0;
  uint32_t rate_ = 0;
  std::unique_ptr<VoiceProcessor> processor_;
  std::vector<int16_t> farEnd_;
  bool reading_ = false;
  std::atomic<bool> displaced_{false};
};

/// The source a capture of `index` opens now: the enumerator's, wrapped for
/// voice processing with an echo tail of `echoPathMs` in enhanced mode.
/// Null without a microphone.
std::unique_ptr<MicrophoneSource> createCaptureSource(int32_t index, uint32_t echoPathMs = 128);

}  // namespace qz::media
