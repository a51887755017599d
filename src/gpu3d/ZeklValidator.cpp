// The ZEKL validator: one pass over the tokens with fixed-size state, the first broken rule reported.
#include <string>

#include "gpu3d/Zekl.h"

namespace qz::gpu3d {

// The table is indexed by opcode number, but the macro ignores `n`, so the entries of
// `QZ_ZEKL_OPCODES` must stay in numeric order without holes. The two flag words per entry tell
// `checkZeklSource` what each operand may be; 0 means the operand is unused.
const ZeklOpcodeInfo ZEKL_OPCODES[kZeklOpcodeCount] = {
#define QZ_ZEKL_INFO(n, name, s1, s2) {#name, s1, s2},
    QZ_ZEKL_OPCODES(QZ_ZEKL_INFO)
#undef QZ_ZEKL_INFO
};

// One row per validation level, 0 to 5. `validateZeklProgram` may pick a lower row than the level
// allows when the program's version is old.
const ZeklLimits ZEKL_LIMITS[6] = {
    {8, 128, 28, 7, 8, 8, 1, 0, 200, 0, 0},      {8, 128, 28, 8, 8, 8, 1, 0, 200, 0, 0},
    {8, 250, 64, 26, 8, 8, 1, 0, 1024, 4, 0},    {8, 250, 64, 26, 10, 16, 4, 1, 1024, 4, 0},
    {16, 250, 200, 26, 10, 16, 4, 1, 2048, 4, 0}, {16, 250, 200, 26, 10, 16, 4, 1, 2048, 4, 4},
};

namespace {

// Opcode classes as membership masks indexed by opcode number.
constexpr uint64_t bit(uint32_t n) { return uint64_t(1) << n; }
// Both ends are included: range(28, 31) sets four bits. `b` must stay below 64.
constexpr uint64_t range(uint32_t a, uint32_t b) {
  uint64_t m = 0;
  for (uint32_t i = a; i <= b; ++i) m |= bit(i);
  return m;
}
// `els` and `eif` (32 and 33) are listed so that the summary, which asks through
// `zeklSingleSource`, skips their second operand too.
constexpr uint64_t kSingleSource = bit(0) | bit(5) | range(8, 10) | range(12, 16) | range(20, 22) | bit(26) |
                                   bit(27) | bit(39) | bit(32) | bit(33);
constexpr uint64_t kNotImplemented = range(34, 38) | bit(43);
constexpr uint64_t kFragmentOnly = bit(26) | bit(27) | bit(39) | bit(40);
// Tested against the chosen limits row, not the level: a version 1 program is held to row 1 even
// at level 5, so it cannot use these opcodes.
constexpr uint64_t kNeedsLevel2 = range(26, 33);
constexpr uint64_t kOpenBlock = range(28, 31);
constexpr uint64_t kNoDestination = range(28, 33) | bit(39);
constexpr uint64_t kConstantCondition = range(28, 31) | bit(41) | bit(42) | bit(44) | bit(45);
constexpr uint64_t kMaskXyz = bit(14) | bit(17) | bit(23) | bit(25);
constexpr uint64_t kMatrix = range(23, 25);
constexpr uint64_t kBeforeEif = range(28, 32);

// The bound comes first because shifting a 64-bit value by 64 or more is undefined.
bool in(uint64_t set, uint32_t op) { return op < 64 && (set & bit(op)) != 0; }

// Hands back the recorder's result, which lets checks be written as `rule || failOperand(...)`;
// that form relies on the result being false.
bool fail(ZeklValidationError& r, ZeklErrorKind kind, int number, int32_t arg = 0, const char* text = nullptr) {
  return recordZeklError(r, kind, number, arg, text);
}
bool failOperand(ZeklValidationError& r, int number, int32_t arg = 0) {
  return fail(r, ZeklErrorKind::Operand, number, arg);
}

bool isInternal(uint8_t type) {
  return type == kZeklInternalConstant || type == kZeklScratch || type == kZeklInternal19 || type == kZeklAddress;
}

// Strict mode refuses type 16 and up, which covers every internal register. Relaxed mode refuses
// only values above 31, so scratch (18) passes here and is judged by the later type rules.
bool reservedTypeBits(uint8_t type, ZeklMode mode) {
  return mode == ZeklMode::Strict ? type >= 16 : (type & 0xE0) != 0;
}

// A swizzle holds two bits per component, so these four values repeat one component: 0xAA selects
// z four times.
bool scalarSwizzle(uint8_t s) { return s == 0x00 || s == 0x55 || s == 0xAA || s == 0xFF; }

}  // namespace

bool zeklSingleSource(uint32_t opcode) { return in(kSingleSource, opcode); }

// Profiles 1 and 2 share level 1, which is also the answer for unknown profiles; from 3 upwards
// the level is the profile minus one.
int zeklValidationLevel(int profile) {
  switch (profile) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    default: return 1;
  }
}

