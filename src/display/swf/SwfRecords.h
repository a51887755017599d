#pragma once
// Plain records that SWF parsing produces: matrices, colour transforms,
// colours as channels, and the sound-info record.
// NOTE: FixedMatrix and ColorTransformRecord are the renderer's types; they
// live here until the rendering subsystem exists, which then owns them.

#include <bit>
#include <cstdint>

#include "memory/base/ScreenRecord.h"  // SRECT

namespace qz {

/// Twips rectangle with every edge 0x7FFFFFF: empty under every operation.
constexpr int32_t kEmptyRectEdge = 0x7FFFFFF;
inline SRECT emptyRect() { return SRECT{kEmptyRectEdge, kEmptyRectEdge, kEmptyRectEdge, kEmptyRectEdge}; }

/// How a FixedMatrix's a, b, c, d are stored.
enum class MatrixMode : uint8_t { Fixed16 = 0, Float = 1 };

/// 2D affine matrix: (x, y) -> (a x + c y + tx, b x + d y + ty). Scale and
/// skew in 16.16 (mode Fixed16) or as the bits of floats (mode Float),
/// translation in twips.
struct FixedMatrix {
  int32_t a = 0x10000;
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0x10000;
  int32_t tx = 0;
  int32_t ty = 0;
  MatrixMode mode = MatrixMode::Fixed16;

  /// The float elements of a Float-mode matrix.
  float floatA() const { return std::bit_cast<float>(a); }
  float floatB() const { return std::bit_cast<float>(b); }
  float floatC() const { return std::bit_cast<float>(c); }
  float floatD() const { return std::bit_cast<float>(d); }

  friend bool operator==(const FixedMatrix&, const FixedMatrix&) = default;
};

/// Colour transform: flags bit 0 multipliers present, bit 1 offsets present;
/// multipliers 8.8 (256 = 1), offsets in channel units.
struct ColorTransformRecord {
  int32_t flags = 0;
  int16_t alphaMultiplier = 256;
  int16_t alphaOffset = 0;
  int16_t redMultiplier = 256;
  int16_t redOffset = 0;
  int16_t greenMultiplier = 256;
  int16_t greenOffset = 0;
  int16_t blueMultiplier = 256;
  int16_t blueOffset = 0;

  friend bool operator==(const ColorTransformRecord&, const ColorTransformRecord&) = default;
};

/// A colour as four 16-bit channels, each 0-255.
struct ColorChannels {
  uint16_t blue = 0;
  uint16_t green = 0;
  uint16_t red = 0;
  uint16_t alpha = 0;
};

/// One envelope point of a SOUNDINFO record.
struct SoundEnvelopePoint {
  uint32_t position44 = 0;  ///< In 44 kHz samples.
  uint16_t leftLevel = 0;
  uint16_t rightLevel = 0;
};

/// A parsed SOUNDINFO. Holds the first eight envelope points; users take at
/// most eight whatever envelopeCount says.
struct SoundInfo {
  uint8_t envelopeCount = 0;  ///< As read.
  SoundEnvelopePoint envelope[8];
  uint8_t syncFlags = 0;  ///< Bit 1 SyncStop, bit 0 SyncNoMultiple.
  uint16_t loopCount = 0;
  uint32_t inPoint = 0;
  uint32_t outPoint = 0;
};

}  // namespace qz
