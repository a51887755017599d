// computeSpectrum's values against numpy: the samples picked by the stretch
// factor, and the log magnitude of the FFT's real part.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "media/sound/SoundSpectrum.h"
#include "render/bitmap/PythonRef.h"

namespace qz::media {
namespace {

using bitmap::testing::asBytes;
using bitmap::testing::fromBytes;
using bitmap::testing::runPython;

// Recomputes the spectrum independently in numpy, and the test feeds the same samples to
// computeSpectrum and to this script. Each side's 512 samples are padded with zeros to 2048 before
// the FFT, and a quarter of the natural log of the real part's magnitude is kept where positive,
// so magnitudes up to 1 give 0.
const char* kSpectrumReference = R"PY(
import sys
import numpy as np
b = sys.stdin.buffer.read()
stretch = int(np.frombuffer(b, dtype='<i4', count=1)[0])
s = np.frombuffer(b, dtype='<i2', count=1024, offset=4).astype(np.float64) / 32768.0
out = []
for side in (s[:512], s[512:]):
    x = np.zeros(2048)
    x[:512] = side
    re = np.abs(np.fft.fft(x).real)
    for j in range(256):
        i = 2 * j if stretch == 0 else (j if stretch <= 2 else j // (stretch - 1))
        v = 0.0 if re[i] == 0 else np.log(re[i]) * 0.25
        out.append(v if v > 0 else 0.0)
sys.stdout.buffer.write(np.array(out, dtype='<f4').tobytes())
)PY";

TEST(SoundSpectrumTest, RawAndFftValuesForEveryStretchLikeNumpy) {
  std::mt19937 rng(3);
  std::vector<int16_t> left(512), right(512);
  for (int i = 0; i < 512; ++i) {
    // The cast comes before the subtraction so that the noise is signed, -1000 to 999; the peak
    // stays below 13000, within int16_t.
    left[size_t(i)] = int16_t(12000 * std::sin(i * 0.3) + int(rng() % 2000) - 1000);
    right[size_t(i)] = int16_t(9000 * std::sin(i * 0.05 + 1) + 7000 * std::sin(i * 1.1));
  }
  for (int stretch : {0, 1, 2, 3, 5}) {
    SCOPED_TRACE(stretch);
    float out[512];
    computeSpectrum(left.data(), right.data(), false, stretch, out);
    for (int j = 0; j < 256; ++j) {
      // For j = 255 the index is 510 at stretch 0, 255 at 1 and 2, 127 at 3 and 63 at 5, so it
      // stays inside the 512 samples.
      int i = stretch == 0 ? 2 * j : stretch <= 2 ? j : j / (stretch - 1);
      // Exact equality holds because a 16-bit value divided by a power of two fits a float without
      // rounding.
      ASSERT_EQ(out[j], left[size_t(i)] / 32768.0f) << j;
      ASSERT_EQ(out[256 + j], right[size_t(i)] / 32768.0f) << j;
    }
    // The script's input is a 4-byte stretch, then 512 left and 512 right samples: 2052 bytes.
    std::vector<int32_t> head = {stretch};
    std::vector<uint8_t> input = asBytes(head);
    std::vector<uint8_t> l = asBytes(left), r = asBytes(right);
    input.insert(input.end(), l.begin(), l.end());
    input.insert(input.end(), r.begin(), r.end());
    std::vector<float> want = fromBytes<float>(runPython(kSpectrumReference, input));
    ASSERT_EQ(want.size(), 512u);
    computeSpectrum(left.data(), right.data(), true, stretch, out);
    int positive = 0;
    for (int j = 0; j < 512; ++j) {
      ASSERT_NEAR(out[j], want[size_t(j)], 2e-3) << j;
      positive += out[j] > 0;
    }
    // Guards against a match made only of clamped zeros.
    EXPECT_GT(positive, 100);
  }
  // A silent mix gives zeros.
  std::vector<int16_t> silent(512, 0);
  float out[512];
  computeSpectrum(silent.data(), silent.data(), true, 0, out);
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace qz::media
