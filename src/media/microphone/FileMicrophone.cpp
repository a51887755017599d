/*
 * Plays a block of WAV samples as if they were being captured live. The time since the first open,
 * multiplied by the rate, tells how many samples are due, and read hands over one packet once all
 * of it is due. delivered_ is both the clock position and the position in the file, so open must
 * come before read.
 */
#include "media/microphone/FileMicrophone.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/microphone/MicrophoneDevice.h"

namespace qz::media {

FileMicrophoneSource::FileMicrophoneSource(std::shared_ptr<const WavAudio> audio, bool paced)
    : audio_(std::move(audio)), paced_(paced) {}

bool FileMicrophoneSource::open(uint32_t packetBytes, uint32_t sampleRate) {
  if (!audio_ || packetBytes < 2 || sampleRate == 0) return false;
  // A reopen (a new rate or packet size) goes on where the file stood,
  // on the same timeline.
  if (started_) {
    // Keeps the elapsed time, not the count: 16000 samples at 8000 Hz become 44100 at 22050 Hz,
    // both two seconds.
    delivered_ = delivered_ * sampleRate / rate_;
  } else {
    startMs_ = microphoneMillis();
    delivered_ = 0;
    started_ = true;
  }
  packetSamples_ = packetBytes / 2;
  rate_ = sampleRate;
  open_ = true;
  return true;
}

void FileMicrophoneSource::close() { open_ = false; }

bool FileMicrophoneSource::read(int16_t* buffer, bool& gotData, bool& echoState) {
  echoState = false;
  gotData = false;
  if (!open_) return false;
  const int64_t elapsed = microphoneMillis() - startMs_;
  const uint64_t due = elapsed <= 0 ? 0 : uint64_t(elapsed) * rate_ / 1000;
  // True with gotData false means "nothing yet"; false means closed.
  if (due < delivered_ + packetSamples_) {
    if (!paced_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }
  // Linear interpolation from the file's rate to the capture rate.
  const std::vector<int16_t>& in = audio_->samples;
  const double step = double(audio_->rate) / rate_;
  for (uint32_t i = 0; i < packetSamples_; ++i) {
    const double at = double(delivered_ + i) * step;
    const size_t k = size_t(at);
    if (k >= in.size()) {
      buffer[i] = 0;
      continue;
    }
    const double f = at - double(k);
    // The last sample has no successor and is interpolated with itself.
    const double next = k + 1 < in.size() ? in[k + 1] : in[k];
    buffer[i] = int16_t(std::lround(in[k] * (1 - f) + next * f));
  }
  delivered_ += packetSamples_;
  gotData = true;
  return true;
}

}  // namespace qz::media
