// What the older layer's display natives ask of the floor that owns
// streams and microphones: a clip's attachAudio (clip method 8) makes an
// AS1/AS2 stream's sound or a microphone's capture the clip's sound.
#include <algorithm>
#include <mutex>

#include "display/legacy/LegacyDisplayNatives.h"
#include "display/list/LegacyClipDisplay.h"
#include "media/microphone/LegacyMicrophone.h"
#include "media/video/netstream/LegacyNetStream.h"
#include "media/video/netstream/NetStreamCore.h"
#include "player/Player.h"
#include "player/legacy/LegacyObject.h"

namespace qz::media {

namespace {

namespace lg = legacy;

/// attachAudio of `clip`: a stream object (kind 16) or one of the player's
/// microphones becomes its sound; no object (null) detaches. The same
/// source again changes nothing.
void attachClipAudio(lg::LegacyRuntime& rt, SwfContent* clip, lg::LegacyObject* source, bool newer) {
  Player* player = rt.player();
  DisplayNode* node = clip ? LegacyClipDisplay::nodeOf(clip) : nullptr;
  if (!player || !node) return;
  LegacyMicrophoneManager* microphones = LegacyMicrophoneManager::of(*player, false);
  NetStreamCore* stream = source && source->kind() == kLegacyNetStreamKind ? legacyNetStreamCoreOf(source) : nullptr;
  LegacyMicrophone* microphone = !stream && source && microphones ? microphones->lookup(rt.fromObject(source)) : nullptr;
  // An object that is neither (or a closed microphone) changes nothing.
  if (source && (microphone ? microphone->closed() : !stream)) return;
  // 1. The current source: the stream that sounds on the node, or the
  // microphone that plays back to the clip.
  NetStreamCore* currentStream = legacyStreamSoundingOn(node);
  LegacyMicrophone* currentMicrophone = microphones ? microphones->loopingBackTo(clip) : nullptr;
  if ((stream && stream == currentStream) || (microphone && microphone == currentMicrophone)) return;
  // 2. It goes first.
  // NOTE: the empty audio message that ends a detached source's sound has
  // no receiver here: a clip plays no stream sound of its own (the stream's
  // channel only takes the clip's movie as its owner).
  if (currentStream) currentStream->detachSoundTarget(node);
  if (currentMicrophone) currentMicrophone->stopLoopback(clip);
  // 3. The new one: a SWF 8 or later clip's stream sounds on this clip only.
  if (stream) stream->attachSoundTarget(node, nullptr, /*replaceAll=*/newer);
  else if (microphone) microphone->startLoopback(clip);
}

}  // namespace

void installLegacyMediaAttachHooks() {
  static std::once_flag once;
  std::call_once(once, [] { setLegacyClipAudioHook(&attachClipAudio); });
}

}  // namespace qz::media
