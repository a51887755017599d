#include "text/engine/LineProgram.h"

#include <algorithm>
#include <cstring>

#include "text/engine/GlyphRun.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/GlyphClass.h"

namespace qz::textengine {

using namespace GlyphBits;

namespace {

constexpr uint32_t kProgramModule = 57;
enum : uint32_t {
  kSiteProgram = 1,
  kSiteOps = 2,
  kSiteOperands = 3,
  kSiteStyle = 4,
  kSiteWaiting = 5,
  kSiteCarets = 6,
  kSiteUnmapped = 7,
};
uint32_t programError(uint32_t site, uint32_t kind = 1) { return (site << 16) | (kProgramModule << 8) | kind; }

constexpr uint32_t kEntryRotationShift = 14;
constexpr int32_t kMaxCarets = 64;

int32_t entryRotation(const GlyphEntry& e) { return static_cast<int32_t>((e.flags >> kEntryRotationShift) & 3); }
int32_t mapIndex(uint32_t position) { return static_cast<int32_t>(position & kCharIndexMask); }
int32_t wordBit(uint32_t position) { return (position & kWordBoundary) != 0 ? 1 : 0; }
int32_t average(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) + b) / 2); }

}  // namespace

namespace detail {

/// A zero-width cluster waiting for the boundary it is reported at.
struct WaitingCluster {
  int32_t d, e, f, g, h;
  WaitingCluster* next;
};
static_assert(sizeof(WaitingCluster) <= 32);

struct WalkCluster {
  int32_t left, right, middle;
  int32_t d, e, f, g, h;  ///< Caret indexes, word flags and level as the sink gets them.
  bool open;              ///< Opened and not yet closed.
  bool boxed;             ///< Has an entry's box.
};

/// Lives for one walkLine.
struct LineWalkState {
  EngineAllocator* allocator;
  uint32_t* error;  ///< The run's error word.
  LineSink* sink;
  int32_t penX, penY;
  WalkCluster open;
  WalkCluster pending;  ///< Closed, waiting for the next cluster's left edge.
  bool hasPending;
  WaitingCluster* waiting;  ///< Newest first.
  int64_t lastResult;
};

}  // namespace detail

using detail::LineWalkState;
using detail::WaitingCluster;
using detail::WalkCluster;

namespace {

void walkError(LineWalkState* w, uint32_t code) {
  if (w->error != nullptr && *w->error == 0) *w->error = code;
}

void report(LineWalkState* w, const WalkCluster& c) {
  if (w->sink->cluster != nullptr)
    w->sink->cluster(w->sink, c.left, c.middle, c.right, c.d, c.e, c.f, c.g, c.h);
}

void flushWaiting(LineWalkState* w, int32_t x) {
  // The list holds the newest first: report them in the order they were found.
  WaitingCluster* reversed = nullptr;
  while (w->waiting != nullptr) {
    WaitingCluster* next = w->waiting->next;
    w->waiting->next = reversed;
    reversed = w->waiting;
    w->waiting = next;
  }
  while (reversed != nullptr) {
    WaitingCluster* next = reversed->next;
    if (w->sink->cluster != nullptr)
      w->sink->cluster(w->sink, x, x, x, reversed->d, reversed->e, reversed->f, reversed->g, reversed->h);
    engineRelease(w->allocator, reversed);
    reversed = next;
  }
}

void openCluster(LineWalkState* w, uint32_t position, int32_t level) {
  w->open = WalkCluster{0, 0, 0, mapIndex(position), mapIndex(position), wordBit(position), 0, level, true, false};
}

void extendBox(LineWalkState* w, int32_t left, int32_t right) {
  WalkCluster& c = w->open;
  if (!c.boxed) {
    c.left = left;
    c.right = right;
    c.boxed = true;
  } else {
    if (left < c.left) c.left = left;
    if (right > c.right) c.right = right;
  }
}

// The pending cluster ends where it is; used before a group and at the line end.
void flushPending(LineWalkState* w) {
  if (!w->hasPending) return;
  report(w, w->pending);
  w->hasPending = false;
  flushWaiting(w, w->pending.right);
}

void walkEntry(GlyphRun* run, int32_t i, int32_t level, LineWalkState* w);

}  // namespace

