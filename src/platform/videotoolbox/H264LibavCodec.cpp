// The H.264 session's half in the decoder module: the calls into libavcodec.
// The session (H264DecoderSession.cpp) has checked the record and each
// access unit's framing before they get here.

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/decodermodule/DecoderModule.h"
#include "platform/decodermodule/LibavDecoder.h"
#include "platform/videotoolbox/H264DecoderSession.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace qz::platform {

namespace {
struct H264Codec : LibavDecoder {};

void* h264Open(const uint8_t* record, size_t length, int64_t maxPixels, int32_t* status) {
  auto codec = std::make_unique<H264Codec>();
  const AVCodec* decoder = nullptr;
  switch (codec->make(AV_CODEC_ID_H264, record, length, &decoder)) {
    case LibavDecoder::Made::kNoDecoder: *status = kVideoDecodeBadConfiguration; return nullptr;
    case LibavDecoder::Made::kNoMemory: *status = kVideoDecodeNoMemory; return nullptr;
    case LibavDecoder::Made::kOk: break;
  }
  // One thread: pictures come out after the fewest access units, and the
  // decode thread is the pipeline's own.
  codec->context->thread_count = 1;
  // A device decoder's limit: larger pictures (whatever a stream's SPS
  // claims) are refused rather than allocated.
  codec->context->max_pixels = maxPixels;
  codec->context->pkt_timebase = AVRational{1, 1000};
  // Parameter sets the library cannot read fail the open instead of leaving
  // a session that never makes a picture; damaged access units later are
  // still concealed as usual.
  const int recognition = codec->context->err_recognition;
  codec->context->err_recognition = recognition | AV_EF_EXPLODE;
  if (avcodec_open2(codec->context, decoder, nullptr) < 0) {
    *status = kVideoDecodeBadConfiguration;
    return nullptr;
  }
  codec->context->err_recognition = recognition;
  *status = kVideoDecodeOk;
  return codec.release();
}

void h264Close(void* codec) { delete static_cast<H264Codec*>(codec); }

int32_t h264Decode(void* codec, const uint8_t* data, size_t length, int64_t decodeTime, int64_t presentationTime) {
  H264Codec& c = *static_cast<H264Codec*>(codec);
  if (length > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return kVideoDecodeBadData;
  AVPacket* p = c.packet;
  if (av_new_packet(p, int(length)) < 0) return kVideoDecodeNoMemory;
  std::memcpy(p->data, data, length);
  p->dts = decodeTime;
  p->pts = presentationTime;
  const int rc = avcodec_send_packet(c.context, p);
  av_packet_unref(p);
  if (rc == AVERROR(EAGAIN)) return kVideoDecodeBusy;
  if (rc == AVERROR(ENOMEM)) return kVideoDecodeNoMemory;
  return rc < 0 ? kVideoDecodeBadData : kVideoDecodeOk;
}

int32_t h264NextPicture(void* codec, H264Picture* out) {
  H264Codec& c = *static_cast<H264Codec*>(codec);
  AVFrame* f = c.frame;
  av_frame_unref(f);
  const int rc = avcodec_receive_frame(c.context, f);
  if (rc < 0) return kVideoDecodeNoPicture;
  const bool jpegRange = f->format == AV_PIX_FMT_YUVJ420P;
  if ((f->format != AV_PIX_FMT_YUV420P && !jpegRange) || f->width <= 0 || f->height <= 0 ||
      f->linesize[1] != f->linesize[2] || f->linesize[0] <= 0 || f->linesize[1] <= 0) {
    av_frame_unref(f);
    return kVideoDecodeUnsupportedPicture;
  }
  if (!out) return kVideoDecodeOk;
  H264Picture p;
  p.y = f->data[0], p.cb = f->data[1], p.cr = f->data[2];
  p.yStride = f->linesize[0];
  p.chromaStride = f->linesize[1];
  p.width = f->width, p.height = f->height;
  p.presentationTime = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
  p.colorSpace = colorSpaceOf(f);
  p.fullRange = jpegRange || f->color_range == AVCOL_RANGE_JPEG;
  p.keyFrame = f->key_frame != 0;
  *out = p;
  return kVideoDecodeOk;
}

int32_t h264Finish(void* codec) {
  const int rc = avcodec_send_packet(static_cast<H264Codec*>(codec)->context, nullptr);
  return rc < 0 && rc != AVERROR_EOF ? kVideoDecodeBadData : kVideoDecodeOk;
}

void h264Flush(void* codec) {
  H264Codec& c = *static_cast<H264Codec*>(codec);
  av_frame_unref(c.frame);
  avcodec_flush_buffers(c.context);
}

constexpr H264ModuleApi kH264Api{sizeof(H264ModuleApi), h264Open,   h264Close, h264Decode,
                                 h264NextPicture,       h264Finish, h264Flush};
}  // namespace

}  // namespace qz::platform

extern "C" [[gnu::visibility("default")]] const qz::platform::H264ModuleApi* qz_platform_h264_module() {
  return &qz::platform::kH264Api;
}
