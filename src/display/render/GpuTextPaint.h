#pragma once
// What the GPU renderer draws of a text field itself: the rectangles under
// its glyphs (background, border, selection, caret and underlines) as solid
// fills, and glyphs left as outlines (a field too tall, skewed or masked for
// glyph images) as meshes of their shapes, kept per glyph with their font.
// Glyph images go through the renderer's atlas beside this.

#include <cstdint>

namespace qz {

class StaticTextRenderData;
struct TransformState;

namespace gl {
class GlDisplayListRenderer;
}

/// Draws the rectangles and then the outline glyphs `text` left to the GPU
/// (made with rendermode::kGpuText) under `state` (the field's twips to the
/// target's sub-pixels, its colour transform); a glyph whose shape cannot
/// be read is skipped. Answers whether anything was drawn.
bool drawGpuTextParts(gl::GlDisplayListRenderer& renderer, const StaticTextRenderData& text,
                      const TransformState& state);

/// Whether `text` leaves anything to drawGpuTextParts.
bool hasGpuTextParts(const StaticTextRenderData& text);

}  // namespace qz
