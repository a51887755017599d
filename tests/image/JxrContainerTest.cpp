/*
 * Tests the JPEG XR container class as a parser, through its getters and as a writer. Reader tests
 * hand parse() a byte buffer, hand-built or written by the reference encoder, then query IFD 0 and
 * check error(). That error is the state the getters share: once a getter latches a code, later
 * getters answer with empty values. Writer tests follow the order beginFile, beginIfd, setters,
 * writeIfd, codestream bytes, finish, and several of them parse the result back with a second
 * container. Tests that need the external encoder are skipped when it is not installed.
 */
#include "image/jpegxr/JxrContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "image/jpegxr/JxrPixelFormats.h"
#include "support/image/JxrFixtures.h"

namespace qz {
namespace {

using test::IfdEntrySpec;

using test::ContainerPtr;

ContainerPtr makeContainer() { return ContainerPtr(JxrContainer::create()); }

// Field type codes as TIFF numbers them. They are 16 bits wide because a 12-byte directory entry
// holds a 2-byte tag, a 2-byte type, a 4-byte count and a 4-byte value or offset.
enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kUndefined = 7 };

// Gives a minimal entry list that parses and satisfies the required getters. The tags ascend,
// which the parser insists on, and tests patch entries by position: 0 is the pixel format, 1 the
// width. The image offset 8 and count 4 lie inside the file but point at no real codestream, so
// these files suit container tests only.
std::vector<IfdEntrySpec> validEntries(uint32_t width = 40, uint32_t height = 30) {
  return {{0xBC01, kByte, 16, 0, test::pixelFormatGuid(0x0C)},
          {0xBC80, kLong, 1, width},
          {0xBC81, kLong, 1, height},
          {0xBCC0, kLong, 1, 8},
          {0xBCC1, kLong, 1, 4}};
}

// ---- Files from the reference encoder ----------------------------------------

struct EncCase {
  const char* name;
  int bmpBits;
  const char* args;
  const char* format;
  // True when the encoder stores alpha as a codestream of its own, so that the alpha offset must
  // be non-zero. Interleaved alpha shares the image codestream and leaves that offset at 0.
  bool separateAlpha;
};

class JxrContainerReference : public ::testing::TestWithParam<EncCase> {};

TEST_P(JxrContainerReference, ReadsWhatTheEncoderWrote) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  const EncCase& c = GetParam();
  test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // Both sides are odd and not multiples of 16, so a reader that reported sizes rounded up to
  // whole macroblocks would fail the width and height checks.
  const uint32_t w = 37, h = 21, bpp = uint32_t(c.bmpBits) / 8;
  std::vector<uint8_t> pixels(size_t(w) * h * bpp);
  // The i / 97 term shifts the pattern as it goes, since i * 7 alone would repeat every 256 bytes.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 97);
  ASSERT_TRUE(test::writeBmp(dir.file("in.bmp"), w, h, c.bmpBits, pixels));
  ASSERT_TRUE(test::runJxrEncApp("-i " + dir.file("in.bmp") + " -o " + dir.file("out.jxr") + " " + c.args));
  const auto file = test::readFile(dir.file("out.jxr"));
  ASSERT_GT(file.size(), 100u);

  auto con = makeContainer();
  ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
  EXPECT_GE(con->ifdCount(), 1);
  EXPECT_EQ(con->imageWidth(0), w);
  EXPECT_EQ(con->imageHeight(0), h);
  const int32_t row = con->pixelFormatIndex(0);
  ASSERT_NE(row, kJxrNoPixelFormat);
  EXPECT_STREQ(jxrPixelFormat(row)->name, c.format);
  const uint32_t offset = con->imageOffset(0), count = con->imageByteCount(0);
  // Widened to 64 bits so that a huge offset plus count cannot wrap round to a small number and
  // pass.
  ASSERT_LE(uint64_t(offset) + count, file.size());
  // Eight bytes are compared for seven letters, so the terminating zero of the literal is part of
  // the signature being checked.
  EXPECT_EQ(std::memcmp(file.data() + offset, "WMPHOTO", 8), 0) << "codestream signature";
  if (c.separateAlpha) {
    const uint32_t aOffset = con->alphaOffset(0), aCount = con->alphaByteCount(0);
    // NOTE: the reference encoder stores the end of the file as the alpha
    // byte count, so only the offset is checked against the file here.
    ASSERT_GT(aCount, 0u);
    ASSERT_LT(uint64_t(aOffset) + 8, file.size());
    EXPECT_EQ(std::memcmp(file.data() + aOffset, "WMPHOTO", 8), 0);
  } else {
    EXPECT_EQ(con->alphaOffset(0), 0u);
  }
  // The band values depend on the encoder's choices, so they are not compared. The calls are made
  // only so that the error check below would show a failure they latched.
  con->imageBandPresence(0);
  con->alphaBandPresence(0);
  EXPECT_EQ(con->error(), 0);
}

