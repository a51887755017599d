#pragma once
// Blend shaders: a pixel shader that works out each pixel of a blend group
// (blend mode "shader") from what lies below it and from the group's own
// colour. The program's first input image is the background, its second
// the foreground, both the pixels of the run being blended; its output
// replaces the background. Coordinates are target pixels, so that a
// program sampling at its output coordinate reads the two pixels it
// blends. Pixels are premultiplied, as the program sees and stores them.

#include <cstdint>
#include <memory>

#include "render/raster/BlendModes.h"
#include "render/shaders/ShaderInterpreter.h"

namespace qz {

/// A program with its three image slots set up for blending: 0 the output,
/// 1 the background and 2 the foreground, each an expanded pixel run read
/// with the sample offset (-0.5, -0.5). Shared read-only by every node and
/// painting thread that blends with it.
struct ShaderBlendJob {
  std::shared_ptr<const shaders::ShaderProgram> program;
  shaders::ImageSlot slots[3];

  /// Null when `program` is null or has no code.
  static std::shared_ptr<const ShaderBlendJob> create(std::shared_ptr<const shaders::ShaderProgram> program);
};

/// A node's blend shader: runs its job's program in the painting thread's
/// own execution state. A program that stops early leaves the background
/// of the pixels it did not write.
class ShaderBlendInstance final : public BlendShader {
 public:
  explicit ShaderBlendInstance(std::shared_ptr<const ShaderBlendJob> job) : job_(std::move(job)) {}
  void blend(const uint64_t* src, uint64_t* dst, int count, bool srcIsSingle, int32_t x, int32_t y) override;
  const ShaderBlendJob* job() const { return job_.get(); }

 private:
  std::shared_ptr<const ShaderBlendJob> job_;
};

}  // namespace qz
