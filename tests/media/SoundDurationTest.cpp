// The durations sound characters declare from their data: MP3 frames
// counted as ffprobe counts them, the raw and ADPCM lengths by their layout.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "media/codecs/SoundDuration.h"

namespace qz::media {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SoundDurationTest, Mp3DataCountsTheSamplesFfprobeCountsAtTheBlockRate) {
  char dir[] = "/tmp/qzdurXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=300:duration=1.3 -ar 22050 -ac 1 "
                         "-c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 " + d + "/s.mp3").c_str()), 0);
  ASSERT_EQ(std::system(("ffprobe -v error -show_frames " + d + "/s.mp3 | grep -c '^nb_samples=576' > " + d +
                         "/n.txt").c_str()), 0);
  std::string mp3 = slurp(d + "/s.mp3");
  int frames = std::stoi(slurp(d + "/n.txt"));
  (void)std::system(("rm -rf " + d).c_str());
  ASSERT_GT(frames, 40);
  SoundBlock b;
  b.format = 0x20 | (2 << 2) | 2;  // 22050 Hz, as the frames
  b.data = reinterpret_cast<const uint8_t*>(mp3.data());
  b.length = int32_t(mp3.size());
  b.sampleCount = 1000000;
  applySoundDataDuration(b);
  EXPECT_EQ(b.duration, frames * 576.0);
  EXPECT_EQ(b.sampleCount, uint32_t(frames * 576)) << "the data holds fewer frames than declared";
  SoundBlock half = b;
  half.format = 0x20 | (1 << 2) | 2;  // an 11025 Hz block over 22050 Hz frames
  EXPECT_EQ(soundDataDuration(half), frames * 288.0);
}

TEST(SoundDurationTest, RawAdpcmAndNellymoserLengthsByTheirLayout) {
  std::vector<uint8_t> data(1000, 0);
  data[0] = 0x80;  // ADPCM code size 2 + 2 = 4 bits
  struct Row {
    uint32_t format;
    double frames;
  };
  const Row rows[] = {
      {0x30 | 0xF, 250},                   // 16-bit stereo PCM
      {0x00 | 0x4, 1000},                  // 8-bit mono PCM
      {0x10 | 0x3, 1000.0 * 8 / 4 / 2},    // stereo ADPCM of 4-bit codes
      {0x60 | 0x2, 4000},                  // Nellymoser: 4 frames per byte
      {0x70 | 0x2, 0},                     // G.711 declares none
  };
  for (const Row& r : rows) {
    SoundBlock b;
    b.format = r.format;
    b.data = data.data();
    b.length = 1000;
    b.sampleCount = 100;
    applySoundDataDuration(b);
    EXPECT_EQ(b.duration, r.frames) << r.format;
    EXPECT_EQ(b.sampleCount, 100u) << "more data than declared keeps the declared count";
  }
}

}  // namespace
}  // namespace qz::media
