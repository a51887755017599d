#include "platform/audiotoolbox/AacConverter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace qz::platform {

namespace {
// The library's messages about damaged input would go to stderr; callers
// get a status instead.
void quietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

constexpr int32_t kIndexRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};

class BitCursor {
 public:
  BitCursor(const uint8_t* data, size_t length) : data_(data), bits_(length * 8) {}
  bool read(int n, uint32_t& v) {
    if (bits_ - at_ < size_t(n)) return false;
    v = 0;
    for (int i = 0; i < n; ++i, ++at_) v = v << 1 | ((data_[at_ >> 3] >> (7 - (at_ & 7))) & 1);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t bits_, at_ = 0;
};
}  // namespace

struct AacConverter::Codec {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwrContext* resampler = nullptr;
  // The input the resampler was set up for.
  int inRate = 0, inFormat = -1;
  AVChannelLayout inLayout{};
  ~Codec() {
    swr_free(&resampler);
    av_channel_layout_uninit(&inLayout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

int32_t parseAacConfiguration(const uint8_t* config, size_t length, AacConfiguration* out) {
  if (!config || length < 2) return kAudioDecodeBadConfiguration;
  BitCursor bits(config, length);
  uint32_t type = 0, index = 0, rate = 0, channels = 0;
  if (!bits.read(5, type)) return kAudioDecodeBadConfiguration;
  if (type == 31) {
    uint32_t more = 0;
    if (!bits.read(6, more)) return kAudioDecodeBadConfiguration;
    type = 32 + more;
  }
  if (type == 0 || !bits.read(4, index)) return kAudioDecodeBadConfiguration;
  if (index == 15) {
    if (!bits.read(24, rate)) return kAudioDecodeBadConfiguration;
  } else if (index < 13) {
    rate = uint32_t(kIndexRates[index]);
  }
  if (rate == 0 || rate > 192000 || !bits.read(4, channels) || channels > 7) return kAudioDecodeBadConfiguration;
  if (out) *out = AacConfiguration{int32_t(type), int32_t(rate), int32_t(channels)};
  return kAudioDecodeOk;
}

std::unique_ptr<AacConverter> AacConverter::create(const uint8_t* config, size_t length, int32_t rate,
                                                   int32_t channels, int32_t* status) {
  int32_t ignored = 0;
  int32_t& result = status ? *status : ignored;
  AacConfiguration parsed;
  result = parseAacConfiguration(config, length, &parsed);
  if (result != kAudioDecodeOk) return nullptr;
  if (rate < 0 || rate > 192000 || channels < 0 || channels > 2) {
    result = kAudioDecodeBadConfiguration;
    return nullptr;
  }
  quietLibraryLog();
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!decoder) {
    result = kAudioDecodeBadConfiguration;
    return nullptr;
  }
  auto codec = std::make_unique<Codec>();
  codec->context = avcodec_alloc_context3(decoder);
  codec->packet = av_packet_alloc();
  codec->frame = av_frame_alloc();
  if (!codec->context || !codec->packet || !codec->frame) {
    result = kAudioDecodeNoMemory;
    return nullptr;
  }
  codec->context->extradata = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!codec->context->extradata) {
    result = kAudioDecodeNoMemory;
    return nullptr;
  }
  std::memcpy(codec->context->extradata, config, length);
  codec->context->extradata_size = int(length);
  if (avcodec_open2(codec->context, decoder, nullptr) < 0) {
    result = kAudioDecodeBadConfiguration;
    return nullptr;
  }
  return std::unique_ptr<AacConverter>(new AacConverter(std::move(codec), parsed, rate, channels));
}

AacConverter::AacConverter(std::unique_ptr<Codec> codec, const AacConfiguration& config, int32_t rate,
                           int32_t channels)
    : codec_(std::move(codec)), config_(config) {
  fixedRate_ = rate != 0;
  fixedChannels_ = channels != 0;
  const AVCodecContext* c = codec_->context;
  outRate_ = fixedRate_ ? rate : (c->sample_rate > 0 ? c->sample_rate : config.sampleRate);
  const int streamChannels = c->ch_layout.nb_channels > 0 ? c->ch_layout.nb_channels : config.channelConfiguration;
  outChannels_ = fixedChannels_ ? channels : std::clamp(streamChannels, 1, 2);
}

AacConverter::~AacConverter() = default;

int32_t AacConverter::decode(const uint8_t* frame, size_t length) {
  if (!frame || length == 0 || length > 0x100000) return kAudioDecodeBadData;
  AVPacket* p = codec_->packet;
  if (av_new_packet(p, int(length)) < 0) return kAudioDecodeNoMemory;
  std::memcpy(p->data, frame, length);
  int rc = avcodec_send_packet(codec_->context, p);
  av_packet_unref(p);
  if (rc < 0) return rc == AVERROR(ENOMEM) ? kAudioDecodeNoMemory : kAudioDecodeBadData;
  AVFrame* f = codec_->frame;
  int32_t result = kAudioDecodeOk;
  while ((rc = avcodec_receive_frame(codec_->context, f)) >= 0) {
    if (f->nb_samples > 0 && f->sample_rate > 0 && f->ch_layout.nb_channels > 0) {
      const int32_t r = convert(const_cast<const uint8_t* const*>(f->extended_data), f->nb_samples);
      if (r != kAudioDecodeOk) result = r;
    }
    av_frame_unref(f);
  }
  return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? result : kAudioDecodeBadData;
}

int32_t AacConverter::convert(const uint8_t* const* planes, int32_t frames) {
  Codec& c = *codec_;
  AVFrame* f = c.frame;
  const bool nothingOut = pcm_.empty() && readAt_ == 0 && !c.resampler;
  if (nothingOut) {
    // The first decoded frame fixes what "its own" format means.
    if (!fixedRate_) outRate_ = f->sample_rate;
    if (!fixedChannels_) outChannels_ = std::clamp(f->ch_layout.nb_channels, 1, 2);
  }
  if (!c.resampler || c.inRate != f->sample_rate || c.inFormat != f->format ||
      av_channel_layout_compare(&c.inLayout, &f->ch_layout) != 0) {
    swr_free(&c.resampler);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels_);
    const int rc = swr_alloc_set_opts2(&c.resampler, &outLayout, AV_SAMPLE_FMT_S16, outRate_, &f->ch_layout,
                                       AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(c.resampler) < 0) {
      swr_free(&c.resampler);
      return kAudioDecodeBadData;
    }
    c.inRate = f->sample_rate;
    c.inFormat = f->format;
    av_channel_layout_uninit(&c.inLayout);
    if (av_channel_layout_copy(&c.inLayout, &f->ch_layout) < 0) return kAudioDecodeNoMemory;
  }
  const int room = swr_get_out_samples(c.resampler, frames);
  if (room < 0) return kAudioDecodeBadData;
  if (readAt_ > 0 && readAt_ * 2 >= pcm_.size()) {
    pcm_.erase(pcm_.begin(), pcm_.begin() + std::ptrdiff_t(readAt_));
    readAt_ = 0;
  }
  const size_t at = pcm_.size();
  pcm_.resize(at + size_t(room) * size_t(outChannels_));
  uint8_t* out = reinterpret_cast<uint8_t*>(pcm_.data() + at);
  const int made = swr_convert(c.resampler, &out, room, const_cast<const uint8_t**>(planes), frames);
  pcm_.resize(at + size_t(std::max(made, 0)) * size_t(outChannels_));
  return made < 0 ? kAudioDecodeBadData : kAudioDecodeOk;
}

