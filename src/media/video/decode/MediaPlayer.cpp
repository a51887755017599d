#include "media/video/decode/MediaPlayer.h"

#include <algorithm>
#include <cstring>

#include "media/video/decode/AudioCodecWrapper.h"
#include "media/video/decode/DecodedFrameQueue.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/decode/PcmChunkRing.h"
#include "media/video/decode/VideoCodecWrappers.h"
#include "media/video/netstream/NetStreamVideoOutput.h"

namespace qz::media {

namespace {

constexpr int32_t kPlayerH264Codec = 7;
constexpr int32_t kPlayerNoTime = 2147483647;
constexpr int32_t kPlayerChunkBytes = 4096;
constexpr int32_t kPlayerChunkCount = 10;
constexpr uint32_t kPlayerFrameRecords = 1;
constexpr uint32_t kPlayerAudioIdleMs = 20;
constexpr uint32_t kPlayerVideoBusyWaitMs = 5;
constexpr uint32_t kPlayerVideoIdleWaitMs = 1000;
/// Decoders replaced after this error code try the next table row.
constexpr int32_t kPlayerFallbackError = 3;
/// A decoder whose vendor text holds this is refused when the format asks so.
constexpr const char* kPlayerRefusedVendor = "Broadcom";

constexpr int32_t kPlayerVideoCodecs[] = {4, 5, 2, kNoCodec, 3, 6};
constexpr int32_t kPlayerAudioCodecs[] = {kAudioCodecMp3,        kAudioCodecMp38k,    kAudioCodecAac,
                                    kAudioCodecNellymoser, kAudioCodecNellymoser8k, kAudioCodecNellymoser16k,
                                    kAudioCodecSpeex,      kAudioCodecAdpcm,    kAudioCodecAlaw,
                                    kAudioCodecMulaw,      kAudioCodecPcm,      kAudioCodecPcmLittleEndian,
                                    kNoCodec};
/// The video codec of each decoder-table row.
constexpr int32_t kPlayerRowCodec[MediaPlayer::kDecoderRows] = {kPlayerH264Codec, 4, 5, 2, 3, 6};

void copyCodecList(const int32_t* from, int32_t count, int32_t* to, int32_t capacity) {
  if (!to) return;
  std::copy_n(from, std::min(count, std::max(capacity, 0)), to);
}

bool decoderVendorRefused(const DecoderOutputInfo& info) {
  char vendor[DecoderOutputInfo::kVendorBytes + 1] = {};
  std::memcpy(vendor, info.vendor, DecoderOutputInfo::kVendorBytes);
  return std::strstr(vendor, kPlayerRefusedVendor) != nullptr;
}

}  // namespace

/// What the decoders report to: the stream's sink, with the reports the
/// engine keeps for itself.
class MediaPlayer::DecoderHost final : public DecodeEventSink {
 public:
  explicit DecoderHost(MediaPlayer& player) : player_(player) {}

  void setSink(DecodeEventSink* sink) { sink_.store(sink, std::memory_order_release); }
  DecodeEventSink* sink() const { return sink_.load(std::memory_order_acquire); }

