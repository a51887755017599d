// The VP6 test encoder against ffmpeg: every stream it writes is decoded by
// ffmpeg's vp6f (or vp6a) decoder with no error or warning, and ffmpeg's
// planes equal the encoder's own reconstruction of every frame, so the
// decoder's tests can rely on both.

#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace
}  // namespace qz::media::vp6test
