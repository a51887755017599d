// The H.263 encoder: clips ffmpeg makes (raw RGB pictures with real motion)
// encoded at every rate-control setting, written as FLV and decoded by ffmpeg
// with no error or warning; our decoder's pictures equal the encoder's own
// reconstruction, ffmpeg's decode agrees with them, and ffmpeg's psnr filter
// measures the pictures against the encoder's input. Then the coding tools,
// the rate control and the picture loop on hand-made input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/codecs/h263/H263Encoder.h"
#include "media/video/codecs/h263/internal/H263EncodeEngine.h"

namespace qz::media::h263encoder_test {
namespace {

struct TableHold {
  TableHold() {
    H263DequantTable::acquire();
    H263QuantTable::acquire();
  }
  ~TableHold() {
    H263QuantTable::release();
    H263DequantTable::release();
  }
};

/// An FLV file of video tags (codec 2) at `fps`.
class FlvWriter {
 public:
  FlvWriter() {
    const uint8_t header[13] = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    bytes_.assign(header, header + 13);
  }
  void add(const uint8_t* data, int32_t length, int32_t type, uint32_t ms) {
    const uint32_t size = uint32_t(length) + 1;
    const uint8_t frame = type == kH263Intra ? 1 : type == kH263Inter ? 2 : 3;
    const uint8_t tag[12] = {9,       uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size), uint8_t(ms >> 16),
                             uint8_t(ms >> 8), uint8_t(ms), uint8_t(ms >> 24), 0, 0, 0, uint8_t(frame << 4 | 2)};
    bytes_.insert(bytes_.end(), tag, tag + 12);
    bytes_.insert(bytes_.end(), data, data + length);
    const uint32_t prev = size + 11;
    const uint8_t p[4] = {uint8_t(prev >> 24), uint8_t(prev >> 16), uint8_t(prev >> 8), uint8_t(prev)};
    bytes_.insert(bytes_.end(), p, p + 4);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

/// The visible part of 4:2:0 planes as one yuv420p frame.
void appendFrame(std::vector<uint8_t>& out, const uint8_t* y, int32_t ys, const uint8_t* u, const uint8_t* v,
                 int32_t cs, int32_t w, int32_t h) {
  for (int32_t r = 0; r < h; r++) out.insert(out.end(), y + int64_t(r) * ys, y + int64_t(r) * ys + w);
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (const uint8_t* p : {u, v})
    for (int32_t r = 0; r < ch; r++) out.insert(out.end(), p + int64_t(r) * cs, p + int64_t(r) * cs + cw);
}

double psnrOf(double mse) { return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse); }

struct Setting {
  const char* name;
  uint32_t bytesPerPicture;  // 0: quality mode
  int32_t quality;
  H263EncoderOptions options;
  int32_t keyEvery;
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

H263EncoderOptions opts(int32_t disposable = 0, int64_t cap = 0, int32_t capQuality = 0, int64_t zero = 0,
                        int64_t deblock = 0, int64_t rule = 1) {
  H263EncoderOptions o;
  o.disposableRun = disposable;
  o.capEnabled = cap;
  o.capQuality = capQuality;
  o.zeroMotionOnly = zero;
  o.deblocking = deblock;
  o.intraQuantiserRule = rule;
  return o;
}

constexpr int kWidth = 176, kHeight = 144, kFps = 15, kFrames = 45;

/// What one setting gave over the clip.
struct Outcome {
  double ourPsnr = 0, ffmpegPsnr = 0;
  double bytesPerPicture = 0;
  int32_t coded = 0, skipped = 0;
  int32_t fourVector = 0, halfSample = 0, intraInP = 0;
  double meanQuantiser = 0;
};

/// A picture panned by 3/2 samples a picture horizontally and one
/// vertically, with a zooming fractal over its middle that moves its own
/// way, so that vectors of every kind occur: 24-bit pictures from ffmpeg.
std::vector<uint8_t> makeSource(const VideoFixtures& fx, int width, int height, int frames) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  const std::string fw = std::to_string(width / 2 & ~1), fh = std::to_string(height / 2 & ~1);
  if (!fx.run("ffmpeg -v error -y -filter_complex \"testsrc2=size=" + std::to_string(2 * width) + "x" +
              std::to_string(2 * height) + ":rate=15,format=bgr24,crop=" + w + ":" + h +
              ":x='trunc(n*3/2)':y='n'[a];mandelbrot=size=" + fw + "x" + fh + ":rate=15[b];[a][b]overlay=x='" +
              std::to_string(width / 4) + "+n/2':y=" + std::to_string(height / 4) + ",format=bgr24\" -frames:v " +
              std::to_string(frames) + " -f rawvideo " + fx.path("src.bgr")))
    return {};
  return fx.read("src.bgr");
}

class H263EncoderClipTest : public testing::TestWithParam<Setting> {
 protected:
  static void SetUpTestSuite() {
    fx_ = new VideoFixtures;
    source_ = new std::vector<uint8_t>(makeSource(*fx_, kWidth, kHeight, kFrames));
  }
  static void TearDownTestSuite() {
    delete source_;
    delete fx_;
  }
  static VideoFixtures* fx_;
  static std::vector<uint8_t>* source_;
};
VideoFixtures* H263EncoderClipTest::fx_ = nullptr;
std::vector<uint8_t>* H263EncoderClipTest::source_ = nullptr;

/// Encodes `frames` pictures of `source` at one setting and checks the stream
/// with our decoder and ffmpeg; prints the PSNR and what the encoder chose.
void encodeAndCheck(const Setting& s, int width, int height, int frames, const std::vector<uint8_t>& source) {
  ASSERT_EQ(source.size(), size_t(width) * height * 3 * frames);
  VideoFixtures fx;
  H263Encoder* enc = H263Encoder::create(width, height);
  ASSERT_TRUE(enc && enc->engine());
  ASSERT_EQ(enc->setOptions(s.options), 0);
  H263Decoder* dec = H263Decoder::create(width, height);
  ASSERT_TRUE(dec);
  // The encoder's reference is unfiltered, and so is ffmpeg's output.
  ASSERT_EQ(dec->setOption({H263Decoder::kOptionDeblocking, H263Decoder::kDeblockNever}), kH263Ok);
  FlvWriter flv;
  std::vector<uint8_t> input, recon, ours, oursShown, inputShown;
  bool pastFirstP = false;
  Outcome o;
  double squared = 0;
  std::vector<uint8_t> out(200000);
  int64_t quantiserSum = 0;
  for (int n = 0; n < frames; n++) {
    PixelTarget src;
    src.format = kRgb24;
    src.width = width;
    src.height = height;
    src.stride = width * 3;
    src.pixels = const_cast<uint8_t*>(source.data()) + size_t(n) * width * height * 3;
    int32_t length = int32_t(out.size()), type = -1, similarity = -1;
    ASSERT_EQ(enc->encode(src, n % s.keyEvery == 0, s.bytesPerPicture, s.quality, out.data(), &length, &similarity,
                          kFps, &type),
              0)
        << "picture " << n;
    if (length == 0) {
      o.skipped++;
      continue;
    }
    if (n > 0) {
      EXPECT_GE(similarity, 0);
      EXPECT_LE(similarity, 100);
    }
    o.coded++;
    o.bytesPerPicture += length;
    flv.add(out.data(), length, type, uint32_t(n * 1000 / kFps));
    const H263EncodeEngine& e = *enc->engine();
    quantiserSum += e.rateControl().qualityMode() ? e.rateControl().currentQuantiser() : e.rateControl().averageQuantiser();
    if (type != kH263Intra)
      for (int m = 0; m < e.info().macroblockCount; m++) {
        o.fourVector += e.modeOf(m) == H263EncodeEngine::kModeInter4V;
        o.intraInP += e.modeOf(m) == H263EncodeEngine::kModeIntra;
        o.halfSample += e.modeOf(m) == H263EncodeEngine::kModeInter && ((e.motionOf(m).v[0] | e.motionOf(m).v[1]) & 1);
      }
    const int32_t aw = enc->alignedWidth();
    appendFrame(input, enc->inputY(), aw, enc->inputCb(), enc->inputCr(), aw / 2, width, height);
    const H263Reconstruction& r = e.lastReconstruction();
    appendFrame(recon, r.luma[0], e.geometry().lumaStride, r.cb, r.cr, e.geometry().chromaStride, width, height);
    ASSERT_EQ(dec->decode(out.data(), length), kH263Ok) << "picture " << n;
    const YuvPlanes& p = dec->planes();
    appendFrame(ours, p.y, p.yStride, p.u, p.v, p.chromaStride, width, height);
    // ffmpeg's decoder leaves out disposable pictures until it holds a
    // second reference (those between the first key picture and the first P).
    pastFirstP = pastFirstP || type == kH263Inter;
    if (type != kH263Disposable || pastFirstP) {
      appendFrame(oursShown, p.y, p.yStride, p.u, p.v, p.chromaStride, width, height);
      appendFrame(inputShown, enc->inputY(), aw, enc->inputCb(), enc->inputCr(), aw / 2, width, height);
    }
  }
  H263Decoder::destroy(dec);
  H263Encoder::destroy(enc);
  ASSERT_GT(o.coded, 0);
  // Our decoder reads back exactly what the encoder reconstructed.
  ASSERT_EQ(ours.size(), recon.size());
  size_t firstDiff = ours.size();
  for (size_t i = 0; i < ours.size() && firstDiff == ours.size(); i++)
    if (ours[i] != recon[i]) firstDiff = i;
  EXPECT_EQ(firstDiff, ours.size()) << "our decode differs from the reconstruction at byte " << firstDiff;
  for (size_t i = 0; i < input.size(); i++) squared += double(int(input[i]) - int(recon[i])) * (int(input[i]) - int(recon[i]));
  o.ourPsnr = psnrOf(squared / double(input.size()));

  // ffmpeg decodes it without a word.
  fx.write("out.flv", flv.bytes());
  fx.write("input.yuv", inputShown);
  if (const char* look = std::getenv("QZ_VIDEO_LOOK"))
    fx.run("cp " + fx.path("out.flv") + " " + look + "/h263enc_" + s.name + ".flv");
  ASSERT_TRUE(fx.run("ffmpeg -nostdin -v warning -y -i " + fx.path("out.flv") +
                     " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + fx.path("ffmpeg.yuv")));
  EXPECT_EQ(fx.text("stderr.txt"), "") << "ffmpeg warned";
  const std::vector<uint8_t> theirs = fx.read("ffmpeg.yuv");
  ASSERT_EQ(theirs.size(), oursShown.size());
  // The inverse transforms differ (ours the accurate integer one, ffmpeg's
  // its own): ffmpeg's pictures stay within 4 of ours, most samples equal;
  // at quantiser 1 nothing quantises the differences away and they drift
  // further through the predictions.
  int worst = 0;
  size_t differing = 0;
  for (size_t i = 0; i < oursShown.size(); i++) {
    const int d = std::abs(int(oursShown[i]) - int(theirs[i]));
    worst = std::max(worst, d);
    differing += d != 0;
  }
  const bool finest = !s.bytesPerPicture && s.quality > 95;
  EXPECT_LE(worst, finest ? 6 : 4);
  EXPECT_LE(double(differing), (finest ? 0.1 : 0.05) * double(oursShown.size())) << differing << " samples differ";

  // ffmpeg's own measure of ffmpeg's pictures against the encoder's input.
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  ASSERT_TRUE(fx.run("ffmpeg -nostdin -v info -f rawvideo -pix_fmt yuv420p -s " + size + " -i " +
                     fx.path("ffmpeg.yuv") + " -f rawvideo -pix_fmt yuv420p -s " + size + " -i " +
                     fx.path("input.yuv") + " -lavfi psnr -f null -"));
  const std::string log = fx.text("stderr.txt");
  const size_t at = log.find("average:");
  ASSERT_NE(at, std::string::npos) << log;
  o.ffmpegPsnr = std::atof(log.c_str() + at + 8);
  // The same measure of ffmpeg's pictures by hand (ffmpeg's weights the planes by their sizes).
  double theirSquared = 0;
  for (size_t i = 0; i < inputShown.size(); i++)
    theirSquared += double(int(inputShown[i]) - int(theirs[i])) * (int(inputShown[i]) - int(theirs[i]));
  EXPECT_NEAR(o.ffmpegPsnr, psnrOf(theirSquared / double(inputShown.size())), 0.02);
  EXPECT_NEAR(o.ffmpegPsnr, o.ourPsnr, finest ? 1.5 : 0.2);
  o.bytesPerPicture /= o.coded;
  o.meanQuantiser = double(quantiserSum) / o.coded;
  std::printf("[ %-14s ] PSNR %.2f dB (ffmpeg's psnr %.2f dB), %.0f bytes a picture, mean quantiser %.1f, %d coded, "
              "%d skipped, P macroblocks: %d four-vector, %d half-sample, %d intra; ffmpeg's decode: %.2f%% of "
              "samples differ, by at most %d\n",
              s.name, o.ourPsnr, o.ffmpegPsnr, o.bytesPerPicture, o.meanQuantiser, o.coded, o.skipped, o.fourVector,
              o.halfSample, o.intraInP, 100.0 * double(differing) / double(oursShown.size()), worst);
  testing::Test::RecordProperty("psnr", std::to_string(o.ffmpegPsnr));
  if (const char* look = std::getenv("QZ_VIDEO_LOOK")) {
    fx.run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + size + " -i " + fx.path("ffmpeg.yuv") +
           " -vf select='eq(n\\," + std::to_string(o.coded - 1) + ")' -frames:v 1 " + look + "/h263enc_" + s.name +
           ".png");
  }
  // The clip moves: the search finds half-sample and four-vector macroblocks
  // unless it is told not to search.
  if (s.options.zeroMotionOnly) {
    EXPECT_EQ(o.fourVector + o.halfSample, 0);
  } else {
    EXPECT_GT(o.halfSample, 0);
    EXPECT_GT(o.fourVector, 0);
  }
  if (s.bytesPerPicture) {
    // The budget is met over the clip (the key picture's excess paid back by the P pictures).
    EXPECT_NEAR(o.bytesPerPicture * o.coded / frames, double(s.bytesPerPicture), 0.3 * s.bytesPerPicture);
  }
}

TEST_P(H263EncoderClipTest, FfmpegDecodesItAndOurDecoderMatchesTheReconstruction) {
  encodeAndCheck(GetParam(), kWidth, kHeight, kFrames, *source_);
}

/// The quantiser in a coded picture's header (a picture with a size code).
int32_t headerQuantiser(const uint8_t* data, int32_t length) {
  H263BitBuffer b;
  b.attach(data, length);
  b.readBits(22);
  b.readBits(8 + 3 + 2 + 1);
  return int32_t(b.readBits(5));
}

TEST_F(H263EncoderClipTest, QuantiserFollowsQualityAndBitrate) {
  auto encodeClip = [&](uint32_t bytes, int32_t quality, int pictures, std::vector<int32_t>& quantisers,
                        double& meanBytes, double& meanAverage) {
    H263Encoder* enc = H263Encoder::create(kWidth, kHeight);
    ASSERT_TRUE(enc && enc->engine());
    std::vector<uint8_t> out(200000);
    meanBytes = meanAverage = 0;
    for (int n = 0; n < pictures; n++) {
      PixelTarget src;
      src.format = kRgb24;
      src.width = kWidth;
      src.height = kHeight;
      src.stride = kWidth * 3;
      src.pixels = source_->data() + size_t(n) * kWidth * kHeight * 3;
      int32_t length = int32_t(out.size());
      ASSERT_EQ(enc->encode(src, n == 0, bytes, quality, out.data(), &length, nullptr, kFps, nullptr), 0);
      quantisers.push_back(headerQuantiser(out.data(), length));
      meanBytes += double(length) / pictures;
      meanAverage += double(enc->engine()->rateControl().averageQuantiser()) / pictures;
    }
    H263Encoder::destroy(enc);
  };
  // Quality: one quantiser for every picture, (3050 - 30 x quality) / 100 + 1, and fewer bytes as it falls.
  double lastBytes = 1e9;
  for (int32_t quality : {100, 90, 70, 50, 30, 0}) {
    std::vector<int32_t> q;
    double bytes, average;
    encodeClip(0, quality, 8, q, bytes, average);
    for (int32_t v : q) EXPECT_EQ(v, std::min(31, (3050 - 30 * quality) / 100 + 1)) << "quality " << quality;
    EXPECT_LT(bytes, lastBytes) << "quality " << quality;
    lastBytes = bytes;
  }
  // Bitrate: the budget is met and a larger one buys a finer quantiser.
  double lastAverage = 99;
  for (uint32_t budget : {500u, 1000u, 2000u}) {
    std::vector<int32_t> q;
    double bytes, average;
    encodeClip(budget, 0, kFrames, q, bytes, average);
    EXPECT_EQ(q[0], 5);  // the first key picture
    EXPECT_NEAR(bytes, double(budget), 0.2 * budget);
    EXPECT_LT(average, lastAverage) << "budget " << budget;
    lastAverage = average;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, H263EncoderClipTest,
    testing::Values(Setting{"quality20", 0, 20, opts(), 1000}, Setting{"quality50", 0, 50, opts(), 1000},
                    Setting{"quality80", 0, 80, opts(), 15}, Setting{"quality100", 0, 100, opts(), 15},
                    Setting{"bitrate700", 700, 0, opts(), 1000}, Setting{"bitrate1500", 1500, 0, opts(), 30},
                    Setting{"bitrate1000_avgrule", 1000, 0, opts(0, 0, 0, 0, 0, 0), 15},
                    Setting{"capped250", 250, 0, opts(0, 1, 40), 1000},
                    Setting{"disposable", 800, 0, opts(2), 1000},
                    Setting{"zeromotion", 0, 60, opts(0, 0, 0, 1), 1000},
                    Setting{"deblockflag", 0, 40, opts(1, 0, 0, 0, 1), 1000}),
    [](const testing::TestParamInfo<Setting>& i) { return std::string(i.param.name); });

// Sizes with a code of their own, in 8 bits (not a multiple of 16) and in 16 bits.
TEST(H263EncoderSizeTest, OtherSizesDecodeToo) {
  struct Size {
    int width, height;
  };
  for (const Size& z : {Size{352, 288}, Size{100, 75}, Size{640, 480}}) {
    VideoFixtures fx;
    const std::vector<uint8_t> source = makeSource(fx, z.width, z.height, 12);
    const std::string name = "size" + std::to_string(z.width) + "x" + std::to_string(z.height);
    SCOPED_TRACE(name);
    encodeAndCheck(Setting{name.c_str(), 0, 60, opts(), 8}, z.width, z.height, 12, source);
  }
}

// ---- coding tools

class H263CodingTest : public testing::Test {
 protected:
  void SetUp() override {
    c_.tables = acquireH263Tables();
    c_.codes = acquireEncoderCodeTables();
    c_.quant = H263QuantTable::table();
    c_.dequant = H263DequantTable::table();
    buildCoefficientIndex(*c_.tables, index_);
    c_.index = &index_;
  }
  void TearDown() override {
    releaseEncoderCodeTables();
    releaseH263Tables();
  }
  TableHold hold_;
  H263CodingContext c_;
  H263CoefficientIndex index_;
};

TEST_F(H263CodingTest, ForwardTransformIsTheDctOfTheStandard) {
  // Against the defining sum in double precision.
  std::srand(7);
  for (int trial = 0; trial < 50; trial++) {
    int16_t s[64];
    for (int i = 0; i < 64; i++) s[i] = int16_t(trial % 2 ? std::rand() % 256 : std::rand() % 511 - 255);
    int32_t c[64];
    forwardDct8x8(s, c);
    for (int v = 0; v < 8; v++)
      for (int u = 0; u < 8; u++) {
        double sum = 0;
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 8; x++)
            sum += s[y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
        const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
        EXPECT_NEAR(c[v * 8 + u], sum * cu * cv / 4, 1.01) << u << "," << v;
      }
  }
}

TEST_F(H263CodingTest, FlatIntraBlocks) {
  struct Row {
    uint8_t value, dcLevel, written, reconstructed;
  };
  for (const Row& r : {Row{128, 128, 255, 128}, Row{0, 1, 1, 1}, Row{255, 254, 254, 254}, Row{77, 77, 77, 77}}) {
    uint8_t src[64], dst[64];
    std::memset(src, r.value, 64);
    int16_t levels[64];
    EXPECT_EQ(encodeIntraBlock(c_, src, 8, dst, 8, 8, levels, 32), 0) << int(r.value);
    EXPECT_EQ(levels[0], r.dcLevel);
    for (uint8_t d : dst) ASSERT_EQ(d, r.reconstructed);
    uint8_t bytes[64] = {};
    H263BitBuffer b;
    b.attachForWriting(bytes, sizeof bytes);
    const int16_t* blocks[6] = {levels, levels, levels, levels, levels, levels};
    EXPECT_EQ(writeMacroblockCoefficients(c_, 0, blocks, kH263MbIntra, b), 0);
    EXPECT_EQ(b.bitCount, 48);
    EXPECT_EQ(bytes[0], r.written);
  }
}

TEST_F(H263CodingTest, InterBlockWithNothingToCodeKeepsThePrediction) {
  uint8_t src[64], block[64];
  for (int i = 0; i < 64; i++) src[i] = uint8_t(100 + (i % 3)), block[i] = 100;
  int16_t levels[64];
  EXPECT_EQ(encodeInterBlock(c_, src, 8, block, 8, 10, levels, 4), 0);
  for (uint8_t v : block) EXPECT_EQ(v, 100);
  // A large residual is coded and moves the block towards the source.
  for (int i = 0; i < 64; i++) src[i] = uint8_t(i * 3);
  EXPECT_EQ(encodeInterBlock(c_, src, 8, block, 8, 2, levels, 4), 4);
  int worst = 0;
  for (int i = 0; i < 64; i++) worst = std::max(worst, std::abs(int(block[i]) - int(src[i])));
  EXPECT_LE(worst, 4);
}

TEST_F(H263CodingTest, EscapesAndCodes) {
  struct Row {
    int32_t level, run, last, bits;
  };
  // 64: the long escape (7 + 1 + 1 + 6 + 11); -64: the short one (7 + 1 + 1 + 6 + 7); 1 after no zeros: "10s".
  for (const Row& r : {Row{64, 0, 0, 26}, Row{-64, 0, 1, 22}, Row{1, 0, 0, 3}, Row{-1, 0, 1, 5}, Row{13, 0, 0, 22},
                       Row{1, 41, 1, 22}}) {
    uint8_t bytes[16] = {};
    H263BitBuffer b;
    b.attachForWriting(bytes, sizeof bytes);
    writeCoefficient(c_, r.level, r.run, r.last, b);
    EXPECT_EQ(b.bitCount, r.bits) << r.level;
    b.alignToByte();
    // The decoder reads the same triple back.
    H263BitBuffer rd;
    rd.attach(bytes, sizeof bytes);
    int32_t code;
    ASSERT_TRUE(decodeVlc(rd, c_.tables->tcoef, code));
    int32_t last, run, level;
    if (code == H263Tables::kEscape) {
      const bool longForm = rd.readBits(1);
      last = int32_t(rd.readBits(1));
      run = int32_t(rd.readBits(6));
      const int32_t n = longForm ? 11 : 7;
      const uint32_t v = rd.readBits(n);
      level = int32_t(v) - ((v >> (n - 1)) ? (1 << n) : 0);
      EXPECT_EQ(longForm, r.level < -64 || r.level > 63);
    } else {
      last = (code >> 1) > 57;
      run = c_.tables->run[code >> 1];
      level = (code & 1) ? -c_.tables->level[code >> 1] : c_.tables->level[code >> 1];
    }
    EXPECT_EQ(level, r.level);
    EXPECT_EQ(run, r.run);
    EXPECT_EQ(last, r.last);
  }
}

TEST_F(H263CodingTest, PictureHeaderSizes) {
  struct Row {
    int32_t w, h, code, bits;
  };
  for (const Row& r : {Row{176, 144, 3, 42}, Row{128, 96, 4, 42}, Row{160, 120, 6, 42}, Row{320, 240, 5, 42},
                       Row{352, 288, 2, 42}, Row{176, 100, 0, 58}, Row{640, 480, 1, 74}}) {
    H263PictureInfo info;
    info.width = r.w;
    info.height = r.h;
    info.temporalReference = 7;
    info.pictureType = 1;
    uint8_t bytes[16] = {};
    H263BitBuffer b;
    b.attachForWriting(bytes, sizeof bytes);
    writePictureHeader(info, b, 9);
    EXPECT_EQ(b.bitCount, r.bits);
    b.alignToByte();
    int32_t type, w, h;
    EXPECT_EQ(H263Decoder::parseHeader(bytes, sizeof bytes, &type, &w, &h), 0);
    EXPECT_EQ(w, r.w);
    EXPECT_EQ(h, r.h);
    EXPECT_EQ(type, 1);
    H263BitBuffer rd;
    rd.attach(bytes, sizeof bytes);
    rd.readBits(22);
    rd.readBits(8);
    EXPECT_EQ(int32_t(rd.readBits(3)), r.code) << r.w << "x" << r.h;
  }
}

TEST_F(H263CodingTest, HeaderAndVectorErrors) {
  uint8_t bytes[16] = {};
  H263BitBuffer b;
  b.attachForWriting(bytes, sizeof bytes);
  EXPECT_EQ(writeMacroblockHeader(c_, 0, 0, true, kH263MbInterQ, b, 3), kH263BadDquant);
  EXPECT_EQ(writeMacroblockHeader(c_, 0, 0, true, kH263MbInterQ, b, 0), kH263BadDquant);
  const int16_t* none[6] = {};
  EXPECT_EQ(writeMacroblockCoefficients(c_, 0, none, kH263MbIntraQ, b), kH263BadMacroblock);
  H263MotionRecord r[2] = {};
  r[1].v[0] = 40;  // a difference of 40 wraps to -24
  for (int k = 0; k < 4; k++) r[1].v[2 + 2 * k] = 40;
  EXPECT_EQ(writeMotionVectors(c_, r, false, 1, 2, true, b), 0);
  r[1].v[0] = 100;
  EXPECT_EQ(writeMotionVectors(c_, r, false, 1, 2, true, b), kH263BadVector);
  // A value without a code stays an error of the buffer.
  H263VlcCodeTable::write(32, c_.codes->mvd, b);
  EXPECT_EQ(b.error, H263BitBuffer::kOutsideTable);
}

// ---- rate control

TEST(H263RateControlTest, QualityModeQuantisers) {
  struct Row {
    int32_t quality, quantiser;
  };
  for (const Row& r : {Row{100, 1}, Row{50, 16}, Row{0, 31}, Row{105, 1}, Row{104, 1}, Row{80, 7}}) {
    H263RateControl rc;
    rc.configure(0, 99, r.quality, 1);
    H263BitBuffer b;
    rc.startPicture(&b, true);
    EXPECT_EQ(rc.currentQuantiser(), r.quantiser) << r.quality;
  }
  H263RateControl capped;
  capped.setMaxQuantiser(10);
  capped.configure(0, 99, 0, 1);
  H263BitBuffer b;
  capped.startPicture(&b, false);
  EXPECT_EQ(capped.currentQuantiser(), 10);
}

TEST(H263RateControlTest, BitrateModeSteersThroughDquant) {
  H263RateControl rc;
  H263BitBuffer b;
  rc.configure(8000, 99, 0, 1);
  rc.startPicture(&b, false);
  EXPECT_EQ(rc.currentQuantiser(), 5);  // the first intra picture
  EXPECT_EQ(rc.target(), 8000u);
  // A target 5 above: +2, +2, +1, and none for a four-vector macroblock between.
  rc.setStateForTest(5, 10, 0);
  const int32_t modes[4] = {kH263MbInter, kH263MbInter4V, kH263MbIntra, kH263MbInter};
  const int32_t expectMode[4] = {kH263MbInterQ, kH263MbInter4V, kH263MbIntraQ, kH263MbInterQ};
  const int32_t expectChange[4] = {2, 0, 2, 1};
  for (int i = 0; i < 4; i++) {
    int32_t m = modes[i];
    rc.beforeMacroblock(m);
    EXPECT_EQ(m, expectMode[i]) << i;
    EXPECT_EQ(rc.lastChange(), expectChange[i]) << i;
  }
  EXPECT_EQ(rc.currentQuantiser(), 10);
  int32_t m = kH263MbInter;
  rc.beforeMacroblock(m);
  EXPECT_EQ(m, kH263MbInter);
  // A skipped macroblock gives its change back.
  rc.setStateForTest(5, 6, 0);
  rc.beforeMacroblock(m);
  rc.revertQuantiserChange();
  EXPECT_EQ(rc.currentQuantiser(), 5);
}

TEST(H263RateControlTest, RowEndOnTargetKeepsTheAverage) {
  H263RateControl rc;
  uint8_t bytes[4096];
  H263BitBuffer b;
  b.attachForWriting(bytes, sizeof bytes);
  rc.configure(9900, 99, 0, 1);
  rc.startPicture(&b, true);  // buffer level 0: target = budget
  rc.setStateForTest(7, 7, 0);
  for (int i = 0; i < 11; i++) {
    int32_t m = kH263MbInter;
    rc.beforeMacroblock(m);
    rc.afterMacroblock();
  }
  for (int i = 0; i < 1100 / 25; i++) b.writeBits(0, 25);  // 1100 = 9900 x 11 / 99
  rc.endRow();
  EXPECT_EQ(rc.targetQuantiser(), 7);
  for (int i = 0; i < 20; i++) b.writeBits(0, 25);  // 500 bits over: 1 + 1.2 x 500 / 9900
  rc.endRow();
  EXPECT_EQ(rc.targetQuantiser(), 7);  // 7.42 rounds to 7
  for (int i = 0; i < 40; i++) b.writeBits(0, 25);
  rc.endRow();
  EXPECT_EQ(rc.targetQuantiser(), 8);  // 1500 over: 8.27
}

TEST(H263RateControlTest, IntraQuantiserAfterPicturesAndSkips) {
  uint8_t bytes[4096];
  H263BitBuffer b;
  H263RateControl rc;
  auto picture = [&](bool inter, int32_t q, int32_t bits) {
    b.attachForWriting(bytes, sizeof bytes);
    rc.configure(2000, 4, 0, 1);
    rc.startPicture(&b, inter);
    rc.setStateForTest(q, q, rc.bufferLevel());
    for (int i = 0; i < 4; i++) {
      int32_t m = inter ? kH263MbInter : kH263MbIntra;
      rc.beforeMacroblock(m);
      rc.afterMacroblock();
    }
    for (int i = 0; i < bits / 20; i++) b.writeBits(0, 20);
    rc.endPicture();
  };
  picture(false, 5, 2000);
  EXPECT_EQ(rc.nextIntraQuantiser(), 5);
  picture(true, 9, 2000);  // after a P picture averaging 9: 5
  EXPECT_EQ(rc.nextIntraQuantiser(), 5);
  picture(false, 8, 2000);  // the first I after a P only clears the flag
  EXPECT_EQ(rc.nextIntraQuantiser(), 8);
  picture(false, 8, 1000);  // a second I under its target: 8 x (1 - 0.6) + 0.5
  EXPECT_EQ(rc.nextIntraQuantiser(), 3);
  // Overspent by more than half a budget: the next picture is skipped and the level rises by one budget.
  EXPECT_EQ(rc.bufferLevel(), 1000);
  picture(true, 10, 4000);
  EXPECT_EQ(rc.bufferLevel(), -1000);
  EXPECT_FALSE(rc.shouldSkipPicture());  // exactly half a budget of debt
  EXPECT_EQ(rc.bufferLevel(), -1000);
  picture(true, 10, 2500);
  EXPECT_EQ(rc.bufferLevel(), -1500);
  EXPECT_TRUE(rc.shouldSkipPicture());
  EXPECT_EQ(rc.bufferLevel(), 500);
}

TEST(H263RateControlTest, BufferLevelSaturatesUnderALargeBudget) {
  // Pictures far under a budget of 1 Gbit each: the saved level stops at the
  // int32 limit instead of wrapping to a debt that skips every picture.
  uint8_t bytes[64];
  H263BitBuffer b;
  H263RateControl rc;
  for (int i = 0; i < 4; i++) {
    b.attachForWriting(bytes, sizeof bytes);
    rc.configure(1000000000u, 1, 0, 1);
    rc.startPicture(&b, i > 0);
    int32_t m = 0;
    rc.beforeMacroblock(m);
    rc.afterMacroblock();
    rc.endPicture();
  }
  EXPECT_EQ(rc.bufferLevel(), 2147483647);
  EXPECT_FALSE(rc.shouldSkipPicture());
}

// ---- the picture loop

class H263PictureLoopTest : public testing::Test {
 protected:
  static constexpr int32_t kW = 64, kH = 48;
  void SetUp() override {
    enc_ = H263Encoder::create(kW, kH);
    ASSERT_TRUE(enc_ && enc_->engine());
    rgb_.assign(size_t(kW) * kH * 3, 0);
    paint(0);
  }
  void TearDown() override { H263Encoder::destroy(enc_); }
  /// A textured picture shifted by `shift` samples to the right.
  void paint(int shift) {
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const int u = x - shift;
        const uint8_t v = uint8_t((u * 37 + y * 11 + ((u * y) & 31) * 5) & 255);
        uint8_t* p = &rgb_[size_t(y * kW + x) * 3];
        p[0] = v, p[1] = uint8_t(255 - v), p[2] = uint8_t(v / 2 + 64);
      }
  }
  int32_t encode(bool key, uint32_t bytes, int32_t quality, int32_t* type = nullptr, int32_t capacity = 65536,
                 int32_t* similarity = nullptr) {
    PixelTarget src;
    src.format = kRgb24;
    src.width = kW;
    src.height = kH;
    src.stride = kW * 3;
    src.pixels = rgb_.data();
    out_.assign(size_t(capacity), 0);
    length_ = capacity;
    return enc_->encode(src, key, bytes, quality, out_.data(), &length_, similarity, 15, type);
  }
  H263Encoder* enc_ = nullptr;
  std::vector<uint8_t> rgb_, out_;
  int32_t length_ = 0;
};

TEST_F(H263PictureLoopTest, DisposablePicturesAlternate) {
  H263EncoderOptions o;
  o.disposableRun = 1;
  ASSERT_EQ(enc_->setOptions(o), 0);
  int32_t type = -1;
  ASSERT_EQ(encode(true, 0, 50, &type), 0);
  EXPECT_EQ(type, kH263Intra);
  std::vector<int32_t> types;
  for (int i = 0; i < 4; i++) {
    paint(i + 1);
    ASSERT_EQ(encode(false, 0, 50, &type), 0);
    types.push_back(type);
  }
  EXPECT_EQ(types, (std::vector<int32_t>{kH263Disposable, kH263Inter, kH263Disposable, kH263Inter}));
}

TEST_F(H263PictureLoopTest, StaticSceneSkipsEveryMacroblockButTheRefreshed) {
  // One colour a macroblock: the key picture reconstructs it exactly.
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      uint8_t* p = &rgb_[size_t(y * kW + x) * 3];
      const int m = (y / 16) * 4 + x / 16;
      p[0] = uint8_t(40 + m * 15), p[1] = uint8_t(200 - m * 9), p[2] = uint8_t(90 + m * 7);
    }
  ASSERT_EQ(encode(true, 0, 90), 0);
  H263EncodeEngine& e = *enc_->engine();
  const int32_t mbs = e.info().macroblockCount;
  // Macroblock 0 is due for its refresh in this picture.
  for (int m = 0; m < mbs; m++) e.setRefreshCounter(m, m == 0 ? 131 : 5);
  int32_t similarity = -1;
  ASSERT_EQ(encode(false, 0, 90, nullptr, 65536, &similarity), 0);
  EXPECT_EQ(similarity, 100);  // nothing moved
  EXPECT_EQ(e.modeOf(0), H263EncodeEngine::kModeIntra);
  EXPECT_EQ(e.intraCount(), 1);
  EXPECT_EQ(e.skippedCount(), mbs - 1);
  EXPECT_EQ(e.refreshCounter(0), 0);
  EXPECT_EQ(e.refreshCounter(1), 6);
}

TEST_F(H263PictureLoopTest, ASceneCutCodesIntraAndSpreadsTheRefreshAgain) {
  std::fill(rgb_.begin(), rgb_.end(), 0);
  ASSERT_EQ(encode(true, 0, 70), 0);
  H263EncodeEngine& e = *enc_->engine();
  const int32_t mbs = e.info().macroblockCount;
  for (int m = 0; m < mbs; m++) e.setRefreshCounter(m, 1);
  // Black to white: every macroblock's zero-vector SAD is 256 x 219, the
  // largest there is (similarity 0 before the frame-rate term 3000 x 0.14 / 15),
  // and a flat block is coded best on its own.
  std::fill(rgb_.begin(), rgb_.end(), 255);
  int32_t similarity = -1;
  ASSERT_EQ(encode(false, 0, 70, nullptr, 65536, &similarity), 0);
  EXPECT_EQ(similarity, 28);
  EXPECT_EQ(e.intraCount(), mbs);
  // The intra macroblocks' counters, set to 0, got random phases.
  int phased = 0;
  for (int m = 0; m < mbs; m++) phased += e.refreshCounter(m) != 0;
  EXPECT_GT(phased, mbs / 2);
}

TEST_F(H263PictureLoopTest, BottomUpThirtyTwoBitPicturesGiveTheSamePlanes) {
  ASSERT_EQ(encode(true, 0, 70), 0);
  const std::vector<uint8_t> y(enc_->inputY(), enc_->inputY() + enc_->alignedWidth() * enc_->alignedHeight());
  const std::vector<uint8_t> out = std::vector<uint8_t>(out_.begin(), out_.begin() + length_);
  H263Encoder* other = H263Encoder::create(kW, kH);
  std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
  for (int r = 0; r < kH; r++)
    for (int x = 0; x < kW; x++) {
      const uint8_t* s = &rgb_[size_t(r * kW + x) * 3];
      uint8_t* d = &bgra[size_t((kH - 1 - r) * kW + x) * 4];
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 7;
    }
  PixelTarget src;
  src.format = PixelTarget::kArgb32;
  src.width = kW;
  src.height = kH;
  src.bottomUp = 1;
  src.stride = kW * 4;
  src.pixels = bgra.data();
  std::vector<uint8_t> bytes(65536);
  int32_t length = int32_t(bytes.size());
  ASSERT_EQ(other->encode(src, true, 0, 70, bytes.data(), &length, nullptr, 15, nullptr), 0);
  EXPECT_EQ(std::vector<uint8_t>(other->inputY(), other->inputY() + y.size()), y);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length), out);
  H263Encoder::destroy(other);
}

