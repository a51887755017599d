#include "image/ztf/ZtfDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "image/jpegxr/JxrContainer.h"
#include "image/ztf/TextureBlocks.h"
#include "image/ztf/internal/ZtfPlacement.h"
#include "support/image/TextureFixtures.h"
#include "support/image/ZtfFixtures.h"

namespace qz {
namespace {

using Bytes = std::vector<uint8_t>;
using test::randomBytes;
using test::ztfFile;
using test::ZtfFileLayout;
using test::ztfLzmaStream;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

Bytes levelBytes(const ZtfDecoder& d, int level, int face = 0) {
  const uint8_t* p = d.levelData(level, face);
  if (p == nullptr) return {};
  return Bytes(p, p + d.levelBytes(level));
}

// ---- Header rules -------------------------------------------------------------

struct HeaderCase {
  const char* name;
  Bytes file;
  ZtfHeaderRules rules;
  bool accepted;
};

ZtfFileLayout headerLayout(uint8_t version, uint8_t format, uint8_t lw, uint8_t lh, uint8_t levels) {
  ZtfFileLayout s;
  s.version = version;
  s.formatByte = format;
  s.log2Width = lw;
  s.log2Height = lh;
  s.levels = levels;
  return s;
}

ZtfHeaderRules rulesWith(int32_t api, bool etc2 = false, ZtfCodes45 codes45 = ZtfCodes45::Allowed,
                         uint8_t preset = 0) {
  ZtfHeaderRules r;
  r.apiVersion = api;
  r.wantsEtc2 = etc2;
  r.codes45 = codes45;
  r.presetVersion = preset;
  return r;
}

std::vector<HeaderCase> headerCases() {
  const ZtfHeaderRules def = rulesWith(kZtfDefaultApiVersion);
  auto file = [](ZtfFileLayout s) { return ztfFile(s); };
  ZtfFileLayout lying = headerLayout(2, 0, 2, 2, 1);
  lying.payloadLength = 5;  // a 12-byte header and 4 level bytes hold 4 payload bytes
  ZtfFileLayout old = headerLayout(1, 0, 3, 2, 1);
  old.newLayout = false;
  return {
      {"SixBytes", Bytes{'Z', 'T', 'F', 0, 0, 0}, def, false},
      {"WrongSignature", Bytes{'Z', 'T', 'G', 0, 0, 0, 0xFF, 2, 0, 0, 0, 0, 0, 2, 2, 1}, def, false},
      {"PlainRgb", file(headerLayout(2, 0, 2, 2, 1)), def, true},
      {"NewLayoutBelowApi30", file(headerLayout(2, 0, 2, 2, 1)), rulesWith(29), false},
      {"NewLayoutAtApi30", file(headerLayout(2, 0, 2, 2, 1)), rulesWith(30), true},
      {"Version3AtApi45", file(headerLayout(3, 0, 2, 2, 1)), rulesWith(45), false},
      {"Version3AtApi46", file(headerLayout(3, 0, 2, 2, 1)), rulesWith(46), true},
      {"Etc2OnVersion2", file(headerLayout(2, 2, 2, 2, 1)), rulesWith(82, true), false},
      {"Etc2OnVersion3", file(headerLayout(3, 2, 2, 2, 1)), rulesWith(82, true), true},
      {"PayloadLongerThanFile", file(lying), def, false},
      {"Code12OnVersion2", file(headerLayout(2, 12, 2, 2, 1)), def, false},
      {"Code12OnVersion3", file(headerLayout(3, 12, 2, 2, 1)), def, true},
      {"Code14OnVersion3", file(headerLayout(3, 14, 2, 2, 1)), def, false},
      {"CubeBitIgnoredByCodeCheck", file(headerLayout(2, 0x8B, 2, 2, 1)), def, true},
      {"Log2Width13", file(headerLayout(2, 0, 13, 2, 1)), def, false},
      {"Log2Height13", file(headerLayout(2, 0, 2, 13, 1)), def, false},
      {"NoLevels", file(headerLayout(2, 0, 2, 2, 0)), def, false},
      {"FourteenLevels", file(headerLayout(2, 0, 12, 12, 14)), def, false},
      {"LevelsBeyondBothSides", file(headerLayout(2, 0, 2, 1, 4)), def, false},
      {"LevelsWithinLongerSide", file(headerLayout(2, 0, 2, 1, 3)), def, true},
      {"ThirteenLevelsOnAStrip", file(headerLayout(2, 0, 12, 0, 13)), def, true},
      {"HugeBlockTextureOneLevel", file(headerLayout(2, 2, 11, 11, 1)), def, false},
      {"HugeBlockTextureTwoLevels", file(headerLayout(2, 2, 11, 11, 2)), def, true},
      {"HugePixelTextureOneLevel", file(headerLayout(2, 0, 11, 11, 1)), def, true},
      {"Code4Refused", file(headerLayout(2, 4, 2, 2, 1)), rulesWith(82, false, ZtfCodes45::Refused), false},
      {"Code5Refused", file(headerLayout(2, 5, 2, 2, 1)), rulesWith(82, false, ZtfCodes45::Refused), false},
      {"Code10NotAffected", file(headerLayout(2, 10, 2, 2, 1)), rulesWith(82, false, ZtfCodes45::Refused), true},
      {"OldLayoutWithPresetVersion", file(old), rulesWith(82, false, ZtfCodes45::Allowed, 1), true},
      {"HeaderWithoutLevelCount", Bytes{'Z', 'T', 'F', 0, 0, 0, 0xFF, 2, 0, 0, 0, 0, 0, 2, 2}, def, false},
  };
}

class ZtfHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ZtfHeaderTest, AcceptsOrRefuses) {
  const HeaderCase& c = GetParam();
  ZtfHeader h;
  EXPECT_EQ(readZtfHeader(c.file.data(), c.file.size(), c.rules, &h), c.accepted);
  // Every prefix is refused or read within its bytes (the sanitizer run
  // catches stray reads).
  for (size_t n = 0; n < c.file.size(); ++n) {
    Bytes prefix(c.file.begin(), c.file.begin() + ptrdiff_t(n));
    (void)readZtfHeader(prefix.data(), prefix.size(), c.rules, &h);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, ZtfHeaderTest, ::testing::ValuesIn(headerCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZtfHeader, VersionZeroHasNarrowLengthsAndFormatAtEleven) {
  ZtfFileLayout s = headerLayout(0, 9, 1, 1, 1);
  s.streams = {Bytes(8, 0x5A)};
  const Bytes f = ztfFile(s);
  ASSERT_EQ(f[11], 9);
  ZtfHeader h;
  ASSERT_TRUE(readZtfHeader(f.data(), f.size(), {}, &h));
  EXPECT_EQ(h.version, 0);
  EXPECT_EQ(h.levelDataOffset, 15u);
  EXPECT_EQ(h.lengthFieldBytes(), 3u);
  EXPECT_EQ(h.payloadLength, f.size() - 12);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfPixels));
  EXPECT_EQ(levelBytes(d, 0), Bytes(8, 0x5A));
}

// ---- Raw block files ------------------------------------------------------------

// Random blocks of every family for one level, in file order.
struct RawLevel {
  Bytes dxt, pvrtc, etc1, etc2;
};

RawLevel rawLevel(uint32_t w, uint32_t h, bool alpha, bool etc2, uint32_t seed) {
  const size_t n = size_t(ztfRowBlocks(w)) * ztfRowBlocks(h);
  RawLevel l;
  l.dxt = randomBytes(n * (alpha ? 16 : 8), seed);
  l.pvrtc = randomBytes(size_t(ztfPvrtcBlocks(w)) * ztfPvrtcBlocks(h) * 8, seed + 1);
  l.etc1 = randomBytes(n * (alpha ? 16 : 8), seed + 2);
  if (etc2) l.etc2 = randomBytes(n * (alpha ? 16 : 8), seed + 3);
  return l;
}

struct RawFile {
  Bytes file;
  std::vector<RawLevel> levels;
};

RawFile rawBlockFile(uint8_t code, uint8_t lw, uint8_t lh, uint8_t levels, uint8_t version = 2) {
  RawFile r;
  ZtfFileLayout s = headerLayout(version, code, lw, lh, levels);
  const bool alpha = code != 3;
  for (uint8_t l = 0; l < levels; ++l) {
    const uint32_t w = std::max(1u, (1u << lw) >> l), h = std::max(1u, (1u << lh) >> l);
    r.levels.push_back(rawLevel(w, h, alpha, version >= 3, 100 + l * 10));
    const RawLevel& lv = r.levels.back();
    s.streams.insert(s.streams.end(), {lv.dxt, lv.pvrtc, lv.etc1});
    if (version >= 3) s.streams.push_back(lv.etc2);
  }
  r.file = ztfFile(s);
  return r;
}

TEST(ZtfDecoder, RawBlocksReachTheGpuKindsUnchanged) {
  const RawFile r = rawBlockFile(3, 3, 3, 3, 3);
  ZtfDecoder d(r.file.data(), r.file.size());
  struct KindCase {
    int32_t kind;
    Bytes RawLevel::*blocks;
    uint32_t type;
    uint32_t bpp;
  };
  const KindCase kinds[] = {
      {kZtfDxtBlocks, &RawLevel::dxt, kZtfTypeDxt1, 4},
      {kZtfPvrtcBlocks, &RawLevel::pvrtc, kZtfTypePvrtc4 | kZtfFlagTwiddled | kZtfFlagVerticalFlip, 4},
      {kZtfEtc1Blocks, &RawLevel::etc1, kZtfTypeEtc1 | kZtfFlagVerticalFlip, 4},
      {kZtfEtc2Blocks, &RawLevel::etc2, kZtfTypeEtc2Rgb | kZtfFlagVerticalFlip, 4},
  };
  for (const KindCase& k : kinds) {
    SCOPED_TRACE(k.kind);
    ASSERT_TRUE(d.decode(k.kind));
    const uint8_t* hd = d.output();
    EXPECT_EQ(le32(hd + 0), 52u);
    EXPECT_EQ(le32(hd + 4), 8u);
    EXPECT_EQ(le32(hd + 8), 8u);
    EXPECT_EQ(le32(hd + 12), 2u);
    EXPECT_EQ(le32(hd + 16), k.type | kZtfFlagMipMaps);
    EXPECT_EQ(le32(hd + 20), d.outputSize() - 52);
    EXPECT_EQ(le32(hd + 24), k.bpp);
    EXPECT_EQ(le32(hd + 28), 0xFFFFFFFFu);
    EXPECT_EQ(le32(hd + 40), 0u);
    EXPECT_EQ(std::memcmp(hd + 44, "PVR!", 4), 0);
    EXPECT_EQ(le32(hd + 48), 1u);
    uint64_t sum = 52;
    for (int l = 0; l < 3; ++l) {
      EXPECT_EQ(levelBytes(d, l), r.levels[size_t(l)].*k.blocks) << "level " << l;
      EXPECT_EQ(d.levelEmpty(l), 0);
      sum += d.levelBytes(l);
    }
    EXPECT_EQ(sum, d.outputSize());
    EXPECT_EQ(d.levelData(3, 0), nullptr);
  }
}

TEST(ZtfDecoder, SmallLevelsStillHoldWholeBlocks) {
  // 1 by 1 still has one DXT block; 4 by 4 and smaller PVRTC levels 2 by 2.
  const RawFile r = rawBlockFile(3, 2, 2, 3);
  ZtfDecoder d(r.file.data(), r.file.size());
  ASSERT_TRUE(d.decode(kZtfDxtBlocks));
  EXPECT_EQ(d.levelBytes(2), 8u);
  ASSERT_TRUE(d.decode(kZtfPvrtcBlocks));
  for (int l = 0; l < 3; ++l) EXPECT_EQ(d.levelBytes(l), 32u);
  ASSERT_TRUE(d.decode(kZtfPixels));
  EXPECT_EQ(d.levelBytes(2), 4u);
}

TEST(ZtfDecoder, DxtPixelsMatchTheReference) {
#if QZ_HAVE_SQUISH
  const RawFile r = rawBlockFile(3, 4, 3, 2);
  ZtfDecoder d(r.file.data(), r.file.size());
  ASSERT_TRUE(d.decode(kZtfPixelsFromDxt));
  EXPECT_EQ(d.textureFlags(), kZtfTypeRgb888 | kZtfFlagMipMaps);
  for (int l = 0; l < 2; ++l) {
    const uint32_t w = 16u >> l, h = 8u >> l;
    Bytes ref(size_t(w) * h * 4);
    squish::DecompressImage(ref.data(), int(w), int(h), r.levels[size_t(l)].dxt.data(), squish::kDxt1);
    const uint8_t* ours = d.levelData(l, 0);
    // The reference interpolates without rounding; see the block tests.
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      ASSERT_LE(std::abs(ours[4 * i + 2] - ref[4 * i]), 1) << i;
      ASSERT_LE(std::abs(ours[4 * i + 1] - ref[4 * i + 1]), 1) << i;
      ASSERT_LE(std::abs(ours[4 * i + 0] - ref[4 * i + 2]), 1) << i;
      ASSERT_EQ(ours[4 * i + 3], 255);
    }
  }
#else
  GTEST_SKIP() << "libsquish-dev not installed";
#endif
}

