// Event sounds of SWF timelines (StartSound, StartSound2, button
// transitions) as mixer channels without a script client: each character's
// block is made once from its definition and lives as long as the
// character, whose release stops the channels still playing it.

#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_map>

#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/swf/SwfRecords.h"
#include "display/swf/TimelineSounds.h"
#include "media/codecs/SoundDefinition.h"
#include "media/codecs/SoundDuration.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "player/Player.h"

namespace qz::media {

namespace {

SoundBlock* characterBlock(CharacterRecord& sound) {
  if (sound.definition.soundBlock) return static_cast<SoundBlock*>(sound.definition.soundBlock.get());
  SoundBlock b;
  if (sound.bodyLength == 0x7FFFFFFF ||
      !soundBlockFromDefinition(static_cast<const uint8_t*>(sound.body), sound.bodyLength, b)) {
    return nullptr;
  }
  applySoundDataDuration(b);
  sound.definition.soundBlock = std::shared_ptr<void>(new SoundBlock(b), [](void* p) {
    auto* block = static_cast<SoundBlock*>(p);
    if (IosAudioOutput* out = existingAudioOutput()) out->stopBlock(block);
    delete block;
  });
  return static_cast<SoundBlock*>(sound.definition.soundBlock.get());
}

// The nested transform of one timeline, as the mixer's per-frame refresh reads it.
class TimelineOwner final : public SoundOwnerTransform {
 public:
  explicit TimelineOwner(const SwfContent* timeline) : timeline_(timeline) {}
  SoundTransformRecord nestedTransform() const override { return nestedSoundTransform(*timeline_); }

 private:
  const SwfContent* timeline_;
};

class MixerTimelineSounds final : public TimelineSoundHost {
 public:
  void timelineClosed(SwfContent& timeline) override {
    auto it = owners_.find(&timeline);
    if (it == owners_.end()) return;
    if (IosAudioOutput* out = existingAudioOutput()) {
      const SwfContent* movie = timeline.movie();
      out->detachMovie(&timeline, movie == &timeline ? nullptr : movie);
    }
    owners_.erase(it);
  }

  void startEventSound(SwfContent& timeline, CharacterRecord& sound, const SoundInfo& info) override {
    SoundBlock* block = characterBlock(sound);
    IosAudioOutput* out = block ? processAudioOutput() : nullptr;
    if (!out) return;
    Player* player = timeline.player();
    auto* ch = new MixerChannel(player, nullptr);
    ch->retain();
    ch->block = block;
    ch->flags = info.syncFlags & (MixerChannel::kNoMultiple | MixerChannel::kStopBlock);
    ch->loops = info.loopCount;
    ch->inPoint = int32_t(std::min<uint32_t>(info.inPoint, INT32_MAX));
    ch->outPoint = info.outPoint ? int32_t(std::min<uint32_t>(info.outPoint, INT32_MAX)) : INT32_MAX;
    ch->envelope.count = std::min<int32_t>(info.envelopeCount, 8);
    for (int32_t i = 0; i < ch->envelope.count; ++i) {
      ch->envelope.points[i].position = info.envelope[i].position44;
      ch->envelope.points[i].left = info.envelope[i].leftLevel;
      ch->envelope.points[i].right = info.envelope[i].rightLevel;
    }
    ch->globalTransform = player ? &player->globalSoundTransform() : nullptr;
    std::unique_ptr<TimelineOwner>& owner = owners_[&timeline];
    if (!owner) owner = std::make_unique<TimelineOwner>(&timeline);
    ch->ownerMovie = &timeline;
    ch->owner = owner.get();
    ch->ownerTransform = owner->nestedTransform();
    out->addChannel(ch, player ? player->effectiveSwfVersion() : timeline.swfVersion());
    ch->release();
  }

 private:
  /// One per timeline that started a sound, until it goes (main thread).
  std::unordered_map<const SwfContent*, std::unique_ptr<TimelineOwner>> owners_;
};

}  // namespace

void installTimelineSounds() {
  static MixerTimelineSounds sounds;
  setTimelineSoundHost(&sounds);
}

}  // namespace qz::media
