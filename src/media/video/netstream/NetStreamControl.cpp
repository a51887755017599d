// The smaller operations of a NetStream's core that other sides call: the
// buffer time, the producers' entry points, the RTMP stream-begin events,
// the player's and the platform player's hooks and the peer clock.

#include "media/codecs/StreamAudioDecoder.h"
#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "media/video/netstream/StreamSource.h"

namespace qz::media {

void NetStreamCore::setBufferTime(uint32_t ms) {
  // 1. Nothing to tell anyone.
  if (ms == bufferTimeMs) return;
  const uint32_t old = bufferTimeMs;
  {
    // 2. Both queues stay still while messages move between them.
    ScopedCriticalSection holdDirect(directLock());
    ScopedCriticalSection holdPlay(playQueue_->lock);
    bufferTimeZero = ms == 0;
    uint32_t target = ms;
    // 3. Leaving buffered playback: every queued message moves to the direct
    // queue, data first, then video, then audio, and playback resyncs at once.
    if (old > 0 && ms == 0 && !downloadSource && playQueue_->bufferTime() != 0) {
      // A server stream paused with pauseRaw keeps sending: it is paused
      // now, and one that resumes from its buffer keeps a small one.
      RtmpStreamSource* rtmp = streamSource ? streamSource->asRtmpSource() : nullptr;
      if (paused && rtmp && rtmp->pausedRaw) {
        target = rtmp->resumeInBuffer && playQueue_->serverStream ? 100 : 0;
        rtmp->sendServerPause(/*force=*/false);
      }
      for (MessageChannel c : {MessageChannel::kData, MessageChannel::kVideo, MessageChannel::kAudio}) {
        while (std::unique_ptr<RtmpMessage> m = playQueue_->popFrontLocked(c)) {
          (void)directQueue_->insert(std::move(m));
          feederWake.signal();
        }
      }
      directQueue_->directMode = 1;
      playQueue_->releaseAudioChannel();
      resyncRequested = 1;
    }
    // 4. Entering buffered playback: data and video move back (the newest
    // first taken, as the direct queue's take picks them); audio stays.
    if (old == 0 && ms > 0) {
      // NOTE: the queue takes the new time before the messages move; with
      // its old time of 0 it would destroy every one of them.
      playQueue_->setBufferTime(ms);
      playQueue_->waitForKeyframe = 0;
      for (MessageChannel c : {MessageChannel::kData, MessageChannel::kVideo}) {
        while (directQueue_->head(c)) {
          std::unique_ptr<RtmpMessage> m = directQueue_->take(c, 0xFFFFFFFFu);
          if (!m) break;
          (void)playQueue_->enqueue(std::move(m), /*force=*/false);
          feederWake.signal();
        }
      }
      if (!resyncRequested.load()) resyncTargetMs = int32_t(timeSeconds * 1000);
      directQueue_->directMode = 0;
      resyncRequested = 1;
    }
    // 5. The queues take the new time.
    bufferTimeMs = target;
    applyBufferTime(/*flush=*/false);
    // 7. A smaller buffer may be full already.
    if (downloadSource && playQueue_->buffering != 0 && ms < old && playQueue_->bufferLength(true) >= ms) {
      playQueue_->checkFull(nullptr);
    }
  }
  // 6. The server buffers for the new time too.
  if (connection && !connection->isNullConnection() && !directConnections && peerSpecEmpty()) {
    uint8_t control[10];
    control[0] = 0;
    control[1] = 3;  // SetBufferLength
    for (int i = 0; i < 4; ++i) control[2 + i] = uint8_t(streamId >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i) control[6 + i] = uint8_t(ms >> (24 - 8 * i));
    connection->queueControlMessage(control, sizeof(control));
    connection->wakeConnection();
  }
  // 8. The engine's share of the buffer.
  if (engine) setEngineQueueLimit();
}

void NetStreamCore::streamBegin(bool restart) {
  {
    ScopedCriticalSection holdPlay(playQueue_->lock);
    // 1. A new stream from the server: everything old goes.
    if (restart) {
      playQueue_->flush(/*restart=*/false, /*keep=*/false);
      forgetSavedData();
      resyncRequested = 1;
      resyncTargetMs = -1;
      seekEngineOnResync = true;
    }
    transitionPending = false;
    // 2. Data flows again.
    playQueue_->ended = 0;
    playStarted = true;
  }
  // 3. A zero-buffer stream starts its direct queue afresh.
  if (directMode()) {
    {
      ScopedCriticalSection hold(directQueue_->lock);
      directQueue_->clear();
    }
    matchStreamingSound();
  }
}

void NetStreamCore::queueMessage(std::unique_ptr<RtmpMessage> message, bool wake) {
  if (message) countMessage(message->dataSize(), message->type());
  (void)playQueue_->enqueue(std::move(message), /*force=*/false);
  if (wake) feederWake.signal();
}

void NetStreamCore::queueDataMessage(std::unique_ptr<RtmpMessage> message, bool wake) {
  if (message) countMessage(message->dataSize(), message->type());
  playQueue_->appendData(std::move(message));
  if (wake) feederWake.signal();
}

void NetStreamCore::queueDirect(std::unique_ptr<RtmpMessage> message) {
  {
    ScopedCriticalSection hold(directQueue_->lock);
    directQueue_->directMode = 1;
    if (message) countMessage(message->dataSize(), message->type());
    if (message) (void)directQueue_->insert(std::move(message));
  }
  feederWake.signal();
}

void NetStreamCore::deliverLiveAudio(std::unique_ptr<RtmpMessage> message) {
  // The stream's transform, read where the player's thread writes it and
  // before the target lock (the play-queue lock is never taken inside it).
  std::unique_ptr<SoundTransformRecord> transform;
  {
    ScopedCriticalSection holdPlay(playQueue().lock);
    if (soundTransform) transform = std::make_unique<SoundTransformRecord>(*soundTransform);
  }
  ScopedCriticalSection hold(soundTargetLock);
  // 1.
  if (message && message->dataSize() != 0 && !isPlayableSoundFormat(message->payload()[0])) message.reset();
  // 2. Every target's clip plays it through its stream sound (an empty
  // message ends what that sound plays).
  if (message && !soundTargets.empty()) {
    StreamAudioTag tag;
    tag.timestamp = message->timestamp();
    tag.payload.assign(message->payload(), message->payload() + message->dataSize());
    for (const std::shared_ptr<StreamAudioDecoder>& sound : soundTargetSounds)
      if (sound) (void)sound->pushTag(tag, transform.get());
    message.reset();
  }
  // 3.
  if (message && directMode()) queueDirect(std::move(message));
  // 4.
  feederWake.signal();
}

void NetStreamCore::pausePlatformPlayer(bool flag) {
  (void)flag;
  if (streamFormat_.videoCodec == kNoCodec && streamFormat_.mode == StreamFormat::kFramesInMemory) return;
  // FIXME: the platform player of a progressive source joins with that source.
}

bool NetStreamCore::platformPlaybackActive() const {
  return streamSource && streamSource->platformPlaybackActive();
}

bool NetStreamCore::playOnPlatform(const char* url, bool flag) {
  (void)url;
  (void)flag;
  return false;
}

void NetStreamCore::platformVideoSize(int32_t width, int32_t height) {
  streamFormat_.width = width;
  streamFormat_.height = height;
}

void NetStreamCore::platformStarted() {}
void NetStreamCore::platformNewFrame() {}

void NetStreamCore::restartFromBeginning() {
  if (!downloadSource) return;
  // Called on the download's worker. The audio-output lock comes first, as
  // the mixer takes it before `stateLock` when it pulls; the feeder is
  // stopped before `stateLock` is taken, which its pass needs to end.
  UnwindableLock* audio = host_->audioOutputLock();
  ScopedCriticalSection holdAudio(audio);
  stopFeeder();
  {
    ScopedCriticalSection holdState(stateLock);
    resyncRequested = 1;
    // The engine lets go of what it holds of the old position at the
    // resync: its pictures would otherwise show first.
    seekEngineOnResync = true;
    {
      ScopedCriticalSection holdDirect(directLock());
      ScopedCriticalSection holdPlay(playQueue_->lock);
      clearPlaybackPositions(true);
    }
    completionPending = true;
    resetPublishQueue();
    playQueue_->flush(/*restart=*/true, /*keep=*/false);
    {
      ScopedCriticalSection hold(directQueue_->lock);
      directQueue_->clear();
    }
    // The source rewinds itself to byte 0; what it cut for the old position goes.
    downloadSource->emptyRing();
    needFirstFrame = true;
    completionTargetMs = 0;
  }
  (void)startFeeder();
}

void NetStreamCore::setPeerClock(int32_t base) {
  ScopedCriticalSection hold(peerClock.lock);
  if (base == -1) {
    peerClock.start = peerClockTime();
    peerClock.first = -1;
  } else {
    peerClock.baseSetAt = host_->now();
  }
  peerClock.base = base;
}

int32_t NetStreamCore::peerClockTime() {
  ScopedCriticalSection hold(peerClock.lock);
  const int32_t now = host_->now();
  if (peerClock.base != -1) return peerClock.base + (now - peerClock.baseSetAt);
  // Without a base the clock follows the player's, going on from where a
  // dropped base left it. (-1 would stamp every message sent at 0xFFFFFFFF.)
  if (peerClock.start == -1) peerClock.start = now;
  if (peerClock.first == -1) peerClock.first = now;
  return peerClock.start + (now - peerClock.first);
}

double NetStreamCore::readCurrentFps() {
  ScopedCriticalSection hold(fpsLock);
  return currentFps;
}

bool NetStreamCore::useJitterBuffer() {
  StreamAudioDecoder* sound = activeStreamingSound();
  return sound && sound->jitterBufferInUse();
}

void NetStreamCore::setUseJitterBuffer(bool on) {
  if (StreamAudioDecoder* sound = activeStreamingSound()) sound->setJitterFlag(on);
}

int32_t NetStreamCore::streamingSoundBufferedMs() {
  StreamAudioDecoder* sound = activeStreamingSound();
  return sound ? sound->bufferedMs() : 0;
}

bool NetStreamCore::peerSpecEmpty() const { return peerSpec.length() == 0; }

}  // namespace qz::media
