/*
 * Parses a CFF table into a CffFont and opens readers over single charstrings. openCffFont walks
 * the header and the INDEXes, reads the top DICT and, for a font that is not CID-keyed, the
 * Private DICT too. For a CID-keyed font selectFdForGlyph has to run before a glyph's widths, hint
 * values or local subroutines are used, since these fields hold one font dictionary at a time.
 * parseDict writes all kinds of DICT into the same CffFont, so defaults are restored before
 * another dictionary is loaded. Failures go to a shared status word, which callers test between
 * steps.
 */
#include "text/fonts/engine/internal/CffFont.h"

#include <cstring>

#include "text/fonts/engine/Outline.h"

namespace qz {

namespace {

// Failure sites; only the kind byte matters to callers.
enum : uint32_t {
  kLocAlloc = 1,
  kLocVersion,
  kLocNameCount,
  kLocOffSize,
  kLocIndexEntry,
  kLocIndexRange,
  kLocNoCharStrings,
  kLocFdCount,
  kLocNoPrivate,
  kLocDictOperator,
  kLocDictEnd,
  kLocCharstringType,
  kLocLenIv,
  kLocUnsupported,
  kLocCidFontType,
  kLocReal,
  kLocFdSelect,
  kLocCharstringSpan,
  kLocCharstringEnd,
  kLocStackFull,
  kLocStackShort,
  kLocStackType,
  kLocDictSpan,
};

void fail(EngineStatus* status, uint32_t location, uint32_t kind = kEngineBadFontData) {
  setEngineStatus(status, location, kModuleCffData, kind);
}

// Used wherever a 64-bit intermediate goes back to 32 bits, so that large font values clamp
// instead of wrapping.
int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v)); }

}  // namespace

// ---- operand stack ----

bool OperandStack::full() {
  setEngineStatus(status, kLocStackFull, kModuleCffData, kEngineStackError);
  return false;
}

// The zero only lets the caller finish its step; the failure itself is carried by the status word.
Fixed OperandStack::shortRead() {
  setEngineStatus(status, kLocStackShort, kModuleCffData, kEngineStackError);
  return 0;
}

// Converts to 2.30 according to the operand's tag. A 16.16 value of 0.5 is 32768, and times 16384
// it becomes 536870912. The format ends just below 2, so 2.0 clamps to INT32_MAX.
Fract OperandStack::fractionAt(uint32_t i) {
  if (i >= count) {
    setEngineStatus(status, kLocStackShort, kModuleCffData, kEngineStackError);
    return 0;
  }
  switch (tags[i]) {
    case kInteger:
      return saturate(int64_t(values[i]) * kFractOne);
    case kFixed:
      return saturate(int64_t(values[i]) * 16384);
    default:
      return values[i];
  }
}

int32_t OperandStack::integerAt(uint32_t i) {
  if (i >= count) {
    setEngineStatus(status, kLocStackShort, kModuleCffData, kEngineStackError);
    return 0;
  }
  // Offsets, counts and subroutine numbers must be true integers. A real operand is refused even
  // when its value is whole: parseCffReal stores 5.0 as 16.16, not as an integer.
  if (tags[i] != kInteger) {
    setEngineStatus(status, kLocStackType, kModuleCffData, kEngineStackError);
    return 0;
  }
  return values[i];
}

// Only checks the depth and removes nothing, so operators can go on to read their operands by
// index from the bottom.
bool OperandStack::require(uint32_t n) {
  if (count >= n) return true;
  setEngineStatus(status, kLocStackShort, kModuleCffData, kEngineStackError);
  return false;
}

Fixed OperandStack::popFixed() {
  if (count == 0) {
    setEngineStatus(status, kLocStackShort, kModuleCffData, kEngineStackError);
    return 0;
  }
  const Fixed v = fixedAt(count - 1);
  --count;
  return v;
}

// ---- charstring reader ----

uint32_t CharstringReader::ended() {
  // Reading past the end yields zero bytes, so a decoder in the middle of a number completes it
  // and notices the failure at its next status test.
  setEngineStatus(status, kLocCharstringEnd, kModuleCffData, kEngineBadFontData);
  return 0;
}

