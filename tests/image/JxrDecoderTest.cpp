#include "image/jpegxr/internal/JxrDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrPixelFormats.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/internal/JxrEncoder.h"
#include "image/jpegxr/internal/JxrEncoderCoding.h"
#include "image/jpegxr/internal/JxrEncoderPipeline.h"
#include "image/jpegxr/internal/JxrMacroblock.h"
#include "image/jpegxr/internal/JxrOutput.h"
#include "image/jpegxr/internal/JxrReconstruct.h"
#include "image/jpegxr/internal/JxrTransforms.h"
#include "support/image/JxrFixtures.h"

#if QZ_HAVE_JXRGLUE
#include <JXRGlue.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace qz {
namespace {

using test::ContainerDeleter;
using test::ImagePtr;

int formatRow(const char* name) {
  for (int i = 0; i < kJxrPixelFormatCount; ++i)
    if (std::strcmp(jxrPixelFormat(i)->name, name) == 0) return i;
  return -1;
}

/// A codestream and what its container says about it.
struct Codestream {
  std::vector<uint8_t> file;   ///< The whole container file.
  std::vector<uint8_t> bytes;  ///< Its image codestream.
  int32_t format = -1;
  uint32_t width = 0, height = 0;
  bool separateAlpha = false;
};

ImagePtr imageFor(const Codestream& s) {
  ImagePtr image(JxrImage::create());
  if (image) image->setContainerInfo(s.format, s.width, s.height, s.separateAlpha, 0, 0, 0);
  return image;
}

// ---- Files from the reference encoder ------------------------------------------

std::vector<uint8_t> testPixels(uint32_t w, uint32_t h, int channels) {
  std::vector<uint8_t> p(size_t(w) * h * channels);
  std::mt19937 rng(w * 131 + h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        p[(size_t(y) * w + x) * channels + c] = uint8_t((x * 7 + y * 3 + c * 50) ^ (rng() & 15));
  return p;
}

/// Encodes a w x h BMP (of `pixels`, else testPixels) with the given
/// JxrEncApp arguments; empty on failure.
Codestream encodeWithReference(uint32_t w, uint32_t h, int bmpBits, const std::string& args,
                               const std::vector<uint8_t>* pixels = nullptr) {
  Codestream out;
  test::TempDir dir;
  if (!test::writeBmp(dir.file("in.bmp"), w, h, bmpBits, pixels ? *pixels : testPixels(w, h, bmpBits / 8))) return out;
  if (!test::runJxrEncApp("-i " + dir.file("in.bmp") + " -o " + dir.file("out.jxr") + " " + args)) return out;
  const std::vector<uint8_t> file = test::readFile(dir.file("out.jxr"));
  std::unique_ptr<JxrContainer, ContainerDeleter> c(JxrContainer::create());
  if (!c || c->parse(file.data(), int32_t(file.size())) != 0 || c->ifdCount() < 1) return out;
  const uint32_t offset = c->imageOffset(0), count = c->imageByteCount(0);
  if (uint64_t(offset) + count > file.size()) return out;
  out.bytes.assign(file.begin() + offset, file.begin() + offset + count);
  out.file = file;
  out.format = c->pixelFormatIndex(0);
  out.width = c->imageWidth(0);
  out.height = c->imageHeight(0);
  out.separateAlpha = c->alphaOffset(0) != 0;
  return out;
}

struct ReferenceCase {
  const char* name;
  uint32_t w, h;
  int bmpBits;
  const char* args;
  uint32_t tileColumns, tileRows;
  bool frequency;
  uint32_t overlap;
  uint32_t internalFormat, components;
  bool alpha;
};

// Every expectation is what the encoder was told to do.
const ReferenceCase kReferenceCases[] = {
    {"grey_spatial_lossless", 40, 24, 24, "-c 2 -q 1 -f -l 0", 1, 1, false, 0, 0, 1, false},
    {"bgr_frequency", 48, 32, 24, "-c 0 -q 1 -d 3 -l 1", 1, 1, true, 1, 3, 3, false},
    {"bgr_420_lossy", 64, 48, 24, "-c 0 -q 40 -d 1 -l 2", 1, 1, true, 2, 1, 3, false},
    {"bgr_422_spatial", 48, 48, 24, "-c 0 -q 10 -d 2 -f -l 1", 1, 1, false, 1, 2, 3, false},
    // -U gives the tile rows first.
    {"tiled_2x3", 64, 64, 24, "-c 0 -q 1 -U 3 2 -f", 2, 3, false, 1, 3, 3, false},
    {"tiled_frequency", 64, 48, 24, "-c 2 -q 5 -U 2 2 -l 2", 2, 2, true, 2, 0, 1, false},
    {"bgra_alpha_plane", 32, 32, 32, "-c 22 -a 3 -q 1 -f", 1, 1, false, 1, 3, 3, true},
    // Planar alpha is a codestream of its own; the image's has no alpha plane.
    {"bgra_separate_alpha", 32, 32, 32, "-c 22 -a 2 -q 1 -f", 1, 1, false, 1, 3, 3, false},
};

class JxrDecoderReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(JxrDecoderReference, HeadersMatchTheEncoderSettings) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  const ReferenceCase& c = GetParam();
  const Codestream s = encodeWithReference(c.w, c.h, c.bmpBits, c.args);
  ASSERT_FALSE(s.bytes.empty());
  ASSERT_GE(s.format, 0);

  ImagePtr header = imageFor(s);
  ASSERT_EQ(header->decode(s.bytes.data(), int32_t(s.bytes.size()), 1), 0);
  EXPECT_EQ(header->width(), c.w);
  EXPECT_EQ(header->height(), c.h);
  EXPECT_EQ(header->paddedWidth(), (c.w + 15) / 16 * 16);
  EXPECT_EQ(header->tileColumns(), c.tileColumns);
  EXPECT_EQ(header->tileRows(), c.tileRows);
  uint32_t columnSum = 0;
  for (uint32_t i = 0; i < c.tileColumns; ++i) columnSum += header->tileColumnWidth(i);
  EXPECT_EQ(columnSum, header->paddedWidth() / 16);
  EXPECT_EQ((header->tilingFlags() & 0x40) != 0, c.frequency);
  EXPECT_EQ(header->tilingFlags() & 3u, c.overlap);
  EXPECT_EQ(header->hasAlphaPlane(), c.alpha ? 1u : 0u);
  // A second decode on the same object is refused.
  EXPECT_EQ(header->decode(s.bytes.data(), int32_t(s.bytes.size()), 1), kJxrMalformed);

  // The full decode reads the plane headers, the index table and the
  // profile bytes before the tiles.
  ImagePtr full = imageFor(s);
  const int32_t fullRc = full->decode(s.bytes.data(), int32_t(s.bytes.size()), 0);
  // A file of the reference encoder is valid: refusing it is a fault.
  EXPECT_EQ(fullRc, 0);
  EXPECT_EQ(full->internalColorFormat(), c.internalFormat);
  ASSERT_EQ(full->error(), 0);
  EXPECT_EQ(full->componentCount(), c.components);
  {
    if (c.alpha) {
      ASSERT_NE(full->alphaState(), nullptr);
      EXPECT_EQ(full->alphaState()->internalColorFormat(), 0);
    }
    const uint32_t tiles = c.tileColumns * c.tileRows;
    if (c.tileColumns * c.tileRows > 1 || c.frequency) {
      EXPECT_GE(full->indexEntryCount(), tiles);
    }
    for (uint32_t i = 0; i < full->indexEntryCount(); ++i) EXPECT_LT(full->indexEntry(i), s.bytes.size());
  }
}

#if QZ_HAVE_JXRGLUE
/// Pixels of a file as the reference decoder gives them, in the file's own
/// pixel format, rows of width x bytesPerPixel bytes.
struct ReferencePixels {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

bool decodeWithReference(const std::vector<uint8_t>& file, uint32_t bytesPerPixel, ReferencePixels* out) {
#if defined(__SANITIZE_ADDRESS__)
  // The reference keeps part of an alpha plane's decoder after its release.
  __lsan::ScopedDisabler referenceLeaks;
#endif
  test::TempDir dir;
  {
    std::FILE* f = std::fopen(dir.file("in.jxr").c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    std::fclose(f);
    if (!written) return false;
  }
  PKCodecFactory* factory = nullptr;
  PKImageDecode* decoder = nullptr;
  if (PKCreateCodecFactory(&factory, WMP_SDK_VERSION) < 0) return false;
  bool ok = factory->CreateDecoderFromFile(dir.file("in.jxr").c_str(), &decoder) >= 0;
  if (ok) {
    I32 w = 0, h = 0;
    decoder->GetSize(decoder, &w, &h);
    out->width = w;
    out->height = h;
    const uint32_t stride = uint32_t(w) * bytesPerPixel;
    // The library writes whole macroblock rows: room for the padding.
    out->pixels.assign(size_t(stride) * size_t((h + 15) / 16 * 16), 0);
    PKRect rect = {0, 0, w, h};
    ok = decoder->Copy(decoder, &rect, out->pixels.data(), stride) >= 0;
    out->pixels.resize(size_t(stride) * size_t(h));
    decoder->Release(&decoder);
  }
  factory->Release(&factory);
  return ok;
}

TEST(JxrDecoder, ReferenceDecodesLosslessFilesToTheirInput) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  // 24-bit BGR kept losslessly through every overlap mode, both orders and tiling.
  for (const char* args : {"-c 0 -q 1 -l 0 -f", "-c 0 -q 1 -l 1", "-c 0 -q 1 -l 2 -U 2 2", "-c 0 -q 1 -d 3 -f -l 1"}) {
    const uint32_t w = 48, h = 40;
    const Codestream s = encodeWithReference(w, h, 24, args);
    ASSERT_FALSE(s.file.empty()) << args;
    ReferencePixels ref;
    ASSERT_TRUE(decodeWithReference(s.file, 3, &ref)) << args;
    ASSERT_EQ(ref.width, int32_t(w));
    ASSERT_EQ(ref.height, int32_t(h));
    EXPECT_EQ(ref.pixels, testPixels(w, h, 3)) << args;
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Files, JxrDecoderReference, ::testing::ValuesIn(kReferenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JxrDecoder, TruncatedAndCorruptedFilesStayInBounds) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  const Codestream s = encodeWithReference(48, 32, 24, "-c 0 -q 1 -U 2 2 -f");
  ASSERT_FALSE(s.bytes.empty());
  // Every prefix, in a buffer of exactly that size (ASan sees any overread).
  for (size_t n = 0; n <= s.bytes.size(); ++n) {
    std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + n);
    ImagePtr image = imageFor(s);
    const int32_t rc = image->decode(cut.empty() ? nullptr : cut.data(), int32_t(n), 0);
    EXPECT_LE(rc, 0);
    if (n < 8) {
      EXPECT_TRUE(rc == kJxrBadSignature || rc == kJxrMalformed) << n;
    }
  }
  std::mt19937 rng(11);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> bad = s.bytes;
    const size_t at = rng() % std::min<size_t>(bad.size(), 64);
    bad[at] = uint8_t(rng());
    ImagePtr image = imageFor(s);
    EXPECT_LE(image->decode(bad.data(), int32_t(bad.size()), 0), 0);
  }
}

// ---- Hand-made codestreams ------------------------------------------------------

struct HeaderSpec {
  uint8_t tiling = 0x00;  ///< tiling flags byte
  uint8_t flags = 0x80;   ///< header flags byte
  uint8_t output = 0x01;  ///< OUTPUT_CLR_FMT 0 (YONLY), OUTPUT_BITDEPTH 1 (8 bits)
  uint32_t width = 16, height = 16;
  std::vector<uint32_t> columnWidths, rowHeights;  ///< all but the last
  uint32_t columns = 1, rows = 1;
};

/// The image header as the writer produces it, then `tail` bytes.
std::vector<uint8_t> codestream(const HeaderSpec& h, const std::vector<uint8_t>& tail = {}) {
  JxrBitWriter w;
  for (char ch : std::string("WMPHOTO")) w.putBits(uint8_t(ch), 8);
  w.putBits(0, 8);
  w.putBits(1, 4);
  w.putBits(0, 1);
  w.putBits(1, 3);
  w.putBits(h.tiling, 8);
  w.putBits(h.flags, 8);
  w.putBits(h.output, 8);
  const bool shortHeader = h.flags & 0x80;
  w.putBits(h.width - 1, shortHeader ? 16 : 32);
  w.putBits(h.height - 1, shortHeader ? 16 : 32);
  if (h.tiling & 0x80) {
    w.putBits(h.columns - 1, 12);
    w.putBits(h.rows - 1, 12);
    for (uint32_t v : h.columnWidths) w.putBits(v, shortHeader ? 8 : 16);
    for (uint32_t v : h.rowHeights) w.putBits(v, shortHeader ? 8 : 16);
  }
  w.flushAligned();
  std::vector<uint8_t> out(w.bytes(), w.bytes() + w.size());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

ImagePtr greyImage(uint32_t width, uint32_t height) {
  ImagePtr image(JxrImage::create());
  image->setContainerInfo(formatRow("8bppGray"), width, height, 0, 0, 0, 0);
  return image;
}

TEST(JxrDecoder, WindowPadsToMacroblocks) {
  HeaderSpec h;
  h.width = 100;
  h.height = 60;
  const auto bytes = codestream(h);
  ImagePtr image = greyImage(100, 60);
  ASSERT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 1), 0);
  EXPECT_EQ(image->paddedWidth(), 112u);
  EXPECT_EQ(image->paddedHeight(), 64u);
  EXPECT_EQ(image->marginRight(), 12);
  EXPECT_EQ(image->marginBottom(), 4);
  EXPECT_EQ(image->tileColumnWidth(0), 7u);
}

TEST(JxrDecoder, HeaderChecks) {
  {  // Wrong signature: -2, not latched.
    auto bytes = codestream(HeaderSpec{});
    bytes[1] = 'X';
    ImagePtr image = greyImage(16, 16);
    EXPECT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 1), kJxrBadSignature);
    EXPECT_EQ(image->error(), 0);
  }
  {  // Size other than the container's.
    const auto bytes = codestream(HeaderSpec{});
    ImagePtr image = greyImage(32, 16);
    EXPECT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 1), kJxrMalformed);
  }
  {  // The second one-bit depth counts as the first.
    HeaderSpec h;
    h.output = 0x0F;
    const auto bytes = codestream(h);
    ImagePtr image(JxrImage::create());
    image->setContainerInfo(formatRow("BlackWhite"), 16, 16, 0, 0, 0, 0);
    EXPECT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 1), 0);
  }
  {  // Listed tile widths beyond the image leave a negative last one.
    HeaderSpec h;
    h.tiling = 0x80;
    h.width = 64;
    h.columns = 2;
    h.columnWidths = {9};
    const auto bytes = codestream(h);
    ImagePtr image = greyImage(64, 16);
    EXPECT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 1), kJxrMalformed);
  }
}

