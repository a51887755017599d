#pragma once
// pryle.media:SoundTransform objects as the mixer's records and back: each
// value x 100, truncated toward zero, so values come back in hundredths.
// The sound classes (media/api/) read and make them.

#include "player/SoundTransformRecord.h"

namespace qz {
class MethodEnv;
class ScriptObject;
}  // namespace qz

namespace qz::display {

/// The record of a SoundTransform object (not null).
SoundTransformRecord soundTransformRecord(ScriptObject* transform);
/// A new SoundTransform holding the record's values.
ScriptObject* newSoundTransform(MethodEnv* env, const SoundTransformRecord& record);

}  // namespace qz::display
