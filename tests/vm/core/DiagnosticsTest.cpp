// Instruction decoding and verbose instruction lines, and the XML name test.
#include "vm/runtime/Diagnostics.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vm/core/Opcodes.h"
#include "vm/core/XmlText.h"
#include "vm/text/TextWriter.h"

namespace qz {
namespace {

// Checks three things: the decoding of variable-length integers and instructions, the one-line
// text of an instruction, and the XML name rule for single characters and whole names. The
// decoders move a caller's pointer, so the tests compare both the value and the place where the
// pointer stops. Line tests run raw bytes through `printInstruction` with a fake constant pool,
// and the text passes from a `TextWriter` into a string sink for comparison. The opcode table is
// checked over all 256 byte values.
struct StringSink : OutputStream {
  void writeText(const char* text) override { out += text; }
  void writeBytes(const char* bytes, size_t length) override { out.append(bytes, length); }
  std::string out;
};

// ---- variable-length integers ----------------------------------------------

std::vector<uint8_t> encodeLeb128(uint32_t v) {
  std::vector<uint8_t> out;
  // The low seven bits go first, and the high bit says that more follow: 300 gives 0xAC, 0x02. The
  // body runs once even for zero, which therefore takes one byte rather than none.
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    out.push_back(b);
  } while (v);
  return out;
}

TEST(ReadVarUInt32, KnownEncodings) {
  const struct { std::vector<uint8_t> bytes; uint32_t value; size_t used; } rows[] = {
      {{0x00}, 0, 1},
      {{0x7F}, 127, 1},
      {{0x80, 0x01}, 128, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u, 5},
      // The fifth byte is shifted whole: its high bits fall off.
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 4294967295u, 5},
      {{0x80, 0x80, 0x80, 0x80, 0x01}, 0x10000000u, 5},
  };
  for (const auto& row : rows) {
    const uint8_t* p = row.bytes.data();
    EXPECT_EQ(readVarUInt32(p), row.value);
    EXPECT_EQ(static_cast<size_t>(p - row.bytes.data()), row.used);
    // The same bytes go through the bounded overload, which must agree in both value and stopping
    // place when the end does not cut the number short.
    const uint8_t* q = row.bytes.data();
    EXPECT_EQ(readVarUInt32(q, row.bytes.data() + row.bytes.size()), row.value);
    EXPECT_EQ(q, p);
  }
}

TEST(ReadVarUInt32, RoundTripsSeededValues) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // The random shift varies the bit length. Without it about fifteen in sixteen values would
    // need five bytes, and the shorter encodings would hardly be tried.
    const uint32_t v = rng() >> (rng() % 32);
    std::vector<uint8_t> bytes = encodeLeb128(v);
    bytes.push_back(0xEE);  // never read
    const uint8_t* p = bytes.data();
    ASSERT_EQ(readVarUInt32(p), v);
    ASSERT_EQ(static_cast<size_t>(p - bytes.data()), bytes.size() - 1);
  }
}

TEST(ReadVarUInt32, BoundedReadStopsAtTheEnd) {
  // Both bytes announce another one, but the bounded read stops at the end and keeps the bits
  // gathered so far, here zero. The return value does not tell this apart from a real zero.
  const uint8_t bytes[] = {0x80, 0x80};
  const uint8_t* p = bytes;
  EXPECT_EQ(readVarUInt32(p, bytes + 2), 0u);
  EXPECT_EQ(p, bytes + 2);
}

// ---- opcode table ------------------------------------------------------------

/// Operand count by the rule of the instruction set, written independently
/// of the table: lists of two- and zero-operand codes, debug 4, others 1.
int expectedOperandCount(int code) {
  const int two[] = {0x1B, 0x32, 0x43, 0x44, 0x45, 0x46, 0x4A, 0x4C, 0x4E, 0x4F};
  for (int c : two) if (c == code) return 2;
  if (code == 0xEF) return 4;
  const int zeroRanges[][2] = {{0x01, 0x03}, {0x07, 0x07}, {0x09, 0x0B}, {0x1C, 0x21}, {0x23, 0x23},
                               {0x26, 0x2B}, {0x30, 0x30}, {0x35, 0x3E}, {0x47, 0x48}, {0x50, 0x52},
                               {0x57, 0x57}, {0x64, 0x64}, {0x70, 0x7B}, {0x81, 0x85}, {0x87, 0x89},
                               {0x90, 0x91}, {0x93, 0x93}, {0x95, 0x97}, {0xA0, 0xB1}, {0xB3, 0xB4},
                               {0xC0, 0xC1}, {0xC4, 0xC7}, {0xD0, 0xD7}, {0xF3, 0xF3}};
  for (const auto& r : zeroRanges) if (code >= r[0] && code <= r[1]) return 0;
  return 1;
}

