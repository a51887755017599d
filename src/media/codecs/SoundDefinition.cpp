#include "media/codecs/SoundDefinition.h"

namespace qz::media {

bool soundBlockFromDefinition(const uint8_t* body, int32_t length, SoundBlock& block) {
  if (!body || length < 5) return false;
  block = SoundBlock{};
  // The tag's format, rate, size and type bits are the format word's low byte.
  block.format = body[0];
  block.sampleCount = uint32_t(body[1]) | uint32_t(body[2]) << 8 | uint32_t(body[3]) << 16 | uint32_t(body[4]) << 24;
  block.data = body + 5;
  block.length = length - 5;
  if (format::code(block.format) == format::kMp3) {
    if (block.length < 2) return false;
    block.seekSamples = uint16_t(body[5] | body[6] << 8);
    block.data += 2;
    block.length -= 2;
  }
  block.complete = 1;
  return true;
}

}  // namespace qz::media
