// The platform's hardware decoder behind the video nodes' decoders. On this
// machine the real device (VA-API) does not open: the decoder asks once,
// chooses software and shows ffmpeg's pictures. A double of the device and
// its session stands for a machine that has one: each way of failing to
// open leaves the decoder in software, an opened session's pictures are
// the ones shown (and converted), and a frame the session refuses for any
// reason hands the stream to the software decoder from that frame on.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "media/video/VideoFixtures.h"
#include "media/video/VideoNodeFixtures.h"
#include "media/video/codecs/SoftwareDecoderHandle.h"
#include "media/video/decode/H263VideoDecoder.h"
#include "media/video/decode/PlatformVideoDecoder.h"
#include "media/video/decode/Vp6VideoDecoder.h"
#include "memory/platform/CategoryLog.h"
#include "platform/decodermodule/DecoderModule.h"
#include "platform/videotoolbox/HardwareDecodeSession.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/memory/TestGC.h"
#include "support/swf/TimelineVideoTags.h"

namespace qz::media::platform_video_test {
namespace {

using platform::HardwareDecodeStatus;
using videotest::encodeClip;
using videotest::FfmpegClip;
using videotest::logged;
using videotest::samePicture;

// The device and session of a machine that has them: each session hands
// out the clip's ffmpeg pictures in order, until the frame `refuseAt`,
// which it answers with `refusal`.
struct DoubleBackend final : platform::HardwareDecodeBackend {
  HardwareDecodeStatus deviceStatus = HardwareDecodeStatus::kOk;
  HardwareDecodeStatus sessionStatus = HardwareDecodeStatus::kOk;
  HardwareDecodeStatus refusal = HardwareDecodeStatus::kFrameRefused;
  size_t refuseAt = SIZE_MAX;
  const FfmpegClip* clip = nullptr;
  int devicesAsked = 0;
  std::vector<int32_t> sessionsAsked;
  size_t framesDecoded = 0;

  struct Session final : platform::HardwareDecodeSession {
    explicit Session(DoubleBackend& b) : b_(b) {}
    HardwareDecodeStatus decode(const uint8_t* data, size_t length, platform::HardwarePicture* out) override {
      if (!data || length == 0) return HardwareDecodeStatus::kFrameRefused;
      if (next_ == b_.refuseAt) return b_.refusal;
      const FfmpegClip& c = *b_.clip;
      const uint8_t* p = c.picture(next_++);
      out->y = p;
      out->cb = p + size_t(c.width) * c.height;
      out->cr = out->cb + size_t((c.width + 1) / 2) * ((c.height + 1) / 2);
      out->yStride = c.width;
      out->chromaStride = (c.width + 1) / 2;
      out->width = c.width;
      out->height = c.height;
      ++b_.framesDecoded;
      return HardwareDecodeStatus::kOk;
    }
    DoubleBackend& b_;
    size_t next_ = 0;
  };
  struct Device final : platform::HardwareDevice {
    explicit Device(DoubleBackend& b) : b_(b) {}
    std::unique_ptr<platform::HardwareDecodeSession> openSession(int32_t codec, HardwareDecodeStatus* status) override {
      b_.sessionsAsked.push_back(codec);
      *status = b_.sessionStatus;
      return b_.sessionStatus == HardwareDecodeStatus::kOk ? std::make_unique<Session>(b_) : nullptr;
    }
    std::string vendor() const override { return "Double"; }
    DoubleBackend& b_;
  };

