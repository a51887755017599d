/*
 * Runs a glyph's bytecode in one loop: operands pile up on a stack, and an operator first has its
 * operand count checked against a table, then moves the pen, collects stems or switches reader.
 * The path is given pointers to the stem lists and the hint mask before the loop starts, and the
 * operators fill them in as they run. Subroutine calls are a depth index into an array of readers,
 * not recursion. Stack, readers, masks and this loop share one status word; once it is nonzero the
 * loop ends, and the same cleanup runs as after a normal end.
 */
#include "text/fonts/engine/internal/CffCharstring.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "text/fonts/engine/internal/CffGlyphState.h"
#include "text/fonts/engine/internal/CffOperators.h"
#include "text/fonts/engine/internal/HintedPath.h"

namespace qz {

namespace {

enum : uint32_t {
  kLocStackAlloc = 1,
  kLocBudget,
  kLocDepth,
  kLocReturn,
  kLocEndchar,
  kLocMaskSize,
  kLocOddLine,
  kLocSubrType,
};

void fail(EngineStatus* status, uint32_t location, uint32_t kind) {
  setEngineStatus(status, location, kModuleCharstring, kind);
}

// The sum is formed in 64 bits because signed overflow in 32 bits is undefined. Coordinates that
// run out of range stick at the limit: INT32_MAX plus 1 stays INT32_MAX.
Fixed addSat(Fixed a, Fixed b) {
  const int64_t s = int64_t(a) + b;
  return s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : Fixed(s));
}

// ---- the operator table ----

constexpr CffOperatorInfo kReserved{"reserved", 0};

// One-byte operators first, then the escaped ones by their second byte.
constexpr uint32_t kEscapeBase = 32;

// Slots start out as reserved with zero operands, so an undefined opcode passes the operand check
// and merely clears the stack. Escapes sit behind the 32 one-byte slots: second byte 35 lands in
// slot 67.
constexpr std::array<CffOperatorInfo, kEscapeBase + 256> makeOperatorTable() {
  std::array<CffOperatorInfo, kEscapeBase + 256> table{};
  for (auto& entry : table) entry = kReserved;
#define QZ_CFF_OPERATOR_ENTRY(name, code, operands) table[code] = CffOperatorInfo{#name, operands};
#define QZ_CFF_ESCAPE_ENTRY(name, code, operands) table[kEscapeBase + code] = CffOperatorInfo{#name, operands};
  QZ_CFF_OPERATORS(QZ_CFF_OPERATOR_ENTRY)
  QZ_CFF_ESCAPES(QZ_CFF_ESCAPE_ENTRY)
#undef QZ_CFF_ESCAPE_ENTRY
#undef QZ_CFF_OPERATOR_ENTRY
  return table;
}

constexpr std::array<CffOperatorInfo, kEscapeBase + 256> kOperatorTable = makeOperatorTable();

// The pen, the width and the two flags for one glyph. They outlive subroutine calls, so a
// subroutine continues from its caller's pen position.
struct Interpreter {
  CffGlyphState* state;
  EngineStatus* status;
  OperandStack* stack;
  HintedPath* path;
  ElementArray* hStems;
  ElementArray* vStems;
  HintMask* mask;
  // Set by the first mask operator. Stem operators after that are ignored, because the mask's bit
  // count was taken from the stem totals at that moment.
  bool maskRead = false;
  // Becomes true at the first stem, move, mask or endchar operator, with or without a width
  // operand, so later operators cannot mistake a spare operand for the width.
  bool haveWidth = false;
  Fixed width = 0;
  Fixed x = 0, y = 0;

  Fixed arg(uint32_t i) { return stack->fixedAt(i); }

  // The charstring stores the width as a difference from the nominal width. If this is never
  // reached, the width keeps the default set before the loop.
  void takeWidth(uint32_t index) { width = addSat(nominalWidthX(state->font), arg(index)); }

