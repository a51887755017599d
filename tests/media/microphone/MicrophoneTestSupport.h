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
#include <vector>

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

}  // namespace qz::media::testing