#if QZ_HAVE_ETC1
// The reference's decode of the row-order ETC1 image at `blocks`, as RGB.
Bytes etc1Reference(const uint8_t* blocks, uint32_t w, uint32_t h) {
  Bytes rgb(size_t(w) * h * 3);
  EXPECT_EQ(etc1_decode_image(blocks, rgb.data(), w, h, 3, w * 3), 0);
  return rgb;
}
#endif

TEST(ZtfDecoder, Etc1PixelsWithAlphaImageMatchTheReference) {
#if QZ_HAVE_ETC1
  const RawFile r = rawBlockFile(5, 3, 4, 1);
  ZtfDecoder d(r.file.data(), r.file.size());
  ASSERT_TRUE(d.decode(kZtfPixelsFromEtc1));
  const uint32_t w = 8, h = 16;
  const Bytes& blocks = r.levels[0].etc1;
  const Bytes colour = etc1Reference(blocks.data(), w, h);
  const Bytes alpha = etc1Reference(blocks.data() + blocks.size() / 2, w, h);
  const uint8_t* ours = d.levelData(0, 0);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    ASSERT_EQ(ours[4 * i + 2], colour[3 * i]) << i;
    ASSERT_EQ(ours[4 * i + 1], colour[3 * i + 1]) << i;
    ASSERT_EQ(ours[4 * i + 0], colour[3 * i + 2]) << i;
    ASSERT_EQ(ours[4 * i + 3], alpha[3 * i + 1]) << i;
  }
#else
  GTEST_SKIP() << "android-libetc1-dev not installed";
#endif
}

