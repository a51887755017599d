#pragma once
// The sound layer's side of SWF timeline sounds: event sounds started by
// StartSound, StartSound2 and button transitions. The sound subsystem
// installs the host; without one, timelines are silent.

#include <cstdint>

#include "player/SoundTransformRecord.h"

namespace qz {

class SwfContent;
class StreamSoundPacing;
struct CharacterRecord;
struct SoundInfo;

class TimelineSoundHost {
 public:
  /// Starts sound character `sound` (kind 5) of `timeline`'s movie with the
  /// SOUNDINFO `info` (its sync flags may stop the sound's channels instead).
  virtual void startEventSound(SwfContent& timeline, CharacterRecord& sound, const SoundInfo& info) = 0;
  /// `timeline` goes: the sounds it started play on, owned by its movie;
  /// its stream sound stops.
  virtual void timelineClosed(SwfContent& timeline) = 0;
  /// SoundStreamHead or SoundStreamHead2 of `timeline`: the body after the
  /// tag header.
  virtual void soundStreamHead(SwfContent& timeline, const uint8_t* body, int32_t length) = 0;
  /// A SoundStreamBlock met while `timeline` plays (not seeking) whose tag
  /// starts at `tagStart` of its buffer: starts the timeline's stream
  /// channel unless one plays; from then on the channel reads on itself.
  virtual void soundStreamBlock(SwfContent& timeline, int32_t tagStart) = 0;
  /// `timeline` stops, goes to another frame or reaches its end: its stream
  /// channel stops (the next block met while it plays starts a new one).
  virtual void stopStreamSound(SwfContent& timeline) { (void)timeline; }
  /// The stream sound of `timeline` as the frame loop's pacing reads it
  /// (null while it has none). Main thread.
  virtual StreamSoundPacing* streamPacing(SwfContent& timeline) {
    (void)timeline;
    return nullptr;
  }

 protected:
  ~TimelineSoundHost() = default;
};

/// Null until the sound subsystem installs one.
TimelineSoundHost* timelineSoundHost();
void setTimelineSoundHost(TimelineSoundHost* host);

/// The sound transforms of `timeline`'s node and its parents out to (not
/// including) its movie's root, the innermost applied first; the identity
/// for a timeline without sound states. Main thread.
SoundTransformRecord nestedSoundTransform(const SwfContent& timeline);

/// The DefineButtonSound slot of button transition `t` (0, 1, 2, 3, 6, 7, 8
/// select 1, 0, 2, 3, 0, 1, 0), -1 for transitions without a sound.
int32_t buttonSoundSlot(int32_t t);

/// Reads slot `slot` of a DefineButtonSound body (each slot a sound id and,
/// when non-zero, a SOUNDINFO): the id (0: none) and its SOUNDINFO. False
/// when the body is malformed.
bool readButtonSound(const uint8_t* body, int32_t length, int32_t slot, uint16_t& id, SoundInfo& info);

}  // namespace qz
