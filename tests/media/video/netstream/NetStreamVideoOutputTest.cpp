// The stream's video output: pictures of the H.263 decoder delivered into
// frames as YUV holders (copied or wrapped), compared with ffmpeg's decode of
// the same clip; holders recycled through the pool so that steady playback
// makes no new ones; the colour matrix against the formula worked out in
// python.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/decode/DecodeClips.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamVideoOutput.h"
#include "memory/heap/Locks.h"
#include "render/bitmap/BitmapSurface.h"

namespace qz::media {
namespace {

/// The largest difference between a holder's planes and picture `n` of the clip.
int holderDifference(const test::Clip& c, size_t n, const YuvFrameHolder& h) {
  const YuvFrameHolder::Planes& p = h.planes();
  EXPECT_EQ(p.cbStride, p.crStride);
  return test::maxPlaneDifference(c, n, p.y, p.yStride, p.cb, p.cr, p.cbStride);
}

/// The holder's planes as yuv420p bytes.
std::vector<uint8_t> holderBytes(const YuvFrameHolder& h) {
  std::vector<uint8_t> out;
  const YuvFrameHolder::Planes& p = h.planes();
  const int32_t cw = (h.width() + 1) / 2, ch = (h.height() + 1) / 2;
  for (int32_t r = 0; r < h.height(); ++r) out.insert(out.end(), p.y + r * p.yStride, p.y + r * p.yStride + h.width());
  for (const uint8_t* plane : {p.cb, p.cr})
    for (int32_t r = 0; r < ch; ++r) out.insert(out.end(), plane + r * p.cbStride, plane + r * p.cbStride + cw);
  return out;
}

class NetStreamVideoOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    H263DequantTable::acquire();
    clip_ = test::makeClip(files_, "flv", 176, 144, 30, "-g 10");
    ASSERT_EQ(clip_.tags.size(), 30u);
    decoder_ = H263Decoder::create(clip_.width, clip_.height);
    ASSERT_TRUE(decoder_);
    // ffmpeg's decoder leaves the deblocking filter out.
    ASSERT_EQ(decoder_->setOption({H263Decoder::kOptionDeblocking, H263Decoder::kDeblockNever}), 0);
  }
  void TearDown() override {
    if (decoder_) H263Decoder::destroy(decoder_);
    H263DequantTable::release();
  }
  bool decode(size_t n) {
    const test::VideoTag& t = clip_.tags[n];
    return decoder_->decode(t.payload.data() + 1, int32_t(t.payload.size() - 1)) == 0;
  }

  VideoFixtures files_;
  test::Clip clip_;
  H263Decoder* decoder_ = nullptr;
  TMutex presentLock_;
};

TEST_F(NetStreamVideoOutputTest, CopiedPicturesMatchFfmpegAndSteadyPlaybackReusesTwoHolders) {
  NetStreamVideoOutput output(&presentLock_, nullptr);
  std::set<YuvFrameHolder*> holders;
  DecodedVideoFrame onScreen;
  int worst = 0, decoderWorst = 0;
  for (size_t n = 0; n < clip_.tags.size(); ++n) {
    ASSERT_TRUE(decode(n)) << n;
    DecodedVideoFrame frame;
    frame.timeMs = int32_t(n * 40);
    ASSERT_TRUE(deliverPicture(frame, *decoder_, output, 0, 0, PictureCopy::Copy)) << n;
    ASSERT_TRUE(frame.yuvHolder);
    EXPECT_TRUE(frame.yuvHolder->ownsCopy());
    EXPECT_EQ(frame.yuvHolder->width(), clip_.width);
    EXPECT_EQ(frame.yuvHolder->height(), clip_.height);
    holders.insert(frame.yuvHolder);
    // The copy holds exactly the decoder's picture.
    const YuvPlanes& dp = decoder_->planes();
    decoderWorst = std::max(decoderWorst, test::maxPlaneDifference(clip_, n, dp.y, dp.yStride, dp.u, dp.v,
                                                                   dp.chromaStride));
    // The picture on screen is a copy: the decoder's next picture leaves it alone.
    if (onScreen.yuvHolder) worst = std::max(worst, holderDifference(clip_, n - 1, *onScreen.yuvHolder));
    if (onScreen.valid()) output.releaseFrame(onScreen);
    EXPECT_FALSE(onScreen.valid()) << "a released frame is zeroed";
    onScreen = frame;
    worst = std::max(worst, holderDifference(clip_, n, *onScreen.yuvHolder));
  }
  // The holders differ from ffmpeg's decode only as much as the decoder does
  // (the two inverse transforms, drifting by a few steps through the predictions).
  EXPECT_EQ(worst, decoderWorst);
  EXPECT_LE(worst, 3);
  EXPECT_EQ(holders.size(), 2u) << "one picture on screen, one being filled: no holder made after the second";

  if (const char* look = std::getenv("QZ_VIDEO_LOOK")) {
    files_.write("last.yuv", holderBytes(*onScreen.yuvHolder));
    files_.run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 176x144 -i " + files_.path("last.yuv") + " " +
               look + "/netstream_holder.png");
  }
  output.releaseFrame(onScreen);
  EXPECT_EQ(output.pooledHolders(), 2u);
  output.releaseAll();
  EXPECT_EQ(output.pooledHolders(), 0u);
}

