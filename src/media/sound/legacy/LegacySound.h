#pragma once
// The older script layer's Sound class (native class 500): the volume and
// left/right mix of a target clip's sounds (or of the player's), library
// sounds attached and started through the mixer, MP3 files loaded from
// URLs (a streaming load plays as the file arrives), their ID3 texts, and
// "onSoundComplete" at the end of each sound the object started.

#include <cstdint>

namespace qz::legacy {
struct LegacyNativeCall;
}

namespace qz::media {

constexpr int32_t kLegacySoundClassId = 500;
constexpr uint8_t kLegacySoundKind = 9;

void legacySoundDispatch(legacy::LegacyNativeCall* call);
/// Registers the dispatcher, once.
void ensureLegacySoundNatives();

}  // namespace qz::media
