/*
 * Replaces the instructions that the given option bits select with other sequences, keeping the
 * token format. A pass offers each token to a fixed chain of rules, and a rule that matches emits
 * its replacement, using scratch register d where it needs one. A changed program is validated and
 * goes through another pass with d + 1, which catches what the new tokens still need. Work ends
 * when a pass reproduces its input, so a rule's own output must not keep matching that rule.
 */
#include "gpu3d/ZeklRewriter.h"

#include <cstring>

namespace qz::gpu3d {
namespace {

constexpr uint8_t kIdentity = 0xE4;
constexpr uint8_t kXxxx = 0x00;
constexpr uint8_t kYyyy = 0x55;
constexpr uint8_t kXyzz = 0xA4;
// In order xxxx, yyyy, zzzz, wwww, xyzw, yzxw, zxyw and wzyx, with two bits for each component
// starting at x. canonicalZeklSwizzle tries them in this order.
constexpr uint8_t kCanonical[8] = {0x00, 0x55, 0xAA, 0xFF, 0xE4, 0xC9, 0xD2, 0x1B};

struct Token {
  uint32_t op;
  uint32_t dst;
  uint64_t src1;
  uint64_t src2;
};

uint64_t makeSource(uint32_t number, uint8_t type, uint8_t swizzle) {
  return uint64_t(number & 0xFFFF) | uint64_t(swizzle) << 24 | uint64_t(type) << 32;
}
uint32_t makeDestination(uint32_t number, uint8_t type, uint8_t mask) {
  return (number & 0xFFFF) | uint32_t(mask) << 16 | uint32_t(type) << 24;
}
uint64_t withSwizzle(uint64_t s, uint8_t swizzle) { return (s & ~(uint64_t(0xFF) << 24)) | uint64_t(swizzle) << 24; }
uint32_t withMask(uint32_t d, uint8_t mask) { return (d & ~(uint32_t(0xFF) << 16)) | uint32_t(mask) << 16; }
uint8_t selector(uint8_t swizzle, int c) { return uint8_t((swizzle >> (2 * c)) & 3); }
uint8_t repeat(uint8_t sel) { return uint8_t(sel * 0x55); }
bool isCanonical(uint8_t s) {
  for (uint8_t c : kCanonical) {
    if (c == s) return true;
  }
  return false;
}
bool isScalar(uint8_t s) { return s == 0x00 || s == 0x55 || s == 0xAA || s == 0xFF; }
bool twoSource(uint32_t op) { return !zeklSingleSource(op) && !(op >= 32 && op <= 38); }
bool hasDestination(uint32_t op) { return !(op >= 28 && op <= 33) && op != kZekl_kil_39; }
bool temporaryLike(uint32_t d) { return zeklDstType(d) == kZeklTemporary || zeklDstType(d) == kZeklScratch; }
bool sameRegister(uint32_t d, uint64_t s) {
  return !zeklSrcIndirect(s) && zeklDstNumber(d) == zeklSrcNumber(s) && zeklDstType(d) == zeklSrcType(s);
}
bool usedPlainSource(uint32_t op, int which) {
  if (op >= kZeklOpcodeCount) return false;
  const uint8_t flags = which == 1 ? ZEKL_OPCODES[op].source1 : ZEKL_OPCODES[op].source2;
  return flags != 0 && (flags & kZeklSamplerOperand) == 0;
}

/// One pass: emits the rewritten tokens with scratch register d.
class Pass {
 public:
  Pass(uint64_t bits, uint32_t d) : bits_(bits), d_(d) {}

  void emit(const Token& t) {
    // addressRegister remembers which register component it last copied to the address register.
    // An instruction that writes that component makes the copy stale, so it is forgotten here and
    // the next indirect read loads it again.
    if (remembered_ && hasDestination(t.op) && zeklDstNumber(t.dst) == rememberedNumber_ &&
        zeklDstType(t.dst) == rememberedType_ && (zeklDstMask(t.dst) & (1u << rememberedSelect_)) != 0) {
      remembered_ = false;
    }
    const size_t at = out.size();
    out.resize(at + kZeklTokenSize);
    zeklPut32(&out[at], t.op);
    zeklPut32(&out[at + 4], t.dst);
    zeklPut64(&out[at + 8], t.src1);
    zeklPut64(&out[at + 16], t.src2);
  }

