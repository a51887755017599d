/*
 * Estimates what a ZEKL program would cost on a small shader-model 2/3 GPU and compares that with
 * fixed limits. translateZekl() lowers the program, replays its tokens into a Model as records of
 * slot costs and registers, then has the Model total them into stats_ and fills in the limits
 * beside the totals. check() reads both from that one structure, so it is meaningful only after
 * translateZekl() has returned 1. A return of 0 comes before stats_ is reset, which leaves the
 * figures of an earlier call in place.
 */
#include "gpu3d/NativeLimitCounter.h"

#include <set>
#include <utility>

#include "gpu3d/ZeklRewriter.h"

namespace qz::gpu3d {
namespace {

// Native register classes the counter tells apart; everything else (outputs, samplers, address and predicate
// registers, SM2 texture-coordinate inputs) is ignored.
enum class Native : uint8_t { Temp, Input, Const, Other };

// A default Reg is of kind Other, which count() skips, so it stands for an operand that costs no
// register.
struct Reg {
  Native kind = Native::Other;
  uint32_t number = 0;
};

enum class Kind : uint8_t { Arith, Declare, Texld, Texkill };

/// One modelled instruction: its slot costs and the registers it names.
/// NOTE: a list of records rather than encoded 32-bit tokens; only the slot and register counts are observable.
struct Instruction {
  Kind kind = Kind::Arith;
  int alu = 0;
  int tex = 0;
  Reg regs[6];
  int regCount = 0;
};

// Collects the instruction stream in program order, which count() relies on to recognise dependent
// reads. The two bases place the counter's own registers: internal constants start at bc_, scratch
// temporaries at t_.
class Model {
 public:
  Model(bool fragment, bool sm3, uint32_t constantBase, uint32_t tempBase, uint32_t instanceInput)
      : fragment_(fragment), sm3_(sm3), bc_(constantBase), t_(tempBase), instanceInput_(instanceInput) {}

  Reg temp(uint32_t n) const { return {Native::Temp, n}; }
  Reg input(uint32_t n) const { return {Native::Input, n}; }
  Reg constant(uint32_t n) const { return {Native::Const, n}; }
  uint32_t bc() const { return bc_; }
  uint32_t t() const { return t_; }

  Reg destination(uint32_t d) const { return map(zeklDstType(d), zeklDstNumber(d)); }
  Reg source(uint64_t s) const {
    // An indirect constant read names one register, the one at its offset, however far the index
    // may reach.
    if (zeklSrcIndirect(s) && zeklSrcType(s) == kZeklConstant) return constant(zeklSrcOffset(s));
    return map(zeklSrcType(s), zeklSrcNumber(s));
  }

  // Registers past the sixth are dropped; the longest list passed below has exactly six. For Texld
  // and Texkill the order matters, since count() reads regs[0] and regs[1] by position.
  void add(Kind kind, int alu, int tex, std::initializer_list<Reg> regs) {
    Instruction i;
    i.kind = kind;
    i.alu = alu;
    i.tex = tex;
    for (const Reg& r : regs) {
      if (i.regCount < 6) i.regs[i.regCount++] = r;
    }
    stream_.push_back(i);
  }

  // Adds to `s`, so the caller passes freshly reset statistics. Registers are counted as distinct
  // numbers per kind, not as the highest number used: temporaries 0 and 7 make 2.
  void count(NativeShaderStatistics& s) const {
    std::set<std::pair<int, uint32_t>> used;
    std::set<uint32_t> holdsTexture;
    int dependent = 0;
    for (const Instruction& i : stream_) {
      s.aluSlots += i.alu;
      s.textureSlots += i.tex;
      s.instructionSlots += i.alu + i.tex;
      for (int k = 0; k < i.regCount; ++k) {
        if (i.regs[k].kind != Native::Other) used.insert({int(i.regs[k].kind), i.regs[k].number});
      }
      if (i.kind == Kind::Texld) {
        // regs[0] destination, regs[1] coordinate.
        if (i.regs[1].kind == Native::Temp) ++dependent;
        // One texture load can add two dependent reads. Loading temporary 2 from an input adds
        // none; loading temporary 2 again with temporary 2 as coordinate adds one for the
        // coordinate and one for overwriting a texture result.
        if (i.regs[0].kind == Native::Temp) {
          if (holdsTexture.count(i.regs[0].number) != 0) ++dependent;
          holdsTexture.insert(i.regs[0].number);
        }
      } else if (i.kind == Kind::Texkill) {
        ++dependent;
        holdsTexture.insert(i.regs[0].number);
      }
    }
    for (const auto& [kind, number] : used) {
      (void)number;
      if (kind == int(Native::Temp)) ++s.temporaries;
      if (kind == int(Native::Input)) ++s.inputs;
      if (kind == int(Native::Const)) ++s.constants;
    }
    s.dependentReads = dependent;
  }

