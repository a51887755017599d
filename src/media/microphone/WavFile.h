#pragma once
// The WAV reader of the headless microphone: a RIFF WAVE file's samples as
// 16-bit mono at the file's own rate. Integer PCM of 8 to 32 bits, 32-bit
// float and G.711 A-law or mu-law, plain or in the extensible format; more
// channels are averaged. A data chunk cut short (a recorder that wrote its
// sizes last, or never) gives what is there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::media {

enum class WavError : int32_t {
  kNone = 0,
  kNotRiff,          ///< No "RIFF" ... "WAVE" header.
  kNoFormat,         ///< No "fmt " chunk before the data.
  kBadFormat,        ///< A format chunk too short or with impossible fields.
  kUnsupported,      ///< An encoding other than PCM, float or G.711.
  kNoData,           ///< No "data" chunk.
  kTooLong,          ///< More samples than the reader takes.
  kUnreadable,       ///< The file could not be opened or read.
};

/// A sentence for the error (never null).
const char* wavErrorText(WavError error);

struct WavAudio {
  uint32_t rate = 0;
  uint32_t channels = 0;        ///< Of the file; `samples` is mono.
  std::vector<int16_t> samples;
};

/// At most this many frames are read (an hour at 48 kHz).
inline constexpr size_t kWavMaxFrames = size_t(48000) * 3600;

WavError readWav(const uint8_t* data, size_t size, WavAudio& out);
WavError readWavFile(const std::string& path, WavAudio& out);

}  // namespace qz::media