TEST(ZtfDecoder, PixelKindsDecompressTheirFamily) {
  // The block routines are checked against the references on their own;
  // here each kind must pick its family's blocks and routine.
  const RawFile r = rawBlockFile(11, 3, 3, 1, 3);
  ZtfDecoder d(r.file.data(), r.file.size());
  const RawLevel& lv = r.levels[0];
  Bytes expected(8 * 8 * 4, 0);
  ASSERT_TRUE(decompressDxt5Blocks(lv.dxt.data(), lv.dxt.size(), expected.data(), 8, 8));
  convertYCoCgPixels(expected.data(), 8, 8);
  ASSERT_TRUE(d.decode(kZtfPixelsFromDxt));
  EXPECT_EQ(levelBytes(d, 0), expected);
  EXPECT_EQ(d.textureFlags(), kZtfTypeRgb888 | kZtfFlagYCoCg);
  ASSERT_TRUE(d.decode(kZtfPixels));
  EXPECT_EQ(levelBytes(d, 0), expected);
  // PVRTC of the luma and chroma codes: colour set, then an alpha set behind
  // the first four blocks (left zero by the file).
  Bytes scratch(8 * 8 * 8 + 64, 0);
  std::copy(lv.pvrtc.begin(), lv.pvrtc.end(), scratch.begin());
  std::fill(expected.begin(), expected.end(), 0);
  ASSERT_TRUE(decompressPvrtcBlocks(scratch.data(), scratch.size(), expected.data(), 8, 8, BlockPass::Colour));
  ASSERT_TRUE(decompressPvrtcBlocks(scratch.data() + 32, scratch.size() - 32, expected.data(), 8, 8,
                                    BlockPass::Alpha));
  convertYCoCgPixels(expected.data(), 8, 8);
  ASSERT_TRUE(d.decode(kZtfPixelsFromPvrtc));
  EXPECT_EQ(levelBytes(d, 0), expected);
}

TEST(ZtfDecoder, LumaChromaPvrtcAlphaSetFitsSmallLevels) {
  // The alpha block set of codes 10 and 11 starts after max(w/4,1) *
  // max(h/4,1) blocks; for levels below 8 by 8 it reaches past the smallest
  // scratch a level would otherwise get.
  const RawFile r = rawBlockFile(11, 2, 2, 3, 2);
  ZtfDecoder d(r.file.data(), r.file.size());
  ASSERT_TRUE(d.decode(kZtfPixelsFromPvrtc));
  for (int l = 0; l < 3; ++l) {
    const uint32_t w = 4u >> l, h = 4u >> l;
    Bytes scratch(64 + 64, 0);
    std::copy(r.levels[size_t(l)].pvrtc.begin(), r.levels[size_t(l)].pvrtc.end(), scratch.begin());
    Bytes expected(size_t(w) * h * 4, 0);
    ASSERT_TRUE(decompressPvrtcBlocks(scratch.data(), scratch.size(), expected.data(), w, h, BlockPass::Colour));
    ASSERT_TRUE(decompressPvrtcBlocks(scratch.data() + 8, scratch.size() - 8, expected.data(), w, h, BlockPass::Alpha));
    convertYCoCgPixels(expected.data(), w, h);
    EXPECT_EQ(levelBytes(d, l), expected) << "level " << l;
  }
}

TEST(ZtfDecoder, FirstFamilyPresentWinsAndEmptyLevelsAreFlagged) {
  // Level 0: DXT absent, PVRTC present. Level 1: every family absent.
  ZtfFileLayout s = headerLayout(2, 3, 3, 3, 2);
  const RawLevel lv = rawLevel(8, 8, false, false, 7);
  s.streams = {Bytes{}, lv.pvrtc, lv.etc1, Bytes{}, Bytes{}, Bytes{}};
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfPixelsFromPvrtc));
  const Bytes fromPvrtc = levelBytes(d, 0);
  ASSERT_TRUE(d.decode(kZtfPixels));
  EXPECT_EQ(levelBytes(d, 0), fromPvrtc);
  EXPECT_EQ(d.levelEmpty(0), 0);
  EXPECT_EQ(d.levelEmpty(1), 1);
  EXPECT_EQ(levelBytes(d, 1), Bytes(4 * 4 * 4, 0));
  // Kind 5 decompresses the empty DXT family from zeroed blocks: black.
  ASSERT_TRUE(d.decode(kZtfPixelsFromDxt));
  EXPECT_EQ(d.levelEmpty(0), 1);
  const Bytes black = levelBytes(d, 0);
  for (size_t i = 0; i < black.size(); ++i) ASSERT_EQ(black[i], i % 4 == 3 ? 255 : 0);
  // The GPU kind reports its own family.
  ASSERT_TRUE(d.decode(kZtfEtc1Blocks));
  EXPECT_EQ(d.levelEmpty(0), 0);
  EXPECT_EQ(levelBytes(d, 0), lv.etc1);
}

// ---- Raw pixel files and cube maps ------------------------------------------------

TEST(ZtfDecoder, RawPixelCodesAndCubeFaces) {
  // A cube map of RGB 5:6:5 with two levels: twelve streams, face by face.
  ZtfFileLayout s = headerLayout(2, 9 | 0x80, 2, 1, 2);
  std::vector<Bytes> streams;
  for (int face = 0; face < 6; ++face)
    for (int l = 0; l < 2; ++l) streams.push_back(randomBytes(size_t(4 >> l) * size_t(2 >> l) * 2, 50 + 2 * face + l));
  s.streams = streams;
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfDxtBlocks));  // the kind does not matter for pixel codes
  EXPECT_EQ(d.textureFlags(), kZtfTypeRgb565 | kZtfFlagVerticalFlip | kZtfFlagMipMaps | kZtfFlagCubeMap);
  EXPECT_EQ(le32(d.output() + 24), 16u);
  EXPECT_EQ(le32(d.output() + 28), 0x1Fu);
  EXPECT_EQ(le32(d.output() + 32), 0x3Fu);
  EXPECT_EQ(d.outputSize(), 52u + 6 * (16 + 4));
  for (int face = 0; face < 6; ++face)
    for (int l = 0; l < 2; ++l) EXPECT_EQ(levelBytes(d, l, face), streams[size_t(2 * face + l)]) << face << "," << l;
  EXPECT_EQ(d.levelData(0, 6), nullptr);
  // RGBA 4:4:4:4 raw.
  ZtfFileLayout s7 = headerLayout(2, 7, 1, 1, 1);
  s7.streams = {randomBytes(8, 9)};
  const Bytes f7 = ztfFile(s7);
  ZtfDecoder d7(f7.data(), f7.size());
  ASSERT_TRUE(d7.decode(kZtfPixels));
  EXPECT_EQ(d7.textureFlags(), kZtfTypeArgb4444 | kZtfFlagVerticalFlip);
  EXPECT_EQ(le32(d7.output() + 40), 0xFu);
  EXPECT_EQ(levelBytes(d7, 0), s7.streams[0]);
  EXPECT_FALSE(d7.alpha());  // four-bit alpha, but no alpha flag
}

// ---- Coded streams ----------------------------------------------------------------

TEST(ZtfDecoder, LzmaStreamsFillTheirBlockBytes) {
  // One 8 by 8 level of code 2 without colour images: the index and control
  // streams alone.
  const uint32_t n = 4, np = 4;
  const Bytes dxtIdx = randomBytes(4 * n, 1), pvrBits = randomBytes(np, 2), pvrMod = randomBytes(4 * np, 3),
              etcCtl = randomBytes(n, 4), etcIdx = randomBytes(4 * n, 5);
  ZtfFileLayout s = headerLayout(2, 2, 3, 3, 1);
  s.streams = {ztfLzmaStream(dxtIdx), {},       ztfLzmaStream(pvrBits, true), ztfLzmaStream(pvrMod), {},
               ztfLzmaStream(etcCtl), ztfLzmaStream(etcIdx), {}};
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfDxtBlocks));
  Bytes expected(8 * n, 0);
  for (uint32_t b = 0; b < n; ++b) std::memcpy(&expected[8 * b + 4], &dxtIdx[4 * b], 4);
  EXPECT_EQ(levelBytes(d, 0), expected);
  ASSERT_TRUE(d.decode(kZtfPvrtcBlocks));
  expected.assign(8 * np, 0);
  for (uint32_t b = 0; b < np; ++b) {
    std::memcpy(&expected[8 * b], &pvrMod[4 * b], 4);
    expected[8 * b + 4] = pvrBits[b] & 1;
    expected[8 * b + 5] = uint8_t((pvrBits[b] >> 1 & 1) << 7);
    expected[8 * b + 7] = uint8_t((pvrBits[b] >> 2 & 1) << 7);
  }
  EXPECT_EQ(levelBytes(d, 0), expected);
  ASSERT_TRUE(d.decode(kZtfEtc1Blocks));
  expected.assign(8 * n, 0);
  for (uint32_t b = 0; b < n; ++b) {
    expected[8 * b + 3] = etcCtl[b];
    std::memcpy(&expected[8 * b + 4], &etcIdx[4 * b], 4);
  }
  EXPECT_EQ(levelBytes(d, 0), expected);
}

