// The VP6 test encoder against ffmpeg: every stream it writes is decoded by
// ffmpeg's vp6f (or vp6a) decoder with no error or warning, and ffmpeg's
// planes equal the encoder's own reconstruction of every frame, so the
// decoder's tests can rely on both.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/codecs/vp6/Vp6TestEncoder.h"

namespace qz::media::vp6test {
namespace {

struct Stream {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<bool> keys;
  std::vector<Picture> pictures;  // the encoder's reconstruction per frame
};

/// ffmpeg's decode of `file` as yuv420p; fails the test on any message at warning level or above.
std::vector<uint8_t> ffmpegDecode(const VideoFixtures& fx, const std::vector<uint8_t>& file, const char* codec) {
  fx.write("s.flv", file);
  // QZ_VP6_STREAMS_OUT=folder keeps each stream there, named after its test, for a look or another decoder.
  if (const char* keep = std::getenv("QZ_VP6_STREAMS_OUT")) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name();
    for (char& ch : name)
      if (ch == '/') ch = '_';
    (void)fx.run("cp " + fx.path("s.flv") + " " + keep + "/" + name + ".flv");
  }
  if (!fx.run(std::string("ffmpeg -nostdin -y -loglevel warning -c:v ") + codec + " -i " + fx.path("s.flv") +
              " -f rawvideo -pix_fmt yuv420p " + fx.path("out.yuv")))
    return {};
  EXPECT_EQ(fx.text("stderr.txt"), "");
  return fx.read("out.yuv");
}

/// Compares ffmpeg's frames with the reconstruction, naming the first frame and plane that differ.
void expectSamePictures(const std::vector<uint8_t>& decoded, const Stream& s) {
  size_t at = 0;
  for (size_t i = 0; i < s.pictures.size(); ++i) {
    const Picture& p = s.pictures[i];
    const std::vector<uint8_t>* planes[3] = {&p.y, &p.u, &p.v};
    for (int k = 0; k < 3; ++k) {
      const std::vector<uint8_t>& want = *planes[k];
      ASSERT_LE(at + want.size(), decoded.size()) << "ffmpeg gave fewer frames: frame " << i;
      size_t bad = 0;
      while (bad < want.size() && decoded[at + bad] == want[bad]) ++bad;
      ASSERT_EQ(bad, want.size()) << "frame " << i << " plane " << k << " differs first at sample " << bad
                                  << ": ffmpeg " << int(decoded[at + bad]) << ", encoder " << int(want[bad]);
      at += want.size();
    }
  }
  EXPECT_EQ(at, decoded.size()) << "ffmpeg gave more frames";
}

Stream encodeStream(int w, int h, const std::vector<FrameOptions>& frames) {
  Stream s;
  Vp6TestEncoder enc;
  for (size_t i = 0; i < frames.size(); ++i) {
    s.payloads.push_back(vp6Payload(enc.encode(testPicture(w, h, double(i)), frames[i])));
    s.keys.push_back(frames[i].key);
    s.pictures.push_back(enc.reconstruction());
  }
  return s;
}

struct KeyCase {
  const char* name;
  int quantiser, subVersion, profile;
  bool separated;
  int updateEvery;
  bool customScan;
};

class Vp6KeyFrameTest : public testing::TestWithParam<KeyCase> {};

TEST_P(Vp6KeyFrameTest, FfmpegDecodesTheEncodersPictures) {
  const KeyCase& c = GetParam();
  std::vector<FrameOptions> frames;
  for (int i = 0; i < 3; ++i) {
    FrameOptions o;
    o.quantiser = (c.quantiser + 7 * i) % 64;
    o.subVersion = c.subVersion;
    o.profile = c.profile;
    o.separated = c.separated;
    o.modelUpdateEvery = c.updateEvery;
    o.customScan = c.customScan;
    frames.push_back(o);
  }
  Stream s = encodeStream(64, 48, frames);
  VideoFixtures fx;
  expectSamePictures(ffmpegDecode(fx, flvFile(s.payloads, s.keys, 4), "vp6f"), s);
}

INSTANTIATE_TEST_SUITE_P(Streams, Vp6KeyFrameTest,
                         testing::Values(KeyCase{"plain", 20, 6, 3, false, 0, false},
                                         KeyCase{"coarse", 2, 6, 3, false, 0, false},
                                         KeyCase{"fine", 60, 6, 3, false, 0, false},
                                         KeyCase{"subversion8", 30, 8, 3, false, 0, false},
                                         KeyCase{"simple", 30, 6, 0, false, 0, false},
                                         KeyCase{"separated", 30, 7, 3, true, 0, false},
                                         KeyCase{"updates", 25, 6, 3, false, 3, false},
                                         KeyCase{"scan", 25, 8, 3, false, 0, true}),
                         [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });


// ---- inter frames ----

struct InterCase {
  const char* name;
  int frames;
  std::function<FrameOptions(int)> frame;  // options of frame i (0 is the key frame)
};

FrameOptions keyFrame(int subVersion, int profile, int filterMode = 1) {
  FrameOptions o;
  o.quantiser = 40;
  o.subVersion = subVersion;
  o.profile = profile;
  o.filterMode = filterMode;
  o.maxVectorCode = 2;
  return o;
}
FrameOptions interFrame(int i, int quantiser = 40) {
  FrameOptions o;
  o.key = false;
  o.quantiser = quantiser;
  o.seed = uint32_t(i);
  return o;
}

class Vp6InterTest : public testing::TestWithParam<InterCase> {};

TEST_P(Vp6InterTest, FfmpegDecodesTheEncodersPictures) {
  const InterCase& c = GetParam();
  Stream s;
  Vp6TestEncoder enc;
  std::array<int, 10> modes{};
  for (int i = 0; i < c.frames; ++i) {
    FrameOptions o = c.frame(i);
    s.payloads.push_back(vp6Payload(enc.encode(testPicture(64, 48, double(i)), o)));
    s.keys.push_back(o.key);
    s.pictures.push_back(enc.reconstruction());
    if (!o.key)
      for (int m = 0; m < 10; ++m) modes[size_t(m)] += enc.modeCounts()[size_t(m)];
  }
  for (int m = 0; m < 10; ++m) EXPECT_GT(modes[size_t(m)], 0) << "mode " << m << " never coded";
  VideoFixtures fx;
  expectSamePictures(ffmpegDecode(fx, flvFile(s.payloads, s.keys, 4), "vp6f"), s);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Vp6InterTest,
    testing::Values(
        InterCase{"bicubic", 6, [](int i) { return i == 0 ? keyFrame(6, 3, 1) : interFrame(i); }},
        InterCase{"bilinear", 6, [](int i) { return i == 0 ? keyFrame(6, 3, 0) : interFrame(i); }},
        InterCase{"edgeFilter", 6,
                  [](int i) {
                    if (i == 0) return keyFrame(6, 3, 1);
                    FrameOptions o = interFrame(i, 20 + 8 * i);
                    o.edgeFilter = 2 + (i & 1);
                    return o;
                  }},
        InterCase{"huffman", 6,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(6, 3, 1) : interFrame(i);
                    o.huffman = true;
                    o.separated = true;
                    return o;
                  }},
        InterCase{"separated", 6,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(7, 3, 1) : interFrame(i);
                    o.separated = true;
                    return o;
                  }},
        InterCase{"golden", 7,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(6, 3, 1) : interFrame(i);
                    o.goldenRefresh = i == 3;
                    return o;
                  }},
        InterCase{"simple", 6,
                  [](int i) { return i == 0 ? keyFrame(6, 0, 1) : interFrame(i); }},
        InterCase{"huffmanSimple", 6,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(6, 0, 1) : interFrame(i);
                    o.huffman = true;
                    return o;
                  }},
        InterCase{"perBlockFilter", 6,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(6, 3, 2) : interFrame(i);
                    o.varianceThreshold = 3;
                    o.maxVectorCode = 3;
                    o.edgeFilter = i % 3 == 2 ? 2 : 0;
                    return o;
                  }},
        InterCase{"subVersion8", 7,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(8, 3, 1) : interFrame(i);
                    o.filterSelection = (5 * i) % 16;
                    o.sendFilter = i % 2 == 1;
                    o.filterMode = i % 3;
                    o.varianceThreshold = 20 * (i % 2);
                    o.maxVectorCode = 1 + i % 7;
                    o.edgeFilter = i % 4 == 3 ? 3 : 0;
                    return o;
                  }},
        InterCase{"modelUpdates", 6,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(6, 3, 1) : interFrame(i);
                    o.modeUpdate = i % 4;
                    o.vectorUpdate = i > 1;
                    o.modelUpdateEvery = 5;
                    return o;
                  }}),
    [](const testing::TestParamInfo<InterCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qz::media::vp6test
