// The sound decoders against ffmpeg decoding the same streams: ADPCM and
// G.711 sample-exact, MP3 within a stated signal-to-noise ratio and with the
// frame counts ffprobe gives. Fixtures are encoded by ffmpeg (and espeak-ng
// with lame) at test time from signals the test writes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "media/codecs/G711.h"
#include "media/codecs/Id3Reader.h"
#include "media/codecs/Mp3FrameHeader.h"
#include "media/codecs/SoundDecompressor.h"
#include "media/PcmCapture.h"
#include "media/sound/IosAudioOutput.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

class Fixtures {
 public:
  Fixtures() {
    char dir[] = "/tmp/qzsoundXXXXXX";
    if (mkdtemp(dir)) dir_ = dir;
  }
  ~Fixtures() {
    if (!dir_.empty()) (void)std::system(("rm -rf " + dir_).c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  /// Runs a command line; false (with a test failure) when it fails.
  bool run(const std::string& command) const {
    int rc = std::system((command + " 2>" + path("stderr.txt")).c_str());
    if (rc != 0) ADD_FAILURE() << command << " failed:\n" << read("stderr.txt").data();
    return rc == 0;
  }
  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    b.push_back(0);
    b.pop_back();
    return b;
  }
  std::string text(const std::string& name) const {
    std::vector<uint8_t> b = read(name);
    return std::string(b.begin(), b.end());
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  /// A 16-bit WAV of `frames` frames: two tones, a sweep and some noise.
  void writeSignal(const std::string& name, int rate, int channels, int frames, uint32_t seed = 1) const {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 600);
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i) {
      double t = double(i) / rate;
      for (int c = 0; c < channels; ++c) {
        double v = 7000 * std::sin(2 * M_PI * (330 + 110 * c) * t) + 4000 * std::sin(2 * M_PI * (200 + 900 * t) * t);
        s.push_back(int16_t(std::clamp(v + noise(rng), -32768.0, 32767.0)));
      }
    }
    std::vector<uint8_t> b;
    auto le = [&b](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    le(uint32_t(36 + s.size() * 2), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(16, 4);
    le(1, 2);
    le(uint32_t(channels), 2);
    le(uint32_t(rate), 4);
    le(uint32_t(rate * channels * 2), 4);
    le(uint32_t(channels * 2), 2);
    le(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    le(uint32_t(s.size() * 2), 4);
    for (int16_t v : s) le(uint16_t(v), 2);
    write(name, b);
  }
  std::vector<int16_t> samples(const std::string& name) const {
    std::vector<uint8_t> b = read(name);
    std::vector<int16_t> s(b.size() / 2);
    if (!s.empty()) std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
  }

 private:
  std::string dir_;
};

/// The audio tags of an FLV file: each one's sound-format byte and payload.
struct AudioTag {
  uint8_t soundByte;
  std::vector<uint8_t> payload;
};
std::vector<AudioTag> flvAudioTags(const std::vector<uint8_t>& f) {
  std::vector<AudioTag> tags;
  if (f.size() < 13 || f[0] != 'F' || f[1] != 'L' || f[2] != 'V') return tags;
  size_t at = (size_t(f[5]) << 24 | size_t(f[6]) << 16 | size_t(f[7]) << 8 | f[8]) + 4;
  while (at + 11 <= f.size()) {
    uint8_t type = f[at];
    size_t size = size_t(f[at + 1]) << 16 | size_t(f[at + 2]) << 8 | f[at + 3];
    size_t body = at + 11;
    if (body + size > f.size()) break;
    if (type == 8 && size >= 1) tags.push_back({f[body], std::vector<uint8_t>(f.begin() + long(body) + 1, f.begin() + long(body + size))});
    at = body + size + 4;
  }
  return tags;
}

std::vector<int16_t> decodeAll(SoundDecompressor& d, SoundBlock& block, int channels, int32_t step) {
  std::vector<int16_t> out;
  std::vector<int16_t> buf(size_t(step) * channels);
  for (;;) {
    int32_t n = d.decompress(buf.data(), step);
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n * channels);
  }
  (void)block;
  return out;
}

/// Signal-to-noise ratio of `got` against `want` in dB over their overlap,
/// at the offset of `got` (within +-`search` samples) that matches best.
double bestSnr(const std::vector<int16_t>& want, const std::vector<int16_t>& got, int search, int step, int* offsetOut) {
  double best = -1e9;
  for (int off = -search; off <= search; off += step) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      long j = long(i) + off;
      if (j < 0 || j >= long(got.size())) continue;
      double w = want[i], e = w - got[size_t(j)];
      signal += w * w;
      noise += e * e;
    }
    double snr = noise == 0 ? 200 : 10 * std::log10(signal / noise);
    if (snr > best) {
      best = snr;
      if (offsetOut) *offsetOut = off;
    }
  }
  return best;
}

