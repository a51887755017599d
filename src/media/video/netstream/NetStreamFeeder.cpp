// The "NetStreamDataFeeder" thread of a stream core: compressed audio and
// video move from the active queue into the engine in timestamp order, as
// fast as the engine takes them; the pending samples the state machine made
// go first; codec changes reopen the engine or ask for a restart; and what
// was fed is kept in the in-buffer sample cache.
//
// Each pass holds stateLock, the direct-queue lock and the playback-queue
// lock, in that order, for its whole length; between passes the thread
// waits 15 ms or until `feederWake`.

#include <algorithm>
#include <cstring>

#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/FeederRules.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamVideoOutput.h"

namespace qz::media {

namespace {

constexpr uint32_t kPassWaitMs = 15;
constexpr int32_t kAudioChannel = 0;
constexpr int32_t kVideoChannel = 1;
constexpr int32_t kDataChannel = 2;
/// Below this much buffered, with nothing to feed, the queue buffers again.
constexpr uint32_t kRefillBelowMs = 80;
constexpr int32_t kAvcHeaderLength = 5;
constexpr int32_t kAacHeaderLength = 2;
constexpr int32_t kAvcCodec = 7;

bool isAvcSequenceHeader(const MediaSample* s) {
  return s && s->payload && s->length >= 2 && (s->payload[0] & 0x0F) == 7 && (s->payload[0] >> 4) != 5 &&
         s->payload[1] == 0;
}

bool isInfoFrame(const RtmpMessage* m) {
  return m && m->type() == uint8_t(TagType::kVideo) && m->dataSize() >= 1 && (m->payload()[0] >> 4) == 5;
}

/// An info frame that ends a client-side seek (command 1 or 3).
bool isEndInfoFrame(const RtmpMessage* m) {
  return isInfoFrame(m) && m->dataSize() >= 2 && (m->payload()[1] == 1 || m->payload()[1] == 3);
}

/// `slot` takes a reference of its own to `s`, giving back the one it had.
void keep(MediaSample*& slot, MediaSample* s) {
  if (slot == s) return;
  if (s) s->addRef();
  if (slot) slot->release();
  slot = s;
}

/// A configuration sample with its own copy of `m`'s bytes.
MediaSample* configurationClone(const RtmpMessage& m, uint8_t headerLength) {
  MediaSample* s = MediaSample::withOwnPayload(m.type(), int32_t(m.timestamp()), int32_t(m.dataSize()));
  if (!s) return nullptr;
  if (m.dataSize()) std::memcpy(s->payload, m.payload(), m.dataSize());
  s->frameClass = MediaSample::kConfiguration;
  s->headerLength = headerLength;
  return s;
}

bool sameBytes(const MediaSample* stored, const RtmpMessage& m) {
  if (!stored) return true;  // No stored header counts as the same.
  return uint32_t(stored->length) == m.dataSize() &&
         (m.dataSize() == 0 || std::memcmp(stored->payload, m.payload(), m.dataSize()) == 0);
}

bool listed(const int32_t* list, int32_t count, int32_t codec) {
  for (int32_t i = 0; i < count; ++i)
    if (list[i] == codec) return true;
  return false;
}

}  // namespace

void NetStreamCore::feederMain(void* core) { static_cast<NetStreamCore*>(core)->feederLoop(); }

void NetStreamCore::feederLoop() {
  // One pass, steps 1 to 6 (a lambda of the member: it reads private locks).
    auto feedOnce = [](NetStreamCore& c) {
    // 1.
    ScopedCriticalSection holdState(c.stateLock);
    ScopedCriticalSection holdDirect(c.directLock());
    ScopedCriticalSection holdPlay(c.playQueue().lock);
    PlaybackMessageQueue& q = c.playQueue();

    // 2.
    const bool fileSource = c.hasFileSource();
    const bool direct = c.directMode();
    bool allowFeed = !c.restartPending.load() && !(direct && c.paused);
    const bool ended = c.serverInputEnded || (fileSource && q.ended);

    // 3. Where a resync starts.
    if (c.resyncRequested.load() && c.resyncTargetMs < 0 && c.engine) {
      ResyncState s;
      s.directMode = direct;
      s.bufferTimeMs = q.bufferTime();
      s.buffering = q.buffering != 0;
      s.ended = ended;
      s.streamHasAudio = c.hasAudio();
      s.fileSource = fileSource;
      s.completionTargetMs = c.completionTargetMs;
      s.inputEndSignalled = c.inputEndSignalled;
      s.lastFrameMs = c.lastFrameMs;
      s.lastAudioReadMs = c.lastAudioReadMs;
      const ResyncChoice choice = chooseResyncTarget(s, c.peekChannel(kAudioChannel), c.peekChannel(kVideoChannel),
                                                     c.peekChannel(kDataChannel));
      if (choice.gapMarker) {
        if (MediaSample* gap = MediaSample::gapMarker(choice.targetMs)) c.pendingSamples.push_back(gap);
        c.audioGapMarker = true;
      }
      if (choice.hasTarget) {
        c.resyncTargetMs = choice.targetMs;
        if (choice.targetMs >= 0 && c.seekEngineOnResync) {
          c.seekEngineOnResync = false;
          c.engine->seek(choice.targetMs);
        }
      } else {
        allowFeed = false;
      }
      c.pushSample(nullptr, true);
    }

    // 4.
    uint32_t limit = uint32_t(c.feedLimitMs);
    bool done[2] = {false, false};
    RtmpMessage* refusedVideo = nullptr;

    // 5.
    if (allowFeed && c.engine) {
      while (c.feederRunning.load()) {
        // a.
        RtmpMessage* a = c.peekChannel(kAudioChannel);
        RtmpMessage* v = c.peekChannel(kVideoChannel);
        const int32_t chan = int32_t(nextFeedChannel(a, v, done[0], done[1]));
        const bool wait = !done[0] && !done[1];
        RtmpMessage* m = chan == kVideoChannel ? v : a;
        const bool endedForFeeding =
            v ? fileSource && q.ended : c.serverInputEnded || c.pendingPlayComplete || (fileSource && q.ended);
        // b. Nothing to feed on the chosen channel.
        if (!m) {
          if (endedForFeeding && !c.paused) {
            if (a || v) break;
            if (!c.inputEndSignalled) {
              c.engine->endOfInput();
              c.inputEndSignalled = true;
            }
          }
          if (q.bufferTime() != 0 && q.bufferLength(true) < kRefillBelowMs && !c.peekChannel(kDataChannel) && !q.ended &&
              !c.audioGapMarker) {
            q.startBuffering();
          }
          const bool usableAudio = a && a->isPlayableAudio();
          if (c.paused && !fileSource && !usableAudio && !v && q.ended && !c.inputEndSignalled) {
            c.engine->endOfInput();
            c.inputEndSignalled = true;
          }
          if (done[1] || !v) break;
          continue;
        }
        // c. A decoder change holds this channel back.
        if (c.checkFormatChange(a, v, chan)) {
          if (done[chan]) break;
          done[chan] = true;
          limit = m->timestamp();
          continue;
        }
        // d.
        if (chan == kVideoChannel) {
          if (isVideoJump(c.downloadSource != nullptr, c.hasAudio(), c.resyncRequested.load() != 0, c.lastVideoFedMs,
                          m->timestamp(), c.clockMs)) {
            c.resyncTargetMs = int32_t(m->timestamp());
            c.resyncRequested = 1;
          }
          c.lastVideoFedMs = int32_t(m->timestamp());
        } else {
          c.lastAudioFedMs = int32_t(m->timestamp());
        }
        // e. Only once no video is left to feed: finished while pictures are
        // still queued, a decoder with references (H.264) drains whenever
        // its own queue runs dry, and loses every picture to the next key frame.
        if (chan != kVideoChannel && endedForFeeding && !v) c.engine->finishVideo();
        // f.
        if (m->timestamp() > limit) break;
        // g. Without a buffer the sound goes to the streaming sound, not to
        // the engine; its AAC configuration is kept for a later restart.
        if (direct && chan == kAudioChannel && c.streamingSound && c.streamMode == 2) {
          if (m->dataSize() == 0) {
            c.streamFormat().audioCodec = kNoCodec;
            c.audioHeaderByte = kNoCodec;
          } else if (m->dataSize() >= 2 && (m->payload()[0] & 0xF0) == kAudioCodecAac && m->payload()[1] == 0) {
            if (MediaSample* clone = configurationClone(*m, kAacHeaderLength)) {
              if (c.aacConfigSample) c.aacConfigSample->release();
              c.aacConfigSample = clone;  // The clone's own reference.
            }
          }
          std::unique_ptr<RtmpMessage> taken = c.popChannel(kAudioChannel);
          c.lastAudioReadMs = int32_t(m->timestamp());
          if (taken) c.feedStreamingSound(*taken);
          continue;
        }
        // h.
        if (!c.pushSample(m, wait)) {
          done[chan] = true;
          if (chan == kVideoChannel) refusedVideo = m;
          const int32_t other = 1 - chan;
          if (done[other] || !c.peekChannel(other)) break;
        }
      }
    }

    // 6. The sound ended before the video: video-only timing from now on.
    if (refusedVideo && refusedVideo == c.peekChannel(kVideoChannel)) {
      AudioEndState s;
      s.audioQueued = c.peekChannel(kAudioChannel) != nullptr;
      s.audioDone = done[0];
      s.streamHasAudio = c.hasAudio();
      s.lastAudioFedMs = c.lastAudioFedMs;
      s.resyncRequested = c.resyncRequested.load() != 0;
      s.streamMode = c.streamMode;
      {
        ScopedCriticalSection holdTime(c.timeLock);
        s.timeSeconds = c.timeSeconds;
      }
      s.audioGapMarker = c.audioGapMarker;
      if (audioEndedBeforeVideo(s, refusedVideo->timestamp())) {
        c.resyncTargetMs = int32_t(s.timeSeconds * 1000);
        c.streamFormat().audioCodec = kNoCodec;
        c.audioHeaderByte = kNoCodec;
        c.resyncRequested = 1;
      }
    }
    // 7. The locks go with the guards.
  };
  while (feederRunning.load()) {
    feedOnce(*this);
    feederPasses.fetch_add(1, std::memory_order_release);
    if (feederRunning.load()) (void)feederWake.wait(kPassWaitMs);
  }
}

bool NetStreamCore::pushSample(RtmpMessage* m, bool wait) {
  // 1. The pending samples first: sound and markers, then video.
  for (auto it = pendingSamples.begin(); it != pendingSamples.end();) {
    if ((*it)->kind == MediaSample::kVideoData) {
      ++it;
      continue;
    }
    if (!engine->submitSample(*it, 1)) break;
    it = pendingSamples.erase(it);  // The reference went to the engine.
  }
  for (auto it = pendingSamples.begin(); it != pendingSamples.end();) {
    MediaSample* s = *it;
    if (s->kind != MediaSample::kVideoData) {
      ++it;
      continue;
    }
    const bool header = isAvcSequenceHeader(s) && s != avcConfigSample;
    if (header) s->addRef();
    if (!engine->submitSample(s, 1)) {
      if (header) s->release();
      break;
    }
    if (header) {
      if (avcConfigSample) avcConfigSample->release();
      avcConfigSample = s;  // The extra reference.
    }
    it = pendingSamples.erase(it);
  }
  if (!pendingSamples.empty()) return false;
  // 2.
  if (!m) return false;
  const int32_t chan = m->type() == uint8_t(TagType::kAudio) ? kAudioChannel : kVideoChannel;
  // 3.
  MediaSample* s = MediaSample::fromMessage(m);
  if (!s) return false;
  // 4.
  bool aacConfig = false, avcConfig = false;
  switch (classifySample(*s, *m, aacConfig, avcConfig)) {
    case SampleClass::kMedia:
      if (chan == kAudioChannel) audioGapMarker = false;
      break;
    case SampleClass::kAudioEnd:
      audioGapMarker = true;
      break;
    case SampleClass::kVideoInfo: {
      const int32_t command = m->dataSize() >= 2 ? m->payload()[1] : -1;
      RtmpMessage* next = m->next;
      if ((command == 0 || command == 2) && !next) {
        delete s;  // Offered again once the message after it arrived.
        return false;
      }
      const uint32_t ts = m->timestamp();
      if (command == 1 || command == 3) {
        inSeekSequence = false;
      } else if (command == 0 || command == 2) {
        if (!completionPending && needFirstFrame && !isEndInfoFrame(next)) {
          engine->seek(int32_t(ts + 1));
          primeVideo();
          resendAacConfig(-1);
          if (hasAudio() && !peekChannel(kAudioChannel)) {
            if (MediaSample* gap = MediaSample::gapMarker(int32_t(ts + 1))) pendingSamples.push_back(gap);
          }
        }
        inSeekSequence = true;
      }
      // The info frame is consumed: the sample owns it now and takes it along.
      (void)popChannel(chan).release();
      s->release();
      return true;
    }
  }
  // 5. Inside a client-side seek, pictures are stamped next to their neighbour.
  if (inSeekSequence && chan == kVideoChannel) {
    if (!m->next) {
      delete s;
      return false;
    }
    s->time = int32_t(m->timestamp()) + (isInfoFrame(m->next) ? 1 : -1);
  }
  // 6. (set by the classification) 7.
  // The engine's flag is always 1: a full engine refuses and the message
  // waits, whether or not the other channel still has something to feed.
  (void)wait;
  s->addRef();
  if (!engine->submitSample(s, 1)) {
    delete s;  // The message stays in its queue.
    return false;
  }
  // 8.
  if (!downloadSource && playQueue().bufferTime() != 0 && connection &&
      (connection->serverCapabilities() & NetStreamConnection::kInBufferSeek) && inBufferSeek) {
    playQueue().keepPlayed(*m);
  }
  if (cacheEnabled()) cacheAdd(s, false);
  if (aacConfig) keep(aacConfigSample, s);
  if (avcConfig) keep(avcConfigSample, s);
  if (!cacheEnabled() && s->frameClass == MediaSample::kKeyframe) keep(lastKeySample, s);
  // 9.
  countEngineInput(m->dataSize(), int32_t(m->timestamp()), m->type());
  // 10.
  (void)popChannel(chan).release();  // Owned by the sample from here on.
  s->release();
  return true;
}

bool NetStreamCore::checkFormatChange(RtmpMessage* audioHead, RtmpMessage* videoHead, int32_t index) {
  RtmpMessage* m = index == kVideoChannel ? videoHead : audioHead;
  // 1.
  if (!m || m->dataSize() == 0) return false;
  const uint8_t h = m->payload()[0];
  int32_t video[16] = {}, audio[16] = {};
  CodecCapabilities caps;
  caps.videoCodecs = video;
  caps.videoCapacity = 16;
  caps.audioCodecs = audio;
  caps.audioCapacity = 16;
  if (index == kVideoChannel) {
    // 2.
    const int32_t codec = h & 0x0F;
    if (codec == currentVideoCodec && !(m->isAvcSequenceHeader() && !sameBytes(avcConfigSample, *m))) return false;
    engine->getCapabilities(videoOutput(), caps);
    StreamFormat format = streamFormat();
    DecoderOutputInfo info = outputInfo();
    format.videoCodec = codec;
    if (streamFormat().videoCodec != kNoCodec && engineSupports(caps, format) && engine->reopen(format, info)) {
      MediaSample* change = MediaSample::videoCodecChange(0, codec);
      if (!change || !engine->submitSample(change, 1)) {
        delete change;
        return true;
      }
      streamFormat() = format;
      outputInfo() = info;
      currentVideoCodec = codec;
      if (MediaSample* clone = configurationClone(*m, kAvcHeaderLength)) {
        if (avcConfigSample) avcConfigSample->release();
        avcConfigSample = clone;
      }
      return false;
    }
    if (audioHead && (audioHead->timestamp() < m->timestamp() ||
                      (audioHead->timestamp() == m->timestamp() && audioHead->dataSize() &&
                       audioHead->payload()[0] == audioHeaderByte))) {
      return true;  // The sound before it goes first.
    }
    if (m->isAvcSequenceHeader() && avcConfigSample) {
      avcConfigSample->release();
      avcConfigSample = nullptr;
    }
    restartPending = 1;
    return true;
  }
  // 3.
  if (h == audioHeaderByte) return false;
  engine->getCapabilities(videoOutput(), caps);
  StreamFormat format = streamFormat();
  DecoderOutputInfo info = outputInfo();
  format.audioCodec = h & 0xF0;
  const PcmFormat pcm = decodeAudioHeader(h);
  info.format = pcm;
  if (audioHeaderByte == uint32_t(kNoCodec)) outputInfo().format = pcm;
  CodecWrapper* target = separateAudioDecode && audioEngine ? audioEngine : engine;
  if (engineSupports(caps, format) && target->reopen(format, info)) {
    MediaSample* change =
        MediaSample::audioFormatChange(int32_t(m->timestamp()), separateAudioDecode ? 0 : format.audioCodec, pcm);
    if (!change) return true;
    if (!engine->submitSample(change, 1)) {
      delete change;
      return true;
    }
    streamFormat() = format;
    resendAacConfig(-1);
    applyVolume(true);
    if (!paused && !playQueue().audioChannel && streamMode == 2) {
      resyncRequested = 1;
      resyncTargetMs = int32_t(m->timestamp());
    }
    audioHeaderByte = h;
    return false;
  }
  if (videoHead) {
    if (videoHead->timestamp() < m->timestamp()) return true;
    if (videoHead->timestamp() == m->timestamp() && videoHead->videoCodecId() == currentVideoCodec &&
        !videoHead->isAvcSequenceHeader()) {
      return true;
    }
  }
  restartPending = 1;
  return true;
}

bool NetStreamCore::engineSupports(const CodecCapabilities& caps, const StreamFormat& format) {
  const int32_t videoCount = std::min(caps.videoCount, caps.videoCapacity);
  const int32_t audioCount = std::min(caps.audioCount, caps.audioCapacity);
  // H.264 is in no engine's list, but the engine's first decoder row takes
  // the platform decoder the video output hands out; its pictures come as
  // H.263's do, so a plain Video plays it when the output has one.
  const bool platformAvc = format.videoCodec == kAvcCodec && !format.noPlatformDecoder && format.videoOutput &&
                           NetStreamVideoOutput::platformDecoderAvailable();
  if (!listed(caps.videoCodecs, videoCount, format.videoCodec) && !platformAvc) return false;
  if (listed(caps.audioCodecs, audioCount, format.audioCodec)) return true;
  // PCM decoding apart from the engine, for a stream with video.
  if (listed(caps.audioCodecs, audioCount, 0) && format.videoCodec != kNoCodec) {
    separateAudioDecode = true;
    return true;
  }
  return false;
}

void NetStreamCore::resendAacConfig(int32_t timeMs) {
  if (streamFormat().audioCodec != kAudioCodecAac || !aacConfigSample) return;
  if (timeMs == -1) {
    RtmpMessage* head = peekChannel(kAudioChannel);
    if (!head || head->isAacSequenceHeader()) return;
    timeMs = int32_t(head->timestamp());
  }
  aacConfigSample->addRef();
  aacConfigSample->time = timeMs;
  pendingSamples.push_back(aacConfigSample);
}

void NetStreamCore::primeVideo() {
  RtmpMessage* head = peekChannel(kVideoChannel);
  int32_t nowMs;
  {
    ScopedCriticalSection holdTime(timeLock);
    nowMs = int32_t(timeSeconds * 1000);
  }
  // 1.
  if (streamFormat().videoCodec == 7 && avcConfigSample && !(head && head->isAvcSequenceHeader())) {
    avcConfigSample->addRef();
    avcConfigSample->time = head ? int32_t(head->timestamp()) : nowMs;
    pendingSamples.push_back(avcConfigSample);
  }
  // 2.
  if (head && head->dataSize() && head->isKeyframe()) return;
  // 3.
  if (!lastKeySample) return;
  lastKeySample->addRef();
  lastKeySample->time = nowMs;
  pendingSamples.push_back(lastKeySample);
  if (streamFormat().videoCodec == 7) {
    std::unique_ptr<RtmpMessage> eos = RtmpMessage::create(uint8_t(TagType::kVideo), 6, uint32_t(nowMs), streamId);
    if (eos) {
      eos->payload()[0] = 0x17;
      eos->payload()[1] = 0x02;
      if (playQueue().bufferTime() != 0) {
        playQueue().enqueue(std::move(eos));
      } else {
        // Made here, not received: it stays out of the byte meters.
        ScopedCriticalSection hold(directQueue().lock);
        directQueue().directMode = 1;
        (void)directQueue().insert(std::move(eos));
      }
      feederWake.signal();
    }
  }
}

void NetStreamCore::cacheAdd(MediaSample* sample, bool forced) {
  (void)sampleCache.add(sample, forced ? SampleCache::Add::Forced : SampleCache::Add::Normal);
}
void NetStreamCore::cacheTrim(int32_t timeMs) { sampleCache.trim(timeMs); }
void NetStreamCore::cacheRequeue() { sampleCache.requeue(pendingSamples); }
void NetStreamCore::cacheClear() { sampleCache.clear(); }
void NetStreamCore::cacheClearVideo() { sampleCache.clearVideo(); }

}  // namespace qz::media