TEST_F(NetStreamVideoOutputTest, AWrappedPictureShowsTheDecodersOwnPlanes) {
  NetStreamVideoOutput output(&presentLock_, nullptr);
  ASSERT_TRUE(decode(0));
  DecodedVideoFrame frame;
  frame.colorSpace = 1;
  frame.fullRange = 1;
  ASSERT_TRUE(deliverPicture(frame, *decoder_, output, 0, 0, PictureCopy::Wrap));
  const YuvFrameHolder& h = *frame.yuvHolder;
  EXPECT_FALSE(h.ownsCopy());
  EXPECT_EQ(h.planes().y, decoder_->planes().y);
  EXPECT_LE(holderDifference(clip_, 0, h), 1);
  EXPECT_EQ(h.colourSpace(), 1) << "the holder takes the frame's colour space";
  EXPECT_TRUE(h.fullRange());
  // A second delivery into the same frame recycles its holder first.
  ASSERT_TRUE(decode(1));
  YuvFrameHolder* first = frame.yuvHolder;
  ASSERT_TRUE(deliverPicture(frame, *decoder_, output, 0, 0, PictureCopy::Wrap));
  EXPECT_EQ(frame.yuvHolder, first) << "the newest recycled holder comes back";
  EXPECT_EQ(output.pooledHolders(), 0u);
  output.releaseFrame(frame);
}

TEST_F(NetStreamVideoOutputTest, ADecoderWithoutAPictureLeavesTheFrameEmpty) {
  NetStreamVideoOutput output(&presentLock_, nullptr);
  H263Decoder* fresh = H263Decoder::create(clip_.width, clip_.height);
  DecodedVideoFrame frame;
  EXPECT_FALSE(deliverPicture(frame, *fresh, output, 0, 0, PictureCopy::Copy));
  EXPECT_FALSE(frame.valid());
  EXPECT_EQ(output.pooledHolders(), 1u) << "the unused holder went back";
  H263Decoder::destroy(fresh);
}

TEST(NetStreamVideoOutputPoolTest, HoldersAndBitmapsComeAndGo) {
  TMutex lock;
  auto output = std::make_unique<NetStreamVideoOutput>(&lock, nullptr);
  YuvFrameHolder* a = output->acquireFrameHolder(16, 16, YuvFrameHolder::kLayoutYuv420);
  YuvFrameHolder* b = output->acquireFrameHolder(16, 16, YuvFrameHolder::kLayoutYuv420);
  EXPECT_NE(a, b);
  output->recycleFrameHolder(a);
  output->recycleFrameHolder(b);
  EXPECT_EQ(output->acquireFrameHolder(0, 0, 0), b) << "newest first";
  output->recycleFrameHolder(b);
  DecodedVideoFrame frame;
  frame.bitmap = output->createBitmap(32, 16, 1, 0);
  ASSERT_TRUE(frame.bitmap);
  EXPECT_EQ(output->resourcesHeld, 1);
  EXPECT_EQ(frame.bitmap->width(), 32);
  output->releaseFrame(frame);  // The bitmap is destroyed (the sanitizer sees a leak otherwise).
  EXPECT_EQ(output->platformDecoder(7, 2048), nullptr) << "no platform decoder registered";
  EXPECT_EQ(output->pooledHolders(), 2u);
  output.reset();  // The pool's holders go with the output.
}

