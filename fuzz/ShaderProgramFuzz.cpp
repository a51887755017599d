// Pixel-shader programs: any bytes as records, run over an 8-bit output,
// an 8-bit input, a float input and a slot that follows the output, in
// groups of four and of three. Registers, slots and the condition stack
// named by a record are checked; nothing may be read or written outside.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/shaders/ShaderInterpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20 * 512) return -1;
  auto program = qz::shaders::ShaderProgram::fromBytes(data, size);
  auto state = qz::shaders::ShaderExecutionState::create(program);
  if (!state) return 0;
  std::vector<uint32_t> out(8 * 4, 0), in(5 * 5, 0x80402010u), follow(8 * 4, 0xFF00FF00u);
  std::vector<float> floats(3 * 3 * 3, 0.25f);
  auto& o = state->slots[0];
  o.width = 8, o.height = 4, o.format = qz::shaders::kImage8 | (8 * 4) << 8;
  o.data = reinterpret_cast<uint8_t*>(out.data());
  o.startX = o.startY = 0.5f;
  auto& a = state->slots[1];
  a.width = 5, a.height = 5, a.format = qz::shaders::kImage8 | (5 * 4) << 8;
  a.data = reinterpret_cast<uint8_t*>(in.data());
  auto& f = state->slots[2];
  f.width = 3, f.height = 3, f.format = qz::shaders::kImageFloat | 3 << 4 | (3 * 12) << 8;
  f.data = reinterpret_cast<uint8_t*>(floats.data());
  auto& g = state->slots[3];
  g.width = 8, g.height = 4, g.format = qz::shaders::kImage8 | (8 * 4) << 8, g.flags = 2;
  g.data = reinterpret_cast<uint8_t*>(follow.data());
  state->slotCount = 4;
  (void)state->run(8, 4, 4);
  (void)state->run(3, 2, 3);
  return 0;
}
