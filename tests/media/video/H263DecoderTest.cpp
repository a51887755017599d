// The H.263 decoder of FLV video: every picture of clips ffmpeg encodes
// (still, moving, scene cuts, quantisers from 2 to 31, four vectors, sizes
// that are not multiples of 16) compared plane by plane with ffmpeg's own
// decode of the same file; the picture layer's errors and the reconstruction
// steps on hand-made input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/codecs/h263/H263Encoder.h"
#include "media/video/codecs/h263/internal/H263Engine.h"
#include "media/video/containers/FlvReader.h"

namespace qz::media {
namespace {

struct TableHold {
  TableHold() { H263DequantTable::acquire(); }
  ~TableHold() { H263DequantTable::release(); }
};

/// The video tags' payloads of an FLV file, in order.
std::vector<std::vector<uint8_t>> videoPayloads(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> out;
  AppendedByteQueue q;
  FlvReader reader(&q);
  q.append(file.data(), file.size());
  bool enough, isFlv;
  reader.probe(enough, isFlv);
  if (!isFlv) return out;
  while (std::unique_ptr<RtmpMessage> m = reader.nextTag())
    if (m->type() == 9 && m->dataSize() >= 1) out.emplace_back(m->payload(), m->payload() + m->dataSize());
  return out;
}

struct Clip {
  const char* name;
  const char* source;   // lavfi graph
  int width, height;
  const char* options;  // encoder options
};

class H263ClipTest : public testing::TestWithParam<Clip> {};

TEST_P(H263ClipTest, EveryPictureEqualsFfmpegsDecode) {
  const Clip& c = GetParam();
  VideoFixtures fx;
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  std::string source = c.source;
  for (size_t at; (at = source.find("SIZE")) != std::string::npos;) source.replace(at, 4, size);
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i \"" + source + "\" -an -c:v flv " + c.options + " " +
                     fx.path("clip.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("clip.flv") + " -f rawvideo -pix_fmt yuv420p " +
                     fx.path("ref.yuv")));
  const std::vector<uint8_t> ref = fx.read("ref.yuv");
  const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
  const size_t frameBytes = size_t(c.width) * c.height + 2 * size_t(cw) * ch;
  const std::vector<std::vector<uint8_t>> tags = videoPayloads(fx.read("clip.flv"));
  ASSERT_EQ(ref.size(), tags.size() * frameBytes);
  ASSERT_GE(tags.size(), 5u);