TEST(JxrDecoder, LyingSizesAllocateNothingHuge) {
  {  // 65535 x 65535 pixels in a few bytes: refused before any buffer.
    HeaderSpec h;
    h.width = h.height = 65535;
    const auto bytes = codestream(h, std::vector<uint8_t>(8, 0));
    ImagePtr image = greyImage(65535, 65535);
    EXPECT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 0), kJxrDataEnded);
  }
  {  // Long header with a 2^31 pixel width.
    HeaderSpec h;
    h.flags = 0x00;
    h.width = 0x80000000u;
    const auto bytes = codestream(h, std::vector<uint8_t>(8, 0));
    ImagePtr image = greyImage(0x80000000u, 16);
    EXPECT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 0), kJxrDataEnded);
  }
  {  // 4096 x 4096 tiles announce an index table far longer than the data.
    HeaderSpec h;
    h.tiling = 0x80 | 0x04;
    h.width = h.height = 4096 * 16;
    h.columns = h.rows = 4096;
    h.columnWidths.assign(4095, 1);
    h.rowHeights.assign(4095, 1);
    // Plane header: YONLY, scaled, all bands; uniform quantisers of 1.
    const std::vector<uint8_t> plane = {0x10, 0x80 | 0x01, 0x01 << 5, 0x01};
    std::vector<uint8_t> tail = plane;
    tail.resize(tail.size() + 300000, 0);
    tail[plane.size() + 1] = 1;  // index start code 0x0001
    const auto bytes = codestream(h, tail);
    ImagePtr image = greyImage(4096 * 16, 4096 * 16);
    const int32_t rc = image->decode(bytes.data(), int32_t(bytes.size()), 0);
    EXPECT_LT(rc, 0);
    EXPECT_NE(rc, kJxrNoMemory);
  }
}

TEST(JxrDecoder, HugeSubsequentBytesDoNotStall) {
  // One 16 x 16 grey macroblock, spatial, no index table; SUBSEQUENT_BYTES
  // of 2^63 would take forever to skip byte by byte.
  HeaderSpec h;
  std::vector<uint8_t> tail = {0x10, 0x80 | 0x01, 0x01 << 5, 0x01};
  // Plane: YONLY(0) scaled(1) bands 0 -> 0x10; DC uniform flag, mode
  // absent for one component, byte 1: packed below as plain bits.
  JxrBitWriter w;
  w.putBits(0, 3);
  w.putBits(1, 1);
  w.putBits(0, 4);
  w.putBits(1, 1);  // DC uniform
  w.putBits(1, 8);
  w.putBits(0, 1);
  w.putBits(1, 1);  // LP uniform
  w.putBits(1, 8);
  w.putBits(0, 1);
  w.putBits(1, 1);  // HP uniform
  w.putBits(1, 8);
  w.flushAligned();
  w.putBits(252, 8);  // VLW_ESC with 64 bits
  w.putBits(0x7FFFFFFF, 32);
  w.putBits(0xFFFFFFFF, 32);
  w.putBits(0, 32);   // PROFILE_LEVEL_INFO: profile 0 ... last flag 0
  w.putBits(0, 32);
  w.flushAligned();
  tail.assign(w.bytes(), w.bytes() + w.size());
  tail.resize(tail.size() + 64, 0);
  const auto bytes = codestream(h, tail);
  ImagePtr image = greyImage(16, 16);
  // A skip byte by byte would not end in centuries: the run's timeout is the check, not a clock.
  const int32_t rc = image->decode(bytes.data(), int32_t(bytes.size()), 0);
  EXPECT_LT(rc, 0);
  EXPECT_EQ(image->internalColorFormat(), 0);
  EXPECT_EQ(image->dcQuantizer(0), 1);
  EXPECT_EQ(image->lpQuantizer(0, 0), 1);
}

TEST(JxrDecoder, FrequencyOrderNeedsTheIndexTable) {
  HeaderSpec h;
  h.tiling = 0x40;  // frequency order, no index table
  JxrBitWriter w;
  w.putBits(0, 3);  // YONLY
  w.putBits(1, 1);
  w.putBits(0, 4);  // all bands
  for (int band = 0; band < 3; ++band) {
    if (band > 0) w.putBits(0, 1);
    w.putBits(1, 1);
    w.putBits(1, 8);
  }
  w.flushAligned();
  w.putBits(0, 16);  // SUBSEQUENT_BYTES 0
  std::vector<uint8_t> tail(w.bytes(), w.bytes() + w.size());
  tail.resize(tail.size() + 16, 0);
  const auto bytes = codestream(h, tail);
  ImagePtr image = greyImage(16, 16);
  EXPECT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 0), kJxrOutOfRange);
  EXPECT_EQ(image->profile(), 111) << "no profile records";
  EXPECT_EQ(image->level(), 255);
}

