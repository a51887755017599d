// The macroblock codes against the reference codec (Debian libjxr-tools and
// libjxr-dev): files its encoder writes decode here to the samples its
// decoder gives, and files our encoder writes decode there to ours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "JxrBenchPicture.h"
#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrPixelFormats.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/internal/JxrEncoder.h"
#include "image/jpegxr/internal/JxrEncoderCoding.h"
#include "image/jpegxr/internal/JxrMacroblock.h"
#include "image/jpegxr/internal/JxrMacroblockWriter.h"
#include "image/jpegxr/internal/JxrReconstruct.h"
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

/// A picture of `channels` samples per pixel, top row first; a sample is
/// one byte, or two little-endian bytes when `bytes` is 2.
struct Picture {
  uint32_t w = 0, h = 0;
  int channels = 1;
  std::vector<uint8_t> pixels;
  int bytes = 1;
  /// The source callback's channels: `count` from `first` (0: all).
  int first = 0, count = 0;

  int32_t sample(size_t i) const { return bytes == 1 ? pixels[i] : pixels[2 * i] | pixels[2 * i + 1] << 8; }
};

// Macroblocks of varied content, so that the adaptive codes move: flat,
// smooth ramps, 4x4-constant blocks and noise of several amplitudes.
// Two-byte samples spread the same values over 16 bits and add noise in
// the low byte.
Picture variedPicture(uint32_t w, uint32_t h, int channels, uint32_t seed, int bytes = 1) {
  Picture p{w, h, channels, std::vector<uint8_t>(size_t(w) * h * channels * bytes)};
  p.bytes = bytes;
  std::mt19937 rng(seed);
  const uint32_t columns = (w + 15) / 16, rows = (h + 15) / 16;
  std::vector<int> kind(columns * rows), amplitude(columns * rows);
  for (size_t i = 0; i < kind.size(); ++i) {
    kind[i] = int(rng() % 4);
    amplitude[i] = 1 << (rng() % 8);
  }
  std::vector<int> blocks(size_t((w + 3) / 4) * ((h + 3) / 4) * channels);
  for (int& b : blocks) b = int(rng() % 256);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const size_t mb = size_t(y / 16) * columns + x / 16;
      for (int c = 0; c < channels; ++c) {
        const int a = amplitude[mb];
        int v = 128;
        switch (kind[mb]) {
          case 0: v = 40 + 60 * c; break;
          case 1: v = int((x * 5 + y * 3 + uint32_t(c) * 40) % 256); break;
          case 2: v = 128 + (blocks[((size_t(y / 4) * ((w + 3) / 4)) + x / 4) * channels + c] - 128) * a / 128; break;
          default: v = 128 + int(rng() % uint32_t(2 * a + 1)) - a; break;
        }
        const size_t at = (size_t(y) * w + x) * channels + c;
        if (bytes == 1) {
          p.pixels[at] = uint8_t(std::clamp(v, 0, 255));
        } else {
          const int wide = std::clamp(v * 257 + int(rng() % 64) - 32, 0, 65535);
          p.pixels[2 * at] = uint8_t(wide);
          p.pixels[2 * at + 1] = uint8_t(wide >> 8);
        }
      }
    }
  return p;
}

/// A file of the reference encoder and its codestream(s).
struct Encoded {
  std::vector<uint8_t> file, codestream;
  std::vector<uint8_t> alphaCodestream;  ///< The separate alpha codestream, if any.
  int32_t format = -1;
  uint32_t width = 0, height = 0;
};

bool split(const std::vector<uint8_t>& file, Encoded* out) {
  std::unique_ptr<JxrContainer, ContainerDeleter> c(JxrContainer::create());
  if (!c || c->parse(file.data(), int32_t(file.size())) != 0 || c->ifdCount() < 1) return false;
  const uint32_t offset = c->imageOffset(0), count = c->imageByteCount(0);
  if (uint64_t(offset) + count > file.size()) return false;
  out->file = file;
  out->codestream.assign(file.begin() + offset, file.begin() + offset + count);
  out->alphaCodestream.clear();
  if (const uint32_t at = c->alphaOffset(0); at != 0) {
    // The reference library writes the alpha codestream's end offset as its
    // byte count: what the file holds after the offset is taken.
    if (at >= file.size()) return false;
    const size_t n = std::min<size_t>(c->alphaByteCount(0), file.size() - at);
    out->alphaCodestream.assign(file.begin() + at, file.begin() + ptrdiff_t(at + n));
  }
  out->format = c->pixelFormatIndex(0);
  out->width = c->imageWidth(0);
  out->height = c->imageHeight(0);
  return true;
}

::testing::AssertionResult encodeWithReference(const Picture& p, const std::string& args, Encoded* out) {
  test::TempDir dir;
  std::vector<uint8_t> bmp(p.pixels);
  if (p.channels >= 3)  // the BMP writer takes B, G, R (and A)
    for (size_t i = 0; i < bmp.size(); i += size_t(p.channels)) std::swap(bmp[i], bmp[i + 2]);
  if (!test::writeBmp(dir.file("in.bmp"), p.w, p.h, 8 * p.channels, bmp)) {
    return ::testing::AssertionFailure() << "BMP not written";
  }
  // Four channels: alpha as an image plane of the same codestream.
  const std::string format = p.channels == 1 ? " -c 2 " : p.channels == 4 ? " -c 22 -a 3 " : " -c 0 ";
  if (!test::runJxrEncApp("-i " + dir.file("in.bmp") + " -o " + dir.file("out.jxr") + format + args)) {
    return ::testing::AssertionFailure() << "JxrEncApp " << args;
  }
  if (!split(test::readFile(dir.file("out.jxr")), out)) return ::testing::AssertionFailure() << "no codestream";
  return ::testing::AssertionSuccess();
}

/// Decoded samples, laid out as Picture's.
struct Decoded {
  uint32_t w = 0, h = 0, channels = 0;
  std::vector<uint8_t> pixels;
  uint32_t bytes = 1;
  /// The channels one codestream delivers: `count` from `first` (0: all).
  uint32_t first = 0, count = 0;
};

int keepMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  auto* d = static_cast<Decoded*>(image->userData());
  const uint32_t count = d->count ? d->count : d->channels;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t px = 16 * column + x, py = 16 * row + y;
      if (px >= d->w || py >= d->h) continue;
      for (uint32_t c = 0; c < count; ++c) {
        const int32_t v = samples[(16 * y + x) * count + c];
        const size_t at = (size_t(py) * d->w + px) * d->channels + d->first + c;
        if (d->bytes == 1) {
          d->pixels[at] = uint8_t(v);
        } else {
          d->pixels[2 * at] = uint8_t(v);
          d->pixels[2 * at + 1] = uint8_t(v >> 8);
        }
      }
    }
  return 0;
}

::testing::AssertionResult decodeHere(const Encoded& e, uint32_t channels, Decoded* out) {
  ImagePtr image(JxrImage::create());
  if (!image) return ::testing::AssertionFailure() << "no image";
  image->setContainerInfo(e.format, e.width, e.height, 0, 0, 0, 0);
  out->w = e.width;
  out->h = e.height;
  out->channels = channels;
  out->pixels.assign(size_t(e.width) * e.height * channels, 0);
  image->setUserData(out);
  image->setMacroblockCallback(&keepMacroblock);
  const int32_t rc = image->decode(e.codestream.data(), int32_t(e.codestream.size()), 0);
  if (rc != 0) return ::testing::AssertionFailure() << "decode answered " << rc;
  return ::testing::AssertionSuccess();
}

#if QZ_HAVE_JXRGLUE
// The reference decoder's samples of a file, R, G, B for colour;
// `channels` counts bytes per pixel.
::testing::AssertionResult decodeWithReference(const std::vector<uint8_t>& file, uint32_t channels, Decoded* out,
                                               bool blueFirst = true) {
  test::TempDir dir;
  {
    std::FILE* f = std::fopen(dir.file("in.jxr").c_str(), "wb");
    if (!f) return ::testing::AssertionFailure() << "temporary file";
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    std::fclose(f);
    if (!written) return ::testing::AssertionFailure() << "temporary file";
  }
  PKCodecFactory* factory = nullptr;
  PKImageDecode* decoder = nullptr;
  if (PKCreateCodecFactory(&factory, WMP_SDK_VERSION) < 0) return ::testing::AssertionFailure() << "factory";
  bool ok = factory->CreateDecoderFromFile(dir.file("in.jxr").c_str(), &decoder) >= 0;
  if (ok) {
    I32 w = 0, h = 0;
    decoder->GetSize(decoder, &w, &h);
    out->w = uint32_t(w);
    out->h = uint32_t(h);
    out->channels = channels;
    const uint32_t stride = uint32_t(w) * channels;
    // The library writes whole macroblock rows: room for the padding.
    out->pixels.assign(size_t(stride) * size_t((h + 15) / 16 * 16), 0);
    PKRect rect = {0, 0, w, h};
    ok = decoder->Copy(decoder, &rect, out->pixels.data(), stride) >= 0;
    out->pixels.resize(size_t(stride) * size_t(h));
    if (channels == 3 && blueFirst)  // the file's pixels are B, G, R
      for (size_t i = 0; i + 2 < out->pixels.size(); i += 3) std::swap(out->pixels[i], out->pixels[i + 2]);
    decoder->Release(&decoder);
  }
  factory->Release(&factory);
  if (!ok) return ::testing::AssertionFailure() << "reference decode";
  return ::testing::AssertionSuccess();
}
#endif

struct ReferenceFileCase {
  const char* name;
  uint32_t w, h;
  int channels;
  const char* args;
};

// Grey and colour without overlap in the spatial order, one tile
// column; each band set on its own; one-macroblock-wide pictures adapt the
// tables after every macroblock, wide ones at columns 0, 16 and the last.
const ReferenceFileCase kReferenceFiles[] = {
    {"GreyDcOnly", 32, 48, 1, "-d 0 -l 0 -f -q 1 -s 3"},
    {"GreyDcLowpass", 48, 32, 1, "-d 0 -l 0 -f -q 1 -s 2"},
    {"GreyDcLowpassColumn", 16, 320, 1, "-d 0 -l 0 -f -q 1 -s 2"},
    {"GreyDcLowpassWide", 304, 32, 1, "-d 0 -l 0 -f -q 1 -s 2"},
    {"GreyNoFlexbits", 32, 32, 1, "-d 0 -l 0 -f -q 1 -s 1"},
    {"ColourDcOnly", 32, 48, 3, "-d 3 -l 0 -f -q 1 -s 3"},
    {"ColourDcLowpass", 48, 32, 3, "-d 3 -l 0 -f -q 1 -s 2"},
    {"Colour420DcLowpass", 48, 32, 3, "-d 1 -l 0 -f -q 1 -s 2"},
    {"Colour422DcLowpassColumn", 16, 256, 3, "-d 2 -l 0 -f -q 1 -s 2"},
    {"GreyLossless", 32, 32, 1, "-d 0 -l 0 -f -q 1"},
    {"GreyQuantised", 48, 48, 1, "-d 0 -l 0 -f -q 20"},
    {"ColourLossless", 48, 32, 3, "-d 3 -l 0 -f -q 1"},
    {"ColourQuantised", 48, 48, 3, "-d 3 -l 0 -f -q 20"},
    {"ColourLosslessColumn", 16, 256, 3, "-d 3 -l 0 -f -q 1"},
};