  std::shared_ptr<platform::HardwareDevice> openDevice(HardwareDecodeStatus* status) override {
    ++devicesAsked;
    *status = deviceStatus;
    return deviceStatus == HardwareDecodeStatus::kOk ? std::make_shared<Device>(*this) : nullptr;
  }
};

class PlatformVideoDecoderTest : public videotest::VideoNodeTest {
 protected:
  void SetUp() override {
    videotest::VideoNodeTest::SetUp();
    videotest::hearDecoderLog();
    setHardwareVideoDecoderFactory(&PlatformVideoDecoder::create);
  }
  void TearDown() override {
    setHardwareVideoDecoderFactory(nullptr);
    platform::setHardwareDecodeBackend(nullptr);
    videotest::stopHearingDecoderLog();
    videotest::VideoNodeTest::TearDown();
  }
};

TEST_F(PlatformVideoDecoderTest, WithoutADeviceHereTheVideoIsDecodedInSoftwareAsFfmpegDecodesIt) {
  struct stat dri {};
  if (stat("/dev/dri", &dri) == 0) GTEST_SKIP() << "this machine has render nodes: the real open may succeed";
  // The machine's own backend: the module opens, the device does not.
  HardwareDecodeStatus status = HardwareDecodeStatus::kOk;
  EXPECT_EQ(platform::vaapiDecodeBackend().openDevice(&status), nullptr);
  EXPECT_EQ(status, HardwareDecodeStatus::kNoDevice) << platform::hardwareDecodeStatusName(status);
  EXPECT_EQ(PlatformVideoDecoder::open(2, &status), nullptr);
  EXPECT_EQ(status, HardwareDecodeStatus::kNoDevice);

  DisplayNode* node = makeNode();
  VideoFixtures fx;
  const FfmpegClip c = encodeClip(fx, 64, 48, 6);
  ASSERT_EQ(c.tags.size(), 6u);
  auto* d = new H263VideoDecoder(node);
  d->addRef();
  EXPECT_FALSE(d->createdWithHardware());
  EXPECT_EQ(d->hardwareDecoder(), nullptr);
  for (size_t k = 0; k < c.tags.size(); ++k) {
    const std::vector<uint8_t>& p = c.tags[k].payload;
    ASSERT_TRUE(d->decodeFrame(node, p.data(), int32_t(p.size())));
    EXPECT_TRUE(samePicture(*d->softwareHandle(), c, k, false)) << k;
  }
  std::string text;
  EXPECT_TRUE(d->describe(text));
  EXPECT_EQ(text, "Software,Sorenson,Sorenson,,");
  d->release();
  EXPECT_EQ(logged(), std::vector<std::string>{"INFO: SW decoder(2) has been enabled\r\n"});
}

// Whether the library offers a VA-API decoder for each codec, as ffmpeg's
// own description of the decoder lists its hardware devices: a codec it
// decodes on the processor only is refused before any device is used.
TEST_F(PlatformVideoDecoderTest, TheCodecsTheLibraryAcceleratesAreThoseFfmpegListsWithVaapi) {
  const platform::HardwareVideoModuleApi* api = platform::decoderModule().hardware;
  ASSERT_NE(api, nullptr) << "the decoder module lies beside the test";
  VideoFixtures fx;
  const struct {
    int32_t codec;
    const char* decoder;
  } rows[] = {{2, "flv"}, {4, "vp6f"}, {5, "vp6a"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.decoder);
    const std::string help = fx.output(std::string("ffmpeg -hide_banner -h decoder=") + row.decoder);
    ASSERT_NE(help.find(row.decoder), std::string::npos) << help;
    const size_t devices = help.find("Supported hardware devices:");
    const bool vaapi = devices != std::string::npos && help.find("vaapi", devices) != std::string::npos;
    int32_t status = -1;
    EXPECT_EQ(api->openSession(nullptr, row.codec, &status), nullptr);
    EXPECT_EQ(HardwareDecodeStatus(status),
              vaapi ? HardwareDecodeStatus::kNoDevice : HardwareDecodeStatus::kCodecNotAccelerated);
  }
  int32_t status = -1;
  EXPECT_EQ(api->openSession(nullptr, 7, &status), nullptr) << "no timeline codec";
  EXPECT_EQ(HardwareDecodeStatus(status), HardwareDecodeStatus::kCodecNotAccelerated);
}

// Each way the platform has no decoder for the stream leaves it in software.
TEST_F(PlatformVideoDecoderTest, ADeviceOrSessionThatDoesNotOpenLeavesTheDecoderInSoftware) {
  const struct {
    const char* what;
    HardwareDecodeStatus device, session;
  } rows[] = {
      {"no decoder module", HardwareDecodeStatus::kNoModule, HardwareDecodeStatus::kOk},
      {"no device", HardwareDecodeStatus::kNoDevice, HardwareDecodeStatus::kOk},
      {"device out of memory", HardwareDecodeStatus::kNoMemory, HardwareDecodeStatus::kOk},
      {"codec not accelerated", HardwareDecodeStatus::kOk, HardwareDecodeStatus::kCodecNotAccelerated},
      {"session failed", HardwareDecodeStatus::kOk, HardwareDecodeStatus::kSessionFailed},
  };
  VideoFixtures fx;
  const FfmpegClip c = encodeClip(fx, 64, 48, 3);
  ASSERT_EQ(c.tags.size(), 3u);
  DisplayNode* node = makeNode();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DoubleBackend backend;
    backend.deviceStatus = row.device;
    backend.sessionStatus = row.session;
    backend.clip = &c;
    platform::setHardwareDecodeBackend(&backend);
    HardwareDecodeStatus status = HardwareDecodeStatus::kOk;
    EXPECT_EQ(PlatformVideoDecoder::open(2, &status), nullptr);
    EXPECT_EQ(status, row.device != HardwareDecodeStatus::kOk ? row.device : row.session);
    logged().clear();
    auto* d = new H263VideoDecoder(node);
    d->addRef();
    EXPECT_FALSE(d->createdWithHardware());
    const std::vector<uint8_t>& key = c.tags[0].payload;
    ASSERT_TRUE(d->decodeFrame(node, key.data(), int32_t(key.size())));
    EXPECT_TRUE(samePicture(*d->softwareHandle(), c, 0, false));
    EXPECT_EQ(backend.framesDecoded, 0u);
    d->release();
    EXPECT_EQ(logged(), std::vector<std::string>{"INFO: SW decoder(2) has been enabled\r\n"});
    platform::setHardwareDecodeBackend(nullptr);
  }
}

// An opened session decodes and its pictures are the node's; the frame it
// refuses (a key frame here) and every frame after it go to the software
// decoder, whatever the reason of the refusal.
TEST_F(PlatformVideoDecoderTest, ARefusedFrameHandsTheStreamToSoftwareForGood) {
  VideoFixtures fx;
  const FfmpegClip c = encodeClip(fx, 64, 48, 6);
  ASSERT_EQ(c.tags.size(), 6u);
  ASSERT_TRUE(c.tags[3].key());
  DisplayNode* node = makeNode();
  for (HardwareDecodeStatus refusal : {HardwareDecodeStatus::kFrameRefused, HardwareDecodeStatus::kTransferFailed,
                                       HardwareDecodeStatus::kUnsupportedPicture, HardwareDecodeStatus::kNoMemory}) {
    SCOPED_TRACE(platform::hardwareDecodeStatusName(refusal));
    DoubleBackend backend;
    backend.clip = &c;
    backend.refuseAt = 3;
    backend.refusal = refusal;
    platform::setHardwareDecodeBackend(&backend);
    logged().clear();
    auto* d = new H263VideoDecoder(node);
    d->addRef();
    ASSERT_TRUE(d->createdWithHardware());
    EXPECT_EQ(backend.sessionsAsked, std::vector<int32_t>{2}) << "variant 1 makes none; variant 0 one session";
    EXPECT_EQ(d->listenedHeap(), nullptr);
    std::string text;
    EXPECT_TRUE(d->describe(text));
    EXPECT_EQ(text, "Hardware,Sorenson,Double,,");
    for (size_t k = 0; k < c.tags.size(); ++k) {
      SCOPED_TRACE(k);
      const std::vector<uint8_t>& p = c.tags[k].payload;
      ASSERT_TRUE(d->decodeFrame(node, p.data(), int32_t(p.size())));
      VideoPicture shown;
      ASSERT_TRUE(d->currentPicture(shown));
      if (k < 3) {
        auto* hardware = static_cast<PlatformVideoDecoder*>(d->hardwareDecoder());
        ASSERT_NE(hardware, nullptr);
        ASSERT_NE(hardware->picture(), nullptr);
        EXPECT_TRUE(samePicture(*hardware->picture(), c, k, true));
        EXPECT_EQ(shown.planes.y, hardware->picture()->planes().y) << "the platform's picture is the one shown";
        // The CPU drawing converts the same picture.
        uint32_t fromHardware = 0, fromPlanes = 0;
        EXPECT_TRUE(d->readArgbPixel(10 << 16, 10 << 16, &fromHardware));
        hardware->picture()->readArgbPixel(10 << 16, 10 << 16, &fromPlanes);
        EXPECT_EQ(fromHardware, fromPlanes);
      } else {
        EXPECT_EQ(d->hardwareDecoder(), nullptr);
        EXPECT_TRUE(samePicture(*d->softwareHandle(), c, k, false));
        EXPECT_EQ(shown.planes.y, d->softwareHandle()->planes().y);
      }
    }
    EXPECT_EQ(backend.framesDecoded, 3u);
    EXPECT_EQ(d->decodedFrames(), 6);
    EXPECT_EQ(d->listenedHeap(), PageHeap::instance()) << "the software decoder watches the heap from the refusal on";
    EXPECT_TRUE(d->describe(text));
    EXPECT_EQ(text, "Software,Sorenson,Sorenson,,");
    d->release();
    EXPECT_EQ(logged(), std::vector<std::string>{"INFO: HW decoder(2) has been enabled\r\n"});
    platform::setHardwareDecodeBackend(nullptr);
  }
}

std::vector<std::string>& notices() {
  static std::vector<std::string> heard;
  return heard;
}

// The software decoder takes the stream over from an opened session: the
// session's last picture stays drawn (converted as the session's planes
// convert) until the software decoder's own, the GPU path has no planes
// meanwhile, and the next placement tells the node "software". Notices go
// out once per way of decoding, at a placement.
TEST_F(PlatformVideoDecoderTest, TheSoftwareDecoderTakesOverKeepingThePlatformsLastPicture) {
  VideoFixtures fx;
  const FfmpegClip c = encodeClip(fx, 64, 48, 6);
  ASSERT_EQ(c.tags.size(), 6u);
  ASSERT_TRUE(c.tags[3].key());
  notices().clear();
  setVideoRenderStateSink([](DisplayNode*, bool accelerated, const std::string& codec) {
    notices().push_back(std::string(accelerated ? "accelerated " : "software ") + codec);
  });
  DisplayNode* node = makeNode();
  DoubleBackend backend;
  backend.clip = &c;
  platform::setHardwareDecodeBackend(&backend);
  auto* d = new H263VideoDecoder(node);
  d->addRef();
  ASSERT_TRUE(d->createdWithHardware());
  EXPECT_TRUE(d->renderStatePending()) << "a new decoder owes its node a notice";
  for (size_t k = 0; k < 2; ++k) {
    const std::vector<uint8_t>& p = c.tags[k].payload;
    ASSERT_TRUE(d->decodeFrame(node, p.data(), int32_t(p.size())));
    d->placed(node);
  }
  EXPECT_EQ(notices(), std::vector<std::string>{"accelerated Hardware,Sorenson,Double,,"});
  // The platform's picture 1, as the CPU paint converts it.
  std::shared_ptr<const CpuBitmapSurface> before = d->currentBitmap();
  ASSERT_NE(before, nullptr);
  std::vector<uint32_t> expected(size_t(c.width) * c.height);
  for (int y = 0; y < c.height; y++)
    std::memcpy(&expected[size_t(y) * c.width], before->pixels() + int64_t(y) * before->stride(), size_t(c.width) * 4);
  before.reset();
  const uint64_t serial = d->pictureSerial();

  d->takeOverFromHardware(node);
  EXPECT_EQ(d->hardwareDecoder(), nullptr);
  EXPECT_FALSE(d->createdWithHardware());
  VideoPicture planes;
  EXPECT_FALSE(d->currentPicture(planes)) << "the session's planes went with it";
  std::shared_ptr<const CpuBitmapSurface> kept = d->currentBitmap();
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->width(), c.width);
  for (int y = 0; y < c.height; y++)
    EXPECT_EQ(std::memcmp(&expected[size_t(y) * c.width], kept->pixels() + int64_t(y) * kept->stride(),
                          size_t(c.width) * 4),
              0)
        << "row " << y;
  kept.reset();
  EXPECT_EQ(d->pictureSerial(), serial);
  EXPECT_TRUE(d->renderStatePending());
  // Software decodes on from the next key frame; the node hears it once.
  for (size_t k = 3; k < c.tags.size(); ++k) {
    const std::vector<uint8_t>& p = c.tags[k].payload;
    ASSERT_TRUE(d->decodeFrame(node, p.data(), int32_t(p.size())));
    d->placed(node);
    ASSERT_TRUE(d->currentPicture(planes));
    EXPECT_TRUE(samePicture(*d->softwareHandle(), c, k, false)) << k;
  }
  EXPECT_EQ(notices(), (std::vector<std::string>{"accelerated Hardware,Sorenson,Double,,",
                                                  "software Software,Sorenson,Sorenson,,"}));
  EXPECT_EQ(backend.framesDecoded, 2u);
  // Without a platform decoder there is nothing to take over or drop.
  d->takeOverFromHardware(node);
  d->dropHardwareDecoder(node);
  EXPECT_FALSE(d->renderStatePending());
  d->release();
  setVideoRenderStateSink(nullptr);
  platform::setHardwareDecodeBackend(nullptr);
}