TEST(JxrDecoder, PlaneHeaders) {
  auto planeFrom = [](uint32_t depth, const std::vector<std::pair<uint32_t, int>>& fields, int32_t* rc) {
    JxrBitWriter w;
    for (const auto& [value, bits] : fields) w.putBits(value, bits);
    w.flushAligned();
    std::vector<uint8_t> bytes(w.bytes(), w.bytes() + w.size());
    ImagePtr image(JxrImage::create());
    image->setOutputBitDepth(depth);
    JxrBitReader r(bytes.data(), int32_t(bytes.size()));
    *rc = readPlaneHeader(*image, r, false);
    return image;
  };
  int32_t rc;
  // YUVK in SEPARATE mode: the chroma byte serves components 1 to 3.
  ImagePtr yuvk = planeFrom(1, {{4, 3}, {1, 1}, {3, 4}, {1, 1}, {1, 2}, {10, 8}, {20, 8}}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(yuvk->componentCount(), 4u);
  EXPECT_EQ(yuvk->dcQuantizer(0), 10);
  for (int c = 1; c < 4; ++c) EXPECT_EQ(yuvk->dcQuantizer(c), 20);
  EXPECT_EQ(yuvk->componentMode(0), 1);
  // Sixteen components are refused and leave the count at 0.
  ImagePtr many = planeFrom(1, {{6, 3}, {1, 1}, {3, 4}, {15, 4}, {0, 12}}, &rc);
  EXPECT_EQ(rc, kJxrMalformed);
  EXPECT_EQ(many->error(), kJxrMalformed);
  // One component: no mode bits before the byte; two lowpass... none here.
  ImagePtr grey = planeFrom(1, {{0, 3}, {1, 1}, {0, 4}, {1, 1}, {7, 8}, {0, 1}, {1, 1}, {9, 8}, {0, 1}, {0, 1}}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(grey->dcQuantizer(0), 7);
  EXPECT_EQ(grey->lpQuantizer(0, 0), 9);
  EXPECT_EQ(grey->lowpassQuantizerCount(), 1u);
  // Mode 3 reads nothing and keeps the set.
  ImagePtr kept = planeFrom(1, {{3, 3}, {1, 1}, {3, 4}, {0, 8}, {1, 1}, {3, 2}, {0xFF, 8}}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(kept->dcQuantizer(0), 0);
  // Float output carries MANTISSA and EXPBIAS; depth 5 is refused.
  ImagePtr floats = planeFrom(7, {{0, 3}, {1, 1}, {3, 4}, {10, 8}, {127, 8}, {0, 1}}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(floats->mantissa(), 10);
  EXPECT_EQ(floats->expBias(), 127);
  planeFrom(5, {{0, 3}, {1, 1}, {3, 4}}, &rc);
  EXPECT_EQ(rc, kJxrMalformed);
  // Formats 5 and 7 do not exist; an alpha plane must be YONLY.
  planeFrom(1, {{5, 3}, {1, 1}, {3, 4}}, &rc);
  EXPECT_EQ(rc, kJxrMalformed);
}

TEST(JxrDecoder, FixedFieldReaders) {
  const uint8_t data[] = {0x12, 0x34, 0xFB, 0, 0, 1, 0, 0xFE, 0x01};
  JxrBitReader r(data, sizeof data);
  EXPECT_EQ(readVlwEsc(r), 0x1234);
  EXPECT_EQ(readVlwEsc(r), 0x100);
  EXPECT_EQ(readVlwEsc(r), 0);
  // Quantiser index: a set flag, then 2 bits for four sets.
  const uint8_t qp[] = {0xC0, 0x00};
  JxrBitReader q(qp, sizeof qp);
  EXPECT_EQ(readQpIndex(q, 4), 3u);  // 1, then 10 -> 2 + 1
  EXPECT_EQ(readQpIndex(q, 2), 0u);
  const uint8_t qp2[] = {0xA0};
  JxrBitReader q2(qp2, sizeof qp2);
  EXPECT_EQ(readQpIndex(q2, 2), 1u);  // 1, then 0 -> 1
}

// ---- Output formatting -------------------------------------------------------------

TEST(JxrOutput, IntegerDepths) {
  const JxrFormatParams scaled8 = jxrFormatParams(true, 1, 0);
  EXPECT_EQ(formatIntegerSample(-1024, scaled8), 0);
  EXPECT_EQ(formatIntegerSample(1020, scaled8), 255);
  EXPECT_EQ(formatIntegerSample(-2000, scaled8), 0);
  EXPECT_EQ(formatIntegerSample(5000, scaled8), 255);
  const JxrFormatParams plain8 = jxrFormatParams(false, 1, 0);
  EXPECT_EQ(formatIntegerSample(0, plain8), 128);
  EXPECT_EQ(formatIntegerSample(-128, plain8), 0);
  const JxrFormatParams plain16 = jxrFormatParams(false, 2, 2);
  EXPECT_EQ(formatIntegerSample(1, plain16), (1 + (32768 >> 2)) << 2);
  const JxrFormatParams signed16 = jxrFormatParams(false, 3, 0);
  EXPECT_EQ(formatIntegerSample(-40000, signed16), -32768);
  const JxrFormatParams bits32 = jxrFormatParams(false, 6, 0);
  EXPECT_EQ(formatIntegerSample(INT32_MAX, bits32), INT32_MAX);
  EXPECT_EQ(formatIntegerSample(INT32_MIN, jxrFormatParams(true, 6, 0)), INT32_MIN >> 3);
  // A shift from a hostile header saturates instead of overflowing.
  EXPECT_EQ(formatIntegerSample(5, jxrFormatParams(false, 6, 200)), INT32_MAX);
  EXPECT_EQ(formatIntegerSample(0, jxrFormatParams(false, 1, 40)), 0);
  EXPECT_EQ(formatIntegerSample(0, jxrFormatParams(false, 1, 0), 1), 64) << "CMYK halves the offset";
  EXPECT_EQ(formatIntegerSample(0, jxrFormatParams(false, 1, 0), -1), 0);
  EXPECT_EQ(formatIntegerSample(1, jxrFormatParams(false, 15, 0)), 1);
  EXPECT_FALSE(jxrIntegerDepth(10));
  EXPECT_TRUE(jxrIntegerDepth(9));
}

TEST(JxrOutput, MacroblockFormattingAgreesWithTheSampleForm) {
  // Every integer depth, scaled or not, with and without SHIFT_BITS and the
  // CMYK offsets, on samples around each bound of the fast form and at the
  // ends of the 32-bit range.
  std::mt19937 rng(31);
  int32_t in[256];
  const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -(1 << 24) - 1, -(1 << 24), -(1 << 24) + 1, -(1 << 20) - 9,
                           -70000, -32768, -129, -1, 0, 1, 127, 255, 32767, 65536, (1 << 20) + 9, (1 << 24) - 1,
                           1 << 24, (1 << 24) + 1, INT32_MAX - 1, INT32_MAX};
  for (int i = 0; i < 256; ++i) {
    const int kind = i % 3;
    in[i] = i < int(std::size(edges)) ? edges[i] : kind == 0 ? int32_t(rng()) : int32_t(rng() % 140000) - 70000;
  }
  for (uint32_t depth = 0; depth < 16; ++depth) {
    if (!jxrIntegerDepth(depth)) continue;
    for (const bool scaled : {false, true})
      for (const uint32_t shiftBits : {0u, 1u, 3u, 40u})
        for (const int cmyk : {0, 1, -1})
          for (const uint32_t stride : {1u, 3u}) {
            const JxrIntegerFormat f = jxrIntegerFormat(jxrFormatParams(scaled, depth, shiftBits), cmyk);
            std::vector<int32_t> out(256 * stride, 12345);
            jxrFormatSamples(f, in, out.data(), stride);
            for (int i = 0; i < 256; ++i)
              ASSERT_EQ(out[stride * i], f(in[i])) << "depth " << depth << " scaled " << scaled << " shift bits "
                                                   << shiftBits << " cmyk " << cmyk << " sample " << in[i];
          }
  }
}

TEST(JxrOutput, PackedAndFloatDepths) {
  const int32_t zero[3] = {0, 0, 0};
  int32_t out[4];
  format565(zero, jxrFormatParams(false, 10, 0), out);
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(out[1], 32);
  EXPECT_EQ(out[2], 16);
  EXPECT_EQ(formatHalf(-5, jxrFormatParams(false, 4, 0)), 0x8005);
  EXPECT_EQ(formatHalf(1 << 20, jxrFormatParams(false, 4, 0)), 0x7FFF);
  const int32_t rgb[3] = {300, 10, 0};
  formatRgbe(rgb, jxrFormatParams(false, 1, 0), out);
  EXPECT_EQ(out[3], 2);
  EXPECT_EQ(out[0], 128 + 300 % 128);
  EXPECT_EQ(out[1], (2 * 10 + 1) >> 2);
  EXPECT_EQ(out[2], 0);
  // Floats: header values from a file never shift out of range.
  const JxrFormatParams plainFloat = jxrFormatParams(false, 7, 0);
  EXPECT_EQ(formatFloatSample(123, plainFloat, 10, 128), 0) << "an exponent bias of 128 or more gives 0";
  EXPECT_EQ(formatFloatSample(0, plainFloat, 10, 0), 0);
  EXPECT_EQ(formatFloatSample(-1, plainFloat, 255, 0), int32_t(0x80000000u)) << "too small: signed zero";
  EXPECT_EQ(uint32_t(formatFloatSample(INT32_MAX, plainFloat, 0, 0)), 0x7F800000u) << "too large: infinity";
}

TEST(JxrOutput, ChromaInterpolation) {
  const int32_t v[10] = {5, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  int32_t out[16];
  interpolateChromaLine(v, 0, out);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(out[2 * k], v[k + 1]) << "centring 0 keeps even samples";
  EXPECT_EQ(out[1], (4 * 10 + 4 * 20 + 4) >> 3);
  interpolateChromaLine(v, 1, out);
  EXPECT_EQ(out[0], (5 + 7 * 10 + 4) >> 3);
  EXPECT_EQ(out[1], (5 * 10 + 3 * 20 + 4) >> 3);
  interpolateChromaLine(v, 4, out);
  EXPECT_EQ(out[15], 80);
  const int32_t negative[10] = {-9, -9, -9, -9, -9, -9, -9, -9, -9, -9};
  interpolateChromaLine(negative, 2, out);
  for (int32_t x : out) EXPECT_EQ(x, -9) << "shifts are arithmetic";
  int32_t huge[10];
  std::fill(huge, huge + 10, INT32_MAX - 8);
  interpolateChromaLine(huge, 3, out);
  for (int32_t x : out) EXPECT_EQ(x, INT32_MAX - 8) << "no overflow on large samples";
}

TEST(JxrOutput, ChromaColumnsAndLinesAgreeWithAPlainInterpolation) {
  // Plain 64-bit form: centring c (0-4, others as 0) weighs an even sample
  // c : 8 - c between its left neighbour and itself, an odd one 4 + c : 4 - c
  // between itself and its right neighbour.
  auto plain = [](const int32_t* v, int stride, uint32_t centring, int32_t* out, int outStride) {
    const int64_t c = centring <= 4 ? centring : 0;
    for (int k = 0; k < 8; ++k) {
      const int64_t left = v[stride * k], here = v[stride * (k + 1)], right = v[stride * (k + 2)];
      out[outStride * 2 * k] = int32_t((c * left + (8 - c) * here + 4) >> 3);
      out[outStride * (2 * k + 1)] = int32_t(((4 + c) * here + (4 - c) * right + 4) >> 3);
    }
  };
  // Sample ranges: small, right at the edge of the 32-bit form, and wide.
  struct Range {
    int64_t low, span;
  };
  const Range ranges[] = {{-300, 600}, {-(int64_t(1) << 27), int64_t(1) << 28}, {INT32_MIN, int64_t(1) << 32}};
  std::mt19937 rng(31);
  for (const Range& range : ranges) {
    for (uint32_t centring = 0; centring < 8; ++centring) {
      int32_t window[100], columns[160], expected[160];
      for (int32_t& x : window) x = int32_t(range.low + int64_t(rng() % uint64_t(range.span)));
      interpolateChromaColumns(window, centring, columns);
      for (int x = 0; x < 10; ++x) plain(window + x, 10, centring, expected + x, 10);
      for (int i = 0; i < 160; ++i)
        ASSERT_EQ(columns[i], expected[i]) << "centring " << centring << " from " << range.low << " at " << i;
      for (int y = 0; y < 10; ++y) {
        int32_t line[16], lineExpected[16];
        interpolateChromaLine(window + 10 * y, centring, line);
        plain(window + 10 * y, 1, centring, lineExpected, 1);
        for (int i = 0; i < 16; ++i)
          ASSERT_EQ(line[i], lineExpected[i]) << "centring " << centring << " from " << range.low << " row " << y;
      }
    }
  }
}

TEST(JxrOutput, Flexbits) {
  const uint8_t data[] = {0xFF, 0xFF, 0xFF, 0xFF};
  {
    JxrBitReader r(data, sizeof data);
    int32_t block[15] = {};
    decodeBlockFlexbits(r, block, 2, 2);
    EXPECT_EQ(r.position(), 0) << "trim at the model bits reads nothing";
  }
  {
    // One bit each: coefficient 3 (first in order) is zero and gets 1, then
    // the sign bit 0 -> +2 with trim 1.
    const uint8_t bits[] = {0b10000000, 0, 0, 0};
    JxrBitReader r(bits, sizeof bits);
    int32_t block[15] = {};
    block[7] = -4;
    block[11] = 6;
    decodeBlockFlexbits(r, block, 1, 2);
    EXPECT_EQ(block[3], 2);
    EXPECT_EQ(block[7], -4);
    EXPECT_EQ(block[11], 6);
  }
  {
    JxrBitReader r(data, sizeof data);
    int32_t block[15] = {};
    block[3] = 8;
    block[7] = -8;
    decodeBlockFlexbits(r, block, 0, 1);
    EXPECT_EQ(block[3], 9);
    EXPECT_EQ(block[7], -9);
    EXPECT_EQ(block[11], -1) << "a refined zero takes the sign from the next bit";
  }
}


// ---- Macroblock decoding without code tables -------------------------------------------

std::vector<uint8_t> finished(JxrBitWriter& w) {
  w.flushAligned();
  return std::vector<uint8_t>(w.bytes(), w.bytes() + w.size());
}

TEST(JxrMacroblock, RefinementReadsWhatTheEncoderWrote) {
  const int32_t values[] = {0, 1, -1, 2, -3, 5, -5, 17, -64, 255, -256, 1000, -77, 4095};
  for (uint32_t bits : {0u, 1u, 3u, 7u, 12u}) {
    JxrBitWriter w;
    int32_t high[std::size(values)];
    splitByModelBits(values, int(std::size(values)), bits, high);
    for (int32_t v : values) writeRefinementBits(w, v, bits);
    w.putBits(0xA5, 8);
    const std::vector<uint8_t> bytes = finished(w);
    JxrBitReader r(bytes.data(), int32_t(bytes.size()));
    for (size_t i = 0; i < std::size(values); ++i)
      EXPECT_EQ(refineWithModelBits(r, high[i], bits), values[i]) << "bits " << bits << " value " << values[i];
    EXPECT_EQ(r.readBits(8), 0xA5u) << "bits " << bits;
  }
}

TEST(JxrMacroblock, FlexbitsReadWhatTheEncoderWrote) {
  std::mt19937 rng(5);
  struct Case {
    uint32_t bits, trim;
  };
  for (const Case& k : {Case{0, 0}, Case{3, 0}, Case{3, 1}, Case{4, 4}, Case{5, 7}, Case{6, 2}, Case{9, 0}, Case{15, 0},
                        Case{15, 5}}) {
    int32_t block[15], coded[15], expected[15];
    for (int i = 0; i < 15; ++i) {
      block[i] = int32_t(rng() % 200) - 100;
      if (rng() % 4 == 0) block[i] = 0;
    }
    splitByModelBits(block, 15, k.bits, coded);
    for (int i = 0; i < 15; ++i) {
      coded[i] = coded[i] * (1 << k.bits);  // what the highpass band leaves
      const int32_t m = std::abs(block[i]);
      const int32_t kept = k.trim >= k.bits ? (m >> k.bits) << k.bits : (m >> k.trim) << k.trim;
      expected[i] = block[i] < 0 ? -kept : kept;
    }
    JxrBitWriter w;
    writeFlexbits(w, block, k.bits, k.trim);
    w.putBits(0x5A, 8);
    const std::vector<uint8_t> bytes = finished(w);
    JxrBitReader r(bytes.data(), int32_t(bytes.size()));
    decodeBlockFlexbits(r, coded, k.trim, k.bits);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(coded[i], expected[i]) << k.bits << "/" << k.trim << " at " << i;
    EXPECT_EQ(r.readBits(8), 0x5Au) << k.bits << "/" << k.trim;
  }
}

TEST(JxrMacroblock, PlacementMovesTheScanAsTheEncodersWalk) {
  std::mt19937 rng(9);
  JxrAdaptiveState enc{}, dec{};
  resetHighpassScans(enc);
  resetHighpassScans(dec);
  for (int round = 0; round < 300; ++round) {
    int32_t block[15] = {};
    const int density = 1 + round % 5;
    for (int i = 0; i < 15; ++i)
      if (int(rng() % 6) < density) block[i] = int32_t(rng() % 9) - 4;
    JxrRunLevel pairs[16];
    const int count = jxrScanRunLevels(enc.highpassVertical, block, pairs);
    JxrDecodedRunLevel decoded[16];
    for (int i = 0; i < count; ++i) decoded[i] = {pairs[i].run, pairs[i].level};
    int32_t placed[15] = {};
    ASSERT_EQ(placeRunLevels(dec.highpassVertical, decoded, count, placed, kJxrOutOfRange), 0);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(placed[i], block[i]) << "round " << round;
    ASSERT_EQ(std::memcmp(&enc.highpassVertical, &dec.highpassVertical, sizeof(JxrScanOrder)), 0) << round;
  }
  // Runs that leave the block, or lie about their length, are refused.
  resetLowpassScan(dec);
  int32_t placed[15] = {};
  const JxrDecodedRunLevel past[] = {{14, 1}, {0, 2}};
  EXPECT_EQ(placeRunLevels(dec.lowpassScan, past, 2, placed, kJxrOutOfRange), kJxrOutOfRange);
  const JxrDecodedRunLevel negative[] = {{-3, 1}};
  EXPECT_EQ(placeRunLevels(dec.lowpassScan, negative, 1, placed, kJxrMalformed), kJxrMalformed);
  const JxrDecodedRunLevel huge[] = {{INT32_MAX, 1}};
  EXPECT_EQ(placeRunLevels(dec.lowpassScan, huge, 1, placed, kJxrOutOfRange), kJxrOutOfRange);
}

// Fills `values` with draws from [low, low + span) and `copy` with the same,
// for the round trips that undo a transform in place.
template <size_t N>
void randomValuesAndCopy(std::mt19937& rng, uint32_t span, int32_t low, int32_t (&values)[N], int32_t (&copy)[N]) {
  for (int32_t& v : values) v = int32_t(rng() % span) + low;
  std::memcpy(copy, values, sizeof values);
}

TEST(JxrMacroblock, HighpassPredictionUndoesTheEncoders) {
  std::mt19937 rng(3);
  for (int mode = 0; mode < 3; ++mode) {
    int32_t record[256], predicted[256];
    randomValuesAndCopy(rng, 2001, -1000, record, predicted);
    jxrPredictHighpass(predicted, mode);
    if (mode != 2) {
      EXPECT_NE(std::memcmp(predicted, record, sizeof record), 0);
    }
    predictHighpassBlocks(predicted, 4, 4, mode);
    EXPECT_EQ(std::memcmp(predicted, record, sizeof record), 0) << "mode " << mode;
  }
}

// Damaged data give coefficients anywhere in the 32-bit range: the sums wrap
// modulo 2^32, as a plain running sum in unsigned arithmetic gives them.
TEST(JxrMacroblock, HighpassPredictionWrapsOnExtremeValues) {
  std::mt19937 rng(5);
  const int32_t edges[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, -1, 1};
  for (int mode = 0; mode < 2; ++mode) {
    int32_t record[256], expected[256];
    for (int i = 0; i < 256; ++i) record[i] = i % 3 == 0 ? edges[rng() % 6] : int32_t(rng());
    std::memcpy(expected, record, sizeof record);
    const int positions[2][3] = {{4, 8, 12}, {1, 2, 3}};
    for (int b = 0; b < 16; ++b) {
      const int from = mode == 0 ? (b % 4 == 0 ? -1 : b - 1) : (b < 4 ? -1 : b - 4);
      if (from < 0) continue;
      for (int p : positions[mode]) {
        int32_t& v = expected[16 + 15 * b + p - 1];
        v = int32_t(uint32_t(v) + uint32_t(expected[16 + 15 * from + p - 1]));
      }
    }
    predictHighpassBlocks(record, 4, 4, mode);
    EXPECT_EQ(std::memcmp(record, expected, sizeof record), 0) << "mode " << mode;
  }
}

struct PlaneForBands {
  ImagePtr image;
  std::vector<int32_t> storage;
  JxrMacroblockCoefficients mb{};
};

// A one-tile plane of `columns` macroblocks for the band drivers.
PlaneForBands bandPlane(uint32_t format, uint32_t components, uint32_t columns) {
  PlaneForBands p;
  uint8_t window[5] = {};
  p.image.reset(JxrImage::createForEncoding(16 * columns, 16, window));
  p.image->setInternalColorFormat(format, components);
  p.image->setTileColumns(1);
  p.image->setTileRows(1);
  p.storage.assign(256 * 16, 0);
  for (int c = 0; c < 16; ++c) {
    p.mb.values[c] = &p.storage[256 * size_t(c)];
    p.mb.leftPattern[c] = p.mb.topPattern[c] = -1;
  }
  return p;
}

TEST(JxrMacroblock, DcBandWithoutLevelsReadsModelBitsAndSign) {
  PlaneForBands p = bandPlane(0, 1, 2);
  ASSERT_EQ(p.image->error(), 0);
  JxrBitWriter w;
  w.putBit(0);          // no level
  w.putBits(5, 8);      // eight model bits at the tile start
  w.putBit(1);          // negative
  w.putBit(0);          // second macroblock: no level
  w.putBits(3, 7);      // one bit fewer after a macroblock without levels
  w.putBit(0);
  w.putBit(0);          // third: no level, all bits zero, so no sign
  w.putBits(0, 6);
  w.putBits(0xC3, 8);
  const std::vector<uint8_t> bytes = finished(w);
  JxrBitReader r(bytes.data(), int32_t(bytes.size()));
  ASSERT_EQ(decodeMacroblockDc(*p.image, r, {0, 0, 0, 0}, p.mb), 0);
  EXPECT_EQ(p.mb.values[0][0], -5);
  EXPECT_EQ(p.image->adaptive().model[kJxrBandDc].bits[0], 7u);
  ASSERT_EQ(decodeMacroblockDc(*p.image, r, {0, 0, 1, 0}, p.mb), 0);
  EXPECT_EQ(p.mb.values[0][0], 3);
  ASSERT_EQ(decodeMacroblockDc(*p.image, r, {0, 0, 0, 1}, p.mb), 0);
  EXPECT_EQ(p.mb.values[0][0], 0);
  EXPECT_EQ(r.readBits(8), 0xC3u);
}

TEST(JxrMacroblock, LowpassRefinementFollowsTheFixedOrder) {
  PlaneForBands p = bandPlane(0, 1, 1);
  static constexpr int kOrder[15] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  int32_t expected[16] = {};
  for (int i = 1; i < 16; ++i) expected[i] = (i % 3 == 0 ? -1 : 1) * ((i * 7) % 16);
  JxrBitWriter w;
  w.putBit(0);  // no coded coefficients: only the four model bits
  for (int position : kOrder) writeRefinementBits(w, expected[position], 4);
  w.putBits(0x3C, 8);
  const std::vector<uint8_t> bytes = finished(w);
  JxrBitReader r(bytes.data(), int32_t(bytes.size()));
  ASSERT_EQ(decodeMacroblockLowpass(*p.image, r, {0, 0, 0, 0}, p.mb), 0);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(p.mb.values[0][i], expected[i]) << i;
  EXPECT_EQ(r.readBits(8), 0x3Cu);
}

TEST(JxrMacroblock, HighpassWithoutPatternReadsNothingAndStoresItsMode) {
  PlaneForBands p = bandPlane(0, 1, 1);
  p.mb.values[0][4] = 40;  // first column outweighs the first row: from the left
  p.mb.pattern[0] = 0;
  for (int i = 16; i < 256; ++i) p.mb.values[0][i] = 9;
  const uint8_t bytes[] = {0x96};
  JxrBitReader r(bytes, 1);
  ASSERT_EQ(decodeMacroblockHighpass(*p.image, r, {0, 0, 0, 0}, p.mb, true, 0), 0);
  EXPECT_EQ(p.mb.highpassMode, 0);
  EXPECT_EQ(p.mb.highpassModelBits[0], 0u);
  for (int i = 16; i < 256; ++i) ASSERT_EQ(p.mb.values[0][i], 0) << i;
  EXPECT_EQ(r.readBits(8), 0x96u);
  EXPECT_EQ(decodeMacroblockFlexbits(*p.image, r, p.mb), 0);
}

TEST(JxrMacroblock, SubsampledPlanesPredictHighpassFromTheFirstComponent) {
  PlaneForBands p = bandPlane(1, 3, 1);
  EXPECT_EQ(predictHighpass(*p.image, p.mb, 1, 0), kJxrMalformed);
}

// ---- Reconstruction against the encoder's forward pipeline -----------------------------

struct SourcePixels {
  uint32_t w, h, n;
  std::vector<int32_t> values;
};

int fetchSource(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  const auto* src = static_cast<const SourcePixels*>(image->userData());
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t px = 16 * column + x, py = 16 * row + y;
      for (uint32_t c = 0; c < src->n; ++c)
        samples[src->n * (16 * y + x) + c] =
            px < src->w && py < src->h ? src->values[src->n * (size_t(py) * src->w + px) + c] : 0;
    }
  return 0;
}

struct RoundTripCase {
  const char* name;
  uint32_t w, h;
  uint32_t internal, external, components;
  bool alpha;
};

class JxrReconstructRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Restores one plane's rows from the encoder's coded macroblocks and checks
// every pixel inside the image against the source.
struct PlaneRestorer {
  uint32_t n, first, columns, internal;
  bool rgb;
  std::vector<int32_t> previous, current;  // restored DC and lowpass, 16 per component and column
  int32_t steps[16][3];

  void row(uint32_t r, std::vector<JxrCodedMacroblock>& mbs, const SourcePixels& src, uint32_t values) {
    current.assign(previous.size(), 0);
    for (uint32_t col = 0; col < columns; ++col) {
      JxrCodedMacroblock& mb = mbs[col];
      int32_t* records[16];
      JxrPredictorNeighbours nb[16];
      JxrMacroblockCoefficients coefficients{};
      for (uint32_t c = 0; c < n; ++c) {
        records[c] = coefficients.values[c] = mb.components[c].values;
        nb[c].left = col > 0 ? &current[(size_t(col - 1) * n + c) * 16] : nullptr;
        nb[c].top = r > 0 ? &previous[(size_t(col) * n + c) * 16] : nullptr;
        nb[c].topLeft = r > 0 && col > 0 ? &previous[(size_t(col - 1) * n + c) * 16] : nullptr;
      }
      ASSERT_EQ(jxrRestoreDcLowpass(records, nb, internal, n, true, true), mb.dcMode) << r << "," << col;
      ASSERT_EQ(chooseHighpassMode(coefficients, internal, n), mb.highpassMode) << r << "," << col;
      std::vector<int32_t> planes(256 * size_t(n));
      int32_t* planePointers[16];
      for (uint32_t c = 0; c < n; ++c) {
        std::copy(records[c], records[c] + 16, &current[(size_t(col) * n + c) * 16]);
        predictHighpassBlocks(records[c], 4, 4, mb.highpassMode);
        jxrDequantizeMacroblock(records[c], steps[c][0], steps[c][1], steps[c][2]);
        planePointers[c] = &planes[256 * size_t(c)];
        jxrInverseMacroblock(records[c], planePointers[c], c == 0, false);
      }
      if (rgb)
        for (int p = 0; p < 256; ++p) jxrYuvToRgb(&planePointers[0][p], &planePointers[1][p], &planePointers[2][p]);
      std::vector<int32_t> out(256 * size_t(values));
      ASSERT_EQ(jxrFormatMacroblock(planePointers, n, jxrFormatParams(false, 1, 0), false, out.data(), values, first),
                0);
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
          const uint32_t px = 16 * col + x, py = 16 * r + y;
          if (px >= src.w || py >= src.h) continue;
          for (uint32_t c = 0; c < n; ++c)
            ASSERT_EQ(out[values * (16 * y + x) + first + c],
                      src.values[src.n * (size_t(py) * src.w + px) + first + c])
                << px << "," << py << " value " << first + c;
        }
    }
    previous.swap(current);
  }
};

TEST_P(JxrReconstructRoundTrip, LosslessMacroblocksComeBackExactly) {
  const RoundTripCase& k = GetParam();
  const uint32_t values = k.components + (k.alpha ? 1 : 0);
  SourcePixels src{k.w, k.h, values, {}};
  std::mt19937 rng(17);
  src.values.resize(size_t(k.w) * k.h * values);
  for (uint32_t y = 0; y < k.h; ++y)
    for (uint32_t x = 0; x < k.w; ++x)
      for (uint32_t c = 0; c < values; ++c) {
        const uint32_t kind = (x / 16 + 2 * (y / 16) + c) % 3;
        const int32_t v = kind == 0   ? int32_t((x * 11 + c * 50) % 256)
                          : kind == 1 ? int32_t((y * 7 + x) % 256)
                                      : int32_t(rng() % 256);
        src.values[values * (size_t(y) * k.w + x) + c] = v;
      }
  uint8_t window[5] = {};
  ImagePtr image(JxrImage::createForEncoding(k.w, k.h, window));
  ASSERT_TRUE(image);
  image->setInternalColorFormat(k.internal, k.components);
  image->setExternalColorFormat(k.external);
  image->setOutputBitDepth(1);
  image->setAlphaPlane(k.alpha ? 1 : 0);
  image->setLosslessQuantizers();
  image->setUserData(&src);
  image->setSourceCallback(&fetchSource);
  JxrEncoderLayout layout;
  ASSERT_EQ(jxrDeriveEncoderLayout(*image, &layout), 0);
  ASSERT_FALSE(layout.scaled);
  JxrImage* alpha = nullptr;
  if (k.alpha) {
    alpha = test::greyAlphaState(*image);
    ASSERT_NE(alpha, nullptr);
  }
  JxrEncoderRows rows(*image, layout, alpha);
  ASSERT_EQ(image->error(), 0);
  const uint32_t columns = layout.paddedWidth / 16;
  auto restorer = [&](uint32_t n, uint32_t first, uint32_t internal, bool rgb) {
    PlaneRestorer p{n, first, columns, internal, rgb, std::vector<int32_t>(size_t(columns) * n * 16), {}, {}};
    for (uint32_t c = 0; c < n; ++c) {
      const uint32_t q = first == 0 ? c : 0;  // the alpha plane codes with the image's first quantisers
      p.steps[c][0] = quantizerStep(image->dcQuantizer(int(q)), c == 0, false);
      p.steps[c][1] = quantizerStep(image->lpQuantizer(int(q), 0), c == 0, false);
      p.steps[c][2] = quantizerStep(image->hpQuantizer(int(q), 0), 1, false);
    }
    return p;
  };
  PlaneRestorer imagePlane = restorer(k.components, 0, k.internal, k.internal == 3 && k.external == 7);
  PlaneRestorer alphaPlane = restorer(1, k.components, 0, false);
  std::vector<JxrCodedMacroblock> out, alphaOut;
  for (uint32_t r = 0; r < layout.paddedHeight / 16; ++r) {
    ASSERT_EQ(rows.encodeRow(r, &out, &alphaOut), 0);
    imagePlane.row(r, out, src, values);
    if (HasFatalFailure()) return;
    if (k.alpha) alphaPlane.row(r, alphaOut, src, values);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Planes, JxrReconstructRoundTrip,
                         ::testing::Values(RoundTripCase{"Grey", 37, 21, 0, 0, 1, false},
                                           RoundTripCase{"Rgb", 48, 40, 3, 7, 3, false},
                                           RoundTripCase{"RgbWithAlpha", 33, 18, 3, 7, 3, true},
                                           RoundTripCase{"NComponent", 20, 35, 6, 6, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JxrReconstruct, ColourTransformsInvertTheEncoders) {
  std::mt19937 rng(1);
  for (int i = 0; i < 2000; ++i) {
    int32_t v[4], w[4];
    randomValuesAndCopy(rng, 131072, -65536, v, w);
    rgbToYuv(&w[0], &w[1], &w[2]);
    jxrYuvToRgb(&w[0], &w[1], &w[2]);
    ASSERT_EQ(std::memcmp(v, w, 3 * sizeof(int32_t)), 0);
    cmykToYuvk(&w[0], &w[1], &w[2], &w[3]);
    jxrYuvkToCmyk(&w[0], &w[1], &w[2], &w[3]);
    ASSERT_EQ(std::memcmp(v, w, sizeof v), 0);
  }
}

TEST(JxrReconstruct, DcAndLowpassPredictionUndoesTheEncoders) {
  // Every neighbourhood (none, left, top, all three) of every format with
  // chroma, the lowpass quantiser indices alike or not.
  std::mt19937 rng(5);
  for (uint32_t format : {1u, 2u, 3u})
    for (int shape = 0; shape < 4; ++shape)
      for (int same = 0; same < 4; ++same)
        for (int trial = 0; trial < 20; ++trial) {
          int32_t original[3][16], values[3][16], left[3][16], top[3][16], topLeft[3][16];
          for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i) {
              original[c][i] = int32_t(rng() % 2001) - 1000;
              left[c][i] = int32_t(rng() % 2001) - 1000;
              top[c][i] = int32_t(rng() % 2001) - 1000;
              topLeft[c][i] = int32_t(rng() % 2001) - 1000;
            }
          std::memcpy(values, original, sizeof values);
          const bool hasLeft = shape & 1, hasTop = shape & 2;
          JxrDcNeighbours forward[3];
          JxrPredictorNeighbours back[3];
          int32_t* records[3];
          for (int c = 0; c < 3; ++c) {
            forward[c] = {hasLeft ? left[c] : nullptr, hasTop ? top[c] : nullptr,
                          hasLeft && hasTop ? topLeft[c] : nullptr};
            back[c] = {forward[c].left, forward[c].top, forward[c].topLeft};
            records[c] = values[c];
          }
          const bool sameIndex[2] = {(same & 1) != 0, (same & 2) != 0};
          const int mode = jxrPredictDcLowpass(records, forward, format, 3, sameIndex);
          ASSERT_EQ(jxrRestoreDcLowpass(records, back, format, 3, sameIndex[0], sameIndex[1]), mode);
          jxrRestoreChromaLowpass(records, back, format, mode, sameIndex[0], sameIndex[1]);
          ASSERT_EQ(std::memcmp(values, original, sizeof values), 0) << "format " << format << " shape " << shape;
        }
}

TEST(JxrReconstruct, DcModesAndPredictionEdges) {
  int32_t left[16] = {100, 1, 2, 3, 4, 0, 0, 0, 8, 0, 0, 0, 12};
  int32_t top[16] = {10, 11, 12, 13, 14, 0, 0, 0, 18, 0, 0, 0, 22};
  int32_t corner[16] = {10};
  int32_t value[16] = {};
  int32_t* records[1] = {value};
  JxrPredictorNeighbours none{nullptr, nullptr, nullptr};
  EXPECT_EQ(jxrRestoreDcLowpass(records, &none, 0, 1, true, true), kJxrDcNone);
  JxrPredictorNeighbours both{left, top, corner};
  // |TL - T| = 0 and |TL - L| = 90: the left neighbour differs, so from the left.
  EXPECT_EQ(jxrRestoreDcLowpass(records, &both, 0, 1, true, true), kJxrDcFromLeft);
  EXPECT_EQ(value[0], 100);
  EXPECT_EQ(value[4], 4);
  EXPECT_EQ(value[8], 8);
  EXPECT_EQ(value[1], 0) << "the first row stays";
  std::memset(value, 0, sizeof value);
  JxrPredictorNeighbours onlyTop{nullptr, top, nullptr};
  EXPECT_EQ(jxrRestoreDcLowpass(records, &onlyTop, 0, 1, false, false), kJxrDcFromTop);
  EXPECT_EQ(value[0], 10);
  EXPECT_EQ(value[1], 0) << "another lowpass quantiser stops the lowpass prediction";
  // Both directions: averaged, rounded up for subsampled chroma only.
  int32_t l3[3][16] = {{5}, {7}, {7}}, t3[3][16] = {{5}, {8}, {8}}, c3[3][16] = {{5}, {7}, {8}};
  int32_t v3[3][16] = {};
  int32_t* r3[3] = {v3[0], v3[1], v3[2]};
  JxrPredictorNeighbours nb3[3];
  for (int c = 0; c < 3; ++c) nb3[c] = {l3[c], t3[c], c3[c]};
  EXPECT_EQ(jxrRestoreDcLowpass(r3, nb3, 1, 3, true, true), kJxrDcFromBoth);
  EXPECT_EQ(v3[1][0], 8);
  std::memset(v3, 0, sizeof v3);
  EXPECT_EQ(jxrRestoreDcLowpass(r3, nb3, 3, 3, true, true), kJxrDcFromBoth);
  EXPECT_EQ(v3[1][0], 7);
}


TEST(JxrReconstruct, ChromaUpsamplingKeepsSamplesAndRepeatsEdges) {
  // A chroma plane of two YUV420 macroblocks side by side: 16 x 8 samples.
  std::vector<int32_t> plane(16 * 8);
  for (uint32_t i = 0; i < plane.size(); ++i) plane[i] = int32_t((i * 37) % 251) - 100;
  auto at = [&](uint32_t x, uint32_t y) { return plane[16 * y + x]; };
  int32_t window[100], out[256];
  jxrChromaWindow(plane.data(), 16, 16, 8, 0, 0, 8, 8, window);
  upsampleChroma420(window, 0, 0, out);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(out[16 * (2 * y) + 2 * x], at(x, y)) << x << "," << y;
  // Inside the plane the right neighbour mixes in; at the bottom the edge
  // sample repeats, so the last odd row equals the last even one.
  EXPECT_EQ(out[15], (4 * at(7, 0) + 4 * at(8, 0) + 4) >> 3);
  for (uint32_t x = 0; x < 16; x += 2) EXPECT_EQ(out[16 * 15 + x], out[16 * 14 + x]) << x;
  // The second macroblock's right edge repeats too.
  jxrChromaWindow(plane.data(), 16, 16, 8, 8, 0, 8, 8, window);
  upsampleChroma420(window, 0, 0, out);
  EXPECT_EQ(out[15], at(15, 0));
  EXPECT_EQ(out[14], at(15, 0));
  // YUV422: 8 x 16 chroma per macroblock, horizontal only; centring 1.
  std::vector<int32_t> tall(8 * 16);
  for (uint32_t i = 0; i < tall.size(); ++i) tall[i] = int32_t((i * 53) % 199);
  int32_t window422[180];
  jxrChromaWindow(tall.data(), 8, 8, 16, 0, 0, 8, 16, window422);
  upsampleChroma422(window422, 1, out);
  for (uint32_t y = 0; y < 16; ++y) {
    const int32_t* row = &tall[8 * y];
    EXPECT_EQ(out[16 * y], (row[0] + 7 * row[0] + 4) >> 3) << "left edge repeats";
    EXPECT_EQ(out[16 * y + 1], (5 * row[0] + 3 * row[1] + 4) >> 3);
    EXPECT_EQ(out[16 * y + 4], (row[1] + 7 * row[2] + 4) >> 3);
    EXPECT_EQ(out[16 * y + 15], (5 * row[7] + 3 * row[7] + 4) >> 3) << "right edge repeats";
  }
}

TEST(JxrReconstruct, CallbackLayouts) {
  std::vector<int32_t> y(256), u(256), v(256), a(256);
  for (int i = 0; i < 256; ++i) y[i] = i, u[i] = 1000 + i, v[i] = 2000 + i, a[i] = 3000 + i;
  int32_t* planes[3] = {y.data(), u.data(), v.data()};
  std::vector<int32_t> out(256 * 17, -1);
  jxrGatherMacroblock(planes, 3, a.data(), false, 256, out.data());
  EXPECT_EQ(out[4 * 10 + 0], 10);
  EXPECT_EQ(out[4 * 10 + 2], 2010);
  EXPECT_EQ(out[4 * 255 + 3], 3255);
  std::fill(out.begin(), out.end(), -1);
  jxrGatherMacroblock(planes, 3, a.data(), true, 64, out.data());
  EXPECT_EQ(out[255], 255);
  EXPECT_EQ(out[256 + 63], 1063);
  EXPECT_EQ(out[256 + 64], -1) << "YUV420 chroma fills only its first 64 slots";
  EXPECT_EQ(out[512 + 5], 2005);
  EXPECT_EQ(out[768 + 7], 3007);
}


TEST(JxrMacroblock, FrequencyOrderFlexbitsThenPrediction) {
  // The highpass band leaves the prediction to the flexbits pass, which
  // refines with the model bits stored for the macroblock.
  PlaneForBands p = bandPlane(0, 1, 1);
  std::mt19937 rng(12);
  int32_t full[256] = {}, expected[256] = {};
  for (int i = 16; i < 256; ++i) full[i] = int32_t(rng() % 64) - 32;
  std::memcpy(expected, full, sizeof full);
  jxrPredictHighpass(full, 0);  // what the encoder codes
  JxrBitWriter w;
  // Blocks in the coding order: two by two, the upper half first.
  for (int k : {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15}) writeFlexbits(w, full + 16 + 15 * k, 3, 0);
  w.putBits(0x81, 8);
  const std::vector<uint8_t> bytes = finished(w);
  for (int i = 16; i < 256; ++i) {
    const int32_t m = std::abs(full[i]) >> 3 << 3;  // the part above the model bits
    p.mb.values[0][i] = full[i] < 0 ? -m : m;
  }
  p.mb.highpassMode = 0;
  p.mb.highpassModelBits[0] = 3;
  JxrBitReader r(bytes.data(), int32_t(bytes.size()));
  ASSERT_EQ(decodeMacroblockFlexbits(*p.image, r, p.mb), 0);
  for (int i = 16; i < 256; ++i) ASSERT_EQ(p.mb.values[0][i], expected[i]) << i;
  EXPECT_EQ(r.readBits(8), 0x81u);
}

TEST(JxrMacroblock, EmptyDataStaysInBounds) {
  // Past the end the reader gives one-bits from nowhere; the drivers either
  // finish within their fixed bounds or stop on the first symbol.
  PlaneForBands p = bandPlane(6, 3, 1);
  JxrBitReader r(nullptr, 0);
  EXPECT_LE(decodeMacroblockDc(*p.image, r, {0, 0, 0, 0}, p.mb), 0);
  EXPECT_TRUE(r.overran());
  PlaneForBands q = bandPlane(0, 1, 1);
  JxrBitReader empty(nullptr, 0);
  q.mb.pattern[0] = 0;
  q.mb.highpassModelBits[0] = 15;
  q.mb.highpassMode = 2;
  EXPECT_EQ(decodeMacroblockFlexbits(*q.image, empty, q.mb), 0);
  for (int i = 16; i < 256; ++i) ASSERT_EQ(q.mb.values[0][i], -32767) << "ones with a negative sign bit";
}




// The plane header of a YONLY image with DC and lowpass only, both uniform
// with quantiser 1 (step 1), then a spatial tile's start code.
void putGreyDcLowpassPlaneAndTileStart(JxrBitWriter& w) {
  w.putBits(0x02, 8);  // YONLY, not scaled, BANDS_PRESENT 2
  w.putBit(1);         // DC uniform
  w.putBits(1, 8);
  w.putBit(0);         // reserved
  w.putBit(1);         // lowpass uniform
  w.putBits(1, 8);
  w.flushAligned();
  w.putBits(0, 16);  // no subsequent bytes
  for (uint8_t b : {0, 0, 1, 0}) w.putBits(b, 8);
}

int keepMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples);

TEST(JxrDecoder, SpatialTileDecodesTableFreeMacroblocksToTheirSamples) {
  // One YONLY macroblock with DC and lowpass only, coded without any level:
  // the DC in its eight model bits, the lowpass in its four refinement bits.
  JxrBitWriter w;
  putGreyDcLowpassPlaneAndTileStart(w);
  w.putBit(0);  // DC: no level
  w.putBits(5, 8);
  w.putBit(1);  // negative
  w.putBit(0);  // lowpass: nothing coded
  static constexpr int kOrder[15] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  int32_t record[256] = {-5};
  for (int i = 1; i < 16; ++i) record[i] = (i % 2 ? 1 : -1) * (i % 9);
  for (int position : kOrder) writeRefinementBits(w, record[position], 4);
  w.flushAligned();
  const std::vector<uint8_t> bytes = codestream(HeaderSpec{}, std::vector<uint8_t>(w.bytes(), w.bytes() + w.size()));
  ImagePtr image = greyImage(16, 16);
  std::vector<int32_t> seen;
  image->setUserData(&seen);
  image->setMacroblockCallback(&keepMacroblock);
  ASSERT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 0), 0);
  ASSERT_EQ(seen.size(), 258u);
  int32_t raster[256];
  jxrInverseMacroblock(record, raster, true, false);
  for (int p = 0; p < 256; ++p)
    ASSERT_EQ(seen[2 + p], formatIntegerSample(raster[p], jxrFormatParams(false, 1, 0))) << p;
}

int keepMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  auto* seen = static_cast<std::vector<int32_t>*>(image->userData());
  seen->push_back(int32_t(column));
  seen->push_back(int32_t(row));
  seen->insert(seen->end(), samples, samples + 256);
  return 0;
}

