#pragma once
// The host's microphones: the WAV file of --microphone as the one
// microphone, heard at the pace of the host's clock.

#include <functional>
#include <memory>
#include <string>

#include "media/microphone/MicrophoneSource.h"

namespace qz::host {

/// The microphone of `path`, or null with `error` set to what is wrong
/// with the file. `paced`: whether the clock is virtual when a capture
/// starts.
std::unique_ptr<media::MicrophoneEnumerator> makeFileMicrophone(const std::string& path, std::function<bool()> paced,
                                                                std::string& error);

}  // namespace qz::host
