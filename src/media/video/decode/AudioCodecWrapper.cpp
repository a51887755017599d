#include "media/video/decode/AudioCodecWrapper.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/video/decode/MediaSample.h"

namespace qz::media {

namespace {

constexpr int32_t kNoSampleTime = 2147483647;
/// Frames a read may ask of a packet whose count is not fixed.
constexpr int32_t kUnknownCount = 88200;
/// What the end drain feeds a decoder: no bytes, but a place for them.
const uint8_t kNoBytes[1] = {0};

bool isBlockCodec(int32_t codec) {
  return codec == kAudioCodecNellymoser16k || codec == kAudioCodecNellymoser8k || codec == kAudioCodecNellymoser ||
         codec == kAudioCodecAlaw || codec == kAudioCodecMulaw || codec == kAudioCodecSpeex;
}

bool isPcmCodec(int32_t codec) { return codec == kAudioCodecPcm || codec == kAudioCodecPcmLittleEndian; }

}  // namespace

AudioCodecWrapper::AudioCodecWrapper(Player* services) : services_(services) {}

AudioCodecWrapper::~AudioCodecWrapper() {
  if (sample_) sample_->release();
}

bool AudioCodecWrapper::blockFormat() const { return isBlockCodec(format_.audioCodec); }

bool AudioCodecWrapper::open(const StreamFormat& format, DecoderOutputInfo& info) {
  // 1.
  if (format.mode != StreamFormat::kFramesInMemory) return false;
  if (sample_) {
    sample_->release();
    sample_ = nullptr;
  }
  format_ = format;
  info_ = info;
  // 2. The packets' format word: the layout the stream announces, and the codec.
  PcmFormat& pcm = info_.format;
  uint32_t flags = 12;
  if (pcm.sampleRate == 5512 || pcm.sampleRate == 5513) {
    flags = 0;
  } else if (pcm.sampleRate == 11025) {
    flags = 4;
  } else if (pcm.sampleRate == 22050) {
    flags = 8;
  }
  if (pcm.channels > 1) flags |= format::kStereo;
  if (pcm.bytesPerSample > 1) flags |= format::kSixteenBit;
  const int32_t codec = format.audioCodec;
  decoder_ = codec >= 0 && codec < 0x1000 ? decoders_.get(uint32_t(codec), true) : nullptr;
  flags |= uint32_t(codec) & 0xFFF0u;
  // 8-bit PCM leaves its decoder as it came; it is handed out as 16-bit,
  // the one sample size every other codec decodes to.
  expandBytes_ = isPcmCodec(codec) && !(flags & format::kSixteenBit);
  int32_t blockFrames = 0;
  info_.voice = 0;
  switch (codec) {
    case kAudioCodecNellymoser16k:
    case kAudioCodecSpeex:
      pcm.sampleRate = 22050;
      blockFrames = kBlockFrames;
      if (codec == kAudioCodecSpeex) info_.voice = 1;
      break;
    case kAudioCodecNellymoser8k:
    case kAudioCodecAlaw:
    case kAudioCodecMulaw:
      pcm.sampleRate = 11025;
      blockFrames = kBlockFrames;
      if (codec != kAudioCodecNellymoser8k) info_.voice = 1;
      break;
    case kAudioCodecNellymoser:
      blockFrames = kBlockFrames;
      break;
    case kAudioCodecAac:
      pcm.sampleRate = 44100;
      pcm.channels = 2;
      break;
    default:
      break;
  }
  // Every decoder hands out 16-bit frames, and the block formats' decoders
  // mono ones, whatever a header claims.
  pcm.bytesPerSample = 2;
  if (blockFrames > 0) pcm.channels = 1;
  if (pcm.channels == 0) pcm.channels = 1;
  frameBytes_ = pcm.frameBytes();
  firstPacket_ = true;
  packet_ = SoundBlock{};
  packet_.format = flags;
  packetTime_ = kNoSampleTime;
  busy_ = false;
  blockBytes_ = 0;
  handedOut_ = 0;
  carriedTime_ = -1;
  endPending_ = false;
  draining_ = false;
  drainDone_ = false;
  if (blockFrames > blockCapacity_) {
    block_.reset(new (std::nothrow) uint8_t[size_t(blockFrames) * 4]);
    stretchInput_.reset(new (std::nothrow) int16_t[size_t(blockFrames) * 2]);
    blockCapacity_ = block_ && stretchInput_ ? blockFrames : 0;
    if (!blockCapacity_) decoder_ = nullptr;
  }
  stretchIn_ = 0;
  stretchOut_ = 0;
  // 3.
  info_.statusDetail = 1;
  info = info_;
  return decoder_ != nullptr;
}

bool AudioCodecWrapper::submitSample(MediaSample* sample, int32_t flag) {
  (void)flag;
  if (busy_ || !decoder_ || !sample) return false;
  // A format change waits until the decoder is done with what it has, which
  // it is when it takes samples at all.
  if (sample->kind != MediaSample::kAudioData || sample->length < 1 || !sample->payload) {
    sample->release();
    return true;
  }
  sample_ = sample;
  packet_.data = sample->payload + 1;
  packet_.length = sample->length - 1;
  packet_.complete = 0;
  packet_.sampleCount = 0;
  packetTime_ = sample->time;
  if (isPcmCodec(format_.audioCodec)) packet_.sampleCount = uint32_t(packetFrames());
  decoder_->setup(&packet_, firstPacket_, false);
  firstPacket_ = false;
  busy_ = true;
  handedOut_ = 0;
  blockBytes_ = 0;
  endPending_ = false;
  drainDone_ = false;
  return true;
}

int32_t AudioCodecWrapper::packetFrames() const {
  const int32_t codec = format_.audioCodec;
  if (isPcmCodec(codec)) return std::max(packet_.length, 0) / format::bytesPerFrame(packet_.format);
  // NOTE: counted from the packet's bits, not from its rate: a packet holds
  // any number of 4096-frame blocks (ffmpeg writes one whole block per
  // packet), and a fixed count would cut the rest of it away.
  if (codec == kAudioCodecAdpcm)
    return adpcmFrames(packet_.data, packet_.length, format::isStereo(packet_.format) ? 2 : 1);
  if (!sample_) return kUnknownCount;
  const int32_t n = samplesPerPacket(codec, *sample_, info_.format);
  return n < 0 ? kUnknownCount : n;
}

int32_t AudioCodecWrapper::adpcmFrames(const uint8_t* data, int32_t length, int32_t channels) {
  if (!data || length < 1 || channels < 1) return 0;
  const int64_t bits = int64_t(length) * 8 - 2;
  const int32_t codeBits = (data[0] >> 6) + 2;
  const int64_t header = 22 * channels;
  const int64_t block = header + int64_t(codeBits) * channels * 4095;
  const int64_t blocks = bits / block;
  const int64_t left = bits - blocks * block;
  int64_t frames = blocks * 4096;
  if (left >= header) frames += 1 + (left - header) / (int64_t(codeBits) * channels);
  return int32_t(std::min<int64_t>(frames, 0x7FFFFFFF));
}

int32_t AudioCodecWrapper::stretchPcm(const int16_t* in, int32_t frames, int64_t framesBefore, int64_t outBefore,
                                      int16_t* out) {
  if (!in || !out || frames <= 0) return 0;
  const int64_t end = ((framesBefore + frames) * 441 + 319) / 320;
  int32_t n = 0;
  for (int64_t k = std::max(outBefore, (framesBefore * 441 + 319) / 320); k < end; ++k) {
    const int64_t at = k * 320;
    const int64_t j = std::clamp<int64_t>(at / 441 - framesBefore, 0, frames - 1);
    const int64_t frac = at % 441;
    int32_t v = in[j];
    if (frac != 0 && j + 1 < frames) v += int32_t((int32_t(in[j + 1]) - in[j]) * frac / 441);
    out[n++] = int16_t(v);
  }
  return n;
}

void AudioCodecWrapper::finishSample() {
  if (sample_) {
    if (format_.audioCodec == kAudioCodecMp3) carriedTime_ = packetTime_;
    // What an AAC end drain hands out follows the last packet's output.
    const int32_t rate = info_.format.sampleRate;
    if (format_.audioCodec == kAudioCodecAac && rate > 0)
      carriedTime_ = int32_t(packetTime_ + (int64_t(handedOut_) * 1000 / frameBytes_) / rate);
    sample_->release();
    sample_ = nullptr;
  }
  busy_ = false;
  draining_ = false;
  handedOut_ = 0;
  blockBytes_ = 0;
  if (endPending_) continueEnd();
}

void AudioCodecWrapper::continueEnd() {
  // An MP3 decoder keeps the last frame until it knows that no further
  // header follows, AAC's rate conversion the frames of its delay: one read
  // more without input lets it finish.
  const int32_t codec = format_.audioCodec;
  if ((codec == kAudioCodecMp3 || codec == kAudioCodecAac) && !firstPacket_ && !drainDone_) {
    drainDone_ = true;
    packet_.data = kNoBytes;
    packet_.length = 0;
    packet_.complete = 1;
    decoder_->setup(&packet_, false, false);
    busy_ = true;
    draining_ = true;
    handedOut_ = 0;
    return;
  }
  endPending_ = false;
  if (format_.eventSink) format_.eventSink->reportEnded(MediaSample::kAudioData);
}

void AudioCodecWrapper::endOfInput() {
  if (!decoder_) {
    if (format_.eventSink) format_.eventSink->reportEnded(MediaSample::kAudioData);
    return;
  }
  endPending_ = true;
  if (!busy_) continueEnd();
}

bool AudioCodecWrapper::reopen(const StreamFormat& format, DecoderOutputInfo& info) {
  if (decoder_ && busy_) {
    info = info_;
    return true;
  }
  if (sample_) {
    sample_->release();
    sample_ = nullptr;
  }
  busy_ = false;
  return open(format, info);
}

void AudioCodecWrapper::seek(int32_t ms) {
  (void)ms;
  if (!decoder_ || firstPacket_) return;
  // 1. Decoders with state across packets start over. They are pointed at
  //    no bytes: the held packet's go with its sample below.
  const int32_t codec = format_.audioCodec;
  if (!isPcmCodec(codec) && codec != kAudioCodecAdpcm && !blockFormat()) {
    packet_.data = kNoBytes;
    packet_.length = 0;
    packet_.complete = 0;
    decoder_->rewind(&packet_);
  }
  // 2. The held sample is not wanted any more: the next read would not go
  //    on with it (a fresh stream starts), so keeping it would stall.
  if (sample_) {
    sample_->release();
    sample_ = nullptr;
  }
  busy_ = false;
  draining_ = false;
  drainDone_ = false;
  endPending_ = false;
  // 3. and 4.
  firstPacket_ = true;
  carriedTime_ = -1;
  blockBytes_ = 0;
  handedOut_ = 0;
  stretchIn_ = 0;
  stretchOut_ = 0;
}

bool AudioCodecWrapper::readAudio(PcmReadRequest& request) {
  request.produced = 0;
  if (!decoder_ || !busy_ || firstPacket_ || !request.destination || request.capacity <= 0) return false;
  return blockFormat() ? readBlock(request) : readStream(request);
}

bool AudioCodecWrapper::readStream(PcmReadRequest& request) {
  const int32_t count = draining_ ? kUnknownCount : packetFrames();
  const int32_t frames = std::max(0, std::min(request.capacity / frameBytes_, count - handedOut_ / frameBytes_));
  request.timeMs = kNoSampleTime;
  int32_t got = frames > 0 ? decoder_->decompress(request.destination, frames) : 0;
  got = std::clamp(got, 0, frames);
  if (expandBytes_ && got > 0) {
    // From the end, so that each 8-bit sample is read before its place is
    // written: 128 is silence.
    const int32_t samples = got * info_.format.channels;
    for (int32_t i = samples - 1; i >= 0; --i) {
      const int16_t v = int16_t((int32_t(request.destination[i]) - 128) * 256);
      std::memcpy(request.destination + size_t(i) * 2, &v, 2);
    }
  }
  const int32_t produced = got * frameBytes_;
  if (request.timeMs == kNoSampleTime) {
    // What an MP3 sample's reads produce first is the frame the decoder
    // carried over from the sample before.
    const int32_t base = draining_ || (carriedTime_ >= 0 && format_.audioCodec == kAudioCodecMp3)
                             ? std::max(carriedTime_, 0)
                             : (sample_ ? packetTime_ : 0);
    const int32_t rate = info_.format.sampleRate;
    request.timeMs = rate > 0 ? int32_t(base + (int64_t(handedOut_) * 1000 / frameBytes_) / rate) : base;
  }
  handedOut_ += produced;
  request.produced = produced;
  if (produced > 0) return true;
  if (!draining_ && decoder_->holdsBuffer(packet_.data, packet_.length)) return false;
  const bool wasDraining = draining_;
  finishSample();
  // The end drain may have begun: its frame is what this read is for.
  if (draining_ && !wasDraining) return readStream(request);
  return false;
}

bool AudioCodecWrapper::readBlock(PcmReadRequest& request) {
  if (blockBytes_ == 0) {
    const int32_t count = packetFrames();
    // NOTE: the frame capacity against frame bytes x frames, as the stream
    // has always compared them: well inside the buffer even after stretching.
    if (!block_ || blockCapacity_ < int64_t(frameBytes_) * count) {
      finishSample();
      return false;
    }
    auto* pcm = reinterpret_cast<int16_t*>(block_.get());
    const int32_t room = blockCapacity_ * 4 / frameBytes_;
    const bool stretched = format_.audioCodec != kAudioCodecNellymoser;
    // NOTE: the stretch runs on over the whole stream rather than packet by
    // packet: a packet's frames x 441 / 320 is seldom whole, and cutting
    // each packet's fraction off sped the sound up and broke its waveform
    // at every packet.
    const int32_t most = stretched ? int32_t(int64_t(room) * 320 / 441) - 1 : room;
    int32_t got = std::clamp(decoder_->decompress(stretched ? stretchInput_.get() : pcm, most), 0, most);
    if (stretched && got > 0) {
      const int32_t made = stretchPcm(stretchInput_.get(), got, stretchIn_, stretchOut_, pcm);
      stretchIn_ += got;
      stretchOut_ += made;
      got = made;
    }
    blockBytes_ = got * frameBytes_;
    if (got == 0) {
      finishSample();
      return false;
    }
  }
  const int32_t n = std::min(request.capacity, blockBytes_ - handedOut_);
  std::memcpy(request.destination, block_.get() + handedOut_, size_t(n));
  request.timeMs = sample_ ? packetTime_ : 0;
  request.produced = n;
  handedOut_ += n;
  if (handedOut_ >= blockBytes_) finishSample();
  return n > 0;
}

}  // namespace qz::media