TEST(JxrDecoder, FlatSpatialImageDecodesToItsPixels) {
  // A flat 16 x 16 grey image of 130: the encoder's forward transform leaves
  // only a DC value, small enough to be coded in the DC model bits alone.
  int32_t raster[256], blocks[256], record[256];
  for (int32_t& v : raster) v = 130 - 128;
  toBlockOrder(raster, blocks);
  jxrForwardMacroblock(blocks, record, true, false);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(record[i], 0) << i;
  ASSERT_LT(std::abs(record[0]), 256);
  JxrBitWriter w;
  putGreyDcLowpassPlaneAndTileStart(w);
  w.putBit(0);
  w.putBits(uint32_t(std::abs(record[0])), 8);
  if (record[0] != 0) w.putBit(record[0] < 0 ? 1 : 0);
  w.putBit(0);
  for (int i = 0; i < 15; ++i) w.putBits(0, 4);  // lowpass refinement: all zero, no signs
  w.flushAligned();
  const std::vector<uint8_t> bytes = codestream(HeaderSpec{}, std::vector<uint8_t>(w.bytes(), w.bytes() + w.size()));
  ImagePtr image = greyImage(16, 16);
  std::vector<int32_t> seen;
  image->setUserData(&seen);
  image->setMacroblockCallback(&keepMacroblock);
  ASSERT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 0), 0);
  ASSERT_EQ(seen.size(), 258u);
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 0);
  for (int p = 0; p < 256; ++p) ASSERT_EQ(seen[2 + p], 130) << p;
}