// A picture the session answers with planes that cannot be a picture of
// its size is refused as well.
TEST_F(PlatformVideoDecoderTest, APictureWithoutWholePlanesIsRefused) {
  struct Broken final : platform::HardwareDecodeBackend {
    struct S final : platform::HardwareDecodeSession {
      HardwareDecodeStatus decode(const uint8_t*, size_t, platform::HardwarePicture* out) override {
        static const uint8_t plane[16] = {};
        out->y = out->cb = out->cr = plane;
        out->width = 64, out->height = 48;
        out->yStride = 16, out->chromaStride = 8;  // narrower than the picture
        return HardwareDecodeStatus::kOk;
      }
    };
    struct D final : platform::HardwareDevice {
      std::unique_ptr<platform::HardwareDecodeSession> openSession(int32_t, HardwareDecodeStatus* s) override {
        *s = HardwareDecodeStatus::kOk;
        return std::make_unique<S>();
      }
      std::string vendor() const override { return "Broken"; }
    };
    std::shared_ptr<platform::HardwareDevice> openDevice(HardwareDecodeStatus* s) override {
      *s = HardwareDecodeStatus::kOk;
      return std::make_shared<D>();
    }
  } backend;
  platform::setHardwareDecodeBackend(&backend);
  HardwareDecodeStatus status = HardwareDecodeStatus::kNoDevice;
  std::unique_ptr<PlatformVideoDecoder> p = PlatformVideoDecoder::open(2, &status);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(status, HardwareDecodeStatus::kOk);
  const uint8_t frame[4] = {0, 0, 0x84, 0};
  EXPECT_FALSE(p->decode(frame, 4, 3));
  EXPECT_EQ(p->lastStatus(), HardwareDecodeStatus::kUnsupportedPicture);
  EXPECT_EQ(p->picture(), nullptr);
  EXPECT_FALSE(p->decode(frame, 4, 1)) << "only whole frame tags are decoded";
  EXPECT_EQ(p->lastStatus(), HardwareDecodeStatus::kFrameRefused);
}