void CharstringReader::close() {
  // Makes a second close harmless, and also covers empty charstrings and failed opens, which never
  // hold a lock.
  if (!open) return;
  table->unlockSpan(&span);
  open = false;
  start = end = position = nullptr;
}

namespace {

// The reader is wiped before anything can fail, so after an error it counts as closed and close()
// does nothing. On success the bytes stay locked until close().
bool openSpan(CffFont* font, uint32_t offset, uint32_t length, CharstringReader* reader) {
  std::memset(static_cast<void*>(reader), 0, sizeof(*reader));
  reader->table = font->reader;
  reader->status = font->status;
  if (*font->status != 0) return false;
  reader->span.offset = offset;
  reader->span.length = length;
  if (length == 0) {  // an empty charstring maps nothing; it reads as exhausted
    reader->open = false;
    return true;
  }
  font->reader->lockSpan(font->status, &reader->span);
  if (*font->status != 0) return false;
  // The lock can succeed with fewer bytes than asked for. It then has to be undone here, because
  // the reader is not marked open and close() would skip it.
  if (reader->span.pointer == nullptr || reader->span.length < int64_t(length)) {
    if (reader->span.base != nullptr) font->reader->unlockSpan(&reader->span);
    fail(font->status, kLocCharstringSpan);
    return false;
  }
  reader->open = true;
  reader->start = reader->position = reader->span.pointer;
  // The end comes from the requested length, not the span's, so a longer mapping does not let the
  // charstring run into its neighbour.
  reader->end = reader->start + length;
  return true;
}

// Offsets are big-endian and 1 to 4 bytes wide; bytes 01 2C with size 2 give 300.
uint32_t readOffset(CffFont* font, uint32_t at, uint32_t size) {
  uint32_t v = 0;
  for (uint32_t k = 0; k < size; ++k) v = (v << 8) | font->reader->readU8(font->status, at + k);
  return v;
}

// Reads the INDEX at `offset`; its end is checked against the table so entries never reach past it.
void readIndex(CffFont* font, uint32_t offset, CffIndex* index) {
  std::memset(index, 0, sizeof(*index));
  const uint32_t count = font->reader->readU16(font->status, offset);
  if (*font->status != 0) return;
  if (count == 0) {
    // An empty INDEX is only its two-byte count, with no offset size or offsets. The end is still
    // needed, because the next INDEX is found through it.
    index->end = offset + 2;
    return;
  }
  uint32_t offSize = font->reader->readU8(font->status, offset + 2);
  if (offSize < 1 || offSize > 4) {
    fail(font->status, kLocOffSize);
    // Only keeps the arithmetic below within bounds; the status test further down returns before
    // the value is stored.
    offSize = 1;
  }
  const uint64_t arrayStart = uint64_t(offset) + 3;
  // Offsets in an INDEX count from 1, so the base is the byte before the data. With offset 100,
  // count 3 and size 1, the four offsets occupy 103..106 and the base is 106; a last offset of 11
  // puts the end at 117, after 10 data bytes. The 64-bit sums cannot wrap past the length check.
  const uint64_t base = arrayStart + uint64_t(count + 1) * offSize - 1;
  const uint32_t last = readOffset(font, uint32_t(arrayStart + uint64_t(count) * offSize), offSize);
  const uint64_t end = base + last;
  if (*font->status != 0) return;
  if (end > font->reader->length()) {
    fail(font->status, kLocIndexRange);
    return;
  }
  // The fields are filled only after the checks have passed, so an INDEX that failed keeps a count
  // of 0 and has no entries.
  index->count = count;
  index->offSize = offSize;
  index->offsetArray = uint32_t(arrayStart);
  index->dataBase = uint32_t(base);
  index->end = uint32_t(end);
}

// Entry i as [start, start + length); an entry outside the INDEX or out of order sets kind 7 and is empty.
bool indexEntry(CffFont* font, const CffIndex& index, uint32_t i, uint32_t* start, uint32_t* length) {
  *start = *length = 0;
  if (i >= index.count) {
    fail(font->status, kLocIndexEntry);
    return false;
  }
  // The array holds count + 1 offsets, so reading offset i + 1 is in range even for the last
  // entry.
  const uint32_t a = readOffset(font, index.offsetArray + i * index.offSize, index.offSize);
  const uint32_t b = readOffset(font, index.offsetArray + (i + 1) * index.offSize, index.offSize);
  if (*font->status != 0) return false;
  if (a < 1 || b < a || uint64_t(index.dataBase) + b > index.end) {
    fail(font->status, kLocIndexEntry);
    return false;
  }
  *start = index.dataBase + a;
  *length = b - a;
  return true;
}

// A Private DICT lists only the values that differ from the defaults. This must run before each
// new dictionary, or blues, widths and local subroutines of the previous one would show through.
void setPrivateDefaults(CffFont* font) {
  font->defaultWidthX = 0;
  font->nominalWidthX = 0;
  font->paintType = 0;
  std::memset(&font->blueValues, 0, sizeof(CffBlueArray));
  std::memset(&font->otherBlues, 0, sizeof(CffBlueArray));
  std::memset(&font->familyBlues, 0, sizeof(CffBlueArray));
  std::memset(&font->familyOtherBlues, 0, sizeof(CffBlueArray));
  std::memset(&font->stemSnapH, 0, sizeof(CffBlueArray));
  std::memset(&font->stemSnapV, 0, sizeof(CffBlueArray));
  font->blueScale = 0x0A25;  // 0.039625
  font->blueShift = 7 * kFixedOne;
  font->blueFuzz = kFixedOne;
  // -1 remains if the dictionary gives no standard width, so a missing value can be told from
  // zero.
  font->stdHW = -1;
  font->stdVW = -1;
  font->languageGroup = 0;
  font->hasLocalSubrs = false;
  font->localSubrsOffset = 0;
  std::memset(&font->localSubrs, 0, sizeof(CffIndex));
  font->localBias = subroutineBias(0);
}

// Up to `limit` operands from the bottom, delta-decoded into absolute values.
void readDeltaArray(OperandStack* stack, CffBlueArray* out, uint32_t limit) {
  // Operands beyond the limit are dropped. The deltas -15 15 700 12 become -15, 0, 700, 712.
  const uint32_t n = stack->count < limit ? stack->count : limit;
  Fixed sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    sum = saturate(int64_t(sum) + stack->fixedAt(i));
    out->values[i] = sum;
  }
  out->count = n;
}

