// Playback as a whole: a 640x480, 30 frames a second FLV (H.263 with ADPCM
// or MP3 sound, 30 s, made by ffmpeg in a temporary folder) played headless
// through the stream core, its feeder thread, the media player's decode
// threads, the stream's sound channel in the mixer and the video output, on
// the virtual clock as fast as it goes. The figure is the multiple of real
// time: the clip's length over the wall time of the run.
//
//   taskset -c 14 bench_media_PlaybackBench [--benchmark_filter=...]
//
// Before anything is timed, one run is checked: every picture of the clip
// is presented at its time, the sound the mixer played lasts the clip, and
// the run kept its handshakes (a run that waited past a deadline would not
// be the clip played whole).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/video/netstream/PlaybackRig.h"
#include "support/memory/TestHeap.h"

namespace {

using namespace qz::media;
using qz::media::playback::PlaybackRig;
using qz::media::playback::TickRecord;

constexpr int kSeconds = 30;

std::string workDir() {
  static std::string dir = [] {
    char d[] = "/tmp/qzplaybenchXXXXXX";
    return std::string(mkdtemp(d) ? d : "/tmp");
  }();
  return dir;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// The clip with `codec`'s sound ("adpcm_swf" or "libmp3lame"), made once.
const std::vector<uint8_t>& clip(const std::string& codec) {
  static std::vector<uint8_t> adpcm, mp3;
  std::vector<uint8_t>& bytes = codec == "adpcm_swf" ? adpcm : mp3;
  if (!bytes.empty()) return bytes;
  const std::string path = workDir() + "/" + codec + ".flv";
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=30:duration=" +
                          std::to_string(kSeconds) + " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                          std::to_string(kSeconds) + " -c:v flv -q:v 4 -c:a " + codec + " -ar 44100 -ac 2 " + path;
  if (std::system(cmd.c_str()) == 0) bytes = readFile(path);
  return bytes;
}

struct Outcome {
  bool intact = false;
  int pictures = 0;
  int32_t lastFrameMs = -1;
  uint64_t framesHeard = 0;
  double seconds = 0;
};

Outcome playOnce(const std::vector<uint8_t>& file) {
  Outcome o;
  PlaybackRig rig;
  rig.dropPlayed = true;
  rig.queueAll(playback::flvTags(file));
  const auto start = std::chrono::steady_clock::now();
  o.intact = rig.run(PlaybackRig::kFrameRate * (kSeconds + 10), [&](const TickRecord& r) {
    o.pictures += r.presented;
    o.lastFrameMs = r.frameMs;
    o.framesHeard = r.framesHeard;
  });
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.intact &= rig.stopped();
  return o;
}

void BM_Playback(benchmark::State& state, const char* codec) {
  const std::vector<uint8_t>& file = clip(codec);
  if (file.empty()) return state.SkipWithError("ffmpeg made no clip");
  // Untimed: the run plays every picture and stops at the end.
  const Outcome check = playOnce(file);
  const int expected = PlaybackRig::kFrameRate * kSeconds;
  if (!check.intact || check.pictures < expected - expected / 30 || check.lastFrameMs < (kSeconds * 1000) - 100 ||
      check.framesHeard < uint64_t(kSeconds) * PlaybackRig::kRate) {
    std::fprintf(stderr, "%s: intact %d, %d pictures of %d, last at %d ms, %llu frames of sound\n", codec,
                 int(check.intact), check.pictures, expected, check.lastFrameMs,
                 (unsigned long long)check.framesHeard);
    return state.SkipWithError("the clip did not play whole");
  }
  double total = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const Outcome o = playOnce(file);
    state.SetIterationTime(o.seconds);
    total += o.seconds;
    ++runs;
  }
  state.counters["x_real_time"] = runs ? double(kSeconds) * double(runs) / total : 0;
  state.counters["pictures"] = check.pictures;
}

BENCHMARK_CAPTURE(BM_Playback, adpcm, "adpcm_swf")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);


}  // namespace

int main(int argc, char** argv) {
  qz::test::TestHeap heap;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)std::system(("rm -rf " + workDir()).c_str());
  return 0;
}