// A platform decoder that records the configuration it is given and takes `accepts` frames.
struct Recording final : HardwareVideoDecoder {
  static inline std::vector<std::vector<uint8_t>> records;
  static inline int decodes = 0, accepts = 0;
  void configure(const uint8_t* record, int32_t length) override { records.emplace_back(record, record + length); }
  bool decode(const uint8_t*, int32_t, int32_t mode) override { return mode == 3 && decodes++ < accepts; }
  std::string describe() const override { return "Hardware,VP6,Recording,,"; }
};

// The VP6 decoder hands the platform decoder the frame tags' configuration
// record before each frame, and goes to software at a refusal too.
TEST_F(PlatformVideoDecoderTest, Vp6FrameTagsGiveThePlatformDecoderTheirConfigurationRecord) {
  Recording::records.clear();
  Recording::decodes = 0;
  Recording::accepts = 1;
  setHardwareVideoDecoderFactory([](int32_t codec, int32_t variant) -> std::unique_ptr<HardwareVideoDecoder> {
    if (codec != 4 || variant != 0) return nullptr;
    return std::make_unique<Recording>();
  });
  character_.definition.videoCodec = 4;
  DisplayNode* node = makeNode();
  auto* d = new Vp6VideoDecoder(node);
  d->addRef();
  ASSERT_TRUE(d->createdWithHardware());
  std::string text;
  EXPECT_TRUE(d->describe(text));
  EXPECT_EQ(text, "Hardware,VP6,Recording,,");
  const uint8_t frame[8] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  EXPECT_TRUE(d->decodeFrame(node, frame, 8));
  EXPECT_NE(d->hardwareDecoder(), nullptr);
  // The second frame is refused: the (here undecodable) frame goes to software.
  EXPECT_FALSE(d->decodeFrame(node, frame, 8));
  EXPECT_EQ(d->hardwareDecoder(), nullptr);
  const std::vector<uint8_t> record = {0x14, 0x00, 0x00, 0x0c, 0x59, 0x55, 0x5d, 0x61,
                                       0x07, 0x00, 0x03, 0x00, 0x03, 0x07, 0x08, 0x00};
  EXPECT_EQ(Recording::records, (std::vector<std::vector<uint8_t>>{record, record}));
  EXPECT_TRUE(d->describe(text));
  EXPECT_EQ(text, "Software,VP6,On2,,");
  d->release();
}