  // Stems come in pairs, so an odd count means that the bottom operand is the width. With 5
  // operands, index 0 is the width and collectStems starts at index 1, reading pairs 1-2 and 3-4.
  void stems(ElementArray* list) {
    if (!haveWidth && (stack->count & 1) != 0) takeWidth(0);
    haveWidth = true;
    collectStems(stack, list);
  }

  // Expects the caller to have popped its deltas and moved the pen already, so that whatever
  // remains on the stack can only be the width.
  void moveRule() {
    path->moveTo(x, y);
    if (stack->count > 0 && !haveWidth) {
      width = addSat(nominalWidthX(state->font), stack->popFixed());
    }
    haveWidth = true;
  }

  void lineBy(Fixed dx, Fixed dy) {
    x = addSat(x, dx);
    y = addSat(y, dy);
    path->lineTo(x, y);
  }

  // Each point is relative to the one before it, not to the curve's start, and the pen ends on the
  // last point.
  void curveBy(Fixed dxa, Fixed dya, Fixed dxb, Fixed dyb, Fixed dxc, Fixed dyc) {
    const Fixed x1 = addSat(x, dxa), y1 = addSat(y, dya);
    const Fixed x2 = addSat(x1, dxb), y2 = addSat(y1, dyb);
    x = addSat(x2, dxc);
    y = addSat(y2, dyc);
    path->curveTo(x1, y1, x2, y2, x, y);
  }

  // Flex: two curves through points 1..5 and the last point, from the deltas the operator reads.
  void flex(uint32_t op) {
    // Holds x and y deltas alternately for points 1 to 5. Those an operator does not carry stay
    // zero; for hflex these are d[1], d[5], d[7] and d[9].
    Fixed d[10] = {};
    Fixed dx6 = 0, dy6 = 0;
    switch (op) {
      case kCffHflex:  // hflex: dx1 dx2 dy2 dx3 dx4 dx5 dx6
        d[0] = arg(0), d[2] = arg(1), d[3] = arg(2), d[4] = arg(3), d[6] = arg(4), d[8] = arg(5), dx6 = arg(6);
        break;
      case kCffFlex:  // flex: twelve deltas, depth ignored
        for (int i = 0; i < 10; ++i) d[i] = arg(uint32_t(i));
        dx6 = arg(10), dy6 = arg(11);
        break;
      case kCffHflex1:  // hflex1: dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6
        d[0] = arg(0), d[1] = arg(1), d[2] = arg(2), d[3] = arg(3), d[4] = arg(4), d[6] = arg(5), d[8] = arg(6);
        d[9] = arg(7), dx6 = arg(8);
        break;
      default:  // flex1: dx1 dy1 ... dx5 dy5 d6
        for (int i = 0; i < 10; ++i) d[i] = arg(uint32_t(i));
        dx6 = arg(10);
        break;
    }
    const Fixed sx = x, sy = y;
    Fixed px[6], py[6];
    Fixed cx = sx, cy = sy;
    for (int i = 0; i < 5; ++i) {
      cx = addSat(cx, d[2 * i]);
      cy = addSat(cy, d[2 * i + 1]);
      px[i] = cx, py[i] = cy;
    }
    // Summing alone would leave point 5 at the height of point 2, since hflex has no delta that
    // undoes dy2.
    if (op == kCffHflex) py[4] = sy;  // hflex: point 5 back on the start's height
    if (op == kCffFlex1) {
      // The single last delta of flex1 belongs to the axis with the larger distance from the start
      // to point 5, and the other coordinate returns to the start. For a distance of (50, 10) it
      // is horizontal and y ends at sy; a tie makes it vertical. The differences are 64-bit
      // because two saturated coordinates can lie further apart than 32 bits hold.
      const int64_t adx = std::abs(int64_t(px[4]) - sx), ady = std::abs(int64_t(py[4]) - sy);
      if (ady < adx) {
        px[5] = addSat(px[4], dx6), py[5] = sy;
      } else {
        px[5] = sx, py[5] = addSat(py[4], dx6);
      }
    } else {
      px[5] = addSat(px[4], dx6);
      py[5] = op == kCffFlex ? addSat(py[4], dy6) : sy;
    }
    path->curveTo(px[0], py[0], px[1], py[1], px[2], py[2]);
    path->curveTo(px[3], py[3], px[4], py[4], px[5], py[5]);
    x = px[5], y = py[5];
  }