  TableHold hold;
  H263Decoder* d = H263Decoder::create(c.width, c.height);
  ASSERT_TRUE(d);
  // ffmpeg's encoder sets every picture's deblocking flag and its decoder
  // leaves the filter out: the pictures compare unfiltered.
  EXPECT_EQ(d->setOption({H263Decoder::kOptionDeblocking, H263Decoder::kDeblockNever}), kH263Ok);
  int worst = 0, firstWorst = 0;
  size_t differing = 0;
  std::string first;
  for (size_t n = 0; n < tags.size(); n++) {
    ASSERT_EQ(d->decode(tags[n].data() + 1, int32_t(tags[n].size() - 1)), kH263Ok) << "picture " << n;
    const uint8_t* expect = ref.data() + n * frameBytes;
    const YuvPlanes& p = d->planes();
    const uint8_t* planes[3] = {p.y, p.u, p.v};
    const int strides[3] = {p.yStride, p.chromaStride, p.chromaStride};
    const int w[3] = {c.width, cw, cw}, h[3] = {c.height, ch, ch};
    for (int k = 0; k < 3; k++) {
      for (int y = 0; y < h[k]; y++)
        for (int x = 0; x < w[k]; x++) {
          const int diff = std::abs(int(planes[k][int64_t(y) * strides[k] + x]) - int(expect[size_t(y) * w[k] + x]));
          worst = std::max(worst, diff);
          differing += diff != 0;
          if (diff && first.empty())
            first = "picture " + std::to_string(n) + " plane " + std::to_string(k) + " at " + std::to_string(x) + "," +
                    std::to_string(y);
        }
      expect += size_t(w[k]) * h[k];
    }
    if (n == 0) firstWorst = worst;
  }
  // The last picture through the handle's conversion, as a PNG to look at
  // (QZ_VIDEO_LOOK names a folder to keep it in).
  std::vector<uint32_t> argb(size_t(c.width) * c.height);
  PixelTarget t;
  t.width = c.width;
  t.height = c.height;
  t.stride = c.width * 4;
  t.pixels = reinterpret_cast<uint8_t*>(argb.data());
  EXPECT_EQ(d->convertToArgb(&t), 0);
  if (const char* look = std::getenv("QZ_VIDEO_LOOK")) {
    fx.write("last.bgra", std::vector<uint8_t>(t.pixels, t.pixels + argb.size() * 4));
    fx.run("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s " + size + " -i " + fx.path("last.bgra") + " " + look +
           "/h263_" + c.name + ".png");
  }
  H263Decoder::destroy(d);
  // The inverse transforms differ (ours the accurate integer one, ffmpeg's
  // its own): at most 1 in an intra picture, drifting to 2 through the
  // predictions, in a few samples in a hundred (a few more in a tiny picture). Anything misread in the
  // bitstream shows as far more.
  EXPECT_LE(firstWorst, 1) << first;
  EXPECT_LE(worst, 2) << first;
  EXPECT_LE(double(differing), 0.05 * double(tags.size() * frameBytes)) << differing << " samples differ";
}

INSTANTIATE_TEST_SUITE_P(
    Clips, H263ClipTest,
    testing::Values(Clip{"still_q2", "smptebars=size=SIZE:rate=10:duration=0.6", 176, 144, "-q:v 2"},
                    Clip{"motion_q5", "testsrc=size=SIZE:rate=10:duration=1", 176, 144, "-q:v 5 -g 30"},
                    Clip{"mandelbrot_q10", "mandelbrot=size=SIZE:rate=10", 112, 80, "-q:v 10 -frames:v 8"},
                    Clip{"odd_q31", "testsrc=size=SIZE:rate=10:duration=0.8", 100, 75, "-q:v 31"},
                    Clip{"tiny_q3", "testsrc=size=SIZE:rate=10:duration=0.6", 33, 17, "-q:v 3"},
                    Clip{"adaptive_quant", "testsrc2=size=SIZE:rate=10:duration=0.8", 96, 80,
                         "-b:v 150k -p_mask 0.4 -scplx_mask 0.4 -tcplx_mask 0.3 -g 50"},
                    Clip{"fourvectors", "mandelbrot=size=SIZE:rate=10", 96, 64, "-q:v 4 -flags +mv4 -frames:v 8"},
                    Clip{"cuts", "testsrc=size=SIZE:rate=10:duration=0.4[a];mandelbrot=size=SIZE:rate=10,trim=duration=0.4[b];smptebars=size=SIZE:rate=10:duration=0.3[c];[a][b][c]concat=n=3",
                         80, 64, "-q:v 6 -g 100"}),
    [](const testing::TestParamInfo<Clip>& i) { return std::string(i.param.name); });

// ---- hand-made pictures

class BitWriter {
 public:
  void put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; i--) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
      count_++;
    }
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  int bits() const { return count_; }

 private:
  std::vector<uint8_t> bytes_;
  int count_ = 0;
};

struct Header {
  int width = 32, height = 32, type = 0, deblocking = 0, quantiser = 4, extra = 0, sizeCode = 0, version = 1;
};

void writeHeader(BitWriter& w, const Header& h) {
  w.put(1, 17);
  w.put(uint32_t(h.version), 5);
  w.put(0, 8);
  w.put(uint32_t(h.sizeCode), 3);
  if (h.sizeCode == 0) {
    w.put(uint32_t(h.width), 8);
    w.put(uint32_t(h.height), 8);
  }
  w.put(uint32_t(h.type), 2);
  w.put(uint32_t(h.deblocking), 1);
  w.put(uint32_t(h.quantiser), 5);
  for (int i = 0; i < h.extra; i++) w.put(0x1AB, 9);
  w.put(0, 1);
}

/// An I picture of flat blocks: luma `luma` in the left half of each
/// macroblock row's blocks and `luma2` in the right, chroma 128.
std::vector<uint8_t> flatIntra(const Header& h, uint8_t luma, uint8_t luma2) {
  BitWriter w;
  writeHeader(w, h);
  const int mbs = ((h.width + 15) / 16) * ((h.height + 15) / 16);
  for (int m = 0; m < mbs; m++) {
    w.put(1, 1);       // MCBPC: intra, no chroma coded
    w.put(0x3, 4);     // CBPY: no luma coded
    w.put(luma, 8);
    w.put(luma2, 8);
    w.put(luma, 8);
    w.put(luma2, 8);
    w.put(128, 8);
    w.put(128, 8);
  }
  return w.bytes();
}

