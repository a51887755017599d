// The VP6 test encoder against ffmpeg: every stream it makes is decoded by
// ffmpeg's vp6f (or vp6a) decoder with no error or warning, and ffmpeg's
// planes equal the encoder's own reconstruction of every frame, so the
// decoder's tests can rely on both; together the streams take every path
// the encoder steers. The frames also play on a SWF timeline.
//
// QZ_VP6_STREAMS_OUT=folder keeps each stream there for a look or another
// decoder.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/codecs/vp6/Vp6TestEncoder.h"
#include "media/video/codecs/vp6/Vp6TestStreams.h"
#include "support/swf/TimelineVideoTags.h"

namespace qz::media::vp6test {
namespace {

void keep(const VideoFixtures& fx, const std::string& file, const std::string& as) {
  if (const char* folder = std::getenv("QZ_VP6_STREAMS_OUT")) (void)fx.run("cp " + fx.path(file) + " " + folder + "/" + as);
}

/// ffmpeg's decode of `file` (yuv420p, or yuva420p for codec 5), the output size following the stream; fails the
/// test on any message at warning level or above.
std::vector<uint8_t> ffmpegDecode(const VideoFixtures& fx, const std::string& file, int codec) {
  if (!fx.run(std::string("ffmpeg -nostdin -y -loglevel warning -c:v ") + (codec == 5 ? "vp6a" : "vp6f") + " -i " +
              fx.path(file) + " -autoscale 0 -f rawvideo -pix_fmt " + (codec == 5 ? "yuva420p " : "yuv420p ") +
              fx.path("out.yuv")))
    return {};
  EXPECT_EQ(fx.text("stderr.txt"), "");
  return fx.read("out.yuv");
}

/// Compares ffmpeg's frames with the stream's pictures, naming the first frame and plane that differ.
void expectSamePictures(const std::vector<uint8_t>& decoded, const Vp6TestStream& s) {
  size_t at = 0;
  for (size_t i = 0; i < s.pictures.size(); ++i) {
    const Picture& p = s.pictures[i];
    std::vector<uint8_t> alpha;
    if (s.codec == 5) {
      // The alpha plane at the delivered size.
      int coded = int(s.alpha[i].size()) / (p.height + (s.adjustment & 15));
      for (int y = 0; y < p.height; ++y)
        alpha.insert(alpha.end(), s.alpha[i].begin() + y * coded, s.alpha[i].begin() + y * coded + p.width);
    }
    const std::vector<uint8_t>* planes[4] = {&p.y, &p.u, &p.v, &alpha};
    for (int k = 0; k < (s.codec == 5 ? 4 : 3); ++k) {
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

class Vp6StreamTest : public testing::TestWithParam<Vp6StreamRecipe> {};

TEST_P(Vp6StreamTest, FfmpegDecodesTheEncodersPictures) {
  Vp6TestStream s = makeStream(GetParam());
  if (GetParam().everyMode) {
    for (size_t m = 0; m < 10; ++m) EXPECT_GT(s.modes[m], 0) << "mode " << m << " never coded";
  }
  VideoFixtures fx;
  fx.write("s.flv", s.flv());
  keep(fx, "s.flv", s.name + ".flv");
  expectSamePictures(ffmpegDecode(fx, "s.flv", s.codec), s);
}

INSTANTIATE_TEST_SUITE_P(Streams, Vp6StreamTest, testing::ValuesIn(vp6StreamRecipes()),
                         [](const testing::TestParamInfo<Vp6StreamRecipe>& i) { return i.param.name; });

// Together the streams take every path of the decoder that the encoder can steer.
TEST(Vp6StreamCoverage, TheStreamsTakeEveryPath) {
  Coverage sum;
  std::array<int, 10> modes{};
  for (const Vp6StreamRecipe& r : vp6StreamRecipes()) {
    Vp6TestStream s = makeStream(r);
    int* to = &sum.copies;
    const int* from = &s.coverage.copies;
    for (size_t n = 0; n < sizeof(Coverage) / sizeof(int); ++n) to[n] += from[n];
    for (size_t m = 0; m < 10; ++m) modes[m] += s.modes[m];
  }
  const int* v = &sum.copies;
  static const char* kNames[] = {"copies", "bilinear1d", "bilinear2d", "bicubic1d", "bicubic2d",
                                 "negativeFractions", "edgeColumns", "edgeRows", "edgeSmall", "edgeFolded",
                                 "edgeNone", "longVectors", "shortVectors", "4v mode 0", "4v (unused)",
                                 "4v mode 2", "4v mode 3", "4v mode 4", "category 1", "category 2",
                                 "category 3", "category 4", "category 5", "category 6", "longRuns",
                                 "dcCounters", "acCounters", "dcEnds", "dcSkipped", "acSkipped",
                                 "droppedOutsideForm", "beyondBorders", "pastLimits", "counter 0-1",
                                 "counter 2-5", "counter 6-9", "counter 10+"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == sizeof(Coverage) / sizeof(int));
  for (size_t n = 0; n < sizeof(Coverage) / sizeof(int); ++n) {
    if (n == 14) continue;  // no block mode 1 in four-vector macroblocks
    EXPECT_GT(v[n], 0) << kNames[n];
  }
  for (size_t m = 0; m < 10; ++m) EXPECT_GT(modes[m], 0) << "mode " << m;
}

// ---- timeline video ----

/// A movie whose timeline shows video `id` (DefineVideoStream with `codec`, one VideoFrame a frame).
std::vector<uint8_t> timelineMovie(const std::vector<std::vector<uint8_t>>& frames, int w, int h, uint8_t codec) {
  swf::TagStream tags;
  test::timelineVideo(tags, 1, frames, uint16_t(w), uint16_t(h), 0, codec, swf::Matrix::translate(0, 0));
  tags.end();
  swf::SwfFile f;
  f.frame = swf::Rect{0, w * 20, 0, h * 20};
  f.frameCount = tags.frames();
  return f.write(tags);
}

// DefineVideoStream characters of codecs 4 and 5 carry the encoder's frames (no adjustment byte; codec 5 with the
// alpha offset first); ffmpeg reads the movie and decodes the same pictures.
TEST(Vp6TimelineTest, FfmpegDecodesTheMoviesVideo) {
  const int w = 64, h = 48;
  for (uint8_t codec : {uint8_t(4), uint8_t(5)}) {
    SCOPED_TRACE("codec " + std::to_string(codec));
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> want;
    Vp6AlphaTestEncoder enc;
    for (int i = 0; i < 5; ++i) {
      FrameOptions o = i == 0 ? vp6KeyFrame(6, 3, 1) : vp6InterFrame(i);
      o.goldenRefresh = i == 2;
      Vp6AlphaTestEncoder::Frame f = enc.encode(testPicture(w, h, double(i)), testAlpha(w, h, double(i)), o);
      frames.push_back(codec == 5 ? vp6AlphaFrame(f.colour, f.alpha) : f.colour);
      std::vector<uint8_t> raw = enc.reconstruction().raw();
      if (codec == 5) raw.insert(raw.end(), enc.alphaReconstruction().begin(), enc.alphaReconstruction().end());
      want.insert(want.end(), raw.begin(), raw.end());
    }
    VideoFixtures fx;
    fx.write("movie.swf", timelineMovie(frames, w, h, codec));
    keep(fx, "movie.swf", "timeline" + std::to_string(codec) + ".swf");
    ASSERT_TRUE(fx.run(std::string("ffmpeg -nostdin -y -loglevel warning -c:v ") + (codec == 5 ? "vp6a" : "vp6f") +
                       " -i " + fx.path("movie.swf") + " -f rawvideo -pix_fmt " +
                       (codec == 5 ? "yuva420p " : "yuv420p ") + fx.path("out.yuv")));
    EXPECT_EQ(fx.text("stderr.txt"), "");
    std::vector<uint8_t> got = fx.read("out.yuv");
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

}  // namespace
}  // namespace qz::media::vp6test
