#pragma once
// What a validated ZEKL program reads, writes and uses, and the check that a vertex and a fragment program fit
// together. The summaries also steer the driver-workaround rewriter and the GLSL translation.

#include <cstddef>
#include <cstdint>

#include "gpu3d/Zekl.h"

namespace qz::gpu3d {

/// `ZeklProgramSummary`: 4-bit component masks (bit 0 x .. bit 3 w); starts zeroed.
struct ZeklProgramSummary {
  uint8_t shaderType = 0;
  uint32_t version = 0;
  uint32_t tokenCount = 0;
  uint32_t varyingsUsed = 0;              ///< Varyings with a non-zero varying mask.
  uint64_t fragmentSamplers[16] = {};     ///< Sampler operand of the last `tex` naming each register.
  uint64_t vertexSamplers[4] = {};        ///< Sampler operand of the last `tld` naming each register.
  uint8_t attributes[16] = {};            ///< Components read.
  uint8_t varyings[10] = {};              ///< Read (fragment) or written (vertex).
  uint8_t conditionalVaryings[10] = {};   ///< Vertex writes inside blocks that some path may leave partial.
  uint8_t constants[250] = {};            ///< Components read.
  uint8_t outputs[4] = {};                ///< Components written.
  uint8_t temporaries[26] = {};           ///< Read or written.
  uint8_t depthOutput = 0;
  uint8_t internalConstants[4] = {};      ///< Type 17, read.
  uint8_t scratch[4] = {};                ///< Type 18, read or written.
  uint8_t address = 0;                    ///< Type 22, read or written.
  bool usesIndirect = false;
  bool usesSinCos = false;
  bool usesCompare = false;               ///< `kil` or a set-on-compare opcode.
  bool usesDerivatives = false;
  bool readsInstanceId = false;
  uint32_t textureReads = 0;
  uint32_t killCount = 0;
  struct Range {
    uint16_t first;
    uint16_t count;
  };
  uint32_t constantRangeCount = 0;        ///< At most 8.
  Range constantRanges[8] = {};
};

/// Fills `summary` (reset first) from a program that passed validation.
void summarizeZeklProgram(const uint8_t* bytes, size_t length, ZeklProgramSummary& summary);

/// True when the pair links; otherwise the first failure is recorded (and raised unless deferred).
bool checkZeklLinkage(const ZeklProgramSummary& fragment, const ZeklProgramSummary& vertex,
                      ZeklValidationError& record);

/// The two summaries of a program pair.
struct ZeklProgramPair {
  ZeklProgramSummary fragment;
  ZeklProgramSummary vertex;
};

/// Validates the fragment program and then the vertex program in strict mode, summarises both into `pair` and
/// checks their linkage. False at the first failure, recorded in `record`.
bool checkZeklProgramPair(ZeklProgramPair& pair, const uint8_t* fragment, size_t fragmentLength,
                          const uint8_t* vertex, size_t vertexLength, int level, ZeklValidationError& record);

/// The highest attribute number from 15 down that the program does not read, or -1.
int highestFreeZeklAttribute(const ZeklProgramSummary& summary);

/// The swizzle that selects `component` (0-3) four times.
inline uint8_t broadcastZeklComponent(uint32_t component) { return uint8_t(component * 0x55); }

}  // namespace qz::gpu3d