TEST(ZtfDecoder, AlphaLzmaStreamsAndModeStreamLayout) {
  // Code 13 (version 3), one 8 by 8 level: DXT5 indices and the ETC2 EAC and
  // colour control streams; the ETC2 output keeps n / 4 bytes after the blocks.
  const uint32_t n = 4;
  const Bytes dAlpha = randomBytes(6 * n, 11), dColour = randomBytes(4 * n, 12), eMul = randomBytes(n, 13),
              eIdx = randomBytes(6 * n, 14), cCtl = randomBytes(n, 15), modes = randomBytes(1, 16),
              cIdx = randomBytes(4 * n, 17);
  ZtfFileLayout s = headerLayout(3, 13, 3, 3, 1);
  s.streams = {ztfLzmaStream(dAlpha), {}, ztfLzmaStream(dColour), {},  // DXT5
               {}, {}, {},                                             // PVRTC
               {}, {}, {},                                             // ETC1
               ztfLzmaStream(eMul), ztfLzmaStream(eIdx), {}, ztfLzmaStream(cCtl), ztfLzmaStream(modes),
               ztfLzmaStream(cIdx), {}};
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfDxtBlocks));
  EXPECT_EQ(d.textureFlags(), kZtfTypeDxt5);
  EXPECT_EQ(le32(d.output() + 24), 8u);
  EXPECT_EQ(le32(d.output() + 40), 0xFFFFFFFFu);
  Bytes expected(16 * n, 0);
  for (uint32_t b = 0; b < n; ++b) {
    std::memcpy(&expected[16 * b + 2], &dAlpha[6 * b], 6);
    std::memcpy(&expected[16 * b + 12], &dColour[4 * b], 4);
  }
  EXPECT_EQ(levelBytes(d, 0), expected);
  ASSERT_TRUE(d.decode(kZtfEtc2Blocks));
  EXPECT_EQ(d.textureFlags(), kZtfTypeEtc2Rgba | kZtfFlagVerticalFlip);
  EXPECT_EQ(d.levelBytes(0), 16u * n + n / 4);
  expected.assign(16 * n + n / 4, 0);
  for (uint32_t b = 0; b < n; ++b) {
    expected[16 * b + 1] = eMul[b];
    std::memcpy(&expected[16 * b + 2], &eIdx[6 * b], 6);
    expected[16 * b + 11] = cCtl[b];
    std::memcpy(&expected[16 * b + 12], &cIdx[4 * b], 4);
  }
  EXPECT_EQ(levelBytes(d, 0), expected);
  EXPECT_EQ(d.outputSize(), 52u + 16 * n + n / 4);
}

TEST(ZtfDecoder, LyingDictionarySizeDecodesWithinTheOutput) {
  const Bytes idx = randomBytes(16, 21);
  Bytes stream = ztfLzmaStream(idx);
  stream[1] = stream[2] = stream[3] = stream[4] = 0xFF;  // a 4 GiB dictionary
  ZtfFileLayout s = headerLayout(2, 2, 3, 3, 1);
  s.streams = {stream, {}, {}, {}, {}, {}, {}, {}};
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfDxtBlocks));
  EXPECT_EQ(le32(d.levelData(0, 0) + 4), le32(idx.data()));
}

// ---- Malformed files ----------------------------------------------------------------

struct ZtfBadCase {
  const char* name;
  ZtfFileLayout layout;
  int32_t kind;
};

ZtfFileLayout codedLayout(std::vector<Bytes> streams, uint8_t code = 2) {
  ZtfFileLayout s = headerLayout(2, code, 3, 3, 1);
  s.streams = std::move(streams);
  return s;
}

std::vector<ZtfBadCase> ztfBadCases() {
  const Bytes idx = randomBytes(16, 31);
  Bytes corrupt = ztfLzmaStream(idx);
  for (size_t i = 5; i < corrupt.size(); ++i) corrupt[i] = uint8_t(corrupt[i] ^ 0xA5);
  Bytes shortData = ztfLzmaStream(randomBytes(15, 32));  // one byte short of 4 blocks of 4
  Bytes badProps = ztfLzmaStream(idx);
  badProps[0] = 225;  // lc/lp/pb beyond their ranges
  return {
      {"RawBlocksOneByteShort", codedLayout({Bytes(31, 1), Bytes(32, 1), Bytes(32, 1)}, 3), kZtfDxtBlocks},
      {"RawBlocksOneByteLong", codedLayout({Bytes(33, 1), Bytes(32, 1), Bytes(32, 1)}, 3), kZtfDxtBlocks},
      {"RawEtc1WithoutAlphaRows", codedLayout({Bytes(64, 1), Bytes(32, 1), Bytes(32, 1)}, 5), kZtfEtc1Blocks},
      {"LzmaShorterThanItsProperties", codedLayout({Bytes{0x5D, 0, 0, 1}, {}, {}, {}, {}, {}, {}, {}}), kZtfPixels},
      {"LzmaCorrupt", codedLayout({corrupt, {}, {}, {}, {}, {}, {}, {}}), kZtfDxtBlocks},
      {"LzmaEndsEarly", codedLayout({shortData, {}, {}, {}, {}, {}, {}, {}}), kZtfDxtBlocks},
      {"LzmaBadProperties", codedLayout({badProps, {}, {}, {}, {}, {}, {}, {}}), kZtfDxtBlocks},
      {"ColourImageNotAJpegXrFile", codedLayout({{}, Bytes(40, 7), {}, {}, {}, {}, {}, {}}), kZtfDxtBlocks},
      {"PixelImageNotAJpegXrFile", codedLayout({Bytes(40, 7)}, 0), kZtfPixels},
      {"RawPixelsWrongSize", codedLayout({Bytes(127, 7)}, 9), kZtfPixels},
      {"Etc2KindOnVersion2", codedLayout({Bytes(32, 1), Bytes(32, 1), Bytes(32, 1)}, 3), kZtfEtc2Blocks},
      {"UnknownKind", codedLayout({Bytes(32, 1), Bytes(32, 1), Bytes(32, 1)}, 3), 8},
  };
}

class ZtfMalformedTest : public ::testing::TestWithParam<ZtfBadCase> {};

TEST_P(ZtfMalformedTest, FailsTheDecode) {
  const Bytes f = ztfFile(GetParam().layout);
  ZtfDecoder d(f.data(), f.size());
  EXPECT_FALSE(d.decode(GetParam().kind));
}

INSTANTIATE_TEST_SUITE_P(Files, ZtfMalformedTest, ::testing::ValuesIn(ztfBadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZtfDecoder, RefusedKindAllocatesNothing) {
  const RawFile r = rawBlockFile(3, 3, 3, 1);
  ZtfDecoder d(r.file.data(), r.file.size());
  ASSERT_TRUE(d.decode(kZtfDxtBlocks));
  EXPECT_FALSE(d.decode(kZtfEtc2Blocks));
  EXPECT_EQ(d.output(), nullptr);
  EXPECT_EQ(d.levelData(0, 0), nullptr);
}

TEST(ZtfDecoder, StreamLongerThanTheFileFails) {
  ZtfFileLayout s = codedLayout({Bytes(32, 1), Bytes(32, 1), Bytes(32, 1)}, 3);
  Bytes f = ztfFile(s);
  // Claim one byte more for the last (ETC1) stream; the payload still fits.
  f[f.size() - 33] = 33;
  ZtfDecoder d(f.data(), f.size());
  EXPECT_TRUE(d.decode(kZtfDxtBlocks));  // passed over: not needed
  EXPECT_FALSE(d.decode(kZtfEtc1Blocks));
}

TEST(ZtfDecoder, FileEndingEarlyLeavesLaterStreamsAbsent) {
  // Three levels announced, only level 0's DXT stream present.
  ZtfFileLayout s = headerLayout(2, 3, 3, 3, 3);
  const RawLevel lv = rawLevel(8, 8, false, false, 41);
  s.streams = {lv.dxt};
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfDxtBlocks));
  EXPECT_EQ(levelBytes(d, 0), lv.dxt);
  EXPECT_EQ(d.levelEmpty(0), 0);
  EXPECT_EQ(d.levelEmpty(1), 1);
  EXPECT_EQ(d.levelEmpty(2), 1);
}