TEST_F(H263PictureLoopTest, CappedRateControlSkipsAPictureWithoutCountingIt) {
  H263EncoderOptions o;
  o.capEnabled = 1;
  o.capQuality = 50;
  ASSERT_EQ(enc_->setOptions(o), 0);
  EXPECT_EQ(enc_->engine()->rateControl().maxQuantiser(), 16);
  ASSERT_EQ(encode(true, 10, 0), 0);  // 80 bits of budget: a debt of far more than half of it
  ASSERT_GT(length_, 10);
  const int32_t reference = enc_->engine()->info().temporalReference;
  const int32_t pictures = enc_->engine()->picturesEncoded();
  ASSERT_EQ(encode(false, 10, 0), 0);
  EXPECT_EQ(length_, 0);
  EXPECT_EQ(enc_->engine()->info().temporalReference, reference);
  EXPECT_EQ(enc_->engine()->picturesEncoded(), pictures);
  // Turning the cap off lifts the quantiser's limit again.
  o.capEnabled = 0;
  ASSERT_EQ(enc_->setOptions(o), 0);
  EXPECT_EQ(enc_->engine()->rateControl().maxQuantiser(), 31);
  // A cap quality outside 0 ... 100 still gives a quantiser the header can carry.
  o.capEnabled = 1;
  o.capQuality = 200;
  ASSERT_EQ(enc_->setOptions(o), 0);
  EXPECT_EQ(enc_->engine()->rateControl().maxQuantiser(), 1);
  int32_t type = -1;
  enc_->engine()->rateControl().setStateForTest(1, 1, 0);
  ASSERT_EQ(encode(true, 1000, 0, &type), 0);
  H263BitBuffer b;
  b.attach(out_.data(), length_);
  b.readBits(22);
  b.readBits(8 + 3 + 16 + 2 + 1);  // a size of its own in 8 bits each
  EXPECT_EQ(b.readBits(5), 1u);
  o.capQuality = -100;
  ASSERT_EQ(enc_->setOptions(o), 0);
  EXPECT_EQ(enc_->engine()->rateControl().maxQuantiser(), 31);
}