// Only kTop changes the parsing: the registry operator marks the font as CID-keyed there and
// nowhere else.
enum class DictKind { kTop, kFont, kPrivate };

// Operands come before their operator, so they collect on the stack until an operator byte stores
// them in the font and clears the stack. An empty DICT is valid and leaves the fields as they are.
bool parseDict(CffFont* font, uint32_t start, uint32_t length, DictKind kind, OperandStack* stack) {
  if (length == 0) return true;
  TableSpan span{};
  span.offset = start;
  span.length = length;
  font->reader->lockSpan(font->status, &span);
  if (*font->status != 0) return false;
  if (span.pointer == nullptr || span.length < int64_t(length)) {
    if (span.base != nullptr) font->reader->unlockSpan(&span);
    fail(font->status, kLocDictSpan);
    return false;
  }
  const uint8_t* p = span.pointer;
  uint32_t at = 0;
  EngineStatus* status = font->status;
  stack->clear();
  // Checks that an operand's remaining bytes lie inside the DICT. The callers leave the loop with
  // break rather than return, so that the span is still unlocked at the end.
  auto need = [&](uint32_t n) {
    if (at + n > length) {
      fail(status, kLocDictEnd);
      return false;
    }
    return true;
  };
  while (at < length && *status == 0) {
    const uint32_t b0 = p[at++];
    if (b0 >= 32 && b0 <= 246) {
      stack->push(int32_t(b0) - 139, OperandStack::kInteger);
      continue;
    }
    if (b0 >= 247 && b0 <= 250) {
      if (!need(1)) break;
      stack->push(int32_t(b0 - 247) * 256 + p[at++] + 108, OperandStack::kInteger);
      continue;
    }
    if (b0 >= 251 && b0 <= 254) {
      if (!need(1)) break;
      stack->push(-int32_t(b0 - 251) * 256 - p[at++] - 108, OperandStack::kInteger);
      continue;
    }
    if (b0 == 28) {
      if (!need(2)) break;
      stack->push(int16_t(uint16_t(p[at] << 8 | p[at + 1])), OperandStack::kInteger);
      at += 2;
      continue;
    }
    if (b0 == 29) {
      if (!need(4)) break;
      stack->push(int32_t(uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3]),
                  OperandStack::kInteger);
      at += 4;
      continue;
    }
    if (b0 == 30) {
      parseCffReal(p, length, &at, stack);
      continue;
    }
    // An operator.
    uint32_t op = b0;
    if (b0 == 12) {
      if (!need(1)) break;
      // Escaped operators are moved to 1200 and up, where they cannot collide with a single byte:
      // 12 7 becomes 1207.
      op = 1200 + p[at++];
    }
    switch (op) {
      case 0:
        font->version = stack->integerAt(0);
        break;
      case 1:
        font->notice = stack->integerAt(0);
        break;
      case 2:
        font->fullName = stack->integerAt(0);
        break;
      case 3:
        font->familyName = stack->integerAt(0);
        break;
      case 4:
        font->weight = stack->integerAt(0);
        break;
      case 5:
        for (uint32_t i = 0; i < 4; ++i) font->fontBBox[i] = stack->fixedAt(i);
        break;
      case 6:
        readDeltaArray(stack, &font->blueValues, 14);
        break;
      case 7:
        readDeltaArray(stack, &font->otherBlues, 10);
        break;
      case 8:
        readDeltaArray(stack, &font->familyBlues, 14);
        break;
      case 9:
        readDeltaArray(stack, &font->familyOtherBlues, 10);
        break;
      case 10:
        font->stdHW = stack->fixedAt(0);
        break;
      case 11:
        font->stdVW = stack->fixedAt(0);
        break;
      case 13:
        font->uniqueId = stack->integerAt(0);
        break;
      case 14:
      case 15:
      case 16:
        break;  // XUID, charset, Encoding: glyphs are addressed by index
      case 17:
        font->charStringsOffset = uint32_t(stack->integerAt(0));
        // The flag records that the operator was present, which a zero offset alone could not
        // show; openCffFont refuses a font without it.
        font->hasCharStrings = true;
        break;
      case 18:
        // The size comes first and the offset second.
        font->privateSize = uint32_t(stack->integerAt(0));
        font->privateOffset = uint32_t(stack->integerAt(1));
        font->hasPrivate = true;
        break;
      case 19:
        font->localSubrsOffset = uint32_t(stack->integerAt(0));
        font->hasLocalSubrs = true;
        break;
      case 20:
        font->defaultWidthX = stack->fixedAt(0);
        break;
      case 21:
        font->nominalWidthX = stack->fixedAt(0);
        break;
      case 1200:
        font->copyright = stack->integerAt(0);
        break;
      case 1201:
        font->isFixedPitch = stack->integerAt(0);
        break;
      case 1202:
        font->italicAngle = stack->fixedAt(0);
        break;
      case 1203:
        font->underlinePosition = stack->fixedAt(0);
        break;
      case 1204:
        font->underlineThickness = stack->fixedAt(0);
        break;
      case 1205:
        font->paintType = stack->integerAt(0);
        break;
      case 1206: {
        const int32_t type = stack->integerAt(0);
        if (type != 2 && type != 3) fail(status, kLocCharstringType);
        break;
      }
      case 1207:
        // The matrix is kept in 2.30 because its entries are usually tiny. In 16.16, 0.001 would
        // round to 66/65536, about 0.7 percent too large.
        font->fontMatrix.a = stack->fractionAt(0);
        font->fontMatrix.b = stack->fractionAt(1);
        font->fontMatrix.c = stack->fractionAt(2);
        font->fontMatrix.d = stack->fractionAt(3);
        font->fontMatrix.tx = stack->fractionAt(4);
        font->fontMatrix.ty = stack->fractionAt(5);
        break;
      case 1208:
        font->strokeWidth = stack->fixedAt(0);
        break;
      case 1209: {
        const Fixed v = stack->fixedAt(0);
        // A negative value is ignored, and the earlier one stays in force.
        if (v >= 0) font->blueScale = v;
        break;
      }
      case 1210:
        font->blueShift = stack->fixedAt(0);
        break;
      case 1211:
        font->blueFuzz = stack->fixedAt(0);
        break;
      case 1212:
        readDeltaArray(stack, &font->stemSnapH, 12);
        break;
      case 1213:
        readDeltaArray(stack, &font->stemSnapV, 12);
        break;
      case 1215:
        break;  // obsolete; value consumed
      case 1216:
        if (stack->fixedAt(0) != -kFixedOne) fail(status, kLocLenIv);
        break;
      case 1217:
        font->languageGroup = stack->integerAt(0);
        break;
      case 1220:
      case 1224:
      case 1225:
      case 1226:
      case 1227:
      case 1228:
      case 1229:
      case 1239:
        fail(status, kLocUnsupported);  // synthetic, multiple-master and chameleon fonts
        break;
      case 1221:
        font->postScript = stack->integerAt(0);
        break;
      case 1222:
        font->baseFontName = stack->integerAt(0);
        break;
      case 1223:
        break;  // BaseFontBlend; consumed
      case 1230:
        font->registry = stack->integerAt(0);
        font->ordering = stack->integerAt(1);
        font->supplement = stack->integerAt(2);
        if (kind == DictKind::kTop) font->isCid = true;
        break;
      case 1231:
        font->cidFontVersion = stack->fixedAt(0);
        break;
      case 1232:
        font->cidFontRevision = stack->integerAt(0);
        break;
      case 1233:
        if (stack->integerAt(0) != 0) fail(status, kLocCidFontType);
        break;
      case 1234:
        font->cidCount = stack->integerAt(0);
        break;
      case 1235:
        font->uidBase = stack->integerAt(0);
        break;
      case 1236:
        font->fdArrayOffset = uint32_t(stack->integerAt(0));
        font->hasFdArray = true;
        break;
      case 1237:
        font->fdSelectOffset = uint32_t(stack->integerAt(0));
        font->hasFdSelect = true;
        break;
      case 1238:
        font->fontName = stack->integerAt(0);
        break;
      default:
        // Reserved one-byte operators 22..27, 31 and 255 are invalid; unnamed escapes up to 41 are skipped.
        if (op < 1200 || op > 1241) fail(status, kLocDictOperator);
        break;
    }
    stack->clear();
  }
  // Reached on success and on failure alike, so the lock taken above is matched exactly once.
  font->reader->unlockSpan(&span);
  return *status == 0;
}

