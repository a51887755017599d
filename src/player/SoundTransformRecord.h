#pragma once
// A sound transform as the mixer applies it: volume and the four channel
// gains in whole percent. The left output is leftToLeft x L + rightToLeft x R,
// the right output leftToRight x L + rightToRight x R, both scaled by volume.

#include <cstdint>

namespace qz {

struct SoundTransformRecord {
  int32_t volume = 100;
  int32_t leftToLeft = 100;
  int32_t rightToLeft = 0;
  int32_t leftToRight = 0;
  int32_t rightToRight = 100;
  bool operator==(const SoundTransformRecord&) const = default;
};

}  // namespace qz