void closeCluster(uint32_t position, LineWalkState* w) {
  WalkCluster c = w->open;
  if (!c.open) return;
  c.e = mapIndex(position);
  c.g = wordBit(position);
  c.open = false;
  c.middle = average(c.left, c.right);
  w->open.open = false;
  if (!c.boxed || c.right == c.left) {
    // No width (a replaced control, a hidden joiner): reported at the next boundary.
    auto* waiting = static_cast<WaitingCluster*>(engineAllocate(w->allocator, 32));
    if (waiting == nullptr) {
      walkError(w, programError(kSiteWaiting));
      return;
    }
    *waiting = WaitingCluster{c.d, c.e, c.f, c.g, c.h, w->waiting};
    w->waiting = waiting;
    return;
  }
  if (w->hasPending) {
    // Two adjacent clusters meet halfway between them; where spacing pulled the pen back over the pending box,
    // they meet inside both boxes, so that neither turns inside out.
    const int32_t meet = std::max(std::min(average(w->pending.right, c.left), c.right), w->pending.left);
    w->pending.right = meet;
    w->pending.middle = std::clamp(w->pending.middle, w->pending.left, meet);
    c.left = meet;
    c.right = std::max(c.right, meet);
    c.middle = std::clamp(c.middle, c.left, c.right);
    report(w, w->pending);
    flushWaiting(w, meet);
  } else {
    flushWaiting(w, c.left);
  }
  w->pending = c;
  w->hasPending = true;
}

void walkLineVisual(GlyphRun* run, int32_t from, int32_t to, int32_t level, LineWalkState* walk) {
  const int32_t step = (level & 1) == 0 ? 1 : -1;
  for (int32_t i = from; i != to && run->error == 0;) {
    const auto entryLevel = static_cast<int32_t>(GlyphRun::displayLevel(run, i));
    if (entryLevel > level) {
      // 1. A deeper run is walked from its far end back to this one (rule L2).
      int32_t far = i;
      while (far + step != to && static_cast<int32_t>(GlyphRun::displayLevel(run, far + step)) > level) far += step;
      walkLineVisual(run, far, i - step, level + 1, walk);
      i = far + step;
      continue;
    }
    walkEntry(run, i, level, walk);
    i += step;
  }
}

