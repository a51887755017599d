// The microphone's consumer on 16 kHz mono speech (espeak-ng, looped to a
// minute): reading the packets from a WAV source, gain, activity level,
// silence detection, timestamps and encoding, per codec. The goal for
// Speex is 3% of one core: the "core_pct" counter is the thread's processor
// time for one second of sound, in percent of that second.
//
//   bench_media_MicrophoneBench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "media/microphone/FileMicrophone.h"
#include "media/microphone/MicrophoneDevice.h"

namespace {

using namespace qz::media;

constexpr int kSeconds = 60;

std::shared_ptr<const WavAudio> speech() {
  static std::shared_ptr<const WavAudio> audio = [] {
    char d[] = "/tmp/qzmicbenchXXXXXX";
    std::string dir = mkdtemp(d) ? d : "/tmp";
    std::string cmd = "espeak-ng -w " + dir + "/s.wav 'Seven plus five makes twelve. Nine minus four is five.' && sox " +
                      dir + "/s.wav -r 16000 " + dir + "/l.wav repeat 20 trim 0 " + std::to_string(kSeconds);
    auto a = std::make_shared<WavAudio>();
    if (std::system(cmd.c_str()) != 0 || readWavFile(dir + "/l.wav", *a) != WavError::kNone) a.reset();
    (void)std::system(("rm -rf " + dir).c_str());
    return a;
  }();
  return audio;
}

class Sink final : public MicrophoneConsumer {
 public:
  int32_t consumerCount() const override { return 1; }
  bool wantsSampleData() const override { return false; }
  void deliver(const RtmpMessage& m) override { bytes += m.dataSize(); }
  void activityChanged() override {}
  uint64_t bytes = 0;
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_Capture(benchmark::State& state, const char* codec, int32_t rate) {
  auto audio = speech();
  if (!audio) {
    state.SkipWithError("espeak-ng or sox failed");
    return;
  }
  int64_t now = 1000;
  setMicrophoneClock([&now] { return now; });
  double cpu = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    MicrophoneDevice device(0, "bench", 50, false);
    device.setCodec(codec);
    device.setRate(rate);
    Sink sink;
    device.addObject(&sink);
    device.useSource(std::make_unique<FileMicrophoneSource>(audio, true));
    device.updateConsumer(0);
    const double start = threadSeconds();
    for (int64_t t = 0; t < kSeconds * 1000; t += 20) {
      now += 20;
      device.service();
    }
    cpu += threadSeconds() - start;
    device.removeObject(&sink);
    bytes += sink.bytes;
  }
  setMicrophoneClock(nullptr);
  const double perSecond = cpu / double(state.iterations()) / kSeconds;
  state.counters["core_pct"] = perSecond * 100.0;
  state.counters["kbit_per_s"] = double(bytes) * 8 / 1000 / double(state.iterations()) / kSeconds;
}

BENCHMARK_CAPTURE(BM_Capture, speex16, "speex", 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Capture, nellymoser16, "nellymoser", 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Capture, pcmu8, "pcmu", 8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
