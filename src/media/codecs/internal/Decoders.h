#pragma once
// Makers of the decoder kinds, for the factory.

#include <memory>

#include "media/codecs/SoundDecompressor.h"

namespace qz::media::internal {

std::unique_ptr<SoundDecompressor> makePcmDecompressor();
std::unique_ptr<SoundDecompressor> makeAdpcmDecompressor();
std::unique_ptr<SoundDecompressor> makeG711Decompressor();
std::unique_ptr<SoundDecompressor> makeMp3Decompressor();
std::unique_ptr<SoundDecompressor> makeSpeexDecompressor();
std::unique_ptr<SoundDecompressor> makeNellymoserDecompressor();

}  // namespace qz::media::internal
