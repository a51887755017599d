// Text writers and the collected text buffer: byte-exact output of every
// primitive write, the stream choice, the template formatter and the
// buffer's growth rule.
#include "vm/text/TextWriter.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "support/memory/TestGC.h"
#include "vm/text/TextBuffer.h"

namespace qz {
namespace {

/// Plain stream that keeps what it receives, and how.
struct StringSink : OutputStream {
  // The two counters tell a call with empty text from no call at all, which the collected output
  // alone can't show.
  void writeText(const char* text) override { out += text; ++textCalls; }
  void writeBytes(const char* bytes, size_t length) override { out.append(bytes, length); ++byteCalls; }
  std::string out;
  int textCalls = 0;
  int byteCalls = 0;
};

/// Collected stream for the precedence tests.
struct CollectedSink : CollectedOutputStream {
  void writeText(const char* text) override { out->append(text); }
  void writeBytes(const char* bytes, size_t length) override { out->append(bytes, length); }
  // Points at a string owned by the test, so the text can be read without going through the
  // collected object.
  std::string* out = nullptr;
};

// The loop variable is unsigned so that bytes from 0x80 up aren't sign-extended: 0xC3 has to print
// as "C3", not as the first digits of "FFFFFFC3". Two digits and the NUL fit in the buffer.
std::string hexOf(const std::string& s) {
  std::string r;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X", c);
    r += b;
  }
  return r;
}

class TextWriterTest : public ::testing::Test {
 protected:
  StringSink sink;
  // Declared after sink because it takes its address; members are constructed in this order and
  // destroyed in reverse.
  TextWriter w{&sink};
};

TEST_F(TextWriterTest, CharactersAndCodePoints) {
  // The counted write takes only "cd" from "cde", and a NUL character is dropped instead of being
  // stored, which leaves "abcdx".
  w.write("ab").write("cde", 2).writeChar('x').writeChar('\0');
  EXPECT_EQ(sink.out, "abcdx");
  sink.out.clear();
  // U+00E9 becomes C3 A9, code point 0 is dropped like the NUL character above, and 'A' stays one
  // byte.
  w.writeCodePoint(0xE9).writeCodePoint(0).writeCodePoint('A');
  EXPECT_EQ(hexOf(sink.out), "C3A941");
}

TEST_F(TextWriterTest, Utf16UnitsAreWrittenOneByOne) {
  // A surrogate pair stays two three-byte sequences; a BMP unit is itself.
  const char16_t units[] = {0xD83D, 0xDE00, 0x20AC, 0x41};
  // Each unit is encoded alone. 0xD83D splits into the bit groups 1101, 100000 and 111101, which
  // gives ED A0 BD; joining the pair would give a single four-byte sequence instead.
  w.writeUtf16(units, 4);
  EXPECT_EQ(hexOf(sink.out), "EDA0BDEDB880E282AC41");
}

TEST_F(TextWriterTest, NullTextWritesNothing) {
  // The cast selects the text overload. Null must not reach the stream at all, hence the check on
  // both call counters.
  w.write(static_cast<const char*>(nullptr));
  EXPECT_EQ(sink.out, "");
  EXPECT_EQ(sink.textCalls + sink.byteCalls, 0);
}

TEST_F(TextWriterTest, IntegersMatchStdToString) {
  // The list covers changes in digit count, the limits of 32 and 64 bits, and 2^53 on both sides.
  // INT64_MIN matters most for a digit loop, because its magnitude doesn't fit in int64_t.
  const int64_t values[] = {0, 1, -1, 2, 9, 10, -10, 12345, 2147483647, -2147483648LL, 4294967295LL,
                            INT64_MAX, INT64_MIN, (int64_t{1} << 53), -(int64_t{1} << 53)};
  for (int64_t v : values) {
    SCOPED_TRACE(v);
    sink.out.clear();
    w.writeInt64(v);
    EXPECT_EQ(sink.out, std::to_string(v));
    sink.out.clear();
    w.writeUint64(static_cast<uint64_t>(v));
    EXPECT_EQ(sink.out, std::to_string(static_cast<uint64_t>(v)));
    sink.out.clear();
    // The narrower forms reuse the same values cut to their low 32 bits: 4294967295 is written as
    // -1 here and as 4294967295 by the unsigned form below.
    w.writeInt32(static_cast<int32_t>(v));
    EXPECT_EQ(sink.out, std::to_string(static_cast<int32_t>(v)));
    sink.out.clear();
    w.writeUint32(static_cast<uint32_t>(v));
    EXPECT_EQ(sink.out, std::to_string(static_cast<uint32_t>(v)));
  }
}

TEST_F(TextWriterTest, HexFormsMatchPrintf) {
  const uint64_t values[] = {0, 1, 0xA, 0xFF, 0x1234, 0xABCDEF, 0x8000000000000000ull, UINT64_MAX,
                             0x0123456789ABCDEFull};
  char ref[40];
  for (uint64_t v : values) {
    SCOPED_TRACE(v);
    sink.out.clear();
    // Only the low four bits count, so 0x1234 gives "4"; the caller needn't mask the value first.
    w.writeHexDigit(static_cast<uint32_t>(v));
    std::snprintf(ref, sizeof ref, "%X", static_cast<unsigned>(v & 0xF));
    EXPECT_EQ(sink.out, ref);
    sink.out.clear();
    w.writeHexByte(static_cast<uint8_t>(v));
    std::snprintf(ref, sizeof ref, "%02X", static_cast<unsigned>(v & 0xFF));
    EXPECT_EQ(sink.out, ref);
    sink.out.clear();
    w.writeHex16(static_cast<uint16_t>(v));
    std::snprintf(ref, sizeof ref, "%04X", static_cast<unsigned>(v & 0xFFFF));
    EXPECT_EQ(sink.out, ref);
    sink.out.clear();
    w.writeHex64(v);
    std::snprintf(ref, sizeof ref, "%016" PRIX64, v);
    EXPECT_EQ(sink.out, ref);
    sink.out.clear();
    // Unlike the fixed-width forms above, this one has no leading zeros: 0xFF gives "ff" and 0
    // gives a single "0".
    w.writeHexLower(v);
    std::snprintf(ref, sizeof ref, "%" PRIx64, v);
    EXPECT_EQ(sink.out, ref);
  }
}

TEST_F(TextWriterTest, DoublesUseTheToStringForm) {
  // The rows sit where script number text differs from printf: negative zero loses its sign, 21
  // integer digits are still written out in full, and 1e21 is the first power of ten to switch to
  // an exponent.
  const struct { double value; const char* text; } rows[] = {
      {0.1, "0.1"}, {-0.0, "0"}, {1e21, "1e+21"}, {123456789012345680000.0, "123456789012345680000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {-INFINITY, "-Infinity"}, {1.5e-7, "1.5e-7"},
  };
  for (const auto& row : rows) {
    sink.out.clear();
    w.writeDouble(row.value);
    EXPECT_EQ(sink.out, row.text);
  }
}

TEST_F(TextWriterTest, PrimitiveValues) {
  // Eight-byte alignment leaves the low three bits of the address zero, so there is room to or a
  // tag into the pointer without disturbing the address.
  alignas(8) static const double boxed = 2.5;
  const ScriptValue boxedValue = reinterpret_cast<ScriptValue>(&boxed) | TAG_DOUBLE;
  // The typed nulls have values of their own but must all read "null". The smallest int53 is -2^53
  // and has to keep every digit.
  const struct { ScriptValue value; const char* text; } rows[] = {
      {kNullValue, "null"}, {kNullObjectValue, "null"}, {kNullStringValue, "null"},
      {kNullNamespaceValue, "null"}, {kUndefinedValue, "undefined"}, {kTrueValue, "true"},
      {kFalseValue, "false"}, {intToValue(-42), "-42"}, {int53ToValue(kMinIntValue), "-9007199254740992"},
      {boxedValue, "2.5"},
  };
  for (const auto& row : rows) {
    sink.out.clear();
    w.writeValue(row.value);
    EXPECT_EQ(sink.out, row.text);
  }
}

TEST_F(TextWriterTest, TemplateWithoutArguments) {
  // Null arguments write nothing; "%" with another character writes neither;
  // a final "%" ends the text.
  w.formatMessage("Error %1 in %2%", nullptr, nullptr, nullptr);
  EXPECT_EQ(sink.out, "Error  in ");
  sink.out.clear();
  // "%x" and "%%" each disappear as a pair, and the last % ends the text, leaving "abc". A doubled
  // % is therefore not an escape for a percent sign.
  w.formatMessage("a%xb%%c%", nullptr);
  EXPECT_EQ(sink.out, "abc");
}

TEST(TextWriterStreams, NoStreamDropsEverything) {
  TextWriter w;
  // Every kind of write must accept a missing stream and still return the writer, or the chain
  // would break.
  w.write("x").writeInt32(5).writeValue(kTrueValue).formatMessage("%1", nullptr);
  EXPECT_EQ(w.plainStream(), nullptr);
}

class TextWriterGCTest : public test::TestGCFixture {};

TEST_F(TextWriterGCTest, CollectedStreamReplacesThePlainStream) {
  StringSink plain;
  std::string collectedText;
  auto* collected = new (gc()) CollectedSink;
  collected->out = &collectedText;
  TextWriter w(&plain);
  w.write("a");
  // Setting a collected stream also clears the plain one, so later text goes to one destination
  // only; "a" stays where it was written.
  w.setCollectedStream(collected);
  EXPECT_EQ(w.plainStream(), nullptr);
  w.write("b").writeChar('c');
  EXPECT_EQ(plain.out, "a");
  EXPECT_EQ(collectedText, "bc");
  // Once the collected stream is taken away it must receive nothing more, so "d" can't appear in
  // its text.
  w.setCollectedStream(nullptr);
  w.write("d");
  EXPECT_EQ(collectedText, "bc");
}

TEST_F(TextWriterGCTest, BoxedFloatWritesAsDouble) {
  auto* box = static_cast<float*>(gc()->allocFrom(gc()->boxAllocator8()));
  *box = 0.5f;
  // A boxed float is the address of its cell combined with a tag, like the boxed double, but under
  // a different tag. 0.5 is exact in binary, so widening it to double adds no digits; 0.1f would
  // show them.
  const ScriptValue v = reinterpret_cast<ScriptValue>(box) | TAG_SPECIAL;
  ASSERT_TRUE(isFloatValue(v));
  StringSink sink;
  TextWriter(&sink).writeValue(v);
  EXPECT_EQ(sink.out, "0.5");
}

class TextBufferTest : public test::TestGCFixture {};

TEST_F(TextBufferTest, TenBytesAllocateTwentyTwoAndEndInNul) {
  TextBuffer buffer(gc());
  // Before the first write the text is already an empty string rather than null.
  EXPECT_STREQ(buffer.text(), "");
  buffer.writeBytes("0123456789", 10);
  ASSERT_NE(buffer.block(), nullptr);
  // Room is twice the needed length plus two: 2 * 10 + 2 = 22. The check is a lower bound because
  // an allocator may round the size up.
  EXPECT_GE(GC::sizeOf(buffer.block()), 22u);
  EXPECT_EQ(buffer.length(), 10);
  EXPECT_EQ(buffer.block()[10], '\0');
}

TEST_F(TextBufferTest, GrowsGeometricallyAndKeepsItsText) {
  TextBuffer buffer(gc());
  TextWriter w(&buffer);
  std::string expected;
  const char* previous = nullptr;
  int moves = 0;
  for (int i = 0; i < 2000; ++i) {
    w.writeInt32(i).writeChar(',');
    expected += std::to_string(i) + ",";
    // The first block counts as a move too, since previous starts out null.
    if (buffer.block() != previous) ++moves;
    previous = buffer.block();
  }
  EXPECT_EQ(std::string(buffer.text(), static_cast<size_t>(buffer.length())), expected);
  // The terminator must follow the text after each regrowth, just past the counted length.
  EXPECT_EQ(buffer.text()[buffer.length()], '\0');
  EXPECT_LT(moves, 20);  // about 8900 bytes reached by doubling
}

TEST_F(TextBufferTest, ReserveMakesRoomWithoutMovingLater) {
  TextBuffer buffer(gc());
  buffer.writeText("abc");
  buffer.reserve(500);
  const char* block = buffer.block();
  // reserve counts on top of what is already written: 3 + 500 = 503 bytes needed, then the same
  // rule gives 2 * 503 + 2 = 1008.
  EXPECT_GE(GC::sizeOf(block), 2u * 503 + 2);
  EXPECT_STREQ(block, "abc");
  for (int i = 0; i < 100; ++i) buffer.writeText("xy");
  // The loop adds 200 bytes, well within the reserved 500, so a pointer to the block taken before
  // it must still be the current one.
  EXPECT_EQ(buffer.block(), block);
  EXPECT_EQ(buffer.length(), 203);
}

TEST_F(TextBufferTest, EmptyWriteLeavesEmptyText) {
  TextBuffer buffer(gc());
  // A null pointer is accepted as long as the length is zero.
  buffer.writeBytes(nullptr, 0);
  buffer.writeText("");
  EXPECT_EQ(buffer.length(), 0);
  EXPECT_STREQ(buffer.text(), "");
}

}  // namespace
}  // namespace qz