TEST(SoundDecoderTest, TheFactoryMakesADecoderPerCodeAndTheCacheOnePerFamily) {
  for (uint32_t code : {0x00u, 0x10u, 0x20u, 0x30u, 0x40u, 0x50u, 0x60u, 0x70u, 0x80u, 0xB0u}) EXPECT_NE(createSoundDecompressor(code), nullptr) << code;
  for (uint32_t code : {0x90u, 0xA0u, 0xC0u, 0x21u, 0x02u, 0x108u, 0x110u}) EXPECT_EQ(createSoundDecompressor(code), nullptr) << code;
  DecompressorCache cache;
  EXPECT_EQ(cache.get(0x00, true), cache.get(0x30, true));
  EXPECT_EQ(cache.get(0x70, true), cache.get(0x80, true));
  EXPECT_EQ(cache.get(0x40, true), cache.get(0x60, true));
  EXPECT_NE(cache.get(0x00, true), cache.get(0x10, true));
  EXPECT_EQ(cache.get(0x90, true), nullptr);
  auto pcm = createSoundDecompressor(0x30);
  std::vector<uint8_t> bytes(200);
  SoundBlock b;
  b.format = 0x30 | 0x2;
  b.data = bytes.data();
  b.length = 200;
  b.sampleCount = 100;
  ASSERT_TRUE(pcm->setup(&b, true, false));
  int16_t out[40];
  EXPECT_EQ(pcm->decompress(out, -5), 0);
  EXPECT_EQ(pcm->decompress(nullptr, 90), 90);
  EXPECT_EQ(pcm->decompress(out, 20), 10) << "the frame limit is the sample count";
}

TEST(SoundDecoderTest, AdpcmMatchesFfmpegSampleForSample) {
  Fixtures fx;
  struct Case {
    int rate, channels;
  };
  for (Case c : {Case{22050, 1}, Case{44100, 2}, Case{11025, 1}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    fx.writeSignal("in.wav", c.rate, c.channels, c.rate * 2 + 777);
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("in.wav") + " -c:a adpcm_swf -f flv " + fx.path("a.flv")));
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("a.flv") + " -f s16le " + fx.path("ref.raw")));
    std::vector<AudioTag> tags = flvAudioTags(fx.read("a.flv"));
    ASSERT_FALSE(tags.empty());
    auto d = createSoundDecompressor(0x10);
    std::vector<int16_t> got;
    for (AudioTag& t : tags) {
      SoundBlock b;
      b.format = t.soundByte;
      ASSERT_EQ(format::code(b.format), format::kAdpcm);
      b.data = t.payload.data();
      b.length = int32_t(t.payload.size());
      ASSERT_TRUE(d->setup(&b, true, false));
      std::vector<int16_t> part = decodeAll(*d, b, c.channels, 1000);
      got.insert(got.end(), part.begin(), part.end());
    }
    std::vector<int16_t> want = fx.samples("ref.raw");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;

    // Skipping whole blocks by bit arithmetic lands where decoding does.
    AudioTag& t = tags.front();
    SoundBlock b;
    b.format = t.soundByte;
    b.data = t.payload.data();
    b.length = int32_t(t.payload.size());
    std::vector<int16_t> whole;
    ASSERT_TRUE(d->setup(&b, true, false));
    whole = decodeAll(*d, b, c.channels, 4096);
    if (whole.size() >= size_t(8192 + 100) * c.channels) {
      ASSERT_TRUE(d->setup(&b, true, false));
      int16_t first[2];
      ASSERT_EQ(d->decompress(first, 1), 1);
      EXPECT_EQ(d->decompress(nullptr, 8191), 8191);
      std::vector<int16_t> after(size_t(100) * c.channels);
      ASSERT_EQ(d->decompress(after.data(), 100), 100);
      for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], whole[size_t(8192) * c.channels + i]) << i;
    }
  }
}

