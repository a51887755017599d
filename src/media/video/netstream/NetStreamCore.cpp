#include "media/video/netstream/NetStreamCore.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/SwfContent.h"
#include "media/codecs/StreamAudioDecoder.h"
#include "media/sound/IosAudioOutput.h"
#include "media/video/containers/FlvReader.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/AudioCodecWrapper.h"
#include "media/video/decode/MediaPlayer.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/StreamSource.h"
#include "player/Player.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityScopes.h"

namespace qz::media {

namespace lg = legacy;

// ---- Small shared pieces ----------------------------------------------------------------------

uint32_t engineQueueLatency(uint32_t bufferMs) {
  if (bufferMs == 0) return 0;
  uint32_t l = bufferMs - 350u;  // NOTE: wraps below 350 ms, which then gives the upper bound.
  if (l >= 2000) l = 2000;
  if (l <= 100) l = 100;
  return l;
}

bool StatusEvent::isError() const { return level && std::strcmp(level, "error") == 0; }

bool forgetsSavedData(const char* code) {
  if (!code) return false;
  for (const char* c : {"NetStream.Play.NoSupportedTrackFound", "NetStream.Play.FileStructureInvalid",
                        "NetStream.Play.Failed", "NetStream.Play.StreamNotFound"}) {
    if (std::strcmp(code, c) == 0) return true;
  }
  return false;
}

void EngineReports::clear() {
  decodeStatusChange = 0;
  engineDrained = 0;
  audioDrained = 0;
  reportedWidth = 0;
  reportedHeight = 0;
  positionReset = 0;
  resetFormat = 0;
  resetFormatTime = 0;
  engineFailed = 0;
  failureCode = 0;
  state = 0;
  value = 0;
  flushRequested = 0;
  decoderSwitched = 0;
  firstFrameReported = 0;
  frameGate = 1;
}

int32_t PlayerNetStreamHost::now() { return player_ ? player_->currentTime() : 0; }
int32_t PlayerNetStreamHost::swfVersion() { return player_ ? player_->effectiveSwfVersion() : 0; }
int32_t PlayerNetStreamHost::soundVolume() { return player_ ? player_->globalSoundTransform().volume : 100; }
CodecWrapper* PlayerNetStreamHost::createEngine(NetStreamCore& core) {
  (void)core;
  return new MediaPlayer(player_);
}
CodecWrapper* PlayerNetStreamHost::createAudioEngine(NetStreamCore& core) {
  (void)core;
  return new AudioCodecWrapper(player_);
}
std::unique_ptr<StreamAudioDecoder> NetStreamHost::makeStreamingSound(NetStreamCore& core) {
  (void)core;
  return nullptr;
}
std::unique_ptr<StreamAudioDecoder> PlayerNetStreamHost::makeStreamingSound(NetStreamCore& core) {
  // Without an output (no host installed one) its sound would be dropped
  // and its clock left to the feeder: the stream keeps the engine's way.
  std::unique_ptr<StreamAudioDecoder> sound = StreamAudioDecoder::create(player_, &core);
  if (sound && !sound->output()) sound.reset();
  return sound;
}

// ---- Construction and teardown ------------------------------------------------------------------

std::unique_ptr<NetStreamCore> NetStreamCore::create(Player* player, NetStreamHost* host,
                                                     NetStreamConnection* connection, NetStreamScriptOwner* owner,
                                                     SecurityContext* securityContext) {
  if (owner) return std::make_unique<ScriptNetStreamCore>(player, host, connection, owner, securityContext);
  return std::make_unique<NetStreamCore>(player, host, connection, securityContext);
}

NetStreamCore::NetStreamCore(Player* player, NetStreamHost* host, NetStreamConnection* connection,
                             SecurityContext* securityContext)
    : connection(connection), securityContext(securityContext), player_(player), host_(host) {
  // 1. The append input's one reader; the queues and the engine-facing
  // records (built by their own files).
  peerClock.connection = connection;
  pendingSamples.reserve(8);
  pendingSamples2.reserve(8);
  feederWake.reset();
  buildParts();
  // 2. Channels, the buffer defaults, then a reset that forgets.
  registerChannels();
  maxPauseBufferTimeMs = 600000;
  backBufferTimeMs = 3000;
  inBufferSeek = false;
  bufferTimeMaxMs = 0;
  reset(/*forget=*/true, /*release=*/false);
  // 3. The URL, unless the connection is a null one.
  const char* u = connection ? connection->url() : nullptr;
  if (u && std::strcmp(u, "null") != 0) uri = PryleString(u);
}

namespace {

/// What a clip keeps of the streams' sound on it, in its sound state's media
/// slot (which goes with its timeline): its stream sound, and the cores whose
/// sound targets read the clip (one entry per target), which forget it as it
/// goes.
struct ClipStreamAudio {
  explicit ClipStreamAudio(const SwfContent* c) : clip(c) {}
  ~ClipStreamAudio() {
    const std::vector<NetStreamCore*> cores = std::move(streams);
    for (NetStreamCore* core : cores) core->forgetSoundTargetClip(clip);
  }
  ClipStreamAudio(const ClipStreamAudio&) = delete;
  ClipStreamAudio& operator=(const ClipStreamAudio&) = delete;