void AacConverter::drain() {
  if (!codec_->resampler) return;
  const int room = swr_get_out_samples(codec_->resampler, 0);
  if (room <= 0) return;
  const size_t at = pcm_.size();
  pcm_.resize(at + size_t(room) * size_t(outChannels_));
  uint8_t* out = reinterpret_cast<uint8_t*>(pcm_.data() + at);
  const int made = swr_convert(codec_->resampler, &out, room, nullptr, 0);
  pcm_.resize(at + size_t(std::max(made, 0)) * size_t(outChannels_));
}

int32_t AacConverter::read(int16_t* out, int32_t frames) {
  const int32_t n = std::clamp(frames, 0, buffered());
  const size_t samples = size_t(n) * size_t(outChannels_);
  if (out && n) std::memcpy(out, pcm_.data() + readAt_, samples * sizeof(int16_t));
  readAt_ += samples;
  if (readAt_ == pcm_.size()) {
    pcm_.clear();
    readAt_ = 0;
  }
  return n;
}

void AacConverter::reset() {
  avcodec_flush_buffers(codec_->context);
  swr_free(&codec_->resampler);
  codec_->inRate = 0;
  codec_->inFormat = -1;
  pcm_.clear();
  readAt_ = 0;
}

}  // namespace qz::platform
