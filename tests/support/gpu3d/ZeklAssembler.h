#pragma once
// A small ZEKL assembler for tests: shader text to byte code, so a test reads as the program it checks.
//
//   vertex 1                 ; header: shader type and version (default 1)
//   m44 o0, a0, c0           ; o output, a attribute, c constant, t temporary, v varying, s sampler,
//   mov v0, a1               ; d depth output, i instance id, k/r/q/x internal types 17/18/19/22
//   mov t0.xy, c[a0.x+4].zw  ; masks and swizzles (a short swizzle repeats its last letter); indirect reads
//   tex t1, v0, s0<2d,linear,miplinear,repeat>
//   ife t0.x, c1.x
//
// Anything the syntax cannot say is written raw: `op47` for an opcode number, `@0x1234` for a whole operand,
// `.header magic=0xA0 version=5 marker=0xA1 shader=1` for the header fields, `.bytes 01 02` for raw bytes.
// Comments start with `;` or `//`. A syntax error throws std::invalid_argument naming the line.

#include <cstdint>
#include <string_view>
#include <vector>

namespace qz::gpu3d::test {

std::vector<uint8_t> assembleZekl(std::string_view source);

/// Sampler operand fields as a 64-bit value (register type 5 set).
uint64_t zeklSampler(uint16_t number, uint32_t dimension, uint32_t filter, uint32_t mipmap, uint32_t wrapping,
                     uint32_t special = 0, uint32_t format = 0, uint32_t bias = 0);

}  // namespace qz::gpu3d::test