// Checks the number against the limits row, plus the few type rules that depend on the shader
// type. Internal registers and the instance id have no limit in the table, so whether they are
// allowed at all is left to the callers.
bool checkZeklRegisterBounds(uint8_t type, uint32_t number, uint8_t shaderType, const ZeklLimits& limits,
                             ZeklValidationError& r) {
  const bool fragment = shaderType == kZeklFragment;
  switch (type) {
    case kZeklAttribute:
      return number < limits.attributes || failOperand(r, 3658);
    case kZeklConstant:
      return number < (fragment ? limits.fragmentConstants : limits.vertexConstants) || failOperand(r, 3659);
    case kZeklTemporary:
      return number < limits.temporaries || failOperand(r, 3661);
    case kZeklVarying:
      return number < limits.varyings || failOperand(r, 3657);
    case kZeklOutput:
      return (fragment ? number < limits.outputs : number == 0) || failOperand(r, 3660);
    case kZeklSampler:
      // With no vertex samplers the bound wraps and never fails; the type rule rejects the operand instead.
      return (fragment ? number < limits.samplers : number <= uint16_t(limits.vertexSamplers - 1)) ||
             failOperand(r, 3656);
    case kZeklDepthOutput:
      if (!fragment) return failOperand(r, 3750);
      return number < limits.depthOutputs || failOperand(r, 3749);
    case kZeklInstanceId:
    case kZeklInternalConstant:
    case kZeklScratch:
    case kZeklInternal19:
    case kZeklAddress:
      return true;
    default:
      return failOperand(r, 3655);
  }
}

