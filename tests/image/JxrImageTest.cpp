/*
 * Exercises the image object that carries the coding settings, the buffers and the error state.
 * Tests make an image with create() or createForEncoding(), call setters on it, then read getters,
 * run a profile or level check, or allocate buffers. The first failure is stored in the image and
 * changes how later calls answer, so independent failures each need a fresh image. Order matters
 * as well: tile counts come before the tile size arrays, and format, frequency mode and tiling
 * come before the plane buffers, whose layout depends on them.
 */
#include "image/jpegxr/JxrImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrPixelFormats.h"
#include "image/jpegxr/internal/JxrEncoder.h"
#include "support/image/JxrFixtures.h"

namespace qz {
namespace {

using test::ImagePtr;

// A first window byte of 0 makes createForEncoding work out the padding margins and write them
// back. They vanish with the local array here, so a test that cares about them passes its own
// window.
ImagePtr forEncoding(uint32_t w, uint32_t h) {
  uint8_t window[5] = {};
  return ImagePtr(JxrImage::createForEncoding(w, h, window));
}

TEST(JxrImage, CreateDefaults) {
  ImagePtr img(JxrImage::create());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->error(), 0);
  EXPECT_EQ(img->headerFlags(), 0x80);
  EXPECT_EQ(img->planeFlags() & 1, 1) << "scaled";
  EXPECT_EQ(img->selectedTileRow(), -1);
  EXPECT_EQ(img->alphaState(), nullptr);
  // Releasing null has no result to compare; the test passes by getting through the call.
  JxrImage::release(nullptr);
}

TEST(JxrImage, EncodingWindowPadsToMacroblocks) {
  // The 9s are stale values that must be overwritten, because a first byte of 0 means the margins
  // are outputs. A 1 by 1 image needs 15 more pixels in both directions to fill one 16 by 16
  // macroblock.
  uint8_t window[5] = {0, 9, 9, 9, 9};
  ImagePtr img(JxrImage::createForEncoding(1, 1, window));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->paddedWidth(), 16u);
  EXPECT_EQ(img->paddedHeight(), 16u);
  EXPECT_EQ(window[1], 0);
  EXPECT_EQ(window[2], 0);
  EXPECT_EQ(window[3], 15);
  EXPECT_EQ(window[4], 15);
  EXPECT_EQ(img->marginBottom(), 15);
  EXPECT_EQ(img->width(), 1u);
  EXPECT_EQ(img->lowpassQuantizerCount(), 1u);
  EXPECT_EQ(img->planeFlags() & 0x3E, 0x2A) << "DC, LP, HP uniform; tile QP flags clear";

  // A first byte of 1 means the caller supplies the margins, and the padded size must then be a
  // multiple of 16. With zero margins the width stays 17, so no image is returned.
  uint8_t exact[5] = {1, 0, 0, 0, 0};
  EXPECT_EQ(JxrImage::createForEncoding(17, 16, exact), nullptr);
  // Bytes 1 and 3 pad the height and bytes 2 and 4 the width: 16 + 2 + 14 = 32 and 17 + 3 + 12 =
  // 32. Unequal margins reveal a mixed-up order, since swapping the last two would give 30 and 34.
  uint8_t fits[5] = {1, 2, 3, 14, 12};
  ImagePtr ok(JxrImage::createForEncoding(17, 16, fits));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->paddedWidth(), 32u);
  EXPECT_EQ(ok->paddedHeight(), 32u);
  // Even with computed margins, a zero width yields no image.
  uint8_t any[5] = {};
  EXPECT_EQ(JxrImage::createForEncoding(0, 5, any), nullptr);
}