// Needs the size and offset that a top or font DICT has stored before. Clearing the flag first
// makes sure that the subroutines read afterwards were named by this dictionary.
bool loadPrivate(CffFont* font, OperandStack* stack) {
  if (!font->hasPrivate) {
    fail(font->status, kLocNoPrivate);
    return false;
  }
  font->hasLocalSubrs = false;
  if (!parseDict(font, font->dataOffset + font->privateOffset, font->privateSize, DictKind::kPrivate, stack)) {
    return false;
  }
  if (font->hasLocalSubrs) {
    // The local subroutine offset counts from the start of the Private DICT, not from the start of
    // the table. The sum is formed in 64 bits and tested before it is narrowed.
    const uint64_t at = uint64_t(font->dataOffset) + font->privateOffset + font->localSubrsOffset;
    if (at > UINT32_MAX) {
      fail(font->status, kLocIndexRange);
      return false;
    }
    readIndex(font, uint32_t(at), &font->localSubrs);
  }
  // Without local subroutines the count is 0, and openSubr then refuses any number.
  font->localBias = subroutineBias(font->localSubrs.count);
  return *font->status == 0;
}

void initStack(OperandStack* stack, EngineStatus* status) {
  stack->count = 0;
  stack->status = status;
}

}  // namespace

// Subroutine numbers are stored shifted down by this bias, so that the shorter signed operand
// forms reach more of them. With 1000 subroutines the bias is 107, and the operand -107 calls
// entry 0.
int32_t subroutineBias(uint32_t count) {
  if (count < 1240) return 107;
  if (count < 33900) return 1131;
  return 32768;
}