 private:
  Reg map(uint8_t type, uint32_t n) const {
    switch (type) {
      case kZeklAttribute: return input(n);
      case kZeklConstant: return constant(n);
      case kZeklTemporary: return temp(n);
      // Vertex outputs all share one temporary whatever their number; the epilogue reads that same
      // register. Fragment outputs take no counted register.
      case kZeklOutput: return fragment_ ? Reg{} : temp(t_ + 4);
      case kZeklVarying: return fragment_ && sm3_ ? input(n) : Reg{};
      case kZeklInstanceId: return input(instanceInput_);
      case kZeklInternalConstant: return constant(bc_ + n);
      case kZeklScratch:
      case kZeklInternal19: return temp(t_ + n);
      default: return Reg{};
    }
  }

  bool fragment_;
  bool sm3_;
  uint32_t bc_;
  uint32_t t_;
  uint32_t instanceInput_;
  std::vector<Instruction> stream_;
};

}  // namespace

int NativeLimitCounter::translateZekl(uint8_t stage, const uint8_t* program, size_t length,
                                      ZeklProgramSummary& usage) {
  if (program == nullptr || length < kZeklHeaderSize) return 0;
  const bool fragment = stage == kZeklFragment;
  const uint32_t version = zeklU32(program + 1);
  // 1. The modelled shader model.
  const uint32_t major = version >= 2 ? 3 : 2;
  const uint32_t minor = version >= 2 ? 0 : constrained_ ? 0 : 1;
  // Set before anything can fail below, so it changes even when 0 is returned for a program that
  // cannot be lowered. Version 1 on the unconstrained profile gives 2 << 16 | 1, or 0x20001.
  nativeVersion_ = major << 16 | minor;
  const bool sm3 = major == 3;

  // 2. Lowering; the usage is that of the lowered program.
  uint64_t options = fragment ? kFragmentLowering : kVertexLowering;
  if (constrained_) options |= fragment ? 0x8000000ull : 0x80000000ull;
  ZeklProgramSummary input;
  summarizeZeklProgram(program, length, input);
  std::vector<uint8_t> lowered;
  if (!rewriteZeklProgram(program, length, options, lowered, input)) return 0;
  // An empty `lowered` after a successful rewrite means that the original bytes are used. `p` may
  // point into `lowered`, which therefore has to outlive the token loop.
  const uint8_t* p = lowered.empty() ? program : lowered.data();
  const size_t size = lowered.empty() ? length : lowered.size();
  summarizeZeklProgram(p, size, usage);

  // 3. The instance index takes the highest free input.
  uint32_t instanceInput = 0;
  if (usage.readsInstanceId) {
    const int free = highestFreeZeklAttribute(usage);
    if (free < 0) return 0;
    // Marking the attribute as used before the prologue makes the declaration loop count it as an
    // input. The caller sees the mark too, through `usage`.
    usage.attributes[free] = 0xF;
    instanceInput = uint32_t(free);
  }

  // The clamp keeps the table index in range: version 7 uses row 5. The constrained profile uses
  // row 0 for every version.
  const uint32_t row = constrained_ ? 0 : version > 5 ? 5 : version;
  const ZeklLimits& rows = ZEKL_LIMITS[row];
  Model m(fragment, sm3, fragment ? rows.fragmentConstants : rows.vertexConstants, rows.temporaries, instanceInput);
  const uint32_t bc = m.bc();
  const uint32_t t = m.t();

  // 4. Prologue: declarations and inline-constant definitions cost no slots.
  if (fragment) {
    for (uint32_t i = 0; i < 10; ++i) {
      // Under shader model 2 the declaration carries an empty register, so fragment varyings add
      // nothing to the input count.
      if (usage.varyings[i] != 0) m.add(Kind::Declare, 0, 0, {sm3 ? m.input(i) : Reg{}});
    }
  } else {
    for (uint32_t n = 0; n < 16; ++n) {
      if (usage.attributes[n] != 0) m.add(Kind::Declare, 0, 0, {m.input(n)});
    }
  }
  for (uint32_t i = 0; i < 4; ++i) {
    // Sine and cosine need all four internal constants, comparisons just the first, even where the
    // summary does not list them as used.
    const bool needed = usage.internalConstants[i] != 0 || usage.usesSinCos || (i == 0 && usage.usesCompare);
    if (needed) m.add(Kind::Declare, 0, 0, {m.constant(bc + i)});
  }

  // 5. Each lowered token.
  for (size_t offset = kZeklHeaderSize; size - offset >= kZeklTokenSize; offset += kZeklTokenSize) {
    const uint8_t* tk = p + offset;
    const uint32_t op = zeklU32(tk);
    const uint32_t dstOperand = zeklU32(tk + 4);
    const Reg dst = m.destination(dstOperand);
    const Reg a = m.source(zeklU64(tk + 8));
    const Reg b = m.source(zeklU64(tk + 16));
    switch (op) {
      case kZekl_mov_0: case kZekl_rcp_5: case kZekl_frc_8: case kZekl_rsq_10: case kZekl_log_12:
      case kZekl_exp_13: case kZekl_abs_20: case kZekl_neg_21: case kZekl_sat_22:
        m.add(Kind::Arith, 1, 0, {dst, a});
        break;
      case kZekl_add_1: case kZekl_sub_2: case kZekl_mul_3: case kZekl_min_6: case kZekl_max_7:
      case kZekl_dp3_18: case kZekl_dp4_19:
        m.add(Kind::Arith, 1, 0, {dst, a, b});
        break;
      case kZekl_pow_11: m.add(Kind::Arith, 3, 0, {dst, a, b}); break;
      case kZekl_nrm_14: m.add(Kind::Arith, 3, 0, {dst, a}); break;
      case kZekl_crs_17: m.add(Kind::Arith, 2, 0, {dst, a, b}); break;
      case kZekl_m33_23: case kZekl_m44_24: case kZekl_m43_25:
        if (fragment) return 0;
        m.add(Kind::Arith, op == kZekl_m44_24 ? 4 : 3, 0, {dst, a, b});
        break;
      case kZekl_ddx_26: case kZekl_ddy_27: m.add(Kind::Arith, 2, 0, {dst, a}); break;
      case kZekl_ife_28: case kZekl_ine_29: case kZekl_ifg_30: case kZekl_ifl_31:
        m.add(Kind::Arith, 3, 0, {a, b});
        break;
      case kZekl_els_32: case kZekl_eif_33: m.add(Kind::Arith, 1, 0, {}); break;
      case kZekl_ted_38: m.add(Kind::Texld, 0, 5, {dst, a}); break;
      case kZekl_tex_40: m.add(Kind::Texld, 0, 1, {dst, a}); break;
      // The tested register is numbered from the scratch base instead of going through source().
      // count() adds one dependent read for each of these, whatever the register held.
      case kZekl_kil_39: m.add(Kind::Texkill, 0, 2, {m.temp(t + zeklSrcNumber(zeklU64(tk + 8)))}); break;
      case kZekl_sin_15:
      case kZekl_cos_16: {
        // Range reduction, then one sincos and one move per written component.
        m.add(Kind::Arith, 1, 0, {m.temp(t), a});
        m.add(Kind::Arith, 1, 0, {m.temp(t), m.temp(t), m.constant(bc + 3)});
        m.add(Kind::Arith, 1, 0, {m.temp(t), m.temp(t)});
        m.add(Kind::Arith, 1, 0, {m.temp(t), m.temp(t), m.constant(bc + 3)});
        const uint8_t mask = zeklDstMask(dstOperand) & 0xF;
        for (int c = 0; c < 4; ++c) {
          if ((mask & (1u << c)) == 0) continue;
          if (sm3) {
            m.add(Kind::Arith, 8, 0, {m.temp(t + 1), m.temp(t)});
          } else {
            m.add(Kind::Arith, 8, 0, {m.temp(t + 1), m.temp(t), m.constant(bc + 1), m.constant(bc + 2)});
          }
          m.add(Kind::Arith, 1, 0, {dst, m.temp(t + 1)});
        }
        break;
      }
      // The cost depends on stage and profile. Vertex programs pay 1 slot for sge, slt and sgn,
      // and a fragment sgn makes the program uncountable. The other unconstrained cases cost 3; in
      // constrained fragment programs sge and slt cost 2, seq and sne 5.
      case kZekl_sge_41: case kZekl_slt_42: case kZekl_sgn_43: case kZekl_seq_44: case kZekl_sne_45: {
        const bool ordered = op == kZekl_sge_41 || op == kZekl_slt_42;
        if (!fragment && (ordered || op == kZekl_sgn_43)) {
          m.add(Kind::Arith, 1, 0, {dst, a, b});
        } else if (op == kZekl_sgn_43) {
          return 0;
        } else if (!constrained_) {
          // setp into the predicate, then two predicated moves of 0 and 1.
          m.add(Kind::Arith, 3, 0, {dst, a, b, m.constant(bc)});
        } else if (!fragment) {
          // Equality tests were lowered away in constrained vertex programs.
        } else if (ordered) {
          m.add(Kind::Arith, 2, 0, {m.temp(t), a, b, dst, m.constant(bc)});
        } else {
          m.add(Kind::Arith, 5, 0, {m.temp(t), m.temp(t + 1), a, b, dst, m.constant(bc)});
        }
        break;
      }
      default:
        // One unknown opcode gives up the whole count, since a partial total would understate the
        // program.
        return 0;
    }
  }
  // 6. Vertex epilogue: the position from the output temporary and the position constant.
  if (!fragment) m.add(Kind::Arith, 1, 0, {m.temp(t + 4), m.constant(254)});

  // 7-9.
  stats_ = NativeShaderStatistics();
  m.count(stats_);
  // 10.
  stats_.fragmentSlotLimit = constrained_ ? 96 : 2048;
  stats_.vertexSlotLimit = constrained_ ? 256 : 2048;
  stats_.aluLimit = constrained_ ? 64 : 2048;
  stats_.textureLimit = constrained_ ? 32 : 2048;
  stats_.fragmentConstantLimit = constrained_ ? 32 : 1024;
  stats_.vertexConstantLimit = constrained_ ? 256 : 1024;
  stats_.temporaryLimit = 12;
  stats_.inputLimit = constrained_ ? 8 : 16;
  stats_.dependentReadLimit = constrained_ ? 4 : 2048;
  return 1;
}

// The order of the tests decides which error is reported. A constrained fragment program with 70
// ALU and 30 texture slots exceeds both 96 in total and 64 ALU, but gets 3715 for the total of
// 100. Vertex programs have no separate ALU and texture limits.
bool NativeLimitCounter::check(const NativeShaderStatistics& s, ZeklValidationError& record, bool isVertex) {
  auto over = [&](int number, int32_t limit, int32_t used) {
    setZeklLimitError(record, number, limit, used, isVertex);
    return false;
  };
  if (isVertex) {
    if (s.instructionSlots > s.vertexSlotLimit) return over(3715, s.vertexSlotLimit, s.instructionSlots);
    if (s.constants > s.vertexConstantLimit) return over(3718, s.vertexConstantLimit, s.constants);
  } else {
    if (s.instructionSlots > s.fragmentSlotLimit) return over(3715, s.fragmentSlotLimit, s.instructionSlots);
    if (s.aluSlots > s.aluLimit) return over(3716, s.aluLimit, s.aluSlots);
    if (s.textureSlots > s.textureLimit) return over(3717, s.textureLimit, s.textureSlots);
    if (s.constants > s.fragmentConstantLimit) return over(3718, s.fragmentConstantLimit, s.constants);
  }
  if (s.inputs > s.inputLimit) return over(3720, s.inputLimit, s.inputs);
  if (s.temporaries > s.temporaryLimit) return over(3719, s.temporaryLimit, s.temporaries);
  // Unlike the other limits this one is exclusive, so the highest permitted number is reported:
  // with a limit of 4, three reads pass and a fourth gives error 3721 with limit 3 and 4 used.
  if (s.dependentReads >= s.dependentReadLimit) return over(3721, s.dependentReadLimit - 1, s.dependentReads);
  return true;
}

}  // namespace qz::gpu3d