namespace {

// Splits a ligature into one cluster per visible component: carets from the
// font when it has one fewer than the components, else evenly spaced.
bool splitLigature(GlyphRun* run, int32_t i, int32_t level, int32_t base, int32_t left, int32_t right,
                   LineWalkState* w) {
  const GlyphEntry& e = run->entries[i];
  const uint32_t* components = e.extras->components;
  if (components == nullptr || components[0] == 0) return false;
  const auto d = static_cast<int32_t>(components[0]);
  // Component k starts at the ligature's own position (k = 0) or at its pair's.
  int32_t starts[kMaxCarets + 1];
  int32_t m = 0;
  for (int32_t k = 0; k <= d && m <= kMaxCarets; ++k) {
    uint32_t flags = k < d ? components[1 + 2 * k] : components[1 + 2 * d];
    if ((flags & 1) == 0) continue;
    starts[m++] = k;
  }
  if (m < 2 || m > kMaxCarets) return false;
  auto positionOf = [&](int32_t k) { return k == 0 ? run->charMap[i].position : components[2 * k]; };
  // Caret offsets from the glyph's pen position, m - 1 of them.
  int32_t carets[kMaxCarets];
  int32_t fromFont = 0;
  auto* font = static_cast<EngineFont*>(e.attachment2);
  const uint32_t units = unitsPerEm(font);
  if (font != nullptr && units > 0) {
    EngineStatus status = 0;
    fromFont = ligatureCarets(&status, font, e.glyph, carets, m - 1);
    if (status != 0) fromFont = 0;
  }
  const int32_t nominalX = e.extras->nominalXOffset;
  for (int32_t k = 0; k < m - 1; ++k) {
    if (fromFont == m - 1) {
      carets[k] = static_cast<int32_t>(static_cast<int64_t>(carets[k]) * e.pointSize / units);
    } else {
      const int64_t span = static_cast<int64_t>(e.nominalAdvance) + nominalX;
      carets[k] = static_cast<int32_t>(-nominalX + span * (k + 1) / m);
    }
  }
  const bool odd = (level & 1) != 0;
  // Carets ascend from left to right; component 0 is the leftmost at even
  // levels and the rightmost at odd ones.
  for (int32_t v = 0; v < m; ++v) {
    const int32_t l = v == 0 ? left : base + carets[v - 1];
    const int32_t r = v == m - 1 ? right : base + carets[v];
    extendBox(w, l, r);
    if (v == m - 1) break;
    const int32_t c = odd ? m - 1 - v : v;
    const uint32_t boundary = odd ? positionOf(starts[c]) : positionOf(starts[c + 1]);
    closeCluster(boundary, w);
    if (w->sink->mark != nullptr) w->sink->mark(w->sink, 1);
    openCluster(w, boundary, level);
  }
  return true;
}

void walkEntry(GlyphRun* run, int32_t i, int32_t level, LineWalkState* w) {
  const GlyphEntry& e = run->entries[i];
  const bool odd = (level & 1) != 0;
  // 2. The leading side opens a cluster.
  const uint32_t leading = run->charMap[odd ? i + 1 : i].position;
  if ((leading & kAtomBoundary) != 0 || !w->open.open) openCluster(w, leading, level);
  const GlyphExtras* x = e.extras;
  const int32_t left = w->penX + x->xOffset - x->nominalXOffset;
  const int32_t originX = w->penX + x->xOffset + x->spaceBefore;
  const int32_t right = originX + e.nominalAdvance + e.spaceAfter;
  const int32_t originY = w->penY + x->yOffset + x->baselineOffset;
  const int32_t rotation = entryRotation(e);
  LineSink* sink = w->sink;
  switch (GlyphRun::kind(run, i)) {
    case kKindCharacter:
      walkError(w, programError(kSiteUnmapped, 3));
      break;
    case kKindGraphic:
      extendBox(w, left, right);
      if (sink->graphic != nullptr) sink->graphic(sink, e.glyph, &e.style, originX, originY, rotation);
      break;
    case kKindNested: {
      extendBox(w, left, right);
      flushPending(w);
      uint32_t metrics[8] = {};
      GlyphRun::groupMetrics(run, i, metrics);
      int64_t value = 0;
      if (sink->beginEmbedded != nullptr)
        value = sink->beginEmbedded(sink, 0, originX, originY, rotation, static_cast<int32_t>(metrics[6]),
                                    static_cast<int32_t>(metrics[7]));
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) {
        walkLine(nested, 0, nested->count, nested->count, sink);
        if (nested->error != 0) walkError(w, nested->error);
      }
      if (sink->endEmbedded != nullptr) sink->endEmbedded(sink, value);
      break;
    }
    default: {
      if (sink->glyph != nullptr)
        sink->glyph(sink, static_cast<EngineFont*>(e.attachment2), e.glyph, e.pointSize, &e.style, originX, originY,
                    rotation);
      const bool wantsClusters = sink->mark != nullptr || sink->cluster != nullptr;
      if (!wantsClusters || !splitLigature(run, i, level, w->penX + x->xOffset, left, right, w))
        extendBox(w, left, right);
      break;
    }
  }
  w->penX += x->spaceBefore + e.advance + e.spaceAfter;
  w->penY += x->advanceY;
  // 3. The trailing side closes it.
  const uint32_t trailing = run->charMap[odd ? i : i + 1].position;
  if ((trailing & kAtomBoundary) != 0) {
    closeCluster(trailing, w);
    if (sink->mark != nullptr) sink->mark(sink, 0);
  }
}

int32_t widthOf(const GlyphRun* run, int32_t first, int32_t end) {
  int64_t sum = 0;
  for (int32_t i = first; i < end; ++i)
    sum += static_cast<int64_t>(run->entries[i].extras->spaceBefore) + run->entries[i].advance +
           run->entries[i].spaceAfter;
  return static_cast<int32_t>(sum);
}

void clearTrailing(GlyphRun* run) {
  for (int32_t i = 0; i < run->count; ++i) {
    run->entries[i].flags &= ~kTrailing;
    if (GlyphRun::kind(run, i) == kKindNested)
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) clearTrailing(nested);
  }
}

}  // namespace

