/*
 * Decodes shader programs from bytes and interprets them over a grid of output pixels. fromBytes
 * builds the record list, create sizes a register file for it, and run loads the constants and
 * then executes the list once per group of up to four neighbouring pixels. Each register has four
 * lanes, one per pixel of the group, holding raw 32-bit patterns that an opcode reads as float or
 * integer. The caller sets the image slots and slotCount before run. A register or slot out of
 * range ends the run with false.
 */
#include "render/shaders/ShaderInterpreter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace qz::shaders {

namespace {
int32_t readI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
}  // namespace

// Rejected input yields a program with an empty record list, never null. The header is itself the
// first 20-byte record, so the count includes it.
std::shared_ptr<const ShaderProgram> ShaderProgram::fromBytes(const uint8_t* data, size_t size) {
  auto p = std::make_shared<ShaderProgram>();
  if (!data || size < 20 || data[0] != kOpHeader) return p;
  // The check below divides size by 20 because count * 20 could overflow: 100 bytes admit at most
  // 5 records.
  int32_t count = readI32(data + 4), registers = readI32(data + 12);
  // The header's counts are checked against the bytes and a sane state size.
  if (count <= 0 || size_t(count) > size / 20 || registers < 0 || registers >= kMaxRegisters) return p;
  p->registers_ = registers;
  p->records_.resize(size_t(count));
  for (int32_t i = 0; i < count; i++) {
    const uint8_t* q = data + size_t(i) * 20;
    ShaderRecord& r = p->records_[size_t(i)];
    r.opcode = q[0];
    r.modifier = q[1];
    r.mask = q[2];
    r.slot = q[3];
    r.dest = readI32(q + 4);
    r.a = readI32(q + 8);
    r.b = readI32(q + 12);
    r.extra = readI32(q + 16);
  }
  // The highest channel any store writes: mask 14 (red, green, blue) gives 3, mask 9 (red and
  // alpha) gives 4.
  int32_t last = 0;
  bool stores = false;
  for (const ShaderRecord& r : p->records_) {
    if (r.opcode != kOpStore) continue;
    stores = true;
    for (int k = 0; k < 4; k++)
      if (r.mask & (8 >> k)) last = std::max(last, k + 1);
  }
  if (stores && last > 0) p->outputChannels_ = last;
  return p;
}

int32_t ImageSlot::bytesPerPixel() const {
  switch (kind()) {
    case kImage8: return 4;
    case kImage16: return 8;
    case kImageFloat: return int32_t(channels()) * 4;
    default: return 0;
  }
}

std::unique_ptr<ShaderExecutionState> ShaderExecutionState::create(std::shared_ptr<const ShaderProgram> program) {
  if (!program || !program->hasCode()) return nullptr;
  std::unique_ptr<ShaderExecutionState> s(new ShaderExecutionState());
  // One register more than the count, since an index equal to the count is valid; run and runGroup
  // use the same bound. The count is read before program is moved from.
  s->regs_.assign((size_t(program->registerCount()) + 1) * 4, 0);
  s->program_ = std::move(program);
  return s;
}

float ShaderExecutionState::lane(int32_t reg, int l) const { return std::bit_cast<float>(laneBits(reg, l)); }

float ShaderExecutionState::coord(int slot, int axis, int32_t row, int32_t column, int l) const {
  const ImageSlot& s = slots[slot];
  float start = axis == 0 ? s.startX : s.startY;
  return start + float(column + l) * s.pixelStep[axis] + float(row) * s.rowStep[axis];
}

// False means a record was refused; a cancelled run and a groupWidth outside 1 to 4 answer true.
// Registers other than constants keep what an earlier group or run left in them.
bool ShaderExecutionState::run(int32_t columns, int32_t rows, int32_t groupWidth) {
  if (groupWidth < 1 || groupWidth > 4 || !program_) return true;
  // Constants first: into all four lanes.
  const int32_t nregs = program_->registerCount() + 1;
  for (const ShaderRecord& r : program_->records())
    if (r.opcode == kOpConstant) {
      if (r.dest < 0 || r.dest >= nregs) return false;
      // The raw bits go to all lanes, so one constant serves float and integer opcodes alike.
      // runGroup passes over these records: constants are loaded once per run, even those inside a
      // conditional.
      for (int l = 0; l < 4; l++) regs_[size_t(r.dest) * 4 + size_t(l)] = uint32_t(r.extra);
    }
  for (int32_t row = 0; row < rows; row++) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return true;
    if (progress) progress->fetch_add(1, std::memory_order_relaxed);
    for (int32_t done = 0; done < columns;) {
      // A last group never reaches past the columns asked for.
      int32_t width = std::min(groupWidth, columns - done);
      if (!runGroup(row, done, width)) return false;
      done += width;
    }
  }
  return true;
}