// A platform decoder that converts its picture itself (a 4 x 2 picture), recording the calls.
struct Converting final : HardwareVideoDecoder, HardwarePictureConverter {
  static inline std::vector<std::string> calls;
  bool decode(const uint8_t*, int32_t, int32_t) override { return true; }
  std::string describe() const override { return "Hardware,Sorenson,Converting,,"; }
  HardwarePictureConverter* converter() const override { return const_cast<Converting*>(this); }
  void pictureSize(int32_t* w, int32_t* h) const override { *w = 4, *h = 2; }
  bool convert32(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) override {
    for (int32_t y = 0; y < height; ++y)
      std::fill_n(reinterpret_cast<uint32_t*>(pixels + int64_t(y) * stride), width, 0xFF112233u);
    calls.push_back("convert32 " + std::to_string(width) + "x" + std::to_string(height));
    return true;
  }
  bool convert16(uint8_t*, int32_t, int32_t, int32_t) override {
    calls.push_back("convert16");
    return true;
  }
  bool readArgbSpan(int32_t, int32_t, int32_t count, uint32_t* out) override {
    std::fill_n(out, count, 0xFF445566u);
    calls.push_back("span32");
    return true;
  }
  bool readArgbPixel(int32_t, int32_t, uint32_t* out) override {
    *out = 0xFF778899u;
    return true;
  }
  bool readRgb16Span(int32_t, int32_t, int32_t, uint16_t*, bool rgb555) override {
    calls.push_back(rgb555 ? "span16 555" : "span16 565");
    return true;
  }
  bool readRgb16Pixel(int32_t, int32_t, uint16_t*, bool rgb555) override {
    calls.push_back(rgb555 ? "pixel16 555" : "pixel16 565");
    return true;
  }
};