TEST(OpcodeTable, OperandCountsAndNames) {
  int assigned = 0;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const OpcodeInfo& info = opcodeInfo(static_cast<uint8_t>(code));
    ASSERT_NE(info.name, nullptr);
    // A negative count marks an unassigned code. Its name is then the code itself in two hex
    // digits, such as `0xFF` for 255.
    if (info.operandCount < 0) {
      char name[8];
      std::snprintf(name, sizeof name, "0x%02X", code);
      EXPECT_STREQ(info.name, name);
      continue;
    }
    ++assigned;
    EXPECT_EQ(info.operandCount, expectedOperandCount(code));
  }
  // The loop skips the operand check for unassigned codes, so this total is what notices an
  // assigned code turning into an unassigned one.
  EXPECT_EQ(assigned, 174);
  EXPECT_STREQ(opcodeInfo(0xA0).name, "add");
  EXPECT_STREQ(opcodeInfo(0x70).name, "convert_s");
  EXPECT_STREQ(opcodeInfo(0xF3).name, "timestamp");
  EXPECT_EQ(opcodeInfo(0x00).operandCount, -1);
  EXPECT_EQ(opcodeInfo(0x4B).operandCount, -1);
}

TEST(ReadInstruction, DebugAndLookupSwitchOperands) {
  // The operands are a byte, a varint, a byte and a varint: 0x85, 0x01 gives 5 + 128 = 133, and
  // the 9 behind the second single byte lands in `operand2`. The trailing `OP_nop` shows that the
  // pointer stops right behind the instruction.
  const uint8_t debug[] = {OP_debug, 0x01, 0x85, 0x01, 0x02, 0x09, OP_nop};
  const uint8_t* p = debug;
  InstructionOperands ops;
  ASSERT_TRUE(readInstruction(p, debug + sizeof debug, &ops));
  EXPECT_EQ(p, debug + 6);
  EXPECT_EQ(ops.byteAfterOpcode, 0x01);
  EXPECT_EQ(ops.operand1, 133u);
  EXPECT_EQ(ops.operand2, 9u);

  // The three bytes after the opcode are a signed little-endian offset, 0xFFFFFE or -2. The
  // pointer stops behind the case count, at `sw + 5`; the nine bytes of the three case offsets are
  // left for the caller.
  const uint8_t sw[] = {OP_lookupswitch, 0xFE, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  p = sw;
  ASSERT_TRUE(readInstruction(p, sw + sizeof sw, &ops));
  EXPECT_EQ(p, sw + 5);
  EXPECT_EQ(ops.branchOffset, -2);
  EXPECT_EQ(ops.operand2, 2u);

  // The varint announces another byte that is not there, so the read fails, yet the pointer has
  // still moved to the end.
  const uint8_t cut[] = {OP_getlocal, 0x80};
  p = cut;
  EXPECT_FALSE(readInstruction(p, cut + sizeof cut, &ops));
  EXPECT_EQ(p, cut + 2);
}

// ---- instruction lines -------------------------------------------------------

/// A small pool: constants by index, names written as "mn#i", "f#i", "C#i".
class FakePool : public PoolPrintView {
 public:
  uint32_t intCount() const override { return 3; }
  int32_t intAt(uint32_t i) const override { return -static_cast<int32_t>(i) * 100; }
  uint32_t uintCount() const override { return 2; }
  uint32_t uintAt(uint32_t) const override { return 4000000000u; }
  // Index 0 is refused for doubles even though it lies within this count, so 1 is the one usable
  // index here. Multinames behave the same, while class 0 is valid.
  uint32_t doubleCount() const override { return 2; }
  double doubleAt(uint32_t) const override { return 0.1; }
  uint32_t floatCount() const override { return 2; }
  float floatAt(uint32_t) const override { return 0.5f; }
  uint32_t stringCount() const override { return 0; }
  const String* stringAt(uint32_t) const override { return nullptr; }
  uint32_t namespaceCount() const override { return 0; }
  const Namespace* namespaceAt(uint32_t) const override { return nullptr; }
  uint32_t multinameCount() const override { return 5; }
  void writeMultiname(TextWriter& w, uint32_t i) const override { w.write("mn#").writeUint32(i); }
  uint32_t methodCount() const override { return 3; }
  bool writeMethodName(TextWriter& w, uint32_t i) const override {
    // Returning false with nothing written is how a method without a name is reported; the line
    // then shows `null` in that place.
    if (i == 2) return false;
    w.write("f#").writeUint32(i);
    return true;
  }
  uint32_t classCount() const override { return 1; }
  void writeClass(TextWriter& w, uint32_t i) const override { w.write("C#").writeUint32(i); }
};

struct LineCase {
  const char* label;
  std::vector<uint8_t> code;
  // Address of the opcode. `jump` and `iftrue` count from the end of their four bytes: 10 + 4 + 5
  // = 19, and 20 + 4 - 16 = 8. `lookupswitch` counts from its own start instead: at 4, the default
  // 16 gives 20, and the cases 5 and 10 give 9 and 14.
  uint32_t offset;
  const char* text;
};

class PrintInstructionTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(PrintInstructionTest, Line) {
  const LineCase& c = GetParam();
  StringSink sink;
  TextWriter w(&sink);
  FakePool pool;
  // The end pointer is the end of the case's own bytes, so a cut case runs out in mid-operand and
  // prints `invalid`. A case count of 3 announces four targets; `LookupSwitchCut` holds one whole
  // target and one stray byte, so its line stops after `5 invalid`.
  printInstruction(w, c.code.data(), c.code.data() + c.code.size(), c.code[0], c.offset, pool);
  EXPECT_EQ(sink.out, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PrintInstructionTest,
    ::testing::Values(
        LineCase{"NoOperands", {OP_add}, 0, "add"},
        LineCase{"Unassigned", {0xFF}, 0, "0xFF"},
        LineCase{"PushstringIndexZero", {OP_pushstring, 0x00}, 0, "pushstring invalid string index=0"},
        LineCase{"DebugfileBeyondTable", {OP_debugfile, 0x07}, 0, "debugfile invalid string index=7"},
        LineCase{"JumpForward", {OP_jump, 0x05, 0x00, 0x00}, 10, "jump 19"},
        LineCase{"IftrueBackward", {OP_iftrue, 0xF0, 0xFF, 0xFF}, 20, "iftrue 8"},
        LineCase{"LookupSwitch",
                 {OP_lookupswitch, 0x10, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x0A, 0x00, 0x00},
                 4, "lookupswitch default:20 maxcase:1 9 14"},
        LineCase{"LookupSwitchCut", {OP_lookupswitch, 0x10, 0x00, 0x00, 0x03, 0x05, 0x00, 0x00, 0x0A}, 0,
                 "lookupswitch default:16 maxcase:3 5 invalid"},
        LineCase{"PushbyteSigned", {OP_pushbyte, 0xFE}, 0, "pushbyte -2"},
        LineCase{"Pushint", {OP_pushint, 0x02}, 0, "pushint -200"},
        LineCase{"PushintInvalid", {OP_pushint, 0x03}, 0, "pushint invalid index=3"},
        LineCase{"Pushuint", {OP_pushuint, 0x01}, 0, "pushuint 4000000000"},
        LineCase{"PushdoubleInvalid", {OP_pushdouble, 0x00}, 0, "pushdouble invalid_index=0"},
        LineCase{"Pushdouble", {OP_pushdouble, 0x01}, 0, "pushdouble 0.1"},
        LineCase{"Pushfloat", {OP_pushfloat, 0x01}, 0, "pushfloat 0.5"},
        LineCase{"PushfloatInvalid", {OP_pushfloat, 0x02}, 0, "pushfloat invalid_index=2"},
        LineCase{"PushnamespaceInvalid", {OP_pushnamespace, 0x01}, 0, "pushnamespace invalid index=1"},
        LineCase{"Getproperty", {OP_getproperty, 0x04}, 0, "getproperty mn#4"},
        LineCase{"GetpropertyZero", {OP_getproperty, 0x00}, 0, "getproperty invalid multiname index 0"},
        LineCase{"CoerceBeyond", {OP_coerce, 0x05}, 0, "coerce invalid multiname index 5"},
        LineCase{"Callproperty", {OP_callproperty, 0x03, 0x02}, 0, "callproperty mn#3 2"},
        LineCase{"Callpropvoid", {OP_callpropvoid, 0x00, 0x01}, 0, "callpropvoid invalid multiname index 0 1"},
        LineCase{"Newfunction", {OP_newfunction, 0x01}, 0, "newfunction method_id=1 f#1"},
        LineCase{"NewfunctionNoName", {OP_newfunction, 0x02}, 0, "newfunction method_id=2 null"},
        LineCase{"NewfunctionInvalid", {OP_newfunction, 0x09}, 0, "newfunction invalid method_id=9"},
        LineCase{"Callstatic", {OP_callstatic, 0x01, 0x03}, 0, "callstatic method_id=1 argc=3 f#1"},
        LineCase{"CallstaticInvalid", {OP_callstatic, 0x05, 0x00}, 0, "callstatic invalid method_id=5 argc=0"},
        LineCase{"Newclass", {OP_newclass, 0x00}, 0, "newclass C#0"},
        LineCase{"NewclassInvalid", {OP_newclass, 0x01}, 0, "newclass"},
        LineCase{"GetlocalVarint", {OP_getlocal, 0xAC, 0x02}, 0, "getlocal 300"},
        LineCase{"Hasnext2", {OP_hasnext2, 0x04, 0x05}, 0, "hasnext2 4 5"},
        LineCase{"Constructprop", {OP_constructprop, 0x02, 0x01}, 0, "constructprop 2 1"},
        LineCase{"Debug", {OP_debug, 0x01, 0x05, 0x00, 0x07}, 0, "debug"},
        LineCase{"CutOperand", {OP_pushstring}, 0, "pushstring invalid"},
        LineCase{"CutVarint", {OP_getlex, 0x80}, 0, "getlex invalid"},
        LineCase{"CutBranch", {OP_jump, 0x01, 0x00}, 0, "jump invalid"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

// ---- XML names -----------------------------------------------------------------

struct NameFixture {
  char16_t unit;
  bool starts;
  bool continues;
};

const NameFixture kNameFixtures[] = {
#include "XmlNameFixtures.inc"
};

TEST(XmlName, MatchesExpatPerUnit) {
  for (const NameFixture& f : kNameFixtures) {
    SCOPED_TRACE(static_cast<int>(f.unit));
    // Alone, the unit must be able to start a name; behind an `a`, which is a valid start, the
    // result depends on whether it can continue one.
    const char16_t alone[] = {f.unit};
    EXPECT_EQ(isXMLNameUnits(alone, 1), f.starts);
    const char16_t after[] = {u'a', f.unit};
    EXPECT_EQ(isXMLNameUnits(after, 2), f.continues);
    // Units below 256 also fit the 8-bit overload, which has to give the same answers as the
    // 16-bit one.
    if (f.unit < 256) {
      const uint8_t narrow[] = {'a', static_cast<uint8_t>(f.unit)};
      EXPECT_EQ(isXMLNameUnits(narrow + 1, 1), f.starts);
      EXPECT_EQ(isXMLNameUnits(narrow, 2), f.continues);
    }
  }
}

TEST(XmlName, NCNames) {
  const struct { std::u16string text; bool ok; } rows[] = {
      {u"_a", true}, {u"a-b.c", true}, {u"a:b", false}, {u"1a", false}, {u"", false}, {u"-a", false},
      {u"\u00E9t\u00E9", true}, {u"\u4E2D\u6587", true}, {u"a\u00B7b", true}, {u"\u00B7a", false},
      {u"a b", false}, {u"\xD83D\xDE00", false},
  };
  // The rows separate starting a name from continuing it: `-` and U+00B7 may follow a letter but
  // not lead. A colon, a space, an empty string and a surrogate pair are refused.
  for (const auto& row : rows) {
    EXPECT_EQ(isXMLNameUnits(row.text.data(), row.text.size()), row.ok);
  }
}

}  // namespace
}  // namespace qz