  const SwfContent* clip;
  std::shared_ptr<StreamAudioDecoder> sound;
  std::vector<NetStreamCore*> streams;
};

ClipStreamAudio* clipStreamAudio(SwfContent& clip, bool make) {
  const SwfContent::SoundState* state = clip.soundStateIfAny();
  if (state && state->streamSound) return static_cast<ClipStreamAudio*>(state->streamSound.get());
  if (!make) return nullptr;
  auto made = std::make_shared<ClipStreamAudio>(&clip);
  clip.soundState().streamSound = made;
  return made.get();
}

// One target of `core` reads `clip` from now on, or no longer.
void listSoundTarget(SwfContent* clip, NetStreamCore* core) {
  if (clip) clipStreamAudio(*clip, true)->streams.push_back(core);
}

void unlistSoundTarget(SwfContent* clip, NetStreamCore* core) {
  ClipStreamAudio* audio = clip ? clipStreamAudio(*clip, false) : nullptr;
  if (!audio) return;
  auto it = std::find(audio->streams.begin(), audio->streams.end(), core);
  if (it != audio->streams.end()) audio->streams.erase(it);
}

}  // namespace

NetStreamCore::~NetStreamCore() {
  // The clips it sounds on no longer name it.
  for (SwfContent* clip : soundTargetClips) unlistSoundTarget(clip, this);
  // No camera or microphone may hand media to a core that is gone.
  detachMediaSources();
  closeForTeardown();
  stopFeeder();
  // A core that never had a connection was never closed: what it still
  // holds of the engine goes with it.
  {
    ScopedCriticalSection hold(stateLock);
    releaseCurrentFrame();
    releaseEngine();
    if (audioEngine) audioEngine->release();
    audioEngine = nullptr;
    for (MediaSample** s : {&avcConfigSample, &lastKeySample, &aacConfigSample}) {
      if (*s) (*s)->release();
      *s = nullptr;
    }
    releasePendingSamples();
    cacheClear();
  }
  forgetSavedData();
  delete pendingPlayComplete;
  pendingPlayComplete = nullptr;
  delete pendingDataMessage;
  pendingDataMessage = nullptr;
  delete streamSource;
  streamSource = nullptr;
  // The download's worker reaches the queues through the core: it goes first.
  setDownloadSource(nullptr);
  destroyParts();
}

void NetStreamCore::closeForTeardown() {
  if (!connection) return;
  unregisterChannels();
  stateFlags |= kClosingFlag;
  close(/*keepSource=*/true);
  connection = nullptr;
  soundTransform.reset();
  dropStreamingSound();
}

ScriptNetStreamCore::ScriptNetStreamCore(Player* player, NetStreamHost* host, NetStreamConnection* connection,
                                         NetStreamScriptOwner* owner, SecurityContext* securityContext)
    : NetStreamCore(player, host, connection, securityContext), owner_(owner) {}

ScriptNetStreamCore::~ScriptNetStreamCore() {
  if (owner_) owner_->forgetCore();
  // The owner may not hear of anything the teardown raises.
  NetStreamScriptOwner* owner = owner_;
  owner_ = nullptr;
  if (owner) owner->dropCachedData();
  closeForTeardown();
}

// ---- Channels -----------------------------------------------------------------------------------

void NetStreamCore::registerChannels() {
  static constexpr int32_t kWeights[4] = {100, 1, 10, 10};
  for (int32_t i = 0; i < 4; ++i) {
    SendChannel& c = sendChannels[i];
    c.clear();
    c.bind(this, connection);
    if (i == 0) c.setBound(1000, 500);
    else c.setBound(SendChannel::kUnbounded, 1);
    if (connection) connection->scheduleChannel(c, i, kWeights[i]);
  }
  registerPublishChannels();
}

void NetStreamCore::unregisterChannels() {
  if (!connection) return;
  for (SendChannel& c : sendChannels) connection->unscheduleChannel(c);
  unregisterPublishChannels();
}

void NetStreamCore::reattach(NetStreamConnection* to) {
  if (!to || to->isNullConnection() || !to->isConnected()) return;
  // The player's sound restarts: an output stopped while only this player
  // played starts again (never made here when there is none).
  if (IosAudioOutput* out = existingAudioOutput()) out->resumeFor(player_);
  unregisterChannels();
  connection = to;
  peerClock.connection = to;
  streamId = 0;
  for (SendChannel& c : sendChannels) c.clear();
  resetPublishQueue();
  registerChannels();
  // A paused stream tells its new server at once (the message waits for the
  // server's id for the stream).
  if (paused)
    if (RtmpStreamSource* source = streamSource ? streamSource->asRtmpSource() : nullptr) source->sendServerPause(true);
}

// ---- The feeder thread --------------------------------------------------------------------------

bool NetStreamCore::startFeeder() {
  ScopedCriticalSection hold(feederLock);
  if (feederRunning.load()) return false;
  // A thread still finishing an earlier run must end before the next start.
  if (feederThread.isRunning()) (void)feederThread.stop(100000);
  feederRunning = true;
  if (!feederThread.start(&NetStreamCore::feederMain, this, ThreadPriorityMode::Normal, kFeederThreadName,
                          nullptr)) {
    feederRunning = false;
    return false;
  }
  return true;
}

void NetStreamCore::stopFeeder() {
  ScopedCriticalSection hold(feederLock);
  feederRunning = false;
  feederWake.signal();
  for (int32_t i = 0; i < 1001; ++i) {
    if (feederThread.stop(100)) return;
    if (i < 1000) feederWake.signal();
  }
}

// ---- Saved data, sound targets ------------------------------------------------------------------

void NetStreamCore::forgetSavedData() {
  lastMetaData.clear();
  lastMetaData.shrink_to_fit();
  lastXmpData.clear();
  lastXmpData.shrink_to_fit();
  if (NetStreamScriptOwner* owner = scriptOwner()) owner->dropCachedData();
}

std::shared_ptr<StreamAudioDecoder> clipStreamSound(SwfContent& clip, Player* player, bool make) {
  ClipStreamAudio* audio = clipStreamAudio(clip, make);
  if (!audio) return nullptr;
  if (audio->sound || !make) return audio->sound;
  std::shared_ptr<StreamAudioDecoder> sound = StreamAudioDecoder::create(player, &clip);
  // Without an output (no host installed one) what it was given would be dropped.
  if (!sound || !sound->output()) return nullptr;
  audio->sound = sound;
  return sound;
}

void endClipStreamSound(SwfContent& clip, uint32_t timeMs) {
  std::shared_ptr<StreamAudioDecoder> sound = clipStreamSound(clip, nullptr, false);
  if (!sound) return;
  // An empty audio message of stream 0: its sound comes to its end.
  StreamAudioTag end;
  end.timestamp = timeMs;
  (void)sound->pushTag(end);
}

void NetStreamCore::attachSoundTarget(DisplayNode* node, void** slot, bool replaceAll) {
  (void)slot;
  SwfContent* clip = node ? node->timeline() : nullptr;
  // Made here, on the player's thread: the connection's thread only finds it.
  std::shared_ptr<StreamAudioDecoder> sound = clip ? clipStreamSound(*clip, player_, true) : nullptr;
  std::vector<std::shared_ptr<StreamAudioDecoder>> gone;
  {
    ScopedCriticalSection hold(soundTargetLock);
    if (replaceAll) {
      for (SwfContent* c : soundTargetClips) unlistSoundTarget(c, this);
      soundTargets.clear();
      soundTargetClips.clear();
      gone = std::move(soundTargetSounds);
      soundTargetSounds.clear();
    }
    if (node) {
      soundTargets.push_back(node);
      soundTargetClips.push_back(clip);
      soundTargetSounds.push_back(std::move(sound));
      listSoundTarget(clip, this);
    }
  }
  updateAudioChannelOwner();
}

void NetStreamCore::detachSoundTarget(DisplayNode* node) {
  std::shared_ptr<StreamAudioDecoder> gone;
  {
    ScopedCriticalSection hold(soundTargetLock);
    for (size_t i = 0; i < soundTargets.size(); ++i) {
      if (soundTargets[i] == node) {
        unlistSoundTarget(soundTargetClips[i], this);
        soundTargets.erase(soundTargets.begin() + long(i));
        soundTargetClips.erase(soundTargetClips.begin() + long(i));
        if (i < soundTargetSounds.size()) {
          gone = std::move(soundTargetSounds[i]);
          soundTargetSounds.erase(soundTargetSounds.begin() + long(i));
        }
        break;
      }
    }
  }
  updateAudioChannelOwner();
}

void NetStreamCore::forgetSoundTargetClip(const SwfContent* clip) {
  std::vector<std::shared_ptr<StreamAudioDecoder>> gone;
  {
    ScopedCriticalSection hold(soundTargetLock);
    for (size_t i = soundTargetClips.size(); i-- > 0;) {
      if (soundTargetClips[i] != clip) continue;
      soundTargets.erase(soundTargets.begin() + long(i));
      soundTargetClips.erase(soundTargetClips.begin() + long(i));
      if (i < soundTargetSounds.size()) {
        gone.push_back(std::move(soundTargetSounds[i]));
        soundTargetSounds.erase(soundTargetSounds.begin() + long(i));
      }
    }
  }
  updateAudioChannelOwner(/*readTransform=*/false);
}

StreamAudioDecoder* NetStreamCore::activeStreamingSound() {
  {
    ScopedCriticalSection hold(soundTargetLock);
    if (!soundTargetSounds.empty() && soundTargetSounds.front()) return soundTargetSounds.front().get();
  }
  return streamingSound.get();
}

// ---- Status delivery ------------------------------------------------------------------------------

bool NetStreamCore::raiseStatus(const char* code, const char* level, const char* description) {
  StatusEvent e;
  e.code = code;
  e.level = level;
  e.description = description;
  return onStatus(e);
}

bool NetStreamCore::onStatus(const StatusEvent& event) { return deliverLegacyStatus(event); }

bool NetStreamCore::deliverLegacyStatus(const StatusEvent& event) {
  // 1. Metadata of a stream that will not play is forgotten.
  if (forgetsSavedData(event.code)) forgetSavedData();
  lg::LegacyObject* stream = legacyStream ? legacyStream->resolve() : nullptr;
  lg::LegacyRuntime* rt = player_ && !player_->isClosing() ? player_->legacyRuntime() : nullptr;
  bool handled = false;
  bool error = event.isError();
  bool ran = false;
  if (stream && rt) {
    // 2. In the stream object's context, with the callback flag up.
    lg::LegacyObjectRef keep(stream);
    CurrentSecurityContextScope scope(player_, stream->owningContext());
    lg::LegacyRuntime::ContextScope legacyScope(*rt, stream->owningContext());
    lg::LegacyRuntime::EntryScope entry(*rt);
    const bool outer = inStatusCallback;
    inStatusCallback = true;
    // 3. The info value: the given object, or a new one.
    lg::LegacyObject* info = event.info;
    lg::LegacyObjectRef made(nullptr);
    if (info) {
      lg::LegacyValue level = lg::kLegacyUndefined;
      if (rt->getMemberByCString(info, "level", &level)) {
        std::optional<std::string> text = rt->toCStringCopy(level);
        error = text && *text == "error";
      } else {
        error = false;
      }
    } else {
      made = lg::LegacyObjectRef(rt->newObject());
      info = made.get();
      rt->linkToGlobalClass(info, "Object");
      info->setStringMember("code", event.code ? event.code : "");
      info->setStringMember("level", event.level ? event.level : "status");
      if (event.description) info->setStringMember("description", event.description);
      if (event.details) info->setStringMember("details", event.details);
      for (int32_t i = 0; i < event.extraCount; ++i) {
        if (event.extraNames[i]) info->setStringMember(event.extraNames[i], event.extraValues[i]);
      }
    }
    // 4. The stream object's "onStatus".
    lg::LegacyValue f = lg::kLegacyUndefined;
    if (rt->getMemberByCString(stream, "onStatus", &f)) {
      lg::LegacyObject* fo = lg::legacyObjectOf(f);
      if (fo && fo->isCallable()) {
        const lg::LegacyValue arg = rt->fromObject(info);
        const lg::LegacyValue r = rt->callFunction(f, rt->fromObject(stream), &arg, 1);
        rt->requestActionFlush();
        ran = true;
        host_->requestScreenUpdate();
        // 5. A quiet event counts a handler only when it answers true.
        handled = event.quiet ? r == lg::kLegacyTrue : true;
      }
    }
    inStatusCallback = outer;
  }
  // 6. An error nobody answered goes on to the connection.
  if (error && !ran && !handled && connection) return connection->onStreamStatus(*this, event);
  return handled;
}

bool NetStreamCore::deliverResult(bool isResult, lg::LegacyObject* responder, uint64_t value) {
  lg::LegacyRuntime* rt = player_ && !player_->isClosing() ? player_->legacyRuntime() : nullptr;
  if (!responder || !rt) return false;
  lg::LegacyObjectRef keep(responder);
  lg::LegacyRuntime::EntryScope entry(*rt);
  lg::LegacyValue f = lg::kLegacyUndefined;
  if (!rt->getMemberByCString(responder, isResult ? "onResult" : "onStatus", &f)) return false;
  lg::LegacyObject* fo = lg::legacyObjectOf(f);
  if (!fo || !fo->isCallable()) return false;
  const lg::LegacyValue arg = lg::LegacyValue(value);
  (void)rt->callFunction(f, rt->fromObject(responder), &arg, 1);
  rt->requestActionFlush();
  return true;
}

bool ScriptNetStreamCore::onStatus(const StatusEvent& event) {
  if (forgetsSavedData(event.code)) forgetSavedData();
  if (!owner_) return false;
  // A handler may raise another status; the flag stays up until the outer one ends.
  const bool outer = inStatusCallback;
  inStatusCallback = true;
  const bool handled = owner_->dispatchNetStatus(event);
  inStatusCallback = outer;
  return handled;
}

bool ScriptNetStreamCore::deliverResult(bool isResult, lg::LegacyObject* responder, uint64_t value) {
  return owner_ ? owner_->deliverResult(isResult, responder, value) : false;
}

}  // namespace qz::media