void walkLine(GlyphRun* run, int32_t lineStart, int32_t visibleEnd, int32_t nextStart, LineSink* sink) {
  if (run == nullptr || sink == nullptr || run->error != 0) return;
  if (lineStart < 0) lineStart = 0;
  if (nextStart > run->count) nextStart = run->count;
  if (visibleEnd > nextStart) visibleEnd = nextStart;
  if (visibleEnd < lineStart) visibleEnd = lineStart;
  // 1. Trailing white space takes the paragraph's direction.
  for (int32_t i = lineStart; i < nextStart; ++i) {
    if (i >= visibleEnd) run->entries[i].flags |= kTrailing;
    else run->entries[i].flags &= ~kTrailing;
    if (GlyphRun::kind(run, i) == kKindNested)
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) clearTrailing(nested);
  }
  if (nextStart <= lineStart) return;
  // 2.
  if (sink->mark != nullptr) sink->mark(sink, 0);
  LineWalkState walk{};
  walk.allocator = run->allocator;
  walk.error = &run->error;
  walk.sink = sink;
  // 3. Right-to-left lines put their trailing white space on the left.
  if ((run->entries[lineStart].flags & kRightToLeft) != 0) {
    walk.penX = -widthOf(run, visibleEnd, nextStart);
    walkLineVisual(run, visibleEnd, nextStart, 0, &walk);
    walkLineVisual(run, lineStart, visibleEnd, 0, &walk);
  } else {
    walkLineVisual(run, lineStart, visibleEnd, 0, &walk);
    walkLineVisual(run, visibleEnd, nextStart, 0, &walk);
  }
  // 4. What is still held, at the walk's final position.
  if (walk.open.open && walk.open.boxed) closeCluster(run->charMap[nextStart].position, &walk);
  if (walk.hasPending) {
    report(&walk, walk.pending);
    walk.hasPending = false;
  }
  flushWaiting(&walk, walk.penX);
}

// --- The recorder ------------------------------------------------------------

namespace {

// One report's opcodes and operands, appended together or not at all, so
// that a failed growth never leaves an operand without its opcode (release
// would read it as a style copy).
struct RecordPiece {
  uint8_t ops[12];
  uint64_t operands[12];
  int32_t opCount = 0, operandCount = 0;
  void op(uint8_t value) { ops[opCount++] = value; }
  void operand(uint64_t value) { operands[operandCount++] = value; }
  void operand32(int32_t value) { operand(static_cast<uint64_t>(static_cast<int64_t>(value))); }
};

}  // namespace

/// The sink recordLine walks into; lives only while recording. Its current
/// values and predictions mirror the registers a replay holds at the same
/// point, so recording and replay stay in step.
struct LineRecorder {
  LineSink sink;  ///< First: the walk's callbacks see the recorder through it.
  EngineAllocator* allocator;
  LineProgram* program;
  EngineFont* font;
  uint32_t pointSize;
  int64_t y, rotation;
  const GlyphStyle* style;  ///< The last recorded copy, owned by the program.
  int32_t xLeft, xRight, xCenter, d, e, f, g, h;
  int32_t opCapacity, operandCapacity;
  int32_t glyphCount;
  uint32_t error;

  /// Appends a value to the operand array, grown to its count + 6 when full;
  /// false (out of memory recorded, the value dropped) on failure.
  static bool appendOperand(LineRecorder* r, uint64_t value);
  /// Adds what a new y, rotation or style costs to `piece`; a style copy
  /// made for it comes back in *copy (null when none was needed or it could
  /// not be had).
  static void pushState(LineRecorder* r, RecordPiece* piece, int64_t y, int64_t rotation, const GlyphStyle* style,
                        GlyphStyle** copy);
  /// Room for `ops` more opcodes (one slot always kept for the final 0) and `operands` more operands.
  static bool reserve(LineRecorder* r, int32_t ops, int32_t operands);
  /// The piece, whole, or nothing (out of memory recorded).
  static bool commit(LineRecorder* r, const RecordPiece& piece);
};

bool LineRecorder::reserve(LineRecorder* r, int32_t ops, int32_t operands) {
  LineProgram* p = r->program;
  while (p->opCount + ops + 1 > r->opCapacity) {
    int32_t grown = (16 * r->glyphCount - 16) / 10 + 8;
    if (grown < p->opCount + 6) grown = p->opCount + 6;
    if (grown < p->opCount + ops + 1) grown = p->opCount + ops + 1;
    auto* block = static_cast<uint8_t*>(r->allocator->reallocate(r->allocator, p->ops, static_cast<size_t>(grown)));
    if (block == nullptr) {
      if (r->error == 0) r->error = programError(kSiteOps);
      return false;
    }
    p->ops = block;
    r->opCapacity = grown;
  }
  while (p->operandCount + operands > r->operandCapacity) {
    const int32_t grown = p->operandCount + 6 > p->operandCount + operands ? p->operandCount + 6
                                                                           : p->operandCount + operands;
    auto* block = static_cast<uint64_t*>(
        r->allocator->reallocate(r->allocator, p->operands, static_cast<size_t>(grown) * sizeof(uint64_t)));
    if (block == nullptr) {
      if (r->error == 0) r->error = programError(kSiteOperands);
      return false;
    }
    p->operands = block;
    r->operandCapacity = grown;
  }
  return true;
}

