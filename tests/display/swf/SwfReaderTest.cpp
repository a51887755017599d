// The SWF record reader: tag headers, bit fields and records, the sticky
// error flag, and reads that stay inside the current tag.

#include <gtest/gtest.h>

#include <vector>

#include "display/swf/SwfReader.h"
#include "memory/heap/FixedMalloc.h"
#include "swf/SwfWriter.h"

namespace qz {
namespace {

struct Bytes {
  explicit Bytes(std::vector<uint8_t> b) : data(std::move(b)) { reader.attach(data.data(), 0, int32_t(data.size())); }
  std::vector<uint8_t> data;
  SwfReader reader;
};

TEST(SwfReaderHeader, ShortLongIncompleteAndBroken) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t limit;
    int32_t code;
    int32_t position;  ///< Afterwards.
    int32_t length;    ///< Through the out parameter (-9: not written).
    bool error;
  };
  const Row rows[] = {
      {"short form", {0x43, 0x02, 1, 2, 3}, 5, 9, 2, 3, false},
      {"body ends exactly at the limit", {0x43, 0x02, 1, 2, 3}, 5, 9, 2, 3, false},
      {"body one byte beyond the limit", {0x43, 0x02, 1, 2, 3}, 4, -1, 0, -9, false},
      {"one header byte", {0x43}, 1, -1, 0, -9, false},
      {"long form", {0x7F, 0x02, 1, 0, 0, 0, 7}, 7, 9, 6, 1, false},
      {"long form with 3 length bytes", {0x7F, 0x02, 1, 0, 0}, 5, -1, 0, -9, false},
      {"negative long length", {0x7F, 0x02, 0xFF, 0xFF, 0xFF, 0xFF}, 6, -2, 6, -9, false},
      // A length near 2^31 must not wrap round to an end below the limit.
      {"long length near 2^31", {0x7F, 0x02, 0xF0, 0xFF, 0xFF, 0x7F, 0}, 7, -1, 0, -9, false},
      {"limit beyond the buffer", {0x43}, 4, 0, 0, 0, true},
  };
  for (const Row& r : rows) {
    Bytes b(r.bytes);
    int32_t length = -9;
    EXPECT_EQ(b.reader.readTagHeader(r.limit, &length), r.code) << r.what;
    EXPECT_EQ(b.reader.position(), r.position) << r.what;
    EXPECT_EQ(length, r.length) << r.what;
    EXPECT_EQ(b.reader.hasError(), r.error) << r.what;
  }
}

TEST(SwfReaderHeader, NegativePositionIsBroken) {
  Bytes b({0x40, 0x00});
  b.reader.setPosition(-1);
  EXPECT_EQ(b.reader.readTagHeader(2), SwfReader::kTagBroken);
  EXPECT_TRUE(b.reader.hasError());
}

TEST(SwfReaderBits, WidthsSignsAndZeroWidths) {
  Bytes b({0xB5, 0x0F, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78});
  SwfReader& r = b.reader;
  EXPECT_EQ(r.readSBits(0), 0);
  EXPECT_EQ(r.readBitField(0), 0u);
  EXPECT_EQ(r.readBit(), 1u);         // 1
  EXPECT_EQ(r.readUBits(2), 1u);      // 01
  EXPECT_EQ(r.readSBits(5), -11);     // 10101
  EXPECT_EQ(r.readSBits(12), 0x0FF);  // 0000 1111 1111
  EXPECT_EQ(r.position(), 4);         // fetched four bytes at once
  r.returnUnusedBitBytes();
  EXPECT_EQ(r.position(), 3);  // 20 bits used: the next byte is the fourth
  r.alignToByte();
  EXPECT_EQ(r.readU8(), 0x00);
  EXPECT_EQ(uint32_t(r.readSBits(32)), 0x12345678u);
  EXPECT_FALSE(r.hasError());
}

TEST(SwfReaderBits, RefillAtTheEnd) {
  // The last byte: its bits read, the zeros fetched beyond it are not used.
  Bytes b({0xA5});
  EXPECT_EQ(b.reader.readUBits(4), 0xAu);
  EXPECT_EQ(b.reader.readUBits(4), 0x5u);
  EXPECT_FALSE(b.reader.hasError());
  // Using a bit beyond the data is an error.
  EXPECT_EQ(b.reader.readBit(), 0u);
  EXPECT_TRUE(b.reader.hasError());
  // A refill that starts beyond the data sets the flag at once.
  Bytes c({0x01, 0x02});
  c.reader.setPosition(3);
  EXPECT_EQ(c.reader.readBit(), 0u);
  EXPECT_TRUE(c.reader.hasError());
}