// Executes the list for `width` pixels from `column`. Outside conditionals a record handles all
// lanes before the next one starts; an outermost if narrows the lanes to one and repeats its
// region for each lane in turn, so that pixels can branch differently.
bool ShaderExecutionState::runGroup(int32_t row, int32_t column, int32_t width) {
  const std::vector<ShaderRecord>& code = program_->records();
  const int32_t nregs = program_->registerCount() + 1;
  // Widened to 64 bits so that a register near INT32_MAX plus its span cannot overflow.
  auto ok = [&](int32_t r, int32_t span = 1) { return r >= 0 && int64_t(r) + span <= nregs; };
  auto f = [&](int32_t r, int l) { return std::bit_cast<float>(regs_[size_t(r) * 4 + size_t(l)]); };
  auto i = [&](int32_t r, int l) { return int32_t(regs_[size_t(r) * 4 + size_t(l)]); };
  auto setF = [&](int32_t r, int l, float v) { regs_[size_t(r) * 4 + size_t(l)] = std::bit_cast<uint32_t>(v); };
  auto setI = [&](int32_t r, int l, int32_t v) { regs_[size_t(r) * 4 + size_t(l)] = uint32_t(v); };
  int laneBegin = 0, laneEnd = width;
  size_t ifStart = 0;
  int ifLane = -1;  // the lane the conditional region runs for; -1 outside it
  int32_t capacity = 0;
  // One entry per open if, 1 where its branch is skipped. A group that returned inside an if
  // leaves entries behind, hence the clear.
  condition_.clear();
  // An inner if may be true inside a skipped outer one, so all levels count.
  auto skipping = [&] {
    for (uint8_t c : condition_)
      if (c) return true;
    return false;
  };
  for (size_t pc = 0; pc < code.size(); pc++) {
    const ShaderRecord& r = code[pc];
    const uint8_t op = r.opcode;
    if (op == kOpEndGroup) return true;
    if (op == kOpIf) {
      if (!ok(r.dest)) return false;
      // With width 3 the region runs for lane 0, jumps back for lanes 1 and 2, then execution goes
      // on with all three lanes together.
      if (condition_.empty()) {
        if (capacity == 0) {
          // The outermost if names the stack's capacity.
          if (r.a <= 0 || r.a > 4096) return false;
          capacity = r.a;
        }
        if (ifLane < 0) ifLane = laneBegin;
        ifStart = pc;
        laneBegin = ifLane;
        laneEnd = ifLane + 1;
      }
      if (int32_t(condition_.size()) >= capacity) return false;
      // Pushed even while skipping, so that each end-if pops its own entry.
      condition_.push_back(regs_[size_t(r.dest) * 4 + size_t(laneBegin)] == 0 ? 1 : 0);
      continue;
    }
    if (op == kOpElse) {
      if (!condition_.empty()) condition_.back() ^= 1;
      continue;
    }
    if (op == kOpEndIf) {
      if (condition_.empty()) continue;
      condition_.pop_back();
      if (condition_.empty()) {
        if (ifLane + 1 < width) {
          ifLane++;
          pc = ifStart - 1;  // the outermost if again, for the next lane
        } else {
          ifLane = -1;
          laneBegin = 0;
          laneEnd = width;
        }
      }
      continue;
    }
    if (skipping()) continue;
    switch (op) {
      case kOpHeader:
      case kOpConstant: break;
      case kOpSample:
      case kOpStore: {
        if (!ok(r.dest, 4) || r.slot >= 16 || r.slot >= slotCount) return false;
        if (op == kOpSample && !(slots[r.slot].flags & 2) && (!ok(r.a) || !ok(r.b))) return false;
        for (int l = laneBegin; l < laneEnd; l++)
          if (!(op == kOpSample ? sample(r, row, column, l) : store(r, row, column, l))) return false;
        break;
      }
      case kOpCoordX:
      case kOpCoordY:
        if (!ok(r.dest) || r.slot >= 16 || r.slot >= slotCount) return false;
        for (int l = laneBegin; l < laneEnd; l++) setF(r.dest, l, coord(r.slot, op == kOpCoordX ? 0 : 1, row, column, l));
        break;
      case kOpSelect:
        // The condition must be exactly 1; another non-zero value picks the `extra` register.
        if (!ok(r.dest) || !ok(r.a) || !ok(r.b) || !ok(r.extra)) return false;
        for (int l = laneBegin; l < laneEnd; l++)
          regs_[size_t(r.dest) * 4 + size_t(l)] = regs_[size_t(i(r.a, l) == 1 ? r.b : r.extra) * 4 + size_t(l)];
        break;
      default: {
        // Opcodes that take only `a`; their `b` is neither checked nor read.
        const bool unary = (op >= 11 && op <= 28) || op == 0 || op == 33 || op == 52 || op == 60 || op == 61;
        const bool known = op <= 33 || (op >= 48 && op <= 61);
        if (!known) break;  // any other opcode is skipped
        if (!ok(r.dest) || !ok(r.a) || (!unary && !ok(r.b))) return false;
        for (int l = laneBegin; l < laneEnd; l++) {
          // B is the left operand: with 3 in `a` and 10 in `b`, opcode 2 gives 7. Both are read
          // before the write, so dest may be one of them.
          float A = f(r.a, l), B = unary ? 0.0f : f(r.b, l);
          int32_t IA = i(r.a, l), IB = unary ? 0 : i(r.b, l);
          switch (op) {
            case 0: regs_[size_t(r.dest) * 4 + size_t(l)] = uint32_t(IA); break;
            case 1: setF(r.dest, l, B + A); break;
            case 2: setF(r.dest, l, B - A); break;
            case 3: setF(r.dest, l, B * A); break;
            case 4: setF(r.dest, l, B / A); break;
            case 5: setF(r.dest, l, std::min(B, A)); break;
            case 6: setF(r.dest, l, std::max(B, A)); break;
            // Floored modulo, so the result takes the sign of A: -1 by 4 gives 3.
            case 7: setF(r.dest, l, B - A * std::floor(B / A)); break;
            case 8: setF(r.dest, l, std::pow(B, A)); break;
            case 9: setF(r.dest, l, B < A ? 0.0f : 1.0f); break;
            case 10: setF(r.dest, l, std::atan2(B, A)); break;
            case 11: setF(r.dest, l, std::fabs(A)); break;
            case 12: setF(r.dest, l, 1.0f / A); break;
            case 13: setF(r.dest, l, std::sin(A)); break;
            case 14: setF(r.dest, l, std::cos(A)); break;
            case 15: setF(r.dest, l, std::tan(A)); break;
            case 16: setF(r.dest, l, std::asin(A)); break;
            case 17: setF(r.dest, l, std::acos(A)); break;
            case 18: setF(r.dest, l, std::atan(A)); break;
            case 19: setF(r.dest, l, A > 0 ? 1.0f : A < 0 ? -1.0f : 0.0f); break;
            case 20: setF(r.dest, l, std::sqrt(A)); break;
            case 21: setF(r.dest, l, 1.0f / std::sqrt(A)); break;
            case 22: setF(r.dest, l, std::exp(A)); break;
            case 23: setF(r.dest, l, std::exp2(A)); break;
            case 24: setF(r.dest, l, std::log(A)); break;
            case 25: setF(r.dest, l, std::log(A) / 0.6931472f); break;
            case 26: setF(r.dest, l, std::floor(A)); break;
            case 27: setF(r.dest, l, std::ceil(A)); break;
            case 28: setF(r.dest, l, A - std::floor(A)); break;
            // Comparisons give integer 1 or 0, the form the select record tests for.
            case 29: setI(r.dest, l, B == A); break;
            case 30: setI(r.dest, l, B != A); break;
            case 31: setI(r.dest, l, B < A); break;
            case 32: setI(r.dest, l, B <= A); break;
            // Rounds halves to even in the default rounding mode, so 2.5 gives 2. NaN, infinities
            // and values too large for int32_t give 0, because casting them would be undefined.
            case 33: {
              float v = std::nearbyint(A);
              setI(r.dest, l, std::isfinite(v) && std::fabs(v) < 2147483520.0f ? int32_t(v) : 0);
              break;
            }
            // Unsigned arithmetic wraps on overflow, where signed would be undefined.
            case 48: setI(r.dest, l, int32_t(uint32_t(IB) + uint32_t(IA))); break;
            case 49: setI(r.dest, l, int32_t(uint32_t(IB) - uint32_t(IA))); break;
            case 50: setI(r.dest, l, int32_t(uint32_t(IB) * uint32_t(IA))); break;
            // Both special divisors guard against undefined division: zero gives 0, and INT32_MIN
            // by -1 wraps to INT32_MIN.
            case 51: setI(r.dest, l, IA == 0 ? 0 : IA == -1 ? int32_t(0u - uint32_t(IB)) : IB / IA); break;
            case 52: setI(r.dest, l, ~IA); break;
            case 53: setI(r.dest, l, IB | IA); break;
            case 54: setI(r.dest, l, IB & IA); break;
            case 55: setI(r.dest, l, IB ^ IA); break;
            case 56: setI(r.dest, l, IB == IA); break;
            case 57: setI(r.dest, l, IB != IA); break;
            case 58: setI(r.dest, l, IB < IA); break;
            case 59: setI(r.dest, l, IB <= IA); break;
            case 60: setF(r.dest, l, float(IA)); break;
            case 61:
              if (IA == 0) setI(r.dest, l, 0);
              break;
          }
        }
      }
    }
  }
  // A program without an end-of-group record ends its group at its end.
  return true;
}

