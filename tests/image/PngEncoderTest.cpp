/*
 * Checks the files PngEncoder writes by reading them back in three ways: with pngcheck and netpbm,
 * with PngDecoder, and with zlib on the bare image data. Surface holds the pixels and describes
 * them to the encoder, and encode() collects the output, where an empty vector stands for a
 * refused or failed encode. Tests of the filter choice and of un-premultiplying read the inflated
 * rows, since a decoded picture no longer shows which filter was used. FailingSink wraps a working
 * sink and makes a chosen call fail.
 */
#include "image/PngEncoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "image/PngDecoder.h"
#include "support/image/PngFixtures.h"

namespace qz {
namespace {

// A premultiplied surface of w x h pixels, words 0xAARRGGBB.
struct Surface {
  uint32_t w, h;
  std::vector<uint32_t> px;
  Surface(uint32_t width, uint32_t height, uint32_t fill = 0xFF000000u) : w(width), h(height), px(size_t(width) * height, fill) {}
  uint32_t& at(uint32_t x, uint32_t y) { return px[size_t(y) * w + x]; }
  // The returned source points into px, so the Surface must outlive it and px must not be resized
  // meanwhile. The stride is in bytes, four per pixel.
  PngEncodeSource whole(int32_t format = PngEncodeSource::kPremultiplied) const {
    return {reinterpret_cast<const uint8_t*>(px.data()), int32_t(w * 4), w, h, format};
  }
  // A part of the picture keeps the stride of the whole surface; just the start and the extent
  // change. The bounds are not checked.
  PngEncodeSource rect(uint32_t x, uint32_t y, uint32_t rw, uint32_t rh) const {
    return {reinterpret_cast<const uint8_t*>(px.data() + size_t(y) * w + x), int32_t(w * 4), rw, rh,
            PngEncodeSource::kPremultiplied};
  }
};

// Premultiplied pixels from straight ones the way stored bitmaps hold them.
Surface randomSurface(uint32_t w, uint32_t h, uint32_t seed, bool opaque) {
  std::mt19937 rng(seed);
  Surface s(w, h);
  for (uint32_t& p : s.px) {
    // About a quarter of the pixels get alpha 0 and a further 3/16 get 255, so that both special
    // cases turn up often beside the partial alphas.
    const uint32_t a = opaque ? 255 : (rng() % 4 == 0 ? 0 : rng() % 4 == 0 ? 255 : rng() % 256);
    // Scaling by a / 255 keeps each colour at or below its alpha, as premultiplied pixels require:
    // 200 under alpha 128 becomes 100.
    const uint32_t r = (rng() % 256) * a / 255, g = (rng() % 256) * a / 255, b = (rng() % 256) * a / 255;
    p = a << 24 | r << 16 | g << 8 | b;
  }
  return s;
}

// Whatever reached the sink before a failure is dropped, so callers can test for failure with
// empty().
std::vector<uint8_t> encode(const PngEncodeSource& src, PngEncoder::Compression c = PngEncoder::Compression::Best) {
  std::vector<uint8_t> bytes;
  ByteVectorSink sink(&bytes);
  if (!PngEncoder::encode(src, sink, c)) return {};
  return bytes;
}

// The filtered rows inside the IDAT, inflated by zlib.
std::vector<uint8_t> imageData(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> z;
  for (const test::PngChunk& c : test::splitChunks(png))
    if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
  // Room for 4 MB of rows. A larger picture would make uncompress() fail and the function return
  // nothing.
  std::vector<uint8_t> out(1 << 22);
  uLongf n = uLongf(out.size());
  if (uncompress(out.data(), &n, z.data(), uLong(z.size())) != Z_OK) return {};
  out.resize(n);
  return out;
}

// The reference for un-premultiplying: value * 256 / alpha, truncated and capped at 255. Red 64
// under alpha 128 gives 128; red 1 under alpha 1 gives 256, capped to 255. Pixels with alpha 0 or
// 255 pass unchanged.
uint32_t straight(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 0 || a == 255) return p;
  uint32_t out = a << 24;
  for (int s = 16; s >= 0; s -= 8) {
    const uint32_t v = ((p >> s) & 0xFF) * 256 / a;
    out |= (v > 255 ? 255 : v) << s;
  }
  return out;
}

TEST(PngEncoder, OutsideToolsReadWhatItWrites) {
  for (const bool opaque : {true, false})
    for (const auto mode : {PngEncoder::Compression::Best, PngEncoder::Compression::Fast}) {
      const Surface s = randomSurface(47, 31, opaque ? 1 : 2, opaque);
      const std::vector<uint8_t> png = encode(s.whole(), mode);
      ASSERT_FALSE(png.empty());
      std::string report;
      ASSERT_TRUE(test::pngcheckAccepts(png, &report)) << report;
      const test::PamPicture ref = test::pngToPam(png);
      ASSERT_TRUE(ref.ok);
      ASSERT_EQ(ref.width, 47u);
      // In Best mode an entirely opaque picture loses its alpha channel. Fast mode keeps the
      // channel for a premultiplied source even then.
      const bool alpha = !opaque || mode == PngEncoder::Compression::Fast;
      // Byte 25 is the colour type: 8 bytes of signature, 8 of chunk length and type, then offset
      // 9 in the IHDR data.
      EXPECT_EQ(png[25], alpha ? 6 : 2);
      for (size_t i = 0; i < s.px.size(); ++i) {
        const uint32_t* v = ref.samples.data() + i * ref.depth;
        const uint32_t a = ref.depth == 4 ? v[3] : 255;
        ASSERT_EQ(ref.depth, 4u);
        ASSERT_EQ(a << 24 | v[0] << 16 | v[1] << 8 | v[2], straight(s.px[i])) << i;
      }
      // The chunk list is exactly IHDR, one IDAT, IEND.
      const std::vector<test::PngChunk> chunks = test::splitChunks(png);
      ASSERT_EQ(chunks.size(), 3u);
      EXPECT_EQ(chunks[0].type, "IHDR");
      EXPECT_EQ(chunks[1].type, "IDAT");
      EXPECT_EQ(chunks[2].type, "IEND");
    }
}

TEST(PngEncoder, DecodesBackToTheSamePixels) {
  // Opaque pictures come back exactly; with alpha each channel within one
  // step of the premultiplied original.
  for (const bool opaque : {true, false}) {
    const Surface s = randomSurface(64, 40, 9, opaque);
    const std::vector<uint8_t> png = encode(s.whole());
    ArgbImage back;
    PngDecoder dec(png.data(), int32_t(png.size()), &back, 13);
    ASSERT_TRUE(dec.readHeader());
    ASSERT_TRUE(dec.decode());
    for (size_t i = 0; i < s.px.size(); ++i) {
      if (opaque) {
        ASSERT_EQ(back.pixels[i], s.px[i]) << i;
        continue;
      }
      // The loss comes from truncating twice. Value 2 under alpha 3 is written as 2 * 256 / 3 =
      // 170 and read back as 170 * 3 / 256 = 1. The loop also covers the alpha byte.
      for (int sh = 0; sh < 32; sh += 8) {
        const int want = int((s.px[i] >> sh) & 0xFF), got = int((back.pixels[i] >> sh) & 0xFF);
        ASSERT_LE(std::abs(want - got), 1) << i;
      }
    }
  }
}

TEST(PngEncoder, ColourTypeFollowsTheRectanglesAlpha) {
  Surface s(8, 8);
  // Answers -1 for a failed encode, which matches no colour type.
  auto type = [](const std::vector<uint8_t>& png) { return png.size() > 25 ? png[25] : -1; };
  EXPECT_EQ(type(encode(s.whole())), 2);
  EXPECT_EQ(type(encode(s.whole(), PngEncoder::Compression::Fast)), 6);
  EXPECT_EQ(type(encode(s.whole(PngEncodeSource::kOpaque), PngEncoder::Compression::Fast)), 2);
  // One translucent pixel in the far corner is enough to need an alpha channel. The checks above
  // rely on the surface still being opaque, so this must come after them.
  s.at(7, 7) = 0x80402010u;
  EXPECT_EQ(type(encode(s.whole())), 6);
  // Outside the rectangle it does not count.
  EXPECT_EQ(type(encode(s.rect(0, 0, 4, 4))), 2);
  // Opaque surfaces ignore their fourth byte.
  EXPECT_EQ(type(encode(s.whole(PngEncodeSource::kOpaque))), 2);
}

TEST(PngEncoder, UnpremultipliesWithTwoHundredFiftySix) {
  Surface s(3, 1);
  s.at(0, 0) = 0x80400000u;  // red 64 under alpha 128
  s.at(1, 0) = 0x01010000u;  // red 1 under alpha 1
  s.at(2, 0) = 0x00123456u;  // alpha 0 keeps its bytes
  const std::vector<uint8_t> rows = imageData(encode(s.whole()));
  // One filter byte and three RGBA pixels of four bytes.
  ASSERT_EQ(rows.size(), 13u);
  // Reconstruct from the chosen filter: the first row's filters see zeros above.
  std::vector<uint8_t> raw(rows.begin() + 1, rows.end());
  const int filter = rows[0];
  // Runs upward in place, because raw[i - 4] must already be restored when it is used. With zeros
  // above, Paeth predicts the left byte just as Sub does, Average takes half of it, and None and
  // Up leave the bytes as they are.
  for (size_t i = 0; i < raw.size(); ++i) {
    const int left = i >= 4 ? raw[i - 4] : 0;
    if (filter == 1 || filter == 4) raw[i] = uint8_t(raw[i] + left);
    if (filter == 3) raw[i] = uint8_t(raw[i] + (left >> 1));
  }
  EXPECT_EQ(raw[0], 128);
  EXPECT_EQ(raw[3], 128);
  // 1 * 256 / 1 would be 256, which does not fit a byte and is capped.
  EXPECT_EQ(raw[4], 255);
  EXPECT_EQ(raw[8], 0x12);
  EXPECT_EQ(raw[9], 0x34);
  EXPECT_EQ(raw[10], 0x56);
  EXPECT_EQ(raw[11], 0);
}

TEST(PngEncoder, FilterChoice) {
  // All-zero rows score 0 everywhere: type 0 wins every tie.
  Surface black(16, 4, 0xFF000000u);
  std::vector<uint8_t> rows = imageData(encode(black.whole()));
  // The picture is opaque, so a row takes 1 + 16 * 3 = 49 bytes and its filter type stands at r *
  // 49.
  for (size_t r = 0; r < 4; ++r) EXPECT_EQ(rows[r * 49], 0) << r;
  // A horizontal ramp: Sub gives small values.
  Surface ramp(16, 2);
  for (uint32_t x = 0; x < 16; ++x)
    for (uint32_t y = 0; y < 2; ++y) ramp.at(x, y) = 0xFF000000u | (x * 9) * 0x010101u;
  rows = imageData(encode(ramp.whole()));
  // Sub leaves 9 in each channel after the first pixel. Paeth gives the same bytes in a first row,
  // and the tie goes to the lower type.
  EXPECT_EQ(rows[0], 1);
  // The second row repeats the first: Up and Paeth both give zeros, and the
  // tie goes to Up.
  EXPECT_EQ(rows[49], 2);
  // Fast mode never filters.
  const Surface noisy = randomSurface(16, 8, 4, false);
  rows = imageData(encode(noisy.whole(), PngEncoder::Compression::Fast));
  // Fast mode writes four channels here, so rows are 1 + 16 * 4 = 65 bytes apart.
  for (size_t r = 0; r < 8; ++r) EXPECT_EQ(rows[r * 65], 0) << r;
}

TEST(PngEncoder, WritesAtTheSinksPositionAndPatchesTheImageDataLength) {
  const Surface s = randomSurface(20, 20, 5, false);
  std::vector<uint8_t> bytes = {'h', 'e', 'a', 'd'};
  ByteVectorSink sink(&bytes, 4);
  ASSERT_TRUE(PngEncoder::encode(s.whole(), sink, PngEncoder::Compression::Best));
  // Patching the length moves the sink back into the file, so the encoder has to return to the end
  // afterwards.
  EXPECT_EQ(sink.position(), bytes.size());
  const std::vector<uint8_t> png(bytes.begin() + 4, bytes.end());
  EXPECT_TRUE(test::pngcheckAccepts(png));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "head");
  // The file ends with the 12-byte IEND chunk.
  const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_EQ(std::memcmp(png.data() + png.size() - 12, iend, 12), 0);
}

