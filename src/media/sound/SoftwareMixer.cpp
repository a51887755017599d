/*
 * Mixes the linked channels into the device's buffers and keeps their lifetimes. addChannel
 * prepares a channel and links it with a reference of the mixer's own; fillBuffer credits what was
 * played from a buffer, mixes new content into it and submits it, and bufferDone stamps it once
 * played. Ending a channel takes two steps: it is marked stopped, by a stop call or at its natural
 * end, and reap later unlinks it. Ended channels with a client go to a completion list, which
 * dispatchCompletions empties outside the lock. The channel list, the completion list and the
 * played stamps are guarded by ownerLock_.
 */
#include "media/sound/SoftwareMixer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "media/codecs/SoundDecompressor.h"
#include "media/codecs/TimeStretch.h"
#include "media/microphone/VoiceProcessing.h"
#include "security/SecurityContext.h"

namespace qz::media {

// ---- Channels ------------------------------------------------------------------------------------

MixerChannel::MixerChannel(Player* owner, SecurityContext* securityContext)
    : player(owner), context(securityContext), captureContext(securityContext) {}

// Defined here rather than in the header, which only forward-declares the decoder and stretcher
// types its unique_ptr members must delete.
MixerChannel::~MixerChannel() = default;

// A new channel has count 0, so a starter that wants to keep it retains it before admission. After
// a release that may be the last, the channel must not be touched.
void MixerChannel::release() {
  if (--refCount <= 0) delete this;
}

void MixerChannel::setTransform(const SoundTransformRecord& t) {
  if (!transform) transform = std::make_unique<SoundTransformRecord>();
  *transform = t;
}

// Moves the buffer's count from "handed over" to "played". A buffer that held nothing of this
// channel leaves lastReportedTime alone, so framePosition goes on from the last real sound.
void MixerChannel::bufferPlayed(int index, int32_t timeMs) {
  int32_t c = counters[index];
  samplesPlayed += c;
  lastCount = c;
  if (c != 0) lastReportedTime = timeMs;
  // A starved stream with nothing in a whole buffer becomes idle; mix then no longer counts it as
  // a reason to keep the output open. The next block pulled clears the mark.
  if (starved && c == 0) idle = 1;
  counters[index] = 0;
}

// Works in own-rate frames and rounds to the nearest movie frame. With a 22.05 kHz block (shift 1)
// holding 1000 samples a frame, 44100 units played and 20 ms since the report: 22050 + 440 + 500 =
// 22990, which gives frame 22.
int32_t MixerChannel::framePosition(int32_t nowMs) const {
  if (!mixer || !block) return 0;
  uint32_t holds = block->declaredFormatHolds;
  if (holds == 0) return 0;
  int shift = format::rateShift(block->format);
  // NOTE: a stamp ahead of now (a buffer still queued before the listener)
  // adds nothing: timeline streams keep pacing by what the mixer handed over.
  int64_t since = starved ? 0 : int64_t(std::clamp(nowMs - lastReportedTime, 0, 63)) * 44;
  int64_t frames = (int64_t(samplesPlayed) >> shift) + (since >> shift) + holds / 2;
  return int32_t(frames / holds);
}

// ---- Mixer ---------------------------------------------------------------------------------------

namespace {

inline int16_t clamp16(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline uint8_t clamp8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

/// The layout of what a channel's decoder delivers: raw PCM keeps its own
/// sample size, every other decoder gives 16-bit frames.
uint32_t dataFormat(const SoundBlock& b) { return format::decodedFormat(b.format); }

}  // namespace

// accumulator_ has 1024 entries because mix sums in runs of that length; the two numbers must
// change together. Until attach supplies another lock, the mixer uses its own.
SoftwareMixer::SoftwareMixer() : accumulator_(1024), ownerLock_(&ownLock_) {}

// The completion list and the channel list each own a reference, and both are given back here
// without telling the clients. The output buffers go too, so a derived device must have stopped
// using them before this runs.
SoftwareMixer::~SoftwareMixer() {
  for (MixerChannel* ch : completions_) ch->release();
  completions_.clear();
  while (head_) {
    MixerChannel* ch = head_;
    head_ = ch->next;
    ch->mixer = nullptr;
    ch->next = nullptr;
    ch->release();
  }
  freeBuffers();
  for (uint8_t*& s : scratch_) {
    delete[] s;
    s = nullptr;
  }
  delete[] convertBuffer_;
}

// The value is cut to 32 bits, so it is meant for differences between nearby readings, not as a
// date. An installed clock_ replaces the system clock altogether.
int32_t SoftwareMixer::now() const {
  if (clock_) return clock_();
  using namespace std::chrono;
  return int32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SoftwareMixer::queryFormat(uint32_t& format, int32_t& bufferCount, int32_t& bufferBytes) {
  // Replaces the low four bits, the output layout, and keeps the bits above them.
  format = (format & 0xfff0) | format::kOutput44Stereo16;
  bufferCount = 4;
  bufferBytes = 4096;
}

// queryFormat is virtual, so this belongs after the derived device is constructed, and before
// startOutput, which sizes its buffers from what is stored here. A null lock keeps the current
// one.
void SoftwareMixer::attach(std::recursive_mutex* ownerLock) {
  if (ownerLock) ownerLock_ = ownerLock;
  uint32_t f = 0;
  int32_t count = 4, bytes = 4096;
  queryFormat(f, count, bytes);
  outputFormat_ = f;
  bufferCount_ = std::clamp(count, 1, kMaxBuffers);
  // The buffer's length in 44.1 kHz units, whatever the output rate: 4096 bytes of 16-bit stereo
  // at 44.1 kHz are 1024 frames, hence 1024 units.
  bufferLength44_ = (bytes / format::bytesPerFrame(f)) << format::rateShift(f);
  idleBuffers_ = 0;
  captureEnabled_ = 0;
  std::memset(captureLeft_, 0, sizeof captureLeft_);
  std::memset(captureRight_, 0, sizeof captureRight_);
}

void SoftwareMixer::freeBuffers() {
  for (int i = 0; i < kMaxBuffers; ++i) {
    delete[] outputBuffers_[i];
    outputBuffers_[i] = nullptr;
    headers_[i] = BufferHeader{};
  }
}

// 1.
void SoftwareMixer::startOutput() {
  if (isOpen()) return;
  outputStarted_ = 1;
  idleBuffers_ = 0;
  int32_t frames = bufferLength44_ >> format::rateShift(outputFormat_);
  bool haveBuffers = outputBuffers_[0] != nullptr;
  // Buffers survive a close and are reused on the next open; a changed frame count replaces them,
  // together with the scratch buffers sized from the same length. nextScratchBuffer makes those
  // again when they are needed.
  if (!haveBuffers || frames != framesPerBuffer_) {
    freeBuffers();
    for (uint8_t*& s : scratch_) {
      delete[] s;
      s = nullptr;
    }
    delete[] convertBuffer_;
    convertBuffer_ = nullptr;
    framesPerBuffer_ = frames;
    bytesPerBuffer_ = frames * format::bytesPerFrame(outputFormat_);
    for (int i = 0; i < bufferCount_; ++i) {
      outputBuffers_[i] = new uint8_t[size_t(bytesPerBuffer_)]();
      headers_[i] = BufferHeader{outputBuffers_[i], uint32_t(bytesPerBuffer_), i, 0};
      prepareBuffer(headers_[i]);
    }
    // Four bytes a unit is room for 16-bit stereo at 44.1 kHz. convert doubles lower rates inside
    // these buffers, so they must hold the converted share and not just the decoded one.
    scratchBytes_ = bufferLength44_ * 4;
    convertBuffer_ = new uint8_t[size_t(scratchBytes_)]();
  }
  // Without this the first fills would credit channels with buffers played before the output was
  // closed.
  std::fill(std::begin(playedStamps_), std::end(playedStamps_), 0);
  if (outputBuffers_[0]) {
    if (outputStarted_) open();
  } else {
    stopOutput();
  }
  outputStarted_ = 1;
}

// 2.
void SoftwareMixer::stopOutput() {
  if (!isOpen()) return;
  close();
  // The device is closed and will not return these buffers, so they are marked free for the next
  // open. The channels stay linked, which is what lets resumeFor carry on with them.
  for (BufferHeader& h : headers_) h.inUse = 0;
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  for (MixerChannel* ch = head_; ch; ch = ch->next) ch->lastReportedTime = 0;
}

// 3.
int SoftwareMixer::addChannel(MixerChannel* ch, int32_t contentVersion) {
  // Answers 1 when the channel was linked and 0 when it was not. The mixer takes its own reference
  // only on success, so after a 0 the channel still belongs to its starter alone.
  if (!ch || !ch->block) return 0;
  ch->inPoint = std::max(ch->inPoint, 0);
  ch->outPoint = std::max(ch->outPoint, 0);
  int32_t old = 0, all = 0;
  {
    std::lock_guard<std::recursive_mutex> g(*ownerLock_);
    for (MixerChannel* c = head_; c; c = c->next) {
      if (c->stopped) continue;
      ++all;
      // Content of version 7 or less has its own limit of 8 channels inside the general one: with
      // eight such channels playing, a ninth is refused although newer content could still start
      // one.
      if (c->contentVersion <= 7) ++old;
    }
  }
  if (all >= kMaxChannels || (contentVersion <= 7 && old >= 8)) {
    // Such a request exists to stop its block, not to play, so it takes effect even when there is
    // no room for a channel.
    if ((ch->flags & MixerChannel::kStopBlock) && !ch->pull) stopBlock(ch->block);
    return 0;
  }
  if (isOpen()) {
    // Clears the idle count so that idleCheck does not close the output just as a new sound
    // arrives.
    idleBuffers_ = 0;
  } else {
    startOutput();
    if (!isOpen()) {
      // With no output nothing would advance the linked channels or bring them to an end, so they
      // are stopped along with the new one.
      stopAllChannels();
      ch->stopped = 1;
      return 0;
    }
  }
  if (ch->client) captureEnabled_ = 1;
  ch->contentVersion = contentVersion;
  // A waiting channel is linked unprepared, and mix skips it. startDeferred prepares it once its
  // block's format is known.
  if (!ch->waiting && !prepareChannel(ch)) return 0;
  ch->lastFrameValid = 0;
  reap();
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  ch->retain();
  ch->mixer = this;
  ch->next = nullptr;
  // Linking at the tail keeps the list in starting order, which is also the order in which mix
  // hands out scratch slots.
  MixerChannel** tail = &head_;
  while (*tail) tail = &(*tail)->next;
  *tail = ch;
  return 1;
}

// 4.
bool SoftwareMixer::prepareChannel(MixerChannel* ch) {
  // Brings the decoder to the channel's first frame. False means the channel is not to play: there
  // is no decoder, the request was only a stop, the block may not play twice, or the range is
  // empty.
  SoundBlock* block = ch->block;
  if (!ch->decoder) ch->decoder = createSoundDecompressor(block->format & 0xfff0);
  if (!ch->decoder) return false;
  std::fill(std::begin(ch->counters), std::end(ch->counters), 0);
  ch->lastCount = 0;
  if (ch->pull) {
    // A stream has no in-point or out-point here. blockSamplesLeft starts at 0, so the first mix
    // pulls the first block.
    ch->lastReportedTime = ch->startTime = now();
    ch->decoder->setup(block, true, block->scanFrames != 0);
    return true;
  }
  if (ch->flags & MixerChannel::kStopBlock) {
    ch->stopped = 1;
    stopBlock(block);
    return false;
  }
  if ((ch->flags & MixerChannel::kNoMultiple) && isBlockPlaying(block)) {
    ch->stopped = 1;
    return false;
  }
  int shift = format::rateShift(block->format);
  // Points are in 44.1 kHz units, decoding positions in own-rate frames: an in-point of 44100 in a
  // 22.05 kHz sound is frame 22050. An absent out-point is INT32_MAX, so the minimum with
  // sampleCount yields the whole sound.
  ch->decodePosition = ch->inPoint >> shift;
  ch->endPosition = int32_t(std::min<int64_t>(ch->outPoint >> shift, block->sampleCount));
  ch->envelopePosition = 0;
  // An empty range is refused here, so the mixing loops never start on a sound without frames to
  // give.
  if (ch->decodePosition < ch->endPosition) {
    ch->decoder->setup(block, true, false);
    if (ch->client && format::code(block->format) == format::kSampleData) ch->client->serviceDynamicSound(*ch);
    // A null destination runs the decoder over the frames before the in-point and throws them
    // away.
    if (ch->decodePosition > 0) ch->decoder->decompress(nullptr, ch->decodePosition);
    return true;
  }
  ch->stopped = 1;
  return false;
}

// 5.
void SoftwareMixer::fillBuffer(int index, bool silence) {
  if (index < 0 || index >= bufferCount_) return;
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  // A stamp means the buffer's earlier content was played. It must be credited before mixing,
  // because the mix functions overwrite counters[index] with the new content's count.
  if (playedStamps_[index] != 0) {
    for (MixerChannel* ch = head_; ch; ch = ch->next) ch->bufferPlayed(index, playedStamps_[index]);
    playedStamps_[index] = 0;
  }
  BufferHeader& h = headers_[index];
  if (!h.data) return;
  beginFill(h);
  if (silence) {
    std::memset(h.data, format::silenceByte(outputFormat_), h.size);
  } else {
    mix(index, h.data);
  }
  // The enhanced microphone cancels what is played.
  if (format::isSixteenBit(outputFormat_))
    feedEchoReference(h.data, uint32_t(h.size), format::isStereo(outputFormat_) ? 2 : 1);
  // Set before the hand-over: a device that finishes the buffer inside submitBuffer clears the
  // mark through bufferDone, and setting it afterwards would leave the buffer in use for good.
  h.inUse = 1;
  submitBuffer(h);
}

void SoftwareMixer::bufferDone(int index, int32_t latencyMs) {
  if (index < 0 || index >= bufferCount_) return;
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  headers_[index].inUse = 0;
  int32_t stamp = latencyMs + now();
  // 0 stands for "not played", so a stamp that happens to be 0 becomes 1, a millisecond off. The
  // channels are credited later, when fillBuffer takes this buffer again.
  playedStamps_[index] = stamp == 0 ? 1 : stamp;
}

bool SoftwareMixer::isBufferFree(int index) const {
  return index >= 0 && index < bufferCount_ && headers_[index].data && !headers_[index].inUse;
}

uint8_t* SoftwareMixer::nextScratchBuffer() {
  // Slots are handed out in order and allocated on first use, then kept for later mixes. Null
  // means that they are all taken or that the output has no size yet.
  if (scratchUsed_ >= kMaxChannels || scratchBytes_ <= 0) return nullptr;
  uint8_t*& s = scratch_[scratchUsed_++];
  if (!s) s = new uint8_t[size_t(scratchBytes_)]();
  return s;
}

// 6.
void SoftwareMixer::mix(int index, uint8_t* out) {
  // Renders each active channel into a scratch slot of its own, brings it to the output format,
  // applies envelope and transform there, and then sums the slots. The first k slots are the ones
  // that were filled.
  scratchUsed_ = 0;
  bool allIdle = true;
  int k = 0;
  for (MixerChannel* ch = head_; ch; ch = ch->next) {
    // 1. and 2.
    if (ch->waiting) {
      // A channel still waiting for data counts as activity, so the output is not closed under it.
      allIdle = false;
      continue;
    }
    if (ch->stopped) continue;
    if (!(ch->pull && ch->idle)) allIdle = false;
    // 3.
    uint8_t* buf = scratchUsed_ < kMaxChannels ? nextScratchBuffer() : nullptr;
    int slot = scratchUsed_ - 1;
    if (buf && captureEnabled_) captureContexts_[slot] = ch->captureContext;
    // 4.
    uint32_t f = dataFormat(*ch->block);
    // The channel's share in its own frames: 1024 units are 256 frames at 11.025 kHz (shift 2).
    int32_t need = bufferLength44_ >> format::rateShift(f);
    // 5. to 7.
    if (!ch->pull && ch->client) {
      mixScript(ch, buf, need, index);
    } else if (!ch->pull) {
      mixTimeline(ch, buf, need, index);
    } else {
      mixStreaming(ch, buf, need, index);
    }
    // 8.
    if (!buf) {
      // Without a slot the channel was still decoded and counted, so it keeps its place in time
      // and just goes unheard.
      ch->envelopePosition += bufferLength44_;
      continue;
    }
    ++k;
    // 9.
    convert(ch, slot, f, need);
    // convert may have exchanged the slot's buffer for the conversion buffer, so the pointer is
    // read again.
    buf = scratch_[slot];
    // 10.
    if (ch->envelope.count > 0) applyEnvelope(outputFormat_, buf, bufferLength44_, ch->envelopePosition, ch->envelope);
    // Advanced after the envelope is applied, because applyEnvelope needs the position of this
    // buffer's start.
    ch->envelopePosition += bufferLength44_;
    // 11.
    if (format::isSixteenBit(outputFormat_)) {
      applyTransform(outputFormat_, reinterpret_cast<int16_t*>(buf), framesPerBuffer_, channelTransform(ch));
    }
    // 12.
    if (ch->peaksRequested && format::isSixteenBit(outputFormat_)) {
      const int16_t* s = reinterpret_cast<const int16_t*>(buf);
      int step = format::isStereo(outputFormat_) ? 2 : 1;
      int16_t lmin = 32767, lmax = -32768, rmin = 32767, rmax = -32768;
      for (int32_t i = 0; i < framesPerBuffer_; ++i) {
        int16_t l = s[i * step], r = s[i * step + step - 1];
        lmin = std::min(lmin, l);
        lmax = std::max(lmax, l);
        rmin = std::min(rmin, r);
        rmax = std::max(rmax, r);
      }
      // The peak is the span from lowest to highest sample, not the largest magnitude: samples
      // between -1000 and 3000 give 4000. It is taken after envelope and transform.
      ch->leftPeak = framesPerBuffer_ > 0 ? lmax - lmin : 0;
      ch->rightPeak = framesPerBuffer_ > 0 ? rmax - rmin : 0;
    }
  }
  // Counts consecutive buffers without activity; a single active channel starts it over. idleCheck
  // reads it.
  idleBuffers_ = allIdle ? idleBuffers_ + 1 : 0;

  // Combine the k channel buffers (the first k scratch slots that mixed).
  bool sixteen = format::isSixteenBit(outputFormat_);
  int32_t samples = bytesPerBuffer_ / (sixteen ? 2 : 1);
  if (k == 0) {
    std::memset(out, format::silenceByte(outputFormat_), size_t(bytesPerBuffer_));
    if (captureEnabled_) {
      std::memset(captureLeft_, 0, sizeof captureLeft_);
      std::memset(captureRight_, 0, sizeof captureRight_);
      std::fill(std::begin(captureContexts_), std::end(captureContexts_), nullptr);
    }
  } else if (k == 1) {
    std::memcpy(out, scratch_[0], size_t(bytesPerBuffer_));
  } else {
    // A run of at most 1024 samples at a time in 32-bit sums; the
    // saturated sum of two equals the pairwise saturated add.
    for (int32_t base = 0; base < samples; base += 1024) {
      int32_t run = std::min<int32_t>(1024, samples - base);
      int32_t* acc = accumulator_.data();
      if (sixteen) {
        const int16_t* s0 = reinterpret_cast<const int16_t*>(scratch_[0]) + base;
        for (int32_t i = 0; i < run; ++i) acc[i] = s0[i];
        // Clamping waits until everything is added. 30000 + 30000 - 30000 gives 30000 this way,
        // while clamping after each addition would give 2767.
        for (int c = 1; c < k; ++c) {
          const int16_t* s = reinterpret_cast<const int16_t*>(scratch_[c]) + base;
          for (int32_t i = 0; i < run; ++i) acc[i] += s[i];
        }
        int16_t* o = reinterpret_cast<int16_t*>(out) + base;
        for (int32_t i = 0; i < run; ++i) o[i] = clamp16(acc[i]);
      } else {
        // 8-bit samples are unsigned around 128, so the distances from 128 are added: 138 and 148
        // make 128 + 10 + 20 = 158.
        for (int32_t i = 0; i < run; ++i) acc[i] = 128;
        for (int c = 0; c < k; ++c) {
          const uint8_t* s = scratch_[c] + base;
          for (int32_t i = 0; i < run; ++i) acc[i] += int32_t(s[i]) - 128;
        }
        for (int32_t i = 0; i < run; ++i) out[base + i] = clamp8(acc[i]);
      }
    }
  }
  // Keeps a copy of the final mix, split into left and right. A buffer shorter than the capture
  // arrays is filled up with zeros, so no samples of an earlier buffer remain.
  if (k > 0 && sixteen && captureEnabled_) {
    const int16_t* s = reinterpret_cast<const int16_t*>(out);
    bool stereo = format::isStereo(outputFormat_);
    for (int32_t i = 0; i < kCaptureFrames; ++i) {
      if (i < framesPerBuffer_) {
        captureLeft_[i] = stereo ? s[2 * i] : s[i];
        captureRight_[i] = stereo ? s[2 * i + 1] : s[i];
      } else {
        captureLeft_[i] = captureRight_[i] = 0;
      }
    }
  }
  scratchUsed_ = 0;
}

// Fills the share of a script sound, whose data may still be arriving. A short delivery is the end
// only when the block is complete; otherwise silence is written and decodePosition moves by what
// was really decoded, so no sound is skipped.
void SoftwareMixer::mixScript(MixerChannel* ch, uint8_t* dst, int32_t need, int index) {
  SoundBlock* block = ch->block;
  uint32_t f = dataFormat(*block);
  int shift = format::rateShift(block->format);
  int bpf = format::bytesPerFrame(f);
  uint8_t silence = format::silenceByte(f);
  auto at = [&](int32_t frame) { return dst ? dst + size_t(frame) * bpf : nullptr; };
  auto silenceFrom = [&](int32_t frame, int32_t frames) {
    if (dst && frames > 0) std::memset(at(frame), silence, size_t(frames) * bpf);
  };
  ch->counters[index] = 0;
  int32_t written = 0;
  bool progressSinceRestart = true;
  while (need > 0) {
    int32_t n = std::min(need, ch->endPosition - ch->decodePosition);
    if (n < 0) break;
    int32_t decoded = 0;
    // While the block is buffering and incomplete no decoding is tried. The share then falls
    // through to the silence below with its position unchanged.
    if (n > 0 && (!block->buffering || block->complete)) {
      decoded = ch->decoder->decompress(at(written), n);
      if (decoded == 0 && (ch->decoder->status() == 3 || ch->decoder->status() == 4)) {
        // The data has not arrived: the rest of this share stays silent.
        silenceFrom(written, need);
        break;
      }
    }
    decoded = std::clamp(decoded, 0, std::max(n, 0));
    if (decoded > 0) progressSinceRestart = true;
    // Decoded frames are counted, not written ones, so silence does not move the script's
    // position. The shift turns them into 44.1 kHz units: 256 frames at shift 2 count as 1024.
    ch->counters[index] += decoded << shift;
    if (n > 0 && n <= decoded) {
      ch->decodePosition += n;
      written += n;
      need -= n;
      continue;
    }
    if (block->complete) {
      ch->decodePosition += decoded;
      written += decoded;
      need -= decoded;
      // NOTE: a loop count that keeps restarting a sound whose decoder
      // delivers nothing would never leave this buffer: such a sound ends.
      if (ch->loops >= 2 && progressSinceRestart) {
        --ch->loops;
        progressSinceRestart = false;
        // From content version 10 the position starts over with each loop, so the counts of
        // buffers not played yet are dropped as well; otherwise the end of the last round would be
        // credited to the new one. Older content keeps adding up across loops.
        if (ch->contentVersion >= 10) {
          ch->samplesPlayed = 0;
          ch->lastCount = 0;
          std::fill(std::begin(ch->counters), std::end(ch->counters), 0);
        }
        ch->decodePosition = ch->inPoint >> shift;
        ch->decoder->setup(block, true, false);
        if (ch->decodePosition > 0) ch->decoder->decompress(nullptr, ch->decodePosition);
        continue;
      }
      // Leaves 0 after the last play, also when more plays were due but the decoder gave nothing
      // since the last restart.
      ch->loops = std::min(ch->loops, 1) - 1;
      silenceFrom(written, need);
      // NOTE: a dynamic sound's ring (code 16) delivers fewer frames than
      // asked only once it has ended.
      ch->complete = 1;
      // The channel is only marked here, since mix is still walking the list. reap unlinks it, and
      // complete makes reap keep it for soundCompleted.
      ch->stopped = 1;
      reapNeeded_ = 1;
      break;
    }
    // Still loading: silence for what is missing.
    block->buffering = 1;
    if (n == 0) {
      // NOTE: at the end of what has arrived nothing advances: the rest of
      // the buffer is silence rather than a loop that never ends.
      silenceFrom(written, need);
      break;
    }
    // The undelivered part of the share is silent, but the position below advances by the decoded
    // frames alone, so the missing ones are asked for again in the next round.
    silenceFrom(written + decoded, n - decoded);
    ch->decodePosition += decoded;
    written += n;
    need -= n;
  }
}

// Fills the share of a sound without a client. Unlike mixScript it does not wait for data: the
// length is fixed by endPosition, and whatever the decoder leaves out is silence that still uses
// up the sound's time.
void SoftwareMixer::mixTimeline(MixerChannel* ch, uint8_t* dst, int32_t need, int index) {
  SoundBlock* block = ch->block;
  uint32_t f = dataFormat(*block);
  int shift = format::rateShift(block->format);
  int bpf = format::bytesPerFrame(f);
  uint8_t silence = format::silenceByte(f);
  int32_t written = 0;
  bool progressSinceRestart = true;
  // What it hands over, counted as a script channel's is: an older
  // script's Sound reads its position from it.
  ch->counters[index] = 0;
  while (need > 0) {
    int32_t n = std::min(need, ch->endPosition - ch->decodePosition);
    if (n < 0) break;
    if (n > 0) {
      uint8_t* to = dst ? dst + size_t(written) * bpf : nullptr;
      int32_t got = std::clamp(ch->decoder->decompress(to, n), 0, n);
      // Only decoded frames are counted, although the position below moves by the full n.
      ch->counters[index] += got << shift;
      if (dst && got < n) std::memset(to + size_t(got) * bpf, silence, size_t(n - got) * bpf);
      if (got > 0) progressSinceRestart = true;
      ch->decodePosition += n;
      written += n;
      need -= n;
      continue;
    }
    // The sound starts over inside the same buffer, so loops join without a gap. A round that
    // decoded nothing is not repeated, or a dead decoder would keep this loop running until the
    // loop count ran out.
    if (ch->loops >= 2 && progressSinceRestart) {
      --ch->loops;
      progressSinceRestart = false;
      ch->decodePosition = ch->inPoint >> shift;
      ch->decoder->setup(block, true, false);
      if (ch->decodePosition > 0) ch->decoder->decompress(nullptr, ch->decodePosition);
      continue;
    }
    if (dst) std::memset(dst + size_t(written) * bpf, silence, size_t(need) * bpf);
    ch->stopped = 1;
    reapNeeded_ = 1;
    if (ch->completionTarget) ch->complete = 1;
    break;
  }
}

// Fills the share of a stream that supplies its sound block by block through pull. When no block
// comes it writes silence and stays linked, so it can go on when data returns; nothing here ends
// the channel.
void SoftwareMixer::mixStreaming(MixerChannel* ch, uint8_t* dst, int32_t need, int index) {
  SoundBlock* block = ch->block;
  uint32_t f = dataFormat(*block);
  int shift = format::rateShift(block->format);
  int bpf = format::bytesPerFrame(f);
  int32_t total = need;
  int32_t written = 0;
  auto zero = [&](int32_t frames) {
    if (dst && frames > 0) std::memset(dst + size_t(written) * bpf, 0, size_t(frames) * bpf);
  };
  ch->counters[index] = 0;
  // What the catch-up engine produced beyond the last request goes first.
  if (ch->pendingFrames > 0) {
    // These frames were counted when they were decoded, so they are copied without adding to the
    // counters again.
    int32_t k = std::min(need, ch->pendingFrames);
    if (dst) std::memcpy(dst, ch->pendingOut.get() + size_t(ch->pendingRead) * bpf, size_t(k) * bpf);
    ch->pendingRead += k;
    ch->pendingFrames -= k;
    written += k;
    need -= k;
  }
  // Limits how many rounds may pass without sound, so that a run of empty or undecodable blocks
  // cannot hold the device's thread. With 1000 samples declared and a seek of 5000 it is 13; once
  // frames are delivered it is set to 32.
  int32_t tolerance = block->declaredFormatHolds ? int32_t(block->seekSamples / block->declaredFormatHolds) + 8
                                                 : int32_t(block->seekSamples) + 1;
  // Video audio (16-bit) plays faster while its stream catches up.
  const bool catchUp = ch->mediaStream && format::isSixteenBit(f);
  while (need > 0) {
    int32_t n = std::min(need, ch->blockSamplesLeft);
    if (n > 0) {
      int32_t consumed = 0, produced = 0;
      if (ch->silentBlock || !ch->decoder) {
        zero(n);
        consumed = produced = n;
      } else {
        // Video audio is decoded into the pending buffer and stretched there, half of it at most: what
        // the stretcher still stages comes out with it.
        int32_t period = catchUp ? ch->mediaStream->catchUpPeriod() : 0;
        if (catchUp && !ch->pendingOut) ch->pendingOut = std::make_unique<uint8_t[]>(MixerChannel::kPendingOutBytes);
        uint8_t* out = catchUp ? ch->pendingOut.get() : dst ? dst + size_t(written) * bpf : nullptr;
        // For 16-bit stereo this asks for at most 8192 / 4 / 2 = 1024 frames at a time.
        int32_t ask = catchUp ? std::min(n, MixerChannel::kPendingOutBytes / bpf / 2) : n;
        consumed = std::clamp(ch->decoder->decompress(out, ask), 0, ask);
        if (consumed == 0) {
          if (ch->starved) break;
          // Nothing came: the rest of the block is silence.
          zero(n);
          ch->blockSamplesLeft -= n;
          written += n;
          need -= n;
          if (--tolerance <= 0) break;
          continue;
        }
        if (consumed < ask && block->declaredFormatHolds == 0) ch->decoder->rewind(block);
        produced = consumed;
        if (catchUp) {
          // The stretcher is made when catching up first begins and stays in the path afterwards,
          // with period 0, so that frames it still holds are not lost when catching up ends.
          if (period > 0 && !ch->catchUp) ch->catchUp = std::make_unique<StretchCatchUp>();
          if (ch->catchUp) {
            produced = std::max(0, ch->catchUp->processSamples(reinterpret_cast<int16_t*>(out), consumed,
                                                               std::max(period, 0), MixerChannel::kPendingOutBytes, f));
          }
          // As far as this request goes; the rest waits for the next.
          int32_t k = std::min(produced, need);
          if (dst && k > 0) std::memcpy(dst + size_t(written) * bpf, out, size_t(k) * bpf);
          ch->pendingRead = k;
          // What does not fit is left in pendingOut, and the next call starts with it.
          // pendingFrames is above 0 only once need is met, so this buffer is not decoded into
          // again before it has been emptied.
          ch->pendingFrames = produced - k;
          produced = k;
        }
      }
      // Frames taken from the stream are counted, not those written: if 1000 are squeezed into
      // 900, the position still moves by 1000 and stays in step with the stream. Silence of a
      // starved stream is not counted.
      if (!ch->starved) ch->counters[index] += consumed << shift;
      ch->blockSamplesLeft -= consumed;
      written += produced;
      need -= produced;
      tolerance = 32;
      continue;
    }
    // The block is exhausted: ask for the next.
    bool fresh = ch->pull && ch->pull(*ch);
    // starved stays set until a block comes, and bufferPlayed uses it to find an idle stream.
    ch->starved = !fresh;
    if (fresh) {
      ch->idle = 0;
      --tolerance;
      ch->silentBlock = 0;
      ch->blockSamplesLeft = int32_t(std::min<uint32_t>(block->sampleCount, INT32_MAX));
      if (ch->decoder) ch->decoder->setup(block, false, block->scanFrames != 0);
      // An empty block after another uses up the tolerance too.
      if (ch->blockSamplesLeft == 0 && tolerance <= 0) break;
      continue;
    }
    // A negative offset asks for leading silence, once: -500 makes a silent block of 500 frames
    // before the stream is asked again.
    if (ch->seekPending && ch->initialOffset < 0) {
      ch->seekPending = 0;
      ch->silentBlock = 1;
      ch->blockSamplesLeft = -ch->initialOffset;
      continue;
    }
    // With no block length to go by, the loop would ask again forever, so the rest of the buffer
    // is left silent. Otherwise the gap gets as much silence as the last block was long, and then
    // the stream is asked again.
    if (block->sampleCount == 0) break;
    ch->silentBlock = 1;
    ch->blockSamplesLeft = int32_t(std::min<uint32_t>(block->sampleCount, INT32_MAX));
  }
  zero(need);
  // The first buffer rises from silence to full level, which avoids a click. With 1024 units the
  // ramp lasts the whole buffer; a longer buffer reaches full level after 11025 units, a quarter
  // of a second.
  if (ch->fadeInPending && dst) {
    ch->fadeInPending = 0;
    SoundEnvelope fade;
    fade.count = 2;
    fade.points[0] = {0, 0, 0};
    fade.points[1] = {uint32_t(std::min(bufferLength44_, 11025)), 32768, 32768};
    applyEnvelope(f, dst, total << shift, 0, fade);
  }
}

// 9.
void SoftwareMixer::convert(MixerChannel* ch, int slot, uint32_t f, int32_t frames) {
  // Converts in the order rate, sample size, channels. Each step reads src and writes dst, and
  // flip then makes the result the next step's source, so a step that writes must be followed by a
  // flip.
  uint8_t* src = scratch_[slot];
  uint8_t* dst = convertBuffer_;
  int bpf = format::bytesPerFrame(f);
  uint8_t remembered[4];
  if (frames > 0) {
    // Copied before any step runs, because the steps reuse both buffers and would overwrite the
    // last decoded frame.
    std::memcpy(remembered, src + size_t(frames - 1) * bpf, size_t(bpf));
    if (!ch->lastFrameValid) {
      // The first buffer has no predecessor. Its own first frame stands in, so the sound does not
      // ramp up from a made-up zero.
      std::memcpy(ch->savedFrame, src, size_t(bpf));
      ch->lastFrameValid = 1;
    }
  }
  auto flip = [&] { std::swap(src, dst); };
  bool stereo = format::isStereo(f), sixteen = format::isSixteenBit(f);
  int values = stereo ? 2 : 1;
  int outShift = format::rateShift(outputFormat_);
  int shift = format::rateShift(f);
  // Rate: halving or doubling until the rates meet.
  while (shift > outShift) {
    if (sixteen) {
      const int16_t* in = reinterpret_cast<const int16_t*>(src);
      int16_t* o = reinterpret_cast<int16_t*>(dst);
      const int16_t* prev = reinterpret_cast<const int16_t*>(ch->savedFrame);
      for (int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < values; ++c) {
          int32_t cur = in[i * values + c];
          int32_t before = i == 0 ? prev[c] : in[(i - 1) * values + c];
          o[(2 * i) * values + c] = int16_t((cur + before) / 2);
          o[(2 * i + 1) * values + c] = int16_t(cur);
        }
      }
    } else {
      const uint8_t* prev = ch->savedFrame;
      for (int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < values; ++c) {
          int32_t cur = src[i * values + c];
          int32_t before = i == 0 ? prev[c] : src[(i - 1) * values + c];
          dst[(2 * i) * values + c] = uint8_t((cur + before) / 2);
          dst[(2 * i + 1) * values + c] = uint8_t(cur);
        }
      }
    }
    frames *= 2;
    --shift;
    flip();
  }
  while (shift < outShift) {
    // Halves the rate by turning two frames into one; stereo takes their average. An odd last
    // frame is dropped.
    int32_t half = frames / 2;
    for (int32_t i = 0; i < half; ++i) {
      for (int c = 0; c < values; ++c) {
        if (sixteen) {
          const int16_t* in = reinterpret_cast<const int16_t*>(src);
          int16_t* o = reinterpret_cast<int16_t*>(dst);
          o[i * values + c] = stereo ? int16_t((int32_t(in[2 * i * values + c]) + in[(2 * i + 1) * values + c]) / 2)
                                     : in[2 * i];
        } else {
          dst[i * values + c] = stereo ? uint8_t((int32_t(src[2 * i * values + c]) + src[(2 * i + 1) * values + c]) / 2)
                                       : src[2 * i];
        }
      }
    }
    frames = half;
    ++shift;
    flip();
  }
  // Sample size.
  bool outSixteen = format::isSixteenBit(outputFormat_);
  int32_t n = frames * values;
  if (!sixteen && outSixteen) {
    int16_t* o = reinterpret_cast<int16_t*>(dst);
    // Moves the byte to the high half and flips the sign bit: 128 becomes 0, 0 becomes -32768 and
    // 255 becomes 32512.
    for (int32_t i = 0; i < n; ++i) o[i] = int16_t(uint16_t((uint32_t(src[i]) << 8) ^ 0x8000));
    flip();
  } else if (sixteen && !outSixteen) {
    const int16_t* in = reinterpret_cast<const int16_t*>(src);
    // The reverse: the high byte is kept and shifted by 128, so 0 becomes 128 and -32768 becomes
    // 0.
    for (int32_t i = 0; i < n; ++i) dst[i] = uint8_t(uint8_t(uint16_t(in[i]) >> 8) - 128);
    flip();
  }
  // Channels.
  bool outStereo = format::isStereo(outputFormat_);
  if (!stereo && outStereo) {
    if (outSixteen) {
      const int16_t* in = reinterpret_cast<const int16_t*>(src);
      int16_t* o = reinterpret_cast<int16_t*>(dst);
      for (int32_t i = 0; i < frames; ++i) o[2 * i] = o[2 * i + 1] = in[i];
    } else {
      for (int32_t i = 0; i < frames; ++i) dst[2 * i] = dst[2 * i + 1] = src[i];
    }
    flip();
  } else if (stereo && !outStereo) {
    if (outSixteen) {
      const int16_t* in = reinterpret_cast<const int16_t*>(src);
      int16_t* o = reinterpret_cast<int16_t*>(dst);
      for (int32_t i = 0; i < frames; ++i) o[i] = int16_t((int32_t(in[2 * i]) + in[2 * i + 1]) / 2);
    } else {
      for (int32_t i = 0; i < frames; ++i) dst[i] = uint8_t((int32_t(src[2 * i]) + src[2 * i + 1]) >> 1);
    }
    flip();
  }
  // Stored only now, since each doubling pass above still needed the last frame of the previous
  // buffer. It is kept in the decoder's layout, the one the next call reads.
  if (frames > 0) std::memcpy(ch->savedFrame, remembered, size_t(bpf));
  // The converted frames now lie in `src`: that buffer becomes the slot's.
  if (src != scratch_[slot]) {
    // After an odd number of flips the two buffers trade owners instead of being copied. They have
    // the same size and each keeps exactly one owner, so later frees stay correct.
    convertBuffer_ = scratch_[slot];
    scratch_[slot] = src;
  }
}

// 7.
SoundTransformRecord SoftwareMixer::compose(const SoundTransformRecord& c, const SoundTransformRecord& g) {
  // A matrix product in percent: g acts on the samples first and c on its result, so the order of
  // the arguments matters as soon as the channels cross. Volumes multiply: 50 and 50 give 25.
  SoundTransformRecord r;
  r.volume = c.volume * g.volume / 100;
  r.leftToLeft = (c.leftToLeft * g.leftToLeft + c.rightToLeft * g.leftToRight) / 100;
  r.rightToLeft = (c.leftToLeft * g.rightToLeft + c.rightToLeft * g.rightToRight) / 100;
  r.leftToRight = (c.leftToRight * g.leftToLeft + c.rightToRight * g.leftToRight) / 100;
  r.rightToRight = (c.leftToRight * g.rightToLeft + c.rightToRight * g.rightToRight) / 100;
  return r;
}

SoundTransformRecord SoftwareMixer::channelTransform(const MixerChannel* ch) const {
  // A channel with a transform of its own ignores its owner's. The owner's part is the copy made
  // by refreshOwnerTransforms, so mixing does not call into the owner.
  SoundTransformRecord g = ch->globalTransform ? *ch->globalTransform : SoundTransformRecord{};
  if (ch->transform) return compose(*ch->transform, g);
  if (ch->owner) return compose(g, ch->ownerTransform);
  return g;
}

// 8.
void SoftwareMixer::applyTransform(uint32_t f, int16_t* data, int32_t frames, const SoundTransformRecord& t) {
  // The default record changes nothing, so the samples are left alone.
  if (t == SoundTransformRecord{}) return;
  if (!format::isStereo(f)) {
    for (int32_t i = 0; i < frames; ++i) data[i] = clamp16(int64_t(data[i]) * t.volume / 100);
    return;
  }
  for (int32_t i = 0; i < frames; ++i) {
    int64_t l = data[2 * i], r = data[2 * i + 1];
    // Volume and matrix are both percentages, hence 10000: volume 50 and leftToLeft 100 turn 1000
    // into 500. Both inputs are read before either output is written.
    data[2 * i] = clamp16(t.volume * (t.leftToLeft * l + t.rightToLeft * r) / 10000);
    data[2 * i + 1] = clamp16(t.volume * (t.leftToRight * l + t.rightToRight * r) / 10000);
  }
}

// 9.
void SoftwareMixer::applyEnvelope(uint32_t f, uint8_t* data, int32_t length44, int32_t position,
                                  const SoundEnvelope& env) {
  // Works in runs between neighbouring points. Levels carry 15 extra fraction bits so that a slow
  // ramp adds up exactly enough from frame to frame.
  if (env.count <= 0) return;
  int shift = format::rateShift(f);
  int32_t frames = length44 >> shift;
  int32_t count = std::min(env.count, 8);
  bool stereo = format::isStereo(f), sixteen = format::isSixteenBit(f);
  int32_t done = 0;
  int64_t pos = position;
  while (done < frames) {
    // Finds the first point after the position. Before the first point its level holds, after the
    // last point that one's does, and in between the level is interpolated.
    int q = 0;
    while (q < count && int64_t(env.points[q].position) <= pos) ++q;
    int64_t levelL, levelR, slopeL = 0, slopeR = 0;
    int32_t run;
    if (q == 0 || q == count) {
      const SoundEnvelope::Point& p = env.points[q == 0 ? 0 : count - 1];
      levelL = int64_t(p.left) << 15;
      levelR = int64_t(p.right) << 15;
      run = q == 0 ? int32_t((int64_t(p.position) >> shift) - (pos >> shift)) : frames - done;
    } else {
      const SoundEnvelope::Point& p = env.points[q - 1];
      const SoundEnvelope::Point& e = env.points[q];
      int64_t span = (int64_t(e.position) - p.position) >> shift;
      // Points less than a frame apart have a span of 0; they keep slope 0 instead of dividing by
      // it.
      if (span != 0) {
        slopeL = ((int64_t(e.left) - p.left) << 15) / span;
        slopeR = ((int64_t(e.right) - p.right) << 15) / span;
      }
      int64_t into = (pos >> shift) - (int64_t(p.position) >> shift);
      // Starts the ramp where this buffer begins. From level 0 at 0 to 32768 at 1024 the level
      // rises 32 a frame, so 512 frames in it is 16384.
      levelL = (int64_t(p.left) << 15) + slopeL * into;
      levelR = (int64_t(p.right) << 15) + slopeR * into;
      run = int32_t((int64_t(e.position) >> shift) - (pos >> shift));
    }
    // A run of at least one frame keeps the loop moving when two points fall on the same frame.
    run = std::clamp(run, 1, frames - done);
    if (!stereo) {
      levelL = (levelL + levelR) / 2;
      slopeL = (slopeL + slopeR) / 2;
    }
    for (int32_t i = 0; i < run; ++i) {
      int32_t frame = done + i;
      for (int c = 0; c < (stereo ? 2 : 1); ++c) {
        int64_t level = c == 0 ? levelL : levelR;
        size_t at = size_t(frame) * (stereo ? 2 : 1) + c;
        if (sixteen) {
          int16_t* s = reinterpret_cast<int16_t*>(data);
          // 32768 is unity, so level 16384 turns a sample of 1000 into 500.
          s[at] = int16_t((int64_t(s[at]) * (level >> 15)) >> 15);
        } else {
          data[at] = uint8_t((((int64_t(data[at]) - 128) * (level >> 15)) >> 15) + 128);
        }
      }
      levelL += slopeL;
      levelR += slopeR;
    }
    done += run;
    pos += int64_t(run) << shift;
  }
}

// 12.
void SoftwareMixer::reap() {
  // Unlinks the stopped channels. link points at the pointer that leads to the current channel, so
  // the head needs no special case.
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  reapNeeded_ = 0;
  MixerChannel** link = &head_;
  while (MixerChannel* ch = *link) {
    if (!ch->stopped) {
      link = &ch->next;
      continue;
    }
    // An unlinked channel gets no more bufferPlayed calls, so from content version 10 what is
    // still queued is credited at once.
    if (ch->contentVersion >= 10) {
      for (int32_t& c : ch->counters) {
        ch->samplesPlayed += c;
        c = 0;
      }
      ch->lastCount = 0;
    }
    *link = ch->next;
    ch->next = nullptr;
    ch->stopped = 0;
    // From here on framePosition answers 0.
    ch->mixer = nullptr;
    if (ch->complete && ch->client) {
      // The completion list keeps the mixer's reference.
      completions_.push_back(ch);
      completionsPending_ = 1;
      continue;
    }
    if (ch->client) {
      MixerChannelClient* client = ch->client;
      // Cleared before the call, so that this channel cannot reach the client a second time. The
      // callback runs with the lock held.
      ch->client = nullptr;
      client->channelReleased(*ch);
    }
    ch->release();
  }
}

void SoftwareMixer::dispatchCompletions(const Player* player) { endCompletions(player, CompletionEnd::Dispatch); }

void SoftwareMixer::discardCompletions(const Player* player) { endCompletions(player, CompletionEnd::Discard); }

void SoftwareMixer::endCompletions(const Player* player, CompletionEnd end) {
  // Reaping first lets sounds that ended in the latest buffers complete in this frame rather than
  // the next.
  reap();
  std::vector<MixerChannel*> mine;
  {
    std::lock_guard<std::recursive_mutex> g(*ownerLock_);
    // Takes this player's channels out in the order they ended and leaves those of other players
    // queued.
    auto it = std::stable_partition(completions_.begin(), completions_.end(),
                                    [player](MixerChannel* ch) { return ch->player != player; });
    mine.assign(it, completions_.end());
    completions_.erase(it, completions_.end());
    completionsPending_ = !completions_.empty();
  }
  // Runs on a private list without the lock: script called from here may start or stop sounds and
  // so change completions_. The reference taken over from the list keeps the channel alive until
  // the release below.
  for (MixerChannel* ch : mine) {
    if (MixerChannelClient* client = ch->client) {
      ch->client = nullptr;
      if (end == CompletionEnd::Dispatch) client->soundCompleted(*ch);
      client->channelReleased(*ch);
    }
    ch->release();
  }
}

// 13.
void SoftwareMixer::stopWhere(const std::function<bool(MixerChannel*)>& match) {
  {
    std::lock_guard<std::recursive_mutex> g(*ownerLock_);
    for (MixerChannel* ch = head_; ch; ch = ch->next) {
      if (match(ch)) ch->stopped = 1;
    }
    reapNeeded_ = 1;
  }
  reap();
}

void SoftwareMixer::stopAllChannels() {
  stopWhere([](MixerChannel*) { return true; });
}

void SoftwareMixer::stopBlock(const SoundBlock* block) {
  stopWhere([block](MixerChannel* ch) { return ch->block == block; });
}

void SoftwareMixer::stopPlayer(const Player* player) {
  stopWhere([player](MixerChannel* ch) { return ch->player == player; });
}

void SoftwareMixer::stopChannel(MixerChannel* channel) {
  stopWhere([channel](MixerChannel* ch) { return ch == channel; });
}

bool SoftwareMixer::isBlockPlaying(const SoundBlock* block) {
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  for (MixerChannel* ch = head_; ch; ch = ch->next) {
    if (ch->block == block && !ch->stopped) return true;
  }
  return false;
}

void SoftwareMixer::stopAccessible(const SecurityContext* caller, const Player* player) {
  stopWhere([caller, player](MixerChannel* ch) {
    // Stops what the caller may touch: its own sounds, those of contexts it can access and those
    // without a context. A null caller stops all of the player's sounds.
    return ch->player == player && (!caller || !ch->context || caller == ch->context || caller->canAccess(ch->context));
  });
}

// Looks at the channels of every player, unlike stopAccessible. A null caller, or a channel
// without a context, counts as accessible.
bool SoftwareMixer::anyInaccessible(const SecurityContext* caller) {
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  for (MixerChannel* ch = head_; ch; ch = ch->next) {
    if (caller && ch->context && caller != ch->context && !caller->canAccess(ch->context)) return true;
  }
  return false;
}

void SoftwareMixer::stopByOwner(const void* movie, const SecurityContext* context) {
  stopWhere([movie, context](MixerChannel* ch) {
    // A null argument matches nothing. Without the checks a null movie would stop each script
    // sound, whose ownerMovie is null.
    return (movie && ch->ownerMovie == movie) || (context && ch->context == context);
  });
}

void SoftwareMixer::dropContext(const SecurityContext* context) {
  if (!context) return;
  // The stop comes first because it may add ended channels to the completion list. That list is
  // then cleared of the context too, without soundCompleted, so no script of a context that is
  // going away is run.
  stopWhere([context](MixerChannel* ch) { return ch->context == context; });
  std::vector<MixerChannel*> gone;
  {
    std::lock_guard<std::recursive_mutex> g(*ownerLock_);
    auto it = std::stable_partition(completions_.begin(), completions_.end(),
                                    [context](MixerChannel* ch) { return ch->context != context; });
    gone.assign(it, completions_.end());
    completions_.erase(it, completions_.end());
    completionsPending_ = !completions_.empty();
  }
  for (MixerChannel* ch : gone) {
    if (MixerChannelClient* client = ch->client) {
      ch->client = nullptr;
      client->channelReleased(*ch);
    }
    ch->release();
  }
}

void SoftwareMixer::detachMovie(const void* movie, const void* parent) {
  if (!movie) return;
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  for (MixerChannel* ch = head_; ch; ch = ch->next) {
    if (ch->ownerMovie != movie) continue;
    // The sounds play on under the parent, whose stop orders reach them from now on. Clearing
    // owner ends the use of its nested transform, so just the global one remains.
    ch->ownerMovie = parent == movie ? nullptr : parent;
    ch->owner = nullptr;
  }
}

void SoftwareMixer::stopStream(const void* streamKey) {
  // Blocks without a stream have a null key, so a null argument would stop all of them.
  if (!streamKey) return;
  stopWhere([streamKey](MixerChannel* ch) { return ch->block && ch->block->streamKey == streamKey; });
}

void SoftwareMixer::stopCharacter(const void* owner, const SoundBlock* block) {
  // A null block means all sounds of the owner.
  stopWhere([owner, block](MixerChannel* ch) { return ch->ownerMovie == owner && (!block || ch->block == block); });
}

void SoftwareMixer::suspendFor(const Player* player) {
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  if (!isOpen()) return;
  for (MixerChannel* ch = head_; ch; ch = ch->next) {
    // The device is shared: a single linked channel of another player keeps it open.
    if (ch->player != player) return;
  }
  stopOutput();
}

void SoftwareMixer::resumeFor(const Player* player) {
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  if (isOpen()) return;
  // Opens the output again only if this player still has a linked channel; otherwise the device
  // stays closed until a sound is added.
  for (MixerChannel* ch = head_; ch; ch = ch->next) {
    if (ch->player != player) continue;
    ch->fadeInPending = 1;
    startOutput();
    return;
  }
}

void SoftwareMixer::refreshOwnerTransforms() {
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  for (MixerChannel* ch = head_; ch; ch = ch->next) {
    // The copy is made under the lock, so mix never reads a half-written record.
    if (ch->owner) ch->ownerTransform = ch->owner->nestedTransform();
  }
}

// 14.
void SoftwareMixer::idleCheck() {
  // 441000 units are ten seconds at 44.1 kHz. With buffers of 1024 units that is reached at 431
  // idle buffers in a row.
  if (int64_t(idleBuffers_) * bufferLength44_ > 441000 && shouldStopWhenIdle()) stopOutput();
}

// 15.
void SoftwareMixer::startDeferred(const Player* player) {
  // The script of dynamic sounds runs without the lock, so that the device
  // thread keeps mixing while a listener writes; the channels are held
  // across it.
  std::vector<MixerChannel*> dynamic;
  {
    std::lock_guard<std::recursive_mutex> g(*ownerLock_);
    bool again = true;
    while (again) {
      // The scan starts again after a refused channel, because prepareChannel can reach reap and
      // change the list being walked.
      again = false;
      for (MixerChannel* ch = head_; ch; ch = ch->next) {
        // Format 0 means that the block's header has not been filled in yet, so the channel goes
        // on waiting.
        if (!ch->waiting || ch->player != player || ch->stopped || ch->block->format == 0) continue;
        if (prepareChannel(ch)) {
          ch->waiting = 0;
        } else {
          ch->stopped = 1;
          again = true;
          break;
        }
      }
    }
    for (MixerChannel* ch = head_; ch; ch = ch->next) {
      if (ch->player != player || ch->stopped || !ch->client) continue;
      if (format::code(ch->block->format) != format::kSampleData) continue;
      ch->retain();
      dynamic.push_back(ch);
    }
  }
  for (MixerChannel* ch : dynamic) {
    // Checked again without the lock: the script of an earlier channel in this loop may have
    // stopped this one, and reap then clears its client.
    if (ch->client && !ch->stopped) ch->client->serviceDynamicSound(*ch);
    ch->release();
  }
}

int32_t SoftwareMixer::activeChannels(const Player* player) {
  std::lock_guard<std::recursive_mutex> g(*ownerLock_);
  int32_t n = 0;
  for (MixerChannel* ch = head_; ch; ch = ch->next) n += ch->player == player && !ch->stopped;
  return n;
}

void SoftwareMixer::setPlaybackMode(int32_t mode) {
  if (mode == playbackMode_) return;
  playbackMode_ = mode;
  applyPlaybackMode();
}

}  // namespace qz::media
