// What the older layer's display natives ask of the floor that owns
// streams, cameras and microphones: a clip's attachAudio (clip method 8)
// makes an AS1/AS2 stream's sound or a microphone's capture the clip's
// sound; a Video's attach (class 667 index 1) shows an AS1/AS2 stream's or
// a camera's pictures on the video node.
#include <algorithm>
#include <memory>
#include <mutex>

#include "display/legacy/LegacyDisplayNatives.h"
#include "display/legacy/LegacyNodeObjects.h"
#include "display/list/DisplayNode.h"
#include "display/list/LegacyClipDisplay.h"
#include "media/camera/PlayerCamera.h"
#include "media/microphone/LegacyMicrophone.h"
#include "media/video/display/VideoObject.h"
#include "display/render/NodeRender.h"
#include "render/driver/VideoSurface.h"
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
  // 2. It goes first, and what it played on the clip's stream sound ends
  // with an empty audio message of the player's time.
  if (currentStream) currentStream->detachSoundTarget(node);
  if (currentMicrophone) currentMicrophone->stopLoopback(clip);
  if ((currentStream || currentMicrophone) && node->timeline())
    endClipStreamSound(*node->timeline(), uint32_t(player->currentTime()));
  // 3. The new one: a SWF 8 or later clip's stream sounds on this clip only.
  if (stream) stream->attachSoundTarget(node, nullptr, /*replaceAll=*/newer);
  else if (microphone) microphone->startLoopback(clip);
}

/// A video node's attached source, kept with the node's object: the slot
/// the source's feed fills, the frame surface the node draws, and the
/// source's object, held while attached.
struct LegacyVideoDisplay {
  explicit LegacyVideoDisplay(DisplayNode* n) : node(n) {}
  ~LegacyVideoDisplay() {
    // The node goes in the same sweep: the feed forgets it untouched.
    if (slot) slot->forgetDisplay(node);
  }
  void detach() {
    if (VideoStreamFeed* feed = slot) feed->detach(node);
    slot = nullptr;
    source.reset(nullptr);
    showing = false;
    if (frames) frames->forgetFrame(frames->frame(0));
  }

  DisplayNode* node;
  VideoStreamFeed* slot = nullptr;  ///< Cleared by the feed when it lets the node go.
  bool fromStream = false;          ///< The slot holds a stream's feed, not a camera's.
  lg::LegacyObjectRef source;
  std::unique_ptr<SoftwareVideoSurface> frames;
  uint64_t shownSerial = 0;
  bool showing = false;
};

LegacyVideoDisplay* videoDisplayOf(DisplayNode* node, bool create) {
  std::shared_ptr<void>* kept = legacyNodeMediaState(node);
  if (!kept) return nullptr;
  if (!*kept && create) *kept = std::make_shared<LegacyVideoDisplay>(node);
  return static_cast<LegacyVideoDisplay*>(kept->get());
}

/// Video index 1: a stream object (kind 16) or a camera of the player's
/// list shows on `node`; anything else detaches the current source.
bool attachVideo(lg::LegacyRuntime& rt, DisplayNode* node, lg::LegacyObject* source, bool newer) {
  Player* player = rt.player();
  LegacyVideoDisplay* d = player && node ? videoDisplayOf(node, true) : nullptr;
  if (!d) return false;
  VideoStreamFeed* feed = nullptr;
  const bool stream = source && source->kind() == kLegacyNetStreamKind;
  if (stream) {
    feed = legacyNetStreamCoreOf(source);
  } else if (source) {
    CameraRegistry* cameras = CameraRegistry::of(*player, false);
    feed = cameras ? cameras->lookup(rt.fromObject(source)) : nullptr;
  }
  if (!feed) {
    d->detach();
    return false;
  }
  if (feed == d->slot) return true;
  // The current source goes first.
  d->detach();
  if (!d->frames) d->frames = std::make_unique<SoftwareVideoSurface>();
  if (!node->instance().videoSource) node->setVideoSource(d->frames.get());
  d->fromStream = stream;
  d->source.reset(source);
  (void)feed->attach(node, &d->slot, /*replaceAll=*/newer);
  return true;
}

/// A video node without a Video object, about to be drawn, takes its
/// source's picture.
void refreshLegacyVideo(DisplayNode* node) {
  LegacyVideoDisplay* d = videoDisplayOf(node, false);
  if (!d || !d->frames || node->instance().videoSource != d->frames.get() || node->videoPaused()) return;
  if (!video::showFeedPicture(d->slot, *d->frames, d->showing, d->shownSerial)) {
    d->frames->forgetFrame(d->frames->frame(0));
    d->showing = false;
  }
}

}  // namespace

void installLegacyMediaAttachHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    setLegacyClipAudioHook(&attachClipAudio);
    setLegacyVideoAttachHook(&attachVideo);
    video::setLegacyVideoRefresh(&refreshLegacyVideo);
    setVideoNodeRefresh(&video::refreshVideoNode);
  });
}

}  // namespace qz::media