TEST(SoundDecoderTest, G711ExpansionsMatchFfmpegAndCompressionsInvertThem) {
  // ffmpeg expands every code; compressing each expanded value gives its
  // code back, and every 16-bit value compresses to a code whose value lies
  // within one step of it.
  Fixtures fx;
  std::vector<uint8_t> codes(256);
  for (int i = 0; i < 256; ++i) codes[size_t(i)] = uint8_t(i);
  fx.write("codes.raw", codes);
  for (const char* law : {"alaw", "mulaw"}) {
    SCOPED_TRACE(law);
    bool a = std::string(law) == "alaw";
    auto expand = [a](uint8_t k) { return a ? alawToLinear(k) : ulawToLinear(k); };
    auto compress = [a](int32_t v) { return a ? linearToAlaw(v) : linearToUlaw(v); };
    ASSERT_TRUE(fx.run(std::string("ffmpeg -v error -y -f ") + law + " -ar 8000 -ac 1 -i " + fx.path("codes.raw") +
                       " -f s16le " + fx.path("expanded.raw")));
    std::vector<int16_t> expanded = fx.samples("expanded.raw");
    ASSERT_EQ(expanded.size(), 256u);
    std::vector<int16_t> levels;
    for (int k = 0; k < 256; ++k) {
      ASSERT_EQ(expand(uint8_t(k)), expanded[size_t(k)]) << k;
      levels.push_back(expanded[size_t(k)]);
      // mu-law has two codes for zero; the positive one is the encoding.
      if (!(!a && expanded[size_t(k)] == 0)) {
        ASSERT_EQ(compress(expanded[size_t(k)]), k) << k;
      }
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    for (int32_t v = -32768; v <= 32767; ++v) {
      int16_t d = expand(compress(v));
      auto at = std::lower_bound(levels.begin(), levels.end(), d);
      int32_t below = at == levels.begin() ? INT32_MIN / 2 : *(at - 1);
      int32_t above = at + 1 == levels.end() ? INT32_MAX / 2 : *(at + 1);
      ASSERT_TRUE(v >= std::min<int32_t>(below, d) - 1 && v <= std::max<int32_t>(above, d) + 1) << v << " -> " << d;
    }
  }
  // The standard's fixed points.
  EXPECT_EQ(linearToAlaw(0), 0xD5);
  EXPECT_EQ(linearToAlaw(-1), 0x55);
  EXPECT_EQ(alawToLinear(0xD5), 8);
  EXPECT_EQ(alawToLinear(0x55), -8);
  EXPECT_EQ(linearToUlaw(0), 0xFF);
  EXPECT_EQ(ulawToLinear(0xFF), 0);
  EXPECT_EQ(ulawToLinear(0x7F), 0);
  EXPECT_EQ(linearToAlaw(32767), 0xAA);
  EXPECT_EQ(linearToAlaw(-32768), 0x2A);
  EXPECT_EQ(linearToUlaw(32767), 0x80);
  EXPECT_EQ(linearToUlaw(-32768), 0x00);
}

TEST(SoundDecoderTest, G711TagsDecodeAsFfmpegDecodesThemThirtySamplesLater) {
  // The concealment keeps the signal 30 samples behind, so that a lost
  // packet can be faded in.
  Fixtures fx;
  fx.writeSignal("in.wav", 8000, 1, 8000 * 2);  // whole 160-sample packets
  for (const char* codec : {"pcm_alaw", "pcm_mulaw"}) {
    SCOPED_TRACE(codec);
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("in.wav") + " -af asetnsamples=n=160 -c:a " + codec +
                       " -f flv " + fx.path("g.flv")));
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("g.flv") + " -f s16le " + fx.path("ref.raw")));
    std::vector<AudioTag> tags = flvAudioTags(fx.read("g.flv"));
    ASSERT_GT(tags.size(), 50u);
    auto d = createSoundDecompressor(uint32_t(tags.front().soundByte) & 0xF0);
    ASSERT_NE(d, nullptr);
    std::vector<int16_t> got;
    std::vector<SoundBlock> blocks(tags.size());  // the decoder refers to its last block
    for (size_t k = 0; k < tags.size(); ++k) {
      AudioTag& t = tags[k];
      SoundBlock& b = blocks[k];
      b.format = t.soundByte;
      b.data = t.payload.data();
      b.length = int32_t(t.payload.size());
      ASSERT_TRUE(d->setup(&b, false, false));
      std::vector<int16_t> part(160);
      int32_t n = d->decompress(part.data(), 160);
      if (n != 160) break;  // the last, shorter tag starts the delay line afresh
      got.insert(got.end(), part.begin(), part.end());
    }
    std::vector<int16_t> want = fx.samples("ref.raw");
    ASSERT_GT(got.size(), 8000u);
    for (size_t i = 0; i < 30; ++i) ASSERT_EQ(got[i], 0) << i;
    for (size_t i = 30; i < got.size(); ++i) ASSERT_EQ(got[i], want[i - 30]) << "sample " << i;

    // Seven lost packets in a row: concealed sound, fading, then silence.
    std::vector<std::vector<int16_t>> concealed;
    for (int i = 0; i < 7; ++i) {
      std::vector<int16_t> out(160);
      ASSERT_EQ(d->conceal(out.data(), 160), 160);
      concealed.push_back(out);
    }
    auto energy = [](const std::vector<int16_t>& v, size_t from) {
      double e = 0;
      for (size_t i = from; i < v.size(); ++i) e += double(v[i]) * v[i];
      return e;
    };
    EXPECT_GT(energy(concealed[0], 30), 0);
    EXPECT_GT(energy(concealed[1], 0), energy(concealed[4], 0));
    EXPECT_EQ(energy(concealed[6], 30), 0) << "the seventh concealed packet is silent";
  }
}

TEST(SoundDecoderTest, SpeexPacketsDecodeAsTheLibraryDecodesThemForFfmpeg) {
  // Wideband Speex in FLV tags; ffmpeg decodes them through the same library.
  Fixtures fx;
  fx.writeSignal("in.wav", 16000, 1, 16000 * 2, 5);
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("in.wav") + " -c:a libspeex -f flv " + fx.path("s.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -c:a libspeex -i " + fx.path("s.flv") + " -f s16le " + fx.path("ref.raw")));
  std::vector<AudioTag> tags = flvAudioTags(fx.read("s.flv"));
  ASSERT_FALSE(tags.empty());
  ASSERT_EQ(format::code(tags.front().soundByte), format::kSpeex);
  auto d = createSoundDecompressor(0xB0);
  ASSERT_NE(d, nullptr);
  std::vector<int16_t> got;
  std::vector<SoundBlock> blocks(tags.size());
  for (size_t k = 0; k < tags.size(); ++k) {
    blocks[k].format = tags[k].soundByte;
    blocks[k].data = tags[k].payload.data();
    blocks[k].length = int32_t(tags[k].payload.size());
    ASSERT_TRUE(d->setup(&blocks[k], false, false));
    std::vector<int16_t> part = decodeAll(*d, blocks[k], 1, 500);
    got.insert(got.end(), part.begin(), part.end());
  }
  std::vector<int16_t> want = fx.samples("ref.raw");
  ASSERT_GE(got.size(), want.size() - 320);
  int offset = 0;
  double snr = bestSnr(want, got, 0, 1, &offset);
  EXPECT_GT(snr, 90.0) << "the same library decodes both";
  // A lost packet: the library's concealment fills one frame.
  std::vector<int16_t> lost(320);
  EXPECT_EQ(d->conceal(lost.data(), 320), 320);
  EXPECT_GE(d->activity(), 0);
}