INSTANTIATE_TEST_SUITE_P(Encoder, JxrContainerReference,
                         ::testing::Values(EncCase{"Bgr24", 24, "-c 0", "24bppBGR", false},
                                           EncCase{"Bgr24Lossy", 24, "-c 0 -q 0.6", "24bppBGR", false},
                                           EncCase{"PlanarAlpha", 32, "-c 22 -a 2", "32bppBGRA", true},
                                           EncCase{"InterleavedAlpha", 32, "-c 22 -a 3", "32bppBGRA", false},
                                           EncCase{"Gray8", 8, "-c 2", "8bppGray", false},
                                           EncCase{"Rgb24", 24, "-c 9", "24bppRGB", false},
                                           EncCase{"Bgr32", 24, "-c 34", "32bppBGR", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Malformed files -----------------------------------------------------------

struct BadFile {
  // Becomes the suffix of the generated test name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<uint8_t> file;
  int32_t code;
  // Whether error() keeps the code after parse() has returned it. When false, parse() still fails
  // with the code but error() must stay 0.
  bool latched = true;
};

// Builds the malformed inputs, mostly by changing one thing in a file that would otherwise parse,
// so that the expected code can be put down to that change. Offsets used below follow from the
// layout: an 8-byte header, a 2-byte entry count, 12 bytes an entry, then a 4-byte next-IFD
// offset.
std::vector<BadFile> badFiles() {
  std::vector<BadFile> c;
  const auto good = test::ifdFile(validEntries());
  auto bigEndian = good;
  bigEndian[0] = bigEndian[1] = 0x4D;
  c.push_back({"BigEndianMarker", bigEndian, kJxrBadSignature});
  auto version2 = good;
  version2[3] = 2;
  c.push_back({"Version2", version2, kJxrBadSignature});
  c.push_back({"ThreeBytes", {0x49, 0x49, 0xBC}, kJxrBadSignature});
  // Six bytes hold the signature and version but only half of the 4-byte IFD offset, so the data
  // ends in the middle of a field.
  c.push_back({"NoIfdOffset", {0x49, 0x49, 0xBC, 0x01, 8, 0}, kJxrDataEnded});
  c.push_back({"IfdOffsetAtEnd", test::ifdFile(validEntries(), 8).size() > 0
                                     ? std::vector<uint8_t>{0x49, 0x49, 0xBC, 0x01, 8, 0, 0, 0}
                                     : std::vector<uint8_t>{},
               kJxrMalformed});
  auto odd = test::ifdFile(validEntries(), 10);
  // Byte 4 is the low byte of the little-endian IFD offset. Changing it to 9 makes the offset odd
  // while it still lies inside the file, so the parity check is what refuses it.
  odd[4] = 9;
  c.push_back({"OddIfdOffset", odd, kJxrMalformed, false});
  c.push_back({"DescendingTags", test::ifdFile({{0xBC80, kLong, 1, 4}, {0xBC01, kByte, 16, 0, test::pixelFormatGuid(0x0C)}}),
               kJxrMalformed});
  c.push_back({"TagZero", test::ifdFile({{0, kLong, 1, 4}}), kJxrMalformed});
  // An alpha offset is only valid together with an alpha byte count. The tag is appended last
  // because it is higher than the others, which keeps the order ascending and leaves the missing
  // partner as the fault.
  auto alphaOffsetOnly = validEntries();
  alphaOffsetOnly.push_back({0xBCC2, kLong, 1, 8});
  c.push_back({"AlphaOffsetWithoutCount", test::ifdFile(alphaOffsetOnly), kJxrMalformed});
  auto alphaBandsOnly = validEntries();
  alphaBandsOnly.push_back({0xBCC5, kByte, 1, 0});
  c.push_back({"AlphaBandPresenceAlone", test::ifdFile(alphaBandsOnly), kJxrMalformed});
  auto undefinedTag = validEntries();
  undefinedTag.push_back({0xBCC4, kUndefined, 1, 0});
  c.push_back({"UndefinedOnOrdinaryTag", test::ifdFile(undefinedTag), kJxrMalformed});
  // An IFD with a zero entry count is reported as kJxrNoMemory, not as malformed.
  c.push_back({"NoEntries", test::ifdFile({}), kJxrNoMemory});
  auto cutEntries = test::ifdFile(validEntries());
  // Keeps three whole entries and 5 bytes of the fourth: 8 + 2 + 36 + 5 = 51 bytes.
  cutEntries.resize(8 + 2 + 12 * 3 + 5);
  c.push_back({"EntriesCutShort", cutEntries, kJxrDataEnded});
  auto noNext = test::ifdFile({{0xBC80, kLong, 1, 4}});
  // One LONG entry keeps its value inline, so the file ends with the next-IFD offset at byte 26.
  // Dropping two bytes leaves half of that offset, which is reported as malformed, unlike entries
  // that are cut short.
  noNext.resize(noNext.size() - 2);
  c.push_back({"NextOffsetCutShort", noNext, kJxrMalformed});
  // Sixteen bytes do not fit the 4-byte value field, so the field is read as an offset. Here 41 is
  // refused for being odd, and in the next case 4000 is even but past the end of the file.
  c.push_back({"OddValueOffset", test::ifdFile({{0xBC01, kByte, 16, 41}}), kJxrMalformed});
  c.push_back({"ValuesBeyondData", test::ifdFile({{0xBC01, kByte, 16, 4000}}), kJxrDataEnded});
  // A count that claims far more values than the file holds.
  c.push_back({"LyingByteCount", test::ifdFile({{0xBC01, kByte, 0x7FFFFFF0u, 0, std::vector<uint8_t>(16, 1)}}),
               kJxrDataEnded});
  // 2^29 values of 4 bytes make 2^31 bytes, one more than an int32_t can hold. The byte count in
  // the case before stays just below that limit, so it gets as far as the check against the data
  // and fails with a different code.
  c.push_back({"LongCountAboveLimit", test::ifdFile({{0xBC01, kLong, 1u << 29, 0, std::vector<uint8_t>(16, 1)}}),
               kJxrNoMemory});
  c.push_back({"AsciiWithTwoZeros", test::ifdFile({{0x010E, kAscii, 6, 0, {'a', 'b', 0, 0, 'c', 0}}}), kJxrMalformed});
  // An IFD whose next-IFD offset points at itself: the 64th read is refused.
  auto loop = test::ifdFile({{0xBC80, kLong, 1, 4}});
  // Byte 22 is the low byte of the next-IFD offset after a single entry. Setting it to 8 points
  // back at the IFD that starts there.
  loop[8 + 2 + 12] = 8;
  c.push_back({"IfdLoop", loop, kJxrMalformed});
  return c;
}

class JxrContainerBad : public ::testing::TestWithParam<BadFile> {};

TEST_P(JxrContainerBad, ParseFails) {
  const BadFile& b = GetParam();
  auto con = makeContainer();
  EXPECT_EQ(con->parse(b.file.data(), int32_t(b.file.size())), b.code);
  // Checked apart from the return value because the two can differ: a case with latched false
  // returns its code and leaves the container without an error.
  EXPECT_EQ(con->error(), b.latched ? b.code : 0);
}

INSTANTIATE_TEST_SUITE_P(Files, JxrContainerBad, ::testing::ValuesIn(badFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JxrContainer, EveryTruncationOfAGoodFileFailsOrReadsWithinIt) {
  auto entries = validEntries();
  // Tag 0x010E is lower than 0xBC01, so it has to go in at the front to keep the tags ascending.
  // Its nine bytes, an odd length, also put a text value outside the entry.
  entries.insert(entries.begin(), {0x010E, kAscii, 9, 0, {'q', 'z', ' ', 't', 'e', 's', 't', '!', 0}});
  const auto good = test::ifdFile(entries);
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
    auto con = makeContainer();
    EXPECT_NE(con->parse(part.data(), int32_t(part.size())), 0) << "cut at " << cut;
  }
  auto con = makeContainer();
  EXPECT_EQ(con->parse(good.data(), int32_t(good.size())), 0);
}

// Reads a file as the image readers do: parse, check the first IFD's
// codestream lies inside the data, then decode it in full. Answers the first
// non-zero code, 0 when everything decoded.
int32_t readAsTheReadersDo(const std::vector<uint8_t>& file) {
  auto con = makeContainer();
  // An empty vector may give any pointer from data(), so the empty file is passed as an explicit
  // null with size 0.
  if (const int32_t rc = con->parse(file.empty() ? nullptr : file.data(), int32_t(file.size()))) return rc;
  if (con->ifdCount() < 1) return kJxrOutOfRange;
  const int32_t format = con->pixelFormatIndex(0);
  const uint32_t w = con->imageWidth(0), h = con->imageHeight(0);
  const uint32_t offset = con->imageOffset(0), count = con->imageByteCount(0);
  const uint32_t alphaOffset = con->alphaOffset(0);
  const uint8_t imageBands = con->imageBandPresence(0), alphaBands = con->alphaBandPresence(0);
  // One check after all the getters is enough because the first failure stays latched. It must
  // come before the values are used, since a failed getter answers with a plain 0 or a band byte
  // that looks valid.
  if (con->error()) return con->error();
  // Offset and count must each fit in 31 bits, as decode() takes the size as an int32_t. The
  // 64-bit sum then keeps the codestream inside the file, so the pointer passed to decode() stays
  // in the buffer.
  if ((offset | count) >> 31 || uint64_t(offset) + count > file.size()) return kJxrDataEnded;
  test::ImagePtr image(JxrImage::create());
  if (!image) return kJxrNoMemory;
  image->setContainerInfo(format, w, h, alphaOffset != 0 ? 1 : 0, imageBands, alphaBands, 0);
  if (image->decode(file.data() + offset, int32_t(count), 1) != 0) return image->error();
  // The second pass uses a new image object, so nothing left over from the decode with last
  // argument 1 can affect the one with 0.
  test::ImagePtr full(JxrImage::create());
  full->setContainerInfo(format, w, h, alphaOffset != 0 ? 1 : 0, imageBands, alphaBands, 0);
  const int32_t rc = full->decode(file.data() + offset, int32_t(count), 0);
  return rc != 0 ? rc : full->error();
}

TEST(JxrContainer, DamagedReferenceFilesReadWithinTheirBytes) {
  // Grey files of the reference encoder (every band, both orders, tiled and
  // not) read in full; then every cut and seeded bit flips anywhere in the
  // file, container and codestream alike, fail or decode without reading
  // outside the data (the sanitizer build checks the reads).
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const uint32_t w = 40, h = 24;
  std::vector<uint8_t> pixels(size_t(w) * h);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 + (i / w) * 7);
  ASSERT_TRUE(test::writeBmp(dir.file("in.bmp"), w, h, 8, pixels));
  // The fixed seed makes the same flips on each run, so a failure can be reproduced as long as the
  // encoder writes the same files.
  std::mt19937 rng(2024);
  for (const char* args : {"-c 2 -q 1 -l 1 -f", "-c 2 -q 9 -l 2 -U 2 2", "-c 2 -q 4 -l 0 -F 3"}) {
    ASSERT_TRUE(test::runJxrEncApp("-i " + dir.file("in.bmp") + " -o " + dir.file("out.jxr") + " " + args));
    const auto good = test::readFile(dir.file("out.jxr"));
    // The undamaged file must decode first. Otherwise the cuts and flips below could all stop at
    // an early check and exercise nothing.
    ASSERT_EQ(readAsTheReadersDo(good), 0) << args;
    for (size_t cut = 0; cut < good.size(); cut += 2) {
      const std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
      (void)readAsTheReadersDo(part);
    }
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> bad = good;
      // Flips one to three random bits. Two flips may hit the same bit and cancel out, which does
      // no harm because either outcome is accepted; only the memory accesses matter here.
      for (int flips = 1 + int(rng() % 3); flips > 0; --flips) bad[rng() % bad.size()] ^= uint8_t(1u << (rng() % 8));
      (void)readAsTheReadersDo(bad);
    }
  }
}

// Cut codestreams of reference files, each in a buffer of its own size as a
// reader holding only that much would pass it: the missing bits read as ones,
// so a cut decodes to some samples or stops on a check, and the made-up
// values must neither overflow (UBSan) nor lead a read out of bounds (ASan).
struct CutCase {
  const char* args;
  int bmpBits;
};

// Macroblock callback that reads the 256 samples it is handed, so that the sanitizers see a use of
// each one. The sum is unsigned because it may wrap, and signed overflow would itself be reported.
// The user data must point to a uint32_t that lives as long as the decode call.
int touchSamples(JxrImage* image, uint32_t, uint32_t, int32_t* samples) {
  auto* sum = static_cast<uint32_t*>(image->userData());
  for (int i = 0; i < 256; ++i) *sum += uint32_t(samples[i]);
  return 0;
}

TEST(JxrContainer, CutCodestreamsOfReferenceFilesDecodeOrFailCleanly) {
  if (test::findTool("JxrEncApp").empty()) GTEST_SKIP() << "JxrEncApp (libjxr-tools) not installed";
  // Spatial (-f) and frequency order; grey and colour (4:2:0, 4:2:2, 4:4:4)
  // with several band sets, and alpha.
  const CutCase cases[] = {
      {"-c 2 -q 1 -l 1 -f", 8},
      {"-c 2 -q 9 -l 2 -U 2 2", 8},
      {"-c 2 -q 4 -l 0 -F 3", 8},
      {"-c 2 -q 30 -l 2 -F 2 -f", 8},
      {"-c 2 -q 4 -l 1 -s 1", 8},
      {"-c 0 -d 3 -s 2 -l 1 -f -q 7", 24},
      {"-c 0 -d 3 -s 2 -l 2 -U 2 2 -q 1", 24},
      {"-c 0 -d 1 -s 3 -l 2 -q 1", 24},
      {"-c 0 -d 2 -s 3 -l 1 -f -q 8", 24},
      {"-c 0 -d 2 -s 2 -l 0 -q 5", 24},
      {"-c 0 -d 1 -l 1 -f -q 3", 24},
      {"-c 0 -d 2 -l 2 -U 2 2 -q 1", 24},
      {"-c 22 -a 3 -d 1 -s 3 -l 2 -q 3", 32},
  };
  const uint32_t w = 40, h = 24;
  for (const CutCase& c : cases) {
    test::TempDir dir;
    const uint32_t bpp = uint32_t(c.bmpBits) / 8;
    std::vector<uint8_t> pixels(size_t(w) * h * bpp);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 + (i / (w * bpp)) * 7);
    ASSERT_TRUE(test::writeBmp(dir.file("in.bmp"), w, h, c.bmpBits, pixels));
    ASSERT_TRUE(test::runJxrEncApp("-i " + dir.file("in.bmp") + " -o " + dir.file("out.jxr") + " " + c.args));
    const auto file = test::readFile(dir.file("out.jxr"));
    auto con = makeContainer();
    ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
    const uint32_t offset = con->imageOffset(0), count = con->imageByteCount(0);
    ASSERT_LE(uint64_t(offset) + count, file.size());
    // Decodes the first n bytes of the codestream from a heap copy of exactly that length. Slicing
    // the full file instead would leave valid bytes after the cut and hide a read past the end. A
    // new image is made for each call, so an earlier failure cannot carry over.
    const auto decode = [&](uint32_t n) {
      const std::vector<uint8_t> cut(file.begin() + offset, file.begin() + offset + n);
      test::ImagePtr image(JxrImage::create());
      uint32_t sum = 0;
      image->setContainerInfo(con->pixelFormatIndex(0), w, h, 0, 0, 0, 0);
      image->setUserData(&sum);
      image->setMacroblockCallback(&touchSamples);
      return image->decode(cut.data(), int32_t(n), 0);
    };
    ASSERT_EQ(decode(count), 0) << c.args << ": the whole codestream";
    // Every cut inside the headers, then about 30 spread over the tiles.
    const uint32_t step = std::max<uint32_t>(1, (count - 24) / 30);
    for (uint32_t n = 1; n < count; n += n < 24 ? 1 : step)
      EXPECT_LE(decode(n), 0) << c.args << ": " << n << " of " << count << " bytes";
    // The stepped loop can jump over this length, so it is tried on its own.
    EXPECT_LE(decode(count - 1), 0) << c.args << ": all but the last byte";
  }
}

