#pragma once
// The application's mixed sound kept in memory, as the headless host's virtual-clock device plays it, for the tests
// that listen to what a child hears: the mix as WAV, and the sounds in it with their times and peaks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/ios/AudioOutput.h"

namespace qz::soundtap {

/// The output's delay from an event to its sound: the audio queue's buffers ahead of the one playing.
constexpr double kLatency = 0.35;
/// The quietest peak (dBFS) a child hears over a room's noise on a tablet's speaker.
constexpr double kHeard = -12;

// Plays into memory what the virtual time takes, as the headless host's own device plays and drops it.
class TapDevice final : public AudioDevice {
 public:
  bool start(const PcmFormat& format, uint32_t bufferBytes, PcmPull pull) override {
    if (format.bits != 16 || format.channels == 0 || format.rate == 0 || bufferBytes == 0) return false;
    format_ = format;
    bufferBytes_ = bufferBytes;
    pull_ = std::move(pull);
    // The time before the output opened passed in silence.
    if (samples_.empty()) samples_.assign(size_t(elapsedMs_ * format.rate / 1000.0) * format.channels, 0);
    return true;
  }
  void stop() override { pull_ = nullptr; }
  std::vector<std::string> outputPorts() const override { return {}; }
  bool pacedByHost() const override { return true; }
  // What `ms` of virtual time takes; silence while no output is open.
  void advance(double ms) {
    elapsedMs_ += ms;
    if (format_.rate == 0) return;
    owed_ += ms * format_.rate / 1000.0;
    const uint64_t frames = uint64_t(owed_);
    owed_ -= double(frames);
    const uint32_t frameBytes = format_.channels * 2;
    uint64_t bytes = frames * frameBytes;
    std::vector<uint8_t> buffer(bufferBytes_ ? bufferBytes_ : 4096);
    while (bytes > 0) {
      uint32_t n = 0;
      if (pull_) n = pull_(buffer.data(), uint32_t(std::min<uint64_t>(bytes, buffer.size())));
      if (n == 0) {
        // Nothing open or nothing given: the time passes in silence.
        samples_.insert(samples_.end(), bytes / 2, 0);
        break;
      }
      for (uint32_t i = 0; i + 1 < n; i += 2) samples_.push_back(int16_t(uint16_t(buffer[i] | buffer[i + 1] << 8)));
      bytes -= std::min<uint64_t>(bytes, n);
    }
  }
  uint32_t rate() const { return format_.rate ? format_.rate : 44100; }
  uint32_t channels() const { return format_.rate ? format_.channels : 2; }
  double seconds() const { return elapsedMs_ / 1000; }
  const std::vector<int16_t>& samples() const { return samples_; }
  // The mix as a 16-bit PCM WAV.
  bool writeWav(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t data = uint32_t(samples_.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(uint16_t(channels()));
    u32(rate());
    u32(rate() * channels() * 2);
    u16(uint16_t(channels() * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::fwrite(samples_.data(), 2, samples_.size(), f);
    return std::fclose(f) == 0;
  }

 private:
  PcmFormat format_;
  uint32_t bufferBytes_ = 0;
  PcmPull pull_;
  double owed_ = 0, elapsedMs_ = 0;
  std::vector<int16_t> samples_;
};

// One sound of the mix: where it starts and ends (a pause of `pause` seconds under -50 dBFS parts two sounds) and
// its peak.
struct Sound {
  double from, to, peak;
};
inline std::vector<Sound> soundsOf(const TapDevice& tap, double pause = 0.05) {
  std::vector<Sound> out;
  const double quiet = 32768 * std::pow(10.0, -50 / 20.0);
  const size_t ch = tap.channels(), gap = size_t(pause * tap.rate());
  const auto& s = tap.samples();
  size_t start = 0, last = 0;
  double peak = 0;
  bool in = false;
  for (size_t k = 0; k * ch < s.size(); ++k) {
    double v = 0;
    for (size_t c = 0; c < ch && k * ch + c < s.size(); ++c) v = std::max(v, std::fabs(double(s[k * ch + c])));
    if (v > quiet) {
      if (!in) start = k, peak = 0, in = true;
      last = k;
      peak = std::max(peak, v);
    } else if (in && k - last > gap) {
      out.push_back({double(start) / tap.rate(), double(last) / tap.rate(), 20 * std::log10(peak / 32768)});
      in = false;
    }
  }
  if (in) out.push_back({double(start) / tap.rate(), double(last) / tap.rate(), 20 * std::log10(peak / 32768)});
  return out;
}

/// How much of the mix from `from` to `to` (seconds) a tablet's speaker plays: the RMS above 300 Hz (two one-pole
/// high-passes) over the whole RMS, in dB; 0 when all of it lies above, far below 0 for a sound of low notes only.
inline double speakerShare(const TapDevice& tap, double from, double to) {
  const size_t ch = tap.channels();
  const auto& s = tap.samples();
  const size_t a = size_t(std::max(0.0, from) * tap.rate()), b = std::min(s.size() / ch, size_t(to * tap.rate()));
  const double k = std::exp(-2 * 3.14159265358979 * 300.0 / tap.rate());
  double x1 = 0, y1 = 0, y2 = 0, z1 = 0, all = 0, high = 0;
  for (size_t i = a; i < b; ++i) {
    const double x = s[i * ch];
    const double y = k * (y1 + x - x1);  // first high-pass
    const double z = k * (z1 + y - y2);  // second
    x1 = x, y2 = y, y1 = y, z1 = z;
    all += x * x;
    high += z * z;
  }
  return all > 0 ? 10 * std::log10(std::max(high, 1e-30) / all) : 0;
}
/// The least share (dB) of a sound that a tablet's speaker must play for a child to hear it.
constexpr double kSpeakerShare = -6;

}  // namespace qz::soundtap