/// A P picture whose every macroblock is skipped.
std::vector<uint8_t> skippedInter(const Header& h) {
  BitWriter w;
  writeHeader(w, h);
  const int mbs = ((h.width + 15) / 16) * ((h.height + 15) / 16);
  for (int m = 0; m < mbs; m++) w.put(1, 1);
  return w.bytes();
}

int32_t decode(H263Decoder* d, const std::vector<uint8_t>& b) { return d->decode(b.data(), int32_t(b.size())); }

class H263PictureTest : public testing::Test {
 protected:
  TableHold hold;
};

TEST_F(H263PictureTest, HeaderErrors) {
  H263Decoder* d = H263Decoder::create(32, 32);
  ASSERT_TRUE(d);
  Header h;
  h.height = 0;
  EXPECT_EQ(decode(d, flatIntra(h, 50, 50)), kH263InvalidData);
  h = Header{};
  h.sizeCode = 7;
  EXPECT_EQ(decode(d, flatIntra(h, 50, 50)), kH263InvalidData);
  std::vector<uint8_t> noStart = flatIntra(Header{}, 50, 50);
  noStart[1] ^= 0x10;
  EXPECT_EQ(decode(d, noStart), kH263InvalidData);
  EXPECT_EQ(d->decode(nullptr, 0), kH263InvalidData);
  EXPECT_EQ(d->planes().y, nullptr);
  EXPECT_EQ(d->setOption({7, 0}), kH263BadOption);
  H263Decoder::destroy(d);
  H263Decoder::destroy(nullptr);
}

TEST_F(H263PictureTest, FlatIntraPictureAndExtraInformation) {
  H263Decoder* d = H263Decoder::create(32, 32);
  Header h;
  h.extra = 3;
  EXPECT_EQ(decode(d, flatIntra(h, 255, 1)), kH263Ok);
  EXPECT_EQ(d->planes().y[0], 128);  // INTRADC 255 stands for 128
  EXPECT_EQ(d->planes().y[8], 1);
  EXPECT_EQ(d->planes().u[5], 128);
  int32_t type = -1, w = 0, hh = 0;
  std::vector<uint8_t> b = flatIntra(Header{}, 9, 9);
  EXPECT_EQ(H263Decoder::parseHeader(b.data(), int32_t(b.size()), &type, &w, &hh), kH263Ok);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(w, 32);
  H263Decoder::destroy(d);
}

// A header may claim 65535 x 65535 samples; a decoder of that size would set
// some 13 GB to grey before its first picture. Such sizes are refused.
TEST_F(H263PictureTest, AbsurdSizeGetsNoEngine) {
  H263Decoder* d = H263Decoder::create(65535, 65535);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->engine(), nullptr);
  EXPECT_EQ(decode(d, flatIntra(Header{}, 1, 1)), kH263NoEngine);
  H263Decoder::destroy(d);
  d = H263Decoder::create(4096, 4096);
  EXPECT_NE(d->engine(), nullptr);
  H263Decoder::destroy(d);
}

// One coded luma block of a single escaped coefficient at scan position 1:
// both escape forms' levels, through the inverse quantisation and transform.
TEST_F(H263PictureTest, EscapedCoefficients) {
  struct Row {
    int version, form, quantiser;
    int32_t level;       // as written
    int32_t expected;    // dequantised
  } rows[] = {{0, -1, 4, -128, -(4 * 257 - 1)}, {0, -1, 3, 127, 3 * 255}, {1, 0, 5, -64, -(5 * 129)},
              {1, 1, 31, -1024, -2048}, {1, 1, 2, 1023, 2047}};
  for (const Row& row : rows) {
    H263Decoder* d = H263Decoder::create(16, 16);
    BitWriter w;
    Header h;
    h.width = h.height = 16;
    h.version = row.version;
    h.quantiser = row.quantiser;
    writeHeader(w, h);
    w.put(1, 1);      // MCBPC: intra, no chroma
    w.put(2, 5);      // CBPY 1000: the first luma block
    w.put(100, 8);    // INTRADC
    w.put(0x3, 7);    // escape
    if (row.version == 0) {
      w.put(1, 1);
      w.put(0, 6);
      w.put(uint32_t(row.level) & 0xFF, 8);
    } else if (row.form == 0) {
      w.put(0, 1);
      w.put(1, 1);
      w.put(0, 6);
      w.put(uint32_t(row.level) & 0x7F, 7);
    } else {
      w.put(1, 1);
      w.put(1, 1);
      w.put(0, 6);
      w.put(uint32_t(row.level) & 0x7FF, 11);
    }
    for (int b = 0; b < 5; b++) w.put(100, 8);
    ASSERT_EQ(decode(d, w.bytes()), kH263Ok) << row.version << " " << row.level;
    int32_t c[64] = {};
    c[0] = 800;
    c[1] = row.expected;
    uint8_t expect[64];
    inverseDctIntraStore(c, expect, 8);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++)
        ASSERT_EQ(d->planes().y[y * d->planes().yStride + x], expect[y * 8 + x]) << row.level << " " << x << "," << y;
    EXPECT_EQ(d->planes().y[8], 100);
    H263Decoder::destroy(d);
  }
}

