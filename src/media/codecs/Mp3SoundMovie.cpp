#include "media/codecs/Mp3SoundMovie.h"

#include <utility>

#include "media/codecs/Mp3FrameHeader.h"
#include "net/loading/WrappedContent.h"

namespace qz {

namespace {

// A valid frame header at `at` whose frame ends at the end of the data or
// is followed by another valid header.
bool frameStartsAt(const uint8_t* data, size_t length, size_t at, media::Mp3FrameInfo& info) {
  if (at + 4 > length || data[at] != 0xFF || !media::parseMp3FrameHeader(data + at, info)) return false;
  size_t end = at + size_t(info.frameBits / 8);
  if (end == length) return true;
  media::Mp3FrameInfo next;
  return end + 4 <= length && media::parseMp3FrameHeader(data + end, next);
}

}  // namespace

bool isMp3Stream(const uint8_t* bytes, size_t length) {
  if (length < 4 || (bytes[0] == 'R' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == 'F')) return false;
  media::Mp3FrameInfo info;
  for (size_t at = 0; at + 4 <= length; ++at)
    if (frameStartsAt(bytes, length, at, info)) return true;
  return false;
}

std::vector<uint8_t> wrapMp3Sound(const uint8_t* data, size_t length, uint8_t version) {
  // 1. The first frame, then the frames that follow it while their headers hold.
  size_t first = length;
  media::Mp3FrameInfo info;
  for (size_t at = 0; at + 4 <= length; ++at) {
    if (frameStartsAt(data, length, at, info)) {
      first = at;
      break;
    }
  }
  uint32_t samples = 0;
  if (first < length) {
    const int32_t rate = info.sampleRate;
    int64_t frameSamples = 0;
    size_t at = first;
    media::Mp3FrameInfo frame;
    while (length - at > 3 && media::parseMp3FrameHeader(data + at, frame)) {
      frameSamples += frame.samplesPerFrame;
      at += size_t(frame.frameBits / 8);
      if (frame.frameBits <= 0 || at > length) break;
    }
    samples = uint32_t(double(frameSamples) * 44100.0 / double(rate) + 0.5);
  } else {
    first = 0;
  }
  // 2. A one-pixel stage at 12 frames per second, one frame.
  SwfTagWriter w;
  w.writeBytes(reinterpret_cast<const uint8_t*>("FWS"), 3);
  w.writeByte(version);
  w.writeU32(0);
  w.writeRect(0, 20, 0, 20);
  w.writeU16(0x0C00);
  w.writeU16(1);
  // 3. The sound: MP3, 44 kHz, 16-bit, stereo; its samples; no seek.
  w.beginTag(SwfTagWriter::kLoadedMp3Sound, true);
  w.writeU16(1);
  w.writeBits(2, 4);
  w.writeBits(3, 2);
  w.writeBits(1, 1);
  w.writeBits(1, 1);
  w.writeU32(samples);
  w.writeU16(0);
  w.writeBytes(data + first, length - first);
  w.endTag();
  w.patchU32(4, uint32_t(w.bytes().size()));
  return std::move(w.bytes());
}

}  // namespace qz