class JxrCodesReferenceFile : public ::testing::TestWithParam<ReferenceFileCase> {};

TEST_P(JxrCodesReferenceFile, DecodesToTheReferenceDecodersSamples) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
#if !QZ_HAVE_JXRGLUE
  GTEST_SKIP() << "reference decoder library (libjxr-dev) not installed";
#else
  const ReferenceFileCase& c = GetParam();
  const Picture p = variedPicture(c.w, c.h, c.channels, c.w * 7 + c.h);
  Encoded e;
  ASSERT_TRUE(encodeWithReference(p, c.args, &e));
  Decoded ours, reference;
  ASSERT_TRUE(decodeHere(e, uint32_t(c.channels), &ours));
  ASSERT_TRUE(decodeWithReference(e.file, uint32_t(c.channels), &reference));
  ASSERT_EQ(ours.w, reference.w);
  ASSERT_EQ(ours.h, reference.h);
  size_t bad = 0, first = 0;
  int worst = 0;
  for (size_t i = 0; i < ours.pixels.size(); ++i) {
    if (ours.pixels[i] == reference.pixels[i]) continue;
    if (bad++ == 0) first = i;
    const int difference = std::abs(int(ours.pixels[i]) - int(reference.pixels[i]));
    if (difference > worst) worst = difference;
  }
  EXPECT_EQ(bad, 0u) << "first at x " << first / c.channels % c.w << ", y " << first / c.channels / c.w
                     << "; largest difference " << worst;
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, JxrCodesReferenceFile, ::testing::ValuesIn(kReferenceFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The code tables and the symbol layer -------------------------------------------------

TEST(JxrCodes, KnownTablesArePrefixFreeAndComplete) {
  // Every table the codec holds in full must be a complete prefix code, or
  // a reader could meet bits that are no codeword.
  struct Kind {
    int kind, tables;
  };
  for (const Kind k : {Kind{kJxrCodeAbsLevel, 2}, Kind{kJxrCodeFirstIndex, 5}, Kind{kJxrCodeIndex, 4},
                       Kind{kJxrCodeGroupCount, 2}, Kind{kJxrCodeBlockClass, 2}, Kind{kJxrCodeGroupClass444, 2}}) {
    EXPECT_EQ(jxrVlcTableCount(k.kind), k.tables);
    for (int t = 0; t < k.tables; ++t) {
      int32_t n = 0;
      const JxrVlcCode* codes = jxrVlcTable(k.kind, t, &n);
      ASSERT_NE(codes, nullptr);
      bool complete = true;
      double kraft = 0;
      for (int32_t i = 0; i < n; ++i) {
        if (codes[i].length == 0) complete = false;
        if (codes[i].length > 0) kraft += 1.0 / double(1u << codes[i].length);
        for (int32_t j = 0; j < n; ++j) {
          if (i == j || codes[i].length == 0 || codes[j].length < codes[i].length) continue;
          EXPECT_NE(codes[j].bits >> (codes[j].length - codes[i].length), codes[i].bits)
              << "kind " << k.kind << " table " << t << ": " << i << " prefixes " << j;
        }
      }
      EXPECT_LE(kraft, 1.0);
      if (complete) {
        EXPECT_EQ(kraft, 1.0) << "kind " << k.kind << " table " << t;
      }
    }
  }
  int32_t n = 0;
  EXPECT_EQ(jxrVlcTable(kJxrCodeIndex, 4, &n), nullptr);
  EXPECT_EQ(jxrVlcTable(kJxrCodeKinds, 0, &n), nullptr);
}

TEST(JxrCodes, RunCodesCoverEveryRunOnce) {
  for (int32_t maxRun = 2; maxRun <= 14; ++maxRun) {
    double kraft = 0;
    for (int32_t run = 1; run <= maxRun; ++run) {
      const JxrVlcCode c = jxrRunCode(run, maxRun);
      ASSERT_GT(c.length, 0) << run << " of " << maxRun;
      kraft += 1.0 / double(1u << c.length);
      JxrBitWriter w;
      ASSERT_EQ(writeRun(w, run, maxRun), 0);
      w.flushAligned();
      JxrBitReader r(w.bytes(), w.size());
      int32_t back = 0;
      ASSERT_EQ(JxrSymbolCodes::decodeRun(r, maxRun, &back), 0);
      EXPECT_EQ(back, run);
    }
    // Runs 5 and 6 share a class with one spare bit pattern below 7.
    EXPECT_LE(kraft, 1.0) << maxRun;
  }
  int32_t run = 0;
  JxrBitReader empty(nullptr, 0);
  EXPECT_EQ(JxrSymbolCodes::decodeRun(empty, 15, &run), kJxrMalformed);
  EXPECT_EQ(JxrSymbolCodes::decodeRun(empty, 0, &run), kJxrMalformed);
}

TEST(JxrCodes, AbsoluteLevelsRoundTripThroughEveryEscape) {
  JxrAdaptiveState writing = {}, reading = {};
  resetLowpassTables(writing);
  resetLowpassTables(reading);
  const std::vector<uint32_t> levels = {2, 3, 4, 5, 9, 13, 17, 18, 33, 34, 65, 1000, (1u << 19) + 1, (1u << 19) + 2,
                                        (1u << 22) + 2, (1u << 29) + 1, (1u << 30) + 1};
  JxrBitWriter w;
  for (uint32_t level : levels) ASSERT_EQ(writeAbsLevel(w, writing, 3, level), 0) << level;
  // Beyond the longest escape there is no code.
  EXPECT_EQ(writeAbsLevel(w, writing, 3, (1u << 31) + 5), kJxrMalformed);
  EXPECT_EQ(writeAbsLevel(w, writing, 3, 1), kJxrMalformed);
  w.flushAligned();
  JxrBitReader r(w.bytes(), w.size());
  for (uint32_t level : levels) {
    int32_t back = 0;
    ASSERT_EQ(JxrSymbolCodes::decodeAbsLevel(r, reading, 3, &back), 0);
    EXPECT_EQ(uint32_t(back), level);
  }
  EXPECT_EQ(reading.vlc[3].discriminant, writing.vlc[3].discriminant);
}

TEST(JxrCodes, AdaptiveReadsCountEverySymbolAsTheTablesSay) {
  // Each ABS_LEVEL symbol of each table read on its own (zeros after it):
  // the class comes back and both discriminants move as jxrCountSymbol
  // moves them, whichever tables the record compares.
  constexpr int32_t kClassBase[7] = {2, 3, 4, 6, 10, 14, 18};
  const int tables = jxrVlcTableCount(kJxrCodeAbsLevel);
  for (int t = 0; t < tables; ++t) {
    int32_t n = 0;
    const JxrVlcCode* codes = jxrVlcTable(kJxrCodeAbsLevel, t, &n);
    ASSERT_NE(codes, nullptr);
    for (int32_t symbol = 0; symbol < n; ++symbol) {
      for (const int delta : {0, 1, -1}) {
        JxrAdaptiveState reading = {};
        reading.vlc[3] = {5, -7, t, delta, delta < 0 ? 0 : 1 - delta};
        JxrVlcRecord expected = reading.vlc[3];
        jxrCountSymbol(expected, kJxrCodeAbsLevel, symbol);
        JxrBitWriter w;
        w.putBits(codes[symbol].bits, codes[symbol].length);
        w.putBits(0, 24);
        w.flushAligned();
        JxrBitReader r(w.bytes(), w.size());
        int32_t level = 0;
        ASSERT_EQ(JxrSymbolCodes::decodeAbsLevel(r, reading, 3, &level), 0) << t << " " << symbol;
        EXPECT_EQ(level, kClassBase[symbol]) << t << " " << symbol;
        EXPECT_EQ(reading.vlc[3].discriminant, expected.discriminant) << t << " " << symbol << " " << delta;
        EXPECT_EQ(reading.vlc[3].discriminant2, expected.discriminant2) << t << " " << symbol << " " << delta;
      }
    }
  }
  // A table index outside the kind's range reads nothing.
  JxrAdaptiveState bad = {};
  bad.vlc[3].table = tables;
  const uint8_t zeros[4] = {};
  JxrBitReader r(zeros, 4);
  int32_t level = 0;
  EXPECT_EQ(JxrSymbolCodes::decodeAbsLevel(r, bad, 3, &level), kJxrMalformed);
  EXPECT_EQ(r.position(), 0);
}

TEST(JxrCodes, RunLevelBlocksRoundTripWithTheAdaptiveState) {
  // Random blocks of every density, written and read with their own states:
  // the pairs and every discriminant come back the same.
  std::mt19937 rng(5);
  JxrAdaptiveState writing = {}, reading = {};
  resetHighpassTables(writing);
  resetHighpassTables(reading);
  for (int block = 0; block < 400; ++block) {
    const int chroma = block % 3 == 0 ? 1 : 0;
    const int positions = block % 5 == 0 ? 6 : 15;
    JxrRunLevel pairs[16];
    int32_t count = 0, location = -1;
    const uint32_t density = 1 + rng() % 8;
    for (int32_t p = 0; p < positions; ++p) {
      if (rng() % 8 >= density && !(p == positions - 1 && count == 0)) continue;
      const int32_t magnitude = rng() % 3 == 0 ? int32_t(1 + rng() % 300) : 1;
      pairs[count++] = {p - location - 1, rng() % 2 ? -magnitude : magnitude};
      location = p;
    }
    JxrBitWriter w;
    ASSERT_EQ(writeRunLevels(w, writing, kJxrBandHighpass, chroma, pairs, count, positions), 0) << block;
    w.flushAligned();
    JxrBitReader r(w.bytes(), w.size());
    JxrDecodedRunLevel back[16];
    int32_t backCount = 0;
    ASSERT_EQ(JxrSymbolCodes::decodeBlockRunLevel(r, reading, kJxrBandHighpass, chroma, positions, back, &backCount),
              0)
        << block;
    ASSERT_EQ(backCount, count) << block;
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(back[i].run, pairs[i].run) << block;
      EXPECT_EQ(back[i].level, pairs[i].level) << block;
    }
    if (block % 16 == 15) {
      adaptHighpassTables(writing);
      adaptHighpassTables(reading);
    }
    for (int k = 0; k < 20; ++k) {
      ASSERT_EQ(reading.vlc[k].table, writing.vlc[k].table) << k;
      ASSERT_EQ(reading.vlc[k].discriminant, writing.vlc[k].discriminant) << k;
      ASSERT_EQ(reading.vlc[k].discriminant2, writing.vlc[k].discriminant2) << k;
    }
  }
}