  /// A 0 argument means unchanged.
  void reportDecodeStatus(int32_t detail, int32_t status) override {
    {
      ScopedCriticalSection hold(player_.decoderLock_);
      if (detail == 0) detail = player_.info_.statusDetail;
      if (status == 0) status = player_.info_.decodeStatus;
      player_.info_.statusDetail = detail;
      player_.info_.decodeStatus = status;
    }
    if (DecodeEventSink* s = sink()) s->reportDecodeStatus(detail, status);
  }
  /// Only once the stream said no more input comes.
  void reportEnded(int32_t kind) override {
    bool ended;
    {
      ScopedCriticalSection hold(player_.decoderLock_);
      ended = player_.inputEnded_;
    }
    if (ended)
      if (DecodeEventSink* s = sink()) s->reportEnded(kind);
  }
  void reportVideoSize(int32_t width, int32_t height) override {
    if (DecodeEventSink* s = sink()) s->reportVideoSize(width, height);
  }
  void reportAudioFormat(int32_t, const PcmFormat&) override {}
  /// Kept: the video thread decides between the next decoder and a report.
  void reportFailure(int32_t kind, int32_t code) override {
    (kind == MediaSample::kAudioData ? audioError : videoError).store(code, std::memory_order_relaxed);
  }
  void reportState(int32_t value) override {
    if (DecodeEventSink* s = sink()) s->reportState(value);
  }
  void reportValue(int32_t value) override {
    if (DecodeEventSink* s = sink()) s->reportValue(value);
  }
  void requestFlush() override {
    if (player_.frameQueue_) player_.frameQueue_->clear();
    if (DecodeEventSink* s = sink()) s->requestFlush();
  }
  void requestRedraw() override {
    if (DecodeEventSink* s = sink()) s->requestRedraw();
  }
  void reportDecoderSwitch() override {}
  void reportFirstFrame() override {}
  void setFrameGate(int32_t value) override {
    if (DecodeEventSink* s = sink()) s->setFrameGate(value);
  }

  std::atomic<int32_t> audioError{0};
  std::atomic<int32_t> videoError{0};

