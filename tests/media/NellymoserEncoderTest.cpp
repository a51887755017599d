// The Nellymoser encoder against ffmpeg: our packets inside an FLV file,
// decoded by ffmpeg, against its own encoder's on the same signal.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/codecs/NellymoserEncoder.h"
#include "media/codecs/SoundDecompressor.h"

namespace qz::media {
namespace {

std::vector<uint8_t> encodedFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double encodedSnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got, size_t from, size_t to) {
  double signal = 0, noise = 0;
  for (size_t i = from; i < to; ++i) {
    double w = want[i], e = w - got[i];
    signal += w * w;
    noise += e * e;
  }
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

// Our encoder's packets, inside an FLV, decoded by ffmpeg: against the input
// they come within the same signal-to-noise ratio (less 1 dB) as ffmpeg's own
// encoder gives on the same signal, and ffmpeg's decoding and ours agree
// apart from the noise fill.
TEST(NellymoserEncoderTest, OurPacketsDecodeInFfmpegAsWellAsItsOwnEncodersDo) {
  char dir[] = "/tmp/qznellyencXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  std::vector<int16_t> in;
  for (int i = 0; i < 22050 * 2; ++i) {
    double t = i / 22050.0, v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * (120 + 30 * t) * h * t) * 4000 / h;
    in.push_back(int16_t(v));
  }
  NellymoserEncoder encoder;
  std::vector<uint8_t> packets;
  for (size_t i = 0; i + NellymoserEncoder::kSamples <= in.size(); i += NellymoserEncoder::kSamples) {
    uint8_t p[NellymoserEncoder::kPacketBytes];
    encoder.encode(in.data() + i, p);
    packets.insert(packets.end(), p, p + sizeof p);
  }
  // FLV: the header, then one audio tag (Nellymoser, 22 kHz, 16-bit, mono) per 8 packets.
  std::vector<uint8_t> flv = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9, 0, 0, 0, 0};
  auto be = [&flv](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) flv.push_back(uint8_t(v >> (8 * i)));
  };
  uint32_t ms = 0;
  for (size_t at = 0; at < packets.size(); at += 8 * 64) {
    size_t n = std::min<size_t>(8 * 64, packets.size() - at);
    flv.push_back(8);
    be(uint32_t(n + 1), 3);
    be(ms & 0xFFFFFF, 3);
    flv.push_back(uint8_t(ms >> 24));
    be(0, 3);
    flv.push_back(0x6A);
    flv.insert(flv.end(), packets.begin() + long(at), packets.begin() + long(at + n));
    be(uint32_t(n + 12), 4);
    ms += uint32_t(n / 64 * 256 * 1000 / 22050);
  }
  std::ofstream(d + "/ours.flv", std::ios::binary).write(reinterpret_cast<const char*>(flv.data()), std::streamsize(flv.size()));
  std::ofstream(d + "/in.raw", std::ios::binary).write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size() * 2));
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + d + "/ours.flv -f s16le " + d + "/ours.raw").c_str()), 0);
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f s16le -ar 22050 -ac 1 -i " + d + "/in.raw -c:a nellymoser -f flv " +
                         d + "/theirs.flv && ffmpeg -v error -y -i " + d + "/theirs.flv -f s16le " + d + "/theirs.raw")
                            .c_str()),
            0);
  auto samples = [&](const std::string& name) {
    std::vector<uint8_t> b = encodedFileBytes(d + "/" + name);
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
  };
  std::vector<int16_t> ours = samples("ours.raw"), theirs = samples("theirs.raw");
  (void)std::system(("rm -rf " + d).c_str());
  ASSERT_GE(ours.size(), in.size() - 256);
  // Both encoders delay the signal by one half sub-frame (128 samples) through the decoder's overlap;
  // compared at the delay that fits best.
  auto bestSnr = [&](const std::vector<int16_t>& got) {
    double best = -100;
    for (size_t delay = 0; delay <= 512; ++delay) {
      double signal = 0, noise = 0;
      for (size_t i = 2048; i + delay < got.size() && i < in.size() - 2048; ++i) {
        double w = in[i], e = w - got[i + delay];
        signal += w * w;
        noise += e * e;
      }
      best = std::max(best, 10 * std::log10(signal / std::max(noise, 1.0)));
    }
    return best;
  };
  double oursDb = bestSnr(ours), theirsDb = bestSnr(theirs);
  RecordProperty("ours_db", std::to_string(oursDb));
  RecordProperty("ffmpeg_db", std::to_string(theirsDb));
  EXPECT_GT(oursDb, theirsDb - 1.0) << "ours " << oursDb << " dB, ffmpeg's own " << theirsDb << " dB";
  EXPECT_GT(oursDb, 8.0);

  // Our decoder reads the same packets as ffmpeg does.
  SoundBlock b;
  b.format = (6u << 4) | (2 << 2) | 2;
  b.data = packets.data();
  b.length = int32_t(packets.size());
  b.complete = 1;
  auto dec = createSoundDecompressor(6u << 4);
  ASSERT_TRUE(dec->setup(&b, true, false));
  std::vector<int16_t> mine(packets.size() / 64 * 256);
  ASSERT_EQ(dec->decompress(mine.data(), int32_t(mine.size())), int32_t(mine.size()));
  EXPECT_GT(encodedSnrDb(ours, mine, 0, std::min(ours.size(), mine.size())), 25.0) << "apart from each one's noise fill";
}

}  // namespace
}  // namespace qz::media