TEST(SoundDecoderTest, Mp3FrameHeadersAsTheStandardsGiveThem) {
  struct Row {
    uint8_t b[4];
    int32_t bytes, samples, rate, channels;
  };
  const Row rows[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 417, 1152, 44100, 2},
      {{0xFF, 0xFB, 0x92, 0x64}, 418, 1152, 44100, 2},
      {{0xFF, 0xF3, 0x84, 0xC4}, 192, 576, 24000, 1},
      {{0xFF, 0xEB, 0x90, 0x64}, 0, 0, 0, 0},  // version bits 01
      {{0xFF, 0xF9, 0x90, 0x64}, 0, 0, 0, 0},  // layer bits 00
      {{0xFF, 0xFB, 0x00, 0x64}, 0, 0, 0, 0},  // free format
      {{0xFF, 0xFB, 0xF0, 0x64}, 0, 0, 0, 0},  // bit-rate index 15
      {{0xFF, 0xFB, 0x9C, 0x64}, 0, 0, 0, 0},  // rate index 3
  };
  for (const Row& r : rows) {
    Mp3FrameInfo info;
    EXPECT_EQ(parseMp3FrameHeader(r.b, info), r.bytes ? 1 : 0);
    EXPECT_EQ(info.frameBits, r.bytes * 8);
    EXPECT_EQ(info.samplesPerFrame, r.samples);
    EXPECT_EQ(info.sampleRate, r.rate);
    EXPECT_EQ(info.channelCount, r.channels);
  }
}

struct Mp3Case {
  int rate, channels;
  const char* bitrate;
};

TEST(SoundDecoderTest, Mp3DecodesLikeFfmpegAndCountsTheFramesFfprobeCounts) {
  Fixtures fx;
  for (Mp3Case c : {Mp3Case{44100, 2, "128k"}, Mp3Case{22050, 1, "64k"}, Mp3Case{11025, 1, "32k"}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    fx.writeSignal("in.wav", c.rate, c.channels, c.rate * 3 + 100, 7);
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("in.wav") + " -c:a libmp3lame -b:a " + c.bitrate +
                       " -write_xing 0 " + fx.path("s.mp3")));
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("s.mp3") + " -f s16le " + fx.path("ref.raw")));
    ASSERT_TRUE(fx.run("ffprobe -v error -show_frames -select_streams a " + fx.path("s.mp3") + " > " + fx.path("frames.txt")));
    std::string frames = fx.text("frames.txt");
    int probeFrames = 0;
    int64_t probeSamples = 0;
    std::istringstream lines(frames);
    for (std::string line; std::getline(lines, line);) {
      if (line == "[FRAME]") ++probeFrames;
      if (line.rfind("nb_samples=", 0) == 0) probeSamples += std::stoll(line.substr(11));
    }
    std::vector<uint8_t> mp3 = fx.read("s.mp3");
    Mp3Scan scan = scanMp3Frames(mp3.data(), int64_t(mp3.size()));
    EXPECT_EQ(scan.frames, probeFrames);
    EXPECT_EQ(scan.samples, probeSamples);
    EXPECT_EQ(scan.rate, c.rate);

    // The block as a sound character holds it: the frames' own rate and layout.
    SoundBlock b;
    int rateIndex = c.rate == 44100 ? 3 : c.rate == 22050 ? 2 : 1;
    b.format = 0x20 | uint32_t(rateIndex << 2) | 2 | uint32_t(c.channels == 2);
    b.data = mp3.data();
    b.length = int32_t(mp3.size());
    b.complete = 1;
    auto d = createSoundDecompressor(0x20);
    ASSERT_TRUE(d->setup(&b, true, true));
    EXPECT_EQ(int64_t(b.sampleCount), probeSamples);
    std::vector<int16_t> got = decodeAll(*d, b, c.channels, 1000);
    std::vector<int16_t> want = fx.samples("ref.raw");
    EXPECT_EQ(got.size(), want.size());
    int offset = 0;
    double snr = bestSnr(want, got, 2 * c.channels * 4, c.channels, &offset);
    EXPECT_EQ(offset, 0);
    EXPECT_GT(snr, 60.0) << "libmad against ffmpeg's decoder";
  }
}

