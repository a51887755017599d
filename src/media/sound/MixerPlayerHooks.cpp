#include "media/sound/MixerPlayerHooks.h"

#include "media/sound/IosAudioOutput.h"
#include "player/PlayerHooks.h"

namespace qz::media {
namespace {

class MixerHooks final : public PlayerAudioHooks {
 public:
  void setCurrentTime(double ms) override { (void)ms; }
  // FIXME: a streaming sound pacing its timeline.
  bool isPacing() const override { return false; }
  void advanceAndPresent(Player& player) override { (void)player; }
  void dispatchCompletions(Player& player) override {
    IosAudioOutput* device = existingAudioOutput();
    if (!device) return;
    device->startDeferred(&player);
    device->refreshOwnerTransforms();
    serviceTimelineStreams();
    device->idleCheck();
    device->dispatchCompletions(&player);
  }
  void stopSoundsOfPlayer(Player& player) override {
    if (IosAudioOutput* device = existingAudioOutput()) device->stopPlayer(&player);
  }
  int32_t activityCount(const Player& player) const override {
    IosAudioOutput* device = existingAudioOutput();
    return device ? device->activeChannels(&player) : 0;
  }
  void playerClosing(Player& player) override {
    IosAudioOutput* device = existingAudioOutput();
    if (!device) return;
    device->stopPlayer(&player);
    device->discardCompletions(&player);
  }
};

}  // namespace

PlayerAudioHooks& mixerPlayerHooks() {
  static MixerHooks hooks;
  static const bool installed = (installTimelineSounds(), true);
  (void)installed;
  return hooks;
}

}  // namespace qz::media
