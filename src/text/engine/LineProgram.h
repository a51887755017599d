#pragma once
// The drawing program of a composed line. The line is walked once in visual
// order (bidi levels reordered by recursion, pen positions, cluster boxes,
// ligature carets) and every glyph, graphic, embedded group and cluster is
// reported to a LineSink; the recorder sink turns the reports into a
// LineProgram, a string of one-byte opcodes with 64-bit operands, which is
// replayed into any sink for drawing, hit testing and atom queries.
// Recording is delta-coded: font, size, y, rotation and style are emitted
// only when they change, glyph ids up to 236 live in the opcode byte, and
// cluster edges are predicted from the previous cluster.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"

namespace qz {
class EngineFont;
}

namespace qz::textengine {

struct GlyphRun;
struct GlyphStyle;

/// What a line walk or a replay reports, slot by slot. Any slot may be null.
/// Positions are 21.11 fixed point relative to the line's origin.
struct LineSink {
  void (*glyph)(LineSink* sink, EngineFont* font, uint32_t glyphId, uint32_t pointSize, const GlyphStyle* style,
                int32_t x, int32_t y, int32_t rotation);
  /// A graphic element's box; `code` is the entry's code, the style's owner the element.
  void (*graphic)(LineSink* sink, uint64_t code, const GlyphStyle* style, int32_t x, int32_t y, int32_t rotation);
  /// A group's line starts at (x, y); the value returned is handed to endEmbedded.
  int64_t (*beginEmbedded)(LineSink* sink, uint64_t code, int32_t x, int32_t y, int32_t rotation, int32_t ascent,
                           int32_t descent);
  void (*endEmbedded)(LineSink* sink, int64_t value);
  /// 0 at the start of a line and after each cluster boundary, 1 after each component cluster of a ligature.
  void (*mark)(LineSink* sink, int32_t flag);
  /// One cluster box: its left, middle and right edges; the caret's text
  /// index on its left (d) and right (e), whether a word boundary lies on
  /// its left (f) and right (g), and its bidi level (h).
  void (*cluster)(LineSink* sink, int32_t xLeft, int32_t xCenter, int32_t xRight, int32_t d, int32_t e, int32_t f,
                  int32_t g, int32_t h);
  void* context;  ///< The sink's own; not read by the walk.
};

/// A recorded line. Refers to fonts by pointer and owns its style copies;
/// it does not refer to the run, so it outlives a rebuilt run.
struct LineProgram {
  void* owner;         ///< Copied from the caller's line record.
  uint8_t* ops;        ///< Owned; ends with opcode 0.
  uint64_t* operands;  ///< Owned.
  int32_t opCount;     ///< Opcodes recorded, the final 0 included.
  int32_t operandCount;
};

/// Walks [lineStart, nextStart) of a composed line into the sink: the
/// entries from visibleEnd on are the line's trailing white space. Marks
/// the trailing bit of every entry of the line.
void walkLine(GlyphRun* run, int32_t lineStart, int32_t visibleEnd, int32_t nextStart, LineSink* sink);

/// Records the line; null when the program record cannot be had (the run's
/// error word then says why). A failure after that loses the value that
/// could not be appended, records the error in the run and still returns
/// the program, ended by opcode 0.
LineProgram* recordLine(GlyphRun* run, int32_t lineStart, int32_t visibleEnd, int32_t nextStart, void* owner);
/// Replays a program into a sink; every opcode consumes its operands whether or not the slot exists.
void playLine(const LineProgram* program, LineSink* sink);
/// Frees the style copies, both arrays and the program; null is ignored.
void releaseLine(EngineAllocator* allocator, LineProgram* program);

namespace detail {
struct LineWalkState;
}
/// The visual-order walk from walk position `from` towards `to` (exclusive):
/// forwards at an even level, backwards at an odd one. Entries of a higher
/// display level are walked by recursion in the opposite direction.
void walkLineVisual(GlyphRun* run, int32_t from, int32_t to, int32_t level, detail::LineWalkState* walk);
/// Ends the open cluster at a cluster boundary whose map position is `position`.
void closeCluster(uint32_t position, detail::LineWalkState* walk);

}  // namespace qz::textengine