// ---- Getters --------------------------------------------------------------------

TEST(JxrContainer, GettersReadEntriesAtTheirWidth) {
  // The SHORT and BYTE entries carry junk in the unused high bytes of their value field. The
  // getters must read only the width of the type: 0xABCD1234 as a SHORT is 0x1234, and 0x7F7F7F05
  // as a BYTE is 5.
  std::vector<IfdEntrySpec> e = {{0xBC01, kByte, 16, 0, test::pixelFormatGuid(0x10)},
                                 {0xBC80, kShort, 1, 0xABCD1234},
                                 {0xBC81, kByte, 1, 0x7F7F7F05},
                                 {0xBCC0, kLong, 1, 8},
                                 {0xBCC1, kLong, 1, 12},
                                 {0xBCC2, kLong, 1, 20},
                                 {0xBCC3, kLong, 1, 4},
                                 {0xBCC4, kByte, 1, 3}};
  const auto file = test::ifdFile(e);
  auto con = makeContainer();
  ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
  EXPECT_EQ(con->ifdCount(), 1);
  EXPECT_EQ(con->pixelFormatIndex(0), 17);
  EXPECT_EQ(con->imageWidth(0), 0x1234u);
  EXPECT_EQ(con->imageHeight(0), 5u);
  EXPECT_EQ(con->alphaOffset(0), 20u);
  EXPECT_EQ(con->alphaByteCount(0), 4u);
  EXPECT_EQ(con->imageBandPresence(0), 3);
  EXPECT_EQ(con->alphaBandPresence(0), 255) << "absent: all bands";
  EXPECT_EQ(con->error(), 0);
}

