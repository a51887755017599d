// The AAC converter's half in the decoder module: libavcodec's decoder and
// libswresample's conversion of each decoded frame. The converter
// (AacConverter.cpp) keeps the output buffer and picks the output format.

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/audiotoolbox/AacConverter.h"
#include "platform/decodermodule/DecoderModule.h"
#include "platform/decodermodule/LibavDecoder.h"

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
// Turns raw AAC frames into interleaved 16-bit PCM in steps the caller drives through one opaque
// handle. After a send, the caller receives until no frame is left, and prepares and converts each
// frame it gets. The received frame stays in the shared codec object between those steps, so both
// must run before the next receive replaces it. The resampler lives there too and outlasts single
// frames, because it can hold samples that belong to later output.
struct AacCodec : LibavDecoder {
  SwrContext* resampler = nullptr;
  // The input the resampler was set up for.
  int inRate = 0, inFormat = -1;
  AVChannelLayout inLayout{};
  ~AacCodec() {
    swr_free(&resampler);
    av_channel_layout_uninit(&inLayout);
  }
};

void* aacOpen(const uint8_t* config, size_t length, int32_t* status, int32_t* rate, int32_t* channels) {
  auto codec = std::make_unique<AacCodec>();
  const AVCodec* decoder = nullptr;
  switch (codec->make(AV_CODEC_ID_AAC, config, length, &decoder)) {
    case LibavDecoder::Made::kNoDecoder: *status = kAudioDecodeBadConfiguration; return nullptr;
    case LibavDecoder::Made::kNoMemory: *status = kAudioDecodeNoMemory; return nullptr;
    case LibavDecoder::Made::kOk: break;
  }
  if (avcodec_open2(codec->context, decoder, nullptr) < 0) {
    *status = kAudioDecodeBadConfiguration;
    return nullptr;
  }
  *status = kAudioDecodeOk;
  *rate = std::max(codec->context->sample_rate, 0);
  *channels = std::max(codec->context->ch_layout.nb_channels, 0);
  // Ownership passes to the caller, who gives it back through aacClose; the early returns above
  // leave the unique_ptr to free a half-made codec.
  return codec.release();
}

void aacClose(void* codec) { delete static_cast<AacCodec*>(codec); }

int32_t aacSend(void* codec, const uint8_t* frame, size_t length) {
  AacCodec& c = *static_cast<AacCodec*>(codec);
  AVPacket* p = c.packet;
  // The copy gives the data the zeroed padding libavcodec needs behind it, since its bit readers
  // may run past the end of the frame.
  if (av_new_packet(p, int(length)) < 0) return kAudioDecodeNoMemory;
  std::memcpy(p->data, frame, length);
  const int rc = avcodec_send_packet(c.context, p);
  av_packet_unref(p);
  if (rc < 0) return rc == AVERROR(ENOMEM) ? kAudioDecodeNoMemory : kAudioDecodeBadData;
  return kAudioDecodeOk;
}

int32_t aacReceive(void* codec, int32_t* rate, int32_t* channels, int32_t* frames) {
  AacCodec& c = *static_cast<AacCodec*>(codec);
  av_frame_unref(c.frame);
  const int rc = avcodec_receive_frame(c.context, c.frame);
  // Needing more input and having reached the end both count as 0, no frame now; only a real
  // decoding error is -1.
  if (rc < 0) return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? 0 : -1;
  *rate = c.frame->sample_rate;
  *channels = c.frame->ch_layout.nb_channels;
  *frames = c.frame->nb_samples;
  return 1;
}

int32_t aacPrepare(void* codec, int32_t outRate, int32_t outChannels) {
  AacCodec& c = *static_cast<AacCodec*>(codec);
  AVFrame* f = c.frame;
  // The resampler is rebuilt only when the decoded format differs from the last one, as when SBR
  // doubles 22050 Hz to 44100 Hz. Rebuilding for each frame would lose the samples it holds
  // between frames.
  if (!c.resampler || c.inRate != f->sample_rate || c.inFormat != f->format ||
      av_channel_layout_compare(&c.inLayout, &f->ch_layout) != 0) {
    swr_free(&c.resampler);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    const int rc = swr_alloc_set_opts2(&c.resampler, &outLayout, AV_SAMPLE_FMT_S16, outRate, &f->ch_layout,
                                       AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(c.resampler) < 0) {
      swr_free(&c.resampler);
      return -kAudioDecodeBadData;
    }
    c.inRate = f->sample_rate;
    c.inFormat = f->format;
    av_channel_layout_uninit(&c.inLayout);
    if (av_channel_layout_copy(&c.inLayout, &f->ch_layout) < 0) return -kAudioDecodeNoMemory;
  }
  // An upper bound in samples per channel, counting what the resampler already holds. Errors come
  // back as negated status codes, so the sign tells them from a room.
  const int room = swr_get_out_samples(c.resampler, f->nb_samples);
  return room < 0 ? -kAudioDecodeBadData : room;
}

int32_t aacConvert(void* codec, int16_t* out, int32_t room, bool held) {
  AacCodec& c = *static_cast<AacCodec*>(codec);
  if (!c.resampler) return -1;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  // Null input flushes the samples still held in the resampler. The output is interleaved, so one
  // plane pointer is enough for either channel count.
  if (!held) return swr_convert(c.resampler, &bytes, room, nullptr, 0);
  return swr_convert(c.resampler, &bytes, room, const_cast<const uint8_t**>(c.frame->extended_data),
                     c.frame->nb_samples);
}

int32_t aacPending(void* codec) {
  AacCodec& c = *static_cast<AacCodec*>(codec);
  if (!c.resampler) return -1;
  return std::max(swr_get_out_samples(c.resampler, 0), 0);
}

void aacReset(void* codec) {
  AacCodec& c = *static_cast<AacCodec*>(codec);
  av_frame_unref(c.frame);
  avcodec_flush_buffers(c.context);
  // Without a resampler the next aacPrepare must build a new one, so no sound from before the
  // reset leaks into what follows.
  swr_free(&c.resampler);
  c.inRate = 0;
  c.inFormat = -1;
}

// The entries are positional: their order must match the fields of AacModuleApi.
constexpr AacModuleApi kAacApi{sizeof(AacModuleApi), aacOpen,    aacClose,   aacSend,  aacReceive,
                               aacPrepare,           aacConvert, aacPending, aacReset};
}  // namespace

}  // namespace qz::platform

extern "C" [[gnu::visibility("default")]] const qz::platform::AacModuleApi* qz_platform_aac_module() {
  return &qz::platform::kAacApi;
}