TEST(JxrDecoder, PredictedFlatMacroblocksDecodeToTheirPixels) {
  // Four flat macroblocks of different greys: the encoder's pipeline gives
  // their DC values after prediction, which are coded in the model bits as
  // they shrink from macroblock to macroblock.
  const int32_t greys[4] = {130, 133, 129, 131};
  SourcePixels src{32, 32, 1, std::vector<int32_t>(32 * 32)};
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) src.values[32 * y + x] = greys[2 * (y / 16) + x / 16];
  uint8_t window[5] = {};
  ImagePtr encoder(JxrImage::createForEncoding(32, 32, window));
  encoder->setInternalColorFormat(0, 1);
  encoder->setOutputBitDepth(1);
  encoder->setLosslessQuantizers();
  encoder->setUserData(&src);
  encoder->setSourceCallback(&fetchSource);
  JxrEncoderLayout layout;
  ASSERT_EQ(jxrDeriveEncoderLayout(*encoder, &layout), 0);
  JxrEncoderRows rows(*encoder, layout);
  JxrAdaptiveState model{};
  resetModelBits(model, kJxrBandDc);
  resetModelBits(model, kJxrBandLowpass);
  JxrBitWriter w;
  putGreyDcLowpassPlaneAndTileStart(w);
  std::vector<JxrCodedMacroblock> out;
  const int32_t none[2] = {0, 0};
  for (uint32_t r = 0; r < 2; ++r) {
    ASSERT_EQ(rows.encodeRow(r, &out), 0);
    for (const JxrCodedMacroblock& mb : out) {
      const int32_t* v = mb.components[0].values;
      for (int i = 1; i < 16; ++i) ASSERT_EQ(v[i], 0);
      const uint32_t dcBits = model.model[kJxrBandDc].bits[0];
      ASSERT_LT(uint32_t(std::abs(v[0])), 1u << dcBits);
      w.putBit(0);
      w.putBits(uint32_t(std::abs(v[0])), int(dcBits));
      if (v[0] != 0) w.putBit(v[0] < 0 ? 1 : 0);
      w.putBit(0);
      for (int i = 0; i < 15; ++i) w.putBits(0, int(model.model[kJxrBandLowpass].bits[0]));
      updateModelBits(model, none, kJxrBandDc, 0, 1);
      updateModelBits(model, none, kJxrBandLowpass, 0, 1);
    }
  }
  w.flushAligned();
  HeaderSpec h;
  h.width = h.height = 32;
  const std::vector<uint8_t> bytes = codestream(h, std::vector<uint8_t>(w.bytes(), w.bytes() + w.size()));
  ImagePtr image = greyImage(32, 32);
  std::vector<int32_t> seen;
  image->setUserData(&seen);
  image->setMacroblockCallback(&keepMacroblock);
  ASSERT_EQ(image->decode(bytes.data(), int32_t(bytes.size()), 0), 0);
  ASSERT_EQ(seen.size(), 4 * 258u);
  for (int m = 0; m < 4; ++m) {
    const int32_t* entry = &seen[258 * size_t(m)];
    EXPECT_EQ(entry[0], m % 2);
    EXPECT_EQ(entry[1], m / 2);
    for (int p = 0; p < 256; ++p) ASSERT_EQ(entry[2 + p], greys[m]) << "macroblock " << m << " pixel " << p;
  }
}


// ---- Whole images against the reference decoder ---------------------------------
//
// Codestreams whose macroblocks need no code table: DC and lowpass values
// only, written in their model bits, one macroblock per tile so that every
// macroblock starts from the initial model bits (8 for DC, 4 for lowpass).
// They reach every stage of the output pipeline.

struct CraftedCase {
  const char* name;
  const char* format;  ///< pixel format name
  uint32_t width, height;
  uint32_t internal, components;  ///< YONLY, YUVK or NCOMPONENT
  uint32_t overlap;
  bool hardTiling, frequency, alpha;
  uint8_t dcQuant, lowpassQuant;
  uint8_t shiftBits, mantissa, expBias;
  uint32_t tileSize = 1;  ///< macroblocks each way
  bool indexTable = true;
};

struct CraftedImage {
  std::vector<uint8_t> codestream, file;
  uint32_t outputBitDepth = 0;
};

// DC and lowpass values of a macroblock of a plane, 16 per component,
// within the model bits of the m-th macroblock of a tile: without levels
// they lose one bit per macroblock from 8 (DC) and 4 (lowpass).
std::vector<int32_t> craftedValues(std::mt19937& rng, uint32_t components, uint32_t m) {
  std::vector<int32_t> v(16 * size_t(components));
  const uint32_t dcBits = m < 8 ? 8 - m : 0, lowpassBits = m < 4 ? 4 - m : 0;
  for (uint32_t c = 0; c < components; ++c) {
    v[16 * c] = int32_t(rng() % ((2u << dcBits) - 1)) - int32_t((1u << dcBits) - 1);
    for (int i = 1; i < 16; ++i)
      v[16 * c + i] =
          (rng() % 3 == 0) ? 0 : int32_t(rng() % ((2u << lowpassBits) - 1)) - int32_t((1u << lowpassBits) - 1);
  }
  return v;
}

