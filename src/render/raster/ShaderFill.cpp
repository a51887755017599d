/*
 * Colours a fill by running a shader program once for a pixel. setShaderFill stores the source and
 * matrix, prepareShaderFill then writes the inverse mapping into the fill, and sampleShader reads
 * that inverse, so it must come after a successful prepare. Execution states are kept per thread,
 * so threads sampling the same fill do not share registers.
 */
#include "render/raster/ShaderFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "render/raster/BitmapFill.h"

namespace qz {

namespace {
// Execution states of this thread, by program, the newest last; a few
// programs paint in one picture at most.
constexpr size_t kStatesPerThread = 8;
}  // namespace

shaders::ShaderExecutionState* threadShaderState(const std::shared_ptr<const shaders::ShaderProgram>& program) {
  using Entry = std::pair<const shaders::ShaderProgram*, std::unique_ptr<shaders::ShaderExecutionState>>;
  thread_local std::vector<Entry> states;
  for (auto it = states.begin(); it != states.end(); ++it) {
    if (it->first != program.get()) continue;
    // A hit moves to the end, so the front is the least recently used: A B C with a hit on A
    // becomes B C A.
    if (it + 1 != states.end()) std::rotate(it, it + 1, states.end());
    return states.back().second.get();
  }
  // The state holds the program: the key stays the program's while listed.
  auto state = shaders::ShaderExecutionState::create(program);
  if (!state) return nullptr;
  // Eviction destroys the front state, which ends the life of the pointer handed out for it.
  if (states.size() >= kStatesPerThread) states.erase(states.begin());
  states.emplace_back(program.get(), std::move(state));
  return states.back().second.get();
}

void setShaderFill(FillStyle& fill, std::shared_ptr<const ShaderFillSource> source, const FixedMatrix& matrix,
                   const ColorTransformRecord* colorTransform) {
  fill.kind = FillStyle::Kind::Shader;
  fill.matrix = matrix;
  fill.shader = std::move(source);
  fill.colorTransform = colorTransform ? *colorTransform : ColorTransformRecord{};
  fill.transparent = true;
}

bool prepareShaderFill(FillStyle& fill, const double m[6]) {
  if (!fill.shader || !fill.shader->program || !fill.shader->program->hasCode()) return false;
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || det == 0 || !std::isfinite(m[4]) || !std::isfinite(m[5])) return false;
  // Scale 2 with translation (10, 6) gives g = 0.5, 0, 0, 0.5, -5, -3, so a pixel centre at x =
  // 12.5 maps to 1.25.
  double* g = fill.shaderInverse;
  g[0] = m[3] / det, g[1] = -m[1] / det, g[2] = -m[2] / det, g[3] = m[0] / det;
  g[4] = -(g[0] * m[4] + g[2] * m[5]), g[5] = -(g[1] * m[4] + g[3] * m[5]);
  // A tiny non-zero determinant can still overflow the quotients.
  for (int i = 0; i < 6; i++)
    if (!std::isfinite(g[i])) return false;
  return true;
}

uint64_t sampleShader(const FillStyle& fill, int32_t x, int32_t y) {
  if (!fill.shader) return 0;
  shaders::ShaderExecutionState* state = threadShaderState(fill.shader->program);
  if (!state) return 0;
  const double* g = fill.shaderInverse;
  const double px = x + 0.5, py = y + 0.5;
  uint16_t out[4] = {0, 0, 0, 0};
  shaders::ImageSlot& o = state->slots[0];
  o = shaders::ImageSlot{};
  o.width = 1;
  o.height = 1;
  o.format = shaders::kImage16 | 4u << 4 | 8u << 8;
  o.data = reinterpret_cast<uint8_t*>(out);
  o.startX = float(g[0] * px + g[2] * py + g[4]);
  o.startY = float(g[1] * px + g[3] * py + g[5]);
  o.pixelStep[0] = float(g[0]), o.pixelStep[1] = float(g[1]);
  o.rowStep[0] = float(g[2]), o.rowStep[1] = float(g[3]);
  const std::vector<shaders::ImageSlot>& inputs = fill.shader->inputs;
  // Slot 0 is the output, which leaves 15 of the 16 slots a record can address.
  const size_t n = std::min<size_t>(inputs.size(), 15);
  for (size_t i = 0; i < n; i++) state->slots[i + 1] = inputs[i];
  state->slotCount = int32_t(n + 1);
  // A failed run gives transparent even when the program had already stored a colour.
  if (!state->run(1, 1, 1)) return 0;
  // b, g, r, a, each 0..255 with the colour at or below alpha.
  const uint64_t e = uint64_t(out[0]) | uint64_t(out[1]) << 16 | uint64_t(out[2]) << 32 | uint64_t(out[3]) << 48;
  return fill.colorTransform.flags ? transformExpanded(fill.colorTransform, e) : e;
}

}  // namespace qz
