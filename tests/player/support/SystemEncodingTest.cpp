// Lead bytes of the double-byte encodings, against the system's converter:
// a byte is a lead byte when iconv, given it alone, waits for more input.
#include "player/support/SystemEncoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>

namespace qz {
namespace {

// EINVAL from iconv means an incomplete multibyte sequence: a lead byte.
bool converterWaitsAfter(const char* codeset, uint8_t byte) {
  iconv_t cd = iconv_open("UTF-16LE", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char in[1] = {char(byte)};
  char out[8];
  char* inp = in;
  char* outp = out;
  size_t inLeft = 1, outLeft = sizeof out;
  const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  const bool waits = r == size_t(-1) && errno == EINVAL;
  iconv_close(cd);
  return waits;
}

TEST(SystemEncodingTest, LeadBytesMatchTheSystemsConverter) {
  struct Row {
    int32_t encoding;
    const char* codeset;
  };
  // The converter's own tables are wider in places (user-defined rows);
  // every byte named a lead byte here must be one for the converter.
  const Row rows[] = {{1, "CP932"}, {2, "BIG5"}, {3, "EUC-KR"}, {25, "GB2312"}};
  for (const Row& r : rows) {
    int leads = 0;
    for (int b = 0; b < 256; ++b) {
      if (!isLeadByteForEncoding(uint8_t(b), r.encoding)) continue;
      ++leads;
      EXPECT_TRUE(converterWaitsAfter(r.codeset, uint8_t(b))) << r.codeset << " byte " << b;
    }
    EXPECT_GE(leads, 60) << r.codeset;
    // Plain ASCII is never a lead byte.
    for (int b = 0; b < 0x80; ++b) EXPECT_FALSE(isLeadByteForEncoding(uint8_t(b), r.encoding));
  }
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(isLeadByteForEncoding(uint8_t(b), 0));
}

TEST(SystemEncodingTest, CodesetNames) {
  EXPECT_EQ(encodingOfCodeset("Shift_JIS"), 1);
  EXPECT_EQ(encodingOfCodeset("BIG5"), 2);
  EXPECT_EQ(encodingOfCodeset("euc-kr"), 3);
  EXPECT_EQ(encodingOfCodeset("GB18030"), 25);
  EXPECT_EQ(encodingOfCodeset("UTF-8"), 0);
  EXPECT_EQ(encodingOfCodeset(nullptr), 0);
}

}  // namespace
}  // namespace qz
