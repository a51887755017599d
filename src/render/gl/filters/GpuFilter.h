#pragma once
// Bitmap filters on the GPU. A filter object renders its record in a fixed
// number of passes; each pass draws one textured unit quad with a program
// generated for that pass into one of the renderer's three scratch layers,
// and the last pass of the last filter of a list draws into the renderer's
// current target. Scratch layer 0 keeps a copy across passes (the shadow
// family); every other pass renders into layer 2, which then swaps with
// layer 1, so the latest output is always layer 1.
//
// Coordinates are texels and pixels of the GL's own rows (the renderer
// mirrors its rectangles first when it draws flipped). Player's thread only,
// with the renderer's GL context current.

#include <cstdint>

#include "memory/base/ScreenRecord.h"
#include "render/filters/FilterRecord.h"

namespace qz {
struct TransformState;
}

namespace qz::gl {

class GlDisplayListRenderer;
class GlProgramObject;
class GlslProgramBuilder;
class TextureSource;
class RenderTargetState;

/// A rectangle of float edges.
struct FilterRectF {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};

/// One pass, zeroed before the filter fills it.
struct GpuFilterPass {
  /// Clear the target first; only outside `innerRect` (within `outerRect`);
  /// read two textures (scratch layer 0 as u_texture0, the source as
  /// u_texture1); render into scratch layer 0.
  static constexpr uint8_t kClear = 1, kClearOutside = 2, kTwoTextures = 8, kIntoKeepLayer = 0x40;
  uint8_t flags = 0;
  int32_t linearFilter = 0;  ///< 1: the source is sampled GL_LINEAR.
  uint32_t programKind = 0;
  FilterRectF keepRect;      ///< Read from scratch layer 0 (two textures).
  FilterRectF sourceRect;    ///< Texels of the source the quad reads.
  FilterRectF destRect;      ///< Pixels of the target the quad covers.
  SRECT outputRect{};        ///< Integer extent; xmax, ymax size the target.
  SRECT innerRect{}, outerRect{};
  float offset[2] = {0, 0};  ///< The output's shift against the input.
  float clearColor[4] = {0, 0, 0, 0};
};

class GpuFilter : public filters::GpuFilterObject {
 public:
  GpuFilter(GlDisplayListRenderer* renderer, filters::FilterRecord* record) : renderer(renderer), record(record) {}

  /// Runs every pass from `source`. `rect` (texels of the source, in and
  /// out) follows each pass's output; `bounds` (where the input lies in
  /// the current target) moves by the last pass's offset and takes its
  /// size. With `isLastFilter` the last pass draws into the current
  /// target with `drawState`'s colour transform and blend mode. False
  /// when a pass's program cannot be made or its target cannot be drawn
  /// into (nothing more is drawn).
  bool apply(TextureSource* source, bool isLastFilter, SRECT& rect, FilterRectF& bounds,
             const TransformState* drawState, float scaleX, float scaleY);

  /// How many passes this apply takes; computes the working fields.
  virtual int32_t passCount(const SRECT& rect, const FilterRectF& bounds) = 0;
  virtual void setupPass(int32_t pass, const SRECT& rect, const SRECT& copy, GpuFilterPass& p) = 0;
  /// The filter's GLSL for the pass (cur_color holds the sampled colour).
  virtual void addShaderCode(int32_t pass, const GpuFilterPass& p, GlslProgramBuilder& b) = 0;
  /// `keepSx`, `keepSy`: 1 / size of scratch layer 0 (0 without two
  /// textures); `sx`, `sy`: 1 / size of the pass's source texture.
  virtual void setUniforms(int32_t pass, const GpuFilterPass& p, GlProgramObject& program, float keepSx,
                           float keepSy, float sx, float sy) = 0;
  /// Undoes the pass's own texture bindings.
  virtual void afterPass(int32_t /*pass*/) {}

  int32_t kind() const;

 protected:
  GlDisplayListRenderer* renderer;  ///< Made this object; outlives it.
  float scaleX = 1, scaleY = 1;     ///< Of the current apply.
  filters::FilterRecord* record;    ///< Rendered; not owned.

 private:
  GlProgramObject* programFor(int32_t pass, const GpuFilterPass& p, bool final, int32_t blendMode,
                              const TransformState* drawState, bool alphaOnly);
  bool drawPass(GlProgramObject* program, TextureSource* keep, TextureSource* source, RenderTargetState* target,
                int32_t pass, bool final, const GpuFilterPass& p, int32_t blendMode, const TransformState* drawState);
};

/// Copy geometry of the colour filters: the rectangle one to one at (0, 0).
void copyGeometry(const SRECT& r, GpuFilterPass& p);
/// The unpremultiply line every straight-colour program starts with.
extern const char* const kToStraightColour;

}  // namespace qz::gl