// MP3 files as encoders write them by default, an info frame first (lame's
// "Info" frame and ffmpeg's "Xing" frame, each with the encoder's delay and
// padding in its tag): the info frame is no sound, so the frames counted are
// ffprobe's, and a Sound's file drops the delay and the padding as ffmpeg
// does, sample for sample (within the one step libmad's rounding and
// ffmpeg's differ by). It used to play the info frame as 1152 samples of
// silence first. As a SWF tag's data, whose own seek samples drop the
// encoder's delay, the same file plays the same from after the info frame.
TEST(SoundDecoderTest, AnEncodersInfoFrameIsNoSoundAndAFileDropsItsGapsAsFfmpegDoes) {
  Fixtures fx;
  struct Row {
    const char* name;
    int rate, channels;
    std::string encode;  ///< in.wav to s.mp3
  } rows[] = {
      {"lame, 44.1 kHz stereo", 44100, 2, "lame --silent -b 128 " + fx.path("in.wav") + " " + fx.path("s.mp3")},
      {"lame, 22.05 kHz mono", 22050, 1, "lame --silent -b 64 " + fx.path("in.wav") + " " + fx.path("s.mp3")},
      {"ffmpeg, 44.1 kHz stereo", 44100, 2,
       "ffmpeg -v error -y -i " + fx.path("in.wav") + " -c:a libmp3lame -b:a 128k " + fx.path("s.mp3")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fx.writeSignal("in.wav", row.rate, row.channels, row.rate * 2 + 77, 5);
    ASSERT_TRUE(fx.run(row.encode));
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("s.mp3") + " -f s16le " + fx.path("ref.raw")));
    // ffprobe's count of the file's frames (its packets, the info frame not one of them).
    ASSERT_TRUE(fx.run("ffprobe -v error -select_streams a -count_packets -show_entries stream=nb_read_packets "
                       "-of csv=p=0 " + fx.path("s.mp3") + " > " + fx.path("frames.txt")));
    const int probeFrames = std::stoi(fx.text("frames.txt"));
    std::vector<uint8_t> mp3 = fx.read("s.mp3");
    const std::vector<int16_t> want = fx.samples("ref.raw");
    size_t first = 0;
    Mp3FrameInfo header;
    while (first + 4 <= mp3.size() && !parseMp3FrameHeader(mp3.data() + first, header)) ++first;
    Mp3InfoFrame info = readMp3InfoFrame(mp3.data() + first, int64_t(mp3.size() - first));
    ASSERT_GT(info.bytes, 0) << "the encoder wrote an info frame";
    EXPECT_TRUE(info.gapless);
    EXPECT_EQ(info.frames, probeFrames);
    EXPECT_EQ(info.frames * header.samplesPerFrame - info.encoderDelay - info.encoderPadding,
              int64_t(want.size()) / row.channels)
        << "the tag's gaps account for ffmpeg's decoding";
    Mp3Scan scan = scanMp3Frames(mp3.data(), int64_t(mp3.size()));
    EXPECT_EQ(scan.frames, probeFrames);
    EXPECT_EQ(scan.samples, int64_t(probeFrames) * header.samplesPerFrame);
    EXPECT_EQ(scan.rate, row.rate);

    SoundBlock b;
    b.format = 0x20 | uint32_t((row.rate == 44100 ? 3 : 2) << 2) | 2 | uint32_t(row.channels == 2);
    b.data = mp3.data();
    b.length = int32_t(mp3.size());
    b.complete = 1;
    b.fromFile = 1;
    auto d = createSoundDecompressor(0x20);
    ASSERT_TRUE(d->setup(&b, true, true));
    EXPECT_EQ(int64_t(b.sampleCount), int64_t(probeFrames) * header.samplesPerFrame) << "the frames' samples";
    std::vector<int16_t> got = decodeAll(*d, b, row.channels, 1000);
    ASSERT_EQ(got.size(), want.size());
    size_t mismatched = 0;
    for (size_t i = 0; i < want.size(); ++i) mismatched += std::abs(int(got[i]) - want[i]) > 1;
    EXPECT_EQ(mismatched, 0u) << "a file against ffmpeg's decoding";
    // A skip into the file lands where decoding would.
    ASSERT_TRUE(d->setup(&b, true, false));
    const int32_t into = row.rate;  // a second in: past the frames passed by their headers
    ASSERT_EQ(d->decompress(nullptr, into), into);
    std::vector<int16_t> after(size_t(4096 * row.channels));
    ASSERT_EQ(d->decompress(after.data(), 4096), 4096);
    std::vector<int16_t> reference(want.begin() + long(into * row.channels),
                                   want.begin() + long((into + 4096) * row.channels));
    int offset = 0;
    EXPECT_GT(bestSnr(reference, after, 0, 1, &offset), 30.0);

    SoundBlock tag = b;
    tag.fromFile = 0;
    tag.seekSamples = uint32_t(info.encoderDelay + kMp3DecoderDelay);
    ASSERT_TRUE(d->setup(&tag, true, false));
    got = decodeAll(*d, tag, row.channels, 1000);
    ASSERT_GE(got.size(), want.size()) << "a tag's data plays its padding too";
    mismatched = 0;
    for (size_t i = 0; i < want.size(); ++i) mismatched += std::abs(int(got[i]) - want[i]) > 1;
    EXPECT_EQ(mismatched, 0u) << "a tag's data against ffmpeg's decoding";
  }
}