TEST_F(H263PictureLoopTest, ZeroMotionOnlyAndTheSearch) {
  ASSERT_EQ(encode(true, 0, 80), 0);
  paint(2);
  H263EncodeEngine& e = *enc_->engine();
  for (int m = 0; m < e.info().macroblockCount; m++) e.setRefreshCounter(m, 1);
  ASSERT_EQ(encode(false, 0, 80), 0);
  // The shifted texture is found two samples to the left (-4 half samples)
  // where the search window lets the block reach it.
  int found = 0;
  for (int m = 0; m < e.info().macroblockCount; m++)
    found += e.modeOf(m) == H263EncodeEngine::kModeInter && e.motionOf(m).v[0] == -4 && e.motionOf(m).v[1] == 0;
  EXPECT_GT(found, e.info().macroblockCount / 2);

  H263EncoderOptions o;
  o.zeroMotionOnly = 1;
  ASSERT_EQ(enc_->setOptions(o), 0);
  paint(4);
  ASSERT_EQ(encode(false, 0, 80), 0);
  for (int m = 0; m < e.info().macroblockCount; m++) {
    EXPECT_NE(e.modeOf(m), H263EncodeEngine::kModeInter4V);
    for (int k = 0; k < 10; k++) EXPECT_EQ(e.motionOf(m).v[k], 0);
  }
}

