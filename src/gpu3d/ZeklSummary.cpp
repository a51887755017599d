/*
 * Walks the tokens of a validated program once to collect component masks, sampler operands and
 * feature flags, then compares two such summaries to decide whether a fragment and a vertex
 * program link. `checkZeklProgramPair` drives the whole path: both programs must validate before
 * either is summarised, and linkage reads the summaries alone, not the bytes. After the token walk
 * the masks are corrected in a fixed order, because the merged varyings and widened constants feed
 * the count and the ranges built from them.
 */
#include "gpu3d/ZeklSummary.h"

#include <string>

namespace qz::gpu3d {
namespace {

// Registers at or beyond `size` are dropped without an error, so a multi-row read near the end of
// a file marks just the rows that exist.
void orInto(uint8_t* masks, uint32_t size, uint32_t first, uint32_t count, uint8_t mask) {
  for (uint32_t i = 0; i < count; ++i) {
    if (first + i < size) masks[first + i] |= mask;
  }
}

void recordSource(ZeklProgramSummary& s, uint64_t operand, uint32_t count) {
  uint8_t type = zeklSrcType(operand);
  uint32_t number = zeklSrcNumber(operand);
  uint8_t mask;
  if (zeklSrcIndirect(operand) && type != kZeklSampler) {
    // The index register is what the program reads; the constants it reaches are marked after the tokens.
    type = zeklSrcIndexType(operand);
    mask = uint8_t(1u << (zeklSrcIndexSelect(operand) & 3));
    count = 1;
    s.usesIndirect = true;
  } else {
    mask = zeklSwizzleReads(zeklSrcSwizzle(operand));
  }
  switch (type) {
    case kZeklAttribute: orInto(s.attributes, 16, number, count, mask); break;
    case kZeklConstant: orInto(s.constants, 250, number, count, mask); break;
    case kZeklTemporary: orInto(s.temporaries, 26, number, count, mask); break;
    case kZeklVarying: orInto(s.varyings, 10, number, count, mask); break;
    case kZeklInternalConstant: orInto(s.internalConstants, 4, number, count, mask); break;
    case kZeklScratch: orInto(s.scratch, 4, number, count, mask); break;
    case kZeklAddress: s.address |= mask; break;
    case kZeklInstanceId: s.readsInstanceId = true; break;
    default: break;
  }
}

}  // namespace

void summarizeZeklProgram(const uint8_t* p, size_t length, ZeklProgramSummary& s) {
  s = ZeklProgramSummary();
  if (p == nullptr || length < kZeklHeaderSize) return;
  s.shaderType = p[6];
  s.version = zeklU32(p + 1);
  const uint32_t constantScan = s.shaderType == kZeklFragment ? 200 : 250;
  int depth = 0;
  // The subtraction cannot wrap: `length` is at least the header size on entry, and `offset`
  // advances only past tokens that fit. A tail shorter than one token is ignored.
  for (size_t offset = kZeklHeaderSize; length - offset >= kZeklTokenSize; offset += kZeklTokenSize) {
    const uint8_t* t = p + offset;
    const uint32_t op = zeklU32(t);
    const uint32_t dst = zeklU32(t + 4);
    const uint64_t src1 = zeklU64(t + 8);
    const uint64_t src2 = zeklU64(t + 16);
    // 1. Reads.
    if (op < 32 || op > 38) recordSource(s, src1, 1);
    if (!zeklSingleSource(op)) {
      // Matrix opcodes read consecutive registers from their second source: an m44 whose second
      // source is constant 10 marks constants 10 to 13.
      const uint32_t rows = (op == kZekl_m33_23 || op == kZekl_m43_25) ? 3 : op == kZekl_m44_24 ? 4 : 1;
      recordSource(s, src2, rows);
    }
    // 2. Nesting.
    if (op >= 28 && op <= 31) ++depth;
    if (op == kZekl_eif_33) --depth;
    // 3. Writes.
    const bool hasDestination = !(op >= 28 && op <= 33) && op != kZekl_kil_39;
    if (hasDestination) {
      const uint8_t mask = zeklDstMask(dst) & 0xF;
      const uint32_t n = zeklDstNumber(dst);
      switch (zeklDstType(dst)) {
        case kZeklTemporary: orInto(s.temporaries, 26, n, 1, mask); break;
        case kZeklOutput: orInto(s.outputs, 4, n, 1, mask); break;
        case kZeklDepthOutput: s.depthOutput |= mask; break;
        case kZeklScratch: orInto(s.scratch, 4, n, 1, mask); break;
        case kZeklAddress: s.address |= mask; break;
        case kZeklVarying:
          // Writes inside a block are kept apart because a path may skip them; step 6 compares
          // them with the writes made at depth 0.
          orInto(depth > 0 ? s.conditionalVaryings : s.varyings, 10, n, 1, mask);
          break;
        default: break;
      }
    }
    // 4. Features.
    switch (op) {
      case kZekl_sin_15:
      case kZekl_cos_16: s.usesSinCos = true; break;
      case kZekl_ddx_26:
      case kZekl_ddy_27: s.usesDerivatives = true; break;
      case kZekl_ted_38:
      case kZekl_tex_40:
        ++s.textureReads;
        // A later read of the same sampler register replaces the earlier operand. The `& 15` keeps
        // the index inside the array.
        s.fragmentSamplers[zeklSrcNumber(src2) & 15] = src2;
        break;
      case kZekl_kil_39:
        ++s.killCount;
        s.usesCompare = true;
        break;
      case kZekl_sge_41:
      case kZekl_slt_42:
      case kZekl_sgn_43:
      case kZekl_seq_44:
      case kZekl_sne_45: s.usesCompare = true; break;
      case kZekl_tld_46: s.vertexSamplers[zeklSrcNumber(src2) & 3] = src2; break;
      default: break;
    }
    ++s.tokenCount;
  }
  // 6. A conditional write that the unconditional writes already cover is no risk.
  for (int i = 0; i < 10; ++i) {
    if (s.conditionalVaryings[i] == 0) continue;
    if ((s.conditionalVaryings[i] & ~s.varyings[i]) != 0) {
      // With conditional mask 0xF over unconditional 0x3, components 0xC depend on a branch: the
      // varying becomes 0xF and its conditional mask stays set as the risk marker. With
      // unconditional 0xF nothing is left over and the marker is cleared.
      s.varyings[i] |= s.conditionalVaryings[i];
    } else {
      s.conditionalVaryings[i] = 0;
    }
  }
  // 7. An indirect read may reach any constant.
  if (s.usesIndirect) {
    for (uint8_t& m : s.constants) m = 0xF;
  }
  // 8. Runs of used constants; runs past the eighth widen the last range.
  for (uint32_t i = 0; i < constantScan;) {
    if (s.constants[i] == 0) {
      ++i;
      continue;
    }
    uint32_t end = i;
    while (end < constantScan && s.constants[end] != 0) ++end;
    if (s.constantRangeCount < 8) {
      // Constants 0 to 2 and 5 in use give the ranges {0, 3} and {5, 1}. An indirect vertex
      // program has every constant marked, so it gives the single range {0, 250}.
      s.constantRanges[s.constantRangeCount++] = {uint16_t(i), uint16_t(end - i)};
    } else {
      s.constantRanges[7].count = uint16_t(end - s.constantRanges[7].first);
    }
    i = end;
  }
  // 9.
  for (uint8_t m : s.varyings) s.varyingsUsed += m != 0 ? 1 : 0;
}

// Stops at the first failure, so the order of the tests decides which error is reported. Varyings
// written only inside blocks count as written here, since the summary has merged them.
bool checkZeklLinkage(const ZeklProgramSummary& fragment, const ZeklProgramSummary& vertex,
                      ZeklValidationError& r) {
  if (fragment.shaderType != kZeklFragment) return recordZeklError(r, ZeklErrorKind::Plain, 3630);
  if (vertex.shaderType != kZeklVertex) return recordZeklError(r, ZeklErrorKind::Plain, 3631);
  for (int i = 0; i < 10; ++i) {
    // A fragment read of 0x3 against a vertex write of 0x1 leaves 0x2, a component nobody
    // supplies, and fails.
    if ((fragment.varyings[i] & ~vertex.varyings[i]) != 0) {
      setZeklTextError(r, 3632, std::to_string(i));
      return false;
    }
    // A varying that is written must be written completely, whether or not it is read.
    if (vertex.varyings[i] != 0 && vertex.varyings[i] != 0xF) {
      setZeklTextError(r, 3633, std::to_string(i));
      return false;
    }
  }
  if (fragment.outputs[0] != 0xF) return recordZeklError(r, ZeklErrorKind::Plain, 3634);
  bool gap = false;
  for (int i = 1; i < 4; ++i) {
    const uint8_t m = fragment.outputs[i];
    if (m == 0) {
      // Outputs must be used without holes: writing 0, 1 and 3 sets `gap` at 2 and fails at 3.
      gap = true;
    } else if (m != 0xF) {
      return recordZeklError(r, ZeklErrorKind::Plain, 3634);
    } else if (gap) {
      return recordZeklError(r, ZeklErrorKind::Plain, 3775);
    }
  }
  if (vertex.outputs[0] != 0xF) return recordZeklError(r, ZeklErrorKind::Plain, 3635);
  if (fragment.version != vertex.version) return recordZeklError(r, ZeklErrorKind::Plain, 3757);
  return true;
}

bool checkZeklProgramPair(ZeklProgramPair& pair, const uint8_t* fragment, size_t fragmentLength,
                          const uint8_t* vertex, size_t vertexLength, int level, ZeklValidationError& r) {
  if (!validateZeklProgram(fragment, fragmentLength, ZeklMode::Strict, level, r, "fragment")) return false;
  if (!validateZeklProgram(vertex, vertexLength, ZeklMode::Strict, level, r, "vertex")) return false;
  // Reached only when both programs are valid; after an earlier failure `pair` keeps whatever it
  // held before the call.
  summarizeZeklProgram(fragment, fragmentLength, pair.fragment);
  summarizeZeklProgram(vertex, vertexLength, pair.vertex);
  return checkZeklLinkage(pair.fragment, pair.vertex, r);
}

// The limits table plays no part: a program reading attributes 0 to 3 yields 15. Callers must test
// for -1, returned when all sixteen are read, before using the result as a register number.
int highestFreeZeklAttribute(const ZeklProgramSummary& s) {
  for (int i = 15; i >= 0; --i) {
    if (s.attributes[i] == 0) return i;
  }
  return -1;
}

}  // namespace qz::gpu3d
