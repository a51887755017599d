#pragma once
// The MPEG audio frame header (MPEG-1, 2 and 2.5, Layers I to III), as the
// MP3 decoder, the loaders and the Sound objects' durations read it.

#include <cstdint>

namespace qz::media {

struct Mp3FrameInfo {
  int32_t frameBits = 0;        ///< Frame length in bits (bytes x 8).
  int32_t samplesPerFrame = 0;  ///< 384, 576 or 1152.
  int32_t version = 0;          ///< 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5.
  int32_t rateIndex = 0;
  int32_t sampleRate = 0;
  int32_t channelCount = 0;
  float durationMs = 0;
};

/// Reads exactly four bytes: 1 with `info` filled for a usable header, 0
/// (and `info` all zero) otherwise. Free-format frames are not usable.
int parseMp3FrameHeader(const uint8_t* bytes, Mp3FrameInfo& info);

/// An encoder's info frame ("Xing", "Info" or "VBRI"): a silent frame at a
/// file's start that describes the file instead of carrying sound.
struct Mp3InfoFrame {
  int32_t bytes = 0;           ///< The frame's length; 0: no info frame (the frame is sound).
  int64_t frames = 0;          ///< The sound frames after it; 0: not given.
  bool gapless = false;        ///< An encoder's tag names the delay and padding below.
  int32_t encoderDelay = 0;    ///< Samples the encoder put before the sound.
  int32_t encoderPadding = 0;  ///< Samples it put after the sound.
};

/// Reads the whole frame at `data` (`length` bytes available from there)
/// as an info frame. A frame cut short, or one that names neither the
/// frame count nor the byte count, is sound.
Mp3InfoFrame readMp3InfoFrame(const uint8_t* data, int64_t length);

/// The decoders' own delay: the samples that come out before the first one
/// an encoder fed in, added to an info frame's encoder delay.
constexpr int32_t kMp3DecoderDelay = 529;

/// Walks `data` frame by frame (one byte on where no header is found) and
/// answers the frames and the samples found; `rate` and `channels` are the
/// first frame's. Stops at a frame whose rate differs from the first. A
/// leading info frame is not counted.
struct Mp3Scan {
  int32_t frames = 0;
  int64_t samples = 0;
  int32_t rate = 0;
  int32_t channels = 0;
};
Mp3Scan scanMp3Frames(const uint8_t* data, int64_t length);

}  // namespace qz::media
