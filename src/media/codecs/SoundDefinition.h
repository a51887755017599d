#pragma once
// A DefineSound body after the character id (format byte, sample count, MP3
// seek samples, data) as a block over its bytes.

#include <cstdint>

#include "media/codecs/SoundBlock.h"

namespace qz::media {

/// The block of `body` (not copied: the block points into it); the format
/// word is the tag's format byte. False when the body is too short for its
/// fields.
bool soundBlockFromDefinition(const uint8_t* body, int32_t length, SoundBlock& block);

}  // namespace qz::media