 private:
  MediaPlayer& player_;
  std::atomic<DecodeEventSink*> sink_{nullptr};
};

MediaPlayer::MediaPlayer(Player* services)
    : videoIdleWaitMs_(kPlayerVideoIdleWaitMs), services_(services), host_(std::make_unique<DecoderHost>(*this)) {}

MediaPlayer::~MediaPlayer() {
  reset(KeepVideoDecoder::No);
  // The queue gives its frames back through releaseVideoFrame, which needs
  // the locks and the wake event: it goes before them.
  delete frameQueue_;
  frameQueue_ = nullptr;
}

CodecWrapper* MediaPlayer::makeAudioAdapter() { return new (std::nothrow) AudioCodecWrapper(services_); }

StreamFormat MediaPlayer::currentFormat() {
  ScopedCriticalSection hold(decoderLock_);
  return format_;
}

DecoderOutputInfo MediaPlayer::outputInfo() {
  ScopedCriticalSection hold(decoderLock_);
  return info_;
}

bool MediaPlayer::hasAudio() {
  ScopedCriticalSection hold(decoderLock_);
  return format_.audioCodec != kNoCodec;
}

bool MediaPlayer::getCapabilities(NetStreamVideoOutput*, CodecCapabilities& caps) {
  constexpr int32_t videoCount = int32_t(std::size(kPlayerVideoCodecs)),
                    audioCount = int32_t(std::size(kPlayerAudioCodecs));
  // A caller with less room gets what fits, never more.
  copyCodecList(kPlayerVideoCodecs, videoCount, caps.videoCodecs, caps.videoCapacity);
  copyCodecList(kPlayerAudioCodecs, audioCount, caps.audioCodecs, caps.audioCapacity);
  caps.videoCount = videoCount;
  caps.audioCount = audioCount;
  caps.flags = 2;
  return true;
}

// ---- opening

bool MediaPlayer::open(const StreamFormat& format, DecoderOutputInfo& outInfo) {
  // 1. Streams the platform plays are not ours.
  if (format.mode == StreamFormat::kPlatformPlayback) return false;
  // 2. A fresh start.
  reset(KeepVideoDecoder::No);
  playTimeMs_ = 0;
  seekTimeMs_ = 0;
  queueLimitMs_ = format.queueLimitMs;
  droppedSamples_ = 0;
  needFirstFrame_ = true;
  {
    ScopedCriticalSection hold(decoderLock_);
    inputEnded_ = videoFinish_ = audioDrained_ = videoDrained_ = false;
    info_ = outInfo;
    format_ = format;
  }
  host_->setSink(format.eventSink);
  // 3. The video decoder (none for a stream without video).
  if (!selectDecoder(0, format)) return false;
  // 4. The picture queue and the sound adapter.
  if (!frameQueue_) frameQueue_ = DecodedFrameQueue::create(this, kPlayerFrameRecords);
  audioDecoder_ = makeAudioAdapter();
  if (!frameQueue_ || !audioDecoder_) return false;
  host_->audioError = 0;
  // 5. The sound; AAC the adapter cannot decode plays on silent.
  StreamFormat current = format;
  if (format.audioCodec != kNoCodec) {
    StreamFormat audio = format;
    audio.videoCodec = kNoCodec;
    audio.mode = StreamFormat::kFramesInMemory;
    DecoderOutputInfo info = outputInfo();
    const bool opened = audioDecoder_->open(audio, info);
    {
      ScopedCriticalSection hold(decoderLock_);
      info_ = info;
    }
    if (!opened) {
      if (format.audioCodec != kAudioCodecAac) return false;
      current.audioCodec = kNoCodec;
    }
  }
  // 6. What the sound adapter made of the output goes back to the caller.
  DecoderOutputInfo info;
  {
    ScopedCriticalSection hold(decoderLock_);
    format_ = current;
    info = info_;
  }
  outInfo = info;
  // 7. The PCM ring, paced by the sound's byte rate.
  {
    ScopedCriticalSection hold(ringLock_);
    ring_ = PcmChunkRing::create(format.eventSink, kPlayerChunkBytes, kPlayerChunkCount);
    // Read positions are dated at this rate: left at 44.1 kHz stereo 16-bit,
    // sound of another layout would be dated too slow and the stream's
    // clock pulled back at each chunk.
    if (ring_)
      ring_->setBytesPerSecond(int32_t(std::clamp<int64_t>(
          int64_t(info.format.sampleRate) * info.format.channels * info.format.bytesPerSample, 0, INT32_MAX)));
  }
  // 8. The threads.
  startAudioThread();
  bool video;
  {
    ScopedCriticalSection hold(decoderLock_);
    video = videoDecoder_ != nullptr;
  }
  if (video) startVideoThread();
  return true;
}

CodecWrapper* MediaPlayer::makeVideoAdapter(int32_t row, const StreamFormat& format) {
  switch (row) {
    case 0:
      return format.videoOutput ? format.videoOutput->platformDecoder(kPlayerH264Codec, kNoCodec) : nullptr;
    case 1:
    case 2:
      return new (std::nothrow) Vp6CodecWrapper(services_);
    case 3:
      return new (std::nothrow) H263CodecWrapper(services_);
    case 4:
    case 5:
      return new (std::nothrow) ScreenVideoCodecWrapper(services_);
    default:
      return nullptr;
  }
}

bool MediaPlayer::selectDecoder(int32_t startRow, const StreamFormat& format) {
  if (format.videoCodec == kNoCodec) return true;
  // 1. The decoders see the engine as their sink and no sound.
  StreamFormat working = format;
  working.audioCodec = kNoCodec;
  working.eventSink = host_.get();
  DecoderOutputInfo info;
  info.decodeStatus = DecoderOutputInfo::kSoftwareDecoding;
  // 2. and 3. The first matching row whose adapter opens (and is not refused) wins.
  CodecWrapper* chosen = nullptr;
  for (int32_t row = std::max(startRow, 0); row < kDecoderRows && !chosen; row++) {
    if (kPlayerRowCodec[row] != format.videoCodec || (row == 0 && format.noPlatformDecoder)) continue;
    ScopedCriticalSection hold(decoderLock_);
    CodecWrapper* adapter = makeVideoAdapter(row, working);
    if (!adapter) continue;
    videoDecoder_ = adapter;
    int32_t videoList[16] = {}, audioList[16] = {};
    CodecCapabilities caps;
    caps.videoCodecs = videoList;
    caps.videoCapacity = 16;
    caps.audioCodecs = audioList;
    caps.audioCapacity = 16;
    (void)adapter->getCapabilities(working.videoOutput, caps);
    const bool opened = adapter->open(working, info);
    const bool kept = opened && !((format.flags & StreamFormat::kRejectBroadcomDecoder) && decoderVendorRefused(info));
    if (kept) {
      chosen = adapter;
      decoderRow_ = row;
    } else {
      videoDecoder_ = nullptr;
      adapter->release();
    }
  }
  // 4. The chosen decoder's status becomes the engine's.
  if (!chosen) return false;
  {
    ScopedCriticalSection hold(decoderLock_);
    info_.decodeStatus = info.decodeStatus;
    info_.flags = info.flags;
  }
  host_->videoError = 0;
  if (seekTimeMs_ != 0) chosen->seek(seekTimeMs_);
  return true;
}

bool MediaPlayer::reopen(const StreamFormat& format, DecoderOutputInfo&) {
  if (format.audioCodec == kAudioCodecAac) return false;
  bool needed;
  {
    ScopedCriticalSection hold(decoderLock_);
    needed = !videoDecoder_ && format.videoCodec != kNoCodec;
  }
  if (!needed) return true;
  ScopedCriticalSection threads(threadLock_);
  videoRun_ = false;
  wakeVideo();
  (void)videoThread_.stop(kStopWaitMs);
  {
    ScopedCriticalSection hold(decoderLock_);
    format_ = format;
  }
  (void)selectDecoder(0, format);
  startVideoThread();
  return true;
}

// ---- samples in

bool MediaPlayer::submitSample(MediaSample* sample, int32_t) {
  if (!sample) return true;
  const int32_t limit = queueLimitMs_;
  switch (sample->kind) {
    case MediaSample::kAudioData:
    case MediaSample::kAudioGap:
    case MediaSample::kAudioFormatChange:
      if (limit != 0 && audioQueue_.duration() >= limit) return false;
      if (!audioQueue_.push(sample)) return false;
      // As for video: the first sample into an empty queue wakes the thread,
      // which would otherwise wait out its idle poll with the ring running low.
      if (audioQueue_.duration() == 0) wakeAudio();
      return true;
    case MediaSample::kVideoData:
    case MediaSample::kVideoCodecChange:
      if (limit != 0 && videoQueue_.duration() >= limit && sample->time > playTimeMs_) return false;
      if (!videoQueue_.push(sample)) return false;
      // The first sample into an empty queue wakes the thread.
      if (videoQueue_.duration() == 0) wakeVideo();
      return true;
    default:
      sample->release();
      return true;
  }
}

void MediaPlayer::getStatistics(DecoderStatistics& stats) {
  ScopedCriticalSection hold(decoderLock_);
  if (videoDecoder_) videoDecoder_->getStatistics(stats);
  stats.queuedAudioBytes = uint32_t(audioQueue_.totalLength());
  stats.queuedVideoBytes = uint32_t(videoQueue_.totalLength());
  stats.droppedFrames += (frameQueue_ ? frameQueue_->staleCount() : 0) + droppedSamples_;
  stats.reserved = 0;
}

void MediaPlayer::endOfInput() {
  ScopedCriticalSection hold(decoderLock_);
  inputEnded_ = true;
  audioDrained_ = videoDrained_ = false;
  wakeVideo();
}

void MediaPlayer::finishVideo() {
  ScopedCriticalSection hold(decoderLock_);
  videoFinish_ = true;
  videoDrained_ = false;
  wakeVideo();
}

void MediaPlayer::setQueueLimit(int32_t ms) {
  if (ms != 0 && queueLimitMs_ == 0 && hasAudio() && !audioRun_) {
    ScopedCriticalSection threads(threadLock_);
    (void)audioThread_.stop(kStopWaitMs);
    startAudioThread();
  }
  queueLimitMs_ = ms;
}

bool MediaPlayer::setDisplayFlags(uint32_t flags) {
  ScopedCriticalSection hold(decoderLock_);
  format_.displayFlags = int32_t(flags);
  if (videoDecoder_) (void)videoDecoder_->setDisplayFlags(flags);
  return true;
}

// ---- threads

void MediaPlayer::startAudioThread() {
  audioRun_ = true;
  audioWaiting_.store(false, std::memory_order_release);
  if (!audioThread_.start(&MediaPlayer::audioThreadMain, this, ThreadPriorityMode::Normal, "Audio decode thread",
                          nullptr))
    audioRun_ = false;
}

void MediaPlayer::startVideoThread() {
  videoRun_ = true;
  (void)videoThread_.start(&MediaPlayer::videoThreadMain, this, ThreadPriorityMode::Normal, "Video decode thread",
                           nullptr);
}

void MediaPlayer::stopThreads() {
  audioRun_ = false;
  videoRun_ = false;
  wakeVideo();
  wakeAudio();
  (void)audioThread_.stop(kStopWaitMs);
  (void)videoThread_.stop(kStopWaitMs);
}

void MediaPlayer::audioThreadMain(void* self) { static_cast<MediaPlayer*>(self)->audioLoop(); }
void MediaPlayer::videoThreadMain(void* self) { static_cast<MediaPlayer*>(self)->videoLoop(); }

void MediaPlayer::audioLoop() {
  MediaSample* held = nullptr;
  CodecWrapper* const decoder = audioDecoder_;
  PcmChunkRing* const ring = ring_;
  while (audioRun_ && decoder && ring && !audioThread_.stopRequested()) {
    // The wakes this pass answers; a later one means more to do.
    const uint64_t seen = audioWakes_.load(std::memory_order_acquire);
    // 2. and 3. One pass: drain the decoder into the ring, then feed it,
    // while the ring has room and something moves.
    bool progress = true;
    while (progress && audioRun_ && ring->freeRoom() > 0) {
      progress = false;
      bool produced = false, granted = false;
      for (;;) {
        uint8_t* room = nullptr;
        const int32_t bytes = ring->beginWrite(room);
        if (bytes <= 0 || !room) break;
        granted = true;
        PcmReadRequest request;
        request.destination = room;
        request.capacity = bytes;
        if (!decoder->readAudio(request)) request.produced = 0;
        ring->commitPcm(request.timeMs, request.produced);
        produced = request.produced > 0;
        if (!produced) break;
        progress = true;
        if (ring->freeRoom() <= 0) break;
      }
      if (produced || !granted) continue;
      if (!held) held = audioQueue_.popFront();
      if (!held) break;
      switch (held->kind) {
        case MediaSample::kAudioData:
          if (decoder->submitSample(held, 1)) {
            held = nullptr;
            progress = true;
          }
          break;
        case MediaSample::kAudioFormatChange: {
          uint8_t* room = nullptr;
          if (ring->beginWrite(room) <= 0) break;
          StreamFormat format;
          DecoderOutputInfo info;
          {
            ScopedCriticalSection hold(decoderLock_);
            format_.audioCodec = held->newCodec;
            info_.format = held->newFormat;
            format = format_;
            info = info_;
          }
          if (format.audioCodec != kNoCodec) {
            (void)decoder->reopen(format, info);
            ScopedCriticalSection hold(decoderLock_);
            info_ = info;
          }
          const int32_t time = held->time;
          if (decoder->submitSample(held, 1)) {
            held = nullptr;
            ring->commitFormat(time, info.format);
            if (DecodeEventSink* sink = host_->sink()) sink->reportDecodeStatus(info.statusDetail, info.decodeStatus);
            progress = true;
          } else {
            ring->commitPcm(0, 0);
          }
          break;
        }
        case MediaSample::kAudioGap: {
          uint8_t* room = nullptr;
          if (ring->beginWrite(room) <= 0) break;
          ring->commitSilence(held->time);
          held->release();
          held = nullptr;
          progress = true;
          break;
        }
        default:
          held->release();
          held = nullptr;
          progress = true;
          break;
      }
    }
    // 4. Idle: once every sample is in, the decoder is told so, once.
    bool drain = false;
    {
      ScopedCriticalSection hold(decoderLock_);
      if (inputEnded_ && !audioDrained_ && audioQueue_.totalLength() == 0 &&
          format_.audioCodec != kNoCodec) {
        audioDrained_ = true;
        drain = true;
      }
    }
    if (drain) decoder->endOfInput();
    audioIdleAfter_.store(seen, std::memory_order_release);
    audioWaiting_.store(true, std::memory_order_release);
    (void)audioWake_.wait(kPlayerAudioIdleMs);
    audioWaiting_.store(false, std::memory_order_release);
  }
  audioWaiting_.store(false, std::memory_order_release);
  // 5.
  if (held) held->release();
  audioRun_ = false;
}

void MediaPlayer::videoInnerPass(MediaSample*& held) {
  while (videoRun_ && videoDecoder_ && frameQueue_->freeRecords() > 0) {
    CodecWrapper* decoder = videoDecoder_;
    // 3. Decoded frames into the queue, while records are free.
    StreamFormat format;
    DecoderOutputInfo info;
    {
      ScopedCriticalSection hold(decoderLock_);
      format = format_;
      info = info_;
    }
    if (format.mode == StreamFormat::kFramesInMemory && !(info.flags & DecoderOutputInfo::kFramesOnRequest)) {
      const int32_t playTime = playTimeMs_;
      DecodedVideoFrame frame;
      while (frameQueue_->freeRecords() > 0 && decoder->getVideoFrame(playTime, frame, true)) {
        frame.decoder = decoder;
        ScopedCriticalSection hold(decoderLock_);
        decoder->addRef();
        if (frameQueue_->push(frame, playTime)) {
          needFirstFrame_ = false;
        } else {
          frame.decoder = nullptr;
          decoder->releaseVideoFrame(frame);
          decoder->release();
        }
        frame = DecodedVideoFrame{};
      }
    }
    // 4. The next sample: the held one, else the one due at the play time.
    if (!held) {
      int32_t dropped = 0;
      held = videoQueue_.popForTime(playTimeMs_, dropped);
      droppedSamples_ += dropped;
    }
    if (!held) return;
    if (held->kind == MediaSample::kVideoCodecChange) {
      // 5. The same codec goes to the decoder; another one (or the same one
      // while a fallback decoder decodes in software) starts over at row 0.
      if (held->newCodec == format.videoCodec &&
          (info.decodeStatus != DecoderOutputInfo::kSoftwareDecoding || !fallbackActive_)) {
        if (!decoder->submitSample(held, 1)) return;
        held = nullptr;
        continue;
      }
      // Row 0 is the primary row again, so the new decoder is no fallback
      // (left set, the same codec change would replace decoders for ever).
      fallbackActive_ = false;
      {
        ScopedCriticalSection hold(decoderLock_);
        format_.videoCodec = held->newCodec;
        format = format_;
      }
      decoder->endOfInput();
      {
        ScopedCriticalSection hold(decoderLock_);
        videoDecoder_ = nullptr;
        decoderRow_ = 0;
        decoder->release();
      }
      (void)selectDecoder(0, format);
      if (DecodeEventSink* sink = host_->sink()) {
        const DecoderOutputInfo now = outputInfo();
        sink->reportDecodeStatus(now.statusDetail, now.decodeStatus);
      }
      continue;
    }
    if (held->kind == MediaSample::kVideoData) {
      // 6. An H.264 configuration record is kept for a decoder that takes over.
      if (format.videoCodec == kPlayerH264Codec && held->length > 1 && held->payload && held->payload[1] == 0) {
        held->addRef();
        if (h264Config_) h264Config_->release();
        h264Config_ = held;
      }
      if (decoder->submitSample(held, 1)) {
        held = nullptr;
        continue;
      }
      const int32_t code = host_->videoError;
      if (code == 0) return;
      if (!fallback(MediaSample::kVideoData, code)) {
        // Reported: the sample cannot be decoded, and offering it again would
        // report the same failure on every pass.
        held->release();
        held = nullptr;
        host_->videoError = 0;
      }
      continue;
    }
    held->release();
    held = nullptr;
  }
}

void MediaPlayer::videoLoop() {
  // NOTE: the stage renderer's per-tick call is not made from here: every
  // stage of this platform does nothing in it, and the stage list belongs
  // to the player's thread.
  MediaSample* held = nullptr;
  while (videoRun_ && videoDecoder_ && frameQueue_ && !videoThread_.stopRequested()) {
    // The wakes this pass answers; a later one means more to do.
    const uint64_t seen = videoWakes_.load(std::memory_order_acquire);
    // 2. to 6.
    videoInnerPass(held);
    // 7. Everything decoded after the end of input: the decoder is told. A
    // held sample is not decoded yet: told before it, the decoder ends early.
    bool drain = false;
    if (!held) {
      ScopedCriticalSection hold(decoderLock_);
      if ((inputEnded_ || videoFinish_) && !videoDrained_ && videoQueue_.totalLength() == 0 &&
          format_.videoCodec != kNoCodec && videoDecoder_) {
        videoDrained_ = true;
        drain = true;
      }
    }
    if (drain && videoDecoder_) videoDecoder_->endOfInput();
    // 8. Soon again while a sample waits for a free record; else on a wake.
    const bool busy = held && frameQueue_->freeRecords() > 0;
    if (!videoRun_) break;
    if (!busy) {
      videoIdleAfter_.store(seen, std::memory_order_release);
      videoWaiting_.store(true, std::memory_order_release);
    }
    (void)videoWake_.wait(busy ? kPlayerVideoBusyWaitMs : videoIdleWaitMs_.load(std::memory_order_relaxed));
    videoWaiting_.store(false, std::memory_order_release);
  }
  videoWaiting_.store(false, std::memory_order_release);
  // 9.
  if (held) held->release();
  videoRun_ = false;
}

bool MediaPlayer::fallback(int32_t kind, int32_t code) {
  if (code == kPlayerFallbackError && videoDecoder_) {
    StreamFormat format;
    {
      ScopedCriticalSection hold(decoderLock_);
      videoDecoder_->release();
      videoDecoder_ = nullptr;
      format = format_;
    }
    if (selectDecoder(decoderRow_ + 1, format)) {
      if (h264Config_) {
        h264Config_->addRef();
        if (!videoDecoder_->submitSample(h264Config_, 1)) h264Config_->release();
      }
      fallbackActive_ = true;
      if (DecodeEventSink* sink = host_->sink()) {
        const DecoderOutputInfo now = outputInfo();
        sink->reportDecodeStatus(now.statusDetail, now.decodeStatus);
        sink->reportDecoderSwitch();
      }
      return true;
    }
  }
  if (DecodeEventSink* sink = host_->sink()) sink->reportFailure(kind, code);
  return false;
}

// ---- seek, stop, reset

void MediaPlayer::seek(int32_t ms) {
  ScopedCriticalSection threads(threadLock_);
  // 1.
  stopThreads();
  // 2. Format and codec changes survive the flush.
  audioQueue_.flush(true);
  videoQueue_.flush(true);
  {
    ScopedCriticalSection hold(ringLock_);
    if (ring_) ring_->flush();
  }
  if (frameQueue_) frameQueue_->clear();
  // 3.
  if (audioDecoder_) audioDecoder_->seek(ms);
  {
    ScopedCriticalSection hold(decoderLock_);
    if (videoDecoder_) videoDecoder_->seek(ms);
    // 4.
    audioDrained_ = videoDrained_ = inputEnded_ = false;
  }
  needFirstFrame_ = true;
  playTimeMs_ = ms;
  seekTimeMs_ = ms;
  // 5.
  startAudioThread();
  startVideoThread();
}

bool MediaPlayer::stop(bool flag) {
  if (!flag) reset(KeepVideoDecoder::Yes);
  ScopedCriticalSection hold(decoderLock_);
  return videoDecoder_ ? videoDecoder_->stop(flag) : true;
}

void MediaPlayer::reset(KeepVideoDecoder keep) {
  ScopedCriticalSection threads(threadLock_);
  stopThreads();
  {
    ScopedCriticalSection hold(ringLock_);
    delete ring_;
    ring_ = nullptr;
  }
  if (audioDecoder_) audioDecoder_->release();
  audioDecoder_ = nullptr;
  {
    ScopedCriticalSection hold(decoderLock_);
    if (keep == KeepVideoDecoder::No && videoDecoder_) {
      videoDecoder_->release();
      videoDecoder_ = nullptr;
    }
  }
  if (h264Config_) h264Config_->release();
  h264Config_ = nullptr;
}

// ---- pictures and sound out

bool MediaPlayer::getVideoFrame(int32_t ms, DecodedVideoFrame& frame, bool force) {
  if (ms != kPlayerNoTime) playTimeMs_ = ms;
  ScopedCriticalSection hold(decoderLock_);
  if (format_.mode == StreamFormat::kFramesInMemory && !(info_.flags & DecoderOutputInfo::kFramesOnRequest)) {
    hold.release();
    if (!frameQueue_) return false;
    const uint32_t freeBefore = frameQueue_->freeRecords();
    const bool took = frameQueue_->take(ms, frame, force);
    // A record freed is room for the picture the thread holds: it decodes
    // on now instead of at the end of its idle wait.
    if (took || frameQueue_->freeRecords() > freeBefore) wakeVideo();
    return took;
  }
  if (!videoDecoder_ || !videoDecoder_->getVideoFrame(ms, frame, force)) return false;
  frame.decoder = videoDecoder_;
  videoDecoder_->addRef();
  needFirstFrame_ = false;
  return true;
}

void MediaPlayer::releaseVideoFrame(DecodedVideoFrame& frame) {
  CodecWrapper* decoder = frame.decoder;
  if (!decoder) return;
  {
    ScopedCriticalSection hold(decoderLock_);
    frame.decoder = nullptr;
    decoder->releaseVideoFrame(frame);
    decoder->release();
  }
  wakeVideo();
}

bool MediaPlayer::readAudio(PcmReadRequest& request) {
  ScopedCriticalSection hold(ringLock_);
  if (!ring_) return false;
  const int32_t room = ring_->freeRoom();
  request.produced = ring_->read(request.destination, request.capacity, request.timeMs);
  // A chunk read out is room to decode into: the audio thread starts at
  // once instead of at its next poll, so the ring stays full at any pace.
  if (ring_->freeRoom() > room) wakeAudio();
  return request.produced > 0;
}

int32_t MediaPlayer::decodedAudioBytes() {
  ScopedCriticalSection hold(ringLock_);
  return ring_ ? ring_->queuedPcmBytes() : 0;
}

void MediaPlayer::wakeAudio() {
  audioWakes_.fetch_add(1, std::memory_order_acq_rel);
  audioWake_.signal();
}

void MediaPlayer::wakeVideo() {
  videoWakes_.fetch_add(1, std::memory_order_acq_rel);
  videoWake_.signal();
}

bool MediaPlayer::videoCaughtUp() {
  {
    ScopedCriticalSection hold(decoderLock_);
    if (!videoDecoder_ || !frameQueue_) return true;
  }
  if (frameQueue_->freeRecords() == 0) return true;
  // An empty queue is not enough: the thread may be decoding the sample it
  // took last. It has caught up once it sleeps with every wake answered.
  return videoQueue_.totalLength() == 0 && videoWaiting_.load(std::memory_order_acquire) &&
         videoIdleAfter_.load(std::memory_order_acquire) == videoWakes_.load(std::memory_order_acquire);
}

bool MediaPlayer::audioCaughtUp() {
  {
    ScopedCriticalSection hold(decoderLock_);
    if (!audioDecoder_) return true;
  }
  {
    ScopedCriticalSection hold(ringLock_);
    if (!ring_ || ring_->freeRoom() <= 0) return true;
  }
  // An empty queue is not enough: the thread may be decoding the sample it
  // took last, the ring still short of it. It has caught up once it sleeps
  // with every wake answered (or has ended).
  if (audioQueue_.totalLength() != 0) return false;
  if (!audioRun_.load()) return true;
  return audioWaiting_.load(std::memory_order_acquire) &&
         audioIdleAfter_.load(std::memory_order_acquire) == audioWakes_.load(std::memory_order_acquire);
}

void MediaPlayer::getVideoSize(int32_t& width, int32_t& height) {
  ScopedCriticalSection hold(decoderLock_);
  if (videoDecoder_) videoDecoder_->getVideoSize(width, height);
}

bool MediaPlayer::describe(PryleString& out) {
  ScopedCriticalSection hold(decoderLock_);
  return videoDecoder_ && videoDecoder_->describe(out);
}

}  // namespace qz::media
