#pragma once
// Test support: video a SWF timeline carries. DefineVideoStream and
// VideoFrame tags, a video placed and moved to the frame's ratio on each
// frame, and the video tags of an FLV file read straight from its bytes (a
// VideoFrame tag carries an FLV video tag's payload without its first byte,
// the frame type and codec).

#include <cstdint>
#include <vector>

#include "swf/SwfWriter.h"

namespace qz::test {

struct FlvVideoTag {
  uint8_t frameByte = 0;         ///< Frame type (high nibble, 1 key) and codec.
  std::vector<uint8_t> payload;  ///< After the frame byte.
  bool key() const { return (frameByte >> 4) == 1; }
};

/// The video tags of an FLV file, in order; empty for another file.
inline std::vector<FlvVideoTag> flvVideoTags(const std::vector<uint8_t>& file) {
  std::vector<FlvVideoTag> out;
  if (file.size() < 13 || file[0] != 'F' || file[1] != 'L' || file[2] != 'V') return out;
  size_t at = (size_t(file[5]) << 24 | size_t(file[6]) << 16 | size_t(file[7]) << 8 | file[8]) + 4;
  while (at + 11 <= file.size()) {
    const uint8_t type = file[at];
    const size_t size = size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
    if (at + 11 + size > file.size()) break;
    if ((type & 0x1F) == 9 && size >= 1) {
      FlvVideoTag t;
      t.frameByte = file[at + 11];
      t.payload.assign(file.begin() + ptrdiff_t(at + 12), file.begin() + ptrdiff_t(at + 11 + size));
      out.push_back(std::move(t));
    }
    at += 11 + size + 4;
  }
  return out;
}

inline void defineVideoStream(swf::TagStream& tags, uint16_t id, uint16_t frames, uint16_t width, uint16_t height,
                              uint8_t flags, uint8_t codec) {
  swf::ByteWriter w;
  w.u16(id);
  w.u16(frames);
  w.u16(width);
  w.u16(height);
  w.u8(flags);
  w.u8(codec);
  tags.tag(60, w.data());
}

inline void videoFrame(swf::TagStream& tags, uint16_t id, uint16_t frame, const std::vector<uint8_t>& data) {
  swf::ByteWriter w;
  w.u16(id);
  w.u16(frame);
  w.bytes(data);
  tags.tag(61, w.data(), true);
}

/// A video stream `id` of `payloads`, one a frame: frame k gives its
/// VideoFrame and places (k = 0) or moves the video at `depth` to ratio k.
inline void timelineVideo(swf::TagStream& tags, uint16_t id, const std::vector<std::vector<uint8_t>>& payloads,
                          uint16_t width, uint16_t height, uint8_t flags, uint8_t codec, const swf::Matrix& at,
                          uint16_t depth = 1) {
  defineVideoStream(tags, id, uint16_t(payloads.size()), width, height, flags, codec);
  for (size_t k = 0; k < payloads.size(); ++k) {
    videoFrame(tags, id, uint16_t(k), payloads[k]);
    swf::Place p;
    p.depth = depth;
    p.ratio = uint16_t(k);
    if (k == 0) {
      p.characterId = id;
      p.matrix = at;
    } else {
      p.move = true;
    }
    tags.placeObject2(p);
    tags.showFrame();
  }
}

}  // namespace qz::test
