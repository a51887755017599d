#pragma once
// A PCM device for tests: paced by the test (each pump() pulls whole
// buffers as a virtual clock would), keeping what it played and writing it
// as a WAV file to listen to.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audiotoolbox/AudioQueue.h"

namespace qz::media::testing {

class PcmCapture final : public platform::PcmOutputDevice {
 public:
  PcmCapture() { platform::setPcmOutputDevice(this); }
  ~PcmCapture() override {
    if (platform::pcmOutputDevice() == this) platform::setPcmOutputDevice(nullptr);
  }
  bool start(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t bufferBytes, Pull pull) override {
    ++starts;
    if (failStarts > 0) {
      --failStarts;
      return false;
    }
    rate_ = rate;
    channels_ = channels;
    bits_ = bits;
    bufferBytes_ = bufferBytes;
    pull_ = std::move(pull);
    return true;
  }
  void stop() override { pull_ = nullptr; }
  bool pacedByHost() const override { return pacedByHost_; }
  uint32_t bufferedBytes() const override { return pull_ ? heldBytes : 0; }

  /// Plays `frames` frames (as the device would in that much time).
  void pump(uint32_t frames) {
    if (!pull_) return;
    uint32_t bytes = frames * channels_ * bits_ / 8;
    size_t at = played.size();
    played.resize(at + bytes);
    uint32_t done = 0;
    while (done < bytes) {
      uint32_t n = pull_(played.data() + at + done, std::min(bufferBytes_, bytes - done));
      if (n == 0) break;
      done += n;
    }
    played.resize(at + done);
  }
  std::vector<int16_t> samples() const {
    std::vector<int16_t> s(played.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), played.data(), s.size() * 2);
    return s;
  }
  bool writeWav(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto le = [f](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) std::fputc(int((v >> (8 * i)) & 0xff), f);
    };
    uint32_t align = channels_ * bits_ / 8;
    std::fwrite("RIFF", 1, 4, f);
    le(uint32_t(36 + played.size()), 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    le(16, 4);
    le(1, 2);
    le(channels_, 2);
    le(rate_, 4);
    le(rate_ * align, 4);
    le(align, 2);
    le(bits_, 2);
    std::fwrite("data", 1, 4, f);
    le(uint32_t(played.size()), 4);
    if (!played.empty()) std::fwrite(played.data(), 1, played.size(), f);
    return std::fclose(f) == 0;
  }

  bool pacedByHost_ = true;
  int failStarts = 0;
  int starts = 0;
  /// What the device says it holds of its own once started (a sound card's buffer).
  uint32_t heldBytes = 0;
  std::vector<uint8_t> played;

 private:
  uint32_t rate_ = 44100, channels_ = 2, bits_ = 16, bufferBytes_ = 4096;
  Pull pull_;
};

}  // namespace qz::media::testing