TEST(JxrCodes, PatternCodesRoundTrip) {
  JxrAdaptiveState writing = {}, reading = {};
  resetCbpTables(writing);
  resetCbpTables(reading);
  for (uint32_t pattern = 0; pattern < 65536; pattern += 97) {
    JxrBitWriter w;
    ASSERT_EQ(jxrWritePatternCode(w, writing, pattern), 0);
    w.flushAligned();
    JxrBitReader r(w.bytes(), w.size());
    uint32_t back = 0;
    ASSERT_EQ(JxrSymbolCodes::decodePatternCode(r, reading, &back), 0);
    ASSERT_EQ(back, pattern);
    adaptTwoTableRecord(writing, 12);
    adaptTwoTableRecord(writing, 13);
    adaptTwoTableRecord(reading, 12);
    adaptTwoTableRecord(reading, 13);
    ASSERT_EQ(reading.vlc[12].table, writing.vlc[12].table);
    ASSERT_EQ(reading.vlc[13].table, writing.vlc[13].table);
  }
}

// ---- Files of our encoder ----------------------------------------------------------------

int formatRow(const char* name) {
  for (int i = 0; i < kJxrPixelFormatCount; ++i)
    if (std::strcmp(jxrPixelFormat(i)->name, name) == 0) return i;
  return -1;
}

int fetchPicture(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  const auto* p = static_cast<const Picture*>(image->userData());
  const int count = p->count ? p->count : p->channels;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t px = 16 * column + x, py = 16 * row + y;
      for (int c = 0; c < count; ++c)
        samples[count * (16 * y + x) + c] =
            px < p->w && py < p->h ? p->sample((size_t(py) * p->w + px) * p->channels + p->first + c) : 0;
    }
  return 0;
}

struct OwnFileCase {
  const char* name;
  uint32_t w, h;
  uint32_t quantizer;  ///< 0: lossless
  uint32_t bands;
  uint32_t colourFormat = 3;  ///< The internal format of colour pictures: 1 YUV420, 2 YUV422, 3 YUV444.
  uint32_t trim = 0;          ///< TRIM_FLEXBITS
};

// The settings our test encodes vary; everything else is one tile, profile
// 111, long words, and the pixel callback above.
struct HereSettings {
  const char* pixelFormat;
  uint32_t internalFormat, channels, externalFormat, outputBitDepth;
  uint32_t bands, overlap, frequency;
  uint8_t quantizer;  ///< 0: lossless
  /// Tiles (macroblocks of every column and row but the last; empty: one),
  /// and per-tile quantisers for the bands not in `frameUniform`.
  std::vector<uint32_t> columnWidths = {}, rowHeights = {};
  const JxrTileQuantizers* tileQuantizers = nullptr;
  uint32_t frameUniform = 7;
  /// 2: the picture's last channel as a separate alpha codestream (with its
  /// own quantiser); 3: as the alpha image plane of the codestream.
  uint32_t alphaMode = 0;
  uint8_t alphaQuantizer = 0;
  uint32_t trim = 0;  ///< TRIM_FLEXBITS
};

/// A codec object set up for one codestream of the settings, with the tile
/// arrays it keeps.
struct HereImage {
  ImagePtr image;
  std::vector<uint32_t> columns, rows;
};

// The image, or the alpha codestream as one grey plane.
HereImage configureHere(const Picture& p, const HereSettings& h, bool alphaCodestream) {
  HereImage here;
  uint8_t window[5] = {};
  here.image.reset(JxrImage::createForEncoding(p.w, p.h, window));
  if (JxrImage* image = here.image.get()) {
    image->setInternalColorFormat(alphaCodestream ? 0 : h.internalFormat, alphaCodestream ? 1 : h.channels);
    if (!alphaCodestream) image->setExternalColorFormat(h.externalFormat);
    image->setOutputBitDepth(h.outputBitDepth);
    image->setBandsPresent(h.bands);
    image->setTrimFlexBits(h.trim);
    image->setOverlapMode(h.overlap);
    image->setFrequencyMode(h.frequency);
    image->setProfile(111);
    image->setLevel(255);
    image->setLongWords(1);
    image->setAlphaPlane(h.alphaMode == 3 ? 1 : 0);
    const uint32_t tileColumns = uint32_t(h.columnWidths.size()) + 1, tileRows = uint32_t(h.rowHeights.size()) + 1;
    image->setTileColumns(tileColumns);
    image->setTileRows(tileRows);
    std::vector<uint32_t>& columns = here.columns;
    std::vector<uint32_t>& rows = here.rows;
    columns.assign(2 * tileColumns, 0);
    rows.assign(2 * tileRows, 0);
    auto split = [](const std::vector<uint32_t>& first, uint32_t total, std::vector<uint32_t>& out) {
      for (size_t i = 0; i < first.size(); ++i) {
        out[i] = first[i];
        total -= first[i];
      }
      out[first.size()] = total;
    };
    split(h.columnWidths, (p.w + 15) / 16, columns);
    split(h.rowHeights, (p.h + 15) / 16, rows);
    image->setTileColumnWidths(columns.data());
    image->setTileRowHeights(rows.data());
    uint8_t q[JxrImage::kMaxComponents] = {};
    for (uint8_t& v : q) v = alphaCodestream ? h.alphaQuantizer : h.quantizer;
    image->setQuantizers(q);
    if (h.tileQuantizers && !alphaCodestream) {
      image->setTileQuantizers(h.tileQuantizers, tileColumns * tileRows, h.frameUniform);
    }
  }
  return here;
}

::testing::AssertionResult encodeWithSettings(const Picture& p, const HereSettings& h, std::vector<uint8_t>* file) {
  std::unique_ptr<JxrContainer, ContainerDeleter> container(JxrContainer::create());
  if (!container) return ::testing::AssertionFailure() << "no memory";
  auto encodePlane = [&](bool alphaCodestream) -> int32_t {
    HereImage here = configureHere(p, h, alphaCodestream);
    JxrImage* image = here.image.get();
    if (!image) return kJxrNoMemory;
    Picture view = p;
    if (h.alphaMode == 2) {
      view.first = alphaCodestream ? p.channels - 1 : 0;
      view.count = alphaCodestream ? 1 : p.channels - 1;
    }
    image->setUserData(&view);
    image->setSourceCallback(&fetchPicture);
    return image->encode(*container);
  };
  container->beginFile();
  container->beginIfd();
  container->setPixelFormat(formatRow(h.pixelFormat));
  container->setImageSize(p.w, p.h);
  container->setSeparateAlpha(h.alphaMode == 2);
  container->setSpareFlag(0);
  container->writeIfd();
  const int32_t before = container->stream().size();
  int32_t rc = encodePlane(false);
  if (rc != 0 && container->stream().size() != before) {
    return ::testing::AssertionFailure() << "encode answered " << rc << " and appended bytes";
  }
  if (rc == 0 && h.alphaMode == 2) {
    container->beginAlphaCodestream();
    rc = encodePlane(true);
  }
  if (rc != 0) return ::testing::AssertionFailure() << "encode answered " << rc;
  container->finish();
  if (container->error() != 0) return ::testing::AssertionFailure() << "container " << container->error();
  const JxrStream& s = container->stream();
  file->assign(s.bytes(), s.bytes() + s.size());
  return ::testing::AssertionSuccess();
}

// A grey or colour file from our encoder: spatial order, no overlap, one tile.
// Four channels: colour with an alpha image plane, quantised as the colour.
::testing::AssertionResult encodeHere(const Picture& p, const OwnFileCase& c, std::vector<uint8_t>* file) {
  const bool grey = p.channels == 1, alpha = p.channels == 4;
  HereSettings h{grey ? "8bppGray" : alpha ? "32bppBGRA" : "24bppBGR", grey ? 0 : c.colourFormat, grey ? 1u : 3u,
                 grey ? 0u : 7u, 1, c.bands, 0, 0, uint8_t(c.quantizer)};
  h.trim = c.trim;
  if (alpha) {
    h.alphaMode = 3;
    h.alphaQuantizer = uint8_t(c.quantizer);
  }
  return encodeWithSettings(p, h, file);
}

const OwnFileCase kOwnFiles[] = {
    {"Lossless", 48, 32, 0, 0},
    {"LosslessColumn", 16, 192, 0, 0},
    {"LosslessWide", 304, 32, 0, 0},
    {"Quantised", 48, 48, 20, 0},
    {"DcLowpassOnly", 32, 32, 0, 2},
};

class JxrCodesOwnFile : public ::testing::TestWithParam<OwnFileCase> {};