TEST(JxrContainer, BadEntryLatchesAndLaterGettersAnswerNothing) {
  auto e = validEntries();
  // A width entry with two values is well formed as a directory entry, so parse() accepts it. Only
  // the getter, which needs exactly one value, finds the fault.
  e[1] = {0xBC80, kLong, 2, 0, {1, 0, 0, 0, 2, 0, 0, 0}};
  const auto file = test::ifdFile(e);
  auto con = makeContainer();
  ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
  // Read before the width to show that the height is good. The same call answers 0 further down,
  // purely because the width getter has latched an error in between.
  EXPECT_EQ(con->imageHeight(0), 30u);
  EXPECT_EQ(con->imageWidth(0), 0u);
  EXPECT_EQ(con->error(), kJxrMalformed);
  EXPECT_EQ(con->imageHeight(0), 0u);
  EXPECT_EQ(con->pixelFormatIndex(0), kJxrNoPixelFormat);
  // The band getter returns a byte, so after an error it gives the low byte of the latched code.
  // ifdCount() returns the whole code.
  EXPECT_EQ(con->imageBandPresence(0), 251);
  EXPECT_EQ(con->ifdCount(), kJxrMalformed);
}

TEST(JxrContainer, MissingOrUnknownEntries) {
  {
    auto e = validEntries();
    // The GUID is well formed but not in the format table. Parsing does not look at it, so the
    // error appears only when the format is asked for.
    e[0].data = test::pixelFormatGuid(0x07);
    const auto file = test::ifdFile(e);
    auto con = makeContainer();
    ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
    EXPECT_EQ(con->pixelFormatIndex(0), kJxrNoPixelFormat);
    EXPECT_EQ(con->error(), kJxrMalformed);
  }
  {
    const auto file = test::ifdFile({{0xBC80, kLong, 1, 4}});
    auto con = makeContainer();
    ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
    // A missing alpha offset is a normal answer of 0 without an error, whereas a missing height
    // latches one.
    EXPECT_EQ(con->alphaOffset(0), 0u);
    EXPECT_EQ(con->error(), 0);
    EXPECT_EQ(con->imageHeight(0), 0u);
    EXPECT_EQ(con->error(), kJxrMalformed) << "a required entry is missing";
  }
  {
    const auto file = test::ifdFile(validEntries());
    auto con = makeContainer();
    ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
    // The file has a single IFD, so index 1 is just past the end.
    EXPECT_EQ(con->imageWidth(1), 0u);
    EXPECT_EQ(con->error(), kJxrOutOfRange);
    // The same 255 also stands for an absent entry, meaning all bands. Only error() tells the two
    // apart.
    EXPECT_EQ(con->imageBandPresence(0), 255) << "low byte of the latched -1";
  }
}