TEST(SwfReaderRecords, MatrixRectAndColorTransform) {
  {
    Bytes b({0x00, 0xEE});
    FixedMatrix m;
    b.reader.readMatrix(&m);
    EXPECT_EQ(m, FixedMatrix{});
    EXPECT_EQ(b.reader.position(), 1);
  }
  {
    // Nbits 15: 5 + 60 bits = 9 bytes.
    swf::ByteWriter w;
    swf::writeRect(w, swf::Rect{-16384, 16383, 0, 1});
    std::vector<uint8_t> bytes = w.data();
    bytes.push_back(0x77);
    ASSERT_EQ(bytes.size(), 10u);
    Bytes b(bytes);
    SRECT r;
    b.reader.readRect(&r);
    EXPECT_EQ(r, (SRECT{-16384, 16383, 0, 1}));
    EXPECT_EQ(b.reader.position(), 9);
  }
  {
    swf::ByteWriter w;
    swf::writeMatrix(w, swf::Matrix{.hasScale = true, .scaleX = 0x20000, .scaleY = -0x8000, .hasRotate = true,
                                    .skew0 = 3, .skew1 = -4, .tx = -400, .ty = 1000});
    Bytes b(w.data());
    FixedMatrix m;
    EXPECT_TRUE(b.reader.readMatrixChecked(&m));
    EXPECT_EQ(m, (FixedMatrix{0x20000, 3, -4, -0x8000, -400, 1000, MatrixMode::Fixed16}));
    EXPECT_EQ(b.reader.position(), int32_t(b.data.size()));
  }
  {
    Bytes b({0x00});
    ColorTransformRecord c;
    b.reader.readColorTransform(&c, true);
    EXPECT_EQ(c, ColorTransformRecord{});
    EXPECT_EQ(c.flags, 0);
  }
  {
    swf::ByteWriter w;
    swf::writeColorTransform(w, swf::ColorTransform{.hasMult = true, .hasAdd = true, .mult = {1, 2, 3, 4},
                                                    .add = {-5, 6, -7, 8}},
                             true);
    Bytes b(w.data());
    ColorTransformRecord c;
    EXPECT_TRUE(b.reader.readColorTransformChecked(&c, true));
    EXPECT_EQ(c.flags, 3);
    EXPECT_EQ(c.redMultiplier, 1);
    EXPECT_EQ(c.alphaMultiplier, 4);
    EXPECT_EQ(c.redOffset, -5);
    EXPECT_EQ(c.alphaOffset, 8);
  }
}

TEST(SwfReaderBytes, StringsColoursAndEncodedIntegers) {
  {
    Bytes b({'a', 'b', 0, 'c'});
    EXPECT_STREQ(b.reader.readString(), "ab");
    EXPECT_EQ(b.reader.position(), 3);
    EXPECT_EQ(b.reader.readString(), nullptr);  // runs to the end without a 0
    EXPECT_TRUE(b.reader.hasError());
    EXPECT_EQ(b.reader.readU8(), 0);  // sticky
  }
  {
    Bytes b({'x', 'y', 0});
    char* copy = b.reader.copyString();
    EXPECT_STREQ(copy, "xy");
    runtimeFree(copy);
  }
  {
    Bytes b({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xAC, 0x02, 0x80});
    EXPECT_EQ(b.reader.readEncodedU32(), 0xFFFFFFFFu);
    EXPECT_EQ(b.reader.readEncodedU32(), 300u);
    EXPECT_EQ(b.reader.readEncodedU32(), 0u);  // continues past the data
    EXPECT_TRUE(b.reader.hasError());
  }
  {
    Bytes b({0x11, 0x22, 0x33, 0x44, 0x55});
    EXPECT_EQ(b.reader.readColor(true), 0x44112233u);
    ColorChannels c;
    b.reader.readColorChannels(&c, true);  // one byte left
    EXPECT_EQ(c.red, 0x55);
    EXPECT_EQ(c.alpha, 0);
    EXPECT_TRUE(b.reader.hasError());
  }
  {
    Bytes b({0x11, 0x22});
    EXPECT_EQ(b.reader.readColor(false), 0xFF112200u);
    EXPECT_TRUE(b.reader.hasError());
  }
}

