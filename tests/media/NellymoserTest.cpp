// Nellymoser packets from ffmpeg's encoder, decoded here and by ffmpeg: the
// two differ where a coefficient has no bits and each decoder fills it with
// its own noise, and by float rounding; within 50 dB of each other.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "media/codecs/NellymoserCodec.h"
#include "media/codecs/SoundDecompressor.h"

namespace qz::media {
namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The packets of a Nellymoser FLV, every audio tag's payload after its sound byte.
std::vector<uint8_t> flvPackets(const std::vector<uint8_t>& flv, uint32_t& soundByte) {
  std::vector<uint8_t> packets;
  size_t at = (size_t(flv[5]) << 24 | size_t(flv[6]) << 16 | size_t(flv[7]) << 8 | flv[8]) + 4;
  while (at + 11 <= flv.size()) {
    size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
    if (at + 11 + size > flv.size()) break;
    if (flv[at] == 8 && size > 1) {
      soundByte = flv[at + 11];
      packets.insert(packets.end(), flv.begin() + long(at + 12), flv.begin() + long(at + 11 + size));
    }
    at += 11 + size + 4;
  }
  return packets;
}

double snrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got, size_t from, size_t to) {
  double signal = 0, noise = 0;
  for (size_t i = from; i < to; ++i) {
    double w = want[i], e = w - got[i];
    signal += w * w;
    noise += e * e;
  }
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

TEST(NellymoserTest, PacketsDecodeAsFfmpegDecodesThemWithinTheNoiseFill) {
  char dir[] = "/tmp/qznellyXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  // A voiced, speech-like signal: a few harmonics of a low pitch.
  std::vector<int16_t> in;
  for (int i = 0; i < 22050 * 2; ++i) {
    double t = i / 22050.0, v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * 140 * h * t) * 4000 / h;
    in.push_back(int16_t(v));
  }
  std::ofstream(d + "/in.raw", std::ios::binary).write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size() * 2));
  std::string enc = "ffmpeg -v error -y -f s16le -ar 22050 -ac 1 -i " + d + "/in.raw -c:a nellymoser -f flv " + d + "/n.flv";
  std::string dec = "ffmpeg -v error -y -i " + d + "/n.flv -f s16le " + d + "/ref.raw";
  ASSERT_EQ(std::system(enc.c_str()), 0);
  ASSERT_EQ(std::system(dec.c_str()), 0);
  std::vector<uint8_t> flv = readBytes(d + "/n.flv");
  std::vector<uint8_t> refBytes = readBytes(d + "/ref.raw");
  std::vector<int16_t> want(refBytes.size() / 2);
  std::memcpy(want.data(), refBytes.data(), want.size() * 2);
  (void)std::system(("rm -rf " + d).c_str());

  // Every audio tag's payload is a whole number of 64-byte packets.
  uint32_t soundByte = 0;
  std::vector<uint8_t> packets = flvPackets(flv, soundByte);
  ASSERT_EQ(format::code(soundByte), format::kNellymoser);
  ASSERT_EQ(packets.size() % 64, 0u);
  SoundBlock b;
  b.format = soundByte;
  b.data = packets.data();
  b.length = int32_t(packets.size());
  auto dec2 = createSoundDecompressor(soundByte & 0xF0);
  ASSERT_NE(dec2, nullptr);
  ASSERT_TRUE(dec2->setup(&b, true, false));
  std::vector<int16_t> got(packets.size() / 64 * 256);
  ASSERT_EQ(dec2->decompress(got.data(), int32_t(got.size())), int32_t(got.size()));
  ASSERT_EQ(got.size(), want.size());
  EXPECT_GT(snrDb(want, got, 256, got.size()), 50.0);
  // The block is used up: one more frame is not there.
  int16_t more[4];
  EXPECT_EQ(dec2->decompress(more, 4), 0);
}

TEST(NellymoserTest, ABlockEndingInsidePacketsDeliversItsWholePackets) {
  std::vector<uint8_t> bytes(100, 0);
  SoundBlock b;
  b.format = 0x60 | 2;
  b.data = bytes.data();
  b.length = 100;
  auto d = createSoundDecompressor(0x60);
  ASSERT_TRUE(d->setup(&b, true, false));
  std::vector<int16_t> out(300);
  EXPECT_EQ(d->decompress(out.data(), 300), 256);
  EXPECT_EQ(d->decompress(out.data(), 10), 0);
}

// A packet whose band energies add up past the float range (every bit
// set: infinite amplitudes, NaN products) plays as silence or full scale,
// and the packet after it plays: the broken overlap is not carried on.
TEST(NellymoserTest, APacketBeyondTheFloatRangeDoesNotSilenceTheNext) {
  char dir[] = "/tmp/qznellyXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -b 16 " + d + "/in.wav synth 1 sine 300 gain -6").c_str()), 0);
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + d + "/in.wav -c:a nellymoser -f flv " + d + "/n.flv").c_str()), 0);
  uint32_t soundByte = 0;
  std::vector<uint8_t> packets = flvPackets(readBytes(d + "/n.flv"), soundByte);
  (void)std::system(("rm -rf " + d).c_str());
  ASSERT_GE(packets.size(), 64u * 20);
  const uint8_t* voiced = packets.data() + 64 * 10;
  std::vector<uint8_t> broken(64, 0xFF);
  NellymoserDecoder fresh, hit;
  int16_t scratch[256], after[256], alone[256];
  hit.decode(broken.data(), scratch);
  hit.decode(voiced, after);
  fresh.decode(voiced, alone);
  auto energy = [](const int16_t* s, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(s[i]) * s[i];
    return e;
  };
  ASSERT_GT(energy(alone, 128), 0.0);
  EXPECT_GT(energy(after, 128), energy(alone, 128) / 4) << "the first half of the next packet went silent";
}

}  // namespace
}  // namespace qz::media