TEST(SoundDecoderTest, Mp3ConvertsToTheBlockRateAndSkipsLikeDecoding) {
  // A 22050 Hz mono block over 44100 Hz stereo frames delivers half as many
  // frames, from the left side.
  Fixtures fx;
  fx.writeSignal("in.wav", 44100, 2, 44100 * 2, 3);
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("in.wav") + " -c:a libmp3lame -b:a 128k -write_xing 0 " +
                     fx.path("s.mp3")));
  std::vector<uint8_t> mp3 = fx.read("s.mp3");
  SoundBlock native;
  native.format = 0x20 | 0xF;
  native.data = mp3.data();
  native.length = int32_t(mp3.size());
  native.complete = 1;
  auto d = createSoundDecompressor(0x20);
  ASSERT_TRUE(d->setup(&native, true, true));
  std::vector<int16_t> full = decodeAll(*d, native, 2, 4096);

  SoundBlock half = native;
  half.format = 0x20 | (2 << 2) | 2;
  ASSERT_TRUE(d->setup(&half, true, true));
  EXPECT_EQ(half.sampleCount, native.sampleCount / 2);
  std::vector<int16_t> got = decodeAll(*d, half, 1, 1000);
  EXPECT_EQ(got.size(), full.size() / 4);
  // Output frame i is the left sample of input frame 2i + 1 - 32: each
  // output takes two inputs (the first one) and picks the oldest of the last 32.
  size_t matched = 0;
  for (size_t i = 16; i < got.size(); ++i) matched += got[i] == full[2 * (2 * i + 1 - 32)];
  EXPECT_EQ(matched, got.size() - 16);

  // A skip passes most frames by their headers and then decodes; what
  // follows is the decoded signal within the codec's error.
  ASSERT_TRUE(d->setup(&native, true, false));
  EXPECT_EQ(d->decompress(nullptr, 44100), 44100);
  std::vector<int16_t> after(2 * 4096);
  ASSERT_EQ(d->decompress(after.data(), 4096), 4096);
  std::vector<int16_t> reference(full.begin() + 2 * 44100, full.begin() + 2 * (44100 + 4096));
  EXPECT_GT(bestSnr(reference, after, 0, 1, nullptr), 30.0);
}

TEST(SoundDecoderTest, ASpokenWordMadeWithEspeakAndLamePlaysThroughTheMixer) {
  // The application's sounds: espeak-ng speaks at 22050 Hz mono, lame makes
  // MPEG-2 Layer III of it, the sound tag carries the encoder's delay as its
  // seek samples.
  Fixtures fx;
  ASSERT_TRUE(fx.run("espeak-ng -w " + fx.path("word.wav") + " 'seven plus three is ten'"));
  ASSERT_TRUE(fx.run("lame --silent -t -b 48 " + fx.path("word.wav") + " " + fx.path("word.mp3")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("word.mp3") + " -f s16le " + fx.path("ref.raw")));
  std::vector<uint8_t> mp3 = fx.read("word.mp3");
  std::vector<int16_t> want = fx.samples("ref.raw");
  const uint32_t kDelay = 576 + 529;
  SoundBlock b;
  b.format = 0x20 | (2 << 2) | 2;  // MP3, 22050 Hz, 16-bit, mono
  b.data = mp3.data();
  b.length = int32_t(mp3.size());
  b.complete = 1;
  b.seekSamples = kDelay;
  auto d = createSoundDecompressor(0x20);
  ASSERT_TRUE(d->setup(&b, true, true));
  ASSERT_EQ(b.sampleCount, want.size());
  std::vector<int16_t> got = decodeAll(*d, b, 1, 1024);
  ASSERT_EQ(got.size() + kDelay, want.size());
  std::vector<int16_t> shifted(want.begin() + kDelay, want.end());
  EXPECT_GT(bestSnr(shifted, got, 0, 1, nullptr), 60.0);

  // Through the output device: the word plays after the primed buffers,
  // doubled to 44100 Hz on both sides, and then its channel completes.
  test::TestHeap heap;
  testing::PcmCapture capture;
  std::recursive_mutex lock;
  IosAudioOutput device;
  device.attach(&lock);
  b.sampleCount = uint32_t(got.size());
  auto* ch = new MixerChannel(nullptr, nullptr);
  ch->block = &b;
  ch->retain();
  struct Done final : MixerChannelClient {
    void soundCompleted(MixerChannel&) override { ++count; }
    int count = 0;
  } done;
  ch->client = &done;
  ASSERT_EQ(device.addChannel(ch, 10), 1);
  int buffers = 7 + int(got.size() * 2 / 1024) + 2;
  capture.pump(uint32_t(buffers) * 1024);
  ASSERT_TRUE(capture.writeWav(fx.path("spoken_word.wav")));
  std::vector<int16_t> played = capture.samples();
  size_t start = 7 * 1024 * 2;
  double energy = 0;
  size_t mismatched = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    int16_t l = played[start + 4 * i + 2], r = played[start + 4 * i + 3];
    energy += double(l) * l;
    mismatched += l != got[i] || r != l;
  }
  EXPECT_EQ(mismatched, 0u) << "every second output frame is the decoded sample";
  EXPECT_GT(energy / double(got.size()), 1e5) << "the word is heard";
  for (size_t i = start + got.size() * 4 + 4; i < played.size(); ++i) ASSERT_EQ(played[i], 0) << i;
  device.dispatchCompletions(nullptr);
  EXPECT_EQ(done.count, 1);
  device.close();
  ch->release();
}