TEST_P(JxrCodesOwnFile, DecodesThereAsHere) {
#if !QZ_HAVE_JXRGLUE
  GTEST_SKIP() << "reference decoder library (libjxr-dev) not installed";
#else
  const OwnFileCase& c = GetParam();
  const Picture p = variedPicture(c.w, c.h, 1, c.w * 3 + c.h + c.quantizer);
  std::vector<uint8_t> file;
  ASSERT_TRUE(encodeHere(p, c, &file));
  Encoded e;
  ASSERT_TRUE(split(file, &e));
  Decoded ours, reference;
  ASSERT_TRUE(decodeWithReference(file, 1, &reference));
  ASSERT_TRUE(decodeHere(e, 1, &ours));
  ASSERT_EQ(reference.w, c.w);
  ASSERT_EQ(reference.h, c.h);
  EXPECT_EQ(ours.pixels, reference.pixels);
  // Lossless with every band: the picture itself comes back.
  if (c.quantizer == 0 && c.bands == 0) {
    EXPECT_EQ(reference.pixels, p.pixels);
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, JxrCodesOwnFile, ::testing::ValuesIn(kOwnFiles),
                         [](const auto& info) { return std::string(info.param.name); });

struct SameStreamCase {
  const char* name;
  uint32_t w, h;
  int channels;
  uint32_t quantizer, bands;
  const char* args;  ///< The reference encoder's options for the same settings.
  uint32_t colourFormat = 3;
  uint32_t trim = 0;
};

// Our encoder writes the reference encoder's codestream bit for bit.
const SameStreamCase kSameStreams[] = {
    {"GreyLossless", 48, 48, 1, 0, 0, "-d 0 -l 0 -f -q 1"},
    {"GreyQuantised", 64, 32, 1, 24, 0, "-d 0 -l 0 -f -q 24"},
    {"GreyColumn", 16, 256, 1, 0, 0, "-d 0 -l 0 -f -q 1"},
    {"ColourDcOnly", 48, 32, 3, 0, 3, "-d 3 -l 0 -f -q 1 -s 3"},
    {"ColourDcLowpass", 48, 64, 3, 0, 2, "-d 3 -l 0 -f -q 1 -s 2"},
    {"ColourDcLowpassColumn", 16, 256, 3, 0, 2, "-d 3 -l 0 -f -q 1 -s 2"},
    {"ColourLossless", 48, 48, 3, 0, 0, "-d 3 -l 0 -f -q 1"},
    {"ColourQuantised", 64, 32, 3, 24, 0, "-d 3 -l 0 -f -q 24"},
    {"ColourColumn", 16, 256, 3, 0, 0, "-d 3 -l 0 -f -q 1"},
    {"ColourNoFlexbits", 48, 32, 3, 0, 1, "-d 3 -l 0 -f -q 1 -s 1"},
    {"Colour420DcLowpass", 64, 48, 3, 0, 2, "-d 1 -l 0 -f -q 1 -s 2", 1},
    {"Colour420DcLowpassColumn", 16, 256, 3, 0, 2, "-d 1 -l 0 -f -q 1 -s 2", 1},
    {"Colour420DcLowpassQuantised", 304, 32, 3, 12, 2, "-d 1 -l 0 -f -q 12 -s 2", 1},
    {"Colour422DcLowpass", 64, 48, 3, 0, 2, "-d 2 -l 0 -f -q 1 -s 2", 2},
    {"Colour422DcLowpassColumn", 16, 256, 3, 0, 2, "-d 2 -l 0 -f -q 1 -s 2", 2},
    {"Colour422DcLowpassQuantised", 304, 32, 3, 12, 2, "-d 2 -l 0 -f -q 12 -s 2", 2},
    {"Colour420Lossless", 64, 48, 3, 0, 0, "-d 1 -l 0 -f -q 1", 1},
    {"Colour420Column", 16, 256, 3, 0, 0, "-d 1 -l 0 -f -q 1", 1},
    {"Colour420Quantised", 304, 32, 3, 3, 0, "-d 1 -l 0 -f -q 3", 1},
    {"Colour422Lossless", 64, 48, 3, 0, 0, "-d 2 -l 0 -f -q 1", 2},
    {"Colour422Column", 16, 256, 3, 0, 0, "-d 2 -l 0 -f -q 1", 2},
    {"Colour422Quantised", 304, 32, 3, 3, 0, "-d 2 -l 0 -f -q 3", 2},
    // An alpha image plane: its flexbits trimmed as the colour's are.
    {"ColourAlphaPlaneLossless", 48, 32, 4, 0, 0, "-d 3 -l 0 -f -q 1 -Q 1"},
    {"ColourAlphaPlaneTrimmed", 48, 32, 4, 12, 0, "-d 3 -l 0 -f -q 12 -Q 12 -F 3", 3, 3},
    {"Colour420AlphaPlaneTrimmed", 64, 48, 4, 6, 0, "-d 1 -l 0 -f -q 6 -Q 6 -F 1", 1, 1},
};

class JxrCodesSameStream : public ::testing::TestWithParam<SameStreamCase> {};

TEST_P(JxrCodesSameStream, AsTheReferenceEncoderWritesIt) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  const SameStreamCase& c = GetParam();
  const Picture p = variedPicture(c.w, c.h, c.channels, c.w + 5 * c.h);
  Encoded reference;
  ASSERT_TRUE(encodeWithReference(p, c.args, &reference));
  std::vector<uint8_t> file;
  ASSERT_TRUE(encodeHere(p, OwnFileCase{c.name, c.w, c.h, c.quantizer, c.bands, c.colourFormat, c.trim}, &file));
  Encoded ours;
  ASSERT_TRUE(split(file, &ours));
  // Our container counts the pad byte that makes the file even.
  ASSERT_GE(ours.codestream.size(), reference.codestream.size());
  ASSERT_LE(ours.codestream.size(), reference.codestream.size() + 1);
  for (size_t i = 0; i < reference.codestream.size(); ++i) {
    ASSERT_EQ(ours.codestream[i], reference.codestream[i]) << i << " of " << reference.codestream.size();
  }
  if (ours.codestream.size() > reference.codestream.size()) {
    EXPECT_EQ(ours.codestream.back(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, JxrCodesSameStream, ::testing::ValuesIn(kSameStreams),
                         [](const auto& info) { return std::string(info.param.name); });


// ---- Tile quantisers and macroblock quantiser sets ---------------------------------------------
//
// Bands that are not frame-uniform take their quantisers from the tile
// headers, and each macroblock picks one of its tile's sets: our files of
// 2 x 2 tiles, with every component mode and several sets per band, decode
// in the reference decoder to the samples ours gives, close to the source.

struct TileQuantizerFixture {
  std::vector<JxrTileQuantizers> records;
  std::vector<std::vector<uint8_t>> lowpassIndex, highpassIndex;
};

// Tile t of `sizes` (macroblocks per tile): modes, bytes and set counts that
// differ from tile to tile, and index maps that use every set.
TileQuantizerFixture tileQuantizers(const std::vector<uint32_t>& sizes, uint32_t components) {
  TileQuantizerFixture f;
  f.records.resize(sizes.size());
  f.lowpassIndex.resize(sizes.size());
  f.highpassIndex.resize(sizes.size());
  for (uint32_t t = 0; t < sizes.size(); ++t) {
    JxrTileQuantizers& q = f.records[t];
    q = JxrTileQuantizers{};
    for (int band = 0; band < 3; ++band) q.modes[band] = components == 1 ? 0 : uint8_t((t + uint32_t(band)) % 3);
    q.lowpassCount = uint8_t(1 + t % 3);
    q.highpassCount = uint8_t(2 + t % 2);
    for (uint32_t c = 0; c < 16; ++c) {
      q.dc[c] = uint8_t(3 + 4 * t + 2 * c);
      for (uint32_t s = 0; s < 16; ++s) {
        q.lowpass[c][s] = uint8_t(5 + 6 * s + c + t);
        q.highpass[c][s] = uint8_t(7 + 9 * s + 2 * c + t);
      }
    }
    for (uint32_t m = 0; m < sizes[t]; ++m) {
      f.lowpassIndex[t].push_back(uint8_t((m * 5 + t) % q.lowpassCount));
      f.highpassIndex[t].push_back(uint8_t((m * 3 + t + 1) % q.highpassCount));
    }
    q.lowpassIndex = f.lowpassIndex[t].data();
    q.highpassIndex = f.highpassIndex[t].data();
  }
  return f;
}

TEST(JxrCodesTileQuantizers, DecodeThereAsHere) {
#if !QZ_HAVE_JXRGLUE
  GTEST_SKIP() << "reference decoder library (libjxr-dev) not installed";
#else
  struct Case {
    uint32_t channels, internal, frequency, overlap, bands, frameUniform, alpha = 0;
  };
  // 80 x 48: tiles of 2 and 3 macroblock columns, 1 and 2 rows.
  const std::vector<uint32_t> sizes = {2, 3, 4, 6};
  // The 4:2:2 ones with tile lowpass sets: a macroblock whose top
  // neighbour has another lowpass set still predicts its lower chroma half
  // from its upper one. With an alpha plane, the tile headers go band by
  // band, each band for both planes.
  for (const Case c : {Case{3, 3, 0, 0, 0, 0}, Case{3, 1, 1, 1, 0, 0}, Case{3, 2, 0, 2, 1, 1}, Case{3, 2, 1, 0, 0, 5},
                       Case{3, 3, 1, 0, 2, 4}, Case{1, 0, 0, 1, 0, 2}, Case{1, 0, 1, 2, 0, 0}, Case{3, 3, 0, 1, 0, 0, 1},
                       Case{3, 3, 0, 0, 0, 3, 1}, Case{3, 1, 1, 0, 1, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << "channels " << c.channels << ", internal " << c.internal << ", frequency "
                                      << c.frequency << ", bands " << c.bands << ", uniform " << c.frameUniform
                                      << ", alpha " << c.alpha);
    const uint32_t values = c.channels + c.alpha;
    const Picture p = variedPicture(80, 48, int(values), 91);
    const TileQuantizerFixture f = tileQuantizers(sizes, c.channels);
    HereSettings h{c.channels == 1 ? "8bppGray" : c.alpha ? "32bppBGRA" : "24bppBGR",
                   c.internal,
                   c.channels,
                   c.channels == 1 ? 0u : 7u,
                   1,
                   c.bands,
                   c.overlap,
                   c.frequency,
                   12,
                   {2},
                   {1},
                   f.records.data(),
                   c.frameUniform,
                   c.alpha ? 3u : 0u};
    std::vector<uint8_t> file;
    ASSERT_TRUE(encodeWithSettings(p, h, &file));
    Encoded here;
    ASSERT_TRUE(split(file, &here));
    Decoded ours, theirs;
    ASSERT_TRUE(decodeHere(here, values, &ours));
    if (c.alpha) {
      // The reference's tool writes alpha; its library leaves it out.
      theirs.pixels = test::decodeWithJxrDecApp(file);
      if (test::findTool("JxrDecApp").empty()) continue;
      ASSERT_EQ(theirs.pixels.size(), ours.pixels.size());
    } else {
      ASSERT_TRUE(decodeWithReference(file, c.channels, &theirs));
    }
    EXPECT_EQ(ours.pixels, theirs.pixels);
    // Quantised with the steps the headers give: near the source, which a
    // step other than the one signalled would not be.
    double error = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i) error += std::abs(int(ours.pixels[i]) - int(p.pixels[i]));
    EXPECT_LT(error / double(p.pixels.size()), c.internal == 1 || c.internal == 2 ? 7.0 : 4.0);
  }
#endif
}

TEST(JxrCodesTileQuantizers, RecordsThatCannotBeWrittenAreRefused) {
  const Picture p = variedPicture(48, 32, 3, 5);
  const std::vector<uint32_t> sizes = {2, 1, 2, 1};
  struct Bad {
    const char* what;
    std::function<void(TileQuantizerFixture&)> spoil;
    uint32_t channels = 3;
  };
  const Bad cases[] = {
      {"mode 3", [](TileQuantizerFixture& f) { f.records[2].modes[1] = 3; }},
      {"no lowpass set", [](TileQuantizerFixture& f) { f.records[1].lowpassCount = 0; }},
      {"17 highpass sets", [](TileQuantizerFixture& f) { f.records[0].highpassCount = 17; }},
      {"an index past the sets", [](TileQuantizerFixture& f) { f.lowpassIndex[3][0] = f.records[3].lowpassCount; }},
      {"a grey plane not uniform", [](TileQuantizerFixture& f) { f.records[0].modes[0] = 1; }, 1},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.what);
    const Picture picture = b.channels == 3 ? p : variedPicture(48, 32, 1, 5);
    TileQuantizerFixture f = tileQuantizers(sizes, b.channels);
    b.spoil(f);
    HereSettings h{b.channels == 1 ? "8bppGray" : "24bppBGR", b.channels == 1 ? 0u : 3u, b.channels,
                   b.channels == 1 ? 0u : 7u, 1, 0, 0, 0, 12, {2}, {1}, f.records.data(), 0};
    std::vector<uint8_t> file;
    const ::testing::AssertionResult r = encodeWithSettings(picture, h, &file);
    ASSERT_FALSE(r);
    EXPECT_STREQ(r.message(), "encode answered -5");
  }
  // Fewer records than tiles (the even split: 1 and 2 columns, 1 and 1 rows).
  uint8_t window[5] = {};
  ImagePtr image(JxrImage::createForEncoding(48, 32, window));
  ASSERT_TRUE(image);
  const TileQuantizerFixture f = tileQuantizers({1, 2, 1, 2}, 3);
  image->setInternalColorFormat(3, 3);
  image->setTileColumns(2);
  image->setTileRows(2);
  image->setTileQuantizers(f.records.data(), 3, 0);
  JxrEncoderLayout layout;
  EXPECT_EQ(jxrDeriveEncoderLayout(*image, &layout), kJxrMalformed);
}

// ---- FIRST_INDEX tables after a run of lone levels -------------------------------------------
//
// A column of macroblocks whose highpass records are chosen: two of dense
// levels 2-6 (record 16 goes from the start table 1 to table 0), then six
// whose every block holds one level of magnitude 1 at raster 15. Lone ones
// after a run move the record back through tables 1 and 2 to 3, where
// blocks whose one level the adaptive scan has brought to the front code
// FIRST_INDEX symbol 0.
Picture movedDownPicture() {
  std::mt19937 rng(7);
  for (;;) {
    Picture p{16, 128, 1, std::vector<uint8_t>(16 * 128)};
    bool inRange = true;
    for (uint32_t m = 0; m < 8 && inRange; ++m) {
      int32_t record[256] = {}, raster[256];
      for (int b = 0; b < 16; ++b) {
        if (m < 2) {
          for (int k = 0; k < 15; ++k) record[16 + 15 * b + k] = (rng() & 1 ? -1 : 1) * int32_t(2 + rng() % 5);
        } else {
          record[16 + 15 * b + 14] = rng() & 1 ? -1 : 1;
        }
      }
      jxrInverseMacroblock(record, raster, true, false);
      for (int i = 0; i < 256 && inRange; ++i) {
        const int32_t v = raster[i] + 128;
        inRange = v >= 0 && v <= 255;
        p.pixels[(16 * m + uint32_t(i) / 16) * 16 + uint32_t(i) % 16] = uint8_t(v);
      }
    }
    if (inRange) return p;
  }
}

TEST(JxrCodesFirstIndex, LoneLevelsMoveThroughTheTablesAsInTheReference) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
#if !QZ_HAVE_JXRGLUE
  GTEST_SKIP() << "reference decoder library (libjxr-dev) not installed";
#else
  const Picture p = movedDownPicture();
  Encoded reference;
  ASSERT_TRUE(encodeWithReference(p, "-d 0 -l 0 -f -q 1 -s 1", &reference));
  Decoded ours, theirs;
  ASSERT_TRUE(decodeWithReference(reference.file, 1, &theirs));
  ASSERT_TRUE(decodeHere(reference, 1, &ours));
  EXPECT_EQ(ours.pixels, theirs.pixels);
  std::vector<uint8_t> file;
  ASSERT_TRUE(encodeHere(p, OwnFileCase{"MovedDown", p.w, p.h, 0, 1}, &file));
  Encoded here;
  ASSERT_TRUE(split(file, &here));
  ASSERT_GE(here.codestream.size(), reference.codestream.size());
  EXPECT_TRUE(std::equal(reference.codestream.begin(), reference.codestream.end(), here.codestream.begin()));
  // The record did come through to table 3.
  ImagePtr image(JxrImage::create());
  image->setContainerInfo(reference.format, reference.width, reference.height, 0, 0, 0, 0);
  ASSERT_EQ(image->decode(reference.codestream.data(), int32_t(reference.codestream.size()), 0), 0);
  EXPECT_EQ(image->adaptive().vlc[16].table, 3);
#endif
}

// ---- Every FIRST_INDEX table, on a crop of the benchmark's photo ----------------------------
//
// Quantised photo content codes mostly lone small levels, which carry the
// FIRST_INDEX records through every table, up to the last two (the luma
// lowpass record and both highpass records reach them). Each file of the
// reference encoder decodes here to its decoder's samples, and our encoder
// writes the same codestream.

struct TableVisits {
  Decoded* pixels;
  bool seen[20][5] = {};
};

int keepMacroblockAndTables(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  auto* v = static_cast<TableVisits*>(image->userData());
  for (int k : {2, 9, 16, 17}) {
    const int32_t t = image->adaptive().vlc[k].table;
    if (t >= 0 && t < 5) v->seen[k][t] = true;
  }
  image->setUserData(v->pixels);
  const int rc = keepMacroblock(image, column, row, samples);
  image->setUserData(v);
  return rc;
}

TEST(JxrCodesFirstIndex, EveryTableOnAPhotoAsInTheReference) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
#if !QZ_HAVE_JXRGLUE
  GTEST_SKIP() << "reference decoder library (libjxr-dev) not installed";
#else
  const std::vector<uint8_t> photo = jxrBenchPhoto(3, Sample::U8);
  Picture p{128, 256, 3, {}};
  for (uint32_t y = 0; y < p.h; ++y) {
    const auto row = photo.begin() + ptrdiff_t(size_t(y) * kJxrBenchSide * 3);
    p.pixels.insert(p.pixels.end(), row, row + ptrdiff_t(p.w * 3));
  }
  struct Case {
    uint32_t quantizer, colourFormat;
  };
  bool seen[20][5] = {};
  for (const Case c : {Case{10, 3}, Case{30, 1}, Case{60, 1}, Case{60, 3}, Case{30, 2}}) {
    SCOPED_TRACE(::testing::Message() << "quantiser " << c.quantizer << ", internal format " << c.colourFormat);
    Encoded reference;
    ASSERT_TRUE(encodeWithReference(
        p, "-d " + std::to_string(c.colourFormat) + " -l 0 -f -q " + std::to_string(c.quantizer), &reference));
    Decoded ours, theirs;
    ASSERT_TRUE(decodeWithReference(reference.file, 3, &theirs));
    ImagePtr image(JxrImage::create());
    image->setContainerInfo(reference.format, reference.width, reference.height, 0, 0, 0, 0);
    ours = Decoded{p.w, p.h, 3, std::vector<uint8_t>(p.pixels.size())};
    TableVisits visits{&ours};
    image->setUserData(&visits);
    image->setMacroblockCallback(&keepMacroblockAndTables);
    ASSERT_EQ(image->decode(reference.codestream.data(), int32_t(reference.codestream.size()), 0), 0);
    EXPECT_EQ(ours.pixels, theirs.pixels);
    for (int k = 0; k < 20; ++k)
      for (int t = 0; t < 5; ++t) seen[k][t] |= visits.seen[k][t];

    std::vector<uint8_t> file;
    ASSERT_TRUE(encodeHere(p, OwnFileCase{"Photo", p.w, p.h, c.quantizer, 0, c.colourFormat}, &file));
    Encoded here;
    ASSERT_TRUE(split(file, &here));
    ASSERT_GE(here.codestream.size(), reference.codestream.size());
    EXPECT_TRUE(std::equal(reference.codestream.begin(), reference.codestream.end(), here.codestream.begin()));
  }
  // Seen between macroblock rows only, so a table held for part of a row can
  // go unnoticed; the two last ones are held long.
  for (int k : {2, 16, 17})
    for (int t : {3, 4}) EXPECT_TRUE(seen[k][t]) << "record " << k << " never in table " << t;
#endif
}