TEST(JxrContainer, GettersFromSeveralThreadsLatchOneError) {
  const auto file = test::ifdFile(validEntries());
  auto con = makeContainer();
  ASSERT_EQ(con->parse(file.data(), int32_t(file.size())), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // One call among 12000 asks for an IFD that does not exist. The other calls may run before
        // or after it latches the error, so both 40 and 0 are right answers, but a torn or
        // different value is not.
        const uint32_t w = con->imageWidth(t == 3 && i == 1000 ? 7 : 0);
        ASSERT_TRUE(w == 40u || w == 0u);
      }
    });
  // The final checks need all threads to have finished, as only then is the bad call sure to have
  // been made.
  for (auto& th : threads) th.join();
  EXPECT_EQ(con->error(), kJxrOutOfRange);
  EXPECT_EQ(con->imageWidth(0), 0u);
}

// ---- Writing ---------------------------------------------------------------------

TEST(JxrContainer, WritesOneIfdAndFinishesWithEvenPadding) {
  auto con = makeContainer();
  con->beginFile();
  con->beginIfd();
  con->setPixelFormat(1);
  con->setImageSize(640, 480);
  con->setSeparateAlpha(false);
  con->setSpareFlag(0);
  EXPECT_EQ(con->writerPixelFormatIndex(), 1);
  con->writeIfd();
  // Five entries end at 8 + 2 + 60 + 4 = 74, and the 16-byte pixel format GUID follows. The
  // codestream therefore starts at 90.
  ASSERT_EQ(con->stream().position(), 90);
  const std::vector<uint8_t> codestream(1001, 0x5A);
  ASSERT_EQ(con->stream().write(codestream.data(), 1001), 1001);
  con->finish();
  ASSERT_EQ(con->error(), 0);
  const JxrStream& s = con->stream();
  // The codestream ends at 90 + 1001 = 1091 and two zero bytes follow. The byte count read back is
  // 1002, so it takes in the first of them and not the second.
  ASSERT_EQ(s.size(), 1093);
  const std::vector<uint8_t> file(s.bytes(), s.bytes() + s.size());
  EXPECT_EQ(file[1091], 0);
  EXPECT_EQ(file[1092], 0);
  uint8_t guid[16];
  ASSERT_TRUE(jxrPixelFormatGuid(1, guid));
  EXPECT_EQ(std::memcmp(file.data() + 74, guid, 16), 0);

  auto reader = makeContainer();
  ASSERT_EQ(reader->parse(file.data(), int32_t(file.size())), 0);
  EXPECT_EQ(reader->pixelFormatIndex(0), 1);
  EXPECT_EQ(reader->imageWidth(0), 640u);
  EXPECT_EQ(reader->imageHeight(0), 480u);
  EXPECT_EQ(reader->imageOffset(0), 90u);
  EXPECT_EQ(reader->imageByteCount(0), 1002u);
  EXPECT_EQ(reader->error(), 0);
}

