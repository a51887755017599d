// The variable-length codes of the macroblock layer: the code tables, the
// discriminant bookkeeping that chooses among them, and the symbol readers
// the band drivers call.

#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrMacroblock.h"
#include "image/jpegxr/JxrStream.h"

namespace qz {

namespace {

// Codes are written as strings of '0' and '1', so a table reads as a column
// of codewords; an empty string is a symbol the table lacks.
constexpr JxrVlcCode code(const char* s) {
  // Builds the codeword from the left, one bit per character, and counts the characters. The
  // length has to be kept because leading zeros vanish from the value: "01" and "001" both have
  // bits 1, but lengths 2 and 3.
  JxrVlcCode c{0, 0};
  for (; *s; ++s) {
    c.bits = c.bits << 1 | uint32_t(*s == '1');
    ++c.length;
  }
  return c;
}

// ABS_LEVEL classes: 2, 3, 4-5, 6-9, 10-13, 14-17, escape.
constexpr JxrVlcCode kAbsLevel[2][7] = {
    {code("01"), code("10"), code("11"), code("001"), code("0001"), code("00000"), code("00001")},
    {code("1"), code("01"), code("001"), code("0001"), code("00001"), code("000000"), code("000001")},
};

// FIRST_INDEX symbol 4 next + 2 (magnitude above 1) + (run not 0), next
// being 0 for the last pair, 1 when the next run is 0, 2 otherwise.
constexpr JxrVlcCode kFirstIndex[5][12] = {
    {},
    {code("00010"), code("0010"), code("000001"), code("000000"), code("010"), code("0011"), code("11"), code("00011"),
     code("100"), code("011"), code("101"), code("00001")},
    {},
    {},
    {},
};
// INDEX symbol 2 next + (magnitude above 1).
constexpr JxrVlcCode kIndex[4][6] = {
    {},
    {code("01"), code("0000"), code("10"), code("0001"), code("11"), code("001")},
    {code("0000"), code("0001"), code("01"), code("10"), code("11"), code("001")},
    {code("00000"), code("00001"), code("01"), code("1"), code("0001"), code("001")},
};

// RUN codes by the largest possible run: [maxRun][run].
constexpr JxrVlcCode kRun[15][15] = {
    {},
    {code(""), code("")},
    {code(""), code("1"), code("0")},
    {code(""), code("1"), code("01"), code("00")},
    {code(""), code("1"), code("01"), code("001"), code("000")},
    {code(""), code("1"), code("01"), code("001"), code("0000"), code("00010")},
    {code(""), code("1"), code("01"), code("001"), code("0000"), code("00010"), code("00011")},
    {code(""), code("1"), code("01"), code("0010"), code("0011"), code("00000"), code("00001"), code("000100")},
    {code(""), code("1"), code("01"), code("0010"), code("0011"), code("00000"), code("00001"), code("000100"), code("000101")},
    {code(""), code("1"), code("01"), code("0010"), code("0011"), code("00000"), code("00001"), code("000100"), code("000101"), code("000110")},
    {code(""), code("1"), code("01"), code("0010"), code("0011"), code("00000"), code("00001"), code("000100"), code("000101"), code("000110"), code("000111")},
    {code(""), code("1"), code("01"), code("0010"), code("0011"), code("00000"), code("00001"), code("0001000"), code("0001001"), code("0001010"), code("0001011"), code("0001100")},
    {code(""), code("1"), code("01"), code("0010"), code("0011"), code("00000"), code("00001"), code("0001000"), code("0001001"), code("0001010"), code("0001011"), code("0001100"), code("0001101")},
    {code(""), code("1"), code("01"), code("0010"), code("0011"), code("00000"), code("00001"), code("0001000"), code("0001001"), code("0001010"), code("0001011"), code("0001100"), code("0001101"), code("0001110")},
    {code(""), code("1"), code("01"), code("0010"), code("0011"), code("00000"), code("00001"), code("0001000"), code("0001001"), code("0001010"), code("0001011"), code("0001100"), code("0001101"), code("0001110"), code("0001111")},
};

}  // namespace

// Returns a pointer into a constant table that the caller must not free, and stores its number of
// symbols. On a null return the count is 0, so a loop over it does nothing.
const JxrVlcCode* jxrVlcTable(int kind, int table, int32_t* symbols) {
  *symbols = 0;
  // An unknown kind has a table count of 0, so it is refused here along with any index outside the
  // range.
  if (table < 0 || table >= jxrVlcTableCount(kind)) return nullptr;
  switch (kind) {
    case kJxrCodeAbsLevel: *symbols = 7; return kAbsLevel[table];
    case kJxrCodeFirstIndex: *symbols = 12; return kFirstIndex[table];
    case kJxrCodeIndex: *symbols = 6; return kIndex[table];
    default: return nullptr;
  }
}

// The code for a run depends on how long the run could still be, so both values select it. Run 5
// of at most 5 is "00010", giving bits 2 and length 5, while run 5 of at most 7 is "00000".
JxrVlcCode jxrRunCode(int32_t run, int32_t maxRun) {
  // Runs start at 1, and a run above maxRun has no codeword. The check also keeps both indexes
  // inside the 15 by 15 array; the {0, 0} result has length 0, which no real codeword has.
  if (maxRun < 1 || maxRun > 14 || run < 1 || run > maxRun) return {0, 0};
  return kRun[maxRun][run];
}

// A fixed four-symbol code that does not adapt. No codeword is the start of another, so a reader
// can stop as soon as one matches: symbol 0 takes one bit, and symbol 1 is "110", bits 6 with
// length 3.
JxrVlcCode jxrNearEndIndexCode(int symbol) {
  constexpr JxrVlcCode kCodes[4] = {code("0"), code("110"), code("10"), code("111")};
  return symbol >= 0 && symbol < 4 ? kCodes[symbol] : JxrVlcCode{0, 0};
}

// These counts must equal the first dimension of kAbsLevel, kFirstIndex and kIndex. jxrVlcTable()
// uses them as its bounds check, and jxrCountSymbol() uses them to tell whether a neighbouring
// table exists.
int jxrVlcTableCount(int kind) {
  switch (kind) {
    case kJxrCodeAbsLevel: return 2;
    case kJxrCodeFirstIndex: return 5;
    case kJxrCodeIndex: return 4;
    default: return 0;
  }
}

// Keeps a running score of how many bits the next table would have saved on the symbols seen so
// far. It only updates the two discriminants and leaves the choice of table to others.
void jxrCountSymbol(JxrVlcRecord& record, int kind, int symbol) {
  const int tables = jxrVlcTableCount(kind);
  // Positive when table t + 1 codes the symbol in fewer bits. For ABS_LEVEL with t = 0, symbol 0
  // scores 2 - 1 = +1, symbol 1 scores 2 - 2 = 0, and symbol 2 scores 2 - 3 = -1.
  auto lengthDifference = [&](int t) -> int32_t {
    // The last table has no successor to compare with, so it contributes nothing; for ABS_LEVEL
    // that is t = 1.
    if (t < 0 || t + 1 >= tables) return 0;
    int32_t n = 0;
    const JxrVlcCode* a = jxrVlcTable(kind, t, &n);
    // Overwriting n is harmless, because tables of one kind share the same symbol count.
    const JxrVlcCode* b = jxrVlcTable(kind, t + 1, &n);
    // A symbol that either table lacks must not move the score, as its length of 0 would look like
    // a large saving.
    if (symbol < 0 || symbol >= n || a[symbol].length == 0 || b[symbol].length == 0) return 0;
    return a[symbol].length - b[symbol].length;
  };
  // The two discriminants follow separate table pairs, and both are updated for the same symbol.
  record.discriminant += lengthDifference(record.deltaTable);
  record.discriminant2 += lengthDifference(record.deltaTable2);
}

int32_t JxrSymbolCodes::decodeAbsLevel(JxrBitReader&, JxrAdaptiveState&, int, int, int32_t* level) {
  *level = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeRun(JxrBitReader&, int32_t, int32_t* run) {
  *run = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeBlockRunLevel(JxrBitReader&, JxrAdaptiveState&, int, int, int32_t, JxrDecodedRunLevel*,
                                            int32_t* count) {
  *count = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeDcYuv(JxrBitReader&, JxrAdaptiveState&, uint32_t* mask) {
  *mask = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeLowpassPattern(JxrBitReader&, JxrAdaptiveState&, uint32_t, uint32_t* pattern) {
  *pattern = 0;
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeHighpassPattern(JxrBitReader&, JxrAdaptiveState&, uint32_t, uint32_t,
                                              uint32_t differences[16]) {
  for (int i = 0; i < 16; ++i) differences[i] = 0;
  return kJxrMalformed;
}

}  // namespace qz