// Collects the decimal digits as an integer mantissa and a power of ten, turns these into 32.32,
// then pushes the result in the most precise operand format that can hold it. The cursor moves
// past the bytes consumed, also on failure.
bool parseCffReal(const uint8_t* bytes, uint32_t length, uint32_t* cursor, OperandStack* stack) {
  EngineStatus* status = stack->status;
  uint64_t mantissa = 0;
  int64_t adjust = 0;
  int64_t exponent = 0;
  bool negative = false, point = false, inExponent = false, exponentNegative = false, full = false;
  bool first = true, ended = false;
  uint32_t at = *cursor;
  while (!ended) {
    if (at >= length) break;
    const uint32_t byte = bytes[at++];
    for (int half = 0; half < 2 && !ended; ++half) {
      const uint32_t nibble = half == 0 ? byte >> 4 : byte & 0xF;
      bool bad = false;
      if (nibble <= 9) {
        if (inExponent) {
          // Stops the exponent before another digit could take it past 32 bits.
          if (exponent > 214748363) {
            bad = true;
          } else {
            exponent = exponent * 10 + nibble;
          }
        } else if (!full && mantissa < 214748364) {
          // Each digit after the point lowers the power of ten by one: 0.001 ends as mantissa 1
          // and adjust -3.
          mantissa = mantissa * 10 + nibble;
          if (point) --adjust;
        } else {
          // The first digit that no longer fits rounds the mantissa, and later ones are dropped.
          // Dropped digits before the point still raise the power: 2147483645 becomes 214748365
          // with adjust 1.
          if (!full && nibble >= 5) ++mantissa;
          full = true;
          if (!point) ++adjust;
        }
      } else if (nibble == 0xA) {
        bad = point || inExponent;
        point = true;
      } else if (nibble == 0xB || nibble == 0xC) {
        bad = inExponent;
        inExponent = true;
        exponentNegative = nibble == 0xC;
      } else if (nibble == 0xE) {
        // A minus sign is accepted only as the very first nibble.
        bad = !first;
        negative = true;
      } else if (nibble == 0xF) {
        // Also ends the inner loop, so a padding nibble in the low half is not read.
        ended = true;
      } else {
        bad = true;  // 0xD
      }
      first = false;
      if (bad) {
        *cursor = at;
        fail(status, kLocReal);
        return false;
      }
    }
  }
  *cursor = at;
  if (!ended) {
    fail(status, kLocReal);
    return false;
  }
  int64_t n = (exponentNegative ? -exponent : exponent) + adjust;
  if (n > INT32_MAX || n < INT32_MIN) {
    fail(status, kLocReal);
    return false;
  }
  while (n > 0) {
    if (mantissa > 214748363) {
      fail(status, kLocReal);
      return false;
    }
    mantissa *= 10;
    --n;
  }
  // The mantissa is below 2^31 here, so the shift fits in 64 bits.
  uint64_t v = mantissa << 32;  // 32.32
  if (n < -18) {
    // No precision is lost by this shortcut: v is below 2^63, about 9.2e18, and dividing by 10^19
    // or more gives 0 in any case.
    v = 0;
  } else {
    // Brings n into -5..0 so that it can index kPowers. For n = -7, one division by 100000 leaves
    // -2, and the table supplies the last 100.
    while (n < -5) {
      v /= 100000;
      n += 5;
    }
    static constexpr uint64_t kPowers[6] = {1, 10, 100, 1000, 10000, 100000};
    v /= kPowers[-n];
  }
  const uint64_t integerLimit = negative ? 0x7FFFFFFF0001ull : 0x7FFFFFFF8001ull;
  int64_t magnitude;
  int32_t tag;
  if (v >= integerLimit) {
    // From just under 32768 upwards 16.16 runs out of room, so the value is rounded to a whole
    // number: 40000.6 becomes the integer 40001.
    magnitude = int64_t((v + 0x80000000ull) >> 32);
    tag = OperandStack::kInteger;
  } else if (v < (uint64_t(2) << 32) && (v & 0xFFFF) != 0) {
    // Values below 2 with bits that 16.16 would lose are kept in 2.30. 0.001 is 4294967 in 32.32
    // and becomes 1073742, the same number as in the default matrix; 0.5 loses nothing and stays
    // 16.16.
    magnitude = int64_t((v + 2) >> 2);
    tag = OperandStack::kFraction;
  } else {
    magnitude = int64_t((v + 0x8000) >> 16);
    tag = OperandStack::kFixed;
  }
  // Rounding can carry the magnitude to 2^31, one more than fits, so the result is clamped.
  return stack->push(saturate(negative ? -magnitude : magnitude), tag);
}