// Applies the rules in a fixed order and reports the first one broken: unused operand, sampler,
// reserved bits, indirect read, direct read. `flags` comes from the opcode table, and `written` is
// the state of the branch being validated, before the current token's own write.
bool checkZeklSource(uint64_t s, uint8_t flags, uint8_t shaderType, ZeklMode mode, const ZeklWrittenState& written,
                     const ZeklLimits& limits, ZeklValidationError& r, uint32_t version) {
  const bool fragment = shaderType == kZeklFragment;
  const bool relaxed = mode == ZeklMode::Relaxed;
  // An unused operand must be zero in all 64 bits.
  if (flags == 0) return s == 0 || failOperand(r, 3636);
  const uint8_t type = zeklSrcType(s);
  const uint16_t number = zeklSrcNumber(s);

  // 1. Samplers: checked by this rule alone.
  if (type == kZeklSampler) {
    if (!checkZeklRegisterBounds(type, number, shaderType, limits, r)) return false;
    if (!fragment && limits.vertexSamplers == 0) return failOperand(r, 3637);
    if ((flags & kZeklSamplerOperand) == 0) return failOperand(r, 3638);
    // A sampler operand packs five 4-bit fields from bit 44 up, which the other operand kinds use
    // differently. That is why samplers are settled before the reserved-bit and indirect tests
    // below.
    const uint32_t dimension = uint32_t(s >> 44) & 0xF;
    const uint32_t special = uint32_t(s >> 48) & 0xF;
    const uint32_t wrapping = uint32_t(s >> 52) & 0xF;
    const uint32_t mipmap = uint32_t(s >> 56) & 0xF;
    const uint32_t filter = uint32_t(s >> 60) & 0xF;
    if (dimension == 1) {
      if (wrapping != 0) return failOperand(r, 3662);
    } else if (dimension != 0) {
      return failOperand(r, 3664, int32_t(dimension));
    }
    if (filter >= 2 && filter <= 5) {
      // A vertex program may use filters 2 to 5 only with bit 0x4 of `special` set.
      if (!fragment && (special & 0x4) == 0) return failOperand(r, 3804);
    } else if (filter >= 6) {
      return failOperand(r, 3665, int32_t(filter));
    }
    if (mipmap >= 3) return failOperand(r, 3666, int32_t(mipmap));
    if (wrapping >= 4) return failOperand(r, 3667, int32_t(wrapping));
    // Bit 0x4 is accepted in both modes, bit 0x8 only in relaxed mode, bits 0x3 in neither.
    if ((special & (relaxed ? 0x3u : 0xBu)) != 0) return failOperand(r, 3668, int32_t(special));
    return true;
  }

  // 2. A sampler position holding another type; reserved bits.
  if ((flags & kZeklSamplerOperand) != 0) return failOperand(r, 3693);
  const uint8_t indexType = zeklSrcIndexType(s);
  const uint8_t select = zeklSrcIndexSelect(s);
  if ((uint8_t(s >> 56) & 0x7F) != 0 || select > 3 || reservedTypeBits(type, mode) ||
      reservedTypeBits(indexType, mode)) {
    return failOperand(r, 3654);
  }

  // 3. Indirect reads: the register number names the index register.
  if (zeklSrcIndirect(s)) {
    if (fragment) return failOperand(r, 3639);
    if (type != kZeklConstant) return failOperand(r, 3640);
    if ((flags & kZeklNoIndirect) != 0) return failOperand(r, 3641);
    // `number` belongs to the index register here, so it is bounded by `indexType`, not by the
    // constant limit. This has to happen before `number` indexes `written.mask`.
    if (!checkZeklRegisterBounds(indexType, number, shaderType, limits, r)) return false;
    switch (indexType) {
      case kZeklAttribute:
      case kZeklConstant:
        return true;
      case kZeklTemporary:
        if (written.mask[number] == 0) return failOperand(r, 3647);
        // The selected component itself must have been written: with mask 0x1, selecting component
        // 1 fails even though the register is partly set.
        return (written.mask[number] & (1u << select)) != 0 || failOperand(r, 3648);
      case kZeklInstanceId:
        return version >= 3 || failOperand(r, 3789);
      case kZeklScratch:
      case kZeklInternal19:
      case kZeklAddress:
        if (relaxed) return true;
        return failOperand(r, 3642);
      default:
        return failOperand(r, 3642);
    }
  }

  // 4. Direct reads.
  if (zeklSrcOffset(s) != 0 || indexType != 0 || select != 0) return failOperand(r, 3643);
  const uint32_t rows = (flags & kZeklFourRegisters) ? 4 : (flags & kZeklThreeRegisters) ? 3 : 1;
  // Every register of a matrix must exist, not just the first. With a limit of 250, a four-row
  // read may start at 246; starting at 247 reaches 250 and fails.
  for (uint32_t i = 0; i < rows; ++i) {
    if (!checkZeklRegisterBounds(type, uint32_t(number) + i, shaderType, limits, r)) return false;
  }
  const uint8_t swizzle = zeklSrcSwizzle(s);
  if ((flags & kZeklScalar) != 0 && !scalarSwizzle(swizzle)) return failOperand(r, 3703);
  switch (type) {
    case kZeklAttribute:
      return !fragment || failOperand(r, 3645);
    case kZeklConstant:
      return true;
    case kZeklTemporary: {
      const uint8_t have = written.mask[number];
      if (have == 0) return failOperand(r, 3647);
      // Relaxed fragment programs may read components that were never written, as long as some
      // component of the register was. Otherwise the read must be covered: swizzle 0xE4 on a
      // register with mask 0x7 leaves 0x8 and fails, while swizzle 0x00 needs x alone and passes.
      if (relaxed && fragment) return true;
      return (zeklSwizzleReads(swizzle) & ~have) == 0 || failOperand(r, 3648);
    }
    case kZeklOutput:
      return failOperand(r, 3646);
    case kZeklVarying:
      return fragment || failOperand(r, 3644);
    case kZeklInstanceId:
      return !fragment || failOperand(r, 3788);
    default:
      if (isInternal(type) && relaxed) return true;
      return failOperand(r, 3655);
  }
}

