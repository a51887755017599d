#pragma once
// The stream message is the chunk stream's unit and is defined with it on the
// network floor; the media stages include it from here and add the video
// codec ids they dispatch on.

#include <cstdint>

#include "net/rtmp/RtmpMessage.h"

namespace qz::media {

/// Video codec ids of the first payload byte's low nibble.
enum class VideoCodecId : int32_t {
  kSorensonH263 = 2,
  kScreenVideo = 3,
  kVp6 = 4,
  kVp6Alpha = 5,
  kScreenVideo2 = 6,
  kAvc = 7,
};

/// The order in which a decoder is looked for a codec id.
inline constexpr int32_t kVideoDecoderSearchOrder[6] = {7, 4, 5, 2, 3, 6};

}  // namespace qz::media
