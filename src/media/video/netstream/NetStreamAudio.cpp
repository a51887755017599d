// The stream core's sound output: the playback queue's channel gets a
// NetStreamAudioSource over this core, the mixer's pulls run its clock
// bookkeeping, and the volume and sound transform reach the engine and
// the channel.

#include <cstring>

#include "display/list/DisplayNode.h"
#include "display/swf/SwfContent.h"
#include "display/swf/TimelineSounds.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/SoftwareMixer.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/netstream/NetStreamAudioSource.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "player/Player.h"

namespace qz::media {

namespace {

/// The frames the mixer takes of the channel's one block before it asks
/// for the next (which is the same endless stream again).
constexpr uint32_t kReadWindowFrames = 0x100000;

/// What the pull reads and writes of a core. Mixer thread, with stateLock
/// held; the playback queue's lock is never waited for (the player thread
/// holds it while it stops the channel, which waits for the mix).
class CoreAudioPull final : public AudioPullHost {
 public:
  explicit CoreAudioPull(NetStreamCore& core) : core_(core) {}

  UnwindableLock& stateLock() override { return core_.stateLock; }
  bool hasEngine() const override { return core_.engine != nullptr; }
  bool pullSuspended() const override {
    return core_.paused || core_.suspended || core_.reports.positionReset.load() != 0 ||
           core_.resyncRequested.load() != 0;
  }
  uint32_t decodedPcmFormat() const override {
    const PcmFormat& f = core_.outputInfo().format;
    return uint32_t(pcmFormatCode(f.sampleRate, f.bytesPerSample, f.channels));
  }
  bool readEngineAudio(uint8_t* destination, int32_t capacity, int32_t& produced, int32_t& timeMs) override {
    PcmReadRequest r;
    r.destination = destination;
    r.capacity = capacity;
    const bool ok = core_.engine->readAudio(r);
    produced = r.produced;
    timeMs = r.timeMs;
    return ok;
  }
  int32_t playerClockMs() const override { return core_.host().now(); }
  MixerChannel* audioChannel() const override { return core_.playQueue().audioChannel; }
  uint32_t samplesConsumed() const override { return uint32_t(core_.playQueue().audioSamplesConsumed); }
  void setSamplesConsumed(uint32_t s) override { core_.playQueue().audioSamplesConsumed = int32_t(s); }
  int32_t clockOffsetMs() const override { return core_.playQueue().clockOffset; }
  void setClockOffsetMs(int32_t o) override { core_.playQueue().clockOffset = o; }
  bool startBufferingBelow(int32_t ms) override {
    PlaybackMessageQueue& q = core_.playQueue();
    if (!q.lock.tryLock()) return false;
    const bool starved = q.bufferTime() != 0 && q.bufferLength(true) < uint32_t(ms) && !q.ended;
    if (starved) q.startBuffering();
    q.lock.unlock();
    return starved;
  }
  int32_t lastAudioReadMs() const override { return core_.lastAudioReadMs; }
  void setLastAudioReadMs(int32_t t) override { core_.lastAudioReadMs = t; }
  void setLastAudioReadWallMs(int32_t t) override { core_.lastAudioReadWallMs = t; }
  int32_t lastAudioFedMs() const override { return core_.lastAudioFedMs; }
  // The sound's own end: the pictures' decoder may end first, while sound
  // is still on its way into the ring.
  bool engineDrained() const override { return core_.reports.audioDrained.load() != 0; }
  bool audioGapMarker() const override { return core_.audioGapMarker; }
  void requestResync() override {
    core_.resyncRequested = 1;
    // The feeder's next pass chooses where the sound starts again.
    if (core_.resyncTargetMs < 0) core_.feederWake.signal();
  }

 private:
  NetStreamCore& core_;
};

/// A sound target's movie as the owner of the stream's channel: the mixer's
/// per-frame refresh reads its nested transform on the player thread.
class TargetOwner final : public SoundOwnerTransform {
 public:
  explicit TargetOwner(const SwfContent* movie) : movie_(movie) {}
  SoundTransformRecord nestedTransform() const override { return nestedSoundTransform(*movie_); }