// A block whose runs lead past the last scan position is dropped. In an
// inter macroblock its residual was left as the previous macroblock's and
// added to the prediction; the prediction now stands alone.
TEST_F(H263PictureTest, InterBlockPastTheScanAddsNoResidual) {
  H263Decoder* d = H263Decoder::create(32, 16);
  Header p;
  p.width = 32;
  p.height = 16;
  p.type = kH263Inter;
  BitWriter w;
  writeHeader(w, p);
  auto escape = [&w](int last, int run, int level) {
    w.put(0x3, 7);
    w.put(0, 1);  // the short form
    w.put(uint32_t(last), 1);
    w.put(uint32_t(run), 6);
    w.put(uint32_t(level) & 0x7F, 7);
  };
  for (int m = 0; m < 2; m++) {
    w.put(0, 1);       // coded
    w.put(1, 1);       // MCBPC: inter, no chroma
    w.put(0xB, 4);     // CBPY 0111: the first luma block (inverted for inter)
    w.put(1, 1);       // vector (0, 0)
    w.put(1, 1);
    if (m == 0) {
      escape(1, 0, 50);  // a flat residual
    } else {
      escape(0, 40, 1);  // position 40, then 81: past the scan
      escape(1, 40, 1);
    }
  }
  ASSERT_EQ(decode(d, w.bytes()), kH263Ok);
  const YuvPlanes& pl = d->planes();
  EXPECT_GT(pl.y[0], 127);
  for (int y = 0; y < 8; y++)
    for (int x = 16; x < 24; x++) ASSERT_EQ(pl.y[y * pl.yStride + x], 127) << x << "," << y;
  H263Decoder::destroy(d);
}

TEST_F(H263PictureTest, InterPictureFirstPredictsFromMidGrey) {
  H263Decoder* d = H263Decoder::create(32, 32);
  Header h;
  h.type = kH263Inter;
  ASSERT_EQ(decode(d, skippedInter(h)), kH263Ok);
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) ASSERT_EQ(d->planes().y[y * d->planes().yStride + x], 127);
  H263Decoder::destroy(d);
}

TEST_F(H263PictureTest, SizeChangeLeavesTheDecoderAlone) {
  H263Decoder* d = H263Decoder::create(32, 32);
  ASSERT_EQ(decode(d, flatIntra(Header{}, 40, 40)), kH263Ok);
  const uint8_t* before = d->planes().y;
  Header other;
  other.width = 48;
  std::vector<uint8_t> b = flatIntra(other, 70, 70);
  EXPECT_EQ(decode(d, b), kH263SizeChanged);
  EXPECT_EQ(d->planes().y, before);
  EXPECT_EQ(d->planes().y[0], 40);
  int32_t w = 0;
  EXPECT_EQ(H263Decoder::parseHeader(b.data(), int32_t(b.size()), nullptr, &w, nullptr), kH263Ok);
  H263Decoder::destroy(d);
  d = H263Decoder::create(w, 32);
  EXPECT_EQ(decode(d, b), kH263Ok);
  EXPECT_EQ(d->planes().y[47], 70);
  H263Decoder::destroy(d);
}