TEST(SwfReaderBytes, SoundInfoKeepsEightEnvelopePoints) {
  swf::ByteWriter w;
  w.u8(0x0F | 0x20);
  w.u32(11);
  w.u32(22);
  w.u16(3);
  w.u8(12);
  for (uint32_t i = 1; i <= 12; ++i) {
    w.u32(i * 100);
    w.u16(i);
    w.u16(i + 1000);
  }
  w.u8(0xEE);
  Bytes b(w.data());
  SoundInfo info;
  b.reader.readSoundInfo(&info);
  EXPECT_FALSE(b.reader.hasError());
  EXPECT_EQ(info.envelopeCount, 12);
  EXPECT_EQ(info.syncFlags, 2);
  EXPECT_EQ(info.inPoint, 11u);
  EXPECT_EQ(info.outPoint, 22u);
  EXPECT_EQ(info.loopCount, 3);
  EXPECT_EQ(info.envelope[7].position44, 800u);
  EXPECT_EQ(info.envelope[7].rightLevel, 1008);
  EXPECT_EQ(b.reader.readU8(), 0xEE);  // after the twelfth point
  Bytes skipped(w.data());
  skipped.reader.readSoundInfo(nullptr);
  EXPECT_EQ(skipped.reader.position(), b.reader.position() - 1);
}

TEST(SwfReaderBytes, OffsetTables) {
  // Three 16-bit offsets relative to the table start, inside a 12-byte tag.
  std::vector<uint8_t> bytes = {6, 0, 8, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes b(bytes);
  b.reader.setEnd(12);
  EXPECT_EQ(b.reader.checkOffsetTable(3, 0), 1);
  EXPECT_EQ(b.reader.position(), 0);
  bytes[4] = 12;  // points at the tag's end
  Bytes c(bytes);
  c.reader.setEnd(12);
  EXPECT_EQ(c.reader.checkOffsetTable(3, 0), 0);
  EXPECT_TRUE(c.reader.hasError());
  Bytes wide(bytes);
  wide.reader.setEnd(12);
  EXPECT_EQ(wide.reader.checkOffsetTable(4, 0x08), 0);  // 16 bytes of table do not fit
}

// A record cut short by its tag must not read the next tag's bytes.
TEST(SwfReaderBounds, ReadsStopAtTheTagEnd) {
  // Tag 1 (code 9): one byte 0xF8, a RECT header claiming 31-bit fields.
  // Tag 2 follows with bytes that would make a plausible rectangle.
  std::vector<uint8_t> stream = {0x41, 0x02, 0xF8, 0x44, 0x02, 0x7F, 0xFF, 0xFF, 0xFF};
  Bytes b(stream);
  ASSERT_EQ(b.reader.readTagHeader(int32_t(stream.size())), 9);
  EXPECT_EQ(b.reader.end(), 3);
  SRECT r;
  b.reader.readRect(&r);
  EXPECT_TRUE(b.reader.hasError());
  EXPECT_EQ(r, (SRECT{0, 0, 0, 0}));
  // Byte reads too: the buffer holds four more bytes, the tag none.
  Bytes c(stream);
  ASSERT_EQ(c.reader.readTagHeader(int32_t(stream.size())), 9);
  EXPECT_EQ(c.reader.readU8(), 0xF8);
  EXPECT_EQ(c.reader.readU16(), 0);
  EXPECT_TRUE(c.reader.hasError());
  // Strings end inside the tag.
  Bytes d({0x42, 0x0A, 'a', 'b', 0x40, 0x00});
  ASSERT_EQ(d.reader.readTagHeader(6), 41);
  EXPECT_EQ(d.reader.readString(), nullptr);
  EXPECT_TRUE(d.reader.hasError());
  // readBytes cuts at the tag's end without an error; skip does not pass it.
  Bytes e({0x42, 0x0A, 1, 2, 3, 4});
  ASSERT_EQ(e.reader.readTagHeader(6), 41);
  uint8_t out[4] = {};
  EXPECT_EQ(e.reader.readBytes(out, 4), 2);
  EXPECT_FALSE(e.reader.hasError());
  e.reader.skip(1);
  EXPECT_TRUE(e.reader.hasError());
}

TEST(SwfReaderBounds, UnknownLengthReadsNothing) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  SwfReader r;
  r.attach(bytes, 0, -1);
  EXPECT_TRUE(r.hasError());
  EXPECT_EQ(r.readU8(), 0);
  EXPECT_EQ(r.position(), 0);
  r.detach();
  EXPECT_FALSE(r.hasError());
  r.attach(bytes, 0, 4);
  EXPECT_EQ(r.readU32(), 0x04030201u);
}

}  // namespace
}  // namespace qz
