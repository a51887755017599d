// The VP6 decoder: its boolean decoder and transform on their own, header
// rejections, and whole streams of the test encoder decoded plane by plane
// against ffmpeg's vp6f and vp6a.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/codecs/vp6/Vp6Decoder.h"
#include "media/video/codecs/vp6/Vp6TestEncoder.h"
#include "media/video/codecs/vp6/Vp6TestStreams.h"
#include "media/video/codecs/vp6/internal/Vp6Engine.h"

namespace qz::media {
namespace {

using vp6test::FrameOptions;
using vp6test::Picture;

// ---- boolean decoder and transform -------------------------------------------------------------------------

TEST(Vp6BoolDecoderTest, EvenBitsAfterAZeroFirstBitAreTheRawBytes) {
  // Every byte begins with a known pattern: 0x5A is 01011010, so the first bit is the zero the
  // test name asks for. The reads take 8 + 8 + 16 = 32 of the 40 bits, which leaves the last byte
  // unread.
  const uint8_t data[] = {0x5A, 0xC3, 0x01, 0x7F, 0x80};
  Vp6BoolDecoder d;
  d.init(data, sizeof data);
  EXPECT_EQ(d.readBits(8), 0x5Au);
  EXPECT_EQ(d.readBits(8), 0xC3u);
  // A read wider than a byte is most significant bit first, so 0x01 followed by 0x7F gives 0x017F.
  EXPECT_EQ(d.readBits(16), 0x017Fu);
}

TEST(Vp6BoolDecoderTest, ReadsTheEncodersBitsAndZerosPastTheEnd) {
  vp6test::BoolEncoder enc;
  // Both ends of the probability range, 1 and 255, are in the list, because that is where the
  // coder's split comes closest to an empty interval.
  const int probs[] = {1, 17, 128, 200, 255, 64, 3};
  std::vector<std::pair<int, int>> sent;
  uint32_t seed = 7;
  for (int i = 0; i < 3000; i++) {
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same sequence on
    // every run, so a failing index can be reproduced.
    seed = seed * 1103515245u + 12345u;
    const int p = probs[(seed >> 8) % 7];
    // p is the chance of a zero in 256: with p = 200 the draws 0 to 199 give 0 and 200 to 255 give
    // 1. The bits therefore follow the probability they are coded with.
    const int bit = int((seed >> 20) % 256) >= p;
    enc.put(bit, p);
    sent.emplace_back(bit, p);
  }
  std::vector<uint8_t> bytes = enc.finish();
  Vp6BoolDecoder d;
  d.init(bytes.data(), int32_t(bytes.size()));
  // Each bit must be read with the probability it was written with. One wrong split shifts all the
  // state after it, so the loop stops at the first difference and prints its index.
  for (size_t i = 0; i < sent.size(); i++) ASSERT_EQ(d.decode(uint32_t(sent[i].second)), sent[i].first) << i;
  // Far past the end it reads as if zeros followed, and never touches them.
  Vp6BoolDecoder z;
  // The pointer is real but the length is 0, so each of the hundred bits has to come from the
  // implied zeros.
  z.init(bytes.data(), 0);
  for (int i = 0; i < 100; i++) ASSERT_EQ(z.decode(128), 0);
}

TEST(Vp6TransformTest, FormsOfSparseBlocks) {
  // A DC of 188 alone: 6 everywhere (the DC-only rounding and the full transform agree here).
  int16_t in[64] = {}, out[64];
  // With a gain of 1/32 the value is 188 / 32 = 5.875, so the 6 expected below also pins the
  // rounding: truncation would give 5.
  in[0] = 188;
  Vp6Reconstruct::inverseTransform(in, out);
  for (int i = 0; i < 64; i++) ASSERT_EQ(out[i], 6) << i;
  // The next call relies on this clearing: it passes the same array again as its all-zero block.
  for (int i = 0; i < 64; i++) ASSERT_EQ(in[i], 0) << "coefficients are cleared after use";
  // All zero: zero residual.
  Vp6Reconstruct::inverseTransform(in, out);
  // out still held the sixes of the first call, so zeros here show that an empty block is written
  // out and not skipped.
  for (int i = 0; i < 64; i++) ASSERT_EQ(out[i], 0);
  // The encoder's reference transform, on a dense block.
  int16_t dense[64], copy[64], want[64];
  // The first ten coefficients reach a magnitude of 990 and the others 77. For i = 1: 37 % 23 =
  // 14, 14 - 11 = 3, and 3 * 90 = 270.
  for (int i = 0; i < 64; i++) dense[i] = int16_t((i * 37 % 23 - 11) * (i < 10 ? 90 : 7));
  // The decoder's transform clears its input, so each transform gets an array of its own.
  std::memcpy(copy, dense, sizeof dense);
  vp6test::inverseTransform(copy, want);
  Vp6Reconstruct::inverseTransform(dense, out);
  for (int i = 0; i < 64; i++) ASSERT_EQ(out[i], want[i]) << i;
}

// ---- header ------------------------------------------------------------------------------------------------

std::vector<uint8_t> keyFrame(int w, int h, const FrameOptions& o) {
  // A new encoder for each call, so that no model or reference picture carries over between key
  // frames.
  vp6test::Vp6TestEncoder enc;
  return enc.encode(vp6test::testPicture(w, h, 0), o);
}

TEST(Vp6DecoderTest, RejectedFramesLeaveThePicturesAsTheyWere) {
  Vp6Decoder* d = Vp6Decoder::create();
  ASSERT_NE(d, nullptr);
  // An inter frame before any key frame.
  const uint8_t inter[] = {0x80 | (20 << 1), 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(d->decodeFrame(inter, sizeof inter), kVp6DecodeFailed);
  // A failed decode leaves no frame to deliver, so the finish that follows it has to fail as well.
  EXPECT_EQ(d->finishFrame(nullptr, 16, 16), kVp6DecodeFailed);
  FrameOptions o;
  std::vector<uint8_t> key = keyFrame(32, 16, o);
  ASSERT_EQ(d->decodeFrame(key.data(), int32_t(key.size())), kVp6Ok);
  ASSERT_EQ(d->finishFrame(nullptr, 32, 16), kVp6Ok);
  // The samples are copied, not the pointer, because later calls on the decoder may write to the
  // plane. 32 is the full width of the picture.
  std::vector<uint8_t> before(d->planes().y, d->planes().y + 32);
  // Sub-version 9 and the interlace bit are refused.
  std::vector<uint8_t> bad = key;
  // The second byte of a key frame holds the sub-version in its top five bits. The mask 7 keeps
  // the profile and interlace bits below it, so only the sub-version changes.
  bad[1] = uint8_t((9 << 3) | (bad[1] & 7));
  EXPECT_EQ(d->decodeFrame(bad.data(), int32_t(bad.size())), kVp6DecodeFailed);
  EXPECT_EQ(d->finishFrame(nullptr, 32, 16), kVp6DecodeFailed);
  bad = key;
  // Starting again from the good frame makes the lowest bit, the interlace flag, the single reason
  // for this refusal.
  bad[1] |= 1;
  EXPECT_EQ(d->decodeFrame(bad.data(), int32_t(bad.size())), kVp6DecodeFailed);
  // The last good picture is still the one delivered after a good frame's finish.
  const int32_t peek = d->peekDimensions(key.data(), int32_t(key.size()), nullptr, nullptr);
  // Both output pointers were null: a caller may ask just whether the header is good.
  EXPECT_EQ(peek, kVp6Ok);
  // The picture is read from the engine itself, since no finish has succeeded after the refused
  // frames.
  Vp6FrameDescription f = d->engine()->getFrame();
  ASSERT_NE(f.y, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(f.y, f.y + 32), before);
  // A request larger than the coded size is refused.
  ASSERT_EQ(d->decodeFrame(key.data(), int32_t(key.size())), kVp6Ok);
  // The frame decodes well, and the size is checked only here: 48 columns are asked of a picture
  // coded with 32.
  EXPECT_EQ(d->finishFrame(nullptr, 48, 16), kVp6DecodeFailed);
  Vp6Decoder::destroy(d);
}

TEST(Vp6DecoderTest, FinishHandsOutRowsAndConvertsToArgb) {
  Vp6Decoder* d = Vp6Decoder::create();
  const std::vector<uint8_t> key = keyFrame(32, 16, FrameOptions{});
  ASSERT_EQ(d->decodeFrame(key.data(), int32_t(key.size())), kVp6Ok);
  struct Rows {
    // first starts at -1, so a callback that never ran cannot be mistaken for one that began at
    // row 0.
    int calls = 0, first = -1, count = 0;
    const uint8_t* y = nullptr;
  } rows;
  // The target is 30x14 while the frame is coded as 32x16, so the conversion has to crop two
  // columns and two rows.
  std::vector<uint32_t> pixels(30 * 14, 0);
  PixelTarget t;
  t.width = 30;
  t.height = 14;
  // The stride counts bytes, not pixels: 30 pixels of four bytes are 120.
  t.stride = 30 * 4;
  t.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  // The lambda captures nothing, so its results travel through the sink pointer, which is the
  // address of rows.
  ASSERT_EQ(d->finishFrame(&t, 30, 14, &rows,
                           [](void* sink, int32_t first, int32_t count, const uint8_t* y, const uint8_t*,
                              const uint8_t*, const uint8_t*, int32_t, int32_t) {
                             auto* r = static_cast<Rows*>(sink);
                             r->calls++, r->first = first, r->count = count, r->y = y;
                           }),
            kVp6Ok);
  EXPECT_EQ(rows.calls, 1);
  EXPECT_EQ(rows.first, 0);
  EXPECT_EQ(rows.count, 16) << "the callback sees the coded rows";
  // Pointer equality: the callback gets the decoder's own plane and not a copy of it.
  EXPECT_EQ(rows.y, d->planes().y);
  // After a finish the width is the one asked for, not the 32 columns that were coded.
  EXPECT_EQ(d->width(), 30);
  const YuvPlanes& p = d->planes();
  // Corners and middle points, among them odd positions, which share a chroma sample with their
  // even neighbour: x = 29, y = 13 uses chroma column 14 of row 6.
  for (int y : {0, 7, 13})
    for (int x : {0, 15, 29})
      EXPECT_EQ(pixels[size_t(y * 30 + x)],
                d->converter()->convert(p.y[y * p.yStride + x], p.u[(y / 2) * p.chromaStride + x / 2],
                                        p.v[(y / 2) * p.chromaStride + x / 2]))
          << x << "," << y;
  // Post-processing is recorded and changes nothing.
  EXPECT_EQ(d->setPostProcessing(-1, 0), kVp6Ok);
  // A negative level is accepted but reads back as 0.
  EXPECT_EQ(d->postProcessing(), 0);
  EXPECT_EQ(d->setPostProcessing(3, 1), kVp6Ok);
  EXPECT_EQ(d->postProcessing(), 3);
  Vp6Decoder::destroy(d);
}

TEST(Vp6DecoderTest, PeekDimensionsNamesTheCodedSize) {
  Vp6Decoder* d = Vp6Decoder::create();
  std::vector<uint8_t> key = keyFrame(48, 32, FrameOptions{});
  int32_t w = 0, h = 0;
  ASSERT_EQ(d->peekDimensions(key.data(), int32_t(key.size()), &w, &h), kVp6Ok);
  EXPECT_EQ(w, 48);
  EXPECT_EQ(h, 32);
  // The clear top bit announces a key frame, but one byte is too short to hold the rest of its
  // header, so no size can be named.
  const uint8_t empty[1] = {0};
  EXPECT_EQ(d->peekDimensions(empty, 1, &w, &h), kVp6BadHeader);
  Vp6Decoder::destroy(d);
}

TEST(Vp6DecoderTest, TruncatedFramesDecodeWithoutReadingPastTheirEnd) {
  std::vector<uint8_t> key = keyFrame(64, 48, FrameOptions{});
  Vp6Decoder* d = Vp6Decoder::create();
  // Prefixes of 1, 8, 15 and so on bytes go through one decoder, so each also meets the state the
  // previous one left. Both results are ignored, because a cut frame may be refused or decoded;
  // what counts is where it reads.
  for (size_t n = 1; n < key.size(); n += 7) {
    // Each prefix in a buffer of exactly its size: the sanitizer sees any read beyond.
    std::vector<uint8_t> part(key.begin(), key.begin() + long(n));
    (void)d->decodeFrame(part.data(), int32_t(part.size()));
    (void)d->finishFrame(nullptr, 64, 48);
  }
  Vp6Decoder::destroy(d);
}

TEST(Vp6PredictionTest, VectorsFarBeyondTheEdgeSeeTheEdgeSamples) {
  // The vector limits let a block reach 94 samples past the left or right
  // edge, beyond the 48-sample border: there the picture's edge samples
  // stand in, as ffmpeg's decoder reads them, and nothing outside the plane
  // is read.
  Vp6Decoder* d = Vp6Decoder::create();
  std::vector<uint8_t> key = keyFrame(64, 48, FrameOptions{});
  ASSERT_EQ(d->decodeFrame(key.data(), int32_t(key.size())), kVp6Ok);
  Vp6DecodeEngine& e = *d->engine();
  // The key frame has just been stored as the reference of the next inter frame, so its samples
  // are both the input of the prediction and the source of the expected values.
  const Vp6FrameBuffer& ref = e.previous_;
  struct Row {
    int32_t x, y, vx, vy;
  };
  // Vectors are in quarter samples: -376 is 94 samples to the left and 184 is 46 down. In the last
  // row 370 is 92 and a half, so that block is predicted for its reads alone and its samples are
  // not compared.
  const Row rows[] = {{0, 0, -376, 0}, {0, 0, -376, -184}, {56, 40, 376, 184}, {56, 0, 370, -180}};
  for (const Row& r : rows) {
    uint8_t got[64];
    Vp6Reconstruct::predictBlock(e, ref, 0, r.x, r.y, r.vx, r.vy, got, 8);
    // Rounds toward zero, where a plain shift would round down: -5 becomes -1, not -2. For the
    // vectors compared below, all multiples of 4, the two agree.
    const int32_t ix = r.vx >= 0 ? r.vx >> 2 : -((-r.vx) >> 2), iy = r.vy >= 0 ? r.vy >> 2 : -((-r.vy) >> 2);
    for (int yy = 0; yy < 8; yy++)
      for (int xx = 0; xx < 8; xx++) {
        if ((r.vx & 3) || (r.vy & 3)) continue;  // whole samples only: the expectation is a copy
        // Clamping to the 64x48 picture repeats its edge. For the third row x starts at 56 + 94 =
        // 150 and y at 40 + 46 = 86, so the whole block equals the sample at 63, 47.
        const int32_t sx = std::clamp(r.x + ix + xx, 0, 63), sy = std::clamp(r.y + iy + yy, 0, 47);
        ASSERT_EQ(got[yy * 8 + xx], ref.y[sy * ref.lumaStride + sx]) << r.vx << "," << r.vy << " at " << xx << "," << yy;
      }
  }
  Vp6Decoder::destroy(d);
}

// ---- whole streams against ffmpeg ---------------------------------------------------------------------------

struct Stream {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;  // VP6 frames without the FLV payload's adjustment byte
  // Runs parallel to frames; the FLV writer needs it to tag each frame as key or inter.
  std::vector<bool> keys;
  std::vector<Picture> pictures;
};

Stream encodeStream(int w, int h, const std::vector<FrameOptions>& options) {
  Stream s;
  s.width = w;
  s.height = h;
  vp6test::Vp6TestEncoder enc;
  for (size_t i = 0; i < options.size(); i++) {
    // Frames must be encoded in order by one encoder, since an inter frame predicts from what the
    // encoder rebuilt before it. The index also serves as the time of the moving picture.
    s.frames.push_back(enc.encode(vp6test::testPicture(w, h, double(i)), options[i]));
    s.keys.push_back(options[i].key);
    s.pictures.push_back(enc.reconstruction());
  }
  return s;
}

/// ffmpeg's yuv420p frames of the stream as an FLV file.
std::vector<uint8_t> ffmpegFrames(const VideoFixtures& fx, const Stream& s, const char* codec) {
  // ffmpeg reads the frames through FLV, so here each one gets the adjustment byte that our
  // decoder is not given.
  std::vector<std::vector<uint8_t>> payloads;
  for (const auto& f : s.frames) payloads.push_back(vp6test::vp6Payload(f));
  fx.write("s.flv", vp6test::flvFile(payloads, s.keys, 4));
  // When the run fails the result is empty, and the size comparison in expectSameFrames then fails
  // the test.
  if (!fx.run(std::string("ffmpeg -nostdin -y -loglevel warning -threads 1 -c:v ") + codec + " -i " +
              fx.path("s.flv") + " -f rawvideo -pix_fmt yuv420p " + fx.path("out.yuv")))
    return {};
  // The log level lets warnings through, so a stream that ffmpeg decodes but complains about fails
  // too.
  EXPECT_EQ(fx.text("stderr.txt"), "");
  return fx.read("out.yuv");
}

/// Our planes of every frame, visible area only, as ffmpeg's rawvideo lays them out.
std::vector<uint8_t> ourFrames(const Stream& s) {
  std::vector<uint8_t> out;
  Vp6Decoder* d = Vp6Decoder::create();
  for (const auto& f : s.frames) {
    EXPECT_EQ(d->decodeFrame(f.data(), int32_t(f.size())), kVp6Ok);
    EXPECT_EQ(d->finishFrame(nullptr, s.width, s.height), kVp6Ok);
    const YuvPlanes& p = d->planes();
    // Without planes there is nothing to copy. The output stays short, which the size comparison
    // reports.
    if (!p.y) break;
    // Copied row by row, because the stride may exceed the visible width and the padding must not
    // reach the output.
    for (int y = 0; y < s.height; y++) out.insert(out.end(), p.y + y * p.yStride, p.y + y * p.yStride + s.width);
    for (const uint8_t* c : {p.u, p.v})
      for (int y = 0; y < s.height / 2; y++)
        out.insert(out.end(), c + y * p.chromaStride, c + y * p.chromaStride + s.width / 2);
  }
  Vp6Decoder::destroy(d);
  return out;
}

// Returns void because gtest's fatal assertions require it. They leave only this function, so a
// caller's second comparison still runs after the first has failed.
void expectSameFrames(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int w, int h) {
  // 4:2:0 has one and a half samples per pixel: 64 * 48 * 3 / 2 = 4608 bytes a frame.
  const size_t frame = size_t(w) * h * 3 / 2;
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t at = 0; at < ours.size(); at++)
    if (ours[at] != theirs[at]) {
      const size_t n = at / frame, in = at % frame;
      // The offset counts from the start of the frame, not of the plane. At 64x48 Y ends at 3072
      // and Cb at 3840, so sample 3072 is the first of Cb.
      const char* plane = in < size_t(w) * h ? "Y" : in < size_t(w) * h * 5 / 4 ? "Cb" : "Cr";
      FAIL() << "frame " << n << " plane " << plane << " differs first at sample " << in << ": ours "
             << int(ours[at]) << ", ffmpeg " << int(theirs[at]);
    }
}

struct StreamCase {
  // Becomes part of the gtest name, so it must be unique within its instantiation and made of
  // letters and digits.
  const char* name;
  int width, height;
  std::vector<FrameOptions> frames;
};

FrameOptions keyOptions(int q, int subVersion, int profile, bool separated = false, int updates = 0,
                        bool scan = false, bool huffman = false) {
  FrameOptions o;
  o.quantiser = q;
  o.subVersion = subVersion;
  o.profile = profile;
  o.separated = separated;
  o.modelUpdateEvery = updates;
  o.customScan = scan;
  o.huffman = huffman;
  return o;
}

std::vector<FrameOptions> repeat(const FrameOptions& o, int n) {
  std::vector<FrameOptions> v;
  for (int i = 0; i < n; i++) {
    FrameOptions f = o;
    // The quantiser moves by 7 a frame and wraps at 64, so a start of 60 gives 60, 3, 10 and the
    // stream changes its dequantisation between frames.
    f.quantiser = (o.quantiser + 7 * i) % 64;
    v.push_back(f);
  }
  return v;
}

FrameOptions keyWithFilter(int subVersion, int profile, int filterMode) {
  FrameOptions o = keyOptions(40, subVersion, profile);
  o.filterMode = filterMode;
  o.maxVectorCode = 2;
  return o;
}

/// A key frame then inter frames `inter` (frame index 1 …) makes.
std::vector<FrameOptions> interStream(const FrameOptions& key, int count,
                                      const std::function<void(int, FrameOptions&)>& inter) {
  std::vector<FrameOptions> v{key};
  // count includes the key frame: 6 means one key frame and five inter frames.
  for (int i = 1; i < count; i++) {
    FrameOptions o;
    o.key = false;
    o.quantiser = 40;
    o.seed = uint32_t(i);
    // The coefficient layout and the entropy coder follow the key frame, so that the stream keeps
    // one form throughout.
    o.separated = key.separated;
    o.huffman = key.huffman;
    // Called after the defaults are set, so a case can override any of them, the quantiser and
    // seed included.
    inter(i, o);
    v.push_back(o);
  }
  return v;
}

std::vector<StreamCase> interCases() {
  auto none = [](int, FrameOptions&) {};
  std::vector<StreamCase> v;
  v.push_back({"bicubic", 64, 48, interStream(keyWithFilter(6, 3, 1), 6, none)});
  v.push_back({"bilinear", 64, 48, interStream(keyWithFilter(6, 3, 0), 6, none)});
  // For i = 1 to 5 the quantiser runs 28, 36, 44, 52, 60 while edgeFilter alternates between 3 and
  // 2, so both values meet coarse and fine frames.
  v.push_back({"edgeFilter", 64, 48, interStream(keyWithFilter(6, 3, 1), 6, [](int i, FrameOptions& o) {
                 o.quantiser = 20 + 8 * i;
                 o.edgeFilter = 2 + (i & 1);
               })});
  FrameOptions huffmanKey = keyWithFilter(6, 3, 1);
  huffmanKey.huffman = huffmanKey.separated = true;
  v.push_back({"huffman", 64, 48, interStream(huffmanKey, 6, none)});
  FrameOptions separatedKey = keyWithFilter(7, 3, 1);
  separatedKey.separated = true;
  v.push_back({"separated", 64, 48, interStream(separatedKey, 6, none)});
  // The refresh at index 3 of 0 to 6 leaves inter frames on both sides of it, before and after the
  // golden picture changes.
  v.push_back({"golden", 64, 48,
               interStream(keyWithFilter(6, 3, 1), 7, [](int i, FrameOptions& o) { o.goldenRefresh = i == 3; })});
  v.push_back({"simple", 64, 48, interStream(keyWithFilter(6, 0, 1), 6, none)});
  FrameOptions huffmanSimple = keyWithFilter(6, 0, 1);
  // Unlike the profile 3 case above, separated stays at its default here.
  huffmanSimple.huffman = true;
  v.push_back({"huffmanSimple", 64, 48, interStream(huffmanSimple, 6, none)});
  v.push_back({"perBlockFilter", 64, 48, interStream(keyWithFilter(6, 3, 2), 6, [](int i, FrameOptions& o) {
                 o.varianceThreshold = 3;
                 o.maxVectorCode = 3;
                 o.edgeFilter = i % 3 == 2 ? 2 : 0;
               })});
  // Sets both limits of the per-block filter choice to zero, the lower end that the perBlockFilter
  // case does not reach.
  FrameOptions code0 = keyWithFilter(6, 3, 2);
  code0.varianceThreshold = 0;
  code0.maxVectorCode = 0;
  v.push_back({"vectorLengthCode0", 64, 48, interStream(code0, 4, [](int i, FrameOptions& o) {
                 o.seed = uint32_t(i + 3);
                 // Captures i by value, because the encoder calls the plan after this lambda has
                 // returned.
                 o.plan = [i](int row, int col) {
                   vp6test::MacroblockPlan p;
                   p.mode = 2;
                   // Keeps x within -3 to 3 and y within -2 to 2, with neighbours differing. Row
                   // 1, column 2 of frame 1 gets x = 4 % 7 - 3 = 1 and y = 4 % 5 - 2 = 2.
                   p.vector = vp6test::MotionVector{(row + col + i) % 7 - 3, (row * 2 + col) % 5 - 2};
                   return p;
                 };
               })});
  // The different periods give each of the six inter frames its own mix: filterSelection runs 5,
  // 10, 15, 4, 9, 14, maxVectorCode climbs from 2 to 7, and edgeFilter is on at frame 3 alone.
  v.push_back({"subVersion8", 64, 48, interStream(keyWithFilter(8, 3, 1), 7, [](int i, FrameOptions& o) {
                 o.filterSelection = (5 * i) % 16;
                 o.sendFilter = i % 2 == 1;
                 o.filterMode = i % 3;
                 o.varianceThreshold = 20 * (i % 2);
                 o.maxVectorCode = 1 + i % 7;
                 o.edgeFilter = i % 4 == 3 ? 3 : 0;
               })});
  // modeUpdate runs 1, 2, 3, 0, 1 and vectorUpdate starts at frame 2, so the first inter frame
  // still uses the vector models as the key frame left them.
  v.push_back({"modelUpdates", 64, 48, interStream(keyWithFilter(6, 3, 1), 6, [](int i, FrameOptions& o) {
                 o.modeUpdate = i % 4;
                 o.vectorUpdate = i > 1;
                 o.modelUpdateEvery = 5;
               })});
  return v;
}

class Vp6DecoderStreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(Vp6DecoderStreamTest, PlanesEqualFfmpegsAndTheEncodersReconstruction) {
  const StreamCase& c = GetParam();
  const Stream s = encodeStream(c.width, c.height, c.frames);
  VideoFixtures fx;
  const std::vector<uint8_t> theirs = ffmpegFrames(fx, s, "vp6f");
  const std::vector<uint8_t> ours = ourFrames(s);
  std::vector<uint8_t> encoder;
  // Joined in stream order, so that one offset means the same frame and plane in all three
  // buffers.
  for (const Picture& p : s.pictures) {
    const std::vector<uint8_t> r = p.raw();
    encoder.insert(encoder.end(), r.begin(), r.end());
  }
  // Comparing with the encoder first helps to place a fault: if this passes and the next fails,
  // encoder and decoder agree with each other but not with ffmpeg.
  expectSameFrames(ours, encoder, c.width, c.height);
  expectSameFrames(ours, theirs, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Vp6DecoderStreamTest,
    testing::Values(StreamCase{"plain", 64, 48, repeat(keyOptions(20, 6, 3), 3)},
                    StreamCase{"coarse", 64, 48, repeat(keyOptions(2, 6, 3), 3)},
                    StreamCase{"fine", 64, 48, repeat(keyOptions(60, 6, 3), 3)},
                    StreamCase{"subversion8", 64, 48, repeat(keyOptions(30, 8, 3), 3)},
                    StreamCase{"simple", 64, 48, repeat(keyOptions(30, 6, 0), 3)},
                    StreamCase{"separated", 80, 32, repeat(keyOptions(30, 7, 3, true), 3)},
                    StreamCase{"updates", 64, 48, repeat(keyOptions(25, 6, 3, false, 3), 3)},
                    StreamCase{"scan", 64, 48, repeat(keyOptions(25, 8, 3, false, 0, true), 3)}),
    [](const testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });
// Some names, such as simple and separated, occur in both instantiations; the prefixes Streams and
// Inter keep the full test names apart.
INSTANTIATE_TEST_SUITE_P(Inter, Vp6DecoderStreamTest, testing::ValuesIn(interCases()),
                         [](const testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// Every stream of the test encoder's recipes (which its own test holds to
// ffmpeg's pictures), decoded with our two decoders for alpha, against the
// encoder's pictures and against ffmpeg's decode of the same FLV file.
class Vp6DecoderRecipeTest : public testing::TestWithParam<vp6test::Vp6StreamRecipe> {};

TEST_P(Vp6DecoderRecipeTest, PlanesEqualFfmpegs) {
  const vp6test::Vp6TestStream s = vp6test::makeStream(GetParam());
  // FLV's codec number 5 is VP6 with alpha, where each payload carries two VP6 frames, one for
  // colour and one for alpha.
  const bool alpha = s.codec == 5;
  Vp6Decoder* colour = Vp6Decoder::create();
  Vp6Decoder* transparency = Vp6Decoder::create();
  std::vector<uint8_t> ours;  // as ffmpeg's rawvideo: Y, U, V (and A), cropped
  for (size_t i = 0; i < s.frames.size(); i++) {
    const std::vector<uint8_t>& f = s.frames[i];
    const Picture& want = s.pictures[i];
    const uint8_t* c = f.data();
    int32_t cn = int32_t(f.size());
    if (alpha) {
      // A 24-bit big-endian length of the colour frame comes first. With the bytes 00 01 2C it is
      // 300: colour takes bytes 3 to 302 and alpha everything from 303 on.
      const int32_t offset = int32_t(f[0]) << 16 | int32_t(f[1]) << 8 | f[2];
      c = f.data() + 3;
      cn = offset;
      // Alpha is decoded and finished before it is attached, so the colour decoder's finish finds
      // the alpha picture of the same frame.
      ASSERT_EQ(transparency->decodeFrame(c + offset, int32_t(f.size()) - offset - 3), kVp6Ok) << "frame " << i;
      ASSERT_EQ(transparency->finishFrame(nullptr, want.width, want.height), kVp6Ok);
      ASSERT_EQ(colour->attachAlpha(transparency), kVp6Ok);
    }
    ASSERT_EQ(colour->decodeFrame(c, cn), kVp6Ok) << "frame " << i;
    ASSERT_EQ(colour->finishFrame(nullptr, want.width, want.height), kVp6Ok) << "frame " << i;
    const YuvPlanes& p = colour->planes();
    const std::vector<uint8_t>* wantPlanes[3] = {&want.y, &want.u, &want.v};
    const uint8_t* planes[4] = {p.y, p.u, p.v, colour->alphaPlane()};
    const int32_t strides[4] = {p.yStride, p.chromaStride, p.chromaStride, colour->alphaStride()};
    for (int k = 0; k < (alpha ? 4 : 3); k++) {
      const int w = k == 1 || k == 2 ? want.cw() : want.width, h = k == 1 || k == 2 ? want.ch() : want.height;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          const uint8_t got = planes[k][y * strides[k] + x];
          ours.push_back(got);
          // The expected alpha keeps its coded width, so its rows are further apart than the
          // visible ones: the adjustment's high four bits count the cropped columns. With 0x20 and
          // a width of 62 the rows are 64 apart.
          const uint8_t e = k < 3 ? (*wantPlanes[k])[size_t(y * w + x)]
                                  : s.alpha[i][size_t(y * (want.width + (s.adjustment >> 4)) + x)];
          ASSERT_EQ(got, e) << "frame " << i << " plane " << k << " at " << x << "," << y;
        }
    }
  }
  Vp6Decoder::destroy(colour);
  Vp6Decoder::destroy(transparency);
  VideoFixtures fx;
  fx.write("s.flv", s.flv());
  // With autoscale off, ffmpeg writes each frame at its own size instead of scaling later ones to
  // the size of the first.
  ASSERT_TRUE(fx.run(std::string("ffmpeg -nostdin -y -loglevel warning -threads 1 -c:v ") + (alpha ? "vp6a" : "vp6f") +
                     " -i " + fx.path("s.flv") + " -autoscale 0 -f rawvideo -pix_fmt " +
                     (alpha ? "yuva420p " : "yuv420p ") + fx.path("out.yuv")));
  EXPECT_EQ(fx.text("stderr.txt"), "");
  const std::vector<uint8_t> theirs = fx.read("out.yuv");
  ASSERT_EQ(ours.size(), theirs.size());
  // Compared as a bool, so that a difference does not print both streams in full.
  EXPECT_TRUE(ours == theirs);
}

INSTANTIATE_TEST_SUITE_P(Recipes, Vp6DecoderRecipeTest, testing::ValuesIn(vp6test::vp6StreamRecipes()),
                         [](const testing::TestParamInfo<vp6test::Vp6StreamRecipe>& i) { return i.param.name; });

TEST(Vp6ResizeTest, AKeyFrameOfANewSizeResizesAndTheLastPlanesStayReadable) {
  // One step up and one step down, so the buffers have to grow and then shrink.
  const int sizes[3][2] = {{64, 48}, {96, 64}, {48, 32}};
  std::vector<std::vector<uint8_t>> frames, payloads;
  std::vector<bool> keys;
  vp6test::Vp6TestEncoder enc;
  // Counts on across the sizes, so picture content and seeds do not start over when the size
  // changes.
  int n = 0;
  for (const auto& size : sizes)
    for (int i = 0; i < 4; i++, n++) {
      FrameOptions o = i == 0 ? keyWithFilter(6, 3, 1) : FrameOptions{};
      if (i) {
        o.key = false;
        o.quantiser = 40;
        o.seed = uint32_t(n);
      }
      frames.push_back(enc.encode(vp6test::testPicture(size[0], size[1], double(n)), o));
      payloads.push_back(vp6test::vp6Payload(frames.back()));
      keys.push_back(o.key);
    }
  VideoFixtures fx;
  fx.write("s.flv", vp6test::flvFile(payloads, keys, 4));
  ASSERT_TRUE(fx.run("ffmpeg -nostdin -y -loglevel warning -threads 1 -c:v vp6f -i " + fx.path("s.flv") +
                     " -autoscale 0 -f rawvideo -pix_fmt yuv420p " + fx.path("out.yuv")));
  const std::vector<uint8_t> ref = fx.read("out.yuv");
  Vp6Decoder* d = Vp6Decoder::create();
  size_t at = 0;
  for (size_t i = 0; i < frames.size(); i++) {
    const int w = sizes[i / 4][0], h = sizes[i / 4][1];
    // This copies the plane pointers, not the samples. firstRow keeps the samples themselves, so
    // the two can be compared once the new frame is decoded.
    const YuvPlanes before = d->planes();
    std::vector<uint8_t> firstRow;
    if (before.y) firstRow.assign(before.y, before.y + d->width());
    int32_t pw = 0, ph = 0;
    ASSERT_EQ(d->peekDimensions(frames[i].data(), int32_t(frames[i].size()), &pw, &ph), kVp6Ok);
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, h);
    ASSERT_EQ(d->decodeFrame(frames[i].data(), int32_t(frames[i].size())), kVp6Ok);
    // Until the next finish, the planes handed out before a resize are still there to read.
    if (before.y && i % 4 == 0) {
      // Frames 4 and 8 are the key frames that change the size. Reading through the old pointers
      // shows that decodeFrame neither freed nor overwrote the delivered planes.
      EXPECT_EQ(std::vector<uint8_t>(before.y, before.y + firstRow.size()), firstRow) << "frame " << i;
    }
    ASSERT_EQ(d->finishFrame(nullptr, w, h), kVp6Ok);
    const YuvPlanes& p = d->planes();
    for (int k = 0; k < 3; k++) {
      const uint8_t* plane = k == 0 ? p.y : k == 1 ? p.u : p.v;
      const int stride = k ? p.chromaStride : p.yStride, pw2 = k ? w / 2 : w, ph2 = k ? h / 2 : h;
      for (int y = 0; y < ph2; y++)
        for (int x = 0; x < pw2; x++, at++) {
          // at runs over the whole stream, whose frames differ in size, and is checked before it
          // indexes ffmpeg's output.
          ASSERT_LT(at, ref.size());
          ASSERT_EQ(plane[y * stride + x], ref[at]) << "frame " << i << " plane " << k << " at " << x << "," << y;
        }
    }
  }
  // Catches extra output from ffmpeg. Four frames of each size make 4 * (4608 + 9216 + 2304) =
  // 64512 samples.
  EXPECT_EQ(at, ref.size());
  Vp6Decoder::destroy(d);
}

TEST(Vp6AlphaDecoderTest, TheAlphaPictureMustHaveTheColourPicturesSize) {
  Vp6Decoder* colour = Vp6Decoder::create();
  Vp6Decoder* alpha = Vp6Decoder::create();
  const std::vector<uint8_t> big = keyFrame(64, 48, FrameOptions{}), small = keyFrame(32, 16, FrameOptions{});
  ASSERT_EQ(alpha->decodeFrame(small.data(), int32_t(small.size())), kVp6Ok);
  ASSERT_EQ(alpha->finishFrame(nullptr, 32, 16), kVp6Ok);
  // A colour decoder without a size yet takes it; asked for another size it refuses.
  ASSERT_EQ(colour->attachAlpha(alpha), kVp6Ok);
  // Attaching also changes the alpha decoder: from now on it works on luma alone.
  EXPECT_TRUE(alpha->engine()->lumaOnly());
  ASSERT_EQ(colour->decodeFrame(big.data(), int32_t(big.size())), kVp6Ok);
  // The decode succeeds, because the sizes of the two pictures are compared only when the frame is
  // finished.
  EXPECT_EQ(colour->finishFrame(nullptr, 64, 48), kVp6SizeMismatch);
  // Null detaches the alpha decoder. The refused finish did not use up the decoded frame, so it
  // can be finished below without decoding again.
  ASSERT_EQ(colour->attachAlpha(nullptr), kVp6Ok);
  ASSERT_EQ(colour->finishFrame(nullptr, 64, 48), kVp6Ok);
  // Now with a size of its own, an alpha picture of another size is refused and lends nothing.
  EXPECT_EQ(colour->attachAlpha(alpha), kVp6SizeMismatch);
  EXPECT_EQ(colour->alphaPlane(), nullptr);
  // Of the same size it lends its luma plane as alpha.
  ASSERT_EQ(alpha->decodeFrame(big.data(), int32_t(big.size())), kVp6Ok);
  ASSERT_EQ(alpha->finishFrame(nullptr, 64, 48), kVp6Ok);
  ASSERT_EQ(colour->attachAlpha(alpha), kVp6Ok);
  ASSERT_EQ(colour->decodeFrame(big.data(), int32_t(big.size())), kVp6Ok);
  ASSERT_EQ(colour->finishFrame(nullptr, 64, 48), kVp6Ok);
  // The plane is lent, not copied, so it stays valid only as long as the alpha decoder keeps it.
  EXPECT_EQ(colour->alphaPlane(), alpha->planes().y);
  EXPECT_EQ(alpha->planes().u, nullptr) << "a luma-only decoder made after the switch has no chroma";
  // The borrower goes first, so it never holds a plane of a decoder that is already gone.
  Vp6Decoder::destroy(colour);
  Vp6Decoder::destroy(alpha);
}

}  // namespace
}  // namespace qz::media