bool LineRecorder::appendOperand(LineRecorder* r, uint64_t value) {
  if (!reserve(r, 0, 1)) return false;
  r->program->operands[r->program->operandCount++] = value;
  return true;
}

bool LineRecorder::commit(LineRecorder* r, const RecordPiece& piece) {
  if (!reserve(r, piece.opCount, piece.operandCount)) return false;
  LineProgram* p = r->program;
  for (int32_t i = 0; i < piece.operandCount; ++i) p->operands[p->operandCount++] = piece.operands[i];
  for (int32_t i = 0; i < piece.opCount; ++i) p->ops[p->opCount++] = piece.ops[i];
  return true;
}

namespace {

bool sameStyle(const GlyphStyle& a, const GlyphStyle& b) {
  return a.owner == b.owner && a.colour == b.colour && a.bold == b.bold && a.italic == b.italic &&
         a.cffHinting == b.cffHinting && a.renderingMode == b.renderingMode;
}

}  // namespace

void LineRecorder::pushState(LineRecorder* r, RecordPiece* piece, int64_t y, int64_t rotation,
                             const GlyphStyle* style, GlyphStyle** copy) {
  *copy = nullptr;
  if (y != r->y) {
    piece->operand(static_cast<uint64_t>(y));
    piece->op(3);
  }
  if (rotation != r->rotation) {
    piece->operand(static_cast<uint64_t>(rotation));
    piece->op(4);
  }
  if (style != nullptr && (r->style == nullptr || !sameStyle(*style, *r->style))) {
    auto* block = static_cast<GlyphStyle*>(engineAllocate(r->allocator, sizeof(GlyphStyle)));
    if (block == nullptr) {
      if (r->error == 0) r->error = programError(kSiteStyle);
      return;
    }
    *block = *style;
    piece->operand(reinterpret_cast<uintptr_t>(block));
    piece->op(5);
    *copy = block;
  }
}