// Bounds are checked before the type and mask, so an out-of-range number is reported ahead of a
// register that may not be written.
bool checkZeklDestination(uint32_t d, uint8_t shaderType, ZeklMode mode, const ZeklLimits& limits,
                          ZeklValidationError& r) {
  const bool fragment = shaderType == kZeklFragment;
  const uint8_t type = zeklDstType(d);
  const uint8_t mask = zeklDstMask(d);
  if (!checkZeklRegisterBounds(type, zeklDstNumber(d), shaderType, limits, r)) return false;
  if (mask > 15 || reservedTypeBits(type, mode)) return failOperand(r, 3654);
  switch (type) {
    case kZeklAttribute: return failOperand(r, 3651);
    case kZeklConstant: return failOperand(r, 3652);
    case kZeklSampler: return failOperand(r, 3649);
    case kZeklInstanceId: return failOperand(r, 3786);
    case kZeklVarying:
      if (fragment) return failOperand(r, 3650);
      break;
    case kZeklOutput:
      // Fragment outputs must be written whole in one token. Vertex outputs may be built up from
      // partial writes; `checkZeklLinkage` later requires output 0 to be complete.
      if (fragment && mask != 0xF) return failOperand(r, 3701);
      break;
    case kZeklDepthOutput:
      if (fragment && mask != 0x1) return failOperand(r, 3756);
      break;
    case kZeklTemporary:
      break;
    case kZeklScratch:
    case kZeklInternal19:
    case kZeklAddress:
      if (mode == ZeklMode::Relaxed) break;
      return failOperand(r, 3655);
    default:
      return failOperand(r, 3655);
  }
  return mask != 0 || failOperand(r, 3653);
}

namespace {

/// Written-component state of the temporaries across nested conditional blocks.
struct BlockStates {
  // State outside any block. The branch arrays are indexed by depth minus one, so they need at
  // least as many entries as the largest `maxNesting` in `ZEKL_LIMITS`.
  ZeklWrittenState top;
  ZeklWrittenState ifBranch[4];
  ZeklWrittenState elseBranch[4];
  bool elseSeen[4] = {};
  // Points into this same object, so a copied `BlockStates` would still refer to the original's
  // state.
  ZeklWrittenState* current = &top;
};

}  // namespace

