/*
 * Checks the UTF-8 codec against a reference table and against hand-written edge cases. The
 * helpers decode and encode call the codec twice, first without an output buffer to get the length
 * and then with a buffer of exactly that size plus one guard element, so both passes must agree
 * and stay in bounds. The table drives the whole-string conversions in lenient and strict mode,
 * and the survey is held to the same rows as the decoder. Separate parameterized suites cover
 * input that both modes pass through and the single-sequence functions, which also handle five-
 * and six-byte forms.
 */
#include "vm/text/Utf8Codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vm/text/Utf8Fixtures.h"

namespace qz {
namespace {

using test::DecodeCase;
using test::EncodeCase;

// The count goes out through result because an empty vector is ambiguous: it stands both for empty
// input and for a refusal, and only the negative count tells them apart.
std::vector<char16_t> decode(const std::vector<uint8_t>& bytes, Utf8Strictness mode, int32_t* result) {
  const int32_t count = decodeUtf8ToUtf16(bytes.data(), bytes.size(), nullptr, 0, mode);
  *result = count;
  if (count < 0) return {};
  // One unit more than the counted length, filled with a marker; the decoder is told the smaller
  // size, so a changed marker means it overran.
  std::vector<char16_t> out(static_cast<size_t>(count) + 1, 0xAAAA);
  const int32_t written = decodeUtf8ToUtf16(bytes.data(), bytes.size(), out.data(), static_cast<size_t>(count), mode);
  EXPECT_EQ(written, count) << "counting and converting must agree";
  EXPECT_EQ(out[static_cast<size_t>(count)], 0xAAAA) << "wrote past the counted length";
  out.resize(static_cast<size_t>(count));
  return out;
}

std::vector<uint8_t> encode(const std::vector<char16_t>& units) {
  const int32_t count = encodeUtf16AsUtf8(units.data(), units.size(), nullptr, 0);
  EXPECT_GE(count, 0);
  std::vector<uint8_t> out(static_cast<size_t>(count) + 1, 0xAA);
  EXPECT_EQ(encodeUtf16AsUtf8(units.data(), units.size(), out.data(), static_cast<size_t>(count)), count);
  EXPECT_EQ(out[static_cast<size_t>(count)], 0xAA) << "wrote past the counted length";
  out.resize(static_cast<size_t>(count));
  return out;
}

TEST(Utf8CodecTest, DecodesLikePythonWithPerByteLatin1Fallback) {
  for (const DecodeCase& c : test::utf8DecodeCases()) {
    int32_t result = 0;
    EXPECT_EQ(decode(c.bytes, Utf8Strictness::Lenient, &result), c.lenient) << ::testing::PrintToString(c.bytes);
    const std::vector<char16_t> strict = decode(c.bytes, Utf8Strictness::Strict, &result);
    if (c.strictOk) {
      EXPECT_EQ(strict, c.strict) << ::testing::PrintToString(c.bytes);
    } else {
      EXPECT_EQ(result, kUtf8Failure) << ::testing::PrintToString(c.bytes);
    }
  }
}

// The survey that string creation takes its storage width from must agree
// with the decoder, unit for unit.
TEST(Utf8CodecTest, SurveyCountsWhatTheDecoderWrites) {
  for (const DecodeCase& c : test::utf8DecodeCases()) {
    const Utf8Census lenient = surveyUtf8(c.bytes.data(), c.bytes.size(), Utf8Strictness::Lenient);
    // Gives the number of UTF-16 units the census stands for. A pair yields two units and an
    // invalid byte yields one, as it is kept as a single unit. For 41 F0 9F 98 80 that is 1 + 2 *
    // 1 = 3.
    const size_t units = lenient.ascii + lenient.narrowUnits + lenient.wideUnits + 2 * lenient.pairs + lenient.invalid;
    EXPECT_EQ(units, c.lenient.size()) << ::testing::PrintToString(c.bytes);
    size_t above = 0;
    // Adds 1 for each unit that doesn't fit in eight bits.
    for (char16_t u : c.lenient) above += u > 0xFF;
    // Units above 0xFF come only from wide sequences and pairs (0xFF itself
    // may also be an invalid byte kept as it is).
    EXPECT_LE(above, lenient.wideUnits + 2 * lenient.pairs) << ::testing::PrintToString(c.bytes);
    const Utf8Census strict = surveyUtf8(c.bytes.data(), c.bytes.size(), Utf8Strictness::Strict);
    // In strict mode a single invalid byte makes the whole input fail, so a zero count and a
    // successful decode must coincide.
    EXPECT_EQ(strict.invalid == 0, c.strictOk) << ::testing::PrintToString(c.bytes);
  }
  // A lead of 0xF8 and more: read like a four-byte lead only when lenient.
  const uint8_t fiveByteLead[] = {0xF9, 0x90, 0x80, 0x80};
  // Strict mode counts every byte of the refused sequence as invalid, not just the lead. Lenient
  // mode takes the low three bits of F9, which are 1, and reads U+50000, one surrogate pair.
  EXPECT_EQ(surveyUtf8(fiveByteLead, 4, Utf8Strictness::Strict).invalid, 4u);
  EXPECT_EQ(surveyUtf8(fiveByteLead, 4, Utf8Strictness::Lenient).pairs, 1u);
}

TEST(Utf8CodecTest, EncodesLikePythonWithReplacementForLoneSurrogates) {
  for (const EncodeCase& c : test::utf8EncodeCases()) EXPECT_EQ(encode(c.units), c.bytes) << ::testing::PrintToString(c.units);
}

// Where the runtime knowingly passes through what python's decoder refuses.
struct PassThroughCase {
  std::vector<uint8_t> bytes;
  std::vector<char16_t> units;
};
class Utf8PassThroughTest : public ::testing::TestWithParam<PassThroughCase> {};

TEST_P(Utf8PassThroughTest, SameInBothModes) {
  for (Utf8Strictness mode : {Utf8Strictness::Lenient, Utf8Strictness::Strict}) {
    int32_t result = 0;
    EXPECT_EQ(decode(GetParam().bytes, mode, &result), GetParam().units);
  }
}

// The last two rows go past U+10FFFF. F4 90 80 80 is 0x110000; less 0x10000 that leaves 0x100000,
// whose upper part 0x400 is cut to ten bits and becomes 0, hence D800 DC00. F7 BF BF BF is
// 0x1FFFFF, leaving 0x1EFFFF; its upper part 0x7BF is cut to 0x3BF, hence DBBF DFFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8PassThroughTest,
    ::testing::Values(PassThroughCase{{0xED, 0xA0, 0x80}, {0xD800}},                 // encoded surrogate
                      PassThroughCase{{0xED, 0xBF, 0xBF}, {0xDFFF}},
                      PassThroughCase{{0xF4, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},   // U+110000: top bit lost
                      PassThroughCase{{0xF7, 0xBF, 0xBF, 0xBF}, {0xDBBF, 0xDFFF}}));

TEST(Utf8CodecTest, StrictRefusesFiveAndSixByteLeadsLenientReadsLowBits) {
  const std::vector<uint8_t> bytes = {0xF8, 0x90, 0x80, 0x80};
  int32_t result = 0;
  decode(bytes, Utf8Strictness::Strict, &result);
  EXPECT_EQ(result, kUtf8Failure);
  // Lenient: the lead's low three bits (0) with the continuations: U+10000.
  EXPECT_EQ(decode(bytes, Utf8Strictness::Lenient, &result), (std::vector<char16_t>{0xD800, 0xDC00}));
}

TEST(Utf8CodecTest, SmallOutputGivesFailureWithoutWritingPast) {
  const char16_t units[] = {0x41, 0xD83D, 0xDE00};
  uint8_t out[5] = {0, 0, 0, 0, 0xEE};
  // The text needs 1 + 4 = 5 bytes and is given 4. The fifth element is the guard; the bytes
  // before it aren't checked, so callers shouldn't rely on them after a failure.
  EXPECT_EQ(encodeUtf16AsUtf8(units, 3, out, 4), kUtf8Failure);
  EXPECT_EQ(out[4], 0xEE);
  const uint8_t bytes[] = {0x41, 0xF0, 0x9F, 0x98, 0x80};
  char16_t decoded[3] = {0, 0, 0xEEEE};
  EXPECT_EQ(decodeUtf8ToUtf16(bytes, 5, decoded, 2, Utf8Strictness::Lenient), kUtf8Failure);
  EXPECT_EQ(decoded[2], 0xEEEE);
  // The same input succeeds when the room is exactly the three units it needs, so no space for a
  // terminator is asked for.
  EXPECT_EQ(decodeUtf8ToUtf16(bytes, 5, decoded, 3, Utf8Strictness::Lenient), 3);
}

struct SequenceCase {
  std::vector<uint8_t> bytes;
  Utf8LongForms longForms;
  // Number of bytes consumed; 0 means the sequence is refused, and codePoint is then not compared.
  int length;
  uint32_t codePoint;
};
class Utf8SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Utf8SequenceTest, DecodesOneSequence) {
  const SequenceCase& c = GetParam();
  uint32_t cp = 0xFFFFFFFF;
  EXPECT_EQ(decodeUtf8Sequence(c.bytes.data(), c.bytes.size(), &cp, c.longForms), c.length);
  if (c.length) {
    EXPECT_EQ(cp, c.codePoint);
  }
}

// Refuse stops at three bytes, so the same four-byte input gives 0 there and 4 under Allow. F8 88
// 80 80 80 is 0x200000, the smallest value that needs five bytes, while F8 87 BF BF BF is
// 0x1FFFFF, which fits in four and is refused. In 41 80 only the first sequence is read, and the
// stray byte after it does no harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8SequenceTest,
    ::testing::Values(SequenceCase{{0xE2, 0x82, 0xAC}, Utf8LongForms::Refuse, 3, 0x20AC},
                      SequenceCase{{0xE2, 0x82}, Utf8LongForms::Refuse, 0, 0},
                      SequenceCase{{0xF0, 0x9F, 0x98, 0x80}, Utf8LongForms::Refuse, 0, 0},
                      SequenceCase{{0xF0, 0x9F, 0x98, 0x80}, Utf8LongForms::Allow, 4, 0x1F600},
                      SequenceCase{{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, Utf8LongForms::Allow, 6, 0x7FFFFFFF},
                      SequenceCase{{0xF8, 0x88, 0x80, 0x80, 0x80}, Utf8LongForms::Allow, 5, 0x200000},
                      SequenceCase{{0xF8, 0x87, 0xBF, 0xBF, 0xBF}, Utf8LongForms::Allow, 0, 0},  // overlong
                      SequenceCase{{0xC0, 0x80}, Utf8LongForms::Allow, 0, 0},
                      SequenceCase{{0x80}, Utf8LongForms::Allow, 0, 0},
                      SequenceCase{{0x41, 0x80}, Utf8LongForms::Refuse, 1, 0x41},
                      SequenceCase{{}, Utf8LongForms::Refuse, 0, 0}));

TEST(Utf8CodecTest, EncodeSequenceRoundTripsEveryLength) {
  // Apart from 0, the values are the last code point of one length and the first of the next, up
  // to the 31-bit maximum: 0x7F takes one byte and 0x80 two, 0x3FFFFFF takes five and 0x4000000
  // six.
  for (uint32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x1FFFFFu, 0x200000u, 0x3FFFFFFu,
                      0x4000000u, 0x7FFFFFFFu}) {
    uint8_t out[6];
    const int n = encodeUtf8Sequence(static_cast<int32_t>(cp), out);
    ASSERT_GT(n, 0);
    uint32_t back = 0;
    EXPECT_EQ(decodeUtf8Sequence(out, static_cast<size_t>(n), &back, Utf8LongForms::Allow), n) << cp;
    EXPECT_EQ(back, cp);
  }
  uint8_t out[6];
  ASSERT_EQ(encodeUtf8Sequence(0x7FFFFFFF, out), 6);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}));
  // As int32_t this value is negative. It lies outside the 31 bits that six bytes can carry, and
  // the encoder answers with length 0.
  EXPECT_EQ(encodeUtf8Sequence(static_cast<int32_t>(0x80000000u), out), 0);
}

}  // namespace
}  // namespace qz