TEST(ZtfDecoder, LevelsPastTheEndOfTheDataAreAbsentInEveryKind) {
  // A header claiming a large texture and nothing after it: every level of
  // every kind is absent and left zero, no block family is decompressed.
  const Bytes f = ztfFile(headerLayout(2, 3, 11, 11, 12));
  for (int32_t kind : {kZtfDxtBlocks, kZtfEtc1Blocks, kZtfPixels, kZtfPixelsFromDxt, kZtfPixelsFromEtc1}) {
    ZtfDecoder d(f.data(), f.size());
    ASSERT_TRUE(d.decode(kind)) << kind;
    for (int l = 0; l < d.levelCount(); ++l) {
      EXPECT_EQ(d.levelEmpty(l), 1) << kind << " level " << l;
      const Bytes level = levelBytes(d, l);
      EXPECT_TRUE(std::all_of(level.begin(), level.end(), [](uint8_t b) { return b == 0; })) << kind << " level " << l;
    }
  }
}

TEST(ZtfDecoder, TruncatedAndDamagedFilesNeverReadOutside) {
  // Every prefix and a run of single-byte changes of a file with raw and
  // coded parts decode or fail within their bytes; the sanitizer run checks
  // the reads.
  ZtfFileLayout s = headerLayout(3, 13, 3, 2, 2);
  for (int l = 0; l < 2; ++l) {
    const uint32_t n = l == 0 ? 2 : 1;
    s.streams.insert(s.streams.end(),
                     {ztfLzmaStream(randomBytes(6 * n, 60 + l)), {}, ztfLzmaStream(randomBytes(4 * n, 62 + l)), {},
                      ztfLzmaStream(randomBytes(4, 64)), ztfLzmaStream(randomBytes(16, 65)), {}, {}, {}, {},
                      ztfLzmaStream(randomBytes(n, 66)), {}, {}, {}, ztfLzmaStream(randomBytes(1, 67)), {}, {}});
  }
  const Bytes f = ztfFile(s);
  for (int32_t kind : {kZtfDxtBlocks, kZtfEtc2Blocks, kZtfPixels}) {
    ZtfDecoder whole(f.data(), f.size());
    ASSERT_TRUE(whole.decode(kind)) << kind;
  }
  for (size_t n = 0; n < f.size(); ++n) {
    Bytes prefix(f.begin(), f.begin() + ptrdiff_t(n));
    ZtfDecoder d(prefix.data(), prefix.size());
    (void)d.decode(kZtfPixels);
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    Bytes damaged = f;
    damaged[8 + rng() % (damaged.size() - 8)] = uint8_t(rng());
    ZtfDecoder d(damaged.data(), damaged.size());
    (void)d.decode(int32_t(rng() % 8));
  }
}

TEST(ZtfDecoder, DamagedJpegXrPayloadsStayInBounds) {
  // A DXT5 part whose alpha end points are a grey JPEG XR image of the
  // reference encoder, next to its LZMA streams: the whole file decodes;
  // seeded bit flips anywhere (lengths, LZMA data, container, codestream)
  // and cuts decode or fail within the file's bytes.
  const uint32_t bw = 4, bh = 2, n = bw * bh;
  const Bytes alphaEnds = randomBytes(bw * 2 * bh, 95);
  const Bytes image = test::jxrImageFile(test::JxrSource::Gray8, bw, 2 * bh, alphaEnds);
  if (image.empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  ZtfFileLayout s = headerLayout(2, 4, 4, 3, 1);
  s.streams = {ztfLzmaStream(randomBytes(6 * n, 96)), image, ztfLzmaStream(randomBytes(4 * n, 97)), {},
               {}, {}, {}, {}, {}, {}};
  const Bytes f = ztfFile(s);
  {
    ZtfDecoder whole(f.data(), f.size());
    ASSERT_TRUE(whole.decode(kZtfDxtBlocks));
    const Bytes blocks = levelBytes(whole, 0);
    for (uint32_t b = 0; b < n; ++b) {
      EXPECT_EQ(blocks[16 * b], alphaEnds[b]) << "alpha 0 of block " << b;
      EXPECT_EQ(blocks[16 * b + 1], alphaEnds[n + b]) << "alpha 1 of block " << b;
    }
  }
  for (size_t cut = 0; cut < f.size(); cut += 3) {
    const Bytes prefix(f.begin(), f.begin() + ptrdiff_t(cut));
    ZtfDecoder d(prefix.data(), prefix.size());
    (void)d.decode(kZtfDxtBlocks);
  }
  std::mt19937 rng(96);
  for (int i = 0; i < 300; ++i) {
    Bytes damaged = f;
    for (int flips = 1 + int(rng() % 3); flips > 0; --flips)
      damaged[12 + rng() % (damaged.size() - 12)] ^= uint8_t(1u << (rng() % 8));
    ZtfDecoder d(damaged.data(), damaged.size());
    (void)d.decode(i % 2 ? kZtfDxtBlocks : kZtfPixels);
  }
}

TEST(ZtfDecoder, JpegXrPixelLevelsAndCubeFaces) {
  // Code 0, a cube map of 4 by 4 faces with three levels: eighteen JPEG XR
  // images of the reference encoder, face by face, each face's levels from
  // the largest. Each image is one flat colour, coded DC only: a flat image
  // has nothing in its other bands, so its pixels come back exactly.
  std::vector<Bytes> images;
  std::vector<Bytes> colours;
  for (int face = 0; face < 6; ++face) {
    for (int l = 0; l < 3; ++l) {
      const uint32_t side = 4u >> l;
      const Bytes bgr = {uint8_t(40 * face + 7), uint8_t(200 - 60 * l), uint8_t(13 * face + 31 * l)};
      Bytes pixels;
      for (uint32_t i = 0; i < side * side; ++i) pixels.insert(pixels.end(), bgr.begin(), bgr.end());
      images.push_back(test::jxrImageFile(test::JxrSource::Bgr24, side, side, pixels, "-s 3"));
      if (images.back().empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
      colours.push_back(bgr);
    }
  }
  ZtfFileLayout s = headerLayout(2, 0 | 0x80, 2, 2, 3);
  s.streams = images;
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfPixels));
  EXPECT_EQ(d.textureFlags(), kZtfTypeRgb888 | kZtfFlagMipMaps | kZtfFlagCubeMap);
  EXPECT_EQ(d.outputSize(), 52u + 6 * 4 * (16 + 4 + 1));
  for (int face = 0; face < 6; ++face) {
    for (int l = 0; l < 3; ++l) {
      // Bytes B, G, R as the bitmap held them, then an opaque alpha.
      const Bytes& bgr = colours[size_t(3 * face + l)];
      Bytes expected;
      for (uint32_t i = 0; i < (16u >> (2 * l)); ++i) expected.insert(expected.end(), {bgr[0], bgr[1], bgr[2], 255});
      EXPECT_EQ(levelBytes(d, l, face), expected) << "face " << face << ", level " << l;
      EXPECT_EQ(d.levelEmpty(l), 0);
    }
  }
  // Code 1: the alpha plane interleaved with the colour gives the fourth byte.
  const Bytes bgra = {90, 140, 210, 77};
  Bytes pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), bgra.begin(), bgra.end());
  ZtfFileLayout a = headerLayout(2, 1, 2, 2, 1);
  a.streams = {test::jxrImageFile(test::JxrSource::Bgra32, 4, 4, pixels, "-s 3")};
  ASSERT_FALSE(a.streams[0].empty());
  const Bytes fa = ztfFile(a);
  ZtfDecoder da(fa.data(), fa.size());
  ASSERT_TRUE(da.decode(kZtfPixels));
  EXPECT_EQ(da.textureFlags(), kZtfTypeArgb8888);
  EXPECT_EQ(levelBytes(da, 0), pixels);
}

