#pragma once
// What the GPU shape import makes of one definition: the meshes of a static
// shape (one per part: a new-styles record starts the next) or the recorded
// source of a morph shape. The display-list code keeps it with the
// definition and draws it in order.

#include <cstddef>
#include <memory>
#include <vector>

#include "render/gl/mesh/ShapeBuilder.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {

class ShapeRenderList {
 public:
  /// Takes the mesh; its memory counts into cacheSize.
  void append(std::unique_ptr<ShapeMesh> mesh) {
    cacheSize += mesh->memorySize();
    meshes.push_back(std::move(mesh));
  }
  /// Draws every part in order; false when any part failed.
  bool draw(GlDisplayListRenderer* renderer, const TransformState& state, const NineSliceRecord* nineSlice) {
    bool ok = true;
    for (auto& m : meshes)
      if (!m->isEmpty()) ok = m->draw(renderer, state, nineSlice) && ok;
    return ok;
  }

  std::vector<std::unique_ptr<ShapeMesh>> meshes;  ///< In definition order; owned.
  size_t cacheSize = 0;                            ///< Bytes the meshes hold.
};

class MorphShapeRenderList {
 public:
  explicit MorphShapeRenderList(std::unique_ptr<MorphShapeSource> source) : source(std::move(source)) {}
  bool draw(GlDisplayListRenderer* renderer, const TransformState& state, const NineSliceRecord* nineSlice,
            float ratio) {
    return source->draw(renderer, state, nineSlice, ratio);
  }
  std::unique_ptr<MorphShapeSource> source;  ///< Owned.
};

}  // namespace qz::gl
