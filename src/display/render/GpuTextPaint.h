#pragma once
// What the GPU renderer draws of a text field itself: the rectangles under
// its glyphs (background, border, selection, caret and underlines) as solid
// fills, glyphs left as outlines (a field too tall, skewed or masked for
// glyph images) as meshes of their shapes, kept per glyph with their font,
// and device-font runs as textures of their coverage, rendered once by the
// field's renderer. Glyph images go through the renderer's atlas beside this.

#include <cstdint>

namespace qz {

class StaticTextRenderData;
struct TransformState;

namespace gl {
class GlDisplayListRenderer;
}

/// Draws what `text` left to the GPU (made with rendermode::kGpuText for a
/// picture at target pixel (pictureX, pictureY)) under `state` (the
/// field's twips to the target's sub-pixels, its colour transform): an
/// embedded-font field's rectangles, then its outline glyphs (a glyph whose
/// shape cannot be read is skipped); a device-font field's rectangles, then
/// its runs through the renderer's device-text textures. Answers whether
/// anything was drawn.
bool drawGpuTextParts(gl::GlDisplayListRenderer& renderer, const StaticTextRenderData& text,
                      const TransformState& state, int32_t pictureX, int32_t pictureY);

/// Whether `text` leaves anything to drawGpuTextParts.
bool hasGpuTextParts(const StaticTextRenderData& text);

}  // namespace qz
