// The hardware decoder's half in the decoder module: VA-API's device
// through libavutil, a libavcodec decoder with that device attached, and
// each picture brought back to memory as planar 4:2:0. A decoder that would
// fall back to decoding on the processor is refused instead: the caller's
// own software decoder is the fallback.

#include <cstring>
#include <memory>
#include <vector>

#include "platform/decodermodule/DecoderModule.h"
#include "platform/decodermodule/LibavDecoder.h"
#include "platform/videotoolbox/HardwareDecodeSession.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
}

namespace qz::platform {

namespace {

int32_t code(HardwareDecodeStatus s) { return int32_t(s); }

struct Device {
  AVBufferRef* context = nullptr;
  ~Device() { av_buffer_unref(&context); }
};

struct Session : LibavDecoder {
  AVPixelFormat hardwareFormat = AV_PIX_FMT_NONE;
  AVFrame* memory = nullptr;  ///< The picture brought back from the device.
  std::vector<uint8_t> planes;  ///< Planar copy of a semi-planar picture.
  ~Session() { av_frame_free(&memory); }
};

AVCodecID codecIdOf(int32_t codec) {
  switch (codec) {
    case 2: return AV_CODEC_ID_FLV1;
    case 4: return AV_CODEC_ID_VP6F;
    case 5: return AV_CODEC_ID_VP6A;
    default: return AV_CODEC_ID_NONE;
  }
}

// Only the device's format: offered nothing else, the decoder fails the
// picture rather than decoding it on the processor.
AVPixelFormat deviceFormatOnly(AVCodecContext* context, const AVPixelFormat* offered) {
  const auto* s = static_cast<const Session*>(context->opaque);
  for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == s->hardwareFormat) return *f;
  return AV_PIX_FMT_NONE;
}

void* openDevice(int32_t* status) {
  quietLibraryLog();
  auto d = std::make_unique<Device>();
  // The default device: the display's, else the first render node.
  const int rc = av_hwdevice_ctx_create(&d->context, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
  if (rc < 0) {
    *status = code(rc == AVERROR(ENOMEM) ? HardwareDecodeStatus::kNoMemory : HardwareDecodeStatus::kNoDevice);
    return nullptr;
  }
  *status = code(HardwareDecodeStatus::kOk);
  return d.release();
}

void closeDevice(void* device) { delete static_cast<Device*>(device); }

void* openSession(void* device, int32_t codec, int32_t* status) {
  const AVCodecID id = codecIdOf(codec);
  const AVCodec* decoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
  if (!decoder) {
    *status = code(HardwareDecodeStatus::kCodecNotAccelerated);
    return nullptr;
  }
  AVPixelFormat format = AV_PIX_FMT_NONE;
  for (int i = 0; const AVCodecHWConfig* c = avcodec_get_hw_config(decoder, i); ++i) {
    if (c->device_type == AV_HWDEVICE_TYPE_VAAPI && (c->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX)) {
      format = c->pix_fmt;
      break;
    }
  }
  if (format == AV_PIX_FMT_NONE) {
    *status = code(HardwareDecodeStatus::kCodecNotAccelerated);
    return nullptr;
  }
  if (!device) {
    *status = code(HardwareDecodeStatus::kNoDevice);
    return nullptr;
  }
  auto s = std::make_unique<Session>();
  const AVCodec* found = nullptr;
  // Frame tags carry no configuration the decoders read: empty extradata.
  static const uint8_t kNoExtradata[1] = {0};
  if (s->make(id, kNoExtradata, 0, &found) != LibavDecoder::Made::kOk || !(s->memory = av_frame_alloc())) {
    *status = code(HardwareDecodeStatus::kNoMemory);
    return nullptr;
  }
  s->hardwareFormat = format;
  s->context->opaque = s.get();
  s->context->get_format = &deviceFormatOnly;
  s->context->thread_count = 1;
  s->context->hw_device_ctx = av_buffer_ref(static_cast<Device*>(device)->context);
  if (!s->context->hw_device_ctx) {
    *status = code(HardwareDecodeStatus::kNoMemory);
    return nullptr;
  }
  if (avcodec_open2(s->context, found, nullptr) < 0) {
    *status = code(HardwareDecodeStatus::kSessionFailed);
    return nullptr;
  }
  *status = code(HardwareDecodeStatus::kOk);
  return s.release();
}

void closeSession(void* session) { delete static_cast<Session*>(session); }

int32_t decode(void* session, const uint8_t* data, size_t length, HardwarePicture* out) {
  Session& s = *static_cast<Session*>(session);
  if (!data || length == 0 || length > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
    return code(HardwareDecodeStatus::kFrameRefused);
  if (av_new_packet(s.packet, int(length)) < 0) return code(HardwareDecodeStatus::kNoMemory);
  std::memcpy(s.packet->data, data, length);
  int rc = avcodec_send_packet(s.context, s.packet);
  av_packet_unref(s.packet);
  if (rc == AVERROR(ENOMEM)) return code(HardwareDecodeStatus::kNoMemory);
  if (rc < 0) return code(HardwareDecodeStatus::kFrameRefused);
  // A frame tag is one whole picture: no picture from it is a refusal.
  av_frame_unref(s.frame);
  rc = avcodec_receive_frame(s.context, s.frame);
  if (rc < 0 || s.frame->format != s.hardwareFormat) return code(HardwareDecodeStatus::kFrameRefused);
  av_frame_unref(s.memory);
  if (av_hwframe_transfer_data(s.memory, s.frame, 0) < 0) return code(HardwareDecodeStatus::kTransferFailed);
  const AVFrame* m = s.memory;
  const int w = s.frame->width, h = s.frame->height;
  if (w <= 0 || h <= 0) return code(HardwareDecodeStatus::kUnsupportedPicture);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  out->width = w;
  out->height = h;
  out->colorSpace = colorSpaceOf(s.frame);
  out->fullRange = s.frame->color_range == AVCOL_RANGE_JPEG;
  if (m->format == AV_PIX_FMT_YUV420P && m->linesize[1] == m->linesize[2] && m->linesize[0] > 0 &&
      m->linesize[1] > 0) {
    out->y = m->data[0], out->cb = m->data[1], out->cr = m->data[2];
    out->yStride = m->linesize[0];
    out->chromaStride = m->linesize[1];
    return code(HardwareDecodeStatus::kOk);
  }
  if (m->format != AV_PIX_FMT_NV12 || m->linesize[0] <= 0 || m->linesize[1] <= 0)
    return code(HardwareDecodeStatus::kUnsupportedPicture);
  // The device's usual layout (chroma interleaved) split into two planes.
  s.planes.resize(size_t(w) * h + 2 * size_t(cw) * ch);
  uint8_t* y = s.planes.data();
  uint8_t* cb = y + size_t(w) * h;
  uint8_t* cr = cb + size_t(cw) * ch;
  for (int r = 0; r < h; ++r) std::memcpy(y + size_t(r) * w, m->data[0] + size_t(r) * m->linesize[0], size_t(w));
  for (int r = 0; r < ch; ++r) {
    const uint8_t* pair = m->data[1] + size_t(r) * m->linesize[1];
    for (int x = 0; x < cw; ++x) {
      cb[size_t(r) * cw + x] = pair[2 * x];
      cr[size_t(r) * cw + x] = pair[2 * x + 1];
    }
  }
  out->y = y, out->cb = cb, out->cr = cr;
  out->yStride = w;
  out->chromaStride = cw;
  return code(HardwareDecodeStatus::kOk);
}

constexpr HardwareVideoModuleApi kHardwareApi = {
    sizeof(HardwareVideoModuleApi), &openDevice, &closeDevice, &openSession, &closeSession, &decode,
};

}  // namespace

}  // namespace qz::platform

extern "C" [[gnu::visibility("default")]] const qz::platform::HardwareVideoModuleApi*
qz_platform_hardware_video_module() {
  return &qz::platform::kHardwareApi;
}
