/*
 * Checks the text converters in three ways: against byte tables made by python's codecs, against
 * hand-written malformed input, and at buffer limits. Converters that return a new string leave it
 * to the test to release, so results go through encodingTake or takeUnits, which copy and then
 * release, or are released by hand when several checks need the same block. Many byte results are
 * compared as hex, so a failure shows bytes instead of unprintable text. The packing test switches
 * the system text encoding that other calls read and puts it back at the end. The checks on
 * swapped units expect a little-endian machine.
 */
#include "memory/base/TextEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory/base/CodePages.h"
#include "memory/base/internal/EncodingAlloc.h"

// Bytes produced by python's codecs (cp1252, mac_roman, latin-1, utf-8,
// utf-16-le/be); regenerate with make_encoding_reference.py next to this file.
#include "EncodingReference.inc"

namespace qz {
namespace {

// ---- The reference: python3's codecs ---------------------------------------

std::string toHex(const std::string& bytes) {
  // The loop variable is unsigned so that both table indexes stay within 0 to 15; a negative char
  // would shift to a negative index. Byte 0xE9 splits into 14 and 9 and appends "e9".
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

// N comes from the array type and is passed on as the length, so zero bytes survive. The UTF-16
// tables need this: an ASCII letter there has a zero byte, where a C string would end.
template <size_t N>
std::string bytesOf(const unsigned char (&a)[N]) {
  return std::string(reinterpret_cast<const char*>(a), N);
}

// Starts at 1 because the tests pass the result on as a C string, which a leading zero byte would
// make empty. The string holds 255 bytes, 0x01 to 0xFF.
std::string allBytes() {
  std::string s;
  for (int b = 1; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Takes over p: the text is copied before the block goes back to strmem, so p must not be used
// after the call. Null becomes the visible "<null>", which lets a test tell a null result from an
// empty string.
std::string encodingTake(char* p) {
  std::string s = p ? p : "<null>";
  strmem::release(p);
  return s;
}

// One decoding run over the bytes 0x01 to 0xFF. The page should matter only when the encoding is
// kEncodingSystemNative; expected is the UTF-8 for the whole run.
struct CodePageCase {
  const char* name;
  int encoding;
  NativeCodePage page;
  std::string expected;
};

class CodePageDecode : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageDecode, EveryByteMatchesPython) {
  const CodePageCase& c = GetParam();
  EXPECT_EQ(toHex(encodingTake(codePageToUtf8(allBytes().c_str(), c.encoding, c.page))), toHex(c.expected));
}

// Rows with a fixed encoding name the other page, so a decoder that consulted the page there would
// fail. The two system rows share one encoding value and differ only in page, yet expect different
// tables. gtest takes the test names from the lambda, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, CodePageDecode,
    ::testing::Values(CodePageCase{"Windows1252", kEncodingWindows1252, NativeCodePage::MacRoman, bytesOf(kCp1252EveryByte)},
                      CodePageCase{"WindowsLatin1", kEncodingWindowsLatin1, NativeCodePage::MacRoman, bytesOf(kCp1252EveryByte)},
                      CodePageCase{"SystemWithFlag", kEncodingSystemNative, NativeCodePage::WindowsLatin1, bytesOf(kCp1252EveryByte)},
                      CodePageCase{"MacRoman", kEncodingMacRoman, NativeCodePage::WindowsLatin1, bytesOf(kMacRomanEveryByte)},
                      CodePageCase{"SystemWithoutFlag", kEncodingSystemNative, NativeCodePage::MacRoman, bytesOf(kMacRomanEveryByte)}),
    [](const auto& info) { return std::string(info.param.name); });

// Windows-1252 and Latin-1 differ only in 0x80 to 0x9F, so the 96 bytes from 0xA0 up must decode
// to the code points of the same number, for example E9 to C3 A9.
TEST(CodePages, UpperHalfOfWindows1252IsLatin1) {
  std::string high;
  for (int b = 0xA0; b < 0x100; ++b) high += static_cast<char>(b);
  EXPECT_EQ(toHex(encodingTake(codePageToUtf8(high.c_str(), kEncodingWindows1252, NativeCodePage::MacRoman))),
            toHex(bytesOf(kLatin1UpperHalf)));
}

// Null input, empty input and an encoding number the decoder does not know must give a non-null
// empty string. Number 7 drops even plain ASCII, so a caller with a wrong number gets no text, not
// unconverted text.
TEST(CodePages, EmptyNullAndUnknownEncodings) {
  EXPECT_EQ(encodingTake(codePageToUtf8(nullptr, 3, NativeCodePage::MacRoman)), "");
  EXPECT_EQ(encodingTake(codePageToUtf8("", 4, NativeCodePage::MacRoman)), "");
  EXPECT_EQ(encodingTake(codePageToUtf8("abc", 7, NativeCodePage::MacRoman)), "");
  EXPECT_EQ(encodingTake(codePageToUtf8("plain", 4, NativeCodePage::MacRoman)), "plain");
  EXPECT_EQ(encodingTake(systemEncodingCopy(nullptr, NativeCodePage::MacRoman)), "");
  EXPECT_EQ(encodingTake(systemEncodingCopy("ascii", NativeCodePage::MacRoman)), "ascii");
}

// Seeded random characters (some in neither page) down to the code page,
// against python's encode with errors='replace'.
TEST(CodePages, SystemEncodingCopyMatchesPythonEncode) {
  // Both pages use one byte per character, so a character the page lacks must cost exactly one
  // '?'; otherwise the rest of the hex string shifts against the reference.
  const std::string utf8 = bytesOf(kCodePageSampleUtf8);
  EXPECT_EQ(toHex(encodingTake(systemEncodingCopy(utf8.c_str(), NativeCodePage::WindowsLatin1))),
            toHex(bytesOf(kCodePageSampleCp1252)));
  EXPECT_EQ(toHex(encodingTake(systemEncodingCopy(utf8.c_str(), NativeCodePage::MacRoman))), toHex(bytesOf(kCodePageSampleMacRoman)));
}

// Decoding and encoding must be exact inverses for the 255 bytes. No two bytes may share a
// character, not even those that Windows-1252 leaves unassigned, or the way back would lose one of
// them.
TEST(CodePages, Windows1252RoundTripsEveryByte) {
  const std::string bytes = allBytes();
  // Kept in a variable because it is the input of the next call and can be released only after
  // that.
  char* utf8 = codePageToUtf8(bytes.c_str(), kEncodingWindows1252, NativeCodePage::MacRoman);
  EXPECT_EQ(encodingTake(systemEncodingCopy(utf8, NativeCodePage::WindowsLatin1)), bytes);
  strmem::release(utf8);
  utf8 = codePageToUtf8(bytes.c_str(), kEncodingMacRoman, NativeCodePage::MacRoman);
  EXPECT_EQ(encodingTake(systemEncodingCopy(utf8, NativeCodePage::MacRoman)), bytes);
  strmem::release(utf8);
}

TEST(CodePages, MalformedUtf8BecomesQuestionMarks) {
  // The literal is split because a hex escape takes every hex digit that follows, and "\x80b"
  // would read as one oversized escape. The three surrogate bytes count as one bad character and
  // give one '?', not three.
  EXPECT_EQ(encodingTake(systemEncodingCopy("a\xED\xA0\x80" "b", NativeCodePage::WindowsLatin1)), "a?b");  // surrogate
  EXPECT_EQ(encodingTake(systemEncodingCopy("a\xC3", NativeCodePage::WindowsLatin1)), "a?");               // cut off
  EXPECT_EQ(encodingTake(systemEncodingCopy("\xF0\x9F\x98\x80", NativeCodePage::MacRoman)), "?");        // outside the BMP
}

// ---- UTF-8 and UTF-16 against python ---------------------------------------

std::u16string units(const char16_t* p) { return p ? std::u16string(p) : u"<null>"; }

std::u16string takeUnits(char16_t* p) {
  std::u16string s = units(p);
  strmem::release(p);
  return s;
}

// Splits units by shifting instead of reading memory, so the result does not depend on the
// machine's byte order. 0x20AC gives 20 AC in big-endian order and AC 20 in little-endian order.
std::string utf16Bytes(const std::u16string& s, bool bigEndian) {
  std::string out;
  for (char16_t u : s) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(Utf, RandomTextMatchesPythonBothWays) {
  const std::string utf8 = bytesOf(kUnicodeSampleUtf8);
  const std::string le = bytesOf(kUnicodeSampleUtf16Le);
  const std::string be = bytesOf(kUnicodeSampleUtf16Be);

  char16_t* u = utf8ToUtf16(utf8.c_str());
  // Must stop the test: the next check builds a u16string from u, which is undefined for null.
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(toHex(utf16Bytes(u, false)), toHex(le));
  EXPECT_EQ(encodingTake(utf16ToUtf8(u, ByteOrder::Native)), utf8);
  strmem::release(u);

  // Big-endian bytes, read as native units, come back through the swap.
  std::u16string swapped;
  // The first byte of a pair goes into the low half, so 00 41 becomes 0x4100, the swapped form of
  // 'A'. The uint8_t casts prevent sign extension, which would fill the high half for bytes from
  // 0x80 up.
  for (size_t i = 0; i + 1 < be.size(); i += 2)
    swapped += static_cast<char16_t>(static_cast<uint8_t>(be[i]) | static_cast<uint8_t>(be[i + 1]) << 8);
  EXPECT_EQ(encodingTake(utf16ToUtf8(swapped.c_str(), ByteOrder::Swapped)), utf8);
  // On a little-endian machine the memory of swapped equals the big-endian bytes, so naming the
  // encoding must give the same text as asking for the swap directly.
  EXPECT_EQ(encodingTake(convertToUtf8(swapped.c_str(), kEncodingUtf16BigEndian, NativeCodePage::MacRoman)), utf8);

  // Counting mode agrees with the decoded length.
  EXPECT_EQ(utf8DecodeToUtf16(reinterpret_cast<const uint8_t*>(utf8.data()), static_cast<int32_t>(utf8.size()), nullptr, 0),
            static_cast<int32_t>(le.size() / 2));
}

// ---- Lenient handling of malformed input ------------------------------------

struct DecodeCase {
  const char* name;
  // A std::string with its own length, because the decoder gets a byte count and does not depend
  // on a terminator.
  std::string bytes;
  std::u16string expected;  // output mode with ample capacity
  int32_t counted;          // counting mode
};

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

// Runs the decoder twice on the same bytes: once writing, once with a null output, which only
// counts. The two results may differ: "CutOffMarksZero" writes two units but counts 0, so a count
// of 0 does not prove that the input was empty.
TEST_P(Utf8Decode, LenientRules) {
  const DecodeCase& c = GetParam();
  const auto* b = reinterpret_cast<const uint8_t*>(c.bytes.data());
  const auto n = static_cast<int32_t>(c.bytes.size());
  char16_t out[16] = {};
  const int32_t written = utf8DecodeToUtf16(b, n, out, 16);
  // Built with the returned length because some expected results contain a zero unit, which would
  // end a plain C string early.
  EXPECT_EQ(std::u16string(out, written), c.expected);
  EXPECT_EQ(utf8DecodeToUtf16(b, n, nullptr, 0), c.counted);
}

// "ContinuationUnchecked" pins the arithmetic for a bad second byte: C3 gives 3 * 64 = 0xC0, and
// 0xC0 + 0x41 - 0x80 = 0x81, where masking the byte would give 0xC1. Overlong forms are decoded by
// value, so C0 AF is 0x2F, '/'. Surrogates, values above 0x10FFFF and five-byte forms become one
// U+FFFD for the whole sequence.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(DecodeCase{"Supplementary", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", 2},
                      DecodeCase{"EncodedSurrogate", "\xED\xA0\x80", u"\xFFFD", 1},
                      DecodeCase{"PastUnicode", "\xF4\x90\x80\x80", u"\xFFFD", 1},
                      DecodeCase{"OverlongNulAccepted", std::string("\xC0\x80", 2), std::u16string(1, u'\0'), 1},
                      DecodeCase{"OverlongSlashAccepted", "\xC0\xAF", u"/", 1},
                      DecodeCase{"CutOffMarksZero", "a\xC3", std::u16string(u"a\0", 2), 0},
                      DecodeCase{"StrayContinuation", "\x80" "a", u"\x0080" "a", 2},
                      DecodeCase{"FiveByteForm", "\xF8\x88\x80\x80\x80", u"\xFFFD", 1},
                      DecodeCase{"ContinuationUnchecked", "\xC3" "A", u"\x0081", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf, DecodeCapacityLimits) {
  const uint8_t pair[] = {0xF0, 0x9F, 0x98, 0x80};
  // The 0x55 filling makes the cleared first unit visible; an array of zeros would pass even if
  // nothing were written.
  char16_t out[2] = {0x55, 0x55};
  // With too little room the decoder returns 0 and writes a terminator at the start, so no half of
  // a surrogate pair and no partial text is left to read.
  EXPECT_EQ(utf8DecodeToUtf16(pair, 4, out, 1), 0);  // the pair does not fit
  EXPECT_EQ(out[0], 0);
  const uint8_t cut[] = {'a', 0xC3};
  char16_t one[1] = {0x55};
  EXPECT_EQ(utf8DecodeToUtf16(cut, 2, one, 1), 0);  // no room for the mark
  EXPECT_EQ(one[0], 0);
  EXPECT_EQ(utf8DecodeToUtf16(nullptr, 3, out, 2), 0);
}

TEST(Utf, EncodeSurrogateRules) {
  auto encode = [](std::u16string s) {
    // 16 bytes are ample: the longest input here has three units, and a unit needs at most three
    // bytes.
    uint8_t buf[16];
    const int32_t n = utf16EncodeToUtf8(s.data(), static_cast<int32_t>(s.size()), buf, sizeof buf);
    return toHex(std::string(reinterpret_cast<char*>(buf), n));
  };
  EXPECT_EQ(encode(u"\xD83D\xDE00"), "f09f9880");
  EXPECT_EQ(encode(u"\xD83D"), "efbfbd");  // high surrogate without its pair
  EXPECT_EQ(encode(u"\xDE00"), "edb880");  // lone low surrogate kept
  EXPECT_EQ(encode(u"a\xD83D" "b"), "61efbfbd62");
  const char16_t two[] = {0xD83D, 0xDE00};
  // The count is an upper bound, not the exact size: this pair counts as 6 but encodes to 4 bytes.
  // Use it to size a buffer, not as the text length.
  EXPECT_EQ(utf16EncodeToUtf8(two, 2, nullptr, 0), 6);  // counting: three per surrogate
  uint8_t small[3] = {0x55, 0x55, 0x55};
  EXPECT_EQ(utf16EncodeToUtf8(two, 2, small, 3), 0);
  EXPECT_EQ(small[0], 0);
  uint8_t cp[4];
  // The last argument is the end of the room, not a size. U+20AC needs three bytes, so cp + 2 is
  // refused and cp + 3 just fits.
  EXPECT_EQ(utf8EncodeCodePoint(0x20AC, 0, cp, cp + 2), 0);
  EXPECT_EQ(utf8EncodeCodePoint(0x20AC, 0, cp, cp + 3), 3);
}

TEST(Utf, WholeStringConverters) {
  EXPECT_EQ(takeUnits(utf8ToUtf16("\x80")), u"\x0080");
  // Null input still gives a block that must be released; units would show "<null>" if it did not.
  char16_t* e = utf8ToUtf16(nullptr);
  EXPECT_EQ(units(e), u"");
  strmem::release(e);
  const uint8_t be[] = {0x00, 0x41, 0x00, 0x42, 0, 0};
  char16_t beUnits[3];
  // Copying into char16_t storage gives the converter properly aligned units; the last two zero
  // bytes serve as the terminator.
  std::memcpy(beUnits, be, sizeof be);
  EXPECT_EQ(encodingTake(utf16ToUtf8(beUnits, ByteOrder::Swapped)), "AB");
  EXPECT_EQ(encodingTake(utf16ToUtf8(nullptr, ByteOrder::Native)), "");
  // A long text with a few multi-byte characters moves to an exact block.
  std::string longText(1000, 'x');
  longText += "\xE2\x82\xAC";
  // 1000 letters and one three-byte character make 1003 bytes but 1001 units, so the last
  // character sits at index 1000.
  char16_t* u = utf8ToUtf16(longText.c_str());
  EXPECT_EQ(utf16Length(u), 1001);
  EXPECT_EQ(u[1000], 0x20AC);
  strmem::release(u);
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xE2\x82\xAC";
  u = utf8ToUtf16(wide.c_str());
  EXPECT_EQ(utf16Length(u), 200);
  strmem::release(u);
}

TEST(Utf, ConvertAndDetect) {
  EXPECT_EQ(encodingTake(convertToUtf8("abc", 7, NativeCodePage::MacRoman)), "");
  EXPECT_EQ(encodingTake(convertToUtf8("", kEncodingUtf8, NativeCodePage::MacRoman)), "");
  EXPECT_EQ(encodingTake(convertToUtf8(nullptr, kEncodingUtf8, NativeCodePage::MacRoman)), "");
  // This and the next check decode the same character from different bytes: e acute is E9 on the
  // Windows page and 8E on the Mac page.
  EXPECT_EQ(encodingTake(convertToUtf8("\xE9t\xE9", kEncodingSystemNative, NativeCodePage::WindowsLatin1)), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(encodingTake(convertToUtf8("\x8E", kEncodingSystemNative, NativeCodePage::MacRoman)), "\xC3\xA9");
  const char16_t native[] = u"h\x00E9";
  EXPECT_EQ(encodingTake(convertToUtf8(native, kEncodingUtf16Native, NativeCodePage::MacRoman)), "h\xC3\xA9");
  // Byte data at an odd address is read safely.
  alignas(2) char odd[8] = {0, 'h', 0, 'i', 0, 0, 0, 0};
  // alignas(2) on the array guarantees that odd + 1 really is an odd address; the bytes from there
  // on form 'h', 'i' and a zero unit.
  EXPECT_EQ(encodingTake(convertToUtf8(odd + 1, kEncodingUtf16Native, NativeCodePage::MacRoman)), "hi");

  const uint8_t ffFe[] = {0xFF, 0xFE, 0x41, 0x00};
  // No length is passed, so the arrays hold at least three bytes, the longest mark. The result 6
  // stands for no complete mark and is also the answer for null.
  EXPECT_EQ(detectBomEncoding(ffFe), 2);
  const uint8_t feFf[] = {0xFE, 0xFF, 0x00, 0x41};
  EXPECT_EQ(detectBomEncoding(feFf), 1);
  const uint8_t utf8Mark[] = {0xEF, 0xBB, 0xBF, 0};
  EXPECT_EQ(detectBomEncoding(utf8Mark), 0);
  const uint8_t cutMark[] = {0xEF, 0xBB, 0x00};
  EXPECT_EQ(detectBomEncoding(cutMark), 6);
  EXPECT_EQ(detectBomEncoding(nullptr), 6);

  // The byte E9 is converted only when the number is 9 and the flag is true; changing either one
  // leaves it as it is.
  EXPECT_EQ(encodingTake(codePageTextToUtf8("\xE9", 5, true)), "\xE9");  // old content stays bytes
  EXPECT_EQ(encodingTake(codePageTextToUtf8("\xE9", 9, false)), "\xE9");
  EXPECT_EQ(encodingTake(codePageTextToUtf8("\xE9", 9, true)), "\xC3\xA9");
  EXPECT_EQ(encodingTake(codePageTextToUtf8(nullptr, 9, true)), "");
  EXPECT_TRUE(isAsciiText(nullptr));
  EXPECT_FALSE(isAsciiText("a\x80"));
}

TEST(Utf16Helpers, CompareCopyAndCase) {
  EXPECT_EQ(utf16Compare(u"abc", u"abc"), 0);
  // Compared as signed 16-bit values, 0xFFFF would be -1 and sort before 'a'.
  EXPECT_GT(utf16Compare(u"\xFFFF", u"a"), 0);  // unsigned units
  EXPECT_EQ(utf16CompareN(u"abX", u"abY", 2), 0);
  EXPECT_EQ(utf16CompareN(u"a", u"b", 0), 0);
  EXPECT_EQ(utf16CompareIgnoreCaseN(u"\x00C9t\x00C9", u"\x00E9T\x00E9", 3), 0);
  char16_t buf[8];
  utf16Copy(buf, u"Ab\x00E9");
  utf16ToUpperInPlace(buf);
  EXPECT_EQ(std::u16string(buf), u"AB\x00C9");
  utf16ToLowerInPlace(buf);
  EXPECT_EQ(std::u16string(buf), u"ab\x00E9");
  EXPECT_EQ(unicodeToUpper(0x03C0), 0x03A0);  // Greek pi
  EXPECT_EQ(unicodeToLower(0xD83D), 0xD83D);  // surrogates stay
  // For 1201 the copy has its bytes exchanged, so 0x0041 becomes 0x4100.
  char16_t* swapped = copyUtf16ForCodePage(u"A", 1201);
  EXPECT_EQ(swapped[0], 0x4100);
  strmem::release(swapped);
  EXPECT_TRUE(isUtf16CodePage(1200));
  EXPECT_TRUE(isUtf16CodePage(1201));
  EXPECT_FALSE(isUtf16CodePage(1252));
}

// A unit above 0xFF packs into two bytes, high byte first: 0x82A0 gives 82 A0. On the way back the
// system encoding decides: in single-byte mode the two bytes stay two units, in Japanese mode they
// join again. The first half relies on single-byte mode being active when the test starts.
TEST(CodePageUnits, PackingFollowsTheSystemEncoding) {
  const char16_t in[] = {0x0041, 0x82A0, 0};
  char* bytes = unitsToCodePageBytes(in, 0, 2);
  EXPECT_EQ(toHex(bytes), "4182a0");
  const uint8_t raw[] = {0x41, 0x82, 0xA0};
  EXPECT_EQ(takeUnits(codePageBytesToUnits(raw, 0, 3)), std::u16string(u"\x0041\x0082\x00A0"));
  setSystemTextEncoding(SystemTextEncoding::Japanese);
  EXPECT_TRUE(isDbcsLeadByte(0x82));
  EXPECT_FALSE(isDbcsLeadByte(0xA0));
  char16_t* packed = codePageBytesToUnits(raw, 0, 3);
  EXPECT_EQ(units(packed), std::u16string(u"\x0041\x82A0"));
  strmem::release(packed);
  // A lead byte without its second byte is dropped, so only 'A' remains of 41 82.
  packed = codePageBytesToUnits(raw, 0, 2);  // lead byte at the very end
  EXPECT_EQ(units(packed), u"A");
  strmem::release(packed);
  // Restores the mode for tests that run later in the same process. The checks above are all
  // EXPECTs, which do not leave the test early, so this line is reached after a failure too.
  setSystemTextEncoding(SystemTextEncoding::SingleByte);
  EXPECT_FALSE(isDbcsLeadByte(0x82));
  strmem::release(bytes);
}

TEST(Builders, Utf16BufferAndBuilder) {
  Utf16Buffer b;
  b.fromUtf8(reinterpret_cast<const uint8_t*>("h\xC3\xA9"), 3);
  EXPECT_EQ(b.count(), 2);
  EXPECT_EQ(b.units()[1], 0x00E9);
  // The failed decode must also discard the earlier "h\xC3\xA9": the buffer ends with count 0 and
  // null units, not with old text.
  b.fromUtf8(reinterpret_cast<const uint8_t*>("a\xC3"), 2);  // cut off: counts 0
  EXPECT_EQ(b.count(), 0);
  EXPECT_EQ(b.units(), nullptr);

  Utf16Builder builder(8);
  for (int i = 0; i < 7; ++i) builder.append(u'a');
  EXPECT_EQ(builder.capacity(), 8u);
  builder.append(u'b');  // count 7, capacity 8: doubles first
  EXPECT_EQ(builder.capacity(), 16u);
  // 8 + 10 = 18 units exceed the capacity of 16, so this append has to grow the builder again
  // before it copies.
  builder.appendUnits(u"0123456789", 10);
  EXPECT_EQ(builder.count(), 18u);
  EXPECT_EQ(std::u16string(builder.units(), builder.count()), u"aaaaaaab0123456789");

  Utf16Builder empty(0);  // doubling zero must still make room
  empty.append(u'x');
  empty.append(u'y');
  EXPECT_EQ(std::u16string(empty.units(), empty.count()), u"xy");
}

}  // namespace
}  // namespace qz
