#pragma once
// The microphone tests' rig: a virtual clock for the device, a recording
// object, temporary folders, WAV files made by sox and espeak-ng, and FLV
// files of what the device sent for ffmpeg to decode.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/codecs/StreamAudioDecoder.h"
#include "media/microphone/FileMicrophone.h"
#include "media/microphone/MicrophoneDevice.h"

namespace qz::media::testing {

inline std::string makeTempDir() {
  char dir[] = "/tmp/qzmicXXXXXX";
  if (!mkdtemp(dir)) return {};
  return dir;
}

inline void removeDir(const std::string& dir) {
  if (!dir.empty()) (void)std::system(("rm -rf '" + dir + "'").c_str());
}

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<int16_t> rawSamples(const std::string& path) {
  std::vector<uint8_t> b = fileBytes(path);
  std::vector<int16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(b[2 * i] | b[2 * i + 1] << 8);
  return s;
}

inline std::shared_ptr<const WavAudio> loadWav(const std::string& path) {
  auto audio = std::make_shared<WavAudio>();
  if (readWavFile(path, *audio) != WavError::kNone) return nullptr;
  return audio;
}

/// The virtual clock the device stamps packets with and its file source is
/// paced by, installed for one test.
class VirtualMicClock {
 public:
  VirtualMicClock() {
    setMicrophoneClock([this] { return now_.load(); });
  }
  ~VirtualMicClock() { setMicrophoneClock(nullptr); }
  void advance(int64_t ms) { now_ += ms; }
  int64_t now() const { return now_.load(); }

 private:
  std::atomic<int64_t> now_{100000};
};

struct SentMessage {
  uint32_t time = 0;
  std::vector<uint8_t> payload;
};

/// One object that takes the device's messages and counts its activity
/// changes.
class RecordingObject final : public MicrophoneConsumer {
 public:
  int32_t consumers = 1;
  bool sampleData = false;
  std::vector<SentMessage> messages;
  int activityChanges = 0;

  int32_t consumerCount() const override { return consumers + (sampleData ? 1 : 0); }
  bool wantsSampleData() const override { return sampleData; }
  void deliver(const RtmpMessage& m) override {
    SentMessage s;
    s.time = m.timestamp();
    if (m.dataSize() > 0) s.payload.assign(m.payload(), m.payload() + m.dataSize());
    messages.push_back(std::move(s));
  }
  void activityChanged() override { ++activityChanges; }
};

/// An FLV file of the audio messages (empty ones left out).
inline void writeFlv(const std::string& path, const std::vector<SentMessage>& messages) {
  std::vector<uint8_t> flv = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9, 0, 0, 0, 0};
  auto be = [&flv](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) flv.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t first = messages.empty() ? 0 : messages.front().time;
  for (const SentMessage& m : messages) {
    if (m.payload.empty()) continue;
    const uint32_t t = m.time - first;
    flv.push_back(8);
    be(uint32_t(m.payload.size()), 3);
    be(t & 0xFFFFFF, 3);
    flv.push_back(uint8_t(t >> 24));
    be(0, 3);
    flv.insert(flv.end(), m.payload.begin(), m.payload.end());
    be(uint32_t(m.payload.size() + 11), 4);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(flv.data()), std::streamsize(flv.size()));
}

/// The best signal-to-noise ratio of `got` against `want` over lags 0..maxLag
/// (codecs delay what they decode).
inline double bestSnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got, size_t maxLag,
                        size_t* lagOut = nullptr) {
  double best = -100;
  for (size_t lag = 0; lag <= maxLag; ++lag) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i + lag < got.size() && i < want.size(); ++i) {
      const double w = want[i], e = w - got[i + lag];
      signal += w * w;
      noise += e * e;
    }
    const double db = noise == 0 ? 200 : 10 * std::log10(signal / noise);
    if (db > best) {
      best = db;
      if (lagOut) *lagOut = lag;
    }
  }
  return best;
}

/// Two microphones that hear the same file.
class TwoFileMicrophones final : public MicrophoneEnumerator {
 public:
  explicit TwoFileMicrophones(std::shared_ptr<const WavAudio> audio) : audio_(std::move(audio)) {}
  int32_t count() const override { return 2; }
  std::string name(int32_t index) const override { return index == 0 ? "first" : index == 1 ? "second" : ""; }
  std::unique_ptr<MicrophoneSource> createSource(int32_t index) override {
    return index < 2 ? std::make_unique<FileMicrophoneSource>(audio_, true) : nullptr;
  }

 private:
  std::shared_ptr<const WavAudio> audio_;
};

/// A stream sound output that keeps every sample it is given; `live`, when
/// given, counts the outputs open.
class KeptStreamOutput final : public StreamAudioOutput {
 public:
  KeptStreamOutput(std::vector<int16_t>* samples, uint32_t* rate, int* live = nullptr)
      : samples_(samples), rate_(rate), live_(live) {
    if (live_) ++*live_;
  }
  ~KeptStreamOutput() override {
    if (live_) --*live_;
  }
  bool open() override { return true; }
  void flush() override {}
  void close() override {}
  void pause() override {}
  void resume() override {}
  bool isPaused() const override { return false; }
  void queueBuffer(PcmNode* node) override {
    *rate_ = node->owner->sampleRate();
    for (int32_t i = 0; i + 1 < node->bytes; i += 2) samples_->push_back(int16_t(node->data[i] | node->data[i + 1] << 8));
    node->owner->nodeDone(node);
  }

 private:
  std::vector<int16_t>* samples_;
  uint32_t* rate_;  ///< Of the samples, mono 16-bit.
  int* live_;
};

/// `samples` (mono, 16-bit at `rate`) as a WAV file, and what sox's stat
/// says of it: {RMS amplitude (of full scale 1), rough frequency in Hz}.
inline std::pair<double, double> soxStat(const std::string& path, const int16_t* samples, size_t count,
                                         uint32_t rate) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {0, 0};
  auto le = [f](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) std::fputc(int((v >> (8 * i)) & 0xff), f);
  };
  std::fwrite("RIFF", 1, 4, f);
  le(uint32_t(36 + count * 2), 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(rate * 2, 4), le(2, 2), le(16, 2);
  std::fwrite("data", 1, 4, f);
  le(uint32_t(count * 2), 4);
  for (size_t i = 0; i < count; ++i) le(uint16_t(samples[i]), 2);
  std::fclose(f);
  FILE* p = popen(("sox '" + path + "' -n stat 2>&1").c_str(), "r");
  if (!p) return {0, 0};
  double rms = 0, frequency = 0;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::sscanf(line, "RMS     amplitude: %lf", &rms);
    std::sscanf(line, "Rough   frequency: %lf", &frequency);
  }
  pclose(p);
  return {rms, frequency};
}

}  // namespace qz::media::testing