  void rewrite(const Token& t);

  std::vector<uint8_t> out;

 private:
  bool has(uint64_t bit) const { return (bits_ & bit) != 0; }
  uint64_t scratch(uint8_t swizzle = kIdentity, uint32_t extra = 0) const {
    return makeSource(d_ + extra, kZeklScratch, swizzle);
  }
  uint32_t scratchDst(uint8_t mask, uint32_t extra = 0) const {
    return makeDestination(d_ + extra, kZeklScratch, mask);
  }
  static uint64_t internalZero(uint8_t swizzle) { return makeSource(0, kZeklInternalConstant, swizzle); }

  bool addressRegister(const Token& t);
  bool canonicalSwizzles(const Token& t);
  bool arithmetic(const Token& t);
  bool texture(const Token& t);
  void textureTail(const Token& t);

  uint64_t bits_;
  uint32_t d_;
  bool remembered_ = false;
  uint16_t rememberedNumber_ = 0;
  uint8_t rememberedType_ = 0;
  uint8_t rememberedSelect_ = 0;
};

bool Pass::addressRegister(const Token& t) {
  const bool textureOp = t.op == kZekl_tex_40 || t.op == kZekl_tld_46 || t.op == kZekl_ted_38;
  const bool first = zeklSrcIndirect(t.src1) && zeklSrcIndexType(t.src1) != kZeklAddress;
  // A texture read's second operand is a sampler, whose bits from 40 up are format flags and not
  // an index type.
  const bool second = !textureOp && zeklSrcIndirect(t.src2) && zeklSrcIndexType(t.src2) != kZeklAddress;
  if (!first && !second) return false;
  const uint64_t operand = first ? t.src1 : t.src2;
  const uint16_t number = zeklSrcNumber(operand);
  const uint8_t type = zeklSrcIndexType(operand);
  const uint8_t select = zeklSrcIndexSelect(operand) & 3;
  if (!(remembered_ && rememberedNumber_ == number && rememberedType_ == type && rememberedSelect_ == select)) {
    emit({kZekl_mov_0, makeDestination(0, kZeklAddress, 0x1), makeSource(number, type, repeat(select)), 0});
    remembered_ = true;
    rememberedNumber_ = number;
    rememberedType_ = type;
    rememberedSelect_ = select;
  }
  // The index becomes address register 0, component x; offset, swizzle, type and indirect flag stay.
  const uint64_t keep = operand & (uint64_t(0xFF) << 16 | uint64_t(0xFF) << 24 | uint64_t(0xFF) << 32 |
                                   uint64_t(0xFF) << 56);
  const uint64_t moved = keep | uint64_t(kZeklAddress) << 40;
  Token r = t;
  (first ? r.src1 : r.src2) = moved;
  emit(r);
  return true;
}

bool Pass::canonicalSwizzles(const Token& t) {
  const bool s1 = usedPlainSource(t.op, 1) && !isCanonical(zeklSrcSwizzle(t.src1));
  const bool s2 = usedPlainSource(t.op, 2) && !isCanonical(zeklSrcSwizzle(t.src2));
  if (!s1 && !s2) return false;
  uint8_t masks[2];
  // The masks say which components of an operand count: the written ones for componentwise
  // instructions, xyz for three-component products, all four otherwise. Selectors of the remaining
  // components are free and may change to reach a canonical form.
  switch (t.op) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
    case 13: case 15: case 16: case 20: case 21: case 22: case 26: case 27: case 28: case 29: case 30: case 31:
    case 32: case 33: case 39: case 41: case 42: case 44: case 45:
      masks[0] = masks[1] = zeklDstMask(t.dst) & 0xF;
      break;
    case kZekl_crs_17: case kZekl_dp3_18: case kZekl_m33_23:
      masks[0] = masks[1] = 0x7;
      break;
    default:
      masks[0] = masks[1] = 0xF;
      break;
  }
  const bool texture2d = t.op == kZekl_tex_40 && ((t.src2 >> 44) & 0xF) == 0;
  if (texture2d) masks[0] = 0x3;
  uint64_t src[2] = {t.src1, t.src2};
  bool ok[2] = {true, true};
  for (int i = 0; i < 2; ++i) {
    if (!usedPlainSource(t.op, i + 1)) continue;
    const uint8_t reduced = canonicalZeklSwizzle(masks[i], zeklSrcSwizzle(src[i]));
    ok[i] = isCanonical(reduced);
    src[i] = withSwizzle(src[i], reduced);
  }
  if (ok[0] && ok[1]) {
    emit({t.op, t.dst, src[0], src[1]});
    return true;
  }
  // Gather the first unfixable operand into scratch one component at a time.
  const int which = ok[0] ? 1 : 0;
  const uint64_t operand = which == 0 ? t.src1 : t.src2;
  // Repeated swizzles are canonical, so these moves do not match again. Swizzle 0xE1 (yxzw) under
  // a full mask becomes four moves: x from yyyy, y from xxxx, z from zzzz and w from wwww. If the
  // other operand needs gathering too, that waits for the next pass, which has another scratch
  // register.
  for (int c = 0; c < 4; ++c) {
    if ((masks[which] & (1u << c)) == 0) continue;
    emit({kZekl_mov_0, scratchDst(uint8_t(1u << c)), withSwizzle(operand, repeat(selector(zeklSrcSwizzle(operand), c))),
          0});
  }
  Token r = t;
  (which == 0 ? r.src1 : r.src2) = scratch();
  emit(r);
  return true;
}

bool Pass::arithmetic(const Token& t) {
  const uint32_t op = t.op;
  const uint8_t mask = zeklDstMask(t.dst) & 0xF;
  // 3, 4. An indirect or second attribute source moved to scratch.
  if ((has(kZeklIndirectFirst) && twoSource(op) && zeklSrcIndirect(t.src1)) ||
      (has(kZeklTwoAttributes) && twoSource(op) && zeklSrcType(t.src1) == kZeklAttribute &&
       zeklSrcType(t.src2) == kZeklAttribute && !zeklSrcIndirect(t.src1) && !zeklSrcIndirect(t.src2))) {
    // A move has one source, so it does not match these conditions again. It also applies the
    // source's swizzle, which is why scratch is read with the identity.
    emit({kZekl_mov_0, scratchDst(0xF), t.src1, 0});
    emit({op, t.dst, scratch(), t.src2});
    return true;
  }
  // 5. Equality from two ordered comparisons.
  if (has(kZeklEqualityTests) && (op == kZekl_sne_45 || op == kZekl_seq_44)) {
    // a != b holds when a < b or b < a; a == b when a >= b and b >= a. For 2 and 3, slt gives 1
    // and 0, whose max is 1, while sge gives 0 and 1, whose min is 0. Both halves are needed at
    // once, so scratch d + 1 is used too.
    const uint32_t compare = op == kZekl_sne_45 ? kZekl_slt_42 : kZekl_sge_41;
    emit({compare, scratchDst(0xF), t.src1, t.src2});
    emit({compare, scratchDst(0xF, 1), t.src2, t.src1});
    emit({op == kZekl_sne_45 ? uint32_t(kZekl_max_7) : uint32_t(kZekl_min_6), t.dst, scratch(), scratch(kIdentity, 1)});
    return true;
  }
  // 6. Two varyings or two constants.
  if (twoSource(op) && ((has(kZeklTwoVaryings) && zeklSrcType(t.src1) == kZeklVarying &&
                         zeklSrcType(t.src2) == kZeklVarying) ||
                        (has(kZeklTwoConstants) && zeklSrcType(t.src1) == kZeklConstant &&
                         zeklSrcType(t.src2) == kZeklConstant))) {
    emit({kZekl_mov_0, scratchDst(0xF), t.src1, 0});
    const bool scalar = (op >= 28 && op <= 31) || op == kZekl_kil_39;
    emit({op, t.dst, scratch(scalar ? kXxxx : kIdentity), t.src2});
    return true;
  }
  // 7. Outputs written only by plain moves.
  if (has(kZeklComputedOutput) && hasDestination(op) && zeklDstType(t.dst) == kZeklOutput &&
      !(op == kZekl_mov_0 && zeklSrcSwizzle(t.src1) == kIdentity)) {
    // The plain move that follows is the one form the condition lets through, so the next pass
    // keeps it.
    emit({op, scratchDst(0xF), t.src1, t.src2});
    emit({kZekl_mov_0, t.dst, scratch(), 0});
    return true;
  }
  // 8. Depth from a scalar only.
  if (has(kZeklDepthWrite) && hasDestination(op) && zeklDstType(t.dst) == kZeklDepthOutput &&
      !(isScalar(zeklSrcSwizzle(t.src1)) && (t.src2 == 0 || isScalar(zeklSrcSwizzle(t.src2))))) {
    emit({op, scratchDst(0x1), t.src1, t.src2});
    emit({kZekl_mov_0, t.dst, scratch(kXxxx), 0});
    return true;
  }
  // 9. One component at a time.
  if (has(kZeklSplitComponents)) {
    const bool split = op == kZekl_rcp_5 || op == kZekl_sqt_9 || op == kZekl_rsq_10 || op == kZekl_pow_11 ||
                       op == kZekl_log_12 || op == kZekl_exp_13;
    const bool nonScalar = (usedPlainSource(op, 1) && !isScalar(zeklSrcSwizzle(t.src1))) ||
                           (usedPlainSource(op, 2) && !isScalar(zeklSrcSwizzle(t.src2)));
    if (split && nonScalar) {
      // Each written component gets its own instruction with its selector repeated: rcp to xy from
      // xyzw becomes one to x from xxxx and one to y from yyyy.
      for (int c = 0; c < 4; ++c) {
        if ((mask & (1u << c)) == 0) continue;
        Token r{op, withMask(t.dst, uint8_t(1u << c)), 0, 0};
        r.src1 = makeSource(zeklSrcNumber(t.src1), zeklSrcType(t.src1), repeat(selector(zeklSrcSwizzle(t.src1), c)));
        if (usedPlainSource(op, 2)) {
          r.src2 =
              makeSource(zeklSrcNumber(t.src2), zeklSrcType(t.src2), repeat(selector(zeklSrcSwizzle(t.src2), c)));
        }
        emit(r);
      }
      return true;
    }
  }
  switch (op) {
    case kZekl_div_4:
      if (!has(kZeklDivide)) return false;
      // a / b becomes a * (1 / b): 6 / 4 is 6 * 0.25 = 1.5.
      emit({kZekl_rcp_5, scratchDst(0xF), t.src2, 0});
      emit({kZekl_mul_3, t.dst, t.src1, scratch()});
      return true;
    case kZekl_sqt_9:
      if (!has(kZeklSquareRoot)) return false;
      // The root of v is taken as 1 / sqrt(1 / v): 16 gives 0.0625, which rsq turns into 4.
      emit({kZekl_rcp_5, scratchDst(mask), t.src1, 0});
      emit({kZekl_rsq_10, t.dst, scratch(), 0});
      return true;
    case kZekl_pow_11:
      if ((has(kZeklNonTemporaryResult) && !temporaryLike(t.dst)) ||
          (has(kZeklPowAliased) && sameRegister(t.dst, t.src2))) {
        emit({op, scratchDst(mask), t.src1, t.src2});
        emit({kZekl_mov_0, t.dst, scratch(), 0});
        return true;
      }
      return false;
    case kZekl_nrm_14: {
      const uint8_t swizzle = zeklSrcSwizzle(t.src1);
      if (has(kZeklExpandNormalize)) {
        const uint8_t xyz = uint8_t((swizzle & 0x3F) | selector(swizzle, 2) << 6);
        const uint64_t s = withSwizzle(t.src1, xyz);
        // dp3 leaves the squared length in x, rsq turns it into the inverse length, and the
        // product scales the source: (3, 0, 4) gives 25, then 0.2, then (0.6, 0, 0.8).
        emit({kZekl_dp3_18, scratchDst(0x1), s, s});
        emit({kZekl_rsq_10, scratchDst(0x1), scratch(kXxxx), 0});
        emit({kZekl_mul_3, t.dst, scratch(kXxxx), t.src1});
        return true;
      }
      if (has(kZeklNormalizeAliased) && (sameRegister(t.dst, t.src1) || !temporaryLike(t.dst))) {
        emit({op, scratchDst(0x7), t.src1, 0});
        emit({kZekl_mov_0, t.dst, scratch(kXyzz), 0});
        return true;
      }
      if (has(kZeklNormalizePartial) && mask <= 6) {
        emit({op, scratchDst(0x7), withSwizzle(t.src1, kXyzz), 0});
        emit({kZekl_mov_0, t.dst, scratch(swizzle), 0});
        return true;
      }
      return false;
    }
    case kZekl_crs_17: {
      const bool throughScratch = (has(kZeklNonTemporaryResult) && !temporaryLike(t.dst));
      if (!throughScratch && has(kZeklCrossSwizzle)) {
        // One operand is fixed per pass; if both carry a swizzle, the second waits for the next
        // pass and its new scratch register.
        if (zeklSrcSwizzle(t.src1) != kIdentity) {
          emit({kZekl_mov_0, scratchDst(0xF), t.src1, 0});
          emit({op, t.dst, scratch(), t.src2});
          return true;
        }
        if (zeklSrcSwizzle(t.src2) != kIdentity) {
          emit({kZekl_mov_0, scratchDst(0xF), t.src2, 0});
          emit({op, t.dst, t.src1, scratch()});
          return true;
        }
      }
      if (throughScratch ||
          (has(kZeklCrossAliased) && (sameRegister(t.dst, t.src1) || sameRegister(t.dst, t.src2)))) {
        emit({op, scratchDst(mask), t.src1, t.src2});
        emit({kZekl_mov_0, t.dst, scratch(), 0});
        return true;
      }
      return false;
    }
    case kZekl_neg_21:
      if (!has(kZeklNegate)) return false;
      emit({kZekl_sub_2, t.dst, internalZero(kXxxx), t.src1});
      return true;
    case kZekl_sat_22:
      if (!has(kZeklSaturate)) return false;
      // Internal constant 0 supplies 1.0 from y and 0.0 from x. For 1.5, min gives 1 and max keeps
      // it; for -0.5, min keeps -0.5 and max gives 0.
      emit({kZekl_mov_0, scratchDst(0xF), internalZero(kYyyy), 0});
      emit({kZekl_min_6, scratchDst(0xF), t.src1, scratch()});
      emit({kZekl_max_7, t.dst, scratch(), internalZero(kXxxx)});
      return true;
    case kZekl_m33_23:
    case kZekl_m44_24:
    case kZekl_m43_25: {
      const uint32_t rows = op == kZekl_m44_24 ? 4 : 3;
      const uint8_t complete = op == kZekl_m44_24 ? 0xF : 0x7;
      if (has(kZeklSplitMatrices) || (has(kZeklMatrixPartial) && mask != complete)) {
        const bool m33 = op == kZekl_m33_23;
        auto xyzForm = [](uint64_t s) {
          const uint8_t sw = zeklSrcSwizzle(s);
          return withSwizzle(s, uint8_t((sw & 0x3F) | selector(sw, 2) << 6));
        };
        const uint64_t row0 = m33 ? xyzForm(t.src1) : t.src1;
        // Each result component is the dot product of the vector with one matrix row, and rows lie
        // in consecutive registers: a matrix at constant 8 uses 8, 9 and 10, plus 11 for m44.
        // Results gather in scratch so that the last row still reads the old operands when t.dst
        // is one of them.
        for (uint32_t i = 0; i < rows; ++i) {
          uint64_t m = m33 ? xyzForm(t.src2) : t.src2;
          // An indirect matrix steps its 8-bit offset instead, because its number field names the
          // index register.
          if (zeklSrcIndirect(m)) {
            m = (m & ~(uint64_t(0xFF) << 16)) | uint64_t((zeklSrcOffset(m) + i) & 0xFF) << 16;
          } else {
            m = (m & ~uint64_t(0xFFFF)) | uint64_t((zeklSrcNumber(m) + i) & 0xFFFF);
          }
          emit({m33 ? uint32_t(kZekl_dp3_18) : uint32_t(kZekl_dp4_19), scratchDst(uint8_t(1u << i)), row0, m});
        }
        // A three-row product does not write scratch.w, so z is repeated in its place.
        emit({kZekl_mov_0, t.dst, scratch(op == kZekl_m44_24 ? kIdentity : kXyzz), 0});
        return true;
      }
      // True when the destination is one of the matrix rows: with three rows from register 4,
      // numbers 4 to 6 overlap and 7 does not.
      const bool intoSecond = !zeklSrcIndirect(t.src2) && zeklDstType(t.dst) == zeklSrcType(t.src2) &&
                              zeklDstNumber(t.dst) >= zeklSrcNumber(t.src2) &&
                              zeklDstNumber(t.dst) < uint32_t(zeklSrcNumber(t.src2)) + rows;
      if (has(kZeklMatrixAliased) && (sameRegister(t.dst, t.src1) || intoSecond)) {
        emit({op, scratchDst(mask), t.src1, t.src2});
        emit({kZekl_mov_0, t.dst, scratch(), 0});
        return true;
      }
      return false;
    }
    case kZekl_kil_39:
      // The scratch check ends the rewriting, since the kill emitted below already reads scratch.
      if (!has(kZeklKill) || zeklSrcType(t.src1) == kZeklScratch) return false;
      emit({kZekl_mov_0, scratchDst(0xF), t.src1, 0});
      emit({op, 0, scratch(kXxxx), 0});
      return true;
    default:
      return false;
  }
}

// Texture reads: the small-format sub-rule changes the token and still offers it to the others.
bool Pass::texture(const Token& t) {
  if (t.op != kZekl_tex_40 && t.op != kZekl_ted_38 && t.op != kZekl_tld_46) return false;
  constexpr uint64_t kFlag8 = uint64_t(0x8) << 48;
  const uint32_t format = uint32_t(t.src2 >> 40) & 0xF;
  const bool flagged = (t.src2 & kFlag8) != 0;
  if (has(kZeklSmallFormats) && (format == 4 || format == 5) && !flagged) {
    Token r = t;
    // Without this flag the next pass would match the read again. Components that get no value
    // from the format are zeroed after the read, as far as the mask writes them: y and z for
    // format 4, z for format 5.
    r.src2 |= kFlag8;
    textureTail(r);
    const uint8_t missing = format == 4 ? 0x6 : 0x4;
    const uint8_t fill = zeklDstMask(t.dst) & missing;
    if (fill != 0) emit({kZekl_mov_0, withMask(t.dst, fill), internalZero(kXxxx), 0});
    return true;
  }
  textureTail(t);
  return true;
}

void Pass::textureTail(const Token& t) {
  constexpr uint64_t kFlag8 = uint64_t(0x8) << 48;
  const uint32_t format = uint32_t(t.src2 >> 40) & 0xF;
  const bool flagged = (t.src2 & kFlag8) != 0;
  const uint8_t mask = zeklDstMask(t.dst) & 0xF;
  if (has(kZeklLuminanceAlpha) && format == 2 && !flagged) {
    // NOTE: the reads keep the input's texture opcode, so a vertex texture fetch stays valid.
    emit({t.op, scratchDst(0xF), t.src1, t.src2 | kFlag8});
    // The GLSL translator takes the full-mask read above from the companion texture, whose y
    // becomes w here. The 0x7 read below then fetches xyz from the main texture and leaves that w
    // alone. Order and masks both matter: a full-mask read at the end would overwrite w.
    emit({kZekl_mov_0, scratchDst(0x8), scratch(kYyyy), 0});
    emit({t.op, scratchDst(0x7), t.src1, t.src2 | kFlag8});
    emit({kZekl_mov_0, withMask(t.dst, 0xF), scratch(), 0});
  } else if (has(kZeklLuminance) && format == 1 && !flagged) {
    emit({t.op, scratchDst(0xF), t.src1, t.src2 | kFlag8});
    emit({kZekl_mov_0, scratchDst(0x8), internalZero(kYyyy), 0});
    emit({kZekl_mov_0, t.dst, scratch(), 0});
  } else if (has(kZeklTexturePartialMask) && mask != 0xF) {
    emit({t.op, scratchDst(0xF), t.src1, t.src2});
    emit({kZekl_mov_0, t.dst, scratch(), 0});
  } else if ((has(kZeklTextureSwizzle) && zeklSrcSwizzle(t.src1) != kIdentity) ||
             (has(kZeklTextureConstant) && zeklSrcType(t.src1) == kZeklConstant)) {
    emit({kZekl_mov_0, scratchDst(0xF), t.src1, 0});
    emit({t.op, t.dst, scratch(), t.src2});
  } else {
    emit(t);
  }
}

void Pass::rewrite(const Token& t) {
  // One rule at most handles a token in a pass. arithmetic must come before texture, because
  // texture claims every texture read, even one it leaves unchanged, and would hide it from rules
  // such as the one for computed outputs.
  if (has(kZeklAddressRegister) && addressRegister(t)) return;
  if (has(kZeklCanonicalSwizzles) && canonicalSwizzles(t)) return;
  if (arithmetic(t)) return;
  if (texture(t)) return;
  emit(t);
}

}  // namespace

