#pragma once
// What the GPU shape import makes of a morph shape: its recorded source,
// drawn at the ratio of each draw. A static shape's meshes are a
// ShapeRenderList (MeshCache.h).

#include <memory>

#include "render/gl/MeshCache.h"
#include "render/gl/mesh/ShapeBuilder.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {

class MorphShapeRenderList : public MeshCacheEntry {
 public:
  explicit MorphShapeRenderList(std::unique_ptr<MorphShapeSource> source) : source(std::move(source)) {}
  bool draw(GlDisplayListRenderer* renderer, const TransformState& state, const NineSliceRecord* nineSlice,
            float ratio) {
    return source->draw(renderer, state, nineSlice, ratio);
  }
  std::unique_ptr<MorphShapeSource> source;  ///< Owned.
};

}  // namespace qz::gl
