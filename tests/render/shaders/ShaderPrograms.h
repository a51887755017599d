#pragma once
// Pixel-shader programs for tests, written record by record.

#include <cstring>
#include <memory>
#include <vector>

#include "render/shaders/ShaderInterpreter.h"

namespace qz::shaders::test {

/// Program bytes from records; the header is made from `registers`.
inline std::vector<uint8_t> programBytes(const std::vector<ShaderRecord>& body, int32_t registers) {
  std::vector<ShaderRecord> all{ShaderRecord{kOpHeader, 0, 0, 0, int32_t(body.size() + 1), 0, registers, 0}};
  all.insert(all.end(), body.begin(), body.end());
  std::vector<uint8_t> out;
  for (const ShaderRecord& r : all) {
    uint8_t rec[20] = {r.opcode, r.modifier, r.mask, r.slot};
    int32_t f[4] = {r.dest, r.a, r.b, r.extra};
    std::memcpy(rec + 4, f, 16);  // little-endian host
    out.insert(out.end(), rec, rec + 20);
  }
  return out;
}

inline std::shared_ptr<const ShaderProgram> program(const std::vector<ShaderRecord>& body, int32_t registers = 16) {
  auto bytes = programBytes(body, registers);
  return ShaderProgram::fromBytes(bytes.data(), bytes.size());
}

}  // namespace qz::shaders::test
