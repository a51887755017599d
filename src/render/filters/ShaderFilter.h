#pragma once
// The shader filter: the source becomes the program's first input (with a
// transparent one-pixel border) and the program's output is the
// destination, run by the pixel-shader interpreter four pixels at a time.

#include <memory>

#include "render/filters/FilterRecord.h"
#include "render/shaders/ShaderInterpreter.h"

namespace qz::filters {

class ShaderFilterRecord final : public FilterRecord {
 public:
  /// The script Shader the filter was set up from (compared by equals).
  const void* shader = nullptr;
  /// Extensions in pixels: xmin left, xmax right, ymin top, ymax bottom.
  SRECT extension{0, 0, 0, 0};
  std::shared_ptr<const shaders::ShaderProgram> program;

  void setShader(const void* s, std::shared_ptr<const shaders::ShaderProgram> p) {
    shader = s;
    program = std::move(p);
  }

  int32_t filterKind() const override { return kShader; }
  int32_t legacyObjectKind() const override { return 0; }
  const char* apiClassName() const override { return "pryle.filters.ShaderFilter"; }
  bool filterRect(const SRECT& sourceBounds, const SRECT& in, SRECT* out, int32_t unit,
                  const FilterScale& scale) override;
  bool apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, const SRECT& destRect,
             const SRECT& sourceBounds, const FilterScale& scale) override;
  bool applyBand(const FilterBand& band) override;
  std::unique_ptr<FilterRecord> clone() const override;
  bool equals(const FilterRecord& other) const override;
};

}  // namespace qz::filters
