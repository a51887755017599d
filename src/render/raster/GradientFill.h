#pragma once
// Gradient fills: preparing a fill's ramp and inverse mapping, and the
// colour at a device pixel for linear, radial and focal gradients with pad,
// reflect and repeat spreads.

#include <cstdint>

#include "render/raster/FillStyle.h"

namespace qz {

/// Builds the fill's ramp from its records and the mapping from device
/// pixels back to the gradient square. `toPixels` (a, b, c, d, tx, ty) maps
/// gradient twips to device pixels. False (and nothing prepared) when the
/// mapping is singular or not finite.
bool prepareGradientFill(FillStyle& fill, const double toPixels[6]);

/// Expanded premultiplied colour of a prepared gradient at device pixel (x, y).
uint64_t sampleGradient(const FillStyle& fill, int32_t x, int32_t y);
/// What sampleGradient gives for each pixel x0 .. x1 - 1 of row y, into out.
void sampleGradientRow(const FillStyle& fill, int32_t x0, int32_t x1, int32_t y, uint64_t* out);

/// A gradient position past 0..1 brought back by the spread bits of
/// `mode` (4 reflect, 8 repeat, otherwise pad).
double spreadPosition(uint8_t mode, double t);

/// A ramp index after the spread: reflect (4), repeat (8) or pad.
int32_t spreadIndex(uint8_t mode, int32_t index);

}  // namespace qz
