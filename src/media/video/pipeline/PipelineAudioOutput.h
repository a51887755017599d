#pragma once
// The platform audio output of a pipeline's AudioOutput on this host: each
// "raw/url" buffer names a sound file (WAV, or MP3) that plays through the
// player's software mixer at the output's volume. consume only queues the
// path (the element's worker calls it); the file is read and its channel
// admitted on the player's thread (service), where the mixer takes channels.

#include <memory>
#include <string>
#include <vector>

#include "media/video/pipeline/MediaPipelineObjects.h"

namespace qz::media {

std::unique_ptr<MediaOutputPlatform> makePipelineAudioOutput(Player* player, const std::string& deviceName);

/// The names of the output ports of the current audio route, in order.
std::vector<std::string> pipelineAudioOutputPorts();

/// A WAV file's PCM as a sound block of the mixer (PCM little-endian, the
/// rate one of 5512, 11025, 22050, 44100 Hz): false for anything else.
bool wavSoundBlock(const std::vector<uint8_t>& file, SoundBlock& block);
/// A WAV file, else an MP3 file (after any ID3v2 tag), as the block the
/// output plays; false when the file is neither.
bool fileSoundBlock(const std::vector<uint8_t>& file, SoundBlock& block);

}  // namespace qz::media
