#pragma once
// The audio tags of an FLV file (as ffmpeg writes them) as a stream hands
// them to its stream decoder.

#include <cstdint>
#include <vector>

#include "media/codecs/StreamAudioDecoder.h"

namespace qz::media::fixtures {

inline std::vector<StreamAudioTag> flvAudio(const std::vector<uint8_t>& flv) {
  std::vector<StreamAudioTag> tags;
  if (flv.size() < 13) return tags;
  size_t at = 13;
  while (at + 11 <= flv.size()) {
    uint8_t type = flv[at];
    size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
    uint32_t ts = uint32_t(flv[at + 7]) << 24 | uint32_t(flv[at + 4]) << 16 | uint32_t(flv[at + 5]) << 8 | flv[at + 6];
    if (at + 11 + size > flv.size()) break;
    if (type == 8 && size > 0) {
      StreamAudioTag t;
      t.timestamp = ts;
      t.payload.assign(flv.begin() + long(at + 11), flv.begin() + long(at + 11 + size));
      tags.push_back(std::move(t));
    }
    at += 11 + size + 4;
  }
  return tags;
}

}  // namespace qz::media::fixtures
