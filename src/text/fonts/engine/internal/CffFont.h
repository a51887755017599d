#pragma once
// The parsed view of a font's `CFF ` table that the charstring interpreter,
// the hinter and the glyph scaler work from: header, the INDEXes, the Top
// DICT, the CharStrings, and either the Private DICT with its local Subrs
// (name-keyed fonts) or the FDArray and FDSelect (CID-keyed fonts, whose
// Private DICT is loaded per glyph). Glyphs are addressed by index only: the
// charset and Encoding are not read. Every read is bounds-checked by the
// TableReader; format violations fail with kind 7.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineMath.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

/// Operand stack shared by the DICT parser and the charstring interpreter. Entries carry a type tag;
/// readers convert on access.
struct OperandStack {
  enum Tag : int32_t { kFixed = 0, kFraction = 1, kInteger = 2 };
  static constexpr uint32_t kCapacity = 48;

  int32_t values[kCapacity];
  int32_t tags[kCapacity];
  uint32_t count;
  EngineStatus* status;

  void clear() { count = 0; }
  /// False (kind 2) when the stack is full. Inline, as every operand is pushed and read.
  bool push(int32_t value, int32_t tag) {
    if (count >= kCapacity) return full();
    values[count] = value;
    tags[count] = tag;
    ++count;
    return true;
  }
  /// Entry i from the bottom as 16.16; i >= count sets kind 2 and gives 0.
  Fixed fixedAt(uint32_t i) {
    if (i >= count) return shortRead();
    switch (tags[i]) {
      case kInteger: {
        const int64_t v = int64_t(values[i]) * kFixedOne;
        return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : Fixed(v));
      }
      case kFraction:
        return (values[i] + 8192) >> 14;
      default:
        return values[i];
    }
  }
  /// Entry i as 2.30 (DICT values only).
  Fract fractionAt(uint32_t i);
  /// Entry i as an integer; only integer entries are accepted (else kind 2 and 0).
  int32_t integerAt(uint32_t i);
  /// Pops the top entry as 16.16; an empty stack sets kind 2 and gives 0.
  Fixed popFixed();
  /// False, with kind 2 set as for a short read, when fewer than `n` entries are on the stack.
  bool require(uint32_t n);

 private:
  bool full();       // sets kind 2, false
  Fixed shortRead();  // sets kind 2, 0
};

/// A cursor over one charstring, with its bytes mapped from the `CFF ` table while open.
struct CharstringReader {
  TableReader* table;
  EngineStatus* status;
  TableSpan span;
  const uint8_t* start;
  const uint8_t* end;
  const uint8_t* position;
  bool open;

  bool atEnd() const { return position >= end; }
  /// The next byte; reading past the end sets kind 7 and gives 0.
  uint32_t next() { return position < end ? *position++ : ended(); }
  /// Unlocks the bytes; closing a reader that is not open does nothing.
  void close();

 private:
  uint32_t ended();  // sets kind 7, 0
};

struct CffIndex {
  uint32_t count;
  uint32_t offSize;      ///< 1 to 4
  uint32_t offsetArray;  ///< Start of the offset array.
  uint32_t dataBase;     ///< The byte before the first data byte.
  uint32_t end;          ///< First byte after the INDEX.
};

/// Blue and stem-snap arrays hold absolute 16.16 font units after delta decoding.
struct CffBlueArray {
  uint32_t count;
  Fixed values[14];
};

struct CffFont {
  EngineAllocator* allocator;
  EngineStatus* status;
  TableReader* reader;

  bool isCid;

  // Top DICT
  int32_t version, notice, copyright, fullName, familyName, weight;
  int32_t isFixedPitch;
  Fixed italicAngle, underlinePosition, underlineThickness;
  FontMatrix fontMatrix;
  FontMatrix topFontMatrix;  ///< Saved before FD matrices replace it.
  int32_t uniqueId;
  Fixed fontBBox[4];
  Fixed strokeWidth;
  int32_t postScript, baseFontName;
  int32_t registry, ordering, supplement;
  int32_t cidFontVersion, cidFontRevision, cidCount, uidBase;

  // Header
  uint32_t major, minor, headerSize, offSize;

  CffIndex nameIndex, topDictIndex, stringIndex, globalSubrs, fdArray, charStrings;
  int32_t globalBias;

  uint32_t charStringsOffset, fdSelectOffset, fdArrayOffset, privateOffset, privateSize, localSubrsOffset;
  bool hasCharStrings, hasFdSelect, hasFdArray, hasPrivate, hasLocalSubrs;

  int32_t loadedFd;  ///< -1 = none

  CffIndex localSubrs;
  int32_t localBias;

  // Private DICT
  Fixed defaultWidthX, nominalWidthX;
  int32_t fontName;
  int32_t paintType;
  CffBlueArray blueValues, otherBlues, familyBlues, familyOtherBlues, stemSnapH, stemSnapV;
  Fixed blueScale, blueShift, blueFuzz;
  Fixed stdHW, stdVW;  ///< -1 when absent
  int32_t languageGroup;

  uint32_t dataOffset;  ///< Where the CFF data starts inside the reader.
};

/// Parses the table behind `reader`; null with the status set on any failure.
CffFont* openCffFont(EngineAllocator* allocator, EngineStatus* status, TableReader* reader);
void closeCffFont(CffFont* font);

inline uint32_t charStringsCount(const CffFont* font) { return font->charStrings.count; }
inline const FontMatrix& fontMatrix(const CffFont* font) { return font->fontMatrix; }
inline Fixed defaultWidthX(const CffFont* font) { return font->defaultWidthX; }
inline Fixed nominalWidthX(const CffFont* font) { return font->nominalWidthX; }
inline Fixed stdVW(const CffFont* font) { return font->stdVW; }
/// StdHW >= 1 and StdVW > 2 * StdHW.
inline bool isThinHorizontalStem(const CffFont* font) {
  return font->stdHW >= kFixedOne && font->stdVW > 2 * int64_t(font->stdHW);
}
inline int32_t languageGroup(const CffFont* font) { return font->languageGroup; }

/// Each opens `reader` on a charstring; nonzero on failure (also when the status is already set).
int openGlyphCharstring(CffFont* font, uint32_t glyph, CharstringReader* reader);
/// Entry n + global bias of the Global Subrs.
int openGlobalSubr(CffFont* font, int32_t n, CharstringReader* reader);
/// Entry n + local bias of the local Subrs.
int openLocalSubr(CffFont* font, int32_t n, CharstringReader* reader);

/// CID fonts: loads the Private DICT of the glyph's FD when it differs from the loaded one. True when a
/// new FD was loaded without error; a failure leaves no FD loaded and sets the status.
bool selectFdForGlyph(CffFont* font, uint32_t glyph);

/// Subroutine bias for an INDEX of `count` entries: 107, 1131 or 32768.
int32_t subroutineBias(uint32_t count);

/// Parses one real number (operator 30) starting at the nibble bytes; `cursor` moves past it.
/// Exposed for tests. The result is pushed onto `stack` with its tag; false on malformed data (kind 7).
bool parseCffReal(const uint8_t* bytes, uint32_t length, uint32_t* cursor, OperandStack* stack);

}  // namespace qz
