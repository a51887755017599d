// The catch-up engines: the dropper's kept frames, the stretcher's block
// lengths and pass-through, the mid and side of stereo, and a tone played
// 16/15 as fast keeping its pitch, measured by numpy's FFT.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/codecs/SoundBlock.h"
#include "media/codecs/TimeStretch.h"

namespace qz::media {
namespace {

constexpr uint32_t kMono44 = (3u << 2) | format::kSixteenBit;
constexpr uint32_t kStereo44 = kMono44 | format::kStereo;

TEST(TimeStretchTest, EdgesOfTheDropperAndTheStretcher) {
  // The dropper with interval 4 keeps frames 1, 2, 3, 5, 6, 7 of 0 to 7, stereo pairs together.
  std::vector<int16_t> pairs;
  for (int16_t i = 0; i < 8; ++i) pairs.insert(pairs.end(), {i, int16_t(-i)});
  SampleDropper dropper;
  ASSERT_EQ(dropper.processSamples(pairs.data(), 8, 4, 32, kStereo44), 6);
  EXPECT_EQ(std::vector<int16_t>(pairs.begin(), pairs.begin() + 12),
            (std::vector<int16_t>{1, -1, 2, -2, 3, -3, 5, -5, 6, -6, 7, -7}));
  EXPECT_EQ(dropper.processSamples(pairs.data(), 8, 0, 32, kStereo44), 8) << "interval 0 drops nothing";

  // Block lengths by rate, and interval 16 (16/15): 1480 frames out of every 1578 in at 44.1 kHz.
  struct Rate {
    int32_t rate, out;
  };
  for (Rate r : {Rate{8000, 270}, Rate{11025, 360}, Rate{12000, 370}, Rate{16000, 510}, Rate{22050, 730},
                 Rate{44000, 1200}, Rate{44100, 1480}, Rate{48000, 1567}}) {
    EXPECT_EQ(TimeStretcher::blockLength(r.rate), r.out) << r.rate;
  }
  TimeStretcher s;
  s.configure(44100, 16.0 / 15.0);
  EXPECT_EQ(s.inLength(), 1578);
  s.setRatio(128.0 / 127.0);
  EXPECT_EQ(s.inLength(), 1491);

  // Equal lengths and no carry pass blocks through unchanged.
  TimeStretcher same;
  same.configure(22050, 1.0);
  std::vector<int16_t> in(730 * 3), out(730 * 3);
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t((i * 7919) % 20001 - 10000);
  int32_t capacity = int32_t(out.size());
  std::vector<int32_t> cuts;
  ASSERT_TRUE(same.process(in.data(), int32_t(in.size()), out.data(), capacity, false, cuts,
                           TimeStretcher::Cuts::Choose));
  EXPECT_EQ(capacity, int32_t(in.size()));
  EXPECT_EQ(out, in);
  int32_t small = 10;
  EXPECT_FALSE(same.process(in.data(), int32_t(in.size()), out.data(), small, false, cuts,
                            TimeStretcher::Cuts::Choose));
  EXPECT_EQ(small, int32_t(in.size())) << "too little room: the count needed, nothing changed";

  // A ratio lowered while more is staged than the new block takes: the staged
  // samples make whole blocks first, in order, and the rest stays staged.
  TimeStretcher slower;
  slower.configure(22050, 2.0);
  ASSERT_EQ(slower.inLength(), 1460);
  std::vector<int16_t> ramp(1600);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i);
  int32_t room = int32_t(out.size());
  ASSERT_TRUE(slower.process(ramp.data(), 1000, out.data(), room, false, cuts, TimeStretcher::Cuts::Choose));
  EXPECT_EQ(room, 0);
  EXPECT_EQ(slower.staged(), 1000);
  slower.setRatio(1.0);
  ASSERT_EQ(slower.inLength(), 730);
  room = int32_t(out.size());
  ASSERT_TRUE(slower.process(ramp.data() + 1000, 600, out.data(), room, false, cuts, TimeStretcher::Cuts::Choose));
  EXPECT_EQ(room, 2 * 730);
  EXPECT_EQ(slower.staged(), 1600 - 2 * 730);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 1460), std::vector<int16_t>(ramp.begin(), ramp.begin() + 1460))
      << "at ratio 1 the blocks pass through in order";

  // A mono node of 5000 frames comes back empty; a stereo extreme pair survives as mid and side at ratio 1.
  StretchCatchUp catchUp;
  std::vector<int16_t> big(5000);
  EXPECT_EQ(catchUp.processSamples(big.data(), 5000, 16, 10000, kMono44), 0);
  StretchCatchUp pair;
  std::vector<int16_t> lr;
  for (int i = 0; i < 1480; ++i) lr.insert(lr.end(), {32767, -32768});
  ASSERT_EQ(pair.processSamples(lr.data(), 1480, 1, int32_t(lr.size() * 2), kStereo44), 1480);
  EXPECT_EQ(lr[0], 32767);
  EXPECT_EQ(lr[1], -32767);
}

