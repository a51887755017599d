// The VP6 decoder of a video node: a timeline's frames of codecs 4 and 5
// (the alpha stream behind its 24-bit offset) are shown at the character's
// size, plane by plane ffmpeg's vp6f and vp6a decode of the same frames, and
// stream messages take their size from key frames, cropped by their
// adjustment byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "media/video/VideoFixtures.h"
#include "media/video/codecs/vp6/Vp6TestEncoder.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/Vp6VideoDecoder.h"
#include "support/memory/TestGC.h"

namespace qz::media {
namespace {

using vp6test::FrameOptions;

// One encoded clip held as two parallel streams. Entry i of colour, alpha and keys belongs to the
// same frame, so the three vectors must stay equally long. Codec 4 tests use only the colour
// stream; codec 5 tests join both.
struct AlphaClip {
  std::vector<std::vector<uint8_t>> colour, alpha;
  std::vector<bool> keys;
};

// Encodes moving test pictures with their alpha. One encoder serves the whole clip because inter
// frames build on the pictures before them, so the frames must also be decoded in this order, from
// frame 0.
AlphaClip makeClip(int w, int h, int frames) {
  AlphaClip c;
  vp6test::Vp6AlphaTestEncoder enc;
  for (int i = 0; i < frames; i++) {
    FrameOptions o;
    // Only frame 0 is a key frame. With five frames, 1 to 4 are inter frames and frame 2 also
    // refreshes the golden picture; a two-frame clip never gets that far.
    o.key = i == 0;
    o.quantiser = 36;
    o.seed = uint32_t(i + 1);
    o.goldenRefresh = i == 2;
    vp6test::Vp6AlphaTestEncoder::Frame f =
        enc.encode(vp6test::testPicture(w, h, double(i)), vp6test::testAlpha(w, h, double(i)), o);
    c.colour.push_back(f.colour);
    c.alpha.push_back(f.alpha);
    c.keys.push_back(o.key);
  }
  return c;
}

/// ffmpeg's decode of the clip as an FLV of `codec`, cropped by `adjustment`.
std::vector<uint8_t> ffmpegPlanes(const VideoFixtures& fx, const AlphaClip& c, int codec, uint8_t adjustment = 0) {
  std::vector<std::vector<uint8_t>> payloads;
  for (size_t i = 0; i < c.colour.size(); i++)
    payloads.push_back(codec == 5 ? vp6test::vp6AlphaPayload(c.colour[i], c.alpha[i], adjustment)
                                  : vp6test::vp6Payload(c.colour[i], adjustment));
  fx.write("s.flv", vp6test::flvFile(payloads, c.keys, codec));
  // With the log level at warning, stderr.txt stays empty unless ffmpeg has something to complain
  // about, and the check after the run relies on that. If the command fails, the empty result
  // makes expectPicture stop at its size check.
  if (!fx.run(std::string("ffmpeg -nostdin -y -loglevel warning -threads 1 -c:v ") + (codec == 5 ? "vp6a" : "vp6f") +
              " -i " + fx.path("s.flv") + " -f rawvideo -pix_fmt " + (codec == 5 ? "yuva420p " : "yuv420p ") +
              fx.path("out.yuv")))
    return {};
  EXPECT_EQ(fx.text("stderr.txt"), "");
  return fx.read("out.yuv");
}

/// Compares the handle's picture (and alpha plane) with ffmpeg's picture n.
void expectPicture(const SoftwareDecoderHandle& h, const std::vector<uint8_t>& ref, size_t n, int w, int hh,
                   bool alpha) {
  ASSERT_EQ(h.width(), w);
  ASSERT_EQ(h.height(), hh);
  const int cw = (w + 1) / 2, ch = (hh + 1) / 2;
  // Bytes of one tightly packed picture. At 61 x 46 the chroma planes are 31 x 23, giving 2806 + 2
  // x 713 = 4232 bytes, or 7038 with the full-size alpha plane.
  const size_t each = size_t(w) * hh * (alpha ? 2 : 1) + 2 * size_t(cw) * ch;
  ASSERT_GE(ref.size(), (n + 1) * each);
  const uint8_t* e = ref.data() + n * each;
  const YuvPlanes& p = h.planes();
  // The planes stand in the order of ffmpeg's yuva420p output: Y, U, V, then alpha. The reference
  // pointer runs straight through all of them without row padding, while the handle's rows are
  // reached through their own strides.
  const uint8_t* planes[4] = {p.y, p.u, p.v, h.alphaPlane()};
  const int32_t strides[4] = {p.yStride, p.chromaStride, p.chromaStride, h.alphaStride()};
  const int pw[4] = {w, cw, cw, w}, ph[4] = {hh, ch, ch, hh};
  for (int k = 0; k < (alpha ? 4 : 3); k++) {
    ASSERT_NE(planes[k], nullptr) << "plane " << k;
    for (int y = 0; y < ph[k]; y++)
      for (int x = 0; x < pw[k]; x++, e++)
        ASSERT_EQ(planes[k][y * strides[k] + x], *e) << "picture " << n << " plane " << k << " at " << x << "," << y;
  }
}

class Vp6VideoDecoderTest : public test::TestGCFixture {
 protected:
  DisplayNode* makeNode(uint8_t codec, int w, int h) {
    character_.kind = CharacterKind::Video;
    character_.definition.videoCodec = codec;
    // Bounds are in twips, 20 to the pixel and ordered x min, x max, y min, y max, so 64 x 48
    // becomes 0, 1280, 0, 960. Each call rewrites the fixture's single character record.
    character_.bounds = SRECT{0, w * 20, 0, h * 20};
    return DisplayNode::create(gc(), &character_);
  }
  CharacterRecord character_;
};

TEST_F(Vp6VideoDecoderTest, TimelineFramesOfBothCodecsEqualFfmpegsPictures) {
  const int w = 64, h = 48;
  const AlphaClip clip = makeClip(w, h, 5);
  for (uint8_t codec : {uint8_t(4), uint8_t(5)}) {
    SCOPED_TRACE("codec " + std::to_string(codec));
    VideoFixtures fx;
    const std::vector<uint8_t> ref = ffmpegPlanes(fx, clip, codec);
    DisplayNode* node = makeNode(codec, w, h);
    VideoDecoder* made = VideoDecoderBase::createForCharacter(node, &character_);
    ASSERT_NE(made, nullptr);
    auto* d = static_cast<Vp6VideoDecoder*>(made);
    EXPECT_EQ(d->codecId(0), 4);
    EXPECT_EQ(d->codecId(1), 5);
    std::string text;
    ASSERT_TRUE(d->describe(text));
    EXPECT_EQ(text, "Software,VP6,On2,,");
    for (size_t n = 0; n < clip.colour.size(); n++) {
      const std::vector<uint8_t> frame =
          codec == 5 ? vp6test::vp6AlphaFrame(clip.colour[n], clip.alpha[n]) : clip.colour[n];
      EXPECT_EQ(d->isKeyFrame(node, frame.data(), int32_t(frame.size())), n == 0);
      ASSERT_TRUE(d->decodeFrame(node, frame.data(), int32_t(frame.size()))) << "frame " << n;
      expectPicture(*d->softwareHandle(), ref, n, w, h, codec == 5);
    }
    // A codec 5 frame counts once although it carries two streams.
    EXPECT_EQ(d->decodedFrames(), 5);
    EXPECT_EQ(d->alphaHandle() != nullptr, codec == 5);
    d->release();
  }
}

TEST_F(Vp6VideoDecoderTest, FrameTagsShowTheCharactersSizeNotTheFrames) {
  const AlphaClip clip = makeClip(64, 48, 2);
  VideoFixtures fx;
  const std::vector<uint8_t> ref = ffmpegPlanes(fx, clip, 4);
  // A character smaller than the coded size shows its top-left part.
  DisplayNode* node = makeNode(4, 40, 30);
  auto* d = new Vp6VideoDecoder(node);
  d->addRef();
  ASSERT_TRUE(d->decodeFrame(node, clip.colour[0].data(), int32_t(clip.colour[0].size())));
  ASSERT_EQ(d->softwareHandle()->width(), 40);
  ASSERT_EQ(d->softwareHandle()->height(), 30);
  // The reference keeps the coded width of 64 as its row length while the decoder shows 40, so
  // pixel (1, 1) is compared with ref[65]. Only luma is checked here.
  const YuvPlanes& p = d->softwareHandle()->planes();
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) ASSERT_EQ(p.y[y * p.yStride + x], ref[size_t(y) * 64 + x]);
  // A character larger than the coded picture gets no picture.
  d->release();
  // Only the width exceeds the coded 64 x 48, so one dimension too large is enough for the frame
  // to be refused.
  node = makeNode(4, 80, 48);
  d = new Vp6VideoDecoder(node);
  d->addRef();
  EXPECT_FALSE(d->decodeFrame(node, clip.colour[0].data(), int32_t(clip.colour[0].size())));
  d->release();
}

TEST_F(Vp6VideoDecoderTest, StreamMessagesTakeTheirSizeFromKeyFramesCropped) {
  const AlphaClip clip = makeClip(64, 48, 3);
  for (uint8_t codec : {uint8_t(4), uint8_t(5)}) {
    SCOPED_TRACE("codec " + std::to_string(codec));
    VideoFixtures fx;
    // The high four bits crop the width and the low four the height: 64 - 3 = 61 and 48 - 2 = 46.
    const uint8_t adjustment = 0x32;
    const std::vector<uint8_t> ref = ffmpegPlanes(fx, clip, codec, adjustment);
    auto* d = new Vp6VideoDecoder(nullptr);
    d->addRef();
    for (size_t n = 0; n < clip.colour.size(); n++) {
      const std::vector<uint8_t> body = codec == 5 ? vp6test::vp6AlphaPayload(clip.colour[n], clip.alpha[n], adjustment)
                                                   : vp6test::vp6Payload(clip.colour[n], adjustment);
      // The extra byte holds the frame type and codec in front of the VP6 payload.
      std::unique_ptr<RtmpMessage> m = RtmpMessage::create(9, uint32_t(body.size() + 1), uint32_t(40 * n));
      // Frame type in the high four bits, 1 for key and 2 for inter, and codec in the low four:
      // 0x15 is a codec 5 key frame, 0x24 a codec 4 inter frame.
      m->payload()[0] = uint8_t((n == 0 ? 0x10 : 0x20) | codec);
      std::copy(body.begin(), body.end(), m->payload() + 1);
      ASSERT_EQ(d->decodeMessage(nullptr, *m, false, false), 1) << "message " << n;
      // Checked after every message, so the size taken from the key frame must also hold through
      // the inter frames.
      EXPECT_EQ(d->pictureWidth(), 61);
      EXPECT_EQ(d->pictureHeight(), 46);
      expectPicture(*d->softwareHandle(), ref, n, 61, 46, codec == 5);
    }
    // With codec 4 after codec 5 the alpha decoder goes.
    if (codec == 5) {
      // The switch is made on a key frame, which needs no earlier picture, and on the same
      // decoder, so alpha left from the codec 5 messages would show up in the checks below.
      const std::vector<uint8_t> body = vp6test::vp6Payload(clip.colour[0], adjustment);
      std::unique_ptr<RtmpMessage> m = RtmpMessage::create(9, uint32_t(body.size() + 1), 200);
      m->payload()[0] = 0x14;
      std::copy(body.begin(), body.end(), m->payload() + 1);
      EXPECT_EQ(d->decodeMessage(nullptr, *m, false, false), 1);
      EXPECT_EQ(d->alphaHandle(), nullptr);
      EXPECT_EQ(d->softwareHandle()->alphaPlane(), nullptr);
    }
    // Not a video message, or frame type 0: nothing.
    std::unique_ptr<RtmpMessage> audio = RtmpMessage::create(8, 4, 0);
    EXPECT_EQ(d->decodeMessage(nullptr, *audio, false, false), 0);
    d->release();
  }
}

}  // namespace
}  // namespace qz::media