void putCraftedDc(JxrBitWriter& w, const int32_t* v, uint32_t components, uint32_t m) {
  const uint32_t bits = m < 8 ? 8 - m : 0;
  for (uint32_t c = 0; c < components; ++c) {
    const int32_t dc = v[16 * c];
    w.putBit(0);  // no level: all of it in the model bits
    w.putBits(uint32_t(std::abs(dc)), int(bits));
    if (dc != 0) w.putBit(dc < 0 ? 1 : 0);
  }
}

void putCraftedLowpass(JxrBitWriter& w, const int32_t* v, uint32_t components, uint32_t m) {
  static constexpr int kOrder[15] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  const uint32_t bits = m < 4 ? 4 - m : 0;
  for (uint32_t c = 0; c < components; ++c) w.putBit(0);  // no coded lowpass block
  for (uint32_t c = 0; c < components; ++c)
    for (int position : kOrder) writeRefinementBits(w, v[16 * c + position], bits);
}

void putCraftedPlaneHeader(JxrBitWriter& w, const CraftedCase& k, uint32_t internal, uint32_t components,
                           uint32_t depth) {
  w.putBits(internal, 3);
  w.putBit(1);       // scaled
  w.putBits(2, 4);   // DC and lowpass
  if (internal == 6) {
    w.putBits(components - 1, 4);
    w.putBits(0, 4);
  }
  if (depth == 2 || depth == 3 || depth == 6) w.putBits(k.shiftBits, 8);
  if (depth == 7) {
    w.putBits(k.mantissa, 8);
    w.putBits(k.expBias, 8);
  }
  auto quantizer = [&](uint8_t q) {
    if (components > 1) w.putBits(0, 2);  // one byte for every component
    w.putBits(q, 8);
  };
  w.putBit(1);  // DC uniform
  quantizer(k.dcQuant);
  w.putBit(0);
  w.putBit(1);  // lowpass uniform
  quantizer(k.lowpassQuant);
  w.flushAligned();
}

/// With `alphaTwin` the alpha plane's values alone, as a 16-bit grey image.
CraftedImage craftImage(const CraftedCase& k, bool alphaTwin = false) {
  CraftedImage out;
  const char* formatName = alphaTwin ? "16bppGray" : k.format;
  const JxrPixelFormat* format = jxrPixelFormat(formatRow(formatName));
  out.outputBitDepth = format->bitDepth;
  const uint32_t wide = (k.width + 15) / 16, high = (k.height + 15) / 16;
  const uint32_t columns = (wide + k.tileSize - 1) / k.tileSize, rows = (high + k.tileSize - 1) / k.tileSize;
  JxrBitWriter w;
  for (char ch : std::string("WMPHOTO")) w.putBits(uint8_t(ch), 8);
  w.putBits(0, 8);
  w.putBits(1, 4);
  w.putBit(k.hardTiling ? 1 : 0);
  w.putBits(1, 3);
  w.putBits(0x80 | (k.frequency ? 0x40 : 0) | (k.indexTable ? 0x04 : 0) | k.overlap, 8);
  w.putBits(0x80 | (k.alpha && !alphaTwin ? 1 : 0), 8);
  w.putBits(format->colorFormat << 4 | format->bitDepth, 8);
  w.putBits(k.width - 1, 16);
  w.putBits(k.height - 1, 16);
  w.putBits(columns - 1, 12);
  w.putBits(rows - 1, 12);
  for (uint32_t i = 0; i + 1 < columns; ++i) w.putBits(k.tileSize, 8);
  for (uint32_t i = 0; i + 1 < rows; ++i) w.putBits(k.tileSize, 8);
  w.flushAligned();
  if (!alphaTwin) putCraftedPlaneHeader(w, k, k.internal, k.components, format->bitDepth);
  if (k.alpha) putCraftedPlaneHeader(w, k, 0, 1, format->bitDepth);

  // The packets, each a whole number of bytes, and their offsets.
  std::mt19937 rng(uint32_t(k.width * 977 + k.height * 31 + k.overlap * 7 + k.internal));
  std::vector<uint8_t> packets;
  std::vector<uint64_t> offsets;
  auto packet = [&](const std::function<void(JxrBitWriter&)>& body) {
    JxrBitWriter p;
    for (uint8_t b : {0, 0, 1, 0}) p.putBits(b, 8);
    body(p);
    p.flushAligned();
    offsets.push_back(packets.size());
    packets.insert(packets.end(), p.bytes(), p.bytes() + p.size());
  };
  for (uint32_t t = 0; t < columns * rows; ++t) {
    // The tile's macroblocks in raster order, image plane then alpha plane.
    const uint32_t tileWide = (std::min)(k.tileSize, wide - (t % columns) * k.tileSize);
    const uint32_t tileHigh = (std::min)(k.tileSize, high - (t / columns) * k.tileSize);
    std::vector<std::vector<int32_t>> image, alpha;
    for (uint32_t m = 0; m < tileWide * tileHigh; ++m) {
      image.push_back(craftedValues(rng, k.components, m));
      alpha.push_back(craftedValues(rng, 1, m));
    }
    auto band = [&](JxrBitWriter& p, bool dc, bool lowpass) {
      for (uint32_t m = 0; m < tileWide * tileHigh; ++m) {
        if (dc && !alphaTwin) putCraftedDc(p, image[m].data(), k.components, m);
        if (lowpass && !alphaTwin) putCraftedLowpass(p, image[m].data(), k.components, m);
        if (k.alpha && dc) putCraftedDc(p, alpha[m].data(), 1, m);
        if (k.alpha && lowpass) putCraftedLowpass(p, alpha[m].data(), 1, m);
      }
    };
    if (!k.frequency) {
      packet([&](JxrBitWriter& p) { band(p, true, true); });
    } else {
      packet([&](JxrBitWriter& p) { band(p, true, false); });
      packet([&](JxrBitWriter& p) { band(p, false, true); });
    }
  }
  if (k.indexTable) {
    w.putBits(0, 8);  // index table start code
    w.putBits(1, 8);
    for (uint64_t o : offsets) w.putVlw(o);
  }
  w.putVlw(0);  // no subsequent bytes
  w.flushAligned();
  out.codestream.assign(w.bytes(), w.bytes() + w.size());
  out.codestream.insert(out.codestream.end(), packets.begin(), packets.end());

  std::unique_ptr<JxrContainer, ContainerDeleter> c(JxrContainer::create());
  c->beginFile();
  c->beginIfd();
  c->setPixelFormat(formatRow(formatName));
  c->setImageSize(k.width, k.height);
  c->setSeparateAlpha(false);
  c->writeIfd();
  c->stream().write(out.codestream.data(), int32_t(out.codestream.size()));
  c->finish();
  if (c->error() == 0) out.file.assign(c->stream().bytes(), c->stream().bytes() + c->stream().size());
  return out;
}

/// Our decode of a codestream: the callback's values of every pixel inside
/// the image, `values` per pixel.
struct DecodedPixels {
  uint32_t width, height, values;
  std::vector<int32_t> samples;
  std::vector<uint8_t> seen;
};

int collectMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  auto* d = static_cast<DecodedPixels*>(image->userData());
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t px = 16 * column + x, py = 16 * row + y;
      if (px >= d->width || py >= d->height) continue;
      const size_t at = size_t(py) * d->width + px;
      std::copy(samples + d->values * (16 * y + x), samples + d->values * (16 * y + x + 1),
                d->samples.begin() + ptrdiff_t(at * d->values));
      ++d->seen[at];
    }
  return 0;
}