TEST(JxrImage, TileCountsAndFlags) {
  // 1600 pixels are 100 macroblocks, a number that three tile columns cannot share evenly.
  auto img = forEncoding(1600, 64);
  img->setTileColumns(1);
  EXPECT_EQ(img->isTiled(), 0u);
  img->setTileColumns(3);
  EXPECT_EQ(img->isTiled(), 1u);
  EXPECT_EQ(img->tilingFlags() & 0x04, 0x04) << "index table present";
  // The array needs two entries for each tile column: widths first, then start positions. Zeros on
  // entry come back as an even split, 100 / 3 = 33, with the remainder in the last column: widths
  // 33, 33, 34 and starts 0, 33, 66.
  std::vector<uint32_t> cols(6, 0);
  img->setTileColumnWidths(cols.data());
  EXPECT_EQ(cols, (std::vector<uint32_t>{33, 33, 34, 0, 33, 66}));
  EXPECT_EQ(img->tileColumnWidth(2), 34u);
  // Index 3 is one past the last tile yet still answers with the macroblocks from start 66 to the
  // right edge; index 4 answers 0.
  EXPECT_EQ(img->tileColumnWidth(3), 100u - 66u);
  EXPECT_EQ(img->tileColumnWidth(4), 0u);
  EXPECT_EQ(img->error(), 0);

  for (uint32_t bad : {0u, 4097u}) {
    // A new image for each value, because an error left by the first would hide whether the second
    // was refused.
    auto other = forEncoding(16, 16);
    other->setTileColumns(bad);
    EXPECT_EQ(other->error(), kJxrMalformed);
  }
}

// After a failure error() keeps the first code, other getters answer zero or null, and setters
// change nothing. A caller can therefore make a run of calls and look at error() once at the end.
TEST(JxrImage, FailedSetterLatchesAndGettersGoQuiet) {
  auto img = forEncoding(32, 32);
  int token = 0;
  img->setUserData(&token);
  EXPECT_EQ(img->userData(), &token);
  img->setOverlapMode(4);
  EXPECT_EQ(img->error(), kJxrMalformed);
  // The pointer was stored before the failure, so this null comes from the latch and not from a
  // missing value.
  EXPECT_EQ(img->userData(), nullptr);
  EXPECT_EQ(img->width(), 0u);
  img->setLongWords(2);  // does nothing: the first error stays
  img->setProfile(7);
  EXPECT_EQ(img->profile(), 0);
  EXPECT_EQ(img->error(), kJxrMalformed);
}

struct SetterCase {
  const char* name;
  // A plain function pointer is enough because the lambdas below capture nothing.
  void (*apply)(JxrImage*);
};

class JxrImageRangeSetters : public ::testing::TestWithParam<SetterCase> {};

// The setter under test is the one call made on a new image, so the latched code can have no other
// source.
TEST_P(JxrImageRangeSetters, OutOfRangeLatchesMinusFive) {
  auto img = forEncoding(16, 16);
  GetParam().apply(img.get());
  EXPECT_EQ(img->error(), kJxrMalformed);
}

