// Shape definitions read by the GPU import: static shapes of every version,
// glyph outlines and morph shapes into meshes, which are then flattened and
// indexed (a morph at two ratios), as a first GPU draw would.
#include <cstddef>
#include <cstdint>

#include "display/swf/GpuShapeImport.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace {

void exercise(qz::gl::ShapeMesh* mesh) {
  if (!mesh) return;
  bool flattened = false;
  if (mesh->prepareFlattening(64, flattened)) mesh->buildAllFillIndices();
  (void)mesh->memorySize();
}

}  // namespace

// Byte 0: bits 0-1 the kind (0 DefineShape 1-3, 1 DefineShape4, 2 glyph,
// 3 morph), bit 2 colours with alpha / DefineMorphShape2, bit 3 non-zero
// winding, bit 4 content of version 7, bit 5 wide coordinates. The rest is
// the definition body after the id and bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return -1;
  const uint8_t mode = data[0];
  qz::ShapeParseContext context;
  context.reader.attach(data + 1, 0, int32_t(size - 1));
  context.withAlpha = (mode & 4) != 0 || (mode & 3) == 1 || (mode & 3) == 3;
  context.nonZeroWinding = (mode & 8) != 0;
  context.swfVersion = (mode & 16) ? 7 : 10;
  const bool wide = (mode & 32) != 0;
  qz::ShapeImport import;
  qz::gl::ShapeBuilder builder;
  switch (mode & 3) {
    case 0:
    case 1: {
      auto list = qz::importShapeToGpu(import, &builder, context, (mode & 3) == 1, wide);
      if (list)
        for (size_t i = 0; i < list->meshCount(); ++i) exercise(list->mesh(i));
      break;
    }
    case 2:
      exercise(qz::importGlyphShape(import, &builder, context).get());
      break;
    default: {
      qz::gl::MorphShapeRecorder recorder(&builder);
      auto list = qz::importMorphShapeToGpu(import, &recorder, context, (mode & 4) != 0, wide);
      if (list) {
        exercise(list->source->meshFor(0.5f));
        exercise(list->source->meshFor(1.0f));
      }
      break;
    }
  }
  return 0;
}