// The reserved picture type carries no picture: it was decoded as nothing
// and answered success, so the older buffer was shown as this picture and
// became the reference. It is refused now and changes nothing.
TEST_F(H263PictureTest, ReservedPictureTypeIsRefused) {
  H263Decoder* d = H263Decoder::create(32, 32);
  ASSERT_EQ(decode(d, flatIntra(Header{}, 60, 60)), kH263Ok);
  Header r;
  r.type = kH263Reserved;
  EXPECT_EQ(decode(d, skippedInter(r)), kH263InvalidData);
  EXPECT_EQ(d->planes().y[0], 60);
  EXPECT_EQ(d->engine()->picturesDecoded(), 1);
  Header p;
  p.type = kH263Inter;
  ASSERT_EQ(decode(d, skippedInter(p)), kH263Ok);
  EXPECT_EQ(d->planes().y[0], 60);  // still predicted from the intra picture
  H263Decoder::destroy(d);
}

TEST_F(H263PictureTest, TruncatedPictureKeepsTheReference) {
  H263Decoder* d = H263Decoder::create(32, 32);
  ASSERT_EQ(decode(d, flatIntra(Header{}, 60, 60)), kH263Ok);
  std::vector<uint8_t> cut = flatIntra(Header{}, 90, 90);
  cut.resize(cut.size() - 4);
  EXPECT_EQ(decode(d, cut), kH263DataEnded);
  Header p;
  p.type = kH263Inter;
  ASSERT_EQ(decode(d, skippedInter(p)), kH263Ok);
  EXPECT_EQ(d->planes().y[0], 60);
  H263Decoder::destroy(d);
}

TEST_F(H263PictureTest, DisposablePicturesNeverBecomeTheReference) {
  H263Decoder* d = H263Decoder::create(32, 32);
  ASSERT_EQ(decode(d, flatIntra(Header{}, 60, 60)), kH263Ok);
  // A disposable intra-coded picture is not possible; a disposable picture
  // of intra macroblocks is: type 2 with MCBPC of type 3 in each.
  BitWriter w;
  Header dh;
  dh.type = kH263Disposable;
  writeHeader(w, dh);
  for (int m = 0; m < 4; m++) {
    w.put(0, 1);       // coded
    w.put(0x3, 5);     // MCBPC 00011: intra, no chroma
    w.put(0x3, 4);     // CBPY
    for (int b = 0; b < 6; b++) w.put(200, 8);
  }
  ASSERT_EQ(decode(d, w.bytes()), kH263Ok);
  EXPECT_EQ(d->planes().y[0], 200);
  Header p;
  p.type = kH263Disposable;
  ASSERT_EQ(decode(d, skippedInter(p)), kH263Ok);
  EXPECT_EQ(d->planes().y[0], 60);
  H263Decoder::destroy(d);
}

TEST_F(H263PictureTest, DeblockingFollowsModeAndFlagAndKeepsTheReferenceUnfiltered) {
  struct Row {
    int32_t mode;
    int flag;
    bool filtered;
  } rows[] = {{H263Decoder::kDeblockFollowHeader, 0, false},
              {H263Decoder::kDeblockFollowHeader, 1, true},
              {H263Decoder::kDeblockAlways, 0, true},
              {H263Decoder::kDeblockNever, 1, false}};
  for (const Row& row : rows) {
    H263Decoder* d = H263Decoder::create(32, 32);
    ASSERT_EQ(d->setOption({H263Decoder::kOptionDeblocking, row.mode}), kH263Ok);
    Header h;
    h.deblocking = row.flag;
    h.quantiser = 31;
    ASSERT_EQ(decode(d, flatIntra(h, 100, 140)), kH263Ok);
    // The edge between the two halves of the first macroblock, at x = 8.
    const uint8_t* y = d->planes().y;
    EXPECT_EQ(y[7] != 100 || y[8] != 140, row.filtered) << row.mode << " " << row.flag;
    if (row.filtered) {
      EXPECT_EQ(y[6], 104);
      EXPECT_EQ(y[7], 109);
      EXPECT_EQ(y[8], 131);
      EXPECT_EQ(y[9], 136);
    }
    Header p;
    p.type = kH263Inter;
    p.deblocking = 0;
    d->setOption({H263Decoder::kOptionDeblocking, H263Decoder::kDeblockNever});
    ASSERT_EQ(decode(d, skippedInter(p)), kH263Ok);
    EXPECT_EQ(d->planes().y[7], 100);
    EXPECT_EQ(d->planes().y[8], 140);
    H263Decoder::destroy(d);
  }
}