// Most rows pass a number outside the accepted range; the two null rows cover the array setters.
// ContainerInfo passes 79, the first index without a pixel format row, since the rows run from 0
// to 78.
INSTANTIATE_TEST_SUITE_P(
    Setters, JxrImageRangeSetters,
    ::testing::Values(SetterCase{"FrequencyMode", [](JxrImage* i) { i->setFrequencyMode(2); }},
                      SetterCase{"AlphaPlane", [](JxrImage* i) { i->setAlphaPlane(3); }},
                      SetterCase{"Profile", [](JxrImage* i) { i->setProfile(256); }},
                      SetterCase{"Level", [](JxrImage* i) { i->setLevel(300); }},
                      SetterCase{"LongWords", [](JxrImage* i) { i->setLongWords(5); }},
                      SetterCase{"TileRows", [](JxrImage* i) { i->setTileRows(5000); }},
                      SetterCase{"NullWidths", [](JxrImage* i) { i->setTileColumnWidths(nullptr); }},
                      SetterCase{"NullHeights", [](JxrImage* i) { i->setTileRowHeights(nullptr); }},
                      SetterCase{"Trim", [](JxrImage* i) { i->setTrimFlexBits(16); }},
                      SetterCase{"Overlap", [](JxrImage* i) { i->setOverlapMode(4); }},
                      SetterCase{"ContainerInfo", [](JxrImage* i) { i->setContainerInfo(79, 1, 1, 0, 0, 0, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JxrImage, FormatSetters) {
  auto img = forEncoding(16, 16);
  // The second argument counts only for format 6. Format 3 fixes three components and format 0
  // fixes one, so the 9 is ignored there.
  img->setInternalColorFormat(3, 9);
  EXPECT_EQ(img->componentCount(), 3u);
  img->setInternalColorFormat(6, 9);
  EXPECT_EQ(img->componentCount(), 9u);
  img->setInternalColorFormat(0, 9);
  EXPECT_EQ(img->componentCount(), 1u);
  // The output format byte holds the colour format in its high four bits and the bit depth in its
  // low four: 7 and 1 give 0x71.
  img->setExternalColorFormat(7);
  img->setOutputBitDepth(1);
  EXPECT_EQ(img->outputFormatByte(), 0x71);
  EXPECT_EQ(img->outputBitDepth(), 1u);
  ::testing::internal::CaptureStderr();
  // Unlike the range setters, an unsupported external format only prints a message. No error is
  // latched and the earlier format 7 stays, so the byte is still 0x71.
  img->setExternalColorFormat(9);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unsupported external color format (9)! \n");
  EXPECT_EQ(img->error(), 0);
  EXPECT_EQ(img->outputFormatByte(), 0x71);
  // Frequency mode sets its own bit 0x40 and also the index table bit 0x04. Switching the mode off
  // clears only 0x40.
  img->setFrequencyMode(1);
  EXPECT_EQ(img->tilingFlags() & 0x44, 0x44);
  img->setFrequencyMode(0);
  EXPECT_EQ(img->tilingFlags() & 0x44, 0x04) << "index table flag stays";
  img->setAlphaPlane(1);
  EXPECT_EQ(img->hasAlphaPlane(), 1u);
  // One call sets both the signalled and the coded band value.
  img->setBandsPresent(2);
  EXPECT_EQ(img->bandsSignalled(), 2);
  EXPECT_EQ(img->bandsCoded(), 2);
}

TEST(JxrImage, Quantizers) {
  auto img = forEncoding(16, 16);
  img->setInternalColorFormat(3, 0);
  // Bit 0 of the plane flags follows the quantizer: 0 clears it and 40 sets it again, so the
  // setter has to update the flag in both directions.
  img->setUniformQuantizer(0);
  EXPECT_EQ(img->planeFlags() & 1, 0) << "lossless and no bands: not scaled";
  img->setUniformQuantizer(40);
  EXPECT_EQ(img->planeFlags() & 1, 1);
  EXPECT_EQ(img->hpQuantizer(2, 0), 40);
  EXPECT_EQ(img->componentMode(1), 0);
  // One value for each component. The getters take the component first, so lpQuantizer(2, 0) reads
  // the 7, and differing values move the component mode from 0 to 2.
  const uint8_t q[3] = {5, 0, 7};
  img->setQuantizers(q);
  EXPECT_EQ(img->componentMode(0), 2);
  EXPECT_EQ(img->lpQuantizer(2, 0), 7);
  img->setLosslessQuantizers();
  EXPECT_EQ(img->componentMode(2), 1);
  EXPECT_EQ(img->dcQuantizer(0), 0);
  EXPECT_EQ(img->planeFlags() & 1, 0);

  // With a single component there is nothing to share between components, so the lossless setter
  // leaves mode 0 where the three-component image got mode 1.
  auto grey = forEncoding(16, 16);
  grey->setInternalColorFormat(0, 0);
  grey->setLosslessQuantizers();
  EXPECT_EQ(grey->componentMode(0), 0);
}

TEST(JxrImage, ContainerInfoTakesExpectationsFromPixelFormat) {
  ImagePtr img(JxrImage::create());
  // Row 58 is the RGBE format. The arguments after it are width, height and the separate alpha
  // flag, and the last one turns the colour format check off.
  img->setContainerInfo(58, 10, 20, 1, 0, 0, 1);
  EXPECT_EQ(img->expectedColorFormat(), uint32_t(kJxrRgbe));
  EXPECT_EQ(img->expectedBitDepth(), uint32_t(kJxrBd8));
  EXPECT_EQ(img->expectedWidth(), 10u);
  EXPECT_EQ(img->separateAlphaCodestream(), 1);
  EXPECT_EQ(img->colorFormatUnchecked(), 1);
  // A second call replaces the earlier expectations. Row 17 is a format with alpha, so alpha is
  // expected although the separate alpha flag is now 0.
  img->setContainerInfo(17, 10, 20, 0, 0, 0, 0);
  EXPECT_EQ(img->expectedAlpha(), 1);
}

TEST(JxrImage, CallbacksReceiveTheImage) {
  auto img = forEncoding(16, 16);
  struct Seen {
    JxrImage* image = nullptr;
    uint32_t column = 0, row = 0;
    int calls = 0;
  } seen;
  img->setUserData(&seen);
  // The lambda cannot capture, so it reaches its record through the user data pointer, which has
  // to be set before the first delivery.
  img->setMacroblockCallback([](JxrImage* i, uint32_t c, uint32_t r, int32_t*) {
    auto* s = static_cast<Seen*>(i->userData());
    s->image = i, s->column = c, s->row = r, ++s->calls;
    return 0;
  });
  int32_t samples[256] = {};
  img->deliverMacroblock(3, 4, samples);
  EXPECT_EQ(seen.image, img.get());
  EXPECT_EQ(seen.column, 3u);
  EXPECT_EQ(seen.row, 4u);
  // 99 is out of range and latches an error. From then on userData() answers null, so a callback
  // that still ran would write through a null pointer.
  img->setTrimFlexBits(99);
  img->deliverMacroblock(0, 0, samples);
  EXPECT_EQ(seen.calls, 1) << "no delivery once an error is latched";
}

// ---- Profiles and levels ----------------------------------------------------

struct ProfileCase {
  // One row of settings to be judged together by checkProfile(), with the code it should return.
  const char* name;
  uint32_t profile, components, external, depth, overlap, longWords;
  bool alphaState;
  int32_t expected;
};

class JxrImageProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(JxrImageProfiles, Check) {
  const ProfileCase& c = GetParam();
  auto img = forEncoding(64, 64);
  // Format 6 takes the component count as given, so a row can ask for any number without a
  // matching colour format.
  img->setInternalColorFormat(6, c.components);
  img->setExternalColorFormat(c.external);
  img->setOutputBitDepth(c.depth);
  img->setOverlapMode(c.overlap);
  img->setLongWords(c.longWords);
  img->setProfile(c.profile);
  if (c.alphaState) {
    ASSERT_TRUE(img->createAlphaState());
  }
  EXPECT_EQ(img->checkProfile(), c.expected);
}

// Refused rows sit close to accepted ones, so the cause shows. BaselineFourComponents differs from
// BaselineThreeComponents only in its fourth component. SubBaselinePlain passes, while the same
// row with long words, or with depth 2 in place of 1, fails.
INSTANTIATE_TEST_SUITE_P(
    Rules, JxrImageProfiles,
    ::testing::Values(ProfileCase{"BaselineThreeComponents", 50, 3, 7, 1, 0, 0, false, 0},
                      ProfileCase{"BaselineFourComponents", 50, 4, 7, 1, 0, 0, false, kJxrMalformed},
                      ProfileCase{"BaselineAlphaState", 55, 3, 7, 1, 0, 0, true, kJxrMalformed},
                      ProfileCase{"BaselineHalfFloat", 45, 3, 7, 4, 0, 0, false, kJxrMalformed},
                      ProfileCase{"BaselineCmyk", 45, 3, 4, 1, 0, 0, false, kJxrMalformed},
                      ProfileCase{"SubBaselineOverlap2", 44, 3, 7, 1, 2, 0, false, kJxrMalformed},
                      ProfileCase{"SubBaselineLongWords", 10, 1, 0, 1, 1, 1, false, kJxrMalformed},
                      ProfileCase{"SubBaseline16Bit", 10, 1, 0, 2, 1, 0, false, kJxrMalformed},
                      ProfileCase{"SubBaselinePlain", 10, 1, 0, 1, 1, 0, false, 0},
                      ProfileCase{"MainYuv420", 60, 3, 1, 1, 0, 0, false, kJxrMalformed},
                      ProfileCase{"MainCmyk", 66, 4, 4, 4, 0, 0, true, 0},
                      ProfileCase{"Advanced", 111, 4, 5, 7, 2, 1, true, 0},
                      ProfileCase{"Above111", 112, 3, 7, 1, 0, 0, false, kJxrMalformed}),
    [](const auto& info) { return std::string(info.param.name); });

struct LevelCase {
  const char* name;
  uint32_t level, width, height, components, depth, tileColumns;
  int32_t expected;
};

class JxrImageLevels : public ::testing::TestWithParam<LevelCase> {};

// Sizes in the rows are multiples of 16, so padding adds nothing and the limits are tested on
// exactly the numbers written.
TEST_P(JxrImageLevels, Check) {
  const LevelCase& c = GetParam();
  auto img = forEncoding(c.width, c.height);
  img->setInternalColorFormat(6, c.components);
  img->setOutputBitDepth(c.depth);
  img->setTileColumns(c.tileColumns);
  img->setTileRows(1);
  img->setLevel(c.level);
  EXPECT_EQ(img->checkLevel(), c.expected);
}

// The byte limit is on width x height x components x bytes per sample. At level 4, 1024 x 1024 x 4
// = 4194304 is already refused and 1024 x 1008 x 4 = 4128768 passes, so the limit itself is
// excluded. At level 16, 4080 x 4080 x 3 x 2 = 99878400 fails and 4080 x 2048 x 3 x 2 = 50135040
// passes. UnknownDepth uses a tiny image so that size cannot be the cause.
INSTANTIATE_TEST_SUITE_P(
    Limits, JxrImageLevels,
    ::testing::Values(LevelCase{"Level6AsLevel4", 6, 1024, 512, 3, 1, 1, 0},
                      LevelCase{"Level6TooWide", 6, 1040, 16, 1, 1, 1, kJxrMalformed},
                      LevelCase{"Level4BytesAtLimit", 4, 1024, 1024, 4, 1, 2, kJxrMalformed},
                      LevelCase{"Level4BytesBelow", 4, 1024, 1008, 4, 1, 2, 0},
                      LevelCase{"Level3Fails", 3, 16, 16, 1, 1, 1, kJxrMalformed},
                      LevelCase{"Level8Wide", 8, 2032, 16, 1, 1, 1, 0},
                      LevelCase{"Level16Sixteen-bitBytes", 16, 4080, 4080, 3, 2, 4, kJxrMalformed},
                      LevelCase{"Level16Sixteen-bitFits", 16, 4080, 2048, 3, 2, 4, 0},
                      LevelCase{"UnknownDepth", 64, 16, 16, 1, 5, 1, kJxrMalformed},
                      LevelCase{"Level255NoLimit", 255, 70000, 16, 4, 7, 1, 0}),
    [](const auto& info) {
      std::string n = info.param.name;
      // Google Test accepts only letters, digits and underscores in parameter names, so hyphens
      // are replaced.
      for (auto& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

// ---- Buffers ----------------------------------------------------------------

TEST(JxrImage, PlaneBuffersForSpatialAndFrequencyOrder) {
  auto img = forEncoding(100, 40);  // 7 x 3 macroblocks
  img->setInternalColorFormat(1, 0);  // YUV420: 3 components
  EXPECT_EQ(img->allocatePlaneBuffers(true), 0);
  EXPECT_EQ(img->currentMacroblockRow(), -1);
  ASSERT_NE(img->rowBuffer(0, 0), nullptr) << "spare row";
  // A row buffer has one record more than the image has macroblock columns: 7 + 1 = 8.
  EXPECT_EQ(img->rowBuffer(2, 4)->count, 8u);
  // Records do not own their samples. They point into one shared block, 256 samples apart, so
  // freeing a record's pointer by itself would be wrong.
  EXPECT_EQ(img->rowBuffer(1, 1)->records[3].samples, img->rowBuffer(1, 1)->sampleBlock + 3 * 256);
  EXPECT_NE(img->chromaBuffer(1, 1), nullptr);
  // Component 0 is luma and gets no chroma buffer.
  EXPECT_EQ(img->chromaBuffer(0, 0), nullptr);
  EXPECT_EQ(img->imageStore(0, 0), nullptr);
  EXPECT_EQ(img->allocatePlaneBuffers(true), kJxrMalformed) << "buffers exist already";

  auto freq = forEncoding(100, 40);
  freq->setInternalColorFormat(2, 0);
  // Frequency order delivers a macroblock's bands in separate packets. With two tile columns the
  // macroblocks wait in a store for the whole image, 7 x 3 = 21 records, and records of a chroma
  // component are 136 samples apart here instead of 256.
  freq->setFrequencyMode(1);
  freq->setTileColumns(2);
  freq->setTileRows(1);
  EXPECT_EQ(freq->allocatePlaneBuffers(false), 0);
  EXPECT_EQ(freq->rowBuffer(0, 0), nullptr);
  ASSERT_NE(freq->imageStore(1, 0), nullptr);
  EXPECT_EQ(freq->imageStore(1, 0)->count, 21u);
  EXPECT_EQ(freq->imageStore(1, 0)->records[1].samples - freq->imageStore(1, 0)->records[0].samples, 136);
  EXPECT_NE(freq->tileColumnTable(1), nullptr);

  // One tile: the band packets are read side by side, without a store.
  auto oneTile = forEncoding(100, 40);
  oneTile->setInternalColorFormat(3, 0);
  oneTile->setFrequencyMode(1);
  oneTile->setTileColumns(1);
  oneTile->setTileRows(1);
  EXPECT_EQ(oneTile->allocatePlaneBuffers(false), 0);
  EXPECT_NE(oneTile->rowBuffer(0, 4), nullptr);
  EXPECT_EQ(oneTile->imageStore(0, 0), nullptr);
  EXPECT_EQ(oneTile->imageStore(0, 1), nullptr);
}

TEST(JxrImage, TiledPlaneGetsTileBoundaryStores) {
  // Four by four macroblocks in two by two tiles, in spatial order. Store 0 holds one tile row
  // across the full width, 2 x 4 = 8 records, and store 1 the whole image, 16.
  auto img = forEncoding(64, 64);
  img->setInternalColorFormat(0, 0);
  img->setTileColumns(2);
  img->setTileRows(2);
  std::vector<uint32_t> rows(4, 0), columns(4, 0);
  img->setTileRowHeights(rows.data());
  img->setTileColumnWidths(columns.data());
  EXPECT_EQ(img->allocatePlaneBuffers(false), 0);
  ASSERT_NE(img->imageStore(0, 0), nullptr);
  EXPECT_EQ(img->imageStore(0, 0)->count, 2u * 4u) << "tallest tile row";
  ASSERT_NE(img->imageStore(0, 1), nullptr);
  EXPECT_EQ(img->imageStore(0, 1)->count, 16u);

  // One tile column carries nothing across tiles, index table or not.
  auto column = forEncoding(64, 64);
  column->setInternalColorFormat(0, 0);
  column->setTileColumns(1);
  column->setTileRows(2);
  column->setTileRowHeights(rows.data());
  EXPECT_NE(column->tilingFlags() & 0x04, 0) << "index table present";
  EXPECT_EQ(column->allocatePlaneBuffers(false), 0);
  EXPECT_EQ(column->imageStore(0, 0), nullptr);
  EXPECT_EQ(column->imageStore(0, 1), nullptr);
}

TEST(JxrImage, BufferLimits) {
  ImagePtr none(JxrImage::create());
  EXPECT_EQ(none->allocatePlaneBuffers(false), kJxrMalformed) << "no components";
  auto wide = forEncoding(65535u * 16u, 16);
  wide->setInternalColorFormat(0, 0);
  // The two limits answer with different codes: out of range from the store allocation, malformed
  // from the plane buffers below, where 2^28 pixels make 2^24 macroblock columns.
  EXPECT_EQ(wide->allocateImageStores(1u << 10), kJxrOutOfRange);
  auto huge = forEncoding((1u << 28), 16);
  huge->setInternalColorFormat(0, 0);
  EXPECT_EQ(huge->allocatePlaneBuffers(false), kJxrMalformed);
}

TEST(JxrImage, IndexTableIsAllocatedOnce) {
  struct Case {
    uint64_t entries;
    int32_t first, second;
  };
  // After a success the second call fails because a table exists. After a refused count of 0 or
  // 0x10000000 no table exists, and one entry would be fine on a new image, so the repeated
  // no-memory code is the latched first error.
  for (const Case& k : {Case{1, 0, kJxrMalformed}, Case{16, 0, kJxrMalformed}, Case{0, kJxrNoMemory, kJxrNoMemory},
                        Case{0x10000000, kJxrNoMemory, kJxrNoMemory}}) {
    auto img = forEncoding(16, 16);
    EXPECT_EQ(img->allocateIndexTable(k.entries), k.first) << k.entries;
    EXPECT_EQ(img->indexEntryCount(), k.first == 0 ? k.entries : 0u);
    EXPECT_EQ(img->indexEntry(0), 0u) << "zeroed";
    EXPECT_EQ(img->allocateIndexTable(1), k.second) << k.entries;
  }
}

TEST(JxrImage, ReleaseWithAlphaStateFreesEverythingOnce) {
  auto img = forEncoding(48, 48);
  img->setInternalColorFormat(3, 0);
  img->setAlphaPlane(1);
  img->setTileColumns(2);
  std::vector<uint32_t> cols(4, 0);  // the caller's: never freed by the image
  img->setTileColumnWidths(cols.data());
  ASSERT_EQ(img->allocatePlaneBuffers(false), 0);
  // A plain pointer on purpose: the primary image owns its alpha state and releases it, so a
  // second owner would free it twice.
  JxrImage* alpha = img->createAlphaState();
  ASSERT_NE(alpha, nullptr);
  alpha->setInternalColorFormat(0, 0);
  // 48 pixels are 3 macroblocks, split into columns of 1 and 2.
  EXPECT_EQ(alpha->tileColumnWidth(1), 2u) << "shares the primary's tile arrays";
  EXPECT_EQ(alpha->rowBuffer(0, 1), nullptr) << "buffers of its own";
  EXPECT_EQ(alpha->allocatePlaneBuffers(false), 0);
  // Asking again returns the existing object instead of replacing it, which keeps the pointer
  // above valid.
  EXPECT_EQ(img->createAlphaState(), alpha);
  // Released by the deleter; the sanitizer build catches double frees and leaks.
}

// ---- Encoding through the codec object -------------------------------------------

TEST(JxrImageEncode, QuantisersThatAreNotFrameUniformAreRefused) {
  // An object whose quantisers were never set has no frame-uniform
  // quantisers: every tile would need quantiser headers of its own, which
  // nothing supplies. The encoder refuses it (-5) instead of writing a plane
  // header that promises tile headers its packets never carry.
  ImagePtr image(JxrImage::create());
  ASSERT_TRUE(image);
  image->setInternalColorFormat(0, 1);
  image->setOutputBitDepth(1);
  JxrEncoderLayout layout;
  // The refusal is both returned and latched, so a caller that checks only the image still sees
  // it.
  EXPECT_EQ(jxrDeriveEncoderLayout(*image, &layout), kJxrMalformed);
  EXPECT_EQ(image->error(), kJxrMalformed);

  // A quantiser setter makes every band frame-uniform.
  auto set = forEncoding(20, 18);
  set->setInternalColorFormat(0, 1);
  set->setLosslessQuantizers();
  EXPECT_EQ(jxrDeriveEncoderLayout(*set, &layout), 0);
}

}  // namespace
}  // namespace qz