// The reference's pixel bytes as our callback's values: bytes, 16-bit and
// 32-bit words by the format's bit depth.
int32_t referenceValue(const uint8_t* p, uint32_t depth) {
  switch (depth) {
    case 1: return p[0];
    case 2: return p[0] | p[1] << 8;
    case 3: return int16_t(p[0] | p[1] << 8);
    case 4: return p[0] | p[1] << 8;
    default: return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
}

class JxrDecoderCrafted : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(JxrDecoderCrafted, DecodesAsTheReference) {
  const CraftedCase& k = GetParam();
  const CraftedImage crafted = craftImage(k);
  ASSERT_FALSE(crafted.file.empty());
  const int row = formatRow(k.format);
  const JxrPixelFormat* format = jxrPixelFormat(row);
  const bool rgbe = std::string(k.format) == "32bppRGBE";
  DecodedPixels ours{k.width, k.height, rgbe ? 4u : format->channels, {}, {}};
  ours.samples.assign(size_t(k.width) * k.height * ours.values, 0);
  ours.seen.assign(size_t(k.width) * k.height, 0);
  ImagePtr image(JxrImage::create());
  image->setContainerInfo(row, k.width, k.height, 0, 0, 0, 0);
  image->setUserData(&ours);
  image->setMacroblockCallback(&collectMacroblock);
  ASSERT_EQ(image->decode(crafted.codestream.data(), int32_t(crafted.codestream.size()), 0), 0);
  for (size_t i = 0; i < ours.seen.size(); ++i) ASSERT_EQ(ours.seen[i], 1) << "pixel " << i << " delivered once";
  if (!k.indexTable || (k.alpha && k.frequency)) {
    // The reference refuses tiles without an index table, and fails on an
    // alpha plane in the frequency order: these decode as the same values
    // in the spatial order with the table.
    CraftedCase indexed = k;
    indexed.indexTable = true;
    indexed.frequency = false;
    const CraftedImage twin = craftImage(indexed);
    DecodedPixels theirs{k.width, k.height, ours.values, std::vector<int32_t>(ours.samples.size()),
                         std::vector<uint8_t>(ours.seen.size())};
    ImagePtr other(JxrImage::create());
    other->setContainerInfo(row, k.width, k.height, 0, 0, 0, 0);
    other->setUserData(&theirs);
    other->setMacroblockCallback(&collectMacroblock);
    ASSERT_EQ(other->decode(twin.codestream.data(), int32_t(twin.codestream.size()), 0), 0);
    EXPECT_EQ(ours.samples, theirs.samples);
    return;
  }
  if (k.hardTiling) {
    // A selected tile row gives its own rows, numbered in the whole image,
    // as the whole decode gives them.
    const uint32_t tileRows = ((k.height + 15) / 16 + k.tileSize - 1) / k.tileSize;
    for (uint32_t t = 0; t < tileRows; ++t) {
      DecodedPixels part{k.width, k.height, ours.values, {}, {}};
      part.samples.assign(ours.samples.size(), 0);
      part.seen.assign(ours.seen.size(), 0);
      ImagePtr one(JxrImage::create());
      one->setContainerInfo(row, k.width, k.height, 0, 0, 0, 0);
      one->setSelectedTileRow(int32_t(t));
      one->setUserData(&part);
      one->setMacroblockCallback(&collectMacroblock);
      ASSERT_EQ(one->decode(crafted.codestream.data(), int32_t(crafted.codestream.size()), 0), 0);
      for (uint32_t y = 0; y < k.height; ++y) {
        const bool inside = y / 16 / k.tileSize == t;
        for (uint32_t x = 0; x < k.width; ++x) {
          const size_t at = size_t(y) * k.width + x;
          ASSERT_EQ(part.seen[at], inside ? 1 : 0) << "tile row " << t << " pixel " << x << "," << y;
          for (uint32_t c = 0; inside && c < ours.values; ++c)
            ASSERT_EQ(part.samples[at * ours.values + c], ours.samples[at * ours.values + c]) << x << "," << y;
        }
      }
    }
  }
#if QZ_HAVE_JXRGLUE
  const uint32_t bytesPerValue = k.format == std::string("8bppGray") || format->bitDepth == 1 ? 1
                                 : format->bitDepth <= 4                                     ? 2
                                                                                              : 4;
  ReferencePixels ref, alphaRef;
  const std::string name = k.format;
  const uint32_t bytesPerPixel = name == "128bppRGBFloat" ? 16
                                 : name == "32bppRGBE"    ? 4
                                                          : bytesPerValue * format->channels;
  ASSERT_TRUE(decodeWithReference(crafted.file, bytesPerPixel, &ref));
  ASSERT_EQ(ref.width, int32_t(k.width));
  // The reference leaves these formats' alpha out; the alpha plane alone,
  // coded as a grey image, gives it instead. An alpha image plane's 8-bit
  // samples round as 16-bit ones do (half up), so the twin is 16-bit grey,
  // moved from its offset of 32768 to 128 and clamped.
  if (k.alpha) {
    ASSERT_EQ(format->bitDepth, kJxrBd8);
    ASSERT_TRUE(decodeWithReference(craftImage(k, true).file, 2, &alphaRef));
    for (size_t i = 0; 2 * i + 1 < alphaRef.pixels.size(); ++i) {
      const int32_t wide = alphaRef.pixels[2 * i] | alphaRef.pixels[2 * i + 1] << 8;
      ref.pixels[(i + 1) * format->channels - 1] = uint8_t(std::clamp(wide - 32768 + 128, 0, 255));
    }
  }
  // The reference's values per pixel: the float RGB format carries four.
  const uint32_t theirValues = bytesPerPixel / bytesPerValue;
  for (uint32_t y = 0; y < k.height; ++y)
    for (uint32_t x = 0; x < k.width; ++x)
      for (uint32_t c = 0; c < ours.values; ++c) {
        const size_t at = size_t(y) * k.width + x;
        const int32_t theirs = referenceValue(&ref.pixels[(at * theirValues + c) * bytesPerValue], format->bitDepth);
        ASSERT_EQ(ours.samples[at * ours.values + c], theirs) << "pixel " << x << "," << y << " channel " << c;
      }
#endif
}

// Hard-tiled images stay at three tiles each way: with more, the reference
// filters across some hard tile edges as if the tiling were soft, and which
// ones follows no edge rule; ours treats every hard tile edge as an image
// edge.
INSTANTIATE_TEST_SUITE_P(
    Images, JxrDecoderCrafted,
    ::testing::Values(
        CraftedCase{"GreyNoOverlap", "8bppGray", 48, 32, 0, 1, 0, false, false, false, 3, 2, 0, 0, 0},
        CraftedCase{"GreyOverlapOne", "8bppGray", 64, 48, 0, 1, 1, false, false, false, 3, 2, 0, 0, 0},
        CraftedCase{"GreyOverlapOneHard", "8bppGray", 48, 48, 0, 1, 1, true, false, false, 3, 2, 0, 0, 0},
        CraftedCase{"GreyOverlapOneHardWide", "8bppGray", 64, 64, 0, 1, 1, true, false, false, 3, 2, 0, 0, 0, 2},
        CraftedCase{"GreyOverlapTwoWideTiles", "8bppGray", 96, 64, 0, 1, 2, false, false, false, 3, 2, 0, 0, 0, 3},
        CraftedCase{"GreyOverlapTwo", "8bppGray", 64, 48, 0, 1, 2, false, false, false, 3, 2, 0, 0, 0},
        CraftedCase{"GreyOverlapTwoHard", "8bppGray", 48, 48, 0, 1, 2, true, false, false, 3, 2, 0, 0, 0},
        CraftedCase{"GreyTilesWithoutIndex", "8bppGray", 48, 32, 0, 1, 2, false, false, false, 3, 2, 0, 0, 0, 1, false},
        CraftedCase{"GreyFrequencyHard", "8bppGray", 48, 48, 0, 1, 2, true, true, false, 3, 2, 0, 0, 0},
        CraftedCase{"CmykAlphaFrequency", "40bppCMYKAlpha", 32, 48, 4, 4, 1, false, true, true, 3, 2, 0, 0, 0},
        CraftedCase{"GreyFrequency", "8bppGray", 48, 48, 0, 1, 2, false, true, false, 3, 2, 0, 0, 0},
        CraftedCase{"GreyWindow", "8bppGray", 37, 21, 0, 1, 1, false, false, false, 3, 2, 0, 0, 0},
        CraftedCase{"Grey16", "16bppGray", 48, 32, 0, 1, 2, false, false, false, 40, 30, 2, 0, 0},
        CraftedCase{"Grey16Fixed", "16bppGrayFixedPoint", 48, 32, 0, 1, 1, false, false, false, 9, 7, 3, 0, 0},
        CraftedCase{"GreyHalf", "16bppGrayHalf", 48, 32, 0, 1, 1, false, false, false, 9, 7, 0, 0, 0},
        CraftedCase{"GreyFloat", "32bppGrayFloat", 48, 32, 0, 1, 2, false, false, false, 9, 7, 0, 13, 4},
        CraftedCase{"Grey32Fixed", "32bppGrayFixedPoint", 32, 32, 0, 1, 0, false, false, false, 9, 7, 4, 0, 0},
        CraftedCase{"Cmyk", "32bppCMYK", 48, 32, 4, 4, 1, false, false, false, 3, 2, 0, 0, 0},
        CraftedCase{"ThreeChannelsAlpha", "32bpp3ChannelsAlpha", 48, 32, 6, 3, 2, false, false, true, 3, 2, 0, 0, 0},
        CraftedCase{"CmykAlpha", "40bppCMYKAlpha", 32, 48, 4, 4, 1, false, false, true, 3, 2, 0, 0, 0},
        CraftedCase{"Rgb", "24bppRGB", 32, 32, 6, 3, 1, false, false, false, 3, 2, 0, 0, 0},
        CraftedCase{"RgbFloat", "128bppRGBFloat", 32, 32, 6, 3, 1, false, false, false, 9, 7, 0, 13, 4},
        CraftedCase{"RgbHalf", "48bppRGBHalf", 32, 32, 6, 3, 1, false, false, false, 9, 7, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });


// ---- The output pipeline on coefficient records ------------------------------------
//
// Planes are taken through both forward transform stages and their overlap
// filters, region by region (tiles with hard tiling, else the image), and
// the records are handed to the output pipeline row by row in the spatial
// order, tile by tile. Lossless and unscaled, with 16-bit signed output
// (no offset), the callback must give back every source sample.

struct PipelineCase {
  const char* name;
  uint32_t internal, external;
  uint32_t columns, rows;                 ///< macroblocks
  std::vector<uint32_t> tileWidths, tileHeights;
  uint32_t overlap;
  bool hardTiling;
  uint32_t depth = 3;  ///< 16 bits signed: no offset
};

struct PipelinePlane {
  uint32_t blocksWide, blocksHigh;   ///< per macroblock
  uint32_t width, height;            ///< samples
  std::vector<int32_t> source, records;  ///< records: 256 per macroblock
};

struct PipelineOutput {
  uint32_t columns, rows, components, chromaSlots;
  std::vector<int32_t> planes;  ///< per macroblock: the callback's planar values
  std::vector<int> calls;
  std::vector<std::pair<uint32_t, uint32_t>> order;
};

int keepPlanar(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  auto* out = static_cast<PipelineOutput*>(image->userData());
  const size_t mb = size_t(row) * out->columns + column;
  std::copy(samples, samples + 256 * out->components, out->planes.begin() + ptrdiff_t(mb * 256 * out->components));
  ++out->calls[mb];
  out->order.emplace_back(column, row);
  return 0;
}

void forwardPlane(PipelinePlane& p, const PipelineCase& k, bool full) {
  auto regions = [&](uint32_t unitsWide, uint32_t unitsHigh,
                     const std::function<void(uint32_t, uint32_t, uint32_t, uint32_t)>& f) {
    std::vector<uint32_t> xs{0}, ys{0};
    if (k.hardTiling) {
      for (uint32_t w : k.tileWidths) xs.push_back(xs.back() + w);
      for (uint32_t h : k.tileHeights) ys.push_back(ys.back() + h);
    }
    xs.push_back(k.columns);
    ys.push_back(k.rows);
    for (size_t j = 0; j + 1 < ys.size(); ++j)
      for (size_t i = 0; i + 1 < xs.size(); ++i)
        if (xs[i] < xs[i + 1] && ys[j] < ys[j + 1])
          f(xs[i] * unitsWide, ys[j] * unitsHigh, (xs[i + 1] - xs[i]) * unitsWide, (ys[j + 1] - ys[j]) * unitsHigh);
  };
  std::vector<int32_t> samples = p.source;
  if (k.overlap >= 1)
    regions(4 * p.blocksWide, 4 * p.blocksHigh, [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
      jxrOverlapForwardRegion(&samples[size_t(y) * p.width + x], p.width, w, h, 4);
    });
  const uint32_t gridWidth = p.blocksWide * k.columns, gridHeight = p.blocksHigh * k.rows;
  std::vector<int32_t> grid(size_t(gridWidth) * gridHeight);
  p.records.assign(size_t(k.columns) * k.rows * 256, 0);
  const uint32_t blocks = p.blocksWide * p.blocksHigh;
  for (uint32_t gy = 0; gy < gridHeight; ++gy)
    for (uint32_t gx = 0; gx < gridWidth; ++gx) {
      int32_t b[16];
      for (int i = 0; i < 16; ++i) b[i] = samples[size_t(4 * gy + i / 4) * p.width + 4 * gx + i % 4];
      coreTransform4x4Forward(b);
      grid[size_t(gy) * gridWidth + gx] = b[0];
      const uint32_t mb = (gy / p.blocksHigh) * k.columns + gx / p.blocksWide;
      const uint32_t block = (gy % p.blocksHigh) * p.blocksWide + gx % p.blocksWide;
      std::copy(b + 1, b + 16, &p.records[mb * 256 + 16 + 15 * block]);
    }
  if (k.overlap == 2)
    regions(p.blocksWide, p.blocksHigh, [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
      jxrOverlapForwardRegion(&grid[size_t(y) * gridWidth + x], gridWidth, w, h, full ? 4 : 2);
    });
  for (uint32_t mb = 0; mb < k.columns * k.rows; ++mb) {
    int32_t dc[16];
    for (uint32_t i = 0; i < blocks; ++i)
      dc[i] = grid[size_t((mb / k.columns) * p.blocksHigh + i / p.blocksWide) * gridWidth +
                   (mb % k.columns) * p.blocksWide + i % p.blocksWide];
    if (full) coreTransform4x4Forward(dc);
    else if (blocks == 8) jxrForwardChroma422Dc(dc, false);
    else jxrForwardChroma420Dc(dc, false);
    std::copy(dc, dc + blocks, &p.records[mb * 256]);
  }
}

class JxrOutputPipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(JxrOutputPipeline, LosslessRecordsComeBackAsTheirSamples) {
  const PipelineCase& k = GetParam();
  uint8_t window[5] = {};
  ImagePtr image(JxrImage::createForEncoding(16 * k.columns, 16 * k.rows, window));
  ASSERT_TRUE(image);
  const uint32_t components = k.internal == 6 ? 2 : k.internal == 0 ? 1 : 3;
  image->setInternalColorFormat(k.internal, components);
  image->setExternalColorFormat(k.external);
  image->setOutputBitDepth(k.depth);
  image->setOverlapMode(k.overlap);
  image->setHardTiling(k.hardTiling ? 1 : 0);
  image->setLosslessQuantizers();
  std::vector<uint32_t> columnArray(2 * (k.tileWidths.size() + 1)), rowArray(2 * (k.tileHeights.size() + 1));
  auto fill = [](std::vector<uint32_t>& array, const std::vector<uint32_t>& sizes, uint32_t total) {
    const size_t n = sizes.size() + 1;
    uint32_t start = 0;
    for (size_t i = 0; i < n; ++i) {
      array[i] = i < sizes.size() ? sizes[i] : total - start;
      array[n + i] = start;
      start += array[i];
    }
  };
  fill(columnArray, k.tileWidths, k.columns);
  fill(rowArray, k.tileHeights, k.rows);
  image->setTileColumns(uint32_t(k.tileWidths.size() + 1));
  image->setTileRows(uint32_t(k.tileHeights.size() + 1));
  image->setTileColumnWidths(columnArray.data());
  image->setTileRowHeights(rowArray.data());
  ASSERT_EQ(image->allocatePlaneBuffers(false), 0);

  std::mt19937 rng(uint32_t(k.columns * 41 + k.rows * 7 + k.overlap + k.internal * 3));
  std::vector<PipelinePlane> planes(components);
  for (uint32_t c = 0; c < components; ++c) {
    PipelinePlane& p = planes[c];
    const bool sub = c > 0 && (k.internal == 1 || k.internal == 2);
    p.blocksWide = sub ? 2 : 4;
    p.blocksHigh = sub && k.internal == 1 ? 2 : 4;
    p.width = 4 * p.blocksWide * k.columns;
    p.height = 4 * p.blocksHigh * k.rows;
    p.source.resize(size_t(p.width) * p.height);
    for (int32_t& v : p.source) v = int32_t(rng() % 2001) - 1000;
    forwardPlane(p, k, !sub);
  }

  const bool interleaved = k.external >= 6;
  const uint32_t values = k.external == 8 ? 4 : components;
  PipelineOutput out{k.columns, k.rows, interleaved ? values : components, 0, {}, {}, {}};
  out.planes.assign(size_t(k.columns) * k.rows * 256 * out.components, 0);
  out.calls.assign(size_t(k.columns) * k.rows, 0);
  image->setUserData(&out);
  image->setMacroblockCallback(&keepPlanar);
  // The spatial order: tile rows, their tiles left to right, each tile's
  // rows; a step before each row is filled, four after the last tile.
  const uint32_t tileColumns = uint32_t(columnArray.size() / 2), tileRows = uint32_t(rowArray.size() / 2);
  for (uint32_t tr = 0; tr < tileRows; ++tr)
    for (uint32_t tc = 0; tc < tileColumns; ++tc) {
      const uint32_t height = rowArray[tr], first = columnArray[tileColumns + tc];
      for (uint32_t i = 0; i <= height + (tc + 1 == tileColumns && tr + 1 == tileRows ? 3 : 0); ++i) {
        if (i == height && !(tc + 1 == tileColumns && tr + 1 == tileRows)) break;
        ASSERT_EQ(outputMacroblockRow(*image, int32_t(tc), int32_t(tr), int32_t(i)), 0) << tc << "," << tr << "," << i;
        if (i >= height) continue;
        const uint32_t y = rowArray[tileRows + tr] + i;
        for (uint32_t c = 0; c < components; ++c)
          for (uint32_t x = first; x < first + columnArray[tc]; ++x)
            std::copy(&planes[c].records[(size_t(y) * k.columns + x) * 256],
                      &planes[c].records[(size_t(y) * k.columns + x) * 256] + 256,
                      image->rowBuffer(int(c), 4)->records[x].samples);
      }
    }
  for (int calls : out.calls) ASSERT_EQ(calls, 1);
  // Rows leave in order, each from left to right.
  for (size_t i = 1; i < out.order.size(); ++i)
    ASSERT_TRUE(out.order[i].second > out.order[i - 1].second ||
                (out.order[i].second == out.order[i - 1].second && out.order[i].first == out.order[i - 1].first + 1));
  if (interleaved) {
    // Chroma upsampled over the whole plane with its edges repeated, then
    // converted and formatted.
    const JxrFormatParams params = jxrFormatParams(false, k.depth, 0);
    const PipelinePlane& luma = planes[0];
    for (uint32_t my = 0; my < k.rows; ++my)
      for (uint32_t mx = 0; mx < k.columns; ++mx) {
        int32_t chroma[2][256];
        for (uint32_t c = 1; c < 3; ++c) {
          const PipelinePlane& p = planes[c];
          const uint32_t w = 4 * p.blocksWide, h = 4 * p.blocksHigh;
          if (k.internal == 3) {
            for (uint32_t i = 0; i < 256; ++i)
              chroma[c - 1][i] = p.source[size_t(16 * my + i / 16) * p.width + 16 * mx + i % 16];
            continue;
          }
          int32_t window[180];
          jxrChromaWindow(p.source.data(), p.width, p.width, p.height, w * mx, h * my, w, h, window);
          if (k.internal == 1) upsampleChroma420(window, 0, 0, chroma[c - 1]);
          else upsampleChroma422(window, 0, chroma[c - 1]);
        }
        const int32_t* got = &out.planes[(size_t(my) * k.columns + mx) * 256 * out.components];
        for (uint32_t i = 0; i < 256; ++i) {
          int32_t rgb[3] = {luma.source[size_t(16 * my + i / 16) * luma.width + 16 * mx + i % 16], chroma[0][i],
                            chroma[1][i]};
          jxrYuvToRgb(&rgb[0], &rgb[1], &rgb[2]);
          int32_t expected[4];
          if (k.external == 8) formatRgbe(rgb, params, expected);
          else if (k.depth == 10) format565(rgb, params, expected);
          else
            for (int c = 0; c < 3; ++c) expected[c] = formatIntegerSample(rgb[c], params);
          for (uint32_t c = 0; c < values; ++c)
            ASSERT_EQ(got[values * i + c], expected[c]) << "macroblock " << mx << "," << my << " pixel " << i;
        }
      }
    return;
  }
  for (uint32_t c = 0; c < components; ++c) {
    const PipelinePlane& p = planes[c];
    const uint32_t w = 4 * p.blocksWide, h = 4 * p.blocksHigh;
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x) {
        const size_t mb = size_t(y / h) * k.columns + x / w;
        const int32_t got = out.planes[(mb * components + c) * 256 + (y % h) * w + x % w];
        ASSERT_EQ(got, p.source[size_t(y) * p.width + x]) << "component " << c << " at " << x << "," << y;
      }
  }
}

TEST(JxrOutputPipeline, RefusesWhatItCannotDo) {
  uint8_t window[5] = {};
  {
    // The overlap layers take full-resolution components only.
    ImagePtr image(JxrImage::createForEncoding(64, 64, window));
    image->setInternalColorFormat(1, 3);
    image->setOverlapMode(2);
    std::vector<uint32_t> one{4, 0}, rows{4, 0};
    image->setTileColumns(1);
    image->setTileRows(1);
    image->setTileColumnWidths(one.data());
    image->setTileRowHeights(rows.data());
    ASSERT_EQ(image->allocatePlaneBuffers(false), 0);
    EXPECT_EQ(overlapFilterPixelLayer(*image, 4, 0), 0);
    EXPECT_EQ(overlapFilterLowpassLayer(*image, 3, 1), kJxrMalformed);
    EXPECT_EQ(image->error(), kJxrMalformed);
    EXPECT_EQ(outputMacroblockRow(*image, 0, 0, 0), kJxrMalformed) << "every later step does nothing";
  }
  {
    // 5-6-5 needs three components.
    ImagePtr image(JxrImage::createForEncoding(16, 16, window));
    image->setInternalColorFormat(6, 2);
    image->setExternalColorFormat(7);
    image->setOutputBitDepth(10);
    std::vector<uint32_t> one{1, 0};
    std::vector<uint32_t> rows{1, 0};
    image->setTileColumns(1);
    image->setTileRows(1);
    image->setTileColumnWidths(one.data());
    image->setTileRowHeights(rows.data());
    ASSERT_EQ(image->allocatePlaneBuffers(false), 0);
    int32_t rc = 0;
    for (int32_t i = 0; i < 5 && rc == 0; ++i) rc = outputMacroblockRow(*image, 0, 0, i);
    EXPECT_EQ(rc, kJxrMalformed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Planes, JxrOutputPipeline,
    ::testing::Values(PipelineCase{"Grey", 0, 0, 3, 5, {}, {}, 0, false},
                      PipelineCase{"GreyOverlapTwo", 0, 0, 3, 5, {}, {}, 2, false},
                      PipelineCase{"TiledSoft", 0, 0, 5, 6, {2, 1}, {2, 3}, 2, false},
                      PipelineCase{"TiledHard", 3, 3, 5, 6, {1, 2}, {3, 1}, 2, true},
                      PipelineCase{"Yuv444", 3, 3, 4, 3, {2}, {}, 1, false},
                      PipelineCase{"Yuv422", 2, 2, 4, 5, {2}, {2}, 2, false},
                      PipelineCase{"Yuv422Hard", 2, 2, 4, 5, {2}, {2}, 2, true},
                      PipelineCase{"Yuv420", 1, 1, 4, 5, {}, {3}, 2, false},
                      PipelineCase{"Yuv420Hard", 1, 1, 6, 4, {2, 2}, {2}, 1, true},
                      PipelineCase{"Yuv420AsRgb", 1, 7, 4, 5, {2}, {2}, 2, false},
                      PipelineCase{"Yuv422AsRgb565", 2, 7, 3, 4, {1}, {}, 1, true, 10},
                      PipelineCase{"Yuv444AsRgbe", 3, 8, 3, 3, {}, {}, 2, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });


#if QZ_HAVE_JXRGLUE
// Files of the reference encoder whose codes the macroblock layer knows
// decode to the reference decoder's pixels.
TEST(JxrDecoder, ReferenceFilesDecodeAsTheReference) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  struct FileCase {
    const char* args;
    uint32_t w, h;
  };
  for (const FileCase& f : {FileCase{"-c 2 -q 8 -s 3 -l 0 -f", 48, 32}, FileCase{"-c 2 -q 8 -s 2 -l 1 -f", 48, 32},
                            FileCase{"-c 2 -q 20 -s 2 -l 2", 64, 48}, FileCase{"-c 2 -q 5 -s 2 -l 2 -U 2 2 -f", 64, 64},
                            FileCase{"-c 2 -q 6 -s 2 -l 1 -U 2 2", 64, 48},
        FileCase{"-c 2 -q 1 -l 1 -f", 48, 32}, FileCase{"-c 2 -q 1 -l 2", 48, 48},
        FileCase{"-c 2 -q 20 -l 2 -U 2 2 -f", 64, 64}, FileCase{"-c 2 -q 12 -l 1 -U 2 3", 64, 48},
        FileCase{"-c 2 -q 4 -l 2 -s 1", 48, 32}, FileCase{"-c 2 -q 4 -l 1 -F 3", 48, 32},
        FileCase{"-c 2 -q 30 -l 0 -F 2 -f", 48, 32}}) {
    const Codestream s = encodeWithReference(f.w, f.h, 8, f.args);
    ASSERT_FALSE(s.file.empty()) << f.args;
    ReferencePixels ref;
    ASSERT_TRUE(decodeWithReference(s.file, 1, &ref)) << f.args;
    DecodedPixels ours{f.w, f.h, 1, std::vector<int32_t>(size_t(f.w) * f.h), std::vector<uint8_t>(size_t(f.w) * f.h)};
    ImagePtr image = imageFor(s);
    image->setUserData(&ours);
    image->setMacroblockCallback(&collectMacroblock);
    ASSERT_EQ(image->decode(s.bytes.data(), int32_t(s.bytes.size()), 0), 0) << f.args;
    for (size_t i = 0; i < ours.samples.size(); ++i)
      ASSERT_EQ(ours.samples[i], ref.pixels[i]) << f.args << " pixel " << i % f.w << "," << i / f.w;
  }
}
#endif

#if QZ_HAVE_JXRGLUE
// Colour files of the reference encoder, 4:2:0, 4:2:2 and 4:4:4, decode to
// the reference decoder's pixels: DC-only and lowpass files in every overlap
// mode, both orders, tiled, lossless and quantised (wide ones cross the
// 16-column points where the scan totals reset), and 4:4:4 files with every
// band.
TEST(JxrDecoder, ReferenceColourFilesDecodeAsTheReference) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  struct ColourCase {
    const char* args;
    uint32_t w, h;
    int bmpBits = 24;  // 32: B, G, R and alpha
    bool steps = false;  // the grey steps picture below, else testPixels
    // The reference's samples of the file these arguments make stand for
    // this file's (where its own decode of this one goes wrong).
    const char* expectedArgs = nullptr;
  };
  const ColourCase cases[] = {
      {"-d 1 -s 3 -l 0 -f -q 1", 48, 40},
      {"-d 1 -s 3 -l 1 -q 6", 48, 40},
      {"-d 1 -s 3 -l 2 -q 1", 48, 40},
      {"-d 1 -s 3 -l 2 -U 2 2 -f -q 4", 64, 48},
      {"-d 2 -s 3 -l 0 -q 1", 48, 40},
      {"-d 2 -s 3 -l 1 -f -q 8", 48, 40},
      {"-d 2 -s 3 -l 2 -q 1", 80, 32},
      {"-d 2 -s 3 -l 2 -U 2 2 -q 3", 64, 48},
      {"-d 3 -s 3 -l 0 -f -q 5", 48, 40},
      {"-d 3 -s 3 -l 2 -q 1", 48, 40},
      {"-d 1 -s 2 -l 0 -q 1", 48, 40},
      {"-d 1 -s 2 -l 2 -U 2 2 -f -q 2", 64, 48},
      {"-d 2 -s 2 -l 1 -f -q 6", 48, 40},
      {"-d 2 -s 2 -l 2 -U 2 3 -q 5", 64, 48},
      {"-d 1 -s 2 -l 1 -f -q 1", 48, 40},
      {"-d 1 -s 2 -l 1 -q 3", 288, 32},
      {"-d 2 -s 2 -l 0 -q 1", 48, 40},
      {"-d 2 -s 2 -l 0 -f -q 1", 288, 32},
      {"-d 2 -s 2 -l 2 -f -q 1", 32, 96},
      {"-d 3 -s 2 -l 0 -q 1", 48, 40},
      {"-d 3 -s 2 -l 1 -f -q 7", 48, 40},
      {"-d 3 -s 2 -l 2 -U 2 2 -q 1", 64, 48},
      // Every band of 4:4:4, flexbits trimmed and left out too.
      {"-d 3 -l 0 -f -q 1", 48, 40},
      {"-d 3 -l 1 -q 1", 48, 40},
      {"-d 3 -l 2 -f -q 6", 48, 40},
      {"-d 3 -l 1 -U 2 2 -q 4", 64, 48},
      {"-d 3 -l 2 -U 2 3 -f -q 1", 64, 48},
      {"-d 3 -l 0 -F 3 -q 2", 48, 40},
      {"-d 3 -l 1 -F 2 -f -q 3", 48, 40},
      {"-d 3 -l 1 -s 1 -f -q 1", 48, 40},
      {"-d 3 -l 2 -s 1 -q 1", 48, 40},
      // A flat grey macroblock, then grey ones whose 4x4 blocks step: lowpass
      // in luma alone, so the lowpass pattern counters reach 4 and 0 at the fourth.
      {"-d 3 -l 0 -f -q 1 -s 2", 80, 16, 24, true},
      {"-d 3 -l 0 -f -q 1", 80, 16, 24, true},
      // Every band of 4:2:0 and 4:2:2.
      {"-d 1 -l 0 -f -q 1", 48, 40},
      {"-d 1 -l 1 -q 1", 48, 40},
      {"-d 1 -l 2 -f -q 6", 48, 40},
      {"-d 1 -l 1 -U 2 2 -q 4", 64, 48},
      {"-d 1 -l 0 -F 2 -f -q 3", 48, 40},
      {"-d 1 -l 1 -s 1 -q 1", 48, 40},
      {"-d 2 -l 0 -f -q 1", 48, 40},
      {"-d 2 -l 1 -q 1", 48, 40},
      {"-d 2 -l 2 -f -q 6", 48, 40},
      {"-d 2 -l 2 -U 2 3 -f -q 1", 64, 48},
      {"-d 2 -l 0 -F 3 -q 2", 48, 40},
      {"-d 2 -l 1 -s 1 -f -q 1", 48, 40},
      // A quality rather than a quantiser: the encoder picks a quantiser per
      // component (chroma coarser), so each band's component mode is not
      // uniform.
      {"-d 1 -q 0.4", 48, 40},
      {"-d 2 -l 2 -q 0.2 -f", 48, 40},
      {"-d 3 -q 0.6", 48, 40},
      // Interleaved alpha beside subsampled chroma.
      {"-c 22 -a 3 -d 1 -s 3 -l 2 -q 3", 48, 40, 32},
      {"-c 22 -a 3 -d 2 -s 3 -l 1 -f -q 1", 48, 40, 32},
      // A quantised alpha plane (its 8-bit samples round half up), and its
      // flexbits trimmed as the image plane's are. The reference decodes
      // the spatial order of such files unlike their frequency order (and
      // unlike what its encoder wrote): there its frequency-order file
      // gives the samples.
      {"-c 22 -a 3 -d 1 -l 1 -f -q 12 -Q 20", 48, 40, 32},
      {"-c 22 -a 3 -d 3 -l 1 -F 3 -q 12 -Q 20", 48, 40, 32},
      {"-c 22 -a 3 -d 3 -l 2 -F 2 -q 30 -Q 30", 48, 40, 32},
      {"-c 22 -a 3 -d 3 -l 1 -F 3 -f -q 12 -Q 20", 48, 40, 32, false, "-c 22 -a 3 -d 3 -l 1 -F 3 -q 12 -Q 20"},
  };
  for (const ColourCase& f : cases) {
    const uint32_t n = uint32_t(f.bmpBits / 8);
    const std::string args = (n == 3 ? std::string("-c 0 ") : std::string()) + f.args;
    std::vector<uint8_t> steps(size_t(f.w) * f.h * n);
    for (size_t i = 0; i < steps.size(); ++i) {
      const uint32_t x = uint32_t(i / n % f.w), y = uint32_t(i / n / f.w), m = x / 16;
      steps[i] = uint8_t(m == 0 ? 128 : 128 + x % 16 / 4 * 5 + y % 16 / 4 * 3 * m);
    }
    const Codestream s = encodeWithReference(f.w, f.h, f.bmpBits, args, f.steps ? &steps : nullptr);
    ASSERT_FALSE(s.file.empty()) << args;
    const Codestream expected =
        f.expectedArgs ? encodeWithReference(f.w, f.h, f.bmpBits, f.expectedArgs, f.steps ? &steps : nullptr) : s;
    ASSERT_FALSE(expected.file.empty()) << f.expectedArgs;
    ReferencePixels ref;
    ASSERT_TRUE(decodeWithReference(expected.file, n, &ref)) << args;
    // The glue layer leaves alpha out; JxrDecApp's TIFF (red first) has it.
    std::vector<uint8_t> withAlpha;
    if (n == 4 && !test::findTool("JxrDecApp").empty()) {
      withAlpha = test::decodeWithJxrDecApp(expected.file);
      ASSERT_EQ(withAlpha.size(), size_t(f.w) * f.h * 4) << args;
    }
    DecodedPixels ours{f.w, f.h, n, std::vector<int32_t>(size_t(f.w) * f.h * n),
                       std::vector<uint8_t>(size_t(f.w) * f.h)};
    ImagePtr image = imageFor(s);
    image->setUserData(&ours);
    image->setMacroblockCallback(&collectMacroblock);
    const int32_t rc = image->decode(s.bytes.data(), int32_t(s.bytes.size()), 0);
    ASSERT_EQ(rc, 0) << args;
    if (std::strstr(f.args, "-q 0.") != nullptr) {
      EXPECT_NE(image->componentMode(0), 0) << args << ": one DC quantiser for every component";
    }
    // Ours gives R, G, B; the reference's bytes are B, G, R.
    for (size_t i = 0; i < ours.samples.size(); ++i) {
      const size_t c = i % n, theirs = i - c + 2 - c;
      if (c == 3) {
        if (!withAlpha.empty()) {
          ASSERT_EQ(ours.samples[i], withAlpha[i]) << args << " pixel " << i / n % f.w << "," << i / n / f.w << " alpha";
        }
        continue;
      }
      ASSERT_EQ(ours.samples[i], ref.pixels[theirs])
          << args << " pixel " << i / n % f.w << "," << i / n / f.w << " channel " << c;
    }
  }
}
#endif

}  // namespace
}  // namespace qz
