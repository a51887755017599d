#include "render/raster/ShaderBlend.h"

#include <algorithm>
#include <cstring>

#include "render/raster/ShaderFill.h"

namespace qz {

namespace {
// Expanded pixels: four 16-bit lanes blue, green, red, alpha.
constexpr uint32_t kExpandedFormat = shaders::kImage16 | 4u << 4;
// Pixels blended per run of the program; the runs of a span are short.
constexpr int kChunk = 64;
}  // namespace

std::shared_ptr<const ShaderBlendJob> ShaderBlendJob::create(std::shared_ptr<const shaders::ShaderProgram> program) {
  if (!program || !program->hasCode()) return nullptr;
  auto job = std::make_shared<ShaderBlendJob>();
  job->program = std::move(program);
  for (shaders::ImageSlot& s : job->slots) {
    s.format = kExpandedFormat;
    s.pixelStep[0] = 1, s.pixelStep[1] = 0;
    s.rowStep[0] = 0, s.rowStep[1] = 1;
    s.offset[0] = -0.5f, s.offset[1] = -0.5f;
    s.height = 1;
  }
  return job;
}

void ShaderBlendInstance::blend(const uint64_t* src, uint64_t* dst, int count, bool srcIsSingle, int32_t x,
                                int32_t y) {
  shaders::ShaderExecutionState* state = threadShaderState(job_->program);
  if (!state) {
    // No code to run (the job is made only for one that has).
    blendSpan(src, dst, count, kBlendNormal, srcIsSingle);
    return;
  }
  // The output goes to a buffer of its own: a program may sample the
  // background anywhere in the run, also where it already stored.
  uint64_t out[kChunk];
  for (int done = 0; done < count;) {
    const int n = std::min(kChunk, count - done);
    std::memcpy(out, dst + done, size_t(n) * sizeof(uint64_t));
    const int32_t x0 = x + done;
    shaders::ImageSlot& o = state->slots[0];
    o = job_->slots[0];
    o.width = n;
    o.format |= uint32_t(n * 8) << 8;
    o.data = reinterpret_cast<uint8_t*>(out);
    o.startX = float(x0) + 0.5f, o.startY = float(y) + 0.5f;
    // The inputs are the run itself: the offset takes a target pixel's
    // centre to its column in the run.
    const uint64_t* images[2] = {dst + done, srcIsSingle ? src : src + done};
    for (int i = 1; i <= 2; i++) {
      shaders::ImageSlot& s = state->slots[i];
      s = job_->slots[i];
      s.width = i == 2 && srcIsSingle ? 1 : n;
      s.format |= uint32_t(s.width * 8) << 8;
      s.data = reinterpret_cast<uint8_t*>(const_cast<uint64_t*>(images[i - 1]));
      s.startX = o.startX, s.startY = o.startY;
      s.offset[0] -= float(x0), s.offset[1] -= float(y);
    }
    state->slotCount = 3;
    state->cancel = nullptr;
    state->progress = nullptr;
    state->run(n, 1, 4);
    std::memcpy(dst + done, out, size_t(n) * sizeof(uint64_t));
    done += n;
  }
}

}  // namespace qz