// Returns null with the status set on failure, and the partly filled font is released. The font
// keeps the allocator, status and reader pointers, so these must outlive it; closeCffFont releases
// only the font itself.
CffFont* openCffFont(EngineAllocator* allocator, EngineStatus* status, TableReader* reader) {
  if (*status != 0) return nullptr;
  if (reader == nullptr) {
    setEngineStatus(status, kLocAlloc, kModuleCffData, kEngineBadArgument);
    return nullptr;
  }
  auto* font = static_cast<CffFont*>(engineAllocate(allocator, sizeof(CffFont)));
  if (font == nullptr) {
    setEngineStatus(status, kLocAlloc, kModuleCffData, kEngineOutOfMemory);
    return nullptr;
  }
  std::memset(static_cast<void*>(font), 0, sizeof(CffFont));
  font->allocator = allocator;
  font->status = status;
  font->reader = reader;
  font->fontMatrix = FontMatrix{1073742, 0, 0, 1073742, 0, 0};  // 0.001 0 0 0.001 0 0
  font->loadedFd = -1;
  // Has to come before the DICTs are parsed, because they overwrite only the fields they name.
  setPrivateDefaults(font);

  OperandStack stack;
  initStack(&stack, status);
  const uint32_t at = font->dataOffset;
  font->major = reader->readU8(status, at);
  font->minor = reader->readU8(status, at + 1);
  font->headerSize = reader->readU8(status, at + 2);
  font->offSize = reader->readU8(status, at + 3);
  if (*status == 0 && font->major != 1) fail(status, kLocVersion);
  // The name, top DICT, string and global subroutine INDEXes lie back to back with no offsets to
  // them, so each is found through the end of the one before and the order cannot change.
  if (*status == 0) readIndex(font, at + font->headerSize, &font->nameIndex);
  if (*status == 0 && font->nameIndex.count != 1) fail(status, kLocNameCount);
  if (*status == 0) readIndex(font, font->nameIndex.end, &font->topDictIndex);
  if (*status == 0) readIndex(font, font->topDictIndex.end, &font->stringIndex);
  if (*status == 0) readIndex(font, font->stringIndex.end, &font->globalSubrs);
  font->globalBias = subroutineBias(font->globalSubrs.count);
  uint32_t dictStart = 0, dictLength = 0;
  if (*status == 0 && indexEntry(font, font->topDictIndex, 0, &dictStart, &dictLength)) {
    parseDict(font, dictStart, dictLength, DictKind::kTop, &stack);
  }
  if (*status == 0 && !font->hasCharStrings) fail(status, kLocNoCharStrings);
  if (*status == 0) {
    // Kept because a font DICT may replace fontMatrix; selectFdForGlyph starts again from this
    // copy for each dictionary.
    font->topFontMatrix = font->fontMatrix;
    readIndex(font, at + font->charStringsOffset, &font->charStrings);
  }
  if (*status == 0) {
    if (font->isCid) {
      if (font->hasFdArray) {
        readIndex(font, at + font->fdArrayOffset, &font->fdArray);
        // FDSelect names a dictionary with one byte, so more than 256 could not be addressed.
        if (*status == 0 && (font->fdArray.count < 1 || font->fdArray.count > 256)) fail(status, kLocFdCount);
      }
    } else {
      loadPrivate(font, &stack);
    }
  }
  if (*status != 0) {
    engineRelease(allocator, font);
    return nullptr;
  }
  return font;
}