// A platform decoder that converts its picture itself answers every
// conversion and read; its 16-bit flag is the other way round.
TEST_F(PlatformVideoDecoderTest, APlatformConverterAnswersTheConversionsAndReads) {
  Converting::calls.clear();
  setHardwareVideoDecoderFactory([](int32_t, int32_t variant) -> std::unique_ptr<HardwareVideoDecoder> {
    return variant == 0 ? std::make_unique<Converting>() : nullptr;
  });
  DisplayNode* node = makeNode();
  auto* d = new H263VideoDecoder(node);
  d->addRef();
  const uint8_t frame[4] = {0, 0, 0x84, 0};
  ASSERT_TRUE(d->decodeFrame(node, frame, 4));
  std::shared_ptr<const CpuBitmapSurface> bitmap = d->currentBitmap();
  ASSERT_NE(bitmap, nullptr) << "the picture's size is the platform decoder's";
  EXPECT_EQ(bitmap->width(), 4);
  EXPECT_EQ(bitmap->height(), 2);
  uint32_t pixel = 0;
  EXPECT_TRUE(d->readArgbPixel(0, 0, &pixel));
  EXPECT_EQ(pixel, 0xFF778899u);
  uint32_t span[3] = {};
  EXPECT_TRUE(d->readArgbSpan(0, 0, 3, span));
  EXPECT_EQ(span[2], 0xFF445566u);
  uint16_t rows[8] = {};
  EXPECT_TRUE(d->convertToBitmap16(reinterpret_cast<uint8_t*>(rows), 8, 4, 2));
  uint16_t sample = 0;
  // The renderer's flag set asks RGB565, the converter's set RGB555: the same layouts reach it.
  EXPECT_TRUE(d->readRgb16Span(0, 0, 1, &sample, true));
  EXPECT_TRUE(d->readRgb16Pixel(0, 0, &sample, false));
  EXPECT_EQ(Converting::calls, (std::vector<std::string>{"convert32 4x2", "span32", "convert16", "span16 565",
                                                          "pixel16 555"}));
  d->release();
}

}  // namespace
}  // namespace qz::media::platform_video_test
