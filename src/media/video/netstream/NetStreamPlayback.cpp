// The playback side of a NetStream's core on the player thread: the
// per-frame service, the engine's start, restart and failure, the stream
// clock and the reports of the engine's threads.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/codecs/StreamAudioDecoder.h"
#include "media/sound/MixerChannel.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/MediaPlayer.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/StreamSource.h"
#include "player/PlayerTelemetry.h"

namespace qz::media {

// ---- Reports of the decode threads --------------------------------------------------------------

void CoreEventSink::reportDecodeStatus(int32_t detail, int32_t status) {
  (void)detail;
  core_.reports.decodeStatusChange = status;
}
void CoreEventSink::reportEnded(int32_t kind) {
  if (kind == MediaSample::kAudioData) core_.reports.audioDrained = 1;
  core_.reports.engineDrained = 1;
}
void CoreEventSink::reportVideoSize(int32_t width, int32_t height) {
  core_.reports.reportedWidth = width;
  core_.reports.reportedHeight = height;
}
void CoreEventSink::reportAudioFormat(int32_t timeMs, const PcmFormat& format) {
  core_.reports.resetFormat = std::bit_cast<uint64_t>(format);
  core_.reports.resetFormatTime = timeMs;
  core_.reports.positionReset = 1;
}
void CoreEventSink::reportFailure(int32_t kind, int32_t code) {
  (void)kind;
  core_.reports.failureCode = code;
  core_.reports.engineFailed = 1;
}
void CoreEventSink::reportState(int32_t value) {
  core_.reports.state = value;
  if (value == 1 || value == 2) core_.feederWake.signal();
}
void CoreEventSink::reportValue(int32_t value) { core_.reports.value = value; }
void CoreEventSink::requestFlush() { core_.reports.flushRequested = 1; }
void CoreEventSink::requestRedraw() { core_.host().pauseOtherPlatformPlayers(core_); }
void CoreEventSink::reportDecoderSwitch() { core_.reports.decoderSwitched = 1; }
void CoreEventSink::reportFirstFrame() { core_.reports.firstFrameReported = 1; }
void CoreEventSink::setFrameGate(int32_t value) { core_.reports.frameGate = value; }


// ---- Small readings -----------------------------------------------------------------------------

namespace {

constexpr int32_t kAudio = 0;
constexpr int32_t kVideo = 1;
constexpr int32_t kData = 2;

int32_t headTime(const RtmpMessage* m) { return int32_t(m->timestamp()); }

}  // namespace

bool NetStreamCore::hasVideo() const { return streamFormat_.videoCodec != kNoCodec; }
bool NetStreamCore::hasAudio() const { return streamFormat_.audioCodec != kNoCodec; }
bool NetStreamCore::inputEnded() { return hasFileSource() ? queueEnded() : serverInputEnded; }

bool NetStreamCore::queueBuffering() {
  ScopedCriticalSection hold(playQueue_->lock);
  return playQueue_->buffering != 0;
}

bool NetStreamCore::queueEnded() {
  ScopedCriticalSection hold(playQueue_->lock);
  return playQueue_->ended != 0;
}

// Until a picture gives the size, the one onMetaData announced.
int32_t NetStreamCore::videoWidth() const { return streamFormat_.width ? streamFormat_.width : metaDataWidth; }
int32_t NetStreamCore::videoHeight() const { return streamFormat_.height ? streamFormat_.height : metaDataHeight; }
void NetStreamCore::refreshVideoSize() { (void)service(); }

// ---- Clock --------------------------------------------------------------------------------------

int32_t NetStreamCore::streamClock() {
  ScopedCriticalSection hold(stateLock);
  // 1. x: NetStream.time in ms.
  const int32_t x = int32_t(timeSeconds * 1000);
  // 2. Paused, suspended or resyncing: the time stands.
  if (paused || suspended || resyncRequested.load()) return std::max(x, 0);
  // 3. The first rule that applies.
  int32_t t;
  if (reports.engineDrained.load() && playStopped) t = std::max(lastAudioFedMs, lastVideoFedMs);
  else if (playQueue_->bufferTime() != 0) t = int32_t(std::lround(playQueue_->streamTime()));
  else if (!hasAudio() || !streamingSound) t = lastFrameMs;
  else if (streamingSoundPlaying()) t = streamingSound->currentTime();
  else t = lastAudioReadMs;
  // 4. Never negative.
  return std::max(t, 0);
}

void NetStreamCore::advanceTime() {
  ScopedCriticalSection hold(stateLock);
  clockMs = streamClock();
  const double c = clockMs / 1000.0;
  const double f = std::max(lastAudioFedMs, lastVideoFedMs) / 1000.0;
  const double t = std::min(c, f);
  if (t > timeSeconds) timeSeconds = t;
}

int32_t NetStreamCore::bufferedMediaMs() {
  double d;
  if (directMode()) {
    d = std::max(directDuration(MessageChannel::kVideo), directDuration(MessageChannel::kAudio));
  } else {
    d = std::max(playQueue_->channelDuration(MessageChannel::kVideo), playQueue_->channelDuration(MessageChannel::kAudio));
  }
  return int32_t(d);
}

// ---- Choosing the formats -----------------------------------------------------------------------

uint32_t NetStreamCore::leadingAudioHeader() {
  ScopedCriticalSection holdDirect(directLock());
  ScopedCriticalSection holdPlay(playQueue_->lock);
  RtmpMessage* a = peekChannel(kAudio);
  RtmpMessage* v = peekChannel(kVideo);
  // 1. No audio at all.
  if (!a) return kNoCodec;
  // 2. The first audio with data, or the last one.
  RtmpMessage* m = a;
  while (m->dataSize() == 0 && m->next) m = m->next;
  // 3. How much later the audio starts than the video.
  const int32_t d = v ? headTime(m) - headTime(v) : 0;
  const bool early = d < 300;
  // 4. Audio a little late: the engine starts the sound at the video's time.
  if (d > 0 && d < 300 && m == a) {
    if (MediaSample* gap = MediaSample::gapMarker(headTime(v))) pendingSamples.push_back(gap);
  }
  // 5. The header byte of that audio, or none when it starts too late.
  if (m->dataSize() != 0 && early) return m->payload()[0];
  return (v && d > 0) ? kNoCodec : 0x2F;
}

bool NetStreamCore::detectFormats() {
  // 1. Data messages at the very start are delivered before the engine opens.
  for (;;) {
    RtmpMessage* d = peekChannel(kData);
    if (!d || d->timestamp() > 9) break;
    std::unique_ptr<RtmpMessage> m = popChannel(kData);
    if (m) (void)deliverDataMessage(m.get());
    if (!readyToStart()) return false;
  }
  // 2. Video codec from the head.
  if (RtmpMessage* v = peekChannel(kVideo)) {
    const int32_t codec = v->dataSize() ? (v->payload()[0] & 0x0F) : 0;
    currentVideoCodec = codec == 0 ? kNoCodec : codec;
  } else if (currentVideoCodec == 0) {
    currentVideoCodec = kNoCodec;
  }
  // 3. Audio.
  const uint32_t h = leadingAudioHeader();
  audioHeaderByte = h;
  streamFormat_.audioCodec = int32_t(h & 0xFF0);
  static constexpr int32_t kRates[4] = {5512, 11025, 22050, 44100};
  outputInfo_.format.sampleRate = kRates[(h >> 2) & 3];
  outputInfo_.format.channels = uint8_t((h & 1) + 1);
  outputInfo_.format.bytesPerSample = (h & 2) ? 2 : 1;
  // 4. Video codec into the format.
  if (currentVideoCodec != kNoCodec) streamFormat_.videoCodec = currentVideoCodec;
  // 5. Latency and the report channel.
  streamFormat_.queueLimitMs = int32_t(engineQueueLatency(playQueue_->bufferTime()));
  streamFormat_.eventSink = &engineListener_;
  return true;
}

bool NetStreamCore::awaitEngineCaughtUp() {
  MediaPlayer* player;
  {
    ScopedCriticalSection hold(stateLock);
    player = dynamic_cast<MediaPlayer*>(engine);
  }
  if (!player) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(player->videoCaughtUp() && player->audioCaughtUp())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

bool NetStreamCore::readyToStart() {
  // 1. A server stream starts once its play was answered.
  if (!hasFileSource() && !playStarted) return false;
  const uint32_t bufferTime = playQueue_->bufferTime();
  const bool direct = directMode();
  // 2. Neither buffered nor direct: nothing to play from.
  if (bufferTime == 0 && !direct) return false;
  // 3. Nothing buffered: a stream of only data still starts its clock.
  int32_t d = bufferedMediaMs();
  if (d == 0) {
    ScopedCriticalSection holdState(stateLock);
    ScopedCriticalSection holdDirect(directLock());
    ScopedCriticalSection holdPlay(playQueue_->lock);
    if (bufferTime != 0 && !playQueue_->buffering && playQueue_->clockStart == -1) {
      if (RtmpMessage* data = peekChannel(kData)) {
        playQueue_->clockStart = host_->now();
        playQueue_->clockOffset = headTime(data);
        resyncRequested = 0;
      }
    }
    return false;
  }
  // 4. With what the queue reports.
  d = std::max(d, int32_t(playQueue_->bufferLength(true)));
  const bool both = peekChannel(kAudio) && peekChannel(kVideo);
  const bool ended = inputEnded();
  // 5. Still filling and not both kinds there yet.
  if (!ended && bufferTime != 0 && d < 2000 && queueBuffering() && !both) return false;
  // 6. Direct mode needs some media or a pause in arrivals.
  return !direct || d > 49 || both || directSinceInsertMs() > 249;
}

// ---- The engine ---------------------------------------------------------------------------------

void NetStreamCore::releaseEngine() {
  if (engine) engine->release();
  engine = nullptr;
}

void NetStreamCore::startEngine() {
  bool failed = false;
  bool stopped = false;
  {
    ScopedCriticalSection holdState(stateLock);
    ScopedCriticalSection holdDirect(directLock());
    ScopedCriticalSection holdPlay(playQueue_->lock);
    // 1. The request is being served.
    restartRequested = 0;
    // 2. The formats at the queue heads (a filled cache keeps the old ones).
    const bool fromCache = cacheEnabled() && !sampleCache.empty();
    if (!fromCache) {
      outputInfo_ = DecoderOutputInfo{};
      if (!detectFormats()) {
        restartRequested = 1;
        return;
      }
    }
    // 3. Nothing to play. NOTE: the video messages at the head that name no
    // codec go too; kept, they would count as data that arrived after the
    // stop and restart the engine into the same stop at every frame.
    if (streamFormat_.videoCodec == kNoCodec && streamFormat_.audioCodec == kNoCodec) {
      stopped = true;
      if (!directMode()) {
        for (RtmpMessage* v = playQueue_->head(MessageChannel::kVideo); v && v->videoCodecId() == 0;
             v = playQueue_->head(MessageChannel::kVideo)) {
          (void)playQueue_->popFrontLocked(MessageChannel::kVideo);
        }
      }
    } else {
      // 4. An engine of an earlier start goes.
      if (engine) {
        markPlatformDisplay(0);
        releaseCurrentFrame();
        releaseEngine();
      }
      // 5-8. The display side: the node's flags, the video output.
      DisplayNode* node = currentVideoDisplay();
      if (node) {
        renderInfoDirty = true;
        const uint32_t flags = host_->videoFlags(node);
        streamFormat_.displayFlags = int32_t(flags);
        gpuVideoPath = (flags & kStageVideoFlag) != 0;
      }
      if (!useHardwareDecoder) streamFormat_.noPlatformDecoder = 1;
      if (!streamFormat_.videoOutput) ensureVideoOutput(node);
      // 9. The engine, when its lists cover the stream (a StageVideo plane
      // leaves the choice to the engine's decoder table).
      engine = host_->createEngine(*this);
      if (engine && !gpuVideoPath) {
        int32_t videoList[16] = {};
        int32_t audioList[16] = {};
        CodecCapabilities caps;
        caps.videoCodecs = videoList;
        caps.videoCapacity = 16;
        caps.audioCodecs = audioList;
        caps.audioCapacity = 16;
        (void)engine->getCapabilities(streamFormat_.videoOutput, caps);
        if (!engineSupports(caps, streamFormat_)) {
          engine->release();
          engine = new CodecWrapper();
        }
      }
      streamFormat_.mode = StreamFormat::kFramesInMemory;
      // 10. A separate audio decoder.
      DecoderOutputInfo audioInfo;
      if (separateAudioDecode && !audioEngine) {
        audioEngine = host_->createAudioEngine(*this);
        audioInfo.format = outputInfo_.format;
        if (!audioEngine || !audioEngine->open(streamFormat_, audioInfo)) {
          separateAudioDecode = false;
        } else {
          streamFormat_.audioCodec = kAudioCodecPcm;
        }
      }
      // 11-12. Open.
      if (!engine || !engine->open(streamFormat_, outputInfo_)) {
        failed = true;
      } else {
        // The sound's layout is the one the audio decoder gives.
        if (separateAudioDecode && audioEngine) {
          outputInfo_.format = audioInfo.format;
          outputInfo_.statusDetail = audioInfo.statusDetail;
        }
        // 13. Started.
        markPlatformDisplay(1);
        resyncRequested = 1;
        if (hasAudio()) {
          resendAacConfig(-1);
          applyVolume(true);
        }
        if (hasVideo()) {
          primeVideo();
          needFirstFrame = true;
        }
        // 14. A filled cache is fed again from the clock.
        if (cacheEnabled() && !sampleCache.empty()) {
          cacheTrim(clockMs);
          if (!sampleCache.audio.empty()) resyncTargetMs = sampleCache.audio.front()->time;
          else if (!sampleCache.video.empty()) resyncTargetMs = sampleCache.video.front()->time;
          else resyncTargetMs = -1;
          engine->seek(resyncTargetMs);
          cacheRequeue();
        }
      }
    }
  }
  if (stopped) {
    playStopped = true;
    raiseStatus("NetStream.Play.Stop");
    return;
  }
  if (failed) {
    failPlayback();
    return;
  }
  // 15. A buffered stream waits paused until its buffer is full.
  if (playQueue_->bufferTime() != 0) {
    engine->pause();
    enginePaused = true;
  }
  restartRequested = 0;
  closing = false;
}

void NetStreamCore::failPlayback() {
  markPlatformDisplay(0);
  {
    ScopedCriticalSection hold(stateLock);
    releaseCurrentFrame();
    releaseEngine();
  }
  close(/*keepSource=*/false);
  raiseStatus("NetStream.Play.Failed");
  raiseStatus("NetStream.Play.Stop");
}

void NetStreamCore::stopEngine() {
  stopFeeder();
  playQueue_->releaseAudioChannel();
  markPlatformDisplay(0);
  releaseCurrentFrame();
  ScopedCriticalSection hold(stateLock);
  releaseEngine();
}

void NetStreamCore::restartEngine() {
  stopEngine();
  restartRequested = 1;
  ScopedCriticalSection holdDirect(directLock());
  ScopedCriticalSection holdPlay(playQueue_->lock);
  // Restart at a keyframe: inter frames before it cannot be decoded.
  if (!cacheEnabled()) {
    for (RtmpMessage* v = playQueue_->head(MessageChannel::kVideo); v; v = playQueue_->head(MessageChannel::kVideo)) {
      if (v->dataSize() != 0 && v->videoFrameType() == 1) break;
      (void)playQueue_->popFrontLocked(MessageChannel::kVideo);
    }
  }
  RtmpMessage* v = playQueue_->head(MessageChannel::kVideo);
  RtmpMessage* a = playQueue_->head(MessageChannel::kAudio);
  if (v && hasAudio() && a) v->setTimestamp(a->timestamp());
}

void NetStreamCore::clearPlaybackPositions(bool clearCache) {
  lastFrameMs = -1;
  endHandled = false;
  inputEndSignalled = false;
  playStopped = false;
  lastAudioReadMs = 0;
  lastAudioReadWallMs = 0;
  lastAudioFedMs = 0;
  lastVideoFedMs = 0;
  resyncTargetMs = -1;
  reports.clear();
  needFirstFrame = true;
  inSeekSequence = false;
  audioGapMarker = false;
  if (clearCache) cacheClear();
  if (!engine && streamSource) streamSource->resumePresentation();
}

void NetStreamCore::setEngineQueueLimit() {
  const uint32_t l = engineQueueLatency(playQueue_->bufferTime());
  streamFormat_.queueLimitMs = int32_t(l);
  if (engine) engine->setQueueLimit(int32_t(l));
}

void NetStreamCore::startBuffering() { playQueue_->startBuffering(); }

void NetStreamCore::pauseForSystem() {
  {
    ScopedCriticalSection hold(stateLock);
    if (suspended) return;
    suspended = true;
  }
  // What the script's pause does to the engine, without its status: the
  // sound stops and the engine waits at the time that stands.
  if (streamMode == 2 && !paused) {
    playQueue_->releaseAudioChannel();
    if (engine && !enginePaused) {
      engine->pause();
      enginePaused = true;
    }
    holdTimeForResync();
  }
}

void NetStreamCore::resumeFromSystem() {
  bool was;
  {
    ScopedCriticalSection hold(stateLock);
    was = suspended;
    suspended = false;
  }
  // Back from where the time stood, not from where the clock went meanwhile.
  if (was && streamMode == 2 && !paused) {
    if (engine && enginePaused) {
      engine->resume();
      enginePaused = false;
    }
    holdTimeForResync();
  }
  feederWake.signal();
}

void NetStreamCore::holdTimeForResync() {
  if (!resyncRequested) {
    ScopedCriticalSection hold(timeLock);
    resyncTargetMs = int32_t(timeSeconds * 1000);
  }
  resyncRequested = 1;
}

void NetStreamCore::releaseVideoResources() {
  const bool hardware = engine && outputInfo_.decodeStatus != DecoderOutputInfo::kSoftwareDecoding;
  if (hardware || videoOutputHoldsResources()) {
    restartEngine();
    releaseVideoOutputResources();
  }
}

// ---- The per-frame service ----------------------------------------------------------------------

bool NetStreamCore::awaitFeederPasses(int passes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int pass = 0; pass < passes && feederMarkedRunning(); ++pass) {
    const uint64_t before = feederPasses.load();
    feederWake.signal();
    while (feederPasses.load() == before && feederMarkedRunning()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
  }
  return true;
}

bool NetStreamCore::service() {
  const int32_t swf = host_->swfVersion();
  // The download source could not store what it received.
  if (downloadCloseWanted.exchange(false)) {
    close(/*keepSource=*/false);
    return false;
  }
  // 1. The player's count of streams playing video.
  const bool playing = engine && !paused;
  if (playing != reportedPlaying) {
    host_->setVideoPlaying(playing);
    reportedPlaying = playing;
  }
  // 2. Status events of the queues.
  if (swf > 14 || !downloadSource || !paused) playQueue_->dispatchStatus();
  dispatchPublishStatus();
  // 3. NetStream.time.
  advanceTime();
  // 4. The engine switched decoders: feed it again from the cache.
  if (reports.decoderSwitched.exchange(0)) {
    if (engine && cacheEnabled() && !sampleCache.empty()) {
      ScopedCriticalSection holdState(stateLock);
      ScopedCriticalSection holdDirect(directLock());
      ScopedCriticalSection holdPlay(playQueue_->lock);
      cacheTrim(clockMs);
      const MediaSample* firstVideo = sampleCache.video.empty() ? nullptr : sampleCache.video.front();
      const int32_t codec = firstVideo && firstVideo->payload ? (firstVideo->payload[0] & 0x0F) : kNoCodec;
      if (codec == streamFormat_.videoCodec) {
        if (!sampleCache.audio.empty()) resyncTargetMs = sampleCache.audio.front()->time;
        else if (firstVideo) resyncTargetMs = firstVideo->time;
        else resyncTargetMs = -1;
        resendAacConfig(resyncTargetMs);
        engine->seek(resyncTargetMs);
        cacheRequeue();
      } else {
        cacheClear();
      }
    }
  }
  // 5. The engine failed.
  if (reports.engineFailed.exchange(0)) failPlayback();
  // 6. Restart.
  const bool onPlatform = streamSource && streamSource->platformPlaybackActive();
  if (!onPlatform && (restartRequested.load() || restartPending.load())) {
    bool drained = true;
    // a. Nothing may reach an engine that is being restarted.
    stopFeeder();
    // b. Drain first.
    if (restartPending.load() && engine) {
      if (!inputEndSignalled) {
        inputEndSignalled = true;
        engine->endOfInput();
      }
      drained = reports.engineDrained.load() != 0;
    }
    if (drained) {
      // c. Enough data?
      if (!readyToStart()) return false;
      // d. Tear the drained engine down.
      if (restartPending.load()) {
        markPlatformDisplay(0);
        releaseCurrentFrame();
        playQueue_->releaseAudioChannel();
        {
          ScopedCriticalSection hold(stateLock);
          releaseEngine();
        }
        clearPlaybackPositions(true);
        restartPending = 0;
        resyncRequested = 1;
      }
      // e. Start.
      startEngine();
      if (restartRequested.load()) return false;
      // f. Feed. NOTE: a stream without a buffer gets its streaming sound
      // first (the resync below would make it a pass later), or the
      // feeder's first pass would hand its sound to the engine.
      if (engine && !paused) matchStreamingSound();
      if (engine) (void)startFeeder();
    }
  }
  // 7. New data after a stop restarts the engine.
  if (playStopped) {
    if (bufferedMediaMs() != 0) {
      restartPending = 1;
      audioHeaderByte = kNoCodec;
      currentVideoCodec = kNoCodec;
    }
    if (!(needFirstFrame && hasVideo())) return false;
  }
  // 8. The source's own step.
  if (streamSource) streamSource->service();
  // 9. Nothing to present without an engine.
  if (!engine) return false;
  // 10. The rest is decode time.
  std::unique_ptr<PlayerSpan> span;
  if (player_) span = std::make_unique<PlayerSpan>(*player_, ".network.decode");
  // 11. The cache follows the clock.
  if (cacheEnabled()) {
    ScopedCriticalSection holdDirect(directLock());
    ScopedCriticalSection holdPlay(playQueue_->lock);
    cacheTrim(clockMs);
  }
  // 12. The engine's sound restarted at another format.
  if (reports.positionReset.exchange(0)) {
    const int32_t at = streamClock();
    ScopedCriticalSection hold(stateLock);
    resyncTargetMs = at;
    resyncRequested = 1;
    outputInfo_.format = std::bit_cast<PcmFormat>(reports.resetFormat.load());
  }
  const uint32_t bufferTime = playQueue_->bufferTime();
  bool hasChannel;
  {
    ScopedCriticalSection hold(playQueue_->lock);
    hasChannel = playQueue_->audioChannel != nullptr;
  }
  // 13. Audio arrived for a stream that plays without an audio channel.
  if (bufferTime != 0 && !hasChannel && !resyncRequested.load() && hasAudio() && peekChannel(kAudio)) {
    ScopedCriticalSection hold(stateLock);
    resyncTargetMs = std::max(lastAudioReadMs, lastFrameMs);
    resyncRequested = 1;
  }
  // 14. Resync at the chosen target. The mixer's channel is opened and
  // released without `stateLock`: the mixer's thread takes that lock inside
  // its own when it pulls.
  // On a virtual clock the feeder's choice of the target is waited for:
  // whether its pass ran before this point or after would start the clock a
  // tick apart from one run to the next.
  if (settledByHost.load() && feederMarkedRunning()) {
    bool choosing;
    {
      ScopedCriticalSection hold(stateLock);
      choosing = resyncRequested.load() && resyncTargetMs < 0;
    }
    if (choosing && awaitFeederPasses(2)) (void)awaitEngineCaughtUp();
  }
  int32_t target;
  bool clockUnplaced;
  {
    ScopedCriticalSection hold(stateLock);
    target = resyncRequested.load() ? resyncTargetMs : -1;
    // The feeder may choose the target while the rest of this service runs;
    // a picture shown then would complete a seek at the old time. It waits
    // for the next service, which places the time first.
    clockUnplaced = resyncRequested.load() && target < 0;
  }
  if (target >= 0) {
    feederWake.signal();
    if (!hasVideo()) {
      const int32_t now = streamClock();
      ScopedCriticalSection hold(stateLock);
      if (completionPending && completionTargetMs <= now) markCompletionDue(completionTargetMs);
      completionPending = false;
      completionTargetMs = -1;
    }
    if (!paused) {
      matchStreamingSound();
      if (directMode()) {
        resyncRequested = 0;
      } else {
        {
          ScopedCriticalSection hold(stateLock);
          timeSeconds = target / 1000.0;
        }
        if (reports.frameGate.load() && (queueEnded() || !queueBuffering())) {
          playQueue_->checkFull(nullptr);
          if (!hasAudio()) {
            playQueue_->releaseAudioChannel();
          } else {
            playQueue_->openAudioChannel();
          }
          {
            ScopedCriticalSection holdPlay(playQueue_->lock);
            playQueue_->clockStart = host_->now();
            playQueue_->clockOffset = target;
            playQueue_->audioSamplesConsumed = 0;
          }
          ScopedCriticalSection hold(stateLock);
          timeSeconds = target / 1000.0;
          resyncTargetMs = -1;
          resyncRequested = 0;
        }
      }
    } else {
      ScopedCriticalSection hold(stateLock);
      timeSeconds = target / 1000.0;
    }
    const int32_t now = streamClock();
    ScopedCriticalSection hold(stateLock);
    timeSeconds = now / 1000.0;
  }
  // 15. Buffering: the engine waits at the current time.
  bool gap;
  {
    ScopedCriticalSection hold(stateLock);
    gap = audioGapMarker;  // The feeder's.
  }
  if (bufferTime != 0 && queueBuffering() && !resyncRequested.load() && !inputEnded() && !gap) {
    playQueue_->releaseAudioChannel();
    ScopedCriticalSection hold(stateLock);
    resyncTargetMs = int32_t(timeSeconds * 1000);
    resyncRequested = 1;
    if (!enginePaused) {
      engine->pause();
      enginePaused = true;
    }
  }
  // 16. A held data message.
  if (pendingDataMessage) {
    RtmpMessage* m = pendingDataMessage;
    pendingDataMessage = nullptr;
    (void)deliverDataMessage(m);
    delete m;
  }
  // 17. The end: stop and play-complete. NOTE: the feeder stops too; left
  // running it would hand data that arrives after the stop to the drained
  // engine before step 7 sees it, and the restart would never come.
  if (endReached && !endHandled) {
    stopFeeder();
    endReached = false;
    endHandled = true;
    playStopped = true;
    if (pendingPlayComplete) {
      RtmpMessage* m = pendingPlayComplete;
      pendingPlayComplete = nullptr;
      (void)deliverDataMessage(m);
      delete m;
    } else if (downloadSource && swf > 11) {
      postPlayComplete();
    }
  }
  if (!engine) return false;  // A callback closed the stream.
  // 18. Statistics.
  DecoderStatistics stats;
  engine->getStatistics(stats);
  queuedVideoBytes = stats.queuedVideoBytes;
  droppedFrames = stats.droppedFrames;
  if (const int32_t status = reports.decodeStatusChange.exchange(0)) {
    if (status != outputInfo_.decodeStatus) renderInfoDirty = true;
    outputInfo_.decodeStatus = status;
  }
  // 19. Catching up with a live edge.
  if (playQueue_->catchUpPeriod() > 0) playQueue_->catchUpStep();
  // 20. Running dry.
  double t;
  bool dry, stale, soundLeft = false;
  {
    ScopedCriticalSection hold(stateLock);
    t = timeSeconds;
    const int32_t now = host_->now();
    stale = now - lastAudioReadWallMs >= 1001 || lastAudioReadMs - lastAudioFedMs > 1000;
    dry = (hasVideo() && lastVideoFedMs / 1000.0 <= t) ||
          (hasAudio() && lastAudioFedMs <= lastAudioReadMs && stale);
  }
  // Sound that outlasts the pictures plays to its end first: the end
  // releases the channel, and what the mixer had not taken yet would be
  // lost. Nor does the stream end when the mixer has taken the last of it:
  // the buffer empties once the time, which follows the listener, reaches
  // the newest sample (where a download's Play.Stop comes), and the end
  // waits until the device has played the last of the sound.
  if (dry && hasAudio() && !stale) {
    ScopedCriticalSection holdPlay(playQueue_->lock);
    const MixerChannel* channel = playQueue_->audioChannel;
    soundLeft = channel && channel->block && !channel->block->complete;
  }
  if (dry) {
    if (!reports.engineDrained.load()) {
      feederWake.signal();
    } else if (!soundLeft) {
      int32_t newest;
      {
        ScopedCriticalSection hold(stateLock);
        newest = std::max(lastVideoFedMs, lastAudioFedMs);
      }
      const bool clockFree = stale || !hasAudio();
      const bool atNewest = clockFree || int32_t(std::lround(t * 1000)) >= newest;
      // Drained with the input ended: the last sample has played.
      if (atNewest && playQueue_->bufferLength(true) <= 1000)
        playQueue_->startBuffering(inputEnded() ? PlaybackMessageQueue::AtStreamEnd::kYes
                                                : PlaybackMessageQueue::AtStreamEnd::kNo);
      if (atNewest && (clockFree || !playQueue_->soundToBeHeard())) {
        bool reached = false;
        {
          ScopedCriticalSection hold(stateLock);
          timeSeconds = std::max(timeSeconds, std::max(lastVideoFedMs, lastAudioFedMs) / 1000.0);
          if (!endHandled && inputEnded() && !endReached) reached = endReached = true;
        }
        if (reached) playQueue_->releaseAudioChannel();
      }
    }
  }
  // 21. The Video node's flags reach the engine.
  if (DisplayNode* node = currentVideoDisplay()) {
    const int32_t flags = int32_t(host_->videoFlags(node));
    if (flags != streamFormat_.displayFlags) {
      streamFormat_.displayFlags = flags;
      (void)engine->setDisplayFlags(uint32_t(flags));
    }
  }
  // 22. The engine asked for a flush.
  if (reports.flushRequested.exchange(0)) {
    releaseCurrentFrame();
    ScopedCriticalSection hold(stateLock);
    needFirstFrame = true;
  }
  // 23. Present the picture due now. On a virtual clock what this service
  // woke the feeder and the decoders for is waited for first, or the
  // picture would be found one run and not the next.
  if (settledByHost.load() && feederMarkedRunning() && awaitFeederPasses(2)) (void)awaitEngineCaughtUp();
  DisplayNode* node = currentVideoDisplay();
  const bool stage = node && (host_->videoFlags(node) & kStageVideoFlag) != 0;
  const bool presented = presentNextFrame(int32_t(t * 1000), stage, clockUnplaced);
  reportPresentation(presented);
  reportRenderStates();
  // 24. "render" for content that knows it.
  if (framePresented) {
    if (swf > 9) {
      if (NetStreamScriptOwner* owner = scriptOwner()) owner->dispatchRender();
    }
    framePresented = false;
  }
  // 25. A seek or step completed.
  if (completionDue) {
    const bool isStep = completionIsStep;
    completionIsStep = false;
    completionDue = false;
    std::string text = isStep ? "Step Complete" : "Seek Complete ";
    text += std::to_string(completedTargetMs);
    raiseStatus(isStep ? "NetStream.Step.Complete" : "NetStream.Seek.Complete", "status", text.c_str());
  }
  return presented;
}

}  // namespace qz::media