TEST_F(H263PictureLoopTest, ANearlyAsGoodVectorLosesToZero) {
  // A flat picture with a faint ramp: every vector's SAD is within 100 of the zero vector's.
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      uint8_t* p = &rgb_[size_t(y * kW + x) * 3];
      p[0] = p[1] = p[2] = ((x / 8) & 1) ? 124 : 120;
    }
  ASSERT_EQ(encode(true, 0, 100), 0);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++) {
      uint8_t* p = &rgb_[size_t(y * kW + x) * 3];
      p[0] = p[1] = p[2] = (((x + 1) / 8) & 1) ? 124 : 120;
    }
  H263EncodeEngine& e = *enc_->engine();
  for (int m = 0; m < e.info().macroblockCount; m++) e.setRefreshCounter(m, 1);
  ASSERT_EQ(encode(false, 0, 100), 0);
  for (int m = 0; m < e.info().macroblockCount; m++) {
    EXPECT_EQ(e.modeOf(m), H263EncodeEngine::kModeInter) << m;
    EXPECT_EQ(e.motionOf(m).v[0], 0) << m;
    EXPECT_EQ(e.motionOf(m).v[1], 0) << m;
  }
}

TEST_F(H263PictureLoopTest, TooSmallABufferIsAnError) {
  EXPECT_EQ(encode(true, 0, 100, nullptr, 10), kH263NoRoom);
  EXPECT_EQ(length_, 0);
  EXPECT_EQ(encode(true, 0, 100, nullptr, 0), kH263NoRoom);
}

