#pragma once
// Rewrites validated ZEKL programs around constructs some graphics drivers mistranslate. The caller picks the
// workaround bits from its table of driver quirks; each bit names one construct and its replacement. Rewritten
// programs may use the internal register types (17 constants of the translator, 18 scratch temporaries, 22 the
// address register) and are checked by the validator in relaxed mode after each pass.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu3d/ZeklSummary.h"

namespace qz::gpu3d {

/// Workaround bits.
enum ZeklWorkaround : uint64_t {
  kZeklSplitMatrices = 0x1,             ///< m33/m44/m43 as one dot product per row.
  kZeklExpandNormalize = 0x2,           ///< nrm as dp3, rsq, mul.
  kZeklDivide = 0x10,                   ///< div as rcp and mul.
  kZeklSaturate = 0x20,                 ///< sat as min and max against 0 and 1.
  kZeklNormalizeAliased = 0x40,         ///< nrm into its own source or a non-temporary through scratch.
  kZeklAddressRegister = 0x100,         ///< Indirect reads through the address register.
  kZeklSquareRoot = 0x200,              ///< sqt as rcp and rsq.
  kZeklNegate = 0x400,                  ///< neg as a subtraction from 0.
  kZeklTexturePartialMask = 0x1000,     ///< Texture reads into a partial mask through scratch.
  kZeklKill = 0x2000,                   ///< kil of a moved scratch value.
  kZeklTwoAttributes = 0x4000,          ///< Two attribute sources: the first moved to scratch.
  kZeklNonTemporaryResult = 0x8000,     ///< pow and crs into non-temporaries through scratch.
  kZeklSplitComponents = 0x10000,       ///< rcp, sqt, rsq, pow, log, exp one component at a time.
  kZeklNormalizePartial = 0x20000,      ///< nrm with a mask of 6 or less through scratch.
  kZeklTwoVaryings = 0x40000,           ///< Two varying sources: the first moved to scratch.
  kZeklTextureSwizzle = 0x80000,        ///< Swizzled texture coordinates moved to scratch.
  kZeklCrossSwizzle = 0x100000,         ///< Swizzled crs sources moved to scratch.
  kZeklIndirectFirst = 0x200000,        ///< An indirect first source moved to scratch.
  kZeklComputedOutput = 0x400000,       ///< Outputs written only by plain moves.
  kZeklPowAliased = 0x800000,           ///< pow into its second source through scratch.
  kZeklCrossAliased = 0x1000000,        ///< crs into one of its sources through scratch.
  kZeklMatrixAliased = 0x2000000,       ///< Matrix ops into their own sources through scratch.
  kZeklMatrixPartial = 0x4000000,       ///< Matrix ops with an incomplete mask split by row.
  kZeklCanonicalSwizzles = 0x8000000,   ///< Only the eight canonical swizzles.
  kZeklLuminance = 0x10000000,          ///< Format 1 textures: alpha forced to 1.
  kZeklTextureConstant = 0x20000000,    ///< Constant texture coordinates moved to scratch.
  kZeklLuminanceAlpha = 0x40000000,     ///< Format 2 textures read twice.
  kZeklEqualityTests = 0x80000000ull,   ///< seq and sne as two ordered comparisons.
  kZeklSmallFormats = 0x100000000ull,   ///< Formats 4 and 5: missing channels filled with 0.
  kZeklDepthWrite = 0x800000000ull,     ///< Depth written only from a scalar.
  kZeklTwoConstants = 0x1000000000ull,  ///< Two constant sources: the first moved to scratch.
};

/// `rewriteZeklProgram`: true on success. `result` is the rewritten program, or empty when nothing had to
/// change. `summary` is the input program's and is updated (conditional varyings cleared once initialised).
/// `scratch` is the first pass's scratch register number (0 for callers).
bool rewriteZeklProgram(const uint8_t* bytes, size_t length, uint64_t workarounds, std::vector<uint8_t>& result,
                        ZeklProgramSummary& summary, uint32_t scratch = 0);

/// The first canonical swizzle that agrees with `swizzle` on the components of `mask`, else `swizzle`.
uint8_t canonicalZeklSwizzle(uint8_t mask, uint8_t swizzle);

}  // namespace qz::gpu3d
