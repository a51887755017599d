// The headless microphone's WAV files: the RIFF chunks, the format (PCM of
// 8 to 32 bits, float, G.711, the extensible form), the data cut anywhere;
// a file that reads is then captured through a microphone device on a
// virtual clock at the rate the first byte picks, every codec's packets
// encoded.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/microphone/FileMicrophone.h"
#include "media/microphone/MicrophoneDevice.h"

namespace {

class Sink final : public qz::media::MicrophoneConsumer {
 public:
  int32_t consumerCount() const override { return 1; }
  bool wantsSampleData() const override { return true; }
  void deliver(const qz::media::RtmpMessage&) override {}
  void activityChanged() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  auto audio = std::make_shared<qz::media::WavAudio>();
  if (qz::media::readWav(data + 1, size - 1, *audio) != qz::media::WavError::kNone) return 0;
  int64_t now = 1000;
  qz::media::setMicrophoneClock([&now] { return now; });
  {
    static const char* kCodecs[4] = {"nellymoser", "speex", "pcma", "pcmu"};
    static const int32_t kRates[4] = {5, 8, 22, 44};
    qz::media::MicrophoneDevice device(0, "fuzz", 50 + (data[0] >> 6) * 10, false);
    device.setCodec(kCodecs[data[0] & 3]);
    device.setRate(kRates[(data[0] >> 2) & 3]);
    device.setSilenceLevel(data[0] & 0x10 ? 0 : 10, 100);
    Sink sink;
    device.addObject(&sink);
    device.useSource(std::make_unique<qz::media::FileMicrophoneSource>(audio, true));
    device.updateConsumer(0);
    for (int i = 0; i < 20; ++i) {
      now += 50;
      device.service();
      std::vector<int16_t> samples;
      int64_t seen = 0;
      device.takeSampleData(samples, seen);
    }
    device.removeObject(&sink);
  }
  qz::media::setMicrophoneClock(nullptr);
  return 0;
}