TEST(PngEncoder, RefusesOtherFormatsAndEmptyRectangles) {
  Surface s(4, 4);
  EXPECT_TRUE(encode(s.whole(PngEncodeSource::kRgb565)).empty());
  EXPECT_TRUE(encode(s.rect(0, 0, 0, 4)).empty());
  EXPECT_TRUE(encode(s.rect(0, 0, 4, 0)).empty());
}

// A sink that fails its n-th write (0 = never) and records what it was asked.
class FailingSink final : public PngOutputSink {
 public:
  // inner_ writes into bytes, which is declared earlier and so exists first. A copy of this object
  // would still write into the original's vector.
  explicit FailingSink(int failAt, bool beginOk = true, bool endOk = true)
      : failAt_(failAt), beginOk_(beginOk), endOk_(endOk), inner_(&bytes) {}
  bool begin() override { return beginOk_; }
  bool write(const uint8_t* b, uint32_t n) override {
    // Counted before the comparison, so the first write is number 1 and a failAt of 0 matches
    // none. A failed write leaves bytes untouched.
    ++writes;
    if (writes == failAt_) return false;
    return inner_.write(b, n);
  }
  uint32_t position() override { return inner_.position(); }
  void setPosition(uint32_t p) override { inner_.setPosition(p); }
  bool end() override {
    // Recorded even when end() is set to fail, so a test can tell a failing end() from one that
    // was not reached.
    ended = true;
    return endOk_;
  }
  std::vector<uint8_t> bytes;
  int writes = 0;
  bool ended = false;