std::map<std::string, std::string> id3Frames(const std::vector<uint8_t>& bytes) {
  std::map<std::string, std::string> frames;
  Id3Reader reader;
  if (reader.readHeader(bytes.data(), int64_t(bytes.size())) <= 0) return frames;
  std::string id, text;
  while (reader.nextFrame(id, text)) frames[id] = text;
  return frames;
}

TEST(SoundDecoderTest, Id3TagsWrittenByFfmpegReadBackInBothVersions) {
  Fixtures fx;
  fx.writeSignal("in.wav", 22050, 1, 2000);
  for (const char* version : {"3", "4"}) {
    SCOPED_TRACE(std::string("ID3v2.") + version);
    ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("in.wav") + " -id3v2_version " + version +
                       " -metadata 'title=Sieben Äpfel' -metadata 'artist=Жук 😀' -metadata album=Zahlen"
                       " -c:a libmp3lame " + fx.path("t.mp3")));
    std::map<std::string, std::string> f = id3Frames(fx.read("t.mp3"));
    EXPECT_EQ(f["TIT2"], "Sieben Äpfel");
    EXPECT_EQ(f["TPE1"], "Жук 😀");
    EXPECT_EQ(f["TALB"], "Zahlen");
    EXPECT_EQ(f.count("TSSE"), 1u) << "the encoder's own frame";
  }
}

