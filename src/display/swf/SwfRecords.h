#pragma once
// Plain records that SWF parsing produces besides the renderer's geometry
// records: the sound-info record.

#include <cstdint>

#include "render/driver/Geometry.h"
#include "render/raster/ColorChannels.h"

namespace qz {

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