TEST_F(H263PictureLoopTest, SourcesOfAnotherFormOrSizeAreRefused) {
  PixelTarget src;
  src.format = 4;
  src.width = kW;
  src.height = kH;
  src.stride = kW * 3;
  src.pixels = rgb_.data();
  int32_t length = 100;
  uint8_t out[100];
  EXPECT_EQ(enc_->encode(src, true, 0, 50, out, &length, nullptr, 15, nullptr), H263Encoder::kBadSource);
  src.format = kRgb24;
  src.width = kW * 2;  // larger than the encoder: would read past the pixels
  EXPECT_EQ(enc_->encode(src, true, 0, 50, out, &length, nullptr, 15, nullptr), H263Encoder::kBadSource);
  H263EncoderOptions o;
  o.size = 40;
  EXPECT_EQ(enc_->setOptions(o), H263Encoder::kBadOptions);
  EXPECT_EQ(enc_->getOptions(o), H263Encoder::kBadOptions);
  o.size = 48;
  EXPECT_EQ(enc_->getOptions(o), 0);
  EXPECT_EQ(o.intraQuantiserRule, 1);
  H263Encoder* none = H263Encoder::create(70000, 2);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->encode(src, true, 0, 50, out, &length, nullptr, 15, nullptr), H263Encoder::kNoEngine);
  EXPECT_EQ(none->setOptions(o), H263Encoder::kNoEngine);
  H263Encoder::destroy(none);
}

}  // namespace
}  // namespace qz::media::h263encoder_test