/// An ID3v2 tag of `version` around the given frames.
std::vector<uint8_t> id3Tag(int version, const std::vector<std::vector<uint8_t>>& frames, uint8_t flags = 0) {
  std::vector<uint8_t> body;
  for (const auto& f : frames) body.insert(body.end(), f.begin(), f.end());
  uint32_t n = uint32_t(body.size());
  std::vector<uint8_t> tag = {'I', 'D', '3', uint8_t(version), 0, flags, uint8_t((n >> 21) & 0x7F),
                              uint8_t((n >> 14) & 0x7F), uint8_t((n >> 7) & 0x7F), uint8_t(n & 0x7F)};
  tag.insert(tag.end(), body.begin(), body.end());
  return tag;
}
std::vector<uint8_t> id3Frame(const char* id, std::vector<uint8_t> body, uint8_t status = 0, uint8_t format = 0) {
  uint32_t n = uint32_t(body.size());
  std::vector<uint8_t> f = {uint8_t(id[0]), uint8_t(id[1]), uint8_t(id[2]), uint8_t(id[3]), uint8_t((n >> 21) & 0x7F),
                            uint8_t((n >> 14) & 0x7F), uint8_t((n >> 7) & 0x7F), uint8_t(n & 0x7F), status, format};
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

TEST(SoundDecoderTest, Id3FramesByEncodingFlagAndKind) {
  const uint8_t header[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x02, 0x01};
  Id3Reader r;
  EXPECT_EQ(r.readHeader(header, 10), 0) << "longer than the data";
  EXPECT_EQ(r.tagSize(), 267);
  // A compressed frame that declares 1 GB is refused before anything is
  // allocated; the frames before it stay delivered.
  std::vector<uint8_t> huge = {0x40, 0x00, 0x00, 0x00, 0x78, 0x9C, 0x03, 0x00};
  std::vector<uint8_t> tag = id3Tag(4, {
      id3Frame("TIT2", {1, 0xFF, 0xFE, 'A', 0, 0, 0}),
      id3Frame("TPE1", {2, 0, 'A'}),
      id3Frame("TALB", {1, 0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}),
      id3Frame("TCON", {0, 'x'}, 0x80),  // a status flag version 4 does not know
      id3Frame("WOAR", {'h', 't', 't', 'p', ':', '/', '/', 'a'}),
      id3Frame("WXXX", {0, 'd', 0, 'u', 'r', 'l'}),
      id3Frame("COMM", {0, 'e', 'n', 'g', 'd', 0, 'n', 'o', 't', 'e'}),
      id3Frame("TXXX", {3, 'k', 0, 'v'}),
      id3Frame("TRCK", huge, 0, 0x09),
      id3Frame("TYER", {0, '2', '0'}),
  });
  std::map<std::string, std::string> f = id3Frames(tag);
  EXPECT_EQ(f["TIT2"], "A");
  EXPECT_EQ(f["TPE1"], "A");
  EXPECT_EQ(f["TALB"], "\xF0\x9F\x98\x80");
  EXPECT_EQ(f.count("TCON"), 0u);
  EXPECT_EQ(f["WOAR"], "http://a") << "a URL frame has no encoding byte";
  EXPECT_EQ(f["WXXX"], "url");
  EXPECT_EQ(f["COMM"], "note");
  EXPECT_EQ(f["TXXX"], "v");
  EXPECT_EQ(f.count("TRCK"), 0u);
  EXPECT_EQ(f.count("TYER"), 0u) << "the walk ends at the refused frame";

  // A version-2 tag is recognised and delivers nothing.
  std::vector<uint8_t> v2 = id3Tag(2, {{'T', 'T', '2', 0, 0, 2, 0, 'A'}});
  EXPECT_GT(r.readHeader(v2.data(), int64_t(v2.size())), 0);
  std::string id, text;
  EXPECT_FALSE(r.nextFrame(id, text));

  // ID3v1 with a track number in the comment's last byte.
  std::vector<uint8_t> v1(200, 0);
  std::string fields = "TAGSong";
  std::memcpy(v1.data() + 72, fields.data(), fields.size());
  std::memcpy(v1.data() + 72 + 97, "hello   ", 8);
  v1[72 + 126] = 7;
  v1[72 + 127] = 12;
  Id3v1Fields one = readId3v1(v1.data(), int64_t(v1.size()));
  ASSERT_TRUE(one.present);
  EXPECT_EQ(one.songName, "Song");
  EXPECT_EQ(one.comment, "hello");
  EXPECT_EQ(one.track, "7");
  EXPECT_EQ(one.genre, "12");
}

// A SWF MP3 stream hands the decoder one block of whole frames at a time
// (setup without rewind for each, as the mixer's pull does), only the last
// block complete: the frames decode as ffmpeg decodes the file, to its last
// sample (the last block finishes its frame on the end-of-data padding). A
// block's last frame waits for the next block, whose first header keeps
// the bit reservoir (finished on zeros instead, the next frame lost its
// data), unless the block carries that header as its lookahead: then each
// block delivers its own frames.
TEST(SoundDecoderTest, Mp3StreamBlocksDecodeAsTheWholeFile) {
  Fixtures fx;
  fx.writeSignal("in.wav", 22050, 1, 22050, 3);
  ASSERT_TRUE(fx.run("lame --silent -t -b 64 " + fx.path("in.wav") + " " + fx.path("s.mp3")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("s.mp3") + " -f s16le -ac 1 " + fx.path("ref.raw")));
  std::vector<uint8_t> mp3 = fx.read("s.mp3");
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<int32_t> blockSamples;
  Mp3FrameInfo info;
  size_t inBlock = 0;
  for (size_t at = 0; at + 4 <= mp3.size();) {
    if (!parseMp3FrameHeader(mp3.data() + at, info) || at + size_t(info.frameBits / 8) > mp3.size()) {
      ++at;
      continue;
    }
    if (inBlock++ % 2 == 0) {
      blocks.emplace_back();
      blockSamples.push_back(0);
    }
    blocks.back().insert(blocks.back().end(), mp3.begin() + long(at), mp3.begin() + long(at + info.frameBits / 8));
    blockSamples.back() += info.samplesPerFrame;
    at += size_t(info.frameBits / 8);
  }
  ASSERT_GT(blocks.size(), 10u);
  const std::vector<int16_t> want = fx.samples("ref.raw");
  for (bool lookahead : {false, true}) {
    SCOPED_TRACE(lookahead ? "with the next block's header" : "block by block");
    auto d = createSoundDecompressor(0x20);
    ASSERT_NE(d, nullptr);
    std::vector<int16_t> got;
    size_t late = 0;
    SoundBlock b;
    b.format = 0x2A;
    b.declaredFormatHolds = 1152;
    std::vector<uint8_t> current;
    for (size_t k = 0; k < blocks.size(); ++k) {
      current = blocks[k];  // the previous block's bytes go, as the pull's do
      b.length = int32_t(current.size());
      b.lookahead = 0;
      if (lookahead && k + 1 < blocks.size()) {
        current.insert(current.end(), blocks[k + 1].begin(), blocks[k + 1].begin() + kStreamLookaheadBytes);
        b.lookahead = kStreamLookaheadBytes;
      }
      b.complete = k + 1 == blocks.size();  // the stream's last block
      b.data = current.data();
      b.sampleCount = 1152;
      ASSERT_TRUE(d->setup(&b, k == 0, false));
      int32_t delivered = 0;
      for (int32_t left = 1152; left > 0;) {
        std::vector<int16_t> part(512);
        int32_t n = d->decompress(part.data(), std::min(left, 512));
        if (n <= 0) break;
        got.insert(got.end(), part.begin(), part.begin() + n);
        left -= n;
        delivered += n;
      }
      late += delivered != blockSamples[k];
    }
    EXPECT_EQ(late != 0, !lookahead) << "blocks that delivered other than their own frames";
    ASSERT_EQ(got.size(), want.size());
    size_t mismatched = 0;
    for (size_t i = 0; i < want.size(); ++i) mismatched += std::abs(int(got[i]) - want[i]) > 1;
    EXPECT_EQ(mismatched, 0u) << "within the one step libmad's rounding and ffmpeg's differ by";
  }
}

}  // namespace
}  // namespace qz::media