TEST(ZtfDecoder, HugeBlockTextureWithoutDataIsEmpty) {
  // 2048 by 2048 with two levels and no streams: accepted, every level empty.
  ZtfFileLayout s = headerLayout(2, 3, 11, 11, 2);
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfDxtBlocks));
  EXPECT_EQ(d.outputSize(), 52u + 512 * 512 * 8 + 256 * 256 * 8);
  EXPECT_EQ(d.levelEmpty(0), 1);
  EXPECT_EQ(d.levelEmpty(1), 1);
}

TEST(ZtfDecoder, DecodingAgainReplacesTheOutput) {
  const RawFile r = rawBlockFile(3, 2, 2, 1);
  ZtfDecoder d(r.file.data(), r.file.size());
  ASSERT_TRUE(d.decode(kZtfPvrtcBlocks));
  EXPECT_EQ(d.textureFlags() & 0xFF, kZtfTypePvrtc4);
  ASSERT_TRUE(d.decode(kZtfPixels));
  EXPECT_EQ(d.textureFlags(), kZtfTypeRgb888);
  EXPECT_EQ(d.outputKind(), kZtfPixels);
  EXPECT_EQ(d.outputSize(), 52u + 64);
}


// ---- Colour placement into blocks -------------------------------------------------
// The pixels of a colour image are merged into block fields; the block
// decoders of the references read those fields back.

namespace placement {

int expand5(int v) { return v << 3 | v >> 2; }
int expand6(int v) { return v << 2 | v >> 4; }

// Places the top and bottom pixels of one block. Samples are slots 0, 1, 2
// (B, G, R of the block fields).
void place(uint8_t* block, int sub, const int32_t top[3], const int32_t bottom[3], int mode = 0,
           bool modesStream = false, uint32_t colourOffset = 0) {
  ztfPlaceBlockPixel(block, sub, false, 3, top, mode, modesStream, colourOffset);
  ztfPlaceBlockPixel(block, sub, true, 3, bottom, mode, modesStream, colourOffset);
}

}  // namespace placement

TEST(ZtfPlacement, Dxt1EndPointsReadBackByTheReference) {
#if QZ_HAVE_SQUISH
  std::mt19937 rng(71);
  for (int i = 0; i < 200; ++i) {
    const int32_t top[3] = {int32_t(rng() % 32), int32_t(rng() % 64), int32_t(rng() % 32)};
    const int32_t bottom[3] = {int32_t(rng() % 32), int32_t(rng() % 64), int32_t(rng() % 32)};
    uint8_t block[8] = {0, 0, 0, 0, 0x04, 0, 0, 0};  // pixel 0 index 0, pixel 1 index 1
    placement::place(block, kZtfSubDxt1, top, bottom);
    uint8_t rgba[64];
    squish::Decompress(rgba, block, squish::kDxt1);
    EXPECT_EQ(rgba[0], placement::expand5(top[2]));
    EXPECT_EQ(rgba[1], placement::expand6(top[1]));
    EXPECT_EQ(rgba[2], placement::expand5(top[0]));
    EXPECT_EQ(rgba[4], placement::expand5(bottom[2]));
    EXPECT_EQ(rgba[5], placement::expand6(bottom[1]));
    EXPECT_EQ(rgba[6], placement::expand5(bottom[0]));
    if (HasFailure()) FAIL() << "case " << i;
  }
#else
  GTEST_SKIP() << "libsquish-dev not installed";
#endif
}

TEST(ZtfPlacement, Etc1BaseColoursReadBackByTheReference) {
#if QZ_HAVE_ETC1
  std::mt19937 rng(72);
  for (int i = 0; i < 400; ++i) {
    const bool differential = i % 2;
    const int32_t top[3] = {int32_t(rng() % 32), int32_t(rng() % 32), int32_t(rng() % 32)};
    const int32_t bottom[3] = {int32_t(rng() % 32), int32_t(rng() % 32), int32_t(rng() % 32)};
    // Control byte: tables 0 (modifier 2 for index 0), left and right halves.
    uint8_t block[8] = {0, 0, 0, uint8_t(differential ? 2 : 0), 0, 0, 0, 0};
    placement::place(block, kZtfSubEtc1, top, bottom);
    uint8_t rgb[48];
    etc1_decode_block(block, rgb);
    for (int c = 0; c < 3; ++c) {
      int first, second;
      if (differential) {
        const int d = std::clamp(bottom[c] - top[c], -4, 3);
        first = placement::expand5(top[c]);
        second = placement::expand5(top[c] + d);
      } else {
        first = (top[c] >> 1) * 17;
        second = (bottom[c] >> 1) * 17;
      }
      // Pixel (0, 0) lies in the left half, pixel (3, 0) in the right; both index 0: + 2.
      EXPECT_EQ(rgb[2 - c], std::min(first + 2, 255)) << c;
      EXPECT_EQ(rgb[3 * 3 + 2 - c], std::min(second + 2, 255)) << c;
    }
    if (HasFailure()) FAIL() << "case " << i;
  }
#else
  GTEST_SKIP() << "android-libetc1-dev not installed";
#endif
}

TEST(ZtfPlacement, Etc2ModesSignalledByTheirFillerDecodeAsIntended) {
  std::mt19937 rng(73);
  for (int i = 0; i < 300; ++i) {
    const int32_t b = int32_t(rng() % 256), g = int32_t(rng() % 256), r8 = int32_t(rng() % 256);
    uint8_t pixels[64];
    // T mode (low red bits 0): every pixel with index 0 paints the first base colour.
    {
      const int32_t top[3] = {b, g, r8 & ~3};
      const int32_t bottom[3] = {int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256) & ~3};
      uint8_t block[8] = {0, 0, 0, 2, 0, 0, 0, 0};
      placement::place(block, kZtfSubEtc2, top, bottom);
      std::memset(pixels, 0, sizeof pixels);
      ASSERT_TRUE(decompressEtc2Blocks(block, 8, pixels, 4, 4, Etc2Alpha::None));
      EXPECT_EQ(pixels[2], (top[2] >> 4) * 17) << "T red";
      EXPECT_EQ(pixels[1], (top[1] >> 4) * 17) << "T green";
      EXPECT_EQ(pixels[0], (top[0] >> 4) * 17) << "T blue";
    }
    // Planar (low red bits 1 or 3, low blue bits 3): pixel (0, 0) is the origin colour.
    {
      const int32_t top[3] = {b | 3, g, r8 | 1};
      uint8_t block[8] = {0, 0, 0, 2, 0, 0, 0, 0};
      ztfPlaceBlockPixel(block, kZtfSubEtc2, false, 3, top, 0, false, 0);
      std::memset(pixels, 0, sizeof pixels);
      ASSERT_TRUE(decompressEtc2Blocks(block, 8, pixels, 4, 4, Etc2Alpha::None));
      EXPECT_EQ(pixels[2], placement::expand6(top[2] >> 2)) << "planar red";
      EXPECT_EQ(pixels[1], (top[1] >> 1) << 1 | top[1] >> 7) << "planar green";
      EXPECT_EQ(pixels[0], placement::expand6(top[0] >> 2)) << "planar blue";
    }
    if (HasFailure()) FAIL() << "case " << i;
  }
}

