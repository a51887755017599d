#pragma once
// What the GPU renderer draws of a text field itself: the rectangles under
// its glyphs (background, border, selection, caret and underlines) as solid
// fills, glyphs left as outlines (a field too tall, skewed or masked for
// glyph images) as meshes of their shapes, kept per glyph with their font,
// and device-font runs as textures of their coverage, rendered once by the
// field's renderer. Glyph images go through the renderer's atlas beside this.

#include <cstdint>

#include "memory/base/ScreenRecord.h"  // SRECT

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
/// Which of an embedded-font field's parts: all, or, for a field whose
/// text is clipped (its gpuClip), those drawn before the clip (background
/// and border) and those inside it.
enum class GpuTextPart { kAll, kBeforeClip, kInsideClip };
bool drawGpuTextParts(gl::GlDisplayListRenderer& renderer, const StaticTextRenderData& text,
                      const TransformState& state, int32_t pictureX, int32_t pictureY,
                      GpuTextPart part = GpuTextPart::kAll);

/// The text clip of `text` in target pixels for a picture at (pictureX,
/// pictureY) at render scale `scale`; false when it has none.
bool gpuTextClip(const StaticTextRenderData& text, int32_t pictureX, int32_t pictureY, int32_t scale, SRECT* out);

/// Whether `text` leaves anything to drawGpuTextParts.
bool hasGpuTextParts(const StaticTextRenderData& text);

}  // namespace qz
