#pragma once
// The frame loop's side of the process-wide mixer, for any player: waiting
// channels start when their data has come, the idle check runs, and the
// natural ends of the player's sounds reach their SoundChannel objects.

namespace qz {
class PlayerAudioHooks;
class SwfContent;
struct CharacterRecord;
struct SoundInfo;
}

namespace qz::media {

class MixerChannel;
class MixerChannelClient;
struct SoundBlock;

/// One object serves every player; it never makes the output device. The
/// first call also installs the timeline sounds' host (event sounds of SWF
/// timelines and buttons play through the mixer from then on).
PlayerAudioHooks& mixerPlayerHooks();

/// Makes the mixer the host of SWF timelines' event and stream sounds.
void installTimelineSounds();
/// Each frame: stream sounds read their timelines' blocks ahead of the mixer.
void serviceTimelineStreams();
/// Starts an event sound of `timeline` as its StartSound would and answers
/// its channel with a reference the caller releases (null: none plays).
/// `client`, when given, is told of its end.
MixerChannel* startTimelineEventSound(SwfContent& timeline, CharacterRecord& sound, const SoundInfo& info,
                                      MixerChannelClient* client = nullptr);
/// Starts `block`, whose data may still be arriving (a channel that runs
/// out waits for more), for `timeline` from `inPoint` (44.1 kHz units),
/// with `client` told of its end. Answers the channel with a reference the
/// caller releases (null: none plays).
MixerChannel* startTimelineArrivingSound(SwfContent& timeline, SoundBlock& block, int32_t inPoint,
                                         MixerChannelClient* client);

}  // namespace qz::media