TEST(ZtfPlacement, Etc2DifferentialFromTheModeStreamStaysAnEtc1Block) {
#if QZ_HAVE_ETC1
  std::mt19937 rng(74);
  for (int i = 0; i < 300; ++i) {
    const int32_t top[3] = {int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256)};
    const int32_t bottom[3] = {int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256)};
    // An RGBA block: the colour block sits behind the EAC block.
    uint8_t block[16] = {};
    block[8 + 3] = 2;
    placement::place(block, kZtfSubEtc2Alpha, top, bottom, kZtfModeDifferential, true, 8);
    uint8_t rgb[48];
    etc1_decode_block(block + 8, rgb);
    uint8_t ours[64] = {};
    ASSERT_TRUE(decompressEtc2Blocks(block, 16, ours, 4, 4, Etc2Alpha::Eac));
    for (int p = 0; p < 16; ++p)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(ours[4 * p + 2 - c], rgb[3 * p + c]) << i << " " << p;
    for (int c = 0; c < 3; ++c) {
      const int first = top[2 - c] >> 3;
      const int second = first + std::clamp((bottom[2 - c] >> 3) - first, -4, 3);
      EXPECT_EQ(rgb[c], std::min(placement::expand5(first) + 2, 255));
      EXPECT_EQ(rgb[9 + c], std::min(placement::expand5(second) + 2, 255));
    }
    if (HasFailure()) FAIL() << "case " << i;
  }
#else
  GTEST_SKIP() << "android-libetc1-dev not installed";
#endif
}


// ---- JPEG XR images in ZTF files ----------------------------------------------------------
// The images are made by the reference encoder, losslessly, so the pixels it
// was given are the pixels the codec must deliver.

namespace jxrcase {

using test::JxrSource;

Bytes ztfRandomPixels(size_t n, uint32_t seed) { return randomBytes(n, seed); }

bool toolPresent() { return !test::jxrImageFile(JxrSource::Gray8, 1, 1, Bytes{0}).empty(); }

}  // namespace jxrcase

TEST(ZtfJpegXr, PixelLevelsDeliverTheirSamples) {
  if (!jxrcase::toolPresent()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  // Code 0 (BGR) with two levels, and code 1 (BGRA), one level.
  const Bytes rgb0 = jxrcase::ztfRandomPixels(16 * 8 * 3, 81), rgb1 = jxrcase::ztfRandomPixels(8 * 4 * 3, 82);
  ZtfFileLayout s = headerLayout(2, 0, 4, 3, 2);
  s.streams = {test::jxrImageFile(test::JxrSource::Bgr24, 16, 8, rgb0),
               test::jxrImageFile(test::JxrSource::Bgr24, 8, 4, rgb1)};
  ASSERT_FALSE(s.streams[0].empty());
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfPixels));
  EXPECT_EQ(d.textureFlags(), kZtfTypeRgb888 | kZtfFlagMipMaps);
  for (int l = 0; l < 2; ++l) {
    const Bytes& in = l == 0 ? rgb0 : rgb1;
    Bytes expected;
    for (size_t i = 0; i < in.size(); i += 3) expected.insert(expected.end(), {in[i], in[i + 1], in[i + 2], 255});
    EXPECT_EQ(levelBytes(d, l), expected) << "level " << l;
  }
  const Bytes bgra = jxrcase::ztfRandomPixels(16 * 16 * 4, 83);
  ZtfFileLayout a = headerLayout(2, 1, 4, 4, 1);
  a.streams = {test::jxrImageFile(test::JxrSource::Bgra32, 16, 16, bgra)};
  const Bytes fa = ztfFile(a);
  ZtfDecoder da(fa.data(), fa.size());
  ASSERT_TRUE(da.decode(kZtfPixels));
  EXPECT_EQ(da.textureFlags(), kZtfTypeArgb8888);
  EXPECT_EQ(levelBytes(da, 0), bgra);
  // The 16-bit codes keep their rows bottom-up. Code 6 (RGBA 4:4:4:4 from a
  // 32bppBGRA image): the high four bits of blue, green, red and alpha, from
  // bit 15 down. Code 8 (RGB 5:6:5 from a 16bppBGR565 image): the image's own
  // words. NOTE: a 16bppBGR565 file carries the field of bits 15-11 in the
  // third colour component (slot 2; the reference decoder packs that slot
  // back into bits 15-11), and code 8 packs slot 2 into bits 15-11 again.
  auto word = [](const Bytes& b, size_t i) { return uint32_t(b[2 * i]) | uint32_t(b[2 * i + 1]) << 8; };
  ZtfFileLayout q = headerLayout(2, 6, 4, 3, 1);
  const Bytes bgra16 = jxrcase::ztfRandomPixels(16 * 8 * 4, 91);
  q.streams = {test::jxrImageFile(test::JxrSource::Bgra32, 16, 8, bgra16)};
  const Bytes fq = ztfFile(q);
  ZtfDecoder dq(fq.data(), fq.size());
  ASSERT_TRUE(dq.decode(kZtfPixels));
  EXPECT_EQ(dq.textureFlags(), kZtfTypeArgb4444 | kZtfFlagVerticalFlip);
  const Bytes out4444 = levelBytes(dq, 0);
  ASSERT_EQ(out4444.size(), 16u * 8 * 2);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint8_t* p = &bgra16[4 * (16 * y + x)];
      const uint32_t expected =
          uint32_t(p[0] >> 4) << 12 | uint32_t(p[1] >> 4) << 8 | uint32_t(p[2] >> 4) << 4 | p[3] >> 4;
      ASSERT_EQ(word(out4444, 16 * (7 - y) + x), expected) << x << "," << y;
    }
  ZtfFileLayout r = headerLayout(2, 8, 4, 3, 1);
  const Bytes rgb565 = jxrcase::ztfRandomPixels(16 * 8 * 2, 92);
  r.streams = {test::jxrImageFile(test::JxrSource::Bgr565, 16, 8, rgb565)};
  ASSERT_FALSE(r.streams[0].empty());
  const Bytes fr = ztfFile(r);
  ZtfDecoder dr(fr.data(), fr.size());
  ASSERT_TRUE(dr.decode(kZtfPixels));
  EXPECT_EQ(dr.textureFlags(), kZtfTypeRgb565 | kZtfFlagVerticalFlip);
  const Bytes out565 = levelBytes(dr, 0);
  ASSERT_EQ(out565.size(), 16u * 8 * 2);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      ASSERT_EQ(word(out565, 16 * (7 - y) + x), word(rgb565, 16 * y + x)) << x << "," << y;
    }
}