 private:
  const SwfContent* movie_;
};

}  // namespace

int32_t NetStreamCore::readAudioForMixer(void* destination, int32_t frames) {
  CoreAudioPull host(*this);
  return NetStreamAudioSource::readAudioForMixer(host, static_cast<uint8_t*>(destination), std::max(frames, 0));
}

void NetStreamCore::applyVolume(bool force) {
  if (!engine) return;
  // Without a transform of its own the stream plays at its first sound
  // target's movie volume (100 when the movie has no sound state).
  int32_t movieVolume = 100;
  bool hasTarget = false;
  {
    ScopedCriticalSection hold(soundTargetLock);
    if (!soundTargets.empty() && soundTargets.front()) {
      hasTarget = true;
      const SwfContent* movie = soundTargetClips.front();
      if (const SwfContent::SoundState* s = movie ? movie->soundStateIfAny() : nullptr) movieVolume = s->transform.volume;
    }
  }
  const int32_t v = netStreamVolume(soundTransform.get(), hasTarget ? &movieVolume : nullptr, host().soundVolume());
  if (v != lastVolume || force) {
    engine->setVolume(v & 0xFF);
    lastVolume = v;
  }
}

void NetStreamCore::setSoundTransform(const SoundTransformRecord& record) {
  // 1. and 3. (no platform player plays streams on this system: 2. has no
  // target), under the playback-queue lock: the feeder reads the record
  // under it when it hands the streaming sound a message.
  ScopedCriticalSection hold(playQueue().lock);
  if (!soundTransform) soundTransform = std::make_unique<SoundTransformRecord>();
  *soundTransform = record;
  // 4.
  if (MixerChannel* channel = playQueue().audioChannel) {
    UnwindableLock* out = host().audioOutputLock();
    if (out) out->lock();
    channel->setTransform(record);
    if (out) out->unlock();
  }
}

void NetStreamCore::updateAudioChannelOwner(bool readTransform) {
  MixerChannel* channel = playQueue().audioChannel;
  auto* source = channel ? dynamic_cast<NetStreamAudioSource*>(channel->decoder.get()) : nullptr;
  if (!source) return;
  const SwfContent* movie = nullptr;
  {
    ScopedCriticalSection hold(soundTargetLock);
    if (!soundTargets.empty() && soundTargets.front()) movie = soundTargetClips.front();
  }
  // Without a target the channel plays as the player's own sound (its
  // SoundMixer transform only).
  std::shared_ptr<const TargetOwner> owner = movie ? std::make_shared<const TargetOwner>(movie) : nullptr;
  IosAudioOutput* out = channel->mixer ? existingAudioOutput() : nullptr;
  if (out) out->ownerLock().lock();
  channel->owner = owner.get();
  if (owner && readTransform) channel->ownerTransform = owner->nestedTransform();
  source->setOwner(std::move(owner));
  if (out) out->ownerLock().unlock();
}

void NetStreamCore::bindAudioChannel(MixerChannel& channel) {
  auto source = std::make_unique<NetStreamAudioSource>(std::make_unique<CoreAudioPull>(*this));
  SoundBlock& record = source->formatRecord();
  // Native-order PCM of the engine's output layout.
  const PcmFormat& f = outputInfo().format;
  record.format = (format::kPcmNative << 4) | uint32_t(pcmFormatCode(f.sampleRate, f.bytesPerSample, f.channels));
  record.sampleCount = kReadWindowFrames;
  channel.block = &record;
  channel.decoder = std::move(source);
  // The reset callback: every exhausted window opens the next, until the
  // engine drained and the channel was told to play out.
  channel.pull = [](MixerChannel& ch) { return !ch.block->complete; };
  if (player_) channel.globalTransform = &player_->globalSoundTransform();
  if (soundTransform) channel.setTransform(*soundTransform);
  updateAudioChannelOwner();
}

bool NetStreamCore::attachAudioChannel(MixerChannel& channel) {
  IosAudioOutput* out = processAudioOutput();
  return out && out->addChannel(&channel, host().swfVersion()) == 1;
}

void NetStreamCore::detachAudioChannel(MixerChannel& channel) {
  if (channel.mixer) channel.mixer->stopChannel(&channel);
}

}  // namespace qz::media
