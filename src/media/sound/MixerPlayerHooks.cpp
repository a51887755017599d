/*
 * Connects a player's frame loop to the one output device. The hooks look the device up with
 * existingAudioOutput, so a player that has played no sound never causes it to be made, and
 * without a device they do nothing or answer false or 0. A movie's sounds are started elsewhere;
 * these calls advance, suspend, stop and complete them.
 */
#include "media/sound/MixerPlayerHooks.h"

#include "media/sound/IosAudioOutput.h"
#include "player/PlayerHooks.h"

namespace qz::media {
namespace {

class MixerHooks final : public PlayerAudioHooks {
 public:
  void setCurrentTime(double ms) override { (void)ms; }
  // The output runs: a movie's stream sound that can pace it sets the frames due.
  bool isPacing() const override {
    IosAudioOutput* device = existingAudioOutput();
    return device && device->isOpen();
  }
  void advanceAndPresent(Player& player) override { (void)player; }
  void dispatchCompletions(Player& player) override {
    IosAudioOutput* device = existingAudioOutput();
    if (!device) return;
    // Waiting channels start first. Completions come last because soundCompleted may run script
    // that starts or stops sounds.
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
  void suspendPlayer(Player& player) override {
    if (IosAudioOutput* device = existingAudioOutput()) device->suspendFor(&player);
  }
  void resumePlayer(Player& player) override {
    if (IosAudioOutput* device = existingAudioOutput()) device->resumeFor(&player);
  }
  void stopSoundsOfOwner(Player&, const void* movie, const SecurityContext* context) override {
    if (IosAudioOutput* device = existingAudioOutput(); device && (movie || context)) device->stopByOwner(movie, context);
  }
  void dropContext(Player&, const SecurityContext* context) override {
    if (IosAudioOutput* device = existingAudioOutput(); device && context) device->dropContext(context);
  }
  void playerClosing(Player& player) override {
    IosAudioOutput* device = existingAudioOutput();
    if (!device) return;
    // The stop comes first: it can move channels that had already ended to the completion list,
    // which the discard then empties without calling soundCompleted.
    device->stopPlayer(&player);
    device->discardCompletions(&player);
  }
};

}  // namespace

PlayerAudioHooks& mixerPlayerHooks() {
  static MixerHooks hooks;
  // The static initializer makes the installation happen once, on the first call.
  static const bool installed = (installTimelineSounds(), true);
  (void)installed;
  return hooks;
}

}  // namespace qz::media