// Walks the tokens in order and returns at the first broken rule. Each token's sources are checked
// before its destination is recorded, so a token cannot satisfy its own read. A null program
// returns false without recording an error.
bool validateZeklProgram(const uint8_t* p, size_t length, ZeklMode mode, int level, ZeklValidationError& r,
                         const char* programKind) {
  if (p == nullptr) return false;
  if (programKind != nullptr) r.programKind = programKind;
  // Cleared so that a header error does not carry a token number from an earlier run.
  r.tokenText.clear();
  const bool strict = mode == ZeklMode::Strict;

  // Header.
  if (length <= 30) return fail(r, ZeklErrorKind::Program, 3615);
  if (p[0] != 0xA0) return fail(r, ZeklErrorKind::Program, 3616);
  const uint32_t version = zeklU32(p + 1);
  if (version > 4) return fail(r, ZeklErrorKind::ProgramNumber, 3617, 4);
  if (p[5] != 0xA1) return fail(r, ZeklErrorKind::Program, 3618);
  if (p[6] > 1) return fail(r, ZeklErrorKind::Program, 3619);
  // Version 2 needs level 2, version 3 level 4 and version 4 level 5; versions 0 and 1 pass at any
  // level.
  if ((version == 2 && level < 2) || (version == 3 && level < 4) || (version == 4 && level < 5)) {
    return fail(r, ZeklErrorKind::ProgramNumber, 3725, int32_t(version));
  }
  const int clampedLevel = level < 0 ? 0 : level > 5 ? 5 : level;
  int limitsIndex = clampedLevel;
  // At level 5, version 1 uses row 1, version 2 row 3, and version 0 row 5.
  if (version == 1) limitsIndex = clampedLevel == 0 ? 0 : 1;
  if (version == 2 && limitsIndex > 3) limitsIndex = 3;
  const ZeklLimits& limits = ZEKL_LIMITS[limitsIndex];
  const uint8_t shaderType = p[6];
  const bool fragment = shaderType == kZeklFragment;

  BlockStates states;
  uint8_t outputMasks[4] = {};
  uint64_t samplers[16] = {};
  uint32_t depth = 0;
  uint32_t previousOpcode = 0xFFFFFFFF;
  static const char* const kOperandTexts[3] = {"source operand 1", "source operand 2", "destination operand"};

  uint32_t tokenNumber = 0;
  for (size_t offset = kZeklHeaderSize; length - offset >= kZeklTokenSize; offset += kZeklTokenSize) {
    const uint8_t* t = p + offset;
    ++tokenNumber;
    const int32_t tokenArg = int32_t(tokenNumber);
    r.tokenText = std::to_string(tokenNumber);
    const uint32_t op = zeklU32(t);
    const uint32_t dst = zeklU32(t + 4);
    const uint64_t src1 = zeklU64(t + 8);
    const uint64_t src2 = zeklU64(t + 16);

    // 1. The opcode itself.
    if (op >= kZeklOpcodeCount) return fail(r, ZeklErrorKind::ProgramNumber, 3620, int32_t(op));
    const ZeklOpcodeInfo& info = ZEKL_OPCODES[op];
    if (in(kNotImplemented, op)) return fail(r, ZeklErrorKind::ProgramOpcode, 3621, 0, info.mnemonic);
    if (!fragment && in(kFragmentOnly, op)) return fail(r, ZeklErrorKind::ProgramOpcode, 3622, 0, info.mnemonic);
    if (limitsIndex < 2 && in(kNeedsLevel2, op)) {
      return fail(r, ZeklErrorKind::ProgramOpcode, 3726, 0, info.mnemonic);
    }

    // 2. Sources.
    r.operandText = kOperandTexts[0];
    if (!checkZeklSource(src1, info.source1, shaderType, mode, *states.current, limits, r, version)) return false;
    r.operandText = kOperandTexts[1];
    if (!checkZeklSource(src2, info.source2, shaderType, mode, *states.current, limits, r, version)) return false;

    // 3. Rules over both sources.
    if (op < 32 || op > 38) {
      const bool constant1 = zeklSrcType(src1) == kZeklConstant;
      const bool constant2 = zeklSrcType(src2) == kZeklConstant;
      if (in(kSingleSource, op)) {
        // In strict mode `mov` is the only single-source opcode that may read a constant directly
        // from the constant registers. Two-source opcodes may take one constant, except that block
        // openers may compare two.
        if (strict && op != kZekl_mov_0 && constant1) return fail(r, ZeklErrorKind::ProgramNumber, 3625, tokenArg);
      } else if (!in(kOpenBlock, op) && constant1 && constant2) {
        return fail(r, ZeklErrorKind::ProgramNumber, 3625, tokenArg);
      }
      // 0xE4 is the identity swizzle (x, y, z, w); matrix rows cannot be reordered.
      if (in(kMatrix, op) && zeklSrcSwizzle(src2) != 0xE4) {
        return fail(r, ZeklErrorKind::ProgramOpcode, 3689, 0, info.mnemonic);
      }
      if (!in(kSingleSource, op) && op != kZekl_tex_40 && op != kZekl_tld_46 && zeklSrcIndirect(src1) &&
          zeklSrcIndirect(src2)) {
        return fail(r, ZeklErrorKind::ProgramOpcode, 3626, 0, info.mnemonic);
      }
    }
    // Compares all 64 bits, so the same register with a different swizzle is still a valid test.
    if (limitsIndex >= 2 && in(kConstantCondition, op) && src1 == src2) {
      return fail(r, ZeklErrorKind::ProgramNumber, 3758, tokenArg);
    }

    // 4. Conditional blocks.
    if (in(kOpenBlock, op)) {
      // Must precede the lines below, which use `depth` as an array index.
      if (depth >= limits.maxNesting) return fail(r, ZeklErrorKind::ProgramNumber, 3624, tokenArg);
      // Slots are reused by sibling blocks, so the flag left by an earlier block at this depth has
      // to be reset.
      states.elseSeen[depth] = false;
      // The branch starts with everything already written outside, while its own writes go to the
      // copy and leave the enclosing state untouched.
      states.ifBranch[depth] = *states.current;
      states.current = &states.ifBranch[depth];
      ++depth;
    } else if (op == kZekl_els_32) {
      if (depth == 0 || states.elseSeen[depth - 1]) return fail(r, ZeklErrorKind::ProgramNumber, 3752, tokenArg);
      states.elseSeen[depth - 1] = true;
      // NOTE: at depth 1 the else branch starts from the if branch's writes; deeper, from the enclosing if branch.
      states.elseBranch[depth - 1] = depth == 1 ? *states.current : states.ifBranch[depth - 2];
      states.current = &states.elseBranch[depth - 1];
    } else if (op == kZekl_eif_33) {
      if (depth == 0) return fail(r, ZeklErrorKind::ProgramNumber, 3623, tokenArg);
      // The enclosing state is the outer block's else branch once its `els` has been seen,
      // otherwise its if branch.
      ZeklWrittenState* parent = depth == 1                     ? &states.top
                                 : states.elseSeen[depth - 2] ? &states.elseBranch[depth - 2]
                                                              : &states.ifBranch[depth - 2];
      // A block without `els` may be skipped, so its writes are forgotten at `eif`. With `els`,
      // the parent gains only the bits set in both branch masks: 0x3 and 0x6 add 0x2.
      if (states.elseSeen[depth - 1]) {
        for (int i = 0; i < 26; ++i) {
          parent->mask[i] |= uint8_t(states.ifBranch[depth - 1].mask[i] & states.elseBranch[depth - 1].mask[i]);
        }
      }
      // An opener or `els` directly before `eif` means an empty branch, which is refused.
      if (in(kBeforeEif, previousOpcode)) return fail(r, ZeklErrorKind::ProgramNumber, 3748, tokenArg);
      states.current = parent;
      --depth;
    }

    // 5. The destination.
    if (!in(kNoDestination, op)) {
      r.operandText = kOperandTexts[2];
      if (!checkZeklDestination(dst, shaderType, mode, limits, r)) return false;
      const uint8_t mask = zeklDstMask(dst);
      const uint16_t number = zeklDstNumber(dst);
      if (in(kMaskXyz, op) && mask != 0x7) return fail(r, ZeklErrorKind::ProgramOpcode, 3628, 0, info.mnemonic);
      switch (zeklDstType(dst)) {
        case kZeklOutput:
          if (depth > 0) return fail(r, ZeklErrorKind::ProgramNumber, 3751, tokenArg);
          // Because a fragment output is written with mask 0xF, any second write to it overlaps
          // and fails.
          if (fragment && (outputMasks[number] & mask) != 0) {
            return fail(r, ZeklErrorKind::ProgramNumber, 3744, tokenArg);
          }
          outputMasks[number] |= mask;
          break;
        case kZeklDepthOutput:
          if (depth > 0) return fail(r, ZeklErrorKind::ProgramNumber, 3751, tokenArg);
          break;
        case kZeklTemporary:
          // Scratch and address writes are not tracked; relaxed mode accepts reads of them without
          // asking whether they were written.
          states.current->mask[number] |= mask;
          break;
        default:
          break;
      }
      if ((op == kZekl_ddx_26 || op == kZekl_ddy_27) && depth > 0) {
        return fail(r, ZeklErrorKind::ProgramNumber, 3742, tokenArg);
      }
    } else if (dst != 0) {
      return fail(r, ZeklErrorKind::ProgramOpcode, 3627, 0, info.mnemonic);
    }

    // 6. Texture reads.
    if (op == kZekl_tex_40 && fragment && depth > 0 && zeklSrcType(src1) != kZeklVarying) {
      return fail(r, ZeklErrorKind::ProgramNumber, 3741, tokenArg);
    }
    if (op == kZekl_tld_46) {
      if (fragment) return fail(r, ZeklErrorKind::ProgramOpcode, 3803, 0, "tld");
      // So `tld` needs version 4, which the header check ties to level 5.
      if (version <= 3) return fail(r, ZeklErrorKind::Program, 3805);
    }
    if (op == kZekl_tex_40 || op == kZekl_tld_46) {
      constexpr uint64_t kSpecial = uint64_t(0xF) << 48;
      uint64_t& entry = samplers[zeklSrcNumber(src2) & 15];
      if (zeklSrcType(entry) == kZeklSampler) {
        // All reads through one sampler register must describe it identically apart from the
        // `special` bits, which are gathered by OR. A zero entry means the register has not been
        // seen yet.
        if ((entry & ~kSpecial) != (src2 & ~kSpecial)) return fail(r, ZeklErrorKind::ProgramNumber, 3696, tokenArg);
        entry |= src2 & kSpecial;
      } else {
        entry = src2;
      }
    }

    // 7. Program size.
    if (strict && tokenNumber > limits.maxTokens) return fail(r, ZeklErrorKind::ProgramNumber, 3629, tokenArg);
    previousOpcode = op;
  }
  // Blocks still open after the last token fail the program as a whole.
  if (depth > 0) return fail(r, ZeklErrorKind::Program, 3739);
  return true;
}

}  // namespace qz::gpu3d
