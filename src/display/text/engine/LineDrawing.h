#pragma once
// How a TextLine shows its glyphs: its recorded line drawn as filled glyph outlines into the drawing commands of
// the line's display node, in twips of the line's own space, which every renderer already draws. The commands are
// made when a frame or a bounds query first asks for them, not when the line is made. A paint (of the CPU renderer,
// or of the GPU's from its textures) takes glyphs from the glyph image cache instead: distance-field images of
// advanced anti-aliasing with the line's glyph-path option, turned as their glyphs are; the font engine's own
// images of small upright glyphs without it.

#include <cstddef>
#include <cstdint>

namespace qz {
struct CharacterRecord;
class DisplayNode;
class EngineFont;
class GraphicsTarget;
namespace bitmap {
class BitmapSurface;
}
}  // namespace qz

namespace qz::textengine {
struct LineProgram;
}

namespace qz::textengine::api {

/// The character record of an embedded font (its definition), or null for a face the engine opened itself.
const CharacterRecord* fontCharacterOf(const EngineFont* font);

/// Replaces the commands of `target` by the glyphs of `program` (nothing for a null program), each group's turned
/// as the group is and the whole line by `rotation` (the line's rotation code).
void drawLineOutlines(GraphicsTarget* target, const LineProgram* program, int32_t rotation);

/// Marks the node of a line: a paint draws its glyphs as glyph images of the font manager's cache when they are
/// small enough and placed by scales and a move (up to 2000 device pixels per em with advanced anti-aliasing,
/// which also takes a rotation on the device and turned runs; 100 and upright without), its drawing commands
/// otherwise.
void markGlyphLine(DisplayNode* node);
/// The line's device-text surface (the glyphs of system fonts as its last paint drew them), or null: kept with the
/// node while the line is painted at the same size, released with the node's render data.
const bitmap::BitmapSurface* deviceTextSurfaceOf(const DisplayNode* node);
/// The bytes the node of a line holds: the node itself, its device-text surface and the picture of its system
/// fonts' glyphs its render data keeps.
size_t lineNodeMemorySize(const DisplayNode* node);

}  // namespace qz::textengine::api