namespace {

LineRecorder* recorderOf(LineSink* sink) { return reinterpret_cast<LineRecorder*>(sink); }

// Commits a piece that carries the position and style step; the recorder
// takes on the new values only when the piece is in the program.
bool commitWithState(LineRecorder* r, const RecordPiece& piece, int64_t y, int64_t rotation, GlyphStyle* copy) {
  if (!LineRecorder::commit(r, piece)) {
    engineRelease(r->allocator, copy);
    return false;
  }
  r->y = y;
  r->rotation = rotation;
  if (copy != nullptr) r->style = copy;
  return true;
}

void recordGlyph(LineSink* sink, EngineFont* font, uint32_t glyphId, uint32_t pointSize, const GlyphStyle* style,
                 int32_t x, int32_t y, int32_t rotation) {
  LineRecorder* r = recorderOf(sink);
  RecordPiece piece;
  if (font != r->font) {
    piece.operand(reinterpret_cast<uintptr_t>(font));
    piece.op(1);
  }
  if (pointSize != r->pointSize) {
    piece.operand(pointSize);
    piece.op(2);
  }
  GlyphStyle* copy = nullptr;
  LineRecorder::pushState(r, &piece, y, rotation, style, &copy);
  if (glyphId > 236) {
    piece.operand(glyphId);
    piece.op(18);
  } else {
    piece.op(static_cast<uint8_t>(glyphId + 19));
  }
  piece.operand32(x);
  if (commitWithState(r, piece, y, rotation, copy)) {
    r->font = font;
    r->pointSize = pointSize;
  }
}

void recordGraphic(LineSink* sink, uint64_t code, const GlyphStyle* style, int32_t x, int32_t y, int32_t rotation) {
  LineRecorder* r = recorderOf(sink);
  RecordPiece piece;
  GlyphStyle* copy = nullptr;
  LineRecorder::pushState(r, &piece, y, rotation, style, &copy);
  piece.operand32(x);
  piece.operand(code);
  piece.op(12);
  commitWithState(r, piece, y, rotation, copy);
}

int64_t recordBeginEmbedded(LineSink* sink, uint64_t code, int32_t x, int32_t y, int32_t rotation, int32_t ascent,
                            int32_t descent) {
  LineRecorder* r = recorderOf(sink);
  RecordPiece piece;
  GlyphStyle* copy = nullptr;
  LineRecorder::pushState(r, &piece, y, rotation, nullptr, &copy);
  piece.operand32(x);
  piece.operand32(ascent);
  piece.operand32(descent);
  piece.operand(code);
  piece.op(13);
  commitWithState(r, piece, y, rotation, copy);
  return 0;
}

void recordOp(LineSink* sink, uint8_t op) {
  RecordPiece piece;
  piece.op(op);
  LineRecorder::commit(recorderOf(sink), piece);
}

void recordEndEmbedded(LineSink* sink, int64_t) { recordOp(sink, 14); }
void recordMark(LineSink* sink, int32_t flag) { recordOp(sink, flag != 0 ? 17 : 16); }

void recordCluster(LineSink* sink, int32_t xLeft, int32_t xCenter, int32_t xRight, int32_t d, int32_t e, int32_t f,
                   int32_t g, int32_t h) {
  LineRecorder* r = recorderOf(sink);
  RecordPiece piece;
  if (xLeft != r->xLeft) {
    piece.operand32(xLeft);
    piece.op(6);
  }
  int32_t center = r->xCenter;
  if (xRight != r->xRight) {
    piece.operand32(xRight);
    piece.op(8);
    center = average(xLeft, xRight);
  }
  if (xCenter != center) {
    piece.operand32(xCenter);
    piece.op(7);
  }
  if (d != r->d) {
    piece.operand32(d);
    piece.op(9);
  }
  if (e != r->e) {
    piece.operand32(e);
    piece.op(10);
  }
  if (f != r->f || g != r->g || h != r->h) {
    piece.operand((static_cast<uint64_t>(f & 0xFF) << 16) | (static_cast<uint64_t>(g & 0xFF) << 8) |
                  static_cast<uint64_t>(h & 0xFF));
    piece.op(11);
  }
  piece.op(15);
  if (!LineRecorder::commit(r, piece)) return;
  // What the replay's registers hold after opcode 15.
  r->xLeft = xRight;
  r->xRight = xRight;
  r->xCenter = xCenter;
  r->d = e;
  r->e = e + 1;
  r->f = g;
  r->g = g;
  r->h = h & 0xFF;
}

}  // namespace

LineProgram* recordLine(GlyphRun* run, int32_t lineStart, int32_t visibleEnd, int32_t nextStart, void* owner) {
  if (run == nullptr) return nullptr;
  auto* program = static_cast<LineProgram*>(engineAllocate(run->allocator, sizeof(LineProgram)));
  if (program == nullptr) {
    GlyphRun::setError(run, programError(kSiteProgram));
    return nullptr;
  }
  *program = LineProgram{owner, nullptr, nullptr, 0, 0};
  LineRecorder r{};
  r.sink = LineSink{recordGlyph, recordGraphic, recordBeginEmbedded, recordEndEmbedded, recordMark, recordCluster,
                    nullptr};
  r.allocator = run->allocator;
  r.program = program;
  r.f = 1;
  r.glyphCount = nextStart - lineStart > 0 ? nextStart - lineStart : 0;
  walkLine(run, lineStart, visibleEnd, nextStart, &r.sink);
  // The final 0 goes into the slot every growth kept free.
  if (program->ops != nullptr || LineRecorder::reserve(&r, 0, 0)) program->ops[program->opCount++] = 0;
  if (r.error != 0) GlyphRun::setError(run, r.error);
  return program;
}

namespace {

// The operand cursor of a replay; a program cut short by a failed append reads zeros.
struct OperandReader {
  const LineProgram* program;
  int32_t at;
  uint64_t next() { return at < program->operandCount ? program->operands[at++] : 0; }
};

int32_t operandCountOf(uint8_t op) {
  switch (op) {
    case 0: case 14: case 15: case 16: case 17: return 0;
    case 12: case 18: return 2;
    case 13: return 4;
    default: return 1;
  }
}

}  // namespace