TEST(NetStreamVideoOutputPoolTest, ThePlatformDecoderIsAskedOnlyForH264WithoutASecondCodec) {
  static int asked;
  static CodecWrapper decoder;
  asked = 0;
  NetStreamVideoOutput::setPlatformDecoderMaker([](int32_t codec, int32_t second, NetStreamVideoOutput&) {
    ++asked;
    return codec == 7 && second == 2048 ? &decoder : nullptr;
  });
  TMutex lock;
  NetStreamVideoOutput output(&lock, nullptr);
  EXPECT_EQ(output.platformDecoder(2, 2048), nullptr);
  EXPECT_EQ(output.platformDecoder(7, 160), nullptr);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(output.platformDecoder(7, 2048), &decoder);
  EXPECT_EQ(output.resourcesHeld, 1);
  NetStreamVideoOutput::setPlatformDecoderMaker(nullptr);
}

// The matrix from its definition: weights, range scales, the rows blue,
// green, red over (Y, Cb, Cr), then the primaries and the XYZ-to-RGB product.
const char* kMatrixReference = R"PY(
import sys
def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
P = [[[0.4306, 0.3415, 0.1783], [0.2220, 0.7066, 0.0713], [0.0202, 0.1296, 0.9391]],
     [[0.4125, 0.3576, 0.1804], [0.2127, 0.7152, 0.0722], [0.0193, 0.1192, 0.9503]],
     [[0.3936, 0.3652, 0.1916], [0.2124, 0.7010, 0.0865], [0.0187, 0.1119, 0.9582]]]
P.append(P[2])
F = [[3.2405, -1.5371, -0.4985], [-0.9683, 1.8760, 0.0416], [0.0556, -0.2040, 1.0572]]
for c in (0, 1, 2, 3, 5, 7, -1):
    for f in (0, 1):
        kr, kb = {1: (0.2126, 0.0722), 2: (0.212, 0.087), 3: (0.3, 0.11)}.get(c, (0.299, 0.114))
        kg = 1 - kr - kb
        ys = 1.0 if f else 1.1643835
        cs = 1.0 if f else 1.1383928571428572
        m = [[ys, (2 - 2 * kb) * cs, 0],
             [ys, -kb * (2 - 2 * kb) * cs / kg, -kr * (2 - 2 * kr) * cs / kg],
             [ys, 0, (2 - 2 * kr) * cs]]
        pre = m
        if 0 <= c <= 3:
            m = mul(m, P[c])
        m = mul(m, F)
        print(c, f, ' '.join('%.7f' % v for row in m for v in row), '%.4f %.4f' % (pre[0][1], pre[2][2]))
)PY";

TEST(ColourMatrixTest, MatchesTheFormulaForEverySpaceAndRange) {
  VideoFixtures fx;
  fx.write("matrix.py", std::vector<uint8_t>(kMatrixReference, kMatrixReference + std::strlen(kMatrixReference)));
  std::istringstream lines(fx.output("python3 " + fx.path("matrix.py")));
  int rows = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    int32_t c = 0, f = 0;
    in >> c >> f;
    float m[9];
    int32_t black = -1;
    buildColourMatrix(c, f != 0, m, black);
    for (int i = 0; i < 9; ++i) {
      double expect = 0;
      in >> expect;
      EXPECT_NEAR(m[i], expect, 2e-5) << "space " << c << " full " << f << " entry " << i;
    }
    double blueFromCb = 0, redFromCr = 0;
    in >> blueFromCb >> redFromCr;
    if (c == 0 && f == 0) {
      // BT.601 video range before the primaries: 2.0172 and 1.5960.
      EXPECT_DOUBLE_EQ(blueFromCb, 2.0172);
      EXPECT_DOUBLE_EQ(redFromCr, 1.5960);
    }
    EXPECT_EQ(black, f ? 0 : 16);
    ++rows;
  }
  EXPECT_EQ(rows, 14);
}

}  // namespace
}  // namespace qz::media
