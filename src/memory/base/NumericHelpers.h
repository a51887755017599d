#pragma once
// Small numeric routines of the player layer: fixed-point trigonometry on
// angles in degrees, the special double values, tolerant modulo and
// rounding, the integer noise hash with its pseudo-random generator.
// Everything here is pure except nextRandom, which advances the state it is
// given.
#include <cstdint>

namespace qz {

/// Sine of `angle` (degrees with `fractionBits` fraction bits, at most 20)
/// with `resultBits` fraction bits (at most 30). Out-of-range bit counts
/// answer 0.
int32_t fixedSin(int32_t angle, int fractionBits, int resultBits);
/// Cosine; same units as fixedSin.
int32_t fixedCos(int32_t angle, int fractionBits, int resultBits);
/// Angle of the vector (x, y) in degrees with `resultBits` fraction bits,
/// in -180..180. The ratio y/x is formed with `fractionBits` fraction bits
/// (at most 20); `resultBits` at most 24.
int32_t fixedAtan2(int32_t y, int32_t x, int fractionBits, int resultBits);

/// The NaN whose bits are 0x7FFFFFFFFFFFFFFF.
double makeNaN();
/// Positive infinity.
double makeInfinity();
/// 1 for +infinity, -1 for -infinity, 0 otherwise (NaN included).
int playerInfinitySign(double x);
/// True when the bits without the sign exceed those of infinity.
bool playerIsNaN(double x);
/// IEEE equality: NaN equals nothing, +0 equals -0.
bool playerNumbersEqual(double a, double b);
/// fmod(a, b), NaN for a zero divisor.
double safeFmod(double a, double b);
/// ceil for negative values, floor otherwise.
double truncTowardZero(double x);
/// floor(x + 0.5).
double roundHalfUp(double x);

/// 32-bit integer hash behind the pseudo-random generator.
int32_t integerNoise(int32_t x);

/// State of the pseudo-random generator; one per player. A zero state is
/// seeded from the millisecond clock on the next draw.
struct RandomState {
  uint32_t state = 0;
  uint32_t taps = 0;
  uint32_t limit = 0;
};
/// Next value in 0..2^31-1; advances `state`.
int32_t nextRandom(RandomState& state);

/// Smallest power of two that is at least n, and at least 2. Answers 0 when
/// no 32-bit power of two is large enough (n above 2^31).
uint32_t nextPowerOfTwo(uint32_t n);

}  // namespace qz