// ---- The longest ABS_LEVEL escapes -------------------------------------------------------------
//
// 32-bit fixed-point grey blocks that swing across the whole range give
// lossless highpass levels of 2^19 and more: the reference codes them with
// the escape's 4-bit field at 15 and its 2-bit field at 0 to 3 (so with the
// 3-bit field as well). A flat picture elsewhere keeps the highpass model
// bits low, so most of each level goes through the escape.

std::vector<int32_t> extremeBlocks() {
  std::vector<int32_t> v(48 * 16, 0);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      v[y * 48 + x] = (x + y) % 2 ? INT32_MAX : INT32_MIN;       // a checker: 20 to 22 bits
      v[y * 48 + 16 + x] = x < 2 ? INT32_MAX : INT32_MIN;        // two columns each way: 21, 22
      v[y * 48 + 32 + x] = (x + y) % 2 ? 1 << 30 : -(1 << 30);  // half the swing: 19 to 21
    }
  return v;
}

/// An uncompressed little-endian TIFF of one signed 32-bit sample per pixel.
bool writeFixedPointTiff(const std::string& path, uint32_t w, uint32_t h, const std::vector<int32_t>& samples) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0};
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t dataBytes = w * h * 4;
  put(8 + dataBytes, 4);  // the directory follows the samples
  for (int32_t s : samples) put(uint32_t(s), 4);
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const Entry entries[] = {{256, 4, w},      {257, 4, h},  {258, 3, 32}, {259, 3, 1},         {262, 3, 1},
                           {273, 4, 8},      {277, 3, 1},  {278, 4, h},  {279, 4, dataBytes}, {284, 3, 1},
                           {339, 3, 2}};  // signed integer samples
  put(uint32_t(std::size(entries)), 2);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.type, 2);
    put(1, 4);
    put(e.value, e.type == 3 ? 2 : 4);
    if (e.type == 3) put(0, 2);
  }
  put(0, 4);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(f.data(), 1, f.size(), out) == f.size();
  std::fclose(out);
  return written;
}

struct WideSamples {
  uint32_t w, h;
  std::vector<int32_t> values;
};

int keepWideMacroblock(JxrImage* image, uint32_t column, uint32_t row, int32_t* samples) {
  auto* d = static_cast<WideSamples*>(image->userData());
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      if (16 * column + x < d->w && 16 * row + y < d->h) d->values[(16 * row + y) * d->w + 16 * column + x] = samples[16 * y + x];
  return 0;
}