TEST(JxrContainer, SeparateAlphaWritesSevenEntries) {
  auto con = makeContainer();
  con->beginFile();
  con->beginIfd();
  con->setPixelFormat(17);
  con->setImageSize(3, 3);
  con->setSeparateAlpha(true);
  con->writeIfd();
  // Two more entries than without alpha add 24 bytes, which moves the codestream start from 90 to
  // 114.
  ASSERT_EQ(con->stream().position(), 114);
  const uint8_t cs[10] = {};
  con->stream().write(cs, 10);
  con->finish();
  const JxrStream& s = con->stream();
  auto reader = makeContainer();
  ASSERT_EQ(reader->parse(s.bytes(), s.size()), 0);
  EXPECT_EQ(reader->imageOffset(0), 114u);
  EXPECT_EQ(reader->imageByteCount(0), 10u);
  // Without a beginAlphaCodestream() call the alpha offset is the end of the image codestream, 114
  // + 10, and the alpha count stays 0.
  EXPECT_EQ(reader->alphaOffset(0), 124u);
  EXPECT_EQ(reader->alphaByteCount(0), 0u);
}

// An odd image codestream is padded before the alpha codestream; each count
// covers its own codestream, the last with the file's pad byte.
TEST(JxrContainer, SeparateAlphaCodestreamGetsItsOffsetAndCount) {
  struct Case {
    int32_t image, alpha;  // codestream sizes
    uint32_t imageCount, alphaOffset, alphaCount;
  };
  // In the second case the image ends at 114 + 9 = 123, so one pad byte moves alpha to 124 and
  // raises the image count to 10. In the third, alpha ends at 129 and its pad byte raises the
  // count from 5 to 6.
  for (const Case& k : {Case{10, 6, 10, 124, 6}, Case{9, 6, 10, 124, 6}, Case{10, 5, 10, 124, 6}}) {
    auto con = makeContainer();
    con->beginFile();
    con->beginIfd();
    con->setPixelFormat(21);
    con->setImageSize(3, 3);
    con->setSeparateAlpha(true);
    con->writeIfd();
    const std::vector<uint8_t> image(size_t(k.image), 0x11), alpha(size_t(k.alpha), 0x22);
    con->stream().write(image.data(), k.image);
    con->beginAlphaCodestream();
    con->stream().write(alpha.data(), k.alpha);
    con->finish();
    ASSERT_EQ(con->error(), 0);
    const JxrStream& s = con->stream();
    auto reader = makeContainer();
    ASSERT_EQ(reader->parse(s.bytes(), s.size()), 0);
    EXPECT_EQ(reader->imageOffset(0), 114u);
    EXPECT_EQ(reader->imageByteCount(0), k.imageCount);
    EXPECT_EQ(reader->alphaOffset(0), k.alphaOffset);
    EXPECT_EQ(reader->alphaByteCount(0), k.alphaCount);
    ASSERT_GE(uint32_t(s.size()), k.alphaOffset + k.alphaCount);
    EXPECT_EQ(s.bytes()[k.alphaOffset], 0x22);
    // The byte before alpha shows whether padding was written: 0 after an odd image size,
    // otherwise the last image byte.
    EXPECT_EQ(s.bytes()[k.alphaOffset - 1], k.image % 2 ? 0 : 0x11);
  }
  // Without the separate-alpha flag, or a second time: refused.
  for (const bool separate : {false, true}) {
    auto con = makeContainer();
    con->beginFile();
    con->beginIfd();
    con->setPixelFormat(21);
    con->setSeparateAlpha(separate);
    con->writeIfd();
    const uint8_t cs[4] = {};
    con->stream().write(cs, 4);
    con->beginAlphaCodestream();
    // With the flag set the first call must succeed, so the error checked at the end can only come
    // from the second. Without the flag the first call is already refused.
    if (separate) {
      EXPECT_EQ(con->error(), 0);
      con->beginAlphaCodestream();
    }
    EXPECT_EQ(con->error(), kJxrMalformed);
  }
}