void closeCffFont(CffFont* font) {
  if (font != nullptr) engineRelease(font->allocator, font);
}

// Returns 0 on success and 1 on failure. After a success the caller must close the reader, which
// holds the charstring's bytes locked.
int openGlyphCharstring(CffFont* font, uint32_t glyph, CharstringReader* reader) {
  std::memset(static_cast<void*>(reader), 0, sizeof(*reader));
  reader->table = font->reader;
  reader->status = font->status;
  if (*font->status != 0) return 1;
  uint32_t start = 0, length = 0;
  if (!indexEntry(font, font->charStrings, glyph, &start, &length)) return 1;
  return openSpan(font, start, length, reader) ? 0 : 1;
}

namespace {

int openSubr(CffFont* font, const CffIndex& index, int32_t bias, int32_t n, CharstringReader* reader) {
  std::memset(static_cast<void*>(reader), 0, sizeof(*reader));
  reader->table = font->reader;
  reader->status = font->status;
  if (*font->status != 0) return 1;
  // Undoes the bias: with bias 107, the operand -100 is entry 7. The range is tested in signed 64
  // bits, before the conversion to unsigned could turn a negative entry into a large one.
  const int64_t entry = int64_t(n) + bias;
  if (entry < 0 || entry >= int64_t(index.count)) {
    fail(font->status, kLocIndexEntry);
    return 1;
  }
  uint32_t start = 0, length = 0;
  if (!indexEntry(font, index, uint32_t(entry), &start, &length)) return 1;
  return openSpan(font, start, length, reader) ? 0 : 1;
}

}  // namespace

