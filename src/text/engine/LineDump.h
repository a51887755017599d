#pragma once
// The XML description of a recorded line that TextBlock.dump and TextLine.dump
// return: every glyph with its font, size, position, rotation and colour,
// every inline graphic, every embedded run with its own line, then every
// cluster with its edges and caret and word-boundary flags. Positions are
// written as 1/2048-pixel values with an exact fraction of 11 digits; y grows
// upwards in the text.

#include <cstdint>
#include <string>

namespace qz {
class EngineFont;
}

namespace qz::textengine {

struct GlyphStyle;
struct LineProgram;

/// What the writer asks of its caller about fonts and graphics.
struct DumpQueries {
  /// The font's name (UTF-8, at most 99 bytes) and whether it is bold and italic; false when unknown.
  bool (*fontName)(void* context, EngineFont* font, std::string* name, bool* bold, bool* italic) = nullptr;
  /// The child index of a graphic's holder in the dumped line; -1 when it has none.
  int32_t (*graphicChild)(void* context, const GlyphStyle* style) = nullptr;
  void* context = nullptr;
};

/// A 1/2048-pixel value as the dump writes it: 3072 gives "1.50000000000".
std::string dumpFixed(int32_t v);

/// Appends one <line> element at `depth` (two blanks a level) to `out`.
void dumpLine(std::string* out, const LineProgram* program, int32_t ascent, int32_t descent, int32_t rotation,
              int32_t depth, const DumpQueries& queries);

}  // namespace qz::textengine