TEST(JxrContainer, WriterMisuseLatches) {
  {
    auto con = makeContainer();
    con->beginFile();
    con->beginIfd();
    con->beginIfd();
    EXPECT_EQ(con->error(), kJxrMalformed);
  }
  {
    auto con = makeContainer();
    con->beginFile();
    con->writeIfd();
    EXPECT_EQ(con->error(), kJxrMalformed);
  }
  {
    auto con = makeContainer();
    con->beginFile();
    con->beginIfd();
    con->setPixelFormat(1);
    con->writeIfd();
    con->finish();  // no codestream
    EXPECT_EQ(con->error(), kJxrMalformed);
  }
  {
    // A finish that cannot write the byte count or the padding is an
    // error, never a finished file.
    auto con = makeContainer();
    con->beginFile();
    con->beginIfd();
    con->setPixelFormat(1);
    con->writeIfd();
    const std::vector<uint8_t> elsewhere(200, 0);
    // Turns the container's stream into a reader over other memory, so the writes in finish()
    // fail. Position 151 is odd and lies past 90, where the codestream began, so the failure is
    // not the missing-codestream error of the block above.
    con->stream().openRead(elsewhere.data(), int32_t(elsewhere.size()));
    ASSERT_EQ(con->stream().seek(151, 0), 151);
    con->finish();
    EXPECT_EQ(con->error(), kJxrNoMemory);
  }
  {
    auto con = makeContainer();
    con->setPixelFormat(200);
    EXPECT_EQ(con->error(), kJxrMalformed);
    // A refused index is not stored, so the writer still reports that no format is set.
    EXPECT_EQ(con->writerPixelFormatIndex(), kJxrNoPixelFormat);
  }
  // Releasing a null pointer must be harmless; the test passes if this call returns.
  JxrContainer::release(nullptr);
}

}  // namespace
}  // namespace qz
