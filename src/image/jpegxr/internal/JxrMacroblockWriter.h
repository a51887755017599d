#pragma once
// The JPEG XR encoder's macroblock coders: the DC, lowpass, coded block
// pattern and highpass bands of one macroblock of a plane, written with the
// same codes and the same adaptive state moves as the decoder reads them.

#include <cstdint>

#include "image/jpegxr/internal/JxrEncoder.h"

namespace qz {

class JxrBitWriter;
class JxrImage;
struct JxrAdaptiveState;
struct JxrCodedMacroblock;
struct JxrRunLevel;

/// The macroblock writer `jxrEncode` uses (a JxrMacroblockWriter): the bands
/// of `macroblock` that belong to `band`, at image macroblock (column, row).
int32_t jxrWriteMacroblock(JxrImage& plane, JxrBitWriter& writer, JxrBitWriter* flexbits,
                           const JxrCodedMacroblock& macroblock, JxrPacketBand band, uint32_t column, uint32_t row);

/// One component's 16-bit coded block pattern (difference): the non-empty
/// 2x2 groups, then each group's blocks.
int32_t jxrWritePatternCode(JxrBitWriter& writer, JxrAdaptiveState& state, uint32_t pattern);
/// ABS_LEVEL of a level of at least 2 with the table of record `record`.
/// 0, or -5 for a level beyond the longest escape.
int32_t writeAbsLevel(JxrBitWriter& writer, JxrAdaptiveState& state, int record, uint32_t level);
/// RUN of 1 to `maxRun` zeros.
int32_t writeRun(JxrBitWriter& writer, int32_t run, int32_t maxRun);
/// The run-level pairs of one block of `positions` places (15 for a block,
/// 14 or 6 for interleaved subsampled chroma) in band `band` (lowpass or
/// highpass), class `chroma`.
int32_t writeRunLevels(JxrBitWriter& writer, JxrAdaptiveState& state, int band, int chroma,
                       const JxrRunLevel* pairs, int32_t count, int32_t positions);

}  // namespace qz
