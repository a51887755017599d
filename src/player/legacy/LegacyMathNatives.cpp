// Class 200, Math, with the global number tests isNaN and isFinite.
#include <cmath>
#include <limits>

#include "memory/base/NumericHelpers.h"
#include "player/legacy/LegacyPlayerNatives.h"

namespace qz::legacy {

namespace lmath {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The generator of the player's thread (the layer runs on that thread only).
double random01() {
  // The state lives as long as its thread, so successive calls continue one sequence instead of
  // starting over.
  thread_local RandomState state;
  // The factor is 2^-31, so a raw value of 1073741824 gives 0.5.
  return double(nextRandom(state)) * (1.0 / 2147483648.0);
}

}  // namespace
}  // namespace lmath

void legacyMathNatives(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  using lmath::kNaN;
  // Both arguments are converted before the switch, even for an index that uses one or none. A
  // missing argument counts as NaN.
  const double x = call->argc > 0 ? rt.toNumber(call->args[0]) : kNaN;
  const double y = call->argc > 1 ? rt.toNumber(call->args[1]) : kNaN;
  double r = kNaN;
  switch (call->index) {
    case 0: r = std::fabs(x); break;
    case 1:
      // With no argument the minimum is the neutral value +infinity. With a single argument y is
      // NaN, and so is the result.
      if (call->argc == 0) r = lmath::kInfinity;
      else if (std::isnan(x) || std::isnan(y)) r = kNaN;
      else r = x < y ? x : y;
      break;
    case 2:
      if (call->argc == 0) r = -lmath::kInfinity;
      else if (std::isnan(x) || std::isnan(y)) r = kNaN;
      else r = x > y ? x : y;
      break;
    case 3: r = std::sin(x); break;
    case 4: r = std::cos(x); break;
    // The first script argument is the y coordinate, as in std::atan2.
    case 5: r = std::atan2(x, y); break;
    case 6: r = std::tan(x); break;
    case 7: r = std::exp(x); break;
    case 8: r = std::log(x); break;
    case 9: r = std::sqrt(x); break;
    // Halves go up: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
    case 10: r = std::floor(x + 0.5); break;
    case 11: r = lmath::random01(); break;
    case 12: r = std::floor(x); break;
    case 13: r = std::ceil(x); break;
    case 14: r = std::atan(x); break;
    case 15: r = std::asin(x); break;
    case 16: r = std::acos(x); break;
    case 17: r = std::pow(x, y); break;
    // The two tests return their boolean word directly, past the number conversion below.
    case 18: call->result = legacyBooleanWord(std::isnan(x)); return;
    case 19: call->result = legacyBooleanWord(std::isfinite(x)); return;
    default: break;
  }
  call->result = rt.number(r);
}

}  // namespace qz::legacy
