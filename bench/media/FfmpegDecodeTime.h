#pragma once
// ffmpeg's time to decode a clip on one thread: decoding it to nothing less
// copying its stream to nothing, so that its start-up and demuxing do not
// count against it. Shared by the decoders' benchmarks.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace qz::benchmedia {

inline double timeCommand(const std::string& cmd) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// Runs the benchmark's loop over ffmpeg (`decoder` options such as "-c:v
/// vp6f ", or empty) and answers the mean decode-only seconds; -1, with the
/// benchmark skipped, when ffmpeg fails.
inline double ffmpegDecodeOnlySeconds(benchmark::State& state, const std::string& decoder, const std::string& clip) {
  const std::string decode = "ffmpeg -v error -nostdin -threads 1 " + decoder + "-i " + clip + " -f null -";
  const std::string copy = "ffmpeg -v error -nostdin -threads 1 -i " + clip + " -c:v copy -f null -";
  if (timeCommand(decode) < 0) {
    state.SkipWithError("ffmpeg failed");
    return -1;
  }
  double decodeTotal = 0, copyTotal = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    decodeTotal += timeCommand(decode);
    state.PauseTiming();
    copyTotal += timeCommand(copy);
    state.ResumeTiming();
    runs++;
  }
  const double seconds = (decodeTotal - copyTotal) / double(runs);
  state.counters["decode_only_ms"] = seconds * 1000;
  return seconds;
}

}  // namespace qz::benchmedia
