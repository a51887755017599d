/*
 * Reads the whole WAV file up front, so a bad file is reported here through `error` and not when a
 * capture starts, then hands the audio to a file-backed enumerator.
 */
#include "host/ios/MicrophoneHost.h"

#include "media/microphone/FileMicrophone.h"
#include "media/microphone/WavFile.h"

namespace qz::host {

std::unique_ptr<media::MicrophoneEnumerator> makeFileMicrophone(const std::string& path, std::function<bool()> paced,
                                                                std::string& error) {
  auto audio = std::make_shared<media::WavAudio>();
  media::WavError e = media::readWavFile(path, *audio);
  if (e != media::WavError::kNone) {
    error = media::wavErrorText(e);
    return nullptr;
  }
  // The microphone is named after the last path component: "/tmp/voice.wav" gives "voice.wav".
  const size_t slash = path.find_last_of('/');
  return std::make_unique<media::FileMicrophoneEnumerator>(slash == std::string::npos ? path : path.substr(slash + 1),
                                                           std::move(audio), std::move(paced));
}

}  // namespace qz::host
