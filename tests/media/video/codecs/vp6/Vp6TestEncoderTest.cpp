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
#include "support/swf/TimelineVideoTags.h"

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
    // Zigzag index 3 ahead of 1 and 2, 10 ahead of 4 … 9: blocks whose last coefficient is the largest index read.
    if (std::string(c.name).rfind("scanSubVersion6", 0) == 0)
      o.bands = {{1, 1}, {2, 1}, {3, 0}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 1}};
    // Blocks whose selector leaves their last coefficient out of the reduced transform: ffmpeg bounds the reduced
    // transform to the top-left 4 × 4 coefficients and drops the rest with the block.
    o.dropOutsideForm = std::string(c.name) != "scanSubVersion6Outside";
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
                                         KeyCase{"scan", 25, 8, 3, false, 0, true},
                                         KeyCase{"scanSubVersion6", 45, 6, 3, false, 0, true},
                                         KeyCase{"scanSubVersion6Outside", 45, 6, 3, false, 0, true}),
                         [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });


// ---- inter frames ----

struct InterCase {
  const char* name;
  int frames;
  std::function<FrameOptions(int)> frame;  // options of frame i (0 is the key frame)
  bool everyMode = true;                   // the default plan codes every mode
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
  for (int m = 0; m < 10 && c.everyMode; ++m) EXPECT_GT(modes[size_t(m)], 0) << "mode " << m << " never coded";
  VideoFixtures fx;
  expectSamePictures(ffmpegDecode(fx, flvFile(s.payloads, s.keys, 4), "vp6f"), s);
}

std::vector<InterCase> interCases() {
  return {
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
        // Vector-length code 0 still limits the bicubic filter to vectors of up to 2 quarter pixels.
        InterCase{"vectorLengthCode0", 4,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(6, 3, 2) : interFrame(i + 3);
                    o.varianceThreshold = 0;
                    o.maxVectorCode = 0;
                    o.plan = [i](int row, int col) {
                      MacroblockPlan p;
                      p.mode = 2;
                      p.vector = MotionVector{(row + col + i) % 7 - 3, (row * 2 + col) % 5 - 2};
                      return p;
                    };
                    return o;
                  },
                  false},
        // Blocks predicted from up to 90 pixels beyond the picture's sides, past the 48 of the reference borders
        // (the vector limits allow that far); ffmpeg carries the picture's edge on.
        InterCase{"farVectors", 4,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(6, 3, 1) : interFrame(i);
                    o.horizontalReach = 90;
                    o.edgeFilter = i == 2 ? 2 : 0;
                    o.plan = [i](int row, int col) {
                      MacroblockPlan p;
                      p.mode = col == 0 || col == 3 ? 2 : (row + col + i) % 10;
                      p.vector = MotionVector{col < 2 ? -360 + 8 * row + i : 300 - 8 * row - i, 2 * row - i};
                      return p;
                    };
                    return o;
                  },
                  false},
        // A key frame's scaling mode is read and ignored.
        InterCase{"scalingMode", 4,
                  [](int i) {
                    FrameOptions o = i == 0 ? keyFrame(6, 3, 1) : interFrame(i);
                    o.scalingMode = 3;
                    return o;
                  },
                  false},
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
                  }}};
}

INSTANTIATE_TEST_SUITE_P(Streams, Vp6InterTest, testing::ValuesIn(interCases()),
                         [](const testing::TestParamInfo<InterCase>& i) { return std::string(i.param.name); });

// Together the streams take every path of the decoder that the encoder can steer.
TEST(Vp6StreamCoverage, TheStreamsTakeEveryPath) {
  Coverage sum;
  std::array<int, 10> modes{};
  for (const InterCase& c : interCases()) {
    Vp6TestEncoder enc;
    for (int i = 0; i < c.frames; ++i) {
      FrameOptions o = c.frame(i);
      (void)enc.encode(testPicture(64, 48, double(i)), o);
      if (!o.key)
        for (int m = 0; m < 10; ++m) modes[size_t(m)] += enc.modeCounts()[size_t(m)];
    }
    const Coverage& k = enc.coverage();
    int* to = &sum.copies;
    const int* from = &k.copies;
    for (size_t n = 0; n < sizeof(Coverage) / sizeof(int); ++n) to[n] += from[n];
  }
  const int* v = &sum.copies;
  static const char* kNames[] = {"copies", "bilinear1d", "bilinear2d", "bicubic1d", "bicubic2d",
                                 "negativeFractions", "edgeColumns", "edgeRows", "edgeSmall", "edgeFolded",
                                 "edgeNone", "longVectors", "shortVectors", "4v mode 0", "4v (unused)",
                                 "4v mode 2", "4v mode 3", "4v mode 4", "category 1", "category 2",
                                 "category 3", "category 4", "category 5", "category 6", "longRuns",
                                 "dcCounters", "acCounters", "dcEnds", "dcSkipped", "acSkipped",
                                 "droppedOutsideForm", "beyondBorders"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == sizeof(Coverage) / sizeof(int));
  for (size_t n = 0; n < sizeof(Coverage) / sizeof(int); ++n) {
    if (n != 14 && n != 30) EXPECT_GT(v[n], 0) << kNames[n];
  }
  for (int m = 0; m < 10; ++m) EXPECT_GT(modes[size_t(m)], 0) << "mode " << m;
}



// ---- sizes and alpha ----