// Components outside the mask are filled from each candidate in turn, and the first result that is
// itself canonical wins. For mask 0x7 and 0xA4 (xyzz), the candidates 0x00, 0x55 and 0xAA put x, y
// or z in w and fail; 0xFF puts w there and gives 0xE4. If none fits, the swizzle comes back
// unchanged and the caller must test it.
uint8_t canonicalZeklSwizzle(uint8_t mask, uint8_t swizzle) {
  for (uint8_t candidate : kCanonical) {
    uint8_t r = 0;
    for (int c = 0; c < 4; ++c) {
      const uint8_t sel = (mask & (1u << c)) ? selector(swizzle, c) : selector(candidate, c);
      r = uint8_t(r | sel << (2 * c));
    }
    if (isCanonical(r)) return r;
  }
  return swizzle;
}

bool rewriteZeklProgram(const uint8_t* p, size_t length, uint64_t bits, std::vector<uint8_t>& result,
                        ZeklProgramSummary& summary, uint32_t d) {
  // result stays empty both on failure and when nothing changes, so callers must tell the two
  // apart by the return value.
  result.clear();
  // 1.
  if (d > 25 || p == nullptr || length < kZeklHeaderSize) return false;
  // 2. The header, then zero for each varying some path may leave partly unwritten.
  Pass pass(bits, d);
  pass.out.assign(p, p + kZeklHeaderSize);
  for (uint32_t i = 0; i < 10; ++i) {
    if (summary.conditionalVaryings[i] == 0) continue;
    pass.emit({kZekl_mov_0, makeDestination(i, kZeklVarying, 0xF), makeSource(0, kZeklInternalConstant, kXxxx), 0});
    // Cleared so that the next pass, which gets the same summary, does not add the zeros again and
    // keep the program changing. This alters the caller's summary too.
    summary.conditionalVaryings[i] = 0;
  }
  // 3.
  for (size_t offset = kZeklHeaderSize; length - offset >= kZeklTokenSize; offset += kZeklTokenSize) {
    const uint8_t* t = p + offset;
    pass.rewrite({zeklU32(t), zeklU32(t + 4), zeklU64(t + 8), zeklU64(t + 16)});
  }
  // 4. Unchanged: done. Changed: checked, then offered to the next pass.
  const size_t whole = kZeklHeaderSize + (length - kZeklHeaderSize) / kZeklTokenSize * kZeklTokenSize;
  // The comparison covers whole tokens only, so an incomplete token at the end of the input, which
  // the loop skips, does not count as a change.
  if (pass.out.size() == whole && std::memcmp(pass.out.data(), p, whole) == 0) return true;
  ZeklValidationError silent;
  if (!validateZeklProgram(pass.out.data(), pass.out.size(), ZeklMode::Relaxed, 5, silent, nullptr)) return false;
  std::vector<uint8_t> next;
  // Each level takes the next scratch register, so rewriting that does not settle ends in failure
  // once d passes 25.
  if (!rewriteZeklProgram(pass.out.data(), pass.out.size(), bits, next, summary, d + 1)) return false;
  result = next.empty() ? std::move(pass.out) : std::move(next);
  return true;
}

}  // namespace qz::gpu3d