// RGBA of every sample kind with an alpha image plane quantised on its own:
// the alpha plane rounds half up at every depth, as the reference's tool
// writes the samples (the colour planes keep their own rounding).
TEST(JxrCodes, QuantisedAlphaPlanesOfEveryDepthDecodeAsTheReference) {
  if (test::findTool("JxrEncApp").empty() || test::findTool("JxrDecApp").empty()) {
    GTEST_SKIP() << "JxrEncApp and JxrDecApp (libjxr-tools) not installed";
  }
  struct Kind {
    const char* format;
    int code;             // JxrEncApp's -c
    uint32_t bytes;       // per sample
    uint32_t tiffFormat;  // SampleFormat: 1 unsigned, 2 signed, 3 float
  };
  const uint32_t w = 48, h = 32;
  std::mt19937 rng(5);
  std::vector<double> level(size_t(w) * h * 4);
  for (size_t i = 0; i < level.size(); ++i) level[i] = 0.2 + 0.6 * double((i * 7 + rng() % 32) % 256) / 256.0;
  for (const Kind k : {Kind{"64bppRGBA", 23, 2, 1}, Kind{"64bppRGBAFixedPoint", 24, 2, 2},
                       Kind{"64bppRGBAHalf", 25, 2, 3}, Kind{"128bppRGBAFixedPoint", 27, 4, 2},
                       Kind{"128bppRGBAFloat", 28, 4, 3}}) {
    SCOPED_TRACE(k.format);
    // An uncompressed little-endian RGBA TIFF of the kind's samples.
    std::vector<uint8_t> f = {'I', 'I', 42, 0};
    auto put = [&](uint64_t v, uint32_t bytes) {
      for (uint32_t i = 0; i < bytes; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t dataBytes = uint32_t(level.size()) * k.bytes, bitsAt = 8 + dataBytes;
    put(bitsAt + 8, 4);
    for (double v : level) {
      if (k.tiffFormat == 1) put(uint64_t(v * 65535), 2);
      else if (k.tiffFormat == 2) put(uint64_t(int64_t(v * (k.bytes == 2 ? 8192 : 16777216))), k.bytes);
      else if (k.bytes == 2) put(halfBits(float(v)), 2);
      else {
        const float x = float(v);
        uint32_t bits = 0;
        std::memcpy(&bits, &x, 4);
        put(bits, 4);
      }
    }
    for (int i = 0; i < 4; ++i) put(8 * k.bytes, 2);
    const uint32_t entries[][4] = {{256, 3, 1, w},      {257, 3, 1, h},        {258, 3, 4, bitsAt}, {259, 3, 1, 1},
                                   {262, 3, 1, 2},      {273, 4, 1, 8},        {277, 3, 1, 4},      {278, 3, 1, h},
                                   {279, 4, 1, dataBytes}, {284, 3, 1, 1},     {338, 3, 1, 2},      {339, 3, 1, k.tiffFormat}};
    put(std::size(entries), 2);
    for (const auto& e : entries) {
      const bool inline16 = e[1] == 3 && e[2] == 1;
      put(e[0], 2);
      put(e[1], 2);
      put(e[2], 4);
      put(e[3], inline16 ? 2 : 4);
      if (inline16) put(0, 2);
    }
    put(0, 4);
    test::TempDir dir;
    {
      std::FILE* out = std::fopen(dir.file("in.tif").c_str(), "wb");
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(std::fwrite(f.data(), 1, f.size(), out), f.size());
      std::fclose(out);
    }
    ASSERT_TRUE(test::runJxrEncApp("-i " + dir.file("in.tif") + " -o " + dir.file("out.jxr") + " -c " +
                                   std::to_string(k.code) + " -a 3 -q 12 -Q 20 -l 1"));
    Encoded e;
    ASSERT_TRUE(split(test::readFile(dir.file("out.jxr")), &e));
    const std::vector<uint8_t> theirs = test::decodeWithJxrDecApp(e.file);
    ASSERT_EQ(theirs.size(), size_t(dataBytes));
    struct Samples {
      uint32_t w, h;
      std::vector<int32_t> values;  // four per pixel
    } ours{w, h, std::vector<int32_t>(level.size())};
    ImagePtr image(JxrImage::create());
    image->setContainerInfo(e.format, e.width, e.height, 0, 0, 0, 0);
    image->setUserData(&ours);
    image->setMacroblockCallback([](JxrImage* im, uint32_t column, uint32_t row, int32_t* samples) {
      auto* d = static_cast<Samples*>(im->userData());
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
          if (16 * column + x < d->w && 16 * row + y < d->h)
            for (uint32_t c = 0; c < 4; ++c)
              d->values[((16 * row + y) * d->w + 16 * column + x) * 4 + c] = samples[4 * (16 * y + x) + c];
      return 0;
    });
    ASSERT_EQ(image->decode(e.codestream.data(), int32_t(e.codestream.size()), 0), 0);
    size_t differ = 0;
    for (size_t i = 0; i < ours.values.size(); ++i) {
      uint32_t v = 0;
      for (uint32_t b = 0; b < k.bytes; ++b) v |= uint32_t(theirs[i * k.bytes + b]) << (8 * b);
      const uint32_t mine = k.bytes == 2 ? uint32_t(ours.values[i]) & 0xFFFF : uint32_t(ours.values[i]);
      differ += mine != v;
    }
    EXPECT_EQ(differ, 0u);
  }
}

TEST(JxrCodes, LongestEscapesAsTheReferenceCodesThem) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  WideSamples picture{48, 16, extremeBlocks()};
  test::TempDir dir;
  ASSERT_TRUE(writeFixedPointTiff(dir.file("in.tif"), picture.w, picture.h, picture.values));
  ASSERT_TRUE(test::runJxrEncApp("-i " + dir.file("in.tif") + " -o " + dir.file("out.jxr") + " -c 7 -d 0 -l 0 -f -q 1"));
  Encoded reference;
  ASSERT_TRUE(split(test::readFile(dir.file("out.jxr")), &reference));
  ASSERT_EQ(reference.format, formatRow("32bppGrayFixedPoint"));

  // Our decoder gives the reference decoder's samples (its words as they
  // are: the format keeps the samples above its SHIFT_BITS).
  WideSamples decoded{picture.w, picture.h, std::vector<int32_t>(picture.values.size())};
  ImagePtr image(JxrImage::create());
  image->setContainerInfo(reference.format, reference.width, reference.height, 0, 0, 0, 0);
  image->setUserData(&decoded);
  image->setMacroblockCallback(&keepWideMacroblock);
  ASSERT_EQ(image->decode(reference.codestream.data(), int32_t(reference.codestream.size()), 0), 0);
#if QZ_HAVE_JXRGLUE
  Decoded words;  // four bytes a pixel
  ASSERT_TRUE(decodeWithReference(reference.file, 4, &words));
  ASSERT_EQ(words.pixels.size(), 4 * decoded.values.size());
  for (size_t i = 0; i < decoded.values.size(); ++i) {
    const uint8_t* b = &words.pixels[4 * i];
    const int32_t theirs = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    ASSERT_EQ(decoded.values[i], theirs) << "pixel " << i % picture.w << "," << i / picture.w;
  }
#endif
  // Each sample is the input with its low SHIFT_BITS bits cleared.
  ASSERT_LT(image->shiftBits(), 31);
  for (size_t i = 0; i < decoded.values.size(); ++i) {
    EXPECT_EQ(decoded.values[i], int32_t(uint32_t(picture.values[i]) & ~((1u << image->shiftBits()) - 1))) << i;
  }
}

// ---- CMYK and n-channel files ---------------------------------------------------------------
//
// The reference encoder command reads no CMYK or n-channel pictures; these
// files come from the reference library's encoder through its glue layer.
// Its alpha goes either into an alpha image plane of the codestream or into
// a separate alpha codestream.

struct ChannelFileCase {
  const char* name;
  const char* format;  ///< Pixel format name.
  uint32_t w, h;
  uint32_t quantizer;  ///< 1: lossless
  uint32_t overlap, bands;
  bool frequency;
  uint32_t alphaMode = 0;       ///< 2: separate alpha codestream, 3: alpha image plane
  uint32_t alphaQuantizer = 1;  ///< 1: lossless
};

uint32_t internalFormatOf(const char* format) {
  return jxrPixelFormat(formatRow(format))->colorFormat == kJxrCmyk ? 4u : 6u;
}

int sampleBytesOf(const JxrPixelFormat& f) { return f.bitDepth == kJxrBd8 ? 1 : 2; }

// NOTE: with an alpha image plane beside four or more n channels, the
// reference library's encoder codes the fourth channel as the alpha plane
// (its decoder cannot show that plane; ours shows the fourth channel's
// samples). Pictures for it carry the fourth channel as their alpha too, so
// that its files still hold the picture.
Picture channelPicture(const ChannelFileCase& c, uint32_t seed, bool forReferenceEncoder) {
  const JxrPixelFormat* f = jxrPixelFormat(formatRow(c.format));
  Picture p = variedPicture(c.w, c.h, int(f->channels), seed, sampleBytesOf(*f));
  if (forReferenceEncoder && c.alphaMode == 3 && f->colorFormat == kJxrNComponent && f->channels >= 5) {
    const size_t n = f->channels, bytes = size_t(p.bytes);
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i)
      for (size_t b = 0; b < bytes; ++b) p.pixels[(i * n + n - 1) * bytes + b] = p.pixels[(i * n + 3) * bytes + b];
  }
  return p;
}

// Lossless in every band and plane: the picture itself must come back.
bool isLossless(const ChannelFileCase& c) {
  return c.quantizer == 1 && c.bands == 0 && (c.alphaMode == 0 || c.alphaQuantizer == 1);
}

// Our decode of a channel file: the image codestream and, when the file has
// one, the separate alpha codestream into the last channel.
::testing::AssertionResult decodeChannelsHere(const Encoded& e, Decoded* out) {
  const JxrPixelFormat* f = jxrPixelFormat(e.format);
  if (f == nullptr) return ::testing::AssertionFailure() << "format row " << e.format;
  const uint32_t n = f->channels;
  const bool separate = !e.alphaCodestream.empty();
  out->w = e.width;
  out->h = e.height;
  out->channels = n;
  out->bytes = uint32_t(sampleBytesOf(*f));
  out->pixels.assign(size_t(e.width) * e.height * n * out->bytes, 0);
  for (const bool alpha : {false, true}) {
    if (alpha && !separate) break;
    ImagePtr image(JxrImage::create());
    if (!image) return ::testing::AssertionFailure() << "no image";
    // The alpha codestream is one grey plane: its colour format is not checked.
    image->setContainerInfo(e.format, e.width, e.height, separate ? 1 : 0, 0, 0, alpha ? 1 : 0);
    out->first = alpha ? n - 1 : 0;
    out->count = separate ? (alpha ? 1 : n - 1) : 0;
    image->setUserData(out);
    image->setMacroblockCallback(&keepMacroblock);
    const std::vector<uint8_t>& bytes = alpha ? e.alphaCodestream : e.codestream;
    const int32_t rc = image->decode(bytes.data(), int32_t(bytes.size()), 0);
    if (rc != 0) return ::testing::AssertionFailure() << (alpha ? "alpha " : "") << "decode answered " << rc;
  }
  out->first = out->count = 0;
  return ::testing::AssertionSuccess();
}