void playLine(const LineProgram* program, LineSink* sink) {
  if (program == nullptr || program->ops == nullptr || sink == nullptr) return;
  OperandReader in{program, 0};
  EngineFont* font = nullptr;
  uint32_t pointSize = 0;
  int32_t hi = 0, lo = 0;
  const GlyphStyle* style = nullptr;
  int32_t c = 0, center = 0, d = 0, p = 0, k = 0, f = 1, g = 0, h = 0;
  // Values beginEmbedded answered, for the matching endEmbedded.
  int64_t embedded[16];
  int32_t depth = 0;
  for (int32_t at = 0; at < program->opCount; ++at) {
    const uint8_t op = program->ops[at];
    if (op == 0) break;
    switch (op) {
      case 1: font = reinterpret_cast<EngineFont*>(static_cast<uintptr_t>(in.next())); break;
      case 2: pointSize = static_cast<uint32_t>(in.next()); break;
      case 3: hi = static_cast<int32_t>(in.next()); break;
      case 4: lo = static_cast<int32_t>(in.next()); break;
      case 5: style = reinterpret_cast<const GlyphStyle*>(static_cast<uintptr_t>(in.next())); break;
      case 6: c = static_cast<int32_t>(in.next()); break;
      case 7: center = static_cast<int32_t>(in.next()); break;
      case 8:
        d = static_cast<int32_t>(in.next());
        center = average(c, d);
        break;
      case 9: p = static_cast<int32_t>(in.next()); break;
      case 10: k = static_cast<int32_t>(in.next()); break;
      case 11: {
        const uint64_t v = in.next();
        f = static_cast<int32_t>((v >> 16) & 0xFF);
        g = static_cast<int32_t>((v >> 8) & 0xFF);
        h = static_cast<int32_t>(v & 0xFF);
        break;
      }
      case 12: {
        const auto x = static_cast<int32_t>(in.next());
        const uint64_t code = in.next();
        if (sink->graphic != nullptr) sink->graphic(sink, code, style, x, hi, lo);
        break;
      }
      case 13: {
        const auto x = static_cast<int32_t>(in.next());
        const auto ascent = static_cast<int32_t>(in.next());
        const auto descent = static_cast<int32_t>(in.next());
        const uint64_t code = in.next();
        int64_t value = sink->beginEmbedded != nullptr ? sink->beginEmbedded(sink, code, x, hi, lo, ascent, descent) : 0;
        if (depth < 16) embedded[depth] = value;
        ++depth;
        break;
      }
      case 14: {
        int64_t value = depth > 0 && depth <= 16 ? embedded[depth - 1] : 0;
        if (depth > 0) --depth;
        if (sink->endEmbedded != nullptr) sink->endEmbedded(sink, value);
        break;
      }
      case 15:
        if (sink->cluster != nullptr) sink->cluster(sink, c, center, d, p, k, f, g, h);
        c = d;
        f = g;
        p = k;
        k = k + 1;
        break;
      case 16:
      case 17:
        if (sink->mark != nullptr) sink->mark(sink, op == 17 ? 1 : 0);
        break;
      case 18: {
        const auto glyph = static_cast<uint32_t>(in.next());
        const auto x = static_cast<int32_t>(in.next());
        if (sink->glyph != nullptr) sink->glyph(sink, font, glyph, pointSize, style, x, hi, lo);
        break;
      }
      default: {
        const auto x = static_cast<int32_t>(in.next());
        if (sink->glyph != nullptr) sink->glyph(sink, font, op - 19u, pointSize, style, x, hi, lo);
        break;
      }
    }
  }
}

void releaseLine(EngineAllocator* allocator, LineProgram* program) {
  if (program == nullptr) return;
  int32_t operand = 0;
  for (int32_t at = 0; program->ops != nullptr && at < program->opCount; ++at) {
    const uint8_t op = program->ops[at];
    if (op == 0) break;
    if (op == 5 && operand < program->operandCount)
      engineRelease(allocator, reinterpret_cast<void*>(static_cast<uintptr_t>(program->operands[operand])));
    operand += operandCountOf(op);
  }
  engineRelease(allocator, program->ops);
  engineRelease(allocator, program->operands);
  engineRelease(allocator, program);
}

}  // namespace qz::textengine