/// ffmpeg's decode with the output size following the stream (no scaling at a resize).
std::vector<uint8_t> ffmpegDecodeSized(const VideoFixtures& fx, const std::vector<uint8_t>& file, const char* codec,
                                       const char* pixFmt) {
  fx.write("s.flv", file);
  if (const char* keep = std::getenv("QZ_VP6_STREAMS_OUT")) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    (void)fx.run("cp " + fx.path("s.flv") + " " + keep + "/" + t->test_suite_name() + "." + t->name() + ".flv");
  }
  if (!fx.run(std::string("ffmpeg -nostdin -y -loglevel warning -c:v ") + codec + " -i " + fx.path("s.flv") +
              " -autoscale 0 -f rawvideo -pix_fmt " + pixFmt + " " + fx.path("out.yuv")))
    return {};
  EXPECT_EQ(fx.text("stderr.txt"), "");
  return fx.read("out.yuv");
}

// A key frame of a new size in the middle of a stream resizes the frame store; inter frames follow at that size.
TEST(Vp6SizeTest, AKeyFrameOfANewSizeResizes) {
  Stream s;
  Vp6TestEncoder enc;
  const int sizes[3][2] = {{64, 48}, {96, 64}, {48, 32}};
  int frame = 0;
  for (const auto& size : sizes)
    for (int i = 0; i < 4; ++i, ++frame) {
      FrameOptions o = i == 0 ? keyFrame(6, 3, 1) : interFrame(frame);
      s.payloads.push_back(vp6Payload(enc.encode(testPicture(size[0], size[1], double(frame)), o)));
      s.keys.push_back(o.key);
      s.pictures.push_back(enc.reconstruction());
      EXPECT_EQ(enc.reconstruction().width, size[0]);
    }
  VideoFixtures fx;
  expectSamePictures(ffmpegDecodeSized(fx, flvFile(s.payloads, s.keys, 4), "vp6f", "yuv420p"), s);
}

// The adjustment byte crops the coded picture on the right and at the bottom.
TEST(Vp6SizeTest, TheAdjustmentByteCrops) {
  Stream s;
  Vp6TestEncoder enc;
  for (int i = 0; i < 4; ++i) {
    FrameOptions o = i == 0 ? keyFrame(6, 3, 1) : interFrame(i);
    s.payloads.push_back(vp6Payload(enc.encode(testPicture(80, 48, double(i)), o), 0x53));
    s.keys.push_back(o.key);
    s.pictures.push_back(enc.reconstruction().cropped(80 - 5, 48 - 3));
  }
  VideoFixtures fx;
  expectSamePictures(ffmpegDecodeSized(fx, flvFile(s.payloads, s.keys, 4), "vp6f", "yuv420p"), s);
}

// Codec 5: ffmpeg's vp6a gives the colour planes and the alpha plane of the two streams.
TEST(Vp6AlphaTest, FfmpegDecodesColourAndAlpha) {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<bool> keys;
  std::vector<uint8_t> want;
  Vp6AlphaTestEncoder enc;
  const int w = 64, h = 48;
  for (int i = 0; i < 6; ++i) {
    FrameOptions o = i == 0 ? keyFrame(6, 3, 1) : interFrame(i);
    o.huffman = i == 0 || i == 4;
    o.separated = o.huffman;
    o.edgeFilter = i == 3 ? 2 : 0;
    Vp6AlphaTestEncoder::Frame f = enc.encode(testPicture(w, h, double(i)), testAlpha(w, h, double(i)), o);
    payloads.push_back(vp6AlphaPayload(f.colour, f.alpha));
    keys.push_back(o.key);
    std::vector<uint8_t> raw = enc.reconstruction().raw();
    raw.insert(raw.end(), enc.alphaReconstruction().begin(), enc.alphaReconstruction().end());
    want.insert(want.end(), raw.begin(), raw.end());
  }
  VideoFixtures fx;
  std::vector<uint8_t> got = ffmpegDecodeSized(fx, flvFile(payloads, keys, 5), "vp6a", "yuva420p");
  ASSERT_EQ(got.size(), want.size());
  size_t frameSize = size_t(w * h) * 5 / 2;
  for (size_t at = 0; at < want.size(); ++at)
    ASSERT_EQ(int(got[at]), int(want[at])) << "frame " << at / frameSize << " byte " << at % frameSize;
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
      FrameOptions o = i == 0 ? keyFrame(6, 3, 1) : interFrame(i);
      o.goldenRefresh = i == 2;
      Vp6AlphaTestEncoder::Frame f = enc.encode(testPicture(w, h, double(i)), testAlpha(w, h, double(i)), o);
      frames.push_back(codec == 5 ? vp6AlphaFrame(f.colour, f.alpha) : f.colour);
      std::vector<uint8_t> raw = enc.reconstruction().raw();
      if (codec == 5) raw.insert(raw.end(), enc.alphaReconstruction().begin(), enc.alphaReconstruction().end());
      want.insert(want.end(), raw.begin(), raw.end());
    }
    VideoFixtures fx;
    fx.write("movie.swf", timelineMovie(frames, w, h, codec));
    if (const char* keep = std::getenv("QZ_VP6_STREAMS_OUT"))
      (void)fx.run("cp " + fx.path("movie.swf") + " " + keep + "/timeline" + std::to_string(codec) + ".swf");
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