int openGlobalSubr(CffFont* font, int32_t n, CharstringReader* reader) {
  return openSubr(font, font->globalSubrs, font->globalBias, n, reader);
}

int openLocalSubr(CffFont* font, int32_t n, CharstringReader* reader) {
  return openSubr(font, font->localSubrs, font->localBias, n, reader);
}

// Returns true only when another dictionary was loaded. False means not CID-keyed, already loaded
// or failed, so the caller must look at the status to tell these apart.
bool selectFdForGlyph(CffFont* font, uint32_t glyph) {
  if (!font->isCid || *font->status != 0) return false;
  EngineStatus* status = font->status;
  TableReader* r = font->reader;
  // Without an FDSelect table every glyph uses dictionary 0.
  int32_t fd = 0;
  if (font->hasFdSelect) {
    const uint32_t at = font->dataOffset + font->fdSelectOffset;
    const uint32_t format = r->readU8(status, at);
    if (format == 0) {
      fd = int32_t(r->readU8(status, at + 1 + glyph));
    } else if (format == 3) {
      const uint32_t ranges = r->readU16(status, at + 1);
      uint32_t first = r->readU16(status, at + 3);
      bool found = false;
      for (uint32_t i = 0; i < ranges && *status == 0; ++i) {
        // A range record is a two-byte first glyph and a one-byte dictionary number. A final glyph
        // number follows the last record, so reading at record + 3 gives the end of any range.
        // With ranges starting at 0 and 100 and a final 300, glyph 150 falls in the second.
        const uint32_t record = at + 3 + i * 3;
        const uint32_t rangeFd = r->readU8(status, record + 2);
        const uint32_t nextFirst = r->readU16(status, record + 3);
        if (first <= glyph && glyph < nextFirst) {
          fd = int32_t(rangeFd);
          found = true;
          break;
        }
        // No later range could hold a glyph that exists, so the search ends here.
        if (nextFirst >= font->charStrings.count) break;
        first = nextFirst;
      }
      if (!found) {
        fail(status, kLocFdSelect);
        fd = 0;
      }
    } else {
      fail(status, kLocFdSelect);
    }
  }
  if (*status != 0) {
    font->loadedFd = -1;
    return false;
  }
  // Runs of glyphs from one dictionary skip the parsing and keep the loaded values.
  if (fd == font->loadedFd) return false;
  setPrivateDefaults(font);
  font->fontMatrix = font->topFontMatrix;
  // The font DICT must name its own Private DICT. If the flag stayed set, loadPrivate would read
  // the previous dictionary's data instead of failing.
  font->hasPrivate = false;
  OperandStack stack;
  initStack(&stack, status);
  uint32_t start = 0, length = 0;
  // fd comes straight from the table; indexEntry refuses a number beyond the dictionary array.
  if (indexEntry(font, font->fdArray, uint32_t(fd), &start, &length)) {
    parseDict(font, start, length, DictKind::kFont, &stack);
  }
  if (*status == 0) loadPrivate(font, &stack);
  if (*status != 0) {
    // The fields may be half replaced by now, so no dictionary counts as loaded and the next
    // successful call has to parse again.
    font->loadedFd = -1;
    return false;
  }
  font->loadedFd = fd;
  return true;
}

}  // namespace qz
