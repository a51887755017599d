// The variable-length codes of the macroblock layer: the code tables, the
// discriminant bookkeeping that chooses among them, and the symbol readers
// the band drivers call.

#include <algorithm>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/internal/JxrMacroblock.h"

namespace qz {

namespace {

// Codes are written as strings of '0' and '1', so a table reads as a column
// of codewords; an empty string is a symbol the table lacks.
constexpr JxrVlcCode code(const char* s) {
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
// A tile starts in table 1; table 0 suits dense blocks of large levels,
// table 4 blocks of one small level.
constexpr JxrVlcCode kFirstIndex[5][12] = {
    {code("000001"), code("00001"), code("0000001"), code("0000000"), code("010"), code("00100"), code("1"),
     code("00101"), code("0001"), code("00110"), code("011"), code("00111")},
    {code("00010"), code("0010"), code("000001"), code("000000"), code("010"), code("0011"), code("11"), code("00011"),
     code("100"), code("011"), code("101"), code("00001")},
    {code("001"), code("11"), code("0000001"), code("0000000"), code("010"), code("00001"), code("011"),
     code("0000010"), code("101"), code("100"), code("0001"), code("0000011")},
    {code("11"), code("001"), code("00001"), code("0000000"), code("010"), code("00010"), code("011"),
     code("0000001"), code("100"), code("00011"), code("101"), code("000001")},
    {code("1"), code("010"), code("0001"), code("0000001"), code("011"), code("0000010"), code("0010"),
     code("00000000"), code("0011"), code("0000011"), code("00001"), code("00000001")},
};
// INDEX symbol 2 next + (magnitude above 1).
constexpr JxrVlcCode kIndex[4][6] = {
    {code("1"), code("00000"), code("001"), code("00001"), code("01"), code("0001")},
    {code("01"), code("0000"), code("10"), code("0001"), code("11"), code("001")},
    {code("0000"), code("0001"), code("01"), code("10"), code("11"), code("001")},
    {code("00000"), code("00001"), code("01"), code("1"), code("0001"), code("001")},
};

// Coded block patterns: the number of non-empty 2x2 groups (0-4), and per
// group a class of its block pattern: one block, two side by side (0011 or
// 1100), two others, three, four.
constexpr JxrVlcCode kGroupCount[2][5] = {
    {code("1"), code("01"), code("001"), code("0000"), code("0001")},
    {code("1"), code("000"), code("001"), code("010"), code("011")},
};
constexpr JxrVlcCode kBlockClass[2][5] = {
    {code("1"), code("01"), code("001"), code("0000"), code("0001")},
    {code("1"), code("000"), code("001"), code("010"), code("011")},
};

// A group of a colour (YUV444) pattern: the class of its luma blocks and
// whether chroma has blocks there, as one symbol. 0-4 luma alone (one block,
// side by side, two apart, three, four); 5-8 with chroma, luma empty, one
// block, side by side, or two apart or more.
constexpr JxrVlcCode kGroupClass444[2][9] = {
    {code("010"), code("00000"), code("0010"), code("00001"), code("00010"), code("1"), code("011"), code("00011"),
     code("0011")},
    {code("1"), code("001"), code("010"), code("0001"), code("000001"), code("011"), code("00001"), code("0000000"),
     code("0000001")},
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

const JxrVlcCode* jxrVlcTable(int kind, int table, int32_t* symbols) {
  *symbols = 0;
  if (table < 0 || table >= jxrVlcTableCount(kind)) return nullptr;
  switch (kind) {
    case kJxrCodeAbsLevel: *symbols = 7; return kAbsLevel[table];
    case kJxrCodeFirstIndex: *symbols = 12; return kFirstIndex[table];
    case kJxrCodeIndex: *symbols = 6; return kIndex[table];
    case kJxrCodeGroupCount: *symbols = 5; return kGroupCount[table];
    case kJxrCodeBlockClass: *symbols = 5; return kBlockClass[table];
    case kJxrCodeGroupClass444: *symbols = 9; return kGroupClass444[table];
    default: return nullptr;
  }
}

JxrVlcCode jxrRunCode(int32_t run, int32_t maxRun) {
  if (maxRun < 1 || maxRun > 14 || run < 1 || run > maxRun) return {0, 0};
  return kRun[maxRun][run];
}

JxrVlcCode jxrLowpassPatternCode(const JxrAdaptiveState& state, uint32_t pattern) {
  // With neither counter negative the three flags go as plain bits; else
  // the pattern (empty ones frequent) or its complement (full ones
  // frequent) through one short code.
  constexpr JxrVlcCode kCodes[8] = {code("0"),    code("100"),  code("1010"), code("1011"),
                                    code("1100"), code("1101"), code("1110"), code("1111")};
  pattern &= 7;
  const int32_t full = state.lowpassCbpCounters[0], empty = state.lowpassCbpCounters[1];
  if (full >= 0 && empty > 0) return {pattern, 3};
  return full < empty ? kCodes[7 - pattern] : kCodes[pattern];
}

JxrVlcCode jxrTwoGroupLowpassPatternCode(const JxrAdaptiveState& state, uint32_t pattern) {
  // The two-flag form of the three-flag code above: plain bits, or the
  // pattern or its complement through a unary code.
  constexpr JxrVlcCode kCodes[4] = {code("0"), code("10"), code("110"), code("111")};
  pattern &= 3;
  const int32_t full = state.lowpassCbpCounters[0], empty = state.lowpassCbpCounters[1];
  if (full >= 0 && empty > 0) return {pattern, 2};
  return full < empty ? kCodes[3 - pattern] : kCodes[pattern];
}

JxrVlcCode jxrDcYuvCode(int symbol) {
  constexpr JxrVlcCode kCodes[8] = {code("10"),  code("001"),   code("00001"), code("0001"),
                                    code("11"),  code("010"),   code("00000"), code("011")};
  return symbol >= 0 && symbol < 8 ? kCodes[symbol] : JxrVlcCode{0, 0};
}

JxrVlcCode jxrNearEndIndexCode(int symbol) {
  constexpr JxrVlcCode kCodes[4] = {code("0"), code("110"), code("10"), code("111")};
  return symbol >= 0 && symbol < 4 ? kCodes[symbol] : JxrVlcCode{0, 0};
}

int jxrVlcTableCount(int kind) {
  switch (kind) {
    case kJxrCodeAbsLevel: return 2;
    case kJxrCodeFirstIndex: return 5;
    case kJxrCodeIndex: return 4;
    case kJxrCodeGroupCount: return 2;
    case kJxrCodeBlockClass: return 2;
    case kJxrCodeGroupClass444: return 2;
    default: return 0;
  }
}

void jxrCountSymbol(JxrVlcRecord& record, int kind, int symbol) {
  const int tables = jxrVlcTableCount(kind);
  auto lengthDifference = [&](int t) -> int32_t {
    if (t < 0 || t + 1 >= tables) return 0;
    int32_t n = 0;
    const JxrVlcCode* a = jxrVlcTable(kind, t, &n);
    const JxrVlcCode* b = jxrVlcTable(kind, t + 1, &n);
    if (symbol < 0 || symbol >= n || a[symbol].length == 0 || b[symbol].length == 0) return 0;
    return a[symbol].length - b[symbol].length;
  };
  record.discriminant += lengthDifference(record.deltaTable);
  record.discriminant2 += lengthDifference(record.deltaTable2);
}

namespace {

// Reads one symbol of a prefix code: the next bits are matched against every
// codeword at once, and only the matching one's bits are consumed. -1 (with
// nothing consumed) when no codeword matches. The plain form, kept for codes
// without a lookup and as what the lookups must agree with.
int32_t readSymbol(JxrBitReader& r, const JxrVlcCode* codes, int32_t n) {
  int32_t longest = 0;
  for (int32_t i = 0; i < n; ++i) longest = codes[i].length > longest ? codes[i].length : longest;
  if (longest == 0 || longest > 24) return -1;
  const uint32_t next = r.peekBits(int(longest));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t length = codes[i].length;
    if (length > 0 && next >> (longest - length) == codes[i].bits) {
      r.skipBits(int(length));
      return i;
    }
  }
  return -1;
}

// NOTE: the decoding tables below are built once from the code tables, so a
// table added or changed above needs nothing here. The next `width` bits
// (width: the longest codeword) index an entry holding the symbol and its
// length; that replaces readSymbol's search over every codeword, which was
// the largest single cost of a decode. A code whose longest word exceeds
// kMaxLookupWidth, or a kind larger than the arrays, keeps the search.
constexpr int32_t kMaxLookupWidth = 10;
constexpr int kMaxLookupTables = 8;
constexpr int32_t kMaxLookupSymbols = 16;

class PrefixLookup {
 public:
  /// False when the code does not fit a table (the caller then searches).
  bool build(const JxrVlcCode* codes, int32_t n) {
    width_ = 0;
    for (int32_t i = 0; i < n; ++i) width_ = codes[i].length > width_ ? codes[i].length : width_;
    if (width_ > kMaxLookupWidth || n > 255) return false;
    std::fill(entries_, entries_ + (size_t(1) << width_), uint16_t(0));
    // The first matching symbol wins, as in readSymbol.
    for (int32_t i = n - 1; i >= 0; --i) {
      const int32_t length = codes[i].length;
      if (length <= 0) continue;
      const uint32_t first = codes[i].bits << (width_ - length);
      for (uint32_t k = 0; k < (1u << (width_ - length)); ++k) entries_[first + k] = uint16_t(i << 8 | length);
    }
    return true;
  }

  int32_t read(JxrBitReader& r) const {
    if (width_ == 0) return -1;
    const uint32_t e = entries_[r.peekBits(int(width_))];
    if (e == 0) return -1;
    r.skipBits(int(e & 0xFF));
    return int32_t(e >> 8);
  }

 private:
  int32_t width_ = 0;
  // In place rather than behind a pointer: one load less on the path from
  // the peeked bits to the symbol.
  uint16_t entries_[size_t(1) << kMaxLookupWidth];  ///< symbol << 8 | length; 0 where no codeword matches.
};

// One table of an adaptive kind, with what a symbol read through it adds to
// a discriminant (jxrCountSymbol's length differences, read off once).
struct AdaptiveLookup {
  PrefixLookup code;
  int32_t lengthDifference[kMaxLookupSymbols];  ///< This table's length minus the next one's.
};

struct AdaptiveLookups {
  bool usable[kJxrCodeKinds];
  int tables[kJxrCodeKinds];
  AdaptiveLookup table[kJxrCodeKinds][kMaxLookupTables];
};

AdaptiveLookups buildAdaptiveLookups() {
  AdaptiveLookups l{};
  for (int kind = 0; kind < kJxrCodeKinds; ++kind) {
    const int tables = jxrVlcTableCount(kind);
    l.tables[kind] = tables;
    l.usable[kind] = tables <= kMaxLookupTables;
    for (int t = 0; t < tables && l.usable[kind]; ++t) {
      int32_t n = 0;
      const JxrVlcCode* codes = jxrVlcTable(kind, t, &n);
      if (!codes || n > kMaxLookupSymbols || !l.table[kind][t].code.build(codes, n)) {
        l.usable[kind] = false;
        break;
      }
      for (int32_t symbol = 0; symbol < n; ++symbol) {
        JxrVlcRecord probe{0, 0, 0, t, -1};
        jxrCountSymbol(probe, kind, symbol);
        l.table[kind][t].lengthDifference[symbol] = probe.discriminant;
      }
    }
  }
  return l;
}

// Built when the program starts, from the constant tables above: the
// readers then pay no guard for a first use.
const AdaptiveLookups kAdaptiveLookups = buildAdaptiveLookups();

const AdaptiveLookups& adaptiveLookups() { return kAdaptiveLookups; }

// The fixed codes read in every block: RUN by its largest run, and the
// near-end INDEX.
struct FixedLookups {
  bool runUsable[15];
  PrefixLookup run[15];
  bool nearEndUsable;
  PrefixLookup nearEnd;
};

FixedLookups buildFixedLookups() {
  FixedLookups l{};
  for (int32_t maxRun = 2; maxRun <= 14; ++maxRun) {
    JxrVlcCode codes[14];
    for (int32_t r = 1; r <= maxRun; ++r) codes[r - 1] = jxrRunCode(r, maxRun);
    l.runUsable[maxRun] = l.run[maxRun].build(codes, maxRun);
  }
  JxrVlcCode codes[4];
  for (int k = 0; k < 4; ++k) codes[k] = jxrNearEndIndexCode(k);
  l.nearEndUsable = l.nearEnd.build(codes, 4);
  return l;
}

const FixedLookups kFixedLookups = buildFixedLookups();

const FixedLookups& fixedLookups() { return kFixedLookups; }

// A symbol of `kind` with the table of record `record`, counted in its
// discriminants. Inlined: the run-level loop below reads most of a file's
// symbols through it.
[[gnu::always_inline]] inline int32_t readAdaptive(JxrBitReader& r, JxrAdaptiveState& s, int record, int kind, int32_t* symbol) {
  JxrVlcRecord& v = s.vlc[record];
  const AdaptiveLookups& l = adaptiveLookups();
  if (kind >= 0 && kind < kJxrCodeKinds && l.usable[kind]) {
    const int tables = l.tables[kind];
    if (v.table < 0 || v.table >= tables) return kJxrMalformed;
    *symbol = l.table[kind][v.table].code.read(r);
    if (*symbol < 0) return kJxrMalformed;
    if (v.deltaTable >= 0 && v.deltaTable < tables)
      v.discriminant += l.table[kind][v.deltaTable].lengthDifference[*symbol];
    if (v.deltaTable2 >= 0 && v.deltaTable2 < tables)
      v.discriminant2 += l.table[kind][v.deltaTable2].lengthDifference[*symbol];
    return 0;
  }
  int32_t n = 0;
  const JxrVlcCode* table = jxrVlcTable(kind, v.table, &n);
  if (table == nullptr) return kJxrMalformed;
  *symbol = readSymbol(r, table, n);
  if (*symbol < 0) return kJxrMalformed;
  jxrCountSymbol(v, kind, *symbol);
  return 0;
}

// RUN of at most maxRun zeros (1-14), without the count check.
[[gnu::always_inline]] inline int32_t readRun(JxrBitReader& reader, int32_t maxRun, int32_t* run) {
  if (maxRun == 1) {
    *run = 1;
    return 0;
  }
  const FixedLookups& lookups = fixedLookups();
  int32_t symbol = -1;
  if (lookups.runUsable[maxRun]) {
    symbol = lookups.run[maxRun].read(reader);
  } else {
    JxrVlcCode codes[14];
    for (int32_t r = 1; r <= maxRun; ++r) codes[r - 1] = jxrRunCode(r, maxRun);
    symbol = readSymbol(reader, codes, maxRun);
  }
  if (symbol < 0) return kJxrMalformed;
  *run = symbol + 1;
  return 0;
}

// ABS_LEVEL with the table of `record` (0-19); escapes out of line.
int32_t readEscapedLevel(JxrBitReader& reader, int32_t* level);

[[gnu::always_inline]] inline int32_t readAbsLevel(JxrBitReader& reader, JxrAdaptiveState& state, int record,
                                                   int32_t* level) {
  static constexpr int32_t kBase[6] = {2, 3, 4, 6, 10, 14};
  static constexpr int kExtra[6] = {0, 0, 1, 2, 2, 2};
  int32_t index = 0;
  if (const int32_t rc = readAdaptive(reader, state, record, kJxrCodeAbsLevel, &index); rc != 0) return rc;
  if (index < 6) {
    *level = kBase[index] + int32_t(reader.readBits(kExtra[index]));
    return 0;
  }
  return readEscapedLevel(reader, level);
}

int32_t readEscapedLevel(JxrBitReader& reader, int32_t* level) {
  // The number of further bits, itself escaped twice.
  uint32_t f = reader.readBits(4) + 4;
  if (f == 19) {
    f += reader.readBits(2);
    if (f == 22) f += reader.readBits(3);
  }
  if (f > 29) return kJxrMalformed;
  *level = int32_t(2 + (1u << f) + reader.readBits(int(f)));
  return 0;
}

struct RunLevelRecords {
  int first, index[2];
};
constexpr RunLevelRecords kRunLevelRecords[2][2] = {{{2, {7, 8}}, {9, {10, 11}}}, {{16, {14, 15}}, {17, {18, 19}}}};

}  // namespace

int32_t JxrSymbolCodes::decodeAbsLevel(JxrBitReader& reader, JxrAdaptiveState& state, int record, int32_t* level) {
  *level = 0;
  if (record < 0 || record >= 20) return kJxrMalformed;
  return readAbsLevel(reader, state, record, level);
}

int32_t JxrSymbolCodes::decodeRun(JxrBitReader& reader, int32_t maxRun, int32_t* run) {
  *run = 0;
  if (maxRun < 1 || maxRun > 14) return kJxrMalformed;
  return readRun(reader, maxRun, run);
}

int32_t JxrSymbolCodes::decodeBlockRunLevel(JxrBitReader& reader, JxrAdaptiveState& state, int band, int chroma,
                                            int32_t positions, JxrDecodedRunLevel pairs[16], int32_t* count) {
  *count = 0;
  if (positions < 1 || positions > 15 || chroma < 0 || chroma > 1) return kJxrMalformed;
  const RunLevelRecords& records = kRunLevelRecords[band == kJxrBandHighpass ? 1 : 0][chroma];
  const int absBase = band == kJxrBandHighpass ? 5 : 3;
  int32_t location = -1;
  int contiguous = 0;
  int next = 0;
  for (int32_t i = 0; i < 16; ++i) {
    int32_t run = 0, symbol = 0;
    int big = 0;
    if (i == 0) {
      if (const int32_t rc = readAdaptive(reader, state, records.first, kJxrCodeFirstIndex, &symbol); rc != 0) {
        return rc;
      }
      next = symbol >> 2;
      big = symbol >> 1 & 1;
      contiguous = (symbol & 1) == 0 && next == 1 ? 1 : 0;
      if (next > 2) return kJxrMalformed;
    } else {
      if (next == 2) {
        // A pair may follow with a run only where two places are left.
        if (location > positions - 3) return kJxrMalformed;
        if (const int32_t rc = readRun(reader, positions - 2 - location, &run); rc != 0) return rc;
      }
      location += run + 1;
      if (location >= positions) return kJxrMalformed;
      if (location == positions - 1) {
        symbol = int32_t(reader.readBit());  // the last place: only the magnitude class is left
      } else if (location == positions - 2) {
        if (const FixedLookups& lookups = fixedLookups(); lookups.nearEndUsable) {
          symbol = lookups.nearEnd.read(reader);
        } else {
          JxrVlcCode codes[4];
          for (int k = 0; k < 4; ++k) codes[k] = jxrNearEndIndexCode(k);
          symbol = readSymbol(reader, codes, 4);
        }
        if (symbol < 0) return kJxrMalformed;
      } else if (const int32_t rc =
                     readAdaptive(reader, state, records.index[contiguous], kJxrCodeIndex, &symbol);
                 rc != 0) {
        return rc;
      }
      next = symbol >> 1;
      big = symbol & 1;
      contiguous &= next == 1 ? 1 : 0;
    }
    const bool negative = reader.readBit() != 0;
    int32_t level = 1;
    if (big) {
      if (const int32_t rc = readAbsLevel(reader, state, absBase + contiguous, &level); rc != 0) return rc;
    }
    if (i == 0) {
      if (symbol & 1) {
        if (const int32_t rc = readRun(reader, positions - 1, &run); rc != 0) return rc;
      }
      location = run;
      if (location >= positions) return kJxrMalformed;
    }
    pairs[i] = {run, negative ? -level : level};
    *count = i + 1;
    if (next == 0) return 0;
    if (location >= positions - 1) return kJxrMalformed;  // a pair announced past the block's end
  }
  return kJxrMalformed;
}

int32_t JxrSymbolCodes::decodeDcYuv(JxrBitReader& reader, JxrAdaptiveState&, uint32_t* mask) {
  *mask = 0;
  JxrVlcCode codes[8];
  for (int k = 0; k < 8; ++k) codes[k] = jxrDcYuvCode(k);
  const int32_t symbol = readSymbol(reader, codes, 8);
  if (symbol < 0) return kJxrMalformed;
  *mask = uint32_t(symbol);
  return 0;
}

int32_t JxrSymbolCodes::decodeLowpassPattern(JxrBitReader& reader, JxrAdaptiveState& state, uint32_t internalFormat,
                                              uint32_t* pattern) {
  *pattern = 0;
  if (internalFormat == 1 || internalFormat == 2) return decodeTwoGroupLowpassPattern(reader, state, pattern);
  if (internalFormat != 3) return kJxrMalformed;
  const int32_t full = state.lowpassCbpCounters[0], empty = state.lowpassCbpCounters[1];
  if (full >= 0 && empty > 0) {
    *pattern = reader.readBits(3);
    return 0;
  }
  JxrVlcCode codes[8];
  for (uint32_t p = 0; p < 8; ++p) codes[p] = jxrLowpassPatternCode(state, p);
  const int32_t symbol = readSymbol(reader, codes, 8);
  if (symbol < 0) return kJxrMalformed;
  *pattern = uint32_t(symbol);
  return 0;
}

namespace {

// Two of four places: 00, 01 {0, 1}, {0, 2}; 1xx {1, 2}, {0, 3}, {1, 3}, {2, 3}.
uint32_t readPairOfFour(JxrBitReader& r) {
  static constexpr uint32_t kPairs[6] = {0x3, 0x5, 0x6, 0x9, 0xA, 0xC};
  const uint32_t first = r.readBits(2);
  return first < 2 ? kPairs[first] : kPairs[2 + ((first & 1) << 1 | r.readBit())];
}

// The non-empty 2x2 groups of a pattern: their number (record 12), then which.
int32_t readGroupSet(JxrBitReader& r, JxrAdaptiveState& s, uint32_t* groups) {
  int32_t count = 0;
  if (const int32_t rc = readAdaptive(r, s, 12, kJxrCodeGroupCount, &count); rc != 0) return rc;
  switch (count) {
    case 0: *groups = 0; break;
    case 1: *groups = 1u << r.readBits(2); break;
    case 2: *groups = readPairOfFour(r); break;
    case 3: *groups = 15u & ~(1u << r.readBits(2)); break;
    default: *groups = 15; break;
  }
  return 0;
}

// A chroma component's 4-bit block pattern within a colour group (fixed
// code): one block 1 + which; two 01 + the pair; three 000 + 2 bits (3 for
// block 3 missing ... 0 for block 0); four 001.
uint32_t readChromaBlocks444(JxrBitReader& r) {
  if (r.readBit()) return 1u << r.readBits(2);
  if (r.readBit()) return readPairOfFour(r);
  if (r.readBit()) return 15;
  return 15u & ~(1u << r.readBits(2));
}

// One group of a colour pattern up to its chroma blocks: its class symbol
// (record 13), which chroma components have blocks (1 U, 01 V, 00 both; bit
// 0 U, bit 1 V), for luma of two apart or more with chroma 1 two apart, 01
// three, 00 four, and the luma blocks as in a single pattern.
int32_t readColourGroup(JxrBitReader& r, JxrAdaptiveState& s, uint32_t* y, uint32_t* chroma) {
  static constexpr uint32_t kTwoApart[4] = {5, 6, 9, 10};
  int32_t symbol = 0;
  if (const int32_t rc = readAdaptive(r, s, 13, kJxrCodeGroupClass444, &symbol); rc != 0) return rc;
  // Luma class: 0 empty, 1 one block, 2 side by side, 3 two apart, 4 three, 5 four.
  int luma = symbol < 5 ? symbol + 1 : symbol - 5;
  *chroma = 0;
  if (symbol >= 5) {
    *chroma = r.readBit() ? 1 : r.readBit() ? 2 : 3;
    if (luma == 3 && !r.readBit()) luma = r.readBit() ? 4 : 5;
  }
  switch (luma) {
    case 1: *y = 1u << r.readBits(2); break;
    case 2: *y = r.readBit() ? 12 : 3; break;
    case 3: *y = kTwoApart[r.readBits(2)]; break;
    case 4: *y = 15u & ~(8u >> r.readBits(2)); break;
    case 5: *y = 15; break;
    default: *y = 0; break;
  }
  return 0;
}

// The YUV444 joint pattern: the groups non-empty in any of Y, U, V, then per
// group its head (above) and the U and V blocks.
int32_t decodeHighpassPattern444(JxrBitReader& r, JxrAdaptiveState& s, uint32_t differences[16]) {
  uint32_t groups = 0;
  if (const int32_t rc = readGroupSet(r, s, &groups); rc != 0) return rc;
  for (int g = 0; g < 4; ++g) {
    if (!(groups >> g & 1)) continue;
    uint32_t y = 0, chroma = 0;
    if (const int32_t rc = readColourGroup(r, s, &y, &chroma); rc != 0) return rc;
    const uint32_t u = chroma & 1 ? readChromaBlocks444(r) : 0;
    const uint32_t v = chroma & 2 ? readChromaBlocks444(r) : 0;
    differences[0] |= y << (4 * g);
    differences[1] |= u << (4 * g);
    differences[2] |= v << (4 * g);
  }
  return 0;
}

// The YUV420 and YUV422 joint pattern: as YUV444's, each group with the
// chroma blocks under it, one per component in YUV420 (block g, its flag
// says all) and two in YUV422 (the group's column in its two rows, 1 the
// upper, 01 the lower, 00 both).
int32_t decodeSubsampledHighpassPattern(JxrBitReader& r, JxrAdaptiveState& s, uint32_t format,
                                        uint32_t differences[16]) {
  uint32_t groups = 0;
  if (const int32_t rc = readGroupSet(r, s, &groups); rc != 0) return rc;
  for (int g = 0; g < 4; ++g) {
    if (!(groups >> g & 1)) continue;
    uint32_t y = 0, chroma = 0;
    if (const int32_t rc = readColourGroup(r, s, &y, &chroma); rc != 0) return rc;
    differences[0] |= y << (4 * g);
    for (int c = 1; c < 3; ++c) {
      if (!(chroma >> (c - 1) & 1)) continue;
      if (format == 1) {
        differences[c] |= 1u << g;
        continue;
      }
      const uint32_t blocks = r.readBit() ? 1 : r.readBit() ? 2 : 3;
      const int first = 4 * (g >> 1) + (g & 1);
      differences[c] |= (blocks & 1) << first | (blocks >> 1) << (first + 2);
    }
  }
  return 0;
}

}  // namespace

int32_t JxrSymbolCodes::decodeTwoGroupLowpassPattern(JxrBitReader& reader, JxrAdaptiveState& state,
                                                      uint32_t* pattern) {
  JxrVlcCode codes[4];
  for (uint32_t p = 0; p < 4; ++p) codes[p] = jxrTwoGroupLowpassPatternCode(state, p);
  const int32_t symbol = readSymbol(reader, codes, 4);
  if (symbol < 0) return kJxrMalformed;
  *pattern = uint32_t(symbol);
  return 0;
}

int32_t JxrSymbolCodes::decodePatternCode(JxrBitReader& reader, JxrAdaptiveState& state, uint32_t* pattern) {
  *pattern = 0;
  uint32_t groups = 0;
  if (const int32_t rc = readGroupSet(reader, state, &groups); rc != 0) return rc;
  for (int g = 0; g < 4; ++g) {
    if (!(groups >> g & 1)) continue;
    int32_t kind = 0;
    if (const int32_t rc = readAdaptive(reader, state, 13, kJxrCodeBlockClass, &kind); rc != 0) return rc;
    static constexpr uint32_t kTwoApart[4] = {5, 6, 9, 10};
    uint32_t blocks = 15;
    switch (kind) {
      case 0: blocks = 1u << reader.readBits(2); break;
      case 1: blocks = reader.readBit() ? 12 : 3; break;
      case 2: blocks = kTwoApart[reader.readBits(2)]; break;
      case 3: blocks = 15u & ~(8u >> reader.readBits(2)); break;
      default: break;
    }
    *pattern |= blocks << (4 * g);
  }
  return 0;
}

namespace {

// YUVK and NCOMPONENT planes code one pattern per component as YONLY does,
// every component through the same two records.
int32_t decodeComponentPatterns(JxrBitReader& reader, JxrAdaptiveState& state, uint32_t components,
                                uint32_t differences[16]) {
  if (components < 1 || components > 16) return kJxrMalformed;
  for (uint32_t c = 0; c < components; ++c) {
    if (const int32_t rc = JxrSymbolCodes::decodePatternCode(reader, state, &differences[c]); rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int32_t JxrSymbolCodes::decodeHighpassPattern(JxrBitReader& reader, JxrAdaptiveState& state, uint32_t internalFormat,
                                              uint32_t components, uint32_t differences[16]) {
  for (int i = 0; i < 16; ++i) differences[i] = 0;
  if (internalFormat == 4 || internalFormat == 6) return decodeComponentPatterns(reader, state, components, differences);
  // One pattern per component for YONLY planes (alpha planes included),
  // one joint pattern for the formats with chroma.
  if (internalFormat == 3 && components == 3) return decodeHighpassPattern444(reader, state, differences);
  if ((internalFormat == 1 || internalFormat == 2) && components == 3) {
    return decodeSubsampledHighpassPattern(reader, state, internalFormat, differences);
  }
  if (internalFormat != 0) return kJxrMalformed;
  if (components < 1 || components > 16) return kJxrMalformed;
  for (uint32_t c = 0; c < components; ++c) {
    if (const int32_t rc = decodePatternCode(reader, state, &differences[c]); rc != 0) return rc;
  }
  return 0;
}

}  // namespace qz
