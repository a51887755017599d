// attachAudio and attachCamera of a NetStream: the microphone and the camera
// a publishing stream takes its media from. The sources push their messages
// into the stream's publish path themselves; the stream only keeps which
// ones are attached and tells them to detach when it closes or ends.

#include "media/camera/CameraObject.h"
#include "media/camera/PlayerCamera.h"
#include "media/microphone/LegacyMicrophone.h"
#include "media/microphone/MicrophoneClasses.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "player/legacy/LegacyHeap.h"
#include "vm/core/ValueConversions.h"

namespace qz::media {

void NetStreamCore::attachAudioSource(StreamMediaSource* source) {
  if (source == audioSource) {
    setPeerClock(-1);
    return;
  }
  StreamMediaSource* old = audioSource;
  audioSource = source;
  if (old) old->detachStream(*this);
  // Held while attached: the microphone may have no other reference.
  audioSourceObject = source ? source->keptObject() : nullptr;
  if (source) source->attachStream(*this);
  // A change of a source that was there: the far side hears the sound stop.
  if (old && connection) {
    if (!connection->isNullConnection())
      sendStreamMessage(RtmpMessage::create(/*audio*/ 8, 0, connection->clockMillis(), streamId), 0, true);
    updatePublishTime();
  }
  setPeerClock(-1);
}

void NetStreamCore::attachVideoSource(StreamMediaSource* source, bool snapshot, int32_t snapshotMs) {
  if (source && source == videoSource) return;
  StreamMediaSource* old = videoSource;
  videoSource = nullptr;
  if (old) old->detachStream(*this);
  snapshotRequest = snapshot ? (uint64_t(1) << 32) | uint32_t(snapshotMs) : 0;
  if (!source) return;
  videoSource = source;
  source->attachStream(*this);
}

void NetStreamCore::detachMediaSources() {
  if (StreamMediaSource* a = audioSource) {
    audioSource = nullptr;
    a->detachStream(*this);
    audioSourceObject.clear();
  }
  if (StreamMediaSource* v = videoSource) {
    videoSource = nullptr;
    v->detachStream(*this);
  }
  snapshotRequest = 0;
}

void attachAudioCommand(NetStreamCore& core, ScriptValue microphone) {
  ScriptObject* object = isObjectValue(microphone) && !isNullValue(microphone) ? valueObject(microphone) : nullptr;
  if (!core.connection || !object) {
    core.attachAudioSource(nullptr);
    return;
  }
  // Only a microphone of a device, not one closed for a newer object.
  auto* mic = dynamic_cast<MicrophoneObject*>(object);
  if (!mic || mic->closed() || !mic->device()) {
    core.setPeerClock(-1);
    return;
  }
  core.attachAudioSource(mic);
}

void attachVideoCommand(NetStreamCore& core, ScriptValue camera, bool hasSnapshot, int32_t snapshotMs) {
  ScriptObject* object = isObjectValue(camera) && !isNullValue(camera) ? valueObject(camera) : nullptr;
  if (!core.connection || !object) {
    core.attachVideoSource(nullptr, false, 0);
    return;
  }
  auto* cam = dynamic_cast<camera::CameraObject*>(object);
  PlayerCamera* feed = cam ? cam->camera : nullptr;
  CameraRegistry* registry = core.player() ? CameraRegistry::of(*core.player(), false) : nullptr;
  if (!feed || !registry || !registry->contains(feed)) return;
  // A script-owned stream's -1 asks for no snapshot.
  core.attachVideoSource(feed, hasSnapshot && snapshotMs != -1, snapshotMs);
}

void attachLegacyAudioCommand(NetStreamCore& core, legacy::LegacyValue microphone) {
  if (!core.connection || !legacy::legacyObjectOf(microphone)) {
    core.attachAudioSource(nullptr);
    return;
  }
  // Only an open microphone of this player's legacy manager.
  LegacyMicrophoneManager* manager = core.player() ? LegacyMicrophoneManager::of(*core.player(), false) : nullptr;
  LegacyMicrophone* mic = manager ? manager->lookup(microphone) : nullptr;
  if (!mic || mic->closed()) {
    core.setPeerClock(-1);
    return;
  }
  core.attachAudioSource(mic);
}

void attachLegacyVideoCommand(NetStreamCore& core, legacy::LegacyValue camera, bool hasSnapshot, int32_t snapshotMs) {
  if (!core.connection || !legacy::legacyObjectOf(camera)) {
    core.attachVideoSource(nullptr, false, 0);
    return;
  }
  CameraRegistry* registry = core.player() ? CameraRegistry::of(*core.player(), false) : nullptr;
  PlayerCamera* feed = registry ? registry->lookup(camera) : nullptr;
  if (!feed) return;
  // Only a script-owned stream's -1 asks for no snapshot.
  core.attachVideoSource(feed, hasSnapshot && !(core.scriptOwner() && snapshotMs == -1), snapshotMs);
}

}  // namespace qz::media