namespace {
// Does no bounds check; x and y must already lie inside the image.
const uint8_t* pixelAt(const ImageSlot& s, int64_t x, int64_t y) {
  return s.data + y * s.rowBytes() + x * s.bytesPerPixel();
}
}  // namespace

bool ShaderExecutionState::sample(const ShaderRecord& r, int32_t row, int32_t column, int l) {
  const ImageSlot& s = slots[r.slot];
  if (!s.data || s.width <= 0 || s.height <= 0 || s.bytesPerPixel() == 0) return false;
  float ch[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  auto readAt = [&](int64_t x, int64_t y, float out[4]) {
    const uint8_t* p = pixelAt(s, x, y);
    if (s.kind() == kImage8) {
      out[0] = p[2] / 255.0f, out[1] = p[1] / 255.0f, out[2] = p[0] / 255.0f, out[3] = p[3] / 255.0f;
    } else if (s.kind() == kImage16) {
      uint16_t v[4];
      std::memcpy(v, p, 8);
      out[0] = v[2] / 255.0f, out[1] = v[1] / 255.0f, out[2] = v[0] / 255.0f, out[3] = v[3] / 255.0f;
    } else {
      uint32_t n = std::min<uint32_t>(s.channels(), 4);
      for (uint32_t c = 0; c < 4; c++) out[c] = 0;
      for (uint32_t c = 0; c < n; c++) std::memcpy(&out[c], p + c * 4, 4);
    }
  };
  if (s.flags & 2) {
    // Follows the output: read in place.
    int64_t x = column + l, y = row;
    // Reading past the image fails here, while the coordinate path below clamps to the edge.
    if (x >= s.width || y >= s.height) return false;
    readAt(x, y, ch);
  } else {
    float x = lane(r.a, l) + s.offset[0], y = lane(r.b, l) + s.offset[1];
    auto clampCoord = [](double v, int32_t size) -> int64_t {
      if (!(v > 0)) return 0;  // also NaN
      return std::min<int64_t>(int64_t(std::min(v, 4e18)), size - 1);
    };
    if (!(r.modifier & 1)) {
      // Nearest texel, on a grid of 1/256: an offset of -0.5 turns the centre 2.5 into 2.0, and
      // adding 0.5 back gives 640 / 256, so column 2. The rounding lets a slightly low 1.4999
      // still reach column 2.
      double X = std::nearbyint((double(x) + 0.5) * 256), Y = std::nearbyint((double(y) + 0.5) * 256);
      readAt(clampCoord(X / 256, s.width), clampCoord(Y / 256, s.height), ch);
    } else {
      if (s.kind() == kImage16) return true;  // not sampled bilinearly: registers keep their values
      // Fixed point with 8 fraction bits: 2.25 becomes 576, which is texel 2 with fraction 64.
      double X = std::max(0.0, std::nearbyint(double(x) * 256)), Y = std::max(0.0, std::nearbyint(double(y) * 256));
      if (!(X == X)) X = 0;
      if (!(Y == Y)) Y = 0;
      int64_t xi = int64_t(std::min(X, 4e15)) >> 8, yi = int64_t(std::min(Y, 4e15)) >> 8;
      // At the last column or row the neighbour is the texel itself, so the edge extends outwards.
      int64_t x0 = std::min<int64_t>(xi, s.width - 1), x1 = xi < s.width - 1 ? x0 + 1 : x0;
      int64_t y0 = std::min<int64_t>(yi, s.height - 1), y1 = yi < s.height - 1 ? y0 + 1 : y0;
      int32_t fx = int32_t(int64_t(std::min(X, 4e15)) & 255), fy = int32_t(int64_t(std::min(Y, 4e15)) & 255);
      float a[4], b[4], c[4], d[4];
      readAt(x0, y0, a), readAt(x1, y0, b), readAt(x0, y1, c), readAt(x1, y1, d);
      for (int k = 0; k < 4; k++) {
        // 8-bit images interpolate in whole steps, rounding down: from 10 to 20 at fraction 64
        // gives 12, not 12.5.
        if (s.kind() == kImage8) {
          int32_t A = int32_t(std::lround(a[k] * 255)), B = int32_t(std::lround(b[k] * 255));
          int32_t C = int32_t(std::lround(c[k] * 255)), D = int32_t(std::lround(d[k] * 255));
          int32_t top = A + (((B - A) * fx) >> 8), bottom = C + (((D - C) * fx) >> 8);
          ch[k] = float(top + (((bottom - top) * fy) >> 8)) / 255.0f;
        } else {
          float top = a[k] + (b[k] - a[k]) * fx / 256.0f, bottom = c[k] + (d[k] - c[k]) * fx / 256.0f;
          ch[k] = top + (bottom - top) * fy / 256.0f;
        }
      }
    }
  }
  static const int kBit[4] = {8, 4, 2, 1};
  // Channels outside the mask leave their registers as they were.
  for (int k = 0; k < 4; k++)
    if (r.mask & kBit[k]) regs_[size_t(r.dest + k) * 4 + size_t(l)] = std::bit_cast<uint32_t>(ch[k]);
  return true;
}

// The target is slot 0 whatever slot the record names, at the group's own row and column; the
// values come from the four registers starting at dest.
bool ShaderExecutionState::store(const ShaderRecord& r, int32_t row, int32_t column, int l) {
  const ImageSlot& out = slots[0];
  const int64_t x = int64_t(column) + l;
  if (!out.data || x >= out.width || row >= out.height || out.bytesPerPixel() == 0) return false;
  uint8_t* p = out.data + int64_t(row) * out.rowBytes() + x * out.bytesPerPixel();
  float v[4];
  for (int k = 0; k < 4; k++) v[k] = lane(r.dest + k, l);
  static const int kBit[4] = {8, 4, 2, 1};
  if (out.kind() == kImageFloat) {
    uint32_t n = std::min<uint32_t>(out.channels(), 4);
    // Float images take the values unclamped; channels outside the mask become 0.
    for (uint32_t k = 0; k < n; k++) {
      float c = (r.mask & kBit[k]) ? v[k] : 0.0f;
      std::memcpy(p + k * 4, &c, 4);
    }
    return true;
  }
  // Colour is kept at or below alpha: the stored pixel is premultiplied-safe.
  auto clamp01 = [](float f) { return f > 0 ? (f < 1 ? f : 1.0f) : 0.0f; };  // NaN gives 0
  // Alpha outside the mask counts as 1, so it limits colour only to 1 and is stored as 255.
  float alpha = (r.mask & 1) ? clamp01(v[3]) : 1.0f;
  uint32_t c[4];
  for (int k = 0; k < 3; k++) {
    // Red 0.8 with alpha 0.5 is cut to 0.5; both then round to 128, so the stored colour cannot
    // exceed the stored alpha.
    float cv = v[k] > 0 ? (v[k] < alpha ? v[k] : alpha) : 0.0f;
    c[k] = (r.mask & kBit[k]) ? uint32_t(std::nearbyint(cv * 255)) : 0;
  }
  c[3] = (r.mask & 1) ? uint32_t(std::nearbyint(alpha * 255)) : 255;
  if (out.kind() == kImage8) {
    p[0] = uint8_t(c[2]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[0]), p[3] = uint8_t(c[3]);
  } else {
    uint16_t w[4] = {uint16_t(c[2]), uint16_t(c[1]), uint16_t(c[0]), uint16_t(c[3])};
    std::memcpy(p, w, 8);
  }
  return true;
}

}  // namespace qz::shaders
