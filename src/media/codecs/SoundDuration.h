#pragma once
// The duration of a sound character's data in frames of its own rate, as
// the data is set on the character (formats 0 to 6), and the sample count
// it then declares.

#include "media/codecs/SoundBlock.h"

namespace qz::media {

/// Frames of the block's data: raw PCM length / bytes per frame; ADPCM
/// length x 8 / (2 + its code size bits) / channels; MP3 the frames found,
/// each counted at the block's rate; Nellymoser 4 per byte. 0 for others.
double soundDataDuration(const SoundBlock& block);

/// Sets the block's duration and lowers its sample count to it (rounded to
/// the nearest frame) when the data holds fewer frames than declared.
void applySoundDataDuration(SoundBlock& block);

}  // namespace qz::media
