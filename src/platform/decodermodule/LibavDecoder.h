#pragma once
// What the decoder module's two halves share: libavcodec's context, packet
// and frame of one decoder, made with the stream's configuration as
// extradata (opened by the caller, which sets its own options first), the
// library's log kept quiet, and a decoded frame's colour matrix as the
// pipeline numbers it. For the module's sources only: it includes
// libavcodec, which nothing else of ours may.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace qz::platform {

// The library's messages about damaged input would go to stderr; callers
// get a status instead.
inline void quietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// The frame's colour matrix in the pipeline's numbering (0 BT.601, 1 BT.709,
// 2 SMPTE 240M, 3 FCC); BT.601 for any other.
inline int32_t colorSpaceOf(const AVFrame* f) {
  switch (f->colorspace) {
    case AVCOL_SPC_BT709: return 1;
    case AVCOL_SPC_SMPTE240M: return 2;
    case AVCOL_SPC_FCC: return 3;
    default: return 0;
  }
}

struct LibavDecoder {
  enum class Made { kOk, kNoDecoder, kNoMemory };

  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  LibavDecoder() = default;
  LibavDecoder(const LibavDecoder&) = delete;
  LibavDecoder& operator=(const LibavDecoder&) = delete;
  ~LibavDecoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }

  /// Finds the decoder, allocates the three and copies `extra` (padded, as
  /// the library reads past the end). The decoder is in `*decoder` to open.
  Made make(AVCodecID id, const uint8_t* extra, size_t length, const AVCodec** decoder) {
    quietLibraryLog();
    *decoder = avcodec_find_decoder(id);
    if (!*decoder) return Made::kNoDecoder;
    context = avcodec_alloc_context3(*decoder);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!context || !packet || !frame) return Made::kNoMemory;
    context->extradata = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) return Made::kNoMemory;
    std::memcpy(context->extradata, extra, length);
    context->extradata_size = int(length);
    return Made::kOk;
  }
};

}  // namespace qz::platform
