// Raw PCM to 44.1 kHz stereo: against a numpy model of the windowed-sinc
// filter, and the layout edges (a plain 32-frame delay at 44.1 kHz).

#include <gtest/gtest.h>

#include <cmath>

#include "media/sound/PcmResampler.h"
#include "render/bitmap/PythonRef.h"

namespace qz::media {
namespace {

using bitmap::testing::asBytes;
using bitmap::testing::fromBytes;
using bitmap::testing::runPython;

// numpy's I0 (np.i0) and a vectorised sinc stand for the series and the
// loop; the conversion walks the accumulator as the frames arrive.
const char* kResampleModel = R"PY(
import sys
import numpy as np
b = sys.stdin.buffer.read()
rate = float(np.frombuffer(b, dtype='<f8', count=1)[0])
stereo = int(np.frombuffer(b, dtype='<i4', count=1, offset=8)[0])
v = np.frombuffer(b, dtype='<f4', offset=12).astype(np.float64) * 32767
x = v.reshape(-1, 2) if stereo else np.repeat(v[:, None], 2, axis=1)
r = int(round(rate))
P = 0 if r == 44100 else (4 if r in (11025, 22050, 88200) else 64)
c = min(1.0, 44100 / rate)
rows = []
for j in range(P):
    t = np.arange(32) - 15 - j / P
    taps = np.sinc(c * t) * np.i0(16 * np.sqrt(np.maximum(1 - (t / 16) ** 2, 0)))
    rows.append(taps / taps.sum())
if P:
    rows.append(rows[0])
n = int(np.floor(len(x) * 44100 / rate))
out = np.zeros((n, 2))
ring = np.zeros((32, 2))
acc, read = 0.0, 0
for k in range(n):
    dry = False
    while acc >= 0:
        if read >= len(x):
            dry = True
            break
        ring = np.vstack([ring[1:], x[read]])
        read += 1
        acc -= 44100
    if dry:
        break
    if P:
        row = min(max(int(np.floor(P / 44100 * (acc + 44100) + 0.5)), 0), P)
        out[k] = rows[row] @ ring
    else:
        out[k] = ring[0]
    acc += rate
out = np.clip(np.floor(out + 0.5), -32768, 32767).astype('<i2')
sys.stdout.buffer.write(out.tobytes())
)PY";

TEST(PcmResamplerTest, FloatsAtEveryKindOfRateLikeTheNumpyModel) {
  struct Case {
    double rate;
    bool stereo;
  };
  for (Case c : {Case{22050, true}, Case{8000, false}, Case{48000, true}, Case{96000, false}, Case{11025, false}}) {
    SCOPED_TRACE(c.rate);
    int frames = int(c.rate / 25);
    std::vector<float> in;
    for (int i = 0; i < frames; ++i) {
      double t = i / c.rate;
      in.push_back(float(0.6 * std::sin(2 * M_PI * 440 * t) + 0.3 * std::sin(2 * M_PI * 3100 * t)));
      if (c.stereo) in.push_back(float(0.5 * std::sin(2 * M_PI * 700 * t)));
    }
    std::vector<int16_t> got = resamplePcm(in.data(), uint64_t(frames), c.stereo, c.rate);
    ASSERT_EQ(got.size(), size_t(pcmResampledFrames(uint64_t(frames), c.rate)) * 2);
    std::vector<double> rate = {c.rate};
    std::vector<int32_t> stereo = {c.stereo};
    std::vector<uint8_t> input = asBytes(rate);
    std::vector<uint8_t> s = asBytes(stereo), v = asBytes(in);
    input.insert(input.end(), s.begin(), s.end());
    input.insert(input.end(), v.begin(), v.end());
    std::vector<int16_t> want = fromBytes<int16_t>(runPython(kResampleModel, input));
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1) << "value " << i;
  }
}

TEST(PcmResamplerTest, TheLayoutEdges) {
  // 22050 mono shorts at 22050 Hz: 44100 frames, both sides equal.
  std::vector<int16_t> shorts(22050);
  for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = int16_t(int(i * 37 % 20000) - 10000);
  std::vector<int16_t> out = resamplePcm(shorts.data(), 22050, false, 22050);
  ASSERT_EQ(out.size(), 44100u * 2);
  for (size_t k = 0; k < 44100; ++k) ASSERT_EQ(out[2 * k], out[2 * k + 1]) << k;
  // At exactly 44100 Hz no filter: output frame k is input frame k - 31.
  EXPECT_TRUE(pcmResampleTable(44100).empty());
  std::vector<int16_t> stereo(2 * 1000);
  for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = int16_t(i + 1);
  out = resamplePcm(stereo.data(), 1000, true, 44100);
  ASSERT_EQ(out.size(), 2000u);
  for (size_t k = 0; k < 1000; ++k) {
    int16_t l = k < 31 ? 0 : stereo[2 * (k - 31)], r = k < 31 ? 0 : stereo[2 * (k - 31) + 1];
    ASSERT_EQ(out[2 * k], l) << k;
    ASSERT_EQ(out[2 * k + 1], r) << k;
  }
  // Four phases at 22050 Hz, each row of unit gain, the last repeating the first.
  std::vector<float> t = pcmResampleTable(22050);
  ASSERT_EQ(t.size(), 5u * 32);
  for (int row = 0; row < 5; ++row) {
    double sum = 0;
    for (int i = 0; i < 32; ++i) sum += t[size_t(row * 32 + i)];
    EXPECT_NEAR(sum, 1.0, 1e-5);
  }
  for (int i = 0; i < 32; ++i) EXPECT_EQ(t[size_t(4 * 32 + i)], t[size_t(i)]);
}

}  // namespace
}  // namespace qz::media
