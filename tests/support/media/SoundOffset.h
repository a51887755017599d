#pragma once
// Test support: where a reference decode (ffmpeg's, `channels` samples a
// frame) begins in what a device played (stereo frames): the offset whose
// frames [from, from + n) differ least from the reference's, in squared
// sample differences, the first of equal ones. A plain scan sums every
// window in full; here the offsets of whole device buffers are summed first,
// and every other sum stops once it passes the least so far, which gives the
// same offset (sums of squares only grow) for a small part of the work.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::test {

inline size_t leastDifferenceOffset(const std::vector<int16_t>& want, size_t channels, const std::vector<int16_t>& got,
                                    size_t from, size_t n, size_t lastOffset) {
  const size_t frames = got.size() / 2;
  if (from + n > frames) return 0;
  if (lastOffset > frames - from - n) lastOffset = frames - from - n;
  // The squared differences at `at`, summed in frame order; past `bound` the sum stops (returned as it stands).
  auto sumUpTo = [&](size_t at, double bound) {
    double err = 0;
    for (size_t f = from; f < from + n; ++f) {
      for (size_t c = 0; c < channels; ++c) {
        const double d = double(got[(at + f) * 2 + c]) - double(want[f * channels + c]);
        err += d * d;
      }
      if (err > bound) return err;
    }
    return err;
  };
  size_t best = 0;
  double bestErr = -1;
  auto consider = [&](size_t at) {
    const double err = sumUpTo(at, bestErr < 0 ? 1e300 : bestErr);
    if (bestErr < 0 || err < bestErr || (err == bestErr && at < best)) bestErr = err, best = at;
  };
  constexpr size_t kDeviceFrames = 1024;
  for (size_t at = 0; at <= lastOffset; at += kDeviceFrames) consider(at);
  for (size_t at = 0; at <= lastOffset; ++at) consider(at);
  return best;
}

}  // namespace qz::test
