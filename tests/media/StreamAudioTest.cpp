// The tag-level pieces of streamed audio: samples per tag by format, the
// arrival-jitter estimate, and telephony tags made PCM, checked against
// ffmpeg's G.711 decoding stretched by numpy's linear interpolation.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/codecs/StreamAudio.h"

namespace qz::media {
namespace {

TEST(StreamAudioTest, SamplesPerTagFollowTheFormat) {
  struct Row {
    uint8_t header;
    int32_t payload;
    int32_t samples;
  } rows[] = {
      {0xC0, 100, 1024},  // codes 12 and above
      {0x0E, 400, 200},   // raw PCM, 22050 Hz, 16-bit, mono: 2 bytes a frame
      {0x0F, 400, 100},   // stereo: 4 bytes a frame
      {0x0F, 0, 1024},    // no payload: 1024 >> shift
      {0x07, 0, 256},     // 11025 Hz: shift 2
      {0x1A, 0, 1024},    // ADPCM at 22050 Hz without data: 2048 >> 1
      {0x1E, 0, 2048},    // at 44100 Hz
      // With data, the samples its packets hold: a mono 4-bit packet of 4096
      // samples is 2 + 22 + 4095 x 4 bits (2051 bytes), as in ffmpeg's FLV files.
      {0x1A, 2051, 4096},
      {0x1B, 4101, 4096},  // stereo: 2 + 2 x 22 + 4095 x 8 bits
      {0x1A, 1000, 1995},  // a short last packet: 1 + (7998 - 22) / 4
      {0x22, 417, 777},   // MP3 keeps what its decoder decided
      {0x42, 64, 256},    // Nellymoser 16 kHz: 4 x 64
      {0x42, 100, 256},   // 400 down to a multiple of 256
      {0x42, 0, 768},
      {0x52, 0, 256},     // Nellymoser 8 kHz
      {0x62, 0, 256},     // Nellymoser at 5512 Hz
      {0x66, 0, 512},     // at 11025 Hz (above 11001)
      {0x6A, 0, 1024},    // at 22050 Hz
      {0x6E, 0, 2048},    // at 44100 Hz
      {0x72, 160, 160},   // G.711
      {0x82, 10, 160},
      {0x92, 5, 1024},
      {0xB2, 42, 640},    // Speex
  };
  for (const Row& r : rows) {
    EXPECT_EQ(streamSamplesPerTag(r.header, r.payload, 777), r.samples) << int(r.header) << " " << r.payload;
  }
}

TEST(StreamAudioTest, TheTimingEstimateWeighsTheNewerSlotsMost) {
  AudioStreamTiming t;
  EXPECT_EQ(t.estimate(), 120) << "no history";
  // One slot closed with a spread of 1000 ms (arrivals 1000 ms later than
  // their stamps at the end): the newest older slot weighs 987 of 2582.
  t.arrival(0, 0, 0);
  t.arrival(0, 10001, 1000);
  EXPECT_EQ(t.estimate(), (987 * 1000 + (2582 - 987) * 120) / 2582);
  // Every slot with a spread of 5000 ms: the estimate is clamped at 3000.
  t.reset();
  for (int slot = 0; slot < 16; ++slot) {
    t.arrival(0, 0, 0);
    t.arrival(0, 10001, 5000);
  }
  EXPECT_EQ(t.estimate(), 3000);
  // A close carries the current slot's spread; a restart drops it.
  t.reset();
  t.arrival(0, 100, 0);
  t.arrival(0, 100, 700);
  t.close();
  t.arrival(0, 10001, 0);
  EXPECT_EQ(t.estimate(), (987 * 700 + (2582 - 987) * 120) / 2582);
}

TEST(StreamAudioTest, TheInterpolationStretchesAsNumpyDoes) {
  // Edges first: one sample, equal counts, and the last output is the last input.
  EXPECT_EQ(stretchLinear({5}, 3), (std::vector<int16_t>{5, 5, 5}));
  EXPECT_EQ(stretchLinear({1, -7, 9}, 3), (std::vector<int16_t>{1, -7, 9}));
  EXPECT_EQ(stretchLinear({0, 10}, 4), (std::vector<int16_t>{0, 5, 10, 10})) << "positions 0, 0.5, 1, then the last";
  EXPECT_EQ(stretchLinear({-10, -5}, 4), (std::vector<int16_t>{-10, -7, -5, -5})) << "-7.5 truncates to -7";
}

// G.711 tags of 160 bytes (161 with the header) become PCM tags of 220
// samples at 11025 Hz: ffmpeg's decoding of the same bytes (30 samples
// later: the decoder's concealment keeps that much behind), stretched by
// numpy's linear interpolation and truncated toward zero (to within one
// step of numpy's float arithmetic).
TEST(StreamAudioTest, TelephonyTagsBecomePcmTagsAtTheirRate) {
  char dir[] = "/tmp/qzstreamaudioXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  auto run = [](const std::string& c) { return std::system((c + " >/dev/null 2>&1").c_str()) == 0; };
  auto read = [&](const std::string& n) {
    std::ifstream in(d + "/" + n, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  ASSERT_TRUE(run("sox -n -r 8000 -c 1 -b 16 " + d + "/in.wav synth 0.1 sine 300:2500 gain -3"));
  struct Row {
    const char* ffmpegFormat;
    uint8_t header;
  } rows[] = {{"alaw", 0x72}, {"mulaw", 0x82}};
  for (const Row& r : rows) {
    std::string f = r.ffmpegFormat;
    ASSERT_TRUE(run("ffmpeg -v error -y -i " + d + "/in.wav -f " + f + " " + d + "/" + f + ".raw"));
    std::vector<uint8_t> coded = read(f + ".raw");
    ASSERT_GE(coded.size(), 480u);
    std::vector<uint8_t> tag(coded.begin() + 160, coded.begin() + 320);  // the second 20 ms
    {
      std::ofstream(d + "/tag.raw", std::ios::binary).write(reinterpret_cast<const char*>(tag.data()), 160);
    }
    ASSERT_TRUE(run("ffmpeg -v error -y -f " + f + " -ar 8000 -ac 1 -i " + d + "/tag.raw -f s16le " + d + "/tag.pcm"));
    std::string py = "/usr/bin/python3 -c \"import numpy as np; x = np.fromfile('" + d +
                     "/tag.pcm', dtype='<i2').astype(float); x = np.concatenate((np.zeros(30), x[:-30])); "
                     "n = len(x); m = n * 11025 // 8000; "
                     "y = np.trunc(np.interp(np.arange(m) * n / m, np.arange(n), x)); y[-1] = x[-1]; "
                     "print(m, ' '.join(str(int(v)) for v in y))\"";
    FILE* p = popen(py.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int m = 0;
    ASSERT_EQ(std::fscanf(p, "%d", &m), 1);
    std::vector<int16_t> want(static_cast<size_t>(m));
    for (int16_t& v : want) {
      int x = 0;
      if (std::fscanf(p, "%d", &x) == 1) v = int16_t(x);
    }
    pclose(p);
    TranscodedTag t = transcodeTelephonyTag(r.header, tag.data(), 160);
    ASSERT_TRUE(t.ok) << f;
    EXPECT_EQ(t.header, 0x06) << f;
    ASSERT_EQ(t.samples.size(), want.size()) << f;
    EXPECT_EQ(t.samples.size(), 220u) << f;
    // Within one step: numpy's float positions may land a hair below a whole value.
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(t.samples[i] - want[i]));
    EXPECT_LE(worst, 1) << f;
  }
  (void)run("rm -rf " + d);
  EXPECT_FALSE(transcodeTelephonyTag(0x22, nullptr, 0).ok) << "MP3 is not transcoded";
}

}  // namespace
}  // namespace qz::media
