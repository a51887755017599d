// The core's sub-objects and its lifecycle that touches them: making the
// queues, reset, close, and the host interfaces the playback queue and the
// append input see.

#include <algorithm>
#include <cmath>

#include "media/codecs/StreamAudioDecoder.h"
#include "media/video/containers/DirectMessageQueue.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/PublishMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/LegacyNetStream.h"
#include "media/video/netstream/NetStreamHost.h"
#include "media/video/netstream/StreamSource.h"
#include "player/PlayerTelemetry.h"

namespace qz::media {

// ---- Sub-objects --------------------------------------------------------------------------------

void NetStreamCore::buildParts() {
  // Each queue keeps a pointer to an adapter that is a member of this core, so the queues must not
  // outlive it. Most methods below use the three queues without a null check, so this has to run
  // before them.
  playQueue_ = new PlaybackMessageQueue(&queueHost);
  publishQueue_ = new PublishMessageQueue(&publishLink);
  directQueue_ = new DirectMessageQueue(&directHost);
}

// The video output goes first, while the queues still exist; the queues then go in the reverse of
// the order buildParts made them. Each pointer is cleared after its delete, so a second call
// deletes nothing.
void NetStreamCore::destroyParts() {
  destroyVideoOutput();
  delete directQueue_;
  directQueue_ = nullptr;
  delete publishQueue_;
  publishQueue_ = nullptr;
  delete playQueue_;
  playQueue_ = nullptr;
}

// The publish queue's feeders ride on the send channels 0 and 1, which are
// scheduled with the others (RtmpStreamPublish.cpp).
void NetStreamCore::registerPublishChannels() {}
void NetStreamCore::unregisterPublishChannels() {}
void NetStreamCore::resetPublishQueue() { publishQueue_->reset(); }
// The publish queue was built over publishLink, which offers only a clock and a wake-up; the host
// that can post statuses is therefore passed with the call.
void NetStreamCore::dispatchPublishStatus() { publishQueue_->dispatchStatus(queueHost); }

// Hands out the lock itself, for callers that must hold it across several steps, as reset does
// around cacheClear.
UnwindableLock* NetStreamCore::directLock() { return &directQueue_->lock; }
// Takes the direct queue's lock for the read, so the answer is a snapshot: the mode can change as
// soon as this returns.
bool NetStreamCore::directMode() {
  ScopedCriticalSection hold(directQueue_->lock);
  return directQueue_->directMode != 0;
}
double NetStreamCore::directDuration(MessageChannel channel) { return directQueue_->channelDuration(channel); }
int32_t NetStreamCore::directSinceInsertMs() { return int32_t(directQueue_->sinceLastInsert()); }
// The message still belongs to the queue, and the lock is released on return. The pointer is good
// only until something takes that message or clears the queue.
RtmpMessage* NetStreamCore::directHead(MessageChannel channel) {
  ScopedCriticalSection hold(directQueue_->lock);
  return directQueue_->head(channel);
}
// Looks up the head and takes it by its own timestamp under one hold of the lock, so no other
// thread can remove it in between. The caller owns the result; an empty channel gives null.
std::unique_ptr<RtmpMessage> NetStreamCore::directPop(MessageChannel channel) {
  ScopedCriticalSection hold(directQueue_->lock);
  RtmpMessage* head = directQueue_->head(channel);
  return head ? directQueue_->take(channel, head->timestamp()) : nullptr;
}

// True from the moment a transition is pending until notePlayStarted sets playStarted.
bool NetStreamCore::DirectHost::waitingForTransition() const { return core_.transitionPending && !core_.playStarted; }
uint32_t NetStreamCore::DirectHost::monotonicNow() { return uint32_t(core_.host_->now()); }
uint32_t NetStreamCore::PublishLink::now() { return uint32_t(core_.host_->now()); }
void NetStreamCore::PublishLink::wakeSender() {
  if (core_.connection) core_.connection->wakeConnection();
}

// Each entry of both lists holds one reference to its sample. It is given back before the list is
// cleared, since clearing raw pointers releases nothing.
void NetStreamCore::releasePendingSamples() {
  for (MediaSample* s : pendingSamples) s->release();
  pendingSamples.clear();
  for (MediaSample* s : pendingSamples2) s->release();
  pendingSamples2.clear();
}

// Brings the streaming sound in line with the direct queue's mode: one exists in direct mode, none
// otherwise. Call it after anything that may have changed the mode or the sound; a repeated call
// with nothing changed keeps the present sound.
void NetStreamCore::matchStreamingSound() {
  if (!directMode()) {
    dropStreamingSound();
    return;
  }
  // The direct queue's lock comes before the playback queue's, here as in dropStreamingSound and
  // reset. Taking them in the other order could deadlock against these methods.
  ScopedCriticalSection holdDirect(directQueue_->lock);
  ScopedCriticalSection holdPlay(playQueue_->lock);
  if (streamingSound) return;
  streamingSound = host_->makeStreamingSound(*this);
  // A stream that plays on sends no new AAC sequence header: the kept one
  // starts the new sound's decoder.
  if (streamingSound && aacConfigSample && aacConfigSample->payload && aacConfigSample->length >= 2) {
    StreamAudioTag tag;
    // A negative sample time would wrap in the unsigned timestamp, so it is raised to 0: -1 gives
    // 0 rather than 4294967295, and 40 stays 40.
    tag.timestamp = uint32_t(std::max(aacConfigSample->time, 0));
    tag.payload.assign(aacConfigSample->payload, aacConfigSample->payload + aacConfigSample->length);
    (void)streamingSound->pushTag(tag, soundTransform.get());
  }
}

void NetStreamCore::dropStreamingSound() {
  std::unique_ptr<StreamAudioDecoder> gone;
  {
    ScopedCriticalSection holdDirect(directQueue_->lock);
    ScopedCriticalSection holdPlay(playQueue_->lock);
    // The move leaves streamingSound null while both locks are held. The decoder itself dies with
    // the local pointer at the end of the function, after the inner block has dropped the locks.
    gone = std::move(streamingSound);
  }
  // Its output stops outside the locks: the feeder can no longer reach it.
}

// Copies the payload into the tag, so the message can be destroyed once this returns. Without a
// streaming sound the message is ignored.
void NetStreamCore::feedStreamingSound(const RtmpMessage& message) {
  if (!streamingSound) return;
  StreamAudioTag tag;
  tag.timestamp = message.timestamp();
  tag.payload.assign(message.payload(), message.payload() + message.dataSize());
  (void)streamingSound->pushTag(tag, soundTransform.get());
}

// A sound that exists but is still waiting, or has run out of buffered audio, does not count as
// playing.
bool NetStreamCore::streamingSoundPlaying() {
  return streamingSound && !streamingSound->waiting() && streamingSound->hasBufferedAudio();
}

void NetStreamCore::postPlayComplete() {
  // Content below SWF version 12 gets no end-of-play notice by this route.
  if (host_->swfVersion() < 12) return;
  if (NetStreamScriptOwner* owner = scriptOwner()) owner->postPlayComplete();
}

bool NetStreamCore::deliverDataMessage(RtmpMessage* message) {
  // The body of the last onMetaData is kept, as the stream's metadata
  // getters read it; the script owner decodes and calls the handler.
  if (!message) return false;
  if (PlaybackMessageQueue::isMetadataMessage(*message)) {
    // The whole payload is copied because the message may die right after delivery. This happens
    // before the leading byte is stripped, so a type 15 body is saved with its 0 in front.
    lastMetaData.assign(message->payload(), message->payload() + message->dataSize());
  }
  // Counts each message that is not null, including one turned away just below for a missing or
  // nonzero lead.
  ++deliveredDataMessages;
  const uint8_t* body = message->payload();
  uint32_t length = message->dataSize();
  // An AMF3 data message has one leading 0 before its AMF0 values.
  const bool lead = message->type() == 15;
  // A type 15 message that is empty or does not start with 0 is not decoded. The answer is then
  // false when a script owner exists and true when none does.
  if (lead && (length == 0 || body[0] != 0)) return scriptOwner() == nullptr;
  if (lead) {
    // Steps past the lead so that both kinds of message look alike from here on: a type 15 payload
    // of 10 bytes goes on as 9, starting at its second byte.
    ++body;
    --length;
  }
  // The picture size and frame rate are the stream's before the client sees them.
  takeMetaDataFields(body, length);
  NetStreamScriptOwner* owner = scriptOwner();
  // A plain core's AS1/AS2 stream object hears the handler itself.
  if (!owner) return legacyStream ? deliverLegacyStreamData(*this, body, length) : true;
  return owner->dispatchData(body, length, message->timestamp());
}

// Delivers at most one message per call, and returns false only when the channel is empty. A
// caller that wants them all repeats the call until then.
bool NetStreamCore::deliverPreloadMessage() {
  // Nothing plays, so the time stands: every data message goes at once.
  std::unique_ptr<RtmpMessage> m = popChannel(2);
  if (!m) return false;
  // An empty message marks the end of the preload: the mode is switched off before the owner is
  // told. The owner is called directly, so the version test in postPlayComplete does not apply.
  if (m->dataSize() == 0) {
    preloadMode = false;
    if (NetStreamScriptOwner* owner = scriptOwner()) owner->postPlayComplete();
    return true;
  }
  (void)deliverDataMessage(m.get());
  return true;
}

// ---- Reset and close ----------------------------------------------------------------------------

void NetStreamCore::resetPlaybackState() {
  // A plain assignment, so every flag other than kKeepSampleCache is dropped. Code that needs an
  // old flag must read it before the reset, as close does with kClosingFlag.
  stateFlags = kKeepSampleCache;
  separateAudioDecode = false;
  inputEndSignalled = false;
  playStopped = false;
  restartRequested = 0;
  restartPending = 0;
  endHandled = false;
  serverInputEnded = false;
  playStarted = false;
  endReached = false;
  framePresented = false;
  renderInfoDirty = false;
  completionDue = false;
  gpuVideoPath = false;
  needFirstFrame = true;
  inSeekSequence = false;
  completionPending = false;
  completionIsStep = false;
  enginePaused = false;
  seekEngineOnResync = false;
  closing = false;
  audioGapMarker = false;
  feedLimitMs = -1;
  bufferTimeZero = false;
  reportedPlaying = false;
  lastVolume = 0;
  audioHeaderByte = kNoCodec;
  currentVideoCodec = kNoCodec;
  queuedVideoBytes = 0;
  // In the time fields set to -1 here, the value means that no time is known, since 0 is a valid
  // stream position.
  completionTargetMs = -1;
  completedTargetMs = -1;
  lastFrameMs = -1;
  lastAudioReadMs = 0;
  lastAudioReadWallMs = 0;
  lastAudioFedMs = 0;
  lastVideoFedMs = 0;
  resyncTargetMs = -1;
  clockMs = 0;
  reports.clear();
  // The video output is carried over the wipe of the format. It is an object with its own
  // lifetime, and losing the pointer here would leave destroyVideoOutput, which reset calls next,
  // without it.
  NetStreamVideoOutput* output = streamFormat_.videoOutput;
  streamFormat_ = StreamFormat{};
  streamFormat_.videoOutput = output;
  outputInfo_ = DecoderOutputInfo{};
}

// With both arguments false, the engines are released while the source and the kept configuration
// samples stay for further play. `release` also deletes the source, gives back those samples and
// detaches the display. `forget` clears pointers without releasing what they point to. The feeder
// is stopped first in every case, so it does not run while its state is torn down.
void NetStreamCore::reset(bool forget, bool release) {
  stopFeeder();
  {
    ScopedCriticalSection hold(stateLock);
    if (streamSource) streamSource->reset(forget, release);
    if (forget) {
      // The owner is going: these belong to nobody any more.
      streamSource = nullptr;
      audioEngine = nullptr;
      avcConfigSample = lastKeySample = aacConfigSample = nullptr;
      pendingPlayComplete = nullptr;
    } else {
      if (engine) {
        writeStatisticsLine();
        releaseCurrentFrame();
        releaseEngine();
      }
      if (audioEngine) {
        audioEngine->release();
        audioEngine = nullptr;
      }
    }
    if (release) {
      // After `forget` the source and the three samples are already null, so this delete and the
      // loop below do nothing to them.
      delete streamSource;
      streamSource = nullptr;
      for (MediaSample** s : {&avcConfigSample, &lastKeySample, &aacConfigSample}) {
        if (*s) (*s)->release();
        *s = nullptr;
      }
      if (DisplayNode* node = currentVideoDisplay()) detachVideoDisplay(node);
    }
    resetPlaybackState();
    releasePendingSamples();
    destroyVideoOutput();
    delete pendingPlayComplete;
    pendingPlayComplete = nullptr;
  }
  // From here on the state lock is free again: the steps below take the queues' locks, which are
  // thus not nested inside it.
  matchStreamingSound();
  playQueue_->flush(/*restart=*/true, /*keep=*/false);
  if (cacheEnabled()) {
    ScopedCriticalSection holdDirect(directLock());
    ScopedCriticalSection holdPlay(playQueue_->lock);
    cacheClear();
  }
}

// Must run again whenever bufferTimeMs or streamMode changes by other means, since the queues hold
// their own copy of the time. For example, in stream mode 2 a time of 0 empties both queues and
// turns direct mode on, while 100 without a flush keeps their content and turns it off.
void NetStreamCore::applyBufferTime(bool flush) {
  // 1. Both queues take the time.
  playQueue_->setBufferTime(bufferTimeMs);
  publishQueue_->setBufferTime(bufferTimeMs);
  // 2. A flush, or no buffer at all: both start over.
  if (bufferTimeMs == 0 || flush) {
    playQueue_->flush(/*restart=*/true, /*keep=*/false);
    publishQueue_->reset();
  }
  // 3. A playing stream without a buffer plays from the direct queue.
  if (streamMode == 2) {
    ScopedCriticalSection hold(directQueue_->lock);
    directQueue_->directMode = bufferTimeMs == 0 ? 1 : 0;
  }
}

void NetStreamCore::close(bool keepSource) {
  std::unique_ptr<PlayerSpan> span;
  // Held by a local pointer so that the span lasts until close returns; a core without a player
  // has none.
  if (player_) span = std::make_unique<PlayerSpan>(*player_, ".network.close");
  // 1-2. Closing; the frame-rate sums start again.
  closing = true;
  writeStatisticsLine();
  detachMediaSources();
  // 3-4. The source and a stage-video display let go.
  if (streamSource) streamSource->close(keepSource);
  releaseDisplay();
  // 5. A reset, or the last picture stays on the display.
  if (keepSource || videoDisplays.empty() || (stateFlags & kClosingFlag) != 0) {
    // The argument arrives in reset as `release`: close(true) deletes the source object, while
    // close(false) keeps it and resets it.
    reset(/*forget=*/false, /*release=*/keepSource);
  } else {
    // The engine is paused and stopped but not released, and neither the display nor the video
    // output is taken away, so the last picture can stay.
    stopFeeder();
    if (engine) {
      engine->pause();
      matchStreamingSound();
      playQueue_->releaseAudioChannel();
      (void)engine->stop(false);
    }
    if (videoOutput_) flushPresenter(videoOutput_);
  }
  // 6-7. The download and the buffer time.
  dropDownloadSource();
  // The flush is forced because the branch that keeps the last picture did not go through reset,
  // so its queues may still hold messages.
  applyBufferTime(/*flush=*/true);
  // 8. Back to idle.
  paused = false;
  playStarted = false;
  {
    ScopedCriticalSection hold(timeLock);
    // The time is guarded by its own lock, apart from the state and queue locks.
    timeSeconds = 0;
  }
  streamMode = 0;
  {
    ScopedCriticalSection fps(fpsLock);
    currentFps = 0;
    decodedFrames = 0;
    for (uint32_t& t : frameTimes) t = 0;
  }
  {
    ScopedCriticalSection hold(directQueue_->lock);
    // Not redundant: applyBufferTime ran while streamMode still had its old value, so a mode 2
    // stream with a buffer time of 0 has just had direct mode turned on.
    directQueue_->directMode = 0;
  }
  {
    ScopedCriticalSection hold(playQueue_->lock);
    // -1 stands for no message seen yet, so the first timestamp of the next play is not compared
    // with one from this play.
    playQueue_->lastTimestamp = -1;
    playQueue_->lastVideoTimestamp = -1;
    playQueue_->transitionPending = 0;
    playQueue_->serverStopped = 0;
    playQueue_->pauseNoticesToSwallow = 0;
  }
  maxPauseBufferTimeMs = 600000;
  clearMeters();
  metaDataWidth = metaDataHeight = 0;
  droppedFrames = 0;
  audioLossRate = 0;
  videoLossRate = 0;
  uri = PryleString();
  forgetSavedData();
}

void NetStreamCore::dispose() {
  // The reset comes first because close(false) alone keeps the engine when a display is attached;
  // here it has to be released in either case.
  reset(/*forget=*/false, /*release=*/false);
  close(/*keepSource=*/false);
}

void NetStreamCore::dropDownloadSource() {
  // The progressive source cancels its queued load (stopLoad) before each
  // drop, so nothing the player still holds feeds the released source.
  setDownloadSource(nullptr);
}

void NetStreamCore::setDownloadSource(ProgressiveDownloadSource* source) {
  // The new reference is taken before the old one is given back. Setting the source that is
  // already held would otherwise drop its last reference and destroy it while in use. Null simply
  // lets the current source go.
  if (source) source->addRef();
  ProgressiveDownloadSource* old = downloadSource;
  downloadSource = source;
  if (old) old->release();
}

PlaybackMessageQueue& NetStreamCore::DownloadHost::playQueue() { return *core_.playQueue_; }
void NetStreamCore::DownloadHost::wakeFeeder() { core_.feederWake.signal(); }
// Only records the wish. Closing at once would run close, which drops the download source,
// possibly while that source is still inside this call.
void NetStreamCore::DownloadHost::closeStream() { core_.downloadCloseWanted = true; }
uint32_t NetStreamCore::DownloadHost::minProgressiveBuffer() const { return core_.minProgressiveBufferMs; }
int32_t NetStreamCore::DownloadHost::streamAudioCodec() const { return core_.streamFormat_.audioCodec; }
// False when the stream has no display at all.
bool NetStreamCore::DownloadHost::showsOnStageVideo() const {
  DisplayNode* node = core_.currentVideoDisplay();
  return node && (core_.host_->videoFlags(node) & kStageVideoFlag) != 0;
}
void NetStreamCore::DownloadHost::restartFromBeginning() { core_.restartFromBeginning(); }
void NetStreamCore::DownloadHost::postStatus(const char* code, const char* level, const std::string& description) {
  (void)core_.raiseStatus(code, level, description.empty() ? nullptr : description.c_str());
}

void NetStreamCore::releaseDisplay() {
  DisplayNode* node = currentVideoDisplay();
  // Only a stage-video display is let go; any other display keeps its node untouched.
  if (!node || (host_->videoFlags(node) & kStageVideoFlag) == 0) return;
  releaseDisplayNode(node);
}

void NetStreamCore::releaseDisplayNode(DisplayNode* node) {
  // FIXME: the node's render data and bitmap belong to the Video display;
  // until it offers their release the node keeps them.
  (void)node;
}

void NetStreamCore::markPlatformDisplay(int32_t value) {
  // FIXME: video textures have no platform object yet.
  (void)value;
}

// ---- The append input's sink --------------------------------------------------------------------

void NetStreamCore::AppendSink::enqueueTag(std::unique_ptr<RtmpMessage> tag) { core_.queueMessage(std::move(tag), true); }
uint32_t NetStreamCore::AppendSink::streamId() const { return core_.streamId; }
void NetStreamCore::AppendSink::markEnded() { core_.playQueue().markEnded(); }
void NetStreamCore::AppendSink::seekPoint(double seconds, double position) {
  // Only the ActionScript 3 stream appends bytes.
  const double numbers[2] = {seconds, position};
  // The array lives on this stack frame, so the owner has to read the numbers during the call. The
  // handler gets the seconds first, then the position.
  if (NetStreamScriptOwner* owner = core_.scriptOwner()) owner->callClientWithNumbers("onSeekPoint", numbers, 2);
}

// ---- The playback queue's host ------------------------------------------------------------------

uint32_t NetStreamCore::QueueHost::now() { return uint32_t(core_.host_->now()); }
Player* NetStreamCore::QueueHost::player() { return core_.player_; }
SecurityContext* NetStreamCore::QueueHost::securityContext() { return core_.securityContext; }
void NetStreamCore::QueueHost::wakeSoundMixer() {}
// A host without an output lock turns this and unlockAudioOutput into no-ops. Otherwise each call
// needs its matching unlock.
void NetStreamCore::QueueHost::lockAudioOutput() {
  if (UnwindableLock* l = core_.host_->audioOutputLock()) l->lock();
}
void NetStreamCore::QueueHost::unlockAudioOutput() {
  if (UnwindableLock* l = core_.host_->audioOutputLock()) l->unlock();
}
bool NetStreamCore::QueueHost::isProgressive() const { return core_.downloadSource != nullptr; }
bool NetStreamCore::QueueHost::isAppendBytesMode() const { return core_.appendBytesMode; }
bool NetStreamCore::QueueHost::isPaused() const { return core_.paused; }
bool NetStreamCore::QueueHost::playStopped() const { return core_.playStopped; }
int32_t NetStreamCore::QueueHost::swfVersion() const { return core_.host_->swfVersion(); }
// Needs every condition at once: no progressive download, the stream's own setting on, a nonzero
// buffer time, and a connection whose server announces the capability.
bool NetStreamCore::QueueHost::inBufferSeekEnabled() const {
  return !core_.downloadSource && core_.inBufferSeek && core_.bufferTimeMs != 0 && core_.connection &&
         (core_.connection->serverCapabilities() & NetStreamConnection::kInBufferSeek) != 0;
}
// Negative times count as 0; cast directly, -1 would become a back buffer of 4294967295 ms.
uint32_t NetStreamCore::QueueHost::backBufferTime() const { return uint32_t(std::max(core_.backBufferTimeMs, 0)); }
uint32_t NetStreamCore::QueueHost::maxBufferTime() const { return core_.bufferTimeMaxMs; }
double NetStreamCore::QueueHost::streamTimeSeconds() const { return core_.timeSeconds; }
void NetStreamCore::QueueHost::setStreamTimeSeconds(double seconds) { core_.timeSeconds = seconds; }
bool NetStreamCore::QueueHost::resyncPending() const { return core_.resyncRequested.load() != 0; }
// While no target is set, resyncTargetMs is -1 and the cast returns 4294967295.
uint32_t NetStreamCore::QueueHost::resyncTarget() const { return uint32_t(core_.resyncTargetMs); }
// The target is stored before the request is raised, so whoever sees the request finds its target.
// Asking for 1500 stores 1500 and leaves the feeder to its poll; kNoTime keeps a target set
// earlier, and wakes the feeder only if there is none.
void NetStreamCore::QueueHost::requestResync(uint32_t targetMs) {
  if (targetMs != kNoTime) core_.resyncTargetMs = int32_t(targetMs);
  core_.resyncRequested = 1;
  // Without a target the feeder's next pass chooses one: it need not wait
  // for its poll.
  if (core_.resyncTargetMs < 0) core_.feederWake.signal();
}
int32_t NetStreamCore::QueueHost::lastAudioFed() const { return core_.lastAudioFedMs; }
int32_t NetStreamCore::QueueHost::lastVideoFed() const { return core_.lastVideoFedMs; }
int32_t NetStreamCore::QueueHost::lastPresentedFrameTime() const { return core_.lastFrameMs; }
bool NetStreamCore::QueueHost::steppingPending() const { return core_.completionPending; }
int32_t NetStreamCore::QueueHost::audioCodecId() const { return core_.streamFormat_.audioCodec; }
void NetStreamCore::QueueHost::setAudioCodecNone() { core_.streamFormat_.audioCodec = kNoCodec; }
int32_t NetStreamCore::QueueHost::videoCodecId() const { return core_.streamFormat_.videoCodec; }
bool NetStreamCore::QueueHost::hasNoAudioOutput() const { return core_.noAudioOutput; }
void NetStreamCore::QueueHost::setNoAudioOutput() { core_.noAudioOutput = true; }
bool NetStreamCore::QueueHost::engineRunning() const { return core_.engine && !core_.enginePaused; }
// Sets enginePaused along with the pause, which makes engineRunning false. Without an engine the
// flag stays as it was.
void NetStreamCore::QueueHost::pauseEngine() {
  if (!core_.engine) return;
  core_.engine->pause();
  core_.enginePaused = true;
}
void NetStreamCore::QueueHost::handVideoConfigToDecoder(std::unique_ptr<RtmpMessage> header) {
  // The decoder keeps its configuration across the flush: the header goes
  // to the engine as a configuration sample.
  if (!core_.engine || !header) return;
  // Ownership leaves the unique_ptr here. If no sample can be made the message is deleted by hand;
  // otherwise it goes with the sample.
  RtmpMessage* m = header.release();
  MediaSample* s = MediaSample::fromMessage(m);
  if (!s) {
    delete m;
    return;
  }
  s->frameClass = MediaSample::kConfiguration;
  s->headerLength = 5;
  // A refused sample is still ours, so its reference is given back; an accepted one belongs to the
  // engine.
  if (!core_.engine->submitSample(s, 1)) s->release();
}
// Returns the count before this raise: the first call gives 0, the second 1.
uint32_t NetStreamCore::QueueHost::noteBufferRaise() { return core_.minBufferRaises++; }
// Records the automatic minimum apart from the time in effect. Only the playback queue is told,
// and nothing is flushed, so what has been buffered so far stays.
void NetStreamCore::QueueHost::raiseBufferTime(uint32_t automaticMs, uint32_t effectiveMs) {
  core_.minProgressiveBufferMs = automaticMs;
  core_.bufferTimeMs = effectiveMs;
  core_.playQueue_->setBufferTime(effectiveMs);
}
void NetStreamCore::QueueHost::postStatus(const char* code, const char* level, const std::string& description) {
  (void)core_.raiseStatus(code, level, description.empty() ? nullptr : description.c_str());
}
// Also ends the wait reported by DirectHost::waitingForTransition, and withdraws an end of input
// noted for what played before.
void NetStreamCore::QueueHost::notePlayStarted() {
  core_.playStarted = true;
  core_.serverInputEnded = false;
}
void NetStreamCore::QueueHost::noteInputEnded() { core_.serverInputEnded = true; }
void NetStreamCore::QueueHost::bindAudioChannel(MixerChannel& channel) { core_.bindAudioChannel(channel); }
bool NetStreamCore::QueueHost::attachAudioChannel(MixerChannel& channel) { return core_.attachAudioChannel(channel); }
void NetStreamCore::QueueHost::detachAudioChannel(MixerChannel& channel) { core_.detachAudioChannel(channel); }
void NetStreamCore::QueueHost::prepareAudioChannel(MixerChannel& channel) { (void)channel; }

}  // namespace qz::media
