#pragma once
// Pixels from a seed: noise, Perlin noise (the SVG turbulence reference
// with four gradient tables) and the dissolve along a maximal-length shift
// register. All deterministic: the same seed and arguments give the same
// pixels everywhere.

#include <cstdint>
#include <vector>

#include "render/bitmap/BitmapOps.h"

namespace qz::bitmap {

BitmapStatus noise(BitmapDataCore* core, int32_t randomSeed, uint32_t low, uint32_t high, uint32_t channelOptions,
                   bool grayScale);

/// `offsets`: per octave, the Points of the script's array (missing or
/// non-Point elements are absent: empty optional-like entries count 0).
struct OctaveOffset {
  double x = 0, y = 0;
};
BitmapStatus perlinNoise(BitmapDataCore* core, double baseX, double baseY, uint32_t numOctaves, int32_t randomSeed,
                         bool stitch, bool fractalNoise, uint32_t channelOptions, bool grayScale,
                         const std::vector<OctaveOffset>* offsets);

/// `next` gets the seed that continues the dissolve.
BitmapStatus pixelDissolve(BitmapDataCore* dest, BitmapDataCore* source, const ScriptRect* sourceRect,
                           const ScriptPoint* destPoint, int32_t randomSeed, int32_t numPixels, uint32_t fillColor,
                           int32_t swfVersion, int32_t* next);

/// The Galois feedback masks by total bit count (0 and 1 have none).
uint32_t dissolveMask(int bits);

}  // namespace qz::bitmap