// The shared code trees were counted in a byte: the 256th engine wrapped the
// count to 0 and the first release freed the trees under every other engine.
TEST_F(H263PictureTest, ManyEnginesShareTheTreesSafely) {
  std::vector<H263Decoder*> all;
  for (int i = 0; i < 256; i++) all.push_back(H263Decoder::create(16, 16));
  H263Decoder::destroy(all.back());
  all.pop_back();
  Header h;
  h.width = h.height = 16;
  EXPECT_EQ(decode(all.front(), flatIntra(h, 33, 33)), kH263Ok);
  EXPECT_EQ(all.front()->planes().y[0], 33);
  for (H263Decoder* d : all) H263Decoder::destroy(d);
}

// The shared tables were counted with plain counters: decoders made and
// dropped on decode threads while the camera's encoder and loop-back decoder
// came and went on the player's thread lost counts, freeing the tables under
// their users (or never freeing them).
TEST_F(H263PictureTest, DecodersAndEncodersMadeOnManyThreadsAtOnceKeepTheTablesCounted) {
  const int32_t others = (acquireH263Tables(), releaseH263Tables());
  H263Decoder* kept = H263Decoder::create(16, 16);
  ASSERT_NE(kept, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([] {
      for (int i = 0; i < 3000; i++) {
        H263Decoder* d = H263Decoder::create(16, 16);
        H263Encoder* e = H263Encoder::create(16, 16);
        H263DequantTable::acquire();
        H263DequantTable::release();
        H263Encoder::destroy(e);
        H263Decoder::destroy(d);
      }
    });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(H263DequantTable::table(), nullptr);
  Header h;
  h.width = h.height = 16;
  EXPECT_EQ(decode(kept, flatIntra(h, 77, 77)), kH263Ok);
  EXPECT_EQ(kept->planes().y[0], 77);
  H263Decoder::destroy(kept);
  EXPECT_EQ((acquireH263Tables(), releaseH263Tables()), others);
}

TEST(H263ReconstructTest, InverseTransformAndTables) {
  int32_t c[64] = {};
  int16_t r[64];
  c[0] = 8;
  inverseDctToResidual(c, r, 8);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[63], 1);
  c[0] = -12;
  inverseDctToResidual(c, r, 8);
  EXPECT_EQ(r[27], -1);
  // Against the transform's definition in doubles, on random blocks: within 1.
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245 + 12345, int32_t((seed >> 8) % 401) - 200; };
  int worst = 0;
  for (int n = 0; n < 200; n++) {
    for (int i = 0; i < 64; i++) c[i] = (i < 10 || n % 3 == 0) ? next() : 0;
    inverseDctToResidual(c, r, 8);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        double s = 0;
        for (int v = 0; v < 8; v++)
          for (int u = 0; u < 8; u++) {
            const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
            s += cu * cv * c[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
          }
        worst = std::max(worst, int(std::lround(std::fabs(s / 4 - r[y * 8 + x]) + 0.49)));
      }
  }
  EXPECT_LE(worst, 1);
  uint8_t px[64];
  c[0] = 8 * 300;
  std::fill(c + 1, c + 64, 0);
  inverseDctIntraStore(c, px, 8);
  EXPECT_EQ(px[0], 255);
  c[0] = -80;
  inverseDctIntraStore(c, px, 8);
  EXPECT_EQ(px[9], 0);

  const int32_t one[][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {-1, -1}, {0, 0}};
  for (const auto& v : one) EXPECT_EQ(chromaVector(v[0]), v[1]) << v[0];
  const int32_t four[][2] = {{15, 2}, {16, 2}, {17, 2}, {30, 4}, {-30, -4}};
  for (const auto& v : four) EXPECT_EQ(chromaVectorOfSum(v[0]), v[1]) << v[0];

  uint8_t a = 100, b = 100, cc = 140, d = 140;
  filterEdgePixels(12, a, b, cc, d);
  EXPECT_EQ(a, 104);
  EXPECT_EQ(b, 109);
  EXPECT_EQ(cc, 131);
  EXPECT_EQ(d, 136);

  TableHold hold;
  const int16_t* t = H263DequantTable::table();
  ASSERT_TRUE(t);
  EXPECT_EQ(t[1 * 2048 + 1], 3);
  EXPECT_EQ(t[2 * 2048 + 1], 5);
  EXPECT_EQ(t[2 * 2048 - 1], -5);
  EXPECT_EQ(t[31 * 2048 - 1024], -2048);
  EXPECT_EQ(t[31 * 2048 + 1023], 2047);
  EXPECT_EQ(t[5 * 2048], 0);
}

}  // namespace
}  // namespace qz::media
