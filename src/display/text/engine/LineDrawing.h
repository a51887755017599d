#pragma once
// How a TextLine shows its glyphs: its recorded line drawn as filled glyph outlines into the drawing commands of
// the line's display node, in twips of the line's own space, which every renderer already draws. The commands are
// made when a frame or a bounds query first asks for them, not when the line is made.

namespace qz {
class GraphicsTarget;
}  // namespace qz

namespace qz::textengine {
struct LineProgram;
}

namespace qz::textengine::api {

/// Replaces the commands of `target` by the glyphs of `program` (nothing for a null program).
void drawLineOutlines(GraphicsTarget* target, const LineProgram* program);

}  // namespace qz::textengine::api
