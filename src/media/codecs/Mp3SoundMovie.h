#pragma once
// A whole MP3 file loaded as a movie: recognised by its frames, carried in a
// small SWF that the loaders read like any downloaded movie.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

/// Whether `bytes` are MPEG audio: not "RIFF", and an FF byte starts a
/// valid frame header whose frame ends at the end of the data or is
/// followed by a second valid header.
bool isMp3Stream(const uint8_t* bytes, size_t length);

/// The movie of a whole MP3 file: a one-pixel stage at 12 frames per second
/// whose one tag defines the sound from the first MPEG audio frame on, with
/// its length in 44.1 kHz samples (0, and the whole data, when no frame is
/// found). `version` is the movie's.
std::vector<uint8_t> wrapMp3Sound(const uint8_t* data, size_t length, uint8_t version);

}  // namespace qz
