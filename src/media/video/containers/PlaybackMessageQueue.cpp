#include "media/video/containers/PlaybackMessageQueue.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

namespace qz::media {

namespace {

// Bits 2-3 of the FLV sound format: 5.5, 11, 22 and 44 kHz; samples of the
// format's rate times 2^shift are 44.1 kHz samples.
int32_t soundRateShift(uint32_t format) { return 3 - int32_t((format >> 2) & 3); }

bool isEmptyAudioMessage(const RtmpMessage& m) { return m.channel() == MessageChannel::kAudio && m.dataSize() == 0; }

}  // namespace

PlaybackMessageQueue::PlaybackMessageQueue(PlaybackQueueHost* host) : host_(host) { flush(true, false); }

PlaybackMessageQueue::~PlaybackMessageQueue() { flush(false, false); }

// ---- Producers -------------------------------------------------------------------

bool PlaybackMessageQueue::enqueue(std::unique_ptr<RtmpMessage> message, bool force) {
  if (!message) return false;
  ScopedCriticalSection guard(lock);
  if (!acceptLocked(*message, force)) return false;
  const RtmpMessage* added = message.get();
  forward_[int(added->channel())].append(std::move(message));
  checkFullLocked(added);
  return true;
}

bool PlaybackMessageQueue::acceptLocked(RtmpMessage& m, bool force) {
  const uint32_t ts = m.timestamp();
  const MessageChannel channel = m.channel();
  // 1. Without a buffer time the queue is not in use. While a play2
  // transition is pending the server sends again from the last video
  // timestamp: what comes at that very time the queue already has. Only a
  // server resends; a download or appended bytes never do.
  if (!force) {
    if (bufferTime_ == 0) return false;
    const bool fromServer = !host_->isProgressive() && !host_->isAppendBytesMode();
    if (transitionPending && fromServer && lastVideoTimestamp != -1 && ts == uint32_t(lastVideoTimestamp))
      return false;
  }
  // 2. After a truncation, audio the decoder already played past is stale.
  if (dropEarlyAudio && channel == MessageChannel::kAudio) {
    if (int64_t(ts) < int64_t(host_->lastAudioFed())) {
      if (!m.isAacSequenceHeader()) return false;
    } else {
      dropEarlyAudio = 0;
    }
  }
  // 3. A server that resends what is buffered (in-buffer seek) must not make
  // the lists go back in time or hold a message twice.
  if (host_->inBufferSeekEnabled()) {
    const RtmpMessage* tail = forward_[int(channel)].tail;
    if (tail && (tail->timestamp() > ts || sameAs(*tail, m))) return false;
  }
  // 4. What the play2 transition code reads as its offset.
  if (!force && !host_->isProgressive()) {
    if (channel == MessageChannel::kVideo && !(m.isVideoInfoFrame() && ts == 1)) {
      lastTimestamp = lastVideoTimestamp = int32_t(ts);
    } else if (lastVideoTimestamp == -1) {
      lastTimestamp = int32_t(ts);
    }
  }
  // 5. What cannot play is not kept.
  if (channel == MessageChannel::kAudio) {
    if (host_->hasNoAudioOutput()) return false;
    if (m.dataSize() != 0 && !m.isPlayableAudio()) return false;
  } else if (channel == MessageChannel::kVideo && m.dataSize() != 0 && waitForKeyframe) {
    const int32_t type = m.videoFrameType();
    if (type == 1) waitForKeyframe = 0;
    else if (type != 5) return false;
  }
  return true;
}

void PlaybackMessageQueue::appendData(std::unique_ptr<RtmpMessage> message) {
  if (!message) return;
  ScopedCriticalSection guard(lock);
  forward_[int(MessageChannel::kData)].append(std::move(message));
}

void PlaybackMessageQueue::markEnded() {
  ScopedCriticalSection guard(lock);
  if (!ended) flushPending = 1;
  ended = 1;
}

// ---- The decode side --------------------------------------------------------------

std::unique_ptr<RtmpMessage> PlaybackMessageQueue::popFront(MessageChannel channel) {
  ScopedCriticalSection guard(lock);
  return popFrontLocked(channel);
}

std::unique_ptr<RtmpMessage> PlaybackMessageQueue::popFrontLocked(MessageChannel channel) {
  return forward_[int(channel)].popFront();
}

// ---- Buffering ----------------------------------------------------------------------

void PlaybackMessageQueue::setBufferTime(uint32_t ms) {
  ScopedCriticalSection guard(lock);
  bufferTime_ = ms;
}

uint32_t PlaybackMessageQueue::bufferTime() const {
  ScopedCriticalSection guard(lock);
  return bufferTime_;
}

uint32_t PlaybackMessageQueue::currentStreamTime() const {
  if (host_->resyncPending()) return host_->resyncTarget();
  const double ms = host_->streamTimeSeconds() * 1000.0;
  return ms < 0 ? 0 : ms >= 4294967295.0 ? kNoTime : uint32_t(ms);
}

uint32_t PlaybackMessageQueue::bufferLength(bool includeProgress) const {
  ScopedCriticalSection guard(lock);
  return bufferLengthLocked(includeProgress);
}

uint32_t PlaybackMessageQueue::bufferLengthLocked(bool includeProgress) const {
  // 1. The span of the four lists.
  uint32_t newest = 0, oldest = kNoTime;
  bool empty = true;
  for (const MessageList& list : forward_) {
    if (!list.tail) continue;
    empty = false;
    newest = std::max(newest, list.tail->timestamp());
    oldest = std::min(oldest, list.head->timestamp());
  }
  if (includeProgress && !host_->playStopped()) {
    // 2. Counted from the play position, up to what the decoders already have.
    const uint32_t current = currentStreamTime();
    if (current != kNoTime && current < oldest) oldest = current;
    const int32_t fed = std::max(host_->lastAudioFed(), host_->lastVideoFed());
    if (fed >= 0 && (empty || newest < uint32_t(fed))) newest = uint32_t(fed);
    if (empty && (fed < 0 || uint32_t(fed) <= oldest)) return 0;
  } else if (empty) {
    // 3.
    return 0;
  }
  // 4.
  if (newest < oldest) return 0;
  if (newest == oldest || oldest == kNoTime) return 1;
  return newest - oldest;
}

double PlaybackMessageQueue::channelBytes(MessageChannel channel) const {
  ScopedCriticalSection guard(lock);
  return forward_[int(channel)].bytes();
}

uint32_t PlaybackMessageQueue::channelDuration(MessageChannel channel) const {
  ScopedCriticalSection guard(lock);
  return forward_[int(channel)].duration();
}

uint32_t PlaybackMessageQueue::latestMediaTime() const {
  ScopedCriticalSection guard(lock);
  uint32_t t = 0;
  for (MessageChannel c : {MessageChannel::kAudio, MessageChannel::kVideo})
    if (forward_[int(c)].tail) t = std::max(t, forward_[int(c)].tail->timestamp());
  return t;
}

void PlaybackMessageQueue::checkFull(const RtmpMessage* added) {
  ScopedCriticalSection guard(lock);
  checkFullLocked(added);
}

void PlaybackMessageQueue::checkFullLocked(const RtmpMessage* added) {
  if (!buffering) return;
  bool full = ended != 0;
  if (!full) {
    const uint32_t length = bufferLengthLocked(true);
    // An empty audio message marks a server's end of a burst: what is there plays.
    full = length >= bufferTime_ || (added && isEmptyAudioMessage(*added) && length >= 40 && !serverStream);
  }
  if (!full) return;
  buffering = 0;
  fullTime = host_->now();
  host_->wakeSoundMixer();
}

void PlaybackMessageQueue::startBuffering(AtStreamEnd atEnd) {
  ScopedCriticalSection guard(lock);
  // 1.
  if (buffering || bufferTime_ == 0) return;
  // 2. Each underrun asks for a longer buffer: 5 s the first time, 10 s after.
  const uint32_t automatic = host_->noteBufferRaise() == 0 ? 5000 : 10000;
  bufferTime_ = std::max(bufferTime_, automatic);
  host_->raiseBufferTime(automatic, bufferTime_);
  // 3. Empty is told only after a Full.
  if (fullReported) emptyTime = host_->now();
  // 4.
  if (host_->engineRunning() && !ended) {
    host_->pauseEngine();
    host_->requestResync(kNoTime);
  }
  // 5. A stream without audio runs on the queue's clock, which stops here.
  // At the end it is not started again: the resync would run the full test,
  // which an ended queue passes, and Buffer.Full (then Empty once more)
  // would follow the stream's Play.Stop.
  if (host_->audioCodecId() == kNoCodec) {
    clockStart = -1;
    clockOffset = 0;
    if (atEnd == AtStreamEnd::kNo) host_->requestResync(currentStreamTime());
  }
  // 6.
  buffering = 1;
}

void PlaybackMessageQueue::flush(bool restart, bool keep) {
  ScopedCriticalSection guard(lock);
  // 1.
  releaseAudioChannelLocked();
  host_->lockAudioOutput();
  // 2.
  fullReported = 0;
  clockOrigin = 0;
  audioSamplesConsumed = 0;
  channelOpen = 0;
  dropEarlyAudio = 0;
  clockStart = -1;
  clockOffset = 0;
  if (keep) {
    // 3. The messages stay; the clock goes on from what the mixer took.
    channelOpen = 1;
    audioSamplesConsumed = audioFormat.samplesConsumed << soundRateShift(audioFormat.format);
    const double played = audioSamplesConsumed / 44.1;
    audioMs[0] += played;
    audioMs[1] += played;
    if (restart) {
      flushPending = 1;
    } else {
      const bool paused = host_->isPaused();
      if (!transitionPending) {
        emptyTime = kNoTime;
        if (!paused) fullTime = host_->now();
      }
      if (host_->inBufferSeekEnabled() && paused) flushPending = 1;
    }
  } else {
    // 4. Everything goes.
    lastVideoTimestamp = -1;
    waitForKeyframe = 1;
    transitionPending = restart;
    switchInProgress = 0;
    host_->requestResync(kNoTime);
    emptyTime = fullTime = kNoTime;
    buffering = 1;
    ended = 0;
    flushPending = 0;
    const bool keepConfig = host_->swfVersion() <= 14;
    for (int c = 0; c < kChannels; c++) {
      MessageList& list = forward_[c];
      while (std::unique_ptr<RtmpMessage> m = list.popFront()) {
        // Older content expects the decoder to keep its configuration.
        if (c == int(MessageChannel::kVideo) && keepConfig && m->isAvcSequenceHeader())
          host_->handVideoConfigToDecoder(std::move(m));
      }
    }
    clearBackBufferLocked();
  }
  host_->unlockAudioOutput();
}

void PlaybackMessageQueue::clearBackBufferLocked() {
  for (MessageList& list : back_) list.clear();
  savedVideoConfig_.reset();
  savedMetadata_.reset();
}

// ---- Sound and clock ----------------------------------------------------------------

void PlaybackMessageQueue::openAudioChannel() {
  ScopedCriticalSection guard(lock);
  // 1.
  releaseAudioChannelLocked();
  MixerChannel* channel = new (std::nothrow) MixerChannel(host_->player(), host_->securityContext());
  if (channel) {
    channel->retain();
    audioChannel = channel;
    channelOpen = 1;
    // 2-3. The stream gives it its sound; the mixer asks the queue how to catch up.
    channel->mediaStream = this;
    channel->contentVersion = host_->swfVersion();
    host_->bindAudioChannel(*channel);
    if (host_->attachAudioChannel(*channel)) return;
    audioChannel = nullptr;
    channel->release();
  }
  // 4. No sound: the stream plays on the clock of a stream without audio.
  host_->setNoAudioOutput();
  forward_[int(MessageChannel::kAudio)].clear();
  host_->setAudioCodecNone();
}

void PlaybackMessageQueue::prepareAudioChannel() {
  ScopedCriticalSection guard(lock);
  if (audioChannel) host_->prepareAudioChannel(*audioChannel);
}

void PlaybackMessageQueue::releaseAudioChannel() {
  ScopedCriticalSection guard(lock);
  releaseAudioChannelLocked();
}

void PlaybackMessageQueue::releaseAudioChannelLocked() {
  MixerChannel* channel = audioChannel;
  if (!channel) return;
  audioChannel = nullptr;
  host_->detachAudioChannel(*channel);
  channel->release();
}

double PlaybackMessageQueue::streamTime() {
  ScopedCriticalSection guard(lock);
  const uint32_t now = host_->now();
  // 1. No audio: the wall clock since the clock started, plus the catch-up steps.
  if (clockStart != -1 && host_->audioCodecId() == kNoCodec)
    return double(std::max<int64_t>(int64_t(int32_t(now - uint32_t(clockStart))), 0) + clockOffset);
  // 2. The audio clock: what the mixer played, plus the time since its last tick.
  if (clockStart != -1 && audioChannel && !host_->resyncPending()) {
    // The mixer's thread writes the channel's counters under the audio-output lock.
    host_->lockAudioOutput();
    const int32_t played = audioChannel->samplesPlayed;
    const bool playedSinceTick = audioChannel->lastCount != 0;
    const int32_t tick = audioChannel->lastReportedTime;
    const bool ranDry = audioChannel->starved != 0;
    host_->unlockAudioOutput();
    // The device stamps a buffer with the moment its end is heard, so the
    // time since the tick is negative while the buffer still waits in the
    // output queue; before the first frame is heard the clock stands at its
    // start (a count the hourly wrap lowered may be below 0 and is not held).
    // Once the channel has given its last sound the count stays, but until
    // the device plays that buffer its stamp still lies ahead: the clock
    // stands back by that much, not at the end of what the mixer took.
    double heard = played / 44.1;
    const int32_t sinceTick = int32_t(now - uint32_t(tick));
    if (!(host_->isPaused() && host_->isProgressive()) && (playedSinceTick || sinceTick < 0)) heard += sinceTick;
    if (played >= 0) heard = std::max(heard, 0.0);
    double t = heard + clockOffset - clockOrigin;
    if (ended && ranDry && forward_[int(MessageChannel::kAudio)].empty())
      return std::max(t, double(int32_t(now - uint32_t(lastComputedTick))) + lastComputedTime);
    lastComputedTime = t;
    lastComputedTick = int32_t(now);
    return std::nearbyint(t);
  }
  // 3.
  return host_->streamTimeSeconds() * 1000.0;
}

bool PlaybackMessageQueue::soundToBeHeard() {
  ScopedCriticalSection guard(lock);
  if (!audioChannel) return false;
  const uint32_t now = host_->now();
  host_->lockAudioOutput();
  // A channel without sound data has nothing left to be heard.
  const bool taken = !audioChannel->block || (audioChannel->block->complete && audioChannel->lastCount == 0);
  const int32_t tick = audioChannel->lastReportedTime;
  host_->unlockAudioOutput();
  return !taken || int32_t(now - uint32_t(tick)) < 0;
}

int32_t PlaybackMessageQueue::catchUpPeriod() const {
  // NOTE: the mixer asks from inside its mix, holding the audio-output lock,
  // which the queue takes after its own: computing here would invert the
  // lock order. The player thread's catch-up step computes it.
  return catchUpPeriod_.load(std::memory_order_relaxed);
}

int32_t PlaybackMessageQueue::computeCatchUpPeriodLocked() const {
  const uint32_t target = host_->maxBufferTime();
  if (serverStream || (host_->isProgressive() && !host_->isAppendBytesMode()) || target == 0) return 0;
  const uint32_t length = bufferLengthLocked(true);
  if (length < target) return 0;
  const int64_t excess = int64_t(length) - target;
  const int64_t margin = std::max<int64_t>(int64_t(target) - bufferTime_, 0);
  return excess > 2 * margin ? 16 : excess > margin ? 32 : 64;
}

void PlaybackMessageQueue::catchUpStep() {
  ScopedCriticalSection guard(lock);
  const int32_t period = computeCatchUpPeriodLocked();
  catchUpPeriod_.store(period, std::memory_order_relaxed);
  if (period == 0 || audioChannel) return;
  // Without sound the clock itself runs ahead: one millisecond per period.
  const uint32_t now = host_->now();
  if (now - uint32_t(catchUpTick) >= uint32_t(period)) {
    clockOffset++;
    catchUpTick = int32_t(now);
  }
}

// ---- Status ----------------------------------------------------------------------------

void PlaybackMessageQueue::dispatchStatus() {
  bool pause, unpause, seek, step, start, stop, empty, full, flushed;
  uint32_t emptyAt, fullAt, seekAt;
  {
    ScopedCriticalSection guard(lock);
    // 1. At most once per interval. A queue that never dispatched may at once:
    // the player's clock starts at 0, where "now - interval" would wrap.
    if (bufferTime_ == 0) return;
    const uint32_t now = host_->now();
    if (lastDispatch != kNoTime && now - lastDispatch < kDispatchIntervalMs) return;
    // 2.
    lastDispatch = now;
    pause = pausePending, unpause = unpausePending, seek = seekPending, step = stepPending;
    pausePending = unpausePending = seekPending = stepPending = 0;
    seekAt = seekTime;
    start = playStartPending;
    stop = start && serverStopped;
    playStartPending = 0;
    emptyAt = emptyTime, fullAt = fullTime;
    empty = emptyAt != kNoTime, full = fullAt != kNoTime;
    emptyTime = fullTime = kNoTime;
    if (full) fullReported = 1;
    flushed = flushPending || stop;
    flushPending = 0;
  }
  // 3. Outside the lock: the handlers may call back into the stream.
  if (pause) host_->postStatus("NetStream.Pause.Notify", "status", "");
  if (unpause) host_->postStatus("NetStream.Unpause.Notify", "status", "");
  if (seek) host_->postStatus("NetStream.Seek.Notify", "status", "Seeking " + std::to_string(seekAt) + ";client-inBufferSeek");
  if (step) host_->postStatus("NetStream.Step.Notify", "status", "");
  if (!host_->isProgressive() && !host_->isAppendBytesMode()) {
    if (start) host_->notePlayStarted();
    if (stop) host_->noteInputEnded();
  }
  if (start) host_->postStatus("NetStream.Play.Start", "status", "");
  if (stop) host_->postStatus("NetStream.Play.Stop", "status", "");
  if (empty && emptyAt < fullAt) {
    host_->postStatus("NetStream.Buffer.Empty", "status", "");
    if (full) host_->postStatus("NetStream.Buffer.Full", "status", "");
  } else {
    if (full) host_->postStatus("NetStream.Buffer.Full", "status", "");
    if (empty) host_->postStatus("NetStream.Buffer.Empty", "status", "");
  }
  if (flushed) host_->postStatus("NetStream.Buffer.Flush", "status", "");
}

void PlaybackMessageQueue::dispatchBufferLevels() {
  uint32_t emptyAt, fullAt;
  {
    ScopedCriticalSection guard(lock);
    if (bufferTime_ == 0) return;
    emptyAt = emptyTime, fullAt = fullTime;
    emptyTime = fullTime = kNoTime;
    if (fullAt != kNoTime) fullReported = 1;
  }
  const bool empty = emptyAt != kNoTime, full = fullAt != kNoTime;
  if (empty && emptyAt < fullAt) {
    host_->postStatus("NetStream.Buffer.Empty", "status", "");
    if (full) host_->postStatus("NetStream.Buffer.Full", "status", "");
  } else {
    if (full) host_->postStatus("NetStream.Buffer.Full", "status", "");
    if (empty) host_->postStatus("NetStream.Buffer.Empty", "status", "");
  }
}

void PlaybackMessageQueue::notifySeek(uint32_t timeMs) {
  ScopedCriticalSection guard(lock);
  seekPending = 1;
  playStartPending = 1;
  seekTime = timeMs;
}

void PlaybackMessageQueue::notifyStep() {
  ScopedCriticalSection guard(lock);
  stepPending = 1;
  playStartPending = 1;
}

}  // namespace qz::media
