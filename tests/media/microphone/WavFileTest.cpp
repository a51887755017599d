// The headless microphone's WAV reader against sox's files in every encoding
// it takes, each compared with ffmpeg's decode of the same file to mono
// 16-bit; damaged files give their error and no samples.

#include <algorithm>
#include <cstdlib>

#include "media/microphone/MicrophoneTestSupport.h"

namespace qz::media {
namespace {

using namespace qz::media::testing;

// Makes each input with an outside tool (sox or espeak-ng), reads it with readWavFile and lets
// ffmpeg decode the same file to raw samples for comparison, so those tools must be installed. The
// sox cases run once per row inside a temporary folder that the fixture makes and removes. The
// damage test starts from one valid file in memory and alters a byte or cuts the end, so every
// error has a known cause.
struct EncodingRow {
  const char* name;
  const char* soxFormat;  ///< sox output options.
  int32_t tolerance;      ///< Per sample, against ffmpeg's s16 mono.
};

class WavFileTest : public ::testing::TestWithParam<EncodingRow> {
 protected:
  void SetUp() override { dir_ = makeTempDir(); }
  void TearDown() override { removeDir(dir_); }
  std::string dir_;
};

TEST_P(WavFileTest, SamplesEqualFfmpegsDecode) {
  const EncodingRow& row = GetParam();
  std::string path = dir_ + "/in.wav";
  // The channels carry different tones (300 and 450 Hz), so a reader that kept one channel instead
  // of mixing both would miss ffmpeg's mono by far more than the tolerance.
  ASSERT_TRUE(run("sox -n -r 11025 -c 2 " + std::string(row.soxFormat) + " " + path +
                  " synth 0.5 sine 300 sine 450 vol 0.7"));
  WavAudio audio;
  ASSERT_EQ(readWavFile(path, audio), WavError::kNone) << row.name;
  EXPECT_EQ(audio.rate, 11025u);
  // The file's own channel count is reported, although the samples are already mixed to mono.
  EXPECT_EQ(audio.channels, 2u);
  ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -i " + path + " -f s16le -ac 1 " + dir_ + "/ref.raw"));
  std::vector<int16_t> ref = rawSamples(dir_ + "/ref.raw");
  // Stops here on a mismatch, because the loop below indexes audio.samples by ref's size.
  ASSERT_EQ(audio.samples.size(), ref.size());
  int32_t worst = 0;
  for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(int32_t(audio.samples[i]) - ref[i]));
  EXPECT_LE(worst, row.tolerance) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Encodings, WavFileTest,
                         ::testing::Values(EncodingRow{"s16", "-b 16 -e signed-integer", 1},
                                           EncodingRow{"u8", "-b 8 -e unsigned-integer", 1},
                                           EncodingRow{"s24", "-b 24 -e signed-integer", 1},
                                           EncodingRow{"s32", "-b 32 -e signed-integer", 1},
                                           EncodingRow{"float", "-b 32 -e floating-point", 1},
                                           EncodingRow{"alaw", "-e a-law", 1},
                                           EncodingRow{"mulaw", "-e u-law", 1}),
                         [](const ::testing::TestParamInfo<EncodingRow>& i) { return std::string(i.param.name); });

// espeak-ng's own WAV (mono, 22050 Hz, written with the sizes it knows).
TEST(WavFileOtherProducersTest, EspeakSpeechReads) {
  std::string dir = makeTempDir();
  ASSERT_TRUE(run("espeak-ng -w " + dir + "/s.wav 'three and four'"));
  WavAudio audio;
  ASSERT_EQ(readWavFile(dir + "/s.wav", audio), WavError::kNone);
  ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -i " + dir + "/s.wav -f s16le " + dir + "/ref.raw"));
  // The speech is mono already, so no mixing rounds anything and the samples must match exactly.
  EXPECT_EQ(audio.samples, rawSamples(dir + "/ref.raw"));
  EXPECT_EQ(audio.rate, 22050u);
  removeDir(dir);
}

TEST(WavFileDamageTest, DamagedFilesGiveTheirErrors) {
  // Layout by offset: format chunk at 12, its size at 16, encoding 20, channels 22, block align
  // 32, bits 34, data chunk at 36, its size at 40, samples from 44. The RIFF size is 0 and is
  // still accepted.
  std::vector<uint8_t> good = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                               'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0,
                               'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 0, 0xFF, 0xFF};
  WavAudio a;
  ASSERT_EQ(readWav(good.data(), good.size(), a), WavError::kNone);
  EXPECT_EQ(a.samples, (std::vector<int16_t>{1, -1}));
  struct Row {
    const char* what;
    size_t at;
    uint8_t value;
    size_t keep;
    WavError want;
  };
  // Rows that only cut the file write 'R' over the 'R' at 0, which changes nothing. Renaming a
  // chunk's first letter makes it an unknown chunk, so the reader goes on without it.
  const Row rows[] = {
      {"not RIFF", 0, 'X', good.size(), WavError::kNotRiff},
      {"cut in the header", 0, 'R', 10, WavError::kNotRiff},
      {"cut in the format", 0, 'R', 24, WavError::kBadFormat},
      {"format chunk too short", 16, 8, good.size(), WavError::kBadFormat},
      {"encoding 2 (ADPCM)", 20, 2, good.size(), WavError::kUnsupported},
      {"no channels", 22, 0, good.size(), WavError::kBadFormat},
      {"12 bits", 34, 12, good.size(), WavError::kUnsupported},
      {"block align wrong", 32, 3, good.size(), WavError::kBadFormat},
      {"no data chunk", 36, 'x', good.size(), WavError::kNoData},
      {"data before format", 12, 'x', good.size(), WavError::kNoFormat},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> b(good.begin(), good.begin() + long(r.keep));
    if (r.at < b.size()) b[r.at] = r.value;
    EXPECT_EQ(readWav(b.data(), b.size(), a), r.want) << r.what << ": " << wavErrorText(readWav(b.data(), b.size(), a));
    if (r.want != WavError::kNone) {
      // The first row finds {1, -1} still in a from the good file, so a failed read has to clear
      // old samples.
      EXPECT_TRUE(a.samples.empty()) << r.what;
    }
  }
  // A data chunk that claims more than is there gives what is there.
  std::vector<uint8_t> cut = good;
  // The little-endian size goes from 4 to 0xFFFF, 65535 bytes claimed where 4 remain: two samples.
  cut[40] = 0xFF;
  cut[41] = 0xFF;
  ASSERT_EQ(readWav(cut.data(), cut.size(), a), WavError::kNone);
  EXPECT_EQ(a.samples.size(), 2u);
  EXPECT_EQ(readWavFile("/nonexistent/mic.wav", a), WavError::kUnreadable);
}

}  // namespace
}  // namespace qz::media