TEST(ZtfJpegXr, TiledAndSmallerImages) {
  if (!jxrcase::toolPresent()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  // A tiled 32 by 32 image decodes the same as any other.
  const Bytes rgb = jxrcase::ztfRandomPixels(32 * 32 * 3, 84);
  ZtfFileLayout s = headerLayout(2, 0, 5, 5, 1);
  s.streams = {test::jxrImageFile(test::JxrSource::Bgr24, 32, 32, rgb, "-U 2 2")};
  Bytes f = ztfFile(s);
  {
    ZtfDecoder d(f.data(), f.size());
    ASSERT_TRUE(d.decode(kZtfPixels));
    const Bytes out = levelBytes(d, 0);
    for (size_t p = 0; p < 32 * 32; ++p) ASSERT_EQ(Bytes(&out[4 * p], &out[4 * p + 3]), Bytes(&rgb[3 * p], &rgb[3 * p + 3]));
  }
  // An 8 by 4 image in a 16 by 8 level: rows of its own width, the rest 0.
  const Bytes small = jxrcase::ztfRandomPixels(8 * 4 * 3, 85);
  s = headerLayout(2, 0, 4, 3, 1);
  s.streams = {test::jxrImageFile(test::JxrSource::Bgr24, 8, 4, small)};
  f = ztfFile(s);
  {
    ZtfDecoder d(f.data(), f.size());
    ASSERT_TRUE(d.decode(kZtfPixels));
    const Bytes out = levelBytes(d, 0);
    for (size_t p = 0; p < 32; ++p) ASSERT_EQ(out[4 * p + 1], small[3 * p + 1]);
    for (size_t i = 32 * 4; i < out.size(); ++i) ASSERT_EQ(out[i], 0);
  }
}

TEST(ZtfJpegXr, RefusedAndDamagedImagesFailTheDecode) {
  if (!jxrcase::toolPresent()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  const Bytes small = jxrcase::ztfRandomPixels(8 * 4 * 3, 85);
  ZtfFileLayout s;
  Bytes f;
  // Larger than the level, or of another pixel format: refused.
  s = headerLayout(2, 0, 2, 2, 1);
  s.streams = {test::jxrImageFile(test::JxrSource::Bgr24, 8, 4, small)};
  f = ztfFile(s);
  ZtfDecoder big(f.data(), f.size());
  EXPECT_FALSE(big.decode(kZtfPixels));
  s.streams = {test::jxrImageFile(test::JxrSource::Gray8, 4, 4, Bytes(16, 9))};
  f = ztfFile(s);
  ZtfDecoder gray(f.data(), f.size());
  EXPECT_FALSE(gray.decode(kZtfPixels));
  // RGB 5:6:5 belongs to code 8 only; code 6 wants 32bppBGRA, code 8
  // refuses 5:5:5.
  const Bytes words = jxrcase::ztfRandomPixels(4 * 4 * 2, 93);
  const Bytes file565 = test::jxrImageFile(test::JxrSource::Bgr565, 4, 4, words);
  const Bytes file555 = test::jxrImageFile(test::JxrSource::Bgr555, 4, 4, words);
  if (!file555.empty()) {
    ZtfFileLayout t = headerLayout(2, 8, 2, 2, 1);
    t.streams = {file555};
    const Bytes ft = ztfFile(t);
    ZtfDecoder dt(ft.data(), ft.size());
    EXPECT_FALSE(dt.decode(kZtfPixels));
  }
  // The fixtures are containers of their pixel format (table rows 56, 55).
  for (const auto& [file, row] : {std::pair{&file565, 56}, std::pair{&file555, 55}}) {
    if (file->empty()) continue;
    JxrContainer* c = JxrContainer::create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->parse(file->data(), int32_t(file->size())), 0);
    EXPECT_EQ(c->pixelFormatIndex(0), row);
    EXPECT_EQ(c->imageWidth(0), 4u);
    JxrContainer::release(c);
  }
  for (uint8_t code : {uint8_t(0), uint8_t(6)}) {
    if (file565.empty()) break;
    ZtfFileLayout t = headerLayout(2, code, 2, 2, 1);
    t.streams = {file565};
    const Bytes ft = ztfFile(t);
    ZtfDecoder dt(ft.data(), ft.size());
    EXPECT_FALSE(dt.decode(kZtfPixels)) << int(code);
  }
  // A damaged 5:6:5 stream of code 8 fails or decodes within its bytes.
  for (size_t cut = 1; cut < file565.size(); cut += 5) {
    ZtfFileLayout t = headerLayout(2, 8, 2, 2, 1);
    t.streams = {Bytes(file565.begin(), file565.begin() + ptrdiff_t(cut))};
    const Bytes ft = ztfFile(t);
    ZtfDecoder dt(ft.data(), ft.size());
    (void)dt.decode(kZtfPixels);
  }
  // A damaged codestream fails or decodes within its bytes.
  s.streams = {test::jxrImageFile(test::JxrSource::Bgr24, 4, 4, Bytes(48, 3))};
  for (size_t cut = 1; cut < s.streams[0].size(); cut += 3) {
    ZtfFileLayout t = s;
    t.streams[0].resize(cut);
    const Bytes ft = ztfFile(t);
    ZtfDecoder dt(ft.data(), ft.size());
    (void)dt.decode(kZtfPixels);
  }
}

TEST(ZtfJpegXr, ColourImagesArePlacedIntoTheirBlocks) {
  if (!jxrcase::toolPresent()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  // Code 13, version 3, one 16 by 8 level: DXT5 alpha end points (grey, 4 by 4),
  // EAC base alpha (grey, 4 by 2) and ETC2 colours with modes (BGR, 4 by 4).
  const uint32_t bw = 4, bh = 2, n = bw * bh;
  const Bytes dxtAlpha = jxrcase::ztfRandomPixels(bw * 2 * bh, 86), eacBase = jxrcase::ztfRandomPixels(n, 87),
              colours = jxrcase::ztfRandomPixels(bw * 2 * bh * 3, 88), control = jxrcase::ztfRandomPixels(n, 89),
              modes = jxrcase::ztfRandomPixels((n + 3) / 4, 90),
              dxtColours = jxrcase::ztfRandomPixels(bw * 2 * bh * 2, 94);
  ZtfFileLayout s = headerLayout(3, 13, 4, 3, 1);
  const Bytes dxtColourImage = test::jxrImageFile(test::JxrSource::Bgr565, bw, 2 * bh, dxtColours);
  s.streams = {{}, test::jxrImageFile(test::JxrSource::Gray8, bw, 2 * bh, dxtAlpha), {}, dxtColourImage,  // DXT5
               {}, {}, {},                                                                                // PVRTC
               {}, {}, {},                                                                                // ETC1
               {}, {}, test::jxrImageFile(test::JxrSource::Gray8, bw, bh, eacBase), ztfLzmaStream(control),
               ztfLzmaStream(modes), {}, test::jxrImageFile(test::JxrSource::Bgr24, bw, 2 * bh, colours)};
  const Bytes f = ztfFile(s);
  ZtfDecoder d(f.data(), f.size());
  ASSERT_TRUE(d.decode(kZtfDxtBlocks));
  Bytes expected(16 * n, 0);
  // Each colour end point is the 16bppBGR565 image's own word (little-endian
  // at bytes 8-9 from the top half, 10-11 from the bottom half): the decoder
  // delivers a word's bits 15-11 in slot 2, which placement puts back there.
  for (uint32_t b = 0; b < n; ++b) {
    expected[16 * b] = dxtAlpha[b];
    expected[16 * b + 1] = dxtAlpha[n + b];
    for (int k = 0; k < 2; ++k) {
      expected[16 * b + 8 + k] = dxtColours[2 * b + k];
      expected[16 * b + 10 + k] = dxtColours[2 * (n + b) + k];
    }
  }
  EXPECT_EQ(levelBytes(d, 0), expected);
  ASSERT_TRUE(d.decode(kZtfEtc2Blocks));
  expected.assign(16 * n + n / 4, 0);
  for (uint32_t b = 0; b < n; ++b) {
    uint8_t* blk = &expected[16 * b];
    blk[0] = eacBase[b];
    blk[11] = control[b];
    const int mode = (modes[b / 4] >> (2 * (b % 4))) & 3;
    // Slots 0, 1, 2 of the decoded pixel are R, G, B of the source: the
    // bytes B, G, R the reference encoder was given, in reverse.
    const int32_t top[3] = {colours[3 * b + 2], colours[3 * b + 1], colours[3 * b]};
    const int32_t bottom[3] = {colours[3 * (n + b) + 2], colours[3 * (n + b) + 1], colours[3 * (n + b)]};
    ztfPlaceBlockPixel(blk, kZtfSubEtc2Alpha, false, 3, top, mode, true, 8);
    ztfPlaceBlockPixel(blk, kZtfSubEtc2Alpha, true, 3, bottom, mode, true, 8);
  }
  EXPECT_EQ(levelBytes(d, 0), expected);
}

}  // namespace
}  // namespace qz
