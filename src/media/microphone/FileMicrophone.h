#pragma once
// The headless microphone: the samples of a WAV file delivered at the pace
// of the microphone clock (the virtual clock in headless runs), converted to
// the capture rate; silence once the file has been heard.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/microphone/MicrophoneSource.h"
#include "media/microphone/WavFile.h"

namespace qz::media {

class FileMicrophoneSource final : public MicrophoneSource {
 public:
  /// `paced`: delivered from the frame service (a virtual clock), else read
  /// by the consumer thread, which then waits 20 ms when nothing is due.
  FileMicrophoneSource(std::shared_ptr<const WavAudio> audio, bool paced);
  bool read(int16_t* buffer, bool& gotData, bool& echoState) override;
  bool open(uint32_t packetBytes, uint32_t sampleRate) override;
  void close() override;
  int32_t fullScale() const override { return 16384; }
  bool cancelsEcho() const override { return false; }
  bool pacedByHost() const override { return paced_; }
  int64_t captureTime() const override { return startMs_ + int64_t(delivered_ * 1000 / rate_); }

 private:
  std::shared_ptr<const WavAudio> audio_;
  bool paced_;
  bool open_ = false;
  bool started_ = false;
  uint32_t packetSamples_ = 0;
  uint32_t rate_ = 8000;
  int64_t startMs_ = 0;
  uint64_t delivered_ = 0;  ///< Samples at the capture rate.
};

/// The one microphone of a `--microphone FILE` run, named after the file.
/// `paced` answers, when a capture starts, whether the host's clock is
/// virtual.
class FileMicrophoneEnumerator final : public MicrophoneEnumerator {
 public:
  FileMicrophoneEnumerator(std::string name, std::shared_ptr<const WavAudio> audio, std::function<bool()> paced)
      : name_(std::move(name)), audio_(std::move(audio)), paced_(std::move(paced)) {}
  int32_t count() const override { return 1; }
  std::string name(int32_t index) const override { return index == 0 ? name_ : std::string(); }
  std::unique_ptr<MicrophoneSource> createSource(int32_t index) override {
    return index == 0 ? std::make_unique<FileMicrophoneSource>(audio_, paced_ && paced_()) : nullptr;
  }

 private:
  std::string name_;
  std::shared_ptr<const WavAudio> audio_;
  std::function<bool()> paced_;
};

}  // namespace qz::media