#if QZ_HAVE_JXRGLUE
::testing::AssertionResult encodeWithReferenceLibrary(const Picture& p, const ChannelFileCase& c, Encoded* out) {
  const int row = formatRow(c.format);
  uint8_t guid[16];
  if (row < 0 || !jxrPixelFormatGuid(row, guid)) return ::testing::AssertionFailure() << "format " << c.format;
  PKPixelFormatGUID format;
  std::memcpy(&format, guid, sizeof format);
  test::TempDir dir;
  const std::string path = dir.file("out.jxr");
  PKFactory* factory = nullptr;
  if (PKCreateFactory(&factory, PK_SDK_VERSION) < 0) return ::testing::AssertionFailure() << "factory";
  WMPStream* stream = nullptr;
  PKImageEncode* encoder = nullptr;
  bool ok = factory->CreateStreamFromFilename(&stream, path.c_str(), "wb") >= 0 && PKImageEncode_Create_WMP(&encoder) >= 0;
  if (ok) {
    CWMIStrCodecParam params;
    std::memset(&params, 0, sizeof params);
    params.uiDefaultQPIndex = uint8_t(c.quantizer);
    params.uiDefaultQPIndexAlpha = uint8_t(c.alphaQuantizer);
    params.cfColorFormat = COLORFORMAT(internalFormatOf(c.format));
    params.bdBitDepth = BD_LONG;
    params.olOverlap = OVERLAP(c.overlap);
    params.sbSubband = SUBBAND(c.bands);
    params.bfBitstreamFormat = c.frequency ? FREQUENCY : SPATIAL;
    params.bProgressiveMode = c.frequency ? TRUE : FALSE;
    params.uAlphaMode = c.alphaMode;
    params.cChannel = uint32_t(p.channels) - (c.alphaMode != 0 ? 1 : 0);
    std::vector<uint8_t> rows(p.pixels);  // the library takes a writable buffer
    ok = encoder->Initialize(encoder, stream, &params, sizeof params) >= 0;
    // The separate alpha codestream takes its quantiser from its own settings.
    if (ok && c.alphaMode == 2) encoder->WMP.wmiSCP_Alpha.uiDefaultQPIndex = uint8_t(c.alphaQuantizer);
    ok = ok && encoder->SetPixelFormat(encoder, format) >= 0 && encoder->SetSize(encoder, I32(p.w), I32(p.h)) >= 0 &&
         encoder->SetResolution(encoder, 96.0f, 96.0f) >= 0 &&
         encoder->WritePixels(encoder, p.h, rows.data(), p.w * uint32_t(p.channels * p.bytes)) >= 0;
  }
  // Releasing the encoder closes the stream it was given.
  if (encoder) {
    encoder->Release(&encoder);
  } else if (stream) {
    stream->Close(&stream);
  }
  factory->Release(&factory);
  if (!ok) return ::testing::AssertionFailure() << "reference library encode of " << c.name;
  if (!split(test::readFile(path), out)) return ::testing::AssertionFailure() << "no codestream";
  return ::testing::AssertionSuccess();
}

// The reference decoder's samples of a channel file. Its glue layer gives
// no alpha for these formats; JxrDecApp's TIFF does, except for n channels
// with an alpha image plane, which it cannot write. `alphaCompared` says
// whether the alpha channel holds the reference's samples.
::testing::AssertionResult decodeChannelsWithReference(const Encoded& e, Decoded* out, bool* alphaCompared) {
#if defined(__SANITIZE_ADDRESS__)
  // The reference keeps part of an alpha plane's coder after its release.
  __lsan::ScopedDisabler referenceLeaks;
#endif
  const JxrPixelFormat* f = jxrPixelFormat(e.format);
  if (f == nullptr) return ::testing::AssertionFailure() << "format row " << e.format;
  const uint32_t bytes = uint32_t(sampleBytesOf(*f));
  if (auto r = decodeWithReference(e.file, f->channels * bytes, out, false); !r) return r;
  out->channels = f->channels;
  out->bytes = bytes;
  *alphaCompared = !f->alpha;
  if (!f->alpha) return ::testing::AssertionSuccess();
  std::vector<uint8_t> pixels = test::decodeWithJxrDecApp(e.file);
  if (pixels.empty()) return ::testing::AssertionSuccess();
  if (pixels.size() != out->pixels.size()) return ::testing::AssertionFailure() << "JxrDecApp's TIFF";
  out->pixels = std::move(pixels);
  *alphaCompared = true;
  return ::testing::AssertionSuccess();
}

// Ours against the reference's samples (and the picture when lossless).
::testing::AssertionResult sameSamples(const Decoded& ours, const Decoded& theirs, bool alphaCompared,
                                       const Picture& p, bool lossless) {
  if (ours.pixels.size() != theirs.pixels.size()) return ::testing::AssertionFailure() << "sizes differ";
  const uint32_t n = ours.channels, bytes = ours.bytes;
  size_t bad = 0, first = 0, lost = 0;
  for (size_t i = 0; i < ours.pixels.size(); ++i) {
    const uint32_t channel = uint32_t(i / bytes % n);
    if (lossless && ours.pixels[i] != p.pixels[i] && lost++ == 0 && bad == 0) first = i;
    if (!alphaCompared && channel == n - 1) continue;
    if (ours.pixels[i] != theirs.pixels[i] && bad++ == 0) first = i;
  }
  if (bad == 0 && lost == 0) return ::testing::AssertionSuccess();
  const size_t pixel = first / bytes / n;
  return ::testing::AssertionFailure() << bad << " bytes differ from the reference's, " << lost
                                       << " from the picture; first at x " << pixel % ours.w << ", y "
                                       << pixel / ours.w << ", channel " << first / bytes % n;
}
#endif

// Quantised files whose DC level table moves sooner when all components
// share the luma one (n channels DC-only and lowpass, eight channels, CMYK
// with overlap two); quantised CMYK files whose highpass scans follow the
// chroma terms of the prediction mode (overlap two, the column). With
// alpha: both ways of coding it, 8 and 16 bits, quantised alpha planes
// (rounded half up once scaled), bands left out and the frequency order.
const ChannelFileCase kChannelFiles[] = {
    {"CmykDcOnly", "32bppCMYK", 64, 64, 8, 0, 3, false},
    {"CmykLossless", "32bppCMYK", 64, 48, 1, 0, 0, false},
    {"CmykQuantisedOverlapTwo", "32bppCMYK", 64, 64, 30, 2, 0, false},
    {"CmykQuantisedColumn", "32bppCMYK", 16, 160, 12, 0, 0, false},
    {"CmykFrequencyNoFlexbits", "32bppCMYK", 48, 64, 40, 1, 1, true},
    {"CmykAlphaInterleaved", "40bppCMYKAlpha", 48, 32, 12, 1, 0, false, 3},
    {"FourChannelsDcOnly", "32bpp4Channels", 64, 48, 8, 0, 3, false},
    {"FiveChannelsDcLowpass", "40bpp5Channels", 64, 48, 8, 0, 2, false},
    {"FiveChannelsFrequency", "40bpp5Channels", 64, 48, 1, 1, 0, true},
    {"EightChannelsQuantised", "64bpp8Channels", 48, 48, 30, 2, 0, false},
    {"SixChannelsAlphaInterleaved", "56bpp6ChannelsAlpha", 32, 48, 6, 0, 0, false, 3},
    {"CmykAlphaPlaneLossless", "40bppCMYKAlpha", 40, 36, 1, 1, 0, false, 3},
    {"CmykAlphaPlaneQuantisedAlpha", "40bppCMYKAlpha", 48, 32, 12, 0, 0, false, 3, 20},
    {"CmykAlphaPlaneLosslessImageQuantisedAlpha", "40bppCMYKAlpha", 48, 32, 1, 1, 0, false, 3, 20},
    {"CmykAlphaPlaneDcOnly", "40bppCMYKAlpha", 48, 48, 8, 0, 3, false, 3, 8},
    {"CmykAlphaPlaneFrequency", "40bppCMYKAlpha", 40, 36, 20, 1, 1, true, 3, 9},
    {"WideCmykAlphaPlaneQuantised", "80bppCMYKAlpha", 48, 32, 12, 2, 0, false, 3, 20},
    {"WideCmykAlphaPlaneLossless", "80bppCMYKAlpha", 40, 36, 1, 1, 0, false, 3},
    {"CmykSeparateAlphaLossless", "40bppCMYKAlpha", 40, 36, 1, 1, 0, false, 2},
    {"CmykSeparateAlphaQuantised", "40bppCMYKAlpha", 48, 32, 12, 0, 0, false, 2, 20},
    {"CmykSeparateAlphaDcLowpassFrequency", "40bppCMYKAlpha", 40, 36, 20, 1, 2, true, 2, 9},
    {"WideCmykSeparateAlphaQuantised", "80bppCMYKAlpha", 48, 32, 12, 1, 1, false, 2, 20},
    {"ThreeChannelsAlphaPlaneLossless", "32bpp3ChannelsAlpha", 40, 36, 1, 1, 0, false, 3},
    {"EightChannelsAlphaPlaneQuantised", "72bpp8ChannelsAlpha", 48, 32, 12, 2, 0, false, 3, 20},
    {"WideFiveChannelsAlphaPlaneLossless", "96bpp5ChannelsAlpha", 40, 36, 1, 1, 0, false, 3},
    {"ThreeChannelsSeparateAlphaQuantised", "32bpp3ChannelsAlpha", 48, 32, 12, 1, 0, false, 2, 20},
    {"SevenChannelsSeparateAlphaFrequency", "64bpp7ChannelsAlpha", 40, 36, 20, 1, 0, true, 2, 9},
    {"WideFourChannelsSeparateAlphaLossless", "80bpp4ChannelsAlpha", 40, 36, 1, 2, 0, false, 2},
    {"WideEightChannelsSeparateAlphaDcOnly", "144bpp8ChannelsAlpha", 48, 32, 8, 1, 3, false, 2, 8},
};

class JxrCodesChannelFile : public ::testing::TestWithParam<ChannelFileCase> {};

