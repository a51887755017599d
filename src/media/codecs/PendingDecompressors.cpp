// Decoder kinds still to come: the factory answers none for their codes.

#include "media/codecs/internal/Decoders.h"

namespace qz::media::internal {

// FIXME: G.711 (codes 7 and 8) and MP3 through libmad (code 2).
std::unique_ptr<SoundDecompressor> makeG711Decompressor() { return nullptr; }
std::unique_ptr<SoundDecompressor> makeMp3Decompressor() { return nullptr; }

}  // namespace qz::media::internal