 private:
  int failAt_;
  bool beginOk_, endOk_;
  ByteVectorSink inner_;
};

TEST(PngEncoder, AnyFailedWriteFailsTheEncode) {
  // A picture big enough that compressed data takes several writes.
  const Surface s = randomSurface(64, 64, 6, false);
  // A run without failures counts the writes; the loop then repeats the same encode and fails each
  // of them in turn.
  FailingSink count(0);
  ASSERT_TRUE(PngEncoder::encode(s.whole(), count, PngEncoder::Compression::Best));
  ASSERT_GT(count.writes, 8);
  EXPECT_TRUE(count.ended);
  for (int n = 1; n <= count.writes; ++n) {
    FailingSink sink(n);
    EXPECT_FALSE(PngEncoder::encode(s.whole(), sink, PngEncoder::Compression::Best)) << "write " << n;
    // After a failed write the encoder must give up without calling end().
    EXPECT_FALSE(sink.ended) << "write " << n;
  }
  FailingSink noBegin(0, false);
  EXPECT_FALSE(PngEncoder::encode(s.whole(), noBegin, PngEncoder::Compression::Best));
  // When begin() refuses, nothing may be written.
  EXPECT_EQ(noBegin.writes, 0);
  FailingSink noEnd(0, true, false);
  EXPECT_FALSE(PngEncoder::encode(s.whole(), noEnd, PngEncoder::Compression::Best));
  EXPECT_TRUE(noEnd.ended);
}

TEST(PngEncoder, NegativeStrideWalksRowsUpward) {
  Surface s = randomSurface(5, 3, 8, true);
  // Rows from the bottom: the first pixel is the last row's.
  PngEncodeSource flipped{reinterpret_cast<const uint8_t*>(s.px.data() + 2 * 5), -20, 5, 3,
                          PngEncodeSource::kPremultiplied};
  const std::vector<uint8_t> png = encode(flipped);
  ArgbImage back;
  PngDecoder dec(png.data(), int32_t(png.size()), &back, 13);
  ASSERT_TRUE(dec.readHeader() && dec.decode());
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(back.pixels[y * 5 + x], s.at(x, 2 - y));
}

}  // namespace
}  // namespace qz