  void alternatingLines(bool horizontalFirst) {
    bool horizontal = horizontalFirst;
    for (uint32_t i = 0; i < stack->count; ++i) {
      if (horizontal) {
        lineBy(arg(i), 0);
      } else {
        lineBy(0, arg(i));
      }
      horizontal = !horizontal;
    }
  }

  // Each curve leaves along one axis and arrives along the other, and the next curve swaps them,
  // which keeps the joins smooth with four operands per curve.
  void alternatingCurves(bool verticalFirst) {
    bool vertical = verticalFirst;
    const uint32_t n = stack->count;
    for (uint32_t i = 0; i + 4 <= n; i += 4) {
      // A fifth operand exists only for the final curve. With 9 operands, the group at 0 sees 9
      // left and uses 0, while the group at 4 sees 5 left and uses operand 8.
      const Fixed last = (n - i == 5) ? arg(i + 4) : 0;
      if (vertical) {
        curveBy(0, arg(i), arg(i + 1), arg(i + 2), arg(i + 3), last);
      } else {
        curveBy(arg(i), 0, arg(i + 1), arg(i + 2), last, arg(i + 3));
      }
      vertical = !vertical;
    }
  }
};

}  // namespace

const CffOperatorInfo& cffOperatorInfo(uint32_t b0) { return b0 < kEscapeBase ? kOperatorTable[b0] : kReserved; }

const CffOperatorInfo& cffEscapeInfo(uint32_t b1) { return b1 < 256 ? kOperatorTable[kEscapeBase + b1] : kReserved; }

// Each pair is a gap from the previous edge and a thickness: 10 20 30 5 gives the stems 10..30 and
// 60..65. The running edge restarts at 0 on each call.
void collectStems(OperandStack* stack, ElementArray* stems) {
  Fixed edge = 0;
  for (uint32_t i = stack->count % 2; i + 1 < stack->count; i += 2) {
    StemHint stem{};
    stem.min = addSat(edge, stack->fixedAt(i));
    stem.max = addSat(stem.min, stack->fixedAt(i + 1));
    edge = stem.max;
    pushItem(stems, &stem);
  }
}

void readHintMask(HintMask* mask, CharstringReader* reader, uint32_t stemCount) {
  // This check must precede the reads, because the bytes go into a fixed-size array. On failure
  // the mask is left untouched.
  if (stemCount > kMaxHintMaskStems) {
    fail(mask->status, kLocMaskSize, kEngineInvalidGlyph);
    return;
  }
  mask->bitCount = stemCount;
  // One bit per stem, rounded up to whole bytes: 10 stems take 2 bytes. A wrong stem count would
  // make the interpreter run mask bytes as operators.
  mask->byteCount = (stemCount + 7) / 8;
  std::memset(mask->bytes, 0, sizeof(mask->bytes));
  for (uint32_t i = 0; i < mask->byteCount; ++i) mask->bytes[i] = uint8_t(reader->next());
  mask->isValid = true;
  mask->isNew = true;
}

