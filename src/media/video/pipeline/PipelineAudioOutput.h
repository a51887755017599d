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

/// A WAV file's PCM (8 or 16 bits, mono or stereo) as a sound block of the
/// mixer; a rate the mixer lacks (5512, 11025, 22050 and 44100 Hz it has) is
/// resampled to 44.1 kHz stereo, which then replaces the file's bytes. False
/// for anything else.
bool wavSoundBlock(std::vector<uint8_t>& file, SoundBlock& block);
/// A RIFF file as WAV, any other as MP3 (after any ID3v2 tag): the block the
/// output plays, over `file`; false when it is neither.
bool fileSoundBlock(std::vector<uint8_t>& file, SoundBlock& block);

}  // namespace qz::media
