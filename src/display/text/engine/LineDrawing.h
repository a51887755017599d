#pragma once
// How a TextLine shows its glyphs: its recorded line drawn as filled glyph outlines into the drawing commands of
// the line's display node, in twips of the line's own space, which every renderer already draws. The commands are
// made when a frame or a bounds query first asks for them, not when the line is made.

#include <cstdint>

namespace qz {
class GraphicsTarget;
}  // namespace qz

namespace qz::textengine {
struct LineProgram;
}

namespace qz::textengine::api {

/// Replaces the commands of `target` by the glyphs of `program` (nothing for a null program), each group's turned
/// as the group is and the whole line by `rotation` (the line's rotation code).
void drawLineOutlines(GraphicsTarget* target, const LineProgram* program, int32_t rotation);

}  // namespace qz::textengine::api