void interpretCharstring(CffGlyphState* state, CharstringReader* glyphReader, OutlineSink* sink, FixedPoint origin,
                         Fixed* widthOut) {
  EngineStatus* status = state->status;
  CffFont* font = state->font;
  // The stem lists and the stack come from the state's work memory when it has some, emptied.
  CffCharstringWork* work = state->work;
  ElementArray ownH, ownV;
  if (work == nullptr) {
    initArray(&ownH, state->allocator, status, sizeof(StemHint));
    initArray(&ownV, state->allocator, status, sizeof(StemHint));
  } else {
    clearArray(&work->hStems);
    clearArray(&work->vStems);
  }
  ElementArray& hStems = work != nullptr ? work->hStems : ownH;
  ElementArray& vStems = work != nullptr ? work->vStems : ownV;
  HintMask mask{};
  mask.status = status;
  HintedPath path;
  beginPath(&path, state, sink, &hStems, &vStems, &mask, &state->blues, origin);

  Interpreter it{state, status, nullptr, &path, &hStems, &vStems, &mask};
  // Stands unless the charstring supplies a width of its own.
  it.width = defaultWidthX(font);
  auto* stack = work != nullptr && work->stack != nullptr
                    ? work->stack
                    : static_cast<OperandStack*>(engineAllocate(state->allocator, sizeof(OperandStack)));
  // A stack allocated here is handed to the work memory for the next glyph, which is why the
  // release at the end is skipped when there is work memory.
  if (work != nullptr) work->stack = stack;
  if (stack == nullptr) {
    fail(status, kLocStackAlloc, kEngineOutOfMemory);
  } else {
    stack->count = 0;
    stack->status = status;
  }
  it.stack = stack;

  // Slot 0 is the glyph's own charstring; slot k the subroutine at nesting level k.
  CharstringReader readers[kMaxSubroutineDepth + 1];
  // A copy, so the caller's reader does not advance. The caller closes its own, so the cleanup
  // below starts at level 1.
  readers[0] = *glyphReader;
  uint32_t depth = 0;
  int32_t budget = kCharstringTokenBudget;

  while (*status == 0) {
    CharstringReader* reader = &readers[depth];
    uint32_t b0;
    if (reader->atEnd()) {
      b0 = depth > 0 ? kCffReturn : kCffEndchar;  // a subroutine without return returns; a glyph without endchar ends
    } else {
      b0 = reader->next();
    }
    if (*status != 0) break;
    // Operands count as tokens too. The nesting limit alone would not bound the time, since each
    // level can call many subroutines and the work multiplies. The decrement comes first, so the
    // run fails on the token that brings the budget to zero.
    if (--budget == 0) {
      fail(status, kLocBudget, kEngineInvalidGlyph);
      break;
    }
    // Operands.
    if (b0 >= 32 || b0 == kCffShortint) {
      // One byte covers -107..107. The two-byte forms continue from there with 108..1131 and
      // -1131..-108; for example 248 followed by 10 is 256 + 10 + 108 = 374.
      if (b0 <= 246 && b0 >= 32) {
        stack->push(int32_t(b0) - 139, OperandStack::kInteger);
      } else if (b0 >= 247 && b0 <= 250) {
        stack->push(int32_t(b0 - 247) * 256 + int32_t(reader->next()) + 108, OperandStack::kInteger);
      } else if (b0 >= 251 && b0 <= 254) {
        stack->push(-int32_t(b0 - 251) * 256 - int32_t(reader->next()) - 108, OperandStack::kInteger);
      } else if (b0 == kCffShortint) {
        const uint32_t hi = reader->next(), lo = reader->next();
        // The cast to int16_t restores the sign: bytes FF FE give -2.
        stack->push(int16_t(uint16_t(hi << 8 | lo)), OperandStack::kInteger);
      } else {  // 255: 16.16
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | reader->next();
        stack->push(int32_t(v), OperandStack::kFixed);
      }
      continue;
    }
    // The operator's operands, before any effect: the list operators read only what is there.
    uint32_t b1 = 0;
    if (b0 == kCffEscape) {
      b1 = reader->next();
      if (*status != 0) break;
    }
    if (stack == nullptr || !stack->require((b0 == kCffEscape ? cffEscapeInfo(b1) : cffOperatorInfo(b0)).operands)) {
      break;
    }
    // Calls and returns switch this off, because operands pushed before a call are the
    // subroutine's arguments and those left at a return belong to the caller.
    bool clear = true;
    switch (b0) {
      case kCffHstem:
      case kCffHstemhm:
        if (!it.maskRead) it.stems(&hStems);
        break;
      case kCffVstem:
      case kCffVstemhm:
        if (!it.maskRead) it.stems(&vStems);
        break;
      case kCffVmoveto:
        it.y = addSat(it.y, stack->popFixed());
        it.moveRule();
        break;
      case kCffRmoveto: {
        // dy was pushed last, so it comes off first.
        const Fixed dy = stack->popFixed();
        const Fixed dx = stack->popFixed();
        it.x = addSat(it.x, dx);
        it.y = addSat(it.y, dy);
        it.moveRule();
        break;
      }
      case kCffHmoveto:
        it.x = addSat(it.x, stack->popFixed());
        it.moveRule();
        break;
      case kCffRlineto:
        // An odd count draws nothing at all, because the loop below tests the status before its
        // first line.
        if ((stack->count & 1) != 0) fail(status, kLocOddLine, kEngineStackError);
        for (uint32_t i = 0; i + 1 < stack->count && *status == 0; i += 2) it.lineBy(it.arg(i), it.arg(i + 1));
        break;
      case kCffHlineto:
      case kCffVlineto:
        it.alternatingLines(b0 == kCffHlineto);
        break;
      case kCffRrcurveto:
        for (uint32_t i = 0; i + 6 <= stack->count; i += 6) {
          it.curveBy(it.arg(i), it.arg(i + 1), it.arg(i + 2), it.arg(i + 3), it.arg(i + 4), it.arg(i + 5));
        }
        break;
      case kCffRcurveline: {
        uint32_t i = 0;
        // Asking for 8 rather than 6 keeps two operands back for the closing line. With 14
        // operands, curves start at 0 and 6 and the line uses 12 and 13.
        for (; i + 8 <= stack->count; i += 6) {
          it.curveBy(it.arg(i), it.arg(i + 1), it.arg(i + 2), it.arg(i + 3), it.arg(i + 4), it.arg(i + 5));
        }
        if (i + 2 <= stack->count) it.lineBy(it.arg(i), it.arg(i + 1));
        break;
      }
      case kCffRlinecurve: {
        uint32_t i = 0;
        // Lines are drawn until six operands are left for the curve. With 10 operands, lines start
        // at 0 and 2 and the curve at 4.
        for (; stack->count - i > 6 && i + 2 <= stack->count; i += 2) it.lineBy(it.arg(i), it.arg(i + 1));
        for (; i + 6 <= stack->count; i += 6) {
          it.curveBy(it.arg(i), it.arg(i + 1), it.arg(i + 2), it.arg(i + 3), it.arg(i + 4), it.arg(i + 5));
        }
        break;
      }
      case kCffVvcurveto:
      case kCffHhcurveto: {
        uint32_t i = 0;
        Fixed first = 0;
        // The extra operand is the first curve's start delta on the other axis; later curves start
        // straight along the main axis, so it is reset to 0 after use.
        if ((stack->count & 1) != 0) first = it.arg(i++);
        for (; i + 4 <= stack->count; i += 4) {
          if (b0 == kCffVvcurveto) {
            it.curveBy(first, it.arg(i), it.arg(i + 1), it.arg(i + 2), 0, it.arg(i + 3));
          } else {
            it.curveBy(it.arg(i), first, it.arg(i + 1), it.arg(i + 2), it.arg(i + 3), 0);
          }
          first = 0;
        }
        break;
      }
      case kCffVhcurveto:
      case kCffHvcurveto:
        it.alternatingCurves(b0 == kCffVhcurveto);
        break;
      case kCffCallsubr:
      case kCffCallgsubr: {
        clear = false;
        // The number must be an integer operand; a 16.16 value sets the status, and the test below
        // stops before a subroutine is opened.
        const int32_t n = stack->integerAt(stack->count - 1);
        --stack->count;
        if (*status != 0) break;
        // The readers array has kMaxSubroutineDepth + 1 slots, so this test also keeps depth + 1
        // inside it.
        if (depth >= kMaxSubroutineDepth) {
          fail(status, kLocDepth, kEngineInvalidGlyph);
          break;
        }
        const int rc = b0 == kCffCallsubr ? openLocalSubr(font, n, &readers[depth + 1])
                                          : openGlobalSubr(font, n, &readers[depth + 1]);
        // Depth is raised only after a successful open, so the cleanup closes only levels that
        // were entered.
        if (rc != 0) break;
        ++depth;
        break;
      }
      case kCffReturn:
        clear = false;
        if (depth == 0) {
          fail(status, kLocReturn, kEngineInvalidGlyph);
          break;
        }
        // The caller's reader kept its own position, so lowering the depth resumes right after the
        // call.
        readers[depth].close();
        --depth;
        break;
      case kCffEndchar: {
        const uint32_t n = stack->count;
        if (!it.haveWidth && (n == 1 || n == 5)) it.takeWidth(0);
        it.haveWidth = true;
        if (n >= 2) {
          fail(status, kLocEndchar, kEngineInvalidGlyph);  // the accented-character form is not supported
          break;
        }
        path.closePath();
        stack->clear();
        goto done;
      }
      case kCffHintmask:
      case kCffCntrmask: {
        const uint32_t n = stack->count;
        if (n >= 2 && it.maskRead) break;  // operands dropped, no mask bytes read
        // Operands in front of a mask are vertical stems without an operator of their own. They
        // must be collected first, as the total decides how many mask bytes follow.
        it.stems(&vStems);
        const uint32_t total = itemCount(&hStems) + itemCount(&vStems);
        if (b0 == kCffHintmask) {
          readHintMask(&mask, reader, total);
          it.maskRead = true;
        } else {
          // A separate mask, so that the hint mask in force for the path is not overwritten.
          HintMask counter{};
          counter.status = status;
          readHintMask(&counter, reader, total);
          it.maskRead = true;
          if (*status == 0) {
            // Counter masks position and mark their stems; the map itself is thrown away.
            HintEdgeMap* temp = work != nullptr ? work->counterMap : nullptr;
            if (temp == nullptr) {
              temp = static_cast<HintEdgeMap*>(engineAllocate(state->allocator, sizeof(HintEdgeMap)));
            }
            if (work != nullptr) work->counterMap = temp;
            if (temp == nullptr) {
              fail(status, kLocStackAlloc, kEngineOutOfMemory);
              break;
            }
            initHintEdgeMap(temp, state, &path.initialMap, path.moves, state->scaleY);
            buildHintEdgeMap(temp, &hStems, &vStems, &counter, false);
            if (work == nullptr) engineRelease(state->allocator, temp);
          }
        }
        break;
      }
      case kCffEscape:
        if (b1 >= kCffHflex && b1 <= kCffFlex1) it.flex(b1);
        break;  // every other escape: not executed, the stack is cleared
      default:
        break;  // reserved operators: the stack is cleared
    }
    if (clear && stack != nullptr) stack->clear();
  }
done:
  // Must come before the lists are freed, since the path was given their addresses.
  endPath(&path);
  if (work == nullptr) {
    freeArray(&hStems);
    freeArray(&vStems);
  }
  // An error, or an endchar inside a subroutine, leaves levels 1 to depth open, and their locked
  // bytes are released here.
  for (uint32_t level = 1; level <= depth; ++level) readers[level].close();
  if (work == nullptr) engineRelease(state->allocator, stack);
  *widthOut = it.width;
}

}  // namespace qz