// A 440 Hz tone with a little 1250 Hz in it, through the catch-up at
// interval 16 in calls of 4096 frames: 15/16 of the frames come out and
// numpy finds both tones where they were.
TEST(TimeStretchTest, ATonePlayedFasterKeepsItsPitch) {
  const int kCalls = 20;
  std::vector<int16_t> all;
  StretchCatchUp catchUp;
  size_t in = 0;
  std::vector<int16_t> node(2 * 4096 + 2 * 2048);
  for (int c = 0; c < kCalls; ++c) {
    for (int i = 0; i < 4096; ++i, ++in) {
      double t = double(in) / 44100;
      int16_t v = int16_t(std::lround(9000 * std::sin(2 * M_PI * 440 * t) + 2000 * std::sin(2 * M_PI * 1250 * t)));
      node[2 * size_t(i)] = v;
      node[2 * size_t(i) + 1] = v;
    }
    int32_t n = catchUp.processSamples(node.data(), 4096, 16, int32_t(node.size() * 2), kStereo44);
    ASSERT_GE(n, 0);
    all.insert(all.end(), node.begin(), node.begin() + 2 * n);
  }
  size_t frames = all.size() / 2;
  EXPECT_NEAR(double(frames), double(in) * 15 / 16, 1578) << "one block may still be staged";
  for (size_t i = 0; i < frames; ++i) ASSERT_EQ(all[2 * i], all[2 * i + 1]) << "a mono image stays centred";

  std::string path = "/tmp/qz_timestretch_" + std::to_string(::getpid()) + ".raw";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(all.data(), 2, all.size(), f);
  std::fclose(f);
  std::string py =
      "/usr/bin/python3 -c \"import numpy as np; x = np.fromfile('" + path +
      "', dtype='<i2')[0::2].astype(float); x = x[4096:]; s = np.abs(np.fft.rfft(x * np.hanning(len(x)))); "
      "f = np.fft.rfftfreq(len(x), 1 / 44100); lo = f < 800; "
      "print(f[np.argmax(np.where(lo, s, 0))], f[np.argmax(np.where(lo, 0, s))])\"";
  FILE* p = popen(py.c_str(), "r");
  ASSERT_NE(p, nullptr);
  double first = 0, second = 0;
  ASSERT_EQ(std::fscanf(p, "%lf %lf", &first, &second), 2);
  pclose(p);
  std::remove(path.c_str());
  EXPECT_NEAR(first, 440, 3);
  EXPECT_NEAR(second, 1250, 3);
}

// Slowing down: a 440 Hz tone with its third harmonic through one mono
// stretcher at ratios below 1, in calls of 4096 frames: 1 / ratio as many
// frames come out, numpy finds both tones where they were, and the
// repeated periods join without a click (no step between neighbours much
// larger than the tone's own).
TEST(TimeStretchTest, ATonePlayedSlowerKeepsItsPitch) {
  for (double ratio : {0.9, 0.75, 0.6, 0.5}) {
    TimeStretcher s;
    s.configure(44100, ratio);
    std::vector<int16_t> all, in(4096), out(4096 * 3);
    size_t total = 0;
    std::vector<int32_t> cuts;
    for (int c = 0; c < 16; ++c) {
      for (int i = 0; i < 4096; ++i, ++total) {
        double t = double(total) / 44100;
        in[size_t(i)] = int16_t(std::lround(9000 * std::sin(2 * M_PI * 440 * t) + 2000 * std::sin(2 * M_PI * 1320 * t)));
      }
      int32_t capacity = int32_t(out.size());
      ASSERT_TRUE(s.process(in.data(), 4096, out.data(), capacity, false, cuts, TimeStretcher::Cuts::Choose)) << ratio;
      all.insert(all.end(), out.begin(), out.begin() + capacity);
    }
    EXPECT_NEAR(double(all.size()), double(total) / ratio, s.outLength()) << ratio;
    int largestStep = 0;
    for (size_t i = 1; i < all.size(); ++i) largestStep = std::max(largestStep, std::abs(all[i] - all[i - 1]));
    // The tone itself moves by at most 2 pi (9000 x 440 + 2000 x 1320) / 44100 (about 940) a sample.
    EXPECT_LT(largestStep, 1400) << ratio;
    std::string path = "/tmp/qz_timestretch_slow_" + std::to_string(::getpid()) + ".raw";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(all.data(), 2, all.size(), f);
    std::fclose(f);
    std::string py =
        "/usr/bin/python3 -c \"import numpy as np; x = np.fromfile('" + path +
        "', dtype='<i2').astype(float); x = x[4096:]; s = np.abs(np.fft.rfft(x * np.hanning(len(x)))); "
        "f = np.fft.rfftfreq(len(x), 1 / 44100); lo = f < 800; "
        "print(f[np.argmax(np.where(lo, s, 0))], f[np.argmax(np.where(lo, 0, s))])\"";
    FILE* p = popen(py.c_str(), "r");
    ASSERT_NE(p, nullptr);
    double first = 0, second = 0;
    ASSERT_EQ(std::fscanf(p, "%lf %lf", &first, &second), 2);
    pclose(p);
    std::remove(path.c_str());
    EXPECT_NEAR(first, 440, 3) << ratio;
    EXPECT_NEAR(second, 1320, 3) << ratio;
  }
}

}  // namespace
}  // namespace qz::media