TEST_P(JxrCodesChannelFile, DecodesToTheReferenceDecodersSamples) {
#if !QZ_HAVE_JXRGLUE
  GTEST_SKIP() << "reference codec library (libjxr-dev) not installed";
#else
  const ChannelFileCase& c = GetParam();
  const Picture p = channelPicture(c, c.w * 11 + c.h + c.quantizer, true);
  Encoded e;
  Decoded ours, reference;
  bool alphaCompared = false;
  {
#if defined(__SANITIZE_ADDRESS__)
    // The reference keeps part of an alpha plane's coder after its release.
    __lsan::ScopedDisabler referenceLeaks;
#endif
    ASSERT_TRUE(encodeWithReferenceLibrary(p, c, &e));
  }
  ASSERT_EQ(e.alphaCodestream.empty(), c.alphaMode != 2);
  ASSERT_TRUE(decodeChannelsWithReference(e, &reference, &alphaCompared));
  ASSERT_TRUE(decodeChannelsHere(e, &ours));
  EXPECT_TRUE(sameSamples(ours, reference, alphaCompared, p, isLossless(c)));
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, JxrCodesChannelFile, ::testing::ValuesIn(kChannelFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Our encoder on the same pictures and settings. Our alpha image plane
// codes with the image plane's quantiser, so rows with one give both the same.
HereSettings channelSettings(const ChannelFileCase& c) {
  const uint32_t internal = internalFormatOf(c.format);
  const JxrPixelFormat* f = jxrPixelFormat(formatRow(c.format));
  auto byte = [](uint32_t q) { return uint8_t(q == 1 ? 0 : q); };  // 1 is lossless, coded as 0
  HereSettings h{c.format,  internal,           f->channels - (f->alpha ? 1u : 0u), internal == 4 ? kJxrCmyk : kJxrNComponent,
                 f->bitDepth, c.bands, c.overlap, c.frequency ? 1u : 0u,           byte(c.quantizer)};
  h.alphaMode = c.alphaMode;
  h.alphaQuantizer = byte(c.alphaQuantizer);
  return h;
}

::testing::AssertionResult encodeChannelsHere(const Picture& p, const ChannelFileCase& c, std::vector<uint8_t>* file) {
  return encodeWithSettings(p, channelSettings(c), file);
}

// `ours` is `theirs`, but for the pad byte our container counts.
::testing::AssertionResult sameCodestream(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
  for (size_t i = 0; i < theirs.size() && i < ours.size(); ++i)
    if (ours[i] != theirs[i]) return ::testing::AssertionFailure() << "byte " << i << " of " << theirs.size();
  if (ours.size() < theirs.size() || ours.size() > theirs.size() + 1) {
    return ::testing::AssertionFailure() << ours.size() << " bytes, the reference's " << theirs.size();
  }
  if (ours.size() > theirs.size() && ours.back() != 0) return ::testing::AssertionFailure() << "pad byte";
  return ::testing::AssertionSuccess();
}

const ChannelFileCase kChannelSameStreams[] = {
    {"CmykLossless", "32bppCMYK", 48, 48, 1, 0, 0, false},
    {"CmykQuantised", "32bppCMYK", 64, 32, 20, 0, 0, false},
    {"CmykDcOnlyColumn", "32bppCMYK", 16, 256, 8, 0, 3, false},
    {"FiveChannelsDcLowpass", "40bpp5Channels", 64, 48, 8, 0, 2, false},
    {"EightChannelsLossless", "64bpp8Channels", 32, 48, 1, 0, 0, false},
    {"FourChannelsQuantisedWide", "32bpp4Channels", 288, 32, 12, 0, 1, false},
    {"CmykAlphaPlaneLossless", "40bppCMYKAlpha", 48, 48, 1, 0, 0, false, 3},
    {"CmykAlphaPlaneLosslessOverlap", "40bppCMYKAlpha", 40, 36, 1, 1, 0, false, 3},
    {"CmykAlphaPlaneQuantised", "40bppCMYKAlpha", 64, 32, 20, 0, 0, false, 3, 20},
    {"WideCmykAlphaPlaneLossless", "80bppCMYKAlpha", 40, 36, 1, 1, 0, false, 3},
    {"CmykSeparateAlphaLossless", "40bppCMYKAlpha", 40, 36, 1, 1, 0, false, 2},
    {"CmykSeparateAlphaQuantised", "40bppCMYKAlpha", 64, 32, 20, 0, 0, false, 2, 12},
    {"WideCmykSeparateAlphaLossless", "80bppCMYKAlpha", 48, 32, 1, 0, 0, false, 2},
    {"ThreeChannelsAlphaPlaneLossless", "32bpp3ChannelsAlpha", 40, 36, 1, 1, 0, false, 3},
    {"EightChannelsAlphaPlaneDcLowpass", "72bpp8ChannelsAlpha", 48, 32, 8, 0, 2, false, 3, 8},
    {"WideSixChannelsAlphaPlaneLossless", "112bpp6ChannelsAlpha", 40, 36, 1, 1, 0, false, 3},
    {"FiveChannelsSeparateAlphaLossless", "48bpp5ChannelsAlpha", 40, 36, 1, 1, 0, false, 2},
    {"WideEightChannelsSeparateAlphaDcLowpass", "144bpp8ChannelsAlpha", 40, 36, 1, 1, 2, false, 2},
    {"WideThreeChannelsLossless", "48bpp3Channels", 48, 32, 1, 0, 0, false},
    {"SevenChannelsAlphaPlaneLossless", "64bpp7ChannelsAlpha", 48, 32, 1, 0, 0, false, 3},
    // The frequency order, framed as ours.
    {"CmykAlphaPlaneFrequency", "40bppCMYKAlpha", 48, 32, 1, 1, 0, true, 3},
    {"CmykAlphaPlaneFrequencyQuantised", "40bppCMYKAlpha", 48, 32, 12, 1, 0, true, 3, 12},
    {"WideCmykSeparateAlphaFrequency", "80bppCMYKAlpha", 40, 36, 1, 1, 0, true, 2},
    {"FiveChannelsSeparateAlphaFrequencyDcLowpass", "48bpp5ChannelsAlpha", 48, 32, 8, 0, 2, true, 2, 9},
};

class JxrCodesChannelSameStream : public ::testing::TestWithParam<ChannelFileCase> {};

TEST_P(JxrCodesChannelSameStream, AsTheReferenceLibraryWritesIt) {
#if !QZ_HAVE_JXRGLUE
  GTEST_SKIP() << "reference codec library (libjxr-dev) not installed";
#else
  const ChannelFileCase& c = GetParam();
  const Picture p = channelPicture(c, c.w * 3 + c.h, true);
  Encoded reference, ours;
  {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler referenceLeaks;
#endif
    ASSERT_TRUE(encodeWithReferenceLibrary(p, c, &reference));
  }
  std::vector<uint8_t> file;
  ASSERT_TRUE(encodeChannelsHere(p, c, &file));
  ASSERT_TRUE(split(file, &ours));
  ASSERT_EQ(ours.alphaCodestream.empty(), reference.alphaCodestream.empty());
  for (const bool alpha : {false, true}) {
    if (alpha && reference.alphaCodestream.empty()) break;
    std::vector<uint8_t> expected = alpha ? reference.alphaCodestream : reference.codestream;
    if (c.frequency) {
      // The library frames the frequency order's packets its own way.
      HereImage fresh = configureHere(p, channelSettings(c), alpha);
      ASSERT_NE(fresh.image, nullptr);
      JxrEncoderLayout layout;
      std::vector<uint8_t> headers;
      ASSERT_TRUE(test::imageAndPlaneHeaders(*fresh.image, &layout, &headers));
      ASSERT_TRUE(test::inOurFraming(alpha ? reference.alphaCodestream : reference.codestream, headers.size(), layout,
                                     &expected));
    }
    EXPECT_TRUE(sameCodestream(alpha ? ours.alphaCodestream : ours.codestream, expected))
        << (alpha ? "alpha codestream" : "image codestream");
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Settings, JxrCodesChannelSameStream, ::testing::ValuesIn(kChannelSameStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// Files of our encoder, quantised and with bands left out as well, decode
// in the reference decoder to the samples ours gives.
const ChannelFileCase kChannelOwnFiles[] = {
    {"CmykAlphaPlaneQuantisedOverlapTwo", "40bppCMYKAlpha", 48, 48, 30, 2, 0, false, 3, 30},
    {"CmykAlphaPlaneNoFlexbits", "40bppCMYKAlpha", 40, 36, 12, 1, 1, false, 3, 12},
    {"CmykAlphaPlaneFrequency", "40bppCMYKAlpha", 48, 32, 20, 1, 0, true, 3, 20},
    {"WideCmykAlphaPlaneDcLowpass", "80bppCMYKAlpha", 48, 32, 12, 1, 2, false, 3, 12},
    {"CmykSeparateAlphaQuantisedFrequency", "40bppCMYKAlpha", 40, 36, 12, 1, 0, true, 2, 30},
    {"WideCmykSeparateAlphaQuantised", "80bppCMYKAlpha", 48, 32, 20, 1, 0, false, 2, 9},
    {"FourChannelsAlphaPlaneQuantised", "40bpp4ChannelsAlpha", 48, 32, 12, 1, 0, false, 3, 12},
    {"WideSevenChannelsAlphaPlaneLossless", "128bpp7ChannelsAlpha", 40, 36, 1, 1, 0, false, 3},
    {"ThreeChannelsSeparateAlphaDcOnly", "32bpp3ChannelsAlpha", 48, 32, 8, 0, 3, false, 2, 8},
    {"WideSixChannelsSeparateAlphaQuantised", "112bpp6ChannelsAlpha", 40, 36, 20, 2, 0, false, 2, 12},
};

class JxrCodesChannelOwnFile : public ::testing::TestWithParam<ChannelFileCase> {};

TEST_P(JxrCodesChannelOwnFile, DecodesThereAsHere) {
#if !QZ_HAVE_JXRGLUE
  GTEST_SKIP() << "reference codec library (libjxr-dev) not installed";
#else
  const ChannelFileCase& c = GetParam();
  const Picture p = channelPicture(c, c.w * 5 + c.h + c.quantizer, false);
  std::vector<uint8_t> file;
  ASSERT_TRUE(encodeChannelsHere(p, c, &file));
  Encoded e;
  ASSERT_TRUE(split(file, &e));
  ASSERT_EQ(e.alphaCodestream.empty(), c.alphaMode != 2);
  Decoded ours, reference;
  bool alphaCompared = false;
  ASSERT_TRUE(decodeChannelsWithReference(e, &reference, &alphaCompared));
  ASSERT_TRUE(decodeChannelsHere(e, &ours));
  EXPECT_TRUE(sameSamples(ours, reference, alphaCompared, p, isLossless(c)));
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, JxrCodesChannelOwnFile, ::testing::ValuesIn(kChannelOwnFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The lowpass pattern code once the counter of empty patterns is back at 0
// (a flat macroblock takes it from 1 to -2, two with grey blocks, whose
// lowpass is luma alone, bring it to 0): short codes already, not plain
// bits, in every chroma format.
TEST(JxrCodes, LowpassPatternAfterTheEmptyCounterReturnsToZero) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  Picture p{16, 80, 3, std::vector<uint8_t>(size_t(16) * 80 * 3, 128)};
  std::mt19937 rng(3);
  for (uint32_t y = 16; y < 80; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t block = (y / 4) * 4 + x / 4;
      const uint8_t grey = uint8_t(100 + (block * 37 + (y / 16) * 11) % 60);
      for (int c = 0; c < 3; ++c) p.pixels[(size_t(y) * 16 + x) * 3 + c] = grey;
    }
  // The last macroblock has colour too.
  for (uint32_t y = 64; y < 80; ++y)
    for (uint32_t x = 0; x < 16; ++x) p.pixels[(size_t(y) * 16 + x) * 3 + 2] = uint8_t(rng() % 256);
  for (uint32_t format : {1u, 2u, 3u}) {
    const std::string args = "-d " + std::to_string(format) + " -l 0 -f -q 1 -s 2";
    Encoded reference, ours;
    ASSERT_TRUE(encodeWithReference(p, args, &reference));
    std::vector<uint8_t> file;
    ASSERT_TRUE(encodeHere(p, OwnFileCase{"", p.w, p.h, 0, 2, format}, &file));
    ASSERT_TRUE(split(file, &ours));
    ASSERT_GE(ours.codestream.size(), reference.codestream.size());
    EXPECT_TRUE(std::equal(reference.codestream.begin(), reference.codestream.end(), ours.codestream.begin()))
        << args;
    Decoded here;
    ASSERT_TRUE(decodeHere(reference, 3, &here)) << args;
#if QZ_HAVE_JXRGLUE
    Decoded theirs;
    ASSERT_TRUE(decodeWithReference(reference.file, 3, &theirs));
    EXPECT_EQ(here.pixels, theirs.pixels) << args;
#endif
  }
}

}  // namespace
}  // namespace qz
